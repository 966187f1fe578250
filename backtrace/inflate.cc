// The deflate decoder of the backtrace reader.  Streams are zlib (a two-byte
// header, deflate blocks, Adler-32); the output size is known in advance.
#include "backtrace/inflate.h"

#include <string.h>

namespace {

// The decoding-table entry format: below 0x1000 an entry holds a symbol
// (bits 0-8) and its code length minus 1 (bits 9-11); with 0x1000 it
// points to a secondary table at 256 + bits 0-8, indexed by the number of
// further bits in bits 9-11, whose entries hold the symbol and the code
// length minus 8.
const uint16_t ZLIB_TABLE_POINTER = 0x1000;
const unsigned ZLIB_TABLE_SYMBOL_MASK = 0x1ff;
const unsigned ZLIB_TABLE_BITS_SHIFT = 9;
// Secondary tables start below this offset (bits 0-8 hold it).
const unsigned ZLIB_TABLE_SECONDARY_LIMIT = 512;
// An entry no code reaches.  Its symbol, 511, is beyond every alphabet, so
// reaching it fails the decode without a separate test.
const uint16_t ZLIB_TABLE_EMPTY = 0x1ff;

const unsigned ZLIB_LITERAL_CODES = 286;
const unsigned ZLIB_DISTANCE_CODES = 30;

}  // namespace

#define X(v) v,
const uint16_t elf_zlib_default_table[368] = {
#define ZLIB_FIXED_LITERAL X
#define ZLIB_FIXED_DISTANCE(v)
#include "backtrace/zlib-fixed.def"
#undef ZLIB_FIXED_LITERAL
#undef ZLIB_FIXED_DISTANCE
};
const uint16_t elf_zlib_default_dist_table[256] = {
#define ZLIB_FIXED_LITERAL(v)
#define ZLIB_FIXED_DISTANCE X
#include "backtrace/zlib-fixed.def"
#undef ZLIB_FIXED_LITERAL
#undef ZLIB_FIXED_DISTANCE
};
#undef X

static unsigned reverse_bits(unsigned code, unsigned len) {
  unsigned r = 0;
  for (unsigned i = 0; i < len; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

int elf_zlib_inflate_table(const unsigned char *codes, size_t codes_len, uint16_t *zdebug_table, uint16_t *table) {
  if (codes_len > ZLIB_LITERAL_CODES + ZLIB_DISTANCE_CODES)
    return 0;

  unsigned count[16];
  memset(count, 0, sizeof count);
  for (size_t i = 0; i < codes_len; ++i) {
    if (codes[i] > 15)
      return 0;
    ++count[codes[i]];
  }
  count[0] = 0;

  // The lengths must fit a binary tree and fill it, except for the two
  // incomplete codes other encoders write: a single 1-bit code, and no
  // code at all.
  long left = 1;
  unsigned total = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    left <<= 1;
    left -= count[len];
    if (left < 0)
      return 0;
    total += count[len];
  }
  if (left > 0 && !(total == 0 || (total == 1 && count[1] == 1)))
    return 0;

  // The symbols grouped by code length, in symbol order within a length.
  uint16_t *sorted = zdebug_table + ZDEBUG_TABLE_WORK_OFFSET;
  unsigned start[16];
  start[1] = 0;
  for (unsigned len = 1; len < 15; ++len)
    start[len + 1] = start[len] + count[len];
  unsigned next[16];
  memcpy(next, start, sizeof next);
  for (size_t i = 0; i < codes_len; ++i)
    if (codes[i] != 0)
      sorted[next[codes[i]]++] = static_cast<uint16_t>(i);

  // The first canonical code of each length.
  unsigned first[16];
  unsigned code = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    first[len] = code;
    code = (code + count[len]) << 1;
  }

  for (unsigned i = 0; i < 1024; ++i)
    table[i] = ZLIB_TABLE_EMPTY;

  unsigned next_secondary = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    code = first[len];
    for (unsigned k = 0; k < count[len]; ++k, ++code) {
      unsigned sym = sorted[start[len] + k];
      if (len <= 8) {
        // The entry repeats for every value of the bits after the code.
        for (unsigned j = reverse_bits(code, len); j < 256; j += 1u << len) {
          if (table[j] != ZLIB_TABLE_EMPTY)
            return 0;
          table[j] = static_cast<uint16_t>(sym | ((len - 1) << ZLIB_TABLE_BITS_SHIFT));
        }
        continue;
      }

      unsigned prefix = code >> (len - 8);
      unsigned primary = reverse_bits(prefix, 8);
      unsigned entry = table[primary];
      unsigned offset, n;
      if (entry == ZLIB_TABLE_EMPTY) {
        // Size the secondary table for the longest code under this prefix.
        unsigned maxlen = len;
        for (unsigned l = 15; l > len; --l) {
          if (count[l] == 0)
            continue;
          unsigned lo = prefix << (l - 8);
          unsigned hi = (prefix + 1) << (l - 8);
          if (first[l] < hi && first[l] + count[l] > lo) {
            maxlen = l;
            break;
          }
        }
        if (next_secondary >= ZLIB_TABLE_SECONDARY_LIMIT)
          return 0;
        offset = next_secondary;
        n = maxlen - 8;
        table[primary] = static_cast<uint16_t>(ZLIB_TABLE_POINTER | offset | (n << ZLIB_TABLE_BITS_SHIFT));
        next_secondary += 1u << n;
      } else {
        if ((entry & ZLIB_TABLE_POINTER) == 0)
          return 0;
        offset = entry & ZLIB_TABLE_SYMBOL_MASK;
        n = (entry >> ZLIB_TABLE_BITS_SHIFT) & 7;
        if (len - 8 > n)
          return 0;
      }
      unsigned m = len - 8;
      uint16_t *secondary = table + 256 + offset;
      for (unsigned j = reverse_bits(code & ((1u << m) - 1), m); j < (1u << n); j += 1u << m) {
        if (secondary[j] != ZLIB_TABLE_EMPTY)
          return 0;
        secondary[j] = static_cast<uint16_t>(sym | (m << ZLIB_TABLE_BITS_SHIFT));
      }
    }
  }
  return 1;
}

namespace {

// Length symbols 257-285: base lengths and extra bits.
const uint16_t zlib_length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned char zlib_length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbols 0-29.
const uint16_t zlib_dist_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned char zlib_dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code-length code.
const unsigned char zlib_codelen_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The input side of one decode: a 64-bit buffer refilled four bytes at a
// time.
struct zlib_bits {
  const unsigned char *pin;
  const unsigned char *pinend;
  uint64_t val;
  unsigned bits;
};

inline void zlib_refill(zlib_bits *b) {
  if (b->bits < 32 && b->pinend - b->pin >= 4) {
    const unsigned char *p = b->pin;
    uint64_t w = static_cast<uint64_t>(p[0]) | (static_cast<uint64_t>(p[1]) << 8) |
                 (static_cast<uint64_t>(p[2]) << 16) | (static_cast<uint64_t>(p[3]) << 24);
    b->val |= w << b->bits;
    b->bits += 32;
    b->pin += 4;
  }
}

// Makes N bits available (N <= 32); 0 when the input has run out.
inline int zlib_need(zlib_bits *b, unsigned n) {
  if (b->bits < n) {
    zlib_refill(b);
    if (b->bits < n)
      return 0;
  }
  return 1;
}

inline unsigned zlib_take(zlib_bits *b, unsigned n) {
  unsigned v = static_cast<unsigned>(b->val & ((1u << n) - 1));
  b->val >>= n;
  b->bits -= n;
  return v;
}

// Decodes one symbol with TABLE; 0 when the input has run out.
inline int zlib_symbol(zlib_bits *b, const uint16_t *table, unsigned *sym) {
  if (b->bits < 15)
    zlib_refill(b);
  unsigned t = table[b->val & 0xff];
  unsigned len;
  if ((t & ZLIB_TABLE_POINTER) == 0) {
    len = ((t >> ZLIB_TABLE_BITS_SHIFT) & 7) + 1;
  } else {
    unsigned n = (t >> ZLIB_TABLE_BITS_SHIFT) & 7;
    t = table[256 + (t & ZLIB_TABLE_SYMBOL_MASK) + ((b->val >> 8) & ((1u << n) - 1))];
    len = ((t >> ZLIB_TABLE_BITS_SHIFT) & 7) + 8;
  }
  if (len > b->bits)
    return 0;
  b->val >>= len;
  b->bits -= len;
  *sym = t & ZLIB_TABLE_SYMBOL_MASK;
  return 1;
}

// Drops the bits up to the next byte boundary and gives whole unread bytes
// back to the input.
inline void zlib_to_byte(zlib_bits *b) {
  b->pin -= b->bits / 8;
  b->val = 0;
  b->bits = 0;
}

uint32_t zlib_adler32(const unsigned char *p, size_t n) {
  uint32_t a = 1, s = 0;
  while (n > 0) {
    // 5552 bytes is the most that cannot overflow the 32-bit sums.
    size_t k = n < 5552 ? n : 5552;
    n -= k;
    while (k >= 8) {
      a += p[0];
      s += a;
      a += p[1];
      s += a;
      a += p[2];
      s += a;
      a += p[3];
      s += a;
      a += p[4];
      s += a;
      a += p[5];
      s += a;
      a += p[6];
      s += a;
      a += p[7];
      s += a;
      p += 8;
      k -= 8;
    }
    while (k-- > 0) {
      a += *p++;
      s += a;
    }
    a %= 65521;
    s %= 65521;
  }
  return (s << 16) | a;
}

// Reads the code lengths of a dynamic block and builds its two tables.
int zlib_dynamic_tables(zlib_bits *b, uint16_t *zdebug_table) {
  if (!zlib_need(b, 14))
    return 0;
  unsigned hlit = zlib_take(b, 5);
  unsigned hdist = zlib_take(b, 5);
  unsigned hclen = zlib_take(b, 4);
  if (hlit > 29 || hdist > 29)
    return 0;

  unsigned char codelen[19];
  memset(codelen, 0, sizeof codelen);
  for (unsigned i = 0; i < hclen + 4; ++i) {
    if (!zlib_need(b, 3))
      return 0;
    codelen[zlib_codelen_order[i]] = static_cast<unsigned char>(zlib_take(b, 3));
  }
  // The code-length code must be complete.
  unsigned long fill = 0;
  for (unsigned i = 0; i < 19; ++i)
    if (codelen[i] != 0)
      fill += 1ul << (7 - codelen[i]);
  if (fill != 1ul << 7)
    return 0;
  uint16_t *cltable = zdebug_table;
  if (!elf_zlib_inflate_table(codelen, 19, zdebug_table, cltable))
    return 0;

  unsigned char *codes = reinterpret_cast<unsigned char *>(zdebug_table + ZDEBUG_TABLE_CODELEN_OFFSET);
  unsigned nlit = 257 + hlit;
  unsigned n = nlit + 1 + hdist;
  unsigned i = 0;
  while (i < n) {
    unsigned sym;
    if (!zlib_symbol(b, cltable, &sym))
      return 0;
    // Code-length symbols need no secondary table; one there is corrupt.
    if (sym < 16) {
      codes[i++] = static_cast<unsigned char>(sym);
      continue;
    }
    unsigned rep;
    unsigned char v = 0;
    if (sym == 16) {
      if (i == 0 || !zlib_need(b, 2))
        return 0;
      rep = 3 + zlib_take(b, 2);
      v = codes[i - 1];
    } else if (sym == 17) {
      if (!zlib_need(b, 3))
        return 0;
      rep = 3 + zlib_take(b, 3);
    } else if (sym == 18) {
      if (!zlib_need(b, 7))
        return 0;
      rep = 11 + zlib_take(b, 7);
    } else {
      return 0;
    }
    if (rep > n - i)
      return 0;
    memset(codes + i, v, rep);
    i += rep;
  }
  // A block must be able to end.
  if (codes[256] == 0)
    return 0;
  if (!elf_zlib_inflate_table(codes, nlit, zdebug_table, zdebug_table))
    return 0;
  if (!elf_zlib_inflate_table(codes + nlit, hdist + 1, zdebug_table, zdebug_table + 1024))
    return 0;
  return 1;
}

// Decodes the deflate blocks of one stream into POUT (up to POUTEND);
// STREAM_START is where this stream's output began.
int zlib_blocks(zlib_bits *b, uint16_t *zdebug_table, unsigned char *stream_start, unsigned char **ppout,
                unsigned char *poutend) {
  unsigned char *pout = *ppout;
  int last = 0;
  while (!last) {
    if (!zlib_need(b, 3))
      return 0;
    last = static_cast<int>(zlib_take(b, 1));
    unsigned type = zlib_take(b, 2);
    if (type == 0) {
      zlib_to_byte(b);
      if (b->pinend - b->pin < 4)
        return 0;
      const unsigned char *p = b->pin;
      unsigned len = p[0] | (p[1] << 8);
      unsigned nlen = p[2] | (p[3] << 8);
      b->pin += 4;
      if ((len ^ 0xffff) != nlen)
        return 0;
      if (len > static_cast<size_t>(b->pinend - b->pin) || len > static_cast<size_t>(poutend - pout))
        return 0;
      if (len > 0)
        memcpy(pout, b->pin, len);
      b->pin += len;
      pout += len;
      continue;
    }
    if (type == 3)
      return 0;

    const uint16_t *tlit, *tdist;
    if (type == 1) {
      tlit = elf_zlib_default_table;
      tdist = elf_zlib_default_dist_table;
    } else {
      if (!zlib_dynamic_tables(b, zdebug_table))
        return 0;
      tlit = zdebug_table;
      tdist = zdebug_table + 1024;
    }

    for (;;) {
      unsigned sym;
      if (!zlib_symbol(b, tlit, &sym))
        return 0;
      if (sym < 256) {
        if (pout == poutend)
          return 0;
        *pout++ = static_cast<unsigned char>(sym);
        continue;
      }
      if (sym == 256)
        break;
      if (sym > 285)
        return 0;
      sym -= 257;
      size_t len = zlib_length_base[sym];
      unsigned extra = zlib_length_extra[sym];
      if (extra > 0) {
        if (!zlib_need(b, extra))
          return 0;
        len += zlib_take(b, extra);
      }
      unsigned dsym;
      if (!zlib_symbol(b, tdist, &dsym))
        return 0;
      if (dsym > 29)
        return 0;
      size_t dist = zlib_dist_base[dsym];
      extra = zlib_dist_extra[dsym];
      if (extra > 0) {
        if (!zlib_need(b, extra))
          return 0;
        dist += zlib_take(b, extra);
      }
      if (dist > static_cast<size_t>(pout - stream_start) || len > static_cast<size_t>(poutend - pout))
        return 0;
      const unsigned char *src = pout - dist;
      if (dist >= len) {
        memcpy(pout, src, len);
      } else if (dist == 1) {
        memset(pout, *src, len);
      } else {
        for (size_t i = 0; i < len; ++i)
          pout[i] = src[i];
      }
      pout += len;
    }
  }
  *ppout = pout;
  return 1;
}

}  // namespace

int elf_zlib_inflate_and_verify(const unsigned char *pin, size_t sin, uint16_t *zdebug_table, unsigned char *pout,
                                size_t sout) {
  if (sin < 5)
    return 0;
  const unsigned char *pinend = pin + sin;
  unsigned char *poutend = pout + sout;
  // Streams may follow each other; each ends on a byte boundary with the
  // Adler-32 of its own output.
  while (pin < pinend) {
    if (pinend - pin < 2)
      return 0;
    unsigned cmf = pin[0], flg = pin[1];
    if ((cmf & 0xf) != 8 || (cmf & 0x80) != 0 || (flg & 0x20) != 0 || ((cmf << 8) | flg) % 31 != 0)
      return 0;
    zlib_bits b;
    b.pin = pin + 2;
    b.pinend = pinend;
    b.val = 0;
    b.bits = 0;
    unsigned char *stream_start = pout;
    if (!zlib_blocks(&b, zdebug_table, stream_start, &pout, poutend))
      return 0;
    zlib_to_byte(&b);
    if (b.pinend - b.pin < 4)
      return 0;
    const unsigned char *p = b.pin;
    uint32_t want = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                    (static_cast<uint32_t>(p[2]) << 8) | p[3];
    if (zlib_adler32(stream_start, static_cast<size_t>(pout - stream_start)) != want)
      return 0;
    pin = p + 4;
  }
  return pout == poutend;
}
