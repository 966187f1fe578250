// The fuzz oracles' split of a file into its lines, as the line reader and
// the source-line cache end them: at a LF, a CR LF (whose CR stays in the
// line) or a lone CR.  Only the fuzz targets include this.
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

#endif  // XOL_FUZZ_SOURCE_LINE_SPLIT_H
