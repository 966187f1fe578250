// Macro expansion and the token contexts, function-like macro invocation
// and argument replacement, built-in macros, and macro definitions.
#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"

const cpp_token *cpp_get_token(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

const cpp_token *cpp_get_token_with_location(cpp_reader *, location_t *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_scan_nooutput(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool cpp_sys_macro_p(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_push_token_context(cpp_reader *, cpp_hashnode *, const cpp_token *, unsigned int) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_push_text_context(cpp_reader *, cpp_hashnode *, const unsigned char *, std::size_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_pop_context(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_backup_tokens(cpp_reader *, unsigned int) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_backup_tokens_direct(cpp_reader *, unsigned int) { fancy_abort(__FILE__, __LINE__, __func__); }

const unsigned char *_cpp_builtin_macro_text(cpp_reader *, cpp_hashnode *, location_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

unsigned char *cpp_quote_string(unsigned char *, const unsigned char *, unsigned int) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

bool _cpp_arguments_ok(cpp_reader *, cpp_macro *, const cpp_hashnode *, unsigned int) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

bool _cpp_create_definition(cpp_reader *, cpp_hashnode *) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_macro *_cpp_new_macro(cpp_reader *, cpp_macro_kind, void *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_save_parameter(cpp_reader *, unsigned int, cpp_hashnode *, cpp_hashnode *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_unsave_parameters(cpp_reader *, unsigned int) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_free_definition(cpp_hashnode *) { fancy_abort(__FILE__, __LINE__, __func__); }

const unsigned char *cpp_macro_definition(cpp_reader *, cpp_hashnode *) { fancy_abort(__FILE__, __LINE__, __func__); }

int _cpp_warn_if_unused_macro(cpp_reader *, cpp_hashnode *, void *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_notify_macro_use(cpp_reader *, cpp_hashnode *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_define_lazily(cpp_reader *, cpp_hashnode *, unsigned int) { fancy_abort(__FILE__, __LINE__, __func__); }
