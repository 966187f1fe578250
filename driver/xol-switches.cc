// Switch and input records, the liveness index of the switch table, the
// compilers table and its lookup, and the marking of the switches that
// specs name.

#include "driver/xol-internal.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "support/filename_cmp.h"
#include "support/hashtab.h"
#include "support/safe-ctype.h"
#include "support/xstrdup.h"

const compiler default_compilers[] = {
#define DEF_COMPILER(SUFFIX, SPEC, CPP_SPEC, COMBINABLE, NEEDS_PREPROCESSING) \
  {SUFFIX, SPEC, CPP_SPEC, COMBINABLE, NEEDS_PREPROCESSING},
#include "driver/compilers.def"
#undef DEF_COMPILER
    {nullptr, nullptr, nullptr, 0, 0}};

const int n_default_compilers = (int)(sizeof default_compilers / sizeof default_compilers[0]) - 1;

static_assert(sizeof default_compilers / sizeof default_compilers[0] == 88 + 1, "compilers");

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

void save_switch(const char *opt, std::size_t n_args, const char *const *args, bool validated, bool known) {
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

// Bumped by every new input and by emptying the table, so that the index
// of the input files below sees a table that changed.
static unsigned long infiles_generation;

void add_infile(const char *name, const char *language) {
  alloc_infile();
  infile *in = &infiles[n_infiles];
  in->name = name;
  in->language = language;
  in->incompiler = nullptr;
  in->compiled = false;
  in->preprocessed = false;
  n_infiles++;
  infiles_generation++;
}

// ---------------------------------------------------------------------------
// Names and the files they denote.

static hashval_t owned_name_hash(const void *entry) { return filename_hash(((const owned_file *)entry)->name); }

// ENTRY is an entry, KEY a name.
static int owned_name_eq(const void *entry, const void *key) {
  return filename_cmp(((const owned_file *)entry)->name, (const char *)key) == 0;
}

static hashval_t file_hash(dev_t dev, ino_t ino) {
  return (hashval_t)(ino ^ (ino >> 32) ^ (dev * 0x9e3779b9u) ^ (dev >> 32));
}

static hashval_t owned_file_hash(const void *entry) {
  const owned_file *e = (const owned_file *)entry;
  return file_hash(e->dev, e->ino);
}

// ENTRY is an entry, KEY a stat record.
static int owned_file_eq(const void *entry, const void *key) {
  const owned_file *e = (const owned_file *)entry;
  const struct stat *st = (const struct stat *)key;
  return e->dev == st->st_dev && e->ino == st->st_ino;
}

static void free_owned_file(void *entry) {
  std::free(((owned_file *)entry)->name);
  std::free(entry);
}

owned_file *owned_files::add(const char *name, int owner) {
  if (m_by_name == nullptr) {
    m_by_name = htab_create(64, owned_name_hash, owned_name_eq, free_owned_file);
    m_by_file = htab_create(64, owned_file_hash, owned_file_eq, nullptr);
  }
  void **slot = htab_find_slot_with_hash(m_by_name, name, filename_hash(name), INSERT);
  if (*slot == nullptr) {
    owned_file *e = XNEW(owned_file);
    e->name = xstrdup(name);
    e->owner = owner;
    e->has_file = false;
    e->dev = 0;
    e->ino = 0;
    *slot = e;
  }
  return (owned_file *)*slot;
}

void owned_files::set_file(owned_file *entry, const struct stat &st) {
  if (entry->has_file)
    return;
  entry->has_file = true;
  entry->dev = st.st_dev;
  entry->ino = st.st_ino;
  void **slot = htab_find_slot_with_hash(m_by_file, &st, file_hash(st.st_dev, st.st_ino), INSERT);
  if (*slot == nullptr)
    *slot = entry;
}

const owned_file *owned_files::find_name(const char *name) const {
  if (m_by_name == nullptr)
    return nullptr;
  return (const owned_file *)htab_find_with_hash(m_by_name, name, filename_hash(name));
}

const owned_file *owned_files::find_file(const struct stat &st) const {
  if (m_by_file == nullptr)
    return nullptr;
  return (const owned_file *)htab_find_with_hash(m_by_file, &st, file_hash(st.st_dev, st.st_ino));
}

void owned_files::clear() {
  if (m_by_name == nullptr)
    return;
  htab_delete(m_by_file);
  htab_delete(m_by_name);
  m_by_name = m_by_file = nullptr;
}

// The inputs that are files, each owned by its index, as examined when the
// table had the generation input_files_generation (at 0 both are empty).
static owned_files input_files;
static unsigned long input_files_generation;

static const owned_files &index_input_files() {
  if (input_files_generation == infiles_generation)
    return input_files;
  input_files.clear();
  for (int i = 0; i < n_infiles; i++) {
    const infile *in = &infiles[i];
    if (in->name == nullptr || std::strcmp(in->name, "-") == 0 || (in->language != nullptr && in->language[0] == '*'))
      continue;
    owned_file *e = input_files.add(in->name, i);
    struct stat st;
    if (e->owner == i && stat(in->name, &st) == 0)
      input_files.set_file(e, st);
  }
  input_files_generation = infiles_generation;
  return input_files;
}

int input_with_file(const struct stat &st) {
  const owned_file *e = index_input_files().find_file(st);
  return e != nullptr ? e->owner : -1;
}

int input_denoted_by(const char *name) {
  const owned_file *e = index_input_files().find_name(name);
  if (e != nullptr)
    return e->owner;
  struct stat st;
  return stat(name, &st) == 0 ? input_with_file(st) : -1;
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

static hashval_t switch_text_hash(const void *p) { return htab_hash_string(((const switchstr *)p)->part1); }

// ENTRY is a row, KEY a text.
static int switch_text_eq(const void *entry, const void *key) {
  return std::strcmp(((const switchstr *)entry)->part1, (const char *)key) == 0;
}

static void update_live_index() {
  if (live_index != nullptr && live_index_table == switches && live_index_count == n_switches &&
      live_index_generation == switches_generation)
    return;
  if (live_index == nullptr)
    live_index = htab_create((std::size_t)n_switches * 2 + 16, switch_text_hash, switch_text_eq, nullptr);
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
  const switchstr *last = (const switchstr *)htab_find_with_hash(live_index, key, htab_hash_string(key));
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
  return ISALNUM(c) || c == '_' || c == '-' || c == '+' || c == '=' || c == ',' || c == '.' || c == '@';
}

// Marks the switches that one member of a switch test names.
static void mark_switches(const char *atom, std::size_t len, bool starred, bool user_spec) {
  for (int i = 0; i < n_switches; i++) {
    switchstr *sw = &switches[i];
    if (std::strncmp(sw->part1, atom, len) == 0 && (starred || sw->part1[len] == '\0') && (sw->known || user_spec))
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

compiler *lookup_compiler(const char *name, std::size_t length, const char *language, bool report) {
  if (language != nullptr) {
    // A linker input has no compiler.
    if (language[0] == '*')
      return nullptr;
    for (int i = n_compilers - 1; i >= 0; i--) {
      compiler *cp = &compilers[i];
      if (cp->suffix[0] == '@' && std::strcmp(cp->suffix + 1, language) == 0) {
        if (name != nullptr && std::strcmp(name, "-") == 0 &&
            (std::strcmp(cp->suffix, "@c-header") == 0 || std::strcmp(cp->suffix, "@c++-header") == 0) && !have_E)
          fatal_error(UNKNOWN_LOCATION, "cannot use %<-%> as input filename for a precompiled header");
        return cp;
      }
    }
    if (report)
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
  return lookup_compiler(nullptr, 0, cp->spec + 1, report);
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

void finalize_switches() {
  XDELETEVEC(compilers);
  compilers = nullptr;
  n_compilers = 0;

  std::free(switches);
  switches = nullptr;
  n_switches = n_switches_alloc = 0;
  std::free(infiles);
  infiles = nullptr;
  n_infiles = n_infiles_alloc = 0;
  infiles_generation++;
  input_files.clear();

  xol_input_filename = nullptr;
  input_filename_length = 0;
  input_basename = nullptr;
  suffixed_basename_length = basename_length = 0;
  input_suffix = nullptr;
  input_stat_set = 0;
}
