// 10^6 string insertions then 10^6 finds: htab with the string hash
// against std::unordered_set<std::string_view>.  BM_HtabOverUnorderedSet
// times both in one iteration and reports the ratio (goal: at most 1.3).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "support/hashtab.h"

namespace {

const unsigned kCount = 1000000;

// The keys, NUL-terminated, in one buffer: identifier-like names of
// varying length in no particular order.
struct Keys {
  std::string storage;
  std::vector<const char *> ptrs;
  // The views cover the same bytes as ptrs, with lengths measured here, so the peer's timed loops
  // need no strlen.
  std::vector<std::string_view> views;

  Keys() {
    std::vector<size_t> offsets;
    char buf[64];
    for (unsigned i = 0; i < kCount; i++) {
      // The product wraps modulo 2^32, and the odd multiplier keeps the parity of i, so the two
      // prefixes alternate. For i = 1, x >> 20 is 0x9e3 and the key is "sym_1_9e3"; i = 0 gives
      // "identifier_0_0". The i in the middle keeps keys distinct.
      unsigned x = i * 2654435761u;
      int n = snprintf(buf, sizeof buf, "%s_%u_%x", (x & 1) ? "sym" : "identifier", i, x >> 20);
      offsets.push_back(storage.size());
      storage.append(buf, n + 1);
    }
    // Pointers and views are taken only after the last append, because an append may reallocate
    // storage.
    for (size_t off : offsets) {
      ptrs.push_back(storage.data() + off);
      views.emplace_back(storage.data() + off);
    }
  }
};

const Keys &keys() {
  static const Keys k;
  return k;
}

// The table expects nonzero for equal entries, the reverse of strcmp's zero.
int str_eq(const void *a, const void *b) {
  return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

size_t run_htab(const Keys &k) {
  // Starting from size 0 makes the table grow during the insertions. No delete callback is given,
  // as the strings belong to k.
  htab_t t = htab_create(0, htab_hash_string, str_eq, nullptr);
  for (const char *p : k.ptrs) {
    // With INSERT, a missing key yields an empty slot that the caller must fill; the table does
    // not store the key itself.
    void **slot = htab_find_slot(t, p, INSERT);
    if (*slot == nullptr)
      *slot = const_cast<char *>(p);
  }
  size_t found = 0;
  for (const char *p : k.ptrs)
    found += htab_find(t, p) != nullptr;
  // Freeing the table falls inside the timed call, just as the set's destructor does in run_peer.
  htab_delete(t);
  return found;
}

size_t run_peer(const Keys &k) {
  std::unordered_set<std::string_view> s;
  for (std::string_view v : k.views)
    s.insert(v);
  size_t found = 0;
  for (std::string_view v : k.views)
    found += s.find(v) != s.end();
  return found;
}

void BM_HtabStrings(benchmark::State &state) {
  const Keys &k = keys();
  for (auto _ : state)
    benchmark::DoNotOptimize(run_htab(k));
  state.SetItemsProcessed(state.iterations() * 2 * kCount);
}
BENCHMARK(BM_HtabStrings)->Unit(benchmark::kMillisecond);

void BM_UnorderedSetStrings(benchmark::State &state) {
  const Keys &k = keys();
  for (auto _ : state)
    benchmark::DoNotOptimize(run_peer(k));
  state.SetItemsProcessed(state.iterations() * 2 * kCount);
}
BENCHMARK(BM_UnorderedSetStrings)->Unit(benchmark::kMillisecond);

void BM_HtabOverUnorderedSet(benchmark::State &state) {
  const Keys &k = keys();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    // t1 both ends the htab span and starts the peer's, so each iteration adds one run to each
    // total.
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run_htab(k));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run_peer(k));
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  // Below 1 means htab was faster; the test avoids dividing by zero.
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_HtabOverUnorderedSet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
