// The collected-heap interface served by the ordinary allocators: this
// program has no collector.  Storage is released with sprell_free (free).
#ifndef XOL_SUPPORT_SPRELL_NONE_H
#define XOL_SUPPORT_SPRELL_NONE_H

#include <cstddef>

// Returns requested_size unchanged.
std::size_t sprell_round_alloc_size(std::size_t requested_size);
// xmalloc(size); the finaliser f, element size s and count n are ignored.
void *sprell_internal_alloc(std::size_t size, void (*f)(void *) = nullptr, std::size_t s = 0,
                            std::size_t n = 0) __attribute__((malloc, returns_nonnull));
// xcalloc(size, 1); the other arguments are ignored.
void *sprell_internal_cleared_alloc(std::size_t size, void (*f)(void *) = nullptr, std::size_t s = 0,
                                    std::size_t n = 0) __attribute__((malloc, returns_nonnull));
// xrealloc(x, size).
void *sprell_realloc_stat(void *x, std::size_t size) __attribute__((returns_nonnull));
// free(p).
void sprell_free(void *p);
// Nothing to collect: these do nothing.
void sprell_grow(void);
void sprell_trim(void);

#endif
