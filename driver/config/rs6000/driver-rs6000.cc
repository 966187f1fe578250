/*
 * Turns the platform string the kernel leaves in the auxiliary vector into driver option text.
 * host_detect_local_cpu asks elf_platform for a name; that reads /proc/self/auxv into a stack
 * buffer, scans it for the platform record and has canonical_platform_name match the string
 * against tables filled from driver-rs6000.def. When the file cannot be read or has no such
 * record, a generic name stands in, while a string in neither table ends the run. Function-local
 * statics keep the resolved name and the last option text between calls.
 */
#include "driver/config/rs6000/driver-rs6000.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "support/concat.h"
#include "support/xmalloc.h"

namespace {

// Auxiliary-vector record types.
const unsigned long AT_NULL = 0;
const unsigned long AT_PLATFORM = 15;

struct kernel_cpu {
  const char *cpu;
  const char *kernel[4];  // null-terminated
};

// The macro adds the closing null, so a row has room for three kernel names at most; the row with
// a null cpu ends the outer search.
const kernel_cpu linux_cpu_translation_table[] = {
#define KERNEL_CPU(cpu, ...) {cpu, {__VA_ARGS__, nullptr}},
#include "driver/config/rs6000/driver-rs6000.def"
#undef KERNEL_CPU
    {nullptr, {nullptr}},
};

struct asm_name {
  const char *cpu;
  const char *asm_sw;
};

// The row made by ASM_DEFAULT has a null cpu and is what ends the search in host_detect_local_cpu,
// so it must exist, and rows placed after it are out of reach.
const asm_name asm_names[] = {
#define ASM_CPU(cpu, spec) {cpu, spec},
#define ASM_DEFAULT(spec) {nullptr, spec},
#include "driver/config/rs6000/driver-rs6000.def"
#undef ASM_CPU
#undef ASM_DEFAULT
};

bool supported_cpu_p(const char *name) {
  for (std::size_t i = 0; i < rs6000_supported_cpu_count; i++)
    if (std::strcmp(name, rs6000_supported_cpu_names[i]) == 0)
      return true;
  return false;
}

// The supported names joined by single blanks, for the fatal error; made
// once.
const char *supported_cpu_list(void) {
  static char *list = nullptr;
  if (list != nullptr)
    return list;
  std::size_t len = 0;
  for (std::size_t i = 0; i < rs6000_supported_cpu_count; i++)
    len += std::strlen(rs6000_supported_cpu_names[i]) + 1;
  list = (char *)xmalloc(len + 1);
  char *p = list;
  for (std::size_t i = 0; i < rs6000_supported_cpu_count; i++) {
    if (i > 0)
      *p++ = ' ';
    std::size_t l = std::strlen(rs6000_supported_cpu_names[i]);
    std::memcpy(p, rs6000_supported_cpu_names[i], l);
    p += l;
  }
  *p = '\0';
  return list;
}

}  // namespace

const char *const rs6000_supported_cpu_names[] = {
#define SUPPORTED_CPU(name) name,
#include "driver/config/rs6000/driver-rs6000.def"
#undef SUPPORTED_CPU
};
const std::size_t rs6000_supported_cpu_count =
    sizeof rs6000_supported_cpu_names / sizeof rs6000_supported_cpu_names[0];

std::size_t read_auxv_file(const char *path, unsigned char *buf) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  std::size_t got = 0;
  // read may deliver less than asked, so it is repeated until the buffer is full, the file ends or
  // an error occurs; bytes got before an error still count.
  while (got < auxv_read_max) {
    ssize_t n = read(fd, buf + got, auxv_read_max - got);
    if (n <= 0)
      break;
    got += (std::size_t)n;
  }
  close(fd);
  return got;
}

unsigned long scan_auxv_platform(const unsigned char *buf, std::size_t len) {
  // Records are pairs of native words; a partial record at the end of what
  // was read is ignored rather than read past.
  const std::size_t rec = 2 * sizeof(unsigned long);
  for (std::size_t off = 0; off + rec <= len; off += rec) {
    unsigned long type, value;
    // buf is a byte array with no promised alignment for unsigned long, hence the copies.
    std::memcpy(&type, buf + off, sizeof type);
    std::memcpy(&value, buf + off + sizeof type, sizeof value);
    if (type == AT_NULL)
      break;
    if (type == AT_PLATFORM)
      return value;
  }
  return 0;
}

const char *canonical_platform_name(const char *kernel_name) {
  if (supported_cpu_p(kernel_name))
    return kernel_name;
  for (const kernel_cpu *row = linux_cpu_translation_table; row->cpu != nullptr; row++)
    for (const char *const *k = row->kernel; *k != nullptr; k++)
      if (std::strcmp(kernel_name, *k) == 0)
        return row->cpu;
  fatal_error(UNKNOWN_LOCATION,
              "Unsupported cpu name returned from kernel for %<-mcpu=native%>: %s\n"
              "Please use an explicit cpu name.  Valid cpu names are: %s",
              kernel_name, supported_cpu_list());
}

const char *elf_platform(void) {
  static const char *cpu = nullptr;
  if (cpu != nullptr)
    return cpu;
  unsigned char buf[auxv_read_max];
  std::size_t len = read_auxv_file("/proc/self/auxv", buf);
  // Neither null return is cached, so a later call reads the vector again; only a resolved name is
  // kept.
  if (len == 0)
    return nullptr;
  unsigned long platform = scan_auxv_platform(buf, len);
  if (platform == 0)
    return nullptr;
  // The kernel's string lives in this process's own memory.
  cpu = canonical_platform_name((const char *)(std::uintptr_t)platform);
  return cpu;
}

const char *host_detect_local_cpu(int argc, const char **argv) {
  if (argc < 1)
    return nullptr;
  const char *arg = argv[0];
  bool cpu = std::strcmp(arg, "cpu") == 0;
  bool tune = std::strcmp(arg, "tune") == 0;
  bool assembler = std::strcmp(arg, "asm") == 0;
  if (!cpu && !tune && !assembler)
    return nullptr;
  const char *name = elf_platform();
  if (name == nullptr)
    name = "powerpc";
  if (assembler) {
    const asm_name *row = asm_names;
    for (; row->cpu != nullptr; row++)
      if (std::strcmp(row->cpu, name) == 0)
        break;
    return row->asm_sw;
  }
  // The caller expands the text before it calls again.
  static char *option = nullptr;
  // A call for cpu or tune frees the text of the one before, so a caller must not free it or keep
  // it; asm results point into the table instead.
  std::free(option);
  option = concat("-m", arg, "=", name, " ", (const char *)nullptr);
  return option;
}
