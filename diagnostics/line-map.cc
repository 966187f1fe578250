#include "diagnostics/line-map.h"

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "support/filename_cmp.h"
#include "support/hashtab.h"
#include "support/xstrdup.h"

// ---------------------------------------------------------------------------
// Database entry points.  The reserved locations 0 and 1 never name a map,
// so their answers need no database; anything else must be looked up in
// the maps, which this program does not build yet.

[[noreturn]] static void linemap_needs_maps(const char *function) {
  fancy_abort(__FILE__, __LINE__, function);
}

line_maps::~line_maps() {
  if (location_adhoc_data_map.htab)
    htab_delete(location_adhoc_data_map.htab);
}

location_t linemap_resolve_location(line_maps *, location_t loc, enum location_resolution_kind lrk,
                                    const line_map_ordinary **loc_map) {
  if (IS_ADHOC_LOC(loc) || loc >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  if (lrk != LRK_MACRO_EXPANSION_POINT && lrk != LRK_SPELLING_LOCATION &&
      lrk != LRK_MACRO_DEFINITION_LOCATION)
    linemap_needs_maps(__func__);
  if (loc_map)
    *loc_map = nullptr;
  return loc;
}

location_t linemap_unwind_to_first_non_reserved_loc(line_maps *, location_t loc, const line_map **map) {
  if (IS_ADHOC_LOC(loc) || loc >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  if (map)
    *map = nullptr;
  return loc;
}

expanded_location linemap_expand_location(line_maps *, const line_map *, location_t loc) {
  expanded_location xloc;
  std::memset(&xloc, 0, sizeof xloc);
  if (IS_ADHOC_LOC(loc) || loc >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  // A reserved location has line 0 and column 0.
  return xloc;
}

location_t linemap_position_for_loc_and_offset(line_maps *, location_t loc, unsigned int) {
  if (IS_ADHOC_LOC(loc) || loc >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  return loc;
}

bool linemap_location_in_system_header_p(line_maps *, location_t loc) {
  if (IS_ADHOC_LOC(loc) || loc >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  return false;
}

int linemap_compare_locations(line_maps *, location_t pre, location_t post) {
  if (IS_ADHOC_LOC(pre) || pre >= RESERVED_LOCATION_COUNT || IS_ADHOC_LOC(post) ||
      post >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  return (int)post - (int)pre;
}

const line_map_ordinary *linemap_included_from_linemap(line_maps *, const line_map_ordinary *) {
  linemap_needs_maps(__func__);
}

location_t get_combined_adhoc_loc(line_maps *, location_t locus, source_range src_range, void *data) {
  if (!IS_ADHOC_LOC(locus) && data == nullptr) {
    if (locus == UNKNOWN_LOCATION)
      return UNKNOWN_LOCATION;
    // A range that starts and finishes at the locus needs no entry.
    if (locus == BUILTINS_LOCATION && src_range.m_start == locus && src_range.m_finish == locus)
      return locus;
  }
  linemap_needs_maps(__func__);
}

void *get_data_from_adhoc_loc(const line_maps *, location_t) {
  linemap_needs_maps(__func__);
}

location_t get_location_from_adhoc_loc(const line_maps *, location_t) {
  linemap_needs_maps(__func__);
}

source_range get_range_from_loc(line_maps *, location_t loc) {
  if (IS_ADHOC_LOC(loc) || loc >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  return source_range::from_location(loc);
}

location_t get_pure_location(line_maps *, location_t loc) {
  if (IS_ADHOC_LOC(loc) || loc >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  return loc;
}

bool linemap_get_file_highest_location(line_maps *set, const char *file_name, location_t *loc) {
  if (set == nullptr || set->info_ordinary.used == 0)
    return false;
  for (unsigned int i = set->info_ordinary.used; i-- > 0;) {
    const line_map_ordinary *map = &set->info_ordinary.maps[i];
    if (map->to_file == nullptr || filename_cmp(map->to_file, file_name) != 0)
      continue;
    if (i + 1 == set->info_ordinary.used)
      *loc = set->highest_location;
    else
      *loc = set->info_ordinary.maps[i + 1].start_location - 1;
    return true;
  }
  return false;
}

const line_map *linemap_lookup(line_maps *, location_t loc) {
  if (IS_ADHOC_LOC(loc) || loc >= RESERVED_LOCATION_COUNT)
    linemap_needs_maps(__func__);
  return nullptr;
}

bool linemap_macro_expansion_map_p(const line_map *map) {
  return map != nullptr && map->start_location >= LINE_MAP_MAX_LOCATION;
}

location_t linemap_macro_map_loc_unwind_toward_spelling(line_maps *, const line_map_macro *, location_t) {
  linemap_needs_maps(__func__);
}

// ---------------------------------------------------------------------------
// Fix-it hints.

fixit_hint::fixit_hint(location_t start, location_t next_loc, const char *new_content)
    : m_start(start), m_next_loc(next_loc), m_bytes(xstrdup(new_content)), m_len(std::strlen(new_content)) {}

fixit_hint::~fixit_hint() { std::free(m_bytes); }

bool fixit_hint::affects_line_p(const char *file, int line) const {
  expanded_location exploc_start = linemap_client_expand_location_to_spelling_point(m_start, LOCATION_ASPECT_START);
  if (file != exploc_start.file)
    return false;
  if (line < exploc_start.line)
    return false;
  expanded_location exploc_next_loc =
      linemap_client_expand_location_to_spelling_point(m_next_loc, LOCATION_ASPECT_START);
  if (file != exploc_next_loc.file)
    return false;
  if (line > exploc_next_loc.line)
    return false;
  return true;
}

bool fixit_hint::maybe_append(location_t start, location_t next_loc, const char *new_content) {
  if (start != m_next_loc)
    return false;
  m_next_loc = next_loc;
  std::size_t extra_len = std::strlen(new_content);
  m_bytes = XRESIZEVEC(char, m_bytes, m_len + extra_len + 1);
  std::memcpy(m_bytes + m_len, new_content, extra_len);
  m_len += extra_len;
  m_bytes[m_len] = '\0';
  return true;
}

bool fixit_hint::ends_with_newline_p() const {
  if (m_len == 0)
    return false;
  return m_bytes[m_len - 1] == '\n';
}

// ---------------------------------------------------------------------------
// Rich locations.

rich_location::rich_location(line_maps *set, location_t loc, const range_label *label)
    : m_line_table(set),
      m_column_override(0),
      m_have_expanded_location(false),
      m_seen_impossible_fixit(false),
      m_fixits_cannot_be_auto_applied(false) {
  std::memset(&m_expanded_location, 0, sizeof m_expanded_location);
  add_range(loc, SHOW_RANGE_WITH_CARET, label);
}

rich_location::~rich_location() {
  for (int i = 0; i < m_fixit_hints.count(); i++)
    delete m_fixit_hints[i];
}

location_t rich_location::get_loc(unsigned int idx) const { return get_range(idx)->m_loc; }

const location_range *rich_location::get_range(unsigned int idx) const {
  if (idx >= (unsigned int)m_ranges.count())
    fancy_abort(__FILE__, __LINE__, __func__);
  return &m_ranges[(int)idx];
}

location_range *rich_location::get_range(unsigned int idx) {
  if (idx >= (unsigned int)m_ranges.count())
    fancy_abort(__FILE__, __LINE__, __func__);
  return &m_ranges[(int)idx];
}

void rich_location::add_range(location_t loc, enum range_display_kind range_display_kind,
                              const range_label *label) {
  location_range range;
  range.m_loc = loc;
  range.m_range_display_kind = range_display_kind;
  range.m_label = label;
  m_ranges.push(range);
}

void rich_location::set_range(unsigned int idx, location_t loc, enum range_display_kind range_display_kind) {
  // An index one past the end appends; anything further has no range to
  // change.
  if (idx > (unsigned int)m_ranges.count())
    fancy_abort(__FILE__, __LINE__, __func__);
  if (idx == (unsigned int)m_ranges.count()) {
    add_range(loc, range_display_kind, nullptr);
  } else {
    location_range *locrange = get_range(idx);
    locrange->m_loc = loc;
    locrange->m_range_display_kind = range_display_kind;
  }
  if (idx == 0)
    m_have_expanded_location = false;
}

expanded_location rich_location::get_expanded_location(unsigned int idx) {
  if (idx == 0) {
    // Cache the expansion of the primary location.
    if (!m_have_expanded_location) {
      m_expanded_location = linemap_client_expand_location_to_spelling_point(get_loc(0), LOCATION_ASPECT_CARET);
      if (m_column_override)
        m_expanded_location.column = m_column_override;
      m_have_expanded_location = true;
    }
    return m_expanded_location;
  }
  return linemap_client_expand_location_to_spelling_point(get_loc(idx), LOCATION_ASPECT_CARET);
}

void rich_location::override_column(int column) {
  m_column_override = column;
  m_have_expanded_location = false;
}

void rich_location::add_fixit_insert_before(location_t where, const char *new_content) {
  location_t start = get_range_from_loc(m_line_table, where).m_start;
  maybe_add_fixit(start, start, new_content);
}

void rich_location::add_fixit_insert_after(location_t where, const char *new_content) {
  location_t finish = get_range_from_loc(m_line_table, where).m_finish;
  if (reject_impossible_fixit(finish))
    return;
  location_t next_loc = linemap_position_for_loc_and_offset(m_line_table, finish, 1);
  // The finish cannot be moved on: there is no place after it.
  if (next_loc == finish) {
    stop_supporting_fixits();
    return;
  }
  maybe_add_fixit(next_loc, next_loc, new_content);
}

void rich_location::add_fixit_remove(location_t where) { add_fixit_replace(where, ""); }

void rich_location::add_fixit_remove(source_range src_range) { add_fixit_replace(src_range, ""); }

void rich_location::add_fixit_replace(location_t where, const char *new_content) {
  source_range range = get_range_from_loc(m_line_table, where);
  add_fixit_replace(range, new_content);
}

void rich_location::add_fixit_replace(source_range src_range, const char *new_content) {
  location_t start = get_pure_location(m_line_table, src_range.m_start);
  location_t finish = get_pure_location(m_line_table, src_range.m_finish);
  if (reject_impossible_fixit(start) || reject_impossible_fixit(finish))
    return;
  // The range is half-open: it ends just after its last column.
  location_t next_loc = linemap_position_for_loc_and_offset(m_line_table, finish, 1);
  if (next_loc == finish) {
    stop_supporting_fixits();
    return;
  }
  maybe_add_fixit(start, next_loc, new_content);
}

fixit_hint *rich_location::get_fixit_hint(int idx) const {
  if (idx < 0 || idx >= m_fixit_hints.count())
    fancy_abort(__FILE__, __LINE__, __func__);
  return m_fixit_hints[idx];
}

fixit_hint *rich_location::get_last_fixit_hint() const {
  if (m_fixit_hints.count() > 0)
    return m_fixit_hints[m_fixit_hints.count() - 1];
  return nullptr;
}

bool rich_location::reject_impossible_fixit(location_t where) {
  // Once one hint is refused, the location keeps none.
  if (m_seen_impossible_fixit)
    return true;
  // Locations above this have no column information, or lie inside a
  // macro expansion: no edit can be placed there.
  if (where <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    return false;
  stop_supporting_fixits();
  return true;
}

void rich_location::stop_supporting_fixits() {
  m_seen_impossible_fixit = true;
  for (int i = 0; i < m_fixit_hints.count(); i++)
    delete m_fixit_hints[i];
  m_fixit_hints.truncate(0);
}

void rich_location::maybe_add_fixit(location_t start, location_t next_loc, const char *new_content) {
  if (reject_impossible_fixit(start))
    return;
  if (reject_impossible_fixit(next_loc))
    return;

  // Both ends must lie on one line of one file, in order.
  expanded_location exploc_start = linemap_client_expand_location_to_spelling_point(start, LOCATION_ASPECT_START);
  expanded_location exploc_next_loc =
      linemap_client_expand_location_to_spelling_point(next_loc, LOCATION_ASPECT_START);
  if (exploc_start.file != exploc_next_loc.file || exploc_start.line != exploc_next_loc.line ||
      exploc_start.column > exploc_next_loc.column) {
    stop_supporting_fixits();
    return;
  }

  // A newline is only supported as the end of a whole-line insertion.
  const char *newline = std::strchr(new_content, '\n');
  if (newline) {
    if (start != next_loc || exploc_start.column != 1 || newline[1] != '\0') {
      stop_supporting_fixits();
      return;
    }
  }

  // A hint that starts where the last one ends joins it.
  fixit_hint *prev = get_last_fixit_hint();
  if (prev && !prev->ends_with_newline_p())
    if (prev->maybe_append(start, next_loc, new_content))
      return;

  m_fixit_hints.push(new fixit_hint(start, next_loc, new_content));
}
