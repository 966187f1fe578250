// The DWARF reader on sections built in the test: units, forms, ranges,
// line programs, functions and inlined calls, and malformed input.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "backtrace/backtrace.h"
#include "backtrace/dwarf.h"
#include "backtrace/state.h"
#include "tests/backtrace/dwarf_builder.h"

namespace {

using namespace dwb;

// The sections of one module share a byte order. Tests copy a finished module and damage the copy,
// which leaves the original usable for the next case.
struct module {
  out info, line, abbrev, ranges, str;
  bool big;
  explicit module(bool b = false)
      : info(b), line(b), abbrev(b), ranges(b), str(b), big(b) {}
  // Adds a string to .debug_str; returns its offset.
  size_t strp(const std::string &s) {
    // Equal strings are not merged: each call appends a new copy, and the result is the offset
    // where that copy begins.
    size_t off = str.size();
    str.str(s);
    return off;
  }
};

// One reader state together with the errors it reported. The callbacks get the env itself as their
// data pointer, so it has to stay at the same address while the state is in use.
struct env {
  backtrace_state *state;
  std::vector<std::string> errors;
  fileline fn = NULL;

  env() { state = backtrace_create_state(NULL, 0, on_error, this); }

  static void on_error(void *data, const char *msg, int errnum) {
    env *e = static_cast<env *>(data);
    // A nonzero errnum is appended to the text, as in "msg #2". A test that compares a whole
    // message therefore also checks that no error number came with it.
    e->errors.push_back(std::string(msg) + (errnum ? " #" + std::to_string(errnum) : ""));
  }

  static const unsigned char *ptr(const out &o) {
    // data() of an empty vector may or may not be null, so an empty section is passed as an
    // explicit NULL with size 0.
    return o.b.empty() ? NULL : o.b.data();
  }

  // Hands the reader pointers into the module's vectors. The module must be complete before this
  // call, and must neither change nor go away before the last lookup, because line programs and
  // function names are read only when an address is looked up. BASE is added to the addresses in
  // the sections: with base 0x400000 the entry for 0x1025 answers to 0x401025.
  int add(const module &m, uintptr_t base = 0, dwarf_data *alt = NULL,
          dwarf_data **entry = NULL) {
    return backtrace_dwarf_add(state, base, ptr(m.info), m.info.size(),
                               ptr(m.line), m.line.size(), ptr(m.abbrev),
                               m.abbrev.size(), ptr(m.ranges), m.ranges.size(),
                               ptr(m.str), m.str.size(), m.big, alt, on_error,
                               this, &fn, entry);
  }

  // Where on_frame() puts its lines. It points at a local of lookup(), so it is set only for the
  // length of that call.
  std::vector<std::string> *current = NULL;

  static int on_frame(void *data, uintptr_t, const char *filename, int lineno,
                      const char *function) {
    std::vector<std::string> *v = static_cast<env *>(data)->current;
    v->push_back(std::string(function ? function : "??") + " " +
                 (filename ? filename : "??") + ":" + std::to_string(lineno));
    // Zero asks for the next frame; any other value would end the report early.
    return 0;
  }

  std::vector<std::string> lookup(uintptr_t pc) {
    std::vector<std::string> v;
    current = &v;
    dwarf_fileline(state, pc, on_frame, on_error, this);
    current = NULL;
    return v;
  }
};

using frames = std::vector<std::string>;

// ---------------------------------------------------------------------
// One unit with a function, two levels of inlined calls and a second
// function, in every byte order, offset size and version.

struct layout {
  int version;
  bool big;
  bool dwarf64;
};

class Basic : public ::testing::TestWithParam<layout> {};

// Writes the module that the layouts share. The unit covers [0x1000, 0x1100). In it, outer covers
// [0x1000, 0x1080) and holds inl1 at [0x1010, 0x1040), which holds inl2 at [0x1020, 0x1030); other
// covers [0x1080, 0x1100). Version and offset size change how this is encoded, not what it says.
void build_basic(module *m, const layout &p) {
  size_t s_outer = m->strp("outer");
  size_t s_other = m->strp("other");
  size_t s_dir = m->strp("/src");
  // Version 4 lets the high address be a constant that counts from the low one; before that it is
  // an address itself. The hp lambda below must write whatever form is chosen here.
  uint64_t hp_form = p.version >= 4 ? FORM_data4 : FORM_addr;
  uint64_t stmt_form = p.version >= 4 ? FORM_sec_offset : FORM_data4;
  size_t ab = abbrevs(&m->abbrev,
                      {{1, TAG_compile_unit, true,
                        {{AT_name, FORM_string}, {AT_comp_dir, FORM_strp},
                         {AT_stmt_list, stmt_form}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, hp_form}}},
                       {2, TAG_subprogram, true,
                        {{AT_name, FORM_strp}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, hp_form}}},
                       {3, TAG_inlined_subroutine, true,
                        {{AT_abstract_origin, FORM_ref4}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, hp_form}, {AT_call_file, FORM_data1},
                         {AT_call_line, FORM_data1}}},
                       {4, TAG_subprogram, false, {{AT_name, FORM_string}}}});

  line_writer::params lp;
  lp.version = p.version;
  // File 1 is relative and gets the compilation directory in front, giving /src/a.c. File 2 is
  // absolute and must come back unchanged.
  line_writer lw(&m->line, p.dwarf64, 8, lp, {}, {{"a.c", 0}, {"/abs/b.h", 0}});
  lw.set_address(0x1000);
  lw.advance_line(1);  // line 2
  lw.copy();
  lw.advance_pc(0x10);
  lw.advance_line(4);  // 6
  lw.copy();
  lw.advance_pc(0x10);
  lw.advance_line(5);  // 11
  lw.copy();
  lw.advance_pc(0x10);
  lw.advance_line(-3);  // 8
  lw.copy();
  lw.advance_pc(0x10);
  lw.set_file(2);
  lw.advance_line(-5);  // 3
  lw.copy();
  lw.advance_pc(0x40);
  lw.set_file(1);
  lw.advance_line(17);  // 20
  lw.copy();
  lw.advance_pc(0x80);
  lw.end_sequence();
  lw.end();

  unit_writer u(&m->info, p.version, p.dwarf64, ab, 8);
  auto hp = [&](uint64_t lo, uint64_t hi) {
    if (p.version >= 4)
      m->info.u32(hi - lo);
    else
      u.addr(hi);
  };
  m->info.uleb(1);
  m->info.str("a.c");
  u.offset(s_dir);
  // FORM_data4 takes four bytes even in the 64-bit format, so the older versions write u32 here.
  // Using offset() would shift every later attribute in that layout.
  if (p.version >= 4)
    u.offset(0);
  else
    m->info.u32(0);
  u.addr(0x1000);
  hp(0x1000, 0x1100);
  // The two named entries without addresses are the origins of the inlined calls. here() gives
  // offsets from the unit start, which is what FORM_ref4 holds.
  uint64_t inl1 = u.here();
  m->info.uleb(4);
  m->info.str("inl1");
  uint64_t inl2 = u.here();
  m->info.uleb(4);
  m->info.str("inl2");
  m->info.uleb(2);
  u.offset(s_outer);
  u.addr(0x1000);
  hp(0x1000, 0x1080);
  m->info.uleb(3);
  m->info.u32(inl1);
  u.addr(0x1010);
  hp(0x1010, 0x1040);
  m->info.u8(1);
  m->info.u8(3);
  m->info.uleb(3);
  m->info.u32(inl2);
  u.addr(0x1020);
  hp(0x1020, 0x1030);
  m->info.u8(1);
  m->info.u8(7);
  m->info.uleb(0);  // end of inl2's children
  m->info.uleb(0);  // end of inl1's children
  m->info.uleb(0);  // end of outer's children
  m->info.uleb(2);
  u.offset(s_other);
  u.addr(0x1080);
  hp(0x1080, 0x1100);
  m->info.uleb(0);  // other's children
  m->info.uleb(0);  // unit's children
  u.end();
}

// Looks up addresses at each depth of inlining, at both ends of the unit and outside it. The
// sections say 0x1000 and up, while the lookups use 0x401000 and up because the module is added
// with a base.
TEST_P(Basic, InlinedCallsInnermostFirst) {
  module m(GetParam().big);
  build_basic(&m, GetParam());
  env e;
  ASSERT_EQ(e.add(m, 0x400000), 1);
  ASSERT_EQ(e.fn, dwarf_fileline);
  EXPECT_EQ(e.lookup(0x401025),
            (frames{"inl2 /src/a.c:11", "inl1 /src/a.c:7", "outer /src/a.c:3"}));
  EXPECT_EQ(e.lookup(0x401015), (frames{"inl1 /src/a.c:6", "outer /src/a.c:3"}));
  EXPECT_EQ(e.lookup(0x401000), (frames{"outer /src/a.c:2"}));
  // This is the last byte of outer. The row from 0x1040 still applies, so the frame shows the
  // second file.
  EXPECT_EQ(e.lookup(0x40107f), (frames{"outer /abs/b.h:3"}));
  EXPECT_EQ(e.lookup(0x401080), (frames{"other /src/a.c:20"}));
  // The last row holds up to the end of the unit's range.
  EXPECT_EQ(e.lookup(0x4010ff), (frames{"other /src/a.c:20"}));
  // Outside every unit: one report without anything.
  EXPECT_EQ(e.lookup(0x401100), (frames{"?? ??:0"}));
  // The address without the base lies outside the module, which shows that the base was added to
  // the unit's range.
  EXPECT_EQ(e.lookup(0x1025), (frames{"?? ??:0"}));
  // The message after << is evaluated only when the check fails, so errors[0] is not touched on an
  // empty vector.
  EXPECT_TRUE(e.errors.empty()) << e.errors[0];
}

// Versions 2 and 3 take the address form of the high address and a four-byte line offset, version
// 4 the constant and offset-sized forms. Big-endian and 64-bit layouts are tried separately and,
// for version 4, together.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Basic,
    ::testing::Values(layout{2, false, false}, layout{3, true, false},
                      layout{3, false, true}, layout{4, false, false},
                      layout{4, true, false}, layout{4, false, true},
                      layout{4, true, true}));

// ---------------------------------------------------------------------
// Small units for the other cases: a unit [LOW, HIGH) named "u.c" in
// "/d", whose line program has one row per (address, line) pair.

struct simple_unit {
  // The rows are written in the order given, each with its own address, and the sequence is closed
  // at high. Keep high equal to the end of the unit that uses the program.
  uint64_t low = 0x1000, high = 0x1100;
  std::vector<std::pair<uint64_t, int>> rows = {{0x1000, 10}};
  const char *name = "u.c";
  const char *comp_dir = "/d";
  int addrsize = 8;
  line_writer::params lp;
};

// Writes the line program; returns its offset.
size_t simple_lines(module *m, const simple_unit &s) {
  // Taken first, so units sharing one line section can each point at their own program.
  size_t off = m->line.size();
  line_writer lw(&m->line, false, s.addrsize, s.lp, {}, {{s.name, 0}});
  int line = 1;
  for (auto &r : s.rows) {
    lw.set_address(r.first);
    lw.advance_line(r.second - line);
    line = r.second;
    lw.copy();
  }
  lw.set_address(s.high);
  lw.end_sequence();
  lw.end();
  return off;
}

// The table lists its codes as 3, 2, 1 in the first pass and as 7, 5, 9 in the second. The reader
// must therefore find an entry by its code, whether the codes are dense or sparse and whatever
// their order in the table.
TEST(Units, AbbreviationsInAnyOrder) {
  for (bool ordered : {true, false}) {
    module m;
    uint64_t cu = ordered ? 1 : 9, sp = ordered ? 2 : 5, leaf = ordered ? 3 : 7;
    size_t ab = abbrevs(&m.abbrev,
                        {{leaf, TAG_variable, false, {{AT_name, FORM_string}}},
                         {sp, TAG_subprogram, true,
                          {{AT_name, FORM_string}, {AT_low_pc, FORM_addr},
                           {AT_high_pc, FORM_data4}}},
                         {cu, TAG_compile_unit, true,
                          {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset},
                           {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}}});
    simple_unit s;
    size_t lo = simple_lines(&m, s);
    unit_writer u(&m.info, 4, false, ab, 8);
    m.info.uleb(cu);
    m.info.str("u.c");
    u.offset(lo);
    u.addr(0x1000);
    // With FORM_data4 this is a length, so the unit ends at 0x1100.
    m.info.u32(0x100);
    m.info.uleb(sp);
    m.info.str("f");
    u.addr(0x1000);
    m.info.u32(0x100);
    // The variable is a child of the function, hence two closing zeros follow: one for the
    // function and one for the unit.
    m.info.uleb(leaf);
    m.info.str("v");
    m.info.uleb(0);
    m.info.uleb(0);
    u.end();
    env e;
    ASSERT_EQ(e.add(m), 1);
    EXPECT_EQ(e.lookup(0x1010), (frames{"f u.c:10"})) << ordered;
  }
}

// The entry uses code 2 while the table defines only code 1. Without the abbreviation the size of
// the entry is unknown, so nothing after it could be read and the whole module is refused.
TEST(Units, InvalidAbbreviationCode) {
  module m;
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, {{AT_name, FORM_string}}}});
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(2);
  u.end();
  env e;
  EXPECT_EQ(e.add(m), 0);
  EXPECT_EQ(e.errors, (std::vector<std::string>{"invalid abbreviation code"}));
}

// The version is rejected as soon as it is read: 4 bytes of length and 2 of version put the
// position at 6. The lookup function must stay unset when adding fails.
TEST(Units, VersionFiveFailsTheModule) {
  module m;
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, {}}});
  unit_writer u(&m.info, 5, false, ab, 8);
  m.info.uleb(1);
  u.end();
  env e;
  EXPECT_EQ(e.add(m), 0);
  EXPECT_EQ(e.errors,
            (std::vector<std::string>{"unrecognized DWARF version in .debug_info at 6"}));
  EXPECT_EQ(e.fn, nullptr);
}

TEST(Units, Underflows) {
  module m;
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, {{AT_name, FORM_string}}}});
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  m.info.str("x");
  u.end();
  // The unit is 14 bytes long with a length of 10. After the cut only 8 bytes follow the length
  // field, so the error comes right after it, at 4.
  module cut = m;
  cut.info.b.resize(cut.info.b.size() - 2);  // the unit runs past the section
  env e;
  EXPECT_EQ(e.add(cut), 0);
  EXPECT_EQ(e.errors, (std::vector<std::string>{"DWARF underflow in .debug_info at 4"}));

  module bad_string = m;
  // The NUL is the last byte of the unit, so without it the string has no end before the unit
  // does.
  bad_string.info.b.back() = 'y';  // the name loses its NUL inside the unit
  env e2;
  EXPECT_EQ(e2.add(bad_string), 0);
  ASSERT_EQ(e2.errors.size(), 1u);
  EXPECT_EQ(e2.errors[0].substr(0, 15), "DWARF underflow");

  module bad_abbrev = m;
  // The abbreviation offset occupies bytes 6 to 9 in little-endian order. Setting byte 7 to 0x40
  // makes it 0x4000, far beyond the few bytes of the table.
  bad_abbrev.info.b[7] = 0x40;  // abbreviation offset beyond the section
  env e3;
  EXPECT_EQ(e3.add(bad_abbrev), 0);
  EXPECT_EQ(e3.errors, (std::vector<std::string>{"abbrev offset out of range"}));
}

// An oversized number is reported but does not fail the module. The value has 12 bytes and starts
// at offset 12. Ten bytes reach bit 69, so the eleventh begins at bit 70 and is the first wholly
// outside 64 bits; reading it leaves the position at 23. The twelfth byte causes no second report.
TEST(Units, LebOverflowKeepsTheLowBits) {
  module m;
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, {{AT_decl_line, FORM_udata}}}});
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  for (int i = 0; i < 11; ++i)
    m.info.u8(0xff);
  m.info.u8(0x01);
  u.end();
  env e;
  EXPECT_EQ(e.add(m), 1);
  EXPECT_EQ(e.errors, (std::vector<std::string>{"LEB128 overflows uint64_t in .debug_info at 23"}));
}

// Every form of DWARF 2-4 and the vendor forms, on an attribute that the
// reader ignores; the name after them must still come out right.
TEST(Units, EveryFormHasItsSize) {
  for (bool d64 : {false, true}) {
    for (int version : {2, 4}) {
      // The 64-bit passes are also the big-endian ones, so two loops cover both properties without
      // a third.
      module m(d64);
      size_t s = m.strp("strp-value");
      std::vector<std::pair<uint64_t, uint64_t>> attrs;
      const uint64_t forms[] = {
          FORM_addr,       FORM_block2,   FORM_block4,    FORM_data2,
          FORM_data4,      FORM_data8,    FORM_string,    FORM_block,
          FORM_block1,     FORM_data1,    FORM_flag,      FORM_sdata,
          FORM_strp,       FORM_udata,    FORM_ref_addr,  FORM_ref1,
          FORM_ref2,       FORM_ref4,     FORM_ref8,      FORM_ref_udata,
          FORM_indirect,   FORM_sec_offset, FORM_exprloc, FORM_flag_present,
          FORM_ref_sig8,   FORM_addr_index, FORM_str_index, FORM_ref_alt,
          FORM_strp_alt};
      // One attribute per form, in the order the values are written below. Both lists must change
      // together, because the values carry no tags of their own.
      for (uint64_t f : forms)
        attrs.push_back({AT_decl_line, f});
      // These forms are valid in both versions tried here, so the unit entry is written the same
      // way in each pass.
      std::vector<std::pair<uint64_t, uint64_t>> cu_attrs = {
          {AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}};
      attrs.push_back({AT_name, FORM_string});
      attrs.push_back({AT_low_pc, FORM_addr});
      attrs.push_back({AT_high_pc, FORM_addr});
      size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, true, cu_attrs},
                                      {2, TAG_subprogram, false, attrs}});
      simple_unit su;
      // Four-byte addresses make address size and offset size differ in the 64-bit passes. A form
      // read with the wrong one of the two then shifts everything behind it.
      su.addrsize = 4;
      size_t lo = simple_lines(&m, su);
      unit_writer u(&m.info, version, d64, ab, 4);
      m.info.uleb(1);
      m.info.u32(lo);
      u.addr(0x1000);
      u.addr(0x1100);
      m.info.uleb(2);
      u.addr(0x1000);                        // addr
      // The first number is the block length and the second supplies its two bytes of content.
      m.info.u16(2); m.info.u16(0);          // block2
      m.info.u32(1); m.info.u8(0);           // block4
      m.info.u16(7);                         // data2
      m.info.u32(7);                         // data4
      m.info.u64(7);                         // data8
      m.info.str("inline");                  // string
      m.info.uleb(3); m.info.raw({1, 2, 3}); // block
      m.info.u8(1); m.info.u8(9);            // block1
      m.info.u8(1);                          // data1
      m.info.u8(1);                          // flag
      m.info.sleb(-300);                     // sdata
      u.offset(s);                           // strp
      m.info.uleb(300);                      // udata
      // In the 64-bit passes this is 4 bytes for version 2 and 8 for version 4, so the reader must
      // look at the version to stay in step.
      if (version == 2)
        u.addr(0);                           // ref_addr: address size in v2
      else
        u.offset(0);
      m.info.u8(0);                          // ref1
      m.info.u16(0);                         // ref2
      m.info.u32(0);                         // ref4
      m.info.u64(0);                         // ref8
      m.info.uleb(0);                        // ref_udata
      // The value of this form starts with the number of the real form, followed by a value in
      // that form.
      m.info.uleb(FORM_data2); m.info.u16(5);  // indirect
      u.offset(0);                           // sec_offset
      m.info.uleb(2); m.info.raw({9, 9});    // exprloc
                                             // flag_present: nothing
      m.info.u64(0x1234);                    // ref_sig8
      m.info.uleb(1000);                     // addr_index
      m.info.uleb(1000);                     // str_index
      // No supplementary module is given here. The last two offsets must still be skipped at their
      // full size, and without an error.
      u.offset(0);                           // ref_alt
      u.offset(0);                           // strp_alt
      // If any form above were read with a wrong size, this name and the two addresses after it
      // would come out wrong, and the lookup below would fail.
      m.info.str("after-all-forms");
      u.addr(0x1000);
      u.addr(0x1100);
      m.info.uleb(0);
      u.end();
      env e;
      ASSERT_EQ(e.add(m), 1) << d64 << version;
      EXPECT_EQ(e.lookup(0x1000), (frames{"after-all-forms u.c:10"})) << d64 << version;
      for (auto &x : e.errors) ADD_FAILURE() << x;
    }
  }
}

// A form named by an indirect form may not be indirect again. The header takes 11 bytes and the
// code 1, and reading the inner form moves the position to 13, where the error is reported.
TEST(Units, IndirectTwiceIsRejected) {
  module m;
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, {{AT_name, FORM_indirect}}}});
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  m.info.uleb(FORM_indirect);  // the real form: indirect again
  m.info.uleb(FORM_string);
  m.info.str("x");
  u.end();
  env e;
  EXPECT_EQ(e.add(m), 0);
  EXPECT_EQ(e.errors, (std::vector<std::string>{"unrecognized DWARF form in .debug_info at 13"}));
}

// 0x21 is not among the forms the test above goes through. A form that is not known has no known
// size, so the module fails at 12, before any byte of the value is read.
TEST(Units, UnknownForm) {
  module m;
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, {{AT_name, 0x21}}}});
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  u.end();
  env e;
  EXPECT_EQ(e.add(m), 0);
  EXPECT_EQ(e.errors, (std::vector<std::string>{"unrecognized DWARF form in .debug_info at 12"}));
}

TEST(Units, StringOffsetsMustReachANul) {
  module m;
  m.strp("ok");
  // The section is now "ok", a NUL and "n", 4 bytes in all. Offset 3 points at a string that never
  // ends, 4 is one past the last byte, and 100 is far outside; all three must give the same error.
  m.str.b.push_back('n');  // "n" without a NUL at the end of the section
  for (uint64_t off : {uint64_t{3}, uint64_t{4}, uint64_t{100}}) {
    module t = m;
    size_t ab = abbrevs(&t.abbrev, {{1, TAG_compile_unit, false, {{AT_name, FORM_strp}}}});
    unit_writer u(&t.info, 4, false, ab, 8);
    t.info.uleb(1);
    u.offset(off);
    u.end();
    env e;
    EXPECT_EQ(e.add(t), 0) << off;
    // The position is 11 bytes of header, 1 of code and 4 of string offset: the offset has been
    // read before it is checked.
    EXPECT_EQ(e.errors, (std::vector<std::string>{"DW_FORM_strp out of range in .debug_info at 16"}))
        << off;
  }
}

// An odd address size is reported where the address starts, at 11 header bytes plus the code, but
// the module is still accepted. This sets it apart from an unknown form, which fails the module.
TEST(Units, AddressSizeThreeReadsZero) {
  module m;
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, {{AT_low_pc, FORM_addr}}}});
  unit_writer u(&m.info, 4, false, ab, 3);
  m.info.uleb(1);
  m.info.raw({0, 0, 0});
  u.end();
  env e;
  EXPECT_EQ(e.add(m), 1);
  EXPECT_EQ(e.errors, (std::vector<std::string>{"unrecognized address size in .debug_info at 12"}));
}

// Two units from sections whose strings are split between this module and
// a supplementary one.
TEST(Units, SupplementaryFileForms) {
  // The supplementary module has a string and a nameless-unit function entry without addresses. It
  // can supply names by string offset or by reference, but covers no code itself.
  module alt;
  size_t alt_name = alt.strp("from-alt");
  size_t ab_alt = abbrevs(&alt.abbrev, {{1, TAG_compile_unit, true, {}},
                                        {2, TAG_subprogram, false, {{AT_name, FORM_strp}}}});
  unit_writer ua(&alt.info, 4, false, ab_alt, 8);
  alt.info.uleb(1);
  // A reference into the supplementary file counts from the start of its .debug_info, while here()
  // counts from the unit. The two agree because this is the first unit in the section; with
  // another one before it, this would have to be the section offset.
  uint64_t alt_sub = ua.here();
  alt.info.uleb(2);
  ua.offset(alt_name);
  alt.info.uleb(0);
  ua.end();

  // Builds a main module whose function gets its name only through FORM: as an abstract origin for
  // a reference, as the name itself for a string. Both forms are offset-sized, so a single
  // offset() call writes either value.
  auto build = [&](module *m, uint64_t form, uint64_t value) {
    size_t ab = abbrevs(&m->abbrev,
                        {{1, TAG_compile_unit, true,
                          {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset},
                           {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}},
                         {2, TAG_subprogram, false,
                          {{form == FORM_ref_alt ? AT_abstract_origin : AT_name, form},
                           {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}}});
    simple_unit su;
    size_t lo = simple_lines(m, su);
    unit_writer u(&m->info, 4, false, ab, 8);
    m->info.uleb(1);
    m->info.str("u.c");
    u.offset(lo);
    u.addr(0x1000);
    m->info.u32(0x100);
    m->info.uleb(2);
    u.offset(value);
    u.addr(0x1000);
    m->info.u32(0x100);
    m->info.uleb(0);
    u.end();
  };

  env e;
  dwarf_data *alt_data = NULL;
  // Adding the supplementary module returns its handle through the last argument. Later adds pass
  // that handle as ALT.
  ASSERT_EQ(e.add(alt, 0, NULL, &alt_data), 1);
  ASSERT_NE(alt_data, nullptr);

  module by_string;
  build(&by_string, FORM_strp_alt, alt_name);
  module by_ref;
  build(&by_ref, FORM_ref_alt, alt_sub);
  env e1, e2, e3, e4;
  dwarf_data *a1 = NULL, *a2 = NULL;
  // Each state adds the supplementary module itself, and the handle is used only with the state it
  // came from. The main module gets base 0x10000, so 0x11000 is the start of its function.
  ASSERT_EQ(e1.add(alt, 0, NULL, &a1), 1);
  ASSERT_EQ(e1.add(by_string, 0x10000, a1), 1);
  EXPECT_EQ(e1.lookup(0x11000), (frames{"from-alt u.c:10"}));
  ASSERT_EQ(e2.add(alt, 0, NULL, &a2), 1);
  ASSERT_EQ(e2.add(by_ref, 0x10000, a2), 1);
  EXPECT_EQ(e2.lookup(0x11000), (frames{"from-alt u.c:10"}));

  // Without a supplementary file these forms give no name, and no error.
  ASSERT_EQ(e3.add(by_string), 1);
  EXPECT_EQ(e3.lookup(0x1000), (frames{"?? u.c:10"}));
  ASSERT_EQ(e4.add(by_ref), 1);
  EXPECT_EQ(e4.lookup(0x1000), (frames{"?? u.c:10"}));
  EXPECT_TRUE(e3.errors.empty() && e4.errors.empty());

  // An offset beyond the supplementary strings (read with the functions).
  module bad;
  build(&bad, FORM_strp_alt, 1000);
  env e5;
  dwarf_data *a5 = NULL;
  ASSERT_EQ(e5.add(alt, 0, NULL, &a5), 1);
  // Adding succeeds although the string offset is wrong; the error appears once the lookup reads
  // the functions. The file and line remain available, only the name is lost.
  ASSERT_EQ(e5.add(bad, 0x10000, a5), 1);
  EXPECT_EQ(e5.lookup(0x11000), (frames{"?? u.c:10"}));
  ASSERT_EQ(e5.errors.size(), 1u);
  EXPECT_EQ(e5.errors[0].substr(0, 34), "DW_FORM_ZUB_strp_alt out of range ");
}

// ---------------------------------------------------------------------
// Address ranges.

TEST(Ranges, ListsWithBaseSelection) {
  for (bool big : {false, true}) {
    module m(big);
    size_t ab = abbrevs(&m.abbrev,
                        {{1, TAG_compile_unit, true,
                          {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset},
                           {AT_low_pc, FORM_addr}, {AT_ranges, FORM_sec_offset}}},
                         {2, TAG_subprogram, false,
                          {{AT_name, FORM_string}, {AT_ranges, FORM_sec_offset}}}});
    // The unit: base 0x1000 (low_pc), [0x1000,0x1010), then base 0x3000:
    // [0x3000,0x3020).  The function: [0x3010,0x3020) from the unit base
    // 0x1000 and its own list.
    m.ranges.u64(0x0);
    // End of the first pair, [0x0, 0x10) relative to the base, which starts out as the unit's low
    // address: [0x1000, 0x1010).
    m.ranges.u64(0x10);
    // A first value of all ones is not a range: the value after it becomes the base for the pairs
    // that follow, here 0x3000. A pair of zeros ends the list.
    m.ranges.u64(~uint64_t{0});
    m.ranges.u64(0x3000);
    m.ranges.u64(0x0);
    m.ranges.u64(0x20);
    m.ranges.u64(0);
    m.ranges.u64(0);
    size_t fr = m.ranges.size();
    // Added to 0x1000 this gives 0x3010. Had the base 0x3000 from the unit's list carried over,
    // the range would begin at 0x5010 and the lookup of 0x103015 would find no function.
    m.ranges.u64(0x2010);
    m.ranges.u64(0x2020);
    m.ranges.u64(0);
    m.ranges.u64(0);
    simple_unit su;
    su.rows = {{0x1000, 5}, {0x3000, 30}};
    su.high = 0x3020;
    size_t lo = simple_lines(&m, su);
    unit_writer u(&m.info, 4, false, ab, 8);
    m.info.uleb(1);
    m.info.str("u.c");
    u.offset(lo);
    u.addr(0x1000);
    u.offset(0);
    m.info.uleb(2);
    m.info.str("g");
    u.offset(fr);
    m.info.uleb(0);
    u.end();
    env e;
    ASSERT_EQ(e.add(m, 0x100000), 1);
    // The last byte of the first range. The function's range lies elsewhere, so there is a file
    // and line but no name.
    EXPECT_EQ(e.lookup(0x10100f), (frames{"?? u.c:5"}));
    EXPECT_EQ(e.lookup(0x103015), (frames{"g u.c:30"}));
    // Inside the unit's second range but before the function, which starts at 0x3010.
    EXPECT_EQ(e.lookup(0x103005), (frames{"?? u.c:30"}));
    EXPECT_EQ(e.lookup(0x101010), (frames{"?? ??:0"}));  // the gap
    EXPECT_EQ(e.lookup(0x103020), (frames{"?? ??:0"}));
    EXPECT_TRUE(e.errors.empty());
  }
}

// The section holds 16 bytes, so offset 16 is the first one outside it. The unit's addresses are
// needed while adding, hence the failure comes from add() and not from a later lookup.
TEST(Ranges, OffsetsOutOfRange) {
  module m;
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, {{AT_ranges, FORM_sec_offset}}}});
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  u.offset(16);
  u.end();
  m.ranges.u64(0);
  m.ranges.u64(0);
  env e;
  EXPECT_EQ(e.add(m), 0);
  EXPECT_EQ(e.errors, (std::vector<std::string>{"ranges offset out of range"}));
}

// Writes a unit covering [LOW, HIGH) whose only row gives LINE in NAME, and
// optionally a function F covering [FLOW, FHIGH).
void unit_with(module *m, uint64_t low, uint64_t high, const char *name,
               int line, const char *f = NULL, uint64_t flow = 0,
               uint64_t fhigh = 0, const line_writer::params *lp = NULL) {
  // Each call adds its own abbreviation table, line program and unit, so repeated calls put
  // several units into one module. NAME serves both as the unit's name and as its only file, and
  // with the directory /d it is reported as /d/NAME.
  size_t ab = abbrevs(&m->abbrev,
                      {{1, TAG_compile_unit, true,
                        {{AT_name, FORM_string}, {AT_comp_dir, FORM_string},
                         {AT_stmt_list, FORM_sec_offset}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, FORM_addr}}},
                       {2, TAG_subprogram, false,
                        {{AT_name, FORM_string}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, FORM_addr}}}});
  simple_unit su;
  su.rows = {{low, line}};
  su.name = name;
  su.high = high;
  // Only the header parameters are replaced, which lets a caller produce a unit whose line program
  // cannot be run.
  if (lp != NULL)
    su.lp = *lp;
  size_t lo = simple_lines(m, su);
  unit_writer u(&m->info, 4, false, ab, 8);
  m->info.uleb(1);
  m->info.str(name);
  m->info.str("/d");
  u.offset(lo);
  u.addr(low);
  u.addr(high);
  if (f != NULL) {
    m->info.uleb(2);
    m->info.str(f);
    u.addr(flow);
    u.addr(fhigh);
  }
  m->info.uleb(0);
  u.end();
}

// Both units start at 0x1000, so the start address alone cannot decide between them. 0x1050 lies
// in both and must go to the smaller one; 0x1500 lies only in the larger.
TEST(Ranges, NestedUnitsPreferTheNarrowerOne) {
  module m;
  unit_with(&m, 0x1000, 0x2000, "outer.c", 1);
  unit_with(&m, 0x1000, 0x1100, "inner.c", 2);
  env e;
  ASSERT_EQ(e.add(m), 1);
  EXPECT_EQ(e.lookup(0x1050), (frames{"?? /d/inner.c:2"}));
  EXPECT_EQ(e.lookup(0x1500), (frames{"?? /d/outer.c:1"}));
}

TEST(Ranges, AddressesBetweenNestedUnitsFindTheOuterOne) {
  // A bisection that lands on an inner unit must not lose the outer one.
  module m;
  // The outer unit starts with the first inner one and reaches beyond the third. The addresses
  // looked up fall alternately inside an inner unit and in a gap, where the nearest range starting
  // below the address does not contain it.
  unit_with(&m, 0x1000, 0x2000, "outer.c", 1);
  unit_with(&m, 0x1000, 0x1100, "first.c", 2);
  unit_with(&m, 0x1200, 0x1300, "second.c", 3);
  unit_with(&m, 0x1400, 0x1500, "third.c", 4);
  env e;
  ASSERT_EQ(e.add(m), 1);
  EXPECT_EQ(e.lookup(0x1150), (frames{"?? /d/outer.c:1"}));
  EXPECT_EQ(e.lookup(0x1250), (frames{"?? /d/second.c:3"}));
  EXPECT_EQ(e.lookup(0x1350), (frames{"?? /d/outer.c:1"}));
  EXPECT_EQ(e.lookup(0x1450), (frames{"?? /d/third.c:4"}));
  EXPECT_EQ(e.lookup(0x1f00), (frames{"?? /d/outer.c:1"}));
  // The end of a range does not belong to it, so 0x2000 is outside, as is the byte before the
  // start.
  EXPECT_EQ(e.lookup(0x2000), (frames{"?? ??:0"}));
  EXPECT_EQ(e.lookup(0xfff), (frames{"?? ??:0"}));
}

TEST(Ranges, UnusableUnitGivesWayToAnEnclosingOne) {
  module m;
  unit_with(&m, 0x1000, 0x2000, "outer.c", 1);
  line_writer::params broken;
  // A line_range of 0 would mean a division by zero when special opcodes are taken apart, so the
  // reader refuses such a header.
  broken.line_range = 0;
  unit_with(&m, 0x1000, 0x1100, "inner.c", 2, NULL, 0, 0, &broken);
  unit_with(&m, 0x3000, 0x3100, "alone.c", 3, NULL, 0, 0, &broken);
  env e;
  // Adding succeeds despite the two unusable programs, because they are read only when an address
  // in their units is looked up.
  ASSERT_EQ(e.add(m), 1);
  EXPECT_EQ(e.lookup(0x1050), (frames{"?? /d/outer.c:1"}));
  ASSERT_EQ(e.errors.size(), 1u);
  EXPECT_EQ(e.errors[0].substr(0, 34), "invalid line number program header");
  // Known unusable now: no new report, the enclosing unit serves again.
  EXPECT_EQ(e.lookup(0x1060), (frames{"?? /d/outer.c:1"}));
  EXPECT_EQ(e.errors.size(), 1u);
  // With nothing around it, no file and line.
  EXPECT_EQ(e.lookup(0x3050), (frames{"?? ??:0"}));
  EXPECT_EQ(e.lookup(0x3060), (frames{"?? ??:0"}));
  // The second error belongs to alone.c. Looking up that unit twice adds one report, not two.
  EXPECT_EQ(e.errors.size(), 2u);
}

TEST(Ranges, TouchingRangesOfOneOwnerMerge) {
  // The unit and its function both have the ranges [0x1000, 0x1010) and
  // [0x1011, 0x1020): one past the end still continues the range, so the
  // byte between them is covered too.  A range of another function that
  // starts there does not merge.
  module m;
  size_t ab = abbrevs(&m.abbrev,
                      {{1, TAG_compile_unit, true,
                        {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset},
                         {AT_ranges, FORM_sec_offset}}},
                       {2, TAG_subprogram, false,
                        {{AT_name, FORM_string}, {AT_ranges, FORM_sec_offset}}},
                       {3, TAG_subprogram, false,
                        {{AT_name, FORM_string}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, FORM_addr}}}});
  // Three pairs and the closing zeros, used by the unit and by function a. Each pair starts one
  // byte after the previous end, so all three join into [0x1000, 0x1030). Function c is therefore
  // nested inside a from 0x1021 on.
  for (uint64_t v : {0x1000, 0x1010, 0x1011, 0x1020, 0x1021, 0x1030, 0, 0})
    m.ranges.u64(v);
  simple_unit su;
  // The second row starts with c, so the line shows on which side of 0x1021 an address was placed.
  su.rows = {{0x1000, 1}, {0x1021, 3}};
  su.high = 0x1030;
  size_t lo = simple_lines(&m, su);
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  m.info.str("u.c");
  u.offset(lo);
  // The unit has no low address, so its ranges count from 0 and the numbers in the list are the
  // addresses themselves.
  u.offset(0);
  m.info.uleb(2);
  m.info.str("a");
  u.offset(0);
  m.info.uleb(3);
  m.info.str("c");
  u.addr(0x1021);
  u.addr(0x1030);
  m.info.uleb(0);
  u.end();
  env e;
  ASSERT_EQ(e.add(m), 1);
  EXPECT_EQ(e.lookup(0x1005), (frames{"a u.c:1"}));
  EXPECT_EQ(e.lookup(0x1010), (frames{"a u.c:1"}));
  EXPECT_EQ(e.lookup(0x101f), (frames{"a u.c:1"}));
  EXPECT_EQ(e.lookup(0x1020), (frames{"a u.c:1"}));
  // Both functions cover this address. c starts later and is narrower, so it wins over the joined
  // range of a.
  EXPECT_EQ(e.lookup(0x1025), (frames{"c u.c:3"}));
}

TEST(Functions, SameLowAddressPicksTheNarrowerLaterRange) {
  module m;
  size_t ab = abbrevs(&m.abbrev,
                      {{1, TAG_compile_unit, true,
                        {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset},
                         {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
                       {2, TAG_subprogram, false,
                        {{AT_name, FORM_string}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, FORM_addr}}}});
  simple_unit su;
  size_t lo = simple_lines(&m, su);
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  m.info.str("u.c");
  u.offset(lo);
  u.addr(0x1000);
  u.addr(0x1100);
  // The narrow function is written before the wide one, and same-b before same-a. The expected
  // results therefore cannot come from simply taking the last entry in the section.
  for (auto r : {std::make_tuple("narrow", 0x1000, 0x1010), std::make_tuple("wide", 0x1000, 0x1080),
                 std::make_tuple("same-b", 0x1080, 0x1090), std::make_tuple("same-a", 0x1080, 0x1090)}) {
    m.info.uleb(2);
    m.info.str(std::get<0>(r));
    u.addr(std::get<1>(r));
    u.addr(std::get<2>(r));
  }
  m.info.uleb(0);
  u.end();
  env e;
  ASSERT_EQ(e.add(m), 1);
  // Both ranges start at 0x1000 and contain this address, and the narrower one is chosen.
  EXPECT_EQ(e.lookup(0x1008), (frames{"narrow u.c:10"}));
  // Past the end of the narrow range the search has to go on to the wide one that starts at the
  // same address.
  EXPECT_EQ(e.lookup(0x1040), (frames{"wide u.c:10"}));
  // Equal ranges sort by name; the later one is reported.
  EXPECT_EQ(e.lookup(0x1085), (frames{"same-b u.c:10"}));
}

// ---------------------------------------------------------------------
// Names.

TEST(Functions, NamePrecedence) {
  // Gives each way of naming a function its own 16 bytes of code, so that one lookup per address
  // tells which name won. The unit has no range of its own; its addresses come from the functions
  // below it.
  module m;
  size_t ab = abbrevs(&m.abbrev,
                      {{1, TAG_compile_unit, true,
                        {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset}}},
                       // name, then linkage name: the linkage name
                       {2, TAG_subprogram, false,
                        {{AT_name, FORM_string}, {AT_linkage_name, FORM_string},
                         {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}},
                       // linkage name, then origin: the linkage name stays
                       {3, TAG_subprogram, false,
                        {{AT_MIPS_linkage_name, FORM_string},
                         {AT_abstract_origin, FORM_ref4}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, FORM_data4}}},
                       // name, then a reference to the declaration: the referenced name
                       {4, TAG_subprogram, false,
                        {{AT_name, FORM_string}, {AT_specification, FORM_ref4},
                         {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}},
                       // a declaration with a name and a linkage name
                       {5, TAG_subprogram, false,
                        {{AT_name, FORM_string}, {AT_linkage_name, FORM_string}}},
                       // a declaration with only a declaration reference and a name
                       {6, TAG_subprogram, false,
                        {{AT_specification, FORM_ref4}, {AT_name, FORM_string}}},
                       // a type-unit reference gives no name
                       {7, TAG_subprogram, false,
                        {{AT_name, FORM_string}, {AT_specification, FORM_ref_sig8},
                         {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}},
                       // no name at all: dropped
                       {8, TAG_subprogram, false,
                        {{AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}}});
  simple_unit su;
  su.rows = {{0x1000, 1}};
  su.high = 0x1100;
  size_t lo = simple_lines(&m, su);
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  m.info.str("u.c");
  u.offset(lo);
  // The declaration that others refer to. It has a plain name and a linkage name, so a result also
  // shows which of the two a reference yields.
  uint64_t decl = u.here();
  m.info.uleb(5);
  m.info.str("plain");
  m.info.str("_Z5mangled");
  // A second declaration that refers to the first and also has a name of its own. Following a
  // reference to it must go on to the first declaration and not stop at "chained-name".
  uint64_t chained = u.here();
  m.info.uleb(6);
  m.info.u32(decl);
  m.info.str("chained-name");
  m.info.uleb(2);
  m.info.str("name");
  m.info.str("_Z4link");
  u.addr(0x1000);
  m.info.u32(0x10);
  m.info.uleb(3);
  m.info.str("_Z4mips");
  // The declaration referred to here has a linkage name too. Getting "_Z4mips" shows that the
  // function's own linkage name is kept.
  m.info.u32(decl);
  u.addr(0x1010);
  m.info.u32(0x10);
  m.info.uleb(4);
  // Its own name gives way: the reference leads to the chained declaration, from there to the
  // first one, and so to "_Z5mangled".
  m.info.str("own");
  m.info.u32(chained);
  u.addr(0x1020);
  m.info.u32(0x10);
  m.info.uleb(7);
  m.info.str("typed");
  m.info.u64(0x99);
  u.addr(0x1030);
  m.info.u32(0x10);
  m.info.uleb(8);
  u.addr(0x1040);
  m.info.u32(0x10);
  m.info.uleb(0);
  u.end();
  env e;
  ASSERT_EQ(e.add(m), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"_Z4link u.c:1"}));
  EXPECT_EQ(e.lookup(0x1010), (frames{"_Z4mips u.c:1"}));
  // The chain of declaration references reaches the linkage name.
  EXPECT_EQ(e.lookup(0x1020), (frames{"_Z5mangled u.c:1"}));
  EXPECT_EQ(e.lookup(0x1030), (frames{"typed u.c:1"}));
  // A function without any name is left out, but the unit still supplies the file and line.
  EXPECT_EQ(e.lookup(0x1040), (frames{"?? u.c:1"}));
  EXPECT_TRUE(e.errors.empty());
}

// The function in the second unit takes its name from an entry in the first. The first unit has no
// code addresses, so only the second can be found by the lookup.
TEST(Functions, ReferencesAcrossUnits) {
  // Version 2: ref_addr is address sized; version 3: offset sized.
  for (int version : {2, 3}) {
    module m;
    size_t ab = abbrevs(&m.abbrev,
                        {{1, TAG_compile_unit, true,
                          {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}}},
                         {2, TAG_subprogram, false, {{AT_name, FORM_string}}},
                         {3, TAG_subprogram, false,
                          {{AT_abstract_origin, FORM_ref_addr}, {AT_low_pc, FORM_addr},
                           {AT_high_pc, FORM_addr}}}});
    simple_unit su;
    // Both units point at this one line program, so the file is u.c although the units are called
    // a.c and b.c.
    size_t lo = simple_lines(&m, su);
    unit_writer a(&m.info, version, false, ab, 4);
    m.info.uleb(1);
    m.info.str("a.c");
    m.info.u32(lo);
    // FORM_ref_addr counts from the start of .debug_info, so the section size is taken here and
    // not here(), which counts from the unit.
    uint64_t target = m.info.size();
    m.info.uleb(2);
    m.info.str("in-unit-a");
    m.info.uleb(0);
    a.end();
    unit_writer b(&m.info, version, false, ab, 4);
    m.info.uleb(1);
    m.info.str("b.c");
    m.info.u32(lo);
    m.info.uleb(3);
    m.info.u32(target);  // 4 bytes either way with 4-byte addresses
    b.addr(0x1000);
    b.addr(0x1100);
    m.info.uleb(0);
    b.end();
    env e;
    ASSERT_EQ(e.add(m), 1);
    EXPECT_EQ(e.lookup(0x1010), (frames{"in-unit-a u.c:10"})) << version;
    EXPECT_TRUE(e.errors.empty()) << version;
  }
}

// A declaration that names itself as its origin would be followed forever if the reader did not
// limit the chain. The lookup must come back with the line and without a name.
TEST(Functions, ReferenceCyclesEnd) {
  module m;
  size_t ab = abbrevs(&m.abbrev,
                      {{1, TAG_compile_unit, true,
                        {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset}}},
                       {2, TAG_subprogram, false, {{AT_specification, FORM_ref4}}},
                       {3, TAG_subprogram, false,
                        {{AT_abstract_origin, FORM_ref4}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, FORM_data4}}}});
  simple_unit su;
  size_t lo = simple_lines(&m, su);
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  m.info.str("u.c");
  u.offset(lo);
  uint64_t self = u.here();
  m.info.uleb(2);
  m.info.u32(self);  // refers to itself
  m.info.uleb(3);
  // The function reaches the loop from outside, by referring to the entry that refers to itself.
  m.info.u32(self);
  u.addr(0x1000);
  m.info.u32(0x100);
  m.info.uleb(0);
  u.end();
  env e;
  ASSERT_EQ(e.add(m), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"?? u.c:10"}));
  // Once for the declaration (itself a subprogram), once for the function.
  ASSERT_EQ(e.errors.size(), 2u);
  EXPECT_EQ(e.errors[0].substr(0, 41), "invalid abstract origin or specification ");
  EXPECT_EQ(e.errors[1].substr(0, 41), "invalid abstract origin or specification ");
}

// References that cannot lead to a name: one beyond the end of the unit, one into the 11 bytes of
// its header, and one to an entry with code 0. Each costs the function its name and adds one
// error, while the line stays available.
TEST(Functions, BadReferences) {
  struct {
    const char *what;
    uint64_t offset;  // from the unit start
    const char *error;
  } cases[] = {
      {"outside the unit", 0x500, "abstract origin or specification out of range"},
      {"into the header", 3, "abstract origin or specification out of range"},
      {"at a null entry", 0, "invalid abstract origin or specification in .debug_info at "},
  };
  for (auto &c : cases) {
    module m;
    size_t ab = abbrevs(&m.abbrev,
                        {{1, TAG_compile_unit, true,
                          {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset}}},
                         {3, TAG_subprogram, false,
                          {{AT_abstract_origin, FORM_ref4}, {AT_low_pc, FORM_addr},
                           {AT_high_pc, FORM_data4}}}});
    simple_unit su;
    size_t lo = simple_lines(&m, su);
    unit_writer u(&m.info, 4, false, ab, 8);
    m.info.uleb(1);
    m.info.str("u.c");
    u.offset(lo);
    m.info.uleb(3);
    // Remembers where the reference is stored, because the offset needed for the third case is
    // known only after the rest of the unit has been written.
    size_t at = m.info.size();
    m.info.u32(c.offset);
    u.addr(0x1000);
    m.info.u32(0x100);
    // The zero that closes the unit's children doubles as the null entry of the third case.
    uint64_t null_entry = u.here();
    m.info.uleb(0);
    u.end();
    // An offset of 0 in the table stands for that null entry and is replaced here; the reference
    // takes 4 bytes, like FORM_ref4.
    if (c.offset == 0)
      m.info.patch(at, null_entry, 4);
    env e;
    ASSERT_EQ(e.add(m), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? u.c:10"})) << c.what;
    ASSERT_EQ(e.errors.size(), 1u) << c.what;
    // Only the length of the expected text is compared, since the third message goes on with a
    // position.
    EXPECT_EQ(e.errors[0].substr(0, strlen(c.error)), c.error) << c.what;
  }
}

// Nests blocks to depths on either side of the 1024 that the checks below use as the border. The
// blocks have no attributes, so each is a single byte, and only the nesting can cause the error.
TEST(Functions, DeepNestingIsCorrupt) {
  // Function scan: the unit gives its range, the entries below nest too
  // deeply; lines are still reported.
  for (int depth : {1000, 1100}) {
    module m;
    size_t ab = abbrevs(&m.abbrev,
                        {{1, TAG_compile_unit, true,
                          {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset},
                           {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}},
                         {2, TAG_lexical_block, true, {}},
                         {3, TAG_subprogram, false,
                          {{AT_name, FORM_string}, {AT_low_pc, FORM_addr},
                           {AT_high_pc, FORM_data4}}}});
    simple_unit su;
    size_t lo = simple_lines(&m, su);
    unit_writer u(&m.info, 4, false, ab, 8);
    m.info.uleb(1);
    m.info.str("u.c");
    u.offset(lo);
    u.addr(0x1000);
    m.info.u32(0x100);
    for (int i = 0; i < depth; ++i)
      m.info.uleb(2);
    m.info.uleb(3);
    m.info.str("deep");
    u.addr(0x1000);
    m.info.u32(0x100);
    // One zero for each open block and one more for the unit itself; the function at the bottom
    // declares no children.
    for (int i = 0; i <= depth; ++i)
      m.info.uleb(0);
    u.end();
    env e;
    ASSERT_EQ(e.add(m), 1);
    if (depth < 1024) {
      EXPECT_EQ(e.lookup(0x1000), (frames{"deep u.c:10"}));
      EXPECT_TRUE(e.errors.empty());
    } else {
      // Too deep a nest costs the unit its functions but not its lines, because the unit entry
      // itself was read without trouble.
      EXPECT_EQ(e.lookup(0x1000), (frames{"?? u.c:10"}));
      ASSERT_EQ(e.errors.size(), 1u);
      EXPECT_EQ(e.errors[0].substr(0, 32), "DWARF entries nested too deeply ");
    }
  }
  // Address scan: without a unit range the children are scanned, and too
  // deep a nest fails the module.
  module m;
  // With no range on the unit, its addresses must be searched for among the children, and that
  // happens during add(). The same kind of nesting is therefore an error for the module here, not
  // only for one lookup.
  size_t ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, true, {}},
                                  {2, TAG_lexical_block, true, {}}});
  unit_writer u(&m.info, 4, false, ab, 8);
  m.info.uleb(1);
  for (int i = 0; i < 2000; ++i)
    m.info.uleb(2);
  for (int i = 0; i < 2001; ++i)
    m.info.uleb(0);
  u.end();
  env e;
  EXPECT_EQ(e.add(m), 0);
  ASSERT_EQ(e.errors.size(), 1u);
  EXPECT_EQ(e.errors[0].substr(0, 32), "DWARF entries nested too deeply ");
}

TEST(Functions, CallFileOutOfRange) {
  module m;
  size_t ab = abbrevs(&m.abbrev,
                      {{1, TAG_compile_unit, true,
                        {{AT_name, FORM_string}, {AT_stmt_list, FORM_sec_offset},
                         {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}}},
                       {2, TAG_subprogram, true,
                        {{AT_name, FORM_string}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, FORM_data4}}},
                       {3, TAG_inlined_subroutine, false,
                        {{AT_name, FORM_string}, {AT_low_pc, FORM_addr},
                         {AT_high_pc, FORM_data4}, {AT_call_file, FORM_data1},
                         {AT_call_line, FORM_data1}}}});
  simple_unit su;
  size_t lo = simple_lines(&m, su);
  for (unsigned call_file : {0u, 1u, 2u}) {
    // The copy shares the abbreviations and the line program already written and adds a unit with
    // its own call file.
    module t = m;
    unit_writer u(&t.info, 4, false, ab, 8);
    t.info.uleb(1);
    t.info.str("u.c");
    u.offset(lo);
    u.addr(0x1000);
    t.info.u32(0x100);
    t.info.uleb(2);
    t.info.str("f");
    u.addr(0x1000);
    t.info.u32(0x100);
    t.info.uleb(3);
    t.info.str("g");
    u.addr(0x1000);
    t.info.u32(0x10);
    t.info.u8(call_file);
    t.info.u8(44);
    t.info.uleb(0);
    t.info.uleb(0);
    u.end();
    env e;
    ASSERT_EQ(e.add(t), 1);
    if (call_file == 0) {
      // Number 0 is accepted and gives an empty file name, not a null one, so the outer frame
      // reads "f :44".
      EXPECT_EQ(e.lookup(0x1000), (frames{"g u.c:10", "f :44"}));
    } else if (call_file == 1) {
      EXPECT_EQ(e.lookup(0x1000), (frames{"g u.c:10", "f u.c:44"}));
    } else {
      // A number beyond the table loses more than the call site: neither f nor g is reported any
      // more, only the file and line from the row.
      EXPECT_EQ(e.lookup(0x1000), (frames{"?? u.c:10"}));
      ASSERT_EQ(e.errors.size(), 1u);
      EXPECT_EQ(e.errors[0].substr(0, 49),
                "invalid file number in DW_AT_call_file attribute ");
    }
  }
}

// ---------------------------------------------------------------------
// Line programs.

// A unit over [0x1000, 0x2000) with the line program LINES (an open
// program: the test adds ops and ends it).
struct program_unit {
  // lw writes into the line section of m and is deleted by the destructor, so objects of this type
  // must not be copied. The unit entry is complete after construction; only the line program is
  // still open.
  module m;
  line_writer *lw;
  size_t ab, lo;
  explicit program_unit(const line_writer::params &p = line_writer::params(),
                        std::vector<std::string> dirs = {},
                        std::vector<std::pair<std::string, unsigned>> files = {{"f.c", 0}},
                        const char *comp_dir = "/cd", const char *name = "u.c") {
    // The optional attributes are added in the same order in which their values are written
    // further down. A null name or directory leaves out both the attribute and its value.
    std::vector<std::pair<uint64_t, uint64_t>> attrs = {
        {AT_stmt_list, FORM_sec_offset}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}};
    if (name != NULL)
      attrs.push_back({AT_name, FORM_string});
    if (comp_dir != NULL)
      attrs.push_back({AT_comp_dir, FORM_string});
    ab = abbrevs(&m.abbrev, {{1, TAG_compile_unit, false, attrs}});
    lo = m.line.size();
    lw = new line_writer(&m.line, false, 8, p, dirs, files);
    unit_writer u(&m.info, 4, false, ab, 8);
    m.info.uleb(1);
    u.offset(lo);
    u.addr(0x1000);
    // A length, so the unit ends at 0x2000.
    m.info.u32(0x1000);
    if (name != NULL)
      m.info.str(name);
    if (comp_dir != NULL)
      m.info.str(comp_dir);
    u.end();
  }
  ~program_unit() { delete lw; }
  // Fills in the length of the line program, so it must come after the last opcode. The result
  // refers to the member m and is valid only as long as this object.
  module &done() {
    lw->end();
    return m;
  }
};

TEST(Lines, DirectoriesAndFileNumbers) {
  program_unit p(line_writer::params(), {"inc", "/abs"},
                 {{"f.c", 0}, {"g.h", 1}, {"h.h", 2}, {"/root.h", 2}});
  p.lw->set_address(0x1000);
  p.lw->copy();  // f.c joined with comp_dir
  p.lw->set_file(2);
  p.lw->advance_pc(0x10);
  p.lw->copy();  // inc/g.h: a relative directory is not joined further
  p.lw->set_file(3);
  p.lw->advance_pc(0x10);
  p.lw->copy();
  p.lw->set_file(4);
  p.lw->advance_pc(0x10);
  p.lw->copy();
  p.lw->set_file(0);
  p.lw->advance_pc(0x10);
  p.lw->copy();
  p.lw->advance_pc(0x10);
  p.lw->end_sequence();
  env e;
  ASSERT_EQ(e.add(p.done()), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"?? /cd/f.c:1"}));
  EXPECT_EQ(e.lookup(0x1010), (frames{"?? inc/g.h:1"}));
  EXPECT_EQ(e.lookup(0x1020), (frames{"?? /abs/h.h:1"}));
  EXPECT_EQ(e.lookup(0x1030), (frames{"?? /root.h:1"}));
  EXPECT_EQ(e.lookup(0x1040), (frames{"?? :1"}));
  EXPECT_TRUE(e.errors.empty());
}

// The file refers to directory 0, but the unit does not give one, so the name is reported without
// any prefix.
TEST(Lines, NoCompDirLeavesNamesAlone) {
  program_unit p(line_writer::params(), {}, {{"f.c", 0}}, NULL);
  p.lw->set_address(0x1000);
  p.lw->copy();
  env e;
  ASSERT_EQ(e.add(p.done()), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"?? f.c:1"}));
}

TEST(Lines, BadFileAndDirectoryNumbers) {
  {
    // The header has no directories, so 3 cannot be resolved. The unit then gives no lines at all,
    // although its program has a row for the address.
    program_unit p(line_writer::params(), {}, {{"f.c", 3}});
    p.lw->set_address(0x1000);
    p.lw->copy();
    env e;
    ASSERT_EQ(e.add(p.done()), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? ??:0"}));
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].substr(0, 56),
              "invalid directory index in line number program header in");
  }
  {
    program_unit p;
    p.lw->set_address(0x1000);
    // The table holds a single file, so number 2 is beyond it. This message says "program" where
    // the one above says "program header", which shows where the bad number was met.
    p.lw->set_file(2);
    p.lw->copy();
    env e;
    ASSERT_EQ(e.add(p.done()), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? ??:0"}));
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].substr(0, 45), "invalid file number in line number program in");
  }
  {
    program_unit p;
    p.lw->set_address(0x1000);
    // The same check for a file added while the program runs: its directory 4 does not exist
    // either.
    p.lw->define_file("x.c", 4);
    env e;
    ASSERT_EQ(e.add(p.done()), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? ??:0"}));
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].substr(0, 49), "invalid directory index in line number program in");
  }
}

TEST(Lines, DefineFileAddsAFileName) {
  program_unit p(line_writer::params(), {"inc"}, {{"f.c", 0}});
  p.lw->set_address(0x1000);
  // New files are numbered after those of the header, so this one becomes 2 and the next 3. Adding
  // a file does not select it; the row below still belongs to f.c.
  p.lw->define_file("new.c", 0);
  p.lw->define_file("other.h", 1);
  p.lw->copy();  // still f.c
  p.lw->set_file(2);
  p.lw->advance_pc(0x10);
  p.lw->copy();
  p.lw->set_file(3);
  p.lw->advance_pc(0x10);
  p.lw->copy();
  env e;
  ASSERT_EQ(e.add(p.done()), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"?? /cd/f.c:1"}));
  EXPECT_EQ(e.lookup(0x1010), (frames{"?? /cd/new.c:1"}));
  EXPECT_EQ(e.lookup(0x1020), (frames{"?? inc/other.h:1"}));
}

// Runs the different ways to advance the address, with instructions of 4 bytes so that scaled and
// unscaled steps differ. A special opcode is 13 + 14 * instructions + 5 + lines, the 5 making up
// for a line_base of -5.
TEST(Lines, OpcodesMoveTheAddress) {
  line_writer::params lp;
  lp.min_insn_len = 4;
  program_unit p(lp);
  p.lw->set_address(0x1000);
  p.lw->copy();                       // 0x1000 line 1
  // The opcode is 48. Less 13 it is 35, and 35 / 14 gives 2 instructions with 7 left over, so the
  // line moves by 7 - 5 = 2.
  p.lw->special(13 + 14 * 2 + 5 + 2);  // +2 insns (8 bytes), line +2: 0x1008 line 3
  p.lw->const_add_pc();               // (255-13)/14 = 17 insns: +68
  p.lw->copy();                       // 0x104c line 3
  // The operand is in bytes: 0x104c + 0x30 is 0x107c. Multiplied by the instruction length it
  // would land at 0x110c.
  p.lw->fixed_advance_pc(0x30);       // not scaled
  p.lw->advance_line(10);
  p.lw->copy();                       // 0x107c line 13
  p.lw->advance_pc(3);                // 12 bytes
  p.lw->advance_line(-12);
  p.lw->copy();                       // 0x1088 line 1
  p.lw->extended(0x80, {1, 2, 3});    // unknown: skipped by its length
  p.lw->extended(4, {7});             // set_discriminator
  p.lw->op(5);                        // set_column
  p.lw->o->uleb(300);
  // This opcode and the next three take no operand and change neither address nor line. If one of
  // them were taken to have an operand, it would swallow the opcode after it.
  p.lw->op(6);
  p.lw->op(7);
  p.lw->op(10);
  p.lw->op(11);
  p.lw->op(12);                       // set_isa
  p.lw->o->uleb(1);
  p.lw->special(13 + 14 * 1 + 5 + 0);  // +4, line +0
  env e;
  ASSERT_EQ(e.add(p.done()), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"?? /cd/f.c:1"}));
  EXPECT_EQ(e.lookup(0x1008), (frames{"?? /cd/f.c:3"}));
  EXPECT_EQ(e.lookup(0x104b), (frames{"?? /cd/f.c:3"}));
  EXPECT_EQ(e.lookup(0x104c), (frames{"?? /cd/f.c:3"}));
  EXPECT_EQ(e.lookup(0x107c), (frames{"?? /cd/f.c:13"}));
  EXPECT_EQ(e.lookup(0x1088), (frames{"?? /cd/f.c:1"}));
  EXPECT_EQ(e.lookup(0x108c), (frames{"?? /cd/f.c:1"}));
  EXPECT_TRUE(e.errors.empty()) << e.errors[0];
}

// With an opcode_base of 16, opcodes 13 to 15 are standard ones of unknown meaning. The header
// says they take 2, 0 and 3 operands, and the reader must skip exactly those.
TEST(Lines, UnknownStandardOpcodesSkipTheirOperands) {
  line_writer::params lp;
  lp.opcode_base = 16;
  lp.opcode_lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2, 0, 3};
  program_unit p(lp);
  p.lw->set_address(0x1000);
  p.lw->op(13);
  // 1000 takes two bytes, so skipping must count whole LEB128 numbers and not bytes.
  p.lw->o->uleb(1000);
  p.lw->o->uleb(0x7f);
  p.lw->op(15);
  p.lw->o->uleb(1);
  p.lw->o->uleb(2);
  p.lw->o->uleb(300);
  p.lw->op(14);
  p.lw->copy();
  p.lw->special(16 + 14 * 3 + 5 + 4);  // +3, line +4
  env e;
  ASSERT_EQ(e.add(p.done()), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"?? /cd/f.c:1"}));
  EXPECT_EQ(e.lookup(0x1003), (frames{"?? /cd/f.c:5"}));
}

TEST(Lines, VliwOperationIndex) {
  // Three operations per instruction of 8 bytes: the address moves only
  // when the operation index wraps.
  line_writer::params lp;
  lp.min_insn_len = 8;
  lp.max_ops = 3;
  program_unit p(lp);
  p.lw->set_address(0x1000);
  p.lw->copy();                        // 0x1000 op 0 line 1
  // Two operations make an index of 2, which is less than 3, so the address stays.
  p.lw->special(13 + 14 * 2 + 5 + 1);  // op 2, line 2: still 0x1000
  // Index 2 + 2 is 4. Divided by 3 that is one instruction, 8 bytes, with index 1 left over.
  p.lw->special(13 + 14 * 2 + 5 + 1);  // op 4 -> 0x1008 op 1, line 3
  // Index 1 + 5 is 6, which is two instructions, 16 bytes, and index 0.
  p.lw->advance_pc(5);                 // op 6 -> 0x1018 op 0
  p.lw->copy();                        // line 3
  p.lw->fixed_advance_pc(4);           // 0x101c, op reset
  p.lw->advance_line(1);
  p.lw->copy();                        // line 4
  env e;
  ASSERT_EQ(e.add(p.done()), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"?? /cd/f.c:2"}));
  EXPECT_EQ(e.lookup(0x1008), (frames{"?? /cd/f.c:3"}));
  EXPECT_EQ(e.lookup(0x1017), (frames{"?? /cd/f.c:3"}));
  EXPECT_EQ(e.lookup(0x101c), (frames{"?? /cd/f.c:4"}));
}

// Rows with the same address keep the order in which the program made them, while sequences may
// come in any address order. The second sequence lies below the first, so the rows have to be
// sorted without disturbing equal ones.
TEST(Lines, EqualAddressesKeepProgramOrder) {
  program_unit p;
  p.lw->set_address(0x1010);
  p.lw->copy();
  p.lw->advance_line(1);
  p.lw->copy();  // same address, line 2: the later row serves
  p.lw->end_sequence();
  p.lw->set_address(0x1000);  // a second sequence below the first
  // Ending the sequence set the registers back, so the line is 1 again and becomes 7, not 8.
  p.lw->advance_line(6);
  p.lw->copy();
  p.lw->copy();  // repeated row
  env e;
  ASSERT_EQ(e.add(p.done()), 1);
  EXPECT_EQ(e.lookup(0x1000), (frames{"?? /cd/f.c:7"}));
  EXPECT_EQ(e.lookup(0x100f), (frames{"?? /cd/f.c:7"}));
  EXPECT_EQ(e.lookup(0x1010), (frames{"?? /cd/f.c:2"}));
  // No row starts after 0x1010, so the last one there holds to the end of the unit, even though
  // its sequence was closed at 0x1010.
  EXPECT_EQ(e.lookup(0x1fff), (frames{"?? /cd/f.c:2"}));
}

TEST(Lines, BeforeTheFirstRowIsTheUnitFile) {
  {
    program_unit p;
    p.lw->set_address(0x1100);
    p.lw->copy();
    env e;
    ASSERT_EQ(e.add(p.done()), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? /cd/u.c:0"}));
    EXPECT_EQ(e.lookup(0x10ff), (frames{"?? /cd/u.c:0"}));
  }
  {
    // A compilation directory without a unit name: no file.
    program_unit p(line_writer::params(), {}, {{"f.c", 0}}, "/cd", NULL);
    p.lw->set_address(0x1100);
    p.lw->copy();
    env e;
    ASSERT_EQ(e.add(p.done()), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? ??:0"}));
  }
  {
    // Without a directory the unit's name is reported as it stands.
    program_unit p(line_writer::params(), {}, {{"f.c", 0}}, NULL, "/abs/u.c");
    p.lw->set_address(0x1100);
    p.lw->copy();
    env e;
    ASSERT_EQ(e.add(p.done()), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? /abs/u.c:0"}));
  }
}

// Headers with a value the program cannot run with, or an unsupported version. Adding still
// succeeds in each case, and the lookup reports one error and gives not even the unit's name. A
// bad version is noticed at 6, after 4 bytes of length and 2 of version.
TEST(Lines, HeadersThatCannotBeRun) {
  struct {
    const char *what;
    unsigned line_range, max_ops, opcode_base;
    int version;
    const char *error;
  } cases[] = {
      {"line_range 0", 0, 1, 13, 4, "invalid line number program header in .debug_line at "},
      {"max_ops 0", 14, 0, 13, 4, "invalid line number program header in .debug_line at "},
      {"opcode_base 0", 14, 1, 0, 4, "invalid line number program header in .debug_line at "},
      {"version 5", 14, 1, 13, 5, "unsupported line number version in .debug_line at 6"},
      {"version 1", 14, 1, 13, 1, "unsupported line number version in .debug_line at 6"},
  };
  for (auto &c : cases) {
    line_writer::params lp;
    lp.line_range = c.line_range;
    lp.max_ops = c.max_ops;
    // With 0 the writer puts out no operand counts, as its loop does not run even once.
    lp.opcode_base = c.opcode_base;
    lp.version = c.version;
    program_unit p(lp);
    p.lw->set_address(0x1000);
    p.lw->copy();
    env e;
    ASSERT_EQ(e.add(p.done()), 1) << c.what;
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? ??:0"})) << c.what;
    ASSERT_EQ(e.errors.size(), 1u) << c.what;
    EXPECT_EQ(e.errors[0].substr(0, strlen(c.error)), c.error) << c.what;
  }
}

// A program that only sets an address makes no row. That is not an error, but the unit then has no
// file or line to give.
TEST(Lines, ProgramsWithoutRowsOrPastTheSection) {
  {
    program_unit p;
    p.lw->set_address(0x1000);
    env e;
    ASSERT_EQ(e.add(p.done()), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? ??:0"}));
    EXPECT_TRUE(e.errors.empty());
  }
  {
    program_unit p;
    p.lw->set_address(0x1000);
    p.lw->copy();
    module &m = p.done();
    // The length was filled in before the cut and now promises one byte more than there is. The
    // error is placed right after the length field, at 4.
    m.line.b.resize(m.line.b.size() - 1);  // the length now runs past
    env e;
    ASSERT_EQ(e.add(m), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? ??:0"}));
    EXPECT_EQ(e.errors, (std::vector<std::string>{"DWARF underflow in .debug_line at 4"}));
  }
  {
    program_unit p;
    p.lw->copy();
    // The length must be filled in before the section is emptied, since patching writes into bytes
    // that have to exist.
    module &m = p.done();
    // The unit still names offset 0, which lies outside an empty section.
    m.line.b.clear();
    env e;
    ASSERT_EQ(e.add(m), 1);
    EXPECT_EQ(e.lookup(0x1000), (frames{"?? ??:0"}));
    EXPECT_EQ(e.errors, (std::vector<std::string>{"unit line offset out of range"}));
  }
}

TEST(Lookup, CallbackResultStopsTheReport) {
  module m;
  build_basic(&m, layout{4, false, false});
  env e;
  ASSERT_EQ(e.add(m), 1);
  // A lambda without captures converts to a plain function pointer, so the counter has to be
  // static. It is set to 0 separately because a static keeps its value if the test runs again in
  // the same process.
  static int calls;
  calls = 0;
  auto stop_second = [](void *, uintptr_t, const char *, int, const char *) {
    return ++calls == 2 ? 42 : 0;
  };
  // Three frames exist for this address. The second call returns 42, which ends the report before
  // outer and becomes the result of the whole lookup.
  EXPECT_EQ(dwarf_fileline(e.state, 0x1025, stop_second, env::on_error, &e), 42);
  EXPECT_EQ(calls, 2);
}

// The two modules have the same section addresses and differ only in their base, so a lies at
// 0x1000 to 0x2000 and b at 0x11000 to 0x12000. An address in neither goes through both and still
// gives a single empty report.
TEST(Lookup, ModulesInChainOrder) {
  module a, b;
  unit_with(&a, 0x1000, 0x2000, "a.c", 1, "fa", 0x1000, 0x2000);
  unit_with(&b, 0x1000, 0x2000, "b.c", 2, "fb", 0x1000, 0x2000);
  env e;
  ASSERT_EQ(e.add(a), 1);
  ASSERT_EQ(e.add(b, 0x10000), 1);
  EXPECT_EQ(e.lookup(0x1800), (frames{"fa /d/a.c:1"}));
  EXPECT_EQ(e.lookup(0x11800), (frames{"fb /d/b.c:2"}));
  EXPECT_EQ(e.lookup(0x21800), (frames{"?? ??:0"}));
}

// Repeats the deepest lookup of the first test on a state created with the threaded flag set. It
// must give the same three frames as the state without it.
TEST(Lookup, ThreadedStateTakesTheAtomicPaths) {
  module m;
  build_basic(&m, layout{4, false, false});
  env e;
  backtrace_state *t = backtrace_create_state(NULL, 1, env::on_error, &e);
  fileline fn = NULL;
  // Called directly because env::add() uses the env's own state. Here e only collects the errors
  // and the frames. The module has no range lists, so that section is passed as NULL.
  ASSERT_EQ(backtrace_dwarf_add(t, 0, m.info.b.data(), m.info.size(), m.line.b.data(),
                                m.line.size(), m.abbrev.b.data(), m.abbrev.size(),
                                NULL, 0, m.str.b.data(), m.str.size(), 0, NULL,
                                env::on_error, &e, &fn, NULL),
            1);
  std::vector<std::string> v;
  e.current = &v;
  dwarf_fileline(t, 0x1025, env::on_frame, env::on_error, &e);
  EXPECT_EQ(v, (frames{"inl2 /src/a.c:11", "inl1 /src/a.c:7", "outer /src/a.c:3"}));
}

}  // namespace
