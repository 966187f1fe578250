// Traditional (pre-standard) preprocessing: logical lines copied to the
// output buffer with macros expanded as text.  Part of the preprocessor
// library; its entry points are declared in preprocessor/internal.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"

namespace {

// A function-like macro invocation being collected.  args[0] is where the
// first argument starts in the output, args[i] where argument i ends;
// argc counts the arguments seen, paramc the slots (1 for a built-in).
struct fun_macro {
  _cpp_buff *buff;
  std::size_t *args;
  cpp_hashnode *node;
  std::size_t offset;
  location_t line;
  unsigned int paramc;
  unsigned int argc;
};

// One block of a function-like replacement: text_len characters, then the
// parameter (1-based, 0 in the last block) whose argument follows.  Each
// block is padded to a multiple of 8 bytes.
struct block {
  std::uint32_t text_len;
  std::uint16_t arg_index;
  unsigned char text[1];
};

inline const unsigned char *&CUR(cpp_context *c) { return c->u.trad.cur; }
inline const unsigned char *&RLIMIT(cpp_context *c) { return c->u.trad.rlimit; }

const std::size_t BLOCK_HEADER_LEN = offsetof(block, text);

inline std::size_t block_len(std::size_t text_len) {
  return (text_len + BLOCK_HEADER_LEN + 7) & ~(std::size_t)7;
}

enum ls {
  ls_none = 0,
  ls_fun_open,
  ls_fun_close,
  ls_defined,
  ls_defined_close,
  ls_hash,
  ls_predicate,
  ls_answer,
  ls_has_include,
  ls_has_include_close
};

// A function-like macro met again as a context's macro deeper than this
// is taken for runaway recursion; shallower, it expands again.
const unsigned int MAX_TRAD_FUN_RECURSION = 20;

// How deeply a built-in's argument may be rescanned inside another's: each
// level is a few stack frames.  Shares the argument pre-expansion limit.
const unsigned int MAX_TRAD_BUILTIN_ARG_DEPTH = 1024;

// The line count advances past a newline the scanner consumed.
void start_next_line(cpp_reader *pfile) {
  // The physical line end that closes the text starts no line.
  if (pfile->buffer->next_line >= pfile->buffer->rlimit)
    return;
  line_maps *lt = pfile->line_table;
  linemap_line_start(lt, SOURCE_LINE(LINEMAPS_LAST_ORDINARY_MAP(lt), lt->highest_line) + 1, 0);
}

// Fetches the next line of an invocation's arguments: they never run from
// one buffer into the next, so the buffer stays for the line to be
// returned.
bool next_line_in_buffer(cpp_reader *pfile) {
  unsigned char saved = pfile->state.parsing_args;
  pfile->state.parsing_args = 1;
  bool ok = _cpp_get_fresh_line(pfile);
  pfile->state.parsing_args = saved;
  return ok;
}

// Makes room for n more characters, plus a closing "*/" and a NUL.
void check_output_buffer(cpp_reader *pfile, std::size_t n) {
  if (n + 3 > (std::size_t)(pfile->out.limit - pfile->out.cur)) {
    std::size_t size = (std::size_t)(pfile->out.cur - pfile->out.base);
    std::size_t new_size = (size + n + 3) * 3 / 2;
    pfile->out.base = (unsigned char *)xrealloc(pfile->out.base, new_size);
    pfile->out.limit = pfile->out.base + new_size;
    pfile->out.cur = pfile->out.base + size;
  }
}

// Skips a comment in a macro's text; true when it was unterminated
// (stopping at the newline that ends the text).  A newline before that
// one is the comment's own: a definition's comment that ran over lines.
bool skip_macro_block_comment(cpp_reader *pfile) {
  const unsigned char *cur = pfile->buffer->cur;
  const unsigned char *text_end = RLIMIT(pfile->context) - 1;
  cur++;
  if (*cur == '/')
    cur++;
  while (!(*cur++ == '/' && cur[-2] == '*'))
    if (cur[-1] == '\n' && cur - 1 >= text_end) {
      pfile->buffer->cur = cur - 1;
      return true;
    }
  pfile->buffer->cur = cur;
  return false;
}

// cur points at the '*' after '/'; returns the position to continue from.
const unsigned char *copy_comment(cpp_reader *pfile, const unsigned char *cur, int in_define) {
  cpp_buffer *buffer = pfile->buffer;
  location_t src_loc = pfile->line_table->highest_line;
  buffer->cur = cur;
  bool unterminated;
  _cpp_comment_text comment = {cur - 1, 0, nullptr};
  if (pfile->context->prev != nullptr) {
    unterminated = skip_macro_block_comment(pfile);
    comment.len = (std::size_t)(buffer->cur - comment.text);
  } else {
    unterminated = _cpp_skip_block_comment(pfile, &comment);
  }
  if (unterminated)
    cpp_error_with_line(pfile, CPP_DL_ERROR, src_loc, 0, "unterminated comment");

  if (pfile->state.in_directive && !in_define) {
    // A comment in a directive other than #define is one blank.
    pfile->out.cur[-1] = ' ';
  } else if (CPP_OPTION(pfile, discard_comments) && !(in_define && !CPP_OPTION(pfile, discard_comments_in_macro_exp))) {
    pfile->out.cur--;
  } else if (in_define && CPP_OPTION(pfile, discard_comments_in_macro_exp)) {
    pfile->out.cur--;
  } else {
    // The '/' is in the output already.
    std::size_t len = comment.len - 1;
    check_output_buffer(pfile, len);
    std::memcpy(pfile->out.cur, comment.text + 1, len);
    pfile->out.cur += len;
    if (unterminated) {
      *pfile->out.cur++ = '*';
      *pfile->out.cur++ = '/';
    }
  }
  _cpp_release_comment_text(pfile, &comment);
  return buffer->cur;
}

// Copies blanks (and comments when skip_comments) to the output; the
// context position stops at the first other character.
void skip_whitespace(cpp_reader *pfile, int skip_comments) {
  cpp_context *context = pfile->context;
  const unsigned char *cur = context->u.trad.cur;
  unsigned char *out = pfile->out.cur;
  for (;;) {
    unsigned char c = *cur++;
    *out++ = c;
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0')
      continue;
    if (c == '/' && *cur == '*' && skip_comments) {
      pfile->out.cur = out;
      cur = copy_comment(pfile, cur, false);
      if (!context->prev) {
        RLIMIT(context) = pfile->buffer->rlimit;
        check_output_buffer(pfile, (std::size_t)(RLIMIT(context) - cur));
      }
      out = pfile->out.cur;
      continue;
    }
    out--;
    break;
  }
  context->u.trad.cur = cur - 1;
  pfile->out.cur = out;
}

inline bool is_idchar_trad(cpp_reader *pfile, unsigned char c) {
  return ISIDNUM(c) || (c == '$' && CPP_OPTION(pfile, dollars_in_ident));
}

inline bool is_idstart_trad(cpp_reader *pfile, unsigned char c) {
  return ISIDST(c) || (c == '$' && CPP_OPTION(pfile, dollars_in_ident));
}

// Copies the identifier at cur to the output and interns it.
cpp_hashnode *lex_identifier(cpp_reader *pfile, const unsigned char *cur) {
  const unsigned char *start = cur;
  unsigned char *out = pfile->out.cur;
  do
    *out++ = *cur++;
  while (is_idchar_trad(pfile, *cur));
  std::size_t len = (std::size_t)(out - pfile->out.cur);
  cpp_hashnode *result = HT_NODE_TO_CPP(ht_lookup(pfile->hash_table, start, len, HT_ALLOC));
  pfile->out.cur = out;
  pfile->context->u.trad.cur = cur;
  return result;
}

inline bool fun_like_macro(cpp_hashnode *node) {
  if (cpp_builtin_macro_p(node))
    return node->value.builtin == BT_HAS_ATTRIBUTE;
  return node->value.macro->fun_like;
}

bool recursive_macro(cpp_reader *pfile, cpp_hashnode *node) {
  bool recursing = (node->flags & NF_DISABLED) != 0;
  if (recursing && fun_like_macro(node)) {
    unsigned int depth = 0;
    cpp_context *context = pfile->context;
    do {
      depth++;
      if (context->c.macro == node && depth > MAX_TRAD_FUN_RECURSION)
        break;
      context = context->prev;
    } while (context != nullptr);
    recursing = context != nullptr;
  }
  if (recursing)
    cpp_error(pfile, CPP_DL_ERROR, "detected recursion whilst expanding macro \"%s\"", NODE_NAME(node));
  return recursing;
}

void maybe_start_funlike(cpp_reader *pfile, cpp_hashnode *node, const unsigned char *start, fun_macro *macro) {
  unsigned int n = cpp_builtin_macro_p(node) ? 1 : node->value.macro->paramc;
  if (macro->buff != nullptr)
    _cpp_release_buff(pfile, macro->buff);
  macro->buff = _cpp_get_buff(pfile, (n + 1) * sizeof(std::size_t));
  macro->args = (std::size_t *)BUFF_FRONT(macro->buff);
  macro->node = node;
  macro->offset = (std::size_t)(start - pfile->out.base);
  macro->paramc = n;
  macro->argc = 0;
  macro->line = pfile->line_table->highest_line;
}

void save_argument(fun_macro *macro, std::size_t offset) {
  macro->argc++;
  if (macro->argc <= macro->paramc)
    macro->args[macro->argc] = offset;
}

// The test-only budget also bounds traditional expansion: once the text
// pushed exceeds it, one error and no further expansion.
bool trad_over_budget(cpp_reader *pfile, std::size_t len) {
  if (_cpp_macro_token_budget == 0)
    return false;
  if (pfile->budget_exhausted)
    return true;
  pfile->trad_budget_used += len;
  if (pfile->trad_budget_used > _cpp_macro_token_budget) {
    cpp_error(pfile, CPP_DL_ERROR, "macro expansion exceeds the token budget");
    pfile->budget_exhausted = true;
    return true;
  }
  return false;
}

void push_replacement_text(cpp_reader *pfile, cpp_hashnode *node) {
  std::size_t len;
  const unsigned char *text;
  if (cpp_builtin_macro_p(node)) {
    text = _cpp_builtin_macro_text(pfile, node, 0);
    len = std::strlen((const char *)text);
    unsigned char *buf = _cpp_unaligned_alloc(pfile, len + 1);
    std::memcpy(buf, text, len);
    buf[len] = '\n';
    text = buf;
  } else {
    cpp_macro *macro = node->value.macro;
    macro->used = 1;
    text = macro->exp.text;
    len = macro->count;
  }
  _cpp_push_text_context(pfile, node, text, len);
}

void replace_args_and_push(cpp_reader *pfile, fun_macro *fmacro);
void save_replacement_text(cpp_reader *pfile, cpp_macro *macro, unsigned int arg_index);
bool scan_out_logical_line(cpp_reader *pfile, cpp_macro *macro, bool builtin_macro_arg);

// The built-in's argument rescanned in place, its value pushed as text.
bool fun_like_macro_builtin(cpp_reader *pfile, cpp_hashnode *node, const unsigned char *base, std::size_t len) {
  if (pfile->arg_expansion_depth >= MAX_TRAD_BUILTIN_ARG_DEPTH) {
    // Too deep: the value is 0, so the levels outside see a plain
    // argument and the error is given once.
    if (!pfile->arg_depth_reported) {
      cpp_error(pfile, CPP_DL_ERROR, "macro arguments nested too deeply");
      pfile->arg_depth_reported = true;
    }
    pfile->trad_arg_too_deep = true;
    static const unsigned char zero[] = "0\n";
    _cpp_push_text_context(pfile, node, zero, 2);
    return true;
  }
  pfile->arg_expansion_depth++;
  std::size_t out_len = (std::size_t)(pfile->out.cur - pfile->out.base);
  unsigned char *buf = (unsigned char *)xmalloc(len + 3);
  buf[0] = '(';
  std::memcpy(buf + 1, base, len);
  buf[len + 1] = '\n';
  buf[len + 2] = '\0';

  cpp_buffer *buffer = pfile->buffer;
  const unsigned char *saved_cur = buffer->cur, *saved_rlimit = buffer->rlimit, *saved_line_base = buffer->line_base;
  const unsigned char *saved_next_line = buffer->next_line;
  bool saved_need_line = buffer->need_line;
  cpp_context *saved_prev = pfile->context->prev;
  const unsigned char *saved_ctx_cur = pfile->context->u.trad.cur;
  const unsigned char *saved_ctx_rlimit = pfile->context->u.trad.rlimit;
  unsigned char saved_in_directive = pfile->state.in_directive;
  // The rescan reads as a directive; its messages stand at the line that
  // holds the built-in, not at the directive line of some earlier one.
  location_t saved_directive_line = pfile->directive_line;
  if (!saved_in_directive)
    pfile->directive_line = pfile->line_table->highest_line;
  unsigned int saved_cur_note = buffer->cur_note, saved_notes_used = buffer->notes_used;

  buffer->cur = buf;
  buffer->line_base = buf;
  buffer->rlimit = buf + len + 1;
  buffer->next_line = buffer->rlimit + 1;
  buffer->need_line = false;
  buffer->cur_note = buffer->notes_used = 0;
  pfile->state.in_directive = 1;
  pfile->context->prev = nullptr;
  pfile->context->u.trad.cur = buf;
  pfile->context->u.trad.rlimit = buf + len + 1;

  scan_out_logical_line(pfile, nullptr, true);

  // The scanned text becomes the line the lexer reads the operand from.
  std::size_t scanned = (std::size_t)(pfile->out.cur - pfile->out.base) - out_len;
  unsigned char *line = (unsigned char *)xmalloc(scanned + 2);
  std::memcpy(line, pfile->out.base + out_len, scanned);
  line[scanned] = '\n';
  line[scanned + 1] = '\0';
  buffer->cur = line;
  buffer->line_base = line;
  buffer->rlimit = line + scanned;
  buffer->next_line = line + scanned + 1;
  pfile->out.cur = pfile->out.base + out_len;
  pfile->context->prev = nullptr;

  // Read like an overlay: the line's notes belong to the real text.
  cpp_buffer *saved_overlaid = pfile->overlaid_buffer;
  pfile->overlaid_buffer = buffer;
  pfile->state.prevent_expansion++;
  const unsigned char *text = (const unsigned char *)"0";
  if (!pfile->trad_arg_too_deep)
    text = _cpp_builtin_macro_text(pfile, node, 0);
  pfile->state.prevent_expansion--;
  pfile->overlaid_buffer = saved_overlaid;

  buffer->cur = saved_cur;
  buffer->rlimit = saved_rlimit;
  buffer->line_base = saved_line_base;
  buffer->next_line = saved_next_line;
  buffer->need_line = saved_need_line;
  buffer->cur_note = saved_cur_note;
  buffer->notes_used = saved_notes_used;
  pfile->state.in_directive = saved_in_directive;
  pfile->directive_line = saved_directive_line;
  pfile->context->prev = saved_prev;
  pfile->context->u.trad.cur = saved_ctx_cur;
  pfile->context->u.trad.rlimit = saved_ctx_rlimit;
  std::free(buf);
  std::free(line);
  pfile->arg_expansion_depth--;
  if (pfile->arg_expansion_depth == 0)
    pfile->trad_arg_too_deep = false;

  std::size_t tlen = std::strlen((const char *)text);
  unsigned char *value = _cpp_unaligned_alloc(pfile, tlen + 1);
  std::memcpy(value, text, tlen);
  value[tlen] = '\n';
  _cpp_push_text_context(pfile, node, value, tlen + 1);
  return true;
}

// Held lines.  A function-like macro's name that ends a line is not yet
// known to be an invocation: the scan reads on for a "(" over blank lines
// and comments.  When something else comes, the line break after the name
// must stay where it was, or the name would run into the next line's text
// (and a directive there would be taken for text).  The lines read past
// cannot be read again, so what the scan made of them is held and handed
// out as lines of their own.

// Notes a line end passed while looking for the "(": the next line's text
// starts at output offset at.
void hold_line_end(cpp_reader *pfile, std::size_t at) {
  auto &held = pfile->trad_held;
  if (held.count == held.alloc) {
    held.alloc = held.alloc ? held.alloc * 2 : 16;
    held.lines = (trad_held_line *)xrealloc(held.lines, held.alloc * sizeof *held.lines);
  }
  held.lines[held.count].start = at;
  held.lines[held.count].line = pfile->line_table->highest_line;
  held.count++;
  held.line_start = pfile->buffer->cur;
}

// No "(" came: the output up to end holds the name's line and then the
// lines read past.  The name's line stays in the output alone; the rest is
// held.  With resume the scan stopped at pos, inside the last line.
void hold_lines_read_past(cpp_reader *pfile, std::size_t end, const unsigned char *pos, bool resume) {
  auto &held = pfile->trad_held;
  std::size_t first = held.lines[0].start;
  held.len = end - first;
  if (held.len > held.size) {
    held.size = held.len;
    held.text = (unsigned char *)xrealloc(held.text, held.size);
  }
  if (held.len != 0)
    std::memcpy(held.text, pfile->out.base + first, held.len);
  for (std::size_t i = 0; i < held.count; i++)
    held.lines[i].start -= first;
  held.next = 0;
  held.resume = resume;
  held.at_line_start = resume && pos == held.line_start;
  pfile->out.cur = pfile->out.base + first;
}

// Puts held entry i in the output as the current line's text.
void take_held_line(cpp_reader *pfile, std::size_t i) {
  auto &held = pfile->trad_held;
  std::size_t start = held.lines[i].start;
  std::size_t end = i + 1 < held.count ? held.lines[i + 1].start : held.len;
  pfile->out.cur = pfile->out.base;
  if (end > start) {
    check_output_buffer(pfile, end - start);
    std::memcpy(pfile->out.cur, held.text + start, end - start);
    pfile->out.cur += end - start;
  }
  pfile->out.first_line = held.lines[i].line;
}

// Returns the next complete held line, if there is one.
bool next_held_line(cpp_reader *pfile) {
  auto &held = pfile->trad_held;
  std::size_t complete = held.count - (held.resume ? 1 : 0);
  if (held.next < complete) {
    take_held_line(pfile, held.next++);
    return true;
  }
  if (!held.resume)
    held.count = 0;
  return false;
}

bool scan_out_logical_line(cpp_reader *pfile, cpp_macro *macro, bool builtin_macro_arg) {
  bool result = true;
  cpp_context *context;
  const unsigned char *cur;
  unsigned char *out;
  fun_macro fmacro;
  unsigned int c, paren_depth = 0, quote;
  ls lex_state = ls_none;
  // Set while a function-like macro's name waits for its "(" on a later
  // line: the line ends passed are in trad_held.
  bool reading_past = false;
  bool header_ok;
  const unsigned char *start_of_input_line;

  fmacro.buff = nullptr;
  fmacro.args = nullptr;
  fmacro.node = nullptr;
  fmacro.offset = 0;
  fmacro.line = 0;
  fmacro.paramc = 0;
  fmacro.argc = 0;

  quote = 0;
  header_ok = pfile->state.angled_headers;
  CUR(pfile->context) = pfile->buffer->cur;
  RLIMIT(pfile->context) = pfile->buffer->rlimit;
  start_of_input_line = pfile->buffer->cur;
  if (!builtin_macro_arg) {
    pfile->out.cur = pfile->out.base;
    pfile->out.first_line = pfile->line_table->highest_line;
    if (pfile->trad_held.resume) {
      // The line whose start was held goes on where its scan stopped.
      take_held_line(pfile, pfile->trad_held.count - 1);
      if (!pfile->trad_held.at_line_start)
        start_of_input_line = nullptr;
      pfile->trad_held.count = 0;
      pfile->trad_held.resume = false;
    }
  }

new_context:
  context = pfile->context;
  cur = CUR(context);
  check_output_buffer(pfile, (std::size_t)(RLIMIT(context) - cur));
  out = pfile->out.cur;

  for (;;) {
    if (!context->prev && !builtin_macro_arg && cur >= pfile->buffer->notes[pfile->buffer->cur_note].pos) {
      pfile->buffer->cur = cur;
      _cpp_process_line_notes(pfile, false);
    }
    c = *cur++;
    *out++ = (unsigned char)c;

    if (reading_past && !(c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0' || c == '\n' || c == '(' ||
                          (c == '/' && *cur == '*'))) {
      // The name that ended an earlier line is no invocation: that line
      // ends after it, and the next call goes on scanning from here.
      out--;
      cur--;
      pfile->buffer->cur = cur;
      pfile->buffer->need_line = false;
      hold_lines_read_past(pfile, (std::size_t)(out - pfile->out.base), cur, true);
      reading_past = false;
      out = pfile->out.cur;
      goto done;
    }

    switch (c) {
      case ' ':
      case '\t':
      case '\f':
      case '\v':
      case '\0':
        continue;

      case '\n':
        // A macro's text ends in a newline: the text context ends there.
        if (context->prev) {
          pfile->out.cur = out - 1;
          _cpp_pop_context(pfile);
          goto new_context;
        }
        pfile->buffer->cur = cur - 1;
        out--;
        if (builtin_macro_arg)
          goto done;
        pfile->buffer->need_line = true;
        start_next_line(pfile);
        if ((lex_state == ls_fun_open || lex_state == ls_fun_close) && !pfile->state.in_directive &&
            next_line_in_buffer(pfile)) {
          // Arguments run on; the newline becomes a blank.
          if (lex_state == ls_fun_close)
            *out++ = ' ';
          else {
            hold_line_end(pfile, (std::size_t)(out - pfile->out.base));
            reading_past = true;
          }
          pfile->out.cur = out;
          CUR(context) = pfile->buffer->cur;
          RLIMIT(context) = pfile->buffer->rlimit;
          goto new_context;
        }
        goto done;

      case '<':
        if (header_ok)
          quote = '>';
        break;
      case '>':
        if (c == quote)
          quote = 0;
        break;

      case '"':
      case '\'':
        if (c == quote)
          quote = 0;
        else if (!quote)
          quote = c;
        break;

      case '\\':
        // Skip escaped quotes here, and a doubled backslash.
        if (*cur == '\\' || *cur == '"' || *cur == '\'')
          *out++ = *cur++;
        break;

      case '/':
        if (!quote && *cur == '*') {
          pfile->out.cur = out;
          cur = copy_comment(pfile, cur, macro != nullptr);
          // A comment at the base may end on a later line: room for the
          // rest of that one.
          if (!context->prev) {
            RLIMIT(context) = pfile->buffer->rlimit;
            check_output_buffer(pfile, (std::size_t)(RLIMIT(context) - cur));
          }
          out = pfile->out.cur;
          continue;
        }
        break;

      case '_':
      case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
      case 'g': case 'h': case 'i': case 'j': case 'k': case 'l':
      case 'm': case 'n': case 'o': case 'p': case 'q': case 'r':
      case 's': case 't': case 'u': case 'v': case 'w': case 'x':
      case 'y': case 'z':
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
      case 'G': case 'H': case 'I': case 'J': case 'K': case 'L':
      case 'M': case 'N': case 'O': case 'P': case 'Q': case 'R':
      case 'S': case 'T': case 'U': case 'V': case 'W': case 'X':
      case 'Y': case 'Z':
        if (!pfile->state.skipping && (quote == 0 || macro)) {
          cpp_hashnode *node;
          unsigned char *out_start = out - 1;
          pfile->out.cur = out_start;
          node = lex_identifier(pfile, cur - 1);
          out = pfile->out.cur;
          cur = CUR(context);

          if (cpp_macro_p(node) && (lex_state == ls_none || lex_state == ls_fun_open) &&
              !pfile->state.prevent_expansion) {
            // Macros invalidate the controlling macro of a header.
            pfile->mi_valid = false;
            if (fun_like_macro(node)) {
              maybe_start_funlike(pfile, node, out_start, &fmacro);
              lex_state = ls_fun_open;
              fmacro.line = pfile->line_table->highest_line;
              continue;
            } else if (!recursive_macro(pfile, node) &&
                       !trad_over_budget(pfile, cpp_builtin_macro_p(node) ? 1 : node->value.macro->count)) {
              // Remove the object-like macro's name from the output, and
              // push its replacement text.
              pfile->out.cur = out_start;
              push_replacement_text(pfile, node);
              lex_state = ls_none;
              goto new_context;
            }
          } else if (macro && node->type == NT_MACRO_ARG) {
            // A parameter: the text so far is a block followed by it.
            pfile->out.cur = out_start;
            save_replacement_text(pfile, macro, node->value.arg_index);
            out = pfile->out.base;
          } else if (lex_state == ls_hash) {
            lex_state = ls_predicate;
            continue;
          } else if (pfile->state.in_expression && node == pfile->spec_nodes.n_defined) {
            lex_state = ls_defined;
            continue;
          } else if (pfile->state.in_expression &&
                     (node == pfile->spec_nodes.n__has_include__ || node == pfile->spec_nodes.n__has_include_next__)) {
            lex_state = ls_has_include;
            continue;
          }
        }
        break;

      case '(':
        if (quote == 0) {
          paren_depth++;
          if (lex_state == ls_fun_open) {
            // The lines read past belong to the invocation.
            if (reading_past) {
              pfile->trad_held.count = 0;
              reading_past = false;
            }
            if (recursive_macro(pfile, fmacro.node))
              lex_state = ls_none;
            else {
              // The invocation stays in the output until its arguments
              // are accepted; the first one starts after the "(".
              lex_state = ls_fun_close;
              paren_depth = 1;
              fmacro.args[0] = (std::size_t)(out - pfile->out.base);
            }
          } else if (lex_state == ls_predicate)
            lex_state = ls_answer;
          else if (lex_state == ls_defined)
            lex_state = ls_defined_close;
          else if (lex_state == ls_has_include)
            lex_state = ls_has_include_close;
        }
        break;

      case ',':
        if (quote == 0 && lex_state == ls_fun_close && paren_depth == 1)
          save_argument(&fmacro, (std::size_t)(out - pfile->out.base));
        break;

      case ')':
        if (quote == 0) {
          paren_depth--;
          if (lex_state == ls_fun_close && paren_depth == 0) {
            if (cpp_builtin_macro_p(fmacro.node)) {
              // Only the built-in has_attribute-like macros get here.
              pfile->out.cur = out;
              save_argument(&fmacro, (std::size_t)(out - pfile->out.base));
              lex_state = ls_none;
              // A built-in takes one argument and has no definition to
              // point at.
              cpp_macro builtin_shape;
              std::memset(&builtin_shape, 0, sizeof builtin_shape);
              builtin_shape.paramc = 1;
              builtin_shape.fun_like = 1;
              if (!_cpp_arguments_ok(pfile, &builtin_shape, fmacro.node, fmacro.argc))
                break;
              // The argument was written from the name's position on, up
              // to the closing ")".
              std::size_t arg_start = fmacro.args[0];
              std::size_t arg_end = fmacro.args[1];
              std::size_t alen = arg_end > arg_start ? arg_end - arg_start : 0;
              unsigned char *argtext = (unsigned char *)xmalloc(alen + 1);
              std::memcpy(argtext, pfile->out.base + arg_start, alen);
              pfile->out.cur = pfile->out.base + fmacro.offset;
              CUR(context) = cur;
              bool pushed = fun_like_macro_builtin(pfile, fmacro.node, argtext, alen);
              std::free(argtext);
              if (pushed)
                goto new_context;
              pfile->out.cur = out;
              break;
            }
            cpp_macro *m = fmacro.node->value.macro;
            m->used = 1;
            lex_state = ls_none;
            save_argument(&fmacro, (std::size_t)(out - pfile->out.base));

            // A single empty argument counts as none for a macro without
            // parameters.
            if (fmacro.argc == 1 && m->paramc == 0 && (std::size_t)(out - pfile->out.base) == fmacro.args[0] + 1)
              fmacro.argc = 0;

            if (_cpp_arguments_ok(pfile, m, fmacro.node, fmacro.argc) &&
                !trad_over_budget(pfile, m->count + (std::size_t)(out - pfile->out.base) - fmacro.offset)) {
              // Remove the macro's invocation from the output, and push
              // its replacement text.
              pfile->out.cur = pfile->out.base + fmacro.offset;
              CUR(context) = cur;
              replace_args_and_push(pfile, &fmacro);
              goto new_context;
            }
          } else if (lex_state == ls_answer || lex_state == ls_defined_close || lex_state == ls_has_include_close)
            lex_state = ls_none;
        }
        break;

      case '#':
        if (cur - 1 == start_of_input_line && !context->prev && !pfile->state.in_directive) {
          // A directive.  With the # in the first column only.
          pfile->out.cur = out;
          CUR(context) = cur;
          skip_whitespace(pfile, true);
          cur = CUR(context);
          out = pfile->out.cur;
          if (*cur == '\n') {
            // The null directive.
            pfile->buffer->cur = cur;
            pfile->buffer->need_line = true;
            start_next_line(pfile);
            result = false;
            goto done;
          }
          bool do_it = false;
          if (ISDIGIT(*cur))
            do_it = CPP_OPTION(pfile, lang) != CLK_ASM;
          else if (is_idstart_trad(pfile, *cur)) {
            // Lex the name only to look it up.
            const unsigned char *p = cur;
            while (is_idchar_trad(pfile, *p))
              p++;
            cpp_hashnode *dname =
                HT_NODE_TO_CPP(ht_lookup(pfile->hash_table, cur, (std::size_t)(p - cur), HT_ALLOC));
            do_it = dname->is_directive || CPP_OPTION(pfile, lang) != CLK_ASM;
          } else
            do_it = CPP_OPTION(pfile, lang) != CLK_ASM;
          if (do_it) {
            pfile->buffer->cur = cur;
            _cpp_handle_directive(pfile, false);
            result = false;
            goto done;
          }
          // Assembler text: the # stays.
          pfile->out.cur = out;
          continue;
        }
        if (pfile->state.in_expression) {
          lex_state = ls_hash;
          continue;
        }
        break;

      default:
        break;
    }

    // Only a header name's first character may be "<".
    header_ok = false;
    if (!pfile->state.in_directive)
      pfile->mi_valid = false;
    if (lex_state == ls_none)
      continue;
    // Some of these transitions of state are syntax errors; the parser
    // reports them later.
    if (lex_state == ls_fun_open)
      // The name was not followed by "(".
      lex_state = ls_none;
    else if (lex_state == ls_hash || lex_state == ls_predicate || lex_state == ls_defined ||
             lex_state == ls_has_include)
      lex_state = ls_none;
  }

done:
  if (reading_past) {
    // The input ended while the name still waited for its "(".
    hold_lines_read_past(pfile, (std::size_t)(out - pfile->out.base), nullptr, false);
    out = pfile->out.cur;
  }
  if (fmacro.buff != nullptr)
    _cpp_release_buff(pfile, fmacro.buff);
  if (lex_state == ls_fun_close)
    cpp_error_with_line(pfile, CPP_DL_ERROR, fmacro.line, 0, "unterminated argument list invoking macro \"%s\"",
                        NODE_NAME(fmacro.node));
  pfile->out.cur = out;
  return result;
}

}  // namespace

namespace {

// Pushes the replacement of a function-like invocation: the blocks with
// each argument's text in place of its parameter.  Inside a string
// literal of the macro's text an argument's double quotes are escaped,
// and backslashes inside the argument's own strings doubled.
void replace_args_and_push(cpp_reader *pfile, fun_macro *fmacro) {
  cpp_macro *macro = fmacro->node->value.macro;
  if (macro->paramc == 0) {
    _cpp_push_text_context(pfile, fmacro->node, macro->exp.text, macro->count);
    return;
  }
  // First the size: an escaped argument may double.
  std::size_t len = 0;
  const unsigned char *exp = macro->exp.text;
  for (;;) {
    const block *b = (const block *)exp;
    len += b->text_len;
    if (b->arg_index == 0)
      break;
    std::size_t arglen = fmacro->args[b->arg_index] - fmacro->args[b->arg_index - 1] - 1;
    len += arglen * 2;
    exp += block_len(b->text_len);
  }
  _cpp_buff *buff = _cpp_get_buff(pfile, len + 1);
  unsigned char *p = BUFF_FRONT(buff);
  bool cxtquote = false;
  exp = macro->exp.text;
  for (;;) {
    const block *b = (const block *)exp;
    for (std::uint32_t i = 0; i < b->text_len; i++) {
      if (b->text[i] == '"')
        cxtquote = !cxtquote;
      *p++ = b->text[i];
    }
    if (b->arg_index == 0)
      break;
    const unsigned char *in = pfile->out.base + fmacro->args[b->arg_index - 1];
    std::size_t arglen = fmacro->args[b->arg_index] - fmacro->args[b->arg_index - 1] - 1;
    bool argquote = false;
    for (std::size_t i = 0; i < arglen; i++) {
      unsigned char c = in[i];
      if (cxtquote && c == '"') {
        if (i > 0 && in[i - 1] != '\\')
          argquote = !argquote;
        *p++ = '\\';
      } else if (cxtquote && argquote && c == '\\')
        *p++ = '\\';
      *p++ = c;
    }
    exp += block_len(b->text_len);
  }
  // The context's text ends in a newline, like every macro's.
  *p++ = '\n';
  _cpp_push_text_context(pfile, fmacro->node, BUFF_FRONT(buff), (std::size_t)(p - BUFF_FRONT(buff)));
  pfile->context->buff = buff;
}

// Saves the output so far as a block before parameter arg_index (0: the
// final block), or the whole text of a macro without parameters.
void save_replacement_text(cpp_reader *pfile, cpp_macro *macro, unsigned int arg_index) {
  std::size_t len = (std::size_t)(pfile->out.cur - pfile->out.base);
  if (macro->paramc == 0) {
    unsigned char *exp = _cpp_unaligned_alloc(pfile, len + 1);
    std::memcpy(exp, pfile->out.base, len);
    exp[len] = '\n';
    macro->exp.text = exp;
    macro->count = (unsigned int)(len + 1);
    return;
  }
  std::size_t blen = block_len(len);
  if (BUFF_ROOM(pfile->a_buff) < macro->count + blen)
    _cpp_extend_buff(pfile, &pfile->a_buff, macro->count + blen);
  unsigned char *exp = BUFF_FRONT(pfile->a_buff);
  block *b = (block *)(exp + macro->count);
  std::memset(b, 0, blen);
  macro->count += (unsigned int)blen;
  b->text_len = (std::uint32_t)len;
  b->arg_index = (std::uint16_t)arg_index;
  std::memcpy(b->text, pfile->out.base, len);
  pfile->out.cur = pfile->out.base;
  if (arg_index == 0) {
    macro->exp.text = _cpp_commit_buff(pfile, macro->count);
  }
}

// Reads the parameter list after "("; false on a syntax error.  *n_ptr
// counts the parameters saved (also on failure, to restore them).
bool scan_parameters(cpp_reader *pfile, unsigned int *n_ptr) {
  const unsigned char *cur = CUR(pfile->context) + 1;
  bool ok;
  unsigned int nparms = 0;
  for (;;) {
    CUR(pfile->context) = cur;
    skip_whitespace(pfile, true);
    cur = CUR(pfile->context);
    if (is_idstart_trad(pfile, *cur)) {
      const unsigned char *start = cur;
      while (is_idchar_trad(pfile, *cur))
        cur++;
      cpp_hashnode *id = HT_NODE_TO_CPP(ht_lookup(pfile->hash_table, start, (std::size_t)(cur - start), HT_ALLOC));
      ok = false;
      if (!_cpp_save_parameter(pfile, nparms, id, id))
        break;
      nparms++;
      CUR(pfile->context) = cur;
      skip_whitespace(pfile, true);
      cur = CUR(pfile->context);
      if (*cur == ',') {
        cur++;
        continue;
      }
      ok = *cur == ')';
      break;
    }
    ok = *cur == ')' && nparms == 0;
    break;
  }
  *n_ptr = nparms;
  if (!ok)
    cpp_error(pfile, CPP_DL_ERROR, "syntax error in macro parameter list");
  CUR(pfile->context) = cur + (*cur == ')');
  return ok;
}

// Canonical text of a definition: outside quotes each run of white space
// is one blank.  quote carries the open quote across blocks.
unsigned char *canonicalize_text(unsigned char *dest, const unsigned char *src, std::size_t len, unsigned char *pquote) {
  unsigned char *orig_dest = dest;
  unsigned char quote = *pquote;
  while (len) {
    if (ISSPACE(*src) && !quote) {
      do
        src++, len--;
      while (len && ISSPACE(*src));
      *dest++ = ' ';
    } else {
      if (*src == '\'' || *src == '"') {
        if (!quote)
          quote = *src;
        else if (quote == *src)
          quote = 0;
      }
      *dest++ = *src++, len--;
    }
  }
  *pquote = quote;
  (void)orig_dest;
  return dest;
}

}  // namespace

bool _cpp_scan_out_logical_line(cpp_reader *pfile, cpp_macro *macro, bool builtin_macro_arg) {
  return scan_out_logical_line(pfile, macro, builtin_macro_arg);
}

bool _cpp_read_logical_line_trad(cpp_reader *pfile) {
  if (next_held_line(pfile))
    return true;
  do {
    if (pfile->buffer->need_line && !_cpp_get_fresh_line(pfile))
      return false;
  } while (!_cpp_scan_out_logical_line(pfile, nullptr, false) || pfile->state.skipping);
  return pfile->buffer != nullptr;
}

cpp_macro *_cpp_create_trad_definition(cpp_reader *pfile) {
  const unsigned char *cur;
  cpp_macro *macro;
  cpp_context *context = pfile->context;
  unsigned int nparms = 0;
  cpp_hashnode **params = nullptr;

  // The context's text is the rest of the line.
  pfile->out.cur = pfile->out.base;
  CUR(context) = pfile->buffer->cur;
  RLIMIT(context) = pfile->buffer->rlimit;
  check_output_buffer(pfile, (std::size_t)(RLIMIT(context) - CUR(context)));

  // Is this a function-like macro?
  bool fun_like = false;
  if (*CUR(context) == '(') {
    fun_like = true;
    if (!scan_parameters(pfile, &nparms)) {
      // Consume the rest of the line.
      pfile->state.prevent_expansion++;
      scan_out_logical_line(pfile, nullptr, false);
      pfile->state.prevent_expansion--;
      _cpp_unsave_parameters(pfile, nparms);
      return nullptr;
    }
    params = (cpp_hashnode **)_cpp_commit_buff(pfile, sizeof(cpp_hashnode *) * nparms);
  }

  macro = _cpp_new_macro(pfile, cmk_traditional, _cpp_aligned_alloc(pfile, sizeof(cpp_macro)));
  macro->parm.params = params;
  macro->paramc = (unsigned short)nparms;
  macro->fun_like = fun_like;

  // Skip leading white space in the replacement text.
  pfile->buffer->cur = CUR(context);
  pfile->out.cur = pfile->out.base;
  skip_whitespace(pfile, CPP_OPTION(pfile, discard_comments_in_macro_exp));
  pfile->out.cur = pfile->out.base;
  pfile->buffer->cur = CUR(context);

  pfile->state.prevent_expansion++;
  scan_out_logical_line(pfile, macro, false);
  pfile->state.prevent_expansion--;

  _cpp_unsave_parameters(pfile, nparms);

  // Skip trailing white space.
  cur = pfile->out.base;
  unsigned char *limit = pfile->out.cur;
  while (limit > cur && ISSPACE(limit[-1]))
    limit--;
  pfile->out.cur = limit;
  save_replacement_text(pfile, macro, 0);
  return macro;
}

void _cpp_overlay_buffer(cpp_reader *pfile, const unsigned char *start, std::size_t len) {
  cpp_buffer *buffer = pfile->buffer;
  pfile->overlaid_buffer = buffer;
  pfile->saved_cur = buffer->cur;
  pfile->saved_rlimit = buffer->rlimit;
  pfile->saved_line_base = buffer->next_line;
  buffer->need_line = false;
  buffer->cur = start;
  buffer->line_base = start;
  buffer->rlimit = start + len;
  // The lexer starts a new line only below the end of its text: the
  // overlaid text has none after it.
  buffer->next_line = start + len + 1;
}

void _cpp_remove_overlay(cpp_reader *pfile) {
  cpp_buffer *buffer = pfile->overlaid_buffer;
  buffer->cur = pfile->saved_cur;
  buffer->rlimit = pfile->saved_rlimit;
  buffer->line_base = pfile->saved_line_base;
  buffer->next_line = pfile->saved_line_base;
  buffer->need_line = true;
  pfile->overlaid_buffer = nullptr;
}

// The text of a macro without parameters is stored with the newline that
// ends its context; the definition's text stops before it.
inline std::size_t plain_text_len(const cpp_macro *macro) {
  return macro->count > 0 && macro->exp.text[macro->count - 1] == '\n' ? macro->count - 1 : macro->count;
}

std::size_t _cpp_replacement_text_len(const cpp_macro *macro) {
  if (!macro->fun_like || macro->paramc == 0)
    return plain_text_len(macro);
  std::size_t len = 0;
  const unsigned char *exp = macro->exp.text;
  for (;;) {
    const block *b = (const block *)exp;
    len += b->text_len;
    if (b->arg_index == 0)
      break;
    len += NODE_LEN(macro->parm.params[b->arg_index - 1]);
    exp += block_len(b->text_len);
  }
  return len;
}

unsigned char *_cpp_copy_replacement_text(const cpp_macro *macro, unsigned char *dest) {
  if (!macro->fun_like || macro->paramc == 0) {
    std::size_t len = plain_text_len(macro);
    std::memcpy(dest, macro->exp.text, len);
    return dest + len;
  }
  const unsigned char *exp = macro->exp.text;
  for (;;) {
    const block *b = (const block *)exp;
    std::memcpy(dest, b->text, b->text_len);
    dest += b->text_len;
    if (b->arg_index == 0)
      break;
    const cpp_hashnode *param = macro->parm.params[b->arg_index - 1];
    std::memcpy(dest, NODE_NAME(param), NODE_LEN(param));
    dest += NODE_LEN(param);
    exp += block_len(b->text_len);
  }
  return dest;
}

bool _cpp_expansions_different_trad(const cpp_macro *macro1, const cpp_macro *macro2) {
  std::size_t size = macro1->count + macro2->count;
  unsigned char *p1 = (unsigned char *)xmalloc(size * 2 + 2);
  unsigned char *p2 = p1 + macro1->count + 1;
  unsigned char quote1 = 0, quote2 = 0;
  bool mismatch = false;
  if (macro1->paramc > 0) {
    const unsigned char *exp1 = macro1->exp.text, *exp2 = macro2->exp.text;
    mismatch = true;
    for (;;) {
      const block *b1 = (const block *)exp1;
      const block *b2 = (const block *)exp2;
      if (b1->arg_index != b2->arg_index)
        break;
      std::size_t len = (std::size_t)(canonicalize_text(p1, b1->text, b1->text_len, &quote1) - p1);
      std::size_t len2 = (std::size_t)(canonicalize_text(p2, b2->text, b2->text_len, &quote2) - p2);
      if (len != len2 || std::memcmp(p1, p2, len) != 0)
        break;
      if (b1->arg_index == 0) {
        mismatch = false;
        break;
      }
      exp1 += block_len(b1->text_len);
      exp2 += block_len(b2->text_len);
    }
  } else {
    std::size_t len = (std::size_t)(canonicalize_text(p1, macro1->exp.text, macro1->count, &quote1) - p1);
    std::size_t len2 = (std::size_t)(canonicalize_text(p2, macro2->exp.text, macro2->count, &quote2) - p2);
    mismatch = len != len2 || std::memcmp(p1, p2, len) != 0;
  }
  std::free(p1);
  return mismatch;
}
