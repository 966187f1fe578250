// Include costs: 10,000 #import lines of one header through the whole
// preprocessor, and 1,000 headers at the end of a 100-directory chain each
// included twice (the second pass finds every name in the cache and
// searches no directory).  Reports time per include of each pass, their
// ratio and the peak resident size; asserts nothing.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/input.h"
#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "support/xstrdup.h"

namespace {

// These counts shape the generated tree and also divide the measured times, so both stay in step.
const unsigned kImports = 10000;
const unsigned kDirs = 100;
const unsigned kHeaders = 1000;

// Set by make_tree and read by the file writers and both benchmarks, so make_tree must run before
// any of them.
std::string root;

void write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void make_tree() {
  // mkdtemp replaces the X characters in place, so the template has to be a writable array, not a
  // pointer to a literal.
  char tmpl[] = "/tmp/cpp-includes-XXXXXX";
  if (mkdtemp(tmpl) == nullptr)
    std::abort();
  root = tmpl;
  std::string imports;
  for (unsigned i = 0; i < kImports; i++)
    imports += "#import \"one.h\"\n";
  write_file(root + "/imports.c", imports);
  write_file(root + "/one.h", "int one;\n");
  write_file(root + "/main.c", "int main;\n");
  for (unsigned d = 0; d < kDirs; d++)
    mkdir((root + "/d" + std::to_string(d)).c_str(), 0755);
  // All headers go into the last directory, d99, so a search from the head of the chain has 99
  // directories without the file before the right one.
  for (unsigned h = 0; h < kHeaders; h++)
    write_file(root + "/d" + std::to_string(kDirs - 1) + "/h" + std::to_string(h) + ".h", "int h;\n");
}

bool quiet(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  return true;
}

// A preprocessor instance with its line maps and optional search chain. The global line_table
// points at the maps member and the directories point at each other inside the vector, so a Reader
// must not be copied or its vector resized, and only one should live at a time.
struct Reader {
  line_maps maps;
  cpp_reader *pfile;
  std::vector<cpp_dir> dirs;

  explicit Reader(bool chain) : dirs(chain ? kDirs : 0) {
    linemap_init(&maps, BUILTINS_LOCATION);
    line_table = &maps;
    pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);
    cpp_get_callbacks(pfile)->diagnostic = quiet;
    for (unsigned d = 0; d < dirs.size(); d++) {
      dirs[d] = cpp_dir{};
      dirs[d].name = xstrdup((root + "/d" + std::to_string(d)).c_str());
      // The vector already has its final size, so the address of the next element stays valid; the
      // last entry's null ends the chain.
      dirs[d].next = d + 1 < dirs.size() ? &dirs[d + 1] : nullptr;
    }
    // Both chain arguments start at the same directory. An empty vector has no first element to
    // point at, so the call is skipped without a chain.
    if (!dirs.empty())
      cpp_set_include_chains(pfile, &dirs[0], &dirs[0], 1);
    cpp_post_options(pfile);
    cpp_init_iconv(pfile);
  }
  ~Reader() {
    // The reader goes first, while the directory names and line maps it was given still exist. The
    // names come from xstrdup and are released with free.
    cpp_destroy(pfile);
    for (cpp_dir &d : dirs)
      std::free(d.name);
    line_table = nullptr;
  }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// This is a high-water mark for the whole process, so the benchmark that runs second also reports
// any higher peak left by the first.
long peak_rss_kib() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_ImportOneHeader(benchmark::State &state) {
  for (auto _ : state) {
    // A new Reader for each iteration makes the header unseen again; otherwise later iterations
    // would find it already imported. Its set-up lies outside the interval taken by t0.
    Reader r(false);
    auto t0 = std::chrono::steady_clock::now();
    if (!cpp_read_main_file(r.pfile, (root + "/imports.c").c_str()))
      std::abort();
    // Lexing to the end of the file is what drives the directives. The time covers the one real
    // read of the header too: 5 ms in total would be reported as 500 ns per import.
    while (cpp_get_token(r.pfile)->type != CPP_EOF)
      ;
    double s = seconds_since(t0);
    state.counters["ns_per_import"] = s * 1e9 / kImports;
  }
  state.counters["peak_rss_kib"] = (double)peak_rss_kib();
}

// Each header stacked and popped at once, so that only finding and
// reading are measured.
double include_all(Reader &r) {
  auto t0 = std::chrono::steady_clock::now();
  for (unsigned h = 0; h < kHeaders; h++) {
    std::string name = "h" + std::to_string(h) + ".h";
    if (!_cpp_stack_include(r.pfile, name.c_str(), 0, IT_INCLUDE, 0))
      std::abort();
    // Popping at once keeps the nesting at one level; without it, a thousand headers would pile up
    // on the buffer stack.
    _cpp_pop_buffer(r.pfile);
  }
  return seconds_since(t0);
}

void BM_ChainTwoPasses(benchmark::State &state) {
  for (auto _ : state) {
    // Both passes share this Reader, since the names found by the first must still be cached for
    // the second. The next iteration starts with an empty cache.
    Reader r(true);
    if (!cpp_read_main_file(r.pfile, (root + "/main.c").c_str()))
      std::abort();
    double first = include_all(r);
    double second = include_all(r);
    state.counters["first_ns_per_include"] = first * 1e9 / kHeaders;
    state.counters["second_ns_per_include"] = second * 1e9 / kHeaders;
    // Above 1 when the second pass is cheaper: 2000 ns against 500 ns per include gives 4.
    state.counters["first_over_second"] = first / second;
  }
  state.counters["peak_rss_kib"] = (double)peak_rss_kib();
}

BENCHMARK(BM_ImportOneHeader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainTwoPasses)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN because the tree must exist before the benchmarks run and
// be deleted after them. The exit status tells whether the deletion succeeded.
int main(int argc, char **argv) {
  make_tree();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::string cmd = "rm -rf '" + root + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
