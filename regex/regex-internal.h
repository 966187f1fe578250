// Internals of the regular-expression engine, for its own source and for
// white-box tests: the opcodes of the byte code, the compiler, first-byte
// table, search and matcher routines, the word-character table, the
// allocation hook and a code dump.

#ifndef XOL_REGEX_REGEX_INTERNAL_H
#define XOL_REGEX_REGEX_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "regex/xregex.h"

// Opcodes.  Jump offsets are signed 16-bit numbers stored low byte first,
// relative to the address right after the offset field; counts are 16-bit
// numbers stored the same way.
enum re_opcode_t : unsigned char {
  no_op = 0,
  succeed,  // accept the match at once
  exactn,   // count n (1 byte), n bytes
  anychar,
  charset,  // length L (0-32), L bitmap bytes
  charset_not,
  start_memory,  // group, inner count
  stop_memory,   // group, inner count
  duplicate,     // group
  begline,
  endline,
  begbuf,
  endbuf,
  jump,                         // offset
  jump_past_alt,                // offset
  on_failure_jump,              // offset
  on_failure_keep_string_jump,  // offset
  pop_failure_jump,             // offset
  maybe_pop_jump,               // offset
  dummy_failure_jump,           // offset
  push_dummy_failure,
  succeed_n,      // offset, count
  jump_n,         // offset, count
  set_number_at,  // offset, value
  wordchar,
  notwordchar,
  wordbeg,
  wordend,
  wordbound,
  notwordbound
};

// Word characters for the word operators (1 for a word byte).
extern unsigned char re_syntax_table[256];
void init_syntax_once();

// Allocation goes through this hook so that tests can make it fail.
struct xre_allocator {
  void *(*malloc_fn)(size_t size);
  void *(*realloc_fn)(void *ptr, size_t size);
  void (*free_fn)(void *ptr);
};
extern xre_allocator xre_alloc;

// Work bound of one search or match call: instructions executed past
// xre_work_base + 64 per text byte end it with -2.  Tests and the fuzzer
// may lower the base.
extern uint64_t xre_work_base;

// Steps of one match attempt before it starts remembering explored states.
// UINT64_MAX: never, nor does a match as long as the code allows end the
// attempt early; the answers must be the same either way, which tests and
// the fuzzer check by changing it.
extern uint64_t xre_memo_after;

// Whether the matcher takes its shortcuts: loops and intervals over one
// byte read their runs of bytes at once rather than round by round, and
// the null-match analysis of a group is kept for the call.  The answers
// must be the same either way, and so must the work counted while the
// memo is off, which tests and the fuzzer check by turning them off.
extern bool xre_shortcuts;

// Allocation through the hook; a request for 0 bytes asks for 1, so that
// success is never a null pointer.
static inline void *re_malloc(size_t n) { return xre_alloc.malloc_fn(n ? n : 1); }
static inline void *re_realloc(void *p, size_t n) { return xre_alloc.realloc_fn(p, n ? n : 1); }
static inline void re_free(void *p) {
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

// Compiled code never grows past MAX_BUF_SIZE bytes (the offsets are 16-bit),
// and groups are numbered up to MAX_REGNUM.
constexpr uint64_t MAX_BUF_SIZE = 65536;
constexpr size_t MAX_REGNUM = 255;

// A byte through the translate table, when there is one.
static inline unsigned char tr(const unsigned char *translate, unsigned char c) { return translate ? translate[c] : c; }

// Compiler.
reg_errcode_t byte_regex_compile(const char *pattern, size_t size, reg_syntax_t syntax, re_pattern_buffer *bufp);
reg_errcode_t byte_compile_range(unsigned range_start_char, const char **p_ptr, const char *pend, char *translate,
                                 reg_syntax_t syntax, unsigned char *b);

// First-byte table: 0, or -2 when its work stack overflows.
int byte_re_compile_fastmap(re_pattern_buffer *bufp);

// Search and match: offset / length, -1 for no match, -2 for an internal
// failure (failure stack over its limit, work bound, memory).
int byte_re_search_2(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2,
                     int startpos, int range, re_registers *regs, int stop);
int byte_re_match_2_internal(re_pattern_buffer *bufp, const char *string1, int size1, const char *string2, int size2,
                             int pos, re_registers *regs, int stop);

// Per-group matcher state that the null-match analysis reads and sets.
// match_null_string_p: 3 unknown, 0 no, 1 yes.
struct byte_register_info_type {
  unsigned match_null_string_p : 2;
  unsigned is_active : 1;
  unsigned matched_something : 1;
  unsigned ever_matched_something : 1;
};
constexpr unsigned MATCH_NULL_UNSET_VALUE = 3;

// One search or match call: the matcher's scratch storage, reused across
// the start positions of a search, and the view of the two text pieces.
union byte_fail_stack_elt_t {
  unsigned char *pointer;
  long integer;
};

struct byte_fail_stack_type {
  byte_fail_stack_elt_t *stack;
  size_t size;
  size_t avail;
};

// A count of the code (succeed_n, jump_n) that an attempt changed, and
// what it held before: the trail that puts counts back when the matcher
// backtracks and when the attempt ends.
struct count_undo {
  size_t segment;  // the segment that saved it (see match_scratch)
  size_t stamp;    // the count's stamp before the change
  uint32_t loc;    // offset of the count in the code
  uint16_t value;  // the count before the change
};

// A count of the code and the stretch of code [live_begin, live_end)
// where it is read: the interval's own succeed_n up to its exit.  Outside
// it the interval's set_number_at re-arms the count before anything reads
// it, so its value there says nothing about what the match does next.
struct count_site {
  uint32_t loc;
  uint32_t live_begin, live_end;
};

// A state the matcher resumed from a failure point, whose alternatives
// are not all tried yet: it is done when a failure point below height is
// restored, and spoilt when a failure point below height is dropped.
struct memo_frame {
  size_t height;    // fail_avail right after the point was restored
  size_t key_at;    // its key in key_buf
  uint32_t key_len;
};

// Storage of one search (or match) call, reused across start positions.
//
// Counts: a failure point restores every count changed after it was
// pushed, and an attempt puts back every count it changed before it
// returns, so each attempt starts from the counts as compiled.  The
// changes after the newest failure point form its segment of the trail,
// named by the height of the failure stack with that point on it (0 for
// the attempt's own segment, before any point): heights of the points on
// the stack differ, and a segment's entries go when its point goes.  The
// trail holds at most one entry per count and segment: stamps[loc] names
// the newest segment that already saved the count at loc (NO_SEGMENT:
// none).
struct match_scratch {
  byte_fail_stack_type fail_stack;
  size_t num_regs;  // entries of each register array
  long *regstart, *regend, *old_regstart, *old_regend, *best_regstart, *best_regend;
  // The start of each group's round that its last stop_memory closed.
  long *closed_start;
  byte_register_info_type *reg_info;
  uint64_t work;
  uint64_t work_limit;
  // Set by the first attempt that meets a count: the code has intervals,
  // and everything from trail on is set up (scratch_init leaves it alone,
  // and scratch_free looks at it only then).  Attempts before it run
  // without the count bookkeeping.
  bool counts_known;
  // Whether a round of some loop or interval may read no byte, which the
  // loop ends must then look for.  Known (stall_known) once the code is
  // scanned, when the call has run STALL_SCAN_AFTER steps per code byte;
  // until then each loop end looks for itself.
  bool stall_known;
  bool rounds_may_stall;
  // The null-match analysis of each of the first groups (see
  // null_match_of), kept for the call: NULL_UNKNOWN until it first runs.
  uint8_t null_state[16];

  count_undo *trail;
  size_t trail_size, trail_avail;
  size_t *stamps;  // one per code byte
  bool longest_known;  // longest is set (when an attempt past xre_memo_after steps first asks)
  long longest;        // the longest match the code can give, -1 unknown
  // Memo of states whose every continuation was tried: resumed again,
  // such a state can give no match longer than the best already found
  // (and a tie never replaces the best), so the matcher fails at once.
  // Kept for the whole call, from xre_memo_after steps into an attempt
  // on, and only for code with intervals and without back-references
  // (the state key holds no group positions).
  bool memo_known;  // memo_ok and the sites are set (when the memo is first turned on)
  bool memo_ok;
  count_site *sites;
  size_t num_sites;
  uint32_t *memo_slots;  // open addressing: entry offset + 1, or 0
  size_t memo_slot_count;
  size_t memo_entries;
  uint32_t *memo_words;  // entries: hash, length, key words
  size_t memo_words_size, memo_words_avail;
  memo_frame *frames;
  size_t frames_size, frames_avail;
  uint32_t *key_buf;
  size_t key_buf_size, key_buf_avail;
  // First storage of the trail, the stamps (code up to INLINE_STAMPS
  // bytes) and the count sites, inside the scratch itself so that a short
  // search takes nothing from the heap for them.
  count_undo trail_inline[16];
  count_site sites_inline[8];
  size_t stamps_inline[256];
  // First storage of the failure stack and of the registers of code with
  // few groups, likewise.
  byte_fail_stack_elt_t fail_inline[320];
  long regs_inline[7 * 16];
  byte_register_info_type info_inline[16];
  // The cached null-match analyses whose null_state is NULL_CACHED.
  uint8_t null_value[16];
  uint16_t null_nested[16];         // groups whose own answer the analysis set, by bit
  uint32_t null_nested_values[16];  // and those answers, two bits each
  uint64_t null_steps[16];
};
constexpr size_t INLINE_STAMPS = sizeof(match_scratch::stamps_inline) / sizeof(size_t);
constexpr size_t NO_SEGMENT = SIZE_MAX;

struct text_view {
  const unsigned char *s1, *s2;
  long size1, size2;
  long total;
  long stop;  // end of the matchable text
};

static inline unsigned char text_at(const text_view &t, long o) { return o < t.size1 ? t.s1[o] : t.s2[o - t.size1]; }

// Sets up the view of the two pieces; false when the sizes are unusable.
bool make_text_view(text_view *t, const char *string1, int size1, const char *string2, int size2, int stop);
// Scratch of a call over total bytes of text: empty, with its work limit
// set.  scratch_free releases what the attempts allocated.
void scratch_init(match_scratch *ms, long total);
void scratch_free(match_scratch *ms);
// One match attempt at pos: its length, -1 for none, -2 for a failure.
int match_core(re_pattern_buffer *bufp, const text_view &text, long pos, re_registers *regs, match_scratch *ms);

// Null-match analysis.  *p points at the group-number byte of a
// start_memory (or, for the instruction test, at an opcode); on success
// it is moved past what was analysed.
bool byte_group_match_null_string_p(unsigned char **p, unsigned char *end, byte_register_info_type *reg_info);
bool byte_alt_match_null_string_p(unsigned char *p, unsigned char *end, byte_register_info_type *reg_info);
bool byte_common_op_match_null_string_p(unsigned char **p, unsigned char *end, byte_register_info_type *reg_info);

// Writes a readable listing of the compiled code of *bufp into out (at most
// out_size bytes including the terminating NUL, which is always written
// when out_size > 0), one instruction per line, and returns the length of
// the whole listing.
size_t byte_dump_code(const re_pattern_buffer *bufp, char *out, size_t out_size);

#endif  // XOL_REGEX_REGEX_INTERNAL_H
