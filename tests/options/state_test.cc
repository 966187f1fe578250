// The option-state record: initialisation, set_option and the queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "options/generated/options.h"
#include "options/generated/options-cpp.h"
#include "options/opts.h"
#include "options/params.h"
#include "support/vec.h"

namespace {

// Drives the option-state functions on two records: opts holds the current values and set notes
// what was given explicitly. Setup builds the parameter table and initialises both records, then
// the tests write through put, which calls set_option, and check the members as well as the
// answers of option_enabled, option_flag_var and get_option_state. One test goes through a
// diagnostic context, another copies values to and from a preprocessor-like record, and the last
// needs no records because it reads the member table alone.
class State : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parameter table is global and outlives a test, so it is dropped, registered again and
    // closed here. This has to come before init_options_struct, which copies the parameter
    // defaults into opts.
    params_c_finalize();
    global_init_params();
    finish_params();
    init_opts_obstack();
    init_options_struct(&opts, &set);
  }
  void TearDown() override {
    // Both records have a parameter array of their own, so both must be finalised.
    finalize_options_struct(&opts);
    finalize_options_struct(&set);
  }
  // Passes no diagnostic context and no kind, so a put changes the records and classifies nothing.
  void put(int code, int64_t value, const char *arg = nullptr) {
    set_option(&opts, &set, code, value, arg, DK_UNSPECIFIED, 0, nullptr);
  }
  xol_options opts, set;
};

TEST_F(State, Initialised) {
  EXPECT_EQ(opts.x_flag_signed_char, 0);
  EXPECT_EQ(opts.x_flag_short_enums, 2);
  EXPECT_EQ(opts.x_flag_section_anchors, 1);
  EXPECT_EQ(opts.x_flag_asynchronous_unwind_tables, 1);
  EXPECT_EQ(opts.x_flag_unwind_tables, 0);
  EXPECT_EQ(opts.x_target_flags, 0);
  EXPECT_EQ(opts.x_flag_errno_math, 1);
  // Declared initial values come from the prepared image.
  EXPECT_EQ(opts.x_rs6000_isa_flags, INT64_C(0x700020001));
  EXPECT_EQ(opts.x_warn_alloc_size_limit, INT64_C(9223372036854775807));
  EXPECT_EQ(opts.x_flag_sanitize_recover, 0x3fff6e4u);
  EXPECT_EQ(opts.x_debug_struct_ordinary[2], 3);
  EXPECT_EQ(opts.x_flag_pic, -1);
  ASSERT_NE(opts.x_param_values, nullptr);
  EXPECT_EQ(opts.x_param_values[PARAM_MAX_GROW_COPY_BB_INSNS], 16);
  EXPECT_EQ(opts.x_param_values[PARAM_EARLY_INLINER_MAX_ITERATIONS], 1);
  // The parameter array of set is a parallel array of marks, not a copy of the defaults. It reads
  // 0 here while opts holds 16.
  EXPECT_EQ(set.x_param_values[PARAM_MAX_GROW_COPY_BB_INSNS], 0);
  // The set record starts empty.
  EXPECT_EQ(set.x_rs6000_isa_flags, 0);
  EXPECT_EQ(set.x_flag_errno_math, 0);
}

TEST_F(State, SetRecordWrites) {
  // SIZE stores the value itself in the set record.
  put(OPT_Wlarger_than_, 1234);
  EXPECT_EQ(opts.x_warn_larger_than_size, 1234);
  EXPECT_EQ(set.x_warn_larger_than_size, 1234);
  EXPECT_EQ(option_enabled(OPT_Wlarger_than_, &opts), 1);
  // For this option -1 is the stored value that reads back as off.
  put(OPT_Wlarger_than_, -1);
  EXPECT_EQ(option_enabled(OPT_Wlarger_than_, &opts), 0);
  // STRING stores the pointer, and the empty text in the set record.
  const char *file = "a.out";
  put(OPT_o, 1, file);
  EXPECT_EQ(opts.x_asm_file_name, file);
  ASSERT_NE(set.x_asm_file_name, nullptr);
  EXPECT_STREQ(set.x_asm_file_name, "");
  // A string option is neither on nor off, so the query answers -1 although a name is stored.
  EXPECT_EQ(option_enabled(OPT_o, &opts), -1);
  // BOOLEAN.
  put(OPT_pipe, 1);
  EXPECT_EQ(opts.x_use_pipes, 1);
  EXPECT_EQ(set.x_use_pipes, 1);
  // EQUAL: the negative form of a zero var_value stores 1.
  ASSERT_EQ(cl_options[OPT_fcommon].var_type, CLVC_EQUAL);
  ASSERT_EQ(cl_options[OPT_fcommon].var_value, 0);
  put(OPT_fcommon, 0);
  EXPECT_EQ(opts.x_flag_no_common, 1);
  put(OPT_fcommon, 1);
  EXPECT_EQ(opts.x_flag_no_common, 0);
  // The set record holds 1 although the value just stored is 0. For this kind it marks that the
  // option was given, not what was chosen.
  EXPECT_EQ(set.x_flag_no_common, 1);
  // An EQUAL option counts as enabled when the variable holds its own var_value. The stored 1
  // therefore reads as on for -fpic and off for -fPIC.
  put(OPT_fpic, 1);
  EXPECT_EQ(opts.x_flag_pic, 1);
  EXPECT_EQ(option_enabled(OPT_fpic, &opts), 1);
  EXPECT_EQ(option_enabled(OPT_fPIC, &opts), 0);
}

TEST_F(State, BitsInBothSenses) {
  const int64_t gfx = cl_options[OPT_mpowerpc_gfxopt].var_value;
  // The mask is bit 32, so a store or test done in 32 bits would lose it and the checks below
  // would fail.
  ASSERT_EQ(gfx, INT64_C(0x100000000));
  put(OPT_mpowerpc_gfxopt, 0);
  EXPECT_EQ(opts.x_rs6000_isa_flags & gfx, 0);
  // Turning the option off still raises its bit in set. Later code can thus tell an explicit "no"
  // from an option that was not given.
  EXPECT_EQ(set.x_rs6000_isa_flags, gfx);
  EXPECT_EQ(option_enabled(OPT_mpowerpc_gfxopt, &opts), 0);
  put(OPT_mpowerpc_gfxopt, 1);
  EXPECT_EQ(opts.x_rs6000_isa_flags & gfx, gfx);
  // BIT_CLEAR: the positive form clears.
  ASSERT_EQ(cl_options[OPT_m32].var_type, CLVC_BIT_CLEAR);
  put(OPT_m32, 1);
  EXPECT_EQ(opts.x_rs6000_isa_flags & 1, 0);
  // Enabled means the bit is clear for this kind, the reverse of the option above, while set still
  // gets the bit.
  EXPECT_EQ(option_enabled(OPT_m32, &opts), 1);
  EXPECT_EQ(set.x_rs6000_isa_flags & 1, 1);
  cl_option_state st;
  ASSERT_TRUE(get_option_state(&opts, OPT_m32, &st));
  // The state of a bit option is a single byte with the answer 1 or 0, not the whole flags word.
  EXPECT_EQ(st.size, 1u);
  EXPECT_EQ(*(const char *)st.data, 1);
}

TEST_F(State, DeferredOptionsShareOneVector) {
  put(OPT_fdump_, 1, "tree-all");
  put(OPT_fcall_saved_, 1, "r14");
  auto *v = (vec<cl_deferred_option> *)opts.x_common_deferred_options;
  ASSERT_NE(v, nullptr);
  // Both options append to the same vector in the order they were given, so the dump entry comes
  // first and neither replaces the other.
  ASSERT_EQ(v->length(), 2u);
  EXPECT_EQ((*v)[0].opt_index, (size_t)OPT_fdump_);
  EXPECT_STREQ((*v)[0].arg, "tree-all");
  EXPECT_EQ((*v)[1].opt_index, (size_t)OPT_fcall_saved_);
  EXPECT_EQ(set.x_common_deferred_options, (void *)v);
  cl_option_state st;
  // There is no single value to report for a deferred option, so the state query fails and
  // option_enabled answers -1.
  EXPECT_FALSE(get_option_state(&opts, OPT_fdump_, &st));
  EXPECT_EQ(option_enabled(OPT_fdump_, &opts), -1);
  // opts and set point to the same vector, so it is released once. The two steps free its elements
  // and then the vector object itself.
  v->release();
  std::free(v);
}

TEST_F(State, WideBooleanUsesAllBits) {
  ASSERT_TRUE(cl_options[OPT_fconstexpr_ops_limit_].cl_host_wide_int);
  ASSERT_EQ(cl_options[OPT_fconstexpr_ops_limit_].var_type, CLVC_BOOLEAN);
  // The value needs 33 bits, so handling it as an int would cut it to 0x23456789. The set record
  // still gets a plain 1.
  put(OPT_fconstexpr_ops_limit_, INT64_C(0x123456789));
  EXPECT_EQ(opts.x_constexpr_ops_limit, INT64_C(0x123456789));
  EXPECT_EQ(set.x_constexpr_ops_limit, 1);
  cl_option_state st;
  ASSERT_TRUE(get_option_state(&opts, OPT_fconstexpr_ops_limit_, &st));
  EXPECT_EQ(st.size, 8u);
  int64_t back;
  std::memcpy(&back, st.data, 8);
  EXPECT_EQ(back, INT64_C(0x123456789));
  EXPECT_EQ(option_enabled(OPT_fconstexpr_ops_limit_, &opts), 1);
}

TEST_F(State, OneByteEnumLeavesNeighbours) {
  // Snapshot of the whole record, compared byte by byte below. A store as wide as an int would
  // spill over the one-byte member into its neighbours, and the loop would name the byte.
  xol_options before = opts;
  put(OPT_malign_, 1);
  EXPECT_EQ(opts.x_rs6000_alignment_flags, 1);
  EXPECT_EQ(set.x_rs6000_alignment_flags, 1);
  size_t off = offsetof(xol_options, x_rs6000_alignment_flags);
  const unsigned char *a = (const unsigned char *)&before, *b = (const unsigned char *)&opts;
  for (size_t i = 0; i < sizeof opts; ++i)
    if (i != off)
      ASSERT_EQ(a[i], b[i]) << "byte " << i;
  cl_option_state st;
  ASSERT_TRUE(get_option_state(&opts, OPT_malign_, &st));
  EXPECT_EQ(st.size, 1u);
  put(OPT_fdiagnostics_color_, 2);
  EXPECT_EQ(opts.x_flag_diagnostics_show_color, 2);
  ASSERT_TRUE(get_option_state(&opts, OPT_fdiagnostics_color_, &st));
  // The reported size follows the width of the variable: 4 bytes here, 1 for the alignment enum.
  EXPECT_EQ(st.size, 4u);
}

TEST_F(State, StringAndMissingVariables) {
  cl_option_state st;
  ASSERT_TRUE(get_option_state(&opts, OPT_wrapper, &st));
  // A string that was not given is reported as empty text, whose size of 1 is the terminating
  // zero.
  EXPECT_STREQ((const char *)st.data, "");
  EXPECT_EQ(st.size, 1u);
  put(OPT_wrapper, 1, "gdb,--args");
  ASSERT_TRUE(get_option_state(&opts, OPT_wrapper, &st));
  // "gdb,--args" has 10 characters, and the terminator makes 11.
  EXPECT_EQ(st.size, 11u);
  // Rows without a variable are skipped and answer -1 or false.
  xol_options before = opts;
  put(OPT_c, 1);
  EXPECT_EQ(std::memcmp(&before, &opts, sizeof opts), 0);
  EXPECT_EQ(option_flag_var(OPT_c, &opts), nullptr);
  EXPECT_EQ(option_enabled(OPT_c, &opts), -1);
  EXPECT_FALSE(get_option_state(&opts, OPT_c, &st));
  // Valid codes run from 0 to N_OPTS - 1, so these two calls step just outside either end.
  EXPECT_EQ(option_flag_var(-1, &opts), nullptr);
  EXPECT_EQ(option_flag_var(N_OPTS, &opts), nullptr);
}

TEST_F(State, ClassifiesThroughTheContext) {
  // Static, as every context of the program is: it lives to the end.
  static diagnostic_context dc;
  // The context is told the number of options before set_option runs, because the classification
  // is stored under the option's code.
  diagnostic_initialize(&dc, N_OPTS);
  set_option(&opts, &set, OPT_Wunused, 1, nullptr, DK_ERROR, 0, &dc);
  EXPECT_EQ(opts.x_warn_unused, 1);
  EXPECT_EQ(dc.classify_diagnostic[OPT_Wunused], DK_ERROR);
}

// A stand-in for the preprocessor's option record, with the members the
// copying names.
struct fake_cpp_options {
  int warn_builtin_macro_redefined, warn_cxx_operator_names;
  // Some members are bool and others int, so copying may narrow a value: the 7 stored for the
  // precompiled-header warning arrives as true and returns as 1.
  bool cpp_warn_cxx11_compat;
  int cpp_warn_c90_c99_compat, warn_comments, warn_date_time, cpp_warn_deprecated, warn_endif_labels,
      warn_expansion_to_defined;
  bool warn_invalid_pch;
  int warn_literal_suffix, cpp_warn_long_long, warn_missing_include_dirs, warn_multichar, warn_normalize,
      cpp_pedantic, cpp_warn_traditional, warn_trigraphs, warn_undef, warn_variadic_macros;
};

TEST_F(State, PreprocessorCopying) {
  fake_cpp_options cpp;
  std::memset(&cpp, 0, sizeof cpp);
  opts.x_cpp_warn_invalid_pch = 7;
  opts.x_warn_cxx11_compat = 2;
  opts.x_pedantic = 1;
  opts.x_cpp_warn_normalize = 3;
  // Each call copies the member that belongs to one code. OPT_Wunused has no counterpart in the
  // record and must pass through without effect.
  const int codes[] = {OPT_Winvalid_pch, OPT_Wc__11_compat, OPT_Wpedantic, OPT_Wnormalized_, OPT_Wunused};
  for (int c : codes)
    cpp_handle_option_auto(&opts, c, &cpp);
  EXPECT_TRUE(cpp.warn_invalid_pch);
  EXPECT_TRUE(cpp.cpp_warn_cxx11_compat);
  EXPECT_EQ(cpp.cpp_pedantic, 1);
  EXPECT_EQ(cpp.warn_normalize, 3);
  EXPECT_EQ(cpp.warn_trigraphs, 0);  // not asked for
  cpp.warn_trigraphs = 5;
  cpp.cpp_warn_long_long = 9;
  // The way back copies the members without being given codes, so the two values changed just
  // above arrive together with those copied earlier.
  init_global_opts_from_cpp(&opts, &cpp);
  EXPECT_EQ(opts.x_cpp_warn_trigraphs, 5);
  EXPECT_EQ(opts.x_warn_long_long, 9);
  EXPECT_EQ(opts.x_cpp_warn_invalid_pch, 1);
  EXPECT_EQ(opts.x_pedantic, 1);
}

TEST(Members, TableNamesEveryMember) {
  bool found = false;
  for (size_t i = 0; i < cl_option_members_count; ++i)
    if (std::strcmp(cl_option_members[i].name, "x_rs6000_alignment_flags") == 0) {
      found = true;
      EXPECT_EQ(cl_option_members[i].width, 1u);
      EXPECT_EQ(cl_option_members[i].offset, offsetof(xol_options, x_rs6000_alignment_flags));
    }
  // Without this check the test would pass if the loop found no entry of that name.
  EXPECT_TRUE(found);
  // Target variables first, the frontend_set_flag_ members last.
  EXPECT_EQ(std::strncmp(cl_option_members[0].name, "x_rs6000_", 9), 0);
  EXPECT_STREQ(cl_option_members[cl_option_members_count - 1].name, "frontend_set_flag_unsafe_math_optimizations");
}

}  // namespace
