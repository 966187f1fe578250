/*
 * Measures once, terminator included, so one memcpy copies the whole string.
 */
#include "support/xstrdup.h"

#include <cstring>

#include "support/xmalloc.h"

char *xstrdup(const char *s) {
  std::size_t len = std::strlen(s) + 1;
  return (char *)std::memcpy(xmalloc(len), s, len);
}
