// The class and case tables, built at compile time from the byte ranges
// below so the data reads as one row per range rather than 256 numbers.
#include "support/safe-ctype.h"

namespace {

struct class_range {
  unsigned char lo, hi;
  unsigned short mask;
};

constexpr unsigned short bl = _sch_isblank, cn = _sch_iscntrl, di = _sch_isdigit,
                         lo = _sch_islower, pr = _sch_isprint, pu = _sch_ispunct,
                         sp = _sch_isspace, up = _sch_isupper, xd = _sch_isxdigit,
                         id = _sch_isidst, vs = _sch_isvsp, nv = _sch_isnvsp;

// Bytes not covered (0x80-0xff) are in no class.
constexpr class_range class_ranges[] = {
    {0x00, 0x00, nv | cn},                 // NUL
    {0x01, 0x08, cn},
    {0x09, 0x09, nv | sp | cn | bl},       // tab
    {0x0a, 0x0a, vs | sp | cn},            // newline
    {0x0b, 0x0c, nv | sp | cn},            // vertical tab, form feed
    {0x0d, 0x0d, vs | sp | cn},            // carriage return
    {0x0e, 0x1f, cn},
    {0x20, 0x20, nv | sp | pr | bl},       // space
    {0x21, 0x2f, pu | pr},
    {0x30, 0x39, xd | pr | di},            // 0-9
    {0x3a, 0x40, pu | pr},
    {0x41, 0x46, id | xd | up | pr},       // A-F
    {0x47, 0x5a, id | up | pr},            // G-Z
    {0x5b, 0x5e, pu | pr},
    {0x5f, 0x5f, id | pu | pr},            // _
    {0x60, 0x60, pu | pr},
    {0x61, 0x66, id | xd | pr | lo},       // a-f
    {0x67, 0x7a, id | pr | lo},            // g-z
    {0x7b, 0x7e, pu | pr},
    {0x7f, 0x7f, cn},
};

constexpr unsigned short class_of(int c) {
  for (const class_range &r : class_ranges)
    if (c >= r.lo && c <= r.hi)
      return r.mask;
  return 0;
}

constexpr unsigned char lower_of(int c) {
  return (unsigned char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

constexpr unsigned char upper_of(int c) {
  return (unsigned char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

}  // namespace

// F(i) for every byte value i, in order.
#define SCH_4(F, b) F(b), F(b + 1), F(b + 2), F(b + 3)
#define SCH_16(F, b) SCH_4(F, b), SCH_4(F, b + 4), SCH_4(F, b + 8), SCH_4(F, b + 12)
#define SCH_64(F, b) SCH_16(F, b), SCH_16(F, b + 16), SCH_16(F, b + 32), SCH_16(F, b + 48)
#define SCH_256(F) SCH_64(F, 0), SCH_64(F, 64), SCH_64(F, 128), SCH_64(F, 192)

constinit const unsigned short _sch_istable[256] = {SCH_256(class_of)};
constinit const unsigned char _sch_tolower[256] = {SCH_256(lower_of)};
constinit const unsigned char _sch_toupper[256] = {SCH_256(upper_of)};
