// Text of any bytes as UTF-8 through the built-in converters: to UTF-32 or
// UTF-16 (the first byte picks which and the byte order) as a raw literal,
// then back through input conversion.  Valid input (by a decoder written
// here from the rules) converts and comes back exactly; invalid input
// fails.  Byte-order marks are dropped by input conversion, and the value
// 0x7FFFFFFF has no way back from UTF-32.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preprocessor/internal.h"
#include "support/xmalloc.h"

namespace {

#define CHECK(x) ((x) ? (void)0 : std::abort())

bool quiet(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  return true;
}

// Decodes the forms of one to six bytes; false for anything the rules
// reject.  *MAX receives the largest value.
bool decode_all(const std::uint8_t *p, std::size_t n, std::uint32_t *max) {
  static const std::uint32_t min_value[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  *max = 0;
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t c = p[i];
    std::size_t len = c < 0x80   ? 1
                      : c < 0xC0 ? 0
                      : c < 0xE0 ? 2
                      : c < 0xF0 ? 3
                      : c < 0xF8 ? 4
                      : c < 0xFC ? 5
                      : c < 0xFE ? 6
                                 : 0;
    if (len == 0 || i + len > n)
      return false;
    std::uint32_t v = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; k++) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      v = (v << 6) | (p[i + k] & 0x3F);
    }
    if (v < min_value[len] || (v >= 0xD800 && v <= 0xDFFF))
      return false;
    if (v > *max)
      *max = v;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  bool wide32 = data[0] & 1;
  bool big = data[0] & 2;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

  cpp_reader *pfile = cpp_create_reader(CLK_CXX17, nullptr, nullptr);
  cpp_get_callbacks(pfile)->diagnostic = quiet;
  cpp_get_options(pfile)->bytes_big_endian = big;
  cpp_init_iconv(pfile);

  std::string spelling = std::string(wide32 ? "U" : "u") + "R\"(" + text + ")\"";
  cpp_string from = {(unsigned int)spelling.size(), reinterpret_cast<const unsigned char *>(spelling.data())};
  cpp_string to = {0, nullptr};
  bool ok = cpp_interpret_string(pfile, &from, 1, &to, wide32 ? CPP_STRING32 : CPP_STRING16);

  std::uint32_t max;
  bool valid = decode_all(data + 1, size - 1, &max) && (wide32 || max <= 0x10FFFF);
  CHECK(ok == valid);
  std::size_t unit = wide32 ? 4 : 2;
  if (ok && max != 0x7FFFFFFF) {
    CHECK(to.len >= unit);
    std::size_t n = to.len - unit;  // without the NUL
    unsigned char *input = static_cast<unsigned char *>(xmalloc(n + 1));
    std::memcpy(input, to.text, n);
    const unsigned char *start;
    off_t st_size;
    const char *charset = wide32 ? (big ? "UTF-32BE" : "UTF-32LE") : (big ? "UTF-16BE" : "UTF-16LE");
    unsigned char *back = _cpp_convert_input(pfile, charset, input, n + 1, n, &start, &st_size);
    std::string expect = text;
    if (expect.compare(0, 3, "\xEF\xBB\xBF") == 0)
      expect.erase(0, 3);
    CHECK((std::size_t)st_size == expect.size());
    CHECK(std::memcmp(back, expect.data(), expect.size()) == 0);
    std::free(const_cast<unsigned char *>(start));
  }
  std::free(const_cast<unsigned char *>(to.text));
  cpp_destroy(pfile);
  return 0;
}
