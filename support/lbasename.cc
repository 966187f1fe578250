/*
 * Scans the name once, moving base past each separator, so a name ending in a separator gives an
 * empty string.
 */
#include "support/lbasename.h"

#include "support/safe-ctype.h"

const char *unix_lbasename(const char *name) {
  const char *base = name;
  for (; *name != '\0'; name++)
    if (*name == '/')
      base = name + 1;
  return base;
}

const char *dos_lbasename(const char *name) {
  // Without this skip "c:foo" would come back whole.
  if (ISALPHA(name[0]) && name[1] == ':')
    name += 2;
  const char *base = name;
  for (; *name != '\0'; name++)
    if (*name == '/' || *name == '\\')
      base = name + 1;
  return base;
}

const char *lbasename(const char *name) { return unix_lbasename(name); }
