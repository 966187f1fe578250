// The pattern compiler: errors, the code it writes, code size limits and
// the reading of lists, intervals, groups and operators under the syntax
// bits.

#include "tests/regex/regex-test-util.h"

#include <string>

using namespace regex_test;

namespace {

struct error_case {
  const char *pattern;
  int cflags;
  const char *want;
};

TEST(Compile, ErrorCodes) {
  const int E = REG_EXTENDED;
  const error_case cases[] = {
      // Intervals: REG_EBRACE when reading reached the end, else REG_BADBR.
      {"a{", E, "REG_EBRACE"},
      {"a{1", E, "REG_EBRACE"},
      {"a{1,", E, "REG_EBRACE"},
      {"a{x}", E, "REG_BADBR"},
      {"a{2,1}", E, "REG_EBRACE"},
      {"a{2,1}b", E, "REG_BADBR"},
      {"a{,2}b", E, "REG_BADBR"},
      {"a{32768}", E, "REG_BADBR"},
      {"a{1,32768}", E, "REG_BADBR"},
      {"a{9876543210}", E, "REG_BADBR"},
      {"a\\{1", 0, "REG_EBRACE"},
      {"a\\{1\\", 0, "REG_EBRACE"},
      {"a\\{1}b", 0, "REG_BADBR"},
      {"a\\{x\\}", 0, "REG_BADBR"},
      // Repetition with nothing to repeat.
      {"*a", E, "REG_BADRPT"},
      {"(+a)", E, "REG_BADRPT"},
      {"a|*b", E, "REG_BADRPT"},
      {"{1}a", E, "REG_BADRPT"},
      // Groups.
      {"(a", E, "REG_EPAREN"},
      {"((a)", E, "REG_EPAREN"},
      {"\\(a", 0, "REG_EPAREN"},
      {"a\\)", 0, "REG_EPAREN"},  // REG_ERPAREN, reported as REG_EPAREN
      // Lists.
      {"[a", E, "REG_EBRACK"},
      {"[", E, "REG_EBRACK"},
      {"[]", E, "REG_EBRACK"},
      {"[^]", E, "REG_EBRACK"},
      {"[[:", E, "REG_EBRACK"},
      {"[[:alpha:]", E, "REG_EBRACK"},
      {"[[:foo:]]", E, "REG_ECTYPE"},
      {"[[:alphabet:]]", E, "REG_ECTYPE"},
      {"[[:xdigits:]]", E, "REG_ECTYPE"},
      {"[[::]]", E, "REG_ECTYPE"},
      {"[[.ab.]]", E, "REG_ECOLLATE"},
      {"[[=ab=]]", E, "REG_ECOLLATE"},
      {"[z-a]", E, "REG_ERANGE"},
      {"[a-", E, "REG_ERANGE"},
      {"[a-c-e]", E, "REG_ERANGE"},  // a range from 255 after a range
      {"[[:alpha:]-z]", E, "REG_ERANGE"},
      {"[[=a=]-z]", E, "REG_ERANGE"},
      // Escapes and back-references.
      {"a\\", E, "REG_EESCAPE"},
      {"\\", 0, "REG_EESCAPE"},
      {"a*\\", 0, "REG_EESCAPE"},
      {"(a)\\2", E, "REG_ESUBREG"},
      {"\\1", E, "REG_ESUBREG"},
      {"\\(a\\)\\2", 0, "REG_ESUBREG"},
  };
  for (const error_case &c : cases)
    EXPECT_EQ(posix(c.pattern, c.cflags, ""), c.want) << c.pattern << " cflags " << c.cflags;
}

TEST(Compile, UnmatchedCloseUnderSyntaxBits) {
  // The escaped close without an open group: REG_ERPAREN, or a literal.
  EXPECT_EQ(compiled("a\\)", 0).error(), "REG_ERPAREN");
  EXPECT_EQ(compiled("a\\)", SYNTAX_LONE_CLOSE_LITERAL).search("a)"), "(0,2)");
  // The plain close: same, after finishing a pending alternative.
  EXPECT_EQ(compiled("a)", SYNTAX_PLAIN_PARENS).error(), "REG_ERPAREN");
  compiled alt("a|b)", SYNTAX_EXTENDED);
  EXPECT_EQ(alt.search("b)"), "(0,2)");
  EXPECT_EQ(alt.search("a"), "(0,1)");
  EXPECT_EQ(alt.search("b"), "NOMATCH");
}

TEST(Compile, DriverPattern) {
  compiled c("^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", SYNTAX_EXTENDED);
  ASSERT_EQ(c.err, REG_NOERROR);
  EXPECT_EQ(c.buf.re_nsub, 3u);
}

TEST(Compile, LiteralRunsAndCodeSize) {
  // 300 ordinary bytes: exactn 255 and exactn 45, 304 bytes of code.
  compiled c300(std::string(300, 'a'), SYNTAX_EXTENDED);
  ASSERT_EQ(c300.err, REG_NOERROR);
  EXPECT_EQ(c300.buf.used, 304u);
  EXPECT_NE(c300.dump().find("0: exactn 255 "), std::string::npos);
  EXPECT_NE(c300.dump().find("257: exactn 45 "), std::string::npos);
  EXPECT_EQ(c300.search(std::string(300, 'a')), "(0,300)");

  // The code buffer stops at 64 KiB.
  EXPECT_EQ(compiled(std::string(70000, 'a'), SYNTAX_EXTENDED).error(), "REG_ESIZE");
  EXPECT_EQ(posix(std::string(70000, 'a'), REG_EXTENDED, ""), "REG_ESIZE");
  // 65000 bytes of pattern still fit.
  EXPECT_EQ(compiled(std::string(65000, 'a'), SYNTAX_EXTENDED).err, REG_NOERROR);
}

TEST(Compile, JumpOffsetsBeyondSixteenBitsAreTooBig) {
  // A loop over 40000 bytes needs a backward jump of more than 32767.
  EXPECT_EQ(posix("(" + std::string(40000, 'a') + ")*", REG_EXTENDED, "a"), "REG_ESIZE");
  // Likewise an alternative, and an interval, around such a stretch.
  EXPECT_EQ(compiled(std::string(40000, 'a') + "|b", SYNTAX_EXTENDED).error(), "REG_ESIZE");
  EXPECT_EQ(compiled("(" + std::string(40000, 'a') + "){2}", SYNTAX_EXTENDED).error(), "REG_ESIZE");
  // Just inside the range the loop compiles and works.
  std::string body(32000, 'a');
  compiled c("(" + body + ")*b", SYNTAX_EXTENDED);
  ASSERT_EQ(c.err, REG_NOERROR);
  EXPECT_EQ(c.search(body + body + "b"), "(0,64001)(32000,64000)");
}

TEST(Compile, RepetitionCode) {
  struct code_case {
    const char *pattern;
    const char *dump;
  };
  const code_case cases[] = {
      {"a*b",
       "0: on_failure_jump to 9\n3: exactn 1 \"a\"\n6: maybe_pop_jump to 0\n9: exactn 1 \"b\"\n"},
      {"a+",
       "0: dummy_failure_jump to 6\n3: on_failure_jump to 12\n6: exactn 1 \"a\"\n9: maybe_pop_jump to 3\n"},
      {"a?", "0: on_failure_jump to 6\n3: exactn 1 \"a\"\n"},
      // Consecutive operators combine: '+?' allows zero and many.
      {"a+?", "0: on_failure_jump to 9\n3: exactn 1 \"a\"\n6: maybe_pop_jump to 0\n"},
      {"a??", "0: on_failure_jump to 6\n3: exactn 1 \"a\"\n"},
      // A repetition applies to one byte of a literal run.
      {"ab*", "0: exactn 1 \"a\"\n3: on_failure_jump to 12\n6: exactn 1 \"b\"\n9: maybe_pop_jump to 3\n"},
      // Intervals: 10 bytes for {m,1}, 20 otherwise, a jump for {0}.
      {"a{1}", "0: set_number_at at 8 value 1\n5: succeed_n to 13 count 1\n10: exactn 1 \"a\"\n"},
      {"a{2}",
       "0: set_number_at at 21 value 1\n5: set_number_at at 13 value 2\n10: succeed_n to 23 count 2\n"
       "15: exactn 1 \"a\"\n18: jump_n to 10 count 1\n"},
      {"a{0,3}",
       "0: set_number_at at 21 value 2\n5: set_number_at at 13 value 0\n10: succeed_n to 23 count 0\n"
       "15: exactn 1 \"a\"\n18: jump_n to 10 count 2\n"},
      {"a{0}", "0: jump to 6\n3: exactn 1 \"a\"\n"},
      // Alternatives and groups.
      {"a|b",
       "0: on_failure_jump to 9\n3: exactn 1 \"a\"\n6: jump_past_alt to 12\n9: exactn 1 \"b\"\n"},
      {"(a|b)",
       "0: start_memory 1 0\n3: on_failure_jump to 12\n6: exactn 1 \"a\"\n9: jump_past_alt to 15\n"
       "12: exactn 1 \"b\"\n15: push_dummy_failure\n16: stop_memory 1 0\n"},
      {"((a)b)\\2", "0: start_memory 1 1\n3: start_memory 2 0\n6: exactn 1 \"a\"\n9: stop_memory 2 0\n"
                    "12: exactn 1 \"b\"\n15: stop_memory 1 1\n18: duplicate 2\n"},
  };
  for (const code_case &c : cases) {
    compiled re(c.pattern, SYNTAX_EXTENDED);
    ASSERT_EQ(re.err, REG_NOERROR) << c.pattern;
    EXPECT_EQ(re.dump(), c.dump) << c.pattern;
  }
}

TEST(Compile, DotStarBeforeNewlineKeepsOneFailurePoint) {
  // '.' without newline, then ".*\n": the loop's failure point keeps the
  // text position and the loop jumps straight back to the '.'.
  compiled c(".*\nx", SYNTAX_EXTENDED & ~SYNTAX_DOT_MATCHES_NEWLINE);
  EXPECT_EQ(c.dump(), "0: on_failure_keep_string_jump to 7\n3: anychar\n4: jump to 3\n7: exactn 2 \"\\x0ax\"\n");
  EXPECT_EQ(c.search("ab\nab\nx"), "(3,7)");
  // Where '.' matches newline the ordinary loop is used.
  EXPECT_NE(compiled(".*\nx", SYNTAX_EXTENDED).dump().find("maybe_pop_jump"), std::string::npos);
}

TEST(Compile, SyntaxFirstMatchEndsWithSucceed) {
  compiled first("a|ab", SYNTAX_EXTENDED | SYNTAX_FIRST_MATCH);
  std::string d = first.dump();
  EXPECT_EQ(d.substr(d.rfind(": ") + 2), "succeed\n");
  EXPECT_EQ(first.match("ab"), "(0,1)");
  EXPECT_EQ(compiled("a|ab", SYNTAX_EXTENDED).match("ab"), "(0,2)");
}

TEST(Compile, GroupsBeyond255HaveNoPositionCode) {
  std::string pattern;
  for (int i = 0; i < 256; i++)
    pattern += "(a)";
  compiled c(pattern, SYNTAX_EXTENDED);
  ASSERT_EQ(c.err, REG_NOERROR);
  EXPECT_EQ(c.buf.re_nsub, 256u);
  std::string d = c.dump();
  EXPECT_NE(d.find("start_memory 255 0"), std::string::npos);
  EXPECT_EQ(d.find("start_memory 0 "), std::string::npos);  // 256 would wrap to 0
  // Group 256's byte follows group 255's stop_memory directly.
  EXPECT_NE(d.find("stop_memory 255 0\n"), std::string::npos);
  EXPECT_EQ(d.substr(d.size() - 13), "exactn 1 \"a\"\n");
  // A group with more than 255 inner groups says 255.
  std::string outer = "(" + pattern + ")";
  compiled o(outer, SYNTAX_EXTENDED);
  ASSERT_EQ(o.err, REG_NOERROR);
  EXPECT_NE(o.dump().find("start_memory 1 255\n"), std::string::npos);
}

// Matches through the syntax mask: pattern, syntax, subject -> result.
struct syntax_case {
  const char *pattern;
  reg_syntax_t syntax;
  const char *subject;
  const char *want;
};

void run_cases(const syntax_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const syntax_case &c = cases[i];
    compiled re(c.pattern, c.syntax);
    EXPECT_EQ(re.search(c.subject), c.want)
        << "/" << c.pattern << "/ syntax 0x" << std::hex << c.syntax << " on \"" << c.subject << "\"";
  }
}

TEST(Compile, ExtendedBasicAndSyntaxZeroSideBySide) {
  const reg_syntax_t X = SYNTAX_EXTENDED, B = SYNTAX_BASIC, Z = 0;
  const syntax_case cases[] = {
      // '+' and '?'.
      {"ab+", X, "abb", "(0,3)"},
      {"ab+", B, "ab+", "(0,3)"},
      {"ab+", Z, "abb", "(0,3)"},
      {"ab\\+", X, "ab+", "(0,3)"},
      {"ab\\+", B, "abb", "(0,3)"},
      {"ab\\+", Z, "ab+", "(0,3)"},
      {"ab?c", Z, "ac", "(0,2)"},
      // Groups.
      {"(a)", X, "a", "(0,1)(0,1)"},
      {"(a)", B, "(a)", "(0,3)"},
      {"(a)", Z, "(a)", "(0,3)"},
      {"\\(a\\)", X, "(a)", "(0,3)"},
      {"\\(a\\)", B, "a", "(0,1)(0,1)"},
      {"\\(a\\)", Z, "a", "(0,1)(0,1)"},
      // Alternation.
      {"a|b", X, "b", "(0,1)"},
      {"a|b", B, "a|b", "(0,3)"},
      {"a|b", Z, "a|b", "(0,3)"},
      {"a\\|b", X, "a|b", "(0,3)"},
      {"a\\|b", B, "b", "(0,1)"},
      {"a\\|b", Z, "b", "(0,1)"},
      // Intervals: none in syntax 0.
      {"a{2}", X, "aa", "(0,2)"},
      {"a{2}", B, "a{2}", "(0,4)"},
      {"a{2}", Z, "a{2}", "(0,4)"},
      {"a\\{2\\}", X, "a{2}", "(0,4)"},
      {"a\\{2\\}", B, "aa", "(0,2)"},
      {"a\\{2\\}", Z, "a{2}", "(0,4)"},
      // Back-references.
      {"(a)\\1", X, "aa", "(0,2)(0,1)"},
      {"\\(a\\)\\1", B, "aa", "(0,2)(0,1)"},
      {"\\(a\\)\\1", Z, "aa", "(0,2)(0,1)"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Compile, OperatorContexts) {
  const reg_syntax_t X = SYNTAX_EXTENDED, B = SYNTAX_BASIC;
  const syntax_case cases[] = {
      // '^' is an anchor first, after an open group or a bar, or anywhere
      // with free anchors; otherwise ordinary.
      {"a^b", B, "a^b", "(0,3)"},
      {"\\(^a\\)", B, "ba", "NOMATCH"},
      {"x\\|^a", B, "ba", "NOMATCH"},
      {"a^b", X, "a^b", "NOMATCH"},
      // '$' likewise at the end or before a close or a bar.
      {"a$b", B, "a$b", "(0,3)"},
      {"\\(a$\\)", B, "ab", "NOMATCH"},
      {"a$\\|x", B, "ab", "NOMATCH"},
      {"a$b", X, "a$b", "NOMATCH"},
      // A repetition with nothing before it: literal in basic syntax,
      // ignored with free repeats (and no leading-repeat error).
      {"*a", B, "*a", "(0,2)"},
      {"^*a", B, "*a", "(0,2)"},
      {"\\(*a\\)", B, "*a", "(0,2)(0,2)"},
      {"*a", SYNTAX_FREE_REPEATS, "a", "(0,1)"},
      {"a|*b", SYNTAX_FREE_REPEATS | SYNTAX_PLAIN_BAR, "b", "(0,1)"},
      // Newline as alternation; no '+', '?', alternation at all.
      {"a\nb", SYNTAX_NEWLINE_IS_BAR, "b", "(0,1)"},
      {"a\nb", 0, "a\nb", "(0,3)"},
      {"a+|b?", SYNTAX_NO_PLUS_QM_BAR | SYNTAX_PLAIN_BAR, "a+|b?", "(0,5)"},
      {"a\\|b", SYNTAX_NO_PLUS_QM_BAR, "a|b", "(0,3)"},
      // Word and buffer escapes, or their literal letters.
      {"\\w\\W", 0, "a-", "(0,2)"},
      {"\\w\\W", SYNTAX_NO_WORD_OPS, "wW", "(0,2)"},
      {"\\`a\\'", 0, "a", "(0,1)"},
      {"\\`a\\'", SYNTAX_NO_WORD_OPS, "`a'", "(0,3)"},
      // Back-references: a group still open gives the literal digit; no
      // back-references at all.
      {"\\(a\\1\\)", B, "a1", "(0,2)(0,2)"},
      {"(a)\\1", X | SYNTAX_NO_BACKREFS, "a1", "(0,2)(0,1)"},
      // Any other escaped byte is itself.
      {"\\a\\.", X, "a.", "(0,2)"},
      {"\\.", X, "x", "NOMATCH"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Compile, Intervals) {
  const reg_syntax_t X = SYNTAX_EXTENDED, L = SYNTAX_EXTENDED | SYNTAX_BAD_INTERVAL_LITERAL;
  const syntax_case cases[] = {
      {"a{2,3}", X, "aaaa", "(0,3)"},
      {"a{2,}", X, "aaaaa", "(0,5)"},
      {"ba{0}c", X, "bc", "(0,2)"},
      {"a{0,0}", X, "a", "(0,0)"},
      {"(ab){2}", X, "xababab", "(1,5)(3,5)"},
      {"a{32767}", X, "a", "NOMATCH"},
      // An invalid interval taken literally, reading on after the brace.
      {"a{x", L, "a{x", "(0,3)"},
      {"a{1,x}b", L, "a{1,x}b", "(0,7)"},
      {"a{2,1}", L, "a{2,1}", "(0,6)"},
      {"a{", L, "a{", "(0,2)"},
      {"a\\{1", SYNTAX_BASIC | SYNTAX_BAD_INTERVAL_LITERAL, "a{1", "(0,3)"},
      // An interval with nothing before it: with free repeats it repeats
      // nothing (the leading-repeat error yields to the literal bit);
      // otherwise the brace is literal.
      {"{2}a", L, "a", "(0,1)"},
      {"\\{2\\}a", SYNTAX_BASIC, "{2}a", "(0,4)"},
      // Plain braces without the plain-brace bit are literal.
      {"a{2}", SYNTAX_INTERVALS, "a{2}", "(0,4)"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Compile, Lists) {
  const reg_syntax_t X = SYNTAX_EXTENDED;
  const syntax_case cases[] = {
      // ']' first is a member; '-' first or last is a member.
      {"[]a]+", X, "x]a]x", "(1,4)"},
      {"[^]a]+", X, "]abc", "(2,4)"},
      {"[a-]+", X, "xa-a", "(1,4)"},
      {"[-a]+", X, "x-a", "(1,3)"},
      {"[^-a]", X, "-ab", "(2,3)"},
      {"[]-a]+", X, "]^a", "(0,3)"},
      {"[%--]+", X, "%+,-", "(0,4)"},
      // A range from 255 after a completed range adds nothing when empty
      // ranges are allowed.
      {"[a-c-e]+", SYNTAX_CLASS_NAMES, "abcde-", "(0,3)"},
      // Classes, one-byte equivalence classes and collating symbols.
      {"[[:digit:]x]+", X, "a1x2b", "(1,4)"},
      {"[[:xdigit:]]+", X, "gaF9g", "(1,4)"},
      {"[[:space:][:punct:]]+", X, "a \t!b", "(1,4)"},
      {"[[.a.]-c]+", X, "xabcd", "(1,4)"},
      {"[[=a=]b]+", X, "xabc", "(1,3)"},
      {"[[.-.]]", X, "a-", "(1,2)"},
      // No construct: '[' and the delimiter are members, and the name's
      // bytes are read as ordinary members.
      {"[[.a]+", X, "x[.a", "(1,4)"},
      {"[[=aaaaaaaaaaaaaaaaa=]]", X, "=]", "(0,2)"},
      {"[[==]]", X, "=]", "(0,2)"},
      {"[[:ab]", X, ":", "(0,1)"},
      // Class names are plain members without the class-name bit.
      {"[[:digit:]]", SYNTAX_EXTENDED & ~SYNTAX_CLASS_NAMES, ":]", "(0,2)"},
      // Backslash inside lists.
      {"[\\]]", X, "\\]", "(0,2)"},
      {"[\\]]", X | SYNTAX_LIST_BACKSLASH, "\\]", "(1,2)"},
      {"[\\a-c]+", X | SYNTAX_LIST_BACKSLASH, "xbca", "(1,4)"},
      // A non-matching list skips newline only with its bit.
      {"[^a]", X, "\n", "(0,1)"},
      {"[^a]", X | SYNTAX_NOT_LIST_SKIPS_NEWLINE, "\n", "NOMATCH"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Compile, ListBitmapsDropTrailingZeroBytes) {
  // 'a' is 0x61: bit 1 of byte 12, so the bitmap has 13 bytes.
  EXPECT_EQ(compiled("[a]", SYNTAX_EXTENDED).dump(), "0: charset 13 61\n");
  EXPECT_EQ(compiled("[^a]", SYNTAX_EXTENDED).dump(), "0: charset_not 13 61\n");
  EXPECT_EQ(compiled(std::string("[\x01]"), SYNTAX_EXTENDED).dump(), "0: charset 1 01\n");
  std::string high = "[";
  high += char(0xff);
  high += "]";
  EXPECT_EQ(compiled(high, SYNTAX_EXTENDED).dump(), "0: charset 32 ff\n");
  // With the newline bit, a non-matching list holds newline.
  EXPECT_EQ(compiled("[^a]", SYNTAX_EXTENDED | SYNTAX_NOT_LIST_SKIPS_NEWLINE).dump(), "0: charset_not 13 0a,61\n");
}

TEST(Compile, TranslateAppliesToRangesAndClasses) {
  // With a folding table, ranges and classes hold the folded bytes and
  // "upper" and "lower" hold every letter.
  EXPECT_EQ(posix("[A-C]+", REG_EXTENDED | REG_ICASE, "xbCaD"), "(1,4)");
  EXPECT_EQ(posix("[[:upper:]]+", REG_EXTENDED | REG_ICASE, "1aBc2"), "(1,4)");
  EXPECT_EQ(posix("[[:lower:]]+", REG_EXTENDED | REG_ICASE, "1aBc2"), "(1,4)");
  EXPECT_EQ(posix("[[:upper:]]+", REG_EXTENDED, "1aBc2"), "(2,3)");
  // Z folds to z, which comes after a: an empty range.
  EXPECT_EQ(posix("[Z-a]", REG_EXTENDED | REG_ICASE, ""), "REG_ERANGE");
  EXPECT_EQ(posix("[Z-a]", REG_EXTENDED, "_"), "(0,1)");
}

TEST(Compile, BufferSuppliedByCaller) {
  // A caller's buffer (allocated != 0) is written into and grown.
  re_pattern_buffer b;
  memset(&b, 0, sizeof b);
  b.buffer = (unsigned char *)malloc(4);
  b.allocated = 4;
  ASSERT_EQ(byte_regex_compile("abcdefgh", 8, SYNTAX_EXTENDED, &b), REG_NOERROR);
  EXPECT_EQ(b.used, 10u);
  EXPECT_GE(b.allocated, 10u);
  // Compiling again starts from scratch.
  ASSERT_EQ(byte_regex_compile("x", 1, SYNTAX_EXTENDED, &b), REG_NOERROR);
  EXPECT_EQ(b.used, 3u);
  EXPECT_EQ(b.re_nsub, 0u);
  free(b.buffer);
}

TEST(Compile, SyntaxTableMarksAlnumAndUnderscore) {
  init_syntax_once();
  int words = 0;
  for (int c = 0; c < 256; c++)
    words += re_syntax_table[c];
  EXPECT_EQ(words, 26 + 26 + 10 + 1);
  EXPECT_EQ(re_syntax_table[(unsigned char)'_'], 1);
  EXPECT_EQ(re_syntax_table[0xe9], 0);
}

}  // namespace
