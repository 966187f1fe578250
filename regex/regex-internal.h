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
  succeed,                      // accept the match at once
  exactn,                       // count n (1 byte), n bytes
  anychar,
  charset,                      // length L (0-32), L bitmap bytes
  charset_not,
  start_memory,                 // group, inner count
  stop_memory,                  // group, inner count
  duplicate,                    // group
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
  succeed_n,                    // offset, count
  jump_n,                       // offset, count
  set_number_at,                // offset, value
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

// Compiler.
reg_errcode_t byte_regex_compile(const char *pattern, size_t size,
                                 reg_syntax_t syntax, re_pattern_buffer *bufp);
reg_errcode_t byte_compile_range(unsigned range_start_char, const char **p_ptr,
                                 const char *pend, char *translate,
                                 reg_syntax_t syntax, unsigned char *b);

// First-byte table: 0, or -2 when its work stack overflows.
int byte_re_compile_fastmap(re_pattern_buffer *bufp);

// Search and match: offset / length, -1 for no match, -2 for an internal
// failure (failure stack over its limit, work bound, memory).
int byte_re_search_2(re_pattern_buffer *bufp, const char *string1, int size1,
                     const char *string2, int size2, int startpos, int range,
                     re_registers *regs, int stop);
int byte_re_match_2_internal(re_pattern_buffer *bufp, const char *string1,
                             int size1, const char *string2, int size2,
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

// Null-match analysis.  *p points at the group-number byte of a
// start_memory (or, for the instruction test, at an opcode); on success
// it is moved past what was analysed.
bool byte_group_match_null_string_p(unsigned char **p, unsigned char *end,
                                    byte_register_info_type *reg_info);
bool byte_alt_match_null_string_p(unsigned char *p, unsigned char *end,
                                  byte_register_info_type *reg_info);
bool byte_common_op_match_null_string_p(unsigned char **p, unsigned char *end,
                                        byte_register_info_type *reg_info);

// Writes a readable listing of the compiled code of *bufp into out (at most
// out_size bytes including the terminating NUL, which is always written
// when out_size > 0), one instruction per line, and returns the length of
// the whole listing.
size_t byte_dump_code(const re_pattern_buffer *bufp, char *out,
                      size_t out_size);

#endif  // XOL_REGEX_REGEX_INTERNAL_H
