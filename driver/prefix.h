// Search prefixes: the ordered lists of directories in which the driver
// looks for its programs, start files, libraries and specs files, and the
// search over them.
#ifndef XOL_DRIVER_PREFIX_H
#define XOL_DRIVER_PREFIX_H

#include <cstddef>

enum path_prefix_priority {
  PREFIX_PRIORITY_B_OPT,  // -B directories
  PREFIX_PRIORITY_LAST    // everything else
};

// One directory of a list.
struct prefix_list {
  const char *prefix;  // ends in '/' for a directory
  prefix_list *next;
  // 0: the directory itself and its multilib variants; 1: only with the
  // machine-and-version suffix; 2: with that suffix and with the machine
  // suffix alone.
  int require_machine_suffix;
  int priority;     // a path_prefix_priority
  int os_multilib;  // the multilib variant uses the OS multilib directory
};

// One list.
struct path_prefix {
  prefix_list *plist;
  int max_len;  // length of the longest stored prefix
  const char *name;
};

extern path_prefix exec_prefixes;       // programs
extern path_prefix startfile_prefixes;  // start files, libraries, specs
extern path_prefix include_prefixes;    // directories for %I

// Calls CALLBACK (path, CALLBACK_INFO) for the candidate directories of
// PATHS until it returns non-NULL, and returns that value (NULL when it
// never did).  CALLBACK may write EXTRA_SPACE characters and a NUL after
// the directory in its path.
void *for_each_path(const path_prefix *paths, bool do_multi, std::size_t extra_space,
                    void *(*callback)(char *, void *), void *callback_info);

// The full path of NAME with access MODE in the prefixes of PPREFIX, as a
// new string, or NULL.
char *find_a_file(const path_prefix *pprefix, const char *name, int mode, bool do_multi);

#endif
