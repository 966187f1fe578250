// Throughput of the regular-expression engine: compile and match times on
// ordinary inputs (the driver's version pattern, searches over a MiB of
// text) and on pathological ones, which must end promptly with their
// error, their result or -2 rather than grow exponentially.
//
// Each case reports the engine's result as the counter "result" (match
// offset, -1, -2, or the negated error code for a compile error).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "regex/xregex.h"

namespace {

// Times compiling, matching and searching through two interfaces: xregcomp with xregexec, and
// xre_compile_pattern with xre_search. Texts come from fixed seeds, so results can be compared
// between runs. Most benchmarks only pass a pattern and a text to a shared driver: search_over
// finds the first match, iterate_over counts them all through count_matches, and
// compile_and_search repeats the compilation in each iteration. The drivers set the syntax before
// they call xre_compile_pattern, which takes no flags of its own.
const char *const driver_pattern = "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$";

// 1 MiB of pseudo-random lower-case letters (a fixed sequence).
const std::string &random_text() {
  // Built once, on the first call. Callers pass the text as an argument, so it is ready before the
  // timed loop begins.
  static std::string text = [] {
    std::string t(1 << 20, 'a');
    uint32_t x = 12345;
    for (char &c : t) {
      x = x * 1103515245u + 12345u;
      // Uses the upper 16 bits, as the low bits of this generator have short cycles.
      c = char('a' + (x >> 16) % 26);
    }
    return t;
  }();
  return text;
}

// 1 MiB of words, some ending in "ing", some "foo"/"bar"/"baz" + digits.
const std::string &word_text() {
  static std::string text = [] {
    static const char *const words[] = {"the", "running", "foo12", "compiler", "bar7", "string",
                                        "baz", "testing", "and", "qux99", "driver", "option"};
    std::string t;
    uint32_t x = 777;
    // Stops at the first length of at least 2^20, so the text may run up to 8 bytes over: the
    // longest word, "compiler", adds 9 with its space.
    while (t.size() < (1u << 20)) {
      x = x * 1103515245u + 12345u;
      // The modulus must equal the number of words in the table.
      t += words[(x >> 16) % 12];
      t += ' ';
    }
    return t;
  }();
  return text;
}

// Owns the compiled pattern for one scope. It is not to be copied, as both destructors would free
// the same regex_t.
struct posix_re {
  regex_t re;
  int err;
  posix_re(const char *pattern, int cflags) { err = xregcomp(&re, pattern, cflags); }
  ~posix_re() { xregfree(&re); }
};

void BM_DriverPatternCompile(benchmark::State &state) {
  for (auto _ : state) {
    regex_t re;
    int err = xregcomp(&re, driver_pattern, REG_EXTENDED | REG_NOSUB);
    benchmark::DoNotOptimize(err);
    xregfree(&re);
  }
}
BENCHMARK(BM_DriverPatternCompile);

void BM_DriverPatternMatch(benchmark::State &state) {
  posix_re r(driver_pattern, REG_EXTENDED | REG_NOSUB);
  static const char *const versions[] = {"9.5.0", "10.3.9", "0", "1.0.12", "09.1", "1..2", "4.8.1.2.3"};
  int matched = 0;
  for (auto _ : state)
    for (const char *v : versions)
      matched += xregexec(&r.re, v, 0, nullptr, 0) == 0;
  state.SetItemsProcessed(state.iterations() * 7);
  // The count grows over all iterations, so dividing gives one pass: 5 of the 7 fit, since "09.1"
  // has a leading zero and "1..2" an empty part.
  state.counters["result"] = matched / double(state.iterations());
}
BENCHMARK(BM_DriverPatternMatch);

// Counts the matches of a pattern over the whole text with the xre_
// interface, each search starting after the previous match.
long count_matches(re_pattern_buffer *b, const std::string &text) {
  long n = 0;
  int pos = 0, size = int(text.size());
  // Starts without arrays; the searches supply start and end, which this function frees once the
  // loop is over.
  re_registers regs = {0, nullptr, nullptr};
  // Includes pos == size, where an empty match is still possible.
  while (pos <= size) {
    int r = xre_search(b, text.data(), size, pos, size - pos, &regs);
    // Both -1 (no match) and -2 (failure) end the count, which then holds the matches found so
    // far.
    if (r < 0)
      break;
    n++;
    // A match from 10 to 17 moves on to 17. An empty one at 10 moves to 11, as the search would
    // otherwise find it again forever.
    pos = regs.end[0] > r ? regs.end[0] : r + 1;
  }
  free(regs.start);
  free(regs.end);
  return n;
}

void search_over(benchmark::State &state, const char *pattern, int cflags, const std::string &text) {
  posix_re r(pattern, cflags);
  int result = 0;
  for (auto _ : state) {
    regmatch_t m[1];
    // Any nonzero return becomes -1, so here a matcher error looks the same as no match.
    result = xregexec(&r.re, text.c_str(), 1, m, 0) == 0 ? m[0].rm_so : -1;
    benchmark::DoNotOptimize(result);
  }
  // Counts the full text for each search, which suits patterns that are absent or match late.
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
  state.counters["result"] = result;
}

void BM_LiteralInRandomText(benchmark::State &state) {
  search_over(state, "qzxqj", REG_EXTENDED, random_text());
}
BENCHMARK(BM_LiteralInRandomText);

void BM_IcaseLiteralInRandomText(benchmark::State &state) {
  search_over(state, "QZXQJ", REG_EXTENDED | REG_ICASE, random_text());
}
BENCHMARK(BM_IcaseLiteralInRandomText);

void iterate_over(benchmark::State &state, const char *pattern, const std::string &text) {
  re_pattern_buffer b;
  // Zeroing tells the compiler that no buffer has been allocated yet and that there is no
  // translate table.
  memset(&b, 0, sizeof b);
  // One entry per byte value; the search uses it to skip positions where no match can start.
  b.fastmap = (char *)malloc(256);
  xre_set_syntax(SYNTAX_EXTENDED);
  xre_compile_pattern(pattern, strlen(pattern), &b);
  long n = 0;
  for (auto _ : state)
    n = count_matches(&b, text);
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
  state.counters["result"] = double(n);
  free(b.buffer);
  free(b.fastmap);
}

void BM_IngWordsIterated(benchmark::State &state) { iterate_over(state, "[a-z]+ing", word_text()); }
BENCHMARK(BM_IngWordsIterated);

void BM_AlternationDigitsIterated(benchmark::State &state) {
  iterate_over(state, "(foo|bar|baz)[0-9]+", word_text());
}
BENCHMARK(BM_AlternationDigitsIterated);

void BM_BasicIdentifierCheck(benchmark::State &state) {
  posix_re r("^[_[:alpha:]][_[:alnum:]]*$", 0);
  static const char *const names[] = {"driver_main", "x", "_Internal9", "9lives", "link-step",
                                      "compare_version_strings"};
  int ok = 0;
  for (auto _ : state) {
    // Reset in each pass, so the result is a single pass's count: 4 of 6, as "9lives" and
    // "link-step" fail.
    ok = 0;
    for (const char *n : names)
      ok += xregexec(&r.re, n, 0, nullptr, 0) == 0;
  }
  state.SetItemsProcessed(state.iterations() * 6);
  state.counters["result"] = ok;
}
BENCHMARK(BM_BasicIdentifierCheck);

// The matcher alone on everyday patterns: xregexec with the groups
// reported over 100 subjects of about 500 bytes each (words, numbers,
// dotted quads and versions), for comparing builds of the matcher.
const std::vector<std::string> &subjects() {
  static std::vector<std::string> all = [] {
    static const char *const words[] = {"the",   "quick",  "brown", "fox",     "jumps",  "over",  "lazy",
                                        "dog",   "running", "foo",  "bar",     "baz",    "testing", "9.5.0",
                                        "10.3.1", "192.168.1.20", "hello", "hello", "compiler", "string"};
    std::vector<std::string> v;
    // Declared outside the loop, so the sequence runs on and the subjects differ from one another.
    uint32_t x = 4242;
    for (int i = 0; i < 100; i++) {
      std::string s;
      while (s.size() < 500) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 20];
        s += ' ';
      }
      v.push_back(s);
    }
    return v;
  }();
  return all;
}

// The benchmark argument indexes this table, so DenseRange(0, 8) must change with its nine
// entries. The anchored version pattern cannot match any subject, since they all contain spaces.
const char *const everyday_patterns[] = {
    "[a-z]+ing", "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", "(foo|bar)+ba[rz]", "([a-z]+) \\1", "^.*lazy",
    "[0-9]{1,3}(\\.[0-9]{1,3}){2}", "[[:alpha:]]{5}", "[a-z]{3,}ing", "(fo|ba){1,2}[orz]",
};

void BM_EverydaySubjects(benchmark::State &state) {
  const char *pattern = everyday_patterns[state.range(0)];
  state.SetLabel(pattern);
  posix_re r(pattern, REG_EXTENDED);
  long matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const std::string &s : subjects()) {
      regmatch_t m[4];
      matched += xregexec(&r.re, s.c_str(), 4, m, 0) == 0;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.counters["result"] = double(matched);
}
BENCHMARK(BM_EverydaySubjects)->DenseRange(0, 8)->Repetitions(5)->ReportAggregatesOnly(false);

// Pathological cases: compile + match in each iteration, result reported.
void compile_and_search(benchmark::State &state, const std::string &pattern, const std::string &text) {
  int result = 0;
  for (auto _ : state) {
    re_pattern_buffer b;
    memset(&b, 0, sizeof b);
    b.fastmap = (char *)malloc(256);
    xre_set_syntax(SYNTAX_EXTENDED);
    const char *err = xre_compile_pattern(pattern.data(), pattern.size(), &b);
    if (err)
      result = -1000;
    else
      result = xre_search(&b, text.data(), int(text.size()), 0, int(text.size()), nullptr);
    // Runs after a failed compilation too, so neither allocation outlives its iteration.
    free(b.buffer);
    free(b.fastmap);
  }
  state.counters["result"] = result;
}

// The leading "y" leaves offset 1 as the only place where the literal fits.
void BM_Pathological_60KLiteral(benchmark::State &state) {
  std::string lit(60000, 'x');
  compile_and_search(state, lit, "y" + lit);
}
BENCHMARK(BM_Pathological_60KLiteral);

void BM_Pathological_10000NestedGroups(benchmark::State &state) {
  std::string p = std::string(10000, '(') + "a" + std::string(10000, ')');
  compile_and_search(state, p, "ba");
}
BENCHMARK(BM_Pathological_10000NestedGroups);

// With no "x" present, a plain backtracking matcher tries each start and each length: about 50000
// * 50000 / 2, or 1.25 billion steps.
void BM_Pathological_DotStarX(benchmark::State &state) {
  compile_and_search(state, ".*x", std::string(50000, 'a'));
}
BENCHMARK(BM_Pathological_DotStarX);

// A run of n letters splits into nonempty pieces in 2^(n-1) ways: 32768 for 16, over 8 million for
// 24. Exponential matching would show as a 16-fold rise per argument.
void BM_Pathological_StarStar(benchmark::State &state) {
  compile_and_search(state, "(a*)*b", std::string(size_t(state.range(0)), 'a'));
}
BENCHMARK(BM_Pathological_StarStar)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMillisecond);

// Splits into ones and twos grow as Fibonacci numbers: 1597 for 16 letters, 75025 for 24.
void BM_Pathological_AltStar(benchmark::State &state) {
  compile_and_search(state, "(a|aa)*c", std::string(size_t(state.range(0)), 'a'));
}
BENCHMARK(BM_Pathological_AltStar)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMillisecond);

// The upper bounds multiply to 100 * 100 * 100, a million copies of "a" if fully expanded.
void BM_Pathological_NestedIntervals(benchmark::State &state) {
  compile_and_search(state, "((a{1,100}){1,100}){1,100}", std::string(1000, 'a'));
}
BENCHMARK(BM_Pathological_NestedIntervals)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
