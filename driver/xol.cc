// The driver: switch and input records, the compilers table and its
// lookup, the named specs, the built-in spec texts and the specs-file
// reader, the spec interpreter with its conditionals and spec functions,
// the execution of the commands it builds, the children's environment,
// the files to delete, command-line processing with the driver's own
// options, and multilib selection.

#include "driver/xol.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/config/rs6000/driver-rs6000.h"
#include "driver/cp/xolxxspec.h"
#include "driver/prefix.h"
#include "driver/version.h"
#include "options/generated/options.h"
#include "options/params.h"
#include "regex/xregex.h"
#include "support/argv.h"
#include "support/concat.h"
#include "support/filename_cmp.h"
#include "support/fopen_unlocked.h"
#include "support/hashtab.h"
#include "support/make-relative-prefix.h"
#include "support/make-temp-file.h"
#include "support/memory-block.h"
#include "support/pex-common.h"
#include "support/safe-ctype.h"
#include "support/stack-limit.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"
#include "support/xstrerror.h"
#include "support/xstrndup.h"

// ---------------------------------------------------------------------------
// Driver globals.

// -v sets the option variable; the driver reads it under this name.
int &verbose_flag = global_options.x_verbose_flag;
int have_E;

struct obstack obstack;

void begin_argument_obstack() {
  obstack_specify_allocation(&obstack, 0, 0, mempool_obstack_chunk_alloc,
                             mempool_obstack_chunk_free);
}

// ---------------------------------------------------------------------------
// Built-in data.

#define DEF_SPEC(NAME, VAR, VALUE) const char *VAR = VALUE;
#include "driver/specs.def"
#undef DEF_SPEC

#define DEF_LINK_COMMAND(VALUE) const char *link_command_spec = VALUE;
#include "driver/link-command.def"
#undef DEF_LINK_COMMAND

const compiler default_compilers[] = {
#define DEF_COMPILER(SUFFIX, SPEC, CPP_SPEC, COMBINABLE, NEEDS_PREPROCESSING) \
  {SUFFIX, SPEC, CPP_SPEC, COMBINABLE, NEEDS_PREPROCESSING},
#include "driver/compilers.def"
#undef DEF_COMPILER
    {nullptr, nullptr, nullptr, 0, 0}};

const int n_default_compilers = (int)(sizeof default_compilers / sizeof default_compilers[0]) - 1;

// The rows of the built-in named specs; each value lives in its variable.
static spec_list static_specs[] = {
#define DEF_SPEC(NAME, VAR, VALUE) \
  {#NAME, nullptr, &VAR, nullptr, (int)sizeof #NAME - 1, false, false, nullptr},
#include "driver/specs.def"
#undef DEF_SPEC
};

static const int n_static_specs = (int)(sizeof static_specs / sizeof static_specs[0]);

// The target specs.
static const spec_list_1 extra_specs_1[] = {
#define DEF_TARGET_SPEC(NAME, VALUE) {#NAME, VALUE},
#include "driver/target-specs.def"
#undef DEF_TARGET_SPEC
};

static const int n_extra_specs = (int)(sizeof extra_specs_1 / sizeof extra_specs_1[0]);

static_assert(sizeof static_specs / sizeof static_specs[0] == 44, "built-in named specs");
static_assert(sizeof extra_specs_1 / sizeof extra_specs_1[0] == 76, "target specs");
static_assert(sizeof default_compilers / sizeof default_compilers[0] == 88 + 1, "compilers");

// Each built-in row remembers its variable's value before main runs.
static int copy_default_ptrs() {
  for (int i = 0; i < n_static_specs; i++)
    static_specs[i].default_ptr = *static_specs[i].ptr_spec;
  return 0;
}
static int default_ptrs_copied = copy_default_ptrs();

spec_list *specs;

// ---------------------------------------------------------------------------
// Switches and inputs.

switchstr *switches;
int n_switches;
int n_switches_alloc;

infile *infiles;
int n_infiles;
int n_infiles_alloc;

compiler *compilers;
int n_compilers;

const char *xol_input_filename;
std::size_t input_filename_length;
const char *input_basename;
int suffixed_basename_length;
int basename_length;
const char *input_suffix;
int input_stat_set;
struct stat input_stat;

void alloc_switch() {
  if (n_switches_alloc == 0) {
    n_switches_alloc = 16;
    switches = XNEWVEC(switchstr, n_switches_alloc);
  } else if (n_switches >= n_switches_alloc) {
    n_switches_alloc *= 2;
    switches = XRESIZEVEC(switchstr, switches, n_switches_alloc);
  }
}

void alloc_infile() {
  if (n_infiles_alloc == 0) {
    n_infiles_alloc = 16;
    infiles = XNEWVEC(infile, n_infiles_alloc);
  } else if (n_infiles >= n_infiles_alloc) {
    n_infiles_alloc *= 2;
    infiles = XRESIZEVEC(infile, infiles, n_infiles_alloc);
  }
}

// Bumped by every new row, so that the liveness index below sees a table
// that was emptied and filled again.
static unsigned long switches_generation;

void save_switch(const char *opt, std::size_t n_args, const char *const *args, bool validated,
                 bool known) {
  alloc_switch();
  switchstr *sw = &switches[n_switches];
  sw->part1 = opt + 1;
  if (n_args == 0) {
    sw->args = nullptr;
  } else {
    sw->args = XNEWVEC(const char *, n_args + 1);
    std::memcpy(sw->args, args, n_args * sizeof(const char *));
    sw->args[n_args] = nullptr;
  }
  sw->live_cond = 0;
  sw->known = known;
  sw->validated = validated;
  sw->ordering = false;
  n_switches++;
  switches_generation++;
}

void add_infile(const char *name, const char *language) {
  alloc_infile();
  infile *in = &infiles[n_infiles];
  in->name = name;
  in->language = language;
  in->incompiler = nullptr;
  in->compiled = false;
  in->preprocessed = false;
  n_infiles++;
}

// An index of the switch table for the liveness rule, so that testing
// every switch of a long command line does not scan the rest of the table
// for each one.  It gives the last row of each text and the last row that
// begins with 'O'; a later row with a text exists exactly when the last row
// with that text is later.  It is rebuilt whenever the table, its count or
// its rows changed since it was made.
static htab_t live_index;
static const switchstr *live_index_table;
static int live_index_count = -1;
static unsigned long live_index_generation;
static int last_O_switch;

static hashval_t switch_text_hash(const void *p) {
  return htab_hash_string(((const switchstr *)p)->part1);
}

// ENTRY is a row, KEY a text.
static int switch_text_eq(const void *entry, const void *key) {
  return std::strcmp(((const switchstr *)entry)->part1, (const char *)key) == 0;
}

static void update_live_index() {
  if (live_index != nullptr && live_index_table == switches && live_index_count == n_switches &&
      live_index_generation == switches_generation)
    return;
  if (live_index == nullptr)
    live_index = htab_create((std::size_t)n_switches * 2 + 16, switch_text_hash, switch_text_eq,
                             nullptr);
  else
    htab_empty(live_index);
  last_O_switch = -1;
  for (int i = 0; i < n_switches; i++) {
    const char *text = switches[i].part1;
    void **slot = htab_find_slot_with_hash(live_index, text, htab_hash_string(text), INSERT);
    *slot = &switches[i];
    if (text[0] == 'O')
      last_O_switch = i;
  }
  live_index_table = switches;
  live_index_count = n_switches;
  live_index_generation = switches_generation;
}

// Whether a row after SWITCHNUM has the text LETTER, then PREFIX, then REST.
static bool later_switch_p(int switchnum, char letter, const char *prefix, const char *rest) {
  static char *key;
  static std::size_t key_size;
  std::size_t plen = std::strlen(prefix), rlen = std::strlen(rest);
  if (key_size < 1 + plen + rlen + 1) {
    key_size = 2 * (1 + plen + rlen + 1);
    key = XRESIZEVEC(char, key, key_size);
  }
  key[0] = letter;
  std::memcpy(key + 1, prefix, plen);
  std::memcpy(key + 1 + plen, rest, rlen + 1);
  const switchstr *last =
      (const switchstr *)htab_find_with_hash(live_index, key, htab_hash_string(key));
  return last != nullptr && last - switches > switchnum;
}

bool check_live_switch(int switchnum, int prefix_length) {
  switchstr *sw = &switches[switchnum];
  const char *name = sw->part1;

  // A past answer stands: a switch removed after it was found live stays
  // live for tests; one removed before it was ever tested is not live.
  if (sw->live_cond != 0)
    return (sw->live_cond & LIVE_COND_LIVE) != 0 && (sw->live_cond & LIVE_COND_DEAD) == 0 &&
           (sw->live_cond & LIVE_COND_IGNORE_ALWAYS) == 0;

  // With a prefix of at most one character a cancelling switch would
  // always match: leave both to the compiler proper.
  if (prefix_length >= 0 && prefix_length <= 1)
    return true;

  switch (name[0]) {
    case 'O':
      // Any later optimisation level overrides this one.
      update_live_index();
      if (last_O_switch > switchnum) {
        sw->validated = true;
        sw->live_cond = LIVE_COND_DEAD;
        return false;
      }
      break;

    case 'W':
    case 'f':
    case 'g':
    case 'm': {
      // X no- Y is cancelled by a later X Y, and X Y by a later X no- Y.
      update_live_index();
      bool negative = std::strncmp(name + 1, "no-", 3) == 0;
      if (negative ? later_switch_p(switchnum, name[0], "", name + 4)
                   : later_switch_p(switchnum, name[0], "no-", name + 1)) {
        if (sw->known)
          sw->validated = true;
        sw->live_cond = LIVE_COND_DEAD;
        return false;
      }
      break;
    }

    default:
      break;
  }

  sw->live_cond |= LIVE_COND_LIVE;
  return true;
}

// The characters of a switch name in a switch test.
static inline bool switch_name_char(char c) {
  return ISALNUM(c) || c == '_' || c == '-' || c == '+' || c == '=' || c == ',' || c == '.' ||
         c == '@';
}

// Marks the switches that one member of a switch test names.
static void mark_switches(const char *atom, std::size_t len, bool starred, bool user_spec) {
  for (int i = 0; i < n_switches; i++) {
    switchstr *sw = &switches[i];
    if (std::strncmp(sw->part1, atom, len) == 0 && (starred || sw->part1[len] == '\0') &&
        (sw->known || user_spec))
      sw->validated = true;
  }
}

// The scan keeps only a count of the bodies it is inside: each of them is
// resumed where the nested test stopped, so no stack is needed and no depth
// of nesting can exhaust one.
const char *validate_switches(const char *start, bool user_spec, bool braced) {
  const char *p = start;
  // Bodies entered and not yet left; each one is braced.
  std::size_t depth = 0;
  enum { MEMBER, BODY } state = MEMBER;

  for (;;) {
    if (state == MEMBER) {
      while (*p == ' ' || *p == '\t')
        p++;
      if (*p == '!')
        p++;
      while (*p == ' ' || *p == '\t')
        p++;
      bool suffix = false;
      if (*p == '.' || *p == ',') {
        suffix = true;
        p++;
      }
      const char *atom = p;
      while (switch_name_char(*p))
        p++;
      std::size_t len = (std::size_t)(p - atom);
      bool starred = false;
      if (*p == '*') {
        starred = true;
        p++;
      }
      while (*p == ' ' || *p == '\t')
        p++;

      if (!suffix)
        mark_switches(atom, len, starred, user_spec);

      if (!braced) {
        // "%<" names one switch: the enclosing body goes on from here.
        if (depth == 0)
          return p;
        depth--;
        braced = true;
        state = BODY;
        continue;
      }

      char c = *p;
      if (c != '\0')
        p++;
      if (c != '\0' && *p != '\0' && (c == '|' || c == '&'))
        continue;  // the next member
      if (c != '\0' && *p != '\0' && c == ':') {
        state = BODY;
        continue;
      }
    } else {
      // Scan the body up to the ';' or '}' at its own level.
      bool nested = false;
      while (*p != '\0' && *p != ';' && *p != '}') {
        if (*p == '%') {
          p++;
          if (*p == '{' || *p == '<') {
            braced = *p == '{';
            p++;
            nested = true;
            break;
          }
          if ((p[0] == 'W' || p[0] == '@') && p[1] == '{') {
            braced = true;
            p += 2;
            nested = true;
            break;
          }
        } else {
          p++;
        }
      }
      if (nested) {
        depth++;
        state = MEMBER;
        continue;
      }
      char c = *p;
      if (c != '\0')
        p++;
      if (c == ';' && *p != '\0') {
        state = MEMBER;
        continue;
      }
    }

    // This test is over: resume the body that holds it, if any.
    if (depth == 0)
      return p;
    depth--;
    braced = true;
    state = BODY;
  }
}

compiler *lookup_compiler(const char *name, std::size_t length, const char *language) {
  if (language != nullptr) {
    // A linker input has no compiler.
    if (language[0] == '*')
      return nullptr;
    for (int i = n_compilers - 1; i >= 0; i--) {
      compiler *cp = &compilers[i];
      if (cp->suffix[0] == '@' && std::strcmp(cp->suffix + 1, language) == 0) {
        if (name != nullptr && std::strcmp(name, "-") == 0 &&
            (std::strcmp(cp->suffix, "@c-header") == 0 ||
             std::strcmp(cp->suffix, "@c++-header") == 0) &&
            !have_E)
          fatal_error(UNKNOWN_LOCATION,
                      "cannot use %<-%> as input filename for a precompiled header");
        return cp;
      }
    }
    error("language %s not recognized", language);
    return nullptr;
  }

  compiler *cp = nullptr;
  for (int i = n_compilers - 1; i >= 0 && cp == nullptr; i--) {
    compiler *row = &compilers[i];
    std::size_t len = std::strlen(row->suffix);
    if ((row->suffix[0] == '-' && row->suffix[1] == '\0' && std::strcmp(name, "-") == 0) ||
        (len < length && std::memcmp(row->suffix, name + length - len, len) == 0))
      cp = row;
  }
  if (cp == nullptr)
    return nullptr;

  if (cp->spec[0] != '@')
    return cp;
  // An alias row: the row of its language.
  return lookup_compiler(nullptr, 0, cp->spec + 1);
}

void set_input(const char *filename) {
  xol_input_filename = filename;
  input_filename_length = std::strlen(filename);
  const char *slash = std::strrchr(filename, '/');
  input_basename = slash != nullptr ? slash + 1 : filename;
  suffixed_basename_length = (int)std::strlen(input_basename);
  basename_length = suffixed_basename_length;

  // A '.' at the start of the base name begins no suffix.
  const char *dot = std::strrchr(input_basename, '.');
  if (dot != nullptr && dot != input_basename) {
    basename_length = (int)(dot - input_basename);
    input_suffix = dot + 1;
  } else {
    input_suffix = "";
  }
  input_stat_set = 0;
}

void copy_default_compilers() {
  compilers = XNEWVEC(compiler, n_default_compilers + 1);
  std::memcpy(compilers, default_compilers, sizeof default_compilers);
  n_compilers = n_default_compilers;
}

// Appends a compilers row for a suffix entry, then a new all-zero row.
// The index of ROW in the table of N rows (and its end row) at BASE, or -1
// when ROW is not one of them.
static long compiler_index(const compiler *row, const compiler *base, int n) {
  if (row == nullptr || base == nullptr)
    return -1;
  std::uintptr_t r = (std::uintptr_t)row;
  std::uintptr_t b = (std::uintptr_t)base;
  if (r < b || r >= b + (std::uintptr_t)(n + 1) * sizeof(compiler))
    return -1;
  return (long)((r - b) / sizeof(compiler));
}

static void add_compiler_row(const char *suffix, const char *spec) {
  // A specs file read while a spec is expanded (%:include) moves the
  // table: the rows that the current input and the inputs hold follow it.
  long current = compiler_index(input_file_compiler, compilers, n_compilers);
  long *chosen = XNEWVEC(long, n_infiles + 1);
  for (int i = 0; i < n_infiles; i++)
    chosen[i] = compiler_index(infiles[i].incompiler, compilers, n_compilers);

  compilers = XRESIZEVEC(compiler, compilers, n_compilers + 2);

  if (current >= 0)
    input_file_compiler = &compilers[current];
  for (int i = 0; i < n_infiles; i++)
    if (chosen[i] >= 0)
      infiles[i].incompiler = &compilers[chosen[i]];
  std::free(chosen);

  compiler *cp = &compilers[n_compilers];
  cp->suffix = suffix;
  cp->spec = spec;
  cp->cpp_spec = nullptr;
  cp->combinable = 0;
  cp->needs_preprocessing = 0;
  n_compilers++;
  std::memset(&compilers[n_compilers], 0, sizeof(compiler));
}

// ---------------------------------------------------------------------------
// Named specs.

// A value as text: a run-time value that is still unset reads as empty.
static inline const char *spec_text(const char *value) { return value != nullptr ? value : ""; }

// An index of the list by name, so that reading a long specs file does not
// walk the list once per entry.  It answers exactly as a walk from the head
// would.  The list only grows at its head through this file, so a head that
// is not the one indexed means that the list was replaced or cut back
// elsewhere, and the index is rebuilt from the list.
static htab_t spec_index;
static spec_list *indexed_head;

static hashval_t spec_name_hash(const void *p) {
  return htab_hash_string(((const spec_list *)p)->name);
}

// ENTRY is an indexed spec, KEY a name.
static int spec_name_eq(const void *entry, const void *key) {
  return std::strcmp(((const spec_list *)entry)->name, (const char *)key) == 0;
}

// Records SL under its name unless a spec nearer the head has it.
static void index_spec(spec_list *sl) {
  void **slot = htab_find_slot_with_hash(spec_index, sl->name, htab_hash_string(sl->name), INSERT);
  if (*slot == nullptr)
    *slot = sl;
}

static void index_specs() {
  if (spec_index == nullptr)
    spec_index = htab_create(256, spec_name_hash, spec_name_eq, nullptr);
  else
    htab_empty(spec_index);
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    index_spec(sl);
  indexed_head = specs;
}

static spec_list *find_spec(const char *name) {
  if (specs == nullptr)
    return nullptr;
  if (spec_index == nullptr || specs != indexed_head)
    index_specs();
  return (spec_list *)htab_find_with_hash(spec_index, name, htab_hash_string(name));
}

// Chains the built-in named specs in table order, the last one leading to
// NEXT.
static void chain_static_specs(spec_list *next) {
  for (int i = 0; i < n_static_specs - 1; i++)
    static_specs[i].next = &static_specs[i + 1];
  static_specs[n_static_specs - 1].next = next;
  specs = &static_specs[0];
  index_specs();
}

void set_spec(const char *name, const char *spec, bool user_p) {
  if (specs == nullptr)
    chain_static_specs(nullptr);

  spec_list *sl = find_spec(name);
  if (sl == nullptr) {
    sl = XNEW(spec_list);
    sl->name = xstrdup(name);
    sl->name_len = (int)std::strlen(name);
    sl->ptr_spec = &sl->ptr;
    sl->alloc_p = false;
    *sl->ptr_spec = "";
    sl->next = specs;
    sl->default_ptr = nullptr;
    specs = sl;
    index_spec(sl);
    indexed_head = specs;
  }

  const char *old_spec = *sl->ptr_spec;
  if (spec[0] == '+' && ISSPACE(spec[1]))
    *sl->ptr_spec = concat(spec_text(old_spec), spec + 1, nullptr);
  else
    *sl->ptr_spec = xstrdup(spec);

  if (sl->alloc_p)
    std::free(const_cast<char *>(old_spec));

  sl->user_p = user_p;
  sl->alloc_p = true;
}

void init_xol_specs(struct obstack *ob, const char *shared_name, const char *static_name,
                    const char *eh_name) {
  char *buf = concat("%{static|static-libxol|static-pie:", static_name, " ", eh_name, "}",
                     "%{!static:%{!static-libxol:%{!static-pie:", "%{!shared-libxol:",
                     static_name, " --push-state --as-needed ", shared_name, " --pop-state}",
                     "%{shared-libxol:", shared_name, "%{!shared: ", static_name, "}", "}",
                     "}}}", nullptr);
  obstack_grow(ob, buf, std::strlen(buf));
  std::free(buf);
}

void init_spec() {
  if (specs != nullptr)
    return;

  if (verbose_flag)
    fnotice(stderr, "Using built-in specs.\n");

  // The target rows, chained in table order.
  spec_list *extra_specs = XCNEWVEC(spec_list, n_extra_specs);
  for (int i = 0; i < n_extra_specs; i++) {
    spec_list *sl = &extra_specs[i];
    sl->name = extra_specs_1[i].name;
    sl->ptr = extra_specs_1[i].ptr;
    sl->next = i + 1 < n_extra_specs ? &extra_specs[i + 1] : nullptr;
    sl->name_len = (int)std::strlen(sl->name);
    sl->ptr_spec = &sl->ptr;
    sl->default_ptr = sl->ptr;
  }

  chain_static_specs(&extra_specs[0]);

  // libxol: each library that starts the text or follows a blank becomes
  // the choice between its static and shared forms.
  {
    const char *p = spec_text(libxol_spec);
    bool in_sep = true;
    for (; *p != '\0'; p++) {
      if (in_sep && std::strncmp(p, "-lxol", 5) == 0) {
        init_xol_specs(&obstack, "-lxol_s", "-lxol", "-lxol_eh");
        p += 5 - 1;
        in_sep = false;
      } else if (in_sep && std::strncmp(p, "libxol.a%s", 10) == 0) {
        init_xol_specs(&obstack, "-lxol_s", "libxol.a%s", "libxol_eh.a%s");
        p += 10 - 1;
        in_sep = false;
      } else {
        obstack_1grow(&obstack, *p);
        in_sep = *p == ' ';
      }
    }
    obstack_1grow(&obstack, '\0');
    libxol_spec = (const char *)obstack_finish(&obstack);
  }

  {
    static const char eh_frame_hdr[] = "%{!static|static-pie:--eh-frame-hdr} ";
    obstack_grow(&obstack, eh_frame_hdr, sizeof eh_frame_hdr - 1);
    const char *old = spec_text(link_spec);
    obstack_grow0(&obstack, old, std::strlen(old));
    link_spec = (const char *)obstack_finish(&obstack);
  }

  specs = &static_specs[0];
}

void dump_specs(FILE *out) {
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    std::fprintf(out, "*%s:\n%s\n\n", sl->name, spec_text(*sl->ptr_spec));
  std::fprintf(out, "*link_command:\n%s\n\n", spec_text(link_command_spec));
}

char *save_string(const char *s, int len) {
  char *result = XNEWVEC(char, len + 1);
  std::memcpy(result, s, (std::size_t)len);
  result[len] = '\0';
  return result;
}

char *convert_white_space(char *path) {
  std::size_t extra = 0;
  for (const char *p = path; *p != '\0'; p++)
    if (*p == ' ' || *p == '\t')
      extra++;
  if (extra == 0)
    return path;

  char *result = XNEWVEC(char, std::strlen(path) + extra + 1);
  char *q = result;
  for (const char *p = path; *p != '\0'; p++) {
    if (*p == ' ' || *p == '\t')
      *q++ = '\\';
    *q++ = *p;
  }
  *q = '\0';
  std::free(path);
  return result;
}

// ---------------------------------------------------------------------------
// Specs files.

char *skip_whitespace(char *p) {
  for (;;) {
    // A blank line is a delimiter: keep its newline.
    if (p[0] == '\n' && p[1] == '\n' && p[2] == '\n')
      return p + 1;
    if (*p == '\n' || *p == ' ' || *p == '\t') {
      p++;
    } else if (*p == '#') {
      while (*p != '\0' && *p != '\n')
        p++;
      if (*p == '\n')
        p++;
    } else {
      return p;
    }
  }
}

int specs_nesting_depth;

// Reports that FILENAME cannot be read, with the text of SAVED_ERRNO.
[[noreturn]] static void cannot_read_specs(const char *filename, int saved_errno) {
  errno = saved_errno;
  fatal_error(UNKNOWN_LOCATION, "cannot read spec file %qs: %m", filename);
}

// The text of FILENAME with its line ends folded, NUL-terminated.
static char *load_specs(const char *filename) {
  int fd = open(filename, O_RDONLY);
  if (fd < 0)
    cannot_read_specs(filename, errno);

  struct stat statbuf;
  if (fstat(fd, &statbuf) < 0) {
    int saved_errno = errno;
    close(fd);
    cannot_read_specs(filename, saved_errno);
  }

  // Read what the size promises, in as many reads as it takes; a file
  // that ends early gives what it has.  Nothing past the size is read, so
  // a device that never ends cannot hold the reader.
  std::size_t size = (std::size_t)statbuf.st_size;
  char *buffer = XNEWVEC(char, size + 1);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int saved_errno = errno;
      close(fd);
      cannot_read_specs(filename, saved_errno);
    }
    if (n == 0)
      break;
    got += (std::size_t)n;
  }
  close(fd);

  // A carriage return next to a newline goes; any other one becomes a
  // newline.
  char *folded = XNEWVEC(char, got + 1);
  char *q = folded;
  for (std::size_t i = 0; i < got; i++) {
    char c = buffer[i];
    if (c == '\r') {
      if ((i > 0 && buffer[i - 1] == '\n') || (i + 1 < got && buffer[i + 1] == '\n'))
        continue;
      c = '\n';
    }
    *q++ = c;
  }
  *q = '\0';
  std::free(buffer);
  return folded;
}

// Whether P starts with the directive NAME followed by a blank or tab.
static bool directive_p(const char *p, const char *name) {
  std::size_t len = std::strlen(name);
  return std::strncmp(p, name, len) == 0 && (p[len] == ' ' || p[len] == '\t');
}

// The name of an %include or %include_noerr line: P follows the directive
// and its blank; LINE_END is the line's end.  BUFFER is the whole text.
static char *include_name(const char *p, const char *line_end, const char *buffer) {
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p != '<' || line_end[-1] != '>')
    fatal_error(UNKNOWN_LOCATION, "specs %%include syntax malformed after %ld characters",
                (long)(p - buffer + 2));
  return save_string(p + 1, (int)(line_end - 1 - (p + 1)));
}

// The %rename directive: P follows "%rename" and its blank.
static void rename_spec(const char *filename, const char *p, const char *line_end,
                        const char *buffer, bool user_p) {
  while (*p == ' ' || *p == '\t')
    p++;
  if (!ISALPHA(*p))
    fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters",
                (long)(p - buffer));

  const char *p1 = p;
  while (*p1 != '\0' && !ISSPACE(*p1))
    p1++;
  if (*p1 != ' ' && *p1 != '\t')
    fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters",
                (long)(p1 - buffer));

  const char *p2 = p1;
  while (*p2 == ' ' || *p2 == '\t')
    p2++;
  if (!ISALPHA(*p2))
    fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters",
                (long)(p2 - buffer));

  const char *p3 = p2;
  while (*p3 != '\0' && !ISSPACE(*p3))
    p3++;
  if (p3 != line_end)
    fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters",
                (long)(p3 - buffer));

  char *old_name = save_string(p, (int)(p1 - p));
  char *new_name = save_string(p2, (int)(p3 - p2));

  spec_list *sl = find_spec(old_name);
  if (sl == nullptr)
    fatal_error(UNKNOWN_LOCATION, "specs %s spec was not found to be renamed", old_name);

  if (std::strcmp(old_name, new_name) != 0) {
    if (find_spec(new_name) != nullptr)
      fatal_error(UNKNOWN_LOCATION, "%s: attempt to rename spec %qs to already defined spec %qs",
                  filename, old_name, new_name);

    if (verbose_flag)
      fnotice(stderr, "rename spec %s to %s\n", old_name, new_name);

    set_spec(new_name, spec_text(*sl->ptr_spec), user_p);

    if (sl->alloc_p)
      std::free(const_cast<char *>(*sl->ptr_spec));
    *sl->ptr_spec = "";
    sl->alloc_p = false;
  }

  std::free(old_name);
  std::free(new_name);
}

void read_specs(const char *filename, bool main_p, bool user_p) {
  if (verbose_flag)
    fnotice(stderr, "Reading specs from %s\n", filename);

  // A file that includes itself, directly or not, must not recurse until
  // the stack runs out.
  if (specs_nesting_depth >= MAX_SPECS_NESTING)
    fatal_error(UNKNOWN_LOCATION, "spec file %qs is nested too deeply", filename);

  char *buffer = load_specs(filename);
  specs_nesting_depth++;

  char *p = buffer;
  for (;;) {
    p = skip_whitespace(p);
    if (*p == '\0')
      break;

    // A directive; a main file has none.
    if (*p == '%' && !main_p) {
      char *line_end = p;
      while (*line_end != '\0' && *line_end != '\n')
        line_end++;
      char *next = *line_end == '\n' ? line_end + 1 : line_end;

      if (directive_p(p, "%include")) {
        char *name = include_name(p + sizeof "%include", line_end, buffer);
        char *path = find_a_file(&startfile_prefixes, name, R_OK, true);
        read_specs(path != nullptr ? path : name, false, user_p);
        std::free(path);
        std::free(name);
      } else if (directive_p(p, "%include_noerr")) {
        char *name = include_name(p + sizeof "%include_noerr", line_end, buffer);
        char *path = find_a_file(&startfile_prefixes, name, R_OK, true);
        if (path != nullptr)
          read_specs(path, false, user_p);
        else if (verbose_flag)
          fnotice(stderr, "could not find specs file %s\n", name);
        std::free(path);
        std::free(name);
      } else if (directive_p(p, "%rename")) {
        rename_spec(filename, p + sizeof "%rename", line_end, buffer, user_p);
      } else {
        fatal_error(UNKNOWN_LOCATION, "specs unknown %% command after %ld characters",
                    (long)(p - buffer));
      }
      p = next;
      continue;
    }

    // An entry: NAME, a colon, BODY.
    char *p1 = p;
    while (*p1 != '\0' && *p1 != ':' && *p1 != '\n')
      p1++;
    if (*p1 != ':')
      fatal_error(UNKNOWN_LOCATION, "specs file malformed after %ld characters",
                  (long)(p1 - buffer));

    char *p2 = p1;
    while (p2 > p && (p2[-1] == ' ' || p2[-1] == '\t'))
      p2--;
    char *suffix = save_string(p, (int)(p2 - p));

    // The body may begin on the next line.
    p = skip_whitespace(p1 + 1);
    if (p[0] == '\0' || p[1] == '\0')
      fatal_error(UNKNOWN_LOCATION, "specs file malformed after %ld characters",
                  (long)(p - buffer));

    // It ends at a newline followed by a blank line or the end.
    p1 = p;
    while (*p1 != '\0' && !(p1[0] == '\n' && (p1[1] == '\n' || p1[1] == '\0')))
      p1++;
    char *spec = save_string(p, (int)(p1 - p));
    p = p1;

    // Drop backslash-newline pairs and comments.
    {
      const char *in = spec;
      char *out = spec;
      while (*in != '\0') {
        if (in[0] == '\\' && in[1] == '\n') {
          in += 2;
        } else if (in[0] == '#') {
          while (*in != '\0' && *in != '\n')
            in++;
        } else {
          *out++ = *in++;
        }
      }
      *out = '\0';
    }

    if (suffix[0] == '*') {
      if (std::strcmp(suffix, "*link_command") == 0) {
        link_command_spec = spec;
      } else {
        set_spec(suffix + 1, spec, user_p);
        std::free(spec);
      }
      std::free(suffix);
    } else {
      add_compiler_row(suffix, spec);
      // An entry without a name is also the link command.
      if (suffix[0] == '\0')
        link_command_spec = spec;
    }
  }

  specs_nesting_depth--;

  if (link_command_spec == nullptr)
    fatal_error(UNKNOWN_LOCATION, "spec file has no spec for linking");

  std::free(buffer);
}

// ---------------------------------------------------------------------------
// Driver globals read by the interpreter and the child execution.

const char **outfiles;
int input_file_number;
compiler *input_file_compiler;
bool combine_inputs;

int execution_count;
int signal_count;
int greatest_status = 1;

bool at_file_supplied;

int compare_debug;
int compare_debug_second;
const char *compare_debug_opt;
const char *debug_auxbase_opt;
char *debug_check_temp_file[2];
switchstr *switches_debug_check[2];
int n_switches_debug_check[2];
int n_switches_alloc_debug_check[2];

save_temps_mode save_temps_flag;
const char *save_temps_prefix;
std::size_t save_temps_length;

const char *target_system_root;
int target_system_root_changed;
const char *target_sysroot_suffix;
const char *target_sysroot_hdrs_suffix;

const char *xol_exec_prefix;
const char *multilib_dir;
const char *multilib_os_dir;
const char *multiarch_dir;

int verbose_only_flag;
int print_help_list;
FILE *report_times_to_file;

bool spec_undefvar_allowed;

const char *temp_filename;
int temp_filename_length;

vec<char *> linker_options;
vec<char *> assembler_options;
vec<char *> preprocessor_options;

void add_linker_option(const char *text, int len) {
  linker_options.safe_push(save_string(text, len));
}

void add_assembler_option(const char *text, int len) {
  assembler_options.safe_push(save_string(text, len));
}

void add_preprocessor_option(const char *text, int len) {
  preprocessor_options.safe_push(save_string(text, len));
}

// A consistency check of the interpreter's own callers.
#define spec_assert(EXPR) ((EXPR) ? (void)0 : fancy_abort(__FILE__, __LINE__, __func__))

// ---------------------------------------------------------------------------
// Argument building.

temp_name *temp_names;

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
  if (outfiles == nullptr || input_file_number < 0 ||
      input_file_number >= n_infiles + lang_specific_extra_outfiles)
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

void end_going_arg() {
  if (!arg_going)
    return;

  obstack_1grow(&obstack, 0);
  const char *string = (const char *)obstack_finish(&obstack);
  arg_going = 0;

  if (this_is_library_file) {
    char *full = find_a_file(&startfile_prefixes, string, R_OK, true);
    if (full != nullptr)
      string = full;
  }
  if (this_is_linker_script) {
    char *full = find_a_file(&startfile_prefixes, string, R_OK, true);
    if (full == nullptr) {
      error("unable to locate default linker script %qs in the library search paths", string);
      word_temp_files.truncate(0);
      return;
    }
    store_arg("--script", false, false);
    string = full;
  }
  store_arg(string, delete_this_arg, this_is_output_file);
  word_temp_files.truncate(0);
  if (this_is_output_file) {
    // The word dies with its command; the slot outlives it.
    const char **slot = current_outfile_slot();
    if (slot != nullptr)
      *slot = xstrdup(string);
  }
}

void open_at_file() {
  if (in_at_file)
    fatal_error(UNKNOWN_LOCATION, "cannot open nested response file");
  in_at_file = true;
}

void close_at_file() {
  if (!in_at_file)
    fatal_error(UNKNOWN_LOCATION, "cannot close nonexistent response file");
  // The last word belongs to the response file.
  end_going_arg();
  in_at_file = false;

  unsigned n_args = at_file_argbuf.length();
  if (n_args == 0)
    return;

  char *temp_file = make_temp_file("");
  char *at_argument = concat("@", temp_file, nullptr);
  // Recorded first, so that a failure below still removes it.
  if (save_temps_flag == SAVE_TEMPS_NONE)
    record_temp_file(temp_file, true, true);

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

// Whether NAME is the current input file: the same name, or, when the
// input can be examined, the same file.  The input is examined once.
static bool denotes_input_file(const char *name) {
  if (xol_input_filename == nullptr)
    return false;
  if (filename_cmp(name, xol_input_filename) == 0)
    return true;
  if (input_stat_set == 0)
    input_stat_set = stat(xol_input_filename, &input_stat) == 0 ? 1 : -1;
  if (input_stat_set < 0)
    return false;
  struct stat st;
  return stat(name, &st) == 0 && st.st_dev == input_stat.st_dev && st.st_ino == input_stat.st_ino;
}

// A new NUL-terminated string made of the first N1 characters of S1 and
// the first N2 of S2.
static char *join2(const char *s1, std::size_t n1, const char *s2, std::size_t n2) {
  char *result = XNEWVEC(char, n1 + n2 + 1);
  std::memcpy(result, s1, n1);
  std::memcpy(result + n1, s2, n2);
  result[n1 + n2] = '\0';
  return result;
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
  // kept; a name that is the input itself gets a temporary file instead.
  if (save_temps_flag != SAVE_TEMPS_NONE) {
    char *name;
    if (save_temps_flag == SAVE_TEMPS_OBJ && save_temps_length != 0)
      name = join2(save_temps_prefix, save_temps_length, suffix, suffix_length);
    else if (input_basename != nullptr)
      name = join2(input_basename, (std::size_t)basename_length, suffix, suffix_length);
    else
      name = xstrdup(suffix);
    bool is_input = denotes_input_file(name);
    if (!is_input)
      obstack_grow(&obstack, name, std::strlen(name));
    std::free(name);
    if (!is_input) {
      std::free(suffix);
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
    char *filename = make_temp_file(suffix);
    // Removed at the end even when its word is never stored (an error
    // later in the word, a dropped word).
    record_temp_file(filename, 1, 0);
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

// Counts one level of the interpreter for its lifetime.
struct spec_depth_guard {
  explicit spec_depth_guard(const char *spec) {
    if (++spec_expansion_depth > MAX_SPEC_EXPANSION_DEPTH)
      fatal_error(UNKNOWN_LOCATION, "spec %qs is nested too deeply", spec);
  }
  ~spec_depth_guard() { spec_expansion_depth--; }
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
  arg_going = 0;
  delete_this_arg = 0;
  this_is_output_file = 0;
  this_is_library_file = 0;
  this_is_linker_script = 0;
  input_from_pipe = 0;
  suffix_subst = nullptr;

  int result = do_spec_1(spec, 0, soft_matched_part);
  end_going_arg();
  return result;
}

// Expands the named spec value VALUE (NULL reads as empty).
static int do_spec_value(const char *value) {
  return value != nullptr ? do_spec_1(value, 0, nullptr) : 0;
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
  } dirs[] = {{"-imultilib", &multilib_dir}, {"-imultiarch", &multiarch_dir},
              {"-iprefix", &xol_exec_prefix}};
  for (const auto &d : dirs)
    if (*d.dir != nullptr) {
      do_spec_1(d.option, 1, nullptr);
      do_spec_1(" ", 0, nullptr);
      do_spec_1(*d.dir, 1, nullptr);
      do_spec_1(" ", 0, nullptr);
    }

  if (target_system_root != nullptr &&
      (target_system_root_changed || target_sysroot_hdrs_suffix != nullptr)) {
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
    info.append = fixed = concat("include-fixed/", multilib_dir != nullptr ? multilib_dir : "",
                                 nullptr);
  else
    info.append = "include-fixed";
  info.append_len = std::strlen(info.append);
  for_each_path(&include_prefixes, false, info.append_len, spec_path, &info);
  std::free(fixed);
}

int do_spec_1(const char *spec, int inswitch, const char *soft_matched_part) {
  spec_depth_guard guard(spec);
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
        arg_going = 0;
        delete_this_arg = 0;
        this_is_output_file = 0;
        this_is_library_file = 0;
        this_is_linker_script = 0;
        input_from_pipe = 0;
        break;

      case '|':
        end_going_arg();
        obstack_1grow(&obstack, c);
        arg_going = 1;
        break;

      case '\t':
      case ' ':
        end_going_arg();
        delete_this_arg = 0;
        this_is_output_file = 0;
        this_is_library_file = 0;
        this_is_linker_script = 0;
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
            if (save_temps_flag == SAVE_TEMPS_NONE && stat("/dev/null", &st) == 0 &&
                !S_ISDIR(st.st_mode) && access("/dev/null", W_OK) == 0) {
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
            switch (c) {
              case 'a': text = asm_spec; break;
              case 'A': text = asm_final_spec; break;
              case 'C':
                text = input_file_compiler != nullptr && input_file_compiler->cpp_spec != nullptr
                           ? input_file_compiler->cpp_spec
                           : cpp_spec;
                break;
              case 'E': text = endfile_spec; break;
              case 'G': text = libxol_spec; break;
              case 'L': text = lib_spec; break;
              case 'S': text = startfile_spec; break;
              case 'l': text = link_spec; break;
              case '1': text = welto_spec; break;
              default: text = weltoplus_spec; break;
            }
            value = do_spec_value(text);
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
            suffix_subst = save_string(q - 1, (int)(p - q + 1));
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
            unsigned cond =
                c == '<' ? LIVE_COND_IGNORE : LIVE_COND_IGNORE | LIVE_COND_KEEP_IN_COLLECT;
            for (int i = 0; i < n_switches; i++)
              if (std::strncmp(switches[i].part1, name, len) == 0 &&
                  (prefix || switches[i].part1[len] == '\0')) {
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
              value = do_spec_value(*sl->ptr_spec);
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
        save_switch(d->canonical_option[0], d->canonical_option_num_elements - 1,
                    &d->canonical_option[1], false, true);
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
// Conditionals.

static inline bool brace_atom_char(char c) {
  return ISALNUM(c) || c == '_' || c == '-' || c == '+' || c == '=' || c == ',' || c == '.' ||
         c == '@' || c == '\\';
}

static inline const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

// Reports an invalid construct in the braces that begin at ORIG, at P.
[[noreturn]] static void invalid_braces(const char *orig, const char *p) {
  if (*p != '\0')
    fatal_error(UNKNOWN_LOCATION, "braced spec %qs is invalid at %qc", orig, *p);
  fatal_error(UNKNOWN_LOCATION, "braced spec %qs is invalid at %qs", orig, "");
}

const char *handle_braces(const char *p) {
  const char *orig = p;
  // The atom that matched the current disjunction, and the copy of it
  // without escapes that it may live in.
  const char *d_atom = nullptr;
  const char *d_end_atom = nullptr;
  char *d_esc_buf = nullptr;
  char *esc_buf = nullptr;

  bool a_must_be_last = false;
  bool ordered_set = false;
  bool disjunct_set = false;
  bool disj_matched = false;
  bool disj_starred = true;
  bool n_way_choice = false;
  bool n_way_matched = false;

  do {
    if (a_must_be_last)
      invalid_braces(orig, p);

    bool a_is_negated = false;
    bool a_is_suffix = false;
    bool a_is_spectype = false;
    bool a_is_starred = false;
    bool a_is_function = false;
    bool a_matched = false;
    const char *atom = nullptr;
    const char *end_atom = nullptr;

    p = skip_blanks(p);
    if (*p == '!') {
      p++;
      a_is_negated = true;
    }
    p = skip_blanks(p);

    if (p[0] == '%' && p[1] == ':') {
      a_is_function = true;
      p = handle_spec_function(p + 2, &a_matched, nullptr);
      if (p == nullptr) {
        std::free(esc_buf);
        std::free(d_esc_buf);
        return nullptr;
      }
    } else {
      if (*p == '.')
        a_is_suffix = true, p++;
      else if (*p == ',')
        a_is_spectype = true, p++;

      atom = p;
      int esc = 0;
      while (brace_atom_char(*p)) {
        if (*p == '\\') {
          p++;
          if (*p == '\0')
            fatal_error(UNKNOWN_LOCATION, "braced spec %qs ends in escape", orig);
          esc++;
        }
        p++;
      }
      end_atom = p;

      if (esc != 0) {
        std::free(esc_buf);
        esc_buf = XNEWVEC(char, end_atom - atom - esc + 1);
        char *q = esc_buf;
        for (const char *s = atom; s < end_atom; s++) {
          if (*s == '\\')
            s++;
          *q++ = *s;
        }
        *q = '\0';
        atom = esc_buf;
        end_atom = q;
      }

      if (*p == '*')
        a_is_starred = true, p++;
    }

    p = skip_blanks(p);
    switch (*p) {
      case '&':
      case '}':
        // An ordered set: the switches of each atom are given in
        // command-line order.
        if (disjunct_set || n_way_choice || a_is_negated || a_is_suffix || a_is_spectype ||
            a_is_function || atom == end_atom)
          invalid_braces(orig, p);
        ordered_set = true;
        mark_matching_switches(atom, end_atom, a_is_starred);
        if (*p == '}')
          process_marked_switches();
        break;

      case '|':
      case ':':
        if (ordered_set)
          invalid_braces(orig, p);
        disjunct_set = true;

        if (!a_is_function && atom == end_atom) {
          // "Otherwise": the last alternative of an N-way choice.
          if (!n_way_choice || disj_matched || *p == '|' || a_is_negated || a_is_suffix ||
              a_is_spectype || a_is_starred)
            invalid_braces(orig, p);
          disj_matched = !n_way_matched;
          disj_starred = false;
          a_must_be_last = true;
        } else {
          if ((a_is_suffix || a_is_spectype) && a_is_starred)
            invalid_braces(orig, p);
          if (!a_is_starred)
            disj_starred = false;

          // Once something matched, the rest is not evaluated.
          if (!disj_matched && !n_way_matched) {
            if (a_is_function)
              ; // a_matched holds the call's result.
            else if (a_is_suffix)
              a_matched = input_suffix_matches(atom, end_atom);
            else if (a_is_spectype)
              a_matched = input_spec_matches(atom, end_atom);
            else
              a_matched = switch_matches(atom, end_atom, a_is_starred);

            if (a_matched != a_is_negated) {
              disj_matched = true;
              d_atom = atom;
              d_end_atom = end_atom;
              if (esc_buf != nullptr && atom == esc_buf) {
                std::free(d_esc_buf);
                d_esc_buf = esc_buf;
                esc_buf = nullptr;
              }
            }
          }
        }

        if (*p == ':') {
          p = process_brace_body(p + 1, d_atom, d_end_atom, disj_starred,
                                 disj_matched && !n_way_matched);
          if (p == nullptr) {
            std::free(esc_buf);
            std::free(d_esc_buf);
            return nullptr;
          }
          // The next branch of an N-way choice.
          if (*p == ';') {
            n_way_choice = true;
            n_way_matched |= disj_matched;
            disj_matched = false;
            disj_starred = true;
            d_atom = d_end_atom = nullptr;
          }
        }
        break;

      default:
        invalid_braces(orig, p);
    }
  } while (*p++ != '}');

  std::free(esc_buf);
  std::free(d_esc_buf);
  return p;
}

const char *process_brace_body(const char *p, const char *atom, const char *end_atom, int starred,
                               int matched) {
  const char *body = p;
  int nesting_level = 0;
  bool have_subst = false;

  // The body ends at the ';' or '}' of its own level.
  for (;;) {
    if (*p == '{') {
      nesting_level++;
    } else if (*p == '}') {
      if (nesting_level-- == 0)
        break;
    } else if (*p == ';' && nesting_level == 0) {
      break;
    } else if (*p == '%' && p[1] == '*' && nesting_level == 0) {
      have_subst = true;
    } else if (*p == '\0') {
      fatal_error(UNKNOWN_LOCATION, "braced spec body %qs is invalid", body);
    }
    p++;
  }

  const char *end_body = p;
  while (end_body > body && (end_body[-1] == ' ' || end_body[-1] == '\t'))
    end_body--;

  // %* stands for the rest of a starred atom only.
  if (have_subst && !starred)
    fatal_error(UNKNOWN_LOCATION, "braced spec body %qs is invalid", body);

  if (matched) {
    // The body is expanded as a text of its own, so that %e, %n and the
    // end of the text stop at its end.
    char *string = save_string(body, (int)(end_body - body));
    if (!have_subst) {
      int value = do_spec_1(string, 0, nullptr);
      std::free(string);
      if (value < 0)
        return nullptr;
    } else {
      std::size_t len = (std::size_t)(end_atom - atom);
      for (int i = 0; i < n_switches; i++)
        if (std::strncmp(switches[i].part1, atom, len) == 0 && check_live_switch(i, (int)len)) {
          if (do_spec_1(string, 0, &switches[i].part1[len]) < 0) {
            std::free(string);
            return nullptr;
          }
          give_switch(i, 1);
          suffix_subst = nullptr;
        }
      std::free(string);
    }
  }

  return p;
}

bool switch_matches(const char *atom, const char *end_atom, int starred) {
  std::size_t len = (std::size_t)(end_atom - atom);
  int plen = starred ? (int)len : -1;

  for (int i = 0; i < n_switches; i++) {
    const switchstr *sw = &switches[i];
    // Both tests below need the first characters equal.
    if (len > 0 && sw->part1[0] != atom[0])
      continue;
    if (std::strncmp(sw->part1, atom, len) == 0 && (starred || sw->part1[len] == '\0') &&
        check_live_switch(i, plen))
      return true;

    // -D and -U with their argument apart: %{DX} tests -D X.
    if (sw->args != nullptr && len > 0 && (sw->part1[0] == 'D' || sw->part1[0] == 'U') &&
        sw->part1[0] == atom[0] && std::strncmp(sw->args[0], atom + 1, len - 1) == 0 &&
        (starred || (sw->part1[1] == '\0' && sw->args[0][len - 1] == '\0')) &&
        check_live_switch(i, starred ? 1 : -1))
      return true;
  }
  return false;
}

bool input_suffix_matches(const char *atom, const char *end_atom) {
  std::size_t len = (std::size_t)(end_atom - atom);
  const char *suffix = input_suffix != nullptr ? input_suffix : "";
  return std::strncmp(suffix, atom, len) == 0 && suffix[len] == '\0';
}

bool input_spec_matches(const char *atom, const char *end_atom) {
  std::size_t len = (std::size_t)(end_atom - atom);
  if (input_file_compiler == nullptr || input_file_compiler->suffix == nullptr ||
      input_file_compiler->suffix[0] == '\0')
    return false;
  const char *lang = input_file_compiler->suffix + 1;
  return std::strncmp(lang, atom, len) == 0 && lang[len] == '\0';
}

void mark_matching_switches(const char *atom, const char *end_atom, int starred) {
  std::size_t len = (std::size_t)(end_atom - atom);
  int plen = starred ? (int)len : -1;
  for (int i = 0; i < n_switches; i++)
    if (std::strncmp(switches[i].part1, atom, len) == 0 &&
        (starred || switches[i].part1[len] == '\0') && check_live_switch(i, plen))
      switches[i].ordering = true;
}

void process_marked_switches() {
  for (int i = 0; i < n_switches; i++)
    if (switches[i].ordering) {
      switches[i].ordering = false;
      give_switch(i, 0);
    }
}

void give_switch(int switchnum, int omit_first_word) {
  switchstr *sw = &switches[switchnum];
  if (sw->live_cond & LIVE_COND_IGNORE)
    return;

  if (!omit_first_word) {
    do_spec_1("-", 0, nullptr);
    do_spec_1(sw->part1, 1, nullptr);
  }

  if (sw->args != nullptr)
    for (const char **a = sw->args; *a != nullptr; a++) {
      const char *arg = *a;
      do_spec_1(" ", 0, nullptr);
      if (suffix_subst != nullptr) {
        // The argument's own extension gives way to the substitute.
        std::size_t length = std::strlen(arg);
        std::size_t keep = length;
        for (std::size_t k = length; k > 0 && arg[k - 1] != '/'; k--)
          if (arg[k - 1] == '.') {
            keep = k - 1;
            break;
          }
        obstack_grow(&obstack, arg, keep);
        arg_going = 1;
        do_spec_1(suffix_subst, 1, nullptr);
      } else {
        do_spec_1(arg, 1, nullptr);
      }
    }

  do_spec_1(" ", 0, nullptr);
  sw->validated = true;
}

// ---------------------------------------------------------------------------
// Spec-function calls.

const spec_function *lookup_spec_function(const char *name) {
  for (const spec_function *sf = static_spec_functions; sf->name != nullptr; sf++)
    if (std::strcmp(sf->name, name) == 0)
      return sf;
  return nullptr;
}

const char *eval_spec_function(const char *func, const char *args, const char *soft_matched_part) {
  const spec_function *sf = lookup_spec_function(func);
  if (sf == nullptr)
    fatal_error(UNKNOWN_LOCATION, "unknown spec function %qs", func);

  // The caller's context, its half-built word included, waits aside.
  vec<const char *> save_argbuf = argbuf;
  vec<const char *> save_at_file_argbuf = at_file_argbuf;
  vec<const char *> save_word_temp_files = word_temp_files;
  bool save_in_at_file = in_at_file;
  int save_arg_going = arg_going;
  int save_delete_this_arg = delete_this_arg;
  int save_this_is_output_file = this_is_output_file;
  int save_this_is_library_file = this_is_library_file;
  int save_this_is_linker_script = this_is_linker_script;
  int save_input_from_pipe = input_from_pipe;
  const char *save_suffix_subst = suffix_subst;
  const char *save_word = nullptr;
  if (arg_going) {
    obstack_1grow(&obstack, '\0');
    save_word = (const char *)obstack_finish(&obstack);
  }

  alloc_args();
  word_temp_files = vNULL;
  in_at_file = false;
  if (do_spec_2(args, soft_matched_part) < 0)
    fatal_error(UNKNOWN_LOCATION, "error in args to spec function %qs", func);

  const char *funcval = sf->func((int)argbuf.length(), argbuf.address());

  argbuf.release();
  at_file_argbuf.release();
  word_temp_files.release();

  argbuf = save_argbuf;
  at_file_argbuf = save_at_file_argbuf;
  word_temp_files = save_word_temp_files;
  in_at_file = save_in_at_file;
  arg_going = save_arg_going;
  delete_this_arg = save_delete_this_arg;
  this_is_output_file = save_this_is_output_file;
  this_is_library_file = save_this_is_library_file;
  this_is_linker_script = save_this_is_linker_script;
  input_from_pipe = save_input_from_pipe;
  suffix_subst = save_suffix_subst;
  if (save_word != nullptr)
    obstack_grow(&obstack, save_word, std::strlen(save_word));

  return funcval;
}

const char *handle_spec_function(const char *p, bool *retval_nonnull,
                                 const char *soft_matched_part) {
  processing_spec_function++;

  const char *endp = p;
  for (; *endp != '\0' && *endp != '('; endp++)
    if (!ISALNUM(*endp) && *endp != '-' && *endp != '_')
      fatal_error(UNKNOWN_LOCATION, "malformed spec function name");
  if (*endp != '(')
    fatal_error(UNKNOWN_LOCATION, "no arguments for spec function");
  char *func = save_string(p, (int)(endp - p));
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
  char *args = save_string(p, (int)(endp - p));
  p = ++endp;

  const char *funcval = eval_spec_function(func, args, soft_matched_part);
  std::free(func);
  std::free(args);

  // The result continues the caller's word.
  processing_spec_function--;
  if (funcval != nullptr && do_spec_1(funcval, 0, nullptr) < 0)
    p = nullptr;
  if (retval_nonnull != nullptr)
    *retval_nonnull = funcval != nullptr;
  return p;
}

// ---------------------------------------------------------------------------
// Spec functions.

const spec_function static_spec_functions[] = {
    {"getenv", getenv_spec_function},
    {"if-exists", if_exists_spec_function},
    {"if-exists-else", if_exists_else_spec_function},
    {"sanitize", sanitize_spec_function},
    {"replace-outfile", replace_outfile_spec_function},
    {"remove-outfile", remove_outfile_spec_function},
    {"version-compare", version_compare_spec_function},
    {"include", include_spec_function},
    {"find-file", find_file_spec_function},
    {"find-plugindir", find_plugindir_spec_function},
    {"print-asm-header", print_asm_header_spec_function},
    {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function},
    {"compare-debug-self-opt", compare_debug_self_opt_spec_function},
    {"compare-debug-auxbase-opt", compare_debug_auxbase_opt_spec_function},
    {"pass-through-libs", pass_through_libs_spec_func},
    {"replace-extension", replace_extension_spec_func},
    {"gt", greater_than_spec_func},
    {"debug-level-gt", debug_level_greater_than_spec_func},
    {"fortran-preinclude-file", find_fortran_preinclude_file},
    {"local_cpu_detect", host_detect_local_cpu},
    {nullptr, nullptr}};

const char *getenv_spec_function(int argc, const char **argv) {
  if (argc != 2)
    return nullptr;

  const char *varname = argv[0];
  const char *value = env.get(varname);
  if (value == nullptr) {
    if (spec_undefvar_allowed)
      return concat("/", varname, nullptr);
    fatal_error(UNKNOWN_LOCATION, "environment variable %qs not defined", varname);
  }

  // Every character of the value is taken literally by the interpreter.
  std::size_t len = std::strlen(value);
  std::size_t suffix_len = std::strlen(argv[1]);
  char *result = XNEWVEC(char, 2 * len + suffix_len + 1);
  char *q = result;
  for (const char *s = value; *s != '\0'; s++) {
    *q++ = '\\';
    *q++ = *s;
  }
  std::memcpy(q, argv[1], suffix_len + 1);
  return result;
}

const char *if_exists_spec_function(int argc, const char **argv) {
  if (argc == 1 && argv[0][0] == '/' && access(argv[0], R_OK) == 0)
    return argv[0];
  return nullptr;
}

const char *if_exists_else_spec_function(int argc, const char **argv) {
  if (argc != 2)
    return nullptr;
  if (argv[0][0] == '/' && access(argv[0], R_OK) == 0)
    return argv[0];
  return argv[1];
}

const char *sanitize_spec_function(int argc, const char **argv) {
  if (argc != 1)
    return nullptr;

  unsigned int flags = global_options.x_flag_sanitize;
  bool found;
  if (std::strcmp(argv[0], "address") == 0)
    found = (flags & SANITIZE_USER_ADDRESS) != 0;
  else if (std::strcmp(argv[0], "kernel-address") == 0)
    found = (flags & SANITIZE_KERNEL_ADDRESS) != 0;
  else if (std::strcmp(argv[0], "thread") == 0)
    found = (flags & SANITIZE_THREAD) != 0;
  else if (std::strcmp(argv[0], "undefined") == 0)
    found = (flags & (SANITIZE_UNDEFINED | SANITIZE_UNDEFINED_NONDEFAULT)) != 0 &&
            !global_options.x_flag_sanitize_undefined_trap_on_error;
  else if (std::strcmp(argv[0], "leak") == 0)
    found = (flags & (SANITIZE_LEAK | SANITIZE_ADDRESS | SANITIZE_THREAD)) == SANITIZE_LEAK;
  else
    found = false;
  return found ? "" : nullptr;
}

const char *replace_outfile_spec_function(int argc, const char **argv) {
  spec_assert(argc == 2);
  if (outfiles != nullptr)
    for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; i++)
      if (outfiles[i] != nullptr && filename_cmp(argv[0], outfiles[i]) == 0)
        outfiles[i] = xstrdup(argv[1]);
  return nullptr;
}

const char *remove_outfile_spec_function(int argc, const char **argv) {
  spec_assert(argc == 1);
  if (outfiles != nullptr)
    for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; i++)
      if (outfiles[i] != nullptr && filename_cmp(argv[0], outfiles[i]) == 0)
        outfiles[i] = nullptr;
  return nullptr;
}

// Compares two version numbers (groups of digits without leading zeros,
// separated by dots) as strverscmp does; a string of another shape is a
// fatal error naming it.  The pattern is compiled once for the run.
int compare_version_strings(const char *v1, const char *v2) {
  static regex_t r;
  static bool compiled = false;
  if (!compiled) {
    spec_assert(xregcomp(&r, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", REG_EXTENDED | REG_NOSUB) == 0);
    compiled = true;
  }
  for (const char *v : {v1, v2}) {
    int rresult = xregexec(&r, v, 0, nullptr, 0);
    if (rresult == REG_NOMATCH)
      fatal_error(UNKNOWN_LOCATION, "invalid version number %qs", v);
    spec_assert(rresult == 0);
  }
  return strverscmp(v1, v2);
}

// %:version-compare(OP V1 [V2] SWITCH RESULT): RESULT when the value of the
// last live SWITCH compares with V1 (and V2) as OP says.  Only the first two
// characters of OP count.
const char *version_compare_spec_function(int argc, const char **argv) {
  if (argc < 3)
    fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:version-compare");
  spec_assert(argv[0][0] != '\0');
  const char *op = argv[0];
  int nversions = ((op[0] == '<' && op[1] == '>') || (op[0] == '>' && op[1] == '<')) ? 2 : 1;
  if (argc != nversions + 3)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:version-compare");

  const char *switch_text = argv[nversions + 1];
  std::size_t switch_len = std::strlen(switch_text);
  const char *switch_value = nullptr;
  for (int i = 0; i < n_switches; i++)
    if (std::strncmp(switches[i].part1, switch_text, switch_len) == 0 && check_live_switch(i, (int)switch_len))
      switch_value = switches[i].part1 + switch_len;

  int comp1 = 0, comp2 = 0;
  if (switch_value != nullptr) {
    comp1 = compare_version_strings(switch_value, argv[1]);
    if (nversions == 2)
      comp2 = compare_version_strings(switch_value, argv[2]);
  }

  bool holds;
  if (op[0] == '>' && op[1] == '=')
    holds = switch_value != nullptr && comp1 >= 0;
  else if (op[0] == '!' && op[1] == '<')
    holds = switch_value == nullptr || comp1 >= 0;
  else if (op[0] == '<' && op[1] == '\0')
    holds = switch_value == nullptr || comp1 < 0;
  else if (op[0] == '!' && op[1] == '>')
    holds = switch_value == nullptr || comp1 < 0;
  else if (op[0] == '>' && op[1] == '<')
    holds = switch_value != nullptr && comp1 >= 0 && comp2 < 0;
  else if (op[0] == '<' && op[1] == '>')
    holds = switch_value == nullptr || comp1 < 0 || comp2 >= 0;
  else
    fatal_error(UNKNOWN_LOCATION, "unknown operator %qs in %%:version-compare", op);
  return holds ? argv[nversions + 2] : nullptr;
}

const char *include_spec_function(int argc, const char **argv) {
  spec_assert(argc == 1);
  char *file = find_a_file(&startfile_prefixes, argv[0], R_OK, true);
  read_specs(file != nullptr ? file : argv[0], false, false);
  std::free(file);
  return nullptr;
}

const char *find_file_spec_function(int argc, const char **argv) {
  spec_assert(argc == 1);
  char *file = find_a_file(&startfile_prefixes, argv[0], R_OK, true);
  return file != nullptr ? file : argv[0];
}

const char *find_plugindir_spec_function(int argc, const char **) {
  spec_assert(argc == 0);
  char *dir = find_a_file(&startfile_prefixes, "plugin", R_OK, true);
  const char *result = concat("-iplugindir=", dir != nullptr ? dir : "plugin", nullptr);
  std::free(dir);
  return result;
}

const char *print_asm_header_spec_function(int, const char **) {
  std::printf("Assembler options\n=================\n\n");
  std::printf("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
  std::fflush(stdout);
  return nullptr;
}

// The seed of the last first compilation, in the "%#lx" form, or "".
static char random_seed[19];

// A new seed: from the system's random source, else from the clock and
// the process.
static void make_random_seed() {
  unsigned long value = 0;
  int fd = open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    unsigned char bytes[8];
    if (read(fd, bytes, sizeof bytes) == (ssize_t)sizeof bytes)
      std::memcpy(&value, bytes, sizeof value);
    close(fd);
  }
  if (value == 0) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    value = (unsigned long)tv.tv_sec * 1000 + (unsigned long)tv.tv_usec / 1000;
    value ^= (unsigned long)getpid();
  }
  std::snprintf(random_seed, sizeof random_seed, "%#lx", value);
}

const char *compare_debug_dump_opt_spec_function(int argc, const char **) {
  if (argc != 0)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-dump-opt");

  do_spec_2("%{fdump-final-insns=*:%*}", nullptr);
  do_spec_1(" ", 0, nullptr);

  char *name;
  const char *option = "";
  if (argbuf.length() > 0 && std::strcmp(argbuf.last(), ".") != 0) {
    if (!compare_debug)
      return nullptr;
    name = xstrdup(argbuf.last());
  } else {
    if (argbuf.length() > 0) {
      // "." names the dump after the output.
      do_spec_2("%{o*:%*}%{!o:%{!S:%b%O}%{S:%b.s}}", nullptr);
      do_spec_1(" ", 0, nullptr);
      spec_assert(argbuf.length() > 0);
      name = concat(argbuf.last(), ".gkd", nullptr);
    } else {
      if (!compare_debug)
        return nullptr;
      do_spec_2("%g.gkd", nullptr);
      do_spec_1(" ", 0, nullptr);
      spec_assert(argbuf.length() > 0);
      name = xstrdup(argbuf.last());
    }
    option = concat("-fdump-final-insns=", name, nullptr);
  }

  int which = compare_debug < 0;
  debug_check_temp_file[which] = name;

  if (!which)
    make_random_seed();

  const char *ret = option;
  if (random_seed[0] != '\0')
    ret = concat("%{!frandom-seed=*:-frandom-seed=", random_seed, "} ", option, nullptr);

  // Both compilations of one input use one seed.
  if (which)
    random_seed[0] = '\0';

  return ret[0] != '\0' ? ret : nullptr;
}

const char *compare_debug_self_opt_spec_function(int argc, const char **) {
  if (argc != 0)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-self-opt");

  if (compare_debug >= 0)
    return nullptr;

  do_spec_2("%{c|S:%{o*:%*}}", nullptr);
  do_spec_1(" ", 0, nullptr);

  if (argbuf.length() > 0)
    debug_auxbase_opt = concat("-auxbase-strip ", argbuf.last(), nullptr);
  else
    debug_auxbase_opt = nullptr;

  return concat("%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
                "%{!fcompare-debug-second:-fcompare-debug-second} ",
                compare_debug_opt != nullptr ? compare_debug_opt : "", nullptr);
}

const char *compare_debug_auxbase_opt_spec_function(int argc, const char **argv) {
  if (argc == 0)
    fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:compare-debug-auxbase-opt");
  if (argc != 1)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-auxbase-opt");

  if (compare_debug >= 0)
    return nullptr;

  std::size_t len = std::strlen(argv[0]);
  if (len < 3 || std::strcmp(argv[0] + len - 3, ".gk") != 0)
    fatal_error(UNKNOWN_LOCATION, "argument to %%:compare-debug-auxbase-opt does not end in .gk");

  if (debug_auxbase_opt != nullptr)
    return debug_auxbase_opt;

  return join2("-auxbase ", 9, argv[0], len - 3);
}

const char *pass_through_libs_spec_func(int argc, const char **argv) {
  char *prepended = xstrdup(" ");
  for (int n = 0; n < argc; n++) {
    char *old = prepended;
    if (std::strncmp(argv[n], "-l", 2) == 0) {
      const char *lopt = argv[n] + 2;
      // A bare -l takes the next argument as the library.
      if (*lopt == '\0') {
        if (++n >= argc)
          break;
        lopt = argv[n];
      }
      prepended = concat(prepended, "-plugin-opt=-pass-through=-l", lopt, " ", nullptr);
    } else {
      std::size_t len = std::strlen(argv[n]);
      if (len >= 2 && std::strcmp(argv[n] + len - 2, ".a") == 0)
        prepended = concat(prepended, "-plugin-opt=-pass-through=", argv[n], " ", nullptr);
    }
    if (prepended != old)
      std::free(old);
  }
  return prepended;
}

const char *replace_extension_spec_func(int argc, const char **argv) {
  if (argc != 2)
    fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:replace-extension");

  const char *name = argv[0];
  const char *base = std::strrchr(name, '/');
  base = base != nullptr ? base + 1 : name;
  const char *dot = std::strrchr(base, '.');
  std::size_t keep = dot != nullptr ? (std::size_t)(dot - name) : std::strlen(name);
  return join2(name, keep, argv[1], std::strlen(argv[1]));
}

// A decimal number after blanks and a sign; trailing text is ignored, no
// digits read 0, and a value too large for the type reads as its bound.
static long long spec_number(const char *s) {
  while (*s == ' ' || *s == '\t')
    s++;
  bool negative = false;
  if (*s == '+' || *s == '-')
    negative = *s++ == '-';
  unsigned long long value = 0;
  const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; ISDIGIT(*s); s++) {
    unsigned digit = (unsigned)(*s - '0');
    if (value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  if (negative)
    return value == 9223372036854775808ull ? (-9223372036854775807ll - 1) : -(long long)value;
  return (long long)value;
}

const char *greater_than_spec_func(int argc, const char **argv) {
  if (argc < 2)
    return nullptr;
  long long arg = spec_number(argv[argc - 2]);
  long long lim = spec_number(argv[argc - 1]);
  return arg > lim ? "" : nullptr;
}

const char *debug_level_greater_than_spec_func(int argc, const char **argv) {
  if (argc != 1)
    fatal_error(UNKNOWN_LOCATION, "wrong number of arguments to %%:debug-level-gt");
  return global_options.x_debug_info_level > spec_number(argv[0]) ? "" : nullptr;
}

const char *find_fortran_preinclude_file(int argc, const char **argv) {
  if (argc != 3)
    return nullptr;

  path_prefix prefixes = {nullptr, 0, "preinclude"};
  add_prefix(&prefixes, argv[2], nullptr, 0, 0, 0);
  add_prefix(&prefixes, "/usr/lib64/xol/kiv/9.5.0/../../../../kiv/include/finclude/", nullptr, 0, 0,
             0);
  if (target_system_root != nullptr) {
    std::size_t len = std::strlen(target_system_root);
    if (len > 0 && target_system_root[len - 1] == '/')
      len--;
    char *root = save_string(target_system_root, (int)len);
    const char *hdrs = target_sysroot_hdrs_suffix != nullptr ? target_sysroot_hdrs_suffix : "";
    char *path = concat(root, hdrs, "/usr/include/finclude/", nullptr);
    add_prefix(&prefixes, path, "XOL", 0, 0, 0);
    std::free(path);
    std::free(root);
  } else {
    add_prefix(&prefixes, "/usr/include/finclude/", nullptr, 0, 0, 0);
  }

  const char *result = nullptr;
  char *path = find_a_file(&include_prefixes, argv[1], R_OK, false);
  if (path == nullptr)
    path = find_a_file(&prefixes, argv[1], R_OK, false);
  if (path != nullptr) {
    result = concat(argv[0], path, nullptr);
    std::free(path);
  }
  path_prefix_reset(&prefixes);
  return result;
}

// ---------------------------------------------------------------------------
// Child execution.

// One stage of a pipeline: the program as the spec named it, and the
// stage's NULL-terminated argument vector inside argbuf.
struct command {
  const char *prog;
  const char **argv;
};

// Puts the words of the -wrapper text in front of the command: runs of
// commas count as one separator, and a trailing comma leaves an empty
// last word.
static void insert_wrapper(const char *wrapper) {
  char *buf = xstrdup(wrapper);
  vec<const char *> words = vNULL;
  char *p = buf;
  do {
    while (*p == ',')
      *p++ = '\0';
    words.safe_push(p);
    while (*p != '\0' && *p != ',')
      p++;
  } while (*p != '\0');

  for (unsigned i = 0; i < words.length(); i++)
    argbuf.safe_insert(i, words[i]);
  words.release();
}

// Whether NAME, the word after "-o", is one of the inputs.
static bool output_is_input(const char *name) {
  if (std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/null") == 0)
    return false;
  struct stat out_st;
  bool have_out = stat(name, &out_st) == 0;
  for (int i = 0; i < n_infiles; i++) {
    const infile *in = &infiles[i];
    if (in->name == nullptr || (in->language != nullptr && in->language[0] == '*'))
      continue;
    if (filename_cmp(name, in->name) == 0)
      return true;
    struct stat in_st;
    if (have_out && stat(in->name, &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino)
      return true;
  }
  return false;
}

// Appends the -### form of ARG to OB.
static void grow_quoted_arg(struct obstack *ob, const char *arg) {
  bool plain = true;
  for (const char *s = arg; *s != '\0'; s++)
    if (!ISALNUM(*s) && *s != '_' && *s != '-' && *s != '.' && *s != '/') {
      plain = false;
      break;
    }
  if (plain) {
    obstack_grow(ob, arg, std::strlen(arg));
    return;
  }
  obstack_1grow(ob, '"');
  for (const char *s = arg; *s != '\0'; s++) {
    if (*s == '"' || *s == '\\' || *s == '$')
      obstack_1grow(ob, '\\');
    obstack_1grow(ob, *s);
  }
  obstack_1grow(ob, '"');
}

// Writes the command's echo to standard error, each line at once.
static void echo_command(const command *commands, int n_commands) {
  struct obstack ob;
  obstack_init(&ob);
  // Under --help the children's texts follow.
  if (print_help_list)
    obstack_1grow(&ob, '\n');
  for (int j = 0; j < n_commands; j++) {
    for (const char **a = commands[j].argv; *a != nullptr; a++) {
      obstack_1grow(&ob, ' ');
      if (**a == '\0')
        obstack_grow(&ob, "\"\"", 2);
      else if (verbose_only_flag)
        grow_quoted_arg(&ob, *a);
      else
        obstack_grow(&ob, *a, std::strlen(*a));
    }
    if (j + 1 < n_commands)
      obstack_grow(&ob, " |", 2);
    obstack_1grow(&ob, '\n');
    std::size_t len = obstack_object_size(&ob);
    std::fwrite(obstack_finish(&ob), 1, len, stderr);
  }
  std::fflush(stderr);
  obstack_free(&ob, nullptr);
}

// An argument of a -time=FILE line.
static void print_time_arg(FILE *f, const char *arg) {
  bool quote = false;
  for (const char *s = arg; *s != '\0'; s++)
    if (*s == '"' || *s == '\\' || *s == '$' || ISSPACE(*s)) {
      quote = true;
      break;
    }
  if (!quote) {
    std::fputs(arg, f);
    return;
  }
  std::fputc('"', f);
  for (const char *s = arg; *s != '\0'; s++) {
    if (*s == '"' || *s == '\\' || *s == '$')
      std::fputc('\\', f);
    std::fputc(*s, f);
  }
  std::fputc('"', f);
}

bool repro_wanted_p(int stage, int status, const char *argv0) {
  if (!global_options.x_flag_report_bug || status != ICE_EXIT_CODE || stage != 0)
    return false;
  const char *slash = std::strrchr(argv0, '/');
  return slash != nullptr && std::strncmp(slash + 1, "welto", 5) == 0;
}


int execute() {
  const char *wrapper = global_options.x_wrapper_string;
  spec_assert(argbuf.length() > 0);

  if (wrapper != nullptr) {
    char *string = find_a_file(&exec_prefixes, argbuf[0], X_OK, false);
    if (string != nullptr)
      argbuf[0] = string;
    insert_wrapper(wrapper);
  }

  argbuf.safe_push(nullptr);
  const char **args = argbuf.address();
  unsigned n_args = argbuf.length() - 1;

  // Every stage needs a program.
  int n_commands = 1;
  if (std::strcmp(args[0], "|") == 0)
    fatal_error(UNKNOWN_LOCATION, "spec failure: empty pipeline stage");
  for (unsigned i = 0; i < n_args; i++)
    if (std::strcmp(args[i], "|") == 0) {
      if (args[i + 1] == nullptr || std::strcmp(args[i + 1], "|") == 0)
        fatal_error(UNKNOWN_LOCATION, "spec failure: empty pipeline stage");
      n_commands++;
    }

  command *commands = XNEWVEC(command, n_commands);
  commands[0].prog = args[0];
  commands[0].argv = &args[0];
  for (unsigned i = 0, n = 0; i < n_args; i++)
    if (std::strcmp(args[i], "|") == 0) {
      args[i] = nullptr;
      n++;
      commands[n].prog = args[i + 1];
      commands[n].argv = &args[i + 1];
    }

  // Programs run from the exec prefixes, else through PATH; a wrapper is
  // looked up by PATH only.
  for (int j = wrapper != nullptr ? 1 : 0; j < n_commands; j++) {
    char *string = find_a_file(&exec_prefixes, commands[j].prog, X_OK, false);
    if (string != nullptr)
      commands[j].argv[0] = string;
  }

  // -save-temps must not write over an input.
  if (save_temps_flag != SAVE_TEMPS_NONE)
    for (unsigned i = 0; i + 1 < n_args; i++)
      if (args[i] != nullptr && std::strcmp(args[i], "-o") == 0 && args[i + 1] != nullptr &&
          output_is_input(args[i + 1]))
        fatal_error(UNKNOWN_LOCATION, "input file %qs is the same as output file", args[i + 1]);

  if (verbose_flag) {
    echo_command(commands, n_commands);
    if (verbose_only_flag) {
      execution_count++;
      std::free(commands);
      return 0;
    }
  }

  bool timing = global_options.x_report_times || report_times_to_file != nullptr;
  pex_obj *pex =
      pex_init(PEXF_USE_PIPES | (timing ? PEXF_RECORD_TIMES : 0), progname, temp_filename);
  for (int j = 0; j < n_commands; j++) {
    int err = 0;
    const char *errmsg =
        pex_run(pex, (j + 1 == n_commands ? PEXF_LAST : 0) |
                         (commands[j].argv[0] == commands[j].prog ? PEXF_SEARCH : 0),
                commands[j].argv[0], const_cast<char *const *>(commands[j].argv), nullptr, nullptr,
                &err);
    if (errmsg != nullptr) {
      if (err == 0)
        fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s", commands[j].argv[0], errmsg);
      errno = err;
      fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", commands[j].argv[0], errmsg);
    }
  }

  execution_count++;

  int *statuses = XNEWVEC(int, n_commands);
  if (!pex_get_status(pex, n_commands, statuses))
    fatal_error(UNKNOWN_LOCATION, "failed to get exit status: %m");
  pex_time *times = nullptr;
  if (timing) {
    times = XNEWVEC(pex_time, n_commands);
    if (!pex_get_times(pex, n_commands, times))
      fatal_error(UNKNOWN_LOCATION, "failed to get process times: %m");
  }
  pex_free(pex);

  int ret_code = 0;
  for (int j = 0; j < n_commands; j++) {
    int status = statuses[j];
    if (WIFSIGNALED(status)) {
      int sig = WTERMSIG(status);
      switch (sig) {
        case SIGINT:
        case SIGQUIT:
        case SIGKILL:
        case SIGTERM:
          fatal_error(UNKNOWN_LOCATION, "%s signal terminated program %s", strsignal(sig),
                      commands[j].prog);
        case SIGPIPE:
          // The fallout of another stage's failure.
          signal_count++;
          ret_code = -1;
          break;
        default:
          internal_error_no_backtrace("%s signal terminated program %s", strsignal(sig),
                                      commands[j].prog);
      }
    } else if (WIFEXITED(status) && WEXITSTATUS(status) >= 1) {
      if (repro_wanted_p(j, WEXITSTATUS(status), commands[j].argv[0]))
        try_generate_repro(commands[j].argv);
      if (WEXITSTATUS(status) > greatest_status)
        greatest_status = WEXITSTATUS(status);
      ret_code = -1;
    }

    if (timing) {
      double ut = (double)times[j].user_seconds + (double)times[j].user_microseconds / 1.0e6;
      double st = (double)times[j].system_seconds + (double)times[j].system_microseconds / 1.0e6;
      if (ut + st != 0) {
        if (global_options.x_report_times)
          fnotice(stderr, "# %s %.2f %.2f\n", commands[j].prog, ut, st);
        if (report_times_to_file != nullptr) {
          std::fprintf(report_times_to_file, "%g %g", ut, st);
          std::fputc(' ', report_times_to_file);
          print_time_arg(report_times_to_file, commands[j].prog);
          for (const char **a = commands[j].argv + 1; *a != nullptr; a++) {
            std::fputc(' ', report_times_to_file);
            print_time_arg(report_times_to_file, *a);
          }
          std::fputc('\n', report_times_to_file);
        }
      }
    }
  }

  std::free(statuses);
  std::free(times);
  std::free(commands);
  return ret_code;
}

// ---------------------------------------------------------------------------
// The children's environment.

env_manager env;
struct obstack collect_obstack;
static void begin_collect_obstack() { obstack_init(&collect_obstack); }

void env_manager::init(bool can_restore, bool debug) {
  m_can_restore = can_restore;
  m_debug = debug;
}

const char *env_manager::get(const char *name) {
  const char *value = std::getenv(name);
  if (m_debug)
    std::fprintf(stderr, "env_manager::getenv (%s) -> %s\n", name,
                 value != nullptr ? value : "(null)");
  return value;
}

void env_manager::xput(const char *string) {
  if (m_debug)
    std::fprintf(stderr, "env_manager::xput (%s)\n", string);
  if (verbose_flag)
    fnotice(stderr, "%s\n", string);

  if (m_can_restore) {
    const char *equals = std::strchr(string, '=');
    spec_assert(equals != nullptr);
    kv item;
    item.m_key = save_string(string, (int)(equals - string));
    const char *old = std::getenv(item.m_key);
    item.m_value = old != nullptr ? xstrdup(old) : nullptr;
    m_keys.safe_push(item);
    if (m_debug)
      std::fprintf(stderr, "saving old value: %s\n",
                   item.m_value != nullptr ? item.m_value : "(null)");
  }

  putenv(const_cast<char *>(string));
}

void env_manager::restore() {
  for (unsigned i = m_keys.length(); i-- > 0;) {
    kv &item = m_keys[i];
    if (m_debug)
      std::printf("restoring saved key: %s value: %s\n", item.m_key,
                  item.m_value != nullptr ? item.m_value : "(null)");
    if (item.m_value != nullptr)
      setenv(item.m_key, item.m_value, 1);
    else
      unsetenv(item.m_key);
    std::free(item.m_key);
    std::free(item.m_value);
  }
  m_keys.truncate(0);
}

// Appends TEXT to the collect obstack with every apostrophe written as
// apostrophe, backslash, apostrophe, apostrophe.
static void grow_quoted(const char *text) {
  for (const char *s = text; *s != '\0'; s++) {
    if (*s == '\'')
      obstack_grow(&collect_obstack, "'\\''", 4);
    else
      obstack_1grow(&collect_obstack, *s);
  }
}

void set_collect_xol_options() {
  // The value last put: the environment lets go of it when its successor
  // is put.
  static char *previous;

  if (collect_obstack.chunk == nullptr)
    begin_collect_obstack();

  obstack_grow(&collect_obstack, "COLLECT_XOL_OPTIONS=", sizeof "COLLECT_XOL_OPTIONS=" - 1);
  bool first = true;
  for (int i = 0; i < n_switches; i++) {
    const switchstr *sw = &switches[i];
    // %< removes a switch from the list; %> keeps it listed.
    if ((sw->live_cond & (LIVE_COND_IGNORE | LIVE_COND_KEEP_IN_COLLECT)) == LIVE_COND_IGNORE)
      continue;
    if (!first)
      obstack_1grow(&collect_obstack, ' ');
    first = false;
    obstack_grow(&collect_obstack, "'-", 2);
    grow_quoted(sw->part1);
    obstack_1grow(&collect_obstack, '\'');
    if (sw->args != nullptr)
      for (const char **a = sw->args; *a != nullptr; a++) {
        obstack_grow(&collect_obstack, " '", 2);
        grow_quoted(*a);
        obstack_1grow(&collect_obstack, '\'');
      }
  }
  obstack_1grow(&collect_obstack, '\0');
  char *text = (char *)obstack_finish(&collect_obstack);
  char *string = xstrdup(text);
  obstack_free(&collect_obstack, text);

  env.xput(string);
  std::free(previous);
  previous = string;
}

void putenv_COLLECT_AS_OPTIONS(const vec<char *> &options) {
  if (options.is_empty())
    return;
  begin_collect_obstack();
  obstack_grow(&collect_obstack, "COLLECT_AS_OPTIONS=", sizeof "COLLECT_AS_OPTIONS=" - 1);
  bool first = true;
  for (const char *opt : options) {
    if (!first)
      obstack_1grow(&collect_obstack, ' ');
    first = false;
    obstack_1grow(&collect_obstack, '\'');
    grow_quoted(opt);
    obstack_1grow(&collect_obstack, '\'');
  }
  obstack_1grow(&collect_obstack, '\0');
  env.xput((const char *)obstack_finish(&collect_obstack));
}

// ---------------------------------------------------------------------------
// Files to delete.

temp_file *volatile always_delete_queue;
temp_file *volatile failure_delete_queue;

// The nodes a deletion has taken off a queue and is walking: the signal
// handler walks them too, until they are freed.
static temp_file *volatile always_being_deleted;
static temp_file *volatile failure_being_deleted;

// Set while the exit hook runs, when the diagnostics may be finished.
static bool in_exit_hook;

// Adds a copy of NAME to QUEUE unless it is there.
static void queue_temp_file(temp_file *volatile *queue, const char *name) {
  for (temp_file *t = *queue; t != nullptr; t = t->next)
    if (filename_cmp(t->name, name) == 0)
      return;
  temp_file *t = XNEW(temp_file);
  t->name = xstrdup(name);
  t->next = *queue;
  // The node is whole before the signal handler can reach it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  *queue = t;
}

void record_temp_file(const char *filename, int always_delete, int fail_delete) {
  if (always_delete)
    queue_temp_file(&always_delete_queue, filename);
  if (fail_delete)
    queue_temp_file(&failure_delete_queue, filename);
}

void delete_if_ordinary(const char *name) {
  struct stat st;
  if (stat(name, &st) < 0 || !S_ISREG(st.st_mode))
    return;
  if (unlink(name) < 0 && verbose_flag) {
    if (in_exit_hook)
      std::fprintf(stderr, "%s: error: %s: %s\n", progname, name, xstrerror(errno));
    else
      error("%s: %m", name);
  }
}

// Takes QUEUE's nodes off it, deletes their files and frees them.  While
// they are walked, BEING_DELETED shows them to the signal handler.
static void delete_queue(temp_file *volatile *queue, temp_file *volatile *being_deleted) {
  temp_file *list = *queue;
  *being_deleted = list;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  *queue = nullptr;
  for (temp_file *t = list; t != nullptr; t = t->next)
    delete_if_ordinary(t->name);
  *being_deleted = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  while (list != nullptr) {
    temp_file *next = list->next;
    std::free(const_cast<char *>(list->name));
    std::free(list);
    list = next;
  }
}

void delete_temp_files() { delete_queue(&always_delete_queue, &always_being_deleted); }

void delete_failure_queue() { delete_queue(&failure_delete_queue, &failure_being_deleted); }

void forget_temp_file(const char *name) {
  for (temp_file *volatile *link = &always_delete_queue; *link != nullptr; link = &(*link)->next) {
    temp_file *t = *link;
    if (filename_cmp(t->name, name) == 0) {
      // One store takes the node out: the signal handler never sees a
      // half-changed list.
      *link = t->next;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      std::free(const_cast<char *>(t->name));
      std::free(t);
      return;
    }
  }
}

void clear_failure_queue() {
  temp_file *list = failure_delete_queue;
  failure_delete_queue = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  while (list != nullptr) {
    temp_file *next = list->next;
    std::free(const_cast<char *>(list->name));
    std::free(list);
    list = next;
  }
}

// Removes the regular files of LIST, as a signal handler may: nothing is
// printed, allocated or freed.
static void unlink_quietly(temp_file *list) {
  for (temp_file *t = list; t != nullptr; t = t->next) {
    struct stat st;
    if (stat(t->name, &st) == 0 && S_ISREG(st.st_mode))
      unlink(t->name);
  }
}

void fatal_signal(int sig) {
  int saved_errno = errno;
  signal(sig, SIG_DFL);
  unlink_quietly(failure_delete_queue);
  unlink_quietly(failure_being_deleted);
  failure_delete_queue = nullptr;
  unlink_quietly(always_delete_queue);
  unlink_quietly(always_being_deleted);
  always_delete_queue = nullptr;
  // Die of the same signal once the handler returns.
  kill(getpid(), sig);
  errno = saved_errno;
}

// Set once the driver's flow has settled every input and the link; until
// then the current input's (or the link's) failure queue is unsettled.
static bool run_settled;

// The exit hook: the diagnostics may be finished by now.  A run that ends
// by a fatal or internal error before its current input (or the link) was
// settled also loses that input's failure-queue files, as a failed input
// would (no half-written object survives); a normal end keeps them, so a
// linked program survives.
static void delete_temp_files_at_exit() {
  in_exit_hook = true;
  if (!run_settled)
    delete_failure_queue();
  delete_temp_files();
}

void install_cleanup_handlers() {
  if (std::atexit(delete_temp_files_at_exit) != 0)
    fatal_error(UNKNOWN_LOCATION, "atexit failed");

  static const int signals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE};
  for (int sig : signals)
    // A signal the parent told us to ignore stays ignored.
    if (signal(sig, SIG_IGN) != SIG_IGN)
      signal(sig, fatal_signal);
}

// ---------------------------------------------------------------------------
// Reading the options that specs produce.

bool driver_unknown_option_callback(const cl_decoded_option *decoded) {
  const char *opt = decoded->arg;
  // Warnings the compilers proper know and this table does not.
  if (opt[1] == 'W' && opt[2] == 'n' && opt[3] == 'o' && opt[4] == '-' &&
      !(decoded->errors & CLE_NEGATIVE)) {
    save_switch(decoded->canonical_option[0], decoded->canonical_option_num_elements - 1,
                &decoded->canonical_option[1], false, true);
    return false;
  }
  if (decoded->opt_index == OPT_SPECIAL_unknown) {
    // A specs file may still name it.
    save_switch(decoded->canonical_option[0], decoded->canonical_option_num_elements - 1,
                &decoded->canonical_option[1], false, false);
    return false;
  }
  return true;
}

void driver_wrong_lang_callback(const cl_decoded_option *decoded, unsigned int) {
  const cl_option *option = &cl_options[decoded->opt_index];
  if (option->cl_reject_driver)
    error("unrecognized command line option %qs", decoded->orig_option_with_args_text);
  else
    save_switch(decoded->canonical_option[0], decoded->canonical_option_num_elements - 1,
                &decoded->canonical_option[1], false, true);
}

const cl_option_handlers *driver_option_handlers() {
  static cl_option_handlers handlers;
  if (handlers.num_handlers == 0) {
    handlers.unknown_option_callback = driver_unknown_option_callback;
    handlers.wrong_lang_callback = driver_wrong_lang_callback;
    handlers.target_option_override_hook = nullptr;
    handlers.num_handlers = 3;
    handlers.handlers[0] = {driver_handle_option, CLF_DRIVER};
    handlers.handlers[1] = {common_handle_option, CLF_COMMON};
    handlers.handlers[2] = {target_handle_option, CLF_TARGET};
  }
  return &handlers;
}

// ---------------------------------------------------------------------------
// Command-line processing and the driver's own options.

const char *xol_libexec_prefix = "/usr/libexec/xol/";
int have_c;
int have_o;
const char *output_file;
const char *spec_lang;
int last_language_n_infiles = -1;
int print_version;
int print_subprocess_help;
const char *completion;
char *offload_targets;
const char *use_ld;
int is_cpp_driver;
int added_libraries;
user_specs *user_specs_head;
user_specs *user_specs_tail;

// The offload targets this configuration supports: none.
static const char *const configured_offload_targets[] = {nullptr};

// SOURCE_DATE_EPOCH, so that both compilations of -fcompare-debug see the
// same time.  An existing value is kept; nothing is echoed.
static void set_source_date_epoch_envvar() {
  time_t now = time(nullptr);
  if (now < (time_t)0)
    now = 0;
  char text[24];
  std::snprintf(text, sizeof text, "%llu", (unsigned long long)now);
  setenv("SOURCE_DATE_EPOCH", text, 0);
}

// -foffload=: the targets before any '=', separated by commas.
static void handle_foffload_option(const char *arg) {
  if (arg[0] == '-')
    return;
  const char *end = std::strchr(arg, '=');
  if (end == nullptr)
    end = arg + std::strlen(arg);

  for (const char *cur = arg; cur < end;) {
    const char *next = (const char *)std::memchr(cur, ',', end - cur);
    if (next == nullptr)
      next = end;
    std::size_t len = next - cur;
    if (len == 7 && std::memcmp(cur, "disable", 7) == 0) {
      std::free(offload_targets);
      offload_targets = xstrdup("");
      break;
    }
    if (len > 0) {
      char *target = xstrndup(cur, len);
      bool known = false;
      for (const char *const *c = configured_offload_targets; *c != nullptr; c++)
        known |= std::strcmp(*c, target) == 0;
      if (!known)
        fatal_error(UNKNOWN_LOCATION, "XOL is not configured to support %s as offload target",
                    target);
      // Append it unless it is in the list already.
      bool present = false;
      if (offload_targets != nullptr)
        for (const char *t = offload_targets; *t != '\0';) {
          const char *colon = std::strchr(t, ':');
          std::size_t tlen = colon ? (std::size_t)(colon - t) : std::strlen(t);
          present |= tlen == len && std::memcmp(t, target, len) == 0;
          t += tlen + (colon ? 1 : 0);
        }
      if (!present) {
        char *joined = offload_targets == nullptr || offload_targets[0] == '\0'
                           ? xstrdup(target)
                           : concat(offload_targets, ":", target, nullptr);
        std::free(offload_targets);
        offload_targets = joined;
      }
      std::free(target);
    }
    cur = next + 1;
  }
}

// Calls FN on each comma-separated piece of ARG, empty pieces included.
template <typename Fn>
static void for_each_comma_piece(const char *arg, Fn fn) {
  for (const char *p = arg;;) {
    const char *comma = std::strchr(p, ',');
    std::size_t len = comma ? (std::size_t)(comma - p) : std::strlen(p);
    fn(p, len);
    if (comma == nullptr)
      break;
    p = comma + 1;
  }
}

// --help, --target-help and --version also ask the assembler, the linker
// and (for the C-family driver) the preprocessor for their own texts.
static void pass_to_subprocesses(const char *opt) {
  int len = (int)std::strlen(opt);
  add_assembler_option(opt, len);
  add_linker_option(opt, len);
  if (is_cpp_driver)
    add_preprocessor_option(opt, len);
}

bool driver_handle_option(xol_options *opts, xol_options *, const cl_decoded_option *decoded,
                          unsigned int, int, location_t, const cl_option_handlers *,
                          diagnostic_context *dc, void (*)(void)) {
  std::size_t opt_index = decoded->opt_index;
  const char *arg = decoded->arg;
  int value = (int)decoded->value;
  bool validated = false;
  bool do_save = true;
  const char *compare_debug_replacement_opt = nullptr;

  switch (opt_index) {
    case OPT_dumpspecs:
      if (specs == nullptr)
        init_spec();
      dump_specs(stdout);
      std::exit(0);

    case OPT_dumpversion:
    case OPT_dumpfullversion:
      std::printf("%s\n", version_string);
      std::exit(0);

    case OPT_dumpmachine:
      std::printf("%s\n", "kiv");
      std::exit(0);

    case OPT_fcompare_debug_second:
      compare_debug_second = 1;
      break;

    case OPT_fcompare_debug:
      if (value == 0) {
        compare_debug_replacement_opt = "-fcompare-debug=";
        arg = "";
      } else {
        compare_debug_replacement_opt = "-fcompare-debug=-gtoggle";
        arg = "-gtoggle";
      }
      goto compare_debug_with_arg;

    case OPT_fcompare_debug_:
      compare_debug_replacement_opt = decoded->canonical_option[0];
    compare_debug_with_arg:
      if (arg[0] != '\0') {
        compare_debug_opt = arg;
        compare_debug = 1;
      } else {
        compare_debug_opt = nullptr;
        compare_debug = -1;
      }
      save_switch(compare_debug_replacement_opt, 0, nullptr, validated, true);
      do_save = false;
      set_source_date_epoch_envvar();
      break;

    case OPT_fdiagnostics_color_:
      diagnostic_color_init(dc, value);
      break;

    case OPT_foffload_:
      handle_foffload_option(arg);
      break;

    case OPT_fuse_ld_tromb:
      use_ld = ".tromb";
      break;

    case OPT_fuse_ld_lisk:
      use_ld = ".lisk";
      break;

    case OPT_fwpa:
      opts->x_flag_wpa = "";
      break;

    case OPT_o:
      have_o = 1;
      output_file = arg;
      // Kept for the -save-temps=obj prefix, dropped when that is not
      // in force.
      std::free(const_cast<char *>(save_temps_prefix));
      save_temps_prefix = xstrdup(arg);
      save_switch("-o", 1, &arg, validated, true);
      do_save = false;
      break;

    case OPT_print_libxol_file_name:
      opts->x_print_file_name = "libxol.a";
      do_save = false;
      break;

    case OPT_save_temps:
      save_temps_flag = SAVE_TEMPS_CWD;
      validated = true;
      break;

    case OPT_save_temps_:
      if (std::strcmp(arg, "cwd") == 0)
        save_temps_flag = SAVE_TEMPS_CWD;
      else if (std::strcmp(arg, "obj") == 0 || std::strcmp(arg, "object") == 0)
        save_temps_flag = SAVE_TEMPS_OBJ;
      else
        fatal_error(UNKNOWN_LOCATION, "%qs is an unknown %<-save-temps%> option",
                    decoded->orig_option_with_args_text);
      break;

    case OPT_specs_: {
      user_specs *u = XNEW(user_specs);
      u->next = nullptr;
      u->filename = arg;
      if (user_specs_tail != nullptr)
        user_specs_tail->next = u;
      else
        user_specs_head = u;
      user_specs_tail = u;
      validated = true;
      break;
    }

    case OPT_time_:
      if (report_times_to_file != nullptr)
        std::fclose(report_times_to_file);
      report_times_to_file = std::fopen(arg, "a");
      do_save = false;
      break;

    case OPT_x:
      spec_lang = arg;
      if (std::strcmp(spec_lang, "none") == 0)
        spec_lang = nullptr;
      else
        last_language_n_infiles = n_infiles;
      do_save = false;
      break;

    case OPT_pipe:
    case OPT_shared_libxol:
    case OPT_static_libxol:
    case OPT_static_libsorvik:
    case OPT_static_libfornel:
      validated = true;
      break;

    case OPT__no_sysroot_suffix:
    case OPT_no_canonical_prefixes:
    case OPT_pass_exit_codes:
    case OPT_time:
    case OPT_wrapper:
    case OPT_print_file_name_:
    case OPT_print_prog_name_:
    case OPT_print_search_dirs:
    case OPT_print_multi_directory:
    case OPT_print_multi_lib:
    case OPT_print_multi_os_directory:
    case OPT_print_multiarch:
    case OPT_print_sysroot:
    case OPT_print_sysroot_headers_suffix:
      do_save = false;
      break;

    case OPT____:
      opts->x_verbose_flag = 1;
      verbose_only_flag++;
      do_save = false;
      break;

    case OPT__completion_:
      completion = arg;
      validated = true;
      break;

    case OPT__help:
      print_help_list = 1;
      pass_to_subprocesses("--help");
      break;

    case OPT__help_:
      print_subprocess_help = 2;
      break;

    case OPT__target_help:
      print_subprocess_help = 1;
      pass_to_subprocesses("--target-help");
      break;

    case OPT__version:
      print_version = 1;
      pass_to_subprocesses("--version");
      break;

    case OPT__sysroot_:
      target_system_root = arg;
      target_system_root_changed = 1;
      do_save = false;
      break;

    case OPT_B: {
      // A directory gets its '/'; anything else stays a file-name prefix.
      const char *dir = arg;
      std::size_t len = std::strlen(arg);
      if (len > 0 && arg[len - 1] != '/' && is_directory(arg, false))
        dir = concat(arg, "/", nullptr);
      add_prefix(&exec_prefixes, dir, nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
      add_prefix(&startfile_prefixes, dir, nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
      add_prefix(&include_prefixes, dir, nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
      if (dir != arg)
        std::free(const_cast<char *>(dir));
      validated = true;
      break;
    }

    case OPT_E:
      have_E = 1;
      break;

    case OPT_F:
    case OPT_L:
      save_switch(concat(opt_index == OPT_F ? "-F" : "-L", arg, nullptr), 0, nullptr, validated,
                  true);
      do_save = false;
      break;

    case OPT_Wa_:
      for_each_comma_piece(arg, [](const char *p, std::size_t len) {
        add_assembler_option(p, (int)len);
      });
      do_save = false;
      break;

    case OPT_Wp_:
      for_each_comma_piece(arg, [](const char *p, std::size_t len) {
        add_preprocessor_option(p, (int)len);
      });
      do_save = false;
      break;

    case OPT_Wl_:
      for_each_comma_piece(arg, [](const char *p, std::size_t len) {
        add_infile(save_string(p, (int)len), "*");
      });
      do_save = false;
      break;

    case OPT_Xassembler:
      add_assembler_option(arg, (int)std::strlen(arg));
      do_save = false;
      break;

    case OPT_Xpreprocessor:
      add_preprocessor_option(arg, (int)std::strlen(arg));
      do_save = false;
      break;

    case OPT_Xlinker:
      add_infile(arg, "*");
      do_save = false;
      break;

    case OPT_l:
      add_infile(concat("-l", arg, nullptr), "*");
      do_save = false;
      break;

    default:
      break;
  }

  if (do_save)
    save_switch(decoded->canonical_option[0], decoded->canonical_option_num_elements - 1,
                &decoded->canonical_option[1], validated, true);
  return true;
}

void add_path_list_prefixes(const char *value, path_prefix *pprefix, path_prefix *pprefix2,
                            int os_multilib) {
  std::size_t n = std::strlen(value);
  char *dir = XNEWVEC(char, n + 3);
  for (const char *start = value;;) {
    const char *colon = std::strchr(start, ':');
    std::size_t len = colon ? (std::size_t)(colon - start) : std::strlen(start);
    if (len == 0) {
      std::strcpy(dir, "./");
    } else {
      std::memcpy(dir, start, len);
      if (dir[len - 1] != '/')
        dir[len++] = '/';
      dir[len] = '\0';
    }
    add_prefix(pprefix, dir, nullptr, PREFIX_PRIORITY_LAST, 0, os_multilib);
    if (pprefix2 != nullptr)
      add_prefix(pprefix2, dir, nullptr, PREFIX_PRIORITY_LAST, 0, os_multilib);
    if (colon == nullptr)
      break;
    start = colon + 1;
  }
  std::free(dir);
}

// Whether WORD ends in "@" and an integer in C notation (NAME@OFFSET, the
// form in which an archive member may be named); *NAME_LEN is the length
// of NAME.
static bool name_at_offset_p(const char *word, std::size_t *name_len) {
  const char *at = std::strrchr(word, '@');
  if (at == nullptr || at == word || at[1] == '\0')
    return false;
  char *end;
  errno = 0;
  (void)std::strtoll(at + 1, &end, 0);
  if (*end != '\0' || end == at + 1)
    return false;
  *name_len = at - word;
  return true;
}

void process_command(unsigned int decoded_options_count, cl_decoded_option *decoded_options) {
  // A fresh state.
  xol_exec_prefix = env.get("XOL_EXEC_PREFIX");
  n_switches = 0;
  n_infiles = 0;
  added_libraries = 0;
  {
    const char *blank = std::strchr(version_string, ' ');
    compiler_version = blank ? xstrndup(version_string, blank - version_string)
                             : xstrdup(version_string);
  }

  // Where the driver lies: through symbolic links unless
  // -no-canonical-prefixes asks to take the name as it stands.
  char *(*get_relative_prefix)(const char *, const char *, const char *) = make_relative_prefix;
  for (unsigned int i = 1; i < decoded_options_count; i++)
    if (decoded_options[i].opt_index == OPT_no_canonical_prefixes) {
      get_relative_prefix = make_relative_prefix_ignore_links;
      break;
    }

  // The exec and libexec prefixes.
  if (xol_exec_prefix != nullptr) {
    char *name = concat(xol_exec_prefix, "xol", nullptr);
    char *libexec = get_relative_prefix(name, "/usr/lib64/xol/", "/usr/libexec/xol/");
    xol_libexec_prefix = libexec ? libexec : "/usr/libexec/xol/";
    std::free(name);
  } else {
    const char *argv0 = decoded_options[0].arg;
    xol_exec_prefix = get_relative_prefix(argv0, "/usr/bin/", "/usr/lib64/xol/");
    char *libexec = get_relative_prefix(argv0, "/usr/bin/", "/usr/libexec/xol/");
    xol_libexec_prefix = libexec ? libexec : "/usr/libexec/xol/";
    // The children find the same installation.
    if (xol_exec_prefix != nullptr)
      env.xput(concat("XOL_EXEC_PREFIX=", xol_exec_prefix, nullptr));
  }

  // The language driver rewrites the options.
  lang_specific_driver(&decoded_options, &decoded_options_count, &added_libraries);

  // Relocation is relative to the exec prefix, without its final lib/xol/.
  if (xol_exec_prefix != nullptr) {
    int len = (int)std::strlen(xol_exec_prefix);
    if (len > 9 && std::strcmp(xol_exec_prefix + len - 9, "/lib/xol/") == 0)
      len -= 9;
    set_std_prefix(xol_exec_prefix, len);
    add_prefix(&exec_prefixes, xol_libexec_prefix, "XOL", PREFIX_PRIORITY_LAST, 0, 0);
    add_prefix(&startfile_prefixes, xol_exec_prefix, "XOL", PREFIX_PRIORITY_LAST, 0, 0);
  }

  // Directories from the environment.
  if (const char *value = env.get("COMPILER_PATH"))
    add_path_list_prefixes(value, &exec_prefixes, &include_prefixes, 0);
  if (cross_compile != nullptr && std::strcmp(cross_compile, "0") == 0) {
    if (const char *value = env.get("LIBRARY_PATH"))
      add_path_list_prefixes(value, &startfile_prefixes, nullptr, 1);
    if (const char *value = env.get("LPATH"))
      add_path_list_prefixes(value, &startfile_prefixes, nullptr, 1);
  }

  last_language_n_infiles = -1;
  const cl_option_handlers *handlers = driver_option_handlers();
  for (unsigned int i = 1; i < decoded_options_count; i++) {
    std::size_t o = decoded_options[i].opt_index;
    if (o == OPT_c || o == OPT_S || o == OPT_E) {
      have_c = 1;
      break;
    }
  }

  // Every option through its handler; every input checked and recorded.
  for (unsigned int j = 1; j < decoded_options_count; j++) {
    if (decoded_options[j].opt_index != OPT_SPECIAL_input_file) {
      read_cmdline_option(&global_options, &global_options_set, decoded_options + j,
                          UNKNOWN_LOCATION, CLF_DRIVER, handlers, global_dc);
      continue;
    }
    const char *arg = decoded_options[j].arg;
    // The file to check: NAME of NAME@OFFSET when NAME exists, else the
    // whole word.
    char *fname = nullptr;
    std::size_t name_len;
    if (name_at_offset_p(arg, &name_len)) {
      fname = xstrndup(arg, name_len);
      if (std::strcmp(fname, "-") == 0 || access(fname, F_OK) < 0) {
        std::free(fname);
        fname = nullptr;
      }
    }
    if (fname == nullptr)
      fname = xstrdup(arg);
    if (std::strcmp(fname, "-") != 0 && access(fname, F_OK) < 0) {
      // A word left by the response-file expansion is named without its
      // '@'.
      int err = errno;
      const char *shown = fname;
      if (fname[0] == '@' && access(fname + 1, F_OK) < 0) {
        shown = fname + 1;
        err = errno;
      }
      errno = err;
      error("%s: %m", shown);
    } else {
      add_infile(arg, spec_lang);
    }
    std::free(fname);
  }

  // The output must not overwrite an input.
  if (output_file != nullptr && std::strcmp(output_file, "-") != 0 &&
      std::strcmp(output_file, "/dev/null") != 0) {
    for (int i = 0; i < n_infiles; i++)
      if ((infiles[i].language == nullptr || infiles[i].language[0] != '*') &&
          canonical_filename_eq(infiles[i].name, output_file))
        fatal_error(UNKNOWN_LOCATION, "input file %qs is the same as output file",
                    infiles[i].name);
  }
  if (output_file != nullptr && output_file[0] == '\0')
    fatal_error(UNKNOWN_LOCATION, "output filename may not be empty");

  // The save-temps prefix, and no pipes with save-temps.
  if (save_temps_flag == SAVE_TEMPS_OBJ && save_temps_prefix != nullptr) {
    char *prefix = const_cast<char *>(save_temps_prefix);
    std::size_t len = std::strlen(prefix);
    const char *base = std::strrchr(prefix, '/');
    base = base ? base + 1 : prefix;
    if (const char *dot = std::strrchr(base, '.')) {
      len = dot - prefix;
      prefix[len] = '\0';
    }
    save_temps_length = len;
  } else if (save_temps_prefix != nullptr) {
    std::free(const_cast<char *>(save_temps_prefix));
    save_temps_prefix = nullptr;
  }
  if (save_temps_flag != SAVE_TEMPS_NONE && global_options.x_use_pipes) {
    warning(0, "%<-pipe%> ignored because %<-save-temps%> specified");
    global_options.x_use_pipes = 0;
  }

  // -fcompare-debug from the environment, unless the command line said.
  if (compare_debug == 0) {
    const char *value = env.get("XOL_COMPARE_DEBUG");
    if (value != nullptr && value[0] == '-') {
      compare_debug = 2;
      compare_debug_opt = value;
    } else if (value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0) {
      compare_debug = 3;
      compare_debug_opt = "-gtoggle";
    }
  } else if (compare_debug < 0) {
    compare_debug = 0;
  }

  // Without an exec prefix, the configured locations.
  if (xol_exec_prefix == nullptr) {
    add_prefix(&exec_prefixes, "/usr/libexec/xol/", "XOL", PREFIX_PRIORITY_LAST, 1, 0);
    add_prefix(&exec_prefixes, "/usr/libexec/xol/", "PLIMSK", PREFIX_PRIORITY_LAST, 2, 0);
    add_prefix(&exec_prefixes, "/usr/lib64/xol/", "PLIMSK", PREFIX_PRIORITY_LAST, 2, 0);
    add_prefix(&startfile_prefixes, "/usr/lib64/xol/", "PLIMSK", PREFIX_PRIORITY_LAST, 1, 0);
  }

  // The tool directory.
  {
    char *tooldir = concat(xol_exec_prefix ? xol_exec_prefix : "/usr/lib64/xol/", "kiv/9.5.0/",
                           "../../../../", "kiv/", nullptr);
    char *bin = concat(tooldir, "bin/", nullptr);
    char *lib = concat(tooldir, "lib/", nullptr);
    add_prefix(&exec_prefixes, bin, "PLIMSK", PREFIX_PRIORITY_LAST, 0, 0);
    add_prefix(&startfile_prefixes, lib, "PLIMSK", PREFIX_PRIORITY_LAST, 0, 1);
    std::free(bin);
    std::free(lib);
    std::free(tooldir);
  }

  if (n_infiles == last_language_n_infiles && spec_lang != nullptr)
    warning(0, "%<-x %s%> after last input file has no effect", spec_lang);

  if (compare_debug == 2 || compare_debug == 3) {
    save_switch(concat("-fcompare-debug=", compare_debug_opt, nullptr), 0, nullptr, false, true);
    compare_debug = 1;
  }

  // Each subprocess prints its own help once.
  if (print_help_list || print_version || print_subprocess_help) {
    n_infiles = 0;
    add_infile("help-dummy", "c");
  }

  // Whether the spec function getenv may meet an unset variable: only for
  // a command line of -v alone, of --help and --version, or of nothing.
  {
    bool allowed = true;
    unsigned int n = decoded_options_count - 1;
    if (n == 1 && decoded_options[1].opt_index == OPT_v) {
      allowed = true;
    } else {
      int helps = 0, versions = 0;
      for (unsigned int i = 1; i < decoded_options_count && allowed; i++) {
        std::size_t o = decoded_options[i].opt_index;
        if (o == OPT__help)
          allowed = ++helps <= 1;
        else if (o == OPT__version)
          allowed = ++versions <= 1;
        else
          allowed = false;
      }
    }
    spec_undefvar_allowed = allowed;
  }

  // The terminating rows.
  alloc_switch();
  switches[n_switches].part1 = nullptr;
  alloc_infile();
  infiles[n_infiles].name = nullptr;
}

// ---------------------------------------------------------------------------
// Multilib selection.

struct obstack multilib_obstack;
mdswitchstr *mdswitches;
int n_mdswitches;
used_arg_t used_arg;

// The multilib description of this configuration, one entry per row.
static const char *const multilib_raw[] = {". !m64 !m32;", ".:../lib64 m64 !m32;",
                                           ".:../lib !m64 m32;", nullptr};
static const char *const multilib_matches_raw[] = {"m64 m64;", "m32 m32;", nullptr};
static const char *const multilib_exclusions_raw[] = {nullptr};
static const char *const multilib_reuse_raw[] = {nullptr};
static const char *const multilib_defaults_raw[] = {"m64", nullptr};

static void begin_multilib_obstack() {
  if (multilib_obstack.chunk == nullptr)
    obstack_specify_allocation(&multilib_obstack, 0, 0, mempool_obstack_chunk_alloc,
                               mempool_obstack_chunk_free);
}

// The rows of RAW concatenated, with SEP between two rows.
static const char *join_rows(const char *const *raw, const char *sep) {
  for (const char *const *q = raw; *q != nullptr; q++) {
    if (q != raw)
      obstack_grow(&multilib_obstack, sep, std::strlen(sep));
    obstack_grow(&multilib_obstack, *q, std::strlen(*q));
  }
  obstack_1grow(&multilib_obstack, '\0');
  return (const char *)obstack_finish(&multilib_obstack);
}

void build_multilib_strings() {
  begin_multilib_obstack();
  multilib_select = join_rows(multilib_raw, "");
  multilib_matches = join_rows(multilib_matches_raw, "");
  multilib_exclusions = join_rows(multilib_exclusions_raw, "");
  multilib_reuse = join_rows(multilib_reuse_raw, "");
  multilib_defaults = join_rows(multilib_defaults_raw, " ");
}

static const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

int used_arg_t::operator()(const char *p, int len) {
  if (mswitches == nullptr) {
    begin_multilib_obstack();
    const char *matches_text = or_empty(multilib_matches);

    // The matches entries, each OPTION, a blank and REPLACEMENT, ended by
    // ';' (or by the end of the text).
    int n_matches = 0;
    for (const char *q = matches_text; *q != '\0'; q++)
      if (*q == ';')
        n_matches++;
    n_matches++;
    // On the obstack, so that a fatal error in the text leaves nothing on
    // the heap.
    mswitchstr *matches =
        (mswitchstr *)obstack_alloc(&multilib_obstack, n_matches * sizeof(mswitchstr));
    int i = 0;
    for (const char *q = matches_text; *q != '\0';) {
      const char *start = q;
      while (*q != ' ' && *q != ';' && *q != '\0')
        q++;
      if (*q != ' ')
        fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", matches_text);
      matches[i].str = start;
      matches[i].len = (int)(q - start);
      matches[i].replace = ++q;
      while (*q != ';' && *q != '\0') {
        if (*q == ' ')
          fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", matches_text);
        q++;
      }
      matches[i].rep_len = (int)(q - matches[i].replace);
      i++;
      if (*q == ';')
        q++;
    }
    n_matches = i;

    int room = n_mdswitches + n_switches;
    mswitches = XNEWVEC(mswitchstr, room > 0 ? room : 1);
    n_mswitches = 0;
    for (int s = 0; s < n_switches; s++) {
      if (switches[s].live_cond & LIVE_COND_IGNORE)
        continue;
      const char *text = switches[s].part1;
      int tlen = (int)std::strlen(text);
      for (int m = 0; m < n_matches; m++)
        if (tlen == matches[m].len && std::strncmp(text, matches[m].str, tlen) == 0) {
          mswitches[n_mswitches].str = matches[m].replace;
          mswitches[n_mswitches].len = matches[m].rep_len;
          mswitches[n_mswitches].replace = nullptr;
          mswitches[n_mswitches].rep_len = 0;
          n_mswitches++;
          break;
        }
    }
    obstack_free(&multilib_obstack, matches);

    // A default counts unless another option of its group is in effect.
    // The group is found in multilib_options: groups separated by blanks,
    // alternatives by '/'.  The calls below see the list built so far.
    const char *options = or_empty(multilib_options);
    for (int d = 0; d < n_mdswitches; d++) {
      const mdswitchstr &dflt = mdswitches[d];
      const char *q = options;
      const char *group = nullptr;
      while (*q != '\0' && group == nullptr) {
        while (*q == ' ')
          q++;
        const char *gstart = q;
        while (*q != ' ' && *q != '\0') {
          const char *alt = q;
          while (*q != ' ' && *q != '/' && *q != '\0')
            q++;
          if (q - alt == dflt.len && std::strncmp(alt, dflt.str, dflt.len) == 0)
            group = gstart;
          if (*q == '/')
            q++;
        }
      }
      if (group == nullptr)
        continue;
      bool other_in_effect = false;
      for (const char *r = group; *r != ' ' && *r != '\0';) {
        const char *alt = r;
        while (*r != ' ' && *r != '/' && *r != '\0')
          r++;
        if ((*this)(alt, (int)(r - alt))) {
          other_in_effect = true;
          break;
        }
        if (*r == '/')
          r++;
      }
      if (!other_in_effect) {
        mswitches[n_mswitches].str = dflt.str;
        mswitches[n_mswitches].len = dflt.len;
        mswitches[n_mswitches].replace = nullptr;
        mswitches[n_mswitches].rep_len = 0;
        n_mswitches++;
      }
    }
  }

  for (int i = 0; i < n_mswitches; i++)
    if (len == mswitches[i].len && std::strncmp(p, mswitches[i].str, len) == 0)
      return 1;
  return 0;
}

void used_arg_t::finalize() {
  XDELETEVEC(mswitches);
  mswitches = nullptr;
  n_mswitches = 0;
}

int default_arg(const char *p, int len) {
  for (int i = 0; i < n_mdswitches; i++)
    if (len == mdswitches[i].len && std::strncmp(p, mdswitches[i].str, len) == 0)
      return 1;
  return 0;
}

void set_multilib_dir() {
  begin_multilib_obstack();
  multilib_dir = nullptr;
  multilib_os_dir = nullptr;
  multiarch_dir = nullptr;

  // The defaults: every run of characters other than blank and tab.
  const char *defaults = or_empty(multilib_defaults);
  int n = 0;
  for (const char *p = defaults; *p != '\0';) {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    n++;
    while (*p != ' ' && *p != '\t' && *p != '\0')
      p++;
  }
  n_mdswitches = n;
  mdswitches = n > 0 ? (mdswitchstr *)obstack_alloc(&multilib_obstack, n * sizeof(mdswitchstr)) : nullptr;
  n = 0;
  for (const char *p = defaults; *p != '\0';) {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p != ' ' && *p != '\t' && *p != '\0')
      p++;
    mdswitches[n].len = (int)(p - start);
    mdswitches[n].str = (const char *)obstack_copy0(&multilib_obstack, start, p - start);
    n++;
  }

  // An exclusion whose words all hold leaves no multilib directory.
  const char *exclusions = or_empty(multilib_exclusions);
  for (const char *p = exclusions; *p != '\0';) {
    if (*p == '\n') {
      p++;
      continue;
    }
    bool ok = true;
    while (*p != ';') {
      if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib exclusions %qs is invalid", exclusions);
      if (!ok) {
        p++;
        continue;
      }
      const char *arg = p;
      while (*p != ' ' && *p != ';') {
        if (*p == '\0')
          fatal_error(UNKNOWN_LOCATION, "multilib exclusions %qs is invalid", exclusions);
        p++;
      }
      bool negate = *arg == '!';
      if (negate)
        arg++;
      ok = used_arg(arg, (int)(p - arg)) != 0;
      if (negate)
        ok = !ok;
      if (*p == ' ')
        p++;
    }
    if (ok)
      return;
    p++;
  }

  // The select entries, then the reuse entries.
  const char *select = or_empty(multilib_select);
  const char *reuse = or_empty(multilib_reuse);
  obstack_grow(&multilib_obstack, select, std::strlen(select));
  obstack_grow0(&multilib_obstack, reuse, std::strlen(reuse));
  char *text = (char *)obstack_finish(&multilib_obstack);
  bool first = true;
  for (const char *p = text; *p != '\0';) {
    if (*p == '\n') {
      p++;
      continue;
    }
    const char *path = p;
    while (*p != ' ') {
      if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select, reuse);
      p++;
    }
    std::size_t path_len = p - path;
    p++;

    bool ok = true;
    bool ndfltok = true;
    while (*p != ';') {
      if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select, reuse);
      if (!ok) {
        p++;
        continue;
      }
      const char *arg = p;
      while (*p != ' ' && *p != ';') {
        if (*p == '\0')
          fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select, reuse);
        p++;
      }
      bool negate = *arg == '!';
      if (negate)
        arg++;
      int arg_len = (int)(p - arg);
      ok = used_arg(arg, arg_len) != 0;
      if (negate)
        ok = !ok;
      if (!ok)
        ndfltok = false;
      // A default option does not stand in the way of this entry, whether
      // it is required or excluded: excluding it only says that a more
      // specific entry exists.
      if (default_arg(arg, arg_len))
        ok = true;
      if (*p == ' ')
        p++;
    }

    // DIR, OSDIR and MULTIARCH, separated by ':'.
    const char *end = path + path_len;
    const char *colon = (const char *)std::memchr(path, ':', path_len);
    const char *dir_end = colon != nullptr ? colon : end;

    if (ok && first) {
      if (!(dir_end - path == 1 && path[0] == '.'))
        multilib_dir = xstrndup(path, dir_end - path);
      first = false;
    }
    if (ndfltok && colon != nullptr) {
      const char *os = colon + 1;
      const char *os_end = (const char *)std::memchr(os, ':', end - os);
      if (os_end == nullptr)
        os_end = end;
      multilib_os_dir = os_end == os ? xstrdup(".") : xstrndup(os, os_end - os);
      if (os_end < end)
        multiarch_dir = xstrndup(os_end + 1, end - os_end - 1);
      break;
    }
    p++;
  }
  obstack_free(&multilib_obstack, text);

  if (multilib_dir == nullptr && multilib_os_dir != nullptr &&
      std::strcmp(multilib_os_dir, ".") == 0) {
    std::free(const_cast<char *>(multilib_os_dir));
    multilib_os_dir = nullptr;
  } else if (multilib_dir != nullptr && multilib_os_dir == nullptr) {
    multilib_os_dir = multilib_dir;
  }
}

// ---------------------------------------------------------------------------
// Informational output.

void print_configuration(FILE *file) {
  fnotice(file, "Target: %s\n", spec_machine);
  fnotice(file, "Configured with: %s\n", configuration_arguments);
  fnotice(file, "Thread model: %s\n", thread_model);
  // The version the specs name (a *version: entry may change it) against
  // the driver's own, up to its first blank.
  const char *compiler = spec_text(compiler_version);
  std::size_t n = std::strcspn(version_string, " ");
  if (std::strncmp(version_string, compiler, n) == 0 && compiler[n] == '\0')
    fnotice(file, "xol version %s %s\n", version_string, pkgversion_string);
  else
    fnotice(file, "xol driver version %s %sexecuting xol version %s\n", version_string,
            pkgversion_string, compiler);
}

// The usage text, with the program name put in for "%s".
static void display_help() {
  enum usage_when { ALWAYS, QUIET };
  static const struct {
    usage_when when;
    const char *text;
  } usage[] = {
#define USAGE_LINE(WHEN, TEXT) {WHEN, TEXT},
#include "driver/usage.def"
#undef USAGE_LINE
  };
  for (const auto &line : usage) {
    if (line.when == QUIET && verbose_flag)
      continue;
    for (const char *p = line.text; *p != '\0'; p++) {
      if (p[0] == '%' && p[1] == 's') {
        std::fputs(progname, stdout);
        p++;
      } else {
        std::putc(*p, stdout);
      }
    }
  }
}

// The words of a multilib text: runs up to a blank, a ';' or the end.
static inline bool multilib_word_end(char c) { return c == ' ' || c == ';' || c == '\0'; }

// Whether the word [WORD, WORD + LEN) is among the options of the variant
// whose options start at OPTS (and run to its ';').
static bool variant_has_option(const char *opts, const char *word, std::size_t len) {
  const char *q = opts;
  while (*q != ';' && *q != '\0') {
    const char *w = q;
    while (!multilib_word_end(*q))
      q++;
    std::size_t wlen = (std::size_t)(q - w);
    if (wlen == len && std::memcmp(w, word, len) == 0)
      return true;
    if (*q == ' ')
      q++;
  }
  return false;
}

// Whether an exclusion rule matches the variant whose options start at
// OPTS: every word of some rule is among those options or is a default.
static bool variant_excluded(const char *opts) {
  const char *q = multilib_exclusions;
  while (*q != '\0') {
    if (*q == '\n') {
      q++;
      continue;
    }
    bool matched = true;
    while (*q != ';') {
      if (*q == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib exclusion %qs is invalid", multilib_exclusions);
      const char *w = q;
      while (*q != ' ' && *q != ';') {
        if (*q == '\0')
          fatal_error(UNKNOWN_LOCATION, "multilib exclusion %qs is invalid", multilib_exclusions);
        q++;
      }
      std::size_t len = (std::size_t)(q - w);
      if (matched && !variant_has_option(opts, w, len) && !default_arg(w, (int)len))
        matched = false;
      if (*q == ' ')
        q++;
    }
    q++;
    if (matched)
      return true;
  }
  return false;
}

void print_multilib_info(FILE *out) {
  const char *p = multilib_select;
  const char *last_path = nullptr;
  std::size_t last_path_len = 0;

  while (*p != '\0') {
    if (*p == '\n') {
      p++;
      continue;
    }
    // DIR, up to the blank.
    const char *path = p;
    while (*p != ' ') {
      if (*p == '\0' || *p == ';')
        fatal_error(UNKNOWN_LOCATION, "multilib select %qs is invalid", multilib_select);
      p++;
    }
    std::size_t path_len = (std::size_t)(p - path);
    p++;
    const char *opts = p;
    // The variant's end.
    while (*p != ';') {
      if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib select %qs is invalid", multilib_select);
      p++;
    }
    p++;

    // An entry that only names an OS directory.
    bool skip = path_len >= 2 && path[0] == '.' && path[1] == ':' && path[2] != ':';
    if (!skip)
      skip = variant_excluded(opts);
    if (!skip) {
      // The same directory as the previous variant that got this far.
      if (last_path != nullptr && last_path_len == path_len &&
          std::memcmp(last_path, path, path_len) == 0)
        skip = true;
      last_path = path;
      last_path_len = path_len;
    }
    // A variant selected by a default option is the base one.
    for (const char *q = opts; !skip && *q != ';';) {
      const char *w = q;
      while (!multilib_word_end(*q))
        q++;
      if (w[0] != '!' && q > w && default_arg(w, (int)(q - w)))
        skip = true;
      if (*q == ' ')
        q++;
    }
    if (skip)
      continue;

    const char *colon = (const char *)std::memchr(path, ':', path_len);
    std::fwrite(path, 1, colon != nullptr ? (std::size_t)(colon - path) : path_len, out);
    std::putc(';', out);
    for (const char *q = opts; *q != ';';) {
      const char *w = q;
      while (!multilib_word_end(*q))
        q++;
      if (w[0] != '!' && q > w) {
        std::putc('@', out);
        std::fwrite(w, 1, (std::size_t)(q - w), out);
      }
      if (*q == ' ')
        q++;
    }
    for (const char *q = multilib_extra; *q != '\0';) {
      while (*q == ' ')
        q++;
      const char *w = q;
      while (*q != ' ' && *q != '\0')
        q++;
      if (q > w) {
        std::putc('@', out);
        std::fwrite(w, 1, (std::size_t)(q - w), out);
      }
    }
    std::putc('\n', out);
  }
}

int driver::maybe_print_and_exit() const {
  if (global_options.x_print_search_dirs) {
    std::printf("install: %s%s\n", xol_exec_prefix ? xol_exec_prefix : "/usr/lib64/xol/",
                xol_exec_prefix ? "" : machine_suffix);
    std::printf("programs: %s\n", build_search_list(&exec_prefixes, "", false, false));
    std::printf("libraries: %s\n", build_search_list(&startfile_prefixes, "", false, true));
    return 0;
  }

  if (global_options.x_print_file_name) {
    char *path = find_a_file(&startfile_prefixes, global_options.x_print_file_name, R_OK, true);
    std::printf("%s\n", path != nullptr ? path : global_options.x_print_file_name);
    return 0;
  }

  if (global_options.x_print_prog_name) {
    const char *name = global_options.x_print_prog_name;
    if (use_ld != nullptr && std::strcmp(name, "ld") == 0) {
      // The default linker, with the chosen linker's suffix.
      char *linker = concat("/usr/bin/kiv-ld", use_ld, (const char *)nullptr);
      if (access(linker, X_OK) == 0) {
        std::printf("%s\n", linker);
        return 0;
      }
      free(linker);
      name = concat("ld", use_ld, (const char *)nullptr);
    }
    char *path = find_a_file(&exec_prefixes, name, X_OK, false);
    std::printf("%s\n", path != nullptr ? path : name);
    return 0;
  }

  if (global_options.x_print_multi_lib) {
    print_multilib_info(stdout);
    return 0;
  }

  if (global_options.x_print_multi_directory) {
    std::printf("%s\n", multilib_dir != nullptr ? multilib_dir : ".");
    return 0;
  }

  if (global_options.x_print_multiarch) {
    std::printf("%s\n", multiarch_dir != nullptr ? multiarch_dir : "");
    return 0;
  }

  if (global_options.x_print_sysroot) {
    if (target_system_root != nullptr) {
      std::fputs(target_system_root, stdout);
      if (target_sysroot_suffix != nullptr)
        std::fputs(target_sysroot_suffix, stdout);
      std::putc('\n', stdout);
    }
    return 0;
  }

  if (global_options.x_print_multi_os_directory) {
    std::printf("%s\n", multilib_os_dir != nullptr ? multilib_os_dir : ".");
    return 0;
  }

  if (global_options.x_print_sysroot_headers_suffix) {
    if (*sysroot_hdrs_suffix_spec != '\0') {
      std::printf("%s\n", target_sysroot_hdrs_suffix != nullptr ? target_sysroot_hdrs_suffix : "");
      return 0;
    }
    fatal_error(UNKNOWN_LOCATION, "not configured with sysroot headers suffix");
  }

  if (print_help_list) {
    display_help();
    if (!verbose_flag) {
      std::printf("\nFor bug reporting instructions, please see:\n");
      std::printf("%s.\n", bug_report_url);
      return 0;
    }
    // The subprocesses print their own help on the dummy input.
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  if (print_version) {
    std::printf("%s %s%s\n", progname, pkgversion_string, version_string);
    std::printf("%s\n", copyright_line);
    std::fputs(licence_notice, stdout);
    std::fputc('\n', stdout);
    if (!verbose_flag)
      return 0;
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  if (verbose_flag) {
    print_configuration(stderr);
    if (n_infiles == 0)
      return 0;
  }

  return 1;
}

// ---------------------------------------------------------------------------
// The driver's flow.

// The machine this driver serves.
const char *spec_machine = "kiv";

driver::driver(bool can_finalize, bool debug)
    : explicit_link_files(nullptr), decoded_options(nullptr), decoded_options_count(0) {
  env.init(can_finalize, debug);
}

driver::~driver() {
  XDELETEVEC(explicit_link_files);
  XDELETEVEC(decoded_options);
}

int driver::main(int argc, char **argv) {
  set_progname(argv[0]);
  expand_at_files(&argc, &argv);
  decode_argv(argc, const_cast<const char **>(argv));
  global_initializations();
  build_multilib_strings();
  set_up_specs();
  if (assembler_options.length() > 0)
    putenv_COLLECT_AS_OPTIONS(assembler_options);
  putenv_COLLECT_XOL(argv[0]);
  maybe_putenv_COLLECT_TEMBRA();
  maybe_putenv_OFFLOAD_TARGETS();
  handle_unrecognized_options();

  if (completion) {
    m_option_proposer.suggest_completion(completion);
    return 0;
  }

  // An informational request ends the run with 0, even after errors.
  if (!maybe_print_and_exit())
    return 0;

  // When the inputs stop the run, the exit hook still empties the
  // always-delete queue.
  if (prepare_infiles() != 0)
    return get_exit_code();

  do_spec_on_infiles();
  maybe_run_linker(argv[0]);
  final_actions();
  return get_exit_code();
}

void driver::build_multilib_strings() const { ::build_multilib_strings(); }

void driver::set_progname(const char *argv0) const {
  const char *p = argv0 + std::strlen(argv0);
  while (p != argv0 && p[-1] != '/')
    p--;
  progname = p;
  xmalloc_set_program_name(progname);
}

void driver::expand_at_files(int *argc, char ***argv) const {
  char **old_argv = *argv;
  expandargv(argc, argv);
  if (*argv != old_argv)
    at_file_supplied = true;
}

void driver::decode_argv(int argc, const char **argv) {
  global_init_params();
  finish_params();
  init_opts_obstack();
  init_options_struct(&global_options, &global_options_set);
  decode_cmdline_options_to_array(argc, argv, CLF_DRIVER, &decoded_options,
                                  &decoded_options_count);
}

void driver::global_initializations() {
  unlock_std_streams();
  diagnostic_initialize(global_dc, 0);
  diagnostic_color_init(global_dc);

  // The exit hook, then SIGINT, SIGHUP, SIGTERM and SIGPIPE.
  install_cleanup_handlers();
  // Waiting for children must work whatever the parent set.
  signal(SIGCHLD, SIG_DFL);
  stack_limit_increase(64 * 1024 * 1024);
  alloc_args();
  begin_argument_obstack();
}

// The driver's own self specs, expanded on every run.
static const char *const driver_self_specs[] = {
    "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
    // Two configuration hooks that expand to nothing here.
    "",
    "",
    "%{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}",
    "%{fzub-tm: -pthread}",
};

void driver::set_up_specs() const {
  process_command(decoded_options_count, decoded_options);
  copy_default_compilers();

  machine_suffix = concat(spec_machine, "/", version_string, "/", (const char *)nullptr);
  just_machine_suffix = concat(spec_machine, "/", (const char *)nullptr);

  // A specs file in the start-file prefixes replaces the built-in specs.
  char *specs_file = find_a_file(&startfile_prefixes, "specs", R_OK, true);
  if (specs_file != nullptr && std::strcmp(specs_file, "specs") != 0)
    read_specs(specs_file, true, false);
  else
    init_spec();

  // The machine's own specs file, in the installation this driver belongs
  // to.  A relocated driver must not read another installation's file.
  specs_file = concat(xol_exec_prefix ? xol_exec_prefix : "/usr/lib64/xol/", just_machine_suffix,
                      "specs", (const char *)nullptr);
  if (access(specs_file, R_OK) == 0)
    read_specs(specs_file, true, false);

  for (const char *spec : driver_self_specs)
    do_self_spec(spec);

  if (*cross_compile == '0' && *md_exec_prefix != '\0')
    add_prefix(&exec_prefixes, md_exec_prefix, "XOL", PREFIX_PRIORITY_LAST, 0, 0);

  if (*sysroot_suffix_spec != '\0' && !global_options.x_no_sysroot_suffix &&
      do_spec_2(sysroot_suffix_spec, nullptr) == 0) {
    if (argbuf.length() > 1)
      error("spec failure: more than one arg to SYSROOT_SUFFIX_SPEC");
    else if (argbuf.length() == 1)
      target_sysroot_suffix = xstrdup(argbuf.last());
  }

  if (target_system_root_changed) {
    // The link command must see the new root.
    set_spec("link", concat("%(sysroot_spec) ", link_spec, (const char *)nullptr), false);
  }

  if (*sysroot_hdrs_suffix_spec != '\0' && do_spec_2(sysroot_hdrs_suffix_spec, nullptr) == 0) {
    if (argbuf.length() > 1)
      error("spec failure: more than one arg to SYSROOT_HEADERS_SUFFIX_SPEC");
    else if (argbuf.length() == 1)
      target_sysroot_hdrs_suffix = xstrdup(argbuf.last());
  }

  if (*startfile_prefix_spec != '\0' && do_spec_2(startfile_prefix_spec, nullptr) == 0 &&
      do_spec_1(" ", 0, nullptr) == 0) {
    for (unsigned ix = 0; ix < argbuf.length(); ix++)
      add_sysrooted_prefix(argbuf[ix], "PLIMSK");
  } else if (*cross_compile == '0' || target_system_root != nullptr) {
    if (*md_startfile_prefix != '\0')
      add_sysrooted_prefix(md_startfile_prefix, "XOL");
    if (*md_startfile_prefix_1 != '\0')
      add_sysrooted_prefix(md_startfile_prefix_1, "XOL");
    if (*cross_compile == '0')
      add_prefix(&startfile_prefixes,
                 concat(xol_exec_prefix ? xol_exec_prefix : "/usr/lib64/xol/", machine_suffix,
                        "../../../", (const char *)nullptr),
                 nullptr, PREFIX_PRIORITY_LAST, 0, 1);
    add_sysrooted_prefix("/lib/", "PLIMSK");
    add_sysrooted_prefix("/usr/lib/", "PLIMSK");
  }

  for (user_specs *uptr = user_specs_head; uptr != nullptr; uptr = uptr->next) {
    char *filename = find_a_file(&startfile_prefixes, uptr->filename, R_OK, true);
    read_specs(filename ? filename : uptr->filename, false, true);
  }

  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    if (std::strcmp(sl->name, "self_spec") == 0)
      do_self_spec(*sl->ptr_spec);

  if (compare_debug) {
    if (!compare_debug_second) {
      // Slot [1] starts as a copy of the table as it is now.
      n_switches_debug_check[1] = n_switches;
      n_switches_alloc_debug_check[1] = n_switches_alloc;
      switches_debug_check[1] = XNEWVEC(switchstr, n_switches_alloc);
      std::memcpy(switches_debug_check[1], switches, (n_switches + 1) * sizeof(switchstr));

      do_self_spec("%:compare-debug-self-opt()");
      n_switches_debug_check[0] = n_switches;
      n_switches_alloc_debug_check[0] = n_switches_alloc;
      switches_debug_check[0] = switches;

      n_switches = n_switches_debug_check[1];
      n_switches_alloc = n_switches_alloc_debug_check[1];
      switches = switches_debug_check[1];
    }

    // The second compilation never saves temporaries.
    save_temps_mode saved = save_temps_flag;
    save_temps_flag = SAVE_TEMPS_NONE;
    compare_debug = -compare_debug;
    do_self_spec("%:compare-debug-self-opt()");
    save_temps_flag = saved;

    if (!compare_debug_second) {
      n_switches_debug_check[1] = n_switches;
      n_switches_alloc_debug_check[1] = n_switches_alloc;
      switches_debug_check[1] = switches;
      compare_debug = -compare_debug;
      n_switches = n_switches_debug_check[0];
      n_switches_alloc = n_switches_alloc_debug_check[0];
      switches = switches_debug_check[0];
    }
  }

  if (xol_exec_prefix != nullptr)
    xol_exec_prefix = concat(xol_exec_prefix, spec_machine, "/", version_string, "/",
                             (const char *)nullptr);

  validate_all_switches();
  set_multilib_dir();
}

void driver::putenv_COLLECT_XOL(const char *argv0) const {
  obstack_init(&collect_obstack);
  obstack_grow(&collect_obstack, "COLLECT_XOL=", sizeof("COLLECT_XOL=") - 1);
  obstack_grow(&collect_obstack, argv0, std::strlen(argv0) + 1);
  env.xput((char *)obstack_finish(&collect_obstack));
}

void driver::maybe_putenv_COLLECT_TEMBRA() const {
  if (have_c)
    return;
  char *tembra = find_a_file(&exec_prefixes, "tembra", X_OK, false);
  if (tembra == nullptr)
    return;
  // The spec keeps the path as one word; the environment gets it as is.
  tembra_spec = convert_white_space(xstrdup(tembra));
  obstack_init(&collect_obstack);
  obstack_grow(&collect_obstack, "COLLECT_TEMBRA=", sizeof("COLLECT_TEMBRA=") - 1);
  obstack_grow(&collect_obstack, tembra, std::strlen(tembra) + 1);
  env.xput((char *)obstack_finish(&collect_obstack));
}

void driver::maybe_putenv_OFFLOAD_TARGETS() const {
  if (offload_targets != nullptr && offload_targets[0] != '\0') {
    obstack_grow(&collect_obstack, "OFFLOAD_TARGET_NAMES=", sizeof("OFFLOAD_TARGET_NAMES=") - 1);
    obstack_grow(&collect_obstack, offload_targets, std::strlen(offload_targets) + 1);
    env.xput((char *)obstack_finish(&collect_obstack));
  }
  free(offload_targets);
  offload_targets = nullptr;
}

void driver::handle_unrecognized_options() {
  for (int i = 0; i < n_switches; i++) {
    if (switches[i].validated)
      continue;
    const char *hint = m_option_proposer.suggest_option(switches[i].part1);
    if (hint != nullptr)
      error("unrecognized command line option %<-%s%>; did you mean %<-%s%>?", switches[i].part1,
            hint);
    else
      error("unrecognized command line option %<-%s%>", switches[i].part1);
  }
}

int driver::prepare_infiles() {
  if (n_infiles == added_libraries)
    fatal_error(UNKNOWN_LOCATION, "no input files");
  if (seen_error())
    return 1;

  outfiles = XCNEWVEC(const char *, n_infiles + lang_specific_extra_outfiles);
  explicit_link_files = XCNEWVEC(char, n_infiles);
  combine_inputs = have_o || global_options.x_flag_wpa != nullptr;

  int lang_n_infiles = 0;
  for (int i = 0; i < n_infiles; i++) {
    const char *name = infiles[i].name;
    compiler *cp = lookup_compiler(name, std::strlen(name), infiles[i].language);
    if (cp != nullptr && cp->combinable == 0)
      combine_inputs = false;
    if (lang_n_infiles > 0 && cp != input_file_compiler && infiles[i].language != nullptr &&
        infiles[i].language[0] != '*') {
      infiles[i].incompiler = cp;
    } else if (cp != nullptr) {
      lang_n_infiles++;
      input_file_compiler = cp;
      infiles[i].incompiler = cp;
    } else {
      explicit_link_files[i] = 1;
      infiles[i].incompiler = nullptr;
    }
    infiles[i].compiled = false;
    infiles[i].preprocessed = false;
  }

  if (!combine_inputs && have_c && have_o && lang_n_infiles > 1)
    fatal_error(UNKNOWN_LOCATION,
                "cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with multiple files");
  return 0;
}

// Compares the two final-insns dumps of the current input; true when they
// are equal.  Each message names the input.
static bool compare_files(char *cmpfile[]) {
  int ret = 0;
  FILE *temp[2] = {nullptr, nullptr};
  int fd[2] = {-1, -1};
  off_t length[2] = {0, 0};
  void *map[2] = {nullptr, nullptr};

  for (int i = 0; i < 2; i++) {
    struct stat st;
    if (stat(cmpfile[i], &st) < 0 || !S_ISREG(st.st_mode)) {
      error("%s: could not determine length of compare-debug file %s", xol_input_filename,
            cmpfile[i]);
      ret = 1;
      break;
    }
    length[i] = st.st_size;
  }
  if (!ret && length[0] != length[1]) {
    error("%s: %<-fcompare-debug%> failure (length)", xol_input_filename);
    ret = 1;
  }

  if (!ret) {
    for (int i = 0; i < 2; i++) {
      fd[i] = open(cmpfile[i], O_RDONLY | O_CLOEXEC);
      if (fd[i] < 0) {
        error("%s: could not open compare-debug file %s", xol_input_filename, cmpfile[i]);
        ret = 1;
        break;
      }
      if (length[i] > 0) {
        map[i] = mmap(nullptr, (std::size_t)length[i], PROT_READ, MAP_PRIVATE, fd[i], 0);
        if (map[i] == MAP_FAILED)
          map[i] = nullptr;
      }
    }
  }

  bool mapped = map[0] != nullptr && map[1] != nullptr;
  if (!ret && length[0] > 0 && mapped) {
    if (std::memcmp(map[0], map[1], (std::size_t)length[0]) != 0) {
      error("%s: %<-fcompare-debug%> failure", xol_input_filename);
      ret = 1;
    }
  } else if (!ret && length[0] > 0) {
    // No mapping: read both through the streams.
    for (int i = 0; i < 2; i++) {
      temp[i] = std::fopen(cmpfile[i], "r");
      if (temp[i] == nullptr) {
        error("%s: could not open compare-debug file %s", xol_input_filename, cmpfile[i]);
        ret = 1;
        break;
      }
    }
    while (!ret) {
      int c0 = std::fgetc(temp[0]);
      int c1 = std::fgetc(temp[1]);
      if (c0 != c1) {
        error("%s: %<-fcompare-debug%> failure", xol_input_filename);
        ret = 1;
        break;
      }
      if (c0 == EOF)
        break;
    }
  }

  for (int i = 0; i < 2; i++) {
    if (map[i] != nullptr)
      munmap(map[i], (std::size_t)length[i]);
    if (fd[i] >= 0)
      close(fd[i]);
    if (temp[i] != nullptr)
      std::fclose(temp[i]);
  }
  return ret == 0;
}

void driver::do_spec_on_infiles() const {
  for (int i = 0; i < n_infiles; i++) {
    bool this_file_error = false;

    input_file_number = i;
    set_input(infiles[i].name);
    if (infiles[i].compiled)
      continue;

    outfiles[i] = xol_input_filename;
    input_file_compiler =
        lookup_compiler(infiles[i].name, input_filename_length, infiles[i].language);

    if (input_file_compiler == nullptr) {
      explicit_link_files[i] = 1;
    } else if (input_file_compiler->spec[0] == '#') {
      error("%s: %s compiler not installed on this system", xol_input_filename,
            &input_file_compiler->spec[1]);
      this_file_error = true;
    } else {
      if (compare_debug) {
        free(debug_check_temp_file[0]);
        debug_check_temp_file[0] = nullptr;
        free(debug_check_temp_file[1]);
        debug_check_temp_file[1] = nullptr;
      }

      int value = do_spec(input_file_compiler->spec);
      infiles[i].compiled = true;
      if (value < 0) {
        this_file_error = true;
      } else if (compare_debug && debug_check_temp_file[0] != nullptr) {
        if (verbose_flag)
          inform(UNKNOWN_LOCATION, "recompiling with %<-fcompare-debug%>");

        compare_debug = -compare_debug;
        n_switches = n_switches_debug_check[1];
        n_switches_alloc = n_switches_alloc_debug_check[1];
        switches = switches_debug_check[1];

        value = do_spec(input_file_compiler->spec);

        compare_debug = -compare_debug;
        n_switches = n_switches_debug_check[0];
        n_switches_alloc = n_switches_alloc_debug_check[0];
        switches = switches_debug_check[0];

        if (value < 0) {
          error("during %<-fcompare-debug%> recompilation");
          this_file_error = true;
        } else {
          if (verbose_flag)
            inform(UNKNOWN_LOCATION, "comparing final insns dumps");
          if (!compare_files(debug_check_temp_file))
            this_file_error = true;
        }
      }

      if (compare_debug) {
        free(debug_check_temp_file[0]);
        debug_check_temp_file[0] = nullptr;
        free(debug_check_temp_file[1]);
        debug_check_temp_file[1] = nullptr;
      }
    }

    // A failed input loses the files it made; a good one keeps them until
    // the final actions decide.
    if (this_file_error) {
      delete_failure_queue();
      diagnostic_kind_count(global_dc, DK_ERROR)++;
    }
    clear_failure_queue();
  }

  // %b in the link command names the first input that has a compiler.
  for (int i = 0; i < n_infiles; i++)
    if (infiles[i].incompiler != nullptr ||
        (infiles[i].language != nullptr && infiles[i].language[0] != '*')) {
      set_input(infiles[i].name);
      break;
    }

  if (!seen_error()) {
    input_file_number = n_infiles;
    if (lang_specific_pre_link())
      diagnostic_kind_count(global_dc, DK_ERROR)++;
  }
}

// Whether some live switch is exactly NAME.
static bool live_switch_p(const char *name) {
  for (int i = 0; i < n_switches; i++)
    if (std::strcmp(switches[i].part1, name) == 0 && check_live_switch(i, -1))
      return true;
  return false;
}

// Puts NAME=the search list of PATHS, keeping only existing directories.
static void putenv_from_prefixes(const path_prefix *paths, const char *name, bool do_multi) {
  env.xput(build_search_list(paths, name, true, do_multi));
}

void driver::maybe_run_linker(const char *argv0) const {
  int num_linker_inputs = 0;
  for (int i = 0; i < n_infiles; i++)
    if (explicit_link_files[i] || outfiles[i] != nullptr)
      num_linker_inputs++;

  bool linker_was_run = false;
  if (num_linker_inputs > 0 && !seen_error() && print_subprocess_help < 2) {
    int tmp = execution_count;

    if (!have_c) {
      if (std::strcmp(linker_name_spec, "havrot") == 0) {
        char *s = find_a_file(&exec_prefixes, "havrot", X_OK, false);
        if (s == nullptr)
          linker_name_spec = "ld";
        free(s);
      }
      if (!live_switch_p("fno-use-linker-plugin")) {
        char *plugin = find_a_file(&exec_prefixes, "libquibo.so", R_OK, false);
        if (plugin == nullptr)
          fatal_error(UNKNOWN_LOCATION, "%<-fuse-linker-plugin%>, but %s not found",
                      "libquibo.so");
        linker_plugin_file_spec = convert_white_space(plugin);
      }
      lto_xol_spec = argv0;
    }

    putenv_from_prefixes(&exec_prefixes, "COMPILER_PATH", false);
    putenv_from_prefixes(&startfile_prefixes, "LIBRARY_PATH", true);

    if (print_subprocess_help == 1) {
      std::printf("\nLinker options\n==============\n\n");
      std::printf("Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n\n");
      std::fflush(stdout);
    }
    int value = do_spec(link_command_spec);
    if (value < 0)
      diagnostic_kind_count(global_dc, DK_ERROR) = 1;
    linker_was_run = tmp != execution_count;
  }

  if (!linker_was_run && !seen_error())
    for (int i = 0; i < n_infiles; i++)
      if (explicit_link_files[i] &&
          !(infiles[i].language != nullptr && infiles[i].language[0] == '*'))
        warning(0, "%s: linker input file unused because linking not done", outfiles[i]);
}

void driver::final_actions() const {
  if (seen_error())
    delete_failure_queue();
  delete_temp_files();
  run_settled = true;

  if (print_help_list) {
    std::printf("\nFor bug reporting instructions, please see:\n");
    std::printf("%s\n", bug_report_url);
  }
}

int driver::get_exit_code() const {
  if (signal_count != 0)
    return 2;
  if (seen_error())
    return global_options.x_pass_exit_codes ? greatest_status : 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The reproducer for crashed compilers.

// Builds the rerun vector for a crashed command: ARGV, then
// "-frandom-seed=0" and "-fdump-noaddr", with the output sent to standard
// output; room is left for "-E" and the terminator.  Null when no attempt
// is to be made: a preprocessing run, a second output argument, no
// "-quiet", "-ftime-report", or no output argument at all ("-o" as the
// last word names none).
const char **repro_command(const char *const *argv) {
  int argc = 0;
  while (argv[argc] != nullptr)
    argc++;

  int out_arg = -1;
  bool quiet = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-E") == 0)
      return nullptr;
    if (argv[i][0] == '-' && argv[i][1] == 'o') {
      if (out_arg != -1)
        return nullptr;
      out_arg = i;
    }
    if (std::strcmp(argv[i], "-quiet") == 0)
      quiet = true;
    if (std::strcmp(argv[i], "-ftime-report") == 0)
      return nullptr;
  }
  if (out_arg == -1 || !quiet)
    return nullptr;
  bool separate = std::strcmp(argv[out_arg], "-o") == 0;
  if (separate && out_arg + 1 >= argc)
    return nullptr;

  // The arguments, the two extras, "-E" and the terminator.
  const char **new_argv = XNEWVEC(const char *, argc + 4);
  std::memcpy(new_argv, argv, argc * sizeof(const char *));
  if (separate)
    new_argv[out_arg + 1] = "-";
  else
    new_argv[out_arg] = "-o-";
  new_argv[argc] = "-frandom-seed=0";
  new_argv[argc + 1] = "-fdump-noaddr";
  new_argv[argc + 2] = nullptr;
  new_argv[argc + 3] = nullptr;
  return new_argv;
}

attempt_status run_attempt(const char **new_argv, const char *out_temp, const char *err_temp,
                           int emit_system_info, int append) {
  if (emit_system_info) {
    FILE *file_out = std::fopen(err_temp, "a");
    if (file_out != nullptr) {
      print_configuration(file_out);
      std::fputs("\n", file_out);
      std::fclose(file_out);
    }
  }

  int exit_status;
  const char *errmsg;
  int err;
  pex_obj *pex = pex_init(PEXF_USE_PIPES, new_argv[0], nullptr);
  int flags = PEXF_LAST | PEXF_SEARCH;
  if (append)
    flags |= PEXF_STDOUT_APPEND | PEXF_STDERR_APPEND;
  errmsg = pex_run(pex, flags, new_argv[0], (char *const *)new_argv, out_temp, err_temp, &err);
  if (errmsg != nullptr) {
    if (err != 0) {
      errno = err;
      fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", new_argv[0], errmsg);
    }
    fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s", new_argv[0], errmsg);
  }

  attempt_status status;
  if (!pex_get_status(pex, 1, &exit_status))
    status = ATTEMPT_STATUS_FAIL_TO_RUN;
  else if (WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == ICE_EXIT_CODE)
    status = ATTEMPT_STATUS_ICE;
  else if (WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0)
    status = ATTEMPT_STATUS_SUCCESS;
  else
    status = ATTEMPT_STATUS_FAIL_TO_RUN;
  pex_free(pex);
  return status;
}

// Reads exactly LEN bytes unless the file ends or fails first.
static bool read_block(int fd, char *buf, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = read(fd, buf + got, len - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += (std::size_t)n;
  }
  return true;
}

bool files_equal_p(const char *file1, const char *file2) {
  const std::size_t block = 4096;
  bool equal = false;
  char *buf1 = nullptr, *buf2 = nullptr;
  struct stat st1, st2;
  int fd1 = open(file1, O_RDONLY | O_CLOEXEC);
  int fd2 = open(file2, O_RDONLY | O_CLOEXEC);
  if (fd1 < 0 || fd2 < 0 || fstat(fd1, &st1) < 0 || fstat(fd2, &st2) < 0 ||
      st1.st_size != st2.st_size)
    goto done;
  buf1 = XNEWVEC(char, block);
  buf2 = XNEWVEC(char, block);
  for (off_t left = st1.st_size; left > 0;) {
    std::size_t len = left < (off_t)block ? (std::size_t)left : block;
    if (!read_block(fd1, buf1, len) || !read_block(fd2, buf2, len) ||
        std::memcmp(buf1, buf2, len) != 0)
      goto done;
    left -= (off_t)len;
  }
  equal = true;
done:
  XDELETEVEC(buf1);
  XDELETEVEC(buf2);
  if (fd1 >= 0)
    close(fd1);
  if (fd2 >= 0)
    close(fd2);
  return equal;
}

void write_commented(FILE *in, FILE *out) {
  // Pieces of at most 255 bytes, each ending early after a newline; "// "
  // goes before every piece that begins a line.  Bytes are copied as they
  // are, NULs included.
  const std::size_t piece_max = 255;
  char piece[piece_max];
  bool line_start = true;
  for (;;) {
    std::size_t len = 0;
    int c = EOF;
    while (len < piece_max && (c = std::getc(in)) != EOF) {
      piece[len++] = (char)c;
      if (c == '\n')
        break;
    }
    if (len == 0)
      break;
    if (line_start)
      std::fputs("// ", out);
    std::fwrite(piece, 1, len, out);
    line_start = piece[len - 1] == '\n';
    if (c == EOF)
      break;
  }
}

// Rewrites FILE_OUT with the content of FILE_IN as comment lines.
static void insert_comments(const char *file_in, const char *file_out) {
  FILE *in = std::fopen(file_in, "rb");
  if (in == nullptr)
    return;
  FILE *out = std::fopen(file_out, "wb");
  if (out != nullptr) {
    write_commented(in, out);
    std::fclose(out);
  }
  std::fclose(in);
}

void try_generate_repro(const char **argv) {
  if (xol_input_filename == nullptr || std::strcmp(xol_input_filename, "-") == 0)
    return;
  const char **new_argv = repro_command(argv);
  if (new_argv == nullptr)
    return;

  // Attempts 1 to 3, each with an output and an error file.  The files are
  // queued for deletion at once, so that a fatal error or a signal during
  // the reproduction leaves none of them.
  const int attempts = 3;
  char *temp_stdout_files[attempts] = {};
  char *temp_stderr_files[attempts] = {};
  const char *report = nullptr;
  int made = 0;
  bool reproduced = true;
  for (int attempt = 0; attempt < attempts; attempt++) {
    temp_stdout_files[attempt] = make_temp_file(".out");
    record_temp_file(temp_stdout_files[attempt], true, false);
    temp_stderr_files[attempt] = make_temp_file(".err");
    record_temp_file(temp_stderr_files[attempt], true, false);
    made++;
    bool last = attempt == attempts - 1;
    if (run_attempt(new_argv, temp_stdout_files[attempt], temp_stderr_files[attempt], last, last) !=
        ATTEMPT_STATUS_ICE) {
      reproduced = false;
      break;
    }
  }

  if (reproduced && (!files_equal_p(temp_stdout_files[0], temp_stdout_files[1]) ||
                     !files_equal_p(temp_stderr_files[0], temp_stderr_files[1])))
    reproduced = false;
  if (!reproduced) {
    fnotice(stderr, "The bug is not reproducible, so it is likely a hardware or OS problem.\n");
    goto cleanup;
  }

  {
    const char *out = temp_stdout_files[attempts - 1];
    const char *err = temp_stderr_files[attempts - 1];
    // The error output, configuration first, as comments.
    insert_comments(err, out);

    // The command line.
    FILE *file_out = std::fopen(out, "a");
    if (file_out == nullptr)
      goto cleanup;
    std::fputs("\n//", file_out);
    for (int i = 0; new_argv[i] != nullptr; i++) {
      std::fputs(" ", file_out);
      std::fputs(new_argv[i], file_out);
    }
    std::fputs("\n\n", file_out);
    std::fclose(file_out);

    // The preprocessed source.
    int argc = 0;
    while (new_argv[argc] != nullptr)
      argc++;
    new_argv[argc] = "-E";
    new_argv[argc + 1] = nullptr;
    if (run_attempt(new_argv, out, err, 0, 1) == ATTEMPT_STATUS_SUCCESS) {
      fnotice(stderr,
              "Preprocessed source stored into %s file, please attach this to your bugreport.\n",
              out);
      report = out;
    }
  }

cleanup:
  for (int i = 0; i < made; i++) {
    for (char *name : {temp_stdout_files[i], temp_stderr_files[i]}) {
      forget_temp_file(name);
      if (name != report)
        delete_if_ordinary(name);
    }
  }
  // The report's name was printed; its storage may go with the others.
  for (int i = 0; i < made; i++) {
    free(temp_stdout_files[i]);
    free(temp_stderr_files[i]);
  }
  XDELETEVEC(new_argv);
}

// ---------------------------------------------------------------------------
// Marking the switches that specs name, and resetting the driver.

// Marks the switches named by every switch test of SPEC.
static void validate_switches_from_spec(const char *spec, bool user) {
  if (spec == nullptr)
    return;
  const char *p = spec;
  while (*p != '\0') {
    if (*p++ != '%')
      continue;
    if (*p == '{' || *p == '<') {
      bool braced = *p == '{';
      p = validate_switches(p + 1, user, braced);
    } else if ((p[0] == 'W' || p[0] == '@') && p[1] == '{') {
      p = validate_switches(p + 2, user, true);
    }
  }
}

// True when every switch is marked.  Marking only ever sets the mark, so
// from then on no scan of a spec can change anything.
static bool all_switches_validated() {
  for (int i = 0; i < n_switches; i++)
    if (!switches[i].validated)
      return false;
  return true;
}

// The scan of every spec is a good part of a short run's start-up, and most
// command lines hold only switches the driver marked when it saved them: it
// stops as soon as nothing is left to mark.
void validate_all_switches() {
  for (int i = 0; i < n_compilers; i++) {
    if (all_switches_validated())
      return;
    validate_switches_from_spec(compilers[i].spec, false);
  }
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next) {
    if (all_switches_validated())
      return;
    validate_switches_from_spec(*sl->ptr_spec, sl->user_p);
  }
  if (!all_switches_validated())
    validate_switches_from_spec(link_command_spec, false);
}

// The built-in link command, for finalize.
#define DEF_LINK_COMMAND(VALUE) static const char *const default_link_command_spec = VALUE;
#include "driver/link-command.def"
#undef DEF_LINK_COMMAND

static void free_obstack_if_begun(struct obstack *ob) {
  if (ob->chunk != nullptr)
    obstack_free(ob, nullptr);
  std::memset(ob, 0, sizeof *ob);
}

static void free_option_vector(vec<char *> &v) {
  for (char *s : v)
    std::free(s);
  v.release();
}

void driver::finalize() {
  env.restore();
  params_c_finalize();
  diagnostic_finish(global_dc);

  is_cpp_driver = 0;
  at_file_supplied = false;
  print_help_list = 0;
  print_version = 0;
  verbose_only_flag = 0;
  print_subprocess_help = 0;
  use_ld = nullptr;
  if (report_times_to_file != nullptr)
    std::fclose(report_times_to_file);
  report_times_to_file = nullptr;
  target_system_root = nullptr;
  target_system_root_changed = 0;
  target_sysroot_suffix = nullptr;
  target_sysroot_hdrs_suffix = nullptr;
  save_temps_flag = SAVE_TEMPS_NONE;
  save_temps_prefix = nullptr;
  save_temps_length = 0;
  spec_machine = "kiv";
  greatest_status = 1;

  finalize_options_struct(&global_options);
  finalize_options_struct(&global_options_set);

  free_obstack_if_begun(&obstack);
  free_obstack_if_begun(&opts_obstack);
  free_obstack_if_begun(&collect_obstack);
  free_obstack_if_begun(&multilib_obstack);

  link_command_spec = default_link_command_spec;
  XDELETEVEC(compilers);
  compilers = nullptr;
  n_compilers = 0;

  free_option_vector(linker_options);
  free_option_vector(assembler_options);
  free_option_vector(preprocessor_options);
  path_prefix_reset(&exec_prefixes);
  path_prefix_reset(&startfile_prefixes);
  path_prefix_reset(&include_prefixes);

  // Specs made at run time go; the built-in ones get their built-in texts
  // back.  The target rows live in the one block init_spec made.
  spec_list *static_first = &static_specs[0];
  spec_list *static_last = &static_specs[n_static_specs - 1];
  spec_list *extra_block = static_last->next;
  for (spec_list *sl = specs; sl != nullptr;) {
    spec_list *next = sl->next;
    bool is_static = sl >= static_first && sl <= static_last;
    bool is_extra = extra_block != nullptr && sl >= extra_block && sl < extra_block + n_extra_specs;
    if (sl->alloc_p)
      std::free(const_cast<char *>(*sl->ptr_spec));
    if (!is_static && !is_extra) {
      std::free(const_cast<char *>(sl->name));
      std::free(sl);
    }
    sl = next;
  }
  for (int i = 0; i < n_static_specs; i++) {
    *static_specs[i].ptr_spec = static_specs[i].default_ptr;
    static_specs[i].next = nullptr;
    static_specs[i].user_p = false;
    static_specs[i].alloc_p = false;
  }
  std::free(extra_block);
  specs = nullptr;

  argbuf.release();
  at_file_argbuf.release();
  in_at_file = false;
  arg_going = delete_this_arg = this_is_output_file = this_is_library_file = 0;
  this_is_linker_script = input_from_pipe = processing_spec_function = 0;
  suffix_subst = nullptr;
  spec_expansion_depth = 0;

  std::free(switches);
  switches = nullptr;
  n_switches = n_switches_alloc = 0;
  std::free(infiles);
  infiles = nullptr;
  n_infiles = n_infiles_alloc = 0;
  XDELETEVEC(outfiles);
  outfiles = nullptr;
  XDELETEVEC(explicit_link_files);
  explicit_link_files = nullptr;
  XDELETEVEC(decoded_options);
  decoded_options = nullptr;
  decoded_options_count = 0;

  clear_failure_queue();
  for (temp_file *t = always_delete_queue; t != nullptr;) {
    temp_file *next = t->next;
    std::free(const_cast<char *>(t->name));
    std::free(t);
    t = next;
  }
  always_delete_queue = nullptr;
  temp_names = nullptr;
  temp_filename = nullptr;
  temp_filename_length = 0;

  execution_count = 0;
  signal_count = 0;
  input_file_number = 0;
  input_file_compiler = nullptr;
  combine_inputs = false;
  xol_input_filename = nullptr;
  input_filename_length = 0;
  input_basename = nullptr;
  suffixed_basename_length = basename_length = 0;
  input_suffix = nullptr;
  input_stat_set = 0;
  run_settled = false;

  xol_exec_prefix = nullptr;
  xol_libexec_prefix = "/usr/libexec/xol/";
  std_prefix = "/usr";
  machine_suffix = just_machine_suffix = nullptr;
  have_c = have_o = have_E = 0;
  output_file = nullptr;
  spec_lang = nullptr;
  last_language_n_infiles = -1;
  completion = nullptr;
  offload_targets = nullptr;
  added_libraries = 0;
  user_specs_head = user_specs_tail = nullptr;
  compare_debug = compare_debug_second = 0;
  compare_debug_opt = debug_auxbase_opt = nullptr;
  for (int i = 0; i < 2; i++) {
    debug_check_temp_file[i] = nullptr;
    switches_debug_check[i] = nullptr;
    n_switches_debug_check[i] = n_switches_alloc_debug_check[i] = 0;
  }
  random_seed[0] = '\0';
  spec_undefvar_allowed = false;

  used_arg.finalize();
  mdswitches = nullptr;
  n_mdswitches = 0;
  multilib_dir = multilib_os_dir = multiarch_dir = nullptr;
}

void driver_get_configure_time_options(void (*callback)(const char *, void *), void *user_data) {
  begin_argument_obstack();
  init_opts_obstack();
  n_switches = 0;
  // The option-default specs of the configuration would be expanded here,
  // each switch they give handed to CALLBACK; there are none.
  (void)callback;
  (void)user_data;
  obstack_free(&obstack, nullptr);
  obstack_free(&opts_obstack, nullptr);
  n_switches = 0;
}
