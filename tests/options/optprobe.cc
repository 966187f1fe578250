// optprobe: drives the option machinery from the command line, the way the
// driver will, so that decoding, reading, hints, completion and help can be
// tested before the driver exists.
//
//   optprobe [--mask=M] [--show=V,...] MODE ARGS...
//
// --mask=M   comma-separated list of driver (the default), common, target,
//            language names as in lang_names, or a hexadecimal mask
// --show=V   after reading, print V=value for each member V of the option
//            record (with or without its x_ prefix) or param:NAME
//
// Modes:
//   decode WORD0 WORD...  one tab-separated line per decoded entry: row text
//                         or <unknown>, <ignore>, <deprecated>, <program>,
//                         <input>; value; errors (hex); arg or (null); the
//                         canonical words; the typed text
//   read WORD0 WORD...    decode, then read every entry through a handler
//                         record like the driver's
//   complete PREFIX       the completions of PREFIX
//   suggest WORD          "-" and the hint for the unknown option WORD, or
//                         nothing
//
// Diagnostics go to standard error; the exit status is 1 when an error or a
// "sorry" was reported, else 0.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "options/generated/options.h"
#include "options/opt-suggestions.h"
#include "options/opts.h"
#include "options/params.h"
#include "support/xmalloc.h"

namespace {

const char *special_name(size_t opt_index) {
  switch (opt_index) {
    case OPT_SPECIAL_unknown:
      return "<unknown>";
    case OPT_SPECIAL_ignore:
      return "<ignore>";
    case OPT_SPECIAL_deprecated:
      return "<deprecated>";
    case OPT_SPECIAL_program_name:
      return "<program>";
    case OPT_SPECIAL_input_file:
      return "<input>";
    default:
      return "<?>";
  }
}

std::string canonical_words(const cl_decoded_option *d) {
  std::string words;
  for (size_t i = 0; i < d->canonical_option_num_elements && i < 4; i++) {
    if (i)
      words += ' ';
    words += d->canonical_option[i] ? d->canonical_option[i] : "(null)";
  }
  return words;
}

bool probe_unknown_option(const cl_decoded_option *) { return true; }

void probe_wrong_lang(const cl_decoded_option *decoded, unsigned int) {
  if (cl_options[decoded->opt_index].cl_reject_driver) {
    error("unrecognized command line option %qs", decoded->orig_option_with_args_text);
    return;
  }
  std::printf("pass: %s\n", canonical_words(decoded).c_str());
}

bool probe_driver_handler(xol_options *, xol_options *, const cl_decoded_option *decoded, unsigned int, int,
                          location_t, const cl_option_handlers *, diagnostic_context *, void (*)(void)) {
  std::printf("driver: %s\n", canonical_words(decoded).c_str());
  return true;
}

bool parse_mask(const char *text, unsigned int *mask) {
  *mask = 0;
  std::string list(text);
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (word == "driver") {
      *mask |= CLF_DRIVER;
    } else if (word == "common") {
      *mask |= CLF_COMMON;
    } else if (word == "target") {
      *mask |= CLF_TARGET;
    } else if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
      char *end;
      unsigned long v = std::strtoul(word.c_str(), &end, 16);
      if (*end)
        return false;
      *mask |= (unsigned int)v;
    } else {
      bool found = false;
      for (unsigned int i = 0; i < cl_lang_count; i++)
        if (word == lang_names[i]) {
          *mask |= 1u << i;
          found = true;
        }
      if (!found)
        return false;
    }
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return true;
}

// Whether the member at OFFSET is the variable of a string option.
bool string_member_p(size_t offset) {
  for (size_t i = 0; i < cl_options_count; i++)
    if (cl_options[i].flag_var_offset == offset && cl_options[i].var_type == CLVC_STRING)
      return true;
  return false;
}

bool show_value(const std::string &name) {
  if (name.compare(0, 6, "param:") == 0) {
    compiler_param index;
    if (!find_param(name.c_str() + 6, &index))
      return false;
    std::printf("%s=%d\n", name.c_str(), global_options.x_param_values[index]);
    return true;
  }
  for (size_t i = 0; i < cl_option_members_count; i++) {
    const cl_option_member &m = cl_option_members[i];
    if (name != m.name && "x_" + name != m.name)
      continue;
    const char *base = (const char *)&global_options + m.offset;
    if (m.width == sizeof(const char *) && string_member_p(m.offset)) {
      const char *text = *(const char *const *)base;
      std::printf("%s=%s\n", name.c_str(), text ? text : "(null)");
    } else if (m.width == 1) {
      std::printf("%s=%d\n", name.c_str(), (int)*(const signed char *)base);
    } else if (m.width == 2) {
      std::printf("%s=%d\n", name.c_str(), (int)*(const short *)base);
    } else if (m.width == 4) {
      std::printf("%s=%d\n", name.c_str(), *(const int *)base);
    } else if (m.width == 8) {
      std::printf("%s=%" PRId64 "\n", name.c_str(), *(const int64_t *)base);
    } else {
      std::printf("%s=<%zu bytes>\n", name.c_str(), m.width);
    }
    return true;
  }
  return false;
}

int usage() {
  std::fprintf(stderr, "usage: optprobe [--mask=M] [--show=V,...] decode|read|complete|suggest ARGS...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned int lang_mask = CLF_DRIVER;
  const char *show = nullptr;
  int i = 1;
  for (; i < argc; i++) {
    if (std::strncmp(argv[i], "--mask=", 7) == 0) {
      if (!parse_mask(argv[i] + 7, &lang_mask)) {
        std::fprintf(stderr, "optprobe: bad mask '%s'\n", argv[i] + 7);
        return 2;
      }
    } else if (std::strncmp(argv[i], "--show=", 7) == 0) {
      show = argv[i] + 7;
    } else {
      break;
    }
  }
  if (i >= argc)
    return usage();
  const char *mode = argv[i++];
  int nwords = argc - i;
  const char **words = (const char **)argv + i;

  // As the driver starts: the program name, diagnostics with automatic
  // colour, the parameters, the obstack and the two option records.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char *argv0 = nwords > 0 && (!std::strcmp(mode, "decode") || !std::strcmp(mode, "read")) ? words[0]
                                                                                               : argv[0];
  const char *slash = std::strrchr(argv0, '/');
  progname = slash ? slash + 1 : argv0;
  xmalloc_set_program_name(progname);
  diagnostic_initialize(global_dc, 0);
  diagnostic_color_init(global_dc, -1);
  global_init_params();
  finish_params();
  init_opts_obstack();
  init_options_struct(&global_options, &global_options_set);

  if (!std::strcmp(mode, "complete")) {
    if (nwords != 1)
      return usage();
    option_proposer proposer;
    proposer.suggest_completion(words[0]);
    return 0;
  }

  if (!std::strcmp(mode, "suggest")) {
    if (nwords != 1)
      return usage();
    option_proposer proposer;
    const char *word = words[0];
    const char *hint = proposer.suggest_option(word[0] == '-' ? word + 1 : word);
    if (hint)
      std::printf("-%s\n", hint);
    return 0;
  }

  bool read = !std::strcmp(mode, "read");
  if (!read && std::strcmp(mode, "decode"))
    return usage();
  if (nwords < 1)
    return usage();

  cl_decoded_option *decoded;
  unsigned int count;
  decode_cmdline_options_to_array((unsigned int)nwords, words, lang_mask, &decoded, &count);

  if (!read) {
    for (unsigned int k = 0; k < count; k++) {
      const cl_decoded_option *d = &decoded[k];
      const char *name = d->opt_index < cl_options_count ? cl_options[d->opt_index].opt_text
                                                         : special_name(d->opt_index);
      std::printf("%s\t%" PRId64 "\t%#x\t%s\t%s\t%s\n", name, d->value, (unsigned int)d->errors,
                  d->arg ? d->arg : "(null)", canonical_words(d).c_str(), d->orig_option_with_args_text);
    }
  } else {
    cl_option_handlers handlers;
    handlers.unknown_option_callback = probe_unknown_option;
    handlers.wrong_lang_callback = probe_wrong_lang;
    handlers.target_option_override_hook = nullptr;
    handlers.num_handlers = 3;
    handlers.handlers[0] = {probe_driver_handler, CLF_DRIVER};
    handlers.handlers[1] = {common_handle_option, CLF_COMMON};
    handlers.handlers[2] = {target_handle_option, CLF_TARGET};
    for (unsigned int k = 1; k < count; k++) {
      if (decoded[k].opt_index == OPT_SPECIAL_input_file)
        continue;
      read_cmdline_option(&global_options, &global_options_set, &decoded[k], UNKNOWN_LOCATION, lang_mask,
                          &handlers, global_dc);
    }
    std::fflush(stdout);
    if (show) {
      std::string list(show);
      size_t start = 0;
      for (;;) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty() && !show_value(name)) {
          std::fprintf(stderr, "optprobe: nothing named '%s'\n", name.c_str());
          return 2;
        }
        if (comma == std::string::npos)
          break;
        start = comma + 1;
      }
    }
  }
  std::free(decoded);
  std::fflush(stdout);
  return seen_error() ? 1 : 0;
}
