// Builds small DWARF sections for the reader's tests: a byte writer in
// either byte order, abbreviation tables, unit headers and line programs.
#ifndef XOL_TESTS_BACKTRACE_DWARF_BUILDER_H
#define XOL_TESTS_BACKTRACE_DWARF_BUILDER_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace dwb {

using bytes = std::vector<unsigned char>;

// DWARF numbers used by the tests.
enum : uint64_t {
  TAG_entry_point = 0x03,
  TAG_lexical_block = 0x0b,
  TAG_compile_unit = 0x11,
  TAG_inlined_subroutine = 0x1d,
  TAG_subprogram = 0x2e,
  TAG_variable = 0x34,
  AT_name = 0x03,
  AT_stmt_list = 0x10,
  AT_low_pc = 0x11,
  AT_high_pc = 0x12,
  AT_comp_dir = 0x1b,
  AT_abstract_origin = 0x31,
  AT_decl_line = 0x3b,
  AT_specification = 0x47,
  AT_ranges = 0x55,
  AT_call_file = 0x58,
  AT_call_line = 0x59,
  AT_linkage_name = 0x6e,
  AT_MIPS_linkage_name = 0x2007,
  FORM_addr = 0x01,
  FORM_block2 = 0x03,
  FORM_block4 = 0x04,
  FORM_data2 = 0x05,
  FORM_data4 = 0x06,
  FORM_data8 = 0x07,
  FORM_string = 0x08,
  FORM_block = 0x09,
  FORM_block1 = 0x0a,
  FORM_data1 = 0x0b,
  FORM_flag = 0x0c,
  FORM_sdata = 0x0d,
  FORM_strp = 0x0e,
  FORM_udata = 0x0f,
  FORM_ref_addr = 0x10,
  FORM_ref1 = 0x11,
  FORM_ref2 = 0x12,
  FORM_ref4 = 0x13,
  FORM_ref8 = 0x14,
  FORM_ref_udata = 0x15,
  FORM_indirect = 0x16,
  FORM_sec_offset = 0x17,
  FORM_exprloc = 0x18,
  FORM_flag_present = 0x19,
  FORM_ref_sig8 = 0x20,
  FORM_addr_index = 0x1f01,
  FORM_str_index = 0x1f02,
  FORM_ref_alt = 0x1f20,
  FORM_strp_alt = 0x1f21,
};

// Fixed-size integers wider than a byte go through un() or patch(), which both follow the byte
// order chosen at construction. LEB128 numbers, strings and raw bytes come out the same in either
// order.
struct out {
  bytes b;
  bool big = false;

  explicit out(bool big_endian = false) : big(big_endian) {}
  size_t size() const { return b.size(); }
  void u8(uint64_t v) { b.push_back(static_cast<unsigned char>(v)); }
  // Writes the low N bytes of V, most significant first when big: 0x1234 with N = 2 gives 12 34,
  // otherwise 34 12. N may be at most 8, since a shift by 64 or more is undefined.
  void un(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      int shift = big ? 8 * (n - 1 - i) : 8 * i;
      b.push_back(static_cast<unsigned char>(v >> shift));
    }
  }
  void u16(uint64_t v) { un(v, 2); }
  void u32(uint64_t v) { un(v, 4); }
  void u64(uint64_t v) { un(v, 8); }
  // Seven bits go in each byte, low group first, with the top bit set while more follow: 300 gives
  // ac 02. Testing at the end of the loop makes zero still produce one byte.
  void uleb(uint64_t v) {
    do {
      unsigned char c = v & 0x7f;
      v >>= 7;
      if (v != 0)
        c |= 0x80;
      b.push_back(c);
    } while (v != 0);
  }
  void sleb(int64_t v) {
    for (;;) {
      unsigned char c = v & 0x7f;
      v >>= 7;
      // The number ends only when the rest is pure sign and bit 6 of this byte agrees with it,
      // because a reader extends that bit. So 64 needs c0 00, and -300 gives d4 7d.
      bool done = (v == 0 && !(c & 0x40)) || (v == -1 && (c & 0x40));
      if (!done)
        c |= 0x80;
      b.push_back(c);
      if (done)
        break;
    }
  }
  void str(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  void raw(const bytes &r) { b.insert(b.end(), r.begin(), r.end()); }
  // Overwrites N bytes that must already be there, in the same order as un(). Nothing is appended
  // and AT is not checked.
  void patch(size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      int shift = big ? 8 * (n - 1 - i) : 8 * i;
      b[at + i] = static_cast<unsigned char>(v >> shift);
    }
  }
};

struct abbrev_def {
  uint64_t code;
  uint64_t tag;
  bool children;
  std::vector<std::pair<uint64_t, uint64_t>> attrs;  // (attribute, form)
};

// An abbreviation table; returns its offset in O.
inline size_t abbrevs(out *o, const std::vector<abbrev_def> &defs) {
  // Taken before writing, so several tables can share one section and each unit can name its own.
  size_t off = o->size();
  for (const abbrev_def &d : defs) {
    o->uleb(d.code);
    o->uleb(d.tag);
    o->u8(d.children ? 1 : 0);
    for (auto &a : d.attrs) {
      o->uleb(a.first);
      o->uleb(a.second);
    }
    // A zero attribute and form pair ends this entry. The zero code after the loop ends the whole
    // table, so no definition may use code 0.
    o->uleb(0);
    o->uleb(0);
  }
  o->uleb(0);
  return off;
}

// A unit header in .debug_info with its length patched by end().
struct unit_writer {
  out *o;
  size_t start = 0;
  size_t length_at = 0;
  bool dwarf64 = false;
  int version = 4;
  int addrsize = 8;

  // Writes the whole header at once: length placeholder, version, abbreviation offset and address
  // size. That makes 11 bytes in the 32-bit format and 23 in the 64-bit one, and the unit's first
  // entry follows directly.
  unit_writer(out *info, int v, bool d64, uint64_t abbrev_offset, int asize)
      : o(info), dwarf64(d64), version(v), addrsize(asize) {
    start = o->size();
    if (dwarf64) {
      o->u32(0xffffffff);
      length_at = o->size();
      o->u64(0);
    } else {
      length_at = o->size();
      o->u32(0);
    }
    o->u16(static_cast<uint64_t>(version));
    offset(abbrev_offset);
    o->u8(static_cast<uint64_t>(addrsize));
  }
  // An offset-sized value (4 or 8 bytes).
  void offset(uint64_t v) { o->un(v, dwarf64 ? 8 : 4); }
  void addr(uint64_t v) { o->un(v, addrsize); }
  // Offset of the next byte from the unit start (for unit references).
  uint64_t here() const { return o->size() - start; }
  void end() {
    // The length counts the bytes after the length field itself. It takes in everything up to the
    // current end of the section, so this must run before another unit is started there.
    uint64_t len = o->size() - length_at - (dwarf64 ? 8 : 4);
    o->patch(length_at, len, dwarf64 ? 8 : 4);
  }
};

// A line program in .debug_line.
struct line_writer {
  out *o;
  size_t length_at = 0, header_length_at = 0, header_start = 0;
  bool dwarf64;
  int addrsize;
  unsigned opcode_base;

  struct params {
    int version = 4;
    unsigned min_insn_len = 1;
    unsigned max_ops = 1;
    int line_base = -5;
    unsigned line_range = 14;
    unsigned opcode_base = 13;
    // Entry i is the operand count of standard opcode i + 1, so these 12 entries go with an
    // opcode_base of 13.
    std::vector<unsigned> opcode_lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  };

  line_writer(out *line, bool d64, int asize, const params &p,
              const std::vector<std::string> &dirs,
              const std::vector<std::pair<std::string, unsigned>> &files)
      : o(line), dwarf64(d64), addrsize(asize), opcode_base(p.opcode_base) {
    if (dwarf64) {
      o->u32(0xffffffff);
      length_at = o->size();
      o->u64(0);
    } else {
      length_at = o->size();
      o->u32(0);
    }
    o->u16(static_cast<uint64_t>(p.version));
    header_length_at = o->size();
    o->un(0, dwarf64 ? 8 : 4);
    header_start = o->size();
    o->u8(p.min_insn_len);
    if (p.version >= 4)
      o->u8(p.max_ops);
    o->u8(1);  // default_is_stmt
    o->u8(static_cast<uint64_t>(p.line_base));
    o->u8(p.line_range);
    o->u8(p.opcode_base);
    // Comparing i + 1 keeps an opcode_base of 0 from wrapping around to a huge count. Opcodes
    // beyond the given lengths are written with 0 operands.
    for (unsigned i = 0; i + 1 < p.opcode_base; ++i)
      o->u8(i < p.opcode_lengths.size() ? p.opcode_lengths[i] : 0);
    for (const std::string &d : dirs)
      o->str(d);
    o->u8(0);
    for (auto &f : files) {
      o->str(f.first);
      o->uleb(f.second);
      o->uleb(0);
      o->uleb(0);
    }
    o->u8(0);
    o->patch(header_length_at, o->size() - header_start, dwarf64 ? 8 : 4);
  }
  void op(unsigned b) { o->u8(b); }
  void special(unsigned b) { o->u8(b); }
  void copy() { o->u8(1); }
  void advance_pc(uint64_t n) {
    o->u8(2);
    o->uleb(n);
  }
  void advance_line(int64_t n) {
    o->u8(3);
    o->sleb(n);
  }
  void set_file(uint64_t n) {
    o->u8(4);
    o->uleb(n);
  }
  void const_add_pc() { o->u8(8); }
  void fixed_advance_pc(unsigned n) {
    o->u8(9);
    o->u16(n);
  }
  void extended(unsigned sub, const bytes &operands) {
    o->u8(0);
    // The length includes the sub-opcode byte, which lets a reader step over an operation it does
    // not know.
    o->uleb(operands.size() + 1);
    o->u8(sub);
    o->raw(operands);
  }
  void end_sequence() { extended(1, {}); }
  void set_address(uint64_t a) {
    // The operand is built apart, in the section's own byte order, because extended() has to write
    // its size first.
    out tmp(o->big);
    tmp.un(a, addrsize);
    extended(2, tmp.b);
  }
  void define_file(const std::string &name, unsigned dir) {
    out tmp(o->big);
    tmp.str(name);
    tmp.uleb(dir);
    tmp.uleb(0);
    tmp.uleb(0);
    extended(3, tmp.b);
  }
  void end() {
    uint64_t len = o->size() - length_at - (dwarf64 ? 8 : 4);
    o->patch(length_at, len, dwarf64 ? 8 : 4);
  }
};

}  // namespace dwb

#endif
