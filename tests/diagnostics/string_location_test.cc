// Locations inside string literals, on real line maps and files: literals
// re-read from disk, concatenations, macro tokens, and every way the lookup
// gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/input.h"
#include "preprocessor/preprocessor.h"
#include "tests/diagnostics/scratch-files.h"

namespace {

bool no_message(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  ADD_FAILURE() << "the lookup let a message through";
  return false;
}

class StringLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.make("strloc"));
    linemap_init(&set, BUILTINS_LOCATION);
    set.default_range_bits = 5;
    line_table = &set;
    pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &set);
    cpp_get_callbacks(pfile)->diagnostic = no_message;
    cpp_init_iconv(pfile);
  }
  void TearDown() override {
    cpp_destroy(pfile);
    line_table = nullptr;
    EXPECT_TRUE(files.remove());
  }

  // Writes NAME with LINES (unless WRITE is false) and enters it in the
  // maps, as included from the current file when there is one;
  // columns[L][C] is then the location of its line L, column C (1-based,
  // up to three past the line's end).
  const char *add_file(const char *name, const std::vector<std::string> &lines, bool write = true) {
    std::string text;
    for (const std::string &l : lines)
      text += l + "\n";
    const char *path = write ? files.write(name, text) : keep_name(name);
    linemap_add(&set, LC_ENTER, 0, path, 1);
    columns.assign(1, {});
    for (std::size_t i = 0; i < lines.size(); i++) {
      linemap_line_start(&set, (linenum_type)(i + 1), (unsigned)lines[i].size() + 4);
      std::vector<location_t> cols(1, 0);
      for (std::size_t c = 1; c <= lines[i].size() + 3; c++)
        cols.push_back(linemap_position_for_column(&set, (unsigned)c));
      columns.push_back(cols);
    }
    return path;
  }
  const char *keep_name(const char *name) {
    files.names.push_back(files.dir + "/" + name);
    return files.names.back().c_str();
  }

  location_t at(int line, int col) { return columns[line][col]; }
  location_t token(int line, int first, int last) {
    return make_location(at(line, first), at(line, first), at(line, last));
  }

  // The lookup; on success *WHERE holds "caret L:C range L:C-L:C".
  const char *find(location_t strloc, int caret, int start, int end, std::string *where = nullptr,
                   cpp_ttype type = CPP_STRING, string_concat_db *concats = nullptr) {
    location_t out = 0;
    const char *err = get_location_within_string(pfile, concats, strloc, type, caret, start, end, &out);
    if (err == nullptr && where) {
      expanded_location c = expand_location(out);
      expanded_location s = expand_location(get_start(out));
      expanded_location f = expand_location(get_finish(out));
      *where = "caret " + std::to_string(c.line) + ":" + std::to_string(c.column) + " range " + std::to_string(s.line) +
               ":" + std::to_string(s.column) + "-" + std::to_string(f.line) + ":" + std::to_string(f.column);
    }
    return err;
  }

  scratch_files files;
  line_maps set;
  cpp_reader *pfile = nullptr;
  std::vector<std::vector<location_t>> columns;
};

TEST_F(StringLocation, InsideOneLiteral) {
  add_file("a.c", {"const char *s = \"hello %d\";"});
  location_t lit = token(1, 17, 26);
  std::string where;
  ASSERT_EQ(find(lit, 6, 6, 7, &where), nullptr);
  EXPECT_EQ(where, "caret 1:24 range 1:24-1:25");
  // The NUL is the closing quote.
  ASSERT_EQ(find(lit, 8, 0, 8, &where), nullptr);
  EXPECT_EQ(where, "caret 1:26 range 1:18-1:26");
  EXPECT_STREQ(find(lit, 9, 9, 9), "caret_idx out of range");
}

TEST_F(StringLocation, EscapesCoverTheirColumns) {
  add_file("a.c", {"x = \"a\\u00e9\\tb\";"});
  location_t lit = token(1, 5, 16);
  std::string where;
  ASSERT_EQ(find(lit, 1, 1, 2, &where), nullptr);  // the two bytes of the UCN
  EXPECT_EQ(where, "caret 1:7 range 1:7-1:12");
  ASSERT_EQ(find(lit, 3, 3, 4, &where), nullptr);  // \t, then b
  EXPECT_EQ(where, "caret 1:13 range 1:13-1:15");
}

// The line reader counts line 1's columns from after a byte-order mark:
// the literal is read again at those columns, not three bytes early.
TEST_F(StringLocation, AfterAByteOrderMark) {
  add_file("a.c", {"\xEF\xBB\xBFx = \"a\\tb\";", "y = \"cd\";"});
  std::string where;
  ASSERT_EQ(find(token(1, 5, 10), 2, 2, 2, &where), nullptr);  // the b
  EXPECT_EQ(where, "caret 1:9 range 1:9-1:9");
  // A mark on line 1 moves nothing on line 2.
  ASSERT_EQ(find(token(2, 5, 8), 1, 1, 1, &where), nullptr);
  EXPECT_EQ(where, "caret 2:7 range 2:7-2:7");
}

TEST_F(StringLocation, IndexIntoTheSecondLiteralOfAConcatenation) {
  add_file("a.c", {"const char *t = \"ab\"", "    \"cd\";"});
  location_t locs[2] = {token(1, 17, 20), token(2, 5, 8)};
  string_concat_db db;
  db.record_string_concatenation(2, locs);
  std::string where;
  ASSERT_EQ(find(locs[0], 3, 2, 3, &where, CPP_STRING, &db), nullptr);
  EXPECT_EQ(where, "caret 2:7 range 2:6-2:7");
  ASSERT_EQ(find(locs[0], 0, 0, 3, &where, CPP_STRING, &db), nullptr);
  EXPECT_EQ(where, "caret 1:18 range 1:18-2:7");
  // Without the database the first literal stands alone.
  EXPECT_STREQ(find(locs[0], 3, 3, 3, &where), "caret_idx out of range");
}

TEST_F(StringLocation, IndexEqualToTheCount) {
  add_file("a.c", {"s = \"ab\";"});
  location_t lit = token(1, 5, 8);
  EXPECT_EQ(find(lit, 2, 2, 2), nullptr);  // the NUL
  EXPECT_STREQ(find(lit, 3, 0, 0), "caret_idx out of range");
  EXPECT_STREQ(find(lit, 0, 3, 0), "start_idx out of range");
  EXPECT_STREQ(find(lit, 0, 0, 3), "end_idx out of range");
  EXPECT_STREQ(find(lit, -1, 0, 0), "caret_idx out of range");
}

TEST_F(StringLocation, MacroTokens) {
  add_file("m.c", {"#define M \"mac\" \"ro\"", "M;"});
  cpp_hashnode *node = cpp_lookup(pfile, (const unsigned char *)"M", 1);
  const line_map_macro *map = linemap_enter_macro(&set, node, at(2, 1), 2);
  ASSERT_NE(map, nullptr);
  location_t t0 = linemap_add_macro_token(map, 0, token(1, 11, 15), token(1, 11, 15));
  location_t t1 = linemap_add_macro_token(map, 1, token(1, 17, 20), token(1, 17, 20));
  // One token: start and finish are the same virtual location.
  std::string where;
  ASSERT_EQ(find(t0, 1, 1, 2, &where), nullptr);
  EXPECT_EQ(where, "caret 1:13 range 1:13-1:14");
  // Several tokens of the expansion are not one literal.
  EXPECT_STREQ(find(make_location(t0, t0, t1), 0, 0, 0), "macro expansion");
}

TEST_F(StringLocation, Refusals) {
  add_file("a.c", {"s = \"ab\";", "w = L\"ab\";", "n = abc;", "u = \"ab\"", "  \"cd\";"});
  EXPECT_STREQ(get_location_within_string(nullptr, nullptr, 0, CPP_STRING, 0, 0, 0, nullptr), "unknown location");

  EXPECT_STREQ(find(make_location(at(1, 5), at(1, 5), at(2, 8)), 0, 0, 0), "range endpoints are on different lines");
  EXPECT_STREQ(find(make_location(at(1, 8), at(1, 8), at(1, 5)), 0, 0, 0), "range endpoints are reversed");
  EXPECT_STREQ(find(token(1, 5, 11), 0, 0, 0), "line is not wide enough");
  EXPECT_STREQ(find(token(2, 5, 9), 0, 0, 0, nullptr, CPP_WSTRING), "execution character set != source character set");
  EXPECT_STREQ(find(token(3, 5, 7), 0, 0, 0), "cpp_interpret_string_1 failed");
  EXPECT_STREQ(find(token(1, 5, 8), 0, 0, 0, nullptr, CPP_UTF8STRING), nullptr);

  cpp_get_options(pfile)->track_macro_expansion = 1;
  EXPECT_STREQ(find(token(1, 5, 8), 0, 0, 0), "track_macro_expansion != 2");
  cpp_get_options(pfile)->track_macro_expansion = 2;
  set.seen_line_directive = true;
  EXPECT_STREQ(find(token(1, 5, 8), 0, 0, 0), "seen line directive");
}

TEST_F(StringLocation, EndpointsInDifferentFiles) {
  add_file("a.c", {"s = \"ab\";"});
  location_t in_a = at(1, 5);
  add_file("b.h", {"\"cd\""});
  EXPECT_STREQ(find(make_location(in_a, in_a, at(1, 4)), 0, 0, 0), "range endpoints are in different files");
}

TEST_F(StringLocation, UnreadableSource) {
  add_file("gone.c", {"s = \"ab\";"}, false);
  EXPECT_STREQ(find(token(1, 5, 8), 0, 0, 0), "unable to read source line");
}

// Columns past the widest the maps track come out as column 0; the copy
// would start one byte before the line.
TEST_F(StringLocation, ColumnZero) {
  std::string wide(4100, ' ');
  add_file("wide.c", {wide + "\"ab\";"});
  location_t lit = make_location(at(1, 4101), at(1, 4101), at(1, 4104));
  ASSERT_EQ(expand_location(lit).column, 0);
  EXPECT_STREQ(find(lit, 0, 0, 0), "line is not wide enough");
}

TEST_F(StringLocation, PastTheLastLocationWithColumns) {
  const char *path = files.write("long.c", "s = \"ab\";\n");
  linemap_add(&set, LC_ENTER, 0, path, 1);
  linemap_line_start(&set, 1, 80);
  location_t low = linemap_position_for_column(&set, 5);
  linenum_type line = 2;
  while (set.highest_location < LINE_MAP_MAX_LOCATION_WITH_COLS)
    linemap_line_start(&set, line++, 4000);
  location_t high = linemap_line_start(&set, line, 80);
  ASSERT_GE(high, LINE_MAP_MAX_LOCATION_WITH_COLS);
  EXPECT_STREQ(find(high, 0, 0, 0), "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS");
  EXPECT_STREQ(find(make_location(low, low, high), 0, 0, 0), "range ends after LINE_MAP_MAX_LOCATION_WITH_COLS");
}

TEST_F(StringLocation, ReaderStopsPastTheLastLocationWithColumns) {
  for (location_t loc : {LINE_MAP_MAX_LOCATION_WITH_COLS + 1, LINE_MAP_MAX_LOCATION_WITH_COLS + 1000}) {
    const char *path = files.write("r.c", "x\n");
    linemap_add(&set, LC_ENTER, 0, path, 1);
    cpp_string_location_reader reader(loc, &set);
    source_range first = reader.get_next();
    source_range second = reader.get_next();
    EXPECT_EQ(first.m_start, second.m_start);
    EXPECT_EQ(first.m_finish, second.m_finish);
  }
}

TEST_F(StringLocation, ConcatenationDatabase) {
  add_file("a.c", {"\"a\" \"b\" \"c\""});
  string_concat_db db;
  location_t locs[3] = {token(1, 1, 3), token(1, 5, 7), token(1, 9, 11)};
  int num = -1;
  location_t *out = nullptr;
  EXPECT_FALSE(db.get_string_concatenation(locs[0], &num, &out));
  EXPECT_EQ(num, -1);
  EXPECT_EQ(out, nullptr);

  db.record_string_concatenation(2, locs);
  ASSERT_TRUE(db.get_string_concatenation(locs[0], &num, &out));
  EXPECT_EQ(num, 2);
  EXPECT_EQ(out[1], locs[1]);
  // Keyed by the start of the first literal, however it is reached.
  ASSERT_TRUE(db.get_string_concatenation(at(1, 1), &num, &out));
  EXPECT_FALSE(db.get_string_concatenation(locs[1], &num, &out));

  // A later record replaces the earlier.
  db.record_string_concatenation(3, locs);
  ASSERT_TRUE(db.get_string_concatenation(locs[0], &num, &out));
  EXPECT_EQ(num, 3);
  EXPECT_EQ(out[2], locs[2]);
  // The copy is the database's own.
  locs[2] = 0;
  EXPECT_NE(out[2], 0u);

  EXPECT_FALSE(db.get_string_concatenation(0, &num, &out));
}

}  // namespace
