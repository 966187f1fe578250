// Dependency output: the collector of targets, dependencies and vpaths,
// the make rule, and the saved dependency list.
#include "preprocessor/mkdeps.h"
#include "diagnostics/diagnostic.h"

deps *deps_init() { fancy_abort(__FILE__, __LINE__, __func__); }

void deps_free(deps *) { fancy_abort(__FILE__, __LINE__, __func__); }

void deps_add_target(deps *, const char *, int) { fancy_abort(__FILE__, __LINE__, __func__); }

void deps_add_default_target(deps *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void deps_add_dep(deps *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void deps_add_vpath(deps *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void deps_write(const deps *, FILE *, unsigned int) { fancy_abort(__FILE__, __LINE__, __func__); }

void deps_phony_targets(const deps *, FILE *) { fancy_abort(__FILE__, __LINE__, __func__); }

int deps_save(deps *, FILE *) { fancy_abort(__FILE__, __LINE__, __func__); }

int deps_restore(deps *, FILE *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }
