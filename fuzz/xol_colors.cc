// XOL_COLORS parsing: the input is the variable's value.  Every start
// sequence must stay of the form ESC "[" digits-and-';' "m" ESC "[K", and
// the values it replaces must be freed (LeakSanitizer).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic-color.h"

static const char *const names[] = {
    "error",         "warning",   "note",        "range1",      "range2",      "locus",     "quote",
    "fixit-insert",  "fixit-delete", "diff-filename", "diff-hunk", "diff-delete", "diff-insert", "type-diff",
};

static void check_sequence(const char *s) {
  std::size_t n = std::strlen(s);
  if (n < 6 || std::memcmp(s, "\33[", 2) != 0 || std::memcmp(s + n - 4, "m\33[K", 4) != 0)
    std::abort();
  for (std::size_t i = 2; i < n - 4; i++)
    if (!(s[i] == ';' || (s[i] >= '0' && s[i] <= '9')))
      std::abort();
}

// The variable is set through this one buffer: setenv would keep every
// value it was given for the life of the process, so a long run would grow
// by each input.  Longer inputs are passed over.
static char environment_entry[sizeof "XOL_COLORS=" + 65536] = "XOL_COLORS=";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const std::size_t prefix = sizeof "XOL_COLORS=" - 1;
  if (size > sizeof environment_entry - prefix - 1)
    return 0;
  char *value = (char *)std::malloc(size + 1);
  std::memcpy(value, data, size);
  value[size] = '\0';
  std::memcpy(environment_entry + prefix, value, size + 1);
  putenv(environment_entry);
  bool on = colorize_init(DIAGNOSTICS_COLOR_YES);
  if (!on && value[0] != '\0')
    std::abort();
  for (const char *name : names)
    check_sequence(colorize_start(true, name));
  // Junk names: the input itself, cut at every length up to 300.
  for (std::size_t len = 0; len <= size && len <= 300; len++) {
    const char *s = colorize_start(true, value, len);
    if (*s)
      check_sequence(s);
  }
  std::free(value);
  return 0;
}
