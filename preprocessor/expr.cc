// #if expressions: number classification and interpretation, the
// operator-precedence parser and its operator stack, user-defined literal
// types.
#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/xmalloc.h"

unsigned int cpp_classify_number(cpp_reader *, const cpp_token *, const char **, location_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

cpp_num cpp_interpret_integer(cpp_reader *, const cpp_token *, unsigned int) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

unsigned int cpp_interpret_float_suffix(cpp_reader *, const char *, std::size_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

unsigned int cpp_interpret_int_suffix(cpp_reader *, const char *, std::size_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

cpp_num cpp_num_sign_extend(cpp_num, std::size_t) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_ttype cpp_userdef_string_remove_type(cpp_ttype) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_ttype cpp_userdef_string_add_type(cpp_ttype) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_ttype cpp_userdef_char_remove_type(cpp_ttype) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_ttype cpp_userdef_char_add_type(cpp_ttype) { fancy_abort(__FILE__, __LINE__, __func__); }

bool cpp_userdef_string_p(cpp_ttype) { fancy_abort(__FILE__, __LINE__, __func__); }

bool cpp_userdef_char_p(cpp_ttype) { fancy_abort(__FILE__, __LINE__, __func__); }

const char *cpp_get_userdef_suffix(const cpp_token *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_parse_expr(cpp_reader *, bool) { fancy_abort(__FILE__, __LINE__, __func__); }

// Grows the operator stack to twice its size plus OP_STACK_INITIAL entries
// (a new reader's stack starts as that increment alone) and returns the
// first new entry.
op *_cpp_expand_op_stack(cpp_reader *pfile) {
  std::size_t old_size = (std::size_t)(pfile->op_limit - pfile->op_stack);
  std::size_t new_size = old_size * 2 + OP_STACK_INITIAL;
  pfile->op_stack = (op *)xrealloc(pfile->op_stack, new_size * sizeof(op));
  pfile->op_limit = pfile->op_stack + new_size;
  return pfile->op_stack + old_size;
}
