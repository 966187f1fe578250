// Quoting of the source lines a diagnostic refers to.
#ifndef XOL_DIAGNOSTICS_DIAGNOSTIC_SHOW_LOCUS_H
#define XOL_DIAGNOSTICS_DIAGNOSTIC_SHOW_LOCUS_H

#include "diagnostics/diagnostic.h"

// Ends the message line, then quotes the source of RICHLOC when quoting is
// on and its primary location names a source line.
void diagnostic_show_locus(diagnostic_context *context, rich_location *richloc, diagnostic_t diagnostic_kind);

#endif
