#!/usr/bin/env python3
"""Runs the cases of a cpp-run table.

    run-table.py CPP_RUN TABLE WORKDIR [--extra=ARGS] [--memory-mb=N]

--extra adds ARGS (split as a shell does) after every case's own
arguments, so that one table runs in several modes.  --memory-mb bounds
each run's memory, so that a run that grows without end fails at once
instead of filling the machine: the address space under a plain build,
the resident size under the sanitizers (whose shadow memory needs a large
address space).

A table is a sequence of cases; each line is a keyword and its text:

    case NAME      starts a case
    run ARGS...    the arguments of cpp-run before the input file, split as
                   a shell does
    line TEXT      the next line of the input file (the file ends in a
                   newline after its last line; a case without lines has
                   an empty file)
    bytes HEX      the whole input file instead, in hexadecimal
    file PATH      PATH as the input file instead of a written one (a
                   device, say); its name is not replaced by FILE
    out LINE       the next line of standard output
    err LINE       the next line of standard error
    status N       the exit status (default 0, or 1 when an "err" line
                   says "error:")

In TEXT and LINE, {xHH} is the byte HH and {SP} a blank.  Outputs are
compared whole: the lines given are all the lines expected.
"""
import os
import re
import resource
import shlex
import subprocess
import sys

from table_cases import read_cases


def expand(text):
    text = text.replace("{SP}", " ")
    return re.sub(rb"\{x([0-9a-fA-F]{2})\}", lambda m: bytes([int(m.group(1), 16)]), text.encode("utf-8"))


class Case:
    def __init__(self, name, number):
        self.name = name
        self.number = number
        self.args = []
        self.lines = []
        self.bytes = None
        self.file = None
        self.out = []
        self.err = []
        self.status = None


def take(case, key, rest, line):
    if key == "run":
        case.args = shlex.split(rest)
    elif key == "line":
        case.lines.append(expand(rest))
    elif key == "bytes":
        case.bytes = bytes.fromhex(rest)
    elif key == "file":
        case.file = rest
    elif key == "out":
        case.out.append(expand(rest))
    elif key == "err":
        case.err.append(expand(rest))
    elif key == "status":
        case.status = int(rest)
    else:
        return False
    return True


def parse(path):
    return read_cases(path, Case, take)


def run_case(cpp_run, case, work, extra, memory_mb):
    name = os.path.join(work, "case%d.txt" % case.number)
    with open(name, "wb") as f:
        if case.bytes is not None:
            f.write(case.bytes)
        else:
            f.write(b"".join(l + b"\n" for l in case.lines))
    path = case.file or name
    env = None
    limit = None
    if memory_mb:
        if "ASAN_OPTIONS" in os.environ:
            env = dict(os.environ)
            env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + ":hard_rss_limit_mb=%d" % memory_mb
        else:
            def limit():
                resource.setrlimit(resource.RLIMIT_AS, (memory_mb << 20, memory_mb << 20))
    proc = subprocess.run([cpp_run] + case.args + extra + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60, env=env, preexec_fn=limit)
    status = case.status
    if status is None:
        status = 1 if any(b" error: " in l for l in case.err) else 0
    problems = []
    out = proc.stdout.replace(name.encode(), b"FILE").splitlines()
    err = proc.stderr.replace(name.encode(), b"FILE").splitlines()
    if out != case.out:
        problems.append("stdout:\n  want %s\n  got  %s" % (case.out, out))
    if err != case.err:
        problems.append("stderr:\n  want %s\n  got  %s" % (case.err, err))
    if proc.returncode != status:
        problems.append("status: want %d, got %d" % (status, proc.returncode))
    return problems


def main():
    args = []
    extra = []
    memory_mb = 0
    for arg in sys.argv[1:]:
        flag, _, value = arg.partition("=")
        if flag == "--extra":
            extra = shlex.split(value)
        elif flag == "--memory-mb":
            memory_mb = int(value)
        elif arg.startswith("--"):
            sys.exit(__doc__)
        else:
            args.append(arg)
    if len(args) != 3:
        sys.exit(__doc__)
    cpp_run, table, work = args
    os.makedirs(work, exist_ok=True)
    failed = 0
    cases = parse(table)
    for case in cases:
        problems = run_case(cpp_run, case, work, extra, memory_mb)
        if problems:
            failed += 1
            print("FAIL %s:%d: %s" % (table, case.number, case.name))
            for p in problems:
                print("  " + p)
    print("%d of %d cases passed" % (len(cases) - failed, len(cases)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
