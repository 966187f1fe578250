/* Stand-in for the compiler's <stddef.h> in the preprocessor benchmark's
   header corpus.  The C library's headers include it with __need_* macros
   to get single names; each name is defined once, whichever way it is
   asked for.  */
#if !defined __need_size_t && !defined __need_ptrdiff_t && !defined __need_wchar_t \
    && !defined __need_NULL && !defined __need_wint_t
#define __STDDEF_ALL
#endif

#if (defined __STDDEF_ALL || defined __need_size_t) && !defined __SIZE_T_DONE
#define __SIZE_T_DONE
typedef __SIZE_TYPE__ size_t;
#endif

#if (defined __STDDEF_ALL || defined __need_ptrdiff_t) && !defined __PTRDIFF_T_DONE
#define __PTRDIFF_T_DONE
typedef __PTRDIFF_TYPE__ ptrdiff_t;
#endif

#if (defined __STDDEF_ALL || defined __need_wchar_t) && !defined __WCHAR_T_DONE && !defined __cplusplus
#define __WCHAR_T_DONE
typedef __WCHAR_TYPE__ wchar_t;
#endif

#if defined __need_wint_t && !defined __WINT_T_DONE
#define __WINT_T_DONE
typedef __WINT_TYPE__ wint_t;
#endif

#if defined __STDDEF_ALL || defined __need_NULL
#undef NULL
#ifdef __cplusplus
#define NULL 0L
#else
#define NULL ((void *)0)
#endif
#endif

#if defined __STDDEF_ALL && !defined __STDDEF_REST_DONE
#define __STDDEF_REST_DONE
#define offsetof(TYPE, MEMBER) __builtin_offsetof(TYPE, MEMBER)
typedef struct {
  long long __ll;
  long double __ld;
} max_align_t;
#endif

#undef __STDDEF_ALL
#undef __need_size_t
#undef __need_ptrdiff_t
#undef __need_wchar_t
#undef __need_NULL
#undef __need_wint_t
