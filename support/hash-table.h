// Typed open-addressing hash tables.  hash_table is the typed counterpart
// of htab: the same double hashing over the same prime sizes, with the
// element type, hashing, equality, the empty and deleted markers and the
// removal of an element supplied by a descriptor type, and the elements
// held by value in the slots.  hash_map builds a key-to-value map on it.
//
// A descriptor provides, as static members:
//   value_type, compare_type          the slot type and the lookup key type
//   hash(value)                       -> hashval_t
//   equal(value, key)                 -> bool
//   mark_empty(slot), mark_deleted(slot), is_empty(slot), is_deleted(slot)
//   remove(slot)                      releases what the slot owns
//
// The allocation-statistics records shared with vec.h live at the end.
#ifndef XOL_SUPPORT_HASH_TABLE_H
#define XOL_SUPPORT_HASH_TABLE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "support/hashtab.h"
#include "support/sort.h"
#include "support/sprell-none.h"
#include "support/xmalloc.h"

// Handle of a source location; the line maps give it its meaning.
typedef unsigned int location_t;

// What a container's memory is attributed to in the statistics.
enum mem_alloc_origin {
  HASH_TABLE_ORIGIN,
  HASH_MAP_ORIGIN,
  HASH_SET_ORIGIN,
  VEC_ORIGIN,
  BITMAP_ORIGIN,
  SPRELL_ORIGIN,
  ALLOC_POOL_ORIGIN,
  MEM_ALLOC_ORIGIN_LENGTH
};

// Index of the smallest prime of prime_tab that is at least N.  There is no
// failure message: a request beyond the last prime gets the last row.
unsigned int hash_table_higher_prime_index(unsigned long n);

// Reports a key that would be stored as an empty or deleted slot, then
// aborts.  Reached only from checking builds.
[[noreturn]] void hash_table_marker_key_failed(void);

// Reports a slot given to clear_slot that is outside the table or holds no
// live element, then aborts.
[[noreturn]] void hash_table_bad_slot_failed(void);

// HASH mod the prime of row INDEX.
inline hashval_t hash_table_mod1(hashval_t hash, unsigned int index) {
  const struct prime_ent *p = &prime_tab[index];
  return htab_mod_1(hash, p->prime, p->inv, p->shift);
}

// The probe step of HASH in a table of row INDEX: 1 + HASH mod (prime - 2).
inline hashval_t hash_table_mod2(hashval_t hash, unsigned int index) {
  const struct prime_ent *p = &prime_tab[index];
  return 1 + htab_mod_1(hash, p->prime - 2, p->inv_m2, p->shift);
}

// ---------------------------------------------------------------------------
// Removal policies.

// Removal that releases nothing.
template <typename Type>
struct typed_noop_remove {
  static inline void remove(Type &) {}
};

// Removal of elements that live in the collected heap.  Without a
// collector, removing an element frees it; the marking hooks do nothing.
template <typename Type>
struct sprell_remove {
  static inline void remove(Type &p) { sprell_free((void *)p); }
  static inline void sprell_mx(Type &) {}
  static inline void sprell_maybe_mx(Type &) {}
};

// ---------------------------------------------------------------------------
// Hash traits.

// Pointer keys, hashed by their address shifted right by 3 (the low bits
// of an allocation are always zero).  Null is empty and the value 1 is
// deleted.  The removal policy comes from a companion base.
template <typename Type>
struct pointer_hash {
  typedef Type *value_type;
  typedef Type *compare_type;

  static inline hashval_t hash(const value_type &candidate) {
    return (hashval_t)((std::uintptr_t)candidate >> 3);
  }
  static inline bool equal(const value_type &existing, const compare_type &candidate) {
    return existing == candidate;
  }
  static inline void mark_deleted(Type *&e) { e = reinterpret_cast<Type *>((std::uintptr_t)1); }
  static inline void mark_empty(Type *&e) { e = nullptr; }
  static inline bool is_deleted(Type *e) { return e == reinterpret_cast<Type *>((std::uintptr_t)1); }
  static inline bool is_empty(Type *e) { return e == nullptr; }
};

// NUL-terminated text keys, compared by content.
struct string_hash : pointer_hash<const char> {
  static inline hashval_t hash(const char *id) { return htab_hash_string(id); }
  static inline bool equal(const char *a, const char *b) { return std::strcmp(a, b) == 0; }
};

// Text keys that the table does not own.
struct nofree_string_hash : string_hash, typed_noop_remove<const char *> {};

// Integer keys hashed as themselves.  EMPTY and DELETED mark the slots;
// when they are equal there is no deleted state, and removing an entry is
// refused at compile time.
template <typename Type, Type Empty, Type Deleted = Empty>
struct int_hash : typed_noop_remove<Type> {
  typedef Type value_type;
  typedef Type compare_type;

  static inline hashval_t hash(value_type x) { return (hashval_t)x; }
  static inline bool equal(value_type x, value_type y) { return x == y; }
  static inline void mark_deleted(Type &x) {
    static_assert(Empty != Deleted, "entries of this table cannot be removed");
    x = Deleted;
  }
  static inline void mark_empty(Type &x) { x = Empty; }
  static inline bool is_deleted(Type x) { return Empty != Deleted && x == Deleted; }
  static inline bool is_empty(Type x) { return x == Empty; }
};

// Location keys: 0, the unknown location, marks an empty slot, so it cannot
// be stored; entries cannot be removed.
struct location_hash : int_hash<location_t, 0, 0> {};

// Pointers into the collected heap.
template <typename T>
struct sprell_ptr_hash : pointer_hash<T>, sprell_remove<T *> {};

// The traits a key type gets by default: pointer keys are collected-heap
// pointers (so removing an entry frees its key); any other key type is its
// own traits class.
template <typename T>
struct default_hash_traits : T {};

template <typename T>
struct default_hash_traits<T *> : sprell_ptr_hash<T> {};

// Map traits over key traits H: the entry's key is hashed, compared and
// marked with H; removing an entry applies H's removal to the key only.
template <typename H, typename Value>
struct simple_hashmap_traits {
  typedef typename H::value_type key_type;

  static inline hashval_t hash(const key_type &k) { return H::hash(k); }
  static inline bool equal_keys(const key_type &k1, const key_type &k2) { return H::equal(k1, k2); }
  template <typename T>
  static inline void remove(T &entry) { H::remove(entry.m_key); }
  template <typename T>
  static inline bool is_empty(const T &entry) { return H::is_empty(entry.m_key); }
  template <typename T>
  static inline bool is_deleted(const T &entry) { return H::is_deleted(entry.m_key); }
  template <typename T>
  static inline void mark_empty(T &entry) { H::mark_empty(entry.m_key); }
  template <typename T>
  static inline void mark_deleted(T &entry) { H::mark_deleted(entry.m_key); }
};

// ---------------------------------------------------------------------------
// Allocator policy: zeroed slot arrays from xcalloc, released with free.

template <typename Type>
struct xcallocator {
  static Type *data_alloc(std::size_t count) { return static_cast<Type *>(xcalloc(count, sizeof(Type))); }
  static void data_free(Type *memory) { std::free(memory); }
};

// ---------------------------------------------------------------------------
// hash_table.

template <typename Descriptor, bool Lazy = false,
          template <typename Type> class Allocator = xcallocator>
class hash_table {
  static_assert(!Lazy, "every table allocates its slots when it is built");

public:
  typedef typename Descriptor::value_type value_type;
  typedef typename Descriptor::compare_type compare_type;

  explicit hash_table(std::size_t size, bool sprell = false, bool gather_mem_stats = false,
                      mem_alloc_origin origin = HASH_TABLE_ORIGIN);
  ~hash_table();
  hash_table(const hash_table &) = delete;
  hash_table &operator=(const hash_table &) = delete;

  // A table whose object and slots live in the collected heap.
  static hash_table *create_sprell(std::size_t n);

  std::size_t size() const { return m_size; }
  // Live elements.
  std::size_t elements() const { return m_n_elements - m_n_deleted; }
  std::size_t elements_with_deleted() const { return m_n_elements; }

  // Removes every element.
  void empty() {
    if (m_n_elements || too_big_to_keep_when_emptied())
      empty_slow();
  }

  // Removes the element in SLOT, a slot address returned earlier.
  void clear_slot(value_type *slot);

  // The live element equal to COMPARABLE, or an empty value.
  value_type &find(const value_type &value) { return find_with_hash(value, Descriptor::hash(value)); }
  value_type &find_with_hash(const compare_type &comparable, hashval_t hash);

  // The slot holding the element equal to COMPARABLE.  Without one, INSERT
  // gives the slot to fill and NO_INSERT gives null.
  value_type *find_slot(const value_type &value, insert_option insert) {
    return find_slot_with_hash(value, Descriptor::hash(value), insert);
  }
  value_type *find_slot_with_hash(const compare_type &comparable, hashval_t hash,
                                  enum insert_option insert);

  // Removes the element equal to COMPARABLE when there is one.
  void remove_elt(const value_type &value) { remove_elt_with_hash(value, Descriptor::hash(value)); }
  void remove_elt_with_hash(const compare_type &comparable, hashval_t hash);

  // Extra probes per lookup.
  double collisions() const { return m_searches ? static_cast<double>(m_collisions) / m_searches : 0; }

  // Walks the live slots in slot order.
  class iterator {
  public:
    iterator() : m_slot(nullptr), m_limit(nullptr) {}
    iterator(value_type *slot, value_type *limit) : m_slot(slot), m_limit(limit) { slide(); }
    value_type &operator*() { return *m_slot; }
    iterator &operator++() {
      ++m_slot;
      slide();
      return *this;
    }
    bool operator==(const iterator &other) const { return m_slot == other.m_slot; }
    bool operator!=(const iterator &other) const { return m_slot != other.m_slot; }

  private:
    void slide() {
      for (; m_slot < m_limit; ++m_slot)
        if (!Descriptor::is_empty(*m_slot) && !Descriptor::is_deleted(*m_slot))
          return;
    }
    value_type *m_slot;
    value_type *m_limit;
  };

  iterator begin() const { return iterator(m_entries, m_entries + m_size); }
  iterator end() const { return iterator(m_entries + m_size, m_entries + m_size); }

  static bool is_empty(value_type &v) { return Descriptor::is_empty(v); }
  static bool is_deleted(value_type &v) { return Descriptor::is_deleted(v); }
  static void mark_empty(value_type &v) { Descriptor::mark_empty(v); }
  static void mark_deleted(value_type &v) { Descriptor::mark_deleted(v); }

private:
  static void finalize(void *p) { static_cast<hash_table *>(p)->~hash_table(); }

  value_type *alloc_entries(std::size_t n) const;
  void free_entries(value_type *entries) const;
  value_type *find_empty_slot_for_expand(hashval_t hash);
  bool too_empty_p(std::size_t elts) const { return elts * 8 < m_size && m_size > 32; }
  bool too_big_to_keep_when_emptied() const { return m_size * sizeof(value_type) > 1024 * 1024; }
  void expand();
  void empty_slow();
  static void check_insert_key(const compare_type &comparable);

  value_type *m_entries;
  std::size_t m_size;
  std::size_t m_n_elements;   // live plus deleted slots
  std::size_t m_n_deleted;
  unsigned int m_searches;
  unsigned int m_collisions;
  unsigned int m_size_prime_index;
  bool m_sprell;              // the slots live in the collected heap
  static const bool m_gather_mem_stats = false;
};

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
hash_table<Descriptor, Lazy, Allocator>::hash_table(std::size_t size, bool sprell, bool, mem_alloc_origin)
    : m_n_elements(0), m_n_deleted(0), m_searches(0), m_collisions(0), m_sprell(sprell) {
  m_size_prime_index = hash_table_higher_prime_index(size);
  m_size = prime_tab[m_size_prime_index].prime;
  m_entries = alloc_entries(m_size);
}

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
hash_table<Descriptor, Lazy, Allocator>::~hash_table() {
  for (std::size_t i = m_size - 1; i < m_size; i--)
    if (!is_empty(m_entries[i]) && !is_deleted(m_entries[i]))
      Descriptor::remove(m_entries[i]);
  free_entries(m_entries);
}

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
hash_table<Descriptor, Lazy, Allocator> *hash_table<Descriptor, Lazy, Allocator>::create_sprell(std::size_t n) {
  void *p = sprell_internal_alloc(sizeof(hash_table), finalize, sizeof(hash_table), 1);
  return ::new (p) hash_table(n, true);
}

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
typename hash_table<Descriptor, Lazy, Allocator>::value_type *
hash_table<Descriptor, Lazy, Allocator>::alloc_entries(std::size_t n) const {
  value_type *nentries;
  if (!m_sprell)
    nentries = Allocator<value_type>::data_alloc(n);
  else
    nentries = static_cast<value_type *>(
        sprell_internal_cleared_alloc(n * sizeof(value_type), nullptr, sizeof(value_type), n));
  for (std::size_t i = 0; i < n; i++)
    mark_empty(nentries[i]);
  return nentries;
}

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
void hash_table<Descriptor, Lazy, Allocator>::free_entries(value_type *entries) const {
  if (!m_sprell)
    Allocator<value_type>::data_free(entries);
  else
    sprell_free(entries);
}

// The first empty slot on HASH's probe path.  Only for reinsertion into a
// fresh array, which has no deleted slots and no equal elements.
template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
typename hash_table<Descriptor, Lazy, Allocator>::value_type *
hash_table<Descriptor, Lazy, Allocator>::find_empty_slot_for_expand(hashval_t hash) {
  std::size_t index = hash_table_mod1(hash, m_size_prime_index);
  std::size_t size = m_size;
  value_type *slot = m_entries + index;
  if (is_empty(*slot))
    return slot;
  std::size_t hash2 = hash_table_mod2(hash, m_size_prime_index);
  for (;;) {
    index += hash2;
    if (index >= size)
      index -= size;
    slot = m_entries + index;
    if (is_empty(*slot))
      return slot;
  }
}

// Rebuilds the slot array: twice the live count when more than half full or
// far too empty, else the same size without the deleted markers.
template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
void hash_table<Descriptor, Lazy, Allocator>::expand() {
  value_type *oentries = m_entries;
  std::size_t osize = m_size;
  value_type *olimit = oentries + osize;
  std::size_t elts = elements();

  unsigned int nindex;
  std::size_t nsize;
  if (elts * 2 > osize || too_empty_p(elts)) {
    // No prime of the table can hold that many: out of memory.
    if (elts * 2 > prime_tab[HTAB_PRIME_TAB_ROWS - 1].prime)
      xmalloc_failed(SIZE_MAX);
    nindex = hash_table_higher_prime_index(elts * 2);
    nsize = prime_tab[nindex].prime;
  } else {
    nindex = m_size_prime_index;
    nsize = osize;
  }

  m_entries = alloc_entries(nsize);
  m_size = nsize;
  m_size_prime_index = nindex;
  m_n_elements -= m_n_deleted;
  m_n_deleted = 0;

  for (value_type *p = oentries; p < olimit; p++) {
    value_type &x = *p;
    if (!is_empty(x) && !is_deleted(x)) {
      // Elements move as bytes: the table neither copies nor destroys them.
      value_type *q = find_empty_slot_for_expand(Descriptor::hash(x));
      std::memcpy((void *)q, (const void *)&x, sizeof(value_type));
    }
  }

  free_entries(oentries);
}

// Removes every element, last slot first.  A slot array above 1 MiB is
// given back for a fresh one of 251 slots (the prime for 128); a smaller
// one is cleared in place.
template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
void hash_table<Descriptor, Lazy, Allocator>::empty_slow() {
  std::size_t size = m_size;
  value_type *entries = m_entries;
  for (std::size_t i = size - 1; i < size; i--)
    if (!is_empty(entries[i]) && !is_deleted(entries[i]))
      Descriptor::remove(entries[i]);

  if (too_big_to_keep_when_emptied()) {
    const unsigned int nindex = 5;
    free_entries(entries);
    // The size and its row change together: the reductions read the row.
    m_size = prime_tab[nindex].prime;
    m_size_prime_index = nindex;
    m_entries = alloc_entries(m_size);
  } else {
    for (std::size_t i = 0; i < size; i++)
      mark_empty(entries[i]);
  }
  m_n_elements = 0;
  m_n_deleted = 0;
}

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
void hash_table<Descriptor, Lazy, Allocator>::clear_slot(value_type *slot) {
  if (slot < m_entries || slot >= m_entries + m_size || is_empty(*slot) || is_deleted(*slot))
    hash_table_bad_slot_failed();
  Descriptor::remove(*slot);
  mark_deleted(*slot);
  m_n_deleted++;
}

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
typename hash_table<Descriptor, Lazy, Allocator>::value_type &
hash_table<Descriptor, Lazy, Allocator>::find_with_hash(const compare_type &comparable, hashval_t hash) {
  m_searches++;
  std::size_t size = m_size;
  std::size_t index = hash_table_mod1(hash, m_size_prime_index);

  value_type *entry = &m_entries[index];
  if (is_empty(*entry) || (!is_deleted(*entry) && Descriptor::equal(*entry, comparable)))
    return *entry;

  std::size_t hash2 = hash_table_mod2(hash, m_size_prime_index);
  for (;;) {
    m_collisions++;
    index += hash2;
    if (index >= size)
      index -= size;
    entry = &m_entries[index];
    if (is_empty(*entry) || (!is_deleted(*entry) && Descriptor::equal(*entry, comparable)))
      return *entry;
  }
}

// A key equal to the empty or deleted marker would be stored as an
// invisible entry that still counts as an element.  Checking builds refuse
// it where the key is what the slot will hold.
template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
void hash_table<Descriptor, Lazy, Allocator>::check_insert_key(const compare_type &comparable) {
#if defined(XOL_CHECKING) && XOL_CHECKING
  if constexpr (std::is_same<compare_type, value_type>::value) {
    value_type probe = comparable;
    if (Descriptor::is_empty(probe) || Descriptor::is_deleted(probe))
      hash_table_marker_key_failed();
  }
#else
  (void)comparable;
#endif
}

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
typename hash_table<Descriptor, Lazy, Allocator>::value_type *
hash_table<Descriptor, Lazy, Allocator>::find_slot_with_hash(const compare_type &comparable, hashval_t hash,
                                                             enum insert_option insert) {
  if (insert == INSERT) {
    check_insert_key(comparable);
    if (m_size * 3 <= m_n_elements * 4)
      expand();
  }

  m_searches++;
  value_type *first_deleted_slot = nullptr;
  std::size_t size = m_size;
  std::size_t index = hash_table_mod1(hash, m_size_prime_index);
  std::size_t hash2 = hash_table_mod2(hash, m_size_prime_index);
  value_type *entry = &m_entries[index];

  if (is_empty(*entry))
    goto empty_entry;
  else if (is_deleted(*entry))
    first_deleted_slot = entry;
  else if (Descriptor::equal(*entry, comparable))
    return entry;

  for (;;) {
    m_collisions++;
    index += hash2;
    if (index >= size)
      index -= size;
    entry = &m_entries[index];
    if (is_empty(*entry))
      goto empty_entry;
    else if (is_deleted(*entry)) {
      if (!first_deleted_slot)
        first_deleted_slot = entry;
    } else if (Descriptor::equal(*entry, comparable))
      return entry;
  }

empty_entry:
  if (insert == NO_INSERT)
    return nullptr;
  if (first_deleted_slot) {
    m_n_deleted--;
    mark_empty(*first_deleted_slot);
    return first_deleted_slot;
  }
  m_n_elements++;
  return entry;
}

template <typename Descriptor, bool Lazy, template <typename Type> class Allocator>
void hash_table<Descriptor, Lazy, Allocator>::remove_elt_with_hash(const compare_type &comparable,
                                                                   hashval_t hash) {
  value_type *slot = find_slot_with_hash(comparable, hash, NO_INSERT);
  if (slot == nullptr)
    return;
  Descriptor::remove(*slot);
  mark_deleted(*slot);
  m_n_deleted++;
}

// ---------------------------------------------------------------------------
// hash_map.

template <typename KeyId, typename Value,
          typename Traits = simple_hashmap_traits<default_hash_traits<KeyId>, Value>>
class hash_map {
  typedef typename Traits::key_type Key;

  struct hash_entry {
    Key m_key;
    Value m_value;

    typedef hash_entry value_type;
    typedef Key compare_type;

    static hashval_t hash(const hash_entry &e) { return Traits::hash(e.m_key); }
    static bool equal(const hash_entry &a, const Key &b) { return Traits::equal_keys(a.m_key, b); }
    static void remove(hash_entry &e) { Traits::remove(e); }
    static void mark_deleted(hash_entry &e) { Traits::mark_deleted(e); }
    static bool is_deleted(const hash_entry &e) { return Traits::is_deleted(e); }
    static void mark_empty(hash_entry &e) { Traits::mark_empty(e); }
    static bool is_empty(const hash_entry &e) { return Traits::is_empty(e); }
  };

public:
  explicit hash_map(std::size_t n = 13, bool sprell = false, bool gather_mem_stats = false,
                    mem_alloc_origin origin = HASH_MAP_ORIGIN)
      : m_table(n, sprell, gather_mem_stats, origin) {}
  hash_map(const hash_map &) = delete;
  hash_map &operator=(const hash_map &) = delete;

  // A map whose object and slots live in the collected heap.
  static hash_map *create_sprell(std::size_t size = 13, bool gather_mem_stats = false,
                                 mem_alloc_origin origin = HASH_MAP_ORIGIN) {
    void *p = sprell_internal_alloc(sizeof(hash_map), finalize, sizeof(hash_map), 1);
    return ::new (p) hash_map(size, true, gather_mem_stats, origin);
  }

  // Stores V under K; true when K was already present (its old value is
  // overwritten, not destroyed).
  bool put(const Key &k, const Value &v) {
    check_key(k);
    hash_entry *e = m_table.find_slot_with_hash(k, Traits::hash(k), INSERT);
    bool ins = hash_entry::is_empty(*e);
    if (ins) {
      e->m_key = k;
      ::new ((void *)&e->m_value) Value(v);
    } else
      e->m_value = v;
    return !ins;
  }

  // The value stored under K, or null.
  Value *get(const Key &k) {
    hash_entry &e = m_table.find_with_hash(k, Traits::hash(k));
    return hash_entry::is_empty(e) ? nullptr : &e.m_value;
  }

  // The value stored under K, inserted with a default value when absent.
  Value &get_or_insert(const Key &k, bool *existed = nullptr) {
    check_key(k);
    hash_entry *e = m_table.find_slot_with_hash(k, Traits::hash(k), INSERT);
    bool ins = hash_entry::is_empty(*e);
    if (ins) {
      e->m_key = k;
      ::new ((void *)&e->m_value) Value();
    }
    if (existed != nullptr)
      *existed = !ins;
    return e->m_value;
  }

  void remove(const Key &k) { m_table.remove_elt_with_hash(k, Traits::hash(k)); }

  std::size_t elements() const { return m_table.elements(); }
  // Removes every entry.
  void empty() { m_table.empty(); }

  // (key, value) pairs in slot order.
  class iterator {
  public:
    explicit iterator(const typename hash_table<hash_entry>::iterator &iter) : m_iter(iter) {}
    iterator &operator++() {
      ++m_iter;
      return *this;
    }
    std::pair<const Key &, Value &> operator*() {
      hash_entry &e = *m_iter;
      return std::pair<const Key &, Value &>(e.m_key, e.m_value);
    }
    bool operator==(const iterator &other) const { return m_iter == other.m_iter; }
    bool operator!=(const iterator &other) const { return m_iter != other.m_iter; }

  private:
    typename hash_table<hash_entry>::iterator m_iter;
  };

  iterator begin() const { return iterator(m_table.begin()); }
  iterator end() const { return iterator(m_table.end()); }

  // The table underneath, for its size and counts.
  const hash_table<hash_entry> &table() const { return m_table; }

private:
  static void finalize(void *p) { static_cast<hash_map *>(p)->~hash_map(); }

  // See hash_table::check_insert_key.
  static void check_key(const Key &k) {
#if defined(XOL_CHECKING) && XOL_CHECKING
    struct {
      Key m_key;
    } probe = {k};
    if (Traits::is_empty(probe) || Traits::is_deleted(probe))
      hash_table_marker_key_failed();
#else
    (void)k;
#endif
  }

  hash_table<hash_entry> m_table;
};

// ---------------------------------------------------------------------------
// Allocation statistics: memory of containers attributed to the source
// location that allocated it.  Compiled in, never fed in this program.

// An allocation site.  Two sites are equal when their file, function and
// line are; the texts are compared by address, as they come from the
// compiler's location builtins.
struct mem_location {
  mem_location() : m_filename(nullptr), m_function(nullptr), m_line(0), m_origin(HASH_TABLE_ORIGIN), m_sprell(false) {}
  mem_location(mem_alloc_origin origin, bool sprell, const char *filename = nullptr, int line = 0,
               const char *function = nullptr)
      : m_filename(filename), m_function(function), m_line(line), m_origin(origin), m_sprell(sprell) {}

  // iterative_hash over the file pointer, the function pointer and the
  // line, each step seeded with the previous result.
  hashval_t hash() const;
  bool equal(const mem_location &other) const {
    return m_filename == other.m_filename && m_function == other.m_function && m_line == other.m_line;
  }
  // The file name after the last "xol/" in it.
  const char *get_trimmed_filename() const;
  // "file:line (function)" into BUF of LEN bytes, truncated to fit.
  void to_string(char *buf, std::size_t len) const;

  const char *m_filename;
  const char *m_function;
  int m_line;
  mem_alloc_origin m_origin;
  bool m_sprell;   // the memory is in the collected heap
};

// Usage of one site.
struct mem_usage {
  mem_usage() : m_allocated(0), m_times(0), m_peak(0), m_instances(0) {}

  void register_overhead(std::size_t size) {
    m_allocated += size;
    m_times++;
    if (m_peak < m_allocated)
      m_peak = m_allocated;
  }
  void release_overhead(std::size_t size) { m_allocated -= size; }

  // Order of two mem_list_entry records for the dump: larger m_allocated
  // first, then larger m_peak, then larger m_times.
  static int compare(const void *first, const void *second);

  std::size_t m_allocated;
  std::size_t m_times;
  std::size_t m_peak;
  std::size_t m_instances;
};

// A block's usage record and the bytes the block holds.
template <class T>
struct mem_usage_pair {
  mem_usage_pair() : usage(nullptr), allocated(0) {}
  mem_usage_pair(T *usage_, std::size_t allocated_) : usage(usage_), allocated(allocated_) {}
  T *usage;
  std::size_t allocated;
};

// One (site, usage) pair of a dump.
struct mem_list_entry {
  mem_location *m_location;
  mem_usage *m_usage;
};

// The statistics of one kind of container, T being its usage record (a
// mem_usage or a type derived from it).
template <class T>
class mem_alloc_description {
public:
  // Sites as keys: owned by the description, not by the map.
  struct mem_location_hash : pointer_hash<mem_location>, typed_noop_remove<mem_location *> {
    static hashval_t hash(mem_location *l) { return l->hash(); }
    static bool equal(mem_location *l1, mem_location *l2) { return l1->equal(*l2); }
  };
  // Block and object addresses as keys, never freed by the maps.
  struct mem_ptr_hash : pointer_hash<const void>, typed_noop_remove<const void *> {};

  typedef hash_map<const void *, T *, simple_hashmap_traits<mem_ptr_hash, T *>> reverse_object_map_t;
  typedef hash_map<mem_location *, T *, simple_hashmap_traits<mem_location_hash, T *>> mem_map_t;
  typedef hash_map<const void *, mem_usage_pair<T>, simple_hashmap_traits<mem_ptr_hash, mem_usage_pair<T>>>
      reverse_mem_map_t;

  mem_alloc_description()
      : m_reverse_object_map(new reverse_object_map_t(13, false, false)),
        m_map(new mem_map_t(13, false, false)),
        m_reverse_map(new reverse_mem_map_t(13, false, false)) {}

  ~mem_alloc_description() {
    for (auto it = m_map->begin(); it != m_map->end(); ++it) {
      delete (*it).first;
      delete (*it).second;
    }
    delete m_map;
    delete m_reverse_map;
    delete m_reverse_object_map;
  }

  mem_alloc_description(const mem_alloc_description &) = delete;
  mem_alloc_description &operator=(const mem_alloc_description &) = delete;

  // The usage of the site (ORIGIN, FILE, LINE, FUNCTION), made with one
  // instance when new, else counting one more instance; PTR is mapped to
  // it unless already mapped.
  T *register_descriptor(const void *ptr, mem_alloc_origin origin, bool sprell, const char *file, int line,
                         const char *function) {
    m_location = mem_location(origin, sprell, file, line, function);
    T *usage;
    T **slot = m_map->get(&m_location);
    if (slot != nullptr) {
      usage = *slot;
      usage->m_instances++;
    } else {
      usage = new T();
      usage->m_instances = 1;
      m_map->put(new mem_location(m_location), usage);
    }
    if (m_reverse_map->get(ptr) == nullptr)
      m_reverse_map->put(ptr, mem_usage_pair<T>(usage, 0));
    return usage;
  }

  bool contains_descriptor_for_instance(const void *ptr) { return m_reverse_map->get(ptr) != nullptr; }

  // Adds SIZE bytes of block PTR to its site; null for an unknown block.
  T *register_instance_overhead(std::size_t size, const void *ptr) {
    mem_usage_pair<T> *slot = m_reverse_map->get(ptr);
    if (slot == nullptr)
      return nullptr;
    slot->allocated += size;
    slot->usage->register_overhead(size);
    return slot->usage;
  }

  // Takes SIZE bytes of block PTR off its site; with REMOVE_FROM_MAP the
  // block is forgotten.  Null for an unknown block.
  T *release_instance_overhead(const void *ptr, std::size_t size, bool remove_from_map) {
    mem_usage_pair<T> *slot = m_reverse_map->get(ptr);
    if (slot == nullptr)
      return nullptr;
    T *usage = slot->usage;
    slot->allocated -= size;
    usage->release_overhead(size);
    if (remove_from_map)
      m_reverse_map->remove(ptr);
    return usage;
  }

  // The (site, usage) pairs of ORIGIN sorted by mem_usage::compare, in a
  // new xmalloc array of *LENGTH entries.
  mem_list_entry *get_list(mem_alloc_origin origin, unsigned *length) {
    unsigned n = 0;
    for (auto it = m_map->begin(); it != m_map->end(); ++it)
      if ((*it).first->m_origin == origin)
        n++;
    mem_list_entry *list = XNEWVEC(mem_list_entry, n ? n : 1);
    unsigned i = 0;
    for (auto it = m_map->begin(); it != m_map->end(); ++it)
      if ((*it).first->m_origin == origin) {
        list[i].m_location = (*it).first;
        list[i].m_usage = (*it).second;
        i++;
      }
    xol_qsort(list, n, sizeof(mem_list_entry), mem_usage::compare);
    *length = n;
    return list;
  }

  reverse_object_map_t *m_reverse_object_map;   // object to usage
  mem_location m_location;                      // scratch key for lookups
  mem_map_t *m_map;                             // site to usage
  reverse_mem_map_t *m_reverse_map;             // block to usage and bytes
};

// The usage record of hash tables, made on first use, destroyed at exit.
mem_alloc_description<mem_usage> &hash_table_usage(void);

// Does nothing: no table gathers statistics in this configuration.
void dump_hash_table_loc_statistics(void);

#endif
