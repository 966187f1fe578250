// An arbitrary file read as an ELF module by the backtrace reader, then
// symbol and file/line lookups at its symbols' addresses and at addresses
// taken from the input.  No debug file can be found: the debug root and the
// file's own directory do not exist.
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "backtrace/backtrace.h"
#include "backtrace/dwarf.h"
#include "backtrace/elf.h"
#include "backtrace/state.h"
#include "tests/backtrace/fuzz_pages.h"

namespace {

void on_error(void *, const char *, int) {}

int on_frame(void *data, uintptr_t, const char *filename, int lineno,
             const char *function) {
  // Touch the strings: they must be readable and end.
  size_t *n = static_cast<size_t *>(data);
  if (filename != NULL)
    *n += strlen(filename);
  if (function != NULL)
    *n += strlen(function);
  *n += static_cast<size_t>(lineno) & 1;
  return 0;
}

void on_sym(void *data, uintptr_t, const char *name, uintptr_t, uintptr_t) {
  if (name != NULL)
    *static_cast<size_t *>(data) += strlen(name);
}

void lookups(backtrace_state *state, fileline fn, uintptr_t pc, size_t *n) {
  fn(state, pc, on_frame, on_error, n);
  elf_syminfo(state, pc, on_sym, on_error, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool installed;
  if (!installed) {
    fuzz_pages::install();
    backtrace_debug_dir = "/nonexistent-xol-fuzz/debug/";
    installed = true;
  }
  int d = memfd_create("bt-elf", MFD_CLOEXEC);
  if (d < 0)
    return 0;
  if (size > 0 && write(d, data, size) != static_cast<ssize_t>(size)) {
    close(d);
    return 0;
  }

  backtrace_state *state = backtrace_create_state(NULL, 0, on_error, NULL);
  if (state != NULL) {
    fileline fn = elf_nodebug;
    int found_sym = 0, found_dwarf = 0;
    // Every other size reads the file as the executable, which hands a
    // position-independent one back.
    int exe = size & 1;
    int ret = elf_add(state, "/nonexistent-xol-fuzz/input", d, 0x10000,
                      on_error, NULL, &fn, &found_sym, &found_dwarf, NULL, exe,
                      0, NULL, 0);
    if (ret < 0) {
      close(d);
    } else if (ret > 0) {
      size_t n = 0;
      int count = 0;
      for (elf_syminfo_data *s = static_cast<elf_syminfo_data *>(state->syminfo_data);
           s != NULL; s = s->next)
        for (size_t i = 0; i < s->count && count < 64; ++i, ++count) {
          lookups(state, fn, s->symbols[i].address, &n);
          lookups(state, fn, s->symbols[i].address + s->symbols[i].size / 2, &n);
        }
      for (size_t off = 0; off + 8 <= size && off < 64 * 8; off += 8) {
        uint64_t v;
        memcpy(&v, data + size - 8 - off, 8);
        lookups(state, fn, static_cast<uintptr_t>(v), &n);
        lookups(state, fn, static_cast<uintptr_t>(v & 0xffffff) + 0x10000, &n);
      }
    }
  } else {
    close(d);
  }
  fuzz_pages::release_all();
  return 0;
}
