// Formatted text in fresh xmalloc storage.
#ifndef XOL_SUPPORT_XVASPRINTF_H
#define XOL_SUPPORT_XVASPRINTF_H

#include <cstdarg>

// The text vsprintf would make from format and args, in a new string of
// exactly the needed size; never null.  Consumes args.
char *xvasprintf(const char *format, va_list args)
    __attribute__((format(printf, 1, 0), malloc, returns_nonnull));

#endif
