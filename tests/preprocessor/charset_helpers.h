// A reader for the character-set tests, with a diagnostic hook that keeps
// every message (formatted, with its level and the errno at the time) and
// helpers that interpret literals and convert input files.
#ifndef XOL_TESTS_PREPROCESSOR_CHARSET_HELPERS_H
#define XOL_TESTS_PREPROCESSOR_CHARSET_HELPERS_H

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preprocessor/internal.h"
#include "support/xmalloc.h"

namespace charset_test {

struct message {
  cpp_diagnostic_level level;
  cpp_warning_reason reason;
  std::string text;
  int saved_errno;
};

inline std::vector<message> *current_messages;

inline bool record_diagnostic(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason reason, rich_location *,
                              const char *msgid, va_list *ap) {
  int saved_errno = errno;
  char buf[1024];
  va_list copy;
  va_copy(copy, *ap);
  vsnprintf(buf, sizeof buf, msgid, copy);
  va_end(copy);
  current_messages->push_back({level, reason, buf, saved_errno});
  errno = saved_errno;
  return true;
}

// Bytes as lower-case hexadecimal.
inline std::string hex(const unsigned char *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string hex(const std::string &s) { return hex((const unsigned char *)s.data(), s.size()); }

inline std::string unhex(const std::string &h) {
  std::string s;
  if (h == "-")
    return s;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    s += (char)std::strtoul(h.substr(i, 2).c_str(), nullptr, 16);
  return s;
}

// A reader of one dialect; options may be changed before init().
struct reader {
  explicit reader(c_lang lang = CLK_ZUBC17) {
    current_messages = &messages;
    pfile = cpp_create_reader(lang, nullptr, nullptr);
    cpp_get_callbacks(pfile)->diagnostic = record_diagnostic;
  }
  ~reader() {
    cpp_destroy(pfile);
    current_messages = nullptr;
  }
  reader(const reader &) = delete;
  reader &operator=(const reader &) = delete;

  cpp_options &opts() { return *cpp_get_options(pfile); }
  void init() { cpp_init_iconv(pfile); }

  // The string interpreted from one literal SPELLING, NUL included;
  // *OK tells whether the interpretation succeeded.
  std::string interpret(const std::string &spelling, cpp_ttype type, bool *ok = nullptr) {
    cpp_string from = {(unsigned int)spelling.size(), (const unsigned char *)spelling.data()};
    cpp_string to = {0, nullptr};
    bool res = cpp_interpret_string(pfile, &from, 1, &to, type);
    if (ok)
      *ok = res;
    if (!res)
      return std::string();
    std::string out((const char *)to.text, to.len);
    std::free(const_cast<unsigned char *>(to.text));
    return out;
  }

  // The text _cpp_convert_input makes of BYTES in CHARSET, with the
  // terminator and the 15 bytes after it; *SKIPPED receives how far the
  // text starts into the buffer and *SIZE the size result.
  std::string convert_input(const char *charset, const std::string &bytes, size_t *skipped = nullptr,
                            off_t *size = nullptr, size_t slack = 0) {
    size_t alloc = bytes.size() + slack;
    unsigned char *input = (unsigned char *)xmalloc(alloc ? alloc : 1);
    std::memcpy(input, bytes.data(), bytes.size());
    const unsigned char *buffer_start = nullptr;
    off_t st_size = -1;
    unsigned char *text = _cpp_convert_input(pfile, charset, input, alloc, bytes.size(), &buffer_start, &st_size);
    if (skipped)
      *skipped = (size_t)(text - buffer_start);
    if (size)
      *size = st_size;
    std::string out((const char *)text, (size_t)st_size + 16);
    std::free(const_cast<unsigned char *>(buffer_start));
    return out;
  }

  bool has_message(const std::string &text) const {
    for (const message &m : messages)
      if (m.text == text)
        return true;
    return false;
  }

  cpp_reader *pfile;
  std::vector<message> messages;
};

}  // namespace charset_test

#endif
