// The backtrace reader's deflate decoder against zlib's uncompress on one
// 50 MB text-like stream made at level 6.  zlib is loaded at run time, so
// nothing else in the build depends on it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "backtrace/inflate.h"

namespace {

// No zlib header is included, so this and the next type repeat zlib's prototypes by hand; dlsym
// returns an untyped pointer, and a mismatch here would still compile. dest_len carries the
// capacity in and the written size out.
typedef int (*compress2_fn)(unsigned char *dest, unsigned long *dest_len,
                            const unsigned char *source,
                            unsigned long source_len, int level);
typedef int (*uncompress_fn)(unsigned char *dest, unsigned long *dest_len,
                             const unsigned char *source,
                             unsigned long source_len);

// Input shared by both benchmarks. A non-NULL error means that preparation stopped early, so it
// must be tested before the other members are used.
struct corpus {
  std::vector<unsigned char> text;
  std::vector<unsigned char> stream;
  uncompress_fn uncompress = NULL;
  const char *error = NULL;
};

const corpus &get_corpus() {
  // ready is set before the work starts, so a failure is kept in c.error and reported again
  // without another attempt. The library handle is never closed, because c.uncompress points into
  // it.
  static corpus c;
  static bool ready;
  if (ready)
    return c;
  ready = true;
  void *z = dlopen("libz.so.1", RTLD_NOW);
  if (z == NULL) {
    c.error = "libz.so.1 not found";
    return c;
  }
  compress2_fn compress2 = reinterpret_cast<compress2_fn>(dlsym(z, "compress2"));
  c.uncompress = reinterpret_cast<uncompress_fn>(dlsym(z, "uncompress"));
  if (compress2 == NULL || c.uncompress == NULL) {
    c.error = "zlib lacks compress2 or uncompress";
    return c;
  }
  // Words of a source-like vocabulary in a pseudo-random order.
  static const char *const words[] = {
      "static", "int", "return", "const", "char", "unsigned", "struct", "if",
      "else", "for", "while", "{", "}", "(", ")", ";", "=", "==", "+", "->",
      "state", "buf", "left", "data", "error_callback", "size_t", "0", "1",
      "backtrace", "dwarf", "unit", "line", "function", "address", "NULL"};
  const size_t n = 50u << 20;
  // The loop can pass n by at most one word and its separator: from n - 1 bytes, the 14 letters of
  // "error_callback" and a blank give n + 14, so the text never reallocates.
  c.text.reserve(n + 32);
  uint32_t seed = 2024;
  while (c.text.size() < n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a generator modulo 2^32 repeat after short periods, so the word is picked
    // from bits 16 and up.
    const char *w = words[(seed >> 16) % (sizeof words / sizeof words[0])];
    c.text.insert(c.text.end(), w, w + strlen(w));
    c.text.push_back((seed >> 8) % 11 == 0 ? '\n' : ' ');
  }
  c.text.resize(n);
  // Incompressible data grows slightly under deflate, hence the margin of about 1%. compress2
  // replaces len with the real size, and the later resize trims the stream to it.
  unsigned long len = n + n / 100 + 1024;
  c.stream.resize(len);
  if (compress2(c.stream.data(), &len, c.text.data(), n, 6) != 0) {
    c.error = "compress2 failed";
    return c;
  }
  c.stream.resize(len);
  return c;
}

void BM_backtrace_inflate(benchmark::State &state) {
  const corpus &c = get_corpus();
  if (c.error != NULL) {
    state.SkipWithError(c.error);
    return;
  }
  // The table size is halved because the vector counts two-byte elements. Both buffers are made
  // before the loop, which keeps their allocation out of the timing.
  std::vector<uint16_t> table(ZDEBUG_TABLE_SIZE / 2);
  std::vector<unsigned char> out(c.text.size());
  for (auto _ : state) {
    int ok = elf_zlib_inflate_and_verify(c.stream.data(), c.stream.size(),
                                         table.data(), out.data(), out.size());
    benchmark::DoNotOptimize(ok);
    if (!ok) {
      state.SkipWithError("the decoder rejected the stream");
      return;
    }
  }
  // Throughput counts decompressed bytes, as in the zlib benchmark, so the two rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.text.size()));
}

void BM_zlib_uncompress(benchmark::State &state) {
  const corpus &c = get_corpus();
  if (c.error != NULL) {
    state.SkipWithError(c.error);
    return;
  }
  std::vector<unsigned char> out(c.text.size());
  for (auto _ : state) {
    // uncompress overwrites len with the size it produced, so the capacity is set afresh for each
    // run.
    unsigned long len = out.size();
    int r = c.uncompress(out.data(), &len, c.stream.data(), c.stream.size());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.text.size()));
}

}  // namespace

BENCHMARK(BM_backtrace_inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_uncompress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
