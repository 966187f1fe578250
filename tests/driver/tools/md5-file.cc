// md5-file: prints the MD5 digest of each file argument, as 32 lower-case
// hex digits, two blanks and the file name.  Exits 1 when a file cannot be
// opened or read (a directory reads as an error).
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "support/md5.h"

int main(int argc, char **argv) {
  int status = 0;
  if (argc < 2) {
    std::fprintf(stderr, "usage: md5-file FILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; i++) {
    FILE *f = std::fopen(argv[i], "rb");
    if (!f) {
      std::fprintf(stderr, "md5-file: %s: %s\n", argv[i], std::strerror(errno));
      status = 1;
      continue;
    }
    unsigned char digest[16];
    if (md5_stream(f, digest) != 0) {
      std::fprintf(stderr, "md5-file: %s: read error\n", argv[i]);
      status = 1;
    } else {
      for (unsigned char b : digest)
        std::printf("%02x", b);
      std::printf("  %s\n", argv[i]);
    }
    std::fclose(f);
  }
  return status;
}
