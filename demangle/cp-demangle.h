/* Demangler internals shared by the parser, the printer and their tests.  */

#ifndef XOL_DEMANGLE_CP_DEMANGLE_H
#define XOL_DEMANGLE_CP_DEMANGLE_H

#include <stddef.h>
#include <stdlib.h>

#include "demangle/demangle.h"

/* Number of component kinds, of operators (end row excluded) and of
   builtin types.  */
#define D_COMPONENT_KINDS 81
#define D_OPERATOR_COUNT 67
#define D_BUILTIN_TYPE_COUNT 34

/* Inputs of at most this many characters are demangled without
   DEMANGLE_OPT_NO_LIMITS, with the pool and table in the caller's frame.  */
#define D_MAX_INPUT_LENGTH 1024
/* Depth of the parser's recursive routines beyond which a parse fails,
   whatever the options.  */
#define D_MAX_NESTING 2048
/* Nested function types allowed without DEMANGLE_OPT_NO_LIMITS.  */
#define D_MAX_FUNCTION_NESTING 2048
/* Depth of nested d_print_comp calls beyond which a print fails.  */
#define D_MAX_PRINT_RECURSION 1024
/* The two bounds on the work of one print.  Substitutions let a short
   name stand for a text that doubles with each step, so the printed text
   and the time it takes can be exponential in the input: a name of a few
   hundred characters can stand for gigabytes.  No real name comes near
   either bound; a print that passes one fails, within a fraction of a
   second and some tens of megabytes.  */
/* Bytes of printed text (handed to the callback) beyond which a print
   fails.  */
#define D_PRINT_MAX_OUTPUT (64UL * 1024 * 1024)
/* Component visits (prints of a component and steps of the pack
   searches) beyond which a print fails: it also bounds the time of a
   print whose text stays short.  */
#define D_PRINT_MAX_VISITS (1UL << 28)
/* Depth limit of the walks over a finished tree.  */
#define D_MAX_WALK_DEPTH 2048

/* Heap use goes through these, so that a test build of the unit can make
   them fail.  */
#ifndef DEMANGLE_MALLOC
#define DEMANGLE_MALLOC malloc
#define DEMANGLE_REALLOC realloc
#define DEMANGLE_FREE free
#endif

static inline void *
d_malloc (size_t size)
{
  return DEMANGLE_MALLOC (size);
}

static inline void *
d_realloc (void *p, size_t size)
{
  return DEMANGLE_REALLOC (p, size);
}

static inline void
d_free (void *p)
{
  DEMANGLE_FREE (p);
}

/* Character classes of the mangling, independent of the locale.  */
static inline int
d_is_digit (int c)
{
  return c >= '0' && c <= '9';
}

static inline int
d_is_lower (int c)
{
  return c >= 'a' && c <= 'z';
}

static inline int
d_is_upper (int c)
{
  return c >= 'A' && c <= 'Z';
}

/* The operands of a binary component.  */
#define d_left(dc) ((dc)->u.s_binary.left)
#define d_right(dc) ((dc)->u.s_binary.right)

/* Rows of the builtin types that the parser and printer name.  */
#define D_BUILTIN_ROW_INT ('i' - 'a')
#define D_BUILTIN_ROW_D_FIRST 26

/* Whether OP is one of the four named casts.  */
static inline int
op_is_new_cast (const demangle_component *op)
{
  if (op->type != DEMANGLE_COMPONENT_OPERATOR)
    return 0;
  const char *code = op->u.s_operator.op->code;
  return (code[1] == 'c'
          && (code[0] == 's' || code[0] == 'd' || code[0] == 'c'
              || code[0] == 'r'));
}

/* A position the parser can rewind to.  */
struct d_info_checkpoint
{
  const char *n;
  int next_comp;
  int next_sub;
  int expansion;
  struct demangle_component *last_name;
  int num_templates;
  int num_template_param_refs;
};

/* Makers.  Each returns null when the pool is full or an argument is
   invalid, and passes a null operand upward as a null result.  */
struct demangle_component *d_make_empty (struct d_info *di);
struct demangle_component *d_make_comp (struct d_info *di,
                                        enum demangle_component_type type,
                                        struct demangle_component *left,
                                        struct demangle_component *right);
struct demangle_component *d_make_name (struct d_info *di, const char *s,
                                        int len);
struct demangle_component *d_make_sub (struct d_info *di, const char *name,
                                       int len);
struct demangle_component *
d_make_builtin_type (struct d_info *di,
                     const struct demangle_builtin_type_info *type);
struct demangle_component *
d_make_operator (struct d_info *di, const struct demangle_operator_info *op);
struct demangle_component *
d_make_extended_operator (struct d_info *di, int args,
                          struct demangle_component *name);
struct demangle_component *d_make_ctor (struct d_info *di,
                                        enum zub_v3_ctor_kinds kind,
                                        struct demangle_component *name);
struct demangle_component *d_make_dtor (struct d_info *di,
                                        enum zub_v3_dtor_kinds kind,
                                        struct demangle_component *name);
struct demangle_component *d_make_template_param (struct d_info *di, long i);
struct demangle_component *d_make_function_param (struct d_info *di, long i);
struct demangle_component *d_make_default_arg (struct d_info *di, int num,
                                               struct demangle_component *sub);
struct demangle_component *d_make_character (struct d_info *di, int c);
struct demangle_component *d_make_demangle_mangled_name (struct d_info *di,
                                                         const char *s);
struct demangle_component *d_number_component (struct d_info *di);

/* The substitution table and the one rewind.  */
int d_add_substitution (struct d_info *di, struct demangle_component *dc);
void d_checkpoint (struct d_info *di, struct d_info_checkpoint *checkpoint);
void d_backtrack (struct d_info *di, struct d_info_checkpoint *checkpoint);

/* Parser routines.  */
int d_number (struct d_info *di);
int d_compact_number (struct d_info *di);
struct demangle_component *d_encoding (struct d_info *di, int top_level);
struct demangle_component *d_special_name (struct d_info *di);
struct demangle_component *d_name (struct d_info *di);
struct demangle_component *d_nested_name (struct d_info *di);
struct demangle_component *d_prefix (struct d_info *di);
struct demangle_component *d_local_name (struct d_info *di);
struct demangle_component *d_unqualified_name (struct d_info *di);
struct demangle_component *d_source_name (struct d_info *di);
struct demangle_component *d_template_param (struct d_info *di);
struct demangle_component *d_substitution (struct d_info *di, int prefix);
struct demangle_component *d_template_args (struct d_info *di);
struct demangle_component *d_template_arg (struct d_info *di);
struct demangle_component *d_expression (struct d_info *di);
struct demangle_component *d_expr_primary (struct d_info *di);
struct demangle_component *d_operator_name (struct d_info *di);
struct demangle_component *d_bare_function_type (struct d_info *di,
                                                 int has_return_type);

/* cplus_demangle_print_callback for the tree DC that the parse DI built,
   with the printer's arrays sized from DI's counts instead of walks over
   the tree.  */
int d_print_parsed_callback (int options, struct demangle_component *dc,
                             const struct d_info *di,
                             demangle_callbackref callback, void *opaque);

/* Tests on a built name.  */
int is_fnqual_component_type (enum demangle_component_type type);
int has_return_type (struct demangle_component *dc);
int is_ctor_dtor_or_conversion (struct demangle_component *dc);

/* The name of a component kind ("QUAL_NAME"), or null for a bad value.  */
const char *d_component_kind_name (int type);

/* Write a one-line dump of the tree DC into BUF (SIZE bytes, NUL
   terminated); a shared component is dumped where each parent reaches it.
   Returns 1 when the whole dump fitted, else 0.  */
int d_dump_tree (const struct demangle_component *dc, char *buf, size_t size);

#endif /* XOL_DEMANGLE_CP_DEMANGLE_H */
