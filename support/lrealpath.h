// Canonical path names.
#ifndef XOL_SUPPORT_LREALPATH_H
#define XOL_SUPPORT_LREALPATH_H

// A malloc copy of the resolved path (links, "." and ".." resolved), or of
// filename itself when it cannot be resolved; null only when memory runs
// out.
char *lrealpath(const char *filename);

#endif
