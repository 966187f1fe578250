// The POSIX back end of the process-execution interface.
#ifndef XOL_SUPPORT_PEX_UNIX_H
#define XOL_SUPPORT_PEX_UNIX_H

#include <csignal>

#include "support/pex-common.h"

// The back end's operations table (the one pex_init uses).
const pex_funcs *pex_unix_funcs(void);

// For a parent that catches signals and blocks them while it starts a
// child: every child sets the signals of CAUGHT back to their default
// action as soon as it starts, and takes MASK as its signal mask just
// before it executes its program.  Until the first call children keep
// the parent's actions and mask as they are.
void pex_unix_child_signals(const sigset_t *caught, const sigset_t *mask);

#endif
