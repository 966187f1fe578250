#!/usr/bin/env python3
"""Make preprocessor/ucn-ranges.def: the identifier-character table of
universal character names and the canonical compositions behind its CTX
check.

Run by hand when the inputs change; the build only reads the committed
output.  Inputs: the annex ranges in ucn-identifier-ranges.txt beside this
script, and the Unicode Character Database files UnicodeData.txt,
DerivedNormalizationProps.txt, CompositionExclusions.txt and DerivedAge.txt
(the Debian package unicode-data puts them in /usr/share/unicode).

    ucn_ranges.py [--ucd DIR] [--annex FILE] [-o OUTPUT]

How each code point gets its flags and class:
  - C99, N99 (the C99 digits, which are C99 characters too), CXX, C11 and
    N11 come from the annex lists.
  - A code point in no list is CID+NFC+NKC with class 0, whatever Unicode
    says of it: no identifier can hold it, so only the table's coverage
    matters there.
  - A listed code point: NFC when its NFC_QC is not No, NKC when its NFKC_QC
    is not No, CTX when its NFC_QC is Maybe, CID when its NFC_QC is not No or
    a C99 or C++98 list holds it; its class is its canonical combining
    class.
  - Code points assigned after Unicode 6.1 count as unassigned (NFC and
    NFKC quick checks Yes, class 0): the CTX set is then exactly the
    characters that could compose with a preceding character in 6.1, the
    set the normalisation check was written for.
Equal neighbours merge into one row, except that each CTX code point outside
the Hangul jamo ranges keeps a row of its own (the check looks its
compositions up one character at a time).  The Hangul jamo are composed by
arithmetic, not from the list.

The composition list holds every canonical two-character decomposition of a
6.1 character that is not fully excluded from composition and whose second
character is a non-Hangul CTX character, sorted by second, then first
character.
"""

import argparse
import os
import sys

MAX_CP = 0x10FFFF
CUTOFF_AGE = (6, 1)

FLAG_BITS = [("C99", 1), ("N99", 2), ("CXX", 4), ("C11", 8), ("N11", 16),
             ("CID", 32), ("NFC", 64), ("NKC", 128), ("CTX", 256)]
F = dict(FLAG_BITS)

HANGUL_CTX = [(0x1161, 0x1175), (0x11A8, 0x11C2)]

# Rows and the CTX set that the table must reproduce whatever the data says.
EXPECTED_ROWS = [
    (0x0000, 0x00A7, "CID+NFC+NKC", 0),
    (0x00A8, 0x00A8, "C11+CID+NFC", 0),
    (0x00C0, 0x00D6, "C99+CXX+C11+CID+NFC+NKC", 0),
    (0x0300, 0x0300, "C11+N11+CID+NFC+NKC+CTX", 230),
    (0x0301, 0x0301, "C11+N11+CID+NFC+NKC+CTX", 230),
    (0x0302, 0x0302, "C11+N11+CID+NFC+NKC+CTX", 230),
    (0x0303, 0x0303, "C11+N11+CID+NFC+NKC+CTX", 230),
    (0x0304, 0x0304, "C11+N11+CID+NFC+NKC+CTX", 230),
    (0x0660, 0x0669, "C99+N99+C11+CID+NFC+NKC", 0),
    (0x1100, 0x1159, "CXX+C11+CID+NFC+NKC", 0),
    (0x1161, 0x1175, "CXX+C11+CID+NFC+NKC+CTX", 0),
    (0x11A8, 0x11C2, "CXX+C11+CID+NFC+NKC+CTX", 0),
    (0xAC00, 0xD7A3, "C99+C11+CID+NFC+NKC", 0),
    (0xEFFFE, 0x10FFFF, "CID+NFC+NKC", 0),
]
EXPECTED_CTX = """0300-0304 0306-030C 030F 0311 0313-0314 031B 0323-0328 032D-032E
0330-0331 0338 0342 0345 0653-0655 093C 09BE 09D7 0B3E 0B56-0B57 0BBE 0BD7
0C56 0CC2 0CD5-0CD6 0D3E 0D57 0DCA 0DCF 0DDF 102E 1161-1175 11A8-11C2 1B35
3099-309A 110BA 11127"""


def fail(msg):
    sys.exit("ucn_ranges.py: " + msg)


def parse_range(text):
    if ".." in text:
        a, b = text.split("..")
        return int(a, 16), int(b, 16)
    return int(text, 16), int(text, 16)


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def read_ages(ucd):
    assigned = bytearray(MAX_CP + 1)
    for fields in data_lines(os.path.join(ucd, "DerivedAge.txt")):
        lo, hi = parse_range(fields[0])
        major, minor = (int(x) for x in fields[1].split("."))
        if (major, minor) <= CUTOFF_AGE:
            for cp in range(lo, hi + 1):
                assigned[cp] = 1
    return assigned


def read_unicode_data(ucd):
    ccc = bytearray(MAX_CP + 1)
    decomp = {}
    first = None
    for fields in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        cp = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            first = cp
            continue
        lo = first if name.endswith(", Last>") else cp
        first = None
        for c in range(lo, cp + 1):
            ccc[c] = int(fields[3])
        if fields[5] and not fields[5].startswith("<"):
            decomp[cp] = [int(x, 16) for x in fields[5].split()]
    return ccc, decomp


def read_normalization(ucd):
    nfc = {}
    nfkc = {}
    full_excl = set()
    for fields in data_lines(os.path.join(ucd, "DerivedNormalizationProps.txt")):
        prop = fields[1]
        lo, hi = parse_range(fields[0])
        if prop in ("NFC_QC", "NFKC_QC"):
            table = nfc if prop == "NFC_QC" else nfkc
            for cp in range(lo, hi + 1):
                table[cp] = fields[2]
        elif prop == "Full_Composition_Exclusion":
            full_excl.update(range(lo, hi + 1))
    return nfc, nfkc, full_excl


def read_exclusions(ucd):
    excl = set()
    for fields in data_lines(os.path.join(ucd, "CompositionExclusions.txt")):
        lo, hi = parse_range(fields[0])
        excl.update(range(lo, hi + 1))
    return excl


def read_annex(path):
    sets = {"C99": [], "C99-DIGITS": [], "CXX": [], "C11": [], "C11-NOT-INITIAL": []}
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) != 3 or line[0] not in sets:
                fail("%s:%d: expected SET FIRST LAST" % (path, n))
            lo, hi = int(line[1], 16), int(line[2], 16)
            if lo > hi or hi > MAX_CP:
                fail("%s:%d: bad range" % (path, n))
            sets[line[0]].append((lo, hi))
    return sets


def flag_text(flags):
    names = [name for name, bit in FLAG_BITS if flags & bit]
    return " | ".join(names) if names else "0"


def parse_flags(text):
    value = 0
    for name in text.split("+"):
        value |= F[name]
    return value


def in_hangul_ctx(cp):
    return any(lo <= cp <= hi for lo, hi in HANGUL_CTX)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--ucd", default="/usr/share/unicode")
    ap.add_argument("--annex", default=os.path.join(here, "ucn-identifier-ranges.txt"))
    ap.add_argument("-o", "--output", default=os.path.join(here, "..", "ucn-ranges.def"))
    args = ap.parse_args()

    assigned = read_ages(args.ucd)
    ccc, decomp = read_unicode_data(args.ucd)
    nfc, nfkc, full_excl = read_normalization(args.ucd)
    excl = read_exclusions(args.ucd)
    annex = read_annex(args.annex)

    # The full exclusions are the listed exclusions, the singletons and the
    # decompositions that start with a non-starter; check the derived
    # property against that for the characters we use.
    for cp, parts in decomp.items():
        if not assigned[cp]:
            continue
        derived = cp in excl or len(parts) == 1 or ccc[parts[0]] != 0
        if derived != (cp in full_excl):
            fail("full composition exclusion of %04X disagrees with its derivation" % cp)

    listed = [0] * (MAX_CP + 1)
    for name, bit in (("C99", F["C99"]), ("C99-DIGITS", F["C99"] | F["N99"]),
                      ("CXX", F["CXX"]), ("C11", F["C11"]),
                      ("C11-NOT-INITIAL", F["N11"])):
        for lo, hi in annex[name]:
            for cp in range(lo, hi + 1):
                listed[cp] |= bit
    for cp in range(MAX_CP + 1):
        if listed[cp] & F["N11"] and not listed[cp] & F["C11"]:
            fail("%04X is a C11 non-initial character outside the C11 list" % cp)

    flags = [0] * (MAX_CP + 1)
    klass = bytearray(MAX_CP + 1)
    for cp in range(MAX_CP + 1):
        f = listed[cp]
        if not f:
            flags[cp] = F["CID"] | F["NFC"] | F["NKC"]
            continue
        if assigned[cp]:
            qc_c, qc_kc, cls = nfc.get(cp, "Y"), nfkc.get(cp, "Y"), ccc[cp]
        else:
            qc_c, qc_kc, cls = "Y", "Y", 0
        if qc_c != "N":
            f |= F["NFC"]
        if qc_kc != "N":
            f |= F["NKC"]
        if qc_c == "M":
            f |= F["CTX"]
        if qc_c != "N" or f & (F["C99"] | F["CXX"]):
            f |= F["CID"]
        flags[cp] = f
        klass[cp] = cls

    rows = []  # [flags, class, first, last]
    for cp in range(MAX_CP + 1):
        f, c = flags[cp], klass[cp]
        own_row = f & F["CTX"] and not in_hangul_ctx(cp)
        if rows and not own_row and rows[-1][0] == f and rows[-1][1] == c \
                and not (rows[-1][0] & F["CTX"] and not in_hangul_ctx(rows[-1][3])):
            rows[-1][3] = cp
        else:
            rows.append([f, c, cp, cp])

    # The rows and the CTX set that must come out.
    by_first = {r[2]: r for r in rows}
    for lo, hi, text, cls in EXPECTED_ROWS:
        r = by_first.get(lo)
        if not r or r[3] != hi or r[0] != parse_flags(text) or r[1] != cls:
            got = "none" if not r else "%04X-%04X %s class %d" % (r[2], r[3], flag_text(r[0]), r[1])
            fail("row %04X-%04X should be %s class %d, is %s" % (lo, hi, text, cls, got))
    want_ctx = set()
    for item in EXPECTED_CTX.split():
        lo, hi = parse_range(item.replace("-", ".."))
        want_ctx.update(range(lo, hi + 1))
    got_ctx = {cp for cp in range(MAX_CP + 1) if flags[cp] & F["CTX"]}
    if got_ctx != want_ctx:
        fail("CTX set differs: extra %s, missing %s" % (
            sorted("%04X" % c for c in got_ctx - want_ctx),
            sorted("%04X" % c for c in want_ctx - got_ctx)))

    compositions = []
    for cp, parts in decomp.items():
        if len(parts) != 2 or not assigned[cp] or cp in full_excl:
            continue
        first, second = parts
        if second in got_ctx and not in_hangul_ctx(second):
            compositions.append((second, first, cp))
    compositions.sort()
    for cp in sorted(got_ctx):
        if not in_hangul_ctx(cp) and not any(c[0] == cp for c in compositions):
            fail("CTX character %04X composes with nothing" % cp)

    out = []
    out.append("// Identifier characters of universal character names and the canonical")
    out.append("// compositions behind the CTX check.  Generated by")
    out.append("// preprocessor/gen/ucn_ranges.py from the C99, C++98 and C11 annex ranges")
    out.append("// and the Unicode Character Database (cut at Unicode 6.1); do not edit.")
    out.append("//")
    out.append("// UCN_RANGE (FLAGS, COMBINING_CLASS, LAST): one row per range, sorted by")
    out.append("// LAST; a row starts one past the previous row's LAST (0 for the first),")
    out.append("// and the last row ends at 0x10FFFF.")
    out.append("// UCN_COMPOSITION (SECOND, FIRST, COMPOSITE): FIRST followed by SECOND")
    out.append("// composes canonically to COMPOSITE; sorted by SECOND, then FIRST.")
    out.append("")
    out.append("#if !defined UCN_RANGE || !defined UCN_COMPOSITION")
    out.append("#error \"define UCN_RANGE and UCN_COMPOSITION before including ucn-ranges.def\"")
    out.append("#endif")
    out.append("")
    for f, c, lo, hi in rows:
        out.append("UCN_RANGE (%s, %d, 0x%04X)  // %04X" % (flag_text(f), c, hi, lo))
    out.append("")
    for second, first, cp in compositions:
        out.append("UCN_COMPOSITION (0x%04X, 0x%04X, 0x%04X)" % (second, first, cp))
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print("%d rows, %d with CTX, %d with a class, %d compositions" % (
        len(rows), sum(1 for r in rows if r[0] & F["CTX"]),
        sum(1 for r in rows if r[1]), len(compositions)))


if __name__ == "__main__":
    main()
