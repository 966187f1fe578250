// expandargv over a few response files that name one another.  The input
// describes the files' contents and the argument vector; the caller's
// vector must come back untouched, and the result must equal a model of
// in-place, depth-first expansion.  Directories and the @-file limit end
// the process, so the fuzz input never produces them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/argv.h"

namespace {

const int n_files = 4;
std::string scratch;

std::vector<std::string> split_words(const std::string &s) {
  // Contents use only plain words: letters and '@' references.
  std::vector<std::string> w;
  std::string cur;
  for (char c : s) {
    if (c == ' ') {
      if (!cur.empty())
        w.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty())
    w.push_back(cur);
  return w;
}

std::string file_name(int i) { return scratch + "/f" + std::to_string(i); }

// Maps a fuzz byte to a word: a letter, a reference to file 0-3, or a
// reference to a missing file.
std::string word_for(std::uint8_t b) {
  switch (b % 8) {
  case 0: case 1: case 2: case 3:
    return "@" + file_name(b % 8);
  case 4:
    return "@" + scratch + "/missing";
  default:
    return std::string(1, (char)('a' + b % 26));
  }
}

bool model(const std::vector<std::string> &contents, std::vector<std::string> &args, int &ats) {
  for (size_t i = 1; i < args.size();) {
    if (args[i][0] != '@') {
      i++;
      continue;
    }
    // The real limit (2000) ends the process; stay well below it so that
    // runs stay quick.
    if (++ats >= 300)
      return false;
    std::string name = args[i].substr(1);
    int which = -1;
    for (int k = 0; k < n_files; k++)
      if (name == file_name(k))
        which = k;
    if (which < 0) {
      i++;
      continue;
    }
    std::vector<std::string> w = split_words(contents[which]);
    args.erase(args.begin() + i);
    args.insert(args.begin() + i, w.begin(), w.end());
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (scratch.empty()) {
    char tmpl[] = "/tmp/fuzz-expandargv-XXXXXX";
    if (!mkdtemp(tmpl))
      std::abort();
    scratch = tmpl;
  }
  // Layout: for each file a length byte and that many word bytes, then
  // the argument words.
  std::vector<std::string> contents(n_files);
  size_t pos = 0;
  for (int k = 0; k < n_files; k++) {
    if (pos >= size)
      break;
    size_t len = data[pos++] % 6;
    for (size_t j = 0; j < len && pos < size; j++)
      contents[k] += word_for(data[pos++]) + " ";
  }
  std::vector<std::string> args = {"prog"};
  while (pos < size && args.size() < 8)
    args.push_back(word_for(data[pos++]));

  std::vector<std::string> want = args;
  int ats = 0;
  if (!model(contents, want, ats))
    return 0;  // would hit the @-file limit, which ends the process

  for (int k = 0; k < n_files; k++) {
    FILE *f = std::fopen(file_name(k).c_str(), "w");
    std::fputs(contents[k].c_str(), f);
    std::fclose(f);
  }

  std::vector<std::string> keep = args;
  std::vector<char *> argv;
  for (std::string &s : keep)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char *> before = argv;
  int argc = (int)args.size();
  char **av = argv.data();
  expandargv(&argc, &av);
  if (argv != before || keep != args)
    std::abort();
  if ((size_t)argc != want.size())
    std::abort();
  for (int i = 0; i < argc; i++)
    if (want[i] != av[i])
      std::abort();
  if (av[argc] != nullptr)
    std::abort();
  if (av != argv.data())
    freeargv(av);
  return 0;
}
