/* Gives #include its operand through macros, one quoted and one angled with a space inside. */
#define H <sp ace/q.h>
#define Q "y.h"
#include Q
#include H
