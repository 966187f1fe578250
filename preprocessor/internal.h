// The preprocessor library's internals: the reader record and the records
// it embeds, and the _cpp_ entry points the library's files call in one
// another.  Included only by the library's own files (and by white-box
// tests of them), never by a host.
#ifndef XOL_PREPROCESSOR_INTERNAL_H
#define XOL_PREPROCESSOR_INTERNAL_H

#include <sys/stat.h>
#include <sys/types.h>

#include <iconv.h>

#include "preprocessor/preprocessor.h"
#include "preprocessor/mkdeps.h"
#include "support/hashtab.h"
#include "support/obstack.h"

struct directive;
struct pragma_entry;
struct if_stack;
struct cpp_file_hash_entry;
struct file_hash_entry_pool;
struct cpp_savedstate;

// The lexer's mode flags.
struct lexer_state {
  unsigned char in_directive;
  unsigned char directive_wants_padding;
  unsigned char skipping;
  unsigned char angled_headers;
  unsigned char in_expression;
  unsigned char save_comments;
  unsigned char va_args_ok;
  unsigned char poisoned_ok;
  unsigned char prevent_expansion;  // a counter
  unsigned char parsing_args;       // 0, 1 looking for "(", 2 collecting
  unsigned char in__has_include__;
  unsigned char discarding_output;
  unsigned int skip_eval;  // > 0 inside an operand whose value cannot matter
  unsigned char in_deferred_pragma;
  unsigned char pragma_allow_expansion;
};

// A scratch buffer.  The record sits at the end of its own allocation,
// right after the data [base, limit), so freeing base frees both; cur is
// the first unused byte.
struct _cpp_buff {
  _cpp_buff *next;
  unsigned char *base, *cur, *limit;
};

inline std::size_t BUFF_ROOM(const _cpp_buff *b) { return (std::size_t)(b->limit - b->cur); }
inline unsigned char *BUFF_FRONT(const _cpp_buff *b) { return b->cur; }
inline unsigned char *BUFF_LIMIT(const _cpp_buff *b) { return b->limit; }

// A run of token slots; the reader embeds the first, and further runs are
// kept for reuse once made.
struct tokenrun {
  tokenrun *next, *prev;
  cpp_token *base, *limit;
};

// Tokens of a run: the first run holds this many, and so do later ones.
const unsigned int TOKENRUN_SIZE = 250;

// A change the line reader made to a logical line, at pos.
struct _cpp_line_note {
  const unsigned char *pos;
  unsigned int type;
};

enum context_tokens_kind { TOKENS_KIND_INDIRECT = 0, TOKENS_KIND_DIRECT, TOKENS_KIND_EXTENDED };

// The state of an extended macro context: one virtual location per token.
struct macro_context {
  cpp_hashnode *macro_node;
  location_t *virt_locs;
  location_t *cur_virt_loc;
};

// A token or a pointer to one, as the context kinds hold them.
union utoken {
  const cpp_token *token;
  const cpp_token **ptoken;
};

// One level of the macro-context stack.  The reader embeds the bottom one,
// which reads from the lexer and has no prev.
struct cpp_context {
  cpp_context *next, *prev;
  union {
    struct {
      union utoken first;
      union utoken last;
    } iso;
    struct {
      const unsigned char *cur;
      const unsigned char *rlimit;
    } trad;
  } u;
  _cpp_buff *buff;
  union {
    macro_context *mc;
    cpp_hashnode *macro;
  } c;
  context_tokens_kind tokens_kind;
  // The storage c.mc points to in an extended context: one record per
  // context, so an expansion costs no allocation of its own.
  macro_context mc_storage;
};

// The reader's special nodes.
struct spec_nodes {
  cpp_hashnode *n_defined;
  cpp_hashnode *n_true;
  cpp_hashnode *n_false;
  cpp_hashnode *n__VA_ARGS__;
  cpp_hashnode *n__VA_OPT__;
  cpp_hashnode *n__has_include__;
  cpp_hashnode *n__has_include_next__;
};

// A growing output text of the character-set layer: len bytes used of
// asize allocated.
struct _cpp_strbuf {
  unsigned char *text;
  std::size_t asize;
  std::size_t len;
};

typedef bool (*convert_f)(iconv_t, const unsigned char *, std::size_t, _cpp_strbuf *);

// One execution (or input) character-set converter.  For a built-in
// converter cd holds its byte-order flag instead of a descriptor.
struct cset_converter {
  convert_f func;
  iconv_t cd;
  int width;
};

// Normalisation state of one identifier or number; level only ever moves
// towards normalized_none.
struct normalize_state {
  cppchar_t previous;
  unsigned char prev_class;
  cpp_normalize_level level;
};

// One input buffer (the stack of them is the reader's buffer field).
struct cpp_buffer {
  const unsigned char *cur;
  const unsigned char *line_base;
  const unsigned char *next_line;
  const unsigned char *buf;
  const unsigned char *rlimit;
  const unsigned char *to_free;
  _cpp_line_note *notes;
  unsigned int cur_note;
  unsigned int notes_used;
  unsigned int notes_cap;
  cpp_buffer *prev;
  _cpp_file *file;
  const unsigned char *timestamp;
  struct if_stack *if_stack;
  bool need_line;
  // The line reader has rewritten some of the text (a splice, a trigraph,
  // a carriage return at a line end).
  bool text_edited;
  // The text is lent to the source-line cache: a line is saved as it was
  // before it is first rewritten.
  bool save_edits;
  unsigned int warned_cplusplus_comments : 1;
  unsigned int from_stage3 : 1;
  unsigned int return_at_eof : 1;
  unsigned int warned_if_nesting : 1;  // "#if nested too deeply" was given
  // The text of one token, made by a paste or a built-in macro, lexed in
  // place of the buffer below: set by its maker right after the push.
  // Lexing never reads on past its end, and a newline inside it (a raw
  // string's) starts no line of the file below.
  unsigned int one_token : 1;
  unsigned char sysp;
  cpp_dir *dir;
  cset_converter input_cset_desc;
};

// A macro saved by the push pragma, newest first on the reader's list.
struct def_pragma_macro {
  def_pragma_macro *next;
  char *name;
  unsigned char *definition;  // null when none
  location_t line;
  unsigned int syshdr : 1;
  unsigned int used : 1;
  unsigned int is_undef : 1;
  unsigned int is_builtin : 1;
};

// A line that traditional mode read past while a function-like macro's
// name waited for its "(": where its text starts in cpp_reader::trad_held
// and where it began in the source.
struct trad_held_line {
  std::size_t start;
  location_t line;
};

// One entry of the #if operator stack.
struct op {
  const cpp_token *token;
  cpp_num value;
  location_t loc;
  cpp_ttype op;
};

// Entries of the #if operator stack a new reader starts with.
const std::size_t OP_STACK_INITIAL = 20;

// Size classes of the reader's free lists for macro arguments: token
// arrays of up to 16 << (ARG_BLOCK_CLASSES - 1) entries are kept (larger
// ones are rare and go back to the heap), and argument records for up to
// 65535 parameters, the most a macro has.
const unsigned int ARG_BLOCK_CLASSES = 12;
const unsigned int ARG_RECORD_CLASSES = 17;

enum include_type { IT_INCLUDE = 0, IT_INCLUDE_NEXT, IT_IMPORT, IT_CMDLINE, IT_DEFAULT };

// The reader: every piece of preprocessing state.  Field order follows the
// roles: buffers, lexer, contexts, files, tokens, converters, then the
// host's hooks, tables and options.
struct cpp_reader {
  cpp_buffer *buffer;
  cpp_buffer *overlaid_buffer;
  lexer_state state;
  line_maps *line_table;
  location_t directive_line;

  _cpp_buff *a_buff;
  _cpp_buff *u_buff;
  _cpp_buff *free_buffs;
  // The line-note array of the last popped buffer, handed to the next
  // pushed one: tokens lexed from text (pastes, built-in macros) push a
  // buffer each, and each would otherwise allocate its notes anew.
  _cpp_line_note *spare_notes;
  unsigned int spare_notes_cap;
  // Macro arguments' token arrays and argument records, free for reuse:
  // one list per size class, linked through the blocks' first word (see
  // arg_array_get in macro.cc).
  void *free_arg_blocks[ARG_BLOCK_CLASSES];
  void *free_arg_records[ARG_RECORD_CLASSES];

  cpp_context base_context;
  cpp_context *context;

  const struct directive *directive;
  cpp_token directive_result;

  location_t invocation_location;
  cpp_hashnode *top_most_macro_node;
  bool about_to_expand_macro_p;

  cpp_dir *quote_include;
  cpp_dir *bracket_include;
  cpp_dir no_search_path;

  _cpp_file *all_files;
  _cpp_file *main_file;

  htab *file_hash;
  htab *dir_hash;
  file_hash_entry_pool *file_hash_entries;
  htab *nonexistent_file_hash;
  obstack nonexistent_file_ob;

  bool quote_ignores_source_dir;
  bool seen_once_only;
  // Non-zero while a file is looked up only to learn whether it exists
  // (the dependency pragma): a failure is then the caller's to report.
  // Raised and lowered around one _cpp_find_file call.
  unsigned char quiet_file_lookups;
  // Set once "#include nested too deeply" has been reported: from then on
  // every include directive is skipped, so that a file including itself at
  // two places ends at once instead of branching under the depth limit.
  bool include_depth_reported;

  const cpp_hashnode *mi_cmacro;
  const cpp_hashnode *mi_ind_cmacro;
  bool mi_valid;

  // cur_token lies in cur_run; tokens before it in the run stay valid
  // while keep_tokens is non-zero.
  cpp_token *cur_token;
  tokenrun base_run, *cur_run;
  unsigned int lookaheads;
  unsigned int keep_tokens;

  unsigned char *macro_buffer;
  unsigned int macro_buffer_len;

  cset_converter narrow_cset_desc;
  cset_converter utf8_cset_desc;
  cset_converter char16_cset_desc;
  cset_converter char32_cset_desc;
  cset_converter wide_cset_desc;

  const unsigned char *date;
  const unsigned char *time;
  time_t source_date_epoch;  // -2 until the epoch hook has been asked

  cpp_token avoid_paste;
  cpp_token eof;

  struct deps *deps;

  obstack hash_ob;
  obstack buffer_ob;

  pragma_entry *pragmas;

  cpp_callbacks cb;

  cpp_hash_table *hash_table;

  // op_stack .. op_limit is the #if operator stack.
  op *op_stack, *op_limit;

  cpp_options opts;

  struct spec_nodes spec_nodes;

  bool our_hashtable;

  struct {
    unsigned char *base;
    unsigned char *limit;
    unsigned char *cur;
    location_t first_line;
  } out;

  // Traditional mode: a function-like macro's name at the end of a line
  // makes the scanner read on for a "(".  While it does, lines[0 .. count)
  // record each line end it passed (its output offset, and the line that
  // began there).  When no "(" comes the name's line is returned alone and
  // the lines read past are moved to text, to be returned after it one by
  // one as they were scanned: entry i is text[lines[i].start ..
  // lines[i + 1].start), the last one up to len, and next is the first not
  // returned yet.  With resume set the last entry is only the start of a
  // line whose scan goes on at the buffer's cur; at_line_start says that
  // cur is the line's first character, where a "#" starts a directive.
  // Filled by the scanner, emptied by _cpp_read_logical_line_trad; the
  // storage is kept for the next time.
  struct {
    unsigned char *text;
    std::size_t len, size;
    trad_held_line *lines;
    std::size_t count, alloc, next;
    const unsigned char *line_start;  // of the last line passed into
    bool resume, at_line_start;
  } trad_held;

  const unsigned char *saved_cur, *saved_rlimit, *saved_line_base;

  cpp_savedstate *savedstate;

  unsigned int counter;

  cpp_comment_table comments;

  def_pragma_macro *pushed_macros;

  // Nesting of _Pragma run from inside _Pragma, at most
  // MAX_PRAGMA_OPERATOR_DEPTH (directives.cc), and whether the outermost
  // one reported the limit.
  unsigned int pragma_operator_depth;
  bool pragma_depth_reported;

  location_t forced_token_location;

  // The test-only expansion budget (_cpp_macro_token_budget): the counter
  // when this reader first expanded a macro, and whether it was used up.
  bool budget_started;
  // Nesting of argument pre-expansion, at most MAX_ARG_EXPANSION_DEPTH
  // (macro.cc), and whether the outermost expansion reported the limit.
  unsigned int arg_expansion_depth;
  bool arg_depth_reported;
  // Set while a traditional built-in's argument nested too deeply is
  // unwound: the levels outside it take 0 without asking the hook again.
  bool trad_arg_too_deep;
  // Bytes of replacement text traditional mode has pushed, counted against
  // the same test-only budget.
  unsigned long trad_budget_used;
  bool budget_exhausted;
  unsigned budget_base;
};

// Options of the reader, by the names the library's code reads them.
#define CPP_OPTION(PFILE, OPTION) ((PFILE)->opts.OPTION)
#define CPP_PEDANTIC(PF) CPP_OPTION(PF, cpp_pedantic)
#define CPP_WTRADITIONAL(PF) CPP_OPTION(PF, cpp_warn_traditional)

// The trigraph map: for the third character of a trigraph, the character
// it stands for, else 0.  Filled by the first cpp_create_reader.
extern unsigned char _cpp_trigraph_map[256];

// The named operators, in the order cpp_named_operator2name searches them.
struct named_operator {
  const char *name;
  unsigned int len;
  cpp_ttype value;
};
extern const named_operator operator_array[11];

// The directive names in table order, then a null pointer: what the
// suggestion hook is offered.
extern const char *const directive_names[];

// init.cc
void _cpp_restore_special_builtin(cpp_reader *pfile, def_pragma_macro *c);

// identifiers.cc
void _cpp_init_hashtable(cpp_reader *pfile, cpp_hash_table *table);
void _cpp_destroy_hashtable(cpp_reader *pfile);

// charset.cc
void _cpp_destroy_iconv(cpp_reader *pfile);
const char *_cpp_default_encoding();
// *AS_READ tells whether the text is the input's bytes, unconverted.
unsigned char *_cpp_convert_input(cpp_reader *pfile, const char *input_charset, unsigned char *input, std::size_t size,
                                  std::size_t len, const unsigned char **buffer_start, off_t *st_size,
                                  bool *as_read = nullptr);
bool _cpp_valid_ucn(cpp_reader *pfile, const unsigned char **pstr, const unsigned char *limit, int identifier_pos,
                    normalize_state *nst, cppchar_t *cp, source_range *char_range,
                    cpp_string_location_reader *loc_reader);
cpp_hashnode *_cpp_interpret_identifier(cpp_reader *pfile, const unsigned char *id, std::size_t len);

// lex.cc: line reader, tokeniser, token layer and scratch buffers.
void _cpp_clean_line(cpp_reader *pfile);
// Before the line reader first rewrites the logical line at LINE_START in
// BUFFER's text, lent to the source-line cache: saves the line's bytes.
void _cpp_save_line_as_read(cpp_buffer *buffer, const unsigned char *line_start);
bool _cpp_get_fresh_line(cpp_reader *pfile);
void _cpp_process_line_notes(cpp_reader *pfile, int in_comment);
// The text of a comment from its first '/'.  A cleaned line that was
// rewritten (a splice, a replaced trigraph, a CR LF end) leaves bytes of
// its physical line between its newline and the next line: they are no
// part of a block comment that runs on, so such a comment's lines are
// gathered in BUFF (null while the text lies whole in the buffer).  The
// skipper sets every field; _cpp_release_comment_text gives BUFF back.
struct _cpp_comment_text {
  const unsigned char *text;
  std::size_t len;
  _cpp_buff *buff;
};
// Skips a block comment, with cur on its '*'; true when the text ended
// inside it.  TEXT, when given, receives the comment's text.
bool _cpp_skip_block_comment(cpp_reader *pfile, _cpp_comment_text *text = nullptr);
void _cpp_release_comment_text(cpp_reader *pfile, _cpp_comment_text *text);
void _cpp_init_lexer();
cpp_token *_cpp_lex_direct(cpp_reader *pfile);
const cpp_token *_cpp_lex_token(cpp_reader *pfile);
// The rest of _cpp_lex_token for LEXED, a token _cpp_lex_direct has just
// returned (null: lex one first).
const cpp_token *_cpp_lex_token_from(cpp_reader *pfile, const cpp_token *lexed);
// _cpp_lex_token with its common case inline: a token lexed afresh that
// starts no line, outside directives and skipped text.
inline const cpp_token *_cpp_lex_token_inline(cpp_reader *pfile) {
  if (pfile->lookaheads != 0 || pfile->cur_token < pfile->cur_run->base ||
      pfile->cur_token >= pfile->cur_run->limit)
    return _cpp_lex_token_from(pfile, nullptr);
  cpp_token *result = _cpp_lex_direct(pfile);
  if ((result->flags & TF_LINE_START) || pfile->state.in_directive || pfile->state.in_deferred_pragma ||
      pfile->state.skipping)
    return _cpp_lex_token_from(pfile, result);
  pfile->mi_valid = false;
  return result;
}
cpp_token *_cpp_temp_token(cpp_reader *pfile);
int _cpp_remaining_tokens_num_in_context(cpp_context *context);
void _cpp_init_tokenrun(tokenrun *run, unsigned int count);
cpp_hashnode *_cpp_lex_identifier(cpp_reader *pfile, const char *name);
int _cpp_equiv_tokens(const cpp_token *a, const cpp_token *b);
unsigned char *_cpp_spell_ident_ucns(unsigned char *buffer, cpp_hashnode *node);

_cpp_buff *_cpp_get_buff(cpp_reader *pfile, std::size_t min_size);
void _cpp_release_buff(cpp_reader *pfile, _cpp_buff *buff);
void _cpp_extend_buff(cpp_reader *pfile, _cpp_buff **pbuff, std::size_t min_extra);
_cpp_buff *_cpp_append_extend_buff(cpp_reader *pfile, _cpp_buff *buff, std::size_t min_extra);
void _cpp_free_buff(_cpp_buff *buff);
unsigned char *_cpp_aligned_alloc(cpp_reader *pfile, std::size_t len);
unsigned char *_cpp_unaligned_alloc(cpp_reader *pfile, std::size_t len);
unsigned char *_cpp_commit_buff(cpp_reader *pfile, std::size_t size);

// files.cc
void _cpp_init_files(cpp_reader *pfile);
void _cpp_cleanup_files(cpp_reader *pfile);
_cpp_file *_cpp_find_file(cpp_reader *pfile, const char *fname, cpp_dir *start_dir, bool fake, int angle_brackets,
                          bool implicit_preinclude, location_t loc);
bool _cpp_find_failed(_cpp_file *file);
bool _cpp_stack_file(cpp_reader *pfile, _cpp_file *file, bool import, location_t loc);
bool _cpp_stack_include(cpp_reader *pfile, const char *fname, int angle_brackets, include_type type, location_t loc);
void _cpp_fake_include(cpp_reader *pfile, const char *fname);
void _cpp_mark_file_once_only(cpp_reader *pfile, _cpp_file *file);
void _cpp_pop_file_buffer(cpp_reader *pfile, _cpp_file *file, const unsigned char *to_free);
int _cpp_compare_file_date(cpp_reader *pfile, const char *fname, int angle_brackets);
bool _cpp_has_header(cpp_reader *pfile, const char *fname, int angle_brackets, include_type type);
void _cpp_report_missing_guards(cpp_reader *pfile);
bool _cpp_save_file_entries(cpp_reader *pfile, FILE *fp);
bool _cpp_read_file_entries(cpp_reader *pfile, FILE *f);
const char *_cpp_get_file_name(_cpp_file *file);
struct stat *_cpp_get_file_stat(_cpp_file *file);
const char *_cpp_keep_path(cpp_reader *pfile, const char *path, std::size_t len);

// The most bytes one input file may hold: anything longer (a device that
// never ends, a runaway file) is refused instead of exhausting memory.
// Process-wide so that tests and fuzzing can lower it; 1 GiB by default.
extern std::size_t _cpp_input_size_limit;
// The most nested includes: deeper is "#include nested too deeply".
const unsigned int CPP_MAX_INCLUDE_DEPTH = 200;

// directives.cc: directives, buffers and pragmas.
int _cpp_handle_directive(cpp_reader *pfile, bool indented);
void _cpp_define_builtin(cpp_reader *pfile, const char *str);
void _cpp_init_directives(cpp_reader *pfile);
void _cpp_pop_buffer(cpp_reader *pfile);
void _cpp_do_file_change(cpp_reader *pfile, lc_reason reason, const char *to_file, linenum_type to_line,
                         unsigned int sysp);
char *_cpp_bracket_include(cpp_reader *pfile);
// The pragmas the reader registers itself, before any of its host's: a
// host that registers pragmas from outside input checks the names against
// these first, since the reader takes a clash as the host's own fault.
struct _cpp_internal_pragma {
  const char *space;  // null: none
  const char *name;
  pragma_cb handler;
};
inline constexpr std::size_t _cpp_internal_pragma_count = 8;
extern const _cpp_internal_pragma _cpp_internal_pragmas[_cpp_internal_pragma_count];
void _cpp_init_internal_pragmas(cpp_reader *pfile);
char **_cpp_save_pragma_names(cpp_reader *pfile);
void _cpp_restore_pragma_names(cpp_reader *pfile, char **saved);
int _cpp_test_assertion(cpp_reader *pfile, unsigned int *value);
int _cpp_do__Pragma(cpp_reader *pfile, location_t expansion_loc);

// expr.cc
bool _cpp_parse_expr(cpp_reader *pfile, bool is_if);
op *_cpp_expand_op_stack(cpp_reader *pfile);

// macro.cc: expansion, invocation and definitions.
void _cpp_push_token_context(cpp_reader *pfile, cpp_hashnode *macro, const cpp_token *first, unsigned int count);
void _cpp_push_text_context(cpp_reader *pfile, cpp_hashnode *macro, const unsigned char *start, std::size_t len);
void _cpp_pop_context(cpp_reader *pfile);
void _cpp_backup_tokens(cpp_reader *pfile, unsigned int count);
void _cpp_backup_tokens_direct(cpp_reader *pfile, unsigned int count);
const unsigned char *_cpp_builtin_macro_text(cpp_reader *pfile, cpp_hashnode *node, location_t loc);
bool _cpp_arguments_ok(cpp_reader *pfile, cpp_macro *macro, const cpp_hashnode *node, unsigned int argc);
bool _cpp_create_definition(cpp_reader *pfile, cpp_hashnode *node);
cpp_macro *_cpp_new_macro(cpp_reader *pfile, cpp_macro_kind kind, void *placement);
bool _cpp_save_parameter(cpp_reader *pfile, unsigned int n, cpp_hashnode *node, cpp_hashnode *spelling);
void _cpp_unsave_parameters(cpp_reader *pfile, unsigned int n);
void _cpp_free_definition(cpp_hashnode *node);
int _cpp_warn_if_unused_macro(cpp_reader *pfile, cpp_hashnode *node, void *v);
void _cpp_notify_macro_use(cpp_reader *pfile, cpp_hashnode *node);

// For bounded fuzzing only: once num_macro_tokens_counter has grown by
// more than this during one reader, one error is given and no further macro
// is expanded in that reader.  0, the default, is no budget: exponential
// expansion is valid input.
extern unsigned long _cpp_macro_token_budget;

// traditional.cc
bool _cpp_read_logical_line_trad(cpp_reader *pfile);
bool _cpp_scan_out_logical_line(cpp_reader *pfile, cpp_macro *macro, bool builtin_macro_arg);
cpp_macro *_cpp_create_trad_definition(cpp_reader *pfile);
void _cpp_overlay_buffer(cpp_reader *pfile, const unsigned char *start, std::size_t len);
void _cpp_remove_overlay(cpp_reader *pfile);
std::size_t _cpp_replacement_text_len(const cpp_macro *macro);
unsigned char *_cpp_copy_replacement_text(const cpp_macro *macro, unsigned char *dest);
bool _cpp_expansions_different_trad(const cpp_macro *macro1, const cpp_macro *macro2);

#endif
