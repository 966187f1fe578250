// The stable sort gives exactly what std::stable_sort gives; the plain sort
// gives a sorted permutation of its input.  Element size, key width,
// comparator style and alignment come from the input.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/sort.h"

namespace {

std::size_t g_size;     // element size
std::size_t g_keylen;   // leading bytes that form the key, big-endian

unsigned key_of(const void *p) {
  const unsigned char *e = (const unsigned char *)p;
  unsigned k = 0;
  for (std::size_t i = 0; i < g_keylen; i++)
    k = k << 8 | e[i];
  return k;
}

int cmp_sign(const void *a, const void *b) {
  unsigned x = key_of(a), y = key_of(b);
  return (x > y) - (x < y);
}
int cmp_difference(const void *a, const void *b) { return (int)key_of(a) - (int)key_of(b); }
int cmp_extreme(const void *a, const void *b) {
  unsigned x = key_of(a), y = key_of(b);
  return x < y ? INT_MIN : x > y ? INT_MAX : 0;
}
int cmp_never_zero(const void *a, const void *b) { return key_of(a) < key_of(b) ? -1 : 1; }

cmp_fn *const comparators[] = {cmp_sign, cmp_difference, cmp_extreme, cmp_never_zero};

std::vector<std::string_view> elements(const char *base, std::size_t n) {
  std::vector<std::string_view> v;
  for (std::size_t i = 0; i < n; i++)
    v.emplace_back(base + i * g_size, g_size);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  // Byte 0: element size 1..24.  Byte 1: key width (bit 0: one or two
  // bytes), comparator (bits 1-2), misalignment (bits 3-5).
  g_size = 1 + data[0] % 24;
  g_keylen = std::min<std::size_t>(g_size, 1 + (data[1] & 1));
  cmp_fn *cmp = comparators[(data[1] >> 1) & 3];
  std::size_t shift = (data[1] >> 3) & 7;
  const char *src = (const char *)data + 2;
  std::size_t n = std::min<std::size_t>((size - 2) / g_size, 5000);

  std::vector<char> buf(n * g_size + shift + 1);
  char *base = buf.data() + shift;
  std::vector<std::string_view> orig = elements(src, n);

  // Stable: byte for byte what std::stable_sort gives.
  std::memcpy(base, src, n * g_size);
  xol_stablesort(base, n, g_size, cmp);
  std::vector<std::string_view> want = orig;
  std::stable_sort(want.begin(), want.end(), [cmp](std::string_view a, std::string_view b) {
    return cmp(a.data(), b.data()) < 0;
  });
  for (std::size_t i = 0; i < n; i++)
    if (std::memcmp(base + i * g_size, want[i].data(), g_size) != 0)
      std::abort();

  // Plain: sorted by key, and the same multiset of elements.
  std::memcpy(base, src, n * g_size);
  xol_qsort(base, n, g_size, cmp);
  for (std::size_t i = 1; i < n; i++)
    if (key_of(base + i * g_size) < key_of(base + (i - 1) * g_size))
      std::abort();
  std::vector<std::string_view> got = elements(base, n);
  std::vector<std::string_view> all = orig;
  std::sort(got.begin(), got.end());
  std::sort(all.begin(), all.end());
  if (got != all)
    std::abort();
  return 0;
}
