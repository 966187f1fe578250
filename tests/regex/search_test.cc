// The first-byte table, the search over start positions (forwards,
// backwards, two pieces), register allocation, and the xre_ and POSIX
// interface entry points.

#include "tests/regex/regex-test-util.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <string>

using namespace regex_test;
using ::testing::HasSubstr;

namespace {

std::string table(const re_pattern_buffer &b) {
  if (!b.fastmap)
    return "absent";
  std::string s;
  for (int c = 0; c < 256; c++) {
    if (!b.fastmap[c])
      continue;
    int e = c;
    while (e + 1 < 256 && b.fastmap[e + 1])
      e++;
    char buf[16];
    snprintf(buf, sizeof buf, e > c ? "%02x-%02x" : "%02x", c, e);
    s += (s.empty() ? "" : ",") + std::string(buf);
    c = e;
  }
  return s.empty() ? "none" : s;
}

TEST(FirstByteTable, DriverPatternMarksDigitsOnly) {
  regex_t re;
  ASSERT_EQ(xregcomp(&re, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", REG_EXTENDED | REG_NOSUB), 0);
  ASSERT_NE(re.fastmap, nullptr);
  EXPECT_TRUE(re.fastmap_accurate);
  EXPECT_EQ(table(re), "30-39");
  EXPECT_FALSE(re.can_be_null);
  xregfree(&re);
}

TEST(FirstByteTable, Cases) {
  struct table_case {
    const char *pattern;
    int cflags;
    const char *table;
    bool can_be_null;
  };
  const int E = REG_EXTENDED;
  const table_case cases[] = {
      {"abc", E, "61", false},
      {"x|[ab]", E, "61-62,78", false},
      {"(a|b)*c", E, "61-63", false},
      {"a*", E, "61", true},
      {"a?", E, "61", true},
      {"", E, "none", true},
      {"(a|)", E, "61", true},
      {"^a", E, "61", false},
      {"\\<a", E, "61", false},
      {"[^a]", E, "00-60,62-ff", false},
      {".", E, "00-ff", false},
      {".", E | REG_NEWLINE, "00-09,0b-ff", false},
      {"\\w", E, "30-39,41-5a,5f,61-7a", false},
      {"\\W", E, "00-2f,3a-40,5b-5e,60,7b-ff", false},
      {"a{0}b", E, "62", false},
      {"a{2}b", E, "61", false},
      {"a{0,2}b", E, "61-62", false},
      {"A", E | REG_ICASE, "61", false},
      // A back-reference that can come first: no table is used.
      {"(a*)\\1x", E, "61", true},
      {"\\(a\\)\\1", 0, "61", false},
  };
  for (const table_case &c : cases) {
    regex_t re;
    ASSERT_EQ(xregcomp(&re, c.pattern, c.cflags), 0) << c.pattern;
    EXPECT_EQ(table(re), c.table) << c.pattern;
    EXPECT_EQ(bool(re.can_be_null), c.can_be_null) << c.pattern;
    xregfree(&re);
  }
}

TEST(FirstByteTable, PathsThroughEmptyAlternativesAreWalkedOnce) {
  // Each group doubles the paths that reach what follows it: 2^60 paths,
  // each ending at the same 'x'.
  std::string pattern;
  for (int i = 0; i < 60; i++)
    pattern += "(^|\\b)";
  pattern += "x";
  regex_t re;
  ASSERT_EQ(xregcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB), 0);
  EXPECT_EQ(table(re), "78");
  EXPECT_FALSE(re.can_be_null);
  EXPECT_EQ(xregexec(&re, "ab x", 0, nullptr, 0), 0);
  xregfree(&re);
  // A path that can end empty still counts when another path has walked
  // its instructions first.
  ASSERT_EQ(xregcomp(&re, "(a|^)(b|\\b)(c|)", REG_EXTENDED), 0);
  EXPECT_EQ(table(re), "61-63");
  EXPECT_TRUE(re.can_be_null);
  xregfree(&re);
}

TEST(FirstByteTable, OverflowDropsTheTable) {
  // Nested alternatives stack a path per level; with no room beyond the
  // first five entries the table cannot be computed.
  const char *pattern = "(((((((a|b)|c)|d)|e)|f)|g)|h)";
  int saved = xre_max_failures;
  xre_max_failures = 0;
  regex_t re;
  ASSERT_EQ(xregcomp(&re, pattern, REG_EXTENDED), 0);
  xre_max_failures = saved;
  EXPECT_EQ(re.fastmap, nullptr);  // dropped: every position is tried
  regmatch_t m[1];
  EXPECT_EQ(xregexec(&re, "xxh", 1, m, 0), 0);
  EXPECT_EQ(m[0].rm_so, 2);
  xregfree(&re);

  compiled c(pattern, SYNTAX_EXTENDED);
  xre_max_failures = 0;
  EXPECT_EQ(xre_compile_fastmap(&c.buf), -2);
  EXPECT_FALSE(c.buf.fastmap_accurate);
  EXPECT_EQ(c.search("xxh"), "-2");  // the search needs the table first
  xre_max_failures = saved;
  EXPECT_EQ(xre_compile_fastmap(&c.buf), 0);
  EXPECT_EQ(table(c.buf), "61-68");
  EXPECT_EQ(c.search("xxh").substr(0, 5), "(2,3)");
}

TEST(Search, LeftmostAndLongest) {
  compiled c("a|ab", SYNTAX_EXTENDED);
  EXPECT_EQ(c.search("cab"), "(1,3)");
  EXPECT_EQ(xre_match(&c.buf, "ab", 2, 0, nullptr), 2);
  EXPECT_EQ(xre_search(&c.buf, "cab", 3, 0, 3, nullptr), 1);
  // A pattern that can match empty is tried at every position.
  compiled e("x*", SYNTAX_EXTENDED);
  EXPECT_EQ(e.search("abx"), "(0,0)");
  EXPECT_EQ(e.search("abx", 2), "(2,3)");
}

TEST(Search, RangeClipping) {
  compiled c("b", SYNTAX_EXTENDED);
  const char *t = "abcab";
  EXPECT_EQ(xre_search(&c.buf, t, 5, 2, 100, nullptr), 4);
  EXPECT_EQ(xre_search(&c.buf, t, 5, 2, 0, nullptr), -1);  // one position only
  EXPECT_EQ(xre_search(&c.buf, t, 5, 1, 0, nullptr), 1);
  EXPECT_EQ(xre_search(&c.buf, t, 5, -1, 3, nullptr), -1);
  EXPECT_EQ(xre_search(&c.buf, t, 5, 6, -3, nullptr), -1);
  EXPECT_EQ(xre_search(&c.buf, t, 5, 5, -100, nullptr), 4);  // backwards, clipped at 0
  EXPECT_EQ(xre_search(&c.buf, t, 5, 3, -100, nullptr), 1);
  EXPECT_EQ(xre_search(&c.buf, t, 5, 0, 0x7fffffff, nullptr), 1);
  EXPECT_EQ(xre_search(&c.buf, t, 5, 5, -0x7fffffff, nullptr), 4);
  EXPECT_EQ(xre_search(&c.buf, t, -1, 0, 1, nullptr), -1);
}

TEST(Search, Backwards) {
  compiled c("a+", SYNTAX_EXTENDED);
  const std::string t = "baaab";
  EXPECT_EQ(xre_search(&c.buf, t.data(), 5, 4, -4, &c.regs), 3);
  EXPECT_EQ(pairs(c.regs.start, c.regs.end, 1), "(3,4)");
  EXPECT_EQ(xre_search(&c.buf, t.data(), 5, 0, 0, nullptr), -1);
  // Without a table every position is tried the same way.
  free(c.buf.fastmap);
  c.buf.fastmap = nullptr;
  EXPECT_EQ(xre_search(&c.buf, t.data(), 5, 4, -4, nullptr), 3);
}

TEST(Search, AnchoredPatternsTryTheStartOnly) {
  compiled buf("\\`a", 0);
  EXPECT_EQ(xre_search(&buf.buf, "aa", 2, 1, 1, nullptr), -1);
  EXPECT_EQ(xre_search(&buf.buf, "aa", 2, 0, 2, nullptr), 0);
  EXPECT_EQ(xre_search(&buf.buf, "ba", 2, 0, 2, nullptr), -1);
  // '^' is like the buffer start when it cannot match after newlines.
  compiled line("^a", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search(&line.buf, "b\na", 3, 0, 3, nullptr), 2);
  line.buf.newline_anchor = 0;
  EXPECT_EQ(xre_search(&line.buf, "b\na", 3, 0, 3, nullptr), -1);
  EXPECT_EQ(xre_search(&line.buf, "b\na", 3, 1, 2, nullptr), -1);
  // Backwards searches are not cut short.
  EXPECT_EQ(xre_search(&line.buf, "ab", 2, 1, -1, nullptr), 0);
}

TEST(Search, TwoPiecesAndStop) {
  compiled c("x.*y.*z", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&c.buf, "x-", 2, "y-z-", 4, 0, 6, &c.regs, 6), 0);
  EXPECT_EQ(pairs(c.regs.start, c.regs.end, 1), "(0,5)");
  // Nothing at or beyond stop is examined.
  compiled cd("cd", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&cd.buf, "ab", 2, "cd", 2, 0, 4, nullptr, 3), -1);
  EXPECT_EQ(xre_search_2(&cd.buf, "ab", 2, "cd", 2, 0, 4, nullptr, 4), 2);
  compiled bc("bc", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&bc.buf, "ab", 2, "cd", 2, 0, 4, &bc.regs, 3), 1);
  EXPECT_EQ(pairs(bc.regs.start, bc.regs.end, 1), "(1,3)");
  // '$' holds at stop, '\'' only at the real end of the text.
  compiled dollar("c$", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&dollar.buf, "ab", 2, "cd", 2, 0, 4, nullptr, 3), 2);
  compiled endbuf("c\\'", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&endbuf.buf, "ab", 2, "cd", 2, 0, 4, nullptr, 3), -1);
  // Back-references, word boundaries and literal runs across the seam.
  compiled dup("(ab)\\1", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&dup.buf, "xaba", 4, "b", 1, 0, 5, &dup.regs, 5), 1);
  EXPECT_EQ(pairs(dup.regs.start, dup.regs.end, 2), "(1,5)(1,3)");
  compiled wb("b\\b", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&wb.buf, "ab", 2, " c", 2, 0, 4, nullptr, 4), 1);
  EXPECT_EQ(xre_search_2(&wb.buf, "ab", 2, "c", 1, 0, 3, nullptr, 3), -1);
  compiled run("abcd", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&run.buf, "xab", 3, "cd", 2, 0, 5, nullptr, 5), 1);
  // Pieces that lie next to each other in memory are still two pieces.
  const char *one = "xaab";
  compiled aab("a+b", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search_2(&aab.buf, one, 2, one + 2, 2, 0, 4, &aab.regs, 4), 1);
  EXPECT_EQ(pairs(aab.regs.start, aab.regs.end, 1), "(1,4)");
}

TEST(Search, BestMatchKeptAcrossPieces) {
  // The first match found ends in string1; a longer one ends in string2.
  compiled c("x(a|abc)", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_match_2(&c.buf, "xa", 2, "bcz", 3, 0, &c.regs, 5), 4);
  EXPECT_EQ(pairs(c.regs.start, c.regs.end, 2), "(0,4)(1,4)");
  // And the other way round: the longer one is found first.
  compiled d("x(abc|a)", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_match_2(&d.buf, "xa", 2, "bcz", 3, 0, &d.regs, 5), 4);
  EXPECT_EQ(pairs(d.regs.start, d.regs.end, 2), "(0,4)(1,4)");
  EXPECT_EQ(xre_match_2(&d.buf, "xa", 2, "bcz", 3, 1, nullptr, 5), -1);
  EXPECT_EQ(xre_match_2(&d.buf, "xa", 2, "bcz", 3, 6, nullptr, 5), -1);
}

TEST(Search, NulInTheText) {
  // The extended syntax's '.' does not match NUL; the size is given.
  compiled c("a.b", SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search(&c.buf, "a\0b", 3, 0, 3, nullptr), -1);
  compiled d("a.b", SYNTAX_EXTENDED & ~SYNTAX_DOT_SKIPS_NUL);
  EXPECT_EQ(xre_search(&d.buf, "a\0b", 3, 0, 3, nullptr), 0);
  compiled nul(std::string("a\0b", 3), SYNTAX_EXTENDED);
  EXPECT_EQ(xre_search(&nul.buf, "xa\0b", 4, 0, 4, nullptr), 1);
}

TEST(Registers, AllocatedByTheMatcher) {
  re_pattern_buffer b;
  memset(&b, 0, sizeof b);
  xre_set_syntax(SYNTAX_EXTENDED);
  ASSERT_EQ(xre_compile_pattern("(a)(b)", 6, &b), nullptr);
  EXPECT_EQ(b.regs_allocated, REGS_UNALLOCATED);
  re_registers regs = {0, nullptr, nullptr};
  ASSERT_EQ(xre_search(&b, "xab", 3, 0, 3, &regs), 1);
  EXPECT_EQ(b.regs_allocated, REGS_REALLOCATE);
  ASSERT_EQ(regs.num_regs, 30u);
  EXPECT_EQ(pairs(regs.start, regs.end, 3), "(1,3)(1,2)(2,3)");
  for (unsigned r = 3; r < 30; r++)
    ASSERT_TRUE(regs.start[r] == -1 && regs.end[r] == -1) << r;

  // A pattern with more groups enlarges them to num_regs + 1.
  std::string many;
  for (int i = 0; i < 40; i++)
    many += "(a)";
  ASSERT_EQ(xre_compile_pattern(many.data(), many.size(), &b), nullptr);
  b.regs_allocated = REGS_REALLOCATE;
  ASSERT_EQ(xre_search(&b, std::string(40, 'a').data(), 40, 0, 40, &regs), 0);
  EXPECT_EQ(regs.num_regs, 42u);
  EXPECT_EQ(regs.start[40], 39);
  EXPECT_EQ(regs.end[41], -1);
  free(regs.start);
  free(regs.end);

  // Fixed registers: the caller's count, no more.
  ASSERT_EQ(xre_compile_pattern("(a)(b)", 6, &b), nullptr);
  xregoff_t s[2] = {9, 9}, e[2] = {9, 9};
  re_registers fixed = {2, s, e};
  b.regs_allocated = REGS_FIXED;
  ASSERT_EQ(xre_search(&b, "ab", 2, 0, 2, &fixed), 0);
  EXPECT_EQ(pairs(s, e, 2), "(0,2)(0,1)");
  EXPECT_EQ(fixed.num_regs, 2u);
  free(b.buffer);
  xre_set_syntax(0);
}

TEST(Registers, SetRegisters) {
  re_pattern_buffer b;
  memset(&b, 0, sizeof b);
  xre_set_syntax(SYNTAX_EXTENDED);
  ASSERT_EQ(xre_compile_pattern("(a)(b)(c)", 9, &b), nullptr);
  re_registers regs;
  xregoff_t *s = (xregoff_t *)malloc(2 * sizeof(xregoff_t));
  xregoff_t *e = (xregoff_t *)malloc(2 * sizeof(xregoff_t));
  xre_set_registers(&b, &regs, 2, s, e);
  EXPECT_EQ(b.regs_allocated, REGS_REALLOCATE);
  EXPECT_EQ(regs.num_regs, 2u);
  ASSERT_EQ(xre_match(&b, "abc", 3, 0, &regs), 3);
  EXPECT_EQ(regs.num_regs, 5u);  // enlarged: num_regs + 1
  EXPECT_EQ(pairs(regs.start, regs.end, 5), "(0,3)(0,1)(1,2)(2,3)(-1,-1)");
  free(regs.start);
  free(regs.end);
  xre_set_registers(&b, &regs, 0, nullptr, nullptr);
  EXPECT_EQ(b.regs_allocated, REGS_UNALLOCATED);
  EXPECT_EQ(regs.num_regs, 0u);
  EXPECT_EQ(regs.start, nullptr);
  EXPECT_EQ(regs.end, nullptr);
  free(b.buffer);
  xre_set_syntax(0);
}

TEST(Interface, CompilePatternTextsAndFlags) {
  re_pattern_buffer b;
  memset(&b, 0, sizeof b);
  b.no_sub = 1;
  b.regs_allocated = REGS_FIXED;
  EXPECT_EQ(xre_set_syntax(SYNTAX_EXTENDED), reg_syntax_t(0));
  EXPECT_EQ(xre_syntax_options, SYNTAX_EXTENDED);
  EXPECT_EQ(xre_compile_pattern("a", 1, &b), nullptr);
  EXPECT_EQ(b.regs_allocated, REGS_UNALLOCATED);
  EXPECT_EQ(b.no_sub, 0u);
  EXPECT_EQ(b.newline_anchor, 1u);
  EXPECT_EQ(b.syntax, SYNTAX_EXTENDED);
  EXPECT_STREQ(xre_compile_pattern("(", 1, &b), "Unmatched ( or \\(");
  EXPECT_STREQ(xre_compile_pattern("a{1", 3, &b), "Unmatched \\{");
  EXPECT_EQ(xre_set_syntax(0), SYNTAX_EXTENDED);
  EXPECT_STREQ(xre_compile_pattern("a\\)", 3, &b), "Unmatched ) or \\)");
  // The pattern's whole length is compiled, NULs included.
  EXPECT_EQ(xre_compile_pattern("a\0b", 3, &b), nullptr);
  EXPECT_EQ(b.used, 5u);
  free(b.buffer);
}

TEST(Interface, ErrorTexts) {
  const char *const texts[] = {
      "Success",
      "No match",
      "Invalid regular expression",
      "Invalid collation character",
      "Invalid character class name",
      "Trailing backslash",
      "Invalid back reference",
      "Unmatched [ or [^",
      "Unmatched ( or \\(",
      "Unmatched \\{",
      "Invalid content of \\{\\}",
      "Invalid range end",
      "Memory exhausted",
      "Invalid preceding regular expression",
      "Premature end of regular expression",
      "Regular expression too big",
      "Unmatched ) or \\)",
  };
  for (int code = 0; code <= 16; code++) {
    char buf[64];
    EXPECT_EQ(xregerror(code, nullptr, buf, sizeof buf), strlen(texts[code]) + 1) << code;
    EXPECT_STREQ(buf, texts[code]) << code;
  }
  // Backslashes are single characters.
  EXPECT_EQ(strlen(texts[REG_BADBR]), 23u);
  // Truncation: the first errbuf_size - 1 bytes and a NUL.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(xregerror(REG_EBRACK, nullptr, small, 5), 18u);
  EXPECT_STREQ(small, "Unma");
  char one[1] = {'x'};
  EXPECT_EQ(xregerror(REG_ESPACE, nullptr, one, 1), 17u);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(xregerror(REG_NOMATCH, nullptr, nullptr, 0), 9u);
}

TEST(InterfaceDeathTest, ErrorCodeOutOfRangeAborts) {
  char buf[8];
  EXPECT_EXIT(xregerror(17, nullptr, buf, sizeof buf), ::testing::KilledBySignal(SIGABRT), HasSubstr(""));
  EXPECT_EXIT(xregerror(-1, nullptr, buf, sizeof buf), ::testing::KilledBySignal(SIGABRT), HasSubstr(""));
}

TEST(Interface, CompAndExec) {
  // Before any pattern: no previous expression.
  EXPECT_STREQ(xre_comp(nullptr), "No previous regular expression");
  xre_set_syntax(0);
  EXPECT_EQ(xre_comp("a+\\|x"), nullptr);
  EXPECT_EQ(xre_comp(nullptr), nullptr);
  EXPECT_EQ(xre_exec("baab"), 1);
  EXPECT_EQ(xre_exec("x"), 1);
  EXPECT_EQ(xre_exec("b"), 0);
  // A longer pattern grows the 200-byte buffer.
  std::string long_pattern(1000, 'q');
  EXPECT_EQ(xre_comp(long_pattern.c_str()), nullptr);
  EXPECT_EQ(xre_exec(("z" + long_pattern).c_str()), 1);
  EXPECT_EQ(xre_exec(std::string(999, 'q').c_str()), 0);
  // '^' matches after a newline there.
  EXPECT_EQ(xre_comp("^b"), nullptr);
  EXPECT_EQ(xre_exec("a\nb"), 1);
  xre_set_syntax(SYNTAX_EXTENDED);
  EXPECT_STREQ(xre_comp("(a"), "Unmatched ( or \\(");
  EXPECT_EQ(xre_comp("(a)+"), nullptr);
  EXPECT_EQ(xre_exec("xaa"), 1);
  xre_set_syntax(0);
}

TEST(Interface, RegfreeClearsTheBuffer) {
  regex_t re;
  ASSERT_EQ(xregcomp(&re, "a", REG_ICASE), 0);
  EXPECT_NE(re.translate, nullptr);
  xregfree(&re);
  EXPECT_EQ(re.buffer, nullptr);
  EXPECT_EQ(re.allocated, 0u);
  EXPECT_EQ(re.used, 0u);
  EXPECT_EQ(re.fastmap, nullptr);
  EXPECT_FALSE(re.fastmap_accurate);
  EXPECT_EQ(re.translate, nullptr);
  xregfree(&re);  // twice is harmless
  // After a failed compilation nothing is left to free.
  ASSERT_EQ(xregcomp(&re, "a{1", REG_EXTENDED | REG_ICASE), REG_EBRACE);
  EXPECT_EQ(re.buffer, nullptr);
  EXPECT_EQ(re.fastmap, nullptr);
  EXPECT_EQ(re.translate, nullptr);
  xregfree(&re);
}

}  // namespace
