// Null-terminated argument vectors and response files.
//
// A response file is a text file whose words stand in for one argument
// "@file".  Words are separated by white space; a backslash makes the next
// character ordinary; single and double quotes make stretches in which
// white space (and the other quote) is ordinary.  writeargv produces text
// that buildargv splits back into the same words.
#ifndef XOL_SUPPORT_ARGV_H
#define XOL_SUPPORT_ARGV_H

#include <cstdio>

// Splits input into a new vector (one xmalloc block of pointers, each word
// its own block).  Null gives null; otherwise there is at least one word.
char **buildargv(const char *input);
// Writes each word and a newline, with a backslash before white space,
// backslashes and quotes; an empty word is written as "".  Returns 0, or 1
// for a null stream or at the first failed write.
int writeargv(char *const *argv, std::FILE *f);
// Replaces each "@file" argument after the first by the file's words, in
// place and depth first.  The caller's vector is never modified: before the
// first change *argvp is replaced by a copy.
void expandargv(int *argcp, char ***argvp);
// Deep copy; null gives null.
char **dupargv(char *const *argv);
// Frees each string and the vector; null does nothing.
void freeargv(char **vector);
// The number of strings before the null pointer; null gives 0.
int countargv(char *const *argv);

#endif
