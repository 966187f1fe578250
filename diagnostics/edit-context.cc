#include "diagnostics/edit-context.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic-color.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/edit-context-internal.h"
#include "diagnostics/input.h"
#include "support/sort.h"
#include "support/vec.h"
#include "support/xmalloc.h"
#include "support/xmemdup.h"
#include "support/xstrdup.h"

// Lines of unchanged context around each edited line of a diff.
static const int diff_context_lines = 3;

static int compare_file_names(const char *a, const char *b) { return std::strcmp(a, b); }
// Files known by identity first, by device and inode; then those known by
// name alone.
static int compare_file_ids(const edited_file_id *a, const edited_file_id *b) {
  if (a->m_by_name != b->m_by_name)
    return a->m_by_name ? 1 : -1;
  if (a->m_by_name)
    return std::strcmp(a->m_name, b->m_name);
  if (a->m_dev != b->m_dev)
    return a->m_dev < b->m_dev ? -1 : 1;
  if (a->m_ino != b->m_ino)
    return a->m_ino < b->m_ino ? -1 : 1;
  return 0;
}
static void delete_edited_file(edited_file *f) { delete f; }
static int compare_line_numbers(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }
static void delete_edited_line(edited_line *l) { delete l; }

// ---------------------------------------------------------------------------
// The context.

edit_context::edit_context()
    : m_valid(true),
      m_names(compare_file_names, nullptr, nullptr),
      m_files(compare_file_ids, nullptr, delete_edited_file) {}

// The identity of the file FILENAME names.
static edited_file_id identify_file(const char *filename) {
  struct stat st;
  if (stat(filename, &st) != 0)
    return {true, 0, 0, filename};
  return {false, st.st_dev, st.st_ino, nullptr};
}

edit_context::~edit_context() {}

void edit_context::add_fixits(rich_location *richloc) {
  if (!m_valid)
    return;
  if (richloc->seen_impossible_fixit_p()) {
    m_valid = false;
    return;
  }
  for (unsigned int i = 0; i < richloc->get_num_fixit_hints(); i++) {
    const fixit_hint *hint = richloc->get_fixit_hint((int)i);
    if (!apply_fixit(hint)) {
      m_valid = false;
      return;
    }
  }
}

// A copy of PP's text with its NUL, every byte of it: a line's NUL bytes
// do not end the text.  Its length goes to *LENGTH when asked for.
static char *copy_formatted_bytes(pretty_printer *pp, std::size_t *length) {
  std::size_t len;
  const char *text = pp_formatted_bytes(pp, &len);
  if (length)
    *length = len;
  return static_cast<char *>(xmemdup(text, len + 1, len + 1));
}

char *edit_context::get_content(const char *filename, std::size_t *length) {
  if (!m_valid)
    return nullptr;
  edited_file *file = get_file(filename);
  if (file)
    return file->get_content(length);
  // A file no hint touched: its text as it is, without entering it into
  // the context (so the diff does not list it).
  edited_file unedited(filename);
  return unedited.get_content(length);
}

int edit_context::get_effective_column(const char *filename, int line, int column) {
  edited_file *file = get_file(filename);
  if (!file)
    return column;
  return file->get_effective_column(line, column);
}

char *edit_context::generate_diff(bool show_filenames, std::size_t *length) {
  if (!m_valid)
    return nullptr;
  pretty_printer pp;
  print_diff(&pp, show_filenames);
  return copy_formatted_bytes(&pp, length);
}

char *patch_name(const char *filename) {
  char *real = realpath(filename, nullptr);
  char *cwd = real ? realpath(".", nullptr) : nullptr;
  char *name = nullptr;
  if (cwd != nullptr) {
    std::size_t len = std::strlen(cwd);
    // Below "/" every path is; below any other directory, a path that
    // goes on past it with a slash.
    if (len == 1 && real[1] != '\0')
      name = xstrdup(real + 1);
    else if (len > 1 && std::strncmp(real, cwd, len) == 0 && real[len] == '/' && real[len + 1] != '\0')
      name = xstrdup(real + len + 1);
  }
  std::free(real);
  std::free(cwd);
  return name != nullptr ? name : xstrdup(filename);
}

namespace {

// A file's section of the diff, with the name it is shown by (owned).
struct diff_section {
  char *m_name;
  edited_file *m_file;
};

int collect_section(const edited_file_id *, edited_file *file, void *user_data) {
  auto *sections = static_cast<auto_vec<diff_section> *>(user_data);
  sections->safe_push({patch_name(file->get_filename()), file});
  return 0;
}

int compare_sections(const void *a, const void *b) {
  return std::strcmp(static_cast<const diff_section *>(a)->m_name, static_cast<const diff_section *>(b)->m_name);
}

}  // namespace

void edit_context::print_diff(pretty_printer *pp, bool show_filenames) {
  if (!m_valid)
    return;
  auto_vec<diff_section> sections;
  m_files.foreach(collect_section, &sections);
  if (!sections.is_empty())
    xol_stablesort(sections.address(), sections.length(), sizeof(diff_section), compare_sections);
  for (diff_section &section : sections) {
    section.m_file->print_diff(pp, show_filenames, section.m_name);
    std::free(section.m_name);
  }
}

bool edit_context::apply_fixit(const fixit_hint *hint) {
  expanded_location start = expand_location(hint->get_start_loc());
  expanded_location next_loc = expand_location(hint->get_next_loc());
  // A hint must lie on one line of one file, at real columns.
  if (start.file != next_loc.file)
    return false;
  if (start.line != next_loc.line)
    return false;
  if (start.column == 0)
    return false;
  if (next_loc.column == 0)
    return false;
  if (start.file == nullptr)
    return false;
  edited_file &file = get_or_insert_file(start.file);
  return file.apply_fixit(start.line, start.column, next_loc.column, hint->get_string(),
                          (int)hint->get_length());
}

edited_file *edit_context::get_file(const char *filename) {
  if (edited_file *file = m_names.lookup(filename))
    return file;
  edited_file_id id = identify_file(filename);
  return m_files.lookup(&id);
}

edited_file &edit_context::get_or_insert_file(const char *filename) {
  edited_file *file = get_file(filename);
  if (!file) {
    file = new edited_file(filename, identify_file(filename));
    m_files.insert(file->get_id(), file);
  }
  // A name met once is not looked up again.
  m_names.insert(filename, file);
  return *file;
}

// ---------------------------------------------------------------------------
// One file.

edited_file::edited_file(const char *filename) : edited_file(filename, {true, 0, 0, filename}) {}

edited_file::edited_file(const char *filename, const edited_file_id &id)
    : m_filename(filename),
      m_id(id),
      m_edited_lines(compare_line_numbers, nullptr, delete_edited_line),
      m_num_lines(-1),
      m_missing_trailing_newline(false),
      m_has_lone_cr(false) {}

bool edited_file::apply_fixit(int line, int start_column, int next_column, const char *replacement_text,
                              int replacement_len) {
  edited_line *el = get_or_insert_line(line);
  if (!el)
    return false;
  return el->apply_fixit(start_column, next_column, replacement_text, replacement_len);
}

int edited_file::get_effective_column(int line, int column) {
  edited_line *el = get_line(line);
  if (!el)
    return column;
  return el->get_effective_column(column);
}

char *edited_file::get_content(std::size_t *length) {
  pretty_printer pp;
  if (!print_content(&pp))
    return nullptr;
  return copy_formatted_bytes(&pp, length);
}

bool edited_file::print_content(pretty_printer *pp) {
  bool missing_trailing_newline;
  int line_count = get_num_lines(&missing_trailing_newline);
  // No line and no pending missing newline: the file could not be opened
  // (an empty regular file still counts as missing its final newline).
  if (line_count == 0 && !missing_trailing_newline)
    return false;
  for (int line_num = 1; line_num <= line_count; line_num++) {
    edited_line *el = get_line(line_num);
    char line_end;
    if (el) {
      el->print_content(pp);
      line_end = el->get_line_end();
    } else {
      char_span line = location_get_file_line(m_filename, line_num, nullptr, &line_end);
      if (!line)
        return false;
      pp_append_text(pp, line.get_buffer(), line.get_buffer() + line.length());
    }
    // A line keeps its line end: a lone CR stays one.
    if (line_end == '\r')
      pp_character(pp, '\r');
    else if (line_num != line_count || !missing_trailing_newline)
      pp_newline(pp);
  }
  return true;
}

// Diff lines after edited diff line D that its hunk shows: a line that
// only gained lines before it is itself shown as context, so two more.
int edited_file::num_lines_after(int d) { return touch_of(d) == CHANGED ? diff_context_lines : diff_context_lines - 1; }

void edited_file::print_diff(pretty_printer *pp, bool show_filenames, const char *shown_name) {
  if (show_filenames) {
    const char *name = shown_name ? shown_name : m_filename;
    pp_string(pp, colorize_start(pp_show_color(pp), "diff-filename"));
    pp_printf(pp, "--- %s\n", name);
    pp_printf(pp, "+++ %s\n", name);
    pp_string(pp, colorize_stop(pp_show_color(pp)));
  }

  bool missing_trailing_newline;
  get_num_lines(&missing_trailing_newline);
  find_lf_lines();
  int line_count = num_diff_lines();
  int line_delta = 0;

  edited_line *el = m_edited_lines.successor(0);
  while (el) {
    int d = diff_line_of(el->get_line_num());
    int start_of_hunk = d - diff_context_lines;
    if (start_of_hunk < 1)
      start_of_hunk = 1;

    // Later edited lines close enough share the hunk.
    for (;;) {
      edited_line *next_el = m_edited_lines.successor(last_line_of(d));
      if (!next_el)
        break;
      int next_d = diff_line_of(next_el->get_line_num());
      int end_of_printed_hunk = d + num_lines_after(d);
      if (end_of_printed_hunk < next_d - diff_context_lines)
        break;
      d = next_d;
    }

    int end_of_hunk = d + num_lines_after(d);
    if (end_of_hunk > line_count)
      end_of_hunk = line_count;

    int new_start_of_hunk = start_of_hunk + line_delta;
    line_delta += print_diff_hunk(pp, start_of_hunk, end_of_hunk, new_start_of_hunk);
    el = m_edited_lines.successor(last_line_of(d));
  }
}

int edited_file::get_num_lines(bool *missing_trailing_newline) {
  if (m_num_lines == -1) {
    m_num_lines = 0;
    char line_end;
    while (location_get_file_line(m_filename, m_num_lines + 1, nullptr, &line_end)) {
      m_num_lines++;
      if (line_end == '\r')
        m_has_lone_cr = true;
    }
    m_missing_trailing_newline = location_missing_trailing_newline(m_filename);
  }
  *missing_trailing_newline = m_missing_trailing_newline;
  return m_num_lines;
}

// ---------------------------------------------------------------------------
// Diff lines, as patch counts lines.

// Only a file with a lone CR needs the index, and only once its lines are
// counted.
void edited_file::find_lf_lines() {
  if (!m_has_lone_cr || !m_lf_line_starts.is_empty())
    return;
  char line_end = 0;
  for (int line = 1; line <= m_num_lines; line++) {
    if (line == 1 || line_end != '\r')
      m_lf_line_starts.safe_push(line);
    location_get_file_line(m_filename, line, nullptr, &line_end);
  }
  m_lf_line_starts.safe_push(m_num_lines + 1);
}

int edited_file::diff_line_of(int line) const {
  if (m_lf_line_starts.is_empty())
    return line;
  // Entry LO starts at or before LINE, entry HI after it: the last entry
  // is past every line.
  unsigned lo = 0, hi = m_lf_line_starts.length() - 1;
  while (hi - lo > 1) {
    unsigned mid = lo + (hi - lo) / 2;
    if (m_lf_line_starts[mid] <= line)
      lo = mid;
    else
      hi = mid;
  }
  return (int)lo + 1;
}

int edited_file::first_line_of(int d) const {
  return m_lf_line_starts.is_empty() ? d : m_lf_line_starts[(unsigned)d - 1];
}

int edited_file::last_line_of(int d) const {
  return m_lf_line_starts.is_empty() ? d : m_lf_line_starts[(unsigned)d] - 1;
}

int edited_file::num_diff_lines() const {
  return m_lf_line_starts.is_empty() ? m_num_lines : (int)m_lf_line_starts.length() - 1;
}

// Lines inserted before the first file line of a diff line come before it
// whole; inserted before a later one, they split it.
diff_line_touch edited_file::touch_of(int d) {
  int first = first_line_of(d);
  diff_line_touch touch = UNTOUCHED;
  for (int line = first; line <= last_line_of(d); line++) {
    edited_line *el = get_line(line);
    if (el == nullptr)
      continue;
    if (el->actually_edited_p() || (line > first && el->get_num_predecessors() > 0))
      return CHANGED;
    touch = LINES_BEFORE;
  }
  return touch;
}

namespace {

// Bytes written as diff rows, as patch reads them: a row is PREFIX and the
// bytes up to and including a LF.  A last row without one is followed by a
// newline and the marker that tells patch so.  With no printer the rows
// are only counted.
struct diff_rows {
  pretty_printer *pp;
  char prefix;
  bool in_row;
  int rows;
};

void put_rows(diff_rows *r, const char *text, std::size_t len) {
  const char *end = text + len;
  while (text < end) {
    if (!r->in_row) {
      if (r->pp)
        pp_character(r->pp, r->prefix);
      r->in_row = true;
      r->rows++;
    }
    const char *lf = static_cast<const char *>(std::memchr(text, '\n', (std::size_t)(end - text)));
    const char *stop = lf ? lf : end;
    if (r->pp && stop != text)
      pp_append_text(r->pp, text, stop);
    if (lf) {
      if (r->pp)
        pp_newline(r->pp);
      r->in_row = false;
      stop++;
    }
    text = stop;
  }
}

// A line of the file, which holds no LF, then LINE_END, the byte that
// ended it (0: none).
void put_file_line(diff_rows *r, const char *text, std::size_t len, char line_end) {
  if (len == 0 && line_end == 0)
    return;
  if (!r->in_row) {
    if (r->pp)
      pp_character(r->pp, r->prefix);
    r->in_row = true;
    r->rows++;
  }
  if (r->pp && len > 0)
    pp_append_text(r->pp, text, text + len);
  if (line_end == '\n') {
    if (r->pp)
      pp_newline(r->pp);
    r->in_row = false;
  } else if (line_end != 0 && r->pp) {
    pp_character(r->pp, line_end);
  }
}

void end_rows(diff_rows *r) {
  if (!r->in_row)
    return;
  if (r->pp) {
    pp_newline(r->pp);
    pp_string(r->pp, "\\ No newline at end of file\n");
  }
  r->in_row = false;
}

}  // namespace

int edited_file::print_diff_hunk(pretty_printer *pp, int old_start_of_hunk, int old_end_of_hunk, int new_start_of_hunk) {
  int old_num_lines = old_end_of_hunk - old_start_of_hunk + 1;
  // The header counts the new side's rows: the touched lines' are counted
  // before the body is written, the others are one each.
  auto_vec<diff_line_touch> touches;
  int new_num_lines = 0;
  for (int d = old_start_of_hunk; d <= old_end_of_hunk; d++) {
    diff_line_touch t = touch_of(d);
    touches.safe_push(t);
    new_num_lines += t != UNTOUCHED ? print_new_diff_line(nullptr, d, t) : 1;
  }
  auto touch = [&](int d) { return touches[(unsigned)(d - old_start_of_hunk)]; };
  // An empty new range is given by the line before it, as patch expects.
  if (new_num_lines == 0)
    new_start_of_hunk--;

  bool show_color = pp_show_color(pp);
  pp_string(pp, colorize_start(show_color, "diff-hunk"));
  // Formatted here rather than through the printer's formatter, which is
  // the larger part of a hunk's cost.
  char header[64];
  std::snprintf(header, sizeof header, "@@ -%i,%i +%i,%i @@\n", old_start_of_hunk, old_num_lines, new_start_of_hunk,
                new_num_lines);
  pp_string(pp, header);
  pp_string(pp, colorize_stop(show_color));

  int d = old_start_of_hunk;
  while (d <= old_end_of_hunk) {
    if (touch(d) == UNTOUCHED) {
      print_old_diff_line(pp, ' ', d);
      d++;
      continue;
    }
    // A run prints its old lines before its new ones, so a line that only
    // gained lines before it (shown as context) must not share a run with
    // a changed line after it: the context line would come out after that
    // line's old text and the patch would not apply.  It ends the run.
    int end_of_run = d;
    if (touch(d) == CHANGED)
      while (end_of_run < old_end_of_hunk && touch(end_of_run + 1) != UNTOUCHED) {
        end_of_run++;
        if (touch(end_of_run) != CHANGED)
          break;
      }
    pp_string(pp, colorize_start(show_color, "diff-delete"));
    for (int k = d; k <= end_of_run; k++)
      if (touch(k) == CHANGED)
        print_old_diff_line(pp, '-', k);
    pp_string(pp, colorize_stop(show_color));
    pp_string(pp, colorize_start(show_color, "diff-insert"));
    for (int k = d; k <= end_of_run; k++)
      print_new_diff_line(pp, k, touch(k));
    pp_string(pp, colorize_stop(show_color));
    d = end_of_run + 1;
  }
  return new_num_lines - old_num_lines;
}

// Diff line D as the file holds it: one row.
void edited_file::print_old_diff_line(pretty_printer *pp, char prefix_char, int d) {
  diff_rows rows = {pp, prefix_char, false, 0};
  for (int line = first_line_of(d); line <= last_line_of(d); line++) {
    char line_end;
    char_span text = location_get_file_line(m_filename, line, nullptr, &line_end);
    // The span is used up before the next call into the cache.
    put_file_line(&rows, text.get_buffer(), text.length(), line_end);
  }
  end_rows(&rows);
}

// Diff line D as the hints left it, as rows: the lines inserted before its
// file lines each end a row, and a text emptied at the end of a file
// without a final newline leaves none.  TOUCH is touch_of(D).  Returns
// the number of rows; with no printer they are only counted.
int edited_file::print_new_diff_line(pretty_printer *pp, int d, diff_line_touch touch) {
  diff_rows rows = {pp, '+', false, 0};
  for (int line = first_line_of(d); line <= last_line_of(d); line++) {
    edited_line *el = get_line(line);
    if (el) {
      for (int p = 0; p < el->get_num_predecessors(); p++) {
        const added_line *pred = el->get_predecessor(p);
        put_rows(&rows, pred->m_content, (std::size_t)pred->m_len);
        put_rows(&rows, "\n", 1);
      }
      // Only lines came before it: the rest is the old line, context.
      if (touch != CHANGED)
        rows.prefix = ' ';
      // Its hints may have put LFs into it.
      put_rows(&rows, el->get_content(), (std::size_t)el->get_len());
      put_file_line(&rows, nullptr, 0, el->get_line_end());
    } else {
      char line_end;
      char_span text = location_get_file_line(m_filename, line, nullptr, &line_end);
      put_file_line(&rows, text.get_buffer(), text.length(), line_end);
    }
  }
  end_rows(&rows);
  return rows.rows;
}

edited_line *edited_file::get_or_insert_line(int line) {
  edited_line *el = get_line(line);
  if (el)
    return el;
  el = edited_line::create(m_filename, line);
  if (!el)
    return nullptr;
  m_edited_lines.insert(line, el);
  return el;
}

// ---------------------------------------------------------------------------
// One line.

edited_line *edited_line::create(const char *filename, int line_num) {
  int column_offset;
  char line_end;
  char_span line = location_get_file_line(filename, line_num, &column_offset, &line_end);
  if (!line)
    return nullptr;
  return new edited_line(line_num, line.get_buffer(), (int)line.length(), column_offset, line_end);
}

edited_line::edited_line(int line_num, const char *text, int len, int column_offset, char line_end)
    : m_line_num(line_num),
      m_content(nullptr),
      m_len(len),
      m_alloc_sz(0),
      m_column_offset(column_offset),
      m_mark_moved(false),
      m_line_end(line_end) {
  ensure_capacity(len);
  std::memcpy(m_content, text, (std::size_t)len);
  ensure_terminated();
}

edited_line::~edited_line() {
  std::free(m_content);
  for (held_hint &h : m_held_hints)
    std::free(h.m_text);
  for (added_line *pred : m_predecessors) {
    std::free(pred->m_content);
    delete pred;
  }
}

void edited_line::ensure_capacity(int len) {
  if (m_alloc_sz < len + 1) {
    m_alloc_sz = (len + 1) * 2;
    m_content = XRESIZEVEC(char, m_content, (std::size_t)m_alloc_sz);
  }
}

void edited_line::ensure_terminated() { m_content[m_len] = '\0'; }

int edited_line::get_effective_column(int orig_column) const {
  for (const line_event &event : m_line_events)
    if (event.m_start <= orig_column)
      orig_column += event.m_delta;
  return orig_column;
}

bool edited_line::holds_hint_p(int start_column, int next_column, const char *text, int len) const {
  for (const held_hint &h : m_held_hints)
    if (h.m_start_column == start_column && h.m_next_column == next_column && h.m_len == len &&
        (len == 0 || std::memcmp(h.m_text, text, (std::size_t)len) == 0))
      return true;
  return false;
}

void edited_line::hold_hint(int start_column, int next_column, const char *text, int len) {
  held_hint h = {start_column, next_column, static_cast<char *>(xmemdup(text, (std::size_t)len, (std::size_t)len + 1)),
                 len};
  m_held_hints.safe_push(h);
}

bool edited_line::apply_fixit(int start_column, int next_column, const char *replacement_text,
                              int replacement_len) {
  if (holds_hint_p(start_column, next_column, replacement_text, replacement_len))
    return true;
  // Any text ending in a newline is a whole line to insert before this
  // one, also a bare "\n" (an empty line): the newline never goes into the
  // line itself.
  if (replacement_len >= 1 && replacement_text[replacement_len - 1] == '\n') {
    added_line *pred = new added_line;
    // Copied by length, as the line's own text is: M_LEN counts every byte.
    pred->m_content =
        static_cast<char *>(xmemdup(replacement_text, (std::size_t)replacement_len - 1, (std::size_t)replacement_len));
    pred->m_len = replacement_len - 1;
    // The hint is at column 1, after a byte-order mark: the mark stays at
    // the start of the file, before the inserted line, where the reader
    // still skips it.
    if (m_column_offset > 0) {
      int moved = m_column_offset;
      char *with_mark = XNEWVEC(char, (std::size_t)(moved + pred->m_len + 1));
      std::memcpy(with_mark, m_content, (std::size_t)moved);
      std::memcpy(with_mark + moved, pred->m_content, (std::size_t)pred->m_len + 1);
      std::free(pred->m_content);
      pred->m_content = with_mark;
      pred->m_len += moved;
      std::memmove(m_content, m_content + moved, (std::size_t)(m_len - moved));
      m_len -= moved;
      ensure_terminated();
      m_column_offset = 0;
      m_mark_moved = true;
    }
    m_predecessors.safe_push(pred);
    hold_hint(start_column, next_column, replacement_text, replacement_len);
    return true;
  }

  int orig_start_column = start_column, orig_next_column = next_column;
  start_column = get_effective_column(start_column);
  next_column = get_effective_column(next_column);
  // A hint at or inside text an earlier hint removed can map before the
  // line's start; it cannot be applied.
  if (start_column < 1)
    return false;
  int start_offset = start_column - 1 + m_column_offset;
  int next_offset = next_column - 1 + m_column_offset;
  if (start_offset > next_offset)
    return false;
  if (start_offset > m_len || next_offset > m_len)
    return false;

  int victim_len = next_offset - start_offset;
  int new_len = m_len + replacement_len - victim_len;
  ensure_capacity(new_len);
  std::memmove(m_content + start_offset + replacement_len, m_content + next_offset,
               (std::size_t)(m_len - next_offset));
  std::memcpy(m_content + start_offset, replacement_text, (std::size_t)replacement_len);
  m_len = new_len;
  ensure_terminated();

  line_event event = {start_column, replacement_len - (next_column - start_column)};
  m_line_events.safe_push(event);
  hold_hint(orig_start_column, orig_next_column, replacement_text, replacement_len);
  return true;
}

void edited_line::print_content(pretty_printer *pp) const {
  for (const added_line *pred : m_predecessors) {
    pp_append_text(pp, pred->m_content, pred->m_content + pred->m_len);
    pp_newline(pp);
  }
  pp_append_text(pp, m_content, m_content + m_len);
}
