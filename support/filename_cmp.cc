/*
 * Compares file names byte by byte, hashes them with case and backslashes folded, and, through
 * lrealpath, compares the paths they resolve to.
 */
#include "support/filename_cmp.h"

#include <cstdlib>
#include <cstring>

#include "support/lrealpath.h"
#include "support/safe-ctype.h"

int filename_cmp(const char *s1, const char *s2) { return std::strcmp(s1, s2); }

int filename_ncmp(const char *s1, const char *s2, std::size_t n) { return std::strncmp(s1, s2, n); }

hashval_t filename_hash(const void *s) {
  const unsigned char *str = (const unsigned char *)s;
  hashval_t r = 0;
  unsigned char c;
  while ((c = *str++) != 0) {
    // Folding only merges hashes: A\b and a/b hash alike, yet filename_eq keeps them apart, and
    // equal names still hash equally.
    if (c == '\\')
      c = '/';
    c = (unsigned char)TOLOWER(c);
    r = r * 67 + c - 113;
  }
  return r;
}

int filename_eq(const void *s1, const void *s2) {
  return filename_cmp((const char *)s1, (const char *)s2) == 0;
}

int canonical_filename_eq(const char *a, const char *b) {
  char *ca = lrealpath(a);
  char *cb = lrealpath(b);
  int eq;
  if (ca == nullptr || cb == nullptr)
    // Without both canonical copies, compare the names as given.
    eq = filename_eq(a, b);
  else
    eq = filename_eq(ca, cb);
  // Either copy may be null here, which free accepts.
  std::free(ca);
  std::free(cb);
  return eq;
}
