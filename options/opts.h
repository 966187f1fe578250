// The option machinery's interface: the table's records and decoding (from
// opts-common.h), the start and end of an option-state record, reading
// options through a caller's handlers, the common option handler, help
// listings, optimization levels and the final checks.
#ifndef XOL_OPTIONS_OPTS_H
#define XOL_OPTIONS_OPTS_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/diagnostic.h"
#include "options/common-target.h"
#include "options/opts-common.h"
#include "support/obstack.h"
#include "support/vec.h"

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

// ---------------------------------------------------------------- reading

// One handler of a caller's record: called for every option whose row
// shares a bit with MASK.
typedef bool (*cl_option_handler_fn)(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                                     unsigned int lang_mask, int kind, location_t loc,
                                     const cl_option_handlers *handlers, diagnostic_context *dc,
                                     void (*target_option_override_hook)(void));

struct cl_option_handler_func {
  cl_option_handler_fn handler;
  unsigned int mask;
};

// The caller's handlers for reading options.
struct cl_option_handlers {
  // For an unknown option; true means: report it now.
  bool (*unknown_option_callback)(const cl_decoded_option *decoded);
  // For an option valid only for another language.
  void (*wrong_lang_callback)(const cl_decoded_option *decoded, unsigned int lang_mask);
  // Passed on to every handler; may be null.
  void (*target_option_override_hook)(void);
  size_t num_handlers;
  cl_option_handler_func handlers[3];
};

// Reads one decoded option: reports its problems, hands unknown and
// foreign options to the callbacks, else sets its variable and runs the
// handlers.
void read_cmdline_option(xol_options *opts, xol_options *opts_set, cl_decoded_option *decoded, location_t loc,
                         unsigned int lang_mask, const cl_option_handlers *handlers, diagnostic_context *dc);

// Sets the option's variable (not marking OPTS_SET when GENERATED_P) and
// runs the handlers in order, stopping at the first that refuses it.
bool handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                   unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,
                   bool generated_p, diagnostic_context *dc);

// handle_option on an option made up by the program.
bool handle_generated_option(xol_options *opts, xol_options *opts_set, size_t opt_index, const char *arg,
                             int64_t value, unsigned int lang_mask, int kind, location_t loc,
                             const cl_option_handlers *handlers, bool generated_p, diagnostic_context *dc);

// Reports the first problem of ERRORS for the row OPTION, typed as OPT with
// the argument ARG; true when something was reported.
bool cmdline_handle_error(location_t loc, const cl_option *option, const char *opt, const char *arg, int errors,
                          unsigned int lang_mask);

// Gives the warning OPT_INDEX the diagnostic kind KIND; with IMPLY, also
// switches it on (with ARG as its argument).
void control_warning_option(unsigned int opt_index, int kind, const char *arg, bool imply, location_t loc,
                            unsigned int lang_mask, const cl_option_handlers *handlers, xol_options *opts,
                            xol_options *opts_set, diagnostic_context *dc);

// Splits a quoted option list (each word between apostrophes, an
// apostrophe inside written as '\'') into words.  The words and the vector
// live on OB; the null-ended vector is OB's unfinished object.  A word
// without its closing apostrophe is a fatal error.
const char **parse_options_from_collect_xol_options(const char *text, obstack *ob, int *argc_p);

// Appends to OB, without finishing the object, " '-Xassembler' " followed
// by each word of the quoted list TEXT between apostrophes.
void prepend_xassembler_to_collect_as_options(const char *text, obstack *ob);

// ------------------------------------------------------- common handler

// Sanitizer names and bits.
enum sanitize_code : unsigned int {
  SANITIZE_ADDRESS = 1u << 0,
  SANITIZE_USER_ADDRESS = 1u << 1,
  SANITIZE_KERNEL_ADDRESS = 1u << 2,
  SANITIZE_THREAD = 1u << 3,
  SANITIZE_LEAK = 1u << 4,
  SANITIZE_SHIFT_BASE = 1u << 5,
  SANITIZE_SHIFT_EXPONENT = 1u << 6,
  SANITIZE_DIVIDE = 1u << 7,
  SANITIZE_UNREACHABLE = 1u << 8,
  SANITIZE_VLA = 1u << 9,
  SANITIZE_NULL = 1u << 10,
  SANITIZE_RETURN = 1u << 11,
  SANITIZE_SI_OVERFLOW = 1u << 12,
  SANITIZE_BOOL = 1u << 13,
  SANITIZE_ENUM = 1u << 14,
  SANITIZE_FLOAT_DIVIDE = 1u << 15,
  SANITIZE_FLOAT_CAST = 1u << 16,
  SANITIZE_BOUNDS = 1u << 17,
  SANITIZE_ALIGNMENT = 1u << 18,
  SANITIZE_NONNULL_ATTRIBUTE = 1u << 19,
  SANITIZE_RETURNS_NONNULL_ATTRIBUTE = 1u << 20,
  SANITIZE_OBJECT_SIZE = 1u << 21,
  SANITIZE_VPTR = 1u << 22,
  SANITIZE_BOUNDS_STRICT = 1u << 23,
  SANITIZE_POINTER_OVERFLOW = 1u << 24,
  SANITIZE_BUILTIN = 1u << 25,
  SANITIZE_POINTER_COMPARE = 1u << 26,
  SANITIZE_POINTER_SUBTRACT = 1u << 27,
  SANITIZE_SHIFT = SANITIZE_SHIFT_BASE | SANITIZE_SHIFT_EXPONENT,
  SANITIZE_UNDEFINED = SANITIZE_SHIFT | SANITIZE_DIVIDE | SANITIZE_UNREACHABLE | SANITIZE_VLA | SANITIZE_NULL |
                       SANITIZE_RETURN | SANITIZE_SI_OVERFLOW | SANITIZE_BOOL | SANITIZE_ENUM | SANITIZE_BOUNDS |
                       SANITIZE_ALIGNMENT | SANITIZE_NONNULL_ATTRIBUTE | SANITIZE_RETURNS_NONNULL_ATTRIBUTE |
                       SANITIZE_OBJECT_SIZE | SANITIZE_VPTR | SANITIZE_POINTER_OVERFLOW | SANITIZE_BUILTIN,
  SANITIZE_UNDEFINED_NONDEFAULT = SANITIZE_FLOAT_DIVIDE | SANITIZE_FLOAT_CAST | SANITIZE_BOUNDS_STRICT
};

// Coverage instrumentation bits.
enum sanitize_coverage_code : unsigned int {
  SANITIZE_COV_TRACE_PC = 1u << 0,
  SANITIZE_COV_TRACE_CMP = 1u << 1
};

// One name of a sanitizer list; the tables end with a null name.
struct sanitizer_opts_s {
  const char *name;
  unsigned int flag;
  size_t len;
  bool can_recover;
};
extern const sanitizer_opts_s sanitizer_opts[];
extern const sanitizer_opts_s coverage_sanitizer_opts[];

// Debug formats and levels.
enum debug_info_type {
  NO_DEBUG,
  DBX_DEBUG,
  DWARF2_DEBUG,
  XCOFF_DEBUG,
  VMS_DEBUG,
  VMS_AND_DWARF2_DEBUG
};
extern const char *const debug_type_names[];

enum debug_info_levels {
  DINFO_LEVEL_NONE,
  DINFO_LEVEL_TERSE,
  DINFO_LEVEL_NORMAL,
  DINFO_LEVEL_VERBOSE
};

enum debug_info_usage {
  DINFO_USAGE_DFN,
  DINFO_USAGE_DIR_USE,
  DINFO_USAGE_IND_USE,
  DINFO_USAGE_NUM_ENUMS
};

enum debug_struct_file {
  DINFO_STRUCT_FILE_NONE,
  DINFO_STRUCT_FILE_BASE,
  DINFO_STRUCT_FILE_SYS,
  DINFO_STRUCT_FILE_ANY
};

enum stack_check_type {
  NO_STACK_CHECK,
  GENERIC_STACK_CHECK,
  STATIC_BUILTIN_STACK_CHECK,
  FULL_BUILTIN_STACK_CHECK
};

// Values of "-fexcess-precision=".
enum excess_precision {
  EXCESS_PRECISION_DEFAULT,
  EXCESS_PRECISION_FAST,
  EXCESS_PRECISION_STANDARD
};

// The largest value an -falign- option accepts.
const int MAX_CODE_ALIGN_VALUE = 65536;

// The handler for CLF_COMMON options.
bool common_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                          unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,
                          diagnostic_context *dc, void (*target_option_override_hook)(void));

// Selects the debug format TYPE (NO_DEBUG: the preferred one when none is
// selected yet) and the level given by ARG ("": at least the normal level).
void set_debug_level(debug_info_type type, int extended, const char *arg, xol_options *opts,
                     xol_options *opts_set, location_t loc);

// The sanitizer bits FLAGS after the comma-separated list P of option CODE
// with VALUE (0 for the "no-" form); reports unknown names when COMPLAIN.
unsigned int parse_sanitizer_options(const char *p, location_t loc, int code, unsigned int flags, int value,
                                     bool complain);

// The bits named by a comma-separated list (modified in place).
unsigned int parse_no_sanitize_attribute(char *value);

bool parse_and_check_align_values(const char *flag, const char *name, auto_vec<unsigned> &result_values,
                                  bool report_error, location_t loc);
void check_alignment_argument(location_t loc, const char *flag, const char *name);

// Appends the comma-separated words of ARG ("\," keeps a comma in a word)
// to the vector of texts *PVEC points to, creating it when null.
void add_comma_separated_to_vector(void **pvec, const char *arg);

void set_struct_debug_option(xol_options *opts, location_t loc, const char *spec);

// The profile-feedback optimizations, each set to VALUE unless set
// explicitly.
void enable_fdo_optimizations(xol_options *opts, xol_options *opts_set, int value);

// The option name shown with a diagnostic (a new text), or null.
char *option_name(diagnostic_context *dc, int option_index, diagnostic_t orig_diag_kind, diagnostic_t diag_kind);

bool fast_math_flags_set_p(const xol_options *opts);
// The same test on a saved copy of the optimization settings, without the
// excess-precision part.
bool fast_math_flags_struct_set_p(const xol_options *opt);

// Cuts NAME (of LEN characters) at a "." two to four places from its end.
void strip_off_ending(char *name, int len);
// Sets *BASE_OUT to the part of PATH after its last "/" and returns the
// length of that part up to its last ".".
int base_of_path(const char *path, const char **base_out);

// ------------------------------------------------------------------- help

void print_specific_help(unsigned int include_flags, unsigned int exclude_flags, unsigned int any_flags,
                         xol_options *opts, unsigned int lang_mask);
void print_filtered_help(unsigned int include_flags, unsigned int exclude_flags, unsigned int any_flags,
                         unsigned int columns, xol_options *opts, unsigned int lang_mask);
void wrap_help(const char *help, const char *item, unsigned int item_width, unsigned int columns);

// ------------------------------------------------------ levels and checks

extern const default_options default_options_table[];

void default_options_optimization(xol_options *opts, xol_options *opts_set, cl_decoded_option *decoded_options,
                                  unsigned int decoded_options_count, location_t loc, unsigned int lang_mask,
                                  const cl_option_handlers *handlers, diagnostic_context *dc);
void maybe_default_option(xol_options *opts, xol_options *opts_set, const default_options *default_opt, int level,
                          bool size, bool fast, bool debug, unsigned int lang_mask,
                          const cl_option_handlers *handlers, location_t loc, diagnostic_context *dc);
void finish_options(xol_options *opts, xol_options *opts_set, location_t loc);

// ------------------------------------------------- implied (generated)

bool common_handle_option_auto(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                               unsigned int lang_mask, int kind, location_t loc,
                               const cl_option_handlers *handlers, diagnostic_context *dc);

#endif
