#include "support/vec.h"
#include "demangle/demangle.h"
#include "backtrace/backtrace.h"
#include "preprocessor/preprocessor.h"
