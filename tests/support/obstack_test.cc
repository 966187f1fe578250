/*
 * Checks the obstack allocator, mostly through chunk hooks that log their calls, so a test can
 * compare the exact sizes requested and the order of releases as well as the bytes stored. The
 * fixture owns a zeroed handle and a log: SetUp points a global at the log, begin() starts the
 * obstack with the logging hooks, and TearDown releases whatever chunks a test left. A derived
 * fixture adds a chain of ten chunks for partial freeing and pointer lookup. Cases that end the
 * process run as gtest death tests in a child, so their side effects do not reach the parent's
 * handle. The expected numbers rest on a 16-byte chunk header.
 */
#include "support/obstack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every call of the chunk hooks, in order.
struct hook_log {
  std::vector<std::size_t> alloc_sizes;
  std::vector<void *> allocated;
  std::vector<void *> freed;
  std::vector<void *> args;  // extra_arg of each call of the two-argument hooks
  bool fail = false;         // the next allocation returns null
};

// The plain hooks receive no context argument, so they find the log through this global. They use
// it unchecked: it must be set before the obstack's first chunk is requested and stay set until
// its last one is freed.
hook_log *active_log;

// Chunks are 64-byte aligned, so offsets inside a chunk do not depend on
// the C library's malloc alignment.
void *aligned_chunk(std::size_t size) {
  void *p = nullptr;
  // Memory from posix_memalign may be released with plain free, which counting_free relies on.
  if (posix_memalign(&p, 64, size) != 0)
    return nullptr;
  return p;
}

void *counting_alloc(std::size_t size) {
  active_log->alloc_sizes.push_back(size);
  // The size is recorded before this test, so a refused request appears in alloc_sizes but not in
  // allocated.
  if (active_log->fail)
    return nullptr;
  void *p = aligned_chunk(size);
  active_log->allocated.push_back(p);
  return p;
}

void counting_free(void *p) {
  active_log->freed.push_back(p);
  std::free(p);
}

// Delegating to the plain hook keeps sizes and pointers in the same log whichever hook form a test
// uses.
void *counting_alloc_arg(void *arg, std::size_t size) {
  active_log->args.push_back(arg);
  return counting_alloc(size);
}

void counting_free_arg(void *arg, void *p) {
  active_log->args.push_back(arg);
  counting_free(p);
}

class ObstackTest : public testing::Test {
 protected:
  void SetUp() override { active_log = &log; }

  // The chunk is null when the test never began the obstack or already freed it all. The release
  // has to come before active_log is cleared, because obstack_free calls counting_free, which
  // writes to the log.
  void TearDown() override {
    if (ob.chunk != nullptr)
      obstack_free(&ob, nullptr);
    active_log = nullptr;
  }

  // Zero for size or alignment selects the default, 4064 and 16. Chunks of an earlier use are not
  // released here, so a test that begins again must first call obstack_free with null.
  void begin(std::size_t size = 0, std::size_t alignment = 0) {
    obstack_specify_allocation(&ob, size, alignment, counting_alloc, counting_free);
  }

  // Offset of p from the start of the newest chunk.
  std::size_t offset(const void *p) const { return (std::size_t)((const char *)p - (const char *)ob.chunk); }

  void grow_bytes(std::size_t n, char c = 'x') {
    std::string s(n, c);
    obstack_grow(&ob, s.data(), n);
  }

  // Number of chunks in the chain.
  std::size_t chain_length() const {
    std::size_t n = 0;
    for (_obstack_chunk *c = ob.chunk; c != nullptr; c = c->prev)
      n++;
    return n;
  }

  hook_log log;
  // Value-initialized so that chunk starts out null, which TearDown tests.
  obstack ob{};
};

TEST_F(ObstackTest, DefaultsGiveA4064ByteChunkAndObjectAt16) {
  begin();
  EXPECT_EQ(log.alloc_sizes, std::vector<std::size_t>{4064});
  EXPECT_EQ(ob.chunk_size, 4064u);
  EXPECT_EQ(ob.alignment_mask, 15u);
  EXPECT_EQ((void *)ob.chunk, log.allocated[0]);
  EXPECT_EQ(ob.chunk->prev, nullptr);
  EXPECT_EQ(ob.chunk->limit, (char *)ob.chunk + 4064);
  EXPECT_EQ(ob.chunk_limit, ob.chunk->limit);
  EXPECT_EQ(offset(obstack_base(&ob)), 16u);
  EXPECT_EQ(obstack_next_free(&ob), obstack_base(&ob));
  // The chunk size includes the header: 4064 - 16 = 4048 bytes are left for objects.
  EXPECT_EQ(obstack_room(&ob), 4048u);
  EXPECT_EQ(obstack_object_size(&ob), 0u);
  EXPECT_EQ(ob.use_extra_arg, 0u);
  EXPECT_EQ(ob.maybe_empty_object, 0u);
  EXPECT_EQ(ob.alloc_failed, 0u);
}

TEST(ObstackInit, UsesDefaultsWithXmallocAndFree) {
  obstack o;
  obstack_init(&o);
  EXPECT_EQ(o.chunk_size, 4064u);
  EXPECT_EQ(o.alignment_mask, 15u);
  EXPECT_EQ(o.chunk_limit - (char *)o.chunk, 4064);
  EXPECT_EQ(o.chunkfun.plain, &xmalloc);
  EXPECT_EQ(o.freefun.plain, (void (*)(void *))std::free);
  obstack_free(&o, nullptr);
}

// Sizes of the new chunk: the largest of chunk_size, the object plus the
// request plus the alignment mask, and that plus an eighth of the object
// plus 100.
TEST_F(ObstackTest, NewChunkSizeRule) {
  struct row {
    std::size_t size, alignment;
    std::size_t finished;  // bytes allocated (and finished) first
    std::size_t grown;     // bytes of the growing object before the request
    std::size_t request;   // bytes that do not fit
    std::size_t new_size;
    bool old_released;
  };
  // In the fourth row the finished object ends at 16 + 4000 = 4016, leaving 48 bytes, too few for
  // 100. The sum 0 + 100 + 15 + 0 + 100 = 215 is below 4064, so chunk_size decides. The finished
  // object also keeps the old chunk alive, whereas in rows without one the old chunk holds nothing
  // but the object being moved and is released.
  const row rows[] = {
      {0, 0, 0, 4000, 1000, 4000 + 1000 + 15 + 500 + 100, true},  // 5615
      {0, 0, 0, 40, 4064, 40 + 4064 + 15 + 5 + 100, true},
      {0, 1, 0, 4000, 1000, 4000 + 1000 + 0 + 500 + 100, true},
      {0, 0, 4000, 0, 100, 4064, false},  // chunk_size is the largest
      {0, 0, 4000, 30, 100, 4064, false},
      {100, 0, 0, 80, 100, 80 + 100 + 15 + 10 + 100, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "size " << r.size << " finished " << r.finished << " grown "
                                    << r.grown << " request " << r.request);
    // A fresh log makes the counts below start from zero for each row. The assignment keeps the
    // log's address, so active_log stays valid.
    log = hook_log();
    begin(r.size, r.alignment);
    if (r.finished != 0)
      obstack_alloc(&ob, r.finished);
    std::string grown(r.grown, 'g');
    for (std::size_t i = 0; i < r.grown; i++)
      grown[i] = (char)('a' + i % 26);
    obstack_grow(&ob, grown.data(), grown.size());
    // The grown bytes must still fit the first chunk; otherwise the request below would not be the
    // step that creates the second.
    ASSERT_EQ(log.alloc_sizes.size(), 1u);
    void *first = log.allocated[0];

    obstack_make_room(&ob, r.request);
    ASSERT_EQ(log.alloc_sizes.size(), 2u);
    EXPECT_EQ(log.alloc_sizes[1], r.new_size);
    EXPECT_EQ((void *)ob.chunk, log.allocated[1]);
    EXPECT_EQ(ob.chunk_limit, (char *)ob.chunk + r.new_size);
    EXPECT_EQ(offset(obstack_base(&ob)), 16u);
    // Making room moves the object but does not lengthen it, so its size is still what was grown
    // before the request.
    EXPECT_EQ(obstack_object_size(&ob), r.grown);
    EXPECT_EQ(std::memcmp(obstack_base(&ob), grown.data(), r.grown), 0);
    EXPECT_GE(obstack_room(&ob), r.request);
    EXPECT_EQ(ob.maybe_empty_object, 0u);
    if (r.old_released) {
      EXPECT_EQ(log.freed, std::vector<void *>{first});
      EXPECT_EQ(ob.chunk->prev, nullptr);
    } else {
      EXPECT_TRUE(log.freed.empty());
      EXPECT_EQ((void *)ob.chunk->prev, first);
    }
    obstack_free(&ob, nullptr);
  }
}

TEST_F(ObstackTest, EmptyObjectKeepsItsChunk) {
  begin();
  void *here = obstack_base(&ob);
  void *empty = obstack_finish(&ob);
  EXPECT_EQ(empty, here);
  EXPECT_EQ(obstack_base(&ob), here);
  // Finishing zero bytes leaves the base where it was, so the position alone cannot show that a
  // finished object lives here. The flag records it and keeps the next growth from releasing the
  // chunk.
  EXPECT_EQ(ob.maybe_empty_object, 1u);

  // The growing object is the only visible content of the first chunk, but
  // the empty object still lives there.
  grow_bytes(5000);
  EXPECT_EQ(log.alloc_sizes.size(), 2u);
  EXPECT_TRUE(log.freed.empty());
  EXPECT_EQ(chain_length(), 2u);
  EXPECT_EQ(ob.maybe_empty_object, 0u);
  EXPECT_EQ(_obstack_allocated_p(&ob, empty), 1);
}

TEST_F(ObstackTest, FinishRoundsUpButNotPastChunkEnd) {
  begin(100, 16);
  char *start = (char *)ob.chunk;
  // The object covers offsets 16 to 20, and finishing rounds its end, 21, up to 32.
  grow_bytes(5);
  void *a = obstack_finish(&ob);
  EXPECT_EQ((char *)a, start + 16);
  EXPECT_EQ((char *)obstack_base(&ob), start + 32);

  grow_bytes(66);  // ends at 98; the next multiple of 16 is 112, past 100
  void *b = obstack_finish(&ob);
  EXPECT_EQ((char *)b, start + 32);
  EXPECT_EQ(obstack_next_free(&ob), (void *)ob.chunk_limit);
  EXPECT_EQ(obstack_base(&ob), (void *)ob.chunk_limit);
  EXPECT_EQ(obstack_room(&ob), 0u);

  // The object at the chunk's end is not the chunk's only content.
  obstack_1grow(&ob, 'z');
  EXPECT_EQ(chain_length(), 2u);
  EXPECT_TRUE(log.freed.empty());
}

TEST_F(ObstackTest, ObjectsStartAtMultiplesOfTheAlignment) {
  struct row {
    std::size_t alignment, first_offset;
  };
  // The first object starts at the 16-byte header's end rounded up to the alignment, so alignments
  // up to 16 all give 16. Fixed offsets for 32 and 64 depend on the hooks returning 64-byte
  // aligned chunks.
  const row rows[] = {{1, 16}, {2, 16}, {8, 16}, {16, 16}, {32, 32}, {64, 64}};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "alignment " << r.alignment);
    begin(0, r.alignment);
    EXPECT_EQ(ob.alignment_mask, r.alignment - 1);
    EXPECT_EQ(offset(obstack_base(&ob)), r.first_offset);
    char *prev_end = nullptr;
    // All 39 objects must share one chunk, since the comparisons with prev_end mean nothing across
    // chunks. Even at alignment 64 they take 39 * 64 = 2496 bytes, well under 4064.
    for (std::size_t n = 1; n < 40; n++) {
      char *p = (char *)obstack_alloc(&ob, n);
      EXPECT_EQ((std::uintptr_t)p % r.alignment, 0u);
      if (prev_end != nullptr) {
        EXPECT_GE(p, prev_end);
        // The gap is padding alone, so it stays below one alignment unit: at 16, an object ending
        // at 21 is followed by one at 32, a gap of 11.
        EXPECT_LT(p, prev_end + r.alignment);
      }
      prev_end = p + n;
    }
    obstack_free(&ob, nullptr);
  }
}

// 256-byte chunks holding one 200-byte object each.
class ObstackChainTest : public ObstackTest {
 protected:
  // A 200-byte object ends at offset 216, rounded up to 224, which leaves 32 bytes in the first
  // chunk. Later chunks follow the size rule, 0 + 200 + 15 + 0 + 100 = 315 bytes, and have 91
  // left. Neither has room for another 200, so each object gets its own chunk, and
  // log.allocated[i] holds objs[i].
  void SetUp() override {
    ObstackTest::SetUp();
    begin(256, 16);
    for (int i = 0; i < 10; i++) {
      std::string s(200, (char)('A' + i));
      objs.push_back((char *)obstack_copy(&ob, s.data(), s.size()));
    }
    ASSERT_EQ(log.allocated.size(), 10u);
    ASSERT_EQ(chain_length(), 10u);
    ASSERT_TRUE(log.freed.empty());
  }

  void expect_intact(std::size_t n) {
    for (std::size_t i = 0; i < n; i++)
      EXPECT_EQ(std::string(objs[i], 200), std::string(200, (char)('A' + i))) << "object " << i;
  }

  std::vector<char *> objs;
};

TEST_F(ObstackChainTest, FreeToOlderChunkReleasesNewerOnesNewestFirst) {
  obstack_free(&ob, objs[3]);
  // These are allocated[9] down to allocated[4]; the chunk holding objs[3] itself stays.
  std::vector<void *> expected(log.allocated.rbegin(), log.allocated.rbegin() + 6);
  EXPECT_EQ(log.freed, expected);
  EXPECT_EQ((void *)ob.chunk, log.allocated[3]);
  EXPECT_EQ(ob.chunk_limit, ob.chunk->limit);
  EXPECT_EQ(obstack_base(&ob), (void *)objs[3]);
  EXPECT_EQ(obstack_next_free(&ob), (void *)objs[3]);
  // After stepping back to an older chunk the obstack cannot tell whether an empty object also
  // sits at this address, so it assumes one and will not release the chunk on the next move.
  EXPECT_EQ(ob.maybe_empty_object, 1u);
  EXPECT_EQ(chain_length(), 4u);
  expect_intact(3);

  // objs[3] now lies in the newest chunk: nothing more is released.
  log.freed.clear();
  obstack_free(&ob, objs[3]);
  EXPECT_TRUE(log.freed.empty());
  EXPECT_EQ(chain_length(), 4u);

  // The handle stays usable.
  char *again = (char *)obstack_copy0(&ob, "again", 5);
  EXPECT_STREQ(again, "again");
  expect_intact(3);
}

TEST_F(ObstackChainTest, FreeWithinNewestChunkReleasesNothing) {
  char *small = (char *)obstack_copy(&ob, "abc", 3);
  obstack_free(&ob, small);
  EXPECT_TRUE(log.freed.empty());
  EXPECT_EQ(obstack_base(&ob), (void *)small);
  // Freeing an object also frees whatever was allocated after it, so the base moves back from
  // small to objs[9] within the same chunk.
  obstack_free(&ob, objs[9]);
  EXPECT_TRUE(log.freed.empty());
  EXPECT_EQ(obstack_base(&ob), (void *)objs[9]);
  expect_intact(9);
}

TEST_F(ObstackChainTest, FreeNullReleasesEveryChunk) {
  obstack_free(&ob, nullptr);
  std::vector<void *> expected(log.allocated.rbegin(), log.allocated.rend());
  EXPECT_EQ(log.freed, expected);
  // The null chunk marks the handle as holding nothing; TearDown and a repeated free depend on it.
  EXPECT_EQ(ob.chunk, nullptr);
  // A second free of everything finds nothing left to release.
  obstack_free(&ob, nullptr);
  EXPECT_EQ(log.freed.size(), 10u);
  // Begun again, the handle works as new.
  begin();
  EXPECT_STREQ((char *)obstack_copy0(&ob, "new", 3), "new");
}

TEST_F(ObstackChainTest, MemoryUsedAndAllocatedP) {
  std::size_t total = 0;
  for (std::size_t s : log.alloc_sizes)
    total += s;
  // Whole chunks are counted, with their headers and unused tails, hence the comparison with the
  // sizes requested from the hook.
  EXPECT_EQ(_obstack_memory_used(&ob), total);
  for (char *p : objs) {
    EXPECT_EQ(_obstack_allocated_p(&ob, p), 1);
    EXPECT_EQ(_obstack_allocated_p(&ob, p + 199), 1);
  }
  int local = 0;
  EXPECT_EQ(_obstack_allocated_p(&ob, &local), 0);
  EXPECT_EQ(_obstack_allocated_p(&ob, log.allocated[0]), 0);  // a chunk's start holds no object
  EXPECT_EQ(_obstack_allocated_p(&ob, ob.chunk->limit), 1);   // an empty object may sit at the end
  EXPECT_EQ(_obstack_allocated_p(&ob, nullptr), 0);
}

TEST_F(ObstackChainTest, ForeignPointerAborts) {
  int local = 0;
  // The abort happens in the child process, so the parent's chain is still whole for the next two
  // checks and for TearDown.
  EXPECT_EXIT(obstack_free(&ob, &local), testing::KilledBySignal(SIGABRT), "");
  // The start of a chunk is its header, never an object.
  EXPECT_EXIT(obstack_free(&ob, log.allocated[9]), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(obstack_free(&ob, log.allocated[2]), testing::KilledBySignal(SIGABRT), "");
}

TEST_F(ObstackTest, FreeToEmptyObjectAtEndOfOlderChunk) {
  begin(100, 16);
  _obstack_chunk *first = ob.chunk;
  // 100 - 16 = 84 bytes. Finishing would round the end, 100, up to 112 but stops at the limit, so
  // the empty object that follows has the limit itself as its address.
  grow_bytes(84, 'a');  // fills the chunk exactly
  char *a = (char *)obstack_finish(&ob);
  char *empty = (char *)obstack_finish(&ob);
  EXPECT_EQ(empty, first->limit);
  char *b = (char *)obstack_copy(&ob, "bbbb", 4);
  EXPECT_EQ(chain_length(), 2u);
  EXPECT_NE((void *)ob.chunk, (void *)first);

  // The address equals the first chunk's limit, which still counts as inside that chunk. Were the
  // limit excluded, the search would pass over the chunk and find no owner for a valid object.
  obstack_free(&ob, empty);
  EXPECT_EQ(log.freed.size(), 1u);
  EXPECT_EQ(ob.chunk, first);
  EXPECT_EQ(obstack_base(&ob), (void *)empty);
  EXPECT_EQ(ob.chunk_limit, first->limit);
  EXPECT_EQ(std::string(a, 84), std::string(84, 'a'));
  (void)b;

  // Growing again moves the new object away and keeps the chunk of a.
  obstack_grow(&ob, "cc", 2);
  EXPECT_EQ(chain_length(), 2u);
  EXPECT_EQ(log.freed.size(), 1u);
  EXPECT_EQ(std::string(a, 84), std::string(84, 'a'));
}

TEST_F(ObstackTest, GrowOperationsStoreTheirBytes) {
  begin();
  obstack_grow(&ob, "abc", 3);
  obstack_1grow(&ob, 'd');
  obstack_grow0(&ob, "ef", 2);
  // Three bytes, one, two, and the terminator added by obstack_grow0 make 7.
  EXPECT_EQ(obstack_object_size(&ob), 7u);
  int marker = 0;
  obstack_ptr_grow(&ob, &marker);
  obstack_int_grow(&ob, -5);
  obstack_blank(&ob, 3);
  obstack_grow(&ob, nullptr, 0);
  EXPECT_EQ(obstack_object_size(&ob), 7 + sizeof(void *) + sizeof(int) + 3);
  char *p = (char *)obstack_finish(&ob);
  EXPECT_EQ(std::memcmp(p, "abcdef\0", 7), 0);
  // The pointer was stored at offset 7 with no padding before it, so it is unaligned and has to be
  // read with memcpy; the same goes for the int after it.
  void *stored;
  std::memcpy(&stored, p + 7, sizeof stored);
  EXPECT_EQ(stored, (void *)&marker);
  int v;
  std::memcpy(&v, p + 7 + sizeof stored, sizeof v);
  EXPECT_EQ(v, -5);

  char *c = (char *)obstack_copy(&ob, "xyz", 3);
  EXPECT_EQ(std::memcmp(c, "xyz", 3), 0);
  char *c0 = (char *)obstack_copy0(&ob, "xyz", 3);
  EXPECT_STREQ(c0, "xyz");
  char *z = (char *)obstack_copy0(&ob, "", 0);
  EXPECT_STREQ(z, "");
  char *blk = (char *)obstack_alloc(&ob, 10);
  EXPECT_EQ((std::uintptr_t)blk % 16, 0u);
  EXPECT_EQ((char *)obstack_base(&ob), blk + 16);
  EXPECT_EQ(log.alloc_sizes.size(), 1u);
}

TEST_F(ObstackTest, OneByteGrowCallsOnlyWhenChunkIsFull) {
  begin();
  for (int i = 0; i < 4048; i++)
    obstack_1grow(&ob, 'a' + i % 26);
  EXPECT_EQ(log.alloc_sizes.size(), 1u);
  EXPECT_EQ(obstack_room(&ob), 0u);
  obstack_1grow(&ob, '!');
  ASSERT_EQ(log.alloc_sizes.size(), 2u);
  // 506 is an eighth of the 4048-byte object; the total is 4670.
  EXPECT_EQ(log.alloc_sizes[1], 4048u + 1 + 15 + 506 + 100);
  EXPECT_EQ(log.freed.size(), 1u);
  EXPECT_EQ(obstack_object_size(&ob), 4049u);
  const char *p = (const char *)obstack_base(&ob);
  for (int i = 0; i < 4048; i++)
    ASSERT_EQ(p[i], 'a' + i % 26) << i;
  EXPECT_EQ(p[4048], '!');
}

TEST(ObstackAddresses, FinishedObjectsSurviveLaterGrowth) {
  obstack o;
  obstack_init(&o);
  std::vector<std::pair<char *, std::string>> kept;
  unsigned seed = 12345;
  for (int i = 0; i < 300; i++) {
    // A fixed seed and wrapping unsigned arithmetic give the same lengths on each run. A length
    // may be 0, so empty objects are mixed in.
    seed = seed * 1103515245u + 12345u;
    std::string s((seed >> 16) % 700, (char)('a' + i % 26));
    kept.emplace_back((char *)obstack_copy(&o, s.data(), s.size()), s);
  }
  // 10^5 one-byte grows, finishing an object now and then.
  for (int i = 0; i < 100000; i++) {
    obstack_1grow(&o, (char)i);
    // True for i = 0, 9973 and so on up to 99730, which finishes 11 objects. Those after the first
    // are 9973 bytes long, more than a default chunk, so the growing object has to move between
    // chunks while the kept ones must stay put.
    if (i % 9973 == 0)
      obstack_finish(&o);
  }
  for (std::size_t i = 0; i < kept.size(); i++)
    ASSERT_EQ(std::string(kept[i].first, kept[i].second.size()), kept[i].second) << "object " << i;
  obstack_free(&o, nullptr);
}

TEST_F(ObstackTest, TinyChunkSizeStillHoldsTheFirstObject) {
  begin(1, 0);
  EXPECT_EQ(ob.chunk_size, 1u);
  EXPECT_LE(ob.object_base, ob.chunk_limit);
  // The chunk is made larger than the requested 1 byte: a 16-byte header plus up to 15 bytes of
  // alignment padding must fit before the first object's base.
  EXPECT_GE(log.alloc_sizes[0], 16u + 15u);
  const char text[] = "a tiny chunk size must not overflow";
  char *p = (char *)obstack_copy0(&ob, text, sizeof text - 1);
  EXPECT_STREQ(p, text);
  for (int i = 0; i < 1000; i++)
    obstack_1grow(&ob, 'q');
  EXPECT_EQ(obstack_object_size(&ob), 1000u);
  EXPECT_STREQ(p, text);
}

TEST_F(ObstackTest, TwoArgumentHooksGetExtraArg) {
  int cookie = 0;
  _obstack_begin_1(&ob, 0, 0, counting_alloc_arg, counting_free_arg, &cookie);
  EXPECT_EQ(ob.use_extra_arg, 1u);
  EXPECT_EQ(ob.extra_arg, (void *)&cookie);
  grow_bytes(5000);
  obstack_free(&ob, nullptr);
  EXPECT_EQ(log.alloc_sizes.size(), 2u);
  EXPECT_EQ(log.freed.size(), 2u);
  // Four calls: the first chunk and its replacement are allocated, the first is released when the
  // growing object moves out of it, and the second by the final free.
  EXPECT_EQ(log.args, std::vector<void *>(4, &cookie));
}

TEST(ObstackFailure, DefaultHandlerPrintsAndExits) {
  EXPECT_EQ(obstack_alloc_failed_handler, &print_and_abort);
  // Despite its name the handler exits with status 1 and raises no SIGABRT.
  EXPECT_EXIT(print_and_abort(), testing::ExitedWithCode(1), "^memory exhausted\n$");
}

TEST_F(ObstackTest, OverflowingSizesReachTheHandler) {
  const std::size_t max = SIZE_MAX;
  begin();
  obstack_1grow(&ob, 'a');
  // The one byte already grown makes the sum wrap: 1 + max is 0. Unnoticed, that would yield a
  // small chunk for a huge request.
  EXPECT_EXIT(_obstack_newchunk(&ob, max), testing::ExitedWithCode(1), "^memory exhausted\n$");
  // Here 1 + (max - 1) is exactly max and does not wrap; adding the alignment mask of 15 does.
  EXPECT_EXIT(obstack_make_room(&ob, max - 1), testing::ExitedWithCode(1), "^memory exhausted\n$");
  // The terminator makes the length max + 1, which wraps to 0 before the object's size even comes
  // in.
  EXPECT_EXIT(obstack_grow0(&ob, "", max), testing::ExitedWithCode(1), "^memory exhausted\n$");
  // 1 + (max - 16) + 15 is exactly max, so this time the wrap comes from the 100 spare bytes.
  EXPECT_EXIT(obstack_blank(&ob, max - 16), testing::ExitedWithCode(1), "^memory exhausted\n$");
  obstack_free(&ob, nullptr);

  // With alignment 1 the object and request fit a size_t, the header not.
  begin(0, 1);
  // Adding the 16-byte header to max - 8 would wrap to 7.
  EXPECT_EXIT(obstack_blank(&ob, max - 8), testing::ExitedWithCode(1), "^memory exhausted\n$");
  obstack_free(&ob, nullptr);

  obstack o;
  EXPECT_EXIT(obstack_specify_allocation(&o, 0, max, counting_alloc, counting_free),
              testing::ExitedWithCode(1), "^memory exhausted\n$");
}

// Status 3 tells this handler apart from print_and_abort, which exits with 1. The message gets out
// although _exit flushes no stdio buffers, because stderr is unbuffered.
[[noreturn]] void custom_handler(void) {
  std::fputs("custom handler\n", stderr);
  _exit(3);
}

TEST_F(ObstackTest, FailedChunkCallsTheHandler) {
  // The handler and the fail flag are changed in the child alone. The parent keeps the default
  // handler and working hooks, so the begin() that follows succeeds.
  EXPECT_EXIT(
      {
        obstack_alloc_failed_handler = custom_handler;
        log.fail = true;
        begin();
      },
      testing::ExitedWithCode(3), "^custom handler\n$");
  begin();
  // The first chunk already exists, so the failure now comes from growing past it and not from
  // starting the obstack.
  EXPECT_EXIT(
      {
        log.fail = true;
        grow_bytes(5000);
      },
      testing::ExitedWithCode(1), "^memory exhausted\n$");
}

}  // namespace
