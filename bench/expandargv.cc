// Expanding a response file of 10 MB and 10^6 words against one of 1 MB:
// the expansion should scale linearly (about 10x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/argv.h"

namespace {

std::string make_file(std::size_t words) {
  char tmpl[] = "/tmp/bench-expandargv-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0)
    std::abort();
  FILE *f = fdopen(fd, "w");
  // Ten bytes a word: "-Dabcdefg\n" and friends, some quoted.
  for (std::size_t i = 0; i < words; i++)
    std::fputs(i % 7 == 0 ? "'-Dq x y'\n" : "-Dabcdefg\n", f);
  std::fclose(f);
  return tmpl;
}

void BM_Expandargv(benchmark::State &state) {
  std::size_t words = (std::size_t)state.range(0);
  std::string name = make_file(words);
  std::string arg = "@" + name;
  for (auto _ : state) {
    char *argv[] = {const_cast<char *>("prog"), arg.data(), nullptr};
    int argc = 2;
    char **av = argv;
    expandargv(&argc, &av);
    if ((std::size_t)argc != words + 1)
      std::abort();
    freeargv(av);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)words * 10);
  unlink(name.c_str());
}

BENCHMARK(BM_Expandargv)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
