/* Demangler for C++ symbol names: the public interface.

   Every call parses one mangled name into a tree of components taken from
   a fixed pool, then prints the tree through a callback.  Nothing is kept
   between calls and no mutable global exists, so the entry points may run
   on several threads at once.  */

#ifndef XOL_DEMANGLE_DEMANGLE_H
#define XOL_DEMANGLE_DEMANGLE_H

#include <stddef.h>

/* Option bits.  */
#define DEMANGLE_OPT_PARAMS 0x1        /* Read and print function parameters.  */
#define DEMANGLE_OPT_JAVA 0x4          /* Java names and spellings.  */
#define DEMANGLE_OPT_VERBOSE 0x8       /* Full forms of the standard abbreviations.  */
#define DEMANGLE_OPT_TYPES 0x10        /* Accept a bare type.  */
#define DEMANGLE_OPT_RETURN_LAST 0x20  /* Return type after the parameters.  */
#define DEMANGLE_OPT_NO_RETURN 0x40    /* No return type printed.  */
#define DEMANGLE_OPT_NO_LIMITS 0x40000 /* No input-length limit.  */

/* Style values a caller may or into the options; they change nothing.  */
enum demangling_styles
{
  zub_v3_demangling = 0x4000
};

/* Kinds of constructors and destructors; 0 means none.  */
enum zub_v3_ctor_kinds
{
  zub_v3_complete_object_ctor = 1,
  zub_v3_base_object_ctor = 2,
  zub_v3_complete_object_allocating_ctor = 3,
  zub_v3_unified_ctor = 4,
  zub_v3_object_ctor_group = 5
};

enum zub_v3_dtor_kinds
{
  zub_v3_deleting_dtor = 1,
  zub_v3_complete_object_dtor = 2,
  zub_v3_base_object_dtor = 3,
  zub_v3_unified_dtor = 4,
  zub_v3_object_dtor_group = 5
};

/* The kinds of components of a parse tree.  */
enum demangle_component_type
{
#define DEMANGLE_COMPONENT(kind, operands) DEMANGLE_COMPONENT_##kind,
#include "demangle/components.def"
#undef DEMANGLE_COMPONENT
};

/* One operator of the mangling.  */
struct demangle_operator_info
{
  const char *code; /* The two-letter mangled code.  */
  const char *name; /* The printed text.  */
  int len;          /* Length of NAME, a trailing blank included.  */
  int args;         /* Number of operands.  */
};

/* How a literal of a builtin type prints.  */
enum d_builtin_type_print
{
  D_PRINT_DEFAULT,
  D_PRINT_INT,
  D_PRINT_UNSIGNED,
  D_PRINT_LONG,
  D_PRINT_UNSIGNED_LONG,
  D_PRINT_LONG_LONG,
  D_PRINT_UNSIGNED_LONG_LONG,
  D_PRINT_BOOL,
  D_PRINT_FLOAT,
  D_PRINT_VOID
};

/* One builtin type.  */
struct demangle_builtin_type_info
{
  const char *name;
  int len;
  const char *java_name;
  int java_len;
  enum d_builtin_type_print print;
};

/* One node of the parse tree.  */
struct demangle_component
{
  enum demangle_component_type type;
  /* How many prints of this node are active right now.  */
  int d_printing;
  union
  {
    struct
    {
      const char *s;
      int len;
    } s_name;
    struct
    {
      const struct demangle_operator_info *op;
    } s_operator;
    struct
    {
      int args;
      struct demangle_component *name;
    } s_extended_operator;
    struct
    {
      struct demangle_component *length;
      short accum;
      short sat;
    } s_fixed;
    struct
    {
      enum zub_v3_ctor_kinds kind;
      struct demangle_component *name;
    } s_ctor;
    struct
    {
      enum zub_v3_dtor_kinds kind;
      struct demangle_component *name;
    } s_dtor;
    struct
    {
      const struct demangle_builtin_type_info *type;
    } s_builtin;
    struct
    {
      const char *string;
      int len;
    } s_string;
    struct
    {
      long number;
    } s_number;
    struct
    {
      int character;
    } s_character;
    struct
    {
      struct demangle_component *left;
      struct demangle_component *right;
    } s_binary;
    struct
    {
      struct demangle_component *sub;
      int num;
    } s_unary_num;
  } u;
};

/* The parse state of one call.  */
struct d_info
{
  const char *s;    /* Start of the mangled text.  */
  const char *send; /* One past its last character.  */
  int options;
  const char *n; /* Read position.  */
  struct demangle_component *comps;
  int next_comp;
  int num_comps;
  struct demangle_component **subs; /* The substitution table.  */
  int next_sub;
  int num_subs;
  /* The last source name or standard-substitution name; constructors and
     destructors are named after it.  */
  struct demangle_component *last_name;
  int expansion; /* Estimate of how much longer the text gets.  */
  int is_expression;
  int is_conversion;
  unsigned int recursion_level; /* Depth of nested function types.  */
  /* Bounds on the work of one parse, so that no input makes it overflow
     the stack or run for long: the depth of the recursive routines, and
     how many times they were entered.  */
  int nesting;
  unsigned long steps;
  unsigned long step_budget;
  /* Of the components in the pool: the TEMPLATEs, and the REFERENCEs and
     RVALUE_REFERENCEs of a TEMPLATE_PARAM.  The printer sizes its arrays
     from them.  d_make_comp, the one maker of those kinds, counts them,
     and a rewind restores them with the pool.  */
  int num_templates;
  int num_template_param_refs;
};

/* Receives one piece of the printed text; the byte after it is a NUL.  */
typedef void (*demangle_callbackref) (const char *, size_t, void *);

/* The demangled text of MANGLED from malloc, or null.  */
char *cplus_demangle_v3 (const char *mangled, int options);
/* The same through CALLBACK; 1 on success, 0 on failure.  */
int cplus_demangle_v3_callback (const char *mangled, int options,
                                demangle_callbackref callback, void *opaque);

/* The two above for Java names (options PARAMS, JAVA and RETURN_LAST).  */
char *java_demangle_v3 (const char *mangled);
int java_demangle_v3_callback (const char *mangled,
                               demangle_callbackref callback, void *opaque);

/* Print a tree that the caller built.  */
char *cplus_demangle_print (int options, struct demangle_component *dc,
                            int estimate, size_t *allocated);
int cplus_demangle_print_callback (int options, struct demangle_component *dc,
                                   demangle_callbackref callback,
                                   void *opaque);

/* Parse state and the two parsers a caller may drive itself; the caller
   supplies COMPS (2 * LEN entries) and SUBS (LEN entries).  */
void cplus_demangle_init_info (const char *mangled, int options, size_t len,
                               struct d_info *di);
struct demangle_component *cplus_demangle_mangled_name (struct d_info *di,
                                                        int top_level);
struct demangle_component *cplus_demangle_type (struct d_info *di);

/* Fill a component the caller owns; 1 on success, 0 for bad arguments.  */
int cplus_demangle_fill_name (struct demangle_component *p, const char *s,
                              int len);
int cplus_demangle_fill_extended_operator (struct demangle_component *p,
                                           int args,
                                           struct demangle_component *name);
int cplus_demangle_fill_ctor (struct demangle_component *p,
                              enum zub_v3_ctor_kinds kind,
                              struct demangle_component *name);
int cplus_demangle_fill_dtor (struct demangle_component *p,
                              enum zub_v3_dtor_kinds kind,
                              struct demangle_component *name);

/* The kind of constructor or destructor NAME mangles, or 0.  */
enum zub_v3_ctor_kinds is_zub_v3_mangled_ctor (const char *name);
enum zub_v3_dtor_kinds is_zub_v3_mangled_dtor (const char *name);

/* The operators sorted by code, then an end row of nulls.  */
extern const struct demangle_operator_info cplus_demangle_operators[];
/* The builtin types.  */
extern const struct demangle_builtin_type_info cplus_demangle_builtin_types[];

#endif /* XOL_DEMANGLE_DEMANGLE_H */
