#include "support/xvasprintf.h"

#include <cstdio>

#include "support/xmalloc.h"

char *xvasprintf(const char *format, va_list args) {
  // Measure exactly rather than estimate: an estimate misses long double,
  // hex floats, size modifiers and long error texts.
  va_list ap;
  va_copy(ap, args);
  int len = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (len < 0) {
    // The C library could not format this (an unconvertible wide character,
    // or more than INT_MAX bytes): give an empty text rather than none.
    char *empty = (char *)xmalloc(1);
    empty[0] = '\0';
    return empty;
  }
  std::size_t size = (std::size_t)len + 1;
  char *result = (char *)xmalloc(size);
  std::vsnprintf(result, size, format, args);
  return result;
}
