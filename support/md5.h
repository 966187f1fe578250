// MD5 message digests (RFC 1321), incrementally over a context, over a
// buffer, or over a stream.  Digests and message words are little-endian on
// every host.
#ifndef XOL_SUPPORT_MD5_H
#define XOL_SUPPORT_MD5_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef std::uint32_t md5_uint32;

struct md5_ctx {
  md5_uint32 A;
  md5_uint32 B;
  md5_uint32 C;
  md5_uint32 D;
  md5_uint32 total[2];  // byte count, low word first
  md5_uint32 buflen;    // bytes waiting in buffer
  alignas(md5_uint32) char buffer[128];
};

void md5_init_ctx(md5_ctx *ctx);
void md5_process_block(const void *buffer, std::size_t len, md5_ctx *ctx);
void md5_process_bytes(const void *buffer, std::size_t len, md5_ctx *ctx);
void *md5_finish_ctx(md5_ctx *ctx, void *resbuf);
void *md5_read_ctx(const md5_ctx *ctx, void *resbuf);
void *md5_buffer(const char *buffer, std::size_t len, void *resblock);
int md5_stream(std::FILE *stream, void *resblock);

#endif
