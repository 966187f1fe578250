#include "backtrace/backtrace.h"
#include "demangle/demangle.h"
