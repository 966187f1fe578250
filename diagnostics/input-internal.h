// The source-line cache's records, for the cache itself (input.cc) and for
// the tests that check its use counts, its line record, its index and how
// many lines a lookup scans.  Nothing else may include it.
#ifndef XOL_DIAGNOSTICS_INPUT_INTERNAL_H
#define XOL_DIAGNOSTICS_INPUT_INTERNAL_H

#include <cstddef>
#include <cstdio>

#include "support/vec.h"

// Where one line of a cached file lies in its buffer.
struct line_info {
  std::size_t line_num;
  std::size_t start_pos;  // offset of the line's first byte
  std::size_t end_pos;    // offset just past its last byte (the line end excluded)
};

// One cached file.  An empty entry has a null FILE_PATH and FP; its DATA
// is kept for the next file.
//
// Two things are kept side by side.  The index (LINE_STARTS) holds where
// every line split off so far starts, so any line up to the furthest one
// asked for is found without scanning again, at one size_t per line.  The
// reader's state (LINE_NUM, LINE_RECORD, MISSING_TRAILING_NEWLINE) is that
// of a reader that keeps only the sampled record and skips forward from
// it: its LINE_NUM is the last line that reader would have read and the
// flag that line's, so the flag a caller sees does not depend on the
// index.  Invariants: NB_READ <= SIZE, LINE_START_IDX <= NB_READ,
// LINE_NUM <= N_SPLIT, the record holds increasing line numbers, each no
// greater than N_SPLIT, at most FCACHE_LINE_RECORD_SIZE of them.
struct fcache {
  unsigned use_count;            // grows on every use; the lowest is evicted
  const char *file_path;         // the caller's text, not copied
  FILE *fp;                      // null once the whole text is at hand
  char *data;                    // owned
  std::size_t size;              // capacity of DATA: 0, then 4096, doubling
  std::size_t nb_read;           // bytes in DATA
  std::size_t line_start_idx;    // where the first line not yet split starts
  std::size_t line_num;          // the last line read (0: none)
  std::size_t total_lines;       // the location database's line count (a hint)
  bool missing_trailing_newline;
  vec<line_info> line_record;
  std::size_t *line_starts;      // owned; entry k: where line k + 1 starts
  std::size_t n_split;           // lines split off, hence entries in LINE_STARTS
  std::size_t starts_alloc;      // capacity of LINE_STARTS
  bool last_split_unterminated;  // line N_SPLIT ended at the end of the file
  bool read_failed;              // a read of FP failed: nothing more is split
  // The file's text as its holder lent it, NB_READ bytes, read instead of
  // DATA, which then only holds a line that would cross a patch's edge;
  // null when the file is read.
  const struct lent_source_text *lent;
  // The stretch of the lent text lines were last split in: offsets
  // [SEG_FROM, SEG_TO) at SEG_BYTES, found while the text had SEG_PATCHES
  // patches, the last of SEG_LAST_LENGTH bytes (a new or longer patch may
  // cover part of it).
  std::size_t seg_from, seg_to;
  const char *seg_bytes;
  std::size_t seg_patches, seg_last_length;
};

// Entries in the cache.
const std::size_t FCACHE_TAB_SIZE = 16;
// Recorded line boundaries per file: enough for a backward jump to start
// within 1% of the file from the wanted line.
const std::size_t FCACHE_LINE_RECORD_SIZE = 100;
// The first buffer; it doubles when full.
const std::size_t FCACHE_BUFFER_SIZE = 4096;
// The first index of line starts; it doubles when full.
const std::size_t FCACHE_FIRST_LINE_STARTS = 256;

// The cache's array (null until first use).
fcache *fcache_tab_for_testing();
// Lines split off the buffers since the process started.
extern unsigned long fcache_lines_scanned;

#endif
