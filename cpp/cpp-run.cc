// cpp-run: the preprocessor library driven from the command line, for its
// tests and for a user who wants to see what the library makes of a file.
//
//   cpp-run [OPTION...] FILE      (FILE "-" is standard input)
//
// The command line is read as a compiler reads it: the tool's own options
// (the test-only views and hooks, spelt with "--", and -h) by the tool, every
// other word decoded with the option table under the C or C++ language
// mask and read through the option handlers, which set the diagnostic
// context, the option record and the reader's warnings.
//
// The reader is set up in a fixed order: a fresh line table, the reader,
// the table options, the target facts from the option record, the field
// settings in command-line order, the hooks, cpp_post_options, the
// converters, then for the preprocessing actions the built-ins, the
// definitions, the main file and the pre-includes; then the action,
// cpp_finish and cpp_destroy.  Table options that would change the text
// but that the tool does not serve are usage errors.
//
// Exit status: 0; 1 after an error, fatal or internal-error message (a
// faulty table option among them, and then nothing is read), a warning
// made an error, or an unreadable main file; 2 for a usage error; 4 when
// the library aborts.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/input.h"
#include "diagnostics/pretty-print.h"
#include "options/generated/options-cpp.h"
#include "options/generated/options.h"
#include "options/opt-suggestions.h"
#include "options/opts.h"
#include "options/params.h"
#include "options/spellcheck.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "preprocessor/mkdeps.h"
#include "support/lbasename.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

// Called with an internal error's message before it is reported, when
// set: the fuzz target stops there, so that the input is kept.
void (*cpp_run_internal_error_hook)(const char *msgid) = nullptr;

namespace {

// ---------------------------------------------------------------------------
// Names.

const char *const dialect_names[] = {
#define LANG(NAME, ...) #NAME,
#include "preprocessor/lang-defaults.def"
#undef LANG
};
static_assert(sizeof dialect_names / sizeof dialect_names[0] == CLK_COUNT, "one name per dialect");

const char *const ttype_names[] = {
#define OP(NAME, SPELLING) #NAME,
#define TK(NAME, CATEGORY) #NAME,
#include "preprocessor/cpp-ttype.def"
#undef OP
#undef TK
};
static_assert(sizeof ttype_names / sizeof ttype_names[0] == N_TTYPES, "one name per token type");

const char *const reason_names[] = {
    "CPP_W_NONE",
    "CPP_W_DEPRECATED",
    "CPP_W_COMMENTS",
    "CPP_W_MISSING_INCLUDE_DIRS",
    "CPP_W_TRIGRAPHS",
    "CPP_W_MULTICHAR",
    "CPP_W_TRADITIONAL",
    "CPP_W_LONG_LONG",
    "CPP_W_ENDIF_LABELS",
    "CPP_W_NUM_SIGN_CHANGE",
    "CPP_W_VARIADIC_MACROS",
    "CPP_W_BUILTIN_MACRO_REDEFINED",
    "CPP_W_DOLLARS",
    "CPP_W_UNDEF",
    "CPP_W_UNUSED_MACROS",
    "CPP_W_CXX_OPERATOR_NAMES",
    "CPP_W_NORMALIZE",
    "CPP_W_INVALID_PCH",
    "CPP_W_WARNING_DIRECTIVE",
    "CPP_W_LITERAL_SUFFIX",
    "CPP_W_DATE_TIME",
    "CPP_W_PEDANTIC",
    "CPP_W_C90_C99_COMPAT",
    "CPP_W_CXX11_COMPAT",
    "CPP_W_EXPANSION_TO_DEFINED",
};
static_assert(sizeof reason_names / sizeof reason_names[0] == CPP_W_EXPANSION_TO_DEFINED + 1,
              "one name per warning reason");

const char *const level_names[] = {"warning",        "syshdr warning", "pedwarn",    "error",
                                   "internal error", "note",           "fatal error"};
static_assert(sizeof level_names / sizeof level_names[0] == CPP_DL_FATAL + 1, "one name per diagnostic level");

const char *const normalize_names[] = {"normalized_KC", "normalized_C", "normalized_identifier_C", "normalized_none"};
const char *const deps_style_names[] = {"DEPS_NONE", "DEPS_USER", "DEPS_SYSTEM"};

// The C and C++ -std= names of the option table and their dialects.
struct std_name {
  const char *name;
  c_lang lang;
};

const std_name std_names[] = {
    {"c89", CLK_STDC89},          {"c90", CLK_STDC89},
    {"iso9899:1990", CLK_STDC89}, {"iso9899:199409", CLK_STDC94},
    {"c99", CLK_STDC99},          {"c9x", CLK_STDC99},
    {"iso9899:1999", CLK_STDC99}, {"iso9899:199x", CLK_STDC99},
    {"c11", CLK_STDC11},          {"c1x", CLK_STDC11},
    {"iso9899:2011", CLK_STDC11}, {"c17", CLK_STDC17},
    {"c18", CLK_STDC17},          {"iso9899:2017", CLK_STDC17},
    {"iso9899:2018", CLK_STDC17}, {"c2x", CLK_STDC2X},
    {"zub89", CLK_ZUBC89},        {"zub90", CLK_ZUBC89},
    {"zub99", CLK_ZUBC99},        {"zub9x", CLK_ZUBC99},
    {"zub11", CLK_ZUBC11},        {"zub1x", CLK_ZUBC11},
    {"zub17", CLK_ZUBC17},        {"zub18", CLK_ZUBC17},
    {"zub2x", CLK_ZUBC2X},        {"c++98", CLK_CXX98},
    {"c++03", CLK_CXX98},         {"zub++98", CLK_ZUBCXX},
    {"zub++03", CLK_ZUBCXX},      {"c++11", CLK_CXX11},
    {"c++0x", CLK_CXX11},         {"zub++11", CLK_ZUBCXX11},
    {"zub++0x", CLK_ZUBCXX11},    {"c++14", CLK_CXX14},
    {"c++1y", CLK_CXX14},         {"zub++14", CLK_ZUBCXX14},
    {"zub++1y", CLK_ZUBCXX14},    {"c++17", CLK_CXX17},
    {"c++1z", CLK_CXX17},         {"zub++17", CLK_ZUBCXX17},
    {"zub++1z", CLK_ZUBCXX17},    {"c++2a", CLK_CXX2A},
    {"zub++2a", CLK_ZUBCXX2A},
};

// ---------------------------------------------------------------------------
// The option record's fields, by their names, for --opt= and
// --print-options.

enum field_kind { FK_UCHAR, FK_SCHAR, FK_BOOL, FK_UNSIGNED, FK_SIZE, FK_TEXT, FK_LANG, FK_NORMALIZE, FK_DEPS_STYLE };

struct field {
  const char *name;
  std::size_t offset;
  field_kind kind;
};

#define F(NAME, KIND) \
  { #NAME, offsetof(cpp_options, NAME), KIND }
const field fields[] = {
    F(tabstop, FK_UNSIGNED),
    F(lang, FK_LANG),
    F(cplusplus, FK_UCHAR),
    F(cplusplus_comments, FK_UCHAR),
    F(objc, FK_UCHAR),
    F(discard_comments, FK_UCHAR),
    F(discard_comments_in_macro_exp, FK_UCHAR),
    F(trigraphs, FK_UCHAR),
    F(digraphs, FK_UCHAR),
    F(extended_numbers, FK_UCHAR),
    F(uliterals, FK_UCHAR),
    F(utf8_char_literals, FK_UCHAR),
    F(rliterals, FK_UCHAR),
    F(print_include_names, FK_UCHAR),
    F(cpp_warn_deprecated, FK_UCHAR),
    F(warn_comments, FK_UCHAR),
    F(warn_date_time, FK_UCHAR),
    F(warn_missing_include_dirs, FK_UCHAR),
    F(warn_trigraphs, FK_UCHAR),
    F(warn_multichar, FK_UCHAR),
    F(cpp_warn_traditional, FK_UCHAR),
    F(cpp_warn_long_long, FK_UCHAR),
    F(warn_endif_labels, FK_UCHAR),
    F(warn_num_sign_change, FK_UCHAR),
    F(warn_variadic_macros, FK_UCHAR),
    F(warn_builtin_macro_redefined, FK_UCHAR),
    F(cpp_warn_implicit_fallthrough, FK_UCHAR),
    F(remap, FK_UCHAR),
    F(dollars_in_ident, FK_UCHAR),
    F(extended_identifiers, FK_UCHAR),
    F(warn_dollars, FK_UCHAR),
    F(warn_undef, FK_UCHAR),
    F(warn_expansion_to_defined, FK_UCHAR),
    F(warn_unused_macros, FK_UCHAR),
    F(c99, FK_UCHAR),
    F(std, FK_UCHAR),
    F(cpp_pedantic, FK_UCHAR),
    F(preprocessed, FK_UCHAR),
    F(debug, FK_UCHAR),
    F(track_macro_expansion, FK_UCHAR),
    F(operator_names, FK_UCHAR),
    F(warn_cxx_operator_names, FK_UCHAR),
    F(traditional, FK_UCHAR),
    F(user_literals, FK_UCHAR),
    F(warn_literal_suffix, FK_UCHAR),
    F(ext_numeric_literals, FK_UCHAR),
    F(c11_identifiers, FK_UCHAR),
    F(binary_constants, FK_UCHAR),
    F(digit_separators, FK_UCHAR),
    F(va_opt, FK_UCHAR),
    F(narrow_charset, FK_TEXT),
    F(wide_charset, FK_TEXT),
    F(input_charset, FK_TEXT),
    F(warn_normalize, FK_NORMALIZE),
    F(warn_invalid_pch, FK_BOOL),
    F(restore_pch_deps, FK_BOOL),
    F(cpp_warn_c90_c99_compat, FK_SCHAR),
    F(cpp_warn_cxx11_compat, FK_BOOL),
    F(deps.style, FK_DEPS_STYLE),
    F(deps.missing_files, FK_BOOL),
    F(deps.phony_targets, FK_BOOL),
    F(deps.ignore_main_file, FK_BOOL),
    F(deps.need_preprocessor_output, FK_BOOL),
    F(precision, FK_SIZE),
    F(char_precision, FK_SIZE),
    F(int_precision, FK_SIZE),
    F(wchar_precision, FK_SIZE),
    F(unsigned_char, FK_BOOL),
    F(unsigned_wchar, FK_BOOL),
    F(bytes_big_endian, FK_BOOL),
    F(stdc_0_in_system_headers, FK_UCHAR),
    F(directives_only, FK_BOOL),
    F(canonical_system_headers, FK_BOOL),
};
#undef F

const field *find_field(const char *name, std::size_t len) {
  for (const field &f : fields)
    if (std::strlen(f.name) == len && std::memcmp(f.name, name, len) == 0)
      return &f;
  return nullptr;
}

// Index of name in a table of n names, or -1.
int find_name(const char *const *names, std::size_t n, const char *name) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::strcmp(names[i], name) == 0)
      return (int)i;
  return -1;
}

bool parse_number(const char *text, long long lo, unsigned long long hi, unsigned long long *out) {
  if (*text == '\0')
    return false;
  errno = 0;
  char *end;
  if (*text == '-') {
    long long v = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || v < lo)
      return false;
    *out = (unsigned long long)v;
    return true;
  }
  unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || v > hi)
    return false;
  *out = v;
  return true;
}

// Sets a field from its --opt= text; false when the text does not fit.
bool set_field(cpp_options *o, const field *f, const char *value) {
  unsigned char *p = (unsigned char *)o + f->offset;
  unsigned long long n;
  int e;
  switch (f->kind) {
    case FK_UCHAR:
      if (!parse_number(value, 0, 255, &n))
        return false;
      *p = (unsigned char)n;
      return true;
    case FK_SCHAR:
      if (!parse_number(value, -128, 127, &n))
        return false;
      *(signed char *)p = (signed char)(long long)n;
      return true;
    case FK_BOOL:
      if (!parse_number(value, 0, 1, &n))
        return false;
      *(bool *)p = n != 0;
      return true;
    case FK_UNSIGNED:
      if (!parse_number(value, 0, 0xffffffffu, &n))
        return false;
      *(unsigned int *)p = (unsigned int)n;
      return true;
    case FK_SIZE:
      if (!parse_number(value, 0, SIZE_MAX, &n))
        return false;
      *(std::size_t *)p = (std::size_t)n;
      return true;
    case FK_TEXT:
      *(const char **)p = std::strcmp(value, "null") == 0 ? nullptr : value;
      return true;
    case FK_LANG:
      e = find_name(dialect_names, CLK_COUNT, value);
      if (e < 0)
        return false;
      *(c_lang *)p = (c_lang)e;
      return true;
    case FK_NORMALIZE:
      e = find_name(normalize_names, 4, value);
      if (e < 0)
        return false;
      *(cpp_normalize_level *)p = (cpp_normalize_level)e;
      return true;
    case FK_DEPS_STYLE:
      e = find_name(deps_style_names, 3, value);
      if (e < 0)
        return false;
      *(cpp_deps_style *)p = (cpp_deps_style)e;
      return true;
  }
  return false;
}

void print_field(FILE *out, const cpp_options *o, const field *f) {
  const unsigned char *p = (const unsigned char *)o + f->offset;
  std::fprintf(out, "%s=", f->name);
  switch (f->kind) {
    case FK_UCHAR:
      std::fprintf(out, "%u", (unsigned)*p);
      break;
    case FK_SCHAR:
      std::fprintf(out, "%d", (int)*(const signed char *)p);
      break;
    case FK_BOOL:
      std::fprintf(out, "%d", *(const bool *)p ? 1 : 0);
      break;
    case FK_UNSIGNED:
      std::fprintf(out, "%u", *(const unsigned int *)p);
      break;
    case FK_SIZE:
      std::fprintf(out, "%zu", *(const std::size_t *)p);
      break;
    case FK_TEXT: {
      const char *t = *(const char *const *)p;
      std::fputs(t ? t : "null", out);
      break;
    }
    case FK_LANG:
      std::fputs(dialect_names[*(const c_lang *)p], out);
      break;
    case FK_NORMALIZE:
      std::fputs(normalize_names[*(const cpp_normalize_level *)p], out);
      break;
    case FK_DEPS_STYLE:
      std::fputs(deps_style_names[*(const cpp_deps_style *)p], out);
      break;
  }
  std::fputc('\n', out);
}

// ---------------------------------------------------------------------------
// The command line.

enum action {
  ACT_TEXT,  // preprocessed text, the default
  ACT_PRINT_OPTIONS,
  ACT_INTERPRET,
  ACT_CHARCONST,
  ACT_CONVERT_INPUT,
  ACT_NONE  // --ht-stats alone: the reader's state after set-up
};

enum builtins_mode { BUILTINS_ALL, BUILTINS_SPECIAL, BUILTINS_NONE };

// A field assignment applied to the reader's options, in command-line
// order: from --opt=, or from a table option the tool serves that way.
struct setting {
  std::string assignment;  // "FIELD=VALUE"
  const char *arg;         // the option as typed, for messages
};

// A --deferred-pragma registration.
struct deferred_pragma {
  std::string space, name;
  bool expand = false, name_expand = false;
};

struct run {
  const char *file = nullptr;
  const char *output = nullptr;
  c_lang lang = CLK_ZUBC17;
  // The option table's language mask: C or C++, with the common and
  // target rows.
  unsigned int lang_mask = CLF_C | CLF_COMMON | CLF_TARGET;
  // The table options in command-line order, read once the reader exists.
  std::vector<cl_decoded_option> decoded;
  std::vector<setting> settings;
  action act = ACT_TEXT;
  bool action_given = false;
  builtins_mode builtins = BUILTINS_ALL;
  bool hosted = true;
  bool raw_diagnostics = false;
  bool drop_warnings = false;
  bool no_markers = false;
  bool traditional = false;
  bool ht_stats = false;
  bool notranslate = false;
  bool ranges = false;
  bool push_buffer = false;  // FILE as a pushed buffer
  bool layer_lex = false;    // tokens from _cpp_lex_token
  bool tokens = false;       // token listing
  bool padding = false;      // padding in the listing
  bool count = false;        // only the counts
  bool classify = false;     // classify the numbers of the expanded text
  bool no_def_pragma = false;
  bool has_include_alias = false;
  std::vector<deferred_pragma> deferred;  // ident: the index
  location_resolution_kind locations = LRK_MACRO_EXPANSION_POINT;
  const char *kind = nullptr;  // --interpret= or --charconst=
  bool have_epoch = false;
  // -D, -U and -imacros in command-line order: the option letter and its
  // operand.
  std::vector<std::pair<char, const char *>> macro_ops;
  bool dump_macros = false;
  std::vector<std::pair<std::string, std::string>> prefix_maps;  // OLD, NEW
  const char *conditional = nullptr;
  const char *lazy = nullptr;
  const char *attribute = nullptr;
  time_t epoch = 0;

  // Include chains, in command-line order within each kind.
  std::vector<const char *> quote_dirs;    // -iquote, and -I before -I-
  std::vector<const char *> bracket_dirs;  // -I
  std::vector<const char *> system_dirs;   // -isystem
  std::vector<const char *> after_dirs;    // -idirafter
  bool split_chains = false;               // -I- was given
  std::vector<const char *> includes;          // -include
  std::vector<const char *> default_includes;  // --default-include=

  // Dependency output.
  bool deps_only = false;       // -M or -MM: the rule instead of the text
  bool deps_user_only = false;  // -MM or -MMD
  bool deps_wanted = false;
  bool deps_missing = false;  // -MG
  bool deps_phony = false;    // -MP
  const char *deps_file = nullptr;
  struct target {
    const char *name;
    bool quote;
  };
  std::vector<target> deps_targets;
  std::vector<const char *> deps_vpaths;

  bool pch_hooks = false;
  const char *pch_save = nullptr;
  const char *pch_restore = nullptr;
  const char *missing_header_dir = nullptr;
  bool trace_callbacks = false;
  // Whether -std= or --lang= named the dialect; without one the file's
  // suffix picks the language.
  bool dialect_named = false;

  // The -d letters: M the definitions after the text instead of it; D and
  // N the #define and #undef directives in the text, with their bodies or
  // names only; I the #include directives; U the definitions of the macros
  // used and the #undef of the names tested.
  bool dump_macros_only = false;
  bool dump_defines = false;
  bool dump_names = false;
  bool dump_includes = false;
  bool dump_used = false;
};

const char usage_text[] = "usage: cpp-run [OPTION...] FILE\n";

[[noreturn]] void usage(const char *fmt, const char *what) {
  std::fprintf(stderr, "cpp-run: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, "\n%s", usage_text);
  std::exit(2);
}

// --help: the tool's options by group, one a line, then what else is
// accepted and what the tool assumes of the target.  The dialect names
// come between the two parts.
const char help_head[] =
    "usage: cpp-run [OPTION...] FILE      (FILE \"-\" is standard input)\n"
    "Preprocesses FILE with the preprocessor library as this suite's compiler\n"
    "does, and writes the text; the test-only views show what the library makes\n"
    "of it instead.\n"
    "\n"
    "Input and search paths:\n"
    "  -I DIR                  add DIR to the bracket chain\n"
    "  -I-                     earlier -I directories serve quoted includes only\n"
    "  -iquote DIR             add DIR to the quote chain\n"
    "  -isystem DIR            add DIR as a system directory\n"
    "  -idirafter DIR          add DIR as a system directory, last\n"
    "  -include FILE           read FILE before the main file\n"
    "  --default-include=FILE  read FILE before the main file, as a default pre-include\n"
    "  -std=STD                the dialect by its standard's name (default: zub17,\n"
    "                          zub++14 for a file the driver gives to C++ by its\n"
    "                          suffix: .cc, .cp, .cxx, .cpp, .c++, .C, .hpp, ...)\n"
    "  -ansi                   the first standard: -std=c90, or -std=c++98 in C++\n"
    "  --lang=CLK_NAME         the dialect by the library's name, one of\n";

const char help_tail[] =
    "  -fpreprocessed          the input is preprocessed already\n"
    "  -fdirectives-only       run the directives only\n"
    "  -traditional, -traditional-cpp   traditional mode\n"
    "  -trigraphs              replace trigraphs\n"
    "  -finput-charset=CS      the input's character set\n"
    "  -fexec-charset=CS       the character set of narrow literals\n"
    "  -fwide-exec-charset=CS  the character set of wide literals\n"
    "  -ftabstop=N             tab width for columns\n"
    "  -fdollars-in-identifiers, -fextended-identifiers   what identifiers may hold\n"
    "  -ftrack-macro-expansion=N   how macro expansions are tracked (0-2)\n"
    "\n"
    "Macros:\n"
    "  -D NAME[=VALUE]         define NAME\n"
    "  -U NAME                 undefine NAME\n"
    "  -A PRED(ANSWER)         assert; -A -PRED(ANSWER) retracts\n"
    "  -imacros FILE           read FILE for its macros only\n"
    "  -ffreestanding          no hosted implementation\n"
    "  -undef, --no-builtins   no built-in macros (nor __has_include)\n"
    "  --special-builtins      only the special built-in macros\n"
    "  --epoch=N               the source date epoch of __DATE__ and __TIME__\n"
    "  --has-include-alias     define __has_include as the operator\n"
    "  --conditional=NAME      NAME expands only before a number\n"
    "  --lazy=NAME             NAME is finished by the host on its first use\n"
    "  --attribute=NAME        __has_attribute answers 1 for NAME\n"
    "\n"
    "Output forms:\n"
    "  -o FILE                 write the output to FILE (-: standard output)\n"
    "  -P                      no line markers\n"
    "  -C                      keep comments\n"
    "  -CC                     keep comments, in macro expansions too\n"
    "  -H                      print the name of each header as it is entered,\n"
    "                          then the headers that could use include guards\n"
    "  --deferred-pragma=[SPACE:]NAME[:expand][:name-expand]   a deferred pragma\n"
    "  --no-def-pragma         no hook for unknown pragmas\n"
    "  --dump-macros           the user's macro definitions after the text\n"
    "  -dM                     the macro definitions instead of the text\n"
    "  -dD, -dN                each #define and #undef in the text (-dN: names only)\n"
    "  -dI                     each #include in the text\n"
    "  -dU                     each macro's definition in the text at its first use\n"
    "  --file-prefix-map=OLD=NEW   remap file names\n"
    "\n"
    "Dependency output:\n"
    "  -M, -MM                 the rule instead of the text (-MM: no system headers)\n"
    "  -MD, -MMD               the rule beside the text (no operand): to -MF, else\n"
    "                          to the -o file with the suffix .d, else to FILE.d\n"
    "  -MF FILE                write the rule to FILE (-: standard output)\n"
    "  -MG                     missing headers are prerequisites\n"
    "  -MP                     a phony target per prerequisite\n"
    "  -MT TARGET, -MQ TARGET  the rule's target (-MQ: quoted)\n"
    "  --deps-vpath=DIR        strip DIR from prerequisites\n"
    "\n"
    "Diagnostics:\n"
    "  -w                      no warnings\n"
    "  -Werror, -Wno-error     warnings are errors, or not\n"
    "  -Wfatal-errors          stop at the first error\n"
    "  -pedantic, -pedantic-errors   the standard's diagnostics, as warnings or errors\n"
    "  -WNAME, -Wno-NAME       a warning on or off (-Wall, -Wundef, -Wtraditional, ...)\n"
    "  -fmax-errors=N          stop after N errors\n"
    "  -fno-show-column        no column numbers\n"
    "  -fno-diagnostics-show-caret   no quoted source lines\n"
    "  -fno-diagnostics-show-line-numbers, -fno-diagnostics-show-labels   less of the quotes\n"
    "  -fdiagnostics-minimum-margin-width=N   the width of the line-number margin\n"
    "  -fdiagnostics-color=WHEN   never, always or auto\n"
    "  -fdiagnostics-format=json   the messages as JSON, at the end\n"
    "  -fdiagnostics-parseable-fixits   fix-it hints for machines\n"
    "  -fdiagnostics-generate-patch   the fix-its as a patch, at the end\n"
    "  --raw-diagnostics       the library's format: FILE:LINE:COL: LEVEL: MESSAGE [REASON]\n"
    "\n"
    "Test-only views:\n"
    "  --tokens                list the tokens: KIND SPELLING LINE:COL FLAGS\n"
    "  --padding               list the padding tokens too\n"
    "  --count                 only the numbers of tokens and bytes read\n"
    "  --layer=lex|expand      tokens from the lexer or after expansion\n"
    "  --locations=expansion|spelling|definition   which location --tokens shows\n"
    "  --ranges                the source ranges of tokens or literals\n"
    "  --classify              classify the numbers of the expanded text\n"
    "  --print-options         print the reader's settled options\n"
    "  --opt=FIELD=VALUE       set a field of the reader's options\n"
    "  --interpret=KIND        interpret FILE's lines as adjacent literals\n"
    "  --notranslate           with --interpret=, no conversion to the execution set\n"
    "  --charconst=KIND        interpret FILE's first line as a character constant\n"
    "  --convert-input         FILE after input conversion, in hex\n"
    "  --ht-stats              the identifier table's statistics\n"
    "  --push-buffer           FILE as a pushed buffer\n"
    "  --pch-hooks             the precompiled-header hooks\n"
    "  --pch-save=FILE, --pch-restore=FILE   save or restore the file list\n"
    "  --missing-header-dir=DIR   the missing-header hook finds headers in DIR\n"
    "  --trace-callbacks       trace the hooks on standard error\n"
    "  --help, -h              this text\n"
    "\n"
    "Every C and C++ row of the compiler's option table is accepted (C++ after a\n"
    "C++ -std= or --lang=); those without a meaning here have no effect.\n"
    "Target facts assumed: plain char is unsigned (-fsigned-char makes it signed);\n"
    "wchar_t is 32-bit signed (-fshort-wchar: 16-bit unsigned); int is 32 bits,\n"
    "intmax_t 64 bits, bytes big-endian.\n"
    "No default include directories and no target macros: the driver passes them.\n";

// The help text with the dialect names wrapped below their option.
std::string help_text() {
  std::string text = help_head;
  const std::size_t indent = 26, width = 79;
  std::size_t column = 0;
  for (const char *name : dialect_names) {
    std::size_t len = std::strlen(name);
    if (column != 0 && column + 1 + len > width) {
      text += '\n';
      column = 0;
    }
    if (column == 0) {
      text.append(indent, ' ');
      column = indent;
    } else {
      text += ' ';
      column++;
    }
    text += name;
    column += len;
  }
  text += '\n';
  text += help_tail;
  return text;
}

bool close_output(FILE *f, const char *name);

// Prints the help text in one write, whose error number is kept: a stream
// that failed once writes nothing more, so a later flush has nothing to
// fail with.  True when the text was lost.
bool print_help() {
  std::string text = help_text();
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    int e = errno;
    std::fprintf(stderr, "cpp-run: writing standard output: %s\n", std::strerror(e));
    std::clearerr(stdout);
    return true;
  }
  return close_output(stdout, nullptr);
}

void set_action(run *r, action a, const char *name) {
  if (r->action_given && r->act != a)
    usage("%s conflicts with an earlier action", name);
  r->act = a;
  r->action_given = true;
}

// The tool's own options (test-only views, hooks and the dialect by its
// library name); false for any other word.
bool parse_tool_option(run *r, const char *a) {
  auto is = [a](const char *name) { return std::strcmp(a, name) == 0; };
  auto valued = [a](const char *name) -> const char * {
    std::size_t n = std::strlen(name);
    return std::strncmp(a, name, n) == 0 && a[n] == '=' ? a + n + 1 : nullptr;
  };
  const char *v;
  if (is("--help") || is("-h")) {
    std::exit(print_help() ? 1 : 0);
  } else if ((v = valued("--lang"))) {
    int e = find_name(dialect_names, CLK_COUNT, v);
    if (e < 0)
      usage("unknown dialect in '%s'", a);
    r->lang = (c_lang)e;
  } else if ((v = valued("--opt"))) {
    const char *eq = std::strchr(v, '=');
    if (!eq || !find_field(v, (std::size_t)(eq - v)))
      usage("unknown option field in '%s'", a);
    r->settings.push_back({v, a});
  } else if (is("--no-builtins")) {
    r->builtins = BUILTINS_NONE;
  } else if (is("--special-builtins")) {
    r->builtins = BUILTINS_SPECIAL;
  } else if ((v = valued("--epoch"))) {
    unsigned long long n;
    if (!parse_number(v, INT64_MIN, INT64_MAX, &n))
      usage("bad number in '%s'", a);
    r->have_epoch = true;
    r->epoch = (time_t)(long long)n;
  } else if (is("--print-options")) {
    set_action(r, ACT_PRINT_OPTIONS, a);
  } else if ((v = valued("--interpret"))) {
    set_action(r, ACT_INTERPRET, a);
    r->kind = v;
  } else if (is("--notranslate")) {
    r->notranslate = true;
  } else if ((v = valued("--charconst"))) {
    set_action(r, ACT_CHARCONST, a);
    r->kind = v;
  } else if (is("--convert-input")) {
    set_action(r, ACT_CONVERT_INPUT, a);
  } else if (is("--ht-stats")) {
    r->ht_stats = true;
  } else if (is("--raw-diagnostics")) {
    r->raw_diagnostics = true;
  } else if (is("--ranges")) {
    r->ranges = true;
  } else if (is("--push-buffer")) {
    r->push_buffer = true;
  } else if (is("--layer=lex") || is("--layer=expand")) {
    r->layer_lex = is("--layer=lex");
  } else if (std::strncmp(a, "--layer", 7) == 0) {
    usage("unknown layer in '%s'", a);
  } else if (is("--tokens")) {
    r->tokens = true;
  } else if (is("--padding")) {
    r->padding = true;
  } else if (is("--count")) {
    r->count = true;
  } else if ((v = valued("--locations"))) {
    if (std::strcmp(v, "expansion") == 0)
      r->locations = LRK_MACRO_EXPANSION_POINT;
    else if (std::strcmp(v, "spelling") == 0)
      r->locations = LRK_SPELLING_LOCATION;
    else if (std::strcmp(v, "definition") == 0)
      r->locations = LRK_MACRO_DEFINITION_LOCATION;
    else
      usage("unknown location kind in '%s'", a);
  } else if (is("--no-def-pragma")) {
    r->no_def_pragma = true;
  } else if (is("--has-include-alias")) {
    r->has_include_alias = true;
  } else if ((v = valued("--deferred-pragma"))) {
    deferred_pragma d;
    std::string spec = v;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
      std::size_t colon = spec.find(':', pos);
      parts.push_back(spec.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos));
      if (colon == std::string::npos)
        break;
      pos = colon + 1;
    }
    // Trailing flags, then NAME, then an optional namespace.
    while (parts.size() > 1 && (parts.back() == "expand" || parts.back() == "name-expand")) {
      (parts.back() == "expand" ? d.expand : d.name_expand) = true;
      parts.pop_back();
    }
    if (parts.size() > 2 || parts.back().empty() || (parts.size() == 2 && parts[0].empty()))
      usage("bad pragma in '%s'", a);
    d.name = parts.back();
    if (parts.size() == 2)
      d.space = parts[0];
    r->deferred.push_back(d);
  } else if (is("--classify")) {
    r->classify = true;
  } else if (is("--dump-macros")) {
    r->dump_macros = true;
  } else if ((v = valued("--file-prefix-map"))) {
    const char *eq = std::strchr(v, '=');
    if (eq == nullptr)
      usage("'%s' needs OLD=NEW", a);
    r->prefix_maps.push_back({std::string(v, (std::size_t)(eq - v)), std::string(eq + 1)});
  } else if ((v = valued("--conditional"))) {
    r->conditional = v;
  } else if ((v = valued("--lazy"))) {
    r->lazy = v;
  } else if ((v = valued("--attribute"))) {
    r->attribute = v;
  } else if ((v = valued("--default-include"))) {
    r->default_includes.push_back(v);
  } else if ((v = valued("--deps-vpath"))) {
    r->deps_vpaths.push_back(v);
  } else if (is("--pch-hooks")) {
    r->pch_hooks = true;
  } else if ((v = valued("--pch-save"))) {
    r->pch_save = v;
  } else if ((v = valued("--pch-restore"))) {
    r->pch_restore = v;
  } else if ((v = valued("--missing-header-dir"))) {
    r->missing_header_dir = v;
  } else if (is("--trace-callbacks")) {
    r->trace_callbacks = true;
  } else {
    return false;
  }
  return true;
}

bool cxx_dialect_p(c_lang lang) { return std::strstr(dialect_names[lang], "CXX") != nullptr; }

// The dialect of a -std= word of the table, or CLK_COUNT.
c_lang std_dialect(const char *word) {
  for (const std_name &s : std_names)
    if (std::strcmp(word + 5, s.name) == 0)
      return s.lang;
  return CLK_COUNT;
}

// Table options that change the reader's options directly: the field, its
// value for the positive form and for the "no-" form (null: the argument).
struct field_option {
  std::size_t code;
  const char *field;
  const char *on, *off;
};

const field_option field_options[] = {
    {OPT_trigraphs, "trigraphs", "1", "1"},
    {OPT_C, "discard_comments", "0", "0"},
    {OPT_H, "print_include_names", "1", "1"},
    {OPT_fpreprocessed, "preprocessed", "1", "0"},
    {OPT_fdirectives_only, "directives_only", "1", "0"},
    {OPT_traditional, "traditional", "1", "1"},
    {OPT_traditional_cpp, "traditional", "1", "1"},
    {OPT_fdollars_in_identifiers, "dollars_in_ident", "1", "0"},
    {OPT_fextended_identifiers, "extended_identifiers", "1", "0"},
    // Not among the copied warnings: the reader reads it at each definition.
    {OPT_Wunused_macros, "warn_unused_macros", "1", "0"},
    {OPT_ftabstop_, "tabstop", nullptr, nullptr},
    {OPT_finput_charset_, "input_charset", nullptr, nullptr},
    {OPT_fexec_charset_, "narrow_charset", nullptr, nullptr},
    {OPT_fwide_exec_charset_, "wide_charset", nullptr, nullptr},
    {OPT_ftrack_macro_expansion_, "track_macro_expansion", nullptr, nullptr},
};

const field_option *find_field_option(std::size_t code) {
  for (const field_option &f : field_options)
    if (f.code == code)
      return &f;
  return nullptr;
}

// Rows that would change the text but that the tool does not serve: a
// usage error rather than a silent difference.
const std::size_t unserved_options[] = {
    OPT_d,           OPT_iprefix,         OPT_iwithprefix,          OPT_iwithprefixbefore,
    OPT_isysroot,    OPT_imultilib,      OPT_imultiarch,      OPT_remap,                OPT_fworking_directory,
    OPT_fdebug_cpp,  OPT_lang_asm,       OPT_fmacro_prefix_map_,   OPT_ffile_prefix_map_,
    OPT_fpch_deps,   OPT_fpch_preprocess, OPT_fcanonical_system_headers,
};

// Whether the tool gives the row a meaning of its own, which makes it
// acceptable in either language (-traditional is a driver row).
bool tool_row_p(std::size_t code) {
  switch (code) {
    case OPT_o:
    case OPT_I:
    case OPT_iquote:
    case OPT_isystem:
    case OPT_idirafter:
    case OPT_include:
    case OPT_imacros:
    case OPT_D:
    case OPT_U:
    case OPT_A:
    case OPT_CC:
    case OPT_P:
    case OPT_w:
    case OPT_ffreestanding:
    case OPT_M:
    case OPT_MM:
    case OPT_MD:
    case OPT_MMD:
    case OPT_MG:
    case OPT_MP:
    case OPT_MF:
    case OPT_MT:
    case OPT_MQ:
      return true;
    default:
      return find_field_option(code) != nullptr;
  }
}

// The letters of -d that choose what the text shows of the macros and the
// includes; the compiler's other letters change nothing the tool prints.
void apply_dump_letters(run *r, const char *letters, const char *typed) {
  for (const char *p = letters; *p; p++) {
    switch (*p) {
      case 'M':
        r->dump_macros_only = true;
        r->dump_macros = true;
        break;
      case 'D':
        r->dump_defines = true;
        break;
      case 'N':
        r->dump_names = true;
        break;
      case 'I':
        r->dump_includes = true;
        break;
      case 'U':
        r->dump_used = true;
        break;
      default:
        usage("option '%s' is not served by cpp-run", typed);
    }
  }
}

// What the tool does with a decoded table option, beside what reading it
// does (its variable, the handlers).  Options with errors are left to the
// reading, which reports them.
void apply_table_option(run *r, const cl_decoded_option &d) {
  if (d.opt_index >= N_OPTS || (d.errors & ~CLE_WRONG_LANG) != 0)
    return;
  const char *typed = d.orig_option_with_args_text;
  if (d.opt_index == OPT_d) {
    apply_dump_letters(r, d.arg, typed);
    return;
  }
  for (std::size_t u : unserved_options)
    if (d.opt_index == u)
      usage("option '%s' is not served by cpp-run", typed);
  if ((d.errors & CLE_WRONG_LANG) && !tool_row_p(d.opt_index))
    return;
  if (std::strncmp(cl_options[d.opt_index].opt_text, "-std=", 5) == 0) {
    c_lang lang = std_dialect(cl_options[d.opt_index].opt_text);
    if (lang == CLK_COUNT)
      usage("unknown dialect in '%s'", typed);
    r->lang = lang;
    return;
  }
  if (const field_option *f = find_field_option(d.opt_index)) {
    const char *value = f->on ? (d.value ? f->on : f->off) : d.arg;
    r->settings.push_back({std::string(f->field) + "=" + value, typed});
    return;
  }
  switch (d.opt_index) {
    case OPT_o:
      // "-" is standard output, as without -o.
      r->output = std::strcmp(d.arg, "-") == 0 ? nullptr : d.arg;
      break;
    case OPT_undef:
      r->builtins = BUILTINS_NONE;
      break;
    case OPT_ansi:
      // The first standard of the language being read.
      r->lang = r->lang_mask & CLF_CXX ? CLK_CXX98 : CLK_STDC89;
      break;
    case OPT_I:
      if (std::strcmp(d.arg, "-") == 0) {
        // -I directories so far serve quoted includes only, and the
        // current file's directory is no longer searched first.
        for (const char *dir : r->bracket_dirs)
          r->quote_dirs.push_back(dir);
        r->bracket_dirs.clear();
        r->split_chains = true;
      } else {
        r->bracket_dirs.push_back(d.arg);
      }
      break;
    case OPT_iquote:
      r->quote_dirs.push_back(d.arg);
      break;
    case OPT_isystem:
      r->system_dirs.push_back(d.arg);
      break;
    case OPT_idirafter:
      r->after_dirs.push_back(d.arg);
      break;
    case OPT_include:
      r->includes.push_back(d.arg);
      break;
    case OPT_imacros:
      r->macro_ops.push_back({'i', d.arg});
      break;
    case OPT_D:
    case OPT_U:
    case OPT_A:
      r->macro_ops.push_back({cl_options[d.opt_index].opt_text[1], d.arg});
      break;
    case OPT_CC:
      r->settings.push_back({"discard_comments=0", typed});
      r->settings.push_back({"discard_comments_in_macro_exp=0", typed});
      break;
    case OPT_P:
      r->no_markers = true;
      break;
    case OPT_w:
      r->drop_warnings = true;
      break;
    case OPT_ffreestanding:
      r->hosted = d.value == 0;
      break;
    case OPT_M:
    case OPT_MM:
    case OPT_MD:
    case OPT_MMD:
      r->deps_wanted = true;
      r->deps_only = d.opt_index == OPT_M || d.opt_index == OPT_MM;
      r->deps_user_only = d.opt_index == OPT_MM || d.opt_index == OPT_MMD;
      // --write-dependencies FILE and --write-user-dependencies FILE come
      // here as -MD and -MMD with FILE: the rule goes there, as with -MF.
      if (d.arg != nullptr)
        r->deps_file = d.arg;
      break;
    case OPT_MG:
      r->deps_missing = true;
      break;
    case OPT_MP:
      r->deps_phony = true;
      break;
    case OPT_MF:
      r->deps_file = d.arg;
      break;
    case OPT_MT:
    case OPT_MQ:
      r->deps_targets.push_back({d.arg, d.opt_index == OPT_MQ});
      break;
    default:
      break;
  }
}

// The language of the table options: C, or C++ when the last dialect
// named (by -std= or --lang=) is a C++ one, else when LANG, the default,
// is.  Decoding needs it before any option is decoded.  *NAMED says
// whether a dialect was named.
unsigned int language_mask(int argc, char **argv, c_lang lang, bool *named) {
  *named = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strncmp(a, "--lang=", 7) == 0) {
      int e = find_name(dialect_names, CLK_COUNT, a + 7);
      if (e >= 0) {
        lang = (c_lang)e;
        *named = true;
      }
    } else if (std::strncmp(a, "-std=", 5) == 0 || std::strncmp(a, "--std=", 6) == 0) {
      c_lang l = std_dialect(a[1] == '-' ? a + 1 : a);
      if (l != CLK_COUNT) {
        lang = l;
        *named = true;
      }
    }
  }
  // Common and target rows are read in either language, as a compiler does.
  return (cxx_dialect_p(lang) ? CLF_CXX : CLF_C) | CLF_COMMON | CLF_TARGET;
}

// The compilers table of the driver, for the language of a file suffix.
struct suffix_row {
  const char *suffix, *spec;
};

const suffix_row suffix_rows[] = {
#define DEF_COMPILER(SUFFIX, SPEC, CPP_SPEC, COMBINABLE, NEEDS_PREPROCESSING) {SUFFIX, SPEC},
#include "driver/compilers.def"
#undef DEF_COMPILER
};

// Whether the driver gives FILE to C++ by its suffix: the row found as
// the driver finds it (the last row whose suffix ends the name), then
// through an alias row ("@LANG") to its language's row.  C++ sources,
// headers and preprocessed C++ all count; Objective-C++ does not.
bool cxx_suffix_p(const char *file) {
  std::size_t length = std::strlen(file);
  const char *language = nullptr;
  for (std::size_t i = sizeof suffix_rows / sizeof suffix_rows[0]; i-- > 0 && language == nullptr;) {
    const suffix_row &row = suffix_rows[i];
    std::size_t len = std::strlen(row.suffix);
    if (row.suffix[0] == '.' && len < length && std::memcmp(row.suffix, file + length - len, len) == 0)
      language = row.spec;
  }
  if (language == nullptr || (language[0] != '@' && language[0] != '#'))
    return false;
  return std::strncmp(language + 1, "c++", 3) == 0 || std::strcmp(language + 1, "C++") == 0;
}

// The dialect of a C++ file when no dialect is named.
const c_lang default_cxx_dialect = CLK_ZUBCXX14;

void parse_command_line(run *r, int argc, char **argv) {
  r->lang_mask = language_mask(argc, argv, r->lang, &r->dialect_named);
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (a[0] != '-' || std::strcmp(a, "-") == 0) {
      if (r->file)
        usage("more than one FILE: '%s'", a);
      r->file = a;
      continue;
    }
    if (parse_tool_option(r, a))
      continue;
    cl_decoded_option d;
    unsigned int n;
    if (std::strcmp(a, "-MD") == 0 || std::strcmp(a, "-MMD") == 0) {
      // As the driver spells them: the rule goes to -MF or FILE.d, and
      // the next word is not taken as its file.
      const char *alone[] = {a, nullptr};
      n = decode_cmdline_option(alone, r->lang_mask | CLF_DRIVER, &d);
    } else {
      n = decode_cmdline_option(argv + i, r->lang_mask, &d);
    }
    apply_table_option(r, d);
    r->decoded.push_back(d);
    i += (int)n - 1;
  }

  if (r->act == ACT_INTERPRET || r->act == ACT_CHARCONST) {
    int e = find_name(ttype_names, N_TTYPES, r->kind);
    if (e < 0)
      usage("unknown token kind '%s'", r->kind);
  }
  for (const setting &st : r->settings)
    if (st.assignment == "traditional=1")
      r->traditional = true;
  if (r->traditional && (r->tokens || r->count || r->classify))
    usage("%s lists no tokens in traditional mode", r->tokens ? "--tokens" : r->count ? "--count" : "--classify");
  if (r->notranslate && r->act != ACT_INTERPRET)
    usage("%s needs --interpret=", "--notranslate");
  if (!r->action_given && r->file == nullptr && r->ht_stats)
    r->act = ACT_NONE;
  // A table option with a fault is reported when the options are read,
  // and the run ends there: it does not need a FILE first.
  bool table_fault = false;
  for (const cl_decoded_option &d : r->decoded)
    table_fault = table_fault || d.opt_index == OPT_SPECIAL_unknown || (d.errors & ~CLE_WRONG_LANG) != 0;
  bool needs_file = r->act != ACT_PRINT_OPTIONS && r->act != ACT_NONE;
  if (needs_file && r->file == nullptr && !table_fault)
    usage("%s", "no FILE given");
  if (!needs_file && r->file != nullptr)
    usage("this action takes no FILE: '%s'", r->file);
}

// ---------------------------------------------------------------------------
// Reading the table options.

// The reader's options while the table options are read: the C-family
// handler copies the preprocessor's warnings into them.
cpp_options *reader_options;
option_proposer *proposer;

// An unknown word: the table's error, with the closest spelling as a hint.
bool unknown_option(const cl_decoded_option *decoded) {
  const char *word = decoded->arg;
  const char *hint = proposer->suggest_option(word + 1);
  if (hint != nullptr)
    error("unrecognized command line option %<%s%>; did you mean %<-%s%>?", word, hint);
  else
    error("unrecognized command line option %qs", word);
  return false;
}

// What the tool takes instead of a driver row that has an equivalent, as
// the end of the refusal ("; use ..."), or nothing.  The driver's -x
// picks the compiler; here the dialect or the file's suffix does.
std::string equivalent_of(const cl_decoded_option *decoded) {
  const char *arg = decoded->arg;
  switch (decoded->opt_index) {
    case OPT_x:
      if (std::strncmp(arg, "c++", 3) == 0)
        return "; use -std=c++17 or a C++ file suffix";
      if (std::strcmp(arg, "c") == 0 || std::strcmp(arg, "c-header") == 0 || std::strcmp(arg, "cpp-output") == 0)
        return "; use -std=c17 or a C file suffix";
      if (std::strcmp(arg, "assembler-with-cpp") == 0)
        return "; use --lang=CLK_ASM";
      return "";
    case OPT_Wp_: {
      // The words of -Wp, are the preprocessor's own options.
      std::string words = arg;
      std::replace(words.begin(), words.end(), ',', ' ');
      return "; use " + words;
    }
    case OPT_Xpreprocessor:
      return std::string("; use ") + arg;
    default:
      return "";
  }
}

// A row of the other language or of the driver only, which the tool does
// not serve either.
void wrong_language_option(const cl_decoded_option *decoded, unsigned int lang_mask) {
  if (tool_row_p(decoded->opt_index))
    return;
  unsigned int flags = cl_options[decoded->opt_index].flags;
  std::string valid;
  for (unsigned int i = 0; i < cl_lang_count; ++i)
    if (flags & (1u << i))
      valid += (valid.empty() ? "" : "/") + std::string(lang_names[i]);
  if (valid.empty())
    valid = "the driver";
  std::string hint = equivalent_of(decoded);
  error("option %qs is not an option of %s but of %s%s", decoded->orig_option_with_args_text,
        lang_mask & CLF_CXX ? "C++" : "C", valid.c_str(), hint.c_str());
}

// The C-family handler: the language's implied options, then the copy of
// the preprocessor's warning variables into the reader.  It sees every
// warning row, so that the common ones among them (-Wpedantic,
// -Wdeprecated) reach the reader too.
bool c_family_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                            unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,
                            diagnostic_context *dc, void (*)(void)) {
  std::size_t code = decoded->opt_index;
  if (lang_mask & CLF_CXX)
    CXX_handle_option_auto(opts, opts_set, code, decoded->arg, decoded->value, lang_mask, kind, loc, handlers, dc);
  else
    C_handle_option_auto(opts, opts_set, code, decoded->arg, decoded->value, lang_mask, kind, loc, handlers, dc);
  cpp_handle_option_auto(opts, code, reader_options);
  return true;
}

const cl_option_handlers *option_handlers() {
  static cl_option_handlers handlers;
  if (handlers.num_handlers == 0) {
    handlers.unknown_option_callback = unknown_option;
    handlers.wrong_lang_callback = wrong_language_option;
    handlers.target_option_override_hook = nullptr;
    handlers.num_handlers = 3;
    handlers.handlers[0] = {c_family_handle_option, CLF_C | CLF_CXX | CLF_WARNING};
    handlers.handlers[1] = {common_handle_option, CLF_COMMON};
    handlers.handlers[2] = {target_handle_option, CLF_TARGET};
  }
  return &handlers;
}

// Whether the context lets a warning of the option OPT_INDEX through.  The
// reader issues a warning only when its own option is on, except #warning,
// which it always issues: -Wno-cpp in the option record silences that.
int warning_option_enabled(int opt_index, void *opts) {
  return opt_index == OPT_Wcpp ? option_enabled(opt_index, opts) : 1;
}

[[noreturn]] void end_run_early(diagnostic_context *context, int status);

// The diagnostic context as a compiler starts it: from the option
// record's initial values, the option names shown with their warnings.
void start_diagnostic_context() {
  // The context of an earlier run, or the one the parameter registration
  // made: its printer and classification go.
  delete global_dc->printer;
  std::free(global_dc->classify_diagnostic);
  diagnostic_initialize(global_dc, N_OPTS);
  diagnostic_color_init(global_dc);
  global_dc->show_caret = global_options_init.x_flag_diagnostics_show_caret;
  global_dc->show_labels_p = global_options_init.x_flag_diagnostics_show_labels;
  global_dc->show_line_numbers_p = global_options_init.x_flag_diagnostics_show_line_numbers;
  global_dc->show_option_requested = global_options_init.x_flag_diagnostics_show_option;
  global_dc->min_margin_width = global_options_init.x_diagnostics_minimum_margin_width;
  global_dc->show_column = global_options_init.x_flag_show_column;
  global_dc->option_name = option_name;
  global_dc->option_enabled = warning_option_enabled;
  global_dc->option_state = &global_options;
  global_dc->fatal_exit = end_run_early;
}

// Reads the table options in command-line order into the option record,
// the diagnostic context and the reader's options; then the target facts
// from the record.
void read_table_options(run *r, cpp_options *o) {
  reader_options = o;
  cl_decoded_option *decoded = r->decoded.data();
  unsigned int count = prune_options(decoded, (unsigned int)r->decoded.size());
  for (unsigned int i = 0; i < count; ++i)
    read_cmdline_option(&global_options, &global_options_set, &decoded[i], UNKNOWN_LOCATION, r->lang_mask,
                        option_handlers(), global_dc);
  reader_options = nullptr;
  // Plain char is unsigned on this target unless the record says signed;
  // wchar_t is a 32-bit signed int, or a 16-bit unsigned one.
  o->unsigned_char = global_options.x_flag_signed_char == 0;
  o->wchar_precision = global_options.x_flag_short_wchar ? 16 : 32;
  o->unsigned_wchar = global_options.x_flag_short_wchar != 0;
}

// ---------------------------------------------------------------------------
// Hooks.

run *the_run;
unsigned int raw_error_count;
// Set by the first fatal-level message; token loops stop there.  (Through
// the diagnostic context a fatal error ends the process itself.)
bool fatal_seen;

bool is_warning_level(cpp_diagnostic_level level) {
  return level == CPP_DL_WARNING || level == CPP_DL_WARNING_SYSHDR || level == CPP_DL_PEDWARN;
}

// The library's test format: FILE:LINE:COL: LEVEL: MESSAGE [REASON], at the
// expansion point of the primary location.
bool raw_diagnostic(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason reason, rich_location *richloc,
                    const char *msgid, va_list *ap) {
  if (level == CPP_DL_ICE && cpp_run_internal_error_hook != nullptr)
    cpp_run_internal_error_hook(msgid);
  if (the_run->drop_warnings && is_warning_level(level))
    return false;
  location_t loc = richloc->get_loc();
  std::string where = "<unknown>:0:0";
  if (loc != 0) {
    expanded_location xl = expand_location(loc);
    // A column the message overrides shows in the rich location's own
    // expansion only.
    expanded_location spelled = linemap_client_expand_location_to_spelling_point(loc, LOCATION_ASPECT_CARET);
    int column = richloc->get_expanded_location(0).column;
    if (column != spelled.column)
      xl.column = column;
    where =
        std::string(xl.file ? xl.file : "<unknown>") + ":" + std::to_string(xl.line) + ":" + std::to_string(xl.column);
  }
  pretty_printer pp;
  text_info ti;
  std::memset(&ti, 0, sizeof ti);
  ti.format_spec = msgid;
  ti.args_ptr = ap;
  ti.err_no = errno;
  pp_format(&pp, &ti);
  pp_output_formatted_text(&pp);
  std::fprintf(stderr, "%s: %s: %s", where.c_str(), level_names[level], pp_formatted_text(&pp));
  if (reason != CPP_W_NONE)
    std::fprintf(stderr, " [%s]", reason_names[reason]);
  std::fputc('\n', stderr);
  if (level == CPP_DL_ERROR || level == CPP_DL_ICE || level == CPP_DL_FATAL)
    raw_error_count++;
  if (level == CPP_DL_FATAL)
    fatal_seen = true;
  return true;
}

// The group of the latest message through the context, or null.
auto_diagnostic_group *open_group;

// The option that controls each warning reason, 0 for none: its name is
// shown with the message, and -Werror= and the option pragmas act on it.
const int reason_options[] = {
    0,
    OPT_Wdeprecated,
    OPT_Wcomment,
    OPT_Wmissing_include_dirs,
    OPT_Wtrigraphs,
    OPT_Wmultichar,
    OPT_Wtraditional,
    OPT_Wlong_long,
    OPT_Wendif_labels,
    OPT_Wtraditional,  // a number that changes sign in traditional C
    OPT_Wvariadic_macros,
    OPT_Wbuiltin_macro_redefined,
    0,  // $ in identifiers has no option of its own
    OPT_Wundef,
    OPT_Wunused_macros,
    OPT_Wc___compat,
    OPT_Wnormalized_,
    OPT_Winvalid_pch,
    OPT_Wcpp,
    OPT_Wliteral_suffix,
    OPT_Wdate_time,
    OPT_Wpedantic,
    OPT_Wc90_c99_compat,
    OPT_Wc__11_compat,
    OPT_Wexpansion_to_defined,
};
static_assert(sizeof reason_options / sizeof reason_options[0] == CPP_W_EXPANSION_TO_DEFINED + 1,
              "one option per warning reason");

// As a compiler reports: through the diagnostic context, with the kinds the
// levels stand for and the options the reasons stand for.  A system-header
// warning is shown even in a system header.
bool context_diagnostic(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason reason,
                        rich_location *richloc, const char *msgid, va_list *ap) {
  if (level == CPP_DL_ICE && cpp_run_internal_error_hook != nullptr)
    cpp_run_internal_error_hook(msgid);
  if (the_run->drop_warnings && is_warning_level(level))
    return false;
  // The library sends a message's notes right after it: they share its
  // group (one JSON object with its children), which the next message
  // other than a note closes.
  if (level != CPP_DL_NOTE) {
    delete open_group;
    open_group = new auto_diagnostic_group();
  }
  static const diagnostic_t kinds[] = {DK_WARNING, DK_WARNING, DK_PEDWARN, DK_ERROR, DK_ICE, DK_NOTE, DK_FATAL};
  static_assert(sizeof kinds / sizeof kinds[0] == CPP_DL_FATAL + 1, "one kind per level");
  bool saved = global_dc->dc_warn_system_headers;
  if (level == CPP_DL_WARNING_SYSHDR)
    global_dc->dc_warn_system_headers = true;
  bool ret = diagnostic_impl(richloc, reason_options[reason], msgid, ap, kinds[level]);
  global_dc->dc_warn_system_headers = saved;
  return ret;
}

FILE *out_stream;

time_t fixed_epoch(cpp_reader *) { return the_run->epoch; }

// --file-prefix-map: the first OLD that prefixes the name is replaced.
const char *remap_filename(const char *name) {
  static std::string remapped;
  for (const auto &m : the_run->prefix_maps)
    if (std::strncmp(name, m.first.c_str(), m.first.size()) == 0) {
      remapped = m.second + (name + m.first.size());
      return remapped.c_str();
    }
  return name;
}

// --conditional=N: N expands only when a number follows it.
cpp_hashnode *macro_to_expand(cpp_reader *pfile, const cpp_token *token) {
  cpp_hashnode *node = token->val.node.node;
  const cpp_token *next;
  for (int i = 0; (next = cpp_peek_token(pfile, i))->type == CPP_PADDING; ++i) {
  }
  return next->type == CPP_NUMBER ? node : nullptr;
}

// --lazy=N: the host finishes the macro on its first use.
void user_lazy_macro(cpp_reader *, cpp_macro *, unsigned int num) {
  std::fprintf(out_stream, "lazy %s %u\n", the_run->lazy, num);
}

// --attribute=N: ( name ) is 1 for N, else 0.
int has_attribute(cpp_reader *pfile) {
  auto next = [pfile]() {
    const cpp_token *t;
    do
      t = cpp_get_token(pfile);
    while (t->type == CPP_PADDING);
    return t;
  };
  const cpp_token *t = next();
  if (t->type != CPP_OPEN_PAREN) {
    cpp_error(pfile, CPP_DL_ERROR, "missing '(' after \"__has_attribute\"");
    return 0;
  }
  t = next();
  int result = 0;
  if (t->type == CPP_NAME) {
    result = std::strcmp((const char *)NODE_NAME(t->val.node.node), the_run->attribute) == 0;
    t = next();
  }
  if (t->type != CPP_CLOSE_PAREN)
    cpp_error(pfile, CPP_DL_ERROR, "missing ')' after \"__has_attribute\" operand");
  return result;
}

int print_definition(cpp_reader *pfile, cpp_hashnode *node, void *v) {
  if (cpp_user_macro_p(node))
    static_cast<std::vector<std::string> *>(v)->push_back(
        std::string("#define ") + (const char *)cpp_macro_definition(pfile, node));
  return 1;
}

// ---------------------------------------------------------------------------
// Actions.


// The whole of FILE ("-": standard input) in a buffer of its length plus
// 16 bytes.  False with errno set when it cannot be read.
bool read_whole_file(const char *name, unsigned char **data, std::size_t *len, std::size_t *size) {
  FILE *f = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
  if (!f)
    return false;
  std::size_t cap = 4096, n = 0;
  unsigned char *buf = (unsigned char *)xmalloc(cap + 16);
  for (;;) {
    std::size_t got = std::fread(buf + n, 1, cap - n, f);
    n += got;
    if (n < cap) {
      if (std::ferror(f)) {
        int e = errno;
        std::free(buf);
        if (f != stdin)
          std::fclose(f);
        errno = e;
        return false;
      }
      break;
    }
    cap *= 2;
    buf = (unsigned char *)xrealloc(buf, cap + 16);
  }
  if (f != stdin)
    std::fclose(f);
  *data = buf;
  *len = n;
  *size = cap + 16;
  return true;
}

void print_hex(FILE *out, const unsigned char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    std::fprintf(out, "%02x", p[i]);
}

int unreadable(const char *name) {
  std::fprintf(stderr, "cpp-run: %s: %s\n", name, std::strerror(errno));
  return 1;
}

void action_print_options(cpp_reader *pfile) {
  const cpp_options *o = cpp_get_options(pfile);
  for (const field &f : fields)
    print_field(out_stream, o, &f);
}

// len=N, the converted text and its terminator in hex, and whether the 15
// bytes after the terminator are zero.
int action_convert_input(cpp_reader *pfile, const char *name) {
  unsigned char *data;
  std::size_t len, size;
  if (!read_whole_file(name, &data, &len, &size))
    return unreadable(name);
  const unsigned char *start;
  off_t st_size;
  const char *name_for_charset = cpp_get_options(pfile)->input_charset;
  unsigned char *text = _cpp_convert_input(pfile, name_for_charset, data, size, len, &start, &st_size);
  std::size_t n = (std::size_t)st_size;
  std::fprintf(out_stream, "len=%zu\ntext=", n);
  print_hex(out_stream, text, n);
  std::fprintf(out_stream, "\nterminator=%02x\n", text[n]);
  bool zeros = true;
  for (std::size_t i = 1; i <= 15; ++i)
    zeros = zeros && text[n + i] == 0;
  std::fprintf(out_stream, "padding=%s\n", zeros ? "zero" : "nonzero");
  std::free((void *)start);
  return 0;
}

// The lines of FILE, without their line ends, in NAME's buffer.
bool read_lines(const char *name, std::vector<std::string> *lines) {
  unsigned char *data;
  std::size_t len, size;
  if (!read_whole_file(name, &data, &len, &size))
    return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < len; ++i)
    if (data[i] == '\n') {
      lines->emplace_back((const char *)data + start, i - start);
      start = i + 1;
    }
  if (start < len)
    lines->emplace_back((const char *)data + start, len - start);
  std::free(data);
  return true;
}

cpp_ttype kind_of(const run *r) { return (cpp_ttype)find_name(ttype_names, N_TTYPES, r->kind); }

void print_range_end(location_t loc) {
  expanded_location xl = expand_location(loc);
  std::fprintf(out_stream, "%d:%d", xl.line, xl.column);
}

// The literals of FILE, one a line, interpreted as adjacent literals of
// KIND: "OK" and the bytes in hex, or "FAILED".  With --ranges, the source
// range of every byte after "RANGES n", line i of the file being line i
// of a line map from column 1, or "ERROR" and the reason.
int action_interpret(cpp_reader *pfile, const run *r) {
  std::vector<std::string> lines;
  if (!read_lines(r->file, &lines))
    return unreadable(r->file);
  cpp_ttype kind = kind_of(r);
  std::vector<cpp_string> strs;
  for (const std::string &l : lines)
    strs.push_back({(unsigned int)l.size(), (const unsigned char *)l.data()});

  cpp_string to = {0, nullptr};
  bool ok = r->notranslate ? cpp_interpret_string_notranslate(pfile, strs.data(), strs.size(), &to, kind)
                           : cpp_interpret_string(pfile, strs.data(), strs.size(), &to, kind);
  if (ok) {
    std::fprintf(out_stream, "OK ");
    print_hex(out_stream, to.text, to.len);
    std::fputc('\n', out_stream);
    std::free((void *)to.text);
  } else
    std::fprintf(out_stream, "FAILED\n");

  if (r->ranges) {
    linemap_add(line_table, LC_ENTER, 0, r->file, 1);
    std::vector<cpp_string_location_reader> readers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      linemap_line_start(line_table, (linenum_type)(i + 1), (unsigned int)lines[i].size() + 1);
      readers.emplace_back(linemap_position_for_column(line_table, 1), line_table);
    }
    cpp_substring_ranges ranges;
    const char *err = cpp_interpret_string_ranges(pfile, strs.data(), readers.data(), strs.size(), &ranges, kind);
    if (err)
      std::fprintf(out_stream, "ERROR %s\n", err);
    else {
      std::fprintf(out_stream, "RANGES %d\n", ranges.get_num_ranges());
      for (int i = 0; i < ranges.get_num_ranges(); ++i) {
        source_range range = ranges.get_range(i);
        print_range_end(range.m_start);
        std::fputc('-', out_stream);
        print_range_end(range.m_finish);
        std::fputc('\n', out_stream);
      }
    }
  }
  return 0;
}

// The first line of FILE as a character constant of KIND: its value,
// how many characters it holds and whether it is unsigned.
int action_charconst(cpp_reader *pfile, const run *r) {
  std::vector<std::string> lines;
  if (!read_lines(r->file, &lines))
    return unreadable(r->file);
  if (lines.empty())
    lines.emplace_back();
  cpp_token token;
  std::memset(&token, 0, sizeof token);
  token.type = kind_of(r);
  token.val.str.len = (unsigned int)lines[0].size();
  token.val.str.text = (const unsigned char *)lines[0].data();
  unsigned int chars = 0;
  int unsignedp = 0;
  cppchar_t value = cpp_interpret_charconst(pfile, &token, &chars, &unsignedp);
  std::fprintf(out_stream, "value=0x%x chars=%u unsigned=%d\n", (unsigned int)value, chars, unsignedp ? 1 : 0);
  return 0;
}

// Preprocessed text.  Invariants: printed_on_line says whether the current
// output line holds a token; src_line is the source line the output has
// reached in the file of the latest change.  The change is kept by value:
// the line table moves its maps when it grows, and a pending marker is
// printed after the next change has added its map.
struct text_printer {
  bool have_change = false;
  const char *to_file = nullptr;  // the latest change's file, line and kind
  linenum_type to_line = 0;
  unsigned char sysp = 0;
  linenum_type src_line = 1;
  bool printed_on_line = false;
  bool marker_pending = false;  // a file change waits for its marker
  bool main_start = false;      // the pending change enters the main file
  int marker_flag = 0;          // 1 enter, 2 return, 0 none
  // -dU: macros used in the text, printed once the line that uses them
  // has ended.
  std::vector<std::string> used_queue;
};

text_printer printer;

// Shortest gap of source lines shown by a line marker rather than by empty
// lines.
const linenum_type marker_gap_lines = 8;

void end_output_line() {
  if (printer.printed_on_line) {
    std::fputc('\n', out_stream);
    printer.printed_on_line = false;
    printer.src_line++;
  }
}

void print_marker(linenum_type line) {
  if (the_run->no_markers || !printer.have_change)
    return;
  std::fprintf(out_stream, "# %u \"%s\"", line, printer.to_file);
  if (printer.marker_flag)
    std::fprintf(out_stream, " %d", printer.marker_flag);
  if (printer.sysp)
    std::fputs(" 3", out_stream);
  if (printer.sysp == 2)
    std::fputs(" 4", out_stream);
  std::fputc('\n', out_stream);
  printer.marker_flag = 0;
}

// The -dU lines waiting for the end of the line that used their macros;
// each takes an output line.
void flush_used_queue() {
  for (const std::string &s : printer.used_queue) {
    std::fprintf(out_stream, "%s\n", s.c_str());
    printer.src_line++;
  }
  printer.used_queue.clear();
}

// Moves the output to source line LINE: empty lines for a short gap, else a
// line marker; with -P only a new line.  The main file's first marker names
// its first line, and the gap to LINE follows it.
void move_to_line(linenum_type line) {
  end_output_line();
  flush_used_queue();
  if (printer.marker_pending) {
    printer.marker_pending = false;
    if (!printer.main_start) {
      print_marker(line);
      printer.src_line = line;
      return;
    }
    printer.main_start = false;
    print_marker(printer.to_line);
    printer.src_line = printer.to_line;
  }
  if (!the_run->no_markers) {
    if (line > printer.src_line && line - printer.src_line < marker_gap_lines) {
      for (; printer.src_line < line; printer.src_line++)
        std::fputc('\n', out_stream);
    } else if (line != printer.src_line) {
      print_marker(line);
    }
  }
  printer.src_line = line;
}

// Text that holds newlines (a comment kept by -C spanning lines, a raw
// string) moves the output on by as many source lines.
void count_text_lines(const unsigned char *text, std::size_t len) {
  for (std::size_t i = 0; i < len; i++)
    if (text[i] == '\n')
      printer.src_line++;
}

// Prints the marker of a file change no line has shown yet.
void flush_pending_marker() {
  if (!printer.marker_pending)
    return;
  printer.marker_pending = false;
  printer.main_start = false;
  print_marker(printer.to_line);
  printer.src_line = printer.to_line;
}

void cb_file_change(cpp_reader *, const line_map_ordinary *map) {
  if (map == nullptr)
    return;
  end_output_line();
  flush_used_queue();
  // A change that follows another at once still shows the first one: the
  // return to the includer before the next file is entered, an empty file.
  flush_pending_marker();
  printer.marker_flag = map->reason == LC_ENTER && !MAIN_FILE_P(map) ? 1 : map->reason == LC_LEAVE ? 2 : 0;
  printer.have_change = true;
  printer.to_file = map->to_file;
  printer.to_line = map->to_line;
  printer.sysp = map->sysp;
  printer.marker_pending = true;
  printer.main_start = map->reason == LC_ENTER && MAIN_FILE_P(map);
}

// The first token of a source line, outside a macro call's arguments,
// starts an output line at its own line.
void cb_line_change(cpp_reader *, const cpp_token *token, int parsing_args) {
  if (token->type == CPP_EOF || parsing_args)
    return;
  move_to_line((linenum_type)expand_location(token->src_loc).line);
}

void cb_ident(cpp_reader *, location_t loc, const cpp_string *str) {
  move_to_line((linenum_type)expand_location(loc).line);
  std::fprintf(out_stream, "#ident %.*s\n", (int)str->len, (const char *)str->text);
  printer.src_line++;
}

void cb_def_pragma(cpp_reader *pfile, location_t loc) {
  move_to_line((linenum_type)expand_location(loc).line);
  std::fputs("#pragma ", out_stream);
  cpp_output_line(pfile, out_stream);
  printer.src_line++;
}

// The directives of -dD, -dN, -dI and -dU.  Only those read in the file the
// text is in have a place in it: the built-ins, the command line and the
// -imacros files are read before the text and show no lines.
bool in_text_file() {
  const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(line_table);
  return printer.to_file != nullptr && map != nullptr && std::strcmp(map->to_file, printer.to_file) == 0;
}

// TEXT as an output line of its own at the line of the directive at LOC,
// or after the lines that directive printed already (its other uses).
void print_directive_line(location_t loc, const std::string &text) {
  linenum_type line = (linenum_type)expand_location(loc).line;
  if (line >= printer.src_line || printer.printed_on_line || printer.marker_pending)
    move_to_line(line);
  else
    flush_used_queue();
  std::fprintf(out_stream, "%s\n", text.c_str());
  printer.src_line++;
}

std::string define_text(cpp_reader *pfile, cpp_hashnode *node, bool names_only) {
  if (names_only || !cpp_user_macro_p(node))
    return std::string("#define ") + (const char *)NODE_NAME(node);
  return std::string("#define ") + (const char *)cpp_macro_definition(pfile, node);
}

void cb_define(cpp_reader *pfile, location_t loc, cpp_hashnode *node) {
  if (in_text_file())
    print_directive_line(loc, define_text(pfile, node, !the_run->dump_defines));
}

void cb_undef(cpp_reader *, location_t loc, cpp_hashnode *node) {
  if (in_text_file())
    print_directive_line(loc, std::string("#undef ") + (const char *)NODE_NAME(node));
}

void cb_include(cpp_reader *, location_t loc, const unsigned char *dir, const char *name, int angle,
                const cpp_token **) {
  if (!in_text_file())
    return;
  std::string text = std::string("#") + (const char *)dir + (angle ? " <" : " \"") + name + (angle ? ">" : "\"");
  print_directive_line(loc, text);
}

// A use in a directive shows at the directive's line; one in the text
// after the line that holds it.
void print_use(cpp_reader *pfile, location_t loc, const std::string &text) {
  if (!in_text_file())
    return;
  if (pfile->state.in_directive)
    print_directive_line(loc, text);
  else
    printer.used_queue.push_back(text);
}

void cb_used_define(cpp_reader *pfile, location_t loc, cpp_hashnode *node) {
  print_use(pfile, loc, define_text(pfile, node, false));
}

void cb_used_undef(cpp_reader *pfile, location_t loc, cpp_hashnode *node) {
  print_use(pfile, loc, std::string("#undef ") + (const char *)NODE_NAME(node));
}

// The hooks of the -d letters that print directives in the text.
void set_dump_hooks(cpp_callbacks *cb, const run &r) {
  if (r.dump_macros_only)
    return;
  if (r.dump_defines || r.dump_names) {
    cb->define = cb_define;
    cb->undef = cb_undef;
  }
  if (r.dump_includes)
    cb->include = cb_include;
  if (r.dump_used) {
    cb->used_define = cb_used_define;
    cb->used_undef = cb_used_undef;
  }
}

// With -dM the text is read for its definitions only: it goes nowhere.
// Returns the stream to restore, or null.
FILE *silence_text() {
  if (!the_run->dump_macros_only)
    return nullptr;
  FILE *text_stream = out_stream;
  FILE *null_stream = std::fopen("/dev/null", "w");
  if (null_stream == nullptr)
    return nullptr;
  out_stream = null_stream;
  return text_stream;
}

void restore_text(FILE *text_stream) {
  if (text_stream == nullptr)
    return;
  std::fclose(out_stream);
  out_stream = text_stream;
}

const char *cb_get_suggestion(cpp_reader *, const char *goal, const char *const *candidates) {
  std::size_t n = 0;
  while (candidates[n])
    n++;
  return find_closest_string(goal, candidates, n);
}

// The tokens with one blank where the source had white space, or where two
// tokens would otherwise lex as one.  After padding, the source token S of
// the padding decides: S starts null; a padding sets S to its source when
// S is null, or when S lacks white space and the padding has no source;
// a null S leaves the decision to the token itself.
//
// Lines: a token that is printed first on an output line (what came
// before it there expanded to nothing) is printed at the line where it is
// written, or for a token of a macro expansion where the macro's name is;
// every other token stays on the output line, however many source lines
// the macro call it follows spans.  The first token is indented by one
// blank per column before its own.
int action_text(cpp_reader *pfile) {
  FILE *text_stream = silence_text();
  const cpp_token *prev = nullptr, *source = nullptr;
  bool after_padding = false;
  location_t loc;
  for (;;) {
    const cpp_token *token = cpp_get_token_with_location(pfile, &loc);
    if (fatal_seen)
      break;
    if (token->type == CPP_PADDING) {
      after_padding = true;
      if (source == nullptr || (!(source->flags & TF_WHITE_BEFORE) && token->val.source == nullptr))
        source = token->val.source;
      continue;
    }
    if (token->type == CPP_EOF)
      break;
    if (token->type == CPP_PRAGMA) {
      // A deferred pragma: its registered name, then the line's tokens.
      const deferred_pragma &d = the_run->deferred[token->val.pragma];
      move_to_line((linenum_type)expand_location(loc).line);
      std::fputs("#pragma ", out_stream);
      if (!d.space.empty())
        std::fprintf(out_stream, "%s ", d.space.c_str());
      std::fputs(d.name.c_str(), out_stream);
      bool first = true;
      for (;;) {
        const cpp_token *t = cpp_get_token(pfile);
        if (t->type == CPP_PRAGMA_EOL || t->type == CPP_EOF)
          break;
        if (t->type == CPP_PADDING)
          continue;
        if (first || (t->flags & TF_WHITE_BEFORE))
          std::fputc(' ', out_stream);
        first = false;
        cpp_output_token(t, out_stream);
      }
      std::fputc('\n', out_stream);
      printer.printed_on_line = false;
      printer.src_line++;
      prev = nullptr;
      continue;
    }
    if (!printer.printed_on_line) {
      expanded_location xl = expand_location(loc);
      if (xl.line > 0 && xl.file != nullptr && printer.to_file != nullptr &&
          std::strcmp(xl.file, printer.to_file) == 0 &&
          ((linenum_type)xl.line != printer.src_line || printer.marker_pending))
        move_to_line((linenum_type)xl.line);
      for (int col = 1; col < xl.column; col++)
        putc_unlocked(' ', out_stream);
    } else {
      bool blank;
      if (!after_padding)
        blank = token->flags & TF_WHITE_BEFORE;
      else
        blank =
            (source ? source->flags : token->flags) & TF_WHITE_BEFORE || (prev && cpp_avoid_paste(pfile, prev, token));
      if (blank)
        putc_unlocked(' ', out_stream);
    }
    after_padding = false;
    source = nullptr;
    cpp_output_token(token, out_stream);
    if (cpp_token_val_index(token) == CPP_TOKEN_FLD_STR)
      count_text_lines(token->val.str.text, token->val.str.len);
    printer.printed_on_line = true;
    prev = token;
  }
  end_output_line();
  flush_used_queue();
  if (!fatal_seen)
    flush_pending_marker();
  restore_text(text_stream);
  return 0;
}

// Traditional mode: the text of each logical line the library returns, at
// the line where it began.
int action_text_trad(cpp_reader *pfile) {
  FILE *text_stream = silence_text();
  while (_cpp_read_logical_line_trad(pfile)) {
    if (fatal_seen)
      break;
    std::size_t len = (std::size_t)(pfile->out.cur - pfile->out.base);
    move_to_line((linenum_type)expand_location(pfile->out.first_line).line);
    if (len != 0) {
      std::fwrite(pfile->out.base, 1, len, out_stream);
      count_text_lines(pfile->out.base, len);
      printer.printed_on_line = true;
    }
  }
  end_output_line();
  flush_used_queue();
  if (!fatal_seen)
    flush_pending_marker();
  restore_text(text_stream);
  return 0;
}

// FILE's bytes in a heap block of exactly their size, ending with the
// newline at its last byte (added when missing), pushed as the buffer of a
// main file: no input conversion, nothing after the newline.
bool push_file_buffer(cpp_reader *pfile, const char *name, std::size_t *pushed) {
  unsigned char *data;
  std::size_t len, size;
  if (!read_whole_file(name, &data, &len, &size))
    return false;
  std::size_t exact = len > 0 && data[len - 1] == '\n' ? len : len + 1;
  unsigned char *text = (unsigned char *)xmalloc(exact);
  std::memcpy(text, data, len);
  text[exact - 1] = '\n';
  std::free(data);
  _cpp_do_file_change(pfile, LC_ENTER, std::strcmp(name, "-") == 0 ? "" : name, 1, 0);
  cpp_buffer *buffer = cpp_push_buffer(pfile, text, exact - 1, 0);
  buffer->to_free = text;
  *pushed += exact;
  return true;
}

void print_line_col(location_t loc) {
  expanded_location xl = expand_location(loc);
  std::fprintf(out_stream, "%d:%d", xl.line, xl.column);
}

// One listing line: KIND SPELLING LINE:COL FLAGS [L:C-L:C].
void print_token(cpp_reader *pfile, const cpp_token *token, location_t loc, const char **file) {
  location_t where = linemap_resolve_location(line_table, loc, the_run->locations, nullptr);
  expanded_location xl = expand_location(where);
  if (xl.file != nullptr && (*file == nullptr || std::strcmp(*file, xl.file) != 0)) {
    std::fprintf(out_stream, "# %s\n", xl.file);
    *file = xl.file;
  }
  std::fprintf(out_stream, "%s ", ttype_names[token->type]);
  bool spellable = token->type != CPP_EOF && token->type != CPP_MACRO_ARG && token->type != CPP_PRAGMA &&
                   token->type != CPP_PRAGMA_EOL && token->type != CPP_PADDING;
  if (spellable) {
    unsigned char *text = (unsigned char *)xmalloc(cpp_token_len(token) + 1);
    unsigned char *end = cpp_spell_token(pfile, token, text, false);
    for (const unsigned char *p = text; p < end; ++p)
      if (*p == '\n')
        std::fputs("\\n", out_stream);
      else
        std::fputc(*p, out_stream);
    std::free(text);
  }
  std::fprintf(out_stream, " %d:%d ", xl.line, xl.column);
  static const struct {
    unsigned short flag;
    char letter;
  } letters[] = {{TF_WHITE_BEFORE, 'W'},       {TF_DIGRAPH, 'D'},    {TF_NAMED_OPERATOR, 'O'},
                 {TF_FALLTHROUGH_BEFORE, 'F'}, {TF_LINE_START, 'L'}, {TF_NO_EXPAND, 'N'}};
  bool any = false;
  for (const auto &l : letters)
    if (token->flags & l.flag) {
      std::fputc(l.letter, out_stream);
      any = true;
    }
  if (!any)
    std::fputc('-', out_stream);
  if (the_run->ranges && token->type != CPP_EOF && token->type != CPP_PADDING) {
    // The spelling range: of the token itself, not of an expansion point.
    location_t spelling = linemap_resolve_location(line_table, loc, LRK_SPELLING_LOCATION, nullptr);
    source_range range = get_range_from_loc(line_table, IS_ADHOC_LOC(loc) || spelling == loc ? loc : spelling);
    std::fputc(' ', out_stream);
    print_line_col(linemap_resolve_location(line_table, range.m_start, LRK_SPELLING_LOCATION, nullptr));
    std::fputc('-', out_stream);
    print_line_col(linemap_resolve_location(line_table, range.m_finish, LRK_SPELLING_LOCATION, nullptr));
  }
  std::fputc('\n', out_stream);
}

// File hooks and the hook trace.

// A candidate is valid when it starts with these bytes.
const char pch_magic[] = "XPHVALID";

int cb_valid_pch(cpp_reader *, const char *, int fd) {
  char head[sizeof pch_magic - 1];
  return read(fd, head, sizeof head) == (ssize_t)sizeof head && std::memcmp(head, pch_magic, sizeof head) == 0;
}

void cb_read_pch(cpp_reader *, const char *name, int fd, const char *path) {
  std::fprintf(out_stream, "read_pch %s %s\n", name, path);
  close(fd);
}

const char *cb_missing_header(cpp_reader *, const char *header, cpp_dir **) {
  std::string path = std::string(the_run->missing_header_dir) + "/" + header;
  return xstrdup(path.c_str());
}

const char *reason_name(unsigned int reason) {
  static const char *const names[] = {"enter", "leave", "rename", "rename_verbatim"};
  return reason < sizeof names / sizeof names[0] ? names[reason] : "other";
}

void trace_line(location_t loc) {
  expanded_location xl = expand_location(loc);
  std::fprintf(stderr, " %s:%d", xl.file ? xl.file : "<unknown>", xl.line);
}

// With --count: the bytes of every file stacked so far (the main file,
// pre-includes and headers, each time it is entered), after input
// conversion.  A buffer pushed by --push-buffer is counted where it is
// pushed: it has no file.
std::size_t stacked_bytes;

void count_file_bytes(cpp_reader *pfile, const line_map_ordinary *map) {
  if (map != nullptr && map->reason == LC_ENTER && pfile->buffer != nullptr && pfile->buffer->file != nullptr)
    stacked_bytes += (std::size_t)(pfile->buffer->rlimit - pfile->buffer->buf);
}

void trace_file_change(cpp_reader *pfile, const line_map_ordinary *map) {
  if (map == nullptr)
    std::fprintf(stderr, "file_change none\n");
  else
    std::fprintf(stderr, "file_change %s %s %u sysp=%u\n", reason_name(map->reason), map->to_file, map->to_line,
                 map->sysp);
  if (!the_run->tokens && !the_run->count)
    cb_file_change(pfile, map);
  else if (the_run->count)
    count_file_bytes(pfile, map);
}

void trace_include(cpp_reader *pfile, location_t loc, const unsigned char *dir, const char *name, int angle,
                   const cpp_token **comments) {
  std::fprintf(stderr, "include");
  trace_line(loc);
  std::fprintf(stderr, " #%s %c%s%c", (const char *)dir, angle ? '<' : '"', name, angle ? '>' : '"');
  for (const cpp_token **c = comments; c && *c; ++c)
    std::fprintf(stderr, " %s", (const char *)cpp_token_as_text(pfile, *c));
  std::fputc('\n', stderr);
}

void trace_node(const char *what, location_t loc, cpp_hashnode *node) {
  std::fprintf(stderr, "%s", what);
  trace_line(loc);
  std::fprintf(stderr, " %s\n", (const char *)NODE_NAME(node));
}

void trace_define(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("define", loc, node); }
void trace_undef(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("undef", loc, node); }
void trace_used(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("used", loc, node); }
void trace_used_define(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("used_define", loc, node); }
void trace_used_undef(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("used_undef", loc, node); }
void trace_before_define(cpp_reader *) { std::fprintf(stderr, "before_define\n"); }

void trace_ident(cpp_reader *pfile, location_t loc, const cpp_string *str) {
  std::fprintf(stderr, "ident");
  trace_line(loc);
  std::fprintf(stderr, " %.*s\n", (int)str->len, (const char *)str->text);
  cb_ident(pfile, loc, str);
}

// The include chains of the command line: the quote chain, then the
// bracket chain (-I, -isystem, -idirafter).
std::vector<cpp_dir *> chain_dirs;

void set_include_chains(cpp_reader *pfile, const run &r) {
  cpp_dir *head = nullptr, **tail = &head, *bracket = nullptr;
  auto add = [&](const char *name, unsigned char sysp) {
    cpp_dir *d = XCNEW(cpp_dir);
    d->name = xstrdup(name);
    d->sysp = sysp;
    d->user_supplied_p = true;
    *tail = d;
    tail = &d->next;
    chain_dirs.push_back(d);
    return d;
  };
  for (const char *d : r.quote_dirs)
    add(d, 0);
  for (const char *d : r.bracket_dirs) {
    cpp_dir *dir = add(d, 0);
    bracket = bracket ? bracket : dir;
  }
  for (const char *d : r.system_dirs) {
    cpp_dir *dir = add(d, 1);
    bracket = bracket ? bracket : dir;
  }
  for (const char *d : r.after_dirs) {
    cpp_dir *dir = add(d, 1);
    bracket = bracket ? bracket : dir;
  }
  // With only quote directories the bracket chain is empty: a bracket
  // head that is on no list would make it the whole list.
  if (bracket == nullptr && head != nullptr) {
    cpp_set_include_chains(pfile, head, nullptr, r.split_chains);
    pfile->bracket_include = nullptr;
    return;
  }
  cpp_set_include_chains(pfile, head, bracket, r.split_chains);
}

void free_include_chains() {
  for (cpp_dir *d : chain_dirs) {
    std::free(d->name);
    std::free(d);
  }
  chain_dirs.clear();
}

void set_deps_options(cpp_reader *pfile, const run &r) {
  cpp_options *o = cpp_get_options(pfile);
  if (!r.deps_wanted)
    return;
  o->deps.style = r.deps_user_only ? DEPS_USER : DEPS_SYSTEM;
  o->deps.missing_files = r.deps_missing;
  o->deps.phony_targets = r.deps_phony;
  o->deps.need_preprocessor_output = !r.deps_only;
  deps *d = cpp_get_deps(pfile);
  for (const run::target &t : r.deps_targets)
    deps_add_target(d, t.name, t.quote);
  for (const char *v : r.deps_vpaths)
    deps_add_vpath(d, v);
}

// The file -MD and -MMD write without -MF: the -o file with its suffix
// replaced by ".d", else FILE's base name with ".d" in the current
// directory.
std::string default_deps_name(const run &r) {
  std::string name = r.output ? r.output : lbasename(std::strcmp(r.file, "-") == 0 ? "stdin" : r.file);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > name.size() - std::strlen(lbasename(name.c_str())))
    name.resize(dot);
  return name + ".d";
}

// Where the rule goes: -MF ("-": standard output), else the output with
// -M and -MM, else the default name.  *NAME is the file's name for
// messages, null for standard output.
FILE *open_deps_stream(const run &r, std::string *name) {
  if (r.deps_file && std::strcmp(r.deps_file, "-") == 0)
    return stdout;
  if (r.deps_file) {
    *name = r.deps_file;
  } else if (r.deps_only) {
    if (r.output)
      *name = r.output;
    return out_stream;
  } else {
    *name = default_deps_name(r);
  }
  return std::fopen(name->c_str(), "w");
}

// The token listing, or with --count only its totals: the tokens and the
// input bytes read for them.
int action_tokens(cpp_reader *pfile, std::size_t pushed) {
  const char *file = nullptr;
  unsigned long long n = 0;
  for (;;) {
    location_t loc;
    const cpp_token *token;
    if (the_run->layer_lex) {
      token = _cpp_lex_token(pfile);
      loc = token->src_loc;
    } else {
      token = cpp_get_token_with_location(pfile, &loc);
    }
    if (fatal_seen)
      break;
    if (token->type == CPP_PADDING && !the_run->padding)
      continue;
    if (token->type != CPP_EOF)
      n++;
    if (!the_run->count)
      print_token(pfile, token, loc, &file);
    if (token->type == CPP_EOF)
      break;
  }
  if (the_run->count)
    std::fprintf(out_stream, "tokens=%llu bytes=%zu\n", n, pushed + stacked_bytes);
  return 0;
}

// One line per number of the expanded text: its spelling, the
// classification in hex, a user-defined suffix, and for an integer its
// value as high:low words with its signedness.
int action_classify(cpp_reader *pfile) {
  for (;;) {
    location_t loc;
    const cpp_token *token = cpp_get_token_with_location(pfile, &loc);
    if (fatal_seen || token->type == CPP_EOF)
      break;
    if (token->type != CPP_NUMBER)
      continue;
    const char *ud = nullptr;
    unsigned int c = cpp_classify_number(pfile, token, &ud, loc);
    std::fprintf(out_stream, "%.*s 0x%x", (int)token->val.str.len, (const char *)token->val.str.text, c);
    if (ud)
      std::fprintf(out_stream, " ud=%.*s", (int)(token->val.str.len - (unsigned)(ud - (const char *)token->val.str.text)),
                   ud);
    if ((c & CPP_N_CATEGORY) == CPP_N_INTEGER) {
      cpp_num n = cpp_interpret_integer(pfile, token, c);
      std::fprintf(out_stream, " %llx:%llx %s", n.high, n.low, n.unsignedp ? "unsigned" : "signed");
    }
    std::fputc('\n', out_stream);
  }
  return 0;
}

// Before the main file's first line: the built-ins, then -D, -U and
// -imacros in command-line order, all outside the main file, so that none
// of them counts as a main-file macro and no line marker is printed.
// Already-preprocessed input gets none of them: its definitions were
// applied when it was made.
void define_macros(cpp_reader *pfile, run *r, const char *main_name) {
  cpp_callbacks *cb = cpp_get_callbacks(pfile);
  cpp_options *o = cpp_get_options(pfile);
  if (o->preprocessed)
    return;
  void (*file_change)(cpp_reader *, const line_map_ordinary *) = cb->file_change;
  void (*line_change)(cpp_reader *, const cpp_token *, int) = cb->line_change;
  cb->file_change = nullptr;
  cb->line_change = nullptr;
  unsigned char warn_unused = o->warn_unused_macros;
  o->warn_unused_macros = 0;
  cpp_change_file(pfile, LC_RENAME, "<built-in>");
  if (r->builtins == BUILTINS_ALL) {
    cpp_init_builtins(pfile, r->hosted);
    // The operators' spellings as a compiler front end defines them
    // among its own macros, so that -U removes them.
    cpp_define(pfile, "__has_include(STR)=__has_include__(STR)");
    cpp_define(pfile, "__has_include_next(STR)=__has_include_next__(STR)");
  } else if (r->builtins == BUILTINS_SPECIAL)
    cpp_init_special_builtins(pfile);
  cpp_change_file(pfile, LC_RENAME, "<command-line>");
  for (const auto &op : r->macro_ops) {
    if (op.first == 'D')
      cpp_define(pfile, op.second);
    else if (op.first == 'U')
      cpp_undef(pfile, op.second);
    else if (op.first == 'A' && op.second[0] == '-')
      cpp_unassert(pfile, op.second + 1);
    else if (op.first == 'A')
      cpp_assert(pfile, op.second);
    else if (cpp_push_include(pfile, op.second))
      cpp_scan_nooutput(pfile);
  }
  if (r->has_include_alias) {
    cpp_define(pfile, "__has_include(STR)=__has_include__(STR)");
    cpp_define(pfile, "__has_include_next(STR)=__has_include_next__(STR)");
  }
  if (r->lazy) {
    cpp_hashnode *node = cpp_lookup(pfile, (const unsigned char *)r->lazy, (unsigned int)std::strlen(r->lazy));
    if (cpp_user_macro_p(node))
      cpp_define_lazily(pfile, node, 7);
  }
  if (r->conditional) {
    cpp_hashnode *node =
        cpp_lookup(pfile, (const unsigned char *)r->conditional, (unsigned int)std::strlen(r->conditional));
    node->flags |= NF_CONDITIONAL;
  }
  o->warn_unused_macros = warn_unused;
  cpp_change_file(pfile, LC_RENAME, main_name);
  cb->file_change = file_change;
  cb->line_change = line_change;
}

// ---------------------------------------------------------------------------
// The end of the output.

// Flushes F and says whether a write to it failed, reporting the failure
// under NAME (null: standard output; on standard error there is nowhere
// to report it).  F is closed unless it is a standard stream, whose error
// is cleared for a later run in the same process.
bool close_output(FILE *f, const char *name) {
  bool failed = std::fflush(f) != 0;
  int e = errno;
  if (!failed && std::ferror(f)) {
    // The write that failed was the last one, and the text after it in
    // its call was dropped: nothing was left to flush.  Its error number
    // is the last one set unless a later call failed.
    failed = true;
    e = e != 0 ? e : EIO;
  }
  if (f == stdout || f == stderr) {
    std::clearerr(f);
  } else if (std::fclose(f) != 0 && !failed) {
    failed = true;
    e = errno;
  }
  if (failed && f != stderr) {
    if (name)
      std::fprintf(stderr, "cpp-run: %s: %s\n", name, std::strerror(e));
    else
      std::fprintf(stderr, "cpp-run: writing standard output: %s\n", std::strerror(e));
  }
  return failed;
}

// The context's own end of the run (the JSON document, the -Werror
// summary), after the patch of the collected fix-its when there is one.
void (*context_final_cb)(diagnostic_context *);

void print_patch_then_finish(diagnostic_context *context) {
  if (context->edit_context_ptr != nullptr) {
    pretty_printer pp;
    pp_buffer(&pp)->stream = stderr;
    pp_show_color(&pp) = pp_show_color(context->printer);
    context->edit_context_ptr->print_diff(&pp, true);
    pp_flush(&pp);
  }
  if (context_final_cb != nullptr)
    context_final_cb(context);
}

// -fdiagnostics-generate-patch: the context collects the fix-its.
void start_patch() {
  if (!global_options.x_flag_diagnostics_generate_patch)
    return;
  global_dc->edit_context_ptr = new edit_context();
  context_final_cb = global_dc->final_cb;
  global_dc->final_cb = print_patch_then_finish;
}

// A run that ends early through the context (the error limit, a fatal
// error, -Wfatal-errors) still writes what the context keeps to the end,
// and its text so far is flushed and checked.
[[noreturn]] void end_run_early(diagnostic_context *context, int status) {
  diagnostic_finish(context);
  if (out_stream != nullptr && out_stream != stdout)
    close_output(out_stream, the_run->output);
  close_output(stdout, nullptr);
  close_output(stderr, nullptr);
  std::exit(status);
}

// The end of every run: the messages the context keeps to the end (the
// patch, the JSON array, the -Werror summary), the check of the standard
// streams, then the run's option and location state.  True when a write
// to a standard stream failed.
bool end_run() {
  delete open_group;
  open_group = nullptr;
  diagnostic_finish(global_dc);
  bool failed = close_output(stdout, nullptr);
  failed = close_output(stderr, nullptr) || failed;
  delete line_table;
  line_table = nullptr;
  finalize_options_struct(&global_options);
  finalize_options_struct(&global_options_set);
  obstack_free(&opts_obstack, nullptr);
  proposer = nullptr;
  return failed;
}

}  // namespace

// The whole program, callable more than once in a process (the fuzz target
// runs it per input): the state of one run starts afresh here and is
// released at its end.
int cpp_run_main(int argc, char **argv) {
  progname = lbasename(argv[0]);
  static bool params_ready = false;
  if (!params_ready) {
    global_init_params();
    finish_params();
    params_ready = true;
  }
  init_opts_obstack();
  init_options_struct(&global_options, &global_options_set);
  start_diagnostic_context();
  option_proposer suggestions;
  proposer = &suggestions;
  raw_error_count = 0;
  stacked_bytes = 0;
  fatal_seen = false;
  printer = text_printer();

  run r;
  the_run = &r;
  parse_command_line(&r, argc, argv);
  // Without a dialect named, a C++ file is read as C++: the words are
  // decoded again under the C++ mask.
  if (!r.dialect_named && r.file != nullptr && cxx_suffix_p(r.file)) {
    r = run();
    r.lang = default_cxx_dialect;
    parse_command_line(&r, argc, argv);
  }

  // A fresh line table with five range bits per location.
  line_table = new line_maps();
  linemap_init(line_table, BUILTINS_LOCATION);
  line_table->default_range_bits = 5;

  cpp_reader *pfile = cpp_create_reader(r.lang, nullptr, line_table);
  cpp_options *o = cpp_get_options(pfile);
  read_table_options(&r, o);

  // A faulty command line preprocesses nothing.
  out_stream = stdout;
  int status = seen_error() ? 1 : 0;
  if (status == 0 && r.output && !(out_stream = std::fopen(r.output, "w"))) {
    std::fprintf(stderr, "cpp-run: %s: %s\n", r.output, std::strerror(errno));
    out_stream = stdout;
    status = 1;
  }
  if (status != 0) {
    cpp_destroy(pfile);
    end_run();
    return status;
  }
  start_patch();

  for (const setting &s : r.settings) {
    const char *eq = std::strchr(s.assignment.c_str(), '=');
    const field *f = find_field(s.assignment.c_str(), (std::size_t)(eq - s.assignment.c_str()));
    if (!set_field(o, f, eq + 1))
      usage("bad value in '%s'", s.arg);
  }

  cpp_callbacks *cb = cpp_get_callbacks(pfile);
  cb->diagnostic = r.raw_diagnostics ? raw_diagnostic : context_diagnostic;
  if (r.have_epoch)
    cb->get_source_date_epoch = fixed_epoch;
  // The listing shows file changes itself and has no output lines.
  if (!r.tokens && !r.count) {
    cb->file_change = cb_file_change;
    cb->line_change = cb_line_change;
  } else if (r.count) {
    cb->file_change = count_file_bytes;
  }
  cb->ident = cb_ident;
  if (!r.no_def_pragma)
    cb->def_pragma = cb_def_pragma;
  cb->get_suggestion = cb_get_suggestion;
  if (!r.prefix_maps.empty())
    cb->remap_filename = remap_filename;
  if (r.conditional)
    cb->macro_to_expand = macro_to_expand;
  if (r.lazy)
    cb->user_lazy_macro = user_lazy_macro;
  if (r.attribute)
    cb->has_attribute = has_attribute;
  if (r.pch_hooks) {
    cb->valid_pch = cb_valid_pch;
    cb->read_pch = cb_read_pch;
  }
  if (r.missing_header_dir)
    cb->missing_header = cb_missing_header;
  set_dump_hooks(cb, r);
  if (r.trace_callbacks) {
    cb->file_change = trace_file_change;
    cb->include = trace_include;
    cb->define = trace_define;
    cb->undef = trace_undef;
    cb->used = trace_used;
    cb->used_define = trace_used_define;
    cb->used_undef = trace_used_undef;
    cb->before_define = trace_before_define;
    cb->ident = trace_ident;
  }

  set_include_chains(pfile, r);
  set_deps_options(pfile, r);

  cpp_post_options(pfile);
  for (std::size_t i = 0; i < r.deferred.size(); i++) {
    const deferred_pragma &d = r.deferred[i];
    cpp_register_deferred_pragma(pfile, d.space.empty() ? nullptr : d.space.c_str(), d.name.c_str(),
                                 (unsigned int)i, d.expand, d.name_expand);
  }
  // -C and -CC change the option after the reader was made: the lexer
  // reads its own copy of it.
  pfile->state.save_comments = !o->discard_comments;

  if (r.act == ACT_PRINT_OPTIONS) {
    // The settled options; the converters are not needed for them.
    action_print_options(pfile);
  } else {
    // Neither are they for the reader's state alone.
    if (r.act != ACT_NONE)
      cpp_init_iconv(pfile);
    if (r.act == ACT_NONE) {
      if (r.builtins == BUILTINS_ALL)
        cpp_init_builtins(pfile, r.hosted);
      else if (r.builtins == BUILTINS_SPECIAL)
        cpp_init_special_builtins(pfile);
    }
    switch (r.act) {
      case ACT_TEXT: {
        const char *fname = std::strcmp(r.file, "-") == 0 ? "" : r.file;
        std::size_t pushed = 0;
        if (r.pch_restore) {
          FILE *f = std::fopen(r.pch_restore, "rb");
          bool ok = f && _cpp_read_file_entries(pfile, f);
          if (f)
            std::fclose(f);
          if (!ok) {
            std::fprintf(stderr, "cpp-run: %s: not a file list\n", r.pch_restore);
            status = 1;
            break;
          }
        }
        if (r.push_buffer) {
          if (!push_file_buffer(pfile, r.file, &pushed)) {
            status = unreadable(r.file);
            break;
          }
        } else if (!cpp_read_main_file(pfile, fname)) {
          status = 1;
          break;
        }
        // -H: each header as it is entered, the main file not among them.
        line_table->trace_includes = o->print_include_names != 0;
        define_macros(pfile, &r, fname);
        // Pre-includes are read before the main text, in order: the last
        // pushed is read first.
        for (std::size_t k = r.includes.size(); k-- > 0;)
          cpp_push_include(pfile, r.includes[k]);
        for (std::size_t k = r.default_includes.size(); k-- > 0;)
          cpp_push_default_include(pfile, r.default_includes[k]);
        FILE *text_stream = out_stream;
        if (r.deps_only)
          out_stream = std::fopen("/dev/null", "w");
        if (r.classify)
          status = action_classify(pfile);
        else if (r.tokens || r.count)
          status = action_tokens(pfile, pushed);
        else if (CPP_OPTION(pfile, traditional))
          status = action_text_trad(pfile);
        else
          status = action_text(pfile);
        if (r.deps_only) {
          std::fclose(out_stream);
          out_stream = text_stream;
        }
        break;
      }
      case ACT_INTERPRET:
        status = action_interpret(pfile, &r);
        break;
      case ACT_CHARCONST:
        status = action_charconst(pfile, &r);
        break;
      case ACT_CONVERT_INPUT:
        status = action_convert_input(pfile, r.file);
        break;
      case ACT_PRINT_OPTIONS:
      case ACT_NONE:
        break;
    }
  }

  if (r.dump_macros && r.act == ACT_TEXT) {
    std::vector<std::string> defs;
    cpp_forall_identifiers(pfile, print_definition, &defs);
    std::sort(defs.begin(), defs.end(), [](const std::string &a, const std::string &b) {
      // By name: the text up to the parameter list or the blank.
      std::size_t ea = a.find_first_of("( ", 8), eb = b.find_first_of("( ", 8);
      return a.compare(8, ea - 8, b, 8, eb - 8) < 0;
    });
    for (const std::string &d : defs)
      std::fprintf(out_stream, "%s\n", d.c_str());
  }
  if (r.ht_stats)
    ht_dump_statistics(pfile->hash_table);

  if (r.pch_save) {
    FILE *f = std::fopen(r.pch_save, "wb");
    if (!f || !_cpp_save_file_entries(pfile, f)) {
      std::fprintf(stderr, "cpp-run: %s: cannot save the file list\n", r.pch_save);
      status = 1;
    }
    if (f)
      std::fclose(f);
  }

  FILE *deps_stream = nullptr;
  std::string deps_name;
  if (r.deps_wanted && r.act == ACT_TEXT && status == 0) {
    deps_stream = open_deps_stream(r, &deps_name);
    if (deps_stream == nullptr) {
      std::fprintf(stderr, "cpp-run: cannot write the dependency rule: %s\n", std::strerror(errno));
      status = 1;
    }
  }
  cpp_finish(pfile, deps_stream);
  // A rule on standard output or in the -o file is checked with them.
  if (deps_stream && deps_stream != out_stream && deps_stream != stdout && close_output(deps_stream, deps_name.c_str()))
    status = 1;
  cpp_destroy(pfile);
  free_include_chains();

  if (out_stream != stdout && close_output(out_stream, r.output))
    status = 1;
  out_stream = nullptr;
  if (raw_error_count > 0 || seen_error() || diagnostic_kind_count(global_dc, DK_WERROR) > 0 ||
      diagnostic_kind_count(global_dc, DK_ICE) > 0 || diagnostic_kind_count(global_dc, DK_FATAL) > 0)
    status = status ? status : 1;
  if (end_run())
    status = status ? status : 1;
  return status;
}

#ifndef CPP_RUN_NO_MAIN
int main(int argc, char **argv) { return cpp_run_main(argc, argv); }
#endif
