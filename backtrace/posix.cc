// open and close.
#include "backtrace/posix.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// Opens files read-only and closes them, passing failures to the caller's callback with errno and
// letting a caller that probes for a file learn of its absence quietly.
int backtrace_open(const char *filename,
                   backtrace_error_callback error_callback, void *data,
                   int *does_not_exist) {
  if (does_not_exist != NULL)
    *does_not_exist = 0;
  int descriptor = open(filename, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    // Without DOES_NOT_EXIST a missing file is reported like other failures.
    if (does_not_exist != NULL && errno == ENOENT)
      *does_not_exist = 1;
    else
      error_callback(data, filename, errno);
    return -1;
  }
  // Set again in case the flag to open was ignored.
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return descriptor;
}

int backtrace_close(int descriptor, backtrace_error_callback error_callback,
                    void *data) {
  if (close(descriptor) < 0) {
    error_callback(data, "close", errno);
    return 0;
  }
  return 1;
}
