"""Reads the case tables of the preprocessor's test scripts.

A table is a sequence of cases; each line is a keyword and its text, and
a "case NAME" line starts the next case.  Blank lines and lines that begin
with "#" are passed over.
"""
import sys


def read_cases(path, new_case, take):
    """The cases of the table at PATH.  NEW_CASE(NAME, NUMBER) makes the
    case that the line NUMBER starts; TAKE(CASE, KEY, TEXT, LINE) reads any
    other line into CASE, false for a keyword it does not know."""
    cases = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            key, _, rest = line.partition(" ")
            if key == "case":
                cases.append(new_case(rest, number))
            elif not cases:
                sys.exit("%s:%d: text before the first case" % (path, number))
            elif not take(cases[-1], key, rest, line):
                sys.exit("%s:%d: unknown keyword %r" % (path, number, key))
    return cases
