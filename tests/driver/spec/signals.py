#!/usr/bin/env python3
"""Signals sent to spec-expand while a stand-in runs.

    signals.py SPEC_EXPAND STANDIN WORKDIR

After SIGTERM, SIGINT or SIGHUP the tool dies of that signal, its temporary
files are gone and nothing more is printed (also under -v, whose echo
comes before the child starts).  A SIGINT that the tool inherited as
ignored changes nothing: the command finishes and the run ends normally.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

SPEC = "welto -o %g.s %u.o x"


def setup(work, name, standin):
    case_dir = os.path.join(work, name)
    shutil.rmtree(case_dir, ignore_errors=True)
    os.makedirs(os.path.join(case_dir, "bin"))
    os.makedirs(os.path.join(case_dir, "tmp"))
    os.symlink(standin, os.path.join(case_dir, "bin", "welto"))
    return case_dir


def start(spec_expand, case_dir, verbose, cpu_ms, ignore_int=False):
    env = dict(os.environ)
    env["PATH"] = os.path.join(case_dir, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["TMPDIR"] = os.path.join(case_dir, "tmp")
    env["STANDIN_LOG"] = os.path.join(case_dir, "log")
    env["STANDIN_WELTO_CPU_MS"] = str(cpu_ms)
    args = [spec_expand] + (["--option", "-v"] if verbose else []) + ["--expand", SPEC]

    def prepare():
        # The test runner may itself ignore SIGINT: start from a known state.
        for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
            signal.signal(sig, signal.SIG_DFL)
        if ignore_int:
            signal.signal(signal.SIGINT, signal.SIG_IGN)

    return subprocess.Popen(args, cwd=case_dir, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=prepare)


def wait_for_child(case_dir, proc):
    """Waits until the stand-in has logged its start."""
    log = os.path.join(case_dir, "log")
    deadline = time.time() + 30
    while time.time() < deadline:
        if os.path.exists(log) and "welto: argv[0]" in open(log).read():
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.02)
    return False


def check(cond, problems, text):
    if not cond:
        problems.append(text)


def killed_case(spec_expand, standin, work, sig, verbose):
    name = "%s%s" % (sig.name, "-v" if verbose else "")
    case_dir = setup(work, name, standin)
    proc = start(spec_expand, case_dir, verbose, 20000)
    problems = []
    try:
        check(wait_for_child(case_dir, proc), problems, "the stand-in never started")
        os.kill(proc.pid, sig)
        proc.wait(timeout=30)
    finally:
        # A stand-in the tool failed to end would write its output when
        # done: end whatever is left of the group before looking.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    out, err = proc.communicate(timeout=30)
    check(proc.returncode == -sig, problems,
          "status %s, expected death by %s" % (proc.returncode, sig.name))
    check(out == b"", problems, "stdout: %r" % out)
    lines = err.decode().splitlines()
    if verbose:
        # Only the echo of the environment and of the command.
        check(len(lines) == 2 and lines[0].startswith("COLLECT_XOL_OPTIONS=")
              and lines[1].startswith(" welto -o "), problems, "stderr: %r" % lines)
    else:
        check(lines == [], problems, "stderr: %r" % lines)
    left = os.listdir(os.path.join(case_dir, "tmp"))
    check(left == [], problems, "left in TMPDIR: %s" % left)
    return name, problems


def ignored_case(spec_expand, standin, work):
    name = "SIGINT-ignored"
    case_dir = setup(work, name, standin)
    proc = start(spec_expand, case_dir, False, 1500, ignore_int=True)
    problems = []
    try:
        check(wait_for_child(case_dir, proc), problems, "the stand-in never started")
        os.kill(proc.pid, signal.SIGINT)
        out, err = proc.communicate(timeout=60)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    check(proc.returncode == 0, problems, "status %s, expected 0" % proc.returncode)
    check(out.decode() == "result=0 executions=1 signals=0 greatest=1 errors=0\n", problems,
          "stdout: %r" % out)
    check(err == b"", problems, "stderr: %r" % err)
    left = os.listdir(os.path.join(case_dir, "tmp"))
    check(left == [], problems, "left in TMPDIR: %s" % left)
    return name, problems


def main():
    spec_expand, standin, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    results = []
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        for verbose in (False, True):
            results.append(killed_case(spec_expand, standin, work, sig, verbose))
    results.append(ignored_case(spec_expand, standin, work))
    failed = 0
    for name, problems in results:
        print("%s %s" % ("FAIL" if problems else "ok  ", name))
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    if failed:
        sys.exit("%d failed" % failed)


if __name__ == "__main__":
    main()
