// Where an installation directory lies relative to the running program.
#ifndef XOL_SUPPORT_MAKE_RELATIVE_PREFIX_H
#define XOL_SUPPORT_MAKE_RELATIVE_PREFIX_H

// Given the program's name as invoked (searched in PATH when it holds no
// '/'), its default installation directory bin_prefix (e.g. "/usr/bin/")
// and a default directory prefix (e.g. "/usr/lib64/xol/"), returns prefix
// relocated next to the program, e.g. "/opt/tc/bin/../lib64/xol/"; null
// when the program sits in its default place, has no directory, shares no
// component, or on any failure.  The result is a malloc string.
char *make_relative_prefix(const char *progname, const char *bin_prefix, const char *prefix);
// The same without resolving symbolic links in the program's path.
char *make_relative_prefix_ignore_links(const char *progname, const char *bin_prefix,
                                        const char *prefix);

// Splits a path into components, each keeping the run of '/' after it:
// "/usr//bin/x" gives "/", "usr//", "bin/", "x".  A null-terminated malloc
// array of malloc strings, *ptr_num_dirs components; null on failure.
char **split_directories(const char *name, int *ptr_num_dirs);
// Frees a list from split_directories.
void free_split_directories(char **dirs);

#endif
