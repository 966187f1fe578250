// The text printer: the preprocessed text with its line markers and the
// lines that stand for gaps, the hooks that move it (file and line
// changes, #ident, unknown pragmas), the directives the -d letters show in
// the text (-dD, -dN, -dI, -dU), and the definitions -dM and --dump-macros
// print.  State owned here: the printer, reset for each run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpp/cpp-run.h"
#include "diagnostics/input.h"
#include "preprocessor/internal.h"
#include "preprocessor/preprocessor.h"

namespace cpp_run {

namespace {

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

// The first token of a source line, outside a macro call's arguments,
// starts an output line at its own line.
void cb_line_change(cpp_reader *, const cpp_token *token, int parsing_args) {
  if (token->type == CPP_EOF || parsing_args)
    return;
  move_to_line((linenum_type)expand_location(token->src_loc).line);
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

int print_definition(cpp_reader *pfile, cpp_hashnode *node, void *v) {
  if (cpp_user_macro_p(node))
    static_cast<std::vector<std::string> *>(v)->push_back(
        std::string("#define ") + (const char *)cpp_macro_definition(pfile, node));
  return 1;
}

}  // namespace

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

void cb_ident(cpp_reader *, location_t loc, const cpp_string *str) {
  move_to_line((linenum_type)expand_location(loc).line);
  std::fprintf(out_stream, "#ident %.*s\n", (int)str->len, (const char *)str->text);
  printer.src_line++;
}

void reset_printer() { printer = text_printer(); }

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

void print_user_macros(cpp_reader *pfile) {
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

}  // namespace cpp_run
