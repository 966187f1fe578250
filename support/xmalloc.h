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

// A block that is about to be written through, such as a file's text just
// before it is read in, has its pages made present in one request instead
// of one fault per page.  Blocks below this size, and systems without the
// request, are left to fault as usual; the contents are the same either way.
const std::size_t XMALLOC_PREFAULT_BYTES = std::size_t(1) << 20;
void xmalloc_prefault(void *block, std::size_t size);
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
