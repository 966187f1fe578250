/* Uses A in text and in #ifdef, and tests B, which is not defined here. */
#define A 1
A
#ifdef B
#endif
#ifdef A
#endif
