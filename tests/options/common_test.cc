// The common option handler, its helpers and the implied options.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"

namespace {

// Checks how command-line options and their arguments end up in an option record, in the global
// diagnostic context and in error text. Most tests share this fixture: they run words through
// read(), or call a helper directly, then compare record fields, context fields and captured
// messages. The record pair opts and set is built anew for each test, but within one test it keeps
// its state from call to call, so the order of the reads is part of what is tested. Settings that
// land in the global context are put back by TearDown; a test that changes global_options has to
// look after that itself.
class Common : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The program name set here is the "xolxx: " that
  // opens every message expected below, so changing it breaks those comparisons.
  static void SetUpTestSuite() {
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
    params_c_finalize();
    global_init_params();
    finish_params();
    init_opts_obstack();
  }
  void SetUp() override {
    init_options_struct(&opts, &set);
    // Returning true here and doing nothing in the wrong-language callback keep both cases quiet,
    // so any text a test captures comes from the handlers or from the reading itself.
    handlers.unknown_option_callback = [](const cl_decoded_option *) { return true; };
    handlers.wrong_lang_callback = [](const cl_decoded_option *, unsigned int) {};
    handlers.target_option_override_hook = nullptr;
    // The count must match the entries filled in below. Each handler is paired with the class of
    // options it serves.
    handlers.num_handlers = 2;
    handlers.handlers[0] = {common_handle_option, CLF_COMMON};
    handlers.handlers[1] = {target_handle_option, CLF_TARGET};
    saved_dc = *global_dc;
    // The wrapping mode is reached through the printer and is not covered by the copy of the
    // context, so it is saved apart. Without this, the line cutoff set by -fmessage-length=60
    // would carry over into later tests.
    saved_wrapping = pp_wrapping_mode(global_dc->printer);
  }
  void TearDown() override {
    // Deferred options ("-ftree-vectorize" among them) build one vector,
    // which both records point to; nothing else owns it.
    if (auto *v = (vec<cl_deferred_option> *)opts.x_common_deferred_options) {
      // The elements have to be released before the vector itself is freed, since release() works
      // through the vector.
      v->release();
      std::free(v);
    }
    finalize_options_struct(&opts);
    finalize_options_struct(&set);
    *global_dc = saved_dc;
    pp_wrapping_mode(global_dc->printer) = saved_wrapping;
  }

  // Reads WORDS (after a program name) through the record; returns what
  // was printed on standard error.
  std::string read(std::vector<const char *> words, unsigned int mask = CLF_COMMON | CLF_TARGET) {
    // Decoding expects an argv layout: the program name first and a null pointer last. The count
    // passed below is the size less one, so the null is present but not counted.
    words.insert(words.begin(), "xolxx");
    words.push_back(nullptr);
    cl_decoded_option *decoded;
    unsigned int count;
    decode_cmdline_options_to_array((unsigned int)words.size() - 1, words.data(), mask, &decoded, &count);
    // Capture starts after decoding, so only what the reading prints is returned. GoogleTest
    // allows a single capture of standard error at a time, so read() must not be called while a
    // test has one open.
    testing::internal::CaptureStderr();
    // Entry 0 is the program name, which is not an option to apply.
    for (unsigned int i = 1; i < count; i++)
      read_cmdline_option(&opts, &set, &decoded[i], UNKNOWN_LOCATION, mask, &handlers, global_dc);
    std::free(decoded);
    return testing::internal::GetCapturedStderr();
  }

  // opts holds the values, while set marks those given explicitly. An implied setting gives way to
  // a nonzero mark in set, which is why some tests write marks by hand to imitate an explicit
  // option.
  xol_options opts, set;
  cl_option_handlers handlers;
  diagnostic_context saved_dc;
  pp_wrapping_mode_t saved_wrapping;
};

// ------------------------------------------------------------ debug level

struct debug_case {
  // The requested format. NO_DEBUG stands for a plain request that names none.
  debug_info_type type;
  const char *arg;
  int level_before;
  int want_level;
  // The message without its "xolxx: error: " prefix and newline, which the test adds.
  const char *want_error;  // null: none
};

TEST_F(Common, SetDebugLevel) {
  // An empty argument raises level 0 to 2 but leaves 3 alone, while an explicit "1" does lower 3.
  // A rejected argument keeps the old level. 4294967298 would become the valid level 2 if cut to
  // 32 bits, so it has to be refused on its full value; the twenty-digit number does not fit in 64
  // bits either and is reported as unrecognized rather than too high.
  const debug_case cases[] = {
      {NO_DEBUG, "", 0, 2, nullptr},
      {NO_DEBUG, "", 3, 3, nullptr},
      {NO_DEBUG, "1", 3, 1, nullptr},
      {NO_DEBUG, "3", 0, 3, nullptr},
      {NO_DEBUG, "4", 1, 1, "debug output level '4' is too high"},
      {NO_DEBUG, "x", 1, 1, "unrecognized debug output level 'x'"},
      {NO_DEBUG, "4294967296", 1, 1, "debug output level '4294967296' is too high"},
      {NO_DEBUG, "4294967298", 1, 1, "debug output level '4294967298' is too high"},
      {NO_DEBUG, "99999999999999999999", 1, 1, "unrecognized debug output level '99999999999999999999'"},
      {NO_DEBUG, "0x2", 1, 2, nullptr},
      {DBX_DEBUG, "", 0, 2, nullptr},
  };
  for (const debug_case &c : cases) {
    // Each row gets its own records, so neither the level nor the format chosen by one row can
    // influence the next.
    xol_options o, s;
    init_options_struct(&o, &s);
    o.x_debug_info_level = c.level_before;
    testing::internal::CaptureStderr();
    set_debug_level(c.type, 0, c.arg, &o, &s, UNKNOWN_LOCATION);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.want_level, o.x_debug_info_level) << c.arg;
    EXPECT_EQ(c.want_error ? std::string("xolxx: error: ") + c.want_error + "\n" : "", err) << c.arg;
    // A plain request picks DWARF and does not mark the set record.
    if (c.type == NO_DEBUG) {
      EXPECT_EQ(DWARF2_DEBUG, o.x_write_symbols);
      EXPECT_EQ(NO_DEBUG, s.x_write_symbols);
    } else {
      // A named format, unlike a plain request, is also written to the set record, where a later,
      // different format can be found to conflict with it.
      EXPECT_EQ(c.type, o.x_write_symbols);
      EXPECT_EQ(c.type, s.x_write_symbols);
    }
    finalize_options_struct(&o);
    finalize_options_struct(&s);
  }
}

TEST_F(Common, DebugFormatConflict) {
  set_debug_level(XCOFF_DEBUG, 1, "", &opts, &set, UNKNOWN_LOCATION);
  EXPECT_EQ(1, opts.x_use_zub_debug_info_extensions);
  // The capture spans two calls but only one message is expected, which shows that repeating the
  // same format is silent and that only the change to VMS is reported.
  testing::internal::CaptureStderr();
  set_debug_level(XCOFF_DEBUG, 0, "", &opts, &set, UNKNOWN_LOCATION);
  set_debug_level(VMS_DEBUG, 0, "", &opts, &set, UNKNOWN_LOCATION);
  EXPECT_EQ("xolxx: error: debug format 'vms' conflicts with prior selection\n",
            testing::internal::GetCapturedStderr());
  // The conflict is reported, yet the later format still takes effect, and so does its zero for
  // the extensions.
  EXPECT_EQ(VMS_DEBUG, opts.x_write_symbols);
  EXPECT_EQ(0, opts.x_use_zub_debug_info_extensions);
}

// ------------------------------------------------------------- sanitizers

TEST_F(Common, SanitizerLists) {
  // FLAGS is the mask to start from; VALUE 1 adds the named bits to it and 0 removes them. The
  // final false turns complaints off, so unknown names just contribute nothing.
  auto parse = [](const char *p, size_t code, unsigned int flags, int value) {
    return parse_sanitizer_options(p, UNKNOWN_LOCATION, (int)code, flags, value, false);
  };
  // "address" gives 0x3 and "undefined" gives 0x37e7fe0; the empty name between the two commas is
  // skipped.
  EXPECT_EQ(0x3u | 0x37e7fe0u, parse("address,,undefined", OPT_fsanitize_, 0, 1));
  // Removing 0x37e7fe0 from 0x37e7fe3 leaves the 0x3 of "address".
  EXPECT_EQ(0x3u, parse("undefined", OPT_fsanitize_, 0x37e7fe3u, 0));
  EXPECT_EQ(0u, parse("all", OPT_fsanitize_, 0x37e7fe3u, 0));
  // "all" cannot be switched on under -fsanitize=, but elsewhere means all
  // that can recover.
  EXPECT_EQ(0u, parse("all", OPT_fsanitize_, 0, 1));
  EXPECT_EQ(~(unsigned)(SANITIZE_THREAD | SANITIZE_LEAK | SANITIZE_UNREACHABLE | SANITIZE_RETURN),
            parse("all", OPT_fsanitize_recover_, 0, 1));
  // "undefined" under -fsanitize-recover= leaves out what cannot recover.
  EXPECT_EQ(0x37e7fe0u & ~0x900u, parse("undefined", OPT_fsanitize_recover_, 0, 1));
  // Coverage has its own table of names: the two here give 1 and 2, while "address" on the next
  // line is unknown to it and adds nothing.
  EXPECT_EQ(3u, parse("trace-pc,trace-cmp", OPT_fsanitize_coverage_, 0, 1));
  EXPECT_EQ(0u, parse("address", OPT_fsanitize_coverage_, 0, 1));
  // One name may stand for several bits, here 0x800000 and 0x20000.
  EXPECT_EQ(0x820000u, parse("bounds-strict", OPT_fsanitize_, 0, 1));
  // Names match over their whole length only.
  EXPECT_EQ(0u, parse("addres,addresss", OPT_fsanitize_, 0, 1));
}

TEST_F(Common, SanitizerHints) {
  // Only the text matters here, so the resulting mask is dropped. VALUE also picks the wording: 0
  // makes the message name the "-fno-" form of the option.
  auto complain = [](const char *p, size_t code, int value) {
    testing::internal::CaptureStderr();
    parse_sanitizer_options(p, UNKNOWN_LOCATION, (int)code, 0, value, true);
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ("xolxx: error: unrecognized argument to '-fsanitize=' option: 'thred'; did you mean 'thread'?\n",
            complain("thred", OPT_fsanitize_, 1));
  // Names that cannot recover are not offered for the positive recover
  // form, but are for its negative form.
  EXPECT_EQ("xolxx: error: unrecognized argument to '-fsanitize-recover=' option: 'thred'\n",
            complain("thred", OPT_fsanitize_recover_, 1));
  EXPECT_EQ("xolxx: error: unrecognized argument to '-fno-sanitize-recover=' option: 'thred'; did you mean "
            "'thread'?\n",
            complain("thred", OPT_fsanitize_recover_, 0));
  // "all" is not offered for the positive -fsanitize=.
  EXPECT_EQ("xolxx: error: unrecognized argument to '-fsanitize=' option: 'al'\n", complain("al", OPT_fsanitize_, 1));
  EXPECT_EQ("xolxx: error: unrecognized argument to '-fno-sanitize=' option: 'al'; did you mean 'all'?\n",
            complain("al", OPT_fsanitize_, 0));
}

TEST_F(Common, NoSanitizeAttribute) {
  char list[] = "address,undefined";
  // In the attribute, "undefined" covers more than it does under -fsanitize=: the bits 0x818000
  // come on top of 0x37e7fe0, so the whole result is 0x3ffffe3.
  EXPECT_EQ(0x3u | 0x37e7fe0u | 0x818000u, parse_no_sanitize_attribute(list));
  char bad[] = "thread,foo";
  testing::internal::CaptureStderr();
  // An unknown name costs only a warning, and the names that were recognized still count.
  EXPECT_EQ((unsigned)SANITIZE_THREAD, parse_no_sanitize_attribute(bad));
  EXPECT_EQ("xolxx: warning: 'foo' attribute directive ignored\n", testing::internal::GetCapturedStderr());
}

TEST_F(Common, KernelAddressParameters) {
  // The parameter comes before the sanitizer, so it is already marked as explicit when
  // -fsanitize=kernel-address sets its own parameter values. The others checked below were not
  // given and go to 0.
  EXPECT_EQ("", read({"--param", "bemvar-stack=1", "-fsanitize=kernel-address"}));
  EXPECT_EQ(0x5u, opts.x_flag_sanitize);
  // Given explicitly: kept.
  EXPECT_EQ(1, opts.x_param_values[PARAM_BEMVAR_STACK]);
  EXPECT_EQ(0, opts.x_param_values[PARAM_BEMVAR_GLOBALS]);
  EXPECT_EQ(0, opts.x_param_values[PARAM_BEMVAR_PROTECT_ALLOCAS]);
  EXPECT_EQ(0, opts.x_param_values[PARAM_BEMVAR_USE_AFTER_RETURN]);
  EXPECT_EQ(0, opts.x_param_values[PARAM_BEMVAR_INSTRUMENTATION_WITH_CALL_THRESHOLD]);
}

TEST_F(Common, SanitizeRecoverSwitch) {
  // Starting from all zeros shows which bits the positive form sets, and starting from all ones
  // further down shows which bits the negative form clears.
  opts.x_flag_sanitize_recover = 0;
  read({"-fsanitize-recover"});
  EXPECT_EQ(0x3fff6e0u, opts.x_flag_sanitize_recover);
  opts.x_flag_sanitize_recover = ~0u;
  read({"-fno-sanitize-recover"});
  // The two forms are not mirror images. The negative one clears 0x3ffffe0, leaving 0xfc00001f,
  // while the positive one sets that mask without 0x900, which is 0x3fff6e0.
  EXPECT_EQ(0xfc00001fu, opts.x_flag_sanitize_recover);
}

// ------------------------------------------------------------- alignment

struct align_case {
  const char *flag;
  bool ok;
  // The whole expected text, prefix and newline included; empty when the value is accepted.
  const char *want;
};

TEST_F(Common, Alignment) {
  // Up to four numbers are taken, each from 0 to 65536 inclusive. 4294967296 would turn into an
  // acceptable 0 if cut to 32 bits, so the range has to be judged before narrowing. A trailing
  // colon, a sign and trailing letters count as malformed, not as out of range.
  const align_case cases[] = {
      {"8", true, ""},
      {"8:4:2:1", true, ""},
      {"65536", true, ""},
      {"1:2:3:4:5", false, "xolxx: error: invalid number of arguments for '-falign-loops' option: '1:2:3:4:5'\n"},
      {"65537", false, "xolxx: error: '-falign-loops' is not between 0 and 65536\n"},
      {"4294967296", false, "xolxx: error: '-falign-loops' is not between 0 and 65536\n"},
      {"junk", false, "xolxx: error: invalid arguments for '-falign-loops' option: 'junk'\n"},
      {"8:", false, "xolxx: error: invalid arguments for '-falign-loops' option: '8:'\n"},
      {"-1", false, "xolxx: error: invalid arguments for '-falign-loops' option: '-1'\n"},
      {"4x", false, "xolxx: error: invalid arguments for '-falign-loops' option: '4x'\n"},
  };
  for (const align_case &c : cases) {
    // A fresh vector for each row keeps numbers parsed from one flag out of the next. The "loops"
    // argument below is what makes the messages say '-falign-loops'.
    auto_vec<unsigned> values;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.ok, parse_and_check_align_values(c.flag, "loops", values, true, UNKNOWN_LOCATION)) << c.flag;
    EXPECT_EQ(c.want, testing::internal::GetCapturedStderr()) << c.flag;
  }
  auto_vec<unsigned> values;
  ASSERT_TRUE(parse_and_check_align_values("8:4:2", "loops", values, false, UNKNOWN_LOCATION));
  // ASSERT stops the test here if the count is wrong, so the indexing below never goes past the
  // end.
  ASSERT_EQ(3u, values.length());
  EXPECT_EQ(8u, values[0]);
  EXPECT_EQ(2u, values[2]);
  // With the complain argument false, a bad value still returns false but prints nothing.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parse_and_check_align_values("junk", "loops", values, false, UNKNOWN_LOCATION));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  // Through the handler.
  EXPECT_EQ("xolxx: error: invalid arguments for '-falign-jumps' option: 'x'\n", read({"-falign-jumps=x"}));
}

TEST_F(Common, PackStructAndInlineLimit) {
  EXPECT_EQ("", read({"-fpack-struct=8"}));
  EXPECT_EQ(8, opts.x_initial_max_fld_align);
  // 0 and 3 fail as they are not powers of two; 32 is one, but is too large to count as small.
  EXPECT_EQ("xolxx: error: structure alignment must be a small power of two, not 0\n", read({"-fpack-struct=0"}));
  EXPECT_EQ("xolxx: error: structure alignment must be a small power of two, not 3\n", read({"-fpack-struct=3"}));
  EXPECT_EQ("xolxx: error: structure alignment must be a small power of two, not 32\n", read({"-fpack-struct=32"}));
  // The variable keeps what the plain store put there.
  EXPECT_EQ(32, opts.x_initial_max_fld_align);

  // The limit is halved with integer division, so 9 gives 4 for both parameters. They are also
  // marked in the set record, as if each had been given by name.
  EXPECT_EQ("", read({"-finline-limit=9"}));
  EXPECT_EQ(4, opts.x_param_values[PARAM_MAX_INLINE_INSNS_SINGLE]);
  EXPECT_EQ(4, opts.x_param_values[PARAM_MAX_INLINE_INSNS_AUTO]);
  EXPECT_EQ(1, set.x_param_values[PARAM_MAX_INLINE_INSNS_AUTO]);
}

TEST_F(Common, PatchableFunctionEntry) {
  EXPECT_EQ("", read({"-fpatchable-function-entry=5,2"}));
  // The sizes are looked up in global_options, not in opts, and TearDown does not restore them.
  // The second read shows that a missing start goes back to 0 instead of keeping the earlier 2.
  EXPECT_EQ(5, global_options.x_function_entry_patch_area_size);
  EXPECT_EQ(2, global_options.x_function_entry_patch_area_start);
  EXPECT_EQ("", read({"-fpatchable-function-entry=7"}));
  EXPECT_EQ(7, global_options.x_function_entry_patch_area_size);
  EXPECT_EQ(0, global_options.x_function_entry_patch_area_start);
  // The start may not exceed the size, which rules out 2,5. 4294967297 would pass as 1 if it were
  // cut to 32 bits.
  for (const char *bad : {"-fpatchable-function-entry=2,5", "-fpatchable-function-entry=x",
                          "-fpatchable-function-entry=4294967297"})
    EXPECT_EQ("xolxx: error: invalid arguments for '-fpatchable_function_entry'\n", read({bad})) << bad;
}

TEST_F(Common, StackCheckAndDebugLetters) {
  read({"-fstack-check=generic"});
  EXPECT_EQ(GENERIC_STACK_CHECK, opts.x_flag_stack_check);
  read({"-fstack-check=specific"});
  EXPECT_EQ(STATIC_BUILTIN_STACK_CHECK, opts.x_flag_stack_check);
  // An unknown parameter draws a warning and leaves the earlier choice in place, as the next check
  // confirms.
  EXPECT_EQ("xolxx: warning: unknown stack check parameter 'odd'\n", read({"-fstack-check=odd"}));
  EXPECT_EQ(STATIC_BUILTIN_STACK_CHECK, opts.x_flag_stack_check);
  read({"-fstack-check=no"});
  EXPECT_EQ(NO_STACK_CHECK, opts.x_flag_stack_check);

  // Each letter after -d is a request of its own. The unknown q is reported, and the letters after
  // it are still applied.
  EXPECT_EQ("xolxx: warning: unrecognized xol debugging option: q\n", read({"-dADqPx"}));
  EXPECT_EQ(1, opts.x_flag_debug_asm);
  EXPECT_EQ(1, opts.x_flag_dump_rtl_in_asm);
  EXPECT_EQ(1, opts.x_flag_print_asm_name);
  EXPECT_EQ(1, opts.x_rtl_dump_and_exit);
  EXPECT_EQ(0, (int)opts.x_flag_dump_all_passed);
}

TEST_F(Common, DiagnosticSettings) {
  // These options act on the global context instead of the record, so the checks read global_dc.
  // TearDown undoes them by writing back the saved copy.
  read({"-Werror", "-Wfatal-errors", "-w", "-fmax-errors=7", "-fno-diagnostics-show-caret", "-fmessage-length=60"});
  EXPECT_TRUE(global_dc->warning_as_error_requested);
  EXPECT_TRUE(global_dc->fatal_errors);
  EXPECT_TRUE(global_dc->dc_inhibit_warnings);
  EXPECT_EQ(7, global_dc->max_errors);
  EXPECT_FALSE(global_dc->show_caret);
  EXPECT_EQ(59, global_dc->caret_max_width);  // one column for the leading blank
  EXPECT_EQ(60, pp_line_cutoff(global_dc->printer));
}

// An integer argument that does not fit a row's int is taken as INT_MAX,
// whichever path stores it: the handler (-fmax-errors=, no variable), the
// row's own int variable, a warning switched on by -Werror=; a 64-bit row
// keeps the number.
TEST_F(Common, IntArgumentsBeyondIntMax) {
  struct wide_case {
    const char *arg;
    // What every int destination should hold. The 64-bit destination is compared with want_wide
    // instead.
    int want_int;
    int64_t want_wide;
  };
  const wide_case cases[] = {
      {"2147483647", INT_MAX, 2147483647LL},
      {"2147483648", INT_MAX, 2147483648LL},
      {"4294967297", INT_MAX, 4294967297LL},  // wrapping would give 1
      {"9223372036854775808", INT_MAX, INT64_MIN},  // beyond 2^63 the 64-bit value has turned negative
      {"99999999999999999999", INT_MAX, -1},        // saturated
  };
  for (const wide_case &c : cases) {
    SCOPED_TRACE(c.arg);
    // The strings are named variables because read() is handed only their character pointers,
    // which must stay valid throughout the call.
    std::string max_errors = std::string("-fmax-errors=") + c.arg;
    std::string abi = std::string("-fabi-version=") + c.arg;
    std::string overflow = std::string("-Werror=strict-overflow=") + c.arg;
    std::string larger = std::string("-Wlarger-than=") + c.arg;
    EXPECT_EQ("", read({max_errors.c_str(), abi.c_str(), overflow.c_str(), larger.c_str()}));
    EXPECT_EQ(c.want_int, global_dc->max_errors);
    EXPECT_EQ(c.want_int, opts.x_flag_abi_version);
    EXPECT_EQ(c.want_int, opts.x_warn_strict_overflow);
    EXPECT_EQ(c.want_wide, opts.x_warn_larger_than_size);
  }
  // A range is judged on the number as written, not on the value kept.
  EXPECT_NE("", read({"-flto-compression-level=4294967297"}));
}

TEST_F(Common, HelpDoesNothingForTheDriver) {
  testing::internal::CaptureStdout();
  // With the driver as the sole class in the mask, these options print nothing and do not ask for
  // an exit.
  read({"--help", "--help=common", "--target-help", "--version"}, CLF_DRIVER);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, opts.x_exit_after_options);
  // Adding the common class lets an option set the exit flag, which shows that the 0 checked above
  // was not simply a flag that never changes.
  read({"-fdbg-cnt-list"}, CLF_DRIVER | CLF_COMMON);
  EXPECT_EQ(1, opts.x_exit_after_options);
}

TEST_F(Common, RandomSeedAndStackLimit) {
  // The bare positive form is refused, since it would need a seed; the negative forms need no
  // argument and are accepted.
  EXPECT_EQ("xolxx: error: unrecognized command line option '-frandom-seed'\n", read({"-frandom-seed"}));
  EXPECT_EQ("", read({"-fno-random-seed", "-fno-stack-limit"}));
}

TEST_F(Common, ProfileFeedback) {
  // -fno-peel-loops is explicit, so the profile option leaves it at 0 while it switches on the
  // other flags checked here.
  read({"-fno-peel-loops", "-fprofile-use=dir"});
  EXPECT_STREQ("dir", opts.x_profile_data_prefix);
  EXPECT_EQ(1, opts.x_flag_profile_use);
  EXPECT_EQ(1, opts.x_flag_branch_probabilities);
  EXPECT_EQ(0, opts.x_flag_peel_loops);
  EXPECT_EQ(1, opts.x_flag_profile_reorder_functions);
  // Value profiling is on, so speculative devirtualization is off.
  EXPECT_EQ(0, opts.x_flag_devirtualize_speculatively);

  read({"-fauto-profile"});
  EXPECT_EQ(1, opts.x_flag_profile_correction);
  EXPECT_EQ(10, opts.x_param_values[PARAM_EARLY_INLINER_MAX_ITERATIONS]);

  xol_options o, s;
  init_options_struct(&o, &s);
  // Two opposite cases: ipa-reference is on without being marked explicit, so -fprofile-generate
  // may turn it off, whereas profile-values is marked explicit with value 0 and must stay off.
  o.x_flag_ipa_reference = 1;
  s.x_flag_profile_values = 1;
  handle_generated_option(&o, &s, OPT_fprofile_generate, nullptr, 1, CLF_COMMON, DK_UNSPECIFIED, UNKNOWN_LOCATION,
                          &handlers, false, global_dc);
  EXPECT_EQ(1, o.x_profile_arc_flag);
  EXPECT_EQ(0, o.x_flag_profile_values);
  EXPECT_EQ(1, o.x_flag_inline_functions);
  EXPECT_EQ(0, o.x_flag_ipa_reference);
  finalize_options_struct(&o);
  finalize_options_struct(&s);
}

TEST_F(Common, FdoOrder) {
  // ipa-cp explicitly off: its clone and bit-cp parts stay off.
  set.x_flag_ipa_cp = 1;
  opts.x_flag_ipa_cp = 0;
  // Marked explicit while its value is still 0, so it must remain off. The cost model below is
  // explicit with value 1 and is not raised to the 2 that fresh records get.
  set.x_flag_unroll_loops = 1;
  set.x_flag_vect_cost_model = 1;
  opts.x_flag_vect_cost_model = 1;
  enable_fdo_optimizations(&opts, &set, 1);
  EXPECT_EQ(0, opts.x_flag_ipa_cp);
  // The clone part carries no explicit mark. It stays off because the value of ipa-cp itself is 0
  // when its turn comes, so ipa-cp has to be settled before its parts.
  EXPECT_EQ(0, opts.x_flag_ipa_cp_clone);
  EXPECT_EQ(0, opts.x_flag_ipa_bit_cp);
  EXPECT_EQ(0, opts.x_flag_unroll_loops);
  EXPECT_EQ(1, opts.x_flag_vect_cost_model);
  EXPECT_EQ(1, opts.x_flag_tracer);
  EXPECT_EQ(1, opts.x_flag_tree_loop_distribution);

  // ipa-cp set on the way: the later parts follow it.
  xol_options o, s;
  init_options_struct(&o, &s);
  enable_fdo_optimizations(&o, &s, 1);
  EXPECT_EQ(1, o.x_flag_ipa_cp_clone);
  EXPECT_EQ(1, o.x_flag_ipa_bit_cp);
  EXPECT_EQ(2, o.x_flag_vect_cost_model);
  // Switching off shows the same dependency from the other side: ipa-cp drops to 0 first, so the
  // step for its parts is skipped and the clone flag keeps its 1.
  enable_fdo_optimizations(&o, &s, 0);
  EXPECT_EQ(0, o.x_flag_ipa_cp);
  EXPECT_EQ(1, o.x_flag_ipa_cp_clone);
  finalize_options_struct(&o);
  finalize_options_struct(&s);
}

TEST_F(Common, FastMath) {
  EXPECT_FALSE(fast_math_flags_set_p(&opts));
  read({"-ffast-math"});
  EXPECT_TRUE(fast_math_flags_set_p(&opts));
  EXPECT_TRUE(fast_math_flags_struct_set_p(&opts));
  EXPECT_EQ(1, opts.x_flag_cx_limited_range);
  read({"-fno-fast-math"});
  EXPECT_FALSE(fast_math_flags_set_p(&opts));
  EXPECT_EQ(1, opts.x_flag_errno_math);
  // Settings the front end fixed are left alone.
  opts.frontend_set_flag_errno_math = true;
  read({"-ffast-math"});
  EXPECT_EQ(1, opts.x_flag_errno_math);
  EXPECT_FALSE(fast_math_flags_set_p(&opts));
  // The structure test leaves out the excess precision.
  opts.x_flag_errno_math = 0;
  opts.x_flag_excess_precision_cmdline = EXCESS_PRECISION_STANDARD;
  EXPECT_FALSE(fast_math_flags_set_p(&opts));
  EXPECT_TRUE(fast_math_flags_struct_set_p(&opts));
}

TEST_F(Common, Overflow) {
  read({"-fstrict-overflow"});
  EXPECT_EQ(0, opts.x_flag_wrapv);
  // Trapping and wrapping exclude each other, and the later option wins: -fno-strict-overflow
  // turns wrapping on and clears the trap flag that -ftrapv had just set.
  read({"-ftrapv", "-fno-strict-overflow"});
  EXPECT_EQ(1, opts.x_flag_wrapv);
  EXPECT_EQ(1, opts.x_flag_wrapv_pointer);
  EXPECT_EQ(0, opts.x_flag_trapv);
  // Wrapping is still on from the previous read, so this checks that -ftrapv clears it. The read
  // after it checks the reverse.
  read({"-ftrapv"});
  EXPECT_EQ(0, opts.x_flag_wrapv);
  read({"-fwrapv"});
  EXPECT_EQ(0, opts.x_flag_trapv);
}

// ------------------------------------------------------------------ lists

std::vector<std::string> split_commas(std::vector<const char *> args) {
  void *v = nullptr;
  for (const char *arg : args)
    add_comma_separated_to_vector(&v, arg);
  std::vector<std::string> words;
  for (char *w : *(vec<char *> *)v)
    words.push_back(w);
  ((vec<char *> *)v)->release();
  delete (vec<char *> *)v;
  return words;
}

TEST_F(Common, CommaLists) {
  // The escaped comma stays inside its word without the backslash, and two commas in a row give an
  // empty word. At the end of an argument nothing more is added, so "a," gives one word and ","
  // gives a single empty one. An empty argument adds none.
  EXPECT_EQ((std::vector<std::string>{"a", "b,c", "", "d"}), split_commas({"a,b\\,c,,d"}));
  EXPECT_EQ((std::vector<std::string>{"a"}), split_commas({"a,"}));
  EXPECT_EQ((std::vector<std::string>{""}), split_commas({","}));
  EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), split_commas({"x", "", "y,z"}));
  // Only a backslash before a comma is special.
  EXPECT_EQ((std::vector<std::string>{"a\\b", "c\\"}), split_commas({"a\\b,c\\"}));
}

TEST_F(Common, StructDebug) {
  set_struct_debug_option(&opts, UNKNOWN_LOCATION, "base");
  for (int u = 0; u < 3; u++) {
    EXPECT_EQ(1, opts.x_debug_struct_ordinary[u]);
    EXPECT_EQ(1, opts.x_debug_struct_generic[u]);
  }
  // The first item names both a usage and a kind, so it changes only ordinary structures in
  // definitions. The second names just the generic kind and reaches every usage. The levels here
  // are 0 for none, 1 for base, 2 for sys and 3 for any.
  set_struct_debug_option(&opts, UNKNOWN_LOCATION, "dfn:ord:none,gen:sys");
  EXPECT_EQ(0, opts.x_debug_struct_ordinary[DINFO_USAGE_DFN]);
  EXPECT_EQ(1, opts.x_debug_struct_ordinary[DINFO_USAGE_DIR_USE]);
  EXPECT_EQ(2, opts.x_debug_struct_generic[DINFO_USAGE_IND_USE]);

  testing::internal::CaptureStderr();
  // This raises indirect use to 3 while direct use of ordinary structures is still at 1, and
  // direct use may not allow less than indirect use.
  set_struct_debug_option(&opts, UNKNOWN_LOCATION, "ind:any");
  EXPECT_EQ("xolxx: error: '-femit-struct-debug-detailed=dir:...' must allow at least as much as "
            "'-femit-struct-debug-detailed=ind:...'\n",
            testing::internal::GetCapturedStderr());

  testing::internal::CaptureStderr();
  // An unknown level is reported twice, once when the level is read and once as leftover text, and
  // the level falls back to 3. In "any;" further down the level is recognized, so only the
  // leftover semicolon is reported.
  set_struct_debug_option(&opts, UNKNOWN_LOCATION, "dir:bogus");
  EXPECT_EQ("xolxx: error: argument 'bogus' to '-femit-struct-debug-detailed' not recognized\n"
            "xolxx: error: argument 'bogus' to '-femit-struct-debug-detailed' unknown\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(3, opts.x_debug_struct_ordinary[DINFO_USAGE_DIR_USE]);

  testing::internal::CaptureStderr();
  set_struct_debug_option(&opts, UNKNOWN_LOCATION, "any;");
  EXPECT_EQ("xolxx: error: argument ';' to '-femit-struct-debug-detailed' unknown\n",
            testing::internal::GetCapturedStderr());
}

// ----------------------------------------------------------- option names

TEST_F(Common, OptionName) {
  // The name comes back in storage the caller must free, or as null when there is none. It is
  // copied into a string first so that both cases can be compared as text.
  auto name = [](int index, diagnostic_t orig, diagnostic_t kind) {
    char *n = option_name(global_dc, index, orig, kind);
    std::string s = n ? n : "(null)";
    std::free(n);
    return s;
  };
  EXPECT_EQ("-Werror=shadow", name(OPT_Wshadow, DK_WARNING, DK_ERROR));
  // A pedwarn that became an error is named like a promoted warning; a diagnostic that was an
  // error from the start gets the plain -W name.
  EXPECT_EQ("-Werror=shadow", name(OPT_Wshadow, DK_PEDWARN, DK_ERROR));
  EXPECT_EQ("-Wshadow", name(OPT_Wshadow, DK_ERROR, DK_ERROR));
  EXPECT_EQ("-Wshadow", name(OPT_Wshadow, DK_WARNING, DK_WARNING));
  global_dc->warning_as_error_requested = false;
  EXPECT_EQ("(null)", name(0, DK_WARNING, DK_ERROR));
  global_dc->warning_as_error_requested = true;
  EXPECT_EQ("-Werror", name(0, DK_WARNING, DK_ERROR));
  // Without an option index, it is enough that either the original or the final kind is a warning,
  // provided -Werror was requested. Error to error gives no name.
  EXPECT_EQ("-Werror", name(0, DK_ERROR, DK_WARNING));
  EXPECT_EQ("(null)", name(0, DK_ERROR, DK_ERROR));
}

// ------------------------------------------------------------- file names

TEST(FileNames, StripOffEnding) {
  // An ending is cut when one to three characters follow the last dot, so "foo.abcd" and "x." are
  // left alone. A slash gets no special treatment: "d/x" is three characters, which turns
  // "dir.d/x" into "dir".
  const char *const cases[][2] = {
      {"foo.c", "foo"}, {"foo.cc", "foo"},   {"foo.cpp", "foo"},   {"foo.abcd", "foo.abcd"}, {"a.b.c", "a.b"},
      {".c", ""},       {"c", "c"},          {"dir.d/x", "dir"}, {"x.", "x."},           {"", ""},
  };
  for (const auto &c : cases) {
    std::string s = c[0];
    // The name is shortened in place, so it needs a writable, terminated buffer. The length passed
    // below leaves out the terminator.
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    strip_off_ending(buf.data(), (int)s.size());
    EXPECT_STREQ(c[1], buf.data()) << c[0];
  }
}

TEST(FileNames, BaseOfPath) {
  const char *base;
  // The result is the length of the file name up to its last dot, or the full length when it has
  // none. Dots in the directory part do not count, so "a.b/noext" gives 5, and "x.y.z" gives 3 for
  // "x.y".
  EXPECT_EQ(4, base_of_path("dir/name.ext", &base));
  EXPECT_STREQ("name.ext", base);
  EXPECT_EQ(5, base_of_path("a.b/noext", &base));
  EXPECT_STREQ("noext", base);
  EXPECT_EQ(3, base_of_path("x.y.z", &base));
  EXPECT_EQ(0, base_of_path("dir/", &base));
  EXPECT_STREQ("", base);
}

// -------------------------------------------------------- implied options

TEST_F(Common, ExtraAndUnused) {
  read({"-Wextra"});
  EXPECT_EQ(1, opts.x_warn_uninitialized);
  EXPECT_EQ(1, opts.x_warn_maybe_uninitialized);  // through -Wuninitialized
  EXPECT_EQ(0, opts.x_warn_unused_parameter);     // -Wunused is off
  // Implied settings do not mark the set record, so they are not mistaken later for explicit
  // choices.
  EXPECT_EQ(0, set.x_warn_uninitialized);

  read({"-Wunused"});
  // This warning needs both -Wextra and -Wunused. The first is still in force from the earlier
  // read, and the second has just completed the pair.
  EXPECT_EQ(1, opts.x_warn_unused_parameter);
  EXPECT_EQ(1, opts.x_warn_unused_variable);
}

TEST_F(Common, ExplicitOptionsWin) {
  // The explicit -Wno-uninitialized comes first and still holds against the -Wextra after it; the
  // maybe-uninitialized warning that depends on it stays off too.
  read({"-Wno-uninitialized", "-Wextra", "-Wunused", "-Wno-unused"});
  EXPECT_EQ(0, opts.x_warn_uninitialized);
  EXPECT_EQ(0, opts.x_warn_maybe_uninitialized);
  EXPECT_EQ(1, opts.x_warn_type_limits);
  // -Wno-unused was last and is not overruled.
  EXPECT_EQ(0, opts.x_warn_unused_variable);
  // The type-limits warning was on from the previous read. The negative form clears and marks it,
  // so the following -Wextra cannot bring it back.
  read({"-Wno-type-limits", "-Wextra"});
  EXPECT_EQ(0, opts.x_warn_type_limits);
}

TEST_F(Common, ShadowChainAndVectorize) {
  set.x_warn_shadow_compatible_local = 1;  // as if given explicitly
  read({"-Wshadow"});
  // The local variant is switched on although the compatible-local one below it is held at 0, so
  // an explicit mark stops only its own part of the chain.
  EXPECT_EQ(1, opts.x_warn_shadow_local);
  EXPECT_EQ(1, opts.x_warn_shadow_ivar);
  EXPECT_EQ(0, opts.x_warn_shadow_compatible_local);
  read({"-ftree-vectorize"});
  EXPECT_EQ(1, opts.x_flag_tree_loop_vectorize);
  EXPECT_EQ(1, opts.x_flag_tree_slp_vectorize);
}

TEST_F(Common, LanguageHandlersReadTheGlobalFormatLevel) {
  // Saved by hand because the fixture does not restore global_options. The checks in between are
  // EXPECTs, which carry on after a failure, so the restoring line is still reached.
  int saved = global_options.x_warn_format;
  global_options.x_warn_format = 1;
  // The argument "2" does not decide the outcome: with the global level at 1, the security warning
  // stays off.
  C_handle_option_auto(&opts, &set, OPT_Wformat_, "2", 1, CLF_C, DK_UNSPECIFIED, UNKNOWN_LOCATION, &handlers,
                       global_dc);
  EXPECT_EQ(1, opts.x_warn_format_contains_nul);
  EXPECT_EQ(0, opts.x_warn_format_security);  // needs level 2
  global_options.x_warn_format = 2;
  C_handle_option_auto(&opts, &set, OPT_Wformat_, "2", 1, CLF_C, DK_UNSPECIFIED, UNKNOWN_LOCATION, &handlers,
                       global_dc);
  EXPECT_EQ(1, opts.x_warn_format_security);
  global_options.x_warn_format = saved;

  // Levels: (3) is 3 when the trigger is on, 0 when it is off.
  CXX_handle_option_auto(&opts, &set, OPT_Wall, nullptr, 1, CLF_CXX, DK_UNSPECIFIED, UNKNOWN_LOCATION, &handlers,
                         global_dc);
  EXPECT_EQ(3, opts.x_warn_strict_aliasing);
  EXPECT_EQ(1, opts.x_warn_unused);
  // The same option with value 0 takes the implied level back to 0, which works because implying
  // it left no explicit mark.
  CXX_handle_option_auto(&opts, &set, OPT_Wall, nullptr, 0, CLF_CXX, DK_UNSPECIFIED, UNKNOWN_LOCATION, &handlers,
                         global_dc);
  EXPECT_EQ(0, opts.x_warn_strict_aliasing);
  EXPECT_TRUE(Ada_handle_option_auto(&opts, &set, OPT_Wall, nullptr, 1, CLF_Ada, DK_UNSPECIFIED, UNKNOWN_LOCATION,
                                     &handlers, global_dc));
}

}  // namespace
