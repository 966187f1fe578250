// Copy of a NUL-terminated string in xmalloc storage.
#ifndef XOL_SUPPORT_XSTRDUP_H
#define XOL_SUPPORT_XSTRDUP_H

char *xstrdup(const char *s) __attribute__((malloc, returns_nonnull, nonnull));

#endif
