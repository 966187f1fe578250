// The source-line cache answers every query order like a naive split of
// the file on '\n', and its missing-newline flag agrees once the end was
// reached.  The input is a temporary file and the queries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostics/input-internal.h"
#include "diagnostics/input.h"

static char path[64];

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (path[0] == '\0') {
    std::snprintf(path, sizeof path, "/tmp/xol-fuzz-source-lines-%d.c", (int)getpid());
    std::atexit([] { unlink(path); });
  }
  if (size < 2)
    return 0;
  // Byte 0: the number of queries; byte 1: the line count the database
  // would claim; then the queries (line = byte - 8); the rest is the file.
  std::size_t n_queries = data[0] % 48;
  std::size_t claimed_lines = data[1];
  if (size < 2 + n_queries)
    return 0;
  const std::uint8_t *queries = data + 2;
  const char *text = (const char *)data + 2 + n_queries;
  std::size_t text_len = size - 2 - n_queries;

  FILE *f = std::fopen(path, "wb");
  if (!f)
    abort();
  std::fwrite(text, 1, text_len, f);
  std::fclose(f);

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text_len; i++)
    if (text[i] == '\n') {
      lines.emplace_back(text + start, i - start);
      start = i + 1;
    }
  bool ends_with_newline = start == text_len;
  if (!ends_with_newline)
    lines.emplace_back(text + start, text_len - start);

  // Enter the file and give it the claimed count (a hint that may be
  // wrong) before any line is read.
  if (!location_missing_trailing_newline(path))
    abort();
  fcache *tab = fcache_tab_for_testing();
  for (std::size_t i = 0; i < FCACHE_TAB_SIZE; i++)
    if (tab[i].file_path == path)
      tab[i].total_lines = claimed_lines;

  // The flag is that of the last line read.  A line the record answers is
  // not read again, so the flag is only known once the last line was
  // asked for or the end was passed: then it tells whether the file lacks
  // its final newline.
  bool missing_at_end = lines.empty() || !ends_with_newline;
  for (std::size_t q = 0; q < n_queries; q++) {
    int line = (int)queries[q] - 8;
    char_span span = location_get_source_line(path, line);
    bool known = false;
    if (line < 1) {
      if (span)
        abort();
    } else if ((std::size_t)line <= lines.size()) {
      const std::string &want = lines[(std::size_t)line - 1];
      if (!span || span.length() != want.size() || std::memcmp(span.get_buffer(), want.data(), want.size()) != 0)
        abort();
      known = (std::size_t)line == lines.size();
    } else {
      if (span)
        abort();
      known = true;
    }
    if (known && location_missing_trailing_newline(path) != missing_at_end)
      abort();
  }
  diagnostics_file_cache_forcibly_evict_file(path);
  return 0;
}
