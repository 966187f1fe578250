// Directives and conditionals, the buffer stack, definitions from text,
// and pragmas and assertions.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/filename_cmp.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"
#include "support/xvasprintf.h"

// Where a directive comes from, for the messages about portability.
enum { ORIGIN_TRADITIONAL = 0, ORIGIN_C89, ORIGIN_EXTENSION };

// Directive flags.
#define DF_IN_SKIPPED (1 << 0)
#define DF_OPENS_COND (1 << 1)
#define DF_INCLUDE (1 << 2)
#define DF_PREPROCESSED_OK (1 << 3)
#define DF_EXPAND (1 << 4)
#define DF_DEPRECATED (1 << 5)

typedef void (*directive_handler)(cpp_reader *);

struct directive {
  directive_handler handler;
  const char *name;
  unsigned short length;
  unsigned char origin;
  unsigned char flags;
};

// Directive numbers, the rows of dtable.
enum {
#define D(CODE, name, handler, origin, flags) T_##CODE,
#include "preprocessor/directives.def"
#undef D
  N_DIRECTIVES
};
static_assert(N_DIRECTIVES == 19, "directives.def holds 19 directives");

static void do_define(cpp_reader *pfile);
static void do_include(cpp_reader *pfile);
static void do_endif(cpp_reader *pfile);
static void do_ifdef(cpp_reader *pfile);
static void do_if(cpp_reader *pfile);
static void do_else(cpp_reader *pfile);
static void do_ifndef(cpp_reader *pfile);
static void do_undef(cpp_reader *pfile);
static void do_line(cpp_reader *pfile);
static void do_elif(cpp_reader *pfile);
static void do_error(cpp_reader *pfile);
static void do_pragma(cpp_reader *pfile);
static void do_warning(cpp_reader *pfile);
static void do_include_next(cpp_reader *pfile);
static void do_ident(cpp_reader *pfile);
static void do_import(cpp_reader *pfile);
static void do_assert(cpp_reader *pfile);
static void do_unassert(cpp_reader *pfile);
static void do_linemarker(cpp_reader *pfile);

// One open conditional of a buffer, innermost first.  Lives on the
// reader's buffer obstack from its opening directive to its #endif or the
// end of its buffer.
struct if_stack {
  if_stack *next;                 // the enclosing conditional of the same buffer
  location_t line;                // the opening directive's line
  const cpp_hashnode *mi_cmacro;  // the guard candidate, or null
  bool skip_elses;                // later #else and #elif groups are skipped
  bool was_skipping;              // the enclosing text was being skipped
  int type;                       // the number of the latest directive of it
  unsigned int depth;             // open conditionals of the buffer, this one included
};

// Open conditionals one buffer may hold.  Nothing recurses on them, but a
// limit keeps a hostile input from filling memory with records; deeper
// conditionals still pair with their #else and #endif, all skipped.
static const unsigned int MAX_IF_NESTING = 4096;

static const directive dtable[] = {
#define D(CODE, name, handler, origin, flags) {handler, #name, sizeof #name - 1, origin, flags},
#include "preprocessor/directives.def"
#undef D
};

// A directive line whose first token is a number: a line marker.
static const directive linemarker_dir = {do_linemarker, "#", 1, ORIGIN_TRADITIONAL, DF_PREPROCESSED_OK};

const char *const directive_names[] = {
#define D(CODE, name, handler, origin, flags) #name,
#include "preprocessor/directives.def"
#undef D
    nullptr};

void _cpp_init_directives(cpp_reader *pfile) {
  for (unsigned int i = 0; i < N_DIRECTIVES; ++i) {
    cpp_hashnode *node = cpp_lookup(pfile, (const unsigned char *)dtable[i].name, dtable[i].length);
    node->is_directive = 1;
    node->directive_index = i;
  }
}

// Releases an object of the buffer obstack: when it lies in the newest
// chunk the free pointer moves back to it, otherwise the obstack frees.
static void release_from_obstack(obstack *ob, void *object) {
  char *p = (char *)object;
  if (p >= ob->chunk->contents && p < ob->chunk_limit)
    ob->next_free = ob->object_base = p;
  else
    obstack_free(ob, object);
}

// The token lexed last was the end of the line.  Tokens of a directive
// line are never split from the run they were lexed into, but the first
// slot of a fresh run has its predecessor at the end of the previous run.
static bool seen_eol(cpp_reader *pfile) {
  const cpp_token *last;
  if (pfile->cur_token != pfile->cur_run->base)
    last = pfile->cur_token - 1;
  else if (pfile->cur_run->prev != nullptr)
    last = pfile->cur_run->prev->limit - 1;
  else
    return false;
  return last->type == CPP_EOF;
}

// Leaves any macro context, then lexes up to the end of the line.
static void skip_rest_of_line(cpp_reader *pfile) {
  while (pfile->context->prev)
    _cpp_pop_context(pfile);
  if (!seen_eol(pfile))
    while (_cpp_lex_token(pfile)->type != CPP_EOF)
      ;
}

static void check_eol_1(cpp_reader *pfile, bool expand, cpp_warning_reason reason) {
  if (!seen_eol(pfile) && (expand ? cpp_get_token(pfile) : _cpp_lex_token(pfile))->type != CPP_EOF)
    cpp_pedwarning(pfile, reason, "extra tokens at end of #%s directive", pfile->directive->name);
}

static void check_eol(cpp_reader *pfile, bool expand) { check_eol_1(pfile, expand, CPP_W_NONE); }

// Labels after #else and #endif, when the option asks for the warning.
static void check_eol_endif_labels(cpp_reader *pfile) {
  if (CPP_OPTION(pfile, warn_endif_labels))
    check_eol_1(pfile, false, CPP_W_ENDIF_LABELS);
}

// The rest of the line for the include hook: its comments, null-terminated;
// every other token is extra.
static const cpp_token **check_eol_return_comments(cpp_reader *pfile) {
  std::size_t c = 0, capacity = 8;
  const cpp_token **buf = XNEWVEC(const cpp_token *, capacity);
  if (!seen_eol(pfile)) {
    for (;;) {
      const cpp_token *tok = _cpp_lex_token(pfile);
      if (tok->type == CPP_EOF)
        break;
      if (tok->type != CPP_COMMENT) {
        cpp_pedwarning(pfile, CPP_W_NONE, "extra tokens at end of #%s directive", pfile->directive->name);
      } else {
        if (c + 1 >= capacity) {
          capacity *= 2;
          buf = XRESIZEVEC(const cpp_token *, buf, capacity);
        }
        buf[c++] = tok;
      }
    }
  }
  buf[c] = nullptr;
  return buf;
}

static void start_directive(cpp_reader *pfile) {
  pfile->state.in_directive = 1;
  pfile->state.save_comments = 0;
  pfile->directive_result.type = CPP_PADDING;
  pfile->directive_line = pfile->line_table->highest_line;
}

static void end_directive(cpp_reader *pfile, int skip_line) {
  if (CPP_OPTION(pfile, traditional)) {
    if (!pfile->state.in_deferred_pragma)
      pfile->state.prevent_expansion--;
    if (pfile->directive != &dtable[T_DEFINE])
      _cpp_remove_overlay(pfile);
  } else if (pfile->state.in_deferred_pragma) {
    // The pragma's tokens are still to be read.
  } else if (skip_line) {
    skip_rest_of_line(pfile);
    if (!pfile->keep_tokens) {
      pfile->cur_run = &pfile->base_run;
      pfile->cur_token = pfile->base_run.base;
    }
  }
  pfile->state.save_comments = !CPP_OPTION(pfile, discard_comments);
  pfile->state.in_directive = 0;
  pfile->state.in_expression = 0;
  pfile->state.angled_headers = 0;
  pfile->directive = nullptr;
}

// Traditional mode reads the operands as one scanned-out line.
static void prepare_directive_trad(cpp_reader *pfile) {
  if (pfile->directive != &dtable[T_DEFINE]) {
    bool no_expand = pfile->directive && !(pfile->directive->flags & DF_EXPAND);
    bool was_skipping = pfile->state.skipping;
    pfile->state.in_expression = pfile->directive == &dtable[T_IF] || pfile->directive == &dtable[T_ELIF];
    if (pfile->state.in_expression)
      pfile->state.skipping = false;
    if (no_expand)
      pfile->state.prevent_expansion++;
    _cpp_scan_out_logical_line(pfile, nullptr, false);
    if (no_expand)
      pfile->state.prevent_expansion--;
    pfile->state.skipping = was_skipping;
    _cpp_overlay_buffer(pfile, pfile->out.base, (std::size_t)(pfile->out.cur - pfile->out.base));
  }
  pfile->state.prevent_expansion++;
}

static void directive_diagnostics(cpp_reader *pfile, const directive *dir, bool indented) {
  // The pedantic message takes precedence over the deprecation warning.
  if (!pfile->state.skipping) {
    bool objc_import = dir == &dtable[T_IMPORT] && CPP_OPTION(pfile, objc);
    if (dir->origin == ORIGIN_EXTENSION && !objc_import && CPP_PEDANTIC(pfile))
      cpp_error(pfile, CPP_DL_PEDWARN, "#%s is a XOL extension", dir->name);
    else if (((dir->flags & DF_DEPRECATED) || (dir == &dtable[T_IMPORT] && !objc_import)) &&
             CPP_OPTION(pfile, cpp_warn_deprecated))
      cpp_warning(pfile, CPP_W_DEPRECATED, "#%s is a deprecated XOL extension", dir->name);
  }

  // Traditional C ran only directives whose # was in column 1, and knew
  // only its own directives.
  if (CPP_WTRADITIONAL(pfile)) {
    if (dir == &dtable[T_ELIF])
      cpp_warning(pfile, CPP_W_TRADITIONAL, "suggest not using #elif in traditional C");
    else if (indented && dir->origin == ORIGIN_TRADITIONAL)
      cpp_warning(pfile, CPP_W_TRADITIONAL, "traditional C ignores #%s with the # indented", dir->name);
    else if (!indented && dir->origin != ORIGIN_TRADITIONAL)
      cpp_warning(pfile, CPP_W_TRADITIONAL, "suggest hiding #%s from traditional C with an indented #", dir->name);
  }
}

int _cpp_handle_directive(cpp_reader *pfile, bool indented) {
  const directive *dir = nullptr;
  bool was_parsing_args = pfile->state.parsing_args != 0;
  bool was_discarding_output = pfile->state.discarding_output != 0;
  int skip = 1;

  if (was_discarding_output)
    pfile->state.prevent_expansion = 0;
  if (was_parsing_args) {
    if (CPP_OPTION(pfile, cpp_pedantic))
      cpp_error(pfile, CPP_DL_PEDWARN, "embedding a directive within macro arguments is not portable");
    pfile->state.parsing_args = 0;
    pfile->state.prevent_expansion = 0;
  }
  start_directive(pfile);
  const cpp_token *dname = _cpp_lex_token(pfile);

  if (dname->type == CPP_NAME) {
    if (dname->val.node.node->is_directive)
      dir = &dtable[dname->val.node.node->directive_index];
  } else if (dname->type == CPP_NUMBER && CPP_OPTION(pfile, lang) != CLK_ASM) {
    dir = &linemarker_dir;
    if (CPP_PEDANTIC(pfile) && !CPP_OPTION(pfile, preprocessed) && !pfile->state.skipping)
      cpp_error(pfile, CPP_DL_PEDWARN, "style of line directive is a XOL extension");
  }

  if (dir != nullptr) {
    if (!(dir->flags & DF_OPENS_COND))
      pfile->mi_valid = false;
    // Already-preprocessed input keeps only column-1 directives that a
    // later stage must still see.
    if (CPP_OPTION(pfile, preprocessed) && !CPP_OPTION(pfile, directives_only) &&
        (indented || !(dir->flags & DF_PREPROCESSED_OK))) {
      skip = 0;
      dir = nullptr;
    } else {
      pfile->state.angled_headers = (dir->flags & DF_INCLUDE) != 0;
      pfile->state.directive_wants_padding = (dir->flags & DF_INCLUDE) != 0;
      if (!CPP_OPTION(pfile, preprocessed))
        directive_diagnostics(pfile, dir, indented);
      if (pfile->state.skipping && !(dir->flags & DF_IN_SKIPPED))
        dir = nullptr;
    }
  } else if (dname->type == CPP_EOF) {
    // The null directive.
  } else if (CPP_OPTION(pfile, lang) == CLK_ASM) {
    // Assembler comments start with #.
    skip = 0;
  } else if (!pfile->state.skipping) {
    const char *unrecognized = (const char *)cpp_token_as_text(pfile, dname);
    const char *hint = nullptr;
    if (pfile->cb.get_suggestion)
      hint = pfile->cb.get_suggestion(pfile, unrecognized, directive_names);
    if (hint != nullptr) {
      rich_location richloc(pfile->line_table, dname->src_loc);
      source_range misspelled = get_range_from_loc(pfile->line_table, dname->src_loc);
      richloc.add_fixit_replace(misspelled, hint);
      cpp_error_at(pfile, CPP_DL_ERROR, &richloc, "invalid preprocessing directive #%s; did you mean #%s?",
                   unrecognized, hint);
    } else {
      cpp_error(pfile, CPP_DL_ERROR, "invalid preprocessing directive #%s", unrecognized);
    }
  }

  pfile->directive = dir;
  if (CPP_OPTION(pfile, traditional))
    prepare_directive_trad(pfile);
  if (dir != nullptr)
    pfile->directive->handler(pfile);
  else if (skip == 0)
    _cpp_backup_tokens(pfile, 1);

  end_directive(pfile, skip);
  if (was_parsing_args && !pfile->state.in_deferred_pragma) {
    pfile->state.parsing_args = 2;
    pfile->state.prevent_expansion = 1;
  }
  if (was_discarding_output)
    pfile->state.prevent_expansion = 1;
  return skip;
}

// Runs one directive on text of the library's own: a buffer of its own,
// popped at once.  The text needs no newline; room for one and the
// lexer's look-ahead is made here.
static void run_directive(cpp_reader *pfile, int dir_no, const char *text, std::size_t count) {
  unsigned char *buf = XNEWVEC(unsigned char, count + 1 + 16);
  std::memcpy(buf, text, count);
  std::memset(buf + count, 0, 17);
  buf[count] = '\n';

  cpp_push_buffer(pfile, buf, count, /* from_stage3 */ true);
  start_directive(pfile);
  _cpp_clean_line(pfile);
  const directive *save_directive = pfile->directive;
  pfile->directive = &dtable[dir_no];
  if (CPP_OPTION(pfile, traditional))
    prepare_directive_trad(pfile);
  pfile->directive->handler(pfile);
  end_directive(pfile, 1);
  pfile->directive = save_directive;
  _cpp_pop_buffer(pfile);
  std::free(buf);
}

static cpp_hashnode *lex_macro_node(cpp_reader *pfile, bool is_def_or_undef) {
  const cpp_token *token = _cpp_lex_token(pfile);
  if (token->type == CPP_NAME) {
    cpp_hashnode *node = token->val.node.node;
    if (is_def_or_undef && node == pfile->spec_nodes.n_defined)
      cpp_error(pfile, CPP_DL_ERROR, "\"defined\" cannot be used as a macro name");
    else if (is_def_or_undef &&
             (node == pfile->spec_nodes.n__has_include__ || node == pfile->spec_nodes.n__has_include_next__))
      cpp_error(pfile, CPP_DL_ERROR, "\"__has_include__\" cannot be used as a macro name");
    else if (!(node->flags & NF_POISONED))
      return node;
  } else if (token->flags & TF_NAMED_OPERATOR) {
    cpp_error(pfile, CPP_DL_ERROR, "\"%s\" cannot be used as a macro name as it is an operator in C++",
              NODE_NAME(token->val.node.node));
  } else if (token->type == CPP_EOF) {
    cpp_error(pfile, CPP_DL_ERROR, "no macro name given in #%s directive", pfile->directive->name);
  } else {
    cpp_error(pfile, CPP_DL_ERROR, "macro names must be identifiers");
  }
  return nullptr;
}

static void do_define(cpp_reader *pfile) {
  cpp_hashnode *node = lex_macro_node(pfile, true);
  if (node == nullptr)
    return;
  pfile->state.save_comments = !CPP_OPTION(pfile, discard_comments_in_macro_exp);
  if (pfile->cb.before_define)
    pfile->cb.before_define(pfile);
  if (_cpp_create_definition(pfile, node) && pfile->cb.define)
    pfile->cb.define(pfile, pfile->directive_line, node);
  node->flags &= ~NF_USED;
}

static void do_undef(cpp_reader *pfile) {
  cpp_hashnode *node = lex_macro_node(pfile, true);
  if (node != nullptr) {
    if (pfile->cb.before_define)
      pfile->cb.before_define(pfile);
    if (pfile->cb.undef)
      pfile->cb.undef(pfile, pfile->directive_line, node);
    if (cpp_macro_p(node)) {
      if (node->flags & NF_WARN_REDEFINE)
        cpp_error(pfile, CPP_DL_WARNING, "undefining \"%s\"", NODE_NAME(node));
      else if (cpp_builtin_macro_p(node) && CPP_OPTION(pfile, warn_builtin_macro_redefined))
        cpp_warning_with_line(pfile, CPP_W_BUILTIN_MACRO_REDEFINED, pfile->directive_line, 0, "undefining \"%s\"",
                              NODE_NAME(node));
      if (CPP_OPTION(pfile, warn_unused_macros))
        _cpp_warn_if_unused_macro(pfile, node, nullptr);
      _cpp_free_definition(node);
    }
  }
  check_eol(pfile, false);
}

static const cpp_token *get_token_no_padding(cpp_reader *pfile) {
  for (;;) {
    const cpp_token *result = cpp_get_token(pfile);
    if (result->type != CPP_PADDING)
      return result;
  }
}

// The tokens up to ">" glued into a header name, a blank wherever a token
// had white space before it.
static char *glue_header_name(cpp_reader *pfile) {
  std::size_t total_len = 0, capacity = 1024;
  char *buffer = XNEWVEC(char, capacity);
  for (;;) {
    const cpp_token *token = get_token_no_padding(pfile);
    if (token->type == CPP_GREATER)
      break;
    if (token->type == CPP_EOF) {
      cpp_error(pfile, CPP_DL_ERROR, "missing terminating > character");
      break;
    }
    std::size_t len = cpp_token_len(token) + 2;  // a blank, the terminator
    if (total_len + len > capacity) {
      capacity = (capacity + len) * 2;
      buffer = XRESIZEVEC(char, buffer, capacity);
    }
    if (token->flags & TF_WHITE_BEFORE)
      buffer[total_len++] = ' ';
    total_len =
        (std::size_t)((char *)cpp_spell_token(pfile, token, (unsigned char *)&buffer[total_len], true) - buffer);
  }
  buffer[total_len] = '\0';
  return buffer;
}

// The operand of an include directive or of the dependency pragma; null
// after the error.  *has_nul tells of a name holding a NUL byte, which no
// file can have.
static char *parse_include(cpp_reader *pfile, int *pangle_brackets, const cpp_token ***buf, location_t *location,
                           bool *has_nul) {
  char *fname;
  const cpp_token *header = get_token_no_padding(pfile);
  *location = header->src_loc;
  *has_nul = false;
  if ((header->type == CPP_STRING && header->val.str.len >= 2 && header->val.str.text[0] != 'R') ||
      (header->type == CPP_HEADER_NAME && header->val.str.len >= 2)) {
    std::size_t len = header->val.str.len - 2;
    fname = XNEWVEC(char, len + 1);
    std::memcpy(fname, header->val.str.text + 1, len);
    fname[len] = '\0';
    *has_nul = std::memchr(fname, '\0', len) != nullptr;
    *pangle_brackets = header->type == CPP_HEADER_NAME;
  } else if (header->type == CPP_LESS) {
    fname = glue_header_name(pfile);
    *pangle_brackets = 1;
  } else {
    const char *dir = pfile->directive == &dtable[T_PRAGMA] ? "pragma dependency" : pfile->directive->name;
    cpp_error(pfile, CPP_DL_ERROR, "#%s expects \"FILENAME\" or <FILENAME>", dir);
    return nullptr;
  }

  if (pfile->directive == &dtable[T_PRAGMA]) {
    // The pragma allows more tokens after the name.
  } else if (buf == nullptr || CPP_OPTION(pfile, discard_comments)) {
    check_eol(pfile, true);
  } else {
    *buf = check_eol_return_comments(pfile);
  }
  return fname;
}

static void do_include_common(cpp_reader *pfile, include_type type) {
  const cpp_token **buf = nullptr;
  int angle_brackets;
  location_t location;
  bool has_nul;

  // Past the depth report the run has failed: later includes would only
  // branch again under the limit.
  if (pfile->include_depth_reported) {
    skip_rest_of_line(pfile);
    return;
  }
  // Comments on the line go to the include hook.
  pfile->state.save_comments = !CPP_OPTION(pfile, discard_comments);
  char *fname = parse_include(pfile, &angle_brackets, &buf, &location, &has_nul);
  if (fname != nullptr) {
    if (fname[0] == '\0' && !has_nul) {
      cpp_error_with_line(pfile, CPP_DL_ERROR, location, 0, "empty filename in #%s", pfile->directive->name);
    } else if (pfile->line_table->depth >= CPP_MAX_INCLUDE_DEPTH) {
      cpp_error(pfile, CPP_DL_ERROR, "#include nested too deeply");
      pfile->include_depth_reported = true;
    } else if (has_nul) {
      // Passed on, the name would stop at the NUL and open another file.
      skip_rest_of_line(pfile);
      errno = ENOENT;
      cpp_errno_filename(pfile, CPP_DL_FATAL, fname, location);
    } else {
      skip_rest_of_line(pfile);
      if (pfile->cb.include)
        pfile->cb.include(pfile, pfile->directive_line, (const unsigned char *)pfile->directive->name, fname,
                          angle_brackets, buf);
      _cpp_stack_include(pfile, fname, angle_brackets, type, location);
    }
  }
  std::free(fname);
  std::free(buf);
}

static void do_include(cpp_reader *pfile) { do_include_common(pfile, IT_INCLUDE); }

static void do_import(cpp_reader *pfile) { do_include_common(pfile, IT_IMPORT); }

static void do_include_next(cpp_reader *pfile) {
  include_type type = IT_INCLUDE_NEXT;
  if (pfile->line_table->depth <= 1 && !pfile->include_depth_reported) {
    cpp_error(pfile, CPP_DL_WARNING, "#include_next in primary source file");
    type = IT_INCLUDE;
  }
  do_include_common(pfile, type);
}

// A flag of a line marker: a one-digit number above the last one, at most
// 4, a 4 only after a 3 and a 2 only first; 0 for anything else.
static unsigned int read_flag(cpp_reader *pfile, unsigned int last) {
  const cpp_token *token = _cpp_lex_token(pfile);
  if (token->type == CPP_NUMBER && token->val.str.len == 1) {
    unsigned int flag = (unsigned int)(token->val.str.text[0] - '0');
    if (flag > last && flag <= 4 && (flag != 4 || last == 3) && (flag != 2 || last == 0))
      return flag;
  }
  if (token->type != CPP_EOF)
    cpp_error(pfile, CPP_DL_ERROR, "invalid flag \"%s\" in line directive", cpp_token_as_text(pfile, token));
  return 0;
}

// Decimal digits in 32-bit arithmetic; true when a character is not a
// digit.  *wrapped tells that the number did not fit.
static bool strtolinenum(const unsigned char *str, std::size_t len, linenum_type *nump, bool *wrapped) {
  std::uint32_t reg = 0;
  *wrapped = false;
  while (len--) {
    unsigned char c = *str++;
    if (!ISDIGIT(c))
      return true;
    if (!*wrapped && (std::uint64_t)reg * 10 + (c - '0') > UINT32_MAX)
      *wrapped = true;
    reg = reg * 10 + (std::uint32_t)(c - '0');
  }
  *nump = reg;
  return false;
}

// A file name from a #line or a line marker, kept as long as the line
// maps that name it.
static const char *line_file_name(cpp_reader *pfile, const cpp_token *token) {
  cpp_string s = {0, nullptr};
  if (!cpp_interpret_string_notranslate(pfile, &token->val.str, 1, &s, CPP_STRING))
    return nullptr;
  const char *kept = _cpp_keep_path(pfile, (const char *)s.text, std::strlen((const char *)s.text));
  std::free((void *)s.text);
  return kept;
}

static void do_line(cpp_reader *pfile) {
  line_maps *line_table = pfile->line_table;
  const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(line_table);
  // Skipping the line may reallocate the maps: take what is needed now.
  unsigned char map_sysp = (unsigned char)map->sysp;
  const char *new_file = map->to_file;
  linenum_type new_lineno;
  // The 1999 standard raised the limit.
  linenum_type cap = CPP_OPTION(pfile, c99) ? 2147483647 : 32767;
  bool wrapped;

  const cpp_token *token = cpp_get_token(pfile);
  if (token->type != CPP_NUMBER || strtolinenum(token->val.str.text, token->val.str.len, &new_lineno, &wrapped)) {
    if (token->type == CPP_EOF)
      cpp_error(pfile, CPP_DL_ERROR, "unexpected end of file after #line");
    else
      cpp_error(pfile, CPP_DL_ERROR, "\"%s\" after #line is not a positive integer", cpp_token_as_text(pfile, token));
    return;
  }
  if (CPP_PEDANTIC(pfile) && (new_lineno == 0 || new_lineno > cap || wrapped))
    cpp_error(pfile, CPP_DL_PEDWARN, "line number out of range");
  else if (wrapped)
    cpp_error(pfile, CPP_DL_WARNING, "line number out of range");

  token = cpp_get_token(pfile);
  if (token->type == CPP_STRING) {
    if (const char *name = line_file_name(pfile, token))
      new_file = name;
    check_eol(pfile, true);
  } else if (token->type != CPP_EOF) {
    cpp_error(pfile, CPP_DL_ERROR, "\"%s\" is not a valid filename", cpp_token_as_text(pfile, token));
    return;
  }

  skip_rest_of_line(pfile);
  _cpp_do_file_change(pfile, LC_RENAME_VERBATIM, new_file, new_lineno, map_sysp);
  line_table->seen_line_directive = true;
}

static void do_linemarker(cpp_reader *pfile) {
  line_maps *line_table = pfile->line_table;
  const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(line_table);
  const char *new_file = map->to_file;
  linenum_type new_lineno;
  unsigned int new_sysp = map->sysp;
  lc_reason reason = LC_RENAME_VERBATIM;
  bool wrapped;

  // The number again, now through the expanding reader.
  _cpp_backup_tokens(pfile, 1);
  const cpp_token *token = cpp_get_token(pfile);
  if (token->type != CPP_NUMBER || strtolinenum(token->val.str.text, token->val.str.len, &new_lineno, &wrapped)) {
    cpp_error(pfile, CPP_DL_ERROR, "\"%s\" after # is not a positive integer", cpp_token_as_text(pfile, token));
    return;
  }

  token = cpp_get_token(pfile);
  if (token->type == CPP_STRING) {
    if (const char *name = line_file_name(pfile, token))
      new_file = name;
    new_sysp = 0;
    unsigned int flag = read_flag(pfile, 0);
    if (flag == 1) {
      reason = LC_ENTER;
      // So that the file counts as included.
      _cpp_fake_include(pfile, new_file);
      flag = read_flag(pfile, flag);
    } else if (flag == 2) {
      reason = LC_LEAVE;
      flag = read_flag(pfile, flag);
    }
    if (flag == 3) {
      new_sysp = 1;
      flag = read_flag(pfile, flag);
      if (flag == 4)
        new_sysp = 2;
    }
    pfile->buffer->sysp = (unsigned char)new_sysp;
    check_eol(pfile, false);
  } else if (token->type != CPP_EOF) {
    cpp_error(pfile, CPP_DL_ERROR, "\"%s\" is not a valid filename", cpp_token_as_text(pfile, token));
    return;
  }

  skip_rest_of_line(pfile);

  if (reason == LC_LEAVE) {
    // Reading tokens may have reallocated the maps.
    map = LINEMAPS_LAST_ORDINARY_MAP(line_table);
    const line_map_ordinary *from = MAIN_FILE_P(map) ? nullptr : linemap_included_from_linemap(line_table, map);
    if (from == nullptr || filename_cmp(from->to_file, new_file) != 0) {
      cpp_warning(pfile, CPP_W_NONE, "file \"%s\" linemarker ignored due to incorrect nesting", new_file);
      return;
    }
  }

  // The file change adds one to the highest location.
  line_table->highest_location--;
  _cpp_do_file_change(pfile, reason, new_file, new_lineno, new_sysp);
  line_table->seen_line_directive = true;
}

// #error and #warning: "#", the name and the rest of the line.
static void do_diagnostic(cpp_reader *pfile, cpp_diagnostic_level code, cpp_warning_reason reason) {
  location_t src_loc = pfile->cur_token[-1].src_loc;
  pfile->state.prevent_expansion++;
  unsigned char *line = cpp_output_line_to_string(pfile, (const unsigned char *)pfile->directive->name);
  pfile->state.prevent_expansion--;
  if (code == CPP_DL_WARNING_SYSHDR && reason)
    cpp_warning_with_line_syshdr(pfile, reason, src_loc, 0, "%s", line);
  else
    cpp_error_with_line(pfile, code, src_loc, 0, "%s", line);
  std::free(line);
}

static void do_error(cpp_reader *pfile) { do_diagnostic(pfile, CPP_DL_ERROR, CPP_W_NONE); }

static void do_warning(cpp_reader *pfile) { do_diagnostic(pfile, CPP_DL_WARNING_SYSHDR, CPP_W_WARNING_DIRECTIVE); }

static void do_ident(cpp_reader *pfile) {
  const cpp_token *str = cpp_get_token(pfile);
  if (str->type != CPP_STRING)
    cpp_error(pfile, CPP_DL_ERROR, "invalid #%s directive", pfile->directive->name);
  else if (pfile->cb.ident)
    pfile->cb.ident(pfile, pfile->directive_line, &str->val.str);
  check_eol(pfile, false);
}

// Opens a conditional of the current buffer.  Past the nesting limit every
// group of it is skipped.
static void push_conditional(cpp_reader *pfile, int skip, int type, const cpp_hashnode *cmacro, bool too_deep) {
  cpp_buffer *buffer = pfile->buffer;
  if_stack *ifs = (if_stack *)obstack_alloc(&pfile->buffer_ob, sizeof(if_stack));
  ifs->line = pfile->directive_line;
  ifs->next = buffer->if_stack;
  ifs->depth = buffer->if_stack ? buffer->if_stack->depth + 1 : 1;
  ifs->skip_elses = pfile->state.skipping || !skip || too_deep;
  ifs->was_skipping = pfile->state.skipping;
  ifs->type = type;
  // Effectively a test for the top of the file.
  if (pfile->mi_valid && pfile->mi_cmacro == nullptr && !too_deep)
    ifs->mi_cmacro = cmacro;
  else
    ifs->mi_cmacro = nullptr;
  pfile->state.skipping = skip || too_deep;
  buffer->if_stack = ifs;
}

// Whether one more conditional would pass the limit; the error is given
// once per buffer.
static bool conditional_too_deep(cpp_reader *pfile) {
  cpp_buffer *buffer = pfile->buffer;
  if (buffer->if_stack == nullptr || buffer->if_stack->depth < MAX_IF_NESTING)
    return false;
  if (!buffer->warned_if_nesting) {
    cpp_error(pfile, CPP_DL_ERROR, "#if nested too deeply");
    buffer->warned_if_nesting = 1;
  }
  return true;
}

static bool defined_macro_p(const cpp_hashnode *node) { return cpp_macro_p(node) && !(node->flags & NF_CONDITIONAL); }

// The name an #ifdef or #ifndef tests, or null.
static cpp_hashnode *conditional_name(cpp_reader *pfile) {
  cpp_hashnode *node = lex_macro_node(pfile, false);
  if (node == nullptr)
    return nullptr;
  if (cpp_user_macro_p(node))
    node->value.macro->used = 1;
  if (!(node->flags & NF_USED))
    _cpp_notify_macro_use(pfile, node);
  if (pfile->cb.used)
    pfile->cb.used(pfile, pfile->directive_line, node);
  check_eol(pfile, false);
  return node;
}

static void do_ifdef(cpp_reader *pfile) {
  bool too_deep = conditional_too_deep(pfile);
  int skip = 1;
  if (!pfile->state.skipping && !too_deep)
    if (cpp_hashnode *node = conditional_name(pfile))
      skip = !defined_macro_p(node);
  push_conditional(pfile, skip, T_IFDEF, nullptr, too_deep);
}

static void do_ifndef(cpp_reader *pfile) {
  bool too_deep = conditional_too_deep(pfile);
  int skip = 1;
  cpp_hashnode *node = nullptr;
  if (!pfile->state.skipping && !too_deep) {
    node = conditional_name(pfile);
    if (node != nullptr)
      skip = defined_macro_p(node);
  }
  push_conditional(pfile, skip, T_IFNDEF, node, too_deep);
}

static void do_if(cpp_reader *pfile) {
  bool too_deep = conditional_too_deep(pfile);
  int skip = 1;
  if (!pfile->state.skipping && !too_deep)
    skip = !_cpp_parse_expr(pfile, true);
  push_conditional(pfile, skip, T_IF, pfile->mi_ind_cmacro, too_deep);
}

// "#else after #else" or "#elif after #else", and where the conditional
// began.
static void after_else(cpp_reader *pfile, const if_stack *ifs, const char *msgid) {
  cpp_error(pfile, CPP_DL_ERROR, msgid);
  cpp_error_with_line(pfile, CPP_DL_ERROR, ifs->line, 0, "the conditional began here");
}

static void do_else(cpp_reader *pfile) {
  if_stack *ifs = pfile->buffer->if_stack;
  if (ifs == nullptr) {
    cpp_error(pfile, CPP_DL_ERROR, "#else without #if");
    return;
  }
  if (ifs->type == T_ELSE)
    after_else(pfile, ifs, "#else after #else");
  ifs->type = T_ELSE;
  // Any later (erroneous) #else or #elif is skipped.
  pfile->state.skipping = ifs->skip_elses;
  ifs->skip_elses = true;
  ifs->mi_cmacro = nullptr;
  if (!ifs->was_skipping)
    check_eol_endif_labels(pfile);
}

static void do_elif(cpp_reader *pfile) {
  if_stack *ifs = pfile->buffer->if_stack;
  if (ifs == nullptr) {
    cpp_error(pfile, CPP_DL_ERROR, "#elif without #if");
    return;
  }
  if (ifs->type == T_ELSE)
    after_else(pfile, ifs, "#elif after #else");
  ifs->type = T_ELIF;
  // After a taken group the rest are skipped, their directives processed
  // as in a skipped group: the expression is not even read.
  if (ifs->skip_elses) {
    pfile->state.skipping = 1;
  } else {
    pfile->state.skipping = !_cpp_parse_expr(pfile, false);
    ifs->skip_elses = !pfile->state.skipping;
  }
  ifs->mi_cmacro = nullptr;
}

static void do_endif(cpp_reader *pfile) {
  cpp_buffer *buffer = pfile->buffer;
  if_stack *ifs = buffer->if_stack;
  if (ifs == nullptr) {
    cpp_error(pfile, CPP_DL_ERROR, "#endif without #if");
    return;
  }
  if (!ifs->was_skipping)
    check_eol_endif_labels(pfile);
  // The outermost conditional of the file may be its guard.
  if (ifs->next == nullptr && ifs->mi_cmacro) {
    pfile->mi_valid = true;
    pfile->mi_cmacro = ifs->mi_cmacro;
  }
  buffer->if_stack = ifs->next;
  pfile->state.skipping = ifs->was_skipping;
  release_from_obstack(&pfile->buffer_ob, ifs);
}

void _cpp_define_builtin(cpp_reader *pfile, const char *str) { run_directive(pfile, T_DEFINE, str, std::strlen(str)); }

void cpp_define(cpp_reader *pfile, const char *str) {
  // NAME=VALUE is NAME VALUE; NAME alone is NAME 1.
  std::size_t count = std::strlen(str);
  char *buf = XNEWVEC(char, count + 3);
  std::memcpy(buf, str, count);
  if (const char *p = std::strchr(str, '='))
    buf[p - str] = ' ';
  else {
    buf[count++] = ' ';
    buf[count++] = '1';
  }
  run_directive(pfile, T_DEFINE, buf, count);
  std::free(buf);
}

void cpp_define_formatted(cpp_reader *pfile, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *text = xvasprintf(fmt, ap);
  va_end(ap);
  cpp_define(pfile, text);
  std::free(text);
}

void cpp_undef(cpp_reader *pfile, const char *macro) { run_directive(pfile, T_UNDEF, macro, std::strlen(macro)); }

// PRED=ANSWER is PRED(ANSWER).
static void handle_assertion(cpp_reader *pfile, const char *str, int type) {
  std::size_t count = std::strlen(str);
  char *buf = XNEWVEC(char, count + 2);
  std::memcpy(buf, str, count);
  if (const char *p = std::strchr(str, '=')) {
    buf[p - str] = '(';
    buf[count++] = ')';
  }
  run_directive(pfile, type, buf, count);
  std::free(buf);
}

void cpp_assert(cpp_reader *pfile, const char *str) { handle_assertion(pfile, str, T_ASSERT); }

void cpp_unassert(cpp_reader *pfile, const char *str) { handle_assertion(pfile, str, T_UNASSERT); }

static int undefine_macros(cpp_reader *, cpp_hashnode *h, void *) {
  h->type = NT_VOID;
  h->value.answers = nullptr;
  h->flags &= ~(NF_POISONED | NF_DISABLED | NF_USED);
  return 1;
}

void cpp_undef_all(cpp_reader *pfile) { cpp_forall_identifiers(pfile, undefine_macros, nullptr); }

cpp_buffer *cpp_push_buffer(cpp_reader *pfile, const unsigned char *buffer, std::size_t len, int from_stage3) {
  cpp_buffer *new_buffer = (cpp_buffer *)obstack_alloc(&pfile->buffer_ob, sizeof(cpp_buffer));
  std::memset(new_buffer, 0, sizeof(cpp_buffer));
  new_buffer->next_line = new_buffer->buf = buffer;
  new_buffer->rlimit = buffer + len;
  new_buffer->from_stage3 = from_stage3 != 0;
  new_buffer->prev = pfile->buffer;
  new_buffer->need_line = true;
  new_buffer->notes = pfile->spare_notes;
  new_buffer->notes_cap = pfile->spare_notes_cap;
  pfile->spare_notes = nullptr;
  pfile->spare_notes_cap = 0;
  pfile->buffer = new_buffer;
  return new_buffer;
}

void _cpp_pop_buffer(cpp_reader *pfile) {
  cpp_buffer *buffer = pfile->buffer;
  _cpp_file *inc = buffer->file;

  // Conditionals cannot span files: report what is still open, innermost
  // first.
  for (if_stack *ifs = buffer->if_stack; ifs; ifs = ifs->next)
    cpp_error_with_line(pfile, CPP_DL_ERROR, ifs->line, 0, "unterminated #%s", dtable[ifs->type].name);
  pfile->state.skipping = 0;

  pfile->buffer = buffer->prev;
  if (buffer->notes_cap > pfile->spare_notes_cap) {
    std::free(pfile->spare_notes);
    pfile->spare_notes = buffer->notes;
    pfile->spare_notes_cap = buffer->notes_cap;
  } else {
    std::free(buffer->notes);
  }
  const unsigned char *to_free = buffer->to_free;
  release_from_obstack(&pfile->buffer_ob, buffer);

  if (inc != nullptr) {
    _cpp_pop_file_buffer(pfile, inc, to_free);
    _cpp_do_file_change(pfile, LC_LEAVE, nullptr, 0, 0);
  } else if (to_free != nullptr) {
    std::free((void *)to_free);
  }
}

void _cpp_do_file_change(cpp_reader *pfile, lc_reason reason, const char *to_file, linenum_type to_line,
                         unsigned int sysp) {
  const line_map_ordinary *map = linemap_add(pfile->line_table, reason, sysp, to_file, to_line);
  if (map != nullptr)
    linemap_line_start(pfile->line_table, map->to_line, 127);
  if (pfile->cb.file_change)
    pfile->cb.file_change(pfile, map);
}

char *_cpp_bracket_include(cpp_reader *pfile) { return glue_header_name(pfile); }

// Pragmas.

// A registered pragma or namespace.  Lists are searched by node identity;
// new entries go to the head.  Entries live in the reader's aligned
// scratch storage for the reader's life.
struct pragma_entry {
  pragma_entry *next;
  const cpp_hashnode *pragma;
  bool is_nspace;
  bool is_internal;
  bool is_deferred;
  bool allow_expansion;
  union {
    pragma_cb handler;
    pragma_entry *space;
    unsigned int ident;
  } u;
};

static void do_pragma_once(cpp_reader *pfile);
static void do_pragma_push_macro(cpp_reader *pfile);
static void do_pragma_pop_macro(cpp_reader *pfile);
static void do_pragma_poison(cpp_reader *pfile);
static void do_pragma_system_header(cpp_reader *pfile);
static void do_pragma_dependency(cpp_reader *pfile);
static void do_pragma_warning(cpp_reader *pfile);
static void do_pragma_error(cpp_reader *pfile);

static pragma_entry *lookup_pragma_entry(pragma_entry *chain, const cpp_hashnode *pragma) {
  while (chain && chain->pragma != pragma)
    chain = chain->next;
  return chain;
}

static pragma_entry *new_pragma_entry(cpp_reader *pfile, pragma_entry **chain, const cpp_hashnode *pragma) {
  pragma_entry *entry = (pragma_entry *)_cpp_aligned_alloc(pfile, sizeof(pragma_entry));
  std::memset(entry, 0, sizeof(pragma_entry));
  entry->pragma = pragma;
  entry->next = *chain;
  *chain = entry;
  return entry;
}

static cpp_hashnode *lookup_text(cpp_reader *pfile, const char *text) {
  return cpp_lookup(pfile, (const unsigned char *)text, (unsigned int)std::strlen(text));
}

// Finds the list for space (making the namespace when new) and adds a
// zeroed entry for name to it.  A clash with what is registered already is
// the host's misuse of the interface: an internal error, and no entry.
static pragma_entry *register_pragma_1(cpp_reader *pfile, const char *space, const char *name,
                                       bool allow_name_expansion) {
  pragma_entry **chain = &pfile->pragmas;
  pragma_entry *entry;
  const cpp_hashnode *node;

  if (space) {
    node = lookup_text(pfile, space);
    entry = lookup_pragma_entry(*chain, node);
    if (!entry) {
      entry = new_pragma_entry(pfile, chain, node);
      entry->is_nspace = true;
      entry->allow_expansion = allow_name_expansion;
    } else if (!entry->is_nspace) {
      cpp_error(pfile, CPP_DL_ICE, "registering \"%s\" as both a pragma and a pragma namespace", NODE_NAME(node));
      return nullptr;
    } else if (entry->allow_expansion != allow_name_expansion) {
      cpp_error(pfile, CPP_DL_ICE, "registering pragmas in namespace \"%s\" with mismatched name expansion", space);
      return nullptr;
    }
    chain = &entry->u.space;
  } else if (allow_name_expansion) {
    cpp_error(pfile, CPP_DL_ICE, "registering pragma \"%s\" with name expansion and no namespace", name);
    return nullptr;
  }

  node = lookup_text(pfile, name);
  entry = lookup_pragma_entry(*chain, node);
  if (!entry)
    return new_pragma_entry(pfile, chain, node);

  if (entry->is_nspace)
    cpp_error(pfile, CPP_DL_ICE, "registering \"%s\" as both a pragma and a pragma namespace", NODE_NAME(node));
  else if (space)
    cpp_error(pfile, CPP_DL_ICE, "#pragma %s %s is already registered", space, name);
  else
    cpp_error(pfile, CPP_DL_ICE, "#pragma %s is already registered", name);
  return nullptr;
}

static void register_pragma_internal(cpp_reader *pfile, const char *space, const char *name, pragma_cb handler) {
  pragma_entry *entry = register_pragma_1(pfile, space, name, false);
  entry->is_internal = true;
  entry->u.handler = handler;
}

void cpp_register_pragma(cpp_reader *pfile, const char *space, const char *name, pragma_cb handler,
                         bool allow_expansion) {
  if (!handler) {
    cpp_error(pfile, CPP_DL_ICE, "registering pragma with NULL handler");
    return;
  }
  pragma_entry *entry = register_pragma_1(pfile, space, name, false);
  if (entry) {
    entry->allow_expansion = allow_expansion;
    entry->u.handler = handler;
  }
}

void cpp_register_deferred_pragma(cpp_reader *pfile, const char *space, const char *name, unsigned int ident,
                                  bool allow_expansion, bool allow_name_expansion) {
  pragma_entry *entry = register_pragma_1(pfile, space, name, allow_name_expansion);
  if (entry) {
    entry->is_deferred = true;
    entry->allow_expansion = allow_expansion;
    entry->u.ident = ident;
  }
}

// The declared bound checks the count: a row more or less is a
// conflicting definition.
const _cpp_internal_pragma _cpp_internal_pragmas[] = {
    {nullptr, "once", do_pragma_once},
    {nullptr, "push_macro", do_pragma_push_macro},
    {nullptr, "pop_macro", do_pragma_pop_macro},
    {"XOL", "poison", do_pragma_poison},
    {"XOL", "system_header", do_pragma_system_header},
    {"XOL", "dependency", do_pragma_dependency},
    {"XOL", "warning", do_pragma_warning},
    {"XOL", "error", do_pragma_error},
};

void _cpp_init_internal_pragmas(cpp_reader *pfile) {
  for (const _cpp_internal_pragma &p : _cpp_internal_pragmas)
    register_pragma_internal(pfile, p.space, p.name, p.handler);
}

// Dispatches a pragma line: a deferred pragma becomes a CPP_PRAGMA token
// for the host, a handler runs, an unknown pragma goes to def_pragma with
// its tokens given back.
static void do_pragma(cpp_reader *pfile) {
  const pragma_entry *p = nullptr;
  location_t pragma_token_virt_loc = 0;
  unsigned int count = 1;

  pfile->state.prevent_expansion++;
  const cpp_token *pragma_token = cpp_get_token_with_location(pfile, &pragma_token_virt_loc);
  const cpp_token *token = pragma_token;
  cpp_token ns_token = *token;
  if (token->type == CPP_NAME) {
    p = lookup_pragma_entry(pfile->pragmas, token->val.node.node);
    if (p && p->is_nspace) {
      bool allow_name_expansion = p->allow_expansion;
      if (allow_name_expansion)
        pfile->state.prevent_expansion--;
      token = cpp_get_token(pfile);
      if (token->type == CPP_NAME)
        p = lookup_pragma_entry(p->u.space, token->val.node.node);
      else
        p = nullptr;
      if (allow_name_expansion)
        pfile->state.prevent_expansion++;
      count = 2;
    }
  }

  // Traditional text reaches the host as lines, never as tokens, so no one
  // would take a deferred pragma's CPP_PRAGMA and its line: it goes the way
  // of an unknown pragma instead, and the lexer state stays that of a line
  // that has ended.
  if (p && p->is_deferred && CPP_OPTION(pfile, traditional))
    p = nullptr;

  if (p) {
    if (p->is_deferred) {
      pfile->directive_result.src_loc = pragma_token_virt_loc;
      pfile->directive_result.type = CPP_PRAGMA;
      pfile->directive_result.flags = pragma_token->flags;
      pfile->directive_result.val.pragma = p->u.ident;
      pfile->state.in_deferred_pragma = true;
      pfile->state.pragma_allow_expansion = p->allow_expansion;
      // Raised until the lexer reaches the line's end.
      if (!p->allow_expansion)
        pfile->state.prevent_expansion++;
    } else {
      if (pfile->cb.line_change)
        pfile->cb.line_change(pfile, pragma_token, 0);
      if (p->allow_expansion)
        pfile->state.prevent_expansion--;
      p->u.handler(pfile);
      if (p->allow_expansion)
        pfile->state.prevent_expansion++;
    }
  } else if (pfile->cb.def_pragma) {
    if (count == 1 || pfile->context->prev == nullptr) {
      _cpp_backup_tokens(pfile, count);
    } else {
      // Two tokens cannot be backed up out of a macro context: they come
      // again as copies of their own.
      cpp_token *toks = (cpp_token *)_cpp_aligned_alloc(pfile, 2 * sizeof(cpp_token));
      toks[0] = ns_token;
      toks[0].flags |= TF_NO_EXPAND;
      toks[1] = *token;
      toks[1].flags |= TF_NO_EXPAND;
      _cpp_push_token_context(pfile, nullptr, toks, 2);
    }
    pfile->cb.def_pragma(pfile, pfile->directive_line);
  }

  pfile->state.prevent_expansion--;
}

static void do_pragma_once(cpp_reader *pfile) {
  if (pfile->line_table->depth == 1)
    cpp_error(pfile, CPP_DL_WARNING, "#pragma once in main file");
  check_eol(pfile, false);
  // Text the library or its host pushed has no file to mark.
  if (pfile->buffer->file != nullptr)
    _cpp_mark_file_once_only(pfile, pfile->buffer->file);
}

// The parenthesised string operand of _Pragma, push_macro and pop_macro;
// null when malformed.  An end of line met is backed up to be seen again.
static const cpp_token *get__Pragma_string(cpp_reader *pfile) {
  const cpp_token *paren = get_token_no_padding(pfile);
  if (paren->type == CPP_EOF)
    _cpp_backup_tokens(pfile, 1);
  if (paren->type != CPP_OPEN_PAREN)
    return nullptr;
  const cpp_token *string = get_token_no_padding(pfile);
  if (string->type == CPP_EOF)
    _cpp_backup_tokens(pfile, 1);
  if (string->type != CPP_STRING && string->type != CPP_WSTRING && string->type != CPP_STRING32 &&
      string->type != CPP_STRING16 && string->type != CPP_UTF8STRING)
    return nullptr;
  paren = get_token_no_padding(pfile);
  if (paren->type == CPP_EOF)
    _cpp_backup_tokens(pfile, 1);
  if (paren->type != CPP_CLOSE_PAREN)
    return nullptr;
  return string;
}

// A string literal's text without its whole encoding prefix (L, u, U or
// u8) and quotes, a backslash before a backslash or a double quote
// dropped, in a new NUL-terminated block with room for a newline.  Null
// for a raw string, whose text is not escaped that way.
static char *destringize(const cpp_string *in, std::size_t *out_len) {
  const unsigned char *p = in->text, *end = in->text + in->len;
  if (p < end && (*p == 'L' || *p == 'U')) {
    p++;
  } else if (p < end && *p == 'u') {
    p++;
    if (p < end && *p == '8')
      p++;
  }
  if (p >= end || *p != '"' || end - p < 2)
    return nullptr;
  p++;
  end--;
  char *result = XNEWVEC(char, (std::size_t)(end - p) + 2);
  std::size_t n = 0;
  for (; p < end; p++) {
    if (*p == '\\' && p + 1 < end && (p[1] == '\\' || p[1] == '"'))
      p++;
    result[n++] = (char)*p;
  }
  result[n] = '\0';
  *out_len = n;
  return result;
}

// The macro name operand of push_macro and pop_macro, or null after the
// error.  The rest of the line is consumed either way.
static char *pragma_macro_name(cpp_reader *pfile, const char *msgid) {
  const cpp_token *txt = get__Pragma_string(pfile);
  std::size_t len = 0;
  char *name = txt ? destringize(&txt->val.str, &len) : nullptr;
  if (!name) {
    cpp_error_with_line(pfile, CPP_DL_ERROR, pfile->cur_token[-1].src_loc, 0, msgid);
    check_eol(pfile, false);
    skip_rest_of_line(pfile);
    return nullptr;
  }
  check_eol(pfile, false);
  skip_rest_of_line(pfile);
  return name;
}

static void do_pragma_push_macro(cpp_reader *pfile) {
  char *name = pragma_macro_name(pfile, "invalid #pragma push_macro directive");
  if (!name)
    return;
  def_pragma_macro *c = XCNEW(def_pragma_macro);
  c->name = name;
  cpp_hashnode *node = _cpp_lex_identifier(pfile, name);
  if (node->type == NT_VOID) {
    c->is_undef = 1;
  } else if (node->type == NT_BUILTIN_MACRO) {
    c->is_builtin = 1;
  } else {
    const unsigned char *defn = cpp_macro_definition(pfile, node);
    std::size_t defnlen = std::strlen((const char *)defn);
    c->definition = XNEWVEC(unsigned char, defnlen + 2);
    std::memcpy(c->definition, defn, defnlen);
    c->definition[defnlen] = '\n';
    c->definition[defnlen + 1] = '\0';
    c->line = node->value.macro->line;
    c->syshdr = node->value.macro->syshdr;
    c->used = node->value.macro->used;
  }
  c->next = pfile->pushed_macros;
  pfile->pushed_macros = c;
}

// Defines node again from a pushed definition's text.
static void cpp_pop_definition(cpp_reader *pfile, def_pragma_macro *c, cpp_hashnode *node) {
  const char *defn = (const char *)c->definition;
  std::size_t namelen = std::strcspn(defn, "( \n");
  const char *rest = defn + namelen;
  std::size_t restlen = std::strlen(rest);
  // The lexer reads ahead of the newline: padding after it.
  unsigned char *buf = XNEWVEC(unsigned char, restlen + 17);
  std::memcpy(buf, rest, restlen);
  std::memset(buf + restlen, 0, 17);
  if (restlen == 0 || buf[restlen - 1] != '\n')
    buf[restlen++] = '\n';
  cpp_buffer *nbuf = cpp_push_buffer(pfile, buf, restlen - 1, true);
  if (nbuf == nullptr)
    fancy_abort(__FILE__, __LINE__, "cpp_pop_definition");
  nbuf->sysp = 1;
  _cpp_clean_line(pfile);
  if (!_cpp_create_definition(pfile, node))
    fancy_abort(__FILE__, __LINE__, "cpp_pop_definition");
  _cpp_pop_buffer(pfile);
  std::free(buf);
  if (cpp_user_macro_p(node)) {
    node->value.macro->line = c->line;
    node->value.macro->syshdr = c->syshdr;
    node->value.macro->used = c->used;
  }
}

static void do_pragma_pop_macro(cpp_reader *pfile) {
  char *name = pragma_macro_name(pfile, "invalid #pragma pop_macro directive");
  if (!name)
    return;
  def_pragma_macro **pp = &pfile->pushed_macros;
  while (*pp && std::strcmp((*pp)->name, name) != 0)
    pp = &(*pp)->next;
  if (*pp) {
    def_pragma_macro *c = *pp;
    *pp = c->next;
    cpp_hashnode *node = _cpp_lex_identifier(pfile, c->name);
    if (pfile->cb.before_define)
      pfile->cb.before_define(pfile);
    if (cpp_macro_p(node)) {
      if (pfile->cb.undef)
        pfile->cb.undef(pfile, pfile->directive_line, node);
      if (CPP_OPTION(pfile, warn_unused_macros))
        _cpp_warn_if_unused_macro(pfile, node, nullptr);
      _cpp_free_definition(node);
    }
    if (c->is_undef) {
      // Stays undefined.
    } else if (c->is_builtin) {
      _cpp_restore_special_builtin(pfile, c);
    } else {
      cpp_pop_definition(pfile, c, node);
    }
    std::free(c->definition);
    std::free(c->name);
    std::free(c);
  }
  std::free(name);
}

static void do_pragma_poison(cpp_reader *pfile) {
  pfile->state.poisoned_ok = 1;
  for (;;) {
    const cpp_token *tok = _cpp_lex_token(pfile);
    if (tok->type == CPP_EOF)
      break;
    if (tok->type != CPP_NAME) {
      cpp_error(pfile, CPP_DL_ERROR, "invalid #pragma XOL poison directive");
      break;
    }
    cpp_hashnode *hp = tok->val.node.node;
    if (hp->flags & NF_POISONED)
      continue;
    if (cpp_macro_p(hp))
      cpp_error(pfile, CPP_DL_WARNING, "poisoning existing macro \"%s\"", (const char *)NODE_NAME(hp));
    _cpp_free_definition(hp);
    hp->flags |= NF_POISONED | NF_DIAGNOSE;
  }
  pfile->state.poisoned_ok = 0;
}

static void do_pragma_system_header(cpp_reader *pfile) {
  if (pfile->line_table->depth <= 1) {
    cpp_error(pfile, CPP_DL_WARNING, "#pragma system_header ignored outside include file");
  } else {
    check_eol(pfile, false);
    skip_rest_of_line(pfile);
    cpp_make_system_header(pfile, 1, 0);
  }
}

static void do_pragma_dependency(cpp_reader *pfile) {
  int angle_brackets;
  location_t location;
  bool has_nul;
  const char *fname = parse_include(pfile, &angle_brackets, nullptr, &location, &has_nul);
  if (!fname)
    return;
  int ordering = _cpp_compare_file_date(pfile, fname, angle_brackets);
  if (ordering < 0) {
    cpp_error(pfile, CPP_DL_WARNING, "cannot find source file %s", fname);
  } else if (ordering > 0) {
    cpp_error(pfile, CPP_DL_WARNING, "current file is older than %s", fname);
    const cpp_token *rest = cpp_get_token(pfile);
    if (rest->type != CPP_EOF) {
      // The further warning stands at the first token of the rest.
      location_t loc = rest->src_loc;
      _cpp_backup_tokens(pfile, 1);
      unsigned char *text = cpp_output_line_to_string(pfile, nullptr);
      cpp_error_with_line(pfile, CPP_DL_WARNING, loc, 0, "%s", (const char *)text);
      std::free(text);
    }
  }
  std::free((void *)fname);
}

// XOL warning and XOL error: one non-empty plain string operand.
static void do_pragma_warning_or_error(cpp_reader *pfile, bool error) {
  const cpp_token *tok = _cpp_lex_token(pfile);
  cpp_string str;
  bool ok = tok->type == CPP_STRING && cpp_interpret_string_notranslate(pfile, &tok->val.str, 1, &str, CPP_STRING);
  if (ok && str.len <= 1) {
    std::free((void *)str.text);
    ok = false;
  }
  if (!ok) {
    cpp_error(pfile, CPP_DL_ERROR, "invalid \"#pragma XOL %s\" directive", error ? "error" : "warning");
    return;
  }
  cpp_error(pfile, error ? CPP_DL_ERROR : CPP_DL_WARNING, "%s", (const char *)str.text);
  std::free((void *)str.text);
}

static void do_pragma_warning(cpp_reader *pfile) { do_pragma_warning_or_error(pfile, false); }

static void do_pragma_error(cpp_reader *pfile) { do_pragma_warning_or_error(pfile, true); }

// Registered names as text, in list order with a namespace's own list
// before its entry, so that they survive a change of identifier table.
static std::size_t count_registered_pragmas(const pragma_entry *pe) {
  std::size_t ct = 0;
  for (; pe; pe = pe->next) {
    if (pe->is_nspace)
      ct += count_registered_pragmas(pe->u.space);
    ct++;
  }
  return ct;
}

static char **save_registered_pragmas(const pragma_entry *pe, char **sd) {
  for (; pe; pe = pe->next) {
    if (pe->is_nspace)
      sd = save_registered_pragmas(pe->u.space, sd);
    *sd++ = xstrdup((const char *)NODE_NAME(pe->pragma));
  }
  return sd;
}

char **_cpp_save_pragma_names(cpp_reader *pfile) {
  std::size_t ct = count_registered_pragmas(pfile->pragmas);
  char **result = XNEWVEC(char *, ct + 1);
  save_registered_pragmas(pfile->pragmas, result);
  return result;
}

static char **restore_registered_pragmas(cpp_reader *pfile, pragma_entry *pe, char **sd) {
  for (; pe; pe = pe->next) {
    if (pe->is_nspace)
      sd = restore_registered_pragmas(pfile, pe->u.space, sd);
    pe->pragma = cpp_lookup(pfile, (const unsigned char *)*sd, (unsigned int)std::strlen(*sd));
    std::free(*sd);
    sd++;
  }
  return sd;
}

void _cpp_restore_pragma_names(cpp_reader *pfile, char **saved) {
  restore_registered_pragmas(pfile, pfile->pragmas, saved);
  std::free(saved);
}


// Assertions.  A predicate's answers live under "#" and its name, outside
// the macro names, as a list of cmk_assert records, newest first.

// Bytes of an answer record holding count tokens.
static std::size_t answer_size(unsigned int count) { return offsetof(cpp_macro, exp) + count * sizeof(cpp_token); }

// Reads "(tokens)" into a record at the front of a_buff (uncommitted);
// *answer_ptr stays null where no answer is given.  False after an error.
static bool parse_answer(cpp_reader *pfile, int type, location_t pred_loc, cpp_macro **answer_ptr) {
  const cpp_token *paren = cpp_get_token(pfile);
  if (paren->type != CPP_OPEN_PAREN) {
    if (type == T_IF) {
      _cpp_backup_tokens(pfile, 1);
      return true;
    }
    if (type == T_UNASSERT && paren->type == CPP_EOF)
      return true;
    cpp_error_with_line(pfile, CPP_DL_ERROR, pred_loc, 0, "missing '(' after predicate");
    return false;
  }

  unsigned int count = 0;
  for (;;) {
    const cpp_token *token = cpp_get_token(pfile);
    if (token->type == CPP_CLOSE_PAREN)
      break;
    if (token->type == CPP_EOF) {
      cpp_error(pfile, CPP_DL_ERROR, "missing ')' to complete answer");
      return false;
    }
    std::size_t need = answer_size(count + 1);
    if (BUFF_ROOM(pfile->a_buff) < need)
      _cpp_extend_buff(pfile, &pfile->a_buff, need);
    cpp_token *tokens = (cpp_token *)(BUFF_FRONT(pfile->a_buff) + offsetof(cpp_macro, exp));
    tokens[count++] = *token;
  }
  if (count == 0) {
    cpp_error(pfile, CPP_DL_ERROR, "predicate's answer is empty");
    return false;
  }
  if (BUFF_ROOM(pfile->a_buff) < answer_size(count))
    _cpp_extend_buff(pfile, &pfile->a_buff, answer_size(count));
  cpp_macro *answer = _cpp_new_macro(pfile, cmk_assert, BUFF_FRONT(pfile->a_buff));
  answer->count = count;
  answer->parm.next = nullptr;
  // Answers compare whatever white space led them.
  cpp_token *tokens = (cpp_token *)(BUFF_FRONT(pfile->a_buff) + offsetof(cpp_macro, exp));
  tokens[0].flags &= ~TF_WHITE_BEFORE;
  *answer_ptr = answer;
  return true;
}

// The "#PREDICATE" node of a well-formed assertion, else null.
static cpp_hashnode *parse_assertion(cpp_reader *pfile, int type, cpp_macro **answer_ptr) {
  cpp_hashnode *result = nullptr;
  *answer_ptr = nullptr;
  pfile->state.prevent_expansion++;
  const cpp_token *predicate = cpp_get_token(pfile);
  if (predicate->type == CPP_EOF) {
    cpp_error(pfile, CPP_DL_ERROR, "assertion without predicate");
  } else if (predicate->type != CPP_NAME) {
    cpp_error_with_line(pfile, CPP_DL_ERROR, predicate->src_loc, 0, "predicate must be an identifier");
  } else if (parse_answer(pfile, type, predicate->src_loc, answer_ptr)) {
    const cpp_hashnode *name = predicate->val.node.node;
    unsigned int len = NODE_LEN(name);
    unsigned char *sym = XNEWVEC(unsigned char, len + 1);
    sym[0] = '#';
    std::memcpy(sym + 1, NODE_NAME(name), len);
    result = cpp_lookup(pfile, sym, len + 1);
    std::free(sym);
  }
  pfile->state.prevent_expansion--;
  return result;
}

static cpp_token *answer_tokens(cpp_macro *answer) {
  return (cpp_token *)((unsigned char *)answer + offsetof(cpp_macro, exp));
}

// The link to the stored answer matching candidate, or to the list's end.
static cpp_macro **find_answer(cpp_hashnode *node, cpp_macro *candidate) {
  cpp_macro **result = &node->value.answers;
  for (; *result; result = &(*result)->parm.next) {
    cpp_macro *answer = *result;
    if (answer->count != candidate->count)
      continue;
    unsigned int i = 0;
    for (; i < answer->count; i++)
      if (!_cpp_equiv_tokens(&answer_tokens(answer)[i], &answer_tokens(candidate)[i]))
        break;
    if (i == answer->count)
      break;
  }
  return result;
}

static void do_assert(cpp_reader *pfile) {
  cpp_macro *answer;
  cpp_hashnode *node = parse_assertion(pfile, T_ASSERT, &answer);
  if (!node)
    return;
  if (answer == nullptr) {
    // Unreachable: #assert always reads an answer or fails.
    return;
  }
  if (*find_answer(node, answer)) {
    cpp_error(pfile, CPP_DL_WARNING, "\"%s\" re-asserted", (const char *)NODE_NAME(node) + 1);
    return;
  }
  answer = (cpp_macro *)_cpp_commit_buff(pfile, answer_size(answer->count));
  answer->parm.next = node->value.answers;
  node->value.answers = answer;
  check_eol(pfile, false);
}

static void do_unassert(cpp_reader *pfile) {
  cpp_macro *answer;
  cpp_hashnode *node = parse_assertion(pfile, T_UNASSERT, &answer);
  if (!node)
    return;
  if (answer) {
    cpp_macro **p = find_answer(node, answer);
    if (*p)
      *p = (*p)->parm.next;
    check_eol(pfile, false);
  } else {
    _cpp_free_definition(node);
  }
}

int _cpp_test_assertion(cpp_reader *pfile, unsigned int *value) {
  cpp_macro *answer;
  cpp_hashnode *node = parse_assertion(pfile, T_IF, &answer);
  *value = 0;
  if (node) {
    if (node->value.answers)
      *value = answer == nullptr || *find_answer(node, answer) != nullptr;
  } else if (pfile->cur_token[-1].type == CPP_EOF) {
    _cpp_backup_tokens(pfile, 1);
  }
  return node == nullptr;
}

// How deeply _Pragma may run inside _Pragma (a deferred pragma's
// expansion holding another): each level is a few C stack frames, and the
// bound is that of nested argument pre-expansion, with its message.
const unsigned int MAX_PRAGMA_OPERATOR_DEPTH = 1024;

// Runs the destringized pragma text as a #pragma line lexed from a fresh
// context, so that it works inside macro arguments and expansions, then
// pushes what it gave: the deferred pragma's tokens, or padding.
static void destringize_and_run(cpp_reader *pfile, char *text, std::size_t len, location_t expansion_loc) {
  // The lexer reads ahead of the newline: padding after it.
  unsigned char *buf = XNEWVEC(unsigned char, len + 17);
  std::memcpy(buf, text, len);
  std::memset(buf + len, 0, 17);
  buf[len] = '\n';
  std::free(text);

  cpp_context *saved_context = pfile->context;
  cpp_token *saved_cur_token = pfile->cur_token;
  tokenrun *saved_cur_run = pfile->cur_run;

  cpp_context *fresh = XCNEW(cpp_context);
  pfile->context = fresh;

  cpp_push_buffer(pfile, buf, len, /* from_stage3 */ true);
  // Locations and file names stay those of the file below.
  pfile->buffer->file = pfile->buffer->prev ? pfile->buffer->prev->file : nullptr;
  start_directive(pfile);
  _cpp_clean_line(pfile);
  const directive *save_directive = pfile->directive;
  pfile->directive = &dtable[T_PRAGMA];
  do_pragma(pfile);
  end_directive(pfile, 1);
  pfile->directive = save_directive;

  cpp_token *toks;
  unsigned int count;
  if (pfile->directive_result.type == CPP_PRAGMA) {
    unsigned int maxcount = 50;
    cpp_token *collect = XNEWVEC(cpp_token, maxcount);
    collect[0] = pfile->directive_result;
    count = 1;
    do {
      if (count == maxcount) {
        maxcount = maxcount * 3 / 2;
        collect = XRESIZEVEC(cpp_token, collect, maxcount);
      }
      collect[count] = *cpp_get_token(pfile);
      collect[count].src_loc = expansion_loc;
      collect[count].flags |= TF_NO_EXPAND;
      count++;
    } while (collect[count - 1].type != CPP_PRAGMA_EOL && collect[count - 1].type != CPP_EOF);
    // Kept with the reader: the context that hands them out outlives this
    // call.
    toks = (cpp_token *)_cpp_aligned_alloc(pfile, count * sizeof(cpp_token));
    std::memcpy(toks, collect, count * sizeof(cpp_token));
    std::free(collect);
  } else {
    count = 1;
    toks = &pfile->avoid_paste;
    // The host goes on with the text where the operator was.  The token
    // slot after the pragma's line holds no token of this run (a stale
    // one, or none at all), so the hook gets a padding token at the
    // operator's place instead.
    if (pfile->cb.line_change) {
      cpp_token here = pfile->avoid_paste;
      here.src_loc = expansion_loc;
      pfile->cb.line_change(pfile, &here, 0);
    }
  }

  // A nested _Pragma's tokens end the collection at their own end of line,
  // before the expansions that led to it were left: those end here, so that
  // their macros expand again and their buffers go back to the reader.
  while (pfile->context != fresh)
    _cpp_pop_context(pfile);
  pfile->buffer->file = nullptr;
  _cpp_pop_buffer(pfile);
  std::free(buf);

  // The fresh context and the records expansions linked after it.
  for (cpp_context *c = fresh, *n; c != nullptr; c = n) {
    n = c->next;
    std::free(c);
  }
  pfile->context = saved_context;
  pfile->cur_token = saved_cur_token;
  pfile->cur_run = saved_cur_run;

  _cpp_push_token_context(pfile, nullptr, toks, count);
}

int _cpp_do__Pragma(cpp_reader *pfile, location_t expansion_loc) {
  // The operand may end on a later line: the tokens read up to there, and
  // the name token of the caller, must not be overwritten by the next
  // line's, so the run is kept while it is read.
  pfile->keep_tokens++;
  const cpp_token *string = get__Pragma_string(pfile);
  pfile->keep_tokens--;
  pfile->directive_result.type = CPP_PADDING;

  std::size_t len = 0;
  char *text = string ? destringize(&string->val.str, &len) : nullptr;
  if (!text) {
    cpp_error(pfile, CPP_DL_ERROR, "_Pragma takes a parenthesized string literal");
    return 0;
  }
  if (pfile->pragma_operator_depth >= MAX_PRAGMA_OPERATOR_DEPTH) {
    if (!pfile->pragma_depth_reported)
      cpp_error(pfile, CPP_DL_ERROR, "macro arguments nested too deeply");
    pfile->pragma_depth_reported = true;
    std::free(text);
    return 0;
  }
  pfile->pragma_operator_depth++;
  destringize_and_run(pfile, text, len, expansion_loc);
  if (--pfile->pragma_operator_depth == 0)
    pfile->pragma_depth_reported = false;
  return 1;
}
