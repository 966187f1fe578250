// Messages with their quoted source lines, through cpp-run's entry
// function, on a raw main file and headers whose lines the line reader
// rewrites (splices, trigraphs, CR line ends): the source-line cache then
// takes the preprocessor's copy of each text, saved line by line before
// it is rewritten.  The first byte picks the options, the rest is the main
// file, which the headers come before (-include).  A fatal error ends the
// process, so inputs that name a file to open (an include, an import, a
// dependency pragma) are skipped.  No input may make an internal error.
#include <fcntl.h>
#include <ftw.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/input.h"
#include "preprocessor/internal.h"

namespace {

std::string root;  // the per-process directory, with a trailing "/"

void write_file(const std::string &rel, const std::string &text) {
  FILE *f = std::fopen((root + rel).c_str(), "wb");
  if (f == nullptr)
    std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return std::remove(path); }

void remove_headers() { nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void make_headers() {
  char tmpl[] = "/tmp/cpp-quoting-XXXXXX";
  if (mkdtemp(tmpl) == nullptr)
    std::abort();
  root = std::string(tmpl) + "/";
  std::atexit(remove_headers);
  write_file("h.h", "#warning in h\nint h_\\\nvar;\n#warning h again \\\nend\r\n#warning crlf\r\n");
  write_file("tri.h", "#warning tri\nint t = 1 ?" "?/\n+ 2; ?" "?= ?" "?(\n#warning after\n");
  write_file("self.h", "#warning self\n#include \"self.h\"\nint s\\\n;\n");
  write_file("cr.h", "#warning cr\nint a;\rint b;\r#warning lone\r\n\\");
}

int saved_stderr = -1;
int null_fd = -1;

void trap_internal_error(const char *msgid) {
  std::fflush(stderr);
  dup2(saved_stderr, 2);
  std::fprintf(stderr, "cpp_quoting: internal error: %s\n", msgid);
  std::fflush(stderr);
  __builtin_trap();
}

}  // namespace

int cpp_run_main(int argc, char **argv);
extern void (*cpp_run_internal_error_hook)(const char *msgid);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (root.empty()) {
    make_headers();
    _cpp_input_size_limit = (std::size_t)16 << 20;
    saved_stderr = dup(2);
    null_fd = open("/dev/null", O_WRONLY);
    if (saved_stderr < 0 || null_fd < 0)
      std::abort();
    __sanitizer_set_report_fd((void *)(std::intptr_t)saved_stderr);
    cpp_run_internal_error_hook = trap_internal_error;
  }
  if (size < 1)
    return 0;
  for (const char *word : {"include", "import", "dependency"})
    if (memmem(data, size, word, std::strlen(word)) != nullptr)
      return 0;
  std::uint8_t mode = data[0];
  write_file("main.c", std::string((const char *)data + 1, size - 1));
  _cpp_macro_token_budget = 1ul << 19;

  std::string main_c = root + "main.c";
  std::string h = root + "h.h", tri = root + "tri.h", cr = root + "cr.h", self = root + "self.h";
  std::vector<const char *> args = {"cpp-run",  "-o",        "/dev/null", "-Wall",    "-include",
                                    h.c_str(),  "-include",  tri.c_str(), "-include", cr.c_str()};
  if (mode & 0x01)
    args.push_back("-trigraphs");
  if (mode & 0x02)
    args.push_back("-C");
  if (mode & 0x04)
    args.push_back("-traditional-cpp");
  if (mode & 0x08)
    args.push_back("-fpreprocessed");
  if (mode & 0x10)
    args.push_back("-fdiagnostics-parseable-fixits");
  if (mode & 0x20)
    args.push_back("-fdiagnostics-generate-patch");
  if (mode & 0x40)
    args.push_back("-P");
  if (mode & 0x80)
    args.insert(args.end(), {"-include", self.c_str()});
  args.push_back(main_c.c_str());
  args.push_back(nullptr);

  std::fflush(stderr);
  dup2(null_fd, 2);
  cpp_run_main((int)args.size() - 1, const_cast<char **>(args.data()));
  std::fflush(stderr);
  dup2(saved_stderr, 2);
  // The cache names its files by the run's texts, which the run has freed.
  diagnostic_file_cache_fini();
  return 0;
}
