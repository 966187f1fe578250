// The target's option hooks and constants, reached through one record.
#ifndef XOL_OPTIONS_COMMON_TARGET_H
#define XOL_OPTIONS_COMMON_TARGET_H

#include <cstddef>

#include "diagnostics/line-map.h"
#include "support/vec.h"

struct xol_options;
struct cl_decoded_option;

// How exceptions unwind.
enum unwind_info_type { UI_NONE, UI_SJLJ, UI_DWARF2, UI_SEH, UI_TARGET };

// Optimization levels at which a default applies.
enum opt_levels {
  OPT_LEVELS_NONE,  // ends a table
  OPT_LEVELS_ALL,
  OPT_LEVELS_0_ONLY,
  OPT_LEVELS_1_PLUS,
  OPT_LEVELS_1_PLUS_SPEED_ONLY,
  OPT_LEVELS_1_PLUS_NOT_DEBUG,
  OPT_LEVELS_2_PLUS,
  OPT_LEVELS_2_PLUS_SPEED_ONLY,
  OPT_LEVELS_3_PLUS,
  OPT_LEVELS_3_PLUS_AND_SIZE,
  OPT_LEVELS_SIZE,
  OPT_LEVELS_FAST
};

// One level rule: at LEVELS, option OPT_INDEX with ARG and VALUE.
struct default_options {
  opt_levels levels;
  size_t opt_index;
  const char *arg;
  int value;
};

struct xol_targetm_common {
  bool (*handle_option)(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded, location_t loc);
  void (*option_init_struct)(xol_options *opts);
  const default_options *option_optimization_table;
  void (*option_default_params)(void);
  bool (*option_validate_param)(int value, int index);
  int default_target_flags;
  unwind_info_type (*except_unwind_info)(xol_options *opts);
  bool (*supports_split_stack)(bool report, xol_options *opts);
  vec<const char *> (*get_valid_option_values)(int option_code, const char *prefix);
  bool unwind_tables_default;
  bool have_named_sections;
  bool always_strip_dotdot;
};

extern const xol_targetm_common targetm_common;

#endif
