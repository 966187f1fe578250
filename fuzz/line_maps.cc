// Streams of location-database operations: files entered, left and
// renamed, line starts with hints, columns, offsets, lines and columns of
// a map, macro maps, ad-hoc combinations, and highest_location seeded near
// the limits.  After each step: map starts and highest_location never go
// down, and sampled locations handed out still expand to what made them
// and are found by lookup as by a linear scan; ad-hoc combinations give a
// known triple its entry again and a new one the next, across rebuilds of
// the index.  Operations are chosen so that none of the database's
// deliberate internal errors (a line with no file, cyclic macro chains,
// unknown ad-hoc indices) can happen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include "diagnostics/input.h"
#include "diagnostics/line-map.h"
#include "tests/diagnostics/line-map-kit.h"

namespace {

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "line_maps fuzz: %s\n", what);
    __builtin_trap();
  }
}

struct made {
  location_t loc;
  const char *file;
  int line, column;
  bool sysp;
};

struct token_made {
  location_t loc, spelling, expansion;
};

struct input {
  const std::uint8_t *p, *end;
  bool more() const { return p < end; }
  unsigned byte() { return p < end ? *p++ : 0; }
  unsigned word() {
    unsigned lo = byte();
    return lo | byte() << 8;
  }
};

const char *const files[] = {"a.c", "b.h", "c.h", "", "e.h"};
char data_slots[4];
ht_identifier node = {(const unsigned char *)"M", 1, 0};

// Near each limit of the ordinary locations.
const location_t seeds[] = {0x4FFFFFE0, 0x50000000, 0x5FFFFFE0, 0x60000000, 0x6FFFFFE0, 0x6FFFFFFE};

void check_made(const made &m) {
  expanded_location x = expand_location(m.loc);
  check(x.file == m.file, "file");
  check(x.line == m.line, "line");
  check(x.column == m.column, "column");
  check(x.sysp == m.sysp, "system header");
  check(scan_lookup(line_table, m.loc) == linemap_lookup(line_table, m.loc), "lookup");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  input in = {data, data + size};
  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  set.default_range_bits = in.byte() % 6;
  line_table = &set;

  struct open_file {
    const char *name;
    bool sysp;
  };
  std::vector<open_file> stack;
  std::vector<made> locations;
  std::vector<token_made> tokens;
  std::map<std::tuple<location_t, location_t, location_t, void *>, location_t> adhoc;
  const char *file = nullptr;
  linenum_type line = 1;

  // A map made past the end shares its start with the last location handed
  // out, which from then on names the new map: that location is no longer
  // checked.
  auto add = [&](enum lc_reason reason, unsigned sysp, const char *name, linenum_type to_line) {
    location_t before = set.highest_location;
    const line_map_ordinary *map = linemap_add(&set, reason, sysp, name, to_line);
    if (map && map->start_location <= before)
      for (made &m : locations)
        if (m.loc >= map->start_location)
          m.loc = 0;
    return map;
  };
  auto enter = [&](const char *name, bool sysp, linenum_type to_line) {
    const line_map_ordinary *map = add(LC_ENTER, sysp, name, to_line);
    check(map != nullptr, "enter made no map");
    stack.push_back({map->to_file, sysp});
    file = map->to_file;
    line = to_line;
  };
  enter(files[0], false, 1);

  location_t last_highest = set.highest_location;
  while (in.more()) {
    unsigned op = in.byte() % 12;
    switch (op) {
      case 0:
        if (stack.size() < 8) {
          unsigned b = in.byte();
          enter(files[b % 5], (b >> 4) & 1, 1 + (b >> 5));
        }
        break;
      case 1:
        if (set.highest_location >= LINE_MAP_MAX_LOCATION) {
          // Maps made past the end all start at the last ordinary
          // location, where an includer cannot be told from its includes:
          // only robustness counts there, no location is handed out.
          const line_map_ordinary *map = add(LC_LEAVE, 0, in.byte() & 1 ? "x.c" : nullptr, 1);
          if (map && stack.size() > 1)
            stack.pop_back();
          if (map)
            file = stack.back().name = map->to_file;
        } else if (stack.size() > 1) {
          const line_map_ordinary *map = add(LC_LEAVE, 0, nullptr, 0);
          check(map != nullptr, "leave made no map");
          stack.pop_back();
          check(map->to_file == stack.back().name, "leave went to the wrong file");
          file = map->to_file;
          line = map->to_line;
        } else {
          // Leaving the main file by name is refused.
          unsigned depth = set.depth;
          check(linemap_add(&set, LC_LEAVE, 0, "x.c", 1) == nullptr, "named leave of the main file");
          check(set.depth == depth, "refused leave changed the depth");
        }
        break;
      case 2: {
        linenum_type to_line = 1 + in.word();
        add(in.byte() & 1 ? LC_RENAME : LC_RENAME_VERBATIM, stack.back().sysp, stack.back().name, to_line);
        line = to_line;
        break;
      }
      case 3:
      case 4: {
        unsigned b = in.byte();
        linenum_type to_line = line;
        if (b < 128)
          to_line = line + 1;
        else if (b < 192)
          to_line = line + 11 + in.word();
        else if (b < 240)
          to_line = line > 1 ? line - (b - 191) % line : 1;
        else
          to_line = line + in.word() * 4096u;
        if (to_line == 0)
          to_line = 1;
        unsigned hint = in.byte();
        if (hint >= 250)
          hint = in.word() % 6000;
        location_t r = linemap_line_start(&set, to_line, hint);
        if (r != 0) {
          line = to_line;
          locations.push_back({r, file, (int)line, 0, stack.back().sysp});
        }
        break;
      }
      case 5:
      case 6: {
        unsigned col = in.byte();
        if (col >= 240)
          col = in.word() % 6000;
        // Below the line's hint the column is encoded; otherwise columns
        // are not tracked past the limits, and the restarted line may have
        // given them up.
        bool below_hint = col < set.max_column_hint;
        bool untracked = set.highest_line > LINE_MAP_MAX_LOCATION_WITH_COLS || col > LINE_MAP_MAX_COLUMN_NUMBER;
        location_t r = linemap_position_for_column(&set, col);
        if (r != 0) {
          const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(&set);
          bool tracked = below_hint || (!untracked && map->m_column_and_range_bits > map->m_range_bits);
          locations.push_back({r, file, (int)line, tracked ? (int)col : 0, stack.back().sysp});
        }
        break;
      }
      case 7:
        if (!locations.empty()) {
          const made &m = locations[in.word() % locations.size()];
          unsigned offset = in.byte();
          if (m.loc == 0)
            break;
          location_t r = linemap_position_for_loc_and_offset(&set, m.loc, offset);
          if (r != m.loc) {
            expanded_location x = expand_location(r);
            check(x.file == m.file && x.line == m.line, "offset left the line");
            check(x.column == expand_location(m.loc).column + (int)offset, "offset column");
          }
        }
        break;
      case 8: {
        // A line and column of the last map: only the database's own
        // rules are checked, the result is not a source position.
        linenum_type l = line + in.byte();
        linemap_position_for_line_and_column(&set, LINEMAPS_LAST_ORDINARY_MAP(&set), l, in.byte());
        check(set.highest_location < LINEMAPS_MACRO_LOWEST_LOCATION(&set), "line and column reached the macros");
        break;
      }
      case 9:
        if (!locations.empty()) {
          // A macro expansion at a handed-out location or inside an
          // earlier expansion; tokens spelt at either.  Links only go to
          // earlier maps, so no chain has a cycle.
          unsigned b = in.byte();
          location_t expansion, expansion_point;
          if ((b & 1) && !tokens.empty()) {
            const token_made &t = tokens[in.word() % tokens.size()];
            expansion = t.loc;
            expansion_point = t.expansion;
          } else {
            const made &m = locations[in.word() % locations.size()];
            if (m.loc == 0)
              break;
            expansion = expansion_point = m.loc;
          }
          unsigned n = b >> 1;
          if (n == 127) {
            check(linemap_enter_macro(&set, reinterpret_cast<cpp_hashnode *>(&node), expansion, 0xF0000000u) ==
                      nullptr,
                  "huge macro accepted");
            break;
          }
          const line_map_macro *map =
              linemap_enter_macro(&set, reinterpret_cast<cpp_hashnode *>(&node), expansion, n % 16);
          if (map == nullptr)
            break;
          for (unsigned i = 0; i < map->n_tokens; i++) {
            location_t spelt, spelling;
            unsigned w = in.word();
            if ((w & 1) && !tokens.empty()) {
              const token_made &t = tokens[(w >> 1) % tokens.size()];
              spelt = t.loc;
              spelling = t.spelling;
            } else {
              spelt = spelling = locations[(w >> 1) % locations.size()].loc;
            }
            location_t tok = linemap_add_macro_token(map, i, spelt, spelt);
            tokens.push_back({tok, spelling, expansion_point});
          }
        }
        break;
      case 10:
        if (!locations.empty()) {
          const made &m = locations[in.word() % locations.size()];
          const made &s = locations[in.word() % locations.size()];
          const made &f = locations[in.word() % locations.size()];
          unsigned b = in.byte();
          if (m.loc == 0)
            break;
          // Now and then the locus of a macro token: those mostly come
          // down from the top, the other side of the ad-hoc index.
          bool macro_locus = (b & 0x40) && !tokens.empty();
          location_t locus = macro_locus ? tokens[in.word() % tokens.size()].loc : m.loc;
          location_t start = b & 1 ? locus : s.loc, finish = b & 2 ? locus : f.loc;
          void *d = b & 4 ? &data_slots[(b >> 3) & 3] : nullptr;
          if (b & 0x20) {
            location_adhoc_index *old = set.location_adhoc_data_map.index;
            rebuild_location_adhoc_htab(&set);
            location_adhoc_index_delete(old);
          }
          unsigned entries = set.location_adhoc_data_map.curr_loc;
          location_t r = get_combined_adhoc_loc(&set, locus, {start, finish}, d);
          if (IS_ADHOC_LOC(r)) {
            // A known triple gives its entry again, a new one the next.
            auto known = adhoc.emplace(std::make_tuple(locus, start, finish, d), r);
            if (known.second)
              check(r == (0x80000000u | entries) && set.location_adhoc_data_map.curr_loc == entries + 1,
                    "new ad-hoc entry");
            else
              check(r == known.first->second && set.location_adhoc_data_map.curr_loc == entries,
                    "known ad-hoc entry");
          }
          if (!macro_locus) {
            expanded_location x = expand_location(r);
            check(x.file == m.file && x.line == m.line && x.column == m.column, "combined location moved");
            check(x.data == d, "combined data");
          }
          if (IS_ADHOC_LOC(r)) {
            source_range range = get_range_from_loc(&set, r);
            check(range.m_start == start && range.m_finish == finish, "ad-hoc range");
            check(get_location_from_adhoc_loc(&set, r) == locus, "ad-hoc locus");
            check(get_data_from_adhoc_loc(&set, r) == d, "ad-hoc data");
          } else {
            check(get_pure_location(&set, r) == get_pure_location(&set, locus), "packed locus");
          }
        }
        break;
      case 11: {
        location_t seed = seeds[in.byte() % 6] + in.byte() % 32;
        if (seed > set.highest_location)
          set.highest_location = seed;
        break;
      }
    }

    check(set.highest_location >= last_highest, "highest_location went down");
    last_highest = set.highest_location;
    unsigned used = set.info_ordinary.used;
    if (used > 1)
      check(set.info_ordinary.maps[used - 2].start_location <= set.info_ordinary.maps[used - 1].start_location,
            "ordinary map before the last one");
    check(set.info_ordinary.maps[used - 1].start_location < LINE_MAP_MAX_LOCATION, "ordinary map among the macros");
    unsigned mused = set.info_macro.used;
    if (mused > 1)
      // An expansion of no tokens shares its start with the map before.
      check(set.info_macro.maps[mused - 2].start_location >= set.info_macro.maps[mused - 1].start_location,
            "macro maps out of order");
    if (mused)
      check(set.info_macro.maps[mused - 1].start_location >= LINE_MAP_MAX_LOCATION, "macro map too low");
    // The newest location and a sampled one.
    if (!locations.empty()) {
      if (locations.back().loc)
        check_made(locations.back());
      const made &m = locations[(size_t)(in.p - data) % locations.size()];
      if (m.loc)
        check_made(m);
    }
  }

  for (const made &m : locations)
    if (m.loc)
      check_made(m);
  for (const token_made &t : tokens) {
    if (t.spelling == 0 || t.expansion == 0)
      continue;
    check(linemap_resolve_location(&set, t.loc, LRK_SPELLING_LOCATION, nullptr) == t.spelling, "token spelling");
    check(linemap_resolve_location(&set, t.loc, LRK_MACRO_EXPANSION_POINT, nullptr) == t.expansion,
          "token expansion point");
    check(scan_lookup(&set, t.loc) == linemap_lookup(&set, t.loc), "macro lookup");
  }
  line_table = nullptr;
  return 0;
}
