#include "diagnostics/input.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "diagnostics/input-internal.h"
#include "support/xmalloc.h"

#include "diagnostics/diagnostic.h"
#include "preprocessor/preprocessor.h"
#include "support/sprell-none.h"
#include "support/xmemdup.h"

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

// ---------------------------------------------------------------------------
// The source-line cache.  It owns FCACHE_TAB, made on first use and freed
// by diagnostic_file_cache_fini; each entry keeps its file open and its
// bytes in a buffer that grows as lines are asked for.

static fcache *fcache_tab;
unsigned long fcache_lines_scanned;

fcache *fcache_tab_for_testing() { return fcache_tab; }

static void diagnostic_file_cache_init() {
  if (fcache_tab)
    return;
  fcache_tab = XCNEWVEC(fcache, FCACHE_TAB_SIZE);
  for (std::size_t i = 0; i < FCACHE_TAB_SIZE; i++) {
    fcache_tab[i].missing_trailing_newline = true;
    fcache_tab[i].line_record = vNULL;
  }
}

void diagnostic_file_cache_fini() {
  if (!fcache_tab)
    return;
  for (std::size_t i = 0; i < FCACHE_TAB_SIZE; i++) {
    fcache *c = &fcache_tab[i];
    if (c->fp)
      std::fclose(c->fp);
    std::free(c->data);
    c->line_record.release();
    std::free(c->line_starts);
  }
  std::free(fcache_tab);
  fcache_tab = nullptr;
}

// The line count the location database knows for FILE_PATH (0 when it
// does not know the file).
static std::size_t total_lines_num(const char *file_path) {
  location_t l = 0;
  if (!linemap_get_file_highest_location(line_table, file_path, &l))
    return 0;
  if (l < RESERVED_LOCATION_COUNT)
    return 0;
  expanded_location xloc = expand_location(l);
  return xloc.line > 0 ? (std::size_t)xloc.line : 0;
}

// Opens FILE_PATH for reading when it names a regular file.  File names
// come from the sources (#include, #line): a FIFO would block the open
// until a writer appears and a device such as /dev/zero would never end,
// so the name is opened without blocking and anything but a regular file
// counts as a file that cannot be opened.
static FILE *open_source_file(const char *file_path, struct stat *st_out) {
  int fd = open(file_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat &st = *st_out;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    close(fd);
    return nullptr;
  }
  FILE *fp = fdopen(fd, "r");
  if (!fp)
    close(fd);
  return fp;
}

// The entry of FILE_PATH, or null.  Each matching entry's count grows by
// one and the one returned by one more.
static fcache *lookup_file_in_cache_tab(const char *file_path) {
  if (file_path == nullptr)
    return nullptr;
  diagnostic_file_cache_init();
  fcache *r = nullptr;
  for (std::size_t i = 0; i < FCACHE_TAB_SIZE; i++) {
    fcache *c = &fcache_tab[i];
    // The same pointer is the common case: callers pass the line maps' names.
    if (c->file_path && (c->file_path == file_path || !std::strcmp(c->file_path, file_path))) {
      ++c->use_count;
      r = c;
    }
  }
  if (r)
    ++r->use_count;
  return r;
}

// The entry to give to a new file: the first with the lowest count, an
// empty one preferred to a used one, the scan ending after the first empty
// entry.  *HIGHEST_USE_COUNT is the highest count seen.
static fcache *evicted_cache_tab_entry(unsigned *highest_use_count) {
  diagnostic_file_cache_init();
  fcache *to_evict = &fcache_tab[0];
  unsigned huc = to_evict->use_count;
  if (to_evict->file_path != nullptr)
    for (std::size_t i = 1; i < FCACHE_TAB_SIZE; i++) {
      fcache *c = &fcache_tab[i];
      bool c_is_empty = c->file_path == nullptr;
      if (c->use_count < to_evict->use_count || (to_evict->file_path && c_is_empty))
        to_evict = c;
      if (huc < c->use_count)
        huc = c->use_count;
      if (c_is_empty)
        break;
    }
  *highest_use_count = huc;
  return to_evict;
}

// Empties the index of a file being replaced; its storage is kept.
static void forget_lines(fcache *c) {
  c->n_split = 0;
  c->last_split_unterminated = false;
  c->read_failed = false;
}

static source_text_lender text_lender;
static void *text_lender_context;

void diagnostic_file_cache_set_lender(source_text_lender lender, void *context) {
  text_lender = lender;
  text_lender_context = context;
}

void diagnostic_file_cache_drop_lender(void *context) {
  if (text_lender_context == context)
    diagnostic_file_cache_set_lender(nullptr, nullptr);
}

// The bytes of a lent text at POS, as the file has them, and in *AVAIL how
// many follow there: up to the end of the patch POS lies in, or else up to
// the next patch or the end of the text.
static const char *lent_bytes_at(const lent_source_text *t, std::size_t pos, std::size_t *avail) {
  std::size_t lo = 0, hi = t->n_patches;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (t->patches[mid].offset <= pos)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo > 0) {
    const source_text_patch &p = t->patches[lo - 1];
    if (pos < p.offset + p.length) {
      *avail = p.offset + p.length - pos;
      return p.bytes + (pos - p.offset);
    }
  }
  std::size_t end = lo < t->n_patches ? t->patches[lo].offset : t->length;
  *avail = end - pos;
  return t->text + pos;
}

// The first LF or CR of the N bytes at P, or null.  Lines are short: a
// few blocks compared inline cost less than a call per line.
static const char *find_line_end_byte(const char *p, std::size_t n) {
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; n >= 16; p += 16, n -= 16) {
    __m128i v = _mm_loadu_si128((const __m128i *)p);
    unsigned int m = (unsigned int)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (m != 0)
      return p + __builtin_ctz(m);
  }
#endif
  for (; n > 0; p++, n--)
    if (*p == '\n' || *p == '\r')
      return p;
  return nullptr;
}

// The first LF or CR at or after FROM and before C->NB_READ, as an offset,
// or NB_READ when there is none.
static std::size_t next_line_end_byte(fcache *c, std::size_t from) {
  if (c->lent == nullptr) {
    const char *e = find_line_end_byte(c->data + from, c->nb_read - from);
    return e ? (std::size_t)(e - c->data) : c->nb_read;
  }
  // Lines are split in order: the stretch of the last one mostly holds
  // the next, unless the holder has added to its patches since.
  const lent_source_text *t = c->lent;
  std::size_t last_length = t->n_patches ? t->patches[t->n_patches - 1].length : 0;
  bool seg_valid = c->seg_bytes != nullptr && c->seg_patches == t->n_patches && c->seg_last_length == last_length;
  while (from < c->nb_read) {
    if (!seg_valid || from < c->seg_from || from >= c->seg_to) {
      std::size_t avail;
      c->seg_bytes = lent_bytes_at(t, from, &avail);
      c->seg_from = from;
      c->seg_to = from + (avail < c->nb_read - from ? avail : c->nb_read - from);
      c->seg_patches = t->n_patches;
      c->seg_last_length = last_length;
      seg_valid = true;
    }
    const char *p = c->seg_bytes + (from - c->seg_from);
    const char *e = find_line_end_byte(p, c->seg_to - from);
    if (e)
      return from + (std::size_t)(e - p);
    from = c->seg_to;
  }
  return c->nb_read;
}

// The byte at POS (below C->NB_READ) as the file has it.
static char byte_at(fcache *c, std::size_t pos) {
  if (c->lent == nullptr)
    return c->data[pos];
  std::size_t avail;
  return *lent_bytes_at(c->lent, pos, &avail);
}

// Where the first line end at or after FROM lies, as an offset below
// C->NB_READ, or NB_READ when none is known yet.  Lines end where the
// preprocessor's line reader ends them, so that line N is the line its
// locations call N: at a LF, at a CR LF, or at a CR alone.  A CR LF ends at
// its LF, the CR staying in the line's text (quotes drop it as trailing
// white space, and a patch keeps the file's bytes).  A CR that is the last
// byte read is undecided until the next byte is read, or the file ends.
static std::size_t next_line_end(fcache *c, std::size_t from) {
  std::size_t at = next_line_end_byte(c, from);
  if (at == c->nb_read || byte_at(c, at) == '\n')
    return at;
  if (at + 1 == c->nb_read)
    return c->nb_read;
  return byte_at(c, at + 1) == '\n' ? at + 1 : at;
}

// The LEN bytes at START as one span.  A lent line lies in one patch or
// outside all of them; should one cross a patch's edge all the same, it is
// put together in the entry's buffer.
static const char *bytes_of(fcache *c, std::size_t start, std::size_t len) {
  if (c->lent == nullptr)
    return c->data + start;
  std::size_t avail;
  const char *p = lent_bytes_at(c->lent, start, &avail);
  if (avail >= len)
    return p;
  if (c->size < len) {
    c->data = XRESIZEVEC(char, c->data, len);
    c->size = len;
  }
  for (std::size_t done = 0; done < len; done += avail) {
    p = lent_bytes_at(c->lent, start + done, &avail);
    if (avail > len - done)
      avail = len - done;
    std::memcpy(c->data + done, p, avail);
  }
  return c->data;
}

static fcache *add_file_to_cache_tab(const char *file_path) {
  struct stat st;
  FILE *fp = open_source_file(file_path, &st);
  if (!fp)
    return nullptr;
  unsigned highest_use_count = 0;
  fcache *r = evicted_cache_tab_entry(&highest_use_count);
  r->file_path = file_path;
  if (r->fp)
    std::fclose(r->fp);
  r->fp = fp;
  r->nb_read = 0;
  r->line_start_idx = 0;
  r->line_num = 0;
  r->line_record.truncate(0);
  forget_lines(r);
  r->use_count = ++highest_use_count;
  r->total_lines = total_lines_num(file_path);
  r->missing_trailing_newline = true;
  r->lent = text_lender ? text_lender(text_lender_context, file_path, &st) : nullptr;
  r->seg_bytes = nullptr;
  // A lent text is the whole file at once: nothing is read.
  if (r->lent != nullptr) {
    std::fclose(r->fp);
    r->fp = nullptr;
    r->nb_read = r->lent->length;
  }
  return r;
}

static fcache *lookup_or_add_file_to_cache_tab(const char *file_path) {
  fcache *r = lookup_file_in_cache_tab(file_path);
  if (r == nullptr && file_path)
    r = add_file_to_cache_tab(file_path);
  return r;
}

// More data is wanted when nothing was read, the buffer is full, or the
// next line starts at or after the last byte read.
static bool needs_read(const fcache *c) {
  return c->nb_read == 0 || c->nb_read == c->size || c->line_start_idx >= c->nb_read - 1;
}

static void maybe_grow(fcache *c) {
  if (c->nb_read < c->size)
    return;
  std::size_t size = c->size == 0 ? FCACHE_BUFFER_SIZE : c->size * 2;
  c->data = XRESIZEVEC(char, c->data, size);
  c->size = size;
}

// One fread into the free part of the buffer; false at end of file, on an
// error, or when nothing came.  An error is noted once here, so that
// splitting a line need not ask the stream.
static bool read_data(fcache *c) {
  if (!c->fp || c->read_failed || std::feof(c->fp))
    return false;
  maybe_grow(c);
  std::size_t nb = std::fread(c->data + c->nb_read, 1, c->size - c->nb_read, c->fp);
  if (std::ferror(c->fp)) {
    c->read_failed = true;
    return false;
  }
  c->nb_read += nb;
  return nb > 0;
}

static bool maybe_read_data(fcache *c) {
  if (!needs_read(c))
    return false;
  return read_data(c);
}

// Notes line C->N_SPLIT in the sampled record when the record wants it:
// every line of a file of up to FCACHE_LINE_RECORD_SIZE lines, else about
// one line in total_lines / FCACHE_LINE_RECORD_SIZE.  Lines are split in
// order and once each, so the record holds the lines a reader that splits
// them again after each backward jump would have noted.
static void maybe_record_line(fcache *c, std::size_t start, std::size_t end) {
  std::size_t n = c->n_split;
  std::size_t n_rec = c->line_record.length();
  if (n > c->total_lines || n_rec >= FCACHE_LINE_RECORD_SIZE || (n_rec > 0 && c->line_record.last().line_num >= n))
    return;
  bool record;
  if (c->total_lines <= FCACHE_LINE_RECORD_SIZE)
    record = true;
  else
    record = n_rec == 0 || n * FCACHE_LINE_RECORD_SIZE / c->total_lines >= n_rec;
  if (record) {
    line_info info = {n, start, end};
    c->line_record.safe_push(info);
  }
}

// Splits off the line after line C->N_SPLIT and enters its start in the
// index.  False when no line is left or reading failed.
static bool split_next_line(fcache *c) {
  maybe_read_data(c);
  if (c->read_failed || c->line_start_idx >= c->nb_read)
    return false;

  std::size_t searched = c->line_start_idx;
  std::size_t nl;
  for (;;) {
    nl = next_line_end(c, searched);
    if (nl < c->nb_read)
      break;
    // A CR read last is looked at again with the byte after it.
    searched = c->nb_read;
    if (byte_at(c, searched - 1) == '\r')
      searched--;
    if (!read_data(c))
      break;
  }
  if (c->read_failed)
    return false;

  bool found = nl < c->nb_read;
  // A CR as the file's last byte ends its last line.
  if (!found && byte_at(c, c->nb_read - 1) == '\r') {
    nl = c->nb_read - 1;
    found = true;
  }
  std::size_t end, next;
  if (found) {
    end = nl;
    next = end + 1;
  } else {
    end = next = c->nb_read;
  }
  if (c->n_split == c->starts_alloc) {
    c->starts_alloc = c->starts_alloc == 0 ? FCACHE_FIRST_LINE_STARTS : c->starts_alloc * 2;
    c->line_starts = XRESIZEVEC(std::size_t, c->line_starts, c->starts_alloc);
  }
  c->line_starts[c->n_split++] = c->line_start_idx;
  c->last_split_unterminated = !found;
  fcache_lines_scanned++;
  maybe_record_line(c, c->line_start_idx, end);
  c->line_start_idx = next;
  return true;
}

// The byte that ends the line whose text ends at offset END: the LF of a
// LF or CR LF, a lone CR, or 0 for a last line without a line end, which
// runs to the end of the text.
static char line_end_at(fcache *c, std::size_t end) { return end < c->nb_read ? byte_at(c, end) : 0; }

// Line LINE_NUM (1 to C->N_SPLIT) from the index.
static void split_line(fcache *c, std::size_t line_num, const char **line, std::size_t *line_len, char *line_end) {
  std::size_t start = c->line_starts[line_num - 1];
  std::size_t end;
  if (line_num < c->n_split)
    end = c->line_starts[line_num] - 1;
  else
    end = c->last_split_unterminated ? c->line_start_idx : c->line_start_idx - 1;
  *line = bytes_of(c, start, end - start);
  *line_len = end - start;
  *line_end = line_end_at(c, end);
}

// Makes line LINE_NUM the last one read, as a reader that skips forward
// line by line would leave it, with that line's missing-newline flag.
static void set_last_line_read(fcache *c, std::size_t line_num) {
  c->line_num = line_num;
  c->missing_trailing_newline = line_num == c->n_split && c->last_split_unterminated;
}

// Line LINE_NUM (at least 1) of C.  Lines already split come from the
// index; lines past them are split now, up to LINE_NUM.  The record still
// decides which line counts as read last: at or before the last line read,
// a recorded line answers without reading, anything else is read again
// from the recorded line before it (or the top).
static bool read_line_num(fcache *c, std::size_t line_num, const char **line, std::size_t *line_len, char *line_end) {
  if (line_num <= c->line_num) {
    std::size_t n_rec = c->line_record.length();
    const line_info *i = nullptr;
    if (n_rec > 0) {
      std::size_t idx;
      if (c->total_lines <= FCACHE_LINE_RECORD_SIZE)
        idx = line_num > c->total_lines ? c->total_lines - 1 : line_num - 1;
      else
        idx = line_num > c->total_lines ? n_rec - 1 : line_num * FCACHE_LINE_RECORD_SIZE / c->total_lines;
      if (idx < n_rec && c->line_record[idx].line_num <= line_num)
        i = &c->line_record[idx];
    }
    if (i && i->line_num == line_num) {
      *line = bytes_of(c, i->start_pos, i->end_pos - i->start_pos);
      *line_len = i->end_pos - i->start_pos;
      *line_end = line_end_at(c, i->end_pos);
      return true;
    }
    c->line_num = i ? i->line_num - 1 : 0;
  }

  if (c->read_failed)
    return false;
  while (c->n_split < line_num)
    if (!split_next_line(c)) {
      // Past the end: the last line is the last read, once it was reached.
      if (c->n_split > c->line_num)
        set_last_line_read(c, c->n_split);
      return false;
    }
  set_last_line_read(c, line_num);
  split_line(c, line_num, line, line_len, line_end);
  return true;
}

// The UTF-8 byte-order mark, which the preprocessor's line reader skips at
// the start of a file: its columns on line 1 count from the byte after it.
static const char utf8_bom[] = "\xEF\xBB\xBF";
static const int utf8_bom_length = 3;
static_assert(sizeof utf8_bom == utf8_bom_length + 1, "the mark is three bytes");

// How many bytes of line LINE, whose LEN bytes are at TEXT, come before
// its column 1.  The mark holds no line end, so a file that begins with it
// has it whole in line 1.
static int bytes_before_column_1(int line, const char *text, std::size_t len) {
  if (line == 1 && len >= (std::size_t)utf8_bom_length && std::memcmp(text, utf8_bom, utf8_bom_length) == 0)
    return utf8_bom_length;
  return 0;
}

char_span location_get_file_line(const char *file_path, int line, int *column_offset, char *line_end) {
  int unused_offset;
  if (column_offset == nullptr)
    column_offset = &unused_offset;
  *column_offset = 0;
  char unused_end;
  if (line_end == nullptr)
    line_end = &unused_end;
  *line_end = 0;
  // A line below 1 names nothing; comparing it unsigned would read the
  // whole file.
  if (line < 1 || file_path == nullptr)
    return char_span(nullptr, 0);
  fcache *c = lookup_or_add_file_to_cache_tab(file_path);
  if (c == nullptr)
    return char_span(nullptr, 0);
  const char *buffer;
  std::size_t len;
  if (!read_line_num(c, (std::size_t)line, &buffer, &len, line_end))
    return char_span(nullptr, 0);
  *column_offset = bytes_before_column_1(line, buffer, len);
  return char_span(buffer, len);
}

char_span location_get_source_line(const char *file_path, int line) {
  int offset;
  char_span span = location_get_file_line(file_path, line, &offset);
  if (!span)
    return span;
  return char_span(span.get_buffer() + offset, span.length() - (std::size_t)offset);
}

int location_column_offset(const char *file_path, int line) {
  if (line != 1)
    return 0;
  int offset;
  location_get_file_line(file_path, line, &offset);
  return offset;
}

bool location_missing_trailing_newline(const char *file_path) {
  fcache *c = lookup_or_add_file_to_cache_tab(file_path);
  if (c == nullptr)
    return false;
  return c->missing_trailing_newline;
}

// Makes R an empty entry; its storage is kept for the next file.
static void empty_entry(fcache *r) {
  r->file_path = nullptr;
  if (r->fp)
    std::fclose(r->fp);
  r->fp = nullptr;
  r->nb_read = 0;
  r->line_start_idx = 0;
  r->line_num = 0;
  r->line_record.truncate(0);
  forget_lines(r);
  r->use_count = 0;
  r->total_lines = 0;
  r->missing_trailing_newline = true;
  r->lent = nullptr;
  r->seg_bytes = nullptr;
}

void diagnostics_file_cache_forcibly_evict_file(const char *file_path) {
  if (!fcache_tab)
    return;
  fcache *r = lookup_file_in_cache_tab(file_path);
  if (r != nullptr)
    empty_entry(r);
}

void diagnostic_file_cache_forget_text(const lent_source_text *text) {
  if (!fcache_tab || text == nullptr)
    return;
  for (std::size_t i = 0; i < FCACHE_TAB_SIZE; i++)
    if (fcache_tab[i].lent == text)
      empty_entry(&fcache_tab[i]);
}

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
    // The dump shows the bytes the file holds, a byte-order mark included.
    char_span line_text = location_get_file_line(map->to_file, line);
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

// ---------------------------------------------------------------------------
// Locations inside string literals.

string_concat::string_concat(int num, location_t *locs) : m_num(num) {
  m_locs = static_cast<location_t *>(sprell_internal_alloc(sizeof(location_t) * (std::size_t)num));
  for (int i = 0; i < num; i++)
    m_locs[i] = locs[i];
}

string_concat_db::string_concat_db() { m_table = hash_map<location_hash, string_concat *>::create_sprell(64); }

static void free_string_concat(string_concat *concat) {
  sprell_free(concat->m_locs);
  sprell_free(concat);
}

// Nothing collects the heap here, so the database frees its records and
// its table when its owner lets it go.
string_concat_db::~string_concat_db() {
  for (auto entry : *m_table)
    free_string_concat(entry.second);
  m_table->~hash_map();
  sprell_free(m_table);
}

// The start of LOC's range where it was spelt: the same for every token
// of a concatenation's first literal, however it is reached.
location_t string_concat_db::get_key_loc(location_t loc) {
  loc = linemap_resolve_location(line_table, loc, LRK_SPELLING_LOCATION, nullptr);
  return get_range_from_loc(line_table, loc).m_start;
}

void string_concat_db::record_string_concatenation(int num, location_t *locs) {
  if (num <= 1 || locs == nullptr)
    fancy_abort(__FILE__, __LINE__, __func__);
  location_t key = get_key_loc(locs[0]);
  // Location 0 marks the table's empty slots and cannot be a key; a
  // literal without a location has no columns to find anyway.
  if (key == UNKNOWN_LOCATION)
    return;
  void *mem = sprell_internal_alloc(sizeof(string_concat));
  string_concat *concat = ::new (mem) string_concat(num, locs);
  bool existed;
  string_concat *&slot = m_table->get_or_insert(key, &existed);
  if (existed)
    free_string_concat(slot);
  slot = concat;
}

bool string_concat_db::get_string_concatenation(location_t loc, int *out_num, location_t **out_locs) {
  location_t key = get_key_loc(loc);
  if (key == UNKNOWN_LOCATION)
    return false;
  string_concat **concat = m_table->get(key);
  if (concat == nullptr)
    return false;
  *out_num = (*concat)->m_num;
  *out_locs = (*concat)->m_locs;
  return true;
}

namespace {

// The copies of the literals and their location readers, released on
// every path out of the lookup.
struct literal_copies {
  explicit literal_copies(int num)
      : m_num(num),
        m_filled(0),
        m_strs(XNEWVEC(cpp_string, num)),
        m_readers(
            static_cast<cpp_string_location_reader *>(xmalloc(sizeof(cpp_string_location_reader) * (std::size_t)num))) {
  }
  ~literal_copies() {
    for (int i = 0; i < m_filled; i++)
      std::free(const_cast<unsigned char *>(m_strs[i].text));
    std::free(m_strs);
    std::free(m_readers);
  }
  literal_copies(const literal_copies &) = delete;
  literal_copies &operator=(const literal_copies &) = delete;

  // Takes TEXT (LEN bytes) and the reader for the next literal.
  void add(unsigned char *text, unsigned int len, location_t start_loc) {
    m_strs[m_filled].text = text;
    m_strs[m_filled].len = len;
    ::new (&m_readers[m_filled]) cpp_string_location_reader(start_loc, line_table);
    m_filled++;
  }

  int m_num;
  int m_filled;  // literals copied so far
  cpp_string *m_strs;
  cpp_string_location_reader *m_readers;  // trivially destructible
};

bool same_file(const char *a, const char *b) {
  if (a == b)
    return true;
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

const char *get_location_within_string(cpp_reader *pfile, string_concat_db *concats, location_t strloc,
                                       enum cpp_ttype type, int caret_idx, int start_idx, int end_idx,
                                       location_t *out_loc) {
  if (strloc == UNKNOWN_LOCATION)
    return "unknown location";
  if (cpp_get_options(pfile)->track_macro_expansion != 2)
    return "track_macro_expansion != 2";
  if (line_table->seen_line_directive)
    return "seen line directive";

  int num_locs = 1;
  location_t *strlocs = &strloc;
  if (concats)
    concats->get_string_concatenation(strloc, &num_locs, &strlocs);

  literal_copies copies(num_locs);
  for (int i = 0; i < num_locs; i++) {
    source_range src_range = get_range_from_loc(line_table, strlocs[i]);
    if (src_range.m_start >= LINEMAPS_MACRO_LOWEST_LOCATION(line_table)) {
      // A single token from a macro expansion is fine: its spelling is
      // in the definition.  Several tokens are not one literal.
      if (src_range.m_start != src_range.m_finish)
        return "macro expansion";
    } else {
      if (src_range.m_start >= LINE_MAP_MAX_LOCATION_WITH_COLS)
        return "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS";
      if (src_range.m_finish >= LINE_MAP_MAX_LOCATION_WITH_COLS)
        return "range ends after LINE_MAP_MAX_LOCATION_WITH_COLS";
    }

    expanded_location start = expand_location_to_spelling_point(src_range.m_start, LOCATION_ASPECT_START);
    expanded_location finish = expand_location_to_spelling_point(src_range.m_finish, LOCATION_ASPECT_FINISH);
    if (!same_file(start.file, finish.file))
      return "range endpoints are in different files";
    if (start.line != finish.line)
      return "range endpoints are on different lines";
    if (start.column > finish.column)
      return "range endpoints are reversed";

    char_span line = start.file ? location_get_source_line(start.file, start.line) : char_span(nullptr, 0);
    if (!line)
      return "unable to read source line";
    // Column 0 is what a location past the widest trackable column
    // carries; the literal's start is then unknown.
    if (start.column < 1)
      return "line is not wide enough";
    std::size_t literal_length = (std::size_t)(finish.column - start.column) + 1;
    if (line.length() < (std::size_t)(start.column - 1) + literal_length)
      return "line is not wide enough";

    // The line may hold NUL bytes: copy exactly the literal's bytes.
    unsigned char *text =
        static_cast<unsigned char *>(xmemdup(line.get_buffer() + start.column - 1, literal_length, literal_length + 1));

    const line_map_ordinary *start_ord_map = nullptr;
    const line_map_ordinary *final_ord_map = nullptr;
    linemap_resolve_location(line_table, src_range.m_start, LRK_SPELLING_LOCATION, &start_ord_map);
    linemap_resolve_location(line_table, src_range.m_finish, LRK_SPELLING_LOCATION, &final_ord_map);
    const char *fault = nullptr;
    if (start_ord_map == nullptr || final_ord_map == nullptr)
      fault = "failed to get ordinary maps";
    else if (start_ord_map != final_ord_map && !same_file(start_ord_map->to_file, final_ord_map->to_file))
      fault = "start and finish are spelled in different ordinary maps";
    else if (!same_file(start_ord_map->to_file, start.file))
      fault = "mismatching file after resolving linemap";
    if (fault) {
      std::free(text);
      return fault;
    }

    location_t start_loc = linemap_position_for_line_and_column(line_table, final_ord_map, start.line, start.column);
    copies.add(text, (unsigned int)literal_length, start_loc);
  }

  cpp_substring_ranges ranges;
  const char *err =
      cpp_interpret_string_ranges(pfile, copies.m_strs, copies.m_readers, (std::size_t)num_locs, &ranges, type);
  if (err)
    return err;

  int num_ranges = ranges.get_num_ranges();
  if (caret_idx < 0 || caret_idx >= num_ranges)
    return "caret_idx out of range";
  if (start_idx < 0 || start_idx >= num_ranges)
    return "start_idx out of range";
  if (end_idx < 0 || end_idx >= num_ranges)
    return "end_idx out of range";

  *out_loc = make_location(ranges.get_range(caret_idx).m_start, ranges.get_range(start_idx).m_start,
                           ranges.get_range(end_idx).m_finish);
  return nullptr;
}
