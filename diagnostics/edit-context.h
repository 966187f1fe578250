// The edit context: collects the fix-it hints of a run's diagnostics to
// apply them to copies of the source.
#ifndef XOL_DIAGNOSTICS_EDIT_CONTEXT_H
#define XOL_DIAGNOSTICS_EDIT_CONTEXT_H

#include "diagnostics/line-map.h"

class edit_context {
 public:
  edit_context();
  ~edit_context();
  edit_context(const edit_context &) = delete;
  edit_context &operator=(const edit_context &) = delete;

  // False once a hint could not be applied; nothing is produced then.
  bool valid_p() const { return m_valid; }

  // Applies every hint of RICHLOC; a location that refused a hint, or a
  // hint that cannot be applied, makes the context invalid.
  void add_fixits(rich_location *richloc);

 private:
  bool apply_fixit(const fixit_hint *hint);

  bool m_valid;
};

#endif
