// The start and end of an option-state record, the target handler, the
// common option handler and its helpers, help listings, optimization levels
// and the final checks.
#include "options/opts.h"

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic-format-json.h"
#include "diagnostics/input.h"
#include "options/generated/options.h"
#include "options/common-target.h"
#include "options/params.h"
#include "options/spellcheck.h"
#include "support/concat.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"
#include "support/xstrndup.h"
#include "support/xvasprintf.h"

// Fills OPTS with the defaults and, when OPTS_SET is given, clears that record so that no option
// counts as explicitly set. The block copy overwrites every field, so the parameter arrays, the
// fixed fields and the target's defaults must come after it. finalize_options_struct releases the
// array that OPTS receives here.
void init_options_struct(xol_options *opts, xol_options *opts_set) {
  size_t num_params = get_num_compiler_params();

  // One block copy of the prepared image.
  *opts = global_options_init;
  // A null OPTS_SET is accepted here and below. The clearing has to precede the allocation of its
  // parameter array, since it would otherwise wipe the new pointer.
  if (opts_set)
    std::memset((void *)opts_set, 0, sizeof *opts_set);

  // The pointer that came with the block copy is replaced, so each record gets a parameter array
  // of its own and changing one record's values leaves the other's alone. With no parameters at
  // all, one element is still requested, which avoids a zero-sized allocation. The array of
  // OPTS_SET starts zeroed, meaning that no parameter has been given.
  opts->x_param_values = XNEWVEC(int, num_params ? num_params : 1);
  if (opts_set)
    opts_set->x_param_values = XCNEWVEC(int, num_params ? num_params : 1);
  init_param_values(opts->x_param_values);

  opts->x_flag_signed_char = 0;
  opts->x_flag_short_enums = 2;

  opts->x_target_flags = targetm_common.default_target_flags;
  opts->x_flag_unwind_tables = targetm_common.unwind_tables_default;

  // The target's hook runs last, so it sees the generic defaults and can replace them.
  targetm_common.option_init_struct(opts);
}

// Releases the parameter values that init_options_struct allocated for this record; the record
// itself belongs to the caller. Because the pointer is nulled, a second call does nothing, free
// accepting null.
void finalize_options_struct(xol_options *opts) {
  std::free(opts->x_param_values);
  opts->x_param_values = nullptr;
}

// Adapts the target's hook to the common handler signature. Only the two records, the decoded
// option and the location reach the target; the language mask, the diagnostic kind, the handlers,
// the context and the override hook are dropped. The hook's result is passed on unchanged.
bool target_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded, unsigned int,
                          int, location_t loc, const cl_option_handlers *, diagnostic_context *, void (*)(void)) {
  return targetm_common.handle_option(opts, opts_set, decoded, loc);
}

// ---------------------------------------------------------- sanitizers

#define SANITIZER_OPT(name, flags, recover) {#name, flags, sizeof #name - 1, recover}
// The other macro turns a bare token into its name, which cannot work for names with hyphens;
// those come through this one as string literals. In both, sizeof on the literal counts the final
// null byte, hence the "- 1": "shift" yields 5.
#define SANITIZER_OPT_TEXT(name, flags, recover) {name, flags, sizeof name - 1, recover}

// The names accepted by the sanitizer options and by the no_sanitize attribute, with the bits each
// one stands for and whether execution can continue after a report. Several rows share bits:
// "address" and "kernel-address" both carry SANITIZE_ADDRESS plus a bit of their own, so code that
// must tell them apart has to test the latter. The row with all bits set gets special treatment in
// the parser, and a null name ends the table for every loop over it.
const sanitizer_opts_s sanitizer_opts[] = {
    SANITIZER_OPT(address, SANITIZE_ADDRESS | SANITIZE_USER_ADDRESS, true),
    SANITIZER_OPT_TEXT("kernel-address", SANITIZE_ADDRESS | SANITIZE_KERNEL_ADDRESS, true),
    SANITIZER_OPT_TEXT("pointer-compare", SANITIZE_POINTER_COMPARE, true),
    SANITIZER_OPT_TEXT("pointer-subtract", SANITIZE_POINTER_SUBTRACT, true),
    SANITIZER_OPT(thread, SANITIZE_THREAD, false),
    SANITIZER_OPT(leak, SANITIZE_LEAK, false),
    SANITIZER_OPT(shift, SANITIZE_SHIFT, true),
    SANITIZER_OPT_TEXT("shift-base", SANITIZE_SHIFT_BASE, true),
    SANITIZER_OPT_TEXT("shift-exponent", SANITIZE_SHIFT_EXPONENT, true),
    SANITIZER_OPT_TEXT("integer-divide-by-zero", SANITIZE_DIVIDE, true),
    SANITIZER_OPT(undefined, SANITIZE_UNDEFINED, true),
    SANITIZER_OPT(unreachable, SANITIZE_UNREACHABLE, false),
    SANITIZER_OPT_TEXT("vla-bound", SANITIZE_VLA, true),
    SANITIZER_OPT(return, SANITIZE_RETURN, false),
    SANITIZER_OPT(null, SANITIZE_NULL, true),
    SANITIZER_OPT_TEXT("signed-integer-overflow", SANITIZE_SI_OVERFLOW, true),
    SANITIZER_OPT(bool, SANITIZE_BOOL, true),
    SANITIZER_OPT(enum, SANITIZE_ENUM, true),
    SANITIZER_OPT_TEXT("float-divide-by-zero", SANITIZE_FLOAT_DIVIDE, true),
    SANITIZER_OPT_TEXT("float-cast-overflow", SANITIZE_FLOAT_CAST, true),
    SANITIZER_OPT(bounds, SANITIZE_BOUNDS, true),
    SANITIZER_OPT_TEXT("bounds-strict", SANITIZE_BOUNDS | SANITIZE_BOUNDS_STRICT, true),
    SANITIZER_OPT(alignment, SANITIZE_ALIGNMENT, true),
    SANITIZER_OPT_TEXT("nonnull-attribute", SANITIZE_NONNULL_ATTRIBUTE, true),
    SANITIZER_OPT_TEXT("returns-nonnull-attribute", SANITIZE_RETURNS_NONNULL_ATTRIBUTE, true),
    SANITIZER_OPT_TEXT("object-size", SANITIZE_OBJECT_SIZE, true),
    SANITIZER_OPT(vptr, SANITIZE_VPTR, true),
    SANITIZER_OPT_TEXT("pointer-overflow", SANITIZE_POINTER_OVERFLOW, true),
    SANITIZER_OPT(builtin, SANITIZE_BUILTIN, true),
    SANITIZER_OPT(all, ~0u, true),
    {nullptr, 0, 0, false}};

// Separate table for the coverage option, with the same layout and the same null-name ending, so
// that parse_sanitizer_options can scan either one with the same loop.
const sanitizer_opts_s coverage_sanitizer_opts[] = {
    SANITIZER_OPT_TEXT("trace-pc", SANITIZE_COV_TRACE_PC, false),
    SANITIZER_OPT_TEXT("trace-cmp", SANITIZE_COV_TRACE_CMP, false),
    {nullptr, 0, 0, false}};

#undef SANITIZER_OPT
#undef SANITIZER_OPT_TEXT

// The closest name to the LEN bytes at WORD among the rows of TABLE that
// option CODE with VALUE may name, or null.
static const char *closest_sanitizer_name(const char *word, size_t len, const sanitizer_opts_s *table, int code,
                                          int value) {
  // Collects the names that would make sense in place of the misspelt word and lets
  // find_closest_string choose. The candidates point at the table's literals, so the hint stays
  // valid after the local copy of the word is freed.
  auto_vec<const char *> candidates;
  for (const sanitizer_opts_s *s = table; s->name; s++) {
    // "all" is rejected by a positive "-fsanitize=", so suggesting it would lead straight to
    // another error. The negative form accepts it, which is why VALUE is tested too.
    if (value && code == OPT_fsanitize_ && s->flag == ~0u)
      continue;
    // Names that cannot recover are not offered for the positive recover option, because
    // finish_options reports them.
    if (value && code == OPT_fsanitize_recover_ && !s->can_recover)
      continue;
    candidates.safe_push(s->name);
  }
  // The word is a slice of a longer comma list and has no terminator of its own, so a terminated
  // copy is needed for the comparison.
  char *goal = xstrndup(word, len);
  const char *hint = find_closest_string(goal, &candidates);
  std::free(goal);
  return hint;
}

// Applies one comma-separated list to FLAGS and returns the result, so repeated options accumulate
// when the caller passes in the current value. A non-zero VALUE adds bits and zero removes them.
// Starting from 0, "shift,vptr" gives SANITIZE_SHIFT | SANITIZE_VPTR. Unknown names leave the
// flags alone and are reported only when COMPLAIN is set. A null list returns FLAGS unchanged.
unsigned int parse_sanitizer_options(const char *p, location_t loc, int code, unsigned int flags, int value,
                                     bool complain) {
  if (!p)
    return flags;
  const sanitizer_opts_s *table = code == OPT_fsanitize_coverage_ ? coverage_sanitizer_opts : sanitizer_opts;

  for (;;) {
    const char *comma = std::strchr(p, ',');
    size_t len = comma ? (size_t)(comma - p) : std::strlen(p);
    // Empty words, as in "null,,bool" or after a trailing comma, are skipped silently.
    if (len > 0) {
      bool found = false;
      for (const sanitizer_opts_s *s = table; s->name; s++) {
        // The length is compared first, so "shift" cannot match the row "shift-base" and memcmp
        // stays within both texts.
        if (s->len != len || std::memcmp(p, s->name, len) != 0)
          continue;
        found = true;
        // Removal needs no special cases: "all" has every bit set, so its complement clears the
        // whole word.
        if (!value) {
          flags &= ~s->flag;
        } else if (s->flag == ~0u) {
          // A positive "-fsanitize=all" adds nothing, with or without the message, since some
          // sanitizers exclude each other; finish_options rejects address together with thread,
          // for example.
          if (code == OPT_fsanitize_) {
            if (complain)
              error_at(loc, "%<-fsanitize=all%> option is not valid");
          } else {
            // For the other options "all" means every bit except those of the sanitizers whose
            // rows say they cannot recover. Adding such a bit here would make finish_options
            // complain about something the user did not name.
            flags |= ~(SANITIZE_THREAD | SANITIZE_LEAK | SANITIZE_UNREACHABLE | SANITIZE_RETURN);
          }
        } else if (code == OPT_fsanitize_recover_ && s->flag == SANITIZE_UNDEFINED) {
          // "undefined" covers two checks that cannot recover, and these are left out for the same
          // reason. If a user names one of them directly, the plain branch below adds its bit and
          // finish_options reports it.
          flags |= SANITIZE_UNDEFINED & ~(SANITIZE_UNREACHABLE | SANITIZE_RETURN);
        } else {
          flags |= s->flag;
        }
        break;
      }

      if (!found && complain) {
        // VALUE goes along so that the hint fits the form in use: "-fno-sanitize=" may suggest
        // "all", "-fsanitize=" may not.
        const char *hint = closest_sanitizer_name(p, len, table, code, value);
        const char *negation = value ? "" : "no-";
        const char *suffix = code == OPT_fsanitize_recover_    ? "-recover"
                             : code == OPT_fsanitize_coverage_ ? "-coverage"
                                                               : "";
        if (hint)
          error_at(loc, "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s; did you mean %qs?", negation,
                   suffix, (int)len, p, hint);
        else
          error_at(loc, "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s", negation, suffix, (int)len,
                   p);
      }
    }
    if (!comma)
      break;
    p = comma + 1;
  }
  return flags;
}

// Turns the attribute's comma list into sanitizer bits. VALUE is cut up in place: each comma
// becomes a null byte, so afterwards the caller's buffer reads as just its first word. Unknown
// names are skipped with a warning, and the known ones still count.
unsigned int parse_no_sanitize_attribute(char *value) {
  unsigned int flags = 0;
  char *save = value;
  for (;;) {
    char *comma = std::strchr(save, ',');
    if (comma)
      *comma = '\0';
    // An empty word in front of a comma is looked up, fails and is warned about, while an empty
    // last word is ignored. Thus "null," gives no warning but ",null" gives one.
    if (*save != '\0' || comma) {
      bool found = false;
      for (const sanitizer_opts_s *s = sanitizer_opts; s->name; s++)
        if (std::strcmp(s->name, save) == 0) {
          flags |= s->flag;
          // Exempting a function from "undefined" also exempts it from the checks in
          // SANITIZE_UNDEFINED_NONDEFAULT, which the table row does not contain.
          if (s->flag == SANITIZE_UNDEFINED)
            flags |= SANITIZE_UNDEFINED_NONDEFAULT;
          found = true;
          break;
        }
      if (!found)
        warning(OPT_Wattributes, "%<%s%> attribute directive ignored", save);
    }
    if (!comma)
      break;
    save = comma + 1;
  }
  return flags;
}

// ------------------------------------------------------- debug levels

const char *const debug_type_names[] = {"none", "stabs", "dwarf-2", "xcoff", "vms"};

// Records a debug format and level. NO_DEBUG as TYPE means that the option names no format. TYPE
// also indexes debug_type_names in the conflict message, so that array must stay in step with the
// enumeration.
void set_debug_level(debug_info_type type, int extended, const char *arg, xol_options *opts,
                     xol_options *opts_set, location_t loc) {
  opts->x_use_zub_debug_info_extensions = extended != 0;

  // Without a named format, an earlier choice is kept and DWARF is the fallback. opts_set is left
  // alone on purpose of the test below: after "-g -gstabs" the DWARF choice was implied, so stabs
  // replaces it without an error.
  if (type == NO_DEBUG) {
    if (opts->x_write_symbols == NO_DEBUG)
      opts->x_write_symbols = DWARF2_DEBUG;
  } else {
    // A conflict needs an earlier format that was named explicitly, is still in force and differs
    // from TYPE. The new format is stored even after the error, so the last one named wins.
    if (opts_set->x_write_symbols != NO_DEBUG && opts->x_write_symbols != NO_DEBUG &&
        type != (debug_info_type)opts->x_write_symbols)
      error_at(loc, "debug format %qs conflicts with prior selection", debug_type_names[type]);
    opts->x_write_symbols = type;
    opts_set->x_write_symbols = type;
  }

  // With no level given, the level is raised to normal if it is lower but never reduced: "-g3 -g"
  // stays at 3. A level that is given is stored as it is, so "-g3 -g1" ends at 1.
  if (!arg || *arg == '\0') {
    if (opts->x_debug_info_level < DINFO_LEVEL_NORMAL)
      opts->x_debug_info_level = DINFO_LEVEL_NORMAL;
    return;
  }

  // The level is compared as the 64-bit value it is, so that no large
  // number wraps into a valid level.
  int64_t argval = integral_argument(arg);
  // integral_argument reports failure as -1. In the next test the cast to unsigned makes any other
  // negative result enormous, so it is refused as too high instead of being stored.
  if (argval == -1)
    error_at(loc, "unrecognized debug output level %qs", arg);
  else if ((uint64_t)argval > DINFO_LEVEL_VERBOSE)
    error_at(loc, "debug output level %qs is too high", arg);
  else
    opts->x_debug_info_level = (int)argval;
}

// ------------------------------------------------------------ alignment

bool parse_and_check_align_values(const char *flag, const char *name, auto_vec<unsigned> &result_values,
                                  bool report_error, location_t loc) {
  // Each part is read as a long, so that no large number wraps into range.
  auto_vec<long> values;
  // Cuts a list such as "16:8:4" at its colons on a private copy, since FLAG is still needed whole
  // for the messages. The loop ends through break on success and failure alike, which leaves a
  // single place to free the copy.
  char *str = xstrdup(flag);
  char *part = str;
  bool ok = true;
  for (;;) {
    char *colon = std::strchr(part, ':');
    if (colon)
      *colon = '\0';
    char *end;
    long v = std::strtol(part, &end, 10);
    // Refuses a part without digits, with trailing text or below zero. This catches "16:" too: its
    // last part is empty, so strtol consumes nothing and END stays at PART. A number too large for
    // long comes back as LONG_MAX and is left to the range check.
    if (end == part || *end != '\0' || v < 0) {
      ok = false;
      break;
    }
    values.safe_push(v);
    if (!colon)
      break;
    part = colon + 1;
  }
  std::free(str);

  if (!ok) {
    if (report_error)
      error_at(loc, "invalid arguments for %<-falign-%s%> option: %qs", name, flag);
    return false;
  }
  if (values.length() < 1 || values.length() > 4) {
    if (report_error)
      error_at(loc, "invalid number of arguments for %<-falign-%s%> option: %qs", name, flag);
    return false;
  }
  // Every value is checked before the first one is appended below, so a failed call leaves
  // RESULT_VALUES as it was. On success the values are added after whatever the vector already
  // holds.
  for (long v : values)
    if (v > MAX_CODE_ALIGN_VALUE) {
      if (report_error)
        error_at(loc, "%<-falign-%s%> is not between 0 and %d", name, MAX_CODE_ALIGN_VALUE);
      return false;
    }
  for (long v : values)
    result_values.safe_push((unsigned)v);
  return true;
}

// Runs the parser just for its error messages and drops the values. The handler calls this while
// options are read, so that a bad alignment is reported at the option's location.
void check_alignment_argument(location_t loc, const char *flag, const char *name) {
  auto_vec<unsigned> align_result;
  parse_and_check_align_values(flag, name, align_result, true, loc);
}

// ---------------------------------------------------------------- lists

// A copy of TEXT on opts_obstack, which holds every string option handling
// keeps until the end of the run.
static char *opts_strdup(const char *text) {
  return (char *)obstack_copy0(&opts_obstack, text, std::strlen(text));
}

// Splits ARG at its commas and appends the words to the vector in *PVEC, which is created on first
// use, so repeated options extend one list. A backslash before a comma makes it part of the word:
// "a\,b,c" gives "a,b" and "c". An empty word before a comma is kept, but an empty last word is
// dropped: "a,,b" gives three entries and "a," gives one.
void add_comma_separated_to_vector(void **pvec, const char *arg) {
  vec<char *> *v = (vec<char *> *)*pvec;
  if (!v) {
    v = new vec<char *>();
    *pvec = v;
  }

  // The words stay in this copy, which lives as long as the option strings.
  char *tmp = opts_strdup(arg);
  // The copy is unescaped in place, with R reading and W writing. W cannot overtake R, because
  // each step writes at most as many characters as it reads.
  char *w = tmp;
  char *token_start = tmp;
  for (const char *r = tmp; *r; r++) {
    // A backslash before anything other than a comma is an ordinary character and is copied. If it
    // is the last character, r[1] is the terminator, so the look-ahead stays inside the string.
    if (r[0] == '\\' && r[1] == ',') {
      *w++ = ',';
      r++;
    } else if (*r == ',') {
      *w++ = '\0';
      // The stored pointers refer into TMP, so that buffer must outlive the vector; this is why it
      // sits on the obstack instead of being freed here.
      v->safe_push(token_start);
      token_start = w;
    } else {
      *w++ = *r;
    }
  }
  *w = '\0';
  if (*token_start != '\0')
    v->safe_push(token_start);
}

// ------------------------------------------------------- struct debug

void set_struct_debug_option(xol_options *opts, location_t loc, const char *spec) {
  // Each round handles one item: an optional usage ("dfn:", "dir:", "ind:"), an optional kind
  // ("ord:", "gen:") and a file class. The prefixes are recognised in that order only.
  // "dir:ord:sys,ind:none" sets directly used ordinary structs to sys, then both kinds of
  // indirectly used structs to none. Later items overwrite earlier ones.
  for (;;) {
    // The enumeration's count doubles as "no usage named", in which case the item applies to all
    // usages.
    debug_info_usage usage = DINFO_USAGE_NUM_ENUMS;
    bool ord = true, gen = true;
    debug_struct_file files;

    if (std::strncmp(spec, "dfn:", 4) == 0) {
      usage = DINFO_USAGE_DFN;
      spec += 4;
    } else if (std::strncmp(spec, "dir:", 4) == 0) {
      usage = DINFO_USAGE_DIR_USE;
      spec += 4;
    } else if (std::strncmp(spec, "ind:", 4) == 0) {
      usage = DINFO_USAGE_IND_USE;
      spec += 4;
    }

    if (std::strncmp(spec, "ord:", 4) == 0) {
      // Naming one kind switches the other off. Without a prefix both stay true and the item
      // covers ordinary and generic structs.
      gen = false;
      spec += 4;
    } else if (std::strncmp(spec, "gen:", 4) == 0) {
      ord = false;
      spec += 4;
    }

    if (std::strncmp(spec, "any", 3) == 0) {
      files = DINFO_STRUCT_FILE_ANY;
      spec += 3;
    } else if (std::strncmp(spec, "sys", 3) == 0) {
      files = DINFO_STRUCT_FILE_SYS;
      spec += 3;
    } else if (std::strncmp(spec, "base", 4) == 0) {
      files = DINFO_STRUCT_FILE_BASE;
      spec += 4;
    } else if (std::strncmp(spec, "none", 4) == 0) {
      files = DINFO_STRUCT_FILE_NONE;
      spec += 4;
    } else {
      error_at(loc, "argument %qs to %<-femit-struct-debug-detailed%> not recognized", spec);
      // After the error the item falls back to the widest setting. SPEC has not moved, so unless
      // it is at the end or at a comma, the rest of the text is also reported below.
      files = DINFO_STRUCT_FILE_ANY;
    }

    for (int u = 0; u < DINFO_USAGE_NUM_ENUMS; u++) {
      if (usage != DINFO_USAGE_NUM_ENUMS && u != usage)
        continue;
      if (ord)
        opts->x_debug_struct_ordinary[u] = files;
      if (gen)
        opts->x_debug_struct_generic[u] = files;
    }

    if (*spec == ',') {
      spec++;
      continue;
    }
    if (*spec != '\0')
      error_at(loc, "argument %qs to %<-femit-struct-debug-detailed%> unknown", spec);
    break;
  }

  // Checked after the whole list, so "ind:sys,dir:any" is judged by its final state and not by the
  // order of its items. The classes are compared as numbers, which relies on the enumeration
  // running from the least to the most permissive.
  if (opts->x_debug_struct_ordinary[DINFO_USAGE_DIR_USE] < opts->x_debug_struct_ordinary[DINFO_USAGE_IND_USE] ||
      opts->x_debug_struct_generic[DINFO_USAGE_DIR_USE] < opts->x_debug_struct_generic[DINFO_USAGE_IND_USE])
    error_at(loc,
             "%<-femit-struct-debug-detailed=dir:...%> must allow at least as much as "
             "%<-femit-struct-debug-detailed=ind:...%>");
}

// ----------------------------------------------------- profile feedback

void enable_fdo_optimizations(xol_options *opts, xol_options *opts_set, int value) {
// An option the user gave keeps its value. The macro writes to OPTS and leaves opts_set alone, so
// what it stores still counts as a default that a later explicit option may replace.
#define SET_UNLESS_SET(FLAG, V)  \
  do {                           \
    if (!opts_set->FLAG)         \
      opts->FLAG = (V);          \
  } while (0)
  SET_UNLESS_SET(x_flag_branch_probabilities, value);
  SET_UNLESS_SET(x_flag_profile_values, value);
  SET_UNLESS_SET(x_flag_unroll_loops, value);
  SET_UNLESS_SET(x_flag_peel_loops, value);
  SET_UNLESS_SET(x_flag_tracer, value);
  SET_UNLESS_SET(x_flag_value_profile_transformations, value);
  SET_UNLESS_SET(x_flag_inline_functions, value);
  SET_UNLESS_SET(x_flag_ipa_cp, value);
  // The refinements of interprocedural constant propagation are touched only when the pass itself
  // is on. The line above must therefore come first: with an explicit "-fno-ipa-cp" the flag is
  // still 0 here and both are skipped.
  if (value && opts->x_flag_ipa_cp) {
    SET_UNLESS_SET(x_flag_ipa_cp_clone, value);
    SET_UNLESS_SET(x_flag_ipa_bit_cp, value);
  }
  SET_UNLESS_SET(x_flag_predictive_commoning, value);
  SET_UNLESS_SET(x_flag_split_loops, value);
  SET_UNLESS_SET(x_flag_unswitch_loops, value);
  SET_UNLESS_SET(x_flag_gcse_after_reload, value);
  SET_UNLESS_SET(x_flag_tree_loop_vectorize, value);
  SET_UNLESS_SET(x_flag_tree_slp_vectorize, value);
  SET_UNLESS_SET(x_flag_version_loops_for_strides, value);
  SET_UNLESS_SET(x_flag_vect_cost_model, 2);  // dynamic
  SET_UNLESS_SET(x_flag_tree_loop_distribute_patterns, value);
  SET_UNLESS_SET(x_flag_loop_interchange, value);
  SET_UNLESS_SET(x_flag_unroll_jam, value);
  SET_UNLESS_SET(x_flag_tree_loop_distribution, value);
#undef SET_UNLESS_SET
}

// ------------------------------------------------------------ fast math

static void set_unsafe_math_optimizations_flags(xol_options *opts, int set) {
  // SET non-zero relaxes the rules, so flags that demand strict behaviour (trapping math, signed
  // zeros) get the opposite value, while those that permit rewriting get SET itself. Each is
  // skipped when the front end has already made its own choice, as its frontend_set companion
  // tells.
  if (!opts->frontend_set_flag_trapping_math)
    opts->x_flag_trapping_math = !set;
  if (!opts->frontend_set_flag_signed_zeros)
    opts->x_flag_signed_zeros = !set;
  if (!opts->frontend_set_flag_associative_math)
    opts->x_flag_associative_math = set;
  if (!opts->frontend_set_flag_reciprocal_math)
    opts->x_flag_reciprocal_math = set;
}

static void set_fast_math_flags(xol_options *opts, int set) {
  // When the front end has fixed the unsafe-math flag, the four flags depending on it are left
  // alone as well, because the helper is called only inside this test.
  if (!opts->frontend_set_flag_unsafe_math_optimizations) {
    opts->x_flag_unsafe_math_optimizations = set;
    set_unsafe_math_optimizations_flags(opts, set);
  }
  if (!opts->frontend_set_flag_finite_math_only)
    opts->x_flag_finite_math_only = set;
  if (!opts->frontend_set_flag_errno_math)
    opts->x_flag_errno_math = !set;
  // These four change only when fast math is switched on. Switching it off restores the flags
  // above but leaves these at whatever they hold.
  if (set) {
    if (!opts->frontend_set_flag_excess_precision_cmdline)
      opts->x_flag_excess_precision_cmdline = EXCESS_PRECISION_FAST;
    if (!opts->frontend_set_flag_signaling_nans)
      opts->x_flag_signaling_nans = 0;
    if (!opts->frontend_set_flag_rounding_math)
      opts->x_flag_rounding_math = 0;
    if (!opts->frontend_set_flag_cx_limited_range)
      opts->x_flag_cx_limited_range = 1;
  }
}

// Judges by the resulting flags and not by whether "-ffast-math" was given, so separate options
// that add up to the same state count too, and one later option that restores strict behaviour
// makes the answer false.
bool fast_math_flags_set_p(const xol_options *opts) {
  return !opts->x_flag_trapping_math && opts->x_flag_unsafe_math_optimizations && opts->x_flag_finite_math_only &&
         !opts->x_flag_signed_zeros && !opts->x_flag_errno_math &&
         opts->x_flag_excess_precision_cmdline == EXCESS_PRECISION_FAST;
}

// The same test without excess precision, so a record can pass here and still fail
// fast_math_flags_set_p.
bool fast_math_flags_struct_set_p(const xol_options *opt) {
  return !opt->x_flag_trapping_math && opt->x_flag_unsafe_math_optimizations && opt->x_flag_finite_math_only &&
         !opt->x_flag_signed_zeros && !opt->x_flag_errno_math;
}

// ------------------------------------------------------------ file names

void strip_off_ending(char *name, int len) {
  // Looks for a dot 2, 3 and 4 characters before the end, so it removes endings of one to three
  // letters: "foo.c" and "foo.cpp" become "foo", while "foo.java" stays. The shortest ending wins:
  // "a.b.c" becomes "a.b". The LEN test keeps the index inside short names. A name like ".c"
  // becomes empty, which the caller has to handle.
  for (int i = 2; i < 5 && len >= i; i++)
    if (name[len - i] == '.') {
      name[len - i] = '\0';
      break;
    }
}

// Points *BASE_OUT at the part after the last slash and returns that part's length without its
// last suffix. For "src/a.b.c" the base is "a.b.c" and the result is 3. The base is a pointer into
// PATH, not a copy.
int base_of_path(const char *path, const char **base_out) {
  const char *base = path;
  const char *dot = nullptr;
  const char *p = path;
  for (; *p; p++) {
    if (*p == '/') {
      base = p + 1;
      // A dot seen so far belonged to a directory name; forgetting it makes "v1.2/file" yield the
      // full length of "file".
      dot = nullptr;
    } else if (*p == '.') {
      dot = p;
    }
  }
  if (!dot)
    dot = p;
  *base_out = base;
  return (int)(dot - base);
}

// ------------------------------------------------------------- warnings

char *option_name(diagnostic_context *dc, int option_index, diagnostic_t orig_diag_kind, diagnostic_t diag_kind) {
  // The option text shown after a diagnostic. Index 0 means that no option controls it. A result
  // other than null is allocated and belongs to the caller.
  if (option_index) {
    const char *text = cl_options[option_index].opt_text;
    // A warning that was raised to an error is shown as the option that raised it; TEXT + 2 skips
    // the leading "-W", so "-Wunused" becomes "-Werror=unused".
    if ((orig_diag_kind == DK_WARNING || orig_diag_kind == DK_PEDWARN) && diag_kind == DK_ERROR)
      return concat("-Werror=", text + 2, nullptr);
    return xstrdup(text);
  }
  // With no option of its own, a warning is still attributed to "-Werror" when warnings as errors
  // were requested. Otherwise the result is null and there is nothing to show.
  if ((orig_diag_kind == DK_WARNING || orig_diag_kind == DK_PEDWARN || diag_kind == DK_WARNING) &&
      dc->warning_as_error_requested)
    return xstrdup("-Werror");
  return nullptr;
}

// "-Werror=" and "-Wno-error=": turns the warning named by ARG into an error
// (VALUE non-zero, which also enables it) or back into a warning.
static void enable_warning_as_error(const char *arg, int value, unsigned int lang_mask,
                                    const cl_option_handlers *handlers, xol_options *opts, xol_options *opts_set,
                                    location_t loc, diagnostic_context *dc) {
  // find_opt expects the text without its leading dash, so "unused" is looked up as "Wunused". The
  // two extra bytes are for the "W" and the terminator, which the second copy brings along from
  // ARG.
  size_t len = std::strlen(arg);
  char *new_option = XNEWVEC(char, len + 2);
  new_option[0] = 'W';
  std::memcpy(new_option + 1, arg, len + 1);

  size_t option_index = find_opt(new_option, lang_mask);
  if (option_index == OPT_SPECIAL_unknown) {
    error_at(loc, "%<-Werror=%s%>: no option -%s", arg, new_option);
  } else if (!(cl_options[option_index].flags & CLF_WARNING)) {
    error_at(loc, "%<-Werror=%s%>: -%s is not an option that controls warnings", arg, new_option);
  } else {
    int kind = value ? DK_ERROR : DK_WARNING;
    const char *warning_arg = nullptr;
    // For a joined option the argument follows the option's own text inside NEW_OPTION. With a row
    // "-Wformat=" and ARG "format=2", the text is "Wformat=2" and skipping 8 characters leaves
    // "2". The pointer refers into NEW_OPTION, so that buffer may be freed only after the call
    // below.
    if (cl_options[option_index].flags & CLF_JOINED)
      warning_arg = new_option + cl_options[option_index].opt_len;
    control_warning_option((unsigned int)option_index, kind, warning_arg, value != 0, loc, lang_mask, handlers,
                           opts, opts_set, dc);
  }
  std::free(new_option);
}

// --------------------------------------------------------------- params

// "--param NAME=VALUE", on a copy of the argument.
static void handle_param(xol_options *opts, xol_options *opts_set, location_t loc, const char *arg) {
  // Cutting the copy at "=" leaves the name in COPY and the value just behind it. Both parts are
  // used in the messages and the setter, so the copy is freed at the very end.
  char *copy = xstrdup(arg);
  char *equal = std::strchr(copy, '=');
  if (!equal) {
    error_at(loc, "%s: --param arguments should be of the form NAME=VALUE", copy);
  } else {
    *equal = '\0';
    const char *value_text = equal + 1;
    compiler_param index;
    if (!find_param(copy, &index)) {
      const char *suggestion = find_param_fuzzy(copy);
      if (suggestion)
        error_at(loc, "invalid --param name %qs; did you mean %qs?", copy, suggestion);
      else
        error_at(loc, "invalid --param name %qs", copy);
    } else {
      // A symbolic value known for this parameter is tried first, and only then a number. Failure
      // of the number parser arrives as -1, the same value the test below refuses.
      int named;
      int64_t value;
      if (param_string_value_p(index, value_text, &named))
        value = named;
      else
        value = integral_argument(value_text);
      // A number beyond int would wrap into some other value.
      if (value == -1 || value > INT_MAX)
        error_at(loc, "invalid --param value %qs", value_text);
      else
        set_param_value(copy, (int)value, opts->x_param_values, opts_set->x_param_values);
    }
  }
  std::free(copy);
}

// ----------------------------------------------------------- "-d" letters

// "-dH": a failing run should leave a core file.
static void setup_core_dumping(diagnostic_context *dc) {
  // Any handler for SIGABRT would run instead of the default action, which is the one that leaves
  // the core. The soft limit on core size is then raised to the hard limit, which a process may do
  // without privileges. Both failure messages use %m, so each must directly follow the call that
  // set errno.
  signal(SIGABRT, SIG_DFL);
  struct rlimit rlim;
  if (getrlimit(RLIMIT_CORE, &rlim) != 0)
    fatal_error(input_location, "getting core file size maximum limit: %m");
  rlim.rlim_cur = rlim.rlim_max;
  if (setrlimit(RLIMIT_CORE, &rlim) != 0)
    fatal_error(input_location, "setting core file size limit to maximum: %m");
  dc->abort_on_error = true;
}

static void decode_d_option(const char *arg, xol_options *opts, location_t loc, diagnostic_context *dc) {
  // The letters are independent and may be combined, as in "-dpH". An unknown one draws a warning
  // and the rest are still handled.
  for (; *arg; arg++) {
    char c = *arg;
    switch (c) {
      case 'A':
        opts->x_flag_debug_asm = 1;
        break;
      case 'D':
      case 'I':
      case 'M':
      case 'N':
      case 'U':
        // These letters are accepted without a warning and have no effect in this function.
        break;
      case 'H':
        setup_core_dumping(dc);
        break;
      case 'P':
        // Printing the RTL in the assembly also turns on instruction names, so "P" includes what
        // "p" does.
        opts->x_flag_dump_rtl_in_asm = 1;
        opts->x_flag_print_asm_name = 1;
        break;
      case 'p':
        opts->x_flag_print_asm_name = 1;
        break;
      case 'a':
        opts->x_flag_dump_all_passed = true;
        break;
      case 'x':
        opts->x_rtl_dump_and_exit = 1;
        break;
      default:
        warning_at(loc, 0, "unrecognized xol debugging option: %c", c);
        break;
    }
  }
}

// ---------------------------------------------------------------- "--help="

// Whether the first LEN bytes of WORD equal NAME over that length, ignoring
// case (NAME must not end first).
static bool word_matches(const char *word, size_t len, const char *name) {
  // WORD may be a slice of a comma list, so its length is given and no terminator is expected.
  // Abbreviations match: "opt" fits "optimizers". A word longer than NAME fails at the end of
  // NAME.
  for (size_t i = 0; i < len; i++) {
    if (name[i] == '\0' || TOLOWER(word[i]) != TOLOWER(name[i]))
      return false;
  }
  return true;
}

// Collects the classes and languages named in the list into two masks and prints a single listing
// for them. A leading "^" excludes: "warnings,^joined" lists the warning options that take no
// joined argument. Unknown and ambiguous words are warned about and skipped.
static void handle_help_equal(const char *arg, xol_options *opts, unsigned int lang_mask, location_t loc,
                              void (*target_option_override_hook)(void)) {
  static const struct {
    const char *name;
    unsigned int flag;
  } classes[] = {{"optimizers", CLF_OPTIMIZATION}, {"target", CLF_TARGET},     {"warnings", CLF_WARNING},
                 {"undocumented", CLF_UNDOCUMENTED}, {"params", CLF_PARAMS},   {"joined", CLF_JOINED},
                 {"separate", CLF_SEPARATE},         {"common", CLF_COMMON}};
  unsigned int include_flags = 0, exclude_flags = 0;
  const char *a = arg;

  while (*a) {
    // Reset for every word, so a "^" applies just to the word it precedes.
    unsigned int *pflags = &include_flags;
    if (*a == '^') {
      a++;
      if (*a == '\0') {
        error_at(loc, "missing argument to %qs", "--help=^");
        break;
      }
      pflags = &exclude_flags;
    }
    const char *comma = std::strchr(a, ',');
    size_t len = comma ? (size_t)(comma - a) : std::strlen(a);
    if (len > 0) {
      unsigned int class_flag = 0, lang_flag = 0;
      // The first class that fits the abbreviation is taken, so the order of the table decides
      // between classes that share a beginning, such as "target" before any later one.
      for (const auto &c : classes)
        if (word_matches(a, len, c.name)) {
          class_flag = c.flag;
          break;
        }
      for (unsigned int i = 0; i < cl_lang_count; i++)
        if (word_matches(a, len, lang_names[i])) {
          // Language bits follow lang_names by position, so the index gives the flag directly.
          lang_flag = 1u << i;
          break;
        }
      if (class_flag && lang_flag) {
        // A single "c" fits both the class "common" and a language, and the language is meant. Any
        // other word that fits a class and a language is refused as ambiguous.
        if (word_matches(a, len, "c"))
          *pflags |= lang_flag;
        else
          warning_at(loc, 0, "--help argument %q.*s is ambiguous, please be more specific", (int)len, a);
      } else if (class_flag) {
        *pflags |= class_flag;
      } else if (lang_flag) {
        *pflags |= lang_flag;
      } else {
        warning_at(loc, 0, "unrecognized argument to --help= option: %q.*s", (int)len, a);
      }
    }
    if (!comma)
      break;
    a = comma + 1;
  }

  // With nothing to include, as when the list holds only exclusions, nothing is printed. The
  // target's hook runs before the listing because the listing can show current option values,
  // which the hook may adjust.
  if (include_flags) {
    if (target_option_override_hook)
      target_option_override_hook();
    print_specific_help(include_flags, exclude_flags, 0, opts, lang_mask);
  }
}

// ------------------------------------------------------- common handler

bool common_handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                          unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,
                          diagnostic_context *dc, void (*target_option_override_hook)(void)) {
  // Acts on one decoded option. Most cases end in break, so common_handle_option_auto runs
  // afterwards; returning false skips it. VALUE is a local copy: cases that change it affect this
  // switch, while the automatic handler still receives the option as it was decoded.
  size_t code = decoded->opt_index;
  const char *arg = decoded->arg;
  int64_t value = decoded->value;

  switch (code) {
    case OPT__help: {
      // In the driver the help and version cases do nothing here, so neither a listing nor the
      // exit request comes from them.
      if (lang_mask == CLF_DRIVER)
        break;
      // One bit per language: with 12 languages this is 0xfff, the same as CLF_LANG_ALL.
      unsigned int all_langs_mask = (1u << cl_lang_count) - 1;
      // Undocumented options are left out unless verbose output or extra warnings were requested.
      unsigned int undoc_mask = (opts->x_verbose_flag || opts->x_extra_warnings) ? 0 : CLF_UNDOCUMENTED;
      if (target_option_override_hook)
        target_option_override_hook();
      // First come the options of exactly one language, since all the other language bits are
      // excluded. The listing remembers what it has shown, so the call after the loop, which
      // accepts any language bit, adds those shared between languages. Reversing the two would
      // leave nothing for the sections of single languages.
      for (unsigned int i = 0; i < cl_lang_count; i++)
        print_specific_help(1u << i, (all_langs_mask & ~(1u << i)) | undoc_mask, 0, opts, lang_mask);
      print_specific_help(0, undoc_mask, all_langs_mask, opts, lang_mask);
      print_specific_help(CLF_PARAMS, undoc_mask, 0, opts, lang_mask);
      print_specific_help(CLF_WARNING, undoc_mask, 0, opts, lang_mask);
      print_specific_help(CLF_OPTIMIZATION, undoc_mask, 0, opts, lang_mask);
      print_specific_help(CLF_TARGET, undoc_mask, 0, opts, lang_mask);
      print_specific_help(CLF_COMMON, undoc_mask, 0, opts, lang_mask);
      opts->x_exit_after_options = true;
      break;
    }

    case OPT__help_:
      if (lang_mask == CLF_DRIVER)
        break;
      handle_help_equal(arg, opts, lang_mask, loc, target_option_override_hook);
      opts->x_exit_after_options = true;
      break;

    case OPT__target_help:
      if (lang_mask == CLF_DRIVER)
        break;
      if (target_option_override_hook)
        target_option_override_hook();
      print_specific_help(CLF_TARGET, CLF_UNDOCUMENTED, 0, opts, lang_mask);
      opts->x_exit_after_options = true;
      break;

    case OPT__version:
      if (lang_mask == CLF_DRIVER)
        break;
      opts->x_exit_after_options = true;
      break;

    case OPT_fdbg_cnt_list:
      opts->x_exit_after_options = true;
      break;

    case OPT__param:
      handle_param(opts, opts_set, loc, arg);
      break;

    case OPT_Werror:
      dc->warning_as_error_requested = value != 0;
      break;

    case OPT_Werror_:
      // The driver skips this; the compiler proper looks the warning up with its own language
      // mask.
      if (lang_mask == CLF_DRIVER)
        break;
      enable_warning_as_error(arg, (int)value, lang_mask, handlers, opts, opts_set, loc, dc);
      break;

    case OPT_Wfatal_errors:
      dc->fatal_errors = value != 0;
      break;

    case OPT_Wsystem_headers:
      dc->dc_warn_system_headers = value != 0;
      break;

    case OPT_w:
      dc->dc_inhibit_warnings = true;
      break;

    case OPT_pedantic_errors:
      dc->pedantic_errors = true;
      // Besides the context's flag, the warning option for pedantic messages is switched to error
      // level, so diagnostics tied to that option follow as well.
      control_warning_option(OPT_Wpedantic, DK_ERROR, nullptr, value != 0, loc, lang_mask, handlers, opts, opts_set,
                             dc);
      break;

    case OPT_Wstack_usage_:
      // -1 stands for no limit, so any other value asks for stack usage to be computed.
      opts->x_flag_stack_usage_info = value != -1;
      break;

    case OPT_Wstrict_aliasing:
      // The plain option stands for level 3 and its "no-" form for 0; the strict overflow case
      // below does the same with level 2.
      opts->x_warn_strict_aliasing = value ? 3 : 0;
      break;

    case OPT_Wstrict_overflow:
      opts->x_warn_strict_overflow = value ? 2 : 0;
      break;

    case OPT_fdiagnostics_color_:
      diagnostic_color_init(dc, (int)value);
      break;

    case OPT_fdiagnostics_format_:
      diagnostic_output_format_init(dc, (diagnostics_output_format)value);
      break;

    case OPT_fdiagnostics_minimum_margin_width_:
      dc->min_margin_width = (int)value;
      break;

    case OPT_fdiagnostics_parseable_fixits:
      dc->parseable_fixits_p = value != 0;
      break;

    case OPT_fdiagnostics_show_caret:
      dc->show_caret = value != 0;
      break;

    case OPT_fdiagnostics_show_labels:
      dc->show_labels_p = value != 0;
      break;

    case OPT_fdiagnostics_show_line_numbers:
      dc->show_line_numbers_p = value != 0;
      break;

    case OPT_fdiagnostics_show_option:
      dc->show_option_requested = value != 0;
      break;

    case OPT_fshow_column:
      dc->show_column = value != 0;
      break;

    case OPT_fmax_errors_:
      dc->max_errors = (int)value;
      break;

    case OPT_fdiagnostics_show_location_:
      pp_prefixing_rule(dc->printer) = (diagnostic_prefixing_rule_t)value;
      break;

    case OPT_fmessage_length_:
      // The length governs both the wrapping of message text and the width of quoted source lines,
      // so the two are changed together.
      pp_set_line_maximum_length(dc->printer, (int)value);
      diagnostic_set_caret_max_width(dc, (int)value);
      break;

    case OPT_g:
      set_debug_level(NO_DEBUG, 1, arg, opts, opts_set, loc);
      break;

    case OPT_gkesh:
      // set_debug_level only tests this number against zero, so 2 has the same effect there as the
      // 1 passed for "-g".
      set_debug_level(NO_DEBUG, 2, arg, opts, opts_set, loc);
      break;

    case OPT_gsplit_dwarf:
      set_debug_level(NO_DEBUG, 1, "", opts, opts_set, loc);
      break;

    case OPT_gstabs:
    case OPT_gstabs_:
      // The comparison supplies the "extended" argument: 1 for the second spelling of the option
      // and 0 for the first. The next case works the same way.
      set_debug_level(DBX_DEBUG, code == OPT_gstabs_, arg, opts, opts_set, loc);
      break;

    case OPT_gxcoff:
    case OPT_gxcoff_:
      set_debug_level(XCOFF_DEBUG, code == OPT_gxcoff_, arg, opts, opts_set, loc);
      break;

    case OPT_gvms:
      set_debug_level(VMS_DEBUG, 0, arg, opts, opts_set, loc);
      break;

    case OPT_gdwarf:
      // In "-gdwarf4" the digit could be a version or a debug level, so the option is refused and
      // neither is changed.
      if (arg && *arg) {
        error_at(loc,
                 "%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for DWARF version or %<-gdwarf%> %<-g%s%> for "
                 "debug level",
                 arg, arg, arg);
        break;
      }
      // Without an argument the version already selected is kept: it is passed through the range
      // check below and stored again. "-gdwarf-5 -gdwarf" therefore stays at version 5.
      value = opts->x_dwarf_version;
      [[fallthrough]];
    case OPT_gdwarf_:
      // Versions 2 to 5 are accepted. After an error the old version stays, but the DWARF format
      // is still selected below.
      if (value < 2 || value > 5)
        error_at(loc, "dwarf version %wu is not supported", (uint64_t)value);
      else
        opts->x_dwarf_version = (int)value;
      set_debug_level(DWARF2_DEBUG, 0, "", opts, opts_set, loc);
      break;

    case OPT_fsanitize_:
      // The current bits go in and the new ones come out, so several options add up and a "no-"
      // form can take back part of an earlier one.
      opts->x_flag_sanitize = parse_sanitizer_options(arg, loc, (int)code, opts->x_flag_sanitize, (int)value, true);
      // The kernel's address checks instrument differently.
      if (opts->x_flag_sanitize & SANITIZE_KERNEL_ADDRESS) {
        // These are defaults for the kernel variant. The array of explicitly given parameters is
        // passed along so that a user's own "--param" can be told apart.
        maybe_set_param_value(PARAM_BEMVAR_INSTRUMENTATION_WITH_CALL_THRESHOLD, 0, opts->x_param_values,
                              opts_set->x_param_values);
        maybe_set_param_value(PARAM_BEMVAR_GLOBALS, 0, opts->x_param_values, opts_set->x_param_values);
        maybe_set_param_value(PARAM_BEMVAR_STACK, 0, opts->x_param_values, opts_set->x_param_values);
        maybe_set_param_value(PARAM_BEMVAR_PROTECT_ALLOCAS, 0, opts->x_param_values, opts_set->x_param_values);
        maybe_set_param_value(PARAM_BEMVAR_USE_AFTER_RETURN, 0, opts->x_param_values, opts_set->x_param_values);
      }
      break;

    case OPT_fsanitize_recover_:
      opts->x_flag_sanitize_recover =
          parse_sanitizer_options(arg, loc, (int)code, opts->x_flag_sanitize_recover, (int)value, true);
      break;

    case OPT_fsanitize_coverage_:
      opts->x_flag_sanitize_coverage =
          parse_sanitizer_options(arg, loc, (int)code, opts->x_flag_sanitize_coverage, (int)value, true);
      break;

    case OPT_fsanitize_recover:
      // The form without a list covers the undefined-behaviour checks. The positive form leaves
      // out the two that cannot recover, while the negative form clears the entire group.
      if (value)
        opts->x_flag_sanitize_recover |=
            (SANITIZE_UNDEFINED | SANITIZE_UNDEFINED_NONDEFAULT) & ~(SANITIZE_UNREACHABLE | SANITIZE_RETURN);
      else
        opts->x_flag_sanitize_recover &= ~(SANITIZE_UNDEFINED | SANITIZE_UNDEFINED_NONDEFAULT);
      break;

    case OPT_fsanitize_address_use_after_scope:
      opts->x_flag_sanitize_address_use_after_scope = value;
      break;

    case OPT_finstrument_functions_exclude_file_list_:
      add_comma_separated_to_vector(&opts->x_flag_instrument_functions_exclude_files, arg);
      break;

    case OPT_finstrument_functions_exclude_function_list_:
      add_comma_separated_to_vector(&opts->x_flag_instrument_functions_exclude_functions, arg);
      break;

    case OPT_fpatchable_function_entry_: {
      // The argument is SIZE or SIZE,START, with START defaulting to 0. "5,2" is accepted; "2,5"
      // is an error because the start would lie beyond the size.
      char *copy = xstrdup(arg);
      char *comma = std::strchr(copy, ',');
      int64_t size, start = 0;
      if (comma) {
        *comma = '\0';
        size = integral_argument(copy);
        start = integral_argument(comma + 1);
      } else {
        size = integral_argument(copy);
      }
      // A value beyond int counts as invalid rather than wrapping.
      int size_value = size > INT_MAX ? -1 : (int)size;
      int start_value = start > INT_MAX ? -1 : (int)start;
      global_options.x_function_entry_patch_area_size = size_value;
      global_options.x_function_entry_patch_area_start = start_value;
      if (size_value < 0 || start_value < 0 || size_value < start_value)
        error("invalid arguments for %<-fpatchable_function_entry%>");
      std::free(copy);
      break;
    }

    case OPT_foffload_: {
      // The names are compared by length and text, so a longer name that begins with "hsa" is not
      // taken for it. "disable" ends the scan, and names after it are not examined.
      opts->x_flag_disable_hsa = true;
      const char *p = arg;
      for (;;) {
        const char *comma = std::strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : std::strlen(p);
        if (len == 7 && std::strncmp(p, "disable", 7) == 0)
          break;
        if (len == 3 && std::strncmp(p, "hsa", 3) == 0)
          sorry("HSA has not been enabled during configuration");
        if (!comma)
          break;
        p = comma + 1;
      }
      break;
    }

    case OPT_foffload_abi_:
      error_at(loc, "%<-foffload-abi%> option can be specified only for offload compiler");
      break;

    case OPT_fprofile_generate_:
      // Copied to the obstack because the record keeps the pointer for the rest of the run. VALUE
      // is then forced to 1, so that the shared code below acts as for the plain positive form.
      opts->x_profile_data_prefix = opts_strdup(arg);
      value = 1;
      [[fallthrough]];
    case OPT_fprofile_generate:
      // Each of these follows the option unless the user set it separately. opts_set is not
      // changed, so they remain defaults.
      if (!opts_set->x_profile_arc_flag)
        opts->x_profile_arc_flag = value;
      if (!opts_set->x_flag_profile_values)
        opts->x_flag_profile_values = value;
      if (!opts_set->x_flag_inline_functions)
        opts->x_flag_inline_functions = value;
      if (!opts_set->x_flag_ipa_bit_cp)
        opts->x_flag_ipa_bit_cp = value;
      // Checking references against the profile would be wrong.
      if (!opts_set->x_flag_ipa_reference)
        opts->x_flag_ipa_reference = 0;
      break;

    case OPT_fprofile_use_:
      opts->x_profile_data_prefix = opts_strdup(arg);
      opts->x_flag_profile_use = 1;
      value = 1;
      [[fallthrough]];
    case OPT_fprofile_use:
      // This must run before the speculative devirtualization test below, which reads the
      // value-profile flag that this call may have just switched on.
      enable_fdo_optimizations(opts, opts_set, (int)value);
      if (!opts_set->x_flag_profile_reorder_functions)
        opts->x_flag_profile_reorder_functions = value;
      if (!opts_set->x_flag_devirtualize_speculatively && opts->x_flag_value_profile_transformations)
        opts->x_flag_devirtualize_speculatively = 0;
      break;

    case OPT_fauto_profile_:
      opts->x_auto_profile_file = opts_strdup(arg);
      opts->x_flag_auto_profile = 1;
      value = 1;
      [[fallthrough]];
    case OPT_fauto_profile:
      enable_fdo_optimizations(opts, opts_set, (int)value);
      if (!opts_set->x_flag_profile_correction)
        opts->x_flag_profile_correction = value;
      maybe_set_param_value(PARAM_EARLY_INLINER_MAX_ITERATIONS, 10, opts->x_param_values, opts_set->x_param_values);
      break;

    case OPT_ffast_math:
      set_fast_math_flags(opts, (int)value);
      break;

    case OPT_funsafe_math_optimizations:
      set_unsafe_math_optimizations_flags(opts, (int)value);
      break;

    case OPT_fstrict_overflow:
      // Signed overflow is either assumed absent or defined to wrap. "-fno-strict-overflow"
      // selects wrapping for integers and pointers and, as wrapping and trapping exclude each
      // other, also clears trapping.
      opts->x_flag_wrapv = !value;
      opts->x_flag_wrapv_pointer = !value;
      if (!value)
        opts->x_flag_trapv = 0;
      break;

    case OPT_ftrapv:
      // Trapping and wrapping exclude each other, so switching one on clears the other and the
      // last one given wins. The negative forms leave the other flag alone.
      if (value)
        opts->x_flag_wrapv = 0;
      break;

    case OPT_fwrapv:
      if (value)
        opts->x_flag_trapv = 0;
      break;

    case OPT_falign_functions_:
      check_alignment_argument(loc, arg, "functions");
      break;

    case OPT_falign_jumps_:
      check_alignment_argument(loc, arg, "jumps");
      break;

    case OPT_falign_labels_:
      check_alignment_argument(loc, arg, "labels");
      break;

    case OPT_falign_loops_:
      check_alignment_argument(loc, arg, "loops");
      break;

    case OPT_finline_limit_:
      // The one limit is split evenly between the two inlining parameters: 600 gives 300 for each.
      set_param_value("max-inline-insns-single", (int)(value / 2), opts->x_param_values, opts_set->x_param_values);
      set_param_value("max-inline-insns-auto", (int)(value / 2), opts->x_param_values, opts_set->x_param_values);
      break;

    case OPT_fipa_icf:
      // This option is a shorthand for its two parts. Each part can still be changed by its own
      // option if that comes later.
      opts->x_flag_ipa_icf_functions = value;
      opts->x_flag_ipa_icf_variables = value;
      break;

    case OPT_flto:
      // The variable is a pointer, and finish_options takes any non-null value as link-time
      // optimization being on.
      opts->x_flag_lto = value ? "" : nullptr;
      break;

    case OPT_fpack_struct_:
      // A power of two shares no bit with the number just below it: 8 & 7 is 0, while 6 & 5 is 4.
      // Zero would also pass that test, which is why it is excluded separately. The accepted
      // values are 1, 2, 4, 8 and 16.
      if (value <= 0 || (value & (value - 1)) || value > 16)
        error_at(loc, "structure alignment must be a small power of two, not %wu", (uint64_t)value);
      else
        opts->x_initial_max_fld_align = (int)value;
      break;

    case OPT_fsched_stalled_insns_:
      // An explicit 0 is stored as -1, so the variable keeps it apart from a plain zero.
      opts->x_flag_sched_stalled_insns = value ? (int)value : -1;
      break;

    case OPT_fsched_stalled_insns_dep_:
      opts->x_flag_sched_stalled_insns_dep = (int)value;
      break;

    case OPT_fstack_check_:
      if (!std::strcmp(arg, "no"))
        opts->x_flag_stack_check = NO_STACK_CHECK;
      else if (!std::strcmp(arg, "generic"))
        opts->x_flag_stack_check = GENERIC_STACK_CHECK;
      else if (!std::strcmp(arg, "specific"))
        opts->x_flag_stack_check = STATIC_BUILTIN_STACK_CHECK;
      else
        warning_at(loc, 0, "unknown stack check parameter %qs", arg);
      break;

    case OPT_fstack_usage:
      opts->x_flag_stack_usage = value;
      opts->x_flag_stack_usage_info = value != 0;
      break;

    case OPT_frandom_seed:
    case OPT_fstack_limit:
      // Only the "no-" forms are real options.
      if (value)
        return false;
      break;

    case OPT_aux_info:
      opts->x_flag_gen_aux_info = 1;
      break;

    case OPT_auxbase_strip: {
      // Stripping writes into the text, so it works on an obstack copy, which also lets the record
      // keep the result.
      char *tmp = opts_strdup(arg);
      strip_off_ending(tmp, (int)std::strlen(tmp));
      if (tmp[0])
        opts->x_aux_base_name = tmp;
      else
        obstack_free(&opts_obstack, tmp);
      break;
    }

    case OPT_d:
      decode_d_option(arg, opts, loc, dc);
      break;

    default:
      // Everything else has its effect through its variable alone, or is
      // handled later.
      break;
  }

  common_handle_option_auto(opts, opts_set, decoded, lang_mask, kind, loc, handlers, dc);
  return true;
}

// ------------------------------------------------------------------ help

static char *opts_asprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into newly allocated memory, which the caller frees. The format attribute on the
// declaration lets the compiler check the arguments.
static char *opts_asprintf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *result = xvasprintf(format, ap);
  va_end(ap);
  return result;
}

// Width of the left column of help listings.
static const unsigned int LEFT_COLUMN = 27;

static const char undocumented_msg[] = "This option lacks documentation.";

// Prints ITEM in the left column and HELP beside it, broken to fit COLUMNS. ITEM need not end at
// ITEM_WIDTH, since the width is also used as precision. The body runs at least once, so an item
// with empty help still gets its line.
void wrap_help(const char *help, const char *item, unsigned int item_width, unsigned int columns) {
  unsigned int col_width = LEFT_COLUMN;
  size_t remaining = std::strlen(help);

  do {
    // The 3 counts the two leading spaces and the one between the columns: 80 columns and a
    // 10-character item leave 80 - 3 - 27 = 50. An item wider than the left column takes its extra
    // width from the first line's text.
    unsigned int room = columns - 3 - (col_width > item_width ? col_width : item_width);
    // On a very narrow terminal the unsigned subtraction wraps round: 20 - 30 becomes a huge
    // number. Any result above COLUMNS is therefore taken as no room.
    if (room > columns)
      room = 0;
    size_t len = remaining;

    if (room < len) {
      // Each break point found replaces the one before; the scan stops at
      // the end, or past the room once one has been chosen.
      bool chosen = false;
      for (size_t i = 0; help[i]; i++) {
        if (i >= room && chosen)
          break;
        // A space is a break that is itself dropped. A hyphen or slash after a letter may also end
        // a line and stays on it, hence i + 1. If no break lies within the room, the first one
        // beyond it is taken, so an overlong word sticks out instead of being cut. Without any
        // break the rest goes on one line.
        if (help[i] == ' ') {
          len = i;
          chosen = true;
        } else if ((help[i] == '-' || help[i] == '/') && help[i + 1] != ' ' && i > 0 && ISALPHA(help[i - 1])) {
          len = i + 1;
          chosen = true;
        }
      }
    }

    std::printf("  %-*.*s %.*s\n", (int)col_width, (int)item_width, item, (int)len, help);
    // With a precision of 0 the item is not repeated on the following lines; the column is filled
    // with blanks.
    item_width = 0;
    // The spaces at the break are consumed, so that the next line starts with a word and REMAINING
    // reaches zero at the end of the text.
    while (help[len] == ' ')
      len++;
    help += len;
    remaining -= len;
  } while (remaining);
}

// One remembered list of valid values of a target option.
struct option_help_tuple {
  size_t code;
  vec<const char *> values;
};

// The text shown instead of the description when states are reported.
static char *option_state_text(size_t i, unsigned int item_len, xol_options *opts, unsigned int lang_mask) {
  const cl_option *option = &cl_options[i];
  // Describes the option's current value in allocated text that the caller frees. Two tabs are
  // used for items shorter than 29 characters and one for longer ones. The cases below run from
  // the most special to the plain integer, because each reads the variable through a different
  // type.
  const char *tabs = item_len < LEFT_COLUMN + 2 ? "\t\t" : "\t";
  // Options without a variable have no value to show, and a deferred option's variable holds a
  // list, so both get just the tabs. This must come before the reads below, which dereference the
  // pointer.
  void *flag_var = option_flag_var((int)i, opts);
  if (!flag_var || option->var_type == CLVC_DEFER)
    return xstrdup(tabs);

  if (!(option->flags & CLF_JOINED))
    return concat(tabs, option_enabled((int)i, opts) ? "[enabled]" : "[disabled]", nullptr);

  if (option->var_type == CLVC_STRING) {
    const char *text = *(const char **)flag_var;
    return concat(tabs, text ? text : "", nullptr);
  }

  if (option->var_type == CLVC_ENUM) {
    const cl_enum *e = &cl_enums[option->var_enum];
    const char *spelling = nullptr;
    // The variable is read through the enumeration's own accessor, since its size depends on the
    // type. A value that no accepted spelling stands for leaves SPELLING null and is shown as the
    // default.
    enum_value_to_arg(e->values, &spelling, e->get(flag_var), lang_mask);
    return concat(tabs, spelling ? spelling : "[default]", nullptr);
  }

  // A 64-bit variable is read whole, not through its first int.
  if (option->cl_host_wide_int)
    return opts_asprintf("%s%lld", tabs, (long long)*(int64_t *)flag_var);
  return opts_asprintf("%s%d", tabs, *(int *)flag_var);
}

void print_filtered_help(unsigned int include_flags, unsigned int exclude_flags, unsigned int any_flags,
                         unsigned int columns, xol_options *opts, unsigned int lang_mask) {
  // This branch runs only when parameters are the sole class asked for, and it reads the parameter
  // table instead of the option table. Unless output is quiet, the description gives way to the
  // default and the limits.
  if (include_flags == CLF_PARAMS) {
    unsigned int count = get_num_compiler_params();
    for (unsigned int i = 0; i < count; i++) {
      const param_info &p = compiler_params[i];
      const char *help = p.help;
      if (!help || *help == '\0') {
        if (exclude_flags & CLF_UNDOCUMENTED)
          continue;
        help = undocumented_msg;
      }
      char *state = nullptr;
      if (!opts->x_quiet_flag) {
        state = opts_asprintf("default %d minimum %d maximum %d", p.default_value, p.min_value, p.max_value);
        help = state;
      }
      wrap_help(help, p.option, (unsigned int)std::strlen(p.option), columns);
      std::free(state);
    }
    std::putchar('\n');
    return;
  }

  // Both arrays stay in the record between calls, which is how the several listings of one
  // "--help" avoid repeating an option or an enumeration.
  if (!opts->x_help_printed)
    opts->x_help_printed = XCNEWVEC(char, cl_options_count);
  if (!opts->x_help_enum_printed)
    opts->x_help_enum_printed = XCNEWVEC(char, cl_enums_count);

  bool found = false, displayed = false;
  auto_vec<option_help_tuple> help_tuples;

  for (size_t i = 0; i < cl_options_count; i++) {
    const cl_option *option = &cl_options[i];

    // A row must carry every bit of INCLUDE_FLAGS, or at least one bit of ANY_FLAGS. With warnings
    // and joined both included, an option with only one of the two is passed over. With no include
    // bits, ANY_FLAGS alone decides.
    if (include_flags == 0 || (option->flags & include_flags) != include_flags) {
      if ((option->flags & any_flags) == 0)
        continue;
    }
    if (option->flags & exclude_flags)
      continue;
    // The driver's own options are not listed here.
    if ((option->flags & CLF_DRIVER) && !(option->flags & (CLF_LANG_ALL | CLF_COMMON | CLF_TARGET)))
      continue;

    // Set before the test for repetition, so that the end of the function can tell "nothing
    // matches" from "all of it was listed earlier".
    found = true;
    if (opts->x_help_printed[i])
      continue;
    opts->x_help_printed[i] = 1;

    const char *help = option->help;
    if (!help) {
      if (exclude_flags & CLF_UNDOCUMENTED)
        continue;
      help = undocumented_msg;
    }

    char *built = nullptr;
    // An alias names its target in the help. The note is appended at the end, so a tab near the
    // start of the original text keeps its meaning for the split below.
    if (option->alias_target < N_OPTS && cl_options[option->alias_target].help) {
      const char *target = cl_options[option->alias_target].opt_text;
      if (help == undocumented_msg)
        built = opts_asprintf("Same as %s.  Use the latter option instead.", target);
      else
        built = opts_asprintf("%s  Same as %s.", help, target);
      help = built;
    }
    if (option->warn_message) {
      // HELP may point into BUILT, so the longer text has to be made before the old one is freed.
      char *with_note = concat(help, "  ", "Uses of this option are diagnosed.", nullptr);
      std::free(built);
      built = with_note;
      help = built;
    }

    const char *item;
    unsigned int item_len;
    // A help text can bring its own left column, separated by a tab, for example to show the form
    // of an argument. ITEM then points into the help text without a terminator after it, so
    // ITEM_LEN must travel with it.
    const char *tab = std::strchr(help, '\t');
    if (tab) {
      item = help;
      item_len = (unsigned int)(tab - help);
      help = tab + 1;
    } else {
      item = option->opt_text;
      item_len = (unsigned int)std::strlen(item);
    }

    char *state = nullptr;
    // Unless output is quiet, the current state replaces the description. ITEM is kept and may
    // still point into BUILT, which is why BUILT is freed only after printing.
    if (!opts->x_quiet_flag) {
      state = option_state_text(i, item_len, opts, lang_mask);
      help = state;
    }

    char *ranged = nullptr;
    // -1 as the upper limit marks a row without a range. For the others the limits are joined to
    // the item, as in "-fopt=<0,3>".
    if (option->range_max != -1) {
      ranged = opts_asprintf("%.*s<%d,%d>", (int)item_len, item, option->range_min, option->range_max);
      item = ranged;
      item_len = (unsigned int)std::strlen(ranged);
    }

    wrap_help(help, item, item_len, columns);
    displayed = true;
    std::free(ranged);
    std::free(state);
    std::free(built);

    // The mark 1 means that the enumeration's values are still to be listed below, and 2 that they
    // have been. Other options, and enumerated ones whose list was already printed, ask the target
    // for valid values instead. A non-empty list is handed over to HELP_TUPLES and released after
    // printing.
    if (option->var_type == CLVC_ENUM && opts->x_help_enum_printed[option->var_enum] != 2) {
      opts->x_help_enum_printed[option->var_enum] = 1;
    } else {
      vec<const char *> values = targetm_common.get_valid_option_values((int)i, nullptr);
      if (!values.is_empty())
        help_tuples.safe_push({i, values});
      else
        values.release();
    }
  }

  if (!found) {
    if ((include_flags & CLF_LANG_ALL) == 0) {
      std::printf(" No options with the desired characteristics were found\n");
    } else {
      for (unsigned int i = 0; i < cl_lang_count; i++)
        if (include_flags & (1u << i))
          std::printf(" None found.  Use --help=%s to show *all* the options supported by the %s front-end.\n",
                      lang_names[i], lang_names[i]);
    }
  } else if (!displayed) {
    std::printf(" All options with the desired characteristics have already been displayed\n");
  }

  std::putchar('\n');

  for (unsigned int i = 0; i < cl_enums_count; i++) {
    // Each enumeration is listed once, however many options share it. One without a heading is
    // skipped and its mark stays at 1.
    if (opts->x_help_enum_printed[i] != 1 || !cl_enums[i].help)
      continue;
    std::printf("  %s\n    ", cl_enums[i].help);
    // POS is the current output column, starting after the indent of 4. A value goes on the same
    // line if a space and its text still fit; otherwise a new line starts and POS is 4 plus its
    // length. The first value is printed without this check.
    size_t pos = 4;
    for (const cl_enum_arg *v = cl_enums[i].values; v->arg; v++) {
      size_t len = std::strlen(v->arg);
      if (v == cl_enums[i].values) {
        std::printf("%s", v->arg);
        pos += len;
      } else if (pos + 1 + len <= columns) {
        std::printf(" %s", v->arg);
        pos += 1 + len;
      } else {
        std::printf("\n    %s", v->arg);
        pos = 4 + len;
      }
    }
    std::printf("\n");
    opts->x_help_enum_printed[i] = 2;
  }

  for (option_help_tuple &t : help_tuples) {
    std::printf("  Known valid arguments for %s option:\n   ", cl_options[t.code].opt_text);
    for (const char *value : t.values)
      std::printf(" %s", value);
    std::printf("\n");
    // Freeing HELP_TUPLES would not free the lists inside it, so each one is released by hand once
    // it has been printed.
    t.values.release();
  }
}

// Chooses a heading from the masks and passes the selection to print_filtered_help.
void print_specific_help(unsigned int include_flags, unsigned int exclude_flags, unsigned int any_flags,
                         xol_options *opts, unsigned int lang_mask) {
  unsigned int all_langs_mask = (1u << cl_lang_count) - 1;
  const char *description = nullptr;
  const char *descrip_extra = "";

  // The width is determined once and kept in the record. INT_MAX means that no real width is
  // known, and 80 is used in its place.
  if (opts->x_help_columns == 0) {
    opts->x_help_columns = get_terminal_width();
    if (opts->x_help_columns == INT_MAX)
      opts->x_help_columns = 80;
  }

  // A later bit replaces the heading of an earlier one.
  for (unsigned int i = 1; i != 0 && i <= CLF_COMMON; i <<= 1) {
    if (!(include_flags & i))
      continue;
    switch (i) {
      case CLF_PARAMS:
        description = "The --param option recognizes the following as parameters";
        // The suffix is cleared with each class heading, because a language bit handled earlier in
        // the loop may have left its name there. For C together with warnings, the warnings
        // heading appears without "C".
        descrip_extra = "";
        break;
      case CLF_WARNING:
        description = "The following options control compiler warning messages";
        descrip_extra = "";
        break;
      case CLF_OPTIMIZATION:
        description = "The following options control optimizations";
        descrip_extra = "";
        break;
      case CLF_TARGET:
        description = "The following options are target specific";
        descrip_extra = "";
        break;
      case CLF_COMMON:
        description = "The following options are language-independent";
        descrip_extra = "";
        break;
      case CLF_DRIVER:
        break;
      default:
        if (i & all_langs_mask) {
          // Excluding other languages means that the list holds the options of this language
          // alone, and the heading says so. The bit's position is the index of the name: 0x10
          // gives 4.
          description = (exclude_flags & all_langs_mask) ? "The following options are specific to just the language "
                                                         : "The following options are supported by the language ";
          descrip_extra = lang_names[__builtin_ctz(i)];
        }
        break;
    }
  }

  if (!description) {
    if (any_flags == 0) {
      // The attribute bits lie above CLF_COMMON, so the loop does not reach them, and they supply
      // a heading only when no class or language did. If several are present, undocumented comes
      // first, then separate, then joined.
      if (include_flags & CLF_UNDOCUMENTED)
        description = "The following options are not documented";
      else if (include_flags & CLF_SEPARATE)
        description = "The following options take separate arguments";
      else if (include_flags & CLF_JOINED)
        description = "The following options take joined arguments";
      else {
        internal_error("unrecognized include_flags 0x%x passed to print_specific_help", include_flags);
      }
    } else {
      description = (any_flags & all_langs_mask) ? "The following options are language-related"
                                                 : "The following options are language-independent";
    }
  }

  std::printf("%s%s:\n", description, descrip_extra);
  print_filtered_help(include_flags, exclude_flags, any_flags, (unsigned int)opts->x_help_columns, opts, lang_mask);
}

// ------------------------------------------------------ levels and checks

void maybe_default_option(xol_options *opts, xol_options *opts_set, const default_options *default_opt, int level,
                          bool size, bool fast, bool debug, unsigned int lang_mask,
                          const cl_option_handlers *handlers, location_t loc, diagnostic_context *dc) {
  // Applies one row of a defaults table for the chosen level. The levels overlap by design: "-Os"
  // sets level 2 and SIZE, so a row for level 2 and up applies to it, while a speed-only row does
  // not.
  const cl_option *option = &cl_options[default_opt->opt_index];
  bool enabled;
  switch (default_opt->levels) {
    case OPT_LEVELS_ALL:
      enabled = true;
      break;
    case OPT_LEVELS_0_ONLY:
      enabled = level == 0;
      break;
    case OPT_LEVELS_1_PLUS:
      enabled = level >= 1;
      break;
    case OPT_LEVELS_1_PLUS_SPEED_ONLY:
      enabled = level >= 1 && !size && !debug;
      break;
    case OPT_LEVELS_1_PLUS_NOT_DEBUG:
      enabled = level >= 1 && !debug;
      break;
    case OPT_LEVELS_2_PLUS:
      enabled = level >= 2;
      break;
    case OPT_LEVELS_2_PLUS_SPEED_ONLY:
      enabled = level >= 2 && !size && !debug;
      break;
    case OPT_LEVELS_3_PLUS:
      enabled = level >= 3;
      break;
    case OPT_LEVELS_3_PLUS_AND_SIZE:
      // "-Os" has level 2, so it qualifies here through SIZE and not through the level.
      enabled = level >= 3 || size;
      break;
    case OPT_LEVELS_SIZE:
      enabled = size;
      break;
    case OPT_LEVELS_FAST:
      enabled = fast;
      break;
    default:
      enabled = false;
      break;
  }

  // A row that does not apply is not simply ignored: an option without an argument that has a
  // "no-" form is set to the opposite value. A row with value 1 for level 3 thus yields 0 at level
  // 2, and a row with value 0 yields 1. Rows with an argument, or without a negative form, have no
  // opposite and change nothing.
  if (enabled)
    handle_generated_option(opts, opts_set, default_opt->opt_index, default_opt->arg, default_opt->value, lang_mask,
                            DK_UNSPECIFIED, loc, handlers, true, dc);
  else if (!default_opt->arg && !option->cl_reject_negative)
    handle_generated_option(opts, opts_set, default_opt->opt_index, default_opt->arg, default_opt->value == 1 ? 0 : 1,
                            lang_mask, DK_UNSPECIFIED, loc, handlers, true, dc);
}

static void maybe_default_options(xol_options *opts, xol_options *opts_set, const default_options *table, int level,
                                  bool size, bool fast, bool debug, unsigned int lang_mask,
                                  const cl_option_handlers *handlers, location_t loc, diagnostic_context *dc) {
  // The table is ended by a row marked OPT_LEVELS_NONE, so a table without that row would be read
  // past its end.
  for (const default_options *rule = table; rule->levels != OPT_LEVELS_NONE; rule++)
    maybe_default_option(opts, opts_set, rule, level, size, fast, debug, lang_mask, handlers, loc, dc);
}

// Finds the optimization level in the decoded options, then derives the defaults that depend on
// it. Entry 0 is skipped. Every accepted form sets all four level fields, so the last one wins and
// leaves nothing behind: "-Os -O2" ends with the size field at 0.
void default_options_optimization(xol_options *opts, xol_options *opts_set, cl_decoded_option *decoded_options,
                                  unsigned int decoded_options_count, location_t loc, unsigned int lang_mask,
                                  const cl_option_handlers *handlers, diagnostic_context *dc) {
  bool openacc_mode = false;

  for (unsigned int i = 1; i < decoded_options_count; i++) {
    const cl_decoded_option &d = decoded_options[i];
    switch (d.opt_index) {
      case OPT_O:
        if (!d.arg || *d.arg == '\0') {
          opts->x_optimize = 1;
          opts->x_optimize_size = 0;
          opts->x_optimize_fast = 0;
          opts->x_optimize_debug = 0;
        } else {
          int64_t level = integral_argument(d.arg);
          // A malformed level is reported and the fields keep what an earlier option gave them.
          if (level == -1) {
            error_at(loc, "argument to %<-O%> should be a non-negative integer, %<g%>, %<s%> or %<fast%>");
          } else {
            // Levels above 255 are stored as 255. The comparison is made on the unsigned 64-bit
            // value, before the narrowing to int.
            opts->x_optimize = (uint64_t)level > 255 ? 255 : (int)level;
            opts->x_optimize_size = 0;
            opts->x_optimize_fast = 0;
            opts->x_optimize_debug = 0;
          }
        }
        break;
      case OPT_Os:
        opts->x_optimize_size = 1;
        opts->x_optimize = 2;
        opts->x_optimize_fast = 0;
        opts->x_optimize_debug = 0;
        break;
      case OPT_Ofast:
        opts->x_optimize_size = 0;
        opts->x_optimize = 3;
        opts->x_optimize_fast = 1;
        opts->x_optimize_debug = 0;
        break;
      case OPT_Og:
        opts->x_optimize_size = 0;
        opts->x_optimize = 1;
        opts->x_optimize_fast = 0;
        opts->x_optimize_debug = 1;
        break;
      case OPT_fopenacc:
        if (d.value)
          openacc_mode = true;
        break;
      default:
        break;
    }
  }

  maybe_default_options(opts, opts_set, default_options_table, opts->x_optimize, opts->x_optimize_size,
                        opts->x_optimize_fast, opts->x_optimize_debug, lang_mask, handlers, loc, dc);

  // Done after the table, so a row for this flag cannot undo it. An explicit setting by the user
  // is respected.
  if (openacc_mode && !opts_set->x_flag_ipa_pta)
    opts->x_flag_ipa_pta = 1;

  int *params = opts->x_param_values;
  int *params_set = opts_set->x_param_values;
  bool opt2 = opts->x_optimize >= 2;
  // These parameter defaults depend on the level. Below level 2 the two costly limits are cut to a
  // tenth and the field limit falls back to its table value. The array of explicitly given
  // parameters goes along, so that a user's choice can be recognised.
  maybe_set_param_value(PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE,
                        opt2 ? 100 : default_param_value(PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE), params, params_set);
  maybe_set_param_value(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP,
                        opt2 ? default_param_value(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP)
                             : default_param_value(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP) / 10,
                        params, params_set);
  maybe_set_param_value(PARAM_MAX_DSE_ACTIVE_LOCAL_STORES,
                        opt2 ? default_param_value(PARAM_MAX_DSE_ACTIVE_LOCAL_STORES)
                             : default_param_value(PARAM_MAX_DSE_ACTIVE_LOCAL_STORES) / 10,
                        params, params_set);
  maybe_set_param_value(PARAM_ALLOW_STORE_DATA_RACES,
                        opts->x_optimize_fast ? 1 : default_param_value(PARAM_ALLOW_STORE_DATA_RACES), params,
                        params_set);
  maybe_set_param_value(PARAM_MIN_CROSSJUMP_INSNS,
                        opts->x_optimize_size ? 1 : default_param_value(PARAM_MIN_CROSSJUMP_INSNS), params,
                        params_set);
  if (opts->x_optimize_debug)
    maybe_set_param_value(PARAM_MAX_COMBINE_INSNS, 2, params, params_set);

  // The target's table, if there is one, is applied last, so its rows prevail over the generic
  // ones for the same option.
  if (targetm_common.option_optimization_table)
    maybe_default_options(opts, opts_set, targetm_common.option_optimization_table, opts->x_optimize,
                          opts->x_optimize_size, opts->x_optimize_fast, opts->x_optimize_debug, lang_mask, handlers,
                          loc, dc);
}

// Settles the options against each other once all are known. The order of the steps matters,
// because later ones read flags that earlier ones change. Most conflicts follow one pattern: if
// the user asked for the losing option, it is reported; if it was merely a default, it is switched
// off silently.
void finish_options(xol_options *opts, xol_options *opts_set, location_t loc) {
  // 1. The dump base name takes the dump directory, or the auxiliary base
  // name's directory.
  if (opts->x_dump_base_name && !opts->x_dump_base_name_prefixed) {
    // A name that already has a directory is left alone. The flag set at the end of this step
    // stops a second call from adding the prefix again.
    if (!std::strchr(opts->x_dump_base_name, '/')) {
      if (opts->x_dump_dir_name) {
        // The texts are joined as they are, so the directory name has to end in its own slash.
        opts->x_dump_base_name = opts_concat(opts->x_dump_dir_name, opts->x_dump_base_name, nullptr);
      } else if (opts->x_aux_base_name && std::strcmp(opts->x_aux_base_name, "/dev/null") != 0) {
        const char *aux_base;
        base_of_path(opts->x_aux_base_name, &aux_base);
        // The two pointers are equal when the auxiliary name has no directory. For "out/foo" the
        // base starts at offset 4, so "out/" is put in front and "a.c" becomes "out/a.c".
        if (aux_base != opts->x_aux_base_name) {
          size_t dir_len = (size_t)(aux_base - opts->x_aux_base_name);
          char *dir = (char *)obstack_copy0(&opts_obstack, opts->x_aux_base_name, dir_len);
          opts->x_dump_base_name = opts_concat(dir, opts->x_dump_base_name, nullptr);
        }
      }
    }
    opts->x_dump_base_name_prefixed = true;
  }

  // 2.
  if (!opts->x_flag_unit_at_a_time) {
    if (opts->x_flag_section_anchors && opts_set->x_flag_section_anchors)
      error_at(loc, "section anchors must be disabled when unit-at-a-time is disabled");
    opts->x_flag_section_anchors = 0;
    // Only the value 1 is reported. The value 2, which step 5 treats as not chosen by the user, is
    // cleared without a message.
    if (opts->x_flag_toplevel_reorder == 1)
      error_at(loc, "toplevel reorder must be disabled when unit-at-a-time is disabled");
    opts->x_flag_toplevel_reorder = 0;
  }

  // 3.
  if (opts->x_flag_self_test)
    opts->x_flag_syntax_only = 1;

  // 4.
  if (opts->x_flag_tm && opts->x_flag_non_call_exceptions)
    sorry_at(loc, "transactional memory is not supported with non-call exceptions");

  // 5. Unless explicitly asked for, no reordering at level 0.
  if (!opts->x_optimize && opts->x_flag_toplevel_reorder == 2 &&
      !(opts->x_flag_section_anchors && opts_set->x_flag_section_anchors)) {
    // An explicit request for section anchors prevents this step, since anchors need top-level
    // reordering; the value 2 then stays and the check below finds no conflict.
    opts->x_flag_toplevel_reorder = 0;
    opts->x_flag_section_anchors = 0;
  }
  if (!opts->x_flag_toplevel_reorder) {
    if (opts->x_flag_section_anchors && opts_set->x_flag_section_anchors)
      error_at(loc, "section anchors must be disabled when toplevel reorder is disabled");
    opts->x_flag_section_anchors = 0;
  }

  // 6. Position independence, once per record.
  if (!opts->x_flag_opts_finished) {
    // -1 means that neither form of the option was given. A PIE setting, including its level,
    // takes priority over the PIC one and is copied into it. Position-independent code without PIE
    // marks output for a shared library. The finished flag keeps a later call from applying this
    // to values already settled.
    if (opts->x_flag_pie == -1)
      opts->x_flag_pie = 0;
    if (opts->x_flag_pie)
      opts->x_flag_pic = opts->x_flag_pie;
    else if (opts->x_flag_pic == -1)
      opts->x_flag_pic = 0;
    if (opts->x_flag_pic && !opts->x_flag_pie)
      opts->x_flag_shlib = 1;
    opts->x_flag_opts_finished = true;
  }

  // 7.
  if (opts->x_flag_stack_protect == -1)
    opts->x_flag_stack_protect = 0;
  if (opts->x_optimize == 0) {
    opts->x_warn_inline = 0;
    opts->x_flag_no_inline = 1;
  }

  // 8. Block partitioning needs unwind information the target can give.
  unwind_info_type ui = targetm_common.except_unwind_info(opts);
  // The second comparison relies on the order of the enumeration: UI_TARGET and every kind after
  // it count as unsuitable.
  bool ui_unsuitable = ui == UI_SJLJ || ui >= UI_TARGET;
  // Three separate reasons can rule partitioning out. Each clears the flag, so the following tests
  // fail and at most one note is given. Plain block reordering takes its place each time.
  if (opts->x_flag_exceptions && opts->x_flag_reorder_blocks_and_partition && ui_unsuitable) {
    if (opts_set->x_flag_reorder_blocks_and_partition)
      inform(loc, "%<-freorder-blocks-and-partition%> does not work with exceptions on this architecture");
    opts->x_flag_reorder_blocks_and_partition = 0;
    opts->x_flag_reorder_blocks = 1;
  }
  if (opts->x_flag_unwind_tables && !targetm_common.unwind_tables_default &&
      opts->x_flag_reorder_blocks_and_partition && ui_unsuitable) {
    if (opts_set->x_flag_reorder_blocks_and_partition)
      inform(loc, "%<-freorder-blocks-and-partition%> does not support unwind info on this architecture");
    opts->x_flag_reorder_blocks_and_partition = 0;
    opts->x_flag_reorder_blocks = 1;
  }
  if (opts->x_flag_reorder_blocks_and_partition &&
      (!targetm_common.have_named_sections ||
       (opts->x_flag_unwind_tables && targetm_common.unwind_tables_default && ui_unsuitable))) {
    if (opts_set->x_flag_reorder_blocks_and_partition)
      inform(loc, "%<-freorder-blocks-and-partition%> does not work on this architecture");
    opts->x_flag_reorder_blocks_and_partition = 0;
    opts->x_flag_reorder_blocks = 1;
  }

  // 9.
  if (!opts->x_flag_sel_sched_pipelining)
    opts->x_flag_sel_sched_pipelining_outer_loops = 0;

  // 10.
  if (opts->x_flag_conserve_stack) {
    maybe_set_param_value(PARAM_LARGE_STACK_FRAME, 100, opts->x_param_values, opts_set->x_param_values);
    maybe_set_param_value(PARAM_LARGE_STACK_FRAME_GROWTH, 40, opts->x_param_values, opts_set->x_param_values);
  }

  // 11.
  if (opts->x_flag_lto) {
    opts->x_flag_generate_lto = 1;
    // Whole-program assumptions do not hold while a single unit is compiled for a later link step.
    opts->x_flag_whole_program = 0;
    // Objects holding only the intermediate form need the linker plugin. If the user turned the
    // plugin off, full objects are produced, with an error only if slim ones were requested
    // explicitly.
    if (!opts->x_flag_fat_lto_objects && opts_set->x_flag_use_linker_plugin && !opts->x_flag_use_linker_plugin) {
      if (opts_set->x_flag_fat_lto_objects)
        error_at(loc, "%<-fno-fat-lto-objects%> are supported only with linker plugin");
      opts->x_flag_fat_lto_objects = 1;
    }
    if (opts->x_dwarf_split_debug_info) {
      inform(loc, "%<-gsplit-dwarf%> is not supported with LTO, disabling");
      // This must stay ahead of step 14, which requests the public-name sections while split debug
      // information is still on.
      opts->x_dwarf_split_debug_info = 0;
    }
  }

  // 12.
  if (opts->x_flag_split_stack == -1)
    opts->x_flag_split_stack = 0;
  else if (opts->x_flag_split_stack && !targetm_common.supports_split_stack(true, opts)) {
    error_at(loc, "%<-fsplit-stack%> is not supported by this compiler configuration");
    opts->x_flag_split_stack = 0;
  }
  // Partitioning gives way to split stacks unless the user asked for it. This comes before the
  // next test, so function reordering is switched on only if partitioning survived.
  if (opts->x_flag_split_stack && opts->x_flag_reorder_blocks_and_partition &&
      !opts_set->x_flag_reorder_blocks_and_partition)
    opts->x_flag_reorder_blocks_and_partition = 0;
  if (opts->x_flag_reorder_blocks_and_partition && !opts_set->x_flag_reorder_functions)
    opts->x_flag_reorder_functions = 1;

  // 13.
  if (opts->x_flag_vect_cost_model == 1) {  // cheap
    maybe_set_param_value(PARAM_VECT_MAX_VERSION_FOR_ALIAS_CHECKS, 6, opts->x_param_values, opts_set->x_param_values);
    maybe_set_param_value(PARAM_VECT_MAX_VERSION_FOR_ALIGNMENT_CHECKS, 0, opts->x_param_values,
                          opts_set->x_param_values);
    maybe_set_param_value(PARAM_VECT_MAX_PEELING_FOR_ALIGNMENT, 0, opts->x_param_values, opts_set->x_param_values);
  }
  // Sinking stores is limited to none when neither vectorizer is on or when loops are not
  // if-converted.
  if ((!opts->x_flag_tree_loop_vectorize && !opts->x_flag_tree_slp_vectorize) || !opts->x_flag_tree_loop_if_convert)
    maybe_set_param_value(PARAM_MAX_STORES_TO_SINK, 0, opts->x_param_values, opts_set->x_param_values);

  // 14.
  if (opts->x_dwarf_split_debug_info)
    opts->x_debug_generate_pub_sections = 2;

  // 15. Sanitizers.
  unsigned int sanitize = opts->x_flag_sanitize;
  // The two pointer checks build on address checking, and either variant of it will do.
  if (!(sanitize & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS))) {
    if (sanitize & SANITIZE_POINTER_COMPARE)
      error_at(loc,
               "%<-fsanitize=pointer-compare%> must be combined with %<-fsanitize=address%> or "
               "%<-fsanitize=kernel-address%>");
    if (sanitize & SANITIZE_POINTER_SUBTRACT)
      error_at(loc,
               "%<-fsanitize=pointer-subtract%> must be combined with %<-fsanitize=address%> or "
               "%<-fsanitize=kernel-address%>");
  }
  // The variants are told apart by their own bits. The next test uses SANITIZE_ADDRESS, which both
  // of them set, and so covers either one against thread.
  if ((sanitize & SANITIZE_USER_ADDRESS) && (sanitize & SANITIZE_KERNEL_ADDRESS))
    error_at(loc, "%<-fsanitize=address%> is incompatible with %<-fsanitize=kernel-address%>");
  if ((sanitize & SANITIZE_ADDRESS) && (sanitize & SANITIZE_THREAD))
    error_at(loc, "%<-fsanitize=address%> and %<-fsanitize=kernel-address%> are incompatible with "
                  "%<-fsanitize=thread%>");
  if ((sanitize & SANITIZE_LEAK) && (sanitize & SANITIZE_THREAD))
    error_at(loc, "%<-fsanitize=leak%> is incompatible with %<-fsanitize=thread%>");
  // Reports names that the recover option accepted as words but that cannot recover, such as
  // "thread". This happens here because the parser just collects the bits.
  for (const sanitizer_opts_s *s = sanitizer_opts; s->name; s++)
    if ((opts->x_flag_sanitize_recover & s->flag) && !s->can_recover)
      error_at(loc, "%<-fsanitize-recover=%s%> is not supported", s->name);
  // The optimizer would otherwise be free to remove null tests as redundant, including the ones
  // these sanitizers depend on.
  if (sanitize & (SANITIZE_NULL | SANITIZE_NONNULL_ATTRIBUTE | SANITIZE_RETURNS_NONNULL_ATTRIBUTE))
    opts->x_flag_delete_null_pointer_checks = 0;
  if (sanitize & ~(SANITIZE_LEAK | SANITIZE_UNREACHABLE))
    opts->x_flag_aggressive_loop_optimizations = 0;
  // Detecting use after scope is on by default with user address checking, and an explicit "no-"
  // form is respected. It must be decided before the next test reads it.
  if ((sanitize & SANITIZE_USER_ADDRESS) && !opts_set->x_flag_sanitize_address_use_after_scope)
    opts->x_flag_sanitize_address_use_after_scope = 1;
  if (opts->x_flag_sanitize_address_use_after_scope) {
    // Variables with separate lifetimes may otherwise share a stack slot, and an access to a dead
    // one could not be told from a valid access to its successor. Reuse is therefore forced off,
    // with an error if the user chose another mode.
    if (opts->x_flag_stack_reuse != 0 && opts_set->x_flag_stack_reuse)  // 0: none
      error_at(loc, "%<-fsanitize-address-use-after-scope%> requires %<-fstack-reuse=none%> option");
    opts->x_flag_stack_reuse = 0;
  }
  if ((sanitize & SANITIZE_USER_ADDRESS) && opts->x_flag_tm)
    sorry_at(loc, "transactional memory is not supported with %<-fsanitize=address%>");
  if ((sanitize & SANITIZE_KERNEL_ADDRESS) && opts->x_flag_tm)
    sorry_at(loc, "transactional memory is not supported with %<-fsanitize=kernel-address%>");

  // 16. Live patching.
  if (opts->x_flag_live_patching) {
    if (opts->x_flag_lto)
      sorry_at(loc, "live patching is not supported with LTO");
// Reports an option that is on by the user's choice and leaves it on; in every other case the flag
// is cleared silently. Being the last step, it also catches what optimization levels or profile
// options switched on. MESSAGE must be a string literal, because the calls below paste BOTH_LEVELS
// to it.
#define LIVE_PATCHING_CHECK(FLAG, MESSAGE)         \
  do {                                             \
    if (opts->FLAG && opts_set->FLAG)              \
      error_at(loc, MESSAGE);                      \
    else                                           \
      opts->FLAG = 0;                              \
  } while (0)
    // The stricter mode allows no cloning or changes to a function's interface, so these four are
    // ruled out in addition to the common list below.
    if (opts->x_flag_live_patching == 1) {  // inline-only-static
      LIVE_PATCHING_CHECK(x_flag_ipa_cp_clone,
                          "%<-fipa-cp-clone%> is incompatible with %<-flive-patching=inline-only-static%>");
      LIVE_PATCHING_CHECK(x_flag_ipa_sra, "%<-fipa-sra%> is incompatible with %<-flive-patching=inline-only-static%>");
      LIVE_PATCHING_CHECK(x_flag_partial_inlining,
                          "%<-fpartial-inlining%> is incompatible with %<-flive-patching=inline-only-static%>");
      LIVE_PATCHING_CHECK(x_flag_ipa_cp, "%<-fipa-cp%> is incompatible with %<-flive-patching=inline-only-static%>");
    }
#define BOTH_LEVELS "%<-flive-patching=inline-only-static|inline-clone%>"
    LIVE_PATCHING_CHECK(x_flag_whole_program, "%<-fwhole-program%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_pta, "%<-fipa-pta%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_reference, "%<-fipa-reference%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_ra, "%<-fipa-ra%> is incompatible with " BOTH_LEVELS);
    // "-fipa-icf" has no variable of its own: its two parts stand for it.
    LIVE_PATCHING_CHECK(x_flag_ipa_icf_functions, "%<-fipa-icf-functions%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_icf_variables, "%<-fipa-icf-variables%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_bit_cp, "%<-fipa-bit-cp%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_vrp, "%<-fipa-vrp%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_pure_const, "%<-fipa-pure-const%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_reference_addressable,
                        "%<-fipa-reference-addressable%> is incompatible with " BOTH_LEVELS);
    LIVE_PATCHING_CHECK(x_flag_ipa_stack_alignment, "%<-fipa-stack-alignment%> is incompatible with " BOTH_LEVELS);
#undef BOTH_LEVELS
#undef LIVE_PATCHING_CHECK
  }
}
