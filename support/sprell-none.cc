/*
 * Forwards the collected-heap entry points to xmalloc, xcalloc, xrealloc and free; a finaliser
 * passed in is dropped and never runs, so blocks live until sprell_free gets them.
 */
#include "support/sprell-none.h"

#include <cstdlib>

#include "support/xmalloc.h"

std::size_t sprell_round_alloc_size(std::size_t requested_size) { return requested_size; }

void *sprell_internal_alloc(std::size_t size, void (*)(void *), std::size_t, std::size_t) {
  return xmalloc(size);
}

void *sprell_internal_cleared_alloc(std::size_t size, void (*)(void *), std::size_t, std::size_t) {
  return xcalloc(size, 1);
}

void *sprell_realloc_stat(void *x, std::size_t size) { return xrealloc(x, size); }

void sprell_free(void *p) { std::free(p); }

void sprell_grow(void) {}

void sprell_trim(void) {}
