// The test-only views and hooks: the token listing and its counts
// (--tokens, --count), number classification (--classify), literals and
// character constants (--interpret=, --charconst=), input conversion
// (--convert-input), a pushed main buffer (--push-buffer), the host hooks
// the tests drive (--conditional=, --lazy=, --attribute=, --pch-hooks,
// --missing-header-dir=) and the hook trace (--trace-callbacks).  State
// owned here: the byte count of --count, reset for each run.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpp/cpp-run.h"
#include "diagnostics/input.h"
#include "preprocessor/internal.h"
#include "preprocessor/preprocessor.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

namespace cpp_run {

namespace {

// The whole of FILE ("-": standard input) in a buffer of its length plus
// 16 bytes, held to the bound the library puts on every input file: a
// device or a pipe that never ends is refused once it passes the bound,
// not read until memory runs out.  False after reporting why it cannot be
// read.
bool read_whole_file(cpp_reader *pfile, const char *name, unsigned char **data, std::size_t *len, std::size_t *size) {
  FILE *f = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
  if (!f) {
    unreadable(name);
    return false;
  }
  const std::size_t limit = _cpp_input_size_limit;
  struct stat st;
  bool too_large = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && (std::uintmax_t)st.st_size > limit;
  // Room for one byte past the bound tells a file at the bound from a
  // longer one.
  std::size_t cap = limit < 4096 ? limit + 1 : 4096, n = 0;
  unsigned char *buf = too_large ? nullptr : (unsigned char *)xmalloc(cap + 16);
  while (!too_large) {
    std::size_t got = std::fread(buf + n, 1, cap - n, f);
    n += got;
    if (n < cap) {
      if (std::ferror(f)) {
        int e = errno;
        std::free(buf);
        if (f != stdin)
          std::fclose(f);
        errno = e;
        unreadable(name);
        return false;
      }
      break;
    }
    if (n > limit) {
      too_large = true;
      break;
    }
    cap = cap > limit / 2 ? limit + 1 : cap * 2;
    buf = (unsigned char *)xrealloc(buf, cap + 16);
  }
  if (f != stdin)
    std::fclose(f);
  if (too_large) {
    std::free(buf);
    cpp_error_at(pfile, CPP_DL_ERROR, UNKNOWN_LOCATION, "%s is too large", name);
    return false;
  }
  *data = buf;
  *len = n;
  *size = cap + 16;
  return true;
}

void print_hex(FILE *out, const unsigned char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    std::fprintf(out, "%02x", p[i]);
}
// The lines of FILE, without their line ends, in NAME's buffer.
bool read_lines(cpp_reader *pfile, const char *name, std::vector<std::string> *lines) {
  unsigned char *data;
  std::size_t len, size;
  if (!read_whole_file(pfile, name, &data, &len, &size))
    return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < len; ++i)
    if (data[i] == '\n') {
      lines->emplace_back((const char *)data + start, i - start);
      start = i + 1;
    }
  if (start < len)
    lines->emplace_back((const char *)data + start, len - start);
  std::free(data);
  return true;
}

cpp_ttype kind_of(const run *r) { return (cpp_ttype)find_name(ttype_names, N_TTYPES, r->kind); }

void print_range_end(location_t loc) {
  expanded_location xl = expand_location(loc);
  std::fprintf(out_stream, "%d:%d", xl.line, xl.column);
}

void print_line_col(location_t loc) {
  expanded_location xl = expand_location(loc);
  std::fprintf(out_stream, "%d:%d", xl.line, xl.column);
}

// One listing line: KIND SPELLING LINE:COL FLAGS [L:C-L:C].
void print_token(cpp_reader *pfile, const cpp_token *token, location_t loc, const char **file) {
  location_t where = linemap_resolve_location(line_table, loc, the_run->locations, nullptr);
  expanded_location xl = expand_location(where);
  if (xl.file != nullptr && (*file == nullptr || std::strcmp(*file, xl.file) != 0)) {
    std::fprintf(out_stream, "# %s\n", xl.file);
    *file = xl.file;
  }
  std::fprintf(out_stream, "%s ", ttype_names[token->type]);
  bool spellable = token->type != CPP_EOF && token->type != CPP_MACRO_ARG && token->type != CPP_PRAGMA &&
                   token->type != CPP_PRAGMA_EOL && token->type != CPP_PADDING;
  if (spellable) {
    unsigned char *text = (unsigned char *)xmalloc(cpp_token_len(token) + 1);
    unsigned char *end = cpp_spell_token(pfile, token, text, false);
    for (const unsigned char *p = text; p < end; ++p)
      if (*p == '\n')
        std::fputs("\\n", out_stream);
      else
        std::fputc(*p, out_stream);
    std::free(text);
  }
  std::fprintf(out_stream, " %d:%d ", xl.line, xl.column);
  static const struct {
    unsigned short flag;
    char letter;
  } letters[] = {{TF_WHITE_BEFORE, 'W'},       {TF_DIGRAPH, 'D'},    {TF_NAMED_OPERATOR, 'O'},
                 {TF_FALLTHROUGH_BEFORE, 'F'}, {TF_LINE_START, 'L'}, {TF_NO_EXPAND, 'N'}};
  bool any = false;
  for (const auto &l : letters)
    if (token->flags & l.flag) {
      std::fputc(l.letter, out_stream);
      any = true;
    }
  if (!any)
    std::fputc('-', out_stream);
  if (the_run->ranges && token->type != CPP_EOF && token->type != CPP_PADDING) {
    // The spelling range: of the token itself, not of an expansion point.
    location_t spelling = linemap_resolve_location(line_table, loc, LRK_SPELLING_LOCATION, nullptr);
    source_range range = get_range_from_loc(line_table, IS_ADHOC_LOC(loc) || spelling == loc ? loc : spelling);
    std::fputc(' ', out_stream);
    print_line_col(linemap_resolve_location(line_table, range.m_start, LRK_SPELLING_LOCATION, nullptr));
    std::fputc('-', out_stream);
    print_line_col(linemap_resolve_location(line_table, range.m_finish, LRK_SPELLING_LOCATION, nullptr));
  }
  std::fputc('\n', out_stream);
  keep_write_error(out_stream);
}

// The hooks the tests set, and the hook trace.

// --conditional=N: N expands only when a number follows it.
cpp_hashnode *macro_to_expand(cpp_reader *pfile, const cpp_token *token) {
  cpp_hashnode *node = token->val.node.node;
  const cpp_token *next;
  for (int i = 0; (next = cpp_peek_token(pfile, i))->type == CPP_PADDING; ++i) {
  }
  return next->type == CPP_NUMBER ? node : nullptr;
}

// --lazy=N: the host finishes the macro on its first use.
void user_lazy_macro(cpp_reader *, cpp_macro *, unsigned int num) {
  flush_text();
  std::fprintf(out_stream, "lazy %s %u\n", the_run->lazy, num);
}

// --attribute=N: ( name ) is 1 for N, else 0.
int has_attribute(cpp_reader *pfile) {
  auto next = [pfile]() {
    const cpp_token *t;
    do
      t = cpp_get_token(pfile);
    while (t->type == CPP_PADDING);
    return t;
  };
  const cpp_token *t = next();
  if (t->type != CPP_OPEN_PAREN) {
    cpp_error(pfile, CPP_DL_ERROR, "missing '(' after \"__has_attribute\"");
    return 0;
  }
  t = next();
  int result = 0;
  if (t->type == CPP_NAME) {
    result = std::strcmp((const char *)NODE_NAME(t->val.node.node), the_run->attribute) == 0;
    t = next();
  }
  if (t->type != CPP_CLOSE_PAREN)
    cpp_error(pfile, CPP_DL_ERROR, "missing ')' after \"__has_attribute\" operand");
  return result;
}

// A candidate is valid when it starts with these bytes.
const char pch_magic[] = "XPHVALID";

int cb_valid_pch(cpp_reader *, const char *, int fd) {
  char head[sizeof pch_magic - 1];
  return read(fd, head, sizeof head) == (ssize_t)sizeof head && std::memcmp(head, pch_magic, sizeof head) == 0;
}

void cb_read_pch(cpp_reader *, const char *name, int fd, const char *path) {
  flush_text();
  std::fprintf(out_stream, "read_pch %s %s\n", name, path);
  close(fd);
}

const char *cb_missing_header(cpp_reader *, const char *header, cpp_dir **) {
  std::string path = std::string(the_run->missing_header_dir) + "/" + header;
  return xstrdup(path.c_str());
}

const char *reason_name(unsigned int reason) {
  static const char *const names[] = {"enter", "leave", "rename", "rename_verbatim"};
  return reason < sizeof names / sizeof names[0] ? names[reason] : "other";
}

void trace_line(location_t loc) {
  expanded_location xl = expand_location(loc);
  std::fprintf(stderr, " %s:%d", xl.file ? xl.file : "<unknown>", xl.line);
}

// With --count: the bytes of every file stacked so far (the main file,
// pre-includes and headers, each time it is entered), after input
// conversion.  A buffer pushed by --push-buffer is counted where it is
// pushed: it has no file.
std::size_t stacked_bytes;

void count_file_bytes(cpp_reader *pfile, const line_map_ordinary *map) {
  if (map != nullptr && map->reason == LC_ENTER && pfile->buffer != nullptr && pfile->buffer->file != nullptr)
    stacked_bytes += (std::size_t)(pfile->buffer->rlimit - pfile->buffer->buf);
}

void trace_file_change(cpp_reader *pfile, const line_map_ordinary *map) {
  flush_text();
  if (map == nullptr)
    std::fprintf(stderr, "file_change none\n");
  else
    std::fprintf(stderr, "file_change %s %s %u sysp=%u\n", reason_name(map->reason), map->to_file, map->to_line,
                 map->sysp);
  if (!the_run->tokens && !the_run->count)
    cb_file_change(pfile, map);
  else if (the_run->count)
    count_file_bytes(pfile, map);
}

void trace_include(cpp_reader *pfile, location_t loc, const unsigned char *dir, const char *name, int angle,
                   const cpp_token **comments) {
  flush_text();
  std::fprintf(stderr, "include");
  trace_line(loc);
  std::fprintf(stderr, " #%s %c%s%c", (const char *)dir, angle ? '<' : '"', name, angle ? '>' : '"');
  for (const cpp_token **c = comments; c && *c; ++c)
    std::fprintf(stderr, " %s", (const char *)cpp_token_as_text(pfile, *c));
  std::fputc('\n', stderr);
}

void trace_node(const char *what, location_t loc, cpp_hashnode *node) {
  flush_text();
  std::fprintf(stderr, "%s", what);
  trace_line(loc);
  std::fprintf(stderr, " %s\n", (const char *)NODE_NAME(node));
}

void trace_define(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("define", loc, node); }
void trace_undef(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("undef", loc, node); }
void trace_used(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("used", loc, node); }
void trace_used_define(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("used_define", loc, node); }
void trace_used_undef(cpp_reader *, location_t loc, cpp_hashnode *node) { trace_node("used_undef", loc, node); }
void trace_before_define(cpp_reader *) {
  flush_text();
  std::fprintf(stderr, "before_define\n");
}

void trace_ident(cpp_reader *pfile, location_t loc, const cpp_string *str) {
  flush_text();
  std::fprintf(stderr, "ident");
  trace_line(loc);
  std::fprintf(stderr, " %.*s\n", (int)str->len, (const char *)str->text);
  cb_ident(pfile, loc, str);
}

}  // namespace

int unreadable(const char *name) {
  std::fprintf(stderr, "cpp-run: %s: %s\n", name, std::strerror(errno));
  return 1;
}

// len=N, the converted text and its terminator in hex, and whether the 15
// bytes after the terminator are zero.
int action_convert_input(cpp_reader *pfile, const char *name) {
  unsigned char *data;
  std::size_t len, size;
  if (!read_whole_file(pfile, name, &data, &len, &size))
    return 1;
  const unsigned char *start;
  off_t st_size;
  const char *name_for_charset = cpp_get_options(pfile)->input_charset;
  unsigned char *text = _cpp_convert_input(pfile, name_for_charset, data, size, len, &start, &st_size);
  std::size_t n = (std::size_t)st_size;
  std::fprintf(out_stream, "len=%zu\ntext=", n);
  print_hex(out_stream, text, n);
  std::fprintf(out_stream, "\nterminator=%02x\n", text[n]);
  bool zeros = true;
  for (std::size_t i = 1; i <= 15; ++i)
    zeros = zeros && text[n + i] == 0;
  std::fprintf(out_stream, "padding=%s\n", zeros ? "zero" : "nonzero");
  std::free((void *)start);
  return 0;
}

// The literals of FILE, one a line, interpreted as adjacent literals of
// KIND: "OK" and the bytes in hex, or "FAILED".  With --ranges, the source
// range of every byte after "RANGES n", line i of the file being line i
// of a line map from column 1, or "ERROR" and the reason.
int action_interpret(cpp_reader *pfile, const run *r) {
  std::vector<std::string> lines;
  if (!read_lines(pfile, r->file, &lines))
    return 1;
  cpp_ttype kind = kind_of(r);
  std::vector<cpp_string> strs;
  for (const std::string &l : lines)
    strs.push_back({(unsigned int)l.size(), (const unsigned char *)l.data()});

  cpp_string to = {0, nullptr};
  bool ok = r->notranslate ? cpp_interpret_string_notranslate(pfile, strs.data(), strs.size(), &to, kind)
                           : cpp_interpret_string(pfile, strs.data(), strs.size(), &to, kind);
  if (ok) {
    std::fprintf(out_stream, "OK ");
    print_hex(out_stream, to.text, to.len);
    std::fputc('\n', out_stream);
    std::free((void *)to.text);
  } else
    std::fprintf(out_stream, "FAILED\n");

  if (r->ranges) {
    linemap_add(line_table, LC_ENTER, 0, r->file, 1);
    std::vector<cpp_string_location_reader> readers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      linemap_line_start(line_table, (linenum_type)(i + 1), (unsigned int)lines[i].size() + 1);
      readers.emplace_back(linemap_position_for_column(line_table, 1), line_table);
    }
    cpp_substring_ranges ranges;
    const char *err = cpp_interpret_string_ranges(pfile, strs.data(), readers.data(), strs.size(), &ranges, kind);
    if (err)
      std::fprintf(out_stream, "ERROR %s\n", err);
    else {
      std::fprintf(out_stream, "RANGES %d\n", ranges.get_num_ranges());
      for (int i = 0; i < ranges.get_num_ranges(); ++i) {
        source_range range = ranges.get_range(i);
        print_range_end(range.m_start);
        std::fputc('-', out_stream);
        print_range_end(range.m_finish);
        std::fputc('\n', out_stream);
      }
    }
  }
  return 0;
}

// The first line of FILE as a character constant of KIND: its value,
// how many characters it holds and whether it is unsigned.
int action_charconst(cpp_reader *pfile, const run *r) {
  std::vector<std::string> lines;
  if (!read_lines(pfile, r->file, &lines))
    return 1;
  if (lines.empty())
    lines.emplace_back();
  cpp_token token;
  std::memset(&token, 0, sizeof token);
  token.type = kind_of(r);
  token.val.str.len = (unsigned int)lines[0].size();
  token.val.str.text = (const unsigned char *)lines[0].data();
  unsigned int chars = 0;
  int unsignedp = 0;
  cppchar_t value = cpp_interpret_charconst(pfile, &token, &chars, &unsignedp);
  std::fprintf(out_stream, "value=0x%x chars=%u unsigned=%d\n", (unsigned int)value, chars, unsignedp ? 1 : 0);
  return 0;
}

// FILE's bytes in a heap block of exactly their size, ending with the
// newline at its last byte (added when missing), pushed as the buffer of a
// main file: no input conversion, nothing after the newline.
bool push_file_buffer(cpp_reader *pfile, const char *name, std::size_t *pushed) {
  unsigned char *data;
  std::size_t len, size;
  if (!read_whole_file(pfile, name, &data, &len, &size))
    return false;
  std::size_t exact = len > 0 && data[len - 1] == '\n' ? len : len + 1;
  unsigned char *text = (unsigned char *)xmalloc(exact);
  std::memcpy(text, data, len);
  text[exact - 1] = '\n';
  std::free(data);
  _cpp_do_file_change(pfile, LC_ENTER, std::strcmp(name, "-") == 0 ? "" : name, 1, 0);
  cpp_buffer *buffer = cpp_push_buffer(pfile, text, exact - 1, 0);
  buffer->to_free = text;
  *pushed += exact;
  return true;
}

void reset_byte_count() { stacked_bytes = 0; }

void set_view_hooks(cpp_callbacks *cb, const run &r) {
  if (r.count)
    cb->file_change = count_file_bytes;
  if (r.conditional)
    cb->macro_to_expand = macro_to_expand;
  if (r.lazy)
    cb->user_lazy_macro = user_lazy_macro;
  if (r.attribute)
    cb->has_attribute = has_attribute;
  if (r.pch_hooks) {
    cb->valid_pch = cb_valid_pch;
    cb->read_pch = cb_read_pch;
  }
  if (r.missing_header_dir)
    cb->missing_header = cb_missing_header;
  if (r.trace_callbacks) {
    cb->file_change = trace_file_change;
    cb->include = trace_include;
    cb->define = trace_define;
    cb->undef = trace_undef;
    cb->used = trace_used;
    cb->used_define = trace_used_define;
    cb->used_undef = trace_used_undef;
    cb->before_define = trace_before_define;
    cb->ident = trace_ident;
  }
}

// The token listing, or with --count only its totals: the tokens and the
// input bytes read for them.
int action_tokens(cpp_reader *pfile, std::size_t pushed) {
  const char *file = nullptr;
  unsigned long long n = 0;
  for (;;) {
    location_t loc;
    const cpp_token *token;
    if (the_run->layer_lex) {
      token = _cpp_lex_token(pfile);
      loc = token->src_loc;
    } else {
      token = cpp_get_token_with_location(pfile, &loc);
    }
    if (fatal_seen)
      break;
    if (token->type == CPP_PADDING && !the_run->padding)
      continue;
    if (token->type != CPP_EOF)
      n++;
    if (!the_run->count)
      print_token(pfile, token, loc, &file);
    if (token->type == CPP_EOF)
      break;
  }
  if (the_run->count)
    std::fprintf(out_stream, "tokens=%llu bytes=%zu\n", n, pushed + stacked_bytes);
  return 0;
}

// One line per number of the expanded text: its spelling, the
// classification in hex, a user-defined suffix, and for an integer its
// value as high:low words with its signedness.
int action_classify(cpp_reader *pfile) {
  for (;;) {
    location_t loc;
    const cpp_token *token = cpp_get_token_with_location(pfile, &loc);
    if (fatal_seen || token->type == CPP_EOF)
      break;
    if (token->type != CPP_NUMBER)
      continue;
    const char *ud = nullptr;
    unsigned int c = cpp_classify_number(pfile, token, &ud, loc);
    std::fprintf(out_stream, "%.*s 0x%x", (int)token->val.str.len, (const char *)token->val.str.text, c);
    if (ud)
      std::fprintf(out_stream, " ud=%.*s", (int)(token->val.str.len - (unsigned)(ud - (const char *)token->val.str.text)),
                   ud);
    if ((c & CPP_N_CATEGORY) == CPP_N_INTEGER) {
      cpp_num n = cpp_interpret_integer(pfile, token, c);
      std::fprintf(out_stream, " %llx:%llx %s", n.high, n.low, n.unsignedp ? "unsigned" : "signed");
    }
    std::fputc('\n', out_stream);
    keep_write_error(out_stream);
  }
  return 0;
}

}  // namespace cpp_run
