// Upper estimate of the space a printf-style format needs.
#ifndef XOL_SUPPORT_VPRINTF_SUPPORT_H
#define XOL_SUPPORT_VPRINTF_SUPPORT_H

#include <cstdarg>

// Bytes (terminator included) that vsprintf is estimated to need for format
// and args.  Works on a copy of args; the caller's list is not consumed.
// Knows the flags "-+ #0", '*' or decimal widths and precisions and the
// length modifiers "hlL"; other modifiers are not understood.
int libombar_vprintf_buffer_size(const char *format, va_list args);

#endif
