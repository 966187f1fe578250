// Messages with their quoted source lines, through cpp-run's entry
// function, on a raw main file and headers whose lines the line reader
// rewrites (splices, trigraphs, CR line ends): the source-line cache then
// takes the preprocessor's copy of each text, saved line by line before
// it is rewritten.  The first byte picks the options, the rest is the main
// file, which the headers come before (-include).  A fatal error ends the
// process, so inputs that name a file to open (an include, an import, a
// dependency pragma) are skipped.  No input may make an internal error.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/input.h"
#include "fuzz/cpp-run-harness.h"

using namespace cpp_run_harness;

namespace {

void make_headers() {
  write_file("h.h", "#warning in h\nint h_\\\nvar;\n#warning h again \\\nend\r\n#warning crlf\r\n");
  write_file("tri.h",
             "#warning tri\nint t = 1 ?"
             "?/\n+ 2; ?"
             "?= ?"
             "?(\n#warning after\n");
  write_file("self.h", "#warning self\n#include \"self.h\"\nint s\\\n;\n");
  write_file("cr.h", "#warning cr\nint a;\rint b;\r#warning lone\r\n\\");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (start("cpp_quoting"))
    make_headers();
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
  std::vector<const char *> args = {"cpp-run", "-o",       "/dev/null", "-Wall",    "-include",
                                    h.c_str(), "-include", tri.c_str(), "-include", cr.c_str()};
  // Bits 0 to 6 of the first byte, one option each; bit 7 adds a header
  // that includes itself.
  static const char *const options[] = {"-trigraphs",
                                        "-C",
                                        "-traditional-cpp",
                                        "-fpreprocessed",
                                        "-fdiagnostics-parseable-fixits",
                                        "-fdiagnostics-generate-patch",
                                        "-P"};
  for (unsigned int bit = 0; bit < sizeof options / sizeof options[0]; bit++)
    if (mode & (1u << bit))
      args.push_back(options[bit]);
  if (mode & 0x80)
    args.insert(args.end(), {"-include", self.c_str()});
  args.push_back(main_c.c_str());
  args.push_back(nullptr);

  run(args);
  // The cache names its files by the run's texts, which the run has freed.
  diagnostic_file_cache_fini();
  return 0;
}
