// Symbolising 100,000 addresses of a large program (20,000 functions, each
// with two levels of inlined calls, DWARF 4, -O2) with bt-symbolize: three
// runs, medians of CPU time and peak resident size.  The program is
// generated and built once into a directory beside this benchmark; clang
// comes from PATH.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backtrace/backtrace.h"
#include "backtrace/elf.h"
#include "backtrace/state.h"

namespace {

// The functions are shared out by integer division, 20000 / 10 = 2000 a source file; a file count
// that leaves a remainder would drop the last functions.
const int functions = 20000;
const int files = 10;
const size_t addresses = 100000;

std::string self_dir() {
  char buf[4096];
  // readlink writes no terminating NUL, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0)
    return ".";
  buf[n] = '\0';
  std::string s = buf;
  return s.substr(0, s.rfind('/'));
}

bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Writes the sources and builds the program; the path, or "" on failure.
std::string build_program(const std::string &work) {
  std::string bin = work + "/program";
  // An existing binary is taken as it is. After a change to the generated source or the compiler
  // flags, the work directory must be removed for the change to take effect.
  if (exists(bin))
    return bin;
  mkdir(work.c_str(), 0755);
  std::string cmd = "cd '" + work + "' && (";
  for (int f = 0; f < files; ++f) {
    std::string name = work + "/g" + std::to_string(f) + ".c";
    FILE *out = fopen(name.c_str(), "w");
    if (out == NULL)
      return "";
    // Only g0.c defines sink, so the link sees one definition. Being volatile, it keeps the
    // additions in the leaf functions from being optimised away.
    fprintf(out, f == 0 ? "volatile int sink;\n" : "extern volatile int sink;\n");
    int per = functions / files;
    // File f holds one contiguous range: f = 3 gives functions 6000 to 7999.
    for (int i = f * per; i < (f + 1) * per; ++i) {
      // The forced inlining puts two copies of mid, each with its leaf, into every f function,
      // while noinline keeps f itself a separate function with its own symbol.
      fprintf(out,
              "static inline __attribute__((always_inline)) int leaf%d(int x) "
              "{ sink += x; return x ^ %d; }\n"
              "static inline __attribute__((always_inline)) int mid%d(int x) "
              "{ return leaf%d(x + 1) * 3; }\n"
              "__attribute__((noinline)) int f%d(int x) "
              "{ return mid%d(x) + mid%d(x >> 1); }\n",
              i, i, i, i, i, i, i);
    }
    if (f == 0)
      fprintf(out, "int main(int c, char **v) { (void)v; return f0(c); }\n");
    fclose(out);
    // Each compile ends in "&", so all ten run in parallel until the shell's wait.
    cmd += "clang -O2 -gdwarf-4 -c g" + std::to_string(f) + ".c -o g" +
           std::to_string(f) + ".o & ";
  }
  // The link goes to a temporary name and is renamed only on success, so an interrupted link
  // leaves no file that the existence test would accept. Without PIE, the symbol addresses in the
  // file are also the run-time ones.
  cmd += "wait) && clang -fno-pie -no-pie g*.o -o program.tmp && mv program.tmp program";
  if (system(cmd.c_str()) != 0)
    return "";
  return bin;
}

void ignore_error(void *, const char *, int) {}

// Addresses spread over the functions' code, written one per line.
bool write_addresses(const std::string &bin, const std::string &path) {
  if (exists(path))
    return true;
  // The reader is used in this process just to obtain the symbol table; the measured lookups
  // happen in the separate tool.
  backtrace_state *state = backtrace_create_state(NULL, 0, ignore_error, NULL);
  int fd = open(bin.c_str(), O_RDONLY);
  fileline fn = elf_nodebug;
  int found_sym = 0, found_dwarf = 0;
  if (fd < 0 || elf_add(state, bin.c_str(), fd, 0, ignore_error, NULL, &fn,
                        &found_sym, &found_dwarf, NULL, 0, 0, NULL, 0) != 1)
    return false;
  std::vector<const elf_symbol *> syms;
  // Keeps names made of an f and a digit, which passes over main and the start-up code's symbols.
  // A size of zero is refused because the size is a divisor below.
  for (elf_syminfo_data *d = static_cast<elf_syminfo_data *>(state->syminfo_data);
       d != NULL; d = d->next)
    for (size_t i = 0; i < d->count; ++i)
      if (d->symbols[i].name[0] == 'f' && d->symbols[i].name[1] >= '0' &&
          d->symbols[i].name[1] <= '9' && d->symbols[i].size > 0)
        syms.push_back(&d->symbols[i]);
  if (syms.empty())
    return false;
  FILE *out = fopen(path.c_str(), "w");
  if (out == NULL)
    return false;
  for (size_t i = 0; i < addresses; ++i) {
    const elf_symbol *s = syms[(i * 7919) % syms.size()];
    fprintf(out, "0x%lx\n",
            static_cast<unsigned long>(s->address + (i / syms.size() * 5) % s->size));
  }
  fclose(out);
  return true;
}

struct usage {
  double cpu;    // seconds, user + system
  double rss;    // peak, MiB
  bool ok;
};

// Runs argv in a child with input as its standard input and its output discarded. ok stays false
// if the fork or wait fails, or the child does not exit with 0.
usage run(const std::vector<std::string> &argv, const std::string &input) {
  usage u = {0, 0, false};
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    // execvp needs a NULL after the last argument. The pointers refer to argv's own strings, which
    // outlive the call.
    args.push_back(NULL);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the benchmark.
    _exit(127);
  }
  int status;
  struct rusage ru;
  // wait4 reports this child alone; RUSAGE_CHILDREN would mix in the compiler runs and earlier
  // repetitions.
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
    return u;
  u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  u.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
          ru.ru_stime.tv_usec / 1e6;
  // Linux gives ru_maxrss in KiB.
  u.rss = ru.ru_maxrss / 1024.0;
  return u;
}

// Takes a copy, so the caller's order survives the sort. Three values yield index 1, an even count
// the upper middle one; v must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_symbolize(benchmark::State &state) {
  std::string dir = self_dir();
  std::string tool = dir + "/../tests/tools/bt-symbolize";
  if (!exists(tool)) {
    state.SkipWithError("bt-symbolize is not built");
    return;
  }
  std::string work = dir + "/backtrace-symbolize-work";
  std::string bin = build_program(work);
  std::string list = work + "/addresses";
  // The order matters: the address list is derived from the binary, so the build comes first and
  // an empty path stops the test before it is read.
  if (bin.empty() || !write_addresses(bin, list)) {
    state.SkipWithError("cannot build the program");
    return;
  }
  std::vector<double> ours_cpu, ours_rss;
  for (auto _ : state) {
    for (int r = 0; r < 3; ++r) {
      usage a = run({tool, bin}, list);
      if (!a.ok) {
        state.SkipWithError("bt-symbolize failed");
        return;
      }
      ours_cpu.push_back(a.cpu);
      ours_rss.push_back(a.rss);
    }
  }
  state.counters["cpu_s"] = median(ours_cpu);
  state.counters["rss_mib"] = median(ours_rss);
  state.counters["addresses_per_s"] = addresses / median(ours_cpu);
}

}  // namespace

// One iteration is fixed because the function repeats the run three times itself.
BENCHMARK(BM_symbolize)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
