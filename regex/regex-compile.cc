// The pattern compiler: from a pattern to the byte code the matcher runs.

#include "regex/regex-internal.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Translates a pattern into matcher byte code while reading it from left to right, with no syntax
// tree in between. byte_regex_compile sets up a compile_state, compile_pattern_body picks the
// handling for each pattern byte, and code is appended at cs.b. Repetition and alternation act on
// code already written: they open a gap at laststart or begalt and move the later code up, so
// positions are kept as offsets. Groups save the enclosing alternative's state on compile_stack
// and restore it when they close. Errors travel up through TRY, and byte_regex_compile frees the
// stack before returning them.
constexpr size_t INIT_BUF_SIZE = 32;
constexpr size_t INIT_COMPILE_STACK_SIZE = 32;
constexpr long DUP_MAX = 32767;
// Just long enough for "xdigit", the longest entry of class_names; names are compared by length,
// so no room for a terminator is needed.
constexpr size_t CHAR_CLASS_MAX_LENGTH = 6;
constexpr size_t EQUIV_MAX_LENGTH = 16;
constexpr size_t COLLATE_MAX_LENGTH = 128;
// Negative because 0 is a valid code position; this is why the positions that can be absent are
// signed.
constexpr ptrdiff_t NONE = -1;

// ---------------------------------------------------------------------------
// Compiler state.

struct compile_stack_elt_t {
  // Outer value of begalt, put back when the group closes. Insertions inside the group happen at
  // or after its own begalt, so the offsets saved here stay correct.
  size_t begalt_offset;
  size_t fixup_alt_jump;  // plus one; 0 for none
  // Position of the count byte in start_memory, which can be filled in only at the close, when the
  // number of inner groups is known. It stays 0 for groups above MAX_REGNUM, which have no such
  // byte.
  size_t inner_group_offset;
  // Where the group's code begins, start_memory included, so that a repetition after the close
  // takes in the whole group.
  size_t laststart_offset;
  size_t regnum;
};

struct compile_stack_type {
  compile_stack_elt_t *stack;
  size_t size;
  // Number of open groups, and also the index of the next free entry.
  size_t avail;
};

// Everything the handlers share. Positions in the output are offsets and not pointers, because
// growing the buffer can move it.
struct compile_state {
  re_pattern_buffer *bufp;
  // Kept beside p so that '^' can be recognised at the very start and the bytes before it can be
  // looked at.
  const unsigned char *pattern;
  const unsigned char *p;
  // One past the last byte. The end is found by this pointer alone, so a zero byte in the pattern
  // is an ordinary byte.
  const unsigned char *pend;
  reg_syntax_t syntax;
  const unsigned char *translate;
  size_t b;                  // output position
  ptrdiff_t pending_exact;   // count byte of the exactn being extended
  ptrdiff_t laststart;       // start of the element a repetition applies to
  size_t begalt;             // start of the current alternative
  ptrdiff_t fixup_alt_jump;  // hole for the previous alternative's jump
  size_t regnum;             // groups seen so far
  compile_stack_type compile_stack;
};

}  // namespace

// Evaluates expr once and returns from the enclosing function on any error. A function that must
// release something first cannot use it, which is why byte_regex_compile checks its result by
// hand.
#define TRY(expr)                    \
  do {                               \
    reg_errcode_t try_err_ = (expr); \
    if (try_err_ != REG_NOERROR)     \
      return try_err_;               \
  } while (0)

// Fetches the next pattern byte, translated.
static inline reg_errcode_t fetch(compile_state &cs, unsigned char &c) {
  // Callers test for the end themselves, to return a more exact code such as REG_EBRACK or
  // REG_EESCAPE, or to stop reading.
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

// Doubles the buffer up to MAX_BUF_SIZE, so 32 bytes become 64, then 128. The block may move, so a
// pointer into the buffer must be read again after any call that can get here. If realloc fails,
// bufp still holds the old block and its size.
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
  // One doubling may not be enough for n, so this repeats until it fits or extend_buffer reports
  // an error.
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
  // Tested before anything is stored: a wrapped offset would send the matcher to an unrelated
  // place in the code.
  if (offset < INT16_MIN || offset > INT16_MAX)
    return REG_ESIZE;
  store_number(at, int(offset));
  return REG_NOERROR;
}

// Writes op at loc with a jump to `to'.
static reg_errcode_t store_jump(compile_state &cs, re_opcode_t op, size_t loc, ptrdiff_t to) {
  // Makes no room itself: the three bytes at loc must already be within the buffer.
  unsigned char *buf = cs.bufp->buffer;
  buf[loc] = op;
  // Offsets count from the byte after the three-byte instruction. A jump at 6 to position 12
  // stores 12 - 9 = 3.
  return put_offset(buf + loc + 1, to - ptrdiff_t(loc + 3));
}

// Five-byte form of store_jump: opcode, two-byte offset, two-byte number. The offset still counts
// from loc + 3, not from the end of the instruction.
static reg_errcode_t store_jump2(compile_state &cs, re_opcode_t op, size_t loc, ptrdiff_t to, int arg) {
  TRY(store_jump(cs, op, loc, to));
  store_number(cs.bufp->buffer + loc + 3, arg);
  return REG_NOERROR;
}

// Opens a gap of n bytes at loc, moving the code after it up.
static reg_errcode_t open_gap(compile_state &cs, size_t loc, size_t n) {
  TRY(room(cs, n));
  unsigned char *buf = cs.bufp->buffer;
  // The ranges overlap, so memcpy would not do. Offsets inside the moved code stay right when both
  // ends move together; a jump that crosses loc has to be computed with the gap in mind by the
  // caller.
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
  // The offset is stored as given, whereas insert_jump2 works it out from a target position.
  TRY(put_offset(buf + loc + 1, offset));
  store_number(buf + loc + 3, arg);
  return REG_NOERROR;
}

// Tells whether a group is still open, in which case a back-reference to it has no finished text
// to refer to.
static bool group_in_compile_stack(const compile_stack_type &stack, size_t regnum) {
  for (size_t i = 0; i < stack.avail; i++)
    if (stack.stack[i].regnum == regnum)
      return true;
  return false;
}

// '^' after an open-group or alternation operator.
static bool at_begline_loc_p(const unsigned char *pattern, const unsigned char *p, reg_syntax_t syntax) {
  // p is already past the '^', so p - 2 is the byte before it. In `\(^a`, p is at 'a', prev at '('
  // and prev[-1] is the backslash.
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
  // The close-group test comes before the SYNTAX_NO_PLUS_QM_BAR exit because that flag turns off
  // alternation but not groups.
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
    // This also answers true where SYNTAX_NO_PLUS_QM_BAR makes '+' ordinary. That costs only an
    // extra exactn, while a missed operator would repeat the whole string before it.
    return true;
  }
  if (syntax & SYNTAX_INTERVALS) {
    if ((syntax & SYNTAX_PLAIN_BRACES) ? *p == '{' : (backslash && p[1] == '{'))
      return true;
  }
  return false;
}

// Adds a literal byte, extending the last exactn when possible. A new one starts if none is
// pending, if other code was emitted after it, if its one-byte count is full at 255, or if a
// repetition follows. `ab*` thus gives exactn 1 a, exactn 1 b, and laststart points at the second,
// so that '*' repeats only the b.
static reg_errcode_t normal_char(compile_state &cs, unsigned char c) {
  unsigned char *buf = cs.bufp->buffer;
  if (cs.pending_exact == NONE || size_t(cs.pending_exact) + buf[cs.pending_exact] + 1 != cs.b ||
      buf[cs.pending_exact] == 255 || next_starts_repeat(cs)) {
    cs.laststart = ptrdiff_t(cs.b);
    TRY(emit(cs, exactn));
    // The count starts at 0 and grows by one for each byte added below.
    TRY(emit(cs, 0));
    cs.pending_exact = ptrdiff_t(cs.b - 1);
  }
  TRY(emit(cs, c));
  // The buffer is read again here because the emit calls may have moved it since buf was set.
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
    // Each operator can only add permission: '+' alone needs one match, but '+' followed by '?'
    // allows both none and many, just like '*'.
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
        // The escape was not a repetition operator, so both of its bytes go back to be read by
        // compile_pattern_body.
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
    if (cs.bufp->buffer[laststart] == anychar && cs.b == laststart + 1 && zero_times_ok && cs.p < cs.pend &&
        tr(cs.translate, *cs.p) == '\n' && !(syntax & SYNTAX_DOT_MATCHES_NEWLINE)) {
      // The target is the '.' itself, which moves up by 3 when the failure jump goes in before it.
      // The loop therefore skips that jump and does not push a failure point on each pass.
      TRY(store_jump(cs, jump, cs.b, ptrdiff_t(laststart)));
      keep_string_p = true;
    } else {
      // The insertion below moves this jump up by 3 but leaves its target at laststart, hence the
      // - 3. For `a*` the stored offset is -3 - 6 = -9, and from the final end at 9 that leads
      // back to 0.
      TRY(store_jump(cs, maybe_pop_jump, cs.b, ptrdiff_t(laststart) - 3));
    }
    cs.b += 3;
  }
  TRY(insert_jump(cs, keep_string_p ? on_failure_keep_string_jump : on_failure_jump, laststart, ptrdiff_t(cs.b) + 3));
  // The count byte has moved with the inserted code, so the old position must not be used to
  // extend the string.
  cs.pending_exact = NONE;
  if (!zero_times_ok)
    TRY(insert_jump(cs, dummy_failure_jump, laststart, ptrdiff_t(laststart) + 6));
  return REG_NOERROR;
}

static reg_errcode_t compile_open(compile_state &cs) {
  // Groups are numbered by their opening operator, counting from 1.
  cs.bufp->re_nsub++;
  cs.regnum++;
  compile_stack_type &stack = cs.compile_stack;
  if (stack.avail == stack.size) {
    size_t n = stack.size * 2;
    size_t bytes;
    // Guards the byte count against wrapping, which would yield a block smaller than size claims.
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
  // Groups past MAX_REGNUM still nest and count but emit no memory instructions; compile_close
  // makes the same test so that the two agree.
  if (cs.regnum <= MAX_REGNUM) {
    top.inner_group_offset = cs.b + 2;
    TRY(emit(cs, start_memory));
    TRY(emit(cs, (unsigned char)cs.regnum));
    TRY(emit(cs, 0));
  }
  stack.avail++;
  // The group starts with a clean state: no alternative pending and nothing to repeat, so a '*'
  // right after the opening is treated as a leading one.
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
  // The jump lands on the push_dummy_failure just emitted, at b - 1, so earlier alternatives pass
  // through it just as the last one does by falling into it.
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
  // Copied out, since the entry is free for reuse once avail has dropped.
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
    // Fills in the 0 that compile_open left, so start_memory and stop_memory carry the same count.
    cs.bufp->buffer[top.inner_group_offset] = count;
    TRY(emit(cs, stop_memory));
    TRY(emit(cs, (unsigned char)top.regnum));
    TRY(emit(cs, count));
  }
  return REG_NOERROR;
}

// Ends the current alternative. For `a|b`, on_failure_jump goes in at 0 with target 9, the a moves
// to 3, a three-byte hole is left at 6, and b starts at 9. The hole is filled once the end of the
// next alternative is known.
static reg_errcode_t compile_alt(compile_state &cs) {
  // The 6 covers this inserted jump and the hole that follows the alternative, 3 bytes each.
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
    // Stops growing once past DUP_MAX while still consuming digits. The value can reach at most
    // 327679, which fits a long and is still seen as too large by compile_interval.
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
      // `{2,}` is therefore coded exactly as `{2,32767}`.
      if (upper < 0)
        upper = DUP_MAX;
    } else {
      upper = lower;
    }
    bool good_end;
    if (escaped_form) {
      good_end = false;
      // The escaped form ends in two bytes: c holds the backslash that stopped the digits, and the
      // brace is read here.
      if (c == '\\' && cs.p != cs.pend)
        good_end = *cs.p++ == '}';
    } else {
      good_end = c == '}';
    }
    // A missing lower bound stays -1, so `{,5}` is not valid, and neither is `{5,2}`.
    valid = lower >= 0 && upper >= lower && good_end;
  }

  // The brace taken literally, reading on right after it.
  auto literal_brace = [&]() {
    // The digits and closing brace that were scanned are read again as ordinary pattern text.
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
    // Zero repetitions: the element stays in the code but is jumped over.
    TRY(insert_jump(cs, jump, laststart, ptrdiff_t(cs.b) + 3));
  } else {
    bool many = upper > 1;
    // Target is the end of the finished loop: 5 bytes for succeed_n itself, and 5 more for jump_n
    // if there is one. For `a{2,5}` the final layout is two set_number_at at 0 and 5, succeed_n at
    // 10, the a at 15, jump_n at 18, and the end at 23.
    TRY(insert_jump2(cs, succeed_n, laststart, ptrdiff_t(cs.b) + 5 + (many ? 5 : 0), int(lower)));
    // The offset counts from the byte after the offset field, so 5 leads from laststart + 3 to
    // laststart + 8, the number inside the succeed_n that follows.
    TRY(insert_op2(cs, set_number_at, laststart, 5, int(lower)));
    if (many) {
      TRY(room(cs, 5));
      // Goes back to succeed_n, past the set_number_at in front of it, so the counts are set on
      // entry to the loop and not on each pass. The first pass needs no jump back, hence upper -
      // 1.
      TRY(store_jump2(cs, jump_n, cs.b, ptrdiff_t(laststart) + 5, int(upper - 1)));
      cs.b += 5;
      // With `a{2,5}`, b is 18 here, so the offset leads to 3 + 18 = 21, the number of the jump_n
      // that ends up at 18.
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
static bool read_bracket_name(compile_state &cs, unsigned char delim, char *str, size_t max, size_t *len,
                              bool *too_long) {
  *len = 0;
  *too_long = false;
  while (cs.p != cs.pend) {
    unsigned char c = tr(cs.translate, *cs.p++);
    if (c == delim && cs.p < cs.pend && *cs.p == ']')
      return true;
    if (cs.p == cs.pend)
      return false;
    // Excess bytes are dropped but the scan goes on, so the caller still learns whether the
    // construct was closed. No terminator is written; len alone gives the length.
    if (*len < max)
      str[(*len)++] = char(c);
    else
      *too_long = true;
  }
  return false;
}

// One bit per byte value, low bit first: 'a' is 97, so it is bit 1 of map byte 12.
static inline void set_list_bit(unsigned char *map, unsigned c) { map[c / 8] |= (unsigned char)(1u << (c % 8)); }

// Case numbers are indexes into class_names, so the two must be kept in the same order. ch must be
// in 0 to 255, as the ctype functions require.
static bool class_member(int which, int ch) {
  switch (which) {
    case 0:
      return isalnum(ch);
    case 1:
      return isalpha(ch);
    case 2:
      return isblank(ch);
    case 3:
      return iscntrl(ch);
    case 4:
      return isdigit(ch);
    case 5:
      return isgraph(ch);
    case 6:
      return islower(ch);
    case 7:
      return isprint(ch);
    case 8:
      return ispunct(ch);
    case 9:
      return isspace(ch);
    case 10:
      return isupper(ch);
    case 11:
      return isxdigit(ch);
  }
  return false;
}

// compile_list relies on there being 12 entries and on "lower" and "upper" being at 6 and 10.
static const char *const class_names[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                          "lower", "print", "punct", "space", "upper", "xdigit"};

// Compiles a bracket list to an opcode, a length byte and a bitmap of up to 32 bytes. Negation is
// kept in the opcode, so the bitmap holds the members as written.
static reg_errcode_t compile_list(compile_state &cs) {
  if (cs.p == cs.pend)
    return REG_EBRACK;
  // Opcode, length byte and full bitmap: 1 + 1 + 32. Nothing below grows the buffer again, so buf
  // and map stay valid for the whole list.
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

  // Set by a class or equivalence member, which cannot start a range: `[[:digit:]-z]` is an error,
  // while the '-' in `[[:digit:]-]` is an ordinary member.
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
    // A plain member looks ahead for its own '-', so this serves members such as the collating one
    // in `[[.a.]-f]`. A '-' in first or last place is an ordinary member.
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
        // A translate table may fold case, and then a class of one case could never meet its
        // letters in translated text. With a table, both classes take letters of either case.
        bool any_letter = cs.translate && (which == 6 || which == 10);
        for (int ch = 0; ch < 256; ch++) {
          if (class_member(which, ch))
            set_list_bit(map, unsigned(ch));
          if (any_letter && (isupper(ch) || islower(ch)))
            set_list_bit(map, unsigned(ch));
        }
        had_char_class = true;
      } else {
        // No closing pair was found, so the '[' and ':' are plain members and reading resumes
        // right after them.
        cs.p = resume;
        set_list_bit(map, '[');
        set_list_bit(map, ':');
        range_start = ':';
        had_char_class = false;
      }
    } else if ((cs.syntax & SYNTAX_CLASS_NAMES) && c == '[' && cs.p < cs.pend && (*cs.p == '=' || *cs.p == '.')) {
      unsigned char delim = *cs.p++;
      const unsigned char *resume = cs.p;
      size_t max = delim == '=' ? EQUIV_MAX_LENGTH : COLLATE_MAX_LENGTH;
      char str[COLLATE_MAX_LENGTH];
      size_t len = 0;
      bool too_long = false;
      bool closed = read_bracket_name(cs, delim, str, max, &len, &too_long);
      if (closed && len > 0 && !too_long) {
        // Only single-byte elements are supported; a longer name that fits the buffer, such as
        // `[.space.]`, is an error.
        if (len != 1)
          return REG_ECOLLATE;
        cs.p++;  // the ']'
        set_list_bit(map, (unsigned char)str[0]);
        if (delim == '=') {
          // An equivalence member may not start a range, but a collating symbol may, so the latter
          // records range_start instead.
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
  // `[a]` needs only map bytes 0 to 12, so its length drops from 32 to 13. A bitmap with no bits
  // set ends with length 0.
  while (buf[len_pos] > 0 && buf[len_pos + buf[len_pos]] == 0)
    buf[len_pos]--;
  cs.b = len_pos + 1 + buf[len_pos];
  return REG_NOERROR;
}

reg_errcode_t byte_compile_range(unsigned range_start_char, const char **p_ptr, const char *pend, char *translate,
                                 reg_syntax_t syntax, unsigned char *b) {
  // Reads the end of a range at *p_ptr, moves past it, and sets the bits from start to end in b.
  // Order is by translated byte value, not by locale collation.
  const unsigned char *p = (const unsigned char *)*p_ptr;
  if (p == (const unsigned char *)pend)
    return REG_ERANGE;
  const unsigned char *t = (const unsigned char *)translate;
  if (range_start_char > 255)
    range_start_char = 255;
  unsigned start = tr(t, (unsigned char)range_start_char);
  unsigned end = tr(t, *p);
  (*p_ptr)++;
  // This result stands only if the loop never runs, that is, when start is above end.
  reg_errcode_t ret = (syntax & SYNTAX_EMPTY_RANGE_ERROR) ? REG_ERANGE : REG_NOERROR;
  // ch is wider than a byte, so the loop still ends when end is 255.
  for (unsigned ch = start; ch <= end; ch++) {
    // Each byte is translated again because the text is compared in translated form.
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
  // Read untranslated, so a table that folds case cannot turn `\W` into `\w`; the byte is
  // translated only when it is taken literally.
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
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      if (syntax & SYNTAX_NO_BACKREFS)
        return literal();
      // A single digit is used, so `\12` is group 1 followed by an ordinary '2'.
      size_t r = size_t(c - '0');
      if (r > cs.regnum)
        return REG_ESUBREG;
      // Inside its own group, as in `\(a\1\)`, the digit is an ordinary byte.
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
        // p is already past the '^', so p - 1 is its own position; elsewhere it is an anchor only
        // by context or with SYNTAX_FREE_ANCHORS.
        if (cs.p - 1 == cs.pattern || (syntax & SYNTAX_FREE_ANCHORS) || at_begline_loc_p(cs.pattern, cs.p, syntax))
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

reg_errcode_t byte_regex_compile(const char *pattern, size_t size, reg_syntax_t syntax, re_pattern_buffer *bufp) {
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
  // Allocated before bufp is touched, so a failure here leaves the caller's buffer as it was.
  cs.compile_stack.stack = (compile_stack_elt_t *)re_malloc(INIT_COMPILE_STACK_SIZE * sizeof(compile_stack_elt_t));
  if (!cs.compile_stack.stack)
    return REG_ESPACE;
  cs.compile_stack.size = INIT_COMPILE_STACK_SIZE;
  cs.compile_stack.avail = 0;

  bufp->syntax = syntax;
  bufp->fastmap_accurate = 0;
  bufp->not_bol = 0;
  bufp->not_eol = 0;
  // Stays 0 unless compilation succeeds, so a failed pattern leaves no code marked as used.
  bufp->used = 0;
  bufp->re_nsub = 0;
  init_syntax_once();

  // A buffer from an earlier compile is reused, and its code is overwritten from position 0.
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
  // Freed before err is looked at, so success and failure share one release. The code buffer stays
  // with bufp in both cases.
  re_free(cs.compile_stack.stack);
  if (err != REG_NOERROR)
    return err;
  bufp->used = cs.b;
  return REG_NOERROR;
}
