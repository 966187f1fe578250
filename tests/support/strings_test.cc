// Copies, concatenation and error texts.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/concat.h"
#include "support/xmemdup.h"
#include "support/xstrdup.h"
#include "support/xstrerror.h"
#include "support/xstrndup.h"

namespace {

// Owns a malloc'd string for the length of a test.
struct owned {
  char *p;
  explicit owned(char *s) : p(s) {}
  ~owned() { std::free(p); }
  owned(const owned &) = delete;
  owned &operator=(const owned &) = delete;
};

TEST(Xstrdup, CopiesWithTerminator) {
  const char *src = "hello";
  owned a(xstrdup(src));
  EXPECT_NE(a.p, src);
  EXPECT_STREQ(a.p, "hello");
  owned e(xstrdup(""));
  EXPECT_STREQ(e.p, "");
}

TEST(Xstrndup, StopsAtNOrAtTheEnd) {
  struct {
    const char *s;
    std::size_t n;
    const char *want;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"ab", 10, "ab"}, {"abc", 3, "abc"}, {"abc", 0, ""}, {"", 5, ""},
  };
  for (const auto &c : cases) {
    owned r(xstrndup(c.s, c.n));
    EXPECT_STREQ(r.p, c.want) << c.s << " " << c.n;
  }
}

TEST(Xstrndup, ReadsNoFurtherThanN) {
  // No terminator within reach: only n bytes may be read.
  char buf[4] = {'w', 'x', 'y', 'z'};
  owned r(xstrndup(buf, 4));
  EXPECT_STREQ(r.p, "wxyz");
}

TEST(Xmemdup, CopiesThenZeroes) {
  const unsigned char src[3] = {0xaa, 0xbb, 0xcc};
  unsigned char *p = (unsigned char *)xmemdup(src, 3, 8);
  const unsigned char want[8] = {0xaa, 0xbb, 0xcc, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(p, want, 8), 0);
  std::free(p);

  p = (unsigned char *)xmemdup(src, 3, 3);
  EXPECT_EQ(std::memcmp(p, src, 3), 0);
  std::free(p);

  p = (unsigned char *)xmemdup(src, 0, 4);
  EXPECT_EQ(std::memcmp(p, "\0\0\0\0", 4), 0);
  std::free(p);
}

// An empty list is written with the first string null.  The sentinel check
// wants at least one variable argument, so these calls silence it.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsentinel"
TEST(Concat, EmptyList) {
  owned r(concat(nullptr));
  EXPECT_STREQ(r.p, "");
  EXPECT_EQ(concat_length(nullptr), 0u);
  char buf[1] = {'x'};
  EXPECT_EQ(concat_copy(buf, nullptr), buf);
  EXPECT_EQ(buf[0], '\0');
}
#pragma clang diagnostic pop

TEST(Concat, JoinsInOrder) {
  owned r(concat("ab", "", "cde", "f", nullptr));
  EXPECT_STREQ(r.p, "abcdef");
  owned one(concat("single", nullptr));
  EXPECT_STREQ(one.p, "single");
  EXPECT_EQ(concat_length("ab", "", "cde", nullptr), 5u);
}

TEST(Concat, ManyArguments) {
  // More strings than fit in registers, so the list goes through memory.
  owned r(concat("1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", nullptr));
  EXPECT_STREQ(r.p, "123456789101112");
}

TEST(Concat, LongStrings) {
  std::string a(5000, 'a'), b(7000, 'b');
  owned r(concat(a.c_str(), b.c_str(), nullptr));
  EXPECT_EQ(std::string(r.p), a + b);
}

TEST(Concat, CopyForms) {
  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(concat_copy(buf, "ab", "c", nullptr), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'z');  // nothing beyond the terminator

  char dst[16];
  libombar_concat_ptr = dst;
  EXPECT_EQ(concat_copy2("x", "yz", nullptr), dst);
  EXPECT_STREQ(dst, "xyz");
}

TEST(Reconcat, OldStringMayBeAnArgument) {
  char *s = xstrdup("old");
  s = reconcat(s, s, "+new", nullptr);  // ASan catches a read after free
  EXPECT_STREQ(s, "old+new");
  s = reconcat(s, "fresh", nullptr);
  EXPECT_STREQ(s, "fresh");
  owned r(reconcat(nullptr, "a", "b", nullptr));
  EXPECT_STREQ(r.p, "ab");
  std::free(s);
}

TEST(Xstrerror, SystemTextAndUnknownNumbers) {
  EXPECT_STREQ(xstrerror(ENOENT), std::strerror(ENOENT));
  EXPECT_STREQ(xstrerror(0), std::strerror(0));
  // Unknown numbers: whichever side makes up the text, the number appears
  // in decimal with its sign.
  for (int n : {99999, -5, INT_MIN}) {
    std::string text = xstrerror(n);
    EXPECT_NE(text.find(std::to_string(n)), std::string::npos) << text;
  }
}

}  // namespace
