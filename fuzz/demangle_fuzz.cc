// Fuzz target of the demangler.  The first two bytes choose the option
// bits and the entry point; the rest is the name.  Every entry point must
// agree with itself or with its twin, and the pieces of the callback form
// must be whole.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "demangle/demangle.h"

namespace {

struct Collected {
  std::string text;
  std::string lengths;
};

void Collect(const char *s, size_t len, void *opaque) {
  // Each piece holds at most 255 characters and is followed by a NUL.
  if (len > 255 || s[len] != '\0') abort();
  Collected *c = static_cast<Collected *>(opaque);
  c->text.append(s, len);
  c->lengths += std::to_string(len) + ",";
}

// The string result and the callback result of the same call agree.
void CheckAgree(char *string_result, int callback_status,
                const Collected &pieces) {
  if ((string_result != nullptr) != (callback_status != 0)) abort();
  if (string_result != nullptr && pieces.text != string_result) abort();
  free(string_result);
}

const int kOptionBits[] = {0x1,  0x2,  0x4,    0x8,    0x10,
                           0x20, 0x40, 0x4000, 0x40000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  unsigned selector = data[0] | (unsigned) data[1] << 8;
  int options = 0;
  for (size_t i = 0; i < sizeof kOptionBits / sizeof kOptionBits[0]; i++)
    if (selector & (1u << i)) options |= kOptionBits[i];
  int entry = (selector >> 9) & 3;
  std::string name(reinterpret_cast<const char *>(data) + 2, size - 2);
  const char *mangled = name.c_str();

  switch (entry) {
    case 0: {
      // The string form, then the callback form: a second call agrees.
      char *r = cplus_demangle_v3(mangled, options);
      Collected c;
      int status = cplus_demangle_v3_callback(mangled, options, Collect, &c);
      CheckAgree(r, status, c);
      break;
    }
    case 1: {
      // The callback form twice: the same pieces.
      Collected a, b;
      int s1 = cplus_demangle_v3_callback(mangled, options, Collect, &a);
      int s2 = cplus_demangle_v3_callback(mangled, options, Collect, &b);
      if (s1 != s2) abort();
      if (s1 && (a.text != b.text || a.lengths != b.lengths)) abort();
      break;
    }
    case 2: {
      char *r = java_demangle_v3(mangled);
      Collected c;
      int status = java_demangle_v3_callback(mangled, Collect, &c);
      CheckAgree(r, status, c);
      break;
    }
    default: {
      int ctor = is_zub_v3_mangled_ctor(mangled);
      int dtor = is_zub_v3_mangled_dtor(mangled);
      if (ctor < 0 || ctor > 5 || dtor < 0 || dtor > 5) abort();
      if (ctor != 0 && dtor != 0) abort();
      if (is_zub_v3_mangled_ctor(mangled) != ctor) abort();
      break;
    }
  }
  return 0;
}
