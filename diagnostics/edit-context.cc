#include "diagnostics/edit-context.h"

#include "diagnostics/diagnostic.h"
#include "diagnostics/input.h"

edit_context::edit_context() : m_valid(true) {}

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
  // Editing a real line needs the file cache.
  fancy_abort(__FILE__, __LINE__, __func__);
}
