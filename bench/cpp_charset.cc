// Conversion of 64 MB of UTF-8 source text to UTF-16BE and to UTF-32LE by
// the built-in converters (through a raw literal, whose content goes to the
// converter in one piece) against the system's iconv on the same text with
// an output buffer already large enough.  One run each; reports MB/s of
// input, the ratio of the times (goal: at most 1.5) and the peak RSS.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preprocessor/preprocessor.h"

namespace {

const std::size_t kTextBytes = 64u << 20;

// Source-like text: mostly ASCII, with accented letters, CJK and emoji.
const std::string &text() {
  static const std::string t = [] {
    static const char *const pieces[] = {
        "static int counter_value = 0;\n", "  return x + y * 2; // sum\n", "const char *s = \"caf\xc3\xa9\";\n",
        "/* \xe6\x96\x87\xe5\xad\x97 */ f();\n", "  emoji(\"\xf0\x9f\x98\x80\");\n", "\tif (a < b) b = a;\n",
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

double peak_rss_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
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
  state.counters["peak_RSS_MB"] = peak_rss_mb();
}

void BM_ConvertUtf8ToUtf16BE(benchmark::State &state) { convert(state, false); }
BENCHMARK(BM_ConvertUtf8ToUtf16BE)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConvertUtf8ToUtf32LE(benchmark::State &state) { convert(state, true); }
BENCHMARK(BM_ConvertUtf8ToUtf32LE)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
