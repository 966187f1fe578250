#include "diagnostics/diagnostic-color.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/safe-ctype.h"
#include "support/xmalloc.h"

// Start sequences: ESC "[" code "m" ESC "[K".
#define SGR_SEQ(code) "\33[" code "m\33[K"
#define SGR_END "\33[m\33[K"

#define COLOR_ROW(name, code) { name, SGR_SEQ(code), sizeof(name) - 1, false }

static color_cap color_dict[] = {
    COLOR_ROW("error", "01;31"),
    COLOR_ROW("warning", "01;35"),
    COLOR_ROW("note", "01;36"),
    COLOR_ROW("range1", "32"),
    COLOR_ROW("range2", "34"),
    COLOR_ROW("locus", "01"),
    COLOR_ROW("quote", "01"),
    COLOR_ROW("fixit-insert", "32"),
    COLOR_ROW("fixit-delete", "31"),
    COLOR_ROW("diff-filename", "01"),
    COLOR_ROW("diff-hunk", "36"),
    COLOR_ROW("diff-delete", "31"),
    COLOR_ROW("diff-insert", "32"),
    COLOR_ROW("type-diff", "01;32"),
    { nullptr, nullptr, 0, false },
};

const char *colorize_start(bool show_color, const char *name, std::size_t name_len) {
  if (!show_color)
    return "";
  // The row's length is compared in full, so a long name cannot match a
  // short row through its low bits.
  for (int i = 0; color_dict[i].name; i++)
    if ((std::size_t)color_dict[i].name_len == name_len &&
        std::memcmp(color_dict[i].name, name, name_len) == 0)
      return color_dict[i].val;
  return "";
}

const char *colorize_stop(bool show_color) { return show_color ? SGR_END : ""; }

// Applies the value VAL (VAL_LEN bytes) to the row named NAME.
static void set_color(const char *name, std::size_t name_len, const char *val, std::size_t val_len) {
  for (int i = 0; color_dict[i].name; i++) {
    if ((std::size_t)color_dict[i].name_len != name_len || std::memcmp(color_dict[i].name, name, name_len) != 0)
      continue;
    if (val == nullptr)
      return;
    char *b = XNEWVEC(char, val_len + sizeof SGR_SEQ(""));
    std::memcpy(b, "\33[", 2);
    std::memcpy(b + 2, val, val_len);
    std::memcpy(b + 2 + val_len, "m\33[K", sizeof "m\33[K");
    if (color_dict[i].free_val)
      std::free(const_cast<char *>(color_dict[i].val));
    color_dict[i].val = b;
    color_dict[i].free_val = true;
    return;
  }
}

// Reads XOL_COLORS: entries "name=value" or bare names separated by ':',
// values made of digits and ';'.  A malformed entry stops the parsing;
// entries applied before it stay.  False only when the variable is set and
// empty.
static bool parse_xol_colors() {
  const char *p = std::getenv("XOL_COLORS");
  if (p == nullptr)
    return true;
  if (*p == '\0')
    return false;

  const char *name = p;
  std::size_t name_len = 0;
  const char *val = nullptr;
  for (;; p++) {
    char c = *p;
    if (c == ':' || c == '\0') {
      if (val)
        set_color(name, name_len, val, (std::size_t)(p - val));
      else
        set_color(name, (std::size_t)(p - name), nullptr, 0);
      if (c == '\0')
        return true;
      name = p + 1;
      val = nullptr;
    } else if (c == '=') {
      if (p == name || val != nullptr)
        return true;
      name_len = (std::size_t)(p - name);
      val = p + 1;
    } else if (val != nullptr && c != ';' && !ISDIGIT(c)) {
      return true;
    }
  }
}

static bool should_colorize() {
  const char *t = std::getenv("TERM");
  return t != nullptr && std::strcmp(t, "dumb") != 0 && isatty(STDERR_FILENO);
}

bool colorize_init(diagnostic_color_rule_t rule) {
  switch (rule) {
    case DIAGNOSTICS_COLOR_NO:
      return false;
    case DIAGNOSTICS_COLOR_YES:
      return parse_xol_colors();
    case DIAGNOSTICS_COLOR_AUTO:
      if (should_colorize())
        return parse_xol_colors();
      return false;
  }
  return false;
}
