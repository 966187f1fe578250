// The matcher through the POSIX-style interface: registers, flags,
// back-references, word operators, loops over groups.

#include "tests/regex/regex-test-util.h"

#include <string>

using namespace regex_test;

namespace {

struct match_case {
  const char *pattern;
  int cflags;
  const char *subject;
  int eflags;
  const char *want;
};

constexpr int E = REG_EXTENDED;
constexpr int I = REG_ICASE;
constexpr int N = REG_NEWLINE;

TEST(Match, Table) {
  const match_case cases[] = {
      // The leftmost match, and the longest one found there.
      {"a|ab", E, "cab", 0, "(1,3)"},
      {"ab|a", E, "cab", 0, "(1,3)"},
      {"(a|ab)(c|bcd)(d*)", E, "abcd", 0, "(0,4)(0,1)(1,4)(4,4)"},
      {"(a|ab)*", E, "aab", 0, "(0,3)(1,3)"},
      {"x*", E, "ab", 0, "(0,0)"},
      {"", E, "ab", 0, "(0,0)"},
      // Anchors, with and without newline sensitivity and the eflags.
      {"^$", E, "", 0, "(0,0)"},
      {"$", E, "abc", 0, "(3,3)"},
      {"^b", E, "a\nb", 0, "NOMATCH"},
      {"^b", E | N, "a\nb", 0, "(2,3)"},
      {"^b", E | N, "a\nb", REG_NOTBOL, "(2,3)"},
      {"^b", E | N, "b", REG_NOTBOL, "NOMATCH"},
      {"^", E, "", REG_NOTBOL, "NOMATCH"},
      {"a$", E, "a", REG_NOTEOL, "NOMATCH"},
      {"a$", E | N, "a\nb", REG_NOTEOL, "(0,1)"},
      {"a$", E, "a\nb", 0, "NOMATCH"},
      // '.' and non-matching lists and newline.
      {"a.c", E, "a\nc", 0, "(0,3)"},
      {"a.c", E | N, "a\nc", 0, "NOMATCH"},
      {"a[^x]c", E, "a\nc", 0, "(0,3)"},
      {"a[^x]c", E | N, "a\nc", 0, "NOMATCH"},
      {"a.c", 0, "a\nc", 0, "(0,3)"},
      // Lists.
      {"[[:digit:]]+", E, "ab123c", 0, "(2,5)"},
      {"[^[:alnum:]]+", E, "ab, c", 0, "(2,4)"},
      {"[a-c]*d", E, "xabcd", 0, "(1,5)"},
      // Back-references.
      {"\\(a*\\)b\\1", 0, "aabaa", 0, "(0,5)(0,2)"},
      {"\\(a*\\)b\\1", 0, "b", 0, "(0,1)(0,0)"},          // empty group: empty
      {"\\(a\\)\\|b\\1", 0, "b", 0, "NOMATCH"},          // unmatched group: fails
      {"(.)\\1", E, "abccd", 0, "(2,4)(2,3)"},
      {"((a)|b)*\\2", E, "aba", 0, "(0,3)(1,2)(0,1)"},
      // Case folding.
      {"AbC", E | I, "xaBcx", 0, "(1,4)"},
      {"\\(a\\)\\1", I, "aA", 0, "(0,2)(0,1)"},
      {"[^a]", E | I, "A", 0, "NOMATCH"},
      // Word operators.
      {"\\<foo\\>", E, "a foo b", 0, "(2,5)"},
      {"\\<foo\\>", E, "afoo foob foo", 0, "(10,13)"},
      {"\\bfoo\\b", E, "foo", 0, "(0,3)"},
      {"o\\B", E, "foo", 0, "(1,2)"},
      {"\\Bo\\b", E, "foo bar", 0, "(2,3)"},
      {"\\w+", E, "  ab_1 ", 0, "(2,6)"},
      {"\\W+", E, "ab .c", 0, "(2,4)"},
      {"\\>", E, "ab", 0, "(2,2)"},
      {"\\`a", E, "ba", 0, "NOMATCH"},
      {"a\\'", E, "ba", 0, "(1,2)"},
      // A loop over a group ends on an empty iteration; a group without
      // inner groups keeps the positions of that iteration.
      {"\\(a*\\)*b", 0, "ab", 0, "(0,2)(1,1)"},
      {"(a*)*(x)", E, "ax", 0, "(0,2)(1,1)(1,2)"},
      {"(a*)+(x)", E, "ax", 0, "(0,2)(1,1)(1,2)"},
      {"(a*)*", E, "b", 0, "(0,0)(0,0)"},
      {"((a*)(b*))*", E, "aba", 0, "(0,3)(2,3)(2,3)(3,3)"},
      {"(a|b)*c", E, "abac", 0, "(0,4)(2,3)"},
      // Intervals on groups.
      {"(a){2,3}", E, "aaaa", 0, "(0,3)(2,3)"},
      {"\\(a\\)\\{1,3\\}b\\1", 0, "aaba", 0, "(0,4)(1,2)"},
      {"(ab){0,2}c", E, "ababc", 0, "(0,5)(2,4)"},
  };
  for (const match_case &c : cases)
    EXPECT_EQ(posix(c.pattern, c.cflags, c.subject, c.eflags), c.want)
        << "/" << c.pattern << "/ cflags " << c.cflags << " on \"" << c.subject << "\" eflags " << c.eflags;
}

TEST(Match, DriverPatternVersions) {
  const char *pattern = "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$";
  for (const char *good : {"9.5.0", "10", "0", "1.0.12", "10.3.9", "123.0.0.4"})
    EXPECT_EQ(posix(pattern, E | REG_NOSUB, good), "MATCH") << good;
  for (const char *bad : {"09.1", "1..2", "1.", ".1", "1.a", "", "10.03", "1.0.", "-1", "1 "})
    EXPECT_EQ(posix(pattern, E | REG_NOSUB, bad), "NOMATCH") << bad;
}

TEST(Match, MoreRegistersThanGroups) {
  // nmatch 3 on a pattern with one group: the third pair is -1.
  EXPECT_EQ(posix("(a)", E, "a", 0, 3), "(0,1)(0,1)(-1,-1)");
  // Far more registers than groups: all the others are -1.
  regex_t re;
  ASSERT_EQ(xregcomp(&re, "(b)", E), 0);
  std::vector<regmatch_t> m(1000, regmatch_t{7, 7});
  ASSERT_EQ(xregexec(&re, "ab", m.size(), m.data(), 0), 0);
  EXPECT_EQ(m[0].rm_so, 1);
  EXPECT_EQ(m[1].rm_eo, 2);
  for (size_t i = 2; i < m.size(); i++)
    ASSERT_TRUE(m[i].rm_so == -1 && m[i].rm_eo == -1) << i;
  // Fewer registers than groups: only those are written.
  regmatch_t one[2] = {{7, 7}, {7, 7}};
  ASSERT_EQ(xregexec(&re, "ab", 1, one, 0), 0);
  EXPECT_EQ(one[0].rm_so, 1);
  EXPECT_EQ(one[1].rm_so, 7);
  xregfree(&re);
}

TEST(Match, NoSubLeavesRegistersUntouched) {
  regex_t re;
  ASSERT_EQ(xregcomp(&re, "(a)(b)", E | REG_NOSUB), 0);
  EXPECT_EQ(re.re_nsub, 2u);
  regmatch_t m[3] = {{7, 7}, {7, 7}, {7, 7}};
  EXPECT_EQ(xregexec(&re, "xab", 3, m, 0), 0);
  for (const regmatch_t &r : m)
    EXPECT_TRUE(r.rm_so == 7 && r.rm_eo == 7);
  EXPECT_EQ(xregexec(&re, "xa", 3, m, 0), REG_NOMATCH);
  // A failed match leaves them alone too.
  regex_t re2;
  ASSERT_EQ(xregcomp(&re2, "(a)", E), 0);
  EXPECT_EQ(xregexec(&re2, "b", 3, m, 0), REG_NOMATCH);
  EXPECT_EQ(m[0].rm_so, 7);
  xregfree(&re);
  xregfree(&re2);
}

TEST(Match, TwoHundredFiftySixGroups) {
  std::string pattern;
  for (int i = 0; i < 256; i++)
    pattern += "(a)";
  regex_t re;
  ASSERT_EQ(xregcomp(&re, pattern.c_str(), E), 0);
  ASSERT_EQ(re.re_nsub, 256u);
  std::vector<regmatch_t> m(258);
  std::string text = "x" + std::string(256, 'a');
  ASSERT_EQ(xregexec(&re, text.c_str(), m.size(), m.data(), 0), 0);
  EXPECT_EQ(m[0].rm_so, 1);
  EXPECT_EQ(m[0].rm_eo, 257);
  EXPECT_EQ(m[1].rm_so, 1);
  EXPECT_EQ(m[255].rm_so, 255);
  EXPECT_EQ(m[255].rm_eo, 256);
  // The 256th group is counted but has no positions.
  EXPECT_EQ(m[256].rm_so, -1);
  EXPECT_EQ(m[256].rm_eo, -1);
  EXPECT_EQ(m[257].rm_so, -1);
  xregfree(&re);
}

TEST(Match, FailureStackThreshold) {
  // Each '.' iteration leaves a failure point of four entries: 10000 fit
  // under the default limit, 50000 do not.
  std::string ok = std::string(10000, 'a') + "x";
  std::string big = std::string(50000, 'a') + "x";
  EXPECT_EQ(posix(".*x", E, ok), "(0,10001)");
  EXPECT_EQ(posix(".*x", E, big), "REG_ESPACE");
  compiled c(".*x", SYNTAX_EXTENDED);
  EXPECT_EQ(c.search(ok), "(0,10001)");
  EXPECT_EQ(c.search(big), "-2");
  EXPECT_EQ(c.match(big), "-2");
  // The limit scales with xre_max_failures.
  int saved = xre_max_failures;
  xre_max_failures = 20000;
  EXPECT_EQ(c.search(big), "(0,50001)");
  xre_max_failures = 100;
  EXPECT_EQ(c.search(ok), "-2");
  xre_max_failures = saved;
}

TEST(Match, DriverPatternOnAHugeVersionExhaustsTheFailureStack) {
  // Each further component of a version leaves failure points: about 2700
  // of them fill the stack, and xregexec says it could not decide.
  std::string v = "1";
  while (v.size() < 50000)
    v += ".1";
  EXPECT_EQ(posix("^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", E | REG_NOSUB, v), "REG_ESPACE");
  EXPECT_EQ(posix("^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", E | REG_NOSUB, v.substr(0, 4999)), "MATCH");
  compiled c("^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", SYNTAX_EXTENDED);
  EXPECT_EQ(c.search(v), "-2");
}

TEST(Match, HighBytes) {
  // Bytes >= 0x80 are plain bytes: in no class in the C locale, folded to
  // nothing but themselves, and usable in lists, ranges and tables.
  const std::string e9 = "\xe9", c9 = "\xc9";
  EXPECT_EQ(posix(e9 + "+", E, "x" + e9 + e9), "(1,3)");
  EXPECT_EQ(posix(e9, E | I, c9), "NOMATCH");
  EXPECT_EQ(posix(c9, E | I, c9), "(0,1)");
  EXPECT_EQ(posix("[\xc0-\xff]+", E, "a" + e9 + "\xff"), "(1,3)");
  EXPECT_EQ(posix("[\xc0-\xff]+", E | I, "a" + c9 + e9), "(1,3)");
  EXPECT_EQ(posix("[^\x80-\xff]+", E, e9 + "ab"), "(1,3)");
  EXPECT_EQ(posix("[[:alpha:]]", E, e9), "NOMATCH");
  EXPECT_EQ(posix("[[:alpha:]]", E | I, e9), "NOMATCH");
  EXPECT_EQ(posix("\\w", E, e9), "NOMATCH");
  EXPECT_EQ(posix("\\W", E, e9), "(0,1)");
  EXPECT_EQ(posix("\\B", E, e9 + e9), "(1,1)");
  EXPECT_EQ(posix("\\<a", E, e9 + "a"), "(1,2)");
  EXPECT_EQ(posix("a.b", E, "a\xff" "b"), "(0,3)");
  EXPECT_EQ(posix("(" + e9 + ")\\1", E | I, e9 + e9), "(0,2)(0,1)");
  EXPECT_EQ(posix("x*" + e9, E, "\xff" + e9), "(1,2)");
}

}  // namespace

namespace {

TEST(Matcher, MaybePopJumpRewrite) {
  // The loop-end instruction decides on first use whether the loop can
  // need to give back text: if nothing after it can match how its body
  // begins, it becomes pop_failure_jump, else jump.
  struct rewrite_case {
    const char *pattern;
    const char *subject;
    const char *becomes;
  };
  const rewrite_case cases[] = {
      {"a*", "aa", "pop_failure_jump"},            // the end of the code
      {"a*b", "aab", "pop_failure_jump"},          // exactn c vs exactn
      {"a*a", "aaa", "jump"},
      {"[ab]*c", "abc", "pop_failure_jump"},       // exactn c vs charset
      {"[ac]*c", "acc", "jump"},
      {"[^c]*c", "abc", "pop_failure_jump"},       // exactn c vs charset_not
      {"[^a]*c", "bbc", "jump"},
      {"a*[bc]", "ab", "pop_failure_jump"},        // charset vs exactn
      {"a*[ab]", "ab", "jump"},
      {"[^ab]*[ab]", "xa", "pop_failure_jump"},    // charset vs charset_not
      {"[^a]*[ab]", "xa", "jump"},
      {"[ab]*[cd]", "ac", "pop_failure_jump"},     // charset vs charset
      {"[ab]*[bc]", "ab", "jump"},
      {"a*$", "aa", "pop_failure_jump"},           // endline as newline
      {"\n*$", "\n", "jump"},
      {"a*(b)", "ab", "pop_failure_jump"},         // looking past groups
      {"(a*)b", "ab", "pop_failure_jump"},
      {"a*b+", "abb", "pop_failure_jump"},         // looking into a '+' loop
      {"a*a+", "aa", "jump"},
      {"a*.", "ab", "jump"},                       // anything else: never
  };
  for (const rewrite_case &c : cases) {
    compiled re(c.pattern, SYNTAX_EXTENDED);
    ASSERT_EQ(re.err, REG_NOERROR) << c.pattern;
    std::string before = re.dump();
    size_t at = before.find("maybe_pop_jump");
    ASSERT_NE(at, std::string::npos) << c.pattern;
    EXPECT_NE(re.search(c.subject), "NOMATCH") << c.pattern;
    std::string after = re.dump();
    EXPECT_EQ(after.find("maybe_pop_jump"), std::string::npos) << c.pattern;
    // Same place, same target, new opcode.
    std::string line = before.substr(at, before.find('\n', at) - at);
    std::string want = c.becomes + line.substr(strlen("maybe_pop_jump"));
    EXPECT_EQ(after.substr(at, want.size()), want) << c.pattern;
  }
}

TEST(Matcher, IntervalCountsAreAsCompiledAfterEachAttempt) {
  compiled c("a{2,3}", SYNTAX_EXTENDED);
  std::string fresh = c.dump();
  EXPECT_NE(fresh.find("succeed_n to 23 count 2"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("jump_n to 10 count 2"), std::string::npos) << fresh;
  // The counts run down while the interval repeats and are put back when
  // the attempt ends, whatever its result.
  EXPECT_EQ(c.search("aaaa"), "(0,3)");
  EXPECT_EQ(c.dump(), fresh);
  EXPECT_EQ(c.search("xaa"), "(1,3)");
  EXPECT_EQ(c.search("a"), "NOMATCH");
  EXPECT_EQ(c.match("aa"), "(0,2)");
  EXPECT_EQ(c.dump(), fresh);
  // Also when the attempt gives up in the middle of the interval.
  int saved = xre_max_failures;
  xre_max_failures = 0;
  compiled many("(a|b){1,100}", SYNTAX_EXTENDED);
  std::string many_fresh = many.dump();
  EXPECT_EQ(many.search(std::string(200, 'a')), "-2");
  EXPECT_EQ(many.dump(), many_fresh);
  xre_max_failures = saved;
}

TEST(Matcher, FirstByteTableAfterASearchIsAsCompiled) {
  // The table is worked out from the counts; one computed after a search
  // sees those of the compiled pattern, not some left by the search.
  compiled c("a{1,2}", SYNTAX_EXTENDED);
  ASSERT_EQ(xre_compile_fastmap(&c.buf), 0);
  EXPECT_EQ(c.buf.can_be_null, 0u);
  EXPECT_EQ(c.search("aa"), "(0,2)");
  ASSERT_EQ(xre_compile_fastmap(&c.buf), 0);
  EXPECT_EQ(c.buf.can_be_null, 0u);
  EXPECT_EQ(c.search("b"), "NOMATCH");
}

TEST(Matcher, NullMatchAnalysis) {
  // Does group 1 (at the start of the code) match only the empty string?
  struct null_case {
    const char *pattern;
    bool only_empty;
  };
  const null_case cases[] = {
      {"()", true},         {"(^)", true},        {"(\\b\\<\\>\\B)", true},
      {"(x{0})", true},     {"((^)$)", true},     {"(((^)))", true},  {"(a)", false},
      // Alternatives end in push_dummy_failure, which no empty match
      // passes.
      {"(^|$)", false},     {"(()|\\`)", false},
      {"(a|)", false},      {"(|a)", false},      {"(a*)", false},    {"(()a)", false},
      {"(.)", false},       {"([a])", false},     {"(\\w)", false},   {"(x{0,1})", false},
  };
  for (const null_case &c : cases) {
    compiled re(c.pattern, SYNTAX_EXTENDED);
    ASSERT_EQ(re.err, REG_NOERROR) << c.pattern;
    ASSERT_EQ(re.buf.buffer[0], start_memory) << c.pattern;
    std::vector<byte_register_info_type> info(re.buf.re_nsub + 1);
    for (byte_register_info_type &i : info)
      i.match_null_string_p = MATCH_NULL_UNSET_VALUE;
    unsigned char *p = re.buf.buffer + 1;
    bool got = byte_group_match_null_string_p(&p, re.buf.buffer + re.buf.used, info.data());
    EXPECT_EQ(got, c.only_empty) << c.pattern;
    if (got) {
      // The scan ends past the group's stop_memory.
      EXPECT_EQ(p, re.buf.buffer + re.buf.used) << c.pattern;
    }
  }
  // A back-reference passes when its group is known to be empty, or not
  // known yet; the inner group's answer is recorded.
  compiled ref("(()\\2)", SYNTAX_EXTENDED);
  std::vector<byte_register_info_type> info(3);
  for (byte_register_info_type &i : info)
    i.match_null_string_p = MATCH_NULL_UNSET_VALUE;
  unsigned char *p = ref.buf.buffer + 1;
  EXPECT_TRUE(byte_group_match_null_string_p(&p, ref.buf.buffer + ref.buf.used, info.data()));
  EXPECT_EQ(info[2].match_null_string_p, 1u);
  compiled ref2("((a)\\2)", SYNTAX_EXTENDED);
  for (byte_register_info_type &i : info)
    i.match_null_string_p = MATCH_NULL_UNSET_VALUE;
  p = ref2.buf.buffer + 1;
  EXPECT_FALSE(byte_group_match_null_string_p(&p, ref2.buf.buffer + ref2.buf.used, info.data()));
  EXPECT_EQ(info[2].match_null_string_p, 0u);
}

}  // namespace
