// Helpers the line-map tests, the diagnostics test tool and the line-map
// fuzz target share: a naive linear lookup to check linemap_lookup against,
// and a reallocator that always moves its storage and counts its calls (for
// the pointer fix-ups after growth).  Test code only.
#ifndef XOL_TESTS_DIAGNOSTICS_LINE_MAP_KIT_H
#define XOL_TESTS_DIAGNOSTICS_LINE_MAP_KIT_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "diagnostics/line-map.h"
#include "support/xmalloc.h"

// The map holding LOC by scanning every map: the last ordinary map that
// starts at or before it, or the first macro map (they are kept in
// decreasing start order) that does.
inline const line_map *scan_lookup(const line_maps *set, location_t loc) {
  if (loc < RESERVED_LOCATION_COUNT)
    return nullptr;
  if (loc >= LINEMAPS_MACRO_LOWEST_LOCATION(set)) {
    for (unsigned i = 0; i < set->info_macro.used; i++)
      if (set->info_macro.maps[i].start_location <= loc)
        return &set->info_macro.maps[i];
    return nullptr;
  }
  const line_map *found = nullptr;
  for (unsigned i = 0; i < set->info_ordinary.used; i++)
    if (set->info_ordinary.maps[i].start_location <= loc)
      found = &set->info_ordinary.maps[i];
  return found;
}

// Calls of moving_realloc so far.
inline int realloc_calls;

// Each block carries its size in front, so a move copies what the old
// block held.
inline constexpr std::size_t kBlockHeader = 16;

inline void *moving_realloc(void *p, std::size_t size) {
  realloc_calls++;
  char *fresh = (char *)xmalloc(size + kBlockHeader);
  std::memcpy(fresh, &size, sizeof size);
  if (p) {
    char *old = (char *)p - kBlockHeader;
    std::size_t old_size;
    std::memcpy(&old_size, old, sizeof old_size);
    std::memcpy(fresh + kBlockHeader, p, old_size < size ? old_size : size);
    std::free(old);
  }
  return fresh + kBlockHeader;
}

// Gives back a block moving_realloc made.
inline void moving_free(void *p) {
  if (p)
    std::free((char *)p - kBlockHeader);
}

#endif
