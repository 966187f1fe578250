// The layout engine of source quotation.  One `layout` lives for one call
// of diagnostic_show_locus (or one add_location_if_nearby): it gathers the
// ranges and fix-it hints of a rich location that lie in the primary
// location's file, groups their lines into spans, and prints each line with
// its annotation, label and fix-it rows.  Columns are bytes.
#include "diagnostics/diagnostic-show-locus.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic-color.h"
#include "diagnostics/input.h"
#include "support/vec.h"
#include "support/xmalloc.h"

namespace {

// Columns kept between the caret and the right edge when a long line is
// shifted left.
const int caret_right_margin = 10;

// Colorizer states besides the ranges' own (0, 1, 2, ...).
const int STATE_NORMAL_TEXT = -1;
const int STATE_FIXIT_INSERT = -2;
const int STATE_FIXIT_DELETE = -3;

struct layout_point {
  linenum_type m_line;
  int m_column;
};

struct layout_range {
  layout_point m_start;
  layout_point m_finish;
  enum range_display_kind m_range_display_kind;
  layout_point m_caret;
  unsigned m_original_idx;  // index of the range in the rich location
  const range_label *m_label;
};

// Inclusive.
struct line_span {
  linenum_type m_first_line;
  linenum_type m_last_line;
};

struct point_state {
  int range_idx;
  bool draw_caret_p;
};

// The first and last columns of a line holding a non-blank (INT_MAX and 0
// for a blank line).
struct line_bounds {
  int m_first_non_ws;
  int m_last_non_ws;
};

struct line_label {
  int m_state_idx;  // the range's index in the layout
  int m_column;
  label_text m_text;
  std::size_t m_length;
  int m_label_line;
};

// Inclusive.
struct column_range {
  int start;
  int finish;
};

// One printed fix-it (or several merged ones) of a line.  Invariant:
// M_TEXT holds M_LEN bytes and a NUL in M_ALLOC_SZ bytes.
struct correction {
  column_range m_affected_columns;
  column_range m_printed_columns;
  char *m_text;
  std::size_t m_len;
  std::size_t m_alloc_sz;
};

struct line_corrections {
  const char *m_filename;
  linenum_type m_row;
  auto_vec<correction *> m_corrections;
};

// Colour sequences, taken once; M_CURRENT_STATE is what the printer was
// last switched to.
struct colorizer {
  diagnostic_context *m_context;
  diagnostic_t m_diagnostic_kind;
  int m_current_state;
  const char *m_range1;
  const char *m_range2;
  const char *m_fixit_insert;
  const char *m_fixit_delete;
  const char *m_stop_color;
};

struct layout {
  diagnostic_context *m_context;
  pretty_printer *m_pp;
  location_t m_primary_loc;
  expanded_location m_exploc;
  colorizer m_colorizer;
  bool m_colorize_source_p;
  bool m_show_labels_p;
  bool m_show_line_numbers_p;
  auto_vec<layout_range> m_layout_ranges;
  auto_vec<const fixit_hint *> m_fixit_hints;
  auto_vec<line_span> m_line_spans;
  int m_linenum_width;
  int m_x_offset;
};

}  // namespace

// ---------------------------------------------------------------------------
// Colours.

static void colorizer_init(colorizer *c, diagnostic_context *context, diagnostic_t kind) {
  bool show = pp_show_color(context->printer);
  c->m_context = context;
  c->m_diagnostic_kind = kind;
  c->m_current_state = STATE_NORMAL_TEXT;
  c->m_range1 = colorize_start(show, "range1");
  c->m_range2 = colorize_start(show, "range2");
  c->m_fixit_insert = colorize_start(show, "fixit-insert");
  c->m_fixit_delete = colorize_start(show, "fixit-delete");
  c->m_stop_color = colorize_stop(show);
}

static void colorizer_begin_state(colorizer *c, int state) {
  pretty_printer *pp = c->m_context->printer;
  switch (state) {
    case STATE_NORMAL_TEXT:
      break;
    case STATE_FIXIT_INSERT:
      pp_string(pp, c->m_fixit_insert);
      break;
    case STATE_FIXIT_DELETE:
      pp_string(pp, c->m_fixit_delete);
      break;
    case 0: {
      // The primary range takes the colour of the diagnostic's kind.
      const char *name = diagnostic_get_color_for_kind(c->m_diagnostic_kind);
      if (name)
        pp_string(pp, colorize_start(pp_show_color(pp), name));
      break;
    }
    default:
      // Further ranges alternate between the two range colours.
      pp_string(pp, state % 2 == 1 ? c->m_range1 : c->m_range2);
      break;
  }
}

static void colorizer_set_state(colorizer *c, int new_state) {
  if (c->m_current_state == new_state)
    return;
  if (c->m_current_state != STATE_NORMAL_TEXT)
    pp_string(c->m_context->printer, c->m_stop_color);
  c->m_current_state = new_state;
  colorizer_begin_state(c, new_state);
}

static void set_normal_text(layout *l) { colorizer_set_state(&l->m_colorizer, STATE_NORMAL_TEXT); }
static void set_range(layout *l, int range_idx) { colorizer_set_state(&l->m_colorizer, range_idx); }
static void set_fixit_insert(layout *l) { colorizer_set_state(&l->m_colorizer, STATE_FIXIT_INSERT); }
static void set_fixit_delete(layout *l) { colorizer_set_state(&l->m_colorizer, STATE_FIXIT_DELETE); }

// ---------------------------------------------------------------------------
// Ranges.

static layout_point point_from(const expanded_location &exploc) {
  layout_point p = {(linenum_type)exploc.line, exploc.column};
  return p;
}

static bool range_contains_point(const layout_range *r, linenum_type row, int column) {
  if (row < r->m_start.m_line || row > r->m_finish.m_line)
    return false;
  if (row == r->m_start.m_line && column < r->m_start.m_column)
    return false;
  if (row == r->m_finish.m_line && column > r->m_finish.m_column)
    return false;
  return true;
}

static bool range_intersects_line_p(const layout_range *r, linenum_type row) {
  return row >= r->m_start.m_line && row <= r->m_finish.m_line;
}

// Whether two locations can be shown in one quotation: the same file, and
// through macro expansions the same map.
static bool compatible_locations_p(location_t loc_a, location_t loc_b) {
  if (IS_ADHOC_LOC(loc_a))
    loc_a = get_location_from_adhoc_loc(line_table, loc_a);
  if (IS_ADHOC_LOC(loc_b))
    loc_b = get_location_from_adhoc_loc(line_table, loc_b);

  // Reserved locations have no map; they go only with themselves.
  if (loc_a < RESERVED_LOCATION_COUNT || loc_b < RESERVED_LOCATION_COUNT)
    return loc_a == loc_b;

  // Each unwinding step moves both locations one expansion toward their
  // spelling.  In a sound database that ends within as many steps as there
  // are macro maps; a database whose token locations point back into a
  // cycle of maps would never end, so the walk stops there and calls the
  // locations incompatible.
  unsigned steps_left = LINEMAPS_MACRO_USED(line_table) + 1;
  while (steps_left-- > 0) {
    const line_map *map_a = linemap_lookup(line_table, loc_a);
    const line_map *map_b = linemap_lookup(line_table, loc_b);
    if (map_a == nullptr || map_b == nullptr)
      return false;
    if (map_a == map_b) {
      if (!linemap_macro_expansion_map_p(map_a))
        return true;
      const line_map_macro *macro_map = static_cast<const line_map_macro *>(map_a);
      location_t next_a = linemap_macro_map_loc_unwind_toward_spelling(line_table, macro_map, loc_a);
      location_t next_b = linemap_macro_map_loc_unwind_toward_spelling(line_table, macro_map, loc_b);
      if (IS_ADHOC_LOC(next_a))
        next_a = get_location_from_adhoc_loc(line_table, next_a);
      if (IS_ADHOC_LOC(next_b))
        next_b = get_location_from_adhoc_loc(line_table, next_b);
      if (next_a < RESERVED_LOCATION_COUNT || next_b < RESERVED_LOCATION_COUNT)
        return next_a == next_b;
      loc_a = next_a;
      loc_b = next_b;
      continue;
    }
    if (linemap_macro_expansion_map_p(map_a) || linemap_macro_expansion_map_p(map_b))
      return false;
    const line_map_ordinary *ord_a = static_cast<const line_map_ordinary *>(map_a);
    const line_map_ordinary *ord_b = static_cast<const line_map_ordinary *>(map_b);
    return ord_a->to_file == ord_b->to_file;
  }
  return false;
}

static bool will_show_line_p(const layout *l, linenum_type row) {
  for (const line_span &span : l->m_line_spans)
    if (row >= span.m_first_line && row <= span.m_last_line)
      return true;
  return false;
}

// Adds the range LOC_RANGE (index ORIGINAL_IDX of the rich location) when
// it can be shown with the primary location; with
// RESTRICT_TO_CURRENT_LINE_SPANS, only when its lines are already shown.
static bool maybe_add_location_range(layout *l, const location_range *loc_range, unsigned original_idx,
                                     bool restrict_to_current_line_spans) {
  source_range src_range = get_range_from_loc(line_table, loc_range->m_loc);
  expanded_location start = expand_location_to_spelling_point(src_range.m_start, LOCATION_ASPECT_START);
  expanded_location finish = expand_location_to_spelling_point(src_range.m_finish, LOCATION_ASPECT_FINISH);
  expanded_location caret = expand_location_to_spelling_point(loc_range->m_loc, LOCATION_ASPECT_CARET);

  // Only one file is quoted.
  if (start.file != l->m_exploc.file || finish.file != l->m_exploc.file)
    return false;
  if (loc_range->m_range_display_kind == SHOW_RANGE_WITH_CARET && caret.file != l->m_exploc.file)
    return false;

  if (original_idx > 0 && loc_range->m_range_display_kind == SHOW_RANGE_WITH_CARET &&
      !compatible_locations_p(loc_range->m_loc, l->m_primary_loc))
    return false;

  if (start.line > finish.line || !compatible_locations_p(src_range.m_start, l->m_primary_loc) ||
      !compatible_locations_p(src_range.m_finish, l->m_primary_loc)) {
    // The primary location still shows its caret.
    if (original_idx == 0)
      start = finish = caret;
    else
      return false;
  }

  if (restrict_to_current_line_spans) {
    if (!will_show_line_p(l, (linenum_type)start.line) || !will_show_line_p(l, (linenum_type)finish.line))
      return false;
    if (loc_range->m_range_display_kind == SHOW_RANGE_WITH_CARET && !will_show_line_p(l, (linenum_type)caret.line))
      return false;
  }

  layout_range r;
  r.m_start = point_from(start);
  r.m_finish = point_from(finish);
  r.m_range_display_kind = loc_range->m_range_display_kind;
  r.m_caret = point_from(caret);
  r.m_original_idx = original_idx;
  r.m_label = loc_range->m_label;
  l->m_layout_ranges.safe_push(r);
  return true;
}

// ---------------------------------------------------------------------------
// Building the layout.

static int fixit_cmp(const void *p_a, const void *p_b) {
  const fixit_hint *a = *static_cast<const fixit_hint *const *>(p_a);
  const fixit_hint *b = *static_cast<const fixit_hint *const *>(p_b);
  location_t la = a->get_start_loc(), lb = b->get_start_loc();
  return la < lb ? -1 : la > lb ? 1 : 0;
}

static int line_span_cmp(const void *p_a, const void *p_b) {
  const line_span *a = static_cast<const line_span *>(p_a);
  const line_span *b = static_cast<const line_span *>(p_b);
  if (a->m_first_line != b->m_first_line)
    return a->m_first_line < b->m_first_line ? -1 : 1;
  if (a->m_last_line != b->m_last_line)
    return a->m_last_line < b->m_last_line ? -1 : 1;
  return 0;
}

static bool validate_fixit_hint_p(const layout *l, const fixit_hint *hint) {
  expanded_location exploc_start = expand_location(hint->get_start_loc());
  expanded_location exploc_next = expand_location(hint->get_next_loc());
  return exploc_start.file == l->m_exploc.file && exploc_next.file == l->m_exploc.file;
}

static line_span get_line_span_for_fixit_hint(const fixit_hint *hint) {
  int start_line = expand_location(hint->get_start_loc()).line;
  int finish_line = expand_location(hint->get_next_loc()).line;
  // A whole-line insertion shows the line before the one it precedes.
  if (hint->ends_with_newline_p() && start_line > 1)
    start_line--;
  line_span span = {(linenum_type)start_line, (linenum_type)finish_line};
  return span;
}

static void calculate_line_spans(layout *l) {
  auto_vec<line_span> tmp_spans;
  line_span primary = {(linenum_type)l->m_exploc.line, (linenum_type)l->m_exploc.line};
  tmp_spans.safe_push(primary);
  for (const layout_range &r : l->m_layout_ranges) {
    line_span span = {r.m_start.m_line, r.m_finish.m_line};
    tmp_spans.safe_push(span);
  }
  for (const fixit_hint *hint : l->m_fixit_hints)
    tmp_spans.safe_push(get_line_span_for_fixit_hint(hint));

  tmp_spans.qsort(line_span_cmp);

  // With line numbers a gap of one line is not worth the dots.
  linenum_type merge_distance = l->m_show_line_numbers_p ? 2 : 1;
  l->m_line_spans.safe_push(tmp_spans[0]);
  for (unsigned i = 1; i < tmp_spans.length(); i++) {
    line_span *current = &l->m_line_spans.last();
    const line_span &next = tmp_spans[i];
    if (next.m_first_line <= current->m_last_line + merge_distance) {
      if (next.m_last_line > current->m_last_line)
        current->m_last_line = next.m_last_line;
    } else {
      l->m_line_spans.safe_push(next);
    }
  }
}

// The widest margin of line numbers a run may ask for: no terminal has a
// thousand columns.
static const int MAX_MIN_MARGIN_WIDTH = 1000;

static void calculate_linenum_width(layout *l) {
  linenum_type highest_line = l->m_line_spans.last().m_last_line;
  l->m_linenum_width = num_digits((int)(highest_line > INT_MAX ? INT_MAX : highest_line));
  if (l->m_line_spans.length() > 1 && l->m_linenum_width < 3)
    l->m_linenum_width = 3;
  // The width comes from the command line; past any terminal's width it
  // would only print rows of blanks (and overflow the column sums).
  int min_margin_width = l->m_context->min_margin_width;
  if (min_margin_width > MAX_MIN_MARGIN_WIDTH)
    min_margin_width = MAX_MIN_MARGIN_WIDTH;
  if (min_margin_width > 0 && l->m_linenum_width < min_margin_width - 1)
    l->m_linenum_width = min_margin_width - 1;
}

// Shifts a long primary line left so that its caret stays within
// caret_right_margin columns of the right edge.
static void calculate_x_offset(layout *l) {
  l->m_x_offset = 0;
  int max_width = l->m_context->caret_max_width;
  if (max_width <= 0)
    return;
  char_span line = location_get_source_line(l->m_exploc.file, l->m_exploc.line);
  if (!line)
    return;
  long long line_width = (long long)line.length();
  long long caret_column = l->m_exploc.column;
  if (caret_column < 1 || caret_column > line_width)
    return;
  if (l->m_show_line_numbers_p)
    caret_column += l->m_linenum_width + 2;
  long long right_margin = caret_right_margin;
  if (line_width >= caret_column && line_width - caret_column < right_margin)
    right_margin = line_width - caret_column;
  right_margin = max_width - right_margin;
  if (line_width >= max_width && caret_column > right_margin)
    l->m_x_offset = (int)(caret_column - right_margin);
}

static void layout_init(layout *l, diagnostic_context *context, rich_location *richloc, diagnostic_t kind) {
  l->m_context = context;
  l->m_pp = context->printer;
  l->m_primary_loc = richloc->get_range(0)->m_loc;
  l->m_exploc = richloc->get_expanded_location(0);
  colorizer_init(&l->m_colorizer, context, kind);
  l->m_colorize_source_p = context->colorize_source_p;
  l->m_show_labels_p = context->show_labels_p;
  l->m_show_line_numbers_p = context->show_line_numbers_p;
  l->m_linenum_width = 0;
  l->m_x_offset = 0;

  for (unsigned idx = 0; idx < richloc->get_num_locations(); idx++) {
    bool added = maybe_add_location_range(l, richloc->get_range(idx), idx, false);
    // A column override names the one column the message is about, the
    // one its header prints: the caret stands there, and the location's
    // own range, which belongs to another column, is not drawn.
    if (idx == 0 && added && richloc->get_column_override() != 0) {
      layout_range &r = l->m_layout_ranges[0];
      r.m_start = r.m_finish = r.m_caret = point_from(l->m_exploc);
    }
  }

  for (unsigned i = 0; i < richloc->get_num_fixit_hints(); i++) {
    const fixit_hint *hint = richloc->get_fixit_hint((int)i);
    if (validate_fixit_hint_p(l, hint))
      l->m_fixit_hints.safe_push(hint);
  }
  l->m_fixit_hints.qsort(fixit_cmp);

  calculate_line_spans(l);
  calculate_linenum_width(l);
  calculate_x_offset(l);
}

// Closes any colour still open.
static void layout_fini(layout *l) { set_normal_text(l); }

// ---------------------------------------------------------------------------
// Printing.

static void print_newline(layout *l) {
  set_normal_text(l);
  pp_newline(l->m_pp);
}

// With line numbers, the margin of a row that holds no source: blanks, the
// last three columns MARGIN_CHAR, then " |".
static void start_annotation_line(layout *l, char margin_char = ' ') {
  if (!l->m_show_line_numbers_p)
    return;
  for (int i = 0; i < l->m_linenum_width; i++)
    pp_character(l->m_pp, l->m_linenum_width - i <= 3 ? margin_char : ' ');
  pp_string(l->m_pp, " |");
}

// Pads with blanks up to DEST_COLUMN; moving left starts a new row.
static void move_to_column(layout *l, int *column, int dest_column, bool add_left_margin) {
  if (*column > dest_column) {
    print_newline(l);
    if (add_left_margin)
      start_annotation_line(l);
    *column = l->m_x_offset;
  }
  while (*column < dest_column) {
    pp_space(l->m_pp);
    (*column)++;
  }
}

static void show_ruler(layout *l, long long max_column) {
  long long first = 1 + (long long)l->m_x_offset;
  if (max_column > 99) {
    start_annotation_line(l);
    pp_space(l->m_pp);
    for (long long column = first; column <= max_column; column++)
      pp_character(l->m_pp, column % 100 == 0 ? '0' + (int)((column / 100) % 10) : ' ');
    pp_newline(l->m_pp);
  }
  start_annotation_line(l);
  pp_space(l->m_pp);
  for (long long column = first; column <= max_column; column++)
    pp_character(l->m_pp, column % 10 == 0 ? '0' + (int)((column / 10) % 10) : ' ');
  pp_newline(l->m_pp);
  start_annotation_line(l);
  pp_space(l->m_pp);
  for (long long column = first; column <= max_column; column++)
    pp_character(l->m_pp, '0' + (int)(column % 10));
  pp_newline(l->m_pp);
}

static bool get_state_at_point(const layout *l, linenum_type row, int column, int first_non_ws, int last_non_ws,
                               point_state *out_state) {
  for (unsigned i = 0; i < l->m_layout_ranges.length(); i++) {
    const layout_range *range = &l->m_layout_ranges[i];
    if (range->m_range_display_kind == SHOW_LINES_WITHOUT_RANGE)
      continue;
    if (!range_contains_point(range, row, column))
      continue;
    out_state->range_idx = (int)i;
    out_state->draw_caret_p = range->m_range_display_kind == SHOW_RANGE_WITH_CARET &&
                              row == range->m_caret.m_line && column == range->m_caret.m_column;
    if (out_state->draw_caret_p)
      return true;
    // A multi-line range underlines no leading or trailing blanks.
    return column >= first_non_ws && column <= last_non_ws;
  }
  return false;
}

static int get_x_bound_for_row(const layout *l, linenum_type row, int caret_column, int last_non_ws) {
  int result = caret_column + 1;
  for (const layout_range &r : l->m_layout_ranges) {
    if (row < r.m_start.m_line)
      continue;
    if (r.m_finish.m_line == row) {
      if (result <= r.m_finish.m_column)
        result = r.m_finish.m_column + 1;
    } else if (row < r.m_finish.m_line) {
      if (result <= last_non_ws)
        result = last_non_ws + 1;
    }
  }
  return result;
}

static void print_leading_fixits(layout *l, linenum_type row) {
  for (const fixit_hint *hint : l->m_fixit_hints) {
    if (!hint->ends_with_newline_p() || !hint->affects_line_p(l->m_exploc.file, (int)row))
      continue;
    set_normal_text(l);
    start_annotation_line(l, '+');
    pp_character(l->m_pp, '+');
    set_fixit_insert(l);
    const char *text = hint->get_string();
    for (std::size_t i = 0; i + 1 < hint->get_length(); i++)
      pp_character(l->m_pp, text[i]);
    set_normal_text(l);
    pp_newline(l->m_pp);
  }
}

static void print_source_line(layout *l, linenum_type row, const char *line, std::size_t line_bytes,
                              line_bounds *lbounds) {
  set_normal_text(l);
  while (line_bytes > 0) {
    char c = line[line_bytes - 1];
    if (c != ' ' && c != '\t' && c != '\r')
      break;
    line_bytes--;
  }
  long long line_width = (long long)line_bytes;

  if (l->m_show_line_numbers_p) {
    int width = num_digits((int)row);
    for (int i = 0; i < l->m_linenum_width - width; i++)
      pp_space(l->m_pp);
    pp_printf(l->m_pp, "%i | ", (int)row);
  } else {
    pp_space(l->m_pp);
  }

  int first_non_ws = INT_MAX;
  int last_non_ws = 0;
  // Columns past the end of this line print nothing, also when the shift
  // chosen for a longer primary line passes it.
  for (long long column = 1 + (long long)l->m_x_offset; column <= line_width; column++) {
    if (l->m_colorize_source_p) {
      point_state state;
      if (get_state_at_point(l, row, (int)column, 0, INT_MAX, &state))
        set_range(l, state.range_idx);
      else
        set_normal_text(l);
    }
    char c = line[column - 1];
    if (c == '\0' || c == '\t' || c == '\r')
      c = ' ';
    if (c != ' ') {
      last_non_ws = (int)column;
      if (first_non_ws == INT_MAX)
        first_non_ws = (int)column;
    }
    pp_character(l->m_pp, c);
  }
  print_newline(l);

  lbounds->m_first_non_ws = first_non_ws;
  lbounds->m_last_non_ws = last_non_ws;
}

static bool should_print_annotation_line_p(const layout *l, linenum_type row) {
  for (const layout_range &r : l->m_layout_ranges) {
    if (r.m_range_display_kind == SHOW_LINES_WITHOUT_RANGE)
      return false;
    if (range_intersects_line_p(&r, row))
      return true;
  }
  return false;
}

static void print_annotation_line(layout *l, linenum_type row, const line_bounds &lbounds) {
  int x_bound = get_x_bound_for_row(l, row, l->m_exploc.column, lbounds.m_last_non_ws);
  start_annotation_line(l);
  pp_space(l->m_pp);
  for (int column = 1 + l->m_x_offset; column < x_bound; column++) {
    point_state state;
    if (get_state_at_point(l, row, column, lbounds.m_first_non_ws, lbounds.m_last_non_ws, &state)) {
      set_range(l, state.range_idx);
      if (state.draw_caret_p)
        pp_character(l->m_pp, state.range_idx < 3 ? l->m_context->caret_chars[state.range_idx] : '^');
      else
        pp_character(l->m_pp, '~');
    } else {
      set_normal_text(l);
      pp_character(l->m_pp, ' ');
    }
  }
  print_newline(l);
}

static int line_label_cmp(const void *p_a, const void *p_b) {
  const line_label *a = static_cast<const line_label *>(p_a);
  const line_label *b = static_cast<const line_label *>(p_b);
  if (a->m_column != b->m_column)
    return a->m_column < b->m_column ? -1 : 1;
  if (a->m_state_idx != b->m_state_idx)
    return a->m_state_idx < b->m_state_idx ? -1 : 1;
  return 0;
}

static void print_any_labels(layout *l, linenum_type row) {
  auto_vec<line_label> labels;
  for (unsigned i = 0; i < l->m_layout_ranges.length(); i++) {
    const layout_range *range = &l->m_layout_ranges[i];
    if (!range->m_label || range->m_caret.m_line != row || range->m_caret.m_column <= l->m_x_offset)
      continue;
    label_text text = range->m_label->get_text(range->m_original_idx);
    if (text.m_buffer == nullptr)
      continue;
    line_label label = {(int)i, range->m_caret.m_column, text, std::strlen(text.m_buffer), 0};
    labels.safe_push(label);
  }
  if (labels.is_empty())
    return;

  labels.qsort(line_label_cmp);

  // From the last label back, a label that would reach the next one's
  // column goes one label line further down.
  int max_label_line = 1;
  long long next_column = INT_MAX;
  for (unsigned i = labels.length(); i-- > 0;) {
    line_label *label = &labels[i];
    if ((long long)label->m_column + (long long)label->m_length >= next_column)
      max_label_line++;
    label->m_label_line = max_label_line;
    next_column = label->m_column;
  }

  for (int label_line = 0; label_line <= max_label_line; label_line++) {
    start_annotation_line(l);
    pp_space(l->m_pp);
    int column = 1 + l->m_x_offset;
    int last_bar_column = -1;
    for (const line_label &label : labels) {
      if (label.m_label_line < label_line)
        break;
      if (label.m_label_line == label_line) {
        move_to_column(l, &column, label.m_column, true);
        set_range(l, label.m_state_idx);
        pp_string(l->m_pp, label.m_text.m_buffer);
        set_normal_text(l);
        column += (int)label.m_length;
      } else if (label.m_column != last_bar_column) {
        move_to_column(l, &column, label.m_column, true);
        set_range(l, label.m_state_idx);
        pp_character(l->m_pp, '|');
        set_normal_text(l);
        last_bar_column = column;
        column++;
      }
    }
    print_newline(l);
  }

  for (line_label &label : labels)
    label.m_text.maybe_free();
}

// ---------------------------------------------------------------------------
// Trailing fix-its.

static void correction_ensure_capacity(correction *c, std::size_t len) {
  if (c->m_alloc_sz < len + 1) {
    c->m_alloc_sz = (len + 1) * 2;
    c->m_text = XRESIZEVEC(char, c->m_text, c->m_alloc_sz);
  }
}

static correction *correction_new(column_range affected, column_range printed, const char *text, std::size_t len) {
  correction *c = XNEW(correction);
  c->m_affected_columns = affected;
  c->m_printed_columns = printed;
  c->m_text = nullptr;
  c->m_len = len;
  c->m_alloc_sz = 0;
  correction_ensure_capacity(c, len);
  std::memcpy(c->m_text, text, len);
  c->m_text[len] = '\0';
  return c;
}

static void correction_append(correction *c, const char *text, std::size_t len) {
  correction_ensure_capacity(c, c->m_len + len);
  std::memcpy(c->m_text + c->m_len, text, len);
  c->m_len += len;
  c->m_text[c->m_len] = '\0';
}

static bool correction_insertion_p(const correction *c) {
  return c->m_affected_columns.start == c->m_affected_columns.finish + 1;
}

static void line_corrections_add_hint(line_corrections *lc, const fixit_hint *hint) {
  int start_column = expand_location(hint->get_start_loc()).column;
  int next_column = expand_location(hint->get_next_loc()).column;
  column_range affected = {start_column, next_column - 1};
  long long final_column = (long long)start_column + (long long)hint->get_length() - 1;
  column_range printed = {start_column, (int)(final_column > INT_MAX ? INT_MAX : final_column)};
  if (!hint->insertion_p() && printed.finish < affected.finish)
    printed.finish = affected.finish;

  if (!lc->m_corrections.is_empty()) {
    correction *last = lc->m_corrections.last();
    if (printed.start <= last->m_printed_columns.finish) {
      // The source between the two corrections joins them.  For hints that
      // overlap it would have a negative length, and after a hint at column
      // 0 it would start before the line: such hints stay apart.
      long long between = (long long)printed.start - 1 - last->m_affected_columns.finish;
      char_span line = location_get_source_line(lc->m_filename, (int)lc->m_row);
      if (between >= 0 && last->m_affected_columns.finish >= 0 && line &&
          (long long)line.length() > (long long)printed.start - 1) {
        // The span is used before any further cache call.
        correction_append(last, line.get_buffer() + last->m_affected_columns.finish, (std::size_t)between);
        correction_append(last, hint->get_string(), hint->get_length());
        last->m_affected_columns.finish = affected.finish;
        last->m_printed_columns.finish += (int)between + (int)hint->get_length();
        return;
      }
    }
  }
  lc->m_corrections.safe_push(correction_new(affected, printed, hint->get_string(), hint->get_length()));
}

// Whether the annotation line of ROW underlined exactly C's affected
// columns, so that the replacement text alone says what changes.
static bool annotation_showed_range_p(const layout *l, linenum_type row, const correction *c) {
  if (!should_print_annotation_line_p(l, row))
    return false;
  for (const layout_range &r : l->m_layout_ranges)
    if (r.m_range_display_kind != SHOW_LINES_WITHOUT_RANGE && r.m_start.m_line == row &&
        r.m_finish.m_line == row && r.m_start.m_column == c->m_affected_columns.start &&
        r.m_finish.m_column == c->m_affected_columns.finish)
      return true;
  return false;
}

static void print_trailing_fixits(layout *l, linenum_type row) {
  line_corrections corrections;
  corrections.m_filename = l->m_exploc.file;
  corrections.m_row = row;
  // An empty insertion changes nothing and would print nothing but colour
  // sequences on a row of its own.
  for (const fixit_hint *hint : l->m_fixit_hints)
    if (!hint->ends_with_newline_p() && !(hint->insertion_p() && hint->get_length() == 0) &&
        hint->affects_line_p(l->m_exploc.file, (int)row))
      line_corrections_add_hint(&corrections, hint);

  int column = l->m_x_offset;
  bool margin_printed = !corrections.m_corrections.is_empty() && l->m_show_line_numbers_p;
  if (!corrections.m_corrections.is_empty())
    start_annotation_line(l);

  for (correction *c : corrections.m_corrections) {
    if (correction_insertion_p(c)) {
      move_to_column(l, &column, c->m_printed_columns.start, true);
      set_fixit_insert(l);
      pp_string(l->m_pp, c->m_text);
      set_normal_text(l);
      column += (int)c->m_len;
      continue;
    }
    if (!annotation_showed_range_p(l, row, c) || c->m_len == 0) {
      move_to_column(l, &column, c->m_affected_columns.start, true);
      set_fixit_delete(l);
      for (int i = c->m_affected_columns.start; i <= c->m_affected_columns.finish; i++)
        pp_character(l->m_pp, '-');
      set_normal_text(l);
      column += c->m_affected_columns.finish - c->m_affected_columns.start + 1;
    }
    if (c->m_len > 0) {
      move_to_column(l, &column, c->m_affected_columns.start, true);
      set_fixit_insert(l);
      pp_string(l->m_pp, c->m_text);
      set_normal_text(l);
      column += (int)c->m_len;
    }
  }

  // Something was printed: the counter moved, or the margin stands alone
  // because the corrections printed nothing (an empty insertion at or
  // left of the cut); either way the row ends here.
  if (column > l->m_x_offset || margin_printed)
    print_newline(l);

  for (correction *c : corrections.m_corrections) {
    std::free(c->m_text);
    std::free(c);
  }
}

static void print_line(layout *l, linenum_type row) {
  char_span line = location_get_source_line(l->m_exploc.file, (int)row);
  if (!line)
    return;
  line_bounds lbounds;
  // Nothing between here and the source line calls into the file cache,
  // so the span stays valid.
  print_leading_fixits(l, row);
  print_source_line(l, row, line.get_buffer(), line.length(), &lbounds);
  if (should_print_annotation_line_p(l, row))
    print_annotation_line(l, row, lbounds);
  if (l->m_show_labels_p)
    print_any_labels(l, row);
  print_trailing_fixits(l, row);
}

// Where a span's heading points: the primary location when the span holds
// its line, else the first range starting in it, else its first fix-it.
static expanded_location get_expanded_location(const layout *l, const line_span *span) {
  if ((linenum_type)l->m_exploc.line >= span->m_first_line && (linenum_type)l->m_exploc.line <= span->m_last_line)
    return l->m_exploc;
  for (const layout_range &r : l->m_layout_ranges)
    if (r.m_start.m_line >= span->m_first_line && r.m_start.m_line <= span->m_last_line) {
      expanded_location exploc = l->m_exploc;
      exploc.line = (int)r.m_start.m_line;
      exploc.column = r.m_start.m_column;
      return exploc;
    }
  for (const fixit_hint *hint : l->m_fixit_hints) {
    expanded_location exploc = expand_location(hint->get_start_loc());
    if ((linenum_type)exploc.line >= span->m_first_line && (linenum_type)exploc.line <= span->m_last_line)
      return exploc;
  }
  // Every span comes from the primary line, a range or a hint.
  fancy_abort(__FILE__, __LINE__, __func__);
}

void diagnostic_show_locus(diagnostic_context *context, rich_location *richloc, diagnostic_t diagnostic_kind) {
  pp_newline(context->printer);

  location_t loc = richloc->get_loc();
  if (!context->show_caret)
    return;
  // The unknown and the built-in location have no source.
  if (loc <= BUILTINS_LOCATION)
    return;
  // The same location twice in a row is quoted once, unless it brings
  // fix-it hints.
  if (loc == context->last_location && richloc->get_column_override() == context->last_column_override &&
      richloc->get_num_fixit_hints() == 0)
    return;
  context->last_location = loc;
  context->last_column_override = richloc->get_column_override();

  char *saved_prefix = pp_take_prefix(context->printer);
  {
    layout l;
    layout_init(&l, context, richloc, diagnostic_kind);
    if (context->show_ruler_p)
      show_ruler(&l, (long long)l.m_x_offset + context->caret_max_width);
    for (unsigned idx = 0; idx < l.m_line_spans.length(); idx++) {
      const line_span *span = &l.m_line_spans[idx];
      if (l.m_show_line_numbers_p) {
        if (idx > 0) {
          for (int i = 0; i < l.m_linenum_width + 1; i++)
            pp_character(l.m_pp, '.');
          pp_newline(l.m_pp);
        }
      } else if (idx > 0 || span->m_last_line < (linenum_type)l.m_exploc.line) {
        expanded_location exploc = get_expanded_location(&l, span);
        context->start_span(context, exploc);
      }
      // Stopping at the last line itself, which may be the highest a line
      // number can be.
      if (span->m_first_line <= span->m_last_line)
        for (linenum_type row = span->m_first_line;; row++) {
          print_line(&l, row);
          if (row == span->m_last_line)
            break;
        }
    }
    layout_fini(&l);
  }
  pp_set_prefix(context->printer, saved_prefix);
}

// ---------------------------------------------------------------------------

xol_rich_location::xol_rich_location(location_t loc, const range_label *label)
    : rich_location(line_table, loc, label) {}

bool xol_rich_location::add_location_if_nearby(location_t loc) {
  layout l;
  layout_init(&l, global_dc, this, DK_ERROR);
  location_range loc_range;
  loc_range.m_loc = loc;
  loc_range.m_range_display_kind = SHOW_RANGE_WITHOUT_CARET;
  loc_range.m_label = nullptr;
  bool added = maybe_add_location_range(&l, &loc_range, 0, true);
  layout_fini(&l);
  if (!added)
    return false;
  add_range(loc, SHOW_RANGE_WITHOUT_CARET);
  return true;
}
