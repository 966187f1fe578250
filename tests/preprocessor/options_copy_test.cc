// The option copying between the option variables and the reader's option
// record, instantiated with the record itself.
#include <cstring>

#include <gtest/gtest.h>

#include "options/generated/options-cpp.h"
#include "preprocessor/preprocessor.h"

namespace {

TEST(OptionCopying, ToAndFromTheReaderRecord) {
  static xol_options opts;
  std::memset(&opts, 0, sizeof opts);
  cpp_options cpp;
  std::memset(&cpp, 0, sizeof cpp);

  // The values differ from the zeroed record, so a field that was not copied shows up. OPT_Wundef
  // is handled too, with its variable left at 0.
  opts.x_cpp_warn_normalize = normalized_none;
  opts.x_cpp_warn_invalid_pch = 5;
  opts.x_warn_c90_c99_compat = -1;
  opts.x_cpp_warn_trigraphs = 2;
  const int codes[] = {OPT_Wnormalized_, OPT_Winvalid_pch, OPT_Wc90_c99_compat, OPT_Wtrigraphs, OPT_Wundef};
  for (int c : codes)
    cpp_handle_option_auto(&opts, c, &cpp);
  EXPECT_EQ(cpp.warn_normalize, normalized_none);
  EXPECT_TRUE(cpp.warn_invalid_pch);
  // The -1 and the 2 must arrive unchanged, which a field holding only true or false could not do.
  EXPECT_EQ(cpp.cpp_warn_c90_c99_compat, -1);
  EXPECT_EQ(cpp.warn_trigraphs, 2);
  EXPECT_EQ(cpp.warn_undef, 0);

  cpp.cpp_pedantic = 1;
  cpp.warn_builtin_macro_redefined = 1;
  cpp.cpp_warn_cxx11_compat = true;
  // Changed from normalized_none, so the check after the copy back cannot pass on the value set
  // earlier.
  cpp.warn_normalize = normalized_KC;
  init_global_opts_from_cpp(&opts, &cpp);
  EXPECT_EQ(opts.x_pedantic, 1);
  EXPECT_EQ(opts.x_cpp_warn_builtin_macro_redefined, 1);
  EXPECT_EQ(opts.x_warn_cxx11_compat, 1);
  EXPECT_EQ(opts.x_cpp_warn_normalize, (int)normalized_KC);
  // The record still holds the -1 from the first half, so the copy back must keep its sign.
  EXPECT_EQ(opts.x_warn_c90_c99_compat, -1);
}

}  // namespace
