// generate_diff for 10^4 replacements over a 10^5-line file against
// copying every line of the file through the source-line cache into a
// printer, in the same run (goal: within 2x); the same with ten times the
// lines and hints (goal: within 12x the smaller run's diff time); and the
// maximum resident set against the file size (goal: below 4x the file size
// + 16 MiB).  Figures are reported; nothing is asserted.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "diagnostics/edit-context.h"
#include "diagnostics/input.h"
#include "support/xstrdup.h"

namespace {

long max_rss_kib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Processor time: the machine may be busy with other work.
double cpu_seconds() { return (double)std::clock() / CLOCKS_PER_SEC; }

struct result {
  double diff_s;
  double copy_s;
  std::size_t file_bytes;
  std::size_t diff_bytes;
};

// One file of N_LINES lines with a replacement on every tenth line.
result run(int n_lines) {
  char tmpl[] = "/tmp/xol-bench-patch-XXXXXX";
  int fd = mkstemp(tmpl);
  std::string text;
  for (int i = 1; i <= n_lines; i++)
    text += "  value = compute(" + std::to_string(i) + ");\n";
  if (write(fd, text.data(), text.size()) != (ssize_t)text.size())
    std::abort();
  close(fd);
  result r;
  r.file_bytes = text.size();
  // Only the system's own storage should count.
  std::string().swap(text);

  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  line_table = &set;
  linemap_add(&set, LC_ENTER, 0, tmpl, 1);
  for (int l = 1; l <= n_lines; l++)
    linemap_line_start(&set, (linenum_type)l, 80);
  const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(&set);

  {
    edit_context ctx;
    for (int l = 1; l <= n_lines; l += 10) {
      location_t start = linemap_position_for_line_and_column(&set, map, (linenum_type)l, 3);
      location_t finish = linemap_position_for_line_and_column(&set, map, (linenum_type)l, 7);
      rich_location richloc(line_table, start);
      richloc.add_fixit_replace(make_location(start, start, finish), "result");
      ctx.add_fixits(&richloc);
    }
    double t0 = cpu_seconds();
    char *diff = ctx.generate_diff(true);
    r.diff_s = cpu_seconds() - t0;
    r.diff_bytes = diff ? std::strlen(diff) : 0;
    std::free(diff);
  }
  {
    diagnostics_file_cache_forcibly_evict_file(tmpl);
    double t0 = cpu_seconds();
    pretty_printer pp;
    for (int l = 1;; l++) {
      char_span line = location_get_source_line(tmpl, l);
      if (!line)
        break;
      pp_append_text(&pp, line.get_buffer(), line.get_buffer() + line.length());
      pp_newline(&pp);
    }
    char *copy = xstrdup(pp_formatted_text(&pp));
    r.copy_s = cpu_seconds() - t0;
    std::free(copy);
  }
  diagnostic_file_cache_fini();
  line_table = nullptr;
  unlink(tmpl);
  return r;
}

void BM_generate_diff(benchmark::State &state) {
  result small = {0, 0, 0, 0}, large = {0, 0, 0, 0};
  long rss_before = 0, rss_after = 0;
  for (auto _ : state) {
    small = run(100000);
    rss_before = max_rss_kib();
    large = run(1000000);
    rss_after = max_rss_kib();
  }
  state.counters["diff_ms"] = small.diff_s * 1e3;
  state.counters["copy_ms"] = small.copy_s * 1e3;
  state.counters["diff_vs_copy"] = small.copy_s > 0 ? small.diff_s / small.copy_s : 0;
  state.counters["large_diff_ms"] = large.diff_s * 1e3;
  state.counters["large_vs_small"] = small.diff_s > 0 ? large.diff_s / small.diff_s : 0;
  state.counters["max_rss_mib"] = (double)rss_after / 1024;
  state.counters["rss_limit_mib"] = (4.0 * (double)large.file_bytes) / (1024 * 1024) + 16;
  state.counters["rss_before_large_mib"] = (double)rss_before / 1024;
}
BENCHMARK(BM_generate_diff)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
