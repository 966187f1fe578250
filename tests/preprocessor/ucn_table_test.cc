// The identifier-character table of UCNs and its composition list, read
// straight from the .def: coverage, the rows and the CTX set that must hold
// whatever the Unicode data, and the combining classes and normalisation
// flags against python's Unicode database.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

// One bit per property, so that a row can combine several and a test can pick one out. CID, NFC
// and NKC together, 224, are the flags of an unlisted character.
enum { C99 = 1, N99 = 2, CXX = 4, C11 = 8, N11 = 16, CID = 32, NFC = 64, NKC = 128, CTX = 256 };

// A run of characters with the same properties. Only the inclusive end is stored; the start is one
// past the end of the row before, so rows cannot be reordered or removed on their own.
struct row {
  unsigned flags;
  unsigned combine;
  unsigned end;
};
// The .def is read twice, each time with one of its two macros expanding to nothing. This pass
// keeps the ranges.
const row rows[] = {
#define UCN_RANGE(FLAGS, COMBINE, END) {FLAGS, COMBINE, END},
#define UCN_COMPOSITION(SECOND, FIRST, COMPOSITE)
#include "preprocessor/ucn-ranges.def"
#undef UCN_RANGE
#undef UCN_COMPOSITION
};

// first followed by second composes to composite. second leads because the list is sorted by it.
struct composition {
  unsigned second, first, composite;
};
// The second pass over the same .def, keeping the compositions this time.
const composition compositions[] = {
#define UCN_RANGE(FLAGS, COMBINE, END)
#define UCN_COMPOSITION(SECOND, FIRST, COMPOSITE) {SECOND, FIRST, COMPOSITE},
#include "preprocessor/ucn-ranges.def"
#undef UCN_RANGE
#undef UCN_COMPOSITION
};

const size_t num_rows = sizeof rows / sizeof rows[0];

// Index of the row holding CP.
size_t row_of(unsigned cp) {
  // The first row whose end reaches cp is the right one only because the ends increase. The result
  // is num_rows when no row reaches it, so callers check before indexing.
  for (size_t i = 0; i < num_rows; i++)
    if (rows[i].end >= cp)
      return i;
  return num_rows;
}

unsigned row_start(size_t i) { return i == 0 ? 0 : rows[i - 1].end + 1; }

// The 21 vowel and 27 trailing jamo. Hangul syllables are composed by arithmetic, so these
// characters have CTX without appearing in the composition list.
bool hangul_jamo_ctx(unsigned cp) { return (cp >= 0x1161 && cp <= 0x1175) || (cp >= 0x11A8 && cp <= 0x11C2); }

// Starts are derived from the previous end, so strictly increasing ends already rule out gaps and
// overlaps. What remains is that the last row ends at the last code point.
TEST(UcnTable, RowsCoverEveryCodePointOnce) {
  ASSERT_GT(num_rows, 0u);
  for (size_t i = 1; i < num_rows; i++)
    EXPECT_LT(rows[i - 1].end, rows[i].end) << "row " << i;
  EXPECT_EQ(rows[num_rows - 1].end, 0x10FFFFu);
}

TEST(UcnTable, QuotedRows) {
  // Both bounds must match a row exactly. 0x0300 to 0x0304 have the same flags and class but still
  // need five rows, since a composing character outside the jamo stands alone.
  struct {
    unsigned first, last, flags, combine;
  } cases[] = {
      {0x0000, 0x00A7, CID | NFC | NKC, 0},
      {0x00A8, 0x00A8, C11 | CID | NFC, 0},
      {0x00C0, 0x00D6, C99 | CXX | C11 | CID | NFC | NKC, 0},
      {0x0300, 0x0300, C11 | N11 | CID | NFC | NKC | CTX, 230},
      {0x0301, 0x0301, C11 | N11 | CID | NFC | NKC | CTX, 230},
      {0x0302, 0x0302, C11 | N11 | CID | NFC | NKC | CTX, 230},
      {0x0303, 0x0303, C11 | N11 | CID | NFC | NKC | CTX, 230},
      {0x0304, 0x0304, C11 | N11 | CID | NFC | NKC | CTX, 230},
      {0x0660, 0x0669, C99 | N99 | C11 | CID | NFC | NKC, 0},
      {0x1100, 0x1159, CXX | C11 | CID | NFC | NKC, 0},
      {0x1161, 0x1175, CXX | C11 | CID | NFC | NKC | CTX, 0},
      {0x11A8, 0x11C2, CXX | C11 | CID | NFC | NKC | CTX, 0},
      {0xAC00, 0xD7A3, C99 | C11 | CID | NFC | NKC, 0},
      {0xEFFFE, 0x10FFFF, CID | NFC | NKC, 0},
  };
  for (const auto &c : cases) {
    size_t i = row_of(c.first);
    ASSERT_LT(i, num_rows);
    EXPECT_EQ(row_start(i), c.first) << std::hex << c.first;
    EXPECT_EQ(rows[i].end, c.last) << std::hex << c.first;
    EXPECT_EQ(rows[i].flags, c.flags) << std::hex << c.first;
    EXPECT_EQ(rows[i].combine, c.combine) << std::hex << c.first;
  }
}

std::set<unsigned> expected_ctx() {
  // Inclusive bounds, written out apart from the table so that the comparison does not depend on
  // the .def.
  const unsigned ranges[][2] = {
      {0x0300, 0x0304}, {0x0306, 0x030C}, {0x030F, 0x030F}, {0x0311, 0x0311},   {0x0313, 0x0314},   {0x031B, 0x031B},
      {0x0323, 0x0328}, {0x032D, 0x032E}, {0x0330, 0x0331}, {0x0338, 0x0338},   {0x0342, 0x0342},   {0x0345, 0x0345},
      {0x0653, 0x0655}, {0x093C, 0x093C}, {0x09BE, 0x09BE}, {0x09D7, 0x09D7},   {0x0B3E, 0x0B3E},   {0x0B56, 0x0B57},
      {0x0BBE, 0x0BBE}, {0x0BD7, 0x0BD7}, {0x0C56, 0x0C56}, {0x0CC2, 0x0CC2},   {0x0CD5, 0x0CD6},   {0x0D3E, 0x0D3E},
      {0x0D57, 0x0D57}, {0x0DCA, 0x0DCA}, {0x0DCF, 0x0DCF}, {0x0DDF, 0x0DDF},   {0x102E, 0x102E},   {0x1161, 0x1175},
      {0x11A8, 0x11C2}, {0x1B35, 0x1B35}, {0x3099, 0x309A}, {0x110BA, 0x110BA}, {0x11127, 0x11127},
  };
  std::set<unsigned> set;
  for (const auto &r : ranges)
    for (unsigned cp = r[0]; cp <= r[1]; cp++)
      set.insert(cp);
  return set;
}

TEST(UcnTable, CtxIsExactlyTheComposingCharacters) {
  std::set<unsigned> got;
  for (size_t i = 0; i < num_rows; i++)
    if (rows[i].flags & CTX) {
      for (unsigned cp = row_start(i); cp <= rows[i].end; cp++)
        got.insert(cp);
      // Outside the jamo, the composition check looks one character up,
      // so each such character has a row of its own.
      if (!hangul_jamo_ctx(rows[i].end))
        EXPECT_EQ(row_start(i), rows[i].end) << std::hex << rows[i].end;
    }
  // Comparing whole sets catches a character that wrongly has CTX as well as one that lacks it.
  EXPECT_EQ(got, expected_ctx());
}

// Checks both directions: each second character in the list has CTX and is no jamo, and each
// expected CTX character outside the jamo occurs as a second.
TEST(UcnTable, EveryNonHangulCtxCharacterComposes) {
  std::set<unsigned> seconds;
  for (size_t i = 0; i < sizeof compositions / sizeof compositions[0]; i++) {
    const composition &c = compositions[i];
    if (i > 0) {
      const composition &p = compositions[i - 1];
      // Strict order by second and then by first, which also excludes duplicate pairs.
      EXPECT_TRUE(p.second < c.second || (p.second == c.second && p.first < c.first)) << "entry " << i;
    }
    size_t r = row_of(c.second);
    ASSERT_LT(r, num_rows);
    EXPECT_TRUE(rows[r].flags & CTX) << std::hex << c.second;
    EXPECT_FALSE(hangul_jamo_ctx(c.second)) << std::hex << c.second;
    seconds.insert(c.second);
  }
  for (unsigned cp : expected_ctx())
    if (!hangul_jamo_ctx(cp))
      EXPECT_TRUE(seconds.count(cp)) << std::hex << cp;
  // A few well-known pairs.
  struct {
    unsigned first, second, composite;
  } known[] = {{0x41, 0x300, 0xC0}, {0xC2, 0x300, 0x1EA6}, {0x3C, 0x338, 0x226E}, {0x304B, 0x3099, 0x304C}};
  for (const auto &k : known) {
    bool found = false;
    for (const composition &c : compositions)
      found |= c.first == k.first && c.second == k.second && c.composite == k.composite;
    EXPECT_TRUE(found) << std::hex << k.first << "+" << k.second;
  }
}

// Each listed code point's class and NFC / NFKC flags are Unicode's (for
// the characters of Unicode 6.1; later ones count as unassigned); an
// unlisted one is CID+NFC+NKC with class 0.
TEST(UcnTable, ClassesAndNormalizationAgreeWithUnicode) {
  // The build supplies the path of the generated data, in which each line gives a range, its
  // combining class and the two normalisation flags.
  FILE *f = fopen(UCN_UNICODE_CASES, "r");
  ASSERT_TRUE(f) << UCN_UNICODE_CASES;
  struct run {
    unsigned lo, hi, cls, nfc, nfkc;
  };
  char first[256] = "";
  // When the database was not found, the data file says so in its first line, and the test fails
  // rather than passing unchecked. Adding 8 skips "missing " to show the rest.
  if (fgets(first, sizeof first, f) && strncmp(first, "missing ", 8) == 0) {
    fclose(f);
    FAIL() << "the Unicode Character Database is missing (Debian package unicode-data): " << first + 8;
  }
  // The line just read may be ordinary data, so reading starts over.
  rewind(f);
  std::vector<run> runs;
  run r;
  while (fscanf(f, "%x %x %u %u %u", &r.lo, &r.hi, &r.cls, &r.nfc, &r.nfkc) == 5)
    runs.push_back(r);
  fclose(f);
  // Guards against a parse that stopped early, after which the remaining characters would be taken
  // for unassigned.
  ASSERT_GT(runs.size(), 1000u);

  // Both lists are in ascending order, so two positions that only move forward cover the whole
  // range in one pass.
  size_t next_run = 0, i = 0;
  unsigned checked = 0;
  for (unsigned cp = 0; cp <= 0x10FFFF; cp++) {
    // Needs no bounds check, because the last row ends at 0x10FFFF, the largest cp.
    while (rows[i].end < cp)
      i++;
    while (next_run < runs.size() && runs[next_run].hi < cp)
      next_run++;
    const row &t = rows[i];
    // N99 and N11 do not make a character listed; only the three sets of permitted characters do.
    bool listed = t.flags & (C99 | CXX | C11);
    if (!listed) {
      ASSERT_EQ(t.flags, unsigned(CID | NFC | NKC)) << std::hex << cp;
      ASSERT_EQ(t.combine, 0u) << std::hex << cp;
      continue;
    }
    // The loop above has left a run that ends at or after cp, so cp lies inside it exactly when
    // the run has already started. Otherwise cp falls into a gap and counts as unassigned: class 0
    // and both flags set.
    bool assigned = next_run < runs.size() && runs[next_run].lo <= cp;
    unsigned cls = assigned ? runs[next_run].cls : 0;
    bool nfc = assigned ? runs[next_run].nfc : true;
    bool nfkc = assigned ? runs[next_run].nfkc : true;
    ASSERT_EQ(t.combine, cls) << std::hex << cp;
    ASSERT_EQ(bool(t.flags & NFC), nfc) << std::hex << cp;
    ASSERT_EQ(bool(t.flags & NKC), nfkc) << std::hex << cp;
    // CID is missing only where a character is not NFC and is permitted by C11 alone; C99 or CXX
    // membership keeps it.
    ASSERT_EQ(bool(t.flags & CID), nfc || (t.flags & (C99 | CXX))) << std::hex << cp;
    checked++;
  }
  // Unlisted characters skip the comparison with the database, so this makes sure that a large
  // number did go through it.
  EXPECT_GT(checked, 100000u);
}

}  // namespace
