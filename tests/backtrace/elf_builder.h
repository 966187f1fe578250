// Builds small ELF64 files for the reader's tests, in either byte order:
// sections with their names, symbol tables, notes and compression headers.
#ifndef XOL_TESTS_BACKTRACE_ELF_BUILDER_H
#define XOL_TESTS_BACKTRACE_ELF_BUILDER_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/backtrace/dwarf_builder.h"

namespace elfb {

using dwb::bytes;
using dwb::out;

enum : uint32_t {
  SHT_PROGBITS = 1,
  SHT_SYMTAB = 2,
  SHT_STRTAB = 3,
  SHT_NOTE = 7,
  SHT_NOBITS = 8,
  SHT_DYNSYM = 11,
};
enum : uint64_t { SHF_ALLOC = 2, SHF_EXECINSTR = 4, SHF_COMPRESSED = 0x800 };
enum : uint16_t { ET_EXEC = 2, ET_DYN = 3, EM_X86_64 = 62, EM_PPC64 = 21 };
enum : unsigned char { STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2 };

// build() works out the file offset and name offset itself. An override replaces just that number
// in the section header; the data and the name stay where they were laid out.
struct section {
  std::string name;
  uint32_t type = SHT_PROGBITS;
  uint64_t flags = 0;
  uint64_t addr = 0;
  bytes data;
  uint32_t link = 0;
  uint64_t entsize = 0;
  // Tampering: a name offset or a file range to write instead.
  std::optional<uint64_t> name_override, offset_override, size_override;
};

// Source of one 24-byte symbol entry. A name_override of zero or more replaces the string table
// offset, while the name itself is still written to the string table.
struct symbol {
  std::string name;
  unsigned char type;
  uint16_t shndx;
  uint64_t value;
  uint64_t size;
  int64_t name_override = -1;
};

// Gathers sections in order; build() is const and computes the offsets afresh. A test can add
// sections, then change their fields or the tampering fields below, and build last.
struct file {
  bool big = false;
  uint16_t type = ET_EXEC;
  uint16_t machine = EM_X86_64;
  uint32_t flags = 0;
  std::vector<section> sections;  // section 0 (null) is implicit
  // Tampering of the header.
  int shentsize = 64;
  bool extended_count = false;   // e_shnum 0, count in section 0's sh_size
  bool extended_strndx = false;  // e_shstrndx 0xffff, index in sh_link
  int64_t shstrndx_override = -1;
  int64_t shoff_override = -1;
  // ident_data 0 means the byte follows `big`: 1 for little, 2 for big.
  unsigned char ident_class = 2, ident_data = 0, ident_version = 1;

  // Index a section will have (1-based; the name table comes last).
  uint16_t index_of(const std::string &name) const {
    for (size_t i = 0; i < sections.size(); ++i)
      if (sections[i].name == name)
        return static_cast<uint16_t>(i + 1);
    // 0 is the null section's index, so it can stand for "not found". Subtract 1 from a found
    // index to reach the entry in `sections`.
    return 0;
  }

  section &add(const std::string &name, uint32_t type, const bytes &data,
               uint64_t flags = 0, uint64_t addr = 0) {
    section s;
    s.name = name;
    s.type = type;
    s.data = data;
    s.flags = flags;
    s.addr = addr;
    sections.push_back(s);
    // The reference points into the vector, so a later add() can invalidate it.
    return sections.back();
  }

  // A symbol table and its string table.
  void symbols(const std::vector<symbol> &syms, uint32_t type = SHT_SYMTAB,
               const char *name = ".symtab", const char *strname = ".strtab") {
    out str(big), tab(big);
    // Offset 0 has to be the empty name, so real names start at 1. The 24 zero bytes are the null
    // symbol ELF wants at index 0.
    str.u8(0);
    tab.raw(bytes(24, 0));
    for (const symbol &s : syms) {
      uint64_t off = str.size();
      str.str(s.name);
      tab.u32(s.name_override >= 0 ? static_cast<uint64_t>(s.name_override) : off);
      tab.u8(s.type);  // local binding
      tab.u8(0);
      tab.u16(s.shndx);
      tab.u64(s.value);
      tab.u64(s.size);
    }
    // The next two sections get indices size+1 and size+2. In basic_file() only .text is there
    // already, so the symbol table is 2 and its strings are 3.
    uint32_t link = static_cast<uint32_t>(sections.size() + 2);
    section &t = add(name, type, tab.b);
    // Done before the string table is added, because that add() may move the vector's storage.
    t.link = link;
    t.entsize = 24;
    add(strname, SHT_STRTAB, str.b);
  }

  bytes build() const {
    out o(big);
    // Reserves the ELF header, so o.size() is a true file offset from here on. The header is
    // filled in last, when the section table's place is known.
    o.raw(bytes(64, 0));
    std::vector<uint64_t> offsets;
    for (const section &s : sections) {
      while (o.size() % 8)
        o.u8(0);
      offsets.push_back(o.size());
      // NOBITS sections take no file bytes, though their headers below still carry data.size().
      if (s.type != SHT_NOBITS)
        o.raw(s.data);
    }
    // Section names.
    out names(big);
    names.u8(0);
    std::vector<uint64_t> name_offs;
    for (const section &s : sections) {
      name_offs.push_back(names.size());
      names.str(s.name);
    }
    uint64_t shstrtab_name = names.size();
    names.str(".shstrtab");
    uint64_t names_off = o.size();
    o.raw(names.b);
    while (o.size() % 8)
      o.u8(0);
    uint64_t shoff = o.size();
    // Adds the null section and the name table: seven sections give a count of 9 and name table
    // index 8.
    uint64_t count = sections.size() + 2;
    uint64_t strndx = count - 1;
    // Section 0.
    o.u32(0);
    o.u32(0);
    o.u64(0);
    o.u64(0);
    o.u64(0);
    o.u64(extended_count ? count : 0);
    o.u32(extended_strndx ? static_cast<uint32_t>(strndx) : 0);
    o.u32(0);
    o.u64(0);
    o.u64(0);
    for (size_t i = 0; i < sections.size(); ++i) {
      const section &s = sections[i];
      o.u32(s.name_override ? *s.name_override : name_offs[i]);
      o.u32(s.type);
      o.u64(s.flags);
      o.u64(s.addr);
      o.u64(s.offset_override ? *s.offset_override : offsets[i]);
      o.u64(s.size_override ? *s.size_override : s.data.size());
      o.u32(s.link);
      o.u32(0);
      o.u64(1);
      o.u64(s.entsize);
    }
    o.u32(shstrtab_name);
    o.u32(SHT_STRTAB);
    o.u64(0);
    o.u64(0);
    o.u64(names_off);
    o.u64(names.size());
    o.u32(0);
    o.u32(0);
    o.u64(1);
    o.u64(0);

    // The header.
    out h(big);
    h.raw({0x7f, 'E', 'L', 'F', ident_class,
           ident_data ? ident_data : static_cast<unsigned char>(big ? 2 : 1),
           ident_version, 0});
    h.raw(bytes(8, 0));
    h.u16(type);
    h.u16(machine);
    h.u32(1);
    h.u64(0x401000);
    h.u64(0);
    h.u64(shoff_override >= 0 ? static_cast<uint64_t>(shoff_override) : shoff);
    h.u32(flags);
    h.u16(64);
    h.u16(0);
    h.u16(0);
    h.u16(static_cast<uint64_t>(shentsize));
    h.u16(extended_count ? 0 : count);
    // An override wins over the extended form, where 0xffff points the reader to section 0's
    // sh_link.
    h.u16(shstrndx_override >= 0 ? static_cast<uint64_t>(shstrndx_override)
          : extended_strndx     ? 0xffff
                                : strndx);
    bytes b = o.b;
    for (size_t i = 0; i < 64; ++i)
      b[i] = h.b[i];
    return b;
  }
};

// An ELF note: name size, descriptor size, type, name padded, descriptor.
inline bytes note(bool big, const std::string &name, uint32_t type,
                  const bytes &desc) {
  out o(big);
  // The name size counts the NUL but not the padding: "ZUB" gives 4, and its descriptor starts at
  // byte 16.
  o.u32(name.size() + 1);
  o.u32(desc.size());
  o.u32(type);
  o.str(name);
  while (o.size() % 4)
    o.u8(0);
  o.raw(desc);
  while (o.size() % 4)
    o.u8(0);
  return o.b;
}

// A debug link: the name, NUL, padding to 4, the CRC.
inline bytes debuglink(bool big, const std::string &name, uint32_t crc) {
  out o(big);
  // "exe.debug" takes 10 bytes with its NUL, so two bytes of padding put the CRC at offset 12.
  o.str(name);
  while (o.size() % 4)
    o.u8(0);
  o.u32(crc);
  return o.b;
}

}  // namespace elfb

#endif
