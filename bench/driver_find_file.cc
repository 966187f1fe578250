// find_a_file of a name that exists nowhere, over the startfile list of a
// driver at its built-in place with the default multilib (13 candidates),
// against the plain access() calls on the same precomputed paths.  The
// "ratio" counter is the time of the search over that of the calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "tests/driver/kit/interp-kit.h"

namespace {

const char *const missing = "no-such-start-file.o";
std::vector<std::string> candidates;

void *record(char *path, void *) {
  candidates.push_back(std::string(path) + missing);
  return nullptr;
}

void set_up() {
  static bool done = false;
  if (done)
    return;
  done = true;
  kit_begin_diagnostics();
  machine_suffix = "kiv/9.5.0/";
  just_machine_suffix = "kiv/";
  multilib_dir = nullptr;
  multilib_os_dir = "../lib64";
  // What the command-line pass and the spec set-up install for it.
  add_prefix(&startfile_prefixes, "/usr/lib64/xol/", "PLIMSK", PREFIX_PRIORITY_LAST, 1, 0);
  add_prefix(&startfile_prefixes, "/usr/lib64/xol/kiv/9.5.0/../../../../kiv/lib/", "PLIMSK",
             PREFIX_PRIORITY_LAST, 0, 1);
  add_prefix(&startfile_prefixes, "/usr/lib64/xol/kiv/9.5.0/../../../", nullptr,
             PREFIX_PRIORITY_LAST, 0, 1);
  add_sysrooted_prefix("/lib/", "PLIMSK");
  add_sysrooted_prefix("/usr/lib/", "PLIMSK");
  for_each_path(&startfile_prefixes, true, 0, record, nullptr);
}

double time_search(int n) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) {
    char *found = find_a_file(&startfile_prefixes, missing, R_OK, true);
    benchmark::DoNotOptimize(found);
    std::free(found);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_access(int n) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++)
    for (const std::string &c : candidates)
      benchmark::DoNotOptimize(access(c.c_str(), R_OK));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FindAFile(benchmark::State &state) {
  set_up();
  for (auto _ : state) {
    char *found = find_a_file(&startfile_prefixes, missing, R_OK, true);
    benchmark::DoNotOptimize(found);
    std::free(found);
  }
  state.counters["candidates"] = (double)candidates.size();
}
BENCHMARK(BM_FindAFile);

void BM_PlainAccess(benchmark::State &state) {
  set_up();
  for (auto _ : state)
    for (const std::string &c : candidates)
      benchmark::DoNotOptimize(access(c.c_str(), R_OK));
  state.counters["candidates"] = (double)candidates.size();
}
BENCHMARK(BM_PlainAccess);

// Both in one iteration, alternating, so that the ratio compares like with
// like.
void BM_SearchOverAccess(benchmark::State &state) {
  set_up();
  double search = 0, plain = 0;
  for (auto _ : state) {
    double s = time_search(100);
    double p = time_access(100);
    search += s;
    plain += p;
    state.SetIterationTime(s + p);
  }
  state.counters["ratio"] = plain > 0 ? search / plain : 0;
}
BENCHMARK(BM_SearchOverAccess)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
