// Allocation that never reports failure: running out of memory prints one
// message and ends the process with status 1.  Storage is released with
// free.
#ifndef XOL_SUPPORT_XMALLOC_H
#define XOL_SUPPORT_XMALLOC_H

#include <cstddef>

void *xmalloc(std::size_t size) __attribute__((malloc, returns_nonnull));
void *xcalloc(std::size_t nelem, std::size_t elsize) __attribute__((malloc, returns_nonnull));
void *xrealloc(void *oldmem, std::size_t size) __attribute__((returns_nonnull));
void xmalloc_set_program_name(const char *s);
[[noreturn]] void xmalloc_failed(std::size_t size);

// Typed helpers for the common cases.
#define XNEW(T) ((T *)xmalloc(sizeof(T)))
#define XCNEW(T) ((T *)xcalloc(1, sizeof(T)))
#define XNEWVEC(T, N) ((T *)xmalloc(sizeof(T) * (N)))
#define XCNEWVEC(T, N) ((T *)xcalloc((N), sizeof(T)))
#define XRESIZEVEC(T, P, N) ((T *)xrealloc((void *)(P), sizeof(T) * (N)))
#define XDELETE(P) free((void *)(P))
#define XDELETEVEC(P) free((void *)(P))

#endif
