#!/usr/bin/env python3
"""Writes #if checks of generated mixed expressions against python integers.

    if-oracle.py PRECISION SEED COUNT

Each expression mixes signed and unsigned constants near 0, +-2^63 and
2^64 with + - * & | ^ << >> and shift counts in -70..70; its value at
PRECISION bits and its signedness are computed here, and the output line
"bad N" appears in the preprocessed text wherever #if disagrees.
"""
import random
import sys

P, SEED, COUNT = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
MASK = (1 << P) - 1
rng = random.Random(SEED)


def signed(v):
    return v - (1 << P) if v >> (P - 1) else v


def literal():
    base = rng.choice([0, 1, 2, 7, 1 << 31, 1 << 32, 1 << 62, 1 << 63, (1 << 64) - 1])
    v = (base + rng.randint(-3, 3)) & ((1 << 64) - 1) & MASK
    if v >> (P - 1):
        # Large constants are written unsigned, as their type would be.
        return "0x%xu" % v, (v, True)
    u = rng.random() < 0.3
    return ("%d%s" % (v, "u" if u else "")), (v, u)


def shift(op, a, b):
    v, u = a
    n = signed(b[0]) if not b[1] else b[0]
    if n < 0:
        op = "<<" if op == ">>" else ">>"
        n = -n
    if op == "<<":
        return ((v << n) & MASK if n < P else 0), u
    sv = v if u else signed(v)
    return ((sv >> n) & MASK if n < P else (MASK if sv < 0 else 0)), u


def gen(depth):
    if depth == 0 or rng.random() < 0.25:
        return literal()
    op = rng.choice(["+", "-", "*", "&", "|", "^", "<<", ">>"])
    ls, lv = gen(depth - 1)
    if op in ("<<", ">>"):
        n = rng.randint(-70, 70)
        rs, rv = str(n) if n >= 0 else "(%d)" % n, ((n & MASK), False)
        return "(%s %s %s)" % (ls, op, rs), shift(op, lv, rv)
    rs, rv = gen(depth - 1)
    u = lv[1] or rv[1]
    a, b = lv[0], rv[0]
    if op == "+":
        v = a + b
    elif op == "-":
        v = a - b
    elif op == "*":
        v = (a if u else signed(a)) * (b if u else signed(b))
    elif op == "&":
        v = a & b
    elif op == "|":
        v = a | b
    else:
        v = a ^ b
    return "(%s %s %s)" % (ls, op, rs), (v & MASK, u)


for i in range(COUNT):
    text, (value, unsignedp) = gen(3)
    print("#if (%s) != 0x%xu" % (text, value))
    print("bad %d" % i)
    print("#endif")
    # 0 - 1 in the expression's type is negative only when it is signed.
    print("#if ((%s) * 0 - 1 < 0) != %d" % (text, 0 if unsignedp else 1))
    print("bad sign %d" % i)
    print("#endif")
