// Starting and collecting a child through pex against posix_spawn and
// waitpid, with a small parent and with a parent that has touched 1 GiB of
// heap (vfork must not copy the parent's page tables as fork would).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/pex-common.h"

extern char **environ;

namespace {

char true_path[] = "/bin/true";
char *true_argv[] = {true_path, nullptr};

void run_pex() {
  pex_obj *px = pex_init(0, "bench", nullptr);
  int err;
  if (pex_run(px, PEXF_LAST, true_path, true_argv, nullptr, nullptr, &err) != nullptr)
    std::abort();
  int st;
  pex_get_status(px, 1, &st);
  pex_free(px);
}

void run_spawn() {
  pid_t pid;
  if (posix_spawn(&pid, true_path, nullptr, nullptr, true_argv, environ) != 0)
    std::abort();
  int st;
  waitpid(pid, &st, 0);
}

char *big_heap = nullptr;

void touch_big_heap() {
  if (big_heap != nullptr)
    return;
  const std::size_t size = std::size_t(1) << 30;
  big_heap = (char *)std::malloc(size);
  if (big_heap == nullptr)
    std::abort();
  for (std::size_t i = 0; i < size; i += 4096)
    big_heap[i] = (char)i;
}

void BM_PexSmallParent(benchmark::State &state) {
  for (auto _ : state)
    run_pex();
}
void BM_PosixSpawnSmallParent(benchmark::State &state) {
  for (auto _ : state)
    run_spawn();
}
void BM_PexBigParent(benchmark::State &state) {
  touch_big_heap();
  for (auto _ : state)
    run_pex();
}
void BM_PosixSpawnBigParent(benchmark::State &state) {
  touch_big_heap();
  for (auto _ : state)
    run_spawn();
}

BENCHMARK(BM_PexSmallParent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PosixSpawnSmallParent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PexBigParent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PosixSpawnBigParent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
