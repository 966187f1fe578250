// Fuzzes the reader of quoted option lists.  Inputs that a scan finds
// malformed (a quoted word without its end) are skipped, since the reader
// ends the process on them.  Every list must split like a reference
// splitter written from the format, and quoting its words as the writer
// does must read back as the same words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "options/opts.h"
#include "support/obstack.h"

namespace {

void check(bool ok) {
  if (!ok)
    __builtin_trap();
}

// Words between apostrophes, "'\''" inside standing for one apostrophe;
// false when a word has no end.
bool reference_split(const std::string &text, std::vector<std::string> *words) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\'') {
      i++;
      continue;
    }
    std::string w;
    i++;
    for (;;) {
      if (i >= text.size())
        return false;
      if (text.compare(i, 4, "'\\''") == 0) {
        w += '\'';
        i += 4;
      } else if (text[i] == '\'') {
        i++;
        break;
      } else {
        w += text[i++];
      }
    }
    words->push_back(w);
  }
  return true;
}

std::vector<std::string> split(const std::string &text) {
  obstack ob;
  obstack_init(&ob);
  int argc;
  const char **argv = parse_options_from_collect_xol_options(text.c_str(), &ob, &argc);
  std::vector<std::string> words;
  for (int i = 0; i < argc; i++)
    words.push_back(argv[i]);
  check(argv[argc] == nullptr);
  obstack_free(&ob, nullptr);
  return words;
}

std::string quote(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &w : words) {
    if (!text.empty())
      text += ' ';
    text += '\'';
    for (char c : w)
      text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += '\'';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  std::string text((const char *)data, size);
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> want;
  if (!reference_split(text, &want))
    return 0;

  std::vector<std::string> words = split(text);
  check(words == want);
  check(split(quote(words)) == words);

  // The assembler form: each word after "-Xassembler", not escaped again.
  obstack ob;
  obstack_init(&ob);
  prepend_xassembler_to_collect_as_options(text.c_str(), &ob);
  std::string expect;
  for (const std::string &w : words)
    expect += " '-Xassembler' '" + w + "'";
  size_t n = obstack_object_size(&ob);
  check(std::string((const char *)obstack_base(&ob), n) == expect);
  obstack_free(&ob, nullptr);
  return 0;
}
