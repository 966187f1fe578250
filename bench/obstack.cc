// Building one long object byte by byte: 10^7 one-byte grows on an obstack
// against std::string::push_back.  The paired run reports the time ratio.
// The object moves each time it outgrows its chunk, to a chunk an eighth
// larger; the one-chunk run begins with room for all of it and so times
// the grow itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/obstack.h"

namespace {

constexpr int bytes = 10000000;

void obstack_run(std::size_t chunk_size = 0) {
  obstack ob;
  obstack_specify_allocation(&ob, chunk_size, 0, xmalloc, std::free);
  for (int i = 0; i < bytes; i++)
    obstack_1grow(&ob, (char)i);
  char *p = (char *)obstack_finish(&ob);
  benchmark::DoNotOptimize(p);
  benchmark::ClobberMemory();
  obstack_free(&ob, nullptr);
}

void string_run() {
  std::string s;
  for (int i = 0; i < bytes; i++)
    s.push_back((char)i);
  benchmark::DoNotOptimize(s.data());
  benchmark::ClobberMemory();
}

void BM_obstack_1grow(benchmark::State &state) {
  for (auto _ : state)
    obstack_run();
  state.SetItemsProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_obstack_1grow)->Unit(benchmark::kMillisecond);

void BM_obstack_1grow_one_chunk(benchmark::State &state) {
  for (auto _ : state)
    obstack_run(bytes + 64);
  state.SetItemsProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_obstack_1grow_one_chunk)->Unit(benchmark::kMillisecond);

void BM_string_push_back(benchmark::State &state) {
  for (auto _ : state)
    string_run();
  state.SetItemsProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_string_push_back)->Unit(benchmark::kMillisecond);

// Both on each iteration, in alternating order so that neither always
// finds the heap warmed by the other; "ratio" is obstack time over string
// time.
void BM_obstack_over_string(benchmark::State &state) {
  double ours = 0, peer = 0;
  bool ours_first = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; k++) {
      auto t0 = std::chrono::steady_clock::now();
      if ((k == 0) == ours_first)
        obstack_run();
      else
        string_run();
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ((k == 0) == ours_first ? ours : peer) += t;
    }
    ours_first = !ours_first;
  }
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_obstack_over_string)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
