#!/usr/bin/env python3
"""Runs the cases of a spec table through spec-expand.

    run-table.py SPEC_EXPAND STANDIN TABLE WORKDIR

A table is a sequence of cases; each line is a keyword and its text:

    case NAME          starts a case
    env NAME=VALUE     environment of the run (PATH and TMPDIR are set)
    file PATH TEXT     creates PATH (relative to the case directory) holding
                       TEXT and a newline; "file PATH" alone creates it empty
    dir PATH, fifo PATH
    run ARGS...        the arguments of spec-expand, split as a shell does
    out LINE           the next line of standard output
    outre REGEX        the next line of standard output matches REGEX
    err LINE           the next line of standard error
    errre REGEX        the next line of standard error matches REGEX
    errhas REGEX       some line of standard error matches REGEX; a case
                       with errhas lines compares standard error no further
    status N           the exit status (default 0)
    exists PATH, gone PATH
    keep-tmp           the temporary directory need not end empty
    loghas LINE, lognot LINE
                       a line of the stand-ins' log (STANDIN_LOG) is there,
                       or is not
    logcount N TEXT    that many log lines contain TEXT
    filere PATH REGEX  a line of PATH matches REGEX

In ARGS, TEXT and LINE, {T} is the case directory, {NL} a newline, {TAB} a
tab and {SQ} an apostrophe.  Every output is compared whole: the lines
given are all the lines expected.  Temporary-file names in outputs and in
the log are replaced by TMP1, TMP2, ... in order of first appearance, so
that a table can say which commands share a file.

Each case gets a fresh directory under WORKDIR holding bin/ (the stand-ins, under the
names the specs run) and tmp/ (the TMPDIR of the run).
"""
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from table_kit import Names, case_lines, diff, lines_match, report, run_table  # noqa: E402

TOOLS = ["weltoplus", "welto", "kelvo", "ostrel", "as", "havrot", "ld", "trubo", "tembra"]


def expand(text, case_dir):
    return (text.replace("{T}", case_dir).replace("{NL}", "\n")
            .replace("{TAB}", "\t").replace("{SQ}", "'"))


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.env = {}
        self.files = []
        self.args = None
        self.out = []
        self.err = []
        self.status = 0
        self.exists = []
        self.gone = []
        self.keep_tmp = False
        self.loghas = []
        self.lognot = []
        self.logcount = []
        self.filere = []
        self.errhas = []


def parse(path):
    cases = []
    for case, number, key, rest in case_lines(path, Case, cases):
        if key == "env":
            name, _, value = rest.partition("=")
            case.env[name] = value
        elif key in ("file", "dir", "fifo"):
            name, _, text = rest.partition(" ")
            case.files.append((key, name, text))
        elif key == "run":
            case.args = rest
        elif key == "out":
            case.out.append((False, rest))
        elif key == "outre":
            case.out.append((True, rest))
        elif key == "err":
            case.err.append((False, rest))
        elif key == "errhas":
            case.errhas.append(rest)
        elif key == "errre":
            case.err.append((True, rest))
        elif key == "status":
            case.status = int(rest)
        elif key == "exists":
            case.exists.append(rest)
        elif key == "gone":
            case.gone.append(rest)
        elif key == "keep-tmp":
            case.keep_tmp = True
        elif key == "loghas":
            case.loghas.append(rest)
        elif key == "lognot":
            case.lognot.append(rest)
        elif key == "filere":
            name, _, regex = rest.partition(" ")
            case.filere.append((name, regex))
        elif key == "logcount":
            count, _, text = rest.partition(" ")
            case.logcount.append((int(count), text))
        else:
            sys.exit("%s:%d: unknown keyword %r" % (path, number, key))
    return cases


def no_core_files():
    # Stand-ins that die of SIGQUIT or SIGSEGV leave no core behind.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run_case(case, spec_expand, standin, work, path):
    case_dir = os.path.join(work, re.sub(r"[^A-Za-z0-9_.-]", "_", case.name))
    shutil.rmtree(case_dir, ignore_errors=True)
    os.makedirs(os.path.join(case_dir, "bin"))
    tmp = expand(case.env.get("TMPDIR", "{T}/tmp"), case_dir)
    os.makedirs(tmp)
    for tool in TOOLS:
        os.symlink(standin, os.path.join(case_dir, "bin", tool))
    for kind, name, text in case.files:
        target = os.path.join(case_dir, expand(name, case_dir))
        if kind == "dir":
            os.makedirs(target, exist_ok=True)
        elif kind == "fifo":
            os.mkfifo(target)
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8") as f:
                f.write(expand(text, case_dir) + "\n" if text else "")

    env = dict(os.environ)
    env["PATH"] = os.path.join(case_dir, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["TMPDIR"] = tmp
    env["STANDIN_LOG"] = os.path.join(case_dir, "log")
    for name, value in case.env.items():
        env[name] = expand(value, case_dir)

    args = [expand(a, case_dir) for a in shlex.split(case.args)]
    # A group of its own, so that a hung run takes its children with it.
    proc = subprocess.Popen([spec_expand] + args, cwd=case_dir, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=no_core_files, start_new_session=True)
    try:
        stdout, stderr = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        stdout, stderr = proc.communicate()
        stderr += b"\n(timed out)"
    names = Names(tmp)
    out = names(stdout.decode("utf-8", "replace")).splitlines()
    err = names(stderr.decode("utf-8", "replace")).splitlines()
    log = []
    if os.path.exists(env["STANDIN_LOG"]):
        with open(env["STANDIN_LOG"], encoding="utf-8", errors="replace") as f:
            log = names(f.read()).splitlines()

    problems = []
    want_out = [(is_re, expand(l, case_dir)) for is_re, l in case.out]
    want_err = [(is_re, expand(l, case_dir)) for is_re, l in case.err]
    if not lines_match(want_out, out):
        problems.append(diff("stdout", [w for _, w in want_out], out))
    for regex in case.errhas:
        if not any(re.fullmatch(expand(regex, case_dir), l) for l in err):
            problems.append("no line of stderr matches %s; it holds:\n  %s" % (regex, "\n  ".join(err)))
    if case.errhas:
        pass
    elif not lines_match(want_err, err):
        problems.append(diff("stderr", [w for _, w in want_err], err))
    if proc.returncode != case.status:
        problems.append("status %d, expected %d" % (proc.returncode, case.status))
    for name in case.exists:
        if not os.path.lexists(os.path.join(case_dir, expand(name, case_dir))):
            problems.append("%s does not exist" % name)
    for name in case.gone:
        if os.path.lexists(os.path.join(case_dir, expand(name, case_dir))):
            problems.append("%s still exists" % name)
    if not case.keep_tmp and os.listdir(tmp):
        problems.append("left in TMPDIR: %s" % " ".join(sorted(os.listdir(tmp))))
    for line in case.loghas:
        if expand(line, case_dir) not in log:
            problems.append("log lacks: %s" % line)
    for line in case.lognot:
        if expand(line, case_dir) in log:
            problems.append("log has: %s" % line)
    for count, text in case.logcount:
        got = sum(1 for l in log if expand(text, case_dir) in l)
        if got != count:
            problems.append("log has %d lines with %r, expected %d" % (got, text, count))
    for name, regex in case.filere:
        target = os.path.join(case_dir, expand(name, case_dir))
        lines = []
        if os.path.exists(target):
            with open(target, encoding="utf-8", errors="replace") as f:
                lines = names(f.read()).splitlines()
        if not any(re.fullmatch(expand(regex, case_dir), l) for l in lines):
            problems.append("no line of %s matches %s; it holds:\n  %s"
                            % (name, regex, "\n  ".join(lines)))
    return report(case, path, problems, log)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: run-table.py SPEC_EXPAND STANDIN TABLE WORKDIR")
    spec_expand, standin, table, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    run_table(parse(table), lambda c: run_case(c, spec_expand, standin, work, table))


if __name__ == "__main__":
    main()
