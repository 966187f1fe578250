// ice-host DEPTH: recurses DEPTH levels through a namespaced function, then
// reports an internal error, so that the report's backtrace (through the
// backtrace reader and the demangler) can be checked.
#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "support/lbasename.h"

namespace ice_host {

volatile int sink;

__attribute__((noinline)) void fail_here(int depth) {
  internal_error("deliberate failure at depth %d", depth);
}

// Not a tail call: something happens after the call returns.
__attribute__((noinline)) void recurse(int left, int depth) {
  if (left == 0)
    fail_here(depth);
  else
    recurse(left - 1, depth);
  sink = left;
}

}  // namespace ice_host

int main(int argc, char **argv) {
  progname = lbasename(argv[0]);
  diagnostic_initialize(global_dc, 0);
  int depth = argc > 1 ? std::atoi(argv[1]) : 3;
  ice_host::recurse(depth, depth);
  return 0;
}
