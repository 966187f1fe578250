// The ELF reader of the backtrace reader: symbol tables, separate debug
// files, compressed debug sections (with the reader's own deflate
// decoder), and the hand-over of the DWARF sections of each module.
#ifndef XOL_BACKTRACE_ELF_H
#define XOL_BACKTRACE_ELF_H

#include "backtrace/inflate.h"
#include "backtrace/state.h"

struct dwarf_data;

// One symbol of a module's table.
struct elf_symbol {
  const char *name;  // in the module's string table, which stays mapped
  uintptr_t address;
  size_t size;
};

// The sorted symbols of one module, chained from the state's syminfo_data
// in the order the modules were read.
struct elf_syminfo_data {
  elf_syminfo_data *next;
  elf_symbol *symbols;
  size_t count;
};

// Where the separate debug files live, with a trailing "/".  Only tests
// change it.
extern const char *backtrace_debug_dir;

// Reads one ELF file open on DESCRIPTOR; see the definition for the
// arguments.  1 on success, 0 on failure, -1 when EXE is set and the file
// is position independent (the loader walk adds it with its real base).
// The descriptor is closed, or handed over with -1, before it returns.
int elf_add(backtrace_state *state, const char *filename, int descriptor,
            uintptr_t base_address, backtrace_error_callback error_callback,
            void *data, fileline *fileline_fn, int *found_sym,
            int *found_dwarf, dwarf_data **fileline_entry, int exe,
            int debuginfo, const unsigned char *with_buildid_data,
            uint32_t with_buildid_size);

// The installed symbol lookup, and the stand-ins used when a module has no
// symbols or no debugging information.
void elf_syminfo(backtrace_state *state, uintptr_t addr,
                 backtrace_syminfo_callback callback,
                 backtrace_error_callback error_callback, void *data);
void elf_nosyms(backtrace_state *state, uintptr_t addr,
                backtrace_syminfo_callback callback,
                backtrace_error_callback error_callback, void *data);
int elf_nodebug(backtrace_state *state, uintptr_t pc,
                backtrace_full_callback callback,
                backtrace_error_callback error_callback, void *data);

// Orders elf_symbol records by address.
int elf_symbol_compare(const void *a, const void *b);

// CRC-32 (IEEE 802.3, reflected) of LEN bytes, continuing from CRC.
uint32_t elf_crc32(uint32_t crc, const unsigned char *buf, size_t len);

// Decodes a ".zdebug" section (at least 12 bytes, starting with "ZLIB").
// 0 when memory ran out; otherwise 1, with *UNCOMPRESSED NULL when the
// data does not decode.
int elf_uncompress_zdebug(backtrace_state *state,
                          const unsigned char *compressed,
                          size_t compressed_size, uint16_t *zdebug_table,
                          backtrace_error_callback error_callback, void *data,
                          unsigned char **uncompressed,
                          size_t *uncompressed_size);

#endif
