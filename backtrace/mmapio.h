// Read-only views of parts of a file.
#ifndef XOL_BACKTRACE_MMAPIO_H
#define XOL_BACKTRACE_MMAPIO_H

#include "backtrace/state.h"

struct backtrace_view {
  const void *data;  // the first requested byte
  void *base;        // start of the mapping
  size_t len;        // length of the mapping
};

// Maps SIZE bytes of DESCRIPTOR from OFFSET; 1, or 0 after reporting
// "mmap" with the error number.
int backtrace_get_view(backtrace_state *state, int descriptor,
                       unsigned long long offset, unsigned long long size,
                       backtrace_error_callback error_callback, void *data,
                       backtrace_view *view);

// Unmaps a view, reporting "munmap" on failure.
void backtrace_release_view(backtrace_state *state, backtrace_view *view,
                            backtrace_error_callback error_callback,
                            void *data);

#endif
