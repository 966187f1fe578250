// hash_map against std::unordered_set<std::string_view>: 10^6 distinct
// string keys inserted into a default-sized table, then each looked up.
// BM_ratio reports our time over the peer's as the counter "ratio" (the
// goal is at most 1.3).
#include <chrono>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/hash-table.h"

namespace {

typedef hash_map<const char *, unsigned, simple_hashmap_traits<nofree_string_hash, unsigned>> string_map;

const unsigned count = 1000000;

// The keys, "key0" to "key999999", made once.
const std::vector<const char *> &keys() {
  // Both vectors are static because the returned pointers lead into text, which must outlive every
  // table built from them.
  static std::vector<char> text;
  static std::vector<const char *> list;
  if (list.empty()) {
    // Offsets are kept first and turned into pointers only once text is complete, since growing
    // text can move its buffer and leave earlier pointers dangling.
    std::vector<std::size_t> offsets;
    for (unsigned i = 0; i < count; i++) {
      char buf[16];
      int n = std::snprintf(buf, sizeof buf, "key%u", i);
      offsets.push_back(text.size());
      // snprintf's count leaves out the terminating NUL, so n + 1 copies it too: "key0" fills
      // bytes 0 to 4 and "key1" starts at offset 5.
      text.insert(text.end(), buf, buf + n + 1);
    }
    for (std::size_t off : offsets)
      list.push_back(text.data() + off);
  }
  return list;
}

// The map is built and destroyed within the call, so a caller's timing covers growth and teardown
// as well as the puts and gets.
void run_map() {
  const std::vector<const char *> &k = keys();
  string_map m;
  for (unsigned i = 0; i < count; i++)
    m.put(k[i], i);
  unsigned long sum = 0;
  // The result of get is dereferenced untested, which holds only because the loop above put every
  // key.
  for (unsigned i = 0; i < count; i++)
    sum += *m.get(k[i]);
  benchmark::DoNotOptimize(sum);
}

void run_set() {
  const std::vector<const char *> &k = keys();
  std::unordered_set<std::string_view> s;
  // Each insert, like each find below, makes a string_view from a C string, so the peer's time
  // includes measuring the key's length.
  for (unsigned i = 0; i < count; i++)
    s.insert(k[i]);
  unsigned long found = 0;
  for (unsigned i = 0; i < count; i++)
    found += s.find(k[i]) != s.end();
  benchmark::DoNotOptimize(found);
}

void BM_hash_map(benchmark::State &state) {
  // Builds the keys before timing starts; otherwise the first run would pay for them.
  keys();
  for (auto _ : state)
    run_map();
  state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_hash_map)->Unit(benchmark::kMillisecond);

void BM_unordered_set(benchmark::State &state) {
  keys();
  for (auto _ : state)
    run_set();
  state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_unordered_set)->Unit(benchmark::kMillisecond);

// Both in turn, timed apart.
void BM_ratio(benchmark::State &state) {
  typedef std::chrono::steady_clock clock;
  keys();
  clock::duration ours{}, peer{};
  for (auto _ : state) {
    auto t0 = clock::now();
    run_map();
    auto t1 = clock::now();
    run_set();
    auto t2 = clock::now();
    ours += t1 - t0;
    peer += t2 - t1;
  }
  state.counters["ratio"] = peer.count() ? (double)ours.count() / (double)peer.count() : 0.0;
}
BENCHMARK(BM_ratio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
