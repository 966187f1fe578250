// The source-line cache against a model: a reader that keeps only the
// sampled line record and skips forward from it, working on the file's
// text in memory.  Every answer must be the file's line, and the
// missing-newline flag after each query the model's.  The queries are
// those a preprocessor's messages make: random lines, repeated ones, in
// order, backwards, and lines asked for while the line table still grows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/input-internal.h"
#include "diagnostics/input.h"
#include "tests/diagnostics/scratch-files.h"

namespace {

// The reader the cache must agree with.  LINE_NUM is the last line read,
// FLAG that line's missing newline; the record samples the first
// TOTAL_LINES lines into at most FCACHE_LINE_RECORD_SIZE entries, and a
// backward query that the record does not answer reads again from the
// recorded line before it.
struct model_reader {
  std::string text;
  std::size_t total_lines = 0;
  std::size_t line_num = 0;
  std::size_t next_start = 0;
  bool flag = true;
  struct entry {
    std::size_t line, start, end;
  };
  std::vector<entry> record;

  bool next_line(std::size_t *start, std::size_t *end) {
    if (next_start >= text.size())
      return false;
    // A line ends at a LF, a CR LF (the CR staying in the line) or a lone
    // CR; the last one at the end of the text without either.
    std::size_t nl = text.find_first_of("\r\n", next_start);
    if (nl != std::string::npos && text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n')
      nl++;
    std::size_t e = nl == std::string::npos ? text.size() : nl;
    flag = nl == std::string::npos;
    line_num++;
    std::size_t n_rec = record.size();
    if (line_num <= total_lines && n_rec < FCACHE_LINE_RECORD_SIZE && (n_rec == 0 || record.back().line < line_num) &&
        (total_lines <= FCACHE_LINE_RECORD_SIZE || n_rec == 0 ||
         line_num * FCACHE_LINE_RECORD_SIZE / total_lines >= n_rec))
      record.push_back({line_num, next_start, e});
    *start = next_start;
    *end = e;
    next_start = nl == std::string::npos ? e : e + 1;
    return true;
  }

  // Line N, or false past the end.
  bool get(std::size_t n, std::string *out) {
    std::size_t start = 0, end = 0;
    if (n <= line_num) {
      const entry *e = nullptr;
      if (!record.empty()) {
        std::size_t idx;
        if (total_lines <= FCACHE_LINE_RECORD_SIZE)
          idx = n > total_lines ? total_lines - 1 : n - 1;
        else
          idx = n > total_lines ? record.size() - 1 : n * FCACHE_LINE_RECORD_SIZE / total_lines;
        if (idx < record.size() && record[idx].line <= n)
          e = &record[idx];
      }
      if (e && e->line == n) {
        *out = text.substr(e->start, e->end - e->start);
        return true;
      }
      next_start = e ? e->start : 0;
      line_num = e ? e->line - 1 : 0;
    }
    while (line_num < n)
      if (!next_line(&start, &end))
        return false;
    *out = text.substr(start, end - start);
    return true;
  }
};

// Lines of varied lengths: empty ones, short ones, and now and then one
// longer than the cache's first buffer.  With MIXED_ENDS a line ends in a
// LF, a CR LF or a lone CR at random.
std::string varied_text(std::size_t lines, bool final_newline, std::mt19937 *rng, bool mixed_ends = false) {
  static const char *const ends[] = {"\n", "\r\n", "\r"};
  std::string s;
  for (std::size_t i = 1; i <= lines; i++) {
    unsigned kind = (*rng)() % 50;
    if (kind == 1)
      s += std::string(5000 + (*rng)() % 3000, 'w');
    else if (kind != 0)
      s += "line " + std::to_string(i) + std::string((*rng)() % 60, ' ') + ";";
    if (i < lines || final_newline)
      s += mixed_ends ? ends[(*rng)() % 3] : "\n";
  }
  return s;
}

struct SourceCacheModel : ::testing::Test {
  scratch_files files;

  void SetUp() override { ASSERT_TRUE(files.make("source-cache-model")); }
  void TearDown() override {
    line_table = nullptr;
    ASSERT_TRUE(files.remove());
  }

  static fcache *entry_of(const char *file) {
    fcache *tab = fcache_tab_for_testing();
    for (std::size_t i = 0; tab && i < FCACHE_TAB_SIZE; i++)
      if (tab[i].file_path == file)
        return &tab[i];
    return nullptr;
  }

  // Asks the cache and the model for line N and compares both answers and
  // the flags after them.
  static void check(const char *file, model_reader *m, int n) {
    std::string want;
    bool have = m->get((std::size_t)n, &want);
    char_span got = location_get_source_line(file, n);
    ASSERT_EQ(have, (bool)got) << "line " << n;
    if (have)
      ASSERT_EQ(want, std::string(got.get_buffer(), got.length())) << "line " << n;
    ASSERT_EQ(m->flag, location_missing_trailing_newline(file)) << "after line " << n;
  }
};

// Query orders over a file of LINES lines, one row each.
enum order { RANDOM, REPEATED, FORWARD, BACKWARD, ALTERNATING, END_AND_BACK };

TEST_F(SourceCacheModel, QueryOrdersAndLineCountHints) {
  const std::size_t lines = 3000;
  struct {
    order how;
    std::size_t total_lines;  // the location database's count
    bool final_newline;
  } cases[] = {
      {RANDOM, lines, true},     {RANDOM, 20, false},     {RANDOM, 0, true},        {RANDOM, 50, false},
      {REPEATED, lines, false},  {REPEATED, 20, true},    {FORWARD, lines, true},   {FORWARD, 20, false},
      {BACKWARD, lines, false},  {BACKWARD, 20, true},    {BACKWARD, 0, false},     {BACKWARD, 5000, true},
      {ALTERNATING, lines, true}, {ALTERNATING, 20, false}, {ALTERNATING, 100, true},
      {END_AND_BACK, lines, false}, {END_AND_BACK, 60, false}, {END_AND_BACK, lines, true},
  };
  std::mt19937 rng(35);
  int k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE("case " + std::to_string(k));
    std::string text = varied_text(lines, c.final_newline, &rng);
    const char *f = files.write(("f" + std::to_string(k++) + ".c").c_str(), text);
    ASSERT_TRUE(location_missing_trailing_newline(f));
    fcache *e = entry_of(f);
    ASSERT_NE(e, nullptr);
    e->total_lines = c.total_lines;
    model_reader m;
    m.text = text;
    m.total_lines = c.total_lines;

    std::vector<int> queries;
    switch (c.how) {
    case RANDOM:
      for (int i = 0; i < 4000; i++)
        queries.push_back(1 + (int)(rng() % (lines + 10)));
      break;
    case REPEATED:
      for (int i = 0; i < 500; i++) {
        int n = 1 + (int)(rng() % lines);
        for (int r = 0; r < 3; r++)
          queries.push_back(n);
      }
      break;
    case FORWARD:
      for (int n = 1; n <= (int)lines + 2; n++)
        queries.push_back(n);
      break;
    case BACKWARD:
      for (int n = (int)lines + 2; n >= 1; n--)
        queries.push_back(n);
      break;
    case ALTERNATING:
      // The next line, then one far back, as a message and a note at an
      // earlier definition.
      for (int n = 1; n <= (int)lines; n++) {
        queries.push_back(n);
        queries.push_back(1 + (int)(rng() % (unsigned)n));
      }
      queries.push_back((int)lines + 1);
      queries.push_back((int)lines);
      break;
    case END_AND_BACK:
      // The last line sets the flag of a file without its final newline;
      // whether an earlier line clears it depends on the record.
      for (int i = 0; i < 1000; i++) {
        queries.push_back(i % 2 ? (int)lines : (int)lines + 1);
        queries.push_back(1 + (int)(rng() % lines));
      }
      break;
    }
    for (int n : queries)
      ASSERT_NO_FATAL_FAILURE(check(f, &m, n));
  }
}

// Lines ending in LF, CR LF and lone CR mixed, some of the ends falling
// on the edges of the blocks read.
TEST_F(SourceCacheModel, MixedLineEnds) {
  const std::size_t lines = 3000;
  std::mt19937 rng(8104);
  int k = 0;
  for (order how : {RANDOM, FORWARD, BACKWARD, END_AND_BACK})
    for (bool final_newline : {true, false}) {
      SCOPED_TRACE("case " + std::to_string(k));
      std::string text = varied_text(lines, final_newline, &rng, true);
      const char *f = files.write(("mixed" + std::to_string(k++) + ".c").c_str(), text);
      ASSERT_TRUE(location_missing_trailing_newline(f));
      fcache *e = entry_of(f);
      ASSERT_NE(e, nullptr);
      e->total_lines = lines;
      model_reader m;
      m.text = text;
      m.total_lines = lines;
      std::vector<int> queries;
      for (int i = 0; i < 3000; i++) {
        int n = how == RANDOM ? 1 + (int)(rng() % (lines + 10))
                : how == FORWARD ? 1 + i
                : how == BACKWARD ? (int)lines + 1 - i
                : i % 2 ? (int)lines + 1 : 1 + (int)(rng() % lines);
        queries.push_back(n);
      }
      for (int n : queries)
        ASSERT_NO_FATAL_FAILURE(check(f, &m, n));
    }
}

// A preprocessor enters the file in the line table and reports as it
// reads: the cache entry is made when the table knows about twenty lines,
// and each message quotes its line twice (once to find the offset, once
// to print it), a note now and then an earlier line.
TEST_F(SourceCacheModel, WhileTheLineTableGrows) {
  const int lines = 4000;
  for (bool final_newline : {true, false}) {
    SCOPED_TRACE(final_newline ? "final newline" : "no final newline");
    std::mt19937 rng(final_newline ? 1 : 2);
    std::string text = varied_text(lines, final_newline, &rng);
    const char *f = files.write(final_newline ? "nl.c" : "no-nl.c", text);
    line_maps set;
    linemap_init(&set, BUILTINS_LOCATION);
    line_table = &set;
    linemap_add(&set, LC_ENTER, 0, f, 1);
    model_reader m;
    m.text = text;
    unsigned long scanned_before = fcache_lines_scanned;
    for (int l = 1; l <= lines; l++) {
      linemap_line_start(&set, (linenum_type)l, 80);
      if (l == 20) {
        ASSERT_TRUE(location_missing_trailing_newline(f));
        fcache *e = entry_of(f);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(20u, e->total_lines);
        m.total_lines = 20;
      }
      if (l < 20 || l % 7 != 0)
        continue;
      ASSERT_NO_FATAL_FAILURE(check(f, &m, l));
      ASSERT_NO_FATAL_FAILURE(check(f, &m, l));
      if (l % 3 == 0)
        ASSERT_NO_FATAL_FAILURE(check(f, &m, l - 20 + (int)(rng() % 20)));
      if (l % 5 == 0)
        ASSERT_NO_FATAL_FAILURE(check(f, &m, 1 + (int)(rng() % (unsigned)l)));
    }
    ASSERT_NO_FATAL_FAILURE(check(f, &m, lines + 1));
    ASSERT_NO_FATAL_FAILURE(check(f, &m, lines));
    // Each line was split off once, however often it was asked for.
    EXPECT_LE(fcache_lines_scanned - scanned_before, (unsigned long)lines);
    diagnostics_file_cache_forcibly_evict_file(f);
    line_table = nullptr;
  }
}

}  // namespace
