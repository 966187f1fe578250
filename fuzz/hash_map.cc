// Streams of hash_map operations checked against a plain model: every put,
// get, get_or_insert and remove answers as the model does, iteration visits
// each live entry once, and the counts and sizes stay consistent through
// growth, rebuilds that drop deleted slots, shrinking and emptying.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "support/hash-table.h"

namespace {

typedef int_hash<unsigned, 0xffffffffu, 0xfffffffeu> uint_hash;
typedef hash_map<uint_hash, int, simple_hashmap_traits<uint_hash, int>> uint_map;
typedef hash_map<const char *, int, simple_hashmap_traits<nofree_string_hash, int>> string_map;

#define CHECK(x) ((x) ? (void)0 : std::abort())

struct reader {
  const std::uint8_t *p;
  std::size_t n;
  unsigned byte() {
    if (n == 0)
      return 0;
    n--;
    return *p++;
  }
};

// Keys that share home slots and probe steps as often as not.
unsigned pick_key(reader &r) {
  unsigned b = r.byte(), x = r.byte() | (r.byte() << 8);
  switch (b & 3) {
  case 0:
    return x & 63;
  case 1:
    return (x & 255) * 13;
  case 2:
    return (x & 255) * 31 + 7;
  default:
    return x * 65521u + 1;
  }
}

bool is_table_prime(std::size_t size) {
  for (unsigned i = 0; i < HTAB_PRIME_TAB_ROWS; i++)
    if (prime_tab[i].prime == size)
      return true;
  return false;
}

template <typename Table>
void check_table(const Table &t, std::size_t live) {
  CHECK(t.elements() == live);
  CHECK(t.elements_with_deleted() >= live);
  // There is always an empty slot, or lookups could not end.
  CHECK(t.elements_with_deleted() < t.size());
  CHECK(is_table_prime(t.size()));
}

void check_uint(uint_map &m, const std::map<unsigned, int> &model) {
  check_table(m.table(), model.size());
  std::set<unsigned> seen;
  for (auto [k, v] : m) {
    auto it = model.find(k);
    CHECK(it != model.end());
    CHECK(it->second == v);
    CHECK(seen.insert(k).second);
  }
  CHECK(seen.size() == model.size());
}

void check_string(string_map &m, const std::map<std::string, int> &model) {
  check_table(m.table(), model.size());
  std::size_t n = 0;
  for (auto [k, v] : m) {
    auto it = model.find(k);
    CHECK(it != model.end());
    CHECK(it->second == v);
    n++;
  }
  CHECK(n == model.size());
}

const char *const string_pool[] = {
    "kind", "message", "option", "children", "locations", "fixits", "caret", "start", "finish", "label",
    "file", "line",    "column", "next",     "string",    "",       "a",     "b",     "ab",     "ba",
    "\x01", "\xff",    "zz",     "zzz",      "k0",        "k1",     "k2",    "k3",    "k4",     "k5",
    "x",    "y",
};
const unsigned string_pool_size = sizeof string_pool / sizeof string_pool[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  reader r = {data, size};
  unsigned initial = r.byte() * 4;
  uint_map m(initial);
  string_map s;
  std::map<unsigned, int> model;
  std::map<std::string, int> smodel;

  while (r.n > 0) {
    unsigned op = r.byte();
    switch (op % 9) {
    case 0: {
      unsigned k = pick_key(r);
      int v = (int)r.byte();
      bool existed = model.count(k) != 0;
      CHECK(m.put(k, v) == existed);
      model[k] = v;
      break;
    }
    case 1: {
      unsigned k = pick_key(r);
      int *v = m.get(k);
      auto it = model.find(k);
      if (it == model.end())
        CHECK(v == nullptr);
      else
        CHECK(v != nullptr && *v == it->second);
      break;
    }
    case 2: {
      unsigned k = pick_key(r);
      bool existed;
      int &v = m.get_or_insert(k, &existed);
      auto it = model.find(k);
      CHECK(existed == (it != model.end()));
      CHECK(v == (existed ? it->second : 0));
      v = (int)r.byte() + 1;
      model[k] = v;
      break;
    }
    case 3:
    case 4: {
      unsigned k = pick_key(r);
      m.remove(k);
      model.erase(k);
      break;
    }
    case 5:
      check_uint(m, model);
      break;
    case 6:
      // Emptying is rare, so that tables get big.
      if ((op & 0xf0) == 0xf0) {
        m.empty();
        model.clear();
      }
      break;
    case 7: {
      unsigned b = r.byte();
      const char *k = string_pool[b % string_pool_size];
      if (b & 0x80) {
        s.remove(k);
        smodel.erase(k);
      } else if (b & 0x40) {
        int *v = s.get(k);
        auto it = smodel.find(k);
        CHECK((v == nullptr) == (it == smodel.end()));
        if (v)
          CHECK(*v == it->second);
      } else {
        // A copy of the text finds the same entry.
        char copy[16];
        std::strncpy(copy, k, sizeof copy - 1);
        copy[sizeof copy - 1] = 0;
        bool existed = smodel.count(copy) != 0;
        CHECK(s.put(b & 1 ? copy : k, (int)b) == existed);
        // A stored copy would dangle: store the pool's text.
        if (b & 1) {
          s.remove(copy);
          s.put(k, (int)b);
        }
        smodel[k] = (int)b;
      }
      break;
    }
    default:
      check_table(m.table(), model.size());
      break;
    }
  }
  check_uint(m, model);
  check_string(s, smodel);
  for (auto &kv : model)
    CHECK(m.get(kv.first) && *m.get(kv.first) == kv.second);
  return 0;
}
