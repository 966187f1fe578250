#!/usr/bin/env python3
"""The JSON form of diagnostics through diagtool, read back with a JSON
reader: member orders, shapes, escapes and the exits that print no JSON.

Member orders come from the object's hash map: 13 slots, the string hash
r = r * 67 + c - 113 (32-bit) over the key's bytes, home slot hash mod 13,
collisions stepping by 1 + hash mod 11."""
import json
import os
import random
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
failures = []


def check(name, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (name, got, want))


def string_hash(key):
    r = 0
    for c in key.encode():
        r = (r * 67 + c - 113) & 0xFFFFFFFF
    return r


def slot_order(keys, size=13):
    """Keys inserted in this order, listed in slot order."""
    slots = [None] * size
    for key in keys:
        h = string_hash(key)
        i = h % size
        step = 1 + h % (size - 2)
        while slots[i] is not None:
            i = (i + step) % size
        slots[i] = key
    return [k for k in slots if k is not None]


# The orders the reporting code inserts members in.
DIAG_KEYS = ["kind", "message", "option", "children", "locations", "fixits"]
LOCATION_KEYS = ["caret", "start", "finish", "label"]
EXPLOC_KEYS = ["file", "line", "column"]
FIXIT_KEYS = ["start", "next", "string"]

# The model agrees with the printed orders the format lists.
check("model diag", slot_order(DIAG_KEYS),
      ["kind", "fixits", "option", "children", "locations", "message"])
check("model location", slot_order(LOCATION_KEYS), ["finish", "caret", "start", "label"])
check("model exploc", slot_order(EXPLOC_KEYS), ["line", "file", "column"])
check("model fixit", slot_order(FIXIT_KEYS), ["next", "string", "start"])


def expected_order(present, inserted):
    return slot_order([k for k in inserted if k in present])


def run(args):
    p = subprocess.run([TOOL] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    return p.returncode, p.stderr


def load_ordered(line):
    """The value, with every object as a list of (key, value) pairs."""
    return json.loads(line, object_pairs_hook=lambda pairs: pairs)


def check_orders(name, value):
    """Checks the member order of every object inside VALUE, telling the
    kind of object by its members."""
    if isinstance(value, list) and value and isinstance(value[0], tuple):
        keys = [k for k, _ in value]
        present = set(keys)
        if "kind" in present:
            inserted = DIAG_KEYS
        elif "caret" in present:
            inserted = LOCATION_KEYS
        elif "string" in present:
            inserted = FIXIT_KEYS
        elif "line" in present:
            inserted = EXPLOC_KEYS
        else:
            failures.append("%s: unknown object %r" % (name, keys))
            return
        check("%s order" % name, keys, expected_order(present, inserted))
        for k, v in value:
            check_orders(name + "." + k, v)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            check_orders("%s[%d]" % (name, i), v)


def json_line(args, name, status=0):
    rc, err = run(args)
    check(name + " status", rc, status)
    lines = err.split(b"\n")
    try:
        return lines, load_ordered(lines[0].decode("utf-8"))
    except (ValueError, UnicodeDecodeError) as e:
        failures.append("%s: not JSON: %r (%s)" % (name, lines[0], e))
        return lines, None


# Everything at once: an option, groups and children, a location-1 range, a
# fix-it at location 0 (no "file") and at location 1, then the fatal exit.
lines, top = json_line(
    ["-json", "-option-name", "-escapes",
     "arg=a\\\\b\\nc\\x01\\x0b", "error", "%s",
     "group{", "warning", "3", "w", "note", "child", "@1", "note", "child at 1", "}group",
     "@1", "range=1", "fixit=ins", "error", "one",
     "fixit=zero", "error", "zero",
     "fatal", "f"], "all", status=1)
check("all trailer", lines[1:], [b"compilation terminated.", b""])
if top is not None:
    check_orders("top", top)
    plain = json.loads(lines[0])
    check("kinds", [d["kind"] for d in plain], ["error", "warning", "error", "error", "fatal error"])
    check("escapes", plain[0]["message"], "a\\b\nc\x01\x0b")
    check("raw escapes", b'"a\\\\b\\nc\\u0001\\u000b"' in lines[0], True)
    check("option", plain[1].get("option"), "-Wopt3")
    check("no option", "option" in plain[0], False)
    check("children", [c["message"] for c in plain[1]["children"]], ["child", "child at 1"])
    child = [v for k, v in top[1] if k == "children"][0][0]
    check("child shape", [k for k, _ in child], expected_order({"kind", "locations", "message"}, DIAG_KEYS))
    check("child has no children", "children" in plain[1]["children"][0], False)
    check("child at 1 locations", plain[1]["children"][1]["locations"],
          [{"caret": {"file": "<built-in>", "line": 0, "column": 0}}])
    check("location 0 gives no locations", plain[0]["locations"], [])
    check("range at 1", plain[2]["locations"],
          [{"caret": {"file": "<built-in>", "line": 0, "column": 0}}] * 2)
    check("fixit at 1", plain[2]["fixits"],
          [{"start": {"file": "<built-in>", "line": 0, "column": 0},
            "next": {"file": "<built-in>", "line": 0, "column": 0}, "string": "ins"}])
    check("fixit at 0", plain[3]["fixits"],
          [{"start": {"line": 0, "column": 0}, "next": {"line": 0, "column": 0}, "string": "zero"}])
    fixit0 = [v for k, v in top[3] if k == "fixits"][0][0]
    start0 = [v for k, v in fixit0 if k == "start"][0]
    check("fileless order", [k for k, _ in start0], expected_order({"line", "column"}, EXPLOC_KEYS))

# A context finished by its client writes the array too.
lines, top = json_line(["-json", "error", "e", "finish"], "finish")
check("finish", lines[0], b'[{"kind": "error", "children": [], "locations": [], "message": "e"}]')

# Exits that skip diagnostic_finish print no JSON.
for name, args, status in [
        ("limit", ["-json", "-fmax-errors=1", "error", "a", "error", "b"], 1),
        ("ice", ["-json", "ice", "boom"], 4),
        ("ice after error", ["-json", "error", "a", "ice", "boom"], 4)]:
    rc, err = run(args)
    check(name + " status", rc, status)
    check(name + " no JSON", b"[{" in err or b'"kind"' in err, False)

# Real locations through a script: a caret alone, a range with start and
# finish, a labelled further range, and fix-its with their half-open ends.
SCRIPT = """range-bits 5
enter t.c 1
line 2
c3 = col 3
c5 = col 5
c9 = col 9
r = make c5 c3 c9
packed = locus c3 c3 c5
error c3 caret only
with-range packed nocaret the label
fixit replace at c9 x
fixit insert-before at c3 y
warning r 0 a range
"""
with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "real.script")
    with open(script, "w") as f:
        f.write(SCRIPT)
    lines, top = json_line(["-json", "-script=" + script, "finish"], "real locations")
if top is not None:
    check_orders("real", top)
    plain = json.loads(lines[0])

    def at(line, column):
        return {"file": "t.c", "line": line, "column": column}
    check("real caret only", plain[0]["locations"], [{"caret": at(2, 3)}])
    check("real range", plain[1]["locations"][0], {"caret": at(2, 5), "start": at(2, 3), "finish": at(2, 9)})
    check("real label", plain[1]["locations"][1],
          {"caret": at(2, 3), "finish": at(2, 5), "label": "the label"})
    check("real fixits", plain[1]["fixits"],
          [{"start": at(2, 9), "next": at(2, 10), "string": "x"},
           {"start": at(2, 3), "next": at(2, 3), "string": "y"}])
    labelled = [v for k, v in top[1] if k == "locations"][0][1]
    check("real label order", [k for k, _ in labelled],
          expected_order({"caret", "finish", "label"}, LOCATION_KEYS))

# Random bytes in a message come back as the lenient UTF-8 reading of them.
rng = random.Random(4)
alphabet = list(range(1, 256))
for n in range(200):
    length = rng.randrange(0, 24)
    weights = [8 if b >= 0x80 else 1 for b in alphabet]
    data = bytes(rng.choices(alphabet, weights=weights, k=length))
    p = subprocess.run([TOOL.encode(), b"-json", b"arg=" + data, b"error", b"%s", b"finish"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = p.stderr.split(b"\n")[0]
    try:
        got = json.loads(line.decode("utf-8"))[0]["message"]
    except (ValueError, UnicodeDecodeError) as e:
        failures.append("random %r: not JSON: %r (%s)" % (data, line, e))
        continue
    check("random %r" % data, got, data.decode("utf-8", "replace"))
    if any(b < 0x20 for b in line):
        failures.append("random %r: raw control byte in %r" % (data, line))

for f in failures:
    print("FAIL:", f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
