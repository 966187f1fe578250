// The character-set layer and the identifier table on large inputs.
//
// Conversion of 64 MB of UTF-8 source text to UTF-16BE and to UTF-32LE by
// the built-in converters (through a raw literal, whose content goes to the
// converter in one piece) against the system's iconv on the same text with
// an output buffer already large enough.  One run each; reports MB/s of
// input, the ratio of the times (goal: at most 1.5) and the peak RSS.
//
// Identifier interning: the identifiers of a 40 MB C-like corpus through
// ht_lookup_with_hash (hashed while scanned, as the lexer does) against
// std::unordered_set<std::string_view>.  Counters: MB/s, the table's
// "coll/search", the peak resident size, and BM_ht_ratio's time over the
// peer's (the goal is at most 1.5, with coll/search below 0.5).
#include <iconv.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "preprocessor/cpplib.h"
#include "preprocessor/symtab.h"
#include "support/obstack.h"
#include "support/xmalloc.h"

namespace {

double peak_rss_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)ru.ru_maxrss / 1024.0;
}

// ---------------------------------------------------------------------------
// Conversion.

const std::size_t kTextBytes = 64u << 20;

// Source-like text: mostly ASCII, with accented letters, CJK and emoji.
const std::string &text() {
  static const std::string t = [] {
    static const char *const pieces[] = {
        "static int counter_value = 0;\n",    "  return x + y * 2; // sum\n",
        "const char *s = \"caf\xc3\xa9\";\n", "/* \xe6\x96\x87\xe5\xad\x97 */ f();\n",
        "  emoji(\"\xf0\x9f\x98\x80\");\n",   "\tif (a < b) b = a;\n",
    };
    std::string s;
    s.reserve(kTextBytes + 64);
    unsigned x = 1;
    while (s.size() < kTextBytes) {
      x = x * 1103515245u + 12345u;
      s += pieces[(x >> 16) % 6];
    }
    s.resize(kTextBytes);
    // Do not end inside a multibyte sequence.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0x80))
      s.pop_back();
    return s;
  }();
  return t;
}

bool quiet(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The built-in converter over the whole text; seconds taken.
double run_builtin(bool utf32) {
  static std::string spelling;
  spelling = std::string(utf32 ? "U" : "u") + "R\"(" + text() + ")\"";
  cpp_reader *pfile = cpp_create_reader(CLK_CXX17, nullptr, nullptr);
  cpp_get_callbacks(pfile)->diagnostic = quiet;
  cpp_get_options(pfile)->bytes_big_endian = !utf32;  // UTF-16BE, UTF-32LE
  cpp_init_iconv(pfile);
  cpp_string from = {(unsigned int)spelling.size(), (const unsigned char *)spelling.data()};
  cpp_string to = {0, nullptr};
  auto t0 = std::chrono::steady_clock::now();
  bool ok = cpp_interpret_string(pfile, &from, 1, &to, utf32 ? CPP_STRING32 : CPP_STRING16);
  double s = seconds_since(t0);
  if (!ok)
    std::abort();
  std::free(const_cast<unsigned char *>(to.text));
  cpp_destroy(pfile);
  return s;
}

double run_iconv(bool utf32) {
  iconv_t cd = iconv_open(utf32 ? "UTF-32LE" : "UTF-16BE", "UTF-8");
  if (cd == (iconv_t)-1)
    std::abort();
  std::size_t out_size = text().size() * (utf32 ? 4 : 2) + 16;
  char *out = static_cast<char *>(std::malloc(out_size));
  auto t0 = std::chrono::steady_clock::now();
  char *in = const_cast<char *>(text().data());
  std::size_t inleft = text().size();
  char *outp = out;
  std::size_t outleft = out_size;
  if (iconv(cd, &in, &inleft, &outp, &outleft) == (std::size_t)-1)
    std::abort();
  double s = seconds_since(t0);
  std::free(out);
  iconv_close(cd);
  return s;
}

void convert(benchmark::State &state, bool utf32) {
  text();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = run_builtin(utf32);
    theirs = run_iconv(utf32);
  }
  double mb = text().size() / 1048576.0;
  state.counters["builtin_MB/s"] = mb / ours;
  state.counters["iconv_MB/s"] = mb / theirs;
  state.counters["ratio"] = ours / theirs;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_ConvertUtf8ToUtf16BE(benchmark::State &state) { convert(state, false); }
BENCHMARK(BM_ConvertUtf8ToUtf16BE)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConvertUtf8ToUtf32LE(benchmark::State &state) { convert(state, true); }
BENCHMARK(BM_ConvertUtf8ToUtf32LE)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Identifiers.

const std::size_t corpus_bytes = 40u << 20;

bool is_ident_start(unsigned char c) { return c == '_' || (c | 0x20) - 'a' < 26u; }
bool is_ident_char(unsigned char c) { return is_ident_start(c) || c - '0' < 10u; }

// A deterministic corpus: a vocabulary of 60000 names of 2 to 24
// characters, drawn by rank and joined by punctuation, numbers and blanks.
const std::string &corpus() {
  static std::string text;
  if (!text.empty())
    return text;
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::vector<std::string> vocab;
  const char first[] = "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char rest[] = "abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 60000; ++i) {
    std::size_t len = 2 + next() % 23;
    std::string w(1, first[next() % (sizeof first - 1)]);
    while (w.size() < len)
      w.push_back(rest[next() % (sizeof rest - 1)]);
    vocab.push_back(w);
  }
  const char *seps[] = {" ", "(", ") ", ", ", ";\n", " = ", "->", ".", " 42 ", "[0]", "\n  "};
  text.reserve(corpus_bytes + 64);
  while (text.size() < corpus_bytes) {
    // Ranks by Zipf's law (frequency about 1 / rank), as identifiers in
    // real sources are: exp of a uniform share of ln 60000.
    double u = (double)(next() % 1000000) / 1000000.0;
    std::size_t rank = (std::size_t)std::exp(u * std::log(60000.0)) - 1;
    text += vocab[rank < 60000 ? rank : 59999];
    text += seps[next() % (sizeof seps / sizeof seps[0])];
  }
  return text;
}

obstack node_store;

hashnode alloc_node(cpp_hash_table *) {
  ht_identifier *n = (ht_identifier *)obstack_alloc(&node_store, sizeof(ht_identifier));
  std::memset(n, 0, sizeof *n);
  return n;
}

// Interns every identifier; returns the table for its statistics.
cpp_hash_table *run_ht() {
  const std::string &t = corpus();
  const unsigned char *p = (const unsigned char *)t.data(), *end = p + t.size();
  obstack_init(&node_store);
  cpp_hash_table *table = ht_create(13);
  table->alloc_node = alloc_node;
  while (p < end) {
    if (!is_ident_start(*p)) {
      // Skip a number whole, so that its digits start no identifier.
      if (*p - '0' < 10u)
        while (p < end && is_ident_char(*p))
          ++p;
      else
        ++p;
      continue;
    }
    const unsigned char *start = p;
    unsigned int r = 0;
    while (p < end && is_ident_char(*p))
      r = ht_hash_step(r, *p++);
    std::size_t len = (std::size_t)(p - start);
    benchmark::DoNotOptimize(ht_lookup_with_hash(table, start, len, ht_hash_finish(r, len), HT_ALLOC));
  }
  return table;
}

void free_ht(cpp_hash_table *table) {
  ht_destroy(table);
  obstack_free(&node_store, nullptr);
}

std::size_t run_set() {
  const std::string &t = corpus();
  const char *p = t.data(), *end = p + t.size();
  std::unordered_set<std::string_view> set;
  while (p < end) {
    if (!is_ident_start((unsigned char)*p)) {
      if ((unsigned char)*p - '0' < 10u)
        while (p < end && is_ident_char((unsigned char)*p))
          ++p;
      else
        ++p;
      continue;
    }
    const char *start = p;
    while (p < end && is_ident_char((unsigned char)*p))
      ++p;
    set.emplace(start, (std::size_t)(p - start));
  }
  return set.size();
}

void BM_ht_lookup(benchmark::State &state) {
  corpus();
  double coll = 0;
  unsigned ids = 0;
  for (auto _ : state) {
    cpp_hash_table *table = run_ht();
    coll = table->searches ? (double)table->collisions / table->searches : 0;
    ids = table->nelements;
    free_ht(table);
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus().size()));
  state.counters["coll/search"] = coll;
  state.counters["identifiers"] = ids;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ht_lookup)->Unit(benchmark::kMillisecond);

void BM_unordered_set(benchmark::State &state) {
  corpus();
  std::size_t n = 0;
  for (auto _ : state)
    n = run_set();
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus().size()));
  state.counters["identifiers"] = (double)n;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_unordered_set)->Unit(benchmark::kMillisecond);

// Both in turn, timed apart.
void BM_ht_ratio(benchmark::State &state) {
  typedef std::chrono::steady_clock clock;
  corpus();
  clock::duration ours{}, peer{};
  for (auto _ : state) {
    auto t0 = clock::now();
    cpp_hash_table *table = run_ht();
    auto t1 = clock::now();
    free_ht(table);
    auto t2 = clock::now();
    benchmark::DoNotOptimize(run_set());
    auto t3 = clock::now();
    ours += t1 - t0;
    peer += t3 - t2;
  }
  state.counters["ratio"] = peer.count() ? (double)ours.count() / (double)peer.count() : 0.0;
}
BENCHMARK(BM_ht_ratio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
