// Vectors: growth policy, operations, auto storage, the out-of-memory
// refusal of capacities the header cannot record, and the statistics dump.
#include "support/vec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/sort.h"
#include "support/xstrdup.h"

namespace {

// Joins the elements with commas so that a whole vector can be compared with one string literal;
// an empty or null vector gives "".
std::string contents(const vec<int> &v) {
  std::string s;
  for (unsigned i = 0; i < v.length(); i++) {
    if (i)
      s += ",";
    s += std::to_string(v[i]);
  }
  return s;
}

// Pushes one value at a time, so capacity follows the growth policy rather than the count: three
// values leave 4 slots, five leave 8. A plain vec has no owner, so the caller must release the
// result.
vec<int> make(std::initializer_list<int> values) {
  vec<int> v = vNULL;
  for (int x : values)
    v.safe_push(x);
  return v;
}

// --- Growth policy -------------------------------------------------------

TEST(VecGrowth, CalculateAllocation1) {
  // Capacity starts at 4, doubles below 16 and grows by half from 16 on, which is why 15 gives 30
  // but 16 gives 24. When that step still falls short of the desired count, the desired count
  // wins, as in 2 to 100.
  struct {
    unsigned alloc, desired, expected;
  } cases[] = {
      {0, 1, 4},   {1, 2, 2},    {2, 100, 100}, {4, 5, 8},      {8, 9, 16},
      {15, 16, 30}, {16, 17, 24}, {24, 25, 36},  {100, 101, 150}, {16, 1000, 1000},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, vec_prefix::calculate_allocation_1(c.alloc, c.desired))
        << "alloc " << c.alloc << " desired " << c.desired;
}

TEST(VecGrowth, CalculateAllocation) {
  // Builds a bare header with no elements behind it, which is enough because the calculation is
  // checked through the header's counts alone.
  auto pfx = [](unsigned alloc, unsigned num) {
    vec_prefix p;
    p.m_alloc = alloc;
    p.m_using_auto_storage = 0;
    p.m_num = num;
    return p;
  };
  EXPECT_EQ(10u, vec_prefix::calculate_allocation(nullptr, 10, true));
  EXPECT_EQ(4u, vec_prefix::calculate_allocation(nullptr, 2, false));
  EXPECT_EQ(10u, vec_prefix::calculate_allocation(nullptr, 10, false));

  // An exact request counts from the length, not the capacity: 3 used + 10 wanted = 13. The
  // inexact one below needs 4 + 1 = 5 and gets the doubled capacity, 8.
  vec_prefix p = pfx(4, 3);
  EXPECT_EQ(13u, vec_prefix::calculate_allocation(&p, 10, true));
  p = pfx(4, 4);
  EXPECT_EQ(8u, vec_prefix::calculate_allocation(&p, 1, false));

  // No 32-bit wrap: these results are above what the header records and
  // are refused by the allocation that follows.
  p = pfx(vec_prefix::MAX_ALLOC, vec_prefix::MAX_ALLOC);
  EXPECT_EQ(std::size_t(1) << 31, vec_prefix::calculate_allocation(&p, 1, false));
  p = pfx(4, 3);
  EXPECT_EQ(std::size_t(0xffffffffu) + 3, vec_prefix::calculate_allocation(&p, 0xffffffffu, true));

  // Growth past the limit of a request that fits stops at the limit.
  p = pfx(1500000000u, 1500000000u);
  // Half as much again would be 2250000000, above the limit of 2147483647, while the 1500000001
  // elements needed still fit. The result is therefore cut to the limit instead of being refused.
  EXPECT_EQ(vec_prefix::MAX_ALLOC, vec_prefix::calculate_allocation(&p, 1, false));
}

TEST(VecGrowth, CapacitiesAfterPushes) {
  vec<int> v = vNULL;
  EXPECT_FALSE(v.exists());
  // Indexed by the number of pushes, so entry 0 stays unused and 25 pushes need 26 entries. The
  // 25th push is the one that takes 24 to 36.
  unsigned expected[26] = {};
  for (unsigned n = 1; n <= 25; n++)
    expected[n] = n <= 4 ? 4 : n <= 8 ? 8 : n <= 16 ? 16 : n <= 24 ? 24 : 36;
  for (unsigned n = 1; n <= 25; n++) {
    v.safe_push((int)n);
    EXPECT_EQ(expected[n], v.allocated()) << "after push " << n;
    EXPECT_EQ(n, v.length());
  }
  // Reads everything back after the block has grown from 4 through 8, 16 and 24 to 36, so an
  // element lost in a move would show here.
  for (unsigned i = 0; i < 25; i++)
    EXPECT_EQ((int)i + 1, v[i]);
  v.release();
}

TEST(VecGrowth, ReserveExact) {
  vec<int> v = vNULL;
  // The result tells whether the vector had to reallocate: true here, false further down where the
  // room is already there.
  EXPECT_TRUE(v.reserve_exact(10));
  EXPECT_EQ(10u, v.allocated());
  EXPECT_EQ(0u, v.length());
  v.release();

  v = make({1, 2, 3});
  ASSERT_EQ(4u, v.allocated());
  // One slot is free and ten are wanted, so the block is resized to 3 + 10 = 13. That leaves
  // exactly ten free slots, which is why the reserve(10) that follows changes nothing.
  EXPECT_TRUE(v.reserve_exact(10));
  EXPECT_EQ(13u, v.allocated());
  EXPECT_EQ("1,2,3", contents(v));
  // Enough room already: nothing changes.
  EXPECT_FALSE(v.reserve(10));
  EXPECT_FALSE(v.reserve_exact(0));
  EXPECT_EQ(13u, v.allocated());
  v.release();

  vec<int> w = vNULL;
  // Asking for no room must leave a null vector null, both through reserve and through create, so
  // there is no block to release.
  EXPECT_FALSE(w.reserve(0));
  EXPECT_FALSE(w.exists());
  w.create(0);
  EXPECT_FALSE(w.exists());
  w.create(6);
  EXPECT_EQ(6u, w.allocated());
  EXPECT_TRUE(w.space(6));
  EXPECT_FALSE(w.space(7));
  w.release();
}

// A capacity the 31-bit header cannot record is out of memory, reported
// with the size of the block that would have been needed.
TEST(VecGrowthDeathTest, CapacityThatDoesNotFitIsOutOfMemory) {
  // The size in the message is elements plus an 8-byte header: 2147483648 + 8 = 2147483656. In the
  // second case three chars are already stored, so 3 + 4294967295 + 8 = 4294967306; a 32-bit sum
  // would have wrapped to a tiny request and gone through.
  EXPECT_EXIT(
      {
        vec<char> v = vNULL;
        v.reserve_exact(1u << 31);
      },
      testing::ExitedWithCode(1), "^\nout of memory allocating 2147483656 bytes after a total of [0-9]+ bytes\n");
  // m_num + reserve does not wrap in 32 bits.
  EXPECT_EXIT(
      {
        vec<char> v = vNULL;
        v.safe_push('a');
        v.safe_push('b');
        v.safe_push('c');
        v.reserve_exact(0xffffffffu);
      },
      testing::ExitedWithCode(1), "out of memory allocating 4294967306 bytes after");
}

// --- Element operations --------------------------------------------------

TEST(VecOps, AccessPopTruncateIterate) {
  vec<int> v = make({10, 20, 30});
  EXPECT_EQ(30, v.last());
  EXPECT_EQ(10, *v.begin());
  EXPECT_EQ(3, v.end() - v.begin());
  EXPECT_EQ(v.address(), v.begin());

  std::string seen;
  int x;
  unsigned i;
  // The value form of iterate copies the element out and returns false past the end, where it also
  // sets x to zero; the check after the loop relies on that.
  for (i = 0; v.iterate(i, &x); i++)
    seen += std::to_string(x) + ";";
  EXPECT_EQ("10;20;30;", seen);
  EXPECT_EQ(0, x);
  int *p;
  ASSERT_TRUE(v.iterate(1, &p));
  EXPECT_EQ(&v[1], p);
  // The pointer form hands out the element's address, and null once the index reaches the length.
  EXPECT_FALSE(v.iterate(3, &p));
  EXPECT_EQ(nullptr, p);

  EXPECT_EQ(30, v.pop());
  EXPECT_EQ("10,20", contents(v));
  // Truncating drops the elements but keeps the block, so the vector is empty and still exists,
  // and must still be released.
  v.truncate(0);
  EXPECT_TRUE(v.is_empty());
  EXPECT_TRUE(v.exists());
  v.release();

  // A null vector answers every query here as an empty one would, including a range-for, whose
  // begin and end are equal.
  vec<int> empty = vNULL;
  EXPECT_TRUE(empty.is_empty());
  EXPECT_EQ(0u, empty.length());
  EXPECT_EQ(0u, empty.allocated());
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_FALSE(empty.iterate(0, &x));
  int n = 0;
  for (int y : empty)
    n += y;
  EXPECT_EQ(0, n);
}

TEST(VecOps, RemoveForms) {
  vec<int> v = make({1, 2, 3});
  // The last element fills the hole, so 1,2,3 becomes 3,2. Removing the last index next has
  // nothing to move.
  v.unordered_remove(0);
  EXPECT_EQ("3,2", contents(v));
  v.unordered_remove(1);
  EXPECT_EQ("3", contents(v));
  v.release();

  v = make({1, 2, 3});
  // Here the tail shifts down instead, keeping the order at the cost of moving every later
  // element.
  v.ordered_remove(0);
  EXPECT_EQ("2,3", contents(v));
  v.ordered_remove(1);
  EXPECT_EQ("2", contents(v));
  v.release();

  // Covers a block in the middle, the whole vector, the tail and the front. {6, 0} starts at the
  // length itself, which is allowed when nothing is removed.
  struct {
    unsigned ix, len;
    const char *expected;
  } blocks[] = {
      {1, 2, "0,3,4,5"}, {0, 6, ""}, {6, 0, "0,1,2,3,4,5"}, {4, 2, "0,1,2,3"}, {0, 1, "1,2,3,4,5"},
  };
  for (const auto &b : blocks) {
    v = make({0, 1, 2, 3, 4, 5});
    v.block_remove(b.ix, b.len);
    EXPECT_EQ(b.expected, contents(v)) << "block_remove(" << b.ix << ", " << b.len << ")";
    v.release();
  }
}

TEST(VecOps, InsertForms) {
  vec<int> v = vNULL;
  // The quick forms never grow, so the room for all five elements has to be reserved first.
  v.reserve_exact(5);
  v.quick_push(2);
  v.quick_insert(0, 1);
  // At this point the vector is 1,2 and index 2 equals the length, so the insert acts as an
  // append. The next one uses the same index to push the 4 up.
  v.quick_insert(2, 4);
  v.quick_insert(2, 3);
  EXPECT_EQ("1,2,3,4", contents(v));
  v.quick_insert(4, 5);
  EXPECT_EQ("1,2,3,4,5", contents(v));
  EXPECT_EQ(5u, v.allocated());

  // Full: safe_insert grows first.
  v.safe_insert(0, 0);
  EXPECT_EQ("0,1,2,3,4,5", contents(v));
  EXPECT_EQ(10u, v.allocated());
  v.release();

  vec<int> w = vNULL;
  w.safe_insert(0, 7);
  EXPECT_EQ("7", contents(w));
  w.release();
}

// An element of the vector itself survives the growth that moves it.
TEST(VecOps, SafePushAndInsertOfOwnElement) {
  // Four pushes fill the capacity of 4 exactly, so the next push must move the block while its
  // argument comes from that same block.
  vec<int> v = make({1, 2, 3, 4});
  ASSERT_FALSE(v.space(1));
  v.safe_push(v[0]);
  EXPECT_EQ("1,2,3,4,1", contents(v));
  v.truncate(4);
  v.reserve_exact(0);
  // v has 8 slots since the earlier push, but a copy is sized to its length of 4. That makes w
  // full, so the insert has to grow as well as shift the element it was given.
  vec<int> w = v.copy();
  w.safe_insert(1, w[3]);
  EXPECT_EQ("1,4,2,3,4", contents(w));
  v.release();
  w.release();
}

TEST(VecOps, SpliceForms) {
  vec<int> a = make({1, 2});
  vec<int> b = make({3, 4, 5});
  a.safe_splice(b);
  EXPECT_EQ("1,2,3,4,5", contents(a));
  EXPECT_EQ("3,4,5", contents(b));
  // Source and destination are the same vector: the appended half must be the five elements as
  // they stood before, wherever the growth has put them.
  a.safe_splice(a);
  EXPECT_EQ("1,2,3,4,5,1,2,3,4,5", contents(a));

  // Splicing nothing allocates nothing.
  vec<int> n = vNULL, empty = vNULL;
  n.safe_splice(empty);
  EXPECT_FALSE(n.exists());
  n.splice(empty);
  EXPECT_FALSE(n.exists());

  vec<int> q = vNULL;
  // splice, unlike safe_splice, does not make room, so the three slots are reserved beforehand.
  q.reserve_exact(3);
  q.splice(b);
  EXPECT_EQ("3,4,5", contents(q));
  a.release();
  b.release();
  q.release();
}

TEST(VecOps, GrowForms) {
  vec<int> v = make({7});
  // Growing from 1 to 5 elements exceeds the capacity of 4, which doubles to 8. The later growth
  // to 6 therefore stays in the same block.
  v.safe_grow_cleared(5);
  EXPECT_EQ("7,0,0,0,0", contents(v));
  v.safe_grow(6);
  EXPECT_EQ(6u, v.length());
  EXPECT_EQ(8u, v.allocated());
  // safe_grow leaves new elements unset, so slot 5 must be written before it is read. The 9 also
  // leaves a stale value behind, which quick_grow_cleared has to zero after the truncate.
  v[5] = 9;
  v.truncate(1);
  v.quick_grow_cleared(8);
  EXPECT_EQ("7,0,0,0,0,0,0,0", contents(v));
  v.quick_grow(8);
  EXPECT_EQ(8u, v.length());
  v.release();

  vec<int> w = vNULL;
  w.safe_grow_cleared(10);
  EXPECT_EQ(10u, w.allocated());
  EXPECT_EQ("0,0,0,0,0,0,0,0,0,0", contents(w));
  w.release();
  w.safe_grow(0);
  EXPECT_FALSE(w.exists());
}

TEST(VecOps, CopyIsIndependentAndExact) {
  vec<int> v = make({1, 2, 3, 4, 5});
  // v holds 5 elements in 8 slots; the copy takes just 5. Both own a block of their own and need a
  // release each.
  vec<int> c = v.copy();
  EXPECT_NE(v.address(), c.address());
  EXPECT_EQ(5u, c.allocated());
  c[0] = 99;
  EXPECT_EQ("1,2,3,4,5", contents(v));
  EXPECT_EQ("99,2,3,4,5", contents(c));
  v.release();
  c.release();

  vec<int> e = vNULL;
  // Copying an empty vector gives a null one even when the source has reserved room, so these
  // temporaries leave nothing to free.
  EXPECT_FALSE(e.copy().exists());
  e.reserve(4);
  EXPECT_FALSE(e.copy().exists());
  e.release();
}

TEST(VecOps, ContainsAndReverse) {
  vec<int> v = make({1, 2, 3, 4});
  EXPECT_TRUE(v.contains(3));
  EXPECT_FALSE(v.contains(5));
  // Even length first, then odd: with 0 pushed there are five elements, and the middle one must
  // stay in place.
  v.reverse();
  EXPECT_EQ("4,3,2,1", contents(v));
  v.safe_push(0);
  v.reverse();
  EXPECT_EQ("0,1,2,3,4", contents(v));
  v.release();
  vec<int> e = vNULL;
  e.reverse();
  EXPECT_FALSE(e.contains(0));
}

// The comparator looks at key alone; id records the original position, so the order of ties can be
// seen.
struct keyed {
  int key;
  int id;
};

// Plain subtraction cannot overflow here because the keys lie between 0 and 4.
int compare_keyed(const void *a, const void *b) {
  return static_cast<const keyed *>(a)->key - static_cast<const keyed *>(b)->key;
}

// vec::qsort is xol_qsort: the same permutation, ties included.
TEST(VecOps, QsortEqualsXolQsort) {
  std::mt19937 rng(12345);
  // Steps of 7 end at 98, so the fixed array of 100 is large enough.
  for (unsigned n = 0; n <= 100; n += 7) {
    vec<keyed> v = vNULL;
    keyed plain[100];
    for (unsigned i = 0; i < n; i++) {
      // With five possible keys, larger arrays are full of ties, and it is their ids that would
      // tell two different sorts apart.
      keyed k = {(int)(rng() % 5), (int)i};
      v.safe_push(k);
      plain[i] = k;
    }
    v.qsort(compare_keyed);
    xol_qsort(plain, n, sizeof(keyed), compare_keyed);
    for (unsigned i = 0; i < n; i++) {
      EXPECT_EQ(plain[i].key, v[i].key) << "n " << n << " at " << i;
      EXPECT_EQ(plain[i].id, v[i].id) << "n " << n << " at " << i;
    }
    v.release();
  }
}

// Compares instead of subtracting, so no pair of ints can overflow.
int compare_int(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return x < y ? -1 : x > y;
}

bool less_int(const int &a, const int &b) { return a < b; }

TEST(VecOps, BsearchAndLowerBound) {
  // Both searches need the vector sorted by the same order as their comparator. The repeated 3 is
  // tested separately, since bsearch may return either copy.
  vec<int> v = make({1, 3, 3, 5, 8, 13});
  for (int key : {1, 5, 8, 13}) {
    int *p = v.bsearch(&key, compare_int);
    ASSERT_NE(nullptr, p) << key;
    EXPECT_EQ(key, *p);
  }
  int three = 3;
  int *p3 = v.bsearch(&three, compare_int);
  ASSERT_NE(nullptr, p3);
  EXPECT_TRUE(p3 == &v[1] || p3 == &v[2]);
  // Missing keys below the first element, in the gaps, and above the last.
  for (int key : {0, 2, 4, 9, 14}) {
    int k = key;
    EXPECT_EQ(nullptr, v.bsearch(&k, compare_int)) << key;
  }

  // The expected index is that of the first element not less than the key: 3 gives 1, the first of
  // the pair, 4 skips both to 3, and 14 gives 6, the length.
  struct {
    int key;
    unsigned expected;
  } bounds[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {13, 5}, {14, 6}};
  for (const auto &b : bounds)
    EXPECT_EQ(b.expected, v.lower_bound(b.key, less_int)) << b.key;
  v.release();

  vec<int> e = vNULL;
  EXPECT_EQ(nullptr, e.bsearch(&three, compare_int));
  EXPECT_EQ(0u, e.lower_bound(3, less_int));
}

// --- Ownership -----------------------------------------------------------

TEST(VecOwnership, PlainVectorKeepsItsBlockUntilRelease) {
  vec<int> v = vNULL;
  v.safe_push(1);
  // Assignment copies the handle, not the elements. Releasing v frees the block for both, so alias
  // must be neither used nor released afterwards.
  vec<int> alias = v;  // the same block
  EXPECT_EQ(v.address(), alias.address());
  // The second element fits in the first 4 slots, so the block does not move here. A push that
  // grew it would leave alias pointing at the old one.
  v.safe_push(2);
  EXPECT_TRUE(v.exists());
  v.release();
  EXPECT_FALSE(v.exists());
  EXPECT_EQ(0u, v.length());
  v.release();  // releasing a null vector is fine
}

// Leak checking (LSan in the asan build) shows the block is freed.
TEST(VecOwnership, AutoVecFreesItsBlock) {
  {
    auto_vec<int> v;
    EXPECT_FALSE(v.exists());
    for (int i = 0; i < 100; i++)
      v.safe_push(i);
    EXPECT_EQ(100u, v.length());
  }
  {
    // The size given to the constructor is reserved exactly, which is what lets quick_push be used
    // straight away.
    auto_vec<int> v(10);
    EXPECT_EQ(10u, v.allocated());
    v.quick_push(1);
  }
}

TEST(VecOwnership, AutoVecInlineStorageSpillsToTheHeap) {
  // Inline elements are part of the vector object itself, so an address within the object's own
  // bytes means nothing was taken from the heap.
  auto inside_of = [](const auto_vec<int, 4> &owner, const int *p) {
    const char *object = reinterpret_cast<const char *>(&owner);
    const char *c = reinterpret_cast<const char *>(p);
    return c >= object && c < object + sizeof owner;
  };
  auto_vec<int, 4> v;
  auto inside = [&](const int *p) { return inside_of(v, p); };
  EXPECT_TRUE(v.using_auto_storage());
  EXPECT_EQ(4u, v.allocated());
  EXPECT_EQ(0u, v.length());
  for (int i = 0; i < 4; i++)
    v.safe_push(i);
  EXPECT_TRUE(v.using_auto_storage());
  EXPECT_TRUE(inside(v.address()));

  // The fifth element does not fit inline: the capacity of 4 doubles to 8 on the heap, and the
  // four inline elements must move along.
  v.safe_push(4);
  EXPECT_FALSE(v.using_auto_storage());
  EXPECT_FALSE(inside(v.address()));
  EXPECT_EQ(8u, v.allocated());
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(i, v[i]);

  // Emptying inline storage keeps it in use.
  auto_vec<int, 4> w;
  w.safe_push(1);
  // Inline storage cannot be given up, so a release just empties the vector and it can be filled
  // again.
  w.release();
  EXPECT_TRUE(w.using_auto_storage());
  EXPECT_EQ(0u, w.length());
  w.safe_push(2);
  EXPECT_TRUE(inside_of(w, w.address()));
  EXPECT_EQ(2, w[0]);

  // A requested size beyond N starts on the heap.
  auto_vec<int, 4> big(10);
  EXPECT_FALSE(big.using_auto_storage());
  EXPECT_EQ(10u, big.allocated());

  // An exact reserve from inline storage spills exactly.
  auto_vec<int, 4> exact;
  exact.safe_push(1);
  // One element held plus six requested makes 7, not the 8 that doubling would give.
  exact.reserve_exact(6);
  EXPECT_FALSE(exact.using_auto_storage());
  EXPECT_EQ(7u, exact.allocated());
  EXPECT_EQ(1, exact[0]);
}

TEST(VecOwnership, AutoStringVecFreesItsStrings) {
  auto_string_vec v;
  // The vector takes over the malloc'd strings and frees them with itself, so the test must not
  // free them.
  v.safe_push(xstrdup("one"));
  v.safe_push(xstrdup("two"));
  v.safe_push(xstrdup("three"));
  EXPECT_STREQ("two", v[1]);
}

// --- Checking builds -----------------------------------------------------

#if defined(XOL_CHECKING) && XOL_CHECKING
TEST(VecCheckingDeathTest, QuickOperationsAndIndexingAreChecked) {
  // Capacity is exactly 1, so the second push has no room. Each statement runs in a child process,
  // and the test passes if that dies with the expected text.
  EXPECT_DEATH(
      {
        vec<int> v = vNULL;
        v.reserve_exact(1);
        v.quick_push(1);
        v.quick_push(2);
      },
      "vector check .*space");
  EXPECT_DEATH(
      {
        vec<int> v = make({1, 2});
        std::printf("%d\n", v[2]);
      },
      "vector check .*ix < m_vecpfx.m_num");
  // Four values fill the capacity of 4, so even an insert at the front, a valid index, must be
  // rejected.
  EXPECT_DEATH(
      {
        vec<int> v = make({1, 2, 3, 4});
        v.quick_insert(0, 0);
      },
      "vector check");
  EXPECT_DEATH(
      {
        vec<int> v = make({1});
        v.quick_grow(5);
      },
      "vector check");
  EXPECT_DEATH(
      {
        vec<int> v = vNULL;
        v.quick_push(1);
      },
      "vector check");
  // Index 1 is valid but 1 + 2 = 3 runs past the length of 2.
  EXPECT_DEATH(
      {
        vec<int> v = make({1, 2});
        v.block_remove(1, 2);
      },
      "vector check");
}
#endif

// --- Statistics ----------------------------------------------------------

std::string dashes() { return std::string(140, '-') + "\n"; }

// What FN writes to standard error.
template <typename F>
std::string capture_stderr(F fn) {
  // Anything already buffered must go to the real standard error before descriptor 2 is
  // redirected.
  std::fflush(stderr);
  std::FILE *f = std::tmpfile();
  int saved = dup(2);
  dup2(fileno(f), 2);
  fn();
  // Flushes while descriptor 2 still points at the temporary file; after the dup2 below, buffered
  // text would end up on the real standard error.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string out;
  // Descriptor 2 shared its file offset with f, so after the writes the position is at the end and
  // reading has to start over.
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF)
    out += (char)c;
  std::fclose(f);
  return out;
}

const char header[] =
    "Heap vectors                                      sizeof(T)       Leak            Peak     Times       Leak items "
    "Peak items\n";

TEST(VecStatistics, EmptyDump) {
  std::string out = capture_stderr(dump_vec_loc_statistics);
  // With no sites there are no rows, so the rule under the header is followed directly by the one
  // above the total.
  std::string total = "Total" + std::string(63, ' ') + "0 " + std::string(24, ' ') + "0 " + std::string(15, ' ') +
                      "0 \n";
  EXPECT_EQ("\n" + dashes() + header + dashes() + dashes() + total + dashes() + "\n", out);
}

// Registers three sites and compares the dump; exits 0 when it matches.
void dump_rows_in_child() {
  // The addresses serve as identities of four separate blocks; no memory of the registered sizes
  // exists behind them.
  static char a[1], b[1], c1[1], c2[1];
  vec_prefix pfx = {};
  pfx.register_overhead(a, 3000000, 4, "/src/xol/support/a.cc", 10, "fa");
  pfx.register_overhead(b, 100, 8, "build/xol/xol/b.cc", 20, "fb");
  // Gives back all 100 * 8 = 800 bytes, so the row shows a leak of 0 while its peak stays at 800.
  pfx.release_overhead(b, 800, 100, true, "build/xol/xol/b.cc", 20, "fb");
  // The two blocks share file, line and function, so they end up in one row: 3010 items, 12040
  // bytes and 2 of the 4 allocations, 50%.
  pfx.register_overhead(c1, 3000, 4, "c.cc", 30, "fc");
  pfx.register_overhead(c2, 10, 4, "c.cc", 30, "fc");
  std::string out = capture_stderr(dump_vec_loc_statistics);
  // k and M are powers of 1024 and the quotient is cut, not rounded: 12000000 bytes show as 11M,
  // 12040 as 11k and 3000000 items as 2929k. Smaller figures such as 3010 stay unscaled. The total
  // leak, 12012040 bytes, is the base of the leak percentages.
  std::string expected =
      "\n" + dashes() + header + dashes() +
      "b.cc:20 (fb)                                              8         0 : 0.0%      800          1:25.0%  "
      "       0        100 \n"
      "c.cc:30 (fc)                                              4        11k: 0.1%       11k         2:50.0%  "
      "    3010       3010 \n"
      "support/a.cc:10 (fa)                                      4        11M:99.9%       11M         1:25.0%  "
      "    2929k      2929k\n" +
      dashes() +
      "Total                                                              11M                        4          "
      "   2932k\n" +
      dashes() + "\n";
  // Prints both texts for comparison and exits with 2, which the parent sees as a failure.
  if (out != expected) {
    std::fprintf(stderr, "got:\n%s\nexpected:\n%s\n", out.c_str(), expected.c_str());
    std::exit(2);
  }
  std::exit(0);
}

// Rows come smallest leak first, with k and M scaling and the file name
// cut after its last "xol/".  Run in a child so that the process-wide
// statistics of the other tests stay empty; the child also exits through
// the statistics' tear-down.
TEST(VecStatisticsDeathTest, DumpRows) {
  EXPECT_EXIT(dump_rows_in_child(), testing::ExitedWithCode(0), "");
}

TEST(VecStatistics, DescriptorCountsInstancesAndForgetsReleasedBlocks) {
  // A local registry, so nothing here reaches the process-wide statistics that the empty dump
  // depends on.
  mem_alloc_description<vec_usage> desc;
  static const char file[] = "f.cc", fn[] = "f";
  char p1, p2;
  // Two blocks from the same line share one usage record, which counts them as two instances.
  vec_usage *u1 = desc.register_descriptor(&p1, VEC_ORIGIN, false, file, 1, fn);
  vec_usage *u2 = desc.register_descriptor(&p2, VEC_ORIGIN, false, file, 1, fn);
  ASSERT_EQ(u1, u2);
  EXPECT_EQ(2u, u1->m_instances);
  // The record is found through the block's address: 40 + 8 = 48 bytes over two allocations.
  EXPECT_EQ(u1, desc.register_instance_overhead(40, &p1));
  EXPECT_EQ(u1, desc.register_instance_overhead(8, &p2));
  EXPECT_EQ(48u, u1->m_allocated);
  EXPECT_EQ(2u, u1->m_times);
  EXPECT_EQ(48u, u1->m_peak);

  // The final true makes the registry forget p1. The 40 bytes come off the current total, but the
  // peak stays at 48, and a later lookup of p1 finds nothing.
  EXPECT_EQ(u1, desc.release_instance_overhead(&p1, 40, true));
  EXPECT_EQ(8u, u1->m_allocated);
  EXPECT_EQ(48u, u1->m_peak);
  EXPECT_FALSE(desc.contains_descriptor_for_instance(&p1));
  EXPECT_TRUE(desc.contains_descriptor_for_instance(&p2));
  EXPECT_EQ(nullptr, desc.register_instance_overhead(1, &p1));

  // Another line is another site; another origin is left out of the list.
  vec_usage *u3 = desc.register_descriptor(&p1, VEC_ORIGIN, false, file, 2, fn);
  EXPECT_NE(u1, u3);
  EXPECT_EQ(1u, u3->m_instances);
  desc.register_descriptor(&file, HASH_MAP_ORIGIN, false, file, 3, fn);
  unsigned n;
  // The list is an array the caller must free; n receives its length.
  mem_list_entry *list = desc.get_list(VEC_ORIGIN, &n);
  EXPECT_EQ(2u, n);
  std::free(list);
}

TEST(VecStatistics, ListOrder) {
  mem_alloc_description<vec_usage> desc;
  static const char file[] = "f.cc", fn[] = "f";
  struct {
    int line;
    std::size_t allocated, peak, times;
  } sites[] = {{1, 10, 50, 1}, {2, 20, 20, 1}, {3, 10, 50, 3}, {4, 10, 60, 1}, {5, 0, 0, 0}};
  char ptrs[5];
  for (int i = 0; i < 5; i++) {
    vec_usage *u = desc.register_descriptor(&ptrs[i], VEC_ORIGIN, false, file, sites[i].line, fn);
    u->m_allocated = sites[i].allocated;
    u->m_peak = sites[i].peak;
    u->m_times = sites[i].times;
  }
  unsigned n;
  mem_list_entry *list = desc.get_list(VEC_ORIGIN, &n);
  ASSERT_EQ(5u, n);
  std::vector<int> lines;
  for (unsigned i = 0; i < n; i++)
    lines.push_back(list[i].m_location->m_line);
  EXPECT_THAT(lines, testing::ElementsAre(2, 4, 3, 1, 5));
  mem_list_entry a = list[3], b = a;
  EXPECT_EQ(0, mem_usage::compare(&a, &b));
  std::free(list);
}

TEST(VecStatistics, SiteText) {
  // The path is cut after the last "xol/", so a/xol/b/xol/c.cc leaves c.cc. A path without it
  // stays whole, and one ending in it leaves an empty name.
  struct {
    const char *file;
    const char *expected;
  } cases[] = {
      {"/home/u/xol/support/vec.cc", "support/vec.cc:7 (fn)"},
      {"a/xol/b/xol/c.cc", "c.cc:7 (fn)"},
      {"plain.cc", "plain.cc:7 (fn)"},
      {"xol/", ":7 (fn)"},
  };
  for (const auto &c : cases) {
    mem_location loc(VEC_ORIGIN, false, c.file, 7, "fn");
    char buf[64];
    loc.to_string(buf, sizeof buf);
    EXPECT_STREQ(c.expected, buf);
  }
  // Origin and the flag differ but are not part of a site's identity. Locations that compare equal
  // must also hash alike, or a hash lookup would miss them.
  mem_location x(VEC_ORIGIN, false, cases[0].file, 7, "fn"), y(HASH_MAP_ORIGIN, true, cases[0].file, 7, "fn");
  EXPECT_TRUE(x.equal(y));
  EXPECT_EQ(x.hash(), y.hash());
  mem_location z(VEC_ORIGIN, false, cases[0].file, 8, "fn");
  EXPECT_FALSE(x.equal(z));
}

}  // namespace
