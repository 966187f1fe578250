// The built-in named specs and target specs, the named-spec list, the
// specs-file reader and the -dumpspecs output.

#include "driver/xol-internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "support/concat.h"
#include "support/hashtab.h"
#include "support/safe-ctype.h"
#include "support/xstrdup.h"

// ---------------------------------------------------------------------------
// Built-in data.

#define DEF_SPEC(NAME, VAR, VALUE) const char *VAR = VALUE;
#include "driver/specs.def"
#undef DEF_SPEC

#define DEF_LINK_COMMAND(VALUE) const char *link_command_spec = VALUE;
#include "driver/link-command.def"
#undef DEF_LINK_COMMAND

// The rows of the built-in named specs; each value lives in its variable.
static spec_list static_specs[] = {
#define DEF_SPEC(NAME, VAR, VALUE) {#NAME, nullptr, &VAR, nullptr, (int)sizeof #NAME - 1, false, false, nullptr},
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

// Each built-in row remembers its variable's value before main runs.
static int copy_default_ptrs() {
  for (int i = 0; i < n_static_specs; i++)
    static_specs[i].default_ptr = *static_specs[i].ptr_spec;
  return 0;
}
static int default_ptrs_copied = copy_default_ptrs();

spec_list *specs;

// ---------------------------------------------------------------------------
// Named specs.

// An index of the list by name, so that reading a long specs file does not
// walk the list once per entry.  It answers exactly as a walk from the head
// would.  The list only grows at its head through this file, so a head that
// is not the one indexed means that the list was replaced or cut back
// elsewhere, and the index is rebuilt from the list.
static htab_t spec_index;
static spec_list *indexed_head;

static hashval_t spec_name_hash(const void *p) { return htab_hash_string(((const spec_list *)p)->name); }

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

spec_list *find_spec(const char *name) {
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

void init_xol_specs(struct obstack *ob, const char *shared_name, const char *static_name, const char *eh_name) {
  char *buf = concat("%{static|static-libxol|static-pie:", static_name, " ", eh_name, "}",
                     "%{!static:%{!static-libxol:%{!static-pie:", "%{!shared-libxol:", static_name,
                     " --push-state --as-needed ", shared_name, " --pop-state}", "%{shared-libxol:", shared_name,
                     "%{!shared: ", static_name, "}", "}", "}}}", nullptr);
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

// Appends a compilers row for a suffix entry, then a new all-zero row.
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
  char *buffer = hold_scratch(XNEWVEC(char, size + 1));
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
  free_scratch(buffer);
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
    fatal_error(UNKNOWN_LOCATION, "specs %%include syntax malformed after %ld characters", (long)(p - buffer + 2));
  return save_string(p + 1, (int)(line_end - 1 - (p + 1)));
}

// The %rename directive: P follows "%rename" and its blank.
static void rename_spec(const char *filename, const char *p, const char *line_end, const char *buffer, bool user_p) {
  while (*p == ' ' || *p == '\t')
    p++;
  if (!ISALPHA(*p))
    fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters", (long)(p - buffer));

  const char *p1 = p;
  while (*p1 != '\0' && !ISSPACE(*p1))
    p1++;
  if (*p1 != ' ' && *p1 != '\t')
    fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters", (long)(p1 - buffer));

  const char *p2 = p1;
  while (*p2 == ' ' || *p2 == '\t')
    p2++;
  if (!ISALPHA(*p2))
    fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters", (long)(p2 - buffer));

  const char *p3 = p2;
  while (*p3 != '\0' && !ISSPACE(*p3))
    p3++;
  if (p3 != line_end)
    fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters", (long)(p3 - buffer));

  char *old_name = hold_scratch(save_string(p, (int)(p1 - p)));
  char *new_name = hold_scratch(save_string(p2, (int)(p3 - p2)));

  spec_list *sl = find_spec(old_name);
  if (sl == nullptr)
    fatal_error(UNKNOWN_LOCATION, "specs %s spec was not found to be renamed", old_name);

  if (std::strcmp(old_name, new_name) != 0) {
    if (find_spec(new_name) != nullptr)
      fatal_error(UNKNOWN_LOCATION, "%s: attempt to rename spec %qs to already defined spec %qs", filename, old_name,
                  new_name);

    if (verbose_flag)
      fnotice(stderr, "rename spec %s to %s\n", old_name, new_name);

    set_spec(new_name, spec_text(*sl->ptr_spec), user_p);

    if (sl->alloc_p)
      std::free(const_cast<char *>(*sl->ptr_spec));
    *sl->ptr_spec = "";
    sl->alloc_p = false;
  }

  free_scratch(new_name);
  free_scratch(old_name);
}

// The text of each specs file being read, by nesting depth.  A reader cut
// short by a fatal error that came back through the fatal-exit hook leaves
// its text here instead of losing it: the next reader at the same depth,
// or finalize_specs, frees it.
static char *open_specs_buffers[MAX_SPECS_NESTING];

// The link command when the reader set it from a "*link_command" entry,
// as its only owner; NULL after any other setting by the reader.
static const char *link_command_entry;

// Makes SPEC the link command; OWNED: it came from a "*link_command"
// entry, not from a compilers row.  A link command that came from such an
// entry has no other owner, and goes.
static void set_link_command(char *spec, bool owned) {
  if (link_command_spec == link_command_entry)
    std::free(const_cast<char *>(link_command_spec));
  link_command_spec = spec;
  link_command_entry = owned ? spec : nullptr;
}

void read_specs(const char *filename, bool main_p, bool user_p) {
  if (verbose_flag)
    fnotice(stderr, "Reading specs from %s\n", filename);

  // A file that includes itself, directly or not, must not recurse until
  // the stack runs out.
  if (specs_nesting_depth >= MAX_SPECS_NESTING)
    fatal_error(UNKNOWN_LOCATION, "spec file %qs is nested too deeply", filename);

  char *buffer = load_specs(filename);
  std::free(open_specs_buffers[specs_nesting_depth]);
  open_specs_buffers[specs_nesting_depth] = buffer;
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
        char *name = hold_scratch(include_name(p + sizeof "%include", line_end, buffer));
        char *path = hold_scratch(find_a_file(&startfile_prefixes, name, R_OK, true));
        read_specs(path != nullptr ? path : name, false, user_p);
        free_scratch(path);
        free_scratch(name);
      } else if (directive_p(p, "%include_noerr")) {
        char *name = hold_scratch(include_name(p + sizeof "%include_noerr", line_end, buffer));
        char *path = hold_scratch(find_a_file(&startfile_prefixes, name, R_OK, true));
        if (path != nullptr)
          read_specs(path, false, user_p);
        else if (verbose_flag)
          fnotice(stderr, "could not find specs file %s\n", name);
        free_scratch(path);
        free_scratch(name);
      } else if (directive_p(p, "%rename")) {
        rename_spec(filename, p + sizeof "%rename", line_end, buffer, user_p);
      } else {
        fatal_error(UNKNOWN_LOCATION, "specs unknown %% command after %ld characters", (long)(p - buffer));
      }
      p = next;
      continue;
    }

    // An entry: NAME, a colon, BODY.
    char *p1 = p;
    while (*p1 != '\0' && *p1 != ':' && *p1 != '\n')
      p1++;
    if (*p1 != ':')
      fatal_error(UNKNOWN_LOCATION, "specs file malformed after %ld characters", (long)(p1 - buffer));

    char *p2 = p1;
    while (p2 > p && (p2[-1] == ' ' || p2[-1] == '\t'))
      p2--;
    const char *name_start = p;

    // The body may begin on the next line.
    p = skip_whitespace(p1 + 1);
    if (p[0] == '\0' || p[1] == '\0')
      fatal_error(UNKNOWN_LOCATION, "specs file malformed after %ld characters", (long)(p - buffer));
    char *suffix = save_string(name_start, (int)(p2 - name_start));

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
        set_link_command(spec, true);
      } else {
        set_spec(suffix + 1, spec, user_p);
        std::free(spec);
      }
      std::free(suffix);
    } else {
      add_compiler_row(suffix, spec);
      // An entry without a name is also the link command; its row owns it.
      if (suffix[0] == '\0')
        set_link_command(spec, false);
    }
  }

  specs_nesting_depth--;

  if (link_command_spec == nullptr)
    fatal_error(UNKNOWN_LOCATION, "spec file has no spec for linking");

  open_specs_buffers[specs_nesting_depth] = nullptr;
  std::free(buffer);
}

// The built-in link command, for finalize_specs.
#define DEF_LINK_COMMAND(VALUE) static const char *const default_link_command_spec = VALUE;
#include "driver/link-command.def"
#undef DEF_LINK_COMMAND

void finalize_specs() {
  for (char *&buffer : open_specs_buffers) {
    std::free(buffer);
    buffer = nullptr;
  }
  link_command_spec = default_link_command_spec;
  link_command_entry = nullptr;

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
}
