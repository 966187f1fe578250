/*
 * Copies through strnlen, so s needs no terminator within its first n bytes.
 */
#include "support/xstrndup.h"

#include <cstring>

#include "support/xmalloc.h"

char *xstrndup(const char *s, std::size_t n) {
  std::size_t len = strnlen(s, n);
  char *result = (char *)xmalloc(len + 1);
  std::memcpy(result, s, len);
  result[len] = '\0';
  return result;
}
