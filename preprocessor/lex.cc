// The line reader, the tokeniser and the token layer, token spelling and
// output, comments, and the scratch-buffer pool that the lexer and the
// macro code share.
//
// Lines are cleaned in place: splices and replaced trigraphs are removed
// from the text and recorded as line notes, never joined into a copy, so
// that columns and the raw-string reader can recover the physical text.
// Every read of the text stops at the buffer's rlimit, which holds a
// newline; nothing after it is ever looked at.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"

typedef unsigned char uchar;

// Sixteen bytes of text compared at once; a comparison gives 0xff in each
// byte where it holds.
typedef unsigned char text_block __attribute__((vector_size(16)));

static text_block load_block(const uchar *s) {
  text_block v;
  std::memcpy(&v, s, sizeof v);
  return v;
}

// The offset of the first byte of M that is set, or 16 when none is.
static unsigned int first_set_byte(text_block m) {
#ifdef __SSE2__
  // One bit a byte; the bit above them stands for none.
  return (unsigned int)__builtin_ctz((unsigned int)_mm_movemask_epi8((__m128i)m) | 0x10000u);
#else
  std::uint64_t halves[2];
  std::memcpy(halves, &m, sizeof halves);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (halves[0] != 0)
    return (unsigned int)__builtin_ctzll(halves[0]) / 8;
  if (halves[1] != 0)
    return 8 + (unsigned int)__builtin_ctzll(halves[1]) / 8;
  return 16;
#else
  if ((halves[0] | halves[1]) == 0)
    return 16;
  unsigned char bytes[16];
  std::memcpy(bytes, &m, sizeof bytes);
  unsigned int i = 0;
  while (bytes[i] == 0)
    i++;
  return i;
#endif
#endif
}

// The 1-based column of the character before CUR in BUF's current line.
static unsigned int buf_column(const cpp_buffer *buf, const uchar *cur) { return (unsigned int)(cur - buf->line_base); }

// The line table starts the line after the current one.
static void start_next_line(cpp_reader *pfile, unsigned int cols_hint) {
  linemap_next_line_start(pfile->line_table, cols_hint);
}

static bool in_system_header(cpp_reader *pfile) { return pfile->buffer != nullptr && pfile->buffer->sysp != 0; }

// ---------------------------------------------------------------------------
// Line reader.

static void add_line_note(cpp_buffer *buffer, const uchar *pos, unsigned int type) {
  if (buffer->notes_used == buffer->notes_cap) {
    buffer->notes_cap = (buffer->notes_cap + 100) * 2;
    buffer->notes = (_cpp_line_note *)xrealloc(buffer->notes, buffer->notes_cap * sizeof(_cpp_line_note));
  }
  buffer->notes[buffer->notes_used].pos = pos;
  buffer->notes[buffer->notes_used].type = type;
  buffer->notes_used++;
}

// The bytes the line scan stops at.
static bool line_scan_stop(uchar c) { return c == '\n' || c == '\r' || c == '\\' || c == '?'; }

// The first of the four bytes at or after S; S never passes LIMIT, which
// holds a newline.  Sixteen bytes are compared at once while the whole
// block lies at or before LIMIT; the rest is read byte by byte.
static const uchar *search_line(const uchar *s, const uchar *limit) {
  const text_block nl = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
  const text_block cr = nl + (text_block){3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  const text_block bs = nl + (text_block){82, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82};
  const text_block qm = nl + (text_block){53, 53, 53, 53, 53, 53, 53, 53, 53, 53, 53, 53, 53, 53, 53, 53};
  static_assert('\n' + 3 == '\r' && '\n' + 82 == '\\' && '\n' + 53 == '?', "the four bytes");
  while ((std::size_t)(limit - s) >= sizeof(text_block)) {
    text_block v = load_block(s);
    unsigned int at = first_set_byte((text_block)((v == nl) | (v == cr) | (v == bs) | (v == qm)));
    if (at < sizeof(text_block))
      return s + at;
    s += sizeof(text_block);
  }
  while (!line_scan_stop(*s))
    s++;
  return s;
}

// The line at BUFFER's line_base is about to be rewritten: the text no
// longer is the file's, and a lent text keeps the line as it was.
static void note_rewrite(cpp_buffer *buffer, bool *edited) {
  if (*edited)
    return;
  *edited = true;
  buffer->text_edited = true;
  if (buffer->save_edits)
    _cpp_save_line_as_read(buffer, buffer->line_base);
}

void _cpp_clean_line(cpp_reader *pfile) {
  cpp_buffer *buffer = pfile->buffer;
  buffer->cur_note = buffer->notes_used = 0;
  buffer->cur = buffer->line_base = buffer->next_line;
  buffer->need_line = false;
  const uchar *s = buffer->next_line;
  const uchar *const rlimit = buffer->rlimit;
  // The text is writable whenever it is written to: only lines with a
  // splice, a replaced trigraph or a CR line end are.
  uchar *d;
  // Set at the line's first rewrite.
  bool edited = false;

  if (buffer->from_stage3) {
    while (*s != '\n' && *s != '\r')
      s++;
    d = (uchar *)s;
    if (*s == '\r' && s < rlimit && s[1] == '\n')
      s++;
  } else {
    const uchar *pbackslash = nullptr;
    // Fast path: nothing written until the first splice or trigraph.
    for (;;) {
      s = search_line(s, rlimit);
      uchar c = *s;
      if (c == '\\') {
        pbackslash = s++;
        continue;
      }
      if (c == '?') {
        if (s < rlimit && s[1] == '?' && s + 1 < rlimit && _cpp_trigraph_map[s[2]]) {
          add_line_note(buffer, s, s[2]);
          if (CPP_OPTION(pfile, trigraphs)) {
            note_rewrite(buffer, &edited);
            d = (uchar *)s;
            *d = _cpp_trigraph_map[s[2]];
            if (*d == '\\')
              pbackslash = d;
            d++;
            s += 3;
            goto slow_path;
          }
          s += 2;
          continue;
        }
        s++;
        continue;
      }
      // A line end.
      d = (uchar *)s;
      if (s == rlimit)
        goto done;
      // A CR LF is one line end; one ending at rlimit ends the text.
      if (c == '\r' && s[1] == '\n' && ++s == rlimit)
        goto done;
      if (pbackslash == nullptr)
        goto done;
      {
        uchar *p = d;
        while (p > buffer->line_base && p - 1 != pbackslash && IS_NVSPACE(p[-1]))
          p--;
        if (p - 1 != pbackslash)
          goto done;
        add_line_note(buffer, p - 1, p != d ? ' ' : '\\');
        d = p - 1;
        s++;
        pbackslash = nullptr;
      }
      goto slow_path;
    }

  slow_path:
    // Copying down over what was removed; d is the next byte to write.
    note_rewrite(buffer, &edited);
    for (;;) {
      uchar c = *s;
      if (c == '\n' || c == '\r') {
        if (s == rlimit)
          break;
        if (c == '\r' && s[1] == '\n' && ++s == rlimit)
          break;
        uchar *p = d;
        while (p > buffer->line_base && p - 1 != pbackslash && IS_NVSPACE(p[-1]))
          p--;
        if (pbackslash == nullptr || p - 1 != pbackslash)
          break;
        add_line_note(buffer, p - 1, p != d ? ' ' : '\\');
        d = p - 1;
        s++;
        pbackslash = nullptr;
        continue;
      }
      if (c == '?' && s < rlimit && s[1] == '?' && s + 1 < rlimit && _cpp_trigraph_map[s[2]]) {
        add_line_note(buffer, d, s[2]);
        if (CPP_OPTION(pfile, trigraphs)) {
          *d = _cpp_trigraph_map[s[2]];
          if (*d == '\\')
            pbackslash = d;
          d++;
          s += 3;
          continue;
        }
        // Kept as written; the note serves the warning only.
        *d++ = '?';
        *d++ = '?';
        s += 2;
        continue;
      }
      if (c == '\\')
        pbackslash = d;
      *d++ = c;
      s++;
    }
  }

done:
  if (*d != '\n') {
    note_rewrite(buffer, &edited);
    *d = '\n';
  }
  // The sentinel: never reached by the note processing.
  add_line_note(buffer, d + 1, '\n');
  buffer->next_line = s + 1;
}

// A trigraph note met inside a comment is reported only for ??/ that
// forms a splice.
static bool warn_in_comment(cpp_reader *pfile, const _cpp_line_note *note) {
  if (note->type != '/')
    return false;
  // With trigraphs on, the backslash it became was spliced: the splice
  // note sits at the same position.
  if (CPP_OPTION(pfile, trigraphs))
    return note[1].pos == note->pos;
  const uchar *p = note->pos + 3;
  while (IS_NVSPACE(*p))
    p++;
  return (*p == '\n' || *p == '\r') && p < note[1].pos;
}

void _cpp_process_line_notes(cpp_reader *pfile, int in_comment) {
  cpp_buffer *buffer = pfile->buffer;
  for (;;) {
    _cpp_line_note *note = &buffer->notes[buffer->cur_note];
    if (note->pos > buffer->cur || note->type == '\n')
      break;
    buffer->cur_note++;
    unsigned int col = (unsigned int)(note->pos - buffer->line_base) + 1;

    if (note->type == '\\' || note->type == ' ') {
      if (note->type == ' ' && !in_comment)
        cpp_error_with_line(pfile, CPP_DL_WARNING, pfile->line_table->highest_line, col,
                            "backslash and newline separated by space");
      // Only a splice that joins the line to nothing ends the text in a
      // splice: a last line that merely reaches rlimit does not.
      if (buffer->next_line > buffer->rlimit && *note->pos == '\n') {
        cpp_error_with_line(pfile, CPP_DL_PEDWARN, pfile->line_table->highest_line, col,
                            "backslash-newline at end of file");
        // Clipped at once, so the end of file is reported once.
        buffer->next_line = buffer->rlimit;
      }
      buffer->line_base = note->pos;
      start_next_line(pfile, 0);
    } else if (_cpp_trigraph_map[note->type]) {
      if (CPP_OPTION(pfile, warn_trigraphs) && (!in_comment || warn_in_comment(pfile, note))) {
        if (CPP_OPTION(pfile, trigraphs))
          cpp_warning_with_line(pfile, CPP_W_TRIGRAPHS, pfile->line_table->highest_line, col,
                                "trigraph ??%c converted to %c", (int)note->type, (int)_cpp_trigraph_map[note->type]);
        else
          cpp_warning_with_line(pfile, CPP_W_TRIGRAPHS, pfile->line_table->highest_line, col,
                                "trigraph ??%c ignored, use -trigraphs to enable", (int)note->type);
      }
    } else if (note->type == 0) {
      // Already handled by the raw-string reader.
    } else {
      fancy_abort(__FILE__, __LINE__, __func__);
    }
  }
}

// The first / or newline at or after S, which never passes LIMIT (a
// newline); blocks are compared only while they lie wholly before it.
static const uchar *search_comment(const uchar *s, const uchar *limit) {
  const text_block nl = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
  const text_block sl = {'/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/'};
  while ((std::size_t)(limit - s) >= sizeof(text_block)) {
    text_block v = load_block(s);
    unsigned int at = first_set_byte((text_block)((v == nl) | (v == sl)));
    if (at < sizeof(text_block))
      return s + at;
    s += sizeof(text_block);
  }
  while (*s != '/' && *s != '\n')
    s++;
  return s;
}

// Appends the N bytes at P to TEXT's gathered lines.
static void gather_comment_text(cpp_reader *pfile, _cpp_comment_text *text, const uchar *p, std::size_t n) {
  _cpp_buff *buff = text->buff;
  if (buff == nullptr || BUFF_ROOM(buff) < n) {
    std::size_t used = buff == nullptr ? 0 : (std::size_t)(buff->cur - buff->base);
    _cpp_buff *bigger = _cpp_get_buff(pfile, (used + n) * 2);
    if (buff != nullptr) {
      std::memcpy(bigger->base, buff->base, used);
      _cpp_release_buff(pfile, buff);
    }
    bigger->cur = bigger->base + used;
    buff = text->buff = bigger;
  }
  std::memcpy(buff->cur, p, n);
  buff->cur += n;
}

void _cpp_release_comment_text(cpp_reader *pfile, _cpp_comment_text *text) {
  if (text->buff != nullptr)
    _cpp_release_buff(pfile, text->buff);
  text->buff = nullptr;
}

bool _cpp_skip_block_comment(cpp_reader *pfile, _cpp_comment_text *text) {
  cpp_buffer *buffer = pfile->buffer;
  const uchar *cur = buffer->cur;
  // The comment's first '/', and where the text of its current line
  // starts once its lines are gathered.
  const uchar *const start = cur - 1;
  const uchar *piece = start;
  if (text != nullptr) {
    text->text = start;
    text->buff = nullptr;
  }
  bool unterminated = false;
  cur++;  // the *
  // A slash right after the opening asterisk does not end the comment.
  if (*cur == '/')
    cur++;

  for (;;) {
    cur = search_comment(cur, buffer->rlimit);
    uchar c = *cur++;
    if (c == '/') {
      if (cur[-2] == '*')
        break;
      if (CPP_OPTION(pfile, warn_comments) && cur[0] == '*' && cur[1] != '/') {
        buffer->cur = cur;
        cpp_warning_with_line(pfile, CPP_W_COMMENTS, pfile->line_table->highest_line, buf_column(buffer, cur),
                              "\"/*\" within comment");
      }
    } else if (c == '\n') {
      buffer->cur = cur - 1;
      _cpp_process_line_notes(pfile, true);
      if (buffer->next_line >= buffer->rlimit) {
        unterminated = true;
        break;
      }
      const uchar *line_end = cur;
      _cpp_clean_line(pfile);
      unsigned int cols = (unsigned int)(buffer->next_line - buffer->line_base);
      // A comment pasted with its line ends holds them in its own text;
      // the file around the paste stays on its line.
      if (!buffer->one_token)
        start_next_line(pfile, cols);
      cur = buffer->cur;
      // The line's newline stays in the text; whatever lies between it
      // and the next line does not.
      if (text != nullptr && (text->buff != nullptr || cur != line_end)) {
        gather_comment_text(pfile, text, piece, (std::size_t)(line_end - piece));
        piece = cur;
      }
    }
  }

  if (!unterminated) {
    buffer->cur = cur;
    _cpp_process_line_notes(pfile, true);
  }
  if (text != nullptr) {
    if (text->buff != nullptr) {
      gather_comment_text(pfile, text, piece, (std::size_t)(buffer->cur - piece));
      text->text = text->buff->base;
      text->len = (std::size_t)(text->buff->cur - text->buff->base);
    } else {
      text->len = (std::size_t)(buffer->cur - start);
    }
  }
  return unterminated;
}

bool _cpp_get_fresh_line(cpp_reader *pfile) {
  // A directive ends at the end of its line.
  if (pfile->state.in_directive)
    return false;

  for (;;) {
    cpp_buffer *buffer = pfile->buffer;
    // Once the last buffer is popped every request ends here.
    if (buffer == nullptr)
      return false;
    if (!buffer->need_line)
      return true;
    if (buffer->next_line < buffer->rlimit) {
      _cpp_clean_line(pfile);
      return true;
    }
    // Arguments never run from one buffer into the next.
    if (pfile->state.parsing_args)
      return false;
    // The end of a buffer whose last line ran past rlimit: a file that
    // did not end in a newline, or ended in a splice.
    if (buffer->buf != buffer->rlimit && buffer->next_line > buffer->rlimit && !buffer->from_stage3)
      buffer->next_line = buffer->rlimit;
    bool return_at_eof = buffer->return_at_eof;
    _cpp_pop_buffer(pfile);
    if (pfile->buffer == nullptr || return_at_eof)
      return false;
  }
}

// The lexer keeps no process-wide tables of its own.
void _cpp_init_lexer() {}

// ---------------------------------------------------------------------------
// Identifiers and numbers.

// An ASCII character of an identifier or number enters the normalisation
// state as a starter, so a combining mark after it is judged against it.
static void normalize_ascii(normalize_state *nst, uchar c) {
  nst->previous = c;
  nst->prev_class = 0;
}

// Whether a $ or a UCN continues (or, with FIRST, starts) an identifier at
// cur; when it does, cur moves past it.
static bool forms_identifier_p(cpp_reader *pfile, bool first, normalize_state *nst) {
  cpp_buffer *buffer = pfile->buffer;
  if (*buffer->cur == '$') {
    if (!CPP_OPTION(pfile, dollars_in_ident))
      return false;
    buffer->cur++;
    if (CPP_OPTION(pfile, warn_dollars) && !pfile->state.skipping) {
      CPP_OPTION(pfile, warn_dollars) = 0;
      cpp_error(pfile, CPP_DL_PEDWARN, "'$' in identifier or number");
    }
    normalize_ascii(nst, '$');
    return true;
  }
  if (CPP_OPTION(pfile, extended_identifiers) && *buffer->cur == '\\' &&
      (buffer->cur[1] == 'u' || buffer->cur[1] == 'U')) {
    cppchar_t s;
    buffer->cur += 2;
    if (_cpp_valid_ucn(pfile, &buffer->cur, buffer->rlimit, 1 + !first, nst, &s, nullptr, nullptr))
      return true;
    // An incomplete UCN ends the identifier before its backslash.
    buffer->cur -= 2;
  }
  return false;
}

// The checks of identifiers marked NF_DIAGNOSE.
static void diagnose_marked_identifier(cpp_reader *pfile, cpp_hashnode *node);

// Most names are not marked: their check costs no call.
static inline void diagnose_identifier(cpp_reader *pfile, cpp_hashnode *node) {
  if ((node->flags & NF_DIAGNOSE) && !pfile->state.skipping)
    diagnose_marked_identifier(pfile, node);
}

static __attribute__((noinline)) void diagnose_marked_identifier(cpp_reader *pfile, cpp_hashnode *node) {
  if ((node->flags & NF_POISONED) && !pfile->state.poisoned_ok)
    cpp_error(pfile, CPP_DL_ERROR, "attempt to use poisoned \"%s\"", NODE_NAME(node));
  if (node == pfile->spec_nodes.n__VA_ARGS__ && !pfile->state.va_args_ok) {
    if (CPP_OPTION(pfile, cplusplus))
      cpp_error(pfile, CPP_DL_PEDWARN, "__VA_ARGS__ can only appear in the expansion of a C++11 variadic macro");
    else
      cpp_error(pfile, CPP_DL_PEDWARN, "__VA_ARGS__ can only appear in the expansion of a C99 variadic macro");
  }
  if (node == pfile->spec_nodes.n__VA_OPT__) {
    if (CPP_PEDANTIC(pfile) && !CPP_OPTION(pfile, va_opt)) {
      if (!in_system_header(pfile))
        cpp_error(pfile, CPP_DL_PEDWARN, "__VA_OPT__ is not available until C++2a");
    } else if (!pfile->state.va_args_ok) {
      cpp_error(pfile, CPP_DL_PEDWARN, "__VA_OPT__ can only appear in the expansion of a C++2a variadic macro");
    }
  }
  if (node->flags & NF_WARN_NAMED_OPERATOR)
    cpp_warning(pfile, CPP_W_CXX_OPERATOR_NAMES, "identifier \"%s\" is a special operator name in C++",
                NODE_NAME(node));
}

// The first byte at or after S that ISIDNUM rejects (a letter, digit or
// underscore continues a name); S never passes LIMIT, which holds a
// newline.  Whole blocks are classified while they lie before LIMIT: a
// letter is one whose lower case is in a to z.
static const uchar *skip_identifier_chars(const uchar *s, const uchar *limit) {
  const text_block lower_bit = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  const text_block a = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
  const text_block letters = {26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26};
  const text_block zero = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
  const text_block digits = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
  const text_block underscore = {'_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_'};
  while ((std::size_t)(limit - s) >= sizeof(text_block)) {
    text_block v = load_block(s);
    auto name_char = ((v | lower_bit) - a < letters) | (v - zero < digits) | (v == underscore);
    unsigned int at = first_set_byte((text_block)~name_char);
    if (at < sizeof(text_block))
      return s + at;
    s += sizeof(text_block);
  }
  while (ISIDNUM(*s))
    s++;
  return s;
}

// The table's hash of the LEN bytes at P before its length is added:
// ht_hash_step over each byte.  Four steps are folded into one, whose
// products do not wait on each other, so a long name does not cost a
// multiplication's latency per byte; unsigned arithmetic wraps exactly as
// the steps do.
static unsigned int identifier_hash(const uchar *p, std::size_t len) {
  const unsigned int m1 = 67, m2 = m1 * m1, m3 = m2 * m1, m4 = m3 * m1;
  const unsigned int bias4 = 113 * (m3 + m2 + m1 + 1);
  unsigned int hash = 0;
  std::size_t i = 0;
  for (; i + 4 <= len; i += 4)
    hash = hash * m4 + p[i] * m3 + p[i + 1] * m2 + p[i + 2] * m1 + p[i + 3] - bias4;
  for (; i < len; i++)
    hash = ht_hash_step(hash, p[i]);
  return hash;
}

// Whether the LEN bytes at A and at B are the same.  Names are mostly
// short, for which a call to memcmp costs more than the comparison: up to
// sixteen bytes take two overlapping loads of the widest size that fits.
static bool same_bytes(const uchar *a, const uchar *b, std::size_t len) {
  if (len >= 8 && len <= 16) {
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, a + len - 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, b + len - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (len >= 4 && len < 8) {
    std::uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&a1, a + len - 4, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&b1, b + len - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (len < 4) {
    for (std::size_t i = 0; i < len; i++)
      if (a[i] != b[i])
        return false;
    return true;
  }
  return std::memcmp(a, b, len) == 0;
}

// The node of the name at BASE, as ht_lookup_with_hash with HT_ALLOC finds
// or makes it.  A name found at its first slot, the common case, is
// counted and returned here as the table would, without the call.
static cpp_hashnode *lookup_hashed_name(cpp_hash_table *table, const uchar *base, std::size_t len,
                                        unsigned int hash) {
  hashnode node = table->entries[hash & (table->nslots - 1)];
  if (node != nullptr && node != HT_DELETED && node->hash_value == hash && node->len == len &&
      same_bytes(node->str, base, len)) {
    table->searches++;
    return HT_NODE_TO_CPP(node);
  }
  return HT_NODE_TO_CPP(ht_lookup_with_hash(table, base, len, hash, HT_ALLOC));
}

// Lexes an identifier starting at BASE, with cur just past its first
// character (or past its first $ or UCN when STARTS_UCN).  Plain
// identifiers are scanned, hashed from their known length and looked up once.
static cpp_hashnode *lex_identifier(cpp_reader *pfile, const uchar *base, bool starts_ucn, normalize_state *nst,
                                    cpp_hashnode **spelling) {
  cpp_buffer *buffer = pfile->buffer;
  cpp_hashnode *result;
  const uchar *cur = buffer->cur;
  if (!starts_ucn) {
    normalize_ascii(nst, *base);
    cur = skip_identifier_chars(cur, buffer->rlimit);
    if (cur > base + 1)
      normalize_ascii(nst, cur[-1]);
    buffer->cur = cur;
    std::size_t len = (std::size_t)(cur - base);
    unsigned int hash = ht_hash_finish(identifier_hash(base, len), len);
    result = lookup_hashed_name(pfile->hash_table, base, len, hash);
    *spelling = result;
  }
  if (starts_ucn || forms_identifier_p(pfile, false, nst)) {
    do {
      while (ISIDNUM(*buffer->cur)) {
        normalize_ascii(nst, *buffer->cur);
        buffer->cur++;
      }
    } while (forms_identifier_p(pfile, false, nst));
    std::size_t len = (std::size_t)(buffer->cur - base);
    result = _cpp_interpret_identifier(pfile, base, len);
    *spelling = cpp_lookup(pfile, base, (unsigned int)len);
  }
  diagnose_identifier(pfile, result);
  return result;
}

// The normalisation warning for an identifier or number just lexed.
static void warn_not_normalized(cpp_reader *pfile, const cpp_token *token, const normalize_state *nst);

// Most names and numbers are normalised: their check costs no call.
static inline void warn_about_normalization(cpp_reader *pfile, const cpp_token *token, const normalize_state *nst) {
  if (nst->level > CPP_OPTION(pfile, warn_normalize) && !pfile->state.skipping)
    warn_not_normalized(pfile, token, nst);
}

static __attribute__((noinline)) void warn_not_normalized(cpp_reader *pfile, const cpp_token *token,
                                                          const normalize_state *nst) {
  unsigned int sz = cpp_token_len(token);
  uchar *buf = (uchar *)xmalloc(sz);
  sz = (unsigned int)(cpp_spell_token(pfile, token, buf, false) - buf);
  if (nst->level == normalized_C)
    cpp_warning_with_line(pfile, CPP_W_NORMALIZE, token->src_loc, 0, "`%.*s' is not in NFKC", (int)sz, buf);
  else
    cpp_warning_with_line(pfile, CPP_W_NORMALIZE, token->src_loc, 0, "`%.*s' is not in NFC", (int)sz, buf);
  std::free(buf);
}

// A copy of [BASE, BASE + LEN) with a NUL in the unaligned scratch buffer
// as TOKEN's spelling.
static void create_literal(cpp_reader *pfile, cpp_token *token, const uchar *base, unsigned int len, cpp_ttype type) {
  uchar *dest = _cpp_unaligned_alloc(pfile, len + 1);
  std::memcpy(dest, base, len);
  dest[len] = '\0';
  token->type = type;
  token->val.str.len = len;
  token->val.str.text = dest;
}

static bool valid_sign(cpp_reader *pfile, uchar c, uchar prevc) {
  return (c == '+' || c == '-') &&
         (prevc == 'e' || prevc == 'E' || ((prevc == 'p' || prevc == 'P') && CPP_OPTION(pfile, extended_numbers)));
}

// A pp-number whose first character (a digit or the dot) is before cur.
static void lex_number(cpp_reader *pfile, cpp_string *number, normalize_state *nst) {
  cpp_buffer *buffer = pfile->buffer;
  const uchar *base = buffer->cur - 1;
  bool seps = CPP_OPTION(pfile, digit_separators);
  normalize_ascii(nst, *base);
  do {
    const uchar *start = buffer->cur;
    const uchar *cur = start;
    while (ISIDNUM(*cur) || *cur == '.' || (seps && *cur == '\'') || valid_sign(pfile, *cur, cur[-1]))
      cur++;
    // A number does not end in a digit separator.
    while (cur > start && cur[-1] == '\'')
      cur--;
    if (cur > start)
      normalize_ascii(nst, cur[-1]);
    buffer->cur = cur;
  } while (forms_identifier_p(pfile, false, nst));

  unsigned int len = (unsigned int)(buffer->cur - base);
  uchar *dest = _cpp_unaligned_alloc(pfile, len + 1);
  std::memcpy(dest, base, len);
  dest[len] = '\0';
  number->text = dest;
  number->len = len;
}

// ---------------------------------------------------------------------------
// Literals.

// The end of the UCN at P, before LIMIT, that an identifier may hold (a
// backslash, u or U and all its hex digits), or null.  An incomplete one
// is none: it ends the identifier before its backslash.
static const uchar *identifier_ucn_end(cpp_reader *pfile, const uchar *p, const uchar *limit) {
  if (!CPP_OPTION(pfile, extended_identifiers) || limit - p < 2 || p[0] != '\\' || (p[1] != 'u' && p[1] != 'U'))
    return nullptr;
  std::ptrdiff_t digits = p[1] == 'u' ? 4 : 8;
  if (limit - p < 2 + digits)
    return nullptr;
  p += 2;
  for (std::ptrdiff_t i = 0; i < digits; ++i, ++p)
    if (!ISXDIGIT(*p))
      return nullptr;
  return p;
}

// The end of the identifier that starts at BASE, BASE itself when none
// does: the characters the identifier lexer takes, $ and UCNs as the
// options allow, but nothing checked or reported, so that a name is
// looked at before it is known to be one token with what precedes it.
static const uchar *identifier_end(cpp_reader *pfile, const uchar *base) {
  const uchar *cur = base;
  for (;;) {
    if (cur == base ? ISIDST(*cur) : ISIDNUM(*cur))
      cur++;
    else if (*cur == '$' && CPP_OPTION(pfile, dollars_in_ident))
      cur++;
    else if (const uchar *after = identifier_ucn_end(pfile, cur, pfile->buffer->rlimit))
      cur = after;
    else
      return cur;
  }
}

// Whether the identifier [BASE, END) names a macro of either kind.
static bool is_macro(cpp_reader *pfile, const uchar *base, const uchar *end) {
  std::size_t len = (std::size_t)(end - base);
  if (len == 0)
    return false;
  if (std::memchr(base, '\\', len) != nullptr)
    // Written with UCNs: the node is that of its UTF-8 form.
    return cpp_macro_p(_cpp_interpret_identifier(pfile, base, len));
  unsigned int hash = ht_hash_finish(identifier_hash(base, len), len);
  hashnode n = ht_lookup_with_hash(pfile->hash_table, base, len, hash, HT_NO_INSERT);
  return n != nullptr && cpp_macro_p(HT_NODE_TO_CPP(n));
}

// A suffix that is one underscore and not a second one is always a suffix.
static bool is_macro_not_literal_suffix(cpp_reader *pfile, const uchar *base, const uchar *end) {
  if (base[0] == '_' && base[1] != '_')
    return false;
  return is_macro(pfile, base, end);
}

static cpp_ttype userdef_type(cpp_ttype type) {
  switch (type) {
    case CPP_CHAR:
      return CPP_CHAR_USERDEF;
    case CPP_WCHAR:
      return CPP_WCHAR_USERDEF;
    case CPP_CHAR16:
      return CPP_CHAR16_USERDEF;
    case CPP_CHAR32:
      return CPP_CHAR32_USERDEF;
    case CPP_UTF8CHAR:
      return CPP_UTF8CHAR_USERDEF;
    case CPP_STRING:
      return CPP_STRING_USERDEF;
    case CPP_WSTRING:
      return CPP_WSTRING_USERDEF;
    case CPP_STRING16:
      return CPP_STRING16_USERDEF;
    case CPP_STRING32:
      return CPP_STRING32_USERDEF;
    case CPP_UTF8STRING:
      return CPP_UTF8STRING_USERDEF;
    default:
      return type;
  }
}

// The suffix rules after a character or string literal ending before CUR;
// returns the end of the literal with its suffix.
static const uchar *lex_suffix(cpp_reader *pfile, cpp_token *token, const uchar *cur, cpp_ttype *type) {
  const uchar *end = identifier_end(pfile, cur);
  if (CPP_OPTION(pfile, user_literals)) {
    if (is_macro_not_literal_suffix(pfile, cur, end)) {
      // A format macro touching a string stays a macro.
      if (CPP_OPTION(pfile, warn_literal_suffix) && !pfile->state.skipping)
        cpp_warning_with_line(pfile, CPP_W_LITERAL_SUFFIX, token->src_loc, 0,
                              "invalid suffix on literal; C++11 requires a space between "
                              "literal and string macro");
    } else if (end != cur) {
      *type = userdef_type(*type);
      // The suffix's $ and UCNs draw what they would in a name.
      cpp_buffer *buffer = pfile->buffer;
      normalize_state nst = {0, 0, normalized_KC};
      buffer->cur = cur;
      while (buffer->cur < end) {
        if (ISIDNUM(*buffer->cur))
          buffer->cur++;
        else if (!forms_identifier_p(pfile, buffer->cur == cur, &nst))
          break;
      }
      cur = buffer->cur;
    }
  } else if (CPP_OPTION(pfile, cpp_warn_cxx11_compat) && is_macro(pfile, cur, end) && !pfile->state.skipping) {
    cpp_warning_with_line(pfile, CPP_W_CXX11_COMPAT, token->src_loc, 0,
                          "C++11 requires a space between string literal and macro");
  }
  return cur;
}

static cpp_ttype literal_type(const uchar *base, uchar terminator) {
  bool str = terminator == '"';
  switch (*base) {
    case 'L':
      return str ? CPP_WSTRING : CPP_WCHAR;
    case 'U':
      return str ? CPP_STRING32 : CPP_CHAR32;
    case 'u':
      if (base[1] == '8')
        return str ? CPP_UTF8STRING : CPP_UTF8CHAR;
      return str ? CPP_STRING16 : CPP_CHAR16;
    default:
      return str ? CPP_STRING : CPP_CHAR;
  }
}

// The raw-string reader's view of the text: the cleaned line with the line
// reader's changes undone, one character at a time.  Splice notes stay for
// the note processing (they move the line); trigraph notes are set to 0.
struct raw_reader {
  cpp_reader *pfile;
  const uchar *pos;   // next character of the cleaned line
  unsigned int note;  // next note of the buffer to undo
  uchar pending[8];   // restored characters still to hand out
  unsigned int npending, ipending;
  const uchar *pending_pos;  // where the restored characters stand
};

static void raw_push(raw_reader *r, uchar c) { r->pending[r->npending++] = c; }

static void raw_restore_splice(raw_reader *r, const _cpp_line_note *note) {
  if (note->type == ' ')
    raw_push(r, ' ');
  raw_push(r, '\n');
}

// The next character and where it stands; REAL is false for characters
// that the line reader had removed.
static uchar raw_next(raw_reader *r, bool *real, const uchar **where) {
  *real = false;
  cpp_buffer *buffer = r->pfile->buffer;
  while (r->ipending == r->npending) {
    r->npending = r->ipending = 0;
    _cpp_line_note *note = &buffer->notes[r->note];
    if (note->pos > r->pos || note->type == '\n') {
      *real = true;
      *where = r->pos;
      return *r->pos++;
    }
    r->note++;
    r->pending_pos = note->pos;
    switch (note->type) {
      case '\\':
      case ' ':
        raw_push(r, '\\');
        raw_restore_splice(r, note);
        break;
      case 0:
        break;
      default: {
        if (!_cpp_trigraph_map[note->type])
          fancy_abort(__FILE__, __LINE__, __func__);
        uchar type = (uchar)note->type;
        note->type = 0;
        // Not replaced, so nothing to undo.
        if (!CPP_OPTION(r->pfile, trigraphs))
          break;
        raw_push(r, '?');
        raw_push(r, '?');
        raw_push(r, type);
        _cpp_line_note *next = &buffer->notes[r->note];
        if (type == '/' && next->pos == note->pos && (next->type == '\\' || next->type == ' ')) {
          // The backslash it became was spliced: both are restored.
          r->note++;
          raw_restore_splice(r, next);
        } else {
          r->pos++;  // the replacement character
        }
        break;
      }
    }
  }
  *where = r->pending_pos;
  return r->pending[r->ipending++];
}

// A growing text in a scratch buffer.
struct raw_text {
  cpp_reader *pfile;
  _cpp_buff *buff;
};

static void raw_append(raw_text *t, const uchar *p, std::size_t n) {
  if (BUFF_ROOM(t->buff) < n) {
    std::size_t used = (std::size_t)(t->buff->cur - t->buff->base);
    _cpp_buff *bigger = _cpp_get_buff(t->pfile, (used + n) * 2);
    std::memcpy(bigger->base, t->buff->base, used);
    bigger->cur = bigger->base + used;
    _cpp_release_buff(t->pfile, t->buff);
    t->buff = bigger;
  }
  std::memcpy(t->buff->cur, p, n);
  t->buff->cur += n;
}

static std::size_t raw_len(const raw_text *t) { return (std::size_t)(t->buff->cur - t->buff->base); }

// The characters a raw-string delimiter may hold.
static bool raw_delimiter_char(uchar c) {
  return c >= 0x21 && c <= 0x7E && c != '$' && c != '(' && c != ')' && c != '@' && c != '\\' && c != '`';
}

// The longest delimiter of a raw string.
static const unsigned int RAW_DELIMITER_MAX = 16;

// Whether the newline at WHERE ends a text that must make one token (a
// paste's): a raw string still open there is none, and the line after it
// is no part of the token.
static bool ends_one_token_text(const cpp_buffer *buffer, const uchar *where) {
  return buffer->one_token && where == buffer->rlimit;
}

// A raw string that its one-token text does not close, or whose delimiter
// is bad there: the prefix through R alone, with lexing to resume at the
// quote, as after a bad delimiter but with no message.  The token then
// leaves text unread, so the paste that made the text fails with its own
// error and keeps its operands.
static void not_a_raw_string(cpp_reader *pfile, cpp_token *token, const uchar *base, const uchar *quote,
                             raw_text *text) {
  _cpp_release_buff(pfile, text->buff);
  create_literal(pfile, token, base, (unsigned int)(quote - base), CPP_OTHER);
  pfile->buffer->cur = quote;
}

// A raw string: BASE at its prefix, QUOTE at the double quote after R.
static void lex_raw_string(cpp_reader *pfile, cpp_token *token, const uchar *base, const uchar *quote) {
  cpp_buffer *buffer = pfile->buffer;
  cpp_ttype type = literal_type(base, '"');
  location_t start_loc = token->src_loc;

  raw_reader r;
  std::memset(&r, 0, sizeof r);
  r.pfile = pfile;
  r.pos = quote + 1;
  r.note = buffer->cur_note;
  while (buffer->notes[r.note].pos <= quote && buffer->notes[r.note].type != '\n')
    r.note++;

  raw_text text = {pfile, _cpp_get_buff(pfile, 256)};
  raw_append(&text, base, (std::size_t)(quote - base) + 1);

  // The delimiter, up to the opening parenthesis.
  uchar delim[RAW_DELIMITER_MAX];
  unsigned int dlen = 0;
  for (;;) {
    bool real;
    const uchar *where;
    uchar c = raw_next(&r, &real, &where);
    if (c == '(')
      break;
    const char *msg = nullptr;
    if (dlen == RAW_DELIMITER_MAX)
      msg = "raw string delimiter longer than 16 characters";
    else if (c == '\n')
      msg = "invalid new-line in raw string delimiter";
    else if (!raw_delimiter_char(c))
      msg = "invalid character '%c' in raw string delimiter";
    if (msg == nullptr) {
      delim[dlen++] = c;
      continue;
    }
    // Columns in a paste's text are none of the file's; the paste's own
    // error names the text instead.
    if (buffer->one_token) {
      not_a_raw_string(pfile, token, base, quote, &text);
      return;
    }
    unsigned int col = (unsigned int)(where - buffer->line_base) + 2;
    if (c == '\n' || dlen == RAW_DELIMITER_MAX)
      cpp_error_with_line(pfile, CPP_DL_ERROR, token->src_loc, col, msg);
    else
      cpp_error_with_line(pfile, CPP_DL_ERROR, token->src_loc, col, msg, (int)c);
    _cpp_release_buff(pfile, text.buff);
    // The prefix through R stands alone; lexing resumes at the quote.
    create_literal(pfile, token, base, (unsigned int)(quote - base), CPP_OTHER);
    buffer->cur = quote;
    return;
  }
  uchar paren = '(';
  raw_append(&text, delim, dlen);
  raw_append(&text, &paren, 1);
  std::size_t body_start = raw_len(&text);

  const uchar *end = nullptr;
  for (;;) {
    bool real;
    const uchar *where;
    uchar c = raw_next(&r, &real, &where);
    if (real && c == '\n') {
      if (ends_one_token_text(buffer, where)) {
        not_a_raw_string(pfile, token, base, quote, &text);
        return;
      }
      if (buffer->one_token) {
        // A newline of the token's own text (a raw string pasted with
        // its line ends): the text goes on, the file below stays on its
        // line.
        raw_append(&text, &c, 1);
        buffer->cur = where;
        _cpp_clean_line(pfile);
        r.pos = buffer->cur;
        r.note = 0;
        continue;
      }
      if (pfile->state.in_directive || (pfile->state.parsing_args && buffer->next_line >= buffer->rlimit)) {
        cpp_error_with_line(pfile, CPP_DL_ERROR, token->src_loc, 0, "unterminated raw string");
        std::size_t len = raw_len(&text);
        create_literal(pfile, token, text.buff->base, (unsigned int)len, CPP_OTHER);
        _cpp_release_buff(pfile, text.buff);
        buffer->cur = where;
        return;
      }
      raw_append(&text, &c, 1);
      buffer->cur = where;
      _cpp_process_line_notes(pfile, true);
      if (buffer->next_line >= buffer->rlimit) {
        token->type = CPP_EOF;
        token->src_loc = pfile->line_table->highest_line;
        token->flags = TF_LINE_START;
        _cpp_release_buff(pfile, text.buff);
        cpp_error_with_line(pfile, CPP_DL_ERROR, start_loc, 0, "unterminated raw string");
        return;
      }
      _cpp_clean_line(pfile);
      start_next_line(pfile, 0);
      r.pos = buffer->cur;
      r.note = 0;
      continue;
    }
    raw_append(&text, &c, 1);
    if (c == '"' && real) {
      std::size_t len = raw_len(&text);
      if (len >= body_start + dlen + 2) {
        const uchar *t = text.buff->base + len - dlen - 2;
        if (t[0] == ')' && std::memcmp(t + 1, delim, dlen) == 0) {
          end = r.pos;
          break;
        }
      }
    }
  }

  const uchar *after = lex_suffix(pfile, token, end, &type);
  raw_append(&text, end, (std::size_t)(after - end));
  create_literal(pfile, token, text.buff->base, (unsigned int)raw_len(&text), type);
  _cpp_release_buff(pfile, text.buff);
  buffer->cur = after;
}

// A character constant, string literal or header name: BASE at its prefix
// or its opening quote (or <).  Falls back to CPP_LESS, leaving cur alone,
// for a header name that the line does not close.
static void lex_string(cpp_reader *pfile, cpp_token *token, const uchar *base) {
  const uchar *cur = base;
  uchar terminator = *cur++;
  if (terminator == 'L' || terminator == 'U') {
    terminator = *cur++;
  } else if (terminator == 'u') {
    terminator = *cur++;
    if (terminator == '8')
      terminator = *cur++;
  }
  if (terminator == 'R') {
    lex_raw_string(pfile, token, base, cur);
    return;
  }

  cpp_ttype type;
  if (terminator == '"' || terminator == '\'')
    type = literal_type(base, terminator);
  else {
    terminator = '>';
    type = CPP_HEADER_NAME;
  }

  bool saw_nul = false;
  for (;;) {
    uchar c = *cur++;
    if (c == '\\' && !pfile->state.angled_headers && !(pfile->state.in__has_include__ && terminator == '>') &&
        *cur != '\n') {
      cur++;
    } else if (c == terminator) {
      break;
    } else if (c == '\n') {
      cur--;
      if (terminator == '>') {
        token->type = CPP_LESS;
        return;
      }
      type = CPP_OTHER;
      break;
    } else if (c == '\0') {
      saw_nul = true;
    }
  }

  if (saw_nul && !pfile->state.skipping)
    cpp_error(pfile, CPP_DL_WARNING, "null character(s) preserved in literal");
  if (type == CPP_OTHER && CPP_OPTION(pfile, lang) != CLK_ASM)
    cpp_error(pfile, CPP_DL_PEDWARN, "missing terminating %c character", (int)terminator);
  if (type != CPP_OTHER && type != CPP_HEADER_NAME)
    cur = lex_suffix(pfile, token, cur, &type);

  pfile->buffer->cur = cur;
  create_literal(pfile, token, base, (unsigned int)(cur - base), type);
}

// ---------------------------------------------------------------------------
// Comments.

// Fall-through comments are recognised by hand-written matchers over the
// whole content [p, end); each consumes what its pattern allows and fails
// with null.

static const uchar *match_text(const uchar *p, const uchar *end, const char *text) {
  std::size_t n = std::strlen(text);
  if ((std::size_t)(end - p) < n || std::memcmp(p, text, n) != 0)
    return nullptr;
  return p + n;
}

static const uchar *skip_set(const uchar *p, const uchar *end, const char *set) {
  while (p < end && *p != '\0' && std::strchr(set, *p) != nullptr)
    p++;
  return p;
}

// (-[^\n\r]*)? and then the end of the content.
static bool match_trailer(const uchar *p, const uchar *end) {
  if (p < end && *p == '-') {
    for (++p; p < end; ++p)
      if (*p == '\n' || *p == '\r')
        return false;
  }
  return p == end;
}

// Optional words before the fall-through word: ELSE,? and INTENTIONAL(LY)?
// each followed by a blank, spelled as the case table says.
struct fallthrough_case {
  const char *else_word[2];         // alternatives for ELSE
  const char *intentional_word[2];  // alternatives for INTENTIONAL
  const char *ly;                   // LY
};

static const uchar *match_one_of(const uchar *p, const uchar *end, const char *const alts[2]) {
  for (int i = 0; i < 2; ++i)
    if (alts[i] != nullptr)
      if (const uchar *q = match_text(p, end, alts[i]))
        return q;
  return nullptr;
}

// (ELSE,? |INTENTIONAL(LY)? )? in one spelling: absent when neither word
// starts here.
static const uchar *match_prefix_words(const uchar *p, const uchar *end, const fallthrough_case &fc) {
  if (const uchar *q = match_one_of(p, end, fc.else_word)) {
    if (q < end && *q == ',')
      q++;
    return q < end && *q == ' ' ? q + 1 : nullptr;
  }
  if (const uchar *q = match_one_of(p, end, fc.intentional_word)) {
    if (const uchar *r = match_text(q, end, fc.ly))
      q = r;
    return q < end && *q == ' ' ? q + 1 : nullptr;
  }
  return p;
}

// thr(ough|u) in the given case.
static const uchar *match_thr(const uchar *p, const uchar *end, bool upper) {
  p = match_text(p, end, upper ? "THR" : "thr");
  if (p == nullptr)
    return nullptr;
  if (const uchar *q = match_text(p, end, upper ? "OUGH" : "ough"))
    return q;
  return match_text(p, end, upper ? "U" : "u");
}

// The all-capital and all-small forms of the level 3 comment, which differ
// only in case: [ \t.!]*PREFIX?FALL(S | |-)?THR(OUGH|U)[ \t.!]*(-[^\n\r]*)?
static bool match_level3_one_case(const uchar *p, const uchar *end, const fallthrough_case &fc, bool upper) {
  p = skip_set(p, end, " \t.!");
  if ((p = match_prefix_words(p, end, fc)) == nullptr || (p = match_text(p, end, upper ? "FALL" : "fall")) == nullptr)
    return false;
  if (const uchar *q = match_text(p, end, upper ? "S " : "s "))
    p = q;
  else if (p < end && (*p == ' ' || *p == '-'))
    p++;
  if ((p = match_thr(p, end, upper)) == nullptr)
    return false;
  return match_trailer(skip_set(p, end, " \t.!"), end);
}

// [ \t.!]*(ELSE,? |INTENTIONAL(LY)? )?FALL(S | |-)?THR(OUGH|U)[ \t.!]*(-[^\n\r]*)?
static bool match_level3_upper(const uchar *p, const uchar *end) {
  static const fallthrough_case fc = {{"ELSE", nullptr}, {"INTENTIONAL", nullptr}, "LY"};
  return match_level3_one_case(p, end, fc, true);
}

// [ \t.!]*(Else,? |Intentional(ly)? )?Fall((s | |-)[Tt]|t)hr(ough|u)[ \t.!]*(-[^\n\r]*)?
static bool match_level3_capital(const uchar *p, const uchar *end) {
  static const fallthrough_case fc = {{"Else", nullptr}, {"Intentional", nullptr}, "ly"};
  p = skip_set(p, end, " \t.!");
  if ((p = match_prefix_words(p, end, fc)) == nullptr || (p = match_text(p, end, "Fall")) == nullptr)
    return false;
  if (p < end && *p == 't') {
    p++;
  } else {
    if (const uchar *q = match_text(p, end, "s "))
      p = q;
    else if (p < end && (*p == ' ' || *p == '-'))
      p++;
    else
      return false;
    if (p < end && (*p == 'T' || *p == 't'))
      p++;
    else
      return false;
  }
  if ((p = match_text(p, end, "hr")) == nullptr)
    return false;
  const uchar *q = match_text(p, end, "ough");
  if (q == nullptr && (q = match_text(p, end, "u")) == nullptr)
    return false;
  return match_trailer(skip_set(q, end, " \t.!"), end);
}

// [ \t.!]*([Ee]lse,? |[Ii]ntentional(ly)? )?fall(s | |-)?thr(ough|u)[ \t.!]*(-[^\n\r]*)?
static bool match_level3_lower(const uchar *p, const uchar *end) {
  static const fallthrough_case fc = {{"Else", "else"}, {"Intentional", "intentional"}, "ly"};
  return match_level3_one_case(p, end, fc, false);
}

// [ \t]*FALLTHR(OUGH|U)[ \t]*
static bool match_level4(const uchar *p, const uchar *end) {
  p = skip_set(p, end, " \t");
  if ((p = match_text(p, end, "FALL")) == nullptr || (p = match_thr(p, end, true)) == nullptr)
    return false;
  return skip_set(p, end, " \t") == end;
}

// -fallthrough, @fallthrough@, or lint -fallthrough[ \t]*.
static bool match_marker_forms(const uchar *p, const uchar *end) {
  if (const uchar *q = match_text(p, end, "-fallthrough"))
    return q == end;
  if (const uchar *q = match_text(p, end, "@fallthrough@"))
    return q == end;
  if (const uchar *q = match_text(p, end, "lint -fallthrough"))
    return skip_set(q, end, " \t") == end;
  return false;
}

// Case-insensitively, falls?[ \t-]*thr(ough|u) anywhere.
static bool search_level2(const uchar *p, const uchar *end) {
  for (; p < end; ++p) {
    const uchar *q = p;
    const char *fall = "fall";
    while (*fall && q < end && TOLOWER(*q) == *fall) {
      q++;
      fall++;
    }
    if (*fall)
      continue;
    if (q < end && TOLOWER(*q) == 's')
      q++;
    while (q < end && (*q == ' ' || *q == '\t' || *q == '-'))
      q++;
    const char *thr = "thr";
    while (*thr && q < end && TOLOWER(*q) == *thr) {
      q++;
      thr++;
    }
    if (*thr)
      continue;
    if (q < end && TOLOWER(*q) == 'u')
      return true;
    if (end - q >= 4 && TOLOWER(q[0]) == 'o' && TOLOWER(q[1]) == 'u' && TOLOWER(q[2]) == 'g' && TOLOWER(q[3]) == 'h')
      return true;
  }
  return false;
}

static bool fallthrough_level_p(int level, const uchar *p, const uchar *end) {
  switch (level) {
    case 1:
      return true;
    case 2:
      return search_level2(p, end);
    case 3:
      return match_marker_forms(p, end) || match_level3_upper(p, end) || match_level3_capital(p, end) ||
             match_level3_lower(p, end);
    case 4:
      return match_marker_forms(p, end) || match_level4(p, end);
    default:
      return false;
  }
}

// Whether the comment just skipped, the LEN bytes of COMMENT from its first
// '/', marks a fall-through.
static bool fallthrough_comment_p(cpp_reader *pfile, const uchar *comment, std::size_t len) {
  int level = CPP_OPTION(pfile, cpp_warn_implicit_fallthrough);
  if (level == 0 || level >= 5)
    return false;
  const uchar *from = comment + 2;
  const uchar *to = comment + len;
  if (comment[1] == '*') {
    // An unterminated comment marks nothing.
    if (to - from < 2 || to[-1] != '/' || to[-2] != '*')
      return false;
    to -= 2;
  }
  return fallthrough_level_p(level, from, to);
}

// A line comment: cur moves to the end of the logical line.  True when it
// ran over a splice.
static bool skip_line_comment(cpp_reader *pfile) {
  cpp_buffer *buffer = pfile->buffer;
  location_t orig_line = pfile->line_table->highest_line;
  while (*buffer->cur != '\n')
    buffer->cur++;
  _cpp_process_line_notes(pfile, true);
  return orig_line != pfile->line_table->highest_line;
}

// The comment table starts at this many entries and doubles.
static const int COMMENT_TABLE_INITIAL = 256;

static void store_comment(cpp_reader *pfile, const cpp_token *token) {
  cpp_comment_table *t = &pfile->comments;
  if (t->allocated == 0) {
    t->allocated = COMMENT_TABLE_INITIAL;
    t->entries = (cpp_comment *)xmalloc(t->allocated * sizeof(cpp_comment));
  }
  if (t->count == t->allocated) {
    t->allocated *= 2;
    t->entries = (cpp_comment *)xrealloc(t->entries, t->allocated * sizeof(cpp_comment));
  }
  unsigned int len = token->val.str.len;
  char *copy = (char *)xmalloc(len + 1);
  std::memcpy(copy, token->val.str.text, len);
  copy[len] = '\0';
  t->entries[t->count].comment = copy;
  t->entries[t->count].sloc = token->src_loc;
  t->count++;
}

// The LEN bytes of COMMENT, from its first /, as a CPP_COMMENT token.
static void save_comment(cpp_reader *pfile, cpp_token *token, const uchar *comment, unsigned int len, uchar type) {
  // A line comment in a directive or in macro arguments must survive on
  // one line with other tokens after it: it becomes a block comment.
  bool to_block = type == '/' && (pfile->state.in_directive || pfile->state.parsing_args);
  unsigned int clen = to_block ? len + 2 : len;
  uchar *buffer = _cpp_unaligned_alloc(pfile, clen + 1);
  token->type = CPP_COMMENT;
  token->val.str.len = clen;
  token->val.str.text = buffer;
  std::memcpy(buffer, comment, len);
  if (to_block) {
    buffer[1] = '*';
    buffer[clen - 2] = '*';
    buffer[clen - 1] = '/';
    // Nothing inside may open or close the block comment.
    for (unsigned int i = 2; i < clen - 2; i++)
      if (buffer[i] == '/' && (buffer[i - 1] == '*' || buffer[i + 1] == '*'))
        buffer[i] = '|';
  }
  buffer[clen] = '\0';
  store_comment(pfile, token);
}

cpp_comment_table *cpp_get_comments(cpp_reader *pfile) { return &pfile->comments; }

// The C90 message about a line comment, once per buffer, with its note
// when the host issued it.
static void warn_cplusplus_comment(cpp_reader *pfile, cpp_diagnostic_level level, const char *msgid) {
  cpp_buffer *buffer = pfile->buffer;
  if (buffer->warned_cplusplus_comments)
    return;
  buffer->warned_cplusplus_comments = 1;
  if (cpp_error(pfile, level, msgid))
    cpp_error(pfile, CPP_DL_NOTE, "(this will be reported only once per input file)");
}

// ---------------------------------------------------------------------------
// Tokeniser.

static tokenrun *next_tokenrun(tokenrun *run) {
  if (run->next == nullptr) {
    run->next = (tokenrun *)xmalloc(sizeof(tokenrun));
    run->next->prev = run;
    _cpp_init_tokenrun(run->next, TOKENRUN_SIZE);
  }
  return run->next;
}

// Whether the literal prefix at cur - 1 (one of L u U R) starts a literal.
static bool literal_prefix_p(cpp_reader *pfile, const uchar *cur) {
  uchar c = cur[-1];
  bool rl = CPP_OPTION(pfile, rliterals);
  if (c == 'R')
    return rl && cur[0] == '"';
  if (c != 'L' && !CPP_OPTION(pfile, uliterals) && !rl)
    return false;
  if (cur[0] == '\'' || cur[0] == '"')
    return true;
  if (cur[0] == 'R' && cur[1] == '"' && rl)
    return true;
  if (c == 'u' && cur[0] == '8') {
    if (cur[1] == '"')
      return true;
    if (cur[1] == '\'' && CPP_OPTION(pfile, utf8_char_literals))
      return true;
    if (cur[1] == 'R' && cur[2] == '"' && rl)
      return true;
  }
  return false;
}

// Whether <:: followed by anything but : or > is < and ::, as in C++11
// and later, so that a template argument list can start with ::.
static bool less_scope_p(cpp_reader *pfile) {
  return CPP_OPTION(pfile, cplusplus) && CPP_OPTION(pfile, lang) != CLK_CXX98 && CPP_OPTION(pfile, lang) != CLK_ZUBCXX;
}

cpp_token *_cpp_lex_direct(cpp_reader *pfile) {
  cpp_token *result = pfile->cur_token++;
  // Set by a fall-through comment; consumed by the token this call
  // returns when that is an identifier or a saved comment.
  bool fallthrough_comment = false;
  bool have_location = false;
  cpp_buffer *buffer;
  uchar c;

fresh_line:
  result->flags = 0;
  buffer = pfile->buffer;
  if (buffer == nullptr || buffer->need_line) {
    if (pfile->state.in_deferred_pragma) {
      result->type = CPP_PRAGMA_EOL;
      pfile->state.in_deferred_pragma = false;
      if (!pfile->state.pragma_allow_expansion)
        pfile->state.prevent_expansion--;
      return result;
    }
    if (!_cpp_get_fresh_line(pfile)) {
      result->type = CPP_EOF;
      if (!pfile->state.in_directive) {
        result->flags = TF_LINE_START;
        result->src_loc = pfile->line_table->highest_line;
      } else if (!have_location) {
        result->src_loc = pfile->line_table->highest_line;
      }
      return result;
    }
    if (buffer != pfile->buffer)
      fallthrough_comment = false;
    if (!pfile->keep_tokens) {
      pfile->cur_run = &pfile->base_run;
      result = pfile->base_run.base;
      pfile->cur_token = result + 1;
    }
    result->flags = TF_LINE_START;
    if (pfile->state.parsing_args == 2)
      result->flags |= TF_WHITE_BEFORE;
  }
  buffer = pfile->buffer;

update_tokens_line:
  if (!pfile->overlaid_buffer && buffer->cur >= buffer->notes[buffer->cur_note].pos)
    _cpp_process_line_notes(pfile, false);
  c = *buffer->cur++;
  if (pfile->forced_token_location)
    result->src_loc = pfile->forced_token_location;
  else
    result->src_loc = linemap_position_for_column(pfile->line_table, buf_column(buffer, buffer->cur));
  have_location = true;

  switch (c) {
    case ' ':
    case '\t':
    case '\f':
    case '\v':
    case '\0': {
      result->flags |= TF_WHITE_BEFORE;
      bool saw_nul = false;
      const uchar *p = buffer->cur - 1;
      for (;; ++p) {
        uchar w = *p;
        if (w == '\0')
          saw_nul = true;
        else if ((w == '\f' || w == '\v') && pfile->state.in_directive && CPP_PEDANTIC(pfile))
          cpp_error_with_line(pfile, CPP_DL_PEDWARN, pfile->line_table->highest_line, buf_column(buffer, p + 1),
                              "%s in preprocessing directive", w == '\f' ? "form feed" : "vertical tab");
        else if (!IS_NVSPACE(w))
          break;
      }
      buffer->cur = p;
      if (saw_nul)
        cpp_error(pfile, CPP_DL_WARNING, "null character(s) ignored");
      goto update_tokens_line;
    }

    case '\n':
      // The physical line end that closes the text starts no line.
      if (buffer->next_line < buffer->rlimit)
        start_next_line(pfile, 0);
      buffer->need_line = true;
      goto fresh_line;

    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      normalize_state nst = {0, 0, normalized_KC};
      result->type = CPP_NUMBER;
      lex_number(pfile, &result->val.str, &nst);
      warn_about_normalization(pfile, result, &nst);
      break;
    }

    case 'L':
    case 'u':
    case 'U':
    case 'R':
      if (literal_prefix_p(pfile, buffer->cur)) {
        lex_string(pfile, result, buffer->cur - 1);
        break;
      }
      [[fallthrough]];
    case '_':
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'k':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 'p':
    case 'q':
    case 'r':
    case 's':
    case 't':
    case 'v':
    case 'w':
    case 'x':
    case 'y':
    case 'z':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case 'I':
    case 'J':
    case 'K':
    case 'M':
    case 'N':
    case 'O':
    case 'P':
    case 'Q':
    case 'S':
    case 'T':
    case 'V':
    case 'W':
    case 'X':
    case 'Y':
    case 'Z': {
      normalize_state nst = {0, 0, normalized_KC};
      result->type = CPP_NAME;
      result->val.node.node = lex_identifier(pfile, buffer->cur - 1, false, &nst, &result->val.node.spelling);
      warn_about_normalization(pfile, result, &nst);
      cpp_hashnode *node = result->val.node.node;
      if (node->flags & NF_NAMED_OPERATOR) {
        result->flags |= TF_NAMED_OPERATOR;
        result->type = (cpp_ttype)node->directive_index;
      }
      if (fallthrough_comment)
        result->flags |= TF_FALLTHROUGH_BEFORE;
      break;
    }

    case '\'':
    case '"':
      lex_string(pfile, result, buffer->cur - 1);
      break;

    case '/': {
      _cpp_comment_text comment = {buffer->cur - 1, 0, nullptr};
      c = *buffer->cur;
      if (c == '*') {
        if (_cpp_skip_block_comment(pfile, &comment))
          cpp_error(pfile, CPP_DL_ERROR, "unterminated comment");
      } else if (c == '/' && !CPP_OPTION(pfile, traditional)) {
        c_lang lang = CPP_OPTION(pfile, lang);
        if (in_system_header(pfile)) {
        } else if (lang == CLK_ZUBC89 && CPP_PEDANTIC(pfile)) {
          warn_cplusplus_comment(pfile, CPP_DL_PEDWARN, "C++ style comments are not allowed in ISO C90");
        } else if (CPP_OPTION(pfile, cpp_warn_c90_c99_compat) > 0 && !CPP_OPTION(pfile, cplusplus)) {
          warn_cplusplus_comment(pfile, CPP_DL_WARNING, "C++ style comments are incompatible with C90");
        } else if (lang == CLK_STDC89 || lang == CLK_STDC94) {
          // Valid C90 such as a // * b, and // in a directive or in a
          // skipped block, is not a comment there.
          if (buffer->cur[1] == '*' || pfile->state.in_directive || pfile->state.skipping) {
            result->type = CPP_DIV;
            break;
          }
          warn_cplusplus_comment(pfile, CPP_DL_ERROR, "C++ style comments are not allowed in ISO C90");
        }
        if (skip_line_comment(pfile) && CPP_OPTION(pfile, warn_comments))
          cpp_warning(pfile, CPP_W_COMMENTS, "multi-line comment");
        // One logical line: its text lies whole in the buffer.
        comment.len = (std::size_t)(buffer->cur - comment.text);
      } else if (c == '=') {
        buffer->cur++;
        result->type = CPP_DIV_EQ;
        break;
      } else {
        result->type = CPP_DIV;
        break;
      }

      if (fallthrough_comment_p(pfile, comment.text, comment.len))
        fallthrough_comment = true;
      if (pfile->cb.comment)
        pfile->cb.comment(pfile, result->src_loc, comment.text, comment.len);
      if (!pfile->state.save_comments) {
        _cpp_release_comment_text(pfile, &comment);
        result->flags |= TF_WHITE_BEFORE;
        goto update_tokens_line;
      }
      if (fallthrough_comment)
        result->flags |= TF_FALLTHROUGH_BEFORE;
      save_comment(pfile, result, comment.text, (unsigned int)comment.len, c);
      _cpp_release_comment_text(pfile, &comment);
      break;
    }

    case '<':
      // The operand of __has_include__ is a header name as well.
      if (pfile->state.angled_headers || pfile->state.in__has_include__) {
        lex_string(pfile, result, buffer->cur - 1);
        if (result->type != CPP_LESS)
          break;
      }
      result->type = CPP_LESS;
      if (*buffer->cur == '=') {
        buffer->cur++, result->type = CPP_LESS_EQ;
      } else if (*buffer->cur == '<') {
        buffer->cur++;
        result->type = CPP_LSHIFT;
        if (*buffer->cur == '=')
          buffer->cur++, result->type = CPP_LSHIFT_EQ;
      } else if (CPP_OPTION(pfile, digraphs)) {
        if (*buffer->cur == ':') {
          if (less_scope_p(pfile) && buffer->cur[1] == ':' && buffer->cur[2] != ':' && buffer->cur[2] != '>')
            break;
          buffer->cur++;
          result->flags |= TF_DIGRAPH;
          result->type = CPP_OPEN_SQUARE;
        } else if (*buffer->cur == '%') {
          buffer->cur++;
          result->flags |= TF_DIGRAPH;
          result->type = CPP_OPEN_BRACE;
        }
      }
      break;

    case '>':
      result->type = CPP_GREATER;
      if (*buffer->cur == '=') {
        buffer->cur++, result->type = CPP_GREATER_EQ;
      } else if (*buffer->cur == '>') {
        buffer->cur++;
        result->type = CPP_RSHIFT;
        if (*buffer->cur == '=')
          buffer->cur++, result->type = CPP_RSHIFT_EQ;
      }
      break;

    case '%':
      result->type = CPP_MOD;
      if (*buffer->cur == '=') {
        buffer->cur++, result->type = CPP_MOD_EQ;
      } else if (CPP_OPTION(pfile, digraphs)) {
        if (*buffer->cur == ':') {
          buffer->cur++;
          result->flags |= TF_DIGRAPH;
          result->type = CPP_HASH;
          if (buffer->cur[0] == '%' && buffer->cur[1] == ':') {
            buffer->cur += 2;
            result->type = CPP_PASTE;
            result->val.token_no = 0;
          }
        } else if (*buffer->cur == '>') {
          buffer->cur++;
          result->flags |= TF_DIGRAPH;
          result->type = CPP_CLOSE_BRACE;
        }
      }
      break;

    case '.':
      result->type = CPP_DOT;
      if (ISDIGIT(*buffer->cur)) {
        normalize_state nst = {0, 0, normalized_KC};
        result->type = CPP_NUMBER;
        lex_number(pfile, &result->val.str, &nst);
        warn_about_normalization(pfile, result, &nst);
      } else if (buffer->cur[0] == '.' && buffer->cur[1] == '.') {
        buffer->cur += 2, result->type = CPP_ELLIPSIS;
      } else if (buffer->cur[0] == '*' && CPP_OPTION(pfile, cplusplus)) {
        buffer->cur++, result->type = CPP_DOT_STAR;
      }
      break;

    case '+':
      result->type = CPP_PLUS;
      if (*buffer->cur == '+')
        buffer->cur++, result->type = CPP_PLUS_PLUS;
      else if (*buffer->cur == '=')
        buffer->cur++, result->type = CPP_PLUS_EQ;
      break;

    case '-':
      result->type = CPP_MINUS;
      if (*buffer->cur == '>') {
        buffer->cur++;
        result->type = CPP_DEREF;
        if (*buffer->cur == '*' && CPP_OPTION(pfile, cplusplus))
          buffer->cur++, result->type = CPP_DEREF_STAR;
      } else if (*buffer->cur == '-') {
        buffer->cur++, result->type = CPP_MINUS_MINUS;
      } else if (*buffer->cur == '=') {
        buffer->cur++, result->type = CPP_MINUS_EQ;
      }
      break;

    case '&':
      result->type = CPP_AND;
      if (*buffer->cur == '&')
        buffer->cur++, result->type = CPP_AND_AND;
      else if (*buffer->cur == '=')
        buffer->cur++, result->type = CPP_AND_EQ;
      break;

    case '|':
      result->type = CPP_OR;
      if (*buffer->cur == '|')
        buffer->cur++, result->type = CPP_OR_OR;
      else if (*buffer->cur == '=')
        buffer->cur++, result->type = CPP_OR_EQ;
      break;

    case ':':
      result->type = CPP_COLON;
      if (*buffer->cur == ':' && CPP_OPTION(pfile, cplusplus)) {
        buffer->cur++, result->type = CPP_SCOPE;
      } else if (*buffer->cur == '>' && CPP_OPTION(pfile, digraphs)) {
        buffer->cur++;
        result->flags |= TF_DIGRAPH;
        result->type = CPP_CLOSE_SQUARE;
      }
      break;

    case '*':
      result->type = CPP_MULT;
      if (*buffer->cur == '=')
        buffer->cur++, result->type = CPP_MULT_EQ;
      break;
    case '=':
      result->type = CPP_EQ;
      if (*buffer->cur == '=')
        buffer->cur++, result->type = CPP_EQ_EQ;
      break;
    case '!':
      result->type = CPP_NOT;
      if (*buffer->cur == '=')
        buffer->cur++, result->type = CPP_NOT_EQ;
      break;
    case '^':
      result->type = CPP_XOR;
      if (*buffer->cur == '=')
        buffer->cur++, result->type = CPP_XOR_EQ;
      break;
    case '#':
      result->type = CPP_HASH;
      if (*buffer->cur == '#') {
        buffer->cur++;
        result->type = CPP_PASTE;
        result->val.token_no = 0;
      }
      break;

    case '?':
      result->type = CPP_QUERY;
      break;
    case '~':
      result->type = CPP_COMPL;
      break;
    case ',':
      result->type = CPP_COMMA;
      break;
    case '(':
      result->type = CPP_OPEN_PAREN;
      break;
    case ')':
      result->type = CPP_CLOSE_PAREN;
      break;
    case '[':
      result->type = CPP_OPEN_SQUARE;
      break;
    case ']':
      result->type = CPP_CLOSE_SQUARE;
      break;
    case '{':
      result->type = CPP_OPEN_BRACE;
      break;
    case '}':
      result->type = CPP_CLOSE_BRACE;
      break;
    case ';':
      result->type = CPP_SEMICOLON;
      break;
    case '@':
      result->type = CPP_ATSIGN;
      break;

    case '$':
    case '\\': {
      const uchar *base = --buffer->cur;
      normalize_state nst = {0, 0, normalized_KC};
      if (forms_identifier_p(pfile, true, &nst)) {
        result->type = CPP_NAME;
        result->val.node.node = lex_identifier(pfile, base, true, &nst, &result->val.node.spelling);
        warn_about_normalization(pfile, result, &nst);
        break;
      }
      buffer->cur++;
      create_literal(pfile, result, base, 1, CPP_OTHER);
      break;
    }

    default:
      create_literal(pfile, result, buffer->cur - 1, 1, CPP_OTHER);
      break;
  }

  // The token's range; notes first, so that a token cut by a splice ends
  // on its own physical line.
  if (result->src_loc >= RESERVED_LOCATION_COUNT && result->type != CPP_EOF) {
    if (!pfile->overlaid_buffer && buffer->cur >= buffer->notes[buffer->cur_note].pos)
      _cpp_process_line_notes(pfile, false);
    location_t finish = linemap_position_for_column(pfile->line_table, buf_column(buffer, buffer->cur));
    // A range of the start alone is the start itself.
    if (finish != result->src_loc)
      result->src_loc = linemap_range_location(pfile->line_table, result->src_loc, finish);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Token layer.

const cpp_token *_cpp_lex_token(cpp_reader *pfile) { return _cpp_lex_token_from(pfile, nullptr); }

const cpp_token *_cpp_lex_token_from(cpp_reader *pfile, const cpp_token *lexed) {
  const cpp_token *result;
  for (;;) {
    if (lexed != nullptr) {
      result = lexed;
      lexed = nullptr;
    } else {
      if (pfile->cur_token == pfile->cur_run->limit) {
        pfile->cur_run = next_tokenrun(pfile->cur_run);
        pfile->cur_token = pfile->cur_run->base;
      }
      if (pfile->cur_token < pfile->cur_run->base || pfile->cur_token >= pfile->cur_run->limit)
        fancy_abort(__FILE__, __LINE__, __func__);

      if (pfile->lookaheads) {
        pfile->lookaheads--;
        result = pfile->cur_token++;
      } else {
        result = _cpp_lex_direct(pfile);
      }
    }

    if (result->flags & TF_LINE_START) {
      // A # at the start of a line is a directive, except while the first
      // stage of argument collection looks for the "(".
      if (result->type == CPP_HASH && pfile->state.parsing_args != 1) {
        if (_cpp_handle_directive(pfile, (result->flags & TF_WHITE_BEFORE) != 0)) {
          if (pfile->directive_result.type == CPP_PADDING)
            continue;
          result = &pfile->directive_result;
        }
      } else if (pfile->state.in_deferred_pragma) {
        result = &pfile->directive_result;
      }
      if (pfile->cb.line_change && !pfile->state.skipping)
        pfile->cb.line_change(pfile, result, pfile->state.parsing_args);
    }

    if (pfile->state.in_directive || pfile->state.in_deferred_pragma)
      break;
    pfile->mi_valid = false;
    if (!pfile->state.skipping || result->type == CPP_EOF)
      break;
  }
  return result;
}

int _cpp_remaining_tokens_num_in_context(cpp_context *context) {
  switch (context->tokens_kind) {
    case TOKENS_KIND_DIRECT:
      return (int)(context->u.iso.last.token - context->u.iso.first.token);
    case TOKENS_KIND_INDIRECT:
    case TOKENS_KIND_EXTENDED:
      return (int)(context->u.iso.last.ptoken - context->u.iso.first.ptoken);
  }
  fancy_abort(__FILE__, __LINE__, __func__);
}

static const cpp_token *token_from_context_at(cpp_context *context, int index) {
  switch (context->tokens_kind) {
    case TOKENS_KIND_DIRECT:
      return &context->u.iso.first.token[index];
    case TOKENS_KIND_INDIRECT:
    case TOKENS_KIND_EXTENDED:
      return context->u.iso.first.ptoken[index];
  }
  fancy_abort(__FILE__, __LINE__, __func__);
}

const cpp_token *cpp_peek_token(cpp_reader *pfile, int index) {
  // Tokens of pending macro contexts come first, innermost first.
  for (cpp_context *context = pfile->context; context->prev; context = context->prev) {
    int sz = _cpp_remaining_tokens_num_in_context(context);
    if (index < sz)
      return token_from_context_at(context, index);
    index -= sz;
  }

  // Lexing ahead must invalidate nothing before it and tell the host of
  // no line yet.
  int count = index;
  pfile->keep_tokens++;
  void (*line_change)(cpp_reader *, const cpp_token *, int) = pfile->cb.line_change;
  pfile->cb.line_change = nullptr;
  const cpp_token *peektok;
  do {
    peektok = _cpp_lex_token(pfile);
    if (peektok->type == CPP_EOF) {
      index--;
      break;
    }
  } while (index--);
  _cpp_backup_tokens_direct(pfile, (unsigned int)(count - index));
  pfile->keep_tokens--;
  pfile->cb.line_change = line_change;
  return peektok;
}

cpp_token *_cpp_temp_token(cpp_reader *pfile) {
  if (pfile->cur_token == pfile->cur_run->limit) {
    pfile->cur_run = next_tokenrun(pfile->cur_run);
    pfile->cur_token = pfile->cur_run->base;
  }
  location_t prev_loc = 0;
  if (pfile->cur_token > pfile->cur_run->base)
    prev_loc = pfile->cur_token[-1].src_loc;
  else if (pfile->cur_run->prev != nullptr)
    prev_loc = pfile->cur_run->prev->limit[-1].src_loc;

  unsigned int la = pfile->lookaheads;
  if (la > 0) {
    // The look-ahead tokens move up one slot, across run boundaries, so
    // the new slot comes before them.
    tokenrun *run = pfile->cur_run;
    cpp_token *slot = pfile->cur_token;
    for (unsigned int i = 0; i < la; ++i) {
      if (++slot == run->limit) {
        run = next_tokenrun(run);
        slot = run->base;
      }
    }
    for (unsigned int i = 0; i < la; ++i) {
      tokenrun *from_run = run;
      cpp_token *from = slot;
      if (from == from_run->base) {
        from_run = from_run->prev;
        from = from_run->limit;
      }
      --from;
      *slot = *from;
      run = from_run;
      slot = from;
    }
  }

  cpp_token *result = pfile->cur_token++;
  result->src_loc = prev_loc;
  return result;
}

void _cpp_init_tokenrun(tokenrun *run, unsigned int count) {
  run->base = (cpp_token *)xmalloc(count * sizeof(cpp_token));
  run->limit = run->base + count;
  run->next = nullptr;
}

cpp_hashnode *_cpp_lex_identifier(cpp_reader *pfile, const char *name) {
  const uchar *base = (const uchar *)name;
  std::size_t len = std::strlen(name);
  unsigned int hash = 0;
  for (std::size_t i = 0; i < len; ++i)
    hash = ht_hash_step(hash, base[i]);
  hash = ht_hash_finish(hash, len);
  cpp_hashnode *node = HT_NODE_TO_CPP(ht_lookup_with_hash(pfile->hash_table, base, len, hash, HT_ALLOC));
  diagnose_identifier(pfile, node);
  return node;
}

int cpp_ideq(const cpp_token *token, const char *string) {
  if (token->type != CPP_NAME)
    return 0;
  return std::strcmp((const char *)NODE_NAME(token->val.node.node), string) == 0;
}

// ---------------------------------------------------------------------------
// Spelling.

enum spell_type { SPELL_OPERATOR = 0, SPELL_IDENT, SPELL_LITERAL, SPELL_NONE };

struct token_spelling {
  spell_type category;
  const char *name;
  unsigned char len;  // of name, so that output needs no strlen per token
};

static const token_spelling token_spellings[N_TTYPES] = {
#define OP(NAME, SPELLING) {SPELL_OPERATOR, SPELLING, sizeof SPELLING - 1},
#define TK(NAME, CATEGORY) {CATEGORY, #NAME, sizeof #NAME - 1},
#include "preprocessor/cpp-ttype.def"
#undef OP
#undef TK
};
static_assert(sizeof token_spellings / sizeof token_spellings[0] == N_TTYPES, "one spelling row per token type");

static const char *const digraph_spellings[] = {"%:", "%:%:", "<:", ":>", "<%", "%>"};
static const unsigned char digraph_lengths[] = {2, 4, 2, 2, 2, 2};
static_assert(sizeof digraph_lengths == sizeof digraph_spellings / sizeof digraph_spellings[0], "one length a digraph");
static_assert(sizeof digraph_spellings / sizeof digraph_spellings[0] == CPP_CLOSE_BRACE - CPP_FIRST_DIGRAPH + 1,
              "one digraph spelling from HASH to CLOSE_BRACE");

static spell_type token_spell(const cpp_token *token) { return token_spellings[token->type].category; }

int _cpp_equiv_tokens(const cpp_token *a, const cpp_token *b) {
  if (a->type != b->type || a->flags != b->flags)
    return 0;
  switch (token_spell(a)) {
    default:
    case SPELL_OPERATOR:
      return a->type != CPP_PASTE || a->val.token_no == b->val.token_no;
    case SPELL_NONE:
      return a->type != CPP_MACRO_ARG || (a->val.macro_arg.arg_no == b->val.macro_arg.arg_no &&
                                          a->val.macro_arg.spelling == b->val.macro_arg.spelling);
    case SPELL_IDENT:
      return a->val.node.node == b->val.node.node && a->val.node.spelling == b->val.node.spelling;
    case SPELL_LITERAL:
      return a->val.str.len == b->val.str.len && std::memcmp(a->val.str.text, b->val.str.text, a->val.str.len) == 0;
  }
}

cpp_token_fld_kind cpp_token_val_index(const cpp_token *tok) {
  switch (token_spell(tok)) {
    case SPELL_IDENT:
      return CPP_TOKEN_FLD_NODE;
    case SPELL_LITERAL:
      return CPP_TOKEN_FLD_STR;
    case SPELL_OPERATOR:
      return tok->type == CPP_PASTE ? CPP_TOKEN_FLD_TOKEN_NO : CPP_TOKEN_FLD_NONE;
    case SPELL_NONE:
      if (tok->type == CPP_MACRO_ARG)
        return CPP_TOKEN_FLD_ARG_NO;
      if (tok->type == CPP_PADDING)
        return CPP_TOKEN_FLD_SOURCE;
      if (tok->type == CPP_PRAGMA)
        return CPP_TOKEN_FLD_PRAGMA;
      return CPP_TOKEN_FLD_NONE;
  }
  return CPP_TOKEN_FLD_NONE;
}

void cpp_force_token_locations(cpp_reader *pfile, location_t loc) { pfile->forced_token_location = loc; }

void cpp_stop_forcing_token_locations(cpp_reader *pfile) { pfile->forced_token_location = 0; }

unsigned int cpp_token_len(const cpp_token *token) {
  spell_type spell = token_spell(token);
  // A named operator is spelled as the identifier it was written as, and
  // that may hold UCNs (o\U00000072 is `or'): it is bounded as a name is.
  if (token->flags & TF_NAMED_OPERATOR)
    spell = SPELL_IDENT;
  switch (spell) {
    case SPELL_LITERAL:
      return token->val.str.len;
    case SPELL_IDENT: {
      // Each byte may become a ten-character escape.  The spelling as
      // written is bounded too: an identifier whose UCN could not be
      // converted has a node shorter than its spelling.
      unsigned int len = NODE_LEN(token->val.node.node) * 10;
      const cpp_hashnode *spelling = token->val.node.spelling;
      if (spelling != nullptr && NODE_LEN(spelling) > len)
        len = NODE_LEN(spelling);
      return len;
    }
    default:
      // The longest operator or digraph.
      return 6;
  }
}

// The escape of the UTF-8 sequence at NAME, of at most AVAIL bytes, into
// BUFFER: ten characters, or the first byte as it is when it starts no
// valid sequence.  Returns the bytes read; *OUT moves past what was written.
static std::size_t utf8_to_ucn(uchar **out, const uchar *name, std::size_t avail) {
  uchar c = name[0];
  unsigned int length = 0;
  for (uchar t = c; t & 0x80; t = (uchar)(t << 1))
    length++;
  // A continuation byte, or a length longer than the 31 bits a value may
  // have, starts no sequence.
  bool valid = length >= 2 && length <= 6 && length <= avail;
  cppchar_t value = c & (0x7F >> length);
  for (unsigned int i = 1; valid && i < length; ++i) {
    if ((name[i] & 0xC0) != 0x80)
      valid = false;
    value = (value << 6) | (name[i] & 0x3F);
  }
  uchar *p = *out;
  if (!valid) {
    *p++ = c;
    *out = p;
    return 1;
  }
  static const char hex[] = "0123456789abcdef";
  *p++ = '\\';
  *p++ = 'U';
  for (int shift = 28; shift >= 0; shift -= 4)
    *p++ = (uchar)hex[(value >> shift) & 0xF];
  *out = p;
  return length;
}

unsigned char *_cpp_spell_ident_ucns(unsigned char *buffer, cpp_hashnode *node) {
  const uchar *name = NODE_NAME(node);
  std::size_t len = NODE_LEN(node);
  for (std::size_t i = 0; i < len;) {
    if (name[i] & 0x80)
      i += utf8_to_ucn(&buffer, name + i, len - i);
    else
      *buffer++ = name[i++];
  }
  return buffer;
}

unsigned char *cpp_spell_token(cpp_reader *pfile, const cpp_token *token, unsigned char *buffer, bool forstring) {
  switch (token_spell(token)) {
    case SPELL_OPERATOR: {
      const char *spelling;
      if (token->flags & TF_DIGRAPH)
        spelling = digraph_spellings[token->type - CPP_FIRST_DIGRAPH];
      else if (token->flags & TF_NAMED_OPERATOR)
        goto spell_ident;
      else
        spelling = token_spellings[token->type].name;
      while (*spelling)
        *buffer++ = (uchar)*spelling++;
      break;
    }
    spell_ident:
    case SPELL_IDENT:
      if (forstring) {
        const cpp_hashnode *s = token->val.node.spelling;
        std::memcpy(buffer, NODE_NAME(s), NODE_LEN(s));
        buffer += NODE_LEN(s);
      } else {
        buffer = _cpp_spell_ident_ucns(buffer, token->val.node.node);
      }
      break;
    case SPELL_LITERAL:
      std::memcpy(buffer, token->val.str.text, token->val.str.len);
      buffer += token->val.str.len;
      break;
    case SPELL_NONE:
      cpp_error(pfile, CPP_DL_ICE, "unspellable token %s", token_spellings[token->type].name);
      break;
  }
  return buffer;
}

unsigned char *cpp_token_as_text(cpp_reader *pfile, const cpp_token *token) {
  unsigned int len = cpp_token_len(token) + 1;
  uchar *start = _cpp_unaligned_alloc(pfile, len);
  uchar *end = cpp_spell_token(pfile, token, start, false);
  *end = '\0';
  return start;
}

const char *cpp_type2name(cpp_ttype type, unsigned char flags) {
  if (flags & TF_DIGRAPH)
    return digraph_spellings[type - CPP_FIRST_DIGRAPH];
  if (flags & TF_NAMED_OPERATOR)
    return cpp_named_operator2name(type);
  return token_spellings[type].name;
}

// Spellings up to this length go out a character at a time: for the
// short operators and names that make up most output, stdio's string and
// block writes cost several times as much as a few character puts.  The
// puts are the unlocked ones: the reader's output stream is written by
// the reader's thread alone, and the locked put is a call per character.
static const std::size_t SHORT_WRITE_MAX = 16;

// Whether none of the LEN bytes at P has its top bit set; eight at a time.
static bool ascii_only(const uchar *p, std::size_t len) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  for (; i < len; i++)
    any |= p[i];
  return (any & 0x8080808080808080u) == 0;
}

static inline void write_spelling(const uchar *text, std::size_t len, FILE *fp) {
  if (len > SHORT_WRITE_MAX) {
    std::fwrite(text, 1, len, fp);
    return;
  }
  for (std::size_t i = 0; i < len; ++i)
    putc_unlocked(text[i], fp);
}

void cpp_output_token(const cpp_token *token, FILE *fp) {
  switch (token_spell(token)) {
    case SPELL_OPERATOR: {
      const char *spelling;
      std::size_t len;
      if (token->flags & TF_DIGRAPH) {
        spelling = digraph_spellings[token->type - CPP_FIRST_DIGRAPH];
        len = digraph_lengths[token->type - CPP_FIRST_DIGRAPH];
      } else if (token->flags & TF_NAMED_OPERATOR) {
        goto spell_ident;
      } else {
        spelling = token_spellings[token->type].name;
        len = token_spellings[token->type].len;
      }
      write_spelling((const uchar *)spelling, len, fp);
      break;
    }
    spell_ident:
    case SPELL_IDENT: {
      const cpp_hashnode *node = token->val.node.node;
      const uchar *name = NODE_NAME(node);
      std::size_t len = NODE_LEN(node);
      if (ascii_only(name, len)) {
        write_spelling(name, len, fp);
        break;
      }
      // Runs of plain characters go out in one write each.
      for (std::size_t i = 0; i < len;) {
        if (name[i] & 0x80) {
          uchar esc[10];
          uchar *p = esc;
          i += utf8_to_ucn(&p, name + i, len - i);
          std::fwrite(esc, 1, (std::size_t)(p - esc), fp);
        } else {
          std::size_t run = i;
          while (run < len && !(name[run] & 0x80))
            run++;
          write_spelling(name + i, run - i, fp);
          i = run;
        }
      }
      break;
    }
    case SPELL_LITERAL:
      write_spelling(token->val.str.text, token->val.str.len, fp);
      break;
    case SPELL_NONE:
      // Nothing to write.
      break;
  }
}

// The next fully expanded token that is not padding: padding has no text.
static const cpp_token *next_output_token(cpp_reader *pfile) {
  const cpp_token *token;
  do
    token = cpp_get_token(pfile);
  while (token->type == CPP_PADDING);
  return token;
}

void cpp_output_line(cpp_reader *pfile, FILE *fp) {
  const cpp_token *token = next_output_token(pfile);
  while (token->type != CPP_EOF) {
    cpp_output_token(token, fp);
    token = next_output_token(pfile);
    if (token->flags & TF_WHITE_BEFORE)
      putc_unlocked(' ', fp);
  }
  putc_unlocked('\n', fp);
}

// The first size of the text of cpp_output_line_to_string.
static const std::size_t OUTPUT_LINE_INITIAL = 120;

unsigned char *cpp_output_line_to_string(cpp_reader *pfile, const unsigned char *dir_name) {
  std::size_t total = 0;
  std::size_t alloced = OUTPUT_LINE_INITIAL + 1;
  if (dir_name)
    alloced += std::strlen((const char *)dir_name) + 2;
  uchar *result = (uchar *)xmalloc(alloced);
  if (dir_name) {
    std::size_t n = std::strlen((const char *)dir_name);
    result[0] = '#';
    std::memcpy(result + 1, dir_name, n);
    result[n + 1] = ' ';
    total = n + 2;
  }
  const cpp_token *token = next_output_token(pfile);
  while (token->type != CPP_EOF) {
    std::size_t len = cpp_token_len(token) + 2;
    if (total + len > alloced) {
      alloced *= 2;
      if (total + len > alloced)
        alloced = total + len;
      result = (uchar *)xrealloc(result, alloced);
    }
    total = (std::size_t)(cpp_spell_token(pfile, token, result + total, false) - result);
    token = next_output_token(pfile);
    if (token->flags & TF_WHITE_BEFORE)
      result[total++] = ' ';
  }
  result[total] = '\0';
  return result;
}

// Paste avoidance asks what the tokeniser would make of token1's text
// directly followed by token2's: whether the token that token1 starts
// takes in token2's first characters, or starts a token of another kind
// with them.  A few rows are wider than that (1 followed by + needs no
// blank, only 1e does; nor does a name before a plain string); printed
// text has always had those blanks, and keeps them.

// The first byte that cpp_output_token writes for TOKEN, or 0 for none.
// A name's first byte stands for its spelling's: a byte of UTF-8 becomes
// an escape, and neither is an identifier character.
static uchar first_spelled_byte(const cpp_token *token) {
  if (token->flags & TF_DIGRAPH)
    return (uchar)digraph_spellings[token->type - CPP_FIRST_DIGRAPH][0];
  if (token->flags & TF_NAMED_OPERATOR)
    return NODE_NAME(token->val.node.node)[0];
  switch (token_spell(token)) {
    case SPELL_OPERATOR:
      return (uchar)token_spellings[token->type].name[0];
    case SPELL_IDENT:
      return NODE_NAME(token->val.node.node)[0];
    case SPELL_LITERAL:
      return token->val.str.len ? token->val.str.text[0] : 0;
    default:
      return 0;
  }
}

// Whether the spelling P (LEN bytes) goes on an identifier or a pp-number
// written directly before it: an identifier character, a $ where names
// take it, or a whole UCN, which the tokeniser takes in even when it then
// refuses its value.
static bool continues_identifier(cpp_reader *pfile, const uchar *p, std::size_t len) {
  if (len == 0)
    return false;
  if (ISIDNUM(p[0]))
    return true;
  if (p[0] == '$')
    return CPP_OPTION(pfile, dollars_in_ident);
  return identifier_ucn_end(pfile, p, p + len) != nullptr;
}

// Whether TOKEN written directly after a literal goes on the literal's
// suffix, or with START begins one: an identifier character (not a digit
// to begin), a $ where names take it, or a whole UCN, which a name's UTF-8
// is spelled as.
static bool goes_on_suffix(cpp_reader *pfile, const cpp_token *token, bool start) {
  uchar c = first_spelled_byte(token);
  if (start ? ISIDST(c) : ISIDNUM(c))
    return true;
  if (c == '$')
    return CPP_OPTION(pfile, dollars_in_ident);
  if (token_spell(token) == SPELL_IDENT && !(token->flags & TF_NAMED_OPERATOR))
    return c >= 0x80 && CPP_OPTION(pfile, extended_identifiers);
  if (token_spell(token) == SPELL_LITERAL && c == '\\')
    return continues_identifier(pfile, token->val.str.text, token->val.str.len);
  return false;
}

// Whether a pp-number written directly before the spelling P (LEN bytes)
// runs on into it through digit separators: lex_number takes quotes that
// an identifier character or a dot follows.  Quotes that end the spelling
// are followed by what is printed next, so they count as taken.
static bool continues_number_past_quotes(const uchar *p, std::size_t len) {
  if (len == 0 || p[0] != '\'')
    return false;
  std::size_t i = 0;
  while (i < len && p[i] == '\'')
    ++i;
  return i == len || ISIDNUM(p[i]) || p[i] == '.';
}

// Whether the name NODE directly followed by a literal that starts with
// QUOTE is read as one literal: the name is a prefix that the options
// accept there (L, u8, LR, u8R ...).  literal_prefix_p decides, on the
// name and the quote, which are the most it looks at.
static bool makes_literal_prefix(cpp_reader *pfile, const cpp_hashnode *node, uchar quote) {
  // The longest prefix, u8R, and the quote.
  uchar text[4] = {0, 0, 0, 0};
  unsigned int len = NODE_LEN(node);
  if (len == 0 || len >= sizeof text)
    return false;
  std::memcpy(text, NODE_NAME(node), len);
  text[len] = quote;
  if (text[0] != 'L' && text[0] != 'u' && text[0] != 'U' && text[0] != 'R')
    return false;
  return literal_prefix_p(pfile, text + 1);
}

int cpp_avoid_paste(cpp_reader *pfile, const cpp_token *token1, const cpp_token *token2) {
  cpp_ttype a = (cpp_ttype)token1->type, b = (cpp_ttype)token2->type;
  if (token1->flags & TF_NAMED_OPERATOR)
    a = CPP_NAME;
  if (token2->flags & TF_NAMED_OPERATOR)
    b = CPP_NAME;

  int c = EOF;
  if (token2->flags & TF_DIGRAPH)
    c = digraph_spellings[b - CPP_FIRST_DIGRAPH][0];
  else if (token_spellings[b].category == SPELL_OPERATOR)
    c = token_spellings[b].name[0];

  // token2's text when it is a number, a literal or other text.
  const uchar *lit = nullptr;
  std::size_t lit_len = 0;
  if (token_spellings[b].category == SPELL_LITERAL && token2->val.str.len > 0) {
    lit = token2->val.str.text;
    lit_len = token2->val.str.len;
  }

  if (a <= CPP_LAST_EQ && c == '=')
    return 1;

  switch (a) {
    case CPP_GREATER:
      return c == '>';
    case CPP_LESS:
      return c == '<' || c == '%' || c == ':';
    case CPP_PLUS:
      return c == '+';
    case CPP_MINUS:
      return c == '-' || c == '>';
    case CPP_DIV:
      // A comment kept in the output starts with a slash as well.
      return c == '/' || c == '*' || b == CPP_COMMENT;
    case CPP_MOD:
      return c == ':' || c == '>';
    case CPP_AND:
      return c == '&';
    case CPP_OR:
      return c == '|';
    case CPP_COLON:
      return c == ':' || c == '>';
    case CPP_DEREF:
      return c == '*';
    case CPP_DOT:
      return c == '.' || c == '%' || b == CPP_NUMBER || (c == '*' && CPP_OPTION(pfile, cplusplus));
    case CPP_HASH:
      return c == '#' || c == '%';
    case CPP_LESS_EQ:
      // The tokeniser has no <=>, but a compiler of the C++ dialects from
      // C++2a on reads the printed text with one.
      return c == '>' && (CPP_OPTION(pfile, lang) == CLK_ZUBCXX2A || CPP_OPTION(pfile, lang) == CLK_CXX2A);
    case CPP_OPEN_SQUARE:
      // <: then : reads as < and :: unless a : or > follows, which is not
      // known here.
      return (token1->flags & TF_DIGRAPH) && b == CPP_COLON && less_scope_p(pfile);
    case CPP_NAME:
    case CPP_PRAGMA:
      if (b == CPP_NAME || b == CPP_CHAR || b == CPP_STRING)
        return 1;
      if (lit == nullptr)
        return 0;
      // A number or literal that starts with an identifier character
      // (1.5, L"w", u8'c') lengthens the name; a literal after a name that
      // is its prefix becomes another literal.
      if (continues_identifier(pfile, lit, lit_len))
        return 1;
      return token1->type == CPP_NAME && (lit[0] == '\'' || lit[0] == '"') &&
             makes_literal_prefix(pfile, token1->val.node.node, lit[0]);
    case CPP_NUMBER:
      if (b == CPP_NUMBER || b == CPP_NAME || c == '.' || c == '+' || c == '-')
        return 1;
      return lit != nullptr && (continues_identifier(pfile, lit, lit_len) ||
                                (CPP_OPTION(pfile, digit_separators) && continues_number_past_quotes(lit, lit_len)));
    case CPP_OTHER:
      if (token1->val.str.text[0] == '\\' && b == CPP_NAME)
        return 1;
      if (CPP_OPTION(pfile, objc) && token1->val.str.text[0] == '@' && (b == CPP_NAME || b == CPP_STRING))
        return 1;
      return 0;
    case CPP_CHAR:
    case CPP_WCHAR:
    case CPP_CHAR16:
    case CPP_CHAR32:
    case CPP_UTF8CHAR:
    case CPP_STRING:
    case CPP_WSTRING:
    case CPP_STRING16:
    case CPP_STRING32:
    case CPP_UTF8STRING:
      // The start of a user-defined literal's suffix.  A string keeps its
      // blank before every name, as it always had.
      if (!CPP_OPTION(pfile, user_literals))
        return 0;
      if (b == CPP_NAME && a >= CPP_STRING && a <= CPP_UTF8STRING)
        return 1;
      return goes_on_suffix(pfile, token2, true);
    case CPP_CHAR_USERDEF:
    case CPP_WCHAR_USERDEF:
    case CPP_CHAR16_USERDEF:
    case CPP_CHAR32_USERDEF:
    case CPP_UTF8CHAR_USERDEF:
    case CPP_STRING_USERDEF:
    case CPP_WSTRING_USERDEF:
    case CPP_STRING16_USERDEF:
    case CPP_STRING32_USERDEF:
    case CPP_UTF8STRING_USERDEF:
      // The suffix goes on as a name does.
      return goes_on_suffix(pfile, token2, false);
    default:
      return 0;
  }
}

// Scratch buffers.  A buffer is one allocation: its data, then its record.

// The smallest buffer made, so that small requests share one.
static const std::size_t MIN_BUFF_SIZE = 8000;

// A free buffer is reused for a request of min_size only up to this size,
// so that small requests do not pin down large buffers.
static std::size_t buff_size_upper_bound(std::size_t min_size) { return min_size + min_size / 2 + MIN_BUFF_SIZE; }

static std::size_t extended_buff_size(const _cpp_buff *buff, std::size_t min_extra) {
  return BUFF_ROOM(buff) * 2 + min_extra;
}

// The record follows data rounded up to this, so that it is aligned.
static const std::size_t BUFF_ALIGN = 8;

static _cpp_buff *new_buff(std::size_t len) {
  if (len < MIN_BUFF_SIZE)
    len = MIN_BUFF_SIZE;
  len = (len + BUFF_ALIGN - 1) & ~(BUFF_ALIGN - 1);
  unsigned char *base = (unsigned char *)xmalloc(len + sizeof(_cpp_buff));
  _cpp_buff *result = (_cpp_buff *)(base + len);
  result->base = base;
  result->cur = base;
  result->limit = base + len;
  result->next = nullptr;
  return result;
}

void _cpp_release_buff(cpp_reader *pfile, _cpp_buff *buff) {
  _cpp_buff *end = buff;
  while (end->next)
    end = end->next;
  end->next = pfile->free_buffs;
  pfile->free_buffs = buff;
}

_cpp_buff *_cpp_get_buff(cpp_reader *pfile, std::size_t min_size) {
  _cpp_buff *result, **p;
  for (p = &pfile->free_buffs;; p = &(*p)->next) {
    if (*p == nullptr)
      return new_buff(min_size);
    result = *p;
    std::size_t size = (std::size_t)(result->limit - result->base);
    if (size >= min_size && size <= buff_size_upper_bound(min_size))
      break;
  }
  *p = result->next;
  result->next = nullptr;
  result->cur = result->base;
  return result;
}

_cpp_buff *_cpp_append_extend_buff(cpp_reader *pfile, _cpp_buff *buff, std::size_t min_extra) {
  std::size_t size = extended_buff_size(buff, min_extra);
  _cpp_buff *new_buff = _cpp_get_buff(pfile, size);
  buff->next = new_buff;
  std::memcpy(new_buff->base, buff->cur, BUFF_ROOM(buff));
  return new_buff;
}

void _cpp_extend_buff(cpp_reader *pfile, _cpp_buff **pbuff, std::size_t min_extra) {
  _cpp_buff *old_buff = *pbuff;
  std::size_t size = extended_buff_size(old_buff, min_extra);
  _cpp_buff *new_buff = _cpp_get_buff(pfile, size);
  new_buff->next = old_buff;
  std::memcpy(new_buff->base, old_buff->cur, BUFF_ROOM(old_buff));
  *pbuff = new_buff;
}

void _cpp_free_buff(_cpp_buff *buff) {
  for (_cpp_buff *next; buff; buff = next) {
    next = buff->next;
    std::free(buff->base);
  }
}

// len bytes from the buffer that *pbuff heads; a buffer with room goes in
// front of it when it has too little, and the old one stays chained behind.
static unsigned char *scratch_alloc(cpp_reader *pfile, _cpp_buff **pbuff, std::size_t len) {
  _cpp_buff *buff = *pbuff;
  unsigned char *result = buff->cur;
  if (len > (std::size_t)(buff->limit - result)) {
    buff = _cpp_get_buff(pfile, len);
    buff->next = *pbuff;
    *pbuff = buff;
    result = buff->cur;
  }
  buff->cur = result + len;
  return result;
}

unsigned char *_cpp_aligned_alloc(cpp_reader *pfile, std::size_t len) {
  return scratch_alloc(pfile, &pfile->a_buff, len);
}

unsigned char *_cpp_unaligned_alloc(cpp_reader *pfile, std::size_t len) {
  return scratch_alloc(pfile, &pfile->u_buff, len);
}

unsigned char *_cpp_commit_buff(cpp_reader *pfile, std::size_t size) {
  unsigned char *ptr = BUFF_FRONT(pfile->a_buff);
  if (pfile->hash_table->alloc_subobject) {
    unsigned char *copy = (unsigned char *)pfile->hash_table->alloc_subobject(size);
    std::memcpy(copy, ptr, size);
    return copy;
  }
  pfile->a_buff->cur += size;
  return ptr;
}
