// Pipelines of real children (the driver tests' stand-in, and /bin/sh),
// through the POSIX back end and through an injected one.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/pex-common.h"
#include "support/pex-unix.h"

namespace {

// Lists the descriptors of this process through Linux's /proc, including the one opendir uses.
// That one takes the lowest free number, so if nothing leaked between two calls the sets are
// equal.
std::set<std::string> open_fds() {
  std::set<std::string> fds;
  DIR *d = opendir("/proc/self/fd");
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.')
      fds.insert(e->d_name);
  closedir(d);
  // The descriptor of the directory listing itself differs run to run.
  return fds;
}

// A file that can't be opened yields a marker text, so the failed comparison shows what happened.
std::string slurp(const std::string &path) {
  std::string s;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return "(missing)";
  int c;
  while ((c = std::fgetc(f)) != EOF)
    s += (char)c;
  std::fclose(f);
  return s;
}

// Leaves the stream open: it belongs to the pex_obj, and pex_free closes it. The descriptor check
// in TearDown would notice otherwise.
std::string slurp(FILE *f) {
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF)
    s += (char)c;
  return s;
}

// Beside a scratch directory, the fixture records the open descriptors before the test body and
// compares them afterwards, so each test also checks that pex closed what it opened in the parent.
class Pex : public ::testing::Test {
protected:
  std::string dir;
  std::set<std::string> fds_before;
  void SetUp() override {
    char tmpl[] = "/tmp/pex-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fds_before = open_fds();
  }
  void TearDown() override {
    EXPECT_EQ(open_fds(), fds_before) << "descriptors leaked";
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const std::string &rel) { return dir + "/" + rel; }
};

// Waits for every child (pex_free would stop them first), then frees.
void finish(pex_obj *px) {
  int st[8];
  // Success is also expected for an object that never started a child, and for one whose statuses
  // were collected before.
  EXPECT_EQ(pex_get_status(px, 8, st), 1);
  pex_free(px);
}

// Builds argv vectors that stay alive for the test.
struct Argv {
  std::vector<std::string> words;
  // These point into words, so an Argv has to outlive the calls that use it, and a copy would
  // still point at the strings of the original.
  std::vector<char *> ptrs;
  Argv(std::initializer_list<const char *> w) {
    for (const char *s : w)
      words.push_back(s);
    // Pointers are taken only once words is complete. Growing the vector moves its strings, and
    // the text of a short string can move with them.
    for (std::string &s : words)
      ptrs.push_back(s.data());
    // The exec functions find the end of the list by this null entry.
    ptrs.push_back(nullptr);
  }
  char *const *get() { return ptrs.data(); }
};

TEST_F(Pex, TwoStagesOverPipes) {
  pex_obj *px = pex_init(PEXF_USE_PIPES, "test", nullptr);
  int err = -1;
  Argv a{"/bin/sh", "-c", "printf 'one\\ntwo\\n'; exit 3"};
  // A null return means the child was started; otherwise the return is the text of what failed and
  // err the matching errno.
  EXPECT_EQ(pex_run(px, 0, "/bin/sh", a.get(), nullptr, nullptr, &err), nullptr);
  Argv b{"/bin/sh", "-c", "tr a-z A-Z"};
  std::string out = path("out");
  EXPECT_EQ(pex_run(px, PEXF_LAST, "/bin/sh", b.get(), out.c_str(), nullptr, &err), nullptr);
  // There are more slots than children, and they start at -1, so the zero expected in the last one
  // proves that pex_get_status clears the surplus.
  int st[3] = {-1, -1, -1};
  ASSERT_EQ(pex_get_status(px, 3, st), 1);
  // The first stage's failure is reported in its own slot and doesn't stop the second from
  // finishing.
  EXPECT_TRUE(WIFEXITED(st[0]) && WEXITSTATUS(st[0]) == 3);
  EXPECT_TRUE(WIFEXITED(st[1]) && WEXITSTATUS(st[1]) == 0);
  EXPECT_EQ(st[2], 0);
  EXPECT_EQ(slurp(out), "ONE\nTWO\n");
  // A stage after the last one.
  err = -1;
  EXPECT_STREQ(pex_run(px, PEXF_LAST, "/bin/true", a.get(), nullptr, nullptr, &err), "pipeline already complete");
  // The refusal comes from pex and not from a system call, so err is set to 0.
  EXPECT_EQ(err, 0);
  pex_free(px);
}

TEST_F(Pex, TemporaryFileMode) {
  std::string base = path("stage");
  pex_obj *px = pex_init(0, "test", base.c_str());
  int err;
  Argv a{"/bin/sh", "-c", "echo data; exit 0"};
  ASSERT_EQ(pex_run(px, 0, "/bin/sh", a.get(), nullptr, nullptr, &err), nullptr);
  ASSERT_NE(px->next_input_name, nullptr);
  // Copied because the name is needed again after pex_free has released px.
  std::string inter = px->next_input_name;
  EXPECT_EQ(inter.compare(0, base.size(), base), 0);
  Argv b{"/bin/sh", "-c", "cat; exit 3"};
  std::string out = path("out");
  ASSERT_EQ(pex_run(px, PEXF_LAST, "/bin/sh", b.get(), out.c_str(), nullptr, &err), nullptr);
  // The intermediate file exists until the object is freed.
  EXPECT_EQ(slurp(inter), "data\n");
  int st[2];
  ASSERT_EQ(pex_get_status(px, 2, st), 1);
  EXPECT_EQ(WEXITSTATUS(st[0]), 0);
  EXPECT_EQ(WEXITSTATUS(st[1]), 3);
  EXPECT_EQ(slurp(out), "data\n");
  pex_free(px);
  EXPECT_EQ(access(inter.c_str(), F_OK), -1);
  // The caller's tempbase was not written into.
  EXPECT_EQ(base, path("stage"));
}

TEST_F(Pex, SaveTempsKeepsIntermediateAndTempbaseTemplateIsCopied) {
  // The trailing X characters make this a template. The generated name has to go into pex's own
  // copy, leaving the caller's string as it was.
  std::string base = path("keepXXXXXX");
  std::string base_copy = base;
  pex_obj *px = pex_init(PEXF_SAVE_TEMPS, "test", base.c_str());
  int err;
  Argv a{"/bin/sh", "-c", "echo kept"};
  ASSERT_EQ(pex_run(px, 0, "/bin/sh", a.get(), nullptr, nullptr, &err), nullptr);
  std::string inter = px->next_input_name;
  EXPECT_NE(inter, base);
  EXPECT_EQ(base, base_copy);
  Argv b{"/bin/sh", "-c", "cat >/dev/null"};
  ASSERT_EQ(pex_run(px, PEXF_LAST, "/bin/sh", b.get(), nullptr, nullptr, &err), nullptr);
  finish(px);
  // finish has already freed the object, so the file is still there only because of
  // PEXF_SAVE_TEMPS.
  EXPECT_EQ(slurp(inter), "kept\n");
}

TEST_F(Pex, SuffixNamesAndAppend) {
  std::string base = path("base");
  pex_obj *px = pex_init(0, "test", base.c_str());
  int err;
  Argv a{"/bin/sh", "-c", "echo first"};
  // With PEXF_SUFFIX the output argument is added to the temporary base, so ".out" means base.out
  // and not a file of that name.
  ASSERT_EQ(pex_run(px, PEXF_LAST | PEXF_SUFFIX, "/bin/sh", a.get(), ".out", nullptr, &err), nullptr);
  finish(px);
  EXPECT_EQ(slurp(base + ".out"), "first\n");
  // One object runs one pipeline, so each further run needs a new one.
  px = pex_init(0, "test", base.c_str());
  Argv b{"/bin/sh", "-c", "echo second; echo err >&2"};
  std::string errf = path("err");
  ASSERT_EQ(pex_run(px, PEXF_LAST | PEXF_SUFFIX | PEXF_STDOUT_APPEND, "/bin/sh", b.get(), ".out", errf.c_str(), &err),
            nullptr);
  finish(px);
  // Without PEXF_STDOUT_APPEND the second run would have truncated the file and "first" would be
  // gone.
  EXPECT_EQ(slurp(base + ".out"), "first\nsecond\n");
  EXPECT_EQ(slurp(errf), "err\n");
  px = pex_init(0, "test", nullptr);
  // Without PEXF_SUFFIX the output argument is a plain path. The same script runs again, so its
  // error line appears twice.
  ASSERT_EQ(pex_run(px, PEXF_LAST | PEXF_STDERR_APPEND, "/bin/sh", b.get(), "/dev/null", errf.c_str(), &err),
            nullptr);
  finish(px);
  EXPECT_EQ(slurp(errf), "err\nerr\n");
}

TEST_F(Pex, StderrToStdoutAndToPipe) {
  pex_obj *px = pex_init(0, "test", nullptr);
  int err;
  Argv a{"/bin/sh", "-c", "echo out; echo err >&2"};
  std::string out = path("both");
  ASSERT_EQ(pex_run(px, PEXF_LAST | PEXF_STDERR_TO_STDOUT, "/bin/sh", a.get(), out.c_str(), nullptr, &err), nullptr);
  finish(px);
  // Both streams share one file position, so the lines follow each other in the order written and
  // neither overwrites the other.
  EXPECT_EQ(slurp(out), "out\nerr\n");

  px = pex_init(PEXF_USE_PIPES, "test", nullptr);
  // PEXF_LAST is left out so that the stage's output stays available to pex_read_output.
  ASSERT_EQ(pex_run(px, PEX_STDERR_TO_PIPE, "/bin/sh", a.get(), nullptr, nullptr, &err), nullptr);
  FILE *o = pex_read_output(px, 0);
  FILE *e = pex_read_err(px, 0);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(e, nullptr);
  // Reading one stream to its end before the other can't block the child here, because a few bytes
  // fit in the pipe's buffer.
  EXPECT_EQ(slurp(o), "out\n");
  EXPECT_EQ(slurp(e), "err\n");
  // The error stream is handed out once; a second request gets null.
  EXPECT_EQ(pex_read_err(px, 0), nullptr);
  finish(px);
}

TEST_F(Pex, FailureTexts) {
  struct Case {
    int objflags, flags;
    const char *exe, *out, *errname;
    const char *text;
    // The expected errno, or 0 where the flags contradict each other and no system call failed.
    int err;
  } cases[] = {
      {0, PEXF_LAST | PEXF_SEARCH, "no-such-program-xyz", nullptr, nullptr, "execvp", ENOENT},
      {0, PEXF_LAST, "/no/such/program", nullptr, nullptr, "execv", ENOENT},
      {0, PEXF_LAST | PEX_STDERR_TO_PIPE, "/bin/true", nullptr, "/dev/null",
       "both ERRNAME and PEX_STDERR_TO_PIPE specified.", 0},
      {0, PEXF_LAST, "/bin/true", "/no/such/dir/out", nullptr, "open temporary output file", ENOENT},
      {0, PEXF_LAST, "/bin/true", nullptr, "/no/such/dir/err", "open error file", ENOENT},
  };
  Argv a{"prog"};
  for (const Case &c : cases) {
    pex_obj *px = pex_init(c.objflags, "test", nullptr);
    // Starting from -1 shows that pex_run writes err even when the value is 0.
    int err = -1;
    EXPECT_STREQ(pex_run(px, c.flags, c.exe, a.get(), c.out, c.errname, &err), c.text) << c.exe;
    EXPECT_EQ(err, c.err) << c.text;
    // A failed start must leave no entry behind, or later status calls would wait for a child that
    // doesn't exist.
    EXPECT_EQ(px->count, 0) << "no child recorded for " << c.text;
    pex_free(px);
  }
  // A file that is not executable.
  std::string f = path("noexec");
  FILE *fp = std::fopen(f.c_str(), "w");
  std::fclose(fp);
  chmod(f.c_str(), 0644);
  pex_obj *px = pex_init(0, "test", nullptr);
  int err = -1;
  if (geteuid() != 0) {
    EXPECT_STREQ(pex_run(px, PEXF_LAST, f.c_str(), a.get(), nullptr, nullptr, &err), "execv");
    EXPECT_EQ(err, EACCES);
  }
  pex_free(px);
  // A second standard-error pipe in one pipeline.
  px = pex_init(PEXF_USE_PIPES, "test", nullptr);
  ASSERT_EQ(pex_run(px, PEX_STDERR_TO_PIPE, "/bin/true", a.get(), nullptr, nullptr, &err), nullptr);
  // A pipeline has room for one standard-error pipe. The first stage is already running when the
  // second is refused, and pex_free has to deal with it.
  EXPECT_STREQ(pex_run(px, PEXF_LAST | PEX_STDERR_TO_PIPE, "/bin/true", a.get(), nullptr, nullptr, &err),
               "PEX_STDERR_TO_PIPE used in the middle of pipeline");
  EXPECT_EQ(err, 0);
  pex_free(px);
  // No zombie is left by a failed exec.
  errno = 0;
  // ECHILD means that this process has no children at all, running or finished, so every failed
  // start above was reaped too.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Pex, StatusAndTimes) {
  pex_obj *px = pex_init(PEXF_RECORD_TIMES, "test", nullptr);
  int err;
  // The loop keeps the shell itself busy, so that its user time comes out above zero.
  Argv a{"/bin/sh", "-c", "i=0; while [ $i -lt 50000 ]; do i=$((i+1)); done"};
  ASSERT_EQ(pex_run(px, PEXF_LAST, "/bin/sh", a.get(), "/dev/null", nullptr, &err), nullptr);
  pex_time t[2];
  // The 0xff fill shows that the zeros expected in the unused second entry were written by
  // pex_get_times.
  std::memset(t, 0xff, sizeof t);
  ASSERT_EQ(pex_get_times(px, 2, t), 1);
  EXPECT_GT(t[0].user_seconds * 1000000 + t[0].user_microseconds, 0u);
  EXPECT_EQ(t[1].user_seconds, 0u);
  EXPECT_EQ(t[1].system_microseconds, 0u);
  int st[1];
  // Collecting the times doesn't use up the status, which can still be read.
  EXPECT_EQ(pex_get_status(px, 1, st), 1);
  EXPECT_TRUE(WIFEXITED(st[0]));
  pex_free(px);

  px = pex_init(0, "test", nullptr);
  ASSERT_EQ(pex_run(px, PEXF_LAST, "/bin/true", a.get(), nullptr, nullptr, &err), nullptr);
  // Times are kept only when PEXF_RECORD_TIMES was given to pex_init; without it the call returns
  // 0.
  EXPECT_EQ(pex_get_times(px, 1, t), 0);
  pex_free(px);
}

TEST_F(Pex, SignalDeathAndFreeTerminates) {
  pex_obj *px = pex_init(0, "test", nullptr);
  int err;
  // $$ is the shell's own pid, so the child dies by the signal and has no exit code.
  Argv a{"/bin/sh", "-c", "kill -SEGV $$"};
  ASSERT_EQ(pex_run(px, PEXF_LAST, "/bin/sh", a.get(), nullptr, nullptr, &err), nullptr);
  int st;
  ASSERT_EQ(pex_get_status(px, 1, &st), 1);
  EXPECT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGSEGV);
  pex_free(px);

  px = pex_init(0, "test", nullptr);
  Argv s{"/bin/sleep", "30"};
  ASSERT_EQ(pex_run(px, PEXF_LAST, "/bin/sleep", s.get(), nullptr, nullptr, &err), nullptr);
  time_t start = time(nullptr);
  pex_free(px);
  // The child would sleep for 30 seconds, so a quick return shows that pex_free ended it and
  // didn't wait it out.
  EXPECT_LT(time(nullptr) - start, 5);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Pex, InputFileAndInputPipe) {
  pex_obj *px = pex_init(0, "test", nullptr);
  std::string in = path("in");
  FILE *f = pex_input_file(px, 0, in.c_str());
  ASSERT_NE(f, nullptr);
  // The test never closes this stream. pex_run has to flush and close it before the child reads,
  // or the text could still sit in the buffer.
  std::fputs("fed\n", f);
  int err;
  Argv a{"/bin/sh", "-c", "cat"};
  std::string out = path("out");
  ASSERT_EQ(pex_run(px, PEXF_LAST, "/bin/sh", a.get(), out.c_str(), nullptr, &err), nullptr);
  finish(px);
  EXPECT_EQ(slurp(out), "fed\n");

  px = pex_init(PEXF_USE_PIPES, "test", nullptr);
  FILE *w = pex_input_pipe(px, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(pex_run(px, 0, "/bin/sh", a.get(), nullptr, nullptr, &err), nullptr);
  std::fputs("piped\n", w);
  // cat ends only at end of file, so with this writer left open the slurp below would wait
  // forever.
  std::fclose(w);
  FILE *r = pex_read_output(px, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(slurp(r), "piped\n");
  // Too late for another input.
  errno = 0;
  // Input can be supplied only before the first stage starts.
  EXPECT_EQ(pex_input_pipe(px, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  finish(px);

  px = pex_init(0, "test", nullptr);
  errno = 0;
  EXPECT_EQ(pex_input_pipe(px, 0), nullptr);  // needs pipes mode
  EXPECT_EQ(errno, EINVAL);
  finish(px);

  // Output read back from an intermediate file.
  px = pex_init(0, "test", nullptr);
  Argv e{"/bin/sh", "-c", "echo via-file"};
  ASSERT_EQ(pex_run(px, 0, "/bin/sh", e.get(), nullptr, nullptr, &err), nullptr);
  // No status call comes first, so pex_read_output has to wait for the stage itself, or it could
  // read an incomplete file.
  r = pex_read_output(px, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(slurp(r), "via-file\n");
  finish(px);
}

TEST_F(Pex, EnvironmentForTheChild) {
  pex_obj *px = pex_init(0, "test", nullptr);
  // An environment has the same null-terminated layout as an argument list, so Argv serves for
  // both. PATH is absent from it, and the script needs only the shell's echo.
  Argv env{"PEX_TEST_VAR=given"};
  Argv a{"/bin/sh", "-c", "echo \"$PEX_TEST_VAR\""};
  std::string out = path("out");
  int err;
  char **before = environ;
  ASSERT_EQ(pex_run_in_environment(px, PEXF_LAST, "/bin/sh", a.get(), env.get(), out.c_str(), nullptr, &err),
            nullptr);
  // The child's environment must not stay installed in the parent after the call.
  EXPECT_EQ(environ, before);
  finish(px);
  EXPECT_EQ(slurp(out), "given\n");
}

// With standard output closed, the descriptors pex makes must not land on
// 1, or the child's redirections would be confused.
void run_with_stdout_closed(const std::string &out) {
  // The lowest free descriptor is now 1, the number the next open or pipe would normally receive.
  close(1);
  pex_obj *px = pex_init(PEXF_USE_PIPES, "test", nullptr);
  int err;
  Argv a{"/bin/sh", "-c", "echo through"};
  Argv b{"/bin/sh", "-c", "cat"};
  if (pex_run(px, 0, "/bin/sh", a.get(), nullptr, nullptr, &err) ||
      pex_run(px, PEXF_LAST, "/bin/sh", b.get(), out.c_str(), nullptr, &err))
    std::_Exit(2);
  int st[2];
  pex_get_status(px, 2, st);
  finish(px);
  std::_Exit(WEXITSTATUS(st[0]) == 0 && WEXITSTATUS(st[1]) == 0 ? 0 : 3);
}

// The death test runs the function in a child of its own, so this process keeps its standard
// output. The file is checked here, where failures can be printed.
TEST_F(Pex, StandardOutputClosed) {
  std::string out = path("out");
  EXPECT_EXIT(run_with_stdout_closed(out), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(out), "through\n");
}

// Without a status pipe, an exec failure is reported by the child itself.
void exec_missing_without_status_pipe() {
  // Leave no room beyond the descriptors already open, so that pipe2()
  // for the status pipe fails.
  int maxfd = 3;
  for (int fd = 3; fd < 1024; fd++)
    if (fcntl(fd, F_GETFD) != -1)
      maxfd = fd + 1;
  struct rlimit r = {(rlim_t)maxfd, (rlim_t)maxfd};
  setrlimit(RLIMIT_NOFILE, &r);
  // Fill the holes below the limit too.
  while (open("/dev/null", O_RDONLY) >= 0) {
  }
  pex_obj *px = pex_init(0, "pname", nullptr);
  int err;
  Argv a{"missing"};
  // Without the status pipe pex_run can't learn that the exec failed, so it returns null. The
  // failure shows only in the message and in the exit status of 255.
  const char *msg = pex_run(px, PEXF_LAST, "/no/such/exe", a.get(), nullptr, nullptr, &err);
  int st = 0;
  if (msg == nullptr)
    pex_get_status(px, 1, &st);
  std::_Exit(msg == nullptr && WIFEXITED(st) && WEXITSTATUS(st) == 255 ? 0 : 1);
}

TEST_F(Pex, ExecFailureWithoutStatusPipe) {
  // The message starts with the program name passed to pex_init, and the anchors allow no other
  // output.
  EXPECT_EXIT(exec_missing_without_status_pipe(), ::testing::ExitedWithCode(0),
              "^pname: error trying to exec '/no/such/exe': execv: No such file or directory\n$");
}

// Its only use is to make SIGUSR1 a caught signal, neither ignored nor at its default.
void ignore_signal(int) {}

// A parent that catches SIGUSR1 and blocks it while it starts a child, and
// ignores SIGUSR2: the program the child runs has SIGUSR1 at its default
// action and unblocked, and SIGUSR2 still ignored.  Exits 0 when so.
void child_signals_as_set() {
  signal(SIGUSR1, ignore_signal);
  signal(SIGUSR2, SIG_IGN);
  sigset_t caught, mask;
  sigemptyset(&caught);
  sigaddset(&caught, SIGUSR1);
  // With a null new set this only reads the current mask. It has to come before SIGUSR1 is
  // blocked, because this is the mask the child gets back.
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  pex_unix_child_signals(&caught, &mask);
  sigprocmask(SIG_BLOCK, &caught, nullptr);
  pex_obj *px = pex_init(0, "test", nullptr);
  int err;
  // SIGUSR2 must have no effect and SIGUSR1 must then kill the shell, so exit 3 is reached only if
  // SIGUSR1 was still blocked or ignored.
  Argv a{"/bin/sh", "-c", "kill -USR2 $$; kill -USR1 $$; exit 3"};
  if (pex_run(px, PEXF_LAST, "/bin/sh", a.get(), nullptr, nullptr, &err) != nullptr)
    std::_Exit(1);
  int st;
  if (pex_get_status(px, 1, &st) != 1)
    std::_Exit(2);
  pex_free(px);
  std::_Exit(WIFSIGNALED(st) && WTERMSIG(st) == SIGUSR1 ? 0 : 3);
}

TEST(PexChildSignals, CaughtResetMaskRestoredIgnoredKept) {
  EXPECT_EXIT(child_signals_as_set(), ::testing::ExitedWithCode(0), "^$");
}

// An injected back end sees the calls in the interface's order.
std::vector<std::string> calls;
// The fakes return fixed numbers that differ by source, so the log shows where each descriptor
// went. None of them is really opened.
int fake_open_read(pex_obj *, const char *name, int) {
  calls.push_back(std::string("open_read ") + name);
  return 10;
}
int fake_open_write(pex_obj *, const char *name, int, int append) {
  calls.push_back(std::string("open_write ") + name + (append ? " append" : ""));
  return 11;
}
// Logs the input, output, error and to-close descriptors in that order. Every stage gets the same
// pid, so the waits for two stages look alike in the log.
pid_t fake_exec(pex_obj *, int, const char *exe, char *const *, char *const *, int in, int out, int errdes,
                int toclose, const char **, int *) {
  calls.push_back(std::string("exec ") + exe + " " + std::to_string(in) + " " + std::to_string(out) + " " +
                  std::to_string(errdes) + " " + std::to_string(toclose));
  return 4242;
}
int fake_close(pex_obj *, int fd) {
  calls.push_back("close " + std::to_string(fd));
  return 0;
}
// Reports a fixed status for the caller to recognise, and logs "done" when the object is being
// freed with the child uncollected.
pid_t fake_wait(pex_obj *, pid_t pid, int *status, pex_time *, int done, const char **, int *) {
  calls.push_back("wait " + std::to_string(pid) + (done ? " done" : ""));
  *status = 7;
  return 0;
}
int fake_pipe(pex_obj *, int *p, int) {
  calls.push_back("pipe");
  p[0] = 20;
  p[1] = 21;
  return 0;
}
void fake_cleanup(pex_obj *) { calls.push_back("cleanup"); }
// The entries are matched to the fields of pex_funcs by position. The two null operations are not
// needed by the cases below.
const pex_funcs fake_funcs = {fake_open_read, fake_open_write, fake_exec,    fake_close, fake_wait,
                              fake_pipe,      nullptr,         nullptr,      fake_cleanup};

TEST(PexBackEnd, InjectedOperations) {
  calls.clear();
  pex_obj *px = pex_init_common(PEXF_USE_PIPES, "fake", nullptr, &fake_funcs);
  char *argv[] = {const_cast<char *>("x"), nullptr};
  int err;
  EXPECT_EQ(pex_run(px, 0, "one", argv, nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(pex_run(px, PEXF_LAST, "two", argv, "out", nullptr, &err), nullptr);
  int st[2];
  EXPECT_EQ(pex_get_status(px, 2, st), 1);
  EXPECT_EQ(st[0], 7);
  pex_free(px);
  // The pipe is 20 and 21. Stage one writes to 21 and is told to close 20; the parent then closes
  // 21. Stage two reads 20 and writes 11 with nothing to close (-1), and the parent closes both.
  std::vector<std::string> want = {"pipe",          "exec one 0 21 2 20", "close 21", "open_write out",
                                   "exec two 20 11 2 -1", "close 20", "close 11", "wait 4242", "wait 4242",
                                   "cleanup"};
  EXPECT_EQ(calls, want);

  // Freeing uncollected children asks them to stop first.
  calls.clear();
  px = pex_init_common(0, "fake", nullptr, &fake_funcs);
  EXPECT_EQ(pex_run(px, PEXF_LAST, "one", argv, nullptr, nullptr, &err), nullptr);
  pex_free(px);
  // With no output name the last stage writes to descriptor 1 directly, so nothing is opened or
  // closed. No status was asked for, hence the "done" wait.
  want = {"exec one 0 1 2 -1", "wait 4242 done", "cleanup"};
  EXPECT_EQ(calls, want);
}

TEST(PexBackEnd, UnixTableIsTheDefault) {
  pex_obj *px = pex_init(0, "x", nullptr);
  EXPECT_EQ(px->funcs, pex_unix_funcs());
  // The first stage reads standard input by default, and -1 means no standard-error pipe exists
  // yet.
  EXPECT_EQ(px->next_input, 0);
  EXPECT_EQ(px->stderr_pipe, -1);
  pex_free(px);
}

}  // namespace
