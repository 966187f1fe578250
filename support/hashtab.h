// Open-addressing hash table of element pointers with double hashing over
// a fixed table of prime sizes, plus the string, pointer and byte-block
// hashes shared by the other hash tables of the program.
//
// A slot holds a null pointer (empty), the value 1 (deleted) or a live
// element, so elements can never be the pointer values 0 or 1.  The table
// stores pointers only; the pointees belong to the caller unless a deletion
// function is given.
#ifndef XOL_SUPPORT_HASHTAB_H
#define XOL_SUPPORT_HASHTAB_H

#include <cstddef>
#include <cstdint>

// 32-bit unsigned hash value.
typedef unsigned int hashval_t;

// Hash of an element.
typedef hashval_t (*htab_hash)(const void *);
// Nonzero when the stored entry (first) matches the element looked up.
typedef int (*htab_eq)(const void *, const void *);
// Called on an entry when it leaves the table.
typedef void (*htab_del)(void *);
// Called on each live slot by the traversals; returning 0 stops the walk.
typedef int (*htab_trav)(void **, void *);
// Allocators: they must return zeroed memory (count, size).
typedef void *(*htab_alloc)(std::size_t, std::size_t);
typedef void (*htab_free)(void *);
typedef void *(*htab_alloc_with_arg)(void *, std::size_t, std::size_t);
typedef void (*htab_free_with_arg)(void *, void *);

// Slot markers.
#define HTAB_EMPTY_ENTRY ((void *)0)
#define HTAB_DELETED_ENTRY ((void *)1)

struct htab {
  htab_hash hash_f;
  htab_eq eq_f;
  htab_del del_f;          // may be null
  void **entries;          // the slots
  std::size_t size;        // number of slots, a prime of prime_tab
  std::size_t n_elements;  // live plus deleted slots
  std::size_t n_deleted;   // deleted slots
  unsigned int searches;   // lookups made
  unsigned int collisions; // extra probes made
  htab_alloc alloc_f;      // zeroed (count, size), or null
  htab_free free_f;        // or null
  void *alloc_arg;         // argument of the two forms below
  htab_alloc_with_arg alloc_with_arg_f; // used when set
  htab_free_with_arg free_with_arg_f;   // used when set
  unsigned int size_prime_index;        // index of size in prime_tab
};
typedef struct htab *htab_t;

enum insert_option { NO_INSERT = 0, INSERT = 1 };

// One row of the prime table: the prime, and the multipliers and shift that
// reduce a 32-bit value modulo the prime (inv) and modulo the prime minus 2
// (inv_m2) with one multiply-high.
struct prime_ent {
  hashval_t prime;
  hashval_t inv;
  hashval_t inv_m2;
  hashval_t shift;
};

// Row k holds the largest prime below 2^(k+3).
#define HTAB_PRIME_TAB_ROWS 30
extern const struct prime_ent prime_tab[HTAB_PRIME_TAB_ROWS];

// Index of the first row of prime_tab whose prime is at least n.  A request
// beyond the last prime writes "Cannot find prime bigger than N" to
// standard error and aborts.
// The first row of prime_tab whose prime is at least n, or
// HTAB_PRIME_TAB_ROWS when n is beyond the last prime.
unsigned int prime_tab_lower_bound(unsigned long n);
unsigned int higher_prime_index(unsigned long n);

// x mod y, where inv and shift come from the prime_tab row of y (inv for
// the prime, inv_m2 for the prime minus 2).
inline hashval_t htab_mod_1(hashval_t x, hashval_t y, hashval_t inv, hashval_t shift) {
  hashval_t t1 = (hashval_t)(((std::uint64_t)x * inv) >> 32);
  hashval_t t2 = x - t1;
  t2 >>= 1;
  t2 += t1;
  t2 >>= shift;
  hashval_t t3 = t2 * y;
  return x - t3;
}

// Home slot of a hash: hash mod size.
inline hashval_t htab_mod(hashval_t hash, htab_t htab) {
  const struct prime_ent *p = &prime_tab[htab->size_prime_index];
  return htab_mod_1(hash, p->prime, p->inv, p->shift);
}

// Probe step of a hash: 1 + hash mod (size - 2).
inline hashval_t htab_mod_m2(hashval_t hash, htab_t htab) {
  const struct prime_ent *p = &prime_tab[htab->size_prime_index];
  return 1 + htab_mod_1(hash, p->prime - 2, p->inv_m2, p->shift);
}

// Creation.  Each form takes the smallest prime of prime_tab that is at
// least SIZE.
htab_t htab_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);
htab_t htab_try_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);
htab_t htab_create_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                         htab_alloc alloc_f, htab_free free_f);
htab_t htab_create_typed_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f,
                               htab_del del_f, htab_alloc alloc_tab_f, htab_alloc alloc_f,
                               htab_free free_f);
htab_t htab_create_alloc_ex(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                            void *alloc_arg, htab_alloc_with_arg alloc_f,
                            htab_free_with_arg free_f);
void htab_set_functions_ex(htab_t htab, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                           void *alloc_arg, htab_alloc_with_arg alloc_f,
                           htab_free_with_arg free_f);

void htab_delete(htab_t htab);
void htab_empty(htab_t htab);

void *htab_find(htab_t htab, const void *element);
void *htab_find_with_hash(htab_t htab, const void *element, hashval_t hash);
void **htab_find_slot(htab_t htab, const void *element, enum insert_option insert);
void **htab_find_slot_with_hash(htab_t htab, const void *element, hashval_t hash,
                                enum insert_option insert);
void htab_remove_elt(htab_t htab, const void *element);
void htab_remove_elt_with_hash(htab_t htab, const void *element, hashval_t hash);
void htab_clear_slot(htab_t htab, void **slot);

void htab_traverse(htab_t htab, htab_trav callback, void *info);
void htab_traverse_noresize(htab_t htab, htab_trav callback, void *info);

std::size_t htab_size(htab_t htab);
std::size_t htab_elements(htab_t htab);
double htab_collisions(htab_t htab);

// Hashes.
hashval_t htab_hash_string(const void *p);
hashval_t iterative_hash(const void *k_in, std::size_t length, hashval_t initval);
// Hash of the pointer value itself, and pointer equality.
extern htab_hash htab_hash_pointer;
int htab_eq_pointer(const void *p1, const void *p2);

#endif
