// The pretty-printer: the one text formatter of the system.  Text is built
// in an output buffer (with an optional line prefix and optional wrapping),
// messages are formatted from %-directives in three phases, and the result
// is written to a stream.
#ifndef XOL_DIAGNOSTICS_PRETTY_PRINT_H
#define XOL_DIAGNOSTICS_PRETTY_PRINT_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "diagnostics/line-map.h"
#include "support/obstack.h"

// Most argument directives in one format.
#define PP_NL_ARGMAX 30

// One message to format.
struct text_info {
  const char *format_spec;
  va_list *args_ptr;
  int err_no;  // errno when the message was issued, for %m
  void **x_data;
  rich_location *m_richloc;

  void set_location(unsigned int idx, location_t loc, enum range_display_kind range_display_kind);
  location_t get_location(unsigned int idx) const;
};

// The chunks of one format in progress: literal text and formatted
// arguments in order of appearance, ended by a null pointer.
struct chunk_info {
  chunk_info *prev;  // the enclosing format whose chunks still wait
  const char *args[PP_NL_ARGMAX * 2];
  // Text that an enclosing format was building for one of its arguments
  // when this format began (a format decoder formatting on its own
  // printer); it is resumed when this format is output.
  const char *resume_text;
  std::size_t resume_len;
};

class output_buffer {
 public:
  output_buffer();
  ~output_buffer();
  output_buffer(const output_buffer &) = delete;
  output_buffer &operator=(const output_buffer &) = delete;

  struct obstack formatted_obstack;  // the output text
  struct obstack chunk_obstack;      // chunks of formats in progress
  struct obstack *obstack;           // where appended text goes
  chunk_info *cur_chunk_array;
  FILE *stream;
  int line_length;
  char digit_buffer[128];
  bool flush_p;
};

enum pp_padding { pp_none, pp_before, pp_after };

enum diagnostic_prefixing_rule_t {
  DIAGNOSTICS_SHOW_PREFIX_ONCE = 0x0,
  DIAGNOSTICS_SHOW_PREFIX_NEVER = 0x1,
  DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE = 0x2
};

struct pp_wrapping_mode_t {
  diagnostic_prefixing_rule_t rule;
  int line_cutoff;  // wrapping is on when this is positive
};

class pretty_printer;

// Formats a directive that pp_format does not know; true when it did.
typedef bool (*printer_fn)(pretty_printer *pp, text_info *text, const char *spec, int precision,
                           bool wide, bool plus, bool hash, bool *quoted,
                           const char **buffer_ptr);

// Run on the formatted chunks after phase 2.
class format_postprocessor {
 public:
  virtual ~format_postprocessor() {}
  virtual void handle(pretty_printer *pp) = 0;
};

class pretty_printer {
 public:
  explicit pretty_printer(int line_cutoff = 0);
  virtual ~pretty_printer();
  pretty_printer(const pretty_printer &) = delete;
  pretty_printer &operator=(const pretty_printer &) = delete;

  output_buffer *buffer;
  char *prefix;
  pp_padding padding;
  int maximum_length;
  int indent_skip;
  pp_wrapping_mode_t wrapping;
  printer_fn format_decoder;
  format_postprocessor *m_format_postprocessor;
  bool emitted_prefix;
  bool need_newline;
  bool translate_identifiers;
  bool show_color;
};

inline output_buffer *&pp_buffer(pretty_printer *pp) { return pp->buffer; }
inline const char *pp_get_prefix(const pretty_printer *pp) { return pp->prefix; }
inline bool &pp_needs_newline(pretty_printer *pp) { return pp->need_newline; }
inline int &pp_indentation(pretty_printer *pp) { return pp->indent_skip; }
inline pp_wrapping_mode_t &pp_wrapping_mode(pretty_printer *pp) { return pp->wrapping; }
inline int &pp_line_cutoff(pretty_printer *pp) { return pp->wrapping.line_cutoff; }
inline diagnostic_prefixing_rule_t &pp_prefixing_rule(pretty_printer *pp) { return pp->wrapping.rule; }
inline printer_fn &pp_format_decoder(pretty_printer *pp) { return pp->format_decoder; }
inline bool &pp_show_color(pretty_printer *pp) { return pp->show_color; }
inline bool pp_is_wrapping_line(pretty_printer *pp) { return pp->wrapping.line_cutoff > 0; }

void pp_set_line_maximum_length(pretty_printer *pp, int length);
void pp_set_prefix(pretty_printer *pp, char *prefix);
char *pp_take_prefix(pretty_printer *pp);
void pp_destroy_prefix(pretty_printer *pp);
void pp_emit_prefix(pretty_printer *pp);
void pp_clear_output_area(pretty_printer *pp);
const char *pp_formatted_text(pretty_printer *pp);
// pp_formatted_text, and in *LENGTH its length: the text may hold NUL bytes
// of its own (source lines do), which the NUL after it does not count.
const char *pp_formatted_bytes(pretty_printer *pp, std::size_t *length);
const char *pp_last_position_in_text(const pretty_printer *pp);
int pp_remaining_character_count_for_line(pretty_printer *pp);
void pp_append_text(pretty_printer *pp, const char *start, const char *end);
void pp_string(pretty_printer *pp, const char *str);
void pp_character(pretty_printer *pp, int c);
void pp_newline(pretty_printer *pp);
void pp_indent(pretty_printer *pp);
void pp_maybe_space(pretty_printer *pp);
void pp_separate_with(pretty_printer *pp, char c);
void pp_newline_and_flush(pretty_printer *pp);
void pp_newline_and_indent(pretty_printer *pp, int n);
void pp_write_text_to_stream(pretty_printer *pp);
// As pp_write_text_to_stream, but every byte of the text, NULs included.
void pp_write_bytes_to_stream(pretty_printer *pp);
void pp_write_text_as_dot_label_to_stream(pretty_printer *pp, bool for_record);
void pp_flush(pretty_printer *pp);
void pp_really_flush(pretty_printer *pp);
void pp_begin_quote(pretty_printer *pp, bool show_color);
void pp_end_quote(pretty_printer *pp, bool show_color);
void pp_format(pretty_printer *pp, text_info *text);
void pp_output_formatted_text(pretty_printer *pp);
void pp_format_verbatim(pretty_printer *pp, text_info *text);
void pp_printf(pretty_printer *pp, const char *msg, ...);
void pp_verbatim(pretty_printer *pp, const char *msg, ...);

// Wide integers of one coefficient, printed with "%ld".
void pp_wide_integer(pretty_printer *pp, long value);
void pp_wide_integer(pretty_printer *pp, unsigned long value);
void pp_wide_integer(pretty_printer *pp, unsigned short value);

inline void pp_space(pretty_printer *pp) { pp_character(pp, ' '); }
inline void pp_comma(pretty_printer *pp) { pp_character(pp, ','); }

// The quoted form of N bytes: printable ASCII as it is, every other byte
// as "\x%02x".
void pp_quoted_string(pretty_printer *pp, const char *start, std::size_t n);

// IDENT as it may be shown: the text itself when it is printable UTF-8
// made only of ASCII, else a new text from identifier_to_locale_alloc with
// "\U%08x" for each non-ASCII character, or, when it is not valid
// printable UTF-8, "\%03o" for each byte outside 0x20-0x7e.
const char *identifier_to_locale(const char *ident);
extern void *(*identifier_to_locale_alloc)(std::size_t);
extern void (*identifier_to_locale_free)(void *);

#endif
