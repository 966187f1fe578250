#include "support/sort.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Test elements are SIZE bytes: byte 0 is the key, byte 1 the element's
// original index, the rest a filler derived from the index so that a torn
// or mixed-up move shows.
struct call_log {
  std::vector<std::pair<int, int>> calls;
};
call_log *g_log;

int key_of(const void *p) { return ((const unsigned char *)p)[0]; }
int id_of(const void *p) { return ((const unsigned char *)p)[1]; }

void log_call(const void *a, const void *b) {
  if (g_log)
    g_log->calls.emplace_back(id_of(a), id_of(b));
}

int cmp_sign(const void *a, const void *b) {
  log_call(a, b);
  return (key_of(a) > key_of(b)) - (key_of(a) < key_of(b));
}
int cmp_difference(const void *a, const void *b) {
  log_call(a, b);
  return (key_of(a) - key_of(b)) * 1000;
}
int cmp_extreme(const void *a, const void *b) {
  log_call(a, b);
  return key_of(a) < key_of(b) ? INT_MIN : key_of(a) > key_of(b) ? INT_MAX : 0;
}
// Never zero: equal keys answer "positive", which must mean the same as 0.
int cmp_never_zero(const void *a, const void *b) {
  log_call(a, b);
  return key_of(a) < key_of(b) ? -5 : 7;
}

struct named_cmp {
  const char *name;
  cmp_fn *fn;
};
const named_cmp comparators[] = {
    {"sign", cmp_sign},
    {"difference", cmp_difference},
    {"extreme", cmp_extreme},
    {"never-zero", cmp_never_zero},
};

unsigned char filler(int id, std::size_t j) { return (unsigned char)(id * 37 + j * 11 + 5); }

// Lays out KEYS as elements of SIZE bytes starting one byte into BUF, so the
// array is misaligned on purpose.
char *build(std::vector<unsigned char> &buf, const std::vector<int> &keys, std::size_t size) {
  buf.assign(keys.size() * size + 1, 0);
  char *base = (char *)buf.data() + 1;
  for (std::size_t i = 0; i < keys.size(); i++) {
    unsigned char *e = (unsigned char *)base + i * size;
    e[0] = (unsigned char)keys[i];
    e[1] = (unsigned char)i;
    for (std::size_t j = 2; j < size; j++)
      e[j] = filler((int)i, j);
  }
  return base;
}

// The original indices in array order, after checking every element is whole.
std::vector<int> ids_after(const char *base, const std::vector<int> &keys, std::size_t size) {
  std::vector<int> ids;
  for (std::size_t i = 0; i < keys.size(); i++) {
    const unsigned char *e = (const unsigned char *)base + i * size;
    int id = e[1];
    ids.push_back(id);
    EXPECT_LT((std::size_t)id, keys.size());
    if ((std::size_t)id >= keys.size())
      continue;
    EXPECT_EQ(e[0], keys[id]) << "element " << i;
    for (std::size_t j = 2; j < size; j++)
      EXPECT_EQ(e[j], filler(id, j)) << "element " << i << " byte " << j;
  }
  return ids;
}

struct model_case {
  bool stable;
  std::vector<int> keys;
  std::vector<int> perm;                    // expected, from the model
  std::vector<std::pair<int, int>> calls;   // expected, from the model
};

std::string model_path() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/') + 1) + "sort_model.py";
}

// Runs the python model over CASES and fills in the expected results.
void run_model(std::vector<model_case> &cases) {
  char name[] = "/tmp/sort-model-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE *in = fdopen(fd, "w");
  ASSERT_NE(in, nullptr);
  for (const model_case &c : cases) {
    std::fputc(c.stable ? 's' : 'q', in);
    for (int k : c.keys)
      std::fprintf(in, " %d", k);
    std::fputc('\n', in);
  }
  std::fclose(in);
  std::string cmd = "python3 '" + model_path() + "' < '" + name + "'";
  FILE *out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, out)) > 0)
    text.append(chunk, got);
  int status = pclose(out);
  unlink(name);
  ASSERT_EQ(status, 0) << cmd;

  std::istringstream lines(text);
  std::string line;
  for (model_case &c : cases) {
    ASSERT_TRUE(std::getline(lines, line)) << "model output ends early";
    std::istringstream words(line);
    std::string w;
    while (words >> w && w != "|")
      c.perm.push_back(std::stoi(w));
    std::vector<int> flat;
    while (words >> w)
      flat.push_back(std::stoi(w));
    ASSERT_EQ(flat.size() % 2, 0u);
    for (std::size_t i = 0; i < flat.size(); i += 2)
      c.calls.emplace_back(flat[i], flat[i + 1]);
  }
}

std::vector<model_case> make_cases() {
  std::mt19937 rng(20240607);
  std::vector<model_case> cases;
  for (int stable = 0; stable < 2; stable++) {
    for (int n = 0; n <= 100; n++) {
      for (int rep = 0; rep < 4; rep++) {
        model_case c{stable != 0, {}, {}, {}};
        for (int i = 0; i < n; i++)
          c.keys.push_back((int)(rng() % 5));
        cases.push_back(c);
      }
      // Sorted, reversed and all-equal arrays take the shortcuts.
      model_case up{stable != 0, {}, {}, {}}, down = up, same = up;
      for (int i = 0; i < n; i++) {
        up.keys.push_back(i);
        down.keys.push_back(n - i);
        same.keys.push_back(3);
      }
      cases.push_back(up);
      cases.push_back(down);
      cases.push_back(same);
    }
  }
  return cases;
}

// Exact permutation and exact comparator call sequence against the model,
// for every element size (word moves, 8-byte pieces, single bytes) and for
// comparators that differ only in the magnitude of their results.
TEST(Sort, MatchesModel) {
  std::vector<model_case> cases = make_cases();
  run_model(cases);
  if (HasFatalFailure())
    return;
  const std::size_t sizes[] = {2, 3, 4, 8, 12, 16, 17, 24};
  std::vector<unsigned char> buf;
  for (const model_case &c : cases) {
    for (std::size_t size : sizes) {
      for (const named_cmp &cmp : comparators) {
        SCOPED_TRACE(testing::Message() << (c.stable ? "stable" : "qsort") << " n=" << c.keys.size()
                                        << " size=" << size << " cmp=" << cmp.name);
        char *base = build(buf, c.keys, size);
        call_log log;
        g_log = &log;
        if (c.stable)
          xol_stablesort(base, c.keys.size(), size, cmp.fn);
        else
          xol_qsort(base, c.keys.size(), size, cmp.fn);
        g_log = nullptr;
        ASSERT_EQ(ids_after(base, c.keys, size), c.perm);
        ASSERT_EQ(log.calls, c.calls);
      }
    }
  }
}

// The stable variant gives what a stable sort gives, also beyond the
// stack scratch.
TEST(Sort, StableEqualsStableSort) {
  std::mt19937 rng(7);
  for (int n : {2, 3, 7, 64, 65, 66, 200, 255, 1000, 4099}) {
    for (int range : {2, 5, 1000}) {
      std::vector<std::uint32_t> a(n);
      for (int i = 0; i < n; i++)
        a[i] = (std::uint32_t)(rng() % range) << 16 | (std::uint32_t)i;
      std::vector<std::uint32_t> want = a;
      std::stable_sort(want.begin(), want.end(),
                       [](std::uint32_t x, std::uint32_t y) { return (x >> 16) < (y >> 16); });
      xol_stablesort(a.data(), a.size(), sizeof a[0], [](const void *x, const void *y) {
        std::uint32_t kx = *(const std::uint32_t *)x >> 16, ky = *(const std::uint32_t *)y >> 16;
        return kx < ky ? -1 : kx > ky;
      });
      EXPECT_EQ(a, want) << "n=" << n << " range=" << range;
    }
  }
}

int cmp_must_not_run(const void *, const void *) {
  ADD_FAILURE() << "comparator called";
  return 0;
}

TEST(Sort, FewerThanTwoElementsMakeNoCall) {
  int one = 42;
  xol_qsort(nullptr, 0, sizeof(int), cmp_must_not_run);
  xol_stablesort(nullptr, 0, sizeof(int), cmp_must_not_run);
  xol_qsort(&one, 1, sizeof(int), cmp_must_not_run);
  xol_stablesort(&one, 1, sizeof(int), cmp_must_not_run);
  EXPECT_EQ(one, 42);
}

// A sorted array costs the leaf networks plus one check per merge: for 10
// elements, two 5-leaves (9 calls each) and one merge; stable, four leaves
// of 2 and 3 (1 and 3 calls) and three merges.
TEST(Sort, SortedInputChecksOncePerMerge) {
  struct row {
    bool stable;
    std::size_t calls;
  } rows[] = {{false, 9 + 9 + 1}, {true, 4 + 4 + 3}};
  for (const row &r : rows) {
    std::vector<int> keys;
    for (int i = 0; i < 10; i++)
      keys.push_back(i);
    std::vector<unsigned char> buf;
    char *base = build(buf, keys, 8);
    call_log log;
    g_log = &log;
    if (r.stable)
      xol_stablesort(base, 10, 8, cmp_sign);
    else
      xol_qsort(base, 10, 8, cmp_sign);
    g_log = nullptr;
    EXPECT_EQ(log.calls.size(), r.calls) << (r.stable ? "stable" : "qsort");
    EXPECT_EQ(ids_after(base, keys, 8), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }
}

// Where the comparator finds elements that are not in the array: the
// scratch space, which is on the stack while half the array fits in 256
// bytes.
const char *g_array_lo, *g_array_hi;
std::vector<const char *> g_outside;

int cmp_pointed_ints(const void *a, const void *b) {
  for (const void *p : {a, b})
    if ((const char *)p < g_array_lo || (const char *)p >= g_array_hi)
      g_outside.push_back((const char *)p);
  int x = **(int *const *)a, y = **(int *const *)b;
  return x < y ? -1 : x > y;
}

bool on_this_stack(const void *p) {
  pthread_attr_t attr;
  void *lo;
  std::size_t len;
  if (pthread_getattr_np(pthread_self(), &attr) != 0)
    return false;
  pthread_attr_getstack(&attr, &lo, &len);
  pthread_attr_destroy(&attr);
  return (const char *)p >= (const char *)lo && (const char *)p < (const char *)lo + len;
}

TEST(Sort, ScratchOnStackUpTo65Pointers) {
  int probe = 0;
  if (!on_this_stack(&probe))
    GTEST_SKIP() << "locals live off the thread stack (sanitizer fake stack)";
  for (int n : {65, 66}) {
    std::vector<int> values(n);
    std::vector<int *> ptrs(n);
    for (int i = 0; i < n; i++) {
      values[i] = (i * 29) % n;
      ptrs[i] = &values[i];
    }
    g_array_lo = (const char *)ptrs.data();
    g_array_hi = (const char *)(ptrs.data() + n);
    g_outside.clear();
    xol_qsort(ptrs.data(), ptrs.size(), sizeof(int *), cmp_pointed_ints);
    for (int i = 0; i < n; i++)
      EXPECT_EQ(*ptrs[i], i);
    ASSERT_FALSE(g_outside.empty()) << "n=" << n;
    bool want_stack = n == 65;
    for (const char *p : g_outside)
      EXPECT_EQ(on_this_stack(p), want_stack) << "n=" << n;
  }
}

int cmp_ints(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  return x < y ? -1 : x > y;
}

// Scratch that cannot be had ends the process with the out-of-memory
// message, also when its size does not even fit in a size_t.  The array is
// never touched first.
TEST(SortDeathTest, ScratchOutOfMemory) {
  struct row {
    std::size_t n, size;
    const char *message;
  } rows[] = {
      {SIZE_MAX, 4, "out of memory allocating 18446744073709551615 bytes"},
      {SIZE_MAX / 3, 16, "out of memory allocating 18446744073709551615 bytes"},
      {(std::size_t)1 << 61, 4, "out of memory allocating 4611686018427387904 bytes"},
  };
  int dummy = 0;
  for (const row &r : rows) {
    EXPECT_EXIT(xol_qsort(&dummy, r.n, r.size, cmp_ints), testing::ExitedWithCode(1), r.message);
    EXPECT_EXIT(xol_stablesort(&dummy, r.n, r.size, cmp_ints), testing::ExitedWithCode(1),
                r.message);
  }
}

}  // namespace
