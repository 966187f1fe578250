// The source-line cache: lines by number and where they end, the line
// record and backward jumps, eviction, the missing final newline, names
// that are no regular file, and texts lent by their holder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diagnostics/input-internal.h"
#include "diagnostics/input.h"
#include "tests/diagnostics/scratch-files.h"

namespace {

struct SourceCache : ::testing::Test {
  scratch_files files;
  std::string dir;

  void SetUp() override {
    ASSERT_TRUE(files.make("source-cache"));
    dir = files.dir;
  }
  void TearDown() override { ASSERT_TRUE(files.remove()); }

  const char *write_file(const char *name, const std::string &text) { return files.write(name, text); }

  static std::string line(const char *file, int n) {
    char_span s = location_get_source_line(file, n);
    if (!s)
      return "<null>";
    return std::string(s.get_buffer(), s.length());
  }

  // The byte after line N that ends it, as the file's line reports it.
  static char line_end(const char *file, int n) {
    char end = 'x';
    location_get_file_line(file, n, nullptr, &end);
    return end;
  }

  static fcache *entry_of(const char *file) {
    fcache *tab = fcache_tab_for_testing();
    if (!tab)
      return nullptr;
    for (std::size_t i = 0; i < FCACHE_TAB_SIZE; i++)
      if (tab[i].file_path == file)
        return &tab[i];
    return nullptr;
  }

  // Enters FILE into the cache with the line count the location database
  // would give, before any line is read.
  static fcache *enter_with_total_lines(const char *file, std::size_t total_lines) {
    location_missing_trailing_newline(file);
    fcache *c = entry_of(file);
    EXPECT_NE(c, nullptr);
    c->total_lines = total_lines;
    return c;
  }
};

TEST_F(SourceCache, LinesByNumber) {
  const char *f = write_file("a.c", "first\n\n  third\t\nlast");
  struct {
    int line;
    const char *expected;
  } cases[] = {
      {1, "first"}, {2, ""}, {3, "  third\t"}, {4, "last"}, {5, "<null>"},
      {0, "<null>"}, {-1, "<null>"}, {2, ""}, {1, "first"}, {4, "last"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, line(f, c.line)) << c.line;
  // An empty line is a span, not a null one.
  char_span empty = location_get_source_line(f, 2);
  EXPECT_TRUE((bool)empty);
  EXPECT_EQ(0u, empty.length());
  EXPECT_FALSE((bool)location_get_source_line(nullptr, 1));
}

TEST_F(SourceCache, LineBelowOneReadsNothing) {
  const char *f = write_file("a.c", numbered_lines(50));
  unsigned long before = fcache_lines_scanned;
  EXPECT_EQ("<null>", line(f, -1));
  EXPECT_EQ("<null>", line(f, 0));
  EXPECT_EQ("<null>", line(f, -2147483647 - 1));
  EXPECT_EQ(before, fcache_lines_scanned);
}

TEST_F(SourceCache, MissingTrailingNewline) {
  const char *with = write_file("with.c", "a\nb\n");
  const char *without = write_file("without.c", "a\nb");
  const char *empty = write_file("empty.c", "");
  // Before anything is read the flag stands.
  EXPECT_TRUE(location_missing_trailing_newline(without));
  EXPECT_EQ("a", line(without, 1));
  EXPECT_FALSE(location_missing_trailing_newline(without));
  EXPECT_EQ("b", line(without, 2));
  EXPECT_TRUE(location_missing_trailing_newline(without));
  EXPECT_EQ("<null>", line(without, 3));
  EXPECT_TRUE(location_missing_trailing_newline(without));

  EXPECT_EQ("b", line(with, 2));
  EXPECT_FALSE(location_missing_trailing_newline(with));
  EXPECT_EQ("<null>", line(with, 3));
  EXPECT_FALSE(location_missing_trailing_newline(with));

  EXPECT_EQ("<null>", line(empty, 1));
  EXPECT_TRUE(location_missing_trailing_newline(empty));
  EXPECT_FALSE(location_missing_trailing_newline((dir + "/absent.c").c_str()));
}

TEST_F(SourceCache, LongLinesGrowTheBuffer) {
  std::string big(10000, 'x');
  const char *f = write_file("big.c", "a\n" + big + "\nb\n");
  EXPECT_EQ(big, line(f, 2));
  EXPECT_EQ("b", line(f, 3));
  EXPECT_EQ("a", line(f, 1));
  fcache *c = entry_of(f);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(16384u, c->size);
}

TEST_F(SourceCache, RecordOf200Lines) {
  const char *f = write_file("200.c", numbered_lines(200));
  fcache *c = enter_with_total_lines(f, 200);
  EXPECT_EQ("line 150", line(f, 150));
  ASSERT_GE(c->line_record.length(), 26u);
  EXPECT_EQ(1u, c->line_record[0].line_num);
  for (unsigned k = 1; k < c->line_record.length(); k++)
    EXPECT_EQ(2 * k, c->line_record[k].line_num) << k;
  EXPECT_EQ(50u, c->line_record[25].line_num);

  // Line 51 after line 150 comes from the index: lines once split are
  // never split again.
  unsigned long before = fcache_lines_scanned;
  EXPECT_EQ("line 51", line(f, 51));
  EXPECT_EQ(0u, fcache_lines_scanned - before);
  // A recorded line answers without scanning.
  before = fcache_lines_scanned;
  EXPECT_EQ("line 50", line(f, 50));
  EXPECT_EQ(0u, fcache_lines_scanned - before);
  // Reading on to the end fills the record to its bound.
  EXPECT_EQ("line 200", line(f, 200));
  EXPECT_EQ(FCACHE_LINE_RECORD_SIZE, c->line_record.length());
  EXPECT_EQ("<null>", line(f, 201));
}

TEST_F(SourceCache, BackwardsThroughALargeFileKnownToTheLineMaps) {
  const int n = 100000;
  const char *f = write_file("large.c", numbered_lines(n));
  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  line_table = &set;
  linemap_add(&set, LC_ENTER, 0, f, 1);
  for (int l = 1; l <= n; l++)
    linemap_line_start(&set, (linenum_type)l, 80);
  EXPECT_EQ("line " + std::to_string(n), line(f, n));
  fcache *c = entry_of(f);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ((std::size_t)n, c->total_lines);
  EXPECT_EQ(FCACHE_LINE_RECORD_SIZE, c->line_record.length());
  unsigned long worst = 0;
  for (int l = n - 1; l >= 1; l -= 7) {
    unsigned long before = fcache_lines_scanned;
    ASSERT_EQ("line " + std::to_string(l), line(f, l));
    unsigned long scanned = fcache_lines_scanned - before;
    if (scanned > worst)
      worst = scanned;
  }
  EXPECT_LE(worst, (unsigned long)(n / 100 + 1));
  line_table = nullptr;
}

TEST_F(SourceCache, SmallFilesRecordEveryLine) {
  const char *f = write_file("100.c", numbered_lines(100));
  fcache *c = enter_with_total_lines(f, 100);
  EXPECT_EQ("line 100", line(f, 100));
  ASSERT_EQ(100u, c->line_record.length());
  for (unsigned k = 0; k < 100; k++)
    EXPECT_EQ(k + 1, c->line_record[k].line_num);
  unsigned long before = fcache_lines_scanned;
  for (int n = 100; n >= 1; n--)
    EXPECT_EQ("line " + std::to_string(n), line(f, n));
  EXPECT_EQ(before, fcache_lines_scanned);
}

TEST_F(SourceCache, LinesPastTheDatabaseCount) {
  // The database knows fewer lines than the file has (a hint only).
  const char *f = write_file("more.c", numbered_lines(30));
  fcache *c = enter_with_total_lines(f, 10);
  EXPECT_EQ("line 30", line(f, 30));
  EXPECT_EQ(10u, c->line_record.length());
  // Past the count the index still answers.
  unsigned long before = fcache_lines_scanned;
  EXPECT_EQ("line 20", line(f, 20));
  EXPECT_EQ(0u, fcache_lines_scanned - before);
  EXPECT_EQ("line 5", line(f, 5));
  EXPECT_EQ("<null>", line(f, 31));

  // Without any count nothing is recorded, and a backward jump neither
  // scans nor reopens.
  const char *g = write_file("plain.c", numbered_lines(30));
  EXPECT_EQ("line 30", line(g, 30));
  fcache *d = entry_of(g);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(0u, d->line_record.length());
  FILE *fp = d->fp;
  before = fcache_lines_scanned;
  EXPECT_EQ("line 3", line(g, 3));
  EXPECT_EQ(0u, fcache_lines_scanned - before);
  EXPECT_EQ(fp, d->fp);
}

TEST_F(SourceCache, EvictionTakesTheFirstLowestCount) {
  const char *files[17];
  for (int i = 0; i < 17; i++)
    files[i] = write_file(("f" + std::to_string(i) + ".c").c_str(), "text " + std::to_string(i) + "\n");
  for (int i = 0; i < 16; i++)
    EXPECT_EQ("text " + std::to_string(i), line(files[i], 1));
  fcache *tab = fcache_tab_for_testing();
  // A new entry gets the highest count + 1, and a lookup adds two.
  EXPECT_EQ(1u, tab[0].use_count);
  EXPECT_EQ(16u, tab[15].use_count);
  line(files[0], 1);
  EXPECT_EQ(3u, tab[0].use_count);
  // Entry 1 now has the lowest count: the 17th file takes it.
  EXPECT_EQ("text 16", line(files[16], 1));
  EXPECT_EQ(files[16], tab[1].file_path);
  EXPECT_EQ(17u, tab[1].use_count);
  EXPECT_EQ(files[0], tab[0].file_path);
  // The evicted file comes back into the first entry of the lowest count
  // (entries 0 and 2 both have 3).
  EXPECT_EQ("text 1", line(files[1], 1));
  EXPECT_EQ(files[1], tab[0].file_path);
  EXPECT_EQ(files[2], tab[2].file_path);
}

TEST_F(SourceCache, ForcedEvictionKeepsTheBuffer) {
  const char *f = write_file("a.c", "one\ntwo");
  const char *g = write_file("b.c", "uno\n");
  EXPECT_EQ("two", line(f, 2));
  fcache *c = entry_of(f);
  ASSERT_NE(c, nullptr);
  char *data = c->data;
  diagnostics_file_cache_forcibly_evict_file(f);
  EXPECT_EQ(nullptr, c->file_path);
  EXPECT_EQ(nullptr, c->fp);
  EXPECT_EQ(data, c->data);
  EXPECT_EQ(0u, c->use_count);
  EXPECT_TRUE(c->missing_trailing_newline);
  // The emptied entry is the first taken again.
  EXPECT_EQ("uno", line(g, 1));
  EXPECT_EQ(g, c->file_path);
  EXPECT_EQ(data, c->data);
  // The file is read afresh: a change on disk shows.
  write_file("a.c", "ONE\n");
  EXPECT_EQ("ONE", line(f, 1));
  diagnostics_file_cache_forcibly_evict_file("never-cached.c");
}

TEST_F(SourceCache, NoRegularFileIsEmptyAtOnce) {
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::string sub = dir + "/sub";
  ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
  const char *names[] = {fifo.c_str(), "/dev/zero", sub.c_str(), "/dev/null"};
  // In a child under an alarm: a blocking open or an endless read ends it
  // with a signal instead of hanging the test.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(5);
    int bad = 0;
    for (const char *n : names) {
      if (location_get_source_line(n, 1))
        bad |= 1;
      if (location_missing_trailing_newline(n))
        bad |= 2;
    }
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// A holder that lends its copy of one file, which it rewrites in place
// after saving patches, as the preprocessor does.
struct fake_lender {
  const char *path = nullptr;
  std::string copy;
  std::vector<std::string> saved;
  std::vector<source_text_patch> patches;
  lent_source_text lent = {};
  int asked = 0;

  // Saves [FROM, TO) of the copy as it is, then overwrites it with X, and
  // a CR with a LF as the line reader does, so that the copy's lines no
  // longer end where the file's do.
  void rewrite(std::size_t from, std::size_t to) {
    saved.push_back(copy.substr(from, to - from));
    patches.push_back({from, to - from, nullptr});
    for (std::size_t i = 0; i < patches.size(); i++)
      patches[i].bytes = saved[i].data();
    for (std::size_t i = from; i < to; i++)
      copy[i] = copy[i] == '\n' || copy[i] == '\r' ? '\n' : 'X';
    lent.patches = patches.data();
    lent.n_patches = patches.size();
  }
};

const lent_source_text *lend(void *context, const char *path, const struct stat *st) {
  fake_lender *l = static_cast<fake_lender *>(context);
  l->asked++;
  if (l->path == nullptr || std::strcmp(path, l->path) != 0 || (std::size_t)st->st_size != l->copy.size())
    return nullptr;
  l->lent.text = l->copy.data();
  l->lent.length = l->copy.size();
  return &l->lent;
}

TEST_F(SourceCache, LentTextGivesTheFileBytes) {
  const std::string text = "one\ntwo \\\nthree\nfour\r\nfive is longer";
  const char *f = write_file("lent.c", text);
  fake_lender l;
  l.path = f;
  l.copy = text;
  diagnostic_file_cache_set_lender(lend, &l);
  // Lines 2 and 3 are rewritten before the cache first asks.
  l.rewrite(4, 18);
  EXPECT_EQ("one", line(f, 1));
  fcache *c = entry_of(f);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(&l.lent, c->lent);
  EXPECT_EQ(nullptr, c->fp);
  EXPECT_EQ("two \\", line(f, 2));
  EXPECT_EQ("three", line(f, 3));
  // A line rewritten after it was split, and a patch that ends inside a
  // line: the line is put together from both.
  EXPECT_EQ("four\r", line(f, 4));
  l.rewrite(18, 24);
  l.rewrite(24, 29);
  EXPECT_EQ("four\r", line(f, 4));
  EXPECT_EQ("five is longer", line(f, 5));
  EXPECT_EQ("<null>", line(f, 6));
  EXPECT_TRUE(location_missing_trailing_newline(f));
  EXPECT_EQ("two \\", line(f, 2));

  // Forgotten, the entry is emptied and the file is read from disk.
  diagnostic_file_cache_forget_text(&l.lent);
  EXPECT_EQ(nullptr, c->file_path);
  l.path = nullptr;
  EXPECT_EQ("five is longer", line(f, 5));
  EXPECT_EQ(nullptr, entry_of(f)->lent);
  EXPECT_EQ("two \\", line(f, 2));
  diagnostic_file_cache_drop_lender(&l);
  int asked = l.asked;
  const char *g = write_file("other.c", "x\n");
  EXPECT_EQ("x", line(g, 1));
  EXPECT_EQ(asked, l.asked);
}

// Lines end at a LF, a CR LF (whose CR stays in the line) or a lone CR,
// whether the file is read, lent as it is, or lent and rewritten (every
// CR of the copy a LF) before the first query, in one patch or in patches
// of three bytes that cut lines and CR LF pairs apart.  A CR that is the
// last byte of the first block read waits for the next block.  The file's
// line tells which byte ended it, the file's byte where the copy's was
// rewritten, so that a patch can write the line end back as it was.
TEST_F(SourceCache, LineEnds) {
  const std::string block(FCACHE_BUFFER_SIZE - 1, 'a');
  struct {
    const char *name;
    std::string text;
    std::vector<std::string> lines;
    bool missing_newline;
  } cases[] = {
      {"lf", "a\nb\n", {"a", "b"}, false},
      {"crlf", "a\r\nb\r\n", {"a\r", "b\r"}, false},
      {"lone cr", "a\rb\rc\n", {"a", "b", "c"}, false},
      {"cr at the end", "a\nb\r", {"a", "b"}, false},
      {"only a cr", "\r", {""}, false},
      {"cr cr lf", "a\r\r\nb", {"a", "\r", "b"}, true},
      {"cr cr", "a\r\rb", {"a", "", "b"}, true},
      {"lf cr", "a\n\rb\r\n", {"a", "", "b\r"}, false},
      {"empty lines", "\n\r\r\n\r", {"", "", "\r", ""}, false},
      {"mixed", "x\r\ny\rz\nw", {"x\r", "y", "z", "w"}, true},
      {"no line end", "abc", {"abc"}, true},
      {"empty file", "", {}, true},
      {"crlf across blocks", block + "\r\nb\r", {block + "\r", "b"}, false},
      {"lone cr across blocks", block + "\rb\n", {block, "b"}, false},
      {"cr ends a full block", block + "\r", {block}, false},
  };
  enum { READ, LENT, REWRITTEN, IN_PIECES };
  const char *const ways[] = {"read", "lent", "rewritten", "in pieces"};
  int k = 0;
  for (const auto &c : cases)
    for (int way = READ; way <= IN_PIECES; way++) {
      SCOPED_TRACE(std::string(c.name) + ", " + ways[way]);
      const char *f = write_file(("ends" + std::to_string(k++) + ".c").c_str(), c.text);
      fake_lender l;
      if (way != READ) {
        l.path = f;
        l.copy = c.text;
        diagnostic_file_cache_set_lender(lend, &l);
      }
      if (way == REWRITTEN && !c.text.empty())
        l.rewrite(0, c.text.size());
      for (std::size_t from = 0; way == IN_PIECES && from < c.text.size(); from += 3)
        l.rewrite(from, std::min(from + 3, c.text.size()));
      std::size_t n = c.lines.size();
      // The byte that ends each line in the file: the LF of a LF or CR LF,
      // a lone CR, or none after the last line.
      std::vector<char> ends;
      for (std::size_t i = 0, pos = 0; i < n; i++) {
        pos += c.lines[i].size();
        ends.push_back(pos < c.text.size() ? c.text[pos++] : '\0');
      }
      for (std::size_t i = 0; i < n; i++) {
        EXPECT_EQ(c.lines[i], line(f, (int)i + 1)) << "line " << i + 1;
        EXPECT_EQ(ends[i], line_end(f, (int)i + 1)) << "line " << i + 1;
      }
      EXPECT_EQ("<null>", line(f, (int)n + 1));
      EXPECT_EQ('\0', line_end(f, (int)n + 1));
      EXPECT_EQ(c.missing_newline, location_missing_trailing_newline(f));
      // Again from the index, backwards.
      for (std::size_t i = n; i > 0; i--) {
        EXPECT_EQ(c.lines[i - 1], line(f, (int)i)) << "line " << i;
        EXPECT_EQ(ends[i - 1], line_end(f, (int)i)) << "line " << i;
      }
      if (way != READ) {
        EXPECT_EQ(&l.lent, entry_of(f)->lent);
        diagnostic_file_cache_forget_text(&l.lent);
        diagnostic_file_cache_drop_lender(&l);
      }
    }
}

// The line reader starts a file that begins with a UTF-8 byte-order mark
// after it, so line 1 of such a file starts after the mark, while the
// file's own line keeps it, with column 1 three bytes in.  Only a whole
// mark at the very start counts.  The same whether the file is read, lent,
// or lent and rewritten in pieces that cut the mark apart.
TEST_F(SourceCache, ByteOrderMarkStartsLineOne) {
  const std::string bom = "\xEF\xBB\xBF", half = "\xEF\xBB";
  struct {
    const char *name;
    std::string text;
    std::string line1, file_line1;
    int offset;
    std::string line2;
  } cases[] = {
      {"mark then text", bom + "#x\nb\n", "#x", bom + "#x", 3, "b"},
      {"mark alone", bom, "", bom, 3, "<null>"},
      {"mark then crlf", bom + "a\r\nb\r\n", "a\r", bom + "a\r", 3, "b\r"},
      {"mark then a lone cr", bom + "\rb", "", bom, 3, "b"},
      {"two marks", bom + bom + "a\n", bom + "a", bom + bom + "a", 3, "<null>"},
      {"mark on line 2", "a\n" + bom + "b\n", "a", "a", 0, bom + "b"},
      {"half a mark", half + "a\n", half + "a", half + "a", 0, "<null>"},
      {"no mark", "ab\n", "ab", "ab", 0, "<null>"},
  };
  enum { READ, LENT, IN_PIECES };
  const char *const ways[] = {"read", "lent", "in pieces"};
  int k = 0;
  for (const auto &c : cases)
    for (int way = READ; way <= IN_PIECES; way++) {
      SCOPED_TRACE(std::string(c.name) + ", " + ways[way]);
      const char *f = write_file(("bom" + std::to_string(k++) + ".c").c_str(), c.text);
      fake_lender l;
      if (way != READ) {
        l.path = f;
        l.copy = c.text;
        diagnostic_file_cache_set_lender(lend, &l);
      }
      for (std::size_t from = 0; way == IN_PIECES && from < c.text.size(); from += 2)
        l.rewrite(from, std::min(from + 2, c.text.size()));
      EXPECT_EQ(c.line1, line(f, 1));
      int offset = -1;
      char_span whole = location_get_file_line(f, 1, &offset);
      ASSERT_TRUE((bool)whole);
      EXPECT_EQ(c.file_line1, std::string(whole.get_buffer(), whole.length()));
      EXPECT_EQ(c.offset, offset);
      EXPECT_EQ(c.offset, location_column_offset(f, 1));
      EXPECT_EQ(c.line2, line(f, 2));
      // The second line is its own, mark or not.
      EXPECT_EQ(0, location_column_offset(f, 2));
      location_get_file_line(f, 2, &offset);
      EXPECT_EQ(0, offset);
      if (way != READ) {
        EXPECT_EQ(&l.lent, entry_of(f)->lent);
        diagnostic_file_cache_forget_text(&l.lent);
        diagnostic_file_cache_drop_lender(&l);
      }
    }
  int offset = -1;
  EXPECT_FALSE((bool)location_get_file_line((dir + "/absent.c").c_str(), 1, &offset));
  EXPECT_EQ(0, offset);
  EXPECT_EQ(0, location_column_offset((dir + "/absent.c").c_str(), 1));
}

// A holder whose copy is not the file (another size) is not taken.
TEST_F(SourceCache, LenderMayRefuse) {
  const char *f = write_file("refused.c", "a\nb\n");
  fake_lender l;
  l.path = f;
  l.copy = "a\n";
  diagnostic_file_cache_set_lender(lend, &l);
  EXPECT_EQ("b", line(f, 2));
  EXPECT_EQ(1, l.asked);
  EXPECT_EQ(nullptr, entry_of(f)->lent);
  diagnostic_file_cache_drop_lender(&l);
}

}  // namespace
