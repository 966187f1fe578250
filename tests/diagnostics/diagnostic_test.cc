// Pieces of the diagnostic context that the reporting tests through the
// tool cannot reach directly: path trimming, backtrace frames, widths and
// prefixes.
#include "diagnostics/diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "diagnostics/input.h"

namespace {

// Calls parts of the diagnostics code directly and compares their exact results. The backtrace
// tests capture stderr around bt_callback and bt_err_callback, with a frame counter that the
// caller owns and passes to each call. The context tests initialize a diagnostic_context, use it,
// then release its printer and classification array themselves. Some tests also change
// process-wide state, such as descriptor 0, progname and environment variables, which matters to
// whatever runs later in the same process.
TEST(TrimFilename, Paths) {
  // The shared part is cut at a directory boundary, not at the last equal character:
  // "/src/main/driver/xol.cc" and "/src/main/diagnostics/diagnostic.cc" agree up to "/src/main/d",
  // yet the result is "driver/xol.cc". With nothing in common, as for "foo.c", the path comes back
  // whole.
  struct {
    const char *path;
    const char *own;
    const char *expected;
  } cases[] = {
      {"../../xol/foo.c", "../../xol/diagnostic.cc", "foo.c"},
      {"../../xol/diagnostic.cc", "../../xol/diagnostic.cc", "diagnostic.cc"},
      {"../../xol/cp/xolxxspec.cc", "../../xol/diagnostic.cc", "cp/xolxxspec.cc"},
      {"../../other/foo.c", "../../xol/diagnostic.cc", "other/foo.c"},
      {"/src/main/driver/xol.cc", "/src/main/diagnostics/diagnostic.cc", "driver/xol.cc"},
      {"/src/main/diagnostics/line-map.cc", "/src/main/diagnostics/diagnostic.cc", "line-map.cc"},
      {"foo.c", "../../xol/diagnostic.cc", "foo.c"},
      {"", "../../xol/diagnostic.cc", ""},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(c.expected, trim_filename_against(c.path, c.own)) << c.path;
  // Against this build's own path: a file of another folder keeps its
  // folder.
  std::string test_file = __FILE__;
  // rfind takes the last match, so a checkout that lies below a directory of the same name still
  // gives the right root. The root keeps its trailing slash, or is empty for a relative __FILE__.
  std::string root = test_file.substr(0, test_file.rfind("tests/diagnostics/"));
  EXPECT_STREQ("driver/xol.cc", trim_filename((root + "driver/xol.cc").c_str()));
  EXPECT_STREQ("line-map.cc", trim_filename((root + "diagnostics/line-map.cc").c_str()));
}

// The arguments of one bt_callback call apart from the address; file and function may each be
// null.
struct frame {
  const char *file;
  int line;
  const char *function;
};

// Feeds FRAMES to bt_callback until it asks to stop; returns what it
// printed and sets *COUNT and *STOPPED_AT.
std::string feed(const frame *frames, int n, int *count, int *stopped_at) {
  *count = 0;
  *stopped_at = -1;
  testing::internal::CaptureStderr();
  // The address encodes the index, so 0x1004 in the output is frames[4].
  for (int i = 0; i < n; i++)
    if (bt_callback(count, 0x1000 + (std::uintptr_t)i, frames[i].file, frames[i].line, frames[i].function)) {
      *stopped_at = i;
      // Leaving the loop instead of returning lets the capture end below; GoogleTest allows only
      // one stderr capture at a time.
      break;
    }
  return testing::internal::GetCapturedStderr();
}

TEST(Backtrace, FrameRules) {
  const frame frames[] = {
      {nullptr, 0, nullptr},                         // nothing known: skipped
      {"/build/diagnostics/diagnostic.cc", 10, "report"},  // own file first: skipped
      {"a.cc", 5, "foo"},
      {"/elsewhere/diagnostic.cc", 11, "again"},     // printed once a frame was
      {"b.cc", 0, nullptr},
      {nullptr, 0, "g"},
      {"c.cc", 7, "main_loop"},
      {"d.cc", 8, "toplev::main(int)"},
      {"e.cc", 9, "never"},
  };
  int count, stopped_at;
  std::string out = feed(frames, 9, &count, &stopped_at);
  // Frames 2 to 6 are printed, five in all, but the count is 6: the toplev::main frame is counted
  // before its name ends the walk. The two skipped frames at the start are not counted.
  EXPECT_EQ(7, stopped_at);
  EXPECT_EQ(6, count);
  EXPECT_EQ(
      "0x1002 foo\n\ta.cc:5\n"
      "0x1003 again\n\t/elsewhere/diagnostic.cc:11\n"
      "0x1004 ???\n\tb.cc:0\n"
      "0x1005 g\n\t???:0\n"
      "0x1006 main_loop\n\tc.cc:7\n",
      out);
}

TEST(Backtrace, StopNames) {
  // A stop name must match from the start and end at a whole identifier, so "toplev::main(int)"
  // stops while "mainly" and "xmain" do not. "_Z4mainv" stops because the comparison sees the
  // demangled name.
  struct {
    const char *function;
    bool stops;
  } cases[] = {
      {"main", true},          {"toplev::main", true}, {"toplev::main(int)", true}, {"execute_one_pass", true},
      {"compile_file()", true}, {"main_loop", false},   {"mainly", false},           {"compile_files", false},
      {"_Z4mainv", true},      {"xmain", false},
  };
  for (const auto &c : cases) {
    // A fresh counter for each name keeps the frame limit out of the result.
    int count = 0;
    testing::internal::CaptureStderr();
    int r = bt_callback(&count, 1, "f.cc", 1, c.function);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.stops, r != 0) << c.function;
    // A frame that stops the walk prints nothing itself.
    EXPECT_EQ(c.stops, out.empty()) << c.function;
  }
}

TEST(Backtrace, DemangledNames) {
  int count = 0;
  testing::internal::CaptureStderr();
  bt_callback(&count, 0x10, "f.cc", 3, "_ZN2ns3vecIiE9push_backERKi");
  EXPECT_EQ("0x10 ns::vec<int>::push_back(int const&)\n\tf.cc:3\n", testing::internal::GetCapturedStderr());
}

TEST(Backtrace, TwentyFrames) {
  frame frames[25];
  for (int i = 0; i < 25; i++)
    frames[i] = {"x.cc", i, "f"};
  int count, stopped_at;
  std::string out = feed(frames, 25, &count, &stopped_at);
  // Indexes 0 to 19 are printed; the call for index 20 finds the count at 20 and asks to stop
  // without raising it.
  EXPECT_EQ(20, count);
  EXPECT_EQ(20, stopped_at);
  EXPECT_EQ(0x1013u, 0x1000u + 19u);
  EXPECT_NE(std::string::npos, out.find("0x1013 f\n\tx.cc:19\n"));
  EXPECT_EQ(std::string::npos, out.find("0x1014"));
}

TEST(Backtrace, ErrorCallback) {
  // A negative errnum silences the message, zero prints it alone, and a positive one appends the
  // system's error text.
  struct {
    int errnum;
    const char *expected;
  } cases[] = {
      {-1, ""},
      {0, "no debug info\n"},
      {ENOENT, "no debug info: No such file or directory\n"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    bt_err_callback(nullptr, "no debug info", c.errnum);
    EXPECT_EQ(c.expected, testing::internal::GetCapturedStderr()) << c.errnum;
  }
}

TEST(Context, Widths) {
  int saved = dup(0);
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  // With /dev/null on descriptor 0, the width of a terminal the tests are run from cannot leak
  // into the rows that expect INT_MAX.
  dup2(null, 0);
  // Leading digits are enough, so "100abc" gives 100. Zero, negative, non-numeric and missing
  // values mean no limit, and 2147483648 gives INT_MAX instead of wrapping.
  struct {
    const char *columns;  // null: unset
    int expected;
  } cases[] = {
      {"100", 100}, {"100abc", 100}, {"0", INT_MAX}, {"abc", INT_MAX}, {"-5", INT_MAX},
      {"99999999999", INT_MAX}, {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {nullptr, INT_MAX},
  };
  for (const auto &c : cases) {
    if (c.columns)
      setenv("COLUMNS", c.columns, 1);
    else
      unsetenv("COLUMNS");
    EXPECT_EQ(c.expected, get_terminal_width()) << (c.columns ? c.columns : "(unset)");
  }
  dup2(saved, 0);
  close(saved);
  close(null);

  diagnostic_context dc;
  diagnostic_initialize(&dc, 0);
  // One column is held back, so 80 becomes 79. A value of 1 would leave none and becomes
  // unlimited, as do negative values; INT_MIN checks that the subtraction does not overflow.
  struct {
    int value;
    int expected;
  } widths[] = {{80, 79}, {1, INT_MAX}, {-3, INT_MAX}, {INT_MIN, INT_MAX}};
  for (const auto &w : widths) {
    diagnostic_set_caret_max_width(&dc, w.value);
    EXPECT_EQ(w.expected, dc.caret_max_width) << w.value;
  }
  // The printer is released with delete and the array with free, matching how each was allocated.
  delete dc.printer;
  std::free(dc.classify_diagnostic);
}

TEST(Context, Prefixes) {
  // Location 0 has no file to name, so those prefixes start with progname.
  progname = "prog";
  diagnostic_context dc;
  diagnostic_initialize(&dc, 0);
  struct {
    location_t loc;
    diagnostic_t kind;
    bool color;
    const char *expected;
  } cases[] = {
      {0, DK_ERROR, false, "prog: error: "},
      {0, DK_WARNING, false, "prog: warning: "},
      {1, DK_NOTE, false, "<built-in>: note: "},
      {0, DK_ERROR, true, "\33[01m\33[Kprog:\33[m\33[K \33[01;31m\33[Kerror: \33[m\33[K"},
      {0, DK_NOTE, true, "\33[01m\33[Kprog:\33[m\33[K \33[01;36m\33[Knote: \33[m\33[K"},
      {0, DK_PEDWARN, true, "\33[01m\33[Kprog:\33[m\33[K pedwarn: "},
      {0, DK_ICE_NOBT, false, "prog: internal compiler error: "},
      {0, DK_SORRY, false, "prog: sorry, unimplemented: "},
  };
  // These values reappear in the expected escape sequences: locus colors the program or file name,
  // error and note the kind. DK_PEDWARN stays plain even with color on.
  setenv("XOL_COLORS", "error=01;31:note=01;36:locus=01", 1);
  for (const auto &c : cases) {
    pp_show_color(dc.printer) = c.color;
    rich_location richloc(nullptr, c.loc);
    diagnostic_info info;
    diagnostic_set_info(&info, "", nullptr, &richloc, c.kind);
    char *prefix = diagnostic_build_prefix(&dc, &info);
    EXPECT_STREQ(c.expected, prefix) << c.kind;
    std::free(prefix);
  }
  pp_show_color(dc.printer) = true;
  char *p = file_name_as_prefix(&dc, "f.c");
  EXPECT_STREQ("\33[01m\33[Kf.c:\33[m\33[K ", p);
  std::free(p);
  // Several kinds share a color name; a kind without one yields null, which callers must allow
  // for.
  EXPECT_STREQ("error", diagnostic_get_color_for_kind(DK_ICE));
  EXPECT_STREQ("warning", diagnostic_get_color_for_kind(DK_ANACHRONISM));
  EXPECT_STREQ("note", diagnostic_get_color_for_kind(DK_DEBUG));
  EXPECT_EQ(nullptr, diagnostic_get_color_for_kind(DK_WERROR));
  delete dc.printer;
  std::free(dc.classify_diagnostic);
}

TEST(Context, NumDigits) {
  // Values on both sides of each power of ten catch an off-by-one, and zero still takes one digit.
  const int values[][2] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {INT_MAX, 10}};
  for (const auto &v : values)
    EXPECT_EQ(v[1], num_digits(v[0])) << v[0];
}

TEST(Context, BugReportUrl) {
  // Only the angle brackets are checked, so the address between them can change freely.
  EXPECT_EQ('<', bug_report_url[0]);
  EXPECT_NE(nullptr, std::strchr(bug_report_url, '>'));
}

}  // namespace
