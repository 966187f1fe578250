#include "support/xstrerror.h"

#include <cstdio>
#include <cstring>

namespace {
// Room for "undocumented error #" and any int.
char xstrerror_buf[43];
}  // namespace

char *xstrerror(int errnum) {
  char *errstr = std::strerror(errnum);
  if (errstr == nullptr) {
    std::snprintf(xstrerror_buf, sizeof xstrerror_buf, "undocumented error #%d", errnum);
    errstr = xstrerror_buf;
  }
  return errstr;
}
