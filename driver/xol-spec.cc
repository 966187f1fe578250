// The spec interpreter: the argument obstack, argument building,
// temporary-file names, do_spec and its relatives, and the call of a
// spec function.

#include "driver/xol-internal.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "options/generated/options.h"
#include "support/argv.h"
#include "support/concat.h"
#include "support/filename_cmp.h"
#include "support/hashtab.h"
#include "support/lbasename.h"
#include "support/memory-block.h"
#include "support/safe-ctype.h"
#include "support/xstrdup.h"

struct obstack obstack;

void begin_argument_obstack() {
  obstack_specify_allocation(&obstack, 0, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
}

const char *temp_filename;
int temp_filename_length;

// ---------------------------------------------------------------------------
// Argument building.

temp_name *temp_names;

// Counts what can make a text expand differently when it is entered
// again: a level that ended, a command that ended, a spec-function call
// (which may read files and the environment, or read a specs file), a
// response file opened or closed.  Switch tests keep their first answer,
// so without any of these a text entered again, as it was entered before,
// takes the same path again.
static unsigned long spec_events;

// The texts kept until the run ends, and the copies held while a step
// runs (newest last: a copy is freed soon after it was made).
static vec<char *> run_texts;
static vec<char *> scratch_texts;

char *keep_for_run(char *text) {
  run_texts.safe_push(text);
  return text;
}

char *hold_scratch(char *text) {
  scratch_texts.safe_push(text);
  return text;
}

void free_scratch(char *text) {
  if (text == nullptr)
    return;
  for (unsigned i = scratch_texts.length(); i-- > 0;)
    if (scratch_texts[i] == text) {
      scratch_texts.ordered_remove(i);
      std::free(text);
      return;
    }
  spec_assert(false);
}

vec<const char *> argbuf;
vec<const char *> at_file_argbuf;
bool in_at_file;

int arg_going;
int delete_this_arg;
int this_is_output_file;
int this_is_library_file;
int this_is_linker_script;
int input_from_pipe;
const char *suffix_subst;
int processing_spec_function;
int spec_expansion_depth;

// The word being built holds a name that -save-temps keeps: it is never
// deleted, whatever %d or %w said of the word.  Set by the temporary-file
// directives, cleared where the word ends.
static bool word_holds_kept_name;

// The word being built holds the input's base name without its suffix
// (%b): under -save-temps the compilers table names the preprocessed
// output so ("-o %b.ii"), a kept intermediate that no temporary-file
// directive makes.
static bool word_uses_basename;

// The seven globals above that describe the word being built, and the
// marks of a kept name and of the base name, as one record: a
// spec-function call sets them aside, and the interpreter clears some or
// all of them where a word, a command or a whole expansion ends.
struct word_state {
  int arg_going;
  int delete_this_arg;
  int this_is_output_file;
  int this_is_library_file;
  int this_is_linker_script;
  int input_from_pipe;
  const char *suffix_subst;
  bool holds_kept_name;
  bool uses_basename;
};

// How much of the word state a reset clears.
enum word_reset {
  WORD_RESET_MARKS,    // the marks of the word just ended (%d, %w, %s, %T)
  WORD_RESET_COMMAND,  // those, the word being built and the pipe input
  WORD_RESET_ALL       // everything, the %.SUFFIX substitution too
};

static word_state save_word_state() {
  return {arg_going,       delete_this_arg, this_is_output_file, this_is_library_file, this_is_linker_script,
          input_from_pipe, suffix_subst,    word_holds_kept_name, word_uses_basename};
}

static void restore_word_state(const word_state &w) {
  arg_going = w.arg_going;
  delete_this_arg = w.delete_this_arg;
  this_is_output_file = w.this_is_output_file;
  this_is_library_file = w.this_is_library_file;
  this_is_linker_script = w.this_is_linker_script;
  input_from_pipe = w.input_from_pipe;
  suffix_subst = w.suffix_subst;
  word_holds_kept_name = w.holds_kept_name;
  word_uses_basename = w.uses_basename;
}

static void reset_word_state(word_reset how) {
  delete_this_arg = 0;
  this_is_output_file = 0;
  this_is_library_file = 0;
  this_is_linker_script = 0;
  if (how == WORD_RESET_MARKS)
    return;
  arg_going = 0;
  word_holds_kept_name = false;
  word_uses_basename = false;
  input_from_pipe = 0;
  if (how == WORD_RESET_COMMAND)
    return;
  suffix_subst = nullptr;
}

// The temporary files made for the word being built.  A word such as
// "-plugin-opt=-fresolution=%u.res" is recorded for deletion under the
// name made for it, whatever the directory's name holds.
static vec<const char *> word_temp_files;

void alloc_args() {
  argbuf.create(10);
  at_file_argbuf.create(10);
}

void clear_args() {
  argbuf.truncate(0);
  at_file_argbuf.truncate(0);
}

// The slot of the current input in outfiles, or NULL outside the table.
static const char **current_outfile_slot() {
  if (outfiles == nullptr || input_file_number < 0 || input_file_number >= n_infiles + lang_specific_extra_outfiles)
    return nullptr;
  return &outfiles[input_file_number];
}

void store_arg(const char *arg, int delete_always, int delete_failure) {
  if (in_at_file)
    at_file_argbuf.safe_push(arg);
  else
    argbuf.safe_push(arg);

  if (delete_always || delete_failure) {
    if (!word_temp_files.is_empty()) {
      for (const char *name : word_temp_files)
        record_temp_file(name, delete_always, delete_failure);
      return;
    }
    // An option such as -o=FILE names its file after the '='.
    const char *p;
    if (arg[0] == '-' && (p = std::strrchr(arg, '=')) != nullptr)
      arg = p + 1;
    record_temp_file(arg, delete_always, delete_failure);
  }
}

static const char *basename_word(const char *word);

void end_going_arg() {
  if (!arg_going)
    return;

  obstack_1grow(&obstack, 0);
  const char *string = (const char *)obstack_finish(&obstack);
  arg_going = 0;
  // A kept name is no file to delete; temporary files of the same word
  // still are (store_arg records those by their own names).
  bool kept = word_holds_kept_name && word_temp_files.is_empty();
  if (word_uses_basename && !word_holds_kept_name && word_temp_files.is_empty())
    string = basename_word(string);
  word_holds_kept_name = false;
  word_uses_basename = false;

  if (this_is_library_file) {
    char *full = find_a_file(&startfile_prefixes, string, R_OK, true);
    if (full != nullptr)
      string = keep_for_run(full);
  }
  if (this_is_linker_script) {
    char *full = find_a_file(&startfile_prefixes, string, R_OK, true);
    if (full == nullptr) {
      error("unable to locate default linker script %qs in the library search paths", string);
      word_temp_files.truncate(0);
      return;
    }
    store_arg("--script", false, false);
    string = keep_for_run(full);
  }
  store_arg(string, kept ? 0 : delete_this_arg, kept ? 0 : this_is_output_file);
  word_temp_files.truncate(0);
  if (this_is_output_file) {
    // The word dies with its command; the slot outlives it.
    const char **slot = current_outfile_slot();
    if (slot != nullptr)
      *slot = keep_for_run(xstrdup(string));
  }
}

void open_at_file() {
  spec_events++;
  if (in_at_file)
    fatal_error(UNKNOWN_LOCATION, "cannot open nested response file");
  in_at_file = true;
}

void close_at_file() {
  spec_events++;
  if (!in_at_file)
    fatal_error(UNKNOWN_LOCATION, "cannot close nonexistent response file");
  // The last word belongs to the response file.
  end_going_arg();
  in_at_file = false;

  unsigned n_args = at_file_argbuf.length();
  if (n_args == 0)
    return;

  // Recorded first, so that a failure below still removes it.
  bool temporary = save_temps_flag == SAVE_TEMPS_NONE;
  char *temp_file = make_recorded_temp_file("", temporary, temporary);
  char *at_argument = concat("@", temp_file, nullptr);

  FILE *f = std::fopen(temp_file, "w");
  if (f == nullptr)
    fatal_error(UNKNOWN_LOCATION, "could not open temporary response file %s", temp_file);

  at_file_argbuf.safe_push(nullptr);
  int status = writeargv(const_cast<char *const *>(at_file_argbuf.address()), f);
  if (status != 0)
    fatal_error(UNKNOWN_LOCATION, "could not write to temporary response file %s", temp_file);
  if (std::fclose(f) == EOF)
    fatal_error(UNKNOWN_LOCATION, "could not close temporary response file %s", temp_file);

  at_file_argbuf.truncate(0);
  store_arg(at_argument, false, false);
  std::free(temp_file);
}

void do_specs_vec(const vec<char *> &vec) {
  for (const char *opt : vec) {
    do_spec_1(opt, 1, nullptr);
    // Each option is its own argument.
    do_spec_1(" ", 0, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Temporary-file names.

static bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether NAME is the current input file: the same name, or, when the
// input can be examined, the same file (ST describes NAME; null when it
// does not exist).  The input is examined once.
static bool denotes_input_file(const char *name, const struct stat *st) {
  if (xol_input_filename == nullptr)
    return false;
  if (filename_cmp(name, xol_input_filename) == 0)
    return true;
  if (st == nullptr)
    return false;
  if (input_stat_set == 0)
    input_stat_set = stat(xol_input_filename, &input_stat) == 0 ? 1 : -1;
  return input_stat_set > 0 && same_file(*st, input_stat);
}

// The file -o names, examined once per run, when a kept name first asks:
// only the run's last program writes it, after every kept name was given
// out, so what it was then it stays.
static int output_stat_set;  // 0 not yet, 1 it exists, -1 it does not
static struct stat output_stat;

// The directory part of the path NAME, "." when it has none.
static char *dir_of(const char *name) {
  std::size_t length = (std::size_t)(lbasename(name) - name);
  return length == 0 ? xstrdup(".") : save_string(name, (int)length);
}

// Whether the directory parts of the paths A and B are one directory.
static bool same_directory(const char *a, const char *b) {
  struct stat sa, sb;
  char *da = dir_of(a);
  char *db = dir_of(b);
  bool same = stat(da, &sa) == 0 && stat(db, &sb) == 0 && same_file(sa, sb);
  std::free(da);
  std::free(db);
  return same;
}

// Whether NAME is the file -o names, which the run writes last (ST
// describes NAME; null when it does not exist): the same name or the same
// file.  Before the first run neither exists, and "./x.o" and "x.o" are
// still one: the same entry of the same directory.  Standard output is no
// file.
static bool denotes_output_file(const char *name, const struct stat *st) {
  if (output_file == nullptr || std::strcmp(output_file, "-") == 0)
    return false;
  if (filename_cmp(name, output_file) == 0)
    return true;
  if (output_stat_set == 0)
    output_stat_set = stat(output_file, &output_stat) == 0 ? 1 : -1;
  if (output_stat_set > 0)
    return st != nullptr && same_file(*st, output_stat);
  return st == nullptr && filename_cmp(lbasename(name), lbasename(output_file)) == 0 &&
         same_directory(name, output_file);
}

// The names -save-temps gave out in this run, each owned by the input
// (input_file_number, n_infiles for the link) that took it.  A name's file
// is examined once its owner is done, for the names of later owners that
// are other paths to it; until then it waits in unexamined_kept_names.
static owned_files kept_names;
static vec<owned_file *> unexamined_kept_names;

// The names the current owner, warned_owner, was told it does not get.
static owned_files refused_names;
static int warned_owner = -1;

// The input OWNER names, for messages: the first input for the link.
static const char *owner_name(int owner) {
  if (owner >= 0 && owner < n_infiles && infiles[owner].name != nullptr)
    return infiles[owner].name;
  return spec_text(xol_input_filename);
}

// Examines the files of the kept names whose owners are done.
static void examine_kept_names(int owner) {
  unsigned kept = 0;
  for (owned_file *e : unexamined_kept_names) {
    if (e->owner == owner) {
      unexamined_kept_names[kept++] = e;
      continue;
    }
    struct stat st;
    if (stat(e->name, &st) == 0)
      kept_names.set_file(e, st);
  }
  unexamined_kept_names.truncate(kept);
}

// Under -save-temps, whether the current input gets NAME, the kept name of
// a temporary-file directive.  Not when NAME is the input itself (it gets
// a temporary file, as without -save-temps), nor when it would replace
// another input of the run, a name an earlier input kept or the file -o
// names (a later program would read the file it writes): a warning then
// says so, once per input and name, and a temporary file takes its place,
// so that the link still gets every input's own object.
static bool may_keep_name(const char *name) {
  struct stat name_stat;
  const struct stat *st = stat(name, &name_stat) == 0 ? &name_stat : nullptr;
  if (denotes_input_file(name, st))
    return false;

  int owner = input_file_number;
  // -o never names an input (the command line refuses one), so the output
  // needs no search of the inputs.
  bool output = denotes_output_file(name, st);
  int input = output ? -1 : input_denoted_by(name);
  const owned_file *taken = kept_names.find_name(name);
  if (!output && input < 0 && (taken == nullptr || taken->owner == owner) && st != nullptr) {
    // Another path to a file a name of an earlier input denotes.
    examine_kept_names(owner);
    taken = kept_names.find_file(*st);
  }
  if (!output && input < 0 && (taken == nullptr || taken->owner == owner)) {
    if (kept_names.find_name(name) == nullptr)
      unexamined_kept_names.safe_push(kept_names.add(name, owner));
    return true;
  }

  if (warned_owner != owner) {
    refused_names.clear();
    warned_owner = owner;
  }
  if (refused_names.find_name(name) == nullptr) {
    refused_names.add(name, owner);
    if (output)
      warning(0, "%qs: intermediate %qs not kept: it is the output file", owner_name(owner), name);
    else if (input >= 0)
      warning(0, "%qs: intermediate %qs not kept: it would replace the input file %qs", owner_name(owner), name,
              infiles[input].name);
    else
      warning(0, "%qs: intermediate %qs not kept: the name is taken by %qs", owner_name(owner), name,
              owner_name(taken->owner));
  }
  return false;
}

// A preprocessed output the compilers table names after the input's base
// name, whose kept name may_keep_name refused, and the temporary file that
// stands for it in the words of the same input that name it.
struct renamed_word {
  char *name;
  const char *temp;
  int owner;
};
static vec<renamed_word> renamed_words;

// Under -save-temps, what the word WORD built from the base name becomes
// when it is a preprocessed output (".i", ".ii"): a name an earlier word
// of this input renamed gets the same temporary file; an output
// ("-o WORD") that may not keep its name gets a new one, deleted as
// temporary files are.  Any other word stays: the other outputs named so,
// of -S and -c, are the ones the user asked for, and replace each other
// as they always have.
static const char *basename_word(const char *word) {
  if (save_temps_flag == SAVE_TEMPS_NONE || this_is_output_file)
    return word;
  const char *dot = std::strrchr(lbasename(word), '.');
  if (dot == nullptr || (std::strcmp(dot, ".i") != 0 && std::strcmp(dot, ".ii") != 0))
    return word;
  for (const renamed_word &r : renamed_words)
    if (r.owner == input_file_number && filename_cmp(r.name, word) == 0)
      return r.temp;
  vec<const char *> &words = in_at_file ? at_file_argbuf : argbuf;
  if (words.is_empty() || std::strcmp(words.last(), "-o") != 0 || may_keep_name(word))
    return word;
  const char *temp = keep_for_run(make_recorded_temp_file(dot, 1, 0));
  renamed_words.safe_push({xstrdup(word), temp, input_file_number});
  return temp;
}

// Skips the suffix of a temporary-file directive and a following "%O".
static const char *skip_temp_suffix(const char *p) {
  while (*p == '.' || ISALNUM(*p))
    p++;
  if (p[0] == '%' && p[1] == 'O')
    p += 2;
  return p;
}

// The temporary-file directive C; P follows it, SPEC is the text being
// expanded.  Appends the name to the word; returns the position after the
// suffix.
static const char *create_temp_file(int c, const char *p, const char *spec) {
  const char *start = p;
  while (*p == '.' || ISALNUM(*p))
    p++;
  std::size_t run = (std::size_t)(p - start);

  char *suffix;
  if (p[0] == '%' && p[1] == 'O') {
    p += 2;
    // Text glued after %O could not be part of the suffix.
    if (*p == '.' || ISALNUM(*p))
      fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%0%c%>", spec, *p);
    suffix = join2(start, run, ".o", 2);
  } else {
    suffix = save_string(start, (int)run);
  }

  // The second compilation of -fcompare-debug keeps apart from the first.
  if (compare_debug < 0) {
    char *gk = concat(".gk", suffix, nullptr);
    std::free(suffix);
    suffix = gk;
  }
  std::size_t suffix_length = std::strlen(suffix);

  // The files of -save-temps are named after the output or the input, and
  // kept; a name that is an input, or that an earlier input kept, gets a
  // temporary file instead.
  if (save_temps_flag != SAVE_TEMPS_NONE) {
    char *name;
    if (save_temps_flag == SAVE_TEMPS_OBJ && save_temps_length != 0)
      name = join2(save_temps_prefix, save_temps_length, suffix, suffix_length);
    else if (input_basename != nullptr)
      name = join2(input_basename, (std::size_t)basename_length, suffix, suffix_length);
    else
      name = xstrdup(suffix);
    bool keep = may_keep_name(name);
    if (keep)
      obstack_grow(&obstack, name, std::strlen(name));
    std::free(name);
    if (keep) {
      std::free(suffix);
      word_holds_kept_name = true;
      arg_going = 1;
      return p;
    }
  }

  int unique = c == 'u' || c == 'U' || c == 'j';
  temp_name *t;
  for (t = temp_names; t != nullptr; t = t->next)
    if ((std::size_t)t->length == suffix_length && t->unique == unique &&
        std::memcmp(t->suffix, suffix, suffix_length) == 0)
      break;

  if (t == nullptr || c == 'u' || c == 'j') {
    // A %u or %j that makes a new file for a suffix seen before leaves the
    // old name to words already built.
    // Removed at the end even when its word is never stored (an error
    // later in the word, a dropped word).
    char *filename = keep_for_run(make_recorded_temp_file(suffix, 1, 0));
    if (t == nullptr) {
      t = XNEW(temp_name);
      t->suffix = suffix;
      t->length = (int)suffix_length;
      t->unique = unique;
      t->next = temp_names;
      temp_names = t;
      suffix = nullptr;
    }
    t->filename = filename;
    t->filename_length = (int)std::strlen(filename);
    temp_filename = t->filename;
    temp_filename_length = t->filename_length;
  }
  std::free(suffix);

  obstack_grow(&obstack, t->filename, (std::size_t)t->filename_length);
  word_temp_files.safe_push(t->filename);
  delete_this_arg = 1;
  arg_going = 1;
  return p;
}

// ---------------------------------------------------------------------------
// The interpreter.

// The texts being expanded, by depth, each with how it was entered.  One
// row more than the bound: the text that would pass it is kept too, for
// the message.
struct spec_level {
  const char *spec;
  int inswitch;
  const char *soft_matched_part;
  const char *name;      // the named spec whose value SPEC is, or NULL
  unsigned long events;  // spec_events when it was entered
};
static spec_level spec_levels[MAX_SPEC_EXPANSION_DEPTH + 2];

static hashval_t level_name_hash(const void *level) { return htab_hash_string(((const spec_level *)level)->name); }

// LEVEL is a named level, KEY a name.
static int level_name_eq(const void *level, const void *key) {
  return std::strcmp(((const spec_level *)level)->name, (const char *)key) == 0;
}

// What the message of levels 1 to TOP names: the top-most named level
// whose spec is open below it closes a cycle, and of the named specs in
// that cycle the one entered first is the spec that recursed (a cycle of
// a, b and c entered at a says a, whichever of them the bound cut).  Specs
// entered once on the way, such as a built-in one expanded at each level,
// are left out.  With no named spec entered twice (braces or calls nested
// too deeply), the text at the top.
static const char *recursing_spec(int top) {
  // For each level, the nearest lower level of the same name and the
  // lowest one (0 and the level itself when there is none).
  static int previous[MAX_SPEC_EXPANSION_DEPTH + 2];
  static int first[MAX_SPEC_EXPANSION_DEPTH + 2];
  htab_t latest = htab_create(64, level_name_hash, level_name_eq, nullptr);
  int closing = 0;
  for (int k = 1; k <= top; k++) {
    previous[k] = 0;
    first[k] = k;
    const char *name = spec_levels[k].name;
    if (name == nullptr)
      continue;
    void **slot = htab_find_slot_with_hash(latest, name, htab_hash_string(name), INSERT);
    if (*slot != nullptr) {
      int p = (int)((const spec_level *)*slot - spec_levels);
      previous[k] = p;
      first[k] = first[p];
      closing = k;
    }
    *slot = &spec_levels[k];
  }
  htab_delete(latest);
  if (closing == 0)
    return spec_levels[top].spec;
  int culprit = closing;
  for (int k = previous[closing] + 1; k < closing; k++)
    if (spec_levels[k].name != nullptr && first[k] < first[culprit])
      culprit = k;
  return spec_levels[culprit].name;
}

// Ends the run when the level MAX_SPEC_EXPANSION_DEPTH + 1 is known.
[[noreturn]] static void nested_too_deeply() {
  fatal_error(UNKNOWN_LOCATION, "spec %qs is nested too deeply", recursing_spec(MAX_SPEC_EXPANSION_DEPTH + 1));
}

// Counts one level of the interpreter for its lifetime.
struct spec_depth_guard {
  spec_depth_guard(const char *spec, int inswitch, const char *soft_matched_part, const char *name) {
    int depth = ++spec_expansion_depth;
    if (depth > MAX_SPEC_EXPANSION_DEPTH) {
      spec_levels[MAX_SPEC_EXPANSION_DEPTH + 1] = {spec, inswitch, soft_matched_part, name, spec_events};
      nested_too_deeply();
    }
    spec_levels[depth] = {spec, inswitch, soft_matched_part, name, spec_events};
    // A text that comes back to itself with nothing in between that could
    // change its path recurses until the bound: the levels since it was
    // entered repeat, so the levels up to the one that would pass the
    // bound are known now.  Stopping here spares the files and messages of
    // the levels to come.  (A level that ended on the way, as a built-in
    // spec expanded at each level does, counts as such a change: those
    // recursions run to the bound.)
    for (int d = depth - 1; d > 0 && spec_levels[d].events == spec_events; d--) {
      const spec_level &l = spec_levels[d];
      if (l.spec == spec && l.inswitch == inswitch && l.soft_matched_part == soft_matched_part) {
        int period = depth - d;
        for (int k = depth; k <= MAX_SPEC_EXPANSION_DEPTH + 1; k++)
          spec_levels[k] = spec_levels[k - period];
        nested_too_deeply();
      }
    }
  }
  ~spec_depth_guard() {
    spec_expansion_depth--;
    spec_events++;
  }
  spec_depth_guard(const spec_depth_guard &) = delete;
  spec_depth_guard &operator=(const spec_depth_guard &) = delete;
};

// Drops the characters of a word that was never finished.
static void discard_partial_word() {
  if (obstack_object_size(&obstack) != 0)
    obstack_free(&obstack, obstack_finish(&obstack));
}

int do_spec(const char *spec) {
  // Every word of this run lives on the argument obstack until the run
  // ends; what must outlive it is copied elsewhere.
  void *mark = obstack_alloc(&obstack, 1);

  int value = do_spec_2(spec, nullptr);
  if (value == 0) {
    // A pipe to nothing.
    if (argbuf.length() > 0 && std::strcmp(argbuf.last(), "|") == 0)
      argbuf.pop();
    set_collect_xol_options();
    if (argbuf.length() > 0)
      value = execute();
  }

  argbuf.truncate(0);
  at_file_argbuf.truncate(0);
  obstack_free(&obstack, mark);
  return value;
}

int do_spec_2(const char *spec, const char *soft_matched_part) {
  clear_args();
  discard_partial_word();
  word_temp_files.truncate(0);
  reset_word_state(WORD_RESET_ALL);

  int result = do_spec_1(spec, 0, soft_matched_part);
  end_going_arg();
  return result;
}

static int expand_spec(const char *spec, int inswitch, const char *soft_matched_part, const char *spec_name);

// Expands VALUE, the value of the named spec NAME (NULL reads as empty).
static int do_spec_value(const char *value, const char *name) {
  return value != nullptr ? expand_spec(value, 0, nullptr, name) : 0;
}

// The spec of exactly NAME in the list, or NULL.
static spec_list *lookup_spec(const char *name, std::size_t len) {
  char *key = save_string(name, (int)len);
  spec_list *sl = find_spec(key);
  std::free(key);
  return sl;
}

// The include options of the compiler proper (%I).
static void do_include_options() {
  static const struct {
    const char *option;
    const char *const *dir;
  } dirs[] = {{"-imultilib", &multilib_dir}, {"-imultiarch", &multiarch_dir}, {"-iprefix", &xol_exec_prefix}};
  for (const auto &d : dirs)
    if (*d.dir != nullptr) {
      do_spec_1(d.option, 1, nullptr);
      do_spec_1(" ", 0, nullptr);
      do_spec_1(*d.dir, 1, nullptr);
      do_spec_1(" ", 0, nullptr);
    }

  if (target_system_root != nullptr && (target_system_root_changed || target_sysroot_hdrs_suffix != nullptr)) {
    do_spec_1("-isysroot", 1, nullptr);
    do_spec_1(" ", 0, nullptr);
    do_spec_1(target_system_root, 1, nullptr);
    if (target_sysroot_hdrs_suffix != nullptr)
      do_spec_1(target_sysroot_hdrs_suffix, 1, nullptr);
    do_spec_1(" ", 0, nullptr);
  }

  spec_path_info info;
  info.option = "-isystem";
  info.append = "include";
  info.append_len = std::strlen(info.append);
  info.omit_relative = false;
  info.separate_options = true;
  for_each_path(&include_prefixes, false, info.append_len, spec_path, &info);

  char *fixed = nullptr;
  if (sysroot_hdrs_suffix_spec != nullptr && *sysroot_hdrs_suffix_spec != '\0')
    info.append = fixed = concat("include-fixed/", multilib_dir != nullptr ? multilib_dir : "", nullptr);
  else
    info.append = "include-fixed";
  info.append_len = std::strlen(info.append);
  for_each_path(&include_prefixes, false, info.append_len, spec_path, &info);
  std::free(fixed);
}

int do_spec_1(const char *spec, int inswitch, const char *soft_matched_part) {
  return expand_spec(spec, inswitch, soft_matched_part, nullptr);
}

// do_spec_1 of SPEC, the value of the named spec SPEC_NAME or, when
// SPEC_NAME is NULL, a text of no name.
static int expand_spec(const char *spec, int inswitch, const char *soft_matched_part, const char *spec_name) {
  spec_depth_guard guard(spec, inswitch, soft_matched_part, spec_name);
  const char *p = spec;
  int c;
  int value;

  // An empty switch argument is still an argument.
  if (inswitch && *p == '\0')
    arg_going = 1;

  while ((c = *p++) != '\0') {
    if (inswitch) {
      obstack_1grow(&obstack, c);
      arg_going = 1;
      continue;
    }

    switch (c) {
      case '\n':
        spec_events++;
        end_going_arg();
        if (argbuf.length() > 0 && std::strcmp(argbuf.last(), "|") == 0) {
          // The next line is the next stage of this pipeline.
          if (global_options.x_use_pipes) {
            input_from_pipe = 1;
            break;
          }
          argbuf.pop();
        }

        set_collect_xol_options();
        if (argbuf.length() > 0) {
          value = execute();
          if (value != 0)
            return value;
        }
        clear_args();
        reset_word_state(WORD_RESET_COMMAND);
        break;

      case '|':
        end_going_arg();
        obstack_1grow(&obstack, c);
        arg_going = 1;
        break;

      case '\t':
      case ' ':
        end_going_arg();
        reset_word_state(WORD_RESET_MARKS);
        break;

      case '\\':
        // An escape of nothing: the text was cut short.
        if (*p == '\0')
          fatal_error(UNKNOWN_LOCATION, "spec %qs invalid", spec);
        obstack_1grow(&obstack, *p++);
        arg_going = 1;
        break;

      case '%':
        switch (c = *p++) {
          case '\0':
            fatal_error(UNKNOWN_LOCATION, "spec %qs invalid", spec);

          case 'b':
          case 'B':
            if (save_temps_length != 0)
              obstack_grow(&obstack, save_temps_prefix, save_temps_length);
            else if (input_basename != nullptr)
              obstack_grow(&obstack, input_basename,
                           (std::size_t)(c == 'b' ? basename_length : suffixed_basename_length));
            if (compare_debug < 0)
              obstack_grow(&obstack, ".gk", 3);
            if (c == 'b')
              word_uses_basename = true;
            arg_going = 1;
            break;

          case 'd':
            delete_this_arg = 2;
            break;

          case 'D': {
            spec_path_info info;
            info.option = "-L";
            info.append = nullptr;
            info.append_len = 0;
            info.omit_relative = false;
            info.separate_options = false;
            for_each_path(&startfile_prefixes, true, 0, spec_path, &info);
            break;
          }

          case 'e': {
            const char *q = p;
            while (*p != '\0' && *p != '\n')
              p++;
            char *text = save_string(q, (int)(p - q));
            error("%s", text);
            std::free(text);
            return -1;
          }

          case 'n': {
            const char *q = p;
            while (*p != '\0' && *p != '\n')
              p++;
            char *text = save_string(q, (int)(p - q));
            inform(UNKNOWN_LOCATION, "%s", text);
            std::free(text);
            // The note's line runs no command.
            if (*p == '\n')
              p++;
            break;
          }

          case 'j': {
            struct stat st;
            if (save_temps_flag == SAVE_TEMPS_NONE && stat("/dev/null", &st) == 0 && !S_ISDIR(st.st_mode) &&
                access("/dev/null", W_OK) == 0) {
              obstack_grow(&obstack, "/dev/null", 9);
              delete_this_arg = 0;
              arg_going = 1;
              break;
            }
            p = create_temp_file(c, p, spec);
            break;
          }

          case 'g':
          case 'u':
          case 'U':
            p = create_temp_file(c, p, spec);
            break;

          case '|':
            if (global_options.x_use_pipes) {
              obstack_1grow(&obstack, '-');
              delete_this_arg = 0;
              arg_going = 1;
              p = skip_temp_suffix(p);
              break;
            }
            p = create_temp_file(c, p, spec);
            break;

          case 'm':
            if (global_options.x_use_pipes) {
              p = skip_temp_suffix(p);
              break;
            }
            p = create_temp_file(c, p, spec);
            break;

          case 'i':
            if (combine_inputs) {
              end_going_arg();
              if (at_file_supplied)
                open_at_file();
              for (int i = 0; i < n_infiles; i++)
                if ((infiles[i].language == nullptr || infiles[i].language[0] != '*') &&
                    infiles[i].incompiler == input_file_compiler) {
                  store_arg(infiles[i].name, 0, 0);
                  infiles[i].compiled = true;
                }
              if (at_file_supplied)
                close_at_file();
            } else {
              if (xol_input_filename != nullptr)
                obstack_grow(&obstack, xol_input_filename, input_filename_length);
              arg_going = 1;
            }
            break;

          case 'I':
            do_include_options();
            break;

          case 'o':
            end_going_arg();
            if (at_file_supplied)
              open_at_file();
            if (outfiles != nullptr)
              for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; i++)
                if (outfiles[i] != nullptr)
                  store_arg(outfiles[i], 0, 0);
            if (at_file_supplied)
              close_at_file();
            break;

          case 'O':
            obstack_grow(&obstack, ".o", 2);
            arg_going = 1;
            break;

          case 's':
            this_is_library_file = 1;
            break;

          case 'T':
            this_is_linker_script = 1;
            break;

          case 'V': {
            const char **slot = current_outfile_slot();
            if (slot != nullptr)
              *slot = nullptr;
            break;
          }

          case 'w':
            this_is_output_file = 1;
            break;

          case 'W': {
            if (*p != '{') {
              if (*p != '\0')
                fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%W%c%>", spec, *p);
              fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%W%>", spec);
            }
            unsigned cur_index = argbuf.length();
            p = handle_braces(p + 1);
            if (p == nullptr)
              return -1;
            end_going_arg();
            // Only the last argument is the file to remove on failure.
            if (argbuf.length() > cur_index)
              record_temp_file(argbuf.last(), 0, 1);
            break;
          }

          case '@': {
            if (*p != '{') {
              if (*p != '\0')
                fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%@%c%>", spec, *p);
              fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%@%>", spec);
            }
            if (at_file_supplied)
              open_at_file();
            p = handle_braces(p + 1);
            if (p == nullptr) {
              in_at_file = false;
              at_file_argbuf.truncate(0);
              return -1;
            }
            if (at_file_supplied)
              close_at_file();
            break;
          }

          case 'x': {
            if (*p != '{') {
              if (*p != '\0')
                fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%x%c%>", spec, *p);
              fatal_error(UNKNOWN_LOCATION, "spec %qs has invalid %<%%x%>", spec);
            }
            const char *opt = ++p;
            while (*p != '\0' && *p != '}')
              p++;
            if (*p == '\0')
              fatal_error(UNKNOWN_LOCATION, "spec %qs invalid", spec);
            std::size_t len = (std::size_t)(p - opt);
            p++;
            // An option the linker already gets is not given twice.
            bool have = false;
            for (const char *o : linker_options)
              if (std::strncmp(o, opt, len) == 0 && o[len] == '\0') {
                have = true;
                break;
              }
            if (!have)
              add_linker_option(opt, (int)len);
            break;
          }

          case 'X':
            do_specs_vec(linker_options);
            break;

          case 'Y':
            do_specs_vec(assembler_options);
            break;

          case 'Z':
            do_specs_vec(preprocessor_options);
            break;

          case 'a':
          case 'A':
          case 'C':
          case 'E':
          case 'G':
          case 'L':
          case 'S':
          case 'l':
          case '1':
          case '2': {
            const char *text;
            // The named spec whose value the text is; the compiler's own
            // preprocessor options have no name.
            const char *name;
            switch (c) {
              case 'a':
                text = asm_spec;
                name = "asm";
                break;
              case 'A':
                text = asm_final_spec;
                name = "asm_final";
                break;
              case 'C':
                if (input_file_compiler != nullptr && input_file_compiler->cpp_spec != nullptr) {
                  text = input_file_compiler->cpp_spec;
                  name = nullptr;
                } else {
                  text = cpp_spec;
                  name = "cpp";
                }
                break;
              case 'E':
                text = endfile_spec;
                name = "endfile";
                break;
              case 'G':
                text = libxol_spec;
                name = "libxol";
                break;
              case 'L':
                text = lib_spec;
                name = "lib";
                break;
              case 'S':
                text = startfile_spec;
                name = "startfile";
                break;
              case 'l':
                text = link_spec;
                name = "link";
                break;
              case '1':
                text = welto_spec;
                name = "welto";
                break;
              default:
                text = weltoplus_spec;
                name = "weltoplus";
                break;
            }
            value = do_spec_value(text, name);
            if (value != 0)
              return value;
            break;
          }

          case 'R':
            if (target_system_root != nullptr) {
              obstack_grow(&obstack, target_system_root, std::strlen(target_system_root));
              if (target_sysroot_suffix != nullptr)
                obstack_grow(&obstack, target_sysroot_suffix, std::strlen(target_sysroot_suffix));
            }
            break;

          case 'M': {
            const char *dir = multilib_os_dir != nullptr ? multilib_os_dir : ".";
            obstack_grow(&obstack, dir, std::strlen(dir));
            break;
          }

          case ':':
            p = handle_spec_function(p, nullptr, soft_matched_part);
            if (p == nullptr)
              return -1;
            break;

          case '.': {
            const char *q = p;
            while (*p != '\0' && *p != ' ' && *p != '%')
              p++;
            suffix_subst = keep_for_run(save_string(q - 1, (int)(p - q + 1)));
            break;
          }

          case '*':
            if (soft_matched_part != nullptr) {
              if (soft_matched_part[0] != '\0')
                do_spec_1(soft_matched_part, 1, nullptr);
              // The matched text is a word of its own at the end of a body.
              if (*p == '\0' || *p == '}')
                do_spec_1(" ", 0, nullptr);
            } else {
              error("spec failure: %<%%*%> has not been initialized by pattern match");
            }
            break;

          case '<':
          case '>': {
            const char *name = p;
            while (*p != '\0' && *p != ' ' && *p != '\t')
              p++;
            std::size_t len = (std::size_t)(p - name);
            bool prefix = len > 0 && name[len - 1] == '*';
            if (prefix)
              len--;
            unsigned cond = c == '<' ? LIVE_COND_IGNORE : LIVE_COND_IGNORE | LIVE_COND_KEEP_IN_COLLECT;
            for (int i = 0; i < n_switches; i++)
              if (std::strncmp(switches[i].part1, name, len) == 0 && (prefix || switches[i].part1[len] == '\0')) {
                switches[i].live_cond |= cond;
                if (switches[i].known)
                  switches[i].validated = true;
              }
            break;
          }

          case '(': {
            const char *name = p;
            while (*p != '\0' && *p != ')')
              p++;
            spec_list *sl = lookup_spec(name, (std::size_t)(p - name));
            if (*p == ')')
              p++;
            if (sl != nullptr) {
              value = do_spec_value(*sl->ptr_spec, sl->name);
              if (value != 0)
                return value;
            }
            break;
          }

          case '{':
            p = handle_braces(p);
            if (p == nullptr)
              return -1;
            break;

          case '%':
            obstack_1grow(&obstack, '%');
            break;

          default:
            error("spec failure: unrecognized spec option %qc", c);
            break;
        }
        break;

      default:
        obstack_1grow(&obstack, c);
        arg_going = 1;
        break;
    }
  }

  // Each argument of a spec function is a complete word.
  if (processing_spec_function)
    end_going_arg();

  return 0;
}

void *spec_path(char *path, void *data) {
  spec_path_info *info = (spec_path_info *)data;

  if (info->omit_relative && path[0] != '/')
    return nullptr;

  std::size_t len = std::strlen(path);
  if (info->append_len != 0)
    std::memcpy(path + len, info->append, info->append_len + 1);

  if (!is_directory(path, true))
    return nullptr;

  do_spec_1(info->option, 1, nullptr);
  if (info->separate_options)
    do_spec_1(" ", 0, nullptr);

  // The directory goes without its trailing '/' when nothing was added.
  char save = '\0';
  bool cut = info->append_len == 0 && len > 0 && path[len - 1] == '/';
  if (cut) {
    save = path[len - 1];
    path[len - 1] = '\0';
  }
  do_spec_1(path, 1, nullptr);
  do_spec_1(" ", 0, nullptr);
  if (cut)
    path[len - 1] = save;
  return nullptr;
}

void do_self_spec(const char *spec) {
  do_spec_2(spec, nullptr);
  do_spec_1(" ", 0, nullptr);

  // What a self spec removes never comes back.
  for (int i = 0; i < n_switches; i++)
    if (switches[i].live_cond & LIVE_COND_IGNORE)
      switches[i].live_cond |= LIVE_COND_IGNORE_ALWAYS;

  unsigned n = argbuf.length();
  if (n == 0)
    return;

  // The switches keep pointing at the words: they live on the heap.
  const char **argv = XNEWVEC(const char *, n + 2);
  argv[0] = "";
  for (unsigned i = 0; i < n; i++)
    argv[i + 1] = xstrdup(argbuf[i]);
  argv[n + 1] = nullptr;

  cl_decoded_option *decoded;
  unsigned int decoded_count;
  decode_cmdline_options_to_array(n + 1, argv, CLF_DRIVER, &decoded, &decoded_count);

  for (unsigned j = 1; j < decoded_count; j++) {
    cl_decoded_option *d = &decoded[j];
    switch (d->opt_index) {
      case OPT_SPECIAL_input_file:
        if (std::strcmp(d->arg, "-") != 0)
          fatal_error(UNKNOWN_LOCATION, "switch %qs does not start with %<-%>", d->arg);
        fatal_error(UNKNOWN_LOCATION, "spec-generated switch is just %<-%>");

      case OPT_fcompare_debug_second:
      case OPT_fcompare_debug:
      case OPT_fcompare_debug_:
      case OPT_o:
        // Saved as they are, for the compare-debug machinery.
        save_switch(d->canonical_option[0], d->canonical_option_num_elements - 1, &d->canonical_option[1], false, true);
        break;

      default:
        read_cmdline_option(&global_options, &global_options_set, d, UNKNOWN_LOCATION, CLF_DRIVER,
                            driver_option_handlers(), global_dc);
        break;
    }
  }

  std::free(decoded);
  std::free(argv);
  alloc_switch();
  switches[n_switches].part1 = nullptr;
}

// ---------------------------------------------------------------------------
// Spec-function calls.

namespace {

// A caller's context set aside for a spec-function call.
struct call_context {
  vec<const char *> argbuf;
  vec<const char *> at_file_argbuf;
  vec<const char *> word_temp_files;
  bool in_at_file;
  word_state word;
  const char *partial_word;  // the caller's unfinished word, or NULL
};

// The contexts of the calls under way, outermost first.  They live here
// rather than on the stack, so that end_spec_run finds the vectors of
// calls that a fatal error left.
vec<call_context> call_contexts;

// Sets the caller's context aside for a spec-function call, its half-built
// word included, and gives the call fresh argument vectors; puts the
// caller's context back, after freeing the call's vectors, when it goes.
struct spec_call_context_guard {
  spec_call_context_guard() {
    call_context c = {argbuf, at_file_argbuf, word_temp_files, in_at_file, save_word_state(), nullptr};
    if (arg_going) {
      obstack_1grow(&obstack, '\0');
      c.partial_word = (const char *)obstack_finish(&obstack);
    }
    call_contexts.safe_push(c);
    alloc_args();
    word_temp_files = vNULL;
    in_at_file = false;
  }
  ~spec_call_context_guard() {
    argbuf.release();
    at_file_argbuf.release();
    word_temp_files.release();

    call_context c = call_contexts.pop();
    argbuf = c.argbuf;
    at_file_argbuf = c.at_file_argbuf;
    word_temp_files = c.word_temp_files;
    in_at_file = c.in_at_file;
    restore_word_state(c.word);
    if (c.partial_word != nullptr)
      obstack_grow(&obstack, c.partial_word, std::strlen(c.partial_word));
  }
  spec_call_context_guard(const spec_call_context_guard &) = delete;
  spec_call_context_guard &operator=(const spec_call_context_guard &) = delete;
};

}  // namespace

const char *eval_spec_function(const char *func, const char *args, const char *soft_matched_part) {
  const spec_function *sf = lookup_spec_function(func);
  if (sf == nullptr)
    fatal_error(UNKNOWN_LOCATION, "unknown spec function %qs", func);

  spec_call_context_guard context;
  if (do_spec_2(args, soft_matched_part) < 0)
    fatal_error(UNKNOWN_LOCATION, "error in args to spec function %qs", func);
  return sf->func((int)argbuf.length(), argbuf.address());
}

const char *handle_spec_function(const char *p, bool *retval_nonnull, const char *soft_matched_part) {
  processing_spec_function++;
  spec_events++;

  const char *endp = p;
  for (; *endp != '\0' && *endp != '('; endp++)
    if (!ISALNUM(*endp) && *endp != '-' && *endp != '_')
      fatal_error(UNKNOWN_LOCATION, "malformed spec function name");
  if (*endp != '(')
    fatal_error(UNKNOWN_LOCATION, "no arguments for spec function");
  char *func = hold_scratch(save_string(p, (int)(endp - p)));
  p = ++endp;

  int count = 0;
  for (; *endp != '\0'; endp++) {
    if (*endp == ')') {
      if (count == 0)
        break;
      count--;
    } else if (*endp == '(') {
      count++;
    }
  }
  if (*endp != ')')
    fatal_error(UNKNOWN_LOCATION, "malformed spec function arguments");
  char *args = hold_scratch(save_string(p, (int)(endp - p)));
  p = ++endp;

  const char *funcval = eval_spec_function(func, args, soft_matched_part);
  free_scratch(args);
  free_scratch(func);

  // The result continues the caller's word.
  processing_spec_function--;
  if (funcval != nullptr && do_spec_1(funcval, 0, nullptr) < 0)
    p = nullptr;
  if (retval_nonnull != nullptr)
    *retval_nonnull = funcval != nullptr;
  return p;
}

void end_spec_run() {
  if (!call_contexts.is_empty()) {
    argbuf.release();
    at_file_argbuf.release();
    word_temp_files.release();
    for (unsigned i = 1; i < call_contexts.length(); i++) {
      call_contexts[i].argbuf.release();
      call_contexts[i].at_file_argbuf.release();
      call_contexts[i].word_temp_files.release();
    }
    argbuf = call_contexts[0].argbuf;
    at_file_argbuf = call_contexts[0].at_file_argbuf;
    word_temp_files = call_contexts[0].word_temp_files;
    in_at_file = call_contexts[0].in_at_file;
    call_contexts.release();
  }
  word_temp_files.truncate(0);
  reset_word_state(WORD_RESET_ALL);
  processing_spec_function = 0;
  spec_expansion_depth = 0;

  for (temp_name *t = temp_names, *next; t != nullptr; t = next) {
    next = t->next;
    std::free(const_cast<char *>(t->suffix));
    std::free(t);
  }
  temp_names = nullptr;
  temp_filename = nullptr;
  temp_filename_length = 0;
  kept_names.clear();
  unexamined_kept_names.release();
  refused_names.clear();
  warned_owner = -1;
  output_stat_set = 0;
  for (renamed_word &r : renamed_words)
    std::free(r.name);
  renamed_words.release();

  for (char *text : run_texts)
    std::free(text);
  run_texts.release();
  for (char *text : scratch_texts)
    std::free(text);
  scratch_texts.release();
}

void finalize_spec() {
  end_spec_run();
  free_obstack_if_begun(&obstack);
  argbuf.release();
  at_file_argbuf.release();
  in_at_file = false;
  reset_word_state(WORD_RESET_ALL);
  processing_spec_function = 0;
  spec_expansion_depth = 0;
  temp_names = nullptr;
  temp_filename = nullptr;
  temp_filename_length = 0;
}
