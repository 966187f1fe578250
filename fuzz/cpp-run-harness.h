// What the targets that run cpp-run's entry function share: a directory
// of their own for the files a run reads, removed when the process ends;
// standard error on the null device (or a file of the directory) during a
// run, while sanitizer reports and the internal-error trap keep the real
// one.
#ifndef XOL_FUZZ_CPP_RUN_HARNESS_H
#define XOL_FUZZ_CPP_RUN_HARNESS_H

#include <fcntl.h>
#include <ftw.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "preprocessor/internal.h"

int cpp_run_main(int argc, char **argv);
extern void (*cpp_run_internal_error_hook)(const char *msgid);

namespace cpp_run_harness {

inline std::string root;         // the per-process directory, with a trailing "/"
inline const char *target = "";  // the target's name, for the trap's message
inline int saved_stderr = -1;
inline int null_fd = -1;

inline void write_file(const std::string &rel, const std::string &text) {
  FILE *f = std::fopen((root + rel).c_str(), "wb");
  if (f == nullptr)
    std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

inline int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return std::remove(path); }

// The directory goes when the process ends, whatever it holds by then.
inline void remove_root() { nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// No input may reach an internal error: the message goes to the real
// standard error and the trap makes the fuzzer keep the input.
inline void trap_internal_error(const char *msgid) {
  std::fflush(stderr);
  dup2(saved_stderr, 2);
  std::fprintf(stderr, "%s: internal error: %s\n", target, msgid);
  std::fflush(stderr);
  __builtin_trap();
}

// Makes the directory /tmp/NAME-XXXXXX and the streams, the first time;
// true then, so that the caller writes its files.
inline bool start(const char *name) {
  if (!root.empty())
    return false;
  target = name;
  std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr)
    std::abort();
  root = tmpl + "/";
  std::atexit(remove_root);
  _cpp_input_size_limit = (std::size_t)16 << 20;
  saved_stderr = dup(2);
  null_fd = open("/dev/null", O_WRONLY);
  if (saved_stderr < 0 || null_fd < 0)
    std::abort();
  __sanitizer_set_report_fd((void *)(std::intptr_t)saved_stderr);
  cpp_run_internal_error_hook = trap_internal_error;
  return true;
}

// One run of cpp-run with ARGS (null-terminated), its messages going to
// MESSAGES_FD, or to the null device; its exit status.
inline int run(std::vector<const char *> &args, int messages_fd = -1) {
  std::fflush(stderr);
  dup2(messages_fd < 0 ? null_fd : messages_fd, 2);
  int status = cpp_run_main((int)args.size() - 1, const_cast<char **>(args.data()));
  std::fflush(stderr);
  dup2(saved_stderr, 2);
  return status;
}

// As run, the messages kept in the file REL of the directory: their bytes.
inline std::string run_keeping_messages(std::vector<const char *> &args, const std::string &rel) {
  std::string path = root + rel;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0)
    std::abort();
  run(args, fd);
  std::string messages;
  char buf[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0)
    messages.append(buf, (std::size_t)n);
  close(fd);
  return messages;
}

}  // namespace cpp_run_harness

#endif
