#include "support/xmemdup.h"

#include <cstring>

#include "support/xmalloc.h"

void *xmemdup(const void *input, std::size_t copy_size, std::size_t alloc_size) {
  // Callers promise alloc_size >= copy_size; never write past the block if
  // one breaks that promise.
  if (copy_size > alloc_size)
    copy_size = alloc_size;
  char *output = (char *)xmalloc(alloc_size);
  if (copy_size != 0)
    std::memcpy(output, input, copy_size);
  std::memset(output + copy_size, 0, alloc_size - copy_size);
  return output;
}
