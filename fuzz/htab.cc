// Streams of table operations checked against a plain membership model:
// insertions, finds, both kinds of removal, traversals that stop early,
// emptying, and allocations that fail on demand.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/hashtab.h"

namespace {

// The table stores pointers to these, so an entry has two identities: its key, which lookups
// compare, and its address in g_elems, which the checks compare.
struct Elem {
  unsigned key;
};

const unsigned kKeys = 256;
Elem g_elems[kKeys];
// The model: g_present[k] is true exactly while the table should hold &g_elems[k]. Each operation
// must be checked before this is updated, since the checks read the old state.
bool g_present[kKeys];
// Counts elem_del calls per key within one input, so that a missed or doubled deletion shows up as
// a wrong difference.
unsigned g_deletions[kKeys];
unsigned g_hash_mode;
hashval_t g_seed;
bool g_fail_next;

void check(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "htab fuzz: %s\n", what);
    __builtin_trap();
  }
}

// The result depends only on key, mode and seed. The last two must stay fixed while a table lives,
// or its stored entries could no longer be found.
hashval_t elem_hash(const void *p) {
  unsigned key = static_cast<const Elem *>(p)->key;
  switch (g_hash_mode) {
    case 0: return iterative_hash(&key, sizeof key, g_seed);
    case 1: return key % 3 + g_seed;           // long probe chains
    case 2: return 0xffffffffu;                // every element on one path
    default: return key * 0x9e3779b1u ^ g_seed;
  }
}

int elem_eq(const void *a, const void *b) {
  return static_cast<const Elem *>(a)->key == static_cast<const Elem *>(b)->key;
}

// Frees nothing, because the elements are static. Comparing the address also catches a stack probe
// that was stored in place of the real element.
void elem_del(void *p) {
  unsigned key = static_cast<Elem *>(p)->key;
  check(key < kKeys && p == &g_elems[key], "deletion of a foreign pointer");
  g_deletions[key]++;
}

void *fuzz_alloc(size_t n, size_t size) {
  // One armed failure serves one allocation. The flag stays set across operations until an
  // allocation uses it up or operation 9 clears it.
  if (g_fail_next) {
    g_fail_next = false;
    return nullptr;
  }
  return calloc(n, size);
}

void fuzz_free(void *p) {
  free(p);
}

unsigned model_count() {
  unsigned n = 0;
  for (unsigned k = 0; k < kKeys; k++)
    n += g_present[k];
  return n;
}

void check_invariants(htab_t t) {
  check(t->size_prime_index < HTAB_PRIME_TAB_ROWS, "prime index out of range");
  check(t->size == prime_tab[t->size_prime_index].prime, "size and prime index disagree");
  check(t->n_deleted <= t->n_elements, "more deleted than used slots");
  // Deleted slots count in n_elements too. Probing for an absent key ends only at an empty slot,
  // so one must remain.
  check(t->n_elements < t->size, "no empty slot left");
  check(htab_elements(t) == model_count(), "element count");
}

struct Walk {
  unsigned left;
  unsigned visited;
  bool seen[kKeys];
};

int walk_slot(void **slot, void *info) {
  Walk *w = static_cast<Walk *>(info);
  void *x = *slot;
  // The two markers are not real pointers, so this test has to come before the key is read.
  check(x != HTAB_EMPTY_ENTRY && x != HTAB_DELETED_ENTRY, "walk reached a free slot");
  unsigned key = static_cast<Elem *>(x)->key;
  check(key < kKeys && x == &g_elems[key] && g_present[key], "walk found a stray entry");
  check(!w->seen[key], "walk visited an entry twice");
  w->seen[key] = true;
  w->visited++;
  // Returning zero stops the walk. Starting with left = 3, the third visit brings it to zero and
  // is the last.
  return --w->left != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  // The globals outlive a call, so each input starts from a clean model.
  for (unsigned k = 0; k < kKeys; k++) {
    g_elems[k].key = k;
    g_present[k] = false;
    g_deletions[k] = 0;
  }
  g_fail_next = false;

  // A table of more than 1 MiB of slots (for the emptying rule) is slow to
  // walk, so only one first byte asks for it.
  static const size_t kSizes[] = {0, 1, 7, 8, 13, 14, 31, 32, 33, 100, 300, 1021};
  size_t initial = data[0] == 0xff ? 131073 : kSizes[data[0] % (sizeof kSizes / sizeof kSizes[0])];
  // The first byte picks both size and mode: 0x25 is 37, and 37 % 12 = 1 gives initial size 1,
  // while its high bits give mode 2.
  g_hash_mode = (data[0] >> 4) & 3;
  g_seed = data[1] * 0x01010101u;
  htab_t t = htab_create_alloc(initial, elem_hash, elem_eq, elem_del, fuzz_alloc, fuzz_free);
  check(t != nullptr, "creation failed");
  check(t->size >= initial && t->size == prime_tab[higher_prime_index(initial)].prime,
        "creation size");

  size_t i = 2;
  unsigned ops = 0;
  // Each operation takes two bytes, and a lone last byte is ignored. A key is one byte, so it is
  // always below kKeys.
  while (i + 1 < size) {
    unsigned op = data[i] % 10;
    unsigned key = data[i + 1];
    i += 2;
    Elem *e = &g_elems[key];
    // A separate object with the same key, so lookups must succeed through elem_eq and not by
    // address.
    Elem probe = {key};
    switch (op) {
      case 0:
      case 1:
      case 2: {
        // Read before the call, because fuzz_alloc clears the flag when it fails.
        bool armed = g_fail_next;
        void **slot = htab_find_slot(t, &probe, INSERT);
        if (slot == nullptr) {
          check(armed, "insertion failed without an allocation failure");
          break;
        }
        check(slot >= t->entries && slot < t->entries + t->size, "slot outside the table");
        // An empty slot is handed over for the caller to fill. On a null result nothing is stored
        // and the model stays as it was.
        if (*slot == HTAB_EMPTY_ENTRY) {
          check(!g_present[key], "present key got an empty slot");
          *slot = e;
          g_present[key] = true;
        } else {
          check(g_present[key] && *slot == e, "insertion found the wrong entry");
        }
        break;
      }
      case 3: {
        void *found = htab_find(t, &probe);
        check(found == (g_present[key] ? e : nullptr), "find disagrees with the model");
        break;
      }
      case 4: {
        unsigned before = g_deletions[key];
        htab_remove_elt(t, &probe);
        check(g_deletions[key] == before + (g_present[key] ? 1 : 0), "removal deletions");
        g_present[key] = false;
        break;
      }
      case 5: {
        void **slot = htab_find_slot(t, &probe, NO_INSERT);
        check((slot != nullptr) == g_present[key], "slot lookup disagrees with the model");
        if (slot != nullptr) {
          check(*slot == e, "slot holds the wrong entry");
          unsigned before = g_deletions[key];
          htab_clear_slot(t, slot);
          check(g_deletions[key] == before + 1, "clearing a slot deletes its entry once");
          // The marker keeps probe chains that pass through this slot connected; an empty slot
          // would cut them off.
          check(*slot == HTAB_DELETED_ENTRY, "cleared slot not marked deleted");
          g_present[key] = false;
        }
        break;
      }
      case 6:
      case 7: {
        Walk w;
        memset(&w, 0, sizeof w);
        // Operation 6 stops after key + 1 entries, while operation 7 has a limit that 256 keys
        // can't reach.
        w.left = op == 6 ? key + 1 : ~0u;
        size_t before = t->size;
        bool armed = g_fail_next;
        if (op == 6)
          htab_traverse(t, walk_slot, &w);
        else
          htab_traverse_noresize(t, walk_slot, &w);
        unsigned live = model_count();
        // With key 4, ten live entries give 5 visits and three live entries give 3.
        check(w.visited == (live < key + 1 || op == 7 ? live : key + 1), "walk length");
        // Only the plain traversal may shrink a sparse table. With 10 live entries in 127 slots,
        // 80 < 127, so the new size is the prime chosen for 20. If the allocation fails, the old
        // size may stay.
        if (op == 7)
          check(t->size == before, "traversal without resizing resized");
        else if (live * 8 < before && before > 32)
          check(t->size == prime_tab[higher_prime_index(live * 2)].prime ||
                    (armed && t->size == before),
                "traversal shrink");
        else
          check(t->size == before, "traversal resized a table it should keep");
        break;
      }
      case 8: {
        size_t before = t->size;
        bool armed = g_fail_next;
        unsigned expected[kKeys];
        for (unsigned k = 0; k < kKeys; k++)
          expected[k] = g_deletions[k] + (g_present[k] ? 1 : 0);
        htab_empty(t);
        for (unsigned k = 0; k < kKeys; k++) {
          check(g_deletions[k] == expected[k], "emptying deletes each live entry once");
          g_present[k] = false;
        }
        check(t->n_elements == 0 && t->n_deleted == 0, "emptied counts");
        // 131072 slots of 8-byte pointers make 1 MiB. Above that, emptying also shrinks the table,
        // but the resulting size is not checked when a failure was armed.
        if (before > 131072 && !armed)
          check(t->size == 251 && t->size_prime_index == 5, "emptied big table");
        else if (before <= 131072)
          check(t->size == before, "emptied small table resized");
        for (size_t s = 0; s < t->size; s++)
          check(t->entries[s] == HTAB_EMPTY_ENTRY, "emptied table holds an entry");
        break;
      }
      case 9:
        g_fail_next = (key & 1) != 0;
        break;
    }
    check_invariants(t);
    // Looks up every present key after each 16th operation and after the last one, which finds
    // entries lost by an earlier resize or removal.
    if (++ops % 16 == 0 || i + 1 >= size)
      for (unsigned k = 0; k < kKeys; k++)
        if (g_present[k])
          check(htab_find(t, &g_elems[k]) == &g_elems[k], "present key not found");
  }

  // Deleting the table must run elem_del once for each entry still live, and not again for those
  // already removed.
  unsigned expected[kKeys];
  for (unsigned k = 0; k < kKeys; k++)
    expected[k] = g_deletions[k] + (g_present[k] ? 1 : 0);
  g_fail_next = false;
  htab_delete(t);
  for (unsigned k = 0; k < kKeys; k++)
    check(g_deletions[k] == expected[k], "deletions at the end");
  return 0;
}
