#!/usr/bin/env python3
"""Runs check-layering.py on a small tree whose includes cross the layering
in every way the checker must catch (and in the ways it must let pass), and
compares what it reports with Inputs/tree.expected."""

import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, 'check-layering.py')
tree = os.path.join(here, 'Inputs', 'tree')
with open(os.path.join(here, 'Inputs', 'tree.expected'), encoding='utf-8') as f:
    expected = f.read()

failed = False
run = subprocess.run([sys.executable, checker, tree], capture_output=True, text=True)
if run.returncode != 1:
    print('expected status 1 on the fixture tree, got %d' % run.returncode)
    failed = True
if run.stdout != expected:
    print('the report differs from Inputs/tree.expected:')
    print(run.stdout)
    failed = True

# Two roots are read as one tree; the faults of both are reported.
run = subprocess.run([sys.executable, checker, os.path.join(tree, 'tests'), tree], capture_output=True, text=True)
if run.returncode != 1 or run.stdout != expected:
    print('a clean first root hid the faults of the second')
    failed = True

# A root with no product folder is clean.
run = subprocess.run([sys.executable, checker, os.path.join(tree, 'tests')], capture_output=True, text=True)
if run.returncode != 0 or run.stdout != 'layering clean\n':
    print('a tree without product folders was not clean: %d %s' % (run.returncode, run.stdout))
    failed = True

# A missing root is a usage error, not a clean tree.
run = subprocess.run([sys.executable, checker, os.path.join(tree, 'no-such-folder')], capture_output=True, text=True)
if run.returncode != 2:
    print('a missing root gave status %d' % run.returncode)
    failed = True

sys.exit(1 if failed else 0)
