// The C++ language driver's rewriting of the decoded command line.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/cp/xolxxspec.h"
#include "options/generated/options.h"
#include "options/opts.h"

// The rewritten arrays are never freed by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

struct obstack_env : ::testing::Environment {
  void SetUp() override { init_opts_obstack(); }
};
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new obstack_env);

struct rewrite {
  cl_decoded_option *in;
  unsigned int in_count;
  cl_decoded_option *out;
  unsigned int out_count;
  int added;
};

// One tag per decoded record, so that a copy can be told from a record
// made up by the language driver, which never reads warn_message.
const char tags[64] = {};

// Decodes "xolxx" + WORDS with the driver's mask and runs the language
// driver on it, starting from an added count of START.  With TAG, each
// decoded record's warn_message points at its entry of tags.
rewrite run(const std::vector<const char *> &words, int start = 0, bool tag = false) {
  std::vector<const char *> argv = {"xolxx"};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back(nullptr);
  rewrite r;
  decode_cmdline_options_to_array((unsigned)argv.size() - 1, argv.data(), CLF_DRIVER, &r.in,
                                  &r.in_count);
  if (tag)
    for (unsigned i = 0; i < r.in_count && i < sizeof tags; i++)
      r.in[i].warn_message = &tags[i];
  r.out = r.in;
  r.out_count = r.in_count;
  r.added = start;
  lang_specific_driver(&r.out, &r.out_count, &r.added);
  return r;
}

// The records after the program name, each as its option was written (a
// generated record as its canonical words joined by a blank).
std::string render(const rewrite &r) {
  std::string s;
  for (unsigned i = 1; i < r.out_count; i++) {
    if (i > 1)
      s += " | ";
    s += r.out[i].orig_option_with_args_text;
  }
  return s;
}

struct rewrite_case {
  std::vector<const char *> words;
  const char *expect;
  int added;
};

TEST(LangSpecificDriver, Table) {
  const rewrite_case cases[] = {
      // Nothing at all still asks for the shared runtime.
      {{}, "-shared-libxol", 0},
      // Compiling only: no library.
      {{"-c", "foo.cc"}, "-c | foo.cc | -shared-libxol", 0},
      {{"-S", "foo.cc"}, "-S | foo.cc | -shared-libxol", 0},
      {{"-E", "foo.cc"}, "-E | foo.cc | -shared-libxol", 0},
      {{"-M", "foo.cc"}, "-M | foo.cc | -shared-libxol", 0},
      {{"-MM", "foo.cc"}, "-MM | foo.cc | -shared-libxol", 0},
      {{"-fsyntax-only", "foo.cc"}, "-fsyntax-only | foo.cc | -shared-libxol", 0},
      {{"-nodefaultlibs", "foo.o"}, "-nodefaultlibs | foo.o | -shared-libxol", 0},
      // A link.
      {{"foo.cc"}, "foo.cc | -l fornel | -l m | -shared-libxol", 2},
      // C sources, preprocessed sources and headers compile as C++.
      {{"foo.c"}, "-x c++ | foo.c | -x none | -l fornel | -l m | -shared-libxol", 2},
      {{"foo.i"}, "-x c++-cpp-output | foo.i | -x none | -l fornel | -l m | -shared-libxol", 2},
      {{"-c", "x.c"}, "-c | -x c++ | x.c | -x none | -shared-libxol", 0},
      // A header is wrapped but links nothing; an object beside it does.
      {{"foo.h"}, "-x c++-header | foo.h | -x none | -shared-libxol", 0},
      {{"foo.h", "bar.o"},
       "-x c++-header | foo.h | -x none | bar.o | -l fornel | -l m | -shared-libxol", 2},
      {{"a.hpp", "b.hp", "c.hxx", "d.h++", "e.HPP", "f.tcc", "g.hh", "h.H"},
       "a.hpp | b.hp | c.hxx | d.h++ | e.HPP | f.tcc | g.hh | h.H | -shared-libxol", 0},
      // A suffix counts only when the name is longer than it.
      {{".h"}, ".h | -l fornel | -l m | -shared-libxol", 2},
      {{".hpp"}, ".hpp | -l fornel | -l m | -shared-libxol", 2},
      // An input shorter than two characters is not examined at all.
      {{"a"}, "a | -shared-libxol", 0},
      // An -x language: the next input is left alone.
      {{"-x", "c", "foo.c"}, "-x c | foo.c | -shared-libxol", 0},
      {{"-x", "c++", "foo.c", "bar.c"},
       "-x c++ | foo.c | -x c++ | bar.c | -x none | -l fornel | -l m | -shared-libxol", 2},
      {{"-xobjective-c++", "foo.m"}, "-xobjective-c++ | foo.m | -l fornel | -l m | -shared-libxol", 2},
      {{"-x", "c++-cpp-output", "foo.ii"},
       "-x c++-cpp-output | foo.ii | -l fornel | -l m | -shared-libxol", 2},
      {{"-x", "objective-c++-cpp-output", "foo.mii"},
       "-x objective-c++-cpp-output | foo.mii | -l fornel | -l m | -shared-libxol", 2},
      // Even "-x none" leaves the next input unexamined.
      {{"-x", "none", "foo.c"}, "-x none | foo.c | -shared-libxol", 0},
      // A one-character input does not use up the -x.
      {{"-x", "c", "a", "foo.c"}, "-x c | a | foo.c | -shared-libxol", 0},
      // -x after the last input.
      {{"foo.o", "-x", "c"}, "foo.o | -x c | -l fornel | -l m | -shared-libxol", 2},
      // Missing arguments are not examined.
      {{"foo.h", "-x"}, "-x c++-header | foo.h | -x none | -x | -shared-libxol", 0},
      {{"foo.h", "-l"}, "-x c++-header | foo.h | -x none | -l | -shared-libxol", 0},
      // Linker options ask for the library.
      {{"-Wl,-foo"}, "-Wl,-foo | -l fornel | -l m | -shared-libxol", 2},
      {{"-Xlinker", "-foo"}, "-Xlinker -foo | -l fornel | -l m | -shared-libxol", 2},
      {{"-lz"}, "-lz | -l fornel | -l m | -shared-libxol", 2},
      // The math, time and C libraries move behind the C++ library, in that
      // order, and only their first appearance.
      {{"foo.o", "-lm", "-lc"}, "foo.o | -l fornel | -lm | -lc | -shared-libxol", 1},
      {{"foo.o", "-lc", "-l", "", "-lm"}, "foo.o | -l fornel | -lm | -l \"\" | -lc | -shared-libxol", 1},
      {{"foo.o", "-lm", "-l", "m"}, "foo.o | -l m | -l fornel | -lm | -shared-libxol", 1},
      {{"foo.o", "-lc", "-lc"}, "foo.o | -lc | -l fornel | -l m | -lc | -shared-libxol", 2},
      // Without a library nothing is held back; -lm still counts as given.
      {{"-c", "foo.cc", "-lm", "-lc"}, "-c | foo.cc | -lm | -lc | -shared-libxol", 0},
      {{"-lm"}, "-lm | -shared-libxol", 0},
      // -1 is never raised again, before or after a library option.
      {{"-lz", "-nostdlib", "foo.o"}, "-lz | -nostdlib | foo.o | -shared-libxol", 0},
      {{"-nostdlib", "-lz", "foo.o"}, "-nostdlib | -lz | foo.o | -shared-libxol", 0},
      {{"foo.o", "-r"}, "foo.o | -r | -shared-libxol", 0},
      {{"-r", "-static-libfornel", "foo.o"}, "-r | foo.o | -shared-libxol", 0},
      // -static-libfornel is always dropped; the static bracket only
      // without -static.
      {{"-static-libfornel", "foo.o"},
       "foo.o | -Wl,-Bstatic | -l fornel | -Wl,-Bdynamic | -l m | -shared-libxol", 2},
      {{"-static", "-static-libfornel", "foo.o"}, "-static | foo.o | -l fornel | -l m", 2},
      {{"-c", "-static-libfornel", "foo.cc"}, "-c | foo.cc | -shared-libxol", 0},
      {{"-static-libfornel"},
       "-Wl,-Bstatic | -l fornel | -Wl,-Bdynamic | -l m | -shared-libxol", 2},
      // A static runtime keeps -shared-libxol out, also for -c.
      {{"-static", "foo.o"}, "-static | foo.o | -l fornel | -l m", 2},
      {{"-static-libxol", "foo.o"}, "-static-libxol | foo.o | -l fornel | -l m", 2},
      {{"-c", "-static-libxol", "foo.cc"}, "-c | -static-libxol | foo.cc", 0},
      // The largest rewrite: every input wrapped, the static bracket, the
      // math library and the runtime.
      {{"-static-libfornel", "a.c", "b.i", "c.h"},
       "-x c++ | a.c | -x none | -x c++-cpp-output | b.i | -x none | -x c++-header | c.h | "
       "-x none | -Wl,-Bstatic | -l fornel | -Wl,-Bdynamic | -l m | -shared-libxol",
       2},
  };
  for (const rewrite_case &c : cases) {
    std::string label;
    for (const char *w : c.words)
      label += std::string(" '") + w + "'";
    rewrite r = run(c.words);
    EXPECT_EQ(render(r), c.expect) << label;
    EXPECT_EQ(r.added, c.added) << label;
    // The program name stays first.
    EXPECT_EQ(r.out[0].opt_index, (size_t)OPT_SPECIAL_program_name) << label;
  }
}

// The count of added libraries is added to what the caller had.
TEST(LangSpecificDriver, AddsToCallersCount) {
  EXPECT_EQ(run({"foo.o"}, 5).added, 7);
  EXPECT_EQ(run({"-c", "foo.cc"}, 5).added, 5);
}

// Generated records carry the driver's mask: no wrong-language mark, the
// code and argument of the option they stand for.
TEST(LangSpecificDriver, GeneratedRecords) {
  rewrite r = run({"-static-libfornel", "foo.c"});
  struct want {
    size_t opt;
    const char *arg;
  };
  const want w[] = {{OPT_x, "c++"},        {OPT_SPECIAL_input_file, "foo.c"},
                    {OPT_x, "none"},       {OPT_Wl_, "-Bstatic"},
                    {OPT_l, "fornel"},     {OPT_Wl_, "-Bdynamic"},
                    {OPT_l, "m"},          {OPT_shared_libxol, nullptr}};
  ASSERT_EQ(r.out_count, 1 + sizeof w / sizeof w[0]);
  for (unsigned i = 0; i < sizeof w / sizeof w[0]; i++) {
    const cl_decoded_option &d = r.out[i + 1];
    EXPECT_EQ(d.opt_index, w[i].opt) << i;
    if (w[i].arg)
      EXPECT_STREQ(d.arg, w[i].arg) << i;
    else
      EXPECT_EQ(d.arg, nullptr) << i;
    EXPECT_EQ(d.errors, 0) << i;
    EXPECT_EQ(d.value, 1) << i;
  }
  EXPECT_EQ(lang_specific_pre_link(), 0);
  EXPECT_EQ(lang_specific_extra_outfiles, 0);
}

// The input array itself is left as it was.
TEST(LangSpecificDriver, OldArrayUntouched) {
  rewrite r = run({"foo.c", "-lm"});
  ASSERT_NE(r.out, r.in);
  ASSERT_EQ(r.in_count, 3u);
  EXPECT_STREQ(r.in[1].arg, "foo.c");
  EXPECT_STREQ(r.in[2].orig_option_with_args_text, "-lm");
}

// Random command lines over a small vocabulary.  What must hold whatever
// the mix: the records given keep their order, apart from the dropped
// -static-libfornel and the held-back libraries; each held-back library
// appears once, after "-l fornel", math before time before C; every other
// record appears exactly once; the added count is the number of generated
// -l records.
TEST(LangSpecificDriver, RandomProperties) {
  static const std::vector<std::vector<const char *>> vocabulary = {
      {"foo.cc"}, {"bar.c"},   {"baz.h"},       {"q.i"},       {"obj.o"},
      {"a"},      {"t.hpp"},   {"-c"},          {"-nostdlib"}, {"-x", "c"},
      {"-x", "c++"}, {"-x", "none"}, {"-lm"},   {"-lc"},       {"-l", ""},
      {"-lz"},    {"-Wl,-q"},  {"-Xlinker", "-q"}, {"-static"}, {"-static-libxol"},
      {"-static-libfornel"}, {"-O2"}, {"-shared-libxol"}};
  std::mt19937 rng(20240601);
  for (int iter = 0; iter < 3000; iter++) {
    std::vector<const char *> words;
    int n = (int)(rng() % 9);
    for (int k = 0; k < n; k++) {
      const auto &v = vocabulary[rng() % vocabulary.size()];
      words.insert(words.end(), v.begin(), v.end());
    }
    std::string label;
    for (const char *w : words)
      label += std::string(" '") + w + "'";
    rewrite r = run(words, 0, true);

    // Which input record each output record copies (-1: generated).
    std::vector<int> origin;
    for (unsigned i = 0; i < r.out_count; i++) {
      const char *t = r.out[i].warn_message;
      origin.push_back(t >= tags && t < tags + sizeof tags ? (int)(t - tags) : -1);
    }
    int fornel_at = -1, generated_libs = 0;
    for (unsigned i = 0; i < r.out_count; i++)
      if (origin[i] < 0 && r.out[i].opt_index == (size_t)OPT_l) {
        generated_libs++;
        if (std::strcmp(r.out[i].arg, "fornel") == 0)
          fornel_at = (int)i;
      }
    EXPECT_EQ(r.added, generated_libs) << label;

    std::vector<int> seen(r.in_count, 0);
    int last_in_order = -1;
    int last_held_kind = -1;
    for (unsigned i = 0; i < r.out_count; i++) {
      int o = origin[i];
      if (o < 0)
        continue;
      seen[o]++;
      const cl_decoded_option &d = r.out[i];
      bool held = fornel_at >= 0 && (int)i > fornel_at;
      if (held) {
        // Only -lm, -l "" and -lc come after the C++ library, in that order.
        ASSERT_EQ(d.opt_index, (size_t)OPT_l) << label;
        int kind = std::strcmp(d.arg, "m") == 0 ? 0 : d.arg[0] == '\0' ? 1
                 : std::strcmp(d.arg, "c") == 0 ? 2 : 3;
        ASSERT_LT(kind, 3) << label;
        EXPECT_GT(kind, last_held_kind) << label;
        last_held_kind = kind;
      } else {
        EXPECT_GT(o, last_in_order) << label;
        last_in_order = o;
      }
    }
    for (unsigned j = 1; j < r.in_count; j++) {
      bool dropped = r.in[j].opt_index == (size_t)OPT_static_libfornel &&
                     !(r.in[j].errors & CLE_MISSING_ARG);
      EXPECT_EQ(seen[j], dropped ? 0 : 1) << label << " record " << j;
    }
    // -shared-libxol comes last when it is added.
    const cl_decoded_option &last = r.out[r.out_count - 1];
    bool static_runtime = false;
    for (unsigned j = 1; j < r.in_count; j++)
      if (r.in[j].opt_index == (size_t)OPT_static || r.in[j].opt_index == (size_t)OPT_static_libxol)
        static_runtime = true;
    if (!static_runtime)
      EXPECT_TRUE(origin[r.out_count - 1] < 0 && last.opt_index == (size_t)OPT_shared_libxol) << label;
  }
}

}  // namespace
