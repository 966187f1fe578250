// The host processor lookup for -mcpu=native: the auxiliary-vector scan on
// prepared buffers and files, and the name tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/config/rs6000/driver-rs6000.h"

namespace {

// Checks how a host processor name is found and translated. Hand-built vectors of type and value
// words go through the scan, which yields the platform record's value or 0; the file reader is
// tried on a temporary file, a missing one and the process's own vector, whose bytes are then fed
// to the scan. The name tables and the argument check are tested separately, without reading the
// host.
const unsigned long AT_NULL = 0, AT_PAGESZ = 6, AT_PLATFORM = 15;

// Each record becomes two native words, type then value, so with 8-byte longs three records fill
// 48 bytes. No terminator is added; a test that wants one passes it.
std::vector<unsigned char> auxv(std::initializer_list<std::pair<unsigned long, unsigned long>> recs) {
  std::vector<unsigned char> buf;
  for (auto &[t, v] : recs) {
    unsigned char w[2 * sizeof(unsigned long)];
    std::memcpy(w, &t, sizeof t);
    std::memcpy(w + sizeof t, &v, sizeof v);
    buf.insert(buf.end(), w, w + sizeof w);
  }
  return buf;
}

unsigned long addr(const char *s) { return (unsigned long)(std::uintptr_t)s; }

TEST(Auxv, Scan) {
  static const char cell[] = "cell";
  auto b = auxv({{AT_PAGESZ, 4096}, {AT_PLATFORM, addr(cell)}, {AT_NULL, 0}});
  EXPECT_EQ(scan_auxv_platform(b.data(), b.size()), addr(cell));
  // No platform record; type 0 first; no terminator; a partial record.
  b = auxv({{AT_PAGESZ, 4096}, {AT_NULL, 0}});
  EXPECT_EQ(scan_auxv_platform(b.data(), b.size()), 0u);
  // A type 0 record ends the scan, so the platform record behind it must not be found.
  b = auxv({{AT_NULL, 0}, {AT_PLATFORM, addr(cell)}});
  EXPECT_EQ(scan_auxv_platform(b.data(), b.size()), 0u);
  b = auxv({{AT_PAGESZ, 4096}, {AT_PLATFORM, addr(cell)}});
  EXPECT_EQ(scan_auxv_platform(b.data(), b.size()), addr(cell));
  b = auxv({{AT_PAGESZ, 4096}, {AT_PLATFORM, addr(cell)}});
  // One byte less leaves the platform record incomplete (31 of 32 bytes with 8-byte longs), so its
  // value must not be used.
  EXPECT_EQ(scan_auxv_platform(b.data(), b.size() - 1), 0u);
  EXPECT_EQ(scan_auxv_platform(b.data(), 0), 0u);
}

TEST(Auxv, ReadFile) {
  char tmpl[] = "/tmp/auxv-test-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> big(3000, 0x5a);
  ASSERT_EQ(write(fd, big.data(), big.size()), (ssize_t)big.size());
  close(fd);
  unsigned char buf[auxv_read_max];
  EXPECT_EQ(read_auxv_file(tmpl, buf), auxv_read_max);
  // Opening for writing truncates the file, so the same path now tests empty input.
  FILE *f = std::fopen(tmpl, "w");
  std::fclose(f);
  EXPECT_EQ(read_auxv_file(tmpl, buf), 0u);
  unlink(tmpl);
  EXPECT_EQ(read_auxv_file("/no/such/auxv", buf), 0u);
  // The running process's own vector is readable and names a platform.
  std::size_t n = read_auxv_file("/proc/self/auxv", buf);
  if (n > 0) {
    // The value can be followed as a pointer only because the vector belongs to this very process.
    unsigned long p = scan_auxv_platform(buf, n);
    ASSERT_NE(p, 0u);
    EXPECT_GT(std::strlen((const char *)(std::uintptr_t)p), 0u);
  }
}

TEST(PlatformNames, Translation) {
  struct {
    const char *kernel, *cpu;
  } cases[] = {
      {"cell", "cell"},     {"ppc-cell-be", "cell"}, {"power7+", "power7"}, {"ppc440gp", "440"},
      {"ppc440", "440"},    {"ppc470", "476"},       {"ppce6500", "e6500"}, {"powerpc64", "powerpc64"},
      {"G5", "G5"},
  };
  for (auto &c : cases)
    EXPECT_STREQ(canonical_platform_name(c.kernel), c.cpu) << c.kernel;
  EXPECT_EQ(rs6000_supported_cpu_count, 56u);
  EXPECT_STREQ(rs6000_supported_cpu_names[0], "401");
  EXPECT_STREQ(rs6000_supported_cpu_names[55], "rs64");
}

// Runs in the child that EXPECT_EXIT makes, so the changed diagnostic state does not reach other
// tests.
void unknown_platform() {
  progname = "xolxx";
  diagnostic_initialize(global_dc, 0);
  canonical_platform_name("x86_64");
}

TEST(PlatformNames, UnknownIsFatal) {
  // The pattern is a regular expression, hence the escaped plus in power5+.
  EXPECT_EXIT(unknown_platform(), ::testing::ExitedWithCode(1),
              "^xolxx: fatal error: Unsupported cpu name returned from kernel for '-mcpu=native': x86_64\n"
              "Please use an explicit cpu name.  Valid cpu names are: 401 403 405 405fp 440 440fp 464 "
              "464fp 476 476fp 505 601 602 603 603e 604 604e 620 630 740 7400 7450 750 801 821 823 "
              "8540 8548 a2 e300c2 e300c3 e500mc e500mc64 e5500 e6500 860 970 cell ec603e G3 G4 G5 "
              "titan power3 power4 power5 power5\\+ power6 power6x power7 power8 power9 powerpc "
              "powerpc64 powerpc64le rs64\ncompilation terminated.\n$");
}

TEST(LocalCpuDetect, Arguments) {
  const char *none[] = {nullptr};
  EXPECT_EQ(host_detect_local_cpu(0, none), nullptr);
  const char *other[] = {"arch"};
  EXPECT_EQ(host_detect_local_cpu(1, other), nullptr);
}

}  // namespace
