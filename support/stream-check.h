// Whether what a program wrote to a stream reached it.
#ifndef XOL_SUPPORT_STREAM_CHECK_H
#define XOL_SUPPORT_STREAM_CHECK_H

#include <cstdio>

// Flushes FP and tells whether any write to it failed, with the error
// number in *ERR.  The stream's error indicator is left as it is.
bool stream_write_failed(std::FILE *fp, int *err);

#endif
