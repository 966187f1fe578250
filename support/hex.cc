/*
 * The 256-entry table is computed at compile time by expanding value_of over every byte value, so
 * lookups work without a prior hex_init call.
 */
#include "support/hex.h"

namespace {

constexpr unsigned char value_of(int c) {
  if (c >= '0' && c <= '9')
    return (unsigned char)(c - '0');
  if (c >= 'a' && c <= 'f')
    return (unsigned char)(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return (unsigned char)(c - 'A' + 10);
  return (unsigned char)_hex_bad;
}

}  // namespace

// Each level covers four times the range: HEX_64(64) yields entries 64 to 127 in order.
#define HEX_4(b) value_of(b), value_of(b + 1), value_of(b + 2), value_of(b + 3)
#define HEX_16(b) HEX_4(b), HEX_4(b + 4), HEX_4(b + 8), HEX_4(b + 12)
#define HEX_64(b) HEX_16(b), HEX_16(b + 16), HEX_16(b + 32), HEX_16(b + 48)

constinit const unsigned char _hex_value[256] = {HEX_64(0), HEX_64(64), HEX_64(128), HEX_64(192)};

void hex_init(void) {}
