/* A C input for the preprocessor's host, cpp-run: its header comes from
   samples/include, and the text shows both macros expanded.  */
#include "greeting.h"

int main(void) {
  return puts(GREETING) < 0;
}
