// What the walk fixture and its shared object record of a walk, and the
// checks on it.  The callback stores into static memory only, so that a
// walk needs no heap.
#ifndef XOL_TESTS_BACKTRACE_WALK_FRAMES_H
#define XOL_TESTS_BACKTRACE_WALK_FRAMES_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

struct walk_frame {
  uintptr_t pc;
  const char *file;
  int line;
  const char *func;
};

struct walk_log {
  walk_frame frames[64];
  int count;
  int stop_at;  // the callback's result is non-zero on this call
  int errors;
  char first_error[200];
  int expect_line[8];  // filled by the functions after the walk
};

// Keeps the calls to the walk from becoming tail calls.
inline volatile int walk_sink;

inline int walk_collect(void *data, uintptr_t pc, const char *filename,
                        int lineno, const char *function) {
  walk_log *log = static_cast<walk_log *>(data);
  if (log->count < 64)
    log->frames[log->count] = walk_frame{pc, filename, lineno, function};
  ++log->count;
  if (log->stop_at != 0 && log->count == log->stop_at)
    return log->count;
  return 0;
}

inline void walk_error(void *data, const char *msg, int errnum) {
  walk_log *log = static_cast<walk_log *>(data);
  if (log == NULL)
    return;
  if (log->errors++ == 0)
    snprintf(log->first_error, sizeof log->first_error, "%s (%d)", msg, errnum);
}

inline int walk_expect(bool ok, const char *what) {
  if (!ok)
    printf("FAIL: %s\n", what);
  return ok ? 0 : 1;
}

// The first N frames are NAMES[i] in a file ending in FILE at the
// recorded lines; frames 1 and 2 (an inlined call and its caller) share
// their address.
inline int walk_check(const walk_log *log, const char *const *names, int n,
                      const char *file, int print) {
  int fails = 0;
  if (print) {
    for (int i = 0; i < log->count && i < 64; ++i)
      printf("frame %d %#lx %s %s:%d\n", i, static_cast<unsigned long>(log->frames[i].pc),
             log->frames[i].func ? log->frames[i].func : "??",
             log->frames[i].file ? log->frames[i].file : "??", log->frames[i].line);
    if (log->errors)
      printf("error: %s\n", log->first_error);
  }
  fails += walk_expect(log->errors == 0, "an error was reported");
  fails += walk_expect(log->count >= n, "too few frames");
  for (int i = 0; i < n && i < log->count; ++i) {
    const walk_frame &f = log->frames[i];
    char what[100];
    snprintf(what, sizeof what, "frame %d is %s", i, names[i]);
    size_t fl = f.file ? strlen(f.file) : 0, want = strlen(file);
    fails += walk_expect(f.func != NULL && strcmp(f.func, names[i]) == 0 &&
                             fl >= want && strcmp(f.file + fl - want, file) == 0 &&
                             f.line == log->expect_line[i],
                         what);
  }
  if (n >= 3)
    fails += walk_expect(log->frames[1].pc == log->frames[2].pc,
                         "the inlined call and its caller share their address");
  return fails;
}

#endif
