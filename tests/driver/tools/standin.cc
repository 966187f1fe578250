// standin: plays one of the suite's programs for the driver tests.
//
// The tool it plays is the base name of argv[0]: weltoplus, welto, kelvo,
// ostrel, as, havrot, ld, trubo or tembra.  It records how it was started
// (arguments, a few environment variables, response-file contents), reads
// its inputs, writes its output file, and then exits or dies as the test
// asks through STANDIN_<TOOL>_* variables.
//
// It uses only the C library and POSIX, never the project's own code, so a
// fault there cannot hide a fault of the driver.  Every log record is one
// write() to a file opened with O_APPEND, so the stages of a pipeline never
// interleave inside a record.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const known_tools[] = {"weltoplus", "welto", "kelvo", "ostrel", "as",
                                   "havrot",    "ld",    "trubo", "tembra"};

// Variables the driver sets for its children; recorded in the start record.
const char *const logged_env[] = {"COLLECT_XOL",         "COLLECT_XOL_OPTIONS", "COLLECT_AS_OPTIONS",
                                  "COLLECT_TEMBRA",      "COMPILER_PATH",       "LIBRARY_PATH",
                                  "XOL_EXEC_PREFIX",     "OFFLOAD_TARGET_NAMES", "SOURCE_DATE_EPOCH"};

std::string tool;

// Backslash and bytes outside 0x20-0x7e are written as \\ and \xHH.
std::string escape(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out;
}

void write_all(int fd, const std::string &s) {
  const char *p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    p += n;
    left -= (size_t)n;
  }
}

// Appends one record to the log named by STANDIN_LOG, in a single write.
void log_record(const std::string &rec) {
  const char *path = getenv("STANDIN_LOG");
  if (!path || !*path)
    return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  ssize_t n = write(fd, rec.data(), rec.size());
  (void)n;
  close(fd);
}

// Records that signal handlers append, built before they are installed
// (a handler may only open, write and close): by them a test sees that
// the driver passed a signal on.
struct handler_record {
  char text[64];
  size_t length;
};
const char *handler_log;
handler_record continued_record;  // SIGCONT, for a stand-in that ignores a signal
handler_record caught_record;     // the signal a stand-in catches

void append_record(const handler_record &r) {
  if (handler_log == nullptr || r.length == 0)
    return;
  int fd = open(handler_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t n = write(fd, r.text, r.length);
    (void)n;
    close(fd);
  }
}

void set_record(handler_record *r, const std::string &text) {
  r->length = text.size() < sizeof r->text ? text.size() : 0;
  std::memcpy(r->text, text.data(), r->length);
}

void log_continued(int) {
  int saved = errno;
  append_record(continued_record);
  errno = saved;
}

// As a program that removes its output: it dies of the signal once the
// record is written (the action was reset on entry).
void log_caught(int sig) {
  append_record(caught_record);
  raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = handler;
  act.sa_flags = flags;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
}

// STANDIN_<TOOL>_<what>, TOOL upper-cased.
const char *tool_env(const char *what) {
  std::string name = "STANDIN_";
  for (char c : tool)
    name += (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
  name += '_';
  name += what;
  return getenv(name.c_str());
}

bool is_regular_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Reads everything from fd (so a writer upstream never blocks or dies of
// SIGPIPE) and returns the first line, without its newline.
std::string first_line_of_fd(int fd) {
  std::string line;
  bool line_done = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    for (ssize_t i = 0; i < n && !line_done; i++) {
      if (buf[i] == '\n')
        line_done = true;
      else
        line += buf[i];
    }
  }
  return line;
}

std::string first_line_of(const std::string &name) {
  if (name == "-")
    return first_line_of_fd(0);
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return "";
  std::string line = first_line_of_fd(fd);
  close(fd);
  return line;
}

// Sleeps at least ms of wall-clock time, whatever signals interrupt it.
void sleep_ms(long ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) < 0 && errno == EINTR) {
  }
}

void burn_cpu(long ms) {
  // Spin until this process has used at least ms of user time.
  volatile unsigned long sink = 0;
  for (;;) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    long used = ru.ru_utime.tv_sec * 1000L + ru.ru_utime.tv_usec / 1000L;
    if (used >= ms)
      break;
    for (int i = 0; i < 100000; i++)
      sink = sink + (unsigned long)i;
  }
}

}  // namespace

int main(int argc, char **argv) {
  signal(SIGPIPE, SIG_DFL);

  const char *base = strrchr(argv[0], '/');
  base = base ? base + 1 : argv[0];
  tool = base;
  bool known = false;
  for (const char *t : known_tools)
    known = known || tool == t;
  if (!known) {
    std::fprintf(stderr, "standin: unknown tool '%s'\n", base);
    return 125;
  }

  // Start record.
  std::string rec = tool + ": argv[0]=" + escape(argv[0]) + "\n";
  for (int i = 1; i < argc; i++)
    rec += tool + ": arg=" + escape(argv[i]) + "\n";
  for (const char *name : logged_env) {
    const char *v = getenv(name);
    if (v)
      rec += tool + ": env " + name + "=" + escape(v) + "\n";
    else
      rec += tool + ": env " + name + " unset\n";
  }
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '@' || !is_regular_file(argv[i] + 1))
      continue;
    FILE *f = std::fopen(argv[i] + 1, "r");
    if (!f)
      continue;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
      if (c == '\n') {
        rec += tool + ": @line " + escape(line) + "\n";
        line.clear();
      } else {
        line += (char)c;
      }
    }
    if (!line.empty())
      rec += tool + ": @line " + escape(line) + "\n";
    std::fclose(f);
  }
  log_record(rec);

  // Inputs and the output file.
  std::vector<std::string> inputs;
  std::string output;
  bool have_output = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (std::strcmp(a, "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
      have_output = true;
    } else if (a[0] == '-' && a[1] == 'o' && a[2] != '\0') {
      output = a + 2;
      have_output = true;
    } else if (std::strcmp(a, "-") == 0 || is_regular_file(a)) {
      inputs.push_back(a);
    }
  }
  if (tool == "trubo" && argc == 4 && std::strcmp(argv[1], "--extract-dwo") == 0) {
    inputs.assign(1, argv[2]);
    output = argv[3];
    have_output = true;
  }
  if (!have_output && (tool == "havrot" || tool == "ld")) {
    output = "a.out";
    have_output = true;
  }
  if (inputs.empty() && tool == "as")
    inputs.push_back("-");

  // A program that ignores a signal: the driver must not wait for it for
  // ever.  One that catches it: stopped, it sees the signal only once it
  // is continued.
  handler_log = getenv("STANDIN_LOG");
  if (handler_log != nullptr && *handler_log == '\0')
    handler_log = nullptr;
  if (const char *sig = tool_env("IGNORE")) {
    signal(std::atoi(sig), SIG_IGN);
    set_record(&continued_record, tool + ": continued\n");
    install(SIGCONT, log_continued, SA_RESTART);
  }
  if (const char *sig = tool_env("CATCH")) {
    set_record(&caught_record, tool + ": caught " + sig + "\n");
    install(std::atoi(sig), log_caught, SA_RESETHAND | SA_NODEFER);
  }

  if (const char *text = tool_env("STDERR")) {
    std::string t = std::string(text) + "\n";
    write_all(2, t);
  }
  if (const char *ms = tool_env("CPU_MS"))
    burn_cpu(std::atol(ms));
  if (const char *ms = tool_env("SLEEP_MS")) {
    // The pid tells a test which process to watch.
    log_record(tool + ": sleeping pid=" + std::to_string(getpid()) + "\n");
    sleep_ms(std::atol(ms));
  }

  std::string end;
  std::string body = tool + " output\n";
  for (const std::string &in : inputs) {
    std::string line = escape(first_line_of(in));
    end += tool + ": read " + escape(in) + ": " + line + "\n";
    body += tool + " read " + in + ": " + line + "\n";
  }
  if (have_output) {
    if (output == "-") {
      write_all(1, body);
    } else {
      int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open output file %s: %s\n", tool.c_str(), output.c_str(),
                     std::strerror(errno));
        end += tool + ": exit 1\n";
        log_record(end);
        return 1;
      }
      write_all(fd, body);
      close(fd);
    }
    end += tool + ": wrote " + escape(output) + "\n";
  }

  if (const char *flood = tool_env("FLOOD"); flood && std::strcmp(flood, "1") == 0) {
    static char block[4096];
    std::memset(block, 'x', sizeof block);
    while (write(1, block, sizeof block) >= 0 || errno == EINTR) {
    }
  }

  if (const char *sig = tool_env("SIGNAL")) {
    int n = std::atoi(sig);
    end += tool + ": signal " + std::to_string(n) + "\n";
    log_record(end);
    signal(n, SIG_DFL);
    raise(n);
    // A signal whose default action does not end the process: say so.
    return 126;
  }
  int status = 0;
  if (const char *e = tool_env("EXIT"))
    status = std::atoi(e);
  end += tool + ": exit " + std::to_string(status) + "\n";
  log_record(end);
  return status;
}
