// Limits and failures: exhausted memory, the failure-stack limit, the work
// bound, huge register counts and odd sizes.

#include "tests/regex/regex-test-util.h"

#include <limits.h>
#include <time.h>

#include <string>

using namespace regex_test;

namespace {

// Restores the process-wide knobs a test changes.
struct knobs {
  int max_failures = xre_max_failures;
  uint64_t work_base = xre_work_base;
  uint64_t memo_after = xre_memo_after;
  bool shortcuts = xre_shortcuts;
  ~knobs() {
    xre_max_failures = max_failures;
    xre_work_base = work_base;
    xre_memo_after = memo_after;
    xre_shortcuts = shortcuts;
  }
};

// The sanitizers slow the matcher down about tenfold; there the default
// work bound would take close to a minute per search.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLOW_MATCHER 1
#endif
#endif

TEST(Limits, ExponentialBacktrackingEndsWithMinusTwo) {
  // Without a bound on work these would run for years.
  const std::string a40(40, 'a');
  compiled star("(a*)*b", SYNTAX_EXTENDED);
  knobs k;
#ifdef SLOW_MATCHER
  xre_work_base = uint64_t(1) << 24;
#endif
  EXPECT_EQ(star.search(a40), "-2");
  xre_work_base = uint64_t(1) << 22;
  EXPECT_EQ(star.match(a40), "-2");
  // xregexec says the matcher gave up, which is no answer about the text.
  EXPECT_EQ(posix("(a*)*b", REG_EXTENDED, a40), "REG_ESPACE");
  EXPECT_EQ(posix("(a|aa)*c", REG_EXTENDED, a40), "REG_ESPACE");
  EXPECT_EQ(posix("((a*)*)*b", REG_EXTENDED, a40), "REG_ESPACE");
  // Where a shorter alternative matches, giving up is still no answer.
  EXPECT_EQ(posix("..|(.?.?)+ccc", REG_EXTENDED, "abababababababababababab"), "REG_ESPACE");
  EXPECT_EQ(posix("..|(.?.?)+ccc", REG_EXTENDED, "ababab"), "(0,2)(-1,-1)");
  // The bound leaves an ordinary answer where there is one.
  EXPECT_EQ(posix("(a*)*b", REG_EXTENDED, a40 + "b"), "(0,41)(40,40)");
}

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(Limits, NestedAndNullableIntervalsAnswerPromptly) {
  // Rounds of an interval that match nothing, and intervals inside
  // intervals, are not explored again for every combination of the rounds
  // around them: each answers at once (the bound only guards against a
  // blow-up, with room for the sanitizers), and with the answer the
  // interval rule gives.
  const std::string a30(30, 'a');
  struct row {
    const char *pattern;
    std::string subject;
    const char *want;
  };
  const row rows[] = {
      {"X((.?)*{2,}){3,}a", "Xa32", "(0,2)(1,1)(1,1)"},
      {"X((.?)*{2,}){3,}a", "Xab", "(0,2)(1,1)(1,1)"},
      {"((a*)*{2,}){3,}b", "aa", "NOMATCH"},
      {"((a*)*{2,}){3,}b", std::string(12, 'a'), "NOMATCH"},
      {"((a?){2,}){3,}b", a30, "NOMATCH"},
      {"((a{1,10}){1,10}){1,10}b", a30, "NOMATCH"},
      {"((a|aa){1,100}){1,100}b", a30, "NOMATCH"},
      {"((a{0,100}){0,100}){0,100}b", a30, "NOMATCH"},
      {"(.*){2,}c", std::string(24, 'b'), "NOMATCH"},
      {"(a?){30}a{30}", a30, "(0,30)(0,0)"},
      {"((a{1,10}){1,10}){1,10}", std::string(100000, 'a'), "(0,1000)(900,1000)(990,1000)"},
  };
  for (const row &r : rows) {
    double start = cpu_seconds();
    EXPECT_EQ(posix(r.pattern, REG_EXTENDED, r.subject), r.want) << r.pattern << " on " << r.subject.size();
    EXPECT_LT(cpu_seconds() - start, 5.0) << r.pattern << " on " << r.subject.size();
  }
}

TEST(Limits, TheMemoChangesNoAnswer) {
  // The same searches with the memo from the first step, from part-way
  // into each attempt (64, 128 and the default step) and without it,
  // where the search without it still ends well inside the bound.  A
  // match found before the memo starts is the one reported when a match
  // as long is found after it.
  knobs k;
  const uint64_t starts[] = {0, 64, 128, k.memo_after};
  struct row {
    const char *pattern;
    const char *subject;
  };
  const row rows[] = {
      {"(a|ab)(c|bcd)(d*)", "abcd"}, {"((a|b){1,3}){2}c?", "ababc"}, {"(a?){4}a{2}", "aaaa"},
      {"((.?)*{2,}){3,}a", "xa"},    {"(ab*){2,3}b?", "ababbab"},     {"(.|()){2,4}(a)", "aaa"},
      {"((a*)*{2,}){3,}b", "aab"},   {"(a{0,2}|b){2,}$", "aabab"},    {"X(.?){3,}Y", "X1234567Y"},
      {"(b|b((){1,3}){3}){3}a{0,1}..{2}", "abbbabbbabbbb"},
      {"()()a{2}([ab]?(){0,1}([ab]{0,1}){1,3}){0,2}", "aabaaabaaaa"},
  };
  for (const row &r : rows) {
    xre_memo_after = UINT64_MAX;
    std::string without = posix(r.pattern, REG_EXTENDED, r.subject);
    for (uint64_t start : starts) {
      xre_memo_after = start;
      EXPECT_EQ(posix(r.pattern, REG_EXTENDED, r.subject), without) << r.pattern << " from step " << start;
    }
  }
}

// A search with the answer it must give.
struct posix_row {
  const char *pattern;
  int cflags;
  const char *subject;
  const char *want;
};

// Each row's answer with the shortcuts on and off, and with the memo from
// the first step, from the default step and not at all.
void expect_rows(const posix_row *rows, size_t n) {
  knobs k;
  for (bool shortcuts : {true, false}) {
    xre_shortcuts = shortcuts;
    for (uint64_t start : {k.memo_after, uint64_t(0), UINT64_MAX}) {
      xre_memo_after = start;
      for (size_t i = 0; i < n; i++)
        EXPECT_EQ(posix(rows[i].pattern, rows[i].cflags, rows[i].subject), rows[i].want)
            << rows[i].pattern << " from step " << start << (shortcuts ? "" : " round by round");
    }
  }
}

TEST(Intervals, OverOneByte) {
  // An interval whose body reads one byte runs through its rounds at once:
  // the same answers as round by round, giving back bytes to what follows,
  // failing below its lower bound, inside groups and loops, before a
  // back-reference, under a translate table and REG_NEWLINE, with and
  // without the memo.
  const int E = REG_EXTENDED;
  const posix_row rows[] = {
      {"[a-z]{2,4}[a-z]{2}", E, "12abcde", "(2,7)"},
      {"[a-z]{2,4}[a-z]{2}", E, "abc", "NOMATCH"},
      {"[a-z]{2,4}[a-z]{2}", E, "abcd", "(0,4)"},
      {"a{0,2}ab", E, "ab", "(0,2)"},
      {"[a-z]{3}", E, "ab cd efg", "(6,9)"},
      {"x{0,3}y", E, "xxxxy", "(1,5)"},
      {"x{0,}y", E, "xxxxy", "(0,5)"},
      {"x{2,}x", E, "xx", "NOMATCH"},
      {"x{2,}x", E, "xxxxx", "(0,5)"},
      {"a{1,3}(a)", E, "aaaa", "(0,4)(3,4)"},
      {"(a{1,3})(a{0,2})a", E, "aaaaaa", "(0,6)(0,3)(3,5)"},
      {"([ab]{1,2})*c", E, "abababc", "(0,7)(4,6)"},
      {"(x[ab]{1,3})*b", E, "xabxbbb", "(0,7)(3,6)"},
      {"[^ ]{2,3}$", E, "ab cdef", "(4,7)"},
      {"A{2,3}", E | REG_ICASE, "xaAa", "(1,4)"},
      {"[a-z]{2}", E | REG_ICASE, "1AB", "(1,3)"},
      {".{2,3}", E | REG_NEWLINE, "a\nbcde", "(2,5)"},
      {".{2,}", E, "a\nbc", "(0,4)"},
      {"(.{1,2})\\1", E, "abab", "(0,4)(0,2)"},
      {"([0-9]{1,3}\\.){3}[0-9]{1,3}", E, "ip 192.168.1.20 x", "(3,15)(11,13)"},
      {"a{0,2}$", E, "baaa", "(2,4)"},
      {"^b{0,1}a{2,}", E, "baaa", "(0,4)"},
      {"(a|b{2,3})+c", E, "abbbabbc", "(0,8)(5,7)"},
      {"a{1,2}|a{3}", E, "aaa", "(0,3)"},
      {"(a{2}|a{1,3})a{0,1}", E, "aaaa", "(0,4)(0,3)"},
      // A run short of its lower bound marks the groups of the active
      // range before it fails, as its rounds would; here that mark makes
      // the starred group's empty round give the group back.
      {"..+(([ab].+A{1,3}())*)*[^b]{2}([^a]+)?", E, "aABAb", "(0,5)(-1,-1)(-1,-1)(-1,-1)(4,5)"},
      // The same mark on a group whose empty round then finds a start
      // past its end: it keeps the pair the round set.
      {"b(){1,3}.+(((^b){0,2}|c{2})+[ab])", E, "cbbabbc", "(1,6)(2,2)(5,6)(5,5)(-1,-1)"},
  };
  expect_rows(rows, sizeof rows / sizeof rows[0]);
  // A run that crosses the seam of the two pieces.
  compiled c("[a-z]{2,5}1", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&c.buf, "..ab", 4, "cd1", 3, 0, 7, &c.regs, 7), 2);
  EXPECT_EQ(c.regs.start[0], 2);
  EXPECT_EQ(c.regs.end[0], 7);
}

TEST(Shortcuts, LoopsOverOneByte) {
  // A '*' or '+' loop whose body reads one byte runs through its rounds at
  // once: the same answers as round by round, giving back bytes to what
  // follows (or, where nothing that follows can take them, keeping no
  // failure points), inside groups and loops, before a back-reference,
  // under a translate table and REG_NEWLINE, in code with intervals too,
  // with and without the memo.
  const int E = REG_EXTENDED;
  const posix_row rows[] = {
      {"[a-z]*ing", E, "a running dog", "(2,9)"},
      {"[a-z]+ing", E, "ing", "NOMATCH"},
      {"[a-z]+ing", E, "xing", "(0,4)"},
      {"a*b", E, "caaab", "(1,5)"},
      {"a*", E, "baaa", "(0,0)"},
      {"^.*lazy", E, "the lazy dog is lazy too", "(0,20)"},
      {".*x", E, "abc", "NOMATCH"},
      {"[^ ]* ", E, "ab cd", "(0,3)"},
      {"(a*)b", E, "aab", "(0,3)(0,2)"},
      {"(x[ab]*)*y", E, "xabxbby", "(0,7)(3,6)"},
      {"(a*b)*c", E, "abaabc", "(0,6)(2,5)"},
      {"(.*)\\1", E, "abab", "(0,4)(0,2)"},
      {"([a-c]*)([b-d]*)", E, "abcd", "(0,4)(0,3)(3,4)"},
      {"a**b", E, "aab", "(0,3)"},
      {"(a+|b)+", E, "aab", "(0,3)(2,3)"},
      {"A*b", E | REG_ICASE, "xaAB", "(1,4)"},
      {"[a-z]*X", E | REG_ICASE, "12abX", "(2,5)"},
      {".*", E | REG_NEWLINE, "ab\ncd", "(0,2)"},
      {".*d", E | REG_NEWLINE, "ab\ncd", "(3,5)"},
      {".*d", E, "ab\ncd", "(0,5)"},
      {"[0-9]*\\.[0-9]{1,3}x*", E, "v 10.25xx", "(2,9)"},
      {"(a{1,2}b*){2}", E, "abbab", "(0,5)(3,5)"},
  };
  expect_rows(rows, sizeof rows / sizeof rows[0]);
  // A run that crosses the seam of the two pieces.
  compiled c("[a-z]*1", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&c.buf, "..ab", 4, "cd1", 3, 0, 7, &c.regs, 7), 2);
  EXPECT_EQ(c.regs.start[0], 2);
  EXPECT_EQ(c.regs.end[0], 7);
}

// The smallest work base at which the search answers rather than gives up.
uint64_t work_needed(const std::string &pattern, const std::string &subject) {
  uint64_t lo = 0, hi = uint64_t(1) << 28;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    xre_work_base = mid;
    if (posix(pattern, REG_EXTENDED, subject) == "REG_ESPACE")
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

TEST(Shortcuts, TheWorkBoundIsWhereItWas) {
  // The shortcuts (runs of bytes read at once, the null-match analysis
  // kept for the call) count the work of the steps they stand for, so a
  // search gives up at the same point with them as without them, while
  // the memo has not started.
  struct row {
    const char *pattern;
    std::string subject;
  };
  const std::string word(60, 'q');
  std::string ab, dots;
  for (int i = 0; i < 30; i++)
    ab += "ab";
  for (int i = 0; i < 12; i++)
    dots += "a.b=c ";
  const row rows[] = {
      {"[a-z]*ing", word + " " + word},
      {"[a-z]+ing|x", word},
      {"(a|b)*c", ab},
      {"((a)|b)*x", ab},
      {"(([ab])*)*c", ab.substr(0, 16)},
      {"x{0,5}[a-z]*[0-9]{2,}y", word + "12"},
      {"(a*)*b", std::string(14, 'a')},
      {".*.*=.*;", dots},
  };
  knobs k;
  xre_memo_after = UINT64_MAX;
  for (const row &r : rows) {
    xre_shortcuts = true;
    uint64_t with = work_needed(r.pattern, r.subject);
    xre_shortcuts = false;
    uint64_t without = work_needed(r.pattern, r.subject);
    EXPECT_GT(without, 0u) << r.pattern;
    EXPECT_EQ(with, without) << r.pattern;
  }
}

TEST(Limits, LinearMatchingStaysFarFromTheWorkBound) {
  // With no base at all each text byte still buys 64 instructions, which
  // linear searches never need.
  knobs k;
  xre_work_base = 0;
  std::string text;
  while (text.size() < 200000)
    text += "abcde fghij ";
  text += "testing";
  EXPECT_EQ(posix("[a-z]+ing", REG_EXTENDED, text), "(" + std::to_string(text.size() - 7) + "," +
                                                        std::to_string(text.size()) + ")");
  EXPECT_EQ(posix("(foo|bar|baz)[0-9]+", REG_EXTENDED, text), "NOMATCH");
  EXPECT_EQ(posix("^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", REG_EXTENDED | REG_NOSUB, "10.3.9"), "MATCH");
  EXPECT_EQ(posix("^[_[:alpha:]][_[:alnum:]]*$", 0, "an_identifier_of_some_length_42"), "(0,31)");
}

TEST(Limits, HugeFailureLimitOnAMegabyte) {
  // The failure stack lives on the heap: raising the limit lets it grow to
  // millions of entries without touching the machine stack.
  knobs k;
  xre_max_failures = 1 << 24;
  std::string text(1 << 20, 'a');
  compiled c(".*x", SYNTAX_EXTENDED);
  EXPECT_EQ(c.search(text + "x"), "(0," + std::to_string(text.size() + 1) + ")");
  // Without the 'x' the work bound ends it (after each start position has
  // pushed and popped its failure points).
  std::string shorter(100000, 'a');
  xre_work_base = 0;
  EXPECT_EQ(c.search(shorter), "-2");
  EXPECT_EQ(posix(".*x", REG_EXTENDED, shorter), "REG_ESPACE");
}

TEST(Limits, NegativeFailureLimit) {
  knobs k;
  xre_max_failures = -5;
  EXPECT_EQ(posix("a*b", REG_EXTENDED, "ab"), "(0,2)");  // within the first 5 entries
  EXPECT_EQ(posix("(a*)*b", REG_EXTENDED, "aab"), "REG_ESPACE");
}

TEST(Limits, HugeNmatch) {
  regex_t re;
  ASSERT_EQ(xregcomp(&re, "(a)", REG_EXTENDED), 0);
  regmatch_t m[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
  // Only the registers the pattern has are worked on: no huge allocation
  // (which would fail as REG_ESPACE) and no truncation of the count.
  EXPECT_EQ(xregexec(&re, "b", SIZE_MAX, m, 0), REG_NOMATCH);
  EXPECT_EQ(xregexec(&re, "b", (size_t(1) << 32) + 1, m, 0), REG_NOMATCH);
  EXPECT_EQ(m[0].rm_so, 7);
  xregfree(&re);
  ASSERT_EQ(xregcomp(&re, "(a)", REG_EXTENDED | REG_NOSUB), 0);
  EXPECT_EQ(xregexec(&re, "a", SIZE_MAX, m, 0), 0);
  EXPECT_EQ(m[0].rm_so, 7);
  xregfree(&re);
}

TEST(Limits, OddSizesAndStops) {
  compiled c("b", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&c.buf, "ab", -1, "b", 1, 0, 3, nullptr, 3), -1);
  EXPECT_EQ(xre_search_2(&c.buf, "ab", 2, "b", -1, 0, 3, nullptr, 3), -1);
  EXPECT_EQ(xre_search_2(&c.buf, nullptr, 2, "b", 1, 0, 3, nullptr, 3), -1);
  // A stop below 0 or past the end is clipped; positions past it give
  // nothing.
  EXPECT_EQ(xre_search_2(&c.buf, "ab", 2, "b", 1, 0, 3, nullptr, 100), 1);
  EXPECT_EQ(xre_search_2(&c.buf, "ab", 2, "b", 1, 0, 3, nullptr, -100), -1);
  EXPECT_EQ(xre_match_2(&c.buf, "ab", 2, "b", 1, 2, nullptr, 1), -1);
  compiled empty("", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_match_2(&empty.buf, "ab", 2, "b", 1, 1, nullptr, 1), 0);
  EXPECT_EQ(xre_match_2(&empty.buf, "ab", 2, "b", 1, 2, nullptr, 1), -1);
  // Pieces whose sum passes INT_MAX cannot be addressed by the offsets.
  static char big;
  EXPECT_EQ(xre_search_2(&c.buf, &big, INT_MAX, &big, 1, 0, 1, nullptr, 1), -2);
}

// Runs xregcomp and xregexec with the allocations failing from the n-th
// on, for every n up to the point where nothing fails any more: each step
// gives the right answer or REG_ESPACE, and nothing leaks.  A search that
// fits the matcher's own first storage (exec_allocates false) takes
// nothing from the heap, so none of its allocations can fail.
void posix_under_failures(const std::string &pattern, int cflags, const std::string &subject,
                          const std::string &want, bool exec_allocates = true) {
  bool saw_compile_failure = false, saw_exec_failure = false;
  for (long n = 0;; n++) {
    ASSERT_LT(n, 1000);
    std::string got;
    bool failed;
    long live;
    {
      failing_allocator fa(n);
      regex_t re;
      int err = xregcomp(&re, pattern.c_str(), cflags);
      if (err) {
        EXPECT_EQ(err, REG_ESPACE) << pattern << " with allocation " << n << " failing";
        saw_compile_failure = true;
        got = code_name(err);
      } else {
        std::vector<regmatch_t> m(re.re_nsub + 1);
        int r = xregexec(&re, subject.c_str(), m.size(), m.data(), 0);
        if (r == REG_ESPACE) {
          saw_exec_failure = true;
          got = code_name(r);
        } else if (r == REG_NOMATCH) {
          got = "NOMATCH";
        } else if (cflags & REG_NOSUB) {
          got = "MATCH";
        } else {
          got.clear();
          for (const regmatch_t &x : m)
            got += "(" + std::to_string(x.rm_so) + "," + std::to_string(x.rm_eo) + ")";
        }
        xregfree(&re);
      }
      failed = failing_allocator::failed;
      live = failing_allocator::live;
    }
    EXPECT_EQ(live, 0) << pattern << ": leak with allocation " << n << " failing";
    if (got != "REG_ESPACE") {
      // Right even where an allocation failed: the first-byte table is
      // the one thing the engine can do without.
      EXPECT_EQ(got, want) << pattern << " with allocation " << n << " failing";
    }
    if (!failed)
      break;
  }
  EXPECT_TRUE(saw_compile_failure) << pattern;
  EXPECT_EQ(saw_exec_failure, exec_allocates) << pattern;
}

TEST(Limits, FailingAllocationsGiveESpaceWithoutLeaks) {
  posix_under_failures("(a|b)*c", REG_EXTENDED, "xababc", "(1,6)(4,5)", false);
  // Enough rounds for the failure stack to leave its first storage.
  std::string abs = "x";
  for (int i = 0; i < 100; i++)
    abs += "ab";
  posix_under_failures("(a|b)*c", REG_EXTENDED, abs + "c", "(1,202)(200,201)");
  posix_under_failures("[[:alpha:]]+", REG_EXTENDED | REG_ICASE, "1Ab2", "(1,3)", false);
  // The failure stack grows several times on this one.
  posix_under_failures(".*x", REG_EXTENDED, std::string(5000, 'a') + "x", "(0,5001)");
  // The group stack grows past its first 32 entries.
  posix_under_failures(std::string(40, '(') + "a" + std::string(40, ')'), REG_EXTENDED | REG_NOSUB, "a",
                       "MATCH");
  // A long pattern grows the code buffer many times.
  posix_under_failures(std::string(3000, 'x'), REG_NOSUB, std::string(3000, 'x'), "MATCH", false);
  // More groups than the matcher's own register storage holds.
  posix_under_failures(std::string(20, '(') + "a" + std::string(20, ')'), REG_EXTENDED, "ba",
                       "(1,2)" + [] {
                         std::string r;
                         for (int i = 0; i < 20; i++)
                           r += "(1,2)";
                         return r;
                       }());
}

TEST(Limits, FailingAllocationsInTheXreInterface) {
  re_pattern_buffer b;
  memset(&b, 0, sizeof b);
  xre_set_syntax(SYNTAX_EXTENDED);
  {
    failing_allocator fa(0);
    EXPECT_STREQ(xre_compile_pattern("a", 1, &b), "Memory exhausted");
  }
  ASSERT_EQ(xre_compile_pattern("(a)", 3, &b), nullptr);
  re_registers regs = {0, nullptr, nullptr};
  // The registers the matcher allocates (so small a search needs nothing
  // else from the heap).
  for (long n = 0; n < 2; n++) {
    failing_allocator fa(n);
    EXPECT_EQ(xre_search(&b, "xa", 2, 0, 2, &regs), -2) << n;
    EXPECT_EQ(failing_allocator::live, 0) << n;
    EXPECT_EQ(regs.start, nullptr);
  }
  {
    failing_allocator fa(2);
    EXPECT_EQ(xre_search(&b, "xa", 2, 0, 2, &regs), 1);
    EXPECT_EQ(failing_allocator::live, 2);  // the register arrays
    free(regs.start);
    free(regs.end);
  }
  free(b.buffer);
  xre_set_syntax(0);
}

}  // namespace
