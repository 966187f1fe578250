// The spec-function table, its lookup and every spec function.

#include "driver/xol-internal.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/config/rs6000/driver-rs6000.h"
#include "options/generated/options.h"
#include "regex/xregex.h"
#include "support/concat.h"
#include "support/filename_cmp.h"
#include "support/safe-ctype.h"
#include "support/xstrdup.h"

// Named functions that spec text can call while it is expanded. eval_spec_function finds one by
// name in the table, hands it the expanded argument words, and a non-null result is expanded again
// as spec text in the caller's word; null adds nothing, while "" adds no text but still counts as
// a result. Some calls work through shared state instead, such as outfiles, the switches or the
// compare-debug variables. The compare-debug calls depend on order: the first compilation leaves a
// seed for the second, and the self-opt call prepares the option that the auxbase-opt call
// returns.
bool spec_undefvar_allowed;

// ---------------------------------------------------------------------------
// Spec functions.

const spec_function static_spec_functions[] = {{"getenv", getenv_spec_function},
                                               {"if-exists", if_exists_spec_function},
                                               {"if-exists-else", if_exists_else_spec_function},
                                               {"sanitize", sanitize_spec_function},
                                               {"replace-outfile", replace_outfile_spec_function},
                                               {"remove-outfile", remove_outfile_spec_function},
                                               {"version-compare", version_compare_spec_function},
                                               {"include", include_spec_function},
                                               {"find-file", find_file_spec_function},
                                               {"find-plugindir", find_plugindir_spec_function},
                                               {"print-asm-header", print_asm_header_spec_function},
                                               {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function},
                                               {"compare-debug-self-opt", compare_debug_self_opt_spec_function},
                                               {"compare-debug-auxbase-opt", compare_debug_auxbase_opt_spec_function},
                                               {"pass-through-libs", pass_through_libs_spec_func},
                                               {"replace-extension", replace_extension_spec_func},
                                               {"gt", greater_than_spec_func},
                                               {"debug-level-gt", debug_level_greater_than_spec_func},
                                               {"fortran-preinclude-file", find_fortran_preinclude_file},
                                               {"local_cpu_detect", host_detect_local_cpu},
                                               {nullptr, nullptr}};

// Walks the table up to its null-named last entry, so a new function must be added before that
// entry. Names must match exactly; eval_spec_function turns a null result into a fatal error.
const spec_function *lookup_spec_function(const char *name) {
  for (const spec_function *sf = static_spec_functions; sf->name != nullptr; sf++)
    if (std::strcmp(sf->name, name) == 0)
      return sf;
  return nullptr;
}

const char *getenv_spec_function(int argc, const char **argv) {
  if (argc != 2)
    return nullptr;

  const char *varname = argv[0];
  const char *value = env.get(varname);
  // An undefined variable is fatal unless spec_undefvar_allowed is set; then "/" and the
  // variable's name stand in for the value, without the suffix.
  if (value == nullptr) {
    if (spec_undefvar_allowed)
      return keep_for_run(concat("/", varname, nullptr));
    fatal_error(UNKNOWN_LOCATION, "environment variable %qs not defined", varname);
  }

  // Every character of the value is taken literally by the interpreter.
  std::size_t len = std::strlen(value);
  std::size_t suffix_len = std::strlen(argv[1]);
  // Each character of the value takes two bytes: for "a b" and "/x" that is 2 * 3 + 2 + 1 = 9, the
  // last for the terminator.
  char *result = XNEWVEC(char, 2 * len + suffix_len + 1);
  char *q = result;
  for (const char *s = value; *s != '\0'; s++) {
    *q++ = '\\';
    *q++ = *s;
  }
  // The extra byte copies the suffix's terminator, which ends the result. The suffix is not
  // escaped, so spec directives in it still take effect.
  std::memcpy(q, argv[1], suffix_len + 1);
  return keep_for_run(result);
}

// Only an absolute path can succeed; a relative one gives null even when the file exists.
// Returning the argument itself is fine because its word stays on the argument obstack after the
// call's vectors are released.
const char *if_exists_spec_function(int argc, const char **argv) {
  if (argc == 1 && argv[0][0] == '/' && access(argv[0], R_OK) == 0)
    return argv[0];
  return nullptr;
}

// The second argument is returned without a check of its own, so the fallback may name a file that
// does not exist.
const char *if_exists_else_spec_function(int argc, const char **argv) {
  if (argc != 2)
    return nullptr;
  if (argv[0][0] == '/' && access(argv[0], R_OK) == 0)
    return argv[0];
  return argv[1];
}

const char *sanitize_spec_function(int argc, const char **argv) {
  if (argc != 1)
    return nullptr;

  // "undefined" is not reported when errors only trap. "leak" masks three flags and compares with
  // SANITIZE_LEAK, so it holds only for leak checking on its own: with the address or thread flag
  // also set, the masked value differs.
  unsigned int flags = global_options.x_flag_sanitize;
  bool found;
  if (std::strcmp(argv[0], "address") == 0)
    found = (flags & SANITIZE_USER_ADDRESS) != 0;
  else if (std::strcmp(argv[0], "kernel-address") == 0)
    found = (flags & SANITIZE_KERNEL_ADDRESS) != 0;
  else if (std::strcmp(argv[0], "thread") == 0)
    found = (flags & SANITIZE_THREAD) != 0;
  else if (std::strcmp(argv[0], "undefined") == 0)
    found = (flags & (SANITIZE_UNDEFINED | SANITIZE_UNDEFINED_NONDEFAULT)) != 0 &&
            !global_options.x_flag_sanitize_undefined_trap_on_error;
  else if (std::strcmp(argv[0], "leak") == 0)
    found = (flags & (SANITIZE_LEAK | SANITIZE_ADDRESS | SANITIZE_THREAD)) == SANITIZE_LEAK;
  else
    found = false;
  // The empty string makes handle_spec_function report a non-null result without adding text, so
  // the call can serve as a condition.
  return found ? "" : nullptr;
}

// Changes every slot that names the first argument, for a later %o to list. The new name is copied
// because the argument word lies on the obstack, which do_spec frees at the end of its run, while
// the slot lives on.
const char *replace_outfile_spec_function(int argc, const char **argv) {
  spec_assert(argc == 2);
  if (outfiles != nullptr)
    for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; i++)
      if (outfiles[i] != nullptr && filename_cmp(argv[0], outfiles[i]) == 0)
        outfiles[i] = keep_for_run(xstrdup(argv[1]));
  return nullptr;
}

// Clears matching slots rather than closing the gap, so the other inputs keep their index; %o
// skips null slots.
const char *remove_outfile_spec_function(int argc, const char **argv) {
  spec_assert(argc == 1);
  if (outfiles != nullptr)
    for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; i++)
      if (outfiles[i] != nullptr && filename_cmp(argv[0], outfiles[i]) == 0)
        outfiles[i] = nullptr;
  return nullptr;
}

// Compares two version numbers (groups of digits without leading zeros,
// separated by dots) as strverscmp does; a string of another shape is a
// fatal error naming it.  The pattern is compiled once for the run.  A
// string so long that the matcher runs out of room (thousands of
// components, only from a user's specs) is refused the same way: it comes
// from the user, so it is no internal error.
int compare_version_strings(const char *v1, const char *v2) {
  static regex_t r;
  static bool compiled = false;
  if (!compiled) {
    // The anchors make the whole string match: "10.4" passes, "1.02" and "4." do not. Refusing
    // leading zeros matters because strverscmp orders such digit runs as fractions.
    spec_assert(xregcomp(&r, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", REG_EXTENDED | REG_NOSUB) == 0);
    compiled = true;
  }
  for (const char *v : {v1, v2}) {
    int rresult = xregexec(&r, v, 0, nullptr, 0);
    if (rresult == REG_NOMATCH || rresult == REG_ESPACE)
      fatal_error(UNKNOWN_LOCATION, "invalid version number %qs", v);
    spec_assert(rresult == 0);
  }
  // Digit runs compare as numbers here, so "10.9" sorts before "10.10", which a plain strcmp would
  // reverse.
  return strverscmp(v1, v2);
}

// %:version-compare(OP V1 [V2] SWITCH RESULT): RESULT when the value of the
// last live SWITCH compares with V1 (and V2) as OP says.  Only the first two
// characters of OP count.
const char *version_compare_spec_function(int argc, const char **argv) {
  if (argc < 3)
    fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:version-compare");
  spec_assert(argv[0][0] != '\0');
  const char *op = argv[0];
  // The two range operators take two versions, the others one. This count fixes the later
  // positions: with ">=" the switch is argv[2] and the result argv[3]; with "><" they are argv[3]
  // and argv[4].
  int nversions = ((op[0] == '<' && op[1] == '>') || (op[0] == '>' && op[1] == '<')) ? 2 : 1;
  if (argc != nversions + 3)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:version-compare");

  const char *switch_text = argv[nversions + 1];
  std::size_t switch_len = std::strlen(switch_text);
  const char *switch_value = nullptr;
  // The loop runs on after a match so that the last live switch wins. For the text "min=" and a
  // switch "min=10.5" the value is "10.5", a pointer into the switch's own text.
  for (int i = 0; i < n_switches; i++)
    if (std::strncmp(switches[i].part1, switch_text, switch_len) == 0 && check_live_switch(i, (int)switch_len))
      switch_value = switches[i].part1 + switch_len;

  int comp1 = 0, comp2 = 0;
  if (switch_value != nullptr) {
    comp1 = compare_version_strings(switch_value, argv[1]);
    if (nversions == 2)
      comp2 = compare_version_strings(switch_value, argv[2]);
  }

  // Operators differ in what a missing switch means: ">=" and "><" then fail, while "!<", "<",
  // "!>" and "<>" hold. "><" is the half-open range from V1 up to but excluding V2: with 10.3 and
  // 10.5, 10.4 holds and 10.5 does not. "<>" is its exact opposite.
  bool holds;
  if (op[0] == '>' && op[1] == '=')
    holds = switch_value != nullptr && comp1 >= 0;
  else if (op[0] == '!' && op[1] == '<')
    holds = switch_value == nullptr || comp1 >= 0;
  else if (op[0] == '<' && op[1] == '\0')
    holds = switch_value == nullptr || comp1 < 0;
  else if (op[0] == '!' && op[1] == '>')
    holds = switch_value == nullptr || comp1 < 0;
  else if (op[0] == '>' && op[1] == '<')
    holds = switch_value != nullptr && comp1 >= 0 && comp2 < 0;
  else if (op[0] == '<' && op[1] == '>')
    holds = switch_value == nullptr || comp1 < 0 || comp2 >= 0;
  else
    fatal_error(UNKNOWN_LOCATION, "unknown operator %qs in %%:version-compare", op);
  return holds ? argv[nversions + 2] : nullptr;
}

const char *include_spec_function(int argc, const char **argv) {
  spec_assert(argc == 1);
  // A name not found along the startfile prefixes goes to read_specs as given. The found path is
  // freed after the read, and freeing null does nothing.
  char *file = find_a_file(&startfile_prefixes, argv[0], R_OK, true);
  read_specs(file != nullptr ? file : argv[0], false, false);
  std::free(file);
  return nullptr;
}

const char *find_file_spec_function(int argc, const char **argv) {
  spec_assert(argc == 1);
  char *file = find_a_file(&startfile_prefixes, argv[0], R_OK, true);
  // The found path is returned, so it is kept until the run ends instead of being freed here.
  return file != nullptr ? keep_for_run(file) : argv[0];
}

const char *find_plugindir_spec_function(int argc, const char **) {
  spec_assert(argc == 0);
  char *dir = find_a_file(&startfile_prefixes, "plugin", R_OK, true);
  const char *result = keep_for_run(concat("-iplugindir=", dir != nullptr ? dir : "plugin", nullptr));
  std::free(dir);
  return result;
}

const char *print_asm_header_spec_function(int, const char **) {
  std::printf("Assembler options\n=================\n\n");
  std::printf("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
  // Flushed so that this text comes out before anything a program started later writes to the same
  // stream.
  std::fflush(stdout);
  return nullptr;
}

// The seed of the last first compilation, in the "%#lx" form, or "".
static char random_seed[19];

// A new seed: from the system's random source, else from the clock and
// the process.
static void make_random_seed() {
  unsigned long value = 0;
  int fd = open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    unsigned char bytes[8];
    // A short read leaves the value at zero, which selects the clock below just as a failed open
    // does.
    if (read(fd, bytes, sizeof bytes) == (ssize_t)sizeof bytes)
      std::memcpy(&value, bytes, sizeof value);
    close(fd);
  }
  if (value == 0) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Milliseconds: 5 s and 250000 us give 5250. Mixing in the process id separates processes
    // started in the same millisecond.
    value = (unsigned long)tv.tv_sec * 1000 + (unsigned long)tv.tv_usec / 1000;
    value ^= (unsigned long)getpid();
  }
  // With a 64-bit long the longest text is "0x", 16 digits and the terminator, exactly the 19
  // bytes of the buffer.
  std::snprintf(random_seed, sizeof random_seed, "%#lx", value);
}

const char *compare_debug_dump_opt_spec_function(int argc, const char **) {
  if (argc != 0)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-dump-opt");

  // Expands the dump option's own value into this call's argbuf, which do_spec_2 empties first;
  // the caller's words were set aside by the guard. The blank that follows ends any unfinished
  // word, so that argbuf.last() sees it.
  do_spec_2("%{fdump-final-insns=*:%*}", nullptr);
  do_spec_1(" ", 0, nullptr);

  char *name;
  const char *option = "";
  // A real file name is used as it stands, and option stays empty because the switch is already
  // given. For ".", an output x.o yields x.o.gkd; with no dump option, a temporary file is made,
  // but only when comparing.
  if (argbuf.length() > 0 && std::strcmp(argbuf.last(), ".") != 0) {
    if (!compare_debug)
      return nullptr;
    name = xstrdup(argbuf.last());
  } else {
    if (argbuf.length() > 0) {
      // "." names the dump after the output.
      do_spec_2("%{o*:%*}%{!o:%{!S:%b%O}%{S:%b.s}}", nullptr);
      do_spec_1(" ", 0, nullptr);
      spec_assert(argbuf.length() > 0);
      name = concat(argbuf.last(), ".gkd", nullptr);
    } else {
      if (!compare_debug)
        return nullptr;
      do_spec_2("%g.gkd", nullptr);
      do_spec_1(" ", 0, nullptr);
      spec_assert(argbuf.length() > 0);
      name = xstrdup(argbuf.last());
    }
    option = keep_for_run(concat("-fdump-final-insns=", name, nullptr));
  }

  // compare_debug is negative during the second compilation, so the first stores its dump name at
  // index 0 and the second at index 1. The name stays allocated because the table keeps the
  // pointer.
  int which = compare_debug < 0;
  debug_check_temp_file[which] = name;

  if (!which)
    make_random_seed();

  const char *ret = option;
  // The seed is wrapped in a condition, so a -frandom-seed given by the user takes precedence over
  // the generated one.
  if (random_seed[0] != '\0')
    ret = keep_for_run(concat("%{!frandom-seed=*:-frandom-seed=", random_seed, "} ", option, nullptr));

  // Both compilations of one input use one seed.
  if (which)
    random_seed[0] = '\0';

  return ret[0] != '\0' ? ret : nullptr;
}

const char *compare_debug_self_opt_spec_function(int argc, const char **) {
  if (argc != 0)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-self-opt");

  if (compare_debug >= 0)
    return nullptr;

  do_spec_2("%{c|S:%{o*:%*}}", nullptr);
  do_spec_1(" ", 0, nullptr);

  // Kept for compare_debug_auxbase_opt_spec_function, which prefers it to its own argument. It is
  // set only when -c or -S comes with an output name, and reset to null otherwise.
  if (argbuf.length() > 0)
    debug_auxbase_opt = concat("-auxbase-strip ", argbuf.last(), nullptr);
  else
    debug_auxbase_opt = nullptr;

  // The %< directives drop the output, dependency and dump switches of the first compilation; the
  // rest asks for quiet assembly output to %j, which can be the null device since only the dump
  // matters.
  return keep_for_run(concat(
      "%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
      "%{!fcompare-debug-second:-fcompare-debug-second} ",
      compare_debug_opt != nullptr ? compare_debug_opt : "", nullptr));
}

const char *compare_debug_auxbase_opt_spec_function(int argc, const char **argv) {
  if (argc == 0)
    fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:compare-debug-auxbase-opt");
  if (argc != 1)
    fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:compare-debug-auxbase-opt");

  if (compare_debug >= 0)
    return nullptr;

  std::size_t len = std::strlen(argv[0]);
  // The length test comes first so that the pointer never falls before the start of a short
  // argument.
  if (len < 3 || std::strcmp(argv[0] + len - 3, ".gk") != 0)
    fatal_error(UNKNOWN_LOCATION, "argument to %%:compare-debug-auxbase-opt does not end in .gk");

  if (debug_auxbase_opt != nullptr)
    return debug_auxbase_opt;

  // Drops the three characters of ".gk": "foo.gk" has length 6, keeps 3 and gives "-auxbase foo".
  return keep_for_run(join2("-auxbase ", 9, argv[0], len - 3));
}

const char *pass_through_libs_spec_func(int argc, const char **argv) {
  char *prepended = xstrdup(" ");
  // Arguments "-lc", "-l", "m", "libx.a" and "foo.o" give pass-through options for -lc, -lm and
  // libx.a; foo.o is ignored.
  for (int n = 0; n < argc; n++) {
    char *old = prepended;
    if (std::strncmp(argv[n], "-l", 2) == 0) {
      const char *lopt = argv[n] + 2;
      // A bare -l takes the next argument as the library.
      if (*lopt == '\0') {
        // A bare -l at the very end has no library to take, so the loop stops with what was
        // collected so far.
        if (++n >= argc)
          break;
        lopt = argv[n];
      }
      prepended = concat(prepended, "-plugin-opt=-pass-through=-l", lopt, " ", nullptr);
    } else {
      std::size_t len = std::strlen(argv[n]);
      if (len >= 2 && std::strcmp(argv[n] + len - 2, ".a") == 0)
        prepended = concat(prepended, "-plugin-opt=-pass-through=", argv[n], " ", nullptr);
    }
    // The old string is freed only when concat built a new one; an ignored argument leaves both
    // pointers equal.
    if (prepended != old)
      std::free(old);
  }
  return keep_for_run(prepended);
}

const char *replace_extension_spec_func(int argc, const char **argv) {
  if (argc != 2)
    fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:replace-extension");

  const char *name = argv[0];
  // Searching for the dot after the last slash keeps directory names out of it: "a.d/foo" with
  // ".o" becomes "a.d/foo.o", and "a.d/x.tar.gz" becomes "a.d/x.tar.o".
  const char *base = std::strrchr(name, '/');
  base = base != nullptr ? base + 1 : name;
  const char *dot = std::strrchr(base, '.');
  std::size_t keep = dot != nullptr ? (std::size_t)(dot - name) : std::strlen(name);
  return keep_for_run(join2(name, keep, argv[1], std::strlen(argv[1])));
}

// A decimal number after blanks and a sign; trailing text is ignored, no
// digits read 0, and a value too large for the type reads as its bound.
static long long spec_number(const char *s) {
  while (*s == ' ' || *s == '\t')
    s++;
  bool negative = false;
  if (*s == '+' || *s == '-')
    negative = *s++ == '-';
  unsigned long long value = 0;
  // The negative range reaches one further than the positive, so the magnitude is gathered
  // unsigned against its own limit.
  const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; ISDIGIT(*s); s++) {
    unsigned digit = (unsigned)(*s - '0');
    // Tests before multiplying, so value * 10 + digit cannot pass the limit. For a positive number
    // at 922337203685477580, a digit 7 still fits, while 8 lowers the quotient to ...579 and gives
    // the limit.
    if (value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  // The lowest value is built as -max - 1, since its magnitude does not fit in a long long.
  if (negative)
    return value == 9223372036854775808ull ? (-9223372036854775807ll - 1) : -(long long)value;
  return (long long)value;
}

const char *greater_than_spec_func(int argc, const char **argv) {
  if (argc < 2)
    return nullptr;
  // Only the last two arguments count: "3 5 4" compares 5 with 4 and succeeds. Equal numbers give
  // null.
  long long arg = spec_number(argv[argc - 2]);
  long long lim = spec_number(argv[argc - 1]);
  return arg > lim ? "" : nullptr;
}

const char *debug_level_greater_than_spec_func(int argc, const char **argv) {
  if (argc != 1)
    fatal_error(UNKNOWN_LOCATION, "wrong number of arguments to %%:debug-level-gt");
  return global_options.x_debug_info_level > spec_number(argv[0]) ? "" : nullptr;
}

const char *find_fortran_preinclude_file(int argc, const char **argv) {
  if (argc != 3)
    return nullptr;

  path_prefix prefixes = {nullptr, 0, "preinclude"};
  add_prefix(&prefixes, argv[2], nullptr, 0, 0, 0);
  add_prefix(&prefixes, "/usr/lib64/xol/kiv/9.5.0/../../../../kiv/include/finclude/", nullptr, 0, 0, 0);
  if (target_system_root != nullptr) {
    // One trailing slash is dropped because the appended part starts with its own: "/sr/" gives
    // "/sr/usr/include/finclude/".
    std::size_t len = std::strlen(target_system_root);
    if (len > 0 && target_system_root[len - 1] == '/')
      len--;
    char *root = save_string(target_system_root, (int)len);
    const char *hdrs = target_sysroot_hdrs_suffix != nullptr ? target_sysroot_hdrs_suffix : "";
    char *path = concat(root, hdrs, "/usr/include/finclude/", nullptr);
    add_prefix(&prefixes, path, "XOL", 0, 0, 0);
    std::free(path);
    std::free(root);
  } else {
    add_prefix(&prefixes, "/usr/include/finclude/", nullptr, 0, 0, 0);
  }

  const char *result = nullptr;
  // The include prefixes come first; the local list is searched only when they have no such file.
  // If neither has it, the result stays null and no option is added.
  char *path = find_a_file(&include_prefixes, argv[1], R_OK, false);
  if (path == nullptr)
    path = find_a_file(&prefixes, argv[1], R_OK, false);
  if (path != nullptr) {
    result = keep_for_run(concat(argv[0], path, nullptr));
    std::free(path);
  }
  // The local list is released on this path whether or not a file was found; the result is a
  // separate string and is unaffected.
  path_prefix_reset(&prefixes);
  return result;
}

// Puts the seed and the undefined-variable permission back to their starting values, so that
// neither carries over into later use in the same process.
void finalize_spec_functions() {
  random_seed[0] = '\0';
  spec_undefvar_allowed = false;
}
