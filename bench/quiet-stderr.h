// Standard error on /dev/null while a quiet_stderr lives: for benchmarks
// whose runs echo commands or end in a message.
#ifndef XOL_BENCH_QUIET_STDERR_H
#define XOL_BENCH_QUIET_STDERR_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class quiet_stderr {
 public:
  quiet_stderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 2);
    close(fd);
  }
  ~quiet_stderr() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  quiet_stderr(const quiet_stderr &) = delete;
  quiet_stderr &operator=(const quiet_stderr &) = delete;

 private:
  int saved_;
};

#endif
