// The auxiliary-vector scan on arbitrary bytes: it never reads past the
// buffer, and never dereferences the value it finds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/config/rs6000/driver-rs6000.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // An exact-size copy, so that any overread is caught.
  unsigned char *buf = (unsigned char *)std::malloc(size ? size : 1);
  std::memcpy(buf, data, size);
  unsigned long v = scan_auxv_platform(buf, size);
  // The value, if any, must come from a whole record of the buffer.
  const std::size_t rec = 2 * sizeof(unsigned long);
  if (v != 0) {
    bool found = false;
    for (std::size_t off = 0; off + rec <= size && !found; off += rec) {
      unsigned long t, val;
      std::memcpy(&t, buf + off, sizeof t);
      std::memcpy(&val, buf + off + sizeof t, sizeof val);
      if (t == 0)
        break;
      found = t == 15 && val == v;
    }
    if (!found)
      std::abort();
  }
  std::free(buf);
  return 0;
}
