// Formatting one message with the pretty-printer against snprintf of the
// same text; and the resident-set growth from 10^3 to 10^6 messages, which
// must stay flat because each message's storage is released.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/resource.h>

#include "diagnostics/pretty-print.h"

namespace {

const long kMessages = 1000000;

long max_rss_kib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

inline void one_message(pretty_printer *pp, int i) {
  pp_printf(pp, "%s: %qs %d %<%s%>", "xolxx", "-fno-such-option", i, "spec");
  benchmark::DoNotOptimize(pp_formatted_text(pp));
  pp_flush(pp);
  pp_clear_output_area(pp);
}

void BM_pp_printf(benchmark::State &state) {
  pretty_printer pp;
  pp_buffer(&pp)->flush_p = false;
  int i = 0;
  for (auto _ : state)
    one_message(&pp, i++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_pp_printf)->Iterations(kMessages);

void BM_snprintf(benchmark::State &state) {
  char buf[256];
  int i = 0;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%s: '%s' %d '%s'", "xolxx", "-fno-such-option", i++, "spec");
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_snprintf)->Iterations(kMessages);

// Max RSS after 10^3 messages and after 10^6, in KiB.
void BM_pp_printf_rss(benchmark::State &state) {
  for (auto _ : state) {
    pretty_printer pp;
    pp_buffer(&pp)->flush_p = false;
    long i = 0;
    for (; i < 1000; i++)
      one_message(&pp, (int)i);
    long after_thousand = max_rss_kib();
    for (; i < kMessages; i++)
      one_message(&pp, (int)i);
    long after_million = max_rss_kib();
    state.counters["rss_growth_kib"] = (double)(after_million - after_thousand);
  }
}
BENCHMARK(BM_pp_printf_rss)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
