// Universal character names: validity per dialect, inside literals and
// identifiers, the normalisation state identifiers leave, and identifier
// spellings turned into UTF-8 node names.
#include <gtest/gtest.h>

#include "tests/preprocessor/charset_helpers.h"

using namespace charset_test;

namespace {

struct ucn_result {
  bool returned;
  cppchar_t cp;
  size_t consumed;  // bytes after the u or U
};

// Validates the UCN spelled in TEXT (from its backslash) at identifier
// position POS.
ucn_result validate(reader &r, const std::string &text, int pos, normalize_state *nst = nullptr) {
  normalize_state local = {0, 0, normalized_KC};
  const unsigned char *start = (const unsigned char *)text.data() + 2;
  const unsigned char *p = start;
  cppchar_t cp = 0xDEAD;
  source_range range = source_range::from_location(0);
  bool returned = _cpp_valid_ucn(r.pfile, &p, (const unsigned char *)text.data() + text.size(), pos, nst ? nst : &local,
                                 &cp, &range, nullptr);
  return {returned, cp, (size_t)(p - start)};
}

TEST(Ucn, ValidityPerDialect) {
  struct {
    c_lang lang;
    bool pedantic;
    const char *ucn;
    int pos;  // 0 literal, 1 identifier start, 2 inside
    cppchar_t cp;
    const char *error;  // "" for none
  } cases[] = {
      // Basic characters are not UCNs in C, but for three; in C++ all are.
      {CLK_STDC11, false, "\\u0041", 0, 1, "\\u0041 is not a valid universal character"},
      {CLK_CXX11, false, "\\u0041", 0, 0x41, ""},
      {CLK_STDC11, false, "\\u0024", 0, 0x24, ""},
      {CLK_STDC11, false, "\\u0040", 0, 0x40, ""},
      {CLK_STDC11, false, "\\u0060", 0, 0x60, ""},
      {CLK_STDC11, false, "\\u009f", 0, 1, "\\u009f is not a valid universal character"},
      {CLK_STDC11, false, "\\u00a0", 0, 0xA0, ""},
      // Surrogates and values with the top bit set never are.
      {CLK_STDC11, false, "\\uD800", 0, 1, "\\uD800 is not a valid universal character"},
      {CLK_CXX11, false, "\\udfff", 0, 1, "\\udfff is not a valid universal character"},
      {CLK_CXX11, false, "\\U80000000", 0, 1, "\\U80000000 is not a valid universal character"},
      {CLK_STDC11, false, "\\U0001F600", 0, 0x1F600, ""},
      // Outside the table's range.
      {CLK_STDC11, false, "\\U00110000", 2, 0x110000, "universal character \\U00110000 is not valid in an identifier"},
      {CLK_STDC11, false, "\\U00110000", 0, 0x110000, ""},
      // A digit may not start a C99 identifier; C11 allows it there.
      {CLK_STDC99, false, "\\u0660", 1, 0x660,
       "universal character \\u0660 is not valid at the start of an identifier"},
      {CLK_STDC99, false, "\\u0660", 2, 0x660, ""},
      {CLK_STDC11, false, "\\u0660", 1, 0x660, ""},
      // A combining mark may not start a C11 identifier.
      {CLK_STDC11, false, "\\u0301", 1, 0x301,
       "universal character \\u0301 is not valid at the start of an identifier"},
      {CLK_STDC99, false, "\\u0301", 1, 0x301, ""},
      {CLK_STDC99, true, "\\u0301", 2, 0x301, "universal character \\u0301 is not valid in an identifier"},
      // Pedantic: only the dialect's own list.
      {CLK_CXX98, false, "\\u00a8", 1, 0xA8, ""},
      {CLK_CXX98, true, "\\u00a8", 1, 0xA8, "universal character \\u00a8 is not valid in an identifier"},
      {CLK_STDC99, true, "\\u00aa", 1, 0xAA, ""},
      {CLK_STDC99, true, "\\u00a8", 1, 0xA8, "universal character \\u00a8 is not valid in an identifier"},
      {CLK_STDC11, true, "\\u00a8", 1, 0xA8, ""},
      {CLK_STDC11, false, "\\u00a7", 1, 0xA7, "universal character \\u00a7 is not valid in an identifier"},
      // Too few digits in a literal.
      {CLK_STDC11, false, "\\u123", 0, 1, "incomplete universal character name \\u123"},
      {CLK_STDC11, false, "\\U0001F60", 0, 1, "incomplete universal character name \\U0001F60"},
      {CLK_STDC11, false, "\\u12g4", 0, 1, "incomplete universal character name \\u12"},
  };
  for (const auto &c : cases) {
    reader r(c.lang);
    r.opts().cpp_pedantic = c.pedantic;
    r.init();
    ucn_result res = validate(r, c.ucn, c.pos);
    EXPECT_TRUE(res.returned) << c.ucn;
    EXPECT_EQ(res.cp, c.cp) << c.ucn << " in " << c.lang;
    std::vector<std::string> errors;
    for (const message &m : r.messages)
      if (m.level == CPP_DL_ERROR)
        errors.push_back(m.text);
    if (*c.error) {
      ASSERT_EQ(errors.size(), 1u) << c.ucn << " in " << c.lang;
      EXPECT_EQ(errors[0], c.error);
    } else
      EXPECT_TRUE(errors.empty()) << c.ucn << " in " << c.lang << ": " << errors[0];
  }
}

TEST(Ucn, IncompleteInsideAnIdentifierEndsIt) {
  reader r(CLK_STDC11);
  r.init();
  ucn_result res = validate(r, "\\u123", 2);
  EXPECT_FALSE(res.returned);
  EXPECT_EQ(res.cp, 0u);
  EXPECT_TRUE(r.messages.empty());
}

TEST(Ucn, DialectWarnings) {
  {
    reader r(CLK_STDC89);
    r.init();
    validate(r, "\\u00c0", 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].level, CPP_DL_WARNING);
    EXPECT_EQ(r.messages[0].text, "universal character names are only valid in C++ and C99");
  }
  {
    reader r(CLK_STDC99);
    r.opts().cpp_warn_c90_c99_compat = 1;
    r.init();
    validate(r, "\\u00c0", 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "C99's universal character names are incompatible with C90");
  }
  {
    reader r(CLK_STDC99);
    r.opts().cpp_warn_traditional = 1;
    r.init();
    validate(r, "\\U000000c0", 0);
    validate(r, "\\u00c0", 2);  // not inside a literal: no warning
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].reason, CPP_W_TRADITIONAL);
    EXPECT_EQ(r.messages[0].text, "the meaning of '\\U' is different in traditional C");
  }
  {
    reader r(CLK_STDC99);
    r.init();
    validate(r, "\\x00c0", 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].level, CPP_DL_ICE);
    EXPECT_EQ(r.messages[0].text, "In _cpp_valid_ucn but not a UCN");
  }
}

TEST(Ucn, DollarInIdentifierWarnsOnce) {
  reader r(CLK_STDC11);
  r.init();
  normalize_state nst = {0x41, 230, normalized_KC};
  EXPECT_EQ(validate(r, "\\u0024", 2, &nst).cp, 0x24u);
  EXPECT_EQ(nst.previous, 0x24u);
  EXPECT_EQ(nst.prev_class, 0);
  validate(r, "\\u0024", 2);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].level, CPP_DL_PEDWARN);
  EXPECT_EQ(r.messages[0].text, "'$' in identifier or number");

  reader nodollars(CLK_STDC11);
  nodollars.opts().dollars_in_ident = 0;
  nodollars.init();
  validate(nodollars, "\\u0024", 2);
  ASSERT_EQ(nodollars.messages.size(), 1u);
  EXPECT_EQ(nodollars.messages[0].text, "universal character \\u0024 is not valid in an identifier");
}

// The level an identifier's UCNs leave, starting from PREVIOUS as the last
// basic character.
TEST(Ucn, NormalizationLevels) {
  struct {
    cppchar_t previous;
    std::vector<const char *> ucns;
    cpp_normalize_level level;
  } cases[] = {
      {0, {"\\u00c0"}, normalized_KC},
      {0, {"\\u00aa"}, normalized_C},                // NFC, not NFKC
      {0, {"\\u00c2", "\\u0300"}, normalized_none},  // composes to U+1EA6
      {'A', {"\\u0300"}, normalized_none},           // composes to U+00C0
      {'Q', {"\\u0300"}, normalized_KC},             // nothing to compose with
      {0, {"\\u0928", "\\u093c"}, normalized_none},  // U+0929
      {0, {"\\u0915", "\\u093c"}, normalized_KC},    // U+0958 is excluded
      {0, {"\\u0300", "\\u0316"}, normalized_none},  // class 220 after 230
      {0, {"\\u0316", "\\u0300"}, normalized_KC},
      {0, {"\\u1100", "\\u1161"}, normalized_identifier_C},  // Hangul L+V
      {0, {"\\uac00", "\\u11a8"}, normalized_identifier_C},  // Hangul LV+T
      {0, {"\\uac01", "\\u11a8"}, normalized_KC},            // LVT+T: no
      {0, {"\\u0041", "\\u1161"}, normalized_KC},
      {0, {"\\u0340"}, normalized_none},          // NFC_QC No, in C11 only
      {0, {"\\u2126"}, normalized_identifier_C},  // the Ohm sign: not NFC, but C99 lists it
  };
  for (const auto &c : cases) {
    reader r(CLK_CXX11);
    r.init();
    normalize_state nst = {c.previous, 0, normalized_KC};
    for (const char *u : c.ucns)
      validate(r, u, 2, &nst);
    EXPECT_EQ(nst.level, c.level) << c.ucns.back();
    for (const message &m : r.messages)
      EXPECT_NE(m.level, CPP_DL_ICE) << m.text;
  }
}

TEST(Ucn, InterpretIdentifier) {
  struct {
    const char *spelling;
    const char *name;
  } cases[] = {
      {"plain", "plain"},
      {"a\\u00e9b",
       "a\xc3\xa9"
       "b"},
      {"\\U0001F600x", "\xf0\x9f\x98\x80x"},
      {"\\u0024x", "$x"},
      {"\\u00C0\\u00c1", "\xc3\x80\xc3\x81"},
  };
  reader r;
  r.init();
  for (const auto &c : cases) {
    cpp_hashnode *node = _cpp_interpret_identifier(r.pfile, (const unsigned char *)c.spelling, strlen(c.spelling));
    ASSERT_TRUE(node);
    EXPECT_EQ(std::string((const char *)NODE_NAME(node), NODE_LEN(node)), c.name);
  }
  EXPECT_TRUE(r.messages.empty());
}

TEST(Ucn, InterpretIdentifierWithAValueOutsideUtf8) {
  reader r;
  r.init();
  const char spelling[] = "ab\\UFFFFFFFFcd";
  cpp_hashnode *node = _cpp_interpret_identifier(r.pfile, (const unsigned char *)spelling, strlen(spelling));
  ASSERT_TRUE(node);
  EXPECT_EQ(std::string((const char *)NODE_NAME(node), NODE_LEN(node)), "ab");
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].level, CPP_DL_ERROR);
  EXPECT_EQ(r.messages[0].saved_errno, E2BIG);
  EXPECT_EQ(r.messages[0].text.rfind("converting UCN to source character set: ", 0), 0u);
}

}  // namespace
