// The driver class: start-up, the main loop, the link step and the reset
// of every area of the driver, and the state of the current input that
// the flow sets for the interpreter and the child execution.

#include "driver/xol-internal.h"

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/version.h"
#include "options/generated/options.h"
#include "options/params.h"
#include "support/argv.h"
#include "support/concat.h"
#include "support/fopen_unlocked.h"
#include "support/stack-limit.h"
#include "support/stream-check.h"
#include "support/xstrerror.h"
#include "support/xstrdup.h"

// ---------------------------------------------------------------------------
// Driver globals read by the interpreter and the child execution.

const char **outfiles;
int input_file_number;
compiler *input_file_compiler;
bool combine_inputs;

bool at_file_supplied;

// ---------------------------------------------------------------------------
// The driver's flow.

// The machine this driver serves.
const char *spec_machine = "kiv";

driver::driver(bool can_finalize, bool debug)
    : explicit_link_files(nullptr), decoded_options(nullptr), decoded_options_count(0) {
  env.init(can_finalize, debug);
}

driver::~driver() {
  XDELETEVEC(explicit_link_files);
  XDELETEVEC(decoded_options);
}

int driver::main(int argc, char **argv) {
  set_progname(argv[0]);
  expand_at_files(&argc, &argv);
  decode_argv(argc, const_cast<const char **>(argv));
  global_initializations();
  build_multilib_strings();
  set_up_specs();
  if (assembler_options.length() > 0)
    putenv_COLLECT_AS_OPTIONS(assembler_options);
  putenv_COLLECT_XOL(argv[0]);
  maybe_putenv_COLLECT_TEMBRA();
  maybe_putenv_OFFLOAD_TARGETS();
  handle_unrecognized_options();

  if (completion) {
    m_option_proposer.suggest_completion(completion);
    return std_streams_status(0);
  }

  // An informational request ends the run with 0, even after errors,
  // unless its answer was lost.
  if (!maybe_print_and_exit())
    return std_streams_status(0);

  // When the inputs stop the run, the exit hook still empties the
  // always-delete queue.
  if (prepare_infiles() != 0)
    return std_streams_status(get_exit_code());

  do_spec_on_infiles();
  maybe_run_linker(argv[0]);
  final_actions();
  return std_streams_status(get_exit_code());
}

// The driver's own printing (--help, --version, -dumpspecs, the -print-
// queries, -### and -v) is the answer the user asked for: one lost on a
// full device or a failing stream ends the run with status 1, as lost
// output of a compiler would.  A failure on standard error has nowhere to
// be reported.
int std_streams_status(int status) {
  int e = 0;
  bool out_failed = stream_write_failed(stdout, &e);
  std::clearerr(stdout);
  if (out_failed)
    error("writing standard output: %s", xstrerror(e));
  bool err_failed = stream_write_failed(stderr, &e);
  std::clearerr(stderr);
  if ((out_failed || err_failed) && status == 0)
    return 1;
  return status;
}

void driver::build_multilib_strings() const { ::build_multilib_strings(); }

void driver::set_progname(const char *argv0) const {
  const char *p = argv0 + std::strlen(argv0);
  while (p != argv0 && p[-1] != '/')
    p--;
  progname = p;
  xmalloc_set_program_name(progname);
}

void driver::expand_at_files(int *argc, char ***argv) const {
  char **old_argv = *argv;
  expandargv(argc, argv);
  if (*argv != old_argv)
    at_file_supplied = true;
}

void driver::decode_argv(int argc, const char **argv) {
  global_init_params();
  finish_params();
  init_opts_obstack();
  init_options_struct(&global_options, &global_options_set);
  decode_cmdline_options_to_array(argc, argv, CLF_DRIVER, &decoded_options, &decoded_options_count);
}

void driver::global_initializations() {
  unlock_std_streams();
  diagnostic_initialize(global_dc, 0);
  diagnostic_color_init(global_dc);

  // The exit hook, then SIGINT, SIGHUP, SIGTERM, SIGPIPE and every other
  // signal that would end the driver.
  install_cleanup_handlers();
  // Waiting for children must work whatever the parent set.
  signal(SIGCHLD, SIG_DFL);
  stack_limit_increase(64 * 1024 * 1024);
  alloc_args();
  begin_argument_obstack();
}

// The driver's own self specs, expanded on every run.
static const char *const driver_self_specs[] = {
    "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
    // Two configuration hooks that expand to nothing here.
    "",
    "",
    "%{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}",
    "%{fzub-tm: -pthread}",
};

void driver::set_up_specs() const {
  process_command(decoded_options_count, decoded_options);
  copy_default_compilers();

  machine_suffix = concat(spec_machine, "/", version_string, "/", (const char *)nullptr);
  just_machine_suffix = concat(spec_machine, "/", (const char *)nullptr);

  // A specs file in the start-file prefixes replaces the built-in specs.
  char *specs_file = find_a_file(&startfile_prefixes, "specs", R_OK, true);
  if (specs_file != nullptr && std::strcmp(specs_file, "specs") != 0)
    read_specs(specs_file, true, false);
  else
    init_spec();

  // The machine's own specs file, in the installation this driver belongs
  // to.  A relocated driver must not read another installation's file.
  specs_file = concat(xol_exec_prefix ? xol_exec_prefix : "/usr/lib64/xol/", just_machine_suffix, "specs",
                      (const char *)nullptr);
  if (access(specs_file, R_OK) == 0)
    read_specs(specs_file, true, false);

  for (const char *spec : driver_self_specs)
    do_self_spec(spec);

  if (*cross_compile == '0' && *md_exec_prefix != '\0')
    add_prefix(&exec_prefixes, md_exec_prefix, "XOL", PREFIX_PRIORITY_LAST, 0, 0);

  if (*sysroot_suffix_spec != '\0' && !global_options.x_no_sysroot_suffix &&
      do_spec_2(sysroot_suffix_spec, nullptr) == 0) {
    if (argbuf.length() > 1)
      error("spec failure: more than one arg to SYSROOT_SUFFIX_SPEC");
    else if (argbuf.length() == 1)
      target_sysroot_suffix = xstrdup(argbuf.last());
  }

  if (target_system_root_changed) {
    // The link command must see the new root.
    set_spec("link", concat("%(sysroot_spec) ", link_spec, (const char *)nullptr), false);
  }

  if (*sysroot_hdrs_suffix_spec != '\0' && do_spec_2(sysroot_hdrs_suffix_spec, nullptr) == 0) {
    if (argbuf.length() > 1)
      error("spec failure: more than one arg to SYSROOT_HEADERS_SUFFIX_SPEC");
    else if (argbuf.length() == 1)
      target_sysroot_hdrs_suffix = xstrdup(argbuf.last());
  }

  if (*startfile_prefix_spec != '\0' && do_spec_2(startfile_prefix_spec, nullptr) == 0 &&
      do_spec_1(" ", 0, nullptr) == 0) {
    for (unsigned ix = 0; ix < argbuf.length(); ix++)
      add_sysrooted_prefix(argbuf[ix], "PLIMSK");
  } else if (*cross_compile == '0' || target_system_root != nullptr) {
    if (*md_startfile_prefix != '\0')
      add_sysrooted_prefix(md_startfile_prefix, "XOL");
    if (*md_startfile_prefix_1 != '\0')
      add_sysrooted_prefix(md_startfile_prefix_1, "XOL");
    if (*cross_compile == '0')
      add_prefix(&startfile_prefixes,
                 concat(xol_exec_prefix ? xol_exec_prefix : "/usr/lib64/xol/", machine_suffix, "../../../",
                        (const char *)nullptr),
                 nullptr, PREFIX_PRIORITY_LAST, 0, 1);
    add_sysrooted_prefix("/lib/", "PLIMSK");
    add_sysrooted_prefix("/usr/lib/", "PLIMSK");
  }

  for (user_specs *uptr = user_specs_head; uptr != nullptr; uptr = uptr->next) {
    char *filename = find_a_file(&startfile_prefixes, uptr->filename, R_OK, true);
    read_specs(filename ? filename : uptr->filename, false, true);
  }

  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    if (std::strcmp(sl->name, "self_spec") == 0)
      do_self_spec(*sl->ptr_spec);

  if (compare_debug) {
    if (!compare_debug_second) {
      // Slot [1] starts as a copy of the table as it is now.
      n_switches_debug_check[1] = n_switches;
      n_switches_alloc_debug_check[1] = n_switches_alloc;
      switches_debug_check[1] = XNEWVEC(switchstr, n_switches_alloc);
      std::memcpy(switches_debug_check[1], switches, (n_switches + 1) * sizeof(switchstr));

      do_self_spec("%:compare-debug-self-opt()");
      n_switches_debug_check[0] = n_switches;
      n_switches_alloc_debug_check[0] = n_switches_alloc;
      switches_debug_check[0] = switches;

      n_switches = n_switches_debug_check[1];
      n_switches_alloc = n_switches_alloc_debug_check[1];
      switches = switches_debug_check[1];
    }

    // The second compilation never saves temporaries.
    save_temps_mode saved = save_temps_flag;
    save_temps_flag = SAVE_TEMPS_NONE;
    compare_debug = -compare_debug;
    do_self_spec("%:compare-debug-self-opt()");
    save_temps_flag = saved;

    if (!compare_debug_second) {
      n_switches_debug_check[1] = n_switches;
      n_switches_alloc_debug_check[1] = n_switches_alloc;
      switches_debug_check[1] = switches;
      compare_debug = -compare_debug;
      n_switches = n_switches_debug_check[0];
      n_switches_alloc = n_switches_alloc_debug_check[0];
      switches = switches_debug_check[0];
    }
  }

  if (xol_exec_prefix != nullptr)
    xol_exec_prefix = concat(xol_exec_prefix, spec_machine, "/", version_string, "/", (const char *)nullptr);

  validate_all_switches();
  set_multilib_dir();
}

void driver::putenv_COLLECT_XOL(const char *argv0) const {
  obstack_init(&collect_obstack);
  obstack_grow(&collect_obstack, "COLLECT_XOL=", sizeof("COLLECT_XOL=") - 1);
  obstack_grow(&collect_obstack, argv0, std::strlen(argv0) + 1);
  env.xput((char *)obstack_finish(&collect_obstack));
}

void driver::maybe_putenv_COLLECT_TEMBRA() const {
  if (have_c)
    return;
  char *tembra = find_a_file(&exec_prefixes, "tembra", X_OK, false);
  if (tembra == nullptr)
    return;
  // The spec keeps the path as one word; the environment gets it as is.
  tembra_spec = convert_white_space(xstrdup(tembra));
  obstack_init(&collect_obstack);
  obstack_grow(&collect_obstack, "COLLECT_TEMBRA=", sizeof("COLLECT_TEMBRA=") - 1);
  obstack_grow(&collect_obstack, tembra, std::strlen(tembra) + 1);
  env.xput((char *)obstack_finish(&collect_obstack));
}

void driver::maybe_putenv_OFFLOAD_TARGETS() const {
  if (offload_targets != nullptr && offload_targets[0] != '\0') {
    obstack_grow(&collect_obstack, "OFFLOAD_TARGET_NAMES=", sizeof("OFFLOAD_TARGET_NAMES=") - 1);
    obstack_grow(&collect_obstack, offload_targets, std::strlen(offload_targets) + 1);
    env.xput((char *)obstack_finish(&collect_obstack));
  }
  free(offload_targets);
  offload_targets = nullptr;
}

void driver::handle_unrecognized_options() {
  for (int i = 0; i < n_switches; i++) {
    if (switches[i].validated)
      continue;
    const char *hint = m_option_proposer.suggest_option(switches[i].part1);
    if (hint != nullptr)
      error("unrecognized command line option %<-%s%>; did you mean %<-%s%>?", switches[i].part1, hint);
    else
      error("unrecognized command line option %<-%s%>", switches[i].part1);
  }
}

int driver::prepare_infiles() {
  if (n_infiles == added_libraries)
    fatal_error(UNKNOWN_LOCATION, "no input files");
  if (seen_error())
    return 1;

  outfiles = XCNEWVEC(const char *, n_infiles + lang_specific_extra_outfiles);
  explicit_link_files = XCNEWVEC(char, n_infiles);
  combine_inputs = have_o || global_options.x_flag_wpa != nullptr;

  int lang_n_infiles = 0;
  for (int i = 0; i < n_infiles; i++) {
    const char *name = infiles[i].name;
    compiler *cp = lookup_compiler(name, std::strlen(name), infiles[i].language);
    if (cp != nullptr && cp->combinable == 0)
      combine_inputs = false;
    if (lang_n_infiles > 0 && cp != input_file_compiler && infiles[i].language != nullptr &&
        infiles[i].language[0] != '*') {
      infiles[i].incompiler = cp;
    } else if (cp != nullptr) {
      lang_n_infiles++;
      input_file_compiler = cp;
      infiles[i].incompiler = cp;
    } else {
      explicit_link_files[i] = 1;
      infiles[i].incompiler = nullptr;
    }
    infiles[i].compiled = false;
    infiles[i].preprocessed = false;
  }

  if (!combine_inputs && have_c && have_o && lang_n_infiles > 1)
    fatal_error(UNKNOWN_LOCATION, "cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with multiple files");
  return 0;
}

// Compares the two final-insns dumps of the current input; true when they
// are equal.  Each message names the input.
static bool compare_files(char *cmpfile[]) {
  int ret = 0;
  FILE *temp[2] = {nullptr, nullptr};
  int fd[2] = {-1, -1};
  off_t length[2] = {0, 0};
  void *map[2] = {nullptr, nullptr};

  for (int i = 0; i < 2; i++) {
    struct stat st;
    if (stat(cmpfile[i], &st) < 0 || !S_ISREG(st.st_mode)) {
      error("%s: could not determine length of compare-debug file %s", xol_input_filename, cmpfile[i]);
      ret = 1;
      break;
    }
    length[i] = st.st_size;
  }
  if (!ret && length[0] != length[1]) {
    error("%s: %<-fcompare-debug%> failure (length)", xol_input_filename);
    ret = 1;
  }

  if (!ret) {
    for (int i = 0; i < 2; i++) {
      fd[i] = open(cmpfile[i], O_RDONLY | O_CLOEXEC);
      if (fd[i] < 0) {
        error("%s: could not open compare-debug file %s", xol_input_filename, cmpfile[i]);
        ret = 1;
        break;
      }
      if (length[i] > 0) {
        map[i] = mmap(nullptr, (std::size_t)length[i], PROT_READ, MAP_PRIVATE, fd[i], 0);
        if (map[i] == MAP_FAILED)
          map[i] = nullptr;
      }
    }
  }

  bool mapped = map[0] != nullptr && map[1] != nullptr;
  if (!ret && length[0] > 0 && mapped) {
    if (std::memcmp(map[0], map[1], (std::size_t)length[0]) != 0) {
      error("%s: %<-fcompare-debug%> failure", xol_input_filename);
      ret = 1;
    }
  } else if (!ret && length[0] > 0) {
    // No mapping: read both through the streams.
    for (int i = 0; i < 2; i++) {
      temp[i] = std::fopen(cmpfile[i], "r");
      if (temp[i] == nullptr) {
        error("%s: could not open compare-debug file %s", xol_input_filename, cmpfile[i]);
        ret = 1;
        break;
      }
    }
    while (!ret) {
      int c0 = std::fgetc(temp[0]);
      int c1 = std::fgetc(temp[1]);
      if (c0 != c1) {
        error("%s: %<-fcompare-debug%> failure", xol_input_filename);
        ret = 1;
        break;
      }
      if (c0 == EOF)
        break;
    }
  }

  for (int i = 0; i < 2; i++) {
    if (map[i] != nullptr)
      munmap(map[i], (std::size_t)length[i]);
    if (fd[i] >= 0)
      close(fd[i]);
    if (temp[i] != nullptr)
      std::fclose(temp[i]);
  }
  return ret == 0;
}

void driver::do_spec_on_infiles() const {
  for (int i = 0; i < n_infiles; i++) {
    bool this_file_error = false;

    input_file_number = i;
    set_input(infiles[i].name);
    if (infiles[i].compiled)
      continue;

    outfiles[i] = xol_input_filename;
    // An unknown -x language was reported when the inputs were prepared.
    const char *language = infiles[i].language;
    bool reported = language != nullptr && language[0] != '*' && infiles[i].incompiler == nullptr;
    input_file_compiler = lookup_compiler(infiles[i].name, input_filename_length, language, !reported);

    if (input_file_compiler == nullptr) {
      explicit_link_files[i] = 1;
    } else if (input_file_compiler->spec[0] == '#') {
      error("%s: %s compiler not installed on this system", xol_input_filename, &input_file_compiler->spec[1]);
      this_file_error = true;
    } else {
      if (compare_debug) {
        free(debug_check_temp_file[0]);
        debug_check_temp_file[0] = nullptr;
        free(debug_check_temp_file[1]);
        debug_check_temp_file[1] = nullptr;
      }

      int value = do_spec(input_file_compiler->spec);
      infiles[i].compiled = true;
      if (value < 0) {
        this_file_error = true;
      } else if (compare_debug && debug_check_temp_file[0] != nullptr) {
        if (verbose_flag)
          inform(UNKNOWN_LOCATION, "recompiling with %<-fcompare-debug%>");

        compare_debug = -compare_debug;
        n_switches = n_switches_debug_check[1];
        n_switches_alloc = n_switches_alloc_debug_check[1];
        switches = switches_debug_check[1];

        value = do_spec(input_file_compiler->spec);

        compare_debug = -compare_debug;
        n_switches = n_switches_debug_check[0];
        n_switches_alloc = n_switches_alloc_debug_check[0];
        switches = switches_debug_check[0];

        if (value < 0) {
          error("during %<-fcompare-debug%> recompilation");
          this_file_error = true;
        } else {
          if (verbose_flag)
            inform(UNKNOWN_LOCATION, "comparing final insns dumps");
          if (!compare_files(debug_check_temp_file))
            this_file_error = true;
        }
      }

      if (compare_debug) {
        free(debug_check_temp_file[0]);
        debug_check_temp_file[0] = nullptr;
        free(debug_check_temp_file[1]);
        debug_check_temp_file[1] = nullptr;
      }
    }

    // A failed input loses the files it made; a good one keeps them until
    // the final actions decide.
    if (this_file_error) {
      delete_failure_queue();
      diagnostic_kind_count(global_dc, DK_ERROR)++;
    }
    clear_failure_queue();
  }

  // %b in the link command names the first input that has a compiler.
  for (int i = 0; i < n_infiles; i++)
    if (infiles[i].incompiler != nullptr || (infiles[i].language != nullptr && infiles[i].language[0] != '*')) {
      set_input(infiles[i].name);
      break;
    }

  if (!seen_error()) {
    input_file_number = n_infiles;
    if (lang_specific_pre_link())
      diagnostic_kind_count(global_dc, DK_ERROR)++;
  }
}

// Whether some live switch is exactly NAME.
static bool live_switch_p(const char *name) {
  for (int i = 0; i < n_switches; i++)
    if (std::strcmp(switches[i].part1, name) == 0 && check_live_switch(i, -1))
      return true;
  return false;
}

// Puts NAME=the search list of PATHS, keeping only existing directories.
static void putenv_from_prefixes(const path_prefix *paths, const char *name, bool do_multi) {
  env.xput(build_search_list(paths, name, true, do_multi));
}

void driver::maybe_run_linker(const char *argv0) const {
  int num_linker_inputs = 0;
  for (int i = 0; i < n_infiles; i++)
    if (explicit_link_files[i] || outfiles[i] != nullptr)
      num_linker_inputs++;

  bool linker_was_run = false;
  if (num_linker_inputs > 0 && !seen_error() && print_subprocess_help < 2) {
    int tmp = execution_count;

    if (!have_c) {
      if (std::strcmp(linker_name_spec, "havrot") == 0) {
        char *s = find_a_file(&exec_prefixes, "havrot", X_OK, false);
        if (s == nullptr)
          linker_name_spec = "ld";
        free(s);
      }
      if (!live_switch_p("fno-use-linker-plugin")) {
        char *plugin = find_a_file(&exec_prefixes, "libquibo.so", R_OK, false);
        if (plugin == nullptr)
          fatal_error(UNKNOWN_LOCATION, "%<-fuse-linker-plugin%>, but %s not found", "libquibo.so");
        linker_plugin_file_spec = convert_white_space(plugin);
      }
      lto_xol_spec = argv0;
    }

    putenv_from_prefixes(&exec_prefixes, "COMPILER_PATH", false);
    putenv_from_prefixes(&startfile_prefixes, "LIBRARY_PATH", true);

    if (print_subprocess_help == 1) {
      std::printf("\nLinker options\n==============\n\n");
      std::printf("Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n\n");
      std::fflush(stdout);
    }
    int value = do_spec(link_command_spec);
    if (value < 0)
      diagnostic_kind_count(global_dc, DK_ERROR) = 1;
    linker_was_run = tmp != execution_count;
  }

  if (!linker_was_run && !seen_error())
    for (int i = 0; i < n_infiles; i++)
      if (explicit_link_files[i] && !(infiles[i].language != nullptr && infiles[i].language[0] == '*'))
        warning(0, "%s: linker input file unused because linking not done", outfiles[i]);
}

void driver::final_actions() const {
  if (seen_error())
    delete_failure_queue();
  delete_temp_files();
  set_run_settled(true);

  if (print_help_list) {
    std::printf("\nFor bug reporting instructions, please see:\n");
    std::printf("%s\n", bug_report_url);
  }
}

int driver::get_exit_code() const {
  if (signal_count != 0)
    return 2;
  if (seen_error())
    return global_options.x_pass_exit_codes ? greatest_status : 1;
  return 0;
}

// The areas are reset in the order of their first reset in the old single
// reset; the resets of different areas do not depend on one another, but
// the environment comes back before anything else.
void driver::finalize() {
  finalize_execute();
  params_c_finalize();
  diagnostic_finish(global_dc);

  finalize_cmdline();
  at_file_supplied = false;
  spec_machine = "kiv";

  finalize_options_struct(&global_options);
  finalize_options_struct(&global_options_set);

  finalize_spec();
  free_obstack_if_begun(&opts_obstack);
  finalize_multilib();
  finalize_specs();
  finalize_switches();

  path_prefix_reset(&exec_prefixes);
  path_prefix_reset(&startfile_prefixes);
  path_prefix_reset(&include_prefixes);
  std_prefix = "/usr";
  machine_suffix = just_machine_suffix = nullptr;

  XDELETEVEC(outfiles);
  outfiles = nullptr;
  XDELETEVEC(explicit_link_files);
  explicit_link_files = nullptr;
  XDELETEVEC(decoded_options);
  decoded_options = nullptr;
  decoded_options_count = 0;
  input_file_number = 0;
  input_file_compiler = nullptr;
  combine_inputs = false;

  finalize_spec_functions();
}

void driver_get_configure_time_options(void (*callback)(const char *, void *), void *user_data) {
  begin_argument_obstack();
  init_opts_obstack();
  n_switches = 0;
  // The option-default specs of the configuration would be expanded here,
  // each switch they give handed to CALLBACK; there are none.
  (void)callback;
  (void)user_data;
  obstack_free(&obstack, nullptr);
  obstack_free(&opts_obstack, nullptr);
  n_switches = 0;
}
