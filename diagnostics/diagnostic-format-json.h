// The JSON output form of diagnostics: every diagnostic becomes an object
// of one top-level array, written to standard error when the diagnostic
// context is finished.
#ifndef XOL_DIAGNOSTICS_DIAGNOSTIC_FORMAT_JSON_H
#define XOL_DIAGNOSTICS_DIAGNOSTIC_FORMAT_JSON_H

#include "diagnostics/diagnostic.h"

enum diagnostics_output_format {
  DIAGNOSTICS_OUTPUT_FORMAT_TEXT,
  DIAGNOSTICS_OUTPUT_FORMAT_JSON
};

// Selects the output form of CONTEXT.
void diagnostic_output_format_init(diagnostic_context *context, enum diagnostics_output_format format);

#endif
