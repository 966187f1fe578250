// The location database: ordinary maps and their encoding, line starts and
// columns near the limits, lookup, macro maps and their resolution, ad-hoc
// locations, and the rich-location paths that need real locations.
#include "diagnostics/line-map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/input.h"
#include "tests/diagnostics/line-map-kit.h"

namespace {

// A macro node: the database reads only the identifier at its start.
struct test_node {
  ht_identifier ident;
};

cpp_hashnode *node_named(test_node *node, const char *name) {
  node->ident.str = (const unsigned char *)name;
  node->ident.len = (unsigned)std::strlen(name);
  node->ident.hash_value = 0;
  return reinterpret_cast<cpp_hashnode *>(node);
}

// A database installed as line_table for the duration of a test.
class LineMaps : public testing::Test {
 protected:
  void SetUp() override {
    linemap_init(&set, BUILTINS_LOCATION);
    line_table = &set;
  }
  void TearDown() override { line_table = nullptr; }

  const line_map_ordinary *last() { return LINEMAPS_LAST_ORDINARY_MAP(&set); }
  // A fresh database in place of the fixture's.
  void reset() {
    set.~line_maps();
    new (&set) line_maps();
    linemap_init(&set, BUILTINS_LOCATION);
  }
  expanded_location spell(location_t loc) { return expand_location_to_spelling_point(loc); }

  line_maps set;
};

TEST_F(LineMaps, InitialState) {
  EXPECT_EQ(1u, set.highest_location);
  EXPECT_EQ(1u, set.highest_line);
  EXPECT_NE(nullptr, set.location_adhoc_data_map.index);
  EXPECT_EQ(BUILTINS_LOCATION, set.builtin_location);
  EXPECT_FALSE(linemap_tracks_macro_expansion_locs_p(&set));
  EXPECT_EQ(nullptr, linemap_lookup(&set, 2));
  EXPECT_EQ(nullptr, linemap_lookup(&set, 0x75000000u));
}

TEST_F(LineMaps, FirstLineWithRangeBits) {
  set.default_range_bits = 5;
  const line_map_ordinary *map = linemap_add(&set, LC_ENTER, 0, "t.c", 1);
  EXPECT_EQ(32u, map->start_location);
  EXPECT_EQ(32u, linemap_line_start(&set, 1, 80));
  EXPECT_EQ(12u, last()->m_column_and_range_bits);
  EXPECT_EQ(5u, last()->m_range_bits);
  location_t col7 = linemap_position_for_column(&set, 7);
  EXPECT_EQ(32u + (7u << 5), col7);
  expanded_location x = expand_location(col7);
  EXPECT_STREQ("t.c", x.file);
  EXPECT_EQ(1, x.line);
  EXPECT_EQ(7, x.column);
  EXPECT_FALSE(x.sysp);
  EXPECT_EQ(col7, set.highest_location);
}

TEST_F(LineMaps, FileNames) {
  EXPECT_STREQ("<stdin>", linemap_add(&set, LC_ENTER, 0, "", 1)->to_file);
  EXPECT_STREQ("", linemap_add(&set, LC_RENAME_VERBATIM, 0, "", 5)->to_file);
  EXPECT_EQ((unsigned)LC_RENAME_VERBATIM, last()->reason);
  // A new map for a backward line keeps the verbatim name.
  linemap_line_start(&set, 6, 80);
  linemap_line_start(&set, 5, 80);
  EXPECT_STREQ("", last()->to_file);
  EXPECT_EQ(3u, LINEMAPS_ORDINARY_USED(&set));
  EXPECT_STREQ("<stdin>", linemap_add(&set, LC_RENAME, 0, "", 9)->to_file);
}

TEST_F(LineMaps, IncludeChain) {
  set.default_range_bits = 5;
  linemap_add(&set, LC_ENTER, 0, "main.c", 1);
  linemap_line_start(&set, 3, 80);
  location_t include_line = set.highest_line;
  linemap_position_for_column(&set, 10);
  EXPECT_EQ(1u, set.depth);
  const line_map_ordinary *inc = linemap_add(&set, LC_ENTER, 1, "sys.h", 1);
  EXPECT_EQ(2u, set.depth);
  // Column 0 of the includer's last line.
  EXPECT_EQ(include_line, inc->included_from);
  EXPECT_EQ(&set.info_ordinary.maps[0], linemap_included_from_linemap(&set, inc));
  location_t in_header = linemap_line_start(&set, 4, 80);
  EXPECT_TRUE(linemap_location_in_system_header_p(&set, in_header));
  EXPECT_TRUE(expand_location(in_header).sysp);
  EXPECT_FALSE(linemap_location_in_system_header_p(&set, include_line));

  // Leaving with a null name goes back to the includer's file and line.
  const line_map_ordinary *back = linemap_add(&set, LC_LEAVE, 0, nullptr, 0);
  ASSERT_NE(nullptr, back);
  EXPECT_STREQ("main.c", back->to_file);
  EXPECT_EQ(3u, back->to_line);
  EXPECT_EQ(0u, back->sysp);
  EXPECT_EQ(0u, back->included_from);
  EXPECT_EQ(1u, set.depth);
  EXPECT_EQ(&set.info_ordinary.maps[1], linemap_lookup(&set, in_header));

  location_t h;
  EXPECT_TRUE(linemap_get_file_highest_location(&set, "sys.h", &h));
  EXPECT_EQ(set.info_ordinary.maps[2].start_location - 1, h);
  EXPECT_TRUE(linemap_get_file_highest_location(&set, "main.c", &h));
  EXPECT_EQ(set.highest_location, h);
  EXPECT_FALSE(linemap_get_file_highest_location(&set, "none.c", &h));
  EXPECT_FALSE(linemap_get_file_highest_location(nullptr, "main.c", &h));
}

TEST_F(LineMaps, LeavingTheMainFile) {
  linemap_add(&set, LC_ENTER, 0, "main.c", 1);
  // A named leave has no includer to go back to: refused, nothing changes.
  EXPECT_EQ(nullptr, linemap_add(&set, LC_LEAVE, 0, "other.c", 1));
  EXPECT_EQ(1u, set.depth);
  EXPECT_EQ(1u, LINEMAPS_ORDINARY_USED(&set));
  EXPECT_EQ(nullptr, linemap_add(&set, LC_LEAVE, 0, nullptr, 0));
  EXPECT_EQ(0u, set.depth);
  EXPECT_EQ(1u, LINEMAPS_ORDINARY_USED(&set));
  EXPECT_EQ(nullptr, linemap_add(&set, LC_LEAVE, 0, nullptr, 0));
  EXPECT_EQ(0u, set.depth);
}

TEST_F(LineMaps, TraceAndFilesExited) {
  set.trace_includes = true;
  testing::internal::CaptureStderr();
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start(&set, 2, 80);
  linemap_add(&set, LC_ENTER, 0, "b.h", 1);
  linemap_line_start(&set, 2, 80);
  linemap_add(&set, LC_ENTER, 0, "c.h", 1);
  linemap_check_files_exited(&set);
  EXPECT_EQ(
      " a.c\n. b.h\n.. c.h\n"
      "line-map.cc: file \"c.h\" entered but not left\n"
      "line-map.cc: file \"b.h\" entered but not left\n",
      testing::internal::GetCapturedStderr());
}

// One operation of a set-up: a line start (line, hint) or a column.
struct op {
  char kind;  // 'L' line start, 'C' column
  unsigned a, b;
};

struct line_start_row {
  const char *name;
  location_t seed;  // highest_location before the file is entered; 0 keeps 1
  std::vector<op> prior;
  linenum_type to_line;
  unsigned hint;
  bool new_map;
  unsigned cr_bits, range_bits;
  location_t result;
};

TEST_F(LineMaps, LineStartConditions) {
  const line_start_row rows[] = {
      // New encodings.
      {"same encoding", 0, {{'L', 1, 80}}, 2, 80, false, 12, 5, 32 + 4096},
      {"backward line", 0, {{'L', 5, 80}}, 3, 80, true, 12, 5, 32 + 4 * 4096 + 32},
      {"jump of 10 keeps the encoding", 0, {{'L', 1, 80}, {'L', 2, 80}}, 12, 80, false, 12, 5, 4128 + 10 * 4096},
      {"jump wasting locations", 0, {{'L', 1, 80}, {'L', 2, 80}}, 100, 80, true, 12, 5, 4160},
      {"jump on the first line reuses the map", 0, {{'L', 1, 80}}, 100, 80, false, 12, 5, 32 + 99 * 4096},
      {"longer line", 0, {{'L', 1, 80}}, 2, 200, false, 13, 5, 32 + 8192},
      {"short lines after long", 0, {{'L', 1, 1000}}, 2, 80, false, 12, 5, 32 + 4096},
      {"no more packed ranges", 0x4FFFFFF0, {{'L', 1, 80}, {'L', 2, 80}}, 3, 80, true, 7, 0, 0x50001020},
      {"no more columns", 0x5FFFFFF0, {{'L', 1, 80}, {'L', 2, 80}}, 3, 80, true, 0, 0, 0x60000081},
      // New maps.
      {"handed-out column does not fit", 0, {{'L', 1, 1000}, {'C', 900, 0}}, 2, 80, true, 12, 5, 28864},
      {"line does not fit the bits", 0, {{'L', 1, 80}}, 1 + (1u << 20), 80, true, 12, 5, 64},
      {"fewer range bits", 0x4FFFFFF0, {{'L', 1, 80}, {'C', 10, 0}}, 1, 80, true, 7, 0, 0x50000160},
      // Without columns every line is one location.
      {"columns given up", 0x5FFFFFF0, {{'L', 1, 80}, {'L', 2, 80}, {'L', 3, 80}}, 4, 80, false, 0, 0, 0x60000082},
      // Fewer range bits than the map's: a new map.
      {"hint above 4096", 0, {{'L', 1, 80}}, 2, 5000, true, 0, 0, 64},
  };
  for (const line_start_row &row : rows) {
    reset();
    set.default_range_bits = 5;
    if (row.seed)
      set.highest_location = row.seed;
    linemap_add(&set, LC_ENTER, 0, "a.c", 1);
    for (const op &o : row.prior) {
      if (o.kind == 'L')
        linemap_line_start(&set, o.a, o.b);
      else
        linemap_position_for_column(&set, o.a);
    }
    unsigned maps_before = LINEMAPS_ORDINARY_USED(&set);
    location_t r = linemap_line_start(&set, row.to_line, row.hint);
    EXPECT_EQ(row.result, r) << row.name;
    EXPECT_EQ(row.new_map, LINEMAPS_ORDINARY_USED(&set) != maps_before) << row.name;
    EXPECT_EQ(row.cr_bits, last()->m_column_and_range_bits) << row.name;
    EXPECT_EQ(row.range_bits, last()->m_range_bits) << row.name;
    EXPECT_EQ(r, set.highest_line) << row.name;
    expanded_location x = spell(r);
    EXPECT_EQ((int)row.to_line, x.line) << row.name;
    EXPECT_EQ(0, x.column) << row.name;
  }
}

TEST_F(LineMaps, ColumnsGivenUp) {
  set.default_range_bits = 5;
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  location_t line = linemap_line_start(&set, 1, 5000);
  EXPECT_EQ(0u, last()->m_column_and_range_bits);
  EXPECT_EQ(0u, set.max_column_hint);
  // A column above 4096, or one whose room of 50 more is, gives the line
  // start.
  EXPECT_EQ(line, linemap_position_for_column(&set, 4100));
  EXPECT_EQ(line, linemap_position_for_column(&set, 4060));
  EXPECT_EQ(0u, last()->m_column_and_range_bits);
  // A short column restarts the line with columns.
  location_t c30 = linemap_position_for_column(&set, 30);
  EXPECT_EQ(30, spell(c30).column);
  EXPECT_EQ(1, spell(c30).line);
  location_t next = linemap_line_start(&set, 2, 80);
  EXPECT_EQ(next, linemap_position_for_column(&set, 5000));
}

TEST_F(LineMaps, ColumnRestartsTheLine) {
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start(&set, 1, 80);
  EXPECT_EQ(128u, set.max_column_hint);
  // A column past the hint restarts the line with room for 50 more.
  location_t loc = linemap_position_for_column(&set, 300);
  EXPECT_EQ(512u, set.max_column_hint);
  EXPECT_EQ(9u, last()->m_column_and_range_bits);
  EXPECT_EQ(300, spell(loc).column);
  EXPECT_EQ(1, spell(loc).line);
}

TEST_F(LineMaps, ExhaustedLocations) {
  // The last line below the end, then none.
  set.highest_location = 0x6FFFFFF0;
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  EXPECT_EQ(0x6FFFFFF1u, linemap_line_start(&set, 1, 0));
  EXPECT_EQ(0x6FFFFFFFu, linemap_line_start(&set, 15, 0));
  EXPECT_EQ(0u, linemap_line_start(&set, 16, 0));
  EXPECT_EQ(0x6FFFFFFFu, set.highest_location);
  EXPECT_EQ(0x6FFFFFFFu, set.highest_line);
  EXPECT_EQ(15, spell(0x6FFFFFFFu).line);

  // A file entered now still gets a map, at the last ordinary location,
  // and no line of it gets a location.
  const line_map_ordinary *map = linemap_add(&set, LC_ENTER, 0, "b.h", 1);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(LINE_MAP_MAX_LOCATION - 1, map->start_location);
  EXPECT_GE(set.highest_location, 0x6FFFFFFFu);
  EXPECT_EQ(0u, linemap_line_start(&set, 1, 80));
  EXPECT_EQ(0u, linemap_line_start(&set, 2, 0));
  EXPECT_EQ(0u, linemap_position_for_column(&set, 3));
  const line_map_ordinary *again = linemap_add(&set, LC_RENAME, 0, "c.h", 7);
  EXPECT_EQ(LINE_MAP_MAX_LOCATION - 1, again->start_location);
  EXPECT_EQ(0u, linemap_line_start(&set, 8, 0));
  // Earlier locations keep their files and lines.
  EXPECT_STREQ("a.c", spell(0x6FFFFFF1u).file);
  EXPECT_EQ(14, spell(0x6FFFFFFEu).line);
  for (unsigned i = 1; i < LINEMAPS_ORDINARY_USED(&set); i++)
    EXPECT_LE(set.info_ordinary.maps[i - 1].start_location, set.info_ordinary.maps[i].start_location);
}

// The lexer's inline paths (the next line, a column of the current line,
// a token's range) against the full functions, on two databases fed the
// same steps from each starting point: every answer and every field they
// change stay the same (the ad-hoc entries and their index too), through
// new encodings, the range and column limits and the end of the locations.
TEST(LineMapInline, AgreesWithTheFullFunctions) {
  const location_t seeds[] = {0, 0x4FFF0000, 0x4FFFFFC0, 0x5FFFFF00, 0x6FFFF000, 0x6FFFFFF0};
  const unsigned hints[] = {0, 1, 50, 80, 81, 127, 128, 129, 500, 1023, 1024, 5000, 70000, 300000};
  for (location_t seed : seeds) {
    for (unsigned trial = 0; trial < 4; trial++) {
      SCOPED_TRACE(std::to_string(seed) + " trial " + std::to_string(trial));
      line_maps inl, full;
      for (line_maps *m : {&inl, &full}) {
        linemap_init(m, BUILTINS_LOCATION);
        m->default_range_bits = 5;
        m->highest_location = seed;
        linemap_add(m, LC_ENTER, 0, "a.c", 1);
        linemap_line_start(m, 1, 80);
      }
      std::mt19937 rng(trial * 7919 + seed);
      for (int step = 0; step < 3000; step++) {
        unsigned what = rng() % 8;
        if (what == 0) {
          unsigned hint = hints[rng() % (sizeof hints / sizeof hints[0])];
          location_t a = linemap_next_line_start(&inl, hint);
          location_t b = linemap_line_start(
              &full, SOURCE_LINE(LINEMAPS_LAST_ORDINARY_MAP(&full), full.highest_line) + 1, hint);
          ASSERT_EQ(a, b) << "line start, step " << step;
        } else {
          unsigned col = rng() % 4 == 0 ? hints[rng() % (sizeof hints / sizeof hints[0])] : rng() % 120;
          unsigned width = rng() % 3 == 0 ? rng() % 200 : rng() % 20;
          location_t a0 = linemap_position_for_column(&inl, col);
          location_t b0 = linemap_position_for_column_full(&full, col);
          ASSERT_EQ(a0, b0) << "start column, step " << step;
          location_t a1 = linemap_position_for_column(&inl, col + width);
          location_t b1 = linemap_position_for_column_full(&full, col + width);
          ASSERT_EQ(a1, b1) << "finish column, step " << step;
          if (a0 != a1) {
            source_range r;
            r.m_start = b0;
            r.m_finish = b1;
            ASSERT_EQ(linemap_range_location(&inl, a0, a1), get_combined_adhoc_loc(&full, b0, r, nullptr))
                << "range, step " << step;
          }
        }
        ASSERT_EQ(inl.highest_line, full.highest_line) << step;
        ASSERT_EQ(inl.highest_location, full.highest_location) << step;
        ASSERT_EQ(inl.max_column_hint, full.max_column_hint) << step;
        ASSERT_EQ(inl.num_optimized_ranges, full.num_optimized_ranges) << step;
        ASSERT_EQ(inl.num_unoptimized_ranges, full.num_unoptimized_ranges) << step;
        const location_adhoc_data_map &ia = inl.location_adhoc_data_map, &fa = full.location_adhoc_data_map;
        ASSERT_EQ(ia.curr_loc, fa.curr_loc) << step;
        if (ia.curr_loc != 0) {
          const location_adhoc_entry &p = ia.entries[ia.curr_loc - 1], &q = fa.entries[fa.curr_loc - 1];
          ASSERT_EQ(p.locus, q.locus) << step;
          ASSERT_EQ(p.start, q.start) << step;
          ASSERT_EQ(p.finish, q.finish) << step;
        }
        ASSERT_EQ(ia.index->gap_lo, fa.index->gap_lo) << step;
        ASSERT_EQ(ia.index->gap_hi, fa.index->gap_hi) << step;
        ASSERT_EQ(ia.index->open_run, fa.index->open_run) << step;
        ASSERT_EQ(ia.index->open_high, fa.index->open_high) << step;
        ASSERT_EQ(ia.index->used, fa.index->used) << step;
        ASSERT_EQ(LINEMAPS_ORDINARY_USED(&inl), LINEMAPS_ORDINARY_USED(&full)) << step;
        const line_map_ordinary *x = LINEMAPS_LAST_ORDINARY_MAP(&inl), *y = LINEMAPS_LAST_ORDINARY_MAP(&full);
        ASSERT_EQ(x->start_location, y->start_location) << step;
        ASSERT_EQ(x->m_column_and_range_bits, y->m_column_and_range_bits) << step;
        ASSERT_EQ(x->m_range_bits, y->m_range_bits) << step;
        ASSERT_EQ(x->to_line, y->to_line) << step;
      }
    }
  }
}

// Past the packed ranges a long run of tokens appends entries inline into
// an array that is a mapping of its own and is made present a stretch at a
// time: the entries, their numbers and the counts are those of the full
// function at every step, through every stretch and growth, and the stretch
// made ready never passes the array's end.
TEST(LineMapInline, LongRunOfAdhocRangesAgreesWithTheFullFunction) {
  line_maps inl, full;
  for (line_maps *m : {&inl, &full}) {
    linemap_init(m, BUILTINS_LOCATION);
    m->default_range_bits = 5;
    m->highest_location = 0x50000000;
    linemap_add(m, LC_ENTER, 0, "a.c", 1);
    linemap_line_start(m, 1, 80);
  }
  for (unsigned step = 0; step < 200000; step++) {
    if (step % 10 == 0) {
      location_t a = linemap_next_line_start(&inl, 80);
      location_t b = linemap_line_start(&full, SOURCE_LINE(LINEMAPS_LAST_ORDINARY_MAP(&full), full.highest_line) + 1, 80);
      ASSERT_EQ(a, b) << step;
    }
    unsigned col = 1 + step % 10 * 7;
    location_t a0 = linemap_position_for_column(&inl, col), a1 = linemap_position_for_column(&inl, col + 3);
    location_t b0 = linemap_position_for_column_full(&full, col), b1 = linemap_position_for_column_full(&full, col + 3);
    ASSERT_EQ(a0, b0) << step;
    ASSERT_EQ(a1, b1) << step;
    source_range r;
    r.m_start = b0;
    r.m_finish = b1;
    ASSERT_EQ(linemap_range_location(&inl, a0, a1), get_combined_adhoc_loc(&full, b0, r, nullptr)) << step;
    const location_adhoc_data_map &ia = inl.location_adhoc_data_map;
    ASSERT_LE(ia.ready, ia.allocated) << step;
  }
  const location_adhoc_data_map &ia = inl.location_adhoc_data_map, &fa = full.location_adhoc_data_map;
  ASSERT_EQ(ia.curr_loc, fa.curr_loc);
  EXPECT_GT(ia.curr_loc * sizeof(location_adhoc_entry), std::size_t(2) << 20);
  EXPECT_EQ(inl.num_unoptimized_ranges, full.num_unoptimized_ranges);
  EXPECT_EQ(0u, ia.data_refs_used);
  EXPECT_EQ(0u, fa.data_refs_used);
  for (unsigned e = 0; e < ia.curr_loc; e++) {
    ASSERT_EQ(ia.entries[e].locus, fa.entries[e].locus) << e;
    ASSERT_EQ(ia.entries[e].start, fa.entries[e].start) << e;
    ASSERT_EQ(ia.entries[e].finish, fa.entries[e].finish) << e;
  }
  // Every entry reads back from its number.
  for (unsigned e = 0; e < ia.curr_loc; e += 997) {
    EXPECT_EQ(ia.entries[e].locus, get_location_from_adhoc_loc(&inl, 0x80000000u | e));
    EXPECT_EQ(nullptr, get_data_from_adhoc_loc(&inl, 0x80000000u | e));
  }
}

TEST_F(LineMaps, SeedAtTheEnd) {
  // A seed past the end: the map is made all the same, and never at 0.
  set.highest_location = 0x6FFFFFFF;
  const line_map_ordinary *map = linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  EXPECT_EQ(0x6FFFFFFFu, map->start_location);
  EXPECT_EQ(LINE_MAP_MAX_LOCATION, set.highest_location);
  EXPECT_EQ(0u, linemap_line_start(&set, 1, 80));
  EXPECT_EQ(LINE_MAP_MAX_LOCATION, set.highest_location);
}

TEST_F(LineMaps, LineAndColumn) {
  set.default_range_bits = 5;
  const line_map_ordinary *map = linemap_add(&set, LC_ENTER, 0, "a.c", 10);
  linemap_line_start(&set, 10, 80);
  map = last();
  location_t loc = linemap_position_for_line_and_column(&set, map, 12, 4);
  EXPECT_EQ(32u + (2u << 12) + (4u << 5), loc);
  EXPECT_EQ(loc, set.highest_location);
  EXPECT_EQ(12, spell(loc).line);
  EXPECT_EQ(4, spell(loc).column);
  // A line far out is clamped below the lowest macro location.
  test_node node;
  linemap_enter_macro(&set, node_named(&node, "M"), loc, 16);
  location_t far = linemap_position_for_line_and_column(&set, map, 0xFFFFFF, 0);
  EXPECT_EQ(LINEMAPS_MACRO_LOWEST_LOCATION(&set) - 1, far);
}

TEST_F(LineMaps, OffsetAcrossMaps) {
  set.default_range_bits = 5;
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start(&set, 1, 80);
  location_t c5 = linemap_position_for_column(&set, 5);
  linemap_position_for_column(&set, 20);
  // Within the line.
  location_t c8 = linemap_position_for_loc_and_offset(&set, c5, 3);
  EXPECT_EQ(8, spell(c8).column);
  EXPECT_EQ(c5, linemap_position_for_loc_and_offset(&set, c5, 0));
  EXPECT_EQ(0u, linemap_position_for_loc_and_offset(&set, 0, 1));
  EXPECT_EQ(1u, linemap_position_for_loc_and_offset(&set, 1, 1));

  // The same line continued in a new map (a rename at that line): an
  // offset that reaches the next map's start walks into it.
  linemap_add(&set, LC_RENAME, 0, "a.c", 1);
  linemap_line_start(&set, 1, 80);
  const line_map_ordinary *next = last();
  unsigned offset = (next->start_location - c5) >> 5;
  location_t in_next = linemap_position_for_loc_and_offset(&set, c5, offset);
  EXPECT_EQ(next, linemap_lookup(&set, in_next));
  EXPECT_EQ((int)(5 + offset), spell(in_next).column);
  EXPECT_EQ(1, spell(in_next).line);

  // A map that starts on a later line cannot hold the line.
  linemap_add(&set, LC_RENAME, 0, "a.c", 9);
  linemap_line_start(&set, 9, 80);
  location_t l1 = set.info_ordinary.maps[1].start_location + (3 << 5);
  EXPECT_EQ(l1, linemap_position_for_loc_and_offset(&set, l1, (last()->start_location - l1) >> 5));

  // Column 127 is the last that 7 column bits encode.
  location_t c127 = linemap_position_for_column(&set, 127);
  EXPECT_EQ(127, spell(c127).column);
  EXPECT_EQ(c127, linemap_position_for_loc_and_offset(&set, c127, 1));
  location_t c126 = linemap_position_for_loc_and_offset(&set, c127 - 32, 1);
  EXPECT_EQ(c127, c126);
}

TEST_F(LineMaps, OffsetStaysInItsFile) {
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start(&set, 500, 80);
  location_t c3 = linemap_position_for_column(&set, 3);
  // b.h starts right after it: an offset reaching into b.h is not a
  // place on a.c's line, and the search leaves highest_location alone.
  linemap_add(&set, LC_ENTER, 0, "b.h", 1);
  location_t before = set.highest_location;
  location_t r = linemap_position_for_loc_and_offset(&set, c3, (last()->start_location - c3) + 1);
  EXPECT_EQ(c3, r);
  EXPECT_EQ(before, set.highest_location);
}

TEST_F(LineMaps, LineStartKeepsLaterLines) {
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start(&set, 1, 1000);
  location_t c854 = linemap_position_for_column(&set, 854);
  // A location on a later line of the map, given directly.
  location_t l7 = linemap_position_for_line_and_column(&set, last(), 7, 5);
  ASSERT_EQ(7, spell(l7).line);
  // Short lines again on line 1 need fewer column bits; the map cannot
  // take them without moving line 7 and column 854.
  location_t again = linemap_line_start(&set, 1, 80);
  EXPECT_EQ(2u, LINEMAPS_ORDINARY_USED(&set));
  EXPECT_EQ(1, spell(again).line);
  EXPECT_EQ(854, spell(c854).column);
  EXPECT_EQ(1, spell(c854).line);
  EXPECT_EQ(7, spell(l7).line);
  EXPECT_EQ(5, spell(l7).column);
}

TEST_F(LineMaps, IncludersPastTheEnd) {
  // Past the end maps share a start; each map's includer is still found
  // among the maps before it, so include chains end.
  set.highest_location = 0x6FFFFFFF;
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  linemap_add(&set, LC_ENTER, 0, "b.h", 1);
  const line_map_ordinary *c = linemap_add(&set, LC_ENTER, 0, "c.h", 1);
  EXPECT_EQ(&set.info_ordinary.maps[1], linemap_included_from_linemap(&set, c));
  EXPECT_EQ(&set.info_ordinary.maps[0], linemap_included_from_linemap(&set, &set.info_ordinary.maps[1]));
  testing::internal::CaptureStderr();
  linemap_check_files_exited(&set);
  EXPECT_EQ(
      "line-map.cc: file \"c.h\" entered but not left\n"
      "line-map.cc: file \"b.h\" entered but not left\n",
      testing::internal::GetCapturedStderr());
  const line_map_ordinary *back = linemap_add(&set, LC_LEAVE, 0, nullptr, 0);
  EXPECT_STREQ("b.h", back->to_file);
  EXPECT_EQ(2u, set.depth);
}

// Lookups over many maps agree with a linear scan, from any cache state.
TEST_F(LineMaps, LookupAgreesWithScan) {
  test_node node;
  for (int i = 0; i < 600; i++) {
    linemap_add(&set, i ? LC_RENAME : LC_ENTER, 0, "a.c", (linenum_type)(i * 3 + 1));
    linemap_line_start(&set, (linenum_type)(i * 3 + 1), 80);
    linemap_line_start(&set, (linenum_type)(i * 3 + 2), 80);
    const line_map_macro *m = linemap_enter_macro(&set, node_named(&node, "M"), set.highest_line, (unsigned)(i % 7 + 1));
    ASSERT_NE(nullptr, m);
  }
  EXPECT_EQ(1024u, set.info_ordinary.allocated);
  std::uint64_t x = 12345;
  for (int q = 0; q < 5000; q++) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    location_t loc = (location_t)(x >> 33);
    const line_map *found = linemap_lookup(&set, loc);
    const line_map *want = nullptr;
    if (loc >= LINEMAPS_MACRO_LOWEST_LOCATION(&set)) {
      for (unsigned i = 0; i < set.info_macro.used && !want; i++)
        if (set.info_macro.maps[i].start_location <= loc)
          want = &set.info_macro.maps[i];
    } else if (loc >= 2) {
      for (unsigned i = 0; i < set.info_ordinary.used; i++)
        if (set.info_ordinary.maps[i].start_location <= loc)
          want = &set.info_ordinary.maps[i];
    }
    ASSERT_EQ(want, found) << loc;
  }
}

std::size_t round_up_4k(std::size_t n) { return (n + 4095) & ~(std::size_t)4095; }

TEST_F(LineMaps, MapStorageGrowth) {
  // Through the client's rounding: 256 * 24 bytes become 8192.
  set.round_alloc_size = round_up_4k;
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  EXPECT_EQ(8192u / sizeof(line_map_ordinary), set.info_ordinary.allocated);
  test_node node;
  linemap_enter_macro(&set, node_named(&node, "M"), 2, 1);
  EXPECT_EQ(8192u / sizeof(line_map_macro), set.info_macro.allocated);
  // The new part is zeroed.
  EXPECT_EQ(0u, set.info_ordinary.maps[set.info_ordinary.allocated - 1].start_location);
}

// Arrays of a megabyte and more, and macro locations past one chunk:
// what was stored survives each growth, and what was not is zero.
TEST_F(LineMaps, LargeStorageGrowsZeroed) {
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  location_t line = linemap_line_start(&set, 1, 80);
  test_node node;
  const unsigned n = 70000;  // macro maps of 32 bytes: 2 MiB allocated
  for (unsigned i = 0; i < n; i++) {
    const line_map_macro *m = linemap_enter_macro(&set, node_named(&node, "M"), line, 1 + i % 3);
    ASSERT_NE(nullptr, m);
    // Only the first token is written: the others must read as zero.
    linemap_add_macro_token(m, 0, line + i, line);
  }
  ASSERT_EQ(131072u, set.info_macro.allocated);
  location_t start = 0x80000000u;
  for (unsigned i = 0; i < n; i++) {
    const line_map_macro &m = set.info_macro.maps[i];
    start -= 1 + i % 3;
    ASSERT_EQ(start, m.start_location) << i;
    ASSERT_EQ(1 + i % 3, m.n_tokens) << i;
    ASSERT_EQ(line, m.expansion) << i;
    ASSERT_EQ(line + i, m.macro_locations[0]) << i;
    for (unsigned t = 1; t < 2 * m.n_tokens; t++)
      ASSERT_EQ(t == 1 ? line : 0u, m.macro_locations[t]) << i;
  }
  for (unsigned i = n; i < set.info_macro.allocated; i++)
    ASSERT_EQ(0u, set.info_macro.maps[i].start_location) << i;
  // The ad-hoc array past a megabyte (262144 entries of 12 bytes), and the
  // data refs of every other entry (131072 of 16 bytes).
  const unsigned entries = 200000;
  static char cells[entries];
  for (unsigned i = 0; i < entries; i++)
    ASSERT_EQ(0x80000000u | i, get_combined_adhoc_loc(&set, line, {line, line + i + 1}, i % 2 ? &cells[i] : nullptr));
  const location_adhoc_data_map &m = set.location_adhoc_data_map;
  ASSERT_EQ(262144u, m.allocated);
  ASSERT_EQ(131072u, m.data_refs_allocated);
  ASSERT_EQ(entries / 2, m.data_refs_used);
  for (unsigned i = 0; i < entries; i++) {
    ASSERT_EQ(line + i + 1, get_range_from_loc(&set, 0x80000000u | i).m_finish) << i;
    ASSERT_EQ(i % 2 ? &cells[i] : nullptr, get_data_from_adhoc_loc(&set, 0x80000000u | i)) << i;
  }
  for (unsigned i = entries; i < m.allocated; i++)
    ASSERT_EQ(0u, m.entries[i].locus) << i;
  for (unsigned i = m.data_refs_used; i < m.data_refs_allocated; i++)
    ASSERT_EQ(nullptr, m.data_refs[i].data) << i;
}

TEST_F(LineMaps, AdhocTableMovesUnderTheReallocator) {
  // Storage from a client's reallocator stays the client's: the test frees
  // what the database holds.
  realloc_calls = 0;
  set.reallocator = moving_realloc;
  set.default_range_bits = 5;
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  location_t line = linemap_line_start(&set, 1, 80);
  std::vector<location_t> adhoc;
  int data[200];
  for (int i = 0; i < 200; i++) {
    adhoc.push_back(get_combined_adhoc_loc(&set, line, {line, line}, &data[i]));
    if (i == 127)
      EXPECT_EQ(128u, set.location_adhoc_data_map.allocated);
  }
  EXPECT_EQ(256u, set.location_adhoc_data_map.allocated);
  EXPECT_EQ(256u, set.location_adhoc_data_map.data_refs_allocated);
  EXPECT_EQ(5, realloc_calls);  // the map array, then the ad-hoc array and its data refs twice each
  for (int i = 0; i < 200; i++) {
    // Known triples are found through the moved pointers.
    EXPECT_EQ(adhoc[i], get_combined_adhoc_loc(&set, line, {line, line}, &data[i])) << i;
    EXPECT_EQ(&data[i], get_data_from_adhoc_loc(&set, adhoc[i]));
    EXPECT_EQ(line, get_location_from_adhoc_loc(&set, adhoc[i]));
  }
  EXPECT_EQ(200u, set.location_adhoc_data_map.curr_loc);
  location_adhoc_index *old = set.location_adhoc_data_map.index;
  rebuild_location_adhoc_htab(&set);
  location_adhoc_index_delete(old);
  EXPECT_EQ(adhoc[150], get_combined_adhoc_loc(&set, line, {line, line}, &data[150]));
  moving_free(set.info_ordinary.maps);
  moving_free(set.location_adhoc_data_map.entries);
  moving_free(set.location_adhoc_data_map.data_refs);
  set.info_ordinary.maps = nullptr;
  set.location_adhoc_data_map.entries = nullptr;
  set.location_adhoc_data_map.data_refs = nullptr;
}

struct packed_row {
  const char *name;
  bool data;
  int start_delta, finish_delta;  // columns from the locus
  location_t seed;
  bool macro_finish;
  bool packed;  // else an ad-hoc entry (or the locus)
};

// The packed form and each condition that keeps a range out of it, with
// both counters.
TEST_F(LineMaps, PackedRanges) {
  const packed_row rows[] = {
      {"short range", false, 0, 3, 0, false, true},
      {"with data", true, 0, 3, 0, false, false},
      {"start is not the locus", false, -1, 3, 0, false, false},
      {"finish before the locus", false, 0, -2, 0, false, false},
      {"above the packed limit", false, 0, 3, 0x50000100, false, false},
      {"finish in a macro", false, 0, 0, 0, true, false},
      {"difference too wide", false, 0, 40, 0, false, false},
  };
  int node_storage;
  for (const packed_row &row : rows) {
    reset();
    set.default_range_bits = 5;
    if (row.seed)
      set.highest_location = row.seed;
    linemap_add(&set, LC_ENTER, 0, "a.c", 1);
    linemap_line_start(&set, 1, 80);
    location_t locus = linemap_position_for_column(&set, 10);
    location_t start = linemap_position_for_column(&set, (unsigned)(10 + row.start_delta));
    location_t finish = linemap_position_for_column(&set, (unsigned)(10 + row.finish_delta));
    if (row.macro_finish) {
      test_node node;
      const line_map_macro *m = linemap_enter_macro(&set, node_named(&node, "M"), locus, 1);
      finish = linemap_add_macro_token(m, 0, locus, locus);
    }
    location_t r = get_combined_adhoc_loc(&set, locus, {start, finish}, row.data ? &node_storage : nullptr);
    EXPECT_EQ(row.packed, !IS_ADHOC_LOC(r)) << row.name;
    EXPECT_EQ(row.packed ? 1u : 0u, set.num_optimized_ranges) << row.name;
    EXPECT_EQ(!row.packed && !row.data ? 1u : 0u, set.num_unoptimized_ranges) << row.name;
    source_range range = get_range_from_loc(&set, r);
    if (row.packed) {
      EXPECT_EQ(locus + 3, r) << row.name;
      EXPECT_FALSE(pure_location_p(&set, r));
      EXPECT_EQ(locus, get_pure_location(&set, r));
    } else {
      EXPECT_EQ(start, range.m_start) << row.name;
      EXPECT_EQ(finish, range.m_finish) << row.name;
      EXPECT_EQ(locus, get_pure_location(&set, r));
    }
    EXPECT_EQ(locus, range.m_start + (row.packed ? 0 : (location_t)(-row.start_delta << 5))) << row.name;
  }
}

TEST_F(LineMaps, AdhocSharingAndReservedStart) {
  set.default_range_bits = 5;
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start(&set, 1, 80);
  location_t locus = linemap_position_for_column(&set, 4);
  // The locus alone needs nothing.
  EXPECT_EQ(locus, get_combined_adhoc_loc(&set, locus, {locus, locus}, nullptr));
  EXPECT_EQ(0u, set.location_adhoc_data_map.curr_loc);
  EXPECT_EQ(0u, set.num_unoptimized_ranges);
  // A reserved start is never packed; identical triples share an entry.
  location_t a = get_combined_adhoc_loc(&set, locus, {1, locus}, nullptr);
  location_t b = get_combined_adhoc_loc(&set, locus, {1, locus}, nullptr);
  EXPECT_TRUE(IS_ADHOC_LOC(a));
  EXPECT_EQ(a, b);
  EXPECT_EQ(1u, set.location_adhoc_data_map.curr_loc);
  EXPECT_EQ(2u, set.num_unoptimized_ranges);
  // An ad-hoc locus is replaced by its own locus.
  location_t c = get_combined_adhoc_loc(&set, a, {1, locus}, nullptr);
  EXPECT_EQ(a, c);
  EXPECT_TRUE(pure_location_p(&set, locus));
  EXPECT_FALSE(pure_location_p(&set, a));
  EXPECT_EQ(locus, get_pure_location(&set, a));
}

// The ad-hoc index against a model of what it must answer: a known triple
// gives its location again, a new one the next entry.  The loci carry data
// (or lie above the packed-range limit), so no map is needed.  Each stream
// mixes the shapes the index treats apart: loci above all before (tokens
// read in order), loci seen before with another range or data, and lookups
// of known triples, with rebuilds in between.  Macro locations come down
// from the top: their tokens bring loci below all macro loci before, the
// other side of the gap the index keeps between the stored loci.
class AdhocIndex : public ::testing::Test {
 protected:
  typedef std::tuple<location_t, location_t, location_t, void *> triple;

  void SetUp() override { linemap_init(&set, BUILTINS_LOCATION); }

  void combine(location_t locus, location_t start, location_t finish, void *data) {
    triple t(locus, start, finish, data);
    location_adhoc_data_map &m = set.location_adhoc_data_map;
    location_t expected = known.count(t) ? known[t] : 0x80000000u | m.curr_loc;
    location_t r = get_combined_adhoc_loc(&set, locus, {start, finish}, data);
    ASSERT_EQ(expected, r) << locus << " " << start << " " << finish << " " << data;
    known[t] = r;
    ASSERT_EQ(known.size(), m.curr_loc);
  }

  // Every known triple still gives its location.
  void check_known() {
    unsigned used = set.location_adhoc_data_map.curr_loc;
    for (const auto &k : known)
      ASSERT_EQ(k.second, get_combined_adhoc_loc(&set, std::get<0>(k.first), {std::get<1>(k.first), std::get<2>(k.first)},
                                                 std::get<3>(k.first)));
    ASSERT_EQ(used, set.location_adhoc_data_map.curr_loc);
  }

  void rebuild() {
    location_adhoc_index *old = set.location_adhoc_data_map.index;
    rebuild_location_adhoc_htab(&set);
    location_adhoc_index_delete(old);
  }

  line_maps set;
  std::map<triple, location_t> known;
  char slots[4];
};

TEST_F(AdhocIndex, StreamsAgainstModel) {
  const location_t base = 0x50001000;  // above the packed ranges
  struct stream {
    const char *name;
    unsigned steps;
    unsigned ascending_percent;   // new ordinary locus above all before
    unsigned descending_percent;  // new macro locus below all before
    unsigned locus_span;          // how far back the other loci lie
    unsigned rebuild_every;       // 0: never
  };
  const stream streams[] = {
      {"tokens in order", 20000, 100, 0, 1, 0},
      {"in order, rare look-backs", 20000, 99, 0, 20000, 0},
      {"in order, frequent look-backs", 20000, 60, 0, 200, 0},
      {"few loci, many ranges", 20000, 1, 0, 8, 0},
      {"mixed with rebuilds", 20000, 70, 0, 3000, 3001},
      {"macro tokens", 20000, 0, 100, 1, 0},
      {"ordinary and macro tokens, near look-backs", 20000, 45, 30, 40, 0},
      {"ordinary and macro tokens, far look-backs", 20000, 40, 30, 20000, 0},
      {"both sides with rebuilds", 20000, 40, 40, 3000, 2999},
  };
  test_node node;
  for (const stream &st : streams) {
    SCOPED_TRACE(st.name);
    set.~line_maps();
    new (&set) line_maps();
    linemap_init(&set, BUILTINS_LOCATION);
    known.clear();
    if (st.descending_percent)
      ASSERT_NE(nullptr, linemap_enter_macro(&set, node_named(&node, "M"), base, st.steps));
    std::mt19937 rng(7);
    location_t top = base;  // the highest ordinary locus so far
    location_t bottom = 0;  // the lowest macro locus so far, 0 for none
    for (unsigned i = 0; i < st.steps; i++) {
      void *data = rng() % 4 ? nullptr : &slots[rng() % 4];
      unsigned roll = rng() % 100;
      bool new_low = roll < st.ascending_percent;
      bool new_high = !new_low && roll < st.ascending_percent + st.descending_percent;
      location_t locus;
      if (new_low || (!new_high && top == base && bottom == 0))
        locus = ++top;
      else if (new_high)
        locus = bottom = bottom ? bottom - 1 : 0x7fffffffu;
      else if (bottom != 0 && (top == base || rng() % 2))
        locus = bottom + rng() % std::min(st.locus_span, 0x80000000u - bottom);
      else
        locus = top - rng() % std::min(st.locus_span, top - base);
      location_t start = locus - rng() % 3, finish = locus + rng() % 3;
      if (data == nullptr && start == locus && finish == locus)
        finish++;
      combine(locus, start, finish, data);
      if (HasFatalFailure())
        return;
      if (st.rebuild_every && i % st.rebuild_every == st.rebuild_every - 1)
        rebuild();
    }
    check_known();
    rebuild();
    check_known();
  }
}

// The data pointers are kept apart from the entries, and an entry's is
// searched for among a few refs when most entries have one: each pattern of
// entries with and without data gives every entry's data back, before and
// after a rebuild.
TEST_F(AdhocIndex, DataOfEachEntryWhateverTheMix) {
  struct pattern {
    const char *name;
    bool (*has_data)(unsigned e, unsigned n);
  };
  const pattern patterns[] = {
      {"none", [](unsigned, unsigned) { return false; }},
      {"all", [](unsigned, unsigned) { return true; }},
      {"the first only", [](unsigned e, unsigned) { return e == 0; }},
      {"the last only", [](unsigned e, unsigned n) { return e == n - 1; }},
      {"all but the first", [](unsigned e, unsigned) { return e != 0; }},
      {"all but the last", [](unsigned e, unsigned n) { return e != n - 1; }},
      {"every third", [](unsigned e, unsigned) { return e % 3 == 0; }},
      {"a block in the middle", [](unsigned e, unsigned n) { return e > n / 3 && e < 2 * n / 3; }},
      {"blocks at both ends", [](unsigned e, unsigned n) { return e < n / 4 || e >= 3 * n / 4; }},
  };
  const unsigned n = 1000;
  static char cells[n];
  for (const pattern &p : patterns) {
    SCOPED_TRACE(p.name);
    set.~line_maps();
    new (&set) line_maps();
    linemap_init(&set, BUILTINS_LOCATION);
    known.clear();
    for (unsigned e = 0; e < n; e++) {
      location_t l = 0x50000010 + 2 * e;
      combine(l, l, l + 1, p.has_data(e, n) ? &cells[e] : nullptr);
      if (HasFatalFailure())
        return;
    }
    for (int round = 0; round < 2; round++) {
      for (unsigned e = 0; e < n; e++)
        ASSERT_EQ(p.has_data(e, n) ? &cells[e] : nullptr, get_data_from_adhoc_loc(&set, 0x80000000u | e)) << e;
      check_known();
      rebuild();
    }
  }
}

TEST_F(AdhocIndex, LocusZeroAndRepeats) {
  // Locus 0 with data is a triple like any other, also as the first one.
  combine(0, 0, 0, &slots[0]);
  combine(0, 0, 0, &slots[1]);
  combine(0, 0, 0, &slots[0]);
  combine(0x50000010, 0x50000010, 0x50000011, nullptr);
  combine(0x50000010, 0x50000010, 0x50000011, nullptr);
  combine(0x50000010, 0x50000010, 0x50000011, &slots[0]);
  combine(5, 5, 0x50000010, &slots[2]);
  check_known();
}

TEST_F(AdhocIndex, RebuildFindsTheLastOfEqualEntries) {
  // A table read back from storage may hold a triple twice: rebuilding
  // finds the later one, as inserting the entries in order would.
  for (location_t l = 0x50000010; l < 0x50000020; l++)
    combine(l, l, l + 1, nullptr);
  location_adhoc_data_map &m = set.location_adhoc_data_map;
  m.entries[9] = m.entries[3];   // a duplicate of an entry of the run
  m.entries[12] = m.entries[9];  // and of that duplicate
  rebuild();
  location_adhoc_entry d = m.entries[3];
  EXPECT_EQ(0x80000000u | 12, get_combined_adhoc_loc(&set, d.locus, {d.start, d.finish}, nullptr));
  // An index made with no rebuild asked for (a record without one) is the
  // same.
  location_adhoc_index_delete(m.index);
  m.index = nullptr;
  EXPECT_EQ(0x80000000u | 12, get_combined_adhoc_loc(&set, d.locus, {d.start, d.finish}, nullptr));
  EXPECT_EQ(0x80000000u | 5,
            get_combined_adhoc_loc(&set, m.entries[5].locus, {m.entries[5].start, m.entries[5].finish}, nullptr));
  EXPECT_EQ(16u, m.curr_loc);
}

// Two-level expansion: OUTER(x) expands to INNER(x), spelt in a system
// header's definitions.
class MacroMaps : public LineMaps {
 protected:
  void SetUp() override {
    LineMaps::SetUp();
    set.default_range_bits = 0;
    linemap_add(&set, LC_ENTER, 0, "main.c", 1);
    linemap_line_start(&set, 1, 80);
    def_outer = linemap_position_for_column(&set, 20);  // #define OUTER ...
    linemap_add(&set, LC_ENTER, 1, "sys.h", 1);
    linemap_line_start(&set, 1, 80);
    def_inner = linemap_position_for_column(&set, 30);  // #define INNER ...
    linemap_add(&set, LC_LEAVE, 0, nullptr, 0);
    linemap_line_start(&set, 5, 80);
    use = linemap_position_for_column(&set, 3);
    arg = linemap_position_for_column(&set, 9);
    // OUTER's two tokens: one from its definition, one its argument.
    outer = linemap_enter_macro(&set, node_named(&outer_node, "OUTER"), use, 2);
    o0 = linemap_add_macro_token(outer, 0, def_outer, def_outer);
    o1 = linemap_add_macro_token(outer, 1, arg, def_outer + 2);
    // INNER, used inside OUTER's expansion (token 0): its tokens are spelt
    // in sys.h, or come from OUTER's second token.
    inner = linemap_enter_macro(&set, node_named(&inner_node, "INNER"), o0, 2);
    i0 = linemap_add_macro_token(inner, 0, def_inner, def_inner);
    i1 = linemap_add_macro_token(inner, 1, o1, def_inner + 1);
  }

  test_node outer_node, inner_node;
  const line_map_macro *outer, *inner;
  location_t def_outer, def_inner, use, arg, o0, o1, i0, i1;
};

TEST_F(MacroMaps, Layout) {
  EXPECT_EQ(0x80000000u - 2, outer->start_location);
  EXPECT_EQ(0x80000000u - 4, inner->start_location);
  EXPECT_TRUE(linemap_tracks_macro_expansion_locs_p(&set));
  EXPECT_TRUE(linemap_macro_expansion_map_p(outer));
  EXPECT_FALSE(linemap_macro_expansion_map_p(last()));
  EXPECT_FALSE(linemap_macro_expansion_map_p(nullptr));
  EXPECT_STREQ("OUTER", linemap_map_get_macro_name(outer));
  EXPECT_EQ(inner, linemap_lookup(&set, i1));
  EXPECT_EQ(outer, linemap_lookup(&set, o0));
  EXPECT_TRUE(linemap_location_from_macro_expansion_p(&set, i0));
  EXPECT_FALSE(linemap_location_from_macro_expansion_p(&set, use));
}

TEST_F(MacroMaps, Resolution) {
  struct {
    location_t loc;
    location_resolution_kind kind;
    location_t want;
  } rows[] = {
      {i0, LRK_MACRO_EXPANSION_POINT, use},  {i1, LRK_MACRO_EXPANSION_POINT, use},
      {i0, LRK_SPELLING_LOCATION, def_inner}, {i1, LRK_SPELLING_LOCATION, arg},
      {i1, LRK_MACRO_DEFINITION_LOCATION, def_inner + 1},
      {o1, LRK_MACRO_DEFINITION_LOCATION, def_outer + 2},
      {use, LRK_SPELLING_LOCATION, use},
  };
  for (const auto &row : rows) {
    const line_map_ordinary *map = nullptr;
    EXPECT_EQ(row.want, linemap_resolve_location(&set, row.loc, row.kind, &map)) << row.loc << " " << row.kind;
    EXPECT_EQ(linemap_lookup(&set, row.want), map);
  }
  EXPECT_EQ(5, linemap_get_expansion_line(&set, i1));
  EXPECT_STREQ("main.c", linemap_get_expansion_filename(&set, i1));
  EXPECT_EQ(0, linemap_get_expansion_line(&set, 1));
  EXPECT_EQ(nullptr, linemap_get_expansion_filename(&set, 0));
  // Expansion point against spelling point.
  EXPECT_EQ(3, expand_location(i0).column);
  EXPECT_EQ(5, expand_location(i0).line);
  EXPECT_EQ(use, expansion_point_location(i1));
}

TEST_F(MacroMaps, Unwinds) {
  const line_map *map = inner;
  EXPECT_EQ(def_inner, linemap_macro_map_loc_unwind_toward_spelling(&set, inner, i0));
  // i1 is spelt in OUTER's expansion: one step stays among the macros.
  EXPECT_EQ(o1, linemap_unwind_toward_expansion(&set, i1, &map));
  EXPECT_EQ(outer, map);
  // i0 is spelt in an ordinary file: the step goes to the expansion point.
  map = inner;
  EXPECT_EQ(o0, linemap_unwind_toward_expansion(&set, i0, &map));
  EXPECT_EQ(outer, map);
  // i0's spelling lies in a system header: unwound to OUTER's token,
  // which is spelt in main.c.
  EXPECT_EQ(o0, linemap_unwind_to_first_non_reserved_loc(&set, i0, &map));
  EXPECT_EQ(outer, map);
  EXPECT_EQ(i1, linemap_unwind_to_first_non_reserved_loc(&set, i1, &map));
  EXPECT_EQ(use, linemap_unwind_to_first_non_reserved_loc(&set, use, &map));
  // So the spelling point of i0 as diagnostics see it is in main.c.
  EXPECT_STREQ("main.c", spell(i0).file);
  EXPECT_EQ(20, spell(i0).column);
  EXPECT_TRUE(linemap_location_in_system_header_p(&set, i0));
  EXPECT_FALSE(linemap_location_in_system_header_p(&set, i1));
  EXPECT_EQ(use, expansion_point_location_if_in_system_header(i0));
  EXPECT_EQ(i1, expansion_point_location_if_in_system_header(i1));
}

TEST_F(MacroMaps, DefinitionAndCompare) {
  EXPECT_TRUE(linemap_location_from_macro_definition_p(&set, o0));
  EXPECT_FALSE(linemap_location_from_macro_definition_p(&set, o1));
  EXPECT_TRUE(linemap_location_from_macro_definition_p(&set, i0));
  EXPECT_FALSE(linemap_location_from_macro_definition_p(&set, i1));
  EXPECT_FALSE(linemap_location_from_macro_definition_p(&set, use));
  // Within one expansion: the token-index difference.
  EXPECT_EQ(1, linemap_compare_locations(&set, i0, i1));
  EXPECT_EQ(-1, linemap_compare_locations(&set, i1, i0));
  EXPECT_EQ(0, linemap_compare_locations(&set, i1, i1));
  // Across the two expansions, met in OUTER: i0 came from o0.
  EXPECT_EQ(1, linemap_compare_locations(&set, i0, o1));
  EXPECT_EQ(0, linemap_compare_locations(&set, o0, i1));
  // Against an ordinary location: by expansion point.
  EXPECT_GT(linemap_compare_locations(&set, def_outer, i1), 0);
  EXPECT_LT(linemap_compare_locations(&set, arg, i1), 0);
  EXPECT_TRUE(linemap_location_before_p(&set, use, arg));
}

TEST_F(MacroMaps, EnterRefused) {
  test_node node;
  cpp_hashnode *n = node_named(&node, "BIG");
  location_t lowest = LINEMAPS_MACRO_LOWEST_LOCATION(&set);
  EXPECT_EQ(nullptr, linemap_enter_macro(&set, n, use, lowest - LINE_MAP_MAX_LOCATION + 1));
  EXPECT_EQ(nullptr, linemap_enter_macro(&set, n, use, 0xFFFFFFFFu));
  EXPECT_EQ(nullptr, linemap_enter_macro(&set, n, use, 0x90000000u));
  EXPECT_EQ(2u, LINEMAPS_MACRO_USED(&set));
  EXPECT_EQ(lowest, LINEMAPS_MACRO_LOWEST_LOCATION(&set));
  const line_map_macro *m = linemap_enter_macro(&set, n, use, 3);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(lowest - 3, m->start_location);
}

// A line and column given directly can take an ordinary location up to just
// below the macro maps; a macro map may then not be made over it.
TEST_F(MacroMaps, EnterRefusedOverOrdinaryLocations) {
  test_node node;
  cpp_hashnode *n = node_named(&node, "M");
  location_t lowest = LINEMAPS_MACRO_LOWEST_LOCATION(&set);
  location_t far = linemap_position_for_line_and_column(&set, LINEMAPS_LAST_ORDINARY_MAP(&set), 0x2000000u, 1);
  EXPECT_EQ(lowest - 1, far);
  EXPECT_EQ(nullptr, linemap_enter_macro(&set, n, use, 1));
  EXPECT_EQ(lowest, LINEMAPS_MACRO_LOWEST_LOCATION(&set));
  EXPECT_LT(set.highest_location, LINEMAPS_MACRO_LOWEST_LOCATION(&set));
}

TEST_F(MacroMaps, Statistics) {
  num_expanded_macros_counter = 3;
  num_macro_tokens_counter = 7;
  linemap_stats s;
  linemap_get_statistics(&set, &s);
  EXPECT_EQ(256, s.num_ordinary_maps_allocated);
  EXPECT_EQ(3, s.num_ordinary_maps_used);
  EXPECT_EQ(256 * 24, s.ordinary_maps_allocated_size);
  EXPECT_EQ(3 * 24, s.ordinary_maps_used_size);
  EXPECT_EQ(2, s.num_macro_maps_used);
  EXPECT_EQ(256 * 32, s.macro_maps_allocated_size);
  EXPECT_EQ(2 * 32, s.macro_maps_used_size);
  EXPECT_EQ(4 * 8, s.macro_maps_locations_size);
  EXPECT_EQ(2 * 4, s.duplicated_macro_maps_locations_size);  // o0 and i0
  EXPECT_EQ(3, s.num_expanded_macros);
  EXPECT_EQ(7, s.num_macro_tokens);
  EXPECT_EQ(0, s.adhoc_table_size);
  num_expanded_macros_counter = 0;
  num_macro_tokens_counter = 0;
}

// The rich-location paths on real maps.
class RealFixits : public LineMaps {
 protected:
  void SetUp() override {
    LineMaps::SetUp();
    set.default_range_bits = 5;
    linemap_add(&set, LC_ENTER, 0, "a.c", 1);
    linemap_line_start(&set, 1, 80);
    c1 = linemap_position_for_column(&set, 1);
    c4 = linemap_position_for_column(&set, 4);
    c6 = linemap_position_for_column(&set, 6);
    c127 = linemap_position_for_column(&set, 127);
    l2 = linemap_line_start(&set, 2, 80);
    l2c3 = linemap_position_for_column(&set, 3);
  }
  location_t c1, c4, c6, c127, l2, l2c3;
};

TEST_F(RealFixits, Refusals) {
  // The same name in a fresh copy is another file.
  static char copy[] = "a.c";
  linemap_add(&set, LC_RENAME, 0, copy, 1);
  linemap_line_start(&set, 1, 80);
  location_t other = linemap_position_for_column(&set, 5);
  struct {
    const char *name;
    location_t start, next;
    const char *text;
    bool accepted;
  } rows[] = {
      {"same line", c4, c6, "x", true},
      {"other file pointer", c4, other, "x", false},
      {"different lines", c4, l2c3, "x", false},
      {"reversed columns", c6, c4, "x", false},
      {"no columns", c4, 0x60000001u, "x", false},
      {"newline insertion at column 1", c1, c1, "line\n", true},
      {"newline not at column 1", c4, c4, "line\n", false},
      {"newline in a replacement", c1, c4, "line\n", false},
      {"newline not last", c1, c1, "a\nb", false},
  };
  for (const auto &row : rows) {
    rich_location richloc(&set, c4);
    richloc.maybe_add_fixit(row.start, row.next, row.text);
    EXPECT_EQ(row.accepted, richloc.get_num_fixit_hints() == 1) << row.name;
    EXPECT_EQ(!row.accepted, richloc.seen_impossible_fixit_p()) << row.name;
  }
}

TEST_F(RealFixits, AddForms) {
  rich_location richloc(&set, c4);
  richloc.add_fixit_replace("abc");
  // A replacement of column 4 is [4, 5).
  ASSERT_EQ(1u, richloc.get_num_fixit_hints());
  EXPECT_EQ(5, spell(richloc.get_fixit_hint(0)->get_next_loc()).column);
  // A replacement starting where it ends merges.
  location_t c5 = linemap_position_for_loc_and_offset(&set, c4, 1);
  richloc.add_fixit_replace(c5, "de");
  ASSERT_EQ(1u, richloc.get_num_fixit_hints());
  EXPECT_STREQ("abcde", richloc.get_fixit_hint(0)->get_string());
  EXPECT_EQ(6, spell(richloc.get_fixit_hint(0)->get_next_loc()).column);
  EXPECT_TRUE(richloc.get_fixit_hint(0)->affects_line_p(spell(c4).file, 1));
  EXPECT_FALSE(richloc.get_fixit_hint(0)->affects_line_p(spell(c4).file, 2));
  // An insertion after column 6 goes at 7.
  richloc.add_fixit_insert_after(c6, ";");
  ASSERT_EQ(2u, richloc.get_num_fixit_hints());
  EXPECT_EQ(7, spell(richloc.get_fixit_hint(1)->get_start_loc()).column);
  EXPECT_TRUE(richloc.get_fixit_hint(1)->insertion_p());
  richloc.add_fixit_remove(source_range{l2c3, l2c3});
  EXPECT_EQ(3u, richloc.get_num_fixit_hints());

  // After the last column that can be encoded nothing can go.
  rich_location at_end(&set, c127);
  at_end.add_fixit_insert_before("kept");
  at_end.add_fixit_insert_after(";");
  EXPECT_TRUE(at_end.seen_impossible_fixit_p());
  EXPECT_EQ(0u, at_end.get_num_fixit_hints());
}

TEST_F(RealFixits, RangesAndAspects) {
  location_t caret = make_location(c6, c4, linemap_position_for_column(&set, 9));
  EXPECT_TRUE(IS_ADHOC_LOC(caret) || caret == c4);
  // Packed: caret at the start, short range.
  location_t packed = make_location(c4, c4, c6);
  EXPECT_FALSE(IS_ADHOC_LOC(packed));
  EXPECT_EQ(c4, get_start(packed));
  EXPECT_EQ(c6, get_finish(packed));
  EXPECT_EQ(6, expand_location_to_spelling_point(packed, LOCATION_ASPECT_FINISH).column);
  EXPECT_EQ(4, expand_location_to_spelling_point(packed, LOCATION_ASPECT_START).column);
  EXPECT_EQ(4, expand_location_to_spelling_point(packed, LOCATION_ASPECT_CARET).column);
  // Ad-hoc: caret inside the range.  Expansion goes to the locus first,
  // so the aspects see the locus's own (packed) range only.
  location_t adhoc = make_location(c6, source_range{c4, c127});
  EXPECT_TRUE(IS_ADHOC_LOC(adhoc));
  EXPECT_EQ(c4, get_start(adhoc));
  EXPECT_EQ(c127, get_finish(adhoc));
  EXPECT_EQ(6, expand_location(adhoc).column);
  EXPECT_EQ(6, expand_location_to_spelling_point(adhoc, LOCATION_ASPECT_START).column);
  location_t on_packed = get_combined_adhoc_loc(&set, packed, source_range{c1, c127}, &set);
  // The expansion restarts on the finish, which carries no data.
  EXPECT_EQ(&set, expand_location(on_packed).data);
  EXPECT_EQ(6, expand_location_to_spelling_point(on_packed, LOCATION_ASPECT_FINISH).column);

  rich_location richloc(&set, adhoc);
  richloc.add_range(c127);
  richloc.override_column(2);
  EXPECT_EQ(2, richloc.get_expanded_location(0).column);
  EXPECT_EQ(127, richloc.get_expanded_location(1).column);
}

TEST(LineMapsDeathTest, Inconsistencies) {
  progname = "test";
  diagnostic_initialize(global_dc, 0);
  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  EXPECT_EXIT(linemap_resolve_location(&set, 2, (location_resolution_kind)3, nullptr), testing::ExitedWithCode(4),
              "line-map.cc");
  EXPECT_EXIT(linemap_expand_location(&set, nullptr, 40), testing::ExitedWithCode(4), "line-map.cc");
  EXPECT_EXIT(linemap_lookup(nullptr, 40), testing::ExitedWithCode(4), "in linemap_lookup, at line-map.cc");
  EXPECT_EXIT(linemap_line_start(&set, 1, 80), testing::ExitedWithCode(4), "line-map.cc");
  // Two expansions at one place, neither inside the other: no common map.
  linemap_add(&set, LC_ENTER, 0, "a.c", 1);
  location_t use = linemap_line_start(&set, 1, 80);
  test_node na, nb;
  const line_map_macro *a = linemap_enter_macro(&set, node_named(&na, "A"), use, 1);
  location_t ta = linemap_add_macro_token(a, 0, use, use);
  const line_map_macro *b = linemap_enter_macro(&set, node_named(&nb, "B"), use, 1);
  location_t tb = linemap_add_macro_token(b, 0, use, use);
  EXPECT_EXIT(linemap_compare_locations(&set, ta, tb), testing::ExitedWithCode(4),
              "in linemap_compare_locations, at line-map.cc");
}

}  // namespace
