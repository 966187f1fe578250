// The one-time lookup of the executable behind backtrace_pcinfo and
// backtrace_syminfo, and the entry point of the format reader it calls.
#ifndef XOL_BACKTRACE_FILELINE_H
#define XOL_BACKTRACE_FILELINE_H

#include "backtrace/state.h"

// Reads the executable open on DESCRIPTOR (named FILENAME) and the loaded
// shared objects; 1 with the file/line lookup in *FILELINE_FN, or 0 after
// reporting.  The descriptor is closed or handed on in every case.
int backtrace_initialize(backtrace_state *state, const char *filename,
                         int descriptor,
                         backtrace_error_callback error_callback, void *data,
                         fileline *fileline_fn);

#endif
