// Fuzzes the option proposer: a hint must lie within the cutoff of the
// word, and every completion must start with the prefix asked for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "options/opt-suggestions.h"
#include "options/params.h"
#include "options/spellcheck.h"

static void check(bool ok) {
  if (!ok)
    __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static option_proposer *proposer = nullptr;
  if (!proposer) {
    global_init_params();
    finish_params();
    proposer = new option_proposer;
  }
  // Option spellings are short; longer words only slow the search down.
  if (size > 64)
    return 0;
  std::string word((const char *)data, size);
  word = word.substr(0, word.find('\0'));

  const char *hint = proposer->suggest_option(word.c_str());
  if (hint) {
    edit_distance_t d = get_edit_distance(word.c_str(), hint);
    check(d > 0);
    check(d <= get_edit_distance_cutoff(word.size(), std::strlen(hint)));
  }

  auto_string_vec results;
  proposer->get_completions(word.c_str(), results);
  std::string prefix = word.empty() || word[0] == '-' ? word : "-" + word;
  for (char *r : results)
    check(std::strncmp(r, prefix.c_str(), prefix.size()) == 0);
  return 0;
}
