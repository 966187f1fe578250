// Quicksort with the middle element as pivot.
#include "backtrace/sort.h"

static void swap_bytes(char *a, char *b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

void backtrace_qsort(void *basearg, size_t count, size_t size,
                     int (*compare)(const void *, const void *)) {
  char *base = static_cast<char *>(basearg);
  while (count > 1) {
    // The pivot goes to the front; the elements that sort before it gather
    // right behind it.
    swap_bytes(base, base + (count / 2) * size, size);
    size_t mid = 0;
    for (size_t i = 1; i < count; ++i) {
      if (compare(base, base + i * size) > 0) {
        ++mid;
        if (i != mid)
          swap_bytes(base + mid * size, base + i * size, size);
      }
    }
    if (mid > 0)
      swap_bytes(base, base + mid * size, size);
    // Recurse into the smaller side, loop on the larger one.
    if (2 * mid < count) {
      backtrace_qsort(base, mid, size, compare);
      base += (mid + 1) * size;
      count -= mid + 1;
    } else {
      backtrace_qsort(base + (mid + 1) * size, count - mid - 1, size, compare);
      count = mid;
    }
  }
}
