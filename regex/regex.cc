// The regular-expression engine: a compiler from patterns to a compact
// byte code, the first-byte table, a backtracking matcher and the search
// over start positions, behind the POSIX-style and xre_ interfaces.
//
// Text positions inside the matcher are offsets into the virtual
// concatenation of the two pieces of text, so the pieces may lie anywhere
// in memory (even next to each other) without confusing the matcher.
// Every byte is classified and used as an index as an unsigned char.

#include "regex/regex-internal.h"

#include <ctype.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Process-wide state.

reg_syntax_t xre_syntax_options = 0;
int xre_max_failures = 4000;
unsigned char re_syntax_table[256];
xre_allocator xre_alloc = {malloc, realloc, free};
uint64_t xre_work_base = uint64_t(1) << 28;

static bool syntax_table_done;
static re_pattern_buffer re_comp_buf;

static const char *const re_error_msgid[] = {
    "Success",                               // REG_NOERROR
    "No match",                              // REG_NOMATCH
    "Invalid regular expression",            // REG_BADPAT
    "Invalid collation character",           // REG_ECOLLATE
    "Invalid character class name",          // REG_ECTYPE
    "Trailing backslash",                    // REG_EESCAPE
    "Invalid back reference",                // REG_ESUBREG
    "Unmatched [ or [^",                     // REG_EBRACK
    "Unmatched ( or \\(",                    // REG_EPAREN
    "Unmatched \\{",                         // REG_EBRACE
    "Invalid content of \\{\\}",             // REG_BADBR
    "Invalid range end",                     // REG_ERANGE
    "Memory exhausted",                      // REG_ESPACE
    "Invalid preceding regular expression",  // REG_BADRPT
    "Premature end of regular expression",   // REG_EEND
    "Regular expression too big",            // REG_ESIZE
    "Unmatched ) or \\)",                    // REG_ERPAREN
};
constexpr int N_ERROR_TEXTS = int(sizeof re_error_msgid / sizeof re_error_msgid[0]);

void init_syntax_once() {
  if (syntax_table_done)
    return;
  for (int c = 0; c < 256; c++)
    re_syntax_table[c] = isalnum(c) ? 1 : 0;
  re_syntax_table[(unsigned char)'_'] = 1;
  syntax_table_done = true;
}

// ---------------------------------------------------------------------------
// Small helpers.

static void *re_malloc(size_t n) { return xre_alloc.malloc_fn(n ? n : 1); }
static void *re_realloc(void *p, size_t n) { return xre_alloc.realloc_fn(p, n ? n : 1); }
static void re_free(void *p) {
  if (p)
    xre_alloc.free_fn(p);
}

// Reads a signed 16-bit number stored low byte first.
static inline int extract_number(const unsigned char *src) {
  return int16_t(uint16_t(src[0] | (unsigned(src[1]) << 8)));
}

static inline void store_number(unsigned char *dst, int n) {
  uint16_t u = uint16_t(n);
  dst[0] = (unsigned char)(u & 0xff);
  dst[1] = (unsigned char)(u >> 8);
}

namespace {

constexpr size_t INIT_BUF_SIZE = 32;
constexpr uint64_t MAX_BUF_SIZE = 65536;
constexpr size_t INIT_COMPILE_STACK_SIZE = 32;
constexpr size_t MAX_REGNUM = 255;
constexpr long DUP_MAX = 32767;
constexpr size_t CHAR_CLASS_MAX_LENGTH = 6;
constexpr size_t EQUIV_MAX_LENGTH = 16;
constexpr size_t COLLATE_MAX_LENGTH = 128;
constexpr ptrdiff_t NONE = -1;

// ---------------------------------------------------------------------------
// Compiler state.

struct compile_stack_elt_t {
  size_t begalt_offset;
  size_t fixup_alt_jump;  // plus one; 0 for none
  size_t inner_group_offset;
  size_t laststart_offset;
  size_t regnum;
};

struct compile_stack_type {
  compile_stack_elt_t *stack;
  size_t size;
  size_t avail;
};

struct compile_state {
  re_pattern_buffer *bufp;
  const unsigned char *pattern;
  const unsigned char *p;
  const unsigned char *pend;
  reg_syntax_t syntax;
  const unsigned char *translate;
  size_t b;                   // output position
  ptrdiff_t pending_exact;    // count byte of the exactn being extended
  ptrdiff_t laststart;        // start of the element a repetition applies to
  size_t begalt;              // start of the current alternative
  ptrdiff_t fixup_alt_jump;   // hole for the previous alternative's jump
  size_t regnum;              // groups seen so far
  compile_stack_type compile_stack;
};

}  // namespace

#define TRY(expr)                          \
  do {                                     \
    reg_errcode_t try_err_ = (expr);       \
    if (try_err_ != REG_NOERROR)           \
      return try_err_;                     \
  } while (0)

static inline unsigned char tr(const unsigned char *translate, unsigned char c) {
  return translate ? translate[c] : c;
}

// Fetches the next pattern byte, translated.
static inline reg_errcode_t fetch(compile_state &cs, unsigned char &c) {
  if (cs.p == cs.pend)
    return REG_EEND;
  c = tr(cs.translate, *cs.p++);
  return REG_NOERROR;
}

// Fetches the next pattern byte untranslated.
static inline reg_errcode_t fetch_raw(compile_state &cs, unsigned char &c) {
  if (cs.p == cs.pend)
    return REG_EEND;
  c = *cs.p++;
  return REG_NOERROR;
}

static reg_errcode_t extend_buffer(compile_state &cs) {
  re_pattern_buffer *bufp = cs.bufp;
  if (bufp->allocated >= MAX_BUF_SIZE)
    return REG_ESIZE;
  uint64_t n = bufp->allocated ? bufp->allocated * 2 : INIT_BUF_SIZE;
  if (n > MAX_BUF_SIZE)
    n = MAX_BUF_SIZE;
  void *nb = re_realloc(bufp->buffer, size_t(n));
  if (!nb)
    return REG_ESPACE;
  bufp->buffer = (unsigned char *)nb;
  bufp->allocated = n;
  return REG_NOERROR;
}

// Makes room for n more bytes of code.
static reg_errcode_t room(compile_state &cs, size_t n) {
  while (cs.b + n > cs.bufp->allocated)
    TRY(extend_buffer(cs));
  return REG_NOERROR;
}

static reg_errcode_t emit(compile_state &cs, unsigned char byte) {
  TRY(room(cs, 1));
  cs.bufp->buffer[cs.b++] = byte;
  return REG_NOERROR;
}

// Stores a jump offset; offsets that do not fit 16 bits make the pattern
// too big instead of wrapping.
static reg_errcode_t put_offset(unsigned char *at, ptrdiff_t offset) {
  if (offset < INT16_MIN || offset > INT16_MAX)
    return REG_ESIZE;
  store_number(at, int(offset));
  return REG_NOERROR;
}

// Writes op at loc with a jump to `to'.
static reg_errcode_t store_jump(compile_state &cs, re_opcode_t op, size_t loc, ptrdiff_t to) {
  unsigned char *buf = cs.bufp->buffer;
  buf[loc] = op;
  return put_offset(buf + loc + 1, to - ptrdiff_t(loc + 3));
}

static reg_errcode_t store_jump2(compile_state &cs, re_opcode_t op, size_t loc, ptrdiff_t to, int arg) {
  TRY(store_jump(cs, op, loc, to));
  store_number(cs.bufp->buffer + loc + 3, arg);
  return REG_NOERROR;
}

// Opens a gap of n bytes at loc, moving the code after it up.
static reg_errcode_t open_gap(compile_state &cs, size_t loc, size_t n) {
  TRY(room(cs, n));
  unsigned char *buf = cs.bufp->buffer;
  memmove(buf + loc + n, buf + loc, cs.b - loc);
  cs.b += n;
  return REG_NOERROR;
}

// Inserts op with a jump to `to' (a position after the insertion) at loc.
static reg_errcode_t insert_jump(compile_state &cs, re_opcode_t op, size_t loc, ptrdiff_t to) {
  TRY(open_gap(cs, loc, 3));
  return store_jump(cs, op, loc, to);
}

static reg_errcode_t insert_jump2(compile_state &cs, re_opcode_t op, size_t loc, ptrdiff_t to, int arg) {
  TRY(open_gap(cs, loc, 5));
  return store_jump2(cs, op, loc, to, arg);
}

// Inserts op with an offset operand and a number at loc.
static reg_errcode_t insert_op2(compile_state &cs, re_opcode_t op, size_t loc, ptrdiff_t offset, int arg) {
  TRY(open_gap(cs, loc, 5));
  unsigned char *buf = cs.bufp->buffer;
  buf[loc] = op;
  TRY(put_offset(buf + loc + 1, offset));
  store_number(buf + loc + 3, arg);
  return REG_NOERROR;
}

static bool group_in_compile_stack(const compile_stack_type &stack, size_t regnum) {
  for (size_t i = 0; i < stack.avail; i++)
    if (stack.stack[i].regnum == regnum)
      return true;
  return false;
}

// '^' after an open-group or alternation operator.
static bool at_begline_loc_p(const unsigned char *pattern, const unsigned char *p, reg_syntax_t syntax) {
  const unsigned char *prev = p - 2;
  if (prev < pattern)
    return false;
  bool prev_prev_backslash = prev > pattern && prev[-1] == '\\';
  return (*prev == '(' && ((syntax & SYNTAX_PLAIN_PARENS) || prev_prev_backslash)) ||
         (*prev == '|' && ((syntax & SYNTAX_PLAIN_BAR) || prev_prev_backslash));
}

// '$' before a close-group or alternation operator of the syntax.
static bool at_endline_loc_p(const unsigned char *p, const unsigned char *pend, reg_syntax_t syntax) {
  if (p >= pend)
    return false;
  bool backslash = *p == '\\' && p + 1 < pend;
  if ((syntax & SYNTAX_PLAIN_PARENS) ? *p == ')' : (backslash && p[1] == ')'))
    return true;
  if (syntax & SYNTAX_NO_PLUS_QM_BAR)
    return false;
  if ((syntax & SYNTAX_PLAIN_BAR) ? *p == '|' : (backslash && p[1] == '|'))
    return true;
  return (syntax & SYNTAX_NEWLINE_IS_BAR) && *p == '\n';
}

// Whether the byte after an ordinary byte begins a repetition operator (or
// '^'), so that the repetition applies to that one byte.
static bool next_starts_repeat(const compile_state &cs) {
  const unsigned char *p = cs.p, *pend = cs.pend;
  reg_syntax_t syntax = cs.syntax;
  if (p >= pend)
    return false;
  if (*p == '*' || *p == '^')
    return true;
  bool backslash = *p == '\\' && p + 1 < pend;
  if (syntax & SYNTAX_ESCAPED_PLUS_QM) {
    if (backslash && (p[1] == '+' || p[1] == '?'))
      return true;
  } else if (*p == '+' || *p == '?') {
    return true;
  }
  if (syntax & SYNTAX_INTERVALS) {
    if ((syntax & SYNTAX_PLAIN_BRACES) ? *p == '{' : (backslash && p[1] == '{'))
      return true;
  }
  return false;
}

static reg_errcode_t normal_char(compile_state &cs, unsigned char c) {
  unsigned char *buf = cs.bufp->buffer;
  if (cs.pending_exact == NONE ||
      size_t(cs.pending_exact) + buf[cs.pending_exact] + 1 != cs.b ||
      buf[cs.pending_exact] == 255 || next_starts_repeat(cs)) {
    cs.laststart = ptrdiff_t(cs.b);
    TRY(emit(cs, exactn));
    TRY(emit(cs, 0));
    cs.pending_exact = ptrdiff_t(cs.b - 1);
  }
  TRY(emit(cs, c));
  cs.bufp->buffer[cs.pending_exact]++;
  return REG_NOERROR;
}

// Whether '+' and '?' are repetition operators in their plain form, or in
// their escaped form.
static bool plain_plus_qm_ops(reg_syntax_t syntax) {
  return !(syntax & (SYNTAX_ESCAPED_PLUS_QM | SYNTAX_NO_PLUS_QM_BAR));
}
static bool escaped_plus_qm_ops(reg_syntax_t syntax) {
  return (syntax & SYNTAX_ESCAPED_PLUS_QM) && !(syntax & SYNTAX_NO_PLUS_QM_BAR);
}

// '*', '+', '?' (c is the operator just read).
static reg_errcode_t compile_repeat(compile_state &cs, unsigned char c) {
  reg_syntax_t syntax = cs.syntax;
  if (cs.laststart == NONE) {
    if (syntax & SYNTAX_LEADING_REPEAT_ERROR)
      return REG_BADRPT;
    if (!(syntax & SYNTAX_FREE_REPEATS))
      return normal_char(cs, c);
  }
  // Consecutive repetition operators combine.
  bool zero_times_ok = false, many_times_ok = false;
  for (;;) {
    zero_times_ok |= c != '+';
    many_times_ok |= c != '?';
    if (cs.p == cs.pend)
      break;
    unsigned char nc;
    TRY(fetch(cs, nc));
    if (nc == '*' || (plain_plus_qm_ops(syntax) && (nc == '+' || nc == '?'))) {
      c = nc;
    } else if (escaped_plus_qm_ops(syntax) && nc == '\\') {
      if (cs.p == cs.pend)
        return REG_EESCAPE;
      unsigned char c1;
      TRY(fetch_raw(cs, c1));
      if (c1 != '+' && c1 != '?') {
        cs.p -= 2;
        break;
      }
      c = c1;
    } else {
      cs.p--;
      break;
    }
  }
  // Repeating nothing is nothing.
  if (cs.laststart == NONE)
    return REG_NOERROR;

  size_t laststart = size_t(cs.laststart);
  bool keep_string_p = false;
  if (many_times_ok) {
    TRY(room(cs, 3));
    // `.*' before a newline that '.' cannot match: one failure point for
    // the whole loop, which gives back text only where '.' stopped.
    if (cs.bufp->buffer[laststart] == anychar && cs.b == laststart + 1 && zero_times_ok &&
        cs.p < cs.pend && tr(cs.translate, *cs.p) == '\n' &&
        !(syntax & SYNTAX_DOT_MATCHES_NEWLINE)) {
      TRY(store_jump(cs, jump, cs.b, ptrdiff_t(laststart)));
      keep_string_p = true;
    } else {
      TRY(store_jump(cs, maybe_pop_jump, cs.b, ptrdiff_t(laststart) - 3));
    }
    cs.b += 3;
  }
  TRY(insert_jump(cs, keep_string_p ? on_failure_keep_string_jump : on_failure_jump, laststart,
                  ptrdiff_t(cs.b) + 3));
  cs.pending_exact = NONE;
  if (!zero_times_ok)
    TRY(insert_jump(cs, dummy_failure_jump, laststart, ptrdiff_t(laststart) + 6));
  return REG_NOERROR;
}

static reg_errcode_t compile_open(compile_state &cs) {
  cs.bufp->re_nsub++;
  cs.regnum++;
  compile_stack_type &stack = cs.compile_stack;
  if (stack.avail == stack.size) {
    size_t n = stack.size * 2;
    size_t bytes;
    if (__builtin_mul_overflow(n, sizeof(compile_stack_elt_t), &bytes))
      return REG_ESPACE;
    void *ns = re_realloc(stack.stack, bytes);
    if (!ns)
      return REG_ESPACE;
    stack.stack = (compile_stack_elt_t *)ns;
    stack.size = n;
  }
  compile_stack_elt_t &top = stack.stack[stack.avail];
  top.begalt_offset = cs.begalt;
  top.fixup_alt_jump = cs.fixup_alt_jump == NONE ? 0 : size_t(cs.fixup_alt_jump) + 1;
  top.laststart_offset = cs.b;
  top.regnum = cs.regnum;
  top.inner_group_offset = 0;
  if (cs.regnum <= MAX_REGNUM) {
    top.inner_group_offset = cs.b + 2;
    TRY(emit(cs, start_memory));
    TRY(emit(cs, (unsigned char)cs.regnum));
    TRY(emit(cs, 0));
  }
  stack.avail++;
  cs.fixup_alt_jump = NONE;
  cs.laststart = NONE;
  cs.begalt = cs.b;
  cs.pending_exact = NONE;
  return REG_NOERROR;
}

// Finishes a pending alternative before a close-group operator.
static reg_errcode_t finish_alternative(compile_state &cs) {
  if (cs.fixup_alt_jump == NONE)
    return REG_NOERROR;
  TRY(emit(cs, push_dummy_failure));
  return store_jump(cs, jump_past_alt, size_t(cs.fixup_alt_jump), ptrdiff_t(cs.b) - 1);
}

static reg_errcode_t compile_close(compile_state &cs) {
  TRY(finish_alternative(cs));
  compile_stack_type &stack = cs.compile_stack;
  if (stack.avail == 0) {
    if (cs.syntax & SYNTAX_LONE_CLOSE_LITERAL)
      return normal_char(cs, ')');
    return REG_ERPAREN;
  }
  stack.avail--;
  compile_stack_elt_t top = stack.stack[stack.avail];
  cs.begalt = top.begalt_offset;
  cs.fixup_alt_jump = top.fixup_alt_jump ? ptrdiff_t(top.fixup_alt_jump) - 1 : NONE;
  cs.laststart = ptrdiff_t(top.laststart_offset);
  cs.pending_exact = NONE;
  if (top.regnum <= MAX_REGNUM) {
    // The inner count is one byte; a group with more inner groups than that
    // covers as many as the byte can say.
    size_t inner = cs.regnum - top.regnum;
    unsigned char count = (unsigned char)(inner > 255 ? 255 : inner);
    cs.bufp->buffer[top.inner_group_offset] = count;
    TRY(emit(cs, stop_memory));
    TRY(emit(cs, (unsigned char)top.regnum));
    TRY(emit(cs, count));
  }
  return REG_NOERROR;
}

static reg_errcode_t compile_alt(compile_state &cs) {
  TRY(insert_jump(cs, on_failure_jump, cs.begalt, ptrdiff_t(cs.b) + 6));
  cs.pending_exact = NONE;
  if (cs.fixup_alt_jump != NONE)
    TRY(store_jump(cs, jump_past_alt, size_t(cs.fixup_alt_jump), ptrdiff_t(cs.b)));
  cs.fixup_alt_jump = ptrdiff_t(cs.b);
  TRY(room(cs, 3));
  memset(cs.bufp->buffer + cs.b, no_op, 3);
  cs.b += 3;
  cs.laststart = NONE;
  cs.begalt = cs.b;
  return REG_NOERROR;
}

// Reads a decimal bound into num (-1 when there are no digits).  c holds
// the last byte read; at the end of the pattern it stays the last digit.
static void read_bound(compile_state &cs, long &num, unsigned char &c) {
  if (cs.p == cs.pend)
    return;
  c = tr(cs.translate, *cs.p++);
  while (c >= '0' && c <= '9') {
    if (num < 0)
      num = 0;
    if (num <= DUP_MAX)
      num = num * 10 + (c - '0');
    if (cs.p == cs.pend)
      break;
    c = tr(cs.translate, *cs.p++);
  }
}

// An interval; cs.p is right after its opening brace.
static reg_errcode_t compile_interval(compile_state &cs, bool escaped_form) {
  reg_syntax_t syntax = cs.syntax;
  const unsigned char *beg_interval = cs.p;
  long lower = -1, upper = -1;
  unsigned char c = 0;
  bool valid = false;

  if (cs.p != cs.pend) {
    read_bound(cs, lower, c);
    if (c == ',') {
      read_bound(cs, upper, c);
      if (upper < 0)
        upper = DUP_MAX;
    } else {
      upper = lower;
    }
    bool good_end;
    if (escaped_form) {
      good_end = false;
      if (c == '\\' && cs.p != cs.pend)
        good_end = *cs.p++ == '}';
    } else {
      good_end = c == '}';
    }
    valid = lower >= 0 && upper >= lower && good_end;
  }

  // The brace taken literally, reading on right after it.
  auto literal_brace = [&]() {
    cs.p = beg_interval;
    return normal_char(cs, tr(cs.translate, '{'));
  };

  if (!valid) {
    if (syntax & SYNTAX_BAD_INTERVAL_LITERAL)
      return literal_brace();
    return cs.p == cs.pend ? REG_EBRACE : REG_BADBR;
  }
  if (cs.laststart == NONE) {
    if ((syntax & SYNTAX_LEADING_REPEAT_ERROR) && !(syntax & SYNTAX_BAD_INTERVAL_LITERAL))
      return REG_BADRPT;
    if (syntax & SYNTAX_FREE_REPEATS)
      cs.laststart = ptrdiff_t(cs.b);
    else
      return literal_brace();
  }
  if (upper > DUP_MAX)
    return REG_BADBR;

  size_t laststart = size_t(cs.laststart);
  if (upper == 0) {
    TRY(insert_jump(cs, jump, laststart, ptrdiff_t(cs.b) + 3));
  } else {
    bool many = upper > 1;
    TRY(insert_jump2(cs, succeed_n, laststart, ptrdiff_t(cs.b) + 5 + (many ? 5 : 0), int(lower)));
    TRY(insert_op2(cs, set_number_at, laststart, 5, int(lower)));
    if (many) {
      TRY(room(cs, 5));
      TRY(store_jump2(cs, jump_n, cs.b, ptrdiff_t(laststart) + 5, int(upper - 1)));
      cs.b += 5;
      TRY(insert_op2(cs, set_number_at, laststart, ptrdiff_t(cs.b - laststart), int(upper - 1)));
    }
  }
  cs.pending_exact = NONE;
  return REG_NOERROR;
}

// Reads the name of a bracketed construct ('[' and the delimiter already
// read) up to the delimiter followed by ']'.  Stores at most max bytes;
// *too_long tells whether there were more.  Returns whether the closing
// pair was found (cs.p then points at the ']').
static bool read_bracket_name(compile_state &cs, unsigned char delim, char *str, size_t max,
                              size_t *len, bool *too_long) {
  *len = 0;
  *too_long = false;
  while (cs.p != cs.pend) {
    unsigned char c = tr(cs.translate, *cs.p++);
    if (c == delim && cs.p < cs.pend && *cs.p == ']')
      return true;
    if (cs.p == cs.pend)
      return false;
    if (*len < max)
      str[(*len)++] = char(c);
    else
      *too_long = true;
  }
  return false;
}

static inline void set_list_bit(unsigned char *map, unsigned c) {
  map[c / 8] |= (unsigned char)(1u << (c % 8));
}

static bool class_member(int which, int ch) {
  switch (which) {
    case 0: return isalnum(ch);
    case 1: return isalpha(ch);
    case 2: return isblank(ch);
    case 3: return iscntrl(ch);
    case 4: return isdigit(ch);
    case 5: return isgraph(ch);
    case 6: return islower(ch);
    case 7: return isprint(ch);
    case 8: return ispunct(ch);
    case 9: return isspace(ch);
    case 10: return isupper(ch);
    case 11: return isxdigit(ch);
  }
  return false;
}

static const char *const class_names[] = {"alnum", "alpha", "blank", "cntrl", "digit",  "graph",
                                          "lower", "print", "punct", "space", "upper", "xdigit"};

static reg_errcode_t compile_list(compile_state &cs) {
  if (cs.p == cs.pend)
    return REG_EBRACK;
  TRY(room(cs, 34));
  cs.laststart = ptrdiff_t(cs.b);
  bool not_list = *cs.p == '^';
  unsigned char *buf = cs.bufp->buffer;
  buf[cs.b++] = not_list ? charset_not : charset;
  if (not_list)
    cs.p++;
  const unsigned char *p1 = cs.p;  // where the first member stands
  size_t len_pos = cs.b;
  buf[cs.b++] = 32;
  unsigned char *map = buf + cs.b;
  memset(map, 0, 32);
  if (not_list && (cs.syntax & SYNTAX_NOT_LIST_SKIPS_NEWLINE))
    set_list_bit(map, '\n');

  bool had_char_class = false;
  unsigned range_start = 255;
  for (;;) {
    if (cs.p == cs.pend)
      return REG_EBRACK;
    unsigned char c;
    TRY(fetch(cs, c));
    if ((cs.syntax & SYNTAX_LIST_BACKSLASH) && c == '\\') {
      if (cs.p == cs.pend)
        return REG_EESCAPE;
      unsigned char c1;
      TRY(fetch(cs, c1));
      set_list_bit(map, c1);
      range_start = c1;
      had_char_class = false;
      continue;
    }
    // ']' ends the list unless it is the first member.
    if (c == ']' && cs.p != p1 + 1)
      break;
    bool before_close = cs.p < cs.pend && *cs.p == ']';
    if (had_char_class && c == '-' && !before_close)
      return REG_ERANGE;
    if (c == '-' && cs.p - 1 != p1 && !before_close) {
      // A range from the previous member (from 255 after a range).
      const char *pp = (const char *)cs.p;
      TRY(byte_compile_range(range_start, &pp, (const char *)cs.pend, (char *)cs.translate, cs.syntax, map));
      cs.p = (const unsigned char *)pp;
      range_start = 255;
    } else if (cs.p < cs.pend && *cs.p == '-' && !(cs.p + 1 < cs.pend && cs.p[1] == ']')) {
      // A member that starts a range.
      cs.p++;
      const char *pp = (const char *)cs.p;
      TRY(byte_compile_range(c, &pp, (const char *)cs.pend, (char *)cs.translate, cs.syntax, map));
      cs.p = (const unsigned char *)pp;
      range_start = 255;
    } else if ((cs.syntax & SYNTAX_CLASS_NAMES) && c == '[' && cs.p < cs.pend && *cs.p == ':') {
      cs.p++;
      if (cs.p == cs.pend)
        return REG_EBRACK;
      const unsigned char *resume = cs.p;
      char str[CHAR_CLASS_MAX_LENGTH];
      size_t len;
      bool too_long;
      if (read_bracket_name(cs, ':', str, CHAR_CLASS_MAX_LENGTH, &len, &too_long)) {
        int which = -1;
        if (!too_long)
          for (int i = 0; i < 12; i++)
            if (strlen(class_names[i]) == len && memcmp(class_names[i], str, len) == 0)
              which = i;
        if (which < 0)
          return REG_ECTYPE;
        cs.p++;  // the ']'
        if (cs.p == cs.pend)
          return REG_EBRACK;
        bool any_letter = cs.translate && (which == 6 || which == 10);
        for (int ch = 0; ch < 256; ch++) {
          if (class_member(which, ch))
            set_list_bit(map, unsigned(ch));
          if (any_letter && (isupper(ch) || islower(ch)))
            set_list_bit(map, unsigned(ch));
        }
        had_char_class = true;
      } else {
        cs.p = resume;
        set_list_bit(map, '[');
        set_list_bit(map, ':');
        range_start = ':';
        had_char_class = false;
      }
    } else if ((cs.syntax & SYNTAX_CLASS_NAMES) && c == '[' && cs.p < cs.pend &&
               (*cs.p == '=' || *cs.p == '.')) {
      unsigned char delim = *cs.p++;
      const unsigned char *resume = cs.p;
      size_t max = delim == '=' ? EQUIV_MAX_LENGTH : COLLATE_MAX_LENGTH;
      char str[COLLATE_MAX_LENGTH];
      size_t len = 0;
      bool too_long = false;
      bool closed = read_bracket_name(cs, delim, str, max, &len, &too_long);
      if (closed && len > 0 && !too_long) {
        if (len != 1)
          return REG_ECOLLATE;
        cs.p++;  // the ']'
        set_list_bit(map, (unsigned char)str[0]);
        if (delim == '=') {
          had_char_class = true;
        } else {
          range_start = (unsigned char)str[0];
          had_char_class = false;
        }
      } else {
        cs.p = resume;
        set_list_bit(map, '[');
        set_list_bit(map, delim);
        range_start = delim;
        had_char_class = false;
      }
    } else {
      had_char_class = false;
      set_list_bit(map, c);
      range_start = c;
    }
  }
  // Drop trailing zero bytes of the bitmap.
  buf = cs.bufp->buffer;
  while (buf[len_pos] > 0 && buf[len_pos + buf[len_pos]] == 0)
    buf[len_pos]--;
  cs.b = len_pos + 1 + buf[len_pos];
  return REG_NOERROR;
}

reg_errcode_t byte_compile_range(unsigned range_start_char, const char **p_ptr, const char *pend,
                                 char *translate, reg_syntax_t syntax, unsigned char *b) {
  const unsigned char *p = (const unsigned char *)*p_ptr;
  if (p == (const unsigned char *)pend)
    return REG_ERANGE;
  const unsigned char *t = (const unsigned char *)translate;
  if (range_start_char > 255)
    range_start_char = 255;
  unsigned start = tr(t, (unsigned char)range_start_char);
  unsigned end = tr(t, *p);
  (*p_ptr)++;
  reg_errcode_t ret = (syntax & SYNTAX_EMPTY_RANGE_ERROR) ? REG_ERANGE : REG_NOERROR;
  for (unsigned ch = start; ch <= end; ch++) {
    set_list_bit(b, tr(t, (unsigned char)ch));
    ret = REG_NOERROR;
  }
  return ret;
}

// A backslash and the byte after it.
static reg_errcode_t compile_escape(compile_state &cs) {
  if (cs.p == cs.pend)
    return REG_EESCAPE;
  reg_syntax_t syntax = cs.syntax;
  unsigned char c;
  TRY(fetch_raw(cs, c));
  auto literal = [&]() { return normal_char(cs, tr(cs.translate, c)); };
  bool word_ops = !(syntax & SYNTAX_NO_WORD_OPS);
  switch (c) {
    case '(':
      if (syntax & SYNTAX_PLAIN_PARENS)
        return literal();
      return compile_open(cs);
    case ')':
      if (syntax & SYNTAX_PLAIN_PARENS)
        return literal();
      if (cs.compile_stack.avail == 0) {
        if (syntax & SYNTAX_LONE_CLOSE_LITERAL)
          return literal();
        return REG_ERPAREN;
      }
      return compile_close(cs);
    case '|':
      if ((syntax & SYNTAX_NO_PLUS_QM_BAR) || (syntax & SYNTAX_PLAIN_BAR))
        return literal();
      return compile_alt(cs);
    case '{':
      if ((syntax & SYNTAX_INTERVALS) && !(syntax & SYNTAX_PLAIN_BRACES))
        return compile_interval(cs, true);
      return literal();
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      if (syntax & SYNTAX_NO_BACKREFS)
        return literal();
      size_t r = size_t(c - '0');
      if (r > cs.regnum)
        return REG_ESUBREG;
      if (group_in_compile_stack(cs.compile_stack, r))
        return literal();
      cs.laststart = ptrdiff_t(cs.b);
      TRY(emit(cs, duplicate));
      return emit(cs, (unsigned char)r);
    }
    case '+':
    case '?':
      if (escaped_plus_qm_ops(syntax))
        return compile_repeat(cs, c);
      return literal();
    case 'w':
    case 'W':
      if (!word_ops)
        return literal();
      cs.laststart = ptrdiff_t(cs.b);
      return emit(cs, c == 'w' ? wordchar : notwordchar);
    case '<':
      return word_ops ? emit(cs, wordbeg) : literal();
    case '>':
      return word_ops ? emit(cs, wordend) : literal();
    case 'b':
      return word_ops ? emit(cs, wordbound) : literal();
    case 'B':
      return word_ops ? emit(cs, notwordbound) : literal();
    case '`':
      return word_ops ? emit(cs, begbuf) : literal();
    case '\'':
      return word_ops ? emit(cs, endbuf) : literal();
    default:
      return literal();
  }
}

static reg_errcode_t compile_pattern_body(compile_state &cs) {
  reg_syntax_t syntax = cs.syntax;
  while (cs.p != cs.pend) {
    unsigned char c;
    TRY(fetch(cs, c));
    switch (c) {
      case '^':
        if (cs.p - 1 == cs.pattern || (syntax & SYNTAX_FREE_ANCHORS) ||
            at_begline_loc_p(cs.pattern, cs.p, syntax))
          TRY(emit(cs, begline));
        else
          TRY(normal_char(cs, c));
        break;
      case '$':
        if (cs.p == cs.pend || (syntax & SYNTAX_FREE_ANCHORS) || at_endline_loc_p(cs.p, cs.pend, syntax))
          TRY(emit(cs, endline));
        else
          TRY(normal_char(cs, c));
        break;
      case '+':
      case '?':
        if (syntax & (SYNTAX_ESCAPED_PLUS_QM | SYNTAX_NO_PLUS_QM_BAR))
          TRY(normal_char(cs, c));
        else
          TRY(compile_repeat(cs, c));
        break;
      case '*':
        TRY(compile_repeat(cs, c));
        break;
      case '.':
        cs.laststart = ptrdiff_t(cs.b);
        TRY(emit(cs, anychar));
        break;
      case '[':
        TRY(compile_list(cs));
        break;
      case '(':
        if (syntax & SYNTAX_PLAIN_PARENS)
          TRY(compile_open(cs));
        else
          TRY(normal_char(cs, c));
        break;
      case ')':
        if (syntax & SYNTAX_PLAIN_PARENS)
          TRY(compile_close(cs));
        else
          TRY(normal_char(cs, c));
        break;
      case '\n':
        if ((syntax & SYNTAX_NEWLINE_IS_BAR) && !(syntax & SYNTAX_NO_PLUS_QM_BAR))
          TRY(compile_alt(cs));
        else
          TRY(normal_char(cs, c));
        break;
      case '|':
        if ((syntax & SYNTAX_PLAIN_BAR) && !(syntax & SYNTAX_NO_PLUS_QM_BAR))
          TRY(compile_alt(cs));
        else
          TRY(normal_char(cs, c));
        break;
      case '{':
        if ((syntax & SYNTAX_INTERVALS) && (syntax & SYNTAX_PLAIN_BRACES))
          TRY(compile_interval(cs, false));
        else
          TRY(normal_char(cs, c));
        break;
      case '\\':
        TRY(compile_escape(cs));
        break;
      default:
        TRY(normal_char(cs, c));
        break;
    }
  }
  if (cs.fixup_alt_jump != NONE)
    TRY(store_jump(cs, jump_past_alt, size_t(cs.fixup_alt_jump), ptrdiff_t(cs.b)));
  if (cs.compile_stack.avail != 0)
    return REG_EPAREN;
  if (syntax & SYNTAX_FIRST_MATCH)
    TRY(emit(cs, succeed));
  return REG_NOERROR;
}

reg_errcode_t byte_regex_compile(const char *pattern, size_t size, reg_syntax_t syntax,
                                 re_pattern_buffer *bufp) {
  compile_state cs;
  cs.bufp = bufp;
  cs.pattern = (const unsigned char *)pattern;
  cs.p = cs.pattern;
  cs.pend = cs.pattern + size;
  cs.syntax = syntax;
  cs.translate = (const unsigned char *)bufp->translate;
  cs.b = 0;
  cs.pending_exact = NONE;
  cs.laststart = NONE;
  cs.begalt = 0;
  cs.fixup_alt_jump = NONE;
  cs.regnum = 0;
  cs.compile_stack.stack =
      (compile_stack_elt_t *)re_malloc(INIT_COMPILE_STACK_SIZE * sizeof(compile_stack_elt_t));
  if (!cs.compile_stack.stack)
    return REG_ESPACE;
  cs.compile_stack.size = INIT_COMPILE_STACK_SIZE;
  cs.compile_stack.avail = 0;

  bufp->syntax = syntax;
  bufp->fastmap_accurate = 0;
  bufp->not_bol = 0;
  bufp->not_eol = 0;
  bufp->used = 0;
  bufp->re_nsub = 0;
  init_syntax_once();

  if (bufp->allocated == 0) {
    // A failed realloc keeps the old block, which the caller still frees.
    void *nb = bufp->buffer ? re_realloc(bufp->buffer, INIT_BUF_SIZE) : re_malloc(INIT_BUF_SIZE);
    if (!nb) {
      re_free(cs.compile_stack.stack);
      return REG_ESPACE;
    }
    bufp->buffer = (unsigned char *)nb;
    bufp->allocated = INIT_BUF_SIZE;
  }

  reg_errcode_t err = compile_pattern_body(cs);
  re_free(cs.compile_stack.stack);
  if (err != REG_NOERROR)
    return err;
  bufp->used = cs.b;
  return REG_NOERROR;
}

// ---------------------------------------------------------------------------
// First-byte table.

int byte_re_compile_fastmap(re_pattern_buffer *bufp) {
  char *fastmap = bufp->fastmap;
  if (!fastmap)
    return 0;
  init_syntax_once();
  unsigned char *pattern = bufp->buffer;
  long pend = long(bufp->used);
  long p = 0;

  // The stack of alternative paths still to walk.
  size_t limit = xre_max_failures > 0 ? size_t(xre_max_failures) * 19 : 0;
  size_t size = 5, avail = 0;
  long *stack = (long *)re_malloc(size * sizeof(long));
  if (!stack)
    return -2;
  auto push = [&](long where) {
    if (avail == size) {
      size_t bytes;
      if (size > limit || __builtin_mul_overflow(size * 2, sizeof(long), &bytes))
        return false;
      long *ns = (long *)re_realloc(stack, bytes);
      if (!ns)
        return false;
      stack = ns;
      size *= 2;
    }
    stack[avail++] = where;
    return true;
  };

  memset(fastmap, 0, 256);
  bufp->fastmap_accurate = 1;
  bufp->can_be_null = 0;
  bool path_can_be_null = true;
  bool succeed_n_p = false;
  bool cut = false;

  // Instructions already walked.  What a walk from an instruction adds to
  // the table is always the same, so a path that reaches one again has
  // nothing new to add; without this, groups with empty alternatives in a
  // row make the number of paths grow exponentially.
  unsigned char walked[MAX_BUF_SIZE / 8];
  bool remember = pend <= long(MAX_BUF_SIZE);
  if (remember)
    memset(walked, 0, size_t(pend + 7) / 8);

  while (!cut) {
    if (p >= pend || pattern[p] == succeed) {
      // The end of one path: it can match empty.
      if (avail != 0) {
        bufp->can_be_null |= path_can_be_null;
        path_can_be_null = true;
        p = stack[--avail];
        continue;
      }
      break;
    }
    if (remember) {
      unsigned char bit = (unsigned char)(1u << (p % 8));
      if (walked[p / 8] & bit) {
        path_can_be_null = false;
        p = pend;
        continue;
      }
      walked[p / 8] |= bit;
    }
    bool ends_path = true;
    switch (pattern[p++]) {
      case duplicate:
        // No table for back-references: it is not used at all.
        bufp->can_be_null = 1;
        cut = true;
        continue;
      case exactn:
        fastmap[pattern[p + 1]] = 1;
        break;
      case charset:
        for (int j = pattern[p] * 8 - 1; j >= 0; j--)
          if (pattern[p + 1 + j / 8] & (1 << (j % 8)))
            fastmap[j] = 1;
        break;
      case charset_not:
        for (int j = pattern[p] * 8; j < 256; j++)
          fastmap[j] = 1;
        for (int j = pattern[p] * 8 - 1; j >= 0; j--)
          if (!(pattern[p + 1 + j / 8] & (1 << (j % 8))))
            fastmap[j] = 1;
        break;
      case wordchar:
        for (int j = 0; j < 256; j++)
          if (re_syntax_table[j])
            fastmap[j] = 1;
        break;
      case notwordchar:
        for (int j = 0; j < 256; j++)
          if (!re_syntax_table[j])
            fastmap[j] = 1;
        break;
      case anychar: {
        char fastmap_newline = fastmap[(unsigned char)'\n'];
        for (int j = 0; j < 256; j++)
          fastmap[j] = 1;
        if (!(bufp->syntax & SYNTAX_DOT_MATCHES_NEWLINE))
          fastmap[(unsigned char)'\n'] = fastmap_newline;
        else if (bufp->can_be_null)
          cut = true;
        break;
      }
      case no_op:
      case begline:
      case endline:
      case begbuf:
      case endbuf:
      case wordbound:
      case notwordbound:
      case wordbeg:
      case wordend:
      case push_dummy_failure:
        ends_path = false;
        break;
      case jump_n:
      case pop_failure_jump:
      case maybe_pop_jump:
      case jump:
      case jump_past_alt:
      case dummy_failure_jump: {
        int j = extract_number(pattern + p);
        p += 2 + j;
        ends_path = false;
        if (j > 0 || p >= pend)
          break;
        // The end of a loop body: go on after the loop, and drop the path
        // its failure jump stacked if that is the same place.
        if (pattern[p] != on_failure_jump && pattern[p] != succeed_n)
          break;
        p++;
        j = extract_number(pattern + p);
        p += 2 + j;
        if (avail != 0 && stack[avail - 1] == p)
          avail--;
        break;
      }
      case succeed_n: {
        int k = extract_number(pattern + p + 2);
        ends_path = false;
        if (k != 0) {
          p += 4;
          break;
        }
        succeed_n_p = true;
      }
        [[fallthrough]];
      case on_failure_jump:
      case on_failure_keep_string_jump: {
        int j = extract_number(pattern + p);
        p += 2;
        ends_path = false;
        if (p + j < pend) {
          if (!push(p + j)) {
            re_free(stack);
            bufp->fastmap_accurate = 0;
            return -2;
          }
        } else {
          bufp->can_be_null = 1;
        }
        if (succeed_n_p) {
          p += 2;
          succeed_n_p = false;
        }
        break;
      }
      case set_number_at:
        p += 4;
        ends_path = false;
        break;
      case start_memory:
      case stop_memory:
        p += 2;
        ends_path = false;
        break;
      default:
        // Not code this compiler writes: give up on the table.
        bufp->can_be_null = 1;
        cut = true;
        continue;
    }
    if (ends_path && !cut) {
      path_can_be_null = false;
      p = pend;
    }
  }
  if (!cut)
    bufp->can_be_null |= path_can_be_null;
  re_free(stack);
  return 0;
}

// ---------------------------------------------------------------------------
// Matcher.

namespace {

constexpr long REG_UNSET = -1;
constexpr long NO_LOWEST_ACTIVE_REG = LONG_MAX;
constexpr long NO_HIGHEST_ACTIVE_REG = 0;
constexpr size_t NUM_REG_ITEMS = 3;
constexpr size_t NUM_NONREG_ITEMS = 4;
constexpr size_t INIT_FAILURE_ALLOC = 5;
// Groups above 255 have no code, and the matcher reaches no register past
// group 255 plus an inner count of 255: the others stay unset all along.
constexpr size_t TOUCHED_REGS = MAX_REGNUM + 255 + 1;

union byte_fail_stack_elt_t {
  unsigned char *pointer;
  long integer;
};

struct byte_fail_stack_type {
  byte_fail_stack_elt_t *stack;
  size_t size;
  size_t avail;
};

// Storage of one search (or match) call, reused across start positions.
struct match_scratch {
  byte_fail_stack_type fail_stack;
  size_t num_regs;  // entries of each register array
  long *regstart, *regend, *old_regstart, *old_regend, *best_regstart, *best_regend;
  byte_register_info_type *reg_info;
  uint64_t work;
  uint64_t work_limit;
  bool out_of_memory;
};

struct text_view {
  const unsigned char *s1, *s2;
  long size1, size2;
  long total;
  long stop;  // end of the matchable text
};

inline unsigned char text_at(const text_view &t, long o) {
  return o < t.size1 ? t.s1[o] : t.s2[o - t.size1];
}

// The bytes [o, o + n) as one run of memory, or null when they cross the
// seam of the two pieces.
inline const unsigned char *text_run(const text_view &t, long o, long n) {
  if (o >= t.size1)
    return t.s2 + (o - t.size1);
  if (o + n <= t.size1)
    return t.s1 + o;
  return nullptr;
}

}  // namespace

// Steps taken by the null-match analysis, charged to the work bound.
static uint64_t null_match_steps;

static void scratch_init(match_scratch *ms, long total) {
  memset(ms, 0, sizeof *ms);
  uint64_t per_byte = uint64_t(total) * 64;
  ms->work_limit = xre_work_base + per_byte;
  if (ms->work_limit < xre_work_base)
    ms->work_limit = UINT64_MAX;
}

static void scratch_free(match_scratch *ms) {
  re_free(ms->fail_stack.stack);
  re_free(ms->regstart);
  re_free(ms->reg_info);
  ms->fail_stack.stack = nullptr;
  ms->regstart = nullptr;
  ms->reg_info = nullptr;
}

// Makes sure the register arrays and the failure stack exist.
static bool scratch_prepare(match_scratch *ms, size_t num_regs) {
  if (!ms->fail_stack.stack) {
    ms->fail_stack.stack = (byte_fail_stack_elt_t *)re_malloc(INIT_FAILURE_ALLOC * sizeof(byte_fail_stack_elt_t));
    if (!ms->fail_stack.stack)
      return false;
    ms->fail_stack.size = INIT_FAILURE_ALLOC;
  }
  if (!ms->regstart || ms->num_regs < num_regs) {
    size_t bytes, info_bytes;
    if (__builtin_mul_overflow(num_regs, 6 * sizeof(long), &bytes) ||
        __builtin_mul_overflow(num_regs, sizeof(byte_register_info_type), &info_bytes))
      return false;
    long *regs = (long *)re_malloc(bytes);
    byte_register_info_type *info = (byte_register_info_type *)re_malloc(info_bytes);
    if (!regs || !info) {
      re_free(regs);
      re_free(info);
      return false;
    }
    re_free(ms->regstart);
    re_free(ms->reg_info);
    ms->regstart = regs;
    ms->regend = regs + num_regs;
    ms->old_regstart = regs + 2 * num_regs;
    ms->old_regend = regs + 3 * num_regs;
    ms->best_regstart = regs + 4 * num_regs;
    ms->best_regend = regs + 5 * num_regs;
    ms->reg_info = info;
    ms->num_regs = num_regs;
    for (size_t r = 0; r < 6 * num_regs; r++)
      regs[r] = REG_UNSET;
    for (size_t r = 0; r < num_regs; r++)
      info[r] = byte_register_info_type{MATCH_NULL_UNSET_VALUE, 0, 0, 0};
  }
  return true;
}

static inline long pack_info(byte_register_info_type info) {
  return long(info.match_null_string_p) | long(info.is_active) << 2 | long(info.matched_something) << 3 |
         long(info.ever_matched_something) << 4;
}

static inline byte_register_info_type unpack_info(long w) {
  byte_register_info_type info;
  info.match_null_string_p = unsigned(w & 3);
  info.is_active = unsigned(w >> 2) & 1;
  info.matched_something = unsigned(w >> 3) & 1;
  info.ever_matched_something = unsigned(w >> 4) & 1;
  return info;
}

// Doubles the failure stack; false when refused (limit or memory).
static bool double_fail_stack(match_scratch *ms) {
  byte_fail_stack_type &fs = ms->fail_stack;
  size_t limit = xre_max_failures > 0 ? size_t(xre_max_failures) * 19 : 0;
  if (fs.size > limit)
    return false;
  size_t n, bytes;
  if (__builtin_mul_overflow(fs.size, 2, &n) || __builtin_mul_overflow(n, sizeof(byte_fail_stack_elt_t), &bytes)) {
    ms->out_of_memory = true;
    return false;
  }
  void *ns = re_realloc(fs.stack, bytes);
  if (!ns) {
    ms->out_of_memory = true;
    return false;
  }
  fs.stack = (byte_fail_stack_elt_t *)ns;
  fs.size = n;
  return true;
}

// ---------------------------------------------------------------------------
// Null-match analysis: does a group (an alternative, an instruction) match
// only the empty string?

bool byte_group_match_null_string_p(unsigned char **p, unsigned char *end,
                                    byte_register_info_type *reg_info) {
  unsigned char *p1 = *p + 2;
  while (p1 < end) {
    null_match_steps++;
    switch (*p1) {
      case on_failure_jump: {
        p1++;
        int mcnt = extract_number(p1);
        p1 += 2;
        if (mcnt >= 0) {
          // Alternatives: each but the last ends with jump_past_alt.
          while (p1 + mcnt - 3 >= p1 - 3 && p1 + mcnt - 3 < end && p1[mcnt - 3] == jump_past_alt) {
            if (!byte_alt_match_null_string_p(p1, p1 + mcnt - 3, reg_info))
              return false;
            p1 += mcnt;
            if (p1 >= end || *p1 != on_failure_jump)
              break;
            p1++;
            mcnt = extract_number(p1);
            p1 += 2;
            if (mcnt < 0 || p1 + mcnt - 3 >= end || p1[mcnt - 3] != jump_past_alt) {
              p1 -= 3;
              break;
            }
          }
          // The last alternative: its length is the number just before it.
          mcnt = extract_number(p1 - 2);
          if (mcnt < 0 || p1 + mcnt > end)
            return false;
          if (!byte_alt_match_null_string_p(p1, p1 + mcnt, reg_info))
            return false;
          p1 += mcnt;
        }
        break;
      }
      case stop_memory:
        // Past the whole instruction, operands included.
        *p = p1 + 3;
        return true;
      default:
        if (!byte_common_op_match_null_string_p(&p1, end, reg_info))
          return false;
    }
  }
  return false;
}

bool byte_alt_match_null_string_p(unsigned char *p, unsigned char *end, byte_register_info_type *reg_info) {
  unsigned char *p1 = p;
  while (p1 < end) {
    null_match_steps++;
    if (*p1 == on_failure_jump) {
      p1++;
      int mcnt = extract_number(p1);
      if (mcnt < 0)
        return false;
      p1 += 2 + mcnt;
    } else if (!byte_common_op_match_null_string_p(&p1, end, reg_info)) {
      return false;
    }
  }
  return true;
}

bool byte_common_op_match_null_string_p(unsigned char **p, unsigned char *end,
                                        byte_register_info_type *reg_info) {
  unsigned char *p1 = *p;
  null_match_steps++;
  switch (*p1++) {
    case no_op:
    case begline:
    case endline:
    case begbuf:
    case endbuf:
    case wordbeg:
    case wordend:
    case wordbound:
    case notwordbound:
      break;
    case start_memory: {
      unsigned reg_no = *p1;
      bool ret = byte_group_match_null_string_p(&p1, end, reg_info);
      if (reg_info[reg_no].match_null_string_p == MATCH_NULL_UNSET_VALUE)
        reg_info[reg_no].match_null_string_p = ret;
      if (!ret)
        return false;
      break;
    }
    case jump: {
      int mcnt = extract_number(p1);
      p1 += 2;
      if (mcnt < 0)
        return false;
      p1 += mcnt;
      break;
    }
    case succeed_n: {
      if (extract_number(p1 + 2) != 0)
        return false;
      int mcnt = extract_number(p1);
      p1 += 2 + mcnt;
      break;
    }
    case duplicate:
      if (!reg_info[*p1].match_null_string_p)
        return false;
      p1++;
      break;
    default:
      return false;
  }
  *p = p1;
  return true;
}

// Puts the registers of an accepted match where the caller wants them and
// returns its length (or -2 when the registers cannot be allocated).
static int accept_match(re_pattern_buffer *bufp, re_registers *regs, match_scratch *ms, size_t num_regs,
                        long pos, long d) {
  if (regs && !bufp->no_sub) {
    if (bufp->regs_allocated == REGS_UNALLOCATED) {
      size_t want = num_regs + 1 > RE_NREGS ? num_regs + 1 : RE_NREGS;
      size_t bytes;
      if (want > UINT32_MAX || __builtin_mul_overflow(want, sizeof(xregoff_t), &bytes)) {
        ms->out_of_memory = true;
        return -2;
      }
      xregoff_t *start = (xregoff_t *)re_malloc(bytes);
      xregoff_t *end = (xregoff_t *)re_malloc(bytes);
      if (!start || !end) {
        re_free(start);
        re_free(end);
        ms->out_of_memory = true;
        return -2;
      }
      regs->num_regs = uint32_t(want);
      regs->start = start;
      regs->end = end;
      bufp->regs_allocated = REGS_REALLOCATE;
    } else if (bufp->regs_allocated == REGS_REALLOCATE) {
      if (regs->num_regs < num_regs + 1) {
        size_t want = num_regs + 1;
        size_t bytes;
        if (want > UINT32_MAX || __builtin_mul_overflow(want, sizeof(xregoff_t), &bytes)) {
          ms->out_of_memory = true;
          return -2;
        }
        xregoff_t *start = (xregoff_t *)re_realloc(regs->start, bytes);
        if (!start) {
          ms->out_of_memory = true;
          return -2;
        }
        regs->start = start;
        xregoff_t *end = (xregoff_t *)re_realloc(regs->end, bytes);
        if (!end) {
          ms->out_of_memory = true;
          return -2;
        }
        regs->end = end;
        regs->num_regs = uint32_t(want);
      }
    }
    if (regs->num_regs > 0) {
      regs->start[0] = xregoff_t(pos);
      regs->end[0] = xregoff_t(d);
    }
    size_t n = num_regs < regs->num_regs ? num_regs : regs->num_regs;
    for (size_t r = 1; r < n; r++) {
      if (ms->regstart[r] == REG_UNSET || ms->regend[r] == REG_UNSET) {
        regs->start[r] = regs->end[r] = -1;
      } else {
        regs->start[r] = xregoff_t(ms->regstart[r]);
        regs->end[r] = xregoff_t(ms->regend[r]);
      }
    }
    for (size_t r = num_regs; r < regs->num_regs; r++)
      regs->start[r] = regs->end[r] = -1;
  }
  return int(d - pos);
}

// One match attempt at pos.
static int match_core(re_pattern_buffer *bufp, const text_view &text, long pos, re_registers *regs,
                      match_scratch *ms) {
  // Local copies, which stores into the failure stack cannot alias.
  const text_view t = text;
  if (pos < 0 || pos > t.total || pos > t.stop)
    return -1;
  size_t num_regs = bufp->re_nsub + 1;
  if (num_regs == 0 || !scratch_prepare(ms, num_regs)) {
    ms->out_of_memory = true;
    return -2;
  }

  // The failure stack is kept in locals (the copy in *ms is updated when
  // it grows), so that stores into it need not reload its bookkeeping.
  byte_fail_stack_elt_t *fail_stack = ms->fail_stack.stack;
  size_t fail_size = ms->fail_stack.size;
  size_t fail_avail = 0;
  long *regstart = ms->regstart, *regend = ms->regend;
  long *old_regstart = ms->old_regstart, *old_regend = ms->old_regend;
  long *best_regstart = ms->best_regstart, *best_regend = ms->best_regend;
  byte_register_info_type *reg_info = ms->reg_info;
  const size_t touched = num_regs < TOUCHED_REGS ? num_regs : TOUCHED_REGS;
  for (size_t r = 1; r < touched; r++) {
    regstart[r] = regend[r] = old_regstart[r] = old_regend[r] = REG_UNSET;
    reg_info[r].match_null_string_p = MATCH_NULL_UNSET_VALUE;
    reg_info[r].is_active = 0;
    reg_info[r].matched_something = 0;
    reg_info[r].ever_matched_something = 0;
  }

  unsigned char *code = bufp->buffer;
  unsigned char *p = code;
  unsigned char *pend = code + bufp->used;
  unsigned char *just_past_start_mem = nullptr;
  const unsigned char *translate = (const unsigned char *)bufp->translate;
  const reg_syntax_t syntax = bufp->syntax;
  const long stop = t.stop;
  uint64_t work = ms->work;
  const uint64_t work_limit = ms->work_limit;
  long d = pos;
  long lowest_active_reg = NO_LOWEST_ACTIVE_REG;
  long highest_active_reg = NO_HIGHEST_ACTIVE_REG;
  bool set_regs_matched_done = false;
  bool best_regs_set = false;
  long match_end = -1;


// Ends the attempt, keeping the work done for the rest of the search.
#define FINISH(v)          \
  do {                     \
    ms->work = work;       \
    return (v);            \
  } while (0)

// Marks every group in the active range as having matched something.
#define SET_REGS_MATCHED()                                             \
  do {                                                                 \
    if (!set_regs_matched_done) {                                      \
      set_regs_matched_done = true;                                    \
      for (long r_ = lowest_active_reg; r_ <= highest_active_reg; r_++) { \
        reg_info[r_].matched_something = 1;                            \
        reg_info[r_].ever_matched_something = 1;                       \
      }                                                                \
    }                                                                  \
  } while (0)

// Pushes a failure point (text_place -1 keeps the position current at the
// time of failure; a null pattern_place makes a dummy), or ends the attempt
// with -2 when the stack may not grow.
#define PUSH_FAILURE_POINT(pattern_place, text_place)                                  \
  do {                                                                                 \
    size_t active_ = highest_active_reg >= lowest_active_reg                           \
                         ? size_t(highest_active_reg - lowest_active_reg + 1)          \
                         : 0;                                                          \
    size_t need_ = active_ * NUM_REG_ITEMS + NUM_NONREG_ITEMS;                         \
    while (fail_size - fail_avail < need_) {                                           \
      if (!double_fail_stack(ms))                                                      \
        FINISH(-2);                                                                    \
      fail_stack = ms->fail_stack.stack;                                               \
      fail_size = ms->fail_stack.size;                                                 \
    }                                                                                  \
    for (long r_ = lowest_active_reg; r_ <= highest_active_reg; r_++) {                \
      fail_stack[fail_avail++].integer = regstart[r_];                                 \
      fail_stack[fail_avail++].integer = regend[r_];                                   \
      fail_stack[fail_avail++].integer = pack_info(reg_info[r_]);                      \
    }                                                                                  \
    fail_stack[fail_avail++].integer = lowest_active_reg;                              \
    fail_stack[fail_avail++].integer = highest_active_reg;                             \
    fail_stack[fail_avail++].pointer = (pattern_place);                                \
    fail_stack[fail_avail++].integer = (text_place);                                   \
  } while (0)

// Drops the newest failure point without restoring anything.
#define DISCARD_FAILURE_POINT()                                               \
  do {                                                                        \
    if (fail_avail >= NUM_NONREG_ITEMS) {                                     \
      long high_ = fail_stack[fail_avail - 3].integer;                        \
      long low_ = fail_stack[fail_avail - 4].integer;                         \
      size_t active_ = high_ >= low_ ? size_t(high_ - low_ + 1) : 0;          \
      fail_avail -= NUM_NONREG_ITEMS + active_ * NUM_REG_ITEMS;               \
    }                                                                         \
  } while (0)

// Continues at the target of the jump whose offset p points at.
#define JUMP_AT_P()                 \
  do {                              \
    int mcnt_ = extract_number(p);  \
    p += 2 + mcnt_;                 \
  } while (0)

// on_failure_jump with p at its offset.  Before a group (a repeated
// group) the active range widens to that group and its inner groups, so
// that failing back here restores them too.
#define ON_FAILURE_JUMP()                                        \
  do {                                                           \
    int mcnt_ = extract_number(p);                               \
    p += 2;                                                      \
    unsigned char *q_ = p;                                       \
    while (q_ < pend && *q_ == no_op)                            \
      q_++;                                                      \
    if (q_ + 2 < pend && *q_ == start_memory) {                  \
      highest_active_reg = long(q_[1]) + long(q_[2]);            \
      if (lowest_active_reg == NO_LOWEST_ACTIVE_REG)             \
        lowest_active_reg = q_[1];                               \
      set_regs_matched_done = false;                             \
    }                                                            \
    PUSH_FAILURE_POINT(p + mcnt_, d);                            \
  } while (0)

  for (;;) {
    if (++work > work_limit)
      FINISH(-2);

    if (p == pend) {
      // The end of the code: a match.  Unless it reaches the end of the
      // text, remember it and look for a longer one.
      if (d != stop) {
        bool best_match_p = d > match_end;
        if (fail_avail != 0) {
          if (!best_regs_set || best_match_p) {
            best_regs_set = true;
            match_end = d;
            for (size_t r = 1; r < touched; r++) {
              best_regstart[r] = regstart[r];
              best_regend[r] = regend[r];
            }
          }
          goto fail;
        }
        if (best_regs_set && !best_match_p) {
          d = match_end;
          for (size_t r = 1; r < touched; r++) {
            regstart[r] = best_regstart[r];
            regend[r] = best_regend[r];
          }
        }
      }
      FINISH(accept_match(bufp, regs, ms, num_regs, pos, d));
    }

    switch (*p++) {
      case no_op:
        break;

      case succeed:
        FINISH(accept_match(bufp, regs, ms, num_regs, pos, d));

      case exactn: {
        long n = *p++;
        if (n == 0)
          break;
        if (d + n > stop)
          goto fail;
        const unsigned char *run = text_run(t, d, n);
        if (translate) {
          for (long i = 0; i < n; i++)
            if (translate[run ? run[i] : text_at(t, d + i)] != p[i])
              goto fail;
        } else if (run) {
          if (n <= 8) {
            for (long i = 0; i < n; i++)
              if (run[i] != p[i])
                goto fail;
          } else if (memcmp(run, p, size_t(n)) != 0) {
            goto fail;
          }
        } else {
          for (long i = 0; i < n; i++)
            if (text_at(t, d + i) != p[i])
              goto fail;
        }
        p += n;
        d += n;
        SET_REGS_MATCHED();
        break;
      }

      case anychar: {
        if (d >= stop)
          goto fail;
        unsigned char c = tr(translate, text_at(t, d));
        if ((!(syntax & SYNTAX_DOT_MATCHES_NEWLINE) && c == '\n') || ((syntax & SYNTAX_DOT_SKIPS_NUL) && c == 0))
          goto fail;
        SET_REGS_MATCHED();
        d++;
        break;
      }

      case charset:
      case charset_not: {
        bool not_ = p[-1] == charset_not;
        if (d >= stop)
          goto fail;
        unsigned c = tr(translate, text_at(t, d));
        if (c < unsigned(*p) * 8 && (p[1 + c / 8] & (1 << (c % 8))))
          not_ = !not_;
        p += 1 + *p;
        if (!not_)
          goto fail;
        SET_REGS_MATCHED();
        d++;
        break;
      }

      case start_memory: {
        unsigned r = *p;
        if (reg_info[r].match_null_string_p == MATCH_NULL_UNSET_VALUE) {
          unsigned char *p1 = p;
          null_match_steps = 0;
          reg_info[r].match_null_string_p = byte_group_match_null_string_p(&p1, pend, reg_info);
          work += null_match_steps;
        }
        // Where this group started the last time round, in case this
        // iteration of a repeated group fails.
        old_regstart[r] = reg_info[r].match_null_string_p == 1
                              ? (regstart[r] == REG_UNSET ? d : regstart[r])
                              : regstart[r];
        regstart[r] = d;
        reg_info[r].is_active = 1;
        reg_info[r].matched_something = 0;
        set_regs_matched_done = false;
        highest_active_reg = r;
        if (lowest_active_reg == NO_LOWEST_ACTIVE_REG)
          lowest_active_reg = r;
        p += 2;
        just_past_start_mem = p;
        break;
      }

      case stop_memory: {
        unsigned r = *p;
        old_regend[r] = reg_info[r].match_null_string_p == 1
                            ? (regend[r] == REG_UNSET ? d : regend[r])
                            : regend[r];
        regend[r] = d;
        reg_info[r].is_active = 0;
        set_regs_matched_done = false;
        if (lowest_active_reg == highest_active_reg) {
          lowest_active_reg = NO_LOWEST_ACTIVE_REG;
          highest_active_reg = NO_HIGHEST_ACTIVE_REG;
        } else {
          long rr = long(r) - 1;
          while (rr > 0 && !reg_info[rr].is_active)
            rr--;
          if (rr == 0) {
            lowest_active_reg = NO_LOWEST_ACTIVE_REG;
            highest_active_reg = NO_HIGHEST_ACTIVE_REG;
          } else {
            highest_active_reg = rr;
          }
        }
        // An iteration of a repeated group that matched nothing: leave the
        // loop, restoring what the group held before this iteration.
        if ((!reg_info[r].matched_something || just_past_start_mem == p - 1) && p + 2 < pend) {
          unsigned char *p1 = p + 2;
          int mcnt = 0;
          switch (*p1++) {
            case pop_failure_jump:
            case maybe_pop_jump:
            case jump:
            case dummy_failure_jump:
              mcnt = extract_number(p1);
              p1 += 2;
              break;
            default:
              break;
          }
          p1 += mcnt;
          if (mcnt < 0 && p1 >= code && p1 + 4 < pend && *p1 == on_failure_jump && p1[3] == start_memory &&
              p1[4] == r) {
            if (reg_info[r].ever_matched_something) {
              reg_info[r].ever_matched_something = 0;
              size_t n = p[1];
              for (size_t rr = r; rr < r + n && rr < num_regs; rr++) {
                regstart[rr] = old_regstart[rr];
                if (old_regend[rr] >= regstart[rr])
                  regend[rr] = old_regend[rr];
              }
            }
            p1++;
            mcnt = extract_number(p1);
            p1 += 2;
            PUSH_FAILURE_POINT(p1 + mcnt, d);
            goto fail;
          }
        }
        p += 2;
        break;
      }

      case duplicate: {
        unsigned r = *p++;
        if (r >= num_regs || regstart[r] == REG_UNSET || regend[r] == REG_UNSET || regend[r] < regstart[r])
          goto fail;
        long s = regstart[r];
        long len = regend[r] - s;
        if (d + len > stop)
          goto fail;
        for (long i = 0; i < len; i++)
          if (tr(translate, text_at(t, d + i)) != tr(translate, text_at(t, s + i)))
            goto fail;
        if (len > 0) {
          d += len;
          SET_REGS_MATCHED();
        }
        break;
      }

      case begline:
        if (d == 0) {
          if (!bufp->not_bol)
            break;
        } else if (bufp->newline_anchor && text_at(t, d - 1) == '\n') {
          break;
        }
        goto fail;

      case endline:
        if (d == stop) {
          if (!bufp->not_eol)
            break;
        } else if (bufp->newline_anchor && text_at(t, d) == '\n') {
          break;
        }
        goto fail;

      case begbuf:
        if (d == 0)
          break;
        goto fail;

      case endbuf:
        if (d == t.total)
          break;
        goto fail;

      case on_failure_keep_string_jump: {
        int mcnt = extract_number(p);
        p += 2;
        PUSH_FAILURE_POINT(p + mcnt, -1);
        break;
      }

      case on_failure_jump:
        ON_FAILURE_JUMP();
        break;

      case maybe_pop_jump: {
        // Decide once whether the loop can ever need to give back text: if
        // nothing that follows it can match what begins its body, its
        // failure points are useless and each iteration drops one.
        int mcnt = extract_number(p);
        p += 2;
        unsigned char *p2 = p;
        for (;;) {
          if (p2 + 2 < pend && (*p2 == stop_memory || *p2 == start_memory))
            p2 += 3;
          else if (p2 + 6 < pend && *p2 == dummy_failure_jump)
            p2 += 6;
          else
            break;
        }
        unsigned char *p1 = p + mcnt;  // the loop's on_failure_jump
        bool pop = false;
        if (p2 == pend) {
          pop = true;
        } else if (*p2 == exactn || (bufp->newline_anchor && *p2 == endline)) {
          unsigned c = *p2 == endline ? '\n' : p2[2];
          if (p1[3] == exactn && p1[5] != c) {
            pop = true;
          } else if (p1[3] == charset || p1[3] == charset_not) {
            bool not_ = p1[3] == charset_not;
            if (c < unsigned(p1[4]) * 8 && (p1[5 + c / 8] & (1 << (c % 8))))
              not_ = !not_;
            if (!not_)
              pop = true;
          }
        } else if (*p2 == charset) {
          if (p1[3] == exactn) {
            unsigned c = p1[5];
            if (!(unsigned(p2[1]) * 8 > c && (p2[2 + c / 8] & (1 << (c % 8)))))
              pop = true;
          } else if (p1[3] == charset_not) {
            int idx;
            for (idx = 0; idx < int(p2[1]); idx++)
              if (!(p2[2 + idx] == 0 || (idx < int(p1[4]) && (p2[2 + idx] & ~p1[5 + idx]) == 0)))
                break;
            if (idx == p2[1])
              pop = true;
          } else if (p1[3] == charset) {
            int idx;
            for (idx = 0; idx < int(p2[1]) && idx < int(p1[4]); idx++)
              if ((p2[2 + idx] & p1[5 + idx]) != 0)
                break;
            if (idx == p2[1] || idx == p1[4])
              pop = true;
          }
        }
        p -= 2;
        p[-1] = pop ? pop_failure_jump : jump;
        if (pop)
          DISCARD_FAILURE_POINT();
        JUMP_AT_P();
        break;
      }

      case pop_failure_jump:
        DISCARD_FAILURE_POINT();
        JUMP_AT_P();
        break;

      case jump:
      case jump_past_alt:
        JUMP_AT_P();
        break;

      case dummy_failure_jump:
        PUSH_FAILURE_POINT(nullptr, -1);
        JUMP_AT_P();
        break;

      case push_dummy_failure:
        PUSH_FAILURE_POINT(nullptr, -1);
        break;

      case succeed_n: {
        int mcnt = extract_number(p + 2);
        if (mcnt > 0) {
          store_number(p + 2, mcnt - 1);
          p += 4;
        } else {
          p[2] = no_op;
          p[3] = no_op;
          ON_FAILURE_JUMP();
        }
        break;
      }

      case jump_n: {
        int mcnt = extract_number(p + 2);
        if (mcnt > 0) {
          store_number(p + 2, mcnt - 1);
          JUMP_AT_P();
        } else {
          p += 4;
        }
        break;
      }

      case set_number_at: {
        int mcnt = extract_number(p);
        p += 2;
        unsigned char *p1 = p + mcnt;
        int value = extract_number(p);
        p += 2;
        if (p1 >= code && p1 + 2 <= pend)
          store_number(p1, value);
        break;
      }

      case wordchar:
        if (d >= stop || !re_syntax_table[text_at(t, d)])
          goto fail;
        SET_REGS_MATCHED();
        d++;
        break;

      case notwordchar:
        if (d >= stop || re_syntax_table[text_at(t, d)])
          goto fail;
        SET_REGS_MATCHED();
        d++;
        break;

      case wordbeg:
        if (d < stop && re_syntax_table[text_at(t, d)] && (d == 0 || !re_syntax_table[text_at(t, d - 1)]))
          break;
        goto fail;

      case wordend:
        if (d > 0 && re_syntax_table[text_at(t, d - 1)] && (d == stop || !re_syntax_table[text_at(t, d)]))
          break;
        goto fail;

      case wordbound:
      case notwordbound: {
        bool at_bound = d == 0 || d == stop ||
                        re_syntax_table[text_at(t, d - 1)] != re_syntax_table[text_at(t, d)];
        if (at_bound == (p[-1] == wordbound))
          break;
        goto fail;
      }

      default:
        // Not code this compiler writes.
        FINISH(-2);
    }
    continue;

  fail:
    if (fail_avail == 0)
      break;
    {
      // Restore the newest failure point.
      long str = fail_stack[--fail_avail].integer;
      if (str != -1)
        d = str;
      p = fail_stack[--fail_avail].pointer;
      long high = fail_stack[--fail_avail].integer;
      long low = fail_stack[--fail_avail].integer;
      highest_active_reg = high;
      lowest_active_reg = low;
      for (long r = high; r >= low; r--) {
        reg_info[r] = unpack_info(fail_stack[--fail_avail].integer);
        regend[r] = fail_stack[--fail_avail].integer;
        regstart[r] = fail_stack[--fail_avail].integer;
      }
      set_regs_matched_done = false;
    }
    if (!p)
      goto fail;
    if (p < pend) {
      // Failing to the backward jump of a loop: its on_failure_jump would
      // only push the same point again, so fail further.
      re_opcode_t op = re_opcode_t(*p);
      if (op == jump_n || op == maybe_pop_jump || op == pop_failure_jump || op == jump) {
        unsigned char *p1 = p + 1;
        int mcnt = extract_number(p1);
        p1 += 2 + mcnt;
        if (p1 >= code && p1 < pend &&
            ((op == jump_n && *p1 == succeed_n) || (op != jump_n && *p1 == on_failure_jump))) {
          if (++work > work_limit)
            FINISH(-2);
          goto fail;
        }
      }
    }
  }

  if (best_regs_set) {
    d = match_end;
    for (size_t r = 1; r < touched; r++) {
      regstart[r] = best_regstart[r];
      regend[r] = best_regend[r];
    }
    FINISH(accept_match(bufp, regs, ms, num_regs, pos, d));
  }
  FINISH(-1);
}

#undef FINISH
#undef SET_REGS_MATCHED
#undef PUSH_FAILURE_POINT
#undef DISCARD_FAILURE_POINT
#undef JUMP_AT_P
#undef ON_FAILURE_JUMP

// Sets up the view of the two pieces; false when the sizes are unusable.
static bool make_text_view(text_view *t, const char *string1, int size1, const char *string2, int size2,
                           int stop) {
  if (size1 < 0 || size2 < 0 || (size1 > 0 && !string1) || (size2 > 0 && !string2))
    return false;
  t->s1 = (const unsigned char *)string1;
  t->s2 = (const unsigned char *)string2;
  t->size1 = size1;
  t->size2 = size2;
  t->total = long(size1) + long(size2);
  long s = stop;
  if (s < 0)
    s = 0;
  if (s > t->total)
    s = t->total;
  t->stop = s;
  return true;
}

int byte_re_match_2_internal(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2,
                             int size2, int pos, re_registers *regs, int stop) {
  text_view t;
  if (!make_text_view(&t, string1, size1, string2, size2, stop))
    return -1;
  if (t.total > INT_MAX)
    return -2;
  init_syntax_once();
  match_scratch ms;
  scratch_init(&ms, t.total);
  int ret = match_core(bufp, t, pos, regs, &ms);
  scratch_free(&ms);
  return ret;
}

// ---------------------------------------------------------------------------
// Search.

// The search; *out_of_memory tells a -2 that came from a failed allocation.
static int search_2(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2,
                    int startpos_in, int range_in, re_registers *regs, int stop, bool *out_of_memory) {
  *out_of_memory = false;
  text_view t;
  if (!make_text_view(&t, string1, size1, string2, size2, stop))
    return -1;
  if (t.total > INT_MAX)
    return -2;
  long total = t.total;
  long startpos = startpos_in;
  long range = range_in;
  if (startpos < 0 || startpos > total)
    return -1;
  long endpos = startpos + range;
  if (endpos < 0)
    range = -startpos;
  else if (endpos > total)
    range = total - startpos;

  // A pattern anchored at the text start can only match there.
  if (bufp->used > 0 && range > 0 &&
      (bufp->buffer[0] == begbuf || (bufp->buffer[0] == begline && !bufp->newline_anchor))) {
    if (startpos > 0)
      return -1;
    range = 1;
  }

  char *fastmap = bufp->fastmap;
  if (fastmap && !bufp->fastmap_accurate && byte_re_compile_fastmap(bufp) == -2)
    return -2;
  const unsigned char *translate = (const unsigned char *)bufp->translate;
  init_syntax_once();

  match_scratch ms;
  scratch_init(&ms, total);
  int result = -1;
  for (;;) {
    if (fastmap && startpos < total && !bufp->can_be_null) {
      if (range > 0) {
        // Skip positions whose byte cannot begin a match.
        while (range > 0) {
          long in_piece;
          const unsigned char *s;
          if (startpos < t.size1) {
            s = t.s1 + startpos;
            in_piece = t.size1 - startpos;
          } else {
            s = t.s2 + (startpos - t.size1);
            in_piece = total - startpos;
          }
          if (in_piece > range)
            in_piece = range;
          long i = 0;
          if (translate) {
            while (i < in_piece && !fastmap[translate[s[i]]])
              i++;
          } else {
            while (i < in_piece && !fastmap[s[i]])
              i++;
          }
          startpos += i;
          range -= i;
          if (i < in_piece)
            break;
        }
      } else {
        unsigned char c = tr(translate, text_at(t, startpos));
        if (!fastmap[c])
          goto advance;
      }
    }
    if (range >= 0 && startpos == total && fastmap && !bufp->can_be_null)
      break;
    {
      int val = match_core(bufp, t, startpos, regs, &ms);
      if (val >= 0) {
        result = int(startpos);
        break;
      }
      if (val == -2) {
        result = -2;
        *out_of_memory = ms.out_of_memory;
        break;
      }
    }
  advance:
    if (!range)
      break;
    if (range > 0) {
      range--;
      startpos++;
    } else {
      range++;
      startpos--;
    }
  }
  scratch_free(&ms);
  return result;
}

int byte_re_search_2(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2,
                     int startpos, int range, re_registers *regs, int stop) {
  bool oom;
  return search_2(bufp, string1, size1, string2, size2, startpos, range, regs, stop, &oom);
}

// ---------------------------------------------------------------------------
// The xre_ interface.

reg_syntax_t xre_set_syntax(reg_syntax_t syntax) {
  reg_syntax_t old = xre_syntax_options;
  xre_syntax_options = syntax;
  return old;
}

const char *xre_compile_pattern(const char *pattern, size_t length, re_pattern_buffer *bufp) {
  bufp->regs_allocated = REGS_UNALLOCATED;
  bufp->no_sub = 0;
  bufp->newline_anchor = 1;
  reg_errcode_t ret = byte_regex_compile(pattern, length, xre_syntax_options, bufp);
  if (ret == REG_NOERROR)
    return nullptr;
  return re_error_msgid[ret];
}

int xre_compile_fastmap(re_pattern_buffer *bufp) { return byte_re_compile_fastmap(bufp); }

void xre_set_registers(re_pattern_buffer *bufp, re_registers *regs, unsigned num_regs, xregoff_t *starts,
                       xregoff_t *ends) {
  if (num_regs) {
    bufp->regs_allocated = REGS_REALLOCATE;
    regs->num_regs = num_regs;
    regs->start = starts;
    regs->end = ends;
  } else {
    bufp->regs_allocated = REGS_UNALLOCATED;
    regs->num_regs = 0;
    regs->start = regs->end = nullptr;
  }
}

int xre_search(re_pattern_buffer *bufp, const char *string, int size, int startpos, int range,
               re_registers *regs) {
  return byte_re_search_2(bufp, nullptr, 0, string, size, startpos, range, regs, size);
}

int xre_search_2(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2,
                 int startpos, int range, re_registers *regs, int stop) {
  return byte_re_search_2(bufp, string1, size1, string2, size2, startpos, range, regs, stop);
}

int xre_match(re_pattern_buffer *bufp, const char *string, int size, int pos, re_registers *regs) {
  return byte_re_match_2_internal(bufp, nullptr, 0, string, size, pos, regs, size);
}

int xre_match_2(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2,
                int pos, re_registers *regs, int stop) {
  return byte_re_match_2_internal(bufp, string1, size1, string2, size2, pos, regs, stop);
}

const char *xre_comp(const char *s) {
  if (!s) {
    if (!re_comp_buf.buffer)
      return "No previous regular expression";
    return nullptr;
  }
  if (!re_comp_buf.buffer) {
    unsigned char *buffer = (unsigned char *)re_malloc(200);
    char *fastmap = (char *)re_malloc(256);
    if (!buffer || !fastmap) {
      // Leave the buffer empty so that the next call tries again.
      re_free(buffer);
      re_free(fastmap);
      return re_error_msgid[REG_ESPACE];
    }
    re_comp_buf.buffer = buffer;
    re_comp_buf.allocated = 200;
    re_comp_buf.fastmap = fastmap;
  }
  re_comp_buf.newline_anchor = 1;
  reg_errcode_t ret = byte_regex_compile(s, strlen(s), xre_syntax_options, &re_comp_buf);
  if (ret == REG_NOERROR)
    return nullptr;
  return re_error_msgid[ret];
}

int xre_exec(const char *s) {
  size_t len = strlen(s);
  if (len > size_t(INT_MAX))
    return 0;
  return byte_re_search_2(&re_comp_buf, nullptr, 0, s, int(len), 0, int(len), nullptr, int(len)) >= 0;
}

// ---------------------------------------------------------------------------
// The POSIX-style interface.

int xregcomp(regex_t *preg, const char *pattern, int cflags) {
  memset(preg, 0, sizeof *preg);
  reg_syntax_t syntax = (cflags & REG_EXTENDED) ? SYNTAX_EXTENDED : SYNTAX_BASIC;
  preg->fastmap = (char *)re_malloc(256);
  if (cflags & REG_ICASE) {
    unsigned char *t = (unsigned char *)re_malloc(256);
    if (!t) {
      re_free(preg->fastmap);
      preg->fastmap = nullptr;
      return REG_ESPACE;
    }
    for (int c = 0; c < 256; c++)
      t[c] = (unsigned char)(isupper(c) ? tolower(c) : c);
    preg->translate = (char *)t;
  }
  if (cflags & REG_NEWLINE) {
    syntax &= ~SYNTAX_DOT_MATCHES_NEWLINE;
    syntax |= SYNTAX_NOT_LIST_SKIPS_NEWLINE;
    preg->newline_anchor = 1;
  }
  preg->no_sub = (cflags & REG_NOSUB) ? 1 : 0;
  reg_errcode_t ret = byte_regex_compile(pattern, strlen(pattern), syntax, preg);
  if (ret == REG_ERPAREN)
    ret = REG_EPAREN;
  if (ret == REG_NOERROR && preg->fastmap && byte_re_compile_fastmap(preg) == -2) {
    // Searching then tries every position.
    re_free(preg->fastmap);
    preg->fastmap = nullptr;
  }
  if (ret != REG_NOERROR)
    xregfree(preg);
  return ret;
}

int xregexec(const regex_t *preg, const char *string, size_t nmatch, regmatch_t pmatch[], int eflags) {
  size_t len = strlen(string);
  if (len > size_t(INT_MAX))
    return REG_ESPACE;
  regex_t private_preg = *preg;
  private_preg.not_bol = (eflags & REG_NOTBOL) ? 1 : 0;
  private_preg.not_eol = (eflags & REG_NOTEOL) ? 1 : 0;
  private_preg.regs_allocated = REGS_FIXED;

  bool want_reg_info = !preg->no_sub && nmatch > 0;
  re_registers regs = {0, nullptr, nullptr};
  size_t k = 0;
  if (want_reg_info) {
    // Only the registers the pattern can fill are worked on.
    k = nmatch;
    if (k - 1 > preg->re_nsub)
      k = preg->re_nsub + 1;
    if (k > UINT32_MAX)
      k = UINT32_MAX;
    size_t bytes;
    if (__builtin_mul_overflow(k, 2 * sizeof(xregoff_t), &bytes))
      return REG_ESPACE;
    regs.start = (xregoff_t *)re_malloc(bytes);
    if (!regs.start)
      return REG_ESPACE;
    regs.num_regs = uint32_t(k);
    regs.end = regs.start + k;
  }
  bool oom;
  int ret = search_2(&private_preg, nullptr, 0, string, int(len), 0, int(len), want_reg_info ? &regs : nullptr,
                     int(len), &oom);
  if (want_reg_info) {
    if (ret >= 0) {
      for (size_t r = 0; r < k; r++) {
        pmatch[r].rm_so = regs.start[r];
        pmatch[r].rm_eo = regs.end[r];
      }
      for (size_t r = k; r < nmatch; r++)
        pmatch[r].rm_so = pmatch[r].rm_eo = -1;
    }
    re_free(regs.start);
  }
  if (ret == -2 && oom)
    return REG_ESPACE;
  return ret >= 0 ? REG_NOERROR : REG_NOMATCH;
}

size_t xregerror(int errcode, const regex_t *, char *errbuf, size_t errbuf_size) {
  if (errcode < 0 || errcode >= N_ERROR_TEXTS)
    abort();
  const char *msg = re_error_msgid[errcode];
  size_t msg_size = strlen(msg) + 1;
  if (errbuf_size != 0) {
    if (msg_size > errbuf_size) {
      memcpy(errbuf, msg, errbuf_size - 1);
      errbuf[errbuf_size - 1] = 0;
    } else {
      memcpy(errbuf, msg, msg_size);
    }
  }
  return msg_size;
}

void xregfree(regex_t *preg) {
  re_free(preg->buffer);
  preg->buffer = nullptr;
  preg->allocated = 0;
  preg->used = 0;
  re_free(preg->fastmap);
  preg->fastmap = nullptr;
  preg->fastmap_accurate = 0;
  re_free(preg->translate);
  preg->translate = nullptr;
}

// ---------------------------------------------------------------------------
// Code dump.

namespace {

struct dump_out {
  char *out;
  size_t size;
  size_t len;
};

}  // namespace

__attribute__((format(printf, 2, 3))) static void dump_printf(dump_out &o, const char *fmt, ...) {
  char tmp[64];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
  va_end(ap);
  if (n < 0)
    return;
  for (int i = 0; i < n && i < int(sizeof tmp) - 1; i++) {
    if (o.size && o.len + 1 < o.size)
      o.out[o.len] = tmp[i];
    o.len++;
  }
}

// Byte sets as hex values and ranges: "30-39,5f".
static void dump_set(dump_out &o, const unsigned char *map, unsigned len, bool negate) {
  bool any = false;
  auto member = [&](unsigned c) {
    bool in = c < len * 8 && (map[c / 8] & (1 << (c % 8)));
    return in != negate;
  };
  for (unsigned c = 0; c < 256; c++) {
    if (!member(c))
      continue;
    unsigned e = c;
    while (e + 1 < 256 && member(e + 1))
      e++;
    dump_printf(o, any ? ",%02x" : "%02x", c);
    if (e > c)
      dump_printf(o, "-%02x", e);
    any = true;
    c = e;
  }
  if (!any)
    dump_printf(o, "none");
}

size_t byte_dump_code(const re_pattern_buffer *bufp, char *out, size_t out_size) {
  static const char *const names[] = {
      "no_op",         "succeed",          "exactn",       "anychar",
      "charset",       "charset_not",      "start_memory", "stop_memory",
      "duplicate",     "begline",          "endline",      "begbuf",
      "endbuf",        "jump",             "jump_past_alt", "on_failure_jump",
      "on_failure_keep_string_jump", "pop_failure_jump", "maybe_pop_jump", "dummy_failure_jump",
      "push_dummy_failure", "succeed_n",   "jump_n",       "set_number_at",
      "wordchar",      "notwordchar",      "wordbeg",      "wordend",
      "wordbound",     "notwordbound"};
  dump_out o = {out, out_size, 0};
  const unsigned char *code = bufp->buffer;
  size_t used = size_t(bufp->used);
  size_t p = 0;
  while (p < used) {
    unsigned op = code[p];
    dump_printf(o, "%zu: ", p);
    if (op >= sizeof names / sizeof names[0]) {
      dump_printf(o, "?? %02x\n", op);
      p++;
      continue;
    }
    dump_printf(o, "%s", names[op]);
    p++;
    auto need = [&](size_t n) { return p + n <= used; };
    switch (op) {
      case exactn: {
        if (!need(1))
          break;
        unsigned n = code[p++];
        dump_printf(o, " %u \"", n);
        for (unsigned i = 0; i < n && p < used; i++, p++) {
          unsigned char c = code[p];
          if (c == '"' || c == '\\')
            dump_printf(o, "\\%c", c);
          else if (c >= 0x20 && c < 0x7f)
            dump_printf(o, "%c", c);
          else
            dump_printf(o, "\\x%02x", c);
        }
        dump_printf(o, "\"");
        break;
      }
      case charset:
      case charset_not: {
        if (!need(1))
          break;
        unsigned len = code[p++];
        if (!need(len))
          break;
        dump_printf(o, " %u ", len);
        dump_set(o, code + p, len, false);
        p += len;
        break;
      }
      case start_memory:
      case stop_memory:
        if (!need(2))
          break;
        dump_printf(o, " %u %u", code[p], code[p + 1]);
        p += 2;
        break;
      case duplicate:
        if (!need(1))
          break;
        dump_printf(o, " %u", code[p++]);
        break;
      case jump:
      case jump_past_alt:
      case on_failure_jump:
      case on_failure_keep_string_jump:
      case pop_failure_jump:
      case maybe_pop_jump:
      case dummy_failure_jump:
        if (!need(2))
          break;
        dump_printf(o, " to %ld", long(p) + 2 + extract_number(code + p));
        p += 2;
        break;
      case succeed_n:
      case jump_n:
        if (!need(4))
          break;
        dump_printf(o, " to %ld count %d", long(p) + 2 + extract_number(code + p), extract_number(code + p + 2));
        p += 4;
        break;
      case set_number_at:
        if (!need(4))
          break;
        dump_printf(o, " at %ld value %d", long(p) + 2 + extract_number(code + p), extract_number(code + p + 2));
        p += 4;
        break;
      default:
        break;
    }
    dump_printf(o, "\n");
  }
  if (out_size)
    out[o.len < out_size ? o.len : out_size - 1] = 0;
  return o.len;
}
