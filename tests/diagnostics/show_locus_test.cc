// Source quotation on a real location database: carets and ranges, labels,
// line numbers and spans, the left shift, fix-it rows and colours, and the
// edit context fed from rich locations.
#include "diagnostics/diagnostic-show-locus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostics/edit-context.h"
#include "diagnostics/input.h"
#include "tests/diagnostics/scratch-files.h"

namespace {

// Files on disk, entered into a database installed as line_table, and the
// global context writing into its printer's buffer.
class ShowLocus : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.make("show-locus"));
    linemap_init(&set, BUILTINS_LOCATION);
    line_table = &set;
    diagnostic_initialize(global_dc, 0);
    global_dc->show_caret = true;
    global_dc->caret_max_width = 80;
    global_dc->show_labels_p = true;
  }
  void TearDown() override {
    ASSERT_TRUE(files.remove());
    line_table = nullptr;
  }

  // Writes TEXT and enters it as a file of LINES lines; returns the map.
  const line_map_ordinary *add_file(const char *name, const std::string &text, int lines) {
    linemap_add(&set, LC_ENTER, 0, files.write(name, text), 1);
    for (int l = 1; l <= lines; l++)
      linemap_line_start(&set, (linenum_type)l, 300);
    return LINEMAPS_LAST_ORDINARY_MAP(&set);
  }

  location_t at(const line_map_ordinary *map, int line, int column) {
    return linemap_position_for_line_and_column(&set, map, (linenum_type)line, (unsigned)column);
  }
  location_t range(const line_map_ordinary *map, int line, int caret, int start, int finish) {
    return make_location(at(map, line, caret), at(map, line, start), at(map, line, finish));
  }

  // The quotation of RICHLOC for an error.
  std::string quote(rich_location *richloc, diagnostic_t kind = DK_ERROR) {
    pp_clear_output_area(global_dc->printer);
    global_dc->last_location = UNKNOWN_LOCATION;
    diagnostic_show_locus(global_dc, richloc, kind);
    std::string s = pp_formatted_text(global_dc->printer);
    pp_clear_output_area(global_dc->printer);
    return s;
  }

  line_maps set;
  scratch_files files;
};

TEST_F(ShowLocus, CaretsAndRanges) {
  std::string text = "int foo = 42;\n\tx = y + z;   \n  call(first,\n       second);\n";
  text += std::string("a\0b\r\n", 5);
  text += "end\n";
  const line_map_ordinary *m = add_file("s.c", text, 6);
  struct row {
    const char *name;
    std::function<void(rich_location *)> build;
    location_t loc;
    const char *expected;
  };
  row rows[] = {
      {"caret only", nullptr, at(m, 1, 5), "\n int foo = 42;\n     ^\n"},
      {"range with caret", nullptr, range(m, 1, 5, 5, 7), "\n int foo = 42;\n     ^~~\n"},
      {"caret inside", nullptr, range(m, 1, 9, 5, 12), "\n int foo = 42;\n     ~~~~^~~~\n"},
      // A tab prints as one blank; trailing blanks are neither printed nor
      // underlined.
      {"tab", nullptr, range(m, 2, 2, 2, 14), "\n  x = y + z;\n  ^~~~~~~~~~   \n"},
      {"secondary ranges",
       [&](rich_location *r) {
         r->add_range(range(m, 1, 11, 11, 12));
         r->add_range(range(m, 1, 1, 1, 3), SHOW_RANGE_WITHOUT_CARET);
       },
       range(m, 1, 5, 5, 7), "\n int foo = 42;\n ~~~ ^~~   ^~\n"},
      // The middle line of a three-line range is underlined only under its
      // text.
      {"three lines",
       [&](rich_location *r) {
         r->add_range(make_location(at(m, 2, 3), at(m, 2, 3), at(m, 4, 14)), SHOW_RANGE_WITHOUT_CARET);
       },
       at(m, 2, 1),
       "\n  x = y + z;\n ^ ~~~~~~~~~\n   call(first,\n   ~~~~~~~~~~~\n        second);\n        ~~~~~~~\n"},
      // NUL and CR print as blanks.
      {"nul and cr", nullptr, at(m, 5, 3), "\n a b\n   ^\n"},
      {"lines without range",
       [&](rich_location *r) { r->add_range(at(m, 6, 1), SHOW_LINES_WITHOUT_RANGE); }, at(m, 6, 2),
       "\n end\n  ^\n"},
  };
  for (const row &r : rows) {
    rich_location richloc(line_table, r.loc);
    if (r.build)
      r.build(&richloc);
    EXPECT_EQ(r.expected, quote(&richloc)) << r.name;
  }
}

TEST_F(ShowLocus, CaretChars) {
  const line_map_ordinary *m = add_file("c.c", "a + b + c + d\n", 1);
  global_dc->caret_chars[0] = 'A';
  global_dc->caret_chars[1] = 'B';
  global_dc->caret_chars[2] = 'C';
  rich_location richloc(line_table, at(m, 1, 1));
  richloc.add_range(at(m, 1, 5));
  richloc.add_range(at(m, 1, 9));
  richloc.add_range(at(m, 1, 13));
  EXPECT_EQ("\n a + b + c + d\n A   B   C   ^\n", quote(&richloc));
}

TEST_F(ShowLocus, SameLocationTwice) {
  const line_map_ordinary *m = add_file("t.c", "x;\n", 1);
  rich_location richloc(line_table, at(m, 1, 1));
  pp_clear_output_area(global_dc->printer);
  global_dc->last_location = UNKNOWN_LOCATION;
  diagnostic_show_locus(global_dc, &richloc, DK_ERROR);
  diagnostic_show_locus(global_dc, &richloc, DK_ERROR);
  EXPECT_EQ("\n x;\n ^\n\n", std::string(pp_formatted_text(global_dc->printer)));
  pp_clear_output_area(global_dc->printer);
  // With fix-its it quotes again.
  richloc.add_fixit_insert_before("y");
  diagnostic_show_locus(global_dc, &richloc, DK_ERROR);
  EXPECT_EQ("\n x;\n ^\n y\n", std::string(pp_formatted_text(global_dc->printer)));
  pp_clear_output_area(global_dc->printer);
  // Quoting off: only the newline.
  global_dc->show_caret = false;
  diagnostic_show_locus(global_dc, &richloc, DK_ERROR);
  EXPECT_EQ("\n", std::string(pp_formatted_text(global_dc->printer)));
}

struct label_row {
  const char *name;
  int caret;
  const char *texts[3];
  int carets[3];
  const char *expected;
};

TEST_F(ShowLocus, Labels) {
  const line_map_ordinary *m = add_file("l.c", "  int value = compute(a, b);\n", 1);
  label_row rows[] = {
      {"one", 7, {"a name", nullptr, nullptr}, {0, 0, 0},
       "\n   int value = compute(a, b);\n       ^~~~~\n       |\n       a name\n"},
      // Texts that would touch: the left one goes a line further down,
      // with '|' above both.
      {"touching", 7, {"first label", "second", nullptr}, {15, 0, 0},
       "\n   int value = compute(a, b);\n       ^~~~~   ~~~~~~~\n       |       |\n       |       second\n"
       "       first label\n"},
      {"apart", 7, {"v", "c", nullptr}, {15, 0, 0},
       "\n   int value = compute(a, b);\n       ^~~~~   ~~~~~~~\n       |       |\n       v       c\n"},
  };
  for (const label_row &r : rows) {
    text_range_label l0(r.texts[0]);
    text_range_label l1(r.texts[1] ? r.texts[1] : "");
    rich_location richloc(line_table, range(m, 1, r.caret, r.caret, r.caret + 4), &l0);
    if (r.texts[1])
      richloc.add_range(range(m, 1, r.carets[0], r.carets[0], r.carets[0] + 6), SHOW_RANGE_WITHOUT_CARET, &l1);
    EXPECT_EQ(r.expected, quote(&richloc)) << r.name;
  }
  // A label whose text is null prints nothing.
  struct null_label : range_label {
    label_text get_text(unsigned) const override { return label_text(); }
  } nl;
  rich_location richloc(line_table, at(m, 1, 7), &nl);
  EXPECT_EQ("\n   int value = compute(a, b);\n       ^\n", quote(&richloc));
  // An owned text is freed (checked under the leak sanitizer).
  struct owned_label : range_label {
    label_text get_text(unsigned) const override { return label_text::take(strdup("owned")); }
  } ol;
  rich_location owned(line_table, at(m, 1, 7), &ol);
  EXPECT_EQ("\n   int value = compute(a, b);\n       ^\n       |\n       owned\n", quote(&owned));
}

TEST_F(ShowLocus, LineNumbersAndSpans) {
  std::string text;
  for (int i = 1; i <= 120; i++)
    text += "line " + std::to_string(i) + "\n";
  const line_map_ordinary *m = add_file("n.c", text, 120);
  global_dc->show_line_numbers_p = true;
  {
    rich_location richloc(line_table, at(m, 7, 1));
    EXPECT_EQ("\n7 | line 7\n  | ^\n", quote(&richloc));
  }
  {
    // Two spans: at least three columns, dots between.
    rich_location richloc(line_table, at(m, 7, 1));
    richloc.add_range(at(m, 20, 6), SHOW_RANGE_WITHOUT_CARET);
    EXPECT_EQ("\n  7 | line 7\n    | ^\n....\n 20 | line 20\n    |      ~\n", quote(&richloc));
  }
  {
    // Lines two apart share a span with line numbers.
    rich_location richloc(line_table, at(m, 7, 1));
    richloc.add_range(at(m, 9, 1), SHOW_RANGE_WITHOUT_CARET);
    EXPECT_EQ("\n7 | line 7\n  | ^\n8 | line 8\n9 | line 9\n  | ~\n", quote(&richloc));
  }
  {
    rich_location richloc(line_table, at(m, 100, 1));
    global_dc->min_margin_width = 6;
    EXPECT_EQ("\n  100 | line 100\n      | ^\n", quote(&richloc));
    global_dc->min_margin_width = 0;
  }
  global_dc->show_line_numbers_p = false;
  {
    // Without line numbers a heading starts every span but the first, and
    // the first when it ends before the primary line.
    rich_location richloc(line_table, at(m, 20, 1));
    richloc.add_range(at(m, 7, 1), SHOW_RANGE_WITHOUT_CARET);
    std::string expected = "\n" + files.names[0] + ":7:\n line 7\n ~\n" + files.names[0] + ":20:\n line 20\n ^\n";
    EXPECT_EQ(expected, quote(&richloc));
  }
}

TEST_F(ShowLocus, LongLineShiftsLeft) {
  std::string long_line;
  for (int i = 0; i < 200; i++)
    long_line += (char)('a' + i % 26);
  const line_map_ordinary *m = add_file("w.c", long_line + "\nshort\n", 2);
  rich_location richloc(line_table, at(m, 1, 195));
  richloc.add_range(at(m, 2, 1), SHOW_LINES_WITHOUT_RANGE);
  // The caret at column 195 stays 5 columns (the line's end) from the
  // right edge of 80: 120 columns cut off.  The shorter line is no
  // longer than the cut and prints only its margin.
  std::string expected = "\n " + long_line.substr(120) + "\n" + std::string(75, ' ') + "^\n \n";
  EXPECT_EQ(expected, quote(&richloc));

  // The ruler follows the cut: columns 81 to 110 at a width of 30.
  global_dc->show_ruler_p = true;
  global_dc->caret_max_width = 30;
  rich_location one(line_table, at(m, 1, 100));
  expected = "\n" + std::string(20, ' ') + "1" + std::string(10, ' ') + "\n" + std::string(10, ' ') + "9" +
             std::string(9, ' ') + "0" + std::string(9, ' ') + "1\n 123456789012345678901234567890\n " +
             long_line.substr(80) + "\n" + std::string(20, ' ') + "^\n";
  EXPECT_EQ(expected, quote(&one));
  // Under 100 columns there is no hundreds row.
  rich_location near(line_table, at(m, 1, 5));
  expected = "\n" + std::string(10, ' ') + "1" + std::string(9, ' ') + "2" + std::string(9, ' ') +
             "3\n 123456789012345678901234567890\n " + long_line + "\n     ^\n";
  EXPECT_EQ(expected, quote(&near));
  global_dc->show_ruler_p = false;
}

TEST_F(ShowLocus, FixitRows) {
  const line_map_ordinary *m = add_file("f.c", "int foo = bar;\nnext;\n", 2);
  struct row {
    const char *name;
    std::function<void(rich_location *)> build;
    location_t loc;
    const char *expected;
  };
  row rows[] = {
      {"insertion", [&](rich_location *r) { r->add_fixit_insert_before("static "); }, at(m, 1, 1),
       "\n int foo = bar;\n ^\n static \n"},
      {"replacement of the underlined word",
       [&](rich_location *r) { r->add_fixit_replace("baz"); }, range(m, 1, 11, 11, 13),
       "\n int foo = bar;\n           ^~~\n           baz\n"},
      {"removal", [&](rich_location *r) { r->add_fixit_remove(); }, range(m, 1, 11, 11, 13),
       "\n int foo = bar;\n           ^~~\n           ---\n"},
      {"replacement of another range",
       [&](rich_location *r) { r->add_fixit_replace(range(m, 1, 5, 5, 7), "renamed"); }, at(m, 1, 11),
       "\n int foo = bar;\n           ^\n     ---\n     renamed\n"},
      {"whole line",
       [&](rich_location *r) { r->add_fixit_insert_before(at(m, 2, 1), "// added\n"); }, at(m, 2, 1),
       "\n int foo = bar;\n+// added\n next;\n ^\n"},
      {"bare newline", [&](rich_location *r) { r->add_fixit_insert_before(at(m, 2, 1), "\n"); }, at(m, 2, 1),
       "\n int foo = bar;\n+\n next;\n ^\n"},
      // A longer replacement reaching the next hint merges with it and the
      // source between them.
      {"merged neighbours",
       [&](rich_location *r) {
         r->add_fixit_replace(range(m, 1, 5, 5, 7), "longname");
         r->add_fixit_replace(range(m, 1, 11, 11, 13), "q");
       },
       at(m, 1, 1), "\n int foo = bar;\n ^\n     ---------\n     longname = q\n"},
      // Overlapping hints stay apart: the second starts a new row.
      {"overlapping",
       [&](rich_location *r) {
         r->add_fixit_replace(range(m, 1, 5, 5, 13), "x");
         r->add_fixit_replace(range(m, 1, 7, 7, 9), "yy");
       },
       at(m, 1, 1), "\n int foo = bar;\n ^\n     ---------\n     x ---\n       yy\n"},
  };
  for (const row &r : rows) {
    rich_location richloc(line_table, r.loc);
    r.build(&richloc);
    EXPECT_EQ(r.expected, quote(&richloc)) << r.name;
  }
}

TEST_F(ShowLocus, OtherFilesAndMacros) {
  const line_map_ordinary *a = add_file("a.c", "alpha;\n", 1);
  location_t in_a = at(a, 1, 1);
  const line_map_ordinary *b = add_file("b.c", "beta;\n", 1);
  location_t in_b = at(b, 1, 2);
  rich_location richloc(line_table, in_b);
  richloc.add_range(in_a);
  richloc.add_fixit_insert_before(in_a, "x");
  EXPECT_EQ("\n beta;\n  ^\n", quote(&richloc));
}

TEST_F(ShowLocus, Colours) {
  const line_map_ordinary *m = add_file("k.c", "a = b + c;\n", 1);
  pp_show_color(global_dc->printer) = true;
  rich_location richloc(line_table, range(m, 1, 1, 1, 1));
  richloc.add_range(at(m, 1, 5));
  richloc.add_range(at(m, 1, 9));
  richloc.add_fixit_replace(range(m, 1, 9, 9, 9), "d");
  richloc.add_fixit_insert_before(at(m, 1, 10), "!");
  std::string s = quote(&richloc);
  auto esc = [](std::string t) {
    std::string o;
    for (char c : t)
      o += c == '\33' ? std::string("\\e") : std::string(1, c);
    return o;
  };
  EXPECT_EQ("\n a = b + c;\n"
            " \\e[01;31m\\e[K^\\e[m\\e[K   \\e[32m\\e[K^\\e[m\\e[K   \\e[34m\\e[K^\\e[m\\e[K\n"
            "         \\e[32m\\e[Kd!\\e[m\\e[K\n",
            esc(s));
  global_dc->colorize_source_p = true;
  rich_location src(line_table, at(m, 1, 5));
  EXPECT_EQ("\n a = \\e[01;35m\\e[Kb\\e[m\\e[K + c;\n     \\e[01;35m\\e[K^\\e[m\\e[K\n",
            esc(quote(&src, DK_WARNING)));
  pp_show_color(global_dc->printer) = false;
}

TEST_F(ShowLocus, AddLocationIfNearby) {
  std::string text;
  for (int i = 1; i <= 20; i++)
    text += "line " + std::to_string(i) + "\n";
  const line_map_ordinary *m = add_file("y.c", text, 20);
  xol_rich_location richloc(at(m, 5, 1));
  EXPECT_TRUE(richloc.add_location_if_nearby(at(m, 5, 3)));
  EXPECT_EQ(2u, richloc.get_num_locations());
  EXPECT_EQ(SHOW_RANGE_WITHOUT_CARET, richloc.get_range(1)->m_range_display_kind);
  EXPECT_FALSE(richloc.add_location_if_nearby(at(m, 15, 1)));
  EXPECT_EQ(2u, richloc.get_num_locations());
  EXPECT_EQ("", std::string(pp_formatted_text(global_dc->printer)));
}

// Hints through the edit context: diagnostics feed it, it edits the lines.
TEST_F(ShowLocus, EditContextFromHints) {
  const line_map_ordinary *m = add_file("e.c", "int foo = bar;\nnext;\n", 2);
  edit_context ctx;
  {
    rich_location r(line_table, at(m, 1, 1));
    r.add_fixit_replace(range(m, 1, 5, 5, 7), "baz");
    r.add_fixit_insert_before(at(m, 2, 1), "// new\n");
    ctx.add_fixits(&r);
  }
  ASSERT_TRUE(ctx.valid_p());
  EXPECT_EQ(9, ctx.get_effective_column(files.names[0].c_str(), 1, 9));
  char *content = ctx.get_content(files.names[0].c_str());
  EXPECT_STREQ("int baz = bar;\n// new\nnext;\n", content);
  std::free(content);
  char *diff = ctx.generate_diff(true);
  std::string expected = "--- " + files.names[0] + "\n+++ " + files.names[0] +
                         "\n@@ -1,2 +1,3 @@\n-int foo = bar;\n+int baz = bar;\n+// new\n next;\n";
  EXPECT_EQ(expected, diff);
  std::free(diff);
  {
    // A hint at column 0 (no column known) cannot be applied either.
    edit_context zero;
    rich_location r(line_table, at(m, 1, 0));
    r.add_fixit_insert_before("x");
    zero.add_fixits(&r);
    EXPECT_FALSE(zero.valid_p());
  }
  {
    // A hint at a column past the line's end spoils the context for good.
    rich_location r(line_table, at(m, 2, 1));
    r.add_fixit_replace(range(m, 2, 1, 1, 40), "x");
    ctx.add_fixits(&r);
  }
  EXPECT_FALSE(ctx.valid_p());
  EXPECT_EQ(nullptr, ctx.generate_diff(false));
  EXPECT_EQ(nullptr, ctx.get_content(files.names[0].c_str()));
  {
    rich_location r(line_table, at(m, 1, 1));
    r.add_fixit_insert_before("ok");
    ctx.add_fixits(&r);
  }
  EXPECT_FALSE(ctx.valid_p());
}

// A header entered twice: each entry's message brings the same hint at
// locations of its own, which expand to the same file, line and columns.
// The edit context applies it once.
TEST_F(ShowLocus, SameHintFromTwoEntriesOfAFile) {
  // Each entry's locations, up to the column after the hint's range, are
  // taken before the next entry begins.
  std::vector<location_t> directive_names;
  for (int entry = 0; entry < 2; entry++) {
    const line_map_ordinary *m = add_file("h.h", "#def x\n", 1);
    directive_names.push_back(range(m, 1, 2, 2, 4));
    at(m, 1, 5);
  }
  ASSERT_NE(directive_names[0], directive_names[1]);
  edit_context ctx;
  for (location_t loc : directive_names) {
    rich_location r(line_table, loc);
    r.add_fixit_replace("ifdef");
    ctx.add_fixits(&r);
  }
  ASSERT_TRUE(ctx.valid_p());
  const std::string &name = files.names[1];
  char *content = ctx.get_content(name.c_str());
  EXPECT_STREQ("#ifdef x\n", content);
  std::free(content);
  char *diff = ctx.generate_diff(true);
  EXPECT_EQ("--- " + name + "\n+++ " + name + "\n@@ -1,1 +1,1 @@\n-#def x\n+#ifdef x\n", diff);
  std::free(diff);
}

// A hint on the line after a lone CR edits that line, quoted as line 2;
// the diff's lines are what patch reads as lines, up to a LF, so line 2
// is patched in the one diff line that holds lines 1 and 2, and the lone
// CR stays in the diff and in the content.  NUL bytes in the lines come
// out whole, and the lengths count them.
TEST_F(ShowLocus, HintAfterALoneCrAndNulBytes) {
  const std::string text("a\0b\rint foo;\r\nc\0\n", 17);
  const line_map_ordinary *m = add_file("n.c", text, 3);
  edit_context ctx;
  rich_location r(line_table, range(m, 2, 5, 5, 7));
  r.add_fixit_replace("bar");
  EXPECT_EQ("\n"
            " int foo;\n"
            "     ^~~\n"
            "     bar\n",
            quote(&r));
  ctx.add_fixits(&r);
  ASSERT_TRUE(ctx.valid_p());
  const std::string &name = files.names[0];
  std::size_t len = 0;
  char *diff = ctx.generate_diff(true, &len);
  EXPECT_EQ("--- " + name + "\n+++ " + name + "\n@@ -1,2 +1,2 @@\n" + std::string("-a\0b\rint foo;\r\n", 15) +
                std::string("+a\0b\rint bar;\r\n", 15) + std::string(" c\0\n", 4),
            std::string(diff, len));
  EXPECT_EQ('\0', diff[len]);
  std::free(diff);
  char *content = ctx.get_content(name.c_str(), &len);
  EXPECT_EQ(std::string("a\0b\rint bar;\r\nc\0\n", 17), std::string(content, len));
  std::free(content);
}

}  // namespace
