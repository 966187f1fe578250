/*
 * Chunks are sorted by size alone: freeing recomputes the size from the chunk's limit field, so
 * that header must still be intact.
 */
#include "support/memory-block.h"

#include <cstdlib>

#include "support/obstack.h"

constinit memory_block_pool memory_block_pool::instance;

void memory_block_pool::clear_free_list() {
  block_list *b = m_blocks;
  m_blocks = nullptr;
  while (b != nullptr) {
    // The link lives inside the block, so it is read before the free.
    block_list *next = b->m_next;
    std::free(b);
    b = next;
  }
}

void *mempool_obstack_chunk_alloc(std::size_t size) {
  if (size == memory_block_pool::block_size)
    return memory_block_pool::allocate();
  return xmalloc(size);
}

void mempool_obstack_chunk_free(void *chunk) {
  _obstack_chunk *c = (_obstack_chunk *)chunk;
  if ((std::size_t)(c->limit - (char *)c) == memory_block_pool::block_size)
    memory_block_pool::release(chunk);
  else
    std::free(chunk);
}
