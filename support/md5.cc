// MD5 (RFC 1321).  Words are assembled byte by byte so the result does not
// depend on the host's byte order or on the alignment of the input.
#include "support/md5.h"

#include <cstring>

namespace {

// 0x80 followed by zeros: the padding that ends every message.
const unsigned char fillbuf[64] = {0x80};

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

inline md5_uint32 rol(md5_uint32 v, int s) { return (v << s) | (v >> (32 - s)); }

inline md5_uint32 FF(md5_uint32 b, md5_uint32 c, md5_uint32 d) { return d ^ (b & (c ^ d)); }
inline md5_uint32 FG(md5_uint32 b, md5_uint32 c, md5_uint32 d) { return FF(d, b, c); }
inline md5_uint32 FH(md5_uint32 b, md5_uint32 c, md5_uint32 d) { return b ^ c ^ d; }
inline md5_uint32 FI(md5_uint32 b, md5_uint32 c, md5_uint32 d) { return c ^ (b | ~d); }

// T[i] = floor(abs(sin(i + 1)) * 2^32).
const md5_uint32 T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

const int S[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void compress(md5_ctx *ctx, const unsigned char *block) {
  md5_uint32 X[16];
  for (int i = 0; i < 16; i++)
    X[i] = load_le(block + 4 * i);
  md5_uint32 a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D;
  for (int i = 0; i < 64; i++) {
    int round = i / 16;
    md5_uint32 f;
    int k;
    switch (round) {
    case 0: f = FF(b, c, d); k = i; break;
    case 1: f = FG(b, c, d); k = (1 + 5 * i) % 16; break;
    case 2: f = FH(b, c, d); k = (5 + 3 * i) % 16; break;
    default: f = FI(b, c, d); k = (7 * i) % 16; break;
    }
    md5_uint32 t = a + f + X[k] + T[i];
    a = d;
    d = c;
    c = b;
    b = b + rol(t, S[round][i % 4]);
  }
  ctx->A += a;
  ctx->B += b;
  ctx->C += c;
  ctx->D += d;
}

void add_total(md5_ctx *ctx, std::size_t len) {
  md5_uint32 lo = (md5_uint32)len;
  ctx->total[0] += lo;
  if (ctx->total[0] < lo)
    ++ctx->total[1];
  // Lengths beyond 4 GiB in one call carry their high part too.
  ctx->total[1] += (md5_uint32)((std::uint64_t)len >> 32);
}

}  // namespace

void md5_init_ctx(md5_ctx *ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

void md5_process_block(const void *buffer, std::size_t len, md5_ctx *ctx) {
  const unsigned char *p = (const unsigned char *)buffer;
  add_total(ctx, len);
  for (std::size_t off = 0; off + 64 <= len; off += 64)
    compress(ctx, p + off);
}

void md5_process_bytes(const void *buffer, std::size_t len, md5_ctx *ctx) {
  const char *p = (const char *)buffer;
  if (ctx->buflen != 0) {
    std::size_t left_over = ctx->buflen;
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
  if (len > 64) {
    if (((std::uintptr_t)p % alignof(md5_uint32)) == 0) {
      md5_process_block(p, len & ~(std::size_t)63, ctx);
      p += len & ~(std::size_t)63;
      len &= 63;
    } else {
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
  std::size_t pad = bytes >= 56 ? 64 + 56 - bytes : 56 - bytes;
  add_total(ctx, bytes);
  std::memcpy(&ctx->buffer[bytes], fillbuf, pad);
  unsigned char *len_at = (unsigned char *)&ctx->buffer[bytes + pad];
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

int md5_stream(std::FILE *stream, void *resblock) {
  const std::size_t BLOCKSIZE = 4096;
  alignas(md5_uint32) char buffer[BLOCKSIZE + 72];
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  std::size_t sum;
  for (;;) {
    std::size_t n;
    sum = 0;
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
