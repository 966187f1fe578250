// Opening and closing files for the backtrace reader.
#ifndef XOL_BACKTRACE_POSIX_H
#define XOL_BACKTRACE_POSIX_H

#include "backtrace/backtrace.h"

// A read-only, close-on-exec descriptor, or -1.  With DOES_NOT_EXIST, a
// missing file sets it to 1 and is not reported; other failures report
// FILENAME with the error number.
int backtrace_open(const char *filename,
                   backtrace_error_callback error_callback, void *data,
                   int *does_not_exist);

// 1, or 0 after reporting "close".
int backtrace_close(int descriptor, backtrace_error_callback error_callback,
                    void *data);

#endif
