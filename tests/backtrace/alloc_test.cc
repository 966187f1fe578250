// The reader's allocator, vectors, views, files and sort.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backtrace/backtrace.h"
#include "backtrace/mmap.h"
#include "backtrace/mmapio.h"
#include "backtrace/posix.h"
#include "backtrace/sort.h"
#include "backtrace/state.h"

namespace {

// msgs[i] and errnums[i] come from the same report; log_error keeps the two in step.
struct error_log {
  std::vector<std::string> msgs;
  std::vector<int> errnums;
};

void log_error(void *data, const char *msg, int errnum) {
  error_log *log = static_cast<error_log *>(data);
  log->msgs.push_back(msg);
  log->errnums.push_back(errnum);
}

const size_t page = static_cast<size_t>(getpagesize());

// A state with an empty free list, as backtrace_create_state starts.
backtrace_state fresh_state(int threaded = 0) {
  backtrace_state s;
  memset(&s, 0, sizeof s);
  s.threaded = threaded;
  return s;
}

// The free list as (offset from BASE, size) pairs, head first.
std::vector<std::pair<long, size_t>> freelist(const backtrace_state &s,
                                              const void *base) {
  std::vector<std::pair<long, size_t>> out;
  // A node sits at the start of the free block it describes, so the node's address is the block's
  // address.
  for (backtrace_freelist_struct *p = s.freelist; p != NULL; p = p->next)
    out.emplace_back(static_cast<const char *>(static_cast<void *>(p)) -
                         static_cast<const char *>(base),
                     p->size);
  return out;
}

// mincore fails for a range that is not mapped, and only that result is used; the residency byte
// in v is ignored. The start is rounded down because mincore wants a page-aligned address.
bool page_mapped(const void *p) {
  unsigned char v;
  void *start = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(p) &
                                         ~(static_cast<uintptr_t>(page) - 1));
  return mincore(start, page, &v) == 0;
}

// Pages for a test to carve blocks from, given back at the end.
struct scratch {
  void *base;
  size_t len;
  explicit scratch(size_t n) : len(n) {
    base = mmap(NULL, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                -1, 0);
  }
  ~scratch() { munmap(base, len); }
  char *at(size_t off) const { return static_cast<char *>(base) + off; }
};

TEST(Alloc, FirstRequestMapsPagesAndListsTheRest) {
  backtrace_state s = fresh_state();
  error_log log;
  void *p = backtrace_alloc(&s, 100, log_error, &log);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
  // 100 rounds to 104; the rest of the page is one listed block.
  auto fl = freelist(s, p);
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0].first, 104);
  EXPECT_EQ(fl[0].second, page - 104);

  // The next request is served from that block, rounded to 8 again.
  void *q = backtrace_alloc(&s, 13, log_error, &log);
  // 13 rounds to 16, so the start of the listed block moves from offset 104 to 120.
  EXPECT_EQ(static_cast<char *>(q) - static_cast<char *>(p), 104);
  fl = freelist(s, p);
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0].first, 120);
  EXPECT_EQ(fl[0].second, page - 120);
  EXPECT_TRUE(log.msgs.empty());
  // p is the start of the page, so this also gives back q and the listed rest.
  munmap(p, page);
}

// Needs a third page for one byte. The request rounds to 2 * page + 8, which leaves page - 8 bytes
// of the third page to be listed.
TEST(Alloc, RequestOfManyPagesMapsWholePages) {
  backtrace_state s = fresh_state();
  void *p = backtrace_alloc(&s, 2 * page + 1, NULL, NULL);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(page_mapped(static_cast<char *>(p) + 2 * page));
  auto fl = freelist(s, p);
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(static_cast<size_t>(fl[0].first), 2 * page + 8);
  EXPECT_EQ(fl[0].second, page - 8);
  munmap(p, 3 * page);
}

// The listing threshold is 16 bytes: 12 and 15 are dropped, 16 is kept. A list node is stored
// inside the freed block, so a block must have room for one.
TEST(Alloc, SmallBlocksAreLeaked) {
  scratch m(page);
  backtrace_state s = fresh_state();
  backtrace_free(&s, m.at(0), 12, NULL, NULL);
  backtrace_free(&s, m.at(64), 15, NULL, NULL);
  EXPECT_EQ(s.freelist, nullptr);
  backtrace_free(&s, m.at(128), 16, NULL, NULL);
  auto fl = freelist(s, m.base);
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0], std::make_pair(128L, size_t{16}));
}

TEST(Alloc, LargePageAlignedBlocksAreUnmapped) {
  backtrace_state s = fresh_state();
  size_t len = 64 * 1024;
  void *p = mmap(NULL, len + page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  backtrace_free(&s, p, len, NULL, NULL);
  EXPECT_FALSE(page_mapped(p));
  EXPECT_EQ(s.freelist, nullptr);

  // Not page aligned, or smaller than 64 KiB: listed instead.
  char *rest = static_cast<char *>(p) + len;
  // rest is page aligned but too small, and q + 8 below is large enough but misaligned, so each
  // case fails just one of the two conditions.
  backtrace_free(&s, rest, page, NULL, NULL);
  EXPECT_TRUE(page_mapped(rest));
  EXPECT_EQ(s.freelist, static_cast<void *>(rest));
  munmap(rest, page);

  void *q = mmap(NULL, len + page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // s still lists rest, which is now unmapped, so this case needs a list of its own.
  backtrace_state s2 = fresh_state();
  backtrace_free(&s2, static_cast<char *>(q) + 8, len, NULL, NULL);
  EXPECT_TRUE(page_mapped(q));
  EXPECT_EQ(static_cast<void *>(s2.freelist), static_cast<char *>(q) + 8);
  munmap(q, len + page);
}

TEST(Alloc, FullListKeepsItsBiggerBlocks) {
  scratch m(16 * page);
  backtrace_state s = fresh_state();
  // Sixteen blocks of 32..., the third and seventh the smallest (24).
  for (int i = 0; i < 16; ++i)
    backtrace_free(&s, m.at(i * 256), (i == 2 || i == 6) ? 24 : 32 + 8 * i,
                   NULL, NULL);
  auto before = freelist(s, m.base);
  ASSERT_EQ(before.size(), 16u);

  // Not bigger than the smallest: leaked, list unchanged.
  backtrace_free(&s, m.at(8192), 24, NULL, NULL);
  EXPECT_EQ(freelist(s, m.base), before);
  backtrace_free(&s, m.at(8192), 20, NULL, NULL);
  EXPECT_EQ(freelist(s, m.base), before);

  // Bigger: the first of the equal smallest ones (nearest the head, which
  // is the one freed last: block 6) is dropped, the new block pushed.
  backtrace_free(&s, m.at(8192), 25, NULL, NULL);
  auto after = freelist(s, m.base);
  ASSERT_EQ(after.size(), 16u);
  // The size is recorded as passed, 25, without rounding to 8.
  EXPECT_EQ(after[0], std::make_pair(8192L, size_t{25}));
  int blocks_of_24 = 0;
  for (auto &e : after) {
    EXPECT_NE(e.first, 6 * 256);
    blocks_of_24 += e.second == 24;
  }
  EXPECT_EQ(blocks_of_24, 1);
}

TEST(Alloc, FirstFitSplitsTheBlock) {
  scratch m(page);
  backtrace_state s = fresh_state();
  backtrace_free(&s, m.at(0), 64, NULL, NULL);
  backtrace_free(&s, m.at(512), 200, NULL, NULL);  // head
  // 70 does not fit 64... the head block (200) is the first fit.
  void *p = backtrace_alloc(&s, 70, NULL, NULL);
  EXPECT_EQ(p, m.at(512));
  auto fl = freelist(s, m.base);
  ASSERT_EQ(fl.size(), 2u);
  // 70 rounds to 72, so the remainder starts at 512 + 72 = 584 and holds 200 - 72 = 128 bytes.
  EXPECT_EQ(fl[0], std::make_pair(512L + 72, size_t{128}));
  EXPECT_EQ(fl[1], std::make_pair(0L, size_t{64}));
  // An exact fit takes the block whole.
  EXPECT_EQ(backtrace_alloc(&s, 128, NULL, NULL), m.at(584));
  EXPECT_EQ(freelist(s, m.base).size(), 1u);
}

// The first two requests would wrap at different steps. With 64-bit sizes, SIZE_MAX - 3 already
// wraps when rounded up to 8. SIZE_MAX - page + 2 is 2^64 - page + 1, which rounds to 2^64 - page
// + 8 and wraps only when rounded up to whole pages.
TEST(Alloc, SizesThatWrapFailWithEnomem) {
  backtrace_state s = fresh_state();
  error_log log;
  EXPECT_EQ(backtrace_alloc(&s, SIZE_MAX - 3, log_error, &log), nullptr);
  EXPECT_EQ(backtrace_alloc(&s, SIZE_MAX - page + 2, log_error, &log), nullptr);
  ASSERT_EQ(log.msgs.size(), 2u);
  EXPECT_EQ(log.msgs[0], "mmap");
  EXPECT_EQ(log.errnums[0], ENOMEM);
  EXPECT_EQ(log.errnums[1], ENOMEM);
  // Without an error callback nothing is reported.
  EXPECT_EQ(backtrace_alloc(&s, SIZE_MAX, NULL, NULL), nullptr);

  backtrace_vector v;
  memset(&v, 0, sizeof v);
  // An empty vector asks for 16 times the size, and 16 * (2^61 - 1) does not fit in 64 bits.
  EXPECT_EQ(backtrace_vector_grow(&s, SIZE_MAX / 8, log_error, &log, &v),
            nullptr);
  EXPECT_EQ(log.msgs.back(), "mmap");
  EXPECT_EQ(log.errnums.back(), ENOMEM);
}

TEST(Alloc, BusyLockMapsFreshPagesAndLeaksFrees) {
  scratch m(page);
  backtrace_state s = fresh_state(1);
  backtrace_free(&s, m.at(0), 512, NULL, NULL);
  ASSERT_EQ(static_cast<void *>(s.freelist), m.at(0));
  // Set by hand, as if another thread held the lock. The allocator then neither waits nor touches
  // the list: the request gets a new page and the freed block is dropped.
  s.lock_alloc = 1;
  void *p = backtrace_alloc(&s, 100, NULL, NULL);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, m.at(0));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
  backtrace_free(&s, m.at(1024), 512, NULL, NULL);
  EXPECT_EQ(static_cast<void *>(s.freelist), m.at(0));
  EXPECT_EQ(s.freelist->next, nullptr);
  s.lock_alloc = 0;
  EXPECT_EQ(backtrace_alloc(&s, 100, NULL, NULL), m.at(0));
  munmap(p, page);
}

// The state lives at the start of the page it was allocated from, and the remainder of that page
// is on its own free list.
TEST(Alloc, CreateStateKeepsTheRestOfItsPage) {
  error_log log;
  backtrace_state *st = backtrace_create_state("prog", 0, log_error, &log);
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->filename, "prog");
  EXPECT_EQ(st->threaded, 0);
  EXPECT_EQ(st->fileline_fn, nullptr);
  EXPECT_EQ(st->syminfo_fn, nullptr);
  EXPECT_EQ(st->fileline_initialization_failed, 0);
  size_t used = (sizeof(backtrace_state) + 7) & ~size_t{7};
  auto fl = freelist(*st, st);
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(static_cast<size_t>(fl[0].first), used);
  EXPECT_EQ(fl[0].second, page - used);
  EXPECT_TRUE(log.msgs.empty());
}

// Vector growth: 16 x size when empty, else twice the need, capped at a
// page below a page and rounded to pages above.
TEST(Vector, GrowthFollowsTheFormula) {
  backtrace_state s = fresh_state();
  backtrace_vector v;
  memset(&v, 0, sizeof v);
  // grow is the number of bytes asked for; size_after and alc_after are the used and the spare
  // bytes expected once the call returns.
  struct step {
    size_t grow;
    size_t size_after;
    size_t alc_after;
  };
  // The steps build on one another. With 4096-byte pages the fifth needs 2322 bytes; twice that is
  // 4644, so the block is capped at 4096 and 1774 stay spare. The last asks for 1775, one more
  // than fits: it needs 4097, doubles to 8194 and rounds to three pages, 12288, leaving 8191.
  const step steps[] = {
      {10, 10, 150},               // 16 x 10 = 160
      {150, 160, 0},               // fits exactly
      {1, 161, 322 - 161},         // 2 x 161
      {161, 322, 0},
      {2000, 2322, page - 2322},   // 2 x 2322 > page: capped
      {page - 2322 + 1, page + 1, 3 * page - page - 1},  // 2 x (page+1) -> 3 pages
  };
  for (const step &st : steps) {
    char *p = static_cast<char *>(
        backtrace_vector_grow(&s, st.grow, NULL, NULL, &v));
    ASSERT_NE(p, nullptr);
    memset(p, 0x5a, st.grow);
    EXPECT_EQ(p, static_cast<char *>(v.base) + v.size - st.grow);
    EXPECT_EQ(v.size, st.size_after);
    EXPECT_EQ(v.alc, st.alc_after) << "after growing by " << st.grow;
  }
  // Growth copies the used part.
  for (size_t i = 0; i < v.size; ++i)
    ASSERT_EQ(static_cast<unsigned char *>(v.base)[i], 0x5a);
}

// The first request takes 16 * 24 = 384 bytes. Finishing hands out the 24 used ones and moves base
// past them with 360 spare, so the next 16 fit without a new allocation.
TEST(Vector, FinishLeavesTheSpareRoomForTheNextUser) {
  backtrace_state s = fresh_state();
  backtrace_vector v;
  memset(&v, 0, sizeof v);
  char *a = static_cast<char *>(backtrace_vector_grow(&s, 24, NULL, NULL, &v));
  memcpy(a, "first", 6);
  void *done = backtrace_vector_finish(&s, &v, NULL, NULL);
  EXPECT_EQ(done, a);
  EXPECT_EQ(v.size, 0u);
  EXPECT_EQ(v.base, a + 24);
  EXPECT_EQ(v.alc, 16 * 24 - 24u);
  char *b = static_cast<char *>(backtrace_vector_grow(&s, 16, NULL, NULL, &v));
  EXPECT_EQ(b, a + 24);
  EXPECT_STREQ(a, "first");
}

// 16 * 5 = 80 bytes are held and 5 are used. The used part rounds up to 8, so the other 72 go back
// at offset 8, where a list node is aligned.
TEST(Vector, ReleaseReturnsTheSpareRoomFromAnAlignedStart) {
  backtrace_state s = fresh_state();
  backtrace_vector v;
  memset(&v, 0, sizeof v);
  char *p = static_cast<char *>(backtrace_vector_grow(&s, 5, NULL, NULL, &v));
  ASSERT_NE(p, nullptr);
  s.freelist = NULL;  // forget the page's rest to see only the release
  EXPECT_EQ(backtrace_vector_release(&s, &v, NULL, NULL), 1);
  EXPECT_EQ(v.alc, 0u);
  EXPECT_EQ(v.base, p);
  auto fl = freelist(s, p);
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0], std::make_pair(8L, size_t{80 - 8}));

  // An empty vector forgets its base.
  backtrace_vector e;
  memset(&e, 0, sizeof e);
  // finish leaves size 0 with base at the spare room; release then has nothing to keep, whereas v
  // above still held 5 bytes and kept its base.
  backtrace_vector_grow(&s, 8, NULL, NULL, &e);
  backtrace_vector_finish(&s, &e, NULL, NULL);
  backtrace_vector_release(&s, &e, NULL, NULL);
  EXPECT_EQ(e.base, nullptr);
}

TEST(View, CoversTheRequestFromAPageBoundary) {
  char path[] = "/tmp/bt-view-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The open descriptor keeps the file alive, so it vanishes even if an assertion ends the test
  // early.
  unlink(path);
  std::string content(3 * page, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 7);
  ASSERT_EQ(write(fd, content.data(), content.size()),
            static_cast<ssize_t>(content.size()));

  backtrace_state s = fresh_state();
  error_log log;
  backtrace_view v;
  // The request covers page + 10 up to 2 * page + 10. The mapping has to begin at page, so data
  // lies 10 bytes past base and the length takes in two whole pages.
  ASSERT_EQ(backtrace_get_view(&s, fd, page + 10, page, log_error, &log, &v), 1);
  EXPECT_EQ(static_cast<const char *>(v.data), static_cast<char *>(v.base) + 10);
  EXPECT_EQ(v.len, 2 * page);
  EXPECT_EQ(memcmp(v.data, content.data() + page + 10, page), 0);
  backtrace_release_view(&s, &v, log_error, &log);
  EXPECT_FALSE(page_mapped(v.base));

  // Sizes that wrap are out of memory; a bad descriptor is the system's.
  EXPECT_EQ(backtrace_get_view(&s, fd, 10, UINT64_MAX - 4, log_error, &log, &v),
            0);
  EXPECT_EQ(backtrace_get_view(&s, -1, 0, 10, log_error, &log, &v), 0);
  ASSERT_EQ(log.msgs.size(), 2u);
  EXPECT_EQ(log.msgs[0], "mmap");
  EXPECT_EQ(log.errnums[0], ENOMEM);
  EXPECT_EQ(log.msgs[1], "mmap");
  EXPECT_EQ(log.errnums[1], EBADF);
  close(fd);
}

TEST(Files, OpenReportsAllButMissingFiles) {
  error_log log;
  int missing = -7;
  EXPECT_EQ(backtrace_open("/nonexistent/bt", log_error, &log, &missing), -1);
  EXPECT_EQ(missing, 1);
  EXPECT_TRUE(log.msgs.empty());

  // Without the flag a missing file is reported like any failure.
  EXPECT_EQ(backtrace_open("/nonexistent/bt", log_error, &log, NULL), -1);
  ASSERT_EQ(log.msgs.size(), 1u);
  EXPECT_EQ(log.msgs[0], "/nonexistent/bt");
  EXPECT_EQ(log.errnums[0], ENOENT);

  int d = backtrace_open("/proc/self/exe", log_error, &log, &missing);
  ASSERT_GE(d, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_NE(fcntl(d, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(backtrace_close(d, log_error, &log), 1);
  // The same number is closed twice; nothing in the test opens a descriptor in between, so the
  // second close fails with EBADF.
  EXPECT_EQ(backtrace_close(d, log_error, &log), 0);
  EXPECT_EQ(log.msgs.back(), "close");
  EXPECT_EQ(log.errnums.back(), EBADF);
}

// Elements: a key byte and the element's original index.
struct elem {
  unsigned char key;
  unsigned char id;
};

// Compares the keys alone, so a test can tell from the ids how equal keys were ordered. Keys 5 and
// 3 give 1 - 0 = 1; 3 and 5 give 0 - 1 = -1.
int compare_keys(const void *a, const void *b) {
  const elem *x = static_cast<const elem *>(a);
  const elem *y = static_cast<const elem *>(b);
  return (x->key > y->key) - (x->key < y->key);
}

std::string ids(const std::vector<elem> &v) {
  std::string s;
  for (const elem &e : v)
    s += static_cast<char>('a' + e.id);
  return s;
}

TEST(Sort, EmptyAndSingleAreLeftAlone) {
  int calls = 0;
  // The lambda must convert to a plain function pointer and so cannot capture; it reaches calls
  // through this static.
  static int *counter;
  counter = &calls;
  auto cmp = [](const void *, const void *) {
    ++*counter;
    return 0;
  };
  backtrace_qsort(NULL, 0, 4, cmp);
  elem one = {5, 0};
  backtrace_qsort(&one, 1, sizeof one, cmp);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(one.key, 5);
}

TEST(Sort, EqualKeysLandWhereThePivotRulePutsThem) {
  // All equal: each round moves the middle element to the front and the
  // rest after it; the result is a fixed permutation.
  struct {
    int n;
    const char *want;
  } cases[] = {{2, "ba"}, {3, "bca"}, {4, "cadb"}, {5, "cdbea"}};
  for (auto &c : cases) {
    std::vector<elem> v;
    for (int i = 0; i < c.n; ++i)
      v.push_back({1, static_cast<unsigned char>(i)});
    // For four, "abcd" becomes "cbad" when the middle element c is swapped to the front. The rest,
    // "bad", becomes "abd", and its rest "bd" becomes "db", which gives "cadb".
    backtrace_qsort(v.data(), v.size(), sizeof(elem), compare_keys);
    EXPECT_EQ(ids(v), c.want) << c.n;
  }
}

TEST(Sort, SortsAndStaysShallowOnSortedInput) {
  static uintptr_t lowest, highest;
  lowest = UINTPTR_MAX;
  highest = 0;
  auto cmp = [](const void *a, const void *b) {
    // The address of a local in the comparator marks how deep the stack is at this call; volatile
    // keeps it a real object. The spread between lowest and highest shows how far the depth
    // varied.
    volatile char probe;
    uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
    if (here < lowest)
      lowest = here;
    if (here > highest)
      highest = here;
    const uint32_t *x = static_cast<const uint32_t *>(a);
    const uint32_t *y = static_cast<const uint32_t *>(b);
    return (*x > *y) - (*x < *y);
  };
  for (int pattern = 0; pattern < 3; ++pattern) {
    std::vector<uint32_t> v(100000);
    // A fixed seed gives the same pseudo-random input on each run. The multiplication wraps modulo
    // 2^32, and the shift drops the low bits, which repeat soonest in such a generator.
    uint32_t seed = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
      seed = seed * 1103515245 + 12345;
      v[i] = pattern == 0 ? static_cast<uint32_t>(i)
             : pattern == 1 ? static_cast<uint32_t>(v.size() - i)
                            : seed >> 8;
    }
    lowest = UINTPTR_MAX;
    highest = 0;
    backtrace_qsort(v.data(), v.size(), sizeof(uint32_t), cmp);
    for (size_t i = 1; i < v.size(); ++i)
      ASSERT_LE(v[i - 1], v[i]) << pattern;
    // A linear depth would use megabytes of stack here.
    EXPECT_LT(highest - lowest, 64u * 1024) << pattern;
  }
}

TEST(Sort, AllEqualManyElements) {
  std::vector<elem> v(3000, elem{7, 0});
  // The ids wrap at 256 and are not unique here, so only the keys are checked below.
  for (size_t i = 0; i < v.size(); ++i)
    v[i].id = static_cast<unsigned char>(i);
  backtrace_qsort(v.data(), v.size(), sizeof(elem), compare_keys);
  for (const elem &e : v)
    ASSERT_EQ(e.key, 7);
}

}  // namespace
