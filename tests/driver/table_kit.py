"""What the driver's table runners share: the reading of a table, stable
names for temporary files, the comparison of output lines, and the report
of a case.

Both runners put this folder on sys.path and import it.
"""
import re
import sys


def case_lines(path, new_case, cases):
    """Reads the table at PATH: each "case NAME" line appends
    new_case(NAME, line number) to CASES; every other line that is neither
    blank nor a comment is yielded as (case, line number, keyword, rest)."""
    case = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            key, _, rest = line.partition(" ")
            if key == "case":
                case = new_case(rest, number)
                cases.append(case)
                continue
            if case is None:
                sys.exit("%s:%d: text before the first case" % (path, number))
            yield case, number, key, rest


class Names:
    """Gives each temporary-file name a stable placeholder."""

    def __init__(self, tmp):
        self.pattern = re.compile(re.escape(tmp) + r"/cc[A-Za-z0-9]{6}")
        self.names = {}

    def __call__(self, text):
        def repl(m):
            name = m.group(0)
            if name not in self.names:
                self.names[name] = "TMP%d" % (len(self.names) + 1)
            return self.names[name]
        return self.pattern.sub(repl, text)


def lines_match(want, got):
    """WANT is a list of (is_regex, text), GOT of lines."""
    return len(want) == len(got) and all(
        re.fullmatch(w, g) if is_re else w == g for (is_re, w), g in zip(want, got))


def diff(what, want, got):
    lines = ["%s differs:" % what]
    lines += ["  expected: %s" % l for l in want] or ["  expected nothing"]
    lines += ["  got:      %s" % l for l in got] or ["  got nothing"]
    return "\n".join(lines)


def report(case, path, problems, log):
    """Prints the verdict on CASE (with name and line) of the table at
    PATH; true when it passed."""
    if problems:
        print("FAIL %s (%s:%d)" % (case.name, path, case.line))
        for p in problems:
            print("  " + p.replace("\n", "\n  "))
        print("  log:\n    " + "\n    ".join(log))
        return False
    print("ok   %s" % case.name)
    return True


def run_table(cases, run_case):
    """Runs every case; ends the process with a failure when any failed."""
    failed = [c.name for c in cases if not run_case(c)]
    if failed:
        raise SystemExit("%d failed: %s" % (len(failed), ", ".join(failed)))
