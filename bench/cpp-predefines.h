/* The target's macros that the C library's headers and the stand-ins in
   cpp-headers/ test, for the preprocessor benchmark's header corpus: a
   64-bit big-endian PowerPC running Linux, LP64, with an unsigned plain
   char and a 128-bit long double.  */
#define __linux__ 1
#define __unix__ 1

#define __powerpc__ 1
#define __powerpc64__ 1
#define __BIG_ENDIAN__ 1
#define _BIG_ENDIAN 1
#define __ORDER_LITTLE_ENDIAN__ 1234
#define __ORDER_BIG_ENDIAN__ 4321
#define __ORDER_PDP_ENDIAN__ 3412
#define __BYTE_ORDER__ __ORDER_BIG_ENDIAN__
#define __FLOAT_WORD_ORDER__ __ORDER_BIG_ENDIAN__

#define _LP64 1
#define __LP64__ 1
#define __CHAR_UNSIGNED__ 1
#define __LONG_DOUBLE_128__ 1

#define __INT_MAX__ 0x7fffffff
#define __LONG_MAX__ 0x7fffffffffffffffL
#define __LONG_LONG_MAX__ 0x7fffffffffffffffLL
#define __WCHAR_MAX__ 0x7fffffff
#define __WCHAR_MIN__ (-__WCHAR_MAX__ - 1)

#define __SIZE_TYPE__ long unsigned int
#define __PTRDIFF_TYPE__ long int
#define __WCHAR_TYPE__ int
#define __WINT_TYPE__ unsigned int
