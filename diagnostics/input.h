// Location expansion against the global location database, and the cache
// of source lines used for quoting.
#ifndef XOL_DIAGNOSTICS_INPUT_H
#define XOL_DIAGNOSTICS_INPUT_H

#include <cstddef>

#include "diagnostics/line-map.h"
#include "support/hash-table.h"

// The preprocessor types of the string-location lookup; only input.cc sees
// them whole.
struct cpp_reader;
enum cpp_ttype : int;
struct stat;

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

// ---------------------------------------------------------------------------
// The source-line cache: up to 16 files kept open and read lazily, the least
// used being replaced.

// A length-counted view of text, not NUL-terminated; false when M_PTR is
// null.  A span handed out by the cache is valid only until the next call
// into the cache, whose buffer may move: finish with it or copy it first.
struct char_span {
  const char *m_ptr;
  std::size_t m_n_elts;

  char_span(const char *ptr, std::size_t n_elts) : m_ptr(ptr), m_n_elts(n_elts) {}
  explicit operator bool() const { return m_ptr != nullptr; }
  std::size_t length() const { return m_n_elts; }
  const char *get_buffer() const { return m_ptr; }
  char operator[](int idx) const { return m_ptr[idx]; }
};

// Line LINE of FILE_PATH without its line end, as its locations count
// columns: column C is byte C - 1 of the span.  Lines end where the
// preprocessor's line reader ends them: at a LF, a CR LF or a CR alone; the
// CR of a CR LF stays in the line's text.  The line reader starts a file
// that begins with a UTF-8 byte-order mark after the mark, so line 1 of
// such a file starts after it here too.  An empty line is a non-null span
// of length 0; a line below 1, past the end or of a file that cannot be
// read (anything but a regular file) is null.
char_span location_get_source_line(const char *file_path, int line);

// The same line with every byte the file holds, for writing the file
// back: a byte-order mark stays in line 1.  *COLUMN_OFFSET, when given,
// gets where column 1 lies in the span (the mark's length, else 0), and
// *LINE_END the byte after the span that ends the line: '\n' for a LF or
// a CR LF (whose CR is the span's last byte), '\r' for a lone CR, 0 for a
// last line without a line end or a line that cannot be read.
char_span location_get_file_line(const char *file_path, int line, int *column_offset = nullptr,
                                 char *line_end = nullptr);

// Where column 1 of LINE of FILE_PATH lies among the bytes the file holds
// for that line: the mark's length on line 1 of a file that begins with a
// byte-order mark, else 0 (also when the line cannot be read).  Only line
// 1 is read.
int location_column_offset(const char *file_path, int line);

// Whether the last line of FILE_PATH read so far lacked a line end; false
// when the file cannot be opened.
bool location_missing_trailing_newline(const char *file_path);

// Empties the entry of FILE_PATH (closing the file; its buffer is kept for
// the next file), so that the file is read again from its start.
void diagnostics_file_cache_forcibly_evict_file(const char *file_path);

// Closes every cached source file and frees the cache.
void diagnostic_file_cache_fini();

// A holder of a source text in memory may lend it to the cache, which then
// splits lines from those bytes instead of reading the file again.  The
// holder may change its copy after lending it, provided it first adds a
// patch with the bytes as they were: a run of whole lines (starting where
// a line starts, ending after a line end or at the end of the text), in
// increasing order and not overlapping; a new patch may take over bytes
// that follow the last one.  The cache reads the record again at each
// use, so patches may be added and the array moved between uses.
struct source_text_patch {
  std::size_t offset;  // where the bytes stand in the text
  std::size_t length;
  const char *bytes;   // the file's own bytes
};
struct lent_source_text {
  const char *text;  // the file's bytes, as the holder keeps them
  std::size_t length;
  const source_text_patch *patches;
  std::size_t n_patches;
};
// When the cache opens FILE_PATH (a regular file with status ST) it asks
// the lender, which returns the file's text or null to have it read.  A
// lent record stays valid until the holder calls
// diagnostic_file_cache_forget_text with it, before freeing the text.
typedef const lent_source_text *(*source_text_lender)(void *context, const char *file_path, const struct stat *st);
void diagnostic_file_cache_set_lender(source_text_lender lender, void *context);
// Stops asking the lender whose context is CONTEXT, if it is the one set.
void diagnostic_file_cache_drop_lender(void *context);
// Entries that read TEXT are emptied: their files are read from disk when
// next asked for.
void diagnostic_file_cache_forget_text(const lent_source_text *text);

// ---------------------------------------------------------------------------
// Locations inside string literals.  Nothing in this program calls these;
// they are the one way from the diagnostics into the preprocessor library.

// NUM literal tokens joined into one string: their locations, copied into
// the collected heap.
struct string_concat {
  string_concat(int num, location_t *locs);

  int m_num;
  location_t *m_locs;
};

// The concatenations recorded while lexing, keyed by where the first
// literal was spelt.  Lives as long as its owner; never emptied.
class string_concat_db {
 public:
  string_concat_db();
  ~string_concat_db();
  string_concat_db(const string_concat_db &) = delete;
  string_concat_db &operator=(const string_concat_db &) = delete;

  // Stores the NUM (more than one) locations; a later record for the same
  // first literal replaces this one, whose locations are then freed.
  void record_string_concatenation(int num, location_t *locs);
  // The concatenation whose first literal is LOC's, if one was recorded;
  // *OUT_LOCS stays valid until the next record for that literal.
  bool get_string_concatenation(location_t loc, int *out_num, location_t **out_locs);

 private:
  static location_t get_key_loc(location_t loc);

  hash_map<location_hash, string_concat *> *m_table;  // 127 slots to start
};

// The location of bytes CARET_IDX, START_IDX and END_IDX of the string
// interpreted from the literal at STRLOC (with the literals joined to it
// when CONCATS records them) as a literal of TYPE: null, the location going
// to *OUT_LOC; or a fixed text naming why none could be found.  The
// literals are re-read from their source files.
const char *get_location_within_string(cpp_reader *pfile, string_concat_db *concats, location_t strloc,
                                       enum cpp_ttype type, int caret_idx, int start_idx, int end_idx,
                                       location_t *out_loc);

#endif
