# The patch an edit context prints, applied by patch(1) to a copy of the
# file, must give the content the context reports, byte for byte, with no
# fuzz and no offset (either would hide a wrong header or a missing
# no-newline marker); and that content must be what applying the hints
# by hand gives.  Random small files (empty lines, one line, no final
# newline) and random non-overlapping hints: insertions, replacements,
# removals, whole lines (also a bare newline), edits of the last line.
#
#   patch_oracle.py DIAGTOOL [CASES]
import os
import random
import shutil
import subprocess
import sys
import tempfile

DIAGTOOL = os.path.abspath(sys.argv[1])
CASES = int(sys.argv[2]) if len(sys.argv) > 2 else 300
PATCH = shutil.which("patch")
if PATCH is None:
    sys.exit("patch_oracle: patch(1) is needed (Debian package patch)")

CHARS = "ab;(x)=c"


def random_text(rng, n):
    return "".join(rng.choice(CHARS) for _ in range(n))


def make_case(rng):
    n_lines = rng.choice([0, 1, 1, 2, 3, 4, 6])
    lines = []
    for _ in range(n_lines):
        lines.append("" if rng.random() < 0.2 else random_text(rng, rng.randint(1, 8)))
    # An empty last line exists only when a newline ends it.
    final_newline = n_lines == 0 or lines[-1] == "" or rng.random() < 0.6
    text = "\n".join(lines) + ("\n" if final_newline and n_lines else "")
    hints = []  # (line, kind, start, next, text)
    for line in range(1, n_lines + 1):
        length = len(lines[line - 1])
        if rng.random() < 0.3:
            hints.append((line, "line", 1, 1, rng.choice(["\n", random_text(rng, 3) + "\n"])))
        # Column hints on this line, kept apart by at least one column.
        col = 1
        while col <= length + 1 and rng.random() < 0.6:
            start = rng.randint(col, length + 1)
            kind = rng.choice(["insert", "replace", "remove"])
            if kind == "insert" or start == length + 1:
                hints.append((line, "insert", start, start, random_text(rng, rng.randint(1, 3))))
                col = start + 2
            else:
                nxt = rng.randint(start + 1, length + 1)
                body = "" if kind == "remove" else random_text(rng, rng.randint(1, 4))
                hints.append((line, kind, start, nxt, body))
                col = nxt + 1
    rng.shuffle(hints)
    return lines, text, final_newline, hints


def expected_content(lines, final_newline, hints):
    out = []
    for number, line in enumerate(lines, 1):
        mine = [h for h in hints if h[0] == number]
        before = [h[4][:-1] for h in mine if h[1] == "line"]
        edits = sorted((h for h in mine if h[1] != "line"), key=lambda h: -h[2])
        for _, kind, start, nxt, body in edits:
            line = line[: start - 1] + body + line[nxt - 1 :]
        out.extend(before)
        out.append(line)
    if not lines:
        return ""
    return "\n".join(out) + ("\n" if final_newline else "")


def script_for(lines, hints):
    s = ["enter f.c 1"]
    for number, line in enumerate(lines, 1):
        s.append("line %d" % number)
        for col in range(1, len(line) + 2):
            s.append("l%dc%d = col %d" % (number, col, col))
    # A further line keeps the last line's columns inside the map.
    s.append("line %d" % (len(lines) + 1))
    s.append("edit-context")
    for line, kind, start, nxt, body in hints:
        at = "l%dc%d" % (line, start)
        esc = body.replace("\\", "\\\\").replace("\n", "\\n")
        if kind in ("insert", "line"):
            s.append("fixit insert-before at %s %s" % (at, esc))
        elif kind == "replace":
            s.append("fixit replace range %s l%dc%d %s" % (at, line, nxt - 1, esc))
        else:
            s.append("fixit remove range %s l%dc%d" % (at, line, nxt - 1))
        s.append("error %s hint" % at)
    s.append("missing-newline @patch")
    s.append("patch names")
    s.append("missing-newline @content")
    s.append("content f.c")
    return "\n".join(s) + "\n"


def run_case(seed, work):
    rng = random.Random(seed)
    lines, text, final_newline, hints = make_case(rng)
    case_dir = os.path.join(work, "case")
    copy_dir = os.path.join(work, "copy")
    for d in (case_dir, copy_dir):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    for d in (case_dir, copy_dir):
        with open(os.path.join(d, "f.c"), "wb") as f:
            f.write(text.encode())
    with open(os.path.join(case_dir, "script.txt"), "w") as f:
        f.write(script_for(lines, hints))
    r = subprocess.run([DIAGTOOL, "-script=script.txt"], cwd=case_dir, capture_output=True)
    if r.returncode != 0:
        return "diagtool failed: %r" % r.stderr
    out = r.stdout.decode()
    m1 = "missing-newline @patch: 0\n"
    m2 = "missing-newline @content: 0\n"
    patch_text = out[out.index(m1) + len(m1) : out.index(m2)]
    content = out[out.index(m2) + len(m2) :]
    want = expected_content(lines, final_newline, hints)
    if content != want:
        return "content %r, expected %r" % (content, want)
    if patch_text == "":
        return None if content == text else "no patch for a changed file"
    with open(os.path.join(work, "fix.patch"), "w") as f:
        f.write(patch_text)
    p = subprocess.run(
        [PATCH, "-p0", "--no-backup-if-mismatch", "--reject-file=-", "-i", os.path.join(work, "fix.patch")],
        cwd=copy_dir,
        capture_output=True,
    )
    report = (p.stdout + p.stderr).decode()
    if p.returncode != 0:
        return "patch failed (%d): %s\n%s" % (p.returncode, report, patch_text)
    if "fuzz" in report or "offset" in report:
        return "patch needed fuzz or an offset: %s\n%s" % (report, patch_text)
    with open(os.path.join(copy_dir, "f.c"), "rb") as f:
        patched = f.read().decode()
    if patched != content:
        return "patched %r, content %r\n%s" % (patched, content, patch_text)
    return None


def main():
    work = tempfile.mkdtemp(prefix="xol-patch-oracle-")
    failures = 0
    try:
        for seed in range(CASES):
            err = run_case(seed, work)
            if err:
                failures += 1
                print("seed %d: %s" % (seed, err))
                if failures > 5:
                    break
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit(1)
    print("patch_oracle: %d cases" % CASES)


main()
