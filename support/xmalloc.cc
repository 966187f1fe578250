#include "support/xmalloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "support/xexit.h"

extern char **environ;

namespace {
// Program name printed by the out-of-memory message.
const char *name = "";
// Heap break when the name was first set; the message reports growth since.
char *first_break = nullptr;
}  // namespace

void xmalloc_set_program_name(const char *s) {
  name = s;
  if (first_break == nullptr)
    first_break = (char *)sbrk(0);
}

void xmalloc_failed(std::size_t size) {
  // Before a name is set, growth is counted from environ, which once sat
  // just below the heap.  In a position-independent program the C library
  // (and environ) lies above the heap; a negative growth reads as 0 rather
  // than as a wrapped huge number.
  char *base = first_break ? first_break : (char *)&environ;
  char *brk = (char *)sbrk(0);
  std::size_t allocated = brk > base ? (std::size_t)(brk - base) : 0;
  std::fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n",
               name, *name ? ": " : "", (unsigned long)size, (unsigned long)allocated);
  xexit(1);
}

void xmalloc_prefault(void *block, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  // Only whole pages inside the block: the advice never reaches a
  // neighbour's bytes.
  const std::uintptr_t page = (std::uintptr_t)sysconf(_SC_PAGESIZE);
  if (size < XMALLOC_PREFAULT_BYTES)
    return;
  std::uintptr_t begin = ((std::uintptr_t)block + page - 1) & ~(page - 1);
  std::uintptr_t end = ((std::uintptr_t)block + size) & ~(page - 1);
  if (end > begin)
    (void)madvise((void *)begin, end - begin, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)size;
#endif
}

void *xmalloc(std::size_t size) {
  if (size == 0)
    size = 1;
  void *p = std::malloc(size);
  if (!p)
    xmalloc_failed(size);
  return p;
}

void *xcalloc(std::size_t nelem, std::size_t elsize) {
  if (nelem == 0 || elsize == 0)
    nelem = elsize = 1;
  void *p = std::calloc(nelem, elsize);
  if (!p) {
    // A product that does not fit is reported as the largest size rather
    // than a wrapped, misleadingly small one.
    std::size_t total;
    if (__builtin_mul_overflow(nelem, elsize, &total))
      total = SIZE_MAX;
    xmalloc_failed(total);
  }
  return p;
}

void *xrealloc(void *oldmem, std::size_t size) {
  if (size == 0)
    size = 1;
  void *p = oldmem ? std::realloc(oldmem, size) : std::malloc(size);
  if (!p)
    xmalloc_failed(size);
  return p;
}
