// Source files on disk for the tests of the source-line cache, source
// quoting and the edit context: one fresh directory per test, removed with
// everything in it at the end.  The cache keeps the name pointers it is
// given, so each name lives in a deque (whose elements never move) until the
// directory goes.
#ifndef XOL_TESTS_DIAGNOSTICS_SCRATCH_FILES_H
#define XOL_TESTS_DIAGNOSTICS_SCRATCH_FILES_H

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "diagnostics/input.h"

struct scratch_files {
  std::string dir;
  std::deque<std::string> names;

  // Makes /tmp/xol-STEM-XXXXXX; false when it cannot.
  bool make(const char *stem) {
    std::string tmpl = std::string("/tmp/xol-") + stem + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
      return false;
    dir = tmpl;
    return true;
  }

  // Closes the source-line cache (it may hold the names) and removes the
  // directory; false when the removal failed.
  bool remove() {
    diagnostic_file_cache_fini();
    std::string cmd = "rm -rf '" + dir + "'";
    return std::system(cmd.c_str()) == 0;
  }

  // Writes TEXT as NAME in the directory; the full name stays valid.
  const char *write(const char *name, const std::string &text) {
    names.push_back(dir + "/" + name);
    const std::string &path = names.back();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return path.c_str();
  }
};

// "line 1\n" ... "line N\n".
inline std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; i++)
    s += "line " + std::to_string(i) + "\n";
  return s;
}

#endif
