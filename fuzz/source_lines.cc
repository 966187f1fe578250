// The source-line cache answers every query order like a naive split of
// the file at LF, CR LF (the CR staying in the line) and lone CR, as the
// preprocessor's line reader splits it (line 1 from after a byte-order
// mark, the file's line with it), and its missing-newline flag
// agrees once the end was reached, whether it reads the file or a holder
// lends it a copy that the holder rewrites as queries go, saving patches
// first.  The input is a temporary file and the queries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "diagnostics/input-internal.h"
#include "diagnostics/input.h"
#include "fuzz/source-line-split.h"

static char path[64];

// The holder: a copy of the file, whose bytes it overwrites after saving
// them in a patch (a new one, or the last one grown).
struct holder {
  std::string copy;
  std::vector<std::string> saved;
  std::vector<source_text_patch> patches;
  lent_source_text lent;
  std::size_t next_free;
};
static holder the_holder;

static const lent_source_text *lend(void *context, const char *file_path, const struct stat *) {
  holder *h = static_cast<holder *>(context);
  if (std::strcmp(file_path, path) != 0)
    return nullptr;
  h->lent.text = h->copy.data();
  h->lent.length = h->copy.size();
  h->lent.patches = h->patches.data();
  h->lent.n_patches = h->patches.size();
  return &h->lent;
}

// Saves and overwrites the bytes after the last patch that Q picks: with
// X, or every line end with a LF, as the line reader ends a line it
// rewrites, when Q is odd.
static void rewrite(holder *h, std::uint8_t q) {
  std::size_t from = h->next_free + q % 7;
  std::size_t to = from + q % 13 + 1;
  if (from >= h->copy.size())
    return;
  if (to > h->copy.size())
    to = h->copy.size();
  if (!h->patches.empty() && from == h->next_free) {
    h->saved.back() += h->copy.substr(from, to - from);
    h->patches.back().length = to - h->patches.back().offset;
  } else {
    h->saved.push_back(h->copy.substr(from, to - from));
    h->patches.push_back({from, to - from, nullptr});
  }
  for (std::size_t i = 0; i < h->patches.size(); i++)
    h->patches[i].bytes = h->saved[i].data();
  for (std::size_t i = from; i < to; i++)
    h->copy[i] = q % 2 == 1 && (h->copy[i] == '\r' || h->copy[i] == '\n') ? '\n' : 'X';
  h->next_free = to;
  h->lent.patches = h->patches.data();
  h->lent.n_patches = h->patches.size();
}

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
  // Above that, whether the text is lent.
  bool lent = data[0] / 48 % 2 == 1;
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

  bool ends_with_newline;
  std::vector<std::string> lines = split_source_lines(text, text_len, &ends_with_newline);

  holder *h = &the_holder;
  if (lent) {
    h->copy.assign(text, text_len);
    h->saved.clear();
    h->patches.clear();
    h->next_free = 0;
    diagnostic_file_cache_set_lender(lend, h);
  }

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
    if (lent && queries[q] % 3 == 0)
      rewrite(h, (std::uint8_t)(queries[q] / 3));
    int line = (int)queries[q] - 8;
    char_span span = location_get_source_line(path, line);
    bool known = false;
    if (line < 1) {
      if (span)
        abort();
    } else if ((std::size_t)line <= lines.size()) {
      // The line as the file holds it, and from its column 1 on.
      const std::string &whole = lines[(std::size_t)line - 1];
      std::size_t skipped = bytes_before_column_1(lines, (std::size_t)line);
      std::string want = whole.substr(skipped);
      if (!span || span.length() != want.size() || std::memcmp(span.get_buffer(), want.data(), want.size()) != 0)
        abort();
      int offset = -1;
      char_span file_line = location_get_file_line(path, line, &offset);
      if (!file_line || (std::size_t)offset != skipped || file_line.length() != whole.size() ||
          std::memcmp(file_line.get_buffer(), whole.data(), whole.size()) != 0)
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
  if (lent) {
    diagnostic_file_cache_forget_text(&h->lent);
    diagnostic_file_cache_drop_lender(h);
  }
  diagnostics_file_cache_forcibly_evict_file(path);
  return 0;
}
