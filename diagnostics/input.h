// Location expansion against the global location database, and the cache
// of source lines used for quoting.
#ifndef XOL_DIAGNOSTICS_INPUT_H
#define XOL_DIAGNOSTICS_INPUT_H

#include <cstddef>

#include "diagnostics/line-map.h"

// The location database of the process; null while none exists.
extern line_maps *line_table;

// Location of the front ends that take none.
extern location_t input_location;

// The file name of the built-in location.  There is one such text, so file
// names can be compared by pointer.
const char *special_fname_builtin();

expanded_location expand_location(location_t loc);
expanded_location expand_location_to_spelling_point(location_t loc,
                                                    enum location_aspect aspect = LOCATION_ASPECT_CARET);
location_t expansion_point_location(location_t loc);
location_t expansion_point_location_if_in_system_header(location_t loc);
bool is_location_from_builtin_token(location_t loc);

location_t make_location(location_t caret, location_t start, location_t finish);
location_t make_location(location_t caret, source_range src_range);

inline location_t get_pure_location(location_t loc) { return get_pure_location(line_table, loc); }
inline location_t get_start(location_t loc) { return get_range_from_loc(line_table, loc).m_start; }
inline location_t get_finish(location_t loc) { return get_range_from_loc(line_table, loc).m_finish; }

inline bool in_system_header_at(location_t loc) {
  return linemap_location_in_system_header_p(line_table, loc);
}

// A length-counted view of text, not NUL-terminated; false when it has no
// text at all.
class char_span {
 public:
  char_span(const char *ptr, std::size_t n_elts) : m_ptr(ptr), m_n_elts(n_elts) {}
  explicit operator bool() const { return m_ptr != nullptr; }
  std::size_t length() const { return m_n_elts; }
  const char *get_buffer() const { return m_ptr; }

 private:
  const char *m_ptr;
  std::size_t m_n_elts;
};

// The text of line LINE of FILE without its newline.
char_span location_get_source_line(const char *file_path, int line);

// Closes every cached source file.
void diagnostic_file_cache_fini();

#endif
