/*
 * Estimates how many bytes a formatted text needs by walking the format once and adding to a
 * running total. Each conversion adds its width and precision, a fixed allowance and, for a
 * string, the measured length. Arguments are pulled from a copied list in step with the format, so
 * one taken with the wrong type would misplace those after it.
 */
#include "support/vprintf-support.h"

#include <climits>
#include <cstring>

namespace {

// Sums saturate: an absurd width must not wrap the estimate to a small
// number.
constexpr unsigned long long cap = INT_MAX;

void add(unsigned long long &total, unsigned long long n) {
  // total never exceeds cap, so the subtraction cannot wrap.
  total = n >= cap - total ? cap : total + n;
}

unsigned long long read_decimal(const char *&p) {
  unsigned long long n = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are consumed but ignored once n reaches cap, so n cannot overflow.
    if (n < cap)
      n = n * 10 + (unsigned long long)(*p - '0');
    ++p;
  }
  return n;
}

unsigned long long magnitude(int v) {
  // Widened first, because -INT_MIN does not fit in an int.
  return v < 0 ? (unsigned long long)(-(long long)v) : (unsigned long long)v;
}

}  // namespace

int libombar_vprintf_buffer_size(const char *format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  unsigned long long total = 0;
  add(total, std::strlen(format) + 1);
  const char *p = format;
  while (*p != '\0') {
    if (*p++ != '%')
      continue;
    // strchr also finds the terminator, so without the first test the loop would run past the end.
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
      ++p;
    if (*p == '*') {
      ++p;
      add(total, magnitude(va_arg(ap, int)));
    } else {
      add(total, read_decimal(p));
    }
    // A precision bounds how much of a %s argument is read.
    bool has_precision = false;
    unsigned long long precision = 0;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int v = va_arg(ap, int);
        add(total, magnitude(v));
        // As in printf, a negative '*' precision counts as none.
        has_precision = v >= 0;
        precision = (unsigned long long)(v >= 0 ? v : 0);
      } else {
        precision = read_decimal(p);
        add(total, precision);
        has_precision = true;
      }
    }
    bool is_long = false, is_long_double = false;
    for (; *p == 'h' || *p == 'l' || *p == 'L'; ++p) {
      is_long |= *p != 'h';
      is_long_double |= *p == 'L';
    }
    add(total, 30);
    // Each argument is taken with the type the caller passed for it.
    switch (*p) {
    case 'e': case 'E': case 'f': case 'g': case 'G':
      if (is_long_double)
        (void)va_arg(ap, long double);
      else
        (void)va_arg(ap, double);
      add(total, 307);
      break;
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      if (is_long)
        (void)va_arg(ap, long);
      else
        (void)va_arg(ap, int);
      break;
    case 'c':
      (void)va_arg(ap, int);
      break;
    case 'n': case 'p':
      (void)va_arg(ap, void *);
      break;
    case 's': {
      const char *s = va_arg(ap, const char *);
      if (s == nullptr)
        add(total, sizeof "(null)" - 1);
      else if (has_precision)
        add(total, strnlen(s, (std::size_t)precision));
      else
        add(total, std::strlen(s));
      break;
    }
    default:
      break;
    }
    // A format that ends inside a conversion stops at its terminator.
    if (*p != '\0')
      ++p;
  }
  va_end(ap);
  return (int)total;
}
