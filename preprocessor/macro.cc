// Macro expansion and the token contexts, function-like macro invocation
// and argument replacement, built-in macros, and macro definitions.
#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"

// num_expanded_macros_counter and num_macro_tokens_counter, which the
// expansion code counts in, are defined with the line maps that report them.

// The macro a context expands, or null for the base context and for
// contexts that belong to no macro.
static cpp_hashnode *macro_of_context(const cpp_context *context) {
  if (context == nullptr)
    return nullptr;
  if (context->tokens_kind == TOKENS_KIND_EXTENDED)
    return context->c.mc ? context->c.mc->macro_node : nullptr;
  return context->c.macro;
}

static bool in_macro_expansion_p(cpp_reader *pfile) {
  return pfile->about_to_expand_macro_p || macro_of_context(pfile->context) != nullptr;
}

// Entering a macro's expansion and pasting come with macro definitions.
static int enter_macro_context(cpp_reader *, cpp_hashnode *, const cpp_token *, location_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

static void paste_all_tokens(cpp_reader *, const cpp_token *) { fancy_abort(__FILE__, __LINE__, __func__); }

// The next token of a macro context and its virtual location (0 when the
// context has none), advancing the context.
static const cpp_token *consume_context_token(cpp_context *context, location_t *virt_loc) {
  *virt_loc = 0;
  switch (context->tokens_kind) {
    case TOKENS_KIND_DIRECT:
      return context->u.iso.first.token++;
    case TOKENS_KIND_INDIRECT:
      return *context->u.iso.first.ptoken++;
    case TOKENS_KIND_EXTENDED: {
      macro_context *m = context->c.mc;
      *virt_loc = *m->cur_virt_loc++;
      return *context->u.iso.first.ptoken++;
    }
  }
  fancy_abort(__FILE__, __LINE__, __func__);
}

static bool context_has_tokens(const cpp_context *context) {
  switch (context->tokens_kind) {
    case TOKENS_KIND_DIRECT:
      return context->u.iso.first.token < context->u.iso.last.token;
    case TOKENS_KIND_INDIRECT:
    case TOKENS_KIND_EXTENDED:
      return context->u.iso.first.ptoken < context->u.iso.last.ptoken;
  }
  fancy_abort(__FILE__, __LINE__, __func__);
}

static const cpp_token *cpp_get_token_1(cpp_reader *pfile, location_t *location) {
  const cpp_token *result;
  location_t virt_loc = 0;
  // Expansions entered below set the flag; the caller's value comes back.
  bool saved_about_to_expand = pfile->about_to_expand_macro_p;

  for (;;) {
    cpp_context *context = pfile->context;
    if (context->prev == nullptr) {
      result = _cpp_lex_token(pfile);
      virt_loc = result->src_loc;
    } else if (context_has_tokens(context)) {
      result = consume_context_token(context, &virt_loc);
      if (result->flags & TF_PASTE_AFTER) {
        paste_all_tokens(pfile, result);
        if (pfile->state.in_directive)
          continue;
        result = &pfile->avoid_paste;
        break;
      }
    } else {
      if (macro_of_context(context))
        num_expanded_macros_counter++;
      _cpp_pop_context(pfile);
      if (pfile->state.in_directive)
        continue;
      result = &pfile->avoid_paste;
      break;
    }

    if (pfile->state.in_directive && result->type == CPP_COMMENT)
      continue;
    if (result->type != CPP_NAME)
      break;

    cpp_hashnode *node = result->val.node.node;
    if (node->type == NT_VOID || (result->flags & TF_NO_EXPAND))
      break;
    if (node->flags & NF_DISABLED) {
      // Its own expansion is in progress: it never expands, now or later.
      cpp_token *t = _cpp_temp_token(pfile);
      t->type = result->type;
      t->flags = result->flags | TF_NO_EXPAND;
      t->val = result->val;
      result = t;
      break;
    }
    if (!in_macro_expansion_p(pfile)) {
      pfile->invocation_location = result->src_loc;
      pfile->top_most_macro_node = node;
    }
    if (pfile->state.prevent_expansion)
      break;
    if (node->flags & NF_CONDITIONAL) {
      if (pfile->cb.macro_to_expand == nullptr)
        break;
      // Conditional macros come with the macro layer.
      fancy_abort(__FILE__, __LINE__, __func__);
    }
    int ret = enter_macro_context(pfile, node, result, virt_loc);
    if (ret == 0)
      break;
    if (pfile->state.in_directive || ret == 2)
      continue;
    result = &pfile->avoid_paste;
    break;
  }

  if (location != nullptr) {
    if (virt_loc == 0)
      virt_loc = result->src_loc;
    *location = virt_loc;
    if (!CPP_OPTION(pfile, track_macro_expansion) && macro_of_context(pfile->context) != nullptr)
      *location = pfile->invocation_location;
    if (CPP_OPTION(pfile, traditional) && pfile->state.in_directive)
      *location = pfile->directive_line;
  }

  pfile->about_to_expand_macro_p = saved_about_to_expand;
  return result;
}

const cpp_token *cpp_get_token(cpp_reader *pfile) { return cpp_get_token_1(pfile, nullptr); }

const cpp_token *cpp_get_token_with_location(cpp_reader *pfile, location_t *loc) { return cpp_get_token_1(pfile, loc); }

void cpp_scan_nooutput(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool cpp_sys_macro_p(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_push_token_context(cpp_reader *, cpp_hashnode *, const cpp_token *, unsigned int) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_push_text_context(cpp_reader *, cpp_hashnode *, const unsigned char *, std::size_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_pop_context(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_backup_tokens(cpp_reader *pfile, unsigned int count) {
  if (pfile->context->prev == nullptr) {
    _cpp_backup_tokens_direct(pfile, count);
    return;
  }
  // Backing up inside a macro context comes with the macro layer.
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_backup_tokens_direct(cpp_reader *pfile, unsigned int count) {
  pfile->lookaheads += count;
  while (count--) {
    pfile->cur_token--;
    // At the start of a run the token backed up over is the last of the
    // run before; cur_token then sits at that run's end.
    if (pfile->cur_token == pfile->cur_run->base && pfile->cur_run->prev != nullptr) {
      pfile->cur_run = pfile->cur_run->prev;
      pfile->cur_token = pfile->cur_run->limit;
    }
  }
}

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

// The first use of a macro, or of an undefined name in a test: a lazy
// macro is finished, and the host hears of the use.
void _cpp_notify_macro_use(cpp_reader *pfile, cpp_hashnode *node) {
  node->flags |= NF_USED;
  switch (node->type) {
    case NT_USER_MACRO: {
      cpp_macro *m = node->value.macro;
      if (m->lazy) {
        if (pfile->cb.user_lazy_macro)
          pfile->cb.user_lazy_macro(pfile, m, m->lazy - 1u);
        m->lazy = 0;
      }
    }
      [[fallthrough]];
    case NT_BUILTIN_MACRO:
      if (pfile->cb.used_define)
        pfile->cb.used_define(pfile, pfile->directive_line, node);
      break;
    case NT_VOID:
      if (pfile->cb.used_undef)
        pfile->cb.used_undef(pfile, pfile->directive_line, node);
      break;
    default:
      fancy_abort(__FILE__, __LINE__, __func__);
  }
}

void cpp_define_lazily(cpp_reader *, cpp_hashnode *, unsigned int) { fancy_abort(__FILE__, __LINE__, __func__); }
