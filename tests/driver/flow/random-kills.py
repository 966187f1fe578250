#!/usr/bin/env python3
"""Kills the driver at random moments of short compile-and-link runs.

    random-kills.py ROOT SENTINELS WORKDIR

ROOT is a tree made by make-install-tree, SENTINELS the folder of sentinel
programs that is the runs' whole PATH.  Each run compiles and links two
inputs through stand-ins that take a few milliseconds, and gets one
signal, sent to the driver alone (as a job runner or a time-out sends it)
or to its whole process group (as a terminal sends Ctrl-C), at a moment
drawn between the driver's start and a little after its usual end.  A run
either ended normally (status 0, the program made) or died of that
signal, and then it left nothing in its TMPDIR, and no program unless the
link had started.  Both are checked when the driver has ended and again a
little later, when a child the driver left running would have written its
file.

The moments are drawn from a fixed seed, and there are enough runs that
signals land while a child is started or a temporary file is made in
every run of the test.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from importlib import import_module  # noqa: E402

tree_table = import_module("run-tree-table")

# (name, driver arguments, signal, to the whole group): plain runs and
# pipelines, with signals of the first kind and ones that used to end the
# driver at once, and a Ctrl-C at a terminal, which signals the children
# too.
SCENARIOS = [
    ("term", ["a.cc", "b.cc", "-o", "prog"], signal.SIGTERM, False),
    ("hup-pipe", ["-pipe", "a.cc", "b.cc", "-o", "prog"], signal.SIGHUP, False),
    ("int", ["a.cc", "b.cc", "-o", "prog"], signal.SIGINT, False),
    ("quit", ["a.cc", "b.cc", "-o", "prog"], signal.SIGQUIT, False),
    ("usr1-pipe", ["-pipe", "a.cc", "b.cc", "-o", "prog"], signal.SIGUSR1, False),
    ("alrm", ["a.cc", "b.cc", "-o", "out/prog"], signal.SIGALRM, False),
    ("int-group", ["a.cc", "b.cc", "-o", "prog"], signal.SIGINT, True),
    ("int-group-pipe", ["-pipe", "a.cc", "b.cc", "-o", "prog"], signal.SIGINT, True),
]
RUNS_PER_SCENARIO = 100
# The stand-ins' own time, in milliseconds: long enough that a signal often
# comes while one runs, short enough that many runs fit.
CHILD_MS = "2"
LATER_SECONDS = 0.1
INPUTS = {"a.cc": "int a;", "b.cc": "int b;"}


def snapshot(top):
    """Each file's name, size and modification time."""
    found = []
    for name in tree_table.listing(top):
        st = os.stat(os.path.join(top, name))
        found.append((name, st.st_size, st.st_mtime_ns))
    return found


def prepare(case_dir):
    shutil.rmtree(case_dir, ignore_errors=True)
    work = os.path.join(case_dir, "work")
    tmp = os.path.join(case_dir, "tmp")
    os.makedirs(os.path.join(work, "out"))
    os.makedirs(tmp)
    for name, text in INPUTS.items():
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(text + "\n")
    return work, tmp


def environment(tmp, sentinels):
    env = {"PATH": sentinels, "LANG": "C", "LC_ALL": "C", "TMPDIR": tmp,
           "STANDIN_LOG": os.path.join(os.path.dirname(tmp), "log")}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    for tool in ("WELTOPLUS", "AS", "HAVROT"):
        env["STANDIN_%s_CPU_MS" % tool] = CHILD_MS
    return env


def one_run(root, sentinels, case_dir, args, sig, group, delay):
    """Runs the driver, signals it after DELAY seconds (None: never) and
    returns (status, seconds, problems)."""
    work, tmp = prepare(case_dir)
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(root, "bin", "xolxx")] + args, cwd=work,
                            env=environment(tmp, sentinels), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True, preexec_fn=tree_table.reset_signals)
    problems = []
    try:
        if delay is not None:
            time.sleep(delay)
            try:
                os.kill(-proc.pid if group else proc.pid, sig)
            except ProcessLookupError:
                pass
        _, stderr = tree_table.wait_or_kill(proc, problems)
        seconds = time.monotonic() - start
        code = proc.returncode
        program = "out/prog" if "out/prog" in args else "prog"
        if code == 0:
            want = sorted(["a.cc", "b.cc", "out/", program])
            if stderr:
                problems.append("stderr: %r" % stderr)
        elif code == -sig:
            want = sorted(["a.cc", "b.cc", "out/"])
            # The program is the link's own output, not a temporary file:
            # a link that ran may have made it, as far as it came before it
            # was stopped, but nothing may write it once the driver is gone.
            log = os.path.join(case_dir, "log")
            if os.path.exists(log) and "havrot: argv[0]=" in open(log, encoding="utf-8").read():
                if os.path.exists(os.path.join(work, program)):
                    want = sorted(want + [program])
        else:
            problems.append("status %d (stderr %r)" % (code, stderr))
            want = None
        at_end = None
        for when in ("at the end", "a little later"):
            if when != "at the end":
                time.sleep(LATER_SECONDS)
            got_work = tree_table.listing(work)
            if want is not None and got_work != want:
                problems.append("work/ %s: %s" % (when, " ".join(got_work)))
            got_tmp = tree_table.listing(tmp)
            if got_tmp:
                problems.append("TMPDIR %s: %s" % (when, " ".join(got_tmp)))
            now = snapshot(work)
            if at_end is not None and now != at_end:
                problems.append("work/ changed after the driver ended")
            at_end = now
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    return code, seconds, problems


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: random-kills.py ROOT SENTINELS WORKDIR")
    root, sentinels, work_root = sys.argv[1:]
    os.makedirs(work_root, exist_ok=True)
    jobs = max(1, min(8, (os.cpu_count() or 2) // 2))
    rng = random.Random(61)
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, args, sig, group in SCENARIOS:
            # The usual length of an undisturbed run, measured as loaded as
            # the killed runs will be.
            base = [pool.submit(one_run, root, sentinels, os.path.join(work_root, "%s-base%d" % (name, i)),
                                args, sig, group, None) for i in range(jobs)]
            lengths = []
            for f in base:
                code, seconds, problems = f.result()
                if code != 0 or problems:
                    print("FAIL %s: an undisturbed run: status %d %s" % (name, code, problems))
                    failed += 1
                lengths.append(seconds)
            span = sorted(lengths)[len(lengths) // 2] * 1.1
            delays = [rng.uniform(0, span) for _ in range(RUNS_PER_SCENARIO)]
            runs = [pool.submit(one_run, root, sentinels, os.path.join(work_root, "%s-%d" % (name, i)),
                                args, sig, group, d) for i, d in enumerate(delays)]
            killed = 0
            bad = 0
            kept = set()
            for i, f in enumerate(runs):
                code, _, problems = f.result()
                killed += code != 0
                if problems:
                    kept.add(i)
                    bad += 1
                    if bad <= 5:
                        print("FAIL %s run %d (signal after %.1f ms):" % (name, i, delays[i] * 1000))
                        for p in problems:
                            print("  " + p)
            print("%s %s: %d runs, %d killed, %d failed" % ("ok  " if bad == 0 else "FAIL", name,
                                                           len(runs), killed, bad))
            failed += bad
            for i in set(range(len(runs))) - kept:
                shutil.rmtree(os.path.join(work_root, "%s-%d" % (name, i)), ignore_errors=True)
    if failed:
        raise SystemExit("%d runs failed" % failed)


if __name__ == "__main__":
    main()
