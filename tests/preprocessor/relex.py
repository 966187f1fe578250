#!/usr/bin/env python3
"""Checks that the text cpp-run prints lexes back to the tokens it printed.

    relex.py [--preprocessed] CPP_RUN WORKDIR FILE [ARGS...]
    relex.py CPP_RUN WORKDIR --pairs [ARGS...]

FILE is preprocessed with cpp-run -P ARGS, the printed text is listed with
cpp-run --tokens ARGS, and each printed line must hold the tokens, kind and
spelling, that --tokens ARGS lists for its source line.  --pairs checks a
file written to WORKDIR instead: a line "; f(A)B ;" for every pair of
tokens A and B of the list below, where f(x) expands to x, so that every
pair is printed as the paste rule decides.  The mismatches are printed,
then the count of lines that lex back.

With --preprocessed the printed text is listed with -fpreprocessed ARGS, as
a compiler reads it, knowing no macros, and the whole text must hold the
tokens of the whole source in order (a macro call written over several
lines is printed on one).  Each stretch that differs is printed with the
printed lines it is on."""
import difflib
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
    # The file's suffix gives its language: a C++ dialect in ARGS reads the
    # C source and the printed text as C++.
    if any(re.match(r"-std=(c|zub)\+\+", a) for a in args):
        args = args + ["-x", "c++-cpp-output" if path.endswith(".i") else "c++"]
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


def token_list(listing):
    """The (kind, spelling) tokens of a --tokens listing and their lines."""
    tokens, lines = [], []
    for raw in listing.splitlines():
        m = LISTING.match(raw)
        if raw.startswith("# ") or not m or m.group(1) in ("EOF", "PADDING"):
            continue
        tokens.append((m.group(1), m.group(2)))
        lines.append(int(m.group(3)))
    return tokens, lines


def check_whole(binary, work, source, args):
    printed_path = os.path.join(work, "printed.i")
    printed = cpp_run(binary, ["-P"] + args, source)
    with open(printed_path, "w", encoding="latin-1") as f:
        f.write(printed)
    want, _ = token_list(cpp_run(binary, ["--tokens"] + args, source))
    got, got_lines = token_list(cpp_run(binary, ["--tokens", "-fpreprocessed"] + args, printed_path))
    text = printed.splitlines()
    bad = 0
    matcher = difflib.SequenceMatcher(None, want, got, autojunk=False)
    for op, w1, w2, g1, g2 in matcher.get_opcodes():
        if op == "equal":
            continue
        bad += 1
        # The printed lines of the stretch, or the line where it is missing.
        at = got_lines[g1:g2] or got_lines[max(g1 - 1, 0):g1] or [1]
        shown = text[at[0] - 1:at[-1]] if text else []
        print("printed %r\n  want %s\n  got  %s" % ("\n".join(shown), want[w1:w2], got[g1:g2]))
    print("%d tokens, %d stretches differ" % (len(want), bad))
    sys.exit(1 if bad or not want else 0)


def main():
    whole = len(sys.argv) > 1 and sys.argv[1] == "--preprocessed"
    if whole:
        del sys.argv[1]
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    binary, work, source = sys.argv[1:4]
    args = sys.argv[4:]
    os.makedirs(work, exist_ok=True)
    if whole:
        check_whole(binary, work, source, args)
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
