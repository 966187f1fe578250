// The location database (its maps, encoding, lookup, resolution and ad-hoc
// table, statistics and per-map dumps) and the rich locations with their
// fix-it hints.  The database owns its map arrays, the macro locations and
// the ad-hoc arrays; file names and macro nodes stay the client's.
#include "diagnostics/line-map.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "support/filename_cmp.h"
#include "support/lbasename.h"
#include "support/xstrdup.h"

unsigned num_expanded_macros_counter;
unsigned num_macro_tokens_counter;

// Internal inconsistencies of the database (and a null set asked about a
// location that needs one) name this unit in the internal error.
#define linemap_fail() fancy_abort(__FILE__, __LINE__, __func__)

// A location chain through macro maps (spelling locations, expansion
// points) visits each macro location at most once unless the client
// recorded a cycle; a walk longer than the number of macro locations is
// such a cycle and would never end.
static unsigned int macro_walk_limit(const line_maps *set) {
  return (MAX_LOCATION_T + 1) - LINEMAPS_MACRO_LOWEST_LOCATION(set) + 1;
}

// SET, which a location other than 0 and 1 needs.
template <typename set_type>
static set_type *need_set(set_type *set, const char *function) {
  if (set == nullptr)
    fancy_abort(__FILE__, __LINE__, function);
  return set;
}

static line_map_realloc reallocator_of(const line_maps *set) {
  return set->reallocator ? set->reallocator : xrealloc;
}

// ---------------------------------------------------------------------------
// Zeroed storage.  The map arrays, the ad-hoc arrays and the macro-location
// chunks must read as zero where nothing was written yet.  Under a client's
// reallocator that takes a memset; under the default one the zeros come
// from the allocator, which has them for free in fresh pages: a page then
// costs a fault only when it is first written, and a grown array's unused
// end costs nothing.

static bool default_storage(const line_maps *set) { return reallocator_of(set) == xrealloc; }

// Arrays of the default allocator from this size on are anonymous mappings
// of their own, grown by remapping: no byte is copied, and the new part is
// zero pages.  Smaller ones are ordinary heap blocks.
static const std::size_t MAPPED_ARRAY_BYTES = std::size_t(1) << 20;

static std::size_t page_rounded(std::size_t bytes) {
  std::size_t page = (std::size_t)sysconf(_SC_PAGESIZE);
  return (bytes + page - 1) / page * page;
}

// A zeroed block of BYTES fresh bytes.
static void *new_zeroed_block(line_maps *set, std::size_t bytes) {
  if (default_storage(set))
    return xcalloc(1, bytes);
  void *block = reallocator_of(set)(nullptr, bytes);
  std::memset(block, 0, bytes);
  return block;
}

// ARRAY of OLD_BYTES (null: none yet) grown to NEW_BYTES, the new part
// zeroed.  Under the default allocator both sizes are what
// free_zeroed_array is told for the array: the size decides where it
// lives.
static void *grow_zeroed_array(line_maps *set, void *array, std::size_t old_bytes, std::size_t new_bytes) {
  if (!default_storage(set) || new_bytes < MAPPED_ARRAY_BYTES) {
    if (array == nullptr && default_storage(set))
      return xcalloc(1, new_bytes);
    char *result = (char *)reallocator_of(set)(array, new_bytes);
    std::memset(result + old_bytes, 0, new_bytes - old_bytes);
    return result;
  }
  void *result;
  if (array != nullptr && old_bytes >= MAPPED_ARRAY_BYTES) {
    result = mremap(array, page_rounded(old_bytes), page_rounded(new_bytes), MREMAP_MAYMOVE);
  } else {
    result = mmap(nullptr, page_rounded(new_bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (result != MAP_FAILED && array != nullptr) {
      std::memcpy(result, array, old_bytes);
      std::free(array);
    }
  }
  if (result == MAP_FAILED)
    xmalloc_failed(new_bytes);
  return result;
}

// Frees an array of the default allocator that grow_zeroed_array made.
static void free_zeroed_array(void *array, std::size_t bytes) {
  if (array != nullptr && bytes >= MAPPED_ARRAY_BYTES)
    munmap(array, page_rounded(bytes));
  else
    std::free(array);
}

// ---------------------------------------------------------------------------
// The record.

static location_adhoc_index *new_adhoc_index();

line_maps::line_maps() { std::memset((void *)this, 0, sizeof *this); }

line_maps::~line_maps() {
  location_adhoc_index_delete(location_adhoc_data_map.index);
  // Storage that came from a client's reallocator stays the client's.
  if (reallocator != nullptr && reallocator != xrealloc)
    return;
  for (void *chunk = macro_loc_chunks, *next; chunk != nullptr; chunk = next) {
    std::memcpy(&next, chunk, sizeof next);
    std::free(chunk);
  }
  free_zeroed_array(info_macro.maps, info_macro.allocated * sizeof(line_map_macro));
  free_zeroed_array(info_ordinary.maps, info_ordinary.allocated * sizeof(line_map_ordinary));
  free_zeroed_array(location_adhoc_data_map.entries, location_adhoc_data_map.allocated * sizeof(location_adhoc_entry));
  free_zeroed_array(location_adhoc_data_map.data_refs,
                    location_adhoc_data_map.data_refs_allocated * sizeof(location_adhoc_data_ref));
}

unsigned int location_adhoc_data_hash(const void *l) {
  const location_adhoc_data *lb = (const location_adhoc_data *)l;
  return (unsigned int)((std::uintptr_t)lb->locus + (std::uintptr_t)lb->src_range.m_start +
                        (std::uintptr_t)lb->src_range.m_finish + (std::uintptr_t)lb->data);
}

int location_adhoc_data_eq(const void *l1, const void *l2) {
  const location_adhoc_data *lb1 = (const location_adhoc_data *)l1;
  const location_adhoc_data *lb2 = (const location_adhoc_data *)l2;
  return lb1->locus == lb2->locus && lb1->src_range.m_start == lb2->src_range.m_start &&
         lb1->src_range.m_finish == lb2->src_range.m_finish && lb1->data == lb2->data;
}

// The stored pointers are shifted as integers: the storage they pointed
// into has been freed by the move, so no pointer arithmetic may touch it.
int location_adhoc_data_update(void **slot, void *data) {
  std::uintptr_t offset = *(const std::uintptr_t *)data;
  *slot = (void *)((std::uintptr_t)*slot + offset);
  return 1;
}

void linemap_init(line_maps *set, location_t builtin_location) {
  std::memset((void *)set, 0, sizeof *set);
  set->highest_location = RESERVED_LOCATION_COUNT - 1;
  set->highest_line = RESERVED_LOCATION_COUNT - 1;
  set->location_adhoc_data_map.index = new_adhoc_index();
  set->builtin_location = builtin_location;
  set->reallocator = xrealloc;
}

// ---------------------------------------------------------------------------
// Map storage.

static const unsigned int FIRST_MAP_CAPACITY = 256;

// Makes room for one more map in an array of ELT_SIZE-byte maps: the
// capacity doubles (256 at first), the byte size as the client's allocator
// really gives it, the new part zeroed.
static void *grow_maps(line_maps *set, void *maps, unsigned int *allocated, std::size_t elt_size) {
  std::size_t old_count = *allocated;
  std::size_t want = old_count ? 2 * old_count : FIRST_MAP_CAPACITY;
  std::size_t bytes = want * elt_size;
  if (set->round_alloc_size)
    bytes = set->round_alloc_size(bytes);
  std::size_t count = bytes / elt_size;
  // An allocator that gives less than asked for leaves no room.
  if (count <= old_count || count > 0xFFFFFFFFu)
    linemap_fail();
  // The default allocator is asked for whole maps, as free_zeroed_array
  // will be told; a client's reallocator gets what its rounding said.
  if (default_storage(set))
    bytes = count * elt_size;
  void *result = grow_zeroed_array(set, maps, old_count * elt_size, bytes);
  *allocated = (unsigned int)count;
  return result;
}

static line_map_ordinary *new_ordinary_map(line_maps *set, location_t start_location) {
  maps_info_ordinary *info = &set->info_ordinary;
  if (info->used == info->allocated)
    info->maps = (line_map_ordinary *)grow_maps(set, info->maps, &info->allocated, sizeof(line_map_ordinary));
  line_map_ordinary *map = &info->maps[info->used++];
  map->start_location = start_location;
  return map;
}

static line_map_macro *new_macro_map(line_maps *set, location_t start_location) {
  maps_info_macro *info = &set->info_macro;
  if (info->used == info->allocated)
    info->maps = (line_map_macro *)grow_maps(set, info->maps, &info->allocated, sizeof(line_map_macro));
  line_map_macro *map = &info->maps[info->used++];
  map->start_location = start_location;
  return map;
}

// Location entries per chunk of macro locations (256 KiB): large enough
// that the allocation per chunk does not count, small enough that the last,
// partly used chunk wastes little.
static const std::size_t MACRO_LOC_CHUNK_ENTRIES = 64 * 1024;

// Room at the front of a chunk for the link to the next one, a whole
// number of entries so that the entries stay aligned.
static const std::size_t MACRO_LOC_LINK_ENTRIES = (sizeof(void *) + sizeof(location_t) - 1) / sizeof(location_t);

// A new chunk of `entries` zeroed entries, linked into the set's list.
static location_t *new_macro_loc_chunk(line_maps *set, std::size_t entries) {
  std::size_t bytes = (MACRO_LOC_LINK_ENTRIES + entries) * sizeof(location_t);
  void *chunk = new_zeroed_block(set, bytes);
  std::memcpy(chunk, &set->macro_loc_chunks, sizeof set->macro_loc_chunks);
  set->macro_loc_chunks = chunk;
  return (location_t *)chunk + MACRO_LOC_LINK_ENTRIES;
}

// Zeroed room for `entries` macro locations: chunks are zeroed when made
// and each entry is handed out once.  An array larger than a quarter chunk
// gets a chunk of its own, so that the current chunk's rest is not thrown
// away for it.
static location_t *alloc_macro_locations(line_maps *set, std::size_t entries) {
  location_t *result;
  if (entries > MACRO_LOC_CHUNK_ENTRIES / 4) {
    result = new_macro_loc_chunk(set, entries);
  } else {
    if (entries > set->macro_loc_room) {
      set->macro_loc_free = new_macro_loc_chunk(set, MACRO_LOC_CHUNK_ENTRIES);
      set->macro_loc_room = MACRO_LOC_CHUNK_ENTRIES;
    }
    result = set->macro_loc_free;
    set->macro_loc_free += entries;
    set->macro_loc_room -= entries;
  }
  return result;
}

static line_map_ordinary *last_ordinary_map(line_maps *set) {
  if (set->info_ordinary.used == 0)
    return nullptr;
  return &set->info_ordinary.maps[set->info_ordinary.used - 1];
}

// ---------------------------------------------------------------------------
// Ordinary maps.

// The start of the next ordinary map.  Past the end of the ordinary
// locations the map is still made, at the last ordinary location: never at
// 0 and never below an earlier map, so the array stays sorted and no
// location names two places.
static location_t next_map_start(const line_maps *set) {
  std::uint64_t start;
  if (set->highest_location < LINE_MAP_MAX_LOCATION_WITH_COLS) {
    std::uint64_t step = std::uint64_t(1) << set->default_range_bits;
    start = set->highest_location + step;
    if (set->default_range_bits)
      start &= ~(step - 1);
  } else {
    start = std::uint64_t(set->highest_location) + 1;
  }
  if (start >= LINE_MAP_MAX_LOCATION)
    start = LINE_MAP_MAX_LOCATION - 1;
  if (set->info_ordinary.used) {
    location_t last_start = set->info_ordinary.maps[set->info_ordinary.used - 1].start_location;
    if (start < last_start)
      start = last_start;
  }
  return (location_t)start;
}

static const line_map_ordinary *ordinary_map_lookup(line_maps *set, location_t line);
static const line_map_ordinary *includer_of(line_maps *set, unsigned int ix);

// linemap_add; KEEP_NAME takes an empty file name as it is, for a name
// that is already a map's (only the verbatim rename keeps it otherwise).
static const line_map_ordinary *add_ordinary_map(line_maps *set, enum lc_reason reason, unsigned int sysp,
                                                 const char *to_file, linenum_type to_line, bool keep_name) {
  location_t start_location = next_map_start(need_set(set, __func__));
  const line_map_ordinary *prev = last_ordinary_map(set);
  bool exhausted = start_location <= set->highest_location;

  // Leaving the main file has no includer to go back to.  With a null file
  // name this ends the main file; a named one would make a map without an
  // includer, so it is refused.
  if (reason == LC_LEAVE && (prev == nullptr || MAIN_FILE_P(prev))) {
    if (to_file == nullptr && set->depth > 0)
      set->depth--;
    return nullptr;
  }

  if (to_file && *to_file == '\0' && !keep_name)
    to_file = "<stdin>";

  // Everything taken from earlier maps is read before the array may move.
  location_t included_from = 0;
  if (reason == LC_LEAVE) {
    const line_map_ordinary *from = includer_of(set, set->info_ordinary.used - 1);
    if (from == nullptr)
      linemap_fail();
    if (to_file == nullptr) {
      to_file = from->to_file;
      sysp = from->sysp;
      to_line = SOURCE_LINE(from, from[1].start_location);
    }
    included_from = from->included_from;
  } else if (reason == LC_ENTER) {
    if (set->depth > 0 && prev != nullptr) {
      // Column 0 of the includer's last line.
      location_t last = start_location > prev->start_location ? start_location - 1 : prev->start_location;
      location_t mask = ~((location_t(1) << prev->m_column_and_range_bits) - 1);
      included_from = prev->start_location + ((last - prev->start_location) & mask);
    }
  } else if (prev != nullptr) {
    included_from = prev->included_from;
  }

  // The reason is recorded as given; the verbatim rename otherwise behaves
  // as a rename.
  line_map_ordinary *map = new_ordinary_map(set, start_location);
  map->reason = reason;
  map->sysp = sysp;
  map->m_column_and_range_bits = 0;
  map->m_range_bits = 0;
  map->to_file = to_file;
  map->to_line = to_line;
  map->included_from = included_from;
  set->info_ordinary.cache = set->info_ordinary.used - 1;
  // Once exhausted, highest_location stays at or above the end of the
  // ordinary locations, so every further line start gives 0, and there is
  // no current line: its start would be a location already handed out.
  if (exhausted) {
    if (set->highest_location < LINE_MAP_MAX_LOCATION)
      set->highest_location = LINE_MAP_MAX_LOCATION;
    set->highest_line = 0;
  } else {
    set->highest_location = start_location;
    set->highest_line = start_location;
  }
  set->max_column_hint = 0;

  if (reason == LC_ENTER) {
    if (set->trace_includes) {
      for (unsigned int i = 0; i < set->depth; i++)
        std::putc('.', stderr);
      std::fprintf(stderr, " %s\n", to_file);
    }
    set->depth++;
  } else if (reason == LC_LEAVE && set->depth > 0) {
    set->depth--;
  }
  return map;
}

const line_map_ordinary *linemap_add(line_maps *set, enum lc_reason reason, unsigned int sysp,
                                     const char *to_file, linenum_type to_line) {
  return add_ordinary_map(set, reason, sysp, to_file, to_line, reason == LC_RENAME_VERBATIM);
}

location_t linemap_line_start(line_maps *set, linenum_type to_line, unsigned int max_column_hint) {
  const line_map_ordinary *map = last_ordinary_map(need_set(set, __func__));
  // A line needs a file.
  if (map == nullptr)
    linemap_fail();
  location_t highest = set->highest_location;
  linenum_type last_line = SOURCE_LINE(map, set->highest_line);
  std::int64_t line_delta = (std::int64_t)to_line - (std::int64_t)last_line;
  unsigned int effective_column_bits = map->m_column_and_range_bits - map->m_range_bits;

  // Whether the line needs a new encoding (other column or range bits).
  bool new_encoding = false;
  if (line_delta < 0)
    new_encoding = true;  // going back
  else if (line_delta > 10 && line_delta * map->m_column_and_range_bits > 1000)
    new_encoding = true;  // a jump that would waste locations
  else if (max_column_hint >= (1U << effective_column_bits))
    new_encoding = true;  // a longer line than the columns hold
  else if (max_column_hint <= 80 && effective_column_bits >= 10)
    new_encoding = true;  // short lines again after long ones
  else if (highest > LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && map->m_range_bits > 0)
    new_encoding = true;  // no more packed ranges
  else if (highest > LINE_MAP_MAX_LOCATION_WITH_COLS &&
           (set->max_column_hint || highest >= LINE_MAP_MAX_LOCATION))
    new_encoding = true;  // no more columns

  std::uint64_t r;
  if (!new_encoding) {
    max_column_hint = set->max_column_hint;
    r = set->highest_line + ((std::uint64_t)line_delta << map->m_column_and_range_bits);
    if (r >= LINE_MAP_MAX_LOCATION)
      return 0;
  } else {
    unsigned int column_bits, range_bits;
    if (max_column_hint > LINE_MAP_MAX_COLUMN_NUMBER || highest > LINE_MAP_MAX_LOCATION_WITH_COLS) {
      // Columns are given up.
      max_column_hint = 0;
      column_bits = 0;
      range_bits = 0;
      if (highest >= LINE_MAP_MAX_LOCATION)
        return 0;
    } else {
      column_bits = 7;
      while (max_column_hint >= (1U << column_bits))
        column_bits++;
      max_column_hint = 1U << column_bits;
      range_bits = highest <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES ? set->default_range_bits : 0;
      column_bits += range_bits;
    }

    // Whether the last map can take the new bits, or a new map is needed.
    bool new_map = false;
    if (line_delta < 0)
      new_map = true;  // a map's lines only go forward
    else if (last_line != map->to_line)
      new_map = true;  // lines of the map were already handed out
    else if (SOURCE_COLUMN(map, highest) >= (1U << (column_bits - range_bits)))
      new_map = true;  // a column already handed out would not fit
    else if (SOURCE_LINE(map, highest) != map->to_line)
      new_map = true;  // a later line has locations (a line and column given directly)
    else if ((std::uint64_t)(to_line - map->to_line) >> (32 - column_bits) != 0)
      new_map = true;  // the line would not fit
    else if (range_bits < map->m_range_bits)
      new_map = true;  // packed ranges already handed out would change

    if (new_map) {
      // A map made past the end would start on a location already handed
      // out.
      if (next_map_start(set) <= set->highest_location)
        return 0;
      // The file keeps its name, even an empty one given verbatim.
      add_ordinary_map(set, LC_RENAME, map->sysp, map->to_file, to_line, true);
    } else {
      r = map->start_location + ((std::uint64_t)(to_line - map->to_line) << column_bits);
      if (r >= LINE_MAP_MAX_LOCATION)
        return 0;
    }
    line_map_ordinary *changed = &set->info_ordinary.maps[set->info_ordinary.used - 1];
    changed->m_column_and_range_bits = column_bits;
    changed->m_range_bits = range_bits;
    r = changed->start_location + ((std::uint64_t)(to_line - changed->to_line) << column_bits);
  }

  // A new map starts below LINE_MAP_MAX_LOCATION, so this holds on every
  // path that changed the set.
  if (r >= LINE_MAP_MAX_LOCATION)
    return 0;
  set->highest_line = (location_t)r;
  if (r > set->highest_location)
    set->highest_location = (location_t)r;
  set->max_column_hint = max_column_hint;
  return (location_t)r;
}

location_t linemap_position_for_column_full(line_maps *set, unsigned int to_column) {
  // The name callers know, for the message of a missing set.
  need_set(set, "linemap_position_for_column");
  location_t r = set->highest_line;
  if (to_column >= set->max_column_hint) {
    if (r > LINE_MAP_MAX_LOCATION_WITH_COLS || to_column > LINE_MAP_MAX_COLUMN_NUMBER)
      return r;  // columns are not tracked
    const line_map_ordinary *map = last_ordinary_map(set);
    if (map == nullptr)
      linemap_fail();
    r = linemap_line_start(set, SOURCE_LINE(map, r), to_column + 50);
    // No location is left for the line.
    if (r == 0)
      return 0;
    map = last_ordinary_map(set);
    if (map->m_column_and_range_bits == map->m_range_bits)
      return r;
  }
  const line_map_ordinary *map = last_ordinary_map(set);
  if (map == nullptr)
    linemap_fail();
  r = r + (to_column << map->m_range_bits);
  if (r >= set->highest_location)
    set->highest_location = r;
  return r;
}

// The location of LINE and COLUMN in MAP, computed wide; *CLAMPED tells
// whether it reached the macro locations and was held below them.
static location_t line_and_column_location(const line_maps *set, const line_map_ordinary *map, linenum_type line,
                                           unsigned int column, bool *clamped) {
  // A line before the map's first has no place in it.
  std::uint64_t line_offset = line >= map->to_line ? line - map->to_line : 0;
  std::uint64_t r = map->start_location + (line_offset << map->m_column_and_range_bits);
  if (r <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    r += ((std::uint64_t)column & ((std::uint64_t(1) << map->m_column_and_range_bits) - 1)) << map->m_range_bits;
  location_t lowest = LINEMAPS_MACRO_LOWEST_LOCATION(set);
  *clamped = r >= lowest;
  if (*clamped)
    r = lowest - 1;
  return (location_t)r;
}

location_t linemap_position_for_line_and_column(line_maps *set, const line_map_ordinary *map,
                                                linenum_type line, unsigned int column) {
  need_set(set, __func__);
  bool clamped;
  location_t r = line_and_column_location(set, map, line, column, &clamped);
  if (r > set->highest_location)
    set->highest_location = r;
  return r;
}

location_t linemap_position_for_loc_and_offset(line_maps *set, location_t loc, unsigned int column_offset) {
  if (!IS_ADHOC_LOC(loc) && loc < RESERVED_LOCATION_COUNT)
    return loc;
  if (column_offset == 0)
    return loc;
  need_set(set, __func__);
  if (linemap_location_from_macro_expansion_p(set, loc))
    return loc;

  const line_map_ordinary *map = nullptr;
  loc = linemap_resolve_location(set, loc, LRK_SPELLING_LOCATION, &map);
  if (map == nullptr)
    return loc;
  std::uint64_t offset_loc = loc + ((std::uint64_t)column_offset << map->m_range_bits);
  if (map->start_location >= offset_loc)
    return loc;

  const line_map_ordinary *loc_map = map;
  linenum_type line = SOURCE_LINE(map, loc);
  unsigned int column = SOURCE_COLUMN(map, loc);

  // The offset may take the location into the following maps.
  const line_map_ordinary *last = last_ordinary_map(set);
  while (map != last && loc + ((std::uint64_t)column_offset << map->m_range_bits) >= map[1].start_location) {
    map = &map[1];
    // A map that starts on a later line cannot hold this line.
    if (line < map->to_line)
      return loc;
  }

  std::uint64_t new_column = (std::uint64_t)column + column_offset;
  if (new_column >= (std::uint64_t(1) << (map->m_column_and_range_bits - map->m_range_bits)))
    return loc;
  // The following map may be of another file, or the line may lie so far
  // into it that the location is held below the macro locations: then the
  // place cannot be encoded, and the search leaves no trace.
  bool clamped;
  location_t r = line_and_column_location(set, map, line, (unsigned int)new_column, &clamped);
  if (clamped || map->to_file != loc_map->to_file || linemap_lookup(set, r) != map ||
      SOURCE_LINE(map, r) != line || SOURCE_COLUMN(map, r) != new_column)
    return loc;
  r = linemap_position_for_line_and_column(set, map, line, (unsigned int)new_column);
  if (r > set->highest_location)
    return loc;
  return r;
}

// ---------------------------------------------------------------------------
// Macro maps.

const line_map_macro *linemap_enter_macro(line_maps *set, cpp_hashnode *macro_node, location_t expansion,
                                          unsigned int num_tokens) {
  need_set(set, __func__);
  // Computed wide: a huge count must not wrap around into the ordinary or
  // the ad-hoc locations.
  std::int64_t start = (std::int64_t)LINEMAPS_MACRO_LOWEST_LOCATION(set) - (std::int64_t)num_tokens;
  if (start < (std::int64_t)LINE_MAP_MAX_LOCATION)
    return nullptr;
  // A line and column given directly may have taken an ordinary location
  // up to just below the macro maps; the tokens may not land on it.
  if (start <= (std::int64_t)set->highest_location)
    return nullptr;
  line_map_macro *map = new_macro_map(set, (location_t)start);
  map->macro = macro_node;
  map->n_tokens = num_tokens;
  map->expansion = expansion;
  map->macro_locations = nullptr;
  if (num_tokens)
    map->macro_locations = alloc_macro_locations(set, 2 * (std::size_t)num_tokens);
  set->info_macro.cache = set->info_macro.used - 1;
  return map;
}

location_t linemap_add_macro_token(const line_map_macro *map, unsigned int token_no, location_t orig_loc,
                                   location_t orig_parm_replacement_loc) {
  if (token_no >= map->n_tokens)
    linemap_fail();
  map->macro_locations[2 * token_no] = orig_loc;
  map->macro_locations[2 * token_no + 1] = orig_parm_replacement_loc;
  return map->start_location + token_no;
}

bool linemap_tracks_macro_expansion_locs_p(line_maps *set) {
  return need_set(set, __func__)->info_macro.maps != nullptr;
}

bool linemap_macro_expansion_map_p(const line_map *map) {
  return map != nullptr && map->start_location >= LINE_MAP_MAX_LOCATION;
}

const char *linemap_map_get_macro_name(const line_map_macro *map) {
  // The node starts with its identifier.
  return (const char *)((const ht_identifier *)(const void *)map->macro)->str;
}

bool linemap_location_from_macro_expansion_p(const line_maps *set, location_t loc) {
  if (!IS_ADHOC_LOC(loc) && loc < RESERVED_LOCATION_COUNT)
    return false;
  need_set(set, __func__);
  if (IS_ADHOC_LOC(loc))
    loc = get_location_from_adhoc_loc(set, loc);
  return loc >= LINEMAPS_MACRO_LOWEST_LOCATION(set);
}

// ---------------------------------------------------------------------------
// Lookup.

// The last ordinary map whose start is at most LINE; the search starts at
// the cached map, then bisects the maps before or after it.
static const line_map_ordinary *ordinary_map_lookup(line_maps *set, location_t line) {
  if (IS_ADHOC_LOC(line))
    line = get_location_from_adhoc_loc(set, line);
  if (line < RESERVED_LOCATION_COUNT)
    return nullptr;
  maps_info_ordinary *info = &set->info_ordinary;
  if (info->used == 0)
    return nullptr;
  unsigned int cache = info->cache < info->used ? info->cache : info->used - 1;
  const line_map_ordinary *cached = &info->maps[cache];
  unsigned int mn, mx;  // the answer's index is in [mn, mx)
  if (line >= cached->start_location) {
    if (cache + 1 == info->used || line < cached[1].start_location)
      return cached;
    mn = cache + 1;
    mx = info->used;
  } else {
    mn = 0;
    mx = cache;
    if (mx == 0 || line < info->maps[0].start_location)
      return nullptr;  // before the first map
  }
  // Invariant: maps[mn].start <= line; the answer is below mx.
  while (mx - mn > 1) {
    unsigned int md = mn + (mx - mn) / 2;
    if (info->maps[md].start_location <= line)
      mn = md;
    else
      mx = md;
  }
  info->cache = mn;
  return &info->maps[mn];
}

// The macro map holding LINE (maps in decreasing start order): the first
// whose start is at most LINE.
static const line_map_macro *macro_map_lookup(line_maps *set, location_t line) {
  if (IS_ADHOC_LOC(line))
    line = get_location_from_adhoc_loc(set, line);
  maps_info_macro *info = &set->info_macro;
  if (info->used == 0 || line < info->maps[info->used - 1].start_location)
    return nullptr;
  unsigned int cache = info->cache < info->used ? info->cache : info->used - 1;
  const line_map_macro *cached = &info->maps[cache];
  if (line >= cached->start_location && (cache == 0 || line < cached[-1].start_location))
    return cached;
  unsigned int mn, mx;  // the answer's index is in [mn, mx]
  if (line >= cached->start_location) {
    mn = 0;
    mx = cache - 1;
  } else {
    mn = cache + 1;
    mx = info->used - 1;
  }
  // Invariant: maps[mx].start <= line.
  while (mn < mx) {
    unsigned int md = mn + (mx - mn) / 2;
    if (info->maps[md].start_location <= line)
      mx = md;
    else
      mn = md + 1;
  }
  info->cache = mn;
  return &info->maps[mn];
}

const line_map *linemap_lookup(line_maps *set, location_t loc) {
  if (!IS_ADHOC_LOC(loc) && loc < RESERVED_LOCATION_COUNT)
    return nullptr;
  need_set(set, __func__);
  if (IS_ADHOC_LOC(loc))
    loc = get_location_from_adhoc_loc(set, loc);
  if (linemap_location_from_macro_expansion_p(set, loc))
    return macro_map_lookup(set, loc);
  return ordinary_map_lookup(set, loc);
}

// The includer of the map at index IX: the last map before it whose start
// is at most its included_from.  Searching only the maps before it keeps
// every include chain finite even where maps share a start (past the end
// of the ordinary locations).
static const line_map_ordinary *includer_of(line_maps *set, unsigned int ix) {
  const line_map_ordinary *maps = set->info_ordinary.maps;
  location_t from = maps[ix].included_from;
  if (from == 0 || ix == 0 || maps[0].start_location > from)
    return nullptr;
  unsigned int mn = 0, mx = ix;  // maps[mn].start <= from; the answer is below mx
  while (mx - mn > 1) {
    unsigned int md = mn + (mx - mn) / 2;
    if (maps[md].start_location <= from)
      mn = md;
    else
      mx = md;
  }
  return &maps[mn];
}

const line_map_ordinary *linemap_included_from_linemap(line_maps *set, const line_map_ordinary *map) {
  if (MAIN_FILE_P(map))
    return nullptr;
  need_set(set, __func__);
  if (map < set->info_ordinary.maps || map >= set->info_ordinary.maps + set->info_ordinary.used)
    linemap_fail();
  return includer_of(set, (unsigned int)(map - set->info_ordinary.maps));
}

void linemap_check_files_exited(line_maps *set) {
  need_set(set, __func__);
  // Each includer lies before the map it includes, so the walk ends.
  for (const line_map_ordinary *map = last_ordinary_map(set); map && !MAIN_FILE_P(map);
       map = linemap_included_from_linemap(set, map))
    std::fprintf(stderr, "%s: file \"%s\" entered but not left\n", lbasename(__FILE__), map->to_file);
}

bool linemap_get_file_highest_location(line_maps *set, const char *file_name, location_t *loc) {
  if (set == nullptr)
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

// ---------------------------------------------------------------------------
// Resolution.

static location_t adhoc_locus(const line_maps *set, location_t loc) {
  return IS_ADHOC_LOC(loc) ? get_location_from_adhoc_loc(set, loc) : loc;
}

static const line_map_macro *macro_map_of(line_maps *set, location_t loc) {
  if (!linemap_location_from_macro_expansion_p(set, loc))
    return nullptr;
  return macro_map_lookup(set, loc);
}

location_t linemap_macro_map_loc_unwind_toward_spelling(line_maps *set, const line_map_macro *map,
                                                        location_t loc) {
  loc = adhoc_locus(need_set(set, __func__), loc);
  if (loc < map->start_location || loc - map->start_location >= map->n_tokens)
    linemap_fail();
  return map->macro_locations[2 * (loc - map->start_location)];
}

// The entry of LOC's token in its macro map, spelling (0) or definition (1).
static location_t macro_token_location(const line_map_macro *map, location_t loc, unsigned int which) {
  if (loc < map->start_location || loc - map->start_location >= map->n_tokens)
    linemap_fail();
  return map->macro_locations[2 * (loc - map->start_location) + which];
}

location_t linemap_resolve_location(line_maps *set, location_t loc, enum location_resolution_kind lrk,
                                    const line_map_ordinary **loc_map) {
  if (lrk != LRK_MACRO_EXPANSION_POINT && lrk != LRK_SPELLING_LOCATION && lrk != LRK_MACRO_DEFINITION_LOCATION)
    linemap_fail();
  if (!IS_ADHOC_LOC(loc) && loc < RESERVED_LOCATION_COUNT) {
    if (loc_map)
      *loc_map = nullptr;
    return loc;
  }
  need_set(set, __func__);
  location_t locus = adhoc_locus(set, loc);
  if (locus < RESERVED_LOCATION_COUNT) {
    if (loc_map)
      *loc_map = nullptr;
    return loc;
  }
  loc = locus;
  unsigned int steps = 0;
  for (const line_map_macro *map; (map = macro_map_of(set, loc)) != nullptr;) {
    if (++steps > macro_walk_limit(set))
      linemap_fail();
    if (lrk == LRK_MACRO_EXPANSION_POINT)
      loc = map->expansion;
    else
      loc = macro_token_location(map, loc, lrk == LRK_SPELLING_LOCATION ? 0 : 1);
    loc = adhoc_locus(set, loc);
  }
  if (loc_map)
    *loc_map = ordinary_map_lookup(set, loc);
  return loc;
}

location_t linemap_unwind_toward_expansion(line_maps *set, location_t loc, const line_map **map) {
  need_set(set, __func__);
  if (!linemap_macro_expansion_map_p(*map))
    linemap_fail();
  const line_map_macro *macro_map = (const line_map_macro *)*map;
  location_t resolved = adhoc_locus(set, linemap_macro_map_loc_unwind_toward_spelling(set, macro_map, loc));
  const line_map *resolved_map = linemap_lookup(set, resolved);
  if (!linemap_macro_expansion_map_p(resolved_map)) {
    resolved = macro_map->expansion;
    resolved_map = linemap_lookup(set, resolved);
  }
  *map = resolved_map;
  return resolved;
}

location_t linemap_unwind_to_first_non_reserved_loc(line_maps *set, location_t loc, const line_map **map) {
  if (!IS_ADHOC_LOC(loc) && loc < RESERVED_LOCATION_COUNT) {
    if (map)
      *map = nullptr;
    return loc;
  }
  loc = adhoc_locus(need_set(set, __func__), loc);
  const line_map *map0 = linemap_lookup(set, loc);
  unsigned int steps = 0;
  while (linemap_macro_expansion_map_p(map0)) {
    const line_map_ordinary *spelling_map = nullptr;
    location_t spelling = linemap_resolve_location(set, loc, LRK_SPELLING_LOCATION, &spelling_map);
    bool reserved = adhoc_locus(set, spelling) < RESERVED_LOCATION_COUNT;
    if (!reserved && !(spelling_map && spelling_map->sysp))
      break;
    if (++steps > macro_walk_limit(set))
      linemap_fail();
    loc = linemap_unwind_toward_expansion(set, loc, &map0);
  }
  if (map)
    *map = map0;
  return loc;
}

bool linemap_location_from_macro_definition_p(line_maps *set, location_t loc) {
  if (!linemap_location_from_macro_expansion_p(set, loc))
    return false;
  loc = adhoc_locus(set, loc);
  unsigned int steps = 0;
  for (;;) {
    if (++steps > macro_walk_limit(set))
      linemap_fail();
    const line_map_macro *map = macro_map_lookup(set, loc);
    location_t spelling = macro_token_location(map, loc, 0);
    location_t s = adhoc_locus(set, spelling);
    if (!linemap_location_from_macro_expansion_p(set, s))
      return spelling == macro_token_location(map, loc, 1);
    loc = s;
  }
}

// Walks the two locations toward their expansion points, the one in the
// newer (lower) map first, until they are in one macro map; null when they
// never are.
static const line_map_macro *first_map_in_common(line_maps *set, location_t *loc0, location_t *loc1) {
  const line_map_macro *map0 = macro_map_of(set, *loc0);
  const line_map_macro *map1 = macro_map_of(set, *loc1);
  unsigned int steps = 0;
  while (map0 && map1 && map0 != map1) {
    if (++steps > 2 * macro_walk_limit(set))
      linemap_fail();
    if (map0->start_location < map1->start_location) {
      *loc0 = adhoc_locus(set, map0->expansion);
      map0 = macro_map_of(set, *loc0);
    } else {
      *loc1 = adhoc_locus(set, map1->expansion);
      map1 = macro_map_of(set, *loc1);
    }
  }
  return map0 && map0 == map1 ? map0 : nullptr;
}

int linemap_compare_locations(line_maps *set, location_t pre, location_t post) {
  if (IS_ADHOC_LOC(pre) || IS_ADHOC_LOC(post) || pre >= RESERVED_LOCATION_COUNT ||
      post >= RESERVED_LOCATION_COUNT)
    need_set(set, __func__);
  pre = adhoc_locus(set, pre);
  post = adhoc_locus(set, post);
  if (pre == post)
    return 0;
  bool pre_virtual_p = linemap_location_from_macro_expansion_p(set, pre);
  bool post_virtual_p = linemap_location_from_macro_expansion_p(set, post);
  location_t l0 = pre_virtual_p ? linemap_resolve_location(set, pre, LRK_MACRO_EXPANSION_POINT, nullptr) : pre;
  location_t l1 = post_virtual_p ? linemap_resolve_location(set, post, LRK_MACRO_EXPANSION_POINT, nullptr) : post;
  if (l0 == l1 && pre_virtual_p && post_virtual_p) {
    // Two tokens of one expansion: their order in it.
    l0 = pre;
    l1 = post;
    const line_map_macro *map = first_map_in_common(set, &l0, &l1);
    if (map == nullptr)
      linemap_fail();
    return (int)((l1 - map->start_location) - (l0 - map->start_location));
  }
  return (int)(l1 - l0);
}

bool linemap_location_in_system_header_p(line_maps *set, location_t loc) {
  if (!IS_ADHOC_LOC(loc) && loc < RESERVED_LOCATION_COUNT)
    return false;
  need_set(set, __func__);
  unsigned int steps = 0;
  for (;;) {
    loc = adhoc_locus(set, loc);
    if (loc < RESERVED_LOCATION_COUNT)
      return false;
    const line_map *map = linemap_lookup(set, loc);
    if (map == nullptr)
      return false;
    if (!linemap_macro_expansion_map_p(map))
      return ((const line_map_ordinary *)map)->sysp != 0;
    if (++steps > macro_walk_limit(set))
      linemap_fail();
    const line_map_macro *macro_map = (const line_map_macro *)map;
    location_t spelling = linemap_macro_map_loc_unwind_toward_spelling(set, macro_map, loc);
    loc = adhoc_locus(set, spelling) < RESERVED_LOCATION_COUNT ? macro_map->expansion : spelling;
  }
}

expanded_location linemap_expand_location(line_maps *set, const line_map *map, location_t loc) {
  expanded_location xloc;
  std::memset(&xloc, 0, sizeof xloc);
  if (IS_ADHOC_LOC(loc)) {
    need_set(set, __func__);
    xloc.data = get_data_from_adhoc_loc(set, loc);
    loc = get_location_from_adhoc_loc(set, loc);
  }
  if (loc < RESERVED_LOCATION_COUNT)
    return xloc;  // line 0, column 0
  need_set(set, __func__);
  if (map == nullptr || linemap_macro_expansion_map_p(map) || linemap_location_from_macro_expansion_p(set, loc))
    linemap_fail();
  const line_map_ordinary *ord = (const line_map_ordinary *)map;
  xloc.file = ord->to_file;
  xloc.line = (int)SOURCE_LINE(ord, loc);
  xloc.column = (int)SOURCE_COLUMN(ord, loc);
  xloc.sysp = ord->sysp != 0;
  return xloc;
}

int linemap_get_expansion_line(line_maps *set, location_t loc) {
  const line_map_ordinary *map = nullptr;
  if (!IS_ADHOC_LOC(loc) && loc < RESERVED_LOCATION_COUNT)
    return 0;
  loc = linemap_resolve_location(set, loc, LRK_MACRO_EXPANSION_POINT, &map);
  return map ? (int)SOURCE_LINE(map, loc) : 0;
}

const char *linemap_get_expansion_filename(line_maps *set, location_t loc) {
  const line_map_ordinary *map = nullptr;
  if (!IS_ADHOC_LOC(loc) && loc < RESERVED_LOCATION_COUNT)
    return nullptr;
  linemap_resolve_location(set, loc, LRK_MACRO_EXPANSION_POINT, &map);
  return map ? map->to_file : nullptr;
}

// ---------------------------------------------------------------------------
// Ad-hoc locations and ranges.

static const unsigned int FIRST_ADHOC_CAPACITY = 128;
static const unsigned int FIRST_ADHOC_DATA_REFS = 128;

static location_t adhoc_entry_locus(const location_adhoc_entry &e) { return e.locus & ~ADHOC_ENTRY_HAS_DATA; }

// The data pointer of entry E: none unless its locus says it has one, which
// the refs then give by binary search (none where they lack it, as in a
// record a client put together).  The refs name distinct entries in
// increasing order, so the one of entry E is at most E and at least E less
// the number of entries without data: where most entries have data, that
// leaves a few refs to search.
static void *adhoc_entry_data(const location_adhoc_data_map *map, unsigned int e) {
  if ((map->entries[e].locus & ADHOC_ENTRY_HAS_DATA) == 0)
    return nullptr;
  const location_adhoc_data_ref *refs = map->data_refs;
  const unsigned int used = map->data_refs_used;
  unsigned int without = map->curr_loc > used ? map->curr_loc - used : 0;
  unsigned int lo = e > without ? e - without : 0;
  unsigned int hi = e < used ? e + 1 : used;
  if (lo >= hi)
    return nullptr;
  const unsigned int end = hi;
  while (lo < hi) {
    unsigned int mid = lo + (hi - lo) / 2;
    if (refs[mid].entry < e)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < end && refs[lo].entry == e ? refs[lo].data : nullptr;
}

// The triple entry E holds.
static location_adhoc_data adhoc_entry_triple(const location_adhoc_data_map *map, unsigned int e) {
  const location_adhoc_entry &x = map->entries[e];
  location_adhoc_data lb;
  lb.locus = adhoc_entry_locus(x);
  lb.src_range.m_start = x.start;
  lb.src_range.m_finish = x.finish;
  lb.data = adhoc_entry_data(map, e);
  return lb;
}

void *get_data_from_adhoc_loc(const line_maps *set, location_t loc) {
  need_set(set, __func__);
  location_t ix = loc & MAX_LOCATION_T;
  if (!IS_ADHOC_LOC(loc) || ix >= set->location_adhoc_data_map.curr_loc)
    linemap_fail();
  return adhoc_entry_data(&set->location_adhoc_data_map, ix);
}

location_t get_location_from_adhoc_loc(const line_maps *set, location_t loc) {
  need_set(set, __func__);
  location_t ix = loc & MAX_LOCATION_T;
  if (!IS_ADHOC_LOC(loc) || ix >= set->location_adhoc_data_map.curr_loc)
    linemap_fail();
  return adhoc_entry_locus(set->location_adhoc_data_map.entries[ix]);
}

static source_range get_range_from_adhoc_loc(const line_maps *set, location_t loc) {
  need_set(set, __func__);
  location_t ix = loc & MAX_LOCATION_T;
  if (ix >= set->location_adhoc_data_map.curr_loc)
    linemap_fail();
  const location_adhoc_entry &x = set->location_adhoc_data_map.entries[ix];
  source_range result;
  result.m_start = x.start;
  result.m_finish = x.finish;
  return result;
}

// The index over the ad-hoc entries.  Stored loci leave a gap: ordinary
// locations grow up from the bottom and macro locations down from the top,
// so tokens read in order bring triples whose locus lies above every
// ordinary locus stored so far or below every macro locus.  A triple whose
// locus is in the gap cannot be stored already (equal triples have equal
// loci), so it is appended without a lookup and narrows the gap from its
// side; the index does not even take it at once: it stays in a run of such
// entries, which is in increasing locus order on the low side and in
// decreasing order on the high side, the runs of a side ordered the same
// way, and is found by binary search.  Every other entry is in an
// open-addressing table of entry numbers that keeps each one's hash, so a
// probe touches an entry only when the hashes match and a move of the
// entry array changes nothing.  When run searches become frequent (a
// client combining locations of text read earlier), the runs go into the
// table, each entry once.
// A run search starts at the newest run and goes back in doubling steps,
// as a client looks back at text it has just read far more often than at
// old text.  A search that goes back further than ADHOC_NEAR_RUNS runs
// costs a binary search; once there has been one for every this many
// entries in runs, moving them into the table costs less.
static const unsigned int ADHOC_RUN_ENTRIES_PER_SEARCH = 32;
static const unsigned int ADHOC_NEAR_RUNS = 16;
static const unsigned int FIRST_ADHOC_SLOTS = 64;

static location_adhoc_index *new_adhoc_index() {
  location_adhoc_index *ix = XCNEW(location_adhoc_index);
  ix->gap_hi = std::uint64_t(1) << 32;
  return ix;
}

void location_adhoc_index_delete(location_adhoc_index *index) {
  if (index == nullptr)
    return;
  std::free(index->slots);
  std::free(index->low.runs);
  std::free(index->high.runs);
  std::free(index);
}

static unsigned int adhoc_triple_hash(const location_adhoc_data &e) {
  const std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = e.locus;
  h = (h ^ e.src_range.m_start) * k;
  h = (h ^ e.src_range.m_finish) * k;
  h = (h ^ (std::uint64_t)(std::uintptr_t)e.data) * k;
  return (unsigned int)(h >> 32);
}

// Whether entry E holds the triple LB; its data is looked for only when the
// rest matches.
static bool same_triple(const location_adhoc_data_map *map, unsigned int e, const location_adhoc_data &lb) {
  const location_adhoc_entry &x = map->entries[e];
  return adhoc_entry_locus(x) == lb.locus && x.start == lb.src_range.m_start && x.finish == lb.src_range.m_finish &&
         adhoc_entry_data(map, e) == lb.data;
}

// The entry equal to LB (hash H) in the table, or -1.
static long adhoc_table_find(const location_adhoc_index *ix, const location_adhoc_data_map *map,
                             const location_adhoc_data &lb, unsigned int h) {
  if (ix->size == 0)
    return -1;
  unsigned int mask = ix->size - 1;
  for (unsigned int i = h & mask;; i = (i + 1) & mask) {
    const adhoc_slot &slot = ix->slots[i];
    if (slot.entry == 0)
      return -1;
    if (slot.hash == h && same_triple(map, slot.entry - 1, lb))
      return (long)slot.entry - 1;
  }
}

static void adhoc_table_place(adhoc_slot *slots, unsigned int size, adhoc_slot slot) {
  unsigned int mask = size - 1;
  unsigned int i = slot.hash & mask;
  while (slots[i].entry != 0)
    i = (i + 1) & mask;
  slots[i] = slot;
}

// Adds entry IX to the table.  Where an equal entry is there already (only
// in a table read back from storage), the later one is kept, as inserting
// them one by one in order would leave it.
static void adhoc_table_insert(location_adhoc_index *ix, const location_adhoc_data_map *map, unsigned int entry) {
  if (2 * (ix->used + 1) > ix->size) {
    unsigned int size = ix->size ? 2 * ix->size : FIRST_ADHOC_SLOTS;
    if (size <= ix->size)
      linemap_fail();
    adhoc_slot *slots = XCNEWVEC(adhoc_slot, size);
    for (unsigned int i = 0; i < ix->size; i++)
      if (ix->slots[i].entry != 0)
        adhoc_table_place(slots, size, ix->slots[i]);
    std::free(ix->slots);
    ix->slots = slots;
    ix->size = size;
  }
  const location_adhoc_data lb = adhoc_entry_triple(map, entry);
  unsigned int h = adhoc_triple_hash(lb);
  unsigned int mask = ix->size - 1;
  for (unsigned int i = h & mask;; i = (i + 1) & mask) {
    adhoc_slot &slot = ix->slots[i];
    if (slot.entry == 0) {
      slot.hash = h;
      slot.entry = entry + 1;
      ix->used++;
      return;
    }
    if (slot.hash == h && same_triple(map, slot.entry - 1, lb)) {
      if (entry + 1 > slot.entry)
        slot.entry = entry + 1;
      return;
    }
  }
}

// Ends the open run before entry END (the next entry is not in it).
static void adhoc_close_run(location_adhoc_index *ix, const location_adhoc_data_map *map, unsigned int end) {
  if (ix->open_run < end) {
    adhoc_run_list *list = ix->open_high ? &ix->high : &ix->low;
    if (list->n == list->allocated) {
      list->allocated = list->allocated ? 2 * list->allocated : 16;
      list->runs = XRESIZEVEC(adhoc_run, list->runs, list->allocated);
    }
    list->runs[list->n++] = {ix->open_run, end, adhoc_entry_locus(map->entries[ix->open_run])};
    ix->run_entries += end - ix->open_run;
  }
  ix->open_run = end;
}

// Whether LOCUS lies in the gap, where no stored locus is.
static bool adhoc_in_gap(const location_adhoc_index *ix, location_t locus) {
  return ix->gap_lo <= locus && locus < ix->gap_hi;
}

// Entry E, whose locus is in the gap, joins the open run on its side (a
// macro location is on the high side) and narrows the gap.
static void adhoc_add_in_gap(location_adhoc_index *ix, const line_maps *set, unsigned int e, location_t locus) {
  bool high = locus >= LINEMAPS_MACRO_LOWEST_LOCATION(set);
  if (high != ix->open_high) {
    adhoc_close_run(ix, &set->location_adhoc_data_map, e);
    ix->open_high = high;
  }
  if (high)
    ix->gap_hi = locus;
  else
    ix->gap_lo = std::uint64_t(locus) + 1;
}

// Every entry of a run into the table.
static void adhoc_flush_runs(location_adhoc_index *ix, const location_adhoc_data_map *map) {
  adhoc_close_run(ix, map, map->curr_loc);
  adhoc_run_list *lists[] = {&ix->low, &ix->high};
  for (adhoc_run_list *list : lists) {
    for (unsigned int r = 0; r < list->n; r++)
      for (unsigned int e = list->runs[r].first; e < list->runs[r].end; e++)
        adhoc_table_insert(ix, map, e);
    list->n = 0;
  }
  ix->run_entries = 0;
  ix->searches = 0;
}

// The run entry equal to LB, or -1: the only run entry with its locus,
// if any, by search on the side of the gap the locus is on.  On the low
// side loci ascend, on the high side they descend; "before" is in that
// order.  *FAR says whether the search went back beyond the near runs.
static long adhoc_runs_find(const location_adhoc_index *ix, const location_adhoc_data_map *map,
                            const location_adhoc_data &lb, bool *far) {
  const location_adhoc_entry *entries = map->entries;
  const location_t locus = lb.locus;
  bool high;
  if (locus < ix->gap_lo)
    high = false;
  else if (locus >= ix->gap_hi)
    high = true;
  else
    return -1;
  auto before = [high](location_t a, location_t b) { return high ? a > b : a < b; };
  const adhoc_run_list &list = high ? ix->high : ix->low;
  unsigned int lo, hi;
  if (ix->open_high == high && ix->open_run < map->curr_loc &&
      !before(locus, adhoc_entry_locus(entries[ix->open_run]))) {
    lo = ix->open_run;
    hi = map->curr_loc;
  } else {
    // The last closed run that starts at or before the locus: the number
    // of such runs lies in [a, b].
    unsigned int a = 0, b = list.n;
    for (unsigned int step = 1; step <= b; step *= 2) {
      if (!before(locus, list.runs[b - step].first_locus)) {
        a = b - step + 1;
        break;
      }
      b -= step;
    }
    if (list.n - a > ADHOC_NEAR_RUNS)
      *far = true;
    while (a < b) {
      unsigned int mid = a + (b - a) / 2;
      if (!before(locus, list.runs[mid].first_locus))
        a = mid + 1;
      else
        b = mid;
    }
    if (a == 0)
      return -1;
    lo = list.runs[a - 1].first;
    hi = list.runs[a - 1].end;
  }
  unsigned int end = hi;
  while (lo < hi) {
    unsigned int mid = lo + (hi - lo) / 2;
    if (before(adhoc_entry_locus(entries[mid]), locus))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < end && same_triple(map, lo, lb))
    return lo;
  return -1;
}

// Makes the index say what the entries hold, as if they had been added one
// by one in order.
static void adhoc_index_fill(location_adhoc_index *ix, const line_maps *set, const location_adhoc_data_map *map) {
  for (unsigned int e = 0; e < map->curr_loc; e++) {
    location_t locus = adhoc_entry_locus(map->entries[e]);
    if (adhoc_in_gap(ix, locus)) {
      adhoc_add_in_gap(ix, set, e, locus);
    } else {
      adhoc_close_run(ix, map, e);
      adhoc_table_insert(ix, map, e);
      ix->open_run = e + 1;
    }
  }
}

// A large run of tokens fills the ad-hoc array page after page, one fault
// each.  Where the array is a mapping of its own, the stretch of this many
// bytes from the next entry on is made present in one request instead; a
// stretch this short adds little to the memory a run holds at its peak.
static const std::size_t ADHOC_READY_BYTES = std::size_t(1) << 20;

static void adhoc_make_ready(line_maps *set, location_adhoc_data_map *map) {
  const std::size_t entry_bytes = sizeof(location_adhoc_entry);
  unsigned int room = map->allocated - map->curr_loc;
  unsigned int stretch = (unsigned int)(ADHOC_READY_BYTES / entry_bytes);
  unsigned int ready = room > stretch ? map->curr_loc + stretch : map->allocated;
#ifdef MADV_POPULATE_WRITE
  if (default_storage(set) && map->allocated * entry_bytes >= MAPPED_ARRAY_BYTES) {
    // Whole pages only, from the page of the next entry on; the mapping
    // starts on a page.
    std::size_t page = (std::size_t)sysconf(_SC_PAGESIZE);
    std::size_t begin = map->curr_loc * entry_bytes / page * page;
    std::size_t end = page_rounded(ready * entry_bytes);
    if (end > begin)
      (void)madvise((char *)map->entries + begin, end - begin, MADV_POPULATE_WRITE);
  }
#else
  (void)set;
#endif
  map->ready = ready;
}

// Doubles ARRAY, of *ALLOCATED elements of ELT_SIZE bytes (FIRST when it
// is empty), the new part zeroed.
static void *double_zeroed_array(line_maps *set, void *array, unsigned int *allocated, unsigned int first,
                                 std::size_t elt_size) {
  unsigned int old_count = *allocated;
  unsigned int count = old_count ? 2 * old_count : first;
  if (count <= old_count)
    linemap_fail();
  void *result = grow_zeroed_array(set, array, old_count * elt_size, count * elt_size);
  *allocated = count;
  return result;
}

// Appends the triple to the ad-hoc array, which starts at 128 entries and
// doubles, and its data pointer, if any, to the refs, which start at 128 and
// double; the index holds entry numbers, which a move leaves as they are.
static location_t new_adhoc_entry(line_maps *set, const location_adhoc_data &lb) {
  location_adhoc_data_map *map = &set->location_adhoc_data_map;
  // The index must stay below bit 31, which marks an ad-hoc location.
  if (map->curr_loc >= MAX_LOCATION_T)
    linemap_fail();
  if (map->curr_loc >= map->allocated)
    map->entries = (location_adhoc_entry *)double_zeroed_array(set, map->entries, &map->allocated,
                                                               FIRST_ADHOC_CAPACITY, sizeof(location_adhoc_entry));
  location_adhoc_entry entry;
  entry.locus = lb.locus;
  entry.start = lb.src_range.m_start;
  entry.finish = lb.src_range.m_finish;
  if (lb.data != nullptr) {
    if (map->data_refs_used >= map->data_refs_allocated)
      map->data_refs = (location_adhoc_data_ref *)double_zeroed_array(
          set, map->data_refs, &map->data_refs_allocated, FIRST_ADHOC_DATA_REFS, sizeof(location_adhoc_data_ref));
    map->data_refs[map->data_refs_used].entry = map->curr_loc;
    map->data_refs[map->data_refs_used].data = lb.data;
    map->data_refs_used++;
    entry.locus |= ADHOC_ENTRY_HAS_DATA;
  }
  if (map->curr_loc >= map->ready)
    adhoc_make_ready(set, map);
  map->entries[map->curr_loc] = entry;
  return 0x80000000u | map->curr_loc++;
}

// The index of a database that has none (a record built without
// linemap_init, or read back from storage) is made from its entries.
static location_adhoc_index *adhoc_index_of(const line_maps *set, location_adhoc_data_map *map) {
  if (map->index == nullptr) {
    map->index = new_adhoc_index();
    adhoc_index_fill(map->index, set, map);
  }
  return map->index;
}

// The entry of LB, appended when the triple is new.
static location_t find_or_add_adhoc_entry(line_maps *set, const location_adhoc_data &lb) {
  location_adhoc_data_map *map = &set->location_adhoc_data_map;
  location_adhoc_index *ix = adhoc_index_of(set, map);
  if (adhoc_in_gap(ix, lb.locus)) {
    adhoc_add_in_gap(ix, set, map->curr_loc, lb.locus);
    return new_adhoc_entry(set, lb);
  }
  unsigned int pending = ix->run_entries + (map->curr_loc - ix->open_run);
  long found = adhoc_table_find(ix, map, lb, adhoc_triple_hash(lb));
  bool far = false;
  if (found < 0 && pending != 0)
    found = adhoc_runs_find(ix, map, lb, &far);
  if (far && ++ix->searches > pending / ADHOC_RUN_ENTRIES_PER_SEARCH)
    adhoc_flush_runs(ix, map);
  if (found >= 0)
    return 0x80000000u | (location_t)found;
  // Not in the gap: the entry goes into the table, and the open run ends
  // before it.
  adhoc_close_run(ix, map, map->curr_loc);
  location_t result = new_adhoc_entry(set, lb);
  adhoc_table_insert(ix, map, map->curr_loc - 1);
  ix->open_run = map->curr_loc;
  return result;
}

location_t get_combined_adhoc_loc(line_maps *set, location_t locus, source_range src_range, void *data) {
  if (IS_ADHOC_LOC(locus))
    locus = get_location_from_adhoc_loc(set, locus);
  if (locus == UNKNOWN_LOCATION && data == nullptr)
    return UNKNOWN_LOCATION;

  // A short range of an ordinary location is packed into its low bits.
  if (data == nullptr && src_range.m_start == locus && src_range.m_finish >= locus &&
      src_range.m_start >= RESERVED_LOCATION_COUNT && locus < LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES) {
    location_t lowest = LINEMAPS_MACRO_LOWEST_LOCATION(need_set(set, __func__));
    if (locus < lowest && src_range.m_start < lowest && src_range.m_finish < lowest) {
      const line_map_ordinary *map = ordinary_map_lookup(set, locus);
      if (map != nullptr) {
        unsigned int col_diff = (src_range.m_finish - src_range.m_start) >> map->m_range_bits;
        if (col_diff < (1U << map->m_range_bits)) {
          set->num_optimized_ranges++;
          return locus | col_diff;
        }
      }
    }
  }

  // A range of just the locus needs no entry.
  if (data == nullptr && src_range.m_start == locus && src_range.m_finish == locus)
    return locus;

  need_set(set, __func__);
  if (data == nullptr)
    set->num_unoptimized_ranges++;
  location_adhoc_data lb;
  lb.locus = locus;
  lb.src_range = src_range;
  lb.data = data;
  return find_or_add_adhoc_entry(set, lb);
}

void rebuild_location_adhoc_htab(line_maps *set) {
  location_adhoc_data_map *map = &need_set(set, __func__)->location_adhoc_data_map;
  map->index = nullptr;
  adhoc_index_of(set, map);
}

source_range get_range_from_loc(line_maps *set, location_t loc) {
  if (IS_ADHOC_LOC(loc))
    return get_range_from_adhoc_loc(set, loc);
  if (loc >= RESERVED_LOCATION_COUNT && loc <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES &&
      loc < LINEMAPS_MACRO_LOWEST_LOCATION(need_set(set, __func__))) {
    const line_map_ordinary *map = ordinary_map_lookup(set, loc);
    if (map != nullptr) {
      location_t mask = (location_t(1) << map->m_range_bits) - 1;
      source_range result;
      result.m_start = loc & ~mask;
      result.m_finish = result.m_start + ((loc & mask) << map->m_range_bits);
      return result;
    }
  }
  return source_range::from_location(loc);
}

bool pure_location_p(line_maps *set, location_t loc) {
  if (IS_ADHOC_LOC(loc))
    return false;
  if (loc < RESERVED_LOCATION_COUNT)
    return true;
  const line_map *map = linemap_lookup(set, loc);
  if (map == nullptr || linemap_macro_expansion_map_p(map))
    return true;
  const line_map_ordinary *ord = (const line_map_ordinary *)map;
  return (loc & ((location_t(1) << ord->m_range_bits) - 1)) == 0;
}

location_t get_pure_location(line_maps *set, location_t loc) {
  if (IS_ADHOC_LOC(loc))
    loc = get_location_from_adhoc_loc(set, loc);
  if (loc < RESERVED_LOCATION_COUNT || loc >= LINEMAPS_MACRO_LOWEST_LOCATION(need_set(set, __func__)))
    return loc;
  const line_map_ordinary *map = ordinary_map_lookup(set, loc);
  if (map == nullptr)
    return loc;
  return loc & ~((location_t(1) << map->m_range_bits) - 1);
}

// ---------------------------------------------------------------------------
// Statistics and dumps.

// Sizes the statistics count a map, a macro token and an ad-hoc entry at.
static const long ORDINARY_MAP_STAT_SIZE = 24;
static const long MACRO_MAP_STAT_SIZE = 32;
static const long MACRO_TOKEN_STAT_SIZE = 8;
static const long LOCATION_STAT_SIZE = 4;
static const long ADHOC_ENTRY_STAT_SIZE = 24;

void linemap_get_statistics(line_maps *set, linemap_stats *s) {
  need_set(set, __func__);
  long macro_maps_locations_size = 0, duplicated_macro_maps_locations_size = 0;
  for (unsigned int i = 0; i < set->info_macro.used; i++) {
    const line_map_macro *map = &set->info_macro.maps[i];
    for (unsigned int j = 0; j < map->n_tokens; j++) {
      macro_maps_locations_size += MACRO_TOKEN_STAT_SIZE;
      if (map->macro_locations[2 * j] == map->macro_locations[2 * j + 1])
        duplicated_macro_maps_locations_size += LOCATION_STAT_SIZE;
    }
  }
  std::memset(s, 0, sizeof *s);
  s->num_ordinary_maps_allocated = set->info_ordinary.allocated;
  s->num_ordinary_maps_used = set->info_ordinary.used;
  s->ordinary_maps_allocated_size = set->info_ordinary.allocated * ORDINARY_MAP_STAT_SIZE;
  s->ordinary_maps_used_size = set->info_ordinary.used * ORDINARY_MAP_STAT_SIZE;
  s->num_expanded_macros = num_expanded_macros_counter;
  s->num_macro_tokens = num_macro_tokens_counter;
  s->num_macro_maps_used = set->info_macro.used;
  s->macro_maps_allocated_size = set->info_macro.allocated * MACRO_MAP_STAT_SIZE;
  s->macro_maps_used_size = set->info_macro.used * MACRO_MAP_STAT_SIZE;
  s->macro_maps_locations_size = macro_maps_locations_size;
  s->duplicated_macro_maps_locations_size = duplicated_macro_maps_locations_size;
  s->adhoc_table_size = set->location_adhoc_data_map.allocated * ADHOC_ENTRY_STAT_SIZE;
  s->adhoc_table_entries_used = set->location_adhoc_data_map.curr_loc;
}

void linemap_dump(FILE *stream, line_maps *set, unsigned int ix, bool is_macro) {
  static const char *const lc_reasons_v[LC_HWM] = {"LC_ENTER", "LC_LEAVE", "LC_RENAME", "LC_RENAME_VERBATIM",
                                                   "LC_ENTER_MACRO"};
  need_set(set, __func__);
  if (stream == nullptr)
    stream = stderr;
  if (ix >= (is_macro ? set->info_macro.used : set->info_ordinary.used))
    linemap_fail();
  const line_map *map;
  unsigned int reason;
  bool sysp;
  if (is_macro) {
    map = &set->info_macro.maps[ix];
    reason = LC_ENTER_MACRO;
    sysp = false;
  } else {
    const line_map_ordinary *ord = &set->info_ordinary.maps[ix];
    map = ord;
    reason = ord->reason;
    sysp = ord->sysp != 0;
  }
  std::fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", ix, (const void *)map,
               map->start_location, reason < LC_HWM ? lc_reasons_v[reason] : "???", sysp ? "yes" : "no");
  if (is_macro) {
    const line_map_macro *macro_map = (const line_map_macro *)map;
    std::fprintf(stream, "Macro: %s (%u tokens)\n", linemap_map_get_macro_name(macro_map), macro_map->n_tokens);
  } else {
    const line_map_ordinary *ord = (const line_map_ordinary *)map;
    const line_map_ordinary *includer = linemap_included_from_linemap(set, ord);
    std::fprintf(stream, "File: %s:%d\n", ord->to_file, (int)ord->to_line);
    std::fprintf(stream, "Included from: [%d] %s\n", includer ? (int)(includer - set->info_ordinary.maps) : -1,
                 includer ? includer->to_file : "None");
  }
  std::fprintf(stream, "\n");
}

void line_table_dump(FILE *stream, line_maps *set, unsigned int num_ordinary, unsigned int num_macro) {
  if (set == nullptr)
    return;
  if (stream == nullptr)
    stream = stderr;
  std::fprintf(stream, "# of ordinary maps:  %d\n", (int)set->info_ordinary.used);
  std::fprintf(stream, "# of macro maps:     %d\n", (int)set->info_macro.used);
  std::fprintf(stream, "Include stack depth: %d\n", (int)set->depth);
  std::fprintf(stream, "Highest location:    %u\n", set->highest_location);
  if (num_ordinary) {
    std::fprintf(stream, "\nOrdinary line maps\n");
    for (unsigned int i = 0; i < num_ordinary && i < set->info_ordinary.used; i++)
      linemap_dump(stream, set, i, false);
    std::fprintf(stream, "\n");
  }
  if (num_macro) {
    std::fprintf(stream, "\nMacro line maps\n");
    for (unsigned int i = 0; i < num_macro && i < set->info_macro.used; i++)
      linemap_dump(stream, set, i, true);
    std::fprintf(stream, "\n");
  }
}

void linemap_dump_location(line_maps *set, location_t loc, FILE *stream) {
  if (IS_ADHOC_LOC(loc))
    loc = get_location_from_adhoc_loc(set, loc);
  if (loc == UNKNOWN_LOCATION)
    return;
  const line_map_ordinary *map = nullptr;
  location_t location = linemap_resolve_location(set, loc, LRK_MACRO_DEFINITION_LOCATION, &map);
  const char *path = "", *from = "";
  int l = -1, c = -1, s = -1, e = -1;
  if (map != nullptr) {
    path = map->to_file;
    l = (int)SOURCE_LINE(map, location);
    c = (int)SOURCE_COLUMN(map, location);
    s = map->sysp != 0;
    e = location != loc;
    if (e)
      from = "N/A";
    else if (MAIN_FILE_P(map))
      from = "<NULL>";
    else if (const line_map_ordinary *includer = linemap_included_from_linemap(set, map))
      from = includer->to_file;
  }
  std::fprintf(stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}", path, from, l, c, s, (const void *)map,
               e, (int)loc, (int)location);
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
