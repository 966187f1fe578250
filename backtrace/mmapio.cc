// File views through mmap.
#include "backtrace/mmapio.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include "backtrace/mmap.h"

// Maps whole pages around the requested bytes, because mmap accepts only page-aligned file
// offsets, and points the view's data at the first requested byte. With 4096-byte pages, 100 bytes
// from offset 5000 map one page from 4096, with data 904 bytes in.
int backtrace_get_view(backtrace_state *, int descriptor,
                       unsigned long long offset, unsigned long long size,
                       backtrace_error_callback error_callback, void *data,
                       backtrace_view *view) {
  unsigned long long pagesize = static_cast<unsigned long long>(getpagesize());
  unsigned long long pageoff = offset % pagesize;
  unsigned long long start = offset - pageoff;
  unsigned long long len = size + pageoff;
  // Wrapped sizes, sizes beyond the address space and offsets that do not
  // fit the system's file offset are all out of memory for us.
  if (len < size || len > static_cast<size_t>(-1) - pagesize + 1 ||
      start > 0x7fffffffffffffffULL) {
    error_callback(data, "mmap", ENOMEM);
    return 0;
  }
  // The limit tested above keeps this rounding from wrapping and the result within size_t.
  len = (len + pagesize - 1) & ~(pagesize - 1);
  void *map = backtrace_sys_mmap(NULL, static_cast<size_t>(len), PROT_READ,
                                 MAP_PRIVATE, descriptor,
                                 static_cast<long long>(start));
  if (map == MAP_FAILED) {
    error_callback(data, "mmap", errno);
    return 0;
  }
  view->data = static_cast<char *>(map) + pageoff;
  view->base = map;
  view->len = static_cast<size_t>(len);
  return 1;
}

// Unmaps by base and len, since data may point into the middle of a page. The view is not cleared,
// so its pointers are dead afterwards.
void backtrace_release_view(backtrace_state *, backtrace_view *view,
                            backtrace_error_callback error_callback,
                            void *data) {
  if (backtrace_sys_munmap(view->base, view->len) < 0)
    error_callback(data, "munmap", errno);
}
