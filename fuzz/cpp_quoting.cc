// Messages with their quoted source lines, through cpp-run's entry
// function, on a raw main file and headers whose lines the line reader
// rewrites (splices, trigraphs, CR line ends): the source-line cache then
// takes the preprocessor's copy of each text, saved line by line before
// it is rewritten.  The first byte picks the options, the rest is the main
// file, which the headers come before (-include).  A fatal error ends the
// process, so inputs that name a file to open (an include, an import, a
// dependency pragma) are skipped.  No input may make an internal error.
//
// The messages are checked against the files: a quote numbered N shows
// line N of its message's file, the file split at LF, CR LF and lone CR as
// the line reader splits it, from the line's column 1 (line 1 of a file
// that begins with a byte-order mark from after the mark); a message at a
// line of its file quotes that line; and each hunk of a patch has the
// file's own lines on its old side, byte for byte, and keeps the mark at
// the start of a file that has one.  A patch's lines are those patch
// reads, each up to a LF: in a file with lone CRs one holds several of the
// file's lines, as the file has them.  A file has one section of the
// patch, by whichever name it was reached: bit 7 of the options reads bom.h
// once more by a second name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/input.h"
#include "fuzz/cpp-run-harness.h"
#include "fuzz/source-line-split.h"

using namespace cpp_run_harness;

namespace {

const std::pair<const char *, const char *> headers[] = {
    {"h.h", "#warning in h\nint h_\\\nvar;\n#warning h again \\\nend\r\n#warning crlf\r\n"},
    {"tri.h",
     "#warning tri\nint t = 1 ?"
     "?/\n+ 2; ?"
     "?= ?"
     "?(\n#warning after\n"},
    // Included again and again: its fix-it comes once per inclusion.
    {"self.h", "#warning self\n#def self\n#include \"self.h\"\nint s\\\n;\n"},
    {"cr.h", "#warning cr\nint a;\rint b;\r#warning lone\r\n\\"},
    // A fix-it on the line after a byte-order mark, whose columns the line
    // reader counts from after the mark.
    {"bom.h", "\xEF\xBB\xBF#  warnign bom\r\nint bom_h;\r\n"},
};

// The header that bit 7 reads again by a second name: one with a fix-it.
const std::size_t again = 4;

// A file the messages may name: its full name, its lines, its lines as
// patch reads them (up to each LF, without it), and which file it is (the
// names of one file share it).
struct known_file {
  std::string path;
  std::vector<std::string> lines;
  std::vector<std::string> patch_lines;
  std::size_t id;
};

known_file make_known_file(const std::string &path, const char *text, std::size_t len, std::size_t id) {
  known_file f = {path, split_source_lines(text, len), {}, id};
  std::size_t start = 0;
  for (std::size_t i = 0; i < len; i++)
    if (text[i] == '\n') {
      f.patch_lines.emplace_back(text + start, i - start);
      start = i + 1;
    }
  if (start < len)
    f.patch_lines.emplace_back(text + start, len - start);
  return f;
}

// A source line as a quote prints it: without trailing blanks, tabs and
// CRs, and NUL, tab and CR shown as blanks.  No line is shifted left: the
// messages go to a file, so the width has no bound.
std::string as_quoted(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.pop_back();
  for (char &c : line)
    if (c == '\0' || c == '\t' || c == '\r')
      c = ' ';
  return line;
}

[[noreturn]] void wrong(const std::string &what, const std::string &row) {
  std::fprintf(stderr, "cpp_quoting: %s: '%s'\n", what.c_str(), row.c_str());
  std::fflush(stderr);
  std::abort();
}

// The file ROW starts with as a message's location ("PATH:LINE:"), or null.
const known_file *message_file(const std::vector<known_file> &files, const std::string &row) {
  for (const known_file &f : files)
    if (row.size() > f.path.size() + 1 && row.compare(0, f.path.size(), f.path) == 0 &&
        row[f.path.size()] == ':' && row[f.path.size() + 1] >= '0' && row[f.path.size() + 1] <= '9')
      return &f;
  return nullptr;
}

const known_file *file_named(const std::vector<known_file> &files, const std::string &path) {
  for (const known_file &f : files)
    if (f.path == path)
      return &f;
  return nullptr;
}

// A row of a quotation (a source line, an annotation or fix-it row, a
// span's dots): with the source line's number in *LINE and its text in
// *TEXT for a source line, else *LINE 0.
bool quotation_row(const std::string &row, unsigned long *line, std::string *text) {
  std::size_t i = 0;
  while (i < row.size() && row[i] == ' ')
    i++;
  if (i == row.size())
    return false;
  if (row.find_first_not_of('.') == std::string::npos)
    return *line = 0, true;
  std::size_t digits = i;
  while (i < row.size() && row[i] >= '0' && row[i] <= '9')
    i++;
  bool numbered = i > digits;
  if (!numbered)
    while (i < row.size() && row[i] == '+')
      i++;
  if (row.compare(i, 2, " |") != 0)
    return false;
  *line = 0;
  if (numbered) {
    // A source line is "N | TEXT"; a number too long to be a line is no
    // quote.
    if (i - digits > 9 || row.compare(i, 3, " | ") != 0)
      return false;
    *line = std::stoul(row.substr(digits, i - digits));
    *text = row.substr(i + 3);
  }
  return true;
}

// The hunks of one file's patch from row K of ROWS on, against the file's
// lines; K ends past them.
void check_hunks(const known_file &f, const std::vector<std::string> &rows, std::size_t *k) {
  while (*k < rows.size() && rows[*k].compare(0, 4, "@@ -") == 0) {
    unsigned long a, b, c, d;
    if (std::sscanf(rows[*k].c_str(), "@@ -%lu,%lu +%lu,%lu @@", &a, &b, &c, &d) != 4)
      wrong("a hunk header", rows[*k]);
    ++*k;
    unsigned long old_line = a;
    // No fix-it reaches before column 1: a file that begins with a mark
    // still does, so the first new line of a hunk at its top has it.
    bool mark_due = a == 1 && bytes_before_column_1(f.lines, 1) > 0;
    while (b > 0 || d > 0) {
      if (*k >= rows.size())
        wrong("a hunk cut short in " + f.path, rows[*k - 1]);
      const std::string &row = rows[(*k)++];
      char kind = row.empty() ? '?' : row[0];
      if (kind == '\\')
        continue;
      if (mark_due && (kind == '+' || kind == ' ')) {
        if (row.compare(1, 3, "\xEF\xBB\xBF") != 0)
          wrong("a patch that moves the byte-order mark of " + f.path, row);
        mark_due = false;
      }
      if (kind == '+') {
        if (d-- == 0)
          wrong("a hunk with too many new lines", row);
        continue;
      }
      if (kind != ' ' && kind != '-')
        wrong("a hunk row", row);
      if (b-- == 0 || (kind == ' ' && d-- == 0))
        wrong("a hunk with too many lines", row);
      if (old_line < 1 || old_line > f.patch_lines.size() ||
          row.compare(1, std::string::npos, f.patch_lines[old_line - 1]) != 0)
        wrong("an old line of " + f.path + ":" + std::to_string(old_line), row);
      old_line++;
    }
    while (*k < rows.size() && rows[*k].compare(0, 2, "\\ ") == 0)
      ++*k;
  }
}

// The message being read: its file, its line, its place as printed
// ("PATH:LINE:"), and whether a quote of its line came.
struct message {
  const known_file *file = nullptr;
  unsigned long line = 0;
  std::string where;
  bool quoted_line = false;
  bool quoted = false;
};

// A message at a line of its file quotes that line, unless the message
// before it that was quoted was at the same line: a location is quoted
// once in a row, and messages given a line and column of their own (the
// trigraph warnings) may share one location while their columns differ.
void end_message(message *m, std::string *last_quoted) {
  if (m->file == nullptr)
    return;
  if (!m->quoted_line && m->line >= 1 && m->line <= m->file->lines.size() && m->where != *last_quoted)
    wrong("no quote of its line", m->where);
  if (m->quoted)
    *last_quoted = m->where;
  *m = message();
}

void check_messages(const std::vector<known_file> &files, const std::string &messages) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t nl; (nl = messages.find('\n', start)) != std::string::npos; start = nl + 1)
    rows.push_back(messages.substr(start, nl - start));
  rows.push_back(messages.substr(start));

  message current;
  std::string last_quoted;
  std::vector<std::size_t> sections;
  for (std::size_t k = 0; k < rows.size();) {
    const std::string &row = rows[k];
    // A patch: "--- PATH", "+++ PATH", then its hunks.
    if (row.compare(0, 4, "--- ") == 0 && k + 1 < rows.size() && rows[k + 1] == "+++ " + row.substr(4)) {
      end_message(&current, &last_quoted);
      const known_file *f = file_named(files, row.substr(4));
      k += 2;
      if (f) {
        for (std::size_t id : sections)
          if (id == f->id)
            wrong("a second section of the patch for the file of " + f->path, row);
        sections.push_back(f->id);
        check_hunks(*f, rows, &k);
      }
      continue;
    }
    k++;
    if (const known_file *f = message_file(files, row)) {
      end_message(&current, &last_quoted);
      current.file = f;
      current.line = std::strtoul(row.c_str() + f->path.size() + 1, nullptr, 10);
      current.where = row.substr(0, row.find(':', f->path.size() + 1) + 1);
      continue;
    }
    unsigned long line;
    std::string text;
    if (!quotation_row(row, &line, &text)) {
      end_message(&current, &last_quoted);
      continue;
    }
    if (current.file == nullptr || line == 0)
      continue;
    if (line > current.file->lines.size() ||
        text != as_quoted(current.file->lines[line - 1].substr(bytes_before_column_1(current.file->lines, line))))
      wrong("the quote of " + current.file->path + ":" + std::to_string(line), row);
    current.quoted = true;
    if (line == current.line)
      current.quoted_line = true;
  }
  end_message(&current, &last_quoted);
}

// Whether TEXT may hold a raw string literal, whose text, newlines and
// all, a message may show: an R, then perhaps splices and blanks, then a
// double quote.
bool may_hold_raw_string(const std::string &text) {
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] != 'R')
      continue;
    std::size_t j = text.find_first_not_of(std::string("\\?/ \t\f\v\r\n\0", 10), i + 1);
    if (j != std::string::npos && text[j] == '"')
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (start("cpp_quoting"))
    for (const auto &h : headers)
      write_file(h.first, h.second);
  if (size < 1)
    return 0;
  for (const char *word : {"include", "import", "dependency"})
    if (memmem(data, size, word, std::strlen(word)) != nullptr)
      return 0;
  std::uint8_t mode = data[0];
  std::string main_text((const char *)data + 1, size - 1);
  write_file("main.c", main_text);
  _cpp_macro_token_budget = 1ul << 19;

  std::string main_c = root + "main.c";
  std::string h = root + "h.h", tri = root + "tri.h", cr = root + "cr.h", self = root + "self.h";
  std::string bom = root + "bom.h", second_name = root + "./" + headers[again].first;
  std::vector<const char *> args = {"cpp-run",  "-o",        "/dev/null", "-Wall",    "-include", h.c_str(),
                                    "-include", tri.c_str(), "-include",  cr.c_str(), "-include", bom.c_str()};
  // Bits 0 to 6 of the first byte, one option each; bit 7 adds a header
  // that includes itself, and bom.h by a second name.
  static const char *const options[] = {"-trigraphs",
                                        "-C",
                                        "-traditional-cpp",
                                        "-fpreprocessed",
                                        "-fdiagnostics-parseable-fixits",
                                        "-fdiagnostics-generate-patch",
                                        "-P"};
  for (unsigned int bit = 0; bit < sizeof options / sizeof options[0]; bit++)
    if (mode & (1u << bit))
      args.push_back(options[bit]);
  if (mode & 0x80)
    args.insert(args.end(), {"-include", self.c_str(), "-include", second_name.c_str()});
  args.push_back(main_c.c_str());
  args.push_back(nullptr);

  std::string messages = run_keeping_messages(args, "messages");
  // The cache names its files by the run's texts, which the run has freed.
  diagnostic_file_cache_fini();

  if (!may_hold_raw_string(main_text)) {
    std::vector<known_file> files = {make_known_file(main_c, main_text.data(), main_text.size(), 0)};
    for (const auto &hd : headers)
      files.push_back(make_known_file(root + hd.first, hd.second, std::strlen(hd.second), files.size()));
    // The main file comes first: header K is file K + 1.
    files.push_back(make_known_file(second_name, headers[again].second, std::strlen(headers[again].second), again + 1));
    check_messages(files, messages);
  }
  return 0;
}
