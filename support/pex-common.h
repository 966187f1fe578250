// Running a pipeline of child processes and collecting their statuses and
// CPU times.  A pex_obj holds one pipeline: stages are started in order
// with pex_run, each stage's standard output feeding the next stage's
// standard input through a pipe or a temporary file.  The operations that
// touch processes and descriptors go through a pex_funcs back end.
#ifndef XOL_SUPPORT_PEX_COMMON_H
#define XOL_SUPPORT_PEX_COMMON_H

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Creation flags (pex_init).
enum {
  PEXF_RECORD_TIMES = 0x1,  // record each child's CPU times
  PEXF_USE_PIPES = 0x2,     // connect stages by pipes, not temporary files
  PEXF_SAVE_TEMPS = 0x4     // keep the temporary files between stages
};

// Stage flags (pex_run).
enum {
  PEXF_LAST = 0x1,              // last stage: output to the named file or stdout
  PEXF_SEARCH = 0x2,            // search the executable in PATH
  PEXF_SUFFIX = 0x4,            // the output name is a suffix joined to tempbase
  PEXF_STDERR_TO_STDOUT = 0x8,  // standard error goes where standard output goes
  PEXF_BINARY_INPUT = 0x10,
  PEXF_BINARY_OUTPUT = 0x20,
  PEX_STDERR_TO_PIPE = 0x40,  // standard error to a pipe read with pex_read_err
  PEXF_BINARY_ERROR = 0x80,
  PEXF_STDOUT_APPEND = 0x100,  // append to the named output file
  PEXF_STDERR_APPEND = 0x200   // append to the error file
};

struct pex_time {
  std::uint64_t user_seconds;
  std::uint64_t user_microseconds;
  std::uint64_t system_seconds;
  std::uint64_t system_microseconds;
};

struct pex_funcs;

struct pex_obj {
  int flags;
  const char *pname;
  const char *tempbase;
  int next_input;                 // descriptor the next stage reads; -1 after the last
  char *next_input_name;          // file the next stage reads, with temporary files
  int next_input_name_allocated;  // next_input_name is owned here
  int stderr_pipe;                // read end of a stage's standard-error pipe, or -1
  int count;                      // children started
  pid_t *children;
  int *status;
  pex_time *time;
  int number_waited;
  std::FILE *input_file;
  std::FILE *read_output;
  std::FILE *read_err;
  int remove_count;
  char **remove;  // temporary files removed by pex_free
  const pex_funcs *funcs;
  void *sysdep;
};

// The back-end operations.  Failures return a negative number (or null)
// with errno set, except where an errmsg/err pair is passed.
struct pex_funcs {
  int (*open_read)(pex_obj *, const char *name, int binary);
  int (*open_write)(pex_obj *, const char *name, int binary, int append);
  pid_t (*exec_child)(pex_obj *, int flags, const char *executable, char *const *argv,
                      char *const *env, int in, int out, int errdes, int toclose,
                      const char **errmsg, int *err);
  int (*close)(pex_obj *, int fd);
  pid_t (*wait)(pex_obj *, pid_t pid, int *status, pex_time *time, int done, const char **errmsg,
                int *err);
  int (*pipe)(pex_obj *, int *p, int binary);
  std::FILE *(*fdopenr)(pex_obj *, int fd, int binary);
  std::FILE *(*fdopenw)(pex_obj *, int fd, int binary);
  void (*cleanup)(pex_obj *);
};

// A new pipeline with the POSIX back end; never null.
pex_obj *pex_init(int flags, const char *pname, const char *tempbase);
// The same with any back end.
pex_obj *pex_init_common(int flags, const char *pname, const char *tempbase, const pex_funcs *funcs);

// Starts the next stage.  Null on success; on failure a static text naming
// the failed step, with the system error number (or 0) in *err.
const char *pex_run(pex_obj *obj, int flags, const char *executable, char *const *argv,
                    const char *outname, const char *errname, int *err);
const char *pex_run_in_environment(pex_obj *obj, int flags, const char *executable,
                                   char *const *argv, char *const *env, const char *outname,
                                   const char *errname, int *err);

// A stream into which the caller writes the first stage's input.
std::FILE *pex_input_file(pex_obj *obj, int flags, const char *in_name);
// A pipe whose read end becomes the first stage's input (pipes mode only).
std::FILE *pex_input_pipe(pex_obj *obj, int binary);
// The output of the last stage when it was not started with PEXF_LAST.
std::FILE *pex_read_output(pex_obj *obj, int binary);
// The standard-error pipe of a PEX_STDERR_TO_PIPE stage.
std::FILE *pex_read_err(pex_obj *obj, int binary);

// Waits for the children (once) and copies count wait statuses in start
// order; entries beyond the children are zero.  1, or 0 when a wait failed.
int pex_get_status(pex_obj *obj, int count, int *vector);
// The same for CPU times; 0 without PEXF_RECORD_TIMES.
int pex_get_times(pex_obj *obj, int count, pex_time *vector);
// Closes what is open, terminates and reaps children never collected,
// removes the temporary files and frees the object.
void pex_free(pex_obj *obj);

#endif
