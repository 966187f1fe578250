// Streams of identifier-table operations checked against a model: lookups
// that insert or only find, purges of a chosen subset, visits that stop
// early, loads of a copied slot array (full ones included), and the
// statistics report.  Keys come from a small alphabet so that lookups
// meet again, and from raw bytes so that any length and byte occurs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "preprocessor/symtab.h"
#include "support/xmalloc.h"

namespace {

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "cpp_symtab fuzz: %s\n", what);
    __builtin_trap();
  }
}

std::vector<ht_identifier *> g_nodes;

hashnode alloc_node(cpp_hash_table *) {
  ht_identifier *n = (ht_identifier *)xcalloc(1, sizeof(ht_identifier));
  g_nodes.push_back(n);
  return n;
}

struct reader {
  const uint8_t *p, *end;
  unsigned byte() { return p < end ? *p++ : 0; }
  bool done() const { return p >= end; }
};

std::string next_key(reader &r) {
  unsigned kind = r.byte();
  std::string s;
  if (kind & 1) {
    // A short name from four letters: many repeats and collisions.
    unsigned len = kind >> 5;
    for (unsigned i = 0; i < len; ++i)
      s.push_back((char)('a' + (r.byte() & 3)));
  } else {
    unsigned len = (kind >> 1) & 31;
    for (unsigned i = 0; i < len && !r.done(); ++i)
      s.push_back((char)r.byte());
  }
  return s;
}

// The model: each live key and the node the table gave it.
typedef std::map<std::string, hashnode> model;

int purge_selected(cpp_reader *, hashnode n, const void *v) {
  unsigned bit = *(const unsigned *)v;
  return (n->hash_value >> bit) & 1;
}

int count_until(cpp_reader *, hashnode, const void *v) {
  unsigned *left = (unsigned *)const_cast<void *>(v);
  if (*left == 0)
    return 0;
  --*left;
  return 1;
}

void check_table(cpp_hash_table *t, const model &m) {
  check(t->nslots != 0 && (t->nslots & (t->nslots - 1)) == 0, "slots not a power of two");
  unsigned live = 0;
  for (unsigned i = 0; i < t->nslots; ++i)
    if (t->entries[i] != nullptr && t->entries[i] != HT_DELETED)
      live++;
  check(live == m.size(), "live nodes differ from the model");
  check(t->nelements >= live, "insertions below the live nodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader r{data, data + size};
  cpp_hash_table *t = ht_create(r.byte() % 6);
  t->alloc_node = alloc_node;
  model m;

  // Bounded: each operation reads at least one byte.
  while (!r.done()) {
    unsigned op = r.byte() % 6;
    if (op <= 1) {
      std::string k = next_key(r);
      ht_lookup_option ins = op == 0 ? HT_ALLOC : HT_NO_INSERT;
      hashnode n = ht_lookup(t, (const unsigned char *)k.data(), k.size(), ins);
      auto it = m.find(k);
      if (it != m.end()) {
        check(n == it->second, "a known key found another node");
      } else if (ins == HT_NO_INSERT) {
        check(n == nullptr, "an unknown key found");
      } else {
        check(n != nullptr, "insertion gave no node");
        check(n->len == k.size() && std::memcmp(n->str, k.data(), k.size()) == 0 && n->str[k.size()] == 0,
              "stored string differs");
        check(n->hash_value == ht_calc_hash((const unsigned char *)k.data(), k.size()), "stored hash differs");
        m[k] = n;
      }
    } else if (op == 2) {
      unsigned bit = r.byte() % 32;
      ht_purge(t, purge_selected, &bit);
      for (auto it = m.begin(); it != m.end();)
        if ((it->second->hash_value >> bit) & 1)
          it = m.erase(it);
        else
          ++it;
    } else if (op == 3) {
      unsigned want = r.byte(), left = want;
      ht_forall(t, count_until, &left);
      unsigned visited = want - left;
      check(visited == (want < m.size() ? want : m.size()), "visit count");
    } else if (op == 4) {
      // Reload a copy of the live nodes packed into as few slots as hold
      // them, possibly with no empty slot left.
      unsigned n = 1;
      while (n < m.size())
        n *= 2;
      hashnode *copy = (hashnode *)xcalloc(n, sizeof(hashnode));
      model reloaded;
      for (auto &kv : m) {
        unsigned mask = n - 1, idx = kv.second->hash_value & mask;
        unsigned step = ((kv.second->hash_value * 17) & mask) | 1;
        while (copy[idx] != nullptr)
          idx = (idx + step) & mask;
        copy[idx] = kv.second;
        reloaded[kv.first] = kv.second;
      }
      ht_load(t, copy, n, (unsigned)m.size(), true);
      m.swap(reloaded);
    } else {
      // Statistics must be printable at any point; keep them off stderr.
      FILE *saved = stderr;
      FILE *null = std::fopen("/dev/null", "w");
      if (null) {
        stderr = null;
        ht_dump_statistics(t);
        stderr = saved;
        std::fclose(null);
      }
    }
    check_table(t, m);
  }

  ht_destroy(t);
  for (ht_identifier *n : g_nodes)
    std::free(n);
  g_nodes.clear();
  return 0;
}
