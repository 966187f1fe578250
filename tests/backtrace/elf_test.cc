// The ELF reader on files built in the test: headers, sections, symbols,
// descriptors, separate debug files, supplementary files and compressed
// debug sections, in both byte orders.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backtrace/backtrace.h"
#include "backtrace/dwarf.h"
#include "backtrace/elf.h"
#include "backtrace/state.h"
#include "tests/backtrace/elf_builder.h"

namespace {

using namespace elfb;
using frames = std::vector<std::string>;

// A scratch directory, removed with everything in it.
struct tmpdir {
  std::string path;
  tmpdir() {
    // mkdtemp() writes the final name over the X's, so this has to be a writable array and not a
    // string literal.
    char t[] = "/tmp/bt-elf-XXXXXX";
    path = mkdtemp(t);
  }
  ~tmpdir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0)
      fprintf(stderr, "cannot remove %s\n", path.c_str());
  }
  // Writes a file below the directory and returns its full path, or "" if its parent cannot be
  // made. NAME may hold subdirectories, such as "root/.build-id/ab/cd.debug". An existing file is
  // replaced, which lets loops reuse one name.
  std::string write(const std::string &name, const bytes &b) const {
    std::string p = path + "/" + name;
    std::string dir = p.substr(0, p.rfind('/'));
    std::string cmd = "mkdir -p '" + dir + "'";
    if (system(cmd.c_str()) != 0)
      return "";
    FILE *f = fopen(p.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return p;
  }
};

// The separate-debug root is a directory of the test's own.
struct debug_root {
  const char *saved;
  std::string dir;
  // The global gets a pointer into `dir`, not a copy, so this object has to outlive the reads that
  // use it. The destructor puts the old pointer back, so the next test does not see a directory
  // that is gone.
  explicit debug_root(const tmpdir &t) : saved(backtrace_debug_dir) {
    dir = t.path + "/root/";
    backtrace_debug_dir = dir.c_str();
  }
  ~debug_root() { backtrace_debug_dir = saved; }
};

// Drives the reader and records what it reports. The callbacks get `this` as their data pointer
// and append to the members here, so a reader must stay at one address. add() or add_fd() comes
// first, as it fills in `fn` and the found flags; sym() and lookup() then query the same state.
struct reader {
  backtrace_state *state;
  std::vector<std::string> errors;
  // Starts as the function for files without debug info; elf_add() gets its address and replaces
  // it when it finds DWARF. lookup() goes through this pointer.
  fileline fn = elf_nodebug;
  int found_sym = 0, found_dwarf = 0;
  // Where on_frame() puts its frames. It is set for the length of one lookup() and is NULL
  // otherwise.
  std::vector<std::string> *current = NULL;
  std::string last_sym;

  explicit reader(int threaded = 0) {
    state = backtrace_create_state(NULL, threaded, on_error, this);
  }
  // Keeps messages in order, with a nonzero error number added after " #". Thus "fstat" with EBADF
  // is told apart from a plain message, and -1 shows as "#-1".
  static void on_error(void *data, const char *msg, int errnum) {
    reader *r = static_cast<reader *>(data);
    r->errors.push_back(std::string(msg) + (errnum ? " #" + std::to_string(errnum) : ""));
  }
  // Hands FD over to elf_add(). The tests below see three results: 1 for a file that was read, 0
  // for a failure, both with the descriptor closed, and -1 for a position-independent executable,
  // with the descriptor still open.
  int add_fd(const std::string &path, int fd, uintptr_t base = 0, int exe = 0) {
    return elf_add(state, path.c_str(), fd, base, on_error, this, &fn,
                   &found_sym, &found_dwarf, NULL, exe, 0, NULL, 0);
  }
  int add(const std::string &path, uintptr_t base = 0, int exe = 0) {
    int fd = open(path.c_str(), O_RDONLY);
    return add_fd(path, fd, base, exe);
  }
  static void on_sym(void *data, uintptr_t, const char *name, uintptr_t value,
                     uintptr_t size) {
    reader *r = static_cast<reader *>(data);
    char b[200];
    if (name == NULL)
      snprintf(b, sizeof b, "??");
    else
      snprintf(b, sizeof b, "%s@%#lx+%lu", name, static_cast<unsigned long>(value),
               static_cast<unsigned long>(size));
    r->last_sym = b;
  }
  std::string sym(uintptr_t addr) {
    last_sym = "(none)";
    elf_syminfo(state, addr, on_sym, on_error, this);
    return last_sym;
  }
  static int on_frame(void *data, uintptr_t, const char *filename, int lineno,
                      const char *function) {
    static_cast<reader *>(data)->current->push_back(
        std::string(function ? function : "??") + " " + (filename ? filename : "??") +
        ":" + std::to_string(lineno));
    return 0;
  }
  frames lookup(uintptr_t pc) {
    frames v;
    current = &v;
    fn(state, pc, on_frame, on_error, this);
    current = NULL;
    return v;
  }
};

// The DWARF of one unit "NAME.c" in "/src" with one function FUNC covering
// [LOW, HIGH) at line LINE.
struct dwarf_sections {
  bytes info, line, abbrev, str;
};

// The four sections depend on each other: the unit refers to offset 0 of the line program and of
// the strings, and `a` is where its abbreviations start. Tests vary FUNC and LINE to tell which
// file or section an answer came from.
dwarf_sections make_dwarf(bool big, const std::string &func, int line,
                          uint64_t low, uint64_t high,
                          const std::string &name = "m") {
  using namespace dwb;
  dwb::out info(big), lines(big), ab(big), str(big);
  str.str(func);
  // The values written into `info` below must follow this attribute order exactly, because the
  // abbreviation is the only description of their layout. A high_pc in data form is a length, not
  // an address, which is why high - low is written.
  size_t a = abbrevs(&ab, {{1, TAG_compile_unit, true,
                            {{AT_name, FORM_string}, {AT_comp_dir, FORM_string},
                             {AT_stmt_list, FORM_sec_offset}, {AT_low_pc, FORM_addr},
                             {AT_high_pc, FORM_data4}}},
                           {2, TAG_subprogram, false,
                            {{AT_name, FORM_strp}, {AT_low_pc, FORM_addr},
                             {AT_high_pc, FORM_data4}}}});
  line_writer lw(&lines, false, 8, line_writer::params(), {}, {{name + ".c", 0}});
  lw.set_address(low);
  lw.advance_line(line - 1);
  lw.copy();
  // The end of the sequence bounds the single row, which makes it cover the addresses from LOW up
  // to but not including HIGH.
  lw.set_address(high);
  lw.end_sequence();
  lw.end();
  unit_writer u(&info, 4, false, a, 8);
  info.uleb(1);
  info.str(name + ".c");
  info.str("/src");
  u.offset(0);
  u.addr(low);
  info.u32(high - low);
  info.uleb(2);
  // Offset 0 of .debug_str, where FUNC was written as the first string.
  u.offset(0);
  u.addr(low);
  info.u32(high - low);
  // A zero code ends the list of the unit's children, which abbreviation 1 declares it to have.
  info.uleb(0);
  u.end();
  return {info.b, lines.b, ab.b, str.b};
}

void add_dwarf(file *f, const dwarf_sections &d) {
  f->add(".debug_info", SHT_PROGBITS, d.info);
  f->add(".debug_line", SHT_PROGBITS, d.line);
  f->add(".debug_abbrev", SHT_PROGBITS, d.abbrev);
  f->add(".debug_str", SHT_PROGBITS, d.str);
}

// An executable with code at 0x401000 and a function symbol for each of
// its two functions, and DWARF for the first.
file basic_file(bool big) {
  // .text must be added first: the symbols name section 1 as their own. The last two symbols are
  // there to be ignored, one for its type and one for its section index 0. With the two symbol
  // sections and four DWARF sections this makes seven, a number the tampering tests build on.
  file f;
  f.big = big;
  f.add(".text", SHT_PROGBITS, bytes(0x100, 0x90), SHF_ALLOC | SHF_EXECINSTR,
        0x401000);
  f.symbols({{"alpha", STT_FUNC, 1, 0x401000, 0x40},
             {"beta", STT_FUNC, 1, 0x401040, 0x20},
             {"table", STT_OBJECT, 1, 0x401080, 0x10},
             {"label", STT_NOTYPE, 1, 0x401090, 0x10},
             {"undefined", STT_FUNC, 0, 0x4010a0, 0x10}});
  add_dwarf(&f, make_dwarf(big, "alpha", 7, 0x401000, 0x401040));
  return f;
}

// F_GETFD fails on a closed descriptor. Ask before something else is opened, since the number may
// be given out again.
bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(ElfAdd, SymbolsAndDwarfInEitherByteOrder) {
  for (bool big : {false, true}) {
    tmpdir t;
    std::string p = t.write("exe", basic_file(big).build());
    reader r;
    int fd = open(p.c_str(), O_RDONLY);
    // A separate open() here, and not add(), because the test needs the descriptor's number
    // afterwards.
    ASSERT_EQ(r.add_fd(p, fd), 1) << big;
    EXPECT_FALSE(fd_open(fd));
    EXPECT_EQ(r.found_sym, 1);
    EXPECT_EQ(r.found_dwarf, 1);
    EXPECT_EQ(r.fn, dwarf_fileline);
    EXPECT_EQ(r.sym(0x401000), "alpha@0x401000+64");
    // The last byte of alpha, which covers 0x401000 to 0x40103f; beta starts at the next one.
    EXPECT_EQ(r.sym(0x40103f), "alpha@0x401000+64");
    EXPECT_EQ(r.sym(0x401050), "beta@0x401040+32");
    EXPECT_EQ(r.sym(0x401085), "table@0x401080+16");
    EXPECT_EQ(r.sym(0x401095), "??");  // not a function or object
    EXPECT_EQ(r.sym(0x4010a5), "??");  // undefined
    // Only alpha has DWARF. The path is the unit's directory "/src" joined with "m.c" from the
    // line table.
    EXPECT_EQ(r.lookup(0x401010), (frames{"alpha /src/m.c:7"}));
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  }
}

TEST(ElfAdd, LoadAddressIsAdded) {
  tmpdir t;
  file f = basic_file(false);
  f.type = ET_DYN;
  std::string p = t.write("lib.so", f.build());
  reader r;
  // Both symbols and DWARF addresses must move by the base: beta's 0x401040 becomes 0x7401040.
  // Lookups are therefore made with run-time addresses.
  ASSERT_EQ(r.add(p, 0x7000000), 1);
  EXPECT_EQ(r.sym(0x7401050), "beta@0x7401040+32");
  EXPECT_EQ(r.lookup(0x7401010), (frames{"alpha /src/m.c:7"}));
}

TEST(ElfAdd, PositionIndependentExecutableIsHandedOver) {
  tmpdir t;
  file f = basic_file(false);
  f.type = ET_DYN;
  std::string p = t.write("pie", f.build());
  reader r;
  int fd = open(p.c_str(), O_RDONLY);
  // With exe set and base 0 the load address of an ET_DYN file is not known yet, so nothing is
  // read. The second call passes the same descriptor with the real base, and 0x401000 + 0x10000
  // gives 0x411000.
  EXPECT_EQ(r.add_fd(p, fd, 0, 1), -1);
  EXPECT_TRUE(fd_open(fd));  // still open for the loader walk
  EXPECT_EQ(r.found_sym, 0);
  ASSERT_EQ(r.add_fd(p, fd, 0x10000, 0), 1);
  EXPECT_FALSE(fd_open(fd));
  EXPECT_EQ(r.sym(0x411000), "alpha@0x411000+64");
}

TEST(ElfAdd, HeaderChecks) {
  file good = basic_file(false);
  bytes g = good.build();
  // The cases change one identification byte each (1 magic, 4 class, 5 encoding, 6 version) or
  // shorten the file; 63 bytes is one less than the ELF64 header. Encoding 3 is neither little (1)
  // nor big (2). A failure must close the descriptor and report exactly one error.
  struct {
    const char *what;
    bytes data;
    const char *error;
  } cases[] = {
      {"empty", {}, "executable file is not ELF"},
      {"63 bytes", bytes(g.begin(), g.begin() + 63), "executable file is not ELF"},
      {"magic", [&] { bytes b = g; b[1] = 'X'; return b; }(), "executable file is not ELF"},
      {"version", [&] { bytes b = g; b[6] = 2; return b; }(),
       "executable file is unrecognized ELF version"},
      {"class", [&] { bytes b = g; b[4] = 1; return b; }(),
       "executable file is unexpected ELF class"},
      {"encoding", [&] { bytes b = g; b[5] = 3; return b; }(),
       "executable file has unknown endianness"},
  };
  tmpdir t;
  for (auto &c : cases) {
    std::string p = t.write("f", c.data);
    reader r;
    int fd = open(p.c_str(), O_RDONLY);
    EXPECT_EQ(r.add_fd(p, fd), 0) << c.what;
    EXPECT_FALSE(fd_open(fd)) << c.what;
    EXPECT_EQ(r.errors, (std::vector<std::string>{c.error})) << c.what;
  }
  reader r;
  // Opened and closed again to get a number that is surely not open. Two errors are expected, as
  // the failure path tries to close the descriptor after fstat() has failed.
  int fd = open("/dev/null", O_RDONLY);
  close(fd);
  EXPECT_EQ(r.add_fd("closed", fd), 0);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"fstat #" + std::to_string(EBADF),
                                                "close #" + std::to_string(EBADF)}));
}

TEST(ElfAdd, EverythingIsCheckedAgainstTheFileSize) {
  // Starting from basic_file(), whose section count is 9, so name table index 9 is the first one
  // out of range and a link of 50 is far beyond. Its name table is 82 bytes long, so name offset
  // 500 lies outside it. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  struct {
    const char *what;
    void (*tamper)(file *);
    const char *error;
  } cases[] = {
      {"section table beyond the file", [](file *f) { f->shoff_override = 1 << 20; },
       "ELF section out of range"},
      {"section table cut by the end", [](file *f) { f->shoff_override = 200; },
       "ELF section out of range"},
      {"entry size 40", [](file *f) { f->shentsize = 40; }, "ELF section out of range"},
      {"name table index at the count", [](file *f) { f->shstrndx_override = 9; },
       "ELF section out of range"},
      {"debug section beyond the file",
       [](file *f) { f->sections[f->index_of(".debug_line") - 1].offset_override = 1 << 20; },
       "ELF section out of range"},
      {"debug section size wraps",
       [](file *f) {
         section &s = f->sections[f->index_of(".debug_line") - 1];
         // Offset plus size overflows 64 bits: 0x100 + (2^64 - 0x81) comes out as 0x7f, which
         // looks well inside the file. A check that just adds the two would accept it.
         s.offset_override = 0x100;
         s.size_override = ~uint64_t{0} - 0x80;
       },
       "ELF section out of range"},
      {"symbol table beyond the file",
       [](file *f) { f->sections[f->index_of(".symtab") - 1].size_override = 1 << 20; },
       "ELF section out of range"},
      {"section name past the table",
       [](file *f) { f->sections[0].name_override = 500; }, "ELF section name out of range"},
      {"symbol table link past the count",
       [](file *f) { f->sections[f->index_of(".symtab") - 1].link = 50; },
       "ELF symbol table strtab link out of range"},
  };
  tmpdir t;
  for (auto &c : cases) {
    file f = basic_file(false);
    c.tamper(&f);
    bytes b = f.build();
    std::string p = t.write("f", b);
    reader r;
    // A bad section fails the whole read with a single error, and the reader does not carry on
    // with the sections that are still good.
    EXPECT_EQ(r.add(p), 0) << c.what;
    EXPECT_EQ(r.errors, (std::vector<std::string>{c.error})) << c.what;
  }
}

TEST(ElfAdd, NamesMustEndInsideTheirTables) {
  tmpdir t;
  {
    // The last section name loses its NUL: it runs to the table's end.
    file f = basic_file(false);
    // The change is made to the finished bytes, because build() creates the name table itself and
    // offers no field for its contents.
    bytes b = f.build();
    // The name table ends with ".shstrtab\0"; find and overwrite its NUL.
    std::string needle = ".shstrtab";
    // Finds the name inside the table; the byte right after it is the table's last one. Once that
    // is overwritten the name has a valid start but no end within the table.
    auto it = std::search(b.begin(), b.end(), needle.begin(), needle.end());
    ASSERT_NE(it, b.end());
    *(it + needle.size()) = 'x';
    reader r;
    EXPECT_EQ(r.add(t.write("f", b)), 0);
    EXPECT_EQ(r.errors, (std::vector<std::string>{"ELF section name out of range"}));
  }
  {
    file f;
    f.add(".text", SHT_PROGBITS, bytes(16), SHF_ALLOC, 0x1000);
    symbol s = {"x", STT_FUNC, 1, 0x1000, 4};
    // The string table holds 3 bytes here, a NUL and "x" with its own NUL, so offset 100 is
    // outside it.
    s.name_override = 100;
    f.symbols({s});
    reader r;
    EXPECT_EQ(r.add(t.write("f", f.build())), 0);
    EXPECT_EQ(r.errors, (std::vector<std::string>{"symbol string index out of range"}));
  }
  {
    // A string table without a NUL after the last name.
    file f;
    f.add(".text", SHT_PROGBITS, bytes(16), SHF_ALLOC, 0x1000);
    f.symbols({{"abc", STT_FUNC, 1, 0x1000, 4}});
    // symbols() adds the string table last, so back() is .strtab. Without its final NUL it is
    // "\0abc": offset 1 is in range, but the name runs to the end unterminated.
    f.sections.back().data.pop_back();
    reader r;
    EXPECT_EQ(r.add(t.write("f", f.build())), 0);
    EXPECT_EQ(r.errors, (std::vector<std::string>{"symbol string index out of range"}));
  }
}

TEST(ElfAdd, ExtendedSectionNumbering) {
  tmpdir t;
  // Mode 0 moves just the count to section 0, mode 1 just the name table index, and mode 2 both,
  // so the two fallbacks are tested apart and together.
  for (int mode = 0; mode < 3; ++mode) {
    file f = basic_file(true);
    f.extended_count = mode != 1;
    f.extended_strndx = mode != 0;
    reader r;
    ASSERT_EQ(r.add(t.write("f", f.build())), 1) << mode;
    EXPECT_EQ(r.sym(0x401000), "alpha@0x401000+64") << mode;
    EXPECT_EQ(r.lookup(0x401010), (frames{"alpha /src/m.c:7"})) << mode;
  }
}

TEST(ElfAdd, DynamicSymbolsWhenThereIsNoSymbolTable) {
  tmpdir t;
  file f;
  f.add(".text", SHT_PROGBITS, bytes(16), SHF_ALLOC, 0x1000);
  // The same symbol layout under the dynamic type and names; the reader turns to it when there is
  // no SHT_SYMTAB.
  f.symbols({{"dyn", STT_FUNC, 1, 0x1000, 8}}, SHT_DYNSYM, ".dynsym", ".dynstr");
  reader r;
  ASSERT_EQ(r.add(t.write("f", f.build())), 1);
  EXPECT_EQ(r.sym(0x1004), "dyn@0x1000+8");
  EXPECT_EQ(r.found_dwarf, 0);
  // Without DWARF `fn` keeps its first value, and that function reports error -1 and yields no
  // frames. The read as a whole still counts as a success.
  EXPECT_EQ(r.fn, elf_nodebug);
  frames fr = r.lookup(0x1004);
  EXPECT_TRUE(fr.empty());
  EXPECT_EQ(r.errors, (std::vector<std::string>{"no debug info in ELF executable #-1"}));
}

TEST(ElfAdd, StrippedDebugSectionsAreAbsent) {
  tmpdir t;
  file f = basic_file(false);
  // Turning the type to NOBITS leaves the size in the header but no bytes in the file, so the
  // reader must not take the offset as pointing at debug data.
  for (section &s : f.sections)
    if (s.name.rfind(".debug_", 0) == 0)
      s.type = SHT_NOBITS;
  reader r;
  ASSERT_EQ(r.add(t.write("f", f.build())), 1);
  EXPECT_EQ(r.found_dwarf, 0);
  EXPECT_EQ(r.sym(0x401000), "alpha@0x401000+64");
}

// The PowerPC64 descriptor table: a function symbol names its descriptor,
// whose first word is the code address.
TEST(ElfAdd, FunctionDescriptors) {
  // The file flags decide how function symbols are read: with 0 and 1 they go through .opd, with 2
  // a symbol is already the code address and .opd is left alone.
  for (uint32_t flags : {0u, 1u, 2u}) {
    file f;
    f.big = true;
    f.machine = EM_PPC64;
    f.flags = flags;
    f.add(".text", SHT_PROGBITS, bytes(0x100), SHF_ALLOC | SHF_EXECINSTR, 0x10000100);
    out opd(true);
    opd.u64(0x10000120);  // descriptor 0: code, TOC, environment
    opd.u64(0x10028000);
    opd.u64(0);
    opd.u64(0x10000180);  // descriptor 1
    opd.u32(0);           // descriptor 2, cut short by the section end
    f.add(".opd", SHT_PROGBITS, opd.b, SHF_ALLOC, 0x10020000);
    // "entry" lies at offset 0 of .opd, so its value becomes the word there, 0x10000120. "cut"
    // lies at offset 0x20 of 36 bytes, leaving 4 where a word needs 8, so it keeps its own value.
    // "code" is outside .opd and is not translated.
    f.symbols({{"entry", STT_FUNC, 1, 0x10020000, 0x40},
               {"cut", STT_FUNC, 1, 0x10020020, 0x20},
               {"code", STT_FUNC, 1, 0x10000100, 0x10}});
    tmpdir t;
    reader r;
    ASSERT_EQ(r.add(t.write("f", f.build()), 0x1000), 1) << flags;
    if (flags < 2) {
      // The base of 0x1000 is added after the descriptor is followed: 0x10000120 becomes
      // 0x10001120, and the symbol's size of 0x40 then covers 0x10001130.
      EXPECT_EQ(r.sym(0x10001130), "entry@0x10001120+64") << flags;
      EXPECT_EQ(r.sym(0x10021020), "cut@0x10021020+32") << flags;
    } else {
      EXPECT_EQ(r.sym(0x10021000), "entry@0x10021000+64") << flags;
    }
    EXPECT_EQ(r.sym(0x10001108), "code@0x10001100+16") << flags;
  }
}

// ---------------------------------------------------------------------
// Separate debug files.

bytes build_id_note(bool big, const bytes &id) { return note(big, "ZUB", 3, id); }

// A stripped executable (symbols, no DWARF) with a build ID and/or a link.
file stripped(bool big, const bytes *id, const char *link_name, uint32_t crc) {
  // ID and LINK_NAME are optional, and a null one leaves its section out. A test that needs
  // competing DWARF in the main file adds it to the result.
  file f;
  f.big = big;
  f.add(".text", SHT_PROGBITS, bytes(0x100), SHF_ALLOC | SHF_EXECINSTR, 0x401000);
  f.symbols({{"alpha", STT_FUNC, 1, 0x401000, 0x40}});
  if (id != NULL)
    f.add(".note.zub.build-id", SHT_NOTE, build_id_note(big, *id), SHF_ALLOC);
  if (link_name != NULL)
    f.add(".zub_debuglink", SHT_PROGBITS, debuglink(big, link_name, crc));
  return f;
}

// A debug file: DWARF naming the function FUNC at line LINE.
bytes debug_file(bool big, const char *func, int line, const bytes *id = NULL) {
  file f;
  f.big = big;
  // NOBITS, as in a real debug file: the code's address and size are described, but its bytes stay
  // in the main file.
  f.add(".text", SHT_NOBITS, bytes(0x100), SHF_ALLOC | SHF_EXECINSTR, 0x401000);
  if (id != NULL)
    f.add(".note.zub.build-id", SHT_NOTE, build_id_note(big, *id), SHF_ALLOC);
  add_dwarf(&f, make_dwarf(big, func, line, 0x401000, 0x401040));
  // Placed at the same address as the main file's alpha, so a lookup would show this name if
  // symbols were wrongly taken from the debug file.
  f.symbols({{"debugfile-symbol", STT_FUNC, 2, 0x401000, 0x40}});
  return f.build();
}

TEST(DebugFiles, ByBuildId) {
  for (bool big : {false, true}) {
    tmpdir t;
    debug_root root(t);
    bytes id = {0xab, 0xcd, 0xef, 0x01, 0x23};
    // The path comes from the ID in hex: the first byte names the directory and the others the
    // file, so ab cd ef 01 23 gives ab/cdef0123.debug.
    t.write("root/.build-id/ab/cdef0123.debug", debug_file(big, "from_buildid", 11));
    // The main file's own DWARF is not used when the build ID file exists.
    file f = stripped(big, &id, NULL, 0);
    add_dwarf(&f, make_dwarf(big, "own", 3, 0x401000, 0x401040));
    std::string p = t.write("bin/exe", f.build());
    reader r;
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_EQ(r.add_fd(p, fd), 1);
    EXPECT_FALSE(fd_open(fd));
    EXPECT_EQ(r.lookup(0x401000), (frames{"from_buildid /src/m.c:11"}));
    // Symbols come from the main file only.
    EXPECT_EQ(r.sym(0x401000), "alpha@0x401000+64");
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  }
}

TEST(DebugFiles, BuildIdNoteBounds) {
  // A descriptor longer than the section, or empty: no build ID, no lookup.
  tmpdir t;
  debug_root root(t);
  t.write("root/.build-id/ab/cd.debug", debug_file(false, "from_buildid", 11));
  // In these little-endian notes byte 4 is the low byte of the descriptor size. The descriptor
  // starts at 16 and the section is 20 bytes long, so a size of 9 ends at 25, past the section.
  // The 15-byte note does not even hold the header and a 4-byte name. In the rejected cases the
  // file itself still reads, just without DWARF.
  struct {
    const char *what;
    bytes note_data;
    bool found;
  } cases[] = {
      {"exact", build_id_note(false, {0xab, 0xcd}), true},
      {"descriptor past the section",
       [] { bytes n = build_id_note(false, {0xab, 0xcd}); n[4] = 9; return n; }(), false},
      {"descriptor size 0",
       [] { bytes n = build_id_note(false, {0xab, 0xcd}); n[4] = 0; return n; }(), false},
      {"wrong type", note(false, "ZUB", 4, {0xab, 0xcd}), false},
      {"wrong owner", note(false, "ZUC", 3, {0xab, 0xcd}), false},
      {"too short", bytes(15, 0), false},
  };
  for (auto &c : cases) {
    file f = stripped(false, NULL, NULL, 0);
    f.add(".note.zub.build-id", SHT_NOTE, c.note_data, SHF_ALLOC);
    reader r;
    ASSERT_EQ(r.add(t.write("exe", f.build())), 1) << c.what;
    EXPECT_EQ(r.found_dwarf, c.found) << c.what;
  }
}

TEST(DebugFiles, ByDebugLinkInEachPlace) {
  bytes dbg = debug_file(false, "linked", 21);
  uint32_t crc = elf_crc32(0, dbg.data(), dbg.size());
  // Beside the executable, in .debug beside it, and under the debug root followed by the
  // executable's full directory. The last path depends on the scratch directory, so "<dir>" is
  // filled in within the loop.
  const char *places[] = {"bin/exe.debug", "bin/.debug/exe.debug", "root/<dir>/exe.debug"};
  for (const char *place : places) {
    tmpdir t;
    debug_root root(t);
    std::string where = place;
    if (where.rfind("root/", 0) == 0)
      where = "root/" + t.path + "/bin/exe.debug";
    t.write(where, dbg);
    std::string p = t.write("bin/exe", stripped(false, NULL, "exe.debug", crc).build());
    reader r;
    ASSERT_EQ(r.add(p), 1) << place;
    EXPECT_EQ(r.lookup(0x401000), (frames{"linked /src/m.c:21"})) << place;
    EXPECT_TRUE(r.errors.empty()) << place;
  }
}

TEST(DebugFiles, DebugLinkCrc) {
  bytes dbg = debug_file(true, "linked", 21);
  uint32_t crc = elf_crc32(0, dbg.data(), dbg.size());
  // A file that does not match is passed over and the main file's own DWARF is used. Eight
  // characters and a NUL make 9 bytes, so the CRC is at 12; leaving out the NUL when rounding up
  // would read it at 8.
  struct {
    const char *what;
    const char *name;
    uint32_t crc;
    bool used;
  } cases[] = {
      {"right", "exe.debug", crc, true},
      {"wrong", "exe.debug", crc ^ 1, false},
      {"zero accepts anything", "exe.debug", 0, true},
      {"eight characters", "exe.dbg1", crc, true},
      {"eight characters, wrong", "exe.dbg1", crc + 1, false},
  };
  for (auto &c : cases) {
    tmpdir t;
    debug_root root(t);
    t.write(std::string("bin/") + c.name, dbg);
    file f = stripped(true, NULL, c.name, c.crc);
    add_dwarf(&f, make_dwarf(true, "own", 3, 0x401000, 0x401040));
    std::string p = t.write("bin/exe", f.build());
    reader r;
    ASSERT_EQ(r.add(p), 1) << c.what;
    EXPECT_EQ(r.lookup(0x401000),
              (frames{c.used ? "linked /src/m.c:21" : "own /src/m.c:3"}))
        << c.what;
  }
  // The CRC word must lie inside the section.
  tmpdir t;
  debug_root root(t);
  t.write("bin/exe.debug", dbg);
  file f = stripped(true, NULL, NULL, 0);
  // The name and its NUL take 10 bytes, so the CRC would fill bytes 12 to 15, but the section ends
  // after 13. No debug file is used, although exe.debug exists beside the executable.
  f.add(".zub_debuglink", SHT_PROGBITS, bytes{'e', 'x', 'e', '.', 'd', 'e', 'b', 'u', 'g', 0, 0, 0, 1});
  reader r;
  ASSERT_EQ(r.add(t.write("bin/exe", f.build())), 1);
  EXPECT_EQ(r.found_dwarf, 0);
}

TEST(DebugFiles, CrcIsTheStandardOne) {
  const unsigned char text[] = "123456789";
  // 0xcbf43926 is the published check value of CRC-32 for these nine digits. An empty input
  // returns the starting value, and passing an earlier result as the start must equal one run over
  // the joined data.
  EXPECT_EQ(elf_crc32(0, text, 9), 0xcbf43926u);
  EXPECT_EQ(elf_crc32(0, text, 0), 0u);
  EXPECT_EQ(elf_crc32(elf_crc32(0, text, 4), text + 4, 5), 0xcbf43926u);
}

TEST(DebugFiles, LinksOfTheExecutablePathAreResolved) {
  tmpdir t;
  debug_root root(t);
  bytes dbg = debug_file(false, "linked", 21);
  t.write("real/exe.debug", dbg);
  std::string p = t.write("real/exe", stripped(false, NULL, "exe.debug", 0).build());
  ASSERT_EQ(mkdir((t.path + "/links").c_str(), 0755), 0);
  // A relative target counts from the directory of the link itself, so links/rel leads to
  // real/exe. "abs" points to that link by full path, which makes a chain with both kinds.
  // exe.debug exists only in real/, so it is found just when the whole chain is followed.
  ASSERT_EQ(symlink("../real/exe", (t.path + "/links/rel").c_str()), 0);
  ASSERT_EQ(symlink((t.path + "/links/rel").c_str(), (t.path + "/abs").c_str()), 0);
  reader r;
  // The descriptor is opened on the real file while the name given is the link, so the search
  // depends on how the reader resolves that name.
  int fd = open(p.c_str(), O_RDONLY);
  ASSERT_EQ(r.add_fd(t.path + "/abs", fd), 1);
  EXPECT_EQ(r.lookup(0x401000), (frames{"linked /src/m.c:21"}));

  // A cycle of links ends; nothing is found beside it.
  ASSERT_EQ(symlink("b", (t.path + "/links/a").c_str()), 0);
  ASSERT_EQ(symlink("a", (t.path + "/links/b").c_str()), 0);
  reader c;
  // Opening the looping name would fail, so the real file is opened here too. The read has to
  // finish and succeed, only without DWARF.
  fd = open(p.c_str(), O_RDONLY);
  ASSERT_EQ(c.add_fd(t.path + "/links/a", fd), 1);
  EXPECT_EQ(c.found_dwarf, 0);
}

TEST(DebugFiles, BrokenDebugFileFailsTheRead) {
  tmpdir t;
  debug_root root(t);
  bytes id = {1, 2, 3};
  // The file is where build ID 01 02 03 leads, with two hex digits per byte, but it is not ELF.
  // Once a debug file has been chosen its failure is the result of the whole read, without a
  // return to the main file.
  t.write("root/.build-id/01/0203.debug", bytes(10, 'x'));
  reader r;
  EXPECT_EQ(r.add(t.write("exe", stripped(false, &id, NULL, 0).build())), 0);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"executable file is not ELF"}));
}

// ---------------------------------------------------------------------
// Supplementary files.

// A supplementary file with strings (and build ID ID).
bytes supplementary(bool big, const bytes *id, const bytes *own_altlink = NULL) {
  file f;
  f.big = big;
  if (id != NULL)
    f.add(".note.zub.build-id", SHT_NOTE, build_id_note(big, *id));
  out str(big);
  // The first string, hence offset 0, which is what with_altlink() refers to.
  str.str("shared-name");
  f.add(".debug_str", SHT_PROGBITS, str.b);
  if (own_altlink != NULL)
    f.add(".zub_debugaltlink", SHT_PROGBITS, *own_altlink);
  return f.build();
}

// A file whose function name is a DW_FORM_ZUB_strp_alt at offset 0 of the
// supplementary strings, with a link to "dwz" carrying build ID ID.
bytes with_altlink(bool big, const bytes &id) {
  using namespace dwb;
  // The file has neither .debug_str nor symbols, so the function name can come from nowhere but
  // the supplementary file.
  file f;
  f.big = big;
  f.add(".text", SHT_PROGBITS, bytes(0x40), SHF_ALLOC | SHF_EXECINSTR, 0x401000);
  out info(big), lines(big), ab(big);
  size_t a = abbrevs(&ab, {{1, TAG_compile_unit, true,
                            {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset},
                             {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}},
                           {2, TAG_subprogram, false,
                            {{AT_name, FORM_strp_alt}, {AT_low_pc, FORM_addr},
                             {AT_high_pc, FORM_data4}}}});
  // The file name is absolute, so no unit directory is needed. The line is not advanced and stays
  // at its initial 1, which gives "/s/alt.c:1".
  line_writer lw(&lines, false, 8, line_writer::params(), {}, {{"/s/alt.c", 0}});
  lw.set_address(0x401000);
  lw.copy();
  lw.set_address(0x401040);
  lw.end_sequence();
  lw.end();
  unit_writer u(&info, 4, false, a, 8);
  info.uleb(1);
  info.str("alt.c");
  u.offset(0);
  u.addr(0x401000);
  info.u32(0x40);
  info.uleb(2);
  u.offset(0);
  u.addr(0x401000);
  info.u32(0x40);
  info.uleb(0);
  u.end();
  f.add(".debug_info", SHT_PROGBITS, info.b);
  f.add(".debug_line", SHT_PROGBITS, lines.b);
  f.add(".debug_abbrev", SHT_PROGBITS, ab.b);
  // Unlike the debug link, the build ID follows the name's NUL directly, with no padding, and runs
  // to the end of the section.
  out link(big);
  link.str("dwz");
  link.raw(id);
  f.add(".zub_debugaltlink", SHT_PROGBITS, link.b);
  return f.build();
}

TEST(Supplementary, NamesComeFromTheFileWithTheRightBuildId) {
  bytes id = {9, 8, 7, 6};
  // The ID has to agree in length as well as content: {9, 8, 7} is a prefix of the wanted one and
  // is still refused. An empty file_id means a file written without the note. In the failing cases
  // the function name alone is lost; file and line stay, and no error is reported.
  struct {
    const char *what;
    bytes file_id;
    bool present;
    const char *want;
  } cases[] = {
      {"matching", id, true, "shared-name /s/alt.c:1"},
      {"other build ID", {9, 8, 7, 5}, true, "?? /s/alt.c:1"},
      {"shorter build ID", {9, 8, 7}, true, "?? /s/alt.c:1"},
      {"no build ID", {}, true, "?? /s/alt.c:1"},
      {"missing", {}, false, "?? /s/alt.c:1"},
  };
  for (bool big : {false, true}) {
    for (auto &c : cases) {
      tmpdir t;
      debug_root root(t);
      if (c.present)
        t.write("dwz", supplementary(big, c.file_id.empty() ? NULL : &c.file_id));
      std::string p = t.write("exe", with_altlink(big, id));
      reader r;
      ASSERT_EQ(r.add(p), 1) << c.what;
      EXPECT_EQ(r.lookup(0x401000), (frames{c.want})) << c.what << big;
      EXPECT_TRUE(r.errors.empty()) << c.what << r.errors[0];
    }
  }
}

TEST(Supplementary, ItsOwnLinkIsNotFollowed) {
  // A supplementary file that links to itself would otherwise be read
  // again and again.
  tmpdir t;
  debug_root root(t);
  bytes id = {1, 1, 2, 3};
  // The link is a name and raw bytes with no multi-byte number, so the byte order of this buffer
  // does not matter.
  out self;
  self.str("dwz");
  self.raw(id);
  t.write("dwz", supplementary(false, &id, &self.b));
  reader r;
  ASSERT_EQ(r.add(t.write("exe", with_altlink(false, id))), 1);
  // Getting the name shows that the supplementary file was still used, though its own link was
  // ignored.
  EXPECT_EQ(r.lookup(0x401000), (frames{"shared-name /s/alt.c:1"}));
}

// ---------------------------------------------------------------------
// Compressed debug sections.

uint32_t adler32(const bytes &d) {
  // The sums start at 1 and 0 and are reduced modulo 65521, the largest prime below 65536. One
  // byte of 97 makes both 98, giving 0x00620062.
  uint32_t a = 1, b = 0;
  for (unsigned char c : d) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// A zlib stream of stored blocks.
bytes zlib_stored(const bytes &data) {
  // The two header bytes name deflate with a 32 KiB window; as the big-endian number 0x7801 they
  // must divide by 31, and do.
  bytes s = {0x78, 0x01};
  size_t pos = 0;
  // A do loop, so that empty data still yields one final block of length 0; a stream without a
  // final block would not be complete.
  do {
    // The block length field has 16 bits, so longer data is split into further blocks.
    size_t n = std::min<size_t>(data.size() - pos, 65535);
    bool last = pos + n == data.size();
    s.push_back(last ? 1 : 0);
    // The length and then its complement, both low byte first. Five bytes of data in a last block
    // start with 01 05 00 fa ff.
    s.push_back(static_cast<unsigned char>(n));
    s.push_back(static_cast<unsigned char>(n >> 8));
    s.push_back(static_cast<unsigned char>(~n));
    s.push_back(static_cast<unsigned char>(~n >> 8));
    s.insert(s.end(), data.begin() + pos, data.begin() + pos + n);
    pos += n;
  } while (pos < data.size());
  uint32_t a = adler32(data);
  // The checksum goes out high byte first, unlike the block lengths.
  for (int i = 3; i >= 0; --i)
    s.push_back(static_cast<unsigned char>(a >> (8 * i)));
  return s;
}

// Puts the 24-byte ELF64 compression header before the stream: type, a reserved word, uncompressed
// size and alignment, in the file's byte order. SIZE replaces the true size when it is not
// negative, so 0 can be claimed too.
bytes chdr_section(bool big, uint32_t type, const bytes &data, int64_t size = -1) {
  out o(big);
  o.u32(type);
  o.u32(0);
  o.u64(size >= 0 ? static_cast<uint64_t>(size) : data.size());
  o.u64(1);
  o.raw(zlib_stored(data));
  return o.b;
}

bytes zdebug_section(const bytes &data, int64_t size = -1) {
  // The size after "ZLIB" is big-endian whatever the byte order of the file, so this writer does
  // not take a `big` argument.
  out o(true);
  o.raw({'Z', 'L', 'I', 'B'});
  o.u64(size >= 0 ? static_cast<uint64_t>(size) : data.size());
  o.raw(zlib_stored(data));
  return o.b;
}

TEST(Compressed, HeaderAndZdebugForms) {
  for (bool big : {false, true}) {
    dwarf_sections d = make_dwarf(big, "packed", 5, 0x401000, 0x401040);
    {
      file f;
      f.big = big;
      f.add(".debug_info", SHT_PROGBITS, chdr_section(big, 1, d.info), SHF_COMPRESSED);
      f.add(".debug_line", SHT_PROGBITS, chdr_section(big, 1, d.line), SHF_COMPRESSED);
      f.add(".debug_abbrev", SHT_PROGBITS, chdr_section(big, 1, d.abbrev), SHF_COMPRESSED);
      // Left uncompressed on purpose of coverage: packed and plain sections have to work side by
      // side in one file.
      f.add(".debug_str", SHT_PROGBITS, d.str);
      tmpdir t;
      reader r;
      ASSERT_EQ(r.add(t.write("f", f.build())), 1);
      EXPECT_EQ(r.lookup(0x401000), (frames{"packed /src/m.c:5"})) << big;
    }
    {
      file f;
      f.big = big;
      f.add(".zdebug_info", SHT_PROGBITS, zdebug_section(d.info));
      f.add(".zdebug_line", SHT_PROGBITS, zdebug_section(d.line));
      f.add(".zdebug_abbrev", SHT_PROGBITS, zdebug_section(d.abbrev));
      f.add(".zdebug_str", SHT_PROGBITS, zdebug_section(d.str));
      tmpdir t;
      reader r;
      ASSERT_EQ(r.add(t.write("f", f.build())), 1);
      EXPECT_EQ(r.lookup(0x401000), (frames{"packed /src/m.c:5"})) << big;
    }
  }
}

TEST(Compressed, UnusableSectionsAreAbsent) {
  dwarf_sections d = make_dwarf(false, "packed", 5, 0x401000, 0x401040);
  // Each case spoils .debug_line alone. Type 2 wraps the same zlib stream as type 1, so the type
  // is what rejects it; 23 bytes is one less than the header. A stated size must equal the decoded
  // size exactly, so one byte either way is refused.
  struct {
    const char *what;
    bytes line_section;
    uint64_t flags;
  } cases[] = {
      {"type 2", chdr_section(false, 2, d.line), SHF_COMPRESSED},
      {"shorter than its header", bytes(23, 0), SHF_COMPRESSED},
      {"size one short", chdr_section(false, 1, d.line, d.line.size() - 1), SHF_COMPRESSED},
      {"size one over", chdr_section(false, 1, d.line, d.line.size() + 1), SHF_COMPRESSED},
      {"size beyond any stream", chdr_section(false, 1, d.line, int64_t{1} << 62), SHF_COMPRESSED},
      {"size zero", chdr_section(false, 1, d.line, 0), SHF_COMPRESSED},
  };
  for (auto &c : cases) {
    file f;
    f.add(".debug_info", SHT_PROGBITS, d.info);
    f.add(".debug_line", SHT_PROGBITS, c.line_section, c.flags);
    f.add(".debug_abbrev", SHT_PROGBITS, d.abbrev);
    f.add(".debug_str", SHT_PROGBITS, d.str);
    tmpdir t;
    reader r;
    ASSERT_EQ(r.add(t.write("f", f.build())), 1) << c.what;
    // The lines are gone; the unit is still found.
    EXPECT_EQ(r.lookup(0x401000), (frames{"?? ??:0"})) << c.what;
    // The error follows from the section being absent: the unit asks for line offset 0, and with
    // no line data even that is out of range. The frame is still produced, with nothing known in
    // it.
    EXPECT_EQ(r.errors, (std::vector<std::string>{"unit line offset out of range"})) << c.what;
  }
  // Not "ZLIB", or a stream that does not decode: the .zdebug section is
  // absent too.
  bytes cut = zdebug_section(d.line);
  // Removes the last checksum byte. The data blocks are whole, but the stream is not.
  cut.pop_back();
  // The first entry has a well-formed size of 1 and differs from a good header in its fourth
  // letter, so the marker is what gets tested.
  for (bytes z : {bytes{'Z', 'L', 'I', 'X', 0, 0, 0, 0, 0, 0, 0, 1, 0}, cut}) {
    file f;
    f.add(".debug_info", SHT_PROGBITS, d.info);
    f.add(".zdebug_line", SHT_PROGBITS, z);
    f.add(".debug_abbrev", SHT_PROGBITS, d.abbrev);
    f.add(".debug_str", SHT_PROGBITS, d.str);
    tmpdir t;
    reader r;
    ASSERT_EQ(r.add(t.write("f", f.build())), 1);
    EXPECT_EQ(r.lookup(0x401000), (frames{"?? ??:0"}));
  }
}

TEST(Compressed, PlainSectionWinsOverZdebug) {
  dwarf_sections d = make_dwarf(false, "plain", 5, 0x401000, 0x401040);
  dwarf_sections z = make_dwarf(false, "packed", 6, 0x401000, 0x401040);
  file f;
  add_dwarf(&f, d);
  // The strings are the one section present in both forms. Both hold the function name at offset
  // 0, so the frame reads "plain" or "packed" according to the copy used.
  f.add(".zdebug_str", SHT_PROGBITS, zdebug_section(z.str));
  tmpdir t;
  reader r;
  ASSERT_EQ(r.add(t.write("f", f.build())), 1);
  EXPECT_EQ(r.lookup(0x401000), (frames{"plain /src/m.c:5"}));
}

TEST(ElfAdd, OneDebugViewForAllSections) {
  // Debug sections far apart in the file share one view; the data still
  // comes out right for each.
  dwarf_sections d = make_dwarf(false, "apart", 9, 0x401000, 0x401040);
  file f;
  f.add(".debug_info", SHT_PROGBITS, d.info);
  // Over three pages of filler, so the debug sections start on different pages and each must be
  // found at its own distance from the start of the view.
  f.add(".pad", SHT_PROGBITS, bytes(3 * 4096 + 5, 0xcc));
  f.add(".debug_line", SHT_PROGBITS, d.line);
  f.add(".debug_abbrev", SHT_PROGBITS, d.abbrev);
  f.add(".pad2", SHT_PROGBITS, bytes(5000, 0xcc));
  f.add(".debug_str", SHT_PROGBITS, d.str);
  tmpdir t;
  reader r;
  ASSERT_EQ(r.add(t.write("f", f.build())), 1);
  EXPECT_EQ(r.lookup(0x401000), (frames{"apart /src/m.c:9"}));
}

}  // namespace
