// For the backtrace reader's fuzz targets: records every mapping the
// reader makes and unmaps whatever it still holds after an input, so that
// memory stays flat over millions of inputs (the reader itself never gives
// its state back).
#ifndef XOL_TESTS_BACKTRACE_FUZZ_PAGES_H
#define XOL_TESTS_BACKTRACE_FUZZ_PAGES_H

#include <stdint.h>
#include <sys/mman.h>

#include <iterator>
#include <map>

#include "backtrace/mmap.h"

namespace fuzz_pages {

// Live ranges: start -> end.
inline std::map<uintptr_t, uintptr_t> &live() {
  static std::map<uintptr_t, uintptr_t> m;
  return m;
}

inline void on_mapped(void *addr, size_t len) {
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  live()[a] = a + len;
}

// Removes [A, A+LEN) from the live ranges, splitting where needed.
inline void on_unmapped(void *addr, size_t len) {
  uintptr_t a = reinterpret_cast<uintptr_t>(addr), e = a + len;
  auto &m = live();
  auto it = m.upper_bound(a);
  if (it != m.begin())
    --it;
  while (it != m.end() && it->first < e) {
    uintptr_t s = it->first, t = it->second;
    if (t <= a) {
      ++it;
      continue;
    }
    it = m.erase(it);
    if (s < a)
      m[s] = a;
    if (t > e)
      m[e] = t;
  }
}

inline void install() {
  static const backtrace_mapping_observer observer = {on_mapped, on_unmapped};
  backtrace_mapping_observer_hook = &observer;
}

// Unmaps everything the reader still holds.
inline void release_all() {
  for (auto &r : live())
    munmap(reinterpret_cast<void *>(r.first), r.second - r.first);
  live().clear();
}

}  // namespace fuzz_pages

#endif
