// The children's environment, the queues of files to delete, the fatal
// signal handler and the reproducer's trigger.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "options/generated/options.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

// The driver frees nothing by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void touch(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

// A fresh directory for the files of one test.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
    char tmpl[] = "/tmp/xol-execute-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    clear_failure_queue();
    delete_temp_files();
  }
  void TearDown() override {
    clear_failure_queue();
    delete_temp_files();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const char *name) const { return dir_ + "/" + name; }

  std::string dir_;
};

std::string queue_text(temp_file *q) {
  std::string s;
  for (temp_file *t = q; t != nullptr; t = t->next)
    s += std::string(s.empty() ? "" : " ") + t->name;
  return s;
}

TEST_F(FilesTest, EachQueueHoldsANameOnce) {
  record_temp_file("a.s", 1, 0);
  record_temp_file("a.s", 1, 0);
  record_temp_file("a.s", 0, 1);
  record_temp_file("b.o", 1, 1);
  record_temp_file("b.o", 1, 1);
  record_temp_file("c.o", 0, 0);
  // Newest first; a name recorded for failure and then always is in both.
  EXPECT_EQ(queue_text(always_delete_queue), "b.o a.s");
  EXPECT_EQ(queue_text(failure_delete_queue), "b.o a.s");

  // Forgetting the failure queue keeps its files and the other queue.
  clear_failure_queue();
  EXPECT_EQ(failure_delete_queue, nullptr);
  EXPECT_EQ(queue_text(always_delete_queue), "b.o a.s");
}

// The base names of Q's files.
std::string queue_basenames(temp_file *q) {
  std::string s;
  for (temp_file *t = q; t != nullptr; t = t->next)
    s += std::string(s.empty() ? "" : " ") + (std::strrchr(t->name, '/') + 1);
  return s;
}

// Names of files that do not exist, so that deleting them is harmless.
#define GONE "/nonexistent/xol-execute/"

// However names left their queue, recording them again queues each of
// them again, once; the names that stayed are not queued twice.
TEST_F(FilesTest, NamesThatLeftAQueueAreQueuedAgain) {
  struct way {
    const char *what;
    void (*leave)();
    const char *always;  // after the names are recorded again
    const char *failure;
  };
  static const way ways[] = {
      {"failure queue deleted", [] { delete_failure_queue(); }, "c b a", "c b a"},
      {"failure queue forgotten", [] { clear_failure_queue(); }, "c b a", "c b a"},
      {"always queue deleted", [] { delete_temp_files(); }, "c b a", "c b a"},
      {"one name forgotten", [] { forget_temp_file(GONE "b"); }, "b c a", "c b a"},
      {"the newest name forgotten", [] { forget_temp_file(GONE "c"); }, "c b a", "c b a"},
      {"an unqueued name forgotten", [] { forget_temp_file(GONE "d"); }, "c b a", "c b a"},
      // The signal handler empties the queues without freeing anything.
      {"queues emptied as the signal handler does",
       [] {
         always_delete_queue = nullptr;
         failure_delete_queue = nullptr;
       },
       "c b a", "c b a"},
      // The nodes freed by hand, as the fuzz target does, and a list of b
      // alone put in their place: b stays queued once, a and c come back.
      {"queues replaced by hand",
       [] {
         for (temp_file *volatile *q : {&always_delete_queue, &failure_delete_queue}) {
           temp_file *b = XNEW(temp_file);
           b->name = xstrdup(GONE "b");
           b->next = nullptr;
           for (temp_file *t = *q; t != nullptr;) {
             temp_file *next = t->next;
             std::free(const_cast<char *>(t->name));
             std::free(t);
             t = next;
           }
           *q = b;
         }
       },
       "c a b", "c a b"},
  };
  for (const way &w : ways) {
    SCOPED_TRACE(w.what);
    clear_failure_queue();
    delete_temp_files();
    for (const char *name : {GONE "a", GONE "b", GONE "c"})
      record_temp_file(name, 1, 1);
    w.leave();
    for (int round = 0; round < 2; round++)
      for (const char *name : {GONE "a", GONE "b", GONE "c"})
        record_temp_file(name, 1, 1);
    EXPECT_EQ(queue_basenames(always_delete_queue), w.always);
    EXPECT_EQ(queue_basenames(failure_delete_queue), w.failure);
  }
}

// Enough names for the set of each queue to grow several times: each is
// queued once, and one forgotten on the way comes back once.
TEST_F(FilesTest, ManyNamesAreEachQueuedOnce) {
  const int n = 5000;
  auto name = [](int i) { return std::string(GONE "f") + std::to_string(i); };
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < n; i++)
      record_temp_file(name(i).c_str(), 1, i % 2);
  forget_temp_file(name(n / 2).c_str());
  record_temp_file(name(n / 2).c_str(), 1, 0);
  record_temp_file(name(n / 2).c_str(), 1, 0);

  std::vector<int> always(n), failure(n);
  for (temp_file *t = always_delete_queue; t != nullptr; t = t->next)
    always[std::atoi(std::strrchr(t->name, '/') + 2)]++;
  for (temp_file *t = failure_delete_queue; t != nullptr; t = t->next)
    failure[std::atoi(std::strrchr(t->name, '/') + 2)]++;
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(always[i], 1) << name(i);
    ASSERT_EQ(failure[i], i % 2) << name(i);
  }
  EXPECT_EQ(std::strcmp(always_delete_queue->name, name(n / 2).c_str()), 0);
}

TEST_F(FilesTest, QueuesKeepTheirOwnCopies) {
  char name[] = "x.tmp";
  record_temp_file(name, 1, 1);
  name[0] = 'y';
  EXPECT_EQ(queue_text(always_delete_queue), "x.tmp");
  EXPECT_EQ(queue_text(failure_delete_queue), "x.tmp");
}

TEST_F(FilesTest, OnlyRegularFilesAreDeleted) {
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  touch(path("regular"));
  ASSERT_EQ(symlink("regular", path("link").c_str()), 0);

  delete_if_ordinary(path("dir").c_str());
  delete_if_ordinary(path("fifo").c_str());
  delete_if_ordinary(path("missing").c_str());
  EXPECT_TRUE(exists(path("dir")));
  EXPECT_TRUE(exists(path("fifo")));
  EXPECT_FALSE(exists(path("missing")));

  // A name that leads to a regular file goes; the file it leads to stays.
  delete_if_ordinary(path("link").c_str());
  EXPECT_FALSE(exists(path("link")));
  EXPECT_TRUE(exists(path("regular")));

  delete_if_ordinary(path("regular").c_str());
  EXPECT_FALSE(exists(path("regular")));
  EXPECT_EQ(seen_error(), false);
}

TEST_F(FilesTest, DeletionEmptiesTheQueues) {
  touch(path("always"));
  touch(path("failure"));
  touch(path("both"));
  record_temp_file(path("always").c_str(), 1, 0);
  record_temp_file(path("failure").c_str(), 0, 1);
  record_temp_file(path("both").c_str(), 1, 1);

  delete_failure_queue();
  EXPECT_TRUE(exists(path("always")));
  EXPECT_FALSE(exists(path("failure")));
  EXPECT_FALSE(exists(path("both")));
  EXPECT_EQ(failure_delete_queue, nullptr);

  delete_temp_files();
  EXPECT_FALSE(exists(path("always")));
  EXPECT_EQ(always_delete_queue, nullptr);
}

// The handler deletes both queues' files and the driver dies of the same
// signal.
TEST_F(FilesTest, FatalSignalDeletesAndReraises) {
  touch(path("always"));
  touch(path("failure"));
  EXPECT_EXIT(
      {
        install_cleanup_handlers();
        record_temp_file(path("always").c_str(), 1, 0);
        record_temp_file(path("failure").c_str(), 0, 1);
        raise(SIGTERM);
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^$");
  EXPECT_FALSE(exists(path("always")));
  EXPECT_FALSE(exists(path("failure")));
}

// A child that ignores the signal holds the handler until a second signal
// comes: the child is killed then, the files go, and the driver dies of
// the first signal.  The child sends the second signal itself.
TEST_F(FilesTest, SecondSignalEndsTheWait) {
  touch(path("always"));
  EXPECT_EXIT(
      {
        install_cleanup_handlers();
        record_temp_file(path("always").c_str(), 1, 0);
        pid_t pid = fork();
        if (pid == 0) {
          signal(SIGTERM, SIG_IGN);
          usleep(200 * 1000);
          kill(getppid(), SIGHUP);
          for (;;)
            pause();
        }
        begin_children(1);
        child_started(pid);
        raise(SIGTERM);
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^$");
  EXPECT_FALSE(exists(path("always")));
}

// The queues are empty after finalize_execute, the nodes taken off first.
TEST_F(FilesTest, FinalizeEmptiesTheQueues) {
  record_temp_file(path("a").c_str(), 1, 1);
  record_temp_file(path("b").c_str(), 1, 0);
  finalize_execute();
  EXPECT_EQ(always_delete_queue, nullptr);
  EXPECT_EQ(failure_delete_queue, nullptr);
  record_temp_file(path("a").c_str(), 1, 0);
  EXPECT_EQ(queue_text(always_delete_queue), path("a"));
}

// A signal inherited as ignored stays ignored.
TEST_F(FilesTest, InheritedIgnoreStays) {
  touch(path("always"));
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        install_cleanup_handlers();
        record_temp_file(path("always").c_str(), 1, 0);
        raise(SIGHUP);
        std::exit(7);
      },
      testing::ExitedWithCode(7), "^$");
  // The exit hook deleted the file on the ordinary way out.
  EXPECT_FALSE(exists(path("always")));
}

// The handler is installed and SIG_IGN put back for a signal inherited as
// ignored: one that is pending then (here it was already, as it was
// blocked) is discarded, never handled, and the mask the driver started
// with comes back.
TEST_F(FilesTest, InheritedIgnoreDiscardsAPendingSignal) {
  EXPECT_EXIT(
      {
        signal(SIGUSR2, SIG_IGN);
        sigset_t usr2;
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        sigprocmask(SIG_BLOCK, &usr2, nullptr);
        raise(SIGUSR2);
        install_cleanup_handlers();
        sigset_t mask;
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        if (sigismember(&mask, SIGUSR2) != 1 || sigismember(&mask, SIGTERM) != 0)
          std::_Exit(1);
        sigprocmask(SIG_UNBLOCK, &usr2, nullptr);
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "^$");
}

void exit_7(int) { std::_Exit(7); }

// A handler that was there before (a profiler's, installed before main)
// stays for the signals beyond SIGINT, SIGHUP, SIGTERM and SIGPIPE, which
// the driver always takes over.
TEST_F(FilesTest, HandlerInstalledBeforeStays) {
  EXPECT_EXIT(
      {
        signal(SIGPROF, exit_7);
        install_cleanup_handlers();
        raise(SIGPROF);
        std::_Exit(0);
      },
      testing::ExitedWithCode(7), "^$");
  EXPECT_EXIT(
      {
        signal(SIGTERM, exit_7);
        install_cleanup_handlers();
        raise(SIGTERM);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^$");
}

// Every signal that ends a process by default and is sent from outside
// (not a fault of the driver's own) ends it by that signal, with its files
// gone.
TEST_F(FilesTest, EveryEndingSignalIsHandled) {
  static const int signals[] = {SIGINT,  SIGHUP,  SIGTERM,   SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1,  SIGUSR2,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
  for (int sig : signals) {
    touch(path("always"));
    EXPECT_EXIT(
        {
          // SIGQUIT, SIGXCPU and SIGXFSZ would dump core.
          struct rlimit none;
          none.rlim_cur = none.rlim_max = 0;
          setrlimit(RLIMIT_CORE, &none);
          install_cleanup_handlers();
          record_temp_file(path("always").c_str(), 1, 0);
          raise(sig);
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), "^$")
        << strsignal(sig);
    EXPECT_FALSE(exists(path("always"))) << strsignal(sig);
  }
}

TEST(EnvManager, SavesEchoesAndRestores) {
  progname = "xolxx";
  diagnostic_initialize(global_dc, 0);
  setenv("XOL_TEST_A", "old", 1);
  unsetenv("XOL_TEST_B");

  env_manager m;
  m.init(true, true);
  global_options.x_verbose_flag = 1;
  testing::internal::CaptureStderr();
  m.xput("XOL_TEST_A=new");
  m.xput("XOL_TEST_B=b=c");
  const char *a = m.get("XOL_TEST_A");
  m.get("XOL_TEST_NONE");
  std::string err = testing::internal::GetCapturedStderr();
  global_options.x_verbose_flag = 0;

  EXPECT_STREQ(a, "new");
  EXPECT_STREQ(std::getenv("XOL_TEST_B"), "b=c");
  EXPECT_EQ(err,
            "env_manager::xput (XOL_TEST_A=new)\n"
            "XOL_TEST_A=new\n"
            "saving old value: old\n"
            "env_manager::xput (XOL_TEST_B=b=c)\n"
            "XOL_TEST_B=b=c\n"
            "saving old value: (null)\n"
            "env_manager::getenv (XOL_TEST_A) -> new\n"
            "env_manager::getenv (XOL_TEST_NONE) -> (null)\n");

  // The last saved is restored first.
  testing::internal::CaptureStdout();
  m.restore();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "restoring saved key: XOL_TEST_B value: (null)\n"
            "restoring saved key: XOL_TEST_A value: old\n");
  EXPECT_STREQ(std::getenv("XOL_TEST_A"), "old");
  EXPECT_EQ(std::getenv("XOL_TEST_B"), nullptr);

  // Nothing is saved twice: a second restore does nothing.
  testing::internal::CaptureStdout();
  m.restore();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(EnvManager, WithoutFlagsOnlyPuts) {
  env_manager m;
  m.init(false, false);
  testing::internal::CaptureStderr();
  m.xput("XOL_TEST_C=1");
  EXPECT_STREQ(m.get("XOL_TEST_C"), "1");
  testing::internal::CaptureStdout();
  m.restore();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(std::getenv("XOL_TEST_C"), "1");
}

TEST(CollectAsOptions, QuotesEachOption) {
  vec<char *> options = vNULL;
  options.safe_push(const_cast<char *>("-a"));
  options.safe_push(const_cast<char *>("b'c"));
  options.safe_push(const_cast<char *>(""));
  putenv_COLLECT_AS_OPTIONS(options);
  EXPECT_STREQ(std::getenv("COLLECT_AS_OPTIONS"), "'-a' 'b'\\''c' ''");

  // Nothing is put without options.
  unsetenv("COLLECT_AS_OPTIONS");
  vec<char *> none = vNULL;
  putenv_COLLECT_AS_OPTIONS(none);
  EXPECT_EQ(std::getenv("COLLECT_AS_OPTIONS"), nullptr);
  options.release();
}

// The reproducer is wanted for the first stage of a command, run as a path
// whose base name begins with "welto", ending with status 4 under
// -freport-bug.
TEST(Repro, Trigger) {
  struct row {
    int report_bug;
    int stage;
    int status;
    const char *argv0;
    bool wanted;
  };
  const row rows[] = {
      {1, 0, 4, "/usr/libexec/xol/kiv/9.5.0/welto", true},
      {1, 0, 4, "/x/weltoplus", true},
      {1, 0, 4, "./weltox", true},
      {1, 0, 4, "welto", false},
      {1, 1, 4, "/x/welto", false},
      {1, 0, 3, "/x/welto", false},
      {1, 0, 1, "/x/welto", false},
      {0, 0, 4, "/x/welto", false},
      {1, 0, 4, "/x/kelvo", false},
      {1, 0, 4, "/x/welt", false},
      {1, 0, 4, "/welto/as", false},
  };
  for (const row &r : rows) {
    global_options.x_flag_report_bug = r.report_bug;
    EXPECT_EQ(repro_wanted_p(r.stage, r.status, r.argv0), r.wanted)
        << r.argv0 << " stage " << r.stage << " status " << r.status;
  }
  global_options.x_flag_report_bug = 0;
}

}  // namespace
