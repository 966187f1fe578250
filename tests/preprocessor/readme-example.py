#!/usr/bin/env python3
"""Runs the README's preprocessor example as a reader types it.

    readme-example.py README CPP_RUN

Finds the one command line of the README that runs cpp-run on a file
under samples/, puts CPP_RUN (this build's program) in place of the path
the README names, and runs it in the README's folder, the top of the
source tree, so that the example's own options and file names are what
the test checks.  The program's output, messages and status pass through.
"""
import os
import shlex
import subprocess
import sys


def main():
    readme, cpp_run = sys.argv[1:3]
    with open(readme, encoding="utf-8") as f:
        commands = [
            line for line in f
            if line.split() and line.split()[0].endswith("/cpp-run") and "samples/" in line
        ]
    if len(commands) != 1:
        sys.stderr.write("readme-example: %s has %d cpp-run lines on samples/, not one\n"
                         % (readme, len(commands)))
        return 2
    args = shlex.split(commands[0])
    args[0] = cpp_run
    return subprocess.run(args, cwd=os.path.dirname(os.path.abspath(readme))).returncode


if __name__ == "__main__":
    sys.exit(main())
