// The preprocessor host's internal interface: the run's settings, and the
// state and functions its files share, one section per file, each headed by
// the file that defines it.  Only the host's own files include it; the fuzz
// target declares the two names it needs itself.  Everything of the host
// but its entry and its internal-error hook is in namespace cpp_run, so
// that no name of it meets one of the libraries'.
#ifndef XOL_CPP_CPP_RUN_H
#define XOL_CPP_CPP_RUN_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "options/opt-suggestions.h"
#include "options/opts-common.h"
#include "preprocessor/preprocessor.h"

// The whole program, callable more than once in a process (cpp/cpp-run.cc).
int cpp_run_main(int argc, char **argv);

// Called with an internal error's message before it is reported, when
// set: the fuzz target stops there, so that the input is kept
// (cpp/command-line.cc).
extern void (*cpp_run_internal_error_hook)(const char *msgid);

namespace cpp_run {

// ---------------------------------------------------------------------------
// The run's settings, made from the command line by cpp/command-line.cc and
// read by every part.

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
  bool list_chains = false;                // -v: the chains on standard error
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
  // Whether --lang= did: the tool's own choice, which an assembler file's
  // suffix or -lang-asm does not override.
  bool lang_given = false;
  bool asm_input = false;  // -lang-asm
  // -x: the language in force for a FILE that follows (null: none, the
  // suffix decides), the one FILE was given, and whether the last -x
  // other than none came after FILE, where it has no effect.
  const char *x_language = nullptr;
  const char *file_language = nullptr;
  bool x_after_file = false;

  // -iprefix, and the PREFIX/DIR texts of -iwithprefix and
  // -iwithprefixbefore, which the include chains point into (a deque
  // keeps them in place as it grows).
  const char *iprefix = nullptr;
  std::deque<std::string> prefixed_dirs;
  // -fworking-directory: a line marker naming the working directory.
  bool working_directory = false;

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

// ---------------------------------------------------------------------------
// cpp/command-line.cc: the command line, the reader's option fields, and
// the diagnostic context and hooks.

// The token kinds' names, by kind.
extern const char *const ttype_names[];

// Index of name in a table of n names, or -1.
int find_name(const char *const *names, std::size_t n, const char *name);

// A usage error: "cpp-run: ", FMT with WHAT for its "%s", the usage line;
// the new files of the outputs are removed and the process ends with
// status 2.
[[noreturn]] void usage(const char *fmt, const char *what);

// Decodes the command line into *R, again under the mask of the file's
// language (by -x or its suffix) when the dialects named gave the other
// one.  Usage errors end the process (status 2).
void read_command_line(run *r, int argc, char **argv);

// Reads OPERAND of --deferred-pragma= into *D.  Null when the reader
// takes it after the built-in pragmas and the EARLIER operands; else why
// not, a format of the usage error with the option as typed for "%s".
const char *read_deferred_pragma(const std::vector<deferred_pragma> &earlier, const char *operand, deferred_pragma *d);

// The option record's defaults into the diagnostic context.
void start_diagnostic_context();

// Reads the table options into the option record, the diagnostic context
// and the reader's options O.
void read_table_options(run *r, cpp_options *o);

// The field settings of R on O, in command-line order; a value that does
// not fit is a usage error.
void apply_settings(const run &r, cpp_options *o);

// --print-options: every field of the reader's settled options.
void action_print_options(cpp_reader *pfile);

// -fdiagnostics-generate-patch: the context collects the fix-its.
void start_patch();

// The option spellings offered for an unknown word: set by cpp_run_main
// for the run, cleared at its end.
extern option_proposer *proposer;

// The unknown -Wno-NAME words of the run, in order; cleared by
// note_postponed_options.
extern std::vector<std::string> postponed_options;
// At the end of a run that reported a warning or an error: a note for each
// postponed word, which may have been meant to silence them.
void note_postponed_options();

// The errors the library's test format reported, and its messages other
// than notes; reset by cpp_run_main.
extern unsigned int raw_error_count;
extern unsigned int raw_message_count;
// Set by the first fatal-level message; token loops stop there.  (Through
// the diagnostic context a fatal error ends the process itself.)  Reset by
// cpp_run_main.
extern bool fatal_seen;
// The group of the latest message through the context, or null; the end
// of the run closes it.
extern auto_diagnostic_group *open_group;

// The library's diagnostic hook: its own test format (--raw-diagnostics),
// or through the diagnostic context as a compiler reports.
bool raw_diagnostic(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason reason, rich_location *richloc,
                    const char *msgid, va_list *ap);
bool context_diagnostic(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason reason,
                        rich_location *richloc, const char *msgid, va_list *ap);

// ---------------------------------------------------------------------------
// cpp/include-chains.cc: the include chains.

// Takes a table option that names an include directory, -I- and the
// prefix options among them, and -v into *R; false for any other option.
bool apply_chain_option(run *r, const cl_decoded_option &d);
// Sets the reader's chains from R's directories, each directory once, and
// lists them under -v.  The directories stay until free_include_chains,
// after the reader is destroyed.
void set_include_chains(cpp_reader *pfile, const run &r);
void free_include_chains();

// ---------------------------------------------------------------------------
// cpp/text-printer.cc: the preprocessed text and the -d dumps.

// A fresh printer for a run.
void reset_printer();
// Writes out the text the printer holds.  The printer holds text only
// while it prints, so any other writer to out_stream or to standard error
// that can run then (a hook, a diagnostic) calls this first, and the
// streams keep their order.
void flush_text();
// The printer's hooks and those of the -d letters.
void set_text_hooks(cpp_callbacks *cb, const run &r);
void cb_file_change(cpp_reader *, const line_map_ordinary *map);
// Around the -D, -U and -imacros of the command line: -dD and -dN print
// the -D and -U before the main file's text.
void start_command_line_dump();
void end_command_line_dump();
void cb_ident(cpp_reader *, location_t loc, const cpp_string *str);
int action_text(cpp_reader *pfile);
int action_text_trad(cpp_reader *pfile);
// --dump-macros and -dM: the user's definitions, by name.
void print_user_macros(cpp_reader *pfile);

// ---------------------------------------------------------------------------
// cpp/views.cc: the test-only views and hooks.

// A fresh byte count for --count.
void reset_byte_count();
// The hooks of the test-only options, the hook trace last: it replaces
// some of the printer's hooks and calls them.
void set_view_hooks(cpp_callbacks *cb, const run &r);
// Reports that NAME cannot be read; the status 1.
int unreadable(const char *name);
// False after reporting that FILE cannot be read or is too large.
bool push_file_buffer(cpp_reader *pfile, const char *name, std::size_t *pushed);
int action_tokens(cpp_reader *pfile, std::size_t pushed);
int action_classify(cpp_reader *pfile);
int action_interpret(cpp_reader *pfile, const run *r);
int action_charconst(cpp_reader *pfile, const run *r);
int action_convert_input(cpp_reader *pfile, const char *name);

// ---------------------------------------------------------------------------
// cpp/cpp-run.cc: the run.

// The run of cpp_run_main, for the hooks.
extern run *the_run;
// Where the text and the views go: standard output or the -o file, null
// between runs.
extern FILE *out_stream;
// The context's end of a run that stops early.
[[noreturn]] void end_run_early(diagnostic_context *context, int status);

// ---------------------------------------------------------------------------
// cpp/outputs.cc: the output files and the end of every output stream.

// Before any file is opened: each of descriptors 0, 1 and 2 that is
// closed is opened on the null device, so that no file of the run takes
// it (a header read as standard input, an output that gets the
// diagnostics).  Its stream still fails as on the closed descriptor, and
// so does an output named by it (/dev/stdout): /dev/null named as itself
// is no standard stream.
void open_closed_standard_descriptors();
// Before anything is written: refuses each output that is a file the run
// reads or the same file as another output, then opens the -o file as
// out_stream and makes the temporaries of the rule's file and the
// --pch-save list, which open_deps_stream and open_pch_stream hand out.
// False after reporting (out_stream is standard output then).
bool start_outputs(const run &r);
// The file_change hook's part that keeps the identity of each file the
// run enters, for outputs_clear_of_files_read; watch_entered_files puts
// it before the hook CB has.
void note_entered_file(cpp_reader *pfile, const line_map_ordinary *map);
void watch_entered_files(cpp_callbacks *cb);
// Where the rule goes: -MF ("-": standard output), else the output with
// -M and -MM, else the file -MD and -MMD write without -MF: the -o file
// with its suffix replaced by ".d", else FILE's base name with ".d" in the
// current directory.  *NAME is the file's name for
// messages, empty for standard output.  Null after reporting that the
// file cannot be written.
FILE *open_deps_stream(const run &r, std::string *name);
// The --pch-save list's stream, an output as the others are.  Null after
// reporting that the file cannot be written.
FILE *open_pch_stream(const char *name);
// Keeps the error number of a write to F that has just failed, if it is
// the stream's first: called after the writes of the text, the views and
// the rule, before anything else can set errno.
void keep_write_error(FILE *f);
// Flushes and checks F (closed unless standard), reporting a failure under
// NAME (null: standard output) with the first error number kept for it;
// true when a write failed.  An output file stays in its temporary until
// end_outputs.
bool close_output(FILE *f, const char *name);
// Closes every output file still open as close_output does.
void close_open_outputs();
// False after reporting each output written through a temporary that is
// a file the run read (a header among them): before end_outputs, while
// messages may still be given.
bool outputs_clear_of_files_read();
// The end of the outputs of a run whose status is STATUS: with 0 each
// temporary is put in place, else every one is removed and the outputs
// stay as they were.  The status after that: 1 when an output could not
// be put in place.
int end_outputs(int status);
// Removes the temporaries of the outputs, leaving the outputs as they
// were: end_outputs of a failed run, and an exit that passes the run's
// end by (a usage error, a fatal error, an internal error).
void discard_outputs();

}  // namespace cpp_run

#endif  // XOL_CPP_CPP_RUN_H
