// The shared object of the walk fixture: lib_a -> lib_b (always inlined)
// -> lib_c, which walks the stack.
#include "backtrace/backtrace.h"
#include "tests/backtrace/walk_frames.h"

static backtrace_state *lib_state;

extern "C" __attribute__((noinline)) int lib_c(walk_log *log) {
  int r = backtrace_full(lib_state, 0, walk_collect, walk_error, log); const int line = __LINE__;
  log->expect_line[0] = line;
  walk_sink = r;
  return r;
}

static inline __attribute__((always_inline)) int lib_b(walk_log *log) {
  int r = lib_c(log); const int line = __LINE__;
  log->expect_line[1] = line;
  return r + 1;
}

extern "C" __attribute__((visibility("default"), noinline)) int
lib_a(backtrace_state *state, walk_log *log) {
  lib_state = state;
  int r = lib_b(log); const int line = __LINE__;
  log->expect_line[2] = line;
  return r + 1;
}
