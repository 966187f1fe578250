#!/usr/bin/env python3
"""Builds programs in many debugging-information forms and checks what
bt-symbolize reports for them.

The expected file and line of each address come from a model of the DWARF
line-number program (versions 2 to 4, 32- and 64-bit, either byte order,
plain, SHF_COMPRESSED or ".zdebug" sections) written from the published
DWARF and ELF formats; function names and inlined calls from the MARK lines
of fixture_src.c.

Usage: fixtures.py --tool BT_SYMBOLIZE --src DIR --work DIR
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import elfsyms  # noqa: E402

SHF_COMPRESSED = 0x800
SHF_EXECINSTR = 0x4
FAILURES = []
CHECKED = {}


def fail(variant, msg):
    FAILURES.append("%s: %s" % (variant, msg))


# ----------------------------------------------------------------------
# ELF and DWARF models.

class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.big = self.data[5] == 2
        self.e = ">" if self.big else "<"
        _, self.secs = elfsyms.sections(self.data)
        self.type, = struct.unpack_from(self.e + "H", self.data, 16)

    def section(self, name):
        for s in self.secs:
            if s["name"] == name:
                return s
        return None

    def contents(self, name):
        """A debug section's bytes, decompressed; None when absent."""
        s = self.section(name)
        if s is not None and s["type"] != 8:
            raw = self.data[s["offset"]:s["offset"] + s["size"]]
            if s["flags"] & SHF_COMPRESSED:
                ch_type, = struct.unpack_from(self.e + "I", raw, 0)
                if ch_type != 1:
                    return None
                return zlib.decompress(raw[24:])
            return raw
        z = self.section(".z" + name[1:])
        if z is not None:
            raw = self.data[z["offset"]:z["offset"] + z["size"]]
            if raw[:4] == b"ZLIB":
                return zlib.decompress(raw[12:])
        return None

    def text_ranges(self):
        return [(s["addr"], s["addr"] + s["size"]) for s in self.secs
                if s["flags"] & SHF_EXECINSTR and s["type"] != 8]


def cstring(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end].decode(), end + 1


def uleb(data, pos):
    v = shift = 0
    while True:
        b = data[pos]
        pos += 1
        v |= (b & 0x7f) << shift
        shift += 7
        if not b & 0x80:
            return v, pos


def sleb(data, pos):
    v = shift = 0
    while True:
        b = data[pos]
        pos += 1
        v |= (b & 0x7f) << shift
        shift += 7
        if not b & 0x80:
            if b & 0x40:
                v -= 1 << shift
            return v, pos


def line_programs(data, big):
    """Rows of every line program: a list (one per program) of lists of
    (address, file base name, line) in program order, without the rows that
    end sequences."""
    e = ">" if big else "<"
    pos = 0
    programs = []
    while pos < len(data):
        length, = struct.unpack_from(e + "I", data, pos)
        pos += 4
        d64 = length == 0xffffffff
        if d64:
            length, = struct.unpack_from(e + "Q", data, pos)
            pos += 8
        end = pos + length
        version, = struct.unpack_from(e + "H", data, pos)
        pos += 2
        if d64:
            hlen, = struct.unpack_from(e + "Q", data, pos)
            pos += 8
        else:
            hlen, = struct.unpack_from(e + "I", data, pos)
            pos += 4
        prog = pos + hlen
        min_insn = data[pos]
        pos += 1
        max_ops = 1
        if version >= 4:
            max_ops = data[pos]
            pos += 1
        pos += 1  # default_is_stmt
        line_base = struct.unpack_from("b", data, pos)[0]
        line_range = data[pos + 1]
        opcode_base = data[pos + 2]
        lengths = data[pos + 3:pos + 3 + opcode_base - 1]
        pos += 3 + opcode_base - 1
        while data[pos] != 0:
            _, pos = cstring(data, pos)
        pos += 1
        files = []
        while data[pos] != 0:
            name, pos = cstring(data, pos)
            _, pos = uleb(data, pos)
            _, pos = uleb(data, pos)
            _, pos = uleb(data, pos)
            files.append(os.path.basename(name))
        rows = []

        def reset():
            return {"address": 0, "op": 0, "file": 1, "line": 1}
        st = reset()

        def name_of(n):
            return files[n - 1] if 0 < n <= len(files) else ""

        def advance(ops):
            total = st["op"] + ops
            st["address"] += min_insn * (total // max_ops)
            st["op"] = total % max_ops

        pos = prog
        while pos < end:
            op = data[pos]
            pos += 1
            if op >= opcode_base:
                adj = op - opcode_base
                advance(adj // line_range)
                st["line"] += line_base + adj % line_range
                rows.append((st["address"], name_of(st["file"]), st["line"]))
            elif op == 0:
                n, pos = uleb(data, pos)
                sub = data[pos]
                operands = data[pos + 1:pos + n]
                pos += n
                if sub == 1:
                    st = reset()
                elif sub == 2:
                    st["address"] = int.from_bytes(operands, "big" if big else "little")
                    st["op"] = 0
                elif sub == 3:
                    files.append(os.path.basename(cstring(operands, 0)[0]))
            elif op == 1:
                rows.append((st["address"], name_of(st["file"]), st["line"]))
            elif op == 2:
                v, pos = uleb(data, pos)
                advance(v)
            elif op == 3:
                v, pos = sleb(data, pos)
                st["line"] += v
            elif op == 4:
                st["file"], pos = uleb(data, pos)
            elif op == 8:
                advance((255 - opcode_base) // line_range)
            elif op == 9:
                v, = struct.unpack_from(e + "H", data, pos)
                pos += 2
                st["address"] += v
                st["op"] = 0
            else:
                for _ in range(lengths[op - 1]):
                    _, pos = uleb(data, pos)
        programs.append(rows)
        pos = end
    return programs


def expected_rows(elf, code):
    """Address -> (file, line) of the row a lookup there must report: the
    last row at that address in its program.  Only rows inside the code of
    CODE (an Elf) count."""
    lines = elf.contents(".debug_line")
    out = {}
    if lines is None:
        return out
    text = code.text_ranges()
    for rows in line_programs(lines, elf.big):
        last = {}
        for addr, f, ln in rows:
            last[addr] = (f, ln)
        for addr, v in last.items():
            if any(lo <= addr < hi for lo, hi in text):
                out[addr] = v
    return out


# ----------------------------------------------------------------------
# Running the tool.

def symbolize(tool, path, addrs, extra=()):
    """Frames per address (lists of (function, file, line)), the SYMBOL
    lines, and standard error."""
    inp = "".join("%x\n" % a for a in addrs)
    p = subprocess.run([tool, path] + list(extra), input=inp, capture_output=True,
                       text=True, timeout=300)
    frames, syms = [], []
    fr, sy = [], None
    for line in p.stdout.split("\n"):
        if line == "":
            frames.append(fr)
            syms.append(sy)
            fr, sy = [], None
        elif line.startswith("SYMBOL "):
            sy = line[7:]
        else:
            func, loc = line.rsplit(" ", 1)
            f, ln = loc.rsplit(":", 1)
            fr.append((func, f, int(ln)))
    return frames[:len(addrs)], syms[:len(addrs)], p.stderr


def marks(src):
    m = {}
    with open(src) as f:
        for i, line in enumerate(f, 1):
            if "MARK:" in line:
                m[line.split("MARK:")[1].split()[0]] = i
    return m


def bias_of(tool_path, elf):
    """bt-symbolize adds the bias itself; addresses stay file addresses."""
    return 0


# ----------------------------------------------------------------------
# Checks.

def check_lines(variant, tool, path, elf, want_functions=True, extra=()):
    """Every row address of ELF's line programs reports its row's file and
    line in the innermost frame; returns the frames by address."""
    rows = expected_rows(elf, Elf(path))
    if not rows:
        fail(variant, "no line rows in the model")
        return {}
    addrs = sorted(rows)
    frames, _, err = symbolize(tool, path, addrs, extra)
    if err:
        fail(variant, "errors: " + err.strip().splitlines()[0])
    by_addr = {}
    bad = 0
    CHECKED[variant] = len(addrs)
    for a, fr in zip(addrs, frames):
        by_addr[a] = fr
        f, ln = rows[a]
        if not fr or os.path.basename(fr[0][1]) != f or fr[0][2] != ln:
            bad += 1
            if bad <= 3:
                fail(variant, "at %#x: want %s:%d, got %s" % (a, f, ln, fr))
        elif not want_functions and any(x[0] != "??" for x in fr):
            fail(variant, "at %#x: a function without function entries: %s" % (a, fr))
    return by_addr


def check_functions(variant, tool, path, elf, m, shift=0, opd=False, extra=()):
    """Symbol starts and middles report the symbol's function outermost;
    one address inside outer shows both inlined calls with their sites."""
    syms = {n: (v, s) for v, s, n in elfsyms.function_symbols(elf.data, opd)}
    for name in ("outer", "second", "main"):
        if name not in syms:
            fail(variant, "no symbol " + name)
            return
    probes = []
    for name in ("outer", "second", "main"):
        v, s = syms[name]
        probes += [(name, v), (name, v + s // 2)]
    frames, symlines, err = symbolize(tool, path, [a for _, a in probes], ("--syms",) + tuple(extra))
    for (name, a), fr, sy in zip(probes, frames, symlines):
        if not fr or fr[-1][0] != name:
            fail(variant, "at %#x (%s): outermost frame %s" % (a, name, fr))
        if sy is None or not sy.startswith(name + "+0x"):
            fail(variant, "at %#x: symbol %s, want %s" % (a, sy, name))
    # The inlined chain somewhere in outer.
    v, s = syms["outer"]
    inside = list(range(v, v + s))
    frames, _, _ = symbolize(tool, path, inside, extra)
    want = [("inl2", m["inl2-body"] + shift), ("inl1", m["call-inl2"] + shift),
            ("outer", m["call-inl1"] + shift)]
    chains = [[(f[0], f[2]) for f in fr] for fr in frames]
    if not any(c[0][0] == "inl2" and c[1:] == want[1:] for c in chains if len(c) == 3):
        fail(variant, "no address in outer shows inl2 -> inl1 -> outer; saw %s"
             % sorted(set(tuple(c) for c in chains))[:4])
    for c in chains:
        if c and c[-1][0] != "outer":
            fail(variant, "an address in outer reports %s outermost" % (c,))
            break


def expect_errors(variant, tool, path, addr, want_first, want_later):
    frames, _, err = symbolize(tool, path, [addr, addr])
    lines = err.strip().splitlines()
    if not lines or lines[0] != want_first:
        fail(variant, "first error %r, want %r" % (lines[:1], want_first))
    if want_later is not None and (len(lines) < 2 or lines[1] != want_later):
        fail(variant, "later error %r, want %r" % (lines[1:2], want_later))
    if any(frames):
        fail(variant, "frames reported: %s" % frames)


# ----------------------------------------------------------------------
# Building.

class Builder:
    def __init__(self, src, work):
        self.src = os.path.abspath(src)
        self.work = os.path.abspath(work)
        self.c = os.path.join(self.src, "fixture_src.c")

    def run(self, *cmd):
        # The LLVM 14 tools are used from their own folder when the
        # unversioned names are not installed.
        tool = os.path.join("/usr/lib/llvm-14/bin", cmd[0])
        if shutil.which(cmd[0]) is None and os.path.exists(tool):
            cmd = (tool,) + tuple(cmd[1:])
        p = subprocess.run(cmd, cwd=self.work, capture_output=True, text=True)
        if p.returncode != 0:
            raise SystemExit("%s failed:\n%s" % (" ".join(cmd), p.stderr))

    def cc(self, name, *flags, source=None):
        out = os.path.join(self.work, name)
        self.run("clang", "-O2", "-o", out, source or self.c, *flags)
        return out

    def objcopy(self, *args):
        self.run("llvm-objcopy", *args)


def note_build_id(big, ident):
    e = ">" if big else "<"
    return struct.pack(e + "III", 4, len(ident), 3) + b"ZUB\0" + ident


def debuglink(big, name, crc):
    e = ">" if big else "<"
    b = name.encode() + b"\0"
    b += b"\0" * (-len(b) % 4)
    return b + struct.pack(e + "I", crc)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def crc_of(path):
    with open(path, "rb") as f:
        return zlib.crc32(f.read()) & 0xffffffff


def patch_ch_type(path, section, value):
    elf = Elf(path)
    s = elf.section(section)
    data = bytearray(elf.data)
    struct.pack_into(elf.e + "I", data, s["offset"], value)
    write(path, bytes(data))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    tool = args.tool
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    b = Builder(args.src, args.work)
    m = marks(b.c)
    exe = ["-fno-pie", "-no-pie"]

    # Forms of the debugging information in one executable.
    forms = {
        "dwarf2": ["-gdwarf-2"],
        "dwarf3": ["-gdwarf-3"],
        "dwarf4": ["-gdwarf-4"],
        "dwarf4-64": ["-gdwarf-4", "-gdwarf64"],
        "types-section": ["-gdwarf-4", "-fdebug-types-section"],
        "compressed-gz": ["-gdwarf-4", "-gz"],
        "compressed-by-linker": ["-gdwarf-4", "-fuse-ld=lld", "-Wl,--compress-debug-sections=zlib"],
        "pie": ["-gdwarf-4", "-fpie", "-pie"],
        "shared-object": ["-gdwarf-4", "-fpic", "-shared"],
    }
    for variant, flags in forms.items():
        path = b.cc(variant, *(flags if variant in ("pie", "shared-object") else flags + exe))
        elf = Elf(path)
        check_lines(variant, tool, path, elf)
        check_functions(variant, tool, path, elf, m)
    # The compressed forms really are compressed.
    if not Elf(os.path.join(args.work, "compressed-gz")).section(".debug_info")["flags"] & SHF_COMPRESSED:
        fail("compressed-gz", ".debug_info is not compressed")

    # Legacy ".zdebug" sections.
    path = os.path.join(args.work, "zdebug")
    # Written here: each .debug_X becomes .zdebug_X holding "ZLIB", the
    # size as 8 big-endian bytes and the zlib stream.
    plain = os.path.join(args.work, "dwarf4")
    plain_elf = Elf(plain)
    edits = []
    for s in plain_elf.secs:
        if not s["name"].startswith(".debug_"):
            continue
        data = plain_elf.contents(s["name"])
        blob = os.path.join(args.work, "zdebug" + s["name"])
        with open(blob, "wb") as f:
            f.write(b"ZLIB" + struct.pack(">Q", len(data)) + zlib.compress(data))
        edits += ["--remove-section", s["name"], "--add-section", ".z" + s["name"][1:] + "=" + blob]
    b.objcopy(*edits, plain, path)
    elf = Elf(path)
    if elf.section(".zdebug_info") is None:
        fail("zdebug", "no .zdebug_info")
    check_lines("zdebug", tool, path, elf)
    check_functions("zdebug", tool, path, elf, m)

    # A compression type other than zlib: the section is absent.
    path = os.path.join(args.work, "ch-type-2")
    shutil.copy(os.path.join(args.work, "compressed-by-linker"), path)
    patch_ch_type(path, ".debug_line", 2)
    elf = Elf(path)
    syms = {n: v for v, s, n in elfsyms.function_symbols(elf.data)}
    frames, _, err = symbolize(tool, path, [syms["outer"]])
    if frames != [[("??", "??", 0)]] or "unit line offset out of range" not in err:
        fail("ch-type-2", "got %s / %r" % (frames, err))

    # No line programs at all: units are found, with nothing to report.
    path = os.path.join(args.work, "no-debug-line")
    b.objcopy("--remove-section", ".debug_line", os.path.join(args.work, "dwarf4"), path)
    syms = {n: v for v, s, n in elfsyms.function_symbols(Elf(path).data)}
    frames, _, err = symbolize(tool, path, [syms["outer"], syms["second"]])
    if frames != [[("??", "??", 0)], [("??", "??", 0)]] or \
            err.count("unit line offset out of range") != 1:
        fail("no-debug-line", "got %s / %r" % (frames, err))

    # Split DWARF: the skeleton has lines, no functions.
    path = b.cc("split", "-gdwarf-4", "-gsplit-dwarf", *exe)
    check_lines("split", tool, path, Elf(path), want_functions=False)

    # No DWARF at all, and DWARF 5.
    path = b.cc("g0", "-g0", *exe)
    elf = Elf(path)
    syms = {n: v for v, s, n in elfsyms.function_symbols(elf.data)}
    expect_errors("g0", tool, path, syms["outer"],
                  "bt-symbolize: no debug info in ELF executable (errnum -1)",
                  "bt-symbolize: no debug info in ELF executable (errnum -1)")
    _, sy, _ = symbolize(tool, path, [syms["outer"] + 1], ("--syms",))
    if sy != ["outer+0x1"]:
        fail("g0", "symbol %s" % sy)
    path = b.cc("dwarf5", "-gdwarf-5", *exe)
    syms = {n: v for v, s, n in elfsyms.function_symbols(Elf(path).data)}
    expect_errors("dwarf5", tool, path, syms["outer"],
                  "bt-symbolize: unrecognized DWARF version in .debug_info at 6 (errnum 0)",
                  "bt-symbolize: failed to read executable information (errnum -1)")

    # Big-endian PowerPC64 with function descriptors.
    obj = os.path.join(args.work, "ppc64.o")
    b.run("clang", "--target=powerpc64-linux", "-ffreestanding", "-O1", "-gdwarf-4", "-c",
          b.c, "-o", obj)
    ppc = os.path.join(args.work, "ppc64")
    b.run("ld.lld", "-e", "main", obj, "-o", ppc)
    data = bytearray(open(ppc, "rb").read())
    struct.pack_into(">I", data, 48, 1)  # ABI version 1: .opd descriptors
    write(ppc, bytes(data))
    elf = Elf(ppc)
    if elf.section(".opd") is None:
        fail("ppc64", "no .opd section")
    check_lines("ppc64", tool, ppc, elf)
    check_functions("ppc64", tool, ppc, elf, m, opd=True)

    check_debug_files(b, tool, m, args.work)

    if FAILURES:
        print("\n".join(FAILURES))
        print("%d failures" % len(FAILURES))
        return 1
    print("all fixtures as expected; row addresses checked: " +
          ", ".join("%s %d" % kv for kv in sorted(CHECKED.items())))
    return 0


def check_debug_files(b, tool, m, work):
    """Separate debug files by build ID and by debug link."""
    exe = ["-fno-pie", "-no-pie"]
    shift = 1000
    shifted_src = os.path.join(work, "fixture_src.c")
    with open(b.c) as f:
        text = f.read()
    # The same code, its lines numbered SHIFT more: proves which file served.
    write(shifted_src, ('#line %d "fixture_src.c"\n' % (shift + 1) + text).encode())
    plain = b.cc("plain", "-gdwarf-4", *exe)
    shifted = b.cc("shifted", "-gdwarf-4", *exe, source=shifted_src)
    if Elf(plain).contents(".text") != Elf(shifted).contents(".text"):
        fail("debug files", "the shifted build's code differs")
        return
    dbg = os.path.join(work, "shifted.debug")
    b.objcopy("--only-keep-debug", shifted, dbg)
    stripped = os.path.join(work, "stripped")
    b.objcopy("--strip-debug", plain, stripped)
    dbg_elf = Elf(dbg)
    root = os.path.join(work, "root")

    def run_case(variant, exe_path, want_shifted, extra=()):
        if want_shifted:
            check_lines(variant, tool, exe_path, dbg_elf, extra=extra)
            check_functions(variant, tool, exe_path, Elf(exe_path), m, shift=shift, extra=extra)
        else:
            syms = {n: v for v, s, n in elfsyms.function_symbols(Elf(exe_path).data)}
            frames, _, err = symbolize(tool, exe_path, [syms["outer"]], extra)
            if "no debug info in ELF executable" not in err:
                fail(variant, "the debug file was used: %s %r" % (frames, err))

    # Build ID: only the named file's DWARF serves, even over the file's own.
    ident = bytes(range(0x10, 0x24))
    note = os.path.join(work, "note.bin")
    write(note, note_build_id(False, ident))
    with_id = os.path.join(work, "bin", "with-id")
    os.makedirs(os.path.dirname(with_id), exist_ok=True)
    b.objcopy("--add-section", ".note.zub.build-id=" + note, plain, with_id)
    write(os.path.join(root, ".build-id", ident[:1].hex(), ident[1:].hex() + ".debug"),
          open(dbg, "rb").read())
    run_case("build-id", with_id, True, ("--debug-root", root))
    # Without the debug root the file's own DWARF serves.
    check_lines("build-id, no root", tool, with_id, Elf(plain),
                extra=("--debug-root", os.path.join(work, "empty-root")))

    # Debug links: each place, CRC rules, an 8-character name.
    crc = crc_of(dbg)
    cases = [
        ("link same directory", "fx.debugfile", crc, "d1/", "fx.debugfile", True),
        ("link .debug directory", "fx.debugfile", crc, "d2/", ".debug/fx.debugfile", True),
        ("link under the root", "fx.debugfile", crc, "d3/", None, True),
        ("link wrong CRC", "fx.debugfile", crc ^ 0x5a5a, "d4/", "fx.debugfile", False),
        ("link CRC 0", "fx.debugfile", 0, "d5/", "fx.debugfile", True),
        ("link 8 characters", "fx.debug", crc, "d6/", "fx.debug", True),
        ("link 8 characters, wrong CRC", "fx.debug", crc + 1, "d7/", "fx.debug", False),
    ]
    for variant, name, c, d, where, used in cases:
        directory = os.path.join(work, d)
        os.makedirs(directory, exist_ok=True)
        link = os.path.join(work, "link.bin")
        write(link, debuglink(False, name, c))
        exe_path = os.path.join(directory, "prog")
        b.objcopy("--add-section", ".zub_debuglink=" + link, stripped, exe_path)
        target = os.path.join(directory, where) if where else root + directory + "/" + name
        write(target, open(dbg, "rb").read())
        run_case(variant, exe_path, used, ("--debug-root", root))

    # A big-endian file's note and link are read in its own byte order.
    obj = os.path.join(work, "ppc64.o")
    ppc = os.path.join(work, "ppc64")
    ppc_dbg = os.path.join(work, "be", "ppc64.dbg")
    os.makedirs(os.path.join(work, "be"), exist_ok=True)
    b.objcopy("--only-keep-debug", ppc, ppc_dbg)
    link = os.path.join(work, "link-be.bin")
    write(link, debuglink(True, "ppc64.dbg", crc_of(ppc_dbg)))
    ppc_linked = os.path.join(work, "be", "ppc64")
    b.objcopy("--strip-debug", "--add-section", ".zub_debuglink=" + link, ppc, ppc_linked)
    check_lines("big-endian debug link", tool, ppc_linked, Elf(ppc_dbg))
    be_ident = bytes([0xbe, 0xef, 1, 2, 3])
    write(note, note_build_id(True, be_ident))
    ppc_id = os.path.join(work, "be", "ppc64-id")
    b.objcopy("--strip-debug", "--add-section", ".note.zub.build-id=" + note, ppc, ppc_id)
    write(os.path.join(root, ".build-id", "be", "ef010203.debug"), open(ppc_dbg, "rb").read())
    check_lines("big-endian build ID", tool, ppc_id, Elf(ppc_dbg), extra=("--debug-root", root))
    del obj


if __name__ == "__main__":
    sys.exit(main())
