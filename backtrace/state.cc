// Creation of the state handle.
#include "backtrace/state.h"

#include <string.h>

#include "backtrace/mmap.h"

backtrace_state *backtrace_create_state(const char *filename, int threaded,
                                        backtrace_error_callback error_callback,
                                        void *data) {
  // The state's own memory comes from an allocator working on a zeroed
  // stand-in, so the rest of the first page becomes the new free list.
  backtrace_state init;
  memset(&init, 0, sizeof init);
  init.threaded = threaded;
  void *p = backtrace_alloc(&init, sizeof init, error_callback, data);
  if (p == NULL)
    return NULL;
  backtrace_state *state = static_cast<backtrace_state *>(p);
  *state = init;
  state->filename = filename;
  state->threaded = threaded;
  return state;
}
