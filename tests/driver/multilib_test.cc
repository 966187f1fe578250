// Multilib selection: the matcher of options in effect, the defaults and
// the choice of the multilib, OS multilib and multiarch directories, with
// the built-in strings and with strings a specs file replaces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"

// The choice allocates its results for the rest of the run.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

// The strings in force when a case replaces none.
struct strings {
  const char *select = nullptr;
  const char *matches = nullptr;
  const char *exclusions = nullptr;
  const char *reuse = nullptr;
  const char *defaults = nullptr;
  const char *options = nullptr;
};

strings builtin() {
  static bool built = false;
  static strings s;
  if (!built) {
    build_multilib_strings();
    s = {multilib_select, multilib_matches, multilib_exclusions, multilib_reuse, multilib_defaults,
         multilib_options};
    built = true;
  }
  return s;
}

void use(const strings &s) {
  multilib_select = s.select;
  multilib_matches = s.matches;
  multilib_exclusions = s.exclusions;
  multilib_reuse = s.reuse;
  multilib_defaults = s.defaults;
  multilib_options = s.options;
}

// Replaces the switch table by WORDS, each an option without its '-'
// ("m32"); a leading '<' marks a switch removed by %< (LIVE_COND_IGNORE).
void make_switches(const std::vector<const char *> &words) {
  n_switches = 0;
  static std::vector<std::string> texts;
  texts.clear();
  texts.reserve(words.size());
  for (const char *w : words) {
    bool ignored = w[0] == '<';
    texts.push_back(std::string("-") + (ignored ? w + 1 : w));
    save_switch(texts.back().c_str(), 0, nullptr, false, true);
    if (ignored)
      switches[n_switches - 1].live_cond |= LIVE_COND_IGNORE;
  }
  alloc_switch();
  switches[n_switches].part1 = nullptr;
}

std::string show(const char *s) { return s ? s : "NULL"; }

struct choice {
  std::string dir, os, arch;
  bool operator==(const choice &o) const { return dir == o.dir && os == o.os && arch == o.arch; }
};
std::ostream &operator<<(std::ostream &os, const choice &c) {
  return os << "{" << c.dir << ", " << c.os << ", " << c.arch << "}";
}

choice choose(const strings &s, const std::vector<const char *> &words) {
  use(s);
  make_switches(words);
  used_arg.finalize();
  set_multilib_dir();
  return {show(multilib_dir), show(multilib_os_dir), show(multiarch_dir)};
}

class MultilibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
  }
  void TearDown() override {
    use(builtin());
    used_arg.finalize();
  }
};

TEST_F(MultilibTest, BuiltinStrings) {
  strings b = builtin();
  EXPECT_STREQ(b.select, ". !m64 !m32;.:../lib64 m64 !m32;.:../lib !m64 m32;");
  EXPECT_STREQ(b.matches, "m64 m64;m32 m32;");
  EXPECT_STREQ(b.exclusions, "");
  EXPECT_STREQ(b.reuse, "");
  EXPECT_STREQ(b.defaults, "m64");
  EXPECT_STREQ(b.options, "m64/m32");
}

struct choice_case {
  const char *label;
  strings s;  // a NULL member: the built-in string
  std::vector<const char *> words;
  choice expect;
};

strings with(const strings &over) {
  strings b = builtin();
  return {over.select ? over.select : b.select,         over.matches ? over.matches : b.matches,
          over.exclusions ? over.exclusions : b.exclusions, over.reuse ? over.reuse : b.reuse,
          over.defaults ? over.defaults : b.defaults,   over.options ? over.options : b.options};
}

TEST_F(MultilibTest, Choices) {
  const strings none = {};
  const choice_case cases[] = {
      // The built-in strings.
      {"nothing", none, {}, {"NULL", "../lib64", "NULL"}},
      {"-m64", none, {"m64"}, {"NULL", "../lib64", "NULL"}},
      {"-m32", none, {"m32"}, {"NULL", "../lib", "NULL"}},
      {"other switches", none, {"O2", "mcpu=cell", "m"}, {"NULL", "../lib64", "NULL"}},
      // Both in effect, as a self spec can make it: the third entry through
      // the default, with no OS directory.
      {"-m32 -m64", none, {"m32", "m64"}, {"NULL", "NULL", "NULL"}},
      {"-m64 -m32", none, {"m64", "m32"}, {"NULL", "NULL", "NULL"}},
      // A switch removed by %< is not in effect.
      {"-m32 removed", none, {"<m32"}, {"NULL", "../lib64", "NULL"}},
      {"-m64 removed, -m32", none, {"<m64", "m32"}, {"NULL", "../lib", "NULL"}},
      // Replaced strings: exclusions.
      {"exclusion holds", {nullptr, nullptr, "m32;"}, {"m32"}, {"NULL", "NULL", "NULL"}},
      {"exclusion fails", {nullptr, nullptr, "m32;"}, {}, {"NULL", "../lib64", "NULL"}},
      {"negated exclusion", {nullptr, nullptr, "!m64;"}, {"m32"}, {"NULL", "NULL", "NULL"}},
      {"two-word exclusion", {nullptr, nullptr, "m32 m64;"}, {"m32"}, {"NULL", "../lib", "NULL"}},
      {"second exclusion, newlines", {nullptr, nullptr, "\nm64 m32;\n!m64;\n"}, {"m32"},
       {"NULL", "NULL", "NULL"}},
      {"empty exclusion entry", {nullptr, nullptr, ";"}, {}, {"NULL", "NULL", "NULL"}},
      // Reuse entries follow the select entries.
      {"reuse chosen", {". !m32;", nullptr, nullptr, "32:../lib32 m32;"}, {"m32"},
       {"32", "../lib32", "NULL"}},
      {"reuse not needed", {". !m32;", nullptr, nullptr, "32:../lib32 m32;"}, {},
       {"NULL", "NULL", "NULL"}},
      // Newlines between entries.
      {"newlines", {"\n. !m64 !m32;\n.:../lib64 m64 !m32;\n.:../lib !m64 m32;\n"}, {"m32"},
       {"NULL", "../lib", "NULL"}},
      // Three-part paths, an empty OS part, a "." OS part.
      {"three parts", {"ppc64:../lib64:kiv-linux m64;"}, {}, {"ppc64", "../lib64", "kiv-linux"}},
      {"empty OS part", {"x: m64;"}, {}, {"x", ".", "NULL"}},
      {"base dir, '.' OS part", {".::ma m64;"}, {}, {"NULL", "NULL", "ma"}},
      {"base dir, OS '.'", {".:. m64;"}, {}, {"NULL", "NULL", "NULL"}},
      {"four parts", {"a:b:c:d m64;"}, {}, {"a", "b", "c:d"}},
      // A directory without an OS part is its own OS directory.
      {"dir only", {"32 m32;"}, {"m32"}, {"32", "32", "NULL"}},
      // The first match through defaults sets the directory; the OS
      // directory needs an entry that matched without them.
      {"dir and OS from different entries", {"d1:o1 !m64;d2:o2 m64;"}, {}, {"d1", "o2", "NULL"}},
      {"no words", {"w:o ;"}, {}, {"w", "o", "NULL"}},
      // Groups of defaults: a default is in effect unless another option
      // of its group is given.
      {"group defaults",
       {"bar:lb m64 mbar;foo:lf m64 mfoo;", "mbar mbar;mfoo mfoo;m64 m64;m32 m32;", nullptr, nullptr,
        "m64 mfoo", "m64/m32 mfoo/mbar"},
       {"mbar"},
       {"bar", "lb", "NULL"}},
      {"group defaults, none given",
       {"bar:lb m64 mbar;foo:lf m64 mfoo;", "mbar mbar;mfoo mfoo;m64 m64;m32 m32;", nullptr, nullptr,
        "m64 mfoo", "m64/m32 mfoo/mbar"},
       {},
       {"foo", "lf", "NULL"}},
      // A default in no group is never in effect, yet still a default.
      {"default outside groups", {"z:lz mzz;", nullptr, nullptr, nullptr, "mzz"}, {},
       {"z", "z", "NULL"}},
      // Tabs separate defaults too.
      {"tab defaults", {"t:lt m64 mq;", "mq mq;", nullptr, nullptr, "m64\tmq", "m64 mq"}, {},
       {"t", "lt", "NULL"}},
      // A matches entry makes its replacement count.
      {"replacement", {nullptr, "mcpu=cell m32;"}, {"mcpu=cell"}, {"NULL", "../lib", "NULL"}},
      {"first matching entry only", {"a:la x;b:lb y;", "q x;q y;", nullptr, nullptr, "", ""}, {"q"},
       {"a", "la", "NULL"}},
      {"no match at all", {"a:la x;", "", nullptr, nullptr, "", ""}, {"x"}, {"NULL", "NULL", "NULL"}},
  };
  for (const choice_case &c : cases)
    EXPECT_EQ(choose(with(c.s), c.words), c.expect) << c.label;
}

TEST_F(MultilibTest, UsedArgAndDefaultArg) {
  choose(builtin(), {"m32"});
  EXPECT_EQ(used_arg("m32", 3), 1);
  EXPECT_EQ(used_arg("m3", 2), 0);
  EXPECT_EQ(used_arg("m322", 4), 0);
  EXPECT_EQ(used_arg("m64", 3), 0);
  EXPECT_EQ(default_arg("m64", 3), 1);
  EXPECT_EQ(default_arg("m6", 2), 0);
  EXPECT_EQ(default_arg("m644", 4), 0);
  EXPECT_EQ(default_arg("m32", 3), 0);
}

// The list is built once; finalize() makes the next call build it again.
TEST_F(MultilibTest, CacheAndFinalize) {
  use(builtin());
  make_switches({"m32"});
  used_arg.finalize();
  EXPECT_EQ(used_arg("m32", 3), 1);
  make_switches({});
  EXPECT_EQ(used_arg("m32", 3), 1);
  used_arg.finalize();
  EXPECT_EQ(used_arg("m32", 3), 0);
}

// Decoding keeps only the last of -m32 and -m64, so both are in effect only
// when a self spec adds one; a self spec's %< takes one away.
TEST_F(MultilibTest, ThroughSelfSpecs) {
  static bool ready = false;
  if (!ready) {
    global_init_params();
    finish_params();
    init_opts_obstack();
    init_options_struct(&global_options, &global_options_set);
    alloc_args();
    begin_argument_obstack();
    ready = true;
  }
  struct self_case {
    std::vector<const char *> words;
    const char *self_spec;
    choice expect;
  };
  const self_case cases[] = {
      {{"m32"}, "-m64", {"NULL", "NULL", "NULL"}},
      {{"m64"}, "%{m64:-m32}", {"NULL", "NULL", "NULL"}},
      {{}, "-m32", {"NULL", "../lib", "NULL"}},
      {{"m32"}, "%<m32", {"NULL", "../lib64", "NULL"}},
      {{"m32", "m64"}, "%<m64", {"NULL", "../lib", "NULL"}},
  };
  for (const self_case &c : cases) {
    use(builtin());
    make_switches(c.words);
    do_self_spec(c.self_spec);
    used_arg.finalize();
    set_multilib_dir();
    EXPECT_EQ((choice{show(multilib_dir), show(multilib_os_dir), show(multiarch_dir)}), c.expect)
        << c.self_spec;
  }
}

struct bad_case {
  strings s;
  const char *message;
};

TEST_F(MultilibTest, MalformedStrings) {
  const bad_case cases[] = {
      {{nullptr, "m64;"}, "multilib spec 'm64;' is invalid"},
      {{nullptr, "m64 m64;m32"}, "multilib spec 'm64 m64;m32' is invalid"},
      {{nullptr, "m64 m 64;"}, "multilib spec 'm64 m 64;' is invalid"},
      {{nullptr, nullptr, "m32"}, "multilib exclusions 'm32' is invalid"},
      {{nullptr, nullptr, "!m64 m32"}, "multilib exclusions '!m64 m32' is invalid"},
      {{". m64"}, "multilib select '. m64' '' is invalid"},
      {{"nopath;"}, "multilib select 'nopath;' '' is invalid"},
      {{"."}, "multilib select '.' '' is invalid"},
      {{". !m32;", nullptr, nullptr, "32"}, "multilib select '. !m32;' '32' is invalid"},
      {{". m32;", nullptr, nullptr, "32 m32"}, "multilib select '. m32;' '32 m32' is invalid"},
  };
  for (const bad_case &c : cases) {
    strings s = with(c.s);
    EXPECT_EXIT(choose(s, {"m32"}), ::testing::ExitedWithCode(1),
                std::string("xolxx: fatal error: ") + c.message)
        << c.message;
  }
}

}  // namespace
