// The fatal-exit hook hands control back instead of ending the process.
#include <gtest/gtest.h>

#include <csetjmp>

#include "diagnostics/diagnostic.h"

namespace {

// Swaps the context's fatal_exit hook for one that records the status and jumps back into the
// test, so the output can be checked in the same process; the second test sets no hook and checks
// a child process's exit code.
std::jmp_buf back;
int seen_status = -1;

void return_instead(diagnostic_context *, int status) {
  seen_status = status;
  std::longjmp(back, 1);
}

TEST(FatalExit, HookGetsTheStatus) {
  progname = "xolxx";
  diagnostic_initialize(global_dc, 0);
  global_dc->fatal_exit = return_instead;
  testing::internal::CaptureStderr();
  // setjmp gives 0 when first called and 1 when the hook jumps back, so FAIL runs only if
  // fatal_error returns normally.
  if (setjmp(back) == 0) {
    fatal_error(UNKNOWN_LOCATION, "cannot go on");
    FAIL() << "fatal_error returned";
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen_status, 1);
  EXPECT_EQ(err, "xolxx: fatal error: cannot go on\ncompilation terminated.\n");
}

TEST(FatalExit, WithoutHookTheProcessEnds) {
  EXPECT_EXIT(
      {
        progname = "xolxx";
        diagnostic_initialize(global_dc, 0);
        fatal_error(UNKNOWN_LOCATION, "stop");
      },
      ::testing::ExitedWithCode(1), "xolxx: fatal error: stop\ncompilation terminated.\n");
}

}  // namespace
