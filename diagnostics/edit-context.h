// The edit context: collects the fix-it hints of a run's diagnostics,
// applies them to copies of the affected source lines, and hands back each
// file's edited text or a unified diff of every file.  A file is known by
// its identity, not by the name a hint gives: a header reached by two
// names (two include directories, a link) is one file, with one section
// in the diff.  Only a tool that asks for the edits creates one (the
// diagnostic context feeds it when edit_context_ptr is set); any unit
// above the diagnostics may include this header.
#ifndef XOL_DIAGNOSTICS_EDIT_CONTEXT_H
#define XOL_DIAGNOSTICS_EDIT_CONTEXT_H

#include <sys/types.h>

#include <cstddef>

#include "diagnostics/line-map.h"
#include "diagnostics/pretty-print.h"
#include "diagnostics/splay-tree.h"

class edited_file;

// Who a file is: its device and inode, or, for a name that cannot be
// looked up, that name alone.
struct edited_file_id {
  bool m_by_name;
  dev_t m_dev;
  ino_t m_ino;
  const char *m_name;  // with M_BY_NAME only; the caller's text
};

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
  // Its length goes to *LENGTH as for get_content.  Each file's section
  // names it by a path that patch -p0 applies from the working
  // directory (patch_name), the sections in the order of those names.
  char *generate_diff(bool show_filenames, std::size_t *length = nullptr);
  void print_diff(pretty_printer *pp, bool show_filenames);

 private:
  bool apply_fixit(const fixit_hint *hint);
  edited_file *get_file(const char *filename);
  edited_file &get_or_insert_file(const char *filename);

  bool m_valid;
  // Every name a hint gave, ordered by strcmp, to its file: each name is
  // looked up once.
  typed_splay_tree<const char *, edited_file *> m_names;
  // The files by identity, to their edits (owned); the key lives in the
  // file.
  typed_splay_tree<const edited_file_id *, edited_file *> m_files;
};

// The name under which a diff shows the file FILENAME, newly allocated:
// for a file below the working directory, its path from there, without
// links and without "." or ".." components, so that patch -p0 takes it;
// for any other, or one whose place cannot be found, FILENAME.
char *patch_name(const char *filename);

#endif
