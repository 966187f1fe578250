// Bounds of the spec interpreter: nesting far deeper than any built-in spec
// ends in a fatal error instead of a stack overflow, while nesting within
// the bound expands.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"

// The driver frees nothing by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

class InterpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
    begin_argument_obstack();
    alloc_args();
    copy_default_compilers();
    init_spec();
    save_switch("-a", 0, nullptr, false, true);
  }

  // The words of SPEC, joined by blanks.
  static std::string words(const std::string &spec) {
    EXPECT_EQ(do_spec_2(spec.c_str(), nullptr), 0);
    std::string s;
    for (const char *w : argbuf)
      s += std::string(s.empty() ? "" : " ") + w;
    return s;
  }
};

std::string nested_braces(int depth) {
  std::string s;
  for (int i = 0; i < depth; i++)
    s += "%{a:";
  s += "x";
  for (int i = 0; i < depth; i++)
    s += "}";
  return s;
}

std::string nested_calls(int depth) {
  std::string s;
  for (int i = 0; i < depth; i++)
    s += "%:if-exists-else(/nonexistent ";
  s += "x";
  for (int i = 0; i < depth; i++)
    s += ")";
  return s;
}

TEST_F(InterpTest, NestingWithinTheBoundExpands) {
  EXPECT_EQ(words(nested_braces(MAX_SPEC_EXPANSION_DEPTH - 10)), "x");
  EXPECT_EQ(spec_expansion_depth, 0);
  EXPECT_EQ(words(nested_calls(MAX_SPEC_EXPANSION_DEPTH / 2 - 10)), "x");
  EXPECT_EQ(spec_expansion_depth, 0);
  EXPECT_EQ(processing_spec_function, 0);
}

TEST_F(InterpTest, DeepBracesAreFatal) {
  std::string spec = nested_braces(2 * MAX_SPEC_EXPANSION_DEPTH);
  EXPECT_EXIT(do_spec_2(spec.c_str(), nullptr), testing::ExitedWithCode(1),
              "is nested too deeply");
}

TEST_F(InterpTest, DeepCallsAreFatal) {
  std::string spec = nested_calls(2 * MAX_SPEC_EXPANSION_DEPTH);
  EXPECT_EXIT(do_spec_2(spec.c_str(), nullptr), testing::ExitedWithCode(1),
              "is nested too deeply");
}

TEST_F(InterpTest, SelfReferenceIsFatal) {
  set_spec("loop", "a%(loop)", false);
  EXPECT_EXIT(do_spec_2("%(loop)", nullptr), testing::ExitedWithCode(1),
              "spec 'a%\\(loop\\)' is nested too deeply");
}

}  // namespace
