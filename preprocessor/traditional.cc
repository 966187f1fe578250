// Traditional (pre-standard) preprocessing: logical lines copied to the
// output buffer with macros expanded as text.
#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"

bool _cpp_read_logical_line_trad(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_scan_out_logical_line(cpp_reader *, cpp_macro *, bool) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_macro *_cpp_create_trad_definition(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_overlay_buffer(cpp_reader *, const unsigned char *, std::size_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_remove_overlay(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

std::size_t _cpp_replacement_text_len(const cpp_macro *) { fancy_abort(__FILE__, __LINE__, __func__); }

unsigned char *_cpp_copy_replacement_text(const cpp_macro *, unsigned char *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

bool _cpp_expansions_different_trad(const cpp_macro *, const cpp_macro *) { fancy_abort(__FILE__, __LINE__, __func__); }
