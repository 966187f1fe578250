#include "preprocessor/preprocessor.h"
#include "options/opts.h"
