// vec::safe_push against std::vector::push_back: appending 2^20 elements to
// an empty vector, growth included, for int elements and for pointers (the
// common element of the program's vectors).  The BM_ratio runs report our
// time over the peer's as the counter "ratio" (the goal is at most 1.2).
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/vec.h"

namespace {

const unsigned count = 1u << 20;

template <typename T>
T element(unsigned i) {
  return (T)(std::uintptr_t)i;
}

template <typename T>
void push_vec() {
  vec<T> v = vNULL;
  for (unsigned i = 0; i < count; i++)
    v.safe_push(element<T>(i));
  benchmark::DoNotOptimize(v.address());
  benchmark::ClobberMemory();
  v.release();
}

template <typename T>
void push_std() {
  std::vector<T> v;
  for (unsigned i = 0; i < count; i++)
    v.push_back(element<T>(i));
  benchmark::DoNotOptimize(v.data());
  benchmark::ClobberMemory();
}

template <typename T>
void BM_vec_safe_push(benchmark::State &state) {
  for (auto _ : state)
    push_vec<T>();
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_TEMPLATE(BM_vec_safe_push, int);
BENCHMARK_TEMPLATE(BM_vec_safe_push, const char *);

template <typename T>
void BM_std_vector_push_back(benchmark::State &state) {
  for (auto _ : state)
    push_std<T>();
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_TEMPLATE(BM_std_vector_push_back, int);
BENCHMARK_TEMPLATE(BM_std_vector_push_back, const char *);

// Both in turn, timed apart.
template <typename T>
void BM_ratio(benchmark::State &state) {
  typedef std::chrono::steady_clock clock;
  clock::duration ours{}, peer{};
  for (auto _ : state) {
    auto t0 = clock::now();
    push_vec<T>();
    auto t1 = clock::now();
    push_std<T>();
    auto t2 = clock::now();
    ours += t1 - t0;
    peer += t2 - t1;
  }
  state.counters["ratio"] = peer.count() ? (double)ours.count() / (double)peer.count() : 0.0;
}
BENCHMARK_TEMPLATE(BM_ratio, int);
BENCHMARK_TEMPLATE(BM_ratio, const char *);

}  // namespace

BENCHMARK_MAIN();
