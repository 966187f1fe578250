// Digests checked against values computed with an independent MD5
// (RFC 1321's own suite and python's hashlib).
#include "support/md5.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

std::string hex(const unsigned char digest[16]) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; i++) {
    s += digits[digest[i] >> 4];
    s += digits[digest[i] & 15];
  }
  return s;
}

std::string md5_of(const std::string &data) {
  unsigned char d[16];
  EXPECT_EQ(md5_buffer(data.data(), data.size(), d), (void *)d);
  return hex(d);
}

// Byte i is (i * 131 + 7) mod 256: no run of equal bytes, every value.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i++)
    s[i] = (char)((i * 131 + 7) & 255);
  return s;
}

TEST(Md5, Rfc1321Suite) {
  struct {
    const char *msg, *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(md5_of(c.msg), c.digest) << '"' << c.msg << '"';
}

// Lengths around the padding limits: 55 bytes pad within one block, 56
// need a second; likewise around two waiting blocks.
TEST(Md5, PaddingBoundaries) {
  struct {
    std::size_t n;
    const char *digest;
  } cases[] = {
      {55, "852e13533f66e414bbbbb3348de4f81f"},  {56, "98e8cb3457434649644b5fe9f4e5e4fa"},
      {57, "d04618e1f7181650056a79ed93eaef2a"},  {63, "c9803ddca3b148d91d5f214be64197d4"},
      {64, "bc00c8534af1e5aef0ede584d8ad5bc3"},  {65, "4e114d3e0baf5ace365e0552a3273291"},
      {119, "e0c0cb3cbc027ba4d5a6c983754f2dc1"}, {120, "3d7a96a57e721a4e2c2cbe55937e10e2"},
      {127, "886a64f47659d525b55b12fac127c4a1"}, {128, "154b8c17cfb174384edd9557e3e64e2b"},
      {129, "771291c2c3527df3fbc0c2f6d4aeb9b4"}, {1000, "0b8ae90ded6089334e353eb2669ab5e6"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(md5_of(pattern(c.n)), c.digest) << c.n << " bytes";
}

TEST(Md5, AMillionBytes) {
  EXPECT_EQ(md5_of(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
  EXPECT_EQ(md5_of(pattern(1000000)), "83faff2a3cfa2ebee58eaa8e170cd7f0");
}

// Pieces of each size, starting at an odd address, give the one-shot
// digest; so do mixed sizes that leave the buffer part-full in between.
TEST(Md5, PiecesAtOddAddresses) {
  const std::string msg = pattern(1000);
  const std::string want = "0b8ae90ded6089334e353eb2669ab5e6";
  char *storage = (char *)std::malloc(msg.size() + 1);
  char *odd = storage + 1;
  std::memcpy(odd, msg.data(), msg.size());
  const std::size_t mixed[] = {1, 63, 64, 65, 127, 128, 129, 3};
  for (std::size_t piece : {1, 63, 64, 65, 130, 0}) {
    md5_ctx ctx;
    md5_init_ctx(&ctx);
    std::size_t k = 0;
    for (std::size_t off = 0; off < msg.size();) {
      std::size_t n = piece ? piece : mixed[k++ % 8];
      if (n > msg.size() - off)
        n = msg.size() - off;
      md5_process_bytes(odd + off, n, &ctx);
      off += n;
    }
    unsigned char d[16];
    EXPECT_EQ(md5_finish_ctx(&ctx, d), (void *)d);
    EXPECT_EQ(hex(d), want) << "pieces of " << piece;
  }
  std::free(storage);
}

TEST(Md5, BufferedBytesAndTotals) {
  const std::string msg = pattern(200);
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  md5_process_bytes(msg.data(), 64, &ctx);  // exactly one block waits
  EXPECT_EQ(ctx.buflen, 64u);
  EXPECT_EQ(ctx.total[0], 0u);
  md5_process_bytes(msg.data() + 64, 1, &ctx);  // now more than a block
  EXPECT_EQ(ctx.buflen, 1u);
  EXPECT_EQ(ctx.total[0], 64u);
  md5_process_bytes(msg.data() + 65, 135, &ctx);
  EXPECT_EQ(ctx.total[0] + ctx.buflen, 200u);
  unsigned char d[16];
  md5_finish_ctx(&ctx, d);
  EXPECT_EQ(hex(d), md5_of(msg));
}

TEST(Md5, ReadCtxAndBlockCount) {
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  unsigned char d[16];
  EXPECT_EQ(md5_read_ctx(&ctx, d), (void *)d);
  // The initial state, each word least significant byte first.
  EXPECT_EQ(hex(d), "0123456789abcdeffedcba9876543210");

  // The byte count carries into its high word.
  ctx.total[0] = 0xffffffc0u;
  const std::string block = pattern(128);
  md5_process_block(block.data(), 128, &ctx);
  EXPECT_EQ(ctx.total[0], 0x40u);
  EXPECT_EQ(ctx.total[1], 1u);
}

// A scratch file holding the given bytes, opened for reading.
FILE *file_with(const std::string &data) {
  FILE *f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::rewind(f);
  return f;
}

TEST(Md5Stream, Files) {
  struct {
    std::size_t n;
    const char *digest;
  } cases[] = {
      {0, "d41d8cd98f00b204e9800998ecf8427e"},    {1000, "0b8ae90ded6089334e353eb2669ab5e6"},
      {4096, "1b05496787e27a63f913493bfeaad6fd"}, {8192, "cf4dacb6a28ad70e0d3ecd56b746e687"},
      {10000, "8408d29b8c264dd8b279cd0105f93ec9"},
  };
  for (const auto &c : cases) {
    FILE *f = file_with(pattern(c.n));
    unsigned char d[16];
    EXPECT_EQ(md5_stream(f, d), 0);
    EXPECT_EQ(hex(d), c.digest) << c.n << " bytes";
    std::fclose(f);
  }
}

TEST(Md5Stream, ReadErrorReturnsOneAndWritesNothing) {
  char dir[] = "/tmp/md5-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  FILE *f = std::fopen(dir, "r");  // opens, but every read fails
  ASSERT_NE(f, nullptr);
  unsigned char d[16];
  std::memset(d, 0x5a, sizeof d);
  EXPECT_EQ(md5_stream(f, d), 1);
  for (unsigned char b : d)
    EXPECT_EQ(b, 0x5a);
  std::fclose(f);
  rmdir(dir);
}

}  // namespace
