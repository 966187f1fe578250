// The host processor for -mcpu=native and -mtune=native, read from the
// auxiliary vector of the driver's own process.
#ifndef XOL_DRIVER_CONFIG_RS6000_DRIVER_RS6000_H
#define XOL_DRIVER_CONFIG_RS6000_DRIVER_RS6000_H

#include <cstddef>

// The auxiliary vector is read up to this many bytes.
const std::size_t auxv_read_max = 1024;

// The processor names -mcpu= accepts, in their listing order.
extern const char *const rs6000_supported_cpu_names[];
extern const std::size_t rs6000_supported_cpu_count;

// Reads at most auxv_read_max bytes of the file at path into buf; the
// number read, or 0 when it cannot be opened or is empty.
std::size_t read_auxv_file(const char *path, unsigned char *buf);
// The value of the first AT_PLATFORM record among the (type, value) pairs
// of native words in buf, stopping at type 0 or at the last whole record;
// 0 when there is none.  The value is not dereferenced.
unsigned long scan_auxv_platform(const unsigned char *buf, std::size_t len);
// The canonical processor name for a kernel platform name: the name itself
// when -mcpu= accepts it, else its translation.  A name neither table
// knows is a fatal error.
const char *canonical_platform_name(const char *kernel_name);

// The host's processor name, or null when the kernel gives none; found
// once per run.
const char *elf_platform(void);

// The "local_cpu_detect" spec function: "cpu"/"tune" give "-mcpu=NAME " /
// "-mtune=NAME ", "asm" the assembler option spec for the host.
const char *host_detect_local_cpu(int argc, const char **argv);

#endif
