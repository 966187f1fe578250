// Default implementations of the target's option hooks.
#ifndef XOL_OPTIONS_COMMON_COMMON_TARGHOOKS_H
#define XOL_OPTIONS_COMMON_COMMON_TARGHOOKS_H

#include "options/common-target.h"

// Declares hooks whose signatures match the function-pointer members of xol_targetm_common, so
// that a target can put them straight into its record; a signature changed here has to change in
// that struct as well.
unwind_info_type default_except_unwind_info(xol_options *opts);
unwind_info_type dwarf2_except_unwind_info(xol_options *opts);
unwind_info_type sjlj_except_unwind_info(xol_options *opts);
bool default_target_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                                  location_t loc);
vec<const char *> default_get_valid_option_values(int option_code, const char *prefix);
bool default_option_validate_param(int value, int index);

#endif
