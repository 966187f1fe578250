// Process exit with a clean-up hook.
#ifndef XOL_SUPPORT_XEXIT_H
#define XOL_SUPPORT_XEXIT_H

// Run by xexit before exit when set.  Nothing in the program sets it.
extern void (*_xexit_cleanup)(void);

[[noreturn]] void xexit(int code);

#endif
