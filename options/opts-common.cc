// Command-line decoding, the option-state operations, reading decoded
// options through a caller's handlers, and the quoted option lists.
#include "options/opts-common.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "options/generated/options.h"
#include "options/opts.h"
#include "options/spellcheck.h"
#include "diagnostics/input.h"
#include "support/xstrdup.h"
#include "support/concat.h"
#include "support/memory-block.h"
#include "support/safe-ctype.h"
#include "support/vec.h"
#include "support/xmalloc.h"

// Turns command-line words into decoded entries and applies those entries to an options structure.
// decode_cmdline_options_to_array walks argv, decode_cmdline_option finds each row with find_opt
// or by rewriting the word through option_map, and prune_options drops cancelled entries. Decoding
// records problems as error bits; read_cmdline_option later reports them or passes the entry to
// handle_option, which stores the value with set_option and runs the handlers. Built strings live
// on opts_obstack, so init_opts_obstack must run before any decoding, and entries point into that
// obstack and into argv. The last functions parse and write single-quoted option lists.
obstack opts_obstack;

// Gives the obstack its chunk size and its chunk functions, which draw on the memory block pool.
// Allocating from opts_obstack before this call would use an uninitialised obstack.
void init_opts_obstack() {
  obstack_specify_allocation(&opts_obstack, memory_block_pool::block_size, 0, mempool_obstack_chunk_alloc,
                             mempool_obstack_chunk_free);
}

// Walks the arguments twice, first to add up the lengths and then to copy, so exactly one
// allocation is made. The argument list must end with a null pointer. The result belongs to
// opts_obstack and must not be passed to free.
char *opts_concat(const char *first, ...) {
  va_list ap;
  size_t length = 0;
  va_start(ap, first);
  for (const char *s = first; s; s = va_arg(ap, const char *))
    length += std::strlen(s);
  va_end(ap);
  char *result = (char *)obstack_alloc(&opts_obstack, length + 1);
  char *p = result;
  va_start(ap, first);
  for (const char *s = first; s; s = va_arg(ap, const char *)) {
    size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    p += n;
  }
  va_end(ap);
  *p = '\0';
  return result;
}

// ------------------------------------------------------------ find_opt

// A row that only exists so that words beginning with it are remapped
// through option_map ("-gno-"): undocumented, joined, in no class and no
// language.
bool remapping_prefix_p(const cl_option *opt) {
  return (opt->flags & CLF_UNDOCUMENTED) && (opt->flags & CLF_JOINED) &&
         !(opt->flags & (CLF_DRIVER | CLF_TARGET | CLF_COMMON | CLF_LANG_ALL));
}

// INPUT is the word without its first "-". A row valid for LANG_MASK wins; failing that, the
// longest matching row of another language is returned, so the caller can say the option exists
// but not here. The binary search needs the table sorted by text, and back_chain must lead to ever
// shorter prefixes.
size_t find_opt(const char *input, unsigned int lang_mask) {
  size_t mn = 0, mx = cl_options_count;
  // The last row whose text, over the row's own length, is not greater
  // than the input.
  while (mx - mn > 1) {
    size_t md = (mn + mx) / 2;
    const cl_option *opt = &cl_options[md];
    // Comparing only the row's own length makes "ffoo=3" equal to the row "-ffoo=", so the search
    // moves right past it and keeps it as the candidate.
    if (std::strncmp(input, opt->opt_text + 1, opt->opt_len) < 0)
      mx = md;
    else
      mn = md;
  }
  size_t mn_orig = mn;
  size_t match_wrong_lang = OPT_SPECIAL_unknown;
  // The rows that may match are this one and the joined rows that are
  // prefixes of it, from the longest down.
  for (size_t i = mn; i != N_OPTS; i = cl_options[i].back_chain) {
    const cl_option *opt = &cl_options[i];
    if (std::strncmp(input, opt->opt_text + 1, opt->opt_len) == 0 &&
        (input[opt->opt_len] == '\0' || (opt->flags & CLF_JOINED))) {
      // Answering unknown sends the decoder on to option_map, where the word is rewritten and
      // looked up again.
      if (remapping_prefix_p(opt))
        return OPT_SPECIAL_unknown;
      if (opt->flags & lang_mask)
        return i;
      // Only the first, and so longest, foreign match is kept. The walk goes on because a shorter
      // row may still be valid for LANG_MASK.
      if (match_wrong_lang == OPT_SPECIAL_unknown)
        match_wrong_lang = i;
    }
  }
  if (match_wrong_lang != OPT_SPECIAL_unknown || input[0] != '-')
    return match_wrong_lang;

  // A word beginning with "--" may abbreviate a long option, when the
  // abbreviation is unambiguous.  The only second row tolerated is the
  // joined twin of the first ("--help" beside "--help=").
  size_t len = std::strlen(input);
  // An abbreviation sorts before the text it abbreviates: "-hel" is less than "-help". The search
  // therefore stopped one row short, and the first possible completion is the next row.
  size_t first = mn_orig + 1;
  if (first >= cl_options_count || std::strncmp(input, cl_options[first].opt_text + 1, len) != 0)
    return OPT_SPECIAL_unknown;
  const cl_option *f = &cl_options[first];
  // A first row that takes a joined argument is never completed from an abbreviation.
  if (f->flags & CLF_JOINED)
    return OPT_SPECIAL_unknown;
  for (size_t j = first + 1; j < cl_options_count && std::strncmp(input, cl_options[j].opt_text + 1, len) == 0; ++j) {
    const cl_option *o = &cl_options[j];
    if (j == first + 1 && (o->flags & CLF_JOINED) && o->opt_len == f->opt_len + 1 &&
        std::strncmp(o->opt_text, f->opt_text, f->opt_len + 1) == 0)
      continue;
    return OPT_SPECIAL_unknown;
  }
  return first;
}

// ------------------------------------------------------ integral_argument

int64_t integral_argument(const char *arg, int *err, bool byte_size_suffix) {
  // ARG must start with a digit, so a sign, a blank or an empty string gives EINVAL and -1. The
  // error code, zero on success, goes to ERR, or to errno when ERR is null.
  int e;
  int64_t result;
  if (!ISDIGIT(*arg)) {
    e = EINVAL;
    result = -1;
  } else {
    char *end = nullptr;
    errno = 0;
    // Decimal first: a number wholly in decimal is read as such, so "010"
    // is ten.  An overlong number saturates.
    unsigned long long value = std::strtoull(arg, &end, 10);
    e = 0;
    if (*end == '\0')
      result = (int64_t)value;
    else if (!byte_size_suffix) {
      // The second reading lets the prefix choose the base: "0x1f" stops at "x" in decimal and
      // then reads as 31. Leading-zero numbers such as "017" never get here unless they hold some
      // other character, because decimal already took them whole.
      errno = 0;
      value = std::strtoull(arg, &end, 0);
      if (*end != '\0') {
        e = errno ? errno : EINVAL;
        result = -1;
      } else
        result = (int64_t)value;
    } else {
      // Case matters for the first three rows, since "kB" and "KB" differ only by it: "64kB" is
      // 64000 and "64KB" is 65536, while "64kb" matches no row.
      static const struct {
        const char *name;
        unsigned long long unit;
        bool exact_case;
      } units[] = {{"kB", 1000ULL, true},
                   {"KB", 1024ULL, true},
                   {"MB", 1000ULL * 1000, true},
                   {"KiB", 1024ULL, false},
                   {"MiB", 1024ULL * 1024, false},
                   {"GB", 1000ULL * 1000 * 1000, false},
                   {"GiB", 1024ULL * 1024 * 1024, false},
                   {"TB", 1000ULL * 1000 * 1000 * 1000, false},
                   {"TiB", 1024ULL * 1024 * 1024 * 1024, false},
                   {"PB", 1000ULL * 1000 * 1000 * 1000 * 1000, false},
                   {"PiB", 1024ULL * 1024 * 1024 * 1024 * 1024, false},
                   {"EB", 1000ULL * 1000 * 1000 * 1000 * 1000 * 1000, false},
                   {"EiB", 1024ULL * 1024 * 1024 * 1024 * 1024 * 1024, false}};
      unsigned long long unit = 0;
      for (const auto &u : units) {
        // The case-blind comparison must reach the end of both strings, so "gib" matches "GiB" but
        // "Gi" does not.
        bool same = u.exact_case ? std::strcmp(end, u.name) == 0 : [&] {
          size_t k = 0;
          for (; u.name[k] && end[k]; ++k)
            if (TOLOWER(u.name[k]) != TOLOWER(end[k]))
              return false;
          return u.name[k] == '\0' && end[k] == '\0';
        }();
        if (same) {
          unit = u.unit;
          break;
        }
      }
      // No row has a unit of zero, so zero here means that the suffix was not found.
      if (unit == 0) {
        e = EINVAL;
        result = -1;
      } else {
        unsigned long long product;
        // A size beyond 64 bits stands for no limit: all ones.
        if (__builtin_mul_overflow(value, unit, &product))
          product = ~0ULL;
        result = (int64_t)product;
      }
    }
  }
  if (err)
    *err = e;
  else
    errno = e;
  return result;
}

// An integer argument is read as 64 bits, but a row without
// cl_host_wide_int keeps it in an int.  A value beyond INT_MAX (or beyond
// 2^63, where the 64-bit result has turned negative) would wrap when
// stored, so that "-fmax-errors=2147483648" became a negative limit that
// every count exceeds; such a value stands for "as large as it gets".
static int64_t fit_integer_argument(const cl_option *option, int64_t value) {
  if (option->cl_uinteger && !option->cl_host_wide_int && (value < 0 || value > INT_MAX))
    return INT_MAX;
  return value;
}

// ---------------------------------------------------------- enumerations

static bool enum_arg_ok_for_language(const cl_enum_arg *enum_arg, unsigned int lang_mask) {
  // A mask with the driver bit accepts every argument; any other mask is refused those marked as
  // driver-only.
  return (lang_mask & CLF_DRIVER) || !(enum_arg->flags & CLEV_DRIVER_ONLY);
}

// Matches the whole argument, case included. VALUE is left untouched when nothing matches, so
// callers must look at the result before using it.
bool enum_arg_to_value(const cl_enum_arg *enum_args, const char *arg, int64_t *value, unsigned int lang_mask) {
  for (unsigned int i = 0; enum_args[i].arg != nullptr; i++)
    if (std::strcmp(arg, enum_args[i].arg) == 0 && enum_arg_ok_for_language(&enum_args[i], lang_mask)) {
      *value = enum_args[i].value;
      return true;
    }
  return false;
}

// The index is checked before the row is read, because special codes lie outside the table. VALUE
// is written only on success.
bool opt_enum_arg_to_value(size_t opt_index, const char *arg, int *value, unsigned int lang_mask) {
  if (opt_index >= cl_options_count || cl_options[opt_index].var_type != CLVC_ENUM)
    return false;
  int64_t v;
  if (!enum_arg_to_value(cl_enums[cl_options[opt_index].var_enum].values, arg, &v, lang_mask))
    return false;
  *value = (int)v;
  return true;
}

// Several arguments may share a value, so the first pass looks for the one marked canonical and
// only that pass returns true. The second pass can still set ARGP to another spelling while
// returning false; ARGP is null only when no argument usable with this mask has the value.
bool enum_value_to_arg(const cl_enum_arg *enum_args, const char **argp, int value, unsigned int lang_mask) {
  for (unsigned int i = 0; enum_args[i].arg != nullptr; i++)
    if (enum_args[i].value == value && (enum_args[i].flags & CLEV_CANONICAL) &&
        enum_arg_ok_for_language(&enum_args[i], lang_mask)) {
      *argp = enum_args[i].arg;
      return true;
    }
  for (unsigned int i = 0; enum_args[i].arg != nullptr; i++)
    if (enum_args[i].value == value && enum_arg_ok_for_language(&enum_args[i], lang_mask)) {
      *argp = enum_args[i].arg;
      return false;
    }
  *argp = nullptr;
  return false;
}

// ------------------------------------------------------- canonical forms

void generate_canonical_option(size_t opt_index, const char *arg, int64_t value, cl_decoded_option *decoded) {
  decoded->canonical_option[2] = nullptr;
  decoded->canonical_option[3] = nullptr;
  if (opt_index >= cl_options_count) {
    // A special code has no row to spell it: its argument is its word.
    decoded->canonical_option[0] = arg;
    decoded->canonical_option[1] = nullptr;
    decoded->canonical_option_num_elements = arg ? 1 : 0;
    return;
  }
  const cl_option *option = &cl_options[opt_index];
  const char *opt_text = option->opt_text;
  // Only the letters W, f, g and m take "no-" after the first letter. Other rows keep their plain
  // text even when the value is zero.
  if (value == 0 && !option->cl_reject_negative &&
      (opt_text[1] == 'W' || opt_text[1] == 'f' || opt_text[1] == 'g' || opt_text[1] == 'm')) {
    // opt_len leaves out the "-" but the buffer needs a NUL. For "-Wall" opt_len is 4, and the 9
    // bytes hold the 8 characters of "-Wno-all" and the NUL.
    char *t = (char *)obstack_alloc(&opts_obstack, option->opt_len + 5);
    t[0] = '-';
    t[1] = opt_text[1];
    t[2] = 'n';
    t[3] = 'o';
    t[4] = '-';
    std::memcpy(t + 5, opt_text + 2, option->opt_len);  // the rest and its NUL
    opt_text = t;
  }
  if (arg) {
    // A row that takes a separate argument is spelled as two words. A separate-alias row is
    // spelled joined, since its separate form stands for another option.
    if ((option->flags & CLF_SEPARATE) && !option->cl_separate_alias) {
      decoded->canonical_option[0] = opt_text;
      decoded->canonical_option[1] = arg;
      decoded->canonical_option_num_elements = 2;
    } else {
      decoded->canonical_option[0] = opts_concat(opt_text, arg, nullptr);
      decoded->canonical_option[1] = nullptr;
      decoded->canonical_option_num_elements = 1;
    }
  } else {
    decoded->canonical_option[0] = opt_text;
    decoded->canonical_option[1] = nullptr;
    decoded->canonical_option_num_elements = 1;
  }
}

// The words as typed, joined by one blank; an empty word shows as "".
static const char *join_words(const char *const *words, unsigned int n) {
  // A single non-empty word is returned as it is, without a copy, so the result may point into
  // argv rather than the obstack.
  if (n == 1 && words[0][0] != '\0')
    return words[0];
  for (unsigned int i = 0; i < n; ++i) {
    if (i)
      obstack_1grow(&opts_obstack, ' ');
    if (words[i][0] == '\0')
      obstack_grow(&opts_obstack, "\"\"", 2);
    else
      obstack_grow(&opts_obstack, words[i], std::strlen(words[i]));
  }
  obstack_1grow(&opts_obstack, '\0');
  return (const char *)obstack_finish(&opts_obstack);
}

// One shared bit is normally enough. A target option that also names the driver is refused when
// the mask shares nothing but the target or common bit with it.
bool option_ok_for_language(const cl_option *option, unsigned int lang_mask) {
  if (!(option->flags & lang_mask))
    return false;
  // A target option that names languages or the driver is valid only for
  // those, not merely because the mask accepts target options.
  if ((option->flags & CLF_TARGET) && (option->flags & (CLF_LANG_ALL | CLF_DRIVER)) &&
      !(option->flags & (lang_mask & ~CLF_COMMON & ~CLF_TARGET)))
    return false;
  return true;
}

// Builds the entry that decoding would give for an option chosen by the program. ARG and VALUE are
// taken as given: only the language is checked, not ranges or enum arguments, and the original
// text is made from the canonical words.
void generate_option(size_t opt_index, const char *arg, int64_t value, unsigned int lang_mask,
                     cl_decoded_option *decoded) {
  decoded->opt_index = opt_index;
  decoded->warn_message = nullptr;
  decoded->arg = arg;
  decoded->value = value;
  decoded->errors =
      (opt_index < cl_options_count && !option_ok_for_language(&cl_options[opt_index], lang_mask)) ? CLE_WRONG_LANG : 0;
  generate_canonical_option(opt_index, arg, value, decoded);
  switch (decoded->canonical_option_num_elements) {
    case 0:
      decoded->orig_option_with_args_text = "";
      break;
    case 1:
      decoded->orig_option_with_args_text = decoded->canonical_option[0];
      break;
    default:
      decoded->orig_option_with_args_text =
          opts_concat(decoded->canonical_option[0], " ", decoded->canonical_option[1], nullptr);
      break;
  }
}

// FILE is kept by pointer as argument, original text and canonical word, so it must outlive the
// entry.
void generate_option_input_file(const char *file, cl_decoded_option *decoded) {
  decoded->opt_index = OPT_SPECIAL_input_file;
  decoded->warn_message = nullptr;
  decoded->arg = file;
  decoded->orig_option_with_args_text = file;
  decoded->canonical_option_num_elements = 1;
  decoded->canonical_option[0] = file;
  decoded->canonical_option[1] = nullptr;
  decoded->canonical_option[2] = nullptr;
  decoded->canonical_option[3] = nullptr;
  decoded->value = 1;
  decoded->errors = 0;
}

// --------------------------------------------------------------- decoding

const option_map_row option_map[] = {
    {"-Wno-", nullptr, "-W", false, true},      {"-fno-", nullptr, "-f", false, true},
    {"-gno-", nullptr, "-g", false, true},      {"-mno-", nullptr, "-m", false, true},
    {"--debug=", nullptr, "-g", false, false},  {"--machine-", nullptr, "-m", true, false},
    {"--machine-no-", nullptr, "-m", false, true}, {"--machine=", nullptr, "-m", false, false},
    {"--machine=no-", nullptr, "-m", false, true}, {"--machine", "", "-m", false, false},
    {"--machine", "no-", "-m", false, true},    {"--optimize=", nullptr, "-O", false, false},
    {"--std=", nullptr, "-std=", false, false}, {"--std", "", "-std=", false, false},
    {"--warn-", nullptr, "-W", true, false},    {"--warn-no-", nullptr, "-W", false, true},
    {"--", nullptr, "-f", true, false},         {"--no-", nullptr, "-f", false, true},
};
const size_t option_map_count = sizeof option_map / sizeof option_map[0];


static bool starts_with(const char *s, const char *prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Decodes the option at argv[0], which must begin with "-", and returns how many words it used, at
// least one. The array must end with a null pointer, because the next word is read without knowing
// the count. Nothing is reported here; problems become bits in DECODED->errors.
unsigned int decode_cmdline_option(const char *const *argv, unsigned int lang_mask, cl_decoded_option *decoded) {
  const char *opt = argv[0];
  const char *arg = nullptr;
  int64_t value = 1;
  unsigned int result = 1, extra_args = 0;
  long adjust_len = 0;
  int errors = 0;
  const char *warn_message = nullptr;
  bool have_separate_arg = false;

  size_t opt_index = find_opt(opt + 1, lang_mask);
  // Rows are tried in order until one rewrites the word into something find_opt knows, even for
  // another language. "--no-foo" is first tried as "-fno-foo" through "--"; if that is unknown,
  // the "--no-" row tries "-ffoo" and sets the value to 0.
  for (size_t i = 0; opt_index == OPT_SPECIAL_unknown && i < option_map_count; ++i) {
    const option_map_row &m = option_map[i];
    // A two-word spelling needs the whole first word to be the prefix, so
    // that "--machinery" does not pass for "--machine".
    bool applies = m.opt1 ? (std::strcmp(opt, m.opt0) == 0 && argv[1] != nullptr && starts_with(argv[1], m.opt1))
                          : starts_with(opt, m.opt0);
    if (!applies)
      continue;
    unsigned int extra = m.opt1 ? 1 : 0;
    const char *source = argv[extra];
    size_t p = std::strlen(m.opt1 ? m.opt1 : m.opt0);
    // Without this a bare "--warn-" would be looked up as plain "-W".
    if (m.another_char_needed && source[p] == '\0')
      continue;
    char *candidate = concat(m.new_prefix, source + p, nullptr);
    size_t found = find_opt(candidate + 1, lang_mask);
    std::free(candidate);
    if (found != OPT_SPECIAL_unknown) {
      opt_index = found;
      extra_args = extra;
      value = m.negated ? 0 : 1;
      // Corrects the argument's position for the change of prefix. "--std=c11" read as "-std="
      // gives 6 - 5 = 1, and with an opt_len of 4 the argument starts at 4 + 1 + 1 = 6, the "c".
      // For the two words "--std c11" it is 0 - 5 = -5, which gives offset 0 in the second word.
      adjust_len = (long)p - (long)std::strlen(m.new_prefix);
    }
  }

  // Declared before the first goto, because C++ does not allow a jump to done to pass over their
  // initialisation.
  const cl_option *option = nullptr;
  bool separate_arg_flag = false, joined_arg_flag = false;
  if (opt_index == OPT_SPECIAL_unknown) {
    arg = opt;
    value = 1;
    goto done;
  }
  option = &cl_options[opt_index];
  // The "no-" form of a row that refuses it is treated as an unknown word, with CLE_NEGATIVE
  // telling the two apart. Only the first word is then consumed.
  if (value == 0 && option->cl_reject_negative) {
    opt_index = OPT_SPECIAL_unknown;
    errors |= CLE_NEGATIVE;
    arg = opt;
    extra_args = 0;
    goto done;
  }

  // This has to follow the test for refused negatives, which would otherwise take the zero for a
  // "no-" form.
  if (option->var_type == CLVC_SIZE)
    value = 0;
  result = extra_args + 1;
  warn_message = option->warn_message;
  if (option->cl_disabled)
    errors |= CLE_DISABLED;

  // Some rows take no separate argument when the driver decodes them; the following word is then
  // left to be decoded by itself.
  separate_arg_flag = (option->flags & CLF_SEPARATE) && !(option->cl_no_driver_arg && (lang_mask & CLF_DRIVER));
  joined_arg_flag = (option->flags & CLF_JOINED) != 0;

  if (joined_arg_flag) {
    // Just after the matched text, in the word the option came from.
    arg = argv[extra_args] + option->opt_len + 1 + adjust_len;
    // Nothing follows the joined text. A row that also takes a separate argument then uses the
    // next word, so both "-xfile" and "-x file" work for a row "-x"; otherwise the argument is
    // missing.
    if (*arg == '\0' && !option->cl_missing_ok) {
      if (separate_arg_flag) {
        arg = argv[extra_args + 1];
        if (arg) {
          result = extra_args + 2;
          have_separate_arg = true;
        }
      } else
        arg = nullptr;
    }
  } else if (separate_arg_flag) {
    // At the end of the command line this reads the closing null, which becomes CLE_MISSING_ARG
    // below.
    arg = argv[extra_args + 1];
    if (arg) {
      result = extra_args + 2;
      have_separate_arg = true;
    }
  }
  if ((separate_arg_flag || joined_arg_flag) && arg == nullptr)
    errors |= CLE_MISSING_ARG;

  // Replaces an alias by its target, one step only. A separate-alias row is an alias only when its
  // argument came as a word of its own; joined, it stands for itself.
  if (option->alias_target != N_OPTS && (!option->cl_separate_alias || have_separate_arg)) {
    size_t new_opt_index = option->alias_target;
    // These codes are not table rows, so they must be caught before cl_options is indexed. The
    // value is kept, which lets read_cmdline_option recognise the "no-" form.
    if (new_opt_index == OPT_SPECIAL_ignore || new_opt_index == OPT_SPECIAL_deprecated) {
      opt_index = new_opt_index;
      arg = nullptr;
    } else {
      const cl_option *new_option = &cl_options[new_opt_index];
      // With two alias arguments the sign picks the argument: the plain form passes alias_arg, the
      // "no-" form neg_alias_arg, and the value becomes 1 because the target itself is not
      // negated.
      if (option->neg_alias_arg) {
        arg = value == 1 ? option->alias_arg : option->neg_alias_arg;
        value = 1;
      } else if (option->alias_arg)
        arg = option->alias_arg;
      else if (option->cl_negative_alias)
        value = !value;
      opt_index = new_opt_index;
      option = new_option;

      // From here on the target's rules decide whether an argument is allowed, not those of the
      // alias.
      separate_arg_flag = (option->flags & CLF_SEPARATE) && !(option->cl_no_driver_arg && (lang_mask & CLF_DRIVER));
      joined_arg_flag = (option->flags & CLF_JOINED) != 0;
      if (!(errors & CLE_MISSING_ARG)) {
        // An argument the target cannot take is dropped, and an omitted one that it tolerates
        // becomes an empty string. A missing argument already noted stays null for the error
        // report.
        if (!separate_arg_flag && !joined_arg_flag)
          arg = nullptr;
        else if (option->cl_missing_ok && arg == nullptr)
          arg = "";
      }
      if (option->warn_message)
        warn_message = option->warn_message;
      if (option->cl_disabled)
        errors |= CLE_DISABLED;
    }
  }

  // After an alias this judges the target row; for the ignore and deprecated codes it still judges
  // the alias row.
  if (!option_ok_for_language(option, lang_mask))
    errors |= CLE_WRONG_LANG;
  else if (opt_index == OPT_Werror_ && arg && !std::strchr(arg, ',')) {
    // "-Werror=" names a warning; that warning must be one of this
    // language's too.
    char *w = concat("W", arg, nullptr);
    size_t warning_option = find_opt(w, lang_mask);
    std::free(w);
    if (warning_option < cl_options_count && !option_ok_for_language(&cl_options[warning_option], lang_mask))
      errors |= CLE_WRONG_LANG;
  }

  // Argument checks run whatever errors are already set, so that a foreign
  // option still has its argument checked.
  if (arg) {
    // Lowercases a copy on the obstack, leaving the caller's argv as typed.
    if (option->cl_tolower) {
      size_t len = std::strlen(arg);
      char *arg_lower = (char *)obstack_alloc(&opts_obstack, len + 1);
      for (size_t j = 0; j < len; j++)
        arg_lower[j] = (char)TOLOWER((unsigned char)arg[j]);
      arg_lower[len] = '\0';
      arg = arg_lower;
    }
    if (option->cl_uinteger || option->cl_host_wide_int) {
      int err = 0;
      // An argument that is present but empty counts as 0. A malformed one leaves -1, which may
      // also fail the range check; cmdline_handle_error looks at CLE_UINT_ARG first, so the
      // malformed number is what gets reported.
      value = *arg ? integral_argument(arg, &err, option->cl_byte_size) : 0;
      if (err)
        errors |= CLE_UINT_ARG;
      // A range_max of -1 means that the row has no range.
      if (option->range_max != -1 && (value < option->range_min || value > option->range_max))
        errors |= CLE_INT_RANGE_ARG;
      // After the range check, which judges the number as written.
      if (!err)
        value = fit_integer_argument(option, value);
    }
    // When the value has a canonical spelling it replaces the typed one, so synonyms yield the
    // same argument and canonical option.
    if (option->var_type == CLVC_ENUM) {
      const cl_enum *e = &cl_enums[option->var_enum];
      int64_t v;
      if (enum_arg_to_value(e->values, arg, &v, lang_mask)) {
        const char *carg = nullptr;
        value = v;
        if (enum_value_to_arg(e->values, &carg, (int)v, lang_mask))
          arg = carg;
      } else
        errors |= CLE_ENUM_ARG;
    }
  }

done:
  decoded->opt_index = opt_index;
  decoded->arg = arg;
  decoded->value = value;
  decoded->errors = errors;
  decoded->warn_message = warn_message;
  if (opt_index == OPT_SPECIAL_unknown) {
    // An unknown option uses one word only, so whatever follows is decoded on its own.
    result = 1;
    decoded->canonical_option_num_elements = 1;
    decoded->canonical_option[0] = opt;
    decoded->canonical_option[1] = nullptr;
    decoded->canonical_option[2] = nullptr;
    decoded->canonical_option[3] = nullptr;
  } else if (opt_index == OPT_SPECIAL_ignore || opt_index == OPT_SPECIAL_deprecated) {
    // An ignored or deprecated option has no canonical words; only its original text remains for
    // messages.
    decoded->canonical_option_num_elements = 0;
    for (int k = 0; k < 4; ++k)
      decoded->canonical_option[k] = nullptr;
  } else
    generate_canonical_option(opt_index, arg, value, decoded);
  decoded->orig_option_with_args_text = join_words(argv, result);
  return result;
}

// ---------------------------------------------------------------- pruning

// Whether a decoded option takes part in cancelling: a table row without
// errors beyond the wrong language, with a negative partner, and not
// joined (a joined row is kept unless it also rejects negation and is its
// own partner).
static bool cancellable_p(const cl_decoded_option *d) {
  // Special codes are turned away before the row lookup. An entry with a bad argument neither
  // cancels another nor is cancelled, so its error is still reported.
  if (d->opt_index >= cl_options_count || (d->errors & ~CLE_WRONG_LANG))
    return false;
  const cl_option *o = &cl_options[d->opt_index];
  if (o->neg_index < 0)
    return false;
  if ((o->flags & CLF_JOINED) && !(o->cl_reject_negative && (size_t)o->neg_index == d->opt_index))
    return false;
  return true;
}

// Works in place and returns the new count. "-ffoo" and "-fno-foo" decode to the same row, so when
// both appear the later one stands, whatever its sign.
unsigned int prune_options(cl_decoded_option *decoded, unsigned int count) {
  // One pass from the end: an option is dropped when a later one of the
  // same cancelling class was seen.  The class of a ring member is its
  // ring, any other row's is the row itself; rings are disjoint, so this
  // is the same as walking each later option's ring.
  static const unsigned int ring_slots = 256;
  // The first cl_options_count slots are for single rows and the rest for rings, so a ring number
  // never collides with a row index. Ring numbers must stay below ring_slots.
  unsigned char *seen = XCNEWVEC(unsigned char, cl_options_count + ring_slots);
  unsigned char *keep = XNEWVEC(unsigned char, count ? count : 1);
  long colour = -1;
  for (unsigned int k = count; k-- > 0;) {
    cl_decoded_option *d = &decoded[k];
    keep[k] = 1;
    // The pass runs backwards, so the first colour option met is the last one given. All are
    // removed here and that one is put back later.
    if (d->opt_index == OPT_fdiagnostics_color_ && !(d->errors & ~CLE_WRONG_LANG)) {
      if (colour < 0)
        colour = k;
      keep[k] = 0;
      continue;
    }
    if (!cancellable_p(d))
      continue;
    // A zero in cl_option_ring means that the row belongs to no ring and cancels only itself.
    size_t key = cl_option_ring[d->opt_index] ? cl_options_count + cl_option_ring[d->opt_index] : d->opt_index;
    if (seen[key])
      keep[k] = 0;
    else
      seen[key] = 1;
  }
  cl_decoded_option colour_entry;
  if (colour >= 0)
    colour_entry = decoded[colour];
  // Closes the gaps while keeping the order. The write index never passes the read index, so no
  // unread entry is overwritten.
  unsigned int n = 0;
  for (unsigned int k = 0; k < count; ++k)
    if (keep[k])
      decoded[n++] = decoded[k];
  if (colour >= 0) {
    // Right after the program name, so that the colour rule is in force
    // before anything is reported.
    unsigned int at = n ? 1 : 0;
    // There is room for one more: every colour entry was dropped above, so n is at most count - 1.
    // With no other entry left, the colour entry goes first.
    std::memmove(&decoded[at + 1], &decoded[at], (n - at) * sizeof *decoded);
    decoded[at] = colour_entry;
    ++n;
  }
  std::free(seen);
  std::free(keep);
  return n;
}

void decode_cmdline_options_to_array(unsigned int argc, const char *const *argv, unsigned int lang_mask,
                                     cl_decoded_option **decoded_options, unsigned int *decoded_options_count) {
  // Each word gives at most one entry, so argc slots are enough before pruning. At least one is
  // asked for, even with no words.
  cl_decoded_option *opt_array = XNEWVEC(cl_decoded_option, argc ? argc : 1);
  unsigned int num = 0;
  if (argc > 0) {
    cl_decoded_option *d = &opt_array[num++];
    d->opt_index = OPT_SPECIAL_program_name;
    d->warn_message = nullptr;
    d->arg = argv[0];
    d->orig_option_with_args_text = argv[0];
    d->canonical_option_num_elements = 1;
    d->canonical_option[0] = argv[0];
    d->canonical_option[1] = d->canonical_option[2] = d->canonical_option[3] = nullptr;
    d->value = 1;
    d->errors = 0;
  }
  for (unsigned int i = 1; i < argc;) {
    const char *opt = argv[i];
    // A lone "-" is an input file, and so is an empty word.
    if (opt[0] != '-' || opt[1] == '\0') {
      generate_option_input_file(opt, &opt_array[num++]);
      ++i;
      continue;
    }
    i += decode_cmdline_option(argv + i, lang_mask, &opt_array[num++]);
  }
  // Pruning may leave fewer entries, so the array is shrunk to fit. The caller owns the array but
  // not the strings in it, which belong to argv and opts_obstack and must outlive it.
  num = prune_options(opt_array, num);
  *decoded_options = XRESIZEVEC(cl_decoded_option, opt_array, num ? num : 1);
  *decoded_options_count = num;
}

// ------------------------------------------------------------------ state

void *option_flag_var(int opt_index, xol_options *opts) {
  // Negative numbers and special codes have no variable. The sign is tested first, before the
  // conversion to unsigned.
  if (opt_index < 0 || (unsigned int)opt_index >= cl_options_count)
    return nullptr;
  const cl_option *option = &cl_options[opt_index];
  // An offset of 0xffff marks a row that stores nothing; its effect is left to the handlers.
  if (option->flag_var_offset == (unsigned short)0xffff)
    return nullptr;
  return (char *)opts + option->flag_var_offset;
}

void set_option(xol_options *opts, xol_options *opts_set, int opt_index, int64_t value, const char *arg, int kind,
                location_t loc, diagnostic_context *dc) {
  // OPTS_SET has the same layout as OPTS, so the same offset finds the marker that records an
  // explicit setting; it may be null when nothing is to be recorded. Options without a variable
  // return here, before their diagnostic kind is looked at. The wide flag must match the
  // variable's type, as it decides how many bytes are written.
  void *flag_var = option_flag_var(opt_index, opts);
  if (!flag_var)
    return;
  const cl_option *option = &cl_options[opt_index];
  if ((diagnostic_t)kind != DK_UNSPECIFIED && dc != nullptr)
    diagnostic_classify_diagnostic(dc, opt_index, (diagnostic_t)kind, loc);
  void *set_flag_var = opts_set ? option_flag_var(opt_index, opts_set) : nullptr;
  bool wide = option->cl_host_wide_int;

  switch (option->var_type) {
    case CLVC_BOOLEAN:
      if (wide) {
        *(int64_t *)flag_var = value;
        if (set_flag_var)
          *(int64_t *)set_flag_var = 1;
      } else {
        *(int *)flag_var = (int)value;
        if (set_flag_var)
          *(int *)set_flag_var = 1;
      }
      break;
    case CLVC_SIZE:
      if (wide) {
        *(int64_t *)flag_var = value;
        if (set_flag_var)
          *(int64_t *)set_flag_var = value;
      } else {
        *(int *)flag_var = (int)value;
        if (set_flag_var)
          *(int *)set_flag_var = (int)value;
      }
      break;
    case CLVC_EQUAL: {
      // The "no-" form stores the logical opposite of var_value: 0 when var_value is 2, and 1 when
      // it is 0.
      int64_t v = value ? option->var_value : !option->var_value;
      if (wide) {
        *(int64_t *)flag_var = v;
        if (set_flag_var)
          *(int64_t *)set_flag_var = 1;
      } else {
        *(int *)flag_var = (int)v;
        if (set_flag_var)
          *(int *)set_flag_var = 1;
      }
      break;
    }
    case CLVC_BIT_CLEAR:
    case CLVC_BIT_SET:
      // The bits are set when the sign and the kind of row agree: a plain BIT_SET or a "no-"
      // BIT_CLEAR. The other two cases clear them. Other bits of the variable stay as they are,
      // since several options can share it.
      if ((value != 0) == (option->var_type == CLVC_BIT_SET)) {
        if (wide)
          *(int64_t *)flag_var |= option->var_value;
        else
          *(int *)flag_var |= (int)option->var_value;
      } else {
        if (wide)
          *(int64_t *)flag_var &= ~option->var_value;
        else
          *(int *)flag_var &= (int)~option->var_value;
      }
      // The mask is added to the marker even when the bits were cleared, which records that the
      // choice was made.
      if (set_flag_var) {
        if (wide)
          *(int64_t *)set_flag_var |= option->var_value;
        else
          *(int *)set_flag_var |= (int)option->var_value;
      }
      break;
    // The pointer is stored, not a copy, so ARG must live as long as OPTS. The marker is an empty
    // string because a set string only has to be non-null.
    case CLVC_STRING:
      *(const char **)flag_var = arg;
      if (set_flag_var)
        *(const char **)set_flag_var = "";
      break;
    case CLVC_ENUM: {
      const cl_enum *e = &cl_enums[option->var_enum];
      // Enum variables differ in size, so the enum's own setter does the writing.
      e->set(flag_var, (int)value);
      if (set_flag_var)
        e->set(set_flag_var, 1);
      break;
    }
    case CLVC_DEFER: {
      // The variable points to a growing list of uses, kept in command-line order for later
      // handling. The list is created zeroed at the first use. The marker gets the same pointer,
      // so the list has one copy and must be freed once.
      vec<cl_deferred_option> *v = (vec<cl_deferred_option> *)*(void **)flag_var;
      cl_deferred_option p = {(size_t)opt_index, arg, (int)value};
      if (!v)
        v = XCNEW(vec<cl_deferred_option>);
      v->safe_push(p);
      *(void **)flag_var = v;
      if (set_flag_var)
        *(void **)set_flag_var = v;
      break;
    }
    default:
      break;
  }
}

// Returns 1 or 0 for on or off, and -1 when the option has no variable or its kind has no such
// state, as with strings and enums. Callers must not treat the result as a plain boolean.
int option_enabled(int opt_index, void *opts) {
  void *flag_var = option_flag_var(opt_index, (xol_options *)opts);
  if (!flag_var)
    return -1;
  const cl_option *option = &cl_options[opt_index];
  int64_t v = option->cl_host_wide_int ? *(int64_t *)flag_var : *(int *)flag_var;
  switch (option->var_type) {
    case CLVC_BOOLEAN:
      return v != 0;
    case CLVC_EQUAL:
      // A narrow variable holds var_value cut to an int, so the comparison cuts it too: 0xffffffff
      // is stored as -1 and would never equal the uncut value.
      return v == (option->cl_host_wide_int ? option->var_value : (int64_t)(int)option->var_value);
    case CLVC_BIT_CLEAR:
      return (v & option->var_value) == 0;
    case CLVC_BIT_SET:
      return (v & option->var_value) != 0;
    // For a size, -1 is the value that reads as off.
    case CLVC_SIZE:
      return v != -1;
    default:
      return -1;
  }
}

// Gives the address and byte count of the option's state without copying it, so STATE is valid
// only while OPTS is unchanged. For a bit option the data pointer leads into STATE itself, and a
// copied STATE would still point at the first one. Returns false when there is no such state.
bool get_option_state(xol_options *opts, int opt_index, cl_option_state *state) {
  void *flag_var = option_flag_var(opt_index, opts);
  if (!flag_var)
    return false;
  const cl_option *option = &cl_options[opt_index];
  switch (option->var_type) {
    case CLVC_BOOLEAN:
    case CLVC_EQUAL:
    case CLVC_SIZE:
      state->data = flag_var;
      state->size = option->cl_host_wide_int ? sizeof(int64_t) : sizeof(int);
      break;
    case CLVC_BIT_CLEAR:
    case CLVC_BIT_SET:
      state->ch = (char)option_enabled(opt_index, opts);
      state->data = &state->ch;
      state->size = 1;
      break;
    case CLVC_STRING:
      state->data = *(const char **)flag_var;
      // A null string is given as an empty one, and the size counts the NUL, so it is never zero.
      if (state->data == nullptr)
        state->data = "";
      state->size = std::strlen((const char *)state->data) + 1;
      break;
    case CLVC_ENUM:
      state->data = flag_var;
      state->size = cl_enums[option->var_enum].var_size;
      break;
    default:
      return false;
  }
  return true;
}

// ------------------------------------------------------------- dispatch

bool handle_option(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,
                   unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,
                   bool generated_p, diagnostic_context *dc) {
  // DECODED must hold a table index, since the row is taken without a check, and its error bits
  // are not looked at. The variable is stored before the handlers run, so they see the new value.
  // A generated option passes no marker to set_option, so it does not count as given by the user.
  size_t opt_index = decoded->opt_index;
  const cl_option *option = &cl_options[opt_index];

  if (option_flag_var((int)opt_index, opts))
    set_option(opts, generated_p ? nullptr : opts_set, (int)opt_index, decoded->value, decoded->arg, kind, loc, dc);

  for (size_t i = 0; i < handlers->num_handlers; i++)
    if (option->flags & handlers->handlers[i].mask) {
      // Every handler whose mask shares a bit with the row is called in order. The first refusal
      // ends the loop, but the stored value stays.
      if (!handlers->handlers[i].handler(opts, opts_set, decoded, lang_mask, kind, loc, handlers, dc,
                                         handlers->target_option_override_hook))
        return false;
    }
  return true;
}

bool handle_generated_option(xol_options *opts, xol_options *opts_set, size_t opt_index, const char *arg,
                             int64_t value, unsigned int lang_mask, int kind, location_t loc,
                             const cl_option_handlers *handlers, bool generated_p, diagnostic_context *dc) {
  cl_decoded_option decoded;
  // The entry lives only for this call; the strings built for it stay on opts_obstack, so a
  // variable may keep pointing to them.
  generate_option(opt_index, arg, value, lang_mask, &decoded);
  return handle_option(opts, opts_set, &decoded, lang_mask, kind, loc, handlers, generated_p, dc);
}

bool cmdline_handle_error(location_t loc, const cl_option *option, const char *opt, const char *arg, int errors,
                          unsigned int lang_mask) {
  // Reports one problem at most, in the order of these tests, and returns whether it did. The
  // wrong-language bit is not handled here, so an entry with that bit alone returns false and the
  // caller deals with it.
  if (errors & CLE_DISABLED) {
    error_at(loc, "command line option %qs is not supported by this configuration", opt);
    return true;
  }

  if (errors & CLE_MISSING_ARG) {
    if (option->missing_argument_error)
      error_at(loc, option->missing_argument_error, opt);
    else
      error_at(loc, "missing argument to %qs", opt);
    return true;
  }

  if (errors & CLE_UINT_ARG) {
    if (option->cl_byte_size)
      error_at(loc, "argument to %qs should be a non-negative integer optionally followed by a size unit",
               option->opt_text);
    else
      error_at(loc, "argument to %qs should be a non-negative integer", option->opt_text);
    return true;
  }

  if (errors & CLE_INT_RANGE_ARG) {
    error_at(loc, "argument to %qs is not between %d and %d", option->opt_text, option->range_min,
             option->range_max);
    return true;
  }

  if (errors & CLE_ENUM_ARG) {
    const cl_enum *e = &cl_enums[option->var_enum];
    // Keeps the error and the list of valid arguments together as one diagnostic.
    auto_diagnostic_group d;
    if (e->unknown_error)
      error_at(loc, e->unknown_error, arg);
    else
      error_at(loc, "unrecognized argument in option %qs", opt);

    auto_vec<const char *> candidates;
    for (const cl_enum_arg *v = e->values; v->arg; v++) {
      // Driver-only arguments are not suggested to a compiler that would refuse them.
      if ((v->flags & CLEV_DRIVER_ONLY) && !(lang_mask & CLF_DRIVER))
        continue;
      candidates.safe_push(v->arg);
    }
    char *list;
    const char *hint = candidates_list_and_hint(arg, &list, candidates);
    if (hint)
      inform(loc, "valid arguments to %qs are: %s; did you mean %qs?", option->opt_text, list, hint);
    else
      inform(loc, "valid arguments to %qs are: %s", option->opt_text, list);
    // The list was allocated for this call; the hint is used before it is released.
    std::free(list);
    return true;
  }

  return false;
}

void read_cmdline_option(xol_options *opts, xol_options *opts_set, cl_decoded_option *decoded, location_t loc,
                         unsigned int lang_mask, const cl_option_handlers *handlers, diagnostic_context *dc) {
  const char *opt = decoded->orig_option_with_args_text;

  if (decoded->warn_message)
    warning_at(loc, 0, decoded->warn_message, opt);

  if (decoded->opt_index == OPT_SPECIAL_unknown) {
    // The callback returns true when the error should be reported now, and false when it has dealt
    // with the option itself.
    if (handlers->unknown_option_callback(decoded))
      error_at(loc, "unrecognized command line option %qs", decoded->arg);
    return;
  }

  if (decoded->opt_index == OPT_SPECIAL_ignore)
    return;

  if (decoded->opt_index == OPT_SPECIAL_deprecated) {
    // The "no-" form of a deprecated option is accepted silently.
    if (decoded->value)
      warning_at(loc, 0, "switch %qs is no longer supported", opt);
    return;
  }

  // The program name and input files are not options.
  if (decoded->opt_index >= cl_options_count)
    return;

  const cl_option *option = &cl_options[decoded->opt_index];

  // Argument errors come before the wrong-language callback, so that a bad
  // argument of another language's option is reported here and the option
  // goes no further.
  if (decoded->errors && cmdline_handle_error(loc, option, opt, decoded->arg, decoded->errors, lang_mask))
    return;

  // An option of another language is never stored here; the callback decides what to say about it.
  if (decoded->errors & CLE_WRONG_LANG) {
    handlers->wrong_lang_callback(decoded, lang_mask);
    return;
  }

  if (!handle_option(opts, opts_set, decoded, lang_mask, DK_UNSPECIFIED, loc, handlers, false, dc))
    error_at(loc, "unrecognized command line option %qs", opt);
}

void control_warning_option(unsigned int opt_index, int kind, const char *arg, bool imply, location_t loc,
                            unsigned int lang_mask, const cl_option_handlers *handlers, xol_options *opts,
                            xol_options *opts_set, diagnostic_context *dc) {
  // Both the diagnostic kind and the value belong to the target row, so the alias is resolved
  // before anything else. An argument fixed by the alias replaces the one passed in.
  if (cl_options[opt_index].alias_target != N_OPTS) {
    if (cl_options[opt_index].alias_arg)
      arg = cl_options[opt_index].alias_arg;
    opt_index = cl_options[opt_index].alias_target;
  }
  // These codes are not rows, so the function must return before opt_index is used on the table
  // below.
  if (opt_index == OPT_SPECIAL_ignore || opt_index == OPT_SPECIAL_deprecated)
    return;
  // The kind is set even when IMPLY is false, so the severity can change without switching the
  // warning on.
  if (dc)
    diagnostic_classify_diagnostic(dc, (int)opt_index, (diagnostic_t)kind, loc);
  if (!imply)
    return;

  const cl_option *option = &cl_options[opt_index];
  // Promoting a warning to an error also switches it on.
  if (option->var_type != CLVC_BOOLEAN && option->var_type != CLVC_SIZE && option->var_type != CLVC_ENUM)
    return;

  int64_t value = 1;
  // An empty argument counts as missing unless the row allows that, so a joined row then reports
  // the error below instead of reading it as 0.
  if (arg && *arg == '\0' && !option->cl_missing_ok)
    arg = nullptr;

  if ((option->flags & CLF_JOINED) && !arg) {
    cmdline_handle_error(loc, option, option->opt_text, arg, CLE_MISSING_ARG, lang_mask);
    return;
  }

  if (arg && (option->cl_uinteger || option->cl_host_wide_int)) {
    int err = 0;
    value = *arg ? integral_argument(arg, &err, option->cl_byte_size) : 0;
    if (err) {
      cmdline_handle_error(loc, option, option->opt_text, arg, CLE_UINT_ARG, lang_mask);
      return;
    }
    value = fit_integer_argument(option, value);
  }

  // The conversion overwrites the default value of 1, and the canonical spelling replaces the
  // argument as it does in decoding.
  if (arg && option->var_type == CLVC_ENUM) {
    const cl_enum *e = &cl_enums[option->var_enum];
    if (!enum_arg_to_value(e->values, arg, &value, lang_mask)) {
      cmdline_handle_error(loc, option, option->opt_text, arg, CLE_ENUM_ARG, lang_mask);
      return;
    }
    const char *carg = nullptr;
    if (enum_value_to_arg(e->values, &carg, (int)value, lang_mask))
      arg = carg;
  }

  // Passing false for generated_p marks the warning in OPTS_SET as if the user had typed it, so
  // later defaults can tell that it was chosen.
  handle_generated_option(opts, opts_set, opt_index, arg, value, lang_mask, kind, loc, handlers, false, dc);
}

// --------------------------------------------------------- quoted lists

const char **parse_options_from_collect_xol_options(const char *text, obstack *ob, int *argc_p) {
  // The words are written back into a copy of the text, which lives on the
  // obstack with them; the vector is grown after it.
  char *storage = (char *)obstack_copy0(ob, text, std::strlen(text));
  int argc = 0;
  size_t k = 0;
  // j reads and k writes in the same buffer. Each opening quote is dropped, so k stays behind j
  // and no unread text is overwritten, not even by the closing NUL. Anything outside quotes is
  // skipped.
  for (size_t j = 0; storage[j] != '\0'; j++) {
    if (storage[j] != '\'')
      continue;
    obstack_ptr_grow(ob, &storage[k]);
    argc++;
    j++;
    for (;;) {
      if (storage[j] == '\0')
        fatal_error(input_location, "malformed %<COLLECT_XOL_OPTIONS%>");
      // Tested before the plain closing quote, because both start with the same character. The
      // eight characters 'a'\''b' give the word a'b: the four in the middle become one quote.
      if (std::strncmp(&storage[j], "'\\''", 4) == 0) {
        storage[k++] = '\'';
        j += 4;
      } else if (storage[j] == '\'') {
        break;
      } else {
        storage[k++] = storage[j++];
      }
    }
    storage[k++] = '\0';
  }
  obstack_ptr_grow(ob, nullptr);
  *argc_p = argc;
  // The vector is still the obstack's growing object. Its address holds only until more is grown
  // on OB, so the caller must finish or use it first.
  return (const char **)obstack_base(ob);
}

void prepend_xassembler_to_collect_as_options(const char *text, obstack *ob) {
  // The words are parsed on an obstack of their own, because OB may already hold a text under
  // construction that the parser's pointers would be mixed into.
  obstack words;
  obstack_specify_allocation(&words, memory_block_pool::block_size, 0, mempool_obstack_chunk_alloc,
                             mempool_obstack_chunk_free);
  int count;
  const char **argv = parse_options_from_collect_xol_options(text, &words, &count);
  for (int i = 0; i < count; i++) {
    // The fixed text is 15 characters long, blanks included. The list '-a' '-b' becomes
    // '-Xassembler' '-a' '-Xassembler' '-b' after a leading blank. No NUL is added, so the caller
    // can go on growing OB.
    obstack_grow(ob, " '-Xassembler' ", 15);
    obstack_1grow(ob, '\'');
    obstack_grow(ob, argv[i], std::strlen(argv[i]));
    obstack_1grow(ob, '\'');
  }
  // Frees the words and the vector together, which is possible only now that they have been copied
  // to OB.
  obstack_free(&words, nullptr);
}
