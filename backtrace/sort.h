// The backtrace reader's own sort: which of several equal keys ends where
// decides, for example, which alias of a symbol a lookup reports, so the
// order must not depend on the C library.
#ifndef XOL_BACKTRACE_SORT_H
#define XOL_BACKTRACE_SORT_H

#include <stddef.h>

// Sorts COUNT elements of SIZE bytes in place with a qsort-style
// comparator.  Not stable; the stack depth stays logarithmic.
void backtrace_qsort(void *base, size_t count, size_t size,
                     int (*compare)(const void *, const void *));

#endif
