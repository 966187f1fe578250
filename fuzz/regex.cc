// Fuzzes the regular-expression engine through both interfaces.
//
// Input: a mode byte, then either one POSIX flag byte, or three syntax
// bytes and start, range and split bytes; then the pattern, a NUL and the
// subject.  Each input compiles, searches, matches with xre_match, asks
// xregerror for texts into small buffers, and frees.  Every register must
// be -1 or lie inside the text and start at or before its end, a second
// search of the same compiled pattern on the same text must give what the
// first gave, and so must a search without the memo of explored states,
// one with the memo from part-way into each attempt, and one that reads
// runs of bytes round by round, unless one of them gives up.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "regex/regex-internal.h"

namespace {

void check(bool ok) {
  if (!ok)
    __builtin_trap();
}

// Runs f with the memo of explored states starting after steps of an
// attempt (UINT64_MAX: off) and with or without the runs of bytes read at
// once: neither the memo nor the step it starts at may change an answer,
// only give answers where the matcher without it gives up, and reading a
// run round by round changes nothing.  Off, and part-way into an attempt,
// where matches and states found before it must count as they do with the
// memo from the first step; the runs also without the memo.
struct matcher_setting {
  uint64_t memo_after;
  bool shortcuts;
};
const matcher_setting settings[] = {{UINT64_MAX, true}, {64, true}, {UINT64_MAX, false}};

template <class F>
void with_setting(const matcher_setting &m, F f) {
  uint64_t saved = xre_memo_after;
  bool saved_shortcuts = xre_shortcuts;
  xre_memo_after = m.memo_after;
  xre_shortcuts = m.shortcuts;
  f();
  xre_memo_after = saved;
  xre_shortcuts = saved_shortcuts;
}

void check_registers(const xregoff_t *start, const xregoff_t *end, size_t n, long len) {
  for (size_t i = 0; i < n; i++) {
    if (start[i] == -1 || end[i] == -1) {
      check(start[i] == -1 && end[i] == -1);
      continue;
    }
    check(start[i] >= 0 && start[i] <= len);
    check(end[i] >= 0 && end[i] <= len);
    check(start[i] <= end[i]);
  }
}

void error_texts() {
  char buf[5];
  static const size_t sizes[] = {0, 1, 2, sizeof buf};
  for (int code = 0; code <= 16; code++) {
    for (size_t size : sizes) {
      size_t n = xregerror(code, nullptr, size ? buf : nullptr, size);
      check(n > 1);
      if (size)
        check(strlen(buf) == (n - 1 < size - 1 ? n - 1 : size - 1));
    }
  }
}

void run_posix(uint8_t flags, const char *pattern, const uint8_t *subject, size_t len) {
  int cflags = flags & 0xf;
  int eflags = (flags >> 4) & 3;
  size_t nmatch = (flags >> 6) * 3;  // 0, 3, 6 or 9
  regex_t re;
  int err = xregcomp(&re, pattern, cflags);
  if (err) {
    check(err > 0 && err <= 16);
    xregfree(&re);
    return;
  }
  // The POSIX interface reads a C string.
  char *s = (char *)malloc(len + 1);
  memcpy(s, subject, len);
  s[len] = 0;
  long slen = long(strlen(s));
  regmatch_t m[9];
  for (regmatch_t &r : m)
    r.rm_so = r.rm_eo = -7;
  int r = xregexec(&re, s, nmatch, m, eflags);
  check(r == 0 || r == REG_NOMATCH || r == REG_ESPACE);
  if (r == 0 && !(cflags & REG_NOSUB))
    for (size_t i = 0; i < nmatch; i++)
      check_registers(&m[i].rm_so, &m[i].rm_eo, 1, slen);
  regmatch_t again[9];
  memcpy(again, m, sizeof m);
  check(xregexec(&re, s, nmatch, again, eflags) == r);
  check(memcmp(again, m, sizeof m) == 0);
  for (const matcher_setting &setting : settings) {
    with_setting(setting, [&] {
      int plain = xregexec(&re, s, nmatch, again, eflags);
      if (plain != REG_ESPACE && r != REG_ESPACE) {
        check(plain == r);
        if (r == 0 && !(cflags & REG_NOSUB))
          check(memcmp(again, m, nmatch * sizeof m[0]) == 0);
      }
    });
  }
  free(s);
  xregfree(&re);
}

// Searches again, into registers of its own, and checks that the result
// and every register are those of the first search.
void same_search_again(re_pattern_buffer *buf, const char *s1, int size1, const char *s2, int size2, int start,
                       int range, const re_registers &first, int stop, int r) {
  re_registers regs = {0, nullptr, nullptr};
  unsigned saved = buf->regs_allocated;
  buf->regs_allocated = REGS_UNALLOCATED;
  check(xre_search_2(buf, s1, size1, s2, size2, start, range, &regs, stop) == r);
  check(regs.num_regs == first.num_regs);
  check(memcmp(regs.start, first.start, regs.num_regs * sizeof(xregoff_t)) == 0);
  check(memcmp(regs.end, first.end, regs.num_regs * sizeof(xregoff_t)) == 0);
  free(regs.start);
  free(regs.end);
  buf->regs_allocated = saved;
}

void run_xre(const uint8_t *head, const char *pattern, const uint8_t *subject, size_t len) {
  reg_syntax_t syntax = reg_syntax_t(head[0]) | reg_syntax_t(head[1]) << 8 | reg_syntax_t(head[2] & 0x3f) << 16;
  int start = head[3] % (int(len) + 2) - 1;
  int range = int8_t(head[4]);
  int split = head[5] % (int(len) + 1);
  if (head[2] & 0x40)
    range = int(len);

  re_pattern_buffer buf;
  memset(&buf, 0, sizeof buf);
  buf.fastmap = (char *)malloc(256);
  if (head[2] & 0x80) {
    buf.translate = (char *)malloc(256);
    for (int c = 0; c < 256; c++)
      buf.translate[c] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  xre_set_syntax(syntax);
  const char *err = xre_compile_pattern(pattern, strlen(pattern), &buf);
  if (!err) {
    // Each piece in its own block, so that reading past one is caught.
    char *s1 = (char *)malloc(size_t(split) + 1);
    char *s2 = (char *)malloc(len - size_t(split) + 1);
    memcpy(s1, subject, size_t(split));
    memcpy(s2, subject + split, len - size_t(split));
    int ilen = int(len);
    re_registers regs = {0, nullptr, nullptr};
    int r = xre_search_2(&buf, s1, split, s2, ilen - split, start, range, &regs, ilen);
    check(r >= -2 && r <= ilen);
    if (r >= 0) {
      check(regs.num_regs >= buf.re_nsub + 1);
      check(regs.start[0] == r);
      check_registers(regs.start, regs.end, regs.num_regs, ilen);
      same_search_again(&buf, s1, split, s2, ilen - split, start, range, regs, ilen, r);
    }
    if (r != -2) {
      for (const matcher_setting &setting : settings) {
        with_setting(setting, [&] {
          re_registers plain = {0, nullptr, nullptr};
          unsigned saved = buf.regs_allocated;
          buf.regs_allocated = REGS_UNALLOCATED;
          int p = xre_search_2(&buf, s1, split, s2, ilen - split, start, range, &plain, ilen);
          if (p != -2) {
            check(p == r);
            if (r >= 0)
              for (size_t i = 0; i <= buf.re_nsub && i < plain.num_regs; i++)
                check(plain.start[i] == regs.start[i] && plain.end[i] == regs.end[i]);
          }
          free(plain.start);
          free(plain.end);
          buf.regs_allocated = saved;
        });
      }
    }
    if (r < 0) {
      check(xre_search_2(&buf, s1, split, s2, ilen - split, start, range, nullptr, ilen) == r);
    }
    int m = xre_match_2(&buf, s1, split, s2, ilen - split, start, &regs, ilen);
    check(m >= -2 && m <= ilen);
    if (m >= 0) {
      check(regs.start[0] == start && regs.end[0] == start + m);
      check_registers(regs.start, regs.end, regs.num_regs, ilen);
    }
    // The same text in one piece.
    char *whole = (char *)malloc(len + 1);
    memcpy(whole, subject, len);
    r = xre_search(&buf, whole, ilen, start, range, nullptr);
    check(r >= -2 && r <= ilen);
    m = xre_match(&buf, whole, ilen, start < 0 ? 0 : start, &regs);
    check(m >= -2 && m <= ilen);
    if (m >= 0)
      check_registers(regs.start, regs.end, regs.num_regs, ilen);
    free(whole);
    free(s1);
    free(s2);
    free(regs.start);
    free(regs.end);
  }
  free(buf.buffer);
  free(buf.fastmap);
  free(buf.translate);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Keep the worst inputs well inside the fuzzer's time limit; the bound
  // still ends every search.
  xre_work_base = uint64_t(1) << 20;
  // The memo from the first step, so that every search exercises it.
  xre_memo_after = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  bool xre = data[0] & 1;
  size_t head = xre ? 7 : 2;
  if (size < head)
    return 0;
  const uint8_t *rest = data + head;
  size_t rest_len = size - head;
  const uint8_t *nul = (const uint8_t *)memchr(rest, 0, rest_len);
  size_t pattern_len = nul ? size_t(nul - rest) : rest_len;
  char *pattern = (char *)malloc(pattern_len + 1);
  memcpy(pattern, rest, pattern_len);
  pattern[pattern_len] = 0;
  const uint8_t *subject = nul ? nul + 1 : rest + rest_len;
  size_t subject_len = size_t(rest + rest_len - subject);

  if (xre)
    run_xre(data + 1, pattern, subject, subject_len);
  else
    run_posix(data[1], pattern, subject, subject_len);
  if (data[0] & 2)
    error_texts();
  free(pattern);
  return 0;
}
