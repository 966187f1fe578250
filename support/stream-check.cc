// Whether what a program wrote to a stream reached it: output lost on a
// full device is a failure of the run, not a success.
#include "support/stream-check.h"

#include <cerrno>

bool stream_write_failed(std::FILE *fp, int *err) {
  if (std::fflush(fp) != 0) {
    *err = errno;
    return true;
  }
  if (!std::ferror(fp))
    return false;
  // The write that failed was the last one, and the text after it in its
  // call was dropped: nothing was left to flush.  Its error number is the
  // last one set unless a later call failed.
  *err = errno != 0 ? errno : EIO;
  return true;
}
