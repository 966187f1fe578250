#include "regex/xregex.h"
#include "options/generated/options.h"
#include "preprocessor/cpplib.h"
#include "driver/version-settings.h"
