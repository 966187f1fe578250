// The option table's records, command-line decoding and the option-state
// operations shared by the driver and the compilers proper.
//
// The rows themselves (cl_options), the enumerations (cl_enums), the option
// codes and the option-state record xol_options are generated into the
// build tree's "options/generated/options.h" from the data files in
// options/data.
#ifndef XOL_OPTIONS_OPTS_COMMON_H
#define XOL_OPTIONS_OPTS_COMMON_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/diagnostic.h"
#include "support/obstack.h"

struct xol_options;

// Language bits, bit i for lang_names[i].
#define CLF_Ada 0x1u
#define CLF_AdaSCIL 0x2u
#define CLF_AdaWhy 0x4u
#define CLF_BRIG 0x8u
#define CLF_C 0x10u
#define CLF_CXX 0x20u
#define CLF_D 0x40u
#define CLF_Fortran 0x80u
#define CLF_Go 0x100u
#define CLF_LTO 0x200u
#define CLF_ObjC 0x400u
#define CLF_ObjCXX 0x800u
#define CLF_LANG_ALL 0xfffu

// Classes.
#define CLF_PARAMS 0x10000u
#define CLF_WARNING 0x20000u
#define CLF_OPTIMIZATION 0x40000u
#define CLF_DRIVER 0x80000u
#define CLF_TARGET 0x100000u
#define CLF_COMMON 0x200000u
// Attributes.
#define CLF_JOINED 0x400000u
#define CLF_SEPARATE 0x800000u
#define CLF_UNDOCUMENTED 0x1000000u
// Set on one row ("-cpp=") and tested nowhere.
#define CLF_BIT25 0x2000000u

// How set_option stores a value.
enum cl_var_type {
  CLVC_BOOLEAN,    // the value: 1, or 0 for the "no-" form
  CLVC_EQUAL,      // var_value, or its logical negation for the "no-" form
  CLVC_BIT_CLEAR,  // clear the bits of var_value
  CLVC_BIT_SET,    // set the bits of var_value
  CLVC_SIZE,       // the integer argument
  CLVC_STRING,     // the argument text
  CLVC_ENUM,       // the enumerated value, through the enumeration's accessor
  CLVC_DEFER       // appended to a list for later handling
};

// One row of the option table.
struct cl_option {
  const char *opt_text;
  const char *help;
  const char *missing_argument_error;
  const char *warn_message;
  const char *alias_arg;
  const char *neg_alias_arg;
  unsigned short alias_target;
  unsigned short back_chain;
  unsigned char opt_len;
  int neg_index;
  unsigned int flags;
  unsigned int cl_disabled : 1;
  unsigned int cl_separate_nargs : 2;
  unsigned int cl_separate_alias : 1;
  unsigned int cl_negative_alias : 1;
  unsigned int cl_no_driver_arg : 1;
  unsigned int cl_reject_driver : 1;
  unsigned int cl_reject_negative : 1;
  unsigned int cl_missing_ok : 1;
  unsigned int cl_uinteger : 1;
  unsigned int cl_host_wide_int : 1;
  unsigned int cl_tolower : 1;
  unsigned int cl_report : 1;
  unsigned int cl_byte_size : 1;
  unsigned short flag_var_offset;
  unsigned short var_enum;
  cl_var_type var_type;
  int64_t var_value;
  int range_min;
  int range_max;
};

// Flags of an enumerated spelling.
#define CLEV_CANONICAL 1u    // the preferred spelling of its value
#define CLEV_DRIVER_ONLY 2u  // accepted only with CLF_DRIVER in the mask

struct cl_enum_arg {
  const char *arg;
  int value;
  unsigned int flags;
};

struct cl_enum {
  const char *help;           // heading for help output, or null
  const char *unknown_error;  // format for an unknown value, or null
  const cl_enum_arg *values;  // sorted by spelling, ended by a null arg
  size_t var_size;
  void (*set)(void *var, int value);
  int (*get)(const void *var);
};

// One entry of a CLVC_DEFER option's list.
struct cl_deferred_option {
  size_t opt_index;
  const char *arg;
  int value;
};

struct cl_option_state {
  const void *data;
  size_t size;
  char ch;
};

// Error bits of a decoded option.
#define CLE_DISABLED 0x1
#define CLE_MISSING_ARG 0x2
#define CLE_WRONG_LANG 0x4
#define CLE_UINT_ARG 0x8
#define CLE_INT_RANGE_ARG 0x10
#define CLE_ENUM_ARG 0x20
#define CLE_NEGATIVE 0x40

// One option as decoded from the command line.
struct cl_decoded_option {
  size_t opt_index;
  const char *warn_message;
  const char *arg;
  const char *orig_option_with_args_text;
  const char *canonical_option[4];
  size_t canonical_option_num_elements;
  int64_t value;
  int errors;
};

extern const cl_option cl_options[];
extern const unsigned int cl_options_count;
extern const cl_enum cl_enums[];
extern const unsigned int cl_enums_count;
extern const char *const lang_names[];
extern const unsigned int cl_lang_count;

// Every string that decoding creates lives here until the driver frees the
// obstack at exit.
extern obstack opts_obstack;

// Begins opts_obstack with 64 KiB chunks from the memory-block pool.
void init_opts_obstack();

// ------------------------------------------------------------- decoding

// Alternative spellings tried, in order, for a word that matches no row.
struct option_map_row {
  const char *opt0;           // prefix of the word
  const char *opt1;           // null, or prefix of the next word
  const char *new_prefix;     // replaces the matched prefix
  bool another_char_needed;   // the word must go on after the prefix
  bool negated;               // the result is the "no-" form
};
extern const option_map_row option_map[];
extern const size_t option_map_count;

// A row that only exists so that words beginning with it are remapped
// through option_map ("-gno-"): undocumented, joined, in no class and no
// language.
bool remapping_prefix_p(const cl_option *opt);

// The row whose text (without its leading "-") INPUT spells, or
// OPT_SPECIAL_unknown.
size_t find_opt(const char *input, unsigned int lang_mask);

// The value of an integer argument, or -1 with *ERR (or errno when ERR is
// null) set to an error number.  With BYTE_SIZE_SUFFIX a size unit may
// follow the number.
int64_t integral_argument(const char *arg, int *err = nullptr, bool byte_size_suffix = false);

bool enum_arg_to_value(const cl_enum_arg *enum_args, const char *arg, int64_t *value, unsigned int lang_mask);
bool enum_value_to_arg(const cl_enum_arg *enum_args, const char **argp, int value, unsigned int lang_mask);
bool opt_enum_arg_to_value(size_t opt_index, const char *arg, int *value, unsigned int lang_mask);

// Decodes ARGV[0..ARGC) (ARGV[ARGC] must be null) into a new array the
// caller frees; cancelled options are pruned.
void decode_cmdline_options_to_array(unsigned int argc, const char *const *argv, unsigned int lang_mask,
                                     cl_decoded_option **decoded_options, unsigned int *decoded_options_count);

// Decodes one option starting at ARGV[0] (which begins with "-" and is
// longer than "-"); returns the number of words it takes.  ARGV is ended by
// a null pointer.
unsigned int decode_cmdline_option(const char *const *argv, unsigned int lang_mask, cl_decoded_option *decoded);

// Drops the entries that later entries cancel; returns the new count.
unsigned int prune_options(cl_decoded_option *decoded, unsigned int count);

// Whether the row may be used with LANG_MASK.
bool option_ok_for_language(const cl_option *option, unsigned int lang_mask);

void generate_option(size_t opt_index, const char *arg, int64_t value, unsigned int lang_mask,
                     cl_decoded_option *decoded);
void generate_option_input_file(const char *file, cl_decoded_option *decoded);
void generate_canonical_option(size_t opt_index, const char *arg, int64_t value, cl_decoded_option *decoded);

// The concatenation of a null-ended list of texts, on opts_obstack.
char *opts_concat(const char *first, ...) __attribute__((sentinel));

// ----------------------------------------------------------------- state

// Address of the option's variable inside OPTS, or null.
void *option_flag_var(int opt_index, xol_options *opts);

void set_option(xol_options *opts, xol_options *opts_set, int opt_index, int64_t value, const char *arg, int kind,
                location_t loc, diagnostic_context *dc);

// 1 or 0 for a flag's state, -1 when the option has no such state.
int option_enabled(int opt_index, void *opts);

bool get_option_state(xol_options *opts, int opt_index, cl_option_state *state);

#endif
