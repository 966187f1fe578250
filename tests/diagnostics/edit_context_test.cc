// The edit context's pieces that need no location database: hints applied
// to lines, hunks from sets of edited lines, the file content, the names a
// diff gives its files, and the splay tree under them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostics/edit-context-internal.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/input-internal.h"
#include "diagnostics/input.h"
#include "tests/diagnostics/scratch-files.h"
#include "diagnostics/splay-tree.h"

namespace {

struct EditContext : ::testing::Test {
  scratch_files files;
  std::string dir;

  void SetUp() override {
    ASSERT_TRUE(files.make("edit-context"));
    dir = files.dir;
  }
  void TearDown() override { ASSERT_TRUE(files.remove()); }

  const char *write_file(const char *name, const std::string &text) { return files.write(name, text); }

  static std::string diff_of(edited_file *f) {
    pretty_printer pp;
    f->print_diff(&pp, false);
    return pp_formatted_text(&pp);
  }

  static std::string content_of(edited_file *f) {
    char *c = f->get_content();
    if (!c)
      return "<null>";
    std::string s = c;
    std::free(c);
    return s;
  }
};

bool apply(edited_line *l, int start, int next, const char *text) {
  return l->apply_fixit(start, next, text, (int)std::strlen(text));
}

TEST_F(EditContext, ApplyToOneLine) {
  const char *f = write_file("a.c", "int foo = 42;\n");
  struct step {
    int start, next;
    const char *text;
    bool ok;
    const char *after;
  };
  struct {
    const char *name;
    std::vector<step> steps;
  } cases[] = {
      // Columns 5 to 7 hold "foo": [5, 8) replaced, event {5, 0}; a later
      // hint at unedited column 11 still lands on "42".
      {"replace then later", {{5, 8, "bar", true, "int bar = 42;"}, {11, 13, "7", true, "int bar = 7;"}}},
      // An insertion shifts every later column by its length.
      {"insert shifts", {{1, 1, "static ", true, "static int foo = 42;"}, {5, 8, "x", true, "static int x = 42;"}}},
      // A removal shifts later columns back.
      {"remove shifts", {{1, 5, "", true, "foo = 42;"}, {11, 13, "0", true, "foo = 0;"}}},
      {"start after next", {{8, 5, "x", false, "int foo = 42;"}}},
      {"next beyond the end", {{5, 16, "x", false, "int foo = 42;"}}},
      {"at the end", {{14, 14, " // ok", true, "int foo = 42; // ok"}}},
      // Whole lines: the newline never enters the line.
      {"whole line", {{1, 1, "// top\n", true, "int foo = 42;"}, {1, 1, "\n", true, "int foo = 42;"}}},
      // A hint at a removal's start maps before column 1 and fails
      // instead of writing before the buffer.
      {"at a removal's start", {{2, 6, "", true, "ioo = 42;"}, {2, 3, "X", false, "ioo = 42;"}}},
  };
  for (const auto &c : cases) {
    diagnostics_file_cache_forcibly_evict_file(f);
    edited_line *l = edited_line::create(f, 1);
    ASSERT_NE(l, nullptr);
    for (const step &s : c.steps) {
      EXPECT_EQ(s.ok, apply(l, s.start, s.next, s.text)) << c.name << " " << s.text;
      EXPECT_STREQ(s.after, l->get_content()) << c.name;
    }
    delete l;
  }

  edited_line *l = edited_line::create(f, 1);
  ASSERT_TRUE(apply(l, 5, 8, "bar"));
  ASSERT_EQ(1, l->get_num_line_events());
  EXPECT_EQ(5, l->get_line_event(0).m_start);
  EXPECT_EQ(0, l->get_line_event(0).m_delta);
  ASSERT_TRUE(apply(l, 1, 1, "// a\n"));
  ASSERT_TRUE(apply(l, 1, 1, "\n"));
  ASSERT_EQ(2, l->get_num_predecessors());
  EXPECT_STREQ("// a", l->get_predecessor(0)->m_content);
  EXPECT_EQ(0, l->get_predecessor(1)->m_len);
  delete l;

  EXPECT_EQ(nullptr, edited_line::create(f, 2));
  EXPECT_EQ(nullptr, edited_line::create(f, 0));
}

// A header included twice brings each of its hints twice.  A hint with
// the columns and the text of one the line took is not applied again:
// mapped through the first one's change, it would change the line once
// more (a removal would even fail).  Hints that differ in their columns
// or their text all apply, as before.
TEST_F(EditContext, IdenticalHintAppliedOnce) {
  const char *f = write_file("i.c", "int foo = 42;\nb\n");
  struct hint {
    int line, start, next;
    const char *text;
  };
  const hint value = {1, 5, 8, "value"}, seven = {1, 11, 13, "7"};
  struct {
    const char *name;
    std::vector<hint> hints;
    const char *content;
    int events_on_line_1, lines_before_line_1;
  } cases[] = {
      {"replacement twice", {value, value}, "int value = 42;\nb\n", 1, 0},
      {"insertion twice", {{1, 1, 1, "static "}, {1, 1, 1, "static "}}, "static int foo = 42;\nb\n", 1, 0},
      {"removal twice", {{1, 1, 5, ""}, {1, 1, 5, ""}}, "foo = 42;\nb\n", 1, 0},
      {"whole line twice", {{1, 1, 1, "// a\n"}, {1, 1, 1, "// a\n"}}, "// a\nint foo = 42;\nb\n", 0, 1},
      // Each copy of a header's hints comes after the whole set before it.
      {"two hints twice", {value, seven, value, seven}, "int value = 7;\nb\n", 2, 0},
      {"same columns, other text", {{1, 5, 8, "bar"}, {1, 5, 8, "baz"}}, "int baz = 42;\nb\n", 2, 0},
      {"same insertion column, other text", {{1, 1, 1, "a"}, {1, 1, 1, "b"}}, "abint foo = 42;\nb\n", 2, 0},
      {"other columns, same text", {{1, 1, 1, "x"}, {1, 5, 5, "x"}}, "xint xfoo = 42;\nb\n", 2, 0},
      {"other columns, same whole line",
       {{1, 1, 1, "// a\n"}, {1, 5, 5, "// a\n"}},
       "// a\n// a\nint foo = 42;\nb\n",
       0,
       2},
      {"same hint, other lines", {{1, 1, 1, "x"}, {2, 1, 1, "x"}}, "xint foo = 42;\nxb\n", 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics_file_cache_forcibly_evict_file(f);
    edited_file ef(f);
    for (const hint &h : c.hints)
      EXPECT_TRUE(ef.apply_fixit(h.line, h.start, h.next, h.text, (int)std::strlen(h.text))) << h.text;
    EXPECT_EQ(c.content, content_of(&ef));
    edited_line *l = ef.get_line(1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(c.events_on_line_1, l->get_num_line_events());
    EXPECT_EQ(c.lines_before_line_1, l->get_num_predecessors());
  }

  // A header included 200 times: the line keeps two events, and the diff
  // makes the change once.
  diagnostics_file_cache_forcibly_evict_file(f);
  edited_file ef(f);
  for (int i = 0; i < 200; i++) {
    ASSERT_TRUE(ef.apply_fixit(value.line, value.start, value.next, value.text, 5)) << i;
    ASSERT_TRUE(ef.apply_fixit(seven.line, seven.start, seven.next, seven.text, 1)) << i;
  }
  EXPECT_EQ(2, ef.get_line(1)->get_num_line_events());
  EXPECT_EQ("@@ -1,2 +1,2 @@\n-int foo = 42;\n+int value = 7;\n b\n", diff_of(&ef));
}

TEST_F(EditContext, InsertionBeforeLineOne) {
  const char *f = write_file("a.c", "a\nb\nc\nd\ne\n");
  edited_file ef(f);
  ASSERT_TRUE(ef.apply_fixit(1, 1, 1, "new\n", 4));
  EXPECT_EQ("@@ -1,3 +1,4 @@\n"
            "+new\n"
            " a\n"
            " b\n"
            " c\n",
            diff_of(&ef));
  EXPECT_EQ("new\na\nb\nc\nd\ne\n", content_of(&ef));
}

// Line 1 of a file that begins with a byte-order mark: the hints' columns
// count from after the mark, as the preprocessor counts them, and the
// edited file keeps the mark at its start.
TEST_F(EditContext, ByteOrderMarkOnLineOne) {
  const std::string bom = "\xEF\xBB\xBF";
  const char *f = write_file("bom.c", bom + "int foo = 42;\nb\nc\n");
  struct hint {
    int start, next;
    const char *text;
  };
  struct {
    const char *name;
    std::vector<hint> hints;
    const char *failing;  // the hint that cannot apply, or null
    std::string diff, content;
  } cases[] = {
      {"replace", {{5, 8, "bar"}}, nullptr,
       "@@ -1,3 +1,3 @@\n-" + bom + "int foo = 42;\n+" + bom + "int bar = 42;\n b\n c\n",
       bom + "int bar = 42;\nb\nc\n"},
      // A removal from column 1 leaves the mark.
      {"remove from column 1", {{1, 5, ""}}, nullptr,
       "@@ -1,3 +1,3 @@\n-" + bom + "int foo = 42;\n+" + bom + "foo = 42;\n b\n c\n", bom + "foo = 42;\nb\nc\n"},
      {"insert at the end", {{14, 14, " // x"}}, nullptr,
       "@@ -1,3 +1,3 @@\n-" + bom + "int foo = 42;\n+" + bom + "int foo = 42; // x\n b\n c\n",
       bom + "int foo = 42; // x\nb\nc\n"},
      // The line holds three bytes more than its columns: a hint past
      // its last column still fails.
      {"past the end", {{14, 15, "x"}}, "x", "", ""},
      // A whole line inserted at column 1 comes after the mark, which
      // still starts the file; later hints keep their columns.
      {"whole line", {{1, 1, "new\n"}, {5, 8, "bar"}}, nullptr,
       "@@ -1,3 +1,4 @@\n-" + bom + "int foo = 42;\n+" + bom + "new\n+int bar = 42;\n b\n c\n",
       bom + "new\nint bar = 42;\nb\nc\n"},
      {"two whole lines", {{1, 1, "one\n"}, {1, 1, "two\n"}}, nullptr,
       "@@ -1,3 +1,5 @@\n-" + bom + "int foo = 42;\n+" + bom + "one\n+two\n+int foo = 42;\n b\n c\n",
       bom + "one\ntwo\nint foo = 42;\nb\nc\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics_file_cache_forcibly_evict_file(f);
    edited_file ef(f);
    bool failed = false;
    for (const hint &h : c.hints) {
      bool ok = ef.apply_fixit(1, h.start, h.next, h.text, (int)std::strlen(h.text));
      EXPECT_EQ(c.failing == nullptr || std::strcmp(c.failing, h.text) != 0, ok) << h.text;
      failed |= !ok;
    }
    if (failed)
      continue;
    EXPECT_EQ(c.diff, diff_of(&ef));
    EXPECT_EQ(c.content, content_of(&ef));
  }

  // Unedited, the marked line is context as the file has it.
  diagnostics_file_cache_forcibly_evict_file(f);
  edited_file ef(f);
  ASSERT_TRUE(ef.apply_fixit(2, 1, 2, "B", 1));
  EXPECT_EQ("@@ -1,3 +1,3 @@\n " + bom + "int foo = 42;\n-b\n+B\n c\n", diff_of(&ef));
  EXPECT_EQ(bom + "int foo = 42;\nB\nc\n", content_of(&ef));
}

// Edits LINES (a replacement of the whole line by "X<n>", or with a
// negative number an inserted line "ins<k>" before it, K counting the
// insertions, so that two before one line are two hints) in a 30-line file
// and returns the diff.
std::string hunks_for(edited_file *ef, std::vector<int> lines) {
  int insertions = 0;
  for (int n : lines) {
    if (n > 0) {
      std::string text = "X" + std::to_string(n);
      int len = (int)("line " + std::to_string(n)).size();
      EXPECT_TRUE(ef->apply_fixit(n, 1, len + 1, text.c_str(), (int)text.size())) << n;
    } else {
      std::string text = "ins" + std::to_string(++insertions) + "\n";
      EXPECT_TRUE(ef->apply_fixit(-n, 1, 1, text.c_str(), (int)text.size())) << n;
    }
  }
  pretty_printer pp;
  ef->print_diff(&pp, false);
  return pp_formatted_text(&pp);
}

// The hunk headers of a diff.
std::string headers(const std::string &diff) {
  std::string out;
  std::size_t pos = 0;
  while (pos < diff.size()) {
    std::size_t end = diff.find('\n', pos);
    std::string line = diff.substr(pos, end - pos);
    if (line.compare(0, 2, "@@") == 0)
      out += line + ";";
    pos = end + 1;
  }
  return out;
}

TEST_F(EditContext, Hunks) {
  struct {
    std::vector<int> lines;
    const char *headers;
  } cases[] = {
      {{10}, "@@ -7,7 +7,7 @@;"},
      // 6 apart share a hunk, 7 apart do not.
      {{10, 16}, "@@ -7,13 +7,13 @@;"},
      {{10, 17}, "@@ -7,7 +7,7 @@;@@ -14,7 +14,7 @@;"},
      // Clamped at line 1 and at the line count.
      {{2}, "@@ -1,5 +1,5 @@;"},
      {{29}, "@@ -26,5 +26,5 @@;"},
      // A line that only gained a line before it is itself context: two
      // lines after it, and it reaches one line less far.
      {{-10}, "@@ -7,6 +7,7 @@;"},
      {{-10, 15}, "@@ -7,12 +7,13 @@;"},
      {{-10, 16}, "@@ -7,6 +7,7 @@;@@ -13,7 +14,7 @@;"},
      // The new start carries the lines earlier hunks added.
      {{-3, -3, 20}, "@@ -1,5 +1,7 @@;@@ -17,7 +19,7 @@;"},
  };
  for (const auto &c : cases) {
    const char *f = write_file("h.c", numbered_lines(30));
    diagnostics_file_cache_forcibly_evict_file(f);
    edited_file ef(f);
    EXPECT_EQ(c.headers, headers(hunks_for(&ef, c.lines))) << c.headers;
  }
}

TEST_F(EditContext, RunsPrintOldLinesFirst) {
  const char *f = write_file("r.c", "a\nb\nc\nd\n");
  {
    edited_file ef(f);
    ASSERT_TRUE(ef.apply_fixit(1, 1, 2, "A", 1));
    ASSERT_TRUE(ef.apply_fixit(2, 1, 2, "B", 1));
    ASSERT_TRUE(ef.apply_fixit(2, 1, 1, "new\n", 4));
    EXPECT_EQ("@@ -1,4 +1,5 @@\n"
              "-a\n"
              "-b\n"
              "+A\n"
              "+new\n"
              "+B\n"
              " c\n"
              " d\n",
              diff_of(&ef));
  }
  {
    // A line that only gained a line before it is context: it ends the
    // run, or its old text would come out after the next line's and the
    // patch would not apply.
    edited_file ef(f);
    ASSERT_TRUE(ef.apply_fixit(1, 1, 1, "new\n", 4));
    ASSERT_TRUE(ef.apply_fixit(2, 1, 2, "B", 1));
    ASSERT_TRUE(ef.apply_fixit(3, 1, 1, "x\n", 2));
    ASSERT_TRUE(ef.apply_fixit(4, 1, 2, "D", 1));
    EXPECT_EQ("@@ -1,4 +1,6 @@\n"
              "+new\n"
              " a\n"
              "-b\n"
              "+B\n"
              "+x\n"
              " c\n"
              "-d\n"
              "+D\n",
              diff_of(&ef));
  }
}

TEST_F(EditContext, NoFinalNewline) {
  const char *f = write_file("n.c", "a\nb\nc");
  {
    edited_file ef(f);
    ASSERT_TRUE(ef.apply_fixit(3, 1, 2, "C", 1));
    EXPECT_EQ("@@ -1,3 +1,3 @@\n"
              " a\n"
              " b\n"
              "-c\n"
              "\\ No newline at end of file\n"
              "+C\n"
              "\\ No newline at end of file\n",
              diff_of(&ef));
    EXPECT_EQ("a\nb\nC", content_of(&ef));
  }
  {
    // The last line as context.
    edited_file ef(f);
    ASSERT_TRUE(ef.apply_fixit(2, 1, 2, "B", 1));
    EXPECT_EQ("@@ -1,3 +1,3 @@\n"
              " a\n"
              "-b\n"
              "+B\n"
              " c\n"
              "\\ No newline at end of file\n",
              diff_of(&ef));
  }
  {
    // A line inserted before the last one ends in a newline of its own.
    edited_file ef(f);
    ASSERT_TRUE(ef.apply_fixit(3, 1, 1, "x\n", 2));
    EXPECT_EQ("@@ -1,3 +1,4 @@\n"
              " a\n"
              " b\n"
              "+x\n"
              " c\n"
              "\\ No newline at end of file\n",
              diff_of(&ef));
    EXPECT_EQ("a\nb\nx\nc", content_of(&ef));
  }
  {
    // Emptying the last line of such a file removes it: the new side has
    // no line for it.
    const char *g = write_file("one.c", "abc");
    edited_file ef(g);
    ASSERT_TRUE(ef.apply_fixit(1, 1, 4, "", 0));
    EXPECT_EQ("@@ -1,1 +0,0 @@\n"
              "-abc\n"
              "\\ No newline at end of file\n",
              diff_of(&ef));
    EXPECT_EQ("", content_of(&ef));
    edited_file with_line(g);
    ASSERT_TRUE(with_line.apply_fixit(1, 1, 4, "", 0));
    ASSERT_TRUE(with_line.apply_fixit(1, 1, 1, "kept\n", 5));
    EXPECT_EQ("@@ -1,1 +1,1 @@\n"
              "-abc\n"
              "\\ No newline at end of file\n"
              "+kept\n",
              diff_of(&with_line));
    EXPECT_EQ("kept\n", content_of(&with_line));
  }
}

// patch reads lines up to a LF; the preprocessor, and so a hint's line
// number, also ends one at a lone CR.  In a file with a lone CR a diff
// line is the file's bytes up to a LF, the lines it holds edited in place,
// and the diff's counts are of those lines.  A line inserted before a
// later line of such a diff line splits it; the edited content keeps
// every line end.
TEST_F(EditContext, LoneCrDiffLines) {
  struct hint {
    int line, start, next;
    const char *text;
  };
  struct {
    const char *name;
    std::string text;
    std::vector<hint> hints;
    std::string diff, content;
  } cases[] = {
      {"a line inserted inside a diff line",
       "a\rb\nc\n",
       {{2, 1, 1, "ins\n"}},
       "@@ -1,2 +1,3 @@\n-a\rb\n+a\rins\n+b\n c\n",
       "a\rins\nb\nc\n"},
      {"a line inserted before a diff line",
       "a\rb\nc\n",
       {{1, 1, 1, "ins\n"}},
       "@@ -1,2 +1,3 @@\n+ins\n a\rb\n c\n",
       "ins\na\rb\nc\n"},
      {"an edit and a line inserted in one diff line",
       "a\rb\nc\n",
       {{1, 1, 2, "A"}, {2, 1, 1, "ins\n"}},
       "@@ -1,2 +1,3 @@\n-a\rb\n+A\rins\n+b\n c\n",
       "A\rins\nb\nc\n"},
      // An edited line that follows an unchanged diff line which only
      // gained a line before it.
      {"context that gained a line, then an edit",
       "a\rb\nc\rd\n",
       {{1, 1, 1, "ins\n"}, {4, 1, 2, "D"}},
       "@@ -1,2 +1,3 @@\n+ins\n a\rb\n-c\rd\n+c\rD\n",
       "ins\na\rb\nc\rD\n"},
      {"the last line emptied after a lone CR",
       "x\nA\rb",
       {{3, 1, 2, ""}},
       "@@ -1,2 +1,2 @@\n x\n-A\rb\n\\ No newline at end of file\n+A\r\n\\ No newline at end of file\n",
       "x\nA\r"},
      {"the last diff line emptied",
       "x\rq\nb",
       {{3, 1, 2, ""}},
       "@@ -1,2 +1,1 @@\n x\rq\n-b\n\\ No newline at end of file\n",
       "x\rq\n"},
      {"hunks apart by LF lines",
       "1\r2\r3\r4\r5\r6\r7\r8\n9\n10\n11\n12\n13\n14\n15\n16\r17\n",
       {{2, 1, 2, "X"}, {16, 1, 3, "Y"}},
       "@@ -1,4 +1,4 @@\n-1\r2\r3\r4\r5\r6\r7\r8\n+1\rX\r3\r4\r5\r6\r7\r8\n 9\n 10\n 11\n"
       "@@ -6,4 +6,4 @@\n 13\n 14\n 15\n-16\r17\n+Y\r17\n",
       "1\rX\r3\r4\r5\r6\r7\r8\n9\n10\n11\n12\n13\n14\n15\nY\r17\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const char *f = write_file("cr.c", c.text);
    diagnostics_file_cache_forcibly_evict_file(f);
    edited_file ef(f);
    for (const hint &h : c.hints)
      ASSERT_TRUE(ef.apply_fixit(h.line, h.start, h.next, h.text, (int)std::strlen(h.text))) << h.text;
    EXPECT_EQ(c.diff, diff_of(&ef));
    EXPECT_EQ(c.content, content_of(&ef));
  }
}

TEST_F(EditContext, ContentAndFiles) {
  const char *f = write_file("b.c", "one\ntwo\n");
  const char *g = write_file("a.c", "uno\n");
  const char *e = write_file("e.c", "");
  edited_file unedited(f);
  EXPECT_EQ("one\ntwo\n", content_of(&unedited));
  edited_file empty(e);
  EXPECT_EQ("", content_of(&empty));
  std::string absent_name = dir + "/absent.c";
  edited_file absent(absent_name.c_str());
  EXPECT_EQ("<null>", content_of(&absent));
  bool missing = true;
  EXPECT_EQ(2, unedited.get_num_lines(&missing));
  EXPECT_FALSE(missing);

  edit_context ctx;
  // No hint touched anything: the diff is empty, the content unedited,
  // and asking for it enters nothing.
  char *diff = ctx.generate_diff(true);
  ASSERT_NE(diff, nullptr);
  EXPECT_STREQ("", diff);
  std::free(diff);
  char *content = ctx.get_content(g);
  EXPECT_STREQ("uno\n", content);
  std::free(content);
  diff = ctx.generate_diff(true);
  EXPECT_STREQ("", diff);
  std::free(diff);
  EXPECT_EQ(7, ctx.get_effective_column(g, 1, 7));
}

// A large file with many hunks, not known to any line table (so the cache
// has no sampled record to restart from): counting its lines, each hunk's
// context (a step back from the last line read) and the whole content
// split every line off once, not once per hunk.
TEST_F(EditContext, ManyHunksReadEachLineOnce) {
  const int lines = 4010, every = 50;
  const char *f = write_file("big.c", numbered_lines(lines));
  diagnostics_file_cache_forcibly_evict_file(f);
  unsigned long before = fcache_lines_scanned;
  edited_file ef(f);
  std::string want_diff, want_content;
  for (int n = 1; n <= lines; n++) {
    std::string text = "line " + std::to_string(n);
    if (n % every != 0) {
      want_content += text + "\n";
      continue;
    }
    std::string repl = "X" + std::to_string(n);
    ASSERT_TRUE(ef.apply_fixit(n, 1, (int)text.size() + 1, repl.c_str(), (int)repl.size())) << n;
    want_content += repl + "\n";
    want_diff += "@@ -" + std::to_string(n - 3) + ",7 +" + std::to_string(n - 3) + ",7 @@\n";
    for (int k = n - 3; k < n; k++)
      want_diff += " line " + std::to_string(k) + "\n";
    want_diff += "-" + text + "\n+" + repl + "\n";
    for (int k = n + 1; k <= n + 3; k++)
      want_diff += " line " + std::to_string(k) + "\n";
  }
  // Compared whole, but a mismatch names only where it starts.
  auto first_difference = [](const std::string &a, const std::string &b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
      i++;
    return "differs at byte " + std::to_string(i) + ": \"" + a.substr(i, 40) + "\" vs \"" + b.substr(i, 40) + "\"";
  };
  std::string diff = diff_of(&ef);
  EXPECT_TRUE(want_diff == diff) << first_difference(want_diff, diff);
  std::string content = content_of(&ef);
  EXPECT_TRUE(want_content == content) << first_difference(want_content, content);
  diff = diff_of(&ef);
  EXPECT_TRUE(want_diff == diff) << first_difference(want_diff, diff);
  EXPECT_EQ((unsigned long)lines, fcache_lines_scanned - before);
}

TEST(SplayTree, ReplaceSuccessorAndOrder) {
  static std::vector<int> deleted;
  deleted.clear();
  typed_splay_tree<int, int> t([](int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }, nullptr,
                               [](int v) { deleted.push_back(v); });
  EXPECT_EQ(0, t.lookup(5));
  EXPECT_EQ(0, t.successor(5));
  int keys[] = {50, 20, 80, 10, 30, 70, 90, 60};
  for (int k : keys)
    t.insert(k, k * 10);
  // Replacing a value deletes the old one.
  t.insert(30, 333);
  ASSERT_EQ(1u, deleted.size());
  EXPECT_EQ(300, deleted[0]);
  EXPECT_EQ(333, t.lookup(30));
  EXPECT_EQ(0, t.lookup(31));
  struct {
    int key, value, found;
  } succ[] = {{0, 100, 10}, {10, 200, 20}, {31, 500, 50}, {55, 600, 60}, {80, 900, 90}, {90, 0, -1}, {1000, 0, -1}};
  for (const auto &s : succ) {
    int found = -1;
    EXPECT_EQ(s.value, t.successor(s.key, &found)) << s.key;
    EXPECT_EQ(s.found, found) << s.key;
  }
  std::vector<int> walked;
  t.foreach([](int k, int, void *d) {
    static_cast<std::vector<int> *>(d)->push_back(k);
    return 0;
  }, &walked);
  EXPECT_EQ((std::vector<int>{10, 20, 30, 50, 60, 70, 80, 90}), walked);
}

TEST(SplayTree, DeepPathsNeedNoRecursion) {
  // Keys in order make a path as deep as the tree; walking it, splaying
  // its far end and destroying it must not recurse.
  static long n_deleted;
  n_deleted = 0;
  const int n = 200000;
  {
    typed_splay_tree<int, int *> t([](int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }, nullptr,
                                   [](int *v) {
                                     delete v;
                                     n_deleted++;
                                   });
    for (int i = 1; i <= n; i++)
      t.insert(i, new int(i));
    long sum = 0;
    t.foreach([](int, int *v, void *d) {
      *static_cast<long *>(d) += *v;
      return 0;
    }, &sum);
    EXPECT_EQ((long)n * (n + 1) / 2, sum);
    EXPECT_EQ(1, *t.lookup(1));
    int found = 0;
    EXPECT_EQ(2, *t.successor(1, &found));
    for (int i = 1; i < n; i++)
      ASSERT_EQ(i + 1, *t.successor(i)) << i;
  }
  EXPECT_EQ(n, n_deleted);
}

// A diff names a file below the working directory by its path from
// there, without links, "." or ".." components, whatever name the run
// used; any other file keeps that name.
TEST_F(EditContext, PatchNames) {
  write_file("a.h", "a\n");
  ASSERT_EQ(0, mkdir((dir + "/inc").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir + "/sub").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir + "/w").c_str(), 0755));
  write_file("inc/b.h", "b\n");
  ASSERT_EQ(0, symlink("../inc", (dir + "/w/incl").c_str()));
  ASSERT_EQ(0, symlink("../a.h", (dir + "/w/link.h").c_str()));
  write_file("w/c.h", "c\n");
  char *old_cwd = getcwd(nullptr, 0);
  ASSERT_NE(nullptr, old_cwd);
  ASSERT_EQ(0, chdir(dir.c_str()));
  std::string above = dir + "/w/c.h";
  struct row {
    const char *name, *expected;
  } rows[] = {
      {"a.h", "a.h"},
      {"./a.h", "a.h"},
      {"././inc/b.h", "inc/b.h"},
      {"sub/../a.h", "a.h"},
      {"inc//b.h", "inc/b.h"},
      {"w/incl/b.h", "inc/b.h"},
      {"w/link.h", "a.h"},
      {above.c_str(), "w/c.h"},
      // Not found: the name as it came.
      {"missing.h", "missing.h"},
      {"sub/../missing.h", "sub/../missing.h"},
  };
  for (const row &r : rows) {
    char *name = patch_name(r.name);
    EXPECT_STREQ(r.expected, name) << r.name;
    std::free(name);
  }
  // From a directory below, a file above it keeps its name.
  ASSERT_EQ(0, chdir("sub"));
  for (const char *outside : {"../a.h", "./../inc/b.h"}) {
    char *name = patch_name(outside);
    EXPECT_STREQ(outside, name);
    std::free(name);
  }
  ASSERT_EQ(0, chdir(old_cwd));
  std::free(old_cwd);
}

}  // namespace
