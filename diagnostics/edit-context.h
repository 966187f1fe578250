// The edit context: collects the fix-it hints of a run's diagnostics,
// applies them to copies of the affected source lines, and hands back each
// file's edited text or a unified diff of every file.  Only a tool that
// asks for the edits creates one (the diagnostic context feeds it when
// edit_context_ptr is set); any unit above the diagnostics may include
// this header.
#ifndef XOL_DIAGNOSTICS_EDIT_CONTEXT_H
#define XOL_DIAGNOSTICS_EDIT_CONTEXT_H

#include <cstddef>

#include "diagnostics/line-map.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/splay-tree.h"

class edited_file;

class edit_context {
 public:
  edit_context();
  ~edit_context();
  edit_context(const edit_context &) = delete;
  edit_context &operator=(const edit_context &) = delete;

  // False once a hint could not be applied; nothing is produced then, and
  // the context never becomes valid again.
  bool valid_p() const { return m_valid; }

  // Applies every hint of RICHLOC; a location that refused a hint, or a
  // hint that cannot be applied, makes the context invalid.
  void add_fixits(rich_location *richloc);

  // The whole edited text of FILENAME (its unedited text when no hint
  // touched it), newly allocated; null when the context is invalid or a
  // line cannot be read.  The text ends in a NUL; lines may hold NULs of
  // their own, so *LENGTH, when asked for, is its length.
  char *get_content(const char *filename, std::size_t *length = nullptr);

  // COLUMN of LINE after the edits already applied to that line.
  int get_effective_column(const char *filename, int line, int column);

  // The diff of every edited file, newly allocated; null when invalid.
  // Its length goes to *LENGTH as for get_content.
  char *generate_diff(bool show_filenames, std::size_t *length = nullptr);
  void print_diff(pretty_printer *pp, bool show_filenames);

 private:
  bool apply_fixit(const fixit_hint *hint);
  edited_file *get_file(const char *filename);
  edited_file &get_or_insert_file(const char *filename);

  bool m_valid;
  // File names, ordered by strcmp, to the files' edits (owned).
  typed_splay_tree<const char *, edited_file *> m_files;
};

#endif
