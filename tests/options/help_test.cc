// Help listings: the wrapping of one entry and the headings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"

namespace {

std::string wrapped(const char *help, const char *item, unsigned int columns) {
  testing::internal::CaptureStdout();
  wrap_help(help, item, (unsigned int)std::strlen(item), columns);
  return testing::internal::GetCapturedStdout();
}

// The left column is 27 wide; the room for the text is columns - 30.
const std::string pad = "  -x                          ";
const std::string cont = "                              ";

TEST(WrapHelp, Lines) {
  // Shorter than the room: one line whatever its blanks.
  EXPECT_EQ(pad + "one two three\n", wrapped("one two three", "-x", 80));
  // The last break point chosen before the scan passes the room wins.
  EXPECT_EQ(pad + "aaa bbb\n" + cont + "ccc ddd\n", wrapped("aaa bbb ccc ddd", "-x", 40));
  // No break point at all: the whole rest goes on the line.
  EXPECT_EQ(pad + "abcdefghijklmnop\n", wrapped("abcdefghijklmnop", "-x", 40));
  // After a "-" or "/" that follows a letter and is not followed by a blank.
  EXPECT_EQ(pad + "foo-\n" + cont + "bar\n" + cont + "baz\n", wrapped("foo-bar baz", "-x", 35));
  EXPECT_EQ(pad + "and/\n" + cont + "or\n", wrapped("and/or", "-x", 33));
  EXPECT_EQ(pad + "a -b\n" + cont + "cd\n", wrapped("a -b cd", "-x", 35));
  EXPECT_EQ(pad + "ab-\n" + cont + "cd\n", wrapped("ab- cd", "-x", 33));
  // No room at all: one word a line; runs of blanks are skipped.
  EXPECT_EQ(pad + "one\n" + cont + "two\n" + cont + "three\n", wrapped("one   two three", "-x", 10));
  // A long item narrows the room and is printed whole.
  std::string item(30, 'i');
  EXPECT_EQ("  " + item + " aaa\n" + cont + "bbb\n", wrapped("aaa bbb", item.c_str(), 39));
}

class Headings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    params_c_finalize();
    global_init_params();
    finish_params();
  }
  void SetUp() override {
    init_options_struct(&opts, nullptr);
    opts.x_help_columns = 80;
    opts.x_quiet_flag = 1;
  }
  void TearDown() override {
    std::free(opts.x_help_printed);
    std::free(opts.x_help_enum_printed);
    finalize_options_struct(&opts);
  }

  std::string first_line(unsigned int include, unsigned int exclude, unsigned int any) {
    testing::internal::CaptureStdout();
    print_specific_help(include, exclude, any, &opts, CLF_COMMON);
    std::string out = testing::internal::GetCapturedStdout();
    return out.substr(0, out.find('\n'));
  }
  xol_options opts;
};

TEST_F(Headings, ByBit) {
  EXPECT_EQ("The --param option recognizes the following as parameters:", first_line(CLF_PARAMS, 0, 0));
  EXPECT_EQ("The following options control compiler warning messages:", first_line(CLF_WARNING, 0, 0));
  EXPECT_EQ("The following options control optimizations:", first_line(CLF_OPTIMIZATION, 0, 0));
  EXPECT_EQ("The following options are target specific:", first_line(CLF_TARGET, 0, 0));
  EXPECT_EQ("The following options are language-independent:", first_line(CLF_COMMON, 0, 0));
  EXPECT_EQ("The following options are supported by the language Fortran:", first_line(CLF_Fortran, 0, 0));
  EXPECT_EQ("The following options are specific to just the language C++:",
            first_line(CLF_CXX, CLF_LANG_ALL & ~CLF_CXX, 0));
  // A later bit replaces the heading of an earlier one, suffix and all.
  EXPECT_EQ("The following options control compiler warning messages:", first_line(CLF_C | CLF_WARNING, 0, 0));
  EXPECT_EQ("The following options are language-independent:", first_line(CLF_TARGET | CLF_COMMON, 0, 0));
  // Attribute headings.
  EXPECT_EQ("The following options are not documented:", first_line(CLF_UNDOCUMENTED | CLF_JOINED, 0, 0));
  EXPECT_EQ("The following options take separate arguments:", first_line(CLF_SEPARATE | CLF_JOINED, 0, 0));
  EXPECT_EQ("The following options take joined arguments:", first_line(CLF_JOINED, 0, 0));
  EXPECT_EQ("The following options are language-related:", first_line(0, 0, CLF_LANG_ALL));
  EXPECT_EQ("The following options are language-independent:", first_line(0, 0, CLF_WARNING));
}

TEST_F(Headings, NothingFound) {
  testing::internal::CaptureStdout();
  print_specific_help(CLF_TARGET | CLF_WARNING, 0, 0, &opts, CLF_COMMON);
  EXPECT_EQ("The following options are target specific:\n"
            " No options with the desired characteristics were found\n\n",
            testing::internal::GetCapturedStdout());
}

}  // namespace
