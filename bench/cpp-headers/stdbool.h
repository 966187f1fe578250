/* Stand-in for the compiler's <stdbool.h> in the preprocessor benchmark's
   header corpus.  */
#ifndef __STDBOOL_DONE
#define __STDBOOL_DONE
#ifndef __cplusplus
#define bool _Bool
#define true 1
#define false 0
#endif
#define __bool_true_false_are_defined 1
#endif
