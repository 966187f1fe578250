// The regex-run test tool: its modes, output forms and exit statuses.

#include "tests/regex/regex-test-util.h"

#include <limits.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The tool is built next to the unit tests: <build>/tests/tools/regex-run.
std::string tool_path() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../tools/regex-run";
}

std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

struct outcome {
  std::string out;
  int status;
};

// Runs the tool with args, feeding `input' on standard input, after the
// words of `prefix' (a command that runs it).
outcome run(const std::vector<std::string> &args, const std::string &input = "", const std::string &prefix = "") {
  char tmpl[] = "/tmp/regex-run-test-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0)
    return {"", -1};
  if (write(fd, input.data(), input.size()) != ssize_t(input.size())) {
    close(fd);
    return {"", -1};
  }
  close(fd);
  std::string cmd = prefix + quote(tool_path());
  for (const std::string &a : args)
    cmd += " " + quote(a);
  cmd += " < " + std::string(tmpl) + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  outcome o{"", -1};
  if (p) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0)
      o.out.append(buf, got);
    int st = pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  unlink(tmpl);
  return o;
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(tool_path().c_str(), X_OK) != 0)
      GTEST_SKIP() << "regex-run is not built at " << tool_path();
  }
};

struct tool_case {
  std::vector<std::string> args;
  const char *out;
  int status;
};

// Runs the tool as run() does, in an empty environment and for at most a
// second: a run that does not end in time has status 124.
outcome run_bounded(const std::vector<std::string> &args, const std::string &input = "") {
  return run(args, input, "timeout 1 env -i ");
}

std::string shown(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args)
    s += " " + (a.size() > 40 ? a.substr(0, 40) + "..." : a);
  return s;
}

TEST_F(Tool, Cases) {
  const std::string a50k = std::string(50000, 'a') + "x";
  const std::string a100k(100000, 'a');
  // 50 groups, each a starred group around the next: ((((a*)*)*)...)*.
  const std::string nested50 = std::string(50, '(') + "a*" + [] {
    std::string s;
    for (int i = 0; i < 50; i++)
      s += ")*";
    return s;
  }();
  const std::vector<tool_case> cases = {
      // POSIX mode.
      {{"-E", "a|ab", "cab", "b"}, "(1,3)\nNOMATCH\n", 0},
      {{"-E", "(a)(b)?", "a"}, "(0,1)(0,1)(-1,-1)\n", 0},
      {{"-E", "--nmatch=1", "(a)", "a"}, "(0,1)\n", 0},
      {{"-E", "--nmatch=3", "(a)", "a"}, "(0,1)(0,1)(-1,-1)\n", 0},
      {{"-E", "--nmatch=0", "(a)", "a"}, "MATCH\n", 0},
      {{"-E", "-s", "(a)", "a", "b"}, "MATCH\nNOMATCH\n", 0},
      {{"-E", "-i", "AB", "xab"}, "(1,3)\n", 0},
      {{"-E", "-n", "--notbol", "^b", "a\nb", "b"}, "(2,3)\nNOMATCH\n", 0},
      {{"-E", "--noteol", "a$", "a"}, "NOMATCH\n", 0},
      {{"a+", "a+", "aa"}, "(0,2)\nNOMATCH\n", 0},
      {{"-E", ".*x", a50k}, "REG_ESPACE\n", 0},
      // An interval on a group repeats it at least its lower bound of times.
      {{"-E", "(ab*){2}", "ab", "abab", "abbab"}, "NOMATCH\n(0,4)(2,4)\n(0,5)(3,5)\n", 0},
      {{"-E", "(a|ab){2}", "ab", "abab", "aab"}, "NOMATCH\n(0,4)(2,4)\n(0,3)(1,3)\n", 0},
      {{"\\(ab*\\)\\{2\\}", "ab", "abab"}, "NOMATCH\n(0,4)(2,4)\n", 0},
      {{"-E", "(ba*){2}", "ba", "baba", "xbab"}, "NOMATCH\n(0,4)(2,4)\n(1,4)(3,4)\n", 0},
      {{"-E", "(ab*){2,3}", "ab", "ababab", "abab"}, "NOMATCH\n(0,6)(4,6)\n(0,4)(2,4)\n", 0},
      // Backtracking gives intervals their counts back: an interval ending
      // a loop's body, or inside another interval, can stop short of its
      // upper bound; an element that can match empty repeated under {m,}
      // stops at its first empty round past m.
      {{"-E", "(a|ab){0,2}*", "ababab"}, "(0,6)(4,6)\n", 0},
      {{"-E", ".(a|ab){0,2}{0,2}", "aab"}, "(0,3)(1,3)\n", 0},
      {{"-E", "((a|ab)?){2}", "ab"}, "(0,2)(2,2)(0,2)\n", 0},
      {{"-E", "(a|ab){2}{1,}", "ababab"}, "(0,4)(4,4)\n", 0},
      {{"-E", ".?{1,}", "aab"}, "(0,3)\n", 0},
      {{"-E", "(){2,}", "a"}, "(0,0)(0,0)\n", 0},
      {{"-E", "X(.?){3,}Y", "X1234567Y"}, "(0,9)(8,8)\n", 0},
      // A round that matches nothing gives its group back the start it had
      // before the round, also after backtracking into the middle of the
      // round: no group ends before it starts.
      {{"-E", "--", "(.|())*(a)a", "aaa"}, "(0,3)(0,1)(1,1)(1,2)\n", 0},
      {{"--", "\\(.\\|\\(\\)\\)*\\(a\\)a", "aaa"}, "(0,3)(0,1)(1,1)(1,2)\n", 0},
      // Nor when the start an abandoned path left lies past the end the
      // empty round set: the group keeps the pair the round gave it.
      {{"-E", "--", "b(){1,3}.+(((^b){0,2}|c{2})+[ab])", "cbbabbc"}, "(1,6)(2,2)(5,6)(5,5)(-1,-1)\n", 0},
      // And a start that a round the matcher gave up on left past the end:
      // the group reports the round that set its end.
      {{"-E", "--", "((^){2}|.)+", "ab"}, "(0,2)(1,2)(0,0)\n", 0},
      // A matcher that gives up (the failure stack at its limit) says so:
      // REG_ESPACE from xregexec, -2 from the xre_ interface.
      {{"-E", "a{1,32767}", a100k}, "REG_ESPACE\n", 0},
      {{"--syntax=0x3B2FC", "a{1,32767}", a100k}, "-2\n", 0},
      {{"-E", nested50, "aaa"}, "REG_ESPACE\n", 0},
      {{"--syntax=0x3B2FC", nested50, "aaa"}, "-2\n", 0},
      // Compile errors: the code's name, status 1.
      {{"-E", "a{1"}, "REG_EBRACE\n", 1},
      {{"a\\)"}, "REG_EPAREN\n", 1},
      // The xre_ interface.
      {{"--syntax=0x3B2FC", "(a)|b", "xb"}, "(1,2)(-1,-1)\n", 0},
      {{"--syntax=0", "a\\|b", "b"}, "(0,1)\n", 0},
      {{"--syntax=242428", "a|b", "cb"}, "(1,2)\n", 0},
      {{"--syntax=0x3B2FC", "--start=2", "a", "abab"}, "(2,3)\n", 0},
      {{"--syntax=0x3B2FC", "--start=3", "--range=-3", "a", "abab"}, "(2,3)\n", 0},
      {{"--syntax=0x3B2FC", "--start=1", "--range=0", "a", "abab"}, "NOMATCH\n", 0},
      {{"--syntax=0x3B2FC", "--match", "a|ab", "ab", "ba"}, "(0,2)\nNOMATCH\n", 0},
      {{"--syntax=0x3B2FC", "--match", "--start=1", "b", "ab"}, "(1,2)\n", 0},
      {{"--syntax=0x3B2FC", "--split=2", "x.*y.*z", "x-y-z-"}, "(0,5)\n", 0},
      {{"--syntax=0x3B2FC", "--split=2", "--match", "abc", "abcd"}, "(0,3)\n", 0},
      {{"--syntax=0x3B2FC", "--split=99", "c", "abc"}, "(2,3)\n", 0},
      {{"--syntax=0x3B2FC", ".*x", a50k}, "-2\n", 0},
      {{"--syntax=0", "a\\)"}, "REG_ERPAREN\n", 1},
      {{"--syntax=0x3B2FC", "[[:foo:]]"}, "REG_ECTYPE\n", 1},
      // Escapes, NUL bytes and the first-byte table.
      {{"--escapes", "-E", "a\\tb", "a\\tb", "atb"}, "(0,3)\nNOMATCH\n", 0},
      {{"--escapes", "-E", "a\\\\\\\\b", "a\\\\b"}, "(0,3)\n", 0},
      {{"--escapes", "-E", "\\xe9+", "x\\xe9\\xE9"}, "(1,3)\n", 0},
      {{"--escapes", "--syntax=0x3B2FC", "a.b", "a\\0b"}, "NOMATCH\n", 0},
      {{"--escapes", "--syntax=0x3B27C", "a.b", "a\\0b"}, "(0,3)\n", 0},
      {{"--escapes", "-E", "a$", "a\\0b"}, "(0,1)\n", 0},
      {{"--info", "-E", "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$"}, "", 0},
      {{"--info", "--syntax=0x3B2FC", "a*"}, "nsub=0 used=9 can_be_null=1 fastmap=61\n", 0},
      {{"--info", "-E", "x|[ab]", "b"}, "nsub=0 used=24 can_be_null=0 fastmap=61-62,78\n(0,1)\n", 0},
      {{"--info", "-E", "\\1"}, "REG_ESUBREG\n", 1},
      {{"--", "-a", "x-a"}, "(1,3)\n", 0},
      // Usage errors: status 2.
      {{}, "", 2},
      {{"-E"}, "", 2},
      {{"-x", "a"}, "", 2},
      {{"--nmatch=-1", "a"}, "", 2},
      {{"--syntax=zz", "a"}, "", 2},
      {{"--syntax=0", "-E", "a"}, "", 2},
      {{"--start=1", "a", "a"}, "", 2},
      {{"--escapes", "\\xg1", "a"}, "", 2},
  };
  for (const tool_case &c : cases) {
    outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status) << shown(c.args);
    if (*c.out || c.status != 0)
      EXPECT_EQ(o.out, c.out) << shown(c.args);
  }
}

TEST_F(Tool, EverySearchOfACompiledPatternIsAFirstSearch) {
  // Loops whose round can match nothing (an anchor or a word or buffer
  // test as the body, or after what can match empty): each pattern is
  // compiled once and searched on "" and then on "z", 20 times in an empty
  // environment; every run ends in time, and the second search gives what
  // a fresh compile searched on "z" alone gives.
  struct reuse_case {
    std::vector<std::string> args;
    const char *on_empty;
    const char *on_z;
  };
  const reuse_case cases[] = {
      {{"-E", "--", "x*^+"}, "(0,0)", "(0,0)"},
      {{"-E", "--", "()^*"}, "(0,0)(0,0)", "(0,0)(0,0)"},
      {{"-E", "--", "b+^?^*"}, "(0,0)", "(0,0)"},
      {{"-E", "--", "[^)B^-a]*^+"}, "(0,0)", "(0,0)"},
      {{"-E", "--", "(b*c^(a+b+)+)?\\`+"}, "(0,0)(-1,-1)(-1,-1)", "(0,0)(-1,-1)(-1,-1)"},
      {{"--", ".*\\'*"}, "(0,0)", "(0,1)"},
      {{"--", "\\<?*\\b*"}, "NOMATCH", "(0,0)"},
      {{"-i", "--noteol", "--", "b*\\`**"}, "(0,0)", "(0,0)"},
      {{"--syntax=0x3B2FC", "--", "x*^+"}, "(0,0)", "(0,0)"},
  };
  for (const reuse_case &c : cases) {
    std::vector<std::string> fresh_args = c.args;
    fresh_args.push_back("z");
    outcome fresh = run_bounded(fresh_args);
    EXPECT_EQ(fresh.status, 0) << shown(fresh_args);
    EXPECT_EQ(fresh.out, std::string(c.on_z) + "\n") << shown(fresh_args);
    for (int i = 0; i < 20; i++) {
      outcome o = run_bounded(c.args, "\nz\n");
      ASSERT_EQ(o.status, 0) << shown(c.args) << ", run " << i;
      ASSERT_EQ(o.out, std::string(c.on_empty) + "\n" + fresh.out) << shown(c.args) << ", run " << i;
    }
  }
}

TEST_F(Tool, DriverPatternInfo) {
  outcome o = run({"--info", "-E", "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", "1.0.12"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.substr(0, 7), "nsub=3 ");
  EXPECT_NE(o.out.find(" can_be_null=0 fastmap=30-39\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\n(0,6)(0,1)(3,6)(4,6)\n"), std::string::npos) << o.out;
}

TEST_F(Tool, SubjectsFromStandardInput) {
  outcome o = run({"-E", "b+"}, "abb\nxyz\n\nb");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "(1,3)\nNOMATCH\nNOMATCH\n(0,1)\n");
  o = run({"--syntax=0x3B2FC", "--escapes", "a\\nb"}, "a\\nb\n");
  EXPECT_EQ(o.out, "(0,3)\n");
}

}  // namespace
