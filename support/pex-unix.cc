// The POSIX back end: vfork and exec, pipes, and wait4 for the times.
#include "support/pex-unix.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/xstrerror.h"

extern char **environ;

namespace {

// The signals the parent catches and the mask its children start their
// programs with; see pex_unix_child_signals.
bool child_signals_set;
sigset_t child_caught;
sigset_t child_mask;

// In the vfork child: a caught signal goes back to its default action, so
// that no handler of the parent ever runs in the child, where it would
// change the parent's memory.  Signals the parent ignores stay ignored
// across the exec.
void reset_caught_signals() {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; sig++)
    if (sigismember(&child_caught, sig) == 1)
      sigaction(sig, &dfl, nullptr);
}

// Descriptors 0-2 are the children's standard streams: a descriptor that
// pex creates while one of them is closed must not take its number, or the
// redirections would close or skip the wrong one.
int move_above_std(int fd, bool cloexec) {
  if (fd < 0 || fd > 2)
    return fd;
  int moved = fcntl(fd, cloexec ? F_DUPFD_CLOEXEC : F_DUPFD, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

int pex_unix_open_read(pex_obj *, const char *name, int) {
  return move_above_std(open(name, O_RDONLY), false);
}

int pex_unix_open_write(pex_obj *, const char *name, int, int append) {
  return move_above_std(open(name, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666), false);
}

int pex_unix_close(pex_obj *, int fd) { return close(fd); }

int pex_unix_pipe(pex_obj *, int *p, int) {
  if (pipe(p) < 0)
    return -1;
  for (int i = 0; i < 2; i++) {
    p[i] = move_above_std(p[i], false);
    if (p[i] < 0) {
      int saved = errno;
      if (p[1 - i] >= 0)
        close(p[1 - i]);
      errno = saved;
      return -1;
    }
  }
  return 0;
}

std::FILE *pex_unix_fdopenr(pex_obj *, int fd, int) { return fdopen(fd, "r"); }

std::FILE *pex_unix_fdopenw(pex_obj *, int fd, int) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
    return nullptr;
  return fdopen(fd, "w");
}

void pex_unix_cleanup(pex_obj *) {}

pid_t pex_unix_wait(pex_obj *, pid_t pid, int *status, pex_time *time, int done, const char **errmsg,
                    int *err) {
  // A child nobody will collect any more is told to stop first.
  if (done)
    kill(pid, SIGTERM);
  pid_t r;
  if (time == nullptr) {
    do
      r = waitpid(pid, status, 0);
    while (r < 0 && errno == EINTR);
  } else {
    struct rusage ru;
    do
      r = wait4(pid, status, 0, &ru);
    while (r < 0 && errno == EINTR);
    if (r >= 0) {
      time->user_seconds = ru.ru_utime.tv_sec;
      time->user_microseconds = ru.ru_utime.tv_usec;
      time->system_seconds = ru.ru_stime.tv_sec;
      time->system_microseconds = ru.ru_stime.tv_usec;
    }
  }
  if (r < 0) {
    *err = errno;
    *errmsg = "wait";
    return -1;
  }
  return 0;
}

// What a child that could not exec tells its parent through the status
// pipe.  The text is static, and vfork shares memory until exec, so the
// pointer is valid in the parent.
struct fn_error {
  const char *errmsg;
  int err;
};

// Writes the whole text with plain write calls; false when one fails.
bool write_text(int fd, const char *s) {
  std::size_t len = std::strlen(s);
  while (len > 0) {
    ssize_t n = write(fd, s, len);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      return false;
    }
    s += n;
    len -= (std::size_t)n;
  }
  return true;
}

pid_t pex_unix_exec_child(pex_obj *obj, int flags, const char *executable, char *const *argv,
                          char *const *env, int in, int out, int errdes, int toclose,
                          const char **errmsg, int *err) {
  int status_pipe[2];
  bool have_pipe = pipe2(status_pipe, O_CLOEXEC) == 0;
  if (have_pipe) {
    status_pipe[0] = move_above_std(status_pipe[0], true);
    status_pipe[1] = move_above_std(status_pipe[1], true);
    if (status_pipe[0] < 0 || status_pipe[1] < 0) {
      if (status_pipe[0] >= 0)
        close(status_pipe[0]);
      if (status_pipe[1] >= 0)
        close(status_pipe[1]);
      have_pipe = false;
    }
  }

  char **save_environ = environ;
  volatile pid_t pid = -1;
  unsigned int sleep_interval = 1;
  for (int retries = 0; retries < 4; ++retries) {
    pid = vfork();
    if (pid >= 0)
      break;
    sleep(sleep_interval);
    sleep_interval *= 2;
  }

  if (pid < 0) {
    *err = errno;
    *errmsg = "vfork";
    if (have_pipe) {
      close(status_pipe[0]);
      close(status_pipe[1]);
    }
    return (pid_t)-1;
  }

  if (pid == 0) {
    // The child shares the parent's memory: it only moves descriptors,
    // sets the environment pointer and the signals, execs, writes and
    // exits.
    if (child_signals_set)
      reset_caught_signals();
    const char *bad_fn = nullptr;
    if (have_pipe)
      close(status_pipe[0]);
    if (in != 0) {
      if (dup2(in, 0) < 0)
        bad_fn = "dup2";
      else if (close(in) < 0)
        bad_fn = "close";
    }
    if (bad_fn == nullptr && out != 1) {
      if (dup2(out, 1) < 0)
        bad_fn = "dup2";
      else if (close(out) < 0)
        bad_fn = "close";
    }
    if (bad_fn == nullptr && errdes != 2) {
      if (dup2(errdes, 2) < 0)
        bad_fn = "dup2";
      else if (close(errdes) < 0)
        bad_fn = "close";
    }
    if (bad_fn == nullptr && toclose >= 0 && close(toclose) < 0)
      bad_fn = "close";
    if (bad_fn == nullptr && (flags & PEXF_STDERR_TO_STDOUT) != 0 && dup2(1, 2) < 0)
      bad_fn = "dup2";
    if (bad_fn == nullptr) {
      if (env != nullptr)
        environ = (char **)env;
      // Last, so that a signal the parent blocked while it starts the
      // child reaches the child only once no handler is left in it.
      if (child_signals_set)
        sigprocmask(SIG_SETMASK, &child_mask, nullptr);
      if (flags & PEXF_SEARCH) {
        execvp(executable, argv);
        bad_fn = "execvp";
      } else {
        execv(executable, argv);
        bad_fn = "execv";
      }
    }

    fn_error failed = {bad_fn, errno};
    if (have_pipe && write(status_pipe[1], &failed, sizeof failed) == (ssize_t)sizeof failed)
      _exit(255);
    bool ok = write_text(2, obj->pname) && write_text(2, ": error trying to exec '") &&
              write_text(2, executable) && write_text(2, "': ") && write_text(2, bad_fn) &&
              write_text(2, ": ") && write_text(2, xstrerror(failed.err)) && write_text(2, "\n");
    _exit(ok ? 255 : 254);
  }

  // Parent.
  environ = save_environ;
  if (have_pipe) {
    close(status_pipe[1]);
    fn_error failed;
    ssize_t n;
    do
      n = read(status_pipe[0], &failed, sizeof failed);
    while (n < 0 && errno == EINTR);
    close(status_pipe[0]);
    if (n == (ssize_t)sizeof failed) {
      // The child could not exec and has exited: reap it, so that no
      // zombie is left behind a failure the caller never sees as a child.
      int st;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      *errmsg = failed.errmsg;
      *err = failed.err;
      return (pid_t)-1;
    }
  }
  return pid;
}

const pex_funcs funcs = {
    pex_unix_open_read, pex_unix_open_write, pex_unix_exec_child, pex_unix_close,   pex_unix_wait,
    pex_unix_pipe,      pex_unix_fdopenr,    pex_unix_fdopenw,    pex_unix_cleanup,
};

}  // namespace

const pex_funcs *pex_unix_funcs(void) { return &funcs; }

void pex_unix_child_signals(const sigset_t *caught, const sigset_t *mask) {
  child_caught = *caught;
  child_mask = *mask;
  child_signals_set = true;
}

pex_obj *pex_init(int flags, const char *pname, const char *tempbase) {
  return pex_init_common(flags, pname, tempbase, &funcs);
}
