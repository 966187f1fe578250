// Source quotation and the edit context on short generated files: the
// input picks the lines, the ranges and their labels, the fix-it hints,
// the width, the margins and a column override; the lines may hold NULs
// and lone CRs.  The quotation must end in a newline; a valid edit context
// must give hunks whose counts match their lines, each line a context,
// removal, insertion or no-newline marker, NULs or not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "diagnostics/diagnostic-show-locus.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/input.h"

namespace {

// Hands out the input one byte at a time, and zeros once it runs out, so a short input still
// completes every choice. Each draw shifts the ones after it: adding or moving one changes what
// saved inputs mean.
struct reader {
  const std::uint8_t *p;
  std::size_t n;
  unsigned byte() {
    if (n == 0)
      return 0;
    n--;
    return *p++;
  }
};

char path[64];

const char *const texts[] = {"", "x", "name", "a longer replacement", "\n", "line\n", "two words", "\t"};

struct null_label : range_label {
  label_text get_text(unsigned) const override { return label_text(); }
};
// The text comes from malloc because label_text::take hands the buffer over to the label_text.
// snprintf cuts an index too long for 16 bytes.
struct owned_label : range_label {
  label_text get_text(unsigned idx) const override {
    char *t = static_cast<char *>(std::malloc(16));
    std::snprintf(t, 16, "owned %u", idx);
    return label_text::take(t);
  }
};

// The LEN bytes of DIFF, NULs of the lines among them.
void check_diff(const char *diff, std::size_t len) {
  // Hunk by hunk: the header's counts against the lines that follow.
  const char *p = diff;
  const char *limit = diff + len;
  bool in_hunk = false;
  int old_left = 0, new_left = 0;
  while (p < limit) {
    // Bounded by length rather than by NUL, since quoted lines may hold NULs that would end a
    // string search early.
    const char *end = static_cast<const char *>(std::memchr(p, '\n', (std::size_t)(limit - p)));
    if (!end)
      abort();
    // A removed line starting with "-- " would pass for a header here; neither the file's alphabet
    // nor the replacement texts contain '-' or '+', so that cannot arise.
    if (!std::strncmp(p, "--- ", 4) || !std::strncmp(p, "+++ ", 4)) {
      if (in_hunk && (old_left || new_left))
        abort();
      in_hunk = false;
    } else if (!std::strncmp(p, "@@ -", 4)) {
      if (in_hunk && (old_left || new_left))
        abort();
      int a, b, c, d;
      // For "@@ -1,3 +1,4 @@" the counts are 3 and 4: two context lines, one removal and two
      // insertions bring both to 0.
      if (std::sscanf(p, "@@ -%d,%d +%d,%d @@", &a, &b, &c, &d) != 4)
        abort();
      old_left = b;
      new_left = d;
      in_hunk = true;
    } else if (!in_hunk) {
      abort();
    } else if (*p == ' ') {
      old_left--;
      new_left--;
    } else if (*p == '-') {
      old_left--;
    } else if (*p == '+') {
      // A backslash line is the no-newline marker and counts for neither side.
      new_left--;
    } else if (*p != '\\') {
      abort();
    }
    if (old_left < 0 || new_left < 0)
      abort();
    p = end + 1;
  }
  // No header follows the last hunk, so its counts are checked here.
  if (in_hunk && (old_left || new_left))
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static bool initialized;
  if (!initialized) {
    initialized = true;
    // The process id keeps fuzzers running in parallel off each other's file.
    std::snprintf(path, sizeof path, "/tmp/xol-fuzz-show-locus-%d.c", (int)getpid());
    std::atexit([] { unlink(path); });
    diagnostic_initialize(global_dc, 0);
  }
  reader in = {data, size};

  // The file: up to 6 short lines from a small alphabet.
  static const char alphabet[] = "ab( ){;}\t \r=\0x";
  std::string text;
  int n_lines = 1 + (int)(in.byte() % 6);
  for (int l = 0; l < n_lines; l++) {
    int len = (int)(in.byte() % 24);
    // The modulus is 14: sizeof counts the embedded NUL, which stays selectable, and the
    // terminator, which is subtracted.
    for (int i = 0; i < len; i++)
      text += alphabet[in.byte() % (sizeof alphabet - 1)];
    // Only the last line draws a byte here, to decide whether the file ends in a newline.
    if (l + 1 < n_lines || in.byte() % 2)
      text += '\n';
  }
  FILE *f = std::fopen(path, "wb");
  if (!f)
    abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  // Every run reuses the same path, so lines cached from the previous contents must go.
  diagnostics_file_cache_forcibly_evict_file(path);

  line_maps set;
  linemap_init(&set, BUILTINS_LOCATION);
  set.default_range_bits = in.byte() % 3;
  line_table = &set;
  linemap_add(&set, LC_ENTER, 0, path, 1);
  // One line more than the text was built from, so that locations can also point past its end.
  for (int l = 1; l <= n_lines + 1; l++)
    linemap_line_start(&set, (linenum_type)l, 64);
  const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(&set);
  // With 3 lines, line byte 7 gives 1 + 7 % 4 = 4, the extra line. Columns reach 29 while lines
  // hold at most 23 bytes, so some fall beyond the line's end.
  auto at = [&](unsigned line, unsigned column) {
    return linemap_position_for_line_and_column(&set, map, 1 + line % (unsigned)(n_lines + 1), column % 30);
  };
  auto range = [&]() {
    unsigned line = in.byte();
    unsigned caret = in.byte(), start = in.byte(), finish = in.byte();
    unsigned finish_line = in.byte() % 4 == 0 ? line + 1 : line;
    return make_location(at(line, caret), at(line, start), at(finish_line, finish));
  };

  // Settings.
  unsigned s = in.byte();
  // The context outlives each run, so every setting is assigned anew and none leaks from the
  // previous input.
  global_dc->show_caret = true;
  global_dc->show_labels_p = s & 1;
  global_dc->show_line_numbers_p = s & 2;
  global_dc->colorize_source_p = s & 4;
  global_dc->show_ruler_p = s & 8;
  pp_show_color(global_dc->printer) = s & 16;
  global_dc->caret_max_width = 1 + (int)(in.byte() % 100);
  global_dc->min_margin_width = (int)(in.byte() % 8);
  for (int i = 0; i < 3; i++)
    global_dc->caret_chars[i] = "^ABC"[in.byte() % 4];
  // A location from the previous run belongs to a line table that is gone.
  global_dc->last_location = UNKNOWN_LOCATION;

  text_range_label fixed("label text");
  null_label none;
  owned_label owned;
  const range_label *labels[] = {nullptr, &fixed, &none, &owned};

  {
    rich_location richloc(line_table, range(), labels[in.byte() % 4]);
    if (in.byte() % 3 == 0)
      richloc.override_column((int)(in.byte() % 30));
    int n_ranges = (int)(in.byte() % 5);
    for (int i = 0; i < n_ranges; i++) {
      location_t loc = range();
      richloc.add_range(loc, (range_display_kind)(in.byte() % 3), labels[in.byte() % 4]);
    }
    int n_fixits = (int)(in.byte() % 5);
    for (int i = 0; i < n_fixits; i++) {
      const char *t = texts[in.byte() % (sizeof texts / sizeof texts[0])];
      location_t loc = range();
      switch (in.byte() % 4) {
        case 0:
          richloc.add_fixit_insert_before(loc, t);
          break;
        case 1:
          richloc.add_fixit_insert_after(loc, t);
          break;
        case 2:
          richloc.add_fixit_replace(loc, t);
          break;
        default:
          richloc.add_fixit_remove(loc);
          break;
      }
    }

    pp_clear_output_area(global_dc->printer);
    diagnostic_show_locus(global_dc, &richloc, (diagnostic_t)(1 + in.byte() % 3));
    // The text stays in the printer's buffer, so it is checked before the buffer is cleared.
    const char *out = pp_formatted_text(global_dc->printer);
    std::size_t len = std::strlen(out);
    if (len == 0 || out[len - 1] != '\n')
      abort();
    pp_clear_output_area(global_dc->printer);

    xol_rich_location nearby(richloc.get_loc());
    nearby.add_location_if_nearby(range());

    edit_context ctx;
    ctx.add_fixits(&richloc);
    std::size_t diff_len = 0, content_len = 0;
    char *diff = ctx.generate_diff(in.byte() % 2, &diff_len);
    char *content = ctx.get_content(path, &content_len);
    // Valid edits must yield both strings, each terminated at its reported length; invalid ones
    // must yield neither.
    if (ctx.valid_p()) {
      if (!diff || !content || diff[diff_len] != '\0' || content[content_len] != '\0')
        abort();
      check_diff(diff, diff_len);
      // At most four hints of up to 20 bytes each can add 80 bytes, well under the 200 allowed.
      if (content_len > text.size() + 200)
        abort();
    } else if (diff || content) {
      abort();
    }
    std::free(diff);
    std::free(content);
  }
  // The table is a local of this function, so the global pointer must not outlive it; the block
  // above has already destroyed the objects built on it.
  line_table = nullptr;
  return 0;
}
