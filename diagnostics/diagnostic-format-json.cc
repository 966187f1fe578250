#include "diagnostics/diagnostic-format-json.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/input.h"
#include "diagnostics/json.h"
#include "support/xstrdup.h"

// The array of top-level diagnostics; the first diagnostic of the open
// group and its "children".
static json::array *toplevel_array;
static json::object *cur_group;
static json::array *cur_children_array;

static const char *const json_kind_text[] = {
#define DEFINE_DIAGNOSTIC_KIND(K, T, C) (T),
#include "diagnostics/diagnostic.def"
#undef DEFINE_DIAGNOSTIC_KIND
    "must-not-happen"};

static void json_begin_diagnostic(diagnostic_context *, diagnostic_info *) {
  // No prefix: the message text goes into the object alone.
}

static void json_begin_group(diagnostic_context *) {}

static void json_end_group(diagnostic_context *) {
  cur_group = nullptr;
  cur_children_array = nullptr;
}

// COLUMN_OVERRIDE, when non-zero, replaces the location's column.
static json::object *json_from_expanded_location(location_t loc, int column_override = 0) {
  expanded_location exploc = expand_location(loc);
  if (column_override != 0)
    exploc.column = column_override;
  json::object *result = new json::object();
  // Location 0 has no file.
  if (exploc.file)
    result->set("file", new json::string(exploc.file));
  result->set("line", new json::number(exploc.line));
  result->set("column", new json::number(exploc.column));
  return result;
}

// COLUMN_OVERRIDE is the rich location's, which applies to range 0 alone.
static json::object *json_from_location_range(const location_range *loc_range, unsigned range_idx,
                                              int column_override) {
  location_t caret_loc = get_pure_location(loc_range->m_loc);
  if (caret_loc == UNKNOWN_LOCATION)
    return nullptr;

  location_t start_loc = get_start(loc_range->m_loc);
  location_t finish_loc = get_finish(loc_range->m_loc);
  // An overridden column is the point the message is about, as in its text
  // form: the caret is there, and the range around another column is left
  // out.
  if (range_idx != 0)
    column_override = 0;
  if (column_override != 0)
    start_loc = finish_loc = caret_loc;

  json::object *result = new json::object();
  result->set("caret", json_from_expanded_location(caret_loc, column_override));
  if (start_loc != caret_loc)
    result->set("start", json_from_expanded_location(start_loc));
  if (finish_loc != caret_loc)
    result->set("finish", json_from_expanded_location(finish_loc));

  if (loc_range->m_label) {
    label_text text = loc_range->m_label->get_text(range_idx);
    if (text.m_buffer)
      result->set("label", new json::string(text.m_buffer));
    text.maybe_free();
  }
  return result;
}

static json::object *json_from_fixit_hint(const fixit_hint *hint) {
  json::object *fixit_obj = new json::object();
  fixit_obj->set("start", json_from_expanded_location(hint->get_start_loc()));
  fixit_obj->set("next", json_from_expanded_location(hint->get_next_loc()));
  fixit_obj->set("string", new json::string(hint->get_string()));
  return fixit_obj;
}

static void json_end_diagnostic(diagnostic_context *context, diagnostic_info *diagnostic,
                                diagnostic_t orig_diag_kind) {
  json::object *diag_obj = new json::object();

  // The kind is its prefix text without the ": ".
  {
    unsigned k = (unsigned)diagnostic->kind;
    const char *kind_text = json_kind_text[k < DK_LAST_DIAGNOSTIC_KIND ? k : DK_LAST_DIAGNOSTIC_KIND];
    char *rstrip = xstrdup(kind_text);
    std::size_t len = std::strlen(rstrip);
    if (len >= 2 && rstrip[len - 2] == ':' && rstrip[len - 1] == ' ')
      rstrip[len - 2] = '\0';
    diag_obj->set("kind", new json::string(rstrip));
    std::free(rstrip);
  }

  // The message leaves the printer: nothing of it reaches the stream.
  const char *text = pp_formatted_text(context->printer);
  diag_obj->set("message", new json::string(text));
  pp_clear_output_area(context->printer);

  if (context->option_name) {
    char *option_text = context->option_name(context, diagnostic->option_index, orig_diag_kind, diagnostic->kind);
    if (option_text) {
      diag_obj->set("option", new json::string(option_text));
      std::free(option_text);
    }
  }

  // Later diagnostics of the same group become children of its first.
  if (cur_group) {
    cur_children_array->append(diag_obj);
  } else {
    toplevel_array->append(diag_obj);
    cur_group = diag_obj;
    cur_children_array = new json::array();
    diag_obj->set("children", cur_children_array);
  }

  const rich_location *richloc = diagnostic->richloc;
  json::array *loc_array = new json::array();
  diag_obj->set("locations", loc_array);
  for (unsigned int i = 0; i < richloc->get_num_locations(); i++) {
    json::object *loc_obj = json_from_location_range(richloc->get_range(i), i, richloc->get_column_override());
    if (loc_obj)
      loc_array->append(loc_obj);
  }

  if (richloc->get_num_fixit_hints()) {
    json::array *fixit_array = new json::array();
    diag_obj->set("fixits", fixit_array);
    for (unsigned int i = 0; i < richloc->get_num_fixit_hints(); i++)
      fixit_array->append(json_from_fixit_hint(richloc->get_fixit_hint((int)i)));
  }
}

static void json_final_cb(diagnostic_context *context) {
  if (toplevel_array) {
    toplevel_array->dump(stderr);
    std::fprintf(stderr, "\n");
    delete toplevel_array;
    toplevel_array = nullptr;
  }
  cur_group = nullptr;
  cur_children_array = nullptr;

  // The array is written; a message issued after this is printed as text.
  context->begin_diagnostic = default_diagnostic_starter;
  context->end_diagnostic = default_diagnostic_finalizer;
  context->begin_group_cb = nullptr;
  context->end_group_cb = nullptr;
}

static void diagnostic_output_format_init_json(diagnostic_context *context) {
  if (!toplevel_array)
    toplevel_array = new json::array();

  context->begin_diagnostic = json_begin_diagnostic;
  context->end_diagnostic = json_end_diagnostic;
  context->begin_group_cb = json_begin_group;
  context->end_group_cb = json_end_group;
  context->final_cb = json_final_cb;

  context->show_option_requested = false;
  pp_show_color(context->printer) = false;
}

void diagnostic_output_format_init(diagnostic_context *context, enum diagnostics_output_format format) {
  switch (format) {
    case DIAGNOSTICS_OUTPUT_FORMAT_TEXT:
      break;
    case DIAGNOSTICS_OUTPUT_FORMAT_JSON:
      diagnostic_output_format_init_json(context);
      break;
  }
}
