// Open-addressing hash table with double hashing over prime sizes.

#include "support/hashtab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/xmalloc.h"

// The largest prime below each power of two from 2^3 to 2^32, with the
// multipliers of the multiply-high reductions.  For each divisor d (the
// prime, and the prime minus 2) and l = shift + 1, (2^32 + inv) * d exceeds
// 2^(32 + l) by at most 2^l, which makes the quotient, and so the
// remainder, exact for every 32-bit value.
const struct prime_ent prime_tab[HTAB_PRIME_TAB_ROWS] = {
  {         7u, 0x24924925u, 0x9999999bu,  2u},
  {        13u, 0x3b13b13cu, 0x745d1746u,  3u},
  {        31u, 0x08421085u, 0x1a7b9612u,  4u},
  {        61u, 0x0c9714fcu, 0x15b1e5f8u,  5u},
  {       127u, 0x02040811u, 0x0624dd30u,  6u},
  {       251u, 0x05197f7eu, 0x073260a5u,  7u},
  {       509u, 0x01824366u, 0x02864fc8u,  8u},
  {      1021u, 0x00c0906du, 0x014191f7u,  9u},
  {      2039u, 0x0121456fu, 0x0161e69eu, 10u},
  {      4093u, 0x00300902u, 0x00501908u, 11u},
  {      8191u, 0x00080041u, 0x00180241u, 12u},
  {     16381u, 0x000c0091u, 0x00140191u, 13u},
  {     32749u, 0x002605a5u, 0x002a06e6u, 14u},
  {     65521u, 0x000f00e2u, 0x00110122u, 15u},
  {    131071u, 0x00008001u, 0x00018003u, 16u},
  {    262139u, 0x00014002u, 0x0001c004u, 17u},
  {    524287u, 0x00002001u, 0x00006001u, 18u},
  {   1048573u, 0x00003001u, 0x00005001u, 19u},
  {   2097143u, 0x00004801u, 0x00005801u, 20u},
  {   4194301u, 0x00000c01u, 0x00001401u, 21u},
  {   8388593u, 0x00001e01u, 0x00002201u, 22u},
  {  16777213u, 0x00000301u, 0x00000501u, 23u},
  {  33554393u, 0x00001381u, 0x00001481u, 24u},
  {  67108859u, 0x00000141u, 0x000001c1u, 25u},
  { 134217689u, 0x000004e1u, 0x00000521u, 26u},
  { 268435399u, 0x00000391u, 0x000003b1u, 27u},
  { 536870909u, 0x00000019u, 0x00000029u, 28u},
  {1073741789u, 0x0000008du, 0x00000095u, 29u},
  {2147483647u, 0x00000003u, 0x00000007u, 30u},
  {4294967291u, 0x00000006u, 0x00000008u, 31u},
};

// The array is replaced by this row's size when htab_empty finds it larger
// than 1 MiB: 251 slots, the prime for 128.
static const unsigned int EMPTY_SHRINK_INDEX = 5;

// Binary search for the first row whose prime is at least n. Rows below low are known to be too
// small, and rows from high on are known to be big enough or past the end. For n = 100 it settles
// on row 4, the prime 127; n = 7 gives row 0 and n = 8 gives row 1. A value above the largest
// prime gives HTAB_PRIME_TAB_ROWS, which is not a valid row.
unsigned int prime_tab_lower_bound(unsigned long n) {
  unsigned int low = 0;
  unsigned int high = HTAB_PRIME_TAB_ROWS;

  while (low != high) {
    unsigned int mid = low + (high - low) / 2;
    if (n > prime_tab[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// Turns the past-the-end result into an abort, so callers index prime_tab with the returned row
// without checking it.
unsigned int higher_prime_index(unsigned long n) {
  unsigned int low = prime_tab_lower_bound(n);
  if (low == HTAB_PRIME_TAB_ROWS) {
    fprintf(stderr, "Cannot find prime bigger than %lu\n", n);
    abort();
  }
  return low;
}

// The lookup2 mix of three 32-bit values.
#define mix(a, b, c)                                                                    \
  do {                                                                                  \
    a -= b; a -= c; a ^= (c >> 13);                                                     \
    b -= c; b -= a; b ^= (a << 8);                                                      \
    c -= a; c -= b; c ^= (b >> 13);                                                     \
    a -= b; a -= c; a ^= (c >> 12);                                                     \
    b -= c; b -= a; b ^= (a << 16);                                                     \
    c -= a; c -= b; c ^= (b >> 5);                                                      \
    a -= b; a -= c; a ^= (c >> 3);                                                      \
    b -= c; b -= a; b ^= (a << 10);                                                     \
    c -= a; c -= b; c ^= (b >> 15);                                                     \
  } while (0)

// Hash of a pointer value: the mix of its two 32-bit halves.
static hashval_t hash_pointer(const void *p) {
  // Widened to 64 bits first, so that the shift by 32 is defined even where pointers have 32 bits;
  // the upper half is then zero.
  std::uint64_t v = (std::uint64_t)(std::uintptr_t)p;
  hashval_t a = 0x9e3779b9u + (hashval_t)(v >> 32);
  hashval_t b = 0x9e3779b9u + (hashval_t)(v & 0xffffffffu);
  hashval_t c = 0x42135234u;
  mix(a, b, c);
  return c;
}

// Identity only: two separate objects with equal contents count as different.
int htab_eq_pointer(const void *p1, const void *p2) {
  return p1 == p2;
}

htab_hash htab_hash_pointer = hash_pointer;

// Works modulo 2^32, so the subtraction may wrap: "a" gives 97 - 113 = -16, stored as 0xfffffff0.
// Bytes are read as unsigned char, which keeps the result the same whether plain char is signed or
// not.
hashval_t htab_hash_string(const void *p) {
  const unsigned char *str = (const unsigned char *)p;
  hashval_t r = 0;
  unsigned char c;

  while ((c = *str++) != 0)
    r = r * 67 + c - 113;
  return r;
}

// Four bytes as a little-endian word, whatever the host's byte order.
static inline hashval_t le32(const unsigned char *k) {
  // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
  // would run into the sign bit. Bytes 78 56 34 12 in hex give 0x12345678.
  return (hashval_t)k[0] | ((hashval_t)k[1] << 8) | ((hashval_t)k[2] << 16) |
         ((hashval_t)k[3] << 24);
}

// Consumes 12 bytes per round into a, b and c, then folds in the remaining 0 to 11 bytes with the
// length and mixes once more. Passing an earlier result as initval chains several buffers into one
// hash, and the order of the buffers then matters.
hashval_t iterative_hash(const void *k_in, std::size_t length, hashval_t initval) {
  const unsigned char *k = (const unsigned char *)k_in;
  hashval_t a = 0x9e3779b9u;
  hashval_t b = 0x9e3779b9u;
  hashval_t c = initval;
  std::size_t len = length;

  while (len >= 12) {
    a += le32(k);
    b += le32(k + 4);
    c += le32(k + 8);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }

  // The length goes into the low byte of c, so the last three tail bytes
  // start at bit 8.
  c += (hashval_t)length;
  // Each case adds one byte and falls through to the lower ones. With length 17 one full round
  // leaves len = 5: case 5 adds k[4] to b, cases 4 to 1 fill a, and c receives only the length.
  switch (len) {
    case 11: c += (hashval_t)k[10] << 24; [[fallthrough]];
    case 10: c += (hashval_t)k[9] << 16; [[fallthrough]];
    case 9: c += (hashval_t)k[8] << 8; [[fallthrough]];
    case 8: b += (hashval_t)k[7] << 24; [[fallthrough]];
    case 7: b += (hashval_t)k[6] << 16; [[fallthrough]];
    case 6: b += (hashval_t)k[5] << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += (hashval_t)k[3] << 24; [[fallthrough]];
    case 3: a += (hashval_t)k[2] << 16; [[fallthrough]];
    case 2: a += (hashval_t)k[1] << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  mix(a, b, c);
  return c;
}

#undef mix

// Counts slots, not entries.
std::size_t htab_size(htab_t htab) {
  return htab->size;
}

// n_elements also counts deleted markers, because they lengthen probe paths just as entries do.
// After five insertions into fresh slots and two removals it is still 5 with n_deleted = 2, so 3
// entries are live.
std::size_t htab_elements(htab_t htab) {
  return htab->n_elements - htab->n_deleted;
}

// Average number of extra probes per search: 4 searches with 6 collisions give 1.5. The test for
// zero avoids dividing by it.
double htab_collisions(htab_t htab) {
  if (htab->searches == 0)
    return 0.0;
  return (double)htab->collisions / htab->searches;
}

// Creation.

htab_t htab_create_typed_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f,
                               htab_del del_f, htab_alloc alloc_tab_f, htab_alloc alloc_f,
                               htab_free free_f) {
  // The requested size is rounded up to a prime from the table, so 100 yields 127 slots.
  unsigned int size_prime_index = higher_prime_index(size);
  size = prime_tab[size_prime_index].prime;

  htab_t result = (htab_t)(*alloc_tab_f)(1, sizeof(struct htab));
  if (result == NULL)
    return NULL;
  // Both blocks must come back zero-filled. The slots are not initialised here and have to read as
  // HTAB_EMPTY_ENTRY, and the counters and the with-argument hooks in the struct are never
  // assigned.
  result->entries = (void **)(*alloc_f)(size, sizeof(void *));
  if (result->entries == NULL) {
    if (free_f != NULL)
      (*free_f)(result);
    return NULL;
  }
  result->size = size;
  result->size_prime_index = size_prime_index;
  result->hash_f = hash_f;
  result->eq_f = eq_f;
  result->del_f = del_f;
  result->alloc_f = alloc_f;
  result->free_f = free_f;
  return result;
}

htab_t htab_create_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                         htab_alloc alloc_f, htab_free free_f) {
  return htab_create_typed_alloc(size, hash_f, eq_f, del_f, alloc_f, alloc_f, free_f);
}

// Same steps as htab_create_typed_alloc, but alloc_f and free_f of the struct stay at the zero the
// allocator supplied. free_block depends on that, since it tries free_f first.
htab_t htab_create_alloc_ex(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                            void *alloc_arg, htab_alloc_with_arg alloc_f,
                            htab_free_with_arg free_f) {
  unsigned int size_prime_index = higher_prime_index(size);
  size = prime_tab[size_prime_index].prime;

  htab_t result = (htab_t)(*alloc_f)(alloc_arg, 1, sizeof(struct htab));
  if (result == NULL)
    return NULL;
  result->entries = (void **)(*alloc_f)(alloc_arg, size, sizeof(void *));
  if (result->entries == NULL) {
    if (free_f != NULL)
      (*free_f)(alloc_arg, result);
    return NULL;
  }
  result->size = size;
  result->size_prime_index = size_prime_index;
  result->hash_f = hash_f;
  result->eq_f = eq_f;
  result->del_f = del_f;
  result->alloc_arg = alloc_arg;
  result->alloc_with_arg_f = alloc_f;
  result->free_with_arg_f = free_f;
  return result;
}

static void *xcalloc_hook(std::size_t nelem, std::size_t elsize) {
  return xcalloc(nelem, elsize);
}

static void *calloc_hook(std::size_t nelem, std::size_t elsize) {
  return calloc(nelem, elsize);
}

static void free_hook(void *p) {
  free(p);
}

htab_t htab_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, xcalloc_hook, free_hook);
}

// calloc may fail, and the table keeps the hook for later arrays. Callers must therefore expect a
// null table here and a null slot from an inserting search that has to rebuild.
htab_t htab_try_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, calloc_hook, free_hook);
}

// Stored entries are not rehashed. On a table that already holds entries, the new hash_f must give
// them the same values as before, or searches will follow the wrong probe path.
void htab_set_functions_ex(htab_t htab, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                           void *alloc_arg, htab_alloc_with_arg alloc_f,
                           htab_free_with_arg free_f) {
  htab->hash_f = hash_f;
  htab->eq_f = eq_f;
  htab->del_f = del_f;
  htab->alloc_arg = alloc_arg;
  htab->alloc_with_arg_f = alloc_f;
  htab->free_with_arg_f = free_f;
}

// Storage of slot arrays: the with-argument allocator when set, else the
// plain one; release through free_f, or free_with_arg_f when only that is
// set.

static void **alloc_entries(htab_t htab, std::size_t n) {
  // Callers use the result without clearing it, so either allocator must return zeroed memory. A
  // null result is passed on for them to handle.
  if (htab->alloc_with_arg_f != NULL)
    return (void **)(*htab->alloc_with_arg_f)(htab->alloc_arg, n, sizeof(void *));
  return (void **)(*htab->alloc_f)(n, sizeof(void *));
}

static void free_block(htab_t htab, void *p) {
  if (htab->free_f != NULL)
    (*htab->free_f)(p);
  else if (htab->free_with_arg_f != NULL)
    (*htab->free_with_arg_f)(htab->alloc_arg, p);
}

static void delete_live_entries(htab_t htab) {
  if (htab->del_f == NULL)
    return;
  // The test compares before decrementing, so the unsigned index runs from size - 1 down to 0 and
  // stops there. The slots keep their now stale pointers; the caller has to clear or release the
  // array next.
  for (std::size_t i = htab->size; i-- > 0;) {
    void *x = htab->entries[i];
    if (x != HTAB_EMPTY_ENTRY && x != HTAB_DELETED_ENTRY)
      (*htab->del_f)(x);
  }
}

// The struct goes last because free_block reads the release hooks and alloc_arg from it.
void htab_delete(htab_t htab) {
  delete_live_entries(htab);
  void **entries = htab->entries;
  free_block(htab, entries);
  free_block(htab, htab);
}

void htab_empty(htab_t htab) {
  delete_live_entries(htab);

  // A big array is given back rather than cleared, so that an emptied
  // table costs little to keep and to walk.
  if (htab->size > 1024 * 1024 / sizeof(void *)) {
    std::size_t nsize = prime_tab[EMPTY_SHRINK_INDEX].prime;
    // Allocated before the old array is released, so a failure still leaves an array to clear.
    // With 8-byte pointers the limit is 131072 slots: a table of 131071 is cleared in place, one
    // of 262139 is replaced.
    void **nentries = alloc_entries(htab, nsize);
    if (nentries != NULL) {
      free_block(htab, htab->entries);
      htab->entries = nentries;
      // The size and its row change together: the reductions read the row.
      htab->size = nsize;
      htab->size_prime_index = EMPTY_SHRINK_INDEX;
      htab->n_elements = 0;
      htab->n_deleted = 0;
      return;
    }
    // No replacement: keep the old array and clear it.
  }
  memset(htab->entries, 0, htab->size * sizeof(void *));
  htab->n_elements = 0;
  htab->n_deleted = 0;
}

// The first empty slot on the probe path of HASH, for rebuilding a table
// that holds no deleted markers and no duplicate of the entry.
static void **find_empty_slot_for_expand(htab_t htab, hashval_t hash) {
  // No call to eq_f is needed, as any empty slot on the path will do. The loop ends because
  // htab_expand picks a size of at least twice the live count.
  hashval_t index = htab_mod(hash, htab);
  std::size_t size = htab_size(htab);
  void **slot = htab->entries + index;

  if (*slot == HTAB_EMPTY_ENTRY)
    return slot;

  hashval_t hash2 = htab_mod_m2(hash, htab);
  for (;;) {
    index += hash2;
    if (index >= size)
      index -= size;
    slot = htab->entries + index;
    if (*slot == HTAB_EMPTY_ENTRY)
      return slot;
  }
}

// Rebuilds the table: grows it when live entries fill more than half of it,
// shrinks it when they fill less than an eighth of a table larger than 32
// slots, otherwise keeps the size and only drops the deleted markers.
// Returns 0, leaving the table as it was, when no new array can be had.
static int htab_expand(htab_t htab) {
  // With 61 slots, 46 live entries need 92 and move to 127 slots; 26 live entries keep 61, since
  // 52 is not above 61 and 208 is not below it; 5 live entries ask for 10 and shrink to 13.
  void **oentries = htab->entries;
  unsigned int oindex = htab->size_prime_index;
  std::size_t osize = htab->size;
  std::size_t elts = htab_elements(htab);
  unsigned int nindex;
  std::size_t nsize;

  if (elts * 2 > osize || (elts * 8 < osize && osize > 32)) {
    nindex = higher_prime_index(elts * 2);
    nsize = prime_tab[nindex].prime;
  } else {
    nindex = oindex;
    nsize = osize;
  }

  void **nentries = alloc_entries(htab, nsize);
  if (nentries == NULL)
    return 0;
  // The new array, size and row must be in place before the copy, because
  // find_empty_slot_for_expand reads them from the table. The old array stays reachable only
  // through oentries and osize.
  htab->entries = nentries;
  htab->size = nsize;
  htab->size_prime_index = nindex;
  htab->n_elements -= htab->n_deleted;
  htab->n_deleted = 0;

  // Hashes are not stored, so hash_f runs again on every live entry. A hash passed to the
  // _with_hash functions must therefore equal what hash_f gives for the stored entry, or the entry
  // is lost after a rebuild.
  for (std::size_t i = 0; i < osize; i++) {
    void *x = oentries[i];
    if (x != HTAB_EMPTY_ENTRY && x != HTAB_DELETED_ENTRY)
      *find_empty_slot_for_expand(htab, (*htab->hash_f)(x)) = x;
  }

  // From here on, slot pointers obtained before the rebuild are dangling.
  free_block(htab, oentries);
  return 1;
}

// Returns the stored entry, or HTAB_EMPTY_ENTRY when the path ends without a match. It never
// rebuilds, but it does write the two statistics counters. eq_f receives the stored entry first
// and the sought element second.
void *htab_find_with_hash(htab_t htab, const void *element, hashval_t hash) {
  std::size_t size = htab_size(htab);

  htab->searches++;
  hashval_t index = htab_mod(hash, htab);
  void *entry = htab->entries[index];
  if (entry == HTAB_EMPTY_ENTRY ||
      (entry != HTAB_DELETED_ENTRY && (*htab->eq_f)(entry, element)))
    return entry;

  hashval_t hash2 = htab_mod_m2(hash, htab);
  // Deleted markers are stepped over, since a match may have been placed beyond them. The loop
  // relies on at least one empty slot, which the three-quarters rule in htab_find_slot_with_hash
  // preserves.
  for (;;) {
    htab->collisions++;
    // Index and step are both below size, so one subtraction brings the sum back into range: index
    // 5 and step 4 in 7 slots give 9 - 7 = 2.
    index += hash2;
    if (index >= size)
      index -= size;
    entry = htab->entries[index];
    if (entry == HTAB_EMPTY_ENTRY ||
        (entry != HTAB_DELETED_ENTRY && (*htab->eq_f)(entry, element)))
      return entry;
  }
}

void *htab_find(htab_t htab, const void *element) {
  return htab_find_with_hash(htab, element, (*htab->hash_f)(element));
}

// With INSERT, a match returns its occupied slot, otherwise an empty one that the caller must
// fill, as it is already counted. Null then means the rebuild got no memory. With NO_INSERT, null
// means absent.
void **htab_find_slot_with_hash(htab_t htab, const void *element, hashval_t hash,
                                enum insert_option insert) {
  // Markers count towards the load, so many removals also lead to a rebuild. With 7 slots, 5 used
  // pass (20 < 21) and the insertion leaves one slot empty; 6 used rebuild first. This happens
  // even if the element turns out to be present.
  if (insert == INSERT && htab->n_elements * 4 >= htab->size * 3) {
    if (htab_expand(htab) == 0)
      return NULL;
  }

  std::size_t size = htab_size(htab);
  void **first_deleted_slot = NULL;

  htab->searches++;
  hashval_t index = htab_mod(hash, htab);
  void *entry = htab->entries[index];
  if (entry == HTAB_EMPTY_ENTRY)
    goto empty_entry;
  else if (entry == HTAB_DELETED_ENTRY)
    first_deleted_slot = &htab->entries[index];
  else if ((*htab->eq_f)(entry, element))
    return &htab->entries[index];

  {
    // The enclosing braces limit the scope of hash2, because a goto may not jump forward past its
    // initialisation while it stays in scope.
    hashval_t hash2 = htab_mod_m2(hash, htab);
    for (;;) {
      htab->collisions++;
      index += hash2;
      if (index >= size)
        index -= size;
      entry = htab->entries[index];
      if (entry == HTAB_EMPTY_ENTRY)
        goto empty_entry;
      else if (entry == HTAB_DELETED_ENTRY) {
        // Only the first marker is remembered, which keeps the new entry early on its path. The
        // search still goes on, as the element itself may lie further along.
        if (first_deleted_slot == NULL)
          first_deleted_slot = &htab->entries[index];
      } else if ((*htab->eq_f)(entry, element))
        return &htab->entries[index];
    }
  }

empty_entry:
  if (insert == NO_INSERT)
    return NULL;

  if (first_deleted_slot != NULL) {
    // The marker was already part of n_elements, so only n_deleted changes when its slot is
    // reused.
    htab->n_deleted--;
    *first_deleted_slot = HTAB_EMPTY_ENTRY;
    return first_deleted_slot;
  }

  // index still names the empty slot that ended the search.
  htab->n_elements++;
  return &htab->entries[index];
}

void **htab_find_slot(htab_t htab, const void *element, enum insert_option insert) {
  return htab_find_slot_with_hash(htab, element, (*htab->hash_f)(element), insert);
}

// An absent element is ignored. NO_INSERT keeps the search from rebuilding the table.
void htab_remove_elt_with_hash(htab_t htab, const void *element, hashval_t hash) {
  void **slot = htab_find_slot_with_hash(htab, element, hash, NO_INSERT);
  if (slot == NULL)
    return;

  if (htab->del_f != NULL)
    (*htab->del_f)(*slot);
  *slot = HTAB_DELETED_ENTRY;
  // The slot gets a marker rather than becoming empty, which would cut off entries further along
  // the same path. n_elements stays as it is until the marker is reused or dropped.
  htab->n_deleted++;
}

void htab_remove_elt(htab_t htab, const void *element) {
  htab_remove_elt_with_hash(htab, element, (*htab->hash_f)(element));
}

// Removes an entry by its slot without a new search. The array is neither moved nor resized, so a
// traversal callback may clear the slot it was given.
void htab_clear_slot(htab_t htab, void **slot) {
  // Compare addresses as integers: the slot may point anywhere.
  std::uintptr_t s = (std::uintptr_t)slot;
  std::uintptr_t lo = (std::uintptr_t)htab->entries;
  std::uintptr_t hi = (std::uintptr_t)(htab->entries + htab_size(htab));
  // The range and alignment tests come first, so that *slot is read only when it really is a slot
  // of this table.
  if (s < lo || s >= hi || (s - lo) % sizeof(void *) != 0 || *slot == HTAB_EMPTY_ENTRY ||
      *slot == HTAB_DELETED_ENTRY)
    abort();

  if (htab->del_f != NULL)
    (*htab->del_f)(*slot);
  *slot = HTAB_DELETED_ENTRY;
  htab->n_deleted++;
}

// The callback gets the slot, not the entry, and stops the walk by returning 0. The bounds are
// taken once, so it must not insert: a rebuild would leave slot pointing into a released array.
void htab_traverse_noresize(htab_t htab, htab_trav callback, void *info) {
  void **slot = htab->entries;
  void **limit = slot + htab_size(htab);

  for (; slot < limit; slot++) {
    void *x = *slot;
    if (x != HTAB_EMPTY_ENTRY && x != HTAB_DELETED_ENTRY)
      if (!(*callback)(slot, info))
        break;
  }
}

void htab_traverse(htab_t htab, htab_trav callback, void *info) {
  std::size_t size = htab_size(htab);
  // Shrinks a sparse table first, so the walk passes fewer empty slots: 7 live entries in 61 slots
  // move to 31. The result can be ignored, because a failed rebuild leaves the table intact.
  if (htab_elements(htab) * 8 < size && size > 32)
    htab_expand(htab);

  htab_traverse_noresize(htab, callback, info);
}
