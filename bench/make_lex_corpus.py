#!/usr/bin/env python3
"""Writes the lexer benchmark's corpus: C text without directives.

    make_lex_corpus.py OUTPUT [MEGABYTES]

The C library's headers under /usr/include (the top level, sys/ and
bits/), read in name order, with every directive line and the lines that
continue it removed, concatenated and repeated to MEGABYTES (default 40)
megabytes, then cut back to the last line end that lies outside every
comment and literal: the corpus ends as a complete file would, not inside
a comment that the lexer would report unterminated.  The last byte is a
newline.
"""
import bisect
import glob
import os
import re
import sys

# What a line end can lie inside, in the order the lexer meets them: a
# block comment (to the end of the text when unterminated), a line comment
# (continued by backslash-newline), a string or character literal, or
# nothing (a bare newline).
LEXEME = re.compile(rb"/\*.*?(?:\*/|\Z)|//(?:\\.|[^\\\n])*|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'|\n",
                    re.DOTALL)


def directive_free(text):
    out = []
    continuing = False
    for line in text.split("\n"):
        in_directive = continuing or line.lstrip(" \t").startswith("#")
        continuing = in_directive and line.endswith("\\")
        if not in_directive:
            out.append(line)
    return "\n".join(out) + "\n"


def line_ends_outside(text):
    """Offsets just after each newline of text that lies outside comments
    and literals, in order."""
    return [m.end() for m in LEXEME.finditer(text) if m.group() == b"\n"]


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
    # Cut at its last clean line end, the unit leaves no comment open, so
    # every copy of it starts outside one.
    ends = line_ends_outside(unit)
    unit = unit[:ends[-1]] if ends else b""
    if not unit:
        unit = b"int main (void) { return 0; }\n"
        ends = [len(unit)]
    copies, rest = divmod(want, len(unit))
    cut = ends[bisect.bisect_right(ends, rest) - 1] if rest >= ends[0] else 0
    out = unit * copies + unit[:cut]
    if not out:
        out = unit
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out)
    os.replace(tmp, sys.argv[1])


if __name__ == "__main__":
    main()
