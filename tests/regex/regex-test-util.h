// Helpers shared by the engine's unit tests: results written the way the
// test tool prints them ("(so,eo)..." / "NOMATCH" / "-2" / an error name).

#ifndef XOL_TESTS_REGEX_REGEX_TEST_UTIL_H
#define XOL_TESTS_REGEX_REGEX_TEST_UTIL_H

// GoogleTest would otherwise include the system's POSIX regex header, whose
// names are the engine's own; death tests here pass matchers, not patterns.
#define GTEST_HAS_POSIX_RE 0
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "regex/regex-internal.h"

namespace regex_test {

inline const char *code_name(int code) {
  static const char *const names[] = {
      "REG_NOERROR", "REG_NOMATCH", "REG_BADPAT", "REG_ECOLLATE", "REG_ECTYPE", "REG_EESCAPE",
      "REG_ESUBREG", "REG_EBRACK",  "REG_EPAREN", "REG_EBRACE",   "REG_BADBR",  "REG_ERANGE",
      "REG_ESPACE",  "REG_BADRPT",  "REG_EEND",   "REG_ESIZE",    "REG_ERPAREN"};
  if (code >= 0 && code < int(sizeof names / sizeof names[0]))
    return names[code];
  return "REG_?";
}

inline std::string pairs(const xregoff_t *start, const xregoff_t *end, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++)
    s += "(" + std::to_string(start[i]) + "," + std::to_string(end[i]) + ")";
  return s;
}

// xregcomp + xregexec with nmatch = re_nsub + 1 (or the given count).
inline std::string posix(const std::string &pattern, int cflags, const std::string &subject, int eflags = 0,
                         long nmatch = -1) {
  regex_t re;
  int err = xregcomp(&re, pattern.c_str(), cflags);
  if (err)
    return code_name(err);
  size_t n = nmatch < 0 ? re.re_nsub + 1 : size_t(nmatch);
  std::vector<regmatch_t> m(n + 1, regmatch_t{-7, -7});
  int r = xregexec(&re, subject.c_str(), n, m.data(), eflags);
  xregfree(&re);
  if (r == REG_NOMATCH)
    return "NOMATCH";
  if (r)
    return code_name(r);
  if ((cflags & REG_NOSUB) || n == 0)
    return "MATCH";
  std::string s;
  for (size_t i = 0; i < n; i++)
    s += "(" + std::to_string(m[i].rm_so) + "," + std::to_string(m[i].rm_eo) + ")";
  return s;
}

// A pattern compiled under a syntax mask with a first-byte table, used
// through the xre_ routines.
struct compiled {
  re_pattern_buffer buf;
  re_registers regs;
  reg_errcode_t err;

  compiled(const std::string &pattern, reg_syntax_t syntax, bool icase = false) {
    memset(&buf, 0, sizeof buf);
    memset(&regs, 0, sizeof regs);
    buf.fastmap = (char *)malloc(256);
    buf.newline_anchor = 1;
    if (icase) {
      buf.translate = (char *)malloc(256);
      for (int c = 0; c < 256; c++)
        buf.translate[c] = char(tolower(c));
    }
    err = byte_regex_compile(pattern.data(), pattern.size(), syntax, &buf);
  }
  ~compiled() {
    free(buf.buffer);
    free(buf.fastmap);
    free(buf.translate);
    free(regs.start);
    free(regs.end);
  }
  compiled(const compiled &) = delete;
  compiled &operator=(const compiled &) = delete;

  std::string error() const { return code_name(err); }

  std::string dump() const {
    size_t n = byte_dump_code(&buf, nullptr, 0);
    std::string s(n + 1, '\0');
    byte_dump_code(&buf, &s[0], s.size());
    s.resize(n);
    return s;
  }

  std::string result(int r) const {
    if (r == -1)
      return "NOMATCH";
    if (r == -2)
      return "-2";
    if (r < 0)
      return std::to_string(r);
    return pairs(regs.start, regs.end, buf.re_nsub + 1);
  }

  // xre_search over the whole text from `start'.
  std::string search(const std::string &text, int start = 0) {
    if (err)
      return error();
    int r = xre_search(&buf, text.data(), int(text.size()), start, int(text.size()) - start, &regs);
    return result(r);
  }

  // xre_match at pos.
  std::string match(const std::string &text, int pos = 0) {
    if (err)
      return error();
    return result(xre_match(&buf, text.data(), int(text.size()), pos, &regs));
  }
};

// Replaces the allocation hook for the life of the object with one that
// fails from the n-th call on (counting malloc and realloc), and counts the
// blocks still live.
struct failing_allocator {
  static inline long calls_left;
  static inline long live;
  static inline bool failed;
  xre_allocator saved;

  static void *do_malloc(size_t n) {
    if (calls_left-- <= 0) {
      failed = true;
      return nullptr;
    }
    void *p = malloc(n);
    if (p)
      live++;
    return p;
  }
  static void *do_realloc(void *p, size_t n) {
    if (calls_left-- <= 0) {
      failed = true;
      return nullptr;
    }
    void *q = realloc(p, n);
    if (q && !p)
      live++;
    return q;
  }
  static void do_free(void *p) {
    if (p)
      live--;
    free(p);
  }

  explicit failing_allocator(long succeed_first) {
    saved = xre_alloc;
    calls_left = succeed_first;
    live = 0;
    failed = false;
    xre_alloc = {do_malloc, do_realloc, do_free};
  }
  ~failing_allocator() { xre_alloc = saved; }
};

}  // namespace regex_test

#endif  // XOL_TESTS_REGEX_REGEX_TEST_UTIL_H
