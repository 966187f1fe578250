// cmdline-probe WORD0 [ARG]...: runs the driver's start-up on the command
// line WORD0 ARG... (WORD0 is the driver as invoked) up to the command-line
// processing and the multilib choice, then prints the state it left, one
// item per line: the prefix lists, inputs, switches, the option vectors,
// the flags, the multilib directories, the search lists and the two
// environment variables the processing may set.  Diagnostics go to
// standard error; the status is 1 when an error was reported.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/cp/xolxxspec.h"
#include "driver/prefix.h"
#include "driver/xol-internal.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"
#include "support/argv.h"
#include "support/xmalloc.h"

// The driver frees nothing by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

// Passing a null pointer to printf for %s is undefined, so main sends strings that may be unset
// through here; an unset one prints as "(null)" and stays distinct from an empty one.
const char *text(const char *s) { return s ? s : "(null)"; }

// Follows the next links, so the lines come out in list order. The max-len line is printed even
// for an empty list, so each list leaves at least one line of output.
void print_list(const char *label, const path_prefix &pp) {
  for (const prefix_list *pl = pp.plist; pl; pl = pl->next)
    std::printf("%s: %s machine=%d priority=%d os=%d\n", label, pl->prefix,
                pl->require_machine_suffix, pl->priority, pl->os_multilib);
  std::printf("%s-max-len: %d\n", label, pp.max_len);
}

// An empty vector prints nothing at all. The brackets keep empty elements and leading or trailing
// blanks visible.
void print_vector(const char *label, const vec<char *> &v) {
  for (unsigned i = 0; i < v.length(); i++)
    std::printf("%s: [%s]\n", label, v[i]);
}

}  // namespace

int main(int argc, char **argv) {
  // Status 2 keeps a usage mistake apart from status 1, which stands for errors reported during
  // processing.
  if (argc < 2) {
    std::fprintf(stderr, "usage: cmdline-probe WORD0 [ARG]...\n");
    return 2;
  }
  // Drops the probe's own name so that WORD0 takes the place of argv[0]: "cmdline-probe xol -c
  // a.c" has argc 4 and leaves dargc 3 with dargv[0] "xol".
  int dargc = argc - 1;
  char **dargv = argv + 1;

  // Keeps what follows the last slash: "bin/xol" gives "xol", and a word without a slash is used
  // whole.
  const char *base = std::strrchr(dargv[0], '/');
  progname = base ? base + 1 : dargv[0];
  xmalloc_set_program_name(progname);

  // expandargv puts a new vector in dargv only when it expands an @file argument, so comparing the
  // pointer with the one saved here tells whether that happened. Decoding has to come after this,
  // as it reads the expanded dargc and dargv.
  char **before = dargv;
  expandargv(&dargc, &dargv);
  at_file_supplied = dargv != before;

  global_init_params();
  finish_params();
  init_opts_obstack();
  init_options_struct(&global_options, &global_options_set);
  cl_decoded_option *decoded;
  unsigned int count;
  decode_cmdline_options_to_array(dargc, dargv, CLF_DRIVER, &decoded, &count);

  // Set up ahead of process_command, since the exit status is taken from the error count in
  // global_dc.
  diagnostic_initialize(global_dc, 0);
  diagnostic_color_init(global_dc, -1);
  alloc_args();
  begin_argument_obstack();
  obstack_init(&collect_obstack);

  build_multilib_strings();
  process_command(count, decoded);
  // Fixed values, assigned after process_command so that they replace whatever it left there, and
  // before set_multilib_dir and the search lists below.
  machine_suffix = "kiv/9.5.0/";
  just_machine_suffix = "kiv/";
  set_multilib_dir();

  std::printf("exec-prefix: %s\n", text(xol_exec_prefix));
  std::printf("libexec-prefix: %s\n", text(xol_libexec_prefix));
  std::printf("std-prefix: %s\n", std_prefix);
  print_list("exec", exec_prefixes);
  print_list("startfile", startfile_prefixes);
  print_list("include", include_prefixes);

  for (int i = 0; i < n_infiles; i++)
    std::printf("infile: [%s] language=%s\n", infiles[i].name, text(infiles[i].language));
  for (int i = 0; i < n_switches; i++) {
    const switchstr &s = switches[i];
    std::printf("switch: -%s", s.part1);
    // args is null for a switch without arguments, otherwise a vector ended by a null pointer.
    // part1 is stored without its dash, so "-o" with "file" prints as "switch: -o [file]" followed
    // by the two flags.
    if (s.args)
      for (const char **a = s.args; *a; a++)
        std::printf(" [%s]", *a);
    std::printf(" validated=%d known=%d\n", s.validated, s.known);
  }
  print_vector("linker-option", linker_options);
  print_vector("assembler-option", assembler_options);
  print_vector("preprocessor-option", preprocessor_options);

  std::printf("compiler-version: %s\n", text(compiler_version));
  std::printf("have-c: %d\nhave-o: %d\nhave-E: %d\n", have_c, have_o, have_E);
  std::printf("output-file: %s\n", text(output_file));
  std::printf("save-temps: %d prefix=%s length=%zu\n", (int)save_temps_flag,
              text(save_temps_prefix), save_temps_length);
  std::printf("use-pipes: %d\n", global_options.x_use_pipes);
  std::printf("spec-lang: %s last-language-n-infiles=%d\n", text(spec_lang),
              last_language_n_infiles);
  std::printf("sysroot: %s changed=%d\n", text(target_system_root), target_system_root_changed);
  std::printf("help: list=%d version=%d subprocess=%d\n", print_help_list, print_version,
              print_subprocess_help);
  std::printf("verbose: %d only=%d\n", global_options.x_verbose_flag, verbose_only_flag);
  std::printf("completion: %s\n", text(completion));
  std::printf("offload-targets: %s\n", offload_targets ? offload_targets : "(null)");
  std::printf("use-ld: %s\n", text(use_ld));
  // Only whether the stream is open is shown; a pointer value could differ from run to run.
  std::printf("time-file: %s\n", report_times_to_file ? "open" : "(null)");
  for (user_specs *u = user_specs_head; u; u = u->next)
    std::printf("user-specs: %s\n", u->filename);
  std::printf("compare-debug: %d opt=%s second=%d\n", compare_debug, text(compare_debug_opt),
              compare_debug_second);
  std::printf("print-file-name: %s\n", text(global_options.x_print_file_name));
  std::printf("flag-wpa: %s\n", global_options.x_flag_wpa ? "set" : "(null)");
  std::printf("spec-undefvar-allowed: %d\n", spec_undefvar_allowed);
  std::printf("added-libraries: %d\n", added_libraries);
  std::printf("at-file-supplied: %d\n", at_file_supplied);

  std::printf("multilib-dir: %s\n", text(multilib_dir));
  std::printf("multilib-os-dir: %s\n", text(multilib_os_dir));
  std::printf("multiarch-dir: %s\n", text(multiarch_dir));

  // Both lists are built twice, first with an empty name and then with a variable name and the
  // third argument true. The last argument is true only for the startfile list.
  std::printf("programs: %s\n", build_search_list(&exec_prefixes, "", false, false));
  std::printf("libraries: %s\n", build_search_list(&startfile_prefixes, "", false, true));
  std::printf("%s\n", build_search_list(&exec_prefixes, "COMPILER_PATH", true, false));
  std::printf("%s\n", build_search_list(&startfile_prefixes, "LIBRARY_PATH", true, true));

  // getenv returns null for an unset variable, which prints as "(null)", while one set to nothing
  // prints as empty. A value inherited from the caller's environment shows here too, unless the
  // processing replaced it.
  std::printf("env XOL_EXEC_PREFIX: %s\n", text(std::getenv("XOL_EXEC_PREFIX")));
  std::printf("env SOURCE_DATE_EPOCH: %s\n", text(std::getenv("SOURCE_DATE_EPOCH")));
  std::printf("errors: %d\n", global_dc->diagnostic_count[DK_ERROR]);
  std::fflush(stdout);
  // The count is reduced to 0 or 1 because an exit status commonly keeps only eight bits, where
  // 256 errors would read as success. Warnings do not affect it.
  return global_dc->diagnostic_count[DK_ERROR] ? 1 : 0;
}
