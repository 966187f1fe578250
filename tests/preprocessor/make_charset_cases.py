#!/usr/bin/env python3
"""Expected results for the character-set tests, from python's own codecs
and Unicode database.

    make_charset_cases.py convert OUTPUT
        Random texts (fixed seed) as UTF-8 with their UTF-16 and UTF-32 forms
        in both byte orders, and texts in ISO-8859-1 with their UTF-8 form:
        one case a line, "utf8 u16le u16be u32le u32be" or "latin1 utf8"
        after a tag, each field in hexadecimal ("-" for empty).

    make_charset_cases.py unicode DERIVED_AGE OUTPUT
        For the code points assigned in Unicode 6.1 (by DERIVED_AGE), runs
        of equal canonical combining class and NFC / NFKC membership of the
        character alone, as "FIRST LAST CLASS NFC NFKC" (hexadecimal code
        points, decimal class, 0 or 1).  Without DERIVED_AGE the output is
        the line "missing DERIVED_AGE", so that the build goes on and the
        test that reads it says what is missing.
"""

import os

import random
import sys
import unicodedata


def hexs(b):
    return b.hex() if b else "-"


def random_text(rng, n):
    pools = [(0x20, 0x7E), (0xA0, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFD), (0x10000, 0x10FFFF)]
    out = []
    for _ in range(n):
        lo, hi = rng.choice(pools)
        out.append(chr(rng.randint(lo, hi)))
    return "".join(out)


def convert_cases(path):
    rng = random.Random(20)
    with open(path, "w") as f:
        for n in [0, 1, 2, 3, 7, 100, 300, 1000, 5000] + [rng.randint(1, 200) for _ in range(60)]:
            s = random_text(rng, n)
            fields = [s.encode(c) for c in ("utf-8", "utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be")]
            f.write("utf " + " ".join(hexs(x) for x in fields) + "\n")
        for n in [1, 10, 200, 70000]:
            b = bytes(rng.randint(1, 255) for _ in range(n))
            f.write("latin1 %s %s\n" % (hexs(b), hexs(b.decode("latin-1").encode("utf-8"))))


def unicode_cases(age_path, path):
    if not os.path.exists(age_path):
        with open(path, "w") as f:
            f.write("missing %s\n" % age_path)
        return
    assigned = bytearray(0x110000)
    with open(age_path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, age = (x.strip() for x in line.split(";"))
            major, minor = (int(x) for x in age.split("."))
            if (major, minor) > (6, 1):
                continue
            lo, _, hi = cps.partition("..")
            for cp in range(int(lo, 16), int(hi or lo, 16) + 1):
                assigned[cp] = 1
    runs = []
    for cp in range(0x110000):
        if not assigned[cp] or 0xD800 <= cp <= 0xDFFF:
            continue
        ch = chr(cp)
        key = (unicodedata.combining(ch), int(unicodedata.is_normalized("NFC", ch)),
               int(unicodedata.is_normalized("NFKC", ch)))
        if runs and runs[-1][1] == cp - 1 and runs[-1][2] == key:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp, key])
    with open(path, "w") as f:
        for lo, hi, (cls, nfc, nfkc) in runs:
            f.write("%X %X %d %d %d\n" % (lo, hi, cls, nfc, nfkc))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "convert":
        convert_cases(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "unicode":
        unicode_cases(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
