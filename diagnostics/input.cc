#include "diagnostics/input.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diagnostics/diagnostic.h"

line_maps *line_table;
location_t input_location = UNKNOWN_LOCATION;

const char *special_fname_builtin() {
  static const char builtin[] = "<built-in>";
  return builtin;
}

// Expands LOC to its expansion point or, when EXPANSION_POINT_P is false,
// to where its text was spelt, for the given aspect of its range.
static expanded_location expand_location_1(location_t loc, bool expansion_point_p,
                                           enum location_aspect aspect) {
  expanded_location xloc;
  std::memset(&xloc, 0, sizeof xloc);
  const line_map_ordinary *map = nullptr;
  void *block = nullptr;

  if (IS_ADHOC_LOC(loc)) {
    block = get_data_from_adhoc_loc(line_table, loc);
    loc = get_location_from_adhoc_loc(line_table, loc);
  }

  if (loc >= RESERVED_LOCATION_COUNT) {
    if (!expansion_point_p) {
      const line_map *lmap;
      loc = linemap_unwind_to_first_non_reserved_loc(line_table, loc, &lmap);
      loc = linemap_resolve_location(line_table, loc, LRK_SPELLING_LOCATION, &map);
    } else
      loc = linemap_resolve_location(line_table, loc, LRK_MACRO_EXPANSION_POINT, &map);

    if (aspect != LOCATION_ASPECT_CARET) {
      source_range range = get_range_from_loc(line_table, loc);
      location_t end = aspect == LOCATION_ASPECT_START ? range.m_start : range.m_finish;
      if (end != loc)
        return expand_location_1(end, expansion_point_p, aspect);
    }
    xloc = linemap_expand_location(line_table, map, loc);
  }

  xloc.data = block;
  if (loc == UNKNOWN_LOCATION)
    xloc.file = nullptr;
  else if (loc == BUILTINS_LOCATION)
    xloc.file = special_fname_builtin();
  return xloc;
}

expanded_location expand_location(location_t loc) {
  return expand_location_1(loc, true, LOCATION_ASPECT_CARET);
}

expanded_location expand_location_to_spelling_point(location_t loc, enum location_aspect aspect) {
  return expand_location_1(loc, false, aspect);
}

expanded_location linemap_client_expand_location_to_spelling_point(location_t loc,
                                                                   enum location_aspect aspect) {
  return expand_location_1(loc, false, aspect);
}

location_t expansion_point_location(location_t loc) {
  return linemap_resolve_location(line_table, loc, LRK_MACRO_EXPANSION_POINT, nullptr);
}

location_t expansion_point_location_if_in_system_header(location_t loc) {
  if (in_system_header_at(loc))
    loc = linemap_resolve_location(line_table, loc, LRK_MACRO_EXPANSION_POINT, nullptr);
  return loc;
}

bool is_location_from_builtin_token(location_t loc) {
  const line_map_ordinary *map = nullptr;
  loc = linemap_resolve_location(line_table, loc, LRK_SPELLING_LOCATION, &map);
  return loc == BUILTINS_LOCATION;
}

location_t make_location(location_t caret, location_t start, location_t finish) {
  location_t pure_loc = get_pure_location(caret);
  source_range src_range;
  src_range.m_start = get_start(start);
  src_range.m_finish = get_finish(finish);
  return get_combined_adhoc_loc(line_table, pure_loc, src_range, nullptr);
}

location_t make_location(location_t caret, source_range src_range) {
  location_t pure_loc = get_pure_location(caret);
  return get_combined_adhoc_loc(line_table, pure_loc, src_range, nullptr);
}

// Nothing is cached until source quoting reads files.
void diagnostic_file_cache_fini() {}

// Reading source lines needs the file cache.
char_span location_get_source_line(const char *, int) { fancy_abort(__FILE__, __LINE__, __func__); }

// ---------------------------------------------------------------------------
// Dumps of the whole location database.

// Scales a size for the statistics: a blank unit below 10240, then 'k' up
// to 0x9FFFFF, then 'M'.
static unsigned long scale_value(long x) {
  unsigned long v = (unsigned long)x;
  if (v < 10240)
    return v;
  if (v <= 0x9FFFFF)
    return v / 1024;
  return v / (1024 * 1024);
}

static char scale_label(long x) {
  unsigned long v = (unsigned long)x;
  if (v < 10240)
    return ' ';
  if (v <= 0x9FFFFF)
    return 'k';
  return 'M';
}

static void print_scaled(const char *label, long value) {
  std::fprintf(stderr, "%-37s%5lu%c\n", label, scale_value(value), scale_label(value));
}

void dump_line_table_statistics() {
  if (line_table == nullptr)
    return;
  linemap_stats s;
  linemap_get_statistics(line_table, &s);
  long total_allocated = s.ordinary_maps_allocated_size + s.macro_maps_allocated_size + s.macro_maps_locations_size;
  long total_used = s.ordinary_maps_used_size + s.macro_maps_used_size + s.macro_maps_locations_size;

  std::fprintf(stderr, "%-47s%5ld\n", "Number of expanded macros:", s.num_expanded_macros);
  if (s.num_expanded_macros != 0)
    std::fprintf(stderr, "%-47s%5ld\n", "Average number of tokens per macro expansion:",
                 s.num_macro_tokens / s.num_expanded_macros);
  std::fprintf(stderr, "\nLine Table allocations during the compilation process\n");
  print_scaled("Number of ordinary maps used:", s.num_ordinary_maps_used);
  print_scaled("Ordinary map used size:", s.ordinary_maps_used_size);
  print_scaled("Number of ordinary maps allocated:", s.num_ordinary_maps_allocated);
  print_scaled("Ordinary maps allocated size:", s.ordinary_maps_allocated_size);
  print_scaled("Number of macro maps used:", s.num_macro_maps_used);
  print_scaled("Macro maps used size:", s.macro_maps_used_size);
  print_scaled("Macro maps locations size:", s.macro_maps_locations_size);
  print_scaled("Macro maps size:", s.macro_maps_used_size + s.macro_maps_locations_size);
  print_scaled("Duplicated maps locations size:", s.duplicated_macro_maps_locations_size);
  print_scaled("Total allocated maps size:", total_allocated);
  print_scaled("Total used maps size:", total_used);
  print_scaled("Ad-hoc table size:", s.adhoc_table_size);
  print_scaled("Ad-hoc table entries used:", s.adhoc_table_entries_used);
  print_scaled("optimized_ranges:", line_table->num_optimized_ranges);
  print_scaled("unoptimized_ranges:", line_table->num_unoptimized_ranges);
  std::fprintf(stderr, "\n");
}

static void dump_location_range(FILE *stream, location_t start, location_t end) {
  std::fprintf(stream, "  location_t interval: %u <= loc < %u\n", start, end);
}

static void dump_labelled_location_range(FILE *stream, const char *name, location_t start, location_t end) {
  std::fprintf(stream, "%s\n", name);
  dump_location_range(stream, start, end);
  std::fprintf(stream, "\n");
}

static int decimal_width(unsigned int value) {
  int width = 1;
  while (value >= 10) {
    value /= 10;
    width++;
  }
  return width;
}

// The lines of an ordinary map with their locations, each followed by rows
// of the digits of its columns' locations.
static void dump_map_lines(FILE *stream, const line_map_ordinary *map, location_t end_location) {
  unsigned int range_step = 1U << map->m_range_bits;
  for (std::uint64_t l = map->start_location; l < end_location; l += range_step) {
    location_t loc = (location_t)l;
    if (SOURCE_COLUMN(map, loc) != 0)
      continue;
    int line = (int)SOURCE_LINE(map, loc);
    char_span line_text = location_get_source_line(map->to_file, line);
    if (!line_text)
      break;
    std::fprintf(stream, "%s:%3i|loc:%5i|%.*s\n", map->to_file, line, (int)loc, (int)line_text.length(),
                 line_text.get_buffer());

    int line_width = decimal_width((unsigned int)line);
    int loc_width = decimal_width(loc);
    int indent = 6 + (int)std::strlen(map->to_file) + (line_width > 3 ? line_width : 3) +
                 (loc_width > 5 ? loc_width : 5);
    std::uint64_t columns = (std::uint64_t(1) << map->m_column_and_range_bits) - 1;
    if (line_text.length() + 1 < columns)
      columns = line_text.length() + 1;
    static const unsigned int divisors[] = {1000, 100, 10, 1};
    for (unsigned int divisor : divisors) {
      if (end_location < divisor)
        continue;
      std::fprintf(stream, "%*c", indent, ' ');
      std::fputc('|', stream);
      for (std::uint64_t column = 1; column < columns; column++) {
        location_t column_loc = loc + (location_t)(column << map->m_range_bits);
        std::fputc('0' + (column_loc / divisor) % 10, stream);
      }
      std::fputc('\n', stream);
    }
  }
  std::fprintf(stream, "\n");
}

void dump_location_info(FILE *stream) {
  static const char *const reason_names[] = {"LC_ENTER", "LC_LEAVE", "LC_RENAME", "LC_RENAME_VERBATIM",
                                             "LC_RENAME_MACRO"};
  if (line_table == nullptr)
    return;
  dump_labelled_location_range(stream, "RESERVED LOCATIONS", 0, RESERVED_LOCATION_COUNT);

  unsigned int used = LINEMAPS_ORDINARY_USED(line_table);
  for (unsigned int idx = 0; idx < used; idx++) {
    const line_map_ordinary *map = &line_table->info_ordinary.maps[idx];
    location_t end_location =
        idx + 1 < used ? line_table->info_ordinary.maps[idx + 1].start_location : line_table->highest_location;
    std::fprintf(stream, "ORDINARY MAP: %i\n", (int)idx);
    dump_location_range(stream, map->start_location, end_location);
    std::fprintf(stream, "  file: %s\n", map->to_file);
    std::fprintf(stream, "  starting at line: %i\n", (int)map->to_line);
    std::fprintf(stream, "  column and range bits: %i\n", (int)map->m_column_and_range_bits);
    std::fprintf(stream, "  column bits: %i\n", (int)(map->m_column_and_range_bits - map->m_range_bits));
    std::fprintf(stream, "  range bits: %i\n", (int)map->m_range_bits);
    std::fprintf(stream, "  reason: %d (%s)\n", (int)map->reason,
                 map->reason <= LC_ENTER_MACRO ? reason_names[map->reason] : "Unknown");
    const line_map_ordinary *includer = linemap_included_from_linemap(line_table, map);
    std::fprintf(stream, "  included from location: %d", (int)map->included_from);
    if (includer)
      std::fprintf(stream, " (in ordinary map %d)", (int)(includer - line_table->info_ordinary.maps));
    std::fprintf(stream, "\n");
    dump_map_lines(stream, map, end_location);
  }

  dump_labelled_location_range(stream, "UNALLOCATED LOCATIONS", line_table->highest_location,
                               LINEMAPS_MACRO_LOWEST_LOCATION(line_table));

  // Macro maps in increasing location order: from the last made.
  for (unsigned int i = LINEMAPS_MACRO_USED(line_table); i-- > 0;) {
    const line_map_macro *map = &line_table->info_macro.maps[i];
    location_t end_location = i > 0 ? line_table->info_macro.maps[i - 1].start_location : MAX_LOCATION_T + 1;
    std::fprintf(stream, "MACRO %i: %s (%u tokens)\n", (int)i, linemap_map_get_macro_name(map), map->n_tokens);
    dump_location_range(stream, map->start_location, end_location);
    inform(map->expansion, "expansion point is location %i", (int)map->expansion);
    std::fprintf(stream, "  map->start_location: %u\n", map->start_location);
    std::fprintf(stream, "  macro_locations:\n");
    for (unsigned int t = 0; t < map->n_tokens; t++) {
      location_t x = map->macro_locations[2 * t];
      location_t y = map->macro_locations[2 * t + 1];
      std::fprintf(stream, "    %u: %u, %u\n", t, x, y);
      if (x == y) {
        if (x >= map->start_location && x - map->start_location < map->n_tokens)
          std::fprintf(stream, "x-location == y-location == %u encodes token # %u\n", x, x - map->start_location);
        else
          inform(x, "token %u has x-location == y-location == %u", t, x);
      } else {
        inform(x, "token %u has x-location == %u", t, x);
        inform(x, "token %u has y-location == %u", t, y);
      }
    }
    std::fprintf(stream, "\n");
  }

  dump_labelled_location_range(stream, "MAX_LOCATION_T", MAX_LOCATION_T, MAX_LOCATION_T + 1);
  dump_labelled_location_range(stream, "AD-HOC LOCATIONS", MAX_LOCATION_T + 1, 0xFFFFFFFF);
}
