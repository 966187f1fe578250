// Search prefixes: the ordered lists of directories in which the driver
// looks for its programs, start files, libraries and specs files, the
// search over them, the colon-separated search-list texts, and the
// relocation of installation directories.
#ifndef XOL_DRIVER_PREFIX_H
#define XOL_DRIVER_PREFIX_H

#include <cstddef>

struct obstack;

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

// The installation's standard prefix that relocation replaces: "/usr"
// until the exec prefix is known.
extern const char *std_prefix;

// The machine-and-version suffix ("kiv/9.5.0/") and the machine suffix
// ("kiv/") that the walk tries under each prefix; set before the first
// search (NULL counts as empty).
extern const char *machine_suffix;
extern const char *just_machine_suffix;

// Read at every walk: the chosen multilib directory, OS multilib directory
// and multiarch directory (NULL until chosen, or when there is none).  The
// multilib choice sets them and defines them (driver/xol-multilib.cc); the
// command-line processing defines the system root (driver/xol-cmdline.cc),
// the child execution the environment strings (driver/xol-execute.cc).
extern const char *multilib_dir;
extern const char *multilib_os_dir;
extern const char *multiarch_dir;

// The --sysroot= value and the system root suffix, or NULL.
extern const char *target_system_root;
extern const char *target_sysroot_suffix;

// The strings handed to the environment; search lists are built here.
extern struct obstack collect_obstack;

// Request of find_a_file to file_at_path.
struct file_at_path_info {
  const char *name;
  const char *suffix;  // tried first when not empty
  int name_len;
  int suffix_len;
  int mode;  // access mode
};

// Request of build_search_list to add_to_obstack.
struct add_to_obstack_info {
  struct obstack *ob;
  bool check_dir;   // leave out what is not a directory
  bool first_time;  // no ':' before the next entry
};

// Relocates PREFIX with update_path (COMPONENT is a key such as "XOL" or
// "PLIMSK", or NULL) and inserts it into PPREFIX after every entry whose
// priority is not greater than PRIORITY.
void add_prefix(path_prefix *pprefix, const char *prefix, const char *component, int priority,
                int require_machine_suffix, int os_multilib);

// Adds PREFIX, which must be absolute, to the startfile prefixes, under the
// system root when there is one.
void add_sysrooted_prefix(const char *prefix, const char *component);

// Frees every node of PPREFIX.
void path_prefix_reset(path_prefix *pprefix);

// Calls CALLBACK (path, CALLBACK_INFO) for the candidate directories of
// PATHS until it returns non-NULL, and returns that value (NULL when it
// never did).  CALLBACK may write EXTRA_SPACE characters and a NUL after
// the directory in its path.
void *for_each_path(const path_prefix *paths, bool do_multi, std::size_t extra_space,
                    void *(*callback)(char *, void *), void *callback_info);

// The full path of NAME with access MODE in the prefixes of PPREFIX, as a
// new string, or NULL.
char *find_a_file(const path_prefix *pprefix, const char *name, int mode, bool do_multi);

// Callback of find_a_file: PATH with the name appended when it passes
// access_check, else NULL.  INFO is a file_at_path_info.
void *file_at_path(char *path, void *info);

// access (NAME, MODE), except that for X_OK a directory or a name that
// cannot be examined fails.
int access_check(const char *name, int mode);

// PREFIX_NAME, '=', then every directory that for_each_path offers,
// separated by ':', finished in collect_obstack.
char *build_search_list(const path_prefix *paths, const char *prefix_name, bool check_dir,
                        bool do_multi);

// Callback of build_search_list; always NULL.  INFO is an
// add_to_obstack_info.
void *add_to_obstack(char *path, void *info);

// Whether PATH names a directory.  With LINKER, /lib/ and /usr/lib/ do not
// count: the linker searches them by itself.
bool is_directory(const char *path, bool linker);

// PATH relocated: a leading standard prefix translated through KEY, and
// "dir/../" pieces folded where dir does not exist.  A new string.
char *update_path(const char *path, const char *key);

// Expands a leading "@KEY" or "$VAR" in NAME, which it takes over; a new
// string.
char *translate_name(char *name);

// std_prefix becomes a copy of the first LEN characters of PREFIX.
void set_std_prefix(const char *prefix, int len);

#endif
