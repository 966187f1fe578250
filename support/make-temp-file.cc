/*
 * Picks a temporary directory on first use and creates uniquely named files in it. The choice is
 * cached in a static pointer, so later changes to the environment have no effect. Callers of
 * choose_tmpdir share that one string and must not free it.
 */
#include "support/make-temp-file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/concat.h"
#include "support/xexit.h"
#include "support/xmalloc.h"

namespace {

char *memoized_tmpdir = nullptr;

// An earlier choice is passed through, so in a chain of calls the first usable candidate wins; a
// null dir is an unset variable.
const char *try_dir(const char *dir, const char *base) {
  if (base != nullptr)
    return base;
  if (dir != nullptr && access(dir, R_OK | W_OK | X_OK) == 0)
    return dir;
  return nullptr;
}

[[noreturn]] void cannot_create(const char *dir, int err) {
  std::fprintf(stderr, "Cannot create temporary file in %s: %s\n", dir, std::strerror(err));
  xexit(1);
}

}  // namespace

const char *choose_tmpdir(void) {
  if (memoized_tmpdir == nullptr) {
    const char *base = nullptr;
    base = try_dir(std::getenv("TMPDIR"), base);
    base = try_dir(std::getenv("TMP"), base);
    base = try_dir(std::getenv("TEMP"), base);
    base = try_dir("/tmp", base);
    base = try_dir("/var/tmp", base);
    base = try_dir("/usr/tmp", base);
    base = try_dir("/tmp", base);
    if (base == nullptr)
      base = ".";
    memoized_tmpdir = concat(base, "/", (const char *)nullptr);
  }
  return memoized_tmpdir;
}

char *make_temp_file_with_prefix(const char *prefix, const char *suffix) {
  const char *base = choose_tmpdir();
  if (prefix == nullptr)
    prefix = "cc";
  if (suffix == nullptr)
    suffix = "";
  char *temp_filename = concat(base, prefix, "XXXXXX", suffix, (const char *)nullptr);
  // mkstemps rewrites the six X's in place and needs the suffix length to find them: 2 for
  // "ccXXXXXX.o".
  int fd = mkstemps(temp_filename, (int)std::strlen(suffix));
  if (fd == -1)
    cannot_create(base, errno);
  if (close(fd) != 0)
    cannot_create(base, errno);
  return temp_filename;
}

char *make_temp_file(const char *suffix) { return make_temp_file_with_prefix(nullptr, suffix); }
