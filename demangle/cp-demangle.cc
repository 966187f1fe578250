/* Demangler for C++ symbol names mangled by the Itanium C++ ABI.

   A recursive-descent parser builds a tree of components from a fixed
   pool; a printer walks the tree and hands the text out in pieces through
   a callback; the printer lives in cp-demangle-print.cc.  The unit uses
   the C library only: it runs inside the internal-error report, where
   nothing else may be trusted.  */

#include "demangle/cp-demangle.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ------------------------------------------------------------------ */
/* Tables.                                                             */

constexpr demangle_operator_info cplus_demangle_operators[] = {
#define DEMANGLE_OPERATOR(code, name, args) \
  { code, name, (int) sizeof (name) - 1, args },
#include "demangle/operators.def"
#undef DEMANGLE_OPERATOR
  { nullptr, nullptr, 0, 0 }
};

// The extra row is the closing one of nulls, which D_OPERATOR_COUNT leaves out. d_operator_name
// searches the first D_OPERATOR_COUNT rows, so it does not come to the row whose code is null.
static_assert (sizeof cplus_demangle_operators
                   / sizeof cplus_demangle_operators[0]
               == D_OPERATOR_COUNT + 1);

/* The search for an operator halves the table, so the codes must be in
   strictly increasing byte order.  */
static constexpr bool
d_operators_sorted ()
{
  // Comparing each row with the one before it is enough: the order is transitive, so ordered
  // neighbours make an ordered table. Two equal codes fail the test as well, because the
  // comparison is strict.
  for (int i = 1; i < D_OPERATOR_COUNT; i++)
    {
      const char *a = cplus_demangle_operators[i - 1].code;
      const char *b = cplus_demangle_operators[i].code;
      // The bytes are taken as unsigned here because d_operator_name compares them that way. Where
      // plain char is signed, a byte above 127 would otherwise sort below the letters in one place
      // and above them in the other.
      unsigned a0 = (unsigned char) a[0], a1 = (unsigned char) a[1];
      unsigned b0 = (unsigned char) b[0], b1 = (unsigned char) b[1];
      // The search looks at two characters, so two codes that differ in a third would be the same
      // to it.
      if (a[2] != '\0' || b[2] != '\0')
        return false;
      if (!(a0 < b0 || (a0 == b0 && a1 < b1)))
        return false;
    }
  return true;
}

// This runs at compile time: a row put in the wrong place in operators.def stops the build instead
// of making a few operators impossible to find.
static_assert (d_operators_sorted ());

// cplus_demangle_type finds a row by position, not by search: rows 0 to 25 stand for the letters a
// to z, so 'i' is row 8. A letter that is no builtin must still hold its place with
// DEMANGLE_BUILTIN_NONE, whose null name makes d_make_builtin_type refuse it. The rows for the
// two-letter D codes begin at D_BUILTIN_ROW_D_FIRST.
constexpr demangle_builtin_type_info cplus_demangle_builtin_types[] = {
#define DEMANGLE_BUILTIN(code, name, java_name, print) \
  { name, (int) sizeof (name) - 1, java_name, (int) sizeof (java_name) - 1, \
    print },
#define DEMANGLE_BUILTIN_NONE(code) { nullptr, 0, nullptr, 0, D_PRINT_DEFAULT },
#include "demangle/builtin-types.def"
#undef DEMANGLE_BUILTIN
#undef DEMANGLE_BUILTIN_NONE
};

// There is no closing row here, unlike in the operator table. Nothing walks this table to an end
// mark, so an index must be in range before it is used.
static_assert (sizeof cplus_demangle_builtin_types
                   / sizeof cplus_demangle_builtin_types[0]
               == D_BUILTIN_TYPE_COUNT);

/* The builtin rows of the codes D f, d, e, h, u, s, i, n, in that order.  */
static const char d_builtin_d_codes[] = "fdehusin";

// One abbreviation that follows an "S". d_substitution picks the simple or the full text,
// depending on the options and on what comes next in the name. The lengths leave out the closing
// NUL.
struct d_standard_sub_info
{
  char code;
  const char *simple_expansion;
  int simple_len;
  const char *full_expansion;
  int full_len;
  // The name that a constructor or destructor right after this abbreviation takes. It is null
  // where the row gives an empty string, and last_name then stays as it was.
  const char *set_last_name;
  int set_last_name_len;
};

static const d_standard_sub_info standard_subs[] = {
#define DEMANGLE_STANDARD_SUB(code, simple, full, last) \
  { code, simple, (int) sizeof (simple) - 1, full, (int) sizeof (full) - 1, \
    sizeof (last) > 1 ? last : nullptr, (int) sizeof (last) - 1 },
#include "demangle/standard-subs.def"
#undef DEMANGLE_STANDARD_SUB
};

/* What d_make_comp requires of the operands of each kind.  */
enum d_operand_rule
{
  // These kinds keep their data in fields of their own, not in the left and right links.
  // d_make_comp refuses them, so they have to be built by their own maker or from d_make_empty.
  D_OPERANDS_OWN,
  D_OPERANDS_BOTH,
  D_OPERANDS_LEFT,
  D_OPERANDS_RIGHT,
  D_OPERANDS_NONE
};

// The kind is the index. This table, d_kind_names and the numbering of the kinds must stay in
// step, and a new kind goes into components.def so that the tables here follow it.
static const unsigned char d_operand_rules[] = {
#define DEMANGLE_COMPONENT(kind, operands) D_OPERANDS_##operands,
#include "demangle/components.def"
#undef DEMANGLE_COMPONENT
};

// An entry is one byte, so the size in bytes is the number of rows.
static_assert (sizeof d_operand_rules == D_COMPONENT_KINDS);
/* Spot checks of the numbering.  */
static_assert (DEMANGLE_COMPONENT_NAME == 0);
// The numbers pin a few places in the list. A kind added or removed ahead of one of them shifts
// it, and the build then stops here.
static_assert (DEMANGLE_COMPONENT_SUB_STD == 24);
static_assert (DEMANGLE_COMPONENT_BUILTIN_TYPE == 39);
static_assert (DEMANGLE_COMPONENT_TPARM_OBJ == 48);
static_assert (DEMANGLE_COMPONENT_LITERAL_NEG == 62);
static_assert (DEMANGLE_COMPONENT_LAMBDA == 70);
static_assert (DEMANGLE_COMPONENT_THROW_SPEC == D_COMPONENT_KINDS - 1);

static const char *const d_kind_names[] = {
#define DEMANGLE_COMPONENT(kind, operands) #kind,
#include "demangle/components.def"
#undef DEMANGLE_COMPONENT
};

// Takes a plain int so that a damaged or unset type can be passed in; outside the range it gives
// null, which d_dump uses to stop at a bad node.
const char *
d_component_kind_name (int type)
{
  if (type < 0 || type >= D_COMPONENT_KINDS)
    return nullptr;
  return d_kind_names[type];
}

/* ------------------------------------------------------------------ */
/* Reading the text.                                                   */

/* The text ends with a NUL, which no production accepts; taking the
   next character there does not move the position.  */

static inline char
d_peek_char (const d_info *di)
{
  return *di->n;
}

// The test of the first character keeps the read inside the text: at the end, n[1] would lie
// beyond the NUL.
static inline char
d_peek_next_char (const d_info *di)
{
  return di->n[0] == '\0' ? '\0' : di->n[1];
}

// Does no bounds check. A caller must already have looked at the characters it steps over, or have
// compared the distance with send as d_identifier does.
static inline void
d_advance (d_info *di, int i)
{
  di->n += i;
}

// Consumes the character only on a match, so a failed test leaves the position for the next
// alternative. C must not be NUL, since a match would then step over the end of the text.
static inline int
d_check_char (d_info *di, char c)
{
  if (*di->n != c)
    return 0;
  di->n++;
  return 1;
}

// Because the position stays on the NUL, a caller may read twice in a row, as d_operator_name
// does, without passing the end.
static inline char
d_next_char (d_info *di)
{
  char c = *di->n;
  if (c != '\0')
    di->n++;
  return c;
}

static inline const char *
d_str (const d_info *di)
{
  return di->n;
}

/* Every recursive routine of the parser enters through this guard: it
   bounds the depth of the recursion, whatever the options, and the number
   of entries, which re-reading after a rewind could make exponential.  */
struct d_nest_guard
{
  // The destructor lowers the count on every way out of the routine, so the many early returns of
  // the parser need no cleanup of their own. Copying is deleted because a copy would lower the
  // count twice.
  d_info *di;
  explicit d_nest_guard (d_info *d) : di (d) { di->nesting++; }
  ~d_nest_guard () { di->nesting--; }
  d_nest_guard (const d_nest_guard &) = delete;
  d_nest_guard &operator= (const d_nest_guard &) = delete;
};

// To be called once the d_nest_guard of the same routine exists, so that the level just entered is
// counted. A zero must be passed on as a failed parse.
static inline int
d_step (d_info *di)
{
  if (di->nesting > D_MAX_NESTING)
    return 0;
  // The steps only go up: neither leaving a routine nor d_backtrack gives any back. Text that is
  // read again after a rewind is therefore charged again, and this is what bounds the total work.
  if (++di->steps > di->step_budget)
    return 0;
  return 1;
}

/* ------------------------------------------------------------------ */
/* Parse state, makers and filling.                                    */

void
cplus_demangle_init_info (const char *mangled, int options, size_t len,
                          d_info *di)
{
  // The text is not copied. Name components point straight into it, so it must outlive the tree
  // and the printing.
  di->s = mangled;
  di->send = mangled + len;
  di->options = options;
  di->n = mangled;
  di->comps = nullptr;
  di->next_comp = 0;
  // Two components per character and one substitution per character. A name of 10 characters gets
  // 20 and 10. Lengths that do not fit are clamped here, and d_parse_storage_attach later notices
  // the clamp by comparing the counts with the length.
  di->num_comps = len > (size_t) INT_MAX / 2 ? INT_MAX : (int) (2 * len);
  di->subs = nullptr;
  di->next_sub = 0;
  di->num_subs = len > (size_t) INT_MAX ? INT_MAX : (int) len;
  di->last_name = nullptr;
  // A running estimate of how much the text grows. It is signed because some constructs lower it,
  // for example a (void) list that prints as nothing.
  di->expansion = 0;
  di->is_expression = 0;
  di->is_conversion = 0;
  di->recursion_level = 0;
  di->nesting = 0;
  di->steps = 0;
  di->num_templates = 0;
  di->num_template_param_refs = 0;
  /* A parse reads each character a bounded number of times; the budget
     leaves room for the rewinds of conversion names in real symbols.  */
  size_t budget_len = len > ((size_t) -1 - 1024) / 32 ? ((size_t) -1 - 1024) / 32 : len;
  // A name of 10 characters may take 32 * 10 + 1024 = 1344 steps. The length was cut beforehand so
  // that this product and sum cannot wrap.
  di->step_budget = (unsigned long) (32 * budget_len + 1024);
}

// The kinds that qualify a whole function rather than a type. Their left link holds what they
// qualify, so d_encoding and has_return_type can peel them off by following d_left.
int
is_fnqual_component_type (enum demangle_component_type type)
{
  switch (type)
    {
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
    case DEMANGLE_COMPONENT_CONST_THIS:
    case DEMANGLE_COMPONENT_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_TRANSACTION_SAFE:
    case DEMANGLE_COMPONENT_NOEXCEPT:
    case DEMANGLE_COMPONENT_THROW_SPEC:
      return 1;
    default:
      return 0;
    }
}

// Accepts a null P, so a maker can hand over the result of d_make_empty unchecked and see an
// exhausted pool as an ordinary failure. S is kept as a pointer with a length and need not end
// with a NUL.
int
cplus_demangle_fill_name (demangle_component *p, const char *s, int len)
{
  if (p == nullptr || s == nullptr || len <= 0)
    return 0;
  p->d_printing = 0;
  p->type = DEMANGLE_COMPONENT_NAME;
  p->u.s_name.s = s;
  p->u.s_name.len = len;
  return 1;
}

int
cplus_demangle_fill_extended_operator (demangle_component *p, int args,
                                       demangle_component *name)
{
  if (p == nullptr || args < 0 || name == nullptr)
    return 0;
  p->d_printing = 0;
  p->type = DEMANGLE_COMPONENT_EXTENDED_OPERATOR;
  p->u.s_extended_operator.args = args;
  p->u.s_extended_operator.name = name;
  return 1;
}

int
cplus_demangle_fill_ctor (demangle_component *p, enum zub_v3_ctor_kinds kind,
                          demangle_component *name)
{
  // The kind is compared as an int against both ends of the enumeration, so a value cast from
  // elsewhere is refused and the component is left untouched.
  if (p == nullptr || name == nullptr || (int) kind < zub_v3_complete_object_ctor
      || (int) kind > zub_v3_object_ctor_group)
    return 0;
  p->d_printing = 0;
  p->type = DEMANGLE_COMPONENT_CTOR;
  p->u.s_ctor.kind = kind;
  p->u.s_ctor.name = name;
  return 1;
}

int
cplus_demangle_fill_dtor (demangle_component *p, enum zub_v3_dtor_kinds kind,
                          demangle_component *name)
{
  if (p == nullptr || name == nullptr || (int) kind < zub_v3_deleting_dtor
      || (int) kind > zub_v3_object_dtor_group)
    return 0;
  p->d_printing = 0;
  p->type = DEMANGLE_COMPONENT_DTOR;
  p->u.s_dtor.kind = kind;
  p->u.s_dtor.name = name;
  return 1;
}

// Takes the next entry of the pool. Entries are not freed one by one: d_backtrack lowers next_comp
// and they are handed out again, which is why the links are cleared here. The type is not set, so
// the caller must do that before the component is used.
demangle_component *
d_make_empty (d_info *di)
{
  // An exhausted pool is a failed parse, not an error of its own; the null travels up through the
  // makers.
  if (di->next_comp >= di->num_comps)
    return nullptr;
  demangle_component *p = &di->comps[di->next_comp];
  p->d_printing = 0;
  p->u.s_binary.left = nullptr;
  p->u.s_binary.right = nullptr;
  ++di->next_comp;
  return p;
}

// The general maker for kinds that have a left and a right link. Callers nest parse calls straight
// into its arguments and rely on it to turn a null from a required operand into a null result, so
// the table row of a kind decides which failures are noticed here.
demangle_component *
d_make_comp (d_info *di, enum demangle_component_type type,
             demangle_component *left, demangle_component *right)
{
  if ((int) type < 0 || (int) type >= D_COMPONENT_KINDS)
    return nullptr;
  // The operands are checked before the pool is touched, so a refused component costs no entry.
  switch (d_operand_rules[type])
    {
    case D_OPERANDS_OWN:
      return nullptr;
    case D_OPERANDS_BOTH:
      if (left == nullptr || right == nullptr)
        return nullptr;
      break;
    case D_OPERANDS_LEFT:
      if (left == nullptr)
        return nullptr;
      break;
    case D_OPERANDS_RIGHT:
      if (right == nullptr)
        return nullptr;
      break;
    default:
      break;
    }
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = type;
      p->u.s_binary.left = left;
      p->u.s_binary.right = right;
      // The two counts go up only when a component was really made, and d_backtrack takes them
      // back with the rest. The rows of the two reference kinds must refuse a null left operand,
      // because its type is read here.
      if (type == DEMANGLE_COMPONENT_TEMPLATE)
        di->num_templates++;
      else if ((type == DEMANGLE_COMPONENT_REFERENCE
                || type == DEMANGLE_COMPONENT_RVALUE_REFERENCE)
               && left->type == DEMANGLE_COMPONENT_TEMPLATE_PARAM)
        di->num_template_param_refs++;
    }
  return p;
}

// An empty name is refused, so a caller that may have no text must deal with that itself.
demangle_component *
d_make_name (d_info *di, const char *s, int len)
{
  if (s == nullptr || len <= 0)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  // If the pool is empty, p is null and the fill function reports it.
  if (!cplus_demangle_fill_name (p, s, len))
    return nullptr;
  return p;
}

demangle_component *
d_make_sub (d_info *di, const char *name, int len)
{
  if (name == nullptr || len <= 0)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = DEMANGLE_COMPONENT_SUB_STD;
      p->u.s_string.string = name;
      p->u.s_string.len = len;
    }
  return p;
}

// A row made by DEMANGLE_BUILTIN_NONE has a null name and ends here, so a letter without a builtin
// type cannot get into the tree.
demangle_component *
d_make_builtin_type (d_info *di, const demangle_builtin_type_info *type)
{
  if (type == nullptr || type->name == nullptr)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = DEMANGLE_COMPONENT_BUILTIN_TYPE;
      p->u.s_builtin.type = type;
    }
  return p;
}

demangle_component *
d_make_operator (d_info *di, const demangle_operator_info *op)
{
  if (op == nullptr || op->code == nullptr)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = DEMANGLE_COMPONENT_OPERATOR;
      p->u.s_operator.op = op;
    }
  return p;
}

demangle_component *
d_make_extended_operator (d_info *di, int args, demangle_component *name)
{
  if (args < 0 || name == nullptr)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (!cplus_demangle_fill_extended_operator (p, args, name))
    return nullptr;
  return p;
}

demangle_component *
d_make_ctor (d_info *di, enum zub_v3_ctor_kinds kind,
             demangle_component *name)
{
  // The same test stands in the fill function. Repeating it before d_make_empty keeps a bad kind
  // or a missing class name from using up a pool entry.
  if (name == nullptr || (int) kind < zub_v3_complete_object_ctor
      || (int) kind > zub_v3_object_ctor_group)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (!cplus_demangle_fill_ctor (p, kind, name))
    return nullptr;
  return p;
}

demangle_component *
d_make_dtor (d_info *di, enum zub_v3_dtor_kinds kind,
             demangle_component *name)
{
  if (name == nullptr || (int) kind < zub_v3_deleting_dtor
      || (int) kind > zub_v3_object_dtor_group)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (!cplus_demangle_fill_dtor (p, kind, name))
    return nullptr;
  return p;
}

demangle_component *
d_make_template_param (d_info *di, long i)
{
  if (i < 0)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = DEMANGLE_COMPONENT_TEMPLATE_PARAM;
      p->u.s_number.number = i;
    }
  return p;
}

demangle_component *
d_make_function_param (d_info *di, long i)
{
  if (i < 0)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = DEMANGLE_COMPONENT_FUNCTION_PARAM;
      p->u.s_number.number = i;
    }
  return p;
}

demangle_component *
d_make_default_arg (d_info *di, int num, demangle_component *sub)
{
  if (num < 0 || sub == nullptr)
    return nullptr;
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = DEMANGLE_COMPONENT_DEFAULT_ARG;
      p->u.s_unary_num.num = num;
      p->u.s_unary_num.sub = sub;
    }
  return p;
}

demangle_component *
d_make_character (d_info *di, int c)
{
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = DEMANGLE_COMPONENT_CHARACTER;
      p->u.s_character.character = c;
    }
  return p;
}

// The number is stored as read. Overflow gives -1 from d_number, and this function does not tell
// that apart from a written "n1".
demangle_component *
d_number_component (d_info *di)
{
  demangle_component *p = d_make_empty (di);
  if (p != nullptr)
    {
      p->type = DEMANGLE_COMPONENT_NUMBER;
      p->u.s_number.number = d_number (di);
    }
  return p;
}

/* The rest of the text from S, which is the read position: an encoding
   when it begins with "_Z", else one name of all of it.  */
demangle_component *
d_make_demangle_mangled_name (d_info *di, const char *s)
{
  if (s[0] != '_' || s[1] != 'Z')
    return d_make_name (di, s, (int) strlen (s));
  // The text after "_Z" is read as below the top level, so its parameters are parsed even without
  // DEMANGLE_OPT_PARAMS.
  d_advance (di, 2);
  return d_encoding (di, 0);
}

// Entries are found again by the order in which they were added, so the calls must come in the
// order in which the mangling counts its candidates. A call too many or too few shifts the meaning
// of later references. Null is refused, and callers use that to test a fresh component and record
// it in one go.
int
d_add_substitution (d_info *di, demangle_component *dc)
{
  if (dc == nullptr || di->next_sub >= di->num_subs)
    return 0;
  di->subs[di->next_sub] = dc;
  ++di->next_sub;
  return 1;
}

/* The rewind also restores last_name: a name read by what is discarded
   lives in pool entries that will be reused.  */
void
d_checkpoint (d_info *di, d_info_checkpoint *checkpoint)
{
  // The step count is left out on purpose of the budget: a rewind must not refund work. The
  // expression and conversion flags and the nesting are left out too, since the routines that
  // change them put them back before they return.
  checkpoint->n = di->n;
  checkpoint->next_comp = di->next_comp;
  checkpoint->next_sub = di->next_sub;
  checkpoint->expansion = di->expansion;
  checkpoint->last_name = di->last_name;
  checkpoint->num_templates = di->num_templates;
  checkpoint->num_template_param_refs = di->num_template_param_refs;
}

// Components and substitutions made since the checkpoint are dropped by lowering the counters.
// Pointers to them must not be used afterwards, as the same entries will be filled again.
void
d_backtrack (d_info *di, d_info_checkpoint *checkpoint)
{
  di->n = checkpoint->n;
  di->next_comp = checkpoint->next_comp;
  di->next_sub = checkpoint->next_sub;
  di->expansion = checkpoint->expansion;
  di->last_name = checkpoint->last_name;
  di->num_templates = checkpoint->num_templates;
  di->num_template_param_refs = checkpoint->num_template_param_refs;
}

/* ------------------------------------------------------------------ */
/* Tests on a built name; each follows a chain and so needs no stack.  */

int
is_ctor_dtor_or_conversion (demangle_component *dc)
{
  // In a qualified or local name the last part decides, so the walk goes right: for A::B::~B it
  // passes the outer name and finds the destructor at once.
  for (;;)
    {
      if (dc == nullptr)
        return 0;
      switch (dc->type)
        {
        case DEMANGLE_COMPONENT_QUAL_NAME:
        case DEMANGLE_COMPONENT_LOCAL_NAME:
          dc = d_right (dc);
          break;
        case DEMANGLE_COMPONENT_CTOR:
        case DEMANGLE_COMPONENT_DTOR:
        case DEMANGLE_COMPONENT_CONVERSION:
          return 1;
        default:
          return 0;
        }
    }
}

// Tells whether the function type that follows a name begins with a return type. Template
// functions have one, plain functions do not: in "_Z1fIiEvT_" the "v" is the return type, while in
// "_Z1fv" it is the parameter list. Constructors, destructors and conversions have none even as
// templates.
int
has_return_type (demangle_component *dc)
{
  for (;;)
    {
      if (dc == nullptr)
        return 0;
      // For a local name the entity on the right is the function in question, not the one that
      // encloses it.
      if (dc->type == DEMANGLE_COMPONENT_LOCAL_NAME)
        dc = d_right (dc);
      else if (dc->type == DEMANGLE_COMPONENT_TEMPLATE)
        return !is_ctor_dtor_or_conversion (d_left (dc));
      else if (is_fnqual_component_type (dc->type))
        dc = d_left (dc);
      else
        return 0;
    }
}

/* ------------------------------------------------------------------ */
/* Encodings and names.                                                */

static demangle_component *d_clone_suffix (d_info *di,
                                           demangle_component *encoding);
static int d_call_offset (d_info *di, int c);
static int d_discriminator (d_info *di);
static demangle_component *d_ctor_dtor_name (d_info *di);
static demangle_component *d_lambda (d_info *di);
static demangle_component *d_unnamed_type (d_info *di);
static demangle_component *d_abi_tags (d_info *di, demangle_component *dc);
static demangle_component *d_java_resource (d_info *di);
static demangle_component *d_template_args_1 (d_info *di);
static demangle_component *d_parmlist (d_info *di);
static demangle_component *d_expression_1 (d_info *di);
static demangle_component **d_cv_qualifiers (d_info *di,
                                             demangle_component **pret,
                                             int member_fn);

// With TOP_LEVEL the full "_Z" is demanded. Below it, as in a literal of d_expr_primary, the
// underscore may be missing and "Z" alone is accepted.
demangle_component *
cplus_demangle_mangled_name (d_info *di, int top_level)
{
  if (!d_check_char (di, '_') && top_level)
    return nullptr;
  if (!d_check_char (di, 'Z'))
    return nullptr;
  demangle_component *p = d_encoding (di, top_level);

  /* Clone suffixes such as .isra.0 or .cold follow a whole function.  */
  if (top_level && (di->options & DEMANGLE_OPT_PARAMS) != 0)
    while (p != nullptr && d_peek_char (di) == '.'
           && (d_is_lower (d_peek_next_char (di))
               || d_peek_next_char (di) == '_'
               || d_is_digit (d_peek_next_char (di))))
      p = d_clone_suffix (di, p);
  // More than one suffix nests: "f.part.1.cold" ends as a clone of a clone. The loop comes to an
  // end because its condition ensures that d_clone_suffix takes at least two characters.
  return p;
}

// Reads a name and, unless the name stands for data, the function type behind it. With TOP_LEVEL
// set and no DEMANGLE_OPT_PARAMS it stops after the name and leaves the rest of the text unread.
demangle_component *
d_encoding (d_info *di, int top_level)
{
  d_nest_guard guard (di);
  if (!d_step (di))
    return nullptr;

  char peek = d_peek_char (di);
  if (peek == 'G' || peek == 'T')
    return d_special_name (di);

  demangle_component *dc = d_name (di);
  if (dc == nullptr)
    return nullptr;

  // For "_Z1fi" this path returns just f, with the position still on the "i". d_demangle_callback
  // takes this into account and demands a fully read text only when the parameters were asked for.
  if (top_level && (di->options & DEMANGLE_OPT_PARAMS) == 0)
    {
      /* Without the parameters their qualifiers mean nothing either.  */
      while (dc != nullptr && is_fnqual_component_type (dc->type))
        dc = d_left (dc);
      // In a local name the qualifiers sit on the right part, below the local name itself, where
      // the loop above does not reach them.
      if (dc != nullptr && dc->type == DEMANGLE_COMPONENT_LOCAL_NAME)
        {
          demangle_component *dcr = d_right (dc);
          while (dcr != nullptr && is_fnqual_component_type (dcr->type))
            dcr = d_left (dcr);
          if (dcr == nullptr)
            return nullptr;
          d_right (dc) = dcr;
        }
      return dc;
    }

  peek = d_peek_char (di);
  // Nothing more, or the "E" that closes the construct around this encoding, means a variable or
  // other data: there is no function type to read.
  if (peek == '\0' || peek == 'E')
    return dc;

  // The name has to be finished first, as its shape decides how the first type after it is
  // understood.
  demangle_component *ftype = d_bare_function_type (di, has_return_type (dc));
  if (ftype == nullptr)
    return nullptr;

  /* A function local to another that is itself below the top level (as
     in a template argument) prints without its return type.  */
  if (!top_level && dc->type == DEMANGLE_COMPONENT_LOCAL_NAME
      && ftype->type == DEMANGLE_COMPONENT_FUNCTION_TYPE)
    d_left (ftype) = nullptr;

  return d_make_comp (di, DEMANGLE_COMPONENT_TYPED_NAME, dc, ftype);
}

// Handles the names that the compiler makes for itself, such as tables, thunks and guards. The
// letters choose the kind of component, and what follows is a type, a name or a whole encoding
// depending on that kind.
demangle_component *
d_special_name (d_info *di)
{
  di->expansion += 20;
  if (d_check_char (di, 'T'))
    {
      switch (d_next_char (di))
        {
        case 'V':
          di->expansion -= 5;
          return d_make_comp (di, DEMANGLE_COMPONENT_VTABLE,
                              cplus_demangle_type (di), nullptr);
        case 'T':
          di->expansion -= 10;
          return d_make_comp (di, DEMANGLE_COMPONENT_VTT,
                              cplus_demangle_type (di), nullptr);
        case 'I':
          return d_make_comp (di, DEMANGLE_COMPONENT_TYPEINFO,
                              cplus_demangle_type (di), nullptr);
        case 'S':
          return d_make_comp (di, DEMANGLE_COMPONENT_TYPEINFO_NAME,
                              cplus_demangle_type (di), nullptr);
        case 'F':
          return d_make_comp (di, DEMANGLE_COMPONENT_TYPEINFO_FN,
                              cplus_demangle_type (di), nullptr);
        case 'J':
          return d_make_comp (di, DEMANGLE_COMPONENT_JAVA_CLASS,
                              cplus_demangle_type (di), nullptr);
        case 'A':
          return d_make_comp (di, DEMANGLE_COMPONENT_TPARM_OBJ,
                              d_template_arg (di), nullptr);
        case 'H':
          return d_make_comp (di, DEMANGLE_COMPONENT_TLS_INIT, d_name (di),
                              nullptr);
        case 'W':
          return d_make_comp (di, DEMANGLE_COMPONENT_TLS_WRAPPER, d_name (di),
                              nullptr);
        case 'h':
          // The offset must be read ahead of the target even though it is not shown; "Thn16_"
          // leaves the position at the encoding of the function that the thunk calls.
          if (!d_call_offset (di, 'h'))
            return nullptr;
          return d_make_comp (di, DEMANGLE_COMPONENT_THUNK, d_encoding (di, 0),
                              nullptr);
        case 'v':
          if (!d_call_offset (di, 'v'))
            return nullptr;
          return d_make_comp (di, DEMANGLE_COMPONENT_VIRTUAL_THUNK,
                              d_encoding (di, 0), nullptr);
        case 'c':
          // Two offsets in a row, and here each one still has its own letter to read, so 0 is
          // passed.
          if (!d_call_offset (di, '\0'))
            return nullptr;
          if (!d_call_offset (di, '\0'))
            return nullptr;
          return d_make_comp (di, DEMANGLE_COMPONENT_COVARIANT_THUNK,
                              d_encoding (di, 0), nullptr);
        case 'C':
          {
            // The derived type comes first in the text but is the right operand below. The reads
            // stand in separate statements because C++ does not fix the order in which the
            // arguments of a call are evaluated.
            demangle_component *derived_type = cplus_demangle_type (di);
            int offset = d_number (di);
            if (offset < 0)
              return nullptr;
            if (!d_check_char (di, '_'))
              return nullptr;
            demangle_component *base_type = cplus_demangle_type (di);
            di->expansion += 5;
            return d_make_comp (di, DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE,
                                base_type, derived_type);
          }
        default:
          return nullptr;
        }
    }
  else if (d_check_char (di, 'G'))
    {
      switch (d_next_char (di))
        {
        case 'V':
          return d_make_comp (di, DEMANGLE_COMPONENT_GUARD, d_name (di),
                              nullptr);
        case 'R':
          {
            // The name is read in a statement of its own for the sake of order: as two arguments
            // of one call, the number could be read before it.
            demangle_component *name = d_name (di);
            return d_make_comp (di, DEMANGLE_COMPONENT_REFTEMP, name,
                                d_number_component (di));
          }
        case 'A':
          return d_make_comp (di, DEMANGLE_COMPONENT_HIDDEN_ALIAS,
                              d_encoding (di, 0), nullptr);
        case 'T':
          // The letter after "GT" is consumed whatever it is; "n" gives the one kind and other
          // letters give the other.
          switch (d_next_char (di))
            {
            case 'n':
              return d_make_comp (di, DEMANGLE_COMPONENT_NONTRANSACTION_CLONE,
                                  d_encoding (di, 0), nullptr);
            default:
              return d_make_comp (di, DEMANGLE_COMPONENT_TRANSACTION_CLONE,
                                  d_encoding (di, 0), nullptr);
            }
        case 'r':
          return d_java_resource (di);
        default:
          return nullptr;
        }
    }
  return nullptr;
}

/* One call offset, "h" number "_" or "v" number "_" number "_"; C is its
   letter when already read, else 0.  */
static int
d_call_offset (d_info *di, int c)
{
  // Example: after "Tv", the text "0_n24_" is read as 0, "_", -24, "_". The numbers are dropped,
  // but the underscores are checked, so a broken offset still fails the parse.
  if (c == '\0')
    c = d_next_char (di);
  if (c == 'h')
    d_number (di);
  else if (c == 'v')
    {
      d_number (di);
      if (!d_check_char (di, '_'))
        return 0;
      d_number (di);
    }
  else
    return 0;
  if (!d_check_char (di, '_'))
    return 0;
  return 1;
}

// Chooses the reader by the first letter. It also attaches template arguments to names that are
// not nested; a nested name deals with its own inside d_prefix, and a local name gets them through
// the d_name call for its entity.
demangle_component *
d_name (d_info *di)
{
  d_nest_guard guard (di);
  if (!d_step (di))
    return nullptr;

  char peek = d_peek_char (di);
  demangle_component *dc;
  switch (peek)
    {
    case 'N':
      return d_nested_name (di);
    case 'Z':
      return d_local_name (di);
    case 'U':
      return d_unqualified_name (di);
    case 'S':
      {
        int subst;
        if (d_peek_next_char (di) != 't')
          {
            dc = d_substitution (di, 0);
            subst = 1;
          }
        else
          {
            // Only the unqualified name moves the position here. Making the "std" component reads
            // nothing, so it does not matter which argument is evaluated first.
            d_advance (di, 2);
            dc = d_make_comp (di, DEMANGLE_COMPONENT_QUAL_NAME,
                              d_make_name (di, "std", 3),
                              d_unqualified_name (di));
            di->expansion += 3;
            subst = 0;
          }
        if (dc == nullptr)
          return nullptr;
        if (d_peek_char (di) == 'I')
          {
            /* A standard abbreviation is no candidate; an "St" name is.  */
            if (!subst && !d_add_substitution (di, dc))
              return nullptr;
            dc = d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, dc,
                              d_template_args (di));
          }
        return dc;
      }
    default:
      dc = d_unqualified_name (di);
      if (dc == nullptr)
        return nullptr;
      if (d_peek_char (di) == 'I')
        {
          /* The template name itself is a candidate, before its
             arguments.  */
          if (!d_add_substitution (di, dc))
            return nullptr;
          dc = d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, dc,
                            d_template_args (di));
        }
      return dc;
    }
}

// Reads "N", qualifiers, prefix, "E". The qualifiers come ahead of the name but wrap it in the
// tree, so an empty slot is kept for the name: "NKR1A1fE" becomes a reference qualifier over a
// const qualifier over A::f.
demangle_component *
d_nested_name (d_info *di)
{
  if (!d_check_char (di, 'N'))
    return nullptr;

  // Both ret and pret start at the same place: without qualifiers pret is &ret, and the prefix
  // becomes the result itself. With some, ret is the outermost one and pret the left link of the
  // innermost.
  demangle_component *ret = nullptr;
  demangle_component **pret = d_cv_qualifiers (di, &ret, 1);
  if (pret == nullptr)
    return nullptr;

  /* The ref-qualifier goes outside the cv-qualifiers, so that they print
     in the order they are written.  */
  demangle_component *rqual = nullptr;
  if (d_peek_char (di) == 'R' || d_peek_char (di) == 'O')
    {
      enum demangle_component_type t
          = d_next_char (di) == 'R' ? DEMANGLE_COMPONENT_REFERENCE_THIS
                                    : DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS;
      di->expansion += t == DEMANGLE_COMPONENT_REFERENCE_THIS ? 2 : 3;
      // Made with an empty left link, which is filled below once the name is known. The operand
      // rule of this kind must allow that.
      rqual = d_make_comp (di, t, nullptr, nullptr);
      if (rqual == nullptr)
        return nullptr;
    }

  *pret = d_prefix (di);
  if (*pret == nullptr)
    return nullptr;

  if (rqual != nullptr)
    {
      d_left (rqual) = ret;
      ret = rqual;
    }

  if (!d_check_char (di, 'E'))
    return nullptr;
  return ret;
}

// Joins the parts of a nested name from left to right, so the tree leans left: for "1A1B1f" it is
// A, then A::B, then (A::B)::f. The closing "E" is left for d_nested_name. With no part ahead of
// it the result is null, and the caller fails.
demangle_component *
d_prefix (d_info *di)
{
  demangle_component *ret = nullptr;
  for (;;)
    {
      char peek = d_peek_char (di);
      if (peek == '\0')
        return nullptr;
      if (peek == 'E')
        return ret;

      // Parts are joined as scope and member unless they turn out to be template arguments.
      enum demangle_component_type comb_type = DEMANGLE_COMPONENT_QUAL_NAME;
      demangle_component *dc;
      if (peek == 'D')
        {
          char peek2 = d_peek_next_char (di);
          if (peek2 == 'T' || peek2 == 't')
            dc = cplus_demangle_type (di);
          else
            dc = d_unqualified_name (di);
        }
      else if (d_is_digit (peek) || d_is_lower (peek) || peek == 'C'
               || peek == 'U' || peek == 'L')
        dc = d_unqualified_name (di);
      else if (peek == 'S')
        dc = d_substitution (di, 1);
      else if (peek == 'I')
        {
          // Template arguments need something to apply to, so they cannot be the first part.
          if (ret == nullptr)
            return nullptr;
          comb_type = DEMANGLE_COMPONENT_TEMPLATE;
          dc = d_template_args (di);
        }
      else if (peek == 'T')
        dc = d_template_param (di);
      else if (peek == 'M')
        {
          /* The scope of a lambda's initializer: nothing to show.  */
          if (ret == nullptr)
            return nullptr;
          d_advance (di, 1);
          continue;
        }
      else
        return nullptr;

      if (dc == nullptr)
        return nullptr;
      // The first part stands alone; from the second on, what has been built so far becomes the
      // left operand.
      if (ret == nullptr)
        ret = dc;
      else
        ret = d_make_comp (di, comb_type, ret, dc);
      if (ret == nullptr)
        return nullptr;

      /* Every step is a candidate, except a substitution (already in the
         table) and the last one before "E".  */
      if (peek != 'S' && d_peek_char (di) != 'E')
        {
          // In "N1A1B1fE" this records A and then A::B, so "S_" and "S0_" refer to them later. The
          // full name A::B::f is not recorded.
          if (!d_add_substitution (di, ret))
            return nullptr;
        }
    }
}

// Reads "Z", the encoding of the enclosing function, "E" and then the entity within it. In
// "Z1fvE1x" the function is f() and the entity is x; an "s" after the "E" stands for a string
// literal in that function instead.
demangle_component *
d_local_name (d_info *di)
{
  if (!d_check_char (di, 'Z'))
    return nullptr;

  demangle_component *function = d_encoding (di, 0);
  if (function == nullptr)
    return nullptr;
  if (!d_check_char (di, 'E'))
    return nullptr;

  demangle_component *name;
  if (d_peek_char (di) == 's')
    {
      d_advance (di, 1);
      if (!d_discriminator (di))
        return nullptr;
      name = d_make_name (di, "string literal", sizeof "string literal" - 1);
    }
  else
    {
      // Stays at -1 unless a default argument scope is read. Zero is a real number there, as "d_"
      // gives 0, so the test further down is for 0 or more.
      int num = -1;
      if (d_peek_char (di) == 'd')
        {
          /* Default argument scope.  */
          d_advance (di, 1);
          num = d_compact_number (di);
          if (num < 0)
            return nullptr;
        }
      name = d_name (di);
      if (name != nullptr && name->type != DEMANGLE_COMPONENT_LAMBDA
          && name->type != DEMANGLE_COMPONENT_UNNAMED_TYPE)
        {
          /* Lambdas and unnamed types have their discriminator in their
             own number.  */
          if (!d_discriminator (di))
            return nullptr;
        }
      if (num >= 0)
        name = d_make_default_arg (di, num, name);
    }

  /* The enclosing function's return type is not shown.  */
  if (function->type == DEMANGLE_COMPONENT_TYPED_NAME
      && d_right (function) != nullptr
      && d_right (function)->type == DEMANGLE_COMPONENT_FUNCTION_TYPE)
    d_left (d_right (function)) = nullptr;

  return d_make_comp (di, DEMANGLE_COMPONENT_LOCAL_NAME, function, name);
}

// A discriminator is optional, so its absence counts as success. Its value is checked for form and
// then dropped: same-named local entities print alike.
static int
d_discriminator (d_info *di)
{
  if (d_peek_char (di) != '_')
    return 1;
  d_advance (di, 1);
  int num_underscores = 1;
  if (d_peek_char (di) == '_')
    {
      ++num_underscores;
      d_advance (di, 1);
    }
  int discrim = d_number (di);
  if (discrim < 0)
    return 0;
  // "_5" and "__5" need no end mark. From ten on, the form with two underscores must be closed, as
  // in "__12_".
  if (num_underscores > 1 && discrim >= 10)
    {
      if (d_peek_char (di) == '_')
        d_advance (di, 1);
      else
        return 0;
    }
  return 1;
}

// Reads one name without scope or template arguments: a plain name, an operator, a constructor or
// destructor, a lambda or an unnamed type. ABI tags are attached at the end, whichever of these
// was read.
demangle_component *
d_unqualified_name (d_info *di)
{
  demangle_component *ret;
  char peek = d_peek_char (di);
  if (d_is_digit (peek))
    ret = d_source_name (di);
  else if (d_is_lower (peek))
    {
      // "on" may stand ahead of an operator name; it is skipped because the operator code behind
      // it says everything.
      if (peek == 'o' && d_peek_next_char (di) == 'n')
        d_advance (di, 2);
      ret = d_operator_name (di);
      if (ret != nullptr && ret->type == DEMANGLE_COMPONENT_OPERATOR)
        {
          di->expansion += (int) sizeof "operator"
                           + ret->u.s_operator.op->len - 2;
          // A literal operator has a suffix of its own as its name, which follows the code. It is
          // held as the operand of the operator.
          if (strcmp (ret->u.s_operator.op->code, "li") == 0)
            ret = d_make_comp (di, DEMANGLE_COMPONENT_UNARY, ret,
                               d_source_name (di));
        }
    }
  else if (peek == 'C' || peek == 'D')
    ret = d_ctor_dtor_name (di);
  else if (peek == 'L')
    {
      // The letter itself leaves no trace in the tree; the name after it may carry a
      // discriminator.
      d_advance (di, 1);
      ret = d_source_name (di);
      if (ret == nullptr)
        return nullptr;
      if (!d_discriminator (di))
        return nullptr;
    }
  else if (peek == 'U')
    {
      switch (d_peek_next_char (di))
        {
        case 'l':
          ret = d_lambda (di);
          break;
        case 't':
          ret = d_unnamed_type (di);
          break;
        default:
          return nullptr;
        }
    }
  else
    return nullptr;

  if (ret != nullptr && d_peek_char (di) == 'B')
    ret = d_abi_tags (di, ret);
  return ret;
}

static demangle_component *
d_identifier (d_info *di, int len)
{
  const char *name = d_str (di);
  // The length comes from the text and may claim more than is left, so it is compared with the
  // true end before the position moves.
  if (di->send - name < len)
    return nullptr;
  // The position moves over the name first; the tests below use the saved start, so they are not
  // disturbed by it.
  d_advance (di, len);

  /* A Java name may be followed by a "$" that is not part of it.  */
  if ((di->options & DEMANGLE_OPT_JAVA) != 0 && d_peek_char (di) == '$')
    d_advance (di, 1);

  /* Names in anonymous namespaces are mangled as _GLOBAL_ followed by a
     point, an underscore or a dollar sign, then N, then anything.  */
  if (len >= 10 && memcmp (name, "_GLOBAL_", 8) == 0)
    {
      // Length 10 or more means that both characters read here still belong to the name.
      // "_GLOBAL__N_1" has 12 characters, with "_" at index 8 and "N" at index 9, and so matches.
      const char *s = name + 8;
      if ((*s == '.' || *s == '_' || *s == '$') && s[1] == 'N')
        {
          // For a name of 12 characters the change is 12 - 22 = -10, and taking that away raises
          // the estimate by 10.
          di->expansion -= len - (int) sizeof "(anonymous namespace)";
          return d_make_name (di, "(anonymous namespace)",
                              sizeof "(anonymous namespace)" - 1);
        }
    }
  return d_make_name (di, name, len);
}

demangle_component *
d_source_name (d_info *di)
{
  int len = d_number (di);
  if (len <= 0)
    return nullptr;
  demangle_component *ret = d_identifier (di, len);
  // Remembers the name for a constructor or destructor that may follow, as their codes do not
  // repeat the class name. A failure stores null, so an older name is not used by mistake. Callers
  // that read names which are no class, such as tags and template arguments, save last_name and
  // put it back.
  di->last_name = ret;
  return ret;
}

// Reads an optional "n" for minus and then decimal digits. No digits at all gives 0 and is not a
// failure, so a caller that needs a number must look at the position or refuse 0, as d_source_name
// does.
int
d_number (d_info *di)
{
  int negative = 0;
  char peek = d_peek_char (di);
  if (peek == 'n')
    {
      negative = 1;
      d_advance (di, 1);
      peek = d_peek_char (di);
    }
  int ret = 0;
  while (d_is_digit (peek))
    {
      // Tests before multiplying, so the int cannot overflow. With a 32-bit int, 214748364
      // followed by 7 still fits and gives 2147483647; followed by 8 the limit drops to 214748363
      // and the result is -1, with the position left on that digit.
      if (ret > (INT_MAX - (peek - '0')) / 10)
        return -1;
      ret = ret * 10 + (peek - '0');
      d_advance (di, 1);
      peek = d_peek_char (di);
    }
  return negative ? -ret : ret;
}

// The common form for indexes in which the first item has no digits: "_" is 0, "0_" is 1 and "5_"
// is 6. A negative result means failure, so no separate status is needed.
int
d_compact_number (d_info *di)
{
  int num;
  if (d_peek_char (di) == '_')
    num = 0;
  else if (d_peek_char (di) == 'n')
    return -1;
  else
    {
      num = d_number (di);
      // INT_MAX is refused because of the addition below, which would overflow.
      if (num < 0 || num == INT_MAX)
        return -1;
      num += 1;
    }
  if (!d_check_char (di, '_'))
    return -1;
  return num;
}

demangle_component *
d_template_param (d_info *di)
{
  if (!d_check_char (di, 'T'))
    return nullptr;
  int param = d_compact_number (di);
  if (param < 0)
    return nullptr;
  return d_make_template_param (di, param);
}

// "C1" and "D1" name no class, so the name is taken from last_name: in "N1AC1E" the part "1A" set
// it to A. If there is none, the maker gets a null name and refuses.
static demangle_component *
d_ctor_dtor_name (d_info *di)
{
  // The class name is printed again for the constructor or destructor, so its length is added to
  // the estimate.
  if (di->last_name != nullptr)
    {
      if (di->last_name->type == DEMANGLE_COMPONENT_NAME)
        di->expansion += di->last_name->u.s_name.len;
      else if (di->last_name->type == DEMANGLE_COMPONENT_SUB_STD)
        di->expansion += di->last_name->u.s_string.len;
    }
  switch (d_peek_char (di))
    {
    case 'C':
      {
        d_advance (di, 1);
        int inheriting = 0;
        if (d_peek_char (di) == 'I')
          {
            inheriting = 1;
            d_advance (di, 1);
          }
        enum zub_v3_ctor_kinds kind;
        switch (d_peek_char (di))
          {
          case '1':
            kind = zub_v3_complete_object_ctor;
            break;
          case '2':
            kind = zub_v3_base_object_ctor;
            break;
          case '3':
            kind = zub_v3_complete_object_allocating_ctor;
            break;
          case '4':
            kind = zub_v3_unified_ctor;
            break;
          case '5':
            kind = zub_v3_object_ctor_group;
            break;
          default:
            return nullptr;
          }
        d_advance (di, 1);
        /* An inheriting constructor names the base it inherits from; the
           type is read and not shown.  */
        if (inheriting && cplus_demangle_type (di) == nullptr)
          return nullptr;
        return d_make_ctor (di, kind, di->last_name);
      }
    case 'D':
      {
        enum zub_v3_dtor_kinds kind;
        // The digit is checked before anything is consumed, and then both characters are taken
        // together.
        switch (d_peek_next_char (di))
          {
          case '0':
            kind = zub_v3_deleting_dtor;
            break;
          case '1':
            kind = zub_v3_complete_object_dtor;
            break;
          case '2':
            kind = zub_v3_base_object_dtor;
            break;
          case '4':
            kind = zub_v3_unified_dtor;
            break;
          case '5':
            kind = zub_v3_object_dtor_group;
            break;
          default:
            return nullptr;
          }
        d_advance (di, 2);
        return d_make_dtor (di, kind, di->last_name);
      }
    default:
      return nullptr;
    }
}

// Reads the parameter types and the number: "UlvE_" is the first lambda of its scope, stored as 0,
// and "UlvE0_" the next, stored as 1.
static demangle_component *
d_lambda (d_info *di)
{
  if (!d_check_char (di, 'U'))
    return nullptr;
  if (!d_check_char (di, 'l'))
    return nullptr;
  demangle_component *tl = d_parmlist (di);
  if (tl == nullptr)
    return nullptr;
  if (!d_check_char (di, 'E'))
    return nullptr;
  int num = d_compact_number (di);
  if (num < 0)
    return nullptr;

  demangle_component *ret = d_make_empty (di);
  if (ret != nullptr)
    {
      ret->type = DEMANGLE_COMPONENT_LAMBDA;
      ret->u.s_unary_num.sub = tl;
      ret->u.s_unary_num.num = num;
    }
  // An exhausted pool leaves ret null here, and d_add_substitution refuses that, so one test
  // covers both failures. A lambda is recorded here; whoever reads the larger name around it
  // records that separately.
  if (!d_add_substitution (di, ret))
    return nullptr;
  return ret;
}

static demangle_component *
d_unnamed_type (d_info *di)
{
  if (!d_check_char (di, 'U'))
    return nullptr;
  if (!d_check_char (di, 't'))
    return nullptr;
  int num = d_compact_number (di);
  if (num < 0)
    return nullptr;

  // The number counts from zero as for a lambda: "Ut_" is 0 and "Ut0_" is 1.
  demangle_component *ret = d_make_empty (di);
  if (ret != nullptr)
    {
      ret->type = DEMANGLE_COMPONENT_UNNAMED_TYPE;
      ret->u.s_number.number = num;
    }
  if (!d_add_substitution (di, ret))
    return nullptr;
  return ret;
}

/* ABI tags nest leftwards; the names inside them are never taken for a
   class name.  */
static demangle_component *
d_abi_tags (d_info *di, demangle_component *dc)
{
  // d_source_name overwrites last_name with the tag. Without the hold, a constructor after a
  // tagged class would be printed under the name of the tag.
  demangle_component *hold_last_name = di->last_name;
  while (dc != nullptr && d_peek_char (di) == 'B')
    {
      d_advance (di, 1);
      demangle_component *tag = d_source_name (di);
      // For "1fB1aB1b" the result is f tagged a, and that tagged b, which keeps the tags in their
      // written order.
      dc = d_make_comp (di, DEMANGLE_COMPONENT_TAGGED_NAME, dc, tag);
    }
  di->last_name = hold_last_name;
  return dc;
}

// Reads a reference to an earlier component or one of the standard abbreviations. PREFIX is
// nonzero when called from d_prefix, where a constructor or destructor may come next.
demangle_component *
d_substitution (d_info *di, int prefix)
{
  if (!d_check_char (di, 'S'))
    return nullptr;

  char c = d_next_char (di);
  if (c == '_' || d_is_digit (c) || d_is_upper (c))
    {
      unsigned int id = 0;
      // The first entry has no digits: "S_" is 0, "S0_" is 1, "SA_" is 11 and "S10_" is 1 * 36 + 0
      // + 1 = 37. Digits are followed by capitals in base 36.
      if (c != '_')
        {
          do
            {
              unsigned int new_id;
              if (d_is_digit (c))
                new_id = id * 36 + (unsigned int) (c - '0');
              else if (d_is_upper (c))
                new_id = id * 36 + (unsigned int) (c - 'A') + 10;
              else
                return nullptr;
              if (new_id < id)
                return nullptr;
              id = new_id;
              // At the end of the text this gives NUL, which is neither digit nor capital, so a
              // reference without its "_" fails in the next round.
              c = d_next_char (di);
            }
          while (c != '_');
          if (id == UINT_MAX)
            return nullptr;
          ++id;
        }
      // A reference may point back only, to what has been recorded so far.
      if (id >= (unsigned int) di->next_sub)
        return nullptr;
      // The component itself is returned, not a copy, so one component can hang in several places
      // of the tree. Changing it after it has been recorded changes all of those places.
      return di->subs[id];
    }

  /* A standard abbreviation; it names the class of a constructor or
     destructor in its full form.  */
  int verbose = (di->options & DEMANGLE_OPT_VERBOSE) != 0;
  // Looks ahead without consuming: in "NSsC1E" the "C" switches this one abbreviation to its full
  // text even when the option is off.
  if (!verbose && prefix)
    {
      char peek = d_peek_char (di);
      if (peek == 'C' || peek == 'D')
        verbose = 1;
    }

  for (const d_standard_sub_info &p : standard_subs)
    {
      if (c != p.code)
        continue;
      // The name is a separate component from the one returned, so that a constructor after the
      // abbreviation gets the bare class name and not the qualified text.
      if (p.set_last_name != nullptr)
        di->last_name = d_make_sub (di, p.set_last_name, p.set_last_name_len);
      const char *s;
      int len;
      if (verbose)
        {
          s = p.full_expansion;
          len = p.full_len;
        }
      else
        {
          s = p.simple_expansion;
          len = p.simple_len;
        }
      di->expansion += len;
      demangle_component *dc = d_make_sub (di, s, len);
      // A tagged abbreviation is something new and becomes a candidate, whereas the plain one is
      // not recorded here.
      if (dc != nullptr && d_peek_char (di) == 'B')
        {
          dc = d_abi_tags (di, dc);
          if (!d_add_substitution (di, dc))
            return nullptr;
        }
      return dc;
    }
  return nullptr;
}

// Takes one suffix: a point with a word, then any number of points with digits. ".part.1" is one
// suffix, and a ".cold" behind it is left for the next call. The text is kept as written, with its
// points.
static demangle_component *
d_clone_suffix (d_info *di, demangle_component *encoding)
{
  const char *suffix = d_str (di);
  const char *pend = suffix;
  // The second character has been checked, so both can be skipped before the loop looks for more
  // of the word.
  if (*pend == '.' && (d_is_lower (pend[1]) || pend[1] == '_'))
    {
      pend += 2;
      while (d_is_lower (*pend) || *pend == '_')
        ++pend;
    }
  // Also reached when no word came first, which covers a suffix of digits alone, such as ".123".
  while (*pend == '.' && d_is_digit (pend[1]))
    {
      pend += 2;
      while (d_is_digit (*pend))
        ++pend;
    }
  d_advance (di, (int) (pend - suffix));
  demangle_component *n = d_make_name (di, suffix, (int) (pend - suffix));
  return d_make_comp (di, DEMANGLE_COMPONENT_CLONE, encoding, n);
}

// Turns a counted resource name into a chain of names and single characters. "5_a$Sb" counts the
// underscore and four more characters, and gives a, then "/", then b.
static demangle_component *
d_java_resource (d_info *di)
{
  int num = d_number (di);
  if (num <= 1)
    return nullptr;
  if (!d_check_char (di, '_'))
    return nullptr;
  // The count includes the underscore just read. What is left is at least 1, because a count of 1
  // or less was refused above.
  num -= 1;

  // The text is walked with a local pointer, and the read position is set only after the last
  // piece, at the end.
  const char *next = d_str (di);
  demangle_component *p = nullptr;
  while (num > 0)
    {
      demangle_component *dc;
      if (next[0] == '\0')
        return nullptr;
      if (next[0] == '$')
        {
          int c;
          switch (next[1])
            {
            case 'S':
              c = '/';
              break;
            case '_':
              c = '.';
              break;
            case '$':
              c = '$';
              break;
            default:
              return nullptr;
            }
          /* An escape must fit in the count.  */
          if (num < 2)
            return nullptr;
          next += 2;
          num -= 2;
          dc = d_make_character (di, c);
        }
      else
        {
          // A plain piece runs up to the next escape, the end of the count or the end of the text.
          // It has at least one character, since the current one is neither "$" nor NUL, so the
          // loop makes progress.
          int i = 0;
          while (i < num && next[i] != '\0' && next[i] != '$')
            i++;
          dc = d_make_name (di, next, i);
          next += i;
          num -= i;
        }
      if (dc == nullptr)
        return nullptr;
      if (p == nullptr)
        p = dc;
      else
        p = d_make_comp (di, DEMANGLE_COMPONENT_COMPOUND_NAME, p, dc);
      if (p == nullptr)
        return nullptr;
    }
  di->n = next;
  return d_make_comp (di, DEMANGLE_COMPONENT_JAVA_RESOURCE, p, nullptr);
}

/* ------------------------------------------------------------------ */
/* Types.                                                              */

static demangle_component *d_function_type (d_info *di);
static demangle_component *d_array_type (d_info *di);
static demangle_component *d_vector_type (d_info *di);
static demangle_component *d_pointer_to_member_type (d_info *di);
static demangle_component *d_exprlist (d_info *di, char terminator);

/* Whether a qualifier starts at the read position.  */
static int
next_is_type_qual (const d_info *di)
{
  // The D codes need a second look because most of the others that begin with "D" are types, not
  // qualifiers; "Dv" for instance is a vector.
  char peek = d_peek_char (di);
  if (peek == 'r' || peek == 'V' || peek == 'K')
    return 1;
  if (peek == 'D')
    {
      peek = d_peek_next_char (di);
      if (peek == 'x' || peek == 'o' || peek == 'O' || peek == 'w')
        return 1;
    }
  return 0;
}

// Reads one type and records it as a candidate where the rules ask for it. Inner types are
// recorded by the inner calls, so they come first: for "PKi" the const int is entry 0 and the
// pointer to it entry 1. The builtin int is not recorded.
demangle_component *
cplus_demangle_type (d_info *di)
{
  d_nest_guard guard (di);
  if (!d_step (di))
    return nullptr;

  demangle_component *ret = nullptr;
  if (next_is_type_qual (di))
    {
      // The qualifiers give a chain with an empty slot at its inner end, and the type that follows
      // goes there. The whole chain is recorded once at the end, not qualifier by qualifier.
      demangle_component **pret = d_cv_qualifiers (di, &ret, 0);
      if (pret == nullptr || pret == &ret)
        return nullptr;
      /* The unqualified function type is no candidate of its own.  */
      if (d_peek_char (di) == 'F')
        *pret = d_function_type (di);
      else
        *pret = cplus_demangle_type (di);
      if (*pret == nullptr)
        return nullptr;
      if ((*pret)->type == DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS
          || (*pret)->type == DEMANGLE_COMPONENT_REFERENCE_THIS)
        {
          /* Move the ref-qualifier outside the cv-qualifiers so that they
             print in the right order.  */
          demangle_component *rq = *pret;
          // For "KFvvRE" the chain is const over reference over function. The next steps make it
          // reference over const over function: the reference takes over the old head, and the
          // slot that held the reference gets the function.
          demangle_component *fn = d_left (rq);
          d_left (rq) = ret;
          *pret = fn;
          ret = rq;
        }
      if (!d_add_substitution (di, ret))
        return nullptr;
      return ret;
    }

  // Most types are candidates, so the exceptions below clear this flag.
  int can_subst = 1;
  char peek = d_peek_char (di);
  switch (peek)
    {
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g':
    case 'h': case 'i': case 'j':           case 'l': case 'm': case 'n':
    case 'o':                               case 's': case 't':
    case 'v': case 'w': case 'x': case 'y': case 'z':
      // The letter gives the row directly. The letters missing from these labels are handled
      // elsewhere or are no type, and fall to the default.
      ret = d_make_builtin_type (di, &cplus_demangle_builtin_types[peek - 'a']);
      if (ret == nullptr)
        return nullptr;
      di->expansion += ret->u.s_builtin.type->len;
      can_subst = 0;
      d_advance (di, 1);
      break;

    case 'u':
      d_advance (di, 1);
      // A vendor's type is an ordinary counted name, wrapped so that its kind stays visible in the
      // tree.
      ret = d_make_comp (di, DEMANGLE_COMPONENT_VENDOR_TYPE,
                         d_source_name (di), nullptr);
      break;

    case 'F':
      ret = d_function_type (di);
      break;

    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case 'N':
    case 'Z':
      ret = d_name (di);
      break;

    case 'A':
      ret = d_array_type (di);
      break;

    case 'M':
      ret = d_pointer_to_member_type (di);
      break;

    case 'T':
      ret = d_template_param (di);
      if (ret != nullptr && d_peek_char (di) == 'I')
        {
          if (!di->is_conversion)
            {
              /* A template template parameter with its arguments.  */
              if (!d_add_substitution (di, ret))
                return nullptr;
              ret = d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, ret,
                                 d_template_args (di));
            }
          else
            {
              /* In the type of a conversion operator's name the arguments
                 may belong to the enclosing template instead: they are
                 the parameter's own only when more arguments follow.  */
              d_info_checkpoint checkpoint;
              // If the arguments turn out not to belong to the parameter, they are read a second
              // time by whoever reads the enclosing name. Nested cases repeat the inner text again
              // and again, and the step budget in d_step is what keeps that within bounds.
              d_checkpoint (di, &checkpoint);
              demangle_component *args = d_template_args (di);
              if (d_peek_char (di) == 'I')
                {
                  if (!d_add_substitution (di, ret))
                    return nullptr;
                  ret = d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, ret,
                                     args);
                }
              else
                d_backtrack (di, &checkpoint);
            }
        }
      break;

    case 'S':
      {
        char peek_next = d_peek_next_char (di);
        // Digits, capitals and the underscore refer to the table; a lower-case letter is an
        // abbreviation or "St" and is left to d_name, which also takes care of template arguments
        // after it.
        if (d_is_digit (peek_next) || peek_next == '_'
            || d_is_upper (peek_next))
          {
            ret = d_substitution (di, 0);
            /* Already in the table, unless template arguments follow.  */
            if (ret != nullptr && d_peek_char (di) == 'I')
              ret = d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, ret,
                                 d_template_args (di));
            else
              can_subst = 0;
          }
        else
          {
            ret = d_name (di);
            /* An untagged standard abbreviation is no candidate.  */
            if (ret != nullptr && ret->type == DEMANGLE_COMPONENT_SUB_STD)
              can_subst = 0;
          }
      }
      break;

    case 'O':
      d_advance (di, 1);
      ret = d_make_comp (di, DEMANGLE_COMPONENT_RVALUE_REFERENCE,
                         cplus_demangle_type (di), nullptr);
      break;

    case 'P':
      d_advance (di, 1);
      ret = d_make_comp (di, DEMANGLE_COMPONENT_POINTER,
                         cplus_demangle_type (di), nullptr);
      break;

    case 'R':
      d_advance (di, 1);
      ret = d_make_comp (di, DEMANGLE_COMPONENT_REFERENCE,
                         cplus_demangle_type (di), nullptr);
      break;

    case 'C':
      d_advance (di, 1);
      ret = d_make_comp (di, DEMANGLE_COMPONENT_COMPLEX,
                         cplus_demangle_type (di), nullptr);
      break;

    case 'G':
      d_advance (di, 1);
      ret = d_make_comp (di, DEMANGLE_COMPONENT_IMAGINARY,
                         cplus_demangle_type (di), nullptr);
      break;

    case 'U':
      d_advance (di, 1);
      // Here the qualifier is read first but stored on the right, and the type it applies to is
      // the left operand.
      ret = d_source_name (di);
      if (ret != nullptr && d_peek_char (di) == 'I')
        ret = d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, ret,
                           d_template_args (di));
      if (ret == nullptr)
        return nullptr;
      ret = d_make_comp (di, DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL,
                         cplus_demangle_type (di), ret);
      break;

    case 'D':
      {
        // For the D codes the default is turned round: those that form a real compound type set
        // the flag again.
        can_subst = 0;
        d_advance (di, 1);
        char c = d_next_char (di);
        switch (c)
          {
          case 'T':
          case 't':
            /* decltype (expression) */
            ret = d_make_comp (di, DEMANGLE_COMPONENT_DECLTYPE,
                               d_expression (di), nullptr);
            if (ret != nullptr && d_next_char (di) != 'E')
              ret = nullptr;
            can_subst = 1;
            break;

          case 'p':
            /* Pack expansion.  */
            ret = d_make_comp (di, DEMANGLE_COMPONENT_PACK_EXPANSION,
                               cplus_demangle_type (di), nullptr);
            can_subst = 1;
            break;

          case 'a':
            ret = d_make_name (di, "auto", 4);
            break;

          case 'c':
            ret = d_make_name (di, "decltype(auto)", 14);
            break;

          case 'f': case 'd': case 'e': case 'h':
          case 'u': case 's': case 'i': case 'n':
            {
              // The case labels are exactly the letters of d_builtin_d_codes, so strchr finds the
              // letter. "Dh" is at index 3 and takes the fourth D row. The string and the rows in
              // builtin-types.def have to keep the same order.
              int row = D_BUILTIN_ROW_D_FIRST
                        + (int) (strchr (d_builtin_d_codes, c)
                                 - d_builtin_d_codes);
              ret = d_make_builtin_type (di,
                                         &cplus_demangle_builtin_types[row]);
              if (ret == nullptr)
                return nullptr;
              di->expansion += ret->u.s_builtin.type->len;
            }
            break;

          case 'F':
            {
              /* Fixed point types: DF <int bits> <length> <fract bits>
                 <sat>.  */
              ret = d_make_empty (di);
              if (ret == nullptr)
                return nullptr;
              ret->type = DEMANGLE_COMPONENT_FIXED_TYPE;
              // Set when digits follow "DF". They are skipped, as is the number after the length
              // type; only the flags and the length type are kept.
              ret->u.s_fixed.accum = d_is_digit (d_peek_char (di));
              ret->u.s_fixed.sat = 0;
              if (ret->u.s_fixed.accum)
                d_number (di);
              ret->u.s_fixed.length = cplus_demangle_type (di);
              if (ret->u.s_fixed.length == nullptr)
                return nullptr;
              d_number (di);
              // One character is consumed here whatever it is, and just "s" sets the flag.
              ret->u.s_fixed.sat = (d_next_char (di) == 's');
            }
            break;

          case 'v':
            ret = d_vector_type (di);
            can_subst = 1;
            break;

          default:
            return nullptr;
          }
      }
      break;

    default:
      return nullptr;
    }

  if (ret == nullptr)
    return nullptr;
  if (can_subst)
    {
      // The outer type is recorded after the types inside it, since their calls have already
      // returned.
      if (!d_add_substitution (di, ret))
        return nullptr;
    }
  return ret;
}

/* A run of qualifiers; returns where the qualified component must be
   stored.  The first qualifier read is outermost.  */
static demangle_component **
d_cv_qualifiers (d_info *di, demangle_component **pret, int member_fn)
{
  // Remembers the head of the chain for the second pass below, which may have to rename the
  // qualifiers.
  demangle_component **pstart = pret;
  char peek = d_peek_char (di);
  while (next_is_type_qual (di))
    {
      enum demangle_component_type t;
      demangle_component *right = nullptr;

      // Steps over the first letter; for the D codes the second one is taken in the last branch.
      d_advance (di, 1);
      if (peek == 'r')
        {
          t = member_fn ? DEMANGLE_COMPONENT_RESTRICT_THIS
                        : DEMANGLE_COMPONENT_RESTRICT;
          di->expansion += sizeof "restrict";
        }
      else if (peek == 'V')
        {
          t = member_fn ? DEMANGLE_COMPONENT_VOLATILE_THIS
                        : DEMANGLE_COMPONENT_VOLATILE;
          di->expansion += sizeof "volatile";
        }
      else if (peek == 'K')
        {
          t = member_fn ? DEMANGLE_COMPONENT_CONST_THIS
                        : DEMANGLE_COMPONENT_CONST;
          di->expansion += sizeof "const";
        }
      else
        {
          // next_is_type_qual let through only x, o, O and w after a "D", so the final else can
          // take "w" for granted.
          peek = d_next_char (di);
          if (peek == 'x')
            {
              t = DEMANGLE_COMPONENT_TRANSACTION_SAFE;
              di->expansion += sizeof "transaction_safe";
            }
          else if (peek == 'o' || peek == 'O')
            {
              t = DEMANGLE_COMPONENT_NOEXCEPT;
              di->expansion += sizeof "noexcept";
              if (peek == 'O')
                {
                  // The condition is a full expression and has its own "E". It goes to the right
                  // link, because the left one is kept for what is qualified.
                  right = d_expression (di);
                  if (right == nullptr)
                    return nullptr;
                  if (!d_check_char (di, 'E'))
                    return nullptr;
                }
            }
          else
            {
              /* peek == 'w' */
              t = DEMANGLE_COMPONENT_THROW_SPEC;
              di->expansion += sizeof "throw";
              right = d_parmlist (di);
              if (right == nullptr)
                return nullptr;
              if (!d_check_char (di, 'E'))
                return nullptr;
            }
        }

      *pret = d_make_comp (di, t, nullptr, right);
      if (*pret == nullptr)
        return nullptr;
      // The next qualifier, or in the end the qualified component, goes below this one. Until then
      // the left link is null, so the operand rules of the qualifier kinds must not demand it.
      pret = &d_left (*pret);
      // Refreshed for the next round and also for the test after the loop, which needs the
      // character behind the last qualifier.
      peek = d_peek_char (di);
    }

  if (!member_fn && peek == 'F')
    {
      /* The qualifiers qualify the function type that follows.  */
      while (pstart != pret)
        {
          // These components were made by this call and are not in the substitution table yet, so
          // their kind can be changed without touching another part of the tree. Exception
          // specifications have one kind for both uses and stay as they are.
          switch ((*pstart)->type)
            {
            case DEMANGLE_COMPONENT_RESTRICT:
              (*pstart)->type = DEMANGLE_COMPONENT_RESTRICT_THIS;
              break;
            case DEMANGLE_COMPONENT_VOLATILE:
              (*pstart)->type = DEMANGLE_COMPONENT_VOLATILE_THIS;
              break;
            case DEMANGLE_COMPONENT_CONST:
              (*pstart)->type = DEMANGLE_COMPONENT_CONST_THIS;
              break;
            default:
              break;
            }
          pstart = &d_left (*pstart);
        }
    }
  return pret;
}

// Wraps SUB when a ref-qualifier is next, and otherwise returns it as it is. cplus_demangle_type
// may later move the wrapper outside the cv-qualifiers.
static demangle_component *
d_ref_qualifier (d_info *di, demangle_component *sub)
{
  char peek = d_peek_char (di);
  if (peek == 'R' || peek == 'O')
    {
      enum demangle_component_type t;
      if (peek == 'R')
        {
          t = DEMANGLE_COMPONENT_REFERENCE_THIS;
          di->expansion += sizeof "&";
        }
      else
        {
          t = DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS;
          di->expansion += sizeof "&&";
        }
      d_advance (di, 1);
      return d_make_comp (di, t, sub, nullptr);
    }
  return sub;
}

static demangle_component *
d_function_type (d_info *di)
{
  // This depth counts function types alone and can be lifted by the option; the limit in d_step
  // applies besides and cannot. The return comes before the increment, so the count stays
  // balanced.
  if ((di->options & DEMANGLE_OPT_NO_LIMITS) == 0
      && di->recursion_level > D_MAX_FUNCTION_NESTING)
    return nullptr;

  di->recursion_level++;
  demangle_component *ret = nullptr;
  if (d_check_char (di, 'F'))
    {
      /* C linkage is not shown.  */
      if (d_peek_char (di) == 'Y')
        d_advance (di, 1);
      // A function type used as a type carries its return type, unlike the encoding of a plain
      // function, hence the 1.
      ret = d_bare_function_type (di, 1);
      if (ret != nullptr)
        ret = d_ref_qualifier (di, ret);
      if (!d_check_char (di, 'E'))
        ret = nullptr;
    }
  di->recursion_level--;
  return ret;
}

// Reads types up to the end of the list without consuming the character that ends it. The list is
// linked through the right operands in the order of reading; PTL points at the link to be filled
// next, so the first entry needs no special case.
static demangle_component *
d_parmlist (d_info *di)
{
  demangle_component *tl = nullptr;
  demangle_component **ptl = &tl;
  for (;;)
    {
      char peek = d_peek_char (di);
      // The point is there for clone suffixes, which follow the parameters directly as in
      // "_Z1fv.cold".
      if (peek == '\0' || peek == 'E' || peek == '.')
        break;
      /* A ref-qualifier of the function, not a reference type.  */
      if ((peek == 'R' || peek == 'O') && d_peek_next_char (di) == 'E')
        break;
      demangle_component *type = cplus_demangle_type (di);
      if (type == nullptr)
        return nullptr;
      *ptl = d_make_comp (di, DEMANGLE_COMPONENT_ARGLIST, type, nullptr);
      if (*ptl == nullptr)
        return nullptr;
      ptl = &d_right (*ptl);
    }

  /* There should be at least one parameter type besides the optional
     return type.  A function which takes no arguments has one parameter
     type: void.  */
  if (tl == nullptr)
    return nullptr;

  /* (void) is an empty list.  */
  if (d_right (tl) == nullptr
      && d_left (tl)->type == DEMANGLE_COMPONENT_BUILTIN_TYPE
      && d_left (tl)->u.s_builtin.type->print == D_PRINT_VOID)
    {
      // The list then has one entry with an empty left link, which is how "no parameters" is told
      // from a failed parse that returns null. The length of the type is taken off the estimate
      // because it will not be printed.
      di->expansion -= d_left (tl)->u.s_builtin.type->len;
      d_left (tl) = nullptr;
    }
  return tl;
}

demangle_component *
d_bare_function_type (d_info *di, int has_return_type)
{
  /* A leading J forces a return type.  */
  if (d_peek_char (di) == 'J')
    {
      d_advance (di, 1);
      has_return_type = 1;
    }

  demangle_component *return_type = nullptr;
  if (has_return_type)
    {
      // The return type is read ahead of the parameters, so types in it are recorded first and get
      // the lower numbers.
      return_type = cplus_demangle_type (di);
      if (return_type == nullptr)
        return nullptr;
    }

  demangle_component *tl = d_parmlist (di);
  if (tl == nullptr)
    return nullptr;

  return d_make_comp (di, DEMANGLE_COMPONENT_FUNCTION_TYPE, return_type, tl);
}

// The bound is null for "A_i", a name holding the digits for "A10_i", and an expression otherwise.
// The underscore after it is required in each case.
static demangle_component *
d_array_type (d_info *di)
{
  if (!d_check_char (di, 'A'))
    return nullptr;

  demangle_component *dim;
  char peek = d_peek_char (di);
  if (peek == '_')
    dim = nullptr;
  else if (d_is_digit (peek))
    {
      // The digits are kept as text and not converted, so a bound of any size prints as written
      // and cannot overflow.
      const char *s = d_str (di);
      do
        {
          d_advance (di, 1);
          peek = d_peek_char (di);
        }
      while (d_is_digit (peek));
      dim = d_make_name (di, s, (int) (d_str (di) - s));
      if (dim == nullptr)
        return nullptr;
    }
  else
    {
      dim = d_expression (di);
      if (dim == nullptr)
        return nullptr;
    }

  if (!d_check_char (di, '_'))
    return nullptr;

  return d_make_comp (di, DEMANGLE_COMPONENT_ARRAY_TYPE, dim,
                      cplus_demangle_type (di));
}

// "Dv4_f" has a number, while in "Dv_T__f" the extra underscore after "Dv" announces an
// expression.
static demangle_component *
d_vector_type (d_info *di)
{
  demangle_component *dim;
  if (d_peek_char (di) == '_')
    {
      d_advance (di, 1);
      dim = d_expression (di);
    }
  else
    dim = d_number_component (di);

  if (dim == nullptr)
    return nullptr;
  if (!d_check_char (di, '_'))
    return nullptr;

  return d_make_comp (di, DEMANGLE_COMPONENT_VECTOR_TYPE, dim,
                      cplus_demangle_type (di));
}

static demangle_component *
d_pointer_to_member_type (d_info *di)
{
  if (!d_check_char (di, 'M'))
    return nullptr;
  // The class is read before the member type. Each has its own statement, as the order of
  // evaluation of call arguments is not fixed.
  demangle_component *cl = cplus_demangle_type (di);
  if (cl == nullptr)
    return nullptr;
  demangle_component *mem = cplus_demangle_type (di);
  if (mem == nullptr)
    return nullptr;
  return d_make_comp (di, DEMANGLE_COMPONENT_PTRMEM_TYPE, cl, mem);
}

/* ------------------------------------------------------------------ */
/* Template arguments.                                                 */

demangle_component *
d_template_args (d_info *di)
{
  // Both letters lead to the same kind of list, so a pack inside the arguments becomes a nested
  // list.
  if (d_peek_char (di) != 'I' && d_peek_char (di) != 'J')
    return nullptr;
  d_advance (di, 1);
  return d_template_args_1 (di);
}

/* The arguments up to the closing "E".  The names inside them are never
   taken for a class name: last_name is kept across a complete list.  */
static demangle_component *
d_template_args_1 (d_info *di)
{
  // In "N1AI1BEC1E" the argument sets last_name to B, but the constructor belongs to A. A list
  // that fails does not put the name back: either the whole parse fails, or d_backtrack restores
  // it.
  demangle_component *hold_last_name = di->last_name;

  if (d_peek_char (di) == 'E')
    {
      /* An empty template argument list: an empty pack.  */
      d_advance (di, 1);
      // The empty list is a component with both links null, which keeps it apart from null as the
      // sign of failure. No name has been read yet, so last_name needs no restoring.
      return d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, nullptr,
                          nullptr);
    }

  demangle_component *al = nullptr;
  demangle_component **pal = &al;
  for (;;)
    {
      demangle_component *a = d_template_arg (di);
      if (a == nullptr)
        return nullptr;
      *pal = d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, a, nullptr);
      if (*pal == nullptr)
        return nullptr;
      // The next argument is hung to the right of the last one, which keeps them in order.
      pal = &d_right (*pal);
      if (d_peek_char (di) == 'E')
        {
          d_advance (di, 1);
          break;
        }
    }

  di->last_name = hold_last_name;
  return al;
}

// One argument is an expression between "X" and "E", a literal, a pack or a type. The first letter
// decides between them, and what is none of the first three is tried as a type.
demangle_component *
d_template_arg (d_info *di)
{
  d_nest_guard guard (di);
  if (!d_step (di))
    return nullptr;

  demangle_component *ret;
  switch (d_peek_char (di))
    {
    case 'X':
      d_advance (di, 1);
      ret = d_expression (di);
      if (!d_check_char (di, 'E'))
        return nullptr;
      return ret;

    case 'L':
      return d_expr_primary (di);

    case 'I':
    case 'J':
      /* An argument pack.  */
      return d_template_args (di);

    default:
      return cplus_demangle_type (di);
    }
}

/* ------------------------------------------------------------------ */
/* Expressions.                                                        */

static demangle_component *
d_exprlist (d_info *di, char terminator)
{
  // The flag makes d_operator_name read "cv" as a cast. It is saved and put back, not cleared,
  // because lists and expressions nest.
  int was_expression = di->is_expression;
  di->is_expression = 1;

  demangle_component *list = nullptr;
  if (d_peek_char (di) == terminator)
    {
      d_advance (di, 1);
      di->is_expression = was_expression;
      // An empty list is a component without operands, so the caller can tell "no arguments" from
      // a failure.
      return d_make_comp (di, DEMANGLE_COMPONENT_ARGLIST, nullptr, nullptr);
    }

  demangle_component **p = &list;
  for (;;)
    {
      demangle_component *arg = d_expression_1 (di);
      if (arg == nullptr)
        {
          // The part of the list already built is dropped, but control still passes the line that
          // restores the flag.
          list = nullptr;
          break;
        }
      *p = d_make_comp (di, DEMANGLE_COMPONENT_ARGLIST, arg, nullptr);
      if (*p == nullptr)
        {
          list = nullptr;
          break;
        }
      p = &d_right (*p);
      if (d_peek_char (di) == terminator)
        {
          d_advance (di, 1);
          break;
        }
    }

  di->is_expression = was_expression;
  return list;
}

// The entry for expressions that stand inside something else, such as an array bound or decltype.
// Calls within an expression go to d_expression_1 directly, since the flag is then already set.
demangle_component *
d_expression (d_info *di)
{
  int was_expression = di->is_expression;
  di->is_expression = 1;
  demangle_component *ret = d_expression_1 (di);
  di->is_expression = was_expression;
  return ret;
}

// Expressions are in prefix form: first the operator, then as many operands as it takes. The forms
// that do not begin with an operator code are sorted out first, and the rest is handled by the
// number of operands.
static demangle_component *
d_expression_1 (d_info *di)
{
  d_nest_guard guard (di);
  if (!d_step (di))
    return nullptr;

  char peek = d_peek_char (di);
  char next = d_peek_next_char (di);
  if (peek == 'L')
    return d_expr_primary (di);
  if (peek == 'T')
    return d_template_param (di);
  if (peek == 's' && next == 'r')
    {
      d_advance (di, 2);
      // Type and name must be read in this order, so they are stored before the component is made.
      demangle_component *type = cplus_demangle_type (di);
      demangle_component *name = d_unqualified_name (di);
      if (d_peek_char (di) != 'I')
        return d_make_comp (di, DEMANGLE_COMPONENT_QUAL_NAME, type, name);
      return d_make_comp (di, DEMANGLE_COMPONENT_QUAL_NAME, type,
                          d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, name,
                                       d_template_args (di)));
    }
  if (peek == 's' && next == 'p')
    {
      d_advance (di, 2);
      return d_make_comp (di, DEMANGLE_COMPONENT_PACK_EXPANSION,
                          d_expression_1 (di), nullptr);
    }
  if (peek == 'f' && next == 'p')
    {
      /* Function parameter used in a late-specified return type.  */
      d_advance (di, 2);
      int index;
      if (d_peek_char (di) == 'T')
        {
          /* 'this' parameter.  */
          d_advance (di, 1);
          index = 0;
        }
      else
        {
          index = d_compact_number (di);
          // The index is raised by one because 0 is taken by "this": "fpT" is 0, "fp_" is 1 and
          // "fp0_" is 2. INT_MAX is refused to keep the increment from overflowing.
          if (index == INT_MAX || index < 0)
            return nullptr;
          index++;
        }
      return d_make_function_param (di, index);
    }
  if (d_is_digit (peek) || (peek == 'o' && next == 'n'))
    {
      /* We can get an unqualified name as an expression in the case of a
         dependent function call, i.e. decltype(f(t)).  */
      if (peek == 'o')
        d_advance (di, 2);
      demangle_component *name = d_unqualified_name (di);
      if (name == nullptr)
        return nullptr;
      if (d_peek_char (di) == 'I')
        return d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, name,
                            d_template_args (di));
      return name;
    }
  if ((peek == 'i' || peek == 't') && next == 'l')
    {
      /* Brace-enclosed initializer list, untyped or typed.  */
      demangle_component *type = nullptr;
      d_advance (di, 2);
      if (peek == 't')
        type = cplus_demangle_type (di);
      // At least two more characters must follow, so a list whose closing "E" would be the last
      // character of the text is refused.
      if (d_peek_char (di) == '\0' || d_peek_next_char (di) == '\0')
        return nullptr;
      return d_make_comp (di, DEMANGLE_COMPONENT_INITIALIZER_LIST, type,
                          d_exprlist (di, 'E'));
    }

  demangle_component *op = d_operator_name (di);
  if (op == nullptr)
    return nullptr;

  const char *code = nullptr;
  if (op->type == DEMANGLE_COMPONENT_OPERATOR)
    {
      // Only table operators have a code. For casts and vendor operators it stays null, and the
      // branches below test for that before they look at its letters.
      code = op->u.s_operator.op->code;
      di->expansion += op->u.s_operator.op->len - 2;
      // This code takes a type as its operand, so it is handled before the general case, which
      // would read an expression.
      if (strcmp (code, "st") == 0)
        return d_make_comp (di, DEMANGLE_COMPONENT_UNARY, op,
                            cplus_demangle_type (di));
    }

  int args;
  switch (op->type)
    {
    case DEMANGLE_COMPONENT_OPERATOR:
      args = op->u.s_operator.op->args;
      break;
    case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
      args = op->u.s_extended_operator.args;
      break;
    case DEMANGLE_COMPONENT_CAST:
      args = 1;
      break;
    default:
      return nullptr;
    }

  switch (args)
    {
    case 0:
      return d_make_comp (di, DEMANGLE_COMPONENT_NULLARY, op, nullptr);

    case 1:
      {
        demangle_component *operand;
        int suffix = 0;
        // "pp_" and "mm_" are prefix and consume the underscore; without it the operator is a
        // suffix. The suffix form is marked by giving the same operand twice in one pair: "ppT_"
        // gets the pair (T_, T_), "pp_T_" just T_.
        if (code != nullptr && (code[0] == 'p' || code[0] == 'm')
            && code[1] == code[0])
          /* pp_ and mm_ are the prefix variants.  */
          suffix = !d_check_char (di, '_');

        if (op->type == DEMANGLE_COMPONENT_CAST && d_check_char (di, '_'))
          operand = d_exprlist (di, 'E');
        else if (code != nullptr && strcmp (code, "sP") == 0)
          operand = d_template_args_1 (di);
        else
          operand = d_expression_1 (di);

        if (suffix)
          /* Indicate the suffix variant for d_print_comp.  */
          operand = d_make_comp (di, DEMANGLE_COMPONENT_BINARY_ARGS, operand,
                                 operand);

        return d_make_comp (di, DEMANGLE_COMPONENT_UNARY, op, operand);
      }

    case 2:
      {
        // Operators of two and three operands are told apart by their code, so one without a code,
        // a vendor operator, is not accepted here.
        if (code == nullptr)
          return nullptr;

        demangle_component *left;
        // The left side of a new-style cast is the target type. It is read as a type, whereas the
        // value on the right is an ordinary expression.
        if (op_is_new_cast (op))
          left = cplus_demangle_type (di);
        else if (code[0] == 'f')
          /* fold-expression: the operator, then the pattern.  */
          left = d_operator_name (di);
        else
          left = d_expression_1 (di);

        demangle_component *right;
        // A call has a list of arguments up to "E", and member access has a plain name on the
        // right; both would be misread as a single expression.
        if (strcmp (code, "cl") == 0)
          right = d_exprlist (di, 'E');
        else if (strcmp (code, "dt") == 0 || strcmp (code, "pt") == 0)
          {
            right = d_unqualified_name (di);
            if (right != nullptr && d_peek_char (di) == 'I')
              right = d_make_comp (di, DEMANGLE_COMPONENT_TEMPLATE, right,
                                   d_template_args (di));
          }
        else
          right = d_expression_1 (di);

        // The operator and a pair are stored, because a component has only two links. Left and
        // right were read in earlier statements, which fixes their order.
        return d_make_comp (di, DEMANGLE_COMPONENT_BINARY, op,
                            d_make_comp (di, DEMANGLE_COMPONENT_BINARY_ARGS,
                                         left, right));
      }

    case 3:
      {
        if (code == nullptr)
          return nullptr;

        demangle_component *first;
        demangle_component *second;
        demangle_component *third;
        if (strcmp (code, "qu") == 0)
          {
            /* ?: expression.  */
            first = d_expression_1 (di);
            second = d_expression_1 (di);
            third = d_expression_1 (di);
            // Tested by hand, since a null third operand has a meaning in the new-expression below
            // and the makers cannot be left to catch it.
            if (third == nullptr)
              return nullptr;
          }
        else if (code[0] == 'f')
          {
            /* fold-expression.  */
            first = d_operator_name (di);
            second = d_expression_1 (di);
            third = d_expression_1 (di);
            if (third == nullptr)
              return nullptr;
          }
        else if (code[0] == 'n')
          {
            /* new-expression.  */
            if (code[1] != 'w' && code[1] != 'a')
              return nullptr;
            // The placement arguments end with "_" instead of "E". In "nw_iE" the list is empty,
            // the type is int and there is no initializer.
            first = d_exprlist (di, '_');
            second = cplus_demangle_type (di);
            if (d_peek_char (di) == 'E')
              {
                d_advance (di, 1);
                // Null says that there is no initializer. An empty pair of parentheses gives an
                // empty list instead, so the two can be told apart.
                third = nullptr;
              }
            else if (d_peek_char (di) == 'p' && d_peek_next_char (di) == 'i')
              {
                /* Parenthesized initializer.  */
                d_advance (di, 2);
                third = d_exprlist (di, 'E');
              }
            else if (d_peek_char (di) == 'i' && d_peek_next_char (di) == 'l')
              /* initializer-list.  */
              third = d_expression_1 (di);
            else
              return nullptr;
          }
        else
          return nullptr;

        // Three operands and the operator take three components: the operator with a first pair,
        // whose right link is a second pair holding the last two operands.
        return d_make_comp (
            di, DEMANGLE_COMPONENT_TRINARY, op,
            d_make_comp (di, DEMANGLE_COMPONENT_TRINARY_ARG1, first,
                         d_make_comp (di, DEMANGLE_COMPONENT_TRINARY_ARG2,
                                      second, third)));
      }

    default:
      return nullptr;
    }
}

// A literal is a type with the text of its value, or a mangled name between "L" and "E". "Li5E" is
// int with "5", and "Lin5E" is the negative kind with the same text.
demangle_component *
d_expr_primary (d_info *di)
{
  if (!d_check_char (di, 'L'))
    return nullptr;

  demangle_component *ret;
  if (d_peek_char (di) == '_' || d_peek_char (di) == 'Z')
    /* An external name used as a value.  */
    ret = cplus_demangle_mangled_name (di, 0);
  else
    {
      demangle_component *type = cplus_demangle_type (di);
      if (type == nullptr)
        return nullptr;

      /* If we have a type we know how to print, we aren't going to print
         the type name itself.  */
      if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE
          && type->u.s_builtin.type->print != D_PRINT_DEFAULT)
        di->expansion -= type->u.s_builtin.type->len;

      enum demangle_component_type t = DEMANGLE_COMPONENT_LITERAL;
      if (d_peek_char (di) == 'n')
        {
          t = DEMANGLE_COMPONENT_LITERAL_NEG;
          d_advance (di, 1);
        }
      // The value is taken as it stands up to the "E" and is not converted or checked, so it keeps
      // its spelling whatever the type is.
      const char *s = d_str (di);
      while (d_peek_char (di) != 'E')
        {
          if (d_peek_char (di) == '\0')
            return nullptr;
          d_advance (di, 1);
        }
      ret = d_make_comp (di, t, type, d_make_name (di, s, (int) (d_str (di) - s)));
    }
  if (!d_check_char (di, 'E'))
    return nullptr;
  return ret;
}

// Returns a table operator, a vendor operator with its operand count, or a conversion or cast. Two
// characters are consumed even if they turn out to be no operator.
demangle_component *
d_operator_name (d_info *di)
{
  char c1 = d_next_char (di);
  char c2 = d_next_char (di);
  if (c1 == 'v' && d_is_digit (c2))
    return d_make_extended_operator (di, c2 - '0', d_source_name (di));
  if (c1 == 'c' && c2 == 'v')
    {
      /* A conversion operator's name outside an expression, a cast inside
         one.  */
      int was_conversion = di->is_conversion;
      // The flag also reaches into the type that is read next, where cplus_demangle_type uses it
      // to decide who owns template arguments. It is put back afterwards, as such names can nest.
      di->is_conversion = !di->is_expression;
      demangle_component *type = cplus_demangle_type (di);
      demangle_component *res;
      if (di->is_conversion)
        res = d_make_comp (di, DEMANGLE_COMPONENT_CONVERSION, type, nullptr);
      else
        res = d_make_comp (di, DEMANGLE_COMPONENT_CAST, type, nullptr);
      di->is_conversion = was_conversion;
      return res;
    }

  // The comparison must be the same as in d_operators_sorted, by unsigned bytes, or the search
  // could go into the wrong half.
  unsigned char u1 = (unsigned char) c1, u2 = (unsigned char) c2;
  int low = 0;
  int high = D_OPERATOR_COUNT;
  while (low < high)
    {
      // The searched part is from low up to but not including high, so it shrinks in every round
      // and an unknown code ends with null.
      int i = low + (high - low) / 2;
      const demangle_operator_info *p = &cplus_demangle_operators[i];
      unsigned char p1 = (unsigned char) p->code[0];
      unsigned char p2 = (unsigned char) p->code[1];
      if (u1 == p1 && u2 == p2)
        return d_make_operator (di, p);
      if (u1 < p1 || (u1 == p1 && u2 < p2))
        high = i;
      else
        low = i + 1;
    }
  return nullptr;
}

/* ------------------------------------------------------------------ */
/* Collecting the text into one string.                                */

struct d_growable_string
{
  char *buf;
  size_t len;
  size_t alc;
  int allocation_failure;
};

static void
d_growable_string_resize (d_growable_string *dgs, size_t need)
{
  if (dgs->allocation_failure)
    return;

  /* Start allocation at two bytes to avoid any possibility of confusion
     with the special value of 1 used as a return in *palc to indicate
     allocation failures.  */
  size_t newalc = dgs->alc > 0 ? dgs->alc : 2;
  while (newalc < need)
    {
      // Doubling would wrap beyond this point. A size of zero is used as the sign to fail just as
      // if the memory had run out.
      if (newalc > (size_t) -1 / 2)
        {
          newalc = 0;
          break;
        }
      newalc <<= 1;
    }

  char *newbuf = newalc == 0 ? nullptr
                             : (char *) d_realloc (dgs->buf, newalc);
  if (newbuf == nullptr)
    {
      // The old block is freed here because a failed resize leaves it allocated. With the pointer
      // cleared, a later d_free by the caller cannot free it twice.
      d_free (dgs->buf);
      dgs->buf = nullptr;
      dgs->len = 0;
      dgs->alc = 0;
      dgs->allocation_failure = 1;
      return;
    }
  dgs->buf = newbuf;
  dgs->alc = newalc;
}

static void
d_growable_string_init (d_growable_string *dgs, size_t estimate)
{
  dgs->buf = nullptr;
  dgs->len = 0;
  dgs->alc = 0;
  dgs->allocation_failure = 0;
  // Without an estimate nothing is allocated until the first piece arrives.
  if (estimate > 0)
    d_growable_string_resize (dgs, estimate);
}

static void
d_growable_string_append_buffer (d_growable_string *dgs, const char *s,
                                 size_t l)
{
  // One more than the text for the NUL. A first piece of 9 characters needs 10 and gets 16, as the
  // size goes 2, 4, 8, 16.
  size_t need = dgs->len + l + 1;
  if (need > dgs->alc)
    d_growable_string_resize (dgs, need);
  // Asked again after the resize: when that failed, the piece is dropped, and so are the ones that
  // follow.
  if (dgs->allocation_failure)
    return;
  memcpy (dgs->buf + dgs->len, s, l);
  dgs->buf[dgs->len + l] = '\0';
  dgs->len += l;
}

static void
d_growable_string_callback_adapter (const char *s, size_t l, void *opaque)
{
  d_growable_string_append_buffer ((d_growable_string *) opaque, s, l);
}

// The caller owns the returned string. *ALLOCATED tells the cases apart: 0 when the printing
// failed, 1 when memory ran out, and otherwise the size of the buffer.
char *
cplus_demangle_print (int options, demangle_component *dc, int estimate,
                      size_t *allocated)
{
  d_growable_string dgs;
  d_growable_string_init (&dgs, estimate > 0 ? (size_t) estimate : 0);

  if (!cplus_demangle_print_callback (options, dc,
                                      d_growable_string_callback_adapter,
                                      &dgs))
    {
      // A failed print may already have delivered some pieces, so there can be a buffer to free.
      d_free (dgs.buf);
      if (allocated != nullptr)
        *allocated = 0;
      return nullptr;
    }

  if (allocated != nullptr)
    *allocated = dgs.allocation_failure ? 1 : dgs.alc;
  return dgs.buf;
}

/* ------------------------------------------------------------------ */
/* Entry points.                                                       */

enum d_demangle_component_type_kind
{
  DCT_TYPE,
  DCT_MANGLED,
  DCT_GLOBAL_CTORS,
  DCT_GLOBAL_DTORS
};

/* Storage of one parse: fixed arrays in the caller's frame for names
   within the input limit, the heap beyond it (only calls without the
   limit reach that).  */
struct d_parse_storage
{
  demangle_component comps[2 * D_MAX_INPUT_LENGTH];
  demangle_component *subs[D_MAX_INPUT_LENGTH];
  demangle_component *heap_comps;
  demangle_component **heap_subs;
};

static int
d_parse_storage_attach (d_parse_storage *st, d_info *di, size_t len)
{
  st->heap_comps = nullptr;
  st->heap_subs = nullptr;
  // The limit itself is included: a name of exactly D_MAX_INPUT_LENGTH characters fills the arrays
  // to their last entry, with two components and one substitution per character.
  if (len <= D_MAX_INPUT_LENGTH)
    {
      di->comps = st->comps;
      di->subs = st->subs;
      return 1;
    }
  /* The counts were clamped to int; an input they cannot describe is not
     demangled.  */
  if ((size_t) di->num_comps != 2 * len || (size_t) di->num_subs != len)
    return 0;
  st->heap_comps = (demangle_component *) d_malloc (
      (size_t) di->num_comps * sizeof (demangle_component));
  st->heap_subs = (demangle_component **) d_malloc (
      (size_t) di->num_subs * sizeof (demangle_component *));
  // Frees both when just one of them was obtained. After a return of 0 there is nothing left to
  // release, and the callers return without doing so.
  if (st->heap_comps == nullptr || st->heap_subs == nullptr)
    {
      d_free (st->heap_comps);
      d_free (st->heap_subs);
      st->heap_comps = nullptr;
      st->heap_subs = nullptr;
      return 0;
    }
  di->comps = st->heap_comps;
  di->subs = st->heap_subs;
  return 1;
}

// Works for both sorts of storage because attach sets the heap pointers to null first and fills
// them only for long names.
static void
d_parse_storage_release (d_parse_storage *st)
{
  d_free (st->heap_comps);
  d_free (st->heap_subs);
}

// The whole way from the text to the output: choose the kind of input, set up the parser, parse
// into the storage and print through CALLBACK. Returns 0 when nothing could be demangled; a
// callback may then have received some text if it was the printing that failed.
static int
d_demangle_callback (const char *mangled, int options,
                     demangle_callbackref callback, void *opaque)
{
  if (mangled == nullptr || callback == nullptr)
    return 0;

  enum d_demangle_component_type_kind type;
  // The characters are tested from left to right and the tests stop at the first mismatch, so a
  // short string is not read beyond its NUL.
  if (mangled[0] == '_' && mangled[1] == 'Z')
    type = DCT_MANGLED;
  else if (strncmp (mangled, "_GLOBAL_", 8) == 0
           && (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$')
           && (mangled[9] == 'D' || mangled[9] == 'I') && mangled[10] == '_')
    type = mangled[9] == 'I' ? DCT_GLOBAL_CTORS : DCT_GLOBAL_DTORS;
  else
    {
      if ((options & DEMANGLE_OPT_TYPES) == 0)
        return 0;
      type = DCT_TYPE;
    }

  size_t len = strlen (mangled);
  // The length is checked before the parser is set up, and without the limit longer names go on to
  // use the heap.
  if ((options & DEMANGLE_OPT_NO_LIMITS) == 0 && len > D_MAX_INPUT_LENGTH)
    return 0;

  d_info di;
  cplus_demangle_init_info (mangled, options, len, &di);

  d_parse_storage storage;
  if (!d_parse_storage_attach (&storage, &di, len))
    return 0;

  demangle_component *dc;
  switch (type)
    {
    case DCT_TYPE:
      dc = cplus_demangle_type (&di);
      break;
    case DCT_MANGLED:
      dc = cplus_demangle_mangled_name (&di, 1);
      break;
    case DCT_GLOBAL_CTORS:
    case DCT_GLOBAL_DTORS:
      // Eleven characters are "_GLOBAL_" and the three tested above. For "_GLOBAL__I_main" the key
      // is then "main", a plain name; with "_Z1fv" there it would be parsed as an encoding.
      d_advance (&di, 11);
      dc = d_make_comp (&di,
                        (type == DCT_GLOBAL_CTORS
                             ? DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS
                             : DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS),
                        d_make_demangle_mangled_name (&di, d_str (&di)),
                        nullptr);
      /* Nothing after the keyed name is left over.  */
      d_advance (&di, (int) strlen (d_str (&di)));
      break;
    default:
      dc = nullptr;
      break;
    }

  /* With the parameters, the whole input must have been read.  */
  if ((options & DEMANGLE_OPT_PARAMS) != 0 && d_peek_char (&di) != '\0')
    dc = nullptr;

  int status = 0;
  // Has to come before the storage is released, because the tree lives in it.
  if (dc != nullptr)
    status = d_print_parsed_callback (options, dc, &di, callback, opaque);

  d_parse_storage_release (&storage);
  return status;
}

// Starts with an empty buffer instead of an estimate, as the string is set up before the name has
// been parsed. The caller owns the result.
static char *
d_demangle (const char *mangled, int options)
{
  d_growable_string dgs;
  d_growable_string_init (&dgs, 0);

  int status = d_demangle_callback (mangled, options,
                                    d_growable_string_callback_adapter, &dgs);
  if (status == 0)
    {
      d_free (dgs.buf);
      return nullptr;
    }
  /* Null when an allocation failed.  */
  return dgs.buf;
}

char *
cplus_demangle_v3 (const char *mangled, int options)
{
  return d_demangle (mangled, options);
}

// For callers that want the pieces as they are printed: the growable string is not involved, and
// for names within the input limit the parse storage is not on the heap.
int
cplus_demangle_v3_callback (const char *mangled, int options,
                            demangle_callbackref callback, void *opaque)
{
  return d_demangle_callback (mangled, options, callback, opaque);
}

#define D_JAVA_OPTIONS \
  (DEMANGLE_OPT_PARAMS | DEMANGLE_OPT_JAVA | DEMANGLE_OPT_RETURN_LAST)

// Pins the value of the three option bits together, so that renumbering one of them in the header
// is noticed here.
static_assert (D_JAVA_OPTIONS == 37);

char *
java_demangle_v3 (const char *mangled)
{
  return d_demangle (mangled, D_JAVA_OPTIONS);
}

int
java_demangle_v3_callback (const char *mangled, demangle_callbackref callback,
                           void *opaque)
{
  return d_demangle_callback (mangled, D_JAVA_OPTIONS, callback, opaque);
}

/* Whether MANGLED names a constructor or destructor, and of which kind.
   No input-length limit applies here.  */
static int
is_ctor_or_dtor (const char *mangled, enum zub_v3_ctor_kinds *ctor_kind,
                 enum zub_v3_dtor_kinds *dtor_kind)
{
  *ctor_kind = (enum zub_v3_ctor_kinds) 0;
  *dtor_kind = (enum zub_v3_dtor_kinds) 0;
  // Both kinds have been set to zero by now, so the outputs are defined on every return, also for
  // a null name.
  if (mangled == nullptr)
    return 0;

  size_t len = strlen (mangled);
  d_info di;
  cplus_demangle_init_info (mangled, zub_v3_demangling, len, &di);

  d_parse_storage storage;
  if (!d_parse_storage_attach (&storage, &di, len))
    return 0;

  demangle_component *dc = cplus_demangle_mangled_name (&di, 1);

  /* Note that because we did not pass DEMANGLE_OPT_PARAMS, we don't
     expect to see a TYPED_NAME at the top level, but we walk it
     anyway.  */
  int ret = 0;
  // Follows the link that leads to the last part of the name: in "_ZN1AC1Ev" from the qualified
  // name to the right, where the constructor is. Setting dc to null ends the walk, both on a hit
  // and at a kind that cannot lead to one.
  while (dc != nullptr)
    {
      switch (dc->type)
        {
        default:
          dc = nullptr;
          break;
        case DEMANGLE_COMPONENT_TYPED_NAME:
        case DEMANGLE_COMPONENT_TEMPLATE:
          dc = d_left (dc);
          break;
        case DEMANGLE_COMPONENT_QUAL_NAME:
        case DEMANGLE_COMPONENT_LOCAL_NAME:
          dc = d_right (dc);
          break;
        case DEMANGLE_COMPONENT_CTOR:
          *ctor_kind = dc->u.s_ctor.kind;
          ret = 1;
          dc = nullptr;
          break;
        case DEMANGLE_COMPONENT_DTOR:
          *dtor_kind = dc->u.s_dtor.kind;
          ret = 1;
          dc = nullptr;
          break;
        }
    }

  d_parse_storage_release (&storage);
  return ret;
}

// Zero means that the name is no constructor. For a destructor the walk succeeds, but ctor_kind
// keeps the zero it was given at the start, so the answer is right there too.
enum zub_v3_ctor_kinds
is_zub_v3_mangled_ctor (const char *name)
{
  enum zub_v3_ctor_kinds ctor_kind;
  enum zub_v3_dtor_kinds dtor_kind;
  if (!is_ctor_or_dtor (name, &ctor_kind, &dtor_kind))
    return (enum zub_v3_ctor_kinds) 0;
  return ctor_kind;
}

enum zub_v3_dtor_kinds
is_zub_v3_mangled_dtor (const char *name)
{
  enum zub_v3_ctor_kinds ctor_kind;
  enum zub_v3_dtor_kinds dtor_kind;
  if (!is_ctor_or_dtor (name, &ctor_kind, &dtor_kind))
    return (enum zub_v3_dtor_kinds) 0;
  return dtor_kind;
}

/* ------------------------------------------------------------------ */
/* Tree dump for tests.                                                */

struct d_dump_state
{
  char *buf;
  size_t size;
  size_t pos;
  int complete;
};

static void
d_dump_text (d_dump_state *st, const char *s, size_t l)
{
  for (size_t i = 0; i < l; i++)
    {
      // One byte is kept for the NUL: with a size of 4 at most 3 characters are stored. What fits
      // of a piece is written, so a cut dump still shows its beginning.
      if (st->pos + 1 >= st->size)
        {
          st->complete = 0;
          return;
        }
      st->buf[st->pos++] = s[i];
    }
}

static void
d_dump_str (d_dump_state *st, const char *s)
{
  d_dump_text (st, s, strlen (s));
}

static void
d_dump_num (d_dump_state *st, long n)
{
  // Enough for a 64-bit long, which needs 20 characters with its sign, and the NUL.
  char num[32];
  sprintf (num, "%ld", n);
  d_dump_str (st, num);
}

#define D_DUMP_MAX_DEPTH 256

// Writes a component as its kind with the contents in brackets, and a missing operand as 0. A
// component reached by two links is written twice, since nothing marks it as seen.
static void
d_dump (d_dump_state *st, const demangle_component *dc, int depth)
{
  if (!st->complete)
    return;
  if (dc == nullptr)
    {
      d_dump_str (st, "0");
      return;
    }
  const char *kind = d_component_kind_name (dc->type);
  // Depth is limited because the function calls itself once per level. After the "?" no further
  // component is written, though the callers still add their commas and closing brackets.
  if (kind == nullptr || depth > D_DUMP_MAX_DEPTH)
    {
      d_dump_str (st, "?");
      st->complete = 0;
      return;
    }
  d_dump_str (st, kind);
  d_dump_str (st, "(");
  switch (dc->type)
    {
    case DEMANGLE_COMPONENT_NAME:
      d_dump_text (st, dc->u.s_name.s, (size_t) dc->u.s_name.len);
      break;
    case DEMANGLE_COMPONENT_SUB_STD:
      d_dump_text (st, dc->u.s_string.string, (size_t) dc->u.s_string.len);
      break;
    case DEMANGLE_COMPONENT_BUILTIN_TYPE:
      d_dump_str (st, dc->u.s_builtin.type->name);
      break;
    case DEMANGLE_COMPONENT_OPERATOR:
      d_dump_str (st, dc->u.s_operator.op->code);
      break;
    case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
    case DEMANGLE_COMPONENT_FUNCTION_PARAM:
    case DEMANGLE_COMPONENT_NUMBER:
    case DEMANGLE_COMPONENT_UNNAMED_TYPE:
      d_dump_num (st, dc->u.s_number.number);
      break;
    case DEMANGLE_COMPONENT_CHARACTER:
      {
        // Copied to a char first: the field is an int, and its first byte in memory need not be
        // the character.
        char c = (char) dc->u.s_character.character;
        d_dump_text (st, &c, 1);
      }
      break;
    case DEMANGLE_COMPONENT_CTOR:
      d_dump_num (st, dc->u.s_ctor.kind);
      d_dump_str (st, ",");
      d_dump (st, dc->u.s_ctor.name, depth + 1);
      break;
    case DEMANGLE_COMPONENT_DTOR:
      d_dump_num (st, dc->u.s_dtor.kind);
      d_dump_str (st, ",");
      d_dump (st, dc->u.s_dtor.name, depth + 1);
      break;
    case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
      d_dump_num (st, dc->u.s_extended_operator.args);
      d_dump_str (st, ",");
      d_dump (st, dc->u.s_extended_operator.name, depth + 1);
      break;
    case DEMANGLE_COMPONENT_FIXED_TYPE:
      d_dump_num (st, dc->u.s_fixed.accum);
      d_dump_str (st, ",");
      d_dump_num (st, dc->u.s_fixed.sat);
      d_dump_str (st, ",");
      d_dump (st, dc->u.s_fixed.length, depth + 1);
      break;
    case DEMANGLE_COMPONENT_LAMBDA:
    case DEMANGLE_COMPONENT_DEFAULT_ARG:
      d_dump_num (st, dc->u.s_unary_num.num);
      d_dump_str (st, ",");
      d_dump (st, dc->u.s_unary_num.sub, depth + 1);
      break;
    // The kinds that use the two links. A kind with fields of its own needs a case above, or its
    // data would be read here as pointers.
    default:
      d_dump (st, d_left (dc), depth + 1);
      d_dump_str (st, ",");
      d_dump (st, d_right (dc), depth + 1);
      break;
    }
  d_dump_str (st, ")");
}

// The buffer ends with a NUL whether or not everything fitted; a return of 0 says that the dump
// was cut short. A null tree is dumped as "0".
int
d_dump_tree (const demangle_component *dc, char *buf, size_t size)
{
  if (buf == nullptr || size == 0)
    return 0;
  d_dump_state st = { buf, size, 0, 1 };
  d_dump (&st, dc, 0);
  // d_dump_text stops at size - 1 at the latest, so this index is within the buffer even when it
  // is full.
  buf[st.pos] = '\0';
  return st.complete;
}
