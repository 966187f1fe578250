// Quoting of the source lines a diagnostic refers to: carets and tildes
// under its ranges, labels, an optional line-number margin and ruler, and
// the proposed fix-it edits.  For the diagnostic context and the front
// ends that report through it.
#ifndef XOL_DIAGNOSTICS_DIAGNOSTIC_SHOW_LOCUS_H
#define XOL_DIAGNOSTICS_DIAGNOSTIC_SHOW_LOCUS_H

#include "diagnostics/diagnostic.h"

// Ends the message line, then quotes the source of RICHLOC when quoting is
// on and its primary location names a source line not quoted just before.
void diagnostic_show_locus(diagnostic_context *context, rich_location *richloc, diagnostic_t diagnostic_kind);

// A rich location on the global location database that can take a further
// range only when the quotation would show it anyway.
class xol_rich_location : public rich_location {
 public:
  explicit xol_rich_location(location_t loc, const range_label *label = nullptr);

  // Appends LOC as a range without caret when its lines already belong to
  // the quotation of this location (as an error on global_dc would quote
  // it); false, and nothing added, otherwise.
  bool add_location_if_nearby(location_t loc);
};

#endif
