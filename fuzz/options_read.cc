// Fuzzes reading decoded options through a handler record like the
// driver's: the first byte picks the language mask, the rest is split into
// words at newlines and NUL bytes.  The option records and the obstack are
// made afresh for every input.
//
// Words that end the process on purpose are dropped: "-Wfatal-errors" and
// "-fmax-errors=" (an error turns fatal), "-d" words with "H" (process
// limits and abort on error), and "-fdiagnostics-format=" (which keeps every
// later diagnostic until the end of the process).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"
#include "support/vec.h"

namespace {

bool unknown_option(const cl_decoded_option *) { return true; }

void wrong_lang(const cl_decoded_option *decoded, unsigned int) {
  if (cl_options[decoded->opt_index].cl_reject_driver)
    error("unrecognized command line option %qs", decoded->orig_option_with_args_text);
}

bool driver_handler(xol_options *, xol_options *, const cl_decoded_option *, unsigned int, int, location_t,
                    const cl_option_handlers *, diagnostic_context *, void (*)(void)) {
  return true;
}

bool dropped(const std::string &w) {
  if (w == "-Wfatal-errors" || w.compare(0, 13, "-fmax-errors=") == 0 ||
      w.compare(0, 21, "-fdiagnostics-format=") == 0)
    return true;
  // "-d" takes its letters joined.
  return w.compare(0, 2, "-d") == 0 && w.find('H') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  static diagnostic_context pristine;
  static pp_wrapping_mode_t pristine_wrapping;
  if (!started) {
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
    diagnostic_color_init(global_dc, 0);
    global_init_params();
    finish_params();
    init_opts_obstack();
    pristine = *global_dc;
    pristine_wrapping = pp_wrapping_mode(global_dc->printer);
    started = true;
  }
  if (size == 0 || size > 4096)
    return 0;

  static const unsigned masks[] = {CLF_DRIVER,
                                   CLF_COMMON,
                                   CLF_COMMON | CLF_TARGET,
                                   CLF_CXX | CLF_COMMON | CLF_TARGET,
                                   CLF_C | CLF_COMMON | CLF_TARGET,
                                   CLF_DRIVER | CLF_COMMON | CLF_TARGET,
                                   CLF_LANG_ALL | CLF_COMMON | CLF_TARGET,
                                   CLF_Fortran | CLF_COMMON};
  unsigned mask = masks[data[0] % (sizeof masks / sizeof masks[0])];

  std::vector<std::string> words{"xolxx"};
  std::string cur;
  for (size_t i = 1; i < size; ++i) {
    char c = (char)data[i];
    if (c == '\n' || c == '\0') {
      if (!dropped(cur))
        words.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!dropped(cur))
    words.push_back(cur);
  if (words.size() > 64)
    return 0;
  std::vector<const char *> argv;
  for (const std::string &w : words)
    argv.push_back(w.c_str());
  argv.push_back(nullptr);

  // A fresh run: records, obstack, diagnostic settings and counts.
  *global_dc = pristine;
  pp_wrapping_mode(global_dc->printer) = pristine_wrapping;
  init_options_struct(&global_options, &global_options_set);

  cl_decoded_option *decoded;
  unsigned int count;
  decode_cmdline_options_to_array((unsigned int)words.size(), argv.data(), mask, &decoded, &count);

  cl_option_handlers handlers;
  handlers.unknown_option_callback = unknown_option;
  handlers.wrong_lang_callback = wrong_lang;
  handlers.target_option_override_hook = nullptr;
  handlers.num_handlers = 3;
  handlers.handlers[0] = {driver_handler, CLF_DRIVER};
  handlers.handlers[1] = {common_handle_option, CLF_COMMON};
  handlers.handlers[2] = {target_handle_option, CLF_TARGET};
  for (unsigned int i = 1; i < count; i++)
    read_cmdline_option(&global_options, &global_options_set, &decoded[i], UNKNOWN_LOCATION, mask, &handlers,
                        global_dc);
  std::free(decoded);

  // What option handling keeps for the rest of a run.
  std::free(global_options.x_help_printed);
  std::free(global_options.x_help_enum_printed);
  for (void *v : {global_options.x_flag_instrument_functions_exclude_files,
                  global_options.x_flag_instrument_functions_exclude_functions}) {
    if (v) {
      ((vec<char *> *)v)->release();
      delete (vec<char *> *)v;
    }
  }
  for (size_t i = 0; i < cl_options_count; i++) {
    if (cl_options[i].var_type != CLVC_DEFER)
      continue;
    void **slot = (void **)option_flag_var((int)i, &global_options);
    if (slot && *slot) {
      ((vec<cl_deferred_option> *)*slot)->release();
      std::free(*slot);
      *slot = nullptr;
    }
  }
  finalize_options_struct(&global_options);
  finalize_options_struct(&global_options_set);
  obstack_free(&opts_obstack, nullptr);
  init_opts_obstack();
  return 0;
}
