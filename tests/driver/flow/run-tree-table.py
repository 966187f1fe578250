#!/usr/bin/env python3
"""Runs the cases of a table through the driver of an installation tree.

    run-tree-table.py ROOT SENTINELS TABLE WORKDIR

ROOT is a tree made by make-install-tree (as it printed it), SENTINELS the
folder of sentinel programs that is the runs' whole PATH.  Each case gets
WORKDIR/NAME/work (the current directory of the run) and WORKDIR/NAME/tmp
(its TMPDIR); the stand-ins log to WORKDIR/NAME/log.  Each line of a case
is a keyword and its text:

    case NAME          starts a case
    file PATH TEXT     creates PATH (under work/) holding TEXT and a newline
    dir PATH           creates a directory
    hardlink NEW OLD   makes NEW another name of OLD
    env NAME=VALUE     environment of the run (beside PATH, LANG, LC_ALL,
                       TMPDIR, STANDIN_LOG and the sanitizer settings)
    run ARGS...        the driver's arguments, split as a shell does
    kill SIG N [group] once N stand-ins have logged that they sleep, SIG
                       goes to the driver alone (with "group", to the
                       driver's whole process group); each of them must be
                       gone by the time the driver has ended, and work/ and
                       TMPDIR must stay as they are a little later
    stop               the sleeping stand-ins are stopped (SIGSTOP) before
                       the kill
    then SIG           a second signal to the driver alone, once it handles
                       the first (a stand-in that ignores it logged the
                       SIGCONT the driver sends then), while the stand-ins
                       still run
    ignore SIG         the driver starts with SIG ignored
    err LINE           the next line of standard error
    errre REGEX        the same, a regular expression
    status S           0, another number, or SIGTERM and the like for a
                       death by a signal (default 0)
    files NAMES...     what work/ holds afterwards, directories with a
                       trailing '/' (default: nothing but the case's own
                       files and directories)
    tmp NAMES...       what TMPDIR holds afterwards (default: nothing)
    link WORDS...      the files the link command read, outside the tree,
                       in order, each as NAME<SOURCE: the inputs it was
                       made from, traced through the log (default: no link
                       ran)
    argv WORDS...      the next program the run started, as its argument
                       vector, argv[0] first, the tree's root written R;
                       a case with argv lines names every program that
                       started, in order (default: not checked)
    made PATH SOURCE   the file PATH was last written from SOURCE
    content PATH LINE  the first line of PATH

Standard output must be empty and standard error is compared whole, and
no program may read the file it writes.
Temporary-file names are replaced by TMP1, TMP2, ... in order of first
appearance, in the messages, the listings and the traces alike.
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
import time

WAIT_SECONDS = 60
# How long a driver may take to pass the first signal on, however loaded
# the machine.
HANDLER_SECONDS = 10


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.setup = []
        self.env = {}
        self.args = None
        self.kill = None
        self.group = False
        self.stop = False
        self.then = None
        self.ignore = []
        self.err = []
        self.status = "0"
        self.files = None
        self.tmp = []
        self.link = None
        self.argv = None
        self.made = []
        self.content = []


def parse(path):
    cases = []
    for case, number, key, rest in case_lines(path, Case, cases):
        if key in ("file", "dir", "hardlink"):
            name, _, text = rest.partition(" ")
            case.setup.append((key, name, text))
        elif key == "env":
            name, _, value = rest.partition("=")
            case.env[name] = value
        elif key == "run":
            case.args = shlex.split(rest)
        elif key == "kill":
            words = rest.split()
            case.kill = (getattr(signal, words[0]), int(words[1]))
            case.group = words[2:] == ["group"]
        elif key == "stop":
            case.stop = True
        elif key == "then":
            case.then = getattr(signal, rest)
        elif key == "ignore":
            case.ignore.append(getattr(signal, rest))
        elif key == "err":
            case.err.append((False, rest))
        elif key == "errre":
            case.err.append((True, rest))
        elif key == "status":
            case.status = rest
        elif key == "files":
            case.files = rest.split()
        elif key == "tmp":
            case.tmp = rest.split()
        elif key == "link":
            case.link = rest.split()
        elif key == "argv":
            case.argv = (case.argv or []) + [" ".join(rest.split())]
        elif key == "made":
            name, _, source = rest.partition(" ")
            case.made.append((name, source))
        elif key == "content":
            name, _, text = rest.partition(" ")
            case.content.append((name, text))
        else:
            sys.exit("%s:%d: unknown keyword %r" % (path, number, key))
    return cases


RECORD = re.compile(r"([a-z]+): (read (.*?): .*|wrote (.*)|exit -?[0-9]+|signal [0-9]+)$")


def end_records(log):
    """The stand-ins' end records in log order: (tool, names read, name
    written or None).  Each record is one write, so its lines are
    together even when pipeline stages ran at once."""
    events = []
    reads, wrote = [], None
    for line in log:
        m = RECORD.match(line)
        if not m:
            continue
        if m.group(3) is not None:
            reads.append(m.group(3))
        elif m.group(4) is not None:
            wrote = m.group(4)
        else:
            events.append((m.group(1), reads, wrote))
            reads, wrote = [], None
    return events


START = re.compile(r"([a-z]+): (argv\[0\]|arg)=(.*)$")


def started(log, root):
    """The argument vectors of the stand-ins' start records in log order,
    each as one line of words, the tree's root written R.  A start record
    is one write, so its lines are together."""
    starts = []
    for line in log:
        m = START.match(line)
        if not m:
            continue
        word = m.group(3).replace(root, "R")
        if m.group(2) == "argv[0]":
            starts.append([word])
        elif starts:
            starts[-1].append(word)
    return [" ".join(words) for words in starts]


def sources(events, name, before, root):
    """The inputs NAME, as read by the event at index BEFORE, came from."""
    for k in range(before - 1, -1, -1):
        tool, reads, wrote = events[k]
        if wrote == name:
            found = set()
            for r in reads:
                if not r.startswith(root + "/"):
                    found |= sources(events, r, k, root)
            return found
    return {name}


def listing(top):
    names = []
    for dirpath, dirnames, filenames in os.walk(top):
        rel = os.path.relpath(dirpath, top)
        prefix = "" if rel == "." else rel + "/"
        names += [prefix + d + "/" for d in dirnames]
        names += [prefix + f for f in filenames]
    return sorted(names)


# The signals whose default action ends a process and that it can catch.
ENDING_SIGNALS = (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE, signal.SIGQUIT,
                  signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGXFSZ,
                  signal.SIGVTALRM, signal.SIGPROF, signal.SIGPOLL, signal.SIGPWR, signal.SIGSTKFLT)


def reset_signals(ignore=()):
    # The test runner may itself ignore some: start from a known state.
    for sig in ENDING_SIGNALS:
        signal.signal(sig, signal.SIG_IGN if sig in ignore else signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    # The signals that dump core must leave no core file in work/.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def sleeping_pids(log_path):
    if not os.path.exists(log_path):
        return []
    with open(log_path, encoding="utf-8", errors="replace") as f:
        return [int(m.group(1)) for m in re.finditer(r": sleeping pid=([0-9]+)$", f.read(), re.M)]


def continued(log_path):
    """Whether a stand-in that ignores a signal logged a SIGCONT, which the
    driver sends only from its signal handler."""
    with open(log_path, encoding="utf-8", errors="replace") as f:
        return re.search(r"^[a-z]+: continued$", f.read(), re.M) is not None


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def wait_or_kill(proc, problems):
    """The driver's output once it ends; after WAIT_SECONDS its process
    group is killed and the run counts as timed out."""
    try:
        return proc.communicate(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        problems.append("timed out")
        os.killpg(proc.pid, signal.SIGKILL)
        return proc.communicate()


def run_case(case, root, sentinels, work_root, path):
    case_dir = os.path.join(work_root, re.sub(r"[^A-Za-z0-9_.-]", "_", case.name))
    shutil.rmtree(case_dir, ignore_errors=True)
    work = os.path.join(case_dir, "work")
    tmp = os.path.join(case_dir, "tmp")
    log_path = os.path.join(case_dir, "log")
    os.makedirs(work)
    os.makedirs(tmp)
    made_here = []
    for kind, name, text in case.setup:
        target = os.path.join(work, name)
        if kind == "dir":
            os.makedirs(target, exist_ok=True)
            made_here.append(name.rstrip("/") + "/")
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if kind == "hardlink":
            os.link(os.path.join(work, text), target)
        else:
            with open(target, "w", encoding="utf-8") as f:
                f.write(text + "\n")
        made_here.append(name)

    env = {"PATH": sentinels, "LANG": "C", "LC_ALL": "C", "TMPDIR": tmp, "STANDIN_LOG": log_path}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(case.env)

    problems = []
    # A session of its own, so that whatever is left can be ended at once.
    proc = subprocess.Popen([os.path.join(root, "bin", "xolxx")] + case.args, cwd=work, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True, preexec_fn=lambda: reset_signals(case.ignore))
    pids = []
    try:
        if case.kill is not None:
            sig, count = case.kill
            deadline = time.time() + WAIT_SECONDS
            while len(pids) < count and proc.poll() is None and time.time() < deadline:
                time.sleep(0.01)
                pids = sleeping_pids(log_path)
            if len(pids) < count:
                problems.append("%d of %d stand-ins slept" % (len(pids), count))
            else:
                if case.stop:
                    for pid in pids:
                        os.kill(pid, signal.SIGSTOP)
                os.kill(-proc.pid if case.group else proc.pid, sig)
                if case.then is not None:
                    # Once the first signal is being handled: both pending
                    # at once, the lower-numbered would come first.
                    handled_by = time.time() + HANDLER_SECONDS
                    while not continued(log_path) and proc.poll() is None and time.time() < handled_by:
                        time.sleep(0.01)
                    if not continued(log_path):
                        problems.append("no stand-in was continued after the first signal")
                    if not any(alive(pid) for pid in pids):
                        problems.append("no stand-in ran at the second signal")
                    if proc.poll() is None:
                        os.kill(proc.pid, case.then)
                    else:
                        problems.append("the driver ended before the second signal")
        stdout, stderr = wait_or_kill(proc, problems)
        for pid in pids:
            if alive(pid):
                problems.append("stand-in %d still runs after the driver ended" % pid)
        if case.kill is not None:
            # What a child of a dead driver would still write shows later.
            before = (listing(work), listing(tmp))
            time.sleep(0.3)
            if (listing(work), listing(tmp)) != before:
                problems.append("work/ or TMPDIR changed after the driver ended")
    finally:
        # What still runs of the session would write its files later.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    names = Names(tmp)
    err = names(stderr.decode("utf-8", "replace")).splitlines()
    log = []
    if os.path.exists(log_path):
        with open(log_path, encoding="utf-8", errors="replace") as f:
            log = names(f.read()).splitlines()
    events = end_records(log)

    if stdout:
        problems.append("stdout: %r" % stdout)
    if not lines_match(case.err, err):
        problems.append(diff("stderr", [w for _, w in case.err], err))
    code = proc.returncode
    status = str(code) if code >= 0 else signal.Signals(-code).name
    if status != case.status:
        problems.append("status %s, expected %s" % (status, case.status))

    want_files = sorted(case.files if case.files is not None else made_here)
    got_files = [names(os.path.join(work, n))[len(work) + 1:] for n in listing(work)]
    if got_files != want_files:
        problems.append(diff("work/", want_files, got_files))
    got_tmp = [names(os.path.join(tmp, n)) for n in listing(tmp)]
    if got_tmp != sorted(case.tmp):
        problems.append(diff("TMPDIR", sorted(case.tmp), got_tmp))

    links = [k for k, (tool, _, _) in enumerate(events) if tool in ("havrot", "ld")]
    got_link = None
    if links:
        k = links[-1]
        words = [r for r in events[k][1] if not r.startswith(root + "/")]
        got_link = ["%s<%s" % (w, "+".join(sorted(sources(events, w, k, root)))) for w in words]
    if got_link != case.link:
        problems.append(diff("link", case.link or ["(no link)"], got_link or ["(no link)"]))

    if case.argv is not None:
        got_argv = started(log, root)
        if got_argv != case.argv:
            problems.append(diff("programs started", case.argv, got_argv))
    for tool, reads, wrote in events:
        if wrote is None or wrote == "-":
            continue
        written = os.path.normpath(os.path.join(work, wrote))
        if any(os.path.normpath(os.path.join(work, r)) == written for r in reads):
            problems.append("%s read the file it wrote, %s" % (tool, wrote))

    for name, source in case.made:
        got = "+".join(sorted(sources(events, name, len(events), root)))
        if got != source:
            problems.append("%s was made from %s, expected %s" % (name, got, source))
    for name, text in case.content:
        target = os.path.join(work, name)
        first = ""
        if os.path.exists(target):
            with open(target, encoding="utf-8", errors="replace") as f:
                first = f.readline().rstrip("\n")
        if first != text:
            problems.append("%s begins %r, expected %r" % (name, first, text))

    return report(case, path, problems, log)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: run-tree-table.py ROOT SENTINELS TABLE WORKDIR")
    root, sentinels, table, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    run_table(parse(table), lambda c: run_case(c, root, sentinels, work, table))


if __name__ == "__main__":
    main()
