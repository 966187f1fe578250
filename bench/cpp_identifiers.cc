// Identifier interning: the identifiers of a 40 MB C-like corpus through
// ht_lookup_with_hash (hashed while scanned, as the lexer does) against
// std::unordered_set<std::string_view>.  Counters: MB/s, the table's
// "coll/search", the peak resident size, and BM_ht_ratio's time over the
// peer's (the goal is at most 1.5, with coll/search below 0.5).
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "preprocessor/symtab.h"
#include "support/obstack.h"
#include "support/xmalloc.h"

namespace {

const std::size_t corpus_bytes = 40u << 20;

bool is_ident_start(unsigned char c) { return c == '_' || (c | 0x20) - 'a' < 26u; }
bool is_ident_char(unsigned char c) { return is_ident_start(c) || c - '0' < 10u; }

// A deterministic corpus: a vocabulary of 60000 names of 2 to 24
// characters, drawn by rank and joined by punctuation, numbers and blanks.
const std::string &corpus() {
  static std::string text;
  if (!text.empty())
    return text;
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::vector<std::string> vocab;
  const char first[] = "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char rest[] = "abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 60000; ++i) {
    std::size_t len = 2 + next() % 23;
    std::string w(1, first[next() % (sizeof first - 1)]);
    while (w.size() < len)
      w.push_back(rest[next() % (sizeof rest - 1)]);
    vocab.push_back(w);
  }
  const char *seps[] = {" ", "(", ") ", ", ", ";\n", " = ", "->", ".", " 42 ", "[0]", "\n  "};
  text.reserve(corpus_bytes + 64);
  while (text.size() < corpus_bytes) {
    // Ranks by Zipf's law (frequency about 1 / rank), as identifiers in
    // real sources are: exp of a uniform share of ln 60000.
    double u = (double)(next() % 1000000) / 1000000.0;
    std::size_t rank = (std::size_t)std::exp(u * std::log(60000.0)) - 1;
    text += vocab[rank < 60000 ? rank : 59999];
    text += seps[next() % (sizeof seps / sizeof seps[0])];
  }
  return text;
}

obstack node_store;

hashnode alloc_node(cpp_hash_table *) {
  ht_identifier *n = (ht_identifier *)obstack_alloc(&node_store, sizeof(ht_identifier));
  std::memset(n, 0, sizeof *n);
  return n;
}

// Interns every identifier; returns the table for its statistics.
cpp_hash_table *run_ht() {
  const std::string &t = corpus();
  const unsigned char *p = (const unsigned char *)t.data(), *end = p + t.size();
  obstack_init(&node_store);
  cpp_hash_table *table = ht_create(13);
  table->alloc_node = alloc_node;
  while (p < end) {
    if (!is_ident_start(*p)) {
      // Skip a number whole, so that its digits start no identifier.
      if (*p - '0' < 10u)
        while (p < end && is_ident_char(*p))
          ++p;
      else
        ++p;
      continue;
    }
    const unsigned char *start = p;
    unsigned int r = 0;
    while (p < end && is_ident_char(*p))
      r = ht_hash_step(r, *p++);
    std::size_t len = (std::size_t)(p - start);
    benchmark::DoNotOptimize(ht_lookup_with_hash(table, start, len, ht_hash_finish(r, len), HT_ALLOC));
  }
  return table;
}

void free_ht(cpp_hash_table *table) {
  ht_destroy(table);
  obstack_free(&node_store, nullptr);
}

std::size_t run_set() {
  const std::string &t = corpus();
  const char *p = t.data(), *end = p + t.size();
  std::unordered_set<std::string_view> set;
  while (p < end) {
    if (!is_ident_start((unsigned char)*p)) {
      if ((unsigned char)*p - '0' < 10u)
        while (p < end && is_ident_char((unsigned char)*p))
          ++p;
      else
        ++p;
      continue;
    }
    const char *start = p;
    while (p < end && is_ident_char((unsigned char)*p))
      ++p;
    set.emplace(start, (std::size_t)(p - start));
  }
  return set.size();
}

double peak_rss_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)ru.ru_maxrss / 1024.0;
}

void BM_ht_lookup(benchmark::State &state) {
  corpus();
  double coll = 0;
  unsigned ids = 0;
  for (auto _ : state) {
    cpp_hash_table *table = run_ht();
    coll = table->searches ? (double)table->collisions / table->searches : 0;
    ids = table->nelements;
    free_ht(table);
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus().size()));
  state.counters["coll/search"] = coll;
  state.counters["identifiers"] = ids;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ht_lookup)->Unit(benchmark::kMillisecond);

void BM_unordered_set(benchmark::State &state) {
  corpus();
  std::size_t n = 0;
  for (auto _ : state)
    n = run_set();
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus().size()));
  state.counters["identifiers"] = (double)n;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_unordered_set)->Unit(benchmark::kMillisecond);

// Both in turn, timed apart.
void BM_ht_ratio(benchmark::State &state) {
  typedef std::chrono::steady_clock clock;
  corpus();
  clock::duration ours{}, peer{};
  for (auto _ : state) {
    auto t0 = clock::now();
    cpp_hash_table *table = run_ht();
    auto t1 = clock::now();
    free_ht(table);
    auto t2 = clock::now();
    benchmark::DoNotOptimize(run_set());
    auto t3 = clock::now();
    ours += t1 - t0;
    peer += t3 - t2;
  }
  state.counters["ratio"] = peer.count() ? (double)ours.count() / (double)peer.count() : 0.0;
}
BENCHMARK(BM_ht_ratio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
