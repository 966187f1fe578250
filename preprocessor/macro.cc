// Macro expansion and the token contexts, function-like macro invocation
// and argument replacement, built-in macros, and macro definitions.
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"

// num_expanded_macros_counter and num_macro_tokens_counter, which the
// expansion code counts in, are defined with the line maps that report them.

unsigned long _cpp_macro_token_budget = 0;

// One argument of an invocation being replaced.  first is ended by the
// reader's eof token, or null for an omitted variadic argument; expanded
// and stringified are made at most once, when an occurrence needs them.
// The arrays are blocks of the reader's free lists (arg_array_get); a
// capacity of 0 means the array is none of them: absent, or, for expanded,
// first itself when nothing in the argument expands.
struct macro_arg {
  const cpp_token **first;
  const cpp_token **expanded;
  const cpp_token *stringified;
  unsigned int count;
  unsigned int expanded_count;
  unsigned int capacity;           // of first (and virt_locs)
  unsigned int expanded_capacity;  // of expanded (and expanded_virt_locs)
  location_t *virt_locs;           // with tracking only
  location_t *expanded_virt_locs;
};

enum macro_arg_token_kind { MACRO_ARG_TOKEN_NORMAL = 0, MACRO_ARG_TOKEN_STRINGIFIED, MACRO_ARG_TOKEN_EXPANDED };

// The __VA_OPT__ tracker of one definition or one replacement.  m_state is
// 0 outside a group, 1 after __VA_OPT__, 2 after its "(", and 3 + depth
// inside it.
class vaopt_state {
 public:
  enum update_type { ERROR = 0, DROP, INCLUDE, BEGIN, END };

  vaopt_state(cpp_reader *pfile, bool is_variadic, bool any_args)
      : m_pfile(pfile),
        m_allowed(any_args),
        m_variadic(is_variadic),
        m_last_was_paste(false),
        m_state(0),
        m_paste_location(0),
        m_location(0) {}

  // Split so that the common non-variadic case stays a test at the call.
  update_type update(const cpp_token *token) { return m_variadic ? update_variadic(token) : INCLUDE; }

  bool completed() {
    if (m_variadic && m_state != 0)
      cpp_error_at(m_pfile, CPP_DL_ERROR, m_location, "unterminated __VA_OPT__");
    return m_state == 0;
  }

 private:
  update_type update_variadic(const cpp_token *token) {
    if (token->type == CPP_NAME && token->val.node.node == m_pfile->spec_nodes.n__VA_OPT__) {
      if (m_state > 0) {
        cpp_error_at(m_pfile, CPP_DL_ERROR, token->src_loc, "__VA_OPT__ may not appear in a __VA_OPT__");
        return ERROR;
      }
      ++m_state;
      m_location = token->src_loc;
      return BEGIN;
    }
    if (m_state == 1) {
      if (token->type != CPP_OPEN_PAREN) {
        cpp_error_at(m_pfile, CPP_DL_ERROR, m_location, "__VA_OPT__ must be followed by an open parenthesis");
        return ERROR;
      }
      ++m_state;
      return DROP;
    }
    if (m_state >= 2) {
      if (m_state == 2 && token->type == CPP_PASTE) {
        cpp_error_at(m_pfile, CPP_DL_ERROR, token->src_loc, "'##' cannot appear at either end of __VA_OPT__");
        return ERROR;
      }
      if (m_state == 2)
        ++m_state;
      bool was_paste = m_last_was_paste;
      m_last_was_paste = false;
      if (token->type == CPP_PASTE) {
        m_last_was_paste = true;
        m_paste_location = token->src_loc;
      } else if (token->type == CPP_OPEN_PAREN) {
        ++m_state;
      } else if (token->type == CPP_CLOSE_PAREN) {
        --m_state;
        if (m_state == 2) {
          m_state = 0;
          if (was_paste) {
            cpp_error_at(m_pfile, CPP_DL_ERROR, token->src_loc, "'##' cannot appear at either end of __VA_OPT__");
            return ERROR;
          }
          return END;
        }
      }
      return m_allowed ? INCLUDE : DROP;
    }
    return INCLUDE;
  }

  cpp_reader *m_pfile;
  bool m_allowed;
  bool m_variadic;
  bool m_last_was_paste;
  int m_state;
  location_t m_paste_location;
  location_t m_location;
};

// ---------------------------------------------------------------------------
// Contexts.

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

// Popped contexts stay linked after the current one and are reused by the
// next push: expansions nest and end at a high rate, and each would
// otherwise cost an allocation and a free.  The reader frees the chain.
static cpp_context *next_context(cpp_reader *pfile) {
  cpp_context *result = pfile->context->next;
  if (result == nullptr) {
    result = XCNEW(cpp_context);
    result->prev = pfile->context;
    result->next = nullptr;
    pfile->context->next = result;
  }
  pfile->context = result;
  return result;
}

static void push_ptoken_context(cpp_reader *pfile, cpp_hashnode *macro, _cpp_buff *buff, const cpp_token **first,
                                unsigned int count) {
  cpp_context *context = next_context(pfile);
  context->tokens_kind = TOKENS_KIND_INDIRECT;
  context->c.macro = macro;
  context->buff = buff;
  context->u.iso.first.ptoken = first;
  context->u.iso.last.ptoken = first + count;
}

void _cpp_push_token_context(cpp_reader *pfile, cpp_hashnode *macro, const cpp_token *first, unsigned int count) {
  if (macro == nullptr)
    macro = macro_of_context(pfile->context);
  cpp_context *context = next_context(pfile);
  context->tokens_kind = TOKENS_KIND_DIRECT;
  context->c.macro = macro;
  context->buff = nullptr;
  context->u.iso.first.token = first;
  context->u.iso.last.token = first + count;
}

// An extended context over count token pointers at first, with one virtual
// location each; the context owns buff, which then holds virt_locs too.
static void push_extended_tokens_context(cpp_reader *pfile, cpp_hashnode *macro_node, _cpp_buff *buff,
                                         location_t *virt_locs, const cpp_token **first, unsigned int count) {
  cpp_context *context = next_context(pfile);
  context->tokens_kind = TOKENS_KIND_EXTENDED;
  context->buff = buff;
  macro_context *m = &context->mc_storage;
  m->macro_node = macro_node;
  m->virt_locs = virt_locs;
  m->cur_virt_loc = virt_locs;
  context->c.mc = m;
  context->u.iso.first.ptoken = first;
  context->u.iso.last.ptoken = first + count;
}

void _cpp_push_text_context(cpp_reader *pfile, cpp_hashnode *macro, const unsigned char *start, std::size_t len) {
  cpp_context *context = next_context(pfile);
  context->tokens_kind = TOKENS_KIND_DIRECT;
  context->c.macro = macro;
  context->buff = nullptr;
  context->u.trad.cur = start;
  context->u.trad.rlimit = start + len;
  macro->flags |= NF_DISABLED;
}

void _cpp_pop_context(cpp_reader *pfile) {
  cpp_context *context = pfile->context;
  if (context->prev == nullptr)
    fancy_abort(__FILE__, __LINE__, __func__);
  cpp_hashnode *macro = macro_of_context(context);
  // Several consecutive contexts can belong to one expansion; the macro is
  // enabled again only when the last of them goes.
  if (macro != nullptr && macro != macro_of_context(context->prev))
    macro->flags &= ~NF_DISABLED;
  // An owned buffer holds the extended context's locations too.
  if (context->buff != nullptr)
    _cpp_release_buff(pfile, context->buff);
  // The record stays linked for the next push (see next_context).
  pfile->context = context->prev;
}

void _cpp_backup_tokens(cpp_reader *pfile, unsigned int count) {
  cpp_context *context = pfile->context;
  if (context->prev == nullptr) {
    _cpp_backup_tokens_direct(pfile, count);
    return;
  }
  if (count != 1)
    fancy_abort(__FILE__, __LINE__, __func__);
  switch (context->tokens_kind) {
    case TOKENS_KIND_DIRECT:
      context->u.iso.first.token--;
      return;
    case TOKENS_KIND_INDIRECT:
      context->u.iso.first.ptoken--;
      return;
    case TOKENS_KIND_EXTENDED:
      context->u.iso.first.ptoken--;
      if (context->c.mc != nullptr)
        context->c.mc->cur_virt_loc--;
      return;
  }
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

// A buffer of room for len token pointers and, with tracking, an array of
// as many locations in *virt_locs.  The locations live in the same buffer,
// just after the pointers (so the pointers' room ends where they start),
// and go back to the pool with it.
static _cpp_buff *tokens_buff_new(cpp_reader *pfile, std::size_t len, location_t **virt_locs) {
  if (len == 0)
    len = 1;
  std::size_t ptr_bytes = len * sizeof(const cpp_token *);
  if (virt_locs == nullptr)
    return _cpp_get_buff(pfile, ptr_bytes);
  _cpp_buff *buff = _cpp_get_buff(pfile, ptr_bytes + len * sizeof(location_t));
  *virt_locs = (location_t *)(buff->base + ptr_bytes);
  return buff;
}

static unsigned int tokens_buff_count(_cpp_buff *buff) {
  return (unsigned int)((BUFF_FRONT(buff) - buff->base) / sizeof(const cpp_token *));
}

static const cpp_token **tokens_buff_last_token_ptr(_cpp_buff *buff) {
  if (BUFF_FRONT(buff) == buff->base)
    return nullptr;
  return &((const cpp_token **)BUFF_FRONT(buff))[-1];
}

static void tokens_buff_remove_last_token(_cpp_buff *buff) {
  if (BUFF_FRONT(buff) > buff->base)
    buff->cur -= sizeof(const cpp_token *);
}

// Adds token to buff (and its location to virt_locs at the same index).
// With a map, the location is the virtual one of index token_index;
// without, it is def_loc... the token's own location.
static void tokens_buff_add_token(_cpp_buff *buff, location_t *virt_locs, const cpp_token *token,
                                  location_t virt_loc, location_t parm_def_loc, const line_map_macro *map,
                                  unsigned int token_index) {
  const unsigned char *ptr_limit = virt_locs != nullptr ? (const unsigned char *)virt_locs : buff->limit;
  if ((std::size_t)(ptr_limit - BUFF_FRONT(buff)) < sizeof(const cpp_token *))
    fancy_abort(__FILE__, __LINE__, __func__);
  unsigned int index = tokens_buff_count(buff);
  *(const cpp_token **)BUFF_FRONT(buff) = token;
  buff->cur += sizeof(const cpp_token *);
  if (virt_locs != nullptr) {
    location_t loc = virt_loc;
    if (map != nullptr && token_index < map->n_tokens)
      loc = linemap_add_macro_token(map, token_index, virt_loc, parm_def_loc);
    virt_locs[index] = loc;
  }
}

// Adds an argument's count tokens at from for the parameter token parm, as
// count calls of tokens_buff_add_token would, with one check of the room:
// each token at its location in from_locs (its own without), or all at
// parm's for a stringified argument, with parm's as the definition
// location, and recorded in map from token_index on (all at token_index
// when share_index).
static void tokens_buff_add_arg_tokens(_cpp_buff *buff, location_t *virt_locs, const cpp_token **from,
                                       const location_t *from_locs, unsigned int count, const cpp_token *parm,
                                       bool stringified, const line_map_macro *map, unsigned int token_index,
                                       bool share_index) {
  const unsigned char *ptr_limit = virt_locs != nullptr ? (const unsigned char *)virt_locs : buff->limit;
  if ((std::size_t)(ptr_limit - BUFF_FRONT(buff)) / sizeof(const cpp_token *) < count)
    fancy_abort(__FILE__, __LINE__, __func__);
  unsigned int first = tokens_buff_count(buff);
  std::memcpy(BUFF_FRONT(buff), from, count * sizeof(const cpp_token *));
  buff->cur += count * sizeof(const cpp_token *);
  if (virt_locs == nullptr)
    return;
  for (unsigned int k = 0; k < count; ++k) {
    location_t loc = stringified ? parm->src_loc : from_locs != nullptr ? from_locs[k] : from[k]->src_loc;
    unsigned int i = share_index ? token_index : token_index + k;
    if (map != nullptr && i < map->n_tokens)
      loc = linemap_add_macro_token(map, i, loc, parm->src_loc);
    virt_locs[first + k] = loc;
  }
}

// ---------------------------------------------------------------------------
// Built-in macros.

static const char *const monthnames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char *const daynames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Room for any text below: a quoted "%s %2d %4d" with an int year, or a
// quoted asctime layout with one.
const std::size_t DATE_TEXT_SIZE = 64;

static const unsigned char *number_text(cpp_reader *pfile, unsigned int number) {
  unsigned char *result = _cpp_unaligned_alloc(pfile, 21);
  std::snprintf((char *)result, 21, "%u", number);
  return result;
}

static const unsigned char *copy_text(cpp_reader *pfile, const char *text) {
  std::size_t len = std::strlen(text);
  unsigned char *result = _cpp_unaligned_alloc(pfile, len + 1);
  std::memcpy(result, text, len + 1);
  return result;
}

// A file name as a string literal: quotes, backslashes and newlines escaped.
static const unsigned char *quoted_name(cpp_reader *pfile, const char *name) {
  std::size_t len = std::strlen(name);
  unsigned char *buf = _cpp_unaligned_alloc(pfile, len * 2 + 3);
  unsigned char *p = buf;
  *p++ = '"';
  p = cpp_quote_string(p, (const unsigned char *)name, (unsigned int)len);
  *p++ = '"';
  *p = '\0';
  return buf;
}

const unsigned char *_cpp_builtin_macro_text(cpp_reader *pfile, cpp_hashnode *node, location_t loc) {
  switch (node->value.builtin) {
    default:
      cpp_error(pfile, CPP_DL_ICE, "invalid built-in macro \"%s\"", NODE_NAME(node));
      return number_text(pfile, 1);

    case BT_TIMESTAMP: {
      if (CPP_OPTION(pfile, warn_date_time))
        cpp_warning(pfile, CPP_W_DATE_TIME, "macro \"%s\" might prevent reproducible builds", NODE_NAME(node));
      cpp_buffer *pbuffer = pfile->buffer;
      if (pbuffer == nullptr)
        return number_text(pfile, 1);
      if (pbuffer->timestamp == nullptr) {
        _cpp_file *file = pbuffer->file;
        if (file == nullptr) {
          pbuffer->timestamp = copy_text(pfile, "1");
        } else {
          struct stat *st = _cpp_get_file_stat(file);
          struct tm *tb = st ? std::localtime(&st->st_mtime) : nullptr;
          char buf[DATE_TEXT_SIZE];
          if (tb != nullptr && tb->tm_wday >= 0 && tb->tm_wday < 7 && tb->tm_mon >= 0 && tb->tm_mon < 12) {
            // The asctime layout, for any year.
            // The year in 64 bits: a tm_year near INT_MAX overflows an int.
            std::snprintf(buf, sizeof buf, "\"%s %s %2d %02d:%02d:%02d %lld\"", daynames[tb->tm_wday],
                          monthnames[tb->tm_mon], tb->tm_mday, tb->tm_hour, tb->tm_min, tb->tm_sec,
                          (long long)tb->tm_year + 1900);
            pbuffer->timestamp = copy_text(pfile, buf);
          } else {
            cpp_errno(pfile, CPP_DL_WARNING, "could not determine file timestamp");
            pbuffer->timestamp = copy_text(pfile, "\"??? ??? ?? ??:??:?? ????\"");
          }
        }
      }
      return pbuffer->timestamp;
    }

    case BT_FILE:
    case BT_BASE_FILE: {
      const char *name;
      if (node->value.builtin == BT_FILE) {
        name = linemap_get_expansion_filename(pfile->line_table, pfile->line_table->highest_line);
        if (name == nullptr)
          name = "";
      } else {
        // Input pushed as a buffer has no main file: its name is empty
        // rather than a failure the input could provoke.
        name = pfile->main_file ? _cpp_get_file_name(pfile->main_file) : "";
        if (name == nullptr)
          fancy_abort(__FILE__, __LINE__, __func__);
      }
      if (pfile->cb.remap_filename)
        name = pfile->cb.remap_filename(name);
      return quoted_name(pfile, name);
    }

    case BT_INCLUDE_LEVEL:
      return number_text(pfile, pfile->line_table->depth > 0 ? pfile->line_table->depth - 1 : 0);

    case BT_SPECLINE: {
      unsigned int line;
      if (CPP_OPTION(pfile, traditional)) {
        loc = pfile->line_table->highest_line;
        line = (unsigned int)linemap_get_expansion_line(pfile->line_table, loc);
      } else {
        loc = linemap_resolve_location(pfile->line_table, loc, LRK_MACRO_EXPANSION_POINT, nullptr);
        line = (unsigned int)linemap_get_expansion_line(pfile->line_table, loc);
      }
      return number_text(pfile, line);
    }

    case BT_STDC:
      return number_text(pfile, pfile->buffer && pfile->buffer->sysp ? 0 : 1);

    case BT_DATE:
    case BT_TIME:
      if (CPP_OPTION(pfile, warn_date_time))
        cpp_warning(pfile, CPP_W_DATE_TIME, "macro \"%s\" might prevent reproducible builds", NODE_NAME(node));
      if (pfile->date == nullptr) {
        if (pfile->source_date_epoch == (time_t)-2)
          pfile->source_date_epoch = pfile->cb.get_source_date_epoch
                                         ? pfile->cb.get_source_date_epoch(pfile)
                                         : (time_t)-1;
        struct tm *tb = nullptr;
        time_t tt = pfile->source_date_epoch;
        if (tt < 0) {
          errno = 0;
          tt = std::time(nullptr);
          if (tt != (time_t)-1 || errno == 0)
            tb = std::localtime(&tt);
        } else {
          tb = std::gmtime(&tt);
        }
        if (tb != nullptr && tb->tm_mon >= 0 && tb->tm_mon < 12) {
          char buf[DATE_TEXT_SIZE];
          // The year in 64 bits: a tm_year near INT_MAX overflows an int.
          std::snprintf(buf, sizeof buf, "\"%s %2d %4lld\"", monthnames[tb->tm_mon], tb->tm_mday,
                        (long long)tb->tm_year + 1900);
          pfile->date = copy_text(pfile, buf);
          std::snprintf(buf, sizeof buf, "\"%02d:%02d:%02d\"", tb->tm_hour, tb->tm_min, tb->tm_sec);
          pfile->time = copy_text(pfile, buf);
        } else {
          cpp_errno(pfile, CPP_DL_WARNING, "could not determine date and time");
          pfile->date = copy_text(pfile, "\"??? ?? ????\"");
          pfile->time = copy_text(pfile, "\"??:??:??\"");
        }
      }
      return node->value.builtin == BT_DATE ? pfile->date : pfile->time;

    case BT_COUNTER:
      if (CPP_OPTION(pfile, directives_only) && pfile->state.in_directive)
        cpp_error(pfile, CPP_DL_ERROR, "__COUNTER__ expanded inside directive with -fdirectives-only");
      return number_text(pfile, pfile->counter++);

    case BT_HAS_ATTRIBUTE:
      return number_text(pfile, pfile->cb.has_attribute ? (unsigned int)pfile->cb.has_attribute(pfile) : 0);
  }
}

// Most texts lexed below are a pasted pair of short tokens or a number:
// they are copied on the stack, longer ones to the heap.
const std::size_t LEX_TEXT_STACK_SIZE = 256;

// One token lexed from text of the library's own: the text gets a newline,
// is pushed as a buffer and cleaned; *whole says whether the token took
// all of it.  The buffer is popped again.
static cpp_token *lex_one_from_text(cpp_reader *pfile, const unsigned char *text, std::size_t len, bool *whole) {
  // The lexer copies every spelling it keeps, so the text dies here.
  unsigned char stack_buf[LEX_TEXT_STACK_SIZE];
  unsigned char *buf = len < LEX_TEXT_STACK_SIZE ? stack_buf : XNEWVEC(unsigned char, len + 1);
  std::memcpy(buf, text, len);
  buf[len] = '\n';
  cpp_push_buffer(pfile, buf, len, /* from_stage3 */ true)->one_token = true;
  _cpp_clean_line(pfile);
  pfile->cur_token = _cpp_temp_token(pfile);
  // Comments are lexed as tokens here whatever the mode: skipped, a text
  // of comments (a pasted comment token) would run the lexer off the end
  // of this buffer and into the one below.  So a comment never pastes.
  unsigned char saved_save_comments = pfile->state.save_comments;
  pfile->state.save_comments = 1;
  cpp_token *token = _cpp_lex_direct(pfile);
  pfile->state.save_comments = saved_save_comments;
  *whole = pfile->buffer->cur == pfile->buffer->rlimit;
  _cpp_pop_buffer(pfile);
  if (buf != stack_buf)
    std::free(buf);
  return token;
}

static int builtin_macro(cpp_reader *pfile, cpp_hashnode *node, location_t loc, location_t expand_loc) {
  if (node->value.builtin == BT_PRAGMA) {
    // _Pragma inside a directive is left alone (#if _Pragma is an error
    // of the expression).
    if (pfile->state.in_directive)
      return 0;
    return _cpp_do__Pragma(pfile, loc);
  }
  const unsigned char *text = _cpp_builtin_macro_text(pfile, node, expand_loc);
  bool whole;
  cpp_token *token = lex_one_from_text(pfile, text, std::strlen((const char *)text), &whole);
  if (!whole)
    cpp_error(pfile, CPP_DL_ICE, "invalid built-in macro \"%s\"", NODE_NAME(node));
  token->src_loc = loc;
  if (pfile->context->tokens_kind == TOKENS_KIND_EXTENDED) {
    location_t *virt_locs = nullptr;
    _cpp_buff *buff = tokens_buff_new(pfile, 1, &virt_locs);
    const line_map_macro *map = linemap_enter_macro(pfile->line_table, node, loc, 1);
    tokens_buff_add_token(buff, virt_locs, token, pfile->line_table->builtin_location,
                          pfile->line_table->builtin_location, map, 0);
    push_extended_tokens_context(pfile, node, buff, virt_locs, (const cpp_token **)buff->base, 1);
  } else {
    _cpp_push_token_context(pfile, nullptr, token, 1);
  }
  return 1;
}

unsigned char *cpp_quote_string(unsigned char *dest, const unsigned char *src, unsigned int len) {
  while (len--) {
    unsigned char c = *src++;
    if (c == '\n') {
      *dest++ = '\\';
      *dest++ = 'n';
    } else {
      if (c == '\\' || c == '"')
        *dest++ = '\\';
      *dest++ = c;
    }
  }
  return dest;
}

// ---------------------------------------------------------------------------
// Pasting.

// Pastes rhs onto *plhs.  On success *plhs is the new token; on failure the
// right operand is backed up and *plhs keeps the left operand (without its
// paste flag, at the new token's location).
static bool paste_tokens(cpp_reader *pfile, location_t location, const cpp_token **plhs, const cpp_token *rhs) {
  const cpp_token *lhs = *plhs;
  std::size_t len = cpp_token_len(lhs) + cpp_token_len(rhs) + 2;
  unsigned char *buf = (unsigned char *)alloca(len);
  unsigned char *end = cpp_spell_token(pfile, lhs, buf, true);
  // A blank keeps / and a following / or * from forming a comment; "/="
  // is the one paste starting with / that needs none.  A padding operand
  // (what is left of an empty argument or group) adds nothing, so the
  // left operand is lexed again alone.
  if (rhs->type != CPP_PADDING) {
    if (lhs->type == CPP_DIV && rhs->type != CPP_EQ)
      *end++ = ' ';
    end = cpp_spell_token(pfile, rhs, end, true);
  }
  bool whole;
  cpp_token *lhsend = lex_one_from_text(pfile, buf, (std::size_t)(end - buf), &whole);
  lhsend->src_loc = location;
  if (!whole) {
    _cpp_backup_tokens(pfile, 1);
    // Keep the left operand, unpasted, where the paste was.
    cpp_token *t = _cpp_temp_token(pfile);
    *t = *lhs;
    t->flags &= ~TF_PASTE_AFTER;
    t->src_loc = location;
    *plhs = t;
    if (CPP_OPTION(pfile, lang) != CLK_ASM) {
      unsigned char *lhs_text = cpp_token_as_text(pfile, lhs);
      cpp_error_with_line(pfile, CPP_DL_ERROR, location, 0,
                          "pasting \"%s\" and \"%s\" does not give a valid preprocessing token", lhs_text,
                          rhs->type == CPP_PADDING ? (const unsigned char *)"" : cpp_token_as_text(pfile, rhs));
    }
    return false;
  }
  *plhs = lhsend;
  return true;
}

// Out of line for the same reason as enter_macro_context.
__attribute__((noinline)) static void paste_all_tokens(cpp_reader *pfile, const cpp_token *lhs) {
  const cpp_token *rhs = nullptr;
  cpp_context *context = pfile->context;
  location_t virt_loc = 0;
  if (context->tokens_kind == TOKENS_KIND_EXTENDED && context->c.mc != nullptr)
    virt_loc = context->c.mc->cur_virt_loc[-1];
  else
    virt_loc = pfile->invocation_location;
  if (macro_of_context(context) == nullptr)
    fancy_abort(__FILE__, __LINE__, __func__);

  // The token pushed below is read again at once, so it must leave here
  // without a paste flag whatever ends the loop: a flag left on it would
  // start the same paste again, forever.
  do {
    // A paste flag on the last token of a context has nothing to its
    // right; the operand is then empty.
    if (context->tokens_kind == TOKENS_KIND_DIRECT) {
      if (context->u.iso.first.token >= context->u.iso.last.token)
        break;
      rhs = context->u.iso.first.token++;
    } else {
      if (context->u.iso.first.ptoken >= context->u.iso.last.ptoken)
        break;
      rhs = *context->u.iso.first.ptoken++;
      if (context->tokens_kind == TOKENS_KIND_EXTENDED && context->c.mc != nullptr)
        context->c.mc->cur_virt_loc++;
    }
    // A padding operand with a paste flag of its own stands between two
    // pastes of a chain, which goes on past it.
    if (rhs->type == CPP_PADDING && (rhs->flags & TF_PASTE_AFTER))
      continue;
    if (!paste_tokens(pfile, virt_loc, &lhs, rhs))
      break;
  } while (rhs->flags & TF_PASTE_AFTER);

  if (lhs->flags & TF_PASTE_AFTER) {
    // Only the end of the context leaves the flag: nothing was pasted.
    cpp_token *t = _cpp_temp_token(pfile);
    *t = *lhs;
    t->flags &= ~TF_PASTE_AFTER;
    lhs = t;
  }

  if (context->tokens_kind == TOKENS_KIND_EXTENDED) {
    location_t *virt_locs = nullptr;
    _cpp_buff *buff = tokens_buff_new(pfile, 1, &virt_locs);
    tokens_buff_add_token(buff, virt_locs, lhs, virt_loc, 0, nullptr, 0);
    push_extended_tokens_context(pfile, context->c.mc->macro_node, buff, virt_locs,
                                 (const cpp_token **)buff->base, 1);
  } else {
    _cpp_push_token_context(pfile, nullptr, lhs, 1);
  }
}

// ---------------------------------------------------------------------------
// Invocation and arguments.

// Token arrays of macro arguments, written and expanded, come in blocks
// of size classes: class k holds ARG_ARRAY_MIN << k token pointers followed
// by as many locations (used with tracking only).  An array that fills up
// moves to a block of the next class, so an argument of n tokens is copied
// about n times in all, and a block goes back to the reader's list of its
// class when the invocation is done: most invocations then allocate
// nothing.  Blocks of ARG_BLOCK_CLASSES and above are rare and large, and
// go straight back to the heap instead.
const unsigned int ARG_ARRAY_MIN = 16;

const std::size_t ARG_SLOT_BYTES = sizeof(const cpp_token *) + sizeof(location_t);

// The smallest class whose blocks hold n entries.
static unsigned int arg_array_class(std::size_t n) {
  static_assert(ARG_ARRAY_MIN == 16, "class 0 holds 1 << 4 entries");
  return n <= ARG_ARRAY_MIN ? 0 : (unsigned int)std::bit_width(n - 1) - 4;
}

// Pops a block from list (a free list of blocks of one size class, linked
// through their first word), or allocates bytes for one.
static void *pool_get(void **list, std::size_t bytes) {
  void *block = *list;
  if (block == nullptr)
    return xmalloc(bytes);
  std::memcpy(list, block, sizeof(void *));
  return block;
}

static void pool_put(void **list, void *block) {
  std::memcpy(block, list, sizeof(void *));
  *list = block;
}

// Points *tokens (and *locs with tracking) at a block of at least n
// entries and sets *capacity to its size.
static void arg_array_get(cpp_reader *pfile, std::size_t n, bool track, const cpp_token ***tokens, location_t **locs,
                          unsigned int *capacity) {
  unsigned int k = arg_array_class(n);
  std::size_t cap = (std::size_t)ARG_ARRAY_MIN << k;
  if (cap > UINT_MAX)
    fancy_abort(__FILE__, __LINE__, __func__);
  unsigned char *block = (unsigned char *)(k < ARG_BLOCK_CLASSES ? pool_get(&pfile->free_arg_blocks[k], cap * ARG_SLOT_BYTES)
                                                                  : xmalloc(cap * ARG_SLOT_BYTES));
  *tokens = (const cpp_token **)block;
  *locs = track ? (location_t *)(block + cap * sizeof(const cpp_token *)) : nullptr;
  *capacity = (unsigned int)cap;
}

// Gives back a block from arg_array_get; a capacity of 0 means the array
// is not one (none, or one owned elsewhere).
static void arg_array_put(cpp_reader *pfile, const cpp_token **tokens, unsigned int capacity) {
  if (capacity == 0)
    return;
  unsigned int k = arg_array_class(capacity);
  if (k < ARG_BLOCK_CLASSES)
    pool_put(&pfile->free_arg_blocks[k], tokens);
  else
    std::free(tokens);
}

// Moves the first count entries of an array into a block of at least
// twice its capacity (and at least n entries).
static void arg_array_grow(cpp_reader *pfile, std::size_t n, unsigned int count, bool track, const cpp_token ***tokens,
                           location_t **locs, unsigned int *capacity) {
  const cpp_token **old_tokens = *tokens;
  location_t *old_locs = *locs;
  unsigned int old_capacity = *capacity;
  std::size_t want = (std::size_t)old_capacity * 2;
  arg_array_get(pfile, want > n ? want : n, track, tokens, locs, capacity);
  if (count != 0) {
    std::memcpy(*tokens, old_tokens, count * sizeof(const cpp_token *));
    if (track)
      std::memcpy(*locs, old_locs, count * sizeof(location_t));
  }
  arg_array_put(pfile, old_tokens, old_capacity);
}

// Gives back arg's written tokens (first and virt_locs).
static void arg_release_written(cpp_reader *pfile, macro_arg *arg) {
  arg_array_put(pfile, arg->first, arg->capacity);
  arg->first = nullptr;
  arg->virt_locs = nullptr;
  arg->capacity = 0;
}

// Gives back arg's expanded tokens (expanded and expanded_virt_locs).
static void arg_release_expanded(cpp_reader *pfile, macro_arg *arg) {
  arg_array_put(pfile, arg->expanded, arg->expanded_capacity);
  arg->expanded = nullptr;
  arg->expanded_virt_locs = nullptr;
  arg->expanded_capacity = 0;
}

// The records of an invocation's arguments: an array of class c holds
// 1 << c records, taken from and given back to the reader's lists like the
// token arrays (a macro has at most 65535 parameters).
static unsigned int arg_records_class(unsigned int n) { return n <= 1 ? 0 : (unsigned int)std::bit_width(n - 1); }

static macro_arg *arg_records_get(cpp_reader *pfile, unsigned int n) {
  unsigned int c = arg_records_class(n);
  macro_arg *args = (macro_arg *)pool_get(&pfile->free_arg_records[c], ((std::size_t)1 << c) * sizeof(macro_arg));
  std::memset(args, 0, n * sizeof(macro_arg));
  return args;
}

static void free_args(cpp_reader *pfile, macro_arg *args, unsigned int n) {
  if (args == nullptr)
    return;
  for (unsigned int i = 0; i < n; ++i) {
    arg_release_written(pfile, &args[i]);
    arg_release_expanded(pfile, &args[i]);
  }
  pool_put(&pfile->free_arg_records[arg_records_class(n)], args);
}

// Room for two more token pointers (a token and the end marker) in arg.
static void arg_reserve(cpp_reader *pfile, macro_arg *arg, unsigned int ntokens, bool track) {
  if (ntokens + 2 <= arg->capacity)
    return;
  if (arg->capacity == 0)
    arg_array_get(pfile, ntokens + 2, track, &arg->first, &arg->virt_locs, &arg->capacity);
  else
    arg_array_grow(pfile, ntokens + 2, ntokens, track, &arg->first, &arg->virt_locs, &arg->capacity);
}

// Prepends a chunk of pragma tokens to *list: the newest chunk comes first.
struct pragma_chunk {
  pragma_chunk *next;
  unsigned int count, capacity;
  const cpp_token **tokens;
};

static void pragma_chunk_add(pragma_chunk **list, const cpp_token *token) {
  pragma_chunk *c = *list;
  if (c == nullptr || c->count == c->capacity) {
    pragma_chunk *n = XNEW(pragma_chunk);
    n->next = c;
    n->count = 0;
    n->capacity = c ? c->count * 2 : 32;
    n->tokens = XNEWVEC(const cpp_token *, n->capacity);
    *list = c = n;
  }
  c->tokens[c->count++] = token;
}

static void free_pragma_chunks(pragma_chunk *c) {
  while (c) {
    pragma_chunk *n = c->next;
    std::free(c->tokens);
    std::free(c);
    c = n;
  }
}

bool _cpp_arguments_ok(cpp_reader *pfile, cpp_macro *macro, const cpp_hashnode *node, unsigned int argc) {
  if (argc == macro->paramc)
    return true;
  if (argc < macro->paramc) {
    if (argc + 1 == macro->paramc && macro->variadic) {
      if (CPP_PEDANTIC(pfile) && !macro->syshdr && !CPP_OPTION(pfile, va_opt)) {
        if (CPP_OPTION(pfile, cplusplus))
          cpp_error(pfile, CPP_DL_PEDWARN,
                    "ISO C++11 requires at least one argument for the \"...\" in a variadic macro");
        else
          cpp_error(pfile, CPP_DL_PEDWARN,
                    "ISO C99 requires at least one argument for the \"...\" in a variadic macro");
      }
      return true;
    }
    cpp_error(pfile, CPP_DL_ERROR, "macro \"%s\" requires %u arguments, but only %u given", NODE_NAME(node),
              macro->paramc, argc);
  } else {
    cpp_error(pfile, CPP_DL_ERROR, "macro \"%s\" passed %u arguments, but takes just %u", NODE_NAME(node), argc,
              macro->paramc);
  }
  if (macro->line > RESERVED_LOCATION_COUNT)
    cpp_error_at(pfile, CPP_DL_NOTE, macro->line, "macro \"%s\" defined here", NODE_NAME(node));
  return false;
}

// Inlined into every caller: argument collection and pre-expansion read
// most of their tokens through its first lines, and a call per token costs
// as much as those lines.
__attribute__((always_inline)) static inline const cpp_token *cpp_get_token_1(cpp_reader *pfile,
                                                                              location_t *location);

// Reads the arguments of an invocation whose "(" has been read.  Null when
// the invocation is unterminated or has the wrong number of arguments.
static macro_arg *collect_args(cpp_reader *pfile, const cpp_hashnode *node, pragma_chunk **pragmas,
                               unsigned int *num_args) {
  cpp_macro *macro = node->value.macro;
  unsigned int nargs = macro->paramc ? macro->paramc : 1;
  bool track = CPP_OPTION(pfile, track_macro_expansion) != 0;
  macro_arg *args = arg_records_get(pfile, nargs);
  unsigned int argc = 0;
  const cpp_token *token;
  bool ended = false;  // by end of file or a line-start #
  location_t virt_loc;

  do {
    unsigned int paren_depth = 0;
    unsigned int ntokens = 0;
    argc++;
    // Arguments beyond the parameters are only counted.
    macro_arg *arg = &args[argc <= nargs ? argc - 1 : nargs - 1];
    for (;;) {
      arg_reserve(pfile, arg, ntokens, track);
      token = cpp_get_token_1(pfile, &virt_loc);
      if (token->type == CPP_PADDING) {
        if (ntokens == 0)
          continue;
      } else if (token->type == CPP_OPEN_PAREN) {
        paren_depth++;
      } else if (token->type == CPP_CLOSE_PAREN) {
        if (paren_depth-- == 0)
          break;
      } else if (token->type == CPP_COMMA) {
        if (paren_depth == 0 && !(macro->variadic && argc == macro->paramc))
          break;
      } else if (token->type == CPP_EOF || (token->type == CPP_HASH && (token->flags & TF_LINE_START))) {
        ended = true;
        break;
      } else if (token->type == CPP_PRAGMA) {
        // The directive's token is overwritten by the next directive.
        cpp_token *newtok = _cpp_temp_token(pfile);
        *newtok = *token;
        token = newtok;
        // The chunk is read again after the arguments, with expansion no
        // longer prevented: the names of a pragma that takes its line
        // unexpanded are marked so they stay as written.  (With expansion
        // the line has been expanded already as it was read.)
        bool keep_unexpanded = !pfile->state.pragma_allow_expansion;
        do {
          if (keep_unexpanded && token->type == CPP_NAME && !(token->flags & TF_NO_EXPAND)) {
            cpp_token *copy = _cpp_temp_token(pfile);
            *copy = *token;
            copy->flags |= TF_NO_EXPAND;
            token = copy;
          }
          pragma_chunk_add(pragmas, token);
          token = cpp_get_token_1(pfile, &virt_loc);
        } while (token->type != CPP_PRAGMA_EOL && token->type != CPP_EOF);
        if (token->type == CPP_PRAGMA_EOL)
          pragma_chunk_add(pragmas, token);
        pfile->state.prevent_expansion = 1;
        pfile->state.parsing_args = 2;
        if (token->type == CPP_EOF) {
          ended = true;
          break;
        }
        continue;
      }
      arg->first[ntokens] = token;
      if (track)
        arg->virt_locs[ntokens] = virt_loc;
      ntokens++;
    }
    while (ntokens > 0 && arg->first[ntokens - 1]->type == CPP_PADDING)
      ntokens--;
    arg->count = ntokens;
    arg->first[ntokens] = &pfile->eof;
    if (track)
      arg->virt_locs[ntokens] = pfile->eof.src_loc;
  } while (!ended && token->type != CPP_CLOSE_PAREN);

  if (ended) {
    // The end of file still ends the directive or the argument being
    // pre-expanded; a line-start # is still read as itself.
    if (token->type != CPP_EOF || pfile->context->prev || pfile->state.in_directive)
      _cpp_backup_tokens(pfile, 1);
    cpp_error(pfile, CPP_DL_ERROR, "unterminated argument list invoking macro \"%s\"", NODE_NAME(node));
  } else {
    // A single empty argument to a macro without parameters is none.
    if (argc == 1 && macro->paramc == 0 && args[0].count == 0)
      argc = 0;
    if (_cpp_arguments_ok(pfile, macro, node, argc)) {
      // Comma swallowing: the omitted variadic argument, or, outside the
      // strict dialects, a sole variadic parameter given empty.
      if (macro->variadic && (argc < macro->paramc || (argc == 1 && args[0].count == 0 && !CPP_OPTION(pfile, std)))) {
        macro_arg *va = &args[macro->paramc - 1];
        arg_release_written(pfile, va);
        va->count = 0;
      }
      *num_args = argc;
      return args;
    }
  }
  free_args(pfile, args, nargs);
  // A wrong number of arguments: the name stays in the output and its
  // arguments go, so what follows the ")" must not join the name.
  if (!ended && !pfile->state.in_directive)
    _cpp_push_token_context(pfile, nullptr, &pfile->avoid_paste, 1);
  return nullptr;
}

// Looks for the "(" of an invocation of node and collects its arguments.
static macro_arg *funlike_invocation_p(cpp_reader *pfile, cpp_hashnode *node, pragma_chunk **pragmas,
                                       unsigned int *num_args) {
  const cpp_token *token, *padding = nullptr;
  for (;;) {
    token = cpp_get_token(pfile);
    if (token->type != CPP_PADDING)
      break;
    if (padding == nullptr ||
        (padding->val.source != nullptr && !(padding->val.source->flags & TF_WHITE_BEFORE) &&
         token->val.source == nullptr) ||
        padding->val.source == nullptr)
      padding = token;
  }
  if (token->type == CPP_OPEN_PAREN) {
    pfile->state.parsing_args = 2;
    return collect_args(pfile, node, pragmas, num_args);
  }
  // The real end of a file is never backed over.
  if (token->type != CPP_EOF || token == &pfile->eof) {
    _cpp_backup_tokens(pfile, 1);
    if (padding != nullptr)
      _cpp_push_token_context(pfile, nullptr, padding, 1);
  }
  return nullptr;
}

// How deeply arguments may be pre-expanded inside arguments: each level
// is a few C stack frames.  Libraries that iterate by nested invocations
// go 256 levels deep; 1024 leaves room and fits an 8 MiB stack even in
// the sanitizer build.
const unsigned int MAX_ARG_EXPANSION_DEPTH = 1024;

// Room beyond twice the written tokens in a first expanded array: the
// padding around a nested expansion and the end marker.
const unsigned int EXPANDED_ARG_EXTRA = 8;

// Makes the argument's written tokens its expansion, in place of one that
// may already have been made.
static void expand_as_written(cpp_reader *pfile, macro_arg *arg, bool track) {
  arg_release_expanded(pfile, arg);
  arg_array_get(pfile, arg->count + 1, track, &arg->expanded, &arg->expanded_virt_locs, &arg->expanded_capacity);
  std::memcpy(arg->expanded, arg->first, arg->count * sizeof(const cpp_token *));
  if (track)
    std::memcpy(arg->expanded_virt_locs, arg->virt_locs, arg->count * sizeof(location_t));
  arg->expanded_count = arg->count;
}

// Whether reading arg's written tokens back as a context would hand each
// on unchanged, at the location it was collected with: no name that could
// expand (or that a running expansion would mark), no paste operand, no
// comment a directive drops, and, with tracking, no location of 0 (the
// reader puts the token's own location there).  The expansion is then the
// written tokens themselves.
static bool arg_expands_to_itself(const cpp_reader *pfile, const macro_arg *arg, bool track) {
  for (unsigned int i = 0; i < arg->count; ++i) {
    const cpp_token *token = arg->first[i];
    if (token->flags & TF_PASTE_AFTER)
      return false;
    if (token->type == CPP_NAME && token->val.node.node->type != NT_VOID && !(token->flags & TF_NO_EXPAND))
      return false;
    if (token->type == CPP_COMMENT && pfile->state.in_directive)
      return false;
    if (track && arg->virt_locs[i] == 0)
      return false;
  }
  return true;
}

static void expand_arg(cpp_reader *pfile, macro_arg *arg) {
  if (arg->count == 0 || arg->expanded != nullptr)
    return;
  bool track = CPP_OPTION(pfile, track_macro_expansion) != 0;

  if (pfile->arg_expansion_depth >= MAX_ARG_EXPANSION_DEPTH) {
    // Too deep: the written tokens serve as the expansion.
    if (!pfile->arg_depth_reported) {
      cpp_error(pfile, CPP_DL_ERROR, "macro arguments nested too deeply");
      pfile->arg_depth_reported = true;
    }
    expand_as_written(pfile, arg, track);
    return;
  }

  if (arg_expands_to_itself(pfile, arg, track)) {
    // Shared, not owned: a capacity of 0.
    arg->expanded = arg->first;
    arg->expanded_virt_locs = arg->virt_locs;
    arg->expanded_count = arg->count;
    arg->expanded_capacity = 0;
    return;
  }

  pfile->arg_expansion_depth++;
  unsigned char saved_warn_trad = CPP_WTRADITIONAL(pfile);
  CPP_WTRADITIONAL(pfile) = 0;

  // Most arguments expand to about as many tokens as they have (plus
  // padding); the array grows by doubling when one does not.
  arg_array_get(pfile, 2 * (std::size_t)arg->count + EXPANDED_ARG_EXTRA, track, &arg->expanded,
                &arg->expanded_virt_locs, &arg->expanded_capacity);

  if (track)
    push_extended_tokens_context(pfile, nullptr, nullptr, arg->virt_locs, arg->first, arg->count + 1);
  else
    push_ptoken_context(pfile, nullptr, nullptr, arg->first, arg->count + 1);

  for (;;) {
    location_t loc;
    if (arg->expanded_count + 1 >= arg->expanded_capacity)
      arg_array_grow(pfile, arg->expanded_count + 2, arg->expanded_count, track, &arg->expanded,
                     &arg->expanded_virt_locs, &arg->expanded_capacity);
    const cpp_token *token = cpp_get_token_1(pfile, &loc);
    if (token->type == CPP_EOF)
      break;
    arg->expanded[arg->expanded_count] = token;
    if (track)
      arg->expanded_virt_locs[arg->expanded_count] = loc;
    arg->expanded_count++;
  }
  _cpp_pop_context(pfile);

  CPP_WTRADITIONAL(pfile) = saved_warn_trad;
  if (--pfile->arg_expansion_depth == 0)
    pfile->arg_depth_reported = false;
}

// The string token of #arg.
static const cpp_token *stringify_arg(cpp_reader *pfile, macro_arg *arg) {
  const cpp_token **first = arg->first;
  unsigned int count = arg->count;
  std::size_t cap = 64, len = 0;
  unsigned char *buf = XNEWVEC(unsigned char, cap);
  const cpp_token *source = nullptr;
  unsigned int backslash_count = 0;
  buf[len++] = '"';
  for (unsigned int i = 0; i < count; ++i) {
    const cpp_token *token = first[i];
    if (token->type == CPP_PADDING) {
      if (source == nullptr || (!(source->flags & TF_WHITE_BEFORE) && token->val.source == nullptr))
        source = token->val.source;
      continue;
    }
    bool escape_it = token->type == CPP_STRING || token->type == CPP_CHAR || token->type == CPP_WSTRING ||
                     token->type == CPP_WCHAR || token->type == CPP_STRING32 || token->type == CPP_CHAR32 ||
                     token->type == CPP_STRING16 || token->type == CPP_CHAR16 ||
                     token->type == CPP_UTF8STRING || token->type == CPP_UTF8CHAR ||
                     token->type == CPP_STRING_USERDEF || token->type == CPP_WSTRING_USERDEF ||
                     token->type == CPP_STRING16_USERDEF || token->type == CPP_STRING32_USERDEF ||
                     token->type == CPP_UTF8STRING_USERDEF || token->type == CPP_CHAR_USERDEF ||
                     token->type == CPP_WCHAR_USERDEF || token->type == CPP_CHAR16_USERDEF ||
                     token->type == CPP_CHAR32_USERDEF || token->type == CPP_UTF8CHAR_USERDEF;
    std::size_t tlen = cpp_token_len(token);
    std::size_t need = (escape_it ? tlen * 4 : tlen) + 3 + 1;
    if (len + need > cap) {
      cap = (len + need) * 2;
      buf = (unsigned char *)xrealloc(buf, cap);
    }
    if (len > 1) {
      if (source == nullptr)
        source = token;
      if (source->flags & TF_WHITE_BEFORE)
        buf[len++] = ' ';
    }
    source = nullptr;
    if (escape_it) {
      unsigned char *tmp = XNEWVEC(unsigned char, tlen + 1);
      unsigned char *end = cpp_spell_token(pfile, token, tmp, true);
      len = (std::size_t)(cpp_quote_string(buf + len, tmp, (unsigned int)(end - tmp)) - buf);
      std::free(tmp);
    } else {
      len = (std::size_t)(cpp_spell_token(pfile, token, buf + len, true) - buf);
    }
    if (token->type == CPP_OTHER && token->val.str.len == 1 && token->val.str.text[0] == '\\')
      backslash_count++;
    else
      backslash_count = 0;
  }
  if (backslash_count & 1) {
    cpp_error(pfile, CPP_DL_WARNING, "invalid string literal, ignoring final '\\'");
    len--;
  }
  buf[len++] = '"';
  unsigned char *text = _cpp_unaligned_alloc(pfile, len + 1);
  std::memcpy(text, buf, len);
  text[len] = '\0';
  std::free(buf);
  cpp_token *token = _cpp_temp_token(pfile);
  token->type = CPP_STRING;
  token->flags = 0;
  token->val.str.text = text;
  token->val.str.len = (unsigned int)len;
  return token;
}

// A copy of src with src's... the paste flag as on flag_src.
static const cpp_token *copy_paste_flag(cpp_reader *pfile, const cpp_token *src, const cpp_token *flag_src) {
  cpp_token *token = _cpp_temp_token(pfile);
  token->type = src->type;
  token->val = src->val;
  token->src_loc = src->src_loc;
  token->flags = (unsigned short)((src->flags & ~TF_PASTE_AFTER) | (flag_src->flags & TF_PASTE_AFTER));
  return token;
}

static unsigned int macro_real_token_count(const cpp_macro *macro) {
  if (!macro->extra_tokens)
    return macro->count;
  for (unsigned int i = macro->count; i > 0; --i)
    if (macro->exp.tokens[i - 1].type != CPP_PASTE)
      return i;
  return 0;
}

static bool macro_in_system_header(cpp_reader *pfile, const cpp_macro *macro) {
  return macro->syshdr || (pfile->buffer && pfile->buffer->sysp);
}

static void empty_arg_pedwarn(cpp_reader *pfile, const cpp_hashnode *node, const cpp_macro *macro, unsigned int n) {
  if (macro_in_system_header(pfile, macro))
    return;
  if (CPP_OPTION(pfile, cpp_pedantic) && !CPP_OPTION(pfile, c99)) {
    if (CPP_OPTION(pfile, cplusplus))
      cpp_pedwarning(pfile, CPP_W_PEDANTIC,
                     "invoking macro %s argument %d: empty macro arguments are undefined in ISO C++98",
                     NODE_NAME(node), (int)n);
    else if (CPP_OPTION(pfile, cpp_warn_c90_c99_compat))
      cpp_pedwarning(pfile, CPP_OPTION(pfile, cpp_warn_c90_c99_compat) > 0 ? CPP_W_C90_C99_COMPAT : CPP_W_PEDANTIC,
                     "invoking macro %s argument %d: empty macro arguments are undefined in ISO C90",
                     NODE_NAME(node), (int)n);
  } else if (CPP_OPTION(pfile, cpp_warn_c90_c99_compat) > 0 && !CPP_OPTION(pfile, cplusplus)) {
    cpp_warning(pfile, CPP_W_C90_C99_COMPAT,
                "invoking macro %s argument %d: empty macro arguments are undefined in ISO C90", NODE_NAME(node),
                (int)n);
  }
}

// The test-only budget: whether the tokens expanded so far in this reader,
// with pending more, go beyond it.  The first time they do it is reported,
// and from then on no macro is expanded.
static bool over_budget(cpp_reader *pfile, std::size_t pending = 0) {
  if (_cpp_macro_token_budget == 0)
    return false;
  if (!pfile->budget_started) {
    pfile->budget_started = true;
    pfile->budget_base = num_macro_tokens_counter;
  }
  if (pfile->budget_exhausted)
    return true;
  if ((unsigned long)(num_macro_tokens_counter - pfile->budget_base) + pending > _cpp_macro_token_budget) {
    cpp_error(pfile, CPP_DL_ERROR, "macro expansion exceeds the token budget");
    pfile->budget_exhausted = true;
    return true;
  }
  return false;
}

static void replace_args(cpp_reader *pfile, cpp_hashnode *node, cpp_macro *macro, macro_arg *args,
                         location_t expansion_point_loc) {
  unsigned int real_count = macro_real_token_count(macro);
  const cpp_token *limit = macro->exp.tokens + real_count;
  int track = CPP_OPTION(pfile, track_macro_expansion);

  // Counting pass; stringified and expanded forms are made here.
  std::size_t total = real_count;
  unsigned int num_macro_tokens = real_count;
  for (const cpp_token *src = macro->exp.tokens; src < limit; ++src) {
    if (src->type != CPP_MACRO_ARG)
      continue;
    total += 2;
    num_macro_tokens += 2;
    macro_arg *arg = &args[src->val.macro_arg.arg_no - 1];
    if (src->flags & TF_STRINGIFY) {
      if (arg->stringified == nullptr)
        arg->stringified = stringify_arg(pfile, arg);
    } else if ((src->flags & TF_PASTE_AFTER) || (src != macro->exp.tokens && (src[-1].flags & TF_PASTE_AFTER))) {
      // The parameter token itself was counted in real_count.
      total = total + arg->count - 1;
    } else {
      if (arg->expanded == nullptr && arg->first != nullptr)
        expand_arg(pfile, arg);
      total = total + arg->expanded_count - 1;
    }
  }
  // Invocations nested in arguments are all entered before the innermost
  // is replaced, so the budget cannot stop them at entry; once a
  // replacement would go beyond it, the arguments stand as written (each
  // level then grows by its own written tokens, not by a factor).
  if (over_budget(pfile, total)) {
    total = real_count;
    for (const cpp_token *src = macro->exp.tokens; src < limit; ++src) {
      if (src->type != CPP_MACRO_ARG)
        continue;
      macro_arg *arg = &args[src->val.macro_arg.arg_no - 1];
      total += 2;
      if (src->flags & TF_STRINGIFY)
        continue;
      if (!(src->flags & TF_PASTE_AFTER) && !(src != macro->exp.tokens && (src[-1].flags & TF_PASTE_AFTER)) &&
          arg->expanded != nullptr)
        expand_as_written(pfile, arg, track != 0);
      total = total + arg->count - 1;
    }
  }

  location_t *virt_locs = nullptr;
  _cpp_buff *buff = tokens_buff_new(pfile, total, track ? &virt_locs : nullptr);
  const line_map_macro *map = nullptr;
  if (track)
    map = linemap_enter_macro(pfile->line_table, node, expansion_point_loc,
                              track == 1 ? num_macro_tokens : (unsigned int)total);
  unsigned int index = 0;

  vaopt_state vaopt_tracker(pfile, macro->variadic, args[macro->paramc - 1].count > 0);
  const cpp_token **vaopt_start = nullptr;
  bool in_vaopt_group = false;  // between BEGIN and END

  for (const cpp_token *src = macro->exp.tokens; src < limit; ++src) {
    // The index of this replacement token with tracking level 1.
    unsigned int src_index = (unsigned int)(src - macro->exp.tokens);
    switch (vaopt_tracker.update(src)) {
      case vaopt_state::ERROR:
      case vaopt_state::DROP:
        continue;
      case vaopt_state::BEGIN:
        if (src != macro->exp.tokens && !(src[-1].flags & TF_PASTE_AFTER)) {
          const cpp_token *t = &pfile->avoid_paste;
          cpp_token *pad = _cpp_temp_token(pfile);
          pad->type = CPP_PADDING;
          pad->val.source = (cpp_token *)src;
          pad->flags = 0;
          t = pad;
          tokens_buff_add_token(buff, virt_locs, t, t->src_loc, t->src_loc, nullptr, 0);
        }
        vaopt_start = tokens_buff_last_token_ptr(buff);
        in_vaopt_group = true;
        continue;
      case vaopt_state::END: {
        const cpp_token **start = vaopt_start;
        in_vaopt_group = false;
        vaopt_start = nullptr;
        // Trailing padding inside the group goes, never beyond its start.
        for (;;) {
          const cpp_token **last = tokens_buff_last_token_ptr(buff);
          if (last == nullptr || last == start || (*last)->type != CPP_PADDING)
            break;
          tokens_buff_remove_last_token(buff);
        }
        if (src->flags & TF_PASTE_AFTER) {
          const cpp_token **last = tokens_buff_last_token_ptr(buff);
          if (last != nullptr && last != start && (*last)->type != CPP_PADDING)
            *last = copy_paste_flag(pfile, *last, src);
        } else {
          tokens_buff_add_token(buff, virt_locs, &pfile->avoid_paste, 0, 0, nullptr, 0);
        }
        continue;
      }
      case vaopt_state::INCLUDE:
        break;
    }

    if (src->type != CPP_MACRO_ARG) {
      unsigned int i = track == 1 ? src_index : index;
      tokens_buff_add_token(buff, virt_locs, src, src->src_loc, src->src_loc, map, i);
      index++;
      continue;
    }

    unsigned int arg_no = src->val.macro_arg.arg_no;
    macro_arg *arg = &args[arg_no - 1];
    const cpp_token **from;
    location_t *from_locs;
    unsigned int arg_count;
    macro_arg_token_kind kind;
    const cpp_token **last_added = tokens_buff_last_token_ptr(buff);
    bool at_group_start = in_vaopt_group && last_added == vaopt_start;

    if (src->flags & TF_STRINGIFY) {
      kind = MACRO_ARG_TOKEN_STRINGIFIED;
      from = &arg->stringified;
      from_locs = nullptr;
      arg_count = 1;
    } else if (src->flags & TF_PASTE_AFTER) {
      kind = MACRO_ARG_TOKEN_NORMAL;
      from = arg->first;
      from_locs = arg->virt_locs;
      arg_count = arg->count;
    } else if (src != macro->exp.tokens && (src[-1].flags & TF_PASTE_AFTER)) {
      kind = MACRO_ARG_TOKEN_NORMAL;
      from = arg->first;
      from_locs = arg->virt_locs;
      arg_count = arg->count;
      if (last_added != nullptr) {
        if ((*last_added)->type == CPP_COMMA && macro->variadic && arg_no == macro->paramc) {
          if (from == nullptr)
            tokens_buff_remove_last_token(buff);  // comma swallowing
          else
            *last_added = copy_paste_flag(pfile, *last_added, src);
        } else if (arg_count == 0 && !at_group_start) {
          *last_added = copy_paste_flag(pfile, *last_added, src);
        }
      }
    } else {
      kind = MACRO_ARG_TOKEN_EXPANDED;
      from = arg->expanded;
      from_locs = arg->expanded_virt_locs;
      arg_count = arg->expanded_count;
      if (at_group_start) {
        while (arg_count > 0 && from[0]->type == CPP_PADDING) {
          from++;
          if (from_locs)
            from_locs++;
          arg_count--;
        }
      }
    }
    (void)kind;

    // Padding on the left.
    if ((!pfile->state.in_directive || pfile->state.directive_wants_padding) && src != macro->exp.tokens &&
        !(src[-1].flags & TF_PASTE_AFTER) && !at_group_start) {
      cpp_token *pad = _cpp_temp_token(pfile);
      pad->type = CPP_PADDING;
      pad->flags = 0;
      pad->val.source = (cpp_token *)src;
      tokens_buff_add_token(buff, virt_locs, pad, pad->src_loc, pad->src_loc, nullptr, 0);
    }

    if (arg_count > 0 && from != nullptr) {
      tokens_buff_add_arg_tokens(buff, virt_locs, from, track ? from_locs : nullptr, arg_count, src,
                                 kind == MACRO_ARG_TOKEN_STRINGIFIED, map, track == 1 ? src_index : index,
                                 track == 1);
      index += track == 1 ? 1 : arg_count;
      if (src->flags & TF_PASTE_AFTER) {
        const cpp_token **last = tokens_buff_last_token_ptr(buff);
        if (!((*last)->flags & TF_PASTE_AFTER))
          *last = copy_paste_flag(pfile, *last, src);
      }
    } else {
      if (kind != MACRO_ARG_TOKEN_STRINGIFIED)
        empty_arg_pedwarn(pfile, node, macro, arg_no);
    }

    // Padding on the right.  Only an argument that added nothing leaves the
    // group's start the last token added: what the group holds after the
    // argument's tokens must not join them.
    if (!pfile->state.in_directive && !(src->flags & TF_PASTE_AFTER) &&
        !(in_vaopt_group && tokens_buff_last_token_ptr(buff) == vaopt_start))
      tokens_buff_add_token(buff, virt_locs, &pfile->avoid_paste, 0, 0, nullptr, 0);
  }

  unsigned int count = tokens_buff_count(buff);
  if (track)
    push_extended_tokens_context(pfile, node, buff, virt_locs, (const cpp_token **)buff->base, count);
  else
    push_ptoken_context(pfile, node, buff, (const cpp_token **)buff->base, count);
  num_macro_tokens_counter += count;
}

// ---------------------------------------------------------------------------
// Entering expansions and reading tokens.

// Kept out of line: inlined, the expansion machinery would make the
// token reader's every call save and restore registers for it, while most
// calls only hand out the next token of a context.
__attribute__((noinline)) static int enter_macro_context(cpp_reader *pfile, cpp_hashnode *node,
                                                         const cpp_token *result, location_t location) {
  (void)result;
  pfile->mi_valid = false;
  pfile->state.angled_headers = false;
  pfile->about_to_expand_macro_p = true;

  if (cpp_user_macro_p(node)) {
    cpp_macro *macro = node->value.macro;
    pragma_chunk *pragmas = nullptr;
    if (macro->lazy) {
      // A lazy macro is finished before its tokens are read.
      if (pfile->cb.user_lazy_macro)
        pfile->cb.user_lazy_macro(pfile, macro, macro->lazy - 1u);
      macro->lazy = 0;
    }
    if (macro->fun_like) {
      unsigned int num_args = 0;
      pfile->state.prevent_expansion++;
      pfile->keep_tokens++;
      pfile->state.parsing_args = 1;
      macro_arg *args = funlike_invocation_p(pfile, node, &pragmas, &num_args);
      pfile->state.parsing_args = 0;
      pfile->keep_tokens--;
      pfile->state.prevent_expansion--;
      if (args == nullptr) {
        if (CPP_WTRADITIONAL(pfile) && !macro->syshdr)
          cpp_warning(pfile, CPP_W_TRADITIONAL,
                      "function-like macro \"%s\" must be used with arguments in traditional C", NODE_NAME(node));
        free_pragma_chunks(pragmas);
        pfile->about_to_expand_macro_p = false;
        return 0;
      }
      if (macro->paramc > 0)
        replace_args(pfile, node, macro, args, location);
      free_args(pfile, args, macro->paramc ? macro->paramc : 1);
    }

    node->flags |= NF_DISABLED;
    if (!(node->flags & NF_USED))
      _cpp_notify_macro_use(pfile, node);
    if (pfile->cb.used)
      pfile->cb.used(pfile, location, node);
    macro->used = 1;

    if (macro->paramc == 0) {
      unsigned int tokens_count = macro_real_token_count(macro);
      if (CPP_OPTION(pfile, track_macro_expansion)) {
        location_t *virt_locs = nullptr;
        _cpp_buff *buff = tokens_buff_new(pfile, tokens_count, &virt_locs);
        const line_map_macro *map = linemap_enter_macro(pfile->line_table, node, location, tokens_count);
        for (unsigned int i = 0; i < tokens_count; ++i) {
          const cpp_token *src = &macro->exp.tokens[i];
          tokens_buff_add_token(buff, virt_locs, src, src->src_loc, src->src_loc, map, i);
        }
        push_extended_tokens_context(pfile, node, buff, virt_locs, (const cpp_token **)buff->base, tokens_count);
      } else {
        _cpp_push_token_context(pfile, node, macro->exp.tokens, tokens_count);
      }
      num_macro_tokens_counter += tokens_count;
    }

    if (pragmas != nullptr) {
      if (!pfile->state.in_directive) {
        cpp_token *pad = _cpp_temp_token(pfile);
        pad->type = CPP_PADDING;
        pad->flags = 0;
        pad->val.source = (cpp_token *)result;
        _cpp_push_token_context(pfile, nullptr, pad, 1);
      }
      // The newest chunk is pushed first, so the oldest is read first.
      for (pragma_chunk *c = pragmas; c != nullptr; c = c->next) {
        _cpp_buff *buff = tokens_buff_new(pfile, c->count, nullptr);
        std::memcpy(buff->base, c->tokens, c->count * sizeof(const cpp_token *));
        push_ptoken_context(pfile, nullptr, buff, (const cpp_token **)buff->base, c->count);
        if (!CPP_OPTION(pfile, track_macro_expansion))
          num_macro_tokens_counter += c->count;
      }
      free_pragma_chunks(pragmas);
      pfile->about_to_expand_macro_p = false;
      return 2;
    }
    pfile->about_to_expand_macro_p = false;
    return 1;
  }

  pfile->about_to_expand_macro_p = false;
  location_t expand_loc;
  const cpp_hashnode *top = pfile->top_most_macro_node;
  if (top != nullptr && cpp_user_macro_p(top) && top->value.macro->fun_like &&
      CPP_OPTION(pfile, track_macro_expansion))
    expand_loc = location;
  else
    expand_loc = pfile->invocation_location;
  return builtin_macro(pfile, node, location, expand_loc);
}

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

static const cpp_token *padding_token(cpp_reader *pfile, const cpp_token *source) {
  cpp_token *result = _cpp_temp_token(pfile);
  result->type = CPP_PADDING;
  result->val.source = (cpp_token *)source;
  result->flags = 0;
  return result;
}

// Every token, whatever it needs: lexing, pasting, entering and leaving
// expansions.  LEXED, when not null, is a token the caller has just lexed
// in the base context; SAVED_ABOUT_TO_EXPAND is the flag as it was before,
// which expansions entered here set and which comes back at the end.
static const cpp_token *get_token_slow(cpp_reader *pfile, location_t *location, const cpp_token *lexed,
                                       bool saved_about_to_expand) {
  const cpp_token *result;
  location_t virt_loc = 0;

  for (;;) {
    cpp_context *context = pfile->context;
    if (lexed != nullptr) {
      result = lexed;
      lexed = nullptr;
      virt_loc = result->src_loc;
    } else if (context->prev == nullptr) {
      result = _cpp_lex_token(pfile);
      virt_loc = result->src_loc;
    } else if (context_has_tokens(context)) {
      result = consume_context_token(context, &virt_loc);
      if (result->flags & TF_PASTE_AFTER) {
        paste_all_tokens(pfile, result);
        if (pfile->state.in_directive)
          continue;
        result = padding_token(pfile, result);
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
      t->src_loc = result->src_loc;
      result = t;
      break;
    }
    if (!in_macro_expansion_p(pfile)) {
      pfile->invocation_location = result->src_loc;
      pfile->top_most_macro_node = node;
    }
    if (pfile->state.prevent_expansion)
      break;
    if (over_budget(pfile))
      break;
    int ret;
    if (node->flags & NF_CONDITIONAL) {
      if (pfile->cb.macro_to_expand == nullptr)
        break;
      const cpp_token *peek = cpp_peek_token(pfile, 0);
      bool whitespace_after = peek->type == CPP_PADDING || (peek->flags & TF_WHITE_BEFORE);
      cpp_hashnode *to_expand = pfile->cb.macro_to_expand(pfile, result);
      if (to_expand == nullptr) {
        if (whitespace_after) {
          peek = cpp_peek_token(pfile, 0);
          if (peek->type != CPP_PADDING && !(peek->flags & TF_WHITE_BEFORE))
            _cpp_push_token_context(pfile, nullptr, padding_token(pfile, peek), 1);
        }
        break;
      }
      ret = enter_macro_context(pfile, to_expand, result, virt_loc);
    } else {
      ret = enter_macro_context(pfile, node, result, virt_loc);
    }
    if (ret == 0)
      break;
    if (pfile->state.in_directive || ret == 2)
      continue;
    result = padding_token(pfile, result);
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

static const cpp_token *get_token_slow(cpp_reader *pfile, location_t *location) {
  return get_token_slow(pfile, location, nullptr, pfile->about_to_expand_macro_p);
}

// Most tokens come from a macro context and need nothing but handing on:
// neither a name (which may expand) nor a paste operand nor a comment
// dropped in a directive.  Those are returned here, with the location the
// slow path would give them, at a fraction of its cost.
__attribute__((always_inline)) static inline const cpp_token *cpp_get_token_1(cpp_reader *pfile,
                                                                              location_t *location) {
  cpp_context *context = pfile->context;
  if (context->prev == nullptr) {
    // Plain text: a token that is no name that may expand and no comment
    // dropped in a directive is handed on as lexed.
    bool saved_about_to_expand = pfile->about_to_expand_macro_p;
    const cpp_token *result = _cpp_lex_token_inline(pfile);
    if (result->type == CPP_NAME ? result->val.node.node->type != NT_VOID && !(result->flags & TF_NO_EXPAND)
                                 : result->type == CPP_COMMENT && pfile->state.in_directive)
      return get_token_slow(pfile, location, result, saved_about_to_expand);
    if (location != nullptr) {
      *location = result->src_loc;
      if (!CPP_OPTION(pfile, track_macro_expansion) && macro_of_context(pfile->context) != nullptr)
        *location = pfile->invocation_location;
      if (CPP_OPTION(pfile, traditional) && pfile->state.in_directive)
        *location = pfile->directive_line;
    }
    pfile->about_to_expand_macro_p = saved_about_to_expand;
    return result;
  }
  if (!context_has_tokens(context))
    return get_token_slow(pfile, location);
  const cpp_token *next = context->tokens_kind == TOKENS_KIND_DIRECT ? context->u.iso.first.token
                                                                     : *context->u.iso.first.ptoken;
  if (next->type == CPP_NAME || (next->flags & TF_PASTE_AFTER) ||
      (next->type == CPP_COMMENT && pfile->state.in_directive))
    return get_token_slow(pfile, location);
  location_t virt_loc;
  const cpp_token *result = consume_context_token(context, &virt_loc);
  if (location != nullptr) {
    if (virt_loc == 0)
      virt_loc = result->src_loc;
    *location = virt_loc;
    if (!CPP_OPTION(pfile, track_macro_expansion) && macro_of_context(context) != nullptr)
      *location = pfile->invocation_location;
    if (CPP_OPTION(pfile, traditional) && pfile->state.in_directive)
      *location = pfile->directive_line;
  }
  return result;
}

const cpp_token *cpp_get_token(cpp_reader *pfile) { return cpp_get_token_1(pfile, nullptr); }

const cpp_token *cpp_get_token_with_location(cpp_reader *pfile, location_t *loc) {
  return cpp_get_token_1(pfile, loc);
}

void cpp_scan_nooutput(cpp_reader *pfile) {
  pfile->buffer->return_at_eof = true;
  pfile->state.discarding_output++;
  pfile->state.prevent_expansion++;
  if (CPP_OPTION(pfile, traditional))
    while (_cpp_read_logical_line_trad(pfile)) {
    }
  else
    while (cpp_get_token(pfile)->type != CPP_EOF) {
    }
  pfile->state.discarding_output--;
  pfile->state.prevent_expansion--;
}

bool cpp_sys_macro_p(cpp_reader *pfile) {
  cpp_hashnode *node = macro_of_context(pfile->context);
  return node != nullptr && cpp_user_macro_p(node) && node->value.macro->syshdr;
}

// ---------------------------------------------------------------------------
// Definitions.

struct macro_arg_saved_data {
  cpp_hashnode *canonical_node;
  cpp_hashnode::_cpp_hashnode_value value;
  unsigned int type;
};

bool _cpp_save_parameter(cpp_reader *pfile, unsigned int n, cpp_hashnode *node, cpp_hashnode *spelling) {
  if (node->type == NT_MACRO_ARG) {
    cpp_error(pfile, CPP_DL_ERROR, "duplicate macro parameter \"%s\"", NODE_NAME(node));
    return false;
  }
  std::size_t needed = (n + 1) * sizeof(macro_arg_saved_data);
  if (needed > pfile->macro_buffer_len) {
    pfile->macro_buffer = (unsigned char *)xrealloc(pfile->macro_buffer, needed);
    pfile->macro_buffer_len = (unsigned int)needed;
  }
  macro_arg_saved_data *saved = (macro_arg_saved_data *)pfile->macro_buffer;
  saved[n].canonical_node = node;
  saved[n].value = node->value;
  saved[n].type = node->type;

  std::size_t len = (n + 1) * sizeof(cpp_hashnode *);
  if (BUFF_ROOM(pfile->a_buff) < len)
    _cpp_extend_buff(pfile, &pfile->a_buff, len);
  ((cpp_hashnode **)BUFF_FRONT(pfile->a_buff))[n] = spelling;

  node->type = NT_MACRO_ARG;
  node->value.arg_index = (unsigned short)(n + 1);
  return true;
}

void _cpp_unsave_parameters(cpp_reader *pfile, unsigned int n) {
  macro_arg_saved_data *saved = (macro_arg_saved_data *)pfile->macro_buffer;
  while (n--) {
    cpp_hashnode *node = saved[n].canonical_node;
    node->type = (node_type)saved[n].type;
    node->value = saved[n].value;
  }
}

// Reads the parameter list after "(", saving the parameters; *n_ptr counts
// them (also on failure, for _cpp_unsave_parameters).
static bool parse_params(cpp_reader *pfile, unsigned int *n_ptr, bool *varadic_ptr) {
  unsigned int nparms = 0;
  bool ok = false;
  for (bool prev_ident = false;;) {
    const cpp_token *token = _cpp_lex_token(pfile);
    switch (token->type) {
      case CPP_COMMENT:
        if (!CPP_OPTION(pfile, discard_comments_in_macro_exp))
          continue;
        [[fallthrough]];
      default:
      bad: {
        static const char *const msgs[5] = {
            "expected parameter name, found \"%s\"", "expected ',' or ')', found \"%s\"",
            "expected parameter name before end of line", "expected ')' before end of line",
            "expected ')' after \"...\""};
        unsigned int ix = prev_ident;
        const unsigned char *as_text = nullptr;
        if (*varadic_ptr)
          ix = 4;
        else if (token->type == CPP_EOF)
          ix += 2;
        else
          as_text = cpp_token_as_text(pfile, token);
        cpp_error(pfile, CPP_DL_ERROR, msgs[ix], as_text);
      }
        goto out;

      case CPP_NAME:
        if (prev_ident || *varadic_ptr)
          goto bad;
        prev_ident = true;
        if (!_cpp_save_parameter(pfile, nparms, token->val.node.node, token->val.node.spelling))
          goto out;
        nparms++;
        break;

      case CPP_CLOSE_PAREN:
        if (prev_ident || nparms == 0 || *varadic_ptr) {
          ok = true;
          goto out;
        }
        [[fallthrough]];
      case CPP_COMMA:
        if (!prev_ident || *varadic_ptr)
          goto bad;
        prev_ident = false;
        break;

      case CPP_ELLIPSIS:
        if (!prev_ident) {
          if (*varadic_ptr)
            goto bad;
          // An anonymous variadic parameter: __VA_ARGS__.
          _cpp_save_parameter(pfile, nparms, pfile->spec_nodes.n__VA_ARGS__, pfile->spec_nodes.n__VA_ARGS__);
          nparms++;
          pfile->state.va_args_ok = 1;
          if (!CPP_OPTION(pfile, c99) && CPP_OPTION(pfile, cpp_pedantic) && CPP_OPTION(pfile, warn_variadic_macros)) {
            if (CPP_OPTION(pfile, cplusplus))
              cpp_pedwarning(pfile, CPP_W_VARIADIC_MACROS, "anonymous variadic macros were introduced in C++11");
            else
              cpp_pedwarning(pfile, CPP_W_VARIADIC_MACROS, "anonymous variadic macros were introduced in C99");
          } else if (CPP_OPTION(pfile, cpp_warn_c90_c99_compat) > 0 && !CPP_OPTION(pfile, cplusplus)) {
            cpp_error(pfile, CPP_DL_WARNING, "anonymous variadic macros were introduced in C99");
          }
        } else if (CPP_OPTION(pfile, cpp_pedantic) && CPP_OPTION(pfile, warn_variadic_macros)) {
          if (CPP_OPTION(pfile, cplusplus))
            cpp_pedwarning(pfile, CPP_W_VARIADIC_MACROS, "ISO C++ does not permit named variadic macros");
          else
            cpp_pedwarning(pfile, CPP_W_VARIADIC_MACROS, "ISO C does not permit named variadic macros");
        }
        *varadic_ptr = true;
        break;
    }
  }
out:
  *n_ptr = nparms;
  return ok;
}

cpp_macro *_cpp_new_macro(cpp_reader *pfile, cpp_macro_kind kind, void *placement) {
  cpp_macro *macro = (cpp_macro *)placement;
  std::memset(macro, 0, offsetof(cpp_macro, exp));
  macro->line = pfile->directive_line;
  macro->parm.params = nullptr;
  macro->lazy = 0;
  macro->paramc = 0;
  macro->variadic = 0;
  macro->used = !CPP_OPTION(pfile, warn_unused_macros);
  macro->count = 0;
  macro->fun_like = 0;
  macro->extra_tokens = 0;
  macro->syshdr = pfile->buffer != nullptr && pfile->buffer->sysp != 0;
  macro->kind = kind;
  return macro;
}


// Under -Wtraditional: parameter names inside a string or character
// literal of the body.
static void check_trad_stringification(cpp_reader *pfile, const cpp_macro *macro, const cpp_string *text) {
  const unsigned char *p = text->text, *limit = text->text + text->len;
  while (p < limit) {
    if (!(ISIDNUM(*p) || (*p == '$' && CPP_OPTION(pfile, dollars_in_ident)))) {
      p++;
      continue;
    }
    const unsigned char *start = p;
    while (p < limit && (ISIDNUM(*p) || (*p == '$' && CPP_OPTION(pfile, dollars_in_ident))))
      p++;
    if (ISDIGIT(*start))
      continue;
    std::size_t len = (std::size_t)(p - start);
    for (unsigned int i = 0; i < macro->paramc; ++i) {
      const cpp_hashnode *node = macro->parm.params[i];
      if (NODE_LEN(node) == len && std::memcmp(NODE_NAME(node), start, len) == 0) {
        cpp_warning(pfile, CPP_W_TRADITIONAL, "macro argument \"%s\" would be stringified in traditional C",
                    NODE_NAME(node));
        break;
      }
    }
  }
}

static bool warn_of_redefinition(cpp_reader *pfile, cpp_hashnode *node, const cpp_macro *macro2) {
  if (node->flags & NF_WARN_REDEFINE)
    return true;
  if (cpp_builtin_macro_p(node))
    return CPP_OPTION(pfile, warn_builtin_macro_redefined) != 0;
  if (node->flags & NF_CONDITIONAL)
    return false;
  cpp_macro *macro1 = node->value.macro;
  if (macro1->lazy) {
    if (pfile->cb.user_lazy_macro)
      pfile->cb.user_lazy_macro(pfile, macro1, macro1->lazy - 1u);
    macro1->lazy = 0;
  }
  if (macro1->paramc != macro2->paramc || macro1->fun_like != macro2->fun_like ||
      macro1->variadic != macro2->variadic)
    return true;
  for (unsigned int i = 0; i < macro1->paramc; ++i)
    if (macro1->parm.params[i] != macro2->parm.params[i])
      return true;
  if (macro1->kind == cmk_traditional)
    return _cpp_expansions_different_trad(macro1, macro2);
  unsigned int c1 = macro_real_token_count(macro1), c2 = macro_real_token_count(macro2);
  if (c1 != c2)
    return true;
  for (unsigned int i = 0; i < c1; ++i)
    if (!_cpp_equiv_tokens(&macro1->exp.tokens[i], &macro2->exp.tokens[i]))
      return true;
  return false;
}

// The macro at the front of a_buff, with room after its have bytes for
// extra more.
static cpp_macro *reserve_room(cpp_reader *pfile, std::size_t have, std::size_t extra) {
  if (BUFF_ROOM(pfile->a_buff) < have + extra)
    _cpp_extend_buff(pfile, &pfile->a_buff, have + extra);
  return (cpp_macro *)BUFF_FRONT(pfile->a_buff);
}

// Lexes the next replacement token into the macro's array; a parameter
// becomes a CPP_MACRO_ARG.
static cpp_macro *lex_expansion_token(cpp_reader *pfile, cpp_macro *macro) {
  macro = reserve_room(pfile, offsetof(cpp_macro, exp.tokens) + macro->count * sizeof(cpp_token),
                       sizeof(cpp_token));
  cpp_token *saved_cur_token = pfile->cur_token;
  pfile->cur_token = &macro->exp.tokens[macro->count];
  cpp_token *token = _cpp_lex_direct(pfile);
  pfile->cur_token = saved_cur_token;
  if (token->type == CPP_NAME && token->val.node.node->type == NT_MACRO_ARG) {
    cpp_hashnode *spelling = token->val.node.spelling;
    token->type = CPP_MACRO_ARG;
    token->val.macro_arg.arg_no = token->val.node.node->value.arg_index;
    token->val.macro_arg.spelling = spelling;
  } else if (CPP_WTRADITIONAL(pfile) && macro->paramc > 0 &&
             (token->type == CPP_STRING || token->type == CPP_CHAR)) {
    check_trad_stringification(pfile, macro, &token->val.str);
  }
  return macro;
}

// Builds the record of a non-traditional definition; null after an error.
static cpp_macro *create_iso_definition(cpp_reader *pfile) {
  bool following_paste_op = false;
  const char *paste_op_error_msg = "'##' cannot appear at either end of a macro expansion";
  unsigned int num_extra_tokens = 0;
  unsigned int nparms = 0;
  cpp_hashnode **params = nullptr;
  bool varadic = false;
  bool ok = false;
  cpp_macro *macro = nullptr;

  // The first token is lexed outside the token runs.
  cpp_token first;
  cpp_token *saved_cur_token = pfile->cur_token;
  pfile->cur_token = &first;
  cpp_token *token = _cpp_lex_direct(pfile);
  pfile->cur_token = saved_cur_token;

  if (token->flags & TF_WHITE_BEFORE) {
    // Preceded by white space, so no parameter list.
  } else if (token->type == CPP_OPEN_PAREN) {
    if (!parse_params(pfile, &nparms, &varadic))
      goto out;
    params = (cpp_hashnode **)_cpp_commit_buff(pfile, sizeof(cpp_hashnode *) * nparms);
    token = nullptr;
  } else if (token->type != CPP_EOF && token->type != CPP_COMMENT) {
    // A kept comment separates the name from the body like white space.
    if (CPP_OPTION(pfile, c99)) {
      if (CPP_OPTION(pfile, cplusplus))
        cpp_error(pfile, CPP_DL_PEDWARN, "ISO C++11 requires whitespace after the macro name");
      else
        cpp_error(pfile, CPP_DL_PEDWARN, "ISO C99 requires whitespace after the macro name");
    } else {
      cpp_diagnostic_level level = CPP_DL_WARNING;
      switch (token->type) {
        case CPP_ATSIGN:
        case CPP_AT_NAME:
        case CPP_OBJC_STRING:
          level = CPP_DL_PEDWARN;
          break;
        case CPP_OTHER:
          if (std::strchr("!\"#%&'()*+,-./:;<=>?[\\]^{|}~", *token->val.str.text) == nullptr)
            level = CPP_DL_PEDWARN;
          break;
        default:
          break;
      }
      cpp_error(pfile, level, "missing whitespace after the macro name");
    }
  }

  macro = _cpp_new_macro(pfile, cmk_macro, reserve_room(pfile, 0, sizeof(cpp_macro)));
  if (token == nullptr) {
    macro->variadic = varadic;
    macro->paramc = (unsigned short)nparms;
    macro->parm.params = params;
    macro->fun_like = true;
  } else {
    // The token already read has its slot.
    macro->exp.tokens[0] = *token;
    token = &macro->exp.tokens[0];
    macro->count = 1;
  }

  for (vaopt_state vaopt_tracker(pfile, macro->variadic, true);; token = nullptr) {
    if (token == nullptr) {
      macro = lex_expansion_token(pfile, macro);
      token = &macro->exp.tokens[macro->count++];
    }

    // # in a function-like macro must be followed by a parameter.
    if (macro->count > 1 && token[-1].type == CPP_HASH && macro->fun_like) {
      if (token->type == CPP_MACRO_ARG) {
        unsigned short flags = token->flags;
        if (flags & TF_WHITE_BEFORE)
          flags |= TF_OP_WHITE;
        if (token[-1].flags & TF_DIGRAPH)
          flags |= TF_OP_DIGRAPH;
        flags &= ~TF_WHITE_BEFORE;
        flags |= TF_STRINGIFY;
        flags |= token[-1].flags & TF_WHITE_BEFORE;
        token->flags = flags;
        token[-1] = token[0];
        macro->count--;
        token = &macro->exp.tokens[macro->count - 1];
      } else if (CPP_OPTION(pfile, lang) != CLK_ASM) {
        cpp_error(pfile, CPP_DL_ERROR, "'#' is not followed by a macro parameter");
        goto out;
      }
    }

    if (token->type == CPP_EOF) {
      if (following_paste_op) {
        cpp_error(pfile, CPP_DL_ERROR, "%s", paste_op_error_msg);
        goto out;
      }
      if (!vaopt_tracker.completed())
        goto out;
      break;
    }

    if (token->type == CPP_PASTE) {
      if (macro->count == 1) {
        cpp_error(pfile, CPP_DL_ERROR, "%s", paste_op_error_msg);
        goto out;
      }
      if (following_paste_op) {
        // A ## after ##: kept, and moved to the end below.
        num_extra_tokens++;
        token->val.token_no = macro->count - 1;
      } else {
        --macro->count;
        token[-1].flags |= TF_PASTE_AFTER;
        if (token->flags & TF_DIGRAPH)
          token[-1].flags |= TF_OP_DIGRAPH;
        if (token->flags & TF_WHITE_BEFORE)
          token[-1].flags |= TF_OP_WHITE;
      }
      following_paste_op = true;
    } else {
      following_paste_op = false;
    }

    if (vaopt_tracker.update(token) == vaopt_state::ERROR)
      goto out;
  }

  // The end-of-line token is not part of the body.
  macro->count--;
  if (macro->count > 0)
    macro->exp.tokens[0].flags &= ~TF_WHITE_BEFORE;

  if (num_extra_tokens) {
    // The extra ## tokens go to the end, in order; the others keep theirs.
    unsigned int n = macro->count;
    cpp_token *temp = XNEWVEC(cpp_token, num_extra_tokens);
    unsigned int out_i = 0, extra_i = 0;
    for (unsigned int i = 0; i < n; ++i) {
      if (macro->exp.tokens[i].type == CPP_PASTE)
        temp[extra_i++] = macro->exp.tokens[i];
      else
        macro->exp.tokens[out_i++] = macro->exp.tokens[i];
    }
    std::memcpy(&macro->exp.tokens[out_i], temp, extra_i * sizeof(cpp_token));
    std::free(temp);
    macro->extra_tokens = 1;
  }

  macro = (cpp_macro *)_cpp_commit_buff(
      pfile, offsetof(cpp_macro, exp.tokens) + (macro->count ? macro->count : 1) * sizeof(cpp_token));
  ok = true;

out:
  pfile->state.va_args_ok = 0;
  _cpp_unsave_parameters(pfile, nparms);
  return ok ? macro : nullptr;
}

bool _cpp_create_definition(cpp_reader *pfile, cpp_hashnode *node) {
  cpp_macro *macro;
  if (CPP_OPTION(pfile, traditional))
    macro = _cpp_create_trad_definition(pfile);
  else
    macro = create_iso_definition(pfile);
  if (macro == nullptr)
    return false;

  if (cpp_macro_p(node)) {
    if (CPP_OPTION(pfile, warn_unused_macros))
      _cpp_warn_if_unused_macro(pfile, node, nullptr);
    if (warn_of_redefinition(pfile, node, macro)) {
      cpp_warning_reason reason =
          cpp_builtin_macro_p(node) && !(node->flags & NF_WARN_REDEFINE) ? CPP_W_BUILTIN_MACRO_REDEFINED : CPP_W_NONE;
      bool warned =
          cpp_pedwarning_with_line(pfile, reason, pfile->directive_line, 0, "\"%s\" redefined", NODE_NAME(node));
      if (warned && cpp_user_macro_p(node))
        cpp_error_with_line(pfile, CPP_DL_NOTE, node->value.macro->line, 0,
                            "this is the location of the previous definition");
    }
    _cpp_free_definition(node);
  }

  node->type = NT_USER_MACRO;
  node->value.macro = macro;
  if (!std::strncmp((const char *)NODE_NAME(node), "__STDC_", 7) &&
      std::strcmp((const char *)NODE_NAME(node), "__STDC_FORMAT_MACROS") &&
      std::strcmp((const char *)NODE_NAME(node), "__STDC_LIMIT_MACROS") &&
      std::strcmp((const char *)NODE_NAME(node), "__STDC_CONSTANT_MACROS"))
    node->flags |= NF_WARN_REDEFINE;
  node->flags &= ~NF_CONDITIONAL;
  return true;
}

void _cpp_free_definition(cpp_hashnode *node) {
  node->type = NT_VOID;
  node->value.macro = nullptr;
  node->flags &= ~(NF_DISABLED | NF_USED);
}

const unsigned char *cpp_macro_definition(cpp_reader *pfile, cpp_hashnode *node) {
  if (!cpp_user_macro_p(node)) {
    cpp_error(pfile, CPP_DL_ICE, "invalid hash type %d in cpp_macro_definition", node->type);
    return nullptr;
  }
  cpp_macro *macro = node->value.macro;
  unsigned int count = macro_real_token_count(macro);

  std::size_t len = NODE_LEN(node) * 10 + 2;
  if (macro->fun_like) {
    len += 4;
    for (unsigned int i = 0; i < macro->paramc; i++)
      len += NODE_LEN(macro->parm.params[i]) + 1;
  }
  if (CPP_OPTION(pfile, traditional)) {
    len += _cpp_replacement_text_len(macro);
  } else {
    for (unsigned int i = 0; i < count; i++) {
      const cpp_token *token = &macro->exp.tokens[i];
      if (token->type == CPP_MACRO_ARG)
        len += NODE_LEN(token->val.macro_arg.spelling) * 10;
      else
        len += cpp_token_len(token);
      len += 1 + 1 + 3;
    }
  }
  if (len > pfile->macro_buffer_len) {
    pfile->macro_buffer = (unsigned char *)xrealloc(pfile->macro_buffer, len);
    pfile->macro_buffer_len = (unsigned int)len;
  }

  unsigned char *buffer = pfile->macro_buffer;
  buffer = _cpp_spell_ident_ucns(buffer, node);
  if (macro->fun_like) {
    *buffer++ = '(';
    for (unsigned int i = 0; i < macro->paramc; i++) {
      cpp_hashnode *param = macro->parm.params[i];
      if (param != pfile->spec_nodes.n__VA_ARGS__) {
        std::memcpy(buffer, NODE_NAME(param), NODE_LEN(param));
        buffer += NODE_LEN(param);
      }
      if (i + 1 < macro->paramc)
        *buffer++ = ',';
      else if (macro->variadic) {
        *buffer++ = '.';
        *buffer++ = '.';
        *buffer++ = '.';
      }
    }
    *buffer++ = ')';
  }
  *buffer++ = ' ';

  if (CPP_OPTION(pfile, traditional)) {
    buffer = _cpp_copy_replacement_text(macro, buffer);
  } else {
    for (unsigned int i = 0; i < count; i++) {
      const cpp_token *token = &macro->exp.tokens[i];
      if (token->flags & TF_WHITE_BEFORE)
        *buffer++ = ' ';
      if (token->flags & TF_STRINGIFY)
        *buffer++ = '#';
      if (token->type == CPP_MACRO_ARG) {
        buffer = _cpp_spell_ident_ucns(buffer, token->val.macro_arg.spelling);
      } else {
        buffer = cpp_spell_token(pfile, token, buffer, true);
      }
      if (token->flags & TF_PASTE_AFTER) {
        *buffer++ = ' ';
        *buffer++ = '#';
        *buffer++ = '#';
      }
    }
  }
  *buffer = '\0';
  return pfile->macro_buffer;
}

int _cpp_warn_if_unused_macro(cpp_reader *pfile, cpp_hashnode *node, void *) {
  if (cpp_user_macro_p(node)) {
    cpp_macro *macro = node->value.macro;
    const line_map *map = linemap_lookup(pfile->line_table, macro->line);
    if (!macro->used && map != nullptr && !linemap_macro_expansion_map_p(map) &&
        MAIN_FILE_P((const line_map_ordinary *)map))
      cpp_warning_with_line(pfile, CPP_W_UNUSED_MACROS, macro->line, 0, "macro \"%s\" is not used",
                            NODE_NAME(node));
  }
  return 1;
}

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

void cpp_define_lazily(cpp_reader *pfile, cpp_hashnode *node, unsigned int num) {
  (void)pfile;
  cpp_macro *macro = node->value.macro;
  if (!cpp_user_macro_p(node) || num >= 255)
    fancy_abort(__FILE__, __LINE__, __func__);
  macro->lazy = (unsigned char)(num + 1);
}
