// Directives and conditionals, the buffer stack, definitions from text,
// and pragmas and assertions.
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"

// Where a directive comes from, for the messages about portability.
enum { ORIGIN_TRADITIONAL = 0, ORIGIN_C89, ORIGIN_EXTENSION };

// Directive flags.
#define DF_IN_SKIPPED (1 << 0)
#define DF_OPENS_COND (1 << 1)
#define DF_INCLUDE (1 << 2)
#define DF_PREPROCESSED_OK (1 << 3)
#define DF_EXPAND (1 << 4)
#define DF_DEPRECATED (1 << 5)

typedef void (*directive_handler)(cpp_reader *);

struct directive {
  directive_handler handler;
  const char *name;
  unsigned short length;
  unsigned char origin;
  unsigned char flags;
};

// Directive numbers, the rows of dtable.
enum {
#define D(CODE, name, handler, origin, flags) T_##CODE,
#include "preprocessor/directives.def"
#undef D
  N_DIRECTIVES
};
static_assert(N_DIRECTIVES == 19, "directives.def holds 19 directives");

static void do_define(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_include(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_endif(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_ifdef(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_if(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_else(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_ifndef(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_undef(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_line(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_elif(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_error(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_pragma(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_warning(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_include_next(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_ident(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_import(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_assert(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_unassert(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_linemarker(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

static const directive dtable[] = {
#define D(CODE, name, handler, origin, flags) {handler, #name, sizeof #name - 1, origin, flags},
#include "preprocessor/directives.def"
#undef D
};

// A directive line whose first token is a number: a line marker.
static const directive linemarker_dir = {do_linemarker, "#", 1, ORIGIN_TRADITIONAL, DF_PREPROCESSED_OK};

const char *const directive_names[] = {
#define D(CODE, name, handler, origin, flags) #name,
#include "preprocessor/directives.def"
#undef D
    nullptr};

void _cpp_init_directives(cpp_reader *pfile) {
  for (unsigned int i = 0; i < N_DIRECTIVES; ++i) {
    cpp_hashnode *node = cpp_lookup(pfile, (const unsigned char *)dtable[i].name, dtable[i].length);
    node->is_directive = 1;
    node->directive_index = i;
  }
}

int _cpp_handle_directive(cpp_reader *, bool) {
  (void)linemarker_dir;
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_define_builtin(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_define(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_define_formatted(cpp_reader *, const char *, ...) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_undef(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_assert(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_unassert(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_undef_all(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_buffer *cpp_push_buffer(cpp_reader *, const unsigned char *, std::size_t, int) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

void _cpp_pop_buffer(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_do_file_change(cpp_reader *, lc_reason, const char *, linenum_type, unsigned int) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

char *_cpp_bracket_include(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

// Pragmas.

// A registered pragma or namespace.  Lists are searched by node identity;
// new entries go to the head.  Entries live in the reader's aligned
// scratch storage for the reader's life.
struct pragma_entry {
  pragma_entry *next;
  const cpp_hashnode *pragma;
  bool is_nspace;
  bool is_internal;
  bool is_deferred;
  bool allow_expansion;
  union {
    pragma_cb handler;
    pragma_entry *space;
    unsigned int ident;
  } u;
};

static void do_pragma_once(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_pragma_push_macro(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_pragma_pop_macro(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_pragma_poison(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_pragma_system_header(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_pragma_dependency(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_pragma_warning(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }
static void do_pragma_error(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

static pragma_entry *lookup_pragma_entry(pragma_entry *chain, const cpp_hashnode *pragma) {
  while (chain && chain->pragma != pragma)
    chain = chain->next;
  return chain;
}

static pragma_entry *new_pragma_entry(cpp_reader *pfile, pragma_entry **chain, const cpp_hashnode *pragma) {
  pragma_entry *entry = (pragma_entry *)_cpp_aligned_alloc(pfile, sizeof(pragma_entry));
  std::memset(entry, 0, sizeof(pragma_entry));
  entry->pragma = pragma;
  entry->next = *chain;
  *chain = entry;
  return entry;
}

static cpp_hashnode *lookup_text(cpp_reader *pfile, const char *text) {
  return cpp_lookup(pfile, (const unsigned char *)text, (unsigned int)std::strlen(text));
}

// Finds the list for space (making the namespace when new) and adds a
// zeroed entry for name to it.  A clash with what is registered already is
// the host's misuse of the interface: an internal error, and no entry.
static pragma_entry *register_pragma_1(cpp_reader *pfile, const char *space, const char *name,
                                       bool allow_name_expansion) {
  pragma_entry **chain = &pfile->pragmas;
  pragma_entry *entry;
  const cpp_hashnode *node;

  if (space) {
    node = lookup_text(pfile, space);
    entry = lookup_pragma_entry(*chain, node);
    if (!entry) {
      entry = new_pragma_entry(pfile, chain, node);
      entry->is_nspace = true;
      entry->allow_expansion = allow_name_expansion;
    } else if (!entry->is_nspace) {
      cpp_error(pfile, CPP_DL_ICE, "registering \"%s\" as both a pragma and a pragma namespace", NODE_NAME(node));
      return nullptr;
    } else if (entry->allow_expansion != allow_name_expansion) {
      cpp_error(pfile, CPP_DL_ICE, "registering pragmas in namespace \"%s\" with mismatched name expansion", space);
      return nullptr;
    }
    chain = &entry->u.space;
  } else if (allow_name_expansion) {
    cpp_error(pfile, CPP_DL_ICE, "registering pragma \"%s\" with name expansion and no namespace", name);
    return nullptr;
  }

  node = lookup_text(pfile, name);
  entry = lookup_pragma_entry(*chain, node);
  if (!entry)
    return new_pragma_entry(pfile, chain, node);

  if (entry->is_nspace)
    cpp_error(pfile, CPP_DL_ICE, "registering \"%s\" as both a pragma and a pragma namespace", NODE_NAME(node));
  else if (space)
    cpp_error(pfile, CPP_DL_ICE, "#pragma %s %s is already registered", space, name);
  else
    cpp_error(pfile, CPP_DL_ICE, "#pragma %s is already registered", name);
  return nullptr;
}

static void register_pragma_internal(cpp_reader *pfile, const char *space, const char *name, pragma_cb handler) {
  pragma_entry *entry = register_pragma_1(pfile, space, name, false);
  entry->is_internal = true;
  entry->u.handler = handler;
}

void cpp_register_pragma(cpp_reader *pfile, const char *space, const char *name, pragma_cb handler,
                         bool allow_expansion) {
  if (!handler) {
    cpp_error(pfile, CPP_DL_ICE, "registering pragma with NULL handler");
    return;
  }
  pragma_entry *entry = register_pragma_1(pfile, space, name, false);
  if (entry) {
    entry->allow_expansion = allow_expansion;
    entry->u.handler = handler;
  }
}

void cpp_register_deferred_pragma(cpp_reader *pfile, const char *space, const char *name, unsigned int ident,
                                  bool allow_expansion, bool allow_name_expansion) {
  pragma_entry *entry = register_pragma_1(pfile, space, name, allow_name_expansion);
  if (entry) {
    entry->is_deferred = true;
    entry->allow_expansion = allow_expansion;
    entry->u.ident = ident;
  }
}

void _cpp_init_internal_pragmas(cpp_reader *pfile) {
  register_pragma_internal(pfile, nullptr, "once", do_pragma_once);
  register_pragma_internal(pfile, nullptr, "push_macro", do_pragma_push_macro);
  register_pragma_internal(pfile, nullptr, "pop_macro", do_pragma_pop_macro);
  register_pragma_internal(pfile, "XOL", "poison", do_pragma_poison);
  register_pragma_internal(pfile, "XOL", "system_header", do_pragma_system_header);
  register_pragma_internal(pfile, "XOL", "dependency", do_pragma_dependency);
  register_pragma_internal(pfile, "XOL", "warning", do_pragma_warning);
  register_pragma_internal(pfile, "XOL", "error", do_pragma_error);
}

char **_cpp_save_pragma_names(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_restore_pragma_names(cpp_reader *, char **) { fancy_abort(__FILE__, __LINE__, __func__); }

int _cpp_test_assertion(cpp_reader *, unsigned int *) { fancy_abort(__FILE__, __LINE__, __func__); }

int _cpp_do__Pragma(cpp_reader *, location_t) { fancy_abort(__FILE__, __LINE__, __func__); }
