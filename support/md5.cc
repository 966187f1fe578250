// MD5 (RFC 1321).  Words are assembled byte by byte so the result does not
// depend on the host's byte order or on the alignment of the input.
#include "support/md5.h"

#include <cstring>

namespace {

// 0x80 followed by zeros: the padding that ends every message.
const unsigned char fillbuf[64] = {0x80};

// The casts come before the shifts so that a top byte of 0x80 or more is not shifted into the sign
// bit of an int. Bytes 78 56 34 12 give 0x12345678.
inline md5_uint32 load_le(const unsigned char *p) {
  return (md5_uint32)p[0] | ((md5_uint32)p[1] << 8) | ((md5_uint32)p[2] << 16) |
         ((md5_uint32)p[3] << 24);
}

inline void store_le(unsigned char *p, md5_uint32 v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

// s must be 1 to 31: with 0 the right shift would be by 32, which is undefined. The steps use 4 to
// 23.
inline md5_uint32 rol(md5_uint32 v, int s) { return (v << s) | (v >> (32 - s)); }

// Bitwise choice: where b has a 1, the inner c ^ d turns d into c; elsewhere d stays. It equals (b
// & c) | (~b & d) with one operation fewer.
inline md5_uint32 FF(md5_uint32 b, md5_uint32 c, md5_uint32 d) { return d ^ (b & (c ^ d)); }
// The same choice steered by d: b where d has a 1, c elsewhere.
inline md5_uint32 FG(md5_uint32 b, md5_uint32 c, md5_uint32 d) { return FF(d, b, c); }
inline md5_uint32 FH(md5_uint32 b, md5_uint32 c, md5_uint32 d) { return b ^ c ^ d; }
inline md5_uint32 FI(md5_uint32 b, md5_uint32 c, md5_uint32 d) { return c ^ (b | ~d); }

// Message word k of a block, read little-endian.
inline md5_uint32 word(const unsigned char *block, int k) { return load_le(block + 4 * k); }

// One step of RFC 1321: a = b + ((a + F(b, c, d) + x + t) <<< s).
// The steps form one long dependency chain through b; a + x + t does not
// depend on it, and the empty asm keeps the compiler from reassociating
// the constant back onto the chain (a quarter faster).
template <md5_uint32 (*F)(md5_uint32, md5_uint32, md5_uint32)>
inline void step(md5_uint32 &a, md5_uint32 b, md5_uint32 c, md5_uint32 d, md5_uint32 x, int s,
                 md5_uint32 t) {
  md5_uint32 early = a + x + t;
  __asm__("" : "+r"(early));
  a = b + rol(early + F(b, c, d), s);
}

// The 64 steps written out: each step's function, message word, rotation
// and constant (step i's is floor(abs(sin(i + 1)) * 2^32)) are fixed, and
// the roles of a, b, c and d rotate by one per step.  (A loop over tables
// runs at about two thirds of the speed.)
void compress(md5_ctx *ctx, const unsigned char *block) {
  md5_uint32 a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D;

  step<FF>(a, b, c, d, word(block, 0), 7, 0xd76aa478);
  step<FF>(d, a, b, c, word(block, 1), 12, 0xe8c7b756);
  step<FF>(c, d, a, b, word(block, 2), 17, 0x242070db);
  step<FF>(b, c, d, a, word(block, 3), 22, 0xc1bdceee);
  step<FF>(a, b, c, d, word(block, 4), 7, 0xf57c0faf);
  step<FF>(d, a, b, c, word(block, 5), 12, 0x4787c62a);
  step<FF>(c, d, a, b, word(block, 6), 17, 0xa8304613);
  step<FF>(b, c, d, a, word(block, 7), 22, 0xfd469501);
  step<FF>(a, b, c, d, word(block, 8), 7, 0x698098d8);
  step<FF>(d, a, b, c, word(block, 9), 12, 0x8b44f7af);
  step<FF>(c, d, a, b, word(block, 10), 17, 0xffff5bb1);
  step<FF>(b, c, d, a, word(block, 11), 22, 0x895cd7be);
  step<FF>(a, b, c, d, word(block, 12), 7, 0x6b901122);
  step<FF>(d, a, b, c, word(block, 13), 12, 0xfd987193);
  step<FF>(c, d, a, b, word(block, 14), 17, 0xa679438e);
  step<FF>(b, c, d, a, word(block, 15), 22, 0x49b40821);

  // Step i, counted from 0 over all four rounds, now reads word (5i + 1) mod 16: step 16 gives 81
  // mod 16 = 1.
  step<FG>(a, b, c, d, word(block, 1), 5, 0xf61e2562);
  step<FG>(d, a, b, c, word(block, 6), 9, 0xc040b340);
  step<FG>(c, d, a, b, word(block, 11), 14, 0x265e5a51);
  step<FG>(b, c, d, a, word(block, 0), 20, 0xe9b6c7aa);
  step<FG>(a, b, c, d, word(block, 5), 5, 0xd62f105d);
  step<FG>(d, a, b, c, word(block, 10), 9, 0x02441453);
  step<FG>(c, d, a, b, word(block, 15), 14, 0xd8a1e681);
  step<FG>(b, c, d, a, word(block, 4), 20, 0xe7d3fbc8);
  step<FG>(a, b, c, d, word(block, 9), 5, 0x21e1cde6);
  step<FG>(d, a, b, c, word(block, 14), 9, 0xc33707d6);
  step<FG>(c, d, a, b, word(block, 3), 14, 0xf4d50d87);
  step<FG>(b, c, d, a, word(block, 8), 20, 0x455a14ed);
  step<FG>(a, b, c, d, word(block, 13), 5, 0xa9e3e905);
  step<FG>(d, a, b, c, word(block, 2), 9, 0xfcefa3f8);
  step<FG>(c, d, a, b, word(block, 7), 14, 0x676f02d9);
  step<FG>(b, c, d, a, word(block, 12), 20, 0x8d2a4c8a);

  // The word is now (3i + 5) mod 16: step 32 gives 101 mod 16 = 5.
  step<FH>(a, b, c, d, word(block, 5), 4, 0xfffa3942);
  step<FH>(d, a, b, c, word(block, 8), 11, 0x8771f681);
  step<FH>(c, d, a, b, word(block, 11), 16, 0x6d9d6122);
  step<FH>(b, c, d, a, word(block, 14), 23, 0xfde5380c);
  step<FH>(a, b, c, d, word(block, 1), 4, 0xa4beea44);
  step<FH>(d, a, b, c, word(block, 4), 11, 0x4bdecfa9);
  step<FH>(c, d, a, b, word(block, 7), 16, 0xf6bb4b60);
  step<FH>(b, c, d, a, word(block, 10), 23, 0xbebfbc70);
  step<FH>(a, b, c, d, word(block, 13), 4, 0x289b7ec6);
  step<FH>(d, a, b, c, word(block, 0), 11, 0xeaa127fa);
  step<FH>(c, d, a, b, word(block, 3), 16, 0xd4ef3085);
  step<FH>(b, c, d, a, word(block, 6), 23, 0x04881d05);
  step<FH>(a, b, c, d, word(block, 9), 4, 0xd9d4d039);
  step<FH>(d, a, b, c, word(block, 12), 11, 0xe6db99e5);
  step<FH>(c, d, a, b, word(block, 15), 16, 0x1fa27cf8);
  step<FH>(b, c, d, a, word(block, 2), 23, 0xc4ac5665);

  // The word is now 7i mod 16: step 49 gives 343 mod 16 = 7.
  step<FI>(a, b, c, d, word(block, 0), 6, 0xf4292244);
  step<FI>(d, a, b, c, word(block, 7), 10, 0x432aff97);
  step<FI>(c, d, a, b, word(block, 14), 15, 0xab9423a7);
  step<FI>(b, c, d, a, word(block, 5), 21, 0xfc93a039);
  step<FI>(a, b, c, d, word(block, 12), 6, 0x655b59c3);
  step<FI>(d, a, b, c, word(block, 3), 10, 0x8f0ccc92);
  step<FI>(c, d, a, b, word(block, 10), 15, 0xffeff47d);
  step<FI>(b, c, d, a, word(block, 1), 21, 0x85845dd1);
  step<FI>(a, b, c, d, word(block, 8), 6, 0x6fa87e4f);
  step<FI>(d, a, b, c, word(block, 15), 10, 0xfe2ce6e0);
  step<FI>(c, d, a, b, word(block, 6), 15, 0xa3014314);
  step<FI>(b, c, d, a, word(block, 13), 21, 0x4e0811a1);
  step<FI>(a, b, c, d, word(block, 4), 6, 0xf7537e82);
  step<FI>(d, a, b, c, word(block, 11), 10, 0xbd3af235);
  step<FI>(c, d, a, b, word(block, 2), 15, 0x2ad7d2bb);
  step<FI>(b, c, d, a, word(block, 9), 21, 0xeb86d391);

  // Adding to the old state, rather than replacing it, chains this block to those before it.
  ctx->A += a;
  ctx->B += b;
  ctx->C += c;
  ctx->D += d;
}

void add_total(md5_ctx *ctx, std::size_t len) {
  md5_uint32 lo = (md5_uint32)len;
  ctx->total[0] += lo;
  // An unsigned sum smaller than its addend has wrapped: 0xfffffff0 + 0x20 leaves 0x10, so one is
  // carried into the high word.
  if (ctx->total[0] < lo)
    ++ctx->total[1];
  // Lengths beyond 4 GiB in one call carry their high part too.
  ctx->total[1] += (md5_uint32)((std::uint64_t)len >> 32);
}

}  // namespace

// Needed before the first data and again before reuse, because md5_finish_ctx leaves the padding
// mixed into the state.
void md5_init_ctx(md5_ctx *ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

// len must be a multiple of 64: the loop skips a partial tail, yet add_total has already counted
// it. Bytes waiting in ctx->buffer are not consulted, so a direct caller must have none there.
void md5_process_block(const void *buffer, std::size_t len, md5_ctx *ctx) {
  const unsigned char *p = (const unsigned char *)buffer;
  add_total(ctx, len);
  for (std::size_t off = 0; off + 64 <= len; off += 64)
    compress(ctx, p + off);
}

// Accepts any length and may be called repeatedly; up to 64 bytes stay in the buffer between
// calls. Those are not yet in total, which grows only when blocks are compressed or the digest is
// finished.
void md5_process_bytes(const void *buffer, std::size_t len, md5_ctx *ctx) {
  const char *p = (const char *)buffer;
  if (ctx->buflen != 0) {
    std::size_t left_over = ctx->buflen;
    // Tops the buffer up to at most 128 bytes. With 40 waiting and 50 new, buflen becomes 90, one
    // block is compressed, and the 26 bytes from offset 64 move to the front.
    std::size_t add = 128 - left_over > len ? len : 128 - left_over;
    std::memcpy(&ctx->buffer[left_over], p, add);
    ctx->buflen += (md5_uint32)add;
    if (ctx->buflen > 64) {
      md5_process_block(ctx->buffer, ctx->buflen & ~63u, ctx);
      ctx->buflen &= 63;
      std::memmove(ctx->buffer, &ctx->buffer[(left_over + add) & ~(std::size_t)63], ctx->buflen);
    }
    p += add;
    len -= add;
  }
  // If len is nonzero here, buflen is 0: either nothing was waiting or the buffer was filled to
  // 128 and emptied. The copies below can therefore start at offset 0.
  if (len > 64) {
    if (((std::uintptr_t)p % alignof(md5_uint32)) == 0) {
      md5_process_block(p, len & ~(std::size_t)63, ctx);
      p += len & ~(std::size_t)63;
      len &= 63;
    } else {
      // The strict comparison can leave a full 64 bytes, where the aligned path leaves at most 63;
      // md5_finish_ctx handles both.
      while (len > 64) {
        std::memcpy(ctx->buffer, p, 64);
        md5_process_block(ctx->buffer, 64, ctx);
        p += 64;
        len -= 64;
      }
    }
  }
  if (len > 0) {
    std::memcpy(ctx->buffer, p, len);
    ctx->buflen = (md5_uint32)len;
  }
}

// Writes the 16 bytes of the current state without padding or buffered input, so they form the
// message's digest only after md5_finish_ctx has done its part.
void *md5_read_ctx(const md5_ctx *ctx, void *resbuf) {
  unsigned char *r = (unsigned char *)resbuf;
  store_le(r, ctx->A);
  store_le(r + 4, ctx->B);
  store_le(r + 8, ctx->C);
  store_le(r + 12, ctx->D);
  return resbuf;
}

void *md5_finish_ctx(md5_ctx *ctx, void *resbuf) {
  md5_uint32 bytes = ctx->buflen;
  // pad brings the data to 8 bytes short of a block boundary and is at least 1, for the mandatory
  // 0x80. With 3 bytes waiting it is 53 and the length goes at 56; with 60 it is 60 and the length
  // goes at 120, making two blocks.
  std::size_t pad = bytes >= 56 ? 64 + 56 - bytes : 56 - bytes;
  // Must come before the length is stored, since the waiting bytes are not in total yet.
  add_total(ctx, bytes);
  std::memcpy(&ctx->buffer[bytes], fillbuf, pad);
  unsigned char *len_at = (unsigned char *)&ctx->buffer[bytes + pad];
  // The length is stored in bits: bytes times 8, with the three bits shifted out of the low word
  // carried into the high one.
  store_le(len_at, ctx->total[0] << 3);
  store_le(len_at + 4, (ctx->total[1] << 3) | (ctx->total[0] >> 29));
  // The bytes were already counted; compress without counting them again.
  const unsigned char *b = (const unsigned char *)ctx->buffer;
  for (std::size_t off = 0; off < bytes + pad + 8; off += 64)
    compress(ctx, b + off);
  return md5_read_ctx(ctx, resbuf);
}

void *md5_buffer(const char *buffer, std::size_t len, void *resblock) {
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  md5_process_bytes(buffer, len, &ctx);
  return md5_finish_ctx(&ctx, resblock);
}

// Returns 1 on a read error, with resblock unwritten, and 0 otherwise; the stream is left open.
int md5_stream(std::FILE *stream, void *resblock) {
  const std::size_t BLOCKSIZE = 4096;
  alignas(md5_uint32) char buffer[BLOCKSIZE + 72];
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  std::size_t sum;
  for (;;) {
    std::size_t n;
    sum = 0;
    // fread can come back short, so reading repeats until the buffer is full or nothing arrives;
    // md5_process_block needs whole 64-byte blocks.
    do {
      n = std::fread(buffer + sum, 1, BLOCKSIZE - sum, stream);
      sum += n;
    } while (sum < BLOCKSIZE && n != 0);
    if (n == 0 && std::ferror(stream))
      return 1;
    if (n == 0)
      break;
    md5_process_block(buffer, BLOCKSIZE, &ctx);
  }
  if (sum > 0)
    md5_process_bytes(buffer, sum, &ctx);
  md5_finish_ctx(&ctx, resblock);
  return 0;
}
