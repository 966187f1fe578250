// Switch records: liveness, marking by spec texts, the growing tables and
// the current-input variables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/xol-internal.h"

// The driver frees nothing by design, and each test drops the tables the
// one before it left behind: unreachable memory is no fault here.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

// Replaces the switch table by WORDS, each an option as typed ("-O2"); a
// leading '?' marks an option the option table does not know.
void make_switches(const std::vector<const char *> &words) {
  n_switches = 0;
  for (const char *w : words) {
    bool known = w[0] != '?';
    save_switch(known ? w : w + 1, 0, nullptr, false, known);
  }
  alloc_switch();
  switches[n_switches].part1 = nullptr;
}

struct LiveCase {
  std::vector<const char *> words;
  int index;
  int prefix_length;
  bool live;
  unsigned live_cond;
  bool validated;
};

TEST(Liveness, Table) {
  const LiveCase cases[] = {
      // Any later level kills an earlier one, and validates it.
      {{"-O1", "-O2"}, 0, -1, false, LIVE_COND_DEAD, true},
      {{"-O1", "-O2"}, 1, -1, true, LIVE_COND_LIVE, false},
      {{"-O2", "-O0"}, 0, -1, false, LIVE_COND_DEAD, true},
      {{"-O2", "-O0"}, 1, -1, true, LIVE_COND_LIVE, false},
      {{"-O2", "-Ofast"}, 0, -1, false, LIVE_COND_DEAD, true},
      {{"-O", "-Os"}, 0, 2, false, LIVE_COND_DEAD, true},
      // A later option of another letter does not.
      {{"-O2", "-fno-O2"}, 0, -1, true, LIVE_COND_LIVE, false},
      // The exact opposite kills; only a later one.
      {{"-fno-x", "-fx"}, 0, -1, false, LIVE_COND_DEAD, true},
      {{"-fno-x", "-fx"}, 1, -1, true, LIVE_COND_LIVE, false},
      {{"-fx", "-fno-x"}, 0, -1, false, LIVE_COND_DEAD, true},
      {{"-fx", "-fno-x"}, 1, -1, true, LIVE_COND_LIVE, false},
      {{"-Wno-x", "-Wx"}, 0, -1, false, LIVE_COND_DEAD, true},
      {{"-mno-x", "-mx"}, 0, -1, false, LIVE_COND_DEAD, true},
      {{"-gx", "-gno-x"}, 0, -1, false, LIVE_COND_DEAD, true},
      // Not opposites: other letter, longer text, letters without a rule.
      {{"-Wno-x", "-fx"}, 0, -1, true, LIVE_COND_LIVE, false},
      {{"-fno-x", "-fxy"}, 0, -1, true, LIVE_COND_LIVE, false},
      {{"-fx", "-fno-xy"}, 0, -1, true, LIVE_COND_LIVE, false},
      {{"-dno-x", "-dx"}, 0, -1, true, LIVE_COND_LIVE, false},
      // A dead switch the option table does not know stays unvalidated.
      {{"?-fno-x", "-fx"}, 0, -1, false, LIVE_COND_DEAD, false},
      {{"?-mx", "-mno-x"}, 0, -1, false, LIVE_COND_DEAD, false},
      // Under the 'O' rule even an unknown one is validated.
      {{"?-Ox", "-O2"}, 0, -1, false, LIVE_COND_DEAD, true},
      // Prefixes of at most one character: live, nothing remembered.
      {{"-O1", "-O2"}, 0, 0, true, 0, false},
      {{"-O1", "-O2"}, 0, 1, true, 0, false},
      {{"-fno-x", "-fx"}, 0, 1, true, 0, false},
      {{"-fno-x", "-fx"}, 0, 2, false, LIVE_COND_DEAD, true},
  };
  for (const LiveCase &c : cases) {
    make_switches(c.words);
    std::string label = std::string(c.words[0]) + " " + c.words[1] + " #" +
                        std::to_string(c.index) + " prefix " + std::to_string(c.prefix_length);
    EXPECT_EQ(check_live_switch(c.index, c.prefix_length), c.live) << label;
    EXPECT_EQ(switches[c.index].live_cond, c.live_cond) << label;
    EXPECT_EQ(switches[c.index].validated, c.validated) << label;
    // The other switch is not touched.
    EXPECT_EQ(switches[1 - c.index].live_cond, 0u) << label;
  }
}

TEST(Liveness, RemovedBeforeAndAfterTheFirstTest) {
  // Removed by %< before any test: never live.
  make_switches({"-fx"});
  switches[0].live_cond = LIVE_COND_IGNORE;
  EXPECT_FALSE(check_live_switch(0, -1));
  EXPECT_EQ(switches[0].live_cond, LIVE_COND_IGNORE);

  // Found live first, removed after: still live for tests.
  make_switches({"-fx"});
  EXPECT_TRUE(check_live_switch(0, -1));
  switches[0].live_cond |= LIVE_COND_IGNORE;
  EXPECT_TRUE(check_live_switch(0, -1));

  // Removed by a self spec: never live again.
  switches[0].live_cond |= LIVE_COND_IGNORE_ALWAYS;
  EXPECT_FALSE(check_live_switch(0, -1));
}

TEST(Liveness, TheFirstAnswerIsRemembered) {
  // Live, then a cancelling switch arrives: the memo answers.
  make_switches({"-fx"});
  EXPECT_TRUE(check_live_switch(0, -1));
  save_switch("-fno-x", 0, nullptr, false, true);
  EXPECT_TRUE(check_live_switch(0, -1));

  // Dead, then the cancelling switch goes away: still dead.
  make_switches({"-O1", "-O2"});
  EXPECT_FALSE(check_live_switch(0, -1));
  n_switches = 1;
  EXPECT_FALSE(check_live_switch(0, -1));
}

TEST(Liveness, SwappedTablesAnswerForThemselves) {
  // Two tables, as the second compilation of -fcompare-debug keeps them.
  switches = nullptr;
  n_switches = n_switches_alloc = 0;
  make_switches({"-fx", "-fno-x", "-O1"});
  switchstr *a = switches;
  int n_a = n_switches, alloc_a = n_switches_alloc;
  switches = nullptr;
  n_switches = n_switches_alloc = 0;
  make_switches({"-fx", "-fy", "-O1"});
  switchstr *b = switches;
  int n_b = n_switches, alloc_b = n_switches_alloc;

  for (int round = 0; round < 2; round++) {
    switches = a, n_switches = n_a, n_switches_alloc = alloc_a;
    a[0].live_cond = 0;
    EXPECT_FALSE(check_live_switch(0, -1));
    switches = b, n_switches = n_b, n_switches_alloc = alloc_b;
    b[0].live_cond = 0;
    EXPECT_TRUE(check_live_switch(0, -1));
  }

  // A row added to the live table counts at once.
  b[0].live_cond = 0;
  save_switch("-fno-x", 0, nullptr, false, true);
  EXPECT_FALSE(check_live_switch(0, -1));
  // And a later level after the last one.
  save_switch("-O2", 0, nullptr, false, true);
  EXPECT_FALSE(check_live_switch(2, -1));
  EXPECT_TRUE(check_live_switch(n_switches - 1, -1));
}

TEST(Liveness, EveryRowOfALongTable) {
  // Against the rule read directly: later rows only.
  std::vector<std::string> words;
  unsigned seed = 1;
  for (int i = 0; i < 300; i++) {
    seed = seed * 1103515245u + 12345u;
    const char *forms[] = {"-fa", "-fno-a", "-Wb", "-Wno-b", "-O", "-mc", "-mno-c", "-DX"};
    words.push_back(forms[(seed >> 16) % 8] + std::to_string((seed >> 8) % 4));
  }
  std::vector<const char *> ptrs;
  for (const std::string &w : words)
    ptrs.push_back(w.c_str());
  make_switches(ptrs);
  for (int i = 0; i < n_switches; i++) {
    const std::string s = words[i].substr(1);
    bool dead = false;
    for (int j = i + 1; j < n_switches; j++) {
      const std::string t = words[j].substr(1);
      if (s[0] == 'O')
        dead |= t[0] == 'O';
      else if (s[0] != 'D' && s.compare(1, 3, "no-") == 0)
        dead |= t == s.substr(0, 1) + s.substr(4);
      else if (s[0] != 'D')
        dead |= t == s.substr(0, 1) + "no-" + s.substr(1);
    }
    EXPECT_EQ(check_live_switch(i, -1), !dead) << words[i] << " #" << i;
  }
}

struct ValidateCase {
  const char *text;  // just after the opening "%{" (or "%<")
  bool user_spec;
  bool braced;
  std::vector<const char *> validated;  // part1 of each switch expected validated
  int stop;                              // offset of the returned position
};

TEST(ValidateSwitches, Table) {
  // Known: a ab b bc c d e f g; unknown: u uv.
  const std::vector<const char *> table = {"-a", "-ab", "-b", "-bc", "-c", "-d",
                                           "-e", "-f",  "-g", "?-u", "?-uv"};
  const ValidateCase cases[] = {
      {"a:x}", false, true, {"a"}, 4},
      {"!a:x}", false, true, {"a"}, 5},
      {" ! a :x}", false, true, {"a"}, 8},
      // Suffix and language tests name no switch.
      {".c:x}", false, true, {}, 5},
      {",c:x}", false, true, {}, 5},
      {"a*:x}", false, true, {"a", "ab"}, 5},
      {"a|b:x}", false, true, {"a", "b"}, 6},
      {"a&b&c}", false, true, {"a", "b", "c"}, 6},
      // The marks apply to their own member only.
      {".a|b:x}", false, true, {"b"}, 7},
      {"a*|b:x}", false, true, {"a", "ab", "b"}, 7},
      {"b|a*:x}", false, true, {"a", "ab", "b"}, 7},
      // Bodies: nested tests are marked, text is skipped.
      {"a:%{b:x}}", false, true, {"a", "b"}, 9},
      {"a:-o %<c %W{d} %@{e*}}", false, true, {"a", "c", "d", "e"}, 22},
      {"a:%{b:%{c:%{d}}}} %{e}", false, true, {"a", "b", "c", "d"}, 17},
      {"a:%%{b} %ex}", false, true, {"a", "b"}, 12},
      // ';' chains.
      {"a:x;b:y;:z}", false, true, {"a", "b"}, 11},
      {"a:x;.c:y;c*:z}", false, true, {"a", "c"}, 14},
      {"a:%{b:x;c:y};d:z} %{e}", false, true, {"a", "b", "c", "d"}, 17},
      // Where the scan stops.
      {"a}", false, true, {"a"}, 2},
      {"a  b}", false, true, {"a"}, 4},
      {"a", false, true, {"a"}, 1},
      {"a|", false, true, {"a"}, 2},
      {"a:", false, true, {"a"}, 2},
      {"a:x", false, true, {"a"}, 3},
      {"a:x;", false, true, {"a"}, 4},
      // "%<" names one switch and consumes nothing after it.
      {"a  rest", false, false, {"a"}, 3},
      {"bc:x}", false, false, {"bc"}, 2},
      // Unknown switches only for user specs.
      {"u:x}", false, true, {}, 4},
      {"u:x}", true, true, {"u"}, 4},
      {"u*:x}", true, true, {"u", "uv"}, 5},
      {"u*:x}", false, true, {}, 5},
  };
  for (const ValidateCase &c : cases) {
    make_switches(table);
    const char *end = validate_switches(c.text, c.user_spec, c.braced);
    EXPECT_EQ(end - c.text, c.stop) << c.text;
    std::vector<std::string> got, want;
    for (int i = 0; i < n_switches; i++)
      if (switches[i].validated)
        got.push_back(switches[i].part1);
    for (const char *v : c.validated)
      want.push_back(v);
    EXPECT_EQ(got, want) << c.text;
  }
}

TEST(ValidateSwitches, NoDepthOfNestingExhaustsTheStack) {
  make_switches({"-a", "-z"});
  const int depth = 1000000;
  std::string text;
  for (int i = 0; i < depth; i++)
    text += "a:%{";
  text += "z";
  text.append(depth, '}');
  const char *end = validate_switches(text.c_str(), false);
  EXPECT_EQ(end, text.c_str() + text.size());
  EXPECT_TRUE(switches[0].validated);
  EXPECT_TRUE(switches[1].validated);

  // Unclosed, the scan stops at the end of the text.
  make_switches({"-a", "-z"});
  text.resize(text.size() - depth);
  end = validate_switches(text.c_str(), false);
  EXPECT_EQ(end, text.c_str() + text.size());
  EXPECT_TRUE(switches[1].validated);
}

TEST(Tables, GrowFromSixteenByDoubling) {
  switches = nullptr;
  n_switches = n_switches_alloc = 0;
  std::vector<int> capacities;
  for (int i = 0; i < 40; i++) {
    save_switch("-x", 0, nullptr, false, true);
    capacities.push_back(n_switches_alloc);
  }
  EXPECT_EQ(capacities[0], 16);
  EXPECT_EQ(capacities[15], 16);
  EXPECT_EQ(capacities[16], 32);
  EXPECT_EQ(capacities[32], 64);
  EXPECT_EQ(n_switches, 40);

  infiles = nullptr;
  n_infiles = n_infiles_alloc = 0;
  for (int i = 0; i < 17; i++)
    add_infile("a.cc", i == 0 ? "c++" : nullptr);
  EXPECT_EQ(n_infiles, 17);
  EXPECT_EQ(n_infiles_alloc, 32);
  EXPECT_STREQ(infiles[0].language, "c++");
  EXPECT_EQ(infiles[16].language, nullptr);
  EXPECT_EQ(infiles[16].incompiler, nullptr);
  EXPECT_FALSE(infiles[16].compiled);
}

TEST(Tables, SaveSwitchCopiesTheArgumentVector) {
  n_switches = 0;
  const char *args[] = {"file", "more"};
  save_switch("-o", 2, args, true, true);
  save_switch("-c", 0, nullptr, false, false);
  EXPECT_STREQ(switches[0].part1, "o");
  ASSERT_NE(switches[0].args, nullptr);
  EXPECT_NE((const void *)switches[0].args, (const void *)args);
  EXPECT_STREQ(switches[0].args[0], "file");
  EXPECT_STREQ(switches[0].args[1], "more");
  EXPECT_EQ(switches[0].args[2], nullptr);
  EXPECT_TRUE(switches[0].validated);
  EXPECT_EQ(switches[1].args, nullptr);
  EXPECT_FALSE(switches[1].known);
  EXPECT_EQ(switches[1].live_cond, 0u);
  EXPECT_FALSE(switches[1].ordering);
}

struct InputCase {
  const char *name;
  const char *basename;
  int suffixed_length;
  int length;
  const char *suffix;
};

TEST(SetInput, Table) {
  const InputCase cases[] = {
      {"dir/foo.tar.gz", "foo.tar.gz", 10, 7, "gz"},
      {".bashrc", ".bashrc", 7, 7, ""},
      {"a/.b", ".b", 2, 2, ""},
      {"a/.b.c", ".b.c", 4, 2, "c"},
      {"foo.", "foo.", 4, 3, ""},
      {"foo", "foo", 3, 3, ""},
      {"-", "-", 1, 1, ""},
      {"d.x/foo", "foo", 3, 3, ""},
      {"dir/", "", 0, 0, ""},
  };
  for (const InputCase &c : cases) {
    input_stat_set = 1;
    set_input(c.name);
    EXPECT_EQ(xol_input_filename, c.name);
    EXPECT_EQ(input_filename_length, std::strlen(c.name));
    EXPECT_STREQ(input_basename, c.basename) << c.name;
    EXPECT_EQ(suffixed_basename_length, c.suffixed_length) << c.name;
    EXPECT_EQ(basename_length, c.length) << c.name;
    EXPECT_STREQ(input_suffix, c.suffix) << c.name;
    EXPECT_EQ(input_stat_set, 0);
  }
}

}  // namespace
