/*
 * Joins a null-terminated list of strings by walking it twice, once to add up the lengths and once
 * to copy the bytes. concat and reconcat do both walks and allocate the result in between;
 * concat_length followed by concat_copy or concat_copy2 splits the work, so that the caller
 * supplies the buffer.
 */
#include "support/concat.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "support/xmalloc.h"

char *libombar_concat_ptr;

namespace {

// Lengths of first and the strings after it in args, up to the null.
unsigned long vconcat_length(const char *first, va_list args) {
  unsigned long length = 0;
  for (const char *arg = first; arg != nullptr; arg = va_arg(args, const char *))
    length += std::strlen(arg);
  return length;
}

char *vconcat_copy(char *dst, const char *first, va_list args) {
  char *end = dst;
  // A null first ends the loop before va_arg is reached, so dst becomes an empty string.
  for (const char *arg = first; arg != nullptr; arg = va_arg(args, const char *)) {
    std::size_t length = std::strlen(arg);
    std::memcpy(end, arg, length);
    end += length;
  }
  *end = '\0';
  return dst;
}

}  // namespace

unsigned long concat_length(const char *first, ...) {
  va_list args;
  va_start(args, first);
  unsigned long length = vconcat_length(first, args);
  va_end(args);
  return length;
}

char *concat_copy(char *dst, const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(dst, first, args);
  va_end(args);
  return dst;
}

char *concat_copy2(const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(libombar_concat_ptr, first, args);
  va_end(args);
  return libombar_concat_ptr;
}

char *concat(const char *first, ...) {
  va_list args, measure;
  va_start(args, first);
  // Walking a va_list uses it up, so the lengths are taken from a copy and args still starts at
  // the second string for vconcat_copy.
  va_copy(measure, args);
  unsigned long length = vconcat_length(first, measure);
  va_end(measure);
  char *result = (char *)xmalloc(length + 1);
  vconcat_copy(result, first, args);
  va_end(args);
  return result;
}

char *reconcat(char *optr, const char *first, ...) {
  va_list args, measure;
  va_start(args, first);
  va_copy(measure, args);
  unsigned long length = vconcat_length(first, measure);
  va_end(measure);
  char *result = (char *)xmalloc(length + 1);
  vconcat_copy(result, first, args);
  va_end(args);
  // Only now: optr may be one of the strings just copied.
  std::free(optr);
  return result;
}
