#!/usr/bin/env python3
"""Runs the cases of a table of cpp-run runs and what they leave behind.

    output-cases.py CPP_RUN TABLE WORKDIR

Each case runs in a directory of its own under WORKDIR that starts with
the same files:

    m.c   #include "h.h" / int main;      h.h   int h;
    e.c   a / #error boom / b             o.i   good old text
    o.d   o.o: old

Every entry of the directory (hidden ones and those in subdirectories
included) is recorded before the run and compared after it, by type,
permission bits and bytes (a link by its target; a FIFO by type alone),
and each case lists what it expects of every entry afterwards:

    = NAME         as it was
    * NAME MODE    changed, now with the permission bits MODE (octal)
    + NAME MODE    new
    - NAME         gone

A table is a sequence of cases; each line is a keyword and its text:

    case NAME       starts a case
    setup CMD       a shell command run in the directory before the
                    record is taken (more than one run in order)
    run CMD         the shell command of the run, in the directory, with
                    $CPP_RUN the path of cpp-run and standard input the
                    null device unless CMD redirects it (with "signal",
                    CMD execs cpp-run, so that the signal reaches it)
    fsize BYTES     the run's file size limit, with SIGXFSZ ignored, so
                    that a write past it fails with EFBIG
    tmpfs SIZE      the directory is a tmpfs of SIZE (a mount option),
                    mounted in a namespace of the case's own; skipped
                    where no tmpfs can be mounted
    mount DIR OPTS  the directory DIR (below the case's directory, made
                    before the setup, or an absolute one such as /tmp) is
                    a tmpfs mounted with the options OPTS in the case's
                    namespace, as for "tmpfs" (more than one in order);
                    skipped where an absolute one holds WORKDIR or
                    CPP_RUN
    user            the run as the user nobody; skipped unless the table
                    runs as root (and, with a mount, unless a mount
                    namespace can be had without a user namespace)
    requires CMD    a shell command that must succeed for the case to run
                    (a tool it needs); skipped otherwise
    signal SIG GLOB [!GLOB2]
                    the run goes on in the background until an entry
                    matching GLOB exists (and, with !GLOB2, none matching
                    GLOB2), then gets signal SIG (INT, TERM, RTMIN, ...);
                    the globs match paths below the directory ("tmp/.x*").
                    The signal goes to the process whose number the
                    entry's name holds as a temporary's does
                    (NAME.PID.N.tmp), so that it reaches cpp-run under a
                    tracer too, else to the run
    closed-stdout   the run's standard output is a pipe nobody reads
    status S        the exit status: a number (default 0), or the name
                    of the signal that ended the run (SIGINT, ...)
    out LINE        the next line of standard output
    err LINE        the next line of standard error ("err *" alone: any
                    standard error, for a backtrace's addresses)
    = NAME, * NAME MODE, + NAME MODE, - NAME
                    the next line of the comparison (above)
    content PATH TEXT   PATH afterwards holds exactly TEXT, in which \\n
                    is a newline and \\\\ a backslash

Outputs are compared whole: the lines given are all the lines expected.
The signals a run gets are in their default state when it starts, as
they are for a user's shell, whatever the test runner ignores.
"""
import fnmatch
import json
import os
import resource
import signal
import stat
import subprocess
import sys
import time

from table_cases import read_cases

FIXTURE = {
    "m.c": b'#include "h.h"\nint main;\n',
    "h.h": b"int h;\n",
    "e.c": b"a\n#error boom\nb\n",
    "o.i": b"good old text\n",
    "o.d": b"o.o: old\n",
}

# The signals whose default action ends a process, as the cases send them.
ENDING = [
    signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE, signal.SIGALRM, signal.SIGUSR1,
    signal.SIGUSR2, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGSEGV, signal.SIGBUS,
    signal.SIGABRT, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS, signal.SIGRTMIN
]

# How long a signal case waits for its entry to appear.
POLL_LIMIT_SECONDS = 60


class Case:
    def __init__(self, name, number):
        self.name = name
        self.number = number
        self.setup = []
        self.run = None
        self.fsize = None
        self.tmpfs = None
        self.mounts = []
        self.requires = []
        self.user = False
        self.signal = None
        self.closed_stdout = False
        self.status = "0"
        self.out = []
        self.err = []
        self.entries = []
        self.contents = []


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "n\\":
            out.append("\n" if text[i + 1] == "n" else "\\")
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def take(case, key, rest, line):
    if key == "setup":
        case.setup.append(rest)
    elif key == "run":
        case.run = rest
    elif key == "fsize":
        case.fsize = int(rest)
    elif key == "tmpfs":
        case.tmpfs = rest
    elif key == "mount":
        where, _, options = rest.partition(" ")
        case.mounts.append((where, options))
    elif key == "requires":
        case.requires.append(rest)
    elif key == "user":
        case.user = True
    elif key == "signal":
        sig, _, globs = rest.partition(" ")
        glob, _, absent = globs.partition(" !")
        case.signal = (getattr(signal, "SIG" + sig), glob, absent or None)
    elif key == "closed-stdout":
        case.closed_stdout = True
    elif key == "status":
        case.status = rest
    elif key == "out":
        case.out.append(rest)
    elif key == "err":
        case.err.append(rest)
    elif key in ("=", "*", "+", "-"):
        case.entries.append(line)
    elif key == "content":
        name, _, text = rest.partition(" ")
        case.contents.append((name, unescape(text)))
    else:
        return False
    return True


def parse(path):
    return read_cases(path, Case, take)


def record(top):
    """Every entry below TOP: its type, permission bits and bytes."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, top)
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                what = ("link", os.readlink(full))
            elif stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    what = ("file", f.read())
            elif stat.S_ISDIR(st.st_mode):
                what = ("dir", None)
            else:
                what = ("other", stat.S_IFMT(st.st_mode))
            entries[rel] = (what, stat.S_IMODE(st.st_mode))
    return entries


def compare(before, after):
    lines = []
    for name in sorted(set(before) | set(after)):
        if name not in after:
            lines.append("- %s" % name)
        elif name not in before:
            lines.append("+ %s %o" % (name, after[name][1]))
        elif before[name] != after[name]:
            lines.append("* %s %o" % (name, after[name][1]))
        else:
            lines.append("= %s" % name)
    return lines


def default_signals():
    """In the child before it runs: the signals as a user's shell has them."""
    for sig in ENDING:
        signal.signal(sig, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def status_text(code):
    if code < 0:
        return signal.Signals(-code).name
    return str(code)


def entry_names(top):
    """The paths of every entry below TOP, relative to it."""
    names = []
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            names.append(os.path.relpath(os.path.join(dirpath, name), top))
    return names


def process_named(path, default):
    """The process number a temporary's name NAME.PID.N.tmp holds."""
    parts = os.path.basename(path).split(".")
    if len(parts) >= 4 and parts[-1] == "tmp" and parts[-3].isdigit():
        return int(parts[-3])
    return default


def run_case(case, cpp_run, directory):
    """Makes the directory, runs the case; the results as a dict."""
    for name, text in FIXTURE.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text)
    for command in case.setup:
        subprocess.run(["sh", "-c", command], cwd=directory, check=True)
    before = record(directory)

    def prepare():
        default_signals()
        if case.fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (case.fsize, case.fsize))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        if case.user:
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

    env = dict(os.environ, CPP_RUN=cpp_run)
    stdout = subprocess.PIPE
    reader = None
    if case.closed_stdout:
        # The reading end goes before the run starts: a write the run
        # made before it went would fill the pipe instead of failing.
        reader, stdout = os.pipe()
        os.close(reader)
    proc = subprocess.Popen(["sh", "-c", case.run], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.PIPE, preexec_fn=prepare)
    if case.closed_stdout:
        os.close(stdout)
    if case.signal is not None:
        sig, glob, absent = case.signal
        deadline = time.monotonic() + POLL_LIMIT_SECONDS
        target = None
        while target is None:
            names = entry_names(directory)
            found = [n for n in names if fnmatch.fnmatch(n, glob)]
            if found and not (absent and any(fnmatch.fnmatch(n, absent) for n in names)):
                # The shell runs the command as its last, in its own place.
                target = process_named(found[0], proc.pid)
                break
            if proc.poll() is not None:
                break
            if time.monotonic() > deadline:
                # A run that never made its temporary fails the case
                # instead of waiting on its FIFO for ever.
                proc.kill()
                break
            time.sleep(0.005)
        if target is not None and proc.poll() is None:
            os.kill(target, sig)
    out, err = proc.communicate()
    after = record(directory)
    contents = {}
    for name, _ in case.contents:
        try:
            with open(os.path.join(directory, name), "rb") as f:
                contents[name] = f.read().decode("utf-8", "replace")
        except OSError as e:
            contents[name] = "<%s>" % e.strerror
    return {
        "status": status_text(proc.returncode),
        "out": (out or b"").decode("utf-8", "replace").splitlines(),
        "err": err.decode("utf-8", "replace").splitlines(),
        "entries": compare(before, after),
        "contents": contents,
    }


def namespace_command():
    """The command that gives a case a mount namespace of its own where a
    tmpfs may be mounted, with whether the users there are the real ones
    (a plain mount namespace, as root) or only root (a user namespace);
    None where neither may be had."""
    found = None
    for command, real_users in ((["unshare", "-m"], True), (["unshare", "-Urm"], False)):
        if command == ["unshare", "-m"] and os.geteuid() != 0:
            continue
        probe = command + ["sh", "-c", "mount -t tmpfs -o size=64k tmpfs /tmp"]
        try:
            done = subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if done.returncode == 0:
            found = (command, real_users)
            break
    return found


def run_in_tmpfs(namespace, case_index, table, cpp_run, directory):
    """The case in a mount namespace of its own, with its tmpfs mounts."""
    command = namespace + [
        sys.executable, os.path.abspath(__file__), "--in-tmpfs", str(case_index), table, cpp_run, directory
    ]
    done = subprocess.run(command, stdout=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def hidden_mount(case, paths):
    """The absolute mount point of CASE that would hide one of PATHS (the
    case's directory, cpp-run) in its namespace, or None."""
    for where, _ in case.mounts:
        if not os.path.isabs(where):
            continue
        point = os.path.realpath(where)
        for path in paths:
            real = os.path.realpath(path)
            if real == point or real.startswith(point.rstrip("/") + "/"):
                return where
    return None


def requirements_met(case):
    for command in case.requires:
        done = subprocess.run(["sh", "-c", command], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            return False
    return True


def check(case, results):
    problems = []
    compared = [("status", [case.status], [results["status"]]), ("standard output", case.out, results["out"]),
                ("standard error", case.err, results["err"]), ("entries", case.entries, results["entries"])]
    for what, expected, actual in compared:
        if expected == ["*"] and what == "standard error":
            continue
        if expected != actual:
            problems.append("%s: expected\n    %s\n  got\n    %s" % (what, "\n    ".join(expected),
                                                                    "\n    ".join(actual)))
    for name, text in case.contents:
        if results["contents"].get(name) != text:
            problems.append("content of %s: expected %r, got %r" % (name, text, results["contents"].get(name)))
    return problems


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--in-tmpfs":
        index, table, cpp_run, directory = int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
        case = parse(table)[index]
        if case.tmpfs is not None:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + case.tmpfs, "tmpfs", directory], check=True)
        for where, options in case.mounts:
            place = os.path.join(directory, where)
            os.makedirs(place, exist_ok=True)
            subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", place], check=True)
        os.umask(0o022)
        json.dump(run_case(case, cpp_run, directory), sys.stdout)
        return 0
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cpp_run, table, workdir = sys.argv[1:]
    os.umask(0o022)
    cases = parse(table)
    namespace = False
    failures = 0
    for index, case in enumerate(cases):
        directory = os.path.join(workdir, "case%d" % index)
        os.makedirs(directory)
        if case.user and os.geteuid() != 0:
            print("skipped (not run as root): %s" % case.name)
            continue
        if not requirements_met(case):
            print("skipped (a requirement not met): %s" % case.name)
            continue
        if case.tmpfs is not None or case.mounts:
            if namespace is False:
                namespace = namespace_command()
            if namespace is None:
                print("skipped (no tmpfs may be mounted): %s" % case.name)
                continue
            command, real_users = namespace
            if case.user and not real_users:
                print("skipped (no mount namespace with the real users): %s" % case.name)
                continue
            hiding = hidden_mount(case, [directory, cpp_run])
            if hiding is not None:
                print("skipped (a tmpfs on %s would hide the test's files): %s" % (hiding, case.name))
                continue
            results = run_in_tmpfs(command, index, table, cpp_run, directory)
        else:
            results = run_case(case, cpp_run, directory)
        problems = check(case, results)
        if problems:
            failures += 1
            print("FAIL %s:%d: %s" % (table, case.number, case.name))
            for p in problems:
                print("  " + p)
    print("%d cases, %d failed" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
