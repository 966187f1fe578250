// Message text from outside: the input, split at its first bytes, becomes
// the arguments of %s, %qs, %qc and %.*s, an identifier and a JSON string.
// Quoted text must be printable ASCII; JSON text must hold no byte below
// 0x20 and be valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/json.h"
#include "diagnostics/pretty-print.h"

static bool printable_ascii(const char *s, std::size_t n) {
  for (std::size_t i = 0; i < n; i++)
    if ((unsigned char)s[i] < 0x20 || (unsigned char)s[i] > 0x7e)
      return false;
  return true;
}

// Strict UTF-8 (at most U+10FFFF, no surrogates, no overlong forms).
static bool valid_utf8(const unsigned char *p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      i++;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      lo = b == 0xE0 ? 0xA0 : 0x80;
      hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      lo = b == 0xF0 ? 0x90 : 0x80;
      hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= need; k++) {
      if (i + k >= n || p[i + k] < lo || p[i + k] > hi)
        return false;
      lo = 0x80;
      hi = 0xBF;
    }
    i += need + 1;
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < 3)
    return 0;
  // Byte 0: where the first piece ends; byte 1: the %qc character; byte 2:
  // the precision (as a signed byte).
  std::size_t split = data[0] % (size - 2);
  int chr = data[1];
  int precision = (signed char)data[2];
  std::size_t rest = size - 3;
  char *text = (char *)std::malloc(rest + 2);
  std::memcpy(text, data + 3, rest);
  text[rest] = '\0';
  text[rest + 1] = '\0';
  if (split > rest)
    split = rest;
  char *first = text;
  char *second = text + split + 1;
  if (split < rest)
    text[split] = '\0';
  else
    second = text + rest + 1;

  {
    pretty_printer pp;
    pp_printf(&pp, "%s %qs %qc %.*s %<%s%>", first, second, chr, precision, first, second);
    (void)pp_formatted_text(&pp);
  }
  {
    pretty_printer pp;
    pp_printf(&pp, "%qs", first);
    const char *out = pp_formatted_text(&pp);
    if (!printable_ascii(out, std::strlen(out)))
      std::abort();
  }
  {
    pretty_printer pp;
    pp_printf(&pp, "%qc", chr);
    const char *out = pp_formatted_text(&pp);
    if (!printable_ascii(out, std::strlen(out)))
      std::abort();
  }
  {
    const char *id = identifier_to_locale(second);
    if (!printable_ascii(id, std::strlen(id)))
      std::abort();
    if (id != second)
      identifier_to_locale_free((void *)id);
  }
  {
    json::string s(first);
    pretty_printer pp;
    s.print(&pp);
    const char *out = pp_formatted_text(&pp);
    std::size_t n = std::strlen(out);
    for (std::size_t i = 0; i < n; i++)
      if ((unsigned char)out[i] < 0x20)
        std::abort();
    if (!valid_utf8((const unsigned char *)out, n))
      std::abort();
  }
  std::free(text);
  return 0;
}
