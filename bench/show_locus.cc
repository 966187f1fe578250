// Quoting 10^4 diagnostics at successive lines of a 10^4-line file, each
// with a caret range, a label and a replacement, written to /dev/null,
// against the same diagnostics with quoting off in the same run.  The
// ratio is reported (the goal is at most 8); nothing is asserted.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "diagnostics/diagnostic-show-locus.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/input.h"

namespace {

const int kLines = 10000;

struct fixture {
  line_maps set;
  std::string path;
  const line_map_ordinary *map;

  fixture() {
    char tmpl[] = "/tmp/xol-bench-show-locus-XXXXXX";
    int fd = mkstemp(tmpl);
    path = tmpl;
    std::string text;
    for (int i = 1; i <= kLines; i++)
      text += "  int value_" + std::to_string(i) + " = compute(a, b) + other;\n";
    if (write(fd, text.data(), text.size()) != (ssize_t)text.size())
      std::abort();
    close(fd);
    linemap_init(&set, BUILTINS_LOCATION);
    line_table = &set;
    linemap_add(&set, LC_ENTER, 0, path.c_str(), 1);
    for (int l = 1; l <= kLines; l++)
      linemap_line_start(&set, (linenum_type)l, 80);
    map = LINEMAPS_LAST_ORDINARY_MAP(&set);
  }
  ~fixture() {
    diagnostic_file_cache_fini();
    line_table = nullptr;
    unlink(path.c_str());
  }
  location_t at(int line, int column) {
    return linemap_position_for_line_and_column(&set, map, (linenum_type)line, (unsigned)column);
  }
};

// Reports every diagnostic once; returns the seconds taken.
double report_all(fixture *f, bool show_caret) {
  global_dc->show_caret = show_caret;
  text_range_label label("the value");
  // Processor time: the machine may be busy with other work.
  std::clock_t t0 = std::clock();
  for (int l = 1; l <= kLines; l++) {
    location_t name = make_location(f->at(l, 7), f->at(l, 7), f->at(l, 11));
    rich_location richloc(line_table, name, &label);
    richloc.add_fixit_replace(make_location(f->at(l, 7), f->at(l, 7), f->at(l, 11)), "count");
    error_at(&richloc, "%qs is not used", "value");
  }
  return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

void BM_show_locus_against_plain(benchmark::State &state) {
  fixture f;
  diagnostic_initialize(global_dc, 0);
  global_dc->show_labels_p = true;
  global_dc->caret_max_width = 80;
  FILE *null = std::fopen("/dev/null", "w");
  pp_buffer(global_dc->printer)->stream = null;
  double quoted = 0, plain = 0;
  for (auto _ : state) {
    plain = report_all(&f, false);
    quoted = report_all(&f, true);
  }
  state.counters["plain_ms"] = plain * 1e3;
  state.counters["quoted_ms"] = quoted * 1e3;
  state.counters["ratio"] = plain > 0 ? quoted / plain : 0;
  pp_buffer(global_dc->printer)->stream = stderr;
  std::fclose(null);
}
BENCHMARK(BM_show_locus_against_plain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
