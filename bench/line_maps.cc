// The location database against plain baselines on the same queries.
//
// Expansion: 10^6 line locations over 10^4 ordinary maps, expanded through
// expand_location in source order and in random order; the baseline is
// std::upper_bound over the map starts plus the encoding arithmetic.
// BM_ExpandOverBaseline reports the ratios (goals: source order at most 1,
// random order at most 2).
//
// Ad-hoc locations: 10^6 distinct triples with data, then the same again,
// against std::unordered_map from the triple to its index (goal: at most
// 2), and the bytes an entry takes (array plus index; goal: at most
// 64).  And 4*10^6 tokens as the lexer combines them past the packed
// ranges, alone and with look-backs at earlier loci.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "diagnostics/input.h"
#include "diagnostics/line-map.h"

namespace {

const unsigned kMaps = 10000;
const unsigned kLinesPerMap = 100;
const unsigned kAdhoc = 1000000;

// A database of kMaps files of kLinesPerMap lines each, as a preprocessor
// fills it, and the line locations in source order.
struct Source {
  line_maps set;
  std::vector<location_t> lines;
  std::vector<location_t> shuffled;
  // The baseline's copy of the maps.
  std::vector<location_t> starts;
  std::vector<const line_map_ordinary *> maps;

  Source() {
    linemap_init(&set, BUILTINS_LOCATION);
    set.default_range_bits = 5;
    static char names[kMaps][16];
    for (unsigned f = 0; f < kMaps; f++) {
      std::snprintf(names[f], sizeof names[f], "f%u.h", f);
      linemap_add(&set, f ? LC_RENAME : LC_ENTER, 0, names[f], 1);
      for (unsigned l = 1; l <= kLinesPerMap; l++) {
        lines.push_back(linemap_line_start(&set, l, 80));
        linemap_position_for_column(&set, 40);
      }
    }
    for (unsigned i = 0; i < set.info_ordinary.used; i++) {
      starts.push_back(set.info_ordinary.maps[i].start_location);
      maps.push_back(&set.info_ordinary.maps[i]);
    }
    shuffled = lines;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  }
};

Source &source() {
  static Source s;
  line_table = &s.set;
  return s;
}

long expand_all(const std::vector<location_t> &locs) {
  long sum = 0;
  for (location_t loc : locs) {
    expanded_location x = expand_location(loc);
    sum += x.line + x.column;
  }
  return sum;
}

long baseline_all(const Source &s, const std::vector<location_t> &locs) {
  long sum = 0;
  for (location_t loc : locs) {
    auto it = std::upper_bound(s.starts.begin(), s.starts.end(), loc);
    const line_map_ordinary *map = s.maps[(it - s.starts.begin()) - 1];
    sum += (long)SOURCE_LINE(map, loc) + (long)SOURCE_COLUMN(map, loc);
  }
  return sum;
}

void BM_ExpandSourceOrder(benchmark::State &state) {
  Source &s = source();
  for (auto _ : state)
    benchmark::DoNotOptimize(expand_all(s.lines));
  state.SetItemsProcessed(state.iterations() * s.lines.size());
}
BENCHMARK(BM_ExpandSourceOrder)->Unit(benchmark::kMillisecond);

void BM_ExpandRandomOrder(benchmark::State &state) {
  Source &s = source();
  for (auto _ : state)
    benchmark::DoNotOptimize(expand_all(s.shuffled));
  state.SetItemsProcessed(state.iterations() * s.shuffled.size());
}
BENCHMARK(BM_ExpandRandomOrder)->Unit(benchmark::kMillisecond);

void BM_BaselineSourceOrder(benchmark::State &state) {
  Source &s = source();
  for (auto _ : state)
    benchmark::DoNotOptimize(baseline_all(s, s.lines));
  state.SetItemsProcessed(state.iterations() * s.lines.size());
}
BENCHMARK(BM_BaselineSourceOrder)->Unit(benchmark::kMillisecond);

void BM_BaselineRandomOrder(benchmark::State &state) {
  Source &s = source();
  for (auto _ : state)
    benchmark::DoNotOptimize(baseline_all(s, s.shuffled));
  state.SetItemsProcessed(state.iterations() * s.shuffled.size());
}
BENCHMARK(BM_BaselineRandomOrder)->Unit(benchmark::kMillisecond);

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_ExpandOverBaseline(benchmark::State &state) {
  Source &s = source();
  double ours_source = 0, base_source = 0, ours_random = 0, base_random = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(expand_all(s.lines));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(baseline_all(s, s.lines));
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(expand_all(s.shuffled));
    auto t3 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(baseline_all(s, s.shuffled));
    auto t4 = std::chrono::steady_clock::now();
    ours_source += seconds(t0, t1);
    base_source += seconds(t1, t2);
    ours_random += seconds(t2, t3);
    base_random += seconds(t3, t4);
  }
  state.counters["source_ratio"] = base_source > 0 ? ours_source / base_source : 0;
  state.counters["random_ratio"] = base_random > 0 ? ours_random / base_random : 0;
}
BENCHMARK(BM_ExpandOverBaseline)->Unit(benchmark::kMillisecond);

// Ad-hoc triples: loci and ranges of one line's columns, a data pointer
// each.
struct Triple {
  location_t locus, start, finish;
  const void *data;
  bool operator==(const Triple &o) const {
    return locus == o.locus && start == o.start && finish == o.finish && data == o.data;
  }
};
struct TripleHash {
  std::size_t operator()(const Triple &t) const {
    return (std::size_t)t.locus * 0x9E3779B97F4A7C15ull ^ (std::size_t)t.start * 31 ^ (std::size_t)t.finish * 131 ^
           (std::size_t)(std::uintptr_t)t.data;
  }
};

const std::vector<Triple> &triples() {
  static std::vector<Triple> t;
  static char data[64];
  if (t.empty()) {
    Source &s = source();
    for (unsigned i = 0; i < kAdhoc; i++) {
      location_t line = s.lines[i % s.lines.size()];
      t.push_back({line + (5u << 5), line + (1u << 5), line + (20u + i % 7) * 32, &data[i / s.lines.size() % 64]});
    }
  }
  return t;
}

// Both rounds on a fresh database; the second finds every triple.
double adhoc_bytes_per_entry;
long run_adhoc(const std::vector<Triple> &t) {
  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  long sum = 0;
  for (int round = 0; round < 2; round++)
    for (const Triple &x : t)
      sum += get_combined_adhoc_loc(&set, x.locus, {x.start, x.finish}, const_cast<void *>(x.data));
  const location_adhoc_data_map &m = set.location_adhoc_data_map;
  adhoc_bytes_per_entry =
      (double)(m.allocated * sizeof(location_adhoc_entry) + m.data_refs_allocated * sizeof(location_adhoc_data_ref) +
               m.index->size * sizeof(adhoc_slot) +
               (m.index->low.allocated + m.index->high.allocated) * sizeof(adhoc_run)) /
      (double)m.curr_loc;
  return sum;
}

long run_unordered(const std::vector<Triple> &t) {
  std::unordered_map<Triple, unsigned, TripleHash> map;
  long sum = 0;
  for (int round = 0; round < 2; round++)
    for (const Triple &x : t)
      sum += map.emplace(x, (unsigned)map.size()).first->second;
  return sum;
}

void BM_AdhocTriples(benchmark::State &state) {
  const std::vector<Triple> &t = triples();
  for (auto _ : state)
    benchmark::DoNotOptimize(run_adhoc(t));
  state.counters["bytes_per_entry"] = adhoc_bytes_per_entry;
  state.SetItemsProcessed(state.iterations() * 2 * t.size());
}
BENCHMARK(BM_AdhocTriples)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapTriples(benchmark::State &state) {
  const std::vector<Triple> &t = triples();
  for (auto _ : state)
    benchmark::DoNotOptimize(run_unordered(t));
  state.SetItemsProcessed(state.iterations() * 2 * t.size());
}
BENCHMARK(BM_UnorderedMapTriples)->Unit(benchmark::kMillisecond);

void BM_AdhocOverUnorderedMap(benchmark::State &state) {
  const std::vector<Triple> &t = triples();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run_adhoc(t));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run_unordered(t));
    auto t2 = std::chrono::steady_clock::now();
    ours += seconds(t0, t1);
    peer += seconds(t1, t2);
  }
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["bytes_per_entry"] = adhoc_bytes_per_entry;
}
BENCHMARK(BM_AdhocOverUnorderedMap)->Unit(benchmark::kMillisecond);

// Tokens as the lexer combines them past the packed-range limit: one
// triple per token with a locus above all before (no lookup needed), and
// with the argument, every so many tokens a combination at an earlier
// locus (a client revisiting text: a lookup, then an entry in the table).
long run_tokens(unsigned tokens, unsigned look_back_every, double *bytes_per_entry) {
  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  long sum = 0;
  location_t locus = LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES + 1;
  for (unsigned i = 0; i < tokens; i++, locus += 7) {
    sum += get_combined_adhoc_loc(&set, locus, {locus, locus + 1 + i % 5}, nullptr);
    if (look_back_every && i % look_back_every == look_back_every - 1) {
      location_t back = locus - 7 * (i % 1000);
      sum += get_combined_adhoc_loc(&set, back, {back - 1, back + 9}, nullptr);
    }
  }
  const location_adhoc_data_map &m = set.location_adhoc_data_map;
  *bytes_per_entry =
      (double)(m.allocated * sizeof(location_adhoc_entry) + m.data_refs_allocated * sizeof(location_adhoc_data_ref) +
               m.index->size * sizeof(adhoc_slot) +
               (m.index->low.allocated + m.index->high.allocated) * sizeof(adhoc_run)) /
      (double)m.curr_loc;
  return sum;
}

void BM_AdhocTokens(benchmark::State &state) {
  const unsigned tokens = 4000000;
  double bytes = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(run_tokens(tokens, (unsigned)state.range(0), &bytes));
  state.counters["bytes_per_entry"] = bytes;
  state.SetItemsProcessed(state.iterations() * tokens);
}
BENCHMARK(BM_AdhocTokens)->Arg(0)->Arg(100)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
