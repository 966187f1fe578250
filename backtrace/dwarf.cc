// DWARF 2-4: the buffer reader, attributes, abbreviations, the map from
// addresses to units, line programs and function entries.
#include "backtrace/dwarf.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "backtrace/mmap.h"
#include "backtrace/sort.h"

namespace {

// The fixed 64-bit base type lets read_abbrevs store whatever LEB128 number it decodes without
// loss. A tag that is not listed here stays a plain number and matches none of the tests below, so
// its entry is stepped over while its children are still visited.
enum dwarf_tag : uint64_t {
  DW_TAG_entry_point = 0x03,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,
};

// A form fixes how many bytes a value takes. read_attribute_1 has to know the form even of
// attributes nobody wants, because the next attribute starts where this one ends; a form without a
// case there makes the whole read fail.
enum dwarf_form : uint64_t {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_ref_sig8 = 0x20,
  DW_FORM_ZUB_addr_index = 0x1f01,
  DW_FORM_ZUB_str_index = 0x1f02,
  DW_FORM_ZUB_ref_alt = 0x1f20,
  DW_FORM_ZUB_strp_alt = 0x1f21,
};

// Unlike forms, attributes missing from this list do no harm: their values are decoded to move the
// cursor on and then fall into the default branches.
enum dwarf_attribute : uint64_t {
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e,
  DW_AT_MIPS_linkage_name = 0x2007,
};

// These numbers hold only below the header's opcode_base. read_line_program tests for special
// opcodes first, so with an opcode_base of 10 the bytes 10, 11 and 12 are special opcodes and not
// the last three names here.
enum dwarf_line_op {
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
  DW_LNS_set_basic_block = 7,
  DW_LNS_const_add_pc = 8,
  DW_LNS_fixed_advance_pc = 9,
  DW_LNS_set_prologue_end = 10,
  DW_LNS_set_epilogue_begin = 11,
  DW_LNS_set_isa = 12,
};

// Extended opcodes follow a zero byte and a LEB128 length. The length counts the sub-opcode byte
// too, which is why an unknown one is skipped by length - 1.
enum dwarf_line_extended_op {
  DW_LNE_end_sequence = 1,
  DW_LNE_set_address = 2,
  DW_LNE_define_file = 3,
  DW_LNE_set_discriminator = 4,
};

// Entries nest at most this deep; deeper input is treated as corrupt.
const int dwarf_max_depth = 1024;
// At most this many references are followed to find a name.
const int dwarf_max_references = 16;

// A cursor over one section.
struct dwarf_buf {
  const char *name;            // section name for messages
  // Kept apart from BUF so that messages can give an offset in the section even when reading began
  // in its middle.
  const unsigned char *start;  // section start
  const unsigned char *buf;    // current position
  size_t left;                 // bytes left
  int is_bigendian;
  backtrace_error_callback error_callback;
  void *data;
  // A failed read returns 0, which is also a valid value, so callers test this flag after a group
  // of reads. Copying the cursor copies the flag, and from then on each copy has its own.
  int reported_underflow;
};

// One (attribute, form) pair. The values themselves stand in .debug_info in the order of these
// pairs, with nothing between them to tell where one ends.
struct attr {
  dwarf_attribute name;
  dwarf_form form;
};

// The layout shared by the entries that start with CODE. ATTRS is an allocation of its own with
// exactly NUM_ATTRS elements, or NULL when there are none; free_abbrevs computes the size to give
// back from that count.
struct abbrev {
  uint64_t code;
  dwarf_tag tag;
  int has_children;
  size_t num_attrs;
  attr *attrs;
};

struct abbrevs {
  size_t num_abbrevs;
  abbrev *abbrevs;  // sorted by code
};

// The same attribute can arrive in different forms, so callers look at the encoding before they
// touch the value. DW_AT_high_pc, for instance, is an end address as ATTR_VAL_ADDRESS but a length
// as ATTR_VAL_UINT.
enum attr_val_encoding {
  ATTR_VAL_NONE,
  ATTR_VAL_ADDRESS,
  ATTR_VAL_UINT,
  ATTR_VAL_SINT,
  ATTR_VAL_STRING,
  ATTR_VAL_REF_UNIT,      // offset inside the unit
  ATTR_VAL_REF_INFO,      // offset in .debug_info
  ATTR_VAL_REF_ALT_INFO,  // offset in the supplementary file's .debug_info
  ATTR_VAL_REF_SECTION,   // offset in another section
  ATTR_VAL_REF_TYPE,      // 8-byte reference to a type unit
  ATTR_VAL_BLOCK,
  ATTR_VAL_EXPR,
};

// STRING is valid for ATTR_VAL_STRING and SINT for ATTR_VAL_SINT; the other encodings that carry a
// value use UINT. Blocks and expressions are skipped, so their union stays zero. A string points
// into the section data and is not a copy.
struct attr_val {
  attr_val_encoding encoding;
  union {
    uint64_t uint;
    int64_t sint;
    const char *string;
  } u;
};

// The header of a line program; lives only while a unit is read.
struct line_header {
  int version;
  unsigned min_insn_len;
  unsigned max_ops_per_insn;
  // Signed, and usually negative: it is the smallest line step that a special opcode can make.
  int line_base;
  unsigned line_range;
  unsigned opcode_base;
  // Points into the section and holds opcode_base - 1 bytes. The operand count of opcode N is at
  // index N - 1, as opcode 0 introduces the extended opcodes and has no entry.
  const unsigned char *opcode_lengths;
  size_t dirs_count;
  const char **dirs;
  // File numbers count from 1, both in line programs and in DW_AT_call_file: number N is
  // filenames[N - 1]. Number 0 is turned into an empty name by the users of this table.
  size_t filenames_count;
  size_t filenames_alc;  // room in FILENAMES (define_file adds names)
  const char **filenames;
};

// A row holds from its own pc up to the pc of the next row in the sorted table; it stores no end
// address. FILENAME is shared by many rows and is not owned by them.
struct line {
  uintptr_t pc;  // module base included
  const char *filename;
  int lineno;
  int idx;  // order of addition
};

// COUNT is the number of elements and is kept by hand: whoever calls backtrace_vector_grow for a
// new row must also raise it. The other vector types here work the same way.
struct line_vector {
  backtrace_vector vec;
  size_t count;
};

// Declared early because a range record points to its function and a function points to the range
// records of the calls inlined into it.
struct function;

// A function split into several ranges has one record for each, all pointing to the same function.
struct function_addrs {
  uint64_t low;  // module base included
  uint64_t high;
  function *function;
};

// Functions form a tree: the calls inlined into a function hang below it and can have inlined
// calls of their own. The caller fields are filled from the call attributes, and
// report_inlined_functions uses them to step outwards.
struct function {
  const char *name;
  const char *caller_filename;  // where this function was inlined
  int caller_lineno;
  function_addrs *function_addrs;  // calls inlined into this one, sorted
  size_t function_addrs_count;
};

struct function_vector {
  backtrace_vector vec;
  size_t count;
};

// Filled in two stages. build_address_map sets the offsets, names and abbreviations when the
// module is registered; the line and function tables wait until dwarf_lookup_pc first needs this
// unit.
struct unit {
  const unsigned char *unit_data;  // after the header
  size_t unit_data_len;
  size_t unit_data_offset;  // header length, from the unit start
  // Counted from the unit's length field, not from its first entry. Units are appended in section
  // order with rising offsets, which lets find_unit bisect them.
  size_t low_offset;        // the unit's range in .debug_info
  size_t high_offset;
  int version;
  int is_dwarf64;
  int addrsize;
  // Offset of the unit's line program in .debug_line, taken from DW_AT_stmt_list. It also orders
  // units that have equal ranges, see unit_addrs_compare.
  uint64_t lineoff;
  const char *filename;
  const char *comp_dir;
  // Filled by dwarf_lookup_pc the first time an address of this unit has no row, so that the path
  // is joined once and then reused.
  const char *abs_filename;
  abbrevs abbrevs;
  // Read on first use; LINES is NULL before and all ones when unusable.
  line *lines;
  // Leaves out the sentinel: LINES has one element more than this.
  size_t lines_count;
  function_addrs *function_addrs;
  size_t function_addrs_count;
};

// A unit with scattered code has several of these, and ranges of different units may overlap or
// nest.
struct unit_addrs {
  uint64_t low;  // half open, module base included
  uint64_t high;
  unit *u;
};

struct unit_addrs_vector {
  backtrace_vector vec;
  size_t count;
};

// Holds pointers rather than units, so a unit keeps its address when the vector grows. The
// unit_addrs records gathered at the same time depend on that.
struct unit_vector {
  backtrace_vector vec;
  size_t count;
};

// An address that no table can have. It records that reading a unit's line program failed, so that
// later lookups do not try again and report the same errors once more.
line *const lines_unusable = reinterpret_cast<line *>(~static_cast<uintptr_t>(0));

}  // namespace

// One registered module, linked through NEXT from state->fileline_data. The section pointers are
// kept, and the names handed to callbacks may point into them, so the sections must stay mapped as
// long as this record is in the list.
struct dwarf_data {
  dwarf_data *next;
  // The supplementary file's data, or NULL. Without it the two alternate-file forms decode to
  // ATTR_VAL_NONE and the attribute is ignored.
  dwarf_data *altlink;
  // Added whenever a range or a row is stored, so that lookups can compare a run-time pc with the
  // tables directly.
  uintptr_t base_address;
  unit_addrs *addrs;
  size_t addrs_count;
  unit **units;
  size_t units_count;
  const unsigned char *dwarf_info;
  size_t dwarf_info_size;
  const unsigned char *dwarf_line;
  size_t dwarf_line_size;
  const unsigned char *dwarf_ranges;
  size_t dwarf_ranges_size;
  const unsigned char *dwarf_str;
  size_t dwarf_str_size;
  int is_bigendian;
  // Used only when the state is not threaded; otherwise read_function_info gets NULL and gathers
  // in a local vector, as two threads must not append to the same one.
  function_vector fvec;  // reused between units
};

// ---------------------------------------------------------------------
// Reading a buffer.

static void dwarf_buf_init(dwarf_buf *buf, const char *name,
                           const unsigned char *start,
                           const unsigned char *pos, size_t left,
                           int is_bigendian,
                           backtrace_error_callback error_callback,
                           void *data) {
  // LEFT counts from POS and not from START. A caller that begins at an offset has to subtract it
  // from the section size, or reads could run past the section's end.
  buf->name = name;
  buf->start = start;
  buf->buf = pos;
  buf->left = left;
  buf->is_bigendian = is_bigendian;
  buf->error_callback = error_callback;
  buf->data = data;
  buf->reported_underflow = 0;
}

// The offset shown is that of the cursor, which for a bad value usually stands just behind it, as
// the value has been read by then. snprintf cuts a long message to fit the buffer.
static void dwarf_buf_error(dwarf_buf *buf, const char *msg) {
  char b[200];
  snprintf(b, sizeof b, "%s in %s at %d", msg, buf->name,
           static_cast<int>(buf->buf - buf->start));
  buf->error_callback(buf->data, b, 0);
}

// Whether COUNT bytes are left; reports the first underflow and empties
// the buffer so that every later read fails too.
static int require(dwarf_buf *buf, size_t count) {
  // Comparing COUNT with what is left, instead of adding it to the pointer, keeps a huge count
  // from the input from wrapping around.
  if (buf->left >= count)
    return 1;
  if (!buf->reported_underflow) {
    dwarf_buf_error(buf, "DWARF underflow");
    buf->reported_underflow = 1;
  }
  buf->buf += buf->left;
  buf->left = 0;
  return 0;
}

// The step either happens in full or fails and empties the buffer. A COUNT of 0 succeeds even at
// the very end.
static int advance(dwarf_buf *buf, size_t count) {
  if (!require(buf, count))
    return 0;
  buf->buf += count;
  buf->left -= count;
  return 1;
}

static const char *read_string(dwarf_buf *buf) {
  // The search for the terminator is limited to the bytes left, so an unterminated string cannot
  // lead past the buffer. The result points into the section; an empty string is a valid result
  // and takes one byte.
  const unsigned char *p = buf->buf;
  const void *nul = buf->left == 0 ? NULL : memchr(p, 0, buf->left);
  if (nul == NULL) {
    // Asking for one byte more than there is always fails, which reports the underflow and empties
    // the buffer in the usual way.
    require(buf, buf->left + 1);
    return NULL;
  }
  size_t len = static_cast<const unsigned char *>(nul) - p;
  buf->buf += len + 1;
  buf->left -= len + 1;
  return reinterpret_cast<const char *>(p);
}

static unsigned char read_byte(dwarf_buf *buf) {
  if (!require(buf, 1))
    return 0;
  unsigned char b = *buf->buf;
  ++buf->buf;
  --buf->left;
  return b;
}

// Needed for line_base, where the byte 0xfb stands for -5.
static signed char read_sbyte(dwarf_buf *buf) {
  return static_cast<signed char>(read_byte(buf));
}

// Builds the value from its most significant byte down. The bytes 34 12 in little-endian order are
// taken from the end: first 0x12, then 0x1234. Reading bytewise also puts no demand on the
// alignment of the input.
static uint64_t read_n(dwarf_buf *buf, int n) {
  if (!require(buf, static_cast<size_t>(n)))
    return 0;
  const unsigned char *p = buf->buf;
  uint64_t v = 0;
  if (buf->is_bigendian) {
    for (int i = 0; i < n; ++i)
      v = (v << 8) | p[i];
  } else {
    for (int i = n - 1; i >= 0; --i)
      v = (v << 8) | p[i];
  }
  buf->buf += n;
  buf->left -= static_cast<size_t>(n);
  return v;
}

static uint16_t read_uint16(dwarf_buf *buf) {
  return static_cast<uint16_t>(read_n(buf, 2));
}
static uint32_t read_uint32(dwarf_buf *buf) {
  return static_cast<uint32_t>(read_n(buf, 4));
}
static uint64_t read_uint64(dwarf_buf *buf) { return read_n(buf, 8); }

// The width follows the unit's 32-bit or 64-bit format and has nothing to do with the size of its
// addresses.
static uint64_t read_offset(dwarf_buf *buf, int is_dwarf64) {
  return is_dwarf64 ? read_uint64(buf) : read_uint32(buf);
}

// ADDRSIZE is a byte from the input, so it may be anything. For an odd size the error is reported,
// the cursor stays where it is and 0 is returned; in read_range_list that 0 also ends the loop.
static uint64_t read_address(dwarf_buf *buf, int addrsize) {
  switch (addrsize) {
  case 1:
  case 2:
  case 4:
  case 8:
    return read_n(buf, addrsize);
  default:
    dwarf_buf_error(buf, "unrecognized address size");
    return 0;
  }
}

// The largest value an address of ADDRSIZE bytes can hold (a base
// selection entry in a range list).
static int is_highest_address(uint64_t address, int addrsize) {
  switch (addrsize) {
  case 1:
    return address == 0xff;
  case 2:
    return address == 0xffff;
  case 4:
    return address == 0xffffffff;
  case 8:
    return address == ~static_cast<uint64_t>(0);
  default:
    return 0;
  }
}

// Seven bits per byte, lowest group first, with the top bit meaning that more follow: the bytes 80
// 02 give 0 + (2 << 7) = 256. Returns 0 on underflow.
static uint64_t read_uleb128(dwarf_buf *buf) {
  uint64_t ret = 0;
  unsigned shift = 0;
  int overflow = 0;
  unsigned char b;
  do {
    if (!require(buf, 1))
      return 0;
    b = *buf->buf;
    ++buf->buf;
    --buf->left;
    // Bytes beyond the 64th bit are still consumed, so the cursor ends up behind the number.
    // OVERFLOW keeps the message to one per number.
    if (shift < 64) {
      ret |= static_cast<uint64_t>(b & 0x7f) << shift;
      shift += 7;
    } else if (!overflow) {
      dwarf_buf_error(buf, "LEB128 overflows uint64_t");
      overflow = 1;
    }
  } while (b & 0x80);
  return ret;
}

// Decodes like read_uleb128 and then extends the sign, which is bit 6 of the last byte. The single
// byte 7e gives 0x7e with SHIFT at 7; bit 6 is set, so all bits from 7 up are filled and the
// result is -2.
static int64_t read_sleb128(dwarf_buf *buf) {
  uint64_t val = 0;
  unsigned shift = 0;
  int overflow = 0;
  unsigned char b;
  do {
    if (!require(buf, 1))
      return 0;
    b = *buf->buf;
    ++buf->buf;
    --buf->left;
    if (shift < 64) {
      val |= static_cast<uint64_t>(b & 0x7f) << shift;
      shift += 7;
    } else if (!overflow) {
      dwarf_buf_error(buf, "signed LEB128 overflows uint64_t");
      overflow = 1;
    }
  } while (b & 0x80);
  // Once SHIFT has reached 64 there are no bits left to fill, and shifting a 64-bit value that far
  // is undefined.
  if ((b & 0x40) != 0 && shift < 64)
    val |= ~static_cast<uint64_t>(0) << shift;
  return static_cast<int64_t>(val);
}

// The initial length of a unit or line program: 32 bits, or all ones and
// a 64-bit length (a 64-bit unit).
static uint64_t read_initial_length(dwarf_buf *buf, int *is_dwarf64) {
  // The length does not count its own field, which takes 4 bytes, or 12 in the 64-bit format. The
  // form found here decides the width of the later offsets in the same unit or line program.
  uint64_t len = read_uint32(buf);
  if (len == 0xffffffff) {
    len = read_uint64(buf);
    *is_dwarf64 = 1;
  } else {
    *is_dwarf64 = 0;
  }
  return len;
}

// Bisection in the manner of bsearch: the first probe that matches wins.
static void *dwarf_bsearch(const void *key, void *base, size_t count,
                           size_t size,
                           int (*compare)(const void *, const void *)) {
  // COMPARE gets the key first and the probed element second. line_search relies on this order, as
  // its key is a bare address and its element a row.
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    void *p = static_cast<char *>(base) + mid * size;
    int c = compare(key, p);
    if (c < 0)
      hi = mid;
    else if (c > 0)
      lo = mid + 1;
    else
      return p;
  }
  return NULL;
}

// The last entry in sort order (by low address) whose half-open range
// holds PC, of COUNT records of SIZE bytes with their low and high
// addresses at LOW_OFF and HIGH_OFF; NULL when none does.  A bisection for
// "some range holding PC" can miss one when ranges nest: it may land
// beside an inner range and never see the outer one.
static void *find_last_containing(uintptr_t pc, void *base, size_t count,
                                  size_t size, size_t low_off,
                                  size_t high_off) {
  // Takes ranges [0x100,0x500), [0x200,0x220), [0x300,0x310). For PC 0x305 the scan starts at the
  // third range and finds it. For 0x400 it passes over the third and the second and returns the
  // first, which a plain bisection could have missed.
  char *b = static_cast<char *>(base);
  // The offsets let unit_addrs and function_addrs share this search. Both keep LOW and HIGH as
  // uint64_t, which the copies here require.
  auto low = [&](size_t i) {
    uint64_t v;
    memcpy(&v, b + i * size + low_off, sizeof v);
    return v;
  };
  auto high = [&](size_t i) {
    uint64_t v;
    memcpy(&v, b + i * size + high_off, sizeof v);
    return v;
  };
  // The first entry whose low address is above PC.
  size_t lo = 0, hi = count;
  // The low addresses are sorted, so everything from LO on starts above PC and cannot hold it.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (low(mid) <= pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  // A miss does not end the scan, because an earlier and wider range may still reach PC. When
  // nothing holds PC the scan goes all the way to the first record.
  while (lo > 0) {
    --lo;
    if (pc < high(lo) && pc >= low(lo))
      return b + lo * size;
  }
  return NULL;
}

// ---------------------------------------------------------------------
// Attributes.

static int read_strp(dwarf_buf *buf, uint64_t offset,
                     const unsigned char *str, size_t str_size,
                     const char *msg, attr_val *val) {
  // The string must end inside the section.
  if (offset >= str_size || memchr(str + offset, 0, str_size - offset) == NULL) {
    dwarf_buf_error(buf, msg);
    return 0;
  }
  // The string stays in the section. The offset was compared with the size before the subtraction,
  // so the length given to memchr cannot wrap, and an absent section of size 0 refuses every
  // offset.
  val->encoding = ATTR_VAL_STRING;
  val->u.string = reinterpret_cast<const char *>(str + offset);
  return 1;
}

static int read_attribute_1(uint64_t form, dwarf_buf *buf, int is_dwarf64,
                            int version, int addrsize,
                            const unsigned char *dwarf_str,
                            size_t dwarf_str_size, dwarf_data *altlink,
                            attr_val *val, int indirect_ok);

// Reads one value at the cursor into VAL. A result of 0 means that the cursor can no longer be
// relied on, so callers give up on the entry. The final 1 permits one DW_FORM_indirect.
static int read_attribute(uint64_t form, dwarf_buf *buf, int is_dwarf64,
                          int version, int addrsize,
                          const unsigned char *dwarf_str,
                          size_t dwarf_str_size, dwarf_data *altlink,
                          attr_val *val) {
  return read_attribute_1(form, buf, is_dwarf64, version, addrsize, dwarf_str,
                          dwarf_str_size, altlink, val, 1);
}

// Each case has to consume exactly the bytes of its form, whether or not the value is of use.
// Fixed-size forms break out to the common underflow test at the end; forms with a length or a
// string test range by themselves.
static int read_attribute_1(uint64_t form, dwarf_buf *buf, int is_dwarf64,
                            int version, int addrsize,
                            const unsigned char *dwarf_str,
                            size_t dwarf_str_size, dwarf_data *altlink,
                            attr_val *val, int indirect_ok) {
  // ATTR_VAL_NONE is the first enumerator and so 0: until a case sets an encoding, the value
  // counts as absent.
  memset(val, 0, sizeof *val);
  switch (form) {
  case DW_FORM_addr:
    val->encoding = ATTR_VAL_ADDRESS;
    val->u.uint = read_address(buf, addrsize);
    break;
  case DW_FORM_block2:
    val->encoding = ATTR_VAL_BLOCK;
    // The length is read first and moves the cursor, then that many bytes are skipped. If the
    // length itself is cut off it reads as 0 and the skip succeeds, so the underflow flag has to
    // be tested as well.
    return advance(buf, read_uint16(buf)) && !buf->reported_underflow;
  case DW_FORM_block4:
    val->encoding = ATTR_VAL_BLOCK;
    return advance(buf, read_uint32(buf)) && !buf->reported_underflow;
  case DW_FORM_data2:
    val->encoding = ATTR_VAL_UINT;
    val->u.uint = read_uint16(buf);
    break;
  case DW_FORM_data4:
    val->encoding = ATTR_VAL_UINT;
    val->u.uint = read_uint32(buf);
    break;
  case DW_FORM_data8:
    val->encoding = ATTR_VAL_UINT;
    val->u.uint = read_uint64(buf);
    break;
  case DW_FORM_string:
    val->encoding = ATTR_VAL_STRING;
    val->u.string = read_string(buf);
    if (val->u.string == NULL)
      return 0;
    break;
  case DW_FORM_block: {
    val->encoding = ATTR_VAL_BLOCK;
    uint64_t len = read_uleb128(buf);
    if (buf->reported_underflow)
      return 0;
    // Compared as a 64-bit number before the cast to size_t, so that a huge length cannot be cut
    // down to a small one where size_t is narrower.
    if (len > buf->left)
      return require(buf, buf->left + 1);
    return advance(buf, static_cast<size_t>(len));
  }
  case DW_FORM_block1:
    val->encoding = ATTR_VAL_BLOCK;
    return advance(buf, read_byte(buf)) && !buf->reported_underflow;
  case DW_FORM_data1:
  case DW_FORM_flag:
    val->encoding = ATTR_VAL_UINT;
    val->u.uint = read_byte(buf);
    break;
  case DW_FORM_udata:
    val->encoding = ATTR_VAL_UINT;
    val->u.uint = read_uleb128(buf);
    break;
  case DW_FORM_sdata:
    val->encoding = ATTR_VAL_SINT;
    val->u.sint = read_sleb128(buf);
    break;
  case DW_FORM_strp: {
    uint64_t offset = read_offset(buf, is_dwarf64);
    if (buf->reported_underflow)
      return 0;
    return read_strp(buf, offset, dwarf_str, dwarf_str_size,
                     "DW_FORM_strp out of range", val);
  }
  case DW_FORM_ref_addr:
    val->encoding = ATTR_VAL_REF_INFO;
    // DWARF 2 gives this form the size of an address; from version 3 on it has the size of an
    // offset.
    if (version == 2)
      val->u.uint = read_address(buf, addrsize);
    else
      val->u.uint = read_offset(buf, is_dwarf64);
    break;
  case DW_FORM_ref1:
    val->encoding = ATTR_VAL_REF_UNIT;
    val->u.uint = read_byte(buf);
    break;
  case DW_FORM_ref2:
    val->encoding = ATTR_VAL_REF_UNIT;
    val->u.uint = read_uint16(buf);
    break;
  case DW_FORM_ref4:
    val->encoding = ATTR_VAL_REF_UNIT;
    val->u.uint = read_uint32(buf);
    break;
  case DW_FORM_ref8:
    val->encoding = ATTR_VAL_REF_UNIT;
    val->u.uint = read_uint64(buf);
    break;
  case DW_FORM_ref_udata:
    val->encoding = ATTR_VAL_REF_UNIT;
    val->u.uint = read_uleb128(buf);
    break;
  case DW_FORM_indirect: {
    uint64_t real_form = read_uleb128(buf);
    if (buf->reported_underflow)
      return 0;
    // One level only: a chain of indirections would never have to end.
    if (!indirect_ok || real_form == DW_FORM_indirect) {
      dwarf_buf_error(buf, "unrecognized DWARF form");
      return 0;
    }
    return read_attribute_1(real_form, buf, is_dwarf64, version, addrsize,
                            dwarf_str, dwarf_str_size, altlink, val, 0);
  }
  case DW_FORM_sec_offset:
    val->encoding = ATTR_VAL_REF_SECTION;
    val->u.uint = read_offset(buf, is_dwarf64);
    break;
  case DW_FORM_exprloc: {
    val->encoding = ATTR_VAL_EXPR;
    uint64_t len = read_uleb128(buf);
    if (buf->reported_underflow)
      return 0;
    if (len > buf->left)
      return require(buf, buf->left + 1);
    return advance(buf, static_cast<size_t>(len));
  }
  case DW_FORM_flag_present:
    val->encoding = ATTR_VAL_UINT;
    // The attribute's presence is its value, so no bytes are read.
    val->u.uint = 1;
    return 1;
  case DW_FORM_ref_sig8:
    val->encoding = ATTR_VAL_REF_TYPE;
    val->u.uint = read_uint64(buf);
    break;
  case DW_FORM_ZUB_addr_index:
  case DW_FORM_ZUB_str_index:
    // The index is consumed but not looked up. Code that wants a string or an address tests for
    // those encodings and therefore passes over such an attribute.
    val->encoding = ATTR_VAL_REF_SECTION;
    val->u.uint = read_uleb128(buf);
    break;
  case DW_FORM_ZUB_ref_alt: {
    // Read before ALTLINK is looked at, because the bytes are there whether or not the
    // supplementary file was found.
    uint64_t offset = read_offset(buf, is_dwarf64);
    if (altlink == NULL) {
      val->encoding = ATTR_VAL_NONE;
    } else {
      val->encoding = ATTR_VAL_REF_ALT_INFO;
      val->u.uint = offset;
    }
    break;
  }
  case DW_FORM_ZUB_strp_alt: {
    uint64_t offset = read_offset(buf, is_dwarf64);
    if (buf->reported_underflow)
      return 0;
    // A missing supplementary file costs this one name and not the whole unit, hence success with
    // ATTR_VAL_NONE.
    if (altlink == NULL) {
      val->encoding = ATTR_VAL_NONE;
      return 1;
    }
    // The offset belongs to the supplementary file's string section, so it is checked against that
    // section's size.
    return read_strp(buf, offset, altlink->dwarf_str, altlink->dwarf_str_size,
                     "DW_FORM_ZUB_strp_alt out of range", val);
  }
  default:
    // The size of an unknown form is unknown too, so nothing after it in the unit could be
    // located.
    dwarf_buf_error(buf, "unrecognized DWARF form");
    return 0;
  }
  return !buf->reported_underflow;
}

// ---------------------------------------------------------------------
// Abbreviations.

static int abbrev_compare(const void *va, const void *vb) {
  const abbrev *a = static_cast<const abbrev *>(va);
  const abbrev *b = static_cast<const abbrev *>(vb);
  // Comparisons instead of a subtraction, as the difference of two 64-bit codes need not fit an
  // int.
  if (a->code < b->code)
    return -1;
  if (a->code > b->code)
    return 1;
  return 0;
}

// Gives back the table and its attribute arrays but not the abbrevs struct, which is part of the
// unit. It also works on a half-filled table, because read_abbrevs zeroes the array first.
// Clearing the fields makes a second call do nothing.
static void free_abbrevs(backtrace_state *state, abbrevs *abbrevs,
                         backtrace_error_callback error_callback, void *data) {
  for (size_t i = 0; i < abbrevs->num_abbrevs; ++i)
    if (abbrevs->abbrevs[i].attrs != NULL)
      backtrace_free(state, abbrevs->abbrevs[i].attrs,
                     abbrevs->abbrevs[i].num_attrs * sizeof(attr),
                     error_callback, data);
  if (abbrevs->abbrevs != NULL)
    backtrace_free(state, abbrevs->abbrevs,
                   abbrevs->num_abbrevs * sizeof(abbrev), error_callback, data);
  abbrevs->num_abbrevs = 0;
  abbrevs->abbrevs = NULL;
}

// Counts the (attribute, form) pairs of one entry, up to (0, 0).
static size_t skip_abbrev_attrs(dwarf_buf *buf) {
  // A pair ends the list only when both numbers are 0. After an underflow both reads return 0, so
  // the loop also ends on input that is cut off; the caller finds that out from the flag.
  size_t n = 0;
  for (;;) {
    uint64_t name = read_uleb128(buf);
    uint64_t form = read_uleb128(buf);
    if (name == 0 && form == 0)
      return n;
    ++n;
  }
}

static int read_abbrevs(backtrace_state *state, uint64_t abbrev_offset,
                        const unsigned char *dwarf_abbrev,
                        size_t dwarf_abbrev_size, int is_bigendian,
                        backtrace_error_callback error_callback, void *data,
                        abbrevs *abbrevs) {
  // Decodes the table in two passes, one to count and one to fill, so that each array is allocated
  // once at its exact size. On failure nothing stays allocated, and build_address_map has just the
  // unit itself to free.
  abbrevs->num_abbrevs = 0;
  abbrevs->abbrevs = NULL;
  if (abbrev_offset >= dwarf_abbrev_size) {
    error_callback(data, "abbrev offset out of range", 0);
    return 0;
  }

  dwarf_buf abbrev_buf;
  dwarf_buf_init(&abbrev_buf, ".debug_abbrev", dwarf_abbrev,
                 dwarf_abbrev + abbrev_offset,
                 dwarf_abbrev_size - static_cast<size_t>(abbrev_offset),
                 is_bigendian, error_callback, data);

  // First pass: count the entries up to code 0.
  dwarf_buf count_buf = abbrev_buf;
  // The first pass runs on a copy of the cursor and steps over every byte that the second will
  // read. The second pass can therefore go without underflow tests.
  size_t num_abbrevs = 0;
  while (read_uleb128(&count_buf) != 0) {
    if (count_buf.reported_underflow)
      return 0;
    ++num_abbrevs;
    read_uleb128(&count_buf);
    read_byte(&count_buf);
    skip_abbrev_attrs(&count_buf);
  }
  if (count_buf.reported_underflow)
    return 0;
  // A table with no entries is valid; an error follows only if an entry asks for a code.
  if (num_abbrevs == 0)
    return 1;

  abbrev *array = static_cast<abbrev *>(backtrace_alloc(
      state, num_abbrevs * sizeof(abbrev), error_callback, data));
  if (array == NULL)
    return 0;
  // Entries not yet filled must have NULL attributes, or free_abbrevs would give back garbage when
  // an allocation fails halfway.
  memset(array, 0, num_abbrevs * sizeof(abbrev));
  // Attached before the entries are filled, so that free_abbrevs can reach what has been allocated
  // so far.
  abbrevs->abbrevs = array;
  abbrevs->num_abbrevs = num_abbrevs;

  for (size_t i = 0; i < num_abbrevs; ++i) {
    abbrev *a = &array[i];
    a->code = read_uleb128(&abbrev_buf);
    a->tag = static_cast<dwarf_tag>(read_uleb128(&abbrev_buf));
    a->has_children = read_byte(&abbrev_buf);
    // Another copy runs ahead to count this entry's pairs; ABBREV_BUF stays at the first pair and
    // reads them again below.
    dwarf_buf attrs_buf = abbrev_buf;
    size_t num_attrs = skip_abbrev_attrs(&attrs_buf);
    if (num_attrs > 0) {
      a->attrs = static_cast<attr *>(backtrace_alloc(
          state, num_attrs * sizeof(attr), error_callback, data));
      if (a->attrs == NULL) {
        free_abbrevs(state, abbrevs, error_callback, data);
        return 0;
      }
      a->num_attrs = num_attrs;
      for (size_t j = 0; j < num_attrs; ++j) {
        a->attrs[j].name = static_cast<dwarf_attribute>(read_uleb128(&abbrev_buf));
        a->attrs[j].form = static_cast<dwarf_form>(read_uleb128(&abbrev_buf));
      }
    }
    // The terminating (0, 0).
    read_uleb128(&abbrev_buf);
    read_uleb128(&abbrev_buf);
  }

  // lookup_abbrev needs this order both for its direct index and for its bisection.
  backtrace_qsort(array, num_abbrevs, sizeof(abbrev), abbrev_compare);
  return 1;
}

// With the codes 1, 2 and 5, code 2 is found at index 1 at once. Code 5 would be index 4, which is
// outside the table, so it is found by bisection. Code 0 wraps to the largest number and fails the
// index test, though the callers treat it as the end of a list before they get here.
static const abbrev *lookup_abbrev(abbrevs *abbrevs, uint64_t code,
                                   backtrace_error_callback error_callback,
                                   void *data) {
  // Codes numbered 1, 2, 3 ... need no search.
  if (code - 1 < abbrevs->num_abbrevs &&
      abbrevs->abbrevs[code - 1].code == code)
    return &abbrevs->abbrevs[code - 1];
  abbrev key;
  memset(&key, 0, sizeof key);
  key.code = code;
  void *p = dwarf_bsearch(&key, abbrevs->abbrevs, abbrevs->num_abbrevs,
                          sizeof(abbrev), abbrev_compare);
  if (p == NULL) {
    error_callback(data, "invalid abbreviation code", 0);
    return NULL;
  }
  return static_cast<const abbrev *>(p);
}

// ---------------------------------------------------------------------
// The map from addresses to units.

static int unit_addrs_compare(const void *va, const void *vb) {
  // Sorts by start and puts the wider range first when the starts are equal, so that an enclosing
  // range precedes what it encloses. find_last_containing depends on this: with [0x100,0x900)
  // before [0x100,0x200), PC 0x150 gets the narrower one.
  const unit_addrs *a = static_cast<const unit_addrs *>(va);
  const unit_addrs *b = static_cast<const unit_addrs *>(vb);
  if (a->low < b->low)
    return -1;
  if (a->low > b->low)
    return 1;
  if (a->high < b->high)
    return 1;
  if (a->high > b->high)
    return -1;
  // Settles equal ranges of different units by their line program offsets, so the order does not
  // hang on how the sort treats ties.
  if (a->u->lineoff < b->u->lineoff)
    return -1;
  if (a->u->lineoff > b->u->lineoff)
    return 1;
  return 0;
}

static int add_unit_addr(backtrace_state *state, unit_addrs addrs,
                         backtrace_error_callback error_callback, void *data,
                         unit_addrs_vector *vec) {
  // A range that continues the last one of the same unit extends it.
  if (vec->count > 0) {
    // Only the latest record is compared. The pointer is used at once, because the next growth may
    // move the array.
    unit_addrs *p = static_cast<unit_addrs *>(vec->vec.base) + (vec->count - 1);
    // [0x10,0x20) followed by [0x20,0x30) becomes [0x10,0x30). A gap of a single byte is closed
    // too. Ranges of different units stay apart even when they touch.
    if ((addrs.low == p->high || addrs.low == p->high + 1) && addrs.u == p->u) {
      if (addrs.high > p->high)
        p->high = addrs.high;
      return 1;
    }
  }
  unit_addrs *p = static_cast<unit_addrs *>(backtrace_vector_grow(
      state, sizeof(unit_addrs), error_callback, data, &vec->vec));
  if (p == NULL)
    return 0;
  *p = addrs;
  ++vec->count;
  return 1;
}

// The attributes of an entry that give its address ranges.
struct pcrange {
  uint64_t lowpc;
  // The flags are needed because 0 is a valid address and a valid offset. The struct must be
  // zeroed before the first attribute of an entry.
  int have_lowpc;
  uint64_t highpc;
  int have_highpc;
  int highpc_is_relative;
  uint64_t ranges;
  int have_ranges;
};

// Called for each attribute in turn, in whatever order they come. A value in an encoding not
// expected here leaves its flag clear, and the entry then counts as lacking that attribute.
static void update_pcrange(const attr *a, const attr_val *val, pcrange *r) {
  switch (a->name) {
  case DW_AT_low_pc:
    if (val->encoding == ATTR_VAL_ADDRESS) {
      r->lowpc = val->u.uint;
      r->have_lowpc = 1;
    }
    break;
  case DW_AT_high_pc:
    if (val->encoding == ATTR_VAL_ADDRESS) {
      r->highpc = val->u.uint;
      r->have_highpc = 1;
    } else if (val->encoding == ATTR_VAL_UINT) {
      // A constant is a length counted from the low address. It cannot be added here, because
      // DW_AT_low_pc may come later in the same entry; the users of the struct add the two.
      r->highpc = val->u.uint;
      r->have_highpc = 1;
      r->highpc_is_relative = 1;
    }
    break;
  case DW_AT_ranges:
    if (val->encoding == ATTR_VAL_UINT ||
        val->encoding == ATTR_VAL_REF_SECTION) {
      r->ranges = val->u.uint;
      r->have_ranges = 1;
    }
    break;
  default:
    break;
  }
}

// Calls ADD for each range of the list at RANGES in .debug_ranges,
// with BASE as the first base address.  Addresses exclude the module base.
template <typename Add>
static int read_range_list(const unit *u,
                           uint64_t ranges, uint64_t base,
                           const unsigned char *dwarf_ranges,
                           size_t dwarf_ranges_size, int is_bigendian,
                           backtrace_error_callback error_callback, void *data,
                           const char *out_of_range, Add add) {
  // Also catches a module without .debug_ranges, whose size is 0.
  if (ranges >= dwarf_ranges_size) {
    error_callback(data, out_of_range, 0);
    return 0;
  }
  dwarf_buf buf;
  dwarf_buf_init(&buf, ".debug_ranges", dwarf_ranges,
                 dwarf_ranges + ranges,
                 dwarf_ranges_size - static_cast<size_t>(ranges), is_bigendian,
                 error_callback, data);
  for (;;) {
    // The list ends with a pair of zeros. Reads past the end give zeros as well, so a list that is
    // cut off ends the loop too, and the flag tested after it tells the two apart.
    uint64_t low = read_address(&buf, u->addrsize);
    uint64_t high = read_address(&buf, u->addrsize);
    if (low == 0 && high == 0)
      break;
    // Such a pair is no range but sets the base for those that follow: with 4-byte addresses,
    // (0xffffffff, 0x400000) makes a following (0x10, 0x20) mean 0x400010 to 0x400020.
    if (is_highest_address(low, u->addrsize))
      base = high;
    else if (!add(low + base, high + base))
      return 0;
  }
  return !buf.reported_underflow;
}

// Reads the entries of one nesting level and calls itself for children; a zero code ends a level.
// All levels share UNIT_BUF, so a child's entries are consumed before the next sibling is read.
// The unit's names and line program offset are picked up on the way, since its entry has to be
// decoded for the ranges anyway.
static int find_address_ranges(backtrace_state *state, uintptr_t base_address,
                               dwarf_buf *unit_buf,
                               const unsigned char *dwarf_str,
                               size_t dwarf_str_size,
                               const unsigned char *dwarf_ranges,
                               size_t dwarf_ranges_size, int is_bigendian,
                               dwarf_data *altlink,
                               backtrace_error_callback error_callback,
                               void *data, unit *u, unit_addrs_vector *addrs,
                               int depth) {
  while (unit_buf->left > 0) {
    uint64_t code = read_uleb128(unit_buf);
    if (code == 0)
      return 1;
    const abbrev *abbrev = lookup_abbrev(&u->abbrevs, code, error_callback, data);
    if (abbrev == NULL)
      return 0;

    pcrange r;
    memset(&r, 0, sizeof r);
    for (size_t i = 0; i < abbrev->num_attrs; ++i) {
      attr_val val;
      if (!read_attribute(abbrev->attrs[i].form, unit_buf, u->is_dwarf64,
                          u->version, u->addrsize, dwarf_str, dwarf_str_size,
                          altlink, &val))
        return 0;
      // Gathered for tags of every kind, but used below only for units and subprograms.
      update_pcrange(&abbrev->attrs[i], &val, &r);
      if (abbrev->tag != DW_TAG_compile_unit)
        continue;
      switch (abbrev->attrs[i].name) {
      case DW_AT_stmt_list:
        if (val.encoding == ATTR_VAL_UINT ||
            val.encoding == ATTR_VAL_REF_SECTION)
          u->lineoff = val.u.uint;
        break;
      case DW_AT_name:
        if (val.encoding == ATTR_VAL_STRING)
          u->filename = val.u.string;
        break;
      case DW_AT_comp_dir:
        if (val.encoding == ATTR_VAL_STRING)
          u->comp_dir = val.u.string;
        break;
      default:
        break;
      }
    }

    // Subprograms matter when the unit's own entry gives no range: the unit's ranges are then put
    // together from those of its functions.
    if (abbrev->tag == DW_TAG_compile_unit || abbrev->tag == DW_TAG_subprogram) {
      int added = 0;
      if (r.have_ranges) {
        auto add = [&](uint64_t low, uint64_t high) {
          unit_addrs a;
          a.low = low + base_address;
          a.high = high + base_address;
          a.u = u;
          return add_unit_addr(state, a, error_callback, data, addrs);
        };
        if (!read_range_list(u, r.ranges, r.lowpc, dwarf_ranges,
                             dwarf_ranges_size, is_bigendian, error_callback,
                             data, "ranges offset out of range", add))
          return 0;
        added = 1;
      } else if (r.have_lowpc && r.have_highpc) {
        // A low address of 0x1000 with a relative high of 0x40 gives the end 0x1040. The module
        // base is added afterwards to both ends.
        uint64_t high = r.highpc_is_relative ? r.lowpc + r.highpc : r.highpc;
        unit_addrs a;
        a.low = r.lowpc + base_address;
        a.high = high + base_address;
        a.u = u;
        if (!add_unit_addr(state, a, error_callback, data, addrs))
          return 0;
        added = 1;
      }
      // The unit's own ranges cover everything in it.
      if (abbrev->tag == DW_TAG_compile_unit && added)
        return 1;
    }

    if (abbrev->has_children) {
      // The nesting comes from the input and each level takes a stack frame here, so the limit
      // keeps corrupt data from using up the stack.
      if (depth >= dwarf_max_depth) {
        dwarf_buf_error(unit_buf, "DWARF entries nested too deeply");
        return 0;
      }
      if (!find_address_ranges(state, base_address, unit_buf, dwarf_str,
                               dwarf_str_size, dwarf_ranges, dwarf_ranges_size,
                               is_bigendian, altlink, error_callback, data, u,
                               addrs, depth + 1))
        return 0;
    }
  }
  return 1;
}

// Frees units along with their abbreviations. Line and function tables are not looked at, so this
// fits units on which no lookup has run yet, as with both of its callers.
static void free_units(backtrace_state *state, unit_vector *units,
                       backtrace_error_callback error_callback, void *data) {
  unit **pu = static_cast<unit **>(units->vec.base);
  for (size_t i = 0; i < units->count; ++i) {
    free_abbrevs(state, &pu[i]->abbrevs, error_callback, data);
    backtrace_free(state, pu[i], sizeof(unit), error_callback, data);
  }
  if (units->vec.base != NULL)
    backtrace_free(state, units->vec.base, units->vec.size + units->vec.alc,
                   error_callback, data);
  memset(units, 0, sizeof *units);
}

// Goes through .debug_info unit by unit and collects the units and their address ranges. On
// success both vectors pass to the caller, with the ranges still unsorted. An error in one unit
// gives up the whole module, frees everything and leaves both vectors empty.
static int build_address_map(backtrace_state *state, uintptr_t base_address,
                             const unsigned char *dwarf_info,
                             size_t dwarf_info_size,
                             const unsigned char *dwarf_abbrev,
                             size_t dwarf_abbrev_size,
                             const unsigned char *dwarf_ranges,
                             size_t dwarf_ranges_size,
                             const unsigned char *dwarf_str,
                             size_t dwarf_str_size, int is_bigendian,
                             dwarf_data *altlink,
                             backtrace_error_callback error_callback,
                             void *data, unit_addrs_vector *addrs,
                             unit_vector *units) {
  memset(addrs, 0, sizeof *addrs);
  memset(units, 0, sizeof *units);

  dwarf_buf info;
  dwarf_buf_init(&info, ".debug_info", dwarf_info, dwarf_info, dwarf_info_size,
                 is_bigendian, error_callback, data);

  while (info.left > 0) {
    // Taken before the length is read, because offsets that refer to a unit count from its length
    // field.
    const unsigned char *unit_data_start = info.buf;
    int is_dwarf64;
    uint64_t len = read_initial_length(&info, &is_dwarf64);
    if (info.reported_underflow)
      goto fail;
    // UNIT_BUF is cut to this unit while INFO jumps to the next one. A misread inside a unit
    // therefore cannot stray into its neighbour, and the walk need not consume every entry.
    dwarf_buf unit_buf = info;
    if (len > info.left) {
      require(&info, info.left + 1);
      goto fail;
    }
    unit_buf.left = static_cast<size_t>(len);
    advance(&info, static_cast<size_t>(len));

    int version = read_uint16(&unit_buf);
    if (unit_buf.reported_underflow)
      goto fail;
    // Checked before the next fields are read, since their order below is that of versions 2 to 4.
    if (version < 2 || version > 4) {
      dwarf_buf_error(&unit_buf, "unrecognized DWARF version");
      goto fail;
    }
    uint64_t abbrev_offset = read_offset(&unit_buf, is_dwarf64);
    int addrsize = read_byte(&unit_buf);
    if (unit_buf.reported_underflow)
      goto fail;

    unit *u = static_cast<unit *>(
        backtrace_alloc(state, sizeof(unit), error_callback, data));
    if (u == NULL)
      goto fail;
    memset(u, 0, sizeof *u);
    // Until the pointer is stored in UNITS, free_units does not know this unit, so the failure
    // paths here have to free it by hand.
    if (!read_abbrevs(state, abbrev_offset, dwarf_abbrev, dwarf_abbrev_size,
                      is_bigendian, error_callback, data, &u->abbrevs)) {
      backtrace_free(state, u, sizeof(unit), error_callback, data);
      goto fail;
    }
    unit **pu = static_cast<unit **>(backtrace_vector_grow(
        state, sizeof(unit *), error_callback, data, &units->vec));
    if (pu == NULL) {
      free_abbrevs(state, &u->abbrevs, error_callback, data);
      backtrace_free(state, u, sizeof(unit), error_callback, data);
      goto fail;
    }
    *pu = u;
    // From here on the vector owns the unit, and the common exit is enough.
    ++units->count;

    u->unit_data = unit_buf.buf;
    u->unit_data_len = unit_buf.left;
    // In the 32-bit format the header is 4 + 2 + 4 + 1 = 11 bytes: length, version, abbreviation
    // offset and address size.
    u->unit_data_offset = static_cast<size_t>(unit_buf.buf - unit_data_start);
    u->version = version;
    u->is_dwarf64 = is_dwarf64;
    u->addrsize = addrsize;
    u->low_offset = static_cast<size_t>(unit_data_start - dwarf_info);
    // LEN leaves out the length field, so its 4 or 12 bytes are added. A 32-bit unit at 0x100 with
    // a length of 0x50 ends at 0x154, where the next one begins.
    u->high_offset =
        u->low_offset + static_cast<size_t>(len) + (is_dwarf64 ? 12 : 4);

    if (!find_address_ranges(state, base_address, &unit_buf, dwarf_str,
                             dwarf_str_size, dwarf_ranges, dwarf_ranges_size,
                             is_bigendian, altlink, error_callback, data, u,
                             addrs, 0))
      goto fail;
    if (unit_buf.reported_underflow)
      goto fail;
  }
  if (info.reported_underflow)
    goto fail;
  return 1;

fail:
  // Both vectors were zeroed at the start, so this exit works from any point of the loop.
  free_units(state, units, error_callback, data);
  if (addrs->vec.base != NULL)
    backtrace_free(state, addrs->vec.base, addrs->vec.size + addrs->vec.alc,
                   error_callback, data);
  memset(addrs, 0, sizeof *addrs);
  return 0;
}

// ---------------------------------------------------------------------
// Line programs.

static char *join_path(backtrace_state *state, const char *dir,
                       const char *name, backtrace_error_callback error_callback,
                       void *data) {
  // The two extra bytes are for the slash and the terminator: "/src" and "a.c" need 4 + 3 + 2 = 9.
  // The terminator is copied along with NAME.
  size_t dir_len = strlen(dir);
  size_t name_len = strlen(name);
  char *s = static_cast<char *>(backtrace_alloc(state, dir_len + name_len + 2,
                                                error_callback, data));
  if (s == NULL)
    return NULL;
  memcpy(s, dir, dir_len);
  s[dir_len] = '/';
  memcpy(s + dir_len + 1, name, name_len + 1);
  return s;
}

// Frees the two arrays but none of the strings in them, because rows and functions go on pointing
// to those names.
static void free_line_header(backtrace_state *state, line_header *hdr,
                             backtrace_error_callback error_callback,
                             void *data) {
  if (hdr->dirs != NULL)
    backtrace_free(state, hdr->dirs, hdr->dirs_count * sizeof(const char *),
                   error_callback, data);
  if (hdr->filenames != NULL)
    backtrace_free(state, hdr->filenames,
                   hdr->filenames_alc * sizeof(const char *), error_callback,
                   data);
  hdr->dirs = NULL;
  hdr->filenames = NULL;
}

// The full name of a file entry with directory index DIR_INDEX; NULL
// after reporting MSG for a bad index, or when memory ran out.
static const char *line_file_name(backtrace_state *state, const unit *u,
                                  const line_header *hdr, const char *name,
                                  uint64_t dir_index, dwarf_buf *buf,
                                  const char *msg) {
  // An absolute name needs no directory, and index 0 means the compilation directory. Other
  // indexes count from 1, so index 2 is dirs[1]. The result is either NAME itself or a newly
  // joined string, and callers do not tell the two apart.
  if (name[0] == '/' || (dir_index == 0 && u->comp_dir == NULL))
    return name;
  const char *dir;
  if (dir_index == 0)
    dir = u->comp_dir;
  else if (dir_index - 1 < hdr->dirs_count)
    dir = hdr->dirs[dir_index - 1];
  else {
    dwarf_buf_error(buf, msg);
    return NULL;
  }
  return join_path(state, dir, name, buf->error_callback, buf->data);
}

// Appends NAME to the header's file names.
static int add_file_name(backtrace_state *state, line_header *hdr,
                         const char *name,
                         backtrace_error_callback error_callback, void *data) {
  // The room goes 8, 16, 32 and so on. Growing moves the array of pointers but not the names, so
  // file names already stored in rows stay valid.
  if (hdr->filenames_count == hdr->filenames_alc) {
    size_t alc = hdr->filenames_alc == 0 ? 8 : 2 * hdr->filenames_alc;
    const char **n = static_cast<const char **>(backtrace_alloc(
        state, alc * sizeof(const char *), error_callback, data));
    if (n == NULL)
      return 0;
    if (hdr->filenames != NULL) {
      memcpy(n, hdr->filenames, hdr->filenames_count * sizeof(const char *));
      backtrace_free(state, hdr->filenames,
                     hdr->filenames_alc * sizeof(const char *), error_callback,
                     data);
    }
    hdr->filenames = n;
    hdr->filenames_alc = alc;
  }
  hdr->filenames[hdr->filenames_count++] = name;
  return 1;
}

// Reads the header through a cursor of its own and leaves LINE_BUF at the first opcode. When it
// fails, arrays may already hang on HDR; read_line_info frees them.
static int read_line_header(backtrace_state *state, unit *u, int is_dwarf64,
                            dwarf_buf *line_buf, line_header *hdr) {
  hdr->version = read_uint16(line_buf);
  if (line_buf->reported_underflow)
    return 0;
  if (hdr->version < 2 || hdr->version > 4) {
    dwarf_buf_error(line_buf, "unsupported line number version");
    return 0;
  }
  uint64_t hdrlen = read_offset(line_buf, is_dwarf64);
  if (line_buf->reported_underflow)
    return 0;
  dwarf_buf hdr_buf = *line_buf;
  if (hdrlen > line_buf->left) {
    require(line_buf, line_buf->left + 1);
    return 0;
  }
  // HDR_BUF is cut to the header and LINE_BUF goes past it by the stated length, so extra bytes at
  // the end of a header do not disturb the program.
  hdr_buf.left = static_cast<size_t>(hdrlen);
  advance(line_buf, static_cast<size_t>(hdrlen));

  hdr->min_insn_len = read_byte(&hdr_buf);
  // The field exists only from version 4 on. The 1 used for older programs makes line_advance take
  // its simple path.
  hdr->max_ops_per_insn = hdr->version < 4 ? 1 : read_byte(&hdr_buf);
  read_byte(&hdr_buf);  // default_is_stmt
  hdr->line_base = read_sbyte(&hdr_buf);
  hdr->line_range = read_byte(&hdr_buf);
  hdr->opcode_base = read_byte(&hdr_buf);
  if (hdr_buf.reported_underflow)
    return 0;
  // These divide, or give the length of the opcode table.
  if (hdr->line_range == 0 || hdr->max_ops_per_insn == 0 ||
      hdr->opcode_base == 0) {
    dwarf_buf_error(&hdr_buf, "invalid line number program header");
    return 0;
  }
  hdr->opcode_lengths = hdr_buf.buf;
  if (!advance(&hdr_buf, hdr->opcode_base - 1))
    return 0;

  // Include directories, up to an empty name.
  dwarf_buf scan = hdr_buf;
  // SCAN counts on a copy. It has passed over each string successfully, so reading them again from
  // HDR_BUF cannot fail.
  size_t count = 0;
  while (scan.left > 0 && *scan.buf != '\0') {
    if (read_string(&scan) == NULL)
      return 0;
    ++count;
  }
  if (count > 0) {
    hdr->dirs = static_cast<const char **>(backtrace_alloc(
        state, count * sizeof(const char *), hdr_buf.error_callback,
        hdr_buf.data));
    if (hdr->dirs == NULL)
      return 0;
    // Set together with the array, as free_line_header computes the size from it.
    hdr->dirs_count = count;
    for (size_t i = 0; i < count; ++i)
      hdr->dirs[i] = read_string(&hdr_buf);
  }
  // Steps over the empty name that ends the list. If the header was cut off before it, this read
  // fails, the file loop finds nothing left, and the test at the end returns failure.
  read_byte(&hdr_buf);

  // File names, up to an empty name.
  while (hdr_buf.left > 0 && *hdr_buf.buf != '\0') {
    const char *name = read_string(&hdr_buf);
    if (name == NULL)
      return 0;
    uint64_t dir_index = read_uleb128(&hdr_buf);
    read_uleb128(&hdr_buf);  // modification time
    read_uleb128(&hdr_buf);  // length
    if (hdr_buf.reported_underflow)
      return 0;
    const char *full = line_file_name(
        state, u, hdr, name, dir_index, &hdr_buf,
        "invalid directory index in line number program header");
    if (full == NULL)
      return 0;
    if (!add_file_name(state, hdr, full, hdr_buf.error_callback, hdr_buf.data))
      return 0;
  }
  read_byte(&hdr_buf);
  return !hdr_buf.reported_underflow;
}

static int add_line(backtrace_state *state, dwarf_data *ddata, uintptr_t pc,
                    const char *filename, int lineno,
                    backtrace_error_callback error_callback, void *data,
                    line_vector *vec) {
  // Added before the comparison below, because stored rows already include the base.
  pc += ddata->base_address;
  // Repeated rows are stored once.
  if (vec->count > 0) {
    line *last = static_cast<line *>(vec->vec.base) + (vec->count - 1);
    if (pc == last->pc && filename == last->filename && lineno == last->lineno)
      return 1;
  }
  line *ln = static_cast<line *>(backtrace_vector_grow(
      state, sizeof(line), error_callback, data, &vec->vec));
  if (ln == NULL)
    return 0;
  ln->pc = pc;
  ln->filename = filename;
  ln->lineno = lineno;
  // Records the order in which the program made the rows, which line_compare needs for rows at the
  // same address.
  ln->idx = static_cast<int>(vec->count);
  ++vec->count;
  return 1;
}

// Advances the address by ADVANCE operations.
static void line_advance(const line_header *hdr, uint64_t advance,
                         uint64_t *address, uint64_t *op_index) {
  // With one operation per instruction the address simply moves in instruction units. Otherwise
  // OP_INDEX counts operations inside an instruction: with 3 per instruction, index 2 and an
  // advance of 2 make 4 operations, so the address moves by one instruction and the index becomes
  // 1.
  if (hdr->max_ops_per_insn == 1) {
    *address += hdr->min_insn_len * advance;
    return;
  }
  uint64_t ops = *op_index + advance;
  *address += hdr->min_insn_len * (ops / hdr->max_ops_per_insn);
  *op_index = ops % hdr->max_ops_per_insn;
}

// Runs the opcodes with an address, an operation index, a file and a line as registers, and
// appends a row for each special opcode and each copy. Other registers of the DWARF machine are
// not kept, so opcodes that change them have nothing more to do than consume their operands.
static int read_line_program(backtrace_state *state, dwarf_data *ddata,
                             unit *u, line_header *hdr, dwarf_buf *line_buf,
                             line_vector *vec) {
  // File 1 is the initial file of each sequence. The pointer is to the name and not to the array
  // slot, so define_file may move the array later.
  const char *first_file = hdr->filenames_count > 0 ? hdr->filenames[0] : "";
  uint64_t address = 0;
  uint64_t op_index = 0;
  const char *filename = first_file;
  int lineno = 1;

  while (line_buf->left > 0) {
    unsigned op = read_byte(line_buf);
    if (op >= hdr->opcode_base) {
      // A special opcode: advance address and line, then add a row.
      op -= hdr->opcode_base;
      // With an opcode_base of 13, a line_base of -5 and a line_range of 14, opcode 75 becomes 62.
      // The address advances by 62 / 14 = 4 operations and the line by -5 + 62 % 14 = 1.
      line_advance(hdr, op / hdr->line_range, &address, &op_index);
      // Unsigned arithmetic wraps where signed overflow would be undefined, and a negative
      // line_base still comes out right after the cast back.
      lineno = static_cast<int>(static_cast<unsigned>(lineno) +
                                static_cast<unsigned>(hdr->line_base) +
                                op % hdr->line_range);
      if (!add_line(state, ddata, static_cast<uintptr_t>(address), filename,
                    lineno, line_buf->error_callback, line_buf->data, vec))
        return 0;
    } else if (op == 0) {
      uint64_t len = read_uleb128(line_buf);
      // With a length of 0 there is not even a sub-opcode byte to read.
      if (len == 0)
        continue;
      unsigned subop = read_byte(line_buf);
      switch (subop) {
      case DW_LNE_end_sequence:
        // The next sequence starts from fresh registers, so nothing of this one may carry over.
        address = 0;
        op_index = 0;
        filename = first_file;
        lineno = 1;
        break;
      case DW_LNE_set_address:
        // Replaces the address rather than adding to it, and begins a new instruction, hence the
        // zero index.
        address = read_address(line_buf, u->addrsize);
        op_index = 0;
        break;
      case DW_LNE_define_file: {
        const char *f = read_string(line_buf);
        if (f == NULL)
          return 0;
        uint64_t dir_index = read_uleb128(line_buf);
        read_uleb128(line_buf);
        read_uleb128(line_buf);
        if (line_buf->reported_underflow)
          return 0;
        const char *full =
            line_file_name(state, u, hdr, f, dir_index, line_buf,
                           "invalid directory index in line number program");
        if (full == NULL)
          return 0;
        // The name takes the next free file number, so a later set_file can select it.
        if (!add_file_name(state, hdr, full, line_buf->error_callback,
                           line_buf->data))
          return 0;
        break;
      }
      case DW_LNE_set_discriminator:
        read_uleb128(line_buf);
        break;
      default:
        // LEN includes the sub-opcode byte already read, and it is not 0 here, so the subtraction
        // cannot wrap.
        if (len - 1 > line_buf->left) {
          require(line_buf, line_buf->left + 1);
          return 0;
        }
        advance(line_buf, static_cast<size_t>(len - 1));
        break;
      }
    } else {
      switch (op) {
      case DW_LNS_copy:
        if (!add_line(state, ddata, static_cast<uintptr_t>(address), filename,
                      lineno, line_buf->error_callback, line_buf->data, vec))
          return 0;
        break;
      case DW_LNS_advance_pc:
        line_advance(hdr, read_uleb128(line_buf), &address, &op_index);
        break;
      case DW_LNS_advance_line:
        lineno = static_cast<int>(static_cast<unsigned>(lineno) +
                                  static_cast<unsigned>(read_sleb128(line_buf)));
        break;
      case DW_LNS_set_file: {
        uint64_t fileno = read_uleb128(line_buf);
        // File numbers from the input are checked before use: 0 gives an empty name, and a number
        // above the count ends the program with an error.
        if (fileno == 0) {
          filename = "";
        } else if (fileno - 1 < hdr->filenames_count) {
          filename = hdr->filenames[fileno - 1];
        } else {
          dwarf_buf_error(line_buf, "invalid file number in line number program");
          return 0;
        }
        break;
      }
      case DW_LNS_set_column:
      case DW_LNS_set_isa:
        read_uleb128(line_buf);
        break;
      case DW_LNS_negate_stmt:
      case DW_LNS_set_basic_block:
      case DW_LNS_set_prologue_end:
      case DW_LNS_set_epilogue_begin:
        break;
      case DW_LNS_const_add_pc:
        // Advances the address as special opcode 255 would, but changes no line and adds no row.
        // With an opcode_base of 13 and a line_range of 14 that is 242 / 14 = 17 operations.
        line_advance(hdr, (255 - hdr->opcode_base) / hdr->line_range, &address,
                     &op_index);
        break;
      case DW_LNS_fixed_advance_pc:
        // The operand is a plain 2-byte number of address units; it is not multiplied by the
        // instruction length.
        address += read_uint16(line_buf);
        op_index = 0;
        break;
      default:
        // An opcode this reader does not know: skip its operands.
        for (unsigned i = 0; i < hdr->opcode_lengths[op - 1]; ++i)
          read_uleb128(line_buf);
        break;
      }
    }
  }
  return !line_buf->reported_underflow;
}

static int line_compare(const void *va, const void *vb) {
  const line *a = static_cast<const line *>(va);
  const line *b = static_cast<const line *>(vb);
  if (a->pc < b->pc)
    return -1;
  if (a->pc > b->pc)
    return 1;
  // Rows at the same address stay in program order whatever the sort does with ties. line_search
  // then ends at the last of them, since the earlier ones cover no address at all.
  if (a->idx < b->idx)
    return -1;
  if (a->idx > b->idx)
    return 1;
  return 0;
}

// Finds the row with pc <= PC < the next row's pc (the table ends with a
// sentinel).
static int line_search(const void *vkey, const void *ventry) {
  // Looks at the element after ENTRY, so the count given to the bisection must leave out the
  // sentinel. With rows at 0x10, 0x10 and 0x20, PC 0x14 is past the first row, as the next one
  // also starts at 0x10, and matches the second.
  uintptr_t pc = *static_cast<const uintptr_t *>(vkey);
  const line *entry = static_cast<const line *>(ventry);
  if (pc < entry->pc)
    return -1;
  if (pc >= (entry + 1)->pc)
    return 1;
  return 0;
}

// Builds the unit's sorted row table. On success HDR still holds its arrays, because
// read_function_info needs the file names for call sites, and the caller has to free them with
// free_line_header. On failure they are freed here.
static int read_line_info(backtrace_state *state, dwarf_data *ddata,
                          backtrace_error_callback error_callback, void *data,
                          unit *u, line_header *hdr, line **lines,
                          size_t *lines_count) {
  line_vector vec;
  // Both structs are zeroed before the first jump to the exit, which looks at their pointers.
  memset(&vec, 0, sizeof vec);
  memset(hdr, 0, sizeof *hdr);

  if (u->lineoff >= ddata->dwarf_line_size) {
    error_callback(data, "unit line offset out of range", 0);
    goto fail;
  }
  {
    dwarf_buf line_buf;
    dwarf_buf_init(&line_buf, ".debug_line", ddata->dwarf_line,
                   ddata->dwarf_line + u->lineoff,
                   ddata->dwarf_line_size - static_cast<size_t>(u->lineoff),
                   ddata->is_bigendian, error_callback, data);
    int is_dwarf64;
    uint64_t len = read_initial_length(&line_buf, &is_dwarf64);
    if (line_buf.reported_underflow)
      goto fail;
    if (len > line_buf.left) {
      require(&line_buf, line_buf.left + 1);
      goto fail;
    }
    // Ends the buffer at this unit's program; the programs of other units may follow in the
    // section.
    line_buf.left = static_cast<size_t>(len);

    if (!read_line_header(state, u, is_dwarf64, &line_buf, hdr))
      goto fail;
    if (!read_line_program(state, ddata, u, hdr, &line_buf, &vec))
      goto fail;
  }
  // A program without rows counts as a failure, so the unit is marked unusable and dwarf_lookup_pc
  // can turn to another one.
  if (vec.count == 0)
    goto fail;

  {
    // The sentinel ends every search.
    line *ln = static_cast<line *>(backtrace_vector_grow(
        state, sizeof(line), error_callback, data, &vec.vec));
    if (ln == NULL)
      goto fail;
    // The highest address sorts behind the real rows, and the highest IDX keeps it last even if a
    // row has the same address. It gives the last real row an end.
    ln->pc = ~static_cast<uintptr_t>(0);
    ln->filename = NULL;
    ln->lineno = 0;
    ln->idx = static_cast<int>(vec.count);
  }
  backtrace_vector_release(state, &vec.vec, error_callback, data);
  // The sentinel is sorted along with the rows but left out of the count that is handed back.
  backtrace_qsort(vec.vec.base, vec.count + 1, sizeof(line), line_compare);
  *lines = static_cast<line *>(vec.vec.base);
  *lines_count = vec.count;
  return 1;

fail:
  if (vec.vec.base != NULL)
    backtrace_free(state, vec.vec.base, vec.vec.size + vec.vec.alc,
                   error_callback, data);
  free_line_header(state, hdr, error_callback, data);
  return 0;
}

// ---------------------------------------------------------------------
// Function entries.

static int function_addrs_compare(const void *va, const void *vb) {
  // The same order as in unit_addrs_compare: enclosing ranges come first, so that the last match
  // is the narrowest. The names can be compared without a test for NULL, because
  // read_function_entry adds no range for a function without a name.
  const function_addrs *a = static_cast<const function_addrs *>(va);
  const function_addrs *b = static_cast<const function_addrs *>(vb);
  if (a->low < b->low)
    return -1;
  if (a->low > b->low)
    return 1;
  if (a->high < b->high)
    return 1;
  if (a->high > b->high)
    return -1;
  return strcmp(a->function->name, b->function->name);
}

static int add_function_range(backtrace_state *state, dwarf_data *ddata,
                              function *function, uint64_t lowpc,
                              uint64_t highpc,
                              backtrace_error_callback error_callback,
                              void *data, function_vector *vec) {
  lowpc += ddata->base_address;
  highpc += ddata->base_address;
  if (vec->count > 0) {
    function_addrs *p =
        static_cast<function_addrs *>(vec->vec.base) + (vec->count - 1);
    // Joins touching pieces of one function as add_unit_addr does for units. The comparison of the
    // function pointers keeps two neighbouring functions, or two inlined calls side by side, from
    // melting into one.
    if ((lowpc == p->high || lowpc == p->high + 1) && function == p->function) {
      if (highpc > p->high)
        p->high = highpc;
      return 1;
    }
  }
  function_addrs *p = static_cast<function_addrs *>(backtrace_vector_grow(
      state, sizeof(function_addrs), error_callback, data, &vec->vec));
  if (p == NULL)
    return 0;
  p->low = lowpc;
  p->high = highpc;
  p->function = function;
  ++vec->count;
  return 1;
}

// The unit whose offset range in .debug_info holds OFFSET.
static unit *find_unit(unit **units, size_t count, uint64_t offset) {
  // Returns NULL for an offset outside all units; callers then go without the name.
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    unit *u = units[mid];
    if (offset < u->low_offset)
      hi = mid;
    else if (offset >= u->high_offset)
      lo = mid + 1;
    else
      return u;
  }
  return NULL;
}

static const char *read_referenced_name_from_attr(
    dwarf_data *ddata, unit *u, const attr *a, const attr_val *val,
    backtrace_error_callback error_callback, void *data, int depth);

// The name of the entry at OFFSET (from the start of unit U).
static const char *read_referenced_name(dwarf_data *ddata, unit *u,
                                        uint64_t offset,
                                        backtrace_error_callback error_callback,
                                        void *data, int depth) {
  // The first test rejects offsets into the unit's header and keeps the subtraction in the second
  // from wrapping. With an 11-byte header, offset 45 is byte 34 of the unit's data.
  if (offset < u->unit_data_offset ||
      offset - u->unit_data_offset >= u->unit_data_len) {
    error_callback(data, "abstract origin or specification out of range", 0);
    return NULL;
  }
  size_t off = static_cast<size_t>(offset - u->unit_data_offset);
  dwarf_buf buf;
  dwarf_buf_init(&buf, ".debug_info", ddata->dwarf_info, u->unit_data + off,
                 u->unit_data_len - off, ddata->is_bigendian, error_callback,
                 data);
  // References that go round in circles end here.
  if (depth > dwarf_max_references) {
    dwarf_buf_error(&buf, "invalid abstract origin or specification");
    return NULL;
  }
  uint64_t code = read_uleb128(&buf);
  if (code == 0) {
    dwarf_buf_error(&buf, "invalid abstract origin or specification");
    return NULL;
  }
  const abbrev *abbrev = lookup_abbrev(&u->abbrevs, code, error_callback, data);
  if (abbrev == NULL)
    return NULL;

  // A linkage name is returned as soon as it is seen. Failing that, the name found through a
  // specification wins over the entry's own DW_AT_name, whichever of the two comes first.
  const char *name = NULL;
  const char *spec_name = NULL;
  for (size_t i = 0; i < abbrev->num_attrs; ++i) {
    attr_val val;
    if (!read_attribute(abbrev->attrs[i].form, &buf, u->is_dwarf64, u->version,
                        u->addrsize, ddata->dwarf_str, ddata->dwarf_str_size,
                        ddata->altlink, &val))
      return NULL;
    switch (abbrev->attrs[i].name) {
    case DW_AT_name:
      if (name == NULL && val.encoding == ATTR_VAL_STRING)
        name = val.u.string;
      break;
    case DW_AT_linkage_name:
    case DW_AT_MIPS_linkage_name:
      if (val.encoding == ATTR_VAL_STRING)
        return val.u.string;
      break;
    case DW_AT_specification: {
      if (val.encoding == ATTR_VAL_REF_TYPE)
        break;
      // DEPTH grows with each hop, which is what stops a chain of references that leads back to
      // itself.
      const char *s = read_referenced_name_from_attr(
          ddata, u, &abbrev->attrs[i], &val, error_callback, data, depth + 1);
      if (s != NULL)
        spec_name = s;
      break;
    }
    default:
      break;
    }
  }
  return spec_name != NULL ? spec_name : name;
}

static const char *read_referenced_name_from_attr(
    dwarf_data *ddata, unit *u, const attr *, const attr_val *val,
    backtrace_error_callback error_callback, void *data, int depth) {
  switch (val->encoding) {
  case ATTR_VAL_REF_INFO: {
    unit *target = find_unit(ddata->units, ddata->units_count, val->u.uint);
    if (target == NULL)
      return NULL;
    // The offset counts from the start of .debug_info, while read_referenced_name wants it from
    // the start of the unit.
    return read_referenced_name(ddata, target, val->u.uint - target->low_offset,
                                error_callback, data, depth);
  }
  case ATTR_VAL_REF_ALT_INFO: {
    dwarf_data *alt = ddata->altlink;
    if (alt == NULL)
      return NULL;
    unit *target = find_unit(alt->units, alt->units_count, val->u.uint);
    if (target == NULL)
      return NULL;
    // Passes the supplementary file's data on in place of DDATA, so that strings and further
    // references are resolved there.
    return read_referenced_name(alt, target, val->u.uint - target->low_offset,
                                error_callback, data, depth);
  }
  case ATTR_VAL_UINT:
  case ATTR_VAL_SINT:
  case ATTR_VAL_ADDRESS:
  case ATTR_VAL_REF_UNIT:
  case ATTR_VAL_REF_SECTION:
    return read_referenced_name(ddata, u, val->u.uint, error_callback, data,
                                depth);
  default:
    return NULL;
  }
}

// Walks one level of entries as find_address_ranges does, but makes a record for each function and
// inlined call with a name and a range. Real functions go to VEC_FUNCTION at any depth; inlined
// calls go to VEC_INLINED, which belongs to the nearest enclosing function that was kept.
static int read_function_entry(backtrace_state *state, dwarf_data *ddata,
                               unit *u, uint64_t base, dwarf_buf *unit_buf,
                               const line_header *lhdr,
                               backtrace_error_callback error_callback,
                               void *data, function_vector *vec_function,
                               function_vector *vec_inlined, int depth) {
  while (unit_buf->left > 0) {
    uint64_t code = read_uleb128(unit_buf);
    if (code == 0)
      return 1;
    const abbrev *abbrev = lookup_abbrev(&u->abbrevs, code, error_callback, data);
    if (abbrev == NULL)
      return 0;

    int is_function = abbrev->tag == DW_TAG_subprogram ||
                      abbrev->tag == DW_TAG_entry_point ||
                      abbrev->tag == DW_TAG_inlined_subroutine;
    function_vector *vec =
        abbrev->tag == DW_TAG_inlined_subroutine ? vec_inlined : vec_function;

    function *fn = NULL;
    if (is_function) {
      fn = static_cast<function *>(
          backtrace_alloc(state, sizeof(function), error_callback, data));
      if (fn == NULL)
        return 0;
      // Later code reads an unset name as NULL and the count of inlined calls as 0.
      memset(fn, 0, sizeof *fn);
    }

    pcrange r;
    memset(&r, 0, sizeof r);
    int have_linkage_name = 0;
    for (size_t i = 0; i < abbrev->num_attrs; ++i) {
      attr_val val;
      if (!read_attribute(abbrev->attrs[i].form, unit_buf, u->is_dwarf64,
                          u->version, u->addrsize, ddata->dwarf_str,
                          ddata->dwarf_str_size, ddata->altlink, &val)) {
        if (fn != NULL)
          backtrace_free(state, fn, sizeof(function), error_callback, data);
        return 0;
      }

      // The unit's low_pc is the base of its range lists.
      if (abbrev->tag == DW_TAG_compile_unit &&
          abbrev->attrs[i].name == DW_AT_low_pc &&
          val.encoding == ATTR_VAL_ADDRESS)
        base = val.u.uint;

      if (!is_function)
        continue;
      update_pcrange(&abbrev->attrs[i], &val, &r);
      switch (abbrev->attrs[i].name) {
      case DW_AT_call_file:
        if (val.encoding == ATTR_VAL_UINT) {
          // File numbers start at 1, as in the line program, and refer to the table of the same
          // unit. That is why the line header has to outlive the reading of functions.
          if (val.u.uint == 0) {
            fn->caller_filename = "";
          } else if (val.u.uint - 1 < lhdr->filenames_count) {
            fn->caller_filename = lhdr->filenames[val.u.uint - 1];
          } else {
            dwarf_buf_error(unit_buf,
                            "invalid file number in DW_AT_call_file attribute");
            backtrace_free(state, fn, sizeof(function), error_callback, data);
            return 0;
          }
        }
        break;
      case DW_AT_call_line:
        if (val.encoding == ATTR_VAL_UINT)
          fn->caller_lineno = static_cast<int>(val.u.uint);
        break;
      case DW_AT_abstract_origin:
      case DW_AT_specification: {
        // A linkage name wins; a type-unit reference has no name here.
        if (have_linkage_name || val.encoding == ATTR_VAL_REF_TYPE)
          break;
        // A name found this way replaces a plain DW_AT_name, which below is taken only while there
        // is none. Counting of references starts at 1.
        const char *name = read_referenced_name_from_attr(
            ddata, u, &abbrev->attrs[i], &val, error_callback, data, 1);
        if (name != NULL)
          fn->name = name;
        break;
      }
      case DW_AT_name:
        if (fn->name == NULL && val.encoding == ATTR_VAL_STRING)
          fn->name = val.u.string;
        break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name:
        if (val.encoding == ATTR_VAL_STRING) {
          // Overrides whatever name was found before, and the flag keeps a later reference from
          // replacing it.
          fn->name = val.u.string;
          have_linkage_name = 1;
        }
        break;
      default:
        break;
      }
    }

    if (fn != NULL) {
      // Shows afterwards whether a range was added. Joining ranges does not raise the count, but a
      // first range of FN cannot be joined, as no earlier record points to FN.
      size_t before = vec->count;
      if (fn->name != NULL) {
        if (r.have_ranges) {
          auto add = [&](uint64_t low, uint64_t high) {
            return add_function_range(state, ddata, fn, low, high,
                                      error_callback, data, vec);
          };
          if (!read_range_list(u, r.ranges, base, ddata->dwarf_ranges,
                               ddata->dwarf_ranges_size, ddata->is_bigendian,
                               error_callback, data,
                               "function ranges offset out of range", add))
            return 0;
        } else if (r.have_lowpc && r.have_highpc) {
          uint64_t high = r.highpc_is_relative ? r.lowpc + r.highpc : r.highpc;
          if (!add_function_range(state, ddata, fn, r.lowpc, high,
                                  error_callback, data, vec))
            return 0;
        }
      }
      // Without a name or a range the entry is dropped.
      if (vec->count == before) {
        // No range record refers to FN, so it can go. The NULL also tells the code below that the
        // children have no function here to attach to.
        backtrace_free(state, fn, sizeof(function), error_callback, data);
        fn = NULL;
      }
    }

    if (abbrev->has_children) {
      if (depth >= dwarf_max_depth) {
        dwarf_buf_error(unit_buf, "DWARF entries nested too deeply");
        return 0;
      }
      if (fn == NULL) {
        // The children are still read, with the outer vectors, so an inlined call below a dropped
        // entry or a plain scope attaches to the function around it.
        if (!read_function_entry(state, ddata, u, base, unit_buf, lhdr,
                                 error_callback, data, vec_function,
                                 vec_inlined, depth + 1))
          return 0;
      } else {
        // Calls inlined into this function gather in a vector of its own.
        function_vector fvec;
        memset(&fvec, 0, sizeof fvec);
        if (!read_function_entry(state, ddata, u, base, unit_buf, lhdr,
                                 error_callback, data, vec_function, &fvec,
                                 depth + 1))
          return 0;
        // Sorted here because find_last_containing will search this list. A function with nothing
        // inlined keeps its NULL list and its count of 0.
        if (fvec.count > 0) {
          backtrace_vector_release(state, &fvec.vec, error_callback, data);
          function_addrs *faddrs = static_cast<function_addrs *>(fvec.vec.base);
          backtrace_qsort(faddrs, fvec.count, sizeof(function_addrs),
                          function_addrs_compare);
          fn->function_addrs = faddrs;
          fn->function_addrs_count = fvec.count;
        }
      }
    }
  }
  return 1;
}

// Builds the sorted function table of one unit. The output parameters are written only when
// functions were found, so the caller has to set them to NULL and 0 first. FVEC is a vector to
// reuse, or NULL to gather in a local one.
static void read_function_info(backtrace_state *state, dwarf_data *ddata,
                               const line_header *lhdr,
                               backtrace_error_callback error_callback,
                               void *data, unit *u, function_vector *fvec,
                               function_addrs **ret_addrs,
                               size_t *ret_addrs_count) {
  function_vector lvec;
  memset(&lvec, 0, sizeof lvec);
  function_vector *pfvec = fvec != NULL ? fvec : &lvec;

  dwarf_buf unit_buf;
  dwarf_buf_init(&unit_buf, ".debug_info", ddata->dwarf_info, u->unit_data,
                 u->unit_data_len, ddata->is_bigendian, error_callback, data);
  while (unit_buf.left > 0) {
    // The same vector serves for both kinds, so an inlined call with no function around it is
    // listed at the top level. The loop goes on because a call returns at each zero code, and such
    // bytes may also pad the end of the unit.
    if (!read_function_entry(state, ddata, u, 0, &unit_buf, lhdr,
                             error_callback, data, pfvec, pfvec, 0)) {
      // The unit goes without functions; reports keep file and line.
      if (fvec != NULL) {
        backtrace_vector_finish(state, &fvec->vec, error_callback, data);
        // The shared vector must be empty again for the next unit, on this path as on the
        // successful one.
        fvec->count = 0;
      } else if (lvec.vec.base != NULL) {
        backtrace_free(state, lvec.vec.base, lvec.vec.size + lvec.vec.alc,
                       error_callback, data);
      }
      return;
    }
  }
  if (pfvec->count == 0)
    return;

  size_t count = pfvec->count;
  function_addrs *addrs;
  if (fvec == NULL) {
    backtrace_vector_release(state, &lvec.vec, error_callback, data);
    addrs = static_cast<function_addrs *>(lvec.vec.base);
  } else {
    // Hands over the array gathered for this unit while the vector itself stays for the next one.
    addrs = static_cast<function_addrs *>(
        backtrace_vector_finish(state, &fvec->vec, error_callback, data));
    fvec->count = 0;
  }
  backtrace_qsort(addrs, count, sizeof(function_addrs), function_addrs_compare);
  *ret_addrs = addrs;
  *ret_addrs_count = count;
}

// ---------------------------------------------------------------------
// Lookup.

static int report_inlined_functions(uintptr_t pc, function *fn,
                                    backtrace_full_callback callback,
                                    void *data, const char **filename,
                                    int *lineno) {
  // Works from the inside out. If A has B inlined and B has C, and the row says c.h:5, then C is
  // reported at c.h:5, B at the place where it calls C, and the caller reports A at the place
  // where it calls B.
  if (fn->function_addrs_count == 0)
    return 0;
  // Of the ranges that hold PC, the last is the narrowest.
  function_addrs *p = static_cast<function_addrs *>(find_last_containing(
      pc, fn->function_addrs, fn->function_addrs_count, sizeof(function_addrs),
      offsetof(function_addrs, low), offsetof(function_addrs, high)));
  if (p == NULL)
    return 0;
  function *inlined = p->function;

  // The recursion comes before this function's own report. It moves FILENAME and LINENO outwards,
  // so that on return they tell where INLINED was executing.
  int ret = report_inlined_functions(pc, inlined, callback, data, filename,
                                     lineno);
  if (ret != 0)
    return ret;
  ret = callback(data, pc, *filename, *lineno, inlined->name);
  if (ret != 0)
    return ret;
  *filename = inlined->caller_filename;
  *lineno = inlined->caller_lineno;
  return 0;
}

// Finds the unit for PC, reads its tables if this is the first time, and reports the frames. FOUND
// becomes 0 without any callback when this module does not cover PC, and dwarf_fileline then tries
// the next one.
static int dwarf_lookup_pc(backtrace_state *state, dwarf_data *ddata,
                           uintptr_t pc, backtrace_full_callback callback,
                           backtrace_error_callback error_callback, void *data,
                           int *found) {
  *found = 1;
  for (;;) {
    // With nested ranges the last, narrowest one serves; a unit known to be
    // unusable gives way to an earlier one that also covers PC.
    unit_addrs *entry = static_cast<unit_addrs *>(find_last_containing(
        pc, ddata->addrs, ddata->addrs_count, sizeof(unit_addrs),
        offsetof(unit_addrs, low), offsetof(unit_addrs, high)));
    if (entry == NULL) {
      *found = 0;
      return 0;
    }
    while ((state->threaded ? __atomic_load_n(&entry->u->lines, __ATOMIC_ACQUIRE)
                            : entry->u->lines) == lines_unusable) {
      // Searches only the records before ENTRY, so each step moves towards the front and the loop
      // ends. If no other range holds PC, the unusable entry stays and is dealt with below.
      unit_addrs *prev = static_cast<unit_addrs *>(find_last_containing(
          pc, ddata->addrs, static_cast<size_t>(entry - ddata->addrs),
          sizeof(unit_addrs), offsetof(unit_addrs, low),
          offsetof(unit_addrs, high)));
      if (prev == NULL)
        break;
      entry = prev;
    }

    unit *u = entry->u;
    // Pairs with the release store below: a thread that sees the table also sees the counts and
    // functions stored before it.
    line *lines = state->threaded ? __atomic_load_n(&u->lines, __ATOMIC_ACQUIRE)
                                  : u->lines;
    int new_data = 0;
    if (lines == NULL) {
      line_header lhdr;
      size_t count = 0;
      function_addrs *function_addrs = NULL;
      size_t function_addrs_count = 0;
      if (!read_line_info(state, ddata, error_callback, data, u, &lhdr, &lines,
                          &count)) {
        lines = lines_unusable;
      } else {
        function_vector private_vec;
        memset(&private_vec, 0, sizeof private_vec);
        read_function_info(state, ddata, &lhdr, error_callback, data, u,
                           state->threaded ? NULL : &ddata->fvec,
                           &function_addrs, &function_addrs_count);
        // The file names live on, as rows and functions point to them; only the header's arrays
        // are done with.
        free_line_header(state, &lhdr, error_callback, data);
      }
      new_data = 1;
      if (!state->threaded) {
        u->lines_count = count;
        u->function_addrs = function_addrs;
        u->function_addrs_count = function_addrs_count;
        u->lines = lines;
      } else {
        __atomic_store_n(&u->lines_count, count, __ATOMIC_RELAXED);
        __atomic_store_n(&u->function_addrs, function_addrs, __ATOMIC_RELAXED);
        __atomic_store_n(&u->function_addrs_count, function_addrs_count,
                         __ATOMIC_RELAXED);
        // Stored last. Another thread takes a non-NULL LINES as a sign that the other fields are
        // ready, so they must not become visible after it.
        __atomic_store_n(&u->lines, lines, __ATOMIC_RELEASE);
      }
    }

    if (lines == lines_unusable) {
      // Another unit may serve now that this one is known to be unusable.
      if (new_data)
        continue;
      // No usable unit covers PC, yet the module does, so the address is reported bare and counts
      // as found.
      return callback(data, pc, NULL, 0, NULL);
    }

    line *ln = static_cast<line *>(dwarf_bsearch(&pc, lines, u->lines_count,
                                                 sizeof(line), line_search));
    if (ln == NULL) {
      // Before the unit's first row: the unit's own file, no line.
      if (u->abs_filename == NULL && u->filename != NULL) {
        const char *name = u->filename;
        if (name[0] != '/' && u->comp_dir != NULL) {
          name = join_path(state, u->comp_dir, name, error_callback, data);
          if (name == NULL) {
            *found = 0;
            return 0;
          }
        }
        // Kept in the unit for later lookups. A relative name without a compilation directory is
        // used as it is.
        u->abs_filename = name;
      }
      return callback(data, pc, u->abs_filename, 0, NULL);
    }

    if (u->function_addrs_count == 0)
      return callback(data, pc, ln->filename, ln->lineno, NULL);

    function_addrs *p = static_cast<function_addrs *>(find_last_containing(
        pc, u->function_addrs, u->function_addrs_count, sizeof(function_addrs),
        offsetof(function_addrs, low), offsetof(function_addrs, high)));
    if (p == NULL)
      return callback(data, pc, ln->filename, ln->lineno, NULL);
    function *fn = p->function;

    const char *filename = ln->filename;
    int lineno = ln->lineno;
    // Reports the inlined calls first and leaves FILENAME and LINENO at the outermost call site,
    // which is the position inside FN itself.
    int ret = report_inlined_functions(pc, fn, callback, data, &filename,
                                       &lineno);
    if (ret != 0)
      return ret;
    return callback(data, pc, filename, lineno, fn->name);
  }
}

// Asks the registered modules in turn until one covers PC or a callback returns non-zero. Without
// a match it makes one callback with the address alone, so that the frame is not lost.
int dwarf_fileline(backtrace_state *state, uintptr_t pc,
                   backtrace_full_callback callback,
                   backtrace_error_callback error_callback, void *data) {
  dwarf_data *ddata =
      state->threaded
          ? static_cast<dwarf_data *>(
                __atomic_load_n(&state->fileline_data, __ATOMIC_ACQUIRE))
          : static_cast<dwarf_data *>(state->fileline_data);
  for (; ddata != NULL;
       ddata = state->threaded ? __atomic_load_n(&ddata->next, __ATOMIC_ACQUIRE)
                               : ddata->next) {
    int found;
    int ret = dwarf_lookup_pc(state, ddata, pc, callback, error_callback, data,
                              &found);
    // A non-zero result is the callback's wish to stop and goes straight back to the caller; FOUND
    // with a 0 means that the frame has been reported.
    if (ret != 0 || found)
      return ret;
  }
  return callback(data, pc, NULL, 0, NULL);
}

// ---------------------------------------------------------------------
// Registration.

int backtrace_dwarf_add(backtrace_state *state, uintptr_t base_address,
                        const unsigned char *dwarf_info,
                        size_t dwarf_info_size,
                        const unsigned char *dwarf_line,
                        size_t dwarf_line_size,
                        const unsigned char *dwarf_abbrev,
                        size_t dwarf_abbrev_size,
                        const unsigned char *dwarf_ranges,
                        size_t dwarf_ranges_size,
                        const unsigned char *dwarf_str, size_t dwarf_str_size,
                        int is_bigendian, dwarf_data *fileline_altlink,
                        backtrace_error_callback error_callback, void *data,
                        fileline *fileline_fn, dwarf_data **fileline_entry) {
  // Registers one module. The address map is built now, while line programs and functions are left
  // to the first lookup. Nothing is added to the list until the record is complete, so a failure
  // leaves the state's list as it was.
  unit_addrs_vector addrs_vec;
  unit_vector units_vec;
  if (!build_address_map(state, base_address, dwarf_info, dwarf_info_size,
                         dwarf_abbrev, dwarf_abbrev_size, dwarf_ranges,
                         dwarf_ranges_size, dwarf_str, dwarf_str_size,
                         is_bigendian, fileline_altlink, error_callback, data,
                         &addrs_vec, &units_vec))
    return 0;

  backtrace_vector_release(state, &addrs_vec.vec, error_callback, data);
  backtrace_vector_release(state, &units_vec.vec, error_callback, data);
  unit_addrs *addrs = static_cast<unit_addrs *>(addrs_vec.vec.base);
  // Lookups need this order. The units keep their section order, which find_unit relies on.
  backtrace_qsort(addrs, addrs_vec.count, sizeof(unit_addrs),
                  unit_addrs_compare);

  dwarf_data *fdata = static_cast<dwarf_data *>(
      backtrace_alloc(state, sizeof(dwarf_data), error_callback, data));
  if (fdata == NULL) {
    free_units(state, &units_vec, error_callback, data);
    if (addrs != NULL)
      backtrace_free(state, addrs, addrs_vec.count * sizeof(unit_addrs),
                     error_callback, data);
    return 0;
  }
  memset(fdata, 0, sizeof *fdata);
  // The abbreviation section is not among the fields kept: each unit holds its table in decoded
  // form, and only the attribute arrays made from it are used later.
  fdata->altlink = fileline_altlink;
  fdata->base_address = base_address;
  fdata->addrs = addrs;
  fdata->addrs_count = addrs_vec.count;
  fdata->units = static_cast<unit **>(units_vec.vec.base);
  fdata->units_count = units_vec.count;
  fdata->dwarf_info = dwarf_info;
  fdata->dwarf_info_size = dwarf_info_size;
  fdata->dwarf_line = dwarf_line;
  fdata->dwarf_line_size = dwarf_line_size;
  fdata->dwarf_ranges = dwarf_ranges;
  fdata->dwarf_ranges_size = dwarf_ranges_size;
  fdata->dwarf_str = dwarf_str;
  fdata->dwarf_str_size = dwarf_str_size;
  fdata->is_bigendian = is_bigendian;

  if (!state->threaded) {
    // New modules go to the tail, so lookups try them in the order of registration.
    dwarf_data **pp = reinterpret_cast<dwarf_data **>(&state->fileline_data);
    while (*pp != NULL)
      pp = &(*pp)->next;
    *pp = fdata;
  } else {
    for (;;) {
      // Starts from the head again on each attempt. If another thread has appended in the
      // meantime, the exchange below finds a non-NULL tail and fails, and the walk then goes on
      // past the new record.
      dwarf_data **pp = reinterpret_cast<dwarf_data **>(&state->fileline_data);
      for (;;) {
        dwarf_data *p = __atomic_load_n(pp, __ATOMIC_ACQUIRE);
        if (p == NULL)
          break;
        pp = &p->next;
      }
      // The exchange succeeds only while the tail is still NULL, so no record is overwritten. Its
      // release order makes the contents of FDATA visible to a thread that reaches it with an
      // acquire load.
      dwarf_data *expected = NULL;
      if (__atomic_compare_exchange_n(pp, &expected, fdata, false,
                                      __ATOMIC_RELEASE, __ATOMIC_RELAXED))
        break;
    }
  }

  // Gives the record to a caller that wants it, for instance to pass it as the supplementary data
  // of another module.
  if (fileline_entry != NULL)
    *fileline_entry = fdata;
  *fileline_fn = dwarf_fileline;
  return 1;
}
