/*
 * Resolves into a stack buffer and returns a heap copy that the caller frees.
 */
#include "support/lrealpath.h"

#include <climits>
#include <cstdlib>
#include <cstring>

char *lrealpath(const char *filename) {
  char buf[PATH_MAX];
  const char *rp = realpath(filename, buf);
  if (rp == nullptr)
    rp = filename;
  return strdup(rp);
}
