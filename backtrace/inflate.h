// The deflate decoder of the backtrace reader, for the compressed debug
// sections of the ELF reader and for its tests.  It allocates nothing: the
// caller hands it a work table of ZDEBUG_TABLE_SIZE bytes.
#ifndef XOL_BACKTRACE_INFLATE_H
#define XOL_BACKTRACE_INFLATE_H

#include <stddef.h>
#include <stdint.h>

// Size in bytes of the work table the deflate decoder runs in: two
// decoding tables of 1024 16-bit entries, 316 16-bit entries of work space
// for the table builder, and 316 bytes of code lengths.
enum { ZDEBUG_TABLE_SIZE = 5044 };
enum {
  ZDEBUG_TABLE_CODELEN_OFFSET = 2 * 1024 + 316,  // in 16-bit units
  ZDEBUG_TABLE_WORK_OFFSET = 2 * 1024,
};

// Builds a decoding table (1024 entries at TABLE) from CODES_LEN code
// lengths; 1, or 0 when the lengths do not form a usable code.
int elf_zlib_inflate_table(const unsigned char *codes, size_t codes_len, uint16_t *zdebug_table, uint16_t *table);

// Decodes the zlib data PIN/SIN into exactly SOUT bytes at POUT and checks
// the Adler-32 of each stream; 1 on success, 0 on any failure.
int elf_zlib_inflate_and_verify(const unsigned char *pin, size_t sin, uint16_t *zdebug_table, unsigned char *pout,
                                size_t sout);

// The decoding tables of the fixed codes.
extern const uint16_t elf_zlib_default_table[368];
extern const uint16_t elf_zlib_default_dist_table[256];

#endif
