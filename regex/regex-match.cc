// The backtracking matcher over the byte code, and the null-match analysis
// it relies on for groups that may match the empty string.
//
// Text positions inside the matcher are offsets into the virtual
// concatenation of the two pieces of text, so the pieces may lie anywhere
// in memory (even next to each other) without confusing the matcher.
// Every byte is classified and used as an index as an unsigned char.

#include "regex/regex-internal.h"

#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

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
// What an attempt without the count bookkeeping returns when the code has
// counts after all.
constexpr int NEEDS_COUNTS = -3;
// Steps of a call after which its code is scanned for loops whose round
// may read no byte (see match_scratch): enough that short searches skip
// the scan, few next to any search long enough for the loop ends' own
// looks to cost more than the scan.
constexpr uint64_t STALL_SCAN_AFTER = 4;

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

// Steps taken by the null-match analysis, charged to the work bound, and
// whether it met a back-reference, whose answer depends on what is known
// of the group it refers to.
static uint64_t null_match_steps;
static bool null_match_saw_backref;

void scratch_init(match_scratch *ms, long total) {
  memset(ms, 0, offsetof(match_scratch, trail));
  uint64_t per_byte = uint64_t(total) * 64;
  ms->work_limit = xre_work_base + per_byte;
  if (ms->work_limit < xre_work_base)
    ms->work_limit = UINT64_MAX;
}

// The count bookkeeping of a call whose code (used bytes) has counts,
// empty; false when the stamps cannot be allocated.
static bool scratch_init_counts(match_scratch *ms, size_t used) {
  memset(&ms->trail, 0, offsetof(match_scratch, trail_inline) - offsetof(match_scratch, trail));
  ms->trail = ms->trail_inline;
  ms->trail_size = sizeof ms->trail_inline / sizeof ms->trail_inline[0];
  size_t stamp_bytes;
  if (__builtin_mul_overflow(used, sizeof(size_t), &stamp_bytes))
    return false;
  ms->stamps = used <= INLINE_STAMPS ? ms->stamps_inline : (size_t *)re_malloc(stamp_bytes);
  if (!ms->stamps)
    return false;
  memset(ms->stamps, 0xff, stamp_bytes);  // NO_SEGMENT
  static_assert(NO_SEGMENT == SIZE_MAX, "stamps are set bytewise");
  return true;
}

// Frees an array unless it is the scratch's own first storage.
static void free_unless(void *array, const void *first) {
  if (array != first)
    re_free(array);
}

void scratch_free(match_scratch *ms) {
  free_unless(ms->fail_stack.stack, ms->fail_inline);
  free_unless(ms->regstart, ms->regs_inline);
  free_unless(ms->reg_info, ms->info_inline);
  if (ms->counts_known) {
    free_unless(ms->trail, ms->trail_inline);
    free_unless(ms->stamps, ms->stamps_inline);
    free_unless(ms->sites, ms->sites_inline);
    re_free(ms->memo_slots);
    re_free(ms->memo_words);
    re_free(ms->frames);
    re_free(ms->key_buf);
  }
  memset(ms, 0, offsetof(match_scratch, trail));
}

// Entries the failure stack may grow past only by its last doubling; the
// trail of saved counts has the same bound.
static size_t failure_limit() { return xre_max_failures > 0 ? size_t(xre_max_failures) * 19 : 0; }

// Makes sure the register arrays and the failure stack exist.
static bool scratch_prepare(match_scratch *ms, size_t num_regs) {
  if (!ms->fail_stack.stack) {
    // The stack starts in the scratch's own storage, as large as the
    // doublings from INIT_FAILURE_ALLOC entries that fit it and that the
    // limit allows, so that it can never hold more than a stack grown
    // from the heap would.
    size_t n = INIT_FAILURE_ALLOC;
    size_t limit = failure_limit();
    while (n <= limit && n * 2 <= sizeof ms->fail_inline / sizeof ms->fail_inline[0])
      n *= 2;
    ms->fail_stack.stack = ms->fail_inline;
    ms->fail_stack.size = n;
  }
  if (!ms->regstart || ms->num_regs < num_regs) {
    size_t bytes, info_bytes;
    if (__builtin_mul_overflow(num_regs, 7 * sizeof(long), &bytes) ||
        __builtin_mul_overflow(num_regs, sizeof(byte_register_info_type), &info_bytes))
      return false;
    long *regs;
    byte_register_info_type *info;
    if (!ms->regstart && num_regs <= sizeof ms->info_inline / sizeof ms->info_inline[0]) {
      regs = ms->regs_inline;
      info = ms->info_inline;
    } else {
      regs = (long *)re_malloc(bytes);
      info = (byte_register_info_type *)re_malloc(info_bytes);
      if (!regs || !info) {
        re_free(regs);
        re_free(info);
        return false;
      }
    }
    free_unless(ms->regstart, ms->regs_inline);
    free_unless(ms->reg_info, ms->info_inline);
    ms->regstart = regs;
    ms->regend = regs + num_regs;
    ms->old_regstart = regs + 2 * num_regs;
    ms->old_regend = regs + 3 * num_regs;
    ms->best_regstart = regs + 4 * num_regs;
    ms->best_regend = regs + 5 * num_regs;
    ms->closed_start = regs + 6 * num_regs;
    ms->reg_info = info;
    ms->num_regs = num_regs;
    for (size_t r = 0; r < 7 * num_regs; r++)
      regs[r] = REG_UNSET;
    for (size_t r = 0; r < num_regs; r++)
      info[r] = byte_register_info_type{MATCH_NULL_UNSET_VALUE, 0, 0, 0};
  }
  return true;
}

// A group's info word on the failure stack also holds where the group's
// current round left its previous start (old_regstart): a round that
// matches nothing puts that start back, and after backtracking into the
// middle of a round the value must be that round's, not the one a later,
// abandoned round left.  Offsets are below 2^31, so both fit one word.
static inline long pack_info(byte_register_info_type info, long old_start) {
  return long(info.match_null_string_p) | long(info.is_active) << 2 | long(info.matched_something) << 3 |
         long(info.ever_matched_something) << 4 | (old_start + 1) << 5;
}

static inline byte_register_info_type unpack_info(long w, long *old_start) {
  byte_register_info_type info;
  info.match_null_string_p = unsigned(w & 3);
  info.is_active = unsigned(w >> 2) & 1;
  info.matched_something = unsigned(w >> 3) & 1;
  info.ever_matched_something = unsigned(w >> 4) & 1;
  *old_start = (w >> 5) - 1;
  return info;
}

// Doubles an array of *size elements of elt bytes (starting at first
// elements when it has none); false when refused (limit or memory).
static bool double_array(void **array, size_t *size, size_t elt, size_t first, size_t limit,
                         const void *inline_first = nullptr) {
  if (*size > limit)
    return false;
  size_t n, bytes;
  if (*size == 0)
    n = first;
  else if (__builtin_mul_overflow(*size, 2, &n))
    return false;
  if (__builtin_mul_overflow(n, elt, &bytes))
    return false;
  void *na;
  if (*array && *array == inline_first) {
    // Out of the scratch's own first storage onto the heap.
    na = re_malloc(bytes);
    if (na)
      memcpy(na, *array, *size * elt);
  } else {
    na = re_realloc(*array, bytes);
  }
  if (!na)
    return false;
  *array = na;
  *size = n;
  return true;
}

static bool double_fail_stack(match_scratch *ms) {
  byte_fail_stack_type &fs = ms->fail_stack;
  return double_array((void **)&fs.stack, &fs.size, sizeof(byte_fail_stack_elt_t), INIT_FAILURE_ALLOC,
                      failure_limit(), ms->fail_inline);
}

// ---------------------------------------------------------------------------
// Counts and their trail.

// Bytes of operands after each opcode; -1: a length byte and that many
// bytes.
static const signed char operand_bytes[] = {
    0,  0, -1, 0, -1, -1, 2, 2, 1, 0, 0, 0, 0,  // no_op to endbuf
    2,  2, 2,  2, 2,  2,  2,                    // jump to dummy_failure_jump
    0,  4, 4,  4,                               // push_dummy_failure to set_number_at
    0,  0, 0,  0, 0,  0,                        // wordchar to notwordbound
};
static_assert(sizeof operand_bytes == notwordbound + 1, "one entry per opcode");

// Whether every round of a loop or interval whose body starts at q reads
// a byte: its first instruction, past the starts of groups, reads one, or
// it opens alternatives that each do.
static bool round_reads_a_byte(const unsigned char *code, size_t used, size_t q, int depth) {
  if (depth > 8)
    return false;
  while (q + 3 <= used && code[q] == start_memory)
    q += 3;
  if (q + 1 >= used)
    return false;
  switch (code[q]) {
    case exactn:
      return code[q + 1] > 0;
    case anychar:
    case charset:
    case charset_not:
    case wordchar:
    case notwordchar:
      return true;
    case on_failure_jump: {
      if (q + 3 > used)
        return false;
      long t = long(q) + 3 + extract_number(code + q + 1);
      if (t <= long(q) + 3 || size_t(t) > used || code[t - 3] != jump_past_alt)
        return false;
      return round_reads_a_byte(code, used, q + 3, depth + 1) && round_reads_a_byte(code, used, size_t(t), depth + 1);
    }
    default:
      return false;
  }
}

// Whether some loop or interval of the code may have a round that reads
// no byte, which the backward jumps and jump_n must then look for.
__attribute__((noinline)) static bool rounds_may_stall(const unsigned char *code, size_t used) {
  for (size_t p = 0; p < used;) {
    unsigned op = code[p];
    if (op > notwordbound)
      return true;
    int n = operand_bytes[op];
    if (n < 0) {
      if (p + 1 >= used)
        return true;
      n = 1 + code[p + 1];
    }
    if (p + 1 + size_t(n) > used)
      return true;
    if (op == jump || op == maybe_pop_jump || op == pop_failure_jump) {
      long t = long(p) + 3 + extract_number(code + p + 1);
      if (t < long(p) && t >= 0 && code[t] == on_failure_jump && !round_reads_a_byte(code, used, size_t(t) + 3, 0))
        return true;
    } else if (op == jump_n) {
      long t = long(p) + 3 + extract_number(code + p + 1);
      if (t < 0 || size_t(t) + 5 > used || !round_reads_a_byte(code, used, size_t(t) + 5, 0))
        return true;
    }
    p += 1 + size_t(n);
  }
  return false;
}

// Reads, once per call when an attempt first turns the memo on, whether
// the memo may serve the code and where each count is read.  Code it
// cannot read gets no memo.
__attribute__((noinline)) static void scan_for_memo(match_scratch *ms, const unsigned char *code, size_t used) {
  ms->memo_known = true;
  ms->memo_ok = false;
  ms->num_sites = 0;
  bool backrefs = false;
  size_t sites = 0;
  for (size_t p = 0; p < used;) {
    unsigned op = code[p];
    if (op > notwordbound)
      return;
    if (op == succeed_n || op == jump_n)
      sites++;
    if (op == duplicate)
      backrefs = true;
    int n = operand_bytes[op];
    if (n < 0) {
      if (p + 1 >= used)
        return;
      n = 1 + code[p + 1];
    }
    p += 1 + size_t(n);
  }
  if (backrefs || used > UINT32_MAX)
    return;
  // Without room for the sites the matcher does without the memo.
  ms->sites = sites <= sizeof ms->sites_inline / sizeof ms->sites_inline[0]
                  ? ms->sites_inline
                  : (count_site *)re_malloc(sites * sizeof(count_site));
  if (!ms->sites)
    return;
  // The stretch where a count is read: from its interval's succeed_n to
  // the interval's exit (the succeed_n's target).  A jump_n reads its
  // count inside the stretch of the succeed_n it jumps back to.
  auto stretch = [&](size_t sn, count_site *site) {
    if (sn + 5 > used || code[sn] != succeed_n)
      return false;
    long exit = long(sn) + 3 + extract_number(code + sn + 1);
    if (exit <= long(sn) || exit > long(used))
      return false;
    site->live_begin = uint32_t(sn);
    site->live_end = uint32_t(exit);
    return true;
  };
  for (size_t p = 0; p < used;) {
    unsigned op = code[p];
    if (op == succeed_n || op == jump_n) {
      if (p + 5 > used)
        return;
      count_site &site = ms->sites[ms->num_sites++];
      site.loc = uint32_t(p + 3);
      long target = op == succeed_n ? long(p) : long(p) + 3 + extract_number(code + p + 1);
      if (target < 0 || !stretch(size_t(target), &site))
        return;  // not the compiler's shape: no memo
    }
    int n = operand_bytes[op];
    p += 1 + size_t(n < 0 ? 1 + code[p + 1] : n);
  }
  ms->memo_ok = true;
}

// ---------------------------------------------------------------------------
// Longest match of the code.
//
// A match as long as the code can match at all can be bettered by none
// (and a tie never replaces the best), so the matcher accepts it at once
// as it accepts one that reaches the end of the text.  The bound comes
// from the shapes the compiler writes; anything else, a loop, a
// back-reference or a kept-string point, leaves it unknown.

// Code longer than this is not analysed: the walk recurses at each branch.
constexpr size_t LONGEST_MAX_CODE = 2048;
// Intervals nested deeper than this are not analysed either.
constexpr int LONGEST_MAX_DEPTH = 8;

static long add_length(long a, long b) {
  if (a < 0 || b < 0 || a + b > INT_MAX)
    return -1;
  return a + b;
}

// The walk's memo, shared by the interval bodies: each branch target is
// reached by the walk of the innermost interval around it, whose end the
// entry records; a target reached with another end is taken as unknown.
struct longest_walk {
  const unsigned char *code;
  size_t used;
  long *memo;     // per branch target: -2 not known yet, -3 being looked at
  size_t *ends;   // the end each memo entry was found for
};

static long longest_from(const longest_walk &w, size_t p, size_t end, int depth);

// The longest text from the branch target q to end; -1 for a loop (q
// reached again while it is being looked at).
static long longest_branch(const longest_walk &w, size_t q, size_t end, int depth) {
  if (q > w.used)
    return -1;
  if (w.memo[q] != -2)
    return w.memo[q] == -3 || w.ends[q] != end ? -1 : w.memo[q];
  w.memo[q] = -3;
  w.ends[q] = end;
  long r = longest_from(w, q, end, depth);
  w.memo[q] = r;
  return r;
}

// The longest text the code from p can match on its way to end (a code
// position, or used for the end of the code), or -1 when not known.
static long longest_from(const longest_walk &w, size_t p, size_t end, int depth) {
  const unsigned char *code = w.code;
  long len = 0;
  for (size_t steps = 0;; steps++) {
    if (p == end)
      return len;
    if (p >= w.used || steps > w.used)
      return -1;
    unsigned op = code[p];
    if (op > notwordbound)
      return -1;
    int n = operand_bytes[op];
    size_t size = 1 + size_t(n < 0 ? 1 + (p + 1 < w.used ? code[p + 1] : 0) : n);
    if (p + size > w.used)
      return -1;
    auto target = [&]() { return long(p) + 3 + extract_number(code + p + 1); };
    switch (op) {
      case exactn:
        len = add_length(len, code[p + 1]);
        break;
      case anychar:
      case charset:
      case charset_not:
      case wordchar:
      case notwordchar:
        len = add_length(len, 1);
        break;
      case no_op:
      case begline:
      case endline:
      case begbuf:
      case endbuf:
      case wordbeg:
      case wordend:
      case wordbound:
      case notwordbound:
      case push_dummy_failure:
      case start_memory:
      case stop_memory:
      case set_number_at:
        break;
      case jump:
      case jump_past_alt:
      case maybe_pop_jump:
      case pop_failure_jump:
      case dummy_failure_jump: {
        long t = target();
        if (t < 0)
          return -1;
        p = size_t(t);
        continue;
      }
      case on_failure_jump: {
        long t = target();
        if (t < 0)
          return -1;
        long a = longest_branch(w, p + 3, end, depth);
        long b = longest_branch(w, size_t(t), end, depth);
        if (a < 0 || b < 0)
          return -1;
        return add_length(len, a > b ? a : b);
      }
      case succeed_n: {
        // An interval: at most its upper bound of rounds of its body, then
        // its exit.  With more than one round the body ends in a jump_n
        // back here, whose count a set_number_at before the interval arms.
        long exit = target();
        if (exit <= long(p) + 5 || size_t(exit) > w.used || depth >= LONGEST_MAX_DEPTH)
          return -1;
        long rounds = 1;
        size_t body_end = size_t(exit);
        size_t jn = size_t(exit) - 5;
        if (jn > p + 5 && code[jn] == jump_n && long(jn) + 3 + extract_number(code + jn + 1) == long(p)) {
          if (p < 10 || code[p - 10] != set_number_at ||
              long(p) - 7 + extract_number(code + p - 9) != long(jn) + 3)
            return -1;
          rounds = long(extract_number(code + p - 7)) + 1;
          if (rounds < 1)
            return -1;
          body_end = jn;
        }
        long body = longest_from(w, p + 5, body_end, depth + 1);
        if (body < 0 || (body > 0 && rounds > INT_MAX / body))
          return -1;
        len = add_length(len, body * rounds);
        p = size_t(exit);
        continue;
      }
      case succeed:
        return end == w.used ? len : -1;
      default:
        // Back-references, kept-string points, a jump_n outside its
        // interval.
        return -1;
    }
    if (len < 0)
      return -1;
    p += size;
  }
}

// The longest match of the code, or -1 when not known.
__attribute__((noinline)) static long longest_match(const unsigned char *code, size_t used) {
  if (used > LONGEST_MAX_CODE)
    return -1;
  // Short code, the usual case, needs no allocation.
  constexpr size_t SMALL = 256;
  long memo_small[SMALL + 1];
  size_t ends_small[SMALL + 1];
  long *memo = memo_small;
  size_t *ends = ends_small;
  if (used > SMALL) {
    memo = (long *)re_malloc((used + 1) * sizeof(long));
    ends = (size_t *)re_malloc((used + 1) * sizeof(size_t));
  }
  long r = -1;
  if (memo && ends) {
    for (size_t i = 0; i <= used; i++)
      memo[i] = -2;
    r = longest_from(longest_walk{code, used, memo, ends}, 0, used, 0);
  }
  if (memo != memo_small) {
    re_free(memo);
    re_free(ends);
  }
  return r;
}

// Stores value as the count at code + loc when the newest segment, named
// top, has not saved the count yet (the matcher stores it itself when it
// has, and when the count is value already): the old count goes on the
// trail.  False when the trail may not grow (-2 for the attempt).
static bool save_and_set_count(match_scratch *ms, unsigned char *code, size_t loc, int value, size_t top) {
  int old = extract_number(code + loc);
  if (ms->trail_avail == ms->trail_size &&
      !double_array((void **)&ms->trail, &ms->trail_size, sizeof(count_undo), 16, failure_limit(), ms->trail_inline))
    return false;
  ms->trail[ms->trail_avail++] = count_undo{top, ms->stamps[loc], uint32_t(loc), uint16_t(old)};
  ms->stamps[loc] = top;
  store_number(code + loc, value);
  return true;
}

// Puts back the counts of the segments above height, newest first: the
// failure point whose segment is height is the newest left.
static inline void unwind_trail(match_scratch *ms, unsigned char *code, size_t height) {
  while (ms->trail_avail && ms->trail[ms->trail_avail - 1].segment > height) {
    const count_undo &u = ms->trail[--ms->trail_avail];
    store_number(code + u.loc, u.value);
    ms->stamps[u.loc] = u.stamp;
  }
}

// Puts back every count the attempt changed.
static void unwind_all(match_scratch *ms, unsigned char *code) {
  while (ms->trail_avail) {
    const count_undo &u = ms->trail[--ms->trail_avail];
    store_number(code + u.loc, u.value);
    ms->stamps[u.loc] = u.stamp;
  }
}

// A failure point was dropped without being restored, leaving height
// entries on the stack: its segment of the trail joins the one below,
// where a count saved in both keeps only the older (the lower segment's)
// entry.
static void merge_segment(match_scratch *ms, size_t height) {
  size_t from = ms->trail_avail;
  while (from && ms->trail[from - 1].segment > height)
    from--;
  size_t kept = from;
  for (size_t i = from; i < ms->trail_avail; i++) {
    count_undo u = ms->trail[i];
    ms->stamps[u.loc] = height;
    if (u.stamp != height) {
      u.segment = height;
      ms->trail[kept++] = u;
    }
  }
  ms->trail_avail = kept;
}

// ---------------------------------------------------------------------------
// Null-match analysis: does a group (an alternative, an instruction) match
// only the empty string?

bool byte_group_match_null_string_p(unsigned char **p, unsigned char *end, byte_register_info_type *reg_info) {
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

bool byte_common_op_match_null_string_p(unsigned char **p, unsigned char *end, byte_register_info_type *reg_info) {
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
      null_match_saw_backref = true;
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

// The states of a group's cached null-match analysis.
enum : uint8_t { NULL_UNKNOWN, NULL_RAN_ONCE, NULL_CACHED, NULL_UNCACHED };
constexpr unsigned NULL_CACHE_REGS = sizeof(match_scratch::null_state);

// The null-match analysis of group r, whose start_memory operand is at p,
// when the group's answer is not known: sets it, as the analysis also
// sets the answers of the groups inside it that are not known yet, and
// returns the steps the analysis took.  Without back-references the
// analysis reads nothing of what is known, so for code with few groups it
// runs, the second time a call needs it, on a state where nothing is
// known, and from then on each attempt takes its answers and is charged
// the same steps.
__attribute__((noinline)) static uint64_t null_match_of(match_scratch *ms, byte_register_info_type *reg_info,
                                                        unsigned r, unsigned char *p, unsigned char *pend,
                                                        size_t num_regs) {
  bool kept = xre_shortcuts && num_regs <= NULL_CACHE_REGS;
  if (kept && ms->null_state[r] == NULL_UNKNOWN) {
    ms->null_state[r] = NULL_RAN_ONCE;
  } else if (kept && ms->null_state[r] == NULL_RAN_ONCE) {
    byte_register_info_type fresh[NULL_CACHE_REGS];
    for (unsigned grp = 0; grp < num_regs; grp++)
      fresh[grp] = byte_register_info_type{MATCH_NULL_UNSET_VALUE, 0, 0, 0};
    null_match_steps = 0;
    null_match_saw_backref = false;
    unsigned char *p1 = p;
    bool value = byte_group_match_null_string_p(&p1, pend, fresh);
    if (null_match_saw_backref) {
      ms->null_state[r] = NULL_UNCACHED;
    } else {
      uint16_t nested = 0;
      uint32_t values = 0;
      for (unsigned grp = 0; grp < num_regs; grp++) {
        if (fresh[grp].match_null_string_p != MATCH_NULL_UNSET_VALUE) {
          nested |= uint16_t(1u << grp);
          values |= uint32_t(fresh[grp].match_null_string_p) << (2 * grp);
        }
      }
      ms->null_state[r] = NULL_CACHED;
      ms->null_value[r] = value;
      ms->null_nested[r] = nested;
      ms->null_nested_values[r] = values;
      ms->null_steps[r] = null_match_steps;
    }
  }
  if (kept && ms->null_state[r] == NULL_CACHED) {
    for (unsigned nested = ms->null_nested[r]; nested; nested &= nested - 1) {
      unsigned grp = unsigned(__builtin_ctz(nested));
      if (reg_info[grp].match_null_string_p == MATCH_NULL_UNSET_VALUE)
        reg_info[grp].match_null_string_p = (ms->null_nested_values[r] >> (2 * grp)) & 3;
    }
    reg_info[r].match_null_string_p = ms->null_value[r];
    return ms->null_steps[r];
  }
  null_match_steps = 0;
  unsigned char *p1 = p;
  reg_info[r].match_null_string_p = byte_group_match_null_string_p(&p1, pend, reg_info);
  return null_match_steps;
}

// For the backward jump whose offset is at p: the exit of the loop whose
// body it ends (the target of the loop's on_failure_jump), or null when
// it ends no loop.
static unsigned char *loop_exit(unsigned char *p, unsigned char *code, unsigned char *pend) {
  int mcnt = extract_number(p);
  if (mcnt >= 0)
    return nullptr;
  unsigned char *ofj = p + 2 + mcnt;
  if (ofj < code || ofj + 3 > pend || *ofj != on_failure_jump)
    return nullptr;
  return ofj + 3 + extract_number(ofj + 1);
}

// Whether the instruction at p follows an interval's jump_n whose
// succeed_n pushes its failure points at p: the interval ends right there.
static bool ends_interval(const unsigned char *p, const unsigned char *code, const unsigned char *pend) {
  if (p - code < 5 || p[-5] != jump_n)
    return false;
  const unsigned char *sn = p - 2 + extract_number(p - 4);
  return sn >= code && sn + 5 <= pend && *sn == succeed_n && sn + 3 + extract_number(sn + 1) == p;
}

// Whether the text position is still d, where it was when the loop's
// on_failure_jump (an interval's succeed_n, past its lower bound) pushed
// its failure point at exit this round: the newest such point on the
// stack.  Points pushed after it lie at d or beyond, so
// the search down the stack stops at the first one below d.  (A loop's
// first round through a dummy point finds the point of an earlier entry
// into the loop, or none; either way nothing moved since when it is at d.)
static bool round_matched_nothing(const byte_fail_stack_elt_t *stack, size_t avail, const unsigned char *exit, long d,
                                  uint64_t *work) {
  while (avail >= NUM_NONREG_ITEMS) {
    ++*work;
    long text_place = stack[avail - 1].integer;
    const unsigned char *pattern_place = stack[avail - 2].pointer;
    if (text_place != -1) {
      if (text_place < d)
        return false;
      if (pattern_place == exit)
        return text_place == d;
    }
    long high = stack[avail - 3].integer;
    long low = stack[avail - 4].integer;
    avail -= NUM_NONREG_ITEMS + (high >= low ? size_t(high - low + 1) * NUM_REG_ITEMS : 0);
  }
  return false;
}

// The common answer of round_matched_nothing without a look down the
// stack: when the newest failure point lies before d, the round that
// pushed it (or a later one) has matched something.
static inline bool may_be_at_round_start(const byte_fail_stack_elt_t *stack, size_t avail, long d) {
  if (avail < NUM_NONREG_ITEMS)
    return false;
  long text_place = stack[avail - 1].integer;
  return text_place == -1 || text_place >= d;
}

// Whether a round of the loop or interval whose body starts at body
// (inside the code, which ends at pend) may read no byte: not when its
// first instruction, past the starts of groups, reads one.
static inline bool round_may_read_nothing(const unsigned char *body, const unsigned char *pend) {
  while (body + 3 <= pend && *body == start_memory)
    body += 3;
  if (body + 1 >= pend)
    return true;
  switch (*body) {
    case exactn:
      return body[1] == 0;
    case anychar:
    case charset:
    case charset_not:
    case wordchar:
    case notwordchar:
      return false;
    default:
      return true;
  }
}

// The decision of a maybe_pop_jump, taken once, whose offset is at p:
// whether the loop can never need to give back text, when nothing that
// follows it can match what begins its body.  Its failure points are then
// useless and each iteration drops one.
static bool loop_never_gives_back(const unsigned char *p, const unsigned char *pend, bool newline_anchor) {
  int mcnt = extract_number(p);
  const unsigned char *p2 = p + 2;
  for (;;) {
    if (p2 + 2 < pend && (*p2 == stop_memory || *p2 == start_memory))
      p2 += 3;
    else if (p2 + 6 < pend && *p2 == dummy_failure_jump)
      p2 += 6;
    else
      break;
  }
  const unsigned char *p1 = p + 2 + mcnt;  // the loop's on_failure_jump
  bool pop = false;
  if (p2 == pend) {
    pop = true;
  } else if (*p2 == exactn || (newline_anchor && *p2 == endline)) {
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
  return pop;
}

// ---------------------------------------------------------------------------
// Memo of explored states.
//
// From a resumed failure point the matcher's course depends on the code
// position, the text position, the counts read from there on, whether
// each active group has matched something since it started (an empty
// round of a group ends its loop), and the failure points at the current
// text position that lie just below (an empty round of a loop or interval
// ends it when its exit point is among them).  Nothing else decides
// where it goes without back-references, which read group positions.
// Such a state, once every continuation of it has been tried, is failed
// at once when resumed again.

// Widest context a key takes: a state with more active groups or more
// failure points at its position is not remembered.
constexpr size_t MEMO_MAX_CONTEXT = 64;
// Bounds on the memo's storage per attempt, in words and open states;
// past them the attempt goes on without remembering more.
constexpr size_t MEMO_MAX_WORDS = size_t(1) << 22;
constexpr size_t MEMO_MAX_FRAMES = size_t(1) << 16;

static uint64_t hash_words(const uint32_t *w, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15u ^ n;
  for (size_t i = 0; i < n; i++) {
    h ^= w[i];
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 29;
  }
  return h ^ (h >> 32);
}

// Room for n more words in the key buffer.
static bool key_room(match_scratch *ms, size_t n) {
  while (ms->key_buf_size - ms->key_buf_avail < n)
    if (!double_array((void **)&ms->key_buf, &ms->key_buf_size, sizeof(uint32_t), 256, MEMO_MAX_WORDS))
      return false;
  return true;
}

// Writes the key of the state resumed at p, d after the open frames' keys;
// its length, or 0 when the state is not one to remember.
static uint32_t build_key(match_scratch *ms, const unsigned char *code, const unsigned char *p, long d,
                          const byte_fail_stack_elt_t *stack, size_t avail, const byte_register_info_type *reg_info,
                          long low, long high) {
  if (high >= low && size_t(high - low) >= MEMO_MAX_CONTEXT)
    return 0;
  if (!key_room(ms, 4 + ms->num_sites + 2 * MEMO_MAX_CONTEXT))
    return 0;
  uint32_t *k = ms->key_buf + ms->key_buf_avail;
  uint32_t n = 0;
  uint32_t at = uint32_t(p - code);
  k[n++] = at;
  k[n++] = uint32_t(d);
  for (size_t i = 0; i < ms->num_sites; i++) {
    const count_site &c = ms->sites[i];
    if (at >= c.live_begin && at < c.live_end)
      k[n++] = uint16_t(extract_number(code + c.loc));
  }
  uint32_t *run_len = &k[n++];
  uint32_t run = 0;
  while (avail >= NUM_NONREG_ITEMS) {
    long text_place = stack[avail - 1].integer;
    const unsigned char *pattern_place = stack[avail - 2].pointer;
    if (text_place != -1) {
      if (text_place < d)
        break;
      if (++run > MEMO_MAX_CONTEXT)
        return 0;
      uint32_t where = pattern_place ? uint32_t(pattern_place - code) : UINT32_MAX / 2;
      k[n++] = where << 1 | uint32_t(text_place == d);
    }
    long h = stack[avail - 3].integer;
    long l = stack[avail - 4].integer;
    avail -= NUM_NONREG_ITEMS + (h >= l ? size_t(h - l + 1) * NUM_REG_ITEMS : 0);
  }
  *run_len = run;
  for (long r = low; r <= high; r++)
    if (reg_info[r].is_active)
      k[n++] = uint32_t(r) << 1 | reg_info[r].matched_something;
  return n;
}

// The key at the end of the key buffer is a state already explored.
static bool memo_has(const match_scratch *ms, uint32_t len) {
  if (!ms->memo_entries)
    return false;
  const uint32_t *k = ms->key_buf + ms->key_buf_avail;
  uint64_t h = hash_words(k, len);
  size_t mask = ms->memo_slot_count - 1;
  for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
    uint32_t slot = ms->memo_slots[i];
    if (!slot)
      return false;
    const uint32_t *e = ms->memo_words + (slot - 1);
    if (e[0] == uint32_t(h) && e[1] == len && memcmp(e + 2, k, len * sizeof(uint32_t)) == 0)
      return true;
  }
}

static void memo_place(match_scratch *ms, uint32_t entry) {
  size_t mask = ms->memo_slot_count - 1;
  size_t i = ms->memo_words[entry] & mask;
  while (ms->memo_slots[i])
    i = (i + 1) & mask;
  ms->memo_slots[i] = entry + 1;
}

// Remembers the key at key_at as explored; quietly nothing when the memo
// is full or out of memory.
static void memo_add(match_scratch *ms, size_t key_at, uint32_t len) {
  if (ms->memo_words_avail + 2 + len > MEMO_MAX_WORDS)
    return;
  if ((ms->memo_entries + 1) * 2 > ms->memo_slot_count) {
    size_t count = ms->memo_slot_count ? ms->memo_slot_count * 2 : 1024;
    uint32_t *slots = (uint32_t *)re_malloc(count * sizeof(uint32_t));
    if (!slots)
      return;
    memset(slots, 0, count * sizeof(uint32_t));
    re_free(ms->memo_slots);
    ms->memo_slots = slots;
    ms->memo_slot_count = count;
    for (size_t e = 0; e < ms->memo_words_avail; e += 2 + ms->memo_words[e + 1])
      memo_place(ms, uint32_t(e));
  }
  while (ms->memo_words_size - ms->memo_words_avail < 2 + len)
    if (!double_array((void **)&ms->memo_words, &ms->memo_words_size, sizeof(uint32_t), 1024, MEMO_MAX_WORDS))
      return;
  uint32_t *k = ms->key_buf + key_at;
  uint32_t *e = ms->memo_words + ms->memo_words_avail;
  e[0] = uint32_t(hash_words(k, len));
  e[1] = len;
  memcpy(e + 2, k, len * sizeof(uint32_t));
  memo_place(ms, uint32_t(ms->memo_words_avail));
  ms->memo_words_avail += 2 + len;
  ms->memo_entries++;
}

// A failure point was restored, leaving height entries: the open states
// above it have had every continuation tried.
static void close_frames(match_scratch *ms, size_t height) {
  while (ms->frames_avail && ms->frames[ms->frames_avail - 1].height > height) {
    const memo_frame &f = ms->frames[--ms->frames_avail];
    memo_add(ms, f.key_at, f.key_len);
    ms->key_buf_avail = f.key_at;
  }
}

// A failure point was dropped, leaving height entries: the open states
// above it chose for the states they were resumed in and are not theirs
// alone any more.
static void spoil_frames(match_scratch *ms, size_t height) {
  while (ms->frames_avail && ms->frames[ms->frames_avail - 1].height > height)
    ms->key_buf_avail = ms->frames[--ms->frames_avail].key_at;
}

// Opens a state with the key just built, unless there are too many.
static void open_frame(match_scratch *ms, size_t height, uint32_t len) {
  if (ms->frames_avail == ms->frames_size &&
      !double_array((void **)&ms->frames, &ms->frames_size, sizeof(memo_frame), 64, MEMO_MAX_FRAMES))
    return;
  ms->frames[ms->frames_avail++] = memo_frame{height, ms->key_buf_avail, len};
  ms->key_buf_avail += len;
}

// The memo's look at the state resumed at p, d: the steps it took (the
// key's length) times 2, plus 1 when the state was explored before; a new
// state is opened.  Out of line: most attempts never reach the memo.
__attribute__((noinline)) static uint64_t memo_visit(match_scratch *ms, const unsigned char *code,
                                                     const unsigned char *p, long d,
                                                     const byte_fail_stack_elt_t *stack, size_t avail,
                                                     const byte_register_info_type *reg_info, long low, long high) {
  uint32_t len = build_key(ms, code, p, d, stack, avail, reg_info, low, high);
  if (!len)
    return 0;
  if (memo_has(ms, len))
    return uint64_t(len) << 1 | 1;
  open_frame(ms, avail, len);
  return uint64_t(len) << 1;
}

// A new attempt: no state of it is open yet.  The states remembered so
// far stay: an attempt that found a match ended the search, so each of
// them gave no match at all, whatever the start position.
static void memo_new_attempt(match_scratch *ms) {
  ms->frames_avail = 0;
  ms->key_buf_avail = 0;
}

// A group's start as reported with its end: a start past the end (left
// there by a path the matcher abandoned) gives way to the start of the
// round that set the end, when that round is known; otherwise the group
// is reported unset.
static inline long settled_start(long start, long end, long closed) {
  if (start == REG_UNSET || end == REG_UNSET || start <= end)
    return start;
  return closed != REG_UNSET && closed <= end ? closed : REG_UNSET;
}

// Puts the registers of an accepted match where the caller wants them and
// returns its length (or -2 when the registers cannot be allocated).
static int accept_match(re_pattern_buffer *bufp, re_registers *regs, match_scratch *ms, size_t num_regs, long pos,
                        long d) {
  if (regs && !bufp->no_sub) {
    if (bufp->regs_allocated == REGS_UNALLOCATED) {
      size_t want = num_regs + 1 > RE_NREGS ? num_regs + 1 : RE_NREGS;
      size_t bytes;
      if (want > UINT32_MAX || __builtin_mul_overflow(want, sizeof(xregoff_t), &bytes))
        return -2;
      xregoff_t *start = (xregoff_t *)re_malloc(bytes);
      xregoff_t *end = (xregoff_t *)re_malloc(bytes);
      if (!start || !end) {
        re_free(start);
        re_free(end);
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
        if (want > UINT32_MAX || __builtin_mul_overflow(want, sizeof(xregoff_t), &bytes))
          return -2;
        xregoff_t *start = (xregoff_t *)re_realloc(regs->start, bytes);
        if (!start)
          return -2;
        regs->start = start;
        xregoff_t *end = (xregoff_t *)re_realloc(regs->end, bytes);
        if (!end)
          return -2;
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
      long start = settled_start(ms->regstart[r], ms->regend[r], ms->closed_start[r]);
      if (start == REG_UNSET || ms->regend[r] == REG_UNSET) {
        regs->start[r] = regs->end[r] = -1;
      } else {
        regs->start[r] = xregoff_t(start);
        regs->end[r] = xregoff_t(ms->regend[r]);
      }
    }
    for (size_t r = num_regs; r < regs->num_regs; r++)
      regs->start[r] = regs->end[r] = -1;
  }
  return int(d - pos);
}

// Whether op may read exactly one byte (see one_byte_length).
static inline bool one_byte_op(unsigned char op) {
  return op == charset || op == charset_not || op == anychar || op == exactn;
}

// The length of the instruction at body when it reads exactly one byte (a
// set, any character, a one-byte literal), else 0.
static inline long one_byte_length(const unsigned char *body) {
  switch (*body) {
    case anychar:
      return 1;
    case exactn:
      return body[1] == 1 ? 3 : 0;
    case charset:
    case charset_not:
      return 2 + long(body[1]);
    default:
      return 0;
  }
}

// Whether op is a jump that may end a loop.
static inline bool loop_jump_op(unsigned char op) { return op == jump || op == maybe_pop_jump || op == pop_failure_jump; }

struct byte_interval {
  const unsigned char *body;
  long lo, hi;
};

// An interval over one byte: the succeed_n at sn repeats a body that
// reads exactly one byte (a set, any character, a one-byte literal) and
// holds no group, between the two set_number_at that arm its counts, and
// its counts are the armed ones, so that no round of it has run yet.
// Its rounds need no count bookkeeping: the matcher reads the longest run
// of bytes the body matches at once (see run_of_byte).  Fills in the
// bounds and returns the interval's exit, or null for any other code.
// Not when a jump stands at the exit: failing to a point there may fail
// further, which the count-keeping loop decides.
static const unsigned char *simple_interval(const unsigned char *sn, const unsigned char *code,
                                            const unsigned char *pend, byte_interval *iv) {
  if (sn - code < 10 || pend - sn < 7 || sn[-10] != set_number_at || sn[-5] != set_number_at)
    return nullptr;
  const unsigned char *body = sn + 5;
  long len = one_byte_length(body);
  if (!len)
    return nullptr;
  const unsigned char *jn = body + len;
  if (pend - jn < 5 || *jn != jump_n || jn + 3 + extract_number(jn + 1) != sn)
    return nullptr;
  const unsigned char *exit = sn + 3 + extract_number(sn + 1);
  if (exit != jn + 5 || sn - 5 + 3 + extract_number(sn - 4) != sn + 3 || sn - 10 + 3 + extract_number(sn - 9) != jn + 3)
    return nullptr;
  int lo = extract_number(sn + 3), hi = extract_number(jn + 3);
  if (lo != extract_number(sn - 2) || hi != extract_number(sn - 7) || lo < 0 || hi < 0)
    return nullptr;
  if (exit < pend && loop_jump_op(*exit))
    return nullptr;
  iv->body = body;
  iv->lo = lo;
  iv->hi = long(hi) + 1;
  return exit;
}

// The quick look before simple_loop, for the on_failure_jump whose offset
// is at p: whether a jump that may end a loop stands just before its
// target.  (Alternatives end in jump_past_alt there.)
static inline bool ends_in_loop_jump(const unsigned char *p, const unsigned char *pend) {
  const unsigned char *exit = p + 2 + extract_number(p);
  if (exit - p < 6 || exit > pend)
    return false;
  return loop_jump_op(exit[-3]);
}

// A loop over one byte: the on_failure_jump at ofj starts a '*' loop whose
// body reads exactly one byte (a set, any character, a one-byte literal)
// and ends in the jump back to it, right before the loop's exit.  Its
// rounds can be read as one run of bytes (see run_of_byte).  Fills in the
// body and the jump, and returns the exit, or null for any other code.
// Not when a jump stands at the exit, for the same reason as for
// simple_interval.
static const unsigned char *simple_loop(unsigned char *ofj, const unsigned char *pend, const unsigned char **body_out,
                                        unsigned char **jump_out) {
  const unsigned char *body = ofj + 3;
  long len = one_byte_length(body);
  if (!len)
    return nullptr;
  unsigned char *jmp = ofj + 3 + len;
  if (pend - jmp < 3 || !loop_jump_op(*jmp) || jmp + 3 + extract_number(jmp + 1) != ofj ||
      ofj + 3 + extract_number(ofj + 1) != jmp + 3)
    return nullptr;
  const unsigned char *exit = jmp + 3;
  if (exit < pend && loop_jump_op(*exit))
    return nullptr;
  *body_out = body;
  *jump_out = jmp;
  return exit;
}

// How many bytes from d on, at most max and not past stop, the one-byte
// body of an interval matches in a row.
static long run_of_byte(const text_view &t, long d, long stop, long max, const unsigned char *body,
                        const unsigned char *translate, reg_syntax_t syntax) {
  long n = stop - d < max ? stop - d : max;
  long k = 0;
  switch (*body) {
    case anychar:
      for (; k < n; k++) {
        unsigned char c = tr(translate, text_at(t, d + k));
        if ((!(syntax & SYNTAX_DOT_MATCHES_NEWLINE) && c == '\n') || ((syntax & SYNTAX_DOT_SKIPS_NUL) && c == 0))
          break;
      }
      break;
    case exactn:
      for (; k < n && tr(translate, text_at(t, d + k)) == body[2]; k++) {
      }
      break;
    default: {
      bool want = *body == charset;
      unsigned bytes = body[1];
      const unsigned char *map = body + 2;
      const unsigned char *run = translate ? nullptr : text_run(t, d, n);
      for (; k < n; k++) {
        unsigned c = run ? run[k] : tr(translate, text_at(t, d + k));
        bool in = c < bytes * 8 && (map[c / 8] & (1 << (c % 8)));
        if (in != want)
          break;
      }
      break;
    }
  }
  return k;
}

// Marks every group from low to high as having matched something.
__attribute__((noinline)) static void mark_matched(byte_register_info_type *reg_info, long low, long high) {
  for (long r = low; r <= high; r++) {
    reg_info[r].matched_something = 1;
    reg_info[r].ever_matched_something = 1;
  }
}

// The longest match the code can give (-1 unknown), walked once per call.
static long longest_of(match_scratch *ms, const unsigned char *code, size_t used) {
  if (!ms->longest_known) {
    ms->longest = xre_memo_after == UINT64_MAX ? -1 : longest_match(code, used);
    ms->longest_known = true;
  }
  return ms->longest;
}

// One match attempt at pos.
//
// Built twice: without counts (counts false) it leaves out the trail of
// counts, the memo and the longest-match test, so that a search of code
// without intervals pays nothing for them; it ends with NEEDS_COUNTS at
// the first instruction that changes a count or reads one outside an
// interval over one byte, before anything of the counts has changed, and
// charges none of its steps to the work bound: the attempt starts over.
template <bool counts>
static int match_attempt(re_pattern_buffer *bufp, const text_view &text, long pos, re_registers *regs,
                         match_scratch *ms) {
  // Local copies, which stores into the failure stack cannot alias.
  const text_view t = text;
  if (pos < 0 || pos > t.total || pos > t.stop)
    return -1;
  size_t num_regs = bufp->re_nsub + 1;
  bool prepared = ms->fail_stack.stack && ms->regstart && ms->num_regs >= num_regs;
  if (num_regs == 0 || (!prepared && !scratch_prepare(ms, num_regs)))
    return -2;
  // Counts changed from here on are put back when the attempt ends.
  // Whether the memo may serve the code: taken to be so until it is first
  // turned on, when the code is scanned for it.
  bool memo_ok = counts && (!ms->memo_known || ms->memo_ok);
  // Until the code is scanned each loop end looks for a round that read
  // nothing itself; a short call never pays for the scan.
  bool may_stall = !ms->stall_known || ms->rounds_may_stall;
  uint64_t stall_scan_at = ms->stall_known ? UINT64_MAX : STALL_SCAN_AFTER * bufp->used;
  // The stamps (see match_scratch), kept in a local for the count
  // instructions; the newest segment is always fail_avail.
  size_t *const stamps = counts ? ms->stamps : nullptr;
  if (counts)
    memo_new_attempt(ms);

  // The failure stack is kept in locals (the copy in *ms is updated when
  // it grows), so that stores into it need not reload its bookkeeping.
  byte_fail_stack_elt_t *fail_stack = ms->fail_stack.stack;
  size_t fail_size = ms->fail_stack.size;
  size_t fail_avail = 0;
  long *regstart = ms->regstart, *regend = ms->regend;
  long *old_regstart = ms->old_regstart, *old_regend = ms->old_regend;
  long *best_regstart = ms->best_regstart, *best_regend = ms->best_regend;
  long *closed_start = ms->closed_start;
  byte_register_info_type *reg_info = ms->reg_info;
  const size_t touched = num_regs < TOUCHED_REGS ? num_regs : TOUCHED_REGS;
  for (size_t r = 1; r < touched; r++) {
    regstart[r] = regend[r] = old_regstart[r] = old_regend[r] = closed_start[r] = REG_UNSET;
    reg_info[r].match_null_string_p = MATCH_NULL_UNSET_VALUE;
    reg_info[r].is_active = 0;
    reg_info[r].matched_something = 0;
    reg_info[r].ever_matched_something = 0;
  }

  unsigned char *code = bufp->buffer;
  unsigned char *p = code;
  const size_t used = size_t(bufp->used);
  unsigned char *pend = code + used;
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
  // The memo starts once the attempt has run xre_memo_after steps, or at
  // once when an earlier attempt of the search left states in it.
  bool memo_on = memo_ok && ms->memo_entries != 0;
  const uint64_t memo_from = work + xre_memo_after < work ? UINT64_MAX : work + xre_memo_after;
  // Loops and intervals over one byte read their runs at once until then
  // (see on_failure_jump and succeed_n).
  const uint64_t byte_runs_until = !xre_shortcuts ? 0 : !counts ? UINT64_MAX : memo_ok ? memo_from : 0;

// Ends the attempt, keeping the work done for the rest of the search and
// leaving the counts as compiled for the next attempt.
#define FINISH(v)                 \
  do {                            \
    ms->work = work;              \
    if (counts && ms->trail_avail) \
      unwind_all(ms, code);        \
    return (v);                   \
  } while (0)

// Marks every group in the active range as having matched something.
#define SET_REGS_MATCHED()                                                \
  do {                                                                    \
    if (!set_regs_matched_done) {                                         \
      set_regs_matched_done = true;                                       \
      for (long r_ = lowest_active_reg; r_ <= highest_active_reg; r_++) { \
        reg_info[r_].matched_something = 1;                               \
        reg_info[r_].ever_matched_something = 1;                          \
      }                                                                   \
    }                                                                     \
  } while (0)

// Pushes a failure point (text_place -1 keeps the position current at the
// time of failure; a null pattern_place makes a dummy), or ends the attempt
// with -2 when the stack may not grow.
#define PUSH_FAILURE_POINT(pattern_place, text_place)                                                                  \
  do {                                                                                                                 \
    size_t active_ = highest_active_reg >= lowest_active_reg ? size_t(highest_active_reg - lowest_active_reg + 1) : 0; \
    size_t need_ = active_ * NUM_REG_ITEMS + NUM_NONREG_ITEMS;                                                         \
    while (fail_size - fail_avail < need_) {                                                                           \
      if (!double_fail_stack(ms))                                                                                      \
        FINISH(-2);                                                                                                    \
      fail_stack = ms->fail_stack.stack;                                                                               \
      fail_size = ms->fail_stack.size;                                                                                 \
    }                                                                                                                  \
    for (long r_ = lowest_active_reg; r_ <= highest_active_reg; r_++) {                                                \
      fail_stack[fail_avail++].integer = regstart[r_];                                                                 \
      fail_stack[fail_avail++].integer = regend[r_];                                                                   \
      fail_stack[fail_avail++].integer = pack_info(reg_info[r_], old_regstart[r_]);                                   \
    }                                                                                                                  \
    fail_stack[fail_avail++].integer = lowest_active_reg;                                                              \
    fail_stack[fail_avail++].integer = highest_active_reg;                                                             \
    fail_stack[fail_avail++].pointer = (pattern_place);                                                                \
    fail_stack[fail_avail++].integer = (text_place);                                                                   \
  } while (0)

// Drops the newest failure point without restoring anything.
#define DISCARD_FAILURE_POINT()                                      \
  do {                                                               \
    if (fail_avail >= NUM_NONREG_ITEMS) {                            \
      long high_ = fail_stack[fail_avail - 3].integer;               \
      long low_ = fail_stack[fail_avail - 4].integer;                \
      size_t active_ = high_ >= low_ ? size_t(high_ - low_ + 1) : 0; \
      fail_avail -= NUM_NONREG_ITEMS + active_ * NUM_REG_ITEMS;      \
      if (counts && ms->trail_avail &&                               \
          ms->trail[ms->trail_avail - 1].segment > fail_avail)       \
        merge_segment(ms, fail_avail);                               \
      if (memo_on)                                                   \
        spoil_frames(ms, fail_avail);                                \
    }                                                                \
  } while (0)

// Continues at the target of the jump whose offset p points at.
#define JUMP_AT_P()                \
  do {                             \
    int mcnt_ = extract_number(p); \
    p += 2 + mcnt_;                \
  } while (0)

// At a loop or interval end: scans the code for rounds that may read no
// byte once the call has run long enough.
#define STALL_SCAN()                                        \
  do {                                                      \
    if (work >= stall_scan_at) {                            \
      ms->rounds_may_stall = rounds_may_stall(code, used);  \
      ms->stall_known = true;                               \
      may_stall = ms->rounds_may_stall;                     \
      stall_scan_at = UINT64_MAX;                           \
    }                                                       \
  } while (0)

// Stores a count other than the one there, or ends the attempt with -2
// when the old value cannot be saved.  A count the newest segment saved
// already is just stored.
#define SET_NEW_COUNT(where, value)                                   \
  do {                                                                \
    size_t loc_ = size_t((where) - code);                             \
    if (stamps[loc_] == fail_avail)                                   \
      store_number(code + loc_, (value));                             \
    else if (!save_and_set_count(ms, code, loc_, (value), fail_avail)) \
      FINISH(-2);                                                     \
  } while (0)

// Stores a count, which may be the one there already.
#define SET_COUNT(where, value)                                       \
  do {                                                                \
    int value_ = (value);                                             \
    if (extract_number(where) != value_)                              \
      SET_NEW_COUNT(where, value_);                                   \
  } while (0)

// A state the memo knows: the matcher is at a resumed failure point, or
// at the way on past a failure point just pushed.  Fails at once when
// the state was explored before, and otherwise opens it.
#define MEMO_STATE()                                                                                \
  do {                                                                                              \
    if (memo_ok) {                                                                                  \
      if (__builtin_expect(!memo_on, 1) && work >= memo_from) {                                     \
        if (!ms->memo_known)                                                                        \
          scan_for_memo(ms, code, used);                                                            \
        memo_on = memo_ok = ms->memo_ok;                                                            \
        if (best_regs_set && match_end != pos && match_end - pos == longest_of(ms, code, used))     \
          goto accept_best;                                                                         \
      }                                                                                             \
      if (__builtin_expect(memo_on, 0)) {                                                           \
        uint64_t seen_ =                                                                            \
            memo_visit(ms, code, p, d, fail_stack, fail_avail, reg_info, lowest_active_reg, highest_active_reg); \
        work += seen_ >> 1;                                                                         \
        if (seen_ & 1)                                                                              \
          goto fail;                                                                                \
      }                                                                                             \
    }                                                                                               \
  } while (0)

// on_failure_jump with p at its offset.  Before a group (a repeated
// group) the active range widens to that group and its inner groups, so
// that failing back here restores them too.
#define ON_FAILURE_JUMP()                             \
  do {                                                \
    int mcnt_ = extract_number(p);                    \
    p += 2;                                           \
    unsigned char *q_ = p;                            \
    while (q_ < pend && *q_ == no_op)                 \
      q_++;                                           \
    if (q_ + 2 < pend && *q_ == start_memory) {       \
      highest_active_reg = long(q_[1]) + long(q_[2]); \
      if (lowest_active_reg == NO_LOWEST_ACTIVE_REG)  \
        lowest_active_reg = q_[1];                    \
      set_regs_matched_done = false;                  \
    }                                                 \
    PUSH_FAILURE_POINT(p + mcnt_, d);                 \
    MEMO_STATE();                                     \
  } while (0)

  for (;;) {
    if (++work > work_limit)
      FINISH(-2);

    if (p == pend) {
      // The end of the code: a match.  Unless it reaches the end of the
      // text or is as long as the code can match, remember it and look for
      // a longer one.  (Only code with intervals asks how long that is:
      // for the others it is seldom bounded.)
      // (Asked only once the attempt has run as long as the memo waits:
      // short attempts do not pay for the walk over the code.)
      if (d != stop && counts && fail_avail != 0 && work >= memo_from) {
        if (d - pos == longest_of(ms, code, used)) {
          // A match as long found before the walk was asked is the one
          // the search reports.
          if (best_regs_set && match_end == d) {
            for (size_t r = 1; r < touched; r++) {
              regstart[r] = best_regstart[r];
              regend[r] = best_regend[r];
            }
          }
          FINISH(accept_match(bufp, regs, ms, num_regs, pos, d));
        }
      }
      if (d != stop) {
        bool best_match_p = d > match_end;
        if (fail_avail != 0) {
          if (!best_regs_set || best_match_p) {
            best_regs_set = true;
            match_end = d;
            for (size_t r = 1; r < touched; r++) {
              best_regstart[r] = settled_start(regstart[r], regend[r], closed_start[r]);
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
        if (reg_info[r].match_null_string_p == MATCH_NULL_UNSET_VALUE)
          work += null_match_of(ms, reg_info, r, p, pend, num_regs);
        // Where this group started the last time round, in case this
        // iteration of a repeated group fails.
        old_regstart[r] =
            reg_info[r].match_null_string_p == 1 ? (regstart[r] == REG_UNSET ? d : regstart[r]) : regstart[r];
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
        old_regend[r] = reg_info[r].match_null_string_p == 1 ? (regend[r] == REG_UNSET ? d : regend[r]) : regend[r];
        regend[r] = d;
        closed_start[r] = regstart[r];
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
              // The end is restored only when it does not precede the
              // restored start; a start left by an abandoned path may also
              // lie past the end this round set, and then the group keeps
              // the pair this round gave it.
              for (size_t rr = r; rr < r + n && rr < num_regs; rr++) {
                if (old_regend[rr] >= old_regstart[rr]) {
                  regstart[rr] = old_regstart[rr];
                  regend[rr] = old_regend[rr];
                } else if (regend[rr] >= old_regstart[rr]) {
                  regstart[rr] = old_regstart[rr];
                }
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

      case on_failure_jump: {
        // A '*' loop over one byte: its rounds at once, with the failure
        // points they leave (none when each round drops its own), under
        // the same conditions as an interval over one byte.
        const unsigned char *body;
        unsigned char *jmp;
        if (work < byte_runs_until && pend - p > 3 && one_byte_op(p[2]) && ends_in_loop_jump(p, pend)) {
          if (const unsigned char *exit = simple_loop(p - 1, pend, &body, &jmp)) {
            long k = run_of_byte(t, d, stop, stop - d, body, translate, syntax);
            work += uint64_t(3 * k + 1);
            // The first round that reaches a maybe_pop_jump decides it,
            // as a step of its own.
            if (k > 0 && *jmp == maybe_pop_jump) {
              *jmp = loop_never_gives_back(jmp + 1, pend, bufp->newline_anchor) ? pop_failure_jump : jump;
              work++;
            }
            if (work > work_limit)
              FINISH(-2);
            if (*jmp != pop_failure_jump) {
              for (long i = 0; i < k; i++) {
                if (i > 0)
                  SET_REGS_MATCHED();
                PUSH_FAILURE_POINT((unsigned char *)exit, d + i);
              }
            }
            if (k > 0)
              SET_REGS_MATCHED();
            // The round that read no byte failed back to its own point.
            set_regs_matched_done = false;
            d += k;
            p = (unsigned char *)exit;
            break;
          }
        }
        ON_FAILURE_JUMP();
        break;
      }

      case maybe_pop_jump:
        // Run as what it has become.
        p[-1] = loop_never_gives_back(p, pend, bufp->newline_anchor) ? pop_failure_jump : jump;
        p--;
        continue;

      case pop_failure_jump:
      case jump: {
        // At the end of a loop body: a round that matched nothing leaves
        // the loop, as every further round would match nothing as well.
        // (The loop's on_failure_jump is at the jump's target, its body
        // right after it.)  Once a scan shows that every round reads a
        // byte, the loop ends look for nothing.
        if (__builtin_expect(may_stall, 0)) {
          STALL_SCAN();
          unsigned char *exit;
          if (may_stall && may_be_at_round_start(fail_stack, fail_avail, d) && (exit = loop_exit(p, code, pend)) &&
              round_may_read_nothing(p + 5 + extract_number(p), pend)) {
            uint64_t looked = 0;
            bool stuck = round_matched_nothing(fail_stack, fail_avail, exit, d, &looked);
            work += looked;
            if (stuck) {
              if (p[-1] == pop_failure_jump)
                DISCARD_FAILURE_POINT();
              p = exit;
              break;
            }
          }
        }
        if (p[-1] == pop_failure_jump)
          DISCARD_FAILURE_POINT();
        JUMP_AT_P();
        break;
      }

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
        // An interval over one byte, entered afresh: its rounds at once,
        // with the failure points its rounds past the lower bound push,
        // and no count changed (each is read again only after its
        // set_number_at arms it).  With counts, only before the memo may
        // start (it starts at the points the rounds push and keeps their
        // states), and not for code the memo cannot serve, which never
        // turns it on and so never asks there whether the best match so
        // far is as long as the code allows.
        byte_interval iv;
        if (work < byte_runs_until && pend - p > 4 && one_byte_op(p[4])) {
          if (const unsigned char *exit = simple_interval(p - 1, code, pend, &iv)) {
            long k = run_of_byte(t, d, stop, iv.hi, iv.body, translate, syntax);
            // The steps of its rounds: a round below the lower bound takes
            // three (succeed_n, the body, jump_n), one past it five (its
            // succeed_n pushes a point and runs the count's two bytes as
            // no_op), and the round that fails does not reach jump_n.
            work += uint64_t(k < iv.lo ? 3 * k + 1 : k < iv.hi ? 5 * k - 2 * iv.lo + 3 : 5 * k - 2 * iv.lo - 1);
            if (work > work_limit)
              FINISH(-2);
            if (k < iv.lo) {
              // The rounds that read a byte before one failed marked the
              // groups in the active range, which failing does not undo
              // for a group the point it fails to does not hold.
              if (k > 0 && !set_regs_matched_done)
                mark_matched(reg_info, lowest_active_reg, highest_active_reg);
              goto fail;
            }
            for (long i = iv.lo; i < k; i++) {
              if (i > 0)
                SET_REGS_MATCHED();
              PUSH_FAILURE_POINT((unsigned char *)exit, d + i);
            }
            if (k > 0)
              SET_REGS_MATCHED();
            // Short of the upper bound the next round failed back to the
            // point it pushed at the exit.
            if (k < iv.hi)
              set_regs_matched_done = false;
            d += k;
            p = (unsigned char *)exit;
            break;
          }
        }
        if (!counts)
          return NEEDS_COUNTS;
        int mcnt = extract_number(p + 2);
        if (mcnt > 0) {
          SET_NEW_COUNT(p + 2, mcnt - 1);
          p += 4;
        } else {
          // The count's bytes become no_op: it is 0 already.
          ON_FAILURE_JUMP();
        }
        break;
      }

      case jump_n: {
        if (!counts)
          return NEEDS_COUNTS;
        // Past the lower bound, a round that matched nothing ends the
        // interval as it ends a '*' loop: the succeed_n pushed its point
        // at the interval's exit when the round began.
        int mcnt = extract_number(p + 2);
        bool stuck = false;
        if (__builtin_expect(may_stall, 0))
          STALL_SCAN();
        if (mcnt > 0 && may_stall && may_be_at_round_start(fail_stack, fail_avail, d)) {
          unsigned char *sn = p + 2 + extract_number(p);
          uint64_t looked = 0;  // not work itself, which then stays in a register
          stuck = sn >= code && sn + 5 <= pend && *sn == succeed_n && extract_number(sn + 3) == 0 &&
                  round_may_read_nothing(sn + 5, pend) &&
                  round_matched_nothing(fail_stack, fail_avail, sn + 3 + extract_number(sn + 1), d, &looked);
          work += looked;
        }
        if (mcnt > 0 && !stuck) {
          SET_NEW_COUNT(p + 2, mcnt - 1);
          JUMP_AT_P();
        } else {
          p += 4;
        }
        break;
      }

      case set_number_at: {
        // Without the bookkeeping every count is as compiled, and arming
        // one with that value changes nothing.
        if (!counts) {
          const unsigned char *p1 = p + 2 + extract_number(p);
          if (p1 < code || p1 + 2 > pend || extract_number(p1) != extract_number(p + 2))
            return NEEDS_COUNTS;
          p += 4;
          break;
        }
        int mcnt = extract_number(p);
        p += 2;
        unsigned char *p1 = p + mcnt;
        int value = extract_number(p);
        p += 2;
        if (p1 >= code && p1 + 2 <= pend)
          SET_COUNT(p1, value);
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
        bool at_bound = d == 0 || d == stop || re_syntax_table[text_at(t, d - 1)] != re_syntax_table[text_at(t, d)];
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
        reg_info[r] = unpack_info(fail_stack[--fail_avail].integer, &old_regstart[r]);
        regend[r] = fail_stack[--fail_avail].integer;
        regstart[r] = fail_stack[--fail_avail].integer;
      }
      if (counts && ms->trail_avail && ms->trail[ms->trail_avail - 1].segment > fail_avail)
        unwind_trail(ms, code, fail_avail);
      set_regs_matched_done = false;
      if (memo_on)
        close_frames(ms, fail_avail);
    }
    if (!p)
      goto fail;
    if (p < pend) {
      // Failing to the backward jump of a '*' or '+' loop: its
      // on_failure_jump would only push the same point again, so fail
      // further.  Not when the point is the succeed_n's of an interval
      // that ends the loop's body: it ends the interval after fewer rounds
      // than its upper bound, which nothing else tries now that
      // backtracking gives the interval its counts back.  (Nor at an
      // interval's jump_n: its count decides whether another round is
      // still owed, which must then be tried.)
      re_opcode_t op = re_opcode_t(*p);
      if ((op == maybe_pop_jump || op == pop_failure_jump || op == jump) && (!counts || !ends_interval(p, code, pend))) {
        unsigned char *p1 = p + 1;
        int mcnt = extract_number(p1);
        p1 += 2 + mcnt;
        if (p1 >= code && p1 < pend && *p1 == on_failure_jump) {
          if (++work > work_limit)
            FINISH(-2);
          goto fail;
        }
      }
    }
  }

  // (Also reached when a match found before the memo started is as long
  // as the code allows: nothing can replace it.)
accept_best:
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

int match_core(re_pattern_buffer *bufp, const text_view &text, long pos, re_registers *regs, match_scratch *ms) {
  // Code is scanned for its counts only once an attempt meets one: that
  // attempt changed no count and starts over with them.
  if (!ms->counts_known) {
    int r = match_attempt<false>(bufp, text, pos, regs, ms);
    if (r != NEEDS_COUNTS)
      return r;
    ms->counts_known = true;
    if (!scratch_init_counts(ms, size_t(bufp->used)))
      return -2;
  }
  return match_attempt<true>(bufp, text, pos, regs, ms);
}

#undef FINISH
#undef SET_REGS_MATCHED
#undef PUSH_FAILURE_POINT
#undef DISCARD_FAILURE_POINT
#undef JUMP_AT_P
#undef SET_COUNT
#undef STALL_SCAN
#undef SET_NEW_COUNT
#undef ON_FAILURE_JUMP
#undef MEMO_STATE

// Sets up the view of the two pieces; false when the sizes are unusable.
bool make_text_view(text_view *t, const char *string1, int size1, const char *string2, int size2, int stop) {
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

int byte_re_match_2_internal(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2,
                             int pos, re_registers *regs, int stop) {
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
