// The start and end of an option-state record, and the target handler.
#include "options/opts.h"

#include <cstdlib>
#include <cstring>

#include "options.h"
#include "options/common-target.h"
#include "options/params.h"
#include "support/xmalloc.h"

void init_options_struct(xol_options *opts, xol_options *opts_set) {
  size_t num_params = get_num_compiler_params();

  // One block copy of the prepared image.
  *opts = global_options_init;
  if (opts_set)
    std::memset((void *)opts_set, 0, sizeof *opts_set);

  opts->x_param_values = XNEWVEC(int, num_params ? num_params : 1);
  if (opts_set)
    opts_set->x_param_values = XCNEWVEC(int, num_params ? num_params : 1);
  init_param_values(opts->x_param_values);

  opts->x_flag_signed_char = 0;
  opts->x_flag_short_enums = 2;

  opts->x_target_flags = targetm_common.default_target_flags;
  opts->x_flag_unwind_tables = targetm_common.unwind_tables_default;

  targetm_common.option_init_struct(opts);
}

void finalize_options_struct(xol_options *opts) {
  std::free(opts->x_param_values);
  opts->x_param_values = nullptr;
}

bool target_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded, unsigned int,
                          int, location_t loc, const cl_option_handlers *, diagnostic_context *, void (*)(void)) {
  return targetm_common.handle_option(opts, opts_set, decoded, loc);
}
