/*
 * Checks the character class and case tables for every byte value against expectations worked out
 * separately here. A list of byte ranges supplies the expected class bits; expected_mask looks a
 * byte up in it, first to check the raw table and then to predict what each class macro returns.
 * Negative arguments are tested as well, since a plain char may be signed and must read the same
 * entry as its byte.
 */
#include "support/safe-ctype.h"

#include <gtest/gtest.h>

namespace {

// The class table as byte ranges, written out independently of the
// library's own rows.
struct row {
  // Both ends are inclusive.
  int lo, hi;
  unsigned mask;
};
// The ranges run from 0x00 to 0xff without gaps or overlaps, so each byte matches exactly one row.
const row rows[] = {
    {0x00, 0x00, 0x802}, {0x01, 0x08, 0x002}, {0x09, 0x09, 0x843}, {0x0a, 0x0a, 0x442},
    {0x0b, 0x0c, 0x842}, {0x0d, 0x0d, 0x442}, {0x0e, 0x1f, 0x002}, {0x20, 0x20, 0x851},
    {0x21, 0x2f, 0x030}, {0x30, 0x39, 0x114}, {0x3a, 0x40, 0x030}, {0x41, 0x46, 0x390},
    {0x47, 0x5a, 0x290}, {0x5b, 0x5e, 0x030}, {0x5f, 0x5f, 0x230}, {0x60, 0x60, 0x030},
    {0x61, 0x66, 0x318}, {0x67, 0x7a, 0x218}, {0x7b, 0x7e, 0x030}, {0x7f, 0x7f, 0x002},
    {0x80, 0xff, 0x000},
};

unsigned expected_mask(int byte) {
  for (const row &r : rows)
    if (byte >= r.lo && byte <= r.hi)
      return r.mask;
  ADD_FAILURE() << "no row for " << byte;
  return 0;
}

TEST(SafeCtype, TableMatchesRangeRows) {
  for (int c = 0; c < 256; c++)
    EXPECT_EQ(_sch_istable[c], expected_mask(c)) << "byte " << c;
}

TEST(SafeCtype, CombinedMaskValues) {
  // The combined masks are unions of single bits: 0x88 is upper 0x80 with lower 0x08, and digit
  // 0x04 makes it 0x8c.
  EXPECT_EQ(_sch_isalpha, 0x88);
  EXPECT_EQ(_sch_isalnum, 0x8c);
  EXPECT_EQ(_sch_isidnum, 0x204);
  EXPECT_EQ(_sch_isgraph, 0xac);
  EXPECT_EQ(_sch_iscppsp, 0xc00);
  EXPECT_EQ(_sch_isbasic, 0xc10);
}

// A macro has no address, so a lambda wraps it. #MACRO keeps its name for failure messages.
#define TEST_CASE_OF(MACRO, mask) {#MACRO, [](int c) -> bool { return MACRO(c); }, mask}
struct class_test {
  const char *name;
  bool (*test)(int);
  unsigned mask;
};
const class_test class_tests[] = {
    TEST_CASE_OF(ISALPHA, 0x88),    TEST_CASE_OF(ISALNUM, 0x8c),    TEST_CASE_OF(ISBLANK, 0x1),
    TEST_CASE_OF(ISCNTRL, 0x2),     TEST_CASE_OF(ISDIGIT, 0x4),     TEST_CASE_OF(ISGRAPH, 0xac),
    TEST_CASE_OF(ISIDNUM, 0x204),   TEST_CASE_OF(ISIDST, 0x200),    TEST_CASE_OF(ISLOWER, 0x8),
    TEST_CASE_OF(ISPRINT, 0x10),    TEST_CASE_OF(ISPUNCT, 0x20),    TEST_CASE_OF(ISSPACE, 0x40),
    TEST_CASE_OF(ISUPPER, 0x80),    TEST_CASE_OF(ISXDIGIT, 0x100),  TEST_CASE_OF(IS_VSPACE, 0x400),
    TEST_CASE_OF(IS_NVSPACE, 0x800), TEST_CASE_OF(IS_SPACE_OR_NUL, 0xc00),
    TEST_CASE_OF(IS_ISOBASIC, 0xc10),
};

// Every test over every byte, and over the same bytes seen as negative
// (signed char) values, which must read the same entry.
TEST(SafeCtype, EveryTestOnEveryByte) {
  for (const class_test &t : class_tests)
    for (int c = -128; c < 256; c++)
      EXPECT_EQ(t.test(c), (expected_mask(c & 0xff) & t.mask) != 0) << t.name << " of " << c;
}

TEST(SafeCtype, SignedCharAndEof) {
  // Where char is signed this is -23, whose low eight bits are again 0xe9.
  char e_acute = (char)0xe9;
  EXPECT_FALSE(ISALPHA(e_acute));
  EXPECT_FALSE(ISPRINT(e_acute));
  EXPECT_EQ(TOUPPER(e_acute), 0xe9);
  // EOF reads as byte 0xff: no class.
  EXPECT_FALSE(ISSPACE(-1));
  EXPECT_FALSE(IS_SPACE_OR_NUL(-1));
  EXPECT_EQ(TOLOWER(-1), 0xff);
}

TEST(SafeCtype, NotableBytes) {
  EXPECT_TRUE(IS_SPACE_OR_NUL('\0'));
  EXPECT_FALSE(ISSPACE('\0'));
  EXPECT_TRUE(ISIDST('_'));
  EXPECT_TRUE(ISPUNCT('_'));
  EXPECT_TRUE(ISPUNCT('$'));
  EXPECT_FALSE(ISIDNUM('$'));
  for (int c : {'\v', '\f'}) {
    EXPECT_TRUE(ISSPACE(c));
    EXPECT_FALSE(ISBLANK(c));
    EXPECT_FALSE(IS_VSPACE(c));
    EXPECT_TRUE(IS_NVSPACE(c));
  }
}

TEST(SafeCtype, CaseTables) {
  for (int c = 0; c < 256; c++) {
    int lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
    int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    EXPECT_EQ(TOLOWER(c), lower) << c;
    EXPECT_EQ(TOUPPER(c), upper) << c;
    // c - 256 has the same low eight bits as c: 'A' is 65 and becomes -191, which must still map
    // to 'a'.
    EXPECT_EQ(TOLOWER(c - 256), lower) << c;
  }
}

}  // namespace
