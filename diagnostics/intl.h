// Message texts are never translated: the quote strings are fixed and the
// plural choice is made in place.
#ifndef XOL_DIAGNOSTICS_INTL_H
#define XOL_DIAGNOSTICS_INTL_H

// Both are one apostrophe.
extern const char *open_quote;
extern const char *close_quote;

// Whether the locale's character set is UTF-8; always false.
extern bool locale_utf8;

// SINGULAR when N is 1, else PLURAL.
const char *fake_ngettext(const char *singular, const char *plural, unsigned long n);

// A new text of as many blanks as STR has bytes; the caller frees it.
char *get_spaces(const char *str);

#endif
