#!/usr/bin/env python3
"""Writes zlib streams made by python's zlib module, with their original
data, for the decoder tests.

Record: u32 name length, name, u64 data length, data, u64 stream length,
stream (all little-endian).  The streams cover every level, window size and
strategy, stored-block boundaries, long runs, incompressible data, the
largest distance and mid-stream flushes.
"""
import random
import struct
import sys
import zlib


def text(n, seed):
    rng = random.Random(seed)
    words = [b"backtrace", b"reader", b"section", b"unit", b"line", b"the",
             b"of", b"DWARF", b"inflate", b"symbol", b"0x401130", b"{", b"}",
             b"return", b"int", b"static", b"const", b"char", b"*", b";"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words)
        out += b"\n" if rng.random() < 0.1 else b" "
    return bytes(out[:n])


def compress(data, level=6, wbits=15, memlevel=8, strategy=zlib.Z_DEFAULT_STRATEGY,
             flushes=()):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, memlevel, strategy)
    out = bytearray()
    pos = 0
    for at, mode in flushes:
        out += c.compress(data[pos:at])
        out += c.flush(mode)
        pos = at
    out += c.compress(data[pos:])
    out += c.flush(zlib.Z_FINISH)
    return bytes(out)


def main():
    cases = []
    base = text(100000, 1)
    for level in range(10):
        cases.append(("level%d" % level, base, compress(base, level)))
    for wbits in range(9, 16):
        cases.append(("wbits%d" % wbits, base, compress(base, 6, wbits)))
    for name, strategy in (("filtered", zlib.Z_FILTERED),
                           ("huffman", zlib.Z_HUFFMAN_ONLY),
                           ("rle", zlib.Z_RLE), ("fixed", zlib.Z_FIXED)):
        cases.append(("strategy-" + name, base, compress(base, 6, 15, 8, strategy)))
    cases.append(("memlevel1", base, compress(base, 9, 15, 1)))
    for size in (65535, 65536, 65537):
        d = text(size, size)
        cases.append(("stored%d" % size, d, compress(d, 0)))
        cases.append(("size%d" % size, d, compress(d, 6)))
    rng = random.Random(7)
    rnd = bytes(rng.getrandbits(8) for _ in range(100000))
    cases.append(("random", rnd, compress(rnd, 6)))
    cases.append(("random-level9", rnd, compress(rnd, 9)))
    zeros = bytes(1 << 20)
    cases.append(("zeros", zeros, compress(zeros, 6)))
    cases.append(("zeros-level1", zeros, compress(zeros, 1)))
    block = bytes(rng.getrandbits(8) for _ in range(32768))
    period = block * 4
    cases.append(("period32768", period, compress(period, 9)))
    cases.append(("empty", b"", compress(b"", 6)))
    cases.append(("one-byte", b"x", compress(b"x", 6)))
    cases.append(("flush-sync", base, compress(base, 6, flushes=((10000, zlib.Z_SYNC_FLUSH), (50000, zlib.Z_SYNC_FLUSH)))))
    cases.append(("flush-full", base, compress(base, 6, flushes=((30000, zlib.Z_FULL_FLUSH),))))
    cases.append(("flush-partial", base, compress(base, 6, flushes=((777, zlib.Z_PARTIAL_FLUSH), (40000, zlib.Z_PARTIAL_FLUSH)))))
    cases.append(("flush-block", base, compress(base, 6, flushes=((1234, zlib.Z_BLOCK), (60000, zlib.Z_BLOCK)))))
    cases.append(("flush-sync-empty", base[:5000], compress(base[:5000], 6, flushes=((5000, zlib.Z_SYNC_FLUSH),))))
    # Two streams one after the other: each with its own checksum.
    a, b = base[:30000], text(20000, 9)
    cases.append(("concatenated", a + b, compress(a, 6) + compress(b, 1)))
    cases.append(("concatenated-empty", a, compress(a, 6) + compress(b"", 6)))

    with open(sys.argv[1], "wb") as f:
        for name, data, stream in cases:
            assert zlib.decompress(stream[:len(stream)]) == data or name.startswith("concatenated")
            n = name.encode()
            f.write(struct.pack("<I", len(n)) + n)
            f.write(struct.pack("<Q", len(data)) + data)
            f.write(struct.pack("<Q", len(stream)) + stream)


if __name__ == "__main__":
    main()
