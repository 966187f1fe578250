#!/usr/bin/env python3
"""Checks that the text cpp-run prints lexes back to the tokens it printed.

    relex.py CPP_RUN WORKDIR FILE [ARGS...]
    relex.py CPP_RUN WORKDIR --pairs [ARGS...]

FILE is preprocessed with cpp-run -P ARGS, the printed text is listed with
cpp-run --tokens ARGS, and each printed line must hold the tokens, kind and
spelling, that --tokens ARGS lists for its source line.  --pairs checks a
file written to WORKDIR instead: a line "; f(A)B ;" for every pair of
tokens A and B of the list below, where f(x) expands to x, so that every
pair is printed as the paste rule decides.  The mismatches are printed,
then the count of lines that lex back."""
import os
import re
import subprocess
import sys

# Names (prefixes and named operators among them), numbers, literals,
# punctuators and other text.  Those that cannot stand in a macro argument
# go through a macro (IN_ARG); none leaves a line open.
PAIR_TOKENS = [
    "a", "ab", "x1", "e", "E", "p", "P", "L", "u", "U", "R", "u8", "LR", "uR", "UR", "u8R", "u8L", "_x", "F", "$",
    "a$", "\\u00e9", "and", "bitand",
    "1", "0", "1.5", ".5", "1e", "1E", "0x1p", "0x1P", "1e+5", "0x1p-3", "1_x", "0x1e", "1.", "0x1",
    "'c'", "L'c'", "u'c'", "U'c'", "u8'c'", "'\\n'", "'ab'", "''", "\"s\"", "L\"w\"", "u\"s\"", "U\"s\"", "u8\"t\"",
    "R\"(r)\"", "LR\"(r)\"", "u8R\"(r)\"", "\"s\"_x", "'c'_y", "\"\"",
    "=", "!", ">", "<", "+", "-", "*", "/", "%", "&", "|", "^", ">>", "<<", "~", "&&", "||", "?", ":", ",", "(", ")",
    "==", "!=", ">=", "<=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", ">>=", "<<=", "#", "##", "[", "]", "{",
    "}", ";", "...", "++", "--", "->", ".", "::", "->*", ".*", "@", "<:", ":>", "<%", "%>", "%:", "%:%:",
    "\\", "`", "/**/",
]
IN_ARG = {"(": "LP", ")": "RP", ",": "CM"}
PAIR_PRELUDE = "#define f(x) x\n#define LP (\n#define RP )\n#define CM ,\n"

LISTING = re.compile(r"^(\S+) (.*) (\d+):(\d+) [A-Z-]+$")


def cpp_run(binary, args, path):
    proc = subprocess.run([binary] + args + [path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    return proc.stdout.decode("latin-1")


def token_lines(listing):
    """The (kind, spelling) tokens of a --tokens listing, a list per line."""
    lines = []
    current = None
    for raw in listing.splitlines():
        m = LISTING.match(raw)
        if raw.startswith("# ") or not m or m.group(1) in ("EOF", "PADDING"):
            continue
        if m.group(3) != current:
            lines.append([])
            current = m.group(3)
        lines[-1].append((m.group(1), m.group(2)))
    return lines


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    binary, work, source = sys.argv[1:4]
    args = sys.argv[4:]
    os.makedirs(work, exist_ok=True)
    if source == "--pairs":
        source = os.path.join(work, "pairs.c")
        with open(source, "w", encoding="latin-1") as f:
            f.write(PAIR_PRELUDE)
            for a in PAIR_TOKENS:
                for b in PAIR_TOKENS:
                    f.write("; f(%s)%s ;\n" % (IN_ARG.get(a, a), b))
    printed_path = os.path.join(work, "printed.i")
    printed = cpp_run(binary, ["-P"] + args, source)
    with open(printed_path, "w", encoding="latin-1") as f:
        f.write(printed)
    want = token_lines(cpp_run(binary, ["--tokens"] + args, source))
    got = token_lines(cpp_run(binary, ["--tokens"] + args, printed_path))
    text = [l for l in printed.splitlines() if l.strip()]
    if not len(want) == len(got) == len(text):
        sys.exit("%d source lines with tokens, %d printed lines, %d lines lexed from them" %
                 (len(want), len(text), len(got)))
    bad = 0
    for line, w, g in zip(text, want, got):
        if w != g:
            bad += 1
            print("printed %r\n  want %s\n  got  %s" % (line, w, g))
    print("%d of %d lines lex back as printed" % (len(want) - bad, len(want)))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
