// Random sources against the location database, with fixed seeds: files
// entered, left and renamed, lines going back and jumping ahead, columns up
// to 5000 and nested macro expansions.  Every location handed out must
// expand to what made it, lookups must agree with a linear scan, and map
// starts and highest_location must never go down.
#include "diagnostics/line-map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "diagnostics/input.h"
#include "tests/diagnostics/line-map-kit.h"

namespace {

struct test_node {
  ht_identifier ident;
};

// A location and what it was made for.
struct made {
  location_t loc;
  const char *file;
  int line, column;
  bool sysp;
};

// A macro token: where resolution must end up.
struct token_made {
  location_t loc;
  location_t spelling;   // ordinary
  location_t expansion;  // ordinary
};

void run_seed(unsigned seed) {
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  auto pick = [&rng](unsigned n) { return (unsigned)(rng() % n); };

  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  set.default_range_bits = pick(2) ? 5 : 0;
  line_table = &set;

  static const char *const files[] = {"a.c", "b.h", "c.h", "d.h", "e.h"};
  struct open_file {
    const char *name;
    bool sysp;
  };
  std::vector<open_file> stack = {{files[0], false}};
  linemap_add(&set, LC_ENTER, 0, files[0], 1);
  linenum_type line = 1;
  linemap_line_start(&set, line, 80);

  std::vector<made> locations;
  std::vector<token_made> tokens;
  std::vector<test_node> nodes(1);
  nodes[0].ident = {(const unsigned char *)"M", 1, 0};

  location_t last_highest = set.highest_location;
  for (int step = 0; step < 4000; step++) {
    unsigned what = pick(100);
    if (what < 4 && stack.size() < 5) {
      bool sysp = pick(4) == 0;
      stack.push_back({files[1 + pick(4)], sysp});
      line = 1 + pick(3);
      linemap_add(&set, LC_ENTER, sysp, stack.back().name, line);
      linemap_line_start(&set, line, 80);
    } else if (what < 8 && stack.size() > 1) {
      stack.pop_back();
      const line_map_ordinary *map = linemap_add(&set, LC_LEAVE, 0, nullptr, 0);
      ASSERT_NE(nullptr, map);
      ASSERT_STREQ(stack.back().name, map->to_file);
      line = map->to_line + 1;
      linemap_line_start(&set, line, 80);
    } else if (what < 10) {
      line = 1 + pick(500);
      linemap_add(&set, LC_RENAME, stack.back().sysp, stack.back().name, line);
      linemap_line_start(&set, line, 80);
    } else if (what < 35) {
      // Forward by one, a jump over 10 lines, or back.
      unsigned kind = pick(10);
      if (kind < 6)
        line += 1;
      else if (kind < 8)
        line += 11 + pick(1000);
      else
        line = line > 1 ? 1 + pick(line - 1) : 1;
      unsigned hint = pick(4) ? pick(200) : pick(5000);
      location_t r = linemap_line_start(&set, line, hint);
      ASSERT_NE(0u, r);
      locations.push_back({r, stack.back().name, (int)line, 0, stack.back().sysp});
    } else if (what < 85) {
      unsigned col = pick(8) ? pick(150) : pick(5000);
      // Below the line's hint the column is encoded; otherwise columns are
      // not tracked past the limits, and the restarted line may have given
      // them up.
      bool below_hint = col < set.max_column_hint;
      bool untracked = set.highest_line > LINE_MAP_MAX_LOCATION_WITH_COLS || col > LINE_MAP_MAX_COLUMN_NUMBER;
      location_t r = linemap_position_for_column(&set, col);
      const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(&set);
      bool tracked = below_hint || (!untracked && map->m_column_and_range_bits > map->m_range_bits);
      locations.push_back({r, stack.back().name, (int)line, tracked ? (int)col : 0, stack.back().sysp});
    } else if (!locations.empty()) {
      // A macro expansion at a recent location, or inside an earlier
      // expansion; its tokens spelt at recorded locations or taken from an
      // earlier expansion's tokens.
      bool nested = !tokens.empty() && pick(2);
      location_t expansion;
      location_t expansion_point;
      if (nested) {
        const token_made &t = tokens[pick((unsigned)tokens.size())];
        expansion = t.loc;
        expansion_point = t.expansion;
      } else {
        expansion = locations[locations.size() - 1 - pick(locations.size() < 20 ? (unsigned)locations.size() : 20)].loc;
        expansion_point = expansion;
      }
      unsigned n = 1 + pick(6);
      const line_map_macro *m =
          linemap_enter_macro(&set, reinterpret_cast<cpp_hashnode *>(&nodes[0]), expansion, n);
      ASSERT_NE(nullptr, m);
      for (unsigned i = 0; i < n; i++) {
        location_t spelt, spelling;
        if (!tokens.empty() && pick(3) == 0) {
          const token_made &t = tokens[pick((unsigned)tokens.size())];
          spelt = t.loc;
          spelling = t.spelling;
        } else {
          spelt = spelling = locations[pick((unsigned)locations.size())].loc;
        }
        location_t tok = linemap_add_macro_token(m, i, spelt, spelt);
        tokens.push_back({tok, spelling, expansion_point});
      }
    }
    // Starts and highest_location never go down.
    ASSERT_GE(set.highest_location, last_highest) << step;
    last_highest = set.highest_location;
  }

  for (unsigned i = 1; i < set.info_ordinary.used; i++)
    ASSERT_LE(set.info_ordinary.maps[i - 1].start_location, set.info_ordinary.maps[i].start_location);
  for (unsigned i = 1; i < set.info_macro.used; i++)
    ASSERT_GT(set.info_macro.maps[i - 1].start_location, set.info_macro.maps[i].start_location);

  for (const made &m : locations) {
    expanded_location x = expand_location(m.loc);
    ASSERT_EQ(m.file, x.file) << m.loc;
    ASSERT_EQ(m.line, x.line) << m.loc;
    ASSERT_EQ(m.column, x.column) << m.loc;
    ASSERT_EQ(m.sysp, x.sysp) << m.loc;
  }
  for (const token_made &t : tokens) {
    ASSERT_EQ(t.spelling, linemap_resolve_location(&set, t.loc, LRK_SPELLING_LOCATION, nullptr)) << t.loc;
    ASSERT_EQ(t.expansion, linemap_resolve_location(&set, t.loc, LRK_MACRO_EXPANSION_POINT, nullptr)) << t.loc;
  }
  // Lookups of everything handed out and of random values agree with a
  // scan, whatever the cache holds.
  for (const made &m : locations)
    ASSERT_EQ(scan_lookup(&set, m.loc), linemap_lookup(&set, m.loc));
  for (const token_made &t : tokens)
    ASSERT_EQ(scan_lookup(&set, t.loc), linemap_lookup(&set, t.loc));
  for (int q = 0; q < 2000; q++) {
    location_t loc = (location_t)(rng() & MAX_LOCATION_T);
    ASSERT_EQ(scan_lookup(&set, loc), linemap_lookup(&set, loc)) << loc;
  }
  line_table = nullptr;
}

TEST(LineMapProperty, FixedSeeds) {
  for (unsigned seed : {1u, 2u, 3u, 17u, 4242u, 90001u})
    run_seed(seed);
}

}  // namespace
