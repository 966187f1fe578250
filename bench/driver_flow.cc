// The driver's own cost per run and per child, in one interleaved run:
//   B  the stand-in started directly, doing nothing (no arguments);
//   T1 xolxx -### -c foo.cc (no child runs);
//   T2 xolxx foo.cc -o prog through the stand-ins (three children).
// Every program is started the same way (posix_spawn, then wait4 for its
// CPU times and peak memory), in a test installation tree built in a
// temporary directory from the driver and the stand-in of this build tree.
// Reported as counters: T1 over B, the overhead per child
// (T2 - T1 - 3 B) / 3 in milliseconds and over B, the driver's peak RSS,
// and, when strace is present, the file-system probes of T1 beside the
// number of distinct paths probed.  Nothing is asserted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct run_result {
  double cpu_ms;   // user + system, the program and the children it waited for
  double wall_ms;
  long maxrss_kb;
  int status;
};

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

run_result run(const std::vector<std::string> &args, const char *dir,
               const std::vector<std::string> &env) {
  std::vector<char *> argv, envp;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string &e : env)
    envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (dir != nullptr)
    posix_spawn_file_actions_addchdir_np(&fa, dir);
  run_result r{};
  double start = now_ms();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    r.status = -1;
    return r;
  }
  posix_spawn_file_actions_destroy(&fa);
  int status;
  rusage ru;
  wait4(pid, &status, 0, &ru);
  r.wall_ms = now_ms() - start;
  r.cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
             (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  r.maxrss_kb = ru.ru_maxrss;
  r.status = status;
  return r;
}

bool copy_file(const std::string &from, const std::string &to, mode_t mode) {
  FILE *in = std::fopen(from.c_str(), "rb");
  if (in == nullptr)
    return false;
  FILE *out = std::fopen(to.c_str(), "wb");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    std::fwrite(buf, 1, n, out);
  std::fclose(in);
  std::fclose(out);
  return chmod(to.c_str(), mode) == 0;
}

bool write_file(const std::string &path, const char *text) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr)
    return false;
  std::fputs(text, f);
  return std::fclose(f) == 0;
}

// The installation tree and a work directory, under one temporary folder.
struct tree {
  std::string root, driver, standin, work, tmp;
  bool ok = false;

  tree() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
      return;
    self[n] = '\0';
    std::string bench_dir(self, std::strrchr(self, '/'));
    std::string build = bench_dir.substr(0, bench_dir.rfind('/'));
    std::string built_driver = build + "/bin/xolxx";
    std::string built_standin = build + "/tests/driver/tools/standin";

    char base[] = "/tmp/bench-driver-flow-XXXXXX";
    if (mkdtemp(base) == nullptr)
      return;
    root = base;
    std::string exec_dir = root + "/libexec/xol/kiv/9.5.0";
    std::string lib_dir = root + "/lib64/xol/kiv/9.5.0";
    for (const char *d : {"/bin", "/libexec", "/libexec/xol", "/libexec/xol/kiv",
                          "/libexec/xol/kiv/9.5.0", "/lib64", "/lib64/xol", "/lib64/xol/kiv",
                          "/lib64/xol/kiv/9.5.0", "/work", "/tmp", "/nobin"})
      mkdir((root + d).c_str(), 0755);
    driver = root + "/bin/xolxx";
    standin = exec_dir + "/weltoplus";
    work = root + "/work";
    tmp = root + "/tmp";
    if (!copy_file(built_driver, driver, 0755))
      return;
    for (const char *prog : {"weltoplus", "welto", "as", "havrot", "ld", "tembra"})
      if (!copy_file(built_standin, exec_dir + "/" + prog, 0755))
        return;
    if (!write_file(exec_dir + "/libquibo.so", ""))
      return;
    for (const char *f : {"crt1.o", "crti.o", "crtn.o", "stelvo.o", "urbel.o"})
      if (!write_file(lib_dir + "/" + f, ""))
        return;
    ok = write_file(work + "/foo.cc", "int main() { return 0; }\n");
  }

  ~tree() {
    if (!root.empty())
      std::system(("rm -rf '" + root + "'").c_str());
  }

  std::vector<std::string> env() const {
    return {"PATH=" + root + "/nobin", "TMPDIR=" + tmp, "LANG=C"};
  }
};

// File-system probes of one run under strace: the number of calls and the
// number of distinct paths they named.  Both -1 without strace.
void count_probes(const tree &t, long *calls, long *paths) {
  *calls = *paths = -1;
  if (access("/usr/bin/strace", X_OK) != 0)
    return;
  std::string log = t.root + "/strace.log";
  std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-e",
                                   "trace=access,faccessat,faccessat2,stat,lstat,newfstatat,"
                                   "statx,openat,open,readlink",
                                   "-o", log, t.driver, "-###", "-c", "foo.cc"};
  if (run(args, t.work.c_str(), t.env()).status != 0)
    return;
  FILE *f = std::fopen(log.c_str(), "r");
  if (f == nullptr)
    return;
  std::vector<std::string> seen;
  char line[8192];
  *calls = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const char *q = std::strchr(line, '"');
    if (q == nullptr)
      continue;
    const char *e = std::strchr(q + 1, '"');
    if (e == nullptr)
      continue;
    std::string path(q + 1, e);
    // The dynamic loader's own probes are not the driver's.
    if (path.rfind("/lib", 0) == 0 || path.rfind("/etc/ld.so", 0) == 0 ||
        path.rfind("/usr/lib", 0) == 0)
      continue;
    (*calls)++;
    bool dup = false;
    for (const std::string &s : seen)
      dup = dup || s == path;
    if (!dup)
      seen.push_back(path);
  }
  std::fclose(f);
  *paths = (long)seen.size();
}

void BM_DriverFlow(benchmark::State &state) {
  tree t;
  if (!t.ok) {
    state.SkipWithError("cannot build the test installation tree");
    return;
  }
  std::vector<std::string> env = t.env();
  std::vector<std::string> b_args = {t.standin};
  std::vector<std::string> t1_args = {t.driver, "-###", "-c", "foo.cc"};
  std::vector<std::string> t2_args = {t.driver, "foo.cc", "-o", "prog"};

  double b_cpu = 0, t1_cpu = 0, t2_cpu = 0, b_wall = 0, t1_wall = 0, t2_wall = 0;
  long maxrss = 0;
  long rounds = 0;
  for (auto _ : state) {
    run_result b = run(b_args, t.work.c_str(), env);
    run_result t1 = run(t1_args, t.work.c_str(), env);
    run_result t2 = run(t2_args, t.work.c_str(), env);
    if (b.status != 0 || t1.status != 0 || t2.status != 0) {
      state.SkipWithError("a run failed");
      return;
    }
    b_cpu += b.cpu_ms;
    t1_cpu += t1.cpu_ms;
    t2_cpu += t2.cpu_ms;
    b_wall += b.wall_ms;
    t1_wall += t1.wall_ms;
    t2_wall += t2.wall_ms;
    maxrss = t1.maxrss_kb > maxrss ? t1.maxrss_kb : maxrss;
    rounds++;
  }
  if (rounds == 0)
    return;
  b_cpu /= rounds;
  t1_cpu /= rounds;
  t2_cpu /= rounds;
  b_wall /= rounds;
  t1_wall /= rounds;
  t2_wall /= rounds;

  double child_cpu = (t2_cpu - t1_cpu - 3 * b_cpu) / 3;
  double child_wall = (t2_wall - t1_wall - 3 * b_wall) / 3;
  state.counters["B_cpu_ms"] = b_cpu;
  state.counters["T1_cpu_ms"] = t1_cpu;
  state.counters["T1/B_cpu"] = b_cpu > 0 ? t1_cpu / b_cpu : 0;
  state.counters["T1/B_wall"] = b_wall > 0 ? t1_wall / b_wall : 0;
  state.counters["child_cpu_ms"] = child_cpu;
  state.counters["child/B_cpu"] = b_cpu > 0 ? child_cpu / b_cpu : 0;
  state.counters["child_wall_ms"] = child_wall;
  state.counters["child/B_wall"] = b_wall > 0 ? child_wall / b_wall : 0;
  state.counters["T1_maxrss_kb"] = (double)maxrss;

  long calls, paths;
  count_probes(t, &calls, &paths);
  state.counters["T1_probes"] = (double)calls;
  state.counters["T1_probed_paths"] = (double)paths;
}

BENCHMARK(BM_DriverFlow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
