// Source locations: the 32-bit location handle, the location database
// (the line maps) that hands such handles out while a source is read and
// turns them back into file, line and column, its statistics and dumps, and
// what a diagnostic carries about where it applies: the rich_location with
// its ranges, labels and fix-it hints.
//
// This is the preprocessor's interface to the database, and the
// diagnostics' one; anything above the support library may include it.
// The reserved locations 0 (none) and 1 (built-in) are answered without a
// database, so a null set is fine for them; any other location with a null
// set is an internal error.
#ifndef XOL_DIAGNOSTICS_LINE_MAP_H
#define XOL_DIAGNOSTICS_LINE_MAP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/xmalloc.h"

typedef unsigned int location_t;
typedef unsigned int linenum_type;

// Reserved locations.
const location_t UNKNOWN_LOCATION = 0;
const location_t BUILTINS_LOCATION = 1;
const location_t RESERVED_LOCATION_COUNT = 2;

// Boundaries of the location space.
const location_t LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES = 0x50000000;
const location_t LINE_MAP_MAX_LOCATION_WITH_COLS = 0x60000000;
const location_t LINE_MAP_MAX_LOCATION = 0x70000000;
const location_t MAX_LOCATION_T = 0x7FFFFFFF;
const unsigned int LINE_MAP_MAX_COLUMN_NUMBER = 1U << 12;

// A location with bit 31 set indexes the ad-hoc table.
inline bool IS_ADHOC_LOC(location_t loc) { return (loc & ~MAX_LOCATION_T) != 0; }

struct source_range {
  location_t m_start;
  location_t m_finish;

  static source_range from_location(location_t loc) {
    source_range result;
    result.m_start = loc;
    result.m_finish = loc;
    return result;
  }
};

enum lc_reason {
  LC_ENTER = 0,
  LC_LEAVE,
  LC_RENAME,
  LC_RENAME_VERBATIM,
  LC_ENTER_MACRO,
  LC_HWM
};

enum location_resolution_kind {
  LRK_MACRO_EXPANSION_POINT = 0,
  LRK_SPELLING_LOCATION,
  LRK_MACRO_DEFINITION_LOCATION
};

// The identifier record at the start of every preprocessor hash node: the
// line maps name a macro through it and never look further into the node,
// which stays incomplete here.
struct ht_identifier {
  const unsigned char *str;
  unsigned int len;
  unsigned int hash_value;
};
struct cpp_hashnode;

// The first location of a map.
struct line_map {
  location_t start_location;
};

// A run of lines of one file.  Its locations run from start_location up to
// the next ordinary map's start (the last map: up to highest_location);
// each line takes 1 << m_column_and_range_bits of them, of which the low
// m_range_bits hold a packed range.  A map with range bits starts at a
// multiple of 1 << m_range_bits.
struct line_map_ordinary : public line_map {
  unsigned int reason : 8;  // lc_reason
  unsigned int sysp : 8;    // 0 ordinary, 1 system header, 2 implicitly "C"
  unsigned int m_column_and_range_bits : 8;
  unsigned int m_range_bits : 8;
  const char *to_file;       // not owned
  linenum_type to_line;      // the line of start_location
  location_t included_from;  // column 0 of the inclusion line; 0 for a main file
};

// One macro expansion: token i has the location start_location + i.
struct line_map_macro : public line_map {
  unsigned int n_tokens;
  cpp_hashnode *macro;
  // 2 * n_tokens entries, owned by the set: where token i was spelt (2i)
  // and its place in the macro's definition (2i + 1).
  location_t *macro_locations;
  location_t expansion;
};

inline bool MAIN_FILE_P(const line_map_ordinary *map) { return map->included_from == 0; }

inline linenum_type SOURCE_LINE(const line_map_ordinary *map, location_t loc) {
  return ((loc - map->start_location) >> map->m_column_and_range_bits) + map->to_line;
}

inline unsigned int SOURCE_COLUMN(const line_map_ordinary *map, location_t loc) {
  return ((loc - map->start_location) & ((1U << map->m_column_and_range_bits) - 1)) >>
         map->m_range_bits;
}

// Map arrays: plain arrays grown through the set's reallocator.  Ordinary
// maps are in increasing start order, macro maps in decreasing start order
// (each new one just below the lowest so far).  cache is the index of the
// last map found, below used whenever used is non-zero.
struct maps_info_ordinary {
  line_map_ordinary *maps;
  unsigned int allocated;
  unsigned int used;
  unsigned int cache;
};

struct maps_info_macro {
  line_map_macro *maps;
  unsigned int allocated;
  unsigned int used;
  unsigned int cache;
};

// An ad-hoc triple as a client sees it (the hash, equality and fix-up
// functions below take this one).
struct location_adhoc_data {
  location_t locus;
  source_range src_range;
  void *data;
};

// An ad-hoc entry as the table keeps it.  Almost no entry has data, so the
// pointer is not stored here: a stored locus is never an ad-hoc location,
// and its bit 31 (ADHOC_ENTRY_HAS_DATA) says the entry has a pointer in the
// map's data_refs.
struct location_adhoc_entry {
  location_t locus;
  location_t start;
  location_t finish;
};
const location_t ADHOC_ENTRY_HAS_DATA = 0x80000000u;

// The data pointer of entry number entry.
struct location_adhoc_data_ref {
  unsigned int entry;
  void *data;
};

// The index that finds an ad-hoc entry from its triple (line-map.cc says
// how).  Open addressing over entry numbers with each entry's hash beside
// it, for the entries outside the runs; a run is a stretch of entries each
// with a locus in the gap between the stored loci, on one side of it:
// low runs ascend, high runs descend.  Its storage is the line maps' own
// (xmalloc), never the client's reallocator.
struct adhoc_slot {
  unsigned int hash;
  unsigned int entry;  // entry number + 1; 0 marks a free slot
};

struct adhoc_run {
  unsigned int first, end;  // entries [first, end)
  location_t first_locus;   // the locus of entry first
};

struct adhoc_run_list {
  adhoc_run *runs;  // in the order they were closed
  unsigned int n, allocated;
};

struct location_adhoc_index {
  // A power of two of slots, at most half of them used.
  adhoc_slot *slots;
  unsigned int size, used;
  // Entries outside the table: the closed runs of each side, then the
  // open run [open_run, curr_loc), which is on the high side when
  // open_high.  run_entries counts the closed runs'.
  adhoc_run_list low, high;
  unsigned int run_entries;
  unsigned int open_run;
  bool open_high;
  // The gap: no stored locus lies in [gap_lo, gap_hi), which starts as
  // every location.
  std::uint64_t gap_lo, gap_hi;
  // Run searches since the runs last went into the table.
  unsigned int searches;
};

// The ad-hoc table: entries[0 .. curr_loc) are the entries, identical
// triples sharing one; data_refs[0 .. data_refs_used) are the data pointers
// of the entries that have one, in increasing entry order.  Both arrays are
// the database's storage, grown through the set's reallocator.  index
// holds entry numbers, not pointers, so a move of the entries needs no
// fix-up; linemap_init makes it, the destructor frees it, and
// rebuild_location_adhoc_htab makes a new one from the entries without
// looking at the old pointer (which may have been read back from storage).
struct location_adhoc_data_map {
  struct location_adhoc_index *index;
  location_t curr_loc;
  unsigned int allocated;
  // Entries below this one lie on pages made present ahead of the writes;
  // the inline append writes only there, the full one makes the next stretch
  // ready.  It may lag allocated (or be 0 in a record that was copied in).
  unsigned int ready;
  location_adhoc_entry *entries;
  location_adhoc_data_ref *data_refs;
  unsigned int data_refs_used;
  unsigned int data_refs_allocated;
};

typedef void *(*line_map_realloc)(void *, std::size_t);
typedef std::size_t (*line_map_round_alloc_size_func)(std::size_t);

// The location database.  linemap_init fills it; highest_location only
// grows.  Maps are never removed, but pointers to maps are valid only until
// the next map is added.  The map arrays, the macro locations and the
// ad-hoc arrays are freed by the destructor when the reallocator is the
// default xrealloc; a client's reallocator keeps its storage.
class line_maps {
 public:
  line_maps();
  ~line_maps();
  line_maps(const line_maps &) = delete;
  line_maps &operator=(const line_maps &) = delete;

  maps_info_ordinary info_ordinary;
  maps_info_macro info_macro;
  unsigned int depth;  // include depth: 1 inside the main file
  bool trace_includes;
  location_t highest_location;
  location_t highest_line;  // column 0 of the current line
  unsigned int max_column_hint;
  line_map_realloc reallocator;                     // xrealloc unless the client sets one
  line_map_round_alloc_size_func round_alloc_size;  // null: sizes stay as requested
  struct location_adhoc_data_map location_adhoc_data_map;
  location_t builtin_location;
  bool seen_line_directive;
  // Packed-range bits of new lines, at most 8; set by the client before its
  // first map, since map starts are aligned to it.
  unsigned int default_range_bits;
  unsigned int num_optimized_ranges;
  unsigned int num_unoptimized_ranges;
  // Macro maps' location arrays are carved from chunks taken from the
  // reallocator: an expansion then costs no allocation of its own.  The
  // chunks form a list through their first word; macro_loc_free points at
  // macro_loc_room unused entries of the newest one.
  void *macro_loc_chunks;
  location_t *macro_loc_free;
  std::size_t macro_loc_room;
};

// Statistics of a database's memory (linemap_get_statistics).
struct linemap_stats {
  long num_ordinary_maps_allocated;
  long num_ordinary_maps_used;
  long ordinary_maps_allocated_size;
  long ordinary_maps_used_size;
  long num_expanded_macros;
  long num_macro_tokens;
  long num_macro_maps_used;
  long macro_maps_allocated_size;
  long macro_maps_used_size;
  long macro_maps_locations_size;
  long duplicated_macro_maps_locations_size;
  long adhoc_table_size;
  long adhoc_table_entries_used;
};

// Process-wide counts of macro expansions and of their tokens, kept by the
// preprocessor library.
extern unsigned num_expanded_macros_counter;
extern unsigned num_macro_tokens_counter;

// A location expanded for printing.
struct expanded_location {
  const char *file;  // null for location 0
  int line;
  int column;
  void *data;
  bool sysp;
};

enum location_aspect {
  LOCATION_ASPECT_CARET,
  LOCATION_ASPECT_START,
  LOCATION_ASPECT_FINISH
};

// ---------------------------------------------------------------------------
// Building the database.

void linemap_init(line_maps *set, location_t builtin_location);
// A new ordinary map; null when leaving the main file (a null TO_FILE
// lowers the depth, a named one is refused).
const line_map_ordinary *linemap_add(line_maps *set, enum lc_reason reason, unsigned int sysp,
                                     const char *to_file, linenum_type to_line);
// Column 0 of a new current line; 0 once the locations are exhausted.
location_t linemap_line_start(line_maps *set, linenum_type to_line, unsigned int max_column_hint);
// The location of TO_COLUMN on the current line.  Every token's start and
// finish comes through here, so the common case is inline: a column the
// current line's encoding holds.  The full function starts the line anew
// for a longer line and knows the limits of the location space.
location_t linemap_position_for_column_full(line_maps *set, unsigned int to_column);
inline location_t linemap_position_for_column(line_maps *set, unsigned int to_column) {
  if (set != nullptr && to_column < set->max_column_hint && set->info_ordinary.used != 0) {
    const line_map_ordinary *map = &set->info_ordinary.maps[set->info_ordinary.used - 1];
    location_t r = set->highest_line + (to_column << map->m_range_bits);
    if (r >= set->highest_location)
      set->highest_location = r;
    return r;
  }
  return linemap_position_for_column_full(set, to_column);
}
location_t linemap_position_for_line_and_column(line_maps *set, const line_map_ordinary *map,
                                                linenum_type line, unsigned int column);
location_t linemap_position_for_loc_and_offset(line_maps *set, location_t loc,
                                               unsigned int column_offset);
// A new macro map of NUM_TOKENS locations, null when they would fall below
// LINE_MAP_MAX_LOCATION.
const line_map_macro *linemap_enter_macro(line_maps *set, cpp_hashnode *macro_node,
                                          location_t expansion, unsigned int num_tokens);
location_t linemap_add_macro_token(const line_map_macro *map, unsigned int token_no,
                                   location_t orig_loc, location_t orig_parm_replacement_loc);

// ---------------------------------------------------------------------------
// Queries.

inline unsigned int LINEMAPS_ORDINARY_USED(const line_maps *set) { return set->info_ordinary.used; }
inline unsigned int LINEMAPS_MACRO_USED(const line_maps *set) { return set->info_macro.used; }
inline const line_map_ordinary *LINEMAPS_LAST_ORDINARY_MAP(const line_maps *set) {
  return set->info_ordinary.used ? &set->info_ordinary.maps[set->info_ordinary.used - 1] : nullptr;
}
// The lowest macro location; 0x80000000 while there is no macro map.
inline location_t LINEMAPS_MACRO_LOWEST_LOCATION(const line_maps *set) {
  return set->info_macro.used ? set->info_macro.maps[set->info_macro.used - 1].start_location
                              : MAX_LOCATION_T + 1;
}

// linemap_line_start (SET, the current line + 1, MAX_COLUMN_HINT): the
// line after the current one, which the lexer starts at every line end.
// Inline where the line goes on in the current encoding, exactly as the
// full function would go on; the full function decides every other case.
inline location_t linemap_next_line_start(line_maps *set, unsigned int max_column_hint) {
  if (set != nullptr && set->info_ordinary.used != 0) {
    const line_map_ordinary *map = &set->info_ordinary.maps[set->info_ordinary.used - 1];
    unsigned int column_bits = map->m_column_and_range_bits - map->m_range_bits;
    location_t highest = set->highest_location;
    if (SOURCE_LINE(map, set->highest_line) != (linenum_type)-1 && max_column_hint < (1U << column_bits) &&
        !(max_column_hint <= 80 && column_bits >= 10) &&
        !(highest > LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && map->m_range_bits > 0) &&
        !(highest > LINE_MAP_MAX_LOCATION_WITH_COLS && (set->max_column_hint || highest >= LINE_MAP_MAX_LOCATION))) {
      std::uint64_t r = set->highest_line + (std::uint64_t(1) << map->m_column_and_range_bits);
      if (r < LINE_MAP_MAX_LOCATION) {
        set->highest_line = (location_t)r;
        if (r > set->highest_location)
          set->highest_location = (location_t)r;
        return (location_t)r;
      }
    }
  }
  return linemap_line_start(set, SOURCE_LINE(LINEMAPS_LAST_ORDINARY_MAP(set), set->highest_line) + 1,
                            max_column_hint);
}

const line_map *linemap_lookup(line_maps *set, location_t loc);
const line_map_ordinary *linemap_included_from_linemap(line_maps *set,
                                                       const line_map_ordinary *map);
void linemap_check_files_exited(line_maps *set);
bool linemap_tracks_macro_expansion_locs_p(line_maps *set);
bool linemap_macro_expansion_map_p(const line_map *map);
bool linemap_location_from_macro_expansion_p(const line_maps *set, location_t loc);
bool linemap_location_from_macro_definition_p(line_maps *set, location_t loc);
location_t linemap_macro_map_loc_unwind_toward_spelling(line_maps *set, const line_map_macro *map,
                                                        location_t loc);
location_t linemap_resolve_location(line_maps *set, location_t loc,
                                    enum location_resolution_kind lrk,
                                    const line_map_ordinary **loc_map);
location_t linemap_unwind_toward_expansion(line_maps *set, location_t loc, const line_map **map);
location_t linemap_unwind_to_first_non_reserved_loc(line_maps *set, location_t loc,
                                                    const line_map **map);
expanded_location linemap_expand_location(line_maps *set, const line_map *map, location_t loc);
int linemap_compare_locations(line_maps *set, location_t pre, location_t post);
bool linemap_location_in_system_header_p(line_maps *set, location_t loc);
int linemap_get_expansion_line(line_maps *set, location_t loc);
const char *linemap_get_expansion_filename(line_maps *set, location_t loc);
const char *linemap_map_get_macro_name(const line_map_macro *map);
bool linemap_get_file_highest_location(line_maps *set, const char *file_name, location_t *loc);

// True when PRE comes before POST or equals it.
inline bool linemap_location_before_p(line_maps *set, location_t pre, location_t post) {
  return linemap_compare_locations(set, pre, post) >= 0;
}

// ---------------------------------------------------------------------------
// Ad-hoc locations and ranges.

location_t get_combined_adhoc_loc(line_maps *set, location_t locus, source_range src_range,
                                  void *data);
// get_combined_adhoc_loc (SET, START, {START, FINISH}, nullptr): the range
// of a token just read.  Its start is on the current line, in the newest
// ordinary map, which the last lookup found too unless a lookup of older
// text came between; a short range then packs into the start's low bits
// without a lookup, exactly as the full function would pack it.
inline location_t linemap_range_location(line_maps *set, location_t start, location_t finish) {
  if (set != nullptr && !IS_ADHOC_LOC(start) && start >= RESERVED_LOCATION_COUNT && finish >= start &&
      start < LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && set->info_ordinary.used != 0 &&
      set->info_ordinary.cache == set->info_ordinary.used - 1) {
    const line_map_ordinary *map = &set->info_ordinary.maps[set->info_ordinary.used - 1];
    if (start >= map->start_location && finish < LINEMAPS_MACRO_LOWEST_LOCATION(set)) {
      unsigned int col_diff = (finish - start) >> map->m_range_bits;
      if (col_diff < (1U << map->m_range_bits)) {
        set->num_optimized_ranges++;
        return start | col_diff;
      }
    }
  }
  // Past the packed ranges every token that is longer than its start needs
  // an entry.  The lexer's starts ascend, so the new one lies in the index's
  // gap on its low side and is appended there, as the full function would
  // append it, while the array has room on pages already made present.
  if (set != nullptr && !IS_ADHOC_LOC(start) && start >= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES) {
    if (finish == start)
      return start;
    location_adhoc_data_map *adhoc = &set->location_adhoc_data_map;
    location_adhoc_index *ix = adhoc->index;
    if (ix != nullptr && !ix->open_high && ix->gap_lo <= start && start < ix->gap_hi &&
        start < LINEMAPS_MACRO_LOWEST_LOCATION(set) && adhoc->curr_loc < adhoc->ready &&
        adhoc->curr_loc < adhoc->allocated && adhoc->curr_loc < MAX_LOCATION_T) {
      set->num_unoptimized_ranges++;
      ix->gap_lo = std::uint64_t(start) + 1;
      location_adhoc_entry &entry = adhoc->entries[adhoc->curr_loc];
      entry.locus = start;
      entry.start = start;
      entry.finish = finish;
      return 0x80000000u | adhoc->curr_loc++;
    }
  }
  source_range range;
  range.m_start = start;
  range.m_finish = finish;
  return get_combined_adhoc_loc(set, start, range, nullptr);
}
void *get_data_from_adhoc_loc(const line_maps *set, location_t loc);
location_t get_location_from_adhoc_loc(const line_maps *set, location_t loc);
void rebuild_location_adhoc_htab(line_maps *set);
// Frees an index that rebuild_location_adhoc_htab replaced.
void location_adhoc_index_delete(location_adhoc_index *index);
source_range get_range_from_loc(line_maps *set, location_t loc);
bool pure_location_p(line_maps *set, location_t loc);
location_t get_pure_location(line_maps *set, location_t loc);

// Hash, equality and pointer fix-up of ad-hoc triples, for a client that
// keeps its own table of pointers to location_adhoc_data records (an htab
// and htab_traverse).
unsigned int location_adhoc_data_hash(const void *l);
int location_adhoc_data_eq(const void *l1, const void *l2);
int location_adhoc_data_update(void **slot, void *data);

// Expansion at the spelling point; supplied by the client of the database
// (the location part of input).
expanded_location linemap_client_expand_location_to_spelling_point(location_t loc,
                                                                   enum location_aspect aspect);

// ---------------------------------------------------------------------------
// Statistics and dumps.  The last two work on the global line_table and
// live with the location part of input, which owns it; a null table prints
// nothing.

void linemap_get_statistics(line_maps *set, linemap_stats *s);
void linemap_dump(FILE *stream, line_maps *set, unsigned int ix, bool is_macro);
void line_table_dump(FILE *stream, line_maps *set, unsigned int num_ordinary, unsigned int num_macro);
void linemap_dump_location(line_maps *set, location_t loc, FILE *stream);
void dump_line_table_statistics();
void dump_location_info(FILE *stream);

// ---------------------------------------------------------------------------
// Rich locations.

enum range_display_kind {
  SHOW_RANGE_WITH_CARET,
  SHOW_RANGE_WITHOUT_CARET,
  SHOW_LINES_WITHOUT_RANGE
};

// A text for a label, with whether the receiver must free it.
struct label_text {
  label_text() : m_buffer(nullptr), m_caller_owned(false) {}
  label_text(char *buffer, bool caller_owned) : m_buffer(buffer), m_caller_owned(caller_owned) {}

  static label_text borrow(const char *buffer) { return label_text(const_cast<char *>(buffer), false); }
  static label_text take(char *buffer) { return label_text(buffer, true); }

  void maybe_free() {
    if (m_caller_owned)
      std::free(m_buffer);
  }

  char *m_buffer;
  bool m_caller_owned;
};

// The text to show under a range.
class range_label {
 public:
  virtual ~range_label() {}
  virtual label_text get_text(unsigned range_idx) const = 0;
};

// A label with a fixed text.
class text_range_label : public range_label {
 public:
  explicit text_range_label(const char *text) : m_text(text) {}
  label_text get_text(unsigned) const override { return label_text::borrow(m_text); }

 private:
  const char *m_text;
};

struct location_range {
  location_t m_loc;
  enum range_display_kind m_range_display_kind;
  const range_label *m_label;
};

// A vector of trivially copyable elements whose first NUM_EMBEDDED live in
// the object itself; the rest go to a heap array that starts at 16 and
// doubles.
template <typename T, int NUM_EMBEDDED>
class semi_embedded_vec {
 public:
  semi_embedded_vec() : m_num(0), m_alloc(0), m_extra(nullptr) {}
  ~semi_embedded_vec() { std::free(m_extra); }
  semi_embedded_vec(const semi_embedded_vec &) = delete;
  semi_embedded_vec &operator=(const semi_embedded_vec &) = delete;

  void push(const T &value);
  int count() const { return m_num; }
  T &operator[](int idx) { return idx < NUM_EMBEDDED ? m_embedded[idx] : m_extra[idx - NUM_EMBEDDED]; }
  const T &operator[](int idx) const {
    return idx < NUM_EMBEDDED ? m_embedded[idx] : m_extra[idx - NUM_EMBEDDED];
  }
  void truncate(int len) { m_num = len; }
  // Capacity of the heap part (0 while everything is inline).
  int heap_capacity() const { return m_alloc; }

 private:
  int m_num;
  T m_embedded[NUM_EMBEDDED];
  int m_alloc;
  T *m_extra;
};

template <typename T, int NUM_EMBEDDED>
void semi_embedded_vec<T, NUM_EMBEDDED>::push(const T &value) {
  if (m_num < NUM_EMBEDDED) {
    m_embedded[m_num++] = value;
    return;
  }
  int idx = m_num - NUM_EMBEDDED;
  if (m_alloc == 0) {
    m_alloc = 16;
    m_extra = XNEWVEC(T, m_alloc);
  } else if (idx >= m_alloc) {
    m_alloc *= 2;
    m_extra = XRESIZEVEC(T, m_extra, m_alloc);
  }
  m_extra[idx] = value;
  m_num++;
}

// One proposed edit: replace the half-open range [start, next_loc) by the
// text; start equal to next_loc is an insertion.
class fixit_hint {
 public:
  fixit_hint(location_t start, location_t next_loc, const char *new_content);
  ~fixit_hint();
  fixit_hint(const fixit_hint &) = delete;
  fixit_hint &operator=(const fixit_hint &) = delete;

  bool affects_line_p(const char *file, int line) const;
  location_t get_start_loc() const { return m_start; }
  location_t get_next_loc() const { return m_next_loc; }
  bool maybe_append(location_t start, location_t next_loc, const char *new_content);
  const char *get_string() const { return m_bytes; }
  std::size_t get_length() const { return m_len; }
  bool insertion_p() const { return m_start == m_next_loc; }
  bool ends_with_newline_p() const;

 private:
  location_t m_start;
  location_t m_next_loc;
  char *m_bytes;
  std::size_t m_len;
};

// A primary location with further ranges and fix-it hints.
class rich_location {
 public:
  static const int STATICALLY_ALLOCATED_RANGES = 3;
  static const int MAX_STATIC_FIXIT_HINTS = 2;

  rich_location(line_maps *set, location_t loc, const range_label *label = nullptr);
  ~rich_location();
  rich_location(const rich_location &) = delete;
  rich_location &operator=(const rich_location &) = delete;

  location_t get_loc() const { return get_loc(0); }
  location_t get_loc(unsigned int idx) const;

  void add_range(location_t loc, enum range_display_kind range_display_kind = SHOW_RANGE_WITH_CARET,
                 const range_label *label = nullptr);
  void set_range(unsigned int idx, location_t loc, enum range_display_kind range_display_kind);

  unsigned int get_num_locations() const { return (unsigned int)m_ranges.count(); }
  const location_range *get_range(unsigned int idx) const;
  location_range *get_range(unsigned int idx);

  expanded_location get_expanded_location(unsigned int idx);
  void override_column(int column);
  // The column set by override_column; 0 when range 0 keeps its own.
  int get_column_override() const { return m_column_override; }

  // Fix-it hints.  Each form without a location uses range 0's.
  void add_fixit_insert_before(const char *new_content) { add_fixit_insert_before(get_loc(), new_content); }
  void add_fixit_insert_before(location_t where, const char *new_content);
  void add_fixit_insert_after(const char *new_content) { add_fixit_insert_after(get_loc(), new_content); }
  void add_fixit_insert_after(location_t where, const char *new_content);
  void add_fixit_remove() { add_fixit_remove(get_loc()); }
  void add_fixit_remove(location_t where);
  void add_fixit_remove(source_range src_range);
  void add_fixit_replace(const char *new_content) { add_fixit_replace(get_loc(), new_content); }
  void add_fixit_replace(location_t where, const char *new_content);
  void add_fixit_replace(source_range src_range, const char *new_content);

  unsigned int get_num_fixit_hints() const { return (unsigned int)m_fixit_hints.count(); }
  fixit_hint *get_fixit_hint(int idx) const;
  fixit_hint *get_last_fixit_hint() const;
  bool seen_impossible_fixit_p() const { return m_seen_impossible_fixit; }

  void fixits_cannot_be_auto_applied() { m_fixits_cannot_be_auto_applied = true; }
  bool fixits_can_be_auto_applied_p() const { return !m_fixits_cannot_be_auto_applied; }

  bool reject_impossible_fixit(location_t where);
  void stop_supporting_fixits();
  void maybe_add_fixit(location_t start, location_t next_loc, const char *new_content);

  // Storage of the ranges and hints, for inspection.
  const semi_embedded_vec<location_range, STATICALLY_ALLOCATED_RANGES> &ranges() const { return m_ranges; }
  const semi_embedded_vec<fixit_hint *, MAX_STATIC_FIXIT_HINTS> &fixit_hints() const {
    return m_fixit_hints;
  }

 protected:
  line_maps *m_line_table;
  semi_embedded_vec<location_range, STATICALLY_ALLOCATED_RANGES> m_ranges;
  int m_column_override;
  bool m_have_expanded_location;
  expanded_location m_expanded_location;
  semi_embedded_vec<fixit_hint *, MAX_STATIC_FIXIT_HINTS> m_fixit_hints;
  bool m_seen_impossible_fixit;
  bool m_fixits_cannot_be_auto_applied;
};

#endif
