// The text printer: the preprocessed text with its line markers and the
// lines that stand for gaps, the hooks that move it (file and line
// changes, #ident, unknown pragmas), the directives the -d letters show in
// the text (-dD, -dN, -dI, -dU), and the definitions -dM and --dump-macros
// print.  State owned here: the printer, reset for each run.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpp/cpp-run.h"
#include "diagnostics/input.h"
#include "preprocessor/internal.h"
#include "preprocessor/preprocessor.h"

namespace cpp_run {

namespace {

// The text goes out through a buffer of the printer's own, written to
// out_stream in whole blocks: a token's spelling is a copy into it rather
// than a stdio call per character or per token.  What the buffer holds has
// not reached the stream yet, so it is written out before anything else
// writes to the stream or to standard error (flush_text), at the end of
// each action, and at exit.  Only inside an action's token loop, and only
// when no such writer can run unannounced, does it hold text across the
// library's calls (holding).
const std::size_t text_buffer_size = 64 * 1024;
unsigned char text_buffer[text_buffer_size];
std::size_t text_used;
bool holding;

void put_bytes_slow(const void *p, std::size_t n) {
  if (n > text_buffer_size - text_used) {
    flush_text();
    if (n > text_buffer_size) {
      std::fwrite(p, 1, n, out_stream);
      keep_write_error(out_stream);
      return;
    }
  }
  std::memcpy(text_buffer + text_used, p, n);
  text_used += n;
}

// Most spellings are short: up to this length they are copied inline, by
// two loads and two stores that overlap as the length needs, reading and
// writing nothing outside either range.
const std::size_t short_text = 16;

// Copies N bytes, N at most short_text, and returns their bits ORed
// together in the low byte lanes (a high bit set tells of a byte above the
// basic characters).
inline std::uint64_t copy_short(unsigned char *to, const unsigned char *from, std::size_t n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
    return a | b;
  }
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
    return a | b;
  }
  if (n == 0)
    return 0;
  unsigned char a = from[0], b = from[n / 2], c = from[n - 1];
  to[0] = a;
  to[n / 2] = b;
  to[n - 1] = c;
  return (std::uint64_t)(a | b | c);
}

inline void put_bytes(const void *p, std::size_t n) {
  if (n <= short_text && text_buffer_size - text_used >= short_text) {
    copy_short(text_buffer + text_used, (const unsigned char *)p, n);
    text_used += n;
    return;
  }
  put_bytes_slow(p, n);
}

inline void put_char(unsigned char c) {
  if (text_used == text_buffer_size)
    flush_text();
  text_buffer[text_used++] = c;
}

void put_string(const char *s) { put_bytes(s, std::strlen(s)); }

void put_blanks(std::size_t n) {
  while (n > 0) {
    if (text_used == text_buffer_size)
      flush_text();
    std::size_t k = std::min(n, text_buffer_size - text_used);
    std::memset(text_buffer + text_used, ' ', k);
    text_used += k;
    n -= k;
  }
}

void put_number(unsigned long n) {
  char digits[24];
  std::size_t i = sizeof digits;
  do
    digits[--i] = (char)('0' + n % 10);
  while ((n /= 10) != 0);
  put_bytes(digits + i, sizeof digits - i);
}

// Outside the token loop nothing may stay in the buffer: the hooks that
// print end with this.
void release_text() {
  if (!holding)
    flush_text();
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
  // The ordinary map of the latest location looked up, by index, and
  // whether its file is the latest change's (same_file), as found for
  // the file names map_file and to_file.
  unsigned int map_ix = 0;
  const char *map_file = nullptr;
  const char *same_file_to = nullptr;
  bool same_file = false;
  // -dD and -dN: the -D and -U of the command line are being read
  // (command_line), and whether one of them printed its line yet.
  bool command_line = false;
  bool command_line_printed = false;
  // -fworking-directory: whether its marker went out after the first.
  bool working_directory_done = false;
};

text_printer printer;

// Where a location is, as expand_location finds it, with whether its file
// is the one of the latest change.
struct place {
  int line, column;
  bool in_change_file;
};

// An ordinary location whose map is that of the latest lookup, which holds
// for every token of a line and mostly for a whole file, is resolved here
// from the map as the line table would: its map is the last whose start is
// at most the location.  Any other location goes through expand_location.
place locate(location_t loc) {
  location_t pure = IS_ADHOC_LOC(loc) ? get_location_from_adhoc_loc(line_table, loc) : loc;
  const maps_info_ordinary &info = line_table->info_ordinary;
  const line_map_ordinary *map = nullptr;
  if (pure >= RESERVED_LOCATION_COUNT && pure < LINEMAPS_MACRO_LOWEST_LOCATION(line_table)) {
    if (printer.map_ix < info.used) {
      const line_map_ordinary *m = &info.maps[printer.map_ix];
      if (pure >= m->start_location && (printer.map_ix + 1 == info.used || pure < m[1].start_location))
        map = m;
    }
    if (map == nullptr) {
      map = (const line_map_ordinary *)linemap_lookup(line_table, pure);
      if (map != nullptr)
        printer.map_ix = (unsigned int)(map - info.maps);
    }
  }
  place p;
  const char *file;
  if (map != nullptr) {
    p.line = (int)SOURCE_LINE(map, pure);
    p.column = (int)SOURCE_COLUMN(map, pure);
    file = map->to_file;
  } else {
    expanded_location xl = expand_location(loc);
    p.line = xl.line;
    p.column = xl.column;
    file = xl.file;
  }
  if (file == nullptr || printer.to_file == nullptr) {
    p.in_change_file = false;
  } else {
    if (file != printer.map_file || printer.to_file != printer.same_file_to) {
      printer.map_file = file;
      printer.same_file_to = printer.to_file;
      printer.same_file = std::strcmp(file, printer.to_file) == 0;
    }
    p.in_change_file = printer.same_file;
  }
  return p;
}

// Shortest gap of source lines shown by a line marker rather than by empty
// lines.
const linenum_type marker_gap_lines = 8;

void end_output_line() {
  if (printer.printed_on_line) {
    put_char('\n');
    printer.printed_on_line = false;
    printer.src_line++;
  }
}

void print_marker(linenum_type line) {
  if (the_run->no_markers || !printer.have_change)
    return;
  put_bytes("# ", 2);
  put_number(line);
  put_bytes(" \"", 2);
  put_string(printer.to_file);
  put_char('"');
  if (printer.marker_flag) {
    put_char(' ');
    put_number((unsigned long)printer.marker_flag);
  }
  if (printer.sysp)
    put_bytes(" 3", 2);
  if (printer.sysp == 2)
    put_bytes(" 4", 2);
  put_char('\n');
  printer.marker_flag = 0;
  if (the_run->working_directory && !printer.working_directory_done) {
    // The form the reader takes from preprocessed input: the directory
    // and two slashes, right after the first marker, which is the main
    // file's.
    printer.working_directory_done = true;
    char *cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) {
      put_bytes("# 1 \"", 5);
      put_string(cwd);
      put_bytes("//\"\n", 4);
      std::free(cwd);
      // The reader counts that line as text: the marker again puts the
      // next line back at LINE.
      print_marker(line);
    }
  }
}

// The -dU lines waiting for the end of the line that used their macros;
// each takes an output line.
void flush_used_queue() {
  for (const std::string &s : printer.used_queue) {
    put_string(s.c_str());
    put_char('\n');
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
        put_char('\n');
    } else if (line != printer.src_line) {
      print_marker(line);
    }
  }
  printer.src_line = line;
}

// Text that holds newlines (a comment kept by -C spanning lines, a raw
// string) moves the output on by as many source lines.
void count_text_lines(const unsigned char *text, std::size_t len) {
  if (len <= short_text) {
    for (std::size_t i = 0; i < len; i++)
      printer.src_line += text[i] == '\n';
    return;
  }
  const unsigned char *end = text + len;
  while ((text = (const unsigned char *)std::memchr(text, '\n', (std::size_t)(end - text))) != nullptr) {
    printer.src_line++;
    text++;
  }
}

// How each kind of token is spelled: the punctuators by their kind, names
// by their identifier, literals by their text; the others have no text.
enum spelling_kind : unsigned char { SPELL_OPERATOR, SPELL_IDENT, SPELL_LITERAL, SPELL_NONE };

struct token_spelling {
  spelling_kind kind;
  unsigned char len;
  char text[4];  // a punctuator's, padded with nulls
};

const token_spelling token_spellings[N_TTYPES] = {
#define OP(NAME, SPELLING) {SPELL_OPERATOR, sizeof SPELLING - 1, SPELLING},
#define TK(NAME, CATEGORY) {CATEGORY, 0, ""},
#include "preprocessor/cpp-ttype.def"
#undef OP
#undef TK
};
static_assert(sizeof token_spellings / sizeof token_spellings[0] == N_TTYPES, "one spelling per token type");

// A name as the library spells it for output, each character outside the
// basic set as a universal character name: a long name, or one with such
// characters.
void put_name_slow(cpp_hashnode *node) {
  const unsigned char *name = NODE_NAME(node);
  std::size_t len = NODE_LEN(node);
  std::size_t i = 0;
  while (i < len && !(name[i] & 0x80))
    i++;
  if (i == len) {
    put_bytes(name, len);
    return;
  }
  // An escape takes at most ten characters per byte of the name.
  std::size_t most = len * 10;
  if (most > text_buffer_size - text_used)
    flush_text();
  if (most <= text_buffer_size) {
    text_used = (std::size_t)(_cpp_spell_ident_ucns(text_buffer + text_used, node) - text_buffer);
    return;
  }
  std::vector<unsigned char> spelled(most);
  put_bytes(spelled.data(), (std::size_t)(_cpp_spell_ident_ucns(spelled.data(), node) - spelled.data()));
}

// The token loop's own: inline, for the short names of the basic set.
__attribute__((always_inline)) inline void put_name(cpp_hashnode *node) {
  const unsigned char *name = NODE_NAME(node);
  std::size_t len = NODE_LEN(node);
  // Copied on trust: a name to escape is written again over the copy.
  if (len <= short_text && text_buffer_size - text_used >= short_text &&
      !(copy_short(text_buffer + text_used, name, len) & 0x8080808080808080u)) {
    text_used += len;
    return;
  }
  put_name_slow(node);
}

// The token's spelling, as cpp_output_token writes it.
__attribute__((always_inline)) inline void put_token(const cpp_token *token) {
  const token_spelling &sp = token_spellings[token->type];
  switch (sp.kind) {
    case SPELL_OPERATOR:
      if (token->flags & TF_DIGRAPH)
        put_string(cpp_type2name((cpp_ttype)token->type, TF_DIGRAPH));
      else if (token->flags & TF_NAMED_OPERATOR)
        put_name(token->val.node.node);
      else if (text_buffer_size - text_used >= sizeof sp.text) {
        std::memcpy(text_buffer + text_used, sp.text, sizeof sp.text);
        text_used += sp.len;
      } else {
        put_bytes(sp.text, sp.len);
      }
      break;
    case SPELL_IDENT:
      put_name(token->val.node.node);
      break;
    case SPELL_LITERAL:
      put_bytes(token->val.str.text, token->val.str.len);
      break;
    case SPELL_NONE:
      break;
  }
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

// The first token of a source line, outside a macro call's arguments,
// starts an output line at its own line.
void cb_line_change(cpp_reader *, const cpp_token *token, int parsing_args) {
  if (token->type == CPP_EOF || parsing_args)
    return;
  move_to_line((linenum_type)locate(token->src_loc).line);
  release_text();
}

void cb_def_pragma(cpp_reader *pfile, location_t loc) {
  move_to_line((linenum_type)expand_location(loc).line);
  put_bytes("#pragma ", 8);
  // The library writes the rest of the line to the stream itself.
  flush_text();
  cpp_output_line(pfile, out_stream);
  keep_write_error(out_stream);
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
  put_string(text.c_str());
  put_char('\n');
  printer.src_line++;
  release_text();
}

std::string define_text(cpp_reader *pfile, cpp_hashnode *node, bool names_only) {
  if (names_only || !cpp_user_macro_p(node))
    return std::string("#define ") + (const char *)NODE_NAME(node);
  return std::string("#define ") + (const char *)cpp_macro_definition(pfile, node);
}

// A -D or -U of the command line (not a definition of an -imacros file
// read among them), as a line before the main file's text; with line
// markers the lines stand under a marker of their own.
bool from_command_line() {
  const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(line_table);
  return printer.command_line && map != nullptr && std::strcmp(map->to_file, "<command-line>") == 0;
}

void print_command_line_directive(const std::string &text) {
  if (!printer.command_line_printed) {
    printer.command_line_printed = true;
    flush_pending_marker();
    if (!the_run->no_markers)
      put_string("# 1 \"<command-line>\"\n");
  }
  put_string(text.c_str());
  put_char('\n');
  release_text();
}

void cb_define(cpp_reader *pfile, location_t loc, cpp_hashnode *node) {
  if (from_command_line())
    print_command_line_directive(define_text(pfile, node, !the_run->dump_defines));
  else if (in_text_file())
    print_directive_line(loc, define_text(pfile, node, !the_run->dump_defines));
}

void cb_undef(cpp_reader *, location_t loc, cpp_hashnode *node) {
  std::string text = std::string("#undef ") + (const char *)NODE_NAME(node);
  if (from_command_line())
    print_command_line_directive(text);
  else if (in_text_file())
    print_directive_line(loc, text);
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
  flush_text();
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
  holding = false;
  flush_text();
  if (text_stream == nullptr)
    return;
  std::fclose(out_stream);
  out_stream = text_stream;
}

int print_definition(cpp_reader *pfile, cpp_hashnode *node, void *v) {
  if (cpp_user_macro_p(node))
    static_cast<std::vector<std::string> *>(v)->push_back(
        std::string("#define ") + (const char *)cpp_macro_definition(pfile, node));
  return 1;
}

}  // namespace

void start_command_line_dump() {
  printer.command_line = true;
  printer.command_line_printed = false;
}

// After the command line's lines the main file's marker comes again, and
// its text starts at its first line.
void end_command_line_dump() {
  printer.command_line = false;
  if (!printer.command_line_printed)
    return;
  print_marker(printer.to_line);
  printer.src_line = printer.to_line;
  release_text();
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
  release_text();
}

void cb_ident(cpp_reader *, location_t loc, const cpp_string *str) {
  move_to_line((linenum_type)expand_location(loc).line);
  put_bytes("#ident ", 7);
  // As a string printed with its length as the precision: up to its
  // first null character.
  put_bytes(str->text, strnlen((const char *)str->text, str->len));
  put_char('\n');
  printer.src_line++;
  release_text();
}

void flush_text() {
  if (text_used == 0 || out_stream == nullptr)
    return;
  std::fwrite(text_buffer, 1, text_used, out_stream);
  keep_write_error(out_stream);
  text_used = 0;
}

void reset_printer() {
  static bool at_exit = false;
  if (!at_exit) {
    // An internal error or a failed allocation ends the process where it
    // stands; the text so far goes out as stdio's own buffer does.
    std::atexit(flush_text);
    at_exit = true;
  }
  printer = text_printer();
  text_used = 0;
  holding = false;
}

void set_text_hooks(cpp_callbacks *cb, const run &r) {
  // The listing shows file changes itself and has no output lines.
  if (!r.tokens && !r.count) {
    cb->file_change = cb_file_change;
    cb->line_change = cb_line_change;
  }
  cb->ident = cb_ident;
  if (!r.no_def_pragma)
    cb->def_pragma = cb_def_pragma;
  set_dump_hooks(cb, r);
}

namespace {

// Whether the token loop may keep text in the buffer across the library's
// calls: not when the library itself writes to standard error as it reads
// (-H names each header as it is entered), and not on a terminal, where
// the text is seen as each line ends.  The host's own writers flush the
// buffer first.
bool may_hold_text() {
  if (line_table->trace_includes)
    return false;
  return out_stream == nullptr || !isatty(fileno(out_stream));
}

// The end of the text in either mode: the last line ended, the -dU lines
// it used, and the marker of a file entered last that no line has shown
// (none after a fatal error: the text stops where the error was).
int end_text(FILE *text_stream) {
  end_output_line();
  flush_used_queue();
  if (!fatal_seen)
    flush_pending_marker();
  restore_text(text_stream);
  return 0;
}

// A name written right after a string or character literal is its suffix
// unless it named a macro when it was read; a reader of the text knows no
// macros and would take it as one, so the two need the blank that the
// paste rule gives them.
bool name_apart_from_literal(cpp_reader *pfile, const cpp_token *prev, const cpp_token *token) {
  unsigned int a = prev->type;
  bool literal = (a >= CPP_CHAR && a <= CPP_UTF8CHAR) || (a >= CPP_STRING && a <= CPP_UTF8STRING);
  return literal && token->type == CPP_NAME && cpp_avoid_paste(pfile, prev, token);
}

}  // namespace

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
  holding = may_hold_text();
  const cpp_token *prev = nullptr, *source = nullptr;
  bool after_padding = false;
  location_t loc;
  for (;;) {
    release_text();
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
      put_bytes("#pragma ", 8);
      if (!d.space.empty()) {
        put_string(d.space.c_str());
        put_char(' ');
      }
      put_string(d.name.c_str());
      bool first = true;
      for (;;) {
        release_text();
        const cpp_token *t = cpp_get_token(pfile);
        if (t->type == CPP_PRAGMA_EOL || t->type == CPP_EOF)
          break;
        if (t->type == CPP_PADDING)
          continue;
        if (first || (t->flags & TF_WHITE_BEFORE))
          put_char(' ');
        first = false;
        put_token(t);
      }
      put_char('\n');
      printer.printed_on_line = false;
      printer.src_line++;
      prev = nullptr;
      continue;
    }
    if (!printer.printed_on_line) {
      place pl = locate(loc);
      if (pl.line > 0 && pl.in_change_file && ((linenum_type)pl.line != printer.src_line || printer.marker_pending))
        move_to_line((linenum_type)pl.line);
      if (pl.column > 1)
        put_blanks((std::size_t)(pl.column - 1));
    } else {
      bool blank;
      if (!after_padding)
        blank = token->flags & TF_WHITE_BEFORE || (prev && name_apart_from_literal(pfile, prev, token));
      else
        blank =
            (source ? source->flags : token->flags) & TF_WHITE_BEFORE || (prev && cpp_avoid_paste(pfile, prev, token));
      if (blank)
        put_char(' ');
    }
    after_padding = false;
    source = nullptr;
    put_token(token);
    if (token_spellings[token->type].kind == SPELL_LITERAL)
      count_text_lines(token->val.str.text, token->val.str.len);
    printer.printed_on_line = true;
    prev = token;
  }
  return end_text(text_stream);
}

// Traditional mode: the text of each logical line the library returns, at
// the line where it began.
int action_text_trad(cpp_reader *pfile) {
  FILE *text_stream = silence_text();
  holding = may_hold_text();
  for (;;) {
    release_text();
    if (!_cpp_read_logical_line_trad(pfile) || fatal_seen)
      break;
    std::size_t len = (std::size_t)(pfile->out.cur - pfile->out.base);
    move_to_line((linenum_type)locate(pfile->out.first_line).line);
    if (len != 0) {
      put_bytes(pfile->out.base, len);
      count_text_lines(pfile->out.base, len);
      printer.printed_on_line = true;
    }
  }
  return end_text(text_stream);
}

void print_user_macros(cpp_reader *pfile) {
  std::vector<std::string> defs;
  cpp_forall_identifiers(pfile, print_definition, &defs);
  std::sort(defs.begin(), defs.end(), [](const std::string &a, const std::string &b) {
    // By name: the text up to the parameter list or the blank.
    std::size_t ea = a.find_first_of("( ", 8), eb = b.find_first_of("( ", 8);
    return a.compare(8, ea - 8, b, 8, eb - 8) < 0;
  });
  for (const std::string &d : defs) {
    put_string(d.c_str());
    put_char('\n');
  }
  flush_text();
}

}  // namespace cpp_run
