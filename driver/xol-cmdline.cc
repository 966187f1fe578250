// Command-line processing: the driver's option callbacks and handler,
// the option vectors for the sub-programs, and process_command.

#include "driver/xol-internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/version.h"
#include "options/generated/options.h"
#include "support/concat.h"
#include "support/filename_cmp.h"
#include "support/make-relative-prefix.h"
#include "support/xstrdup.h"
#include "support/xstrndup.h"

// ---------------------------------------------------------------------------
// Driver globals.

// -v sets the option variable; the driver reads it under this name.

int &verbose_flag = global_options.x_verbose_flag;
// Set by -E in driver_handle_option; the earlier scan in process_command counts -E under have_c as
// well.
int have_E;

// While options are read: 0 means not asked for, 1 on, -1 switched off explicitly, which keeps
// XOL_COMPARE_DEBUG from being consulted. process_command uses 2 and 3 for a value found in the
// environment, and leaves only 0 or 1 behind.
int compare_debug;
int compare_debug_second;
const char *compare_debug_opt;
const char *debug_auxbase_opt;
char *debug_check_temp_file[2];
switchstr *switches_debug_check[2];
int n_switches_debug_check[2];
int n_switches_alloc_debug_check[2];

save_temps_mode save_temps_flag;
// Heap copy of the -o argument. After process_command it is non-NULL only under -save-temps=obj,
// cut before the extension, with save_temps_length as its length.
const char *save_temps_prefix;
std::size_t save_temps_length;

// Points at the option's argument rather than at a copy, so finalize_cmdline clears it without
// freeing.
const char *target_system_root;
int target_system_root_changed;
const char *target_sysroot_suffix;
const char *target_sysroot_hdrs_suffix;

// Taken from XOL_EXEC_PREFIX, or else computed from the driver's own path; NULL when neither gives
// one, and then process_command adds the configured directories instead.
const char *xol_exec_prefix;

int verbose_only_flag;
int print_help_list;
FILE *report_times_to_file;

// The strings in these three vectors are copies made by save_string, so the vectors own them and
// free_option_vector frees them.
vec<char *> linker_options;
vec<char *> assembler_options;
vec<char *> preprocessor_options;

void add_linker_option(const char *text, int len) { linker_options.safe_push(save_string(text, len)); }

void add_assembler_option(const char *text, int len) { assembler_options.safe_push(save_string(text, len)); }

void add_preprocessor_option(const char *text, int len) { preprocessor_options.safe_push(save_string(text, len)); }

// ---------------------------------------------------------------------------
// Reading the options that specs produce.

bool driver_unknown_option_callback(const cl_decoded_option *decoded) {
  // The tests run left to right and stop at the first mismatch, so a short option such as "-W" is
  // never read past its terminating NUL.
  const char *opt = decoded->arg;
  // Warnings the compilers proper know and this table does not.
  if (opt[1] == 'W' && opt[2] == 'n' && opt[3] == 'o' && opt[4] == '-' && !(decoded->errors & CLE_NEGATIVE)) {
    // The switch is recorded without an error here; the first canonical element is the option and
    // the remaining ones are its arguments, hence the count minus one.
    save_switch(decoded->canonical_option[0], decoded->canonical_option_num_elements - 1, &decoded->canonical_option[1],
                false, true);
    return false;
  }
  // The final false, where the other save_switch calls here pass true, marks the switch as one the
  // driver does not know.
  if (decoded->opt_index == OPT_SPECIAL_unknown) {
    // A specs file may still name it.
    save_switch(decoded->canonical_option[0], decoded->canonical_option_num_elements - 1, &decoded->canonical_option[1],
                false, false);
    return false;
  }
  // True tells the option reader that nothing was done with the option, which leaves the complaint
  // to it.
  return true;
}

// Takes an option that belongs to some language but not to the driver. Unless its table entry says
// the driver must reject it, it is recorded as a switch so that the specs can hand it on.
void driver_wrong_lang_callback(const cl_decoded_option *decoded, unsigned int) {
  const cl_option *option = &cl_options[decoded->opt_index];
  if (option->cl_reject_driver)
    error("unrecognized command line option %qs", decoded->orig_option_with_args_text);
  else
    save_switch(decoded->canonical_option[0], decoded->canonical_option_num_elements - 1, &decoded->canonical_option[1],
                false, true);
}

const cl_option_handlers *driver_option_handlers() {
  static cl_option_handlers handlers;
  // The table is static and starts zeroed, so a zero num_handlers means that it has not been
  // filled yet; later calls return the same table.
  if (handlers.num_handlers == 0) {
    handlers.unknown_option_callback = driver_unknown_option_callback;
    handlers.wrong_lang_callback = driver_wrong_lang_callback;
    handlers.target_option_override_hook = nullptr;
    handlers.num_handlers = 3;
    handlers.handlers[0] = {driver_handle_option, CLF_DRIVER};
    handlers.handlers[1] = {common_handle_option, CLF_COMMON};
    handlers.handlers[2] = {target_handle_option, CLF_TARGET};
  }
  return &handlers;
}

// ---------------------------------------------------------------------------
// Command-line processing and the driver's own options.

const char *xol_libexec_prefix = "/usr/libexec/xol/";
int have_c;
int have_o;
const char *output_file;
const char *spec_lang;
// Number of inputs recorded when the last -x was seen. If it still equals n_infiles at the end,
// that -x had no input after it; -1 can never equal a count.
int last_language_n_infiles = -1;
int print_version;
// 1 after --target-help, 2 after --help=; when both are given, the later one stays.
int print_subprocess_help;
const char *completion;
// Heap string of target names separated by ':', without duplicates, or NULL while no -foffload=
// has named one.
char *offload_targets;
const char *use_ld;
int is_cpp_driver;
int added_libraries;
// Specs files in command-line order; the tail pointer makes appending possible without a walk.
user_specs *user_specs_head;
user_specs *user_specs_tail;

// The offload targets this configuration supports: none.
static const char *const configured_offload_targets[] = {nullptr};

// SOURCE_DATE_EPOCH, so that both compilations of -fcompare-debug see the
// same time.  An existing value is kept; nothing is echoed.
static void set_source_date_epoch_envvar() {
  time_t now = time(nullptr);
  // time returns -1 on failure, which the unsigned conversion below would turn into a huge number,
  // so it becomes 0.
  if (now < (time_t)0)
    now = 0;
  // An unsigned 64-bit value has at most 20 digits, so 24 bytes hold it with its NUL.
  char text[24];
  std::snprintf(text, sizeof text, "%llu", (unsigned long long)now);
  setenv("SOURCE_DATE_EPOCH", text, 0);
}

// -foffload=: the targets before any '=', separated by commas.
static void handle_foffload_option(const char *arg) {
  // A value that starts with '-' holds only options for the offload compilers and names no target.
  if (arg[0] == '-')
    return;
  const char *end = std::strchr(arg, '=');
  if (end == nullptr)
    end = arg + std::strlen(arg);

  for (const char *cur = arg; cur < end;) {
    const char *next = (const char *)std::memchr(cur, ',', end - cur);
    if (next == nullptr)
      next = end;
    std::size_t len = next - cur;
    // "disable" drops the names gathered so far, from earlier options too, and ends the scan, so
    // names after it are not even checked.
    if (len == 7 && std::memcmp(cur, "disable", 7) == 0) {
      std::free(offload_targets);
      offload_targets = xstrdup("");
      break;
    }
    // Empty pieces, as in "a,,b", are skipped. The copy gives the name a NUL for strcmp and for
    // the message.
    if (len > 0) {
      char *target = xstrndup(cur, len);
      bool known = false;
      for (const char *const *c = configured_offload_targets; *c != nullptr; c++)
        known |= std::strcmp(*c, target) == 0;
      // With the configured list empty, every name that gets here is fatal; names start to pass
      // once they are put before the NULL that ends the list.
      if (!known)
        fatal_error(UNKNOWN_LOCATION, "XOL is not configured to support %s as offload target", target);
      // Append it unless it is in the list already.
      bool present = false;
      if (offload_targets != nullptr)
        for (const char *t = offload_targets; *t != '\0';) {
          const char *colon = std::strchr(t, ':');
          std::size_t tlen = colon ? (std::size_t)(colon - t) : std::strlen(t);
          // Lengths are compared first, so a name that is only the beginning of a listed one does
          // not count as present.
          present |= tlen == len && std::memcmp(t, target, len) == 0;
          t += tlen + (colon ? 1 : 0);
        }
      if (!present) {
        char *joined = offload_targets == nullptr || offload_targets[0] == '\0'
                           ? xstrdup(target)
                           : concat(offload_targets, ":", target, nullptr);
        std::free(offload_targets);
        offload_targets = joined;
      }
      std::free(target);
    }
    // After the last piece next equals end, so cur moves beyond end and the loop stops.
    cur = next + 1;
  }
}

// Calls FN on each comma-separated piece of ARG, empty pieces included.
template <typename Fn>
static void for_each_comma_piece(const char *arg, Fn fn) {
  // FN gets a pointer and a length because a piece is not NUL-terminated. For "-a,,b" it is called
  // with "-a", an empty piece and "b"; an empty ARG gives one empty piece.
  for (const char *p = arg;;) {
    const char *comma = std::strchr(p, ',');
    std::size_t len = comma ? (std::size_t)(comma - p) : std::strlen(p);
    fn(p, len);
    if (comma == nullptr)
      break;
    p = comma + 1;
  }
}

// --help, --target-help and --version also ask the assembler, the linker
// and (for the C-family driver) the preprocessor for their own texts.
static void pass_to_subprocesses(const char *opt) {
  int len = (int)std::strlen(opt);
  add_assembler_option(opt, len);
  add_linker_option(opt, len);
  if (is_cpp_driver)
    add_preprocessor_option(opt, len);
}

// Acts on one option and then, unless a case cleared do_save, records it as a switch for the
// specs. Cases clear do_save when the option is only for the driver, when it was stored elsewhere,
// or when they have already saved it in another form. validated is handed on to save_switch.
// Several cases only set a global that process_command evaluates after the whole command line has
// been read, so that option order does not matter there.
bool driver_handle_option(xol_options *opts, xol_options *, const cl_decoded_option *decoded, unsigned int, int,
                          location_t, const cl_option_handlers *, diagnostic_context *dc, void (*)(void)) {
  std::size_t opt_index = decoded->opt_index;
  const char *arg = decoded->arg;
  int value = (int)decoded->value;
  bool validated = false;
  bool do_save = true;
  const char *compare_debug_replacement_opt = nullptr;

  switch (opt_index) {
    case OPT_dumpspecs:
      // Specs are normally set up later than option reading, so they are built here if that has
      // not happened; the program then exits without looking at further options.
      if (specs == nullptr)
        init_spec();
      dump_specs(stdout);
      std::exit(std_streams_status(0));

    case OPT_dumpversion:
    case OPT_dumpfullversion:
      std::printf("%s\n", version_string);
      std::exit(std_streams_status(0));

    case OPT_dumpmachine:
      std::printf("%s\n", "kiv");
      std::exit(std_streams_status(0));

    case OPT_fcompare_debug_second:
      compare_debug_second = 1;
      break;

    case OPT_fcompare_debug:
      // Both plain forms are rewritten to the form with '=': the negative one gets an empty
      // argument, the positive one "-gtoggle". They then share the code of -fcompare-debug=.
      if (value == 0) {
        compare_debug_replacement_opt = "-fcompare-debug=";
        arg = "";
      } else {
        compare_debug_replacement_opt = "-fcompare-debug=-gtoggle";
        arg = "-gtoggle";
      }
      goto compare_debug_with_arg;

    case OPT_fcompare_debug_:
      compare_debug_replacement_opt = decoded->canonical_option[0];
    compare_debug_with_arg:
      if (arg[0] != '\0') {
        compare_debug_opt = arg;
        compare_debug = 1;
      } else {
        compare_debug_opt = nullptr;
        // Not 0, so that process_command can tell an explicit "off" from silence and leaves the
        // environment variable alone.
        compare_debug = -1;
      }
      // Saved here under the rewritten spelling, with the argument already part of the option
      // text; do_save is cleared so that the original spelling is not recorded as well.
      save_switch(compare_debug_replacement_opt, 0, nullptr, validated, true);
      do_save = false;
      set_source_date_epoch_envvar();
      break;

    case OPT_fdiagnostics_color_:
      diagnostic_color_init(dc, value);
      break;

    case OPT_foffload_:
      handle_foffload_option(arg);
      break;

    case OPT_fuse_ld_tromb:
      use_ld = ".tromb";
      break;

    case OPT_fuse_ld_lisk:
      use_ld = ".lisk";
      break;

    case OPT_fwpa:
      opts->x_flag_wpa = "";
      break;

    case OPT_o:
      have_o = 1;
      output_file = arg;
      // Kept for the -save-temps=obj prefix, dropped when that is not
      // in force.
      std::free(const_cast<char *>(save_temps_prefix));
      // A private copy is needed because process_command later shortens this string in place,
      // which must not touch output_file. Freeing the old one first lets a repeated -o replace it.
      save_temps_prefix = xstrdup(arg);
      save_switch("-o", 1, &arg, validated, true);
      do_save = false;
      break;

    case OPT_print_libxol_file_name:
      opts->x_print_file_name = "libxol.a";
      do_save = false;
      break;

    case OPT_save_temps:
      save_temps_flag = SAVE_TEMPS_CWD;
      validated = true;
      break;

    case OPT_save_temps_:
      if (std::strcmp(arg, "cwd") == 0)
        save_temps_flag = SAVE_TEMPS_CWD;
      else if (std::strcmp(arg, "obj") == 0 || std::strcmp(arg, "object") == 0)
        save_temps_flag = SAVE_TEMPS_OBJ;
      else
        fatal_error(UNKNOWN_LOCATION, "%qs is an unknown %<-save-temps%> option", decoded->orig_option_with_args_text);
      break;

    case OPT_specs_: {
      user_specs *u = XNEW(user_specs);
      u->next = nullptr;
      u->filename = arg;
      if (user_specs_tail != nullptr)
        user_specs_tail->next = u;
      else
        user_specs_head = u;
      user_specs_tail = u;
      validated = true;
      break;
    }

    case OPT_time_:
      // With several -time= options the last one is used, and the file opened for an earlier one
      // is closed. Mode "a" keeps what the file already holds.
      if (report_times_to_file != nullptr)
        std::fclose(report_times_to_file);
      report_times_to_file = std::fopen(arg, "a");
      do_save = false;
      break;

    case OPT_x:
      // The language applies to the inputs that follow, since process_command passes spec_lang to
      // add_infile as it goes; "none" returns to no explicit language.
      spec_lang = arg;
      if (std::strcmp(spec_lang, "none") == 0)
        spec_lang = nullptr;
      else
        last_language_n_infiles = n_infiles;
      do_save = false;
      break;

    case OPT_pipe:
    case OPT_shared_libxol:
    case OPT_static_libxol:
    case OPT_static_libsorvik:
    case OPT_static_libfornel:
      validated = true;
      break;

    case OPT__no_sysroot_suffix:
    case OPT_no_canonical_prefixes:
    case OPT_pass_exit_codes:
    case OPT_time:
    case OPT_wrapper:
    case OPT_print_file_name_:
    case OPT_print_prog_name_:
    case OPT_print_search_dirs:
    case OPT_print_multi_directory:
    case OPT_print_multi_lib:
    case OPT_print_multi_os_directory:
    case OPT_print_multiarch:
    case OPT_print_sysroot:
    case OPT_print_sysroot_headers_suffix:
      do_save = false;
      break;

    case OPT____:
      opts->x_verbose_flag = 1;
      // The verbose variable is set too, so code that tests only verbose_flag behaves as under -v.
      verbose_only_flag++;
      do_save = false;
      break;

    case OPT__completion_:
      completion = arg;
      validated = true;
      break;

    case OPT__help:
      print_help_list = 1;
      pass_to_subprocesses("--help");
      break;

    case OPT__help_:
      print_subprocess_help = 2;
      break;

    case OPT__target_help:
      print_subprocess_help = 1;
      pass_to_subprocesses("--target-help");
      break;

    case OPT__version:
      print_version = 1;
      pass_to_subprocesses("--version");
      break;

    case OPT__sysroot_:
      target_system_root = arg;
      target_system_root_changed = 1;
      do_save = false;
      break;

    case OPT_B: {
      // A directory gets its '/'; anything else stays a file-name prefix.
      const char *dir = arg;
      std::size_t len = std::strlen(arg);
      if (len > 0 && arg[len - 1] != '/' && is_directory(arg, false))
        dir = concat(arg, "/", nullptr);
      // The B_OPT priority is lower than PREFIX_PRIORITY_LAST, so these directories come before
      // the installation's own, though those were added earlier. Several -B options keep their
      // order, because add_prefix inserts after entries of equal priority.
      add_prefix(&exec_prefixes, dir, nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
      add_prefix(&startfile_prefixes, dir, nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
      add_prefix(&include_prefixes, dir, nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
      // Only the string built by concat is freed; arg belongs to the decoded option. add_prefix
      // stores a relocated new string, so the lists do not depend on dir.
      if (dir != arg)
        std::free(const_cast<char *>(dir));
      validated = true;
      break;
    }

    case OPT_E:
      have_E = 1;
      break;

    case OPT_F:
    case OPT_L:
      // Option and argument become a single switch without arguments, so "-L dir" and "-Ldir" are
      // recorded alike. The new string is left to the switch table.
      save_switch(concat(opt_index == OPT_F ? "-F" : "-L", arg, nullptr), 0, nullptr, validated, true);
      do_save = false;
      break;

    case OPT_Wa_:
      for_each_comma_piece(arg, [](const char *p, std::size_t len) { add_assembler_option(p, (int)len); });
      do_save = false;
      break;

    case OPT_Wp_:
      for_each_comma_piece(arg, [](const char *p, std::size_t len) { add_preprocessor_option(p, (int)len); });
      do_save = false;
      break;

    case OPT_Wl_:
      // The pieces go into the input list rather than into linker_options, so they keep their
      // place among the files: "a.o -Wl,-x b.o" records a.o, -x, b.o. The language "*" marks an
      // entry that is not a source file to compile.
      for_each_comma_piece(arg, [](const char *p, std::size_t len) { add_infile(save_string(p, (int)len), "*"); });
      do_save = false;
      break;

    case OPT_Xassembler:
      add_assembler_option(arg, (int)std::strlen(arg));
      do_save = false;
      break;

    case OPT_Xpreprocessor:
      add_preprocessor_option(arg, (int)std::strlen(arg));
      do_save = false;
      break;

    case OPT_Xlinker:
      add_infile(arg, "*");
      do_save = false;
      break;

    case OPT_l:
      // Recorded among the inputs like a -Wl, piece, because the linker resolves symbols in the
      // order of objects and libraries.
      add_infile(concat("-l", arg, nullptr), "*");
      do_save = false;
      break;

    default:
      break;
  }

  if (do_save)
    save_switch(decoded->canonical_option[0], decoded->canonical_option_num_elements - 1, &decoded->canonical_option[1],
                validated, true);
  return true;
}

// Splits VALUE at ':' and adds each directory with a final '/' to PPREFIX, and to PPREFIX2 unless
// that is NULL. An empty piece stands for the current directory: "/a::/b/" adds "/a/", "./" and
// "/b/", and a trailing ':' adds "./" as well.
void add_path_list_prefixes(const char *value, path_prefix *pprefix, path_prefix *pprefix2, int os_multilib) {
  std::size_t n = std::strlen(value);
  // One buffer serves every piece. The longest case is the whole value plus '/' and NUL, n + 2
  // bytes; an empty value needs 3 bytes for "./", which n + 3 covers.
  char *dir = XNEWVEC(char, n + 3);
  for (const char *start = value;;) {
    const char *colon = std::strchr(start, ':');
    std::size_t len = colon ? (std::size_t)(colon - start) : std::strlen(start);
    if (len == 0) {
      std::strcpy(dir, "./");
    } else {
      std::memcpy(dir, start, len);
      if (dir[len - 1] != '/')
        dir[len++] = '/';
      dir[len] = '\0';
    }
    add_prefix(pprefix, dir, nullptr, PREFIX_PRIORITY_LAST, 0, os_multilib);
    if (pprefix2 != nullptr)
      add_prefix(pprefix2, dir, nullptr, PREFIX_PRIORITY_LAST, 0, os_multilib);
    if (colon == nullptr)
      break;
    start = colon + 1;
  }
  std::free(dir);
}

// Whether WORD ends in "@" and an integer in C notation (NAME@OFFSET, the
// form in which an archive member may be named); *NAME_LEN is the length
// of NAME.
static bool name_at_offset_p(const char *word, std::size_t *name_len) {
  // The last '@' counts, so NAME may contain others. "lib.a@0x1f4" gives a length of 5; "@12" and
  // "lib.a@" are refused because the name or the number is empty.
  const char *at = std::strrchr(word, '@');
  if (at == nullptr || at == word || at[1] == '\0')
    return false;
  char *end;
  errno = 0;
  (void)std::strtoll(at + 1, &end, 0);
  if (*end != '\0' || end == at + 1)
    return false;
  *name_len = at - word;
  return true;
}

// Turns the decoded options into the driver's state. It finds the installation, lets the language
// driver rewrite the options, adds the installation and environment directories, runs each option
// through its handler and records the inputs. Only then does it settle what depends on several
// options together: output against inputs, the temporary-file prefix, compare-debug and help. The
// order matters, as later steps read globals set by the earlier ones.
void process_command(unsigned int decoded_options_count, cl_decoded_option *decoded_options) {
  // A fresh state.
  xol_exec_prefix = env.get("XOL_EXEC_PREFIX");
  n_switches = 0;
  n_infiles = 0;
  added_libraries = 0;
  {
    const char *blank = std::strchr(version_string, ' ');
    compiler_version = blank ? xstrndup(version_string, blank - version_string) : xstrdup(version_string);
  }

  // Where the driver lies: through symbolic links unless
  // -no-canonical-prefixes asks to take the name as it stands.
  char *(*get_relative_prefix)(const char *, const char *, const char *) = make_relative_prefix;
  // Searched for ahead of the normal pass, because the prefixes are computed before any option
  // reaches its handler.
  for (unsigned int i = 1; i < decoded_options_count; i++)
    if (decoded_options[i].opt_index == OPT_no_canonical_prefixes) {
      get_relative_prefix = make_relative_prefix_ignore_links;
      break;
    }

  // The exec and libexec prefixes.
  if (xol_exec_prefix != nullptr) {
    // make_relative_prefix expects the path of a program and works from its directory, so a
    // program name is appended to the prefix.
    char *name = concat(xol_exec_prefix, "xol", nullptr);
    char *libexec = get_relative_prefix(name, "/usr/lib64/xol/", "/usr/libexec/xol/");
    xol_libexec_prefix = libexec ? libexec : "/usr/libexec/xol/";
    std::free(name);
  } else {
    const char *argv0 = decoded_options[0].arg;
    // May be NULL when no relocated place can be worked out; the checks on xol_exec_prefix further
    // down depend on that.
    xol_exec_prefix = get_relative_prefix(argv0, "/usr/bin/", "/usr/lib64/xol/");
    char *libexec = get_relative_prefix(argv0, "/usr/bin/", "/usr/libexec/xol/");
    xol_libexec_prefix = libexec ? libexec : "/usr/libexec/xol/";
    // The children find the same installation.
    if (xol_exec_prefix != nullptr)
      env.xput(concat("XOL_EXEC_PREFIX=", xol_exec_prefix, nullptr));
  }

  // The language driver rewrites the options.
  lang_specific_driver(&decoded_options, &decoded_options_count, &added_libraries);

  // Relocation is relative to the exec prefix, without its final lib/xol/.
  if (xol_exec_prefix != nullptr) {
    int len = (int)std::strlen(xol_exec_prefix);
    // Cuts the final nine characters: "/opt/x/lib/xol/" has 15, so the standard prefix becomes
    // "/opt/x". A prefix without that ending is used whole. This precedes the add_prefix calls,
    // whose relocation reads std_prefix.
    if (len > 9 && std::strcmp(xol_exec_prefix + len - 9, "/lib/xol/") == 0)
      len -= 9;
    set_std_prefix(xol_exec_prefix, len);
    add_prefix(&exec_prefixes, xol_libexec_prefix, "XOL", PREFIX_PRIORITY_LAST, 0, 0);
    add_prefix(&startfile_prefixes, xol_exec_prefix, "XOL", PREFIX_PRIORITY_LAST, 0, 0);
  }

  // Directories from the environment.
  if (const char *value = env.get("COMPILER_PATH"))
    add_path_list_prefixes(value, &exec_prefixes, &include_prefixes, 0);
  // The library variables are honoured only when cross_compile is "0", that is, for a native
  // compiler; those directories hold libraries of the build machine.
  if (cross_compile != nullptr && std::strcmp(cross_compile, "0") == 0) {
    if (const char *value = env.get("LIBRARY_PATH"))
      add_path_list_prefixes(value, &startfile_prefixes, nullptr, 1);
    if (const char *value = env.get("LPATH"))
      add_path_list_prefixes(value, &startfile_prefixes, nullptr, 1);
  }

  last_language_n_infiles = -1;
  const cl_option_handlers *handlers = driver_option_handlers();
  for (unsigned int i = 1; i < decoded_options_count; i++) {
    // Looked up before the main pass, so that have_c already holds while options and inputs are
    // handled, wherever -c, -S or -E stands.
    std::size_t o = decoded_options[i].opt_index;
    if (o == OPT_c || o == OPT_S || o == OPT_E) {
      have_c = 1;
      break;
    }
  }

  // Every option through its handler; every input checked and recorded.
  for (unsigned int j = 1; j < decoded_options_count; j++) {
    if (decoded_options[j].opt_index != OPT_SPECIAL_input_file) {
      read_cmdline_option(&global_options, &global_options_set, decoded_options + j, UNKNOWN_LOCATION, CLF_DRIVER,
                          handlers, global_dc);
      continue;
    }
    const char *arg = decoded_options[j].arg;
    // The file to check: NAME of NAME@OFFSET when NAME exists, else the
    // whole word.
    char *fname = nullptr;
    std::size_t name_len;
    if (name_at_offset_p(arg, &name_len)) {
      fname = xstrndup(arg, name_len);
      // "-" means standard input and is no archive. If NAME does not exist, the whole word is
      // tried as a file name that happens to contain '@'.
      if (std::strcmp(fname, "-") == 0 || access(fname, F_OK) < 0) {
        std::free(fname);
        fname = nullptr;
      }
    }
    if (fname == nullptr)
      fname = xstrdup(arg);
    if (std::strcmp(fname, "-") != 0 && access(fname, F_OK) < 0) {
      // A word left by the response-file expansion is named without its
      // '@'.
      int err = errno;
      const char *shown = fname;
      // For a missing "@args" the message names "args", but only when "args" cannot be found
      // either; otherwise the word is shown as written.
      if (fname[0] == '@' && access(fname + 1, F_OK) < 0) {
        shown = fname + 1;
        err = errno;
      }
      // %m prints the text for errno, so the saved value is put back just before the call.
      errno = err;
      error("%s: %m", shown);
    } else {
      // The whole word is recorded, not fname, so an "@OFFSET" stays with the name.
      add_infile(arg, spec_lang);
    }
    std::free(fname);
  }

  // The output must not overwrite an input, under another name either: a
  // hard link has a path of its own.
  if (output_file != nullptr && std::strcmp(output_file, "-") != 0 && std::strcmp(output_file, "/dev/null") != 0) {
    // Entries whose language starts with '*' are linker arguments such as -l and -Wl, pieces, not
    // files to compare by name.
    for (int i = 0; i < n_infiles; i++)
      if ((infiles[i].language == nullptr || infiles[i].language[0] != '*') &&
          canonical_filename_eq(infiles[i].name, output_file))
        fatal_error(UNKNOWN_LOCATION, "input file %qs is the same as output file", infiles[i].name);
    struct stat st;
    int same = stat(output_file, &st) == 0 ? input_with_file(st) : -1;
    if (same >= 0)
      fatal_error(UNKNOWN_LOCATION, "input file %qs is the same as output file", infiles[same].name);
  }
  if (output_file != nullptr && output_file[0] == '\0')
    fatal_error(UNKNOWN_LOCATION, "output filename may not be empty");

  // The save-temps prefix, and no pipes with save-temps.
  if (save_temps_flag == SAVE_TEMPS_OBJ && save_temps_prefix != nullptr) {
    char *prefix = const_cast<char *>(save_temps_prefix);
    std::size_t len = std::strlen(prefix);
    // The dot is looked for only after the last '/', so a dot in a directory name is not taken for
    // an extension. "out.d/foo.o" becomes "out.d/foo" with length 9, and "out.d/foo" stays whole.
    const char *base = std::strrchr(prefix, '/');
    base = base ? base + 1 : prefix;
    if (const char *dot = std::strrchr(base, '.')) {
      len = dot - prefix;
      prefix[len] = '\0';
    }
    save_temps_length = len;
  } else if (save_temps_prefix != nullptr) {
    std::free(const_cast<char *>(save_temps_prefix));
    save_temps_prefix = nullptr;
  }
  // Saved temporaries must exist as files, which output sent through a pipe would not; save-temps
  // wins whichever option came first.
  if (save_temps_flag != SAVE_TEMPS_NONE && global_options.x_use_pipes) {
    warning(0, "%<-pipe%> ignored because %<-save-temps%> specified");
    global_options.x_use_pipes = 0;
  }

  // -fcompare-debug from the environment, unless the command line said.
  if (compare_debug == 0) {
    const char *value = env.get("XOL_COMPARE_DEBUG");
    // A value starting with '-' is used as the options of the second compilation; any other
    // non-empty value except "0" only turns the check on, with "-gtoggle".
    if (value != nullptr && value[0] == '-') {
      compare_debug = 2;
      compare_debug_opt = value;
    } else if (value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0) {
      compare_debug = 3;
      compare_debug_opt = "-gtoggle";
    }
  } else if (compare_debug < 0) {
    compare_debug = 0;
  }

  // Without an exec prefix, the configured locations.
  if (xol_exec_prefix == nullptr) {
    add_prefix(&exec_prefixes, "/usr/libexec/xol/", "XOL", PREFIX_PRIORITY_LAST, 1, 0);
    add_prefix(&exec_prefixes, "/usr/libexec/xol/", "PLIMSK", PREFIX_PRIORITY_LAST, 2, 0);
    add_prefix(&exec_prefixes, "/usr/lib64/xol/", "PLIMSK", PREFIX_PRIORITY_LAST, 2, 0);
    add_prefix(&startfile_prefixes, "/usr/lib64/xol/", "PLIMSK", PREFIX_PRIORITY_LAST, 1, 0);
  }

  // The tool directory.
  {
    // Four steps up from "/usr/lib64/xol/kiv/9.5.0/" lead to "/usr/", so the default tool
    // directory is "/usr/kiv/", with programs in bin/ and libraries in lib/.
    char *tooldir =
        concat(xol_exec_prefix ? xol_exec_prefix : "/usr/lib64/xol/", "kiv/9.5.0/", "../../../../", "kiv/", nullptr);
    char *bin = concat(tooldir, "bin/", nullptr);
    char *lib = concat(tooldir, "lib/", nullptr);
    add_prefix(&exec_prefixes, bin, "PLIMSK", PREFIX_PRIORITY_LAST, 0, 0);
    add_prefix(&startfile_prefixes, lib, "PLIMSK", PREFIX_PRIORITY_LAST, 0, 1);
    std::free(bin);
    std::free(lib);
    std::free(tooldir);
  }

  // For "a.c -x c" both counts are 1 and the warning appears. The test has to stay above the help
  // code, which resets n_infiles.
  if (n_infiles == last_language_n_infiles && spec_lang != nullptr)
    warning(0, "%<-x %s%> after last input file has no effect", spec_lang);

  if (compare_debug == 2 || compare_debug == 3) {
    // The environment's request is recorded as if it had been given on the command line, so the
    // specs see the same switch either way.
    save_switch(concat("-fcompare-debug=", compare_debug_opt, nullptr), 0, nullptr, false, true);
    compare_debug = 1;
  }

  // Each subprocess prints its own help once.
  if (print_help_list || print_version || print_subprocess_help) {
    // The real inputs are dropped for one dummy C input, so there is a single input to run the
    // specs on.
    n_infiles = 0;
    add_infile("help-dummy", "c");
  }

  // Whether the spec function getenv may meet an unset variable: only for
  // a command line of -v alone, of --help and --version, or of nothing.
  {
    bool allowed = true;
    // Row 0 is the program name and does not count. With no options the loop below does not run
    // and the answer stays true; "--help --version" is allowed, but a second --help or any other
    // word is not.
    unsigned int n = decoded_options_count - 1;
    if (n == 1 && decoded_options[1].opt_index == OPT_v) {
      allowed = true;
    } else {
      int helps = 0, versions = 0;
      for (unsigned int i = 1; i < decoded_options_count && allowed; i++) {
        std::size_t o = decoded_options[i].opt_index;
        if (o == OPT__help)
          allowed = ++helps <= 1;
        else if (o == OPT__version)
          allowed = ++versions <= 1;
        else
          allowed = false;
      }
    }
    spec_undefvar_allowed = allowed;
  }

  // The terminating rows.
  alloc_switch();
  // The count is not advanced: the empty row lies just behind the counted ones and ends walks that
  // stop at a NULL part1. The inputs end the same way with a NULL name.
  switches[n_switches].part1 = nullptr;
  alloc_infile();
  infiles[n_infiles].name = nullptr;
}

static void free_option_vector(vec<char *> &v) {
  for (char *s : v)
    std::free(s);
  v.release();
}

// Puts the command-line globals back to their starting values, so that another run in the same
// process does not inherit options from this one. A new global that an option sets needs a reset
// here too.
void finalize_cmdline() {
  is_cpp_driver = 0;
  print_help_list = 0;
  print_version = 0;
  verbose_only_flag = 0;
  print_subprocess_help = 0;
  use_ld = nullptr;
  // Closed before the pointer is cleared, which also writes out buffered times.
  if (report_times_to_file != nullptr)
    std::fclose(report_times_to_file);
  report_times_to_file = nullptr;
  target_system_root = nullptr;
  target_system_root_changed = 0;
  target_sysroot_suffix = nullptr;
  target_sysroot_hdrs_suffix = nullptr;
  save_temps_flag = SAVE_TEMPS_NONE;
  save_temps_prefix = nullptr;
  save_temps_length = 0;

  free_option_vector(linker_options);
  free_option_vector(assembler_options);
  free_option_vector(preprocessor_options);

  xol_exec_prefix = nullptr;
  xol_libexec_prefix = "/usr/libexec/xol/";
  have_c = have_o = have_E = 0;
  output_file = nullptr;
  spec_lang = nullptr;
  // Back to -1 rather than 0, which would equal the input count of a run without inputs.
  last_language_n_infiles = -1;
  completion = nullptr;
  offload_targets = nullptr;
  added_libraries = 0;
  user_specs_head = user_specs_tail = nullptr;
  compare_debug = compare_debug_second = 0;
  compare_debug_opt = debug_auxbase_opt = nullptr;
  for (int i = 0; i < 2; i++) {
    debug_check_temp_file[i] = nullptr;
    switches_debug_check[i] = nullptr;
    n_switches_debug_check[i] = n_switches_alloc_debug_check[i] = 0;
  }
}
