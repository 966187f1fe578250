// bt-symbolize FILE [--syms] [--debug-root DIR] [ADDR...]
//
// Symbolises file addresses of FILE (an ELF64 executable or shared
// object) with the backtrace reader.  Addresses are hexadecimal, from the
// command line or else one per line on standard input.  For each address,
// in order: one line "FUNCTION FILE:LINE" per reported frame, in callback
// order ("??" and line 0 for missing parts), with --syms a line
// "SYMBOL NAME+0xOFFSET" (or "SYMBOL ??"), then an empty line.  Errors go
// to standard error as "bt-symbolize: MSG (errnum N)".
//
// The reader takes FILE as the executable.  A position-independent FILE is
// read at the load address of this tool's own executable (the module the
// loader reports without a name), so that bias is added to each address.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "backtrace/backtrace.h"
#include "backtrace/elf.h"

namespace {

struct loaded_object {
  uintptr_t dlpi_addr;
  const char *dlpi_name;
};

}  // namespace

extern "C" int dl_iterate_phdr(int (*callback)(loaded_object *, size_t, void *),
                               void *data);

static int find_own_bias(loaded_object *info, size_t, void *data) {
  if (info->dlpi_name == NULL || info->dlpi_name[0] == '\0') {
    *static_cast<uintptr_t *>(data) = info->dlpi_addr;
    return 1;
  }
  return 0;
}

static void error_callback(void *, const char *msg, int errnum) {
  fprintf(stderr, "bt-symbolize: %s (errnum %d)\n", msg, errnum);
}

static int frame_callback(void *, uintptr_t, const char *filename, int lineno,
                          const char *function) {
  printf("%s %s:%d\n", function != NULL ? function : "??",
         filename != NULL ? filename : "??", lineno);
  return 0;
}

struct sym_result {
  uintptr_t bias;
  uintptr_t addr;
};

static void syminfo_callback(void *data, uintptr_t, const char *symname,
                             uintptr_t symval, uintptr_t) {
  sym_result *r = static_cast<sym_result *>(data);
  if (symname == NULL)
    printf("SYMBOL ??\n");
  else
    printf("SYMBOL %s+0x%llx\n", symname,
           static_cast<unsigned long long>(r->addr - symval));
}

// Whether FILE is position independent (ELF type 3 in either byte order).
static int is_dyn(const char *file) {
  FILE *f = fopen(file, "rb");
  if (f == NULL)
    return 0;
  unsigned char h[18];
  size_t n = fread(h, 1, sizeof h, f);
  fclose(f);
  if (n < sizeof h || memcmp(h, "\177ELF", 4) != 0)
    return 0;
  unsigned type = h[5] == 2 ? (h[16] << 8) | h[17] : h[16] | (h[17] << 8);
  return type == 3;
}

static backtrace_state *state;
static uintptr_t bias;
static int want_syms;

static void symbolize(const char *text) {
  char *end;
  errno = 0;
  unsigned long long a = strtoull(text, &end, 16);
  if (end == text || errno != 0) {
    fprintf(stderr, "bt-symbolize: bad address '%s'\n", text);
    printf("\n");
    return;
  }
  uintptr_t pc = static_cast<uintptr_t>(a) + bias;
  backtrace_pcinfo(state, pc, frame_callback, error_callback, NULL);
  if (want_syms) {
    sym_result r = {bias, pc};
    backtrace_syminfo(state, pc, syminfo_callback, error_callback, &r);
  }
  printf("\n");
  fflush(stdout);
}

int main(int argc, char **argv) {
  const char *file = NULL;
  int first_addr = argc;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--syms") == 0) {
      want_syms = 1;
    } else if (strcmp(argv[i], "--debug-root") == 0 && i + 1 < argc) {
      size_t len = strlen(argv[i + 1]);
      char *dir = static_cast<char *>(malloc(len + 2));
      memcpy(dir, argv[i + 1], len);
      dir[len] = '/';
      dir[len + 1] = '\0';
      backtrace_debug_dir = dir;
      ++i;
    } else if (file == NULL) {
      file = argv[i];
    } else {
      first_addr = i;
      break;
    }
  }
  if (file == NULL) {
    fprintf(stderr,
            "usage: bt-symbolize FILE [--syms] [--debug-root DIR] [ADDR...]\n");
    return 2;
  }
  // Checked here: the reader itself would fall back to the running program.
  FILE *f = fopen(file, "rb");
  if (f == NULL) {
    fprintf(stderr, "bt-symbolize: cannot open %s: %s\n", file, strerror(errno));
    return 1;
  }
  fclose(f);

  if (is_dyn(file))
    dl_iterate_phdr(find_own_bias, &bias);

  state = backtrace_create_state(file, 0, error_callback, NULL);
  if (state == NULL)
    return 1;

  if (first_addr < argc) {
    for (int i = first_addr; i < argc; ++i)
      symbolize(argv[i]);
  } else {
    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
      line[strcspn(line, "\r\n")] = '\0';
      if (line[0] != '\0')
        symbolize(line);
    }
  }
  return 0;
}
