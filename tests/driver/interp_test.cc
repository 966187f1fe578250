// Bounds of the spec interpreter: nesting far deeper than any built-in spec
// ends in a fatal error instead of a stack overflow, while nesting within
// the bound expands.
#include <gtest/gtest.h>

#include <csetjmp>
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
              "spec 'loop' is nested too deeply");
}

// A fatal error that comes back through the fatal-exit hook from inside a
// spec-function call leaves the call's argument vectors in place, the
// caller's set aside; ending the run puts the outermost caller's back and
// the counts at zero, so that the next run starts from the caller's words.
jmp_buf fatal_return;

TEST_F(InterpTest, EndingTheRunAfterAFatalErrorInACallPutsTheCallersWordsBack) {
  void (*old_exit)(diagnostic_context *, int) = global_dc->fatal_exit;
  global_dc->fatal_exit = [](diagnostic_context *, int) { std::longjmp(fatal_return, 1); };
  testing::internal::CaptureStderr();
  bool came_back = false;
  if (setjmp(fatal_return) == 0)
    do_spec_2("kept %:if-exists-else(%:if-exists-else(%{a) y) z)", nullptr);
  else
    came_back = true;
  std::string err = testing::internal::GetCapturedStderr();
  global_dc->fatal_exit = old_exit;
  global_dc->lock = 0;
  diagnostic_kind_count(global_dc, DK_ERROR) = 0;
  ASSERT_TRUE(came_back);
  EXPECT_NE(err.find("fatal error"), std::string::npos) << err;
  EXPECT_EQ(processing_spec_function, 2);

  end_spec_run();
  ASSERT_EQ(argbuf.length(), 1u);
  EXPECT_STREQ(argbuf[0], "kept");
  EXPECT_EQ(processing_spec_function, 0);
  EXPECT_EQ(spec_expansion_depth, 0);
  EXPECT_EQ(words("%:if-exists-else(/nonexistent x)"), "x");
}

}  // namespace
