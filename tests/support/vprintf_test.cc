// The buffer-size estimate and the formatting into fresh storage.
#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/vprintf-support.h"
#include "support/xvasprintf.h"

namespace {

int estimate(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = libombar_vprintf_buffer_size(format, ap);
  va_end(ap);
  return n;
}

TEST(VprintfBufferSize, Table) {
  const char *abc = "abc";
  // The length of the format plus one, 30 per conversion, widths and
  // precisions as numbers, 307 more for floating conversions, string
  // lengths.
  struct {
    const char *what;
    int got, want;
  } cases[] = {
      {"empty", estimate(""), 1},
      {"plain text", estimate("hello"), 6},
      {"%s of abc", estimate("%s", abc), 2 + 1 + 30 + 3},
      {"%%", estimate("%%"), 2 + 1 + 30},
      {"%% then %s", estimate("%%%s", "xy"), 4 + 1 + 30 + 30 + 2},
      {"%d", estimate("%d", 12345), 2 + 1 + 30},
      {"flags and width", estimate("%-+ #010d", 7), 9 + 1 + 10 + 30},
      {"* width", estimate("%*d", 12, 1), 3 + 1 + 12 + 30},
      {"negative * width", estimate("%*d", -12, 1), 3 + 1 + 12 + 30},
      {"* width on %s", estimate("%*s", 4, abc), 3 + 1 + 4 + 30 + 3},
      {"width and precision", estimate("%5.3f", 1.5), 5 + 1 + 5 + 3 + 30 + 307},
      {"* width and precision", estimate("%*.*e", 8, -9, 2.0), 5 + 1 + 8 + 9 + 30 + 307},
      {"float, * precision", estimate("%.*f", -7, 2.5), 4 + 1 + 7 + 30 + 307},
      {"%g %G %E", estimate("%g%G%E", 1.0, 2.0, 3.0), 6 + 1 + 3 * 337},
      {"%c %x %X %o %u %i", estimate("%c%x%X%o%u%i", 'a', 1, 2, 3, 4u, 5), 12 + 1 + 6 * 30},
      {"%p", estimate("%p", (void *)abc), 2 + 1 + 30},
      {"hh h l ll", estimate("%hhd%hd%ld%lld", 1, 2, 3L, 4LL), 14 + 1 + 4 * 30},
      {"%Lf", estimate("%Lf", 1.0L), 3 + 1 + 30 + 307},
      {"%lu then %s", estimate("%lu%s", 9UL, abc), 5 + 1 + 30 + 30 + 3},
      {"unknown conversion", estimate("%a", 1.0), 2 + 1 + 30},
      {"trailing %", estimate("ab%"), 3 + 1 + 30},
      {"null %s", estimate("%s", (const char *)nullptr), 2 + 1 + 30 + 6},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
}

// The width and precision arguments are taken before the value: a %s after
// them still finds its own string (taking the wrong one would crash).
TEST(VprintfBufferSize, ConsumesStarArgumentsInOrder) {
  EXPECT_EQ(estimate("%.*f%s", 3, 1.0, "hello"), 6 + 1 + 3 + 337 + 30 + 5);
  EXPECT_EQ(estimate("%*.*s%s", 2, 1, "x", "four"), 7 + 1 + 2 + 1 + 30 + 1 + 30 + 4);
  EXPECT_EQ(estimate("%%%s", "abcd"), 4 + 1 + 30 + 30 + 4);
}

// The caller's list is not consumed: the same va_list gives the same
// estimate twice and still formats from its first argument.
int estimate_twice_then_format(char *out, std::size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int a = libombar_vprintf_buffer_size(format, ap);
  int b = libombar_vprintf_buffer_size(format, ap);
  std::vsnprintf(out, size, format, ap);
  va_end(ap);
  return a == b ? a : -1;
}

TEST(VprintfBufferSize, LeavesTheCallersListAlone) {
  char out[64];
  EXPECT_EQ(estimate_twice_then_format(out, sizeof out, "%d-%s", 42, "abc"), 5 + 1 + 30 + 30 + 3);
  EXPECT_STREQ(out, "42-abc");
}

TEST(VprintfBufferSize, PrecisionBoundsStringReads) {
  // An unterminated buffer under a precision: only that many bytes are
  // looked at.
  char buf[3] = {'x', 'y', 'z'};
  EXPECT_EQ(estimate("%.3s", buf), 4 + 1 + 3 + 30 + 3);
  EXPECT_EQ(estimate("%.*s", 2, buf), 4 + 1 + 2 + 30 + 2);
}

TEST(VprintfBufferSize, HugeWidthsSaturate) {
  EXPECT_EQ(estimate("%2147483647d%2147483647d", 1, 2), INT_MAX);
  EXPECT_EQ(estimate("%99999999999999999999999d", 1), INT_MAX);
  EXPECT_EQ(estimate("%*d", INT_MIN, 1), INT_MAX);
}

std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *s = xvasprintf(format, ap);
  va_end(ap);
  std::string r = s;
  std::free(s);
  return r;
}

std::string reference(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string reference(const char *format, ...) {
  va_list ap, ap2;
  va_start(ap, format);
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  std::string r(n, '\0');
  std::vsnprintf(r.data(), n + 1, format, ap2);
  va_end(ap2);
  va_end(ap);
  return r;
}

// Conversions an estimate gets wrong: the result must still be exact (and,
// under ASan, written within its block).
TEST(Xvasprintf, EqualsSnprintf) {
  EXPECT_EQ(formatted("%Lf", LDBL_MAX), reference("%Lf", LDBL_MAX));
  EXPECT_GT(formatted("%Lf", LDBL_MAX).size(), 4900u);
  EXPECT_EQ(formatted("%a|%A", 0.1, -DBL_MAX), reference("%a|%A", 0.1, -DBL_MAX));
  EXPECT_EQ(formatted("%zu %s", SIZE_MAX, "after"), reference("%zu %s", SIZE_MAX, "after"));
  EXPECT_EQ(formatted("%zu %s", SIZE_MAX, "after"), "18446744073709551615 after");
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(formatted("[%.*s]", 4, unterminated), "[abcd]");
  std::string big(10000, 'q');
  EXPECT_EQ(formatted("<%s>", big.c_str()), "<" + big + ">");
  EXPECT_EQ(formatted("%f", DBL_MAX), reference("%f", DBL_MAX));
  EXPECT_EQ(formatted("%s: %d", "n", -7), "n: -7");
  EXPECT_EQ(formatted("%s", ""), "");
  EXPECT_EQ(formatted("%5000d|", 1), reference("%5000d|", 1));
}

}  // namespace
