// The backtrace reader's state handle and the lookup functions that the
// format readers install into it.
#ifndef XOL_BACKTRACE_STATE_H
#define XOL_BACKTRACE_STATE_H

#include "backtrace/backtrace.h"

// The file/line lookup installed by the format reader.
typedef int (*fileline)(backtrace_state *state, uintptr_t pc,
                        backtrace_full_callback callback,
                        backtrace_error_callback error_callback, void *data);

// The symbol lookup installed by the format reader.
typedef void (*syminfo)(backtrace_state *state, uintptr_t pc,
                        backtrace_syminfo_callback callback,
                        backtrace_error_callback error_callback, void *data);

// A free block of the allocator; SIZE counts this header too.
struct backtrace_freelist_struct {
  backtrace_freelist_struct *next;
  size_t size;
};

struct backtrace_state {
  const char *filename;  // the executable given at creation, or NULL
  int threaded;          // several threads may use the state
  void *lock;            // reserved for threaded use
  fileline fileline_fn;  // NULL until initialised
  void *fileline_data;
  syminfo syminfo_fn;
  void *syminfo_data;
  int fileline_initialization_failed;  // set once; never retried
  int lock_alloc;                      // allocator lock (threaded use)
  backtrace_freelist_struct *freelist;
};

#endif
