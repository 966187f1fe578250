// The two saved formats a precompiled header carries, from raw bytes: the
// file list and the dependency list.  Neither may trust its counts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "preprocessor/mkdeps.h"

static FILE *file_of(const std::uint8_t *data, std::size_t size) {
  FILE *f = std::tmpfile();
  if (f == nullptr)
    std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size)
    std::abort();
  std::rewind(f);
  return f;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static line_maps maps;
  static cpp_reader *pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);

  FILE *f = file_of(data, size);
  _cpp_read_file_entries(pfile, f);
  std::fclose(f);

  f = file_of(data, size);
  deps *d = deps_init();
  // With a self name, so that names are kept, quoted and written.
  if (deps_restore(d, f, "self") == 0) {
    FILE *out = std::fopen("/dev/null", "w");
    deps_write(d, out, 72);
    deps_phony_targets(d, out);
    std::fclose(out);
  }
  deps_free(d);
  std::fclose(f);
  return 0;
}
