#include "regex/xregex.h"
#include "options/generated/options.h"
#include "preprocessor/preprocessor.h"
#include "driver/version-settings.h"
