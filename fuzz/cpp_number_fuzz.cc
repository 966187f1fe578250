// One number spelling through the classifier and, when it is an integer,
// the integer conversion: a dialect byte and a precision byte first, then
// the spelling.  No input may draw an internal error, and a valid
// integer's value must fit the precision.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/input.h"
#include "preprocessor/preprocessor.h"

namespace {

#define CHECK(x) ((x) ? (void)0 : std::abort())

bool no_ice(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  CHECK(level != CPP_DL_ICE);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3)
    return 0;
  c_lang lang = (c_lang)(data[0] % CLK_COUNT);
  unsigned bits = data[0] / CLK_COUNT;
  static const std::size_t precisions[] = {64, 32, 128, 16, 65, 127, 63, 100};
  std::size_t precision = precisions[data[1] & 7];
  unsigned flags = data[1] >> 3;
  data += 2;
  size -= 2;

  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  set.default_range_bits = 5;
  line_table = &set;

  cpp_reader *pfile = cpp_create_reader(lang, nullptr, &set);
  cpp_get_callbacks(pfile)->diagnostic = no_ice;
  cpp_options *o = cpp_get_options(pfile);
  o->precision = precision;
  if (o->int_precision > precision)
    o->int_precision = precision;
  if (o->char_precision > o->int_precision)
    o->char_precision = o->int_precision;
  if (o->wchar_precision > o->int_precision)
    o->wchar_precision = o->int_precision;
  o->cpp_pedantic = bits & 1;
  o->cpp_warn_traditional = (bits >> 1) & 1;
  o->cpp_warn_long_long = (bits >> 2) & 1;
  o->ext_numeric_literals = flags & 1;
  o->digit_separators = (flags >> 1) & 1;
  o->user_literals = (flags >> 2) & 1;
  cpp_post_options(pfile);
  precision = cpp_get_options(pfile)->precision;

  // An exactly sized copy, so that reading past the spelling is caught.
  unsigned char *text = static_cast<unsigned char *>(std::malloc(size));
  std::memcpy(text, data, size);
  cpp_token token;
  std::memset(&token, 0, sizeof token);
  token.type = CPP_NUMBER;
  token.val.str.text = text;
  token.val.str.len = (unsigned int)size;

  const char *ud = nullptr;
  unsigned int c = cpp_classify_number(pfile, &token, &ud, 0);
  if (ud)
    CHECK(ud >= (const char *)text && ud <= (const char *)text + size);
  if ((c & CPP_N_CATEGORY) == CPP_N_INTEGER) {
    cpp_num n = cpp_interpret_integer(pfile, &token, c);
    if (precision < 64)
      CHECK(n.high == 0 && (n.low >> precision) == 0);
    else if (precision == 64)
      CHECK(n.high == 0);
    else if (precision < 128)
      CHECK((n.high >> (precision - 64)) == 0);
  }
  cpp_interpret_int_suffix(pfile, (const char *)text, size);
  cpp_interpret_float_suffix(pfile, (const char *)text, size);

  std::free(text);
  cpp_destroy(pfile);
  line_table = nullptr;
  return 0;
}
