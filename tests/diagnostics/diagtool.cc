// diagtool: drives the diagnostic context from the command line, for the
// paths that the driver itself never takes.
//
//   diagtool [settings] [actions]
//
// Settings (applied in order):
//   -n-opts=N          size of the option classification table (first only)
//   -color=never|always|auto
//   -Werror -Wfatal-errors -w -pedantic-errors -permissive -show-column
//   -fmax-errors=N     -no-notes    -dH (abort on error)
//   -show-option       ask the option_name hook for " [option]"
//   -option-name       install an option_name hook naming option N "-Wopt<N>"
//   -parseable-fixits  -json        -decoder (install the test decoder)
//   -message-length=N  -prefix-rule=once|never|every
//   -late=TEXT         an exit hook reports error TEXT
//   -print-width       print get_terminal_width() on standard output
//   -print-caret-width print caret_max_width on standard output
//   -print-counts      print the counts on standard output at the end
//   -escapes           later formats and arguments take \n, \t, \\ and \xHH
//   -Wsystem-headers   keep warnings located in system headers
//   -script=FILE       build and query a location database, report at its
//                      locations (see diagtool-script.cc)
//
// Actions:
//   @LOC               the location of the next message (0 or 1)
//   errno=N|ENOENT     errno just before the next message
//   arg=TEXT           a string argument of the next message (up to 4)
//   fixit=TEXT         an insertion before the next message's location
//   fixit-after=TEXT   an insertion after it; fixit-replace=TEXT a replacement
//   range=LOC          a further range of the next message
//   group{ }group      open and close a diagnostic group
//   error FMT | warning OPT FMT | pedwarn OPT FMT | permerror FMT | note FMT
//   sorry FMT | fatal FMT | ice FMT | ice-nobt FMT | verbatim FMT
//   append-note FMT | error-n N SINGULAR PLURAL
//   classify OPT error|warning|ignored|unspecified (located with @LOC)
//   push | pop (located with @LOC) | fancy-abort | finish
//
// The test decoder knows %E (reports an error from inside the formatter),
// %I (an internal error from inside it) and %N (formats "<nested 7>" on
// the same printer).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic-format-json.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/input.h"
#include "tests/diagnostics/diagtool-script.h"
#include "support/lbasename.h"
#include "support/xstrdup.h"

static const char *late_text;
static bool print_counts;
static bool escapes;

static int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// TEXT with its escapes decoded, under -escapes (in place: the result is
// never longer).
static const char *text_arg(char *text) {
  if (!escapes)
    return text;
  char *q = text;
  for (const char *p = text; *p; p++) {
    if (*p != '\\' || p[1] == '\0') {
      *q++ = *p;
      continue;
    }
    p++;
    if (*p == 'n')
      *q++ = '\n';
    else if (*p == 't')
      *q++ = '\t';
    else if (*p == 'x' && hex_digit(p[1]) >= 0 && hex_digit(p[2]) >= 0) {
      *q++ = (char)(hex_digit(p[1]) * 16 + hex_digit(p[2]));
      p += 2;
    } else
      *q++ = *p;
  }
  *q = '\0';
  return text;
}

static char *tool_option_name(diagnostic_context *, int option_index, diagnostic_t, diagnostic_t) {
  if (option_index <= 0)
    return nullptr;
  char buf[32];
  std::snprintf(buf, sizeof buf, "-Wopt%d", option_index);
  return xstrdup(buf);
}

static bool tool_decoder(pretty_printer *pp, text_info *, const char *spec, int, bool, bool, bool, bool *,
                         const char **) {
  switch (*spec) {
    case 'E':
      error("error from a formatter");
      return true;
    case 'I':
      internal_error("internal error from a formatter");
    case 'N':
      pp_printf(pp, "<%s %d>", "nested", 7);
      return true;
    default:
      return false;
  }
}

static void report_late() { error("%s", late_text); }

static void print_final_counts() {
  std::printf("error=%d warning=%d werror=%d note=%d sorry=%d seen_error=%d\n",
              diagnostic_kind_count(global_dc, DK_ERROR), diagnostic_kind_count(global_dc, DK_WARNING),
              diagnostic_kind_count(global_dc, DK_WERROR), diagnostic_kind_count(global_dc, DK_NOTE),
              diagnostic_kind_count(global_dc, DK_SORRY), seen_error() ? 1 : 0);
}

[[noreturn]] static void usage(const char *what) {
  std::fprintf(stderr, "diagtool: bad argument: %s\n", what);
  std::exit(64);
}

static diagnostic_t kind_named(const char *name) {
  if (!std::strcmp(name, "error"))
    return DK_ERROR;
  if (!std::strcmp(name, "warning"))
    return DK_WARNING;
  if (!std::strcmp(name, "ignored"))
    return DK_IGNORED;
  if (!std::strcmp(name, "unspecified"))
    return DK_UNSPECIFIED;
  usage(name);
}

// What the next message carries.
struct pending {
  location_t loc;
  bool set_errno;
  int err;
  const char *args[4];
  int n_args;
  const char *fixit[4];
  int fixit_kind[4];  // 0 before, 1 after, 2 replace
  int n_fixits;
  location_t ranges[4];
  int n_ranges;
};

static void reset(pending *p) { std::memset(p, 0, sizeof *p); }

static const char *need(int argc, char **argv, int *i) {
  if (*i + 1 >= argc)
    usage(argv[*i]);
  return argv[++*i];
}

int main(int argc, char **argv) {
  progname = lbasename(argv[0]);

  int n_opts = 0;
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], "-n-opts=", 8) == 0) {
    n_opts = std::atoi(argv[1] + 8);
    first = 2;
  }
  diagnostic_initialize(global_dc, n_opts);
  diagnostic_color_init(global_dc, 0);

  auto_diagnostic_group *groups[16];
  int n_groups = 0;
  pending p;
  reset(&p);

  for (int i = first; i < argc; i++) {
    const char *a = argv[i];
    // Settings.
    if (!std::strcmp(a, "-color=never"))
      diagnostic_color_init(global_dc, 0);
    else if (!std::strcmp(a, "-color=always"))
      diagnostic_color_init(global_dc, 1);
    else if (!std::strcmp(a, "-color=auto"))
      diagnostic_color_init(global_dc, -1);
    else if (!std::strcmp(a, "-Werror"))
      global_dc->warning_as_error_requested = true;
    else if (!std::strcmp(a, "-Wfatal-errors"))
      global_dc->fatal_errors = true;
    else if (!std::strcmp(a, "-w"))
      global_dc->dc_inhibit_warnings = true;
    else if (!std::strcmp(a, "-pedantic-errors"))
      global_dc->pedantic_errors = true;
    else if (!std::strcmp(a, "-permissive"))
      global_dc->permissive = true;
    else if (!std::strcmp(a, "-show-column"))
      global_dc->show_column = true;
    else if (!std::strncmp(a, "-fmax-errors=", 13))
      global_dc->max_errors = std::atoi(a + 13);
    else if (!std::strcmp(a, "-no-notes"))
      global_dc->inhibit_notes_p = true;
    else if (!std::strcmp(a, "-dH"))
      global_dc->abort_on_error = true;
    else if (!std::strcmp(a, "-show-option"))
      global_dc->show_option_requested = true;
    else if (!std::strcmp(a, "-option-name"))
      global_dc->option_name = tool_option_name;
    else if (!std::strcmp(a, "-parseable-fixits"))
      global_dc->parseable_fixits_p = true;
    else if (!std::strcmp(a, "-json"))
      diagnostic_output_format_init(global_dc, DIAGNOSTICS_OUTPUT_FORMAT_JSON);
    else if (!std::strcmp(a, "-decoder"))
      pp_format_decoder(global_dc->printer) = tool_decoder;
    else if (!std::strncmp(a, "-message-length=", 16)) {
      int n = std::atoi(a + 16);
      pp_set_line_maximum_length(global_dc->printer, n);
      diagnostic_set_caret_max_width(global_dc, n);
    } else if (!std::strcmp(a, "-prefix-rule=once"))
      pp_prefixing_rule(global_dc->printer) = DIAGNOSTICS_SHOW_PREFIX_ONCE;
    else if (!std::strcmp(a, "-prefix-rule=never"))
      pp_prefixing_rule(global_dc->printer) = DIAGNOSTICS_SHOW_PREFIX_NEVER;
    else if (!std::strcmp(a, "-prefix-rule=every"))
      pp_prefixing_rule(global_dc->printer) = DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE;
    else if (!std::strncmp(a, "-late=", 6)) {
      late_text = a + 6;
      std::atexit(report_late);
    } else if (!std::strcmp(a, "-print-width"))
      std::printf("%d\n", get_terminal_width());
    else if (!std::strcmp(a, "-print-caret-width"))
      std::printf("%d\n", global_dc->caret_max_width);
    else if (!std::strcmp(a, "-print-counts"))
      print_counts = true;
    else if (!std::strcmp(a, "-escapes"))
      escapes = true;
    else if (!std::strcmp(a, "-Wsystem-headers"))
      global_dc->dc_warn_system_headers = true;
    else if (!std::strncmp(a, "-script=", 8))
      run_diagtool_script(a + 8);
    // Modifiers of the next message.
    else if (a[0] == '@')
      p.loc = (location_t)std::strtoul(a + 1, nullptr, 10);
    else if (!std::strncmp(a, "errno=", 6)) {
      p.set_errno = true;
      p.err = !std::strcmp(a + 6, "ENOENT") ? ENOENT : std::atoi(a + 6);
    } else if (!std::strncmp(a, "arg=", 4)) {
      if (p.n_args == 4)
        usage(a);
      p.args[p.n_args++] = text_arg(argv[i] + 4);
    } else if (!std::strncmp(a, "fixit=", 6) || !std::strncmp(a, "fixit-after=", 12) ||
               !std::strncmp(a, "fixit-replace=", 14)) {
      if (p.n_fixits == 4)
        usage(a);
      const char *eq = std::strchr(a, '=');
      p.fixit_kind[p.n_fixits] = a[5] == '=' ? 0 : a[6] == 'a' ? 1 : 2;
      p.fixit[p.n_fixits++] = text_arg(argv[i] + (eq + 1 - a));
    } else if (!std::strncmp(a, "range=", 6)) {
      if (p.n_ranges == 4)
        usage(a);
      p.ranges[p.n_ranges++] = (location_t)std::strtoul(a + 6, nullptr, 10);
    } else if (!std::strcmp(a, "group{")) {
      if (n_groups == 16)
        usage(a);
      groups[n_groups++] = new auto_diagnostic_group();
    } else if (!std::strcmp(a, "}group")) {
      if (n_groups == 0)
        usage(a);
      delete groups[--n_groups];
    } else if (!std::strcmp(a, "classify")) {
      int opt = std::atoi(need(argc, argv, &i));
      diagnostic_t kind = kind_named(need(argc, argv, &i));
      diagnostic_classify_diagnostic(global_dc, opt, kind, p.loc);
      reset(&p);
    } else if (!std::strcmp(a, "push")) {
      diagnostic_push_diagnostics(global_dc, p.loc);
      reset(&p);
    } else if (!std::strcmp(a, "pop")) {
      diagnostic_pop_diagnostics(global_dc, p.loc);
      reset(&p);
    } else if (!std::strcmp(a, "finish")) {
      diagnostic_finish(global_dc);
    } else if (!std::strcmp(a, "fancy-abort")) {
      fancy_abort(__FILE__, __LINE__, __func__);
    } else {
      // A message.
      int opt = 0;
      unsigned long n = 0;
      const char *plural = nullptr;
      if (!std::strcmp(a, "warning") || !std::strcmp(a, "pedwarn"))
        opt = std::atoi(need(argc, argv, &i));
      if (!std::strcmp(a, "error-n"))
        n = std::strtoul(need(argc, argv, &i), nullptr, 10);
      const char *fmt = need(argc, argv, &i);
      fmt = text_arg(argv[i]);
      if (!std::strcmp(a, "error-n")) {
        need(argc, argv, &i);
        plural = text_arg(argv[i]);
      }

      rich_location richloc(line_table, p.loc);
      for (int r = 0; r < p.n_ranges; r++)
        richloc.add_range(p.ranges[r]);
      for (int f = 0; f < p.n_fixits; f++) {
        if (p.fixit_kind[f] == 0)
          richloc.add_fixit_insert_before(p.fixit[f]);
        else if (p.fixit_kind[f] == 1)
          richloc.add_fixit_insert_after(p.fixit[f]);
        else
          richloc.add_fixit_replace(p.fixit[f]);
      }
      const char *a0 = p.args[0], *a1 = p.args[1], *a2 = p.args[2], *a3 = p.args[3];
      location_t loc = p.loc;
      if (p.set_errno)
        errno = p.err;
      if (!std::strcmp(a, "error"))
        error_at(&richloc, fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "error-n"))
        error_n(loc, n, fmt, plural, a0, a1, a2, a3);
      else if (!std::strcmp(a, "warning"))
        warning_at(&richloc, opt, fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "pedwarn"))
        pedwarn(&richloc, opt, fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "permerror"))
        permerror(&richloc, fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "note"))
        inform(&richloc, fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "sorry"))
        sorry_at(loc, fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "fatal"))
        fatal_error(loc, fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "ice"))
        internal_error(fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "ice-nobt"))
        internal_error_no_backtrace(fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "verbatim"))
        verbatim(fmt, a0, a1, a2, a3);
      else if (!std::strcmp(a, "append-note")) {
        diagnostic_append_note(global_dc, loc, fmt, a0, a1, a2, a3);
        pp_flush(global_dc->printer);
      } else
        usage(a);
      reset(&p);
    }
  }
  while (n_groups > 0)
    delete groups[--n_groups];
  if (print_counts)
    print_final_counts();
  std::fflush(stdout);
  return 0;
}
