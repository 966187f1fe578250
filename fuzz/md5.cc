// Feeding a message to MD5 in pieces of arbitrary sizes gives the same
// digest as feeding it at once.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/md5.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte picks the piece sizes; the rest is the message.
  unsigned seed = data[0];
  const char *msg = (const char *)data + 1;
  std::size_t len = size - 1;
  unsigned char whole[16], split[16];
  md5_buffer(msg, len, whole);
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  std::size_t off = 0;
  while (off < len) {
    seed = seed * 1103515245u + 12345u;
    std::size_t piece = (seed >> 16) % 130 + 1;
    if (piece > len - off)
      piece = len - off;
    md5_process_bytes(msg + off, piece, &ctx);
    off += piece;
  }
  md5_finish_ctx(&ctx, split);
  if (std::memcmp(whole, split, 16) != 0)
    std::abort();
  return 0;
}
