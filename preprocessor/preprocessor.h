// The preprocessor library's interface for its hosts: the reader, its
// options and hooks, tokens, identifier nodes, diagnostics levels, and every
// host entry point.  Included by hosts (the diagnostics' string-location
// lookup, test tools) and by the library itself; the library's internals
// are in preprocessor/internal.h.
#ifndef XOL_PREPROCESSOR_PREPROCESSOR_H
#define XOL_PREPROCESSOR_PREPROCESSOR_H

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>

#include "diagnostics/line-map.h"
#include "preprocessor/symtab.h"

struct cpp_reader;
struct cpp_buffer;
struct cpp_options;
struct cpp_token;
struct cpp_string;
struct cpp_callbacks;
struct cpp_dir;
struct cpp_macro;
struct _cpp_file;
struct deps;

// Token types, from the one list in cpp-ttype.def.  The fixed underlying
// type lets a header that must not include this one (diagnostics/input.h)
// declare the enumeration.
enum cpp_ttype : int {
#define OP(NAME, SPELLING) CPP_##NAME,
#define TK(NAME, CATEGORY) CPP_##NAME,
#include "preprocessor/cpp-ttype.def"
#undef OP
#undef TK
  N_TTYPES,
  // A value for the host's own use.
  CPP_KEYWORD,

  CPP_LAST_EQ = CPP_LSHIFT,
  CPP_FIRST_DIGRAPH = CPP_HASH,
  CPP_LAST_PUNCTUATOR = CPP_ATSIGN,
  CPP_LAST_CPP_OP = CPP_LESS_EQ
};
static_assert(N_TTYPES == 84, "cpp-ttype.def holds 84 token types");

// Language dialects, the rows of the language table.
enum c_lang {
#define LANG(NAME, ...) NAME,
#include "preprocessor/lang-defaults.def"
#undef LANG
  CLK_COUNT
};
static_assert(CLK_COUNT == 22, "lang-defaults.def holds 22 dialects");

// A literal's spelling or an interpreted string (its terminating NUL in the
// execution character set counted in len).
struct cpp_string {
  unsigned int len;
  const unsigned char *text;
};

// Token flags.
#define TF_WHITE_BEFORE (1 << 0)
#define TF_DIGRAPH (1 << 1)
#define TF_STRINGIFY (1 << 2)
#define TF_PASTE_AFTER (1 << 3)
#define TF_NAMED_OPERATOR (1 << 4)
#define TF_FALLTHROUGH_BEFORE (1 << 5)
#define TF_LINE_START (1 << 6)
#define TF_OP_DIGRAPH (1 << 8)
#define TF_OP_WHITE (1 << 9)
#define TF_NO_EXPAND (1 << 10)

enum cpp_token_fld_kind {
  CPP_TOKEN_FLD_NODE,
  CPP_TOKEN_FLD_SOURCE,
  CPP_TOKEN_FLD_STR,
  CPP_TOKEN_FLD_ARG_NO,
  CPP_TOKEN_FLD_TOKEN_NO,
  CPP_TOKEN_FLD_PRAGMA,
  CPP_TOKEN_FLD_NONE
};

struct cpp_macro_arg {
  unsigned int arg_no;
  struct cpp_hashnode *spelling;
};

// node and spelling differ only for an identifier spelled with UCNs.
struct cpp_identifier {
  struct cpp_hashnode *node;
  struct cpp_hashnode *spelling;
};

// A token.  Which member of val is live follows from type
// (cpp_token_val_index).
struct cpp_token {
  location_t src_loc;
  unsigned int type : 8;  // cpp_ttype
  unsigned short flags;
  union cpp_token_u {
    cpp_identifier node;
    cpp_token *source;
    cpp_string str;
    cpp_macro_arg macro_arg;
    unsigned int token_no;
    unsigned int pragma;
  } val;
};

// cppchar_t holds one character of any execution character set.
typedef unsigned int cppchar_t;
typedef int cppchar_signed_t;

enum cpp_normalize_level { normalized_KC = 0, normalized_C, normalized_identifier_C, normalized_none };

enum cpp_deps_style { DEPS_NONE = 0, DEPS_USER, DEPS_SYSTEM };

// The options, in the reader.  The defaults are cpp_create_reader's; the
// host changes them through cpp_get_options before cpp_post_options.
struct cpp_options {
  unsigned int tabstop;
  c_lang lang;
  unsigned char cplusplus;
  unsigned char cplusplus_comments;
  unsigned char objc;
  unsigned char discard_comments;
  unsigned char discard_comments_in_macro_exp;
  unsigned char trigraphs;
  unsigned char digraphs;
  unsigned char extended_numbers;
  unsigned char uliterals;
  unsigned char utf8_char_literals;
  unsigned char rliterals;
  unsigned char print_include_names;
  unsigned char cpp_warn_deprecated;
  unsigned char warn_comments;
  unsigned char warn_date_time;
  unsigned char warn_missing_include_dirs;
  unsigned char warn_trigraphs;  // 2 until cpp_post_options settles it
  unsigned char warn_multichar;
  unsigned char cpp_warn_traditional;
  unsigned char cpp_warn_long_long;
  unsigned char warn_endif_labels;
  unsigned char warn_num_sign_change;
  unsigned char warn_variadic_macros;
  unsigned char warn_builtin_macro_redefined;
  unsigned char cpp_warn_implicit_fallthrough;
  unsigned char remap;
  unsigned char dollars_in_ident;
  unsigned char extended_identifiers;
  unsigned char warn_dollars;
  unsigned char warn_undef;
  unsigned char warn_expansion_to_defined;
  unsigned char warn_unused_macros;
  unsigned char c99;
  unsigned char std;
  unsigned char cpp_pedantic;
  unsigned char preprocessed;
  unsigned char debug;
  unsigned char track_macro_expansion;
  unsigned char operator_names;
  unsigned char warn_cxx_operator_names;
  unsigned char traditional;
  unsigned char user_literals;
  unsigned char warn_literal_suffix;
  unsigned char ext_numeric_literals;
  unsigned char c11_identifiers;
  unsigned char binary_constants;
  unsigned char digit_separators;
  unsigned char va_opt;
  const char *narrow_charset;
  const char *wide_charset;  // null: chosen from wchar_precision
  const char *input_charset;
  cpp_normalize_level warn_normalize;
  bool warn_invalid_pch;
  bool restore_pch_deps;
  signed char cpp_warn_c90_c99_compat;  // -1: not set
  bool cpp_warn_cxx11_compat;
  struct {
    cpp_deps_style style;
    bool missing_files;
    bool phony_targets;
    bool ignore_main_file;
    bool need_preprocessor_output;
  } deps;
  // cpp_post_options holds 1 <= char_precision <= int_precision <=
  // precision <= 128 and char_precision <= wchar_precision <= 32.
  std::size_t precision;
  std::size_t char_precision;
  std::size_t int_precision;
  std::size_t wchar_precision;
  bool unsigned_char;
  bool unsigned_wchar;
  bool bytes_big_endian;
  unsigned char stdc_0_in_system_headers;
  bool directives_only;
  bool canonical_system_headers;
};

// Diagnostic levels and warning reasons handed to the diagnostic hook.
enum cpp_diagnostic_level {
  CPP_DL_WARNING = 0,
  CPP_DL_WARNING_SYSHDR,
  CPP_DL_PEDWARN,
  CPP_DL_ERROR,
  CPP_DL_ICE,
  CPP_DL_NOTE,
  CPP_DL_FATAL
};

enum cpp_warning_reason {
  CPP_W_NONE = 0,
  CPP_W_DEPRECATED,
  CPP_W_COMMENTS,
  CPP_W_MISSING_INCLUDE_DIRS,
  CPP_W_TRIGRAPHS,
  CPP_W_MULTICHAR,
  CPP_W_TRADITIONAL,
  CPP_W_LONG_LONG,
  CPP_W_ENDIF_LABELS,
  CPP_W_NUM_SIGN_CHANGE,
  CPP_W_VARIADIC_MACROS,
  CPP_W_BUILTIN_MACRO_REDEFINED,
  CPP_W_DOLLARS,
  CPP_W_UNDEF,
  CPP_W_UNUSED_MACROS,
  CPP_W_CXX_OPERATOR_NAMES,
  CPP_W_NORMALIZE,
  CPP_W_INVALID_PCH,
  CPP_W_WARNING_DIRECTIVE,
  CPP_W_LITERAL_SUFFIX,
  CPP_W_DATE_TIME,
  CPP_W_PEDANTIC,
  CPP_W_C90_C99_COMPAT,
  CPP_W_CXX11_COMPAT,
  CPP_W_EXPANSION_TO_DEFINED
};

// The host's hooks, all null after creation; a null hook is skipped,
// except diagnostic, which every message needs.
struct cpp_callbacks {
  void (*line_change)(cpp_reader *, const cpp_token *, int);
  void (*file_change)(cpp_reader *, const line_map_ordinary *);
  void (*dir_change)(cpp_reader *, const char *);
  void (*include)(cpp_reader *, location_t, const unsigned char *, const char *, int, const cpp_token **);
  void (*define)(cpp_reader *, location_t, cpp_hashnode *);
  void (*undef)(cpp_reader *, location_t, cpp_hashnode *);
  void (*ident)(cpp_reader *, location_t, const cpp_string *);
  void (*def_pragma)(cpp_reader *, location_t);
  int (*valid_pch)(cpp_reader *, const char *, int);
  void (*read_pch)(cpp_reader *, const char *, int, const char *);
  const char *(*missing_header)(cpp_reader *, const char *header, cpp_dir **);
  cpp_hashnode *(*macro_to_expand)(cpp_reader *, const cpp_token *);
  bool (*diagnostic)(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *);
  void (*used_define)(cpp_reader *, location_t, cpp_hashnode *);
  void (*used_undef)(cpp_reader *, location_t, cpp_hashnode *);
  void (*before_define)(cpp_reader *);
  void (*used)(cpp_reader *, location_t, cpp_hashnode *);
  int (*has_attribute)(cpp_reader *);
  void (*user_lazy_macro)(cpp_reader *, cpp_macro *, unsigned int);
  time_t (*get_source_date_epoch)(cpp_reader *);
  const char *(*get_suggestion)(cpp_reader *, const char *, const char *const *);
  void (*comment)(cpp_reader *, location_t, const unsigned char *, std::size_t);
  const char *(*remap_filename)(const char *);
};

// One directory of an include chain.
struct cpp_dir {
  cpp_dir *next;
  char *name;
  unsigned int len;
  unsigned char sysp;  // 0 user, 1 system, 2 system headers wrapped as C
  bool user_supplied_p;
  char *canonical_name;
  ino_t ino;
  dev_t dev;
  const char **name_map;  // null-terminated pairs, null until first needed
  char *(*construct)(const char *, cpp_dir *);
};

// Built-in macro kinds.
enum cpp_builtin_type {
  BT_SPECLINE = 0,
  BT_DATE,
  BT_FILE,
  BT_BASE_FILE,
  BT_INCLUDE_LEVEL,
  BT_TIME,
  BT_STDC,
  BT_PRAGMA,
  BT_TIMESTAMP,
  BT_COUNTER,
  BT_HAS_ATTRIBUTE
};

enum cpp_macro_kind { cmk_macro = 0, cmk_assert, cmk_traditional };

// One macro definition or assertion answer; the replacement tokens follow
// the fixed part in the same block.
struct cpp_macro {
  union cpp_parm_u {
    cpp_hashnode **params;  // a function-like macro's parameters
    cpp_macro *next;        // the next answer of an assertion
  } parm;
  location_t line;
  unsigned int count;
  unsigned short paramc;
  unsigned char lazy;
  unsigned int kind : 2;  // cpp_macro_kind
  unsigned int fun_like : 1;
  unsigned int variadic : 1;
  unsigned int syshdr : 1;
  unsigned int used : 1;
  unsigned int extra_tokens : 1;
  union cpp_exp_u {
    cpp_token tokens[1];
    const unsigned char *text;
  } exp;
};

// Identifier node types and flags.
enum node_type { NT_VOID = 0, NT_MACRO_ARG, NT_USER_MACRO, NT_BUILTIN_MACRO };
#define NT_MACRO_MASK NT_USER_MACRO

#define NF_NAMED_OPERATOR (1 << 0)
#define NF_POISONED (1 << 1)
#define NF_DIAGNOSE (1 << 2)
#define NF_WARN_REDEFINE (1 << 3)
#define NF_DISABLED (1 << 4)
#define NF_USED (1 << 5)
#define NF_CONDITIONAL (1 << 6)
#define NF_WARN_NAMED_OPERATOR (1 << 7)

// An identifier.  directive_index is the directive's number when
// is_directive is set, and for a named operator its operator type.
struct cpp_hashnode {
  ht_identifier ident;
  unsigned int is_directive : 1;
  unsigned int directive_index : 7;
  unsigned int rid_code : 8;
  unsigned int type : 2;  // node_type
  unsigned int flags : 8;
  union _cpp_hashnode_value {
    cpp_macro *macro;          // NT_USER_MACRO
    cpp_macro *answers;        // an assertion predicate
    cpp_builtin_type builtin;  // NT_BUILTIN_MACRO
    unsigned short arg_index;  // NT_MACRO_ARG: parameter number + 1
  } value;
};

inline cpp_hashnode *HT_NODE_TO_CPP(hashnode n) { return (cpp_hashnode *)n; }
inline hashnode CPP_HASHNODE_TO_HT(cpp_hashnode *n) { return &n->ident; }
inline const unsigned char *NODE_NAME(const cpp_hashnode *n) { return n->ident.str; }
inline unsigned int NODE_LEN(const cpp_hashnode *n) { return n->ident.len; }
inline bool cpp_macro_p(const cpp_hashnode *n) { return (n->type & NT_MACRO_MASK) != 0; }
inline bool cpp_user_macro_p(const cpp_hashnode *n) { return n->type == NT_USER_MACRO; }
inline bool cpp_builtin_macro_p(const cpp_hashnode *n) { return n->type == NT_BUILTIN_MACRO; }

// Visiting callback over identifiers.
typedef int (*cpp_cb)(cpp_reader *, cpp_hashnode *, void *);

// An #if value: high * 2^64 + low, trimmed to the precision.
struct cpp_num {
  unsigned long long high;
  unsigned long long low;
  bool unsignedp;
  bool overflow;
};

// Number classification.
#define CPP_N_CATEGORY 0x000F
#define CPP_N_INVALID 0x0000
#define CPP_N_INTEGER 0x0001
#define CPP_N_FLOATING 0x0002

#define CPP_N_WIDTH 0x00F0
#define CPP_N_SMALL 0x0010
#define CPP_N_MEDIUM 0x0020
#define CPP_N_LARGE 0x0040

#define CPP_N_RADIX 0x0F00
#define CPP_N_DECIMAL 0x0100
#define CPP_N_HEX 0x0200
#define CPP_N_OCTAL 0x0400
#define CPP_N_BINARY 0x0800

#define CPP_N_UNSIGNED 0x1000
#define CPP_N_IMAGINARY 0x2000
#define CPP_N_DFLOAT 0x4000
#define CPP_N_DEFAULT 0x8000

#define CPP_N_WIDTH_MD 0xF0000
#define CPP_N_MD_W 0x10000
#define CPP_N_MD_Q 0x20000

#define CPP_N_FRACT 0x100000
#define CPP_N_ACCUM 0x200000
#define CPP_N_FLOATN 0x400000
#define CPP_N_FLOATNX 0x800000
#define CPP_N_USERDEF 0x1000000
#define CPP_N_WIDTH_FLOATN_NX 0xF0000000
#define CPP_FLOATN_SHIFT 24

// Saved comments.
struct cpp_comment {
  char *comment;
  location_t sloc;
};

struct cpp_comment_table {
  cpp_comment *entries;
  int count;
  int allocated;
};

// Walks the source columns of one string token: m_loc is the location of
// the next column, m_offset_per_column the distance between two columns of
// its line map (0 when it has none).
class cpp_string_location_reader {
 public:
  cpp_string_location_reader(location_t src_loc, line_maps *line_table);
  source_range get_next();

 private:
  location_t m_loc;
  int m_offset_per_column;
  [[maybe_unused]] line_maps *m_line_table;  // the maps m_loc belongs to
};

// One source range per byte of an interpreted string, its NUL included.
class cpp_substring_ranges {
 public:
  cpp_substring_ranges();
  ~cpp_substring_ranges();
  cpp_substring_ranges(const cpp_substring_ranges &) = delete;
  cpp_substring_ranges &operator=(const cpp_substring_ranges &) = delete;

  int get_num_ranges() const { return m_num_ranges; }
  source_range get_range(int idx) const { return m_ranges[idx]; }
  void add_range(source_range range);
  void add_n_ranges(int num, cpp_string_location_reader &loc_reader);

 private:
  source_range *m_ranges;
  int m_num_ranges;
  int m_alloc_ranges;
};

// Reader and options.
cpp_reader *cpp_create_reader(c_lang lang, cpp_hash_table *table, line_maps *line_table);
void cpp_set_line_map(cpp_reader *pfile, line_maps *line_table);
void cpp_set_lang(cpp_reader *pfile, c_lang lang);
cpp_options *cpp_get_options(cpp_reader *pfile);
cpp_callbacks *cpp_get_callbacks(cpp_reader *pfile);
void cpp_set_callbacks(cpp_reader *pfile, cpp_callbacks *cb);
deps *cpp_get_deps(cpp_reader *pfile);
void cpp_post_options(cpp_reader *pfile);
void cpp_init_special_builtins(cpp_reader *pfile);
void cpp_init_builtins(cpp_reader *pfile, int hosted);
const char *cpp_named_operator2name(cpp_ttype type);
const char *cpp_read_main_file(cpp_reader *pfile, const char *fname);
void cpp_finish(cpp_reader *pfile, FILE *deps_stream);
void cpp_destroy(cpp_reader *pfile);

// Diagnostics; each returns what the diagnostic hook returned.
bool cpp_error(cpp_reader *pfile, cpp_diagnostic_level level, const char *msgid, ...);
bool cpp_warning(cpp_reader *pfile, cpp_warning_reason reason, const char *msgid, ...);
bool cpp_pedwarning(cpp_reader *pfile, cpp_warning_reason reason, const char *msgid, ...);
bool cpp_warning_syshdr(cpp_reader *pfile, cpp_warning_reason reason, const char *msgid, ...);
bool cpp_error_with_line(cpp_reader *pfile, cpp_diagnostic_level level, location_t src_loc, unsigned int column,
                         const char *msgid, ...);
bool cpp_warning_with_line(cpp_reader *pfile, cpp_warning_reason reason, location_t src_loc, unsigned int column,
                           const char *msgid, ...);
bool cpp_pedwarning_with_line(cpp_reader *pfile, cpp_warning_reason reason, location_t src_loc, unsigned int column,
                              const char *msgid, ...);
bool cpp_warning_with_line_syshdr(cpp_reader *pfile, cpp_warning_reason reason, location_t src_loc, unsigned int column,
                                  const char *msgid, ...);
bool cpp_error_at(cpp_reader *pfile, cpp_diagnostic_level level, location_t src_loc, const char *msgid, ...);
bool cpp_error_at(cpp_reader *pfile, cpp_diagnostic_level level, rich_location *richloc, const char *msgid, ...);
bool cpp_errno(cpp_reader *pfile, cpp_diagnostic_level level, const char *msgid);
bool cpp_errno_filename(cpp_reader *pfile, cpp_diagnostic_level level, const char *filename, location_t loc);

// Identifiers.
cpp_hashnode *cpp_lookup(cpp_reader *pfile, const unsigned char *str, unsigned int len);
int cpp_defined(cpp_reader *pfile, const unsigned char *str, int len);
void cpp_forall_identifiers(cpp_reader *pfile, cpp_cb cb, void *v);

// Character sets and literals.
void cpp_init_iconv(cpp_reader *pfile);
cppchar_t cpp_host_to_exec_charset(cpp_reader *pfile, cppchar_t c);
bool cpp_interpret_string(cpp_reader *pfile, const cpp_string *from, std::size_t count, cpp_string *to, cpp_ttype type);
bool cpp_interpret_string_notranslate(cpp_reader *pfile, const cpp_string *from, std::size_t count, cpp_string *to,
                                      cpp_ttype type);
cppchar_t cpp_interpret_charconst(cpp_reader *pfile, const cpp_token *token, unsigned int *pchars_seen, int *unsignedp);
const char *cpp_interpret_string_ranges(cpp_reader *pfile, const cpp_string *from,
                                        cpp_string_location_reader *loc_readers, std::size_t count,
                                        cpp_substring_ranges *out, cpp_ttype type);

// Tokens.
const cpp_token *cpp_get_token(cpp_reader *pfile);
const cpp_token *cpp_get_token_with_location(cpp_reader *pfile, location_t *loc);
const cpp_token *cpp_peek_token(cpp_reader *pfile, int index);
void cpp_scan_nooutput(cpp_reader *pfile);
bool cpp_sys_macro_p(cpp_reader *pfile);
int cpp_ideq(const cpp_token *token, const char *string);
cpp_token_fld_kind cpp_token_val_index(const cpp_token *tok);
void cpp_force_token_locations(cpp_reader *pfile, location_t loc);
void cpp_stop_forcing_token_locations(cpp_reader *pfile);
cpp_comment_table *cpp_get_comments(cpp_reader *pfile);

// Spelling and output.
unsigned int cpp_token_len(const cpp_token *token);
unsigned char *cpp_spell_token(cpp_reader *pfile, const cpp_token *token, unsigned char *buffer, bool forstring);
unsigned char *cpp_token_as_text(cpp_reader *pfile, const cpp_token *token);
const char *cpp_type2name(cpp_ttype type, unsigned char flags);
void cpp_output_token(const cpp_token *token, FILE *fp);
void cpp_output_line(cpp_reader *pfile, FILE *fp);
unsigned char *cpp_output_line_to_string(cpp_reader *pfile, const unsigned char *dir_name);
int cpp_avoid_paste(cpp_reader *pfile, const cpp_token *token1, const cpp_token *token2);
unsigned char *cpp_quote_string(unsigned char *dest, const unsigned char *src, unsigned int len);

// Include search and files.
void cpp_set_include_chains(cpp_reader *pfile, cpp_dir *quote, cpp_dir *bracket, int quote_ignores_source_dir);
void cpp_clear_file_cache(cpp_reader *pfile);
bool cpp_push_include(cpp_reader *pfile, const char *fname);
bool cpp_push_default_include(cpp_reader *pfile, const char *fname);
bool cpp_included(cpp_reader *pfile, const char *fname);
bool cpp_included_before(cpp_reader *pfile, const char *fname, location_t location);
void cpp_make_system_header(cpp_reader *pfile, int syshdr, int externc);
void cpp_change_file(cpp_reader *pfile, lc_reason reason, const char *new_name);
const char *cpp_get_path(_cpp_file *file);
cpp_dir *cpp_get_dir(_cpp_file *file);
cpp_buffer *cpp_get_buffer(cpp_reader *pfile);
_cpp_file *cpp_get_file(cpp_buffer *buffer);
cpp_buffer *cpp_get_prev(cpp_buffer *buffer);

// Definitions, assertions and buffers.
void cpp_define(cpp_reader *pfile, const char *str);
void cpp_define_formatted(cpp_reader *pfile, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void cpp_undef(cpp_reader *pfile, const char *macro);
void cpp_assert(cpp_reader *pfile, const char *str);
void cpp_unassert(cpp_reader *pfile, const char *str);
void cpp_undef_all(cpp_reader *pfile);
cpp_buffer *cpp_push_buffer(cpp_reader *pfile, const unsigned char *buffer, std::size_t len, int from_stage3);
const unsigned char *cpp_macro_definition(cpp_reader *pfile, cpp_hashnode *node);
void cpp_define_lazily(cpp_reader *pfile, cpp_hashnode *node, unsigned int num);

// Pragmas.
typedef void (*pragma_cb)(cpp_reader *);
void cpp_register_pragma(cpp_reader *pfile, const char *space, const char *name, pragma_cb handler,
                         bool allow_expansion);
void cpp_register_deferred_pragma(cpp_reader *pfile, const char *space, const char *name, unsigned int ident,
                                  bool allow_expansion, bool allow_name_expansion);

// #if arithmetic and number classification.
unsigned int cpp_classify_number(cpp_reader *pfile, const cpp_token *token, const char **ud_suffix,
                                 location_t virtual_location);
cpp_num cpp_interpret_integer(cpp_reader *pfile, const cpp_token *token, unsigned int type);
unsigned int cpp_interpret_float_suffix(cpp_reader *pfile, const char *s, std::size_t len);
unsigned int cpp_interpret_int_suffix(cpp_reader *pfile, const char *s, std::size_t len);
cpp_num cpp_num_sign_extend(cpp_num num, std::size_t precision);
cpp_ttype cpp_userdef_string_remove_type(cpp_ttype type);
cpp_ttype cpp_userdef_string_add_type(cpp_ttype type);
cpp_ttype cpp_userdef_char_remove_type(cpp_ttype type);
cpp_ttype cpp_userdef_char_add_type(cpp_ttype type);
bool cpp_userdef_string_p(cpp_ttype type);
bool cpp_userdef_char_p(cpp_ttype type);
const char *cpp_get_userdef_suffix(const cpp_token *tok);

#endif
