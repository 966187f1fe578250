// The reader's own memory: a page allocator with a short free list, and
// growable vectors on top of it.  Nothing here uses the C library's heap.
#ifndef XOL_BACKTRACE_MMAP_H
#define XOL_BACKTRACE_MMAP_H

#include "backtrace/state.h"

// A growable array of bytes.
struct backtrace_vector {
  void *base;   // start
  size_t size;  // bytes in use
  size_t alc;   // bytes allocated after the used part
};

// NULL on failure ("mmap" reported unless ERROR_CALLBACK is NULL).
void *backtrace_alloc(backtrace_state *state, size_t size,
                      backtrace_error_callback error_callback, void *data);

// Gives back a block; SIZE is the size that was asked for.
void backtrace_free(backtrace_state *state, void *addr, size_t size,
                    backtrace_error_callback error_callback, void *data);

// The address of SIZE new bytes at the end of VEC, or NULL.
void *backtrace_vector_grow(backtrace_state *state, size_t size,
                            backtrace_error_callback error_callback, void *data,
                            backtrace_vector *vec);

// Returns the vector's data and leaves it empty, positioned after the
// finished part; its spare room stays available for more growth.
void *backtrace_vector_finish(backtrace_state *state, backtrace_vector *vec,
                              backtrace_error_callback error_callback,
                              void *data);

// Gives the spare room back to the allocator; returns 1.
int backtrace_vector_release(backtrace_state *state, backtrace_vector *vec,
                             backtrace_error_callback error_callback,
                             void *data);

// For tests that must account for every page: when set, told of each
// mapping the reader makes and of each range it unmaps.  The program never
// sets it.
struct backtrace_mapping_observer {
  void (*mapped)(void *addr, size_t len);
  void (*unmapped)(void *addr, size_t len);
};
extern const backtrace_mapping_observer *backtrace_mapping_observer_hook;

// mmap and munmap as the reader calls them (they tell the observer).
void *backtrace_sys_mmap(void *addr, size_t len, int prot, int flags, int fd,
                         long long offset);
int backtrace_sys_munmap(void *addr, size_t len);

#endif
