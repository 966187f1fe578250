// Helpers for the preprocessor's unit tests (only they include this):
// a reader's message as the host would print its text, and a main file
// written to a fresh temporary path.
#ifndef XOL_TESTS_PREPROCESSOR_READER_KIT_H
#define XOL_TESTS_PREPROCESSOR_READER_KIT_H

#include <cstdarg>
#include <cstdio>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

// The message of a diagnostic callback, formatted.  ap stays usable.
inline std::string kit_format_message(const char *msgid, va_list *ap) {
  char buf[1024];
  va_list copy;
  va_copy(copy, *ap);
  std::vsnprintf(buf, sizeof buf, msgid, copy);
  va_end(copy);
  return buf;
}

// Writes text to a new file /tmp/<stem>-XXXXXX and returns its path (empty,
// with a test failure, when it cannot be written).  The caller removes it.
inline std::string kit_write_temp_file(const char *stem, const std::string &text) {
  std::string tmpl = std::string("/tmp/") + stem + "-XXXXXX";
  int fd = mkstemp(tmpl.data());
  EXPECT_GE(fd, 0);
  if (fd < 0)
    return std::string();
  bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  close(fd);
  EXPECT_TRUE(ok);
  return ok ? tmpl : std::string();
}

#endif
