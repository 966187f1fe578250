#include "diagnostics/diagnostic-show-locus.h"

void diagnostic_show_locus(diagnostic_context *context, rich_location *richloc, diagnostic_t) {
  pp_newline(context->printer);

  location_t loc = richloc->get_loc();
  if (!context->show_caret)
    return;
  // The unknown and the built-in location have no source.
  if (loc <= BUILTINS_LOCATION)
    return;
  // The same location twice in a row is quoted once, unless it brings
  // fix-it hints.
  if (loc == context->last_location && richloc->get_num_fixit_hints() == 0)
    return;
  context->last_location = loc;

  // Quoting a real source line needs the line maps and the file cache.
  fancy_abort(__FILE__, __LINE__, __func__);
}
