// xol_qsort against the C library's qsort: 10^6 random ints, the same
// comparator.  Each pass sorts a fresh copy of the same input.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "support/sort.h"

namespace {

// Compares two sorts on identical data. input() fills one vector from a fixed seed and keeps it;
// run_xol and run_libc each copy it over the caller's work vector and sort that, so neither is
// handed data already in order. The copy is timed in both, adding the same work to each side.
constexpr std::size_t kCount = 1000000;

int cmp_int(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  // Comparing avoids the overflow that x - y could cause: 2 and 5 give 0 - 1 = -1, equal values 0.
  return (x > y) - (x < y);
}

const std::vector<int> &input() {
  static const std::vector<int> v = [] {
    std::mt19937 rng(12345);
    std::vector<int> r(kCount);
    for (int &x : r)
      x = (int)rng();
    return r;
  }();
  return v;
}

void run_xol(std::vector<int> &work) {
  // The copy does not resize, so work must already hold kCount elements.
  std::memcpy(work.data(), input().data(), kCount * sizeof(int));
  xol_qsort(work.data(), kCount, sizeof(int), cmp_int);
  benchmark::DoNotOptimize(work.data());
}

void run_libc(std::vector<int> &work) {
  std::memcpy(work.data(), input().data(), kCount * sizeof(int));
  std::qsort(work.data(), kCount, sizeof(int), cmp_int);
  benchmark::DoNotOptimize(work.data());
}

void BM_xol_qsort(benchmark::State &state) {
  std::vector<int> work(kCount);
  for (auto _ : state)
    run_xol(work);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_xol_qsort)->Unit(benchmark::kMillisecond);

void BM_libc_qsort(benchmark::State &state) {
  std::vector<int> work(kCount);
  for (auto _ : state)
    run_libc(work);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_libc_qsort)->Unit(benchmark::kMillisecond);

// Both in one loop, timed as xol_qsort; the "ratio" counter is our time over
// the C library's.
void BM_xol_over_libc(benchmark::State &state) {
  using clock = std::chrono::steady_clock;
  std::vector<int> work(kCount);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    run_xol(work);
    auto t1 = clock::now();
    run_libc(work);
    auto t2 = clock::now();
    double a = std::chrono::duration<double>(t1 - t0).count();
    ours += a;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    // Only the xol_qsort time is reported as the iteration's; the C library's enters the ratio
    // alone.
    state.SetIterationTime(a);
  }
  // Totals of 90 ms against 100 ms give 0.9; below 1 means xol_qsort was faster.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_xol_over_libc)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
