// Macro definitions and expansion from generated programs: the first bytes
// choose the tracking level, the dialect and a -D and a -U; every further
// byte picks one fragment of a fixed set (directive heads, parameters, the
// # and ## operators, __VA_ARGS__, __VA_OPT__ and pastes beside it, comma
// swallows, punctuation, built-ins, line ends, raw-string prefixes; #if
// and #pragma are not among them), so that most inputs are definitions
// and invocations.  The names cannot form _Pragma.  A test-only budget bounds exponential
// expansion; every token is read to the end of the input, and the paste
// rule is asked of each and the token before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "diagnostics/input.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "support/xmalloc.h"

namespace {

const char *const fragments[] = {
    "\n#define F(x) ", "\n#define G(x, y) ", "\n#define V(...) ", "\n#define W(a, ...) ", "\n#define O ",
    "\n#define P() ",  "\n#undef F\n",       "\n#undef O\n",      "\n#ifdef F\n",         "\n#endif\n",
    "\n#ifndef G\n",       "\n#include O\n",     "x",                 "y",                    "a",
    "__VA_ARGS__",     "__VA_OPT__",         "#",                 "##",                   " # ",
    " ## ",            "(",                  ")",                 ",",                    " ",
    "F",               "G",                  "V",                 "W",                    "O",
    "P",               "F(",                 "G(",                "V(",                   "W(",
    "1",               "\"s\\\"\"",          "'c'",               "/",                    "=",
    "+",               "-",                  "\\",                "__LINE__",             "__FILE__",
    "__COUNTER__",     "__DATE__",           "__TIME__",          "__INCLUDE_LEVEL__",    "__BASE_FILE__",
    "__STDC__",        "__TIMESTAMP__",      "\n",                "/* c */",              "%:",
    "%:%:",            "\n#define F",        ".",                 "...",                  "L\"w\"",
    "u8\"u\"",         "@",                  "$",                 "\n#define O O",
    // Pastes beside __VA_OPT__ groups, empty or not, and beside a comma
    // that a missing variadic argument swallows, also through a named
    // variadic parameter.  New fragments go last, so that the seeds keep
    // their meaning.
    "##__VA_OPT__(", " ## __VA_OPT__(", "__VA_OPT__()", ")##", ") ## ", " ## , ## __VA_ARGS__", ", ## __VA_ARGS__",
    "\n#define H(x, ...) ", "H(", "\n#define CAT(a, ...) ", "CAT(", "\n#define N(x, args...) ", "args", "N(",
    "_ ## __VA_ARGS__", "## __VA_ARGS__",
    // Named operators written with UCNs, spelled as written in pastes,
    // strings and definitions; a lone CR, which ends a line.
    "o\\U00000072", "x\\u006fr_eq", "\r",
    // Raw-string prefixes and the strings that a paste with them leaves
    // open or closes, a raw string over two lines, and literals whose
    // suffix is written with UCNs.
    "R", "u8R", "\"(x\"", "\"d(\"", "\"(x)\"", "R\"(a\nb)\"", "'c'\\u00e9", "\"s\"_x\\u00e9",
};
const std::size_t n_fragments = sizeof fragments / sizeof fragments[0];

const char *const names[] = {"F", "G", "V", "W", "O", "P", "__LINE__", "x"};

bool quiet(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  return true;
}

time_t epoch(cpp_reader *) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4)
    return 0;
  unsigned bits = data[0];
  unsigned define = data[1];
  unsigned undef = data[2];
  unsigned tracking = data[3] % 3;
  data += 4;
  size -= 4;

  std::string text;
  for (std::size_t i = 0; i < size && i < 4096; ++i)
    text += fragments[data[i] % n_fragments];
  text += '\n';

  // exponential expansion is valid input; 2^22 tokens bound each run.
  _cpp_macro_token_budget = 1ul << 22;

  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  set.default_range_bits = 5;
  line_table = &set;

  static const c_lang langs[] = {CLK_ZUBC17, CLK_STDC99, CLK_STDC89, CLK_CXX17, CLK_CXX2A, CLK_CXX98, CLK_ASM,
                                 CLK_ZUBC99};
  cpp_reader *pfile = cpp_create_reader(langs[bits & 7], nullptr, &set);
  cpp_callbacks *cb = cpp_get_callbacks(pfile);
  cb->diagnostic = quiet;
  cb->get_source_date_epoch = epoch;
  cpp_options *o = cpp_get_options(pfile);
  o->cpp_pedantic = (bits >> 3) & 1;
  o->track_macro_expansion = (unsigned char)tracking;
  o->warn_unused_macros = (bits >> 4) & 1;
  o->cpp_warn_traditional = (bits >> 5) & 1;
  o->discard_comments = !((bits >> 6) & 1);
  o->discard_comments_in_macro_exp = !((bits >> 7) & 1);
  cpp_post_options(pfile);
  cpp_init_iconv(pfile);

  _cpp_do_file_change(pfile, LC_ENTER, "fuzz.c", 1, 0);
  cpp_init_builtins(pfile, 1);
  std::string d = std::string(names[define & 7]) + "=" + fragments[(define >> 3) % n_fragments];
  // A -D value may not hold a line end: it is one directive.
  for (char &c : d)
    if (c == '\n')
      c = ' ';
  cpp_define(pfile, d.c_str());
  cpp_undef(pfile, names[undef & 7]);

  unsigned char *buf = (unsigned char *)xmalloc(text.size());
  std::memcpy(buf, text.data(), text.size());
  cpp_buffer *buffer = cpp_push_buffer(pfile, buf, text.size() - 1, 0);
  buffer->to_free = buf;
  std::unordered_set<const void *> spelled;
  // The last token that was no padding, copied: its slot may be reused.
  cpp_token prev;
  bool have_prev = false;
  for (;;) {
    const cpp_token *token = cpp_get_token(pfile);
    if (token->type == CPP_EOF)
      break;
    // The printer's question between two tokens of the expansion.
    if (token->type != CPP_PADDING && token->type != CPP_PRAGMA && token->type != CPP_PRAGMA_EOL) {
      if (have_prev)
        (void)cpp_avoid_paste(pfile, &prev, token);
      prev = *token;
      have_prev = true;
    }
    // Each definition is spelled back once: the output can hold millions
    // of painted names of one macro.
    if (token->type == CPP_NAME && cpp_user_macro_p(token->val.node.node) &&
        spelled.insert(token->val.node.node->value.macro).second)
      (void)cpp_macro_definition(pfile, token->val.node.node);
  }
  cpp_finish(pfile, nullptr);
  // File names in the maps live in the reader's storage: ask while it is alive.
  linemap_check_files_exited(&set);
  cpp_destroy(pfile);
  line_table = nullptr;
  return 0;
}
