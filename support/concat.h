// Concatenation of a list of NUL-terminated strings ended by a null
// pointer.  The first string may itself be the null pointer, which makes
// the list empty.
#ifndef XOL_SUPPORT_CONCAT_H
#define XOL_SUPPORT_CONCAT_H

// Destination of concat_copy2; the caller sets it before the call.
extern char *libombar_concat_ptr;

// Sum of the lengths of the strings.
unsigned long concat_length(const char *first, ...) __attribute__((sentinel));
// Copies the strings one after another into dst, then a NUL; returns dst,
// which must hold concat_length plus one bytes.
char *concat_copy(char *dst, const char *first, ...) __attribute__((sentinel, returns_nonnull));
// concat_copy into libombar_concat_ptr; returns that pointer.
char *concat_copy2(const char *first, ...) __attribute__((sentinel));
// The strings joined in a new xmalloc string.
char *concat(const char *first, ...) __attribute__((sentinel, malloc, returns_nonnull));
// As concat, then frees optr when it is not null.  The copy is made first,
// so optr may be one of the strings.
char *reconcat(char *optr, const char *first, ...) __attribute__((sentinel, malloc, returns_nonnull));

#endif
