#include "options/generated/options.h"
#include "diagnostics/diagnostic.h"
#include "support/xmalloc.h"
