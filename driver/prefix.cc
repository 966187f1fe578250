// Search prefixes.  Nothing installs a prefix yet, so every list is empty
// and a search walks no directory: only the fixed names and absolute names
// can be found.

#include "driver/prefix.h"

#include <cstring>

#include <unistd.h>

#include "support/xstrdup.h"

path_prefix exec_prefixes = {nullptr, 0, "exec"};
path_prefix startfile_prefixes = {nullptr, 0, "startfile"};
path_prefix include_prefixes = {nullptr, 0, "include"};

void *for_each_path(const path_prefix *, bool, std::size_t, void *(*)(char *, void *), void *) {
  return nullptr;
}

char *find_a_file(const path_prefix *pprefix, const char *name, int mode, bool do_multi) {
  // The machine's own assembler and linker come before any list.
  if (std::strcmp(name, "as") == 0) {
    if (access("/usr/bin/kiv-as", mode) == 0)
      return xstrdup("/usr/bin/kiv-as");
  } else if (std::strcmp(name, "ld") == 0) {
    if (access("/usr/bin/kiv-ld", mode) == 0)
      return xstrdup("/usr/bin/kiv-ld");
  }

  if (name[0] == '/')
    return access(name, mode) == 0 ? xstrdup(name) : nullptr;

  // No list holds a prefix yet.
  (void)pprefix;
  (void)do_multi;
  return nullptr;
}
