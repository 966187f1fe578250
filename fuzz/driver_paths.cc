// Path relocation and the splitting of path variables on arbitrary text.
// The input's fields, separated by NUL bytes: a path, a key (empty: none),
// the standard prefix, the value of XOL_ROOT and PLIMSK_ROOT (empty:
// unset), and a ':'-separated list as COMPILER_PATH would give it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/xol-internal.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> f;
  std::size_t start = 0;
  while (f.size() < 5) {
    std::size_t nul = input.find('\0', start);
    if (nul == std::string::npos) {
      f.push_back(input.substr(start));
      start = input.size();
      break;
    }
    f.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  while (f.size() < 5)
    f.push_back("");
  std::string list = start < input.size() ? input.substr(start) : "";
  // Text past a NUL in the list would be cut by any C string anyway.
  list = list.c_str();

  const char *saved_std = std_prefix;
  set_std_prefix(f[2].c_str(), (int)std::strlen(f[2].c_str()));
  if (f[3].empty()) {
    unsetenv("XOL_ROOT");
    unsetenv("PLIMSK_ROOT");
  } else {
    setenv("XOL_ROOT", f[3].c_str(), 1);
    setenv("PLIMSK_ROOT", f[3].c_str(), 1);
  }

  const char *key = f[1].empty() ? nullptr : f[1].c_str();
  std::free(update_path(f[0].c_str(), key));
  std::free(update_path(f[0].c_str(), "XOL"));
  std::free(translate_name(xstrdup(f[0].c_str())));

  add_path_list_prefixes(list.c_str(), &exec_prefixes, &include_prefixes, 0);
  add_path_list_prefixes(f[0].c_str(), &startfile_prefixes, nullptr, 1);
  std::free(find_a_file(&exec_prefixes, "no-such-program", X_OK, false));
  std::free(find_a_file(&startfile_prefixes, "no-such-file", R_OK, true));
  path_prefix_reset(&exec_prefixes);
  path_prefix_reset(&include_prefixes);
  path_prefix_reset(&startfile_prefixes);

  std::free(const_cast<char *>(std_prefix));
  std_prefix = saved_std;
  return 0;
}
