// Default implementations of the target's option hooks.
#include "options/common/common-targhooks.h"

// Stateless fallbacks that ignore their arguments: option handling and parameter validation accept
// everything, the value list comes back empty, and the unwind hooks return a constant, DWARF 2
// except in the sjlj variant.
unwind_info_type default_except_unwind_info(xol_options *) { return UI_DWARF2; }

unwind_info_type dwarf2_except_unwind_info(xol_options *) { return UI_DWARF2; }

unwind_info_type sjlj_except_unwind_info(xol_options *) { return UI_SJLJ; }

bool default_target_handle_option(xol_options *, xol_options *, const cl_decoded_option *, location_t) { return true; }

vec<const char *> default_get_valid_option_values(int, const char *) { return vNULL; }

bool default_option_validate_param(int, int) { return true; }
