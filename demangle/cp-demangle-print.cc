/* The printer of the demangler: walks the tree of components the parser
   built and hands the text out in pieces through a callback.  */

#include "demangle/cp-demangle.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* ------------------------------------------------------------------ */
/* The printer's state.                                                */

#define D_PRINT_BUFFER_LENGTH 256

/* Keeps a helper with records of its own out of d_print_comp_inner, so
   that each level of the printer's recursion stays small.  */
#define D_NOINLINE __attribute__ ((noinline))

/* A template in scope.  */
struct d_print_template
{
  d_print_template *next;
  const demangle_component *template_decl;
};

/* A pending modifier.  */
struct d_print_mod
{
  struct d_print_mod *next;
  demangle_component *mod;
  int printed;
  d_print_template *templates;
};

/* The templates in scope where a reference to a template parameter was
   first printed.  */
struct d_saved_scope
{
  const demangle_component *container;
  d_print_template *templates;
};

/* Saved scopes, and copied templates, that the frame of the print holds:
   those of nearly every real name fit, the rest come from the heap.  So
   few saved scopes are searched one by one; those from the heap get an
   index.  */
#define D_PRINT_FIXED_SCOPES 32
#define D_PRINT_FIXED_COPIES 128
/* The smallest chunk of copied templates taken from the heap.  */
#define D_PRINT_MIN_COPY_CHUNK 256

/* The storage behind the printer's saved scopes, released with the frame.
   The scopes (with their index, from the heap) are sized once, from the
   counts.  The copied templates come in chunks taken as the copies are
   made: a saved chain links through its copies, so they never move.  Each
   scope may copy every template, but the product of the two counts is
   only a bound, far above what a print uses once a name has many of both;
   the chunks grow with the copies made, each twice the last, and never
   hold more than the product.  */
struct d_print_arrays
{
  d_saved_scope fixed_scopes[D_PRINT_FIXED_SCOPES];
  d_print_template fixed_copies[D_PRINT_FIXED_COPIES];
  /* The scopes and their index when they do not fit the frame.  */
  void *heap = nullptr;
  /* The chunks of copies from the heap, the latest first: entry 0 of
     each links to the one before and holds no copy.  */
  d_print_template *chunks = nullptr;

  d_print_arrays () = default;
  d_print_arrays (const d_print_arrays &) = delete;
  d_print_arrays &operator= (const d_print_arrays &) = delete;
  ~d_print_arrays ()
  {
    d_free (heap);
    while (chunks != nullptr)
      {
        d_print_template *before = chunks->next;
        d_free (chunks);
        chunks = before;
      }
  }
};

struct d_print_info
{
  char buf[D_PRINT_BUFFER_LENGTH];
  size_t len;
  char last_char;
  demangle_callbackref callback;
  void *opaque;
  d_print_template *templates;
  struct d_print_mod *modifiers;
  int demangle_failure;
  int recursion;
  int is_lambda_arg;
  int pack_index;
  unsigned long flush_count;
  d_saved_scope *saved_scopes;
  size_t next_saved_scope;
  size_t num_saved_scopes;
  /* The saved scopes by container when they do not fit the frame, so that
     a reference finds its scope at once however many there are (null
     otherwise): open addressing over scope_index_mask + 1 slots, a power
     of two at least twice num_saved_scopes, so that a probe always ends at
     the match or at an empty slot.  */
  d_saved_scope **scope_index;
  size_t scope_index_mask;
  /* The chunk that copies are taken from: entries used, capacity.  */
  d_print_template *copy_templates;
  size_t next_copy_template;
  size_t num_copy_templates;
  /* Copies that chunks still to come may hold: the product of the counts
     less what the chunks so far hold.  */
  size_t copies_left;
  d_print_arrays *arrays;
  const demangle_component *current_template;
  /* Bounds on the work of one print: text produced so far and component
     visits.  Substitutions can make both exponential in the input.  */
  size_t produced;
  unsigned long visits;
};

static void d_print_comp (d_print_info *dpi, int options,
                          demangle_component *dc);

static inline void
d_print_error (d_print_info *dpi)
{
  dpi->demangle_failure = 1;
}

static inline int
d_print_saw_error (const d_print_info *dpi)
{
  return dpi->demangle_failure != 0;
}

/* Hand the buffer to the callback.  After an error nothing more is
   delivered: the caller discards the text anyway.  */
static void
d_print_flush (d_print_info *dpi)
{
  dpi->buf[dpi->len] = '\0';
  dpi->produced += dpi->len;
  if (dpi->produced > D_PRINT_MAX_OUTPUT)
    d_print_error (dpi);
  if (!d_print_saw_error (dpi))
    dpi->callback (dpi->buf, dpi->len, dpi->opaque);
  dpi->len = 0;
  dpi->flush_count++;
}

/* The buffer keeps its last byte for the NUL after each piece.  */
#define D_PRINT_ROOM (D_PRINT_BUFFER_LENGTH - 1)

static inline __attribute__ ((always_inline)) void
d_append_char (d_print_info *dpi, char c)
{
  if (dpi->len == D_PRINT_ROOM)
    d_print_flush (dpi);
  dpi->buf[dpi->len] = c;
  dpi->len++;
  dpi->last_char = c;
}

/* A run that does not fit what is left of the buffer: fill it, flush,
   go on.  The pieces are those of appending each character in turn.  */
static D_NOINLINE void
d_append_buffer_split (d_print_info *dpi, const char *s, size_t l)
{
  while (l > 0)
    {
      if (dpi->len == D_PRINT_ROOM)
        d_print_flush (dpi);
      size_t room = D_PRINT_ROOM - dpi->len;
      size_t n = l < room ? l : room;
      memcpy (dpi->buf + dpi->len, s, n);
      dpi->len += n;
      dpi->last_char = s[n - 1];
      s += n;
      l -= n;
    }
}

/* The same as appending each character in turn.  Nearly every run fits
   the buffer whole.  */
static inline __attribute__ ((always_inline)) void
d_append_buffer (d_print_info *dpi, const char *s, size_t l)
{
  if (l == 0)
    return;
  if (l > D_PRINT_ROOM - dpi->len)
    {
      d_append_buffer_split (dpi, s, l);
      return;
    }
  char *d = dpi->buf + dpi->len;
  /* Most runs are short: copy them with at most two fixed-size moves that
     may overlap, instead of a call.  */
  if (l >= 8 && l <= 16)
    {
      memcpy (d, s, 8);
      memcpy (d + l - 8, s + l - 8, 8);
    }
  else if (l >= 4 && l < 8)
    {
      memcpy (d, s, 4);
      memcpy (d + l - 4, s + l - 4, 4);
    }
  else if (l < 4)
    {
      d[0] = s[0];
      d[l / 2] = s[l / 2];
      d[l - 1] = s[l - 1];
    }
  else
    memcpy (d, s, l);
  dpi->len += l;
  dpi->last_char = s[l - 1];
}

/* A string literal, its length known when compiled.  */
#define d_append_literal(dpi, s) d_append_buffer (dpi, "" s, sizeof (s) - 1)

/* L in decimal, as "%ld" writes it.  */
static void
d_append_num (d_print_info *dpi, long l)
{
  char buf[24];
  char *end = buf + sizeof buf;
  char *p = end;
  /* Through the unsigned type, so that the most negative value works.  */
  unsigned long u = l < 0 ? 0UL - (unsigned long) l : (unsigned long) l;
  do
    {
      *--p = (char) ('0' + u % 10);
      u /= 10;
    }
  while (u != 0);
  if (l < 0)
    *--p = '-';
  d_append_buffer (dpi, p, (size_t) (end - p));
}

static inline char
d_last_char (const d_print_info *dpi)
{
  return dpi->last_char;
}

/* ------------------------------------------------------------------ */
/* Sizing the printer's arrays.                                        */

/* What the printer's arrays are sized from: how many TEMPLATE
   components, and how many references to a template parameter, the tree
   has at most.  Each such reference may save one scope, and each saved
   scope may copy every template.  */
struct d_print_counts
{
  size_t templates;
  size_t template_param_refs;
};

/* Marks a component reached by the counting walk; the second walk clears
   every mark, so the tree ends unchanged.  */
#define D_COUNT_MARK (1 << 30)

/* Count each TEMPLATE, and each reference to a template parameter, once
   however many parents share it: for a tree that the caller built, whose
   counts no parse took.  The walk follows right operands in a
   loop and recurses on the rest to a bounded depth; the clearing walk
   (CLEARING set) takes exactly the same steps.  */
static void
d_count_templates_scopes (d_print_counts *counts, demangle_component *dc,
                          int depth, int clearing)
{
  while (dc != nullptr && depth <= D_MAX_WALK_DEPTH)
    {
      if ((unsigned) dc->type >= D_COMPONENT_KINDS)
        return;
      if (clearing)
        {
          if ((dc->d_printing & D_COUNT_MARK) == 0)
            return;
          dc->d_printing &= ~D_COUNT_MARK;
        }
      else
        {
          if ((dc->d_printing & D_COUNT_MARK) != 0)
            return;
          dc->d_printing |= D_COUNT_MARK;
        }

      switch (dc->type)
        {
        case DEMANGLE_COMPONENT_NAME:
        case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
        case DEMANGLE_COMPONENT_FUNCTION_PARAM:
        case DEMANGLE_COMPONENT_SUB_STD:
        case DEMANGLE_COMPONENT_BUILTIN_TYPE:
        case DEMANGLE_COMPONENT_OPERATOR:
        case DEMANGLE_COMPONENT_CHARACTER:
        case DEMANGLE_COMPONENT_NUMBER:
        case DEMANGLE_COMPONENT_UNNAMED_TYPE:
          return;

        case DEMANGLE_COMPONENT_TEMPLATE:
          if (!clearing)
            counts->templates++;
          break;

        case DEMANGLE_COMPONENT_REFERENCE:
        case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
          if (!clearing && d_left (dc) != nullptr
              && d_left (dc)->type == DEMANGLE_COMPONENT_TEMPLATE_PARAM)
            counts->template_param_refs++;
          break;

        case DEMANGLE_COMPONENT_CTOR:
          dc = dc->u.s_ctor.name;
          continue;
        case DEMANGLE_COMPONENT_DTOR:
          dc = dc->u.s_dtor.name;
          continue;
        case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
          dc = dc->u.s_extended_operator.name;
          continue;
        case DEMANGLE_COMPONENT_FIXED_TYPE:
          dc = dc->u.s_fixed.length;
          continue;
        case DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS:
        case DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS:
          dc = d_left (dc);
          continue;
        case DEMANGLE_COMPONENT_LAMBDA:
        case DEMANGLE_COMPONENT_DEFAULT_ARG:
          dc = dc->u.s_unary_num.sub;
          continue;

        default:
          break;
        }

      d_count_templates_scopes (counts, d_left (dc), depth + 1, clearing);
      dc = d_right (dc);
    }
}

/* Set up the printer and its arrays; 0 when the arrays cannot be had.
   They get a saved scope per counted reference, at least one, in the
   frame when they fit, else from the heap with an index; the copies'
   first chunk is in the frame.  */
static int
d_print_init (d_print_info *dpi, demangle_callbackref callback, void *opaque,
              const d_print_counts *counts, d_print_arrays *arrays)
{
  /* Every field but the buffer, whose bytes count only below len.  */
  memset (&dpi->len, 0, sizeof *dpi - offsetof (d_print_info, len));
  dpi->callback = callback;
  dpi->opaque = opaque;
  dpi->arrays = arrays;

  size_t refs = counts->template_param_refs;
  size_t templates = counts->templates;
  size_t scopes = refs < 1 ? 1 : refs;
  size_t copies;
  /* The product saturates: no print comes near it.  */
  if (__builtin_mul_overflow (refs, templates, &copies))
    copies = (size_t) -1;
  if (copies < 1)
    copies = 1;

  if (scopes <= D_PRINT_FIXED_SCOPES)
    dpi->saved_scopes = arrays->fixed_scopes;
  else
    {
      /* Each scope takes its record and fewer than four index slots.  */
      if (scopes > (size_t) -1 / (sizeof (d_saved_scope)
                                  + 4 * sizeof (d_saved_scope *)))
        return 0;
      size_t slots = 2;
      while (slots < 2 * scopes)
        slots *= 2;
      /* Failure to allocate is a failed print, like every other.  */
      d_saved_scope *block = (d_saved_scope *) d_malloc (
          scopes * sizeof (d_saved_scope) + slots * sizeof (d_saved_scope *));
      if (block == nullptr)
        return 0;
      arrays->heap = block;
      dpi->saved_scopes = block;
      dpi->scope_index = (d_saved_scope **) (block + scopes);
      dpi->scope_index_mask = slots - 1;
      memset (dpi->scope_index, 0, slots * sizeof (d_saved_scope *));
    }
  dpi->num_saved_scopes = scopes;

  dpi->copy_templates = arrays->fixed_copies;
  dpi->num_copy_templates
      = copies < D_PRINT_FIXED_COPIES ? copies : D_PRINT_FIXED_COPIES;
  dpi->copies_left = copies - dpi->num_copy_templates;
  return 1;
}

/* ------------------------------------------------------------------ */
/* Templates and packs.                                                */

static demangle_component *
d_index_template_argument (demangle_component *args, long i)
{
  if (i < 0)
    /* Print the whole argument pack.  */
    return args;

  demangle_component *a;
  for (a = args; a != nullptr; a = d_right (a))
    {
      if (a->type != DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
        return nullptr;
      if (i <= 0)
        break;
      --i;
    }
  if (i != 0 || a == nullptr)
    return nullptr;
  return d_left (a);
}

static demangle_component *
d_lookup_template_argument (d_print_info *dpi, const demangle_component *dc)
{
  if (dpi->templates == nullptr)
    {
      d_print_error (dpi);
      return nullptr;
    }
  return d_index_template_argument (d_right (dpi->templates->template_decl),
                                    dc->u.s_number.number);
}

/* The argument pack that the pattern DC expands, or null.  Right operands
   are followed in a loop and left ones to a bounded depth; every step
   counts as a visit.  */
static demangle_component *
d_find_pack (d_print_info *dpi, demangle_component *dc, int depth)
{
  for (;;)
    {
      if (++dpi->visits > D_PRINT_MAX_VISITS)
        {
          d_print_error (dpi);
          return nullptr;
        }
      if (dc == nullptr)
        return nullptr;

      switch (dc->type)
        {
        case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
          {
            demangle_component *a = d_lookup_template_argument (dpi, dc);
            if (a != nullptr && a->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
              return a;
            return nullptr;
          }

        case DEMANGLE_COMPONENT_PACK_EXPANSION:
          /* A nested expansion is not searched.  */
          return nullptr;

        case DEMANGLE_COMPONENT_LAMBDA:
        case DEMANGLE_COMPONENT_NAME:
        case DEMANGLE_COMPONENT_TAGGED_NAME:
        case DEMANGLE_COMPONENT_OPERATOR:
        case DEMANGLE_COMPONENT_BUILTIN_TYPE:
        case DEMANGLE_COMPONENT_SUB_STD:
        case DEMANGLE_COMPONENT_CHARACTER:
        case DEMANGLE_COMPONENT_FUNCTION_PARAM:
        case DEMANGLE_COMPONENT_UNNAMED_TYPE:
        case DEMANGLE_COMPONENT_FIXED_TYPE:
        case DEMANGLE_COMPONENT_DEFAULT_ARG:
        case DEMANGLE_COMPONENT_NUMBER:
          return nullptr;

        case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
          dc = dc->u.s_extended_operator.name;
          continue;
        case DEMANGLE_COMPONENT_CTOR:
          dc = dc->u.s_ctor.name;
          continue;
        case DEMANGLE_COMPONENT_DTOR:
          dc = dc->u.s_dtor.name;
          continue;

        default:
          {
            if ((unsigned) dc->type >= D_COMPONENT_KINDS
                || depth >= D_MAX_WALK_DEPTH)
              {
                d_print_error (dpi);
                return nullptr;
              }
            demangle_component *a = d_find_pack (dpi, d_left (dc), depth + 1);
            if (a != nullptr || d_print_saw_error (dpi))
              return a;
            dc = d_right (dc);
          }
          continue;
        }
    }
}

/* Number of elements of the pack DC.  */
static long
d_pack_length (d_print_info *dpi, const demangle_component *dc)
{
  long count = 0;
  while (dc != nullptr && dc->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST
         && d_left (dc) != nullptr)
    {
      if (++dpi->visits > D_PRINT_MAX_VISITS)
        {
          d_print_error (dpi);
          return 0;
        }
      ++count;
      dc = d_right (dc);
    }
  return count;
}

/* Number of arguments in the list DC, a pack expansion counting as the
   length of its pack.  */
static long
d_args_length (d_print_info *dpi, const demangle_component *dc)
{
  long count = 0;
  for (; dc != nullptr && dc->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST;
       dc = d_right (dc))
    {
      demangle_component *elt = d_left (dc);
      if (elt == nullptr)
        break;
      if (++dpi->visits > D_PRINT_MAX_VISITS)
        {
          d_print_error (dpi);
          return 0;
        }
      if (elt->type == DEMANGLE_COMPONENT_PACK_EXPANSION)
        {
          demangle_component *a = d_find_pack (dpi, d_left (elt), 0);
          count += d_pack_length (dpi, a);
        }
      else
        ++count;
    }
  return count;
}

/* Make the next chunk of copies current: twice as large as the last (so
   no larger than twice the memory already had), at least
   D_PRINT_MIN_COPY_CHUNK, and no larger than the copies left.  0 when no
   copy is left or the heap has none.  */
static int
d_print_next_copy_chunk (d_print_info *dpi)
{
  size_t left = dpi->copies_left;
  if (left == 0)
    return 0;
  size_t n = 2 * dpi->num_copy_templates;
  if (n < D_PRINT_MIN_COPY_CHUNK)
    n = D_PRINT_MIN_COPY_CHUNK;
  if (n > left)
    n = left;
  d_print_template *chunk
      = (d_print_template *) d_malloc ((n + 1) * sizeof (d_print_template));
  if (chunk == nullptr)
    return 0;
  chunk->next = dpi->arrays->chunks;
  dpi->arrays->chunks = chunk;
  dpi->copy_templates = chunk + 1;
  dpi->next_copy_template = 0;
  dpi->num_copy_templates = n;
  dpi->copies_left -= n;
  return 1;
}

/* The slot of the scope index for CONTAINER: the one that holds its saved
   scope, or the empty one where that scope goes.  */
static d_saved_scope **
d_saved_scope_slot (d_print_info *dpi, const demangle_component *container)
{
  /* Components sit a fixed stride apart in a pool: mix the bits so that
     they spread over the slots.  */
  unsigned long long h = (unsigned long long) (uintptr_t) container >> 3;
  h *= 0x9e3779b97f4a7c15ULL;
  size_t i = (size_t) (h ^ (h >> 32)) & dpi->scope_index_mask;
  for (;;)
    {
      d_saved_scope **slot = &dpi->scope_index[i];
      if (*slot == nullptr || (*slot)->container == container)
        return slot;
      i = (i + 1) & dpi->scope_index_mask;
    }
}

static void
d_save_scope (d_print_info *dpi, const demangle_component *container)
{
  if (dpi->next_saved_scope >= dpi->num_saved_scopes)
    {
      d_print_error (dpi);
      return;
    }
  d_saved_scope *scope = &dpi->saved_scopes[dpi->next_saved_scope];
  dpi->next_saved_scope++;
  scope->container = container;
  if (dpi->scope_index != nullptr)
    *d_saved_scope_slot (dpi, container) = scope;

  d_print_template **link = &scope->templates;
  for (d_print_template *src = dpi->templates; src != nullptr;
       src = src->next)
    {
      if (dpi->next_copy_template >= dpi->num_copy_templates
          && !d_print_next_copy_chunk (dpi))
        {
          *link = nullptr;
          d_print_error (dpi);
          return;
        }
      d_print_template *dst = &dpi->copy_templates[dpi->next_copy_template];
      dpi->next_copy_template++;
      dst->template_decl = src->template_decl;
      *link = dst;
      link = &dst->next;
    }
  *link = nullptr;
}

/* The saved scope of CONTAINER, or null: at most D_PRINT_FIXED_SCOPES
   compared one by one, or one probe of the index.  */
static d_saved_scope *
d_get_saved_scope (d_print_info *dpi, const demangle_component *container)
{
  if (dpi->scope_index != nullptr)
    return *d_saved_scope_slot (dpi, container);
  for (size_t i = 0; i < dpi->next_saved_scope; i++)
    if (dpi->saved_scopes[i].container == container)
      return &dpi->saved_scopes[i];
  return nullptr;
}

/* ------------------------------------------------------------------ */
/* Modifiers and declarators.                                          */

static void d_print_mod (d_print_info *dpi, int options,
                         demangle_component *mod);
static void d_print_function_type (d_print_info *dpi, int options,
                                   demangle_component *dc,
                                   struct d_print_mod *mods);
static void d_print_array_type (d_print_info *dpi, int options,
                                demangle_component *dc, struct d_print_mod *mods);

static void
d_print_mod_list (d_print_info *dpi, int options, struct d_print_mod *mods,
                  int suffix)
{
  for (; mods != nullptr; mods = mods->next)
    {
      if (d_print_saw_error (dpi))
        return;
      if (mods->printed
          || (!suffix && is_fnqual_component_type (mods->mod->type)))
        continue;

      mods->printed = 1;
      d_print_template *hold_dpt = dpi->templates;
      dpi->templates = mods->templates;
      demangle_component *mod = mods->mod;

      if (mod->type == DEMANGLE_COMPONENT_FUNCTION_TYPE)
        {
          d_print_function_type (dpi, options, mod, mods->next);
          dpi->templates = hold_dpt;
          return;
        }
      if (mod->type == DEMANGLE_COMPONENT_ARRAY_TYPE)
        {
          d_print_array_type (dpi, options, mod, mods->next);
          dpi->templates = hold_dpt;
          return;
        }
      if (mod->type == DEMANGLE_COMPONENT_LOCAL_NAME)
        {
          /* The function qualifiers of a local function print after its
             parameters; the enclosing function prints with none.  */
          struct d_print_mod *hold_modifiers = dpi->modifiers;
          dpi->modifiers = nullptr;
          d_print_comp (dpi, options, d_left (mod));
          dpi->modifiers = hold_modifiers;

          if ((options & DEMANGLE_OPT_JAVA) != 0)
            d_append_char (dpi, '.');
          else
            d_append_literal (dpi, "::");

          demangle_component *dc = d_right (mod);
          if (dc != nullptr && dc->type == DEMANGLE_COMPONENT_DEFAULT_ARG)
            {
              d_append_literal (dpi, "{default arg#");
              d_append_num (dpi, (long) dc->u.s_unary_num.num + 1);
              d_append_literal (dpi, "}::");
              dc = dc->u.s_unary_num.sub;
            }
          while (dc != nullptr && is_fnqual_component_type (dc->type))
            dc = d_left (dc);
          d_print_comp (dpi, options, dc);

          dpi->templates = hold_dpt;
          return;
        }

      d_print_mod (dpi, options, mod);
      dpi->templates = hold_dpt;
    }
}

/* The text of one modifier.  */
static void
d_print_mod (d_print_info *dpi, int options, demangle_component *mod)
{
  switch (mod->type)
    {
    case DEMANGLE_COMPONENT_RESTRICT:
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
      d_append_literal (dpi, " restrict");
      return;
    case DEMANGLE_COMPONENT_VOLATILE:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
      d_append_literal (dpi, " volatile");
      return;
    case DEMANGLE_COMPONENT_CONST:
    case DEMANGLE_COMPONENT_CONST_THIS:
      d_append_literal (dpi, " const");
      return;
    case DEMANGLE_COMPONENT_TRANSACTION_SAFE:
      d_append_literal (dpi, " transaction_safe");
      return;
    case DEMANGLE_COMPONENT_NOEXCEPT:
      d_append_literal (dpi, " noexcept");
      if (d_right (mod) != nullptr)
        {
          d_append_char (dpi, '(');
          d_print_comp (dpi, options, d_right (mod));
          d_append_char (dpi, ')');
        }
      return;
    case DEMANGLE_COMPONENT_THROW_SPEC:
      d_append_literal (dpi, " throw");
      if (d_right (mod) != nullptr)
        {
          d_append_char (dpi, '(');
          d_print_comp (dpi, options, d_right (mod));
          d_append_char (dpi, ')');
        }
      return;
    case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
      d_append_char (dpi, ' ');
      d_print_comp (dpi, options, d_right (mod));
      return;
    case DEMANGLE_COMPONENT_POINTER:
      /* There is no pointer symbol in Java.  */
      if ((options & DEMANGLE_OPT_JAVA) == 0)
        d_append_char (dpi, '*');
      return;
    case DEMANGLE_COMPONENT_REFERENCE_THIS:
      d_append_literal (dpi, " &");
      return;
    case DEMANGLE_COMPONENT_REFERENCE:
      d_append_char (dpi, '&');
      return;
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
      d_append_literal (dpi, " &&");
      return;
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
      d_append_literal (dpi, "&&");
      return;
    case DEMANGLE_COMPONENT_COMPLEX:
      d_append_literal (dpi, " complex");
      return;
    case DEMANGLE_COMPONENT_IMAGINARY:
      d_append_literal (dpi, " imaginary");
      return;
    case DEMANGLE_COMPONENT_PTRMEM_TYPE:
      if (d_last_char (dpi) != '(')
        d_append_char (dpi, ' ');
      d_print_comp (dpi, options, d_left (mod));
      d_append_literal (dpi, "::*");
      return;
    case DEMANGLE_COMPONENT_TYPED_NAME:
      d_print_comp (dpi, options, d_left (mod));
      return;
    case DEMANGLE_COMPONENT_VECTOR_TYPE:
      d_append_literal (dpi, " __vector(");
      d_print_comp (dpi, options, d_left (mod));
      d_append_char (dpi, ')');
      return;
    default:
      /* Otherwise, we have something that won't go back on the modifier
         stack, so we can just print it.  */
      d_print_comp (dpi, options, mod);
      return;
    }
}

/* The parameter part of a function type, with the modifiers MODS around
   the name.  */
static void
d_print_function_type (d_print_info *dpi, int options, demangle_component *dc,
                       struct d_print_mod *mods)
{
  int need_paren = 0;
  int need_space = 0;
  for (struct d_print_mod *p = mods; p != nullptr; p = p->next)
    {
      if (p->printed)
        break;
      switch (p->mod->type)
        {
        case DEMANGLE_COMPONENT_POINTER:
        case DEMANGLE_COMPONENT_REFERENCE:
        case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
          need_paren = 1;
          break;
        case DEMANGLE_COMPONENT_RESTRICT:
        case DEMANGLE_COMPONENT_VOLATILE:
        case DEMANGLE_COMPONENT_CONST:
        case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
        case DEMANGLE_COMPONENT_COMPLEX:
        case DEMANGLE_COMPONENT_IMAGINARY:
        case DEMANGLE_COMPONENT_PTRMEM_TYPE:
          need_space = 1;
          need_paren = 1;
          break;
        default:
          break;
        }
      if (need_paren)
        break;
    }

  if (need_paren)
    {
      if (!need_space)
        {
          if (d_last_char (dpi) != '(' && d_last_char (dpi) != '*')
            need_space = 1;
        }
      if (need_space && d_last_char (dpi) != ' ')
        d_append_char (dpi, ' ');
      d_append_char (dpi, '(');
    }

  struct d_print_mod *hold_modifiers = dpi->modifiers;
  dpi->modifiers = nullptr;

  d_print_mod_list (dpi, options, mods, 0);

  if (need_paren)
    d_append_char (dpi, ')');

  d_append_char (dpi, '(');
  if (d_right (dc) != nullptr)
    d_print_comp (dpi, options, d_right (dc));
  d_append_char (dpi, ')');

  d_print_mod_list (dpi, options, mods, 1);

  dpi->modifiers = hold_modifiers;
}

/* The bound part of an array type.  */
static void
d_print_array_type (d_print_info *dpi, int options, demangle_component *dc,
                    struct d_print_mod *mods)
{
  int need_space = 1;
  if (mods != nullptr)
    {
      int need_paren = 0;
      for (struct d_print_mod *p = mods; p != nullptr; p = p->next)
        {
          if (!p->printed)
            {
              if (p->mod->type == DEMANGLE_COMPONENT_ARRAY_TYPE)
                need_space = 0;
              else
                {
                  need_paren = 1;
                  need_space = 1;
                }
              break;
            }
        }

      if (need_paren)
        d_append_literal (dpi, " (");

      d_print_mod_list (dpi, options, mods, 0);

      if (need_paren)
        d_append_char (dpi, ')');
    }

  if (need_space)
    d_append_char (dpi, ' ');

  d_append_char (dpi, '[');
  if (d_left (dc) != nullptr)
    d_print_comp (dpi, options, d_left (dc));
  d_append_char (dpi, ']');
}

/* A named function.  */
static D_NOINLINE void
d_print_typed_name (d_print_info *dpi, int options, demangle_component *dc)
{
  struct d_print_mod adpm[4];
  unsigned int i = 0;
  d_print_template dpt;

  /* Pass the name down to the type so that it can be printed in the right
     place for the type.  The function qualifiers go down with it.  */
  struct d_print_mod *hold_modifiers = dpi->modifiers;
  dpi->modifiers = nullptr;
  demangle_component *typed_name = d_left (dc);
  while (typed_name != nullptr)
    {
      if (i >= sizeof adpm / sizeof adpm[0])
        {
          dpi->modifiers = hold_modifiers;
          d_print_error (dpi);
          return;
        }
      adpm[i].next = dpi->modifiers;
      dpi->modifiers = &adpm[i];
      adpm[i].mod = typed_name;
      adpm[i].printed = 0;
      adpm[i].templates = dpi->templates;
      ++i;
      if (!is_fnqual_component_type (typed_name->type))
        break;
      typed_name = d_left (typed_name);
    }

  if (typed_name == nullptr)
    {
      dpi->modifiers = hold_modifiers;
      d_print_error (dpi);
      return;
    }

  /* The function qualifiers on the entity of a local name really apply
     here: put them just below the local name's entry.  */
  if (typed_name->type == DEMANGLE_COMPONENT_LOCAL_NAME)
    {
      demangle_component *local_name = d_right (typed_name);
      if (local_name != nullptr
          && local_name->type == DEMANGLE_COMPONENT_DEFAULT_ARG)
        local_name = local_name->u.s_unary_num.sub;
      if (local_name == nullptr)
        {
          dpi->modifiers = hold_modifiers;
          d_print_error (dpi);
          return;
        }
      while (is_fnqual_component_type (local_name->type))
        {
          if (i >= sizeof adpm / sizeof adpm[0])
            {
              dpi->modifiers = hold_modifiers;
              d_print_error (dpi);
              return;
            }
          adpm[i] = adpm[i - 1];
          adpm[i].next = &adpm[i - 1];
          dpi->modifiers = &adpm[i];

          adpm[i - 1].mod = local_name;
          adpm[i - 1].printed = 0;
          adpm[i - 1].templates = dpi->templates;
          ++i;

          local_name = d_left (local_name);
          if (local_name == nullptr)
            {
              dpi->modifiers = hold_modifiers;
              d_print_error (dpi);
              return;
            }
        }
      typed_name = local_name;
    }

  /* The parameter types of a template function resolve against its
     arguments.  */
  if (typed_name->type == DEMANGLE_COMPONENT_TEMPLATE)
    {
      dpt.next = dpi->templates;
      dpi->templates = &dpt;
      dpt.template_decl = typed_name;
    }

  d_print_comp (dpi, options, d_right (dc));

  if (typed_name->type == DEMANGLE_COMPONENT_TEMPLATE)
    dpi->templates = dpt.next;

  /* If the modifiers didn't get printed by the type, print them now.  */
  while (i > 0)
    {
      --i;
      if (!adpm[i].printed)
        {
          d_append_char (dpi, ' ');
          d_print_mod (dpi, options, adpm[i].mod);
        }
    }

  dpi->modifiers = hold_modifiers;
}

static D_NOINLINE void
d_print_template_comp (d_print_info *dpi, int options, demangle_component *dc)
{
  /* Modifiers never go into a template's name or arguments.  */
  struct d_print_mod *hold_dpm = dpi->modifiers;
  dpi->modifiers = nullptr;
  /* A conversion operator inside may use this template's parameters.  */
  const demangle_component *hold_current = dpi->current_template;
  dpi->current_template = dc;

  demangle_component *dcl = d_left (dc);
  if ((options & DEMANGLE_OPT_JAVA) != 0 && dcl != nullptr
      && dcl->type == DEMANGLE_COMPONENT_NAME && dcl->u.s_name.len == 6
      && strncmp (dcl->u.s_name.s, "JArray", 6) == 0)
    {
      /* Special-case Java arrays, so that JArray<TYPE> appears instead as
         TYPE[].  */
      d_print_comp (dpi, options, d_right (dc));
      d_append_literal (dpi, "[]");
    }
  else
    {
      d_print_comp (dpi, options, dcl);
      if (d_last_char (dpi) == '<')
        d_append_char (dpi, ' ');
      d_append_char (dpi, '<');
      d_print_comp (dpi, options, d_right (dc));
      /* Avoid generating two consecutive '>' characters, to avoid the C++
         syntactic ambiguity.  */
      if (d_last_char (dpi) == '>')
        d_append_char (dpi, ' ');
      d_append_char (dpi, '>');
    }

  dpi->modifiers = hold_dpm;
  dpi->current_template = hold_current;
}

static void
d_print_template_param (d_print_info *dpi, int options,
                        demangle_component *dc)
{
  if (dpi->is_lambda_arg)
    {
      /* Show the template parameters of a generic lambda as "auto".  */
      d_append_literal (dpi, "auto:");
      d_append_num (dpi, dc->u.s_number.number + 1);
      return;
    }

  demangle_component *a = d_lookup_template_argument (dpi, dc);
  if (a != nullptr && a->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
    a = d_index_template_argument (a, dpi->pack_index);
  if (a == nullptr)
    {
      d_print_error (dpi);
      return;
    }

  /* While printing the argument, the innermost template is out of scope:
     the argument may refer to an outer template's parameters.  */
  d_print_template *hold_dpt = dpi->templates;
  dpi->templates = hold_dpt->next;
  d_print_comp (dpi, options, a);
  dpi->templates = hold_dpt;
}

/* A component that wraps a type and prints after it or around the name.  */
static D_NOINLINE void
d_print_modifier (d_print_info *dpi, int options, demangle_component *dc)
{
  demangle_component *mod_inner = nullptr;
  d_print_template *saved_templates = nullptr;
  int need_template_restore = 0;

  switch (dc->type)
    {
    case DEMANGLE_COMPONENT_RESTRICT:
    case DEMANGLE_COMPONENT_VOLATILE:
    case DEMANGLE_COMPONENT_CONST:
      /* An array copies the qualifiers of its element type, so the same
         qualifier can be pending already: print it once.  */
      for (struct d_print_mod *pdpm = dpi->modifiers; pdpm != nullptr;
           pdpm = pdpm->next)
        {
          if (pdpm->printed)
            continue;
          if (pdpm->mod->type != DEMANGLE_COMPONENT_RESTRICT
              && pdpm->mod->type != DEMANGLE_COMPONENT_VOLATILE
              && pdpm->mod->type != DEMANGLE_COMPONENT_CONST)
            break;
          if (pdpm->mod->type == dc->type)
            {
              d_print_comp (dpi, options, d_left (dc));
              return;
            }
        }
      break;

    case DEMANGLE_COMPONENT_REFERENCE:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
      {
        demangle_component *sub = d_left (dc);
        if (sub != nullptr && sub->type == DEMANGLE_COMPONENT_TEMPLATE_PARAM
            && !dpi->is_lambda_arg)
          {
            d_saved_scope *scope = d_get_saved_scope (dpi, sub);
            if (scope == nullptr)
              {
                /* The first time SUB is reached: keep the templates in
                   scope for when it is reached again through a
                   substitution.  */
                d_save_scope (dpi, sub);
                if (d_print_saw_error (dpi))
                  return;
              }
            else
              {
                /* Reached again.  Unless this is below SUB or below this
                   very reference, it comes through a substitution from
                   outside: the saved scope applies.  A component's
                   d_printing counts its entries on component_stack, so
                   the search of the stack needs no walk: SUB is on it
                   when its count is not 0, and this reference (at the top)
                   is on it elsewhere when its count exceeds 1.  */
                int found_self_or_parent
                    = sub->d_printing > 0 || dc->d_printing > 1;
                if (!found_self_or_parent)
                  {
                    saved_templates = dpi->templates;
                    dpi->templates = scope->templates;
                    need_template_restore = 1;
                  }
              }

            demangle_component *a = d_lookup_template_argument (dpi, sub);
            if (a != nullptr
                && a->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
              a = d_index_template_argument (a, dpi->pack_index);
            if (a == nullptr)
              {
                if (need_template_restore)
                  dpi->templates = saved_templates;
                d_print_error (dpi);
                return;
              }

            /* Reference collapsing: & with & or && is &, && with && is
               &&.  */
            sub = a;
            if (sub->type == DEMANGLE_COMPONENT_REFERENCE
                || sub->type == dc->type)
              dc = sub;
            else if (sub->type == DEMANGLE_COMPONENT_RVALUE_REFERENCE
                     && dc->type == DEMANGLE_COMPONENT_REFERENCE)
              mod_inner = d_left (sub);
          }
      }
      break;

    default:
      break;
    }

  struct d_print_mod dpm;
  dpm.next = dpi->modifiers;
  dpi->modifiers = &dpm;
  dpm.mod = dc;
  dpm.printed = 0;
  dpm.templates = dpi->templates;

  if (mod_inner == nullptr)
    mod_inner = d_left (dc);

  d_print_comp (dpi, options, mod_inner);

  /* If the modifier didn't get printed by the type, print it now.  */
  if (!dpm.printed)
    d_print_mod (dpi, options, dc);

  dpi->modifiers = dpm.next;

  if (need_template_restore)
    dpi->templates = saved_templates;
}

static D_NOINLINE void
d_print_function_type_comp (d_print_info *dpi, int options,
                            demangle_component *dc)
{
  /* The two return-type bits apply to the outermost function type only.  */
  int inner_options
      = options & ~(DEMANGLE_OPT_RETURN_LAST | DEMANGLE_OPT_NO_RETURN);

  if ((options & DEMANGLE_OPT_RETURN_LAST) != 0)
    {
      d_print_function_type (dpi, inner_options, dc, dpi->modifiers);
      if (d_left (dc) != nullptr)
        d_print_comp (dpi, inner_options, d_left (dc));
      return;
    }

  if (d_left (dc) != nullptr && (options & DEMANGLE_OPT_NO_RETURN) == 0)
    {
      /* The return type may be a pointer or reference to a function, an
         array or a pointer to member, which print this function's name
         and parameters in their own parentheses.  */
      struct d_print_mod dpm;
      dpm.next = dpi->modifiers;
      dpi->modifiers = &dpm;
      dpm.mod = dc;
      dpm.printed = 0;
      dpm.templates = dpi->templates;

      d_print_comp (dpi, inner_options, d_left (dc));

      dpi->modifiers = dpm.next;
      if (dpm.printed)
        return;
      d_append_char (dpi, ' ');
    }

  d_print_function_type (dpi, inner_options, dc, dpi->modifiers);
}

static D_NOINLINE void
d_print_array_comp (d_print_info *dpi, int options, demangle_component *dc)
{
  struct d_print_mod adpm[4];

  /* The array goes down as a modifier so that multi-dimensional arrays
     print correctly.  A qualified array prints as an array of qualified
     elements: the pending qualifiers are copied above it, rather than
     re-linked, so that no record higher on the stack points into this
     frame after it returns.  */
  struct d_print_mod *hold_modifiers = dpi->modifiers;

  adpm[0].next = hold_modifiers;
  dpi->modifiers = &adpm[0];
  adpm[0].mod = dc;
  adpm[0].printed = 0;
  adpm[0].templates = dpi->templates;

  unsigned int i = 1;
  struct d_print_mod *pdpm = hold_modifiers;
  while (pdpm != nullptr
         && (pdpm->mod->type == DEMANGLE_COMPONENT_RESTRICT
             || pdpm->mod->type == DEMANGLE_COMPONENT_VOLATILE
             || pdpm->mod->type == DEMANGLE_COMPONENT_CONST))
    {
      if (!pdpm->printed)
        {
          if (i >= sizeof adpm / sizeof adpm[0])
            {
              dpi->modifiers = hold_modifiers;
              d_print_error (dpi);
              return;
            }
          adpm[i] = *pdpm;
          adpm[i].next = dpi->modifiers;
          dpi->modifiers = &adpm[i];
          pdpm->printed = 1;
          ++i;
        }
      pdpm = pdpm->next;
    }

  d_print_comp (dpi, options, d_right (dc));

  dpi->modifiers = hold_modifiers;

  if (adpm[0].printed)
    return;

  while (i > 1)
    {
      --i;
      d_print_mod (dpi, options, adpm[i].mod);
    }

  d_print_array_type (dpi, options, dc, dpi->modifiers);
}

static D_NOINLINE void
d_print_ptrmem_or_vector (d_print_info *dpi, int options,
                          demangle_component *dc)
{
  struct d_print_mod dpm;
  dpm.next = dpi->modifiers;
  dpi->modifiers = &dpm;
  dpm.mod = dc;
  dpm.printed = 0;
  dpm.templates = dpi->templates;

  d_print_comp (dpi, options, d_right (dc));

  /* If the modifier didn't get printed by the type, print it now.  */
  if (!dpm.printed)
    d_print_mod (dpi, options, dc);

  dpi->modifiers = dpm.next;
}

/* A point of the output, to tell whether anything was printed since.  */
struct d_print_point
{
  size_t len;
  unsigned long flush_count;
};

static inline d_print_point
d_print_here (const d_print_info *dpi)
{
  d_print_point p = { dpi->len, dpi->flush_count };
  return p;
}

static inline int
d_printed_since (const d_print_info *dpi, const d_print_point *p)
{
  return dpi->len != p->len || dpi->flush_count != p->flush_count;
}

/* Print DC as the next element of a list after something printed: with
   ", " before it, taken back when DC prints nothing (an empty argument
   pack), and then the last character is again the one before it.  Only
   a separator still whole in the buffer can be taken back, so the buffer
   is flushed first when the separator would not fit it: the text then
   never depends on where the pieces end.  */
static void
d_print_list_next (d_print_info *dpi, int options, demangle_component *dc)
{
  if (dpi->len >= D_PRINT_ROOM - 1)
    d_print_flush (dpi);
  char last_char = dpi->last_char;
  d_append_literal (dpi, ", ");
  d_print_point after = d_print_here (dpi);
  d_print_comp (dpi, options, dc);
  if (!d_printed_since (dpi, &after))
    {
      dpi->len -= 2;
      dpi->last_char = last_char;
    }
}

/* A list prints a separator only between two elements that print
   something: an empty pack, first or not, leaves none.  */
static void
d_print_arglist (d_print_info *dpi, int options, demangle_component *dc)
{
  d_print_point start = d_print_here (dpi);
  if (d_left (dc) != nullptr)
    d_print_comp (dpi, options, d_left (dc));
  if (d_right (dc) == nullptr)
    return;
  if (!d_printed_since (dpi, &start))
    {
      d_print_comp (dpi, options, d_right (dc));
      return;
    }
  d_print_list_next (dpi, options, d_right (dc));
}

/* ------------------------------------------------------------------ */
/* Names, expressions and literals.                                    */

/* A Java name: __U, hexadecimal digits and _ stand for one character.  */
static void
d_print_java_identifier (d_print_info *dpi, const char *name, int len)
{
  const char *end = name + len;
  for (const char *p = name; p < end; ++p)
    {
      if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U')
        {
          unsigned long c = 0;
          const char *q;
          for (q = p + 3; q < end; ++q)
            {
              int dig;
              if (*q >= '0' && *q <= '9')
                dig = *q - '0';
              else if (*q >= 'A' && *q <= 'F')
                dig = *q - 'A' + 10;
              else if (*q >= 'a' && *q <= 'f')
                dig = *q - 'a' + 10;
              else
                break;
              c = c * 16 + (unsigned long) dig;
              /* Codes of 256 and more are not handled; stop before the
                 value can overflow.  */
              if (c >= 256)
                break;
            }
          /* Without digits, or with code 0, the text is no escape: a NUL
             would cut the string result short.  */
          if (q > p + 3 && q < end && *q == '_' && c > 0 && c < 256)
            {
              d_append_char (dpi, (char) c);
              p = q;
              continue;
            }
        }
      d_append_char (dpi, *p);
    }
}

/* An operator in an expression: its name in full.  */
static void
d_print_expr_op (d_print_info *dpi, int options, demangle_component *dc)
{
  if (dc->type == DEMANGLE_COMPONENT_OPERATOR)
    d_append_buffer (dpi, dc->u.s_operator.op->name,
                     (size_t) dc->u.s_operator.op->len);
  else
    d_print_comp (dpi, options, dc);
}

/* An operand: in parentheses unless it is a plain name.  */
static void
d_print_subexpr (d_print_info *dpi, int options, demangle_component *dc)
{
  int simple = 0;
  if (dc != nullptr
      && (dc->type == DEMANGLE_COMPONENT_NAME
          || dc->type == DEMANGLE_COMPONENT_QUAL_NAME
          || dc->type == DEMANGLE_COMPONENT_INITIALIZER_LIST
          || dc->type == DEMANGLE_COMPONENT_FUNCTION_PARAM))
    simple = 1;
  if (!simple)
    d_append_char (dpi, '(');
  d_print_comp (dpi, options, dc);
  if (!simple)
    d_append_char (dpi, ')');
}

/* The target type of a conversion operator, with the innermost template
   being printed in scope.  */
static D_NOINLINE void
d_print_conversion (d_print_info *dpi, int options, demangle_component *dc)
{
  d_print_template dpt;
  const demangle_component *current = dpi->current_template;

  if (current != nullptr)
    {
      dpt.next = dpi->templates;
      dpi->templates = &dpt;
      dpt.template_decl = current;
    }

  demangle_component *type = d_left (dc);
  if (type == nullptr || type->type != DEMANGLE_COMPONENT_TEMPLATE)
    {
      d_print_comp (dpi, options, type);
      if (current != nullptr)
        dpi->templates = dpt.next;
    }
  else
    {
      /* Only the name in that scope; the arguments follow outside it.  */
      d_print_comp (dpi, options, d_left (type));
      if (current != nullptr)
        dpi->templates = dpt.next;
      if (d_last_char (dpi) == '<')
        d_append_char (dpi, ' ');
      d_append_char (dpi, '<');
      d_print_comp (dpi, options, d_right (type));
      if (d_last_char (dpi) == '>')
        d_append_char (dpi, ' ');
      d_append_char (dpi, '>');
    }
}

static const char *
d_operator_code (const demangle_component *op)
{
  if (op != nullptr && op->type == DEMANGLE_COMPONENT_OPERATOR)
    return op->u.s_operator.op->code;
  return nullptr;
}

static int
d_code_is (const char *code, const char *s)
{
  return code != nullptr && strcmp (code, s) == 0;
}

/* A fold expression, if DC is one; 1 when it was printed.  */
static int
d_maybe_print_fold_expression (d_print_info *dpi, int options,
                               demangle_component *dc)
{
  const char *fold_code = d_operator_code (d_left (dc));
  if (fold_code == nullptr || fold_code[0] != 'f')
    return 0;

  demangle_component *ops = d_right (dc);
  demangle_component *operator_ = d_left (ops);
  demangle_component *op1 = d_right (ops);
  demangle_component *op2 = nullptr;
  if (op1 != nullptr && op1->type == DEMANGLE_COMPONENT_TRINARY_ARG2)
    {
      op2 = d_right (op1);
      op1 = d_left (op1);
    }
  if (operator_ == nullptr)
    {
      d_print_error (dpi);
      return 1;
    }

  /* Print the whole pack.  */
  int save_idx = dpi->pack_index;
  dpi->pack_index = -1;

  switch (fold_code[1])
    {
    case 'l':
      /* Unary left fold, (... + X).  */
      d_append_literal (dpi, "(...");
      d_print_expr_op (dpi, options, operator_);
      d_print_subexpr (dpi, options, op1);
      d_append_char (dpi, ')');
      break;

    case 'r':
      /* Unary right fold, (X + ...).  */
      d_append_char (dpi, '(');
      d_print_subexpr (dpi, options, op1);
      d_print_expr_op (dpi, options, operator_);
      d_append_literal (dpi, "...)");
      break;

    case 'L':
    case 'R':
      /* Binary fold, (42 + ... + X) or (X + ... + 42).  */
      d_append_char (dpi, '(');
      d_print_subexpr (dpi, options, op1);
      d_print_expr_op (dpi, options, operator_);
      d_append_literal (dpi, "...");
      d_print_expr_op (dpi, options, operator_);
      d_print_subexpr (dpi, options, op2);
      d_append_char (dpi, ')');
      break;

    default:
      d_print_error (dpi);
      break;
    }

  dpi->pack_index = save_idx;
  return 1;
}

static D_NOINLINE void
d_print_unary (d_print_info *dpi, int options, demangle_component *dc)
{
  demangle_component *op = d_left (dc);
  demangle_component *operand = d_right (dc);
  if (op == nullptr || operand == nullptr)
    {
      d_print_error (dpi);
      return;
    }

  const char *code = d_operator_code (op);
  if (code != nullptr)
    {
      if (strcmp (code, "ad") == 0)
        {
          /* The address of a member function prints without its
             parameter list.  */
          if (operand->type == DEMANGLE_COMPONENT_TYPED_NAME
              && d_left (operand) != nullptr
              && d_left (operand)->type == DEMANGLE_COMPONENT_QUAL_NAME
              && d_right (operand) != nullptr
              && d_right (operand)->type == DEMANGLE_COMPONENT_FUNCTION_TYPE)
            operand = d_left (operand);
        }
      if (operand->type == DEMANGLE_COMPONENT_BINARY_ARGS)
        {
          /* A postfix increment or decrement.  */
          d_print_subexpr (dpi, options, d_left (operand));
          d_print_expr_op (dpi, options, op);
          return;
        }
      if (strcmp (code, "sZ") == 0)
        {
          /* The length of a pack.  */
          demangle_component *a = d_find_pack (dpi, operand, 0);
          d_append_num (dpi, d_pack_length (dpi, a));
          return;
        }
      if (strcmp (code, "sP") == 0)
        {
          /* The length of a list of arguments.  */
          d_append_num (dpi, d_args_length (dpi, operand));
          return;
        }
    }

  if (op->type != DEMANGLE_COMPONENT_CAST)
    d_print_expr_op (dpi, options, op);
  else
    {
      d_append_char (dpi, '(');
      d_print_comp (dpi, options, d_left (op));
      d_append_char (dpi, ')');
    }

  if (d_code_is (code, "gs"))
    /* Avoid parens after '::'.  */
    d_print_comp (dpi, options, operand);
  else if (d_code_is (code, "st"))
    {
      /* Always print parens for sizeof (type).  */
      d_append_char (dpi, '(');
      d_print_comp (dpi, options, operand);
      d_append_char (dpi, ')');
    }
  else
    d_print_subexpr (dpi, options, operand);
}

static D_NOINLINE void
d_print_binary (d_print_info *dpi, int options, demangle_component *dc)
{
  demangle_component *op = d_left (dc);
  demangle_component *args = d_right (dc);
  if (op == nullptr || args == nullptr
      || args->type != DEMANGLE_COMPONENT_BINARY_ARGS)
    {
      d_print_error (dpi);
      return;
    }

  if (op_is_new_cast (op))
    {
      d_print_expr_op (dpi, options, op);
      d_append_char (dpi, '<');
      d_print_comp (dpi, options, d_left (args));
      d_append_literal (dpi, ">(");
      d_print_comp (dpi, options, d_right (args));
      d_append_char (dpi, ')');
      return;
    }

  if (d_maybe_print_fold_expression (dpi, options, dc))
    return;

  /* An expression with the greater-than operator goes in an extra pair of
     parentheses, so that it cannot close a template argument list.  */
  const char *code = d_operator_code (op);
  int wrap = (op->type == DEMANGLE_COMPONENT_OPERATOR
              && op->u.s_operator.op->len == 1
              && op->u.s_operator.op->name[0] == '>');
  if (wrap)
    d_append_char (dpi, '(');

  demangle_component *left = d_left (args);
  if (d_code_is (code, "cl") && left != nullptr
      && left->type == DEMANGLE_COMPONENT_TYPED_NAME)
    {
      /* A function named in a call prints without its parameter types;
         the values of the arguments follow.  */
      if (d_right (left) == nullptr
          || d_right (left)->type != DEMANGLE_COMPONENT_FUNCTION_TYPE)
        d_print_error (dpi);
      d_print_subexpr (dpi, options, d_left (left));
    }
  else
    d_print_subexpr (dpi, options, left);

  if (d_code_is (code, "ix"))
    {
      d_append_char (dpi, '[');
      d_print_comp (dpi, options, d_right (args));
      d_append_char (dpi, ']');
    }
  else
    {
      if (!d_code_is (code, "cl"))
        d_print_expr_op (dpi, options, op);
      d_print_subexpr (dpi, options, d_right (args));
    }

  if (wrap)
    d_append_char (dpi, ')');
}

static D_NOINLINE void
d_print_trinary (d_print_info *dpi, int options, demangle_component *dc)
{
  demangle_component *op = d_left (dc);
  demangle_component *arg1 = d_right (dc);
  if (op == nullptr || arg1 == nullptr
      || arg1->type != DEMANGLE_COMPONENT_TRINARY_ARG1
      || d_right (arg1) == nullptr
      || d_right (arg1)->type != DEMANGLE_COMPONENT_TRINARY_ARG2)
    {
      d_print_error (dpi);
      return;
    }

  if (d_maybe_print_fold_expression (dpi, options, dc))
    return;

  demangle_component *first = d_left (arg1);
  demangle_component *second = d_left (d_right (arg1));
  demangle_component *third = d_right (d_right (arg1));

  if (d_code_is (d_operator_code (op), "qu"))
    {
      d_print_subexpr (dpi, options, first);
      d_print_expr_op (dpi, options, op);
      d_print_subexpr (dpi, options, second);
      d_append_literal (dpi, " : ");
      d_print_subexpr (dpi, options, third);
    }
  else
    {
      /* new and new[].  */
      d_append_literal (dpi, "new ");
      if (first != nullptr && d_left (first) != nullptr)
        {
          d_print_subexpr (dpi, options, first);
          d_append_char (dpi, ' ');
        }
      d_print_comp (dpi, options, second);
      if (third != nullptr)
        d_print_subexpr (dpi, options, third);
    }
}

static D_NOINLINE void
d_print_literal (d_print_info *dpi, int options, demangle_component *dc)
{
  demangle_component *type = d_left (dc);
  demangle_component *value = d_right (dc);
  if (type == nullptr || value == nullptr)
    {
      d_print_error (dpi);
      return;
    }

  int tp = -1;
  if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE)
    {
      tp = type->u.s_builtin.type->print;
      switch (tp)
        {
        case D_PRINT_INT:
        case D_PRINT_UNSIGNED:
        case D_PRINT_LONG:
        case D_PRINT_UNSIGNED_LONG:
        case D_PRINT_LONG_LONG:
        case D_PRINT_UNSIGNED_LONG_LONG:
          if (value->type == DEMANGLE_COMPONENT_NAME)
            {
              if (dc->type == DEMANGLE_COMPONENT_LITERAL_NEG)
                d_append_char (dpi, '-');
              d_print_comp (dpi, options, value);
              switch (tp)
                {
                case D_PRINT_UNSIGNED:
                  d_append_char (dpi, 'u');
                  break;
                case D_PRINT_LONG:
                  d_append_char (dpi, 'l');
                  break;
                case D_PRINT_UNSIGNED_LONG:
                  d_append_literal (dpi, "ul");
                  break;
                case D_PRINT_LONG_LONG:
                  d_append_literal (dpi, "ll");
                  break;
                case D_PRINT_UNSIGNED_LONG_LONG:
                  d_append_literal (dpi, "ull");
                  break;
                default:
                  break;
                }
              return;
            }
          break;

        case D_PRINT_BOOL:
          if (value->type == DEMANGLE_COMPONENT_NAME
              && value->u.s_name.len == 1
              && dc->type == DEMANGLE_COMPONENT_LITERAL)
            {
              switch (value->u.s_name.s[0])
                {
                case '0':
                  d_append_literal (dpi, "false");
                  return;
                case '1':
                  d_append_literal (dpi, "true");
                  return;
                default:
                  break;
                }
            }
          break;

        default:
          break;
        }
    }

  d_append_char (dpi, '(');
  d_print_comp (dpi, options, type);
  d_append_char (dpi, ')');
  if (dc->type == DEMANGLE_COMPONENT_LITERAL_NEG)
    d_append_char (dpi, '-');
  if (tp == D_PRINT_FLOAT)
    d_append_char (dpi, '[');
  d_print_comp (dpi, options, value);
  if (tp == D_PRINT_FLOAT)
    d_append_char (dpi, ']');
}

static D_NOINLINE void
d_print_pack_expansion (d_print_info *dpi, int options,
                        demangle_component *dc)
{
  demangle_component *pattern = d_left (dc);
  demangle_component *a = d_find_pack (dpi, pattern, 0);
  if (d_print_saw_error (dpi))
    return;
  if (a == nullptr)
    {
      /* d_find_pack won't find anything if the only packs involved in
         this expansion are function parameter packs.  */
      d_print_subexpr (dpi, options, pattern);
      d_append_literal (dpi, "...");
      return;
    }

  /* The elements form a list as an argument list's do.  */
  long len = d_pack_length (dpi, a);
  d_print_point start = d_print_here (dpi);
  for (long i = 0; i < len; ++i)
    {
      dpi->pack_index = (int) i;
      if (d_printed_since (dpi, &start))
        d_print_list_next (dpi, options, pattern);
      else
        d_print_comp (dpi, options, pattern);
    }
}

/* A fixed text, its length known when compiled.  */
struct d_text
{
  const char *s;
  size_t len;
};

#define D_TEXT(s) d_text { "" s, sizeof (s) - 1 }

/* The fixed text before the operand of a special name; empty for any
   other component.  */
static d_text
d_special_name_text (enum demangle_component_type type)
{
  switch (type)
    {
    case DEMANGLE_COMPONENT_VTABLE:
      return D_TEXT ("vtable for ");
    case DEMANGLE_COMPONENT_VTT:
      return D_TEXT ("VTT for ");
    case DEMANGLE_COMPONENT_TYPEINFO:
      return D_TEXT ("typeinfo for ");
    case DEMANGLE_COMPONENT_TYPEINFO_NAME:
      return D_TEXT ("typeinfo name for ");
    case DEMANGLE_COMPONENT_TYPEINFO_FN:
      return D_TEXT ("typeinfo fn for ");
    case DEMANGLE_COMPONENT_THUNK:
      return D_TEXT ("non-virtual thunk to ");
    case DEMANGLE_COMPONENT_VIRTUAL_THUNK:
      return D_TEXT ("virtual thunk to ");
    case DEMANGLE_COMPONENT_COVARIANT_THUNK:
      return D_TEXT ("covariant return thunk to ");
    case DEMANGLE_COMPONENT_JAVA_CLASS:
      return D_TEXT ("java Class for ");
    case DEMANGLE_COMPONENT_GUARD:
      return D_TEXT ("guard variable for ");
    case DEMANGLE_COMPONENT_TLS_INIT:
      return D_TEXT ("TLS init function for ");
    case DEMANGLE_COMPONENT_TLS_WRAPPER:
      return D_TEXT ("TLS wrapper function for ");
    case DEMANGLE_COMPONENT_HIDDEN_ALIAS:
      return D_TEXT ("hidden alias for ");
    case DEMANGLE_COMPONENT_TRANSACTION_CLONE:
      return D_TEXT ("transaction clone for ");
    case DEMANGLE_COMPONENT_NONTRANSACTION_CLONE:
      return D_TEXT ("non-transaction clone for ");
    case DEMANGLE_COMPONENT_TPARM_OBJ:
      return D_TEXT ("template parameter object for ");
    case DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS:
      return D_TEXT ("global constructors keyed to ");
    case DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS:
      return D_TEXT ("global destructors keyed to ");
    case DEMANGLE_COMPONENT_JAVA_RESOURCE:
      return D_TEXT ("java resource ");
    default:
      return D_TEXT ("");
    }
}

static void
d_print_comp_inner (d_print_info *dpi, int options, demangle_component *dc)
{
  if (dc == nullptr)
    {
      d_print_error (dpi);
      return;
    }
  if (d_print_saw_error (dpi))
    return;

  switch (dc->type)
    {
    case DEMANGLE_COMPONENT_NAME:
      if ((options & DEMANGLE_OPT_JAVA) == 0)
        d_append_buffer (dpi, dc->u.s_name.s, (size_t) dc->u.s_name.len);
      else
        d_print_java_identifier (dpi, dc->u.s_name.s, dc->u.s_name.len);
      return;

    case DEMANGLE_COMPONENT_TAGGED_NAME:
      d_print_comp (dpi, options, d_left (dc));
      d_append_literal (dpi, "[abi:");
      d_print_comp (dpi, options, d_right (dc));
      d_append_char (dpi, ']');
      return;

    case DEMANGLE_COMPONENT_QUAL_NAME:
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      {
        d_print_comp (dpi, options, d_left (dc));
        if ((options & DEMANGLE_OPT_JAVA) == 0)
          d_append_literal (dpi, "::");
        else
          d_append_char (dpi, '.');
        demangle_component *local_name = d_right (dc);
        if (local_name != nullptr
            && local_name->type == DEMANGLE_COMPONENT_DEFAULT_ARG)
          {
            d_append_literal (dpi, "{default arg#");
            d_append_num (dpi, (long) local_name->u.s_unary_num.num + 1);
            d_append_literal (dpi, "}::");
            local_name = local_name->u.s_unary_num.sub;
          }
        d_print_comp (dpi, options, local_name);
      }
      return;

    case DEMANGLE_COMPONENT_TYPED_NAME:
      d_print_typed_name (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_TEMPLATE:
      d_print_template_comp (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
      d_print_template_param (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_CTOR:
      d_print_comp (dpi, options, dc->u.s_ctor.name);
      return;

    case DEMANGLE_COMPONENT_DTOR:
      d_append_char (dpi, '~');
      d_print_comp (dpi, options, dc->u.s_dtor.name);
      return;

    case DEMANGLE_COMPONENT_VTABLE:
    case DEMANGLE_COMPONENT_VTT:
    case DEMANGLE_COMPONENT_TYPEINFO:
    case DEMANGLE_COMPONENT_TYPEINFO_NAME:
    case DEMANGLE_COMPONENT_TYPEINFO_FN:
    case DEMANGLE_COMPONENT_THUNK:
    case DEMANGLE_COMPONENT_VIRTUAL_THUNK:
    case DEMANGLE_COMPONENT_COVARIANT_THUNK:
    case DEMANGLE_COMPONENT_JAVA_CLASS:
    case DEMANGLE_COMPONENT_GUARD:
    case DEMANGLE_COMPONENT_TLS_INIT:
    case DEMANGLE_COMPONENT_TLS_WRAPPER:
    case DEMANGLE_COMPONENT_HIDDEN_ALIAS:
    case DEMANGLE_COMPONENT_TRANSACTION_CLONE:
    case DEMANGLE_COMPONENT_NONTRANSACTION_CLONE:
    case DEMANGLE_COMPONENT_TPARM_OBJ:
    case DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS:
    case DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS:
    case DEMANGLE_COMPONENT_JAVA_RESOURCE:
      {
        d_text text = d_special_name_text (dc->type);
        d_append_buffer (dpi, text.s, text.len);
      }
      d_print_comp (dpi, options, d_left (dc));
      return;

    case DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE:
      d_append_literal (dpi, "construction vtable for ");
      d_print_comp (dpi, options, d_left (dc));
      d_append_literal (dpi, "-in-");
      d_print_comp (dpi, options, d_right (dc));
      return;

    case DEMANGLE_COMPONENT_REFTEMP:
      d_append_literal (dpi, "reference temporary #");
      d_print_comp (dpi, options, d_right (dc));
      d_append_literal (dpi, " for ");
      d_print_comp (dpi, options, d_left (dc));
      return;

    case DEMANGLE_COMPONENT_SUB_STD:
      d_append_buffer (dpi, dc->u.s_string.string,
                       (size_t) dc->u.s_string.len);
      return;

    case DEMANGLE_COMPONENT_RESTRICT:
    case DEMANGLE_COMPONENT_VOLATILE:
    case DEMANGLE_COMPONENT_CONST:
    case DEMANGLE_COMPONENT_REFERENCE:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
    case DEMANGLE_COMPONENT_CONST_THIS:
    case DEMANGLE_COMPONENT_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_TRANSACTION_SAFE:
    case DEMANGLE_COMPONENT_NOEXCEPT:
    case DEMANGLE_COMPONENT_THROW_SPEC:
    case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
    case DEMANGLE_COMPONENT_POINTER:
    case DEMANGLE_COMPONENT_COMPLEX:
    case DEMANGLE_COMPONENT_IMAGINARY:
      d_print_modifier (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_BUILTIN_TYPE:
      if ((options & DEMANGLE_OPT_JAVA) == 0)
        d_append_buffer (dpi, dc->u.s_builtin.type->name,
                         (size_t) dc->u.s_builtin.type->len);
      else
        d_append_buffer (dpi, dc->u.s_builtin.type->java_name,
                         (size_t) dc->u.s_builtin.type->java_len);
      return;

    case DEMANGLE_COMPONENT_VENDOR_TYPE:
      d_print_comp (dpi, options, d_left (dc));
      return;

    case DEMANGLE_COMPONENT_FUNCTION_TYPE:
      d_print_function_type_comp (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_ARRAY_TYPE:
      d_print_array_comp (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_PTRMEM_TYPE:
    case DEMANGLE_COMPONENT_VECTOR_TYPE:
      d_print_ptrmem_or_vector (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_FIXED_TYPE:
      {
        demangle_component *length = dc->u.s_fixed.length;
        if (dc->u.s_fixed.sat)
          d_append_literal (dpi, "_Sat ");
        /* Don't print "int _Accum".  */
        if (length == nullptr
            || length->type != DEMANGLE_COMPONENT_BUILTIN_TYPE
            || length->u.s_builtin.type
                   != &cplus_demangle_builtin_types[D_BUILTIN_ROW_INT])
          {
            d_print_comp (dpi, options, length);
            d_append_char (dpi, ' ');
          }
        if (dc->u.s_fixed.accum)
          d_append_literal (dpi, "_Accum");
        else
          d_append_literal (dpi, "_Fract");
      }
      return;

    case DEMANGLE_COMPONENT_ARGLIST:
    case DEMANGLE_COMPONENT_TEMPLATE_ARGLIST:
      d_print_arglist (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_INITIALIZER_LIST:
      if (d_left (dc) != nullptr)
        d_print_comp (dpi, options, d_left (dc));
      d_append_char (dpi, '{');
      d_print_comp (dpi, options, d_right (dc));
      d_append_char (dpi, '}');
      return;

    case DEMANGLE_COMPONENT_OPERATOR:
      {
        const demangle_operator_info *op = dc->u.s_operator.op;
        int len = op->len;
        d_append_literal (dpi, "operator");
        /* Add a space before new/delete.  */
        if (d_is_lower (op->name[0]))
          d_append_char (dpi, ' ');
        /* Omit a trailing space.  */
        if (len > 0 && op->name[len - 1] == ' ')
          --len;
        d_append_buffer (dpi, op->name, (size_t) len);
      }
      return;

    case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
      d_append_literal (dpi, "operator ");
      d_print_comp (dpi, options, dc->u.s_extended_operator.name);
      return;

    case DEMANGLE_COMPONENT_CONVERSION:
      d_append_literal (dpi, "operator ");
      d_print_conversion (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_NULLARY:
      if (d_left (dc) == nullptr)
        d_print_error (dpi);
      else
        d_print_expr_op (dpi, options, d_left (dc));
      return;

    case DEMANGLE_COMPONENT_UNARY:
      d_print_unary (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_BINARY:
      d_print_binary (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_TRINARY:
      d_print_trinary (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_LITERAL:
    case DEMANGLE_COMPONENT_LITERAL_NEG:
      d_print_literal (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_NUMBER:
      d_append_num (dpi, dc->u.s_number.number);
      return;

    case DEMANGLE_COMPONENT_COMPOUND_NAME:
      d_print_comp (dpi, options, d_left (dc));
      d_print_comp (dpi, options, d_right (dc));
      return;

    case DEMANGLE_COMPONENT_CHARACTER:
      d_append_char (dpi, (char) dc->u.s_character.character);
      return;

    case DEMANGLE_COMPONENT_DECLTYPE:
      d_append_literal (dpi, "decltype (");
      d_print_comp (dpi, options, d_left (dc));
      d_append_char (dpi, ')');
      return;

    case DEMANGLE_COMPONENT_PACK_EXPANSION:
      d_print_pack_expansion (dpi, options, dc);
      return;

    case DEMANGLE_COMPONENT_FUNCTION_PARAM:
      {
        long num = dc->u.s_number.number;
        if (num == 0)
          d_append_literal (dpi, "this");
        else
          {
            d_append_literal (dpi, "{parm#");
            d_append_num (dpi, num);
            d_append_char (dpi, '}');
          }
      }
      return;

    case DEMANGLE_COMPONENT_LAMBDA:
      d_append_literal (dpi, "{lambda(");
      /* Generic lambda auto parms are mangled as the template type
         parm they are.  */
      dpi->is_lambda_arg++;
      d_print_comp (dpi, options, dc->u.s_unary_num.sub);
      dpi->is_lambda_arg--;
      d_append_literal (dpi, ")#");
      d_append_num (dpi, (long) dc->u.s_unary_num.num + 1);
      d_append_char (dpi, '}');
      return;

    case DEMANGLE_COMPONENT_UNNAMED_TYPE:
      d_append_literal (dpi, "{unnamed type#");
      d_append_num (dpi, dc->u.s_number.number + 1);
      d_append_char (dpi, '}');
      return;

    case DEMANGLE_COMPONENT_CLONE:
      d_print_comp (dpi, options, d_left (dc));
      d_append_literal (dpi, " [clone ");
      d_print_comp (dpi, options, d_right (dc));
      d_append_char (dpi, ']');
      return;

    default:
      /* BINARY_ARGS, TRINARY_ARG1, TRINARY_ARG2, CAST and DEFAULT_ARG are
         printed by their parents only.  */
      d_print_error (dpi);
      return;
    }
}

static void
d_print_comp (d_print_info *dpi, int options, demangle_component *dc)
{
  /* A component printed inside itself twice over means a cycle.  */
  if (dc == nullptr || dc->d_printing > 1
      || dpi->recursion > D_MAX_PRINT_RECURSION)
    {
      d_print_error (dpi);
      return;
    }
  if (++dpi->visits > D_PRINT_MAX_VISITS)
    {
      d_print_error (dpi);
      return;
    }

  dc->d_printing++;
  dpi->recursion++;

  d_print_comp_inner (dpi, options, dc);

  dc->d_printing--;
  dpi->recursion--;
}

/* Print DC with arrays sized from COUNTS.  */
static int
d_print_counted (int options, demangle_component *dc,
                 const d_print_counts *counts, demangle_callbackref callback,
                 void *opaque)
{
  if (callback == nullptr)
    return 0;

  d_print_info dpi;
  d_print_arrays arrays;
  if (!d_print_init (&dpi, callback, opaque, counts, &arrays))
    return 0;

  d_print_comp (&dpi, options, dc);
  d_print_flush (&dpi);
  return !d_print_saw_error (&dpi);
}

int
cplus_demangle_print_callback (int options, demangle_component *dc,
                               demangle_callbackref callback, void *opaque)
{
  if (callback == nullptr)
    return 0;
  d_print_counts counts = { 0, 0 };
  d_count_templates_scopes (&counts, dc, 0, 0);
  d_count_templates_scopes (&counts, dc, 0, 1);
  return d_print_counted (options, dc, &counts, callback, opaque);
}

int
d_print_parsed_callback (int options, demangle_component *dc,
                         const d_info *di, demangle_callbackref callback,
                         void *opaque)
{
  d_print_counts counts;
  counts.templates = (size_t) di->num_templates;
  counts.template_param_refs = (size_t) di->num_template_param_refs;
  return d_print_counted (options, dc, &counts, callback, opaque);
}
