#include "preprocessor/cpplib.h"
#include "options/opts.h"
