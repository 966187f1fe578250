// A process-wide pool of 64 KiB blocks, recycled between the obstacks that
// use the pool's chunk hooks.  Blocks in the pool are never returned to the
// system.
#ifndef XOL_SUPPORT_MEMORY_BLOCK_H
#define XOL_SUPPORT_MEMORY_BLOCK_H

#include <cstddef>

#include "support/xmalloc.h"

class memory_block_pool {
 public:
  static constexpr std::size_t block_size = 65536;

  constexpr memory_block_pool() : m_blocks(nullptr) {}

  // A block of block_size bytes: the most recently released one, or a new
  // one when the pool is empty.
  static void *allocate() {
    block_list *b = instance.m_blocks;
    if (b == nullptr)
      return xmalloc(block_size);
    instance.m_blocks = b->m_next;
    return b;
  }

  // Puts a block of block_size bytes in the pool.
  static void release(void *p) {
    block_list *b = (block_list *)p;
    b->m_next = instance.m_blocks;
    instance.m_blocks = b;
  }

  // Frees every block in the pool.
  void clear_free_list();

  // The one pool.  Constant-initialised, so it is usable from any static
  // initialiser.
  static memory_block_pool instance;

 private:
  // A free block; its first word links to the next.
  struct block_list {
    block_list *m_next;
  };

  block_list *m_blocks;
};

// Obstack chunk hooks over the pool: a chunk of exactly block_size bytes
// comes from and goes back to the pool; any other size uses xmalloc and
// free.
void *mempool_obstack_chunk_alloc(std::size_t size);
void mempool_obstack_chunk_free(void *chunk);

#endif
