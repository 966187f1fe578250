// Growable vectors.
//
// vec<T> is a single pointer to a heap block that holds a vec_prefix header
// followed by the element slots; the pointer is null until the vector first
// needs storage.  The block form itself is vec<T, va_heap, vl_embed>.
// Growth follows the policy of vec_prefix::calculate_allocation: 4 slots at
// first, doubling below 16, then half as much again.  Any operation that may
// reserve can move the block and so invalidates element addresses.
//
// "quick" operations need the room to be there already; "safe" ones
// reserve first.  Elements are moved as bytes and never destroyed, so they
// must be trivially destructible.
//
// The allocation statistics (vec_usage, dump_vec_loc_statistics) build on
// the records of hash-table.h.
#ifndef XOL_SUPPORT_VEC_H
#define XOL_SUPPORT_VEC_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "support/hash-table.h"
#include "support/sort.h"
#include "support/xmalloc.h"

// Reports a failed bounds or room check of a vector operation, then aborts.
[[noreturn]] void vec_checking_failed(const char *expr, const char *file, int line, const char *function);

#if defined(XOL_CHECKING) && XOL_CHECKING
#define VEC_CHECKING_ASSERT(EXPR) \
  ((EXPR) ? (void)0 : vec_checking_failed(#EXPR, __FILE__, __LINE__, __func__))
#else
#define VEC_CHECKING_ASSERT(EXPR) ((void)0)
#endif

// The header of every vector block.
struct vec_prefix {
  // The largest capacity m_alloc can record.
  static constexpr unsigned MAX_ALLOC = (1u << 31) - 1;

  // Statistics: attribute a new block of ELEMENTS slots of ELEMENT_SIZE
  // bytes to the calling site, and take a block's bytes off its site.
  void register_overhead(void *ptr, std::size_t elements, std::size_t element_size,
                         const char *file = __builtin_FILE(), int line = __builtin_LINE(),
                         const char *function = __builtin_FUNCTION());
  void release_overhead(void *ptr, std::size_t size, std::size_t elements, bool in_dtor,
                        const char *file = __builtin_FILE(), int line = __builtin_LINE(),
                        const char *function = __builtin_FUNCTION());

  // The capacity for RESERVE more elements in the block headed by PFX (null
  // without storage).  Computed without truncation: a result above
  // MAX_ALLOC is for the caller to refuse.
  static std::size_t calculate_allocation(vec_prefix *pfx, unsigned reserve, bool exact);
  // The growth policy proper, for ALLOC < DESIRED.
  static unsigned calculate_allocation_1(unsigned alloc, unsigned desired);

  unsigned m_alloc : 31;
  unsigned m_using_auto_storage : 1;
  unsigned m_num;
};

inline std::size_t vec_prefix::calculate_allocation(vec_prefix *pfx, unsigned reserve, bool exact) {
  if (exact)
    return (pfx ? (std::size_t)pfx->m_num : 0) + reserve;
  if (!pfx)
    return reserve > 4 ? reserve : 4;
  std::size_t desired = (std::size_t)pfx->m_num + reserve;
  if (desired > MAX_ALLOC)
    return desired;
  unsigned alloc = calculate_allocation_1(pfx->m_alloc, (unsigned)desired);
  // Growth may overshoot what the header records even though the request
  // itself fits.
  return alloc > MAX_ALLOC ? MAX_ALLOC : alloc;
}

// Bytes of a block with a header of HEADER bytes and ALLOC slots of
// ELT_SIZE bytes.  A capacity the header cannot record, like a size beyond
// size_t, is out of memory.
inline std::size_t vec_block_size(std::size_t alloc, std::size_t header, std::size_t elt_size) {
  std::size_t bytes;
  if (__builtin_mul_overflow(alloc, elt_size, &bytes) || __builtin_add_overflow(bytes, header, &bytes))
    xmalloc_failed(SIZE_MAX);
  if (alloc > vec_prefix::MAX_ALLOC)
    xmalloc_failed(bytes);
  return bytes;
}

// Layouts.
struct vl_embed {};
struct vl_ptr {};

template <typename T, typename A, typename L>
struct vec;

// Heap allocation: blocks grow with xrealloc and are released with free.
struct va_heap {
  typedef vl_ptr default_layout;

  template <typename T>
  static void reserve(vec<T, va_heap, vl_embed> *&v, unsigned reserve, bool exact);
  template <typename T>
  static void release(vec<T, va_heap, vl_embed> *&v);
};

template <typename T, typename A = va_heap, typename L = typename A::default_layout>
struct vec;

// The empty marker: converts to an empty vector of any type.
struct vnull {};
extern vnull vNULL;

// ---------------------------------------------------------------------------
// The block: header, then the slots.

template <typename T, typename A>
struct vec<T, A, vl_embed> {
  static_assert(std::is_trivially_destructible<T>::value, "vector elements are never destroyed");

public:
  unsigned allocated() const { return m_vecpfx.m_alloc; }
  unsigned length() const { return m_vecpfx.m_num; }
  bool is_empty() const { return m_vecpfx.m_num == 0; }
  T *address() { return m_vecdata; }
  const T *address() const { return m_vecdata; }
  T *begin() { return address(); }
  const T *begin() const { return address(); }
  T *end() { return address() + length(); }
  const T *end() const { return address() + length(); }

  T &operator[](unsigned ix) {
    VEC_CHECKING_ASSERT(ix < m_vecpfx.m_num);
    return m_vecdata[ix];
  }
  const T &operator[](unsigned ix) const {
    VEC_CHECKING_ASSERT(ix < m_vecpfx.m_num);
    return m_vecdata[ix];
  }
  T &last() {
    VEC_CHECKING_ASSERT(m_vecpfx.m_num > 0);
    return (*this)[m_vecpfx.m_num - 1];
  }

  // Whether NELEMS more elements fit without growing.
  bool space(unsigned nelems) const { return m_vecpfx.m_alloc - m_vecpfx.m_num >= nelems; }

  bool iterate(unsigned ix, T *ptr) const;
  bool iterate(unsigned ix, T **ptr);

  // A new heap block with exactly the same elements; null when empty.
  vec<T, va_heap, vl_embed> *copy() const;

  void splice(const vec &src);
  void splice(const vec *src) {
    if (src)
      splice(*src);
  }

  T *quick_push(const T &obj);
  T pop();
  void truncate(unsigned size);
  void quick_insert(unsigned ix, const T &obj);
  void ordered_remove(unsigned ix);
  void unordered_remove(unsigned ix);
  void block_remove(unsigned ix, unsigned len);
  void qsort(cmp_fn *cmp) { xol_qsort(address(), length(), sizeof(T), cmp); }
  T *bsearch(const void *key, cmp_fn *compar);
  unsigned lower_bound(T obj, bool (*lessthan)(const T &, const T &)) const;
  bool contains(const T &search) const;
  void reverse();

  // Bytes of a block of ALLOC slots, refusing what cannot be recorded.
  static std::size_t embedded_size(std::size_t alloc) { return vec_block_size(alloc, sizeof(vec), sizeof(T)); }
  void embedded_init(unsigned alloc, unsigned num = 0, unsigned aut = 0) {
    m_vecpfx.m_alloc = alloc;
    m_vecpfx.m_using_auto_storage = aut;
    m_vecpfx.m_num = num;
  }
  void quick_grow(unsigned len) {
    VEC_CHECKING_ASSERT(length() <= len && len <= allocated());
    m_vecpfx.m_num = len;
  }
  void quick_grow_cleared(unsigned len) {
    unsigned oldlen = length();
    quick_grow(len);
    if (len > oldlen)
      std::memset((void *)(address() + oldlen), 0, (std::size_t)(len - oldlen) * sizeof(T));
  }

  vec_prefix m_vecpfx;
  T m_vecdata[];
};

template <typename T, typename A>
inline bool vec<T, A, vl_embed>::iterate(unsigned ix, T *ptr) const {
  if (ix < m_vecpfx.m_num) {
    *ptr = m_vecdata[ix];
    return true;
  }
  *ptr = T();
  return false;
}

template <typename T, typename A>
inline bool vec<T, A, vl_embed>::iterate(unsigned ix, T **ptr) {
  if (ix < m_vecpfx.m_num) {
    *ptr = &m_vecdata[ix];
    return true;
  }
  *ptr = nullptr;
  return false;
}

template <typename T, typename A>
inline vec<T, va_heap, vl_embed> *vec<T, A, vl_embed>::copy() const {
  vec<T, va_heap, vl_embed> *new_vec = nullptr;
  unsigned len = length();
  if (len) {
    va_heap::reserve(new_vec, len, true);
    std::memcpy((void *)new_vec->address(), (const void *)address(), (std::size_t)len * sizeof(T));
    new_vec->m_vecpfx.m_num = len;
  }
  return new_vec;
}

template <typename T, typename A>
inline void vec<T, A, vl_embed>::splice(const vec &src) {
  unsigned len = src.length();
  if (len) {
    VEC_CHECKING_ASSERT(space(len));
    std::memcpy((void *)end(), (const void *)src.address(), (std::size_t)len * sizeof(T));
    m_vecpfx.m_num += len;
  }
}

template <typename T, typename A>
inline T *vec<T, A, vl_embed>::quick_push(const T &obj) {
  VEC_CHECKING_ASSERT(space(1));
  T *slot = &m_vecdata[m_vecpfx.m_num++];
  ::new ((void *)slot) T(obj);
  return slot;
}

template <typename T, typename A>
inline T vec<T, A, vl_embed>::pop() {
  VEC_CHECKING_ASSERT(length() > 0);
  return m_vecdata[--m_vecpfx.m_num];
}

template <typename T, typename A>
inline void vec<T, A, vl_embed>::truncate(unsigned size) {
  VEC_CHECKING_ASSERT(length() >= size);
  m_vecpfx.m_num = size;
}

template <typename T, typename A>
inline void vec<T, A, vl_embed>::quick_insert(unsigned ix, const T &obj) {
  VEC_CHECKING_ASSERT(length() < allocated());
  VEC_CHECKING_ASSERT(ix <= length());
  T *slot = &m_vecdata[ix];
  std::memmove((void *)(slot + 1), (const void *)slot, (std::size_t)(m_vecpfx.m_num - ix) * sizeof(T));
  ::new ((void *)slot) T(obj);
  m_vecpfx.m_num++;
}

template <typename T, typename A>
inline void vec<T, A, vl_embed>::ordered_remove(unsigned ix) {
  VEC_CHECKING_ASSERT(ix < length());
  T *slot = &m_vecdata[ix];
  std::memmove((void *)slot, (const void *)(slot + 1), (std::size_t)(--m_vecpfx.m_num - ix) * sizeof(T));
}

template <typename T, typename A>
inline void vec<T, A, vl_embed>::unordered_remove(unsigned ix) {
  VEC_CHECKING_ASSERT(ix < length());
  std::memmove((void *)&m_vecdata[ix], (const void *)&m_vecdata[--m_vecpfx.m_num], sizeof(T));
}

template <typename T, typename A>
inline void vec<T, A, vl_embed>::block_remove(unsigned ix, unsigned len) {
  VEC_CHECKING_ASSERT((std::size_t)ix + len <= length());
  T *slot = &m_vecdata[ix];
  m_vecpfx.m_num -= len;
  std::memmove((void *)slot, (const void *)(slot + len), (std::size_t)(m_vecpfx.m_num - ix) * sizeof(T));
}

// The element that COMPAR (key first) finds equal to KEY in the sorted
// vector, or null.
template <typename T, typename A>
inline T *vec<T, A, vl_embed>::bsearch(const void *key, cmp_fn *compar) {
  T *base = address();
  std::size_t l = 0, u = length();
  while (l < u) {
    std::size_t idx = l + (u - l) / 2;
    T *p = base + idx;
    int comparison = compar(key, p);
    if (comparison < 0)
      u = idx;
    else if (comparison > 0)
      l = idx + 1;
    else
      return p;
  }
  return nullptr;
}

// Index of the first element that LESSTHAN does not put before OBJ.
template <typename T, typename A>
inline unsigned vec<T, A, vl_embed>::lower_bound(T obj, bool (*lessthan)(const T &, const T &)) const {
  unsigned len = length();
  unsigned first = 0;
  while (len > 0) {
    unsigned half = len / 2;
    unsigned middle = first + half;
    if (lessthan(m_vecdata[middle], obj)) {
      first = middle + 1;
      len = len - half - 1;
    } else
      len = half;
  }
  return first;
}

template <typename T, typename A>
inline bool vec<T, A, vl_embed>::contains(const T &search) const {
  unsigned len = length();
  for (unsigned i = 0; i < len; i++)
    if (m_vecdata[i] == search)
      return true;
  return false;
}

template <typename T, typename A>
inline void vec<T, A, vl_embed>::reverse() {
  unsigned len = length();
  T *p = address();
  for (unsigned i = 0; i < len / 2; i++) {
    T tmp = p[i];
    p[i] = p[len - i - 1];
    p[len - i - 1] = tmp;
  }
}

// ---------------------------------------------------------------------------
// Heap allocation.

// Grows V to the policy's capacity for RESERVE more elements, keeping its
// length.  A block inside an auto_vec is never reallocated: its elements
// move to a fresh heap block.
template <typename T>
inline void va_heap::reserve(vec<T, va_heap, vl_embed> *&v, unsigned reserve, bool exact) {
  std::size_t alloc = vec_prefix::calculate_allocation(v ? &v->m_vecpfx : nullptr, reserve, exact);
  std::size_t size = vec<T, va_heap, vl_embed>::embedded_size(alloc);
  unsigned nelem = v ? v->length() : 0;
  if (v && v->m_vecpfx.m_using_auto_storage) {
    auto *nv = static_cast<vec<T, va_heap, vl_embed> *>(xmalloc(size));
    std::memcpy((void *)nv->address(), (const void *)v->address(), (std::size_t)nelem * sizeof(T));
    v = nv;
  } else
    v = static_cast<vec<T, va_heap, vl_embed> *>(xrealloc(v, size));
  v->embedded_init((unsigned)alloc, nelem);
}

template <typename T>
inline void va_heap::release(vec<T, va_heap, vl_embed> *&v) {
  if (v == nullptr)
    return;
  std::free(v);
  v = nullptr;
}

// ---------------------------------------------------------------------------
// The pointer form.

template <typename T>
struct vec<T, va_heap, vl_ptr> {
public:
  vec() = default;
  vec(vnull) : m_vec(nullptr) {}

  // Room for NELEMS elements, exactly; no storage for 0.
  void create(unsigned nelems) {
    m_vec = nullptr;
    if (nelems > 0)
      reserve_exact(nelems);
  }
  // Frees the block; the vector becomes null.
  void release();

  bool exists() const { return m_vec != nullptr; }
  bool is_empty() const { return m_vec ? m_vec->is_empty() : true; }
  unsigned length() const { return m_vec ? m_vec->length() : 0; }
  unsigned allocated() const { return m_vec ? m_vec->allocated() : 0; }
  bool space(unsigned nelems) const { return m_vec ? m_vec->space(nelems) : nelems == 0; }
  bool using_auto_storage() const { return m_vec && m_vec->m_vecpfx.m_using_auto_storage; }

  T *address() { return m_vec ? m_vec->address() : nullptr; }
  const T *address() const { return m_vec ? m_vec->address() : nullptr; }
  T *begin() { return address(); }
  const T *begin() const { return address(); }
  T *end() { return address() + length(); }
  const T *end() const { return address() + length(); }

  T &operator[](unsigned ix) {
    VEC_CHECKING_ASSERT(m_vec != nullptr);
    return (*m_vec)[ix];
  }
  const T &operator[](unsigned ix) const {
    VEC_CHECKING_ASSERT(m_vec != nullptr);
    return (*m_vec)[ix];
  }
  T &last() {
    VEC_CHECKING_ASSERT(m_vec != nullptr);
    return m_vec->last();
  }

  bool iterate(unsigned ix, T *ptr) const {
    if (m_vec)
      return m_vec->iterate(ix, ptr);
    *ptr = T();
    return false;
  }
  bool iterate(unsigned ix, T **ptr) const {
    if (m_vec)
      return m_vec->iterate(ix, ptr);
    *ptr = nullptr;
    return false;
  }

  // A new heap vector with the same elements (null when empty).
  vec copy() const {
    vec new_vec;
    if (length())
      new_vec.m_vec = m_vec->copy();
    return new_vec;
  }

  // Room for NELEMS more elements by the growth policy (EXACT: no spare
  // room); true when the block was replaced.
  bool reserve(unsigned nelems, bool exact = false) {
    if (space(nelems))
      return false;
    va_heap::reserve(m_vec, nelems, exact);
    return true;
  }
  bool reserve_exact(unsigned nelems) { return reserve(nelems, true); }

  void splice(const vec &src) {
    if (src.length()) {
      VEC_CHECKING_ASSERT(m_vec != nullptr);
      m_vec->splice(*src.m_vec);
    }
  }
  void safe_splice(const vec &src) {
    if (src.length()) {
      reserve(src.length());
      splice(src);
    }
  }

  T *quick_push(const T &obj) {
    VEC_CHECKING_ASSERT(m_vec != nullptr);
    return m_vec->quick_push(obj);
  }
  T *safe_push(const T &obj) {
    if (!space(1)) {
      // OBJ may be an element of this vector, which growth moves.
      T copy = obj;
      reserve(1);
      return m_vec->quick_push(copy);
    }
    return m_vec->quick_push(obj);
  }
  T pop() {
    VEC_CHECKING_ASSERT(m_vec != nullptr);
    return m_vec->pop();
  }
  void truncate(unsigned size) {
    if (m_vec)
      m_vec->truncate(size);
    else
      VEC_CHECKING_ASSERT(size == 0);
  }

  void quick_grow(unsigned len) {
    if (m_vec)
      m_vec->quick_grow(len);
    else
      VEC_CHECKING_ASSERT(len == 0);
  }
  void quick_grow_cleared(unsigned len) {
    if (m_vec)
      m_vec->quick_grow_cleared(len);
    else
      VEC_CHECKING_ASSERT(len == 0);
  }
  void safe_grow(unsigned len) {
    unsigned oldlen = length();
    VEC_CHECKING_ASSERT(oldlen <= len);
    reserve(len - oldlen);
    quick_grow(len);
  }
  void safe_grow_cleared(unsigned len) {
    unsigned oldlen = length();
    VEC_CHECKING_ASSERT(oldlen <= len);
    reserve(len - oldlen);
    quick_grow_cleared(len);
  }

  void quick_insert(unsigned ix, const T &obj) {
    VEC_CHECKING_ASSERT(m_vec != nullptr);
    m_vec->quick_insert(ix, obj);
  }
  void safe_insert(unsigned ix, const T &obj) {
    if (!space(1)) {
      T copy = obj;
      reserve(1);
      m_vec->quick_insert(ix, copy);
      return;
    }
    m_vec->quick_insert(ix, obj);
  }
  void ordered_remove(unsigned ix) {
    VEC_CHECKING_ASSERT(m_vec != nullptr);
    m_vec->ordered_remove(ix);
  }
  void unordered_remove(unsigned ix) {
    VEC_CHECKING_ASSERT(m_vec != nullptr);
    m_vec->unordered_remove(ix);
  }
  void block_remove(unsigned ix, unsigned len) {
    if (m_vec)
      m_vec->block_remove(ix, len);
    else
      VEC_CHECKING_ASSERT(ix == 0 && len == 0);
  }

  void qsort(cmp_fn *cmp) {
    if (m_vec)
      m_vec->qsort(cmp);
  }
  T *bsearch(const void *key, cmp_fn *compar) { return m_vec ? m_vec->bsearch(key, compar) : nullptr; }
  unsigned lower_bound(T obj, bool (*lessthan)(const T &, const T &)) const {
    return m_vec ? m_vec->lower_bound(obj, lessthan) : 0;
  }
  bool contains(const T &search) const { return m_vec ? m_vec->contains(search) : false; }
  void reverse() {
    if (m_vec)
      m_vec->reverse();
  }

  vec<T, va_heap, vl_embed> *m_vec = nullptr;
};

template <typename T>
inline void vec<T, va_heap, vl_ptr>::release() {
  if (!m_vec)
    return;
  // Inline storage belongs to the auto_vec object: it is only emptied.
  if (using_auto_storage()) {
    m_vec->m_vecpfx.m_num = 0;
    return;
  }
  va_heap::release(m_vec);
}

// ---------------------------------------------------------------------------
// auto_vec: a heap vector released by its destructor, which may first use N
// element slots inside the object itself.

template <typename T, std::size_t N = 0>
class auto_vec : public vec<T, va_heap> {
public:
  auto_vec() { init_auto(); }
  explicit auto_vec(std::size_t s) {
    if (s > N) {
      this->create((unsigned)s);
      return;
    }
    init_auto();
  }
  ~auto_vec() { this->release(); }
  auto_vec(const auto_vec &) = delete;
  auto_vec &operator=(const auto_vec &) = delete;

private:
  typedef vec<T, va_heap, vl_embed> embedded;

  void init_auto() {
    embedded *v = ::new ((void *)m_storage) embedded;
    v->embedded_init(N, 0, 1);
    this->m_vec = v;
  }

  // The header followed by N slots, as one block inside the object.
  alignas(embedded) unsigned char m_storage[sizeof(embedded) + N * sizeof(T)];
};

template <typename T>
class auto_vec<T, 0> : public vec<T, va_heap> {
public:
  auto_vec() { this->m_vec = nullptr; }
  explicit auto_vec(std::size_t n) { this->create((unsigned)n); }
  ~auto_vec() { this->release(); }
  auto_vec(const auto_vec &) = delete;
  auto_vec &operator=(const auto_vec &) = delete;
};

// A vector of owned strings: its destructor frees every string.
class auto_string_vec : public auto_vec<char *> {
public:
  ~auto_string_vec() {
    for (char *str : *this)
      std::free(str);
  }
};

// ---------------------------------------------------------------------------
// Statistics.

// Usage of one vector allocation site.
struct vec_usage : mem_usage {
  vec_usage() : m_items(0), m_items_peak(0), m_element_size(0) {}

  std::size_t m_items;
  std::size_t m_items_peak;
  std::size_t m_element_size;
};

// The vector statistics, made on first use (so that any static initialiser
// may reach them) and destroyed at exit.
mem_alloc_description<vec_usage> &vec_mem_desc(void);

// Prints the table of vector usage per site to standard error.
void dump_vec_loc_statistics(void);

#endif
