#!/usr/bin/env python3
"""Checks that the product folders include only the headers of the
subsystems they may use.

Usage: check-layering.py ROOT [ROOT...]

Reads every source file (.cc, .h, .def, .in) of the product folders below
each ROOT (the source tree, and the build tree for the generated files) and
each of its #include lines naming a project header ("folder/..."
in quotes or angle brackets; generated headers count as their folder's).
An include outside the allowed edges below, or a quoted include not spelled
by folder, is reported as FILE:LINE: message, and the exit status is 1.
Tests, fuzz targets and benchmarks may include anything and are not read.
"""

import os
import re
import sys

# Which folders each product folder may include besides itself.
ALLOWED = {
    'support': set(),
    'regex': set(),
    'demangle': set(),
    'backtrace': set(),
    'diagnostics': {'support', 'demangle', 'backtrace'},
    'options': {'support', 'diagnostics'},
    'preprocessor': {'support', 'diagnostics'},
    'driver': {'support', 'diagnostics', 'options', 'regex', 'preprocessor'},
}

# The preprocessor's command-line host stands on every library; no library
# may include it, since none lists it.
ALLOWED['cpp'] = set(ALLOWED)

# Single files allowed one more edge: the diagnostics' lookup of locations
# inside string literals calls the preprocessor.
FILE_EXTRA = {
    'diagnostics/input.cc': {'preprocessor'},
}

# Folders whose headers count as project headers: the product folders and
# the ones only tests use.
PROJECT = set(ALLOWED) | {'tests', 'fuzz', 'bench'}

SOURCE_SUFFIXES = ('.cc', '.h', '.def', '.in')

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')


def check_file(root, rel, folder):
    """Returns the faults of one file as (line, message) pairs."""
    faults = []
    allowed = ALLOWED[folder] | FILE_EXTRA.get(rel, set()) | {folder}
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, name = m.group(1), m.group(2)
            head = name.split('/', 1)[0] if '/' in name else None
            if head is None:
                if quote == '"':
                    faults.append((number, '"%s" is not spelled by folder' % name))
                continue
            if head not in PROJECT:
                if quote == '"':
                    faults.append((number, '"%s" names no project folder' % name))
                continue
            if head not in allowed:
                faults.append((number, '%s may not include "%s" (%s may use: %s)' %
                               (folder, name, folder, ', '.join(sorted(ALLOWED[folder])) or 'only itself')))
    return faults


def check_tree(root):
    """Returns every fault below root as FILE:LINE: message strings."""
    out = []
    for folder in sorted(ALLOWED):
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for fn in sorted(filenames):
                if not fn.endswith(SOURCE_SUFFIXES):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, fn), root).replace(os.sep, '/')
                for number, message in check_file(root, rel, folder):
                    out.append('%s:%d: %s' % (rel, number, message))
    return out


def main(argv):
    roots = argv[1:]
    if not roots or not all(os.path.isdir(r) for r in roots):
        sys.stderr.write('usage: check-layering.py ROOT [ROOT...]\n')
        return 2
    faults = []
    for root in roots:
        faults += check_tree(root)
    for f in faults:
        print(f)
    if faults:
        print('%d include(s) cross the layering' % len(faults))
        return 1
    print('layering clean')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
