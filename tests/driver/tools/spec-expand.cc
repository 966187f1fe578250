// spec-expand: drives the driver's spec interpreter from the command line.
//
//   spec-expand [SETTING]... ACTION
//
// Settings, applied in order:
//   --switch TEXT         save "-TEXT" as a known, unvalidated switch
//   --unknown TEXT        the same, as an unknown option
//   --arg A               add an argument to the last switch
//   --lang L              the language of the inputs that follow ("none": by suffix)
//   --input NAME          add an input
//   --current N           make input N current
//   --option WORD [ARG]   decode WORD with the driver's mask and read it with
//                         the common and target handlers only
//   --set NAME=VALUE      set a driver global
//   --linker-option T, --assembler-option T, --preprocessor-option T
//   --specs FILE          read FILE as a user specs file
// Actions:
//   --expand TEXT         run TEXT as a spec
//   --words TEXT          expand TEXT into arguments and print each as [word]
//   --compile             run the current input's compilers row
//   --link                run the link command
//   --self TEXT           apply TEXT as a self spec and print the switches
//
// Then the files queued for deletion are deleted as the driver's final
// actions do, and "result=R executions=E signals=S greatest=G errors=N" is
// printed.  The status is 1 after an error or a negative result.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "tests/driver/kit/interp-kit.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"
#include "support/concat.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"
#include "support/xstrndup.h"

// The driver frees nothing by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

[[noreturn]] void usage(const char *what, const char *arg) {
  std::fprintf(stderr, "spec-expand: %s%s%s\n", what, arg ? ": " : "", arg ? arg : "");
  std::exit(2);
}

// --lang sets the driver's own spec_lang, the -x language of the inputs
// that follow.

// The handlers of --option: options only set their variables and reach
// the common and target handlers.
bool report_unknown(const cl_decoded_option *) { return true; }
void ignore_wrong_lang(const cl_decoded_option *, unsigned int) {}

cl_option_handlers common_target_handlers() {
  cl_option_handlers h = {};
  h.unknown_option_callback = report_unknown;
  h.wrong_lang_callback = ignore_wrong_lang;
  h.target_option_override_hook = nullptr;
  h.num_handlers = 2;
  h.handlers[0] = {common_handle_option, CLF_COMMON};
  h.handlers[1] = {target_handle_option, CLF_TARGET};
  return h;
}

int to_int(const char *s) {
  char *end;
  long v = std::strtol(s, &end, 10);
  if (*s == '\0' || *end != '\0')
    usage("not a number", s);
  return (int)v;
}

void set_global(const char *setting) {
  const char *eq = std::strchr(setting, '=');
  if (eq == nullptr)
    usage("--set needs NAME=VALUE", setting);
  char *name = xstrndup(setting, (std::size_t)(eq - setting));
  const char *value = xstrdup(eq + 1);

  struct int_global {
    const char *name;
    int *var;
  };
  static const int_global ints[] = {
      {"compare_debug", &compare_debug},
      {"have_E", &have_E},
      {"print_help_list", &print_help_list},
      {"target_system_root_changed", &target_system_root_changed},
  };
  struct bool_global {
    const char *name;
    bool *var;
  };
  static const bool_global bools[] = {
      {"at_file_supplied", &at_file_supplied},
      {"combine_inputs", &combine_inputs},
      {"spec_undefvar_allowed", &spec_undefvar_allowed},
  };
  struct text_global {
    const char *name;
    const char **var;
  };
  static const text_global texts[] = {
      {"compare_debug_opt", &compare_debug_opt},
      {"xol_exec_prefix", &xol_exec_prefix},
      {"multilib_dir", &multilib_dir},
      {"multilib_os_dir", &multilib_os_dir},
      {"target_system_root", &target_system_root},
      {"target_sysroot_suffix", &target_sysroot_suffix},
      {"target_sysroot_hdrs_suffix", &target_sysroot_hdrs_suffix},
      {"output_file", &output_file},
  };

  for (const auto &g : ints)
    if (std::strcmp(name, g.name) == 0) {
      *g.var = to_int(value);
      return;
    }
  for (const auto &g : bools)
    if (std::strcmp(name, g.name) == 0) {
      *g.var = to_int(value) != 0;
      return;
    }
  for (const auto &g : texts)
    if (std::strcmp(name, g.name) == 0) {
      *g.var = value;
      return;
    }

  if (std::strcmp(name, "verbose_only_flag") == 0) {
    // As -### does.
    verbose_only_flag = to_int(value);
    global_options.x_verbose_flag = verbose_only_flag != 0;
  } else if (std::strcmp(name, "save_temps_flag") == 0) {
    int mode = to_int(value);
    if (mode < SAVE_TEMPS_NONE || mode > SAVE_TEMPS_OBJ)
      usage("save_temps_flag is 0, 1 or 2", value);
    save_temps_flag = (save_temps_mode)mode;
  } else if (std::strcmp(name, "save_temps_prefix") == 0) {
    save_temps_prefix = value;
    save_temps_length = std::strlen(value);
  } else if (std::strcmp(name, "report_times_to_file") == 0) {
    report_times_to_file = std::fopen(value, "a");
    if (report_times_to_file == nullptr)
      usage("cannot open", value);
  } else {
    usage("unknown global", name);
  }
}

// Adds ARG to the last switch.
void add_switch_arg(const char *arg) {
  if (n_switches == 0)
    usage("--arg without a switch", arg);
  switchstr *sw = &switches[n_switches - 1];
  std::size_t n = 0;
  if (sw->args != nullptr)
    while (sw->args[n] != nullptr)
      n++;
  sw->args = XRESIZEVEC(const char *, sw->args, n + 2);
  sw->args[n] = arg;
  sw->args[n + 1] = nullptr;
}

void make_current(int n) {
  if (n < 0 || n >= n_infiles)
    usage("no such input", nullptr);
  // The rows the flow chooses, and the current input with its row.
  for (int i = 0; i < n_infiles; i++)
    infiles[i].incompiler =
        lookup_compiler(infiles[i].name, std::strlen(infiles[i].name), infiles[i].language);
  input_file_number = n;
  set_input(infiles[n].name);
  input_file_compiler = infiles[n].incompiler;
}

// Reads the option at ARGV[0] (and its separate arguments); returns the
// number of words taken.
int read_option(char **argv) {
  if (argv[0] == nullptr || argv[0][0] != '-' || argv[0][1] == '\0')
    usage("--option needs an option", argv[0]);
  cl_decoded_option decoded;
  unsigned int n = decode_cmdline_option(argv, CLF_DRIVER, &decoded);
  cl_option_handlers handlers = common_target_handlers();
  read_cmdline_option(&global_options, &global_options_set, &decoded, UNKNOWN_LOCATION, CLF_DRIVER,
                      &handlers, global_dc);
  return (int)n;
}

// The flow's handling of one input: a failure deletes the input's files
// queued for deletion on failure and counts an error; the queue is then
// forgotten.
int compile_current() {
  compiler *cp = input_file_compiler;
  if (xol_input_filename == nullptr)
    usage("--compile needs a current input", nullptr);
  if (cp == nullptr)
    return 0;

  int value = 0;
  bool failed = false;
  if (cp->spec[0] == '#') {
    error("%s: %s compiler not installed on this system", xol_input_filename, cp->spec + 1);
    failed = true;
  } else {
    value = do_spec(cp->spec);
    infiles[input_file_number].compiled = true;
    failed = value < 0;
  }
  if (failed) {
    delete_failure_queue();
    diagnostic_kind_count(global_dc, DK_ERROR)++;
  }
  clear_failure_queue();
  return value;
}

void print_switches() {
  for (int i = 0; i < n_switches; i++) {
    const switchstr *sw = &switches[i];
    std::printf("-%s", sw->part1);
    if (sw->args != nullptr)
      for (const char **a = sw->args; *a != nullptr; a++)
        std::printf(" [%s]", *a);
    std::printf(" live_cond=%#x validated=%d known=%d\n", sw->live_cond, sw->validated ? 1 : 0,
                sw->known ? 1 : 0);
  }
}

}  // namespace

int main(int argc, char **argv) {
  kit_begin_diagnostics();
  xmalloc_set_program_name(progname);
  kit_begin_options();
  install_cleanup_handlers();
  signal(SIGCHLD, SIG_DFL);
  kit_begin_specs();

  int result = 0;
  bool acted = false;
  for (int i = 1; i < argc; i++) {
    const char *opt = argv[i];
    const char *arg = i + 1 < argc ? argv[i + 1] : nullptr;
    bool takes_arg = std::strcmp(opt, "--compile") != 0 && std::strcmp(opt, "--link") != 0 &&
                     std::strcmp(opt, "--option") != 0;
    if (takes_arg && arg == nullptr)
      usage("missing argument of", opt);
    if (acted)
      usage("nothing may follow the action", opt);

    if (std::strcmp(opt, "--switch") == 0 || std::strcmp(opt, "--unknown") == 0) {
      save_switch(concat("-", arg, nullptr), 0, nullptr, false, std::strcmp(opt, "--switch") == 0);
      i++;
    } else if (std::strcmp(opt, "--arg") == 0) {
      add_switch_arg(arg);
      i++;
    } else if (std::strcmp(opt, "--lang") == 0) {
      spec_lang = std::strcmp(arg, "none") == 0 ? nullptr : arg;
      i++;
    } else if (std::strcmp(opt, "--input") == 0) {
      add_infile(arg, spec_lang);
      i++;
    } else if (std::strcmp(opt, "--current") == 0) {
      make_current(to_int(arg));
      i++;
    } else if (std::strcmp(opt, "--option") == 0) {
      i += read_option(&argv[i + 1]);
    } else if (std::strcmp(opt, "--set") == 0) {
      set_global(arg);
      i++;
    } else if (std::strcmp(opt, "--linker-option") == 0) {
      add_linker_option(arg, (int)std::strlen(arg));
      i++;
    } else if (std::strcmp(opt, "--assembler-option") == 0) {
      add_assembler_option(arg, (int)std::strlen(arg));
      i++;
    } else if (std::strcmp(opt, "--preprocessor-option") == 0) {
      add_preprocessor_option(arg, (int)std::strlen(arg));
      i++;
    } else if (std::strcmp(opt, "--specs") == 0) {
      read_specs(arg, false, true);
      i++;
    } else {
      // An action: the tables are complete now.
      alloc_switch();
      switches[n_switches].part1 = nullptr;
      outfiles = XCNEWVEC(const char *, n_infiles + lang_specific_extra_outfiles + 1);
      for (int k = 0; k < n_infiles; k++)
        outfiles[k] = infiles[k].name;

      acted = true;
      if (std::strcmp(opt, "--expand") == 0) {
        result = do_spec(arg);
        i++;
      } else if (std::strcmp(opt, "--words") == 0) {
        result = do_spec_2(arg, nullptr);
        for (const char *w : argbuf)
          std::printf("[%s]\n", w);
        i++;
      } else if (std::strcmp(opt, "--compile") == 0) {
        result = compile_current();
      } else if (std::strcmp(opt, "--link") == 0) {
        input_file_number = n_infiles;
        result = do_spec(link_command_spec);
      } else if (std::strcmp(opt, "--self") == 0) {
        do_self_spec(arg);
        print_switches();
        i++;
      } else {
        usage("unknown setting or action", opt);
      }
    }
  }
  if (!acted)
    usage("no action", nullptr);

  // As the final actions do.
  if (seen_error())
    delete_failure_queue();
  delete_temp_files();

  int errors = diagnostic_kind_count(global_dc, DK_ERROR);
  std::fflush(stderr);
  std::printf("result=%d executions=%d signals=%d greatest=%d errors=%d\n", result, execution_count,
              signal_count, greatest_status, errors);
  std::fflush(stdout);
  return errors > 0 || result < 0 ? 1 : 0;
}
