// Raising the soft stack limit.
#ifndef XOL_SUPPORT_STACK_LIMIT_H
#define XOL_SUPPORT_STACK_LIMIT_H

// Raises the soft stack limit to pref bytes (or to a smaller finite hard
// limit).  Does nothing when the limit is unlimited, already high enough or
// already at the hard limit; silent on failure.
void stack_limit_increase(unsigned long pref);

#endif
