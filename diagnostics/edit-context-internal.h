// The edit context's per-file and per-line records, for edit-context.cc
// and the tests that apply hints to lines and print hunks without a
// location database.  Nothing else may include it.
#ifndef XOL_DIAGNOSTICS_EDIT_CONTEXT_INTERNAL_H
#define XOL_DIAGNOSTICS_EDIT_CONTEXT_INTERNAL_H

#include "diagnostics/edit-context.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/splay-tree.h"
#include "support/vec.h"

// A change of width at a column of a line: columns at or after M_START
// (as the line stood when the event was recorded) move by M_DELTA.
struct line_event {
  int m_start;
  int m_delta;
};

// A whole line inserted before an edited line.
struct added_line {
  char *m_content;  // owned, without newline
  int m_len;
};

// A hint an edited line took, as it came: its columns are those of the
// unedited line, before the edits ahead of it moved them.
struct held_hint {
  int m_start_column;
  int m_next_column;
  char *m_text;  // owned copy, M_LEN bytes
  int m_len;
};

// One edited line.  Invariant: M_CONTENT holds M_LEN bytes and a NUL in
// M_ALLOC_SZ bytes; the events are in the order the hints came.  The
// content is the file's bytes, so that the edited file is the file with
// only the hints' changes: on line 1 of a file that begins with a UTF-8
// byte-order mark the mark comes first, and the hints' columns, which the
// preprocessor counts from after it, start M_COLUMN_OFFSET bytes in.
//
// A hint identical to one the line already took is not applied again: a
// header included twice reports its fix-its twice, and mapped through the
// first copy's change the second would change the line once more.
// Identical means the same start and next columns, as the hint gives them
// (columns of the unedited line), and the same bytes of text.
class edited_line {
 public:
  // The line as the file holds it, or null when it cannot be read.
  static edited_line *create(const char *filename, int line_num);
  ~edited_line();
  edited_line(const edited_line &) = delete;
  edited_line &operator=(const edited_line &) = delete;

  int get_line_num() const { return m_line_num; }
  const char *get_content() const { return m_content; }
  int get_len() const { return m_len; }
  int get_effective_column(int orig_column) const;
  bool apply_fixit(int start_column, int next_column, const char *replacement_text, int replacement_len);
  int get_num_line_events() const { return (int)m_line_events.length(); }
  const line_event &get_line_event(int idx) const { return m_line_events[(unsigned)idx]; }
  int get_num_predecessors() const { return (int)m_predecessors.length(); }
  const added_line *get_predecessor(int idx) const { return m_predecessors[(unsigned)idx]; }
  // Whether the line's own text changed (not only lines inserted before
  // it): a hint changed it, or its byte-order mark moved to the first line
  // inserted before it.
  bool actually_edited_p() const { return m_line_events.length() > 0 || m_mark_moved; }
  // The byte that ends the line in the file: '\n' (also for a CR LF, whose
  // CR is the content's last byte), '\r' for a lone CR, 0 for a last line
  // without a line end.
  char get_line_end() const { return m_line_end; }
  // The lines inserted before it, each with a newline, then the content.
  void print_content(pretty_printer *pp) const;

 private:
  edited_line(int line_num, const char *text, int len, int column_offset, char line_end);
  void ensure_capacity(int len);
  void ensure_terminated();
  bool holds_hint_p(int start_column, int next_column, const char *text, int len) const;
  void hold_hint(int start_column, int next_column, const char *text, int len);

  int m_line_num;
  char *m_content;
  int m_len;
  int m_alloc_sz;
  // Bytes before column 1: a byte-order mark; 0 once the mark moved to the
  // first inserted line (M_MARK_MOVED), which then starts the file.
  int m_column_offset;
  bool m_mark_moved;
  char m_line_end;
  // Most lines take one hint: its event and its record live in the line
  // itself.  A header included N times brings its hints N times, so a new
  // hint is looked for among the distinct ones this line took, which are
  // few, never among every copy that came.
  auto_vec<line_event, 1> m_line_events;
  auto_vec<held_hint, 1> m_held_hints;
  auto_vec<added_line *> m_predecessors;
};

// How the hints touched a diff line: not at all; with lines inserted
// before it alone, so that it stays as context; or in its bytes.
enum diff_line_touch { UNTOUCHED, LINES_BEFORE, CHANGED };

// The edits of one file.
//
// A diff counts lines as patch does, each up to and including a LF.  Where
// every line ends in a LF or a CR LF (whose CR stays in the line) those
// are the file's lines.  A lone CR ends a line for the preprocessor, hence
// for the hints' line numbers, but not for patch: in a file that has one,
// a diff line is a run of the file's lines, each but the last ending in a
// lone CR, and the diff shows the run's bytes as the file holds them.
class edited_file {
 public:
  // FILENAME is the name its lines are read by; the file is known by ID,
  // or by that name alone.
  explicit edited_file(const char *filename);
  edited_file(const char *filename, const edited_file_id &id);
  ~edited_file() {}
  edited_file(const edited_file &) = delete;
  edited_file &operator=(const edited_file &) = delete;

  const char *get_filename() const { return m_filename; }
  const edited_file_id *get_id() const { return &m_id; }
  bool apply_fixit(int line, int start_column, int next_column, const char *replacement_text,
                   int replacement_len);
  int get_effective_column(int line, int column);
  // The whole edited text, newly allocated, and its length; null when a
  // line cannot be read.
  char *get_content(std::size_t *length = nullptr);
  // The section of the file, headed, with SHOW_FILENAMES, by SHOWN_NAME
  // (null: the file's name).
  void print_diff(pretty_printer *pp, bool show_filenames, const char *shown_name = nullptr);
  // The number of lines, counted once; *MISSING_TRAILING_NEWLINE tells
  // whether the last one lacks a newline.
  int get_num_lines(bool *missing_trailing_newline);
  edited_line *get_line(int line) { return m_edited_lines.lookup(line); }

 private:
  bool print_content(pretty_printer *pp);
  edited_line *get_or_insert_line(int line);

  // Diff lines (above), numbered from 1: the one holding file line LINE,
  // the first and last file lines of diff line D, and how many there are.
  void find_lf_lines();
  int diff_line_of(int line) const;
  int first_line_of(int d) const;
  int last_line_of(int d) const;
  int num_diff_lines() const;
  // How the hints touched diff line D: its bytes change when a hint
  // edited one of its lines or lines go in before one of its lines but the
  // first, splitting it.
  diff_line_touch touch_of(int d);
  int num_lines_after(int d);
  // A hunk: the diff lines from OLD_START_OF_HUNK to OLD_END_OF_HUNK;
  // returns how many lines the new side has more than the old.
  int print_diff_hunk(pretty_printer *pp, int old_start_of_hunk, int old_end_of_hunk, int new_start_of_hunk);
  void print_old_diff_line(pretty_printer *pp, char prefix_char, int d);
  int print_new_diff_line(pretty_printer *pp, int d, diff_line_touch touch);

  const char *m_filename;  // the caller's text, not copied
  edited_file_id m_id;
  // Line numbers to the edited lines (owned).
  typed_splay_tree<int, edited_line *> m_edited_lines;
  int m_num_lines;  // -1 until counted
  bool m_missing_trailing_newline;
  bool m_has_lone_cr;  // counted with the lines
  // Entry k is the first file line of diff line k + 1, and one more entry
  // follows the last; empty while the diff lines are the file's lines.
  // Filled by the first diff.
  auto_vec<int> m_lf_line_starts;
};

#endif
