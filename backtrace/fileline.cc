// Finding and reading the executable once, then answering lookups.
#include "backtrace/fileline.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "backtrace/posix.h"

// Finds the running program's executable, has it read once and keeps the resulting lookup
// functions in the state, through which later queries are answered. Both public lookups first run
// the initializer, which returns at once when the state already holds a line lookup function or a
// recorded failure. A failure is permanent for that state: no later call tries the files again.
// When the state is threaded, these shared fields are read and written with atomics instead of
// plain accesses.
static int fileline_initialize(backtrace_state *state,
                               backtrace_error_callback error_callback,
                               void *data) {
  int failed;
  fileline fn;
  if (!state->threaded) {
    failed = state->fileline_initialization_failed;
    fn = state->fileline_fn;
  } else {
    // Acquire pairs with the release stores below: a thread that sees the function pointer also
    // sees what was written before it was stored.
    failed = __atomic_load_n(&state->fileline_initialization_failed,
                             __ATOMIC_ACQUIRE);
    fn = __atomic_load_n(&state->fileline_fn, __ATOMIC_ACQUIRE);
  }
  if (failed) {
    error_callback(data, "failed to read executable information", -1);
    return 0;
  }
  if (fn != NULL)
    return 1;

  // Candidates in order; a missing one is passed over silently.
  int descriptor = -1;
  int called_error_callback = 0;
  const char *filename = NULL;
  // Declared outside the loop because filename may still point here when backtrace_initialize
  // runs. The longest result is 6 + 20 + 13 characters plus the terminator, 40 bytes.
  char buf[64];
  for (int pass = 0; pass < 4; ++pass) {
    switch (pass) {
    case 0:
      filename = state->filename;
      break;
    case 1:
      filename = "/proc/self/exe";
      break;
    case 2:
      filename = "/proc/curproc/file";
      break;
    default:
      snprintf(buf, sizeof buf, "/proc/%ld/object/a.out",
               static_cast<long>(getpid()));
      filename = buf;
      break;
    }
    if (filename == NULL)
      continue;
    int does_not_exist;
    descriptor = backtrace_open(filename, error_callback, data, &does_not_exist);
    // Only a missing file moves the search on. One that exists but cannot be opened ends it, and
    // the flag prevents a second report below.
    if (descriptor < 0 && !does_not_exist) {
      called_error_callback = 1;
      break;
    }
    if (descriptor >= 0)
      break;
  }

  if (descriptor < 0) {
    if (!called_error_callback) {
      if (state->filename != NULL)
        error_callback(data, state->filename, ENOENT);
      else
        error_callback(data, "libcloma could not find executable to open", 0);
    }
    failed = 1;
  }

  // The short circuit keeps a descriptor of -1 from reaching the reader.
  if (!failed &&
      !backtrace_initialize(state, filename, descriptor, error_callback, data,
                            &fn))
    failed = 1;

  if (failed) {
    if (!state->threaded)
      state->fileline_initialization_failed = 1;
    else
      __atomic_store_n(&state->fileline_initialization_failed, 1,
                       __ATOMIC_RELEASE);
    return 0;
  }

  if (!state->threaded)
    state->fileline_fn = fn;
  else
    __atomic_store_n(&state->fileline_fn, fn, __ATOMIC_RELEASE);
  return 1;
}

int backtrace_pcinfo(backtrace_state *state, uintptr_t pc,
                     backtrace_full_callback callback,
                     backtrace_error_callback error_callback, void *data) {
  if (!fileline_initialize(state, error_callback, data))
    return 0;
  fileline fn = state->threaded
                    ? __atomic_load_n(&state->fileline_fn, __ATOMIC_ACQUIRE)
                    : state->fileline_fn;
  return fn(state, pc, callback, error_callback, data);
}

int backtrace_syminfo(backtrace_state *state, uintptr_t addr,
                      backtrace_syminfo_callback callback,
                      backtrace_error_callback error_callback, void *data) {
  if (!fileline_initialize(state, error_callback, data))
    return 0;
  syminfo fn = state->threaded
                   ? __atomic_load_n(&state->syminfo_fn, __ATOMIC_ACQUIRE)
                   : state->syminfo_fn;
  // With no symbol lookup installed, neither callback runs and the result is still 1, so 1 means
  // initialized, not found.
  if (fn != NULL)
    fn(state, addr, callback, error_callback, data);
  return 1;
}
