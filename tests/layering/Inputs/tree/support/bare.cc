#include <stdio.h>
#include "support/hashtab.h"
#include "hashtab.h"
#include <demangle/demangle.h>
