// The tokeniser over a 40 MB directive-free corpus made from the C
// library's headers (bench/make_lex_corpus.py), pushed once as an exactly
// sized buffer and lexed to its end with _cpp_lex_direct, the token run
// reset before it fills; against the floor of a loop that classifies
// every byte through the character table.  Counters: MB/s of input per
// processor second for both, their ratio (goal for the lexer: at least
// 150 MB/s), the peak resident size and the identifier table's
// collisions per search, and how many token ranges went to the line maps'
// ad-hoc table.  Nothing is asserted.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"

namespace {

bool quiet(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  return false;
}

const std::vector<unsigned char> &corpus() {
  static std::vector<unsigned char> text;
  if (!text.empty())
    return text;
  FILE *f = std::fopen(CPP_LEX_CORPUS, "rb");
  if (f) {
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      text.insert(text.end(), buf, buf + n);
    std::fclose(f);
  }
  if (text.empty() || text.back() != '\n')
    text.push_back('\n');
  return text;
}

double cpu_seconds() { return (double)std::clock() / CLOCKS_PER_SEC; }

double peak_rss_mb() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)ru.ru_maxrss / 1024.0;
}

// Tokens of the whole corpus; the processor time of the lexing alone
// (not the reader's set-up or the copy of the text) through *seconds, the
// identifier table's collisions per search through *coll.
std::size_t lex_all(const std::vector<unsigned char> &text, double *seconds, double *coll, double *adhoc) {
  line_maps maps;
  linemap_init(&maps, BUILTINS_LOCATION);
  maps.default_range_bits = 5;
  cpp_reader *pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);
  cpp_get_callbacks(pfile)->diagnostic = quiet;
  cpp_post_options(pfile);
  unsigned char *block = (unsigned char *)xmalloc(text.size());
  std::memcpy(block, text.data(), text.size());
  _cpp_do_file_change(pfile, LC_ENTER, "corpus.c", 1, 0);
  cpp_buffer *buffer = cpp_push_buffer(pfile, block, text.size() - 1, 0);
  buffer->to_free = block;
  std::size_t n = 0;
  double t0 = cpu_seconds();
  for (;;) {
    if (pfile->cur_token == pfile->cur_run->limit) {
      pfile->cur_run = &pfile->base_run;
      pfile->cur_token = pfile->base_run.base;
    }
    const cpp_token *t = _cpp_lex_direct(pfile);
    if (t->type == CPP_EOF && pfile->buffer == nullptr)
      break;
    n++;
  }
  *seconds = cpu_seconds() - t0;
  const cpp_hash_table *ht = pfile->hash_table;
  *coll = ht->searches ? (double)ht->collisions / ht->searches : 0.0;
  // Ranges the line maps could not pack into a location: once a file's
  // lines use up the packed part of the location space, every token
  // longer than one character takes an entry of their ad-hoc table.
  *adhoc = (double)maps.num_unoptimized_ranges;
  cpp_destroy(pfile);
  return n;
}

unsigned long classify_all(const std::vector<unsigned char> &text) {
  unsigned long sum = 0;
  for (unsigned char c : text)
    sum += _sch_istable[c];
  return sum;
}

void BM_lex_vs_floor(benchmark::State &state) {
  const std::vector<unsigned char> &text = corpus();
  double mb = (double)text.size() / (1 << 20);
  double lex_time = 0, floor_time = 0, coll = 0, adhoc = 0;
  std::size_t tokens = 0;
  for (auto _ : state) {
    double seconds;
    tokens = lex_all(text, &seconds, &coll, &adhoc);
    double t1 = cpu_seconds();
    benchmark::DoNotOptimize(classify_all(text));
    double t2 = cpu_seconds();
    lex_time += seconds;
    floor_time += t2 - t1;
  }
  double runs = (double)state.iterations();
  state.counters["lex_MBps"] = lex_time > 0 ? mb * runs / lex_time : 0;
  state.counters["floor_MBps"] = floor_time > 0 ? mb * runs / floor_time : 0;
  state.counters["floor_over_lex"] = lex_time > 0 && floor_time > 0 ? lex_time / floor_time : 0;
  state.counters["tokens"] = (double)tokens;
  state.counters["coll_per_search"] = coll;
  state.counters["adhoc_ranges"] = adhoc;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_lex_vs_floor)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
