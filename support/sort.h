// Deterministic merge sort with a qsort-style interface.  The result (the
// order of equal elements and the sequence of comparator calls) is the same
// on every host, unlike the C library's qsort.
#ifndef XOL_SUPPORT_SORT_H
#define XOL_SUPPORT_SORT_H

#include <cstddef>

// Only the sign of the result matters: negative means the first element
// sorts before the second; zero and positive are treated alike.
typedef int cmp_fn(const void *, const void *);

// Sorts N elements of SIZE bytes at VBASE in place.  Not stable.  A SIZE
// whose sign bit is set asks for a stable sort of elements of ~SIZE bytes.
void xol_qsort(void *vbase, std::size_t n, std::size_t size, cmp_fn *cmp);

// Stable variant: equal elements keep their order.
void xol_stablesort(void *vbase, std::size_t n, std::size_t size, cmp_fn *cmp);

#endif
