// Decoding and command-line processing of 1,000 and of 20,000 words that
// mix -DXi, -fno-xi, -Wno-xi, -Oi, -Wl,a,b and existing inputs.  No other
// program processes this command line, so the peer of the large case is
// the small one: the "ratio" counter is the time per word at 20,000 over
// that at 1,000, near 1 when the work grows linearly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"

namespace {

// The exit handler in set_up has no captures, so it reaches the directory and the file names
// through these two namespace-scope variables.
std::string dir;
std::vector<std::string> inputs;

void set_up() {
  // Both benchmarks call this, and the library may enter a benchmark function several times while
  // it settles the iteration count; the flag keeps the global set-up and the temporary directory
  // to one per process.
  static bool done = false;
  if (done)
    return;
  done = true;
  progname = "xolxx";
  global_init_params();
  finish_params();
  init_opts_obstack();
  init_options_struct(&global_options, &global_options_set);
  diagnostic_initialize(global_dc, 0);
  alloc_args();
  begin_argument_obstack();
  build_multilib_strings();
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/xol-bench-cmdline-XXXXXX";
  dir = mkdtemp(tmpl);
  for (int i = 0; i < 8; i++) {
    inputs.push_back(dir + "/in" + std::to_string(i) + ".cc");
    if (FILE *f = std::fopen(inputs.back().c_str(), "w"))
      std::fclose(f);
  }
  std::atexit([] {
    for (const std::string &in : inputs)
      unlink(in.c_str());
    rmdir(dir.c_str());
  });
  // A fixed exec prefix, so that no run looks through PATH.
  setenv("XOL_EXEC_PREFIX", "/usr/lib64/xol/", 1);
}

// Returns n + 1 words, the program name and then n arguments, so n = 1000 ends with i = 999. Needs
// set_up first: with inputs empty, the default case would take a remainder by zero.
std::vector<std::string> make_words(int n) {
  std::vector<std::string> words = {"/usr/bin/xolxx"};
  for (int i = 0; (int)words.size() <= n; i++) {
    switch (i % 6) {
      case 0: words.push_back("-DX" + std::to_string(i)); break;
      case 1: words.push_back("-fno-x" + std::to_string(i)); break;
      case 2: words.push_back("-Wno-x" + std::to_string(i)); break;
      // Here i is 3, 9, 15 and so on, always odd, so only -O3 and -O1 come up.
      case 3: words.push_back("-O" + std::to_string(i % 4)); break;
      case 4: words.push_back("-Wl,a,b"); break;
      default: words.push_back(inputs[i % inputs.size()]); break;
    }
  }
  return words;
}

void reset() {
  path_prefix_reset(&exec_prefixes);
  path_prefix_reset(&startfile_prefixes);
  path_prefix_reset(&include_prefixes);
}

double run_once(const std::vector<std::string> &words) {
  // The pointers borrow from words, which must stay unchanged until process_command returns.
  std::vector<const char *> argv;
  for (const std::string &w : words)
    argv.push_back(w.c_str());
  argv.push_back(nullptr);
  // Done before the clock starts, as is building argv, so neither counts in the result.
  reset();
  auto start = std::chrono::steady_clock::now();
  cl_decoded_option *decoded;
  unsigned int count;
  decode_cmdline_options_to_array((unsigned)words.size(), argv.data(), CLF_DRIVER, &decoded, &count);
  process_command(count, decoded);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::free(decoded);
  return t;
}

void BM_ProcessCommand(benchmark::State &state) {
  set_up();
  std::vector<std::string> words = make_words((int)state.range(0));
  for (auto _ : state)
    state.SetIterationTime(run_once(words));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ProcessCommand)->Arg(1000)->Arg(20000)->UseManualTime();

void BM_Linearity(benchmark::State &state) {
  set_up();
  std::vector<std::string> small = make_words(1000), large = make_words(20000);
  double t_small = 0, t_large = 0;
  for (auto _ : state) {
    double s = 0;
    // Twenty small runs handle 20,000 words, as many as the large one, so the plain quotient of
    // the totals is already the per-word ratio. If time grew with the square of the length, 20 × 1
    // ms would stand against 400 ms, a ratio of 20.
    for (int i = 0; i < 20; i++)
      s += run_once(small);
    double l = run_once(large);
    t_small += s;
    t_large += l;
    state.SetIterationTime(s + l);
  }
  state.counters["large_s"] = t_large / (double)state.iterations();
  state.counters["ratio"] = t_small > 0 ? t_large / t_small : 0;
}
BENCHMARK(BM_Linearity)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
