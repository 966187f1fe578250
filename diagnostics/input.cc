#include "diagnostics/input.h"

#include <cstring>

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
