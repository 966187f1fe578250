// The option machinery's interface: the table's records and decoding (from
// opts-common.h), and the start and end of an option-state record.
#ifndef XOL_OPTIONS_OPTS_H
#define XOL_OPTIONS_OPTS_H

#include "diagnostics/diagnostic.h"
#include "options/opts-common.h"

struct xol_options;
struct cl_option_handlers;

// Fills *OPTS from the declared initial values, gives it (and OPTS_SET,
// when given, zero-filled) a parameter value array, and applies the
// target's defaults.  The parameters must be registered first.
void init_options_struct(xol_options *opts, xol_options *opts_set);

// Frees OPTS's parameter value array.
void finalize_options_struct(xol_options *opts);

// The handler for target options: passes the option to the target's hook.
bool target_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                          unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,
                          diagnostic_context *dc, void (*target_option_override_hook)(void));

#endif
