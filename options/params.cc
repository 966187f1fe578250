// Parameters: registration, validation, lookup and setting.
#include "options/params.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/common-target.h"
#include "options/spellcheck.h"
#include "support/vec.h"
#include "support/xmalloc.h"

// Keeps the growing table of parameter rows and the checks on values given for them. The built-in
// rows are expanded from params.def, the same list that makes the enum, so a row's position is its
// compiler_param number. Registration copies rows into the heap table and lets the target adjust
// defaults; init_param_values then copies the defaults into a caller's array, which the setters
// change.
#define DEFPARAM(enumerator, option, help, def, min, max) {option, def, min, max, help, nullptr},
#define DEFPARAMENUM5(enumerator, option, help, def, min, max, v0, v1, v2, v3, v4) \
  {option, def, min, max, help, values_of_##enumerator},

// Stringizing lets keywords such as static and auto serve as names. The array must be defined
// before the table, whose enum rows refer to it by the pasted identifier.
#define DEFPARAMENUM_NAMES(enumerator, v0, v1, v2, v3, v4) \
  static const char *values_of_##enumerator[] = {#v0, #v1, #v2, #v3, #v4, nullptr};
DEFPARAMENUM_NAMES(PARAM_PARLOOPS_SCHEDULE, static, dynamic, guided, auto, runtime)

const param_info lang_independent_params[] = {
#include "options/data/params.def"
    {nullptr, 0, 0, 0, nullptr, nullptr},
};
#undef DEFPARAM
#undef DEFPARAMENUM5

param_info *compiler_params;
size_t num_compiler_params;
bool params_finished;

bool validate_param(int value, const param_info &row, int index) {
  if (row.min_value != 0 && value < row.min_value) {
    error("minimum value of parameter %qs is %u", row.option, (unsigned)row.min_value);
    return false;
  }
  // With both bounds 0 neither test applies, and only the target's hook can refuse the value.
  if (row.max_value > row.min_value && value > row.max_value) {
    error("maximum value of parameter %qs is %u", row.option, (unsigned)row.max_value);
    return false;
  }
  return targetm_common.option_validate_param(value, index);
}

void add_params(const param_info params[], size_t n) {
  // Rows come only before registration is finished.
  if (params_finished)
    return;
  // Growing may move the table, so pointers to rows do not survive this call.
  compiler_params = XRESIZEVEC(param_info, compiler_params, num_compiler_params + n);
  param_info *dst = compiler_params + num_compiler_params;
  std::memcpy((void *)dst, (const void *)params, n * sizeof(param_info));
  num_compiler_params += n;
  // Errors in the defaults must be printable.
  if (global_dc->printer == nullptr)
    diagnostic_initialize(global_dc, 0);
  // The result is ignored: a bad default is reported but its row stays. The index passed is the
  // position in the whole table.
  for (size_t i = 0; i < n; i++)
    validate_param(dst[i].default_value, dst[i], (int)(dst - compiler_params + i));
}

void global_init_params(void) {
  // LAST_PARAM leaves out the null end row. These rows must be registered first, or the
  // enumerators would not match their positions.
  add_params(lang_independent_params, LAST_PARAM);
  targetm_common.option_default_params();
}

void finish_params(void) { params_finished = true; }

void params_c_finalize(void) {
  std::free(compiler_params);
  compiler_params = nullptr;
  num_compiler_params = 0;
  // Without this reset, add_params would ignore a new registration.
  params_finished = false;
}

bool find_param(const char *name, compiler_param *index) {
  for (size_t i = 0; i < num_compiler_params; ++i)
    if (std::strcmp(compiler_params[i].option, name) == 0) {
      *index = (compiler_param)i;
      return true;
    }
  return false;
}

const char *find_param_fuzzy(const char *name) {
  auto_vec<const char *> candidates;
  for (size_t i = 0; i < num_compiler_params; ++i)
    candidates.safe_push(compiler_params[i].option);
  return find_closest_string(name, &candidates);
}

bool param_string_value_p(compiler_param index, const char *value_name, int *value_p) {
  if ((size_t)index >= num_compiler_params)
    return false;
  const char **names = compiler_params[index].value_names;
  if (!names)
    return false;
  *value_p = -1;
  for (int i = 0; names[i]; ++i)
    if (std::strcmp(names[i], value_name) == 0) {
      *value_p = i;
      break;
    }
  // True means only that the parameter takes names: "guided" gives 2, an unknown name gives -1.
  return true;
}

void set_param_value(const char *name, int value, int *params, int *params_set) {
  compiler_param i;
  if (!find_param(name, &i)) {
    error("invalid parameter %qs", name);
    return;
  }
  // A refused value leaves both arrays untouched.
  if (validate_param(value, compiler_params[i], (int)i)) {
    params[i] = value;
    if (params_set)
      params_set[i] = 1;
  }
}

void maybe_set_param_value(compiler_param num, int value, int *params, int *params_set) {
  if ((size_t)num >= num_compiler_params)
    return;
  // Neither validates nor marks the value as set, so an explicit setting wins.
  if (!params_set || !params_set[num])
    params[num] = value;
}

void set_default_param_value(compiler_param num, int value) {
  // Arrays already filled by init_param_values keep the old default.
  if ((size_t)num < num_compiler_params)
    compiler_params[num].default_value = value;
}

int default_param_value(compiler_param num) {
  return (size_t)num < num_compiler_params ? compiler_params[num].default_value : 0;
}

void init_param_values(int *params) {
  for (size_t i = 0; i < num_compiler_params; i++)
    params[i] = compiler_params[i].default_value;
}

unsigned int get_num_compiler_params(void) { return (unsigned int)num_compiler_params; }
