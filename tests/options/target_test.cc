// The target's option hooks and the parameter table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options/generated/options.h"
#include "options/common-target.h"
#include "options/common/common-targhooks.h"
#include "options/common/config/rs6000/rs6000-common.h"
#include "options/opts.h"
#include "options/params.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Exercises the target's option hooks and the parameter table they are used with. The fixture
// registers the parameters and initialises a pair of records, and its handle method takes a
// command-line word through decoding, the common set_option and then the target's own handler,
// after which the tests inspect both records and any message on stderr. Some target functions read
// global_options instead of the record passed in, so their tests change the global and put it
// back. The final test registers a small table of its own.
const unsigned CXX = CLF_CXX | CLF_COMMON | CLF_TARGET;

// Each test gets fresh records and a fresh parameter table. The old table is dropped before
// registering, since another test may have left its own behind and closed registration.
class Target : public ::testing::Test {
 protected:
  void SetUp() override {
    progname = "xolxx";
    params_c_finalize();
    global_init_params();
    finish_params();
    init_opts_obstack();
    init_options_struct(&opts, &set);
  }
  void TearDown() override {
    finalize_options_struct(&opts);
    finalize_options_struct(&set);
  }
  // Decodes WORD as a C++ compiler would and hands it to the target.
  bool handle(const char *word, cl_decoded_option *d = nullptr) {
    cl_decoded_option local;
    if (!d)
      d = &local;
    // The null entry ends the argument vector, as the decoder is given no count.
    const char *argv[] = {word, nullptr};
    decode_cmdline_option(argv, CXX, d);
    EXPECT_EQ(d->errors, 0) << word;
    // The common code stores the value first and the target handler then adjusts the flags that
    // depend on it. The handler's answer is the result, so false means the target refused the
    // word.
    set_option(&opts, &set, (int)d->opt_index, d->value, d->arg, DK_UNSPECIFIED, 0, nullptr);
    return target_handle_option(&opts, &set, d, CXX, DK_UNSPECIFIED, 0, nullptr, global_dc, nullptr);
  }
  xol_options opts, set;
};

TEST_F(Target, HookRecord) {
  EXPECT_EQ(targetm_common.handle_option, rs6000_handle_option);
  EXPECT_EQ(targetm_common.default_target_flags, 0);
  EXPECT_FALSE(targetm_common.unwind_tables_default);
  EXPECT_TRUE(targetm_common.have_named_sections);
  EXPECT_FALSE(targetm_common.always_strip_dotdot);
  EXPECT_EQ(targetm_common.except_unwind_info(&opts), UI_DWARF2);
  EXPECT_EQ(sjlj_except_unwind_info(&opts), UI_SJLJ);
  EXPECT_EQ(dwarf2_except_unwind_info(&opts), UI_DWARF2);
  EXPECT_TRUE(default_target_handle_option(&opts, &set, nullptr, 0));
  EXPECT_EQ(targetm_common.get_valid_option_values(OPT_mcpu_, nullptr).length(), 0u);
  const default_options *t = targetm_common.option_optimization_table;
  EXPECT_EQ(t[0].levels, OPT_LEVELS_1_PLUS);
  EXPECT_EQ(t[0].opt_index, (size_t)OPT_fsched_pressure);
  EXPECT_EQ(t[0].value, 1);
  // An entry with OPT_LEVELS_NONE ends the table, so it has one real row.
  EXPECT_EQ(t[1].levels, OPT_LEVELS_NONE);
}

TEST_F(Target, DebugWords) {
  CaptureStderr();
  // The words are applied from left to right, so "!reg" takes its part out of what "all" has just
  // switched on.
  EXPECT_TRUE(handle("-mdebug=all,!reg"));
  EXPECT_EQ(opts.x_rs6000_debug, 0x7b);
  // A second option starts from an empty mask instead of adding to 0x7b. The unknown word is
  // reported, yet the words around it take effect and the handler still returns true.
  EXPECT_TRUE(handle("-mdebug=stack,foo,cost"));
  EXPECT_EQ(opts.x_rs6000_debug, 0x11);
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("unknown '-mdebug-foo' switch"), std::string::npos) << err;
}

TEST_F(Target, SixtyFourBitKeepsExplicitGraphicsChoice) {
  EXPECT_TRUE(handle("-mno-powerpc-gfxopt"));
  EXPECT_TRUE(handle("-m64"));
  // The earlier "no" left its bit in set, and "-m64" leaves a choice marked there alone while it
  // switches on the 64-bit flag.
  EXPECT_EQ(opts.x_rs6000_isa_flags & OPTION_MASK_PPC_GFXOPT, 0);
  EXPECT_NE(opts.x_rs6000_isa_flags & OPTION_MASK_POWERPC64, 0);
  EXPECT_NE(set.x_rs6000_isa_flags & OPTION_MASK_POWERPC64, 0);
  // Without the explicit choice, "-m64" switches it on.
  opts.x_rs6000_isa_flags = 0;
  // Clearing set is what makes the target forget the explicit choice. Clearing opts alone would
  // still leave the option off after "-m64".
  set.x_rs6000_isa_flags = 0;
  EXPECT_TRUE(handle("-m64"));
  EXPECT_NE(opts.x_rs6000_isa_flags & OPTION_MASK_PPC_GFXOPT, 0);
  EXPECT_TRUE(handle("-m32"));
  EXPECT_EQ(opts.x_rs6000_isa_flags & OPTION_MASK_POWERPC64, 0);
}

TEST_F(Target, LongDouble) {
  CaptureStderr();
  EXPECT_FALSE(handle("-mlong-double-96"));
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("unknown switch '-mlong-double-96'"), std::string::npos) << err;
  // A refused size leaves the stored value as it was.
  EXPECT_EQ(opts.x_rs6000_long_double_type_size, 128);
  EXPECT_TRUE(handle("-mlong-double-64"));
  EXPECT_EQ(opts.x_rs6000_long_double_type_size, 64);
}

TEST_F(Target, TocAndRelocation) {
  EXPECT_TRUE(handle("-mrelocatable-lib"));
  EXPECT_NE(opts.x_rs6000_isa_flags & OPTION_MASK_RELOCATABLE, 0);
  EXPECT_NE(opts.x_rs6000_isa_flags & OPTION_MASK_MINIMAL_TOC, 0);
  EXPECT_EQ(set.x_rs6000_isa_flags & (OPTION_MASK_RELOCATABLE | OPTION_MASK_MINIMAL_TOC),
            OPTION_MASK_RELOCATABLE | OPTION_MASK_MINIMAL_TOC);
  EXPECT_EQ(opts.x_TARGET_NO_FP_IN_TOC, 1);
  // The negative form undoes only the relocatable bit. The minimal TOC that came along with the
  // positive form stays on.
  EXPECT_TRUE(handle("-mno-relocatable-lib"));
  EXPECT_EQ(opts.x_rs6000_isa_flags & OPTION_MASK_RELOCATABLE, 0);
  EXPECT_NE(opts.x_rs6000_isa_flags & OPTION_MASK_MINIMAL_TOC, 0);
  // Asking for the minimal TOC directly resets the member that "-mrelocatable-lib" had set to 1.
  EXPECT_TRUE(handle("-mminimal-toc"));
  EXPECT_EQ(opts.x_TARGET_NO_FP_IN_TOC, 0);
  // The bit is still on from the options above, so it is cleared to show that "-mfull-toc" sets it
  // by itself.
  opts.x_rs6000_isa_flags = 0;
  EXPECT_TRUE(handle("-mfull-toc"));
  // A full TOC request also selects the minimal TOC on this target.
  EXPECT_NE(opts.x_rs6000_isa_flags & OPTION_MASK_MINIMAL_TOC, 0);
  EXPECT_TRUE(handle("-mrecip"));
  // The plain switch is turned into a named setting, so both forms end up as text in the same
  // variable.
  EXPECT_STREQ(opts.x_rs6000_recip_name, "default");
  EXPECT_TRUE(handle("-mno-recip"));
  EXPECT_STREQ(opts.x_rs6000_recip_name, "none");
}

TEST_F(Target, InitReadsTheGlobalAbi) {
  int saved = global_options.x_rs6000_current_abi;
  // The ABI is taken from global_options, not from the record being initialised, so the test has
  // to change the global.
  global_options.x_rs6000_current_abi = ABI_DARWIN;
  xol_options other;
  init_options_struct(&other, nullptr);
  // This ABI turns the flag off, while the records of the other tests start with 1. Passing null
  // for the set record is allowed here.
  EXPECT_EQ(other.x_flag_errno_math, 0);
  finalize_options_struct(&other);
  // Left in place, the changed ABI would alter the starting values of every record initialised by
  // later tests.
  global_options.x_rs6000_current_abi = saved;
}

TEST_F(Target, SplitStack) {
  int64_t saved = global_options.x_rs6000_isa_flags;
  // The check reads the global flags as well. The opts passed in is not changed between the calls
  // that give different answers.
  global_options.x_rs6000_isa_flags = OPTION_MASK_64BIT;
  EXPECT_TRUE(rs6000_supports_split_stack(true, &opts));
  global_options.x_rs6000_isa_flags = 0;
  CaptureStderr();
  // The first argument decides whether a refusal is reported. The answer is false either way, but
  // this call must print nothing.
  EXPECT_FALSE(rs6000_supports_split_stack(false, &opts));
  EXPECT_EQ(GetCapturedStderr(), "");
  CaptureStderr();
  EXPECT_FALSE(rs6000_supports_split_stack(true, &opts));
  EXPECT_NE(GetCapturedStderr().find("'-fsplit-stack' currently only supported on PowerPC64"), std::string::npos);
  global_options.x_rs6000_isa_flags = saved;
}

// ---------------------------------------------------------------- params

TEST_F(Target, ParamTable) {
  EXPECT_EQ(get_num_compiler_params(), 222u);
  // The enumerators index the table directly, so their number has to match the number of
  // registered rows.
  EXPECT_EQ((int)LAST_PARAM, 222);
  EXPECT_STREQ(compiler_params[PARAM_BEMVAR_PROTECT_ALLOCAS].option, "bemvar-instrument-allocas");
  EXPECT_STREQ(compiler_params[PARAM_EARLY_INLINER_MAX_ITERATIONS].option, "max-early-inliner-iterations");
  EXPECT_EQ((int)PARAM_BEMVAR_INSTRUMENTATION_WITH_CALL_THRESHOLD, 195);
  EXPECT_EQ(default_param_value(PARAM_MAX_GROW_COPY_BB_INSNS), 16);
  compiler_param i;
  ASSERT_TRUE(find_param("parloops-schedule", &i));
  int v;
  EXPECT_TRUE(param_string_value_p(i, "guided", &v));
  EXPECT_EQ(v, 2);
  // True says only that the parameter takes words as values. An unknown word shows up as -1 in v,
  // so a caller has to check both.
  EXPECT_TRUE(param_string_value_p(i, "sometimes", &v));
  EXPECT_EQ(v, -1);
  EXPECT_FALSE(param_string_value_p(PARAM_MAX_GROW_COPY_BB_INSNS, "guided", &v));
  EXPECT_FALSE(find_param("no-such-param", &i));
}

TEST_F(Target, ParamBounds) {
  compiler_param i;
  ASSERT_TRUE(find_param("sms-min-sc", &i));
  CaptureStderr();
  set_param_value("sms-min-sc", 5, opts.x_param_values, set.x_param_values);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(opts.x_param_values[i], 5);
  // The set entry becomes 1, a mark that the parameter was given, and not a copy of the 5.
  EXPECT_EQ(set.x_param_values[i], 1);
  CaptureStderr();
  set_param_value("sms-min-sc", 0, opts.x_param_values, set.x_param_values);
  EXPECT_NE(GetCapturedStderr().find("minimum value of parameter 'sms-min-sc' is 1"), std::string::npos);
  // A value below the minimum is reported and dropped, so the earlier 5 survives the attempt to
  // store 0.
  EXPECT_EQ(opts.x_param_values[i], 5);
  ASSERT_TRUE(find_param("max-combine-insns", &i));
  CaptureStderr();
  set_param_value("max-combine-insns", 5, opts.x_param_values, set.x_param_values);
  EXPECT_NE(GetCapturedStderr().find("maximum value of parameter 'max-combine-insns' is 4"), std::string::npos);
  EXPECT_EQ(opts.x_param_values[i], 4);
  CaptureStderr();
  set_param_value("no-such-param", 1, opts.x_param_values, set.x_param_values);
  EXPECT_NE(GetCapturedStderr().find("invalid parameter 'no-such-param'"), std::string::npos);
  // A minimum of 0 is no bound.
  ASSERT_TRUE(find_param("vect-max-peeling-for-alignment", &i));
  set_param_value("vect-max-peeling-for-alignment", -1, opts.x_param_values, set.x_param_values);
  EXPECT_EQ(opts.x_param_values[i], -1);
}

TEST_F(Target, MaybeSetAfterExplicit) {
  set_param_value("max-unroll-times", 3, opts.x_param_values, set.x_param_values);
  // The value 9 is ignored because set marks the parameter as explicit, so the 3 stays.
  maybe_set_param_value(PARAM_MAX_UNROLL_TIMES, 9, opts.x_param_values, set.x_param_values);
  EXPECT_EQ(opts.x_param_values[PARAM_MAX_UNROLL_TIMES], 3);
  maybe_set_param_value(PARAM_MAX_PEEL_TIMES, 9, opts.x_param_values, set.x_param_values);
  EXPECT_EQ(opts.x_param_values[PARAM_MAX_PEEL_TIMES], 9);
  // A default applied this way leaves no mark in set, so it does not count as the user's choice.
  EXPECT_EQ(set.x_param_values[PARAM_MAX_PEEL_TIMES], 0);
}

TEST(Params, DefaultsOutOfBoundsAreReportedAndKept) {
  progname = "xolxx";
  // Starts from an empty table, so the count of 3 below covers just the fixture rows.
  params_c_finalize();
  static const param_info fixture[] = {
      {"fixture-low", 1, 5, 10, "a default below its minimum", nullptr},
      {"fixture-high", 20, 5, 10, "a default above its maximum", nullptr},
      {"fixture-fine", 7, 5, 10, "a default in bounds", nullptr},
  };
  CaptureStderr();
  add_params(fixture, 3);
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("minimum value of parameter 'fixture-low' is 5"), std::string::npos) << err;
  EXPECT_NE(err.find("maximum value of parameter 'fixture-high' is 10"), std::string::npos) << err;
  EXPECT_EQ(get_num_compiler_params(), 3u);
  // The message does not correct the table: the default of 20 stays although the maximum is 10.
  EXPECT_EQ(compiler_params[1].default_value, 20);
  finish_params();
  add_params(fixture, 1);  // refused after registration is over
  EXPECT_EQ(get_num_compiler_params(), 3u);
  // Dropping the table also reopens registration, which lets a later test register the full set
  // again.
  params_c_finalize();
  EXPECT_EQ(compiler_params, nullptr);
  EXPECT_FALSE(params_finished);
}

}  // namespace
