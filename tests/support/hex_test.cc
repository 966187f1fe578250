#include "support/hex.h"

#include <gtest/gtest.h>

namespace {

TEST(Hex, EveryByte) {
  hex_init();  // does nothing; the table is constant
  const char digits[] = "0123456789abcdef";
  for (int c = 0; c < 256; c++) {
    unsigned want = 99;
    for (unsigned v = 0; v < 16; v++)
      if (c == digits[v] || (v >= 10 && c == digits[v] - 32))
        want = v;
    EXPECT_EQ(hex_value(c), want) << c;
    EXPECT_EQ(hex_p(c), want != 99) << c;
    // A negative (signed char) value reads the same entry.
    EXPECT_EQ(hex_value(c - 256), want) << c;
  }
}

TEST(Hex, Examples) {
  EXPECT_EQ(hex_value('0'), 0u);
  EXPECT_EQ(hex_value('9'), 9u);
  EXPECT_EQ(hex_value('a'), 10u);
  EXPECT_EQ(hex_value('F'), 15u);
  EXPECT_EQ(hex_value('g'), _hex_bad);
  EXPECT_FALSE(hex_p('x'));
  EXPECT_FALSE(hex_p((char)0xe6));
  EXPECT_FALSE(hex_p(-1));
}

}  // namespace
