/*
 * Supplies fixed quote marks, picks singular or plural, and builds blank padding.
 */
#include "diagnostics/intl.h"

#include <cstring>

#include "support/xmalloc.h"

const char *open_quote = "'";
const char *close_quote = "'";
bool locale_utf8 = false;

const char *fake_ngettext(const char *singular, const char *plural, unsigned long n) {
  if (n == 1UL)
    return singular;
  // Zero takes the plural too.
  return plural;
}

char *get_spaces(const char *str) {
  std::size_t len = std::strlen(str);
  // One extra byte for the terminator, so an empty STR gives "".
  char *spaces = XNEWVEC(char, len + 1);
  std::memset(spaces, ' ', len);
  spaces[len] = '\0';
  return spaces;
}
