// The dependency collector: targets, dependencies and vpath directories,
// and the make rule written from them.  Included by the preprocessor
// library and by hosts that write or restore dependency lists.
#ifndef XOL_PREPROCESSOR_MKDEPS_H
#define XOL_PREPROCESSOR_MKDEPS_H

#include <cstddef>
#include <cstdio>

// Every string is owned.  Each array's used count never exceeds its size;
// growth is 2 * size + 4 for targets, 2 * size + 8 for the others.
struct deps {
  const char **targetv;
  unsigned int ntargets;
  unsigned int targets_size;

  const char **depv;
  unsigned int ndeps;
  unsigned int deps_size;

  const char **vpathv;
  std::size_t *vpathlv;
  unsigned int nvpaths;
  unsigned int vpaths_size;

  // Set by the file layer when the first dependency it adds is the main
  // file; only then do the phony targets leave that first one out.
  bool first_dep_is_main;
};

deps *deps_init();
void deps_free(deps *d);
void deps_add_target(deps *d, const char *t, int quote);
void deps_add_default_target(deps *d, const char *tgt);
void deps_add_dep(deps *d, const char *t);
void deps_add_vpath(deps *d, const char *vpath);
void deps_write(const deps *d, FILE *fp, unsigned int colmax);
void deps_phony_targets(const deps *d, FILE *fp);
int deps_save(deps *d, FILE *f);
int deps_restore(deps *d, FILE *fd, const char *self);

#endif
