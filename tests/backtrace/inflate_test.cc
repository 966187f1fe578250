// The deflate decoder: against streams from python's zlib, and against
// hand-made streams for each rejection rule.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backtrace/backtrace.h"
#include "backtrace/inflate.h"

namespace {

std::vector<uint16_t> work(ZDEBUG_TABLE_SIZE / 2 + 1);

using bytes = std::vector<unsigned char>;

int inflate(const bytes &in, bytes *out) {
  return elf_zlib_inflate_and_verify(in.data(), in.size(), work.data(),
                                     out->data(), out->size());
}

bool decodes_to(const bytes &in, const bytes &want) {
  bytes out(want.size(), 0xee);
  return inflate(in, &out) == 1 && out == want;
}

bool rejects(const bytes &in, size_t out_size) {
  bytes out(out_size);
  return inflate(in, &out) == 0;
}

uint32_t adler32(const bytes &d) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : d) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// Writes deflate bits: fields least significant bit first, Huffman codes
// most significant bit first.
struct bit_writer {
  bytes out;
  unsigned nbits = 0;

  void bits(unsigned value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (nbits % 8 == 0)
        out.push_back(0);
      if ((value >> i) & 1)
        out.back() |= static_cast<unsigned char>(1u << (nbits % 8));
      ++nbits;
    }
  }
  void code(unsigned code, unsigned len) {
    for (unsigned i = len; i-- > 0;)
      bits((code >> i) & 1, 1);
  }
  void align() { nbits = (nbits + 7) / 8 * 8; }
};

// Canonical codes for a list of code lengths.
std::vector<unsigned> canonical(const std::vector<unsigned> &lengths) {
  unsigned count[16] = {0};
  for (unsigned l : lengths)
    ++count[l];
  count[0] = 0;
  unsigned next[16] = {0};
  unsigned code = 0;
  for (unsigned l = 1; l < 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<unsigned> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i] != 0)
      codes[i] = next[lengths[i]]++;
  return codes;
}

// A code-length symbol with its extra bits.
struct clsym {
  unsigned sym;
  unsigned extra = 0;
};

// A dynamic block header: HLIT, HDIST, the code-length code (by default
// every length 0-15 in 4 bits, no repeat codes) and the listed symbols.
struct dynamic_header {
  unsigned hlit = 0, hdist = 0;
  std::vector<unsigned> cl_lengths = std::vector<unsigned>(19, 0);
  std::vector<clsym> symbols;
  dynamic_header() {
    for (unsigned i = 0; i < 16; ++i)
      cl_lengths[i] = 4;
  }
  // Lists literal/length then distance lengths literally.
  void lengths(const std::vector<unsigned> &lit,
               const std::vector<unsigned> &dist) {
    hlit = static_cast<unsigned>(lit.size()) - 257;
    hdist = static_cast<unsigned>(dist.size()) - 1;
    for (unsigned l : lit)
      symbols.push_back({l});
    for (unsigned l : dist)
      symbols.push_back({l});
  }
  void write(bit_writer *w) const {
    static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    w->bits(hlit, 5);
    w->bits(hdist, 5);
    w->bits(15, 4);  // all 19 code-length lengths
    for (unsigned i = 0; i < 19; ++i)
      w->bits(cl_lengths[order[i]], 3);
    std::vector<unsigned> codes = canonical(cl_lengths);
    for (const clsym &s : symbols) {
      w->code(codes[s.sym], cl_lengths[s.sym]);
      if (s.sym == 16)
        w->bits(s.extra, 2);
      else if (s.sym == 17)
        w->bits(s.extra, 3);
      else if (s.sym == 18)
        w->bits(s.extra, 7);
    }
  }
};

// Wraps deflate data in a zlib header and the Adler-32 of OUTPUT.
bytes zlib_wrap(const bytes &deflate, const bytes &output) {
  bytes s = {0x78, 0x9c};
  s.insert(s.end(), deflate.begin(), deflate.end());
  uint32_t a = adler32(output);
  for (int i = 3; i >= 0; --i)
    s.push_back(static_cast<unsigned char>(a >> (8 * i)));
  return s;
}

// Fixed-code helpers.
void fixed_literal(bit_writer *w, unsigned sym) {
  if (sym < 144)
    w->code(0x30 + sym, 8);
  else if (sym < 256)
    w->code(0x190 + sym - 144, 9);
  else if (sym < 280)
    w->code(sym - 256, 7);
  else
    w->code(0xc0 + sym - 280, 8);
}

bytes stored_stream(const bytes &data) {
  bit_writer w;
  w.bits(1, 1);
  w.bits(0, 2);
  w.align();
  w.out.push_back(static_cast<unsigned char>(data.size()));
  w.out.push_back(static_cast<unsigned char>(data.size() >> 8));
  w.out.push_back(static_cast<unsigned char>(~data.size()));
  w.out.push_back(static_cast<unsigned char>(~data.size() >> 8));
  w.out.insert(w.out.end(), data.begin(), data.end());
  return zlib_wrap(w.out, data);
}

TEST(InflateTable, FixedTablesAreTheBuildersOutput) {
  std::vector<unsigned char> lit(288);
  for (unsigned i = 0; i < 288; ++i)
    lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  std::vector<uint16_t> table(1024);
  ASSERT_EQ(elf_zlib_inflate_table(lit.data(), lit.size(), work.data(),
                                   table.data()),
            1);
  for (unsigned i = 0; i < 368; ++i)
    ASSERT_EQ(table[i], elf_zlib_default_table[i]) << i;

  std::vector<unsigned char> dist(32, 5);
  ASSERT_EQ(elf_zlib_inflate_table(dist.data(), dist.size(), work.data(),
                                   table.data()),
            1);
  for (unsigned i = 0; i < 256; ++i)
    ASSERT_EQ(table[i], elf_zlib_default_dist_table[i]) << i;
}

TEST(InflateTable, EntryFormat) {
  // Symbol 0 in 1 bit (code 0), 1 in 2 bits (10), 2 and 3 in 3 bits.
  std::vector<unsigned char> lengths = {1, 2, 3, 3};
  std::vector<uint16_t> t(1024);
  ASSERT_EQ(elf_zlib_inflate_table(lengths.data(), 4, work.data(), t.data()), 1);
  EXPECT_EQ(t[0], 0x0000);             // ...0: symbol 0, length 1
  EXPECT_EQ(t[1], 0x0201);             // ..01: symbol 1, length 2
  EXPECT_EQ(t[3], 0x0402);             // .011: code 110, symbol 2
  EXPECT_EQ(t[7], 0x0403);             // .111: code 111, symbol 3
  EXPECT_EQ(t[2], 0x0000);             // repeats every 2 entries
  EXPECT_EQ(t[5], 0x0201);

  // Codes longer than 8 bits go through a secondary table.
  std::vector<unsigned char> deep(12);
  for (unsigned i = 0; i < 10; ++i)
    deep[i] = static_cast<unsigned char>(i + 1);  // 1..10 bits
  deep[10] = 10;
  deep[11] = 0;
  ASSERT_EQ(elf_zlib_inflate_table(deep.data(), deep.size(), work.data(),
                                   t.data()),
            1);
  // The 9- and 10-bit codes share the prefix 11111111.
  EXPECT_EQ(t[0xff], 0x1000 | (2 << 9));
  EXPECT_EQ(t[256 + 0], 8 | (1 << 9));   // code 111111110: symbol 8
  EXPECT_EQ(t[256 + 2], 8 | (1 << 9));
  EXPECT_EQ(t[256 + 1], 9 | (2 << 9));   // 1111111110
  EXPECT_EQ(t[256 + 3], 10 | (2 << 9));  // 1111111111
}

TEST(InflateTable, RejectsUnusableLengths) {
  struct {
    const char *what;
    std::vector<unsigned char> lengths;
    int ok;
  } cases[] = {
      {"three 1-bit codes", {1, 1, 1}, 0},
      {"over-subscribed 2 bits", {2, 2, 2, 2, 2}, 0},
      {"length 16", {16, 1}, 0},
      {"incomplete", {2, 2, 2}, 0},
      {"incomplete long", {1, 2, 3}, 0},
      {"single 2-bit code", {0, 2}, 0},
      {"single 1-bit code", {0, 0, 1}, 1},
      {"no code", {0, 0, 0}, 1},
      {"complete", {1, 2, 3, 3}, 1},
  };
  std::vector<uint16_t> t(1024);
  for (auto &c : cases)
    EXPECT_EQ(elf_zlib_inflate_table(c.lengths.data(), c.lengths.size(),
                                     work.data(), t.data()),
              c.ok)
        << c.what;
}

#ifndef BT_ZLIB_CASES
#error BT_ZLIB_CASES names the file of python-made streams
#endif

struct zcase {
  std::string name;
  bytes data;
  bytes stream;
};

std::vector<zcase> load_cases() {
  std::vector<zcase> cases;
  FILE *f = fopen(BT_ZLIB_CASES, "rb");
  if (f == NULL)
    return cases;
  for (;;) {
    uint32_t n;
    if (fread(&n, 4, 1, f) != 1)
      break;
    zcase c;
    c.name.resize(n);
    uint64_t len;
    if (fread(&c.name[0], 1, n, f) != n || fread(&len, 8, 1, f) != 1)
      break;
    c.data.resize(len);
    if (fread(c.data.data(), 1, len, f) != len || fread(&len, 8, 1, f) != 1)
      break;
    c.stream.resize(len);
    if (fread(c.stream.data(), 1, len, f) != len)
      break;
    cases.push_back(std::move(c));
  }
  fclose(f);
  return cases;
}

TEST(Inflate, DecodesWhatZlibWrites) {
  std::vector<zcase> cases = load_cases();
  ASSERT_GT(cases.size(), 40u);
  for (const zcase &c : cases) {
    // At each of four input alignments.
    for (size_t shift = 0; shift < 4; ++shift) {
      bytes buf(c.stream.size() + shift);
      memcpy(buf.data() + shift, c.stream.data(), c.stream.size());
      bytes out(c.data.size() + 1, 0xee);
      EXPECT_EQ(elf_zlib_inflate_and_verify(buf.data() + shift, c.stream.size(),
                                            work.data(), out.data(),
                                            c.data.size()),
                1)
          << c.name << " shift " << shift;
      out.pop_back();
      EXPECT_TRUE(out == c.data) << c.name;
    }
  }
}

TEST(Inflate, WrongSizeOrChecksumFails) {
  std::vector<zcase> cases = load_cases();
  for (const zcase &c : cases) {
    if (!c.data.empty()) {
      EXPECT_TRUE(rejects(c.stream, c.data.size() - 1)) << c.name;
    }
    EXPECT_TRUE(rejects(c.stream, c.data.size() + 1)) << c.name;
    bytes bad = c.stream;
    bad.back() ^= 1;
    EXPECT_TRUE(rejects(bad, c.data.size())) << c.name;
  }
}

TEST(Inflate, EveryTruncationFails) {
  std::vector<zcase> cases = load_cases();
  for (const zcase &c : cases) {
    if (c.name != "level6" && c.name != "fixed" && c.name != "stored65535" &&
        c.name != "one-byte" && c.name != "concatenated")
      continue;
    size_t step = c.stream.size() > 2000 ? 97 : 1;
    for (size_t len = 0; len < c.stream.size(); len += step) {
      bytes t(c.stream.begin(), c.stream.begin() + len);
      ASSERT_TRUE(rejects(t, c.data.size())) << c.name << " cut at " << len;
    }
    for (size_t len = c.stream.size() - std::min<size_t>(c.stream.size(), 12);
         len < c.stream.size(); ++len) {
      bytes t(c.stream.begin(), c.stream.begin() + len);
      ASSERT_TRUE(rejects(t, c.data.size())) << c.name << " cut at " << len;
    }
  }
}

TEST(Inflate, ConcatenatedStreamsCheckEachChecksum) {
  bytes a = {'a', 'b', 'c'}, b = {'x', 'y'};
  bytes s = stored_stream(a);
  bytes t = stored_stream(b);
  bytes both = s;
  both.insert(both.end(), t.begin(), t.end());
  bytes ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  EXPECT_TRUE(decodes_to(both, ab));
  // The checksum over the whole output in the last place is not enough.
  bytes wrong = both;
  uint32_t whole = adler32(ab);
  for (int i = 0; i < 4; ++i)
    wrong[wrong.size() - 4 + i] = static_cast<unsigned char>(whole >> (24 - 8 * i));
  EXPECT_TRUE(rejects(wrong, ab.size()));
  // Input left after a stream must be another stream.
  bytes trailing = s;
  trailing.push_back(0);
  EXPECT_TRUE(rejects(trailing, a.size()));
  trailing.insert(trailing.end(), {0, 0, 0, 0, 0});
  EXPECT_TRUE(rejects(trailing, a.size()));
  // A later stream may not refer back into an earlier one's output.
  bit_writer w;
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literal(&w, 257);  // length 3
  w.code(0, 5);            // distance 1
  fixed_literal(&w, 256);
  bytes back = {'c', 'c', 'c'};
  bytes ref = zlib_wrap(w.out, back);
  bytes chained = s;
  chained.insert(chained.end(), ref.begin(), ref.end());
  EXPECT_TRUE(rejects(chained, a.size() + 3));
}

TEST(Inflate, HeaderRules) {
  bytes good = stored_stream({'h', 'i'});
  ASSERT_TRUE(decodes_to(good, {'h', 'i'}));
  struct {
    const char *what;
    unsigned char cmf, flg;
  } cases[] = {
      {"method 7", 0x77, 0x00},
      {"window 64 KiB", 0x88, 0x00},
      {"preset dictionary", 0x78, 0xbb},
      {"check not divisible", 0x78, 0x9d},
  };
  for (auto &c : cases) {
    bytes s = good;
    s[0] = c.cmf;
    s[1] = c.flg;
    if (c.flg == 0)  // make the check pass so only the rule in test fails
      for (unsigned f = 0; f < 256; ++f)
        if (((c.cmf << 8) | f) % 31 == 0 && !(f & 0x20)) {
          s[1] = static_cast<unsigned char>(f);
          break;
        }
    EXPECT_TRUE(rejects(s, 2)) << c.what;
  }
  // A smaller window is fine.
  bytes small = good;
  small[0] = 0x08;
  small[1] = 0x1d;
  EXPECT_TRUE(decodes_to(small, {'h', 'i'}));
  EXPECT_TRUE(rejects(bytes{0x78, 0x9c, 0x03, 0x00}, 0));
}

TEST(Inflate, StoredBlocks) {
  EXPECT_TRUE(decodes_to(stored_stream({}), {}));
  bytes s = stored_stream({'a', 'b', 'c', 'd'});
  bytes bad = s;
  bad[5] ^= 1;  // NLEN no longer the complement
  EXPECT_TRUE(rejects(bad, 4));
  EXPECT_TRUE(rejects(s, 3));  // longer than the output left
  // Longer than the input left.
  bit_writer w;
  w.bits(1, 1);
  w.bits(0, 2);
  w.align();
  w.out.insert(w.out.end(), {0x10, 0x00, 0xef, 0xff, 'a'});
  EXPECT_TRUE(rejects(zlib_wrap(w.out, bytes(16, 'a')), 16));
  // Block type 3.
  bit_writer r;
  r.bits(1, 1);
  r.bits(3, 2);
  EXPECT_TRUE(rejects(zlib_wrap(r.out, {}), 0));
}

TEST(Inflate, FixedBlockSymbols) {
  // One literal, then length 258 at distance 1: 259 equal bytes.
  bit_writer w;
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literal(&w, 'z');
  fixed_literal(&w, 285);
  w.code(0, 5);
  fixed_literal(&w, 256);
  EXPECT_TRUE(decodes_to(zlib_wrap(w.out, bytes(259, 'z')), bytes(259, 'z')));

  struct {
    const char *what;
    unsigned lit;   // symbol after one literal
    unsigned dist;  // distance symbol, when LIT is a length
  } bad[] = {{"literal/length 286", 286, 0},
             {"literal/length 287", 287, 0},
             {"distance 30", 257, 30},
             {"distance 31", 257, 31},
             {"distance before the start", 257, 1}};
  for (auto &c : bad) {
    bit_writer b;
    b.bits(1, 1);
    b.bits(1, 2);
    fixed_literal(&b, 'q');
    fixed_literal(&b, c.lit);
    if (c.lit == 257)
      b.code(c.dist, 5);
    fixed_literal(&b, 256);
    EXPECT_TRUE(rejects(zlib_wrap(b.out, bytes(4, 'q')), 4)) << c.what;
  }
  // A length running past the end of the output.
  bit_writer l;
  l.bits(1, 1);
  l.bits(1, 2);
  fixed_literal(&l, 'q');
  fixed_literal(&l, 258);  // length 4
  l.code(0, 5);
  fixed_literal(&l, 256);
  EXPECT_TRUE(rejects(zlib_wrap(l.out, bytes(4, 'q')), 4));
  EXPECT_TRUE(decodes_to(zlib_wrap(l.out, bytes(5, 'q')), bytes(5, 'q')));
}

// A dynamic block whose literal/length code gives 'a', 'b', 256 and 257
// two bits each, with distance lengths DIST, followed by SYMBOLS
// (literal/length symbols; a 257 is followed by distance symbol 0).
bytes dynamic_stream(const std::vector<unsigned> &dist, const bytes &output,
                     const std::vector<unsigned> &symbols) {
  std::vector<unsigned> lit(258, 0);
  lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
  dynamic_header h;
  h.lengths(lit, dist);
  bit_writer w;
  w.bits(1, 1);
  w.bits(2, 2);
  h.write(&w);
  std::vector<unsigned> lc = canonical(lit), dc = canonical(dist);
  for (unsigned s : symbols) {
    w.code(lc[s], lit[s]);
    if (s == 257)
      w.code(dc[0], dist[0]);
  }
  return zlib_wrap(w.out, output);
}

TEST(Inflate, IncompleteCodesThatOtherEncodersWrite) {
  // A single 1-bit distance code serves.
  EXPECT_TRUE(decodes_to(dynamic_stream({1}, {'a', 'a', 'a', 'a'},
                                        {'a', 257, 256}),
                         {'a', 'a', 'a', 'a'}));
  // No distance code at all: literals only...
  EXPECT_TRUE(decodes_to(dynamic_stream({0}, {'a', 'b'}, {'a', 'b', 256}),
                         {'a', 'b'}));
  // ...and a distance then fails.
  EXPECT_TRUE(rejects(dynamic_stream({0}, {'a', 'a', 'a', 'a'},
                                     {'a', 257, 256}),
                      4));
  // Other incomplete distance codes fail.
  EXPECT_TRUE(rejects(dynamic_stream({2, 2, 2}, {'a', 'b'}, {'a', 'b', 256}), 2));

  // A literal/length code of only the end of block, in one bit.
  std::vector<unsigned> lit(257, 0);
  lit[256] = 1;
  dynamic_header h;
  h.lengths(lit, {1});
  bit_writer w;
  w.bits(1, 1);
  w.bits(2, 2);
  h.write(&w);
  w.code(0, 1);
  EXPECT_TRUE(decodes_to(zlib_wrap(w.out, {}), {}));
}

// A dynamic block from a header, then the given literal/length symbols
// (each 257..285 followed by distance symbol 0, no extra bits used).
bytes dynamic_block(const dynamic_header &h, const std::vector<unsigned> &lit,
                    const std::vector<unsigned> &dist,
                    const std::vector<unsigned> &symbols, const bytes &output) {
  bit_writer w;
  w.bits(1, 1);
  w.bits(2, 2);
  h.write(&w);
  std::vector<unsigned> lc = canonical(lit), dc = canonical(dist);
  for (unsigned s : symbols) {
    w.code(lc[s], lit[s]);
    if (s > 256)
      w.code(dc[0], dist[0]);
  }
  return zlib_wrap(w.out, output);
}

// A literal/length code of 'a'-'e', 256 and 257 (complete), sized to N.
std::vector<unsigned> small_code(size_t n) {
  std::vector<unsigned> lit(n, 0);
  lit['a'] = lit['b'] = lit['c'] = lit['d'] = 3;
  lit['e'] = 2;
  lit[256] = lit[257] = 3;
  return lit;
}

TEST(Inflate, DynamicHeaderLimits) {
  // 286 literal/length and 30 distance lengths are the most allowed.
  const bytes out = {'a', 'e'};
  const std::vector<unsigned> syms = {'a', 'e', 256};
  struct {
    size_t nlit, ndist;
    bool ok;
  } cases[] = {{286, 1, true}, {287, 1, false}, {288, 1, false},
               {258, 30, true}, {258, 31, false}, {258, 32, false}};
  for (auto &c : cases) {
    std::vector<unsigned> lit = small_code(c.nlit);
    std::vector<unsigned> dist(c.ndist, 0);
    dist[0] = 1;
    dynamic_header h;
    h.lengths(lit, dist);
    bytes s = dynamic_block(h, lit, dist, syms, out);
    EXPECT_EQ(decodes_to(s, out), c.ok) << c.nlit << " " << c.ndist;
  }
}

// The code-length code used below: 0 and 18 in 2 bits, 2, 3, 16 and 17 in
// 3 bits (complete).
dynamic_header repeat_header() {
  dynamic_header h;
  h.cl_lengths = std::vector<unsigned>(19, 0);
  h.cl_lengths[0] = h.cl_lengths[18] = 2;
  h.cl_lengths[2] = h.cl_lengths[3] = h.cl_lengths[16] = h.cl_lengths[17] = 3;
  h.hlit = 1;
  h.hdist = 0;
  return h;
}

// small_code(258) and one zero distance length, written with repeats:
// 97 zeros, 'a', three repeats of it, 'e', 154 zeros, 256, 257, then the
// distance length as TAIL.
std::vector<clsym> repeat_lengths(std::vector<clsym> tail) {
  std::vector<clsym> v = {{18, 97 - 11}, {3}, {16, 0}, {2},
                          {18, 138 - 11}, {17, 10 - 3}, {17, 6 - 3},
                          {3}, {3}};
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

TEST(Inflate, RepeatCodesFillTheLengths) {
  dynamic_header h = repeat_header();
  h.symbols = repeat_lengths({{0}});
  std::vector<unsigned> lit = small_code(258);
  const bytes out = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_TRUE(decodes_to(dynamic_block(h, lit, {0}, {'a', 'b', 'c', 'd', 'e', 256}, out), out));
}

TEST(Inflate, DynamicHeaderRejections) {
  std::vector<unsigned> lit = small_code(258);
  const bytes out = {'a', 'e'};
  const std::vector<unsigned> syms = {'a', 'e', 256};
  {
    // A repeat with no length before it.
    dynamic_header h = repeat_header();
    h.symbols = repeat_lengths({{0}});
    h.symbols.insert(h.symbols.begin(), clsym{16, 0});
    h.symbols[1].extra -= 3;
    EXPECT_TRUE(rejects(dynamic_block(h, lit, {0}, syms, out), 2)) << "leading repeat";
  }
  {
    // Three zeros where one length is left.
    dynamic_header h = repeat_header();
    h.symbols = repeat_lengths({{17, 0}});
    EXPECT_TRUE(rejects(dynamic_block(h, lit, {0}, syms, out), 2)) << "overrun";
  }
  {
    // The end of block without a code ('f' and 'g' take its place).
    std::vector<unsigned> noend = small_code(258);
    noend[256] = noend[257] = 0;
    noend['f'] = noend['g'] = 3;
    dynamic_header h;
    h.lengths(noend, {1});
    EXPECT_TRUE(rejects(dynamic_block(h, noend, {1}, {'a'}, {'a'}), 1)) << "EOB length 0";
  }
  {
    // Three 1-bit literal/length codes.
    std::vector<unsigned> over(258, 0);
    over['a'] = over['e'] = over[256] = 1;
    dynamic_header h;
    h.lengths(over, {1});
    EXPECT_TRUE(rejects(dynamic_block(h, over, {1}, syms, out), 2)) << "over-subscribed";
  }
  {
    // A code-length code that is not complete, even one a table could
    // hold (a single 1-bit code).
    dynamic_header h;
    h.lengths(lit, {1});
    h.cl_lengths[15] = 0;
    EXPECT_TRUE(rejects(dynamic_block(h, lit, {1}, syms, out), 2)) << "incomplete";
    dynamic_header single;
    single.cl_lengths = std::vector<unsigned>(19, 0);
    single.cl_lengths[18] = 1;
    single.hlit = 1;
    single.symbols = {{18, 127}, {18, 110}};
    EXPECT_TRUE(rejects(dynamic_block(single, lit, {1}, {}, {}), 0)) << "single";
  }
  {
    // An incomplete literal/length code other than a single 1-bit one.
    std::vector<unsigned> part = small_code(258);
    part['d'] = 0;
    dynamic_header h;
    h.lengths(part, {1});
    EXPECT_TRUE(rejects(dynamic_block(h, part, {1}, syms, out), 2)) << "incomplete literal";
  }
}

TEST(Inflate, OutputEndsAtAGuardPage) {
  // The output buffer ends right before an inaccessible page: a decoder
  // that wrote one byte too many would crash here.
  size_t page = static_cast<size_t>(getpagesize());
  unsigned char *m = static_cast<unsigned char *>(
      mmap(NULL, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
           -1, 0));
  ASSERT_NE(m, MAP_FAILED);
  ASSERT_EQ(mprotect(m + 2 * page, page, PROT_NONE), 0);
  std::vector<zcase> cases = load_cases();
  for (const zcase &c : cases) {
    if (c.data.size() > 2 * page || c.data.empty())
      continue;
    for (size_t less = 0; less <= 1; ++less) {
      size_t n = c.data.size() - less;
      unsigned char *out = m + 2 * page - n;
      int ok = elf_zlib_inflate_and_verify(c.stream.data(), c.stream.size(),
                                           work.data(), out, n);
      EXPECT_EQ(ok, less == 0) << c.name;
    }
  }
  bit_writer w;
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literal(&w, 'z');
  fixed_literal(&w, 285);
  w.code(0, 5);
  fixed_literal(&w, 256);
  bytes s = zlib_wrap(w.out, bytes(259, 'z'));
  EXPECT_EQ(elf_zlib_inflate_and_verify(s.data(), s.size(), work.data(),
                                        m + 2 * page - 100, 100),
            0);
  munmap(m, 3 * page);
}

TEST(Inflate, TooShortInputFails) {
  for (size_t n = 0; n < 5; ++n) {
    bytes s(n, 0);
    if (n >= 2) {
      s[0] = 0x78;
      s[1] = 0x9c;
    }
    EXPECT_TRUE(rejects(s, 0)) << n;
  }
}

void no_error(void *, const char *msg, int) { ADD_FAILURE() << msg; }

TEST(UncompressZdebug, TheZlibFormWithItsSize) {
  backtrace_state *state = backtrace_create_state(NULL, 0, no_error, NULL);
  bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(i % 13);
  bytes z = {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 0x03, 0xe8};
  bytes s = stored_stream(data);
  z.insert(z.end(), s.begin(), s.end());
  unsigned char *out;
  size_t out_size;
  ASSERT_EQ(backtrace_uncompress_zdebug(state, z.data(), z.size(), no_error,
                                        NULL, &out, &out_size),
            1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out_size, 1000u);
  EXPECT_EQ(memcmp(out, data.data(), 1000), 0);

  // Not the zlib form, too short, or not decoding: no output, no error.
  bytes cases[] = {bytes(z.begin(), z.begin() + 11),
                   bytes{'Z', 'L', 'I', 'X', 0, 0, 0, 0, 0, 0, 0x03, 0xe8, 0},
                   bytes(z.begin(), z.end() - 1)};
  for (const bytes &c : cases) {
    out = reinterpret_cast<unsigned char *>(1);
    EXPECT_EQ(backtrace_uncompress_zdebug(state, c.data(), c.size(), no_error,
                                          NULL, &out, &out_size),
              1);
    EXPECT_EQ(out, nullptr);
  }
  // A size no stream of this length can reach is not even allocated.
  bytes huge = z;
  huge[4] = 0x7f;
  EXPECT_EQ(backtrace_uncompress_zdebug(state, huge.data(), huge.size(),
                                        no_error, NULL, &out, &out_size),
            1);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
