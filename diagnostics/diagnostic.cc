#include "diagnostics/diagnostic.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "backtrace/backtrace.h"
#include "demangle/demangle.h"
#include "diagnostics/diagnostic-color.h"
#include "diagnostics/diagnostic-show-locus.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/input.h"
#include "diagnostics/intl.h"
#include "support/lbasename.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"
#include "support/xstrerror.h"
#include "support/xvasprintf.h"

#ifndef XOL_BUG_REPORT_URL
#define XOL_BUG_REPORT_URL "<https://bugs.example.org/xol/>"
#endif

diagnostic_context global_diagnostic_context;
diagnostic_context *global_dc = &global_diagnostic_context;
const char *progname;
const char bug_report_url[] = XOL_BUG_REPORT_URL;
const char *const bt_stop[4] = {"main", "toplev::main", "execute_one_pass", "compile_file"};

// This unit's source path as the build recorded it: trim_filename strips
// what other paths share with it, and backtraces skip its frames.
static const char this_file[] = __FILE__;

static const char *const diagnostic_kind_text[] = {
#define DEFINE_DIAGNOSTIC_KIND(K, T, C) (T),
#include "diagnostics/diagnostic.def"
#undef DEFINE_DIAGNOSTIC_KIND
    "must-not-happen"};

static const char *const diagnostic_kind_color[] = {
#define DEFINE_DIAGNOSTIC_KIND(K, T, C) (C),
#include "diagnostics/diagnostic.def"
#undef DEFINE_DIAGNOSTIC_KIND
    nullptr};

[[noreturn]] static void real_abort() { std::abort(); }

// The kind's prefix text; the marker text for a value no kind has.
static const char *kind_text(diagnostic_t kind) {
  if ((unsigned)kind > (unsigned)DK_LAST_DIAGNOSTIC_KIND)
    kind = DK_LAST_DIAGNOSTIC_KIND;
  return diagnostic_kind_text[kind];
}

const char *diagnostic_get_color_for_kind(diagnostic_t kind) {
  if ((unsigned)kind > (unsigned)DK_LAST_DIAGNOSTIC_KIND)
    return nullptr;
  return diagnostic_kind_color[kind];
}

char *build_message_string(const char *msg, ...) {
  va_list ap;
  va_start(ap, msg);
  char *str = xvasprintf(msg, ap);
  va_end(ap);
  return str;
}

char *file_name_as_prefix(diagnostic_context *context, const char *f) {
  const char *locus_cs = colorize_start(pp_show_color(context->printer), "locus");
  const char *locus_ce = colorize_stop(pp_show_color(context->printer));
  return build_message_string("%s%s:%s ", locus_cs, f, locus_ce);
}

int num_digits(int value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    digits++;
  }
  return digits;
}

int get_terminal_width() {
  const char *s = std::getenv("COLUMNS");
  if (s != nullptr) {
    // The leading number counts; a value too large for an int is as
    // unusable as none.
    errno = 0;
    long n = std::strtol(s, nullptr, 10);
    if (errno == 0 && n > 0 && n <= INT_MAX)
      return (int)n;
  }
  struct winsize w;
  w.ws_col = 0;
  if (ioctl(0, TIOCGWINSZ, &w) == 0 && w.ws_col > 0)
    return w.ws_col;
  return INT_MAX;
}

void diagnostic_set_caret_max_width(diagnostic_context *context, int value) {
  long long width;
  // One column is kept for the blank that starts each quoted line.
  if (value != 0)
    width = (long long)value - 1;
  else if (isatty(fileno(pp_buffer(context->printer)->stream)))
    width = (long long)get_terminal_width() - 1;
  else
    width = INT_MAX;
  if (width <= 0)
    width = INT_MAX;
  context->caret_max_width = (int)width;
}

void diagnostic_initialize(diagnostic_context *context, int n_opts) {
  std::memset(context, 0, sizeof *context);
  context->printer = new pretty_printer(0);
  context->warning_as_error_requested = false;
  context->n_opts = n_opts < 0 ? 0 : n_opts;
  context->classify_diagnostic = XNEWVEC(diagnostic_t, context->n_opts);
  for (int i = 0; i < context->n_opts; i++)
    context->classify_diagnostic[i] = DK_UNSPECIFIED;
  context->show_caret = false;
  diagnostic_set_caret_max_width(context, pp_line_cutoff(context->printer));
  for (int i = 0; i < 3; i++)
    context->caret_chars[i] = '^';
  context->begin_diagnostic = default_diagnostic_starter;
  context->start_span = default_diagnostic_start_span_fn;
  context->end_diagnostic = default_diagnostic_finalizer;
  context->final_cb = default_diagnostic_final_cb;
}

void diagnostic_color_init(diagnostic_context *context, int value) {
  if (value < 0)
    value = DIAGNOSTICS_COLOR_AUTO;
  pp_show_color(context->printer) = colorize_init((diagnostic_color_rule_t)value);
}

void default_diagnostic_final_cb(diagnostic_context *context) {
  // Some warnings were printed as errors.
  if (diagnostic_kind_count(context, DK_WERROR)) {
    if (context->warning_as_error_requested)
      pp_verbatim(context->printer, "%s: all warnings being treated as errors", progname);
    else
      pp_verbatim(context->printer, "%s: some warnings being treated as errors", progname);
    pp_newline_and_flush(context->printer);
  }
}

void diagnostic_finish(diagnostic_context *context) {
  // The summary line and the JSON array are written once: a message
  // issued after the end is printed on its own.
  void (*final_cb)(diagnostic_context *) = context->final_cb;
  context->final_cb = nullptr;
  if (final_cb)
    final_cb(context);

  diagnostic_file_cache_fini();

  std::free(context->classify_diagnostic);
  context->classify_diagnostic = nullptr;
  context->n_opts = 0;

  // The printer stays, on standard error, so that a message issued later
  // (an exit hook's) is still reported.
  pp_buffer(context->printer)->stream = stderr;
  pp_clear_output_area(context->printer);
  pp_destroy_prefix(context->printer);

  delete context->edit_context_ptr;
  context->edit_context_ptr = nullptr;

  // A fatal exit finishes the context from inside a report; none is in
  // progress any more.
  context->lock = 0;
}

void diagnostic_set_info_translated(diagnostic_info *diagnostic, const char *msg, va_list *args,
                                    rich_location *richloc, diagnostic_t kind) {
  diagnostic->message.err_no = errno;
  diagnostic->message.args_ptr = args;
  diagnostic->message.format_spec = msg;
  diagnostic->message.x_data = nullptr;
  diagnostic->message.m_richloc = richloc;
  diagnostic->richloc = richloc;
  diagnostic->x_data = nullptr;
  diagnostic->kind = kind;
  diagnostic->option_index = 0;
}

void diagnostic_set_info(diagnostic_info *diagnostic, const char *gmsgid, va_list *args,
                         rich_location *richloc, diagnostic_t kind) {
  diagnostic_set_info_translated(diagnostic, gmsgid, args, richloc, kind);
}

// ":LINE" or ":LINE:COL", in static storage; "" without a line.
static const char *maybe_line_and_column(int line, int col) {
  static char result[32];
  if (line) {
    if (col)
      std::snprintf(result, sizeof result, ":%d:%d", line, col);
    else
      std::snprintf(result, sizeof result, ":%d", line);
  } else {
    result[0] = '\0';
  }
  return result;
}

char *diagnostic_get_location_text(diagnostic_context *context, expanded_location s) {
  pretty_printer *pp = context->printer;
  const char *locus_cs = colorize_start(pp_show_color(pp), "locus");
  const char *locus_ce = colorize_stop(pp_show_color(pp));
  const char *file = s.file ? s.file : progname;
  int line = std::strcmp(file, special_fname_builtin()) ? s.line : 0;
  int col = context->show_column ? s.column : 0;
  const char *line_col = maybe_line_and_column(line, col);
  return build_message_string("%s%s%s:%s", locus_cs, file, line_col, locus_ce);
}

char *diagnostic_build_prefix(diagnostic_context *context, const diagnostic_info *diagnostic) {
  pretty_printer *pp = context->printer;
  const char *text = kind_text(diagnostic->kind);
  const char *text_cs = "", *text_ce = "";
  const char *color = diagnostic_get_color_for_kind(diagnostic->kind);
  if (color) {
    text_cs = colorize_start(pp_show_color(pp), color);
    text_ce = colorize_stop(pp_show_color(pp));
  }
  expanded_location s = diagnostic->richloc->get_expanded_location(0);
  char *location_text = diagnostic_get_location_text(context, s);
  char *result = build_message_string("%s %s%s%s", location_text, text_cs, text, text_ce);
  std::free(location_text);
  return result;
}

void diagnostic_report_current_module(diagnostic_context *context, location_t where) {
  if (pp_needs_newline(context->printer)) {
    pp_newline(context->printer);
    pp_needs_newline(context->printer) = false;
  }

  if (where <= BUILTINS_LOCATION)
    return;

  const line_map_ordinary *map = nullptr;
  linemap_resolve_location(line_table, where, LRK_MACRO_DEFINITION_LOCATION, &map);
  if (map && context->last_module != map) {
    context->last_module = map;
    if (!MAIN_FILE_P(map)) {
      bool first = true;
      do {
        where = map->included_from;
        map = linemap_included_from_linemap(line_table, map);
        if (map == nullptr)
          break;
        int col = first && context->show_column ? (int)SOURCE_COLUMN(map, where) : 0;
        const char *line_col = maybe_line_and_column((int)SOURCE_LINE(map, where), col);
        pp_verbatim(context->printer, "%s%s %r%s%s%R", first ? "" : ",\n",
                    first ? "In file included from" : "                 from", "locus", map->to_file, line_col);
        first = false;
      } while (!MAIN_FILE_P(map));
      pp_verbatim(context->printer, ":");
      pp_newline(context->printer);
    }
  }
}

void default_diagnostic_starter(diagnostic_context *context, diagnostic_info *diagnostic) {
  diagnostic_report_current_module(context, diagnostic->richloc->get_loc());
  pp_set_prefix(context->printer, diagnostic_build_prefix(context, diagnostic));
}

void default_diagnostic_start_span_fn(diagnostic_context *context, expanded_location exploc) {
  char *text = diagnostic_get_location_text(context, exploc);
  pp_string(context->printer, text);
  std::free(text);
  pp_newline(context->printer);
}

void default_diagnostic_finalizer(diagnostic_context *context, diagnostic_info *diagnostic, diagnostic_t) {
  diagnostic_show_locus(context, diagnostic->richloc, diagnostic->kind);
  pp_destroy_prefix(context->printer);
  pp_flush(context->printer);
}

static bool option_enabled_p(diagnostic_context *context, int option_index) {
  // Without a hook every option counts as on.
  if (context->option_enabled == nullptr)
    return true;
  return context->option_enabled(option_index, context->option_state) != 0;
}

diagnostic_t diagnostic_classify_diagnostic(diagnostic_context *context, int option_index, diagnostic_t new_kind,
                                            location_t where) {
  if (option_index < 0 || option_index >= context->n_opts || (unsigned)new_kind >= DK_LAST_DIAGNOSTIC_KIND)
    return DK_UNSPECIFIED;

  diagnostic_t old_kind = context->classify_diagnostic[option_index];

  // A located change (a pragma) goes to the history, after the option's
  // table entry took its command-line state.
  if (where != UNKNOWN_LOCATION) {
    if (old_kind == DK_UNSPECIFIED) {
      old_kind = !option_enabled_p(context, option_index)
                     ? DK_IGNORED
                     : (context->warning_as_error_requested ? DK_ERROR : DK_WARNING);
      context->classify_diagnostic[option_index] = old_kind;
    }
    for (int i = context->n_classification_history - 1; i >= 0; i--)
      if (context->classification_history[i].kind != DK_POP &&
          context->classification_history[i].option == option_index) {
        old_kind = context->classification_history[i].kind;
        break;
      }
    int i = context->n_classification_history;
    context->classification_history = XRESIZEVEC(diagnostic_classification_change_t, context->classification_history, i + 1);
    context->classification_history[i].location = where;
    context->classification_history[i].option = option_index;
    context->classification_history[i].kind = new_kind;
    context->n_classification_history++;
  } else {
    context->classify_diagnostic[option_index] = new_kind;
  }
  return old_kind;
}

void diagnostic_push_diagnostics(diagnostic_context *context, location_t) {
  context->push_list = XRESIZEVEC(int, context->push_list, context->n_push + 1);
  context->push_list[context->n_push++] = context->n_classification_history;
}

void diagnostic_pop_diagnostics(diagnostic_context *context, location_t where) {
  int jump_to = context->n_push ? context->push_list[--context->n_push] : 0;
  int i = context->n_classification_history;
  context->classification_history = XRESIZEVEC(diagnostic_classification_change_t, context->classification_history, i + 1);
  context->classification_history[i].location = where;
  context->classification_history[i].option = jump_to;
  context->classification_history[i].kind = DK_POP;
  context->n_classification_history++;
}

// The kind the located reclassifications give the message, which also
// becomes its kind; DK_UNSPECIFIED when none applies.
static diagnostic_t update_effective_level_from_pragmas(diagnostic_context *context, diagnostic_info *diagnostic) {
  if (context->n_classification_history <= 0)
    return DK_UNSPECIFIED;
  location_t location = diagnostic->richloc->get_loc();
  for (int i = context->n_classification_history - 1; i >= 0; i--) {
    const diagnostic_classification_change_t &change = context->classification_history[i];
    if (!linemap_location_before_p(line_table, change.location, location))
      continue;
    if (change.kind == DK_POP) {
      // Resume before the matching push; the loop's step goes one below.
      if (change.option < i)
        i = change.option;
      continue;
    }
    // Option 0 stands for every option.
    if (change.option == 0 || change.option == diagnostic->option_index) {
      if (change.kind != DK_UNSPECIFIED)
        diagnostic->kind = change.kind;
      return change.kind;
    }
  }
  return DK_UNSPECIFIED;
}

// Ends the run after a fatal error, through the context's hook when set.
[[noreturn]] static void diagnostic_fatal_exit(diagnostic_context *context) {
  if (context->fatal_exit != nullptr)
    context->fatal_exit(context, FATAL_EXIT_CODE);
  std::exit(FATAL_EXIT_CODE);
}

void diagnostic_check_max_errors(diagnostic_context *context, bool flush) {
  if (!context->max_errors)
    return;
  int count = diagnostic_kind_count(context, DK_ERROR) + diagnostic_kind_count(context, DK_SORRY) +
              diagnostic_kind_count(context, DK_WERROR);
  if (count >= context->max_errors) {
    fnotice(stderr, "compilation terminated due to -fmax-errors=%u.\n", (unsigned)context->max_errors);
    if (flush)
      diagnostic_finish(context);
    diagnostic_fatal_exit(context);
  }
}

void diagnostic_action_after_output(diagnostic_context *context, diagnostic_t diag_kind) {
  switch (diag_kind) {
    case DK_DEBUG:
    case DK_NOTE:
    case DK_ANACHRONISM:
    case DK_WARNING:
      break;

    case DK_ERROR:
    case DK_SORRY:
      if (context->abort_on_error)
        real_abort();
      if (context->fatal_errors) {
        fnotice(stderr, "compilation terminated due to -Wfatal-errors.\n");
        diagnostic_finish(context);
        diagnostic_fatal_exit(context);
      }
      break;

    case DK_ICE:
    case DK_ICE_NOBT: {
      backtrace_state *state = nullptr;
      if (diag_kind == DK_ICE)
        state = backtrace_create_state(nullptr, 0, bt_err_callback, nullptr);
      int count = 0;
      if (state != nullptr)
        backtrace_full(state, 2, bt_callback, bt_err_callback, (void *)&count);

      if (context->abort_on_error)
        real_abort();

      fnotice(stderr, "Please submit a full bug report,\nwith preprocessed source if appropriate.\n");
      if (count > 0)
        fnotice(stderr, "Please include the complete backtrace with any bug report.\n");
      fnotice(stderr, "See %s for instructions.\n", bug_report_url);
      std::exit(ICE_EXIT_CODE);
    }

    case DK_FATAL:
      if (context->abort_on_error)
        real_abort();
      diagnostic_finish(context);
      fnotice(stderr, "compilation terminated.\n");
      diagnostic_fatal_exit(context);

    default:
      fancy_abort(__FILE__, __LINE__, __func__);
  }
}

// Reporting was entered again while a message was being reported.
[[noreturn]] static void error_recursion(diagnostic_context *context) {
  if (context->lock < 3)
    pp_newline_and_flush(context->printer);
  fnotice(stderr, "Internal compiler error: Error reporting routines re-entered.\n");
  // Prints the backtrace and the report lines, then exits.
  diagnostic_action_after_output(context, DK_ICE);
  real_abort();
}

// The machine-readable form of a text: quoted, with C escapes.
static void print_escaped_string(pretty_printer *pp, const char *text) {
  pp_character(pp, '"');
  for (const char *ch = text; *ch; ch++) {
    char c = *ch;
    switch (c) {
      case '\\':
        pp_string(pp, "\\\\");
        break;
      case '\t':
        pp_string(pp, "\\t");
        break;
      case '\n':
        pp_string(pp, "\\n");
        break;
      case '"':
        pp_string(pp, "\\\"");
        break;
      default:
        if (ISPRINT(c)) {
          pp_character(pp, c);
        } else {
          unsigned char octal_char = (unsigned char)c;
          pp_character(pp, '\\');
          pp_character(pp, '0' + ((octal_char >> 6) & 7));
          pp_character(pp, '0' + ((octal_char >> 3) & 7));
          pp_character(pp, '0' + (octal_char & 7));
        }
        break;
    }
  }
  pp_character(pp, '"');
}

// XLOC's column among the bytes its file holds, for tools that apply the
// hints to the file: on line 1 of a file that begins with a byte-order
// mark, the preprocessor counts columns from after the mark.  Column 0
// stays 0: it names no column.
static int file_column(const expanded_location &xloc) {
  if (xloc.column <= 0 || xloc.file == nullptr)
    return xloc.column;
  return xloc.column + location_column_offset(xloc.file, xloc.line);
}

static void print_parseable_fixits(pretty_printer *pp, rich_location *richloc) {
  for (unsigned int i = 0; i < richloc->get_num_fixit_hints(); i++) {
    const fixit_hint *hint = richloc->get_fixit_hint((int)i);
    expanded_location start_exploc = expand_location(hint->get_start_loc());
    // A hint with no file (at location 0) has nothing to name.
    if (start_exploc.file == nullptr)
      continue;
    pp_string(pp, "fix-it:");
    print_escaped_string(pp, start_exploc.file);
    // The range is half-open: its end is the location after the text.
    expanded_location next_exploc = expand_location(hint->get_next_loc());
    pp_printf(pp, ":{%i:%i-%i:%i}:", start_exploc.line, file_column(start_exploc), next_exploc.line,
              file_column(next_exploc));
    print_escaped_string(pp, hint->get_string());
    pp_newline(pp);
  }
}

// Appends " [option]" in the kind's colour when the option_name hook
// names the controlling option.
static void print_option_information(diagnostic_context *context, const diagnostic_info *diagnostic,
                                     diagnostic_t orig_diag_kind) {
  if (context->option_name == nullptr)
    return;
  char *option_text = context->option_name(context, diagnostic->option_index, orig_diag_kind, diagnostic->kind);
  if (option_text == nullptr)
    return;
  pretty_printer *pp = context->printer;
  const char *color = diagnostic_get_color_for_kind(diagnostic->kind);
  pp_string(pp, " [");
  pp_string(pp, color ? colorize_start(pp_show_color(pp), color) : "");
  pp_string(pp, option_text);
  pp_string(pp, color ? colorize_stop(pp_show_color(pp)) : "");
  pp_character(pp, ']');
  std::free(option_text);
}

bool diagnostic_report_diagnostic(diagnostic_context *context, diagnostic_info *diagnostic) {
  location_t location = diagnostic->richloc->get_loc();
  diagnostic_t orig_diag_kind = diagnostic->kind;

  // Warnings dropped by -w, and those in system headers.
  if ((diagnostic->kind == DK_WARNING || diagnostic->kind == DK_PEDWARN) &&
      (context->dc_inhibit_warnings || (!context->dc_warn_system_headers && in_system_header_at(location))))
    return false;

  if (diagnostic->kind == DK_PEDWARN) {
    diagnostic->kind = context->pedantic_errors ? DK_ERROR : DK_WARNING;
    orig_diag_kind = diagnostic->kind;
  }

  if (diagnostic->kind == DK_NOTE && context->inhibit_notes_p)
    return false;

  if (context->lock > 0) {
    // One internal error may interrupt a message: what the printer holds
    // goes out first.
    if ((diagnostic->kind == DK_ICE || diagnostic->kind == DK_ICE_NOBT) && context->lock == 1)
      pp_newline_and_flush(context->printer);
    else
      error_recursion(context);
  }

  if (context->warning_as_error_requested && diagnostic->kind == DK_WARNING)
    diagnostic->kind = DK_ERROR;

  if (diagnostic->option_index && diagnostic->option_index != context->opt_permissive) {
    if (!option_enabled_p(context, diagnostic->option_index))
      return false;
    diagnostic_t diag_class = update_effective_level_from_pragmas(context, diagnostic);
    // An index the table does not cover has no command-line state.
    if (diag_class == DK_UNSPECIFIED && diagnostic->option_index >= 0 &&
        diagnostic->option_index < context->n_opts &&
        context->classify_diagnostic[diagnostic->option_index] != DK_UNSPECIFIED)
      diagnostic->kind = context->classify_diagnostic[diagnostic->option_index];
    if (diagnostic->kind == DK_IGNORED)
      return false;
  }

  if (diagnostic->kind != DK_NOTE)
    diagnostic_check_max_errors(context);

  context->lock++;

  if (diagnostic->kind == DK_ICE || diagnostic->kind == DK_ICE_NOBT) {
    // After an error the internal error is most likely its consequence.
    if ((diagnostic_kind_count(context, DK_ERROR) > 0 || diagnostic_kind_count(context, DK_SORRY) > 0) &&
        !context->abort_on_error) {
      expanded_location s = expand_location(location);
      fnotice(stderr, "%s:%d: confused by earlier errors, bailing out\n", s.file ? s.file : progname, s.line);
      std::exit(ICE_EXIT_CODE);
    }
    if (context->internal_error)
      context->internal_error(context, diagnostic->message.format_spec, diagnostic->message.args_ptr);
  }

  if (diagnostic->kind == DK_ERROR && orig_diag_kind == DK_WARNING)
    ++diagnostic_kind_count(context, DK_WERROR);
  else if ((unsigned)diagnostic->kind < DK_LAST_DIAGNOSTIC_KIND)
    ++diagnostic_kind_count(context, diagnostic->kind);

  if (context->diagnostic_group_emission_count == 0 && context->begin_group_cb)
    context->begin_group_cb(context);
  context->diagnostic_group_emission_count++;

  diagnostic->x_data = nullptr;
  diagnostic->message.x_data = &diagnostic->x_data;
  pp_format(context->printer, &diagnostic->message);
  context->begin_diagnostic(context, diagnostic);
  pp_output_formatted_text(context->printer);
  if (context->show_option_requested)
    print_option_information(context, diagnostic, orig_diag_kind);
  context->end_diagnostic(context, diagnostic, orig_diag_kind);
  if (context->parseable_fixits_p) {
    print_parseable_fixits(context->printer, diagnostic->richloc);
    pp_flush(context->printer);
  }
  diagnostic_action_after_output(context, diagnostic->kind);
  diagnostic->x_data = nullptr;

  if (context->edit_context_ptr)
    if (diagnostic->richloc->fixits_can_be_auto_applied_p())
      context->edit_context_ptr->add_fixits(diagnostic->richloc);

  context->lock--;
  return true;
}

const char *trim_filename_against(const char *name, const char *own) {
  const char *p = name;
  const char *q = own;
  // Skip any leading "../" in either path.
  while (p[0] == '.' && p[1] == '.' && p[2] == '/')
    p += 3;
  while (q[0] == '.' && q[1] == '.' && q[2] == '/')
    q += 3;
  // Skip what the two have in common, then go back to the start of that
  // path component.
  while (*p == *q && *p != 0 && *q != 0)
    p++, q++;
  while (p > name && p[-1] != '/')
    p--;
  return p;
}

const char *trim_filename(const char *name) { return trim_filename_against(name, this_file); }

void fancy_abort(const char *file, int line, const char *function) {
  internal_error("in %s, at %s:%d", function, trim_filename(file), line);
}

int bt_callback(void *data, std::uintptr_t pc, const char *filename, int lineno, const char *function) {
  int *pcount = (int *)data;

  // A frame about which nothing is known is not shown.
  if (filename == nullptr && function == nullptr)
    return 0;

  // The frames of the reporting code itself come first; leave them out.
  if (*pcount == 0 && filename != nullptr && std::strcmp(lbasename(filename), lbasename(this_file)) == 0)
    return 0;

  if (*pcount >= 20)
    return 1;
  ++*pcount;

  char *alc = nullptr;
  if (function != nullptr) {
    char *str = cplus_demangle_v3(function, DEMANGLE_OPT_PARAMS | DEMANGLE_OPT_VERBOSE | 0x2 | zub_v3_demangling);
    if (str != nullptr) {
      alc = str;
      function = str;
    }
    for (const char *stop : bt_stop) {
      std::size_t len = std::strlen(stop);
      if (std::strncmp(function, stop, len) == 0 && (function[len] == '\0' || function[len] == '(')) {
        std::free(alc);
        // The frames beyond are of the program's start-up.
        return 1;
      }
    }
  }

  std::fprintf(stderr, "0x%lx %s\n\t%s:%d\n", (unsigned long)pc, function == nullptr ? "???" : function,
               filename == nullptr ? "???" : filename, lineno);
  std::free(alc);
  return 0;
}

void bt_err_callback(void *, const char *msg, int errnum) {
  // No debugging information: nothing useful to say.
  if (errnum < 0)
    return;
  fnotice(stderr, "%s%s%s\n", msg, errnum == 0 ? "" : ": ", errnum == 0 ? "" : xstrerror(errnum));
}

// ---------------------------------------------------------------------------
// Front ends.

auto_diagnostic_group::auto_diagnostic_group() { global_dc->diagnostic_group_nesting_depth++; }

auto_diagnostic_group::~auto_diagnostic_group() {
  if (--global_dc->diagnostic_group_nesting_depth == 0) {
    if (global_dc->diagnostic_group_emission_count > 0 && global_dc->end_group_cb)
      global_dc->end_group_cb(global_dc);
    global_dc->diagnostic_group_emission_count = 0;
  }
}

bool diagnostic_impl(rich_location *richloc, int opt, const char *gmsgid, va_list *ap, diagnostic_t kind) {
  diagnostic_info diagnostic;
  if (kind == DK_PERMERROR) {
    diagnostic_set_info(&diagnostic, gmsgid, ap, richloc, global_dc->permissive ? DK_WARNING : DK_ERROR);
    diagnostic.option_index = global_dc->opt_permissive;
  } else {
    diagnostic_set_info(&diagnostic, gmsgid, ap, richloc, kind);
    if (kind == DK_WARNING || kind == DK_PEDWARN)
      diagnostic.option_index = opt;
  }
  return diagnostic_report_diagnostic(global_dc, &diagnostic);
}

bool diagnostic_n_impl(rich_location *richloc, int opt, unsigned long n, const char *singular_gmsgid,
                       const char *plural_gmsgid, va_list *ap, diagnostic_t kind) {
  diagnostic_info diagnostic;
  diagnostic_set_info_translated(&diagnostic, fake_ngettext(singular_gmsgid, plural_gmsgid, n), ap, richloc, kind);
  if (kind == DK_WARNING)
    diagnostic.option_index = opt;
  return diagnostic_report_diagnostic(global_dc, &diagnostic);
}

bool emit_diagnostic(diagnostic_t kind, location_t location, int opt, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, location);
  bool ret = diagnostic_impl(&richloc, opt, gmsgid, &ap, kind);
  va_end(ap);
  return ret;
}

bool emit_diagnostic(diagnostic_t kind, rich_location *richloc, int opt, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  bool ret = diagnostic_impl(richloc, opt, gmsgid, &ap, kind);
  va_end(ap);
  return ret;
}

bool emit_diagnostic_valist(diagnostic_t kind, location_t location, int opt, const char *gmsgid, va_list *ap) {
  rich_location richloc(line_table, location);
  return diagnostic_impl(&richloc, opt, gmsgid, ap, kind);
}

void inform(location_t location, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, location);
  diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_NOTE);
  va_end(ap);
}

void inform(rich_location *richloc, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  diagnostic_impl(richloc, -1, gmsgid, &ap, DK_NOTE);
  va_end(ap);
}

void inform_n(location_t location, unsigned long n, const char *singular_gmsgid, const char *plural_gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, plural_gmsgid);
  rich_location richloc(line_table, location);
  diagnostic_n_impl(&richloc, -1, n, singular_gmsgid, plural_gmsgid, &ap, DK_NOTE);
  va_end(ap);
}

bool warning(int opt, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, input_location);
  bool ret = diagnostic_impl(&richloc, opt, gmsgid, &ap, DK_WARNING);
  va_end(ap);
  return ret;
}

bool warning_at(location_t location, int opt, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, location);
  bool ret = diagnostic_impl(&richloc, opt, gmsgid, &ap, DK_WARNING);
  va_end(ap);
  return ret;
}

bool warning_at(rich_location *richloc, int opt, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  bool ret = diagnostic_impl(richloc, opt, gmsgid, &ap, DK_WARNING);
  va_end(ap);
  return ret;
}

bool warning_n(rich_location *richloc, int opt, unsigned long n, const char *singular_gmsgid,
               const char *plural_gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, plural_gmsgid);
  bool ret = diagnostic_n_impl(richloc, opt, n, singular_gmsgid, plural_gmsgid, &ap, DK_WARNING);
  va_end(ap);
  return ret;
}

bool warning_n(location_t location, int opt, unsigned long n, const char *singular_gmsgid,
               const char *plural_gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, plural_gmsgid);
  rich_location richloc(line_table, location);
  bool ret = diagnostic_n_impl(&richloc, opt, n, singular_gmsgid, plural_gmsgid, &ap, DK_WARNING);
  va_end(ap);
  return ret;
}

bool pedwarn(location_t location, int opt, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, location);
  bool ret = diagnostic_impl(&richloc, opt, gmsgid, &ap, DK_PEDWARN);
  va_end(ap);
  return ret;
}

bool pedwarn(rich_location *richloc, int opt, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  bool ret = diagnostic_impl(richloc, opt, gmsgid, &ap, DK_PEDWARN);
  va_end(ap);
  return ret;
}

bool permerror(location_t location, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, location);
  bool ret = diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_PERMERROR);
  va_end(ap);
  return ret;
}

bool permerror(rich_location *richloc, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  bool ret = diagnostic_impl(richloc, -1, gmsgid, &ap, DK_PERMERROR);
  va_end(ap);
  return ret;
}

void error(const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, input_location);
  diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_ERROR);
  va_end(ap);
}

void error_n(location_t location, unsigned long n, const char *singular_gmsgid, const char *plural_gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, plural_gmsgid);
  rich_location richloc(line_table, location);
  diagnostic_n_impl(&richloc, -1, n, singular_gmsgid, plural_gmsgid, &ap, DK_ERROR);
  va_end(ap);
}

void error_at(location_t loc, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, loc);
  diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_ERROR);
  va_end(ap);
}

void error_at(rich_location *richloc, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  diagnostic_impl(richloc, -1, gmsgid, &ap, DK_ERROR);
  va_end(ap);
}

void sorry(const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, input_location);
  diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_SORRY);
  va_end(ap);
}

void sorry_at(location_t loc, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, loc);
  diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_SORRY);
  va_end(ap);
}

bool seen_error() {
  return diagnostic_kind_count(global_dc, DK_ERROR) || diagnostic_kind_count(global_dc, DK_SORRY);
}

void fatal_error(location_t loc, const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, loc);
  diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_FATAL);
  va_end(ap);
  // The report ends the run; reaching here is a fault.
  fancy_abort(__FILE__, __LINE__, __func__);
}

void internal_error(const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, input_location);
  diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_ICE);
  va_end(ap);
  real_abort();
}

void internal_error_no_backtrace(const char *gmsgid, ...) {
  auto_diagnostic_group d;
  va_list ap;
  va_start(ap, gmsgid);
  rich_location richloc(line_table, input_location);
  diagnostic_impl(&richloc, -1, gmsgid, &ap, DK_ICE_NOBT);
  va_end(ap);
  real_abort();
}

void diagnostic_append_note(diagnostic_context *context, location_t location, const char *gmsgid, ...) {
  diagnostic_info diagnostic;
  va_list ap;
  rich_location richloc(line_table, location);
  va_start(ap, gmsgid);
  diagnostic_set_info(&diagnostic, gmsgid, &ap, &richloc, DK_NOTE);
  if (context->inhibit_notes_p) {
    va_end(ap);
    return;
  }
  char *saved_prefix = pp_take_prefix(context->printer);
  pp_set_prefix(context->printer, diagnostic_build_prefix(context, &diagnostic));
  pp_format(context->printer, &diagnostic.message);
  pp_output_formatted_text(context->printer);
  pp_destroy_prefix(context->printer);
  pp_set_prefix(context->printer, saved_prefix);
  diagnostic_show_locus(context, &richloc, DK_NOTE);
  va_end(ap);
}

void verbatim(const char *gmsgid, ...) {
  text_info text;
  text.err_no = errno;
  va_list ap;
  va_start(ap, gmsgid);
  text.args_ptr = &ap;
  text.format_spec = gmsgid;
  text.x_data = nullptr;
  text.m_richloc = nullptr;
  pp_format_verbatim(global_dc->printer, &text);
  pp_newline_and_flush(global_dc->printer);
  va_end(ap);
}

void fnotice(FILE *file, const char *cmsgid, ...) {
  va_list ap;
  va_start(ap, cmsgid);
  std::vfprintf(file, cmsgid, ap);
  va_end(ap);
}
