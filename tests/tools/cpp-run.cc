// cpp-run: the preprocessor library driven from the command line, for its
// tests and for a user who wants to see what the library makes of a file.
//
//   cpp-run [OPTION...] FILE      (FILE "-" is standard input)
//
// The reader is set up in a fixed order: a fresh line table, the reader,
// the options in command-line order, the hooks, cpp_post_options, the
// converters, then for the preprocessing actions the built-ins, the
// definitions, the main file and the pre-includes; then the action,
// cpp_finish and cpp_destroy.  Options the library cannot serve yet are
// usage errors.
//
// Exit status: 0; 1 after an error, fatal or internal-error message or an
// unreadable main file; 2 for a usage error; 4 when the library aborts.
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
#include "diagnostics/input.h"
#include "diagnostics/pretty-print.h"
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

const char *const lang_names[] = {
#define LANG(NAME, ...) #NAME,
#include "preprocessor/lang-defaults.def"
#undef LANG
};
static_assert(sizeof lang_names / sizeof lang_names[0] == CLK_COUNT, "one name per dialect");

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
      e = find_name(lang_names, CLK_COUNT, value);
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
      std::fputs(lang_names[*(const c_lang *)p], out);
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

// An option applied to the reader's options, in command-line order.
struct setting {
  const char *arg;  // "FIELD=VALUE" for --opt=, else the flag itself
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
  std::vector<setting> settings;
  action act = ACT_TEXT;
  bool action_given = false;
  builtins_mode builtins = BUILTINS_ALL;
  bool hosted = true;
  bool raw_diagnostics = false;
  bool drop_warnings = false;
  bool no_markers = false;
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
};

const char usage_text[] = "usage: cpp-run [OPTION...] FILE\n";

[[noreturn]] void usage(const char *fmt, const char *what) {
  std::fprintf(stderr, "cpp-run: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, "\n%s", usage_text);
  std::exit(2);
}

// Options of the table that later parts of the library serve: known, but
// refused for now.  Those that take a separate argument say so.
struct later_option {
  const char *name;
  bool takes_arg;  // separate argument
  bool prefix;     // also matches NAME=... or NAME followed by its argument
};

const later_option later_options[] = {
    {nullptr, false, false},
};

const later_option *find_later_option(const char *a) {
  // Exact names first, so that "-I-" is not taken for "-I" with "-".
  for (const later_option &l : later_options)
    if (l.name != nullptr && std::strcmp(a, l.name) == 0)
      return &l;
  for (const later_option &l : later_options) {
    if (l.name == nullptr)
      continue;
    std::size_t n = std::strlen(l.name);
    if (l.prefix && std::strncmp(a, l.name, n) == 0 && (a[n] == '=' || (l.takes_arg && a[n] != '\0')))
      return &l;
  }
  return nullptr;
}

void set_action(run *r, action a, const char *name) {
  if (r->action_given && r->act != a)
    usage("%s conflicts with an earlier action", name);
  r->act = a;
  r->action_given = true;
}

// Flags that set one option field each.
struct flag_setting {
  const char *flag;
  const char *fields;  // "FIELD=VALUE[,FIELD=VALUE]"
};

const flag_setting flag_settings[] = {
    {"-pedantic", "cpp_pedantic=1"},
    {"-trigraphs", "trigraphs=1"},
    {"-C", "discard_comments=0"},
    {"-CC", "discard_comments=0,discard_comments_in_macro_exp=0"},
    {"-H", "print_include_names=1"},
    {"-fpreprocessed", "preprocessed=1"},
    {"-fdirectives-only", "directives_only=1"},
    {"-traditional", "traditional=1"},
};

// The argument of an option written as "-XARG" or "-X ARG".
const char *option_argument(int argc, char **argv, int *i, std::size_t name_len) {
  const char *a = argv[*i];
  if (a[name_len] != '\0')
    return a + name_len;
  if (++*i == argc)
    usage("'%s' needs an argument", a);
  return argv[*i];
}

// The include-chain, dependency and file-hook options; false for any
// other.
bool parse_file_option(run *r, int argc, char **argv, int *i) {
  const char *a = argv[*i];
  auto is = [a](const char *name) { return std::strcmp(a, name) == 0; };
  auto valued = [a](const char *name) -> const char * {
    std::size_t n = std::strlen(name);
    return std::strncmp(a, name, n) == 0 && a[n] == '=' ? a + n + 1 : nullptr;
  };
  const char *v;
  if (is("-I-")) {
    // -I directories so far serve quoted includes only, and the current
    // file's directory is no longer searched first.
    for (const char *d : r->bracket_dirs)
      r->quote_dirs.push_back(d);
    r->bracket_dirs.clear();
    r->split_chains = true;
  } else if (std::strncmp(a, "-I", 2) == 0) {
    r->bracket_dirs.push_back(option_argument(argc, argv, i, 2));
  } else if (is("-iquote")) {
    r->quote_dirs.push_back(option_argument(argc, argv, i, 7));
  } else if (is("-isystem")) {
    r->system_dirs.push_back(option_argument(argc, argv, i, 8));
  } else if (is("-idirafter")) {
    r->after_dirs.push_back(option_argument(argc, argv, i, 10));
  } else if (is("-include")) {
    r->includes.push_back(option_argument(argc, argv, i, 8));
  } else if ((v = valued("--default-include"))) {
    r->default_includes.push_back(v);
  } else if (is("-M") || is("-MM") || is("-MD") || is("-MMD")) {
    r->deps_wanted = true;
    r->deps_only = is("-M") || is("-MM");
    r->deps_user_only = is("-MM") || is("-MMD");
  } else if (is("-MG")) {
    r->deps_missing = true;
  } else if (is("-MP")) {
    r->deps_phony = true;
  } else if (is("-MF")) {
    r->deps_file = option_argument(argc, argv, i, 3);
  } else if (is("-MT") || is("-MQ")) {
    r->deps_targets.push_back({option_argument(argc, argv, i, 3), is("-MQ")});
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

void parse_command_line(run *r, int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (a[0] != '-' || std::strcmp(a, "-") == 0) {
      if (r->file)
        usage("more than one FILE: '%s'", a);
      r->file = a;
      continue;
    }
    bool matched = false;
    for (const flag_setting &f : flag_settings)
      if (std::strcmp(a, f.flag) == 0) {
        r->settings.push_back({a});
        matched = true;
      }
    if (matched)
      continue;
    if (std::strcmp(a, "-o") == 0) {
      if (++i == argc)
        usage("'%s' needs an argument", a);
      r->output = argv[i];
    } else if (std::strncmp(a, "-std=", 5) == 0) {
      bool found = false;
      for (const std_name &s : std_names)
        if (std::strcmp(a + 5, s.name) == 0) {
          r->lang = s.lang;
          found = true;
        }
      if (!found)
        usage("unknown dialect in '%s'", a);
    } else if (std::strncmp(a, "--lang=", 7) == 0) {
      int e = find_name(lang_names, CLK_COUNT, a + 7);
      if (e < 0)
        usage("unknown dialect in '%s'", a);
      r->lang = (c_lang)e;
    } else if (std::strncmp(a, "--opt=", 6) == 0) {
      const char *eq = std::strchr(a + 6, '=');
      if (!eq || !find_field(a + 6, (std::size_t)(eq - (a + 6))))
        usage("unknown option field in '%s'", a);
      r->settings.push_back({a});
    } else if (std::strcmp(a, "-P") == 0) {
      r->no_markers = true;
    } else if (std::strcmp(a, "-w") == 0) {
      r->drop_warnings = true;
    } else if (std::strcmp(a, "-ffreestanding") == 0) {
      r->hosted = false;
    } else if (std::strcmp(a, "--no-builtins") == 0) {
      r->builtins = BUILTINS_NONE;
    } else if (std::strcmp(a, "--special-builtins") == 0) {
      r->builtins = BUILTINS_SPECIAL;
    } else if (std::strncmp(a, "--epoch=", 8) == 0) {
      unsigned long long n;
      if (!parse_number(a + 8, INT64_MIN, INT64_MAX, &n))
        usage("bad number in '%s'", a);
      r->have_epoch = true;
      r->epoch = (time_t)(long long)n;
    } else if (std::strcmp(a, "--print-options") == 0) {
      set_action(r, ACT_PRINT_OPTIONS, a);
    } else if (std::strncmp(a, "--interpret=", 12) == 0) {
      set_action(r, ACT_INTERPRET, a);
      r->kind = a + 12;
    } else if (std::strcmp(a, "--notranslate") == 0) {
      r->notranslate = true;
    } else if (std::strncmp(a, "--charconst=", 12) == 0) {
      set_action(r, ACT_CHARCONST, a);
      r->kind = a + 12;
    } else if (std::strcmp(a, "--convert-input") == 0) {
      set_action(r, ACT_CONVERT_INPUT, a);
    } else if (std::strcmp(a, "--ht-stats") == 0) {
      r->ht_stats = true;
    } else if (std::strcmp(a, "--raw-diagnostics") == 0) {
      r->raw_diagnostics = true;
    } else if (std::strcmp(a, "--ranges") == 0) {
      r->ranges = true;
    } else if (std::strcmp(a, "--push-buffer") == 0) {
      r->push_buffer = true;
    } else if (std::strcmp(a, "--layer=lex") == 0 || std::strcmp(a, "--layer=expand") == 0) {
      r->layer_lex = std::strcmp(a, "--layer=lex") == 0;
    } else if (std::strcmp(a, "--tokens") == 0) {
      r->tokens = true;
    } else if (std::strcmp(a, "--padding") == 0) {
      r->padding = true;
    } else if (std::strcmp(a, "--count") == 0) {
      r->count = true;
    } else if (std::strncmp(a, "--locations=", 12) == 0) {
      if (std::strcmp(a + 12, "expansion") == 0)
        r->locations = LRK_MACRO_EXPANSION_POINT;
      else if (std::strcmp(a + 12, "spelling") == 0)
        r->locations = LRK_SPELLING_LOCATION;
      else if (std::strcmp(a + 12, "definition") == 0)
        r->locations = LRK_MACRO_DEFINITION_LOCATION;
      else
        usage("unknown location kind in '%s'", a);
    } else if ((a[1] == 'D' || a[1] == 'U') && a[0] == '-') {
      const char *operand = a + 2;
      if (*operand == '\0') {
        if (++i == argc)
          usage("'%s' needs an argument", a);
        operand = argv[i];
      }
      r->macro_ops.push_back({a[1], operand});
    } else if (std::strcmp(a, "-A") == 0 || std::strncmp(a, "-A", 2) == 0) {
      const char *operand = a + 2;
      if (*operand == '\0') {
        if (++i == argc)
          usage("'%s' needs an argument", a);
        operand = argv[i];
      }
      r->macro_ops.push_back({'A', operand});
    } else if (std::strcmp(a, "--no-def-pragma") == 0) {
      r->no_def_pragma = true;
    } else if (std::strcmp(a, "--has-include-alias") == 0) {
      r->has_include_alias = true;
    } else if (std::strncmp(a, "--deferred-pragma=", 18) == 0) {
      deferred_pragma d;
      std::string spec = a + 18;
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
    } else if (std::strcmp(a, "--classify") == 0) {
      r->classify = true;
    } else if (std::strcmp(a, "-imacros") == 0) {
      if (++i == argc)
        usage("'%s' needs an argument", a);
      r->macro_ops.push_back({'i', argv[i]});
    } else if (std::strcmp(a, "--dump-macros") == 0) {
      r->dump_macros = true;
    } else if (std::strncmp(a, "--file-prefix-map=", 18) == 0) {
      const char *eq = std::strchr(a + 18, '=');
      if (eq == nullptr)
        usage("'%s' needs OLD=NEW", a);
      r->prefix_maps.push_back({std::string(a + 18, (std::size_t)(eq - (a + 18))), std::string(eq + 1)});
    } else if (std::strncmp(a, "--conditional=", 14) == 0) {
      r->conditional = a + 14;
    } else if (std::strncmp(a, "--lazy=", 7) == 0) {
      r->lazy = a + 7;
    } else if (std::strncmp(a, "--attribute=", 12) == 0) {
      r->attribute = a + 12;
    } else if (std::strncmp(a, "--layer", 7) == 0) {
      usage("unknown layer in '%s'", a);
    } else if (parse_file_option(r, argc, argv, &i)) {
      // An include, dependency or file-hook option.
    } else if (const later_option *l = find_later_option(a)) {
      (void)l;
      usage("option '%s' is not supported yet", a);
    } else {
      usage("unknown option '%s'", a);
    }
  }

  if (r->act == ACT_INTERPRET || r->act == ACT_CHARCONST) {
    int e = find_name(ttype_names, N_TTYPES, r->kind);
    if (e < 0)
      usage("unknown token kind '%s'", r->kind);
  }
  bool traditional = false;
  for (const setting &st : r->settings)
    if (std::strcmp(st.arg, "-traditional") == 0)
      traditional = true;
  if (traditional && (r->tokens || r->count || r->classify))
    usage("%s lists no tokens in traditional mode", r->tokens ? "--tokens" : r->count ? "--count" : "--classify");
  if (r->notranslate && r->act != ACT_INTERPRET)
    usage("%s needs --interpret=", "--notranslate");
  if (!r->action_given && r->file == nullptr && r->ht_stats)
    r->act = ACT_NONE;
  bool needs_file = r->act != ACT_PRINT_OPTIONS && r->act != ACT_NONE;
  if (needs_file && r->file == nullptr)
    usage("%s", "no FILE given");
  if (!needs_file && r->file != nullptr)
    usage("this action takes no FILE: '%s'", r->file);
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

// As a compiler reports: through the diagnostic context, with the kinds the
// levels stand for.  A system-header warning is shown even in a system
// header.
bool context_diagnostic(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason, rich_location *richloc,
                        const char *msgid, va_list *ap) {
  if (level == CPP_DL_ICE && cpp_run_internal_error_hook != nullptr)
    cpp_run_internal_error_hook(msgid);
  if (the_run->drop_warnings && is_warning_level(level))
    return false;
  static const diagnostic_t kinds[] = {DK_WARNING, DK_WARNING, DK_PEDWARN, DK_ERROR, DK_ICE, DK_NOTE, DK_FATAL};
  static_assert(sizeof kinds / sizeof kinds[0] == CPP_DL_FATAL + 1, "one kind per level");
  bool saved = global_dc->dc_warn_system_headers;
  if (level == CPP_DL_WARNING_SYSHDR)
    global_dc->dc_warn_system_headers = true;
  bool ret = diagnostic_impl(richloc, 0, msgid, ap, kinds[level]);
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
  int marker_flag = 0;          // 1 enter, 2 return, 0 none
  unsigned empty_lines = 0;     // with -P: empty lines printed in a row
};

text_printer printer;

// Longest run of empty lines printed instead of a line marker.
const linenum_type max_gap_lines = 8;

void end_output_line() {
  if (printer.printed_on_line) {
    std::fputc('\n', out_stream);
    printer.printed_on_line = false;
    printer.src_line++;
    printer.empty_lines = 0;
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

// Moves the output to source line LINE: empty lines for a short gap, else a
// line marker; with -P at most one empty line.
void move_to_line(linenum_type line) {
  end_output_line();
  if (printer.marker_pending) {
    printer.marker_pending = false;
    print_marker(line);
    printer.src_line = line;
    return;
  }
  if (line > printer.src_line && line - printer.src_line <= max_gap_lines) {
    for (; printer.src_line < line; printer.src_line++)
      if (!the_run->no_markers || printer.empty_lines++ == 0)
        std::fputc('\n', out_stream);
  } else if (line != printer.src_line) {
    print_marker(line);
    if (the_run->no_markers && printer.empty_lines++ == 0)
      std::fputc('\n', out_stream);
  }
  printer.src_line = line;
}

// Prints the marker of a file change no line has shown yet.
void flush_pending_marker() {
  if (!printer.marker_pending)
    return;
  printer.marker_pending = false;
  print_marker(printer.to_line);
  printer.src_line = printer.to_line;
}

void cb_file_change(cpp_reader *, const line_map_ordinary *map) {
  if (map == nullptr)
    return;
  end_output_line();
  // A change that follows another at once still shows the first one: the
  // return to the includer before the next file is entered, an empty file.
  flush_pending_marker();
  printer.marker_flag = map->reason == LC_ENTER && !MAIN_FILE_P(map) ? 1 : map->reason == LC_LEAVE ? 2 : 0;
  printer.have_change = true;
  printer.to_file = map->to_file;
  printer.to_line = map->to_line;
  printer.sysp = map->sysp;
  printer.marker_pending = true;
}

// A new logical line starts a new output line; its first token gets no
// blank before it.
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
int action_text(cpp_reader *pfile) {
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
    if (printer.printed_on_line) {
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
    printer.printed_on_line = true;
    prev = token;
  }
  end_output_line();
  if (!fatal_seen)
    flush_pending_marker();
  return 0;
}

// Traditional mode: the text of each logical line the library returns, at
// the line where it began.
int action_text_trad(cpp_reader *pfile) {
  while (_cpp_read_logical_line_trad(pfile)) {
    if (fatal_seen)
      break;
    std::size_t len = (std::size_t)(pfile->out.cur - pfile->out.base);
    move_to_line((linenum_type)expand_location(pfile->out.first_line).line);
    if (len != 0) {
      std::fwrite(pfile->out.base, 1, len, out_stream);
      printer.printed_on_line = true;
    }
  }
  end_output_line();
  if (!fatal_seen)
    flush_pending_marker();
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

// Where the rule goes: -MF, else the output with -M and -MM, else FILE's
// base name with ".d".
FILE *open_deps_stream(const run &r) {
  if (r.deps_file)
    return std::fopen(r.deps_file, "w");
  if (r.deps_only)
    return out_stream;
  std::string base = lbasename(std::strcmp(r.file, "-") == 0 ? "stdin" : r.file);
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos)
    base.resize(dot);
  return std::fopen((base + ".d").c_str(), "w");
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
  if (r->builtins == BUILTINS_ALL)
    cpp_init_builtins(pfile, r->hosted);
  else if (r->builtins == BUILTINS_SPECIAL)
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

}  // namespace

// The whole program, callable more than once in a process (the fuzz target
// runs it per input): the state of one run starts afresh here and is
// released at its end.
int cpp_run_main(int argc, char **argv) {
  progname = lbasename(argv[0]);
  static bool context_ready = false;
  if (!context_ready) {
    diagnostic_initialize(global_dc, 0);
    diagnostic_color_init(global_dc);
    context_ready = true;
  }
  raw_error_count = 0;
  stacked_bytes = 0;
  fatal_seen = false;
  printer = text_printer();

  run r;
  the_run = &r;
  parse_command_line(&r, argc, argv);

  out_stream = stdout;
  if (r.output && !(out_stream = std::fopen(r.output, "w"))) {
    std::fprintf(stderr, "cpp-run: %s: %s\n", r.output, std::strerror(errno));
    return 1;
  }

  // A fresh line table with five range bits per location.
  line_table = new line_maps();
  linemap_init(line_table, BUILTINS_LOCATION);
  line_table->default_range_bits = 5;

  cpp_reader *pfile = cpp_create_reader(r.lang, nullptr, line_table);

  cpp_options *o = cpp_get_options(pfile);
  for (const setting &s : r.settings) {
    if (std::strncmp(s.arg, "--opt=", 6) == 0) {
      const char *name = s.arg + 6;
      const char *eq = std::strchr(name, '=');
      if (!set_field(o, find_field(name, (std::size_t)(eq - name)), eq + 1))
        usage("bad value in '%s'", s.arg);
      continue;
    }
    for (const flag_setting &f : flag_settings) {
      if (std::strcmp(s.arg, f.flag) != 0)
        continue;
      std::string list = f.fields;
      std::size_t pos = 0;
      while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos)
          comma = list.size();
        std::string item = list.substr(pos, comma - pos);
        std::size_t eq = item.find('=');
        set_field(o, find_field(item.c_str(), eq), item.c_str() + eq + 1);
        pos = comma + 1;
      }
    }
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

  int status = 0;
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
  if (r.deps_wanted && r.act == ACT_TEXT && status == 0) {
    deps_stream = open_deps_stream(r);
    if (deps_stream == nullptr) {
      std::fprintf(stderr, "cpp-run: cannot write the dependency rule: %s\n", std::strerror(errno));
      status = 1;
    }
  }
  cpp_finish(pfile, deps_stream);
  if (deps_stream && deps_stream != out_stream)
    std::fclose(deps_stream);
  cpp_destroy(pfile);
  free_include_chains();

  if (out_stream != stdout && std::fclose(out_stream) != 0) {
    std::fprintf(stderr, "cpp-run: %s: %s\n", r.output, std::strerror(errno));
    status = 1;
  }
  if (raw_error_count > 0 || diagnostic_kind_count(global_dc, DK_ERROR) > 0 ||
      diagnostic_kind_count(global_dc, DK_ICE) > 0 || diagnostic_kind_count(global_dc, DK_FATAL) > 0)
    status = status ? status : 1;
  std::fflush(stdout);
  delete line_table;
  line_table = nullptr;
  return status;
}

#ifndef CPP_RUN_NO_MAIN
int main(int argc, char **argv) { return cpp_run_main(argc, argv); }
#endif
