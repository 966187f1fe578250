#include "support/xmalloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sprell-none.h"
#include "support/xexit.h"

// Under ASan a huge request must come back as null so that our own message
// is printed; the ctest environment says so too, this covers direct runs.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// No allocator can satisfy this, and it is small enough for ASan to try.
const std::size_t huge = std::size_t(1) << 62;

TEST(Xmalloc, ZeroSizesGiveDistinctUsableBlocks) {
  char *a = (char *)xmalloc(0);
  char *b = (char *)xcalloc(0, 8);
  char *c = (char *)xcalloc(8, 0);
  char *d = (char *)xrealloc(xmalloc(16), 0);
  a[0] = b[0] = c[0] = d[0] = 'x';
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(c, d);
  std::free(a);
  std::free(b);
  std::free(c);
  std::free(d);
}

TEST(Xmalloc, CallocZeroesAndReallocKeepsContents) {
  unsigned char *z = (unsigned char *)xcalloc(100, 3);
  for (int i = 0; i < 300; i++)
    ASSERT_EQ(z[i], 0) << i;
  std::free(z);

  char *p = (char *)xrealloc(nullptr, 10);  // as xmalloc(10)
  std::memcpy(p, "abcdefghi", 10);
  p = (char *)xrealloc(p, 100000);
  EXPECT_STREQ(p, "abcdefghi");
  p = (char *)xrealloc(p, 4);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  std::free(p);
}

// Prefaulting changes no byte: not those already written at both unaligned
// ends and inside, nor those of the blocks beside it, for blocks at, below
// and above the size from which it acts.
TEST(Xmalloc, PrefaultKeepsEveryByte) {
  const std::size_t sizes[] = {1, 4096, XMALLOC_PREFAULT_BYTES - 1, XMALLOC_PREFAULT_BYTES,
                               XMALLOC_PREFAULT_BYTES * 3 + 4097};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    unsigned char *before = (unsigned char *)xmalloc(64);
    unsigned char *block = (unsigned char *)xmalloc(size);
    unsigned char *after = (unsigned char *)xmalloc(64);
    std::memset(before, 0xB5, 64);
    std::memset(after, 0xA5, 64);
    for (std::size_t i = 0; i < size; i += 4093)
      block[i] = (unsigned char)(i * 7 + 1);
    block[size - 1] = 0x5A;
    xmalloc_prefault(block + 1, size - 1);
    for (std::size_t i = 0; i + 1 < size; i += 4093)
      ASSERT_EQ(block[i], (unsigned char)(i * 7 + 1)) << i;
    EXPECT_EQ(block[size - 1], 0x5A);
    for (int i = 0; i < 64; i++) {
      ASSERT_EQ(before[i], 0xB5);
      ASSERT_EQ(after[i], 0xA5);
    }
    std::free(before);
    std::free(block);
    std::free(after);
  }
}

TEST(Xmalloc, CallocWithAZeroArgumentIgnoresTheOther) {
  // Both become 1, so even a hopeless other argument succeeds.
  void *p = xcalloc(0, huge);
  void *q = xcalloc(huge, 0);
  std::free(p);
  std::free(q);
}

// Under ASan the allocator prints a warning line of its own before our
// message, so the patterns start at the beginning of the output or after a
// newline, then match the empty line our message begins with.
#define AFTER_START "(^|\n)\n"

// The message, with the request as adjusted and the status 1.  Without a
// name the growth is measured from environ; it is never a wrapped,
// twenty-digit number.
TEST(XmallocDeathTest, OutOfMemoryWithoutName) {
  EXPECT_EXIT(xmalloc(huge), testing::ExitedWithCode(1),
              AFTER_START "out of memory allocating 4611686018427387904 bytes after a total of [0-9]{1,19} bytes\n$");
  EXPECT_EXIT(xrealloc(nullptr, huge), testing::ExitedWithCode(1),
              AFTER_START "out of memory allocating 4611686018427387904 bytes after a total");
}

TEST(XmallocDeathTest, OutOfMemoryWithName) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("xolxx");
        xmalloc(huge);
      },
      testing::ExitedWithCode(1),
      AFTER_START "xolxx: out of memory allocating 4611686018427387904 bytes after a total of [0-9]+ "
      "bytes\n$");
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("xolxx");
        void *p = xmalloc(8);
        xrealloc(p, huge);
      },
      testing::ExitedWithCode(1), AFTER_START "xolxx: out of memory allocating 4611686018427387904 bytes");
  // An empty name gives no ": ".
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("");
        xmalloc(huge);
      },
      testing::ExitedWithCode(1), AFTER_START "out of memory allocating");
}

// The growth is measured from the break when the name was first set; a
// later name does not move that start.
TEST(XmallocDeathTest, HeapGrowthSinceNameWasSet) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("first");
        if (sbrk(65536) == (void *)-1)
          std::exit(2);
        xmalloc_set_program_name("xolxx");
        xmalloc_failed(1048576);
      },
      testing::ExitedWithCode(1),
      AFTER_START "xolxx: out of memory allocating 1048576 bytes after a total of 65536 bytes\n$");
}

TEST(XmallocDeathTest, CallocReportsTheProduct) {
  EXPECT_EXIT(xcalloc(3, std::size_t(1) << 61), testing::ExitedWithCode(1),
              "out of memory allocating 6917529027641081856 bytes after");
  // A product that does not fit reports the largest size, not a wrapped one.
  EXPECT_EXIT(xcalloc(std::size_t(1) << 63, 4), testing::ExitedWithCode(1),
              "out of memory allocating 18446744073709551615 bytes after");
}

void cleanup_hook() { std::fputs("cleanup ran\n", stderr); }

TEST(XexitDeathTest, RunsHookThenExits) {
  EXPECT_EXIT(
      {
        _xexit_cleanup = cleanup_hook;
        xexit(3);
      },
      testing::ExitedWithCode(3), "^cleanup ran\n$");
  EXPECT_EXIT(xexit(0), testing::ExitedWithCode(0), "^$");
  // The out-of-memory path goes through xexit, so the hook runs there too.
  EXPECT_EXIT(
      {
        _xexit_cleanup = cleanup_hook;
        xmalloc(huge);
      },
      testing::ExitedWithCode(1), "bytes\ncleanup ran\n$");
}

TEST(XexitDeathTest, AtexitHandlersRun) {
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("atexit ran\n", stderr); });
        xexit(5);
      },
      testing::ExitedWithCode(5), "atexit ran");
}

TEST(SprellNone, ServedByTheAllocators) {
  EXPECT_EQ(sprell_round_alloc_size(0), 0u);
  EXPECT_EQ(sprell_round_alloc_size(12345), 12345u);

  unsigned char *z = (unsigned char *)sprell_internal_cleared_alloc(64, nullptr, 8, 8);
  for (int i = 0; i < 64; i++)
    ASSERT_EQ(z[i], 0);
  sprell_free(z);

  char *p = (char *)sprell_internal_alloc(4, [](void *) {}, 1, 4);
  std::memcpy(p, "abc", 4);
  p = (char *)sprell_realloc_stat(p, 4096);
  EXPECT_STREQ(p, "abc");
  sprell_free(p);
  sprell_free(nullptr);
  sprell_grow();
  sprell_trim();
}

TEST(SprellNoneDeathTest, OutOfMemoryIsTheAllocatorsMessage) {
  EXPECT_EXIT(sprell_internal_alloc(huge), testing::ExitedWithCode(1),
              "out of memory allocating 4611686018427387904 bytes");
  EXPECT_EXIT(sprell_internal_cleared_alloc(huge), testing::ExitedWithCode(1),
              "out of memory allocating 4611686018427387904 bytes");
}

}  // namespace
