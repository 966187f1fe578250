#!/usr/bin/env python3
"""Automatic colour and the terminal width of diagtool through a
pseudo-terminal: colour is on only with TERM set, not "dumb", and standard
error (not standard output) a terminal; COLUMNS, then the size of the
terminal on standard input, then INT_MAX give the width."""
import fcntl
import os
import pty
import struct
import subprocess
import sys
import termios

TOOL = sys.argv[1]
INT_MAX = 2**31 - 1
failures = []


def base_env(extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("TERM", "XOL_COLORS", "COLUMNS")}
    env.update(extra)
    return env


def new_pty(cols=None):
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.ONLCR  # no "\r\n" for "\n"
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    if cols is not None:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, cols, 0, 0))
    return master, slave


def read_all(fd):
    out = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    return out


def run(args, env, stderr_pty=True, stdout_pty=False, stdin_cols=None):
    """Runs the tool with standard error or standard output (not both) on a
    pseudo-terminal; returns (stdout, stderr) as bytes."""
    master, slave = new_pty()
    in_master = in_slave = None
    if stdin_cols is not None:
        in_master, in_slave = new_pty(stdin_cols)
        stdin = in_slave
    else:
        stdin = subprocess.DEVNULL
    p = subprocess.Popen([TOOL] + args, env=base_env(env), stdin=stdin,
                         stdout=slave if stdout_pty else subprocess.PIPE,
                         stderr=slave if stderr_pty else subprocess.PIPE)
    os.close(slave)
    if in_slave is not None:
        os.close(in_slave)
    # The output is small: reading the terminal to its end before the pipes
    # cannot block the tool.
    pty_out = read_all(master)
    out, err = p.communicate()
    os.close(master)
    if in_master is not None:
        os.close(in_master)
    if stdout_pty:
        out = pty_out
    if stderr_pty:
        err = pty_out
    return out or b"", err or b""


def check(name, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (name, got, want))


COLOURED = b"\x1b[01m\x1b[Kdiagtool:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[Kx\n"
PLAIN = b"diagtool: error: x\n"
AUTO = ["-color=auto", "error", "x"]

# (name, environment, stderr on the pty, stdout on the pty, arguments, expected stderr)
cases = [
    ("xterm", {"TERM": "xterm"}, True, False, AUTO, COLOURED),
    ("dumb", {"TERM": "dumb"}, True, False, AUTO, PLAIN),
    ("TERM unset", {}, True, False, AUTO, PLAIN),
    ("stderr a pipe, stdout the pty", {"TERM": "xterm", "XOL_COLORS": "error=7"}, False, True, AUTO, PLAIN),
    ("stdout a pipe", {"TERM": "xterm"}, True, False, AUTO, COLOURED),
    ("never", {"TERM": "xterm"}, True, False, ["-color=never", "error", "x"], PLAIN),
    ("XOL_COLORS", {"TERM": "xterm", "XOL_COLORS": "error=7:locus=4"}, True, False, AUTO,
     b"\x1b[4m\x1b[Kdiagtool:\x1b[m\x1b[K \x1b[7m\x1b[Kerror: \x1b[m\x1b[Kx\n"),
    ("XOL_COLORS empty", {"TERM": "xterm", "XOL_COLORS": ""}, True, False, AUTO, PLAIN),
]
for name, env, stderr_pty, stdout_pty, args, want in cases:
    _, err = run(args, env, stderr_pty=stderr_pty, stdout_pty=stdout_pty)
    check(name, err, want)

# Terminal width: COLUMNS when it is a usable positive number, else the
# size of the terminal on standard input, else INT_MAX.
for columns, stdin_cols, want in [
        ("100", None, 100), ("100", 77, 100),
        ("0", 77, 77), ("abc", 77, 77), ("99999999999", 77, 77), (None, 77, 77),
        ("0", None, INT_MAX), ("abc", None, INT_MAX), ("99999999999", None, INT_MAX), (None, None, INT_MAX)]:
    env = {} if columns is None else {"COLUMNS": columns}
    out, _ = run(["-print-width"], env, stderr_pty=False, stdin_cols=stdin_cols)
    check("width COLUMNS=%r stdin=%r" % (columns, stdin_cols), out, b"%d\n" % want)

# The caret width follows the terminal only when standard error is one.
for columns, stdin_cols, stderr_pty, want in [
        ("100", None, True, 99), (None, 77, True, 76), (None, None, True, INT_MAX - 1),
        ("100", None, False, INT_MAX)]:
    env = {} if columns is None else {"COLUMNS": columns}
    out, _ = run(["-print-caret-width"], env, stderr_pty=stderr_pty, stdin_cols=stdin_cols)
    check("caret COLUMNS=%r stdin=%r stderr_pty=%r" % (columns, stdin_cols, stderr_pty), out, b"%d\n" % want)

for f in failures:
    print("FAIL:", f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
