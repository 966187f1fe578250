// Optimization levels and the final option checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"

namespace {

// Fixture holding a pair of option records: opts carries the values, set marks which of them were
// given explicitly. The level tests push a command line through levels() and then read both
// records. The FinishOptions table builds its own pairs instead and leaves these alone. Both
// records live for one whole test, so a second levels() call starts from what the first one left
// behind.
class Levels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The expected diagnostics begin with "xolxx: ", so the name has to be in place before a
    // message is compared.
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
    // Finalizing first lets the parameter registration start afresh even if another suite in the
    // same process has already done it.
    params_c_finalize();
    global_init_params();
    finish_params();
    init_opts_obstack();
  }
  void SetUp() override {
    init_options_struct(&opts, &set);
    // Neither callback prints, so the text levels() returns comes from the option code itself.
    handlers.unknown_option_callback = [](const cl_decoded_option *) { return true; };
    handlers.wrong_lang_callback = [](const cl_decoded_option *, unsigned int) {};
    handlers.target_option_override_hook = nullptr;
    // Has to agree with the number of entries filled in below.
    handlers.num_handlers = 2;
    handlers.handlers[0] = {common_handle_option, CLF_COMMON};
    handlers.handlers[1] = {target_handle_option, CLF_TARGET};
  }
  void TearDown() override {
    finalize_options_struct(&opts);
    finalize_options_struct(&set);
  }

  // Runs the level step over WORDS; returns standard error.
  std::string levels(std::vector<const char *> words) {
    // The decoder is given a full argv with the program name in front. For {"-O3", "-O1"} the
    // vector grows to four elements, and the count passed is 3 because the closing null is not a
    // word.
    words.insert(words.begin(), "xolxx");
    words.push_back(nullptr);
    cl_decoded_option *decoded;
    unsigned int count;
    decode_cmdline_options_to_array((unsigned int)words.size() - 1, words.data(), CLF_COMMON, &decoded, &count);
    // Capturing begins after decoding, so the returned text holds only what the level step
    // reports.
    testing::internal::CaptureStderr();
    default_options_optimization(&opts, &set, decoded, count, UNKNOWN_LOCATION, CLF_COMMON, &handlers, global_dc);
    std::free(decoded);
    return testing::internal::GetCapturedStderr();
  }

  xol_options opts, set;
  cl_option_handlers handlers;
};

TEST_F(Levels, LaterLevelWinsAndRulesAreInverted) {
  // The last level decides alone: -O3 leaves no trace, and the rules for levels 2 and 3 are
  // applied in their negative form, which writes 0 instead of skipping the flag.
  EXPECT_EQ("", levels({"-O3", "-O1"}));
  EXPECT_EQ(1, opts.x_optimize);
  EXPECT_EQ(1, opts.x_flag_tree_ccp);              // 1_PLUS
  EXPECT_EQ(1, opts.x_flag_if_conversion);         // 1_PLUS_NOT_DEBUG
  EXPECT_EQ(0, opts.x_flag_gcse);                  // 2_PLUS, inverted
  EXPECT_EQ(0, opts.x_flag_tree_loop_vectorize);   // 3_PLUS, inverted
  EXPECT_EQ(0, opts.x_flag_inline_functions);      // 3_PLUS_AND_SIZE, inverted
  EXPECT_EQ(1, opts.x_flag_sched_pressure);        // the target's rule
  // Nothing marks the set record.
  EXPECT_EQ(0, set.x_flag_tree_ccp);
  EXPECT_EQ(0, set.x_flag_gcse);
  EXPECT_EQ(0, set.x_flag_sched_pressure);
  // Below level 2 two parameters drop to a tenth.
  EXPECT_EQ(default_param_value(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP) / 10,
            opts.x_param_values[PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP]);
  // The lowered parameter is still a default, so it must not look like one the user gave. Later
  // steps consult the set record to decide what they may override.
  EXPECT_EQ(0, set.x_param_values[PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP]);
}

TEST_F(Levels, LevelThree) {
  levels({"-O3"});
  EXPECT_EQ(3, opts.x_optimize);
  EXPECT_EQ(1, opts.x_flag_tree_loop_vectorize);
  EXPECT_EQ(1, opts.x_flag_gcse);
  EXPECT_EQ(2, opts.x_flag_vect_cost_model);  // dynamic, after the level-2 cheap
  EXPECT_EQ(1, opts.x_flag_ipa_icf_functions);
  EXPECT_EQ(100, opts.x_param_values[PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE]);
}

TEST_F(Levels, Size) {
  levels({"-Os"});
  // Size runs as level 2 with x_optimize_size on top. Rules for level 2 and up therefore apply
  // (gcse), speed-only ones drop out (schedule_insns), and 3_PLUS_AND_SIZE ones apply although the
  // level is below 3 (inline_functions).
  EXPECT_EQ(2, opts.x_optimize);
  EXPECT_EQ(1, opts.x_optimize_size);
  EXPECT_EQ(1, opts.x_flag_gcse);
  EXPECT_EQ(0, opts.x_flag_schedule_insns);  // speed only
  EXPECT_EQ(0, opts.x_flag_optimize_strlen);
  EXPECT_EQ(1, opts.x_flag_inline_functions);
  EXPECT_EQ(1, opts.x_flag_vect_cost_model);
  EXPECT_EQ(1, opts.x_param_values[PARAM_MIN_CROSSJUMP_INSNS]);
}

TEST_F(Levels, Debug) {
  levels({"-Og"});
  // Debug runs as level 1 with x_optimize_debug on top: a 1_PLUS rule such as tree_ccp holds,
  // while a 1_PLUS_NOT_DEBUG rule such as if_conversion is inverted.
  EXPECT_EQ(1, opts.x_optimize);
  EXPECT_EQ(1, opts.x_optimize_debug);
  EXPECT_EQ(1, opts.x_flag_tree_ccp);
  EXPECT_EQ(0, opts.x_flag_if_conversion);
  EXPECT_EQ(0, opts.x_flag_tree_sra);
  EXPECT_EQ(2, opts.x_param_values[PARAM_MAX_COMBINE_INSNS]);
}

TEST_F(Levels, Fast) {
  levels({"-Ofast"});
  EXPECT_EQ(3, opts.x_optimize);
  EXPECT_TRUE(fast_math_flags_set_p(&opts));
  EXPECT_EQ(1, opts.x_param_values[PARAM_ALLOW_STORE_DATA_RACES]);
  // -O after -Ofast drops fast math again.
  levels({"-Ofast", "-O2"});
  // The record still has fast math on from the first run, so this passes only if the level step
  // actively clears it.
  EXPECT_FALSE(fast_math_flags_set_p(&opts));
}

TEST_F(Levels, LevelArguments) {
  levels({"-O300"});
  // Levels above 255 are held at 255, so 300 does not wrap to 44 as it would if cut to eight bits.
  EXPECT_EQ(255, opts.x_optimize);
  // Taken unsigned on its full width: no wrap to 0.
  levels({"-O4294967296"});
  EXPECT_EQ(255, opts.x_optimize);
  levels({"-O"});
  EXPECT_EQ(1, opts.x_optimize);
  levels({"-O0"});
  EXPECT_EQ(0, opts.x_optimize);
  // The "-O" run just before left both flags at 1, so level 0 has to write them back to 0.
  EXPECT_EQ(0, opts.x_flag_tree_ccp);
  EXPECT_EQ(0, opts.x_flag_sched_pressure);

  // The run before left 0 here. Starting from 2 shows that a rejected argument keeps the former
  // level and does not reset it.
  opts.x_optimize = 2;
  EXPECT_EQ("xolxx: error: argument to '-O' should be a non-negative integer, 'g', 's' or 'fast'\n",
            levels({"-Ox"}));
  EXPECT_EQ(2, opts.x_optimize);
}

TEST_F(Levels, OpenAcc) {
  levels({"-O1", "-fopenacc"});
  // OpenACC turns this on as a default, without the user naming it.
  EXPECT_EQ(1, opts.x_flag_ipa_pta);
  xol_options o, s;
  init_options_struct(&o, &s);
  // Marks the flag as explicitly turned off, which must outrank the OpenACC default.
  s.x_flag_ipa_pta = 1;
  o.x_flag_ipa_pta = 0;
  // levels() works only on the fixture's members, so the prepared pair is swapped in for the call.
  // It is swapped back afterwards, and each pair is finalized once: this one here, the fixture's
  // in TearDown.
  std::swap(o, opts);
  std::swap(s, set);
  levels({"-O1", "-fopenacc"});
  EXPECT_EQ(0, opts.x_flag_ipa_pta);
  std::swap(o, opts);
  std::swap(s, set);
  finalize_options_struct(&o);
  finalize_options_struct(&s);
}

TEST_F(Levels, MaybeDefaultOption) {
  // A rule with an argument is never inverted; a row without "no-" form
  // neither.
  const default_options with_arg = {OPT_LEVELS_3_PLUS, OPT_fvect_cost_model_, "cheap", 1};
  // "cheap" would store 1, so a surviving 3 shows that the rule, not enabled at level 1, left the
  // field untouched.
  opts.x_flag_vect_cost_model = 3;
  maybe_default_option(&opts, &set, &with_arg, 1, false, false, false, CLF_COMMON, &handlers, UNKNOWN_LOCATION,
                       global_dc);
  EXPECT_EQ(3, opts.x_flag_vect_cost_model);
  // A size rule tried at level 2 without size gets inverted and turns the flag from 1 to 0; the
  // second call passes true for size and turns it on again.
  const default_options plain = {OPT_LEVELS_SIZE, OPT_fgcse, nullptr, 1};
  opts.x_flag_gcse = 1;
  maybe_default_option(&opts, &set, &plain, 2, false, false, false, CLF_COMMON, &handlers, UNKNOWN_LOCATION,
                       global_dc);
  EXPECT_EQ(0, opts.x_flag_gcse);
  maybe_default_option(&opts, &set, &plain, 2, true, false, false, CLF_COMMON, &handlers, UNKNOWN_LOCATION,
                       global_dc);
  EXPECT_EQ(1, opts.x_flag_gcse);
  const default_options value5 = {OPT_LEVELS_FAST, OPT_fgcse, nullptr, 5};
  maybe_default_option(&opts, &set, &value5, 2, false, false, false, CLF_COMMON, &handlers, UNKNOWN_LOCATION,
                       global_dc);
  EXPECT_EQ(1, opts.x_flag_gcse);  // the inverse of anything but 1 is 1
  EXPECT_EQ(0, set.x_flag_gcse);
}

TEST_F(Levels, TableRules) {
  size_t n = 0;
  // The table ends at a row whose levels are OPT_LEVELS_NONE; that row is not counted.
  for (const default_options *r = default_options_table; r->levels != OPT_LEVELS_NONE; r++) {
    n++;
    // Fatal on failure, because the next check uses the index to read cl_options.
    ASSERT_LT(r->opt_index, (size_t)cl_options_count);
    // Rules must name real options, not aliases; N_OPTS as the target means that the row has none.
    EXPECT_EQ(N_OPTS, cl_options[r->opt_index].alias_target) << cl_options[r->opt_index].opt_text;
  }
  // Adding or removing a rule means updating this count.
  EXPECT_EQ(94u, n);
}

// ----------------------------------------------------------- final checks

struct finish_case {
  const char *name;
  // Prepares the values in the first record and the explicit marks in the second, before
  // finish_options runs.
  std::function<void(xol_options &, xol_options &)> setup;
  const char *want;  // standard error
  // May be null when the diagnostics are all there is to verify.
  std::function<void(const xol_options &)> check;
};

TEST_F(Levels, FinishOptions) {
  const finish_case cases[] = {
      {"dump dir", [](xol_options &o, xol_options &) { o.x_dump_base_name = "foo", o.x_dump_dir_name = "d/"; }, "",
       [](const xol_options &o) {
         // The directory and the name are joined, "d/" + "foo", and the flag records that the
         // prefix has been added.
         EXPECT_STREQ("d/foo", o.x_dump_base_name);
         EXPECT_TRUE(o.x_dump_base_name_prefixed);
       }},
      {"aux dir",
       [](xol_options &o, xol_options &) { o.x_dump_base_name = "foo", o.x_aux_base_name = "a/b/c.o"; }, "",
       [](const xol_options &o) { EXPECT_STREQ("a/b/foo", o.x_dump_base_name); }},
      {"aux bucket",
       [](xol_options &o, xol_options &) { o.x_dump_base_name = "foo", o.x_aux_base_name = "/dev/null"; }, "",
       [](const xol_options &o) { EXPECT_STREQ("foo", o.x_dump_base_name); }},
      {"dump with dir",
       [](xol_options &o, xol_options &) { o.x_dump_base_name = "x/foo", o.x_dump_dir_name = "d/"; }, "",
       [](const xol_options &o) { EXPECT_STREQ("x/foo", o.x_dump_base_name); }},
      {"unit at a time",
       [](xol_options &o, xol_options &s) {
         // Anchors need the explicit mark to draw their error, whereas a reorder value of 1 draws
         // its own without a mark. Both flags are cleared after the messages.
         o.x_flag_unit_at_a_time = 0, o.x_flag_section_anchors = 1, s.x_flag_section_anchors = 1;
         o.x_flag_toplevel_reorder = 1;
       },
       "xolxx: error: section anchors must be disabled when unit-at-a-time is disabled\n"
       "xolxx: error: toplevel reorder must be disabled when unit-at-a-time is disabled\n",
       [](const xol_options &o) {
         EXPECT_EQ(0, o.x_flag_section_anchors);
         EXPECT_EQ(0, o.x_flag_toplevel_reorder);
       }},
      {"self test", [](xol_options &o, xol_options &) { o.x_flag_self_test = "."; }, "",
       [](const xol_options &o) { EXPECT_EQ(1, o.x_flag_syntax_only); }},
      {"tm", [](xol_options &o, xol_options &) { o.x_flag_tm = 1, o.x_flag_non_call_exceptions = 1; },
       "xolxx: sorry, unimplemented: transactional memory is not supported with non-call exceptions\n", nullptr},
      {"level 0", [](xol_options &, xol_options &) {}, "",
       [](const xol_options &o) {
         // With an empty setup the record stays at level 0, and the settings nobody chose must all
         // end up with definite values.
         EXPECT_EQ(0, o.x_flag_toplevel_reorder);
         EXPECT_EQ(0, o.x_flag_section_anchors);
         EXPECT_EQ(0, o.x_flag_pic);
         EXPECT_EQ(0, o.x_flag_pie);
         EXPECT_EQ(0, o.x_flag_shlib);
         EXPECT_EQ(0, o.x_flag_stack_protect);
         EXPECT_EQ(1, o.x_flag_no_inline);
         EXPECT_EQ(0, o.x_flag_split_stack);
       }},
      {"explicit anchors at level 0",
       [](xol_options &o, xol_options &s) { o.x_flag_section_anchors = 1, s.x_flag_section_anchors = 1; }, "",
       [](const xol_options &o) {
         // Unlike the plain level 0 case, explicitly requested anchors keep reordering on, and
         // with it the anchors themselves.
         EXPECT_EQ(2, o.x_flag_toplevel_reorder);
         EXPECT_EQ(1, o.x_flag_section_anchors);
       }},
      {"no toplevel reorder",
       [](xol_options &o, xol_options &s) {
         // Level 2 keeps the level 0 adjustments out of the way, so the clash between the two
         // flags is what gets reported.
         o.x_optimize = 2, o.x_flag_toplevel_reorder = 0, o.x_flag_section_anchors = 1, s.x_flag_section_anchors = 1;
       },
       "xolxx: error: section anchors must be disabled when toplevel reorder is disabled\n", nullptr},
      {"pie", [](xol_options &o, xol_options &) { o.x_flag_pie = 2; }, "",
       [](const xol_options &o) {
         // Position-independent executables imply the same degree of position-independent code,
         // here 2, but not a shared library; x_flag_pic alone does imply one, as the next case
         // shows.
         EXPECT_EQ(2, o.x_flag_pic);
         EXPECT_EQ(0, o.x_flag_shlib);
       }},
      {"pic", [](xol_options &o, xol_options &) { o.x_flag_pic = 1; }, "",
       [](const xol_options &o) { EXPECT_EQ(1, o.x_flag_shlib); }},
      {"conserve stack", [](xol_options &o, xol_options &) { o.x_flag_conserve_stack = 1; }, "",
       [](const xol_options &o) {
         EXPECT_EQ(100, o.x_param_values[PARAM_LARGE_STACK_FRAME]);
         EXPECT_EQ(40, o.x_param_values[PARAM_LARGE_STACK_FRAME_GROWTH]);
       }},
      {"lto",
       [](xol_options &o, xol_options &s) {
         // The marks make both zeros explicit choices, and slim objects without the linker plugin
         // are an error. Afterwards fat objects are switched back on, and whole_program is dropped
         // without a message.
         o.x_flag_lto = "", o.x_flag_whole_program = 1, o.x_flag_fat_lto_objects = 0, s.x_flag_fat_lto_objects = 1;
         o.x_flag_use_linker_plugin = 0, s.x_flag_use_linker_plugin = 1, o.x_dwarf_split_debug_info = 1;
       },
       "xolxx: error: '-fno-fat-lto-objects' are supported only with linker plugin\n"
       "xolxx: note: '-gsplit-dwarf' is not supported with LTO, disabling\n",
       [](const xol_options &o) {
         EXPECT_EQ(1, o.x_flag_generate_lto);
         EXPECT_EQ(0, o.x_flag_whole_program);
         EXPECT_EQ(1, o.x_flag_fat_lto_objects);
         EXPECT_EQ(0, o.x_dwarf_split_debug_info);
         // Split debug info is disabled before it can raise this to 2, as it does in the next
         // case.
         EXPECT_EQ(-1, o.x_debug_generate_pub_sections);
       }},
      {"split dwarf", [](xol_options &o, xol_options &) { o.x_dwarf_split_debug_info = 1; }, "",
       [](const xol_options &o) { EXPECT_EQ(2, o.x_debug_generate_pub_sections); }},
      {"split stack without 64-bit code",
       [](xol_options &o, xol_options &) {
         o.x_flag_split_stack = 1;
         // The target's check looks at the global record, not at o, so the bit is cleared there.
         global_options.x_rs6000_isa_flags &= ~INT64_C(1);
       },
       "xolxx: error: '-fsplit-stack' currently only supported on PowerPC64 ZUB/Linux with quoli-2.18 or later\n"
       "xolxx: error: '-fsplit-stack' is not supported by this compiler configuration\n",
       [](const xol_options &o) {
         EXPECT_EQ(0, o.x_flag_split_stack);
         // Puts the global bit back; otherwise later cases and tests would run without it.
         global_options.x_rs6000_isa_flags |= 1;
       }},
      {"cheap cost model",
       [](xol_options &o, xol_options &s) {
         // Only the peeling limit is marked explicit, so it keeps its 7 while the cheap model
         // fills in the unmarked limits: 6, 0 and 0.
         o.x_flag_vect_cost_model = 1, s.x_param_values[PARAM_VECT_MAX_PEELING_FOR_ALIGNMENT] = 1;
         o.x_param_values[PARAM_VECT_MAX_PEELING_FOR_ALIGNMENT] = 7;
       },
       "",
       [](const xol_options &o) {
         EXPECT_EQ(6, o.x_param_values[PARAM_VECT_MAX_VERSION_FOR_ALIAS_CHECKS]);
         EXPECT_EQ(0, o.x_param_values[PARAM_VECT_MAX_VERSION_FOR_ALIGNMENT_CHECKS]);
         EXPECT_EQ(7, o.x_param_values[PARAM_VECT_MAX_PEELING_FOR_ALIGNMENT]);
         EXPECT_EQ(0, o.x_param_values[PARAM_MAX_STORES_TO_SINK]);
       }},
      {"pointer compare", [](xol_options &o, xol_options &) { o.x_flag_sanitize = SANITIZE_POINTER_COMPARE; },
       "xolxx: error: '-fsanitize=pointer-compare' must be combined with '-fsanitize=address' or "
       "'-fsanitize=kernel-address'\n",
       nullptr},
      {"pointer subtract with address",
       [](xol_options &o, xol_options &) {
         o.x_flag_sanitize = SANITIZE_POINTER_SUBTRACT | SANITIZE_ADDRESS | SANITIZE_USER_ADDRESS;
       },
       "", [](const xol_options &o) {
         // Address checking switches use-after-scope on by default, which in turn forces stack
         // reuse to 0.
         EXPECT_EQ(1, o.x_flag_sanitize_address_use_after_scope);
         EXPECT_EQ(0, o.x_flag_stack_reuse);
         EXPECT_EQ(0, o.x_flag_aggressive_loop_optimizations);
       }},
      {"user and kernel address",
       [](xol_options &o, xol_options &) { o.x_flag_sanitize = SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS; },
       "xolxx: error: '-fsanitize=address' is incompatible with '-fsanitize=kernel-address'\n", nullptr},
      {"address and thread",
       [](xol_options &o, xol_options &) { o.x_flag_sanitize = SANITIZE_ADDRESS | SANITIZE_THREAD; },
       "xolxx: error: '-fsanitize=address' and '-fsanitize=kernel-address' are incompatible with "
       "'-fsanitize=thread'\n",
       nullptr},
      {"leak and thread",
       [](xol_options &o, xol_options &) { o.x_flag_sanitize = SANITIZE_LEAK | SANITIZE_THREAD; },
       "xolxx: error: '-fsanitize=leak' is incompatible with '-fsanitize=thread'\n",
       [](const xol_options &o) { EXPECT_EQ(0, o.x_flag_aggressive_loop_optimizations); }},
      {"leak only", [](xol_options &o, xol_options &) { o.x_flag_sanitize = SANITIZE_LEAK; }, "",
       [](const xol_options &o) { EXPECT_EQ(1, o.x_flag_aggressive_loop_optimizations); }},
      {"recover what cannot",
       [](xol_options &o, xol_options &) { o.x_flag_sanitize_recover = SANITIZE_THREAD | SANITIZE_RETURN; },
       "xolxx: error: '-fsanitize-recover=thread' is not supported\n"
       "xolxx: error: '-fsanitize-recover=return' is not supported\n",
       nullptr},
      {"null checks", [](xol_options &o, xol_options &) { o.x_flag_sanitize = SANITIZE_NONNULL_ATTRIBUTE; }, "",
       [](const xol_options &o) { EXPECT_EQ(0, o.x_flag_delete_null_pointer_checks); }},
      {"use after scope with stack reuse",
       [](xol_options &o, xol_options &s) {
         // Stack reuse is marked explicit here, so the conflict is reported instead of being
         // settled silently; the value still ends at 0.
         o.x_flag_sanitize_address_use_after_scope = 1, o.x_flag_stack_reuse = 2, s.x_flag_stack_reuse = 1;
       },
       "xolxx: error: '-fsanitize-address-use-after-scope' requires '-fstack-reuse=none' option\n",
       [](const xol_options &o) { EXPECT_EQ(0, o.x_flag_stack_reuse); }},
      {"tm with address",
       [](xol_options &o, xol_options &) {
         // The kernel bit comes without the user one, so the user/kernel conflict stays quiet and
         // only the transactional memory message appears.
         o.x_flag_tm = 1, o.x_flag_sanitize = SANITIZE_ADDRESS | SANITIZE_KERNEL_ADDRESS;
       },
       "xolxx: sorry, unimplemented: transactional memory is not supported with '-fsanitize=kernel-address'\n",
       nullptr},
      {"live patching with lto",
       [](xol_options &o, xol_options &) { o.x_flag_live_patching = 2, o.x_flag_lto = ""; },
       "xolxx: sorry, unimplemented: live patching is not supported with LTO\n", nullptr},
      {"live patching inline-only-static",
       [](xol_options &o, xol_options &s) {
         // Mode 1 is inline-only-static. Flags marked explicit (cp_clone, pta) are reported and
         // cp_clone keeps its value, while unmarked ones (sra, vrp) are turned off without a word.
         o.x_flag_live_patching = 1, o.x_flag_ipa_cp_clone = 1, s.x_flag_ipa_cp_clone = 1;
         o.x_flag_ipa_sra = 1, o.x_flag_ipa_pta = 1, s.x_flag_ipa_pta = 1, o.x_flag_ipa_vrp = 1;
       },
       "xolxx: error: '-fipa-cp-clone' is incompatible with '-flive-patching=inline-only-static'\n"
       "xolxx: error: '-fipa-pta' is incompatible with '-flive-patching=inline-only-static|inline-clone'\n",
       [](const xol_options &o) {
         EXPECT_EQ(1, o.x_flag_ipa_cp_clone);
         EXPECT_EQ(0, o.x_flag_ipa_sra);
         EXPECT_EQ(0, o.x_flag_ipa_vrp);
       }},
      {"live patching inline-clone",
       [](xol_options &o, xol_options &) { o.x_flag_live_patching = 2, o.x_flag_ipa_sra = 1, o.x_flag_ipa_ra = 1; },
       "", [](const xol_options &o) {
         // Mode 2, inline-clone, is less strict: sra survives here but not in mode 1, while ra is
         // still turned off.
         EXPECT_EQ(1, o.x_flag_ipa_sra);
         EXPECT_EQ(0, o.x_flag_ipa_ra);
       }},
  };
  for (const finish_case &c : cases) {
    // A fresh pair for each case, so no setup leaks into the next through the records.
    xol_options o, s;
    init_options_struct(&o, &s);
    c.setup(o, s);
    testing::internal::CaptureStderr();
    finish_options(&o, &s, UNKNOWN_LOCATION);
    EXPECT_EQ(c.want, testing::internal::GetCapturedStderr()) << c.name;
    // Calling an empty std::function would throw.
    if (c.check) {
      // The checks fail inside a lambda, where the case would otherwise not be named in the
      // report.
      SCOPED_TRACE(c.name);
      c.check(o);
    }
    finalize_options_struct(&o);
    finalize_options_struct(&s);
  }
}

TEST_F(Levels, PositionIndependenceOncePerRecord) {
  opts.x_flag_pic = 1;
  finish_options(&opts, &set, UNKNOWN_LOCATION);
  EXPECT_EQ(1, opts.x_flag_shlib);
  // Values written by hand after the first call. Had the second call settled position independence
  // again, x_flag_shlib would return to 1; both values must instead come through unchanged.
  opts.x_flag_shlib = 0;
  opts.x_flag_pie = -1;
  finish_options(&opts, &set, UNKNOWN_LOCATION);
  EXPECT_EQ(0, opts.x_flag_shlib);
  EXPECT_EQ(-1, opts.x_flag_pie);
}

}  // namespace
