// The run's outputs: the -o file, the dependency rule's file (-MF, or
// the .d name of -MD and -MMD) and the --pch-save list, their check
// against the files the run reads and against each other, and the closing
// and check of every stream the run writes.
// State owned here: the file outputs being written, each with the
// temporary that stands for it until the end of the run (open_output
// adds one, close_output closes its stream, end_outputs puts it in place
// or removes it); the names of the temporaries as the signal handler
// reads them; the files the run read; the first error number of each
// stream whose write failed; which standard descriptors the run found
// closed.
//
// An output that is a regular file, or that does not exist yet, is
// written to a temporary in its own directory, renamed onto the output's
// name at the end of a run that succeeded: every file the run reads, a
// header included late among them, is read as it was before the run, and
// the output appears whole at the end.  A run that fails for any reason
// (its status is not 0: an error, a fatal error, a write error, a main
// file that cannot be read, a usage error, an internal error) removes its
// temporaries and leaves those outputs as they were, so that no build
// tool takes a partial file for a current one; so does a run ended by any
// signal that can be caught (a crash among them) and that the run found at
// its default action, which then ends by that signal.  The outputs of one run go into place together: a signal that
// comes while they do is acted on after the last.  The temporary takes
// the permission bits of the file it replaces (a new one those of any new
// file, 0666 less the umask).  Where an existing output may be written
// but not replaced (another user's file in a sticky directory), or no
// temporary can be made beside it (a directory the user may not write, no
// free inode), the text is copied into the file at the end instead, from
// a temporary beside it or in the temporary directory ($TMPDIR, else
// /tmp); the copy takes the room for the new text before it changes an
// old byte.  Where no temporary can be made at all, the run fails before
// it writes anything.  An output reached through a symbolic
// link replaces the file the link names, and the link stays.
//
// Anything else is written directly, as it is opened: a device, a pipe, a
// file the run may not write, and a symbolic link that names no file
// (which makes that file).  An output that is the file open as standard
// output or standard error is written through that stream, at its offset
// and in its append mode; so is one named by a standard descriptor that
// the run found closed (/dev/stdout), whose text is then a write error.
//
// An output that is one of the files the run reads before it writes (the
// main file, standard input when it is a regular file, the -include,
// -imacros and --default-include files as named, the --pch-restore list),
// by device and inode so that a link to it counts, or that is the same
// file as another output, is refused before anything is written; one that
// is a file the run read (any header it entered) is refused before it is
// put in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
  std::string target;  // the file the text ends in
  std::string temp;    // the temporary
  bool copied;         // the temporary is elsewhere: its text is copied into the target
};

std::vector<file_output> file_outputs;
bool exit_hook_set = false;

// Which of descriptors 0, 1 and 2 the run found closed and opened on the
// null device: no output may be taken for one of them.
bool standard_closed[3];

// ---------------------------------------------------------------------------
// The temporaries as the signal handler sees them.

// A run writes at most three outputs through temporaries (the -o file,
// the rule's file and the --pch-save list); a slot more costs nothing.
const int max_temporaries = 4;

// Copies of the temporaries' names, each made before its file is created
// and freed after the file is gone.  Changed only with the ending signals
// blocked, so that the handler never reads a slot half written, nor the
// name of a file the run failed to make.
char *temp_slots[max_temporaries];
int temps_held = 0;

// The signals whose default action ends the process and that can be
// caught; the real-time ones (SIGRTMIN to SIGRTMAX) join them in
// ending_set.  A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) ends the
// run as surely as SIGTERM, and SIGXFSZ and SIGXCPU come from limits the
// user set.
const int ending_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                              SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The dispositions found when the handler went in, put back when the last
// temporary goes (the fuzz targets run many runs in one process).
struct sigaction saved_actions[NSIG];
bool handler_installed[NSIG];

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals)
    sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
    sigaddset(&set, sig);
  return set;
}

// Blocks the ending signals for its lifetime.
class signal_block {
 public:
  signal_block() {
    sigset_t set = ending_set();
    sigprocmask(SIG_BLOCK, &set, &m_old);
  }
  ~signal_block() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
  signal_block(const signal_block &) = delete;
  signal_block &operator=(const signal_block &) = delete;

 private:
  sigset_t m_old;
};

// True when an ending signal waits, blocked.
bool ending_signal_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0)
    return false;
  sigset_t ending = ending_set();
  for (int sig = 1; sig < NSIG; sig++)
    if (sigismember(&ending, sig) == 1 && sigismember(&pending, sig) == 1)
      return true;
  return false;
}

// Async-signal-safe calls only: unlink, sigaction, sigprocmask, raise.
// The signal is raised again at its default action, so that the status
// is death by it; a crash raised again from the handler ends the process
// as the crash itself would have.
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

// Only a signal at its default action is hooked.  One the run was
// started with ignored stays ignored: the user asked not to be stopped by
// it (nohup, a background job).  One that already has a handler belongs
// to the program the run is part of (a fuzzer's time limit, a sanitizer's
// crash report), which may not end the process at all.
void install_handler() {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = remove_temporaries_and_stop;
  act.sa_mask = ending_set();
  for (int sig = 1; sig < NSIG; sig++) {
    handler_installed[sig] = false;
    if (sigismember(&act.sa_mask, sig) != 1)
      continue;
    if (sigaction(sig, nullptr, &saved_actions[sig]) != 0 || (saved_actions[sig].sa_flags & SA_SIGINFO) != 0 ||
        saved_actions[sig].sa_handler != SIG_DFL)
      continue;
    handler_installed[sig] = sigaction(sig, &act, nullptr) == 0;
  }
}

void restore_handlers() {
  for (int sig = 1; sig < NSIG; sig++)
    if (handler_installed[sig]) {
      sigaction(sig, &saved_actions[sig], nullptr);
      handler_installed[sig] = false;
    }
}

void free_slot(char *&slot) {
  std::free(slot);
  slot = nullptr;
  if (--temps_held == 0)
    restore_handlers();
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
  if (!exit_hook_set) {
    // Any exit that passes the run's end by (an internal error,
    // exhausted memory) is a failure: the outputs stay as they were.
    std::atexit(discard_outputs);
    exit_hook_set = true;
  }
  temp_slots[slot] = xstrdup(name.c_str());
  if (temps_held++ == 0)
    install_handler();
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) {
    int e = errno;
    free_slot(temp_slots[slot]);
    errno = e;
  }
  return fd;
}

// The temporary NAME is gone (removed or renamed): its slot is freed.
void forget_temporary(const std::string &name) {
  for (char *&slot : temp_slots)
    if (slot != nullptr && name == slot) {
      free_slot(slot);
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

// The symbolic links followed in one name, as many as the kernel follows.
const int max_links = 40;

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

// The N-th candidate name of a temporary for the file BASE, in the
// directory DIR (empty, or ending in '/'): hidden, with the process's
// number.  The base is cut short where the whole name would not fit in a
// file name.
std::string temp_name(const std::string &dir, const std::string &base, unsigned n) {
  std::string tail = "." + std::to_string(getpid()) + "." + std::to_string(n) + ".tmp";
  std::size_t room = NAME_MAX - 1 - tail.size();
  return dir + "." + base.substr(0, room) + tail;
}

// Creates a temporary for the file BASE in DIR, its name in *TEMP; -1
// with errno set when it cannot.
int make_temporary(const std::string &dir, const std::string &base, mode_t mode, std::string *temp) {
  const unsigned tries = 100;
  for (unsigned n = 0; n < tries; n++) {
    *temp = temp_name(dir, base, n);
    int fd = create_temporary(*temp, mode);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

// Whether DIR, a resolved directory, is this process's descriptor
// directory: /proc/self/fd or /proc/thread-self/fd as the kernel names
// them (the process is single-threaded).
bool is_own_fd_dir(const std::string &dir) {
  std::string pid = std::to_string(getpid());
  return dir == "/proc/" + pid + "/fd" || dir == "/proc/" + pid + "/task/" + pid + "/fd";
}

// Whether the name NAME reaches the descriptor FD through the
// descriptor directory, as /dev/stdout, /dev/fd/1 and links to them do.
// The links are followed one by one: the descriptor's own entry is a link
// to the file open on it, which for a descriptor the run found closed is
// the null device, also reached by its own name.
bool names_descriptor(const char *name, int fd) {
  std::string path = name;
  for (int step = 0; step <= max_links; step++) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char *real = realpath(dir.c_str(), nullptr);
    if (real == nullptr)
      return false;
    std::string resolved = real;
    std::free(real);
    if (is_own_fd_dir(resolved))
      return base == std::to_string(fd);
    std::string full = (resolved == "/" ? "" : resolved) + "/" + base;
    char target[PATH_MAX];
    ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
    if (n < 0)
      return false;
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : (resolved == "/" ? "" : resolved) + "/" + target;
  }
  return false;
}

// Whether the output NAME is the file open on the standard descriptor
// FD, whose stream it is then written through.  For a descriptor the run
// found closed, a name that reaches it (/dev/stdout): text meant for it
// is a write error, as on the closed descriptor, and is not lost in the
// null device that holds its place.
bool names_standard(const char *name, const struct stat &st, int fd) {
  return standard_closed[fd] ? names_descriptor(name, fd) : open_on(fd, st);
}

// The standard stream whose descriptor has the file NAME open, or null.
FILE *standard_stream_of(const char *name) {
  struct stat st;
  if (stat(name, &st) != 0)
    return nullptr;
  if (names_standard(name, st, 1))
    return stdout;
  if (names_standard(name, st, 2))
    return stderr;
  return nullptr;
}

// Opens the output NAME for writing: the standard stream that has it
// open, a temporary when NAME is replaced or copied into, else NAME
// itself.  Null when it cannot be opened: with errno set, or, when
// *REPORTED is set, after reporting that no temporary could be made.
// With TEMPORARY_ONLY, only a temporary is made: null for an output
// written otherwise.
FILE *open_output(const char *name, bool *reported, bool temporary_only = false) {
  *reported = false;
  if (FILE *standard = standard_stream_of(name))
    return temporary_only ? nullptr : standard;
  struct stat old;
  bool exists;
  std::string target = replaced_name(name, &old, &exists);
  if (target.empty())
    return temporary_only ? nullptr : std::fopen(name, "w");
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = target.substr(dir.size());
  // The temporary is created with the mode the output keeps, so that it
  // is never more open than the file it replaces.
  mode_t mode = exists ? (old.st_mode & 0777) : 0666;
  std::string temp;
  int fd = make_temporary(dir, base, mode, &temp);
  bool copied = false;
  if (fd < 0 && exists) {
    // The file may be written but takes no temporary beside it: the text
    // waits in the temporary directory, readable by the user alone, and
    // is copied into the file at the end.
    int beside = errno;
    const char *dirs[] = {std::getenv("TMPDIR"), "/tmp"};
    for (const char *d : dirs) {
      if (d == nullptr || *d == '\0')
        continue;
      std::string tmpdir = d;
      if (tmpdir.back() != '/')
        tmpdir += '/';
      fd = make_temporary(tmpdir, base, 0600, &temp);
      if (fd >= 0)
        break;
    }
    if (fd < 0) {
      error("cannot create a temporary file for %qs: %s", name, std::strerror(beside));
      *reported = true;
      return nullptr;
    }
    copied = true;
  }
  // A new output that takes no temporary is refused, with the reason.
  if (fd < 0)
    return nullptr;
  // The umask narrowed what open gave; the old file's bits are kept.
  if (exists && !copied)
    fchmod(fd, mode);
  FILE *f = fdopen(fd, "w");
  if (f == nullptr) {
    int e = errno;
    close(fd);
    remove_temporary(temp);
    errno = e;
    return nullptr;
  }
  file_outputs.push_back({f, name, target, temp, copied});
  return f;
}

// The stream of a temporary that start_outputs made for the output NAME,
// or null.
FILE *stream_made_early(const char *name) {
  for (const file_output &o : file_outputs)
    if (o.stream != nullptr && o.name == name)
      return o.stream;
  return nullptr;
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

// The files the run writes, as named: the -o file, the rule's file
// (whose name *DEPS_BUF may hold) and the --pch-save list.
std::vector<const char *> output_files(const run &r, std::string *deps_buf) {
  std::vector<const char *> outputs;
  if (r.output != nullptr)
    outputs.push_back(r.output);
  const char *deps_name = r.act == ACT_TEXT && r.deps_wanted ? deps_file_name(r, deps_buf) : nullptr;
  if (deps_name != nullptr)
    outputs.push_back(deps_name);
  if (r.pch_save != nullptr)
    outputs.push_back(r.pch_save);
  return outputs;
}

// False after reporting each output that is one of the run's inputs.
bool outputs_clear_of_inputs(const run &r) {
  std::string deps_buf;
  std::vector<const char *> outputs = output_files(r, &deps_buf);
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

// The file a new output NAME makes: a symbolic link that names no file
// followed to the name it gives (the file written through it), then the
// directory resolved, so that "./o.i" and "o.i" are one file; the name
// itself when the directory cannot be resolved.
std::string new_file_place(const char *name) {
  std::string path = name;
  for (int step = 0; step < max_links; step++) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
      break;
    target[n] = '\0';
    std::size_t slash = path.rfind('/');
    std::string dir = target[0] == '/' || slash == std::string::npos ? "" : path.substr(0, slash + 1);
    path = dir + target;
  }
  const char *base = lbasename(path.c_str());
  std::string dir(path.c_str(), (std::size_t)(base - path.c_str()));
  char *real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (real == nullptr)
    return path;
  std::string place = std::string(real) + "/" + base;
  std::free(real);
  return place;
}

// Whether the outputs A and B would end in one file, the text of one lost
// under the other: the same regular file by device and inode (a link to
// it counts), or the same new file.  Outputs that are devices, pipes or
// the files open as standard output or standard error are written
// through their streams in turn, and lose nothing.
bool same_output(const char *a, const char *b) {
  if (standard_stream_of(a) != nullptr || standard_stream_of(b) != nullptr)
    return false;
  struct stat sa, sb;
  bool has_a = stat(a, &sa) == 0, has_b = stat(b, &sb) == 0;
  if (has_a && has_b)
    return S_ISREG(sa.st_mode) && same_file(sa, sb);
  if (has_a || has_b)
    return false;
  return std::strcmp(a, b) == 0 || new_file_place(a) == new_file_place(b);
}

// False after reporting each two outputs that are the same file.
bool outputs_apart(const run &r) {
  std::string deps_buf;
  std::vector<const char *> outputs = output_files(r, &deps_buf);
  bool apart = true;
  for (std::size_t i = 0; i < outputs.size(); i++)
    for (std::size_t j = i + 1; j < outputs.size(); j++)
      if (same_output(outputs[i], outputs[j])) {
        error("output files %qs and %qs are the same file", outputs[i], outputs[j]);
        apart = false;
      }
  return apart;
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

// Writes the bytes FROM to TO of the file IN at the same offsets of OUT.
// False with errno set when a read or a write fails.
bool copy_range(int in, int out, off_t from, off_t to) {
  static char buf[64 * 1024];
  while (from < to) {
    std::size_t want = (std::size_t)std::min<off_t>((off_t)sizeof buf, to - from);
    ssize_t n = pread(in, buf, want, from);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // The temporary shorter than it was a moment ago.
      if (n == 0)
        errno = EIO;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = pwrite(out, buf + done, (std::size_t)(n - done), from + done);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        if (w == 0)
          errno = ENOSPC;
        return false;
      }
      done += w;
    }
    from += n;
  }
  return true;
}

// Writes what the temporary of O holds into its target itself: for a
// target the run may write but not replace.  The room for the new text
// is taken before the first old byte changes, so that a disk too full
// for it leaves the file as it was: reserved where the file system can
// reserve (the file's length kept until the end), and the text past the
// old end written first, which takes that room on any file system and is
// cut off again when it cannot.  False with errno set when the room, a
// read or a write fails.
bool copy_into_place(const file_output &o) {
  int in = open(o.temp.c_str(), O_RDONLY);
  if (in < 0)
    return false;
  int out = open(o.target.c_str(), O_WRONLY);
  struct stat in_st, out_st;
  bool ok = out >= 0 && fstat(in, &in_st) == 0 && fstat(out, &out_st) == 0;
  int e = errno;
  if (ok) {
    off_t length = in_st.st_size;
    off_t old = out_st.st_size;
    if (length > 0 && fallocate(out, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
      ok = false;
      e = errno;
    }
    if (ok && length > old && !copy_range(in, out, old, length)) {
      ok = false;
      e = errno;
      // The old text is whole: only what was added past it goes.
      (void)ftruncate(out, old);
    }
    if (ok && !copy_range(in, out, 0, std::min(old, length))) {
      ok = false;
      e = errno;
    }
    if (ok && length < old && ftruncate(out, length) != 0) {
      ok = false;
      e = errno;
    }
  }
  if (out >= 0 && close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  close(in);
  errno = e;
  return ok;
}

// Puts O's temporary in place of its target; false after reporting when
// it cannot, and the temporary is removed either way.  Called with the
// ending signals blocked.
bool put_in_place(const file_output &o) {
  int e = 0;
  bool ok = false;
  if (!o.copied) {
    if (std::rename(o.temp.c_str(), o.target.c_str()) == 0) {
      forget_temporary(o.temp);
      return true;
    }
    e = errno;
  }
  if (o.copied || e == EPERM || e == EACCES) {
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

void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    standard_closed[fd] = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!standard_closed[fd])
      continue;
    // Opened the other way round, so that a read of standard input or a
    // write to standard output or error still fails as on the closed
    // descriptor.
    int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
}

bool start_outputs(const run &r) {
  files_read.clear();
  kept_errors.clear();
  bool clear = outputs_clear_of_inputs(r);
  if (!outputs_apart(r) || !clear)
    return false;
  bool reported;
  if (r.output != nullptr && (out_stream = open_output(r.output, &reported)) == nullptr) {
    if (!reported)
      std::fprintf(stderr, "cpp-run: %s: %s\n", r.output, std::strerror(errno));
    out_stream = stdout;
    return false;
  }
  // The temporaries of the other outputs are made now too, so that a run
  // with no room for one stops before it writes anything, standard output
  // among it.  Their files are opened at the end, as before: one written
  // directly is not touched before then, and one that takes no temporary
  // is reported there.
  std::string deps_buf;
  std::vector<const char *> outputs = output_files(r, &deps_buf);
  for (const char *name : outputs)
    if (name != r.output && open_output(name, &reported, true) == nullptr && reported)
      return false;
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
  if (FILE *early = stream_made_early(file))
    return early;
  bool reported;
  FILE *f = open_output(file, &reported);
  if (f == nullptr && !reported)
    std::fprintf(stderr, "cpp-run: cannot write the dependency rule to %s: %s\n", name->c_str(), std::strerror(errno));
  return f;
}

FILE *open_pch_stream(const char *name) {
  if (FILE *early = stream_made_early(name))
    return early;
  bool reported;
  FILE *f = open_output(name, &reported);
  if (f == nullptr && !reported)
    std::fprintf(stderr, "cpp-run: %s: %s\n", name, std::strerror(errno));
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
  if (status != 0 || file_outputs.empty()) {
    discard_outputs();
    return status;
  }
  // The outputs go into place as one step: with the ending signals
  // blocked throughout, a signal that came before it ends the run with
  // every old file kept, and one that comes during it is acted on after
  // the last, so that the outputs are all old or all new.
  signal_block block;
  if (ending_signal_pending()) {
    discard_outputs();
    return 1;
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
  signal_block block;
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
  // A temporary made but not yet an output: an exit between the two.
  for (char *&slot : temp_slots)
    if (slot != nullptr) {
      unlink(slot);
      free_slot(slot);
    }
}

}  // namespace cpp_run
