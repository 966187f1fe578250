/* Holds a macro definition followed by a line of ordinary text. */
#define FROM_IM 42
text dropped
