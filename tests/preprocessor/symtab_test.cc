// The interned-string table on its own: hashing, slots, insertion,
// expansion, purging and reuse, visiting, loading and statistics.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "preprocessor/symtab.h"
#include "support/xmalloc.h"

namespace {

// Nodes are plain identifiers, freed with the fixture.
struct Table : ::testing::Test {
  // The allocation callback gets only the table and no fixture, so the list of nodes has to be
  // static.
  static std::vector<ht_identifier *> &nodes() {
    static std::vector<ht_identifier *> v;
    return v;
  }
  // Zeroed memory, in which the table then fills in the string, length and hash. The node is
  // remembered here because ht_destroy does not free it.
  static hashnode alloc(cpp_hash_table *) {
    ht_identifier *n = (ht_identifier *)xcalloc(1, sizeof(ht_identifier));
    nodes().push_back(n);
    return n;
  }
  // The order is the base-2 logarithm of the slot count: 13 gives 8192 slots and 4 gives 16. The
  // allocator must be set before the first insertion.
  cpp_hash_table *make(unsigned order) {
    cpp_hash_table *t = ht_create(order);
    t->alloc_node = alloc;
    return t;
  }
  // Frees the nodes after the test has destroyed its tables, so no table may outlive the test
  // body.
  void TearDown() override {
    for (ht_identifier *n : nodes())
      std::free(n);
    nodes().clear();
  }
  // Passes pointer and length. The default option inserts a missing string, so a check for absence
  // must ask for HT_NO_INSERT.
  static hashnode look(cpp_hash_table *t, const std::string &s, ht_lookup_option o = HT_ALLOC) {
    return ht_lookup(t, (const unsigned char *)s.data(), s.size(), o);
  }
};

TEST_F(Table, HashAndHomeSlot) {
  struct {
    const char *text;
    unsigned hash;
  } cases[] = {{"", 0}, {"a", 0xFFFFFFF1u}, {"defined", 0x6057A2FFu}};
  for (const auto &c : cases)
    EXPECT_EQ(ht_calc_hash((const unsigned char *)c.text, std::strlen(c.text)), c.hash) << c.text;

  cpp_hash_table *t = make(13);
  hashnode a = look(t, "a");
  // The home slot is the low bits of the hash: 0xFFFFFFF1 & 8191 is 0x1FF1, or 8177.
  EXPECT_EQ(t->entries[8177], a);
  EXPECT_EQ(a->hash_value, 0xFFFFFFF1u);
  EXPECT_EQ(look(t, "a"), a);
  ht_destroy(t);
}

TEST_F(Table, DoublesAtThreeQuarters) {
  cpp_hash_table *t = make(13);
  for (int i = 0; i < 6143; ++i)
    look(t, "id" + std::to_string(i));
  EXPECT_EQ(t->nslots, 8192u);
  // The 6144th string, and 6144 is three quarters of 8192. The array doubles on this very
  // insertion, not on the one after it.
  look(t, "id6143");
  EXPECT_EQ(t->nslots, 16384u);
  EXPECT_EQ(t->nelements, 6144u);
  // Every node survives the move.
  for (int i = 0; i < 6144; ++i)
    ASSERT_NE(look(t, "id" + std::to_string(i), HT_NO_INSERT), nullptr) << i;
  ht_destroy(t);
}

// A failed search counts as a search and leaves the array and element count alone. The slots are
// copied beforehand so that a stray write to any of them would show.
TEST_F(Table, NoInsertChangesOnlyCounters) {
  cpp_hash_table *t = make(4);
  look(t, "x");
  std::vector<hashnode> before(t->entries, t->entries + t->nslots);
  unsigned searches = t->searches, elements = t->nelements;
  EXPECT_EQ(look(t, "unknown", HT_NO_INSERT), nullptr);
  EXPECT_EQ(t->searches, searches + 1);
  EXPECT_EQ(t->nelements, elements);
  EXPECT_EQ(std::vector<hashnode>(t->entries, t->entries + t->nslots), before);
  ht_destroy(t);
}

// Strings whose home slot in a table of 16 slots is slot.
std::vector<std::string> same_home(unsigned slot, size_t n) {
  std::vector<std::string> out;
  for (int i = 0; out.size() < n; ++i) {
    std::string s = "k" + std::to_string(i);
    // 15 is the slot count less one, so the result holds only while a table of order 4 has not
    // grown.
    if ((ht_calc_hash((const unsigned char *)s.data(), s.size()) & 15) == slot)
      out.push_back(s);
  }
  return out;
}

// A nonzero result tells ht_purge to remove the node.
int purge_named(cpp_reader *, hashnode n, const void *v) {
  return std::strcmp((const char *)n->str, (const char *)v) == 0;
}

TEST_F(Table, PurgeThenReuse) {
  cpp_hash_table *t = make(4);
  // Three strings that share slot 3. Four insertions stay well below the 12 at which 16 slots
  // would double, so the slot numbers hold throughout the test.
  std::vector<std::string> k = same_home(3, 3);
  hashnode first = look(t, k[0]);
  look(t, k[1]);
  ASSERT_EQ(t->entries[3], first);

  ht_purge(t, purge_named, k[0].c_str());
  // The slot gets a marker instead of null. An empty slot ends a search, so null here would hide
  // k[1], which was pushed past this slot.
  EXPECT_EQ(t->entries[3], HT_DELETED);
  EXPECT_EQ(look(t, k[0], HT_NO_INSERT), nullptr);
  EXPECT_EQ(t->nelements, 2u);  // purging lowers nothing

  // The third string probes past the freed home slot and takes it.
  hashnode third = look(t, k[2]);
  EXPECT_EQ(t->entries[3], third);

  // The purged string comes back as a fresh node.
  hashnode again = look(t, k[0]);
  EXPECT_NE(again, nullptr);
  EXPECT_STREQ((const char *)again->str, k[0].c_str());
  ht_destroy(t);
}

// Returns zero on the third call, which is the signal to stop. The counter travels through the
// const pointer of the callback, hence the cast.
int count_and_stop_at_third(cpp_reader *, hashnode, const void *v) {
  int *calls = (int *)const_cast<void *>(v);
  return ++*calls < 3;
}

TEST_F(Table, ForallStopsAtFirstZero) {
  cpp_hash_table *t = make(6);
  for (int i = 0; i < 10; ++i)
    look(t, "n" + std::to_string(i));
  int calls = 0;
  ht_forall(t, count_and_stop_at_third, &calls);
  EXPECT_EQ(calls, 3);
  ht_destroy(t);
}

TEST_F(Table, LengthsZeroAndLarge) {
  cpp_hash_table *t = make(4);
  std::string big(5000, 'q');
  // A last byte unlike the others makes a copy that lost or shifted its tail fail the comparison.
  big[4999] = 'z';
  for (const std::string &s : {std::string(), big}) {
    hashnode n = look(t, s);
    EXPECT_EQ(n->len, s.size());
    // A NUL follows the string but is not counted in its length.
    EXPECT_EQ(n->str[s.size()], '\0');
    EXPECT_EQ(std::memcmp(n->str, s.data(), s.size()), 0);
    EXPECT_EQ(n->hash_value, ht_calc_hash((const unsigned char *)s.data(), s.size()));
    EXPECT_EQ(look(t, s, HT_NO_INSERT), n);
  }
  ht_destroy(t);
}

// Without alloc_subobject the strings are packed byte after byte, each
// with its NUL: no alignment padding between them.
TEST_F(Table, StringsArePacked) {
  cpp_hash_table *t = make(6);
  hashnode a = look(t, "abc");
  hashnode b = look(t, "de");
  hashnode c = look(t, "f");
  // "abc" takes 3 bytes and its NUL, so the next string starts 4 further on; "de" takes 3 in the
  // same way.
  EXPECT_EQ(b->str, a->str + 4);
  EXPECT_EQ(c->str, b->str + 3);
  ht_destroy(t);
}

// A loaded array may have no empty slot; lookups must still end.
TEST_F(Table, ProbesEndOnAFullArray) {
  cpp_hash_table *t = make(2);
  // Allocated on the heap because the final argument of ht_load hands the array over to the table,
  // so the test does not free it.
  hashnode *full = (hashnode *)xcalloc(4, sizeof(hashnode));
  const char *names[] = {"p", "q", "r", "s"};
  for (int i = 0; i < 4; ++i) {
    full[i] = alloc(t);
    full[i]->str = (const unsigned char *)names[i];
    full[i]->len = 1;
    full[i]->hash_value = ht_calc_hash(full[i]->str, 1);
  }
  ht_load(t, full, 4, 4, true);
  EXPECT_EQ(look(t, "absent", HT_NO_INSERT), nullptr);
  // After the home slot the probe visits the 3 others and then gives up. Without that bound, a
  // search for a missing string would never end here.
  EXPECT_EQ(t->collisions, 3u);
  hashnode added = look(t, "absent");
  ASSERT_NE(added, nullptr);
  // With no free slot the new string can only go in after the array has grown, and the loaded
  // names must survive that move.
  EXPECT_GT(t->nslots, 4u);
  for (const char *n : names)
    EXPECT_NE(look(t, n, HT_NO_INSERT), nullptr) << n;
  EXPECT_EQ(look(t, "absent", HT_NO_INSERT), added);
  ht_destroy(t);
}

unsigned char arena[1 << 16];
std::size_t arena_used;
// Packs requests without alignment and without a bounds check. The arena is shared by the
// statistics tests and never reset, which is enough for their few short strings.
void *arena_alloc(std::size_t n) {
  void *p = arena + arena_used;
  arena_used += n;
  return p;
}

TEST_F(Table, StatisticsOfAFreshTable) {
  cpp_hash_table *t = make(13);
  // With an allocator of its own the table does not report obstack usage; ObstackStoreLine covers
  // that line. With no entries and no searches, the ratios must print as zero instead of dividing
  // by zero. 8192 slots of 8 bytes give the 64k.
  t->alloc_subobject = arena_alloc;
  testing::internal::CaptureStderr();
  ht_dump_statistics(t);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "\nString pool\n"
            "entries:                        0\n"
            "identifiers:                    0 (0.00%)\n"
            "slots:                          8192\n"
            "deleted:                        0\n"
            "SPRELL bytes:                   0 \n"
            "table size:                     64k\n"
            "coll/search:                    0.0000\n"
            "ins/search:                     0.0000\n"
            "avg. entry:                     0.00 bytes (+/- 0.00)\n"
            "longest entry:                  0\n");
  ht_destroy(t);
}

TEST_F(Table, StatisticsWithDeletedAndSmallVariance) {
  cpp_hash_table *t = make(4);
  t->alloc_subobject = arena_alloc;
  for (const char *s : {"a", "bb", "ccc", "dddd"})
    look(t, s);
  ht_purge(t, purge_named, "dddd");
  // Adds a search that inserts nothing, so the 4 insertions are set against 5 searches: 4 / 5 =
  // 0.8.
  look(t, "a", HT_NO_INSERT);
  testing::internal::CaptureStderr();
  ht_dump_statistics(t);
  std::string out = testing::internal::GetCapturedStderr();
  // Three live identifiers of lengths 1, 2, 3 against four insertions:
  // mean 6/4, variance 14/4 - 2.25 = 1.25.
  EXPECT_NE(out.find("entries:                        4\n"), std::string::npos) << out;
  // The purged string still counts as an entry, so 3 live identifiers out of 4 make 75%.
  EXPECT_NE(out.find("identifiers:                    3 (75.00%)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("deleted:                        1\n"), std::string::npos) << out;
  // Live strings only, without their NULs: 1 + 2 + 3. The table size below is 16 slots of 8 bytes.
  EXPECT_NE(out.find("SPRELL bytes:                   6 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("table size:                     128 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("ins/search:                     0.8000\n"), std::string::npos) << out;
  // The deviation is the square root of 1.25, about 1.12.
  EXPECT_NE(out.find("avg. entry:                     1.50 bytes (+/- 1.12)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("longest entry:                  3\n"), std::string::npos) << out;
  ht_destroy(t);

  // A variance below 1 still converges: lengths 1 and 2, variance 0.25.
  cpp_hash_table *u = make(4);
  u->alloc_subobject = arena_alloc;
  look(u, "x");
  look(u, "yy");
  testing::internal::CaptureStderr();
  ht_dump_statistics(u);
  out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("avg. entry:                     1.50 bytes (+/- 0.50)\n"), std::string::npos) << out;
  ht_destroy(u);
}

TEST_F(Table, ObstackStoreLine) {
  cpp_hash_table *t = make(4);
  look(t, "abc");
  testing::internal::CaptureStderr();
  ht_dump_statistics(t);
  std::string out = testing::internal::GetCapturedStderr();
  // The obstack's own overhead depends on the platform, so the expected line is built from the
  // measured total less the 3 bytes of "abc". The blank suffixes assume figures too small to be
  // shown in k.
  std::size_t used = _obstack_memory_used(&t->stack);
  char line[128];
  std::snprintf(line, sizeof line, "%-32s%lu%c (%lu%c overhead)\n", "obstack bytes:", 3ul, ' ',
                (unsigned long)(used - 3), ' ');
  EXPECT_NE(out.find(line), std::string::npos) << out;
  ht_destroy(t);
}

}  // namespace
