// The stack walk in programs built for it, and the one-time lookup of the
// executable.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backtrace/backtrace.h"
#include "backtrace/state.h"

namespace {

// Walks run in child processes: run() executes a fixture command through the shell and fills a
// run_result, which expect_ok() judges by its exit status and by the "ok" line. The Initialize
// tests mostly call the reader in this process instead, with on_error() collecting the reports in
// order.
struct run_result {
  int status;
  std::string output;
};

run_result run(const std::string &cmd) {
  run_result r;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  char buf[512];
  while (fgets(buf, sizeof buf, p) != NULL)
    r.output += buf;
  int st = pclose(p);
  // A child ended by signal n is recorded as 128 + n, as shells do, so signal 11 gives 139 and
  // never reads as success.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

void expect_ok(const std::string &cmd) {
  run_result r = run(cmd);
  // The fixture exits with 77 for modes it cannot run under the address sanitizer. GTEST_SKIP
  // returns from this function alone, so a caller's loop goes on to the next program.
  if (r.status == 77)
    GTEST_SKIP() << r.output;
  EXPECT_EQ(r.status, 0) << cmd << "\n" << r.output;
  EXPECT_NE(r.output.find("ok\n"), std::string::npos) << cmd << "\n" << r.output;
}

const char *const programs[] = {BT_WALK_NOPIE, BT_WALK_PIE};

TEST(Walk, FramesInnermostFirstWithInlinedCalls) {
  for (const char *p : programs)
    expect_ok(std::string(p) + " walk");
}

TEST(Walk, CallbackResultStopsTheWalk) {
  for (const char *p : programs)
    expect_ok(std::string(p) + " stop3");
}

TEST(Walk, InsideALoadedSharedObject) {
  expect_ok(std::string(BT_WALK_NOPIE) + " lib " + BT_WALK_LIB);
  expect_ok(std::string(BT_WALK_PIE) + " lib " + BT_WALK_LIB);
}

TEST(Walk, ThreadedState) { expect_ok(std::string(BT_WALK_NOPIE) + " threads"); }

TEST(Walk, NoUseOfTheCHeap) {
  for (const char *p : programs)
    expect_ok(std::string(p) + " noheap");
}

TEST(Walk, WithoutMemoryOnlyAddresses) {
  expect_ok(std::string(BT_WALK_NOPIE) + " noalloc");
}

struct errors {
  std::vector<std::string> msgs;
  std::vector<int> nums;
};

void on_error(void *data, const char *msg, int errnum) {
  errors *e = static_cast<errors *>(data);
  e->msgs.push_back(msg);
  e->nums.push_back(errnum);
}

int no_frame(void *, uintptr_t, const char *, int, const char *) {
  ADD_FAILURE() << "a frame was reported";
  return 0;
}

void no_sym(void *, uintptr_t, const char *, uintptr_t, uintptr_t) {
  ADD_FAILURE() << "a symbol was reported";
}

TEST(Initialize, MissingNamedExecutableFallsBackToTheRunningOne) {
  expect_ok(std::string(BT_WALK_NOPIE) + " fallback");
}

TEST(Initialize, UnreadableFileStopsTheSearch) {
  // Another failure than a missing file is the open's own report, and the
  // search ends there.
  errors e;
  // /proc/self/exe is not a directory, so opening a path below it fails with ENOTDIR. A missing
  // file would give ENOENT and let the search go on.
  backtrace_state *s = backtrace_create_state("/proc/self/exe/x", 0, on_error, &e);
  EXPECT_EQ(backtrace_pcinfo(s, 0x1000, no_frame, on_error, &e), 0);
  ASSERT_EQ(e.msgs.size(), 1u);
  EXPECT_EQ(e.msgs[0], "/proc/self/exe/x");
  EXPECT_EQ(e.nums[0], ENOTDIR);
  // Failure is remembered: later calls say so at once.
  EXPECT_EQ(s->fileline_initialization_failed, 1);
  EXPECT_EQ(backtrace_pcinfo(s, 0x1000, no_frame, on_error, &e), 0);
  EXPECT_EQ(backtrace_syminfo(s, 0x1000, no_sym, on_error, &e), 0);
  // One report from the first call, then one each from the pcinfo and syminfo calls above: both
  // lookups honour the same failure mark.
  ASSERT_EQ(e.msgs.size(), 3u);
  EXPECT_EQ(e.msgs[1], "failed to read executable information");
  EXPECT_EQ(e.nums[1], -1);
  EXPECT_EQ(e.msgs[2], "failed to read executable information");
}

TEST(Initialize, NotAnElfFileFails) {
  // A writable array, because mkstemp replaces the X's in place.
  char path[] = "/tmp/bt-notelf-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
  close(fd);
  errors e;
  backtrace_state *s = backtrace_create_state(path, 0, on_error, &e);
  EXPECT_EQ(backtrace_pcinfo(s, 0x1000, no_frame, on_error, &e), 0);
  // The repeated call adds the second message: the first call reads the file, this one finds the
  // failure remembered.
  EXPECT_EQ(backtrace_pcinfo(s, 0x1000, no_frame, on_error, &e), 0);
  EXPECT_EQ(e.msgs, (std::vector<std::string>{"executable file is not ELF",
                                              "failed to read executable information"}));
  unlink(path);
}

}  // namespace
