// The xolxx program.

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "driver/xol.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XOL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(XOL_ADDRESS_SANITIZER)
// The driver keeps its memory to the end of the run by design; a leak
// report at exit would turn every run into a failure.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
#endif

// A descriptor 0, 1 or 2 that the caller left closed would go to the first
// pipe or file the driver opens, and a child would read or write the wrong
// stream: each closed one is opened on /dev/null first.
static void open_closed_std_fds() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
}

int main(int argc, char **argv) {
  open_closed_std_fds();
  driver d(false, false);
  return d.main(argc, argv);
}
