// Arbitrary DWARF sections handed to the backtrace reader's DWARF reader,
// then file/line lookups.  Input: a flags byte (bit 0: big endian), four
// 16-bit little-endian lengths for .debug_info, .debug_line, .debug_abbrev
// and .debug_ranges, those sections, and .debug_str as the rest.  The last
// eight bytes of each of the first lookups' addresses come from the end of
// the input; the others sweep the low addresses the sections typically use.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "backtrace/backtrace.h"
#include "backtrace/dwarf.h"
#include "backtrace/state.h"
#include "tests/backtrace/fuzz_pages.h"

namespace {

void on_error(void *, const char *msg, int) {
  // Messages are formatted text; they must end.
  volatile size_t n = strlen(msg);
  (void)n;
}

int on_frame(void *data, uintptr_t, const char *filename, int,
             const char *function) {
  size_t *n = static_cast<size_t *>(data);
  if (filename != NULL)
    *n += strlen(filename);
  if (function != NULL)
    *n += strlen(function);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool installed;
  if (!installed) {
    fuzz_pages::install();
    installed = true;
  }
  if (size < 9)
    return 0;
  int big = data[0] & 1;
  size_t len[5];
  size_t pos = 9;
  for (int i = 0; i < 4; ++i)
    len[i] = data[1 + 2 * i] | (data[2 + 2 * i] << 8);
  // Each section in a buffer of its own, so that reading past one is seen.
  std::vector<std::vector<unsigned char>> sec(5);
  for (int i = 0; i < 5; ++i) {
    size_t n = i < 4 ? len[i] : size - pos;
    if (n > size - pos)
      n = size - pos;
    sec[i].assign(data + pos, data + pos + n);
    pos += n;
  }
  auto ptr = [&](int i) { return sec[i].empty() ? NULL : sec[i].data(); };

  backtrace_state *state = backtrace_create_state(NULL, 0, on_error, NULL);
  if (state != NULL) {
    fileline fn = NULL;
    if (backtrace_dwarf_add(state, 0, ptr(0), sec[0].size(), ptr(1),
                            sec[1].size(), ptr(2), sec[2].size(), ptr(3),
                            sec[3].size(), ptr(4), sec[4].size(), big, NULL,
                            on_error, NULL, &fn, NULL)) {
      size_t n = 0;
      for (size_t off = 0; off + 8 <= size && off < 16 * 8; off += 8) {
        uint64_t v;
        memcpy(&v, data + size - 8 - off, 8);
        fn(state, static_cast<uintptr_t>(v), on_frame, on_error, &n);
      }
      for (uintptr_t pc = 0; pc < 0x2000; pc += 0x3f)
        fn(state, pc, on_frame, on_error, &n);
      for (uintptr_t pc = 0x401000; pc < 0x401400; pc += 0x11)
        fn(state, pc, on_frame, on_error, &n);
    }
  }
  fuzz_pages::release_all();
  return 0;
}
