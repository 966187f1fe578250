// The option hooks of the 64-bit PowerPC family.
#include "options/common/config/rs6000/rs6000-common.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/generated/options.h"
#include "options/common/common-targhooks.h"
#include "options/params.h"
#include "support/xstrdup.h"

// Supplies the PowerPC side of option processing, reached through the targetm_common record at the
// end. Its hooks set starting values and turn single options into bits and fields of an option
// record. A parallel record, opts_set, marks which ISA bits an option decided, whether it turned
// them on or off. The ABI and split-stack tests read global_options instead of the record they are
// passed.
const default_options rs6000_option_optimization_table[] = {
    {OPT_LEVELS_1_PLUS, OPT_fsched_pressure, nullptr, 1},
    {OPT_LEVELS_NONE, 0, nullptr, 0},
};

void rs6000_option_init_struct(xol_options *opts) {
  // The ABI is read from the global record whichever record is set up.
  if (global_options.x_rs6000_current_abi == ABI_DARWIN)
    opts->x_flag_errno_math = 0;
  opts->x_flag_section_anchors = 1;
  opts->x_flag_asynchronous_unwind_tables = 1;
}

void rs6000_option_default_params(void) { set_default_param_value(PARAM_MAX_GROW_COPY_BB_INSNS, 16); }

bool rs6000_supports_split_stack(bool report, xol_options *) {
  if (global_options.x_rs6000_isa_flags & OPTION_MASK_64BIT)
    return true;
  // With report false this is a silent query; the answer is the same either way.
  if (report)
    error("%<-fsplit-stack%> currently only supported on PowerPC64 ZUB/Linux with quoli-2.18 or later");
  return false;
}

// "-mdebug=": a comma-separated list of names, each optionally preceded by
// "!" to clear instead of set.
static void rs6000_parse_debug(xol_options *opts, const char *arg, location_t loc) {
  static const struct {
    const char *name;
    int mask;
  } names[] = {{"all", MASK_DEBUG_ALL},   {"stack", MASK_DEBUG_STACK},   {"arg", MASK_DEBUG_ARG},
               {"reg", MASK_DEBUG_REG},   {"addr", MASK_DEBUG_ADDR},     {"cost", MASK_DEBUG_COST},
               {"target", MASK_DEBUG_TARGET}, {"builtin", MASK_DEBUG_BUILTIN}};
  // Starting from zero makes each "-mdebug=" replace the previous one. Within one list, order
  // counts: "all,!reg" gives 0x7f & ~0x4 = 0x7b, while "!reg,all" gives 0x7f.
  opts->x_rs6000_debug = 0;
  // The commas are overwritten with terminators, so the work is done on a private copy. A null or
  // empty argument still yields one empty word, which is reported as unknown.
  char *copy = xstrdup(arg ? arg : "");
  for (char *p = copy, *next; p; p = next) {
    next = std::strchr(p, ',');
    if (next)
      *next++ = '\0';
    bool invert = *p == '!';
    const char *word = invert ? p + 1 : p;
    int mask = 0;
    for (const auto &n : names)
      if (std::strcmp(word, n.name) == 0)
        mask = n.mask;
    if (mask == 0)
      error_at(loc, "unknown %<-mdebug-%s%> switch", word);
    else if (invert)
      opts->x_rs6000_debug &= ~mask;
    else
      opts->x_rs6000_debug |= mask;
  }
  std::free(copy);
}

bool rs6000_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                          location_t loc) {
  size_t code = decoded->opt_index;
  const char *arg = decoded->arg;
  int64_t value = decoded->value;

  switch (code) {
    case OPT_m32:
      opts->x_rs6000_isa_flags &= ~OPTION_MASK_POWERPC64;
      // The bit is marked as decided although it was just cleared, so opts_set tells an explicit
      // off from an untouched default.
      opts_set->x_rs6000_isa_flags |= OPTION_MASK_POWERPC64;
      break;
    case OPT_m64:
      opts->x_rs6000_isa_flags |= OPTION_MASK_POWERPC64;
      // Adds the GFXOPT bit only if opts_set does not already have it, so an explicit choice
      // survives. It is not marked in opts_set and thus remains a default.
      opts->x_rs6000_isa_flags |= ~opts_set->x_rs6000_isa_flags & OPTION_MASK_PPC_GFXOPT;
      opts_set->x_rs6000_isa_flags |= OPTION_MASK_POWERPC64;
      break;
    case OPT_mdebug_:
      rs6000_parse_debug(opts, arg, loc);
      break;
    case OPT_mfull_toc:
      opts->x_rs6000_isa_flags &= ~OPTION_MASK_MINIMAL_TOC;
      opts->x_TARGET_NO_FP_IN_TOC = 0;
      opts->x_TARGET_NO_SUM_IN_TOC = 0;
      opts_set->x_rs6000_isa_flags |= OPTION_MASK_MINIMAL_TOC;
      // On this target a full TOC request also selects the minimal TOC.
      [[fallthrough]];
    case OPT_mtoc:
      opts->x_rs6000_isa_flags |= OPTION_MASK_MINIMAL_TOC;
      opts_set->x_rs6000_isa_flags |= OPTION_MASK_MINIMAL_TOC;
      break;
    case OPT_mlong_double_:
      // Accepted sizes are only checked here, not stored. A bad one falls back to 128 and returns
      // false, unlike a bad "-mdebug=" word, which is reported but still returns true.
      if (value != 64 && value != 128) {
        error_at(loc, "unknown switch %<-mlong-double-%s%>", arg ? arg : "");
        opts->x_rs6000_long_double_type_size = 128;
        return false;
      }
      break;
    case OPT_mminimal_toc:
      if (value == 1) {
        opts->x_TARGET_NO_FP_IN_TOC = 0;
        opts->x_TARGET_NO_SUM_IN_TOC = 0;
      }
      break;
    case OPT_mrecip:
      opts->x_rs6000_recip_name = value ? "default" : "none";
      break;
    case OPT_mrelocatable:
      if (value == 1) {
        opts->x_rs6000_isa_flags |= OPTION_MASK_MINIMAL_TOC;
        opts_set->x_rs6000_isa_flags |= OPTION_MASK_MINIMAL_TOC;
        opts->x_TARGET_NO_FP_IN_TOC = 1;
      }
      break;
    case OPT_mrelocatable_lib:
      if (value == 1) {
        opts->x_rs6000_isa_flags |= OPTION_MASK_RELOCATABLE | OPTION_MASK_MINIMAL_TOC;
        opts_set->x_rs6000_isa_flags |= OPTION_MASK_RELOCATABLE | OPTION_MASK_MINIMAL_TOC;
        opts->x_TARGET_NO_FP_IN_TOC = 1;
      } else {
        // The negative form drops only RELOCATABLE; the minimal-TOC bit set by the positive form
        // stays.
        opts->x_rs6000_isa_flags &= ~OPTION_MASK_RELOCATABLE;
        opts_set->x_rs6000_isa_flags |= OPTION_MASK_RELOCATABLE;
      }
      break;
    default:
      break;
  }
  return true;
}

// The initializers are positional and must follow the member order of xol_targetm_common. The
// extern declaration in common-target.h gives this const object external linkage.
const xol_targetm_common targetm_common = {
    rs6000_handle_option,
    rs6000_option_init_struct,
    rs6000_option_optimization_table,
    rs6000_option_default_params,
    default_option_validate_param,
    0,
    default_except_unwind_info,
    rs6000_supports_split_stack,
    default_get_valid_option_values,
    false,
    true,
    false,
};
