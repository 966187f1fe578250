// The source-line cache's records, for the cache itself (input.cc) and for
// the tests that check its use counts, its line record and how many lines a
// lookup scans.  Nothing else may include it.
#ifndef XOL_DIAGNOSTICS_INPUT_INTERNAL_H
#define XOL_DIAGNOSTICS_INPUT_INTERNAL_H

#include <cstddef>
#include <cstdio>

#include "support/vec.h"

// Where one line of a cached file lies in its buffer.
struct line_info {
  std::size_t line_num;
  std::size_t start_pos;  // offset of the line's first byte
  std::size_t end_pos;    // offset just past its last byte (the newline excluded)
};

// One cached file.  An empty entry has a null FILE_PATH and FP; its DATA
// is kept for the next file.  Invariants: NB_READ <= SIZE,
// LINE_START_IDX <= NB_READ, and the record holds increasing line numbers,
// each no greater than LINE_NUM's high-water mark, at most
// FCACHE_LINE_RECORD_SIZE of them.
struct fcache {
  unsigned use_count;            // grows on every use; the lowest is evicted
  const char *file_path;         // the caller's text, not copied
  FILE *fp;
  char *data;                    // owned
  std::size_t size;              // capacity of DATA: 0, then 4096, doubling
  std::size_t nb_read;           // bytes in DATA
  std::size_t line_start_idx;    // where the next line starts
  std::size_t line_num;          // the last line read (0: none)
  std::size_t total_lines;       // the location database's line count (a hint)
  bool missing_trailing_newline;
  vec<line_info> line_record;
};

// Entries in the cache.
const std::size_t FCACHE_TAB_SIZE = 16;
// Recorded line boundaries per file: enough for a backward jump to start
// within 1% of the file from the wanted line.
const std::size_t FCACHE_LINE_RECORD_SIZE = 100;
// The first buffer; it doubles when full.
const std::size_t FCACHE_BUFFER_SIZE = 4096;

// The cache's array (null until first use).
fcache *fcache_tab_for_testing();
// Lines split off the buffers since the process started.
extern unsigned long fcache_lines_scanned;

#endif
