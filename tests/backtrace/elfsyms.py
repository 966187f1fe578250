#!/usr/bin/env python3
"""Lists the defined function symbols of an ELF64 file of either byte order:
one line "ADDRESS SIZE NAME" per symbol (hexadecimal address, decimal size).
With --opd, a symbol whose value lies in a ".opd" section is shown with the
code address its descriptor holds.  Written from the ELF format for the
backtrace reader's tests."""
import struct
import sys


def sections(data):
    big = data[5] == 2
    e = ">" if big else "<"
    shoff, = struct.unpack_from(e + "Q", data, 40)
    shnum, shstrndx = struct.unpack_from(e + "HH", data, 60)
    raw = [struct.unpack_from(e + "IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    names = raw[shstrndx]
    out = []
    for s in raw:
        start = names[4] + s[0]
        name = data[start:data.index(b"\0", start)].decode()
        out.append({"name": name, "type": s[1], "flags": s[2], "addr": s[3],
                    "offset": s[4], "size": s[5], "link": s[6]})
    return e, out


def function_symbols(data, opd=False):
    e, secs = sections(data)
    tab = [s for s in secs if s["type"] == 2] or [s for s in secs if s["type"] == 11]
    if not tab:
        return []
    tab = tab[0]
    strtab = secs[tab["link"]]
    opds = [s for s in secs if s["name"] == ".opd"]
    out = []
    for i in range(tab["size"] // 24):
        name, info, _, shndx, value, size = struct.unpack_from(
            e + "IBBHQQ", data, tab["offset"] + 24 * i)
        if info & 0xf != 2 or shndx == 0:
            continue
        start = strtab["offset"] + name
        n = data[start:data.index(b"\0", start)].decode()
        if opd and opds and opds[0]["addr"] <= value < opds[0]["addr"] + opds[0]["size"]:
            off = opds[0]["offset"] + value - opds[0]["addr"]
            value, = struct.unpack_from(e + "Q", data, off)
        out.append((value, size, n))
    return out


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--opd"]
    with open(args[0], "rb") as f:
        d = f.read()
    for value, size, name in sorted(function_symbols(d, "--opd" in sys.argv)):
        print("%x %d %s" % (value, size, name))
