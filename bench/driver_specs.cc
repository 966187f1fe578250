// Reading specs files (the built-in dump, and generated files of 1,000 and
// 10,000 entries), the liveness of every switch of tables of 2,000 and
// 20,000 switches, and the compilers lookup of 10,000 names.  No other
// program reads this format, so the peer of each large case is its small
// one: the "ratio" counters give the time of the large case over that of
// the same amount of work in small cases, near 1 when the work grows
// linearly and near 10 when it grows with the square.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "tests/driver/kit/interp-kit.h"

namespace {

// The built-in list as it stands before any file is read.
void set_up() {
  static bool done = false;
  if (done)
    return;
  done = true;
  kit_begin_diagnostics();
  kit_begin_specs();
  take_spec_snapshot();
}

// Back to the built-in list, freeing what the last read added.
void restore() { restore_spec_snapshot(); }

std::string write_temp(const std::string &text) {
  char name[] = "/tmp/bench-driver-specs-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size())
    std::abort();
  close(fd);
  return name;
}

std::string builtin_dump() {
  set_up();
  char *buf = nullptr;
  std::size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  dump_specs(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// A file of N entries, each a new spec of a few switch tests.
std::string generated(int n) {
  std::string text;
  char line[160];
  for (int i = 0; i < n; i++) {
    std::snprintf(line, sizeof line,
                  "*gen_%05d:\n%%{O*:-opt} %%{fno-gen%d:-x;!m64:-y} %%(asm) -D%d\n\n", i, i, i);
    text += line;
  }
  return text;
}

double read_once(const std::string &path) {
  restore();
  auto start = std::chrono::steady_clock::now();
  read_specs(path.c_str(), false, false);
  auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(stop - start).count();
}

void BM_ReadSpecsBuiltinDump(benchmark::State &state) {
  std::string path = write_temp(builtin_dump());
  for (auto _ : state)
    state.SetIterationTime(read_once(path));
  state.SetItemsProcessed(state.iterations() * 120);
  unlink(path.c_str());
}
BENCHMARK(BM_ReadSpecsBuiltinDump)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReadSpecsGenerated(benchmark::State &state) {
  set_up();
  int n = (int)state.range(0);
  std::string path = write_temp(generated(n));
  for (auto _ : state)
    state.SetIterationTime(read_once(path));
  state.SetItemsProcessed(state.iterations() * n);
  unlink(path.c_str());
}
BENCHMARK(BM_ReadSpecsGenerated)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Time of the 10,000-entry file over that of ten reads of the 1,000-entry one.
void BM_ReadSpecsRatio(benchmark::State &state) {
  set_up();
  std::string small = write_temp(generated(1000));
  std::string large = write_temp(generated(10000));
  // Ten small reads for each large one, so that both cover the same work.
  double t_small = 0, t_large = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10; i++)
      t_small += read_once(small);
    t_large += read_once(large);
  }
  state.counters["large_s"] = t_large / (double)state.iterations();
  state.counters["ratio"] = t_large / t_small;
  unlink(small.c_str());
  unlink(large.c_str());
}
BENCHMARK(BM_ReadSpecsRatio)->Unit(benchmark::kMillisecond);

// A table of N switches: levels, -f and -W options with their negations,
// machine options and macros, in a fixed pseudo-random order.
void make_switches(int n) {
  static std::vector<std::string> words;
  words.clear();
  words.reserve((std::size_t)n);
  unsigned seed = 12345;
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    unsigned r = (seed >> 8) % 1000;
    unsigned k = (seed >> 4) % 5000;
    switch (r % 6) {
      case 0: words.push_back("-O" + std::to_string(k % 4)); break;
      case 1: words.push_back("-fopt" + std::to_string(k)); break;
      case 2: words.push_back("-fno-opt" + std::to_string(k)); break;
      case 3: words.push_back((r & 64 ? "-Wno-warn" : "-Wwarn") + std::to_string(k)); break;
      case 4: words.push_back((r & 64 ? "-mno-feature" : "-mfeature") + std::to_string(k)); break;
      default: words.push_back("-DMACRO" + std::to_string(i)); break;
    }
  }
  n_switches = 0;
  for (const std::string &w : words)
    save_switch(w.c_str(), 0, nullptr, false, true);
  alloc_switch();
  switches[n_switches].part1 = nullptr;
}

double sweep() {
  for (int i = 0; i < n_switches; i++)
    switches[i].live_cond = 0;
  auto start = std::chrono::steady_clock::now();
  int live = 0;
  for (int i = 0; i < n_switches; i++)
    live += check_live_switch(i, -1);
  auto stop = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(live);
  return std::chrono::duration<double>(stop - start).count();
}

void BM_Liveness(benchmark::State &state) {
  make_switches((int)state.range(0));
  for (auto _ : state)
    state.SetIterationTime(sweep());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Liveness)->Arg(2000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Time of the 20,000-switch sweep over that of ten 2,000-switch sweeps.
void BM_LivenessRatio(benchmark::State &state) {
  double t_small = 0, t_large = 0;
  for (auto _ : state) {
    make_switches(2000);
    for (int i = 0; i < 10; i++)
      t_small += sweep();
    make_switches(20000);
    t_large += sweep();
  }
  state.counters["large_s"] = t_large / (double)state.iterations();
  state.counters["ratio"] = t_large / t_small;
}
BENCHMARK(BM_LivenessRatio)->Unit(benchmark::kMillisecond);

void BM_LookupCompiler(benchmark::State &state) {
  set_up();
  static const char *const suffixes[] = {".cc", ".c", ".h", ".hpp", ".ii", ".s", ".S", ".f90",
                                         ".F", ".o", ".a", ".m", ".go", "", ".cxx", ".tcc"};
  std::vector<std::string> names;
  for (int i = 0; i < 10000; i++)
    names.push_back("dir/file" + std::to_string(i) + suffixes[i % 16]);
  for (auto _ : state) {
    int found = 0;
    for (const std::string &name : names)
      found += lookup_compiler(name.c_str(), name.size(), nullptr) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LookupCompiler)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
