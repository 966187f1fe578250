#!/usr/bin/env python3
"""Writes the lexer benchmark's corpus: C text without directives.

    make_lex_corpus.py OUTPUT [MEGABYTES]

The C library's headers under /usr/include (the top level, sys/ and
bits/), read in name order, with every directive line and the lines that
continue it removed, concatenated and repeated until the output holds
MEGABYTES (default 40) megabytes.  The last byte is a newline.
"""
import glob
import os
import sys


def directive_free(text):
    out = []
    continuing = False
    for line in text.split("\n"):
        in_directive = continuing or line.lstrip(" \t").startswith("#")
        continuing = in_directive and line.endswith("\\")
        if not in_directive:
            out.append(line)
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    want = int(sys.argv[2] if len(sys.argv) == 3 else 40) << 20
    names = []
    for pattern in ("/usr/include/*.h", "/usr/include/*/sys/*.h", "/usr/include/*/bits/*.h"):
        names.extend(sorted(glob.glob(pattern)))
    pieces = []
    for name in names:
        with open(name, "rb") as f:
            pieces.append(directive_free(f.read().decode("latin-1")).encode("latin-1"))
    unit = b"".join(pieces)
    if not unit:
        unit = b"int main (void) { return 0; }\n"
    out = bytearray()
    while len(out) < want:
        out += unit
    del out[want:]
    out[-1:] = b"\n"
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out)
    os.replace(tmp, sys.argv[1])


if __name__ == "__main__":
    main()
