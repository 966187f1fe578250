// A named spec that calls itself after the start files and N temporary
// names, reached through %C as `*cpp: %(foo)` makes it:
//
//   *foo: %S %u.x1 ... %u.xN %(foo)
//
// The start files' level ends at every level, so the recursion runs to
// the nesting bound of 1,000 levels before its fatal error, and every level
// makes N files and queues them for deletion.  One iteration is one such
// run up to the error, and the deletion of its files, as the exit does.
//
// Recursion/N for N = 8, 16 and 32 names per level.  No other program
// reads this language, so the peer of each case is the smaller one: the
// counter us_per_name (time over the 1,000 × N names made, most of it the
// making and removing of the files) stays about the same from 8 to 32 when
// recording a name costs the same however many are queued, and grows with
// N when each name is compared with every earlier one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "bench/quiet-stderr.h"
#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "tests/driver/kit/interp-kit.h"

namespace {

jmp_buf fatal_return;

void return_from_fatal(diagnostic_context *, int) { std::longjmp(fatal_return, 1); }

// A private temporary directory, chosen before the first file is made
// (the choice is kept for the process), removed at the end.
std::string temp_dir;

void remove_temp_dir() {
  std::string cmd = "rm -rf '" + temp_dir + "'";
  if (std::system(cmd.c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", temp_dir.c_str());
}

void set_up_driver() {
  static bool done = false;
  if (done)
    return;
  done = true;
  char tmpl[] = "/tmp/xol-bench-recursion-XXXXXX";
  if (mkdtemp(tmpl) == nullptr)
    std::abort();
  temp_dir = tmpl;
  setenv("TMPDIR", tmpl, 1);
  std::atexit(remove_temp_dir);
  kit_set_up_interpreter();
  verbose_only_flag = 1;
  global_options.x_verbose_flag = 1;
}

std::string recursing_spec(int names) {
  std::string s = "%S";
  for (int i = 1; i <= names; i++)
    s += " %u.x" + std::to_string(i);
  return s + " %(foo)";
}

// One run of %C up to the fatal error, then what the exit hook does; false
// when the run did not end in the fatal error.
bool run_to_the_bound() {
  bool fatal = false;
  global_dc->fatal_exit = return_from_fatal;
  if (setjmp(fatal_return) == 0) {
    do_spec("%C");
  } else {
    fatal = true;
    // The report was cut short: leave the context idle again.
    global_dc->lock = 0;
    global_dc->diagnostic_group_nesting_depth = 0;
    global_dc->diagnostic_group_emission_count = 0;
  }
  end_spec_run();
  argbuf.truncate(0);
  at_file_argbuf.truncate(0);
  delete_failure_queue();
  delete_temp_files();
  return fatal;
}

void BM_Recursion(benchmark::State &state) {
  set_up_driver();
  int names = (int)state.range(0);
  set_spec("foo", recursing_spec(names).c_str(), true);
  set_spec("cpp", "%(foo)", true);
  quiet_stderr quiet;
  double us = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool fatal = run_to_the_bound();
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (!fatal) {
      state.SkipWithError("the recursion did not end in its fatal error");
      break;
    }
  }
  double made = (double)MAX_SPEC_EXPANSION_DEPTH * names * (double)state.iterations();
  state.counters["names_per_level"] = names;
  state.counters["us_per_name"] = made > 0 ? us / made : 0;
}
BENCHMARK(BM_Recursion)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

// The driver frees nothing by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

BENCHMARK_MAIN();
