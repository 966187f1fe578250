// A program that walks its own stack with the backtrace reader and checks
// what it reports: main -> a_fn -> b_fn (always inlined) -> c_fn, with
// each frame's line taken from __LINE__ at its call.  Built with DWARF 4,
// as fixed-address and as position-independent executable; with "lib" the
// walk runs inside a shared object that the program loads.
//
// Usage: walk_fixture MODE [LIB]
//   walk     check the frames of a full walk
//   fallback as walk, with a state naming a missing executable
//   stop3    the callback stops the walk on its third call
//   noheap   no call of the C heap during a walk with a fresh state
//   noalloc  no memory at all: every frame has its address only
//   threads  two threads walk at once with a threaded state
//   lib      as walk, inside the shared object LIB
// Prints "ok" and exits 0 when every check holds.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "backtrace/backtrace.h"
#include "tests/backtrace/walk_frames.h"

static backtrace_state *state;

// With "noheap", every allocation from the C heap is counted.
static volatile int walk_heap_trap;
static volatile int walk_heap_calls;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WALK_UNDER_ASAN 1
#endif
#endif

#ifndef WALK_UNDER_ASAN
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *__libc_memalign(size_t, size_t);

extern "C" void *malloc(size_t n) {
  if (walk_heap_trap)
    walk_heap_calls = walk_heap_calls + 1;
  return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
  if (walk_heap_trap)
    walk_heap_calls = walk_heap_calls + 1;
  return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
  if (walk_heap_trap)
    walk_heap_calls = walk_heap_calls + 1;
  return __libc_realloc(p, n);
}
extern "C" void *memalign(size_t a, size_t n) {
  if (walk_heap_trap)
    walk_heap_calls = walk_heap_calls + 1;
  return __libc_memalign(a, n);
}
extern "C" int posix_memalign(void **p, size_t a, size_t n) {
  if (walk_heap_trap)
    walk_heap_calls = walk_heap_calls + 1;
  *p = __libc_memalign(a, n);
  return *p != NULL ? 0 : ENOMEM;
}
extern "C" void *aligned_alloc(size_t a, size_t n) {
  if (walk_heap_trap)
    walk_heap_calls = walk_heap_calls + 1;
  return __libc_memalign(a, n);
}
#endif

// Open descriptors, from /proc/self/fd.
static int open_descriptors() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char path[64], target[256];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (readlink(path, target, sizeof target) >= 0)
      ++n;
  }
  return n;
}

// Grows the stack now, so that a walk under a memory limit needs no more.
static __attribute__((noinline)) void grow_stack() {
  volatile char buf[256 * 1024];
  for (size_t i = 0; i < sizeof buf; i += 512)
    buf[i] = 0;
}

extern "C" __attribute__((noinline)) int c_fn(walk_log *log) {
  int r = backtrace_full(state, 0, walk_collect, walk_error, log); const int line = __LINE__;
  log->expect_line[0] = line;
  walk_sink = r;
  return r;
}

static inline __attribute__((always_inline)) int b_fn(walk_log *log) {
  int r = c_fn(log); const int line = __LINE__;
  log->expect_line[1] = line;
  return r + 1;
}

extern "C" __attribute__((noinline)) int a_fn(walk_log *log) {
  int r = b_fn(log); const int line = __LINE__;
  log->expect_line[2] = line;
  return r + 1;
}

static __attribute__((noinline)) int walk(walk_log *log) {
  int r = a_fn(log); const int line = __LINE__;
  log->expect_line[3] = line;
  return r;
}

// Static functions carry their linkage names.
static const char *const frame_names[] = {"c_fn", "_ZL4b_fnP8walk_log", "a_fn",
                                          "_ZL4walkP8walk_log"};

static void *thread_walk(void *arg) {
  walk_log *log = static_cast<walk_log *>(arg);
  walk(log);
  return NULL;
}

int main(int argc, char **argv) {
  if (argc < 2)
    return 2;
  const char *mode = argv[1];
  int threaded = strcmp(mode, "threads") == 0;
  // A named executable that does not exist is passed over silently.
  const char *name = strcmp(mode, "fallback") == 0 ? "/nonexistent/walk" : NULL;
  state = backtrace_create_state(name, threaded, walk_error, NULL);
  if (state == NULL)
    return 1;

#ifdef WALK_UNDER_ASAN
  if (strcmp(mode, "noheap") == 0 || strcmp(mode, "noalloc") == 0) {
    printf("unsupported under the address sanitizer\n");
    return 77;
  }
#endif

  static walk_log log;
  int fails = 0;
  if (strcmp(mode, "walk") == 0 || strcmp(mode, "fallback") == 0) {
    int before = open_descriptors();
    walk(&log);
    fails += walk_check(&log, frame_names, 4, "walk_fixture.cc", 1);
    // Every descriptor the reader opened is closed, each once (a second
    // close would have been reported).
    fails += walk_expect(open_descriptors() == before, "walk: a descriptor left open");
    walk_log again;
    memset(&again, 0, sizeof again);
    walk(&again);
    fails += walk_check(&again, frame_names, 4, "walk_fixture.cc", 0);
    fails += walk_expect(open_descriptors() == before, "walk: a descriptor left open");
  } else if (strcmp(mode, "stop3") == 0) {
    log.stop_at = 3;
    int r = walk(&log);
    fails += walk_expect(r == 3 + 1 + 1, "stop3: backtrace_full gives the callback's result");
    fails += walk_expect(log.count == 3, "stop3: three callbacks");
    fails += walk_check(&log, frame_names, 3, "walk_fixture.cc", 1);
  } else if (strcmp(mode, "noheap") == 0) {
    // Warm up the unwinder and standard I/O, then walk with a fresh state
    // while any use of the heap is an error.
    walk(&log);
    state = backtrace_create_state(NULL, 0, walk_error, NULL);
    memset(&log, 0, sizeof log);
    walk_heap_trap = 1;
    walk(&log);
    walk_heap_trap = 0;
    fails += walk_expect(walk_heap_calls == 0, "noheap: the heap was used");
    fails += walk_check(&log, frame_names, 4, "walk_fixture.cc", 1);
  } else if (strcmp(mode, "noalloc") == 0) {
    // No new mapping can be made: frames carry addresses only.
    grow_stack();
    struct rlimit rl, saved;
    getrlimit(RLIMIT_AS, &saved);
    rl = saved;
    rl.rlim_cur = 0;
    if (setrlimit(RLIMIT_AS, &rl) != 0)
      return 1;
    walk(&log);
    setrlimit(RLIMIT_AS, &saved);
    fails += walk_expect(log.count >= 4, "noalloc: at least four frames");
    for (int i = 0; i < log.count; ++i)
      fails += walk_expect(log.frames[i].file == NULL && log.frames[i].func == NULL &&
                               log.frames[i].line == 0 && log.frames[i].pc != 0,
                           "noalloc: a frame with more than its address");
    fails += walk_expect(log.errors == 0, "noalloc: an error was reported");
  } else if (strcmp(mode, "threads") == 0) {
    static walk_log logs[2];
    pthread_t t[2];
    for (int i = 0; i < 2; ++i)
      pthread_create(&t[i], NULL, thread_walk, &logs[i]);
    for (int i = 0; i < 2; ++i) {
      pthread_join(t[i], NULL);
      fails += walk_check(&logs[i], frame_names, 4, "walk_fixture.cc", 0);
    }
  } else if (strcmp(mode, "lib") == 0 && argc > 2) {
    void *h = dlopen(argv[2], RTLD_NOW);
    if (h == NULL) {
      printf("dlopen: %s\n", dlerror());
      return 1;
    }
    typedef int (*entry_fn)(backtrace_state *, walk_log *);
    entry_fn entry = reinterpret_cast<entry_fn>(dlsym(h, "lib_a"));
    if (entry == NULL)
      return 1;
    entry(state, &log);
    static const char *const lib_names[] = {"lib_c", "_ZL5lib_bP8walk_log", "lib_a"};
    fails += walk_check(&log, lib_names, 3, "walk_lib.cc", 1);
  } else {
    return 2;
  }
  if (fails == 0)
    printf("ok\n");
  return fails == 0 ? 0 : 1;
}
