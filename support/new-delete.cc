// The program's global allocation operators.  The product is linked without
// the C++ run-time library, so these are the only definitions of them: they
// allocate through xmalloc, and running out of memory is the same one message
// and status 1 as every other allocation, never an exception.  Placement new
// is the standard header's inline form and needs nothing here.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/xmalloc.h"

void *operator new(std::size_t size) { return xmalloc(size); }

void *operator new[](std::size_t size) { return xmalloc(size); }

void operator delete(void *p) noexcept { std::free(p); }

void operator delete[](void *p) noexcept { std::free(p); }

// The sized forms are what a compiler calls when sized deallocation is on;
// the size is not needed to give the block back.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
