// The reader's life: creation, option fix-up, the language table, the
// built-in macros, the main file, the end of preprocessing and destruction.
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/xmalloc.h"

// One row of the language table: the 15 flags cpp_set_lang copies.
struct lang_flags {
  // The rows are filled by position from lang-defaults.def, so the order of these fields must
  // match the order of the values there. A new flag needs a column in each row and a copy in
  // cpp_set_lang.
  unsigned char c99;
  unsigned char cplusplus;
  unsigned char extended_numbers;
  unsigned char extended_identifiers;
  unsigned char c11_identifiers;
  unsigned char std;
  unsigned char digraphs;
  unsigned char uliterals;
  unsigned char rliterals;
  unsigned char user_literals;
  unsigned char binary_constants;
  unsigned char digit_separators;
  unsigned char trigraphs;
  unsigned char utf8_char_literals;
  unsigned char va_opt;
};

// LANG drops the dialect's name and keeps its values. Rows are found by index, so they must stand
// in the order of the c_lang enumerators; the assertion below checks only their number.
static const lang_flags lang_defaults[] = {
#define LANG(NAME, ...) {__VA_ARGS__},
#include "preprocessor/lang-defaults.def"
#undef LANG
};
static_assert(sizeof lang_defaults / sizeof lang_defaults[0] == CLK_COUNT, "one language row per dialect");

// Indexed by the third character of a trigraph. init_library fills nine entries; being static, the
// table starts out as zeros.
unsigned char _cpp_trigraph_map[256];

// Spelling, length without the terminator, and the token type the word stands for.
// mark_named_operators reads it from name to type, cpp_named_operator2name from type to name.
const named_operator operator_array[11] = {
    {"and", 3, CPP_AND_AND}, {"and_eq", 6, CPP_AND_EQ}, {"bitand", 6, CPP_AND},    {"bitor", 5, CPP_OR},
    {"compl", 5, CPP_COMPL}, {"not", 3, CPP_NOT},       {"not_eq", 6, CPP_NOT_EQ}, {"or", 2, CPP_OR_OR},
    {"or_eq", 5, CPP_OR_EQ}, {"xor", 3, CPP_XOR},       {"xor_eq", 6, CPP_XOR_EQ},
};

// The built-in macro rows.  cpp_init_special_builtins enters a prefix of
// them: the first 10 in traditional mode, 11 when __STDC__ is defined as an
// ordinary macro, all 12 when it is a built-in itself.
struct builtin_macro {
  const char *name;
  // Length without the terminator, 8 for "__TIME__"; both the lookup and the comparison in
  // _cpp_restore_special_builtin rely on it being exact.
  unsigned int len;
  cpp_builtin_type value;
  bool always_warn_if_redefined;
};

// The last two places are fixed: _Pragma and then __STDC__ are what cpp_init_special_builtins cuts
// off by shortening its count. A new row belongs above them unless it is to be dropped in the same
// cases.
static const builtin_macro builtin_array[] = {
    {"__TIMESTAMP__", 13, BT_TIMESTAMP, false},
    {"__TIME__", 8, BT_TIME, false},
    {"__DATE__", 8, BT_DATE, false},
    {"__FILE__", 8, BT_FILE, false},
    {"__BASE_FILE__", 13, BT_BASE_FILE, false},
    {"__LINE__", 8, BT_SPECLINE, true},
    {"__INCLUDE_LEVEL__", 17, BT_INCLUDE_LEVEL, true},
    {"__COUNTER__", 11, BT_COUNTER, true},
    {"__has_attribute", 15, BT_HAS_ATTRIBUTE, true},
    {"__has_cpp_attribute", 19, BT_HAS_ATTRIBUTE, true},
    {"_Pragma", 7, BT_PRAGMA, true},
    {"__STDC__", 8, BT_STDC, true},
};
static_assert(sizeof builtin_array / sizeof builtin_array[0] == 12, "twelve built-in rows");

// Set by the first cpp_create_reader; the process-wide tables it guards are
// filled without a lock (the library is used by one thread at a time).
static bool initialized;

static void init_library() {
  if (initialized)
    return;
  initialized = true;
  _cpp_init_lexer();
  static const struct {
    unsigned char from, to;
  } trigraphs[] = {{'=', '#'}, {'(', '['}, {')', ']'}, {'/', '\\'}, {'\'', '^'},
                   {'<', '{'}, {'!', '|'}, {'>', '}'}, {'-', '~'}};
  for (const auto &t : trigraphs)
    _cpp_trigraph_map[t.from] = t.to;
}

// Sets the dialect and the flags that follow from it, and leaves the other options as they are.
// The dialect indexes the table directly, so it must be below CLK_COUNT.
void cpp_set_lang(cpp_reader *pfile, c_lang lang) {
  const lang_flags *l = &lang_defaults[lang];
  cpp_options *o = &pfile->opts;
  o->lang = lang;
  o->c99 = l->c99;
  o->cplusplus = l->cplusplus;
  o->extended_numbers = l->extended_numbers;
  o->extended_identifiers = l->extended_identifiers;
  o->c11_identifiers = l->c11_identifiers;
  o->std = l->std;
  o->digraphs = l->digraphs;
  o->uliterals = l->uliterals;
  o->rliterals = l->rliterals;
  o->user_literals = l->user_literals;
  o->binary_constants = l->binary_constants;
  o->digit_separators = l->digit_separators;
  o->trigraphs = l->trigraphs;
  o->utf8_char_literals = l->utf8_char_literals;
  o->va_opt = l->va_opt;
}

// Builds a reader with default options, to be adjusted through cpp_get_options and then settled by
// cpp_post_options. A null table makes the reader create and own one. The line table is only
// borrowed: cpp_destroy does not free it.
cpp_reader *cpp_create_reader(c_lang lang, cpp_hash_table *table, line_maps *line_table) {
  init_library();

  // Zero-filled memory matters beyond this function: cpp_destroy frees pointers such as out.base
  // and macro_buffer without knowing whether they were ever set, and tests deps against null.
  cpp_reader *pfile = (cpp_reader *)xcalloc(1, sizeof(cpp_reader));
  std::memset(&pfile->base_context, 0, sizeof pfile->base_context);

  cpp_set_lang(pfile, lang);
  cpp_options *o = &pfile->opts;
  o->warn_multichar = 1;
  o->discard_comments = 1;
  o->discard_comments_in_macro_exp = 1;
  o->cpp_warn_deprecated = 1;
  // The value 2 means undecided; cpp_post_options replaces it once it is known whether trigraphs
  // are on.
  o->warn_trigraphs = 2;
  o->warn_endif_labels = 1;
  o->cpp_warn_c90_c99_compat = -1;
  o->cpp_warn_cxx11_compat = 0;
  o->warn_variadic_macros = 1;
  o->warn_builtin_macro_redefined = 1;
  o->cpp_warn_implicit_fallthrough = 0;
  o->warn_date_time = 0;
  o->cpp_warn_long_long = 0;
  o->dollars_in_ident = 1;
  o->warn_dollars = 1;
  o->tabstop = 8;
  // These four precisions are repeated in cpp_post_options as the fallback for invalid settings,
  // so a change here belongs there too.
  o->precision = 64;
  o->char_precision = 8;
  o->int_precision = 32;
  o->wchar_precision = 32;
  o->unsigned_char = false;
  o->unsigned_wchar = true;
  o->bytes_big_endian = true;
  o->track_macro_expansion = 2;
  o->operator_names = 1;
  o->warn_literal_suffix = 1;
  o->ext_numeric_literals = 1;
  o->canonical_system_headers = true;
  o->warn_normalize = normalized_C;
  o->narrow_charset = _cpp_default_encoding();
  o->wide_charset = nullptr;
  o->input_charset = _cpp_default_encoding();

  pfile->line_table = line_table;
  // The cast only removes const from a literal; the name must not be written to or freed.
  pfile->no_search_path.name = (char *)"";
  pfile->avoid_paste.type = CPP_PADDING;
  pfile->avoid_paste.val.source = nullptr;
  pfile->eof.type = CPP_EOF;
  pfile->eof.flags = 0;
  // A copy of the option as it stands now; changing discard_comments afterwards does not by itself
  // change this state.
  pfile->state.save_comments = !o->discard_comments;

  // The first run is part of the reader itself and only its token array is allocated, which is why
  // cpp_destroy treats it apart from the later runs.
  _cpp_init_tokenrun(&pfile->base_run, TOKENRUN_SIZE);
  pfile->cur_run = &pfile->base_run;
  pfile->cur_token = pfile->base_run.base;

  // The bottom of the context stack lies inside the reader. Its null prev is what ends the popping
  // loop in cpp_destroy.
  pfile->context = &pfile->base_context;
  pfile->base_context.c.macro = nullptr;
  pfile->base_context.prev = pfile->base_context.next = nullptr;
  pfile->a_buff = _cpp_get_buff(pfile, 0);
  pfile->u_buff = _cpp_get_buff(pfile, 0);
  pfile->pushed_macros = nullptr;
  pfile->forced_token_location = 0;
  pfile->source_date_epoch = (time_t)-2;

  _cpp_expand_op_stack(pfile);
  obstack_specify_allocation(&pfile->buffer_ob, 0, 0, xmalloc, std::free);

  _cpp_init_files(pfile);
  _cpp_init_hashtable(pfile, table);
  return pfile;
}

void cpp_set_line_map(cpp_reader *pfile, line_maps *line_table) { pfile->line_table = line_table; }

cpp_options *cpp_get_options(cpp_reader *pfile) { return &pfile->opts; }

// Gives access to the reader's own set, so changes through the pointer take effect directly,
// unlike changes to the struct once given to cpp_set_callbacks, which copies it.
cpp_callbacks *cpp_get_callbacks(cpp_reader *pfile) { return &pfile->cb; }

void cpp_set_callbacks(cpp_reader *pfile, cpp_callbacks *cb) { pfile->cb = *cb; }

// Made on first request and owned by the reader, which frees it in cpp_destroy; the caller only
// borrows it.
deps *cpp_get_deps(cpp_reader *pfile) {
  if (pfile->deps == nullptr)
    pfile->deps = deps_init();
  return pfile->deps;
}

// Precisions that every later division and byte split can rely on: a
// character of at least one bit, no wider than int or wchar_t, a wchar_t
// that fits in cppchar_t, and #if arithmetic within cpp_num's 128 bits.
static bool precisions_valid(const cpp_options *o) {
  // The defaults pass: 8 <= 32 <= 64 <= 128 for char, int and #if arithmetic, and 8 <= 32 <= 32
  // for wchar_t. A wchar_precision of 64 would fail the last test.
  return o->char_precision >= 1 && o->char_precision <= o->int_precision && o->int_precision <= o->precision &&
         o->precision <= 128 && o->char_precision <= o->wchar_precision && o->wchar_precision <= 32;
}

// Enters each operator word and stores its token type in directive_index, so "and" carries
// CPP_AND_AND. As that field otherwise serves directives, is_directive is cleared along with it.
static void mark_named_operators(cpp_reader *pfile, int flags) {
  for (const named_operator &n : operator_array) {
    cpp_hashnode *hp = cpp_lookup(pfile, (const unsigned char *)n.name, n.len);
    hp->flags |= flags;
    hp->is_directive = 0;
    hp->directive_index = n.value;
  }
}

// Settles options that depend on one another, so it has to run after the caller has made its
// choices; a later change to them is not followed up here.
void cpp_post_options(cpp_reader *pfile) {
  cpp_options *o = &pfile->opts;

  if (!precisions_valid(o)) {
    cpp_error(pfile, CPP_DL_ICE, "invalid precision settings");
    // All four are reset, not just the offending one, because validity is a relation between them.
    o->precision = 64;
    o->char_precision = 8;
    o->int_precision = 32;
    o->wchar_precision = 32;
  }

  if (o->cplusplus)
    o->cpp_warn_traditional = 0;

  if (o->preprocessed) {
    // With directives_only set, expansion is left as it was, even though the input counts as
    // preprocessed.
    if (!o->directives_only)
      pfile->state.prevent_expansion = 1;
    o->traditional = 0;
  }

  // An undecided setting becomes the opposite of trigraphs: warn where they are not replaced, stay
  // quiet where they are. An explicit 0 or 1 is kept.
  if (o->warn_trigraphs == 2)
    o->warn_trigraphs = !o->trigraphs;

  // Reached only for input that is not preprocessed, since the step above clears traditional
  // otherwise. It overrides both the dialect's trigraph flag and the warning just worked out.
  if (o->traditional) {
    o->trigraphs = 0;
    o->warn_trigraphs = 0;
  }

  int flags = 0;
  // Outside C++, or with operator_names off, flags stays 0 and the table is not touched, so "and"
  // and the others get no operator marking.
  if (o->cplusplus && o->operator_names) {
    flags |= NF_NAMED_OPERATOR;
    if (o->warn_cxx_operator_names)
      flags |= NF_DIAGNOSE | NF_WARN_NAMED_OPERATOR;
  }
  if (flags != 0)
    mark_named_operators(pfile, flags);
}

// Gives the word for an operator token, "and_eq" for CPP_AND_EQ, or null for a type that has none.
// The string is static and must not be freed.
const char *cpp_named_operator2name(cpp_ttype type) {
  for (const named_operator &n : operator_array)
    if (n.value == type)
      return n.name;
  return nullptr;
}

// Options and callbacks must be in place before this runs, as they decide which rows are entered.
// The full 12 need a non-traditional mode with stdc_0_in_system_headers set and std clear.
void cpp_init_special_builtins(cpp_reader *pfile) {
  std::size_t n = sizeof builtin_array / sizeof builtin_array[0];
  if (CPP_OPTION(pfile, traditional))
    n -= 2;
  else if (!CPP_OPTION(pfile, stdc_0_in_system_headers) || CPP_OPTION(pfile, std))
    n--;

  // Both BT_HAS_ATTRIBUTE rows need the has_attribute callback to answer them. Without it, or in
  // assembler, they are skipped and their names are not made macros here.
  bool skip_has_attribute = CPP_OPTION(pfile, lang) == CLK_ASM || pfile->cb.has_attribute == nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const builtin_macro *b = &builtin_array[i];
    if (b->value == BT_HAS_ATTRIBUTE && skip_has_attribute)
      continue;
    cpp_hashnode *hp = cpp_lookup(pfile, (const unsigned char *)b->name, b->len);
    hp->type = NT_BUILTIN_MACRO;
    if (b->always_warn_if_redefined)
      hp->flags |= NF_WARN_REDEFINE;
    hp->value.builtin = b->value;
  }
}

// Turns a name back into its built-in macro, setting the same node fields as
// cpp_init_special_builtins but searching the whole array. A name that matches no row changes
// nothing.
void _cpp_restore_special_builtin(cpp_reader *pfile, def_pragma_macro *c) {
  std::size_t len = std::strlen(c->name);
  for (const builtin_macro &b : builtin_array)
    if (b.len == len && std::memcmp(c->name, b.name, len + 1) == 0) {
      cpp_hashnode *hp = cpp_lookup(pfile, (const unsigned char *)b.name, b.len);
      hp->type = NT_BUILTIN_MACRO;
      if (b.always_warn_if_redefined)
        hp->flags |= NF_WARN_REDEFINE;
      hp->value.builtin = b.value;
    }
}

// Enters the special built-ins and then defines the ordinary macros that describe the dialect. It
// reads the settled options, so cpp_set_lang and cpp_post_options come first.
void cpp_init_builtins(cpp_reader *pfile, int hosted) {
  cpp_init_special_builtins(pfile);
  c_lang lang = CPP_OPTION(pfile, lang);

  // Must stay the exact counterpart of the count in cpp_init_special_builtins: outside traditional
  // mode __STDC__ is either this plain macro or the built-in row, not both. In traditional mode it
  // is neither.
  if (!CPP_OPTION(pfile, traditional) && (!CPP_OPTION(pfile, stdc_0_in_system_headers) || CPP_OPTION(pfile, std)))
    _cpp_define_builtin(pfile, "__STDC__ 1");

  // The branches test exact dialects, so a new C++ dialect needs its own branch or it falls
  // through to 199711L.
  if (CPP_OPTION(pfile, cplusplus)) {
    if (lang == CLK_CXX2A || lang == CLK_ZUBCXX2A)
      _cpp_define_builtin(pfile, "__cplusplus 201709L");
    else if (lang == CLK_CXX17 || lang == CLK_ZUBCXX17)
      _cpp_define_builtin(pfile, "__cplusplus 201703L");
    else if (lang == CLK_CXX14 || lang == CLK_ZUBCXX14)
      _cpp_define_builtin(pfile, "__cplusplus 201402L");
    else if (lang == CLK_CXX11 || lang == CLK_ZUBCXX11)
      _cpp_define_builtin(pfile, "__cplusplus 201103L");
    else
      _cpp_define_builtin(pfile, "__cplusplus 199711L");
  } else if (lang == CLK_ASM) {
    _cpp_define_builtin(pfile, "__ASSEMBLER__ 1");
  } else if (lang == CLK_STDC94) {
    _cpp_define_builtin(pfile, "__STDC_VERSION__ 199409L");
  } else if (lang == CLK_STDC2X || lang == CLK_ZUBC2X) {
    _cpp_define_builtin(pfile, "__STDC_VERSION__ 202000L");
  } else if (lang == CLK_STDC17 || lang == CLK_ZUBC17) {
    _cpp_define_builtin(pfile, "__STDC_VERSION__ 201710L");
  } else if (lang == CLK_STDC11 || lang == CLK_ZUBC11) {
    _cpp_define_builtin(pfile, "__STDC_VERSION__ 201112L");
  } else if (CPP_OPTION(pfile, c99)) {
    // Catches the dialects with the c99 flag that no branch above has claimed. A C dialect without
    // that flag gets no __STDC_VERSION__ at all.
    _cpp_define_builtin(pfile, "__STDC_VERSION__ 199901L");
  }

  // The two oldest C++ dialects are left out even if their uliterals flag is set.
  if (CPP_OPTION(pfile, uliterals) && !(CPP_OPTION(pfile, cplusplus) && (lang == CLK_ZUBCXX || lang == CLK_CXX98))) {
    _cpp_define_builtin(pfile, "__STDC_UTF_16__ 1");
    _cpp_define_builtin(pfile, "__STDC_UTF_32__ 1");
  }

  // Defined in both cases, so that a program can test its value and not just its presence.
  _cpp_define_builtin(pfile, hosted ? "__STDC_HOSTED__ 1" : "__STDC_HOSTED__ 0");

  if (CPP_OPTION(pfile, objc))
    _cpp_define_builtin(pfile, "__OBJC__ 1");
}

// Preprocessed input may record its working directory as a line marker on
// its second line, naming the directory followed by two slashes.
// The next token of the line after the "#" looked at; at the end of the
// line the end-of-line token is taken back at once (outside a directive
// the line simply ends), and null is the result.  Lexed outside directive
// mode the token could come from a later line, and backing up over a fresh
// line's start is not possible.
static const cpp_token *lex_on_line(cpp_reader *pfile) {
  pfile->state.in_directive = 1;
  const cpp_token *token = _cpp_lex_direct(pfile);
  pfile->state.in_directive = 0;
  if (token->type != CPP_EOF)
    return token;
  pfile->cur_token--;
  return nullptr;
}

// Expects a hash, a number and a string on one line. If a step fails, the tokens read so far are
// backed up so that they are lexed again as ordinary input; on success they stay consumed.
static void read_original_directory(cpp_reader *pfile) {
  const cpp_token *hash = _cpp_lex_direct(pfile);
  if (hash->type != CPP_HASH) {
    _cpp_backup_tokens(pfile, 1);
    return;
  }
  const cpp_token *token = lex_on_line(pfile);
  if (token == nullptr || token->type != CPP_NUMBER) {
    // At the end of the line lex_on_line has already taken its token back, leaving only the hash
    // to return; otherwise the hash and the wrong token both go back.
    _cpp_backup_tokens(pfile, token == nullptr ? 1 : 2);
    return;
  }
  token = lex_on_line(pfile);
  // The spelling includes its quotes. For "/src//" len is 8, the closing quote is at index 7 and
  // the slashes are at 6 and 5. The minimum of 5 allows two quotes, two slashes and one character
  // of directory.
  if (token == nullptr || token->type != CPP_STRING ||
      !(token->val.str.len >= 5 && token->val.str.text[token->val.str.len - 2] == '/' &&
        token->val.str.text[token->val.str.len - 3] == '/')) {
    _cpp_backup_tokens(pfile, token == nullptr ? 2 : 3);
    return;
  }

  if (pfile->cb.dir_change) {
    // The text between the opening quote and the two slashes.
    std::size_t len = token->val.str.len - 4;
    // For "/src//" this copies 8 - 4 = 4 characters, /src. The token text has no terminator at
    // that place, hence the copy. It is freed right after the call, so a callback that wants to
    // keep the name must duplicate it.
    char *debugdir = (char *)xmalloc(len + 1);
    std::memcpy(debugdir, token->val.str.text + 1, len);
    debugdir[len] = '\0';
    pfile->cb.dir_change(pfile, debugdir);
    std::free(debugdir);
  }
}

// Finds and stacks the main file, and returns its name or null if it could not be opened or read.
// For preprocessed input a leading line marker is handled here, so the name returned may be that
// of the original source and not fname.
const char *cpp_read_main_file(cpp_reader *pfile, const char *fname) {
  if (CPP_OPTION(pfile, deps.style) != DEPS_NONE) {
    if (pfile->deps == nullptr)
      pfile->deps = deps_init();
    deps_add_default_target(pfile->deps, fname);
  }

  pfile->main_file = _cpp_find_file(pfile, fname, &pfile->no_search_path, false, 0, false, 0);
  if (_cpp_find_failed(pfile->main_file))
    return nullptr;

  // A file found but not read (too large, unreadable) is not stacked:
  // there is no main buffer to go on with.
  if (!_cpp_stack_file(pfile, pfile->main_file, false, 0))
    return nullptr;

  if (!CPP_OPTION(pfile, preprocessed))
    return fname;

  // A leading line marker is handled at once, and may be followed by the
  // working-directory marker.
  const cpp_token *token = _cpp_lex_direct(pfile);
  bool handled = false;
  if (token->type == CPP_HASH) {
    // Directive mode keeps the look ahead on the hash's own line. The token is then backed up,
    // because _cpp_handle_directive reads it again itself.
    pfile->state.in_directive = 1;
    const cpp_token *next = _cpp_lex_direct(pfile);
    _cpp_backup_tokens(pfile, 1);
    pfile->state.in_directive = 0;
    if (next->type == CPP_NUMBER && _cpp_handle_directive(pfile, (token->flags & TF_WHITE_BEFORE) != 0))
      handled = true;
  }
  // If no marker was handled, the first token, hash or not, goes back for the normal reading to
  // find. The directory marker is looked for only after a line marker.
  if (handled)
    read_original_directory(pfile);
  else
    _cpp_backup_tokens(pfile, 1);

  return LINEMAPS_LAST_ORDINARY_MAP(pfile->line_table)->to_file;
}

// Ends the run but not the reader: cpp_destroy is still needed. Dependencies are written only if a
// style is chosen and a stream is given; a null stream skips them.
void cpp_finish(cpp_reader *pfile, FILE *deps_stream) {
  if (CPP_OPTION(pfile, warn_unused_macros))
    cpp_forall_identifiers(pfile, _cpp_warn_if_unused_macro, nullptr);

  while (pfile->buffer)
    _cpp_pop_buffer(pfile);

  if (CPP_OPTION(pfile, deps.style) != DEPS_NONE && deps_stream) {
    deps *d = cpp_get_deps(pfile);
    deps_write(d, deps_stream, 72);
    if (CPP_OPTION(pfile, deps.phony_targets))
      deps_phony_targets(d, deps_stream);
  }

  if (CPP_OPTION(pfile, print_include_names))
    _cpp_report_missing_guards(pfile);
}

// Frees a list of blocks linked through their first word.
static void free_block_list(void *block) {
  // The link must be read before its block is freed. It is copied out with memcpy because the
  // blocks are untyped here.
  for (void *next; block != nullptr; block = next) {
    std::memcpy(&next, block, sizeof next);
    std::free(block);
  }
}

// Releases what the reader owns and then the reader itself. Whatever the caller got from it, such
// as options, callbacks or dependencies, is invalid afterwards.
void cpp_destroy(cpp_reader *pfile) {
  std::free(pfile->op_stack);

  // A run that stopped inside an expansion leaves its contexts.
  while (pfile->context->prev != nullptr)
    _cpp_pop_context(pfile);

  while (pfile->buffer != nullptr)
    _cpp_pop_buffer(pfile);

  std::free(pfile->out.base);
  std::free(pfile->trad_held.text);
  std::free(pfile->trad_held.lines);
  std::free(pfile->macro_buffer);
  if (pfile->deps)
    deps_free(pfile->deps);
  // Comes after the buffers have been popped, since it releases the whole obstack at once.
  obstack_free(&pfile->buffer_ob, nullptr);

  _cpp_destroy_hashtable(pfile);
  _cpp_cleanup_files(pfile);
  _cpp_destroy_iconv(pfile);

  _cpp_free_buff(pfile->a_buff);
  _cpp_free_buff(pfile->u_buff);
  _cpp_free_buff(pfile->free_buffs);
  std::free(pfile->spare_notes);
  for (void *list : pfile->free_arg_blocks)
    free_block_list(list);
  for (void *list : pfile->free_arg_records)
    free_block_list(list);

  // The next pointer is saved before the run is freed. base_run is part of the reader, so only its
  // token array is freed here.
  for (tokenrun *run = &pfile->base_run, *runn; run; run = runn) {
    runn = run->next;
    std::free(run->base);
    if (run != &pfile->base_run)
      std::free(run);
  }

  // Starts after base_context, which goes with the reader and must not be freed on its own.
  for (cpp_context *context = pfile->base_context.next, *contextn; context; context = contextn) {
    contextn = context->next;
    std::free(context);
  }

  // Each comment's text is a separate allocation and must go before the array that points to it.
  for (int i = 0; i < pfile->comments.count; ++i)
    std::free(pfile->comments.entries[i].comment);
  std::free(pfile->comments.entries);

  // Macros pushed and still on this list at the end; each record owns its name and definition, and
  // a null definition is harmless to free.
  for (def_pragma_macro *pmacro = pfile->pushed_macros, *next; pmacro; pmacro = next) {
    next = pmacro->next;
    std::free(pmacro->name);
    std::free(pmacro->definition);
    std::free(pmacro);
  }

  // Last, because the loops above still read their list heads and counts from the reader.
  std::free(pfile);
}
