#include "driver/xol.h"
#include "regex/regex-internal.h"
