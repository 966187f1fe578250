// Text of any shape through the tokeniser: the dialect and the options
// from the first two bytes, the rest through the input conversion and then
// as an exactly sized pushed buffer whose last byte is its newline (so any
// read past the text is a fault the sanitizer sees).  Tokens come straight
// from _cpp_lex_direct (no directive is offered), the run is reset before
// it fills, every token is spelled both ways within its length bound, and
// the paste rule is asked of each token and the one before it.  An
// internal-error message is a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/input.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "support/xmalloc.h"

namespace {

#define CHECK(x) ((x) ? (void)0 : std::abort())

bool quiet(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  CHECK(level != CPP_DL_ICE);
  return (level & 1) != 0;
}

bool spellable(const cpp_token *t) {
  return t->type != CPP_EOF && t->type != CPP_PADDING && t->type != CPP_MACRO_ARG && t->type != CPP_PRAGMA &&
         t->type != CPP_PRAGMA_EOL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  c_lang lang = (c_lang)(data[0] % CLK_COUNT);
  unsigned bits = data[1];
  data += 2;
  size -= 2;

  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  set.default_range_bits = 5;
  line_table = &set;

  cpp_reader *pfile = cpp_create_reader(lang, nullptr, &set);
  cpp_get_callbacks(pfile)->diagnostic = quiet;
  cpp_options *o = cpp_get_options(pfile);
  o->trigraphs = bits & 1;
  o->cpp_pedantic = (bits >> 1) & 1;
  o->warn_comments = (bits >> 2) & 1;
  o->cpp_warn_implicit_fallthrough = (unsigned char)((bits >> 3) & 7);
  o->discard_comments = !((bits >> 6) & 1);
  o->warn_normalize = (bits >> 7) & 1 ? normalized_KC : normalized_C;
  o->warn_trigraphs = 1;
  cpp_post_options(pfile);
  pfile->state.save_comments = !o->discard_comments;
  cpp_init_iconv(pfile);

  // The conversion wants room for its terminator after the text.
  unsigned char *input = (unsigned char *)xmalloc(size + 16);
  std::memcpy(input, data, size);
  const unsigned char *start;
  off_t st_size;
  unsigned char *text = _cpp_convert_input(pfile, nullptr, input, size + 16, size, &start, &st_size);
  std::size_t len = (std::size_t)st_size;
  std::size_t exact = len > 0 && text[len - 1] == '\n' ? len : len + 1;
  unsigned char *block = (unsigned char *)xmalloc(exact);
  std::memcpy(block, text, len);
  block[exact - 1] = '\n';
  std::free((void *)start);

  _cpp_do_file_change(pfile, LC_ENTER, "fuzz.c", 1, 0);
  cpp_buffer *buffer = cpp_push_buffer(pfile, block, exact - 1, 0);
  buffer->to_free = block;

  // Every token, bounded: each consumes at least one byte of a line or
  // ends one, so the input's length bounds the count.
  std::size_t limit = 4 * (exact + 16);
  // The last spellable token, copied: a fresh line reuses its slot.
  cpp_token prev;
  bool have_prev = false;
  for (std::size_t n = 0; n < limit; ++n) {
    if (pfile->cur_token == pfile->cur_run->limit) {
      pfile->cur_run = &pfile->base_run;
      pfile->cur_token = pfile->base_run.base;
    }
    const cpp_token *t = _cpp_lex_direct(pfile);
    if (t->type == CPP_EOF && pfile->buffer == nullptr)
      break;
    if (!spellable(t))
      continue;
    unsigned bound = cpp_token_len(t);
    unsigned char *out = (unsigned char *)xmalloc(bound + 1);
    for (int forstring = 0; forstring < 2; ++forstring) {
      unsigned char *end = cpp_spell_token(pfile, t, out, forstring != 0);
      CHECK((unsigned)(end - out) <= bound);
    }
    std::free(out);
    if (have_prev)
      (void)cpp_avoid_paste(pfile, &prev, t);
    prev = *t;
    have_prev = true;
  }
  CHECK(pfile->buffer == nullptr);

  cpp_destroy(pfile);
  line_table = nullptr;
  return 0;
}
