// Colour escape sequences named by a small table that XOL_COLORS can
// override, and the rule that decides whether colour is on.
#ifndef XOL_DIAGNOSTICS_DIAGNOSTIC_COLOR_H
#define XOL_DIAGNOSTICS_DIAGNOSTIC_COLOR_H

#include <cstddef>
#include <cstring>

enum diagnostic_color_rule_t {
  DIAGNOSTICS_COLOR_NO = 0,
  DIAGNOSTICS_COLOR_YES = 1,
  DIAGNOSTICS_COLOR_AUTO = 2
};

// One row of the colour table.
struct color_cap {
  const char *name;
  const char *val;          // the whole start sequence
  unsigned char name_len;
  bool free_val;            // val was allocated; freed when replaced
};

// The start sequence of the colour NAME (NAME_LEN bytes), or "" when
// colour is off or no row has that name.
const char *colorize_start(bool show_color, const char *name, std::size_t name_len);

inline const char *colorize_start(bool show_color, const char *name) {
  return colorize_start(show_color, name, std::strlen(name));
}

// The stop sequence, or "" when colour is off.
const char *colorize_stop(bool show_color);

// Whether colour is on under RULE; reads XOL_COLORS where the rule lets
// colour be on.
bool colorize_init(diagnostic_color_rule_t rule);

#endif
