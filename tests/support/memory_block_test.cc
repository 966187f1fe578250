#include "support/memory-block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/obstack.h"

namespace {

class MemoryBlockTest : public testing::Test {
 protected:
  void SetUp() override { memory_block_pool::instance.clear_free_list(); }
  void TearDown() override { memory_block_pool::instance.clear_free_list(); }
};

TEST_F(MemoryBlockTest, ReleasedBlocksComeBackLastInFirstOut) {
  void *a = memory_block_pool::allocate();
  void *b = memory_block_pool::allocate();
  EXPECT_NE(a, b);
  std::memset(a, 0xa5, memory_block_pool::block_size);  // the whole block is usable
  memory_block_pool::release(a);
  memory_block_pool::release(b);
  EXPECT_EQ(memory_block_pool::allocate(), b);
  EXPECT_EQ(memory_block_pool::allocate(), a);
  std::free(a);
  std::free(b);
}

TEST_F(MemoryBlockTest, ChunkAllocTakesThePoolOnlyForExactly65536) {
  void *block = memory_block_pool::allocate();
  memory_block_pool::release(block);

  const std::size_t other_sizes[] = {1, 4064, 65535, 65537, 131072};
  for (std::size_t size : other_sizes) {
    void *p = mempool_obstack_chunk_alloc(size);
    EXPECT_NE(p, block) << size;
    std::memset(p, 0, size);
    std::free(p);
  }
  EXPECT_EQ(mempool_obstack_chunk_alloc(65536), block);
  // The pool is empty now: the request goes to the heap.
  void *fresh = mempool_obstack_chunk_alloc(65536);
  EXPECT_NE(fresh, block);
  std::free(fresh);
  std::free(block);
}

TEST_F(MemoryBlockTest, ChunkFreePoolsOnlyChunksOfExactly65536) {
  void *block = memory_block_pool::allocate();
  memory_block_pool::release(block);

  // Chunks of other sizes go to free, so the pool's head stays the same.
  obstack small;
  obstack_specify_allocation(&small, 0, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
  EXPECT_EQ(small.chunk_limit - (char *)small.chunk, 4064);
  obstack_free(&small, nullptr);
  obstack odd;
  obstack_specify_allocation(&odd, 65535, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
  obstack_free(&odd, nullptr);
  EXPECT_EQ(memory_block_pool::allocate(), block);
  memory_block_pool::release(block);

  // A 65536-byte chunk goes back to the pool and is handed out again.
  obstack big;
  obstack_specify_allocation(&big, 65536, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
  EXPECT_EQ((void *)big.chunk, block);  // taken from the pool
  obstack_free(&big, nullptr);
  EXPECT_EQ(memory_block_pool::allocate(), block);
  std::free(block);
}

TEST_F(MemoryBlockTest, ObstackChunksAreRecycled) {
  obstack ob;
  obstack_specify_allocation(&ob, 65536, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
  void *first = ob.chunk;
  // Objects that keep the old chunk, then a large one that needs a
  // bigger-than-pool chunk.
  for (int i = 0; i < 3; i++)
    obstack_alloc(&ob, 60000);
  obstack_blank(&ob, 200000);
  obstack_free(&ob, nullptr);

  // Every 65536-byte chunk is in the pool now; the next obstack gets the
  // most recently released one, which is the oldest chunk of the chain.
  obstack again;
  obstack_specify_allocation(&again, 65536, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
  EXPECT_EQ((void *)again.chunk, first);
  obstack_free(&again, nullptr);
}

}  // namespace
