#!/usr/bin/env python3
"""Reads a cpp-run --tokens listing on stdin and prints the token spellings
of each line of its expansion points, one blank between tokens, so that
expected streams can be written token for token."""
import re
import sys

LINE = re.compile(r"^(\S+) (.*) (\d+):(\d+) [A-Z-]+$")

current = None
out = []
for raw in sys.stdin:
    raw = raw.rstrip("\n")
    if raw.startswith("# "):
        continue
    m = LINE.match(raw)
    if not m or m.group(1) in ("EOF", "PADDING"):
        continue
    line = int(m.group(3))
    if line != current:
        if out:
            print(" ".join(out))
        out = []
        current = line
    out.append(m.group(2))
if out:
    print(" ".join(out))
