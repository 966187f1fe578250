/*
 * Opens stdio streams and turns off their implicit locking, leaving any locking between threads to
 * the caller.
 */
#include "support/fopen_unlocked.h"

#include <stdio_ext.h>

void unlock_stream(std::FILE *fp) {
  // The open wrappers pass their result on unchecked, so a failed open arrives here as null.
  if (fp != nullptr)
    __fsetlocking(fp, FSETLOCKING_BYCALLER);
}

void unlock_std_streams(void) {
  unlock_stream(stdin);
  unlock_stream(stdout);
  unlock_stream(stderr);
}

std::FILE *fopen_unlocked(const char *path, const char *mode) {
  std::FILE *fp = std::fopen(path, mode);
  unlock_stream(fp);
  return fp;
}

std::FILE *fdopen_unlocked(int fildes, const char *mode) {
  std::FILE *fp = fdopen(fildes, mode);
  unlock_stream(fp);
  return fp;
}

std::FILE *freopen_unlocked(const char *path, const char *mode, std::FILE *stream) {
  std::FILE *fp = std::freopen(path, mode, stream);
  unlock_stream(fp);
  return fp;
}
