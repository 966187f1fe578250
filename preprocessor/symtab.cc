// The interned-string table: hashing, lookup with open addressing and
// double hashing, expansion, visiting, purging, loading and statistics.
#include "preprocessor/symtab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/xmalloc.h"

// Interns strings: equal byte sequences share one node, so callers can compare node pointers
// instead of text. A lookup masks the hash to a home slot, then steps by a second odd stride until
// it finds the string or an empty slot. When inserting, it takes a node from the table's
// alloc_node callback, copies the text and doubles the array once the load reaches three quarters.
// Purging leaves markers in the slots so that longer probe paths stay connected, and lookups reuse
// them. A caller may also install a ready-made array, whose ownership flag decides who frees it.
unsigned int ht_calc_hash(const unsigned char *str, std::size_t len) {
  unsigned int r = 0;
  for (std::size_t i = 0; i < len; ++i)
    r = ht_hash_step(r, str[i]);
  return ht_hash_finish(r, len);
}

// The table starts with 2^order slots; a power of two is what lets hash & (nslots - 1) stand for
// the modulus. Zeroed memory leaves alloc_node null, so the caller must set it before the first
// lookup that inserts.
cpp_hash_table *ht_create(unsigned int order) {
  unsigned int nslots = 1U << order;
  cpp_hash_table *table = (cpp_hash_table *)xcalloc(1, sizeof(cpp_hash_table));
  // Alignment 1 (mask 0): the strings are packed byte after byte.
  obstack_specify_allocation(&table->stack, 0, 1, xmalloc, std::free);
  table->entries = (hashnode *)xcalloc(nslots, sizeof(hashnode));
  table->entries_owned = true;
  table->nslots = nslots;
  return table;
}

// Freeing the obstack down to null releases all its chunks, so strings stored there die with the
// table. Nodes are not freed here, nor is an array the table does not own.
void ht_destroy(cpp_hash_table *table) {
  obstack_free(&table->stack, nullptr);
  if (table->entries_owned)
    std::free(table->entries);
  std::free(table);
}

// Doubles the slots and re-inserts every live node; deleted markers go.
static void ht_expand(cpp_hash_table *table) {
  unsigned int size = table->nslots * 2;
  unsigned int sizemask = size - 1;
  hashnode *nentries = (hashnode *)xcalloc(size, sizeof(hashnode));
  for (unsigned int i = 0; i < table->nslots; ++i) {
    hashnode p = table->entries[i];
    if (p == nullptr || p == HT_DELETED)
      continue;
    // The live nodes are already distinct, so re-insertion needs no string comparison, only a free
    // slot found from the stored hash.
    unsigned int index = p->hash_value & sizemask;
    if (nentries[index] != nullptr) {
      unsigned int hash2 = ((p->hash_value * 17) & sizemask) | 1;
      do
        index = (index + hash2) & sizemask;
      while (nentries[index] != nullptr);
    }
    nentries[index] = p;
  }
  if (table->entries_owned)
    std::free(table->entries);
  // The new array was allocated here, so the table owns it even when the old one was borrowed
  // through ht_load.
  table->entries_owned = true;
  table->entries = nentries;
  table->nslots = size;
}

// The length test must precede memcmp, which reads len bytes from both strings.
static bool node_matches(hashnode node, const unsigned char *str, std::size_t len, unsigned int hash) {
  return node->hash_value == hash && node->len == len && std::memcmp(node->str, str, len) == 0;
}

hashnode ht_lookup(cpp_hash_table *table, const unsigned char *str, std::size_t len, ht_lookup_option insert) {
  return ht_lookup_with_hash(table, str, len, ht_calc_hash(str, len), insert);
}

// The hash must equal ht_calc_hash(str, len): it is stored in the node and decides the slot now
// and at each expansion. Null comes back only for an absent string under HT_NO_INSERT.
hashnode ht_lookup_with_hash(cpp_hash_table *table, const unsigned char *str, std::size_t len, unsigned int hash,
                             ht_lookup_option insert) {
  unsigned int sizemask = table->nslots - 1;
  unsigned int index = hash & sizemask;
  hashnode *deleted = nullptr;
  hashnode *target = nullptr;
  table->searches++;

  hashnode node = table->entries[index];
  if (node == nullptr) {
    target = &table->entries[index];
  } else {
    if (node == HT_DELETED)
      deleted = &table->entries[index];
    else if (node_matches(node, str, len, hash))
      return node;

    // Probe until an empty slot, but at most nslots times: an array that
    // ht_load installed may have no empty slot at all, and an unbounded
    // probe would then never end.
    unsigned int hash2 = ((hash * 17) & sizemask) | 1;
    // The stride is odd and nslots a power of two, so nslots - 1 steps reach all slots but the
    // home one. With 8 slots and hash 13, the stride is 221 & 7 = 5 and the path is 5, 2, 7, 4, 1,
    // 6, 3, 0.
    for (unsigned int probes = 1; probes < table->nslots; ++probes) {
      table->collisions++;
      index = (index + hash2) & sizemask;
      node = table->entries[index];
      if (node == nullptr) {
        target = &table->entries[index];
        break;
      }
      // A marker cannot end the search, since the string may lie further along. The first one is
      // remembered for reuse.
      if (node == HT_DELETED) {
        if (deleted == nullptr)
          deleted = &table->entries[index];
      } else if (node_matches(node, str, len, hash)) {
        return node;
      }
    }
  }

  if (insert == HT_NO_INSERT)
    return nullptr;

  if (deleted != nullptr)
    target = deleted;
  if (target == nullptr) {
    // A full array with neither an empty slot nor a deleted marker: make
    // room first; the grown array has empty slots on every probe path.
    ht_expand(table);
    // The mask and index must be computed afresh, as the slot count has doubled.
    sizemask = table->nslots - 1;
    index = hash & sizemask;
    unsigned int hash2 = ((hash * 17) & sizemask) | 1;
    while (table->entries[index] != nullptr)
      index = (index + hash2) & sizemask;
    target = &table->entries[index];
  }

  // target points into the slot array, so alloc_node must not insert into this table: an expansion
  // would free that array.
  node = table->alloc_node(table);
  *target = node;
  node->len = (unsigned int)len;
  node->hash_value = hash;
  if (table->alloc_subobject != nullptr) {
    unsigned char *chars = (unsigned char *)table->alloc_subobject(len + 1);
    std::memcpy(chars, str, len);
    chars[len] = '\0';
    node->str = chars;
  } else {
    node->str = (const unsigned char *)obstack_copy0(&table->stack, str, len);
  }

  // With 16 slots the 12th insertion doubles the array (48 >= 48). Only slot pointers move, so
  // node stays valid to return.
  if (++table->nelements * 4 >= table->nslots * 3)
    ht_expand(table);
  return node;
}

void ht_forall(cpp_hash_table *table, ht_cb cb, const void *v) {
  for (unsigned int i = 0; i < table->nslots; ++i) {
    hashnode p = table->entries[i];
    if (p != nullptr && p != HT_DELETED && (*cb)(table->pfile, p, v) == 0)
      break;
  }
}

// A purged slot gets the marker, not null, which would cut off strings stored further along its
// probe path. The node and its text are not freed.
void ht_purge(cpp_hash_table *table, ht_cb cb, const void *v) {
  for (unsigned int i = 0; i < table->nslots; ++i) {
    hashnode p = table->entries[i];
    if (p != nullptr && p != HT_DELETED && (*cb)(table->pfile, p, v) != 0)
      table->entries[i] = HT_DELETED;
  }
}

// The array must have a power-of-two size, with each node reachable by its own hash's probe path.
// With own set, it is later released by std::free. The string store is left alone.
void ht_load(cpp_hash_table *table, hashnode *entries, unsigned int nslots, unsigned int nelements, bool own) {
  if (table->entries_owned)
    std::free(table->entries);
  table->entries = entries;
  table->nslots = nslots;
  table->nelements = nelements;
  table->entries_owned = own;
}

// Newton's iteration from s = x.  Below 1 the first step is negative (s
// starts under the root), so the loop runs at least once and tests the
// step's size, not its sign.  A negative argument (rounding) is 0.
static double approx_sqrt(double x) {
  if (x <= 0)
    return 0;
  double s = x, d;
  do {
    // For x = 0.25 the first step is -0.375, taking s to 0.625; the next is 0.1125, giving 0.5125.
    d = (s * s - x) / (2 * s);
    s -= d;
  } while ((d < 0 ? -d : d) > .0001);
  return s;
}

// The thresholds must match those in label: 10239 prints as is, 10240 as 10k and 10485760 as 10M.
static unsigned long scale(std::size_t x) { return x < 10240 ? x : x < 10 * 1024 * 1024 ? x >> 10 : x >> 20; }

static char label(std::size_t x) { return x < 10240 ? ' ' : x < 10 * 1024 * 1024 ? 'k' : 'M'; }

// A zero denominator (a fresh table) gives 0 rather than "nan".
static double ratio(double num, double den) { return den == 0 ? 0 : num / den; }

void ht_dump_statistics(cpp_hash_table *table) {
  std::size_t nelts = 0, nids = 0, overhead, headers;
  std::size_t total_bytes = 0, longest = 0, deleted = 0;
  double sum_of_squares = 0, exp_len, exp_len2, exp2_len;

  for (unsigned int i = 0; i < table->nslots; ++i) {
    hashnode p = table->entries[i];
    if (p == HT_DELETED) {
      deleted++;
    } else if (p != nullptr) {
      std::size_t n = p->len;
      nids++;
      total_bytes += n;
      sum_of_squares += (double)n * n;
      if (n > longest)
        longest = n;
    }
  }
  nelts = table->nelements;
  headers = (std::size_t)table->nslots * sizeof(hashnode);

  std::fprintf(stderr, "\nString pool\n%-32s%lu\n", "entries:", (unsigned long)nelts);
  std::fprintf(stderr, "%-32s%lu (%.2f%%)\n", "identifiers:", (unsigned long)nids,
               ratio((double)nids * 100.0, (double)nelts));
  std::fprintf(stderr, "%-32s%lu\n", "slots:", (unsigned long)table->nslots);
  std::fprintf(stderr, "%-32s%lu\n", "deleted:", (unsigned long)deleted);

  if (table->alloc_subobject != nullptr) {
    std::fprintf(stderr, "%-32s%lu%c\n", "SPRELL bytes:", scale(total_bytes), label(total_bytes));
  } else {
    // The obstack reports whole chunks, so the overhead includes terminating NULs, chunk headers
    // and unfilled room.
    overhead = _obstack_memory_used(&table->stack) - total_bytes;
    std::fprintf(stderr, "%-32s%lu%c (%lu%c overhead)\n", "obstack bytes:", scale(total_bytes), label(total_bytes),
                 scale(overhead), label(overhead));
  }
  std::fprintf(stderr, "%-32s%lu%c\n", "table size:", scale(headers), label(headers));

  exp_len = ratio((double)total_bytes, (double)nelts);
  exp2_len = exp_len * exp_len;
  // The spread is the root of the mean square minus the squared mean: lengths 2 and 4 give 10 - 9
  // = 1, printed as 3.00 (+/- 1.00).
  exp_len2 = ratio(sum_of_squares, (double)nelts);

  std::fprintf(stderr, "%-32s%.4f\n", "coll/search:", ratio((double)table->collisions, (double)table->searches));
  std::fprintf(stderr, "%-32s%.4f\n", "ins/search:", ratio((double)nelts, (double)table->searches));
  std::fprintf(stderr, "%-32s%.2f bytes (+/- %.2f)\n", "avg. entry:", exp_len, approx_sqrt(exp_len2 - exp2_len));
  std::fprintf(stderr, "%-32s%lu\n", "longest entry:", (unsigned long)longest);
}
