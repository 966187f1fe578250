#!/usr/bin/env python3
"""The backtrace of an internal error, through ice-host.

usage: ice_host.py ICE_HOST WORKDIR

Checks the report of a shallow and of a deep recursion (the 20-frame cap,
no frame of the reporting unit, the stop before main, demangled names, the
report lines), then of a copy without debugging information (no frame, no
complete-backtrace line).
"""
import os
import re
import shutil
import subprocess
import sys

FRAME = re.compile(r"^0x[0-9a-f]+ (.*)\n\t(.*):(\d+)$", re.M)


def fail(msg):
    sys.stderr.write("FAIL: %s\n" % msg)
    sys.exit(1)


def run(tool, *args):
    env = {k: v for k, v in os.environ.items() if k.startswith(("ASAN_", "UBSAN_", "LSAN_"))}
    env["PATH"] = "/usr/bin:/bin"
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env)
    return p.returncode, p.stderr


def frames(err):
    return [(m.group(1), m.group(2), int(m.group(3))) for m in FRAME.finditer(err)]


def check_report(err, depth):
    if "ice-host: internal compiler error: deliberate failure at depth %d\n" % depth not in err:
        fail("no internal-error line:\n" + err)
    for line in ("Please submit a full bug report,\n", "with preprocessed source if appropriate.\n",
                 "See <", " for instructions.\n"):
        if line not in err:
            fail("report line %r missing:\n%s" % (line, err))


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)

    status, err = run(tool, "3")
    if status != 4:
        fail("status %d, not 4:\n%s" % (status, err))
    check_report(err, 3)
    fs = frames(err)
    if not fs:
        fail("no frames:\n" + err)
    names = [f[0] for f in fs]
    if not names[0].startswith("ice_host::fail_here(int)"):
        fail("first frame is %r, not the failing function:\n%s" % (names[0], err))
    if any(os.path.basename(f[1]) == "diagnostic.cc" for f in fs):
        fail("a frame of the reporting unit is shown:\n" + err)
    if names.count("ice_host::recurse(int, int)") != 4:
        fail("expected 4 frames of recurse:\n" + err)
    if any(n == "main" or n.startswith("main(") for n in names):
        fail("main is shown:\n" + err)
    if not all(os.path.basename(f[1]) == "ice-host.cc" and f[2] > 0 for f in fs):
        fail("frames without this tool's file and line:\n" + err)
    if "Please include the complete backtrace with any bug report.\n" not in err:
        fail("no complete-backtrace line:\n" + err)

    status, err = run(tool, "50")
    if status != 4 or len(frames(err)) != 20:
        fail("a deep recursion shows %d frames (status %d), not 20:\n%s" % (len(frames(err)), status, err))

    # Without debugging information nothing is known of any frame.
    objcopy = shutil.which("llvm-objcopy") or "/usr/lib/llvm-14/bin/llvm-objcopy"
    stripped = os.path.join(work, "ice-host-stripped")
    subprocess.run([objcopy, "--strip-debug", tool, stripped], check=True)
    status, err = run(stripped, "3")
    if status != 4:
        fail("stripped copy: status %d:\n%s" % (status, err))
    check_report(err.replace("ice-host-stripped:", "ice-host:"), 3)
    if frames(err) or "complete backtrace" in err:
        fail("stripped copy shows frames:\n" + err)
    print("ice-host backtraces as expected")


if __name__ == "__main__":
    main()
