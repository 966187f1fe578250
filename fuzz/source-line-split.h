// The fuzz oracles' split of a file into its lines, as the line reader and
// the source-line cache end them: at a LF, a CR LF (whose CR stays in the
// line) or a lone CR, and where line 1's columns start.  Only the fuzz
// targets include this.
#ifndef XOL_FUZZ_SOURCE_LINE_SPLIT_H
#define XOL_FUZZ_SOURCE_LINE_SPLIT_H

#include <cstddef>
#include <string>
#include <vector>

// TEXT's LEN bytes as lines without their line ends; *ENDS_WITH_LINE_END
// (when asked for) says whether the last line had one.
inline std::vector<std::string> split_source_lines(const char *text, std::size_t len,
                                                   bool *ends_with_line_end = nullptr) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < len; i++) {
    if (text[i] != '\n' && text[i] != '\r')
      continue;
    bool crlf = text[i] == '\r' && i + 1 < len && text[i + 1] == '\n';
    lines.emplace_back(text + start, (crlf ? i + 1 : i) - start);
    if (crlf)
      i++;
    start = i + 1;
  }
  if (ends_with_line_end)
    *ends_with_line_end = start == len;
  if (start < len)
    lines.emplace_back(text + start, len - start);
  return lines;
}

// How many bytes of LINES' line LINE (from 1) come before its column 1:
// the preprocessor's line reader starts a file that begins with a UTF-8
// byte-order mark after the mark, so column 1 of line 1 follows it.
inline std::size_t bytes_before_column_1(const std::vector<std::string> &lines, std::size_t line) {
  return line == 1 && !lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

#endif  // XOL_FUZZ_SOURCE_LINE_SPLIT_H
