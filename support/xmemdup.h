// Copy of a block into a possibly larger, zero-padded xmalloc block.
#ifndef XOL_SUPPORT_XMEMDUP_H
#define XOL_SUPPORT_XMEMDUP_H

#include <cstddef>

// A block of alloc_size bytes: the first copy_size bytes from input, the
// rest zero.
void *xmemdup(const void *input, std::size_t copy_size, std::size_t alloc_size)
    __attribute__((malloc, returns_nonnull));

#endif
