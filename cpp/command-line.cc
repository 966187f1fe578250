// The command line and its settings: the names of the library's
// enumerations, the reader's option fields (--opt=, --print-options), the
// decoding of the tool's own options and of the option table's rows into
// the run's settings, the help and usage texts, the reading of the table
// options through the option handlers, and the diagnostic context and the
// library's diagnostic hooks that those options set up.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <strings.h>
#include <string>
#include <vector>

#include "cpp/cpp-run.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/input.h"
#include "diagnostics/pretty-print.h"
#include "options/generated/options-cpp.h"
#include "options/generated/options.h"
#include "options/opt-suggestions.h"
#include "options/opts.h"
#include "preprocessor/internal.h"
#include "preprocessor/preprocessor.h"

void (*cpp_run_internal_error_hook)(const char *msgid) = nullptr;

namespace cpp_run {

// ---------------------------------------------------------------------------
// Names.

const char *const ttype_names[] = {
#define OP(NAME, SPELLING) #NAME,
#define TK(NAME, CATEGORY) #NAME,
#include "preprocessor/cpp-ttype.def"
#undef OP
#undef TK
};
static_assert(sizeof ttype_names / sizeof ttype_names[0] == N_TTYPES, "one name per token type");

int find_name(const char *const *names, std::size_t n, const char *name) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::strcmp(names[i], name) == 0)
      return (int)i;
  return -1;
}

namespace {

const char *const dialect_names[] = {
#define LANG(NAME, ...) #NAME,
#include "preprocessor/lang-defaults.def"
#undef LANG
};
static_assert(sizeof dialect_names / sizeof dialect_names[0] == CLK_COUNT, "one name per dialect");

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

}  // namespace

void action_print_options(cpp_reader *pfile) {
  const cpp_options *o = cpp_get_options(pfile);
  for (const field &f : fields)
    print_field(out_stream, o, &f);
}

// ---------------------------------------------------------------------------
// The command line.

// The reader takes a registration that clashes with a pragma it holds,
// its own (none of which expands its name) or an earlier operand's, as
// the host's own fault, an internal error, so each operand is checked
// against them first.
const char *read_deferred_pragma(const std::vector<deferred_pragma> &earlier, const char *operand, deferred_pragma *d) {
  std::string spec = operand;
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
    (parts.back() == "expand" ? d->expand : d->name_expand) = true;
    parts.pop_back();
  }
  if (parts.size() > 2 || parts.back().empty() || (parts.size() == 2 && parts[0].empty()))
    return "bad pragma in '%s'";
  d->name = parts.back();
  if (parts.size() == 2)
    d->space = parts[0];

  // What the reader will hold when D comes: a namespace exists once a
  // pragma is registered in it, and takes the name expansion of its first.
  auto pragma_held = [&](const std::string &space, const std::string &name, bool *builtin) {
    for (const _cpp_internal_pragma &b : _cpp_internal_pragmas)
      if (space == (b.space ? b.space : "") && name == b.name)
        return *builtin = true;
    for (const deferred_pragma &e : earlier)
      if (space == e.space && name == e.name)
        return true;
    return false;
  };
  auto space_held = [&](const std::string &space, bool *name_expand) {
    for (const _cpp_internal_pragma &b : _cpp_internal_pragmas)
      if (b.space != nullptr && space == b.space) {
        *name_expand = false;
        return true;
      }
    for (const deferred_pragma &e : earlier)
      if (!e.space.empty() && space == e.space) {
        *name_expand = e.name_expand;
        return true;
      }
    return false;
  };
  bool builtin = false, name_expand = false;
  if (d->space.empty()) {
    // The reader expands a pragma's name only after its namespace's.
    if (d->name_expand)
      return "name-expand without a namespace in '%s'";
    if (space_held(d->name, &name_expand))
      return "pragma namespace as a pragma in '%s'";
  } else {
    if (pragma_held("", d->space, &builtin))
      return "pragma as a namespace in '%s'";
    // The reader reads every name after a namespace's the same way.
    if (space_held(d->space, &name_expand) && name_expand != d->name_expand)
      return "name-expand mixed within a namespace in '%s'";
  }
  if (pragma_held(d->space, d->name, &builtin))
    return builtin ? "built-in pragma in '%s'" : "pragma given twice in '%s'";
  return nullptr;
}

namespace {

const char usage_text[] = "usage: cpp-run [OPTION...] FILE\n";

// The table rows the tool refuses (their positive forms), each with the
// reason that the refusal and --help give: they would change the text in
// a way the tool cannot follow.  Every other row of the language is
// served or has no effect here.
struct refused_option {
  std::size_t code;
  const char *spelling;  // as --help names it
  const char *reason;
};

const refused_option refused_options[] = {
    {OPT_fdirectives_only, "-fdirectives-only",
     "no directives-only scan here: the text would be expanded"},
    {OPT_fdebug_cpp, "-fdebug-cpp", "token locations are not written; --tokens lists them"},
    {OPT_d, "-dLETTERS", "a compiler's pass dumps (the letters but D, I, M, N, U)"},
};

}  // namespace

[[noreturn]] void usage(const char *fmt, const char *what) {
  discard_outputs();
  std::fprintf(stderr, "cpp-run: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, "\n%s", usage_text);
  std::exit(2);
}

namespace {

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
    "  -iprefix PREFIX         the prefix of later -iwithprefix, -iwithprefixbefore\n"
    "  -iwithprefix DIR        add PREFIX/DIR as -idirafter does\n"
    "  -iwithprefixbefore DIR  add PREFIX/DIR as -I does\n"
    "  -v                      list the include chains on standard error\n"
    "  -remap                  use the directories' header remapping files\n"
    "  -include FILE           read FILE before the main file\n"
    "  --default-include=FILE  read FILE before the main file, as a default pre-include\n"
    "  -std=STD                the dialect by its standard's name (default: zub17,\n"
    "                          zub++14 for a file the driver gives to C++ by its\n"
    "                          suffix: .cc, .cp, .cxx, .cpp, .c++, .C, .hpp, ...);\n"
    "                          one of the other language than -x or the suffix\n"
    "                          gives has no effect\n"
    "  -ansi                   the first standard: -std=c90, or -std=c++98 in C++\n"
    "  --lang=CLK_NAME         the dialect by the library's name, one of\n";

const char help_tail[] =
    "  -fpreprocessed          the input is preprocessed already (also for the\n"
    "                          suffixes .i and .ii, C and C++)\n"
    "  -lang-asm               assembler with preprocessing (also for the suffixes\n"
    "                          .S and .sx): --lang=CLK_ASM, whatever -std= says\n"
    "  -x LANGUAGE             FILE after it is LANGUAGE, as for the driver: c,\n"
    "                          c-header, c++, c++-header, cpp-output,\n"
    "                          c++-cpp-output, assembler-with-cpp; none: by suffix\n"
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
    "  -undef                  no macros of the host or the target (there are none\n"
    "                          here): the language's own and __has_include stay\n"
    "  --no-builtins           no built-in macros at all (nor __has_include)\n"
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
    "  -ffile-prefix-map=OLD=NEW, -fmacro-prefix-map=OLD=NEW   the same\n"
    "  -fworking-directory     a line marker names the working directory\n"
    "  -fno-canonical-system-headers   system header paths as found, not shortened\n"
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
    "Every C and C++ row of the compiler's option table is accepted (C++ for a C++\n"
    "file suffix or -x, or after a C++ -std= or --lang= for a file of neither);\n"
    "those without a meaning here have no effect, and a row of the other language\n"
    "is a warning.  The words of -Wp,WORD,... are read as options of this list,\n"
    "where -MD FILE and -MMD FILE take an operand.  An unknown -Wno-NAME or\n"
    "-Wno-error=NAME is named only when the run reports a message.\n"
    "These are refused:\n";

// After the refused rows, one a line.
const char help_end[] =
    "Target facts assumed: plain char is unsigned (-fsigned-char makes it signed);\n"
    "wchar_t is 32-bit signed (-fshort-wchar: 16-bit unsigned); int is 32 bits,\n"
    "intmax_t 64 bits, bytes big-endian.\n"
    "No default include directories and no target macros: the driver passes them.\n";

// The help text with the dialect names wrapped below their option, and the
// refused rows with their reasons.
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
  for (const refused_option &f : refused_options) {
    std::string line = std::string("  ") + f.spelling;
    line.append(line.size() < indent ? indent - line.size() : 1, ' ');
    text += line + f.reason + "\n";
  }
  text += help_end;
  return text;
}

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

// OLD=NEW of a prefix map, from the option TYPED.
void add_prefix_map(run *r, const char *map, const char *typed) {
  const char *eq = std::strchr(map, '=');
  if (eq == nullptr)
    usage("'%s' needs OLD=NEW", typed);
  r->prefix_maps.push_back({std::string(map, (std::size_t)(eq - map)), std::string(eq + 1)});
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
    r->lang_given = true;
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
    if (const char *why = read_deferred_pragma(r->deferred, v, &d))
      usage(why, a);
    r->deferred.push_back(d);
  } else if (is("--classify")) {
    r->classify = true;
  } else if (is("--dump-macros")) {
    r->dump_macros = true;
  } else if ((v = valued("--file-prefix-map"))) {
    add_prefix_map(r, v, a);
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
    {OPT_remap, "remap", "1", "1"},
    {OPT_fcanonical_system_headers, "canonical_system_headers", "1", "0"},
    {OPT_fpch_deps, "restore_pch_deps", "1", "0"},
};

const field_option *find_field_option(std::size_t code) {
  for (const field_option &f : field_options)
    if (f.code == code)
      return &f;
  return nullptr;
}

const refused_option *find_refused_option(std::size_t code) {
  for (const refused_option &f : refused_options)
    if (f.code == code)
      return &f;
  return nullptr;
}

[[noreturn]] void refuse(const char *typed, const refused_option *f) {
  std::string what = std::string(typed) + "' is not served by cpp-run: " + f->reason;
  usage("option '%s", what.c_str());
}

// An unknown -Wno-NAME: not an error, as it may name a warning of a newer
// version (a "no-" form the table refuses is the table's error still).
bool postponed_option_p(const cl_decoded_option &d) {
  return d.opt_index == OPT_SPECIAL_unknown && !(d.errors & CLE_NEGATIVE) && d.orig_option_with_args_text != nullptr &&
         std::strncmp(d.orig_option_with_args_text, "-Wno-", 5) == 0;
}

// -Wno-error=NAME for a warning NAME that the table does not know, for
// the same reason.  (An unknown -Werror=NAME asks for an error that
// cannot be given: it stays the table's error.)
bool postponed_error_option_p(const cl_decoded_option &d, unsigned int lang_mask) {
  return d.opt_index == OPT_Werror_ && d.value == 0 && d.errors == 0 && d.arg != nullptr &&
         find_opt((std::string("W") + d.arg).c_str(), lang_mask) == OPT_SPECIAL_unknown;
}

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
    case OPT_x:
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
        refuse(typed, find_refused_option(OPT_d));
    }
  }
}

// The languages of the driver's compilers table that have a
// preprocessing step; "none" goes back to the suffix.  A header is
// preprocessed as its language's source: only a compilation would make
// a precompiled header of it.
const char *const x_languages[] = {
    "c", "c-header", "c++", "c++-header", "cpp-output", "c++-cpp-output", "assembler-with-cpp"};

// The compilers table of the driver, for the language of a file suffix.
struct suffix_row {
  const char *suffix, *spec;
};

const suffix_row suffix_rows[] = {
#define DEF_COMPILER(SUFFIX, SPEC, CPP_SPEC, COMBINABLE, NEEDS_PREPROCESSING) {SUFFIX, SPEC},
#include "driver/compilers.def"
#undef DEF_COMPILER
};

// Whether the driver knows LANGUAGE, which the tool does not preprocess:
// a language row of its compilers table, a language its placeholder rows
// name (for compilers it does not have), or an Objective-C++ language
// that its C++ additions name.
bool known_language_p(const char *language) {
  for (const suffix_row &row : suffix_rows)
    if ((row.suffix[0] == '@' && std::strcmp(row.suffix + 1, language) == 0) ||
        (row.spec[0] == '#' && strcasecmp(row.spec + 1, language) == 0))
      return true;
  return std::strcmp(language, "objective-c++-cpp-output") == 0;
}

void set_x_language(run *r, const char *language, const char *typed) {
  if (std::strcmp(language, "none") == 0) {
    r->x_language = nullptr;
    return;
  }
  for (const char *known : x_languages)
    if (std::strcmp(language, known) == 0) {
      r->x_language = known;
      r->x_after_file = r->file != nullptr;
      return;
    }
  if (!known_language_p(language))
    usage("language %s not recognized", language);
  std::string what = std::string("language '") + language + "' of '" + typed +
                     "' is not preprocessed here; -x takes c, c-header, c++, c++-header, cpp-output, "
                     "c++-cpp-output, assembler-with-cpp or none";
  usage("%s", what.c_str());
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
  if (const refused_option *f = find_refused_option(d.opt_index))
    if (d.value != 0)
      refuse(typed, f);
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
  if (apply_chain_option(r, d))
    return;
  switch (d.opt_index) {
    case OPT_o:
      // "-" is standard output, as without -o.
      r->output = std::strcmp(d.arg, "-") == 0 ? nullptr : d.arg;
      break;
    case OPT_undef:
      // The tool defines no macros of a host or a target, which is all
      // -undef drops: the language's own and __has_include stay.
      break;
    case OPT_lang_asm:
      r->asm_input = true;
      break;
    case OPT_x:
      set_x_language(r, d.arg, typed);
      break;
    case OPT_fmacro_prefix_map_:
    case OPT_ffile_prefix_map_:
      add_prefix_map(r, d.arg, typed);
      break;
    case OPT_fworking_directory:
      r->working_directory = d.value != 0;
      break;
    case OPT_ansi:
      // The first standard of the language being read.
      r->lang = r->lang_mask & CLF_CXX ? CLK_CXX98 : CLK_STDC89;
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

// The words of each -Wp, list, split at its commas once, whether the
// language is being found or the options read: decoded options point
// into them, so they are kept until the next run's command line.
struct wp_list {
  const char *arg;                  // the command-line word
  std::vector<const char *> words;  // null-terminated
};
std::deque<std::string> wp_words;
std::deque<wp_list> wp_lists;

// The words of the -Wp, list A, null-terminated.  An empty word (two
// commas, a comma at the end) passes nothing.
const char *const *split_wp_list(const char *a) {
  for (const wp_list &l : wp_lists)
    if (l.arg == a)
      return l.words.data();
  std::vector<const char *> &list = wp_lists.emplace_back(wp_list{a, {}}).words;
  for (const char *p = a + 4;; p++) {
    const char *comma = std::strchr(p, ',');
    std::size_t n = comma ? (std::size_t)(comma - p) : std::strlen(p);
    if (n > 0)
      list.push_back(wp_words.emplace_back(p, n).c_str());
    if (comma == nullptr)
      break;
    p = comma;
  }
  list.push_back(nullptr);
  return list.data();
}

bool wp_list_p(const char *a) { return std::strncmp(a, "-Wp,", 4) == 0; }

// The dialect that a --lang=, -std= or --std= word names into *LANG; true
// when it names one.
bool names_dialect(const char *a, c_lang *lang) {
  if (std::strncmp(a, "--lang=", 7) == 0) {
    int e = find_name(dialect_names, CLK_COUNT, a + 7);
    if (e < 0)
      return false;
    *lang = (c_lang)e;
    return true;
  }
  if (std::strncmp(a, "-std=", 5) == 0 || std::strncmp(a, "--std=", 6) == 0) {
    c_lang l = std_dialect(a[1] == '-' ? a + 1 : a);
    if (l == CLK_COUNT)
      return false;
    *lang = l;
    return true;
  }
  return false;
}

// The language of the table options: C, or C++ when the last dialect
// named (by -std= or --lang=, also inside -Wp,) is a C++ one, else when
// LANG, the default, is.  Decoding needs it before any option is decoded.
// *NAMED says whether a dialect was named.
unsigned int language_mask(int argc, char **argv, c_lang lang, bool *named) {
  *named = false;
  for (int i = 1; i < argc; ++i) {
    if (wp_list_p(argv[i])) {
      for (const char *const *w = split_wp_list(argv[i]); *w; w++)
        *named = names_dialect(*w, &lang) || *named;
    } else {
      *named = names_dialect(argv[i], &lang) || *named;
    }
  }
  // Common and target rows are read in either language, as a compiler does.
  return (cxx_dialect_p(lang) ? CLF_CXX : CLF_C) | CLF_COMMON | CLF_TARGET;
}

// The language the driver gives FILE by its suffix ("c", "c++",
// "assembler-with-cpp", "cpp-output", ...), or null: the row found as the
// driver finds it (the last row whose suffix ends the name), then through
// an alias row ("@LANG") to its language's row.
const char *suffix_language(const char *file) {
  std::size_t length = std::strlen(file);
  const char *language = nullptr;
  for (std::size_t i = sizeof suffix_rows / sizeof suffix_rows[0]; i-- > 0 && language == nullptr;) {
    const suffix_row &row = suffix_rows[i];
    std::size_t len = std::strlen(row.suffix);
    if (row.suffix[0] == '.' && len < length && std::memcmp(row.suffix, file + length - len, len) == 0)
      language = row.spec;
  }
  if (language == nullptr || (language[0] != '@' && language[0] != '#'))
    return nullptr;
  return language + 1;
}

// C++ sources, headers and preprocessed C++ all count; Objective-C++ does
// not.
bool cxx_language_p(const char *language) {
  return language != nullptr && (std::strncmp(language, "c++", 3) == 0 || std::strcmp(language, "C++") == 0);
}

// C sources, headers and preprocessed C.
bool c_language_p(const char *language) {
  return std::strcmp(language, "c") == 0 || std::strcmp(language, "c-header") == 0 ||
         std::strcmp(language, "cpp-output") == 0;
}

// The dialect of a C++ file when no C++ dialect is named.
const c_lang default_cxx_dialect = CLK_ZUBCXX14;

// A driver row that the table spells with "-d" as its first letters
// (-dumpversion, -dumpmachine, ...): under the language's mask the word
// decodes as -d LETTERS, but it is the driver's query, and is reported as
// the driver's other rows are.
bool driver_row_instead_of_d(const char *const *words, unsigned int lang_mask, cl_decoded_option *d,
                             unsigned int *n) {
  cl_decoded_option driver;
  unsigned int count = decode_cmdline_option(words, lang_mask | CLF_DRIVER, &driver);
  if (driver.opt_index == OPT_d || driver.opt_index >= N_OPTS || (cl_options[driver.opt_index].flags & CLF_LANG_ALL))
    return false;
  *d = driver;
  d->errors |= CLE_WRONG_LANG;
  *n = count;
  return true;
}

// The words from WORDS[I] on: one option (with its operands) or FILE.  The
// words of a -Wp, list (WP) are read as the tool's own, where -MD and
// -MMD take their file as the next word, as the compiler proper takes
// them; on the command line they are the driver's, whose file is -MF's
// or FILE.d.  Returns the number of words taken.
int parse_word(run *r, const char *const *words, bool wp) {
  const char *a = words[0];
  if (a[0] != '-' || std::strcmp(a, "-") == 0) {
    if (r->file)
      usage("more than one FILE: '%s'", a);
    r->file = a;
    r->file_language = r->x_language;
    return 1;
  }
  if (!wp && wp_list_p(a)) {
    for (const char *const *w = split_wp_list(a); *w;)
      w += parse_word(r, w, true);
    return 1;
  }
  if (parse_tool_option(r, a))
    return 1;
  cl_decoded_option d;
  unsigned int n;
  if (!wp && (std::strcmp(a, "-MD") == 0 || std::strcmp(a, "-MMD") == 0)) {
    const char *alone[] = {a, nullptr};
    n = decode_cmdline_option(alone, r->lang_mask | CLF_DRIVER, &d);
  } else {
    n = decode_cmdline_option(words, r->lang_mask, &d);
    if (d.opt_index == OPT_d)
      driver_row_instead_of_d(words, r->lang_mask, &d, &n);
  }
  apply_table_option(r, d);
  r->decoded.push_back(d);
  return (int)n;
}

// FORCED_MASK, when not 0, is the language's bit that the file's language
// gives, in place of the one the dialects named.
void parse_command_line(run *r, int argc, char **argv, unsigned int forced_mask) {
  r->lang_mask = language_mask(argc, argv, r->lang, &r->dialect_named);
  if (forced_mask != 0)
    r->lang_mask = forced_mask | CLF_COMMON | CLF_TARGET;
  for (int i = 1; i < argc;)
    i += parse_word(r, argv + i, false);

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
    table_fault = table_fault || (d.opt_index == OPT_SPECIAL_unknown && !postponed_option_p(d)) ||
                  (d.errors & ~CLE_WRONG_LANG) != 0;
  bool needs_file = r->act != ACT_PRINT_OPTIONS && r->act != ACT_NONE;
  if (needs_file && r->file == nullptr && !table_fault)
    usage("%s", "no FILE given");
  if (!needs_file && r->file != nullptr)
    usage("this action takes no FILE: '%s'", r->file);
}

}  // namespace

void read_command_line(run *r, int argc, char **argv) {
  wp_words.clear();
  wp_lists.clear();
  parse_command_line(r, argc, argv, 0);
  const char *language = r->file == nullptr ? nullptr : r->file_language ? r->file_language : suffix_language(r->file);
  // The file's language, by -x or by its suffix, is C or C++ whatever
  // -std= names: the words are decoded again under that language's mask,
  // from its default dialect, and a -std= of the other language is that
  // language's option, with no effect.  With no language from the file
  // (standard input, an unknown suffix) the dialects named choose it; the
  // tool's own --lang= chooses it always.
  if (language != nullptr && !r->lang_given && (cxx_language_p(language) || c_language_p(language))) {
    bool cxx = cxx_language_p(language);
    if (cxx != ((r->lang_mask & CLF_CXX) != 0)) {
      *r = run();
      if (cxx)
        r->lang = default_cxx_dialect;
      parse_command_line(r, argc, argv, cxx ? CLF_CXX : CLF_C);
    }
  }
  // Assembler is a language of its own whatever the standard named, as
  // the driver's -lang-asm makes it; only the tool's --lang= goes first.
  if ((r->asm_input || (language != nullptr && std::strcmp(language, "assembler-with-cpp") == 0)) &&
      !r->lang_given)
    r->lang = CLK_ASM;
  // Preprocessed text is read once more as -fpreprocessed reads it; a
  // later -fno-preprocessed still holds.
  if (language != nullptr && (std::strcmp(language, "cpp-output") == 0 || std::strcmp(language, "c++-cpp-output") == 0))
    r->settings.insert(r->settings.begin(), {"preprocessed=1", r->file});
}

void apply_settings(const run &r, cpp_options *o) {
  for (const setting &s : r.settings) {
    const char *eq = std::strchr(s.assignment.c_str(), '=');
    const field *f = find_field(s.assignment.c_str(), (std::size_t)(eq - s.assignment.c_str()));
    if (!set_field(o, f, eq + 1))
      usage("bad value in '%s'", s.arg);
  }
}

// ---------------------------------------------------------------------------
// Reading the table options.

option_proposer *proposer;
std::vector<std::string> postponed_options;

void note_postponed_options() {
  static const diagnostic_t reported[] = {DK_WARNING, DK_PEDWARN, DK_ERROR, DK_WERROR, DK_PERMERROR,
                                          DK_SORRY,   DK_FATAL,   DK_ICE,   DK_ANACHRONISM};
  bool any = raw_message_count > 0;
  for (diagnostic_t kind : reported)
    any = any || diagnostic_kind_count(global_dc, kind) > 0;
  if (any)
    for (const std::string &word : postponed_options)
      inform(UNKNOWN_LOCATION, "unrecognized command line option %qs may have been meant to silence the messages above",
             word.c_str());
  postponed_options.clear();
}

namespace {

// The reader's options while the table options are read: the C-family
// handler copies the preprocessor's warnings into them.
cpp_options *reader_options;

// An unknown word: the table's error, with the closest spelling as a hint.
// An unknown -Wno-NAME is no error: it may silence a warning of a newer
// version, and is named only if the run reports a message.
bool unknown_option(const cl_decoded_option *decoded) {
  const char *word = decoded->arg;
  if (postponed_option_p(*decoded)) {
    postponed_options.push_back(decoded->orig_option_with_args_text);
    return false;
  }
  const char *hint = proposer->suggest_option(word + 1);
  if (hint != nullptr)
    error("unrecognized command line option %<%s%>; did you mean %<-%s%>?", word, hint);
  else
    error("unrecognized command line option %qs", word);
  return false;
}

// What the tool takes instead of a driver row that has an equivalent, as
// the end of the refusal ("; use ..."), or nothing.
std::string equivalent_of(const cl_decoded_option *decoded) {
  if (decoded->opt_index == OPT_Xpreprocessor)
    return std::string("; use ") + decoded->arg;
  return "";
}

// A row of the other language or of the driver only, which the tool does
// not serve either.  The shared flags of a mixed build hold rows of both
// C-family languages: one of the other is a warning, and has no effect.
void wrong_language_option(const cl_decoded_option *decoded, unsigned int lang_mask) {
  if (tool_row_p(decoded->opt_index))
    return;
  unsigned int flags = cl_options[decoded->opt_index].flags;
  // -Werror=NAME and -Wno-error=NAME are foreign through the warning they
  // name: its languages are the ones to name.
  if (decoded->opt_index == OPT_Werror_) {
    std::size_t warning_row = find_opt((std::string("W") + decoded->arg).c_str(), lang_mask);
    if (warning_row < cl_options_count)
      flags = cl_options[warning_row].flags;
  }
  std::string valid;
  for (unsigned int i = 0; i < cl_lang_count; ++i)
    if (flags & (1u << i))
      valid += (valid.empty() ? "" : "/") + std::string(lang_names[i]);
  if (valid.empty())
    valid = "the driver";
  std::string hint = equivalent_of(decoded);
  if (flags & (CLF_C | CLF_CXX | CLF_ObjC | CLF_ObjCXX))
    warning(0, "option %qs is not an option of %s but of %s%s", decoded->orig_option_with_args_text,
            lang_mask & CLF_CXX ? "C++" : "C", valid.c_str(), hint.c_str());
  else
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

}  // namespace

// An internal error of the libraries is reported by the context itself:
// the text printed so far goes out first.
namespace {
void flush_before_internal_error(diagnostic_context *, const char *, va_list *) { flush_text(); }
}  // namespace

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
  global_dc->internal_error = flush_before_internal_error;
}

// Reads the table options in command-line order into the option record,
// the diagnostic context and the reader's options; then the target facts
// from the record.
void read_table_options(run *r, cpp_options *o) {
  reader_options = o;
  cl_decoded_option *decoded = r->decoded.data();
  unsigned int count = prune_options(decoded, (unsigned int)r->decoded.size());
  for (unsigned int i = 0; i < count; ++i) {
    if (postponed_error_option_p(decoded[i], r->lang_mask)) {
      postponed_options.push_back(decoded[i].orig_option_with_args_text);
      continue;
    }
    read_cmdline_option(&global_options, &global_options_set, &decoded[i], UNKNOWN_LOCATION, r->lang_mask,
                        option_handlers(), global_dc);
  }
  reader_options = nullptr;
  if (r->x_after_file && r->x_language != nullptr)
    warning(0, "%<-x %s%> after last input file has no effect", r->x_language);
  // '$' in a name is no fault where the standard lets an implementation
  // add characters to identifiers (C99 and C++11 on), and is routine in
  // assembler: only -pedantic in an earlier standard asks for the report.
  o->warn_dollars = o->cpp_pedantic && !o->c99 && o->lang != CLK_ASM;
  // Plain char is unsigned on this target unless the record says signed;
  // wchar_t is a 32-bit signed int, or a 16-bit unsigned one.
  o->unsigned_char = global_options.x_flag_signed_char == 0;
  o->wchar_precision = global_options.x_flag_short_wchar ? 16 : 32;
  o->unsigned_wchar = global_options.x_flag_short_wchar != 0;
}

// ---------------------------------------------------------------------------
// The library's diagnostic hooks.

unsigned int raw_error_count;
unsigned int raw_message_count;
bool fatal_seen;

namespace {

bool is_warning_level(cpp_diagnostic_level level) {
  return level == CPP_DL_WARNING || level == CPP_DL_WARNING_SYSHDR || level == CPP_DL_PEDWARN;
}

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

}  // namespace

// The library's test format: FILE:LINE:COL: LEVEL: MESSAGE [REASON], at the
// expansion point of the primary location.
bool raw_diagnostic(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason reason, rich_location *richloc,
                    const char *msgid, va_list *ap) {
  flush_text();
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
  if (level != CPP_DL_NOTE)
    raw_message_count++;
  if (level == CPP_DL_FATAL)
    fatal_seen = true;
  return true;
}

auto_diagnostic_group *open_group;

// As a compiler reports: through the diagnostic context, with the kinds the
// levels stand for and the options the reasons stand for.  A system-header
// warning is shown even in a system header.
bool context_diagnostic(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason reason,
                        rich_location *richloc, const char *msgid, va_list *ap) {
  flush_text();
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

// ---------------------------------------------------------------------------
// The patch of the collected fix-its.

namespace {

// The context's own end of the run (the JSON document, the -Werror
// summary), after the patch of the collected fix-its when there is one.
void (*context_final_cb)(diagnostic_context *);

void print_patch_then_finish(diagnostic_context *context) {
  if (context->edit_context_ptr != nullptr) {
    pretty_printer pp;
    pp_buffer(&pp)->stream = stderr;
    pp_show_color(&pp) = pp_show_color(context->printer);
    context->edit_context_ptr->print_diff(&pp, true);
    // The hunks hold the lines' own bytes, NULs among them.
    pp_write_bytes_to_stream(&pp);
    std::fflush(pp_buffer(&pp)->stream);
  }
  if (context_final_cb != nullptr)
    context_final_cb(context);
}

}  // namespace

// -fdiagnostics-generate-patch: the context collects the fix-its.
void start_patch() {
  if (!global_options.x_flag_diagnostics_generate_patch)
    return;
  global_dc->edit_context_ptr = new edit_context();
  context_final_cb = global_dc->final_cb;
  global_dc->final_cb = print_patch_then_finish;
}

}  // namespace cpp_run
