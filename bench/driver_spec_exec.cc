// The spec interpreter and child execution.
//
// - Memory/*: 1 000 expansions of the C++ row with 2 000 switches; the
//   counter rss_ratio is the peak resident size after them over that after
//   10 (target: at most 1.5).
// - Expand/N: the C++ row and the link command under -### with N switches
//   (target: under 0.2 s at 10 000).  Scaling reports both sizes and their
//   ratio; no other program implements this language, so there is no peer.
// - CompileRow: the C row run with the stand-ins, against spawning the same
//   two argument vectors directly with posix_spawn (target: ratio at most
//   1.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/quiet-stderr.h"
#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "tests/driver/kit/interp-kit.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"
#include "support/concat.h"

extern char **environ;

namespace {

// One-time set-up of the driver state the interpreter reads.
void set_up_driver() {
  static bool done = false;
  if (done)
    return;
  done = true;
  kit_set_up_interpreter();
}

// Replaces the switch table by N switches of the kinds the rows pass on,
// and -c; the C++ input foo.cc is current.
void make_switches(int n) {
  n_switches = 0;
  static const char *const kinds[] = {"-D", "-I", "-f", "-W", "-m", "-O"};
  for (int i = 0; i < n; i++) {
    const char *kind = kinds[i % 6];
    char *text;
    const char *arg = nullptr;
    char num[32];
    std::snprintf(num, sizeof num, "%d", i);
    if (kind[1] == 'D' || kind[1] == 'I') {
      text = concat(kind, nullptr);
      arg = concat(kind[1] == 'D' ? "NAME_" : "/opt/include/dir", num, nullptr);
    } else if (kind[1] == 'O') {
      text = concat("-O", i % 4 == 0 ? "2" : "s", nullptr);
    } else {
      text = concat(kind, "option-", num, nullptr);
    }
    save_switch(text, arg != nullptr ? 1 : 0, &arg, false, true);
  }
  save_switch("-c", 0, nullptr, false, true);
  alloc_switch();
  switches[n_switches].part1 = nullptr;

  if (n_infiles == 0) {
    add_infile("foo.cc", nullptr);
    add_infile("bar.o", nullptr);
    outfiles = XCNEWVEC(const char *, n_infiles + 1);
  }
  for (int k = 0; k < n_infiles; k++)
    outfiles[k] = infiles[k].name;
  input_file_number = 0;
  set_input(infiles[0].name);
  input_file_compiler = lookup_compiler("foo.cc", 6, nullptr);
  infiles[0].incompiler = input_file_compiler;
}

const char *cxx_row() { return lookup_compiler("foo.cc", 6, nullptr)->spec; }

// One driver run's expansions: the row of the input and the link command.
void expand_row_and_link() {
  for (int i = 0; i < n_switches; i++) {
    switches[i].live_cond = 0;
    switches[i].validated = false;
  }
  input_file_number = 0;
  if (do_spec(cxx_row()) != 0)
    std::abort();
  input_file_number = n_infiles;
  if (do_spec(link_command_spec) != 0)
    std::abort();
  delete_temp_files();
}

long peak_rss_kb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_Memory(benchmark::State &state) {
  set_up_driver();
  make_switches(2000);
  verbose_only_flag = 1;
  global_options.x_verbose_flag = 1;
  quiet_stderr quiet;
  double ratio = 0;
  for (auto _ : state) {
    long after_10 = 0;
    for (int i = 0; i < 1000; i++) {
      if (do_spec(cxx_row()) != 0)
        std::abort();
      if (i + 1 == 10)
        after_10 = peak_rss_kb();
    }
    ratio = (double)peak_rss_kb() / (double)after_10;
    delete_temp_files();
  }
  state.counters["rss_ratio"] = ratio;
  state.counters["peak_rss_mb"] = (double)peak_rss_kb() / 1024.0;
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Expand(benchmark::State &state) {
  set_up_driver();
  make_switches((int)state.range(0));
  verbose_only_flag = 1;
  global_options.x_verbose_flag = 1;
  quiet_stderr quiet;
  for (auto _ : state)
    expand_row_and_link();
  state.counters["switches"] = (double)state.range(0);
}
BENCHMARK(BM_Expand)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

double time_expansions(int n_switches_wanted) {
  make_switches(n_switches_wanted);
  // The best of a few runs, so that one slow run does not decide.
  double best = 1e30;
  for (int i = 0; i < 3; i++) {
    auto start = std::chrono::steady_clock::now();
    expand_row_and_link();
    std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
    best = d.count() < best ? d.count() : best;
  }
  return best;
}

void BM_ExpandScaling(benchmark::State &state) {
  set_up_driver();
  verbose_only_flag = 1;
  global_options.x_verbose_flag = 1;
  quiet_stderr quiet;
  double ms_1k = 0, ms_10k = 0;
  for (auto _ : state) {
    ms_1k = time_expansions(1000);
    ms_10k = time_expansions(10000);
  }
  state.counters["ms_1k"] = ms_1k;
  state.counters["ms_10k"] = ms_10k;
  state.counters["ratio_10k_1k"] = ms_10k / ms_1k;
}
BENCHMARK(BM_ExpandScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Running the stand-ins.

std::string standin_path() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "";
  self[n] = '\0';
  std::string dir(self);
  dir.erase(dir.rfind('/'));
  return dir + "/../tests/driver/tools/standin";
}

// A directory with the two stand-ins on PATH, the input, and its temporary
// files; the working directory while it lives.
class standin_dir {
 public:
  bool ready = false;

  standin_dir() {
    std::string standin = standin_path();
    if (access(standin.c_str(), X_OK) != 0)
      return;
    char tmpl[] = "/tmp/xol-bench-spec-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    dir_ = tmpl;
    std::string bin = dir_ + "/bin";
    mkdir(bin.c_str(), 0755);
    if (symlink(standin.c_str(), (bin + "/welto").c_str()) != 0 ||
        symlink(standin.c_str(), (bin + "/as").c_str()) != 0)
      return;
    old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    getcwd(old_cwd_, sizeof old_cwd_);
    if (chdir(dir_.c_str()) != 0)
      return;
    FILE *f = std::fopen("foo.c", "w");
    std::fputs("int x;\n", f);
    std::fclose(f);
    ready = true;
  }
  ~standin_dir() {
    if (dir_.empty())
      return;
    if (ready) {
      chdir(old_cwd_);
      setenv("PATH", old_path_.c_str(), 1);
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    std::system(cmd.c_str());
  }

 private:
  std::string dir_;
  std::string old_path_;
  char old_cwd_[PATH_MAX] = {0};
};

// Runs ARGV through PATH and waits for it.
bool spawn_and_wait(const char *const *argv) {
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0)
    return false;
  int status;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CompileRow(benchmark::State &state) {
  set_up_driver();
  standin_dir where;
  if (!where.ready) {
    state.SkipWithError("the stand-in is not built");
    return;
  }
  n_switches = 0;
  save_switch("-c", 0, nullptr, false, true);
  alloc_switch();
  switches[n_switches].part1 = nullptr;
  n_infiles = 0;
  add_infile("foo.c", nullptr);
  outfiles = XCNEWVEC(const char *, 2);
  outfiles[0] = "foo.c";
  input_file_number = 0;
  set_input("foo.c");
  input_file_compiler = lookup_compiler("foo.c", 5, nullptr);
  infiles[0].incompiler = input_file_compiler;
  verbose_only_flag = 0;
  global_options.x_verbose_flag = 0;

  // The two commands the row gives, as the driver runs them.
  const char *welto[] = {"welto", "-quiet", "foo.c", "-quiet", "-dumpbase", "foo.c", "-auxbase",
                         "foo", "-o", "peer.s", nullptr};
  const char *as[] = {"as", "-a64", "-mppc64", "-many", "-mbig", "-o", "foo.o", "peer.s", nullptr};

  double ours = 0, peer = 0;
  long rounds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (do_spec(input_file_compiler->spec) != 0) {
      state.SkipWithError("the row failed");
      break;
    }
    delete_temp_files();
    auto t1 = std::chrono::steady_clock::now();
    if (!spawn_and_wait(welto) || !spawn_and_wait(as)) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    peer += std::chrono::duration<double, std::milli>(t2 - t1).count();
    rounds++;
  }
  if (rounds > 0) {
    state.counters["ours_ms"] = ours / (double)rounds;
    state.counters["posix_spawn_ms"] = peer / (double)rounds;
    state.counters["ratio"] = ours / peer;
  }
}
BENCHMARK(BM_CompileRow)->Unit(benchmark::kMillisecond);

}  // namespace

// The driver frees nothing by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

BENCHMARK_MAIN();
