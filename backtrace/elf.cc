// ELF files: headers, sections, symbols, separate debug files and
// compressed debug sections.
#include "backtrace/elf.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backtrace/dwarf.h"
#include "backtrace/fileline.h"
#include "backtrace/mmap.h"
#include "backtrace/mmapio.h"
#include "backtrace/posix.h"
#include "backtrace/sort.h"

// ---------------------------------------------------------------------
// Compressed debug sections.

// Deflate cannot expand input by more than this factor (a 258-byte copy in
// two bits), so a bigger claimed size cannot decode.
static const unsigned long long zlib_max_ratio = 1032;

// Tells whether a claimed decoded size is within reach of the input, so a damaged size field
// cannot make the callers allocate a huge buffer. For 10 input bytes the limit is 10320: a claim
// of 10320 passes, 10321 does not.
static int zlib_size_possible(unsigned long long compressed,
                              unsigned long long uncompressed) {
  // The first test keeps the multiplication from wrapping: from this quotient on, the answer is
  // yes without multiplying.
  return compressed >= 0xffffffffffffffffULL / zlib_max_ratio ||
         uncompressed <= compressed * zlib_max_ratio;
}

// Decodes a section made of the magic "ZLIB", an 8-byte size and a zlib stream. There are three
// outcomes: 0 when the buffer cannot be had, which stops the caller; 1 with *UNCOMPRESSED NULL
// when the content is unusable, so the caller goes on without it; and 1 with a buffer that the
// caller then owns. ZDEBUG_TABLE is working space of ZDEBUG_TABLE_SIZE bytes.
int elf_uncompress_zdebug(backtrace_state *state,
                          const unsigned char *compressed,
                          size_t compressed_size, uint16_t *zdebug_table,
                          backtrace_error_callback error_callback, void *data,
                          unsigned char **uncompressed,
                          size_t *uncompressed_size) {
  *uncompressed = NULL;
  *uncompressed_size = 0;
  // Magic and size take 12 bytes; testing the length first keeps memcmp and the size loop inside
  // the section.
  if (compressed_size < 12 || memcmp(compressed, "ZLIB", 4) != 0)
    return 1;
  unsigned long long sz = 0;
  // This size is big-endian whatever the file's byte order, so no order flag is needed. Bytes 00
  // 00 00 00 00 00 12 34 give 0x1234, or 4660.
  for (int i = 0; i < 8; ++i)
    sz = (sz << 8) | compressed[4 + i];
  if (!zlib_size_possible(compressed_size - 12, sz))
    return 1;
  // Where size_t is 32 bits wide, the casts below would cut a larger size and allocate less than
  // the stream claims to hold.
  if (sz > static_cast<size_t>(-1)) {
    error_callback(data, "mmap", ENOMEM);
    return 0;
  }
  unsigned char *po = static_cast<unsigned char *>(
      backtrace_alloc(state, static_cast<size_t>(sz), error_callback, data));
  if (po == NULL)
    return 0;
  if (!elf_zlib_inflate_and_verify(compressed + 12, compressed_size - 12,
                                   zdebug_table, po, static_cast<size_t>(sz))) {
    // A stream that does not decode is not an error: the buffer goes back and both outputs keep
    // the NULL and 0 set at the top.
    backtrace_free(state, po, static_cast<size_t>(sz), error_callback, data);
    return 1;
  }
  *uncompressed = po;
  *uncompressed_size = static_cast<size_t>(sz);
  return 1;
}

// The form for callers without a work table: it allocates one, runs elf_uncompress_zdebug and
// frees the table whatever the result. elf_add calls the inner function itself, so that one table
// serves several sections.
int backtrace_uncompress_zdebug(backtrace_state *state,
                                const unsigned char *compressed,
                                size_t compressed_size,
                                backtrace_error_callback error_callback,
                                void *data, unsigned char **uncompressed,
                                size_t *uncompressed_size) {
  *uncompressed = NULL;
  *uncompressed_size = 0;
  uint16_t *zdebug_table = static_cast<uint16_t *>(
      backtrace_alloc(state, ZDEBUG_TABLE_SIZE, error_callback, data));
  if (zdebug_table == NULL)
    return 0;
  int ret = elf_uncompress_zdebug(state, compressed, compressed_size,
                                  zdebug_table, error_callback, data,
                                  uncompressed, uncompressed_size);
  backtrace_free(state, zdebug_table, ZDEBUG_TABLE_SIZE, error_callback, data);
  return ret;
}

// ---------------------------------------------------------------------
// ELF64 records, read field by field in the file's byte order.

namespace {

// Identification.
const unsigned EI_CLASS = 4;
const unsigned EI_DATA = 5;
const unsigned EI_VERSION = 6;
const unsigned char ELFCLASS64 = 2;
const unsigned char ELFDATA2LSB = 1;
const unsigned char ELFDATA2MSB = 2;
const unsigned EV_CURRENT = 1;

// Header fields.
const unsigned ET_DYN = 3;
const unsigned EM_PPC64 = 21;
const size_t EHDR_SIZE = 64;
// Byte offsets in the 64-byte ELF64 file header. The 32-bit layout places these fields elsewhere,
// which is why elf_add turns away other classes before it reads them.
const size_t EHDR_TYPE = 16, EHDR_MACHINE = 18, EHDR_SHOFF = 40, EHDR_FLAGS = 48, EHDR_SHENTSIZE = 58,
             EHDR_SHNUM = 60, EHDR_SHSTRNDX = 62;

// Section headers.
const size_t SHDR_SIZE = 64;
// Byte offsets in a section header. SHDR_SIZE_FIELD is where the section's own size is stored,
// while SHDR_SIZE is the length of the whole record; the symbol constants below follow the same
// naming.
const size_t SHDR_NAME = 0, SHDR_TYPE = 4, SHDR_FLAGS = 8, SHDR_ADDR = 16,
             SHDR_OFFSET = 24, SHDR_SIZE_FIELD = 32, SHDR_LINK = 40;
const unsigned SHN_UNDEF = 0;
// In the header's name-table index, this value says that the real index is in the link field of
// section header 0.
const unsigned SHN_XINDEX = 0xffff;
const unsigned SHT_PROGBITS = 1;
const unsigned SHT_SYMTAB = 2;
const unsigned SHT_NOBITS = 8;
const unsigned SHT_DYNSYM = 11;
const uint64_t SHF_COMPRESSED = 0x800;

// Symbols.
const size_t SYM_SIZE = 24;
const size_t SYM_NAME = 0, SYM_INFO = 4, SYM_SHNDX = 6, SYM_VALUE = 8,
             SYM_SIZE_FIELD = 16;
const unsigned STT_OBJECT = 1;
const unsigned STT_FUNC = 2;

// Compression header of an SHF_COMPRESSED section.
const size_t CHDR_SIZE = 24;
const size_t CHDR_TYPE = 0, CHDR_SIZE_FIELD = 8;
const unsigned ELFCOMPRESS_ZLIB = 1;

// The build-ID note: name size, descriptor size, type, "ZUB\0", ID.
const unsigned NT_BUILD_ID = 3;
// Three 4-byte words and the 4-byte name come before the ID, hence 16.
const size_t BUILD_ID_NOTE_HEADER = 16;

// The order is used in arithmetic: a ".zdebug" kind is its plain kind plus DEBUG_PLAIN_KINDS, as
// ZDEBUG_LINE is 1 + 5 = 6. A new kind needs an entry in both halves, in the name table and in the
// count.
enum debug_section {
  DEBUG_INFO,
  DEBUG_LINE,
  DEBUG_ABBREV,
  DEBUG_RANGES,
  DEBUG_STR,
  ZDEBUG_INFO,
  ZDEBUG_LINE,
  ZDEBUG_ABBREV,
  ZDEBUG_RANGES,
  ZDEBUG_STR,
  DEBUG_MAX
};

// The plain kinds come first; ".zdebug" forms follow in the same order.
const int DEBUG_PLAIN_KINDS = 5;

// Indexed by debug_section, so it must keep the enum's order. Names are compared whole, so a
// section whose name merely begins like one of these is not taken.
const char *const debug_section_names[DEBUG_MAX] = {
    ".debug_info",    ".debug_line",   ".debug_abbrev", ".debug_ranges",
    ".debug_str",     ".zdebug_info",  ".zdebug_line",  ".zdebug_abbrev",
    ".zdebug_ranges", ".zdebug_str"};

// One debug section on its way through elf_add. Offset and size come from the section header, data
// is set once the common view is mapped, and data and size move together to a new buffer when the
// section is decoded. A size of 0 means absent at every stage.
struct debug_section_info {
  unsigned long long offset;
  size_t size;
  const unsigned char *data;
  int compressed;  // SHF_COMPRESSED
};

// Function descriptors of a PowerPC64 ELFv1 file.
struct elf_ppc64_opd_data {
  // The section's own address, against which symbol values are matched before the load base is
  // added.
  uint64_t addr;
  const unsigned char *data;
  size_t size;
  backtrace_view view;
};

// What backtrace_initialize passes through the loader walk to phdr_callback. The result pointers
// lead to its local variables, so the record is of use just while the walk runs.
struct phdr_data {
  backtrace_state *state;
  backtrace_error_callback error_callback;
  void *data;
  fileline *fileline_fn;
  int *found_sym;
  int *found_dwarf;
  const char *exe_filename;
  // Whoever takes the descriptor sets this back to -1, so that it is closed once.
  int exe_descriptor;  // -1 when none is pending
};

// Field readers; BIG is the file's byte order.
uint16_t elf_u16(const unsigned char *p, int big) {
  return big ? static_cast<uint16_t>((p[0] << 8) | p[1])
             : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t elf_u32(const unsigned char *p, int big) {
  if (big)
    return (static_cast<uint32_t>(p[0]) << 24) |
           (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  return (static_cast<uint32_t>(p[3]) << 24) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

// The high word lies at P in a big-endian file and at P + 4 in a little-endian one; the bytes
// within each word are put in order by elf_u32.
uint64_t elf_u64(const unsigned char *p, int big) {
  uint64_t hi = elf_u32(p + (big ? 0 : 4), big);
  uint64_t lo = elf_u32(p + (big ? 4 : 0), big);
  return (hi << 32) | lo;
}

// The fields of one section header that the reader uses.
struct elf_shdr {
  uint32_t name;
  uint32_t type;
  uint64_t flags;
  uint64_t addr;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
};

// P must have SHDR_SIZE readable bytes. The values come out as the file claims them, so callers
// compare offsets, sizes and links with the file size or section count before using them.
void elf_read_shdr(const unsigned char *p, int big, elf_shdr *s) {
  s->name = elf_u32(p + SHDR_NAME, big);
  s->type = elf_u32(p + SHDR_TYPE, big);
  s->flags = elf_u64(p + SHDR_FLAGS, big);
  s->addr = elf_u64(p + SHDR_ADDR, big);
  s->offset = elf_u64(p + SHDR_OFFSET, big);
  s->size = elf_u64(p + SHDR_SIZE_FIELD, big);
  s->link = elf_u32(p + SHDR_LINK, big);
}

// Whether OFFSET/SIZE lies inside a file of FILESIZE bytes.
int elf_in_file(uint64_t offset, uint64_t size, uint64_t filesize) {
  // Subtracts instead of adding because OFFSET + SIZE could wrap; the first test keeps the
  // difference from going below zero. With 100 bytes and offset 90, size 10 fits and 11 does not.
  return offset <= filesize && size <= filesize - offset;
}

// A view of a part of the file, checked against the file's size; an empty
// part needs no mapping.
int elf_get_view(backtrace_state *state, int descriptor, uint64_t offset,
                 uint64_t size, uint64_t filesize,
                 backtrace_error_callback error_callback, void *data,
                 backtrace_view *view) {
  if (!elf_in_file(offset, size, filesize)) {
    error_callback(data, "ELF section out of range", 0);
    return 0;
  }
  // A length of 0 marks a view with nothing to release, which elf_release_view relies on. Callers
  // also test it before they use a size together with the data pointer.
  if (size == 0) {
    view->data = NULL;
    view->base = NULL;
    view->len = 0;
    return 1;
  }
  return backtrace_get_view(state, descriptor, offset, size, error_callback,
                            data, view);
}

// Emptying the view makes a second call do nothing. elf_add needs this: it releases views as soon
// as it can, and its failure path goes through all of them again.
void elf_release_view(backtrace_state *state, backtrace_view *view,
                      backtrace_error_callback error_callback, void *data) {
  if (view->len > 0)
    backtrace_release_view(state, view, error_callback, data);
  view->len = 0;
  view->base = NULL;
  view->data = NULL;
}

// Length of the NUL-terminated text at P inside LEFT bytes, or -1 when no
// NUL ends it there.
long elf_text_len(const unsigned char *p, size_t left) {
  // The search stops at LEFT bytes, so text running to the end of its section is not read past it.
  // "ab" and its NUL give 2 with LEFT 3, and -1 with LEFT 2.
  const void *nul = memchr(p, 0, left);
  if (nul == NULL)
    return -1;
  return static_cast<const unsigned char *>(nul) - p;
}

// The symbol lookup's search key.
int elf_symbol_search(const void *vkey, const void *ventry) {
  // Matches a half-open range: a symbol at 0x1000 of size 0x20 covers 0x1000 to 0x101f, and 0x1020
  // lies after it. A symbol of size 0 matches nothing. Comparing the distance with the size avoids
  // an end address that could wrap.
  uintptr_t addr = *static_cast<const uintptr_t *>(vkey);
  const elf_symbol *entry = static_cast<const elf_symbol *>(ventry);
  if (addr < entry->address)
    return -1;
  if (addr - entry->address >= entry->size)
    return 1;
  return 0;
}

}  // namespace

// Paths are appended directly to this text, so it must end in a slash.
const char *backtrace_debug_dir = "/usr/lib/debug/";

// Compares rather than subtracts, since the difference of two addresses need not fit an int.
// Symbols at one address compare equal, so this function sets no order among them.
int elf_symbol_compare(const void *va, const void *vb) {
  const elf_symbol *a = static_cast<const elf_symbol *>(va);
  const elf_symbol *b = static_cast<const elf_symbol *>(vb);
  if (a->address < b->address)
    return -1;
  if (a->address > b->address)
    return 1;
  return 0;
}

namespace {

// The CRC table of the reflected IEEE 802.3 polynomial, made at compile
// time.
struct crc32_table {
  uint32_t entry[256];
  constexpr crc32_table() : entry() {
    for (uint32_t i = 0; i < 256; ++i) {
      // One step for each bit of the index: shift right, and mix in the polynomial when a 1 falls
      // out. Index 128 shifts down to 1 in seven steps, and the eighth yields 0xedb88320.
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      entry[i] = c;
    }
  }
};

constexpr crc32_table crc_table;

}  // namespace

// The value is inverted on entry and again on return, so the result for one block can be passed as
// CRC for the next; the first call takes 0. With LEN 0 the CRC comes back unchanged.
uint32_t elf_crc32(uint32_t crc, const unsigned char *buf, size_t len) {
  crc = ~crc;
  for (size_t i = 0; i < len; ++i)
    crc = crc_table.entry[(crc ^ buf[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// Installed as the symbol lookup when no module supplied a table. It reports through the error
// callback and leaves the result callback uncalled.
void elf_nosyms(backtrace_state *, uintptr_t, backtrace_syminfo_callback,
                backtrace_error_callback error_callback, void *data) {
  error_callback(data, "no symbol table in ELF executable", -1);
}

// Besides reporting, its address serves as a mark: backtrace_initialize compares the current
// lookup with it to see that no debug information has been found so far.
int elf_nodebug(backtrace_state *, uintptr_t, backtrace_full_callback,
                backtrace_error_callback error_callback, void *data) {
  error_callback(data, "no debug info in ELF executable", -1);
  return 0;
}

// Goes through the modules' tables in chain order and stops at the first symbol that covers ADDR.
// CALLBACK runs exactly once, with a NULL name and zeros when nothing matches. Each table must be
// sorted by address, which elf_initialize_syminfo sees to.
void elf_syminfo(backtrace_state *state, uintptr_t addr,
                 backtrace_syminfo_callback callback,
                 backtrace_error_callback, void *data) {
  elf_syminfo_data *edata;
  // The acquire loads here and in the loop pair with the release exchange in elf_add_syminfo_data:
  // a thread that sees a table's pointer also sees its filled fields.
  if (!state->threaded)
    edata = static_cast<elf_syminfo_data *>(state->syminfo_data);
  else
    edata = static_cast<elf_syminfo_data *>(
        __atomic_load_n(&state->syminfo_data, __ATOMIC_ACQUIRE));
  for (; edata != NULL;
       edata = state->threaded ? __atomic_load_n(&edata->next, __ATOMIC_ACQUIRE)
                               : edata->next) {
    // Bisection; with overlapping symbols the probe order decides.
    size_t lo = 0, hi = edata->count;
    // Candidates lie in [lo, hi). Each miss drops the probed entry and one side of it, so the
    // range shrinks until it is empty; with three symbols the first probe is index 1.
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      const elf_symbol *sym = &edata->symbols[mid];
      int c = elf_symbol_search(&addr, sym);
      if (c < 0) {
        hi = mid;
      } else if (c > 0) {
        lo = mid + 1;
      } else {
        callback(data, addr, sym->name, sym->address, sym->size);
        return;
      }
    }
  }
  callback(data, addr, NULL, 0, 0);
}

// Opens PREFIX + PREFIX2 + NAME; a missing file is -1 without a report.
static int elf_try_debugfile(backtrace_state *state, const char *prefix,
                             size_t prefix_len, const char *prefix2,
                             size_t prefix2_len, const char *debuglink_name,
                             backtrace_error_callback error_callback,
                             void *data) {
  size_t name_len = strlen(debuglink_name);
  // Both prefixes are counted, not NUL-terminated, which lets callers pass a full path with just
  // its directory's length. Prefix "/usr/bin/", ".debug/" and name "app.debug" need 9 + 7 + 9 + 1
  // = 26 bytes; the final NUL is copied with the name.
  size_t try_len = prefix_len + prefix2_len + name_len + 1;
  char *name = static_cast<char *>(
      backtrace_alloc(state, try_len, error_callback, data));
  if (name == NULL)
    return -1;
  memcpy(name, prefix, prefix_len);
  memcpy(name + prefix_len, prefix2, prefix2_len);
  memcpy(name + prefix_len + prefix2_len, debuglink_name, name_len + 1);
  int does_not_exist;
  int d = backtrace_open(name, error_callback, data, &does_not_exist);
  backtrace_free(state, name, try_len, error_callback, data);
  return d;
}

// The target of the symbolic link at PATH, in a buffer from the allocator
// (its size in *ALC), or NULL.
static char *elf_readlink(backtrace_state *state, const char *path,
                          backtrace_error_callback error_callback, void *data,
                          size_t *alc) {
  size_t len = 128;
  // readlink writes no NUL and does not tell when it cuts the text, so a result that nearly fills
  // the buffer is read again into one twice as large. With 128 bytes, a target of 126 is accepted
  // and one of 127 goes round again.
  for (;;) {
    char *buf =
        static_cast<char *>(backtrace_alloc(state, len, error_callback, data));
    if (buf == NULL)
      return NULL;
    ssize_t rl = readlink(path, buf, len);
    if (rl < 0) {
      backtrace_free(state, buf, len, error_callback, data);
      return NULL;
    }
    if (static_cast<size_t>(rl) < len - 1) {
      buf[rl] = '\0';
      *alc = len;
      return buf;
    }
    backtrace_free(state, buf, len, error_callback, data);
    // Gives up before doubling could wrap the length.
    if (len > static_cast<size_t>(-1) / 4)
      return NULL;
    len *= 2;
  }
}

// At most this many symbolic links are followed (a cycle would never end).
static const int elf_max_symlinks = 40;

// Finds the file that a debug link or supplementary link names, relative
// to FILENAME; a descriptor or -1.
static int elf_find_debugfile_by_debuglink(backtrace_state *state,
                                           const char *filename,
                                           const char *debuglink_name,
                                           backtrace_error_callback error_callback,
                                           void *data) {
  // Resolve the links of the path itself; the debug file lives beside the
  // real file.
  const char *path = filename;
  // Holds the buffer behind PATH once a link has been followed. Until then PATH is the caller's
  // FILENAME, which must not be freed here.
  char *alc = NULL;
  size_t alc_len = 0;
  for (int links = 0; links < elf_max_symlinks; ++links) {
    struct stat st;
    // A path that is no link, or that cannot be examined, ends the walk; the search below then
    // uses the path reached so far.
    if (lstat(path, &st) < 0 || !S_ISLNK(st.st_mode))
      break;
    size_t target_alc;
    char *target = elf_readlink(state, path, error_callback, data, &target_alc);
    if (target == NULL)
      break;
    // An absolute target replaces the path. A relative one counts from the link's own directory:
    // "/usr/bin/app" pointing to "../lib/app" becomes "/usr/bin/../lib/app".
    if (target[0] == '/') {
      if (alc != NULL)
        backtrace_free(state, alc, alc_len, error_callback, data);
      alc = target;
      alc_len = target_alc;
    } else {
      const char *slash = strrchr(path, '/');
      size_t dir_len = slash == NULL ? 0 : static_cast<size_t>(slash - path + 1);
      size_t target_len = strlen(target);
      size_t new_len = dir_len + target_len + 1;
      char *joined = static_cast<char *>(
          backtrace_alloc(state, new_len, error_callback, data));
      if (joined == NULL) {
        backtrace_free(state, target, target_alc, error_callback, data);
        break;
      }
      // After the first round PATH points into ALC, so its directory has to be copied before ALC
      // is freed.
      memcpy(joined, path, dir_len);
      memcpy(joined + dir_len, target, target_len + 1);
      backtrace_free(state, target, target_alc, error_callback, data);
      if (alc != NULL)
        backtrace_free(state, alc, alc_len, error_callback, data);
      alc = joined;
      alc_len = new_len;
    }
    path = alc;
  }

  const char *slash = strrchr(path, '/');
  // The directory keeps its slash. A path without one gives length 0, and the names tried are then
  // relative to the current directory.
  size_t prefix_len = slash == NULL ? 0 : static_cast<size_t>(slash - path + 1);

  // Three places are tried in turn. For "/usr/bin/app" and "app.debug" they are
  // "/usr/bin/app.debug", "/usr/bin/.debug/app.debug" and "/usr/lib/debug//usr/bin/app.debug".
  // Opening is the sole test here; elf_add checks the CRC or build ID afterwards.
  int d = elf_try_debugfile(state, path, prefix_len, "", 0, debuglink_name,
                            error_callback, data);
  if (d < 0)
    d = elf_try_debugfile(state, path, prefix_len, ".debug/", 7,
                          debuglink_name, error_callback, data);
  if (d < 0)
    d = elf_try_debugfile(state, backtrace_debug_dir,
                          strlen(backtrace_debug_dir), path, prefix_len,
                          debuglink_name, error_callback, data);

  if (alc != NULL)
    backtrace_free(state, alc, alc_len, error_callback, data);
  return d;
}

// Opens the debug file named after a build ID, or -1.
static int elf_open_debugfile_by_buildid(backtrace_state *state,
                                         const unsigned char *buildid_data,
                                         size_t buildid_size,
                                         backtrace_error_callback error_callback,
                                         void *data) {
  static const char hex[] = "0123456789abcdef";
  static const char sub[] = ".build-id/";
  static const char suffix[] = ".debug";
  size_t dir_len = strlen(backtrace_debug_dir);
  // Two digits for each ID byte, a slash after the first byte, and a final NUL. With the default
  // directory, a 20-byte ID needs 15 + 10 + 40 + 1 + 6 + 1 = 73 bytes.
  size_t len = dir_len + (sizeof sub - 1) + 2 * buildid_size + 1 +
               (sizeof suffix - 1) + 1;
  char *name =
      static_cast<char *>(backtrace_alloc(state, len, error_callback, data));
  if (name == NULL)
    return -1;
  char *t = name;
  memcpy(t, backtrace_debug_dir, dir_len);
  t += dir_len;
  memcpy(t, sub, sizeof sub - 1);
  t += sizeof sub - 1;
  // The first byte names a subdirectory and the rest the file: ID bytes ab cd ef give
  // "ab/cdef.debug". The suffix copy after the loop brings the NUL.
  for (size_t i = 0; i < buildid_size; ++i) {
    *t++ = hex[(buildid_data[i] >> 4) & 0xf];
    *t++ = hex[buildid_data[i] & 0xf];
    if (i == 0)
      *t++ = '/';
  }
  memcpy(t, suffix, sizeof suffix);
  int does_not_exist;
  int d = backtrace_open(name, error_callback, data, &does_not_exist);
  backtrace_free(state, name, len, error_callback, data);
  return d;
}

// The loaded objects as the dynamic loader reports them.  Only the first
// two members are read; the loader passes the size of its record.
struct elf_loaded_object {
  // The loader fills the record, so both members must keep the order and types it uses. This one
  // is the load base that elf_add adds to the file's addresses.
  uintptr_t dlpi_addr;
  const char *dlpi_name;
};
extern "C" int dl_iterate_phdr(int (*callback)(elf_loaded_object *info,
                                               size_t size, void *data),
                               void *data);

// Builds the sorted symbol table of one module into SDATA.
static int elf_initialize_syminfo(backtrace_state *state,
                                  uintptr_t base_address,
                                  const unsigned char *symtab,
                                  size_t symtab_size,
                                  const unsigned char *strtab,
                                  size_t strtab_size, int big,
                                  backtrace_error_callback error_callback,
                                  void *data, elf_syminfo_data *sdata,
                                  const elf_ppc64_opd_data *opd) {
  // Division drops an incomplete last record: 50 bytes hold two symbols of 24.
  size_t sym_count = symtab_size / SYM_SIZE;
  size_t count = 0;
  // The first pass counts the symbols to keep, so that the table gets its exact size. The second
  // pass must apply the same test, or it would write past the end or leave entries unset.
  for (size_t i = 0; i < sym_count; ++i) {
    const unsigned char *sym = symtab + i * SYM_SIZE;
    unsigned type = sym[SYM_INFO] & 0xf;
    if ((type == STT_FUNC || type == STT_OBJECT) &&
        elf_u16(sym + SYM_SHNDX, big) != SHN_UNDEF)
      ++count;
  }

  size_t bytes = count * sizeof(elf_symbol);
  elf_symbol *symbols = static_cast<elf_symbol *>(
      backtrace_alloc(state, bytes, error_callback, data));
  if (symbols == NULL)
    return 0;

  size_t j = 0;
  for (size_t i = 0; i < sym_count; ++i) {
    const unsigned char *sym = symtab + i * SYM_SIZE;
    unsigned type = sym[SYM_INFO] & 0xf;
    if (!((type == STT_FUNC || type == STT_OBJECT) &&
          elf_u16(sym + SYM_SHNDX, big) != SHN_UNDEF))
      continue;
    uint32_t name = elf_u32(sym + SYM_NAME, big);
    // The name is later handed to callbacks as a C string, so its NUL must lie inside the string
    // table. A single bad name gives up the whole table.
    if (name >= strtab_size || elf_text_len(strtab + name, strtab_size - name) < 0) {
      error_callback(data, "symbol string index out of range", 0);
      backtrace_free(state, symbols, bytes, error_callback, data);
      return 0;
    }
    // This is still a link-time address, as the descriptor lookup below needs. With descriptors at
    // 0x10000 and size 0x30, value 0x10018 is replaced by the 8 bytes at offset 0x18, while
    // 0x1002c has just 4 bytes left and stays as it is.
    uint64_t value = elf_u64(sym + SYM_VALUE, big);
    // A function symbol of a descriptor-based ABI names its descriptor;
    // the code address is the descriptor's first word.
    if (opd != NULL && value >= opd->addr && value - opd->addr <= opd->size &&
        opd->size - (value - opd->addr) >= 8)
      value = elf_u64(opd->data + (value - opd->addr), big);
    symbols[j].name = reinterpret_cast<const char *>(strtab + name);
    // The load base turns the file's address into the one seen at run time: 0x1139 in a module at
    // 0x555555554000 becomes 0x555555555139.
    symbols[j].address = static_cast<uintptr_t>(value + base_address);
    symbols[j].size = static_cast<size_t>(elf_u64(sym + SYM_SIZE_FIELD, big));
    ++j;
  }

  // Sorting comes last because descriptor translation can change the order, and the bisection in
  // elf_syminfo depends on it.
  backtrace_qsort(symbols, count, sizeof(elf_symbol), elf_symbol_compare);
  sdata->next = NULL;
  sdata->symbols = symbols;
  sdata->count = count;
  return 1;
}

// Appends SDATA at the end of the state's chain.
static void elf_add_syminfo_data(backtrace_state *state,
                                 elf_syminfo_data *sdata) {
  if (!state->threaded) {
    // Starting from the address of the head pointer lets an empty chain take the same path as a
    // filled one.
    elf_syminfo_data **pp =
        reinterpret_cast<elf_syminfo_data **>(&state->syminfo_data);
    while (*pp != NULL)
      pp = &(*pp)->next;
    *pp = sdata;
    return;
  }
  for (;;) {
    elf_syminfo_data **pp =
        reinterpret_cast<elf_syminfo_data **>(&state->syminfo_data);
    for (;;) {
      elf_syminfo_data *p = __atomic_load_n(pp, __ATOMIC_ACQUIRE);
      if (p == NULL)
        break;
      pp = &p->next;
    }
    // The exchange succeeds just when the tail is still NULL. If another thread appended first,
    // the walk starts over, and EXPECTED is set again because a failed exchange overwrites it.
    // SDATA must be complete by now, since its release makes it visible to lookups.
    elf_syminfo_data *expected = NULL;
    if (__atomic_compare_exchange_n(pp, &expected, sdata, false,
                                    __ATOMIC_RELEASE, __ATOMIC_RELAXED))
      return;
  }
}

// A debug file that was found reads in place of this file: its symbols
// are ignored, its DWARF used.
static int elf_add_debugfile(backtrace_state *state, int d,
                             uintptr_t base_address,
                             backtrace_error_callback error_callback,
                             void *data, fileline *fileline_fn, int *found_sym,
                             int *found_dwarf) {
  // Passing EXE as 0 has a position-independent debug file read at once instead of put off, and
  // DEBUGINFO as 1 keeps it from leading to yet another debug file. elf_add takes over the
  // descriptor.
  return elf_add(state, "", d, base_address, error_callback, data, fileline_fn,
                 found_sym, found_dwarf, NULL, 0, 1, NULL, 0);
}

// Checks a debug file against the CRC of a debug link; 0 has it closed.
static int elf_check_debuglink_crc(backtrace_state *state, int d,
                                   uint32_t crc,
                                   backtrace_error_callback error_callback,
                                   void *data) {
  struct stat st;
  if (fstat(d, &st) < 0) {
    error_callback(data, "fstat", errno);
    backtrace_close(d, error_callback, data);
    return 0;
  }
  uint32_t got = 0;
  // There is nothing to map in an empty file, and 0 is what elf_crc32 gives for no bytes. As
  // elf_add asks for this check with a nonzero CRC, an empty file fails it.
  if (st.st_size > 0) {
    backtrace_view view;
    if (!backtrace_get_view(state, d, 0, static_cast<unsigned long long>(st.st_size),
                            error_callback, data, &view)) {
      backtrace_close(d, error_callback, data);
      return 0;
    }
    got = elf_crc32(0, static_cast<const unsigned char *>(view.data),
                    static_cast<size_t>(st.st_size));
    backtrace_release_view(state, &view, error_callback, data);
  }
  if (got != crc) {
    backtrace_close(d, error_callback, data);
    return 0;
  }
  return 1;
}

// Reads one module in a fixed order: header, section table, symbols, then a separate debug file if
// one is found, or else its own debug sections for backtrace_dwarf_add. It returns 1 when done,
// even if there was nothing to use, 0 on failure or a build ID mismatch, and -1 for a
// position-independent executable. The descriptor is closed on every path except that last one,
// where the caller keeps it.
int elf_add(backtrace_state *state, const char *filename, int descriptor,
            uintptr_t base_address, backtrace_error_callback error_callback,
            void *data, fileline *fileline_fn, int *found_sym,
            int *found_dwarf, dwarf_data **fileline_entry, int exe,
            int debuginfo, const unsigned char *with_buildid_data,
            uint32_t with_buildid_size) {
  backtrace_view ehdr_view, shdrs_view, names_view, symtab_view, strtab_view,
      buildid_view, debuglink_view, altlink_view, debug_view;
  backtrace_view *views[] = {&ehdr_view,      &shdrs_view,    &names_view,
                             &symtab_view,    &strtab_view,   &buildid_view,
                             &debuglink_view, &altlink_view,  &debug_view};
  // Every view is made empty before the first jump to the failure path, which releases them all
  // whether or not they were mapped.
  for (backtrace_view *v : views) {
    v->data = NULL;
    v->base = NULL;
    v->len = 0;
  }
  // Set once the symbol chain points into the string table; a later failure must then leave that
  // view mapped.
  int strtab_kept = 0;
  // Cleared just before the descriptor is closed, so that a failure from there on does not close
  // the same number again.
  int descriptor_open = 1;
  elf_ppc64_opd_data opd_data;
  opd_data.view.len = 0;
  elf_ppc64_opd_data *opd = NULL;
  uint16_t *zdebug_table = NULL;
  debug_section_info sections[DEBUG_MAX];
  memset(sections, 0, sizeof sections);
  // Tells which sections point to allocated buffers instead of into debug_view. This decides what
  // a failure has to free and whether the view is still needed.
  int allocated[DEBUG_PLAIN_KINDS] = {0, 0, 0, 0, 0};
  dwarf_data *fileline_altlink = NULL;

  const unsigned char *buildid_data = NULL;
  uint32_t buildid_size = 0;
  int buildid_seen = 0;
  const char *debuglink_name = NULL;
  uint32_t debuglink_crc = 0;
  int debuglink_seen = 0;
  const char *altlink_name = NULL;
  const unsigned char *altlink_buildid = NULL;
  uint32_t altlink_buildid_size = 0;
  int altlink_seen = 0;

  // Declared ahead of the checks because C++ does not let a goto jump forward past an initialized
  // variable in the same scope. Later variables with initial values sit in inner blocks for the
  // same reason.
  const unsigned char *ehdr;
  const unsigned char *shdrs = NULL;
  const unsigned char *names = NULL;
  size_t names_size = 0;
  int big;
  unsigned machine;
  uint32_t eflags;
  uint64_t shoff;
  uint64_t shnum;
  uint64_t shstrndx;
  uint64_t symtab_shndx = 0, dynsym_shndx = 0;
  uint64_t filesize;
  int ret;

  {
    struct stat st;
    if (fstat(descriptor, &st) < 0) {
      error_callback(data, "fstat", errno);
      goto fail;
    }
    filesize = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  }
  if (filesize < EHDR_SIZE) {
    error_callback(data, "executable file is not ELF", 0);
    goto fail;
  }
  if (!backtrace_get_view(state, descriptor, 0, EHDR_SIZE, error_callback,
                          data, &ehdr_view))
    goto fail;
  ehdr = static_cast<const unsigned char *>(ehdr_view.data);

  if (ehdr[0] != 0x7f || ehdr[1] != 'E' || ehdr[2] != 'L' || ehdr[3] != 'F') {
    error_callback(data, "executable file is not ELF", 0);
    goto fail;
  }
  if (ehdr[EI_VERSION] != EV_CURRENT) {
    error_callback(data, "executable file is unrecognized ELF version", 0);
    goto fail;
  }
  if (ehdr[EI_CLASS] != ELFCLASS64) {
    error_callback(data, "executable file is unexpected ELF class", 0);
    goto fail;
  }
  if (ehdr[EI_DATA] != ELFDATA2LSB && ehdr[EI_DATA] != ELFDATA2MSB) {
    error_callback(data, "executable file has unknown endianness", 0);
    goto fail;
  }
  big = ehdr[EI_DATA] == ELFDATA2MSB;

  if (exe && elf_u16(ehdr + EHDR_TYPE, big) == ET_DYN) {
    // Position independent: the loader walk reads it at its real base and
    // takes over the descriptor.
    elf_release_view(state, &ehdr_view, error_callback, data);
    return -1;
  }

  machine = elf_u16(ehdr + EHDR_MACHINE, big);
  eflags = elf_u32(ehdr + EHDR_FLAGS, big);
  shoff = elf_u64(ehdr + EHDR_SHOFF, big);
  shnum = elf_u16(ehdr + EHDR_SHNUM, big);
  shstrndx = elf_u16(ehdr + EHDR_SHSTRNDX, big);

  // Without a section table there are no symbols or debug sections to find. An ordinary file then
  // ends in success with both found flags untouched.
  if (shoff == 0) {
    shnum = 0;
  } else {
    // Headers are stepped through at a fixed SHDR_SIZE, so a file that states another entry size
    // would be read at wrong places.
    if (elf_u16(ehdr + EHDR_SHENTSIZE, big) != SHDR_SIZE) {
      error_callback(data, "ELF section out of range", 0);
      goto fail;
    }
    if (shnum == 0 || shstrndx == SHN_XINDEX) {
      // Extended numbering: section header 0 holds the real values.
      if (!elf_in_file(shoff, SHDR_SIZE, filesize)) {
        error_callback(data, "ELF section out of range", 0);
        goto fail;
      }
      backtrace_view v0;
      if (!backtrace_get_view(state, descriptor, shoff, SHDR_SIZE,
                              error_callback, data, &v0))
        goto fail;
      elf_shdr s0;
      elf_read_shdr(static_cast<const unsigned char *>(v0.data), big, &s0);
      backtrace_release_view(state, &v0, error_callback, data);
      // The header's count has 16 bits, so a file with 70000 sections stores 0 there and 70000 in
      // the size field of section 0.
      if (shnum == 0)
        shnum = s0.size;
      if (shstrndx == SHN_XINDEX) {
        shstrndx = s0.link;
        // A large index past the end of the table is taken to be 0x100 too high: with 70000
        // sections, 70200 becomes 69944. The check below still has to accept the result.
        if (shstrndx >= shnum && shstrndx > 0xffff)
          shstrndx -= 0x100;
      }
    }
    // The division comes first so that the multiplication after it cannot wrap.
    if (shnum > filesize / SHDR_SIZE ||
        !elf_in_file(shoff, shnum * SHDR_SIZE, filesize) ||
        (shnum > 0 && shstrndx >= shnum)) {
      error_callback(data, "ELF section out of range", 0);
      goto fail;
    }
  }

  // Entry 0 describes no real section, so a count of 1 leaves nothing to read. A required build ID
  // cannot be met then, and the else branch fails.
  if (shnum > 1) {
    if (!backtrace_get_view(state, descriptor, shoff, shnum * SHDR_SIZE,
                            error_callback, data, &shdrs_view))
      goto fail;
    shdrs = static_cast<const unsigned char *>(shdrs_view.data);

    elf_shdr names_shdr;
    elf_read_shdr(shdrs + shstrndx * SHDR_SIZE, big, &names_shdr);
    if (!elf_get_view(state, descriptor, names_shdr.offset, names_shdr.size,
                      filesize, error_callback, data, &names_view))
      goto fail;
    names = static_cast<const unsigned char *>(names_view.data);
    names_size = names_view.len == 0 ? 0 : static_cast<size_t>(names_shdr.size);

    for (uint64_t i = 1; i < shnum; ++i) {
      elf_shdr s;
      elf_read_shdr(shdrs + i * SHDR_SIZE, big, &s);
      // The search goes on after a match, so the last table of each kind is used; index 0 stands
      // for none.
      if (s.type == SHT_SYMTAB)
        symtab_shndx = i;
      else if (s.type == SHT_DYNSYM)
        dynsym_shndx = i;

      if (s.name >= names_size ||
          elf_text_len(names + s.name, names_size - s.name) < 0) {
        error_callback(data, "ELF section name out of range", 0);
        goto fail;
      }
      const char *name = reinterpret_cast<const char *>(names + s.name);

      int j;
      for (j = 0; j < DEBUG_MAX; ++j)
        if (strcmp(name, debug_section_names[j]) == 0)
          break;
      if (j < DEBUG_MAX) {
        // A section without file contents (a stripped copy's) is absent.
        if (s.type == SHT_NOBITS) {
          sections[j].size = 0;
        } else if (!elf_in_file(s.offset, s.size, filesize)) {
          error_callback(data, "ELF section out of range", 0);
          goto fail;
        } else {
          // Just the place is noted. Mapping waits until the choice between this file's sections
          // and a separate debug file has been made.
          sections[j].offset = s.offset;
          sections[j].size = static_cast<size_t>(s.size);
          sections[j].compressed = (s.flags & SHF_COMPRESSED) != 0;
        }
        continue;
      }

      // The ID matters in two cases: to find a separate debug file for this module, or to prove
      // that this is the supplementary file asked for.
      if ((!debuginfo || with_buildid_data != NULL) && !buildid_seen &&
          strcmp(name, ".note.zub.build-id") == 0) {
        buildid_seen = 1;
        if (!elf_get_view(state, descriptor, s.offset, s.size, filesize,
                          error_callback, data, &buildid_view))
          goto fail;
        const unsigned char *note =
            static_cast<const unsigned char *>(buildid_view.data);
        // A 36-byte note has name size 4, ID size 20 and type 3, with the ID at offset 16. The sum
        // is made in 64 bits so that a huge ID size cannot wrap. A note that does not fit leaves
        // the ID NULL.
        if (s.size >= BUILD_ID_NOTE_HEADER) {
          uint32_t namesz = elf_u32(note, big);
          uint32_t descsz = elf_u32(note + 4, big);
          uint32_t type = elf_u32(note + 8, big);
          if (type == NT_BUILD_ID && namesz == 4 &&
              memcmp(note + 12, "ZUB", 4) == 0 && descsz >= 1 &&
              BUILD_ID_NOTE_HEADER + static_cast<uint64_t>(descsz) <= s.size) {
            buildid_data = note + BUILD_ID_NOTE_HEADER;
            buildid_size = descsz;
          }
        }
        // A wrong ID fails without a report, since the caller can do without the supplementary
        // file. Sizes are compared first, so memcmp stays within both IDs.
        if (with_buildid_data != NULL &&
            (buildid_size != with_buildid_size ||
             memcmp(buildid_data, with_buildid_data, buildid_size) != 0))
          goto fail;
        continue;
      }

      if (!debuginfo && !debuglink_seen &&
          strcmp(name, ".zub_debuglink") == 0) {
        debuglink_seen = 1;
        if (!elf_get_view(state, descriptor, s.offset, s.size, filesize,
                          error_callback, data, &debuglink_view))
          goto fail;
        const unsigned char *p =
            static_cast<const unsigned char *>(debuglink_view.data);
        size_t size = static_cast<size_t>(s.size);
        // The CRC follows the name and its NUL, padded to a multiple of 4. For "app.debug" the
        // length is 9, so (9 + 1 + 3) rounded down gives offset 12. A link without room for the
        // CRC is ignored.
        long len = size == 0 ? -1 : elf_text_len(p, size);
        if (len >= 0) {
          size_t crc_offset = (static_cast<size_t>(len) + 1 + 3) & ~static_cast<size_t>(3);
          if (crc_offset <= size && size - crc_offset >= 4) {
            debuglink_name = reinterpret_cast<const char *>(p);
            debuglink_crc = elf_u32(p + crc_offset, big);
          }
        }
        continue;
      }

      if (!altlink_seen && strcmp(name, ".zub_debugaltlink") == 0) {
        altlink_seen = 1;
        // A supplementary file has no supplementary file of its own.
        if (with_buildid_data != NULL)
          continue;
        if (!elf_get_view(state, descriptor, s.offset, s.size, filesize,
                          error_callback, data, &altlink_view))
          goto fail;
        const unsigned char *p =
            static_cast<const unsigned char *>(altlink_view.data);
        size_t size = static_cast<size_t>(s.size);
        // Here the ID follows the NUL without padding and runs to the end of the section: with a
        // 5-character name in 26 bytes, it starts at 6 and is 20 bytes long.
        long len = size == 0 ? -1 : elf_text_len(p, size);
        if (len >= 0) {
          altlink_name = reinterpret_cast<const char *>(p);
          altlink_buildid = p + len + 1;
          altlink_buildid_size = static_cast<uint32_t>(size - static_cast<size_t>(len) - 1);
        }
        continue;
      }

      // The low two flag bits hold the ABI version, and version 2 has no function descriptors. The
      // view stays mapped after the loop because the symbols are translated later, once all
      // sections have been seen.
      if (s.type == SHT_PROGBITS && machine == EM_PPC64 && (eflags & 3) < 2 &&
          opd == NULL && strcmp(name, ".opd") == 0) {
        if (!elf_get_view(state, descriptor, s.offset, s.size, filesize,
                          error_callback, data, &opd_data.view))
          goto fail;
        opd_data.addr = s.addr;
        opd_data.data = static_cast<const unsigned char *>(opd_data.view.data);
        opd_data.size = opd_data.view.len == 0 ? 0 : static_cast<size_t>(s.size);
        opd = &opd_data;
      }
    }

    // A required build ID that the file does not carry is a mismatch too.
    if (with_buildid_data != NULL && buildid_data == NULL)
      goto fail;

    // The full symbol table is preferred; the dynamic one serves when it is absent, as in a
    // stripped file.
    uint64_t symtab = symtab_shndx != 0 ? symtab_shndx : dynsym_shndx;
    if (!debuginfo && symtab != 0) {
      elf_shdr ss;
      elf_read_shdr(shdrs + symtab * SHDR_SIZE, big, &ss);
      // A symbol table's link field is the index of its string table, and it is checked before it
      // is used to find a header.
      if (ss.link >= shnum) {
        error_callback(data, "ELF symbol table strtab link out of range", 0);
        goto fail;
      }
      elf_shdr st;
      elf_read_shdr(shdrs + static_cast<uint64_t>(ss.link) * SHDR_SIZE, big, &st);
      if (!elf_get_view(state, descriptor, ss.offset, ss.size, filesize,
                        error_callback, data, &symtab_view) ||
          !elf_get_view(state, descriptor, st.offset, st.size, filesize,
                        error_callback, data, &strtab_view))
        goto fail;

      elf_syminfo_data *sdata = static_cast<elf_syminfo_data *>(
          backtrace_alloc(state, sizeof(elf_syminfo_data), error_callback, data));
      if (sdata == NULL)
        goto fail;
      if (!elf_initialize_syminfo(
              state, base_address,
              static_cast<const unsigned char *>(symtab_view.data),
              symtab_view.len == 0 ? 0 : static_cast<size_t>(ss.size),
              static_cast<const unsigned char *>(strtab_view.data),
              strtab_view.len == 0 ? 0 : static_cast<size_t>(st.size), big,
              error_callback, data, sdata, opd)) {
        backtrace_free(state, sdata, sizeof(elf_syminfo_data), error_callback,
                       data);
        goto fail;
      }
      // The names point into the string table, which stays mapped.
      strtab_kept = 1;
      // The symbol records have been copied in host order, so their view can go before the table
      // is published.
      elf_release_view(state, &symtab_view, error_callback, data);
      elf_add_syminfo_data(state, sdata);
      *found_sym = 1;
    }
  } else if (with_buildid_data != NULL) {
    goto fail;
  }

  if (opd != NULL) {
    elf_release_view(state, &opd_data.view, error_callback, data);
    opd = NULL;
  }
  // The build ID and link views stay for now, because the IDs and names used below point into
  // them.
  elf_release_view(state, &shdrs_view, error_callback, data);
  elf_release_view(state, &names_view, error_callback, data);
  elf_release_view(state, &ehdr_view, error_callback, data);

  // A separate debug file named after the build ID serves in this file's
  // place.
  if (buildid_data != NULL && !debuginfo) {
    // The debug file is read at the same base address, as it describes the same code. Once it is
    // open its result is final: this file's own debug sections are not tried, even if it fails.
    int d = elf_open_debugfile_by_buildid(state, buildid_data, buildid_size,
                                          error_callback, data);
    if (d >= 0) {
      elf_release_view(state, &buildid_view, error_callback, data);
      elf_release_view(state, &debuglink_view, error_callback, data);
      elf_release_view(state, &altlink_view, error_callback, data);
      ret = elf_add_debugfile(state, d, base_address, error_callback, data,
                              fileline_fn, found_sym, found_dwarf);
      backtrace_close(descriptor, error_callback, data);
      return ret;
    }
  }

  // Then one named by a debug link, when its CRC matches.
  if (debuglink_name != NULL && !debuginfo) {
    int d = elf_find_debugfile_by_debuglink(state, filename, debuglink_name,
                                            error_callback, data);
    // A CRC of 0 is taken as no check wanted. On a mismatch the check has already closed the
    // descriptor, so it is just marked as gone.
    if (d >= 0 && debuglink_crc != 0 &&
        !elf_check_debuglink_crc(state, d, debuglink_crc, error_callback, data))
      d = -1;
    if (d >= 0) {
      elf_release_view(state, &buildid_view, error_callback, data);
      elf_release_view(state, &debuglink_view, error_callback, data);
      elf_release_view(state, &altlink_view, error_callback, data);
      ret = elf_add_debugfile(state, d, base_address, error_callback, data,
                              fileline_fn, found_sym, found_dwarf);
      backtrace_close(descriptor, error_callback, data);
      return ret;
    }
  }

  // The supplementary file that shared DWARF data refers to.
  if (altlink_name != NULL) {
    int d = elf_find_debugfile_by_debuglink(state, filename, altlink_name,
                                            error_callback, data);
    if (d >= 0) {
      // This must run before the module's own backtrace_dwarf_add, which takes the resulting data
      // as an argument. A result of 0, as for a wrong build ID, leaves the pointer as it was and
      // reading goes on without the file.
      ret = elf_add(state, filename, d, base_address, error_callback, data,
                    fileline_fn, found_sym, found_dwarf, &fileline_altlink, 0,
                    1, altlink_buildid, altlink_buildid_size);
      if (ret < 0) {
        elf_release_view(state, &buildid_view, error_callback, data);
        elf_release_view(state, &debuglink_view, error_callback, data);
        elf_release_view(state, &altlink_view, error_callback, data);
        backtrace_close(descriptor, error_callback, data);
        return ret;
      }
    }
  }
  elf_release_view(state, &buildid_view, error_callback, data);
  elf_release_view(state, &debuglink_view, error_callback, data);
  elf_release_view(state, &altlink_view, error_callback, data);

  {
    // One view over every debug section.
    uint64_t min_offset = 0, max_end = 0;
    int any = 0;
    // Finds the span from the lowest start to the highest end. Sections at 5000 with size 300 and
    // at 9000 with size 200 give a view of 4200 bytes from 5000, and the second one's data then
    // starts 4000 bytes into it.
    for (int i = 0; i < DEBUG_MAX; ++i) {
      if (sections[i].size == 0)
        continue;
      uint64_t end = sections[i].offset + sections[i].size;
      if (!any || sections[i].offset < min_offset)
        min_offset = sections[i].offset;
      if (!any || end > max_end)
        max_end = end;
      any = 1;
    }
    // A file without debug sections counts as read; the caller learns from *FOUND_DWARF that it
    // had none.
    if (!any) {
      backtrace_close(descriptor, error_callback, data);
      return 1;
    }
    if (!backtrace_get_view(state, descriptor, min_offset, max_end - min_offset,
                            error_callback, data, &debug_view))
      goto fail;
    descriptor_open = 0;
    if (!backtrace_close(descriptor, error_callback, data))
      goto fail;
    for (int i = 0; i < DEBUG_MAX; ++i)
      if (sections[i].size > 0)
        sections[i].data = static_cast<const unsigned char *>(debug_view.data) +
                           (sections[i].offset - min_offset);
  }

  // Kinds present only in the ".zdebug" form.
  for (int i = 0; i < DEBUG_PLAIN_KINDS; ++i) {
    // The twin of plain kind i is five places further on. When a file has both forms, the plain
    // one is used.
    debug_section_info *z = &sections[i + DEBUG_PLAIN_KINDS];
    if (sections[i].size != 0 || z->size == 0)
      continue;
    // Allocated on first need and shared with the loop after this one, so files without compressed
    // sections do without it.
    if (zdebug_table == NULL) {
      zdebug_table = static_cast<uint16_t *>(
          backtrace_alloc(state, ZDEBUG_TABLE_SIZE, error_callback, data));
      if (zdebug_table == NULL)
        goto fail;
    }
    unsigned char *uc;
    size_t uc_size;
    if (!elf_uncompress_zdebug(state, z->data, z->size, zdebug_table,
                               error_callback, data, &uc, &uc_size))
      goto fail;
    // Success with NULL means the content could not be decoded. The section stays absent and the
    // others are still used.
    if (uc != NULL) {
      sections[i].data = uc;
      sections[i].size = uc_size;
      // Together with the ALLOCATED mark, this keeps the next loop from taking decoded bytes for
      // compressed ones.
      sections[i].compressed = 0;
      allocated[i] = 1;
    }
  }

  // Sections with a compression header.
  for (int i = 0; i < DEBUG_PLAIN_KINDS; ++i) {
    debug_section_info *s = &sections[i];
    if (s->size == 0 || !s->compressed || allocated[i])
      continue;
    uint64_t ch_size = 0;
    // The size test comes first because the type is read from the section itself. Another
    // compression type, or a claimed size that the input cannot yield, drops this section and not
    // the module.
    int usable = s->size >= CHDR_SIZE &&
                 elf_u32(s->data + CHDR_TYPE, big) == ELFCOMPRESS_ZLIB;
    if (usable) {
      ch_size = elf_u64(s->data + CHDR_SIZE_FIELD, big);
      usable = ch_size > 0 && zlib_size_possible(s->size - CHDR_SIZE, ch_size);
    }
    if (!usable) {
      s->data = NULL;
      s->size = 0;
      continue;
    }
    if (ch_size > static_cast<size_t>(-1)) {
      error_callback(data, "mmap", ENOMEM);
      goto fail;
    }
    if (zdebug_table == NULL) {
      zdebug_table = static_cast<uint16_t *>(
          backtrace_alloc(state, ZDEBUG_TABLE_SIZE, error_callback, data));
      if (zdebug_table == NULL)
        goto fail;
    }
    unsigned char *buf = static_cast<unsigned char *>(backtrace_alloc(
        state, static_cast<size_t>(ch_size), error_callback, data));
    if (buf == NULL)
      goto fail;
    if (!elf_zlib_inflate_and_verify(s->data + CHDR_SIZE, s->size - CHDR_SIZE,
                                     zdebug_table, buf,
                                     static_cast<size_t>(ch_size))) {
      backtrace_free(state, buf, static_cast<size_t>(ch_size), error_callback,
                     data);
      s->data = NULL;
      s->size = 0;
      continue;
    }
    // The compressed bytes belong to debug_view and are not freed here; the section just stops
    // pointing at them.
    s->data = buf;
    s->size = static_cast<size_t>(ch_size);
    allocated[i] = 1;
  }

  if (zdebug_table != NULL) {
    backtrace_free(state, zdebug_table, ZDEBUG_TABLE_SIZE, error_callback, data);
    zdebug_table = NULL;
  }

  {
    // One section still read in place is enough to keep the whole view. It then stays mapped after
    // success, because line programs and function entries are read at the first lookup.
    int uses_view = 0;
    for (int i = 0; i < DEBUG_PLAIN_KINDS; ++i)
      if (sections[i].size > 0 && !allocated[i])
        uses_view = 1;
    if (!uses_view)
      elf_release_view(state, &debug_view, error_callback, data);
  }

  {
    // A local variable receives the function, so the caller's pointer changes just when the DWARF
    // data was added.
    fileline fn = NULL;
    if (!backtrace_dwarf_add(
            state, base_address, sections[DEBUG_INFO].data,
            sections[DEBUG_INFO].size, sections[DEBUG_LINE].data,
            sections[DEBUG_LINE].size, sections[DEBUG_ABBREV].data,
            sections[DEBUG_ABBREV].size, sections[DEBUG_RANGES].data,
            sections[DEBUG_RANGES].size, sections[DEBUG_STR].data,
            sections[DEBUG_STR].size, big, fileline_altlink, error_callback,
            data, &fn, fileline_entry))
      goto fail;
    *fileline_fn = fn;
    *found_dwarf = 1;
  }
  return 1;

fail:
  // The descriptor view is not in VIEWS, so it is released separately.
  if (opd != NULL)
    elf_release_view(state, &opd_data.view, error_callback, data);
  for (backtrace_view *v : views)
    if (v != &strtab_view || !strtab_kept)
      elf_release_view(state, v, error_callback, data);
  // Data and size were replaced together whenever the mark was set, so this frees each buffer with
  // the size it was allocated with.
  for (int i = 0; i < DEBUG_PLAIN_KINDS; ++i)
    if (allocated[i])
      backtrace_free(state, const_cast<unsigned char *>(sections[i].data),
                     sections[i].size, error_callback, data);
  if (zdebug_table != NULL)
    backtrace_free(state, zdebug_table, ZDEBUG_TABLE_SIZE, error_callback, data);
  if (descriptor_open)
    backtrace_close(descriptor, error_callback, data);
  return 0;
}

// Runs for each object that the loader reports. It returns 0 even when a module cannot be read,
// because another value would end the walk and lose the modules after it.
static int phdr_callback(elf_loaded_object *info, size_t, void *pdata) {
  phdr_data *pd = static_cast<phdr_data *>(pdata);
  const char *filename;
  int descriptor;
  if (info->dlpi_name == NULL || info->dlpi_name[0] == '\0') {
    // The executable itself: read it only when its first pass left it.
    if (pd->exe_descriptor == -1)
      return 0;
    filename = pd->exe_filename;
    descriptor = pd->exe_descriptor;
    pd->exe_descriptor = -1;
  } else {
    // A named module that arrives while the executable's descriptor is pending ends the wait. The
    // descriptor is closed, and an unnamed entry that comes later finds -1 and is skipped.
    if (pd->exe_descriptor != -1) {
      backtrace_close(pd->exe_descriptor, pd->error_callback, pd->data);
      pd->exe_descriptor = -1;
    }
    filename = info->dlpi_name;
    int does_not_exist;
    descriptor = backtrace_open(info->dlpi_name, pd->error_callback, pd->data,
                                &does_not_exist);
    // Some reported objects have no file to open, such as the virtual one that the Linux kernel
    // maps into a process.
    if (descriptor < 0)
      return 0;
  }

  fileline elf_fileline_fn = NULL;
  int found_dwarf = 0;
  if (elf_add(pd->state, filename, descriptor, info->dlpi_addr,
              pd->error_callback, pd->data, &elf_fileline_fn, pd->found_sym,
              &found_dwarf, NULL, 0, 0, NULL, 0)) {
    // Taken over just when this module added DWARF data; otherwise a module without any would
    // replace an earlier lookup with NULL.
    if (found_dwarf) {
      *pd->found_dwarf = 1;
      *pd->fileline_fn = elf_fileline_fn;
    }
  }
  return 0;
}

// Reads the executable at base 0, then lets the loader walk add the shared objects, and finally
// picks the lookups. Just a result of 0 from the first step fails the whole call; modules that
// fail in the walk are passed over.
int backtrace_initialize(backtrace_state *state, const char *filename,
                         int descriptor,
                         backtrace_error_callback error_callback, void *data,
                         fileline *fileline_fn) {
  int found_sym = 0;
  int found_dwarf = 0;
  fileline elf_fileline_fn = elf_nodebug;
  int ret = elf_add(state, filename, descriptor, 0, error_callback, data,
                    &elf_fileline_fn, &found_sym, &found_dwarf, NULL, 1, 0,
                    NULL, 0);
  if (!ret)
    return 0;

  phdr_data pd;
  pd.state = state;
  pd.error_callback = error_callback;
  pd.data = data;
  pd.fileline_fn = &elf_fileline_fn;
  pd.found_sym = &found_sym;
  pd.found_dwarf = &found_dwarf;
  pd.exe_filename = filename;
  // -1 means that the executable is position independent and its descriptor is still open, so the
  // walk reads it at its real base. Otherwise elf_add has closed the descriptor, and the walk
  // skips the unnamed entry.
  pd.exe_descriptor = ret < 0 ? descriptor : -1;
  dl_iterate_phdr(phdr_callback, &pd);
  // A pending descriptor that no module took.
  if (pd.exe_descriptor != -1)
    backtrace_close(pd.exe_descriptor, error_callback, data);

  // A real symbol lookup replaces whatever is installed, while the reporting one goes in just
  // where nothing is, so a run that finds no symbols does not hide tables added earlier.
  if (!state->threaded) {
    if (found_sym)
      state->syminfo_fn = elf_syminfo;
    else if (state->syminfo_fn == NULL)
      state->syminfo_fn = elf_nosyms;
  } else {
    if (found_sym) {
      __atomic_store_n(&state->syminfo_fn, elf_syminfo, __ATOMIC_RELEASE);
    } else {
      // The exchange against NULL makes test and store one step; a lookup that another thread
      // installs in between is kept.
      syminfo expected = NULL;
      __atomic_compare_exchange_n(&state->syminfo_fn, &expected, elf_nosyms,
                                  false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
    }
  }

  // A lookup already installed is handed back as it is, unless it is missing or is elf_nodebug. In
  // those two cases the result of this run is returned, which is elf_nodebug again if no module
  // had DWARF data.
  fileline current = state->threaded
                         ? __atomic_load_n(&state->fileline_fn, __ATOMIC_ACQUIRE)
                         : state->fileline_fn;
  *fileline_fn = current;
  if (current == NULL || current == elf_nodebug)
    *fileline_fn = elf_fileline_fn;
  return 1;
}
