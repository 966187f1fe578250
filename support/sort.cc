// Merge sort with sorting networks at the leaves.  Elements are chosen by
// comparing addresses through a mask built from the comparator's sign bit,
// so the leaves run without data-dependent branches; data move once per
// leaf and once per merge.  All element moves go through memcpy, so any
// alignment of the array is fine.

#include "support/sort.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/xmalloc.h"

namespace {

// What one sort needs at every level, read far more often than written.
struct sort_ctx {
  cmp_fn *cmp;        // the caller's comparator
  char *out;          // where the current leaf's result goes
  std::size_t n;      // element count of the current leaf
  std::size_t size;   // element size in bytes
  std::size_t nlim;   // largest leaf sorted by a network
};

// The XOR of E0 and E1 when E0 sorts before E1, else 0.  Kept out of line so
// that every indirect call of the sort sits here.
__attribute__((noinline)) std::intptr_t cmp1(char *e0, char *e1, cmp_fn *cmp) {
  std::intptr_t x = (std::intptr_t)e0 ^ (std::intptr_t)e1;
  std::intptr_t mask = (std::intptr_t)(cmp(e0, e1) >> 31);
  return x & mask;
}

inline char *ptr_xor(char *p, std::intptr_t x) { return (char *)((std::intptr_t)p ^ x); }

// Writes the N elements at E[0..N) to consecutive places at OUT, every piece
// read before any is written, so OUT may hold the elements themselves.
template <typename W>
inline void move_words(char *out, char *const *e, std::size_t n) {
  W t[5];
  for (std::size_t i = 0; i < n; i++)
    std::memcpy(&t[i], e[i], sizeof(W));
  for (std::size_t i = 0; i < n; i++)
    std::memcpy(out + i * sizeof(W), &t[i], sizeof(W));
}

void reorder(sort_ctx *c, char *const *e, std::size_t n) {
  char *out = c->out;
  std::size_t size = c->size;
  if (size == sizeof(std::uint64_t)) {
    move_words<std::uint64_t>(out, e, n);
    return;
  }
  if (size == sizeof(std::uint32_t)) {
    move_words<std::uint32_t>(out, e, n);
    return;
  }
  // Other sizes: 8-byte pieces, then single bytes, each piece of every
  // element read before that piece of any is written.
  std::size_t off = 0;
  for (; off + 8 <= size; off += 8) {
    std::uint64_t t[5];
    for (std::size_t i = 0; i < n; i++)
      std::memcpy(&t[i], e[i] + off, 8);
    for (std::size_t i = 0; i < n; i++)
      std::memcpy(out + i * size + off, &t[i], 8);
  }
  for (; off < size; off++) {
    unsigned char t[5];
    for (std::size_t i = 0; i < n; i++)
      t[i] = (unsigned char)e[i][off];
    for (std::size_t i = 0; i < n; i++)
      out[i * size + off] = (char)t[i];
  }
}

void reorder23(sort_ctx *c, char *e0, char *e1, char *e2) {
  char *e[3] = {e0, e1, e2};
  reorder(c, e, c->n);
}

void reorder45(sort_ctx *c, char *e0, char *e1, char *e2, char *e3, char *e4) {
  char *e[5] = {e0, e1, e2, e3, e4};
  reorder(c, e, c->n);
}

// Sorts the c->n (2 to 5) elements at IN into c->out with a sorting
// network.  The networks for 2 and 3 elements never exchange equal ones.
void netsort(char *in, sort_ctx *c) {
  // Swaps the pointers P and Q exactly when Q sorts before P.
#define CE(p, q)                               \
  do {                                         \
    std::intptr_t x = cmp1(q, p, c->cmp);      \
    p = ptr_xor(p, x);                         \
    q = ptr_xor(q, x);                         \
  } while (0)
  std::size_t size = c->size;
  char *e0 = in, *e1 = e0 + size, *e2 = e1 + size;
  CE(e0, e1);
  if (c->n == 3) {
    CE(e1, e2);
    CE(e0, e1);
  }
  if (c->n <= 3) {
    reorder23(c, e0, e1, e2);
    return;
  }
  char *e3 = e2 + size, *e4 = e3 + size;
  if (c->n == 5) {
    CE(e3, e4);
    CE(e2, e4);
  }
  CE(e2, e3);
  if (c->n == 5) {
    CE(e0, e3);
    CE(e1, e4);
  }
  CE(e0, e2);
  CE(e1, e3);
  CE(e1, e2);
  reorder45(c, e0, e1, e2, e3, e4);
#undef CE
}

inline void copy_elt(char *dst, const char *src, std::size_t size) {
  if (size == 8)
    std::memcpy(dst, src, 8);
  else if (size == 4)
    std::memcpy(dst, src, 4);
  else
    std::memcpy(dst, src, size);
}

// Sorts the N elements at IN into OUT.  OUT is either IN or a separate
// region; TMP, room for N / 2 elements, is used only when OUT is IN.
void mergesort(char *in, sort_ctx *c, std::size_t n, char *out, char *tmp) {
  if (n <= c->nlim) {
    c->out = out;
    c->n = n;
    netsort(in, c);
    return;
  }
  std::size_t size = c->size;
  std::size_t nl = n / 2, nr = n - nl, sz = nl * size;
  char *mid = in + sz, *r = out + sz, *l = in == out ? tmp : in;
  // The right half goes to its final place first; the left half then goes
  // where it leaves the left of OUT free, using the consumed right half of
  // the input as its temporary.
  mergesort(mid, c, nr, r, tmp);
  mergesort(in, c, nl, l, mid);

  char *lend = l + sz;
  if (!cmp1(r, lend - size, c->cmp)) {
    // Already in order.
    std::memcpy(out, l, sz);
    return;
  }
  char *rend = r + nr * size;
  char *o = out;
  for (;;) {
    // The right element only when it sorts strictly before the left one.
    std::intptr_t x = cmp1(r, l, c->cmp);
    char *t = ptr_xor(l, x);
    copy_elt(o, t, size);
    o += size;
    if (x) {
      r += size;
      if (r == rend) {
        std::memcpy(o, l, (std::size_t)(lend - l));
        return;
      }
    } else {
      l += size;
      if (l == lend)
        return;  // The rest of the right half is already in place.
    }
  }
}

}  // namespace

void xol_qsort(void *vbase, std::size_t n, std::size_t size, cmp_fn *cmp) {
  if (n < 2)
    return;
  std::size_t nlim = 5;
  if ((std::ptrdiff_t)size < 0) {
    nlim = 3;
    size = ~size;
  }
  sort_ctx c = {cmp, (char *)vbase, n, size, nlim};
  std::size_t scratch_size;
  if (__builtin_mul_overflow(n / 2, size, &scratch_size))
    xmalloc_failed(SIZE_MAX);
  alignas(std::max_align_t) char scratch[256];
  char *buf = scratch_size <= sizeof scratch ? scratch : (char *)xmalloc(scratch_size);
  mergesort((char *)vbase, &c, n, (char *)vbase, buf);
  if (buf != scratch)
    std::free(buf);
}

void xol_stablesort(void *vbase, std::size_t n, std::size_t size, cmp_fn *cmp) {
  xol_qsort(vbase, n, ~size, cmp);
}
