// Streams that skip per-call locking (the program is single-threaded).
#ifndef XOL_SUPPORT_FOPEN_UNLOCKED_H
#define XOL_SUPPORT_FOPEN_UNLOCKED_H

#include <cstdio>

void unlock_stream(std::FILE *fp);
void unlock_std_streams(void);
std::FILE *fopen_unlocked(const char *path, const char *mode);
std::FILE *fdopen_unlocked(int fildes, const char *mode);
std::FILE *freopen_unlocked(const char *path, const char *mode, std::FILE *stream);

#endif
