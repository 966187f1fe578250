// Text of a system error number that is never null.
#ifndef XOL_SUPPORT_XSTRERROR_H
#define XOL_SUPPORT_XSTRERROR_H

// The system's text for errnum, or "undocumented error #N" in a static
// buffer (valid until the next such call) when the system has none.
char *xstrerror(int errnum) __attribute__((returns_nonnull));

#endif
