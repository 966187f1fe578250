// Parameters: the numeric tuning knobs set with "--param NAME=VALUE".
#ifndef XOL_OPTIONS_PARAMS_H
#define XOL_OPTIONS_PARAMS_H

#include <cstddef>

// One parameter.
struct param_info {
  const char *option;         // the name as typed after "--param"
  int default_value;
  int min_value;              // 0: no lower bound
  int max_value;              // checked only when greater than min_value
  const char *help;
  const char **value_names;   // null, or null-ended names standing for 0, 1, ...
};

enum compiler_param {
#define DEFPARAM(enumerator, option, help, def, min, max) enumerator,
#define DEFPARAMENUM5(enumerator, option, help, def, min, max, v0, v1, v2, v3, v4) enumerator,
#include "options/data/params.def"
#undef DEFPARAM
#undef DEFPARAMENUM5
  LAST_PARAM
};

extern const param_info lang_independent_params[];

// The registered table, null before registration, and its row count.
extern param_info *compiler_params;
extern size_t num_compiler_params;
// Set once registration is over; no rows may be added after it.
extern bool params_finished;

void global_init_params(void);
void add_params(const param_info params[], size_t n);
void finish_params(void);
void params_c_finalize(void);

bool find_param(const char *name, compiler_param *index);
// The registered parameter name closest to NAME, or null.
const char *find_param_fuzzy(const char *name);
bool param_string_value_p(compiler_param index, const char *value_name, int *value_p);

// Checks VALUE against the bounds of parameter INDEX (row ROW), reporting
// a value out of bounds.
bool validate_param(int value, const param_info &row, int index);

void set_param_value(const char *name, int value, int *params, int *params_set);
void maybe_set_param_value(compiler_param num, int value, int *params, int *params_set);
void set_default_param_value(compiler_param num, int value);
int default_param_value(compiler_param num);
void init_param_values(int *params);
unsigned int get_num_compiler_params(void);

#endif
