// The file-name part of a path, as a pointer into it.
#ifndef XOL_SUPPORT_LBASENAME_H
#define XOL_SUPPORT_LBASENAME_H

// Just after the last '/', or the whole name.
const char *lbasename(const char *name);
const char *unix_lbasename(const char *name);
// Also skips a drive letter and treats backslashes as separators.
const char *dos_lbasename(const char *name);

#endif
