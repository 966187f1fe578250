// The POSIX back end of the process-execution interface.
#ifndef XOL_SUPPORT_PEX_UNIX_H
#define XOL_SUPPORT_PEX_UNIX_H

#include "support/pex-common.h"

// The back end's operations table (the one pex_init uses).
const pex_funcs *pex_unix_funcs(void);

#endif
