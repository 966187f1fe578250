// Literal spellings of any shape through the interpreters: a kind and the
// options from the first bytes, then up to eight spellings, one a line,
// interpreted as adjacent literals, without translation, with byte ranges
// and as a character constant.  When literals are copied as spelled, the
// ranges and the interpreted string agree: one range per byte, and success
// or failure alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diagnostics/input.h"
#include "preprocessor/preprocessor.h"

namespace {

#define CHECK(x) ((x) ? (void)0 : std::abort())

const cpp_ttype string_kinds[] = {CPP_STRING, CPP_WSTRING, CPP_STRING16, CPP_STRING32, CPP_UTF8STRING};
const cpp_ttype char_kinds[] = {CPP_CHAR, CPP_WCHAR, CPP_CHAR16, CPP_CHAR32, CPP_UTF8CHAR};
const std::size_t kMaxLiterals = 8;

bool quiet(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3)
    return 0;
  unsigned kind = data[0] % 5;
  unsigned bits = data[1];
  unsigned precision = data[2];
  data += 3;
  size -= 3;

  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  set.default_range_bits = 5;
  line_table = &set;

  cpp_reader *pfile = cpp_create_reader((bits & 1) ? CLK_CXX17 : CLK_STDC11, nullptr, &set);
  cpp_get_callbacks(pfile)->diagnostic = quiet;
  cpp_options *o = cpp_get_options(pfile);
  o->cpp_pedantic = (bits >> 1) & 1;
  o->bytes_big_endian = (bits >> 2) & 1;
  o->unsigned_char = (bits >> 3) & 1;
  o->unsigned_wchar = (bits >> 4) & 1;
  o->cpp_warn_traditional = (bits >> 6) & 1;
  bool identity = !((bits >> 7) & 1);
  if (!identity)
    o->narrow_charset = "ISO-8859-1";
  // Precisions the option check accepts: char <= wchar <= 32.
  static const unsigned char_precisions[] = {8, 8, 16, 7};
  o->char_precision = char_precisions[precision & 3];
  o->wchar_precision = (precision & 4) ? 32 : 16;
  if (o->wchar_precision < o->char_precision)
    o->wchar_precision = o->char_precision;
  if ((bits >> 5) & 1)
    o->wide_charset = "UTF-16LE";
  cpp_post_options(pfile);
  cpp_init_iconv(pfile);

  // The spellings, each a line of a file in the maps.
  cpp_string strs[kMaxLiterals];
  std::size_t count = 0;
  const std::uint8_t *p = data, *end = data + size;
  while (count < kMaxLiterals && p <= end) {
    const std::uint8_t *nl = static_cast<const std::uint8_t *>(std::memchr(p, '\n', (std::size_t)(end - p)));
    const std::uint8_t *line_end = nl ? nl : end;
    strs[count].text = p;
    strs[count].len = (unsigned int)(line_end - p);
    count++;
    if (!nl)
      break;
    p = nl + 1;
  }

  linemap_add(&set, LC_ENTER, 0, "fuzz.c", 1);
  void *mem = std::malloc(sizeof(cpp_string_location_reader) * kMaxLiterals);
  cpp_string_location_reader *readers = static_cast<cpp_string_location_reader *>(mem);
  for (std::size_t i = 0; i < count; i++) {
    linemap_line_start(&set, (linenum_type)(i + 1), strs[i].len + 1);
    ::new (&readers[i]) cpp_string_location_reader(linemap_position_for_column(&set, 1), &set);
  }

  cpp_ttype type = string_kinds[kind];
  cpp_string to = {0, nullptr};
  bool ok = cpp_interpret_string(pfile, strs, count, &to, type);

  cpp_substring_ranges ranges;
  const char *err = cpp_interpret_string_ranges(pfile, strs, readers, count, &ranges, type);
  bool copies = type == CPP_UTF8STRING || (identity && type == CPP_STRING);
  if (copies) {
    CHECK((err == nullptr) == ok);
    if (ok)
      CHECK((unsigned)ranges.get_num_ranges() == to.len);
  }
  for (int i = 0; i < ranges.get_num_ranges(); i++) {
    source_range r = ranges.get_range(i);
    CHECK(r.m_start <= r.m_finish);
  }
  std::free(const_cast<unsigned char *>(to.text));

  cpp_string plain = {0, nullptr};
  if (cpp_interpret_string_notranslate(pfile, strs, count, &plain, type))
    std::free(const_cast<unsigned char *>(plain.text));

  cpp_token token;
  std::memset(&token, 0, sizeof token);
  token.type = char_kinds[kind];
  token.val.str = strs[0];
  unsigned int chars = 0;
  int unsignedp = 0;
  cpp_interpret_charconst(pfile, &token, &chars, &unsignedp);

  std::free(mem);
  cpp_destroy(pfile);
  line_table = nullptr;
  return 0;
}
