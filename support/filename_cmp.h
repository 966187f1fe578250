// File-name comparison and hashing.  On this host names compare as bytes;
// only the hash folds case and backslashes, as a hash shared with hosts
// that do.
#ifndef XOL_SUPPORT_FILENAME_CMP_H
#define XOL_SUPPORT_FILENAME_CMP_H

#include <cstddef>

#include "support/hashtab.h"

int filename_cmp(const char *s1, const char *s2);
int filename_ncmp(const char *s1, const char *s2, std::size_t n);
hashval_t filename_hash(const void *s);
int filename_eq(const void *s1, const void *s2);
// Nonzero when both names resolve to the same canonical path.
int canonical_filename_eq(const char *a, const char *b);

#endif
