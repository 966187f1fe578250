// Reading decoded options: the reader's order of steps, handle_option and
// generated options, the argument diagnostics, control_warning_option and
// the quoted option lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"
#include "support/obstack.h"

namespace {

// What the fake handlers and callbacks saw.
std::vector<std::string> calls;

// Stands in for the unknown-option callback. Returning true asks the reader to print the
// "unrecognized command line option" error; unknown_keep returns false and the reader stays
// silent.
bool unknown_report(const cl_decoded_option *d) {
  calls.push_back(std::string("unknown ") + d->arg);
  return true;
}
bool unknown_keep(const cl_decoded_option *d) {
  calls.push_back(std::string("unknown ") + d->arg);
  return false;
}
// Records the option as typed. The two handlers below record the canonical spelling instead, so an
// entry in calls shows which form was passed.
void wrong_lang(const cl_decoded_option *d, unsigned int) {
  calls.push_back(std::string("wrong ") + d->orig_option_with_args_text);
}
// A handler that turns every option down. The reader answers by reporting the option as
// unrecognized and by not calling the handlers after it.
bool refuse(xol_options *, xol_options *, const cl_decoded_option *d, unsigned int, int, location_t,
            const cl_option_handlers *, diagnostic_context *, void (*)(void)) {
  calls.push_back(std::string("refuse ") + d->canonical_option[0]);
  return false;
}
bool accept(xol_options *, xol_options *, const cl_decoded_option *d, unsigned int, int, location_t,
            const cl_option_handlers *, diagnostic_context *, void (*)(void)) {
  calls.push_back(std::string("accept ") + d->canonical_option[0]);
  return true;
}

// Gives each test fresh option structures and a handler table, plus a helper that decodes and
// reads a command line. The tests check two things: the text printed on standard error and the
// order of entries in calls.
class Dispatch : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The program name set here is the "xolxx: "
  // prefix of every expected message, and parameters and the obstack must be ready before options
  // are read.
  static void SetUpTestSuite() {
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
    params_c_finalize();
    global_init_params();
    finish_params();
    init_opts_obstack();
  }
  void SetUp() override {
    // calls is a global shared by all tests, so entries of an earlier test would otherwise show up
    // here.
    calls.clear();
    init_options_struct(&opts, &set);
    handlers.unknown_option_callback = unknown_report;
    handlers.wrong_lang_callback = wrong_lang;
    handlers.target_option_override_hook = nullptr;
    handlers.num_handlers = 2;
    // The recording handler serves driver options and the real common_handle_option serves common
    // ones. Tests may overwrite these entries, as the table is filled again before each test.
    handlers.handlers[0] = {accept, CLF_DRIVER};
    handlers.handlers[1] = {common_handle_option, CLF_COMMON};
  }
  void TearDown() override {
    finalize_options_struct(&opts);
    finalize_options_struct(&set);
  }

  // Decodes WORDS (after a program name) with MASK and reads every entry;
  // returns what was printed on standard error.
  std::string read(std::vector<const char *> words, unsigned int mask = CLF_DRIVER) {
    // As in a real argv, a program name goes first and a null pointer last; the count passed below
    // leaves out the null.
    words.insert(words.begin(), "xolxx");
    words.push_back(nullptr);
    cl_decoded_option *decoded;
    unsigned int count;
    decode_cmdline_options_to_array((unsigned int)words.size() - 1, words.data(), mask, &decoded, &count);
    // Capturing starts after decoding, so the returned text holds only what reading printed.
    testing::internal::CaptureStderr();
    // Entry 0 is the program name, not an option, so reading starts at 1.
    for (unsigned int i = 1; i < count; i++)
      read_cmdline_option(&opts, &set, &decoded[i], UNKNOWN_LOCATION, mask, &handlers, global_dc);
    std::free(decoded);
    return testing::internal::GetCapturedStderr();
  }

  // opts holds the values, and set records which of them were given explicitly.
  xol_options opts, set;
  cl_option_handlers handlers;
};

// The callback sees the whole typed word as the argument, and its return value decides whether an
// error is printed.
TEST_F(Dispatch, UnknownOptionsGoToTheCallback) {
  EXPECT_EQ("xolxx: error: unrecognized command line option '-fno-such'\n", read({"-fno-such"}));
  EXPECT_EQ(std::vector<std::string>{"unknown -fno-such"}, calls);

  calls.clear();
  handlers.unknown_option_callback = unknown_keep;
  EXPECT_EQ("", read({"-Wno-such"}));
  EXPECT_EQ(std::vector<std::string>{"unknown -Wno-such"}, calls);
}

// Only the positive spelling of the dropped switch warns; its negation passes silently.
TEST_F(Dispatch, DeprecatedAndIgnored) {
  EXPECT_EQ("xolxx: warning: switch '-gcoff2' is no longer supported\n", read({"-gcoff2"}));
  EXPECT_EQ("", read({"-gno-coff2"}));
  // An option accepted and ignored.
  EXPECT_EQ("", read({"-ftree-vectorizer-verbose=3"}, CLF_COMMON));
  // Covers all three reads: neither a callback nor the recording handler was reached.
  EXPECT_TRUE(calls.empty());
}

// Under the driver mask "-flto-compression-level=10" has two problems, a value out of range and a
// foreign language. Only the first is reported and the callback is not run. With 3, inside 0 to 9,
// the language alone is left and the callback gets it.
TEST_F(Dispatch, ArgumentErrorsComeBeforeTheWrongLanguageCallback) {
  EXPECT_EQ("xolxx: error: argument to '-flto-compression-level=' is not between 0 and 9\n",
            read({"-flto-compression-level=10"}));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ("", read({"-flto-compression-level=3"}));
  EXPECT_EQ(std::vector<std::string>{"wrong -flto-compression-level=3"}, calls);
}

TEST_F(Dispatch, WarningFirstThenTheErrorAndNoHandling) {
  cl_decoded_option d;
  // Starts from a valid option and then patches in a warning and an error by hand, so that a
  // single entry carries both.
  generate_option(OPT_Wshadow, nullptr, 1, CLF_COMMON, &d);
  d.warn_message = "%qs is old";
  d.errors = CLE_MISSING_ARG;
  testing::internal::CaptureStderr();
  read_cmdline_option(&opts, &set, &d, UNKNOWN_LOCATION, CLF_COMMON, &handlers, global_dc);
  EXPECT_EQ("xolxx: warning: '-Wshadow' is old\nxolxx: error: missing argument to '-Wshadow'\n",
            testing::internal::GetCapturedStderr());
  // The error ends the reading before the value 1 is stored, so the variable keeps its initial 0.
  EXPECT_EQ(0, opts.x_warn_shadow);
}

TEST_F(Dispatch, ARefusingHandlerStopsTheRest) {
  // Both handlers accept common options, so only the refusal can explain why the second one is not
  // called.
  handlers.handlers[0] = {refuse, CLF_COMMON};
  handlers.handlers[1] = {accept, CLF_COMMON};
  EXPECT_EQ("xolxx: error: unrecognized command line option '-Wno-shadow'\n", read({"-Wno-shadow"}, CLF_COMMON));
  EXPECT_EQ(std::vector<std::string>{"refuse -Wno-shadow"}, calls);
  // The variable was set before the handlers ran.
  EXPECT_EQ(0, opts.x_warn_shadow);
  // This is the real evidence that the variable was written, since 0 is also the starting value of
  // x_warn_shadow.
  EXPECT_EQ(1, set.x_warn_shadow);

  // Handlers whose mask misses the row are not called.
  calls.clear();
  // "-Wshadow" lacks the target flag, so the refusing handler is skipped and the option goes
  // through without an error.
  handlers.handlers[0] = {refuse, CLF_TARGET};
  EXPECT_EQ("", read({"-Wshadow"}, CLF_COMMON));
  EXPECT_EQ(std::vector<std::string>{"accept -Wshadow"}, calls);
}

TEST_F(Dispatch, GeneratedOptionsLeaveTheSetRecordAlone) {
  // The true argument marks the option as generated: its value is stored, but set keeps 0, so it
  // does not count as given by the user.
  handle_generated_option(&opts, &set, OPT_Wshadow, nullptr, 1, CLF_COMMON, DK_UNSPECIFIED, UNKNOWN_LOCATION,
                          &handlers, true, global_dc);
  EXPECT_EQ(1, opts.x_warn_shadow);
  EXPECT_EQ(0, set.x_warn_shadow);
  // Its implied options are generated too.
  EXPECT_EQ(1, opts.x_warn_shadow_local);
  EXPECT_EQ(0, set.x_warn_shadow_local);

  // The same call with false counts as explicit: set becomes 1 even though the value stored is 0.
  handle_generated_option(&opts, &set, OPT_Wshadow, nullptr, 0, CLF_COMMON, DK_UNSPECIFIED, UNKNOWN_LOCATION,
                          &handlers, false, global_dc);
  EXPECT_EQ(0, opts.x_warn_shadow);
  EXPECT_EQ(1, set.x_warn_shadow);
}

struct error_case {
  int errors;
  const char *want;
};

// Each row sets two error bits, and only one message may appear. Together they fix the order:
// disabled, missing argument, not an integer, out of range.
TEST_F(Dispatch, FirstProblemOnly) {
  // -flto-compression-level= has a range; -Wlarger-than= takes size units.
  const cl_option *level = &cl_options[OPT_flto_compression_level_];
  const error_case cases[] = {
      {CLE_DISABLED | CLE_MISSING_ARG, "error: command line option '-typed' is not supported by this configuration"},
      {CLE_MISSING_ARG | CLE_UINT_ARG, "error: missing argument to '-typed'"},
      {CLE_UINT_ARG | CLE_INT_RANGE_ARG,
       "error: argument to '-flto-compression-level=' should be a non-negative integer"},
      {CLE_INT_RANGE_ARG | CLE_WRONG_LANG, "error: argument to '-flto-compression-level=' is not between 0 and 9"},
  };
  for (const error_case &c : cases) {
    testing::internal::CaptureStderr();
    // A true result means an error was printed. The first two messages quote the typed text, the
    // other two the row's own spelling, so "-typed" shows which was used.
    EXPECT_TRUE(cmdline_handle_error(UNKNOWN_LOCATION, level, "-typed", "arg", c.errors, CLF_DRIVER));
    EXPECT_EQ(std::string("xolxx: ") + c.want + "\n", testing::internal::GetCapturedStderr());
  }

  testing::internal::CaptureStderr();
  // This option accepts size units, so the same error bit gives a longer message.
  EXPECT_TRUE(cmdline_handle_error(UNKNOWN_LOCATION, &cl_options[OPT_Wlarger_than_], "-typed", "x", CLE_UINT_ARG,
                                   CLF_COMMON));
  EXPECT_EQ("xolxx: error: argument to '-Wlarger-than=' should be a non-negative integer optionally followed by a "
            "size unit\n",
            testing::internal::GetCapturedStderr());

  testing::internal::CaptureStderr();
  // Neither bit is an argument problem: the function prints nothing and returns false, which
  // leaves the wrong language to the caller.
  EXPECT_FALSE(cmdline_handle_error(UNKNOWN_LOCATION, level, "-typed", "x", CLE_WRONG_LANG | CLE_NEGATIVE, 0));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST_F(Dispatch, EnumerationErrorAndNote) {
  // An enumeration with its own text; no hint for a word far from all.
  testing::internal::CaptureStderr();
  // The complete output is compared, so a spelling suggestion added to the note would make this
  // fail.
  EXPECT_TRUE(cmdline_handle_error(UNKNOWN_LOCATION, &cl_options[OPT_fstack_reuse_], "-fstack-reuse=zzzzzz",
                                   "zzzzzz", CLE_ENUM_ARG, CLF_COMMON));
  EXPECT_EQ("xolxx: error: unknown Stack Reuse Level 'zzzzzz'\n"
            "xolxx: note: valid arguments to '-fstack-reuse=' are: all named_vars none\n",
            testing::internal::GetCapturedStderr());
}

// Checks how a warning is enabled through control_warning_option: first the arguments it refuses,
// then what is set with and without imply.
TEST_F(Dispatch, ControlWarningOption) {
  // Fixes the arguments that stay the same and returns what one call printed.
  auto control = [&](size_t code, const char *arg, bool imply, unsigned int mask) {
    testing::internal::CaptureStderr();
    control_warning_option((unsigned int)code, DK_ERROR, arg, imply, UNKNOWN_LOCATION, mask, &handlers, &opts, &set,
                           global_dc);
    return testing::internal::GetCapturedStderr();
  };
  // Arguments are checked before anything is set.
  EXPECT_EQ("xolxx: error: missing argument to '-Wstrict-aliasing='\n",
            control(OPT_Wstrict_aliasing_, nullptr, true, CLF_COMMON));
  // An empty argument counts as missing, just like null.
  EXPECT_EQ("xolxx: error: missing argument to '-Wstrict-aliasing='\n",
            control(OPT_Wstrict_aliasing_, "", true, CLF_COMMON));
  EXPECT_EQ("xolxx: error: argument to '-Wstrict-aliasing=' should be a non-negative integer\n",
            control(OPT_Wstrict_aliasing_, "x", true, CLF_COMMON));
  // Looks only for the start of the note, so the list of valid words can change without breaking
  // this test.
  EXPECT_NE(std::string::npos,
            control(OPT_Wnormalized_, "bogus", true, CLF_C).find("valid arguments to '-Wnormalized=' are: "));
  // None of the refused calls above may have marked the option as set.
  EXPECT_EQ(0, set.x_warn_strict_aliasing);
  // Without imply the argument is not looked at.
  EXPECT_EQ("", control(OPT_Wstrict_aliasing_, nullptr, false, CLF_COMMON));

  control_warning_option(OPT_Wstrict_aliasing_, DK_ERROR, "2", true, UNKNOWN_LOCATION, CLF_COMMON, &handlers, &opts,
                         &set, global_dc);
  // The text "2" was converted to the integer 2 before it was stored.
  EXPECT_EQ(2, opts.x_warn_strict_aliasing);
  EXPECT_NE(0, set.x_warn_strict_aliasing);

  // An alias is followed; without imply nothing is switched on.
  control_warning_option(OPT_Wshadow_local, DK_ERROR, nullptr, false, UNKNOWN_LOCATION, CLF_COMMON, &handlers,
                         &opts, &set, global_dc);
  // The next call differs only in imply, which shows that this flag alone decides whether the
  // variable is switched on.
  EXPECT_EQ(0, opts.x_warn_shadow_local);
  control_warning_option(OPT_Wshadow_local, DK_ERROR, nullptr, true, UNKNOWN_LOCATION, CLF_COMMON, &handlers, &opts,
                         &set, global_dc);
  EXPECT_EQ(1, opts.x_warn_shadow_local);
  EXPECT_EQ(1, set.x_warn_shadow_local);
}

// ------------------------------------------------------------ quoted lists

std::vector<std::string> split_quoted(const char *text) {
  // Splits TEXT and copies the words into strings, because everything on the obstack is gone once
  // it is freed below.
  obstack ob;
  obstack_init(&ob);
  // If the function failed to store a count, -1 would keep the loop from running over garbage.
  int argc = -1;
  const char **argv = parse_options_from_collect_xol_options(text, &ob, &argc);
  std::vector<std::string> words;
  for (int i = 0; i < argc; i++)
    words.push_back(argv[i]);
  // The vector also ends with a null pointer, which argc does not count.
  EXPECT_EQ(nullptr, argv[argc]);
  // The vector is the unfinished object.
  EXPECT_EQ((void *)argv, obstack_base(&ob));
  // Two words make three pointers, counting the null. As the object is still growing, a caller can
  // append to it, but growth may move it and leave argv pointing at the old place.
  EXPECT_EQ((size_t)(argc + 1) * sizeof(char *), obstack_object_size(&ob));
  obstack_free(&ob, nullptr);
  return words;
}

TEST(QuotedLists, Split) {
  // Inside a word the four characters '\'' stand for one apostrophe, so 'b'\''c' gives b'c.
  EXPECT_EQ((std::vector<std::string>{"-a", "b'c"}), split_quoted("'-a' 'b'\\''c'"));
  EXPECT_EQ((std::vector<std::string>{"", "x", ""}), split_quoted("'' 'x' ''"));
  // Text outside quotes is skipped. In ''\''' the first quote opens the word, the next four
  // characters are the escape and the last quote closes it, which leaves a single apostrophe.
  EXPECT_EQ((std::vector<std::string>{"a b", "'", "c"}), split_quoted("junk 'a b'  ''\\''' 'c'"));
  EXPECT_EQ(std::vector<std::string>{}, split_quoted(""));
  EXPECT_EQ(std::vector<std::string>{}, split_quoted("no quotes"));
  // The escape needs all four characters.
  EXPECT_EQ((std::vector<std::string>{"a\\", "b"}), split_quoted("'a\\' 'b'"));
}

// A suite name ending in DeathTest makes Google Test run it before the ordinary suites.
TEST(QuotedListsDeathTest, UnclosedWordIsFatal) {
  // This test does not use the Dispatch fixture, so it sets up the program name and the
  // diagnostics itself.
  progname = "xolxx";
  diagnostic_initialize(global_dc, 0);
  // The statement runs in a child process, so the fatal exit does not end the test program. The
  // dots in the pattern match whatever quote characters surround the name.
  EXPECT_EXIT(split_quoted("'-a' 'b"), testing::ExitedWithCode(1), "malformed .COLLECT_XOL_OPTIONS.");
  // With no fourth character there is no escape: the quote after "a" closes the word, the
  // backslash is skipped, and the last quote opens a word that never ends.
  EXPECT_EXIT(split_quoted("'a'\\'"), testing::ExitedWithCode(1), "malformed");
}

TEST(QuotedLists, PrependAssembler) {
  obstack ob;
  obstack_init(&ob);
  // Starts an object beforehand to show that the function appends to what is already growing.
  obstack_grow(&ob, "X", 1);
  prepend_xassembler_to_collect_as_options("'-a' 'b'\\''c'", &ob);
  // The function adds no terminator, so one is needed before the finished object can be read as a
  // C string.
  obstack_1grow(&ob, '\0');
  // Not escaped again: the apostrophe stays bare.
  EXPECT_STREQ("X '-Xassembler' '-a' '-Xassembler' 'b'c'", (const char *)obstack_finish(&ob));
  prepend_xassembler_to_collect_as_options("", &ob);
  // obstack_finish above started a new, empty object, so size 0 means that an empty list adds
  // nothing at all.
  EXPECT_EQ(0u, obstack_object_size(&ob));
  obstack_free(&ob, nullptr);
}

}  // namespace
