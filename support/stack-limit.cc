/*
 * Reads the stack limits and writes back only a raised soft limit.
 */
#include "support/stack-limit.h"

#include <sys/resource.h>

void stack_limit_increase(unsigned long pref) {
  struct rlimit rlim;
  if (getrlimit(RLIMIT_STACK, &rlim) != 0)
    return;
  if (rlim.rlim_cur == RLIM_INFINITY || rlim.rlim_cur >= pref)
    return;
  if (rlim.rlim_max != RLIM_INFINITY && rlim.rlim_cur >= rlim.rlim_max)
    return;
  rlim.rlim_cur = pref;
  // Setting a soft limit above the hard one fails: pref 64 MiB under a hard 32 MiB asks for 32.
  if (rlim.rlim_max != RLIM_INFINITY && rlim.rlim_cur > rlim.rlim_max)
    rlim.rlim_cur = rlim.rlim_max;
  setrlimit(RLIMIT_STACK, &rlim);
}
