// The regular-expression engine: a compiler from patterns to a compact
// byte code (regex-compile.cc), the first-byte table, a backtracking
// matcher (regex-match.cc) and the search over start positions, behind the
// POSIX-style and xre_ interfaces.  This file holds the engine's
// process-wide state, the first-byte table, the search, both interfaces
// and the code dump.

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
// Ordinary attempts end long before this and pay nothing for the memo.
uint64_t xre_memo_after = 4096;
bool xre_shortcuts = true;

// Set once init_syntax_once has filled re_syntax_table. What isalnum says at that first call, in
// the locale then current, stays in force for the rest of the process.
static bool syntax_table_done;
// The pattern shared by xre_comp and xre_exec. Static storage starts zeroed, so a null buffer
// means that no xre_comp call has set it up yet.
static re_pattern_buffer re_comp_buf;

// Indexed by reg_errcode_t, so the order must follow the enum from REG_NOERROR (0) to REG_ERPAREN
// (16). REG_ENOSYS is -1 and has no text here.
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

// Marks letters, digits and the underscore with 1 and other bytes with 0. The first-byte table and
// the search both call this before they rely on the table; calls after the first return at once.
void init_syntax_once() {
  if (syntax_table_done)
    return;
  for (int c = 0; c < 256; c++)
    re_syntax_table[c] = isalnum(c) ? 1 : 0;
  re_syntax_table[(unsigned char)'_'] = 1;
  syntax_table_done = true;
}

// ---------------------------------------------------------------------------
// First-byte table.

int byte_re_compile_fastmap(re_pattern_buffer *bufp) {
  // Walks the byte code along every path that consumes nothing, and marks the bytes that the first
  // consuming instruction on each path accepts. The table may hold a byte that cannot begin a
  // match, which costs one failed attempt, but leaving out one that can would make the search miss
  // matches. Returns 0, also when there is no table to fill, or -2 when the path stack cannot
  // grow.
  char *fastmap = bufp->fastmap;
  if (!fastmap)
    return 0;
  init_syntax_once();
  unsigned char *pattern = bufp->buffer;
  long pend = long(bufp->used);
  long p = 0;

  // The stack of alternative paths still to walk.
  size_t limit = xre_max_failures > 0 ? size_t(xre_max_failures) * 19 : 0;
  // The stack starts at 5 entries and doubles. With the default limit of 4000 * 19 = 76000, a
  // stack of 40960 entries may still double to 81920, and that one may not grow again, because the
  // check looks at the size before doubling.
  size_t size = 5, avail = 0;
  long *stack = (long *)re_malloc(size * sizeof(long));
  if (!stack)
    return -2;
  // Returns false at the limit, on overflow or without memory. The old block is then still held in
  // stack, so the caller has to free it.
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
  // Set before the walk starts, so the failure exit below has to clear it again.
  bufp->fastmap_accurate = 1;
  bufp->can_be_null = 0;
  // True while the current path has consumed no byte. It is folded into can_be_null when the path
  // ends and set back to true for the next one.
  bool path_can_be_null = true;
  // Tells the shared on_failure_jump code that it was entered from succeed_n, whose operand has
  // two more bytes to step over.
  bool succeed_n_p = false;
  // Ends the walk early, once can_be_null is set and further paths could not change how the table
  // is used.
  bool cut = false;

  // Instructions already walked.  What a walk from an instruction adds to
  // the table is always the same, so a path that reaches one again has
  // nothing new to add; without this, groups with empty alternatives in a
  // row make the number of paths grow exponentially.
  unsigned char walked[MAX_BUF_SIZE / 8];
  // The bit map has room for MAX_BUF_SIZE instructions' positions; longer code is walked without
  // it.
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
    // One bit per code position: position 13 is bit 5 of walked[1].
    if (remember) {
      unsigned char bit = (unsigned char)(1u << (p % 8));
      if (walked[p / 8] & bit) {
        // The earlier walk from here accounts for whether the rest can match empty, so this path
        // claims nothing and ends through the p >= pend test.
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
        // Inside the switch, continue goes to the loop condition, which cut now makes false.
        continue;
      case exactn:
        // The operand is a count followed by the literal bytes; p is at the count, so p + 1 is the
        // first literal, the only one that matters here.
        fastmap[pattern[p + 1]] = 1;
        break;
      case charset:
        // The operand is a length in bytes, then a bit map of that length. Byte value 97 is bit 1
        // of map byte 12, since 97 = 12 * 8 + 1.
        for (int j = pattern[p] * 8 - 1; j >= 0; j--)
          if (pattern[p + 1 + j / 8] & (1 << (j % 8)))
            fastmap[j] = 1;
        break;
      case charset_not:
        // Values past the end of the map are not in the set, so the negated set accepts them. A
        // 16-byte map covers 0 to 127, and 128 to 255 are marked here.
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
        // Another path may already have marked newline, so its entry is saved and put back rather
        // than cleared when the dot does not match newline.
        char fastmap_newline = fastmap[(unsigned char)'\n'];
        for (int j = 0; j < 256; j++)
          fastmap[j] = 1;
        // If the dot does match newline, the table is now full. With can_be_null set as well, the
        // remaining paths have nothing to add; otherwise the walk must go on, since one of them
        // may still match empty.
        if (!(bufp->syntax & SYNTAX_DOT_MATCHES_NEWLINE))
          fastmap[(unsigned char)'\n'] = fastmap_newline;
        else if (bufp->can_be_null)
          cut = true;
        break;
      }
      // These consume no text, so the path continues past them as if each assertion held. That can
      // only widen the table.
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
        // Offsets are signed and count from the byte after the two-byte offset. For jump_n the
        // jump is simply taken here and its counter is not looked at.
        int j = extract_number(pattern + p);
        p += 2 + j;
        ends_path = false;
        if (j > 0 || p >= pend)
          break;
        // The end of a loop body: go on after the loop, and drop the path
        // its failure jump stacked if that is the same place.
        if (pattern[p] != on_failure_jump && pattern[p] != succeed_n)
          break;
        // Example: on_failure_jump at 0 with offset 6 stacks 1 + 2 + 6 = 9. A jump at 6 with
        // offset -9 comes back to 7 + 2 - 9 = 0, reads the same offset and goes on at 9. The
        // stacked 9 is then dropped, as it would repeat this path.
        p++;
        j = extract_number(pattern + p);
        p += 2 + j;
        if (avail != 0 && stack[avail - 1] == p)
          avail--;
        break;
      }
      case succeed_n: {
        // The operand is a two-byte offset and then a two-byte count. A count other than zero
        // means the body has to be run, so there is no way round it to stack; with zero it acts
        // like on_failure_jump.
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
        // The jump target is the alternative to falling through. A target at the end of the code
        // means the rest can be skipped with nothing consumed, so the pattern can match empty.
        if (p + j < pend) {
          if (!push(p + j)) {
            re_free(stack);
            // The table is only partly filled; clearing the flag makes byte_re_search_2 build it
            // again before using it.
            bufp->fastmap_accurate = 0;
            return -2;
          }
        } else {
          bufp->can_be_null = 1;
        }
        // The offset of succeed_n counts from before its count, so the count is stepped over only
        // after the target has been worked out.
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
    // A byte has been consumed, so what follows cannot affect the first byte. Moving p to the end
    // makes the next round take up a stacked path.
    if (ends_path && !cut) {
      path_can_be_null = false;
      p = pend;
    }
  }
  // The last path leaves the loop without being folded in, so that is done here.
  if (!cut)
    bufp->can_be_null |= path_can_be_null;
  re_free(stack);
  return 0;
}

// ---------------------------------------------------------------------------
// Search.

int byte_re_search_2(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2,
                     int startpos_in, int range_in, re_registers *regs, int stop) {
  // Tries start positions from startpos_in onwards, forwards for a positive range and backwards
  // for a negative one, both ends included: start 5 with range 2 tries 5, 6 and 7. Returns the
  // position of the first match, -1 for none or bad arguments, or -2 if the attempt could not be
  // decided.
  text_view t;
  if (!make_text_view(&t, string1, size1, string2, size2, stop))
    return -1;
  // Positions are returned as int, so a longer combined text cannot be searched.
  if (t.total > INT_MAX)
    return -2;
  long total = t.total;
  long startpos = startpos_in;
  long range = range_in;
  if (startpos < 0 || startpos > total)
    return -1;
  // Clamps the last position to the text. With a total of 10 and start 4, a range of 20 becomes 6
  // and a range of -7 becomes -4.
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
  // A table that is not up to date is built on first use.
  if (fastmap && !bufp->fastmap_accurate && byte_re_compile_fastmap(bufp) == -2)
    return -2;
  const unsigned char *translate = (const unsigned char *)bufp->translate;
  init_syntax_once();

  // The scratch is shared by all attempts of this search. From here on the loop is left by break,
  // not return, so that scratch_free runs.
  match_scratch ms;
  scratch_init(&ms, total);
  int result = -1;
  for (;;) {
    // The table is of use only if a byte stands at startpos and the pattern has to consume one; an
    // empty match needs no particular byte.
    if (fastmap && startpos < total && !bufp->can_be_null) {
      if (range > 0) {
        // Skip positions whose byte cannot begin a match.
        while (range > 0) {
          long in_piece;
          const unsigned char *s;
          // The text may lie in two pieces, so each round scans one contiguous run. With size1 of
          // 3 and startpos 1 the first run has 2 bytes, and the next begins at the start of s2.
          if (startpos < t.size1) {
            s = t.s1 + startpos;
            in_piece = t.size1 - startpos;
          } else {
            s = t.s2 + (startpos - t.size1);
            in_piece = total - startpos;
          }
          // Keeps the scan from passing the last allowed start position.
          if (in_piece > range)
            in_piece = range;
          long i = 0;
          if (translate) {
            while (i < in_piece && !fastmap[translate[s[i]]])
              i++;
          } else {
            // Four bytes a round while none of them can begin a match.
            while (i + 4 <= in_piece && !(fastmap[s[i]] | fastmap[s[i + 1]] | fastmap[s[i + 2]] | fastmap[s[i + 3]]))
              i += 4;
            while (i < in_piece && !fastmap[s[i]])
              i++;
          }
          startpos += i;
          range -= i;
          // Stopping inside the run means a candidate was found. Otherwise the run is used up, and
          // the loop goes on with the next piece or ends because range is 0; that last position
          // then goes to the matcher without a table test.
          if (i < in_piece)
            break;
        }
      } else {
        // Going backwards, or with a single position left, one byte is tested per round.
        unsigned char c = tr(translate, text_at(t, startpos));
        if (!fastmap[c])
          goto advance;
      }
    }
    // No byte is left for a pattern that must consume one, and a forward search has no later
    // position. A backward search goes on to earlier ones.
    if (range >= 0 && startpos == total && fastmap && !bufp->can_be_null)
      break;
    {
      int val = match_core(bufp, t, startpos, regs, &ms);
      if (val >= 0) {
        result = int(startpos);
        break;
      }
      // Giving up at one position ends the whole search: going on could report a later match
      // although this position was never decided.
      if (val == -2) {
        result = -2;
        break;
      }
    }
  advance:
    // range counts the steps still to take, so at zero the last position has just been dealt with.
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

// ---------------------------------------------------------------------------
// The xre_ interface.

reg_syntax_t xre_set_syntax(reg_syntax_t syntax) {
  reg_syntax_t old = xre_syntax_options;
  xre_syntax_options = syntax;
  return old;
}

// Sets only these three fields itself, so the caller must have initialised the others, such as
// buffer, allocated, fastmap and translate. Returns null on success, else a static text that must
// not be freed.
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

// With a nonzero count the arrays are handed over as REGS_REALLOCATE, so they must be malloc
// storage of at least num_regs entries. With zero the matcher allocates its own. Arrays that regs
// held before are not freed here.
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

// A single text is passed as the second piece behind an empty first one, with the stop position at
// its end.
int xre_search(re_pattern_buffer *bufp, const char *string, int size, int startpos, int range, re_registers *regs) {
  return byte_re_search_2(bufp, nullptr, 0, string, size, startpos, range, regs, size);
}

int xre_search_2(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2, int startpos,
                 int range, re_registers *regs, int stop) {
  return byte_re_search_2(bufp, string1, size1, string2, size2, startpos, range, regs, stop);
}

// Tries the one position pos, without a search or the first-byte table.
int xre_match(re_pattern_buffer *bufp, const char *string, int size, int pos, re_registers *regs) {
  return byte_re_match_2_internal(bufp, nullptr, 0, string, size, pos, regs, size);
}

int xre_match_2(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2, int pos,
                re_registers *regs, int stop) {
  return byte_re_match_2_internal(bufp, string1, size1, string2, size2, pos, regs, stop);
}

// Compiles s into the shared buffer, replacing the previous pattern, and returns null or an error
// text. A null s compiles nothing and only asks whether a buffer has been set up.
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
    // Stored only once both allocations have succeeded, so a non-null buffer implies a fastmap.
    // Later calls reuse both.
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

// Returns 1 if the pattern in re_comp_buf matches somewhere in s, else 0. A search that gives up
// with -2 also yields 0, as does a text too long for int.
int xre_exec(const char *s) {
  size_t len = strlen(s);
  if (len > size_t(INT_MAX))
    return 0;
  return byte_re_search_2(&re_comp_buf, nullptr, 0, s, int(len), 0, int(len), nullptr, int(len)) >= 0;
}

// ---------------------------------------------------------------------------
// The POSIX-style interface.

int xregcomp(regex_t *preg, const char *pattern, int cflags) {
  // Clears the structure without freeing anything, so preg must not still own a compiled pattern;
  // that has to go through xregfree first.
  memset(preg, 0, sizeof *preg);
  reg_syntax_t syntax = (cflags & REG_EXTENDED) ? SYNTAX_EXTENDED : SYNTAX_BASIC;
  // A failed allocation is tolerated: without a fastmap the search merely tries every position.
  preg->fastmap = (char *)re_malloc(256);
  if (cflags & REG_ICASE) {
    unsigned char *t = (unsigned char *)re_malloc(256);
    if (!t) {
      re_free(preg->fastmap);
      preg->fastmap = nullptr;
      return REG_ESPACE;
    }
    // Folds upper case to lower case and leaves other bytes alone, so 'A' and 'a' both become 'a'.
    for (int c = 0; c < 256; c++)
      t[c] = (unsigned char)(isupper(c) ? tolower(c) : c);
    preg->translate = (char *)t;
  }
  // Turns SYNTAX_EXTENDED, 0x3B2FC, into 0x3B3BC: bit 0x40 goes and bit 0x100 comes in.
  if (cflags & REG_NEWLINE) {
    syntax &= ~SYNTAX_DOT_MATCHES_NEWLINE;
    syntax |= SYNTAX_NOT_LIST_SKIPS_NEWLINE;
    preg->newline_anchor = 1;
  }
  preg->no_sub = (cflags & REG_NOSUB) ? 1 : 0;
  reg_errcode_t ret = byte_regex_compile(pattern, strlen(pattern), syntax, preg);
  // POSIX has one code for unbalanced parentheses, so the engine's separate one is folded into it.
  if (ret == REG_ERPAREN)
    ret = REG_EPAREN;
  if (ret == REG_NOERROR && preg->fastmap && byte_re_compile_fastmap(preg) == -2) {
    // Searching then tries every position.
    re_free(preg->fastmap);
    preg->fastmap = nullptr;
  }
  // A failed compilation leaves no storage behind for the caller to free.
  if (ret != REG_NOERROR)
    xregfree(preg);
  return ret;
}

int xregexec(const regex_t *preg, const char *string, size_t nmatch, regmatch_t pmatch[], int eflags) {
  size_t len = strlen(string);
  if (len > size_t(INT_MAX))
    return REG_ESPACE;
  // preg is const, so the flags for this call go into a copy. The copy is shallow: its code,
  // fastmap and translate table are still those of preg.
  regex_t private_preg = *preg;
  private_preg.not_bol = (eflags & REG_NOTBOL) ? 1 : 0;
  private_preg.not_eol = (eflags & REG_NOTEOL) ? 1 : 0;
  // Makes the matcher use the arrays set up below instead of allocating or enlarging any.
  private_preg.regs_allocated = REGS_FIXED;

  bool want_reg_info = !preg->no_sub && nmatch > 0;
  re_registers regs = {0, nullptr, nullptr};
  // The registers of a pattern with few groups need no allocation.
  xregoff_t small_regs[2 * 16];
  size_t k = 0;
  if (want_reg_info) {
    // Only the registers the pattern can fill are worked on.
    k = nmatch;
    // With nmatch 10 and 2 groups, 9 > 2 gives k = 3; entries 3 to 9 are filled with -1 after the
    // match. nmatch is at least 1 here, so k - 1 cannot wrap.
    if (k - 1 > preg->re_nsub)
      k = preg->re_nsub + 1;
    if (k > UINT32_MAX)
      k = UINT32_MAX;
    size_t bytes;
    if (__builtin_mul_overflow(k, 2 * sizeof(xregoff_t), &bytes))
      return REG_ESPACE;
    // One block holds k starts followed by k ends. Up to 16 registers fit in small_regs, more come
    // from the heap.
    regs.start = k <= sizeof small_regs / sizeof small_regs[0] / 2 ? small_regs : (xregoff_t *)re_malloc(bytes);
    if (!regs.start)
      return REG_ESPACE;
    regs.num_regs = uint32_t(k);
    regs.end = regs.start + k;
  }
  int ret = byte_re_search_2(&private_preg, nullptr, 0, string, int(len), 0, int(len),
                             want_reg_info ? &regs : nullptr, int(len));
  if (want_reg_info) {
    // Without a match pmatch is left as the caller had it.
    if (ret >= 0) {
      for (size_t r = 0; r < k; r++) {
        pmatch[r].rm_so = regs.start[r];
        pmatch[r].rm_eo = regs.end[r];
      }
      for (size_t r = k; r < nmatch; r++)
        pmatch[r].rm_so = pmatch[r].rm_eo = -1;
    }
    // Frees starts and ends together, since regs.end points into the same block.
    if (regs.start != small_regs)
      re_free(regs.start);
  }
  // -2: the matcher gave up (failure stack or work bound, or memory), which
  // is no answer about the text.
  if (ret == -2)
    return REG_ESPACE;
  return ret >= 0 ? REG_NOERROR : REG_NOMATCH;
}

// Returns the size of the full text with its NUL, whatever was copied, so a call with errbuf_size
// 0 asks for the size needed. "No match" with a 4-byte buffer stores "No " and a NUL and returns
// 9.
size_t xregerror(int errcode, const regex_t *, char *errbuf, size_t errbuf_size) {
  // A code without a text, such as REG_ENOSYS, ends the process.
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

// Frees what the pattern owns, but not preg itself. Clearing the pointers and sizes keeps the
// freed storage from being used or freed again through preg.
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

// len counts every character of the dump, including those that did not fit, so it can exceed size.
struct dump_out {
  char *out;
  size_t size;
  size_t len;
};

}  // namespace

// Formats one short piece and appends it. tmp holds at most 63 characters, and anything beyond
// that in a single call is dropped without being counted, so longer output must be split over
// several calls.
__attribute__((format(printf, 2, 3))) static void dump_printf(dump_out &o, const char *fmt, ...) {
  char tmp[64];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
  va_end(ap);
  if (n < 0)
    return;
  for (int i = 0; i < n && i < int(sizeof tmp) - 1; i++) {
    // The last byte of the buffer is kept free for the NUL; a size of 0 means out is not touched.
    if (o.size && o.len + 1 < o.size)
      o.out[o.len] = tmp[i];
    o.len++;
  }
}

// Byte sets as hex values and ranges: "30-39,5f".
static void dump_set(dump_out &o, const unsigned char *map, unsigned len, bool negate) {
  bool any = false;
  // Values past the map count as absent from it, and negate then turns the answer round.
  auto member = [&](unsigned c) {
    bool in = c < len * 8 && (map[c / 8] & (1 << (c % 8)));
    return in != negate;
  };
  for (unsigned c = 0; c < 256; c++) {
    if (!member(c))
      continue;
    // Extends the run as far as it goes. For the digits, c is 0x30 and e reaches 0x39; c then
    // continues from e, so no value is printed twice.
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

// Writes one line per instruction: its position, its name and its operands. Like snprintf it
// returns the full length without the NUL, so a first call with out_size 0 gives the size to
// allocate, less one. The names are indexed by opcode and must stay in opcode order.
size_t byte_dump_code(const re_pattern_buffer *bufp, char *out, size_t out_size) {
  static const char *const names[] = {"no_op",
                                      "succeed",
                                      "exactn",
                                      "anychar",
                                      "charset",
                                      "charset_not",
                                      "start_memory",
                                      "stop_memory",
                                      "duplicate",
                                      "begline",
                                      "endline",
                                      "begbuf",
                                      "endbuf",
                                      "jump",
                                      "jump_past_alt",
                                      "on_failure_jump",
                                      "on_failure_keep_string_jump",
                                      "pop_failure_jump",
                                      "maybe_pop_jump",
                                      "dummy_failure_jump",
                                      "push_dummy_failure",
                                      "succeed_n",
                                      "jump_n",
                                      "set_number_at",
                                      "wordchar",
                                      "notwordchar",
                                      "wordbeg",
                                      "wordend",
                                      "wordbound",
                                      "notwordbound"};
  dump_out o = {out, out_size, 0};
  const unsigned char *code = bufp->buffer;
  size_t used = size_t(bufp->used);
  size_t p = 0;
  while (p < used) {
    unsigned op = code[p];
    dump_printf(o, "%zu: ", p);
    // An unknown opcode has no known length, so only its own byte is skipped and decoding resumes
    // at the next.
    if (op >= sizeof names / sizeof names[0]) {
      dump_printf(o, "?? %02x\n", op);
      p++;
      continue;
    }
    dump_printf(o, "%s", names[op]);
    p++;
    // Checks that n operand bytes remain from the current p. If code ends inside an instruction,
    // only what was printed so far appears, and nothing past used is read.
    auto need = [&](size_t n) { return p + n <= used; };
    switch (op) {
      case exactn: {
        if (!need(1))
          break;
        unsigned n = code[p++];
        dump_printf(o, " %u \"", n);
        for (unsigned i = 0; i < n && p < used; i++, p++) {
          // Quotes and backslashes are escaped and unprintable bytes shown in hex, so the end of
          // the literal stays recognisable.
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
        // negate is false for charset_not too: the bytes printed are those in the map, and the
        // instruction's name carries the negation.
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
        // Prints the absolute target. A jump at 6 with offset -9 has p = 7 here, and 7 + 2 - 9
        // gives "to 0".
        dump_printf(o, " to %ld", long(p) + 2 + extract_number(code + p));
        p += 2;
        break;
      case succeed_n:
      case jump_n:
        if (!need(4))
          break;
        // The count follows the offset, but the target is still counted from the end of the offset
        // alone.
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
  // Ends the text after its last character, or in the last byte of the buffer if the dump was cut
  // short.
  if (out_size)
    out[o.len < out_size ? o.len : out_size - 1] = 0;
  return o.len;
}
