// make_relative_prefix_ignore_links on program names containing '/': the
// result is null or begins with the program's directory, and never runs
// past its inputs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/make-relative-prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Three NUL-separated strings: program, bin_prefix, prefix.
  std::string parts[3];
  int k = 0;
  for (size_t i = 0; i < size && k < 3; i++) {
    if (data[i] == 0)
      k++;
    else
      parts[k] += (char)data[i];
  }
  std::string prog = parts[0];
  if (prog.find('/') == std::string::npos)
    prog = "/" + prog;  // no PATH search: names with a directory only
  char *r = make_relative_prefix_ignore_links(prog.c_str(), parts[1].c_str(), parts[2].c_str());
  if (r != nullptr) {
    // Every component of the program's path but the last.
    int pn = 0;
    char **pd = split_directories(prog.c_str(), &pn);
    std::string dir;
    for (int i = 0; i + 1 < pn; i++)
      dir += pd[i];
    free_split_directories(pd);
    // The program's directory, as split into components, leads the result.
    if (std::strncmp(r, dir.c_str(), dir.size()) != 0)
      std::abort();
    std::free(r);
  }
  int n = 0;
  char **dirs = split_directories(parts[2].c_str(), &n);
  std::string joined;
  for (int i = 0; i < n; i++)
    joined += dirs[i];
  if (joined != parts[2])
    std::abort();
  free_split_directories(dirs);
  return 0;
}
