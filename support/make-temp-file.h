// The temporary directory and uniquely named temporary files.
#ifndef XOL_SUPPORT_MAKE_TEMP_FILE_H
#define XOL_SUPPORT_MAKE_TEMP_FILE_H

// The temporary directory with a trailing '/': the first of TMPDIR, TMP,
// TEMP, /tmp, /var/tmp, /usr/tmp that is readable, writable and
// searchable, else ".".  Chosen once per process.
const char *choose_tmpdir(void);
// Creates a new empty file DIR/PREFIX??????SUFFIX (prefix "cc" when null),
// mode 0600, and returns its xmalloc name.  Failure ends the process with
// status 1 after "Cannot create temporary file in DIR: REASON".
char *make_temp_file_with_prefix(const char *prefix, const char *suffix);
char *make_temp_file(const char *suffix);

#endif
