// The driver test kit's C++ half, for the white-box tests, tools, fuzz
// targets and benchmarks that drive the spec interpreter in-process: the
// set-up a driver run would do before its first spec, in three steps, and
// a snapshot of the built-in spec list and compilers table with the way
// back to it, so that every input starts from the same state and a long
// run stays flat.
#ifndef XOL_TESTS_DRIVER_KIT_INTERP_KIT_H
#define XOL_TESTS_DRIVER_KIT_INTERP_KIT_H

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"

// The program name and the diagnostic context.
inline void kit_begin_diagnostics() {
  progname = "xolxx";
  diagnostic_initialize(global_dc, 0);
}

// Colours off, the environment manager, the parameters and the option
// state, as the command-line pass finds them.
inline void kit_begin_options() {
  diagnostic_color_init(global_dc, 0);
  env.init(false, false);
  global_init_params();
  finish_params();
  init_opts_obstack();
  init_options_struct(&global_options, &global_options_set);
}

// The argument obstack and vectors, the compilers table and the built-in
// spec list.
inline void kit_begin_specs() {
  begin_argument_obstack();
  alloc_args();
  copy_default_compilers();
  init_spec();
}

// All three steps.
inline void kit_set_up_interpreter() {
  kit_begin_diagnostics();
  kit_begin_options();
  kit_begin_specs();
}

// ---------------------------------------------------------------------------
// The spec-list snapshot.

struct saved_spec {
  spec_list *sl;
  spec_list *next;
  const char *value;
  bool user_p;
  bool alloc_p;
};

// The list in order, its head and the link command.
inline saved_spec *saved;
inline int n_saved;
inline spec_list *saved_head;
inline const char *saved_link_command;

// Records the current list; called once, after init_spec.
inline void take_spec_snapshot() {
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    n_saved++;
  saved = new saved_spec[n_saved];
  int i = 0;
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    saved[i++] = {sl, sl->next, *sl->ptr_spec, sl->user_p, sl->alloc_p};
  saved_head = specs;
  saved_link_command = link_command_spec;
}

// Frees what the last input added to the list and the compilers table, and
// puts the recorded list back.  A specs file cut short by a fatal error
// leaves its text to the reader, which frees it at the next read.
inline void restore_spec_snapshot() {
  int next_saved = 0;
  for (spec_list *sl = specs, *next; sl != nullptr; sl = next) {
    next = sl->next;
    bool builtin = next_saved < n_saved && saved[next_saved].sl == sl;
    if (sl->alloc_p)
      std::free(const_cast<char *>(*sl->ptr_spec));
    if (builtin) {
      next_saved++;
    } else {
      std::free(const_cast<char *>(sl->name));
      std::free(sl);
    }
  }
  bool link_in_row = false;
  for (int i = n_default_compilers; i < n_compilers; i++) {
    link_in_row |= compilers[i].spec == link_command_spec;
    std::free(const_cast<char *>(compilers[i].suffix));
    std::free(const_cast<char *>(compilers[i].spec));
  }
  if (link_command_spec != saved_link_command && !link_in_row)
    std::free(const_cast<char *>(link_command_spec));

  for (int i = 0; i < n_saved; i++) {
    saved_spec &s = saved[i];
    s.sl->next = s.next;
    *s.sl->ptr_spec = s.value;
    s.sl->user_p = s.user_p;
    s.sl->alloc_p = s.alloc_p;
  }
  specs = saved_head;
  link_command_spec = saved_link_command;
  n_compilers = n_default_compilers;
  std::memcpy(compilers, default_compilers, sizeof(compiler) * (n_default_compilers + 1));
  specs_nesting_depth = 0;
}

#endif
