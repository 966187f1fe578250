// Child execution, the children's environment, the files to delete and
// the fatal-signal handling.

#include "driver/xol-internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "options/generated/options.h"
#include "support/filename_cmp.h"
#include "support/hashtab.h"
#include "support/make-temp-file.h"
#include "support/pex-common.h"
#include "support/pex-unix.h"
#include "support/safe-ctype.h"
#include "support/xstrdup.h"
#include "support/xstrerror.h"

int execution_count;
int signal_count;
int greatest_status = 1;

// ---------------------------------------------------------------------------
// Child execution.

// One stage of a pipeline: the program as the spec named it, and the
// stage's NULL-terminated argument vector inside argbuf.
struct command {
  const char *prog;
  const char **argv;
};

// Puts the words of the -wrapper text in front of the command: runs of
// commas count as one separator, and a trailing comma leaves an empty
// last word.
static void insert_wrapper(const char *wrapper) {
  // The words live in the command until the run ends.
  char *buf = keep_for_run(xstrdup(wrapper));
  vec<const char *> words = vNULL;
  char *p = buf;
  do {
    while (*p == ',')
      *p++ = '\0';
    words.safe_push(p);
    while (*p != '\0' && *p != ',')
      p++;
  } while (*p != '\0');

  for (unsigned i = 0; i < words.length(); i++)
    argbuf.safe_insert(i, words[i]);
  words.release();
}

// Appends the -### form of ARG to OB.
static void grow_quoted_arg(struct obstack *ob, const char *arg) {
  bool plain = true;
  for (const char *s = arg; *s != '\0'; s++)
    if (!ISALNUM(*s) && *s != '_' && *s != '-' && *s != '.' && *s != '/') {
      plain = false;
      break;
    }
  if (plain) {
    obstack_grow(ob, arg, std::strlen(arg));
    return;
  }
  obstack_1grow(ob, '"');
  for (const char *s = arg; *s != '\0'; s++) {
    if (*s == '"' || *s == '\\' || *s == '$')
      obstack_1grow(ob, '\\');
    obstack_1grow(ob, *s);
  }
  obstack_1grow(ob, '"');
}

// Writes the command's echo to standard error, each line at once.
static void echo_command(const command *commands, int n_commands) {
  struct obstack ob;
  obstack_init(&ob);
  // Under --help the children's texts follow.
  if (print_help_list)
    obstack_1grow(&ob, '\n');
  for (int j = 0; j < n_commands; j++) {
    for (const char **a = commands[j].argv; *a != nullptr; a++) {
      obstack_1grow(&ob, ' ');
      if (**a == '\0')
        obstack_grow(&ob, "\"\"", 2);
      else if (verbose_only_flag)
        grow_quoted_arg(&ob, *a);
      else
        obstack_grow(&ob, *a, std::strlen(*a));
    }
    if (j + 1 < n_commands)
      obstack_grow(&ob, " |", 2);
    obstack_1grow(&ob, '\n');
    std::size_t len = obstack_object_size(&ob);
    std::fwrite(obstack_finish(&ob), 1, len, stderr);
  }
  std::fflush(stderr);
  obstack_free(&ob, nullptr);
}

// An argument of a -time=FILE line.
static void print_time_arg(FILE *f, const char *arg) {
  bool quote = false;
  for (const char *s = arg; *s != '\0'; s++)
    if (*s == '"' || *s == '\\' || *s == '$' || ISSPACE(*s)) {
      quote = true;
      break;
    }
  if (!quote) {
    std::fputs(arg, f);
    return;
  }
  std::fputc('"', f);
  for (const char *s = arg; *s != '\0'; s++) {
    if (*s == '"' || *s == '\\' || *s == '$')
      std::fputc('\\', f);
    std::fputc(*s, f);
  }
  std::fputc('"', f);
}

// ---------------------------------------------------------------------------
// The handled signals.

// The signals fatal_signal handles, fixed by install_cleanup_handlers;
// empty before, when nothing needs blocking.
static sigset_t handled_signals;
static bool any_signal_handled;

handled_signals_block::handled_signals_block() : m_on(any_signal_handled) {
  if (m_on)
    sigprocmask(SIG_BLOCK, &handled_signals, &m_old);
}

void handled_signals_block::end() {
  if (m_on)
    sigprocmask(SIG_SETMASK, &m_old, nullptr);
  m_on = false;
}

// The children started and not yet collected, for fatal_signal, which
// ends them before it removes the files they write.  The array is replaced
// only while the count is 0, and a pid is counted only once it is stored,
// so the handler never reads a slot that is not a child's.
static pid_t *volatile running_children;
static volatile sig_atomic_t n_running_children;
static int running_children_room;

void begin_children(int count) {
  n_running_children = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (count > running_children_room) {
    pid_t *old = running_children;
    running_children = XNEWVEC(pid_t, count);
    running_children_room = count;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::free(old);
  }
}

void child_started(pid_t pid) {
  spec_assert(n_running_children < running_children_room);
  running_children[n_running_children] = pid;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  n_running_children = n_running_children + 1;
}

void children_collected() {
  n_running_children = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool repro_wanted_p(int stage, int status, const char *argv0) {
  if (!global_options.x_flag_report_bug || status != ICE_EXIT_CODE || stage != 0)
    return false;
  const char *slash = std::strrchr(argv0, '/');
  return slash != nullptr && std::strncmp(slash + 1, "welto", 5) == 0;
}

int execute() {
  const char *wrapper = global_options.x_wrapper_string;
  spec_assert(argbuf.length() > 0);

  if (wrapper != nullptr) {
    char *string = find_a_file(&exec_prefixes, argbuf[0], X_OK, false);
    if (string != nullptr)
      argbuf[0] = keep_for_run(string);
    insert_wrapper(wrapper);
  }

  argbuf.safe_push(nullptr);
  const char **args = argbuf.address();
  unsigned n_args = argbuf.length() - 1;

  // Every stage needs a program.
  int n_commands = 1;
  if (std::strcmp(args[0], "|") == 0)
    fatal_error(UNKNOWN_LOCATION, "spec failure: empty pipeline stage");
  for (unsigned i = 0; i < n_args; i++)
    if (std::strcmp(args[i], "|") == 0) {
      if (args[i + 1] == nullptr || std::strcmp(args[i + 1], "|") == 0)
        fatal_error(UNKNOWN_LOCATION, "spec failure: empty pipeline stage");
      n_commands++;
    }

  command *commands = XNEWVEC(command, n_commands);
  commands[0].prog = args[0];
  commands[0].argv = &args[0];
  for (unsigned i = 0, n = 0; i < n_args; i++)
    if (std::strcmp(args[i], "|") == 0) {
      args[i] = nullptr;
      n++;
      commands[n].prog = args[i + 1];
      commands[n].argv = &args[i + 1];
    }

  // Programs run from the exec prefixes, else through PATH; a wrapper is
  // looked up by PATH only.
  for (int j = wrapper != nullptr ? 1 : 0; j < n_commands; j++) {
    char *string = find_a_file(&exec_prefixes, commands[j].prog, X_OK, false);
    if (string != nullptr)
      commands[j].argv[0] = keep_for_run(string);
  }

  if (verbose_flag) {
    echo_command(commands, n_commands);
    if (verbose_only_flag) {
      execution_count++;
      std::free(commands);
      return 0;
    }
  }

  bool timing = global_options.x_report_times || report_times_to_file != nullptr;
  pex_obj *pex = pex_init(PEXF_USE_PIPES | (timing ? PEXF_RECORD_TIMES : 0), progname, temp_filename);
  begin_children(n_commands);
  for (int j = 0; j < n_commands; j++) {
    int err = 0;
    // A signal that came between the start and the recording would find
    // a child it cannot end.
    handled_signals_block block;
    const char *errmsg = pex_run(
        pex, (j + 1 == n_commands ? PEXF_LAST : 0) | (commands[j].argv[0] == commands[j].prog ? PEXF_SEARCH : 0),
        commands[j].argv[0], const_cast<char *const *>(commands[j].argv), nullptr, nullptr, &err);
    if (errmsg != nullptr) {
      block.end();
      if (err == 0)
        fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s", commands[j].argv[0], errmsg);
      errno = err;
      fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", commands[j].argv[0], errmsg);
    }
    child_started(pex->children[pex->count - 1]);
  }

  execution_count++;

  int *statuses = XNEWVEC(int, n_commands);
  bool collected = pex_get_status(pex, n_commands, statuses);
  children_collected();
  if (!collected)
    fatal_error(UNKNOWN_LOCATION, "failed to get exit status: %m");
  pex_time *times = nullptr;
  if (timing) {
    times = XNEWVEC(pex_time, n_commands);
    if (!pex_get_times(pex, n_commands, times))
      fatal_error(UNKNOWN_LOCATION, "failed to get process times: %m");
  }
  pex_free(pex);

  int ret_code = 0;
  for (int j = 0; j < n_commands; j++) {
    int status = statuses[j];
    if (WIFSIGNALED(status)) {
      int sig = WTERMSIG(status);
      switch (sig) {
        case SIGINT:
        case SIGQUIT:
        case SIGKILL:
        case SIGTERM:
          fatal_error(UNKNOWN_LOCATION, "%s signal terminated program %s", strsignal(sig), commands[j].prog);
        case SIGPIPE:
          // The fallout of another stage's failure.
          signal_count++;
          ret_code = -1;
          break;
        default:
          internal_error_no_backtrace("%s signal terminated program %s", strsignal(sig), commands[j].prog);
      }
    } else if (WIFEXITED(status) && WEXITSTATUS(status) >= 1) {
      if (repro_wanted_p(j, WEXITSTATUS(status), commands[j].argv[0]))
        try_generate_repro(commands[j].argv);
      if (WEXITSTATUS(status) > greatest_status)
        greatest_status = WEXITSTATUS(status);
      ret_code = -1;
    }

    if (timing) {
      double ut = (double)times[j].user_seconds + (double)times[j].user_microseconds / 1.0e6;
      double st = (double)times[j].system_seconds + (double)times[j].system_microseconds / 1.0e6;
      if (ut + st != 0) {
        if (global_options.x_report_times)
          fnotice(stderr, "# %s %.2f %.2f\n", commands[j].prog, ut, st);
        if (report_times_to_file != nullptr) {
          std::fprintf(report_times_to_file, "%g %g", ut, st);
          std::fputc(' ', report_times_to_file);
          print_time_arg(report_times_to_file, commands[j].prog);
          for (const char **a = commands[j].argv + 1; *a != nullptr; a++) {
            std::fputc(' ', report_times_to_file);
            print_time_arg(report_times_to_file, *a);
          }
          std::fputc('\n', report_times_to_file);
        }
      }
    }
  }

  std::free(statuses);
  std::free(times);
  std::free(commands);
  return ret_code;
}

// ---------------------------------------------------------------------------
// The children's environment.

env_manager env;
struct obstack collect_obstack;
static void begin_collect_obstack() { obstack_init(&collect_obstack); }

void env_manager::init(bool can_restore, bool debug) {
  m_can_restore = can_restore;
  m_debug = debug;
}

const char *env_manager::get(const char *name) {
  const char *value = std::getenv(name);
  if (m_debug)
    std::fprintf(stderr, "env_manager::getenv (%s) -> %s\n", name, value != nullptr ? value : "(null)");
  return value;
}

void env_manager::xput(const char *string) {
  if (m_debug)
    std::fprintf(stderr, "env_manager::xput (%s)\n", string);
  if (verbose_flag)
    fnotice(stderr, "%s\n", string);

  if (m_can_restore) {
    const char *equals = std::strchr(string, '=');
    spec_assert(equals != nullptr);
    kv item;
    item.m_key = save_string(string, (int)(equals - string));
    const char *old = std::getenv(item.m_key);
    item.m_value = old != nullptr ? xstrdup(old) : nullptr;
    m_keys.safe_push(item);
    if (m_debug)
      std::fprintf(stderr, "saving old value: %s\n", item.m_value != nullptr ? item.m_value : "(null)");
  }

  putenv(const_cast<char *>(string));
}

void env_manager::restore() {
  for (unsigned i = m_keys.length(); i-- > 0;) {
    kv &item = m_keys[i];
    if (m_debug)
      std::printf("restoring saved key: %s value: %s\n", item.m_key, item.m_value != nullptr ? item.m_value : "(null)");
    if (item.m_value != nullptr)
      setenv(item.m_key, item.m_value, 1);
    else
      unsetenv(item.m_key);
    std::free(item.m_key);
    std::free(item.m_value);
  }
  m_keys.truncate(0);
}

// Appends TEXT to the collect obstack with every apostrophe written as
// apostrophe, backslash, apostrophe, apostrophe.
static void grow_quoted(const char *text) {
  for (const char *s = text; *s != '\0'; s++) {
    if (*s == '\'')
      obstack_grow(&collect_obstack, "'\\''", 4);
    else
      obstack_1grow(&collect_obstack, *s);
  }
}

void set_collect_xol_options() {
  // The value last put: the environment lets go of it when its successor
  // is put.
  static char *previous;

  if (collect_obstack.chunk == nullptr)
    begin_collect_obstack();

  obstack_grow(&collect_obstack, "COLLECT_XOL_OPTIONS=", sizeof "COLLECT_XOL_OPTIONS=" - 1);
  bool first = true;
  for (int i = 0; i < n_switches; i++) {
    const switchstr *sw = &switches[i];
    // %< removes a switch from the list; %> keeps it listed.
    if ((sw->live_cond & (LIVE_COND_IGNORE | LIVE_COND_KEEP_IN_COLLECT)) == LIVE_COND_IGNORE)
      continue;
    if (!first)
      obstack_1grow(&collect_obstack, ' ');
    first = false;
    obstack_grow(&collect_obstack, "'-", 2);
    grow_quoted(sw->part1);
    obstack_1grow(&collect_obstack, '\'');
    if (sw->args != nullptr)
      for (const char **a = sw->args; *a != nullptr; a++) {
        obstack_grow(&collect_obstack, " '", 2);
        grow_quoted(*a);
        obstack_1grow(&collect_obstack, '\'');
      }
  }
  obstack_1grow(&collect_obstack, '\0');
  char *text = (char *)obstack_finish(&collect_obstack);
  char *string = xstrdup(text);
  obstack_free(&collect_obstack, text);

  env.xput(string);
  std::free(previous);
  previous = string;
}

void putenv_COLLECT_AS_OPTIONS(const vec<char *> &options) {
  if (options.is_empty())
    return;
  begin_collect_obstack();
  obstack_grow(&collect_obstack, "COLLECT_AS_OPTIONS=", sizeof "COLLECT_AS_OPTIONS=" - 1);
  bool first = true;
  for (const char *opt : options) {
    if (!first)
      obstack_1grow(&collect_obstack, ' ');
    first = false;
    obstack_1grow(&collect_obstack, '\'');
    grow_quoted(opt);
    obstack_1grow(&collect_obstack, '\'');
  }
  obstack_1grow(&collect_obstack, '\0');
  env.xput((const char *)obstack_finish(&collect_obstack));
}

// ---------------------------------------------------------------------------
// Files to delete.

temp_file *volatile always_delete_queue;
temp_file *volatile failure_delete_queue;

// The nodes a deletion has taken off a queue and is walking: the signal
// handler walks them too, until they are freed.
static temp_file *volatile always_being_deleted;
static temp_file *volatile failure_being_deleted;

// Set while the exit hook runs, when the diagnostics may be finished.
static bool in_exit_hook;

// Each queue's nodes hashed by name, so that recording a name does not
// compare it with every queued one (a recursing spec makes thousands of %u
// files).  The functions below change a queue and its set together.  The
// signal handler, which may not free, empties the queues and leaves the
// sets alone, and a fuzz target frees the queues by hand: a queue whose
// head is not the one its set last saw has been replaced, and its set is
// rebuilt from it before use.
struct queue_index {
  htab_t names;     // NULL until first used
  temp_file *head;  // the queue's head as the set last saw it
};
static queue_index always_index;
static queue_index failure_index;

static hashval_t temp_file_hash(const void *node) { return filename_hash(((const temp_file *)node)->name); }

// NODE is a queued file, KEY a name.
static int temp_file_eq(const void *node, const void *key) {
  return filename_cmp(((const temp_file *)node)->name, (const char *)key) == 0;
}

static void forget_all_names(queue_index *index) {
  if (index->names != nullptr && htab_elements(index->names) != 0)
    htab_empty(index->names);
  index->head = nullptr;
}

static void drop_index(queue_index *index) {
  if (index->names != nullptr)
    htab_delete(index->names);
  *index = {nullptr, nullptr};
}

// Brings INDEX up to date with QUEUE, whose head it may not have seen.
static void sync_index(queue_index *index, temp_file *queue) {
  if (index->names == nullptr)
    index->names = htab_create(64, temp_file_hash, temp_file_eq, nullptr);
  if (queue == index->head)
    return;
  forget_all_names(index);
  for (temp_file *t = queue; t != nullptr; t = t->next) {
    void **slot = htab_find_slot_with_hash(index->names, t->name, filename_hash(t->name), INSERT);
    if (*slot == nullptr)
      *slot = t;
  }
  index->head = queue;
}

// Adds a copy of NAME to QUEUE unless it is there.
static void queue_temp_file(temp_file *volatile *queue, queue_index *index, const char *name) {
  sync_index(index, *queue);
  void **slot = htab_find_slot_with_hash(index->names, name, filename_hash(name), INSERT);
  if (*slot != nullptr)
    return;
  temp_file *t = XNEW(temp_file);
  t->name = xstrdup(name);
  t->next = *queue;
  // The node is whole before the signal handler can reach it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  *queue = t;
  *slot = t;
  index->head = t;
}

void record_temp_file(const char *filename, int always_delete, int fail_delete) {
  if (always_delete)
    queue_temp_file(&always_delete_queue, &always_index, filename);
  if (fail_delete)
    queue_temp_file(&failure_delete_queue, &failure_index, filename);
}

void delete_if_ordinary(const char *name) {
  struct stat st;
  if (stat(name, &st) < 0 || !S_ISREG(st.st_mode))
    return;
  if (unlink(name) < 0 && verbose_flag) {
    if (in_exit_hook)
      std::fprintf(stderr, "%s: error: %s: %s\n", progname, name, xstrerror(errno));
    else
      error("%s: %m", name);
  }
}

// Frees the nodes of LIST, which no queue holds any more.
static void free_temp_files(temp_file *list) {
  while (list != nullptr) {
    temp_file *next = list->next;
    std::free(const_cast<char *>(list->name));
    std::free(list);
    list = next;
  }
}

// Takes QUEUE's nodes off it and returns them, with the handled signals
// blocked: the handler sees each node in the queue or not at all.  When
// BEING_DELETED is given, it shows the nodes to the handler from before
// they leave the queue.
static temp_file *take_queue(temp_file *volatile *queue, queue_index *index,
                             temp_file *volatile *being_deleted = nullptr) {
  // Most runs end with empty queues: no signals to block then.
  if (*queue == nullptr) {
    forget_all_names(index);
    return nullptr;
  }
  handled_signals_block block;
  temp_file *list = *queue;
  if (being_deleted != nullptr) {
    *being_deleted = list;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  *queue = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Before any walk, which may report an error that ends the run: the exit
  // hook then finds the queue and its set empty.
  forget_all_names(index);
  return list;
}

// Takes QUEUE's nodes off it, deletes their files and frees them.  While
// they are walked, BEING_DELETED shows them to the signal handler.
static void delete_queue(temp_file *volatile *queue, queue_index *index, temp_file *volatile *being_deleted) {
  temp_file *list = take_queue(queue, index, being_deleted);
  if (list == nullptr)
    return;
  for (temp_file *t = list; t != nullptr; t = t->next)
    delete_if_ordinary(t->name);
  *being_deleted = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  free_temp_files(list);
}

void delete_temp_files() { delete_queue(&always_delete_queue, &always_index, &always_being_deleted); }

void delete_failure_queue() { delete_queue(&failure_delete_queue, &failure_index, &failure_being_deleted); }

void forget_temp_file(const char *name) {
  sync_index(&always_index, always_delete_queue);
  hashval_t hash = filename_hash(name);
  void **slot = htab_find_slot_with_hash(always_index.names, name, hash, NO_INSERT);
  if (slot == nullptr)
    return;
  temp_file *node = (temp_file *)*slot;
  htab_clear_slot(always_index.names, slot);
  for (temp_file *volatile *link = &always_delete_queue; *link != nullptr; link = &(*link)->next)
    if (*link == node) {
      // One store takes the node out: the signal handler never sees a
      // half-changed list, nor the node once it is freed.
      *link = node->next;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      break;
    }
  always_index.head = always_delete_queue;
  node->next = nullptr;
  free_temp_files(node);
}

void clear_failure_queue() { free_temp_files(take_queue(&failure_delete_queue, &failure_index)); }

char *make_recorded_temp_file(const char *suffix, int always_delete, int fail_delete) {
  // A signal between the making and the recording would leave the file.
  handled_signals_block block;
  char *name = make_temp_file(suffix);
  record_temp_file(name, always_delete, fail_delete);
  return name;
}

// Removes the regular files of LIST, as a signal handler may: nothing is
// printed, allocated or freed.
static void unlink_quietly(temp_file *list) {
  for (temp_file *t = list; t != nullptr; t = t->next) {
    struct stat st;
    if (stat(t->name, &st) == 0 && S_ISREG(st.st_mode))
      unlink(t->name);
  }
}

// The children still running, of the N in PIDS; the others are collected
// now.  A child collected before gives ECHILD: its pid is never signalled
// again, as it may belong to another process by now.
static int poll_children(const pid_t *pids, int n) {
  int running = 0;
  for (int i = 0; i < n; i++) {
    int status;
    if (waitpid(pids[i], &status, WNOHANG) == 0)
      running++;
  }
  return running;
}

static void signal_running_children(const pid_t *pids, int n, int sig) {
  for (int i = 0; i < n; i++) {
    int status;
    if (waitpid(pids[i], &status, WNOHANG) == 0) {
      kill(pids[i], sig);
      // A stopped child would hold the signal, and the driver, for ever.
      if (sig != SIGKILL)
        kill(pids[i], SIGCONT);
    }
  }
}

// Sends SIG to the children still running and waits until they are gone,
// as a signal handler may.  SIGCHLD and the handled signals are blocked
// here, so the wait takes them as they come: a child's end wakes it, and
// a second handled signal kills the children left, so that a child that
// ignores SIG never holds the driver.
static void end_running_children(int sig) {
  const pid_t *pids = running_children;
  int n = n_running_children;
  signal_running_children(pids, n, sig);
  sigset_t wake = handled_signals;
  sigaddset(&wake, SIGCHLD);
  bool killed = false;
  while (poll_children(pids, n) != 0) {
    int got = sigwaitinfo(&wake, nullptr);
    if (got > 0 && got != SIGCHLD && !killed) {
      signal_running_children(pids, n, SIGKILL);
      killed = true;
    }
  }
}

void fatal_signal(int sig) {
  int saved_errno = errno;
  // The action blocks these already; a call from elsewhere gets the same
  // state.
  sigset_t blocked = handled_signals, old;
  sigaddset(&blocked, sig);
  sigaddset(&blocked, SIGCHLD);
  sigprocmask(SIG_BLOCK, &blocked, &old);
  // Before the files go: a child still running would write them again.
  end_running_children(sig);
  unlink_quietly(failure_delete_queue);
  unlink_quietly(failure_being_deleted);
  failure_delete_queue = nullptr;
  unlink_quietly(always_delete_queue);
  unlink_quietly(always_being_deleted);
  always_delete_queue = nullptr;
  // Die of the first signal: it alone is let through, so another one
  // pending cannot run the handler again or end the driver by itself.
  signal(sig, SIG_DFL);
  kill(getpid(), sig);
  sigset_t just_sig;
  sigemptyset(&just_sig);
  sigaddset(&just_sig, sig);
  sigprocmask(SIG_UNBLOCK, &just_sig, nullptr);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = saved_errno;
}

// Set once the driver's flow has settled every input and the link; until
// then the current input's (or the link's) failure queue is unsettled.
static bool run_settled;

// The exit hook: the diagnostics may be finished by now.  A run that ends
// by a fatal or internal error before its current input (or the link) was
// settled also loses that input's failure-queue files, as a failed input
// would (no half-written object survives); a normal end keeps them, so a
// linked program survives.
static void delete_temp_files_at_exit() {
  in_exit_hook = true;
  if (!run_settled)
    delete_failure_queue();
  delete_temp_files();
}

void install_cleanup_handlers() {
  if (std::atexit(delete_temp_files_at_exit) != 0)
    fatal_error(UNKNOWN_LOCATION, "atexit failed");

  // Every signal that would end the driver and can be caught, so that
  // none leaves a child running or a file behind.  The faults (SIGSEGV,
  // SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) are the driver's own
  // bugs and keep their default action, and the real-time signals are
  // left to whoever defines them.  The first four are always taken over;
  // the others only from their default action, so that a handler code
  // before main installed (a profiler's SIGPROF, say) keeps working.
  static const int signals[] = {SIGINT,  SIGHUP,  SIGTERM,   SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1,  SIGUSR2,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
  const std::size_t always_taken = 4;
  struct sigaction act, old;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = fatal_signal;
  // The handler is never entered again while it runs: it takes the
  // signals that come meanwhile itself.
  sigemptyset(&act.sa_mask);
  for (int sig : signals)
    sigaddset(&act.sa_mask, sig);
  sigaddset(&act.sa_mask, SIGCHLD);
  // One call a signal installs the handler and tells what was there.  A
  // signal the parent told us to ignore gets SIG_IGN back at once, and it
  // stays ignored, in the children too; blocked meanwhile, it cannot reach
  // the handler, and putting SIG_IGN back discards it.
  sigset_t mask;
  sigprocmask(SIG_BLOCK, &act.sa_mask, &mask);
  sigemptyset(&handled_signals);
  for (std::size_t i = 0; i < sizeof signals / sizeof signals[0]; i++) {
    int sig = signals[i];
    if (sigaction(sig, &act, &old) != 0)
      continue;
    if (old.sa_handler == SIG_IGN || (i >= always_taken && old.sa_handler != SIG_DFL)) {
      sigaction(sig, &old, nullptr);
      continue;
    }
    sigaddset(&handled_signals, sig);
    any_signal_handled = true;
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  pex_unix_child_signals(&handled_signals, &mask);
}

void set_run_settled(bool settled) { run_settled = settled; }

void finalize_execute() {
  env.restore();
  greatest_status = 1;
  free_obstack_if_begun(&collect_obstack);

  clear_failure_queue();
  free_temp_files(take_queue(&always_delete_queue, &always_index));
  drop_index(&always_index);
  drop_index(&failure_index);

  execution_count = 0;
  signal_count = 0;
  run_settled = false;
}
