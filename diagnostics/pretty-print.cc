/*
 * Builds diagnostic text in memory and writes it to a stdio stream, with optional line wrapping, a
 * message prefix, quoting and colour. pp_format parses a printf-like format and turns each
 * argument into a finished string on the chunk obstack; pp_output_formatted_text must follow it,
 * because it joins those pieces, sends them on and pops the chunk array that pp_format pushed. The
 * appending functions write through buffer->obstack, which pp_format redirects for a while, so the
 * same helpers serve both arguments and final output. The shared line_length drives wrapping and
 * tells when a prefix is due. Text stays in the buffer until a flush or write function sends it to
 * the stream and clears it.
 */
#include "diagnostics/pretty-print.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic-color.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "support/memory-block.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"
#include "support/xstrerror.h"

// A malformed format is a fault of its caller; it must still not write
// outside the chunk arrays.
#define pp_check(cond)                             \
  do {                                             \
    if (!(cond))                                   \
      fancy_abort(__FILE__, __LINE__, __func__);   \
  } while (0)

// identifier_to_locale takes the storage for converted names from this hook. A client that
// replaces it should replace the free hook with its partner, since text must go back to the
// allocator it came from.
void *(*identifier_to_locale_alloc)(std::size_t) = xmalloc;
void (*identifier_to_locale_free)(void *) = std::free;

// ---------------------------------------------------------------------------
// Text information.

void text_info::set_location(unsigned int idx, location_t loc, enum range_display_kind range_display_kind) {
  m_richloc->set_range(idx, loc, range_display_kind);
}

// Only index 0 is looked up; every other index yields UNKNOWN_LOCATION without touching m_richloc.
location_t text_info::get_location(unsigned int idx) const {
  if (idx == 0)
    return m_richloc->get_loc();
  return UNKNOWN_LOCATION;
}

// ---------------------------------------------------------------------------
// The output buffer.

output_buffer::output_buffer()
    : obstack(&formatted_obstack), cur_chunk_array(nullptr), stream(stderr), line_length(0), flush_p(true) {
  std::memset(&formatted_obstack, 0, sizeof formatted_obstack);
  std::memset(&chunk_obstack, 0, sizeof chunk_obstack);
  std::memset(digit_buffer, 0, sizeof digit_buffer);
  obstack_specify_allocation(&formatted_obstack, 0, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
  obstack_specify_allocation(&chunk_obstack, 0, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
}

// Freeing an obstack with a null object releases all of its chunks, so every pointer handed out
// from the buffer dies here. The stream is left open.
output_buffer::~output_buffer() {
  obstack_free(&chunk_obstack, nullptr);
  obstack_free(&formatted_obstack, nullptr);
}

// Appends LENGTH bytes, keeping the line length.
static inline void output_buffer_append_r(output_buffer *buff, const char *start, std::size_t length) {
  // The length counts bytes since the last newline, not display columns: after "ab\ncd" it is 2,
  // and a two-byte UTF-8 character adds 2.
  obstack_grow(buff->obstack, start, length);
  for (std::size_t i = 0; i < length; i++)
    if (start[i] == '\n')
      buff->line_length = 0;
    else
      buff->line_length++;
}

// ---------------------------------------------------------------------------
// The printer.

static void pp_set_real_maximum_length(pretty_printer *pp) {
  // The prefix takes room only when it is repeated on every wrapped line, so the other cases use
  // the plain cutoff. With a cutoff of 72, a 40-byte prefix leaves 32 and the limit stays 72; a
  // 50-byte one leaves 22, so the limit becomes 104.
  if (!pp_is_wrapping_line(pp) || pp_prefixing_rule(pp) == DIAGNOSTICS_SHOW_PREFIX_ONCE ||
      pp_prefixing_rule(pp) == DIAGNOSTICS_SHOW_PREFIX_NEVER) {
    pp->maximum_length = pp_line_cutoff(pp);
  } else {
    int prefix_length = pp->prefix ? (int)std::strlen(pp->prefix) : 0;
    // Too little room after the prefix: allow the lines to be longer.
    if (pp_line_cutoff(pp) - prefix_length < 32)
      pp->maximum_length = pp_line_cutoff(pp) + 32;
    else
      pp->maximum_length = pp_line_cutoff(pp);
  }
}

pretty_printer::pretty_printer(int line_cutoff)
    : buffer(new output_buffer()),
      prefix(nullptr),
      padding(pp_none),
      maximum_length(0),
      indent_skip(0),
      format_decoder(nullptr),
      m_format_postprocessor(nullptr),
      emitted_prefix(false),
      need_newline(false),
      translate_identifiers(true),
      show_color(false) {
  wrapping.rule = DIAGNOSTICS_SHOW_PREFIX_ONCE;
  wrapping.line_cutoff = line_cutoff;
  // This reads the rule and the cutoff, so both have to be set before it.
  pp_set_real_maximum_length(this);
}

// The printer owns its postprocessor, its buffer and its prefix; the prefix must be malloc storage
// because it goes to std::free.
pretty_printer::~pretty_printer() {
  delete m_format_postprocessor;
  delete buffer;
  std::free(prefix);
}

void pp_set_line_maximum_length(pretty_printer *pp, int length) {
  pp_line_cutoff(pp) = length;
  pp_set_real_maximum_length(pp);
}

// Takes ownership of PREFIX, which may be null. The old prefix is freed before the new one is
// stored, so passing the printer's current prefix again would leave a dangling pointer. Resetting
// the state makes the new prefix appear on the next line started, with no indentation left from
// the old one.
void pp_set_prefix(pretty_printer *pp, char *prefix) {
  std::free(pp->prefix);
  pp->prefix = prefix;
  pp_set_real_maximum_length(pp);
  pp->emitted_prefix = false;
  pp_indentation(pp) = 0;
}

// Ownership passes to the caller, who gets null when there was no prefix. The printer's pointer is
// cleared so that its destructor does not free the string as well.
char *pp_take_prefix(pretty_printer *pp) {
  char *result = pp->prefix;
  pp->prefix = nullptr;
  return result;
}

void pp_destroy_prefix(pretty_printer *pp) {
  std::free(pp->prefix);
  pp->prefix = nullptr;
}

// Called by pp_append_text at the start of a line. Under the ONCE rule the first line gets the
// prefix and later ones are indented instead; under EVERY_LINE each one gets the prefix.
void pp_emit_prefix(pretty_printer *pp) {
  if (pp->prefix == nullptr)
    return;
  switch (pp_prefixing_rule(pp)) {
    default:
    case DIAGNOSTICS_SHOW_PREFIX_NEVER:
      break;
    case DIAGNOSTICS_SHOW_PREFIX_ONCE:
      if (pp->emitted_prefix) {
        pp_indent(pp);
        break;
      }
      // This is the hanging indent for the lines that follow: with no earlier indentation, they
      // start with an indent of 3 below the prefixed line.
      pp_indentation(pp) += 3;
      [[fallthrough]];
    case DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE:
      // The prefix goes straight to the buffer. Through pp_append_text it would come back here
      // without end, because line_length is still 0 at this point.
      output_buffer_append_r(pp_buffer(pp), pp->prefix, std::strlen(pp->prefix));
      pp->emitted_prefix = true;
      break;
  }
}

// Makes the next line count as the first of a message, so a ONCE prefix is shown again.
static void pp_clear_state(pretty_printer *pp) {
  pp->emitted_prefix = false;
  pp_indentation(pp) = 0;
}

// Freeing the obstack back to the base of the growing object drops the pending text but keeps the
// obstack usable for the next message.
void pp_clear_output_area(pretty_printer *pp) {
  output_buffer *buff = pp_buffer(pp);
  obstack_free(buff->obstack, obstack_base(buff->obstack));
  buff->line_length = 0;
}

// The terminator is added to the object still being grown, so the result is valid only until more
// text is appended or the area is cleared. Text appended without clearing first would land behind
// the null byte.
const char *pp_formatted_text(pretty_printer *pp) {
  output_buffer *buff = pp_buffer(pp);
  obstack_1grow(buff->obstack, '\0');
  return (const char *)obstack_base(buff->obstack);
}

const char *pp_formatted_bytes(pretty_printer *pp, std::size_t *length) {
  *length = obstack_object_size(pp_buffer(pp)->obstack);
  // The length has to be read before this call, which adds a null byte that must not be counted.
  return pp_formatted_text(pp);
}

// Points at the last byte written, or is null while the buffer is empty.
const char *pp_last_position_in_text(const pretty_printer *pp) {
  const output_buffer *buff = pp->buffer;
  if (obstack_base(buff->obstack) == obstack_next_free(buff->obstack))
    return nullptr;
  return (const char *)obstack_next_free(buff->obstack) - 1;
}

// May be zero or negative, since a word too long for a line is still written whole.
int pp_remaining_character_count_for_line(pretty_printer *pp) {
  return pp->maximum_length - pp_buffer(pp)->line_length;
}

void pp_append_text(pretty_printer *pp, const char *start, const char *end) {
  // A new line starts with the prefix, and under wrapping without its
  // leading blanks.
  if (pp_buffer(pp)->line_length == 0) {
    pp_emit_prefix(pp);
    if (pp_is_wrapping_line(pp))
      while (start != end && *start == ' ')
        ++start;
  }
  output_buffer_append_r(pp_buffer(pp), start, (std::size_t)(end - start));
}

// Appends [START, END) breaking lines at blanks so that no line grows past
// the maximum length where that can be helped.
static void pp_wrap_text(pretty_printer *pp, const char *start, const char *end) {
  // Each round handles one word, then at most one blank and one newline. A run of blanks therefore
  // passes through as several empty words.
  bool wrapping_line = pp_is_wrapping_line(pp);
  while (start != end) {
    const char *p = start;
    while (p != end && !ISBLANK(*p) && *p != '\n')
      ++p;
    // The test is >=, so a word that would exactly fill the line moves to the next one: with a
    // limit of 40 and 35 bytes used, 4 bytes still fit and 5 do not. A word longer than a whole
    // line is not split.
    if (wrapping_line && p - start >= pp_remaining_character_count_for_line(pp))
      pp_newline(pp);
    pp_append_text(pp, start, p);
    start = p;
    if (start != end && ISBLANK(*start)) {
      pp_space(pp);
      ++start;
    }
    // Newlines in the text go through pp_newline so that line_length drops to 0 and the next word
    // starts with the prefix or indent.
    if (start != end && *start == '\n') {
      pp_newline(pp);
      ++start;
    }
  }
}

// Without wrapping the text is appended in one go, so a prefix can appear only before its first
// byte, not after newlines inside it.
static inline void pp_maybe_wrap_text(pretty_printer *pp, const char *start, const char *end) {
  if (pp_is_wrapping_line(pp))
    pp_wrap_text(pp, start, end);
  else
    pp_append_text(pp, start, end);
}

void pp_string(pretty_printer *pp, const char *str) {
  pp_maybe_wrap_text(pp, str, str + std::strlen(str));
}

// Printable runs are copied whole and each other byte becomes a \xNN escape: "a", a tab and "b"
// come out as a\x09b. LAST marks the start of the run not yet written. N bytes are read, so
// embedded null bytes are shown too.
void pp_quoted_string(pretty_printer *pp, const char *start, std::size_t n) {
  const char *last = start;
  const char *ps;
  for (ps = start; ps != start + n; ++ps) {
    if (ISPRINT(*ps))
      continue;
    if (last < ps)
      pp_maybe_wrap_text(pp, last, ps);
    // Room for a backslash, the x, two digits and the null byte. The cast to unsigned char below
    // keeps a byte such as 0xff from being sign-extended to eight digits.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", (unsigned int)(unsigned char)*ps);
    pp_maybe_wrap_text(pp, escape, escape + 4);
    last = ps + 1;
  }
  if (last < ps)
    pp_maybe_wrap_text(pp, last, ps);
}

// Appends directly, without pp_append_text, so a character at the start of a line does not bring
// out the prefix. White space that falls on a wrap point is dropped, as the line break takes its
// place.
void pp_character(pretty_printer *pp, int c) {
  if (pp_is_wrapping_line(pp) && pp_remaining_character_count_for_line(pp) <= 0) {
    pp_newline(pp);
    if (ISSPACE(c))
      return;
  }
  obstack_1grow(pp_buffer(pp)->obstack, c);
  ++pp_buffer(pp)->line_length;
}

// Setting line_length to 0 is what makes the next pp_append_text emit the prefix; none is written
// here, so an empty line stays empty.
void pp_newline(pretty_printer *pp) {
  obstack_1grow(pp_buffer(pp)->obstack, '\n');
  pp_needs_newline(pp) = false;
  pp_buffer(pp)->line_length = 0;
}

void pp_indent(pretty_printer *pp) {
  int n = pp_indentation(pp);
  for (int i = 0; i < n; ++i)
    pp_space(pp);
}

// Padding is a one-time request: once the space is written it is cleared, so a second call adds
// nothing.
void pp_maybe_space(pretty_printer *pp) {
  if (pp->padding != pp_none) {
    pp_space(pp);
    pp->padding = pp_none;
  }
}

void pp_separate_with(pretty_printer *pp, char c) {
  pp_character(pp, c);
  pp_space(pp);
}

// std::fputs stops at the first null byte; text that may contain one needs
// pp_write_bytes_to_stream, which writes by length.
void pp_write_text_to_stream(pretty_printer *pp) {
  const char *text = pp_formatted_text(pp);
  std::fputs(text, pp_buffer(pp)->stream);
  pp_clear_output_area(pp);
}

void pp_write_bytes_to_stream(pretty_printer *pp) {
  std::size_t length;
  const char *text = pp_formatted_bytes(pp, &length);
  std::fwrite(text, 1, length, pp_buffer(pp)->stream);
  pp_clear_output_area(pp);
}

// Writes the pending text escaped for a quoted DOT string. Quotes and backslashes are escaped in
// every label, the record characters and the space only when FOR_RECORD is set, so "a|b" becomes
// a\|b there and stays as it is elsewhere.
void pp_write_text_as_dot_label_to_stream(pretty_printer *pp, bool for_record) {
  const char *text = pp_formatted_text(pp);
  FILE *fp = pp_buffer(pp)->stream;
  for (const char *p = text; *p; p++) {
    bool escape_char;
    switch (*p) {
      case '"':
      case '\\':
        escape_char = true;
        break;
      // Special only inside record labels.
      case '|':
      case '{':
      case '}':
      case '<':
      case '>':
      case ' ':
        escape_char = for_record;
        break;
      // A line of a label ends left-justified.
      case '\n':
        // Emits \l, then a backslash and a real newline, which DOT reads as a continued string.
        // The continue skips the escaping below for this character.
        std::fputs("\\l\\\n", fp);
        continue;
      default:
        escape_char = false;
        break;
    }
    if (escape_char)
      std::fputc('\\', fp);
    std::fputc(*p, fp);
  }
  pp_clear_output_area(pp);
}

// The prefix state is reset even when flush_p is off; the text itself then stays in the buffer for
// a later write.
void pp_flush(pretty_printer *pp) {
  pp_clear_state(pp);
  if (!pp_buffer(pp)->flush_p)
    return;
  pp_write_text_to_stream(pp);
  std::fflush(pp_buffer(pp)->stream);
}

// Same as pp_flush but ignores flush_p, for output that must go out now.
void pp_really_flush(pretty_printer *pp) {
  pp_clear_state(pp);
  pp_write_text_to_stream(pp);
  std::fflush(pp_buffer(pp)->stream);
}

void pp_newline_and_flush(pretty_printer *pp) {
  pp_newline(pp);
  pp_flush(pp);
  pp_needs_newline(pp) = false;
}

// The indentation is changed before the new line is indented, and the change lasts until it is
// altered or cleared. A negative N moves back out.
void pp_newline_and_indent(pretty_printer *pp, int n) {
  pp_indentation(pp) += n;
  pp_newline(pp);
  pp_indent(pp);
  pp_needs_newline(pp) = false;
}

// The colour starts after the opening quote and pp_end_quote stops it before the closing one, so
// the quote marks themselves stay uncoloured.
void pp_begin_quote(pretty_printer *pp, bool show_color) {
  pp_string(pp, open_quote);
  pp_string(pp, colorize_start(show_color, "quote"));
}

void pp_end_quote(pretty_printer *pp, bool show_color) {
  pp_string(pp, colorize_stop(show_color));
  pp_string(pp, close_quote);
}

// Formats one number and appends it.  The digit buffer holds the usual
// texts; a longer one (a huge %f) is formatted again in heap storage.
__attribute__((format(printf, 2, 3))) static void pp_scalar(pretty_printer *pp, const char *format, ...) {
  output_buffer *buff = pp_buffer(pp);
  va_list ap, ap2;
  va_start(ap, format);
  // The first vsnprintf uses up ap, so the second attempt needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(buff->digit_buffer, sizeof buff->digit_buffer, format, ap);
  va_end(ap);
  // N is the length the full text needs without its null byte, so N equal to the buffer size
  // already means a cut-off text. A negative N is a formatting error and appends nothing.
  if (n >= 0 && (std::size_t)n < sizeof buff->digit_buffer) {
    pp_string(pp, buff->digit_buffer);
  } else if (n >= 0) {
    char *text = XNEWVEC(char, (std::size_t)n + 1);
    std::vsnprintf(text, (std::size_t)n + 1, format, ap2);
    pp_string(pp, text);
    std::free(text);
  }
  va_end(ap2);
}

void pp_wide_integer(pretty_printer *pp, long value) { pp_scalar(pp, "%ld", value); }

void pp_wide_integer(pretty_printer *pp, unsigned long value) { pp_scalar(pp, "%ld", (long)value); }

void pp_wide_integer(pretty_printer *pp, unsigned short value) { pp_scalar(pp, "%ld", (long)value); }

// ---------------------------------------------------------------------------
// Formatting.

// Sets wrapping off and the prefix rule to NEVER; returns the old mode.
static pp_wrapping_mode_t pp_set_verbatim_wrapping(pretty_printer *pp) {
  pp_wrapping_mode_t oldmode = pp_wrapping_mode(pp);
  pp_line_cutoff(pp) = 0;
  pp_prefixing_rule(pp) = DIAGNOSTICS_SHOW_PREFIX_NEVER;
  return oldmode;
}

// Ends the literal or directive chunk being grown as chunk number *CHUNK.
static void pp_close_chunk(output_buffer *buffer, const char **args, unsigned int *chunk) {
  // One slot stays for the null pointer that ends the list.
  pp_check(*chunk < PP_NL_ARGMAX * 2 - 1);
  // Even an empty literal becomes a string, "", never a null pointer, which keeps literals at even
  // and directives at odd positions.
  obstack_1grow(&buffer->chunk_obstack, '\0');
  args[(*chunk)++] = (const char *)obstack_finish(&buffer->chunk_obstack);
}

// PREC is the number of l flags, and it picks the type read from ARGS, which has to match what the
// caller passed. T is pasted behind long, so it must be int or unsigned, and F must be a string
// literal.
#define INTEGER_WITH_PRECISION(PP, ARGS, PREC, T, F)             \
  do {                                                           \
    switch (PREC) {                                              \
      case 0:                                                    \
        pp_scalar(PP, "%" F, va_arg(ARGS, T));                   \
        break;                                                   \
      case 1:                                                    \
        pp_scalar(PP, "%l" F, va_arg(ARGS, long T));             \
        break;                                                   \
      case 2:                                                    \
        pp_scalar(PP, "%ll" F, va_arg(ARGS, long long T));       \
        break;                                                   \
      default:                                                   \
        break;                                                   \
    }                                                            \
  } while (0)

// For "a %d b %qs", phase 1 leaves args as "a ", "d", " b ", "qs", null, with formatters[0]
// pointing at the slot of "d" and formatters[1] at that of "qs". Phase 2 then replaces the
// directives in those slots by the texts of the arguments. Each call must be matched by one
// pp_output_formatted_text.
void pp_format(pretty_printer *pp, text_info *text) {
  output_buffer *buffer = pp_buffer(pp);
  struct obstack *saved_obstack = buffer->obstack;
  const char **formatters[PP_NL_ARGMAX];
  std::memset(formatters, 0, sizeof formatters);

  // A format run by a decoder while an enclosing format is in phase 2:
  // the argument text the enclosing one was growing is finished here and
  // picked up again when this format is output.
  const char *resume_text = nullptr;
  std::size_t resume_len = 0;
  if (saved_obstack == &buffer->chunk_obstack && obstack_object_size(&buffer->chunk_obstack) != 0) {
    resume_len = obstack_object_size(&buffer->chunk_obstack);
    resume_text = (const char *)obstack_finish(&buffer->chunk_obstack);
  }

  // The array is allocated ahead of all its pieces, so freeing the obstack back to it later
  // releases them all at once. The prev link makes nested formats a stack.
  chunk_info *new_chunk_array = (chunk_info *)obstack_alloc(&buffer->chunk_obstack, sizeof(chunk_info));
  new_chunk_array->prev = buffer->cur_chunk_array;
  new_chunk_array->resume_text = resume_text;
  new_chunk_array->resume_len = resume_len;
  buffer->cur_chunk_array = new_chunk_array;
  const char **args = new_chunk_array->args;

  // Phase 1: split the format into literal chunks (even) and directive
  // chunks (odd), filling in the directives that need no argument.
  unsigned int curarg = 0, chunk = 0, argno;
  bool any_unnumbered = false, any_numbered = false;
  const char *p;
  for (p = text->format_spec; *p;) {
    while (*p != '\0' && *p != '%') {
      obstack_1grow(&buffer->chunk_obstack, *p);
      p++;
    }
    if (*p == '\0')
      break;

    switch (*++p) {
      case '\0':
        pp_check(!"a format ends in a lone '%'");
        break;
      case '%':
        // This directive and the others that take no argument add to the literal being grown and
        // go on without closing it, so they use up no chunk.
        obstack_1grow(&buffer->chunk_obstack, '%');
        p++;
        continue;
      case '<': {
        obstack_grow(&buffer->chunk_obstack, open_quote, std::strlen(open_quote));
        const char *colorstr = colorize_start(pp_show_color(pp), "quote");
        obstack_grow(&buffer->chunk_obstack, colorstr, std::strlen(colorstr));
        p++;
        continue;
      }
      case '>': {
        const char *colorstr = colorize_stop(pp_show_color(pp));
        obstack_grow(&buffer->chunk_obstack, colorstr, std::strlen(colorstr));
        obstack_grow(&buffer->chunk_obstack, close_quote, std::strlen(close_quote));
        p++;
        continue;
      }
      case '\'':
        obstack_grow(&buffer->chunk_obstack, close_quote, std::strlen(close_quote));
        p++;
        continue;
      case 'R': {
        const char *colorstr = colorize_stop(pp_show_color(pp));
        obstack_grow(&buffer->chunk_obstack, colorstr, std::strlen(colorstr));
        p++;
        continue;
      }
      case 'm': {
        const char *errstr = xstrerror(text->err_no);
        obstack_grow(&buffer->chunk_obstack, errstr, std::strlen(errstr));
        p++;
        continue;
      }
      default:
        // A directive with an argument: handled in phase 2.
        break;
    }

    // The literal chunk ends; a directive chunk begins.
    pp_close_chunk(buffer, args, &chunk);

    if (ISDIGIT(*p)) {
      char *end;
      unsigned long n = std::strtoul(p, &end, 10);
      p = end;
      // Numbers count from 1 as in "%2$s", while argno counts from 0. A format may not mix
      // numbered and unnumbered directives.
      pp_check(*p == '$' && n >= 1 && n <= PP_NL_ARGMAX);
      p++;
      argno = (unsigned int)n - 1;
      any_numbered = true;
      pp_check(!any_unnumbered);
    } else {
      argno = curarg++;
      any_unnumbered = true;
      pp_check(!any_numbered);
    }
    pp_check(argno < PP_NL_ARGMAX);
    // An argument can serve one directive only, because the argument list is read once from front
    // to back.
    pp_check(!formatters[argno]);
    // After the close above, chunk is the index of the directive now being grown; the slot gets
    // its text when that chunk is closed.
    formatters[argno] = &args[chunk];

    // The flags and the conversion letter.
    do {
      // Besides guarding the end of the format, this keeps the loop finite: strchr also finds the
      // terminating null byte, so a null character would count as a flag.
      pp_check(*p != '\0');
      obstack_1grow(&buffer->chunk_obstack, *p);
      p++;
    } while (std::strchr("qwl+#", p[-1]));

    if (p[-1] == '.') {
      // Only "%.Ns" and "%.*s" (or "%M$.*N$s" with N = M - 1).
      if (ISDIGIT(*p)) {
        // Copies the digits and one character more, which must be the s: "%.10s" is stored as
        // ".10s".
        do {
          obstack_1grow(&buffer->chunk_obstack, *p);
          p++;
        } while (ISDIGIT(p[-1]));
        pp_check(p[-1] == 's');
      } else {
        pp_check(*p == '*');
        obstack_1grow(&buffer->chunk_obstack, '*');
        p++;
        if (ISDIGIT(*p)) {
          char *end;
          unsigned long n2 = std::strtoul(p, &end, 10);
          p = end;
          // N2 counts from 1 and argno from 0, so equality means the precision comes directly
          // before the string: "%2$.*1$s" has argno 1 and n2 1.
          pp_check(n2 >= 1 && n2 == argno && !any_unnumbered && *p == '$');
          p++;
          // The precision is the argument just before the string's.
          pp_check(!formatters[argno - 1]);
          formatters[argno - 1] = formatters[argno];
        } else {
          pp_check(!any_numbered && argno + 1 < PP_NL_ARGMAX);
          // The precision and the string each take an argument, so both slots point at the same
          // directive. Phase 2 relies on that to recognise the pair, and the next directive starts
          // one argument further on.
          formatters[argno + 1] = formatters[argno];
          curarg++;
        }
        pp_check(*p == 's');
        obstack_1grow(&buffer->chunk_obstack, 's');
        p++;
      }
    }
    if (*p == '\0')
      break;
    pp_close_chunk(buffer, args, &chunk);
  }
  // Closes either the directive that ended the format or the literal after the last directive,
  // which may be empty.
  pp_close_chunk(buffer, args, &chunk);
  args[chunk] = nullptr;

  // Phase 2: format the arguments in argument order, each into its own
  // chunk.  Output goes to the chunk obstack, without prefix or wrapping.
  pp_wrapping_mode_t old_wrapping_mode = pp_set_verbatim_wrapping(pp);
  buffer->obstack = &buffer->chunk_obstack;
  // Stops at the first argument no directive uses, since the argument list cannot step over a
  // value of unknown type. Numbered arguments must therefore have no gaps, or the later directives
  // keep their raw letters.
  for (argno = 0; argno < PP_NL_ARGMAX && formatters[argno]; argno++) {
    bool quote = false, wide = false, plus = false, hash = false;
    int precision = 0;

    p = *formatters[argno];
    for (;;) {
      switch (*p) {
        case 'q':
          quote = true;
          p++;
          continue;
        case '+':
          plus = true;
          p++;
          continue;
        case '#':
          hash = true;
          p++;
          continue;
        case 'w':
          wide = true;
          p++;
          continue;
        case 'l':
          precision++;
          p++;
          continue;
        default:
          break;
      }
      // The break in the default case leaves only the switch; this one ends the flag loop at the
      // conversion letter.
      break;
    }
    pp_check(!wide || precision == 0);

    if (quote)
      pp_begin_quote(pp, pp_show_color(pp));

    switch (*p) {
      case 'r':
        pp_string(pp, colorize_start(pp_show_color(pp), va_arg(*text->args_ptr, const char *)));
        break;

      case 'c': {
        // A char arrives as an int through the variable arguments, so it has to be read as one.
        char chr = (char)va_arg(*text->args_ptr, int);
        if (quote)
          pp_quoted_string(pp, &chr, 1);
        else
          pp_character(pp, chr);
        break;
      }

      case 'd':
      case 'i':
        if (wide)
          pp_wide_integer(pp, va_arg(*text->args_ptr, long));
        else
          INTEGER_WITH_PRECISION(pp, *text->args_ptr, precision, int, "d");
        break;

      case 'o':
        if (wide)
          pp_scalar(pp, "%lo", va_arg(*text->args_ptr, unsigned long));
        else
          INTEGER_WITH_PRECISION(pp, *text->args_ptr, precision, unsigned, "o");
        break;

      case 's': {
        const char *s = va_arg(*text->args_ptr, const char *);
        if (quote)
          pp_quoted_string(pp, s, std::strlen(s));
        else
          pp_string(pp, s);
        break;
      }

      case 'p':
        pp_scalar(pp, "%p", va_arg(*text->args_ptr, void *));
        break;

      case 'u':
        if (wide)
          pp_scalar(pp, "%lu", va_arg(*text->args_ptr, unsigned long));
        else
          INTEGER_WITH_PRECISION(pp, *text->args_ptr, precision, unsigned, "u");
        break;

      case 'f':
        pp_scalar(pp, "%f", va_arg(*text->args_ptr, double));
        break;

      case 'Z': {
        // Takes two arguments, an int array and its length. The separator is written only when
        // another element follows; a length of 0 writes nothing but still reads both arguments.
        int *v = va_arg(*text->args_ptr, int *);
        unsigned len = va_arg(*text->args_ptr, unsigned);
        for (unsigned i = 0; i < len; ++i) {
          pp_scalar(pp, "%i", v[i]);
          if (i + 1 < len) {
            pp_comma(pp);
            pp_space(pp);
          }
        }
        break;
      }

      case 'x':
        if (wide)
          pp_scalar(pp, "%#lx", va_arg(*text->args_ptr, unsigned long));
        else
          INTEGER_WITH_PRECISION(pp, *text->args_ptr, precision, unsigned, "x");
        break;

      case '.': {
        int n;
        p++;
        if (ISDIGIT(*p)) {
          char *end;
          long v = std::strtol(p, &end, 10);
          // Clamped to the largest int, so a huge precision simply means the whole string.
          n = v > (long)0x7fffffff ? 0x7fffffff : (int)v;
          p = end;
        } else {
          // "%.*s" takes two arguments: its second slot is this one's.
          n = va_arg(*text->args_ptr, int);
          pp_check(argno + 1 < PP_NL_ARGMAX && formatters[argno] == formatters[argno + 1]);
          argno++;
        }
        const char *s = va_arg(*text->args_ptr, const char *);
        // A negative precision counts as none. Otherwise at most N bytes are looked at, so the
        // string needs no null byte within them: 3 and "abcdef" give "abc".
        std::size_t len = n < 0 ? std::strlen(s) : strnlen(s, (std::size_t)n);
        pp_append_text(pp, s, s + len);
        break;
      }

      default: {
        // The decoder starts from an empty piece, so that it may format on
        // this printer itself; what was written before it is put back in
        // front of its text.
        const char *pre = nullptr;
        // With the q flag the opening quote is already here. The piece is finished without a null
        // byte, so its length must be kept.
        std::size_t pre_len = obstack_object_size(&buffer->chunk_obstack);
        if (pre_len != 0)
          pre = (const char *)obstack_finish(&buffer->chunk_obstack);
        pp_check(pp_format_decoder(pp) != nullptr);
        // The decoder gets the address of quote, so whether the closing quote is written below
        // depends on the value it leaves there.
        bool ok = pp_format_decoder(pp)(pp, text, p, precision, wide, plus, hash, &quote, formatters[argno]);
        pp_check(ok);
        if (pre != nullptr) {
          std::size_t body_len = obstack_object_size(&buffer->chunk_obstack);
          // The body has to be copied out first: reopening the earlier piece releases this
          // storage, and appending would write over it.
          char *body = XNEWVEC(char, body_len + 1);
          std::memcpy(body, obstack_base(&buffer->chunk_obstack), body_len);
          // Reopen the earlier piece in place (its bytes are still there)
          // and append the decoder's text to it.
          obstack_free(&buffer->chunk_obstack, (void *)pre);
          obstack_blank(&buffer->chunk_obstack, pre_len);
          obstack_grow(&buffer->chunk_obstack, body, body_len);
          std::free(body);
        }
        break;
      }
    }

    if (quote)
      pp_end_quote(pp, pp_show_color(pp));

    // The store puts the argument's text where the directive's letters were. For "%.*s" argno has
    // moved on by one, but both entries point at the same slot.
    obstack_1grow(&buffer->chunk_obstack, '\0');
    *formatters[argno] = (const char *)obstack_finish(&buffer->chunk_obstack);
  }

  // Runs when every argument is formatted but nothing is output yet, with buffer->obstack still
  // set to the chunk obstack.
  if (pp->m_format_postprocessor)
    pp->m_format_postprocessor->handle(pp);

  buffer->obstack = saved_obstack;
  // Formatting the arguments counted their bytes although none has reached the output; they are
  // counted again when the pieces are written.
  buffer->line_length = 0;
  pp_wrapping_mode(pp) = old_wrapping_mode;
  pp_clear_state(pp);
}

void pp_output_formatted_text(pretty_printer *pp) {
  output_buffer *buffer = pp_buffer(pp);
  chunk_info *chunk_array = buffer->cur_chunk_array;
  const char **args = chunk_array->args;

  // In the outermost format the pieces go out through pp_string, under the wrapping and prefix
  // rules that pp_format restored.
  if (buffer->obstack != &buffer->chunk_obstack) {
    for (unsigned int chunk = 0; args[chunk]; chunk++)
      pp_string(pp, args[chunk]);
    // Free the chunk array and every piece formatted after it.
    buffer->cur_chunk_array = chunk_array->prev;
    obstack_free(&buffer->chunk_obstack, chunk_array);
    return;
  }

  // Run inside phase 2 of an enclosing format: the text becomes part of
  // the argument that format is building, after what it had already.
  std::size_t len = 0;
  for (unsigned int chunk = 0; args[chunk]; chunk++)
    len += std::strlen(args[chunk]);
  // The joined text lives on the heap because the pieces are released before it can be appended to
  // the enclosing argument.
  char *text = XNEWVEC(char, len + 1);
  char *q = text;
  for (unsigned int chunk = 0; args[chunk]; chunk++) {
    std::size_t n = std::strlen(args[chunk]);
    std::memcpy(q, args[chunk], n);
    q += n;
  }
  *q = '\0';
  // Both fields are read before the frees below, which release the chunk array that holds them.
  const char *resume_text = chunk_array->resume_text;
  std::size_t resume_len = chunk_array->resume_len;
  buffer->cur_chunk_array = chunk_array->prev;
  // The enclosing piece was finished before this chunk array was allocated, so freeing back to it
  // releases the array and its pieces as well.
  if (resume_text != nullptr) {
    // Reopen the enclosing piece in place: its bytes are still there.
    obstack_free(&buffer->chunk_obstack, (void *)resume_text);
    obstack_blank(&buffer->chunk_obstack, resume_len);
  } else {
    obstack_free(&buffer->chunk_obstack, chunk_array);
  }
  pp_string(pp, text);
  std::free(text);
}

// pp_format puts back the wrapping mode it found, so the verbatim mode has to be set around both
// calls for the output step to see it too.
void pp_format_verbatim(pretty_printer *pp, text_info *text) {
  pp_wrapping_mode_t oldmode = pp_set_verbatim_wrapping(pp);
  pp_format(pp, text);
  pp_output_formatted_text(pp);
  pp_wrapping_mode(pp) = oldmode;
}

void pp_printf(pretty_printer *pp, const char *msg, ...) {
  text_info text;
  // Saved before any formatting, which might change errno before a %m is reached.
  text.err_no = errno;
  va_list ap;
  va_start(ap, msg);
  text.args_ptr = &ap;
  text.format_spec = msg;
  text.x_data = nullptr;
  text.m_richloc = nullptr;
  pp_format(pp, &text);
  pp_output_formatted_text(pp);
  va_end(ap);
}

void pp_verbatim(pretty_printer *pp, const char *msg, ...) {
  text_info text;
  text.err_no = errno;
  va_list ap;
  va_start(ap, msg);
  text.args_ptr = &ap;
  text.format_spec = msg;
  text.x_data = nullptr;
  text.m_richloc = nullptr;
  pp_format_verbatim(pp, &text);
  va_end(ap);
}

// ---------------------------------------------------------------------------
// Identifiers for the locale.

// Decodes one UTF-8 character of at most LEN bytes at P into *VALUE;
// returns its length, or 0 when the bytes are not a valid character.
static std::size_t decode_utf8_char(const unsigned char *p, std::size_t len, unsigned int *value) {
  pp_check(len != 0);
  unsigned int t = *p;
  if ((t & 0x80) == 0) {
    *value = t;
    return 1;
  }

  std::size_t utf8_len = 0;
  // Counts the leading one bits of the first byte, which give the sequence length: 0xE2 is
  // 11100010, so 3.
  for (unsigned int b = t; b & 0x80; b = (b << 1) & 0xff)
    utf8_len++;
  // A length of 1 is a continuation byte with no start, and more than 6 cannot begin a sequence. A
  // sequence cut off by the end of the text is refused here too, before its bytes are read.
  if (utf8_len > len || utf8_len < 2 || utf8_len > 6) {
    *value = (unsigned int)-1;
    return 0;
  }
  // Keeps the value bits of the first byte, then adds six from each later one: E2 82 AC gives 2,
  // then 0x82, then 0x20AC.
  unsigned int ch = t & ((1U << (7 - utf8_len)) - 1);
  for (std::size_t i = 1; i < utf8_len; i++) {
    unsigned int u = p[i];
    if ((u & 0xC0) != 0x80) {
      *value = (unsigned int)-1;
      return 0;
    }
    ch = (ch << 6) | (u & 0x3F);
  }
  // Longer than its value needs, or a surrogate.
  if ((ch <= 0x7F && utf8_len > 1) || (ch <= 0x7FF && utf8_len > 2) || (ch <= 0xFFFF && utf8_len > 3) ||
      (ch <= 0x1FFFFF && utf8_len > 4) || (ch <= 0x3FFFFFF && utf8_len > 5) || (ch >= 0xD800 && ch <= 0xDFFF)) {
    *value = (unsigned int)-1;
    return 0;
  }
  *value = ch;
  return utf8_len;
}

// Returns IDENT itself when it can be shown unchanged, otherwise a new string from
// identifier_to_locale_alloc. A caller that frees the result must compare the pointers first.
const char *identifier_to_locale(const char *ident) {
  const unsigned char *uid = (const unsigned char *)ident;
  std::size_t idlen = std::strlen(ident);
  bool valid_printable_utf8 = true;
  bool all_ascii = true;

  for (std::size_t i = 0; i < idlen;) {
    unsigned int c;
    std::size_t utf8_len = decode_utf8_char(&uid[i], idlen - i, &c);
    // ASCII control characters, DEL and the range 0x80 to 0x9F count as unprintable; a single one
    // sends the whole name to the octal form.
    if (utf8_len == 0 || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
      valid_printable_utf8 = false;
      break;
    }
    if (utf8_len > 1)
      all_ascii = false;
    i += utf8_len;
  }

  // Not valid printable UTF-8: octal escapes for every byte outside the
  // printable ASCII range.
  if (!valid_printable_utf8) {
    // Each byte becomes at most four characters, a backslash and three digits, with one more for
    // the null byte.
    char *ret = (char *)identifier_to_locale_alloc(4 * idlen + 1);
    char *p = ret;
    for (std::size_t i = 0; i < idlen; i++) {
      if (uid[i] > 0x1F && uid[i] < 0x7F) {
        *p++ = (char)uid[i];
      } else {
        // Byte 0x1B becomes \033. The size 5 includes a null byte, which the next character or the
        // final terminator overwrites.
        std::snprintf(p, 5, "\\%03o", (unsigned int)uid[i]);
        p += 4;
      }
    }
    *p = '\0';
    return ret;
  }

  if (all_ascii || locale_utf8)
    return ident;

  // The locale cannot show the characters: write them as UCNs.
  char *ret = (char *)identifier_to_locale_alloc(10 * idlen + 1);
  char *p = ret;
  for (std::size_t i = 0; i < idlen;) {
    unsigned int c;
    // The first loop has already accepted every character, so the length is never 0 here and the
    // loop always moves on.
    std::size_t utf8_len = decode_utf8_char(&uid[i], idlen - i, &c);
    if (utf8_len == 1) {
      *p++ = (char)uid[i];
    } else {
      // The two bytes C3 A9 become \U000000e9, ten characters. A sequence has at least two bytes,
      // so ten per input byte is more than enough room.
      std::snprintf(p, 11, "\\U%08x", c);
      p += 10;
    }
    i += utf8_len;
  }
  *p = '\0';
  return ret;
}
