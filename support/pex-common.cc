/*
 * Starts the stages of a child pipeline and keeps its state in pex_obj between calls, leaving
 * process and descriptor work to the back end. Each start consumes the input its predecessor left,
 * a descriptor in next_input or a file name in next_input_name, and leaves the next one there. An
 * input stream must be requested before the first stage starts; output and status come afterwards.
 * The status, time and file-based steps share one wait helper, which moves number_waited up to
 * count. pex_free ends the sequence and releases whatever the object still owns.
 */
#include "support/pex-common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/concat.h"
#include "support/make-temp-file.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

namespace {

const int STDIN_FILE_NO = 0;
const int STDOUT_FILE_NO = 1;
const int STDERR_FILE_NO = 2;
const int READ_PORT = 0;
const int WRITE_PORT = 1;

// Puts name on the list of files pex_free removes; the list takes a copy
// unless allocated says the name is ours to keep.
void pex_add_remove(pex_obj *obj, const char *name, int allocated) {
  // The list owns its strings, because pex_free passes each one to free. Once a name is handed
  // over with allocated set, no one else may free it.
  ++obj->remove_count;
  obj->remove = XRESIZEVEC(char *, obj->remove, obj->remove_count);
  obj->remove[obj->remove_count - 1] = allocated ? (char *)name : xstrdup(name);
}

// The name of a stage's intermediate or input file; see pex_run.  Returns
// the caller's name itself, a new string, or null when none can be made.
char *temp_file(pex_obj *obj, int flags, char *name) {
  if (name == nullptr) {
    // With no name given, the file is created here and closed again, which reserves the name until
    // the stage's output is opened by name. A tempbase of "ccXXXXXX" is used as the template; "cc"
    // first becomes "ccXXXXXX".
    if (obj->tempbase == nullptr)
      return make_temp_file(nullptr);
    std::size_t len = std::strlen(obj->tempbase);
    char *tmpname;
    // mkstemps writes into its template, so it always gets our own copy,
    // never the caller's tempbase.
    if (len >= 6 && std::strcmp(obj->tempbase + len - 6, "XXXXXX") == 0)
      tmpname = xstrdup(obj->tempbase);
    else
      tmpname = concat(obj->tempbase, "XXXXXX", (const char *)nullptr);
    int fd = mkstemps(tmpname, 0);
    if (fd < 0) {
      std::free(tmpname);
      return nullptr;
    }
    close(fd);
    return tmpname;
  }
  if (flags & PEXF_SUFFIX) {
    if (obj->tempbase == nullptr)
      return make_temp_file(name);
    return concat(obj->tempbase, name, (const char *)nullptr);
  }
  return name;
}

// Waits for every child not yet waited for.  Statuses (and times when
// recorded) are kept for all children started so far, whenever some child
// has not been waited for yet.
int pex_get_status_and_time(pex_obj *obj, int done, const char **errmsg, int *err) {
  if (obj->number_waited == obj->count)
    return 1;
  obj->status = XRESIZEVEC(int, obj->status, obj->count);
  // Growing the array leaves the new slots unset, so they are cleared in case a wait fails before
  // storing a status.
  for (int i = obj->number_waited; i < obj->count; i++)
    obj->status[i] = 0;
  if (obj->flags & PEXF_RECORD_TIMES) {
    obj->time = XRESIZEVEC(pex_time, obj->time, obj->count);
    for (int i = obj->number_waited; i < obj->count; i++)
      std::memset(&obj->time[i], 0, sizeof obj->time[i]);
  }
  int ret = 1;
  int i;
  for (i = obj->number_waited; i < obj->count; i++) {
    pex_time *t = (obj->flags & PEXF_RECORD_TIMES) ? &obj->time[i] : nullptr;
    // A failed wait does not stop the loop: the remaining children are still reaped, and errmsg
    // and err describe the last failure.
    if (obj->funcs->wait(obj, obj->children[i], &obj->status[i], t, done, errmsg, err) < 0)
      ret = 0;
  }
  // Children whose wait failed are counted as well, so no child is waited for twice.
  obj->number_waited = i;
  return ret;
}

}  // namespace

pex_obj *pex_init_common(int flags, const char *pname, const char *tempbase, const pex_funcs *funcs) {
  pex_obj *obj = XNEW(pex_obj);
  // Zeroing gives null arrays and zero counts, which the resizing code grows from. pname and
  // tempbase are stored as pointers, so the caller's strings must outlive the object.
  std::memset(obj, 0, sizeof *obj);
  obj->flags = flags;
  obj->pname = pname;
  obj->tempbase = tempbase;
  obj->next_input = STDIN_FILE_NO;
  // Zero would be a valid descriptor, so "no pipe" needs -1.
  obj->stderr_pipe = -1;
  obj->funcs = funcs;
  return obj;
}

const char *pex_run_in_environment(pex_obj *obj, int flags, const char *executable,
                                   char *const *argv, char *const *env, const char *orig_outname,
                                   const char *errname, int *err) {
  const char *errmsg;
  // A value of -1 means not opened yet; the error path relies on it to close only what this call
  // has obtained.
  int in = -1, out = -1, errdes = -1;
  char *outname = (char *)orig_outname;
  int outname_allocated = 0;
  int p[2];
  int toclose;
  pid_t pid;

  // Closing the stream flushes what the caller wrote through pex_input_file, so the first stage
  // finds the complete file when it is opened below.
  if (obj->input_file != nullptr) {
    if (std::fclose(obj->input_file) == EOF) {
      errmsg = "closing pipeline input file";
      goto error;
    }
    obj->input_file = nullptr;
  }

  // Input.
  if (obj->next_input_name != nullptr) {
    // The previous stage wrote a file: it must have finished first.
    if (!pex_get_status_and_time(obj, 0, &errmsg, err))
      goto error;
    in = obj->funcs->open_read(obj, obj->next_input_name, flags & PEXF_BINARY_INPUT);
    if (in < 0) {
      *err = errno;
      errmsg = "open temporary file";
      goto error;
    }
    if (obj->next_input_name_allocated) {
      std::free(obj->next_input_name);
      obj->next_input_name_allocated = 0;
    }
    obj->next_input_name = nullptr;
  } else {
    in = obj->next_input;
    // A stage started with PEXF_LAST left -1 here, so nothing can follow it.
    if (in < 0) {
      *err = 0;
      errmsg = "pipeline already complete";
      goto error;
    }
  }

  // Output.
  if (flags & PEXF_LAST) {
    // A plain name leaves out at -1 and is opened further down. With PEXF_SUFFIX, tempbase "a" and
    // name ".o" give "a.o".
    if (outname == nullptr) {
      out = STDOUT_FILE_NO;
    } else if (flags & PEXF_SUFFIX) {
      outname = concat(obj->tempbase ? obj->tempbase : "", orig_outname, (const char *)nullptr);
      outname_allocated = 1;
    }
    obj->next_input = -1;
  } else if ((obj->flags & PEXF_USE_PIPES) == 0) {
    outname = temp_file(obj, flags, outname);
    if (outname == nullptr) {
      *err = 0;
      errmsg = "could not create temporary file";
      goto error;
    }
    // temp_file returns the caller's own pointer when it made no new string, so comparing pointers
    // tells who must free the name.
    if (outname != orig_outname)
      outname_allocated = 1;
    // The remove list takes over an allocated name, while next_input_name still points to the same
    // string. Clearing the flag keeps the next stage from freeing it a second time.
    if ((obj->flags & PEXF_SAVE_TEMPS) == 0) {
      pex_add_remove(obj, outname, outname_allocated);
      outname_allocated = 0;
    }
    // The name now belongs to the remove list, to us or to the caller.
    obj->next_input_name = outname;
    obj->next_input_name_allocated = outname_allocated;
    outname_allocated = 0;
  } else {
    if (obj->funcs->pipe(obj, p, (flags & PEXF_BINARY_OUTPUT) != 0) < 0) {
      *err = errno;
      errmsg = "pipe";
      goto error;
    }
    out = p[WRITE_PORT];
    obj->next_input = p[READ_PORT];
  }

  // Only named files get here with -1; standard output and a pipe's write end are already set.
  if (out < 0) {
    out = obj->funcs->open_write(obj, outname, (flags & PEXF_BINARY_OUTPUT) != 0,
                                 (flags & PEXF_STDOUT_APPEND) != 0);
    if (out < 0) {
      *err = errno;
      errmsg = "open temporary output file";
      goto error;
    }
  }
  if (outname_allocated) {
    std::free(outname);
    outname_allocated = 0;
  }

  // Standard error.
  if (errname != nullptr && (flags & PEX_STDERR_TO_PIPE) != 0) {
    *err = 0;
    errmsg = "both ERRNAME and PEX_STDERR_TO_PIPE specified.";
    goto error;
  }
  // This holds for every later stage, whatever its flags, until pex_read_err takes the pipe and
  // resets the field to -1.
  if (obj->stderr_pipe != -1) {
    *err = 0;
    errmsg = "PEX_STDERR_TO_PIPE used in the middle of pipeline";
    goto error;
  }
  if (errname == nullptr) {
    if (flags & PEX_STDERR_TO_PIPE) {
      // Reusing p is fine because both ends of the output pipe have already been stored in out and
      // next_input.
      if (obj->funcs->pipe(obj, p, (flags & PEXF_BINARY_ERROR) != 0) < 0) {
        *err = errno;
        errmsg = "pipe";
        goto error;
      }
      errdes = p[WRITE_PORT];
      obj->stderr_pipe = p[READ_PORT];
    } else {
      errdes = STDERR_FILE_NO;
    }
  } else {
    errdes = obj->funcs->open_write(obj, errname, (flags & PEXF_BINARY_ERROR) != 0,
                                    (flags & PEXF_STDERR_APPEND) != 0);
    if (errdes < 0) {
      *err = errno;
      errmsg = "open error file";
      goto error;
    }
  }

  // The child must not hold the read end of its own output pipe.
  toclose = (obj->flags & PEXF_USE_PIPES) ? obj->next_input : -1;

  pid = obj->funcs->exec_child(obj, flags, executable, argv, env, in, out, errdes, toclose, &errmsg, err);
  if (pid < 0)
    goto error;

  // Record the child before closing our copies of its descriptors, so that
  // a failed close never leaves a running child unaccounted for.
  ++obj->count;
  obj->children = XRESIZEVEC(pid_t, obj->children, obj->count);
  obj->children[obj->count - 1] = pid;
  {
    // The parent keeps its own standard streams, marked -1 here. The other descriptors must be
    // closed, since a write end left open in the parent would keep the reader from ever seeing end
    // of file.
    int fds[3] = {in != STDIN_FILE_NO ? in : -1, out != STDOUT_FILE_NO ? out : -1,
                  errdes != STDERR_FILE_NO ? errdes : -1};
    const char *close_err = nullptr;
    // All are closed even after a failure, and the first error is the one reported. The child is
    // already counted by then, so it is still waited for later.
    for (int fd : fds) {
      if (fd >= 0 && obj->funcs->close(obj, fd) < 0 && close_err == nullptr) {
        *err = errno;
        close_err = "close";
      }
    }
    return close_err;
  }

// Read ends of pipes made for this stage are not closed here; they stay in next_input and
// stderr_pipe until pex_free.
error:
  if (in >= 0 && in != STDIN_FILE_NO)
    obj->funcs->close(obj, in);
  if (out >= 0 && out != STDOUT_FILE_NO)
    obj->funcs->close(obj, out);
  if (errdes >= 0 && errdes != STDERR_FILE_NO)
    obj->funcs->close(obj, errdes);
  if (outname_allocated)
    std::free(outname);
  return errmsg;
}

const char *pex_run(pex_obj *obj, int flags, const char *executable, char *const *argv,
                    const char *orig_outname, const char *errname, int *err) {
  // With a null env the POSIX back end leaves environ alone, so the child inherits the parent's
  // environment.
  return pex_run_in_environment(obj, flags, executable, argv, nullptr, orig_outname, errname, err);
}

std::FILE *pex_input_file(pex_obj *obj, int flags, const char *in_name) {
  char *name = (char *)in_name;
  // Refused once a stage has started or another input source has been chosen.
  if (obj->count != 0 || (obj->next_input >= 0 && obj->next_input != STDIN_FILE_NO) ||
      obj->next_input_name != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  name = temp_file(obj, flags, name);
  if (name == nullptr)
    return nullptr;
  std::FILE *f = std::fopen(name, (flags & PEXF_BINARY_OUTPUT) ? "wb" : "w");
  if (f == nullptr) {
    if (name != in_name)
      std::free(name);
    return nullptr;
  }
  obj->input_file = f;
  obj->next_input_name = name;
  obj->next_input_name_allocated = (name != in_name);
  return f;
}

// The stream is not recorded in obj, so the caller must close it; until then the first stage sees
// no end of file. Writing more than the pipe holds before that stage runs would block.
std::FILE *pex_input_pipe(pex_obj *obj, int binary) {
  int p[2];
  if (obj->count > 0 || (obj->flags & PEXF_USE_PIPES) == 0 ||
      (obj->next_input >= 0 && obj->next_input != STDIN_FILE_NO) || obj->next_input_name != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (obj->funcs->pipe(obj, p, binary != 0) < 0)
    return nullptr;
  std::FILE *f = obj->funcs->fdopenw(obj, p[WRITE_PORT], binary);
  if (f == nullptr) {
    // The closes may overwrite errno, and the caller needs the value from the failed fdopenw.
    int saved_errno = errno;
    obj->funcs->close(obj, p[READ_PORT]);
    obj->funcs->close(obj, p[WRITE_PORT]);
    errno = saved_errno;
    return nullptr;
  }
  obj->next_input = p[READ_PORT];
  return f;
}

std::FILE *pex_read_output(pex_obj *obj, int binary) {
  if (obj->next_input_name != nullptr) {
    const char *errmsg;
    int err;
    // A file is complete only once its writer has exited. The pipe branch must not wait, since a
    // child blocked on a full pipe would never finish.
    if (!pex_get_status_and_time(obj, 0, &errmsg, &err)) {
      errno = err;
      return nullptr;
    }
    obj->read_output = std::fopen(obj->next_input_name, binary ? "rb" : "r");
    if (obj->next_input_name_allocated) {
      std::free(obj->next_input_name);
      obj->next_input_name_allocated = 0;
    }
    obj->next_input_name = nullptr;
  } else {
    int o = obj->next_input;
    if (o < 0 || o == STDIN_FILE_NO)
      return nullptr;
    obj->read_output = obj->funcs->fdopenr(obj, o, binary);
    // The stream now owns the descriptor, so pex_free must not close it separately. pex_free
    // closes the stream itself, so the caller must not.
    obj->next_input = -1;
  }
  return obj->read_output;
}

std::FILE *pex_read_err(pex_obj *obj, int binary) {
  int o = obj->stderr_pipe;
  if (o < 0 || o == STDIN_FILE_NO)
    return nullptr;
  obj->read_err = obj->funcs->fdopenr(obj, o, binary);
  obj->stderr_pipe = -1;
  return obj->read_err;
}

// Pipes from the children should be read to the end first, or a child stuck writing to a full one
// keeps this wait from returning.
int pex_get_status(pex_obj *obj, int count, int *vector) {
  if (obj->status == nullptr || obj->number_waited < obj->count) {
    const char *errmsg;
    int err;
    if (!pex_get_status_and_time(obj, 0, &errmsg, &err))
      return 0;
  }
  // With three children and a count of 5, entries 3 and 4 are zeroed and three are copied. With no
  // children status stays null, and the copy is skipped.
  if (count > obj->count) {
    std::memset(vector + obj->count, 0, sizeof(int) * (count - obj->count));
    count = obj->count;
  }
  if (count > 0)
    std::memcpy(vector, obj->status, sizeof(int) * count);
  return 1;
}

int pex_get_times(pex_obj *obj, int count, pex_time *vector) {
  if ((obj->flags & PEXF_RECORD_TIMES) == 0)
    return 0;
  if (obj->time == nullptr || obj->number_waited < obj->count) {
    const char *errmsg;
    int err;
    if (!pex_get_status_and_time(obj, 0, &errmsg, &err))
      return 0;
  }
  if (count > obj->count) {
    std::memset(vector + obj->count, 0, sizeof(pex_time) * (count - obj->count));
    count = obj->count;
  }
  if (count > 0)
    std::memcpy(vector, obj->time, sizeof(pex_time) * count);
  return 1;
}

void pex_free(pex_obj *obj) {
  // Skips both -1 and the initial value 0, which is the parent's own standard input.
  if (obj->next_input > STDIN_FILE_NO)
    obj->funcs->close(obj, obj->next_input);
  if (obj->stderr_pipe > STDIN_FILE_NO)
    obj->funcs->close(obj, obj->stderr_pipe);
  if (obj->input_file != nullptr)
    std::fclose(obj->input_file);
  if (obj->read_output != nullptr)
    std::fclose(obj->read_output);
  if (obj->read_err != nullptr)
    std::fclose(obj->read_err);

  // The pipes are closed before this wait, so a child still writing to one gets an error instead
  // of blocking forever. Passing 1 for done makes the POSIX back end send SIGTERM first, and times
  // are turned off because no one can read them now.
  if (obj->number_waited < obj->count) {
    const char *errmsg;
    int err;
    obj->flags &= ~PEXF_RECORD_TIMES;
    pex_get_status_and_time(obj, 1, &errmsg, &err);
  }

  if (obj->next_input_name_allocated)
    std::free(obj->next_input_name);
  std::free(obj->children);
  std::free(obj->status);
  std::free(obj->time);
  // Files go after the wait, when the children that may be using them have been collected.
  for (int i = 0; i < obj->remove_count; ++i) {
    std::remove(obj->remove[i]);
    std::free(obj->remove[i]);
  }
  std::free(obj->remove);
  // The hook is optional and runs while obj is still allocated, though its arrays are already
  // freed.
  if (obj->funcs->cleanup != nullptr)
    obj->funcs->cleanup(obj);
  std::free(obj);
}
