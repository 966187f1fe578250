// The run's outputs: the -o file and the dependency rule's file (-MF, or
// the .d name of -MD and -MMD), their check against the files the run
// reads, and the closing and check of every stream the run writes.
// State owned here: the file outputs being written, each with the
// temporary that stands for it until the end of the run (open_output
// adds one, close_output closes its stream, end_outputs puts it in place
// or removes it); the names of the temporaries as the signal handler
// reads them; the files the run read; the first error number of each
// stream whose write failed.
//
// An output that is a regular file, or that does not exist yet, is
// written to a temporary in its own directory, renamed onto the output's
// name at the end of a run that succeeded: every file the run reads, a
// header included late among them, is read as it was before the run, and
// the output appears whole at the end.  A run that fails for any reason
// (its status is not 0: an error, a fatal error, a write error, a main
// file that cannot be read, a usage error, an internal error) removes its
// temporaries and leaves those outputs as they were, so that no build
// tool takes a partial file for a current one; so does a run stopped by
// SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE, which then ends by that
// signal.  The temporary takes the permission bits of the file it
// replaces (a new one those of any new file, 0666 less the umask); where
// the output may be written but not replaced (another user's file in a
// sticky directory), the text is copied into it at the end instead.  An
// output reached through a symbolic link replaces the file the link
// names, and the link stays.
//
// Anything else is written directly, as it is opened: a device, a pipe, a
// file the run may not write, one whose directory takes no new file, and
// a symbolic link that names no file (which makes that file).
// An output that is the file open as standard output or standard error
// is written through that stream, at its offset and in its append mode.
//
// An output that is one of the files the run reads before it writes (the
// main file, standard input when it is a regular file, the -include,
// -imacros and --default-include files as named, the --pch-restore list),
// by device and inode so that a link to it counts, is refused before
// anything is written; one that is a file the run read (any header it
// entered) is refused before it is put in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cpp/cpp-run.h"
#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/lbasename.h"
#include "support/stream-check.h"
#include "support/xstrdup.h"

namespace cpp_run {

namespace {

// A file output written through a temporary.
struct file_output {
  FILE *stream;        // null once closed
  std::string name;    // as given, for messages
  std::string target;  // the name it is renamed onto
  std::string temp;    // the temporary
};

std::vector<file_output> file_outputs;
bool exit_hook_set = false;

// ---------------------------------------------------------------------------
// The temporaries as the signal handler sees them.

// A run writes at most two outputs through temporaries (the -o file and
// the rule's file); a slot more or two costs nothing.
const int max_temporaries = 4;

// Copies of the temporaries' names, made before each file is created and
// freed after it is gone.  Changed only with the stopping signals blocked,
// so that the handler never reads a slot half written.
char *temp_slots[max_temporaries];
int temps_held = 0;

const int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
const int n_stopping_signals = sizeof stopping_signals / sizeof stopping_signals[0];
// The dispositions found when the handler went in, put back when the last
// temporary goes (the fuzz targets run many runs in one process).
struct sigaction saved_actions[n_stopping_signals];
bool handler_installed[n_stopping_signals];

sigset_t stopping_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : stopping_signals)
    sigaddset(&set, sig);
  return set;
}

// Blocks the stopping signals for its lifetime.
class signal_block {
 public:
  signal_block() {
    sigset_t set = stopping_set();
    sigprocmask(SIG_BLOCK, &set, &m_old);
  }
  ~signal_block() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
  signal_block(const signal_block &) = delete;
  signal_block &operator=(const signal_block &) = delete;

 private:
  sigset_t m_old;
};

// Async-signal-safe calls only: unlink, sigaction, sigprocmask, raise.
void remove_temporaries_and_stop(int sig) {
  for (char *name : temp_slots)
    if (name != nullptr)
      unlink(name);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// A signal the run was started with ignored stays ignored: the user
// asked not to be stopped by it (nohup, a background job).
void install_handler() {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = remove_temporaries_and_stop;
  act.sa_mask = stopping_set();
  for (int i = 0; i < n_stopping_signals; i++) {
    handler_installed[i] = false;
    if (sigaction(stopping_signals[i], nullptr, &saved_actions[i]) != 0 || saved_actions[i].sa_handler == SIG_IGN)
      continue;
    handler_installed[i] = sigaction(stopping_signals[i], &act, nullptr) == 0;
  }
}

void restore_handlers() {
  for (int i = 0; i < n_stopping_signals; i++)
    if (handler_installed[i])
      sigaction(stopping_signals[i], &saved_actions[i], nullptr);
}

// Creates the temporary NAME for writing, its name in a slot first; -1
// with errno set when it cannot (EEXIST: the name is taken).
int create_temporary(const std::string &name, mode_t mode) {
  signal_block block;
  int slot = 0;
  while (slot < max_temporaries && temp_slots[slot] != nullptr)
    slot++;
  if (slot == max_temporaries) {
    errno = EMFILE;
    return -1;
  }
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0)
    return -1;
  temp_slots[slot] = xstrdup(name.c_str());
  if (temps_held++ == 0)
    install_handler();
  return fd;
}

// The temporary NAME is gone (removed or renamed): its slot is freed.
void forget_temporary(const std::string &name) {
  for (char *&slot : temp_slots)
    if (slot != nullptr && name == slot) {
      std::free(slot);
      slot = nullptr;
      if (--temps_held == 0)
        restore_handlers();
      return;
    }
}

void remove_temporary(const std::string &name) {
  signal_block block;
  unlink(name.c_str());
  forget_temporary(name);
}

// ---------------------------------------------------------------------------
// Opening an output.

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool open_on(int fd, const struct stat &st) {
  struct stat s;
  return fstat(fd, &s) == 0 && same_file(s, st);
}

// The name a temporary for the output NAME is renamed onto, or empty when
// NAME is written directly; *OLD holds the status of the file it replaces
// and *EXISTS whether there is one.
std::string replaced_name(const char *name, struct stat *old, bool *exists) {
  struct stat link;
  *exists = stat(name, old) == 0;
  if (!*exists) {
    // A link that names no file is written through, which makes its file.
    return errno == ENOENT && lstat(name, &link) != 0 ? name : "";
  }
  if (!S_ISREG(old->st_mode) || access(name, W_OK) != 0)
    return "";
  if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
    char *real = realpath(name, nullptr);
    if (real == nullptr)
      return "";
    std::string target = real;
    std::free(real);
    return target;
  }
  return name;
}

// The N-th candidate name of the temporary for TARGET: in its directory,
// hidden, with the process's number.
std::string temp_name(const std::string &target, unsigned n) {
  std::size_t slash = target.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, base) + "." + target.substr(base) + "." + std::to_string(getpid()) + "." + std::to_string(n) +
         ".tmp";
}

// The standard stream whose descriptor has the file NAME open, or null.
FILE *standard_stream_of(const char *name) {
  struct stat st;
  if (stat(name, &st) != 0)
    return nullptr;
  if (open_on(1, st))
    return stdout;
  if (open_on(2, st))
    return stderr;
  return nullptr;
}

// Opens the output NAME for writing: the standard stream that has it
// open, a temporary when NAME is replaced, else NAME itself.  Null with
// errno set when it cannot be opened.
FILE *open_output(const char *name) {
  if (FILE *standard = standard_stream_of(name))
    return standard;
  struct stat old;
  bool exists;
  std::string target = replaced_name(name, &old, &exists);
  // The temporary is created with the mode the output keeps, so that it
  // is never more open than the file it replaces.
  mode_t mode = exists ? (old.st_mode & 0777) : 0666;
  for (unsigned n = 0; !target.empty() && n < 100; n++) {
    std::string temp = temp_name(target, n);
    int fd = create_temporary(temp, mode);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0)
      break;
    // The umask narrowed what open gave; the old file's bits are kept.
    if (exists)
      fchmod(fd, mode);
    FILE *f = fdopen(fd, "w");
    if (f == nullptr) {
      close(fd);
      remove_temporary(temp);
      break;
    }
    if (!exit_hook_set) {
      // Any exit that passes the run's end by (an internal error,
      // exhausted memory) is a failure: the outputs stay as they were.
      std::atexit(discard_outputs);
      exit_hook_set = true;
    }
    file_outputs.push_back({f, name, target, temp});
    return f;
  }
  return std::fopen(name, "w");
}

// ---------------------------------------------------------------------------
// The files the run reads.

// The files the run read, by device and inode, each with the name it was
// reached by first.  Cleared by start_outputs.
std::map<std::pair<dev_t, ino_t>, std::string> files_read;

// The files the run reads before it writes, as named.
std::vector<const char *> known_inputs(const run &r) {
  std::vector<const char *> inputs;
  if (r.file != nullptr && std::strcmp(r.file, "-") != 0)
    inputs.push_back(r.file);
  if (r.act != ACT_TEXT)
    return inputs;
  for (const auto &op : r.macro_ops)
    if (op.first == 'i')
      inputs.push_back(op.second);
  inputs.insert(inputs.end(), r.includes.begin(), r.includes.end());
  inputs.insert(inputs.end(), r.default_includes.begin(), r.default_includes.end());
  if (r.pch_restore != nullptr)
    inputs.push_back(r.pch_restore);
  return inputs;
}

// The file -MD and -MMD write without -MF.
std::string default_deps_name(const run &r) {
  std::string name = r.output ? r.output : lbasename(std::strcmp(r.file, "-") == 0 ? "stdin" : r.file);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > name.size() - std::strlen(lbasename(name.c_str())))
    name.resize(dot);
  return name + ".d";
}

// The file the rule goes to, in *BUF; null when it goes to standard
// output or to the -o stream.
const char *deps_file_name(const run &r, std::string *buf) {
  if (r.deps_file != nullptr)
    return std::strcmp(r.deps_file, "-") == 0 ? nullptr : r.deps_file;
  if (r.deps_only)
    return nullptr;
  *buf = default_deps_name(r);
  return buf->c_str();
}

void report_same_file(const char *input) { error("input file %qs is the same as output file", input); }

// False after reporting each output that is one of the run's inputs.
bool outputs_clear_of_inputs(const run &r) {
  std::vector<const char *> outputs;
  if (r.output != nullptr)
    outputs.push_back(r.output);
  std::string deps_buf;
  const char *deps_name = r.act == ACT_TEXT && r.deps_wanted ? deps_file_name(r, &deps_buf) : nullptr;
  if (deps_name != nullptr)
    outputs.push_back(deps_name);
  std::vector<const char *> inputs = known_inputs(r);
  // Standard input that is a regular file is read as the main file.
  struct stat in_st;
  bool stdin_file = r.file != nullptr && std::strcmp(r.file, "-") == 0 && fstat(0, &in_st) == 0 &&
                    S_ISREG(in_st.st_mode);
  bool clear = true;
  for (const char *output : outputs) {
    struct stat out;
    if (stat(output, &out) != 0 || !S_ISREG(out.st_mode))
      continue;
    if (stdin_file && same_file(in_st, out)) {
      report_same_file("<stdin>");
      clear = false;
      continue;
    }
    for (const char *input : inputs) {
      struct stat in;
      if (stat(input, &in) == 0 && same_file(in, out)) {
        report_same_file(input);
        clear = false;
        break;
      }
    }
  }
  return clear;
}

// ---------------------------------------------------------------------------
// Closing and putting in place.

// The first error number of each stream whose write failed, taken when
// the failure was seen: later calls (the stat of an output being opened, a
// header looked for) set errno again before the stream is checked.
std::vector<std::pair<FILE *, int>> kept_errors;

// The error kept for F, forgotten; 0 when none was.
int take_kept_error(FILE *f) {
  for (std::size_t i = 0; i < kept_errors.size(); i++)
    if (kept_errors[i].first == f) {
      int e = kept_errors[i].second;
      kept_errors.erase(kept_errors.begin() + (long)i);
      return e;
    }
  return 0;
}

// Writes what the temporary of O holds into its target itself: for a
// target the run may write but not replace.  False with errno set when a
// read or a write fails.
bool copy_into_place(const file_output &o) {
  int in = open(o.temp.c_str(), O_RDONLY);
  if (in < 0)
    return false;
  int out = open(o.target.c_str(), O_WRONLY | O_TRUNC);
  bool ok = out >= 0;
  static char buf[64 * 1024];
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buf + done, (std::size_t)(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
  }
  int e = errno;
  if (out >= 0 && close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  close(in);
  errno = e;
  return ok;
}

// Puts O's temporary in place of its target; false after reporting when
// it cannot, and the temporary is removed either way.
bool put_in_place(const file_output &o) {
  signal_block block;
  if (std::rename(o.temp.c_str(), o.target.c_str()) == 0) {
    forget_temporary(o.temp);
    return true;
  }
  int e = errno;
  bool ok = false;
  if (e == EPERM || e == EACCES) {
    ok = copy_into_place(o);
    e = errno;
  }
  unlink(o.temp.c_str());
  forget_temporary(o.temp);
  if (!ok)
    std::fprintf(stderr, "cpp-run: %s: %s\n", o.name.c_str(), std::strerror(e));
  return ok;
}

// ---------------------------------------------------------------------------
// The files the run enters.

void (*chained_file_change)(cpp_reader *, const line_map_ordinary *);

void note_and_chain_file_change(cpp_reader *pfile, const line_map_ordinary *map) {
  note_entered_file(pfile, map);
  if (chained_file_change != nullptr)
    chained_file_change(pfile, map);
}

}  // namespace

// ---------------------------------------------------------------------------
// The interface.

void note_entered_file(cpp_reader *pfile, const line_map_ordinary *map) {
  if (map == nullptr || map->reason != LC_ENTER)
    return;
  cpp_buffer *buffer = cpp_get_buffer(pfile);
  _cpp_file *file = buffer ? cpp_get_file(buffer) : nullptr;
  if (file == nullptr)
    return;
  const struct stat *st = _cpp_get_file_stat(file);
  const char *path = cpp_get_path(file);
  files_read.emplace(std::make_pair(st->st_dev, st->st_ino), *path != '\0' ? path : "<stdin>");
}

void watch_entered_files(cpp_callbacks *cb) {
  chained_file_change = cb->file_change;
  cb->file_change = note_and_chain_file_change;
}

bool start_outputs(const run &r) {
  files_read.clear();
  kept_errors.clear();
  if (!outputs_clear_of_inputs(r))
    return false;
  if (r.output != nullptr && (out_stream = open_output(r.output)) == nullptr) {
    std::fprintf(stderr, "cpp-run: %s: %s\n", r.output, std::strerror(errno));
    out_stream = stdout;
    return false;
  }
  return true;
}

FILE *open_deps_stream(const run &r, std::string *name) {
  std::string buf;
  const char *file = deps_file_name(r, &buf);
  if (file == nullptr) {
    if (r.deps_file != nullptr)
      return stdout;
    if (r.output)
      *name = r.output;
    return out_stream;
  }
  *name = file;
  FILE *f = open_output(file);
  if (f == nullptr)
    std::fprintf(stderr, "cpp-run: cannot write the dependency rule to %s: %s\n", name->c_str(), std::strerror(errno));
  return f;
}

void keep_write_error(FILE *f) {
  if (f == nullptr || !std::ferror(f))
    return;
  for (const auto &k : kept_errors)
    if (k.first == f)
      return;
  kept_errors.push_back({f, errno != 0 ? errno : EIO});
}

// Flushes F and says whether a write to it failed, reporting the failure
// under NAME (null: standard output; on standard error there is nowhere
// to report it).  F is closed unless it is a standard stream, whose error
// is cleared for a later run in the same process.
bool close_output(FILE *f, const char *name) {
  if (f == out_stream)
    flush_text();
  keep_write_error(f);
  int e = 0;
  bool failed = stream_write_failed(f, &e);
  int kept = take_kept_error(f);
  if (kept != 0)
    e = kept;
  file_output *o = nullptr;
  for (file_output &p : file_outputs)
    if (p.stream == f)
      o = &p;
  if (f == stdout || f == stderr) {
    std::clearerr(f);
  } else if (std::fclose(f) != 0 && !failed) {
    failed = true;
    e = errno;
  }
  if (o != nullptr)
    o->stream = nullptr;
  if (failed && f != stderr) {
    if (name)
      std::fprintf(stderr, "cpp-run: %s: %s\n", name, std::strerror(e));
    else
      std::fprintf(stderr, "cpp-run: writing standard output: %s\n", std::strerror(e));
  }
  return failed;
}

void close_open_outputs() {
  for (std::size_t i = file_outputs.size(); i-- > 0;)
    if (file_outputs[i].stream != nullptr)
      close_output(file_outputs[i].stream, file_outputs[i].name.c_str());
}

bool outputs_clear_of_files_read() {
  bool clear = true;
  for (const file_output &o : file_outputs) {
    struct stat st;
    if (stat(o.target.c_str(), &st) != 0)
      continue;
    auto found = files_read.find(std::make_pair(st.st_dev, st.st_ino));
    if (found != files_read.end()) {
      report_same_file(found->second.c_str());
      clear = false;
    }
  }
  return clear;
}

int end_outputs(int status) {
  if (status != 0) {
    discard_outputs();
    return status;
  }
  bool failed = false;
  for (const file_output &o : file_outputs) {
    if (o.stream != nullptr)
      std::fclose(o.stream);
    if (!put_in_place(o))
      failed = true;
  }
  file_outputs.clear();
  files_read.clear();
  return failed ? 1 : 0;
}

void discard_outputs() {
  for (const file_output &o : file_outputs) {
    if (o.stream != nullptr) {
      take_kept_error(o.stream);
      std::fclose(o.stream);
      // The text printer's exit hook writes to it no more.
      if (o.stream == out_stream)
        out_stream = nullptr;
    }
    remove_temporary(o.temp);
  }
  file_outputs.clear();
  files_read.clear();
}

}  // namespace cpp_run
