// The driver's internal interface: switch and input records and their
// tables, the compilers table and its lookup, the named specs and the
// specs-file reader, the built-in spec texts, and the driver globals that
// the parts of the driver share.
#ifndef XOL_DRIVER_XOL_H
#define XOL_DRIVER_XOL_H

#include <cstddef>
#include <cstdio>

#include <sys/stat.h>

// Headers that name the obstack type must come before the declaration of
// the argument obstack below, whose name hides the type's plain name.
#include "options/opts-common.h"
#include "support/memory-block.h"
#include "support/obstack.h"

// ---------------------------------------------------------------------------
// Switches: the options the driver passes on.

// Bits of switchstr::live_cond.
constexpr unsigned LIVE_COND_LIVE = 0x1;          // found live
constexpr unsigned LIVE_COND_DEAD = 0x2;          // cancelled by a later opposite
constexpr unsigned LIVE_COND_IGNORE = 0x4;        // removed by %< or %>
constexpr unsigned LIVE_COND_IGNORE_ALWAYS = 0x8; // removed by a self spec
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

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// Named specs.

struct spec_list {
  const char *name;         // without '*' and colon
  const char *ptr;          // the value, for specs without a variable
  const char **ptr_spec;    // where the value lives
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

// ---------------------------------------------------------------------------
// Driver globals shared with the parts that set them.

// -v was given (the option variable of -v).
extern int &verbose_flag;
// -E was given.
extern int have_E;

// The argument obstack: the characters of the argument being built, and
// the rewritten built-in values.
extern struct obstack obstack;

// Begins the argument obstack with the block pool's chunk functions.
void begin_argument_obstack();

// ---------------------------------------------------------------------------
// Switch and input records.

// Make room for one more row.
void alloc_switch();
void alloc_infile();

// Appends a switch for OPT without its first character, with a fresh
// NULL-terminated copy of the N_ARGS argument pointers (no vector when
// N_ARGS is 0).
void save_switch(const char *opt, std::size_t n_args, const char *const *args, bool validated,
                 bool known);

// Appends an input.
void add_infile(const char *name, const char *language);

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
// With a LANGUAGE, the row of that language.
compiler *lookup_compiler(const char *name, std::size_t length, const char *language);

// Makes FILENAME the current input.
void set_input(const char *filename);

// Copies the built-in rows into a fresh compilers table.
void copy_default_compilers();

// ---------------------------------------------------------------------------
// Specs.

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
void init_xol_specs(struct obstack *ob, const char *shared_name, const char *static_name,
                    const char *eh_name);

// Writes every spec in list order, then the link command, in the form a
// specs file reads back.
void dump_specs(FILE *out);

// Nested specs files currently being read.
extern int specs_nesting_depth;
// The most that may be open at once.
constexpr int MAX_SPECS_NESTING = 64;

#endif
