/* Stand-in for the compiler's <stdarg.h> in the preprocessor benchmark's
   header corpus.  With __need___va_list only the type's name is wanted.  */
#ifndef __VA_LIST_DONE
#define __VA_LIST_DONE
typedef __builtin_va_list __va_list_type;
#endif

#ifdef __need___va_list
#undef __need___va_list
#elif !defined __STDARG_DONE
#define __STDARG_DONE
typedef __va_list_type va_list;
#define va_start(v, l) __builtin_va_start(v, l)
#define va_end(v) __builtin_va_end(v)
#define va_arg(v, l) __builtin_va_arg(v, l)
#define va_copy(d, s) __builtin_va_copy(d, s)
#endif
