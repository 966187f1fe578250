/*
 * Ends the process, calling the optional hook ahead of atexit handlers.
 */
#include "support/xexit.h"

#include <cstdlib>

void (*_xexit_cleanup)(void) = nullptr;

void xexit(int code) {
  if (_xexit_cleanup != nullptr)
    (*_xexit_cleanup)();
  std::exit(code);
}
