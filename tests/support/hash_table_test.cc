// Hash-table templates: sizes and growth, slot-order iteration, the map
// operations, removal and emptying, the traits types, and the refusal of
// keys equal to a slot marker.
#include "support/hash-table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hashtab.h"
#include "support/sprell-none.h"
#include "support/xstrdup.h"

namespace {

using testing::ElementsAre;

// Keys hashed as themselves, so that a key's home slot is key mod size.
typedef int_hash<unsigned, 0xffffffffu, 0xfffffffeu> uint_hash;
typedef hash_map<uint_hash, int, simple_hashmap_traits<uint_hash, int>> uint_map;
typedef hash_map<const char *, int, simple_hashmap_traits<nofree_string_hash, int>> string_map;
typedef hash_map<location_hash, int> location_map;

std::vector<unsigned> keys_in_order(uint_map &m) {
  std::vector<unsigned> keys;
  for (auto it = m.begin(); it != m.end(); ++it)
    keys.push_back((*it).first);
  return keys;
}

std::vector<std::string> string_keys_in_order(string_map &m) {
  std::vector<std::string> keys;
  for (auto [k, v] : m)
    keys.push_back(k);
  return keys;
}

TEST(HashTablePrimes, HigherPrimeIndex) {
  struct {
    unsigned long n;
    unsigned index;
  } cases[] = {{0, 0},   {7, 0},   {8, 1},          {13, 1},        {14, 2},
               {31, 2},  {64, 4},  {128, 5},        {2147483647ul, 28}, {2147483648ul, 29},
               {4294967291ul, 29}, {4294967292ul, 29}, {~0ul, 29}};
  for (const auto &c : cases)
    EXPECT_EQ(c.index, hash_table_higher_prime_index(c.n)) << c.n;
  EXPECT_EQ(13u, prime_tab[hash_table_higher_prime_index(13)].prime);
  EXPECT_EQ(31u, prime_tab[hash_table_higher_prime_index(14)].prime);
}

TEST(HashMapSize, DefaultThirteenSlotsAndTheEleventhInsertGrows) {
  uint_map m;
  EXPECT_EQ(13u, m.table().size());
  for (unsigned k = 1; k <= 10; k++) {
    EXPECT_FALSE(m.put(k, (int)k * 10));
    EXPECT_EQ(13u, m.table().size()) << "after insert " << k;
  }
  EXPECT_FALSE(m.put(11, 110));
  EXPECT_EQ(31u, m.table().size());
  EXPECT_EQ(11u, m.elements());
  for (unsigned k = 1; k <= 11; k++) {
    ASSERT_NE(nullptr, m.get(k));
    EXPECT_EQ((int)k * 10, *m.get(k));
  }
  // The fill check comes before the probe, so even a put of a key that is
  // present grows a table at three quarters; a lookup never does.
  uint_map n;
  for (unsigned k = 1; k <= 10; k++)
    n.put(k, 0);
  EXPECT_NE(nullptr, n.get(10));
  EXPECT_EQ(13u, n.table().size());
  EXPECT_TRUE(n.put(10, 1));
  EXPECT_EQ(31u, n.table().size());

  hash_map<location_hash, int> sized(100);
  EXPECT_EQ(127u, sized.table().size());
}

TEST(HashMapOrder, IterationIsSlotOrder) {
  uint_map m;
  for (unsigned k : {12u, 5u, 1u, 3u})
    m.put(k, 0);
  EXPECT_THAT(keys_in_order(m), ElementsAre(1u, 3u, 5u, 12u));

  // 14 takes slot 1; 1 then probes by 1 + 1 mod 11 = 2 to slot 3, before 4.
  uint_map c;
  for (unsigned k : {14u, 1u, 4u})
    c.put(k, 0);
  EXPECT_THAT(keys_in_order(c), ElementsAre(14u, 1u, 4u));
}

// The member orders a JSON object prints, built in the order the JSON
// writer inserts its members.
TEST(HashMapOrder, JsonMemberOrders) {
  struct {
    std::vector<const char *> inserted;
    std::vector<std::string> printed;
  } cases[] = {
      {{"kind", "message", "option", "children", "locations", "fixits"},
       {"kind", "fixits", "option", "children", "locations", "message"}},
      {{"kind", "message", "children", "locations", "fixits"}, {"kind", "fixits", "children", "locations", "message"}},
      {{"kind", "message", "children", "locations"}, {"kind", "children", "locations", "message"}},
      {{"caret", "start", "finish", "label"}, {"finish", "caret", "start", "label"}},
      {{"file", "line", "column"}, {"line", "file", "column"}},
      {{"start", "next", "string"}, {"next", "string", "start"}},
  };
  for (const auto &c : cases) {
    string_map m;
    for (const char *k : c.inserted)
      m.put(k, 1);
    EXPECT_EQ(c.printed, string_keys_in_order(m));
  }
}

// Values held by the map whose destruction would show.
struct tracked {
  static int destroyed;
  int v;
  ~tracked() { destroyed++; }
};
int tracked::destroyed = 0;

// Key traits that count removals.
struct counting_hash : int_hash<int, -1, -2> {
  static int removed;
  static std::vector<int> order;
  static void remove(int &k) {
    removed++;
    order.push_back(k);
  }
};
int counting_hash::removed = 0;
std::vector<int> counting_hash::order;

typedef hash_map<int, tracked, simple_hashmap_traits<counting_hash, tracked>> tracked_map;

TEST(HashMapOps, PutOfAnExistingKeyReplacesTheValueAndDestroysNothing) {
  tracked::destroyed = 0;
  counting_hash::removed = 0;
  {
    tracked_map m;
    EXPECT_FALSE(m.put(5, tracked{1}));
    int after_temporaries = tracked::destroyed;
    EXPECT_TRUE(m.put(5, tracked{2}));
    after_temporaries++;  // the second argument
    EXPECT_EQ(2, m.get(5)->v);
    EXPECT_EQ(1u, m.elements());
    EXPECT_EQ(0, counting_hash::removed);
    EXPECT_EQ(after_temporaries, tracked::destroyed);
    // Growth moves values without destroying them.
    for (int k = 10; k < 40; k++)
      m.put(k, tracked{k});
    EXPECT_EQ(after_temporaries + 30, tracked::destroyed);
    EXPECT_EQ(2, m.get(5)->v);
  }
  // The map's destructor releases each key but destroys no value.
  EXPECT_EQ(31, counting_hash::removed);
}

TEST(HashMapOps, DestructorRemovesLastSlotFirst) {
  counting_hash::order.clear();
  {
    hash_map<int, int, simple_hashmap_traits<counting_hash, int>> m;
    for (int k : {1, 5, 3, 12})
      m.put(k, 0);
  }
  EXPECT_THAT(counting_hash::order, ElementsAre(12, 5, 3, 1));
}

TEST(HashMapOps, GetGetOrInsertRemove) {
  uint_map m;
  EXPECT_EQ(nullptr, m.get(7));
  bool existed = true;
  int &v = m.get_or_insert(7, &existed);
  EXPECT_FALSE(existed);
  EXPECT_EQ(0, v);
  v = 70;
  EXPECT_EQ(70, m.get_or_insert(7, &existed));
  EXPECT_TRUE(existed);
  m.get_or_insert(8) = 80;
  EXPECT_EQ(80, *m.get(8));
  EXPECT_EQ(2u, m.elements());

  m.remove(7);
  EXPECT_EQ(nullptr, m.get(7));
  EXPECT_EQ(1u, m.elements());
  EXPECT_EQ(2u, m.table().elements_with_deleted());
  m.remove(7);  // absent: nothing happens
  m.remove(99);
  EXPECT_EQ(1u, m.elements());

  // Reinsertion reuses the deleted slot on the probe path.
  m.put(7, 71);
  EXPECT_EQ(2u, m.table().elements_with_deleted());
  EXPECT_EQ(2u, m.elements());
  EXPECT_EQ(71, *m.get(7));
}

// Deleted slots count toward the three-quarters rule until a rebuild,
// which here keeps the size and only drops them.
TEST(HashMapOps, DeletedMarkersCountUntilARebuild) {
  uint_map m;
  for (unsigned k = 1; k <= 9; k++)
    m.put(k, 0);
  for (unsigned k = 1; k <= 5; k++)
    m.remove(k);
  EXPECT_EQ(4u, m.elements());
  EXPECT_EQ(9u, m.table().elements_with_deleted());
  m.put(100, 0);  // 9 x 4 < 39: no rebuild; slot 11, past live slot 9
  EXPECT_EQ(10u, m.table().elements_with_deleted());
  m.put(200, 0);  // 10 x 4 >= 39: rebuilt at 13 slots without markers
  EXPECT_EQ(13u, m.table().size());
  EXPECT_EQ(6u, m.table().elements_with_deleted());
  EXPECT_EQ(6u, m.elements());
  for (unsigned k : {6u, 7u, 8u, 9u, 100u, 200u})
    EXPECT_NE(nullptr, m.get(k)) << k;
}

TEST(HashMapOps, RebuildShrinksAFarTooEmptyTable) {
  uint_map m;
  for (unsigned k = 1; k <= 100; k++)
    m.put(k, 0);
  EXPECT_EQ(251u, m.table().size());
  for (unsigned k = 4; k <= 100; k++)
    m.remove(k);
  // Passing keys fill empty slots with deleted ones until an insertion
  // finds three quarters used; 3 live entries then need the prime for 6.
  unsigned k = 1000;
  for (;;) {
    m.put(k, 0);
    if (m.table().size() != 251u)
      break;
    m.remove(k++);
  }
  EXPECT_EQ(7u, m.table().size());
  EXPECT_EQ(4u, m.elements());
  EXPECT_EQ(m.elements(), m.table().elements_with_deleted());
  for (unsigned j = 1; j <= 3; j++)
    EXPECT_NE(nullptr, m.get(j));
}

TEST(HashMapOps, Empty) {
  uint_map m;
  for (unsigned k = 1; k <= 20; k++)
    m.put(k, 0);
  m.remove(3);
  m.empty();
  EXPECT_EQ(0u, m.elements());
  EXPECT_EQ(0u, m.table().elements_with_deleted());
  EXPECT_EQ(31u, m.table().size());
  EXPECT_TRUE(m.begin() == m.end());
  m.put(3, 3);
  EXPECT_EQ(3, *m.get(3));

  // More than 1 MiB of slots is given back for 251 slots.
  uint_map big;
  for (unsigned k = 1; k <= 100000; k++)
    big.put(k, 1);
  ASSERT_GT(big.table().size() * 8, 1024u * 1024u);
  big.empty();
  EXPECT_EQ(251u, big.table().size());
  EXPECT_EQ(0u, big.elements());
  for (unsigned k = 1; k <= 300; k++)
    big.put(k * 7919u, (int)k);
  for (unsigned k = 1; k <= 300; k++)
    ASSERT_EQ((int)k, *big.get(k * 7919u));
}

// --- hash_table used directly -------------------------------------------

struct int_ptr_hash : pointer_hash<int>, typed_noop_remove<int *> {};

TEST(HashTable, FindSlotInsertAndRemove) {
  int items[40];
  hash_table<int_ptr_hash> t(0);
  EXPECT_EQ(7u, t.size());
  for (int i = 0; i < 40; i++) {
    int **slot = t.find_slot(&items[i], INSERT);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(nullptr, *slot);
    *slot = &items[i];
  }
  EXPECT_EQ(40u, t.elements());
  for (int i = 0; i < 40; i++)
    EXPECT_EQ(&items[i], t.find(&items[i]));
  int other;
  EXPECT_EQ(nullptr, t.find(&other));
  EXPECT_EQ(nullptr, t.find_slot(&other, NO_INSERT));

  t.remove_elt(&items[3]);
  EXPECT_EQ(nullptr, t.find(&items[3]));
  EXPECT_EQ(39u, t.elements());
  int **slot = t.find_slot(&items[4], NO_INSERT);
  t.clear_slot(slot);
  EXPECT_EQ(38u, t.elements());
  EXPECT_EQ(nullptr, t.find(&items[4]));

  std::size_t n = 0;
  for (auto it = t.begin(); it != t.end(); ++it)
    n++;
  EXPECT_EQ(38u, n);
  EXPECT_GE(t.collisions(), 0.0);
}

TEST(HashTable, CollisionCounts) {
  hash_table<uint_hash> t(13);
  EXPECT_EQ(0.0, t.collisions());
  *t.find_slot(1, INSERT) = 1;
  *t.find_slot(14, INSERT) = 14;  // one extra probe
  EXPECT_EQ(14u, t.find(14));     // one extra probe
  EXPECT_DOUBLE_EQ(2.0 / 3.0, t.collisions());
}

TEST(HashTableDeathTest, ClearSlotOfABadSlotAborts) {
  EXPECT_DEATH(
      {
        hash_table<uint_hash> t(13);
        *t.find_slot(1, INSERT) = 1;
        unsigned *slot = t.find_slot(1, NO_INSERT);
        t.clear_slot(slot + 1);
      },
      "slot to clear");
  EXPECT_DEATH(
      {
        hash_table<uint_hash> t(13);
        unsigned outside = 5;
        t.clear_slot(&outside);
      },
      "slot to clear");
}

// --- Traits ---------------------------------------------------------------

TEST(HashTraits, PointerHashIsTheAddressShiftedByThree) {
  int *p = reinterpret_cast<int *>((std::uintptr_t)0x12345678);
  EXPECT_EQ(0x12345678u >> 3, pointer_hash<int>::hash(p));
  int *q = reinterpret_cast<int *>((std::uintptr_t)0x1234567800ull);
  EXPECT_EQ((hashval_t)(0x1234567800ull >> 3), pointer_hash<int>::hash(q));
  // Not the pointer hash of htab.
  EXPECT_NE(htab_hash_pointer(p), pointer_hash<int>::hash(p));

  int *e;
  pointer_hash<int>::mark_empty(e);
  EXPECT_TRUE(pointer_hash<int>::is_empty(e));
  EXPECT_FALSE(pointer_hash<int>::is_deleted(e));
  pointer_hash<int>::mark_deleted(e);
  EXPECT_TRUE(pointer_hash<int>::is_deleted(e));
  EXPECT_EQ(reinterpret_cast<int *>(1), e);
}

TEST(HashTraits, StringKeysCompareByContent) {
  string_map m;
  char a[] = "alpha", b[] = "alpha";
  m.put(a, 1);
  EXPECT_EQ(htab_hash_string("alpha"), string_hash::hash(b));
  ASSERT_NE(nullptr, m.get(b));
  EXPECT_TRUE(m.put(b, 2));
  EXPECT_EQ(1u, m.elements());
  EXPECT_EQ(2, *m.get("alpha"));
  EXPECT_EQ(nullptr, m.get("alph"));
}

TEST(HashTraits, IntHashWithoutADeletedState) {
  EXPECT_FALSE(location_hash::is_deleted(0));
  EXPECT_TRUE(location_hash::is_empty(0));
  EXPECT_EQ(77u, location_hash::hash(77));
  EXPECT_TRUE(uint_hash::is_deleted(0xfffffffeu));
  EXPECT_FALSE(uint_hash::is_empty(0));

  hash_map<location_hash, int> m;
  m.put(5, 50);
  m.put(18, 180);  // the same home slot as 5
  EXPECT_EQ(50, *m.get(5));
  EXPECT_EQ(180, *m.get(18));
  EXPECT_EQ(nullptr, m.get(0));  // location 0 is never stored
}

// Pointer keys default to collected-heap traits, whose removal frees the
// key; leak checking shows every key is released.
TEST(HashTraits, DefaultPointerKeysAreFreedOnRemoval) {
  hash_map<char *, int> m;
  char *a = xstrdup("a"), *b = xstrdup("b");
  m.put(a, 1);
  m.put(b, 2);
  EXPECT_EQ(1, *m.get(a));
  m.remove(a);  // frees a
  EXPECT_EQ(1u, m.elements());
  // b goes with the map.
}

TEST(HashTraits, SprellRemoveFrees) {
  char *p = static_cast<char *>(sprell_internal_alloc(16));
  sprell_remove<char *>::sprell_mx(p);
  sprell_remove<char *>::sprell_maybe_mx(p);
  sprell_remove<char *>::remove(p);
}

TEST(HashMapSprell, CreateSprellRoundsToAPrime) {
  hash_map<location_hash, int> *m = hash_map<location_hash, int>::create_sprell(64);
  EXPECT_EQ(127u, m->table().size());
  m->put(3, 30);
  EXPECT_EQ(30, *m->get(3));
  // Nothing collects here: the owner ends it.
  m->~hash_map();
  sprell_free(m);

  hash_table<uint_hash> *t = hash_table<uint_hash>::create_sprell(8);
  EXPECT_EQ(13u, t->size());
  t->~hash_table();
  sprell_free(t);
}

// --- Keys equal to a marker -------------------------------------------------

#if defined(XOL_CHECKING) && XOL_CHECKING
TEST(HashMapDeathTest, LocationZeroCannotBeInserted) {
  EXPECT_DEATH(
      {
        location_map m;
        m.put(0, 1);
      },
      "hash table key equals the empty or deleted slot marker");
  EXPECT_DEATH(
      {
        location_map m;
        m.get_or_insert(0);
      },
      "empty or deleted slot marker");
  EXPECT_DEATH(
      {
        uint_map m;
        m.put(0xfffffffeu, 1);
      },
      "empty or deleted slot marker");
  EXPECT_DEATH(
      {
        hash_table<location_hash> t(13);
        t.find_slot(0, INSERT);
      },
      "empty or deleted slot marker");
}
#endif

}  // namespace
