// Arbitrary data as a ".zdebug" section for the backtrace reader's deflate
// decoder, with the claimed output size capped at 1 MiB; the same data is
// also decoded as a bare zlib stream into a buffer of that size.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "backtrace/backtrace.h"
#include "backtrace/inflate.h"
#include "tests/backtrace/fuzz_pages.h"

namespace {

void on_error(void *, const char *, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool installed;
  if (!installed) {
    fuzz_pages::install();
    installed = true;
  }
  std::vector<unsigned char> in(data, data + size);
  uint64_t claimed = 0;
  if (size >= 12) {
    for (int i = 4; i < 12; ++i)
      claimed = (claimed << 8) | in[i];
    claimed %= (1u << 20) + 1;
    for (int i = 11; i >= 4; --i) {
      in[i] = static_cast<unsigned char>(claimed >> (8 * (11 - i)));
    }
  }
  backtrace_state *state = backtrace_create_state(NULL, 0, on_error, NULL);
  if (state != NULL) {
    unsigned char *out = NULL;
    size_t out_size = 0;
    backtrace_uncompress_zdebug(state, in.data(), in.size(), on_error, NULL,
                                &out, &out_size);
    if (out != NULL && out_size != claimed)
      __builtin_trap();
  }
  fuzz_pages::release_all();

  if (size > 12) {
    static std::vector<uint16_t> table(ZDEBUG_TABLE_SIZE / 2);
    std::vector<unsigned char> out(static_cast<size_t>(claimed));
    elf_zlib_inflate_and_verify(in.data() + 12, in.size() - 12, table.data(),
                                out.data(), out.size());
  }
  return 0;
}
