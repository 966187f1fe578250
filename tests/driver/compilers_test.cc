// The compilers table: the built-in rows and the lookup of an input's row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"

// The driver frees nothing by design, and each test drops the tables the
// one before it left behind: unreachable memory is no fault here.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

class Compilers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
  }
  void SetUp() override {
    copy_default_compilers();
    have_E = 0;
  }
  // The index of ROW in the table, or -1 for NULL.
  static int row(const compiler *cp) { return cp == nullptr ? -1 : (int)(cp - compilers); }
};

TEST_F(Compilers, BuiltInRows) {
  EXPECT_EQ(n_default_compilers, 88);
  EXPECT_EQ(n_compilers, 88);
  // Each table ends in an all-zero row.
  for (const compiler *end : {&default_compilers[88], (const compiler *)&compilers[88]}) {
    EXPECT_EQ(end->suffix, nullptr);
    EXPECT_EQ(end->spec, nullptr);
    EXPECT_EQ(end->cpp_spec, nullptr);
    EXPECT_EQ(end->combinable, 0);
    EXPECT_EQ(end->needs_preprocessing, 0);
  }
  // The copy is a copy.
  EXPECT_NE(compilers, default_compilers);

  for (int i = 0; i < 88; i++) {
    const compiler &c = default_compilers[i];
    int combinable = (i >= 32 && i <= 35) || i == 87;
    int needs_preprocessing = i == 36 || i == 37;
    EXPECT_EQ(c.combinable, combinable) << i;
    EXPECT_EQ(c.needs_preprocessing, needs_preprocessing) << i;
    if (i == 63 || i == 64)
      EXPECT_STREQ(c.cpp_spec, "-D_ZUB_SOURCE %(cpp)") << i;
    else
      EXPECT_EQ(c.cpp_spec, nullptr) << i;
    // Rows 0 to 35 name compilers this driver does not have.
    EXPECT_EQ(c.spec[0] == '#', i <= 35) << i;
  }

  EXPECT_STREQ(default_compilers[0].suffix, ".m");
  EXPECT_STREQ(default_compilers[0].spec, "#Objective-C");
  EXPECT_STREQ(default_compilers[32].suffix, ".go");
  EXPECT_STREQ(default_compilers[36].suffix, ".c");
  EXPECT_STREQ(default_compilers[36].spec, "@c");
  EXPECT_STREQ(default_compilers[38].suffix, "-");
  EXPECT_STREQ(default_compilers[87].suffix, "@lto");
  EXPECT_STREQ(default_compilers[87].spec,
               "kelvo %(welto_options) %i %{!fsyntax-only:%(invoke_as)}");
  EXPECT_STREQ(default_compilers[63].suffix, "@c++-header");
  EXPECT_STREQ(default_compilers[63].spec,
               "%{E|M|MM:weltoplus -E %(cpp_options) %2 %(cpp_debug_options)}%{!E:%{!M:%{!MM:  %{save-temps*|no-integrated-cpp:weltoplus -E\t   %(cpp_options) %2 -o %{save-temps*:%b.ii} %{!save-temps*:%g.ii} \n}  weltoplus %{save-temps*|no-integrated-cpp:-fpreprocessed \t   %{save-temps*:%b.ii} %{!save-temps*:%g.ii}}  %{!save-temps*:%{!no-integrated-cpp:%(cpp_unique_options)}}  %(welto_options) %2  %{!fsyntax-only:%{!S:-o %g.s}    %{!fdump-ada-spec*:%{!o*:--output-pch=%i.xph}      %W{o*:--output-pch=%*}}%V}}}}");
}

struct LookupCase {
  const char *name;
  const char *language;
  int row;  // -1: none
};

TEST_F(Compilers, LookupTable) {
  const LookupCase cases[] = {
      // Each suffix class of an alias reaches its working row.
      {"foo.cc", nullptr, 64},
      {"foo.cxx", nullptr, 64},
      {"foo.cpp", nullptr, 64},
      {"foo.cp", nullptr, 64},
      {"foo.c++", nullptr, 64},
      {"foo.C", nullptr, 64},
      {"foo.CPP", nullptr, 64},
      {"foo.ii", nullptr, 66},
      {"foo.hpp", nullptr, 63},
      {"foo.H", nullptr, 63},
      {"foo.hh", nullptr, 63},
      {"foo.tcc", nullptr, 63},
      {"foo.h", nullptr, 40},
      {"foo.c", nullptr, 37},
      {"foo.i", nullptr, 42},
      {"foo.s", nullptr, 44},
      {"foo.S", nullptr, 47},
      {"foo.sx", nullptr, 47},
      {"foo.F", nullptr, 72},
      {"foo.FPP", nullptr, 72},
      {"foo.f", nullptr, 76},
      {"foo.for", nullptr, 76},
      {"foo.F90", nullptr, 81},
      {"foo.F08", nullptr, 81},
      {"foo.f90", nullptr, 86},
      {"foo.f03", nullptr, 86},
      // Languages without a compiler here: their placeholder rows.
      {"foo.m", nullptr, 0},
      {"foo.mi", nullptr, 1},
      {"foo.mm", nullptr, 2},
      {"foo.M", nullptr, 3},
      {"foo.adb", nullptr, 14},
      {"foo.r", nullptr, 31},
      {"foo.go", nullptr, 32},
      {"foo.d", nullptr, 33},
      {"foo.di", nullptr, 35},
      // The suffix must be shorter than the name and match its case.
      {".cc", nullptr, -1},
      {"a.cc", nullptr, 64},
      {"foo.CC", nullptr, -1},
      {"foo.Cc", nullptr, -1},
      {"foo", nullptr, -1},
      {"foo.o", nullptr, -1},
      {"libm.a", nullptr, -1},
      // Standard input.
      {"-", nullptr, 38},
      {"-", "c", 37},
      {"-", "c++", 64},
      // By language, whatever the name says.
      {"foo.o", "c++", 64},
      {"foo.cc", "c", 37},
      {"x", "lto", 87},
      {"x", "assembler-with-cpp", 47},
      {"x", "f95", 86},
      // A linker input has no compiler.
      {"-lm", "*", -1},
      {"foo.cc", "*anything", -1},
  };
  for (const LookupCase &c : cases) {
    compiler *cp = lookup_compiler(c.name, std::strlen(c.name), c.language);
    EXPECT_EQ(row(cp), c.row) << c.name << " " << (c.language ? c.language : "(by suffix)");
  }
}

TEST_F(Compilers, UnknownLanguageIsAnError) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lookup_compiler("foo.cc", 6, "klingon"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "xolxx: error: language klingon not recognized\n");

  // An alias row resolves through the same search.
  ::testing::internal::CaptureStderr();
  compilers[0].spec = "@nolang";  // the ".m" row
  EXPECT_EQ(lookup_compiler("foo.m", 5, nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "xolxx: error: language nolang not recognized\n");

  // An alias to a linker language has no compiler and no error.
  ::testing::internal::CaptureStderr();
  compilers[0].spec = "@*";
  EXPECT_EQ(lookup_compiler("foo.m", 5, nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Compilers, StandardInputCannotBeAPrecompiledHeader) {
  const char *message =
      "xolxx: fatal error: cannot use '-' as input filename for a precompiled header\n"
      "compilation terminated.\n";
  EXPECT_EXIT(lookup_compiler("-", 1, "c++-header"), ::testing::ExitedWithCode(1),
              ::testing::Eq(message));
  EXPECT_EXIT(lookup_compiler("-", 1, "c-header"), ::testing::ExitedWithCode(1),
              ::testing::Eq(message));

  // With -E, or for another name, the header row is returned.
  have_E = 1;
  EXPECT_EQ(row(lookup_compiler("-", 1, "c++-header")), 63);
  EXPECT_EQ(row(lookup_compiler("-", 1, "c-header")), 40);
  have_E = 0;
  EXPECT_EQ(row(lookup_compiler("x.h", 3, "c++-header")), 63);
  // By suffix there is no language, so no check.
  EXPECT_EQ(row(lookup_compiler("-.hpp", 5, nullptr)), 63);
}

TEST_F(Compilers, RowsFromASpecsFileWin) {
  char path[] = "/tmp/driver-compilers-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = ".cc:\nmine %i\n\n.zz:\n@c\n";
  ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
  close(fd);
  read_specs(path, false, false);
  unlink(path);

  ASSERT_EQ(n_compilers, 90);
  EXPECT_EQ(compilers[90].suffix, nullptr);
  EXPECT_EQ(compilers[90].spec, nullptr);
  EXPECT_EQ(row(lookup_compiler("foo.cc", 6, nullptr)), 88);
  EXPECT_STREQ(compilers[88].spec, "mine %i");
  EXPECT_EQ(compilers[88].cpp_spec, nullptr);
  EXPECT_EQ(compilers[88].combinable, 0);
  // A row of the file may be an alias too.
  EXPECT_EQ(row(lookup_compiler("foo.zz", 6, nullptr)), 37);
  // The other built-in rows are still found.
  EXPECT_EQ(row(lookup_compiler("foo.cxx", 7, nullptr)), 64);
}

}  // namespace
