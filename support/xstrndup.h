// Copy of at most n bytes of a string, NUL-terminated, in xmalloc storage.
#ifndef XOL_SUPPORT_XSTRNDUP_H
#define XOL_SUPPORT_XSTRNDUP_H

#include <cstddef>

char *xstrndup(const char *s, std::size_t n) __attribute__((malloc, returns_nonnull));

#endif
