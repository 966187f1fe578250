// The DWARF reader (versions 2 to 4) of the backtrace reader: maps code
// addresses to compilation units, and on first use reads a unit's line
// program and function entries to report file, line and inlined calls.
#ifndef XOL_BACKTRACE_DWARF_H
#define XOL_BACKTRACE_DWARF_H

#include "backtrace/state.h"

// The DWARF data of one module, chained from the state's fileline_data.
struct dwarf_data;

// Builds the DWARF data of a module loaded at BASE_ADDRESS from its five
// sections (IS_BIGENDIAN gives their byte order) and appends it to the
// state's chain.  FILELINE_ALTLINK is the supplementary file's data or
// NULL.  1 with *FILELINE_FN set to dwarf_fileline (and *FILELINE_ENTRY to
// the new data when not NULL), or 0 after reporting.
int backtrace_dwarf_add(backtrace_state *state, uintptr_t base_address,
                        const unsigned char *dwarf_info,
                        size_t dwarf_info_size,
                        const unsigned char *dwarf_line,
                        size_t dwarf_line_size,
                        const unsigned char *dwarf_abbrev,
                        size_t dwarf_abbrev_size,
                        const unsigned char *dwarf_ranges,
                        size_t dwarf_ranges_size,
                        const unsigned char *dwarf_str, size_t dwarf_str_size,
                        int is_bigendian, dwarf_data *fileline_altlink,
                        backtrace_error_callback error_callback, void *data,
                        fileline *fileline_fn, dwarf_data **fileline_entry);

// The installed file/line lookup: reports PC once per inlined call and
// once for the enclosing function, innermost first.
int dwarf_fileline(backtrace_state *state, uintptr_t pc,
                   backtrace_full_callback callback,
                   backtrace_error_callback error_callback, void *data);

#endif
