// The driver's internal interface: the state and functions that the
// driver's files share, one section per file, each headed by the file that
// defines it.  Only the driver's own files and the white-box tests, fuzz
// targets and benchmarks include this header; the program itself needs
// only driver/xol.h.
#ifndef XOL_DRIVER_XOL_INTERNAL_H
#define XOL_DRIVER_XOL_INTERNAL_H

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

// Headers that name the obstack type come first: the global obstack hides its name.
#include "driver/cp/xolxxspec.h"
#include "driver/prefix.h"
#include "driver/xol.h"
#include "options/opt-suggestions.h"
#include "options/opts-common.h"
#include "options/opts.h"
#include "support/memory-block.h"
#include "support/obstack.h"
#include "support/vec.h"
#include "support/xmalloc.h"

// ---------------------------------------------------------------------------
// Helpers of several files, defined here.

// A consistency check of the interpreter's own callers.
#define spec_assert(EXPR) ((EXPR) ? (void)0 : fancy_abort(__FILE__, __LINE__, __func__))

// A value as text: a run-time value that is still unset reads as empty.
static inline const char *spec_text(const char *value) { return value != nullptr ? value : ""; }

// Frees what OB holds, when it was begun, and leaves it as never begun.
static inline void free_obstack_if_begun(struct obstack *ob) {
  if (ob->chunk != nullptr)
    obstack_free(ob, nullptr);
  std::memset(ob, 0, sizeof *ob);
}

// A new NUL-terminated string made of the first N1 characters of S1 and
// the first N2 of S2.
static inline char *join2(const char *s1, std::size_t n1, const char *s2, std::size_t n2) {
  char *result = XNEWVEC(char, n1 + n2 + 1);
  std::memcpy(result, s1, n1);
  std::memcpy(result + n1, s2, n2);
  result[n1 + n2] = '\0';
  return result;
}

// ---------------------------------------------------------------------------
// xol-switches.cc: switch and input records, the compilers table and its
// lookup, the marking of the switches that specs name.

// Bits of switchstr::live_cond.
constexpr unsigned LIVE_COND_LIVE = 0x1;              // found live
constexpr unsigned LIVE_COND_DEAD = 0x2;              // cancelled by a later opposite
constexpr unsigned LIVE_COND_IGNORE = 0x4;            // removed by %< or %>
constexpr unsigned LIVE_COND_IGNORE_ALWAYS = 0x8;     // removed by a self spec
constexpr unsigned LIVE_COND_KEEP_IN_COLLECT = 0x10;  // removed by %>, still listed

// One saved option.
struct switchstr {
  const char *part1;   // the option text without its leading '-'
  const char **args;   // NULL-terminated separate arguments, or NULL
  unsigned live_cond;  // LIVE_COND_* bits, 0 until first tested
  bool known;          // the option table knows the option
  bool validated;      // some spec names it, or the driver accepts it
  bool ordering;       // temporary mark of an ordered set
};

// The switch table: heap rows, n_switches in use, room for n_switches_alloc.
// After command-line processing and after each self spec that produced
// options, a row with NULL part1 follows the last one (not counted).
extern switchstr *switches;
extern int n_switches;
extern int n_switches_alloc;

// The compilers table.

struct compiler {
  const char *suffix;    // "." and a suffix, "@" and a language, or "-"
  const char *spec;      // a spec, "@" + language (alias), "#" + language
  const char *cpp_spec;  // what %C expands, or NULL
  int combinable;        // inputs of this row may share one compiler run
  int needs_preprocessing;
};

// The built-in rows, then an all-zero row.
extern const compiler default_compilers[];
extern const int n_default_compilers;

// The rows in use: a heap array ending in an all-zero row.  Rows appended
// by specs files come last and so win over the built-in rows.
extern compiler *compilers;
extern int n_compilers;

// Inputs.

struct infile {
  const char *name;      // as given; "-" is standard input
  const char *language;  // the -x language, "*" for linker input, NULL
  compiler *incompiler;  // the row chosen by the flow
  bool compiled;
  bool preprocessed;
};

// The input table, kept like the switch table (a row with NULL name ends
// it after command-line processing).
extern infile *infiles;
extern int n_infiles;
extern int n_infiles_alloc;

// The current input, set by set_input.
extern const char *xol_input_filename;
extern std::size_t input_filename_length;
extern const char *input_basename;
extern int suffixed_basename_length;
extern int basename_length;
extern const char *input_suffix;
extern int input_stat_set;
extern struct stat input_stat;

// Make room for one more row.
void alloc_switch();
void alloc_infile();

// Appends a switch for OPT without its first character, with a fresh
// NULL-terminated copy of the N_ARGS argument pointers (no vector when
// N_ARGS is 0).
void save_switch(const char *opt, std::size_t n_args, const char *const *args, bool validated, bool known);

// Appends an input.
void add_infile(const char *name, const char *language);

// Names and the files they denote, each name held for an owner (a number
// its user gives: an input's index, the input that took a name).  A name
// is found by filename_cmp, a file by device and inode; a file is known
// only once set_file was told it.  Each name and each file is held for
// the first owner that came.
struct owned_file {
  char *name;
  int owner;
  bool has_file;
  dev_t dev;
  ino_t ino;
};

class owned_files {
 public:
  // The entry that holds NAME: a new one for OWNER when none does.
  owned_file *add(const char *name, int owner);
  // ENTRY's name denotes the file ST describes.
  void set_file(owned_file *entry, const struct stat &st);
  const owned_file *find_name(const char *name) const;
  const owned_file *find_file(const struct stat &st) const;
  // Forgets every entry.
  void clear();

 private:
  struct htab *m_by_name = nullptr;  // owns the entries
  struct htab *m_by_file = nullptr;
};

// The first input that is the file NAME, by name or, when NAME exists, by
// device and inode: its index, or -1.  Linker words (language "*") and
// standard input are no files.  Each input is examined once, when the
// table is first asked after it changed.
int input_denoted_by(const char *name);
// The same, by device and inode only, for the file ST describes.
int input_with_file(const struct stat &st);

// Whether switch SWITCHNUM is live: no later switch cancels it.
// PREFIX_LENGTH is -1 for an exact match, else the length of the matched
// prefix.  The answer is remembered in live_cond.
bool check_live_switch(int switchnum, int prefix_length);

// Marks every switch named by the switch test at START (just after "%{",
// "%<", "%W{" or "%@{") as validated; unknown switches only when
// USER_SPEC.  BRACED is false after "%<", whose test is a single member
// and has no body.  Returns where the scan stopped.
const char *validate_switches(const char *start, bool user_spec, bool braced = true);

// The compiler row for the input NAME of LENGTH characters, or NULL.
// With a LANGUAGE, the row of that language; an unknown language is an
// error unless REPORT is false.
compiler *lookup_compiler(const char *name, std::size_t length, const char *language, bool report = true);

// Makes FILENAME the current input.
void set_input(const char *filename);

// Copies the built-in rows into a fresh compilers table.
void copy_default_compilers();

// Marks every switch that some spec names as validated.
void validate_all_switches();

// Returns the tables and the current input to their initial state.
void finalize_switches();

// ---------------------------------------------------------------------------
// xol-specs.cc: the built-in named specs, the named-spec list, the specs
// files and the -dumpspecs output.

struct spec_list {
  const char *name;       // without '*' and colon
  const char *ptr;        // the value, for specs without a variable
  const char **ptr_spec;  // where the value lives
  spec_list *next;
  int name_len;
  bool user_p;              // last set from a -specs= file
  bool alloc_p;             // the value is a heap copy owned here
  const char *default_ptr;  // the built-in value
};

// A target spec of the built-in table.
struct spec_list_1 {
  const char *name;
  const char *ptr;
};

// Head of the list; NULL until set_spec or init_spec first runs.
extern spec_list *specs;

// The link command, outside the list.
extern const char *link_command_spec;

// The variables of the built-in named specs.  A NULL value is filled at
// run time.
#define DEF_SPEC(NAME, VAR, VALUE) extern const char *VAR;
#include "driver/specs.def"
#undef DEF_SPEC

// Sets the spec NAME to SPEC, creating it at the head of the list when
// absent.  A SPEC of '+' and white space appends to the old value.
void set_spec(const char *name, const char *spec, bool user_p);

// Links the built-in and target specs into an empty list and rewrites
// libxol and link.
void init_spec();

// Reads the specs file FILENAME.  In a main file (MAIN_P) no line is a
// directive.  USER_P marks a -specs= file.
void read_specs(const char *filename, bool main_p, bool user_p);

// The specs reader's blank skipper.
char *skip_whitespace(char *p);

// PATH with a backslash before every blank and tab (PATH itself, which is
// then freed, when it has none).
char *convert_white_space(char *path);

// A new NUL-terminated copy of the first LEN characters of S.
char *save_string(const char *s, int len);

// Appends to OB the selection between the static and shared libraries,
// without a terminating NUL.
void init_xol_specs(struct obstack *ob, const char *shared_name, const char *static_name, const char *eh_name);

// Writes every spec in list order, then the link command, in the form a
// specs file reads back.
void dump_specs(FILE *out);

// The spec of exactly NAME in the list, or NULL.
spec_list *find_spec(const char *name);

// Nested specs files currently being read.
extern int specs_nesting_depth;
// The most that may be open at once.
constexpr int MAX_SPECS_NESTING = 64;

// Returns the named specs and the link command to their built-in state.
void finalize_specs();

// ---------------------------------------------------------------------------
// xol-spec.cc: the spec interpreter and the spec-function call.

// The argument obstack: the characters of the argument being built, and
// the rewritten built-in values.
extern struct obstack obstack;

// Begins the argument obstack with the block pool's chunk functions.
void begin_argument_obstack();

// A suffix-to-file association of this run.  The records and their
// suffixes live until end_spec_run; the file names are texts of the run.
struct temp_name {
  const char *suffix;
  int length;  // of the suffix
  int unique;  // made by %u, %U or %j
  const char *filename;
  int filename_length;
  temp_name *next;
};
extern temp_name *temp_names;

// The arguments of the command being built, and those collected for a
// response file.  Each is one pointer, so a spec-function call can set
// them aside.
extern vec<const char *> argbuf;
extern vec<const char *> at_file_argbuf;
extern bool in_at_file;

// The state of the word being built (xol-spec.cc saves, restores and
// clears these seven as one record).
extern int arg_going;              // a word is being built
extern int delete_this_arg;        // 1 a temporary file; 2 delete in any case
extern int this_is_output_file;    // %w
extern int this_is_library_file;   // %s
extern int this_is_linker_script;  // %T
extern int input_from_pipe;        // the command reads the previous one's output
extern const char *suffix_subst;   // %.SUFFIX
extern int processing_spec_function;

// Nesting of the interpreter, and its bound: far above what the built-in
// specs need, far below what exhausts the stack.
extern int spec_expansion_depth;
constexpr int MAX_SPEC_EXPANSION_DEPTH = 1000;

// Callback data of spec_path.
struct spec_path_info {
  const char *option;
  const char *append;
  std::size_t append_len;
  bool omit_relative;
  bool separate_options;
};

// Runs SPEC completely: expands it, running each command it ends, and runs
// the last one.  0, or a negative value when something failed.
int do_spec(const char *spec);
// Expands SPEC into argbuf only.
int do_spec_2(const char *spec, const char *soft_matched_part);
// The interpreter.  INSWITCH: every character of SPEC is ordinary.
// SOFT_MATCHED_PART is the text %* inserts.
int do_spec_1(const char *spec, int inswitch, const char *soft_matched_part);
// Expands SPEC and hands the options it gives to the option machinery.
void do_self_spec(const char *spec);

// A spec-function call; P follows "%:".  RETVAL_NONNULL, when given,
// receives whether the function gave a text.
const char *handle_spec_function(const char *p, bool *retval_nonnull, const char *soft_matched_part);

void store_arg(const char *arg, int delete_always, int delete_failure);
void end_going_arg();
void open_at_file();
void close_at_file();
// Fresh argument vectors; the old ones are abandoned.
void alloc_args();
// Empties both argument vectors.
void clear_args();
// Each string of VEC as its own argument.
void do_specs_vec(const vec<char *> &vec);
// The directory callback of %D and %I.
void *spec_path(char *path, void *data);

// The last temporary-file name made by the interpreter.
extern const char *temp_filename;
extern int temp_filename_length;

// Calls FUNC on the words of ARGS, in a context of its own.
const char *eval_spec_function(const char *func, const char *args, const char *soft_matched_part);

// Heap texts that the run refers to until it ends, with no other owner
// (temporary-file names, %.SUFFIX texts, the texts spec functions give):
// TEXT is kept until end_spec_run, and returned.
char *keep_for_run(char *text);
// Copies that live only while one step of the expansion or of a specs
// file runs: held when made, freed through free_scratch (NULL is
// ignored).  A fatal error that comes back through the fatal-exit hook
// leaves them held, for end_spec_run.
char *hold_scratch(char *text);
void free_scratch(char *text);

// Ends a run of the interpreter that is to be followed by another in the
// same process: frees the temporary-name records, the texts kept for the
// run and the copies still held; when a fatal error came back through
// the fatal-exit hook from within spec-function calls, frees their
// argument vectors and puts back the outermost caller's; clears the word
// state.  The argument obstack, and the words on it, stay.
void end_spec_run();

// Returns the argument obstack, the argument vectors, the word state and
// the temporary names to their initial state.
void finalize_spec();

// ---------------------------------------------------------------------------
// xol-spec-cond.cc: conditionals and switch substitution.

// Conditionals; P follows "%{".  The position after the closing '}', or
// NULL when an expansion inside failed.
const char *handle_braces(const char *p);
// Scans the body at P and expands it when MATCHED.  The position of the
// ';' or '}' that ends it, or NULL.
const char *process_brace_body(const char *p, const char *atom, const char *end_atom, int starred, int matched);
bool switch_matches(const char *atom, const char *end_atom, int starred);
bool input_suffix_matches(const char *atom, const char *end_atom);
bool input_spec_matches(const char *atom, const char *end_atom);
void mark_matching_switches(const char *atom, const char *end_atom, int starred);
void process_marked_switches();

// Copies switch SWITCHNUM, and its arguments, into the command.
void give_switch(int switchnum, int omit_first_word);

// ---------------------------------------------------------------------------
// xol-spec-functions.cc: the spec-function table, its lookup and every
// spec function.

struct spec_function {
  const char *name;
  const char *(*func)(int, const char **);
};
// The table, ended by a row with a NULL name.
extern const spec_function static_spec_functions[];
const spec_function *lookup_spec_function(const char *name);

const char *getenv_spec_function(int argc, const char **argv);
const char *if_exists_spec_function(int argc, const char **argv);
const char *if_exists_else_spec_function(int argc, const char **argv);
const char *sanitize_spec_function(int argc, const char **argv);
const char *replace_outfile_spec_function(int argc, const char **argv);
const char *remove_outfile_spec_function(int argc, const char **argv);
const char *version_compare_spec_function(int argc, const char **argv);
int compare_version_strings(const char *v1, const char *v2);
const char *include_spec_function(int argc, const char **argv);
const char *find_file_spec_function(int argc, const char **argv);
const char *find_plugindir_spec_function(int argc, const char **argv);
const char *print_asm_header_spec_function(int argc, const char **argv);
const char *compare_debug_dump_opt_spec_function(int argc, const char **argv);
const char *compare_debug_self_opt_spec_function(int argc, const char **argv);
const char *compare_debug_auxbase_opt_spec_function(int argc, const char **argv);
const char *pass_through_libs_spec_func(int argc, const char **argv);
const char *replace_extension_spec_func(int argc, const char **argv);
const char *greater_than_spec_func(int argc, const char **argv);
const char *debug_level_greater_than_spec_func(int argc, const char **argv);
const char *find_fortran_preinclude_file(int argc, const char **argv);

// The spec function getenv may meet an unset variable.
extern bool spec_undefvar_allowed;

// Forgets the random seed and the undefined-variable permission.
void finalize_spec_functions();

// ---------------------------------------------------------------------------
// xol-execute.cc: child execution, the children's environment, the files
// to delete and the fatal signals.  It also defines collect_obstack,
// which driver/prefix.h declares.

// Commands run (or echoed under -###), children that died of SIGPIPE, and
// the largest exit status of a failed child.
extern int execution_count;
extern int signal_count;
extern int greatest_status;

// STATUS, or 1 instead of 0 when a write to standard output or standard
// error failed (the failure on standard output is reported); both are
// flushed first.
int std_streams_status(int status);

// Runs the command in argbuf: 0, or -1 when a stage failed.
int execute();
// Whether a stage that exited with STATUS calls for the reproducer: the
// first stage of its command, run as a path whose base name begins with
// "welto", ending with the internal-error status under -freport-bug.
bool repro_wanted_p(int stage, int status, const char *argv0);

// Puts COLLECT_XOL_OPTIONS from the switch table.
void set_collect_xol_options();
// Puts COLLECT_AS_OPTIONS from OPTIONS (nothing when empty).
void putenv_COLLECT_AS_OPTIONS(const vec<char *> &options);

// Files to delete.

struct temp_file {
  const char *name;
  temp_file *next;
};
// Deleted when the driver ends, and when the current input fails.  The
// fatal-signal handler walks both at any time: a node is linked fully
// before it is published, and leaves its queue before it is freed.
extern temp_file *volatile always_delete_queue;
extern temp_file *volatile failure_delete_queue;

void record_temp_file(const char *filename, int always_delete, int fail_delete);
// Unlinks NAME when it is a regular file.
void delete_if_ordinary(const char *name);
// Deletes the always-delete queue's files and empties it.
void delete_temp_files();
// Deletes the failure queue's files; forgets the failure queue.
void delete_failure_queue();
void clear_failure_queue();

// Makes a temporary file (make_temp_file) and records it as
// record_temp_file does, with the handled signals blocked in between.
char *make_recorded_temp_file(const char *suffix, int always_delete, int fail_delete);

// The exit hook and the handler of every signal that would end the driver
// (each left alone when inherited as ignored, and beyond SIGINT, SIGHUP,
// SIGTERM and SIGPIPE also when a handler is there already).
void install_cleanup_handlers();
// Sends the signal and SIGCONT to the children still running and waits
// for them (a second handled signal meanwhile kills them), deletes both
// queues' files, and ends the driver by the first signal.
void fatal_signal(int sig);

// Blocks the signals fatal_signal handles for the guard's life, or until
// end(): the handler must find every child started and every file made.
class handled_signals_block {
 public:
  handled_signals_block();
  ~handled_signals_block() { end(); }
  handled_signals_block(const handled_signals_block &) = delete;
  handled_signals_block &operator=(const handled_signals_block &) = delete;
  void end();

 private:
  sigset_t m_old;
  bool m_on;
};

// The children of one command, for fatal_signal: room for COUNT of them,
// each child once started, and the end once they were all collected.
void begin_children(int count);
void child_started(pid_t pid);
void children_collected();

// Takes NAME out of the always-delete queue, without deleting it.
void forget_temp_file(const char *name);

// The children's environment.

class env_manager {
 public:
  void init(bool can_restore, bool debug);
  // getenv.
  const char *get(const char *name);
  // putenv of STRING, NAME=value, which must stay alive; echoed under -v.
  void xput(const char *string);
  // Sets each saved variable back, last saved first.
  void restore();

 private:
  struct kv {
    char *m_key;
    char *m_value;
  };
  bool m_can_restore;
  bool m_debug;
  vec<kv> m_keys;
};
extern env_manager env;

// The driver's flow has settled every input and the link (or, when false,
// has not yet): the exit hook then keeps the failure queue's files.
void set_run_settled(bool settled);

// Restores the environment, then empties the deletion queues and the
// counts of the commands run.
void finalize_execute();

// ---------------------------------------------------------------------------
// xol-cmdline.cc: the driver's option callbacks and handler, the option
// vectors for the sub-programs and process_command.  It also defines
// target_system_root and target_sysroot_suffix, which driver/prefix.h
// declares.

// -v was given (the option variable of -v).
extern int &verbose_flag;
// -E was given.
extern int have_E;

// -fcompare-debug.  Once the command line is processed: 0 off, positive
// during the first compilation, negative while the second one is set up
// or run.  While the command line is being processed the sign means
// something else: -1 is "explicitly off" (-fno-compare-debug or an empty
// -fcompare-debug=, which keeps XOL_COMPARE_DEBUG from being read), 1 on,
// and 2 or 3 on through XOL_COMPARE_DEBUG (with its option, or with
// "-gtoggle"); process_command turns -1 into 0 and 2 or 3 into 1.
extern int compare_debug;
extern int compare_debug_second;
// The options of the second compilation.
extern const char *compare_debug_opt;
// The -auxbase-strip option computed for the second compilation, or NULL.
extern const char *debug_auxbase_opt;
// The final-insns dumps of the two compilations of the current input.
extern char *debug_check_temp_file[2];
// The switch tables of the two compilations.
extern switchstr *switches_debug_check[2];
extern int n_switches_debug_check[2];
extern int n_switches_alloc_debug_check[2];

// -save-temps: none, in the current directory, next to the object.
enum save_temps_mode { SAVE_TEMPS_NONE, SAVE_TEMPS_CWD, SAVE_TEMPS_OBJ };
extern save_temps_mode save_temps_flag;
// With -save-temps=obj and -o: the output name without its extension.
extern const char *save_temps_prefix;
extern std::size_t save_temps_length;

// --sysroot= was given, and the headers suffix of the system root (the
// root itself, its suffix and the multilib directories are declared with
// the search prefixes).
extern int target_system_root_changed;
extern const char *target_sysroot_hdrs_suffix;

extern const char *xol_exec_prefix;

// -### given (a count); --help given.
extern int verbose_only_flag;
extern int print_help_list;
// The stream of -time=FILE, or NULL.
extern FILE *report_times_to_file;

// Options for the linker (-Wl, -Xlinker, %x), the assembler (-Wa,
// -Xassembler) and the preprocessor (-Wp, -Xpreprocessor).
extern vec<char *> linker_options;
extern vec<char *> assembler_options;
extern vec<char *> preprocessor_options;

// Appends a heap copy of the first LEN characters of TEXT.
void add_linker_option(const char *text, int len);
void add_assembler_option(const char *text, int len);
void add_preprocessor_option(const char *text, int len);

// The handler record for options of self specs and the command line.
const cl_option_handlers *driver_option_handlers();
bool driver_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                          unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,
                          diagnostic_context *dc, void (*target_option_override_hook)(void));
bool driver_unknown_option_callback(const cl_decoded_option *decoded);
void driver_wrong_lang_callback(const cl_decoded_option *decoded, unsigned int lang_mask);

// The libexec prefix, computed like the exec prefix ("/usr/libexec/xol/"
// by default).
extern const char *xol_libexec_prefix;
// -c, -S or -E is on the command line; -o was given; its file.
extern int have_c;
extern int have_o;
extern const char *output_file;
// The -x language for the inputs that follow, or NULL (by suffix); the
// number of inputs when the last -x other than "none" was seen (-1 until
// then).
extern const char *spec_lang;
extern int last_language_n_infiles;
// --version given; 1 for --target-help, 2 for --help=.
extern int print_version;
extern int print_subprocess_help;
// The --completion= text.
extern const char *completion;
// The -foffload= targets, joined by ':'; NULL when none was given.
extern char *offload_targets;
// The linker-name suffix of -fuse-ld=: ".tromb" or ".lisk".
extern const char *use_ld;
// This driver is the preprocessor driver: never here.
extern int is_cpp_driver;
// Libraries the language driver added to the inputs.
extern int added_libraries;

// The -specs= files, in command-line order.
struct user_specs {
  user_specs *next;
  const char *filename;
};
extern user_specs *user_specs_head;
extern user_specs *user_specs_tail;

// Adds each directory of the ':'-separated list VALUE to PPREFIX and, when
// not NULL, to PPREFIX2, at the last priority; an empty element stands for
// "./" and a missing final '/' is added.
void add_path_list_prefixes(const char *value, path_prefix *pprefix, path_prefix *pprefix2, int os_multilib);

// Turns the decoded command line into the driver's state: prefixes, the
// language driver's rewriting, the switch and input tables, the option
// vectors and the flags.
void process_command(unsigned int decoded_options_count, cl_decoded_option *decoded_options);

// Returns the command-line state and the option vectors to their initial
// state, closing the -time= stream.
void finalize_cmdline();

// ---------------------------------------------------------------------------
// xol-multilib.cc: multilib selection.  It also defines multilib_dir,
// multilib_os_dir and multiarch_dir, which driver/prefix.h declares.

// The five run-time multilib strings live here.
extern struct obstack multilib_obstack;

// One default option of multilib_defaults.
struct mdswitchstr {
  const char *str;
  int len;
};
extern mdswitchstr *mdswitches;
extern int n_mdswitches;

// One option in effect for the multilib choice: STR as given, REPLACE what
// counts as in effect (the matches entry's replacement, or STR itself).
struct mswitchstr {
  const char *str;
  const char *replace;
  int len;
  int rep_len;
};

// Tells whether an option (text without its '-') is in effect for the
// multilib choice.  The list is built on the first call, from the switch
// table, multilib_matches and the defaults.
class used_arg_t {
 public:
  int operator()(const char *p, int len);
  // Forgets the list, so that the next call builds it again.
  void finalize();

 private:
  mswitchstr *mswitches = nullptr;
  int n_mswitches = 0;
};
extern used_arg_t used_arg;

// 1 when the LEN characters at P are exactly one of the default options.
int default_arg(const char *p, int len);

// Builds multilib_select, multilib_matches, multilib_exclusions,
// multilib_reuse and multilib_defaults.
void build_multilib_strings();

// Chooses multilib_dir, multilib_os_dir and multiarch_dir from the
// switches and the multilib strings.
void set_multilib_dir();

// Frees the multilib strings and forgets the choice.
void finalize_multilib();

// ---------------------------------------------------------------------------
// xol-info.cc: informational output.

// The configuration banner of -v on FILE.
void print_configuration(FILE *file);
// The -print-multi-lib lines on OUT.
void print_multilib_info(FILE *out);

// ---------------------------------------------------------------------------
// xol-repro.cc: the reproducer for crashed compilers.

// Reruns a crashed compiler and writes a report for a bug.
void try_generate_repro(const char **argv);

enum attempt_status {
  ATTEMPT_STATUS_FAIL_TO_RUN,  // no exit status, or one other than 0 and 4
  ATTEMPT_STATUS_SUCCESS,      // exit status 0
  ATTEMPT_STATUS_ICE           // exit status 4
};

// The rerun vector for the crashed command ARGV: its words, then
// "-frandom-seed=0" and "-fdump-noaddr", with the output on standard
// output, NULL-terminated with room for one more word.  NULL when no
// attempt is to be made.  A new array; the words are ARGV's.
const char **repro_command(const char *const *argv);
// Runs NEW_ARGV once with standard output into OUT_TEMP and standard error
// into ERR_TEMP (appended to with APPEND; with EMIT_SYSTEM_INFO the
// configuration goes into ERR_TEMP first).
attempt_status run_attempt(const char **new_argv, const char *out_temp, const char *err_temp, int emit_system_info,
                           int append);
// Both files can be read and hold the same bytes.
bool files_equal_p(const char *file1, const char *file2);
// Copies IN to OUT as comment lines: "// " before each line.
void write_commented(FILE *in, FILE *out);

// ---------------------------------------------------------------------------
// xol.cc: the driver's flow, and the state of the current input that it
// sets for the interpreter and the child execution.

// The machine the driver serves ("kiv").
extern const char *spec_machine;

// Per input the file that goes to the link (%o); NULL when none.  It has
// n_infiles + lang_specific_extra_outfiles slots.
extern const char **outfiles;
// The input being processed; n_infiles during the link.
extern int input_file_number;
// The compilers row of the current input.
extern compiler *input_file_compiler;
// All inputs of one compiler go into one compiler run.
extern bool combine_inputs;

// The command line itself used a response file.
extern bool at_file_supplied;

#endif
