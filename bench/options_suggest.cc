// Spelling hints: suggest_option on 1000 fixed misspellings of row texts
// against a naive scan of the same candidate list that computes every full
// distance; building the list and completing "-f" are timed on their own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "options/generated/options.h"
#include "options/opt-suggestions.h"
#include "options/params.h"
#include "options/spellcheck.h"

namespace {

// Times the hint search and its peer over the same words and candidates, then list building and
// completion. Each benchmark calls setup_params before it makes an option_proposer, since the
// parameters are to be registered first. The two hint benchmarks build their proposer and fetch
// the words ahead of the state loop, so only the lookups are timed.
void setup_params() {
  // The library may call a benchmark function several times while it settles the iteration count;
  // the flag keeps the setup to one run per process.
  static bool done = false;
  if (!done) {
    global_init_params();
    finish_params();
    done = true;
  }
}

// 1000 misspellings: row texts (without their "-") with one or two edits
// chosen by a fixed generator.
const std::vector<std::string> &misspellings() {
  static std::vector<std::string> words;
  // A filled vector doubles as the "done" mark, so later calls return the same words and
  // references to them stay valid.
  if (!words.empty())
    return words;
  uint32_t state = 12345;
  auto next = [&state]() {
    // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat quickly, so
    // the result drops eight of them.
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  const char alphabet[] = "abcdefghilmnoprstuvw-=";
  while (words.size() < 1000) {
    std::string w = cl_options[next() % cl_options_count].opt_text + 1;
    // Gives one or two edits. The empty check matters after an erase: a one-letter word may be
    // gone before its second edit, and next() % w.size() would then divide by zero.
    for (unsigned edits = 1 + next() % 2; edits > 0 && !w.empty(); edits--) {
      size_t pos = next() % w.size();
      // sizeof counts the terminating NUL, so one is taken off: indexes run from 0 to 21.
      char c = alphabet[next() % (sizeof alphabet - 1)];
      switch (next() % 4) {
        case 0:
          w.insert(pos, 1, c);
          break;
        case 1:
          w.erase(pos, 1);
          break;
        case 2:
          w[pos] = c;
          break;
        default:
          // The last character has no right neighbour to swap with; that edit leaves the word as
          // it was.
          if (pos + 1 < w.size())
            std::swap(w[pos], w[pos + 1]);
          break;
      }
    }
    words.push_back(w);
  }
  return words;
}

// The peer: every candidate's full distance, the earliest smallest kept,
// then the same final rule.
const char *naive_closest(const char *goal, const auto_string_vec &list) {
  size_t goal_len = std::strlen(goal);
  const char *best = nullptr;
  edit_distance_t best_d = MAX_EDIT_DISTANCE;
  for (const char *c : list) {
    edit_distance_t d = get_edit_distance(goal, c);
    if (d < best_d) {
      best_d = d;
      best = c;
    }
  }
  // The null test must come first because strlen reads best. A distance of 0 is an exact match,
  // which needs no hint.
  if (!best || best_d == 0 || best_d > get_edit_distance_cutoff(goal_len, std::strlen(best)))
    return nullptr;
  return best;
}

void BM_suggest_option(benchmark::State &state) {
  setup_params();
  option_proposer proposer;
  proposer.build_option_suggestions(nullptr);
  const std::vector<std::string> &words = misspellings();
  size_t hints = 0;
  for (auto _ : state)
    for (const std::string &w : words)
      hints += proposer.suggest_option(w.c_str()) != nullptr;
  benchmark::DoNotOptimize(hints);
  state.SetItemsProcessed(state.iterations() * (int64_t)words.size());
  // The rate is inverted into seconds per hint: 10 iterations of 1000 words in 0.02 s give 500000
  // per second, hence 2e-6.
  state.counters["us_per_hint"] = benchmark::Counter((double)state.iterations() * (double)words.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
}
BENCHMARK(BM_suggest_option)->Unit(benchmark::kMillisecond);

void BM_naive_full_scan(benchmark::State &state) {
  setup_params();
  option_proposer proposer;
  proposer.build_option_suggestions(nullptr);
  const std::vector<std::string> &words = misspellings();
  size_t hints = 0;
  for (auto _ : state)
    for (const std::string &w : words)
      hints += naive_closest(w.c_str(), *proposer.suggestions()) != nullptr;
  benchmark::DoNotOptimize(hints);
  state.SetItemsProcessed(state.iterations() * (int64_t)words.size());
}
BENCHMARK(BM_naive_full_scan)->Unit(benchmark::kMillisecond);

void BM_build_list(benchmark::State &state) {
  setup_params();
  for (auto _ : state) {
    // Made anew in each iteration, so the time covers construction and destruction as well as the
    // build.
    option_proposer proposer;
    proposer.build_option_suggestions(nullptr);
    benchmark::DoNotOptimize(proposer.suggestions());
  }
}
BENCHMARK(BM_build_list)->Unit(benchmark::kMillisecond);

void BM_complete_f(benchmark::State &state) {
  setup_params();
  option_proposer proposer;
  proposer.build_option_suggestions("-f");
  for (auto _ : state) {
    auto_string_vec results;
    proposer.get_completions("-f", results);
    benchmark::DoNotOptimize(results.length());
  }
}
BENCHMARK(BM_complete_f)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
