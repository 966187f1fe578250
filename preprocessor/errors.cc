// The library's diagnostic layer: every message goes to the host's
// diagnostic hook with a level, a reason and a rich location; the library
// prints nothing itself.
#include <cerrno>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/xstrerror.h"

// A message needs the host's hook; reaching here without one is a fault of
// the host's set-up, on every path alike.
static void require_diagnostic_hook(cpp_reader *pfile) {
  // __LINE__ and __func__ name this helper, so the abort message shows that the hook was missing
  // but not which message was being given.
  if (pfile->cb.diagnostic == nullptr)
    fancy_abort(__FILE__, __LINE__, __func__);
}

// Last step of the other paths. The format and its argument list go to the hook unexpanded, and
// the hook's answer comes back as the result. The list travels by pointer: the hook reads it, and
// the public function that started it ends it.
static bool diagnostic_at(cpp_reader *pfile, cpp_diagnostic_level level, cpp_warning_reason reason,
                          rich_location *richloc, const char *msgid, va_list *ap) {
  require_diagnostic_hook(pfile);
  return pfile->cb.diagnostic(pfile, level, reason, richloc, msgid, ap);
}

// The location of a message that names none: in traditional mode the
// directive's line or the highest line; otherwise the token lexed last,
// which does not exist when the current token is its run's first.
static location_t current_location(cpp_reader *pfile) {
  if (CPP_OPTION(pfile, traditional)) {
    if (pfile->state.in_directive)
      return pfile->directive_line;
    return pfile->line_table->highest_line;
  }
  // The slot at index -1 holds the token just read; at the base of a run that index would fall in
  // front of the array, so location 0 is used.
  if (pfile->cur_token == pfile->cur_run->base)
    return 0;
  return pfile->cur_token[-1].src_loc;
}

static bool diagnostic(cpp_reader *pfile, cpp_diagnostic_level level, cpp_warning_reason reason, const char *msgid,
                       va_list *ap) {
  // Tested here although diagnostic_at tests again: with no hook the abort comes before the
  // reader's token run and line table are read.
  require_diagnostic_hook(pfile);
  rich_location richloc(pfile->line_table, current_location(pfile));
  return diagnostic_at(pfile, level, reason, &richloc, msgid, ap);
}

// Variant for a caller that knows the place. It builds the rich location itself and then joins the
// common path in diagnostic_at.
static bool diagnostic_with_line(cpp_reader *pfile, cpp_diagnostic_level level, cpp_warning_reason reason,
                                 location_t src_loc, unsigned int column, const char *msgid, va_list *ap) {
  require_diagnostic_hook(pfile);
  rich_location richloc(pfile->line_table, src_loc);
  // Column 0 means that the caller has none to give, so the one encoded in src_loc stands; a
  // column of 12 replaces it.
  if (column != 0)
    richloc.override_column((int)column);
  return diagnostic_at(pfile, level, reason, &richloc, msgid, ap);
}

// The result is held in a variable because va_end has to run before the function returns; the
// other variadic functions here keep the same order. Errors carry CPP_W_NONE, since no warning
// option governs them.
bool cpp_error(cpp_reader *pfile, cpp_diagnostic_level level, const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic(pfile, level, CPP_W_NONE, msgid, &ap);
  va_end(ap);
  return ret;
}

bool cpp_warning(cpp_reader *pfile, cpp_warning_reason reason, const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic(pfile, CPP_DL_WARNING, reason, msgid, &ap);
  va_end(ap);
  return ret;
}

bool cpp_pedwarning(cpp_reader *pfile, cpp_warning_reason reason, const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic(pfile, CPP_DL_PEDWARN, reason, msgid, &ap);
  va_end(ap);
  return ret;
}

bool cpp_warning_syshdr(cpp_reader *pfile, cpp_warning_reason reason, const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic(pfile, CPP_DL_WARNING_SYSHDR, reason, msgid, &ap);
  va_end(ap);
  return ret;
}

bool cpp_error_with_line(cpp_reader *pfile, cpp_diagnostic_level level, location_t src_loc, unsigned int column,
                         const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic_with_line(pfile, level, CPP_W_NONE, src_loc, column, msgid, &ap);
  va_end(ap);
  return ret;
}

bool cpp_warning_with_line(cpp_reader *pfile, cpp_warning_reason reason, location_t src_loc, unsigned int column,
                           const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic_with_line(pfile, CPP_DL_WARNING, reason, src_loc, column, msgid, &ap);
  va_end(ap);
  return ret;
}

bool cpp_pedwarning_with_line(cpp_reader *pfile, cpp_warning_reason reason, location_t src_loc, unsigned int column,
                              const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic_with_line(pfile, CPP_DL_PEDWARN, reason, src_loc, column, msgid, &ap);
  va_end(ap);
  return ret;
}

bool cpp_warning_with_line_syshdr(cpp_reader *pfile, cpp_warning_reason reason, location_t src_loc, unsigned int column,
                                  const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic_with_line(pfile, CPP_DL_WARNING_SYSHDR, reason, src_loc, column, msgid, &ap);
  va_end(ap);
  return ret;
}

// Passes column 0, so the message keeps the column that src_loc already has.
bool cpp_error_at(cpp_reader *pfile, cpp_diagnostic_level level, location_t src_loc, const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic_with_line(pfile, level, CPP_W_NONE, src_loc, 0, msgid, &ap);
  va_end(ap);
  return ret;
}

// Hands over the caller's rich location as it stands, without building a new one; it must stay
// alive until the call returns.
bool cpp_error_at(cpp_reader *pfile, cpp_diagnostic_level level, rich_location *richloc, const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  bool ret = diagnostic_at(pfile, level, CPP_W_NONE, richloc, msgid, &ap);
  va_end(ap);
  return ret;
}

// errno is read while the arguments are evaluated, before diagnostic code runs that could change
// it. A caller must likewise make no library call between the failure and this one. msgid is an
// argument of "%s: %s", so a percent sign in it is printed, not expanded.
bool cpp_errno(cpp_reader *pfile, cpp_diagnostic_level level, const char *msgid) {
  return cpp_error(pfile, level, "%s: %s", msgid, xstrerror(errno));
}

bool cpp_errno_filename(cpp_reader *pfile, cpp_diagnostic_level level, const char *filename, location_t loc) {
  // An empty name stands for standard output, which has no file name to show.
  if (filename[0] == '\0')
    filename = "stdout";
  return cpp_error_at(pfile, level, loc, "%s: %s", filename, xstrerror(errno));
}
