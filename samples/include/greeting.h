/* The greeting of samples/greeting.c.  Its include guard ends with a
   word after #endif, the one warning a run on the sample draws.  */
#ifndef GREETING_H
#define GREETING_H

int puts(const char *s);

#define WHO "world"
#define GREETING "hello, " WHO

#endif GREETING_H
