#include "regex/regex-internal.h"
  #  include "support/xmalloc.h"
// #include "driver/xol.h" in a comment is not an include
