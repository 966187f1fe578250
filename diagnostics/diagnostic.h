// The diagnostic context and the reporting front ends: every error,
// warning, note, fatal and internal error of the process goes through the
// one path here, which filters, reclassifies, counts, prefixes, formats and
// prints it, and ends the run where a limit or the message's kind says so.
#ifndef XOL_DIAGNOSTICS_DIAGNOSTIC_H
#define XOL_DIAGNOSTICS_DIAGNOSTIC_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "diagnostics/line-map.h"
#include "diagnostics/pretty-print.h"

#ifndef FATAL_EXIT_CODE
#define FATAL_EXIT_CODE 1
#endif
#ifndef ICE_EXIT_CODE
#define ICE_EXIT_CODE 4
#endif

enum diagnostic_t {
#define DEFINE_DIAGNOSTIC_KIND(K, msgid, color) K,
#include "diagnostics/diagnostic.def"
#undef DEFINE_DIAGNOSTIC_KIND
  DK_LAST_DIAGNOSTIC_KIND,
  // A marker in the classification history.
  DK_POP
};

// One message in flight.
struct diagnostic_info {
  text_info message;
  rich_location *richloc;
  void *x_data;
  diagnostic_t kind;
  int option_index;  // 0: no controlling option
};

// A located reclassification; for DK_POP, OPTION is the history index to
// resume from.
struct diagnostic_classification_change_t {
  location_t location;
  int option;
  diagnostic_t kind;
};

struct diagnostic_context;
class edit_context;

typedef void (*diagnostic_starter_fn)(diagnostic_context *, diagnostic_info *);
typedef void (*diagnostic_start_span_fn)(diagnostic_context *, expanded_location);
typedef void (*diagnostic_finalizer_fn)(diagnostic_context *, diagnostic_info *, diagnostic_t);

struct diagnostic_context {
  pretty_printer *printer;
  int diagnostic_count[DK_LAST_DIAGNOSTIC_KIND];
  bool warning_as_error_requested;
  int n_opts;
  diagnostic_t *classify_diagnostic;
  diagnostic_classification_change_t *classification_history;
  int n_classification_history;
  int *push_list;
  int n_push;
  bool show_caret;
  int caret_max_width;
  char caret_chars[3];
  bool show_option_requested;
  bool abort_on_error;
  bool show_column;
  bool pedantic_errors;
  bool permissive;
  int opt_permissive;
  bool fatal_errors;
  bool dc_inhibit_warnings;
  bool dc_warn_system_headers;
  int max_errors;
  diagnostic_starter_fn begin_diagnostic;
  diagnostic_start_span_fn start_span;
  diagnostic_finalizer_fn end_diagnostic;
  void (*internal_error)(diagnostic_context *, const char *, va_list *);
  int (*option_enabled)(int, void *);
  void *option_state;
  char *(*option_name)(diagnostic_context *, int, diagnostic_t, diagnostic_t);
  void *x_data;
  location_t last_location;
  // The column override last_location was quoted with: the same location
  // at another column is another place, and is quoted again.
  int last_column_override;
  const line_map_ordinary *last_module;
  int lock;
  bool inhibit_notes_p;
  bool colorize_source_p;
  bool show_labels_p;
  bool show_line_numbers_p;
  int min_margin_width;
  bool show_ruler_p;
  bool parseable_fixits_p;
  edit_context *edit_context_ptr;
  int diagnostic_group_nesting_depth;
  int diagnostic_group_emission_count;
  void (*begin_group_cb)(diagnostic_context *);
  void (*end_group_cb)(diagnostic_context *);
  void (*final_cb)(diagnostic_context *);
  // Called with the exit status in place of exit() when a fatal error,
  // -Wfatal-errors or the error limit ends the run; when it returns, the
  // process exits as usual.  Fuzzers and tests use it to get control back.
  void (*fatal_exit)(diagnostic_context *, int status);
};

extern diagnostic_context global_diagnostic_context;
extern diagnostic_context *global_dc;

// The program name used in prefixes and summary lines.
extern const char *progname;

// The address in "See %s for instructions.", fixed when the program is
// built.
extern const char bug_report_url[];

// Function names at which an internal-error backtrace stops.
extern const char *const bt_stop[4];

inline int &diagnostic_kind_count(diagnostic_context *dc, diagnostic_t kind) {
  return dc->diagnostic_count[kind];
}

// ---------------------------------------------------------------------------
// Front ends.  The option argument is the controlling option's index (0 for
// none).

void error(const char *gmsgid, ...);
void error_at(location_t loc, const char *gmsgid, ...);
void error_at(rich_location *richloc, const char *gmsgid, ...);
void error_n(location_t loc, unsigned long n, const char *singular_gmsgid, const char *plural_gmsgid, ...);
bool warning(int opt, const char *gmsgid, ...);
bool warning_at(location_t loc, int opt, const char *gmsgid, ...);
bool warning_at(rich_location *richloc, int opt, const char *gmsgid, ...);
bool warning_n(location_t loc, int opt, unsigned long n, const char *singular_gmsgid,
               const char *plural_gmsgid, ...);
bool warning_n(rich_location *richloc, int opt, unsigned long n, const char *singular_gmsgid,
               const char *plural_gmsgid, ...);
bool pedwarn(location_t loc, int opt, const char *gmsgid, ...);
bool pedwarn(rich_location *richloc, int opt, const char *gmsgid, ...);
bool permerror(location_t loc, const char *gmsgid, ...);
bool permerror(rich_location *richloc, const char *gmsgid, ...);
void inform(location_t loc, const char *gmsgid, ...);
void inform(rich_location *richloc, const char *gmsgid, ...);
void inform_n(location_t loc, unsigned long n, const char *singular_gmsgid, const char *plural_gmsgid, ...);
void sorry(const char *gmsgid, ...);
void sorry_at(location_t loc, const char *gmsgid, ...);
[[noreturn]] void fatal_error(location_t loc, const char *gmsgid, ...);
[[noreturn]] void internal_error(const char *gmsgid, ...);
[[noreturn]] void internal_error_no_backtrace(const char *gmsgid, ...);
bool emit_diagnostic(diagnostic_t kind, location_t location, int opt, const char *gmsgid, ...);
bool emit_diagnostic(diagnostic_t kind, rich_location *richloc, int opt, const char *gmsgid, ...);
bool emit_diagnostic_valist(diagnostic_t kind, location_t location, int opt, const char *gmsgid, va_list *ap);

// Formats on the global printer without prefix, then a newline.
void verbatim(const char *gmsgid, ...);
// vfprintf of the format to FILE, nothing else.
void fnotice(FILE *file, const char *cmsgid, ...) __attribute__((format(printf, 2, 3)));
// Whether an error or a sorry was reported (promoted warnings do not count).
bool seen_error();

// Reports a failed internal consistency check at FILE:LINE in FUNCTION.
[[noreturn]] void fancy_abort(const char *file, int line, const char *function);

// ---------------------------------------------------------------------------
// The context.

void diagnostic_initialize(diagnostic_context *context, int n_opts);
void diagnostic_color_init(diagnostic_context *context, int value = -1);
void diagnostic_set_caret_max_width(diagnostic_context *context, int value);
void diagnostic_finish(diagnostic_context *context);

void diagnostic_set_info(diagnostic_info *diagnostic, const char *gmsgid, va_list *args,
                         rich_location *richloc, diagnostic_t kind);
void diagnostic_set_info_translated(diagnostic_info *diagnostic, const char *msg, va_list *args,
                                    rich_location *richloc, diagnostic_t kind);
bool diagnostic_report_diagnostic(diagnostic_context *context, diagnostic_info *diagnostic);
bool diagnostic_impl(rich_location *richloc, int opt, const char *gmsgid, va_list *ap, diagnostic_t kind);
bool diagnostic_n_impl(rich_location *richloc, int opt, unsigned long n, const char *singular_gmsgid,
                       const char *plural_gmsgid, va_list *ap, diagnostic_t kind);

char *diagnostic_build_prefix(diagnostic_context *context, const diagnostic_info *diagnostic);
char *diagnostic_get_location_text(diagnostic_context *context, expanded_location s);
const char *diagnostic_get_color_for_kind(diagnostic_t kind);
void default_diagnostic_starter(diagnostic_context *context, diagnostic_info *diagnostic);
void default_diagnostic_start_span_fn(diagnostic_context *context, expanded_location exploc);
void default_diagnostic_finalizer(diagnostic_context *context, diagnostic_info *diagnostic, diagnostic_t orig_kind);
void default_diagnostic_final_cb(diagnostic_context *context);

diagnostic_t diagnostic_classify_diagnostic(diagnostic_context *context, int option_index, diagnostic_t new_kind,
                                            location_t where);
void diagnostic_push_diagnostics(diagnostic_context *context, location_t where);
void diagnostic_pop_diagnostics(diagnostic_context *context, location_t where);
void diagnostic_append_note(diagnostic_context *context, location_t location, const char *gmsgid, ...);

void diagnostic_report_current_module(diagnostic_context *context, location_t where);
void diagnostic_check_max_errors(diagnostic_context *context, bool flush = false);
void diagnostic_action_after_output(diagnostic_context *context, diagnostic_t diag_kind);

char *build_message_string(const char *msg, ...) __attribute__((format(printf, 1, 2)));
char *file_name_as_prefix(diagnostic_context *context, const char *f);
int num_digits(int value);

// PATH without the leading part it shares with this unit's own source path.
const char *trim_filename(const char *name);
// The same against THIS_FILE instead of the unit's own path.
const char *trim_filename_against(const char *name, const char *this_file);

// Columns of the terminal: COLUMNS, else the size of the terminal on
// standard input, else INT_MAX.
int get_terminal_width();

// The frame and error callbacks given to the backtrace reader; DATA points
// to the count of printed frames.
int bt_callback(void *data, std::uintptr_t pc, const char *filename, int lineno, const char *function);
void bt_err_callback(void *data, const char *msg, int errnum);

// Opens a group of related messages for its lifetime.
class auto_diagnostic_group {
 public:
  auto_diagnostic_group();
  ~auto_diagnostic_group();
  auto_diagnostic_group(const auto_diagnostic_group &) = delete;
  auto_diagnostic_group &operator=(const auto_diagnostic_group &) = delete;
};

#endif
