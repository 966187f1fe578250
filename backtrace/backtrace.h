// The backtrace reader: walks the running stack and turns code addresses
// into function names, source files and lines, from the ELF symbol tables
// and the DWARF debugging information of the program and of the shared
// objects it has loaded.  It takes no memory from the C library's heap, so
// it can run while the heap is damaged.
#ifndef XOL_BACKTRACE_BACKTRACE_H
#define XOL_BACKTRACE_BACKTRACE_H

#include <stddef.h>
#include <stdint.h>

// The reader's handle; made once, lives until the process ends.
struct backtrace_state;

// Told about problems.  ERRNUM > 0 is a system error number to add to MSG;
// 0 means MSG alone; -1 means that no debugging information was found.
typedef void (*backtrace_error_callback)(void *data, const char *msg,
                                         int errnum);

// Called once per frame and once per inlined call inside it, innermost
// first.  FILENAME and FUNCTION may be NULL and LINENO 0 when the
// information is missing.  A non-zero result stops the walk.
typedef int (*backtrace_full_callback)(void *data, uintptr_t pc,
                                       const char *filename, int lineno,
                                       const char *function);

// Called with the symbol that holds PC, or with a NULL SYMNAME.
typedef void (*backtrace_syminfo_callback)(void *data, uintptr_t pc,
                                           const char *symname,
                                           uintptr_t symval,
                                           uintptr_t symsize);

// A new state for the executable FILENAME (NULL: the running program);
// NULL when its memory cannot be had.
backtrace_state *backtrace_create_state(const char *filename, int threaded,
                                        backtrace_error_callback error_callback,
                                        void *data);

// Walks the calling thread's stack, skipping the frame of this function
// and SKIP more; returns the last callback result (0 when the walk ended).
int backtrace_full(backtrace_state *state, int skip,
                   backtrace_full_callback callback,
                   backtrace_error_callback error_callback, void *data);

// Reports PC through CALLBACK; 0 without any call when the executable's
// information cannot be read.
int backtrace_pcinfo(backtrace_state *state, uintptr_t pc,
                     backtrace_full_callback callback,
                     backtrace_error_callback error_callback, void *data);

// Reports the symbol holding ADDR; 1, or 0 when the executable's
// information cannot be read.
int backtrace_syminfo(backtrace_state *state, uintptr_t addr,
                      backtrace_syminfo_callback callback,
                      backtrace_error_callback error_callback, void *data);

// Decodes a section in the ".zdebug" form ("ZLIB", 8-byte big-endian size,
// zlib data).  On success *UNCOMPRESSED is a buffer from the reader's
// allocator; it stays NULL when the data does not decode.  Returns 0 only
// when memory ran out.
int backtrace_uncompress_zdebug(backtrace_state *state,
                                const unsigned char *compressed,
                                size_t compressed_size,
                                backtrace_error_callback error_callback,
                                void *data, unsigned char **uncompressed,
                                size_t *uncompressed_size);

#endif
