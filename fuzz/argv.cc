// buildargv agrees with an independent splitter written from the syntax,
// and writeargv's output reads back as the same words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/argv.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The syntax, read directly: words between runs of white space; a
// backslash quotes the next byte; quotes make stretches.
std::vector<std::string> reference_split(const std::string &in) {
  std::vector<std::string> words;
  size_t i = 0, n = in.size();
  while (i < n && is_space(in[i]))
    i++;
  do {
    std::string w;
    char quote = 0;
    bool esc = false;
    for (; i < n; i++) {
      char c = in[i];
      if (esc) {
        w += c;
        esc = false;
      } else if (c == '\\') {
        esc = true;
      } else if (quote) {
        if (c == quote)
          quote = 0;
        else
          w += c;
      } else if (is_space(c)) {
        break;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else {
        w += c;
      }
    }
    words.push_back(w);
    while (i < n && is_space(in[i]))
      i++;
  } while (i < n);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // buildargv reads up to a NUL.
  std::string in((const char *)data, strnlen((const char *)data, size));
  char **argv = buildargv(in.c_str());
  std::vector<std::string> got;
  for (char **p = argv; *p; p++)
    got.push_back(*p);
  if (got != reference_split(in))
    std::abort();

  // Round trip of the words through writeargv.
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  if (writeargv(argv, f) != 0)
    std::abort();
  std::fclose(f);
  char **back = buildargv(buf);
  size_t k = 0;
  for (; back[k] && argv[k]; k++)
    if (std::strcmp(back[k], argv[k]) != 0)
      std::abort();
  if (argv[k] != nullptr || back[k] != nullptr)
    std::abort();
  std::free(buf);
  freeargv(back);
  freeargv(argv);
  return 0;
}
