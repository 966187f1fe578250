// The run's outputs: the -o file and the dependency rule's file (-MF, or
// the .d name of -MD and -MMD), their check against the files the run
// reads, and the closing and check of every stream the run writes.
// State owned here: the file outputs being written, each with the new
// file that stands for it until it is closed; open_output adds one,
// close_output puts it in place, discard_outputs removes it, and an exit
// hook puts in place whatever an exit leaves open.
//
// An output that is a regular file, or that does not exist yet, is
// written to a new file in its own directory, renamed onto the output's
// name when it is closed: every file the run reads, a header included
// late among them, is read as it was before the run, and the output
// appears whole at the end.  The new file gets the mode of any new file,
// 0666 less the umask.  An output reached through a symbolic link
// replaces the file the link names, and the link stays.  Anything else is
// written directly, as it is opened: a device, a pipe, the file open as
// standard output or standard error, a file the run may not write, and
// one whose directory takes no new file.
//
// An output that is one of the files the run reads before it writes (the
// main file, the -include, -imacros and --default-include files as named,
// the --pch-restore list), by device and inode so that a link to it
// counts, is refused before anything is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpp/cpp-run.h"
#include "diagnostics/diagnostic.h"
#include "support/lbasename.h"
#include "support/stream-check.h"

namespace cpp_run {

namespace {

// A file output being written.
struct file_output {
  FILE *stream;
  std::string name;    // as given, for messages
  std::string target;  // the name it is renamed onto
  std::string temp;    // the new file being written
};

std::vector<file_output> file_outputs;
bool exit_hook_set = false;

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool open_on(int fd, const struct stat &st) {
  struct stat s;
  return fstat(fd, &s) == 0 && same_file(s, st);
}

// The name a new file for the output NAME is renamed onto, or empty when
// NAME is written directly.
std::string replaced_name(const char *name) {
  struct stat st, link;
  if (stat(name, &st) != 0) {
    // A link that names no file is written through, which makes its file.
    return errno == ENOENT && lstat(name, &link) != 0 ? name : "";
  }
  if (!S_ISREG(st.st_mode) || open_on(1, st) || open_on(2, st) || access(name, W_OK) != 0)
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

// The N-th candidate name of the new file for TARGET: in its directory,
// hidden, with the process's number.
std::string temp_name(const std::string &target, unsigned n) {
  std::size_t slash = target.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, base) + "." + target.substr(base) + "." + std::to_string(getpid()) + "." + std::to_string(n) +
         ".tmp";
}

// Puts O's new file in place of its target; false with errno set when it
// cannot, and the new file is removed then.
bool put_in_place(const file_output &o) {
  if (std::rename(o.temp.c_str(), o.target.c_str()) == 0)
    return true;
  int e = errno;
  unlink(o.temp.c_str());
  errno = e;
  return false;
}

// An exit that passes the run's end by (an internal error) leaves each
// output as far as it was written, as the end of the run would.
void put_outputs_in_place() {
  for (const file_output &o : file_outputs) {
    std::fclose(o.stream);
    put_in_place(o);
  }
  file_outputs.clear();
}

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

// Opens the output NAME for writing: through a new file when NAME is
// replaced, else directly.  Null with errno set when it cannot be opened.
FILE *open_output(const char *name) {
  std::string target = replaced_name(name);
  for (unsigned n = 0; !target.empty() && n < 100; n++) {
    std::string temp = temp_name(target, n);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0)
      break;
    FILE *f = fdopen(fd, "w");
    if (f == nullptr) {
      close(fd);
      unlink(temp.c_str());
      break;
    }
    if (!exit_hook_set) {
      std::atexit(put_outputs_in_place);
      exit_hook_set = true;
    }
    file_outputs.push_back({f, name, target, temp});
    return f;
  }
  return std::fopen(name, "w");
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
  bool clear = true;
  for (const char *output : outputs) {
    struct stat out;
    if (stat(output, &out) != 0 || !S_ISREG(out.st_mode))
      continue;
    for (const char *input : inputs) {
      struct stat in;
      if (stat(input, &in) == 0 && same_file(in, out)) {
        error("input file %qs is the same as output file", input);
        clear = false;
        break;
      }
    }
  }
  return clear;
}

}  // namespace

bool start_outputs(const run &r) {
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

// Flushes F and says whether a write to it failed, reporting the failure
// under NAME (null: standard output; on standard error there is nowhere
// to report it).  F is closed unless it is a standard stream, whose error
// is cleared for a later run in the same process; a file output is put
// in place then, and a failure to put it there is reported under NAME.
bool close_output(FILE *f, const char *name) {
  if (f == out_stream)
    flush_text();
  int e = 0;
  bool failed = stream_write_failed(f, &e);
  const file_output *o = nullptr;
  for (const file_output &p : file_outputs)
    if (p.stream == f)
      o = &p;
  if (f == stdout || f == stderr) {
    std::clearerr(f);
  } else if (std::fclose(f) != 0 && !failed) {
    failed = true;
    e = errno;
  }
  if (failed && f != stderr) {
    if (name)
      std::fprintf(stderr, "cpp-run: %s: %s\n", name, std::strerror(e));
    else
      std::fprintf(stderr, "cpp-run: writing standard output: %s\n", std::strerror(e));
  }
  if (o != nullptr) {
    if (!put_in_place(*o)) {
      std::fprintf(stderr, "cpp-run: %s: %s\n", o->name.c_str(), std::strerror(errno));
      failed = true;
    }
    file_outputs.erase(file_outputs.begin() + (o - file_outputs.data()));
  }
  return failed;
}

void close_open_outputs() {
  while (!file_outputs.empty())
    close_output(file_outputs.back().stream, file_outputs.back().name.c_str());
}

void discard_outputs() {
  for (const file_output &o : file_outputs) {
    std::fclose(o.stream);
    unlink(o.temp.c_str());
  }
  file_outputs.clear();
}

}  // namespace cpp_run
