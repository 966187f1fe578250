// diagtool -script=FILE: builds a location database (installed as
// line_table, built-in location 1) from a script, queries it, and reports
// messages at its locations.  One command per line; '#' starts a comment
// line.  A LOC argument is a number (decimal or 0x...) or a name given
// earlier; TEXT is the rest of the line, with \n, \t and \\ decoded.
//
// Any command that makes a location may start with "NAME =", which names
// it; the location is printed as "NAME = LOC" (or "= LOC").
//
// Set-up:
//   range-bits N | seed LOC (highest_location) | trace (trace_includes)
//   realloc moving (counts calls, always moves) | realloc-calls
//   round N (round_alloc_size: up to a multiple of N)
//   counters EXPANDED TOKENS (the preprocessor's two counters)
//   range-counters OPTIMIZED UNOPTIMIZED (the database's two counters)
//   no-table (line_table becomes null) | table (back)
// Maps (each prints "map I", "macro map I" or "no map"):
//   enter FILE LINE [SYSP] | enter-copy FILE LINE [SYSP] (a fresh copy of
//   the name: another file pointer) | leave [FILE LINE [SYSP]]
//   rename FILE LINE [SYSP] | rename-verbatim FILE LINE [SYSP]
//   [NAME =] macro MACRO EXPANSION-LOC N-TOKENS
// Locations:
//   line N [HINT]  (hint 80 by default) | col N | linecol LINE COL
//   offset LOC N | token MACRO I SPELLING-LOC DEFINITION-LOC
//   locus LOC START FINISH [data=K] (get_combined_adhoc_loc)
//   make CARET START FINISH (make_location)
// Queries, one line each:
//   lookup LOC | expand LOC [caret|start|finish] [spelling|expansion]
//   resolve LOC expansion|spelling|definition | unwind LOC | unwind-first LOC
//   definition LOC | compare LOC LOC | sysp LOC | range LOC | pure LOC
//   highest FILE | stats | dump-stats | dump-table N-ORD N-MACRO
//   dump-map I [macro] | dump-location LOC | dump-info | check-exited
// Messages (TEXT is printed with "%s"):
//   with-range LOC [caret|nocaret|lines] [LABEL]   (a further range)
//   with-column N   (override_column of the primary location)
//   fixit insert-before|insert-after [at LOC] TEXT
//   fixit replace [at LOC | range LOC LOC] TEXT
//   fixit remove [at LOC | range LOC LOC]
//   error|note|sorry|fatal LOC TEXT | warning|pedwarn LOC OPT TEXT
//   permerror LOC TEXT | ice LOC TEXT (internal_error at input_location)
//   classify OPT error|warning|ignored LOC | push LOC | pop LOC
// Quoting (settings of global_dc; colour comes from -color=):
//   show-caret|labels|line-numbers|ruler|colorize-source on|off
//   min-margin N | caret-width N | caret-chars TEXT (up to 3 characters)
//   edit-context (an edit context the messages' fix-its go to)
// Source lines and edits, one line each unless said otherwise:
//   source FILE LINE (its length and bytes, or "unreadable")
//   missing-newline FILE | evict FILE | effective-column FILE LINE COL
//   nearby PRIMARY LOC (add_location_if_nearby)
//   patch [names] | content FILE (written as they are, or "(null)")
#include "tests/diagnostics/diagtool-script.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic-show-locus.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/input.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"
#include "tests/diagnostics/line-map-kit.h"

namespace {

// The script's database; it lives for the whole run.
line_maps script_set;
bool script_set_ready;

struct named_location {
  std::string name;
  location_t loc;
};

struct named_macro {
  std::string name;
  unsigned index;  // in the macro map array
};

struct macro_node {
  ht_identifier ident;
};

// Script state, never destroyed: the database keeps pointers into it (file
// names, macro nodes) until the process ends.  Interned file names keep one
// pointer per text.
struct script_state {
  std::vector<named_location> names;
  std::vector<named_macro> macros;
  std::vector<char *> interned;
  std::vector<macro_node *> nodes;
  std::vector<char *> texts;  // fresh file-name copies and label texts
};
script_state *state = new script_state;
std::vector<named_location> &names = state->names;
std::vector<named_macro> &macros = state->macros;
std::vector<char *> &interned = state->interned;
std::vector<macro_node *> &nodes = state->nodes;

char *keep(const std::string &text) {
  state->texts.push_back(xstrdup(text.c_str()));
  return state->texts.back();
}
char data_slots[16];
unsigned long round_to;

// What the next message carries.
struct pending_fixit {
  std::string kind;  // insert-before, insert-after, replace, remove
  int where;         // 0 none, 1 at, 2 range
  location_t a, b;
  std::string text;
};
struct pending_range {
  location_t loc;
  range_display_kind kind;
  text_range_label *label;
};
std::vector<pending_fixit> fixits;
std::vector<pending_range> ranges;
int column_override;

const char *script_path;
int script_line;

[[noreturn]] void bad(const char *what, const char *text) {
  std::fprintf(stderr, "diagtool: %s:%d: %s: %s\n", script_path, script_line, what, text);
  std::exit(64);
}


std::size_t round_alloc(std::size_t n) { return (n + round_to - 1) / round_to * round_to; }

// Words of a line.
struct cursor {
  const char *p;
};

void skip_blanks(cursor *c) {
  while (*c->p == ' ' || *c->p == '\t')
    c->p++;
}

bool at_end(cursor *c) {
  skip_blanks(c);
  return *c->p == '\0';
}

std::string word(cursor *c) {
  skip_blanks(c);
  const char *start = c->p;
  while (*c->p && *c->p != ' ' && *c->p != '\t')
    c->p++;
  return std::string(start, c->p);
}

std::string need_word(cursor *c, const char *what) {
  std::string w = word(c);
  if (w.empty())
    bad("missing", what);
  return w;
}

// The rest of the line with its escapes decoded.
std::string rest(cursor *c) {
  skip_blanks(c);
  std::string out;
  for (const char *p = c->p; *p; p++) {
    if (*p != '\\' || p[1] == '\0') {
      out += *p;
      continue;
    }
    p++;
    out += *p == 'n' ? '\n' : *p == 't' ? '\t' : *p;
  }
  c->p += std::strlen(c->p);
  return out;
}

unsigned long number(const std::string &w) {
  char *end;
  errno = 0;
  unsigned long v = std::strtoul(w.c_str(), &end, 0);
  if (w.empty() || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul)
    bad("bad number", w.c_str());
  return v;
}

location_t loc_of(const std::string &w) {
  if (!w.empty() && (w[0] >= '0' && w[0] <= '9'))
    return (location_t)number(w);
  for (const named_location &n : names)
    if (n.name == w)
      return n.loc;
  bad("unknown location", w.c_str());
}

location_t need_loc(cursor *c) { return loc_of(need_word(c, "location")); }

const line_map_macro *macro_of(const std::string &w) {
  for (const named_macro &m : macros)
    if (m.name == w)
      return &script_set.info_macro.maps[m.index];
  bad("unknown macro map", w.c_str());
}

const char *intern(const std::string &name) {
  for (char *s : interned)
    if (name == s)
      return s;
  interned.push_back(xstrdup(name.c_str()));
  return interned.back();
}

void print_location(const std::string &name, location_t loc) {
  if (!name.empty()) {
    names.push_back({name, loc});
    std::printf("%s = %u\n", name.c_str(), loc);
  } else {
    std::printf("= %u\n", loc);
  }
}

void print_ordinary_map(const line_map_ordinary *map) {
  if (map == nullptr)
    std::printf("no map\n");
  else
    std::printf("map %u\n", (unsigned)(map - script_set.info_ordinary.maps));
}

// "FILE:LINE:COL" with the system-header flag and the data slot.
void print_expanded(expanded_location x) {
  std::printf("%s:%d:%d", x.file ? x.file : "(null)", x.line, x.column);
  if (x.sysp)
    std::printf(" sysp");
  if (x.data) {
    std::ptrdiff_t slot = (const char *)x.data - data_slots;
    std::printf(" data=%d", (int)slot);
  }
}

void print_map_ref(const line_map *map) {
  if (map == nullptr)
    std::printf("none");
  else if (linemap_macro_expansion_map_p(map))
    std::printf("macro map %u", (unsigned)((const line_map_macro *)map - script_set.info_macro.maps));
  else
    std::printf("map %u", (unsigned)((const line_map_ordinary *)map - script_set.info_ordinary.maps));
}

diagnostic_t kind_named(const std::string &name) {
  if (name == "error")
    return DK_ERROR;
  if (name == "warning")
    return DK_WARNING;
  if (name == "ignored")
    return DK_IGNORED;
  if (name == "unspecified")
    return DK_UNSPECIFIED;
  bad("unknown kind", name.c_str());
}

// A message with the pending ranges and fix-its.
void report(const std::string &kind, cursor *c) {
  location_t loc = need_loc(c);
  int opt = 0;
  if (kind == "warning" || kind == "pedwarn")
    opt = (int)number(need_word(c, "option"));
  std::string text = rest(c);
  rich_location richloc(line_table, loc);
  if (column_override != 0)
    richloc.override_column(column_override);
  column_override = 0;
  for (const pending_range &r : ranges)
    richloc.add_range(r.loc, r.kind, r.label);
  for (const pending_fixit &f : fixits) {
    const char *t = f.text.c_str();
    source_range range = {f.a, f.b};
    if (f.kind == "insert-before") {
      if (f.where)
        richloc.add_fixit_insert_before(f.a, t);
      else
        richloc.add_fixit_insert_before(t);
    } else if (f.kind == "insert-after") {
      if (f.where)
        richloc.add_fixit_insert_after(f.a, t);
      else
        richloc.add_fixit_insert_after(t);
    } else if (f.kind == "replace") {
      if (f.where == 2)
        richloc.add_fixit_replace(range, t);
      else if (f.where == 1)
        richloc.add_fixit_replace(f.a, t);
      else
        richloc.add_fixit_replace(t);
    } else {
      if (f.where == 2)
        richloc.add_fixit_remove(range);
      else if (f.where == 1)
        richloc.add_fixit_remove(f.a);
      else
        richloc.add_fixit_remove();
    }
  }
  fixits.clear();
  std::fflush(stdout);
  const char *s = text.c_str();
  if (kind == "error")
    error_at(&richloc, "%s", s);
  else if (kind == "warning")
    warning_at(&richloc, opt, "%s", s);
  else if (kind == "pedwarn")
    pedwarn(&richloc, opt, "%s", s);
  else if (kind == "permerror")
    permerror(&richloc, "%s", s);
  else if (kind == "note")
    inform(&richloc, "%s", s);
  else if (kind == "sorry")
    sorry_at(loc, "%s", s);
  else if (kind == "fatal")
    fatal_error(loc, "%s", s);
  else {
    input_location = loc;
    internal_error("%s", s);
  }
  for (pending_range &r : ranges)
    delete r.label;
  ranges.clear();
}

void set_up_table() {
  if (script_set_ready)
    return;
  linemap_init(&script_set, BUILTINS_LOCATION);
  script_set_ready = true;
  line_table = &script_set;
}

void add_map(const std::string &cmd, cursor *c) {
  enum lc_reason reason = cmd == "leave" ? LC_LEAVE
                          : cmd == "rename" ? LC_RENAME
                          : cmd == "rename-verbatim" ? LC_RENAME_VERBATIM
                                                     : LC_ENTER;
  const char *file = nullptr;
  linenum_type line = 0;
  unsigned sysp = 0;
  if (!(reason == LC_LEAVE && at_end(c))) {
    std::string name = need_word(c, "file");
    if (name == "\"\"")
      name.clear();
    file = cmd == "enter-copy" ? keep(name) : intern(name);
    line = (linenum_type)number(need_word(c, "line"));
    if (!at_end(c))
      sysp = (unsigned)number(word(c));
  }
  print_ordinary_map(linemap_add(&script_set, reason, sysp, file, line));
}

void query(const std::string &cmd, cursor *c) {
  line_maps *set = line_table;
  if (cmd == "lookup") {
    location_t loc = need_loc(c);
    std::printf("lookup %u: ", loc);
    print_map_ref(linemap_lookup(set, loc));
  } else if (cmd == "expand") {
    location_t loc = need_loc(c);
    location_aspect aspect = LOCATION_ASPECT_CARET;
    bool expansion = false;
    while (!at_end(c)) {
      std::string w = word(c);
      if (w == "start")
        aspect = LOCATION_ASPECT_START;
      else if (w == "finish")
        aspect = LOCATION_ASPECT_FINISH;
      else if (w == "expansion")
        expansion = true;
      else if (w != "caret" && w != "spelling")
        bad("unknown aspect", w.c_str());
    }
    std::printf("expand %u: ", loc);
    if (expansion && aspect == LOCATION_ASPECT_CARET)
      print_expanded(expand_location(loc));
    else if (expansion)
      bad("an expansion point has the caret aspect only", "expansion");
    else
      print_expanded(expand_location_to_spelling_point(loc, aspect));
  } else if (cmd == "resolve") {
    location_t loc = need_loc(c);
    std::string kind = need_word(c, "kind");
    location_resolution_kind lrk = kind == "expansion"  ? LRK_MACRO_EXPANSION_POINT
                                   : kind == "spelling" ? LRK_SPELLING_LOCATION
                                   : kind == "definition"
                                       ? LRK_MACRO_DEFINITION_LOCATION
                                       : (bad("unknown kind", kind.c_str()), LRK_SPELLING_LOCATION);
    const line_map_ordinary *map = nullptr;
    location_t r = linemap_resolve_location(set, loc, lrk, &map);
    std::printf("resolve %u %s: %u in ", loc, kind.c_str(), r);
    print_map_ref(map);
  } else if (cmd == "unwind") {
    location_t loc = need_loc(c);
    const line_map *map = linemap_lookup(set, loc);
    if (!linemap_macro_expansion_map_p(map))
      bad("not a macro location", "unwind");
    location_t r = linemap_unwind_toward_expansion(set, loc, &map);
    std::printf("unwind %u: %u in ", loc, r);
    print_map_ref(map);
  } else if (cmd == "unwind-first") {
    location_t loc = need_loc(c);
    const line_map *map = nullptr;
    location_t r = linemap_unwind_to_first_non_reserved_loc(set, loc, &map);
    std::printf("unwind-first %u: %u in ", loc, r);
    print_map_ref(map);
  } else if (cmd == "definition") {
    location_t loc = need_loc(c);
    std::printf("definition %u: %d", loc, linemap_location_from_macro_definition_p(set, loc) ? 1 : 0);
  } else if (cmd == "compare") {
    location_t a = need_loc(c), b = need_loc(c);
    std::printf("compare %u %u: %d", a, b, linemap_compare_locations(set, a, b));
  } else if (cmd == "sysp") {
    location_t loc = need_loc(c);
    std::printf("sysp %u: %d", loc, linemap_location_in_system_header_p(set, loc) ? 1 : 0);
  } else if (cmd == "range") {
    location_t loc = need_loc(c);
    source_range r = get_range_from_loc(set, loc);
    std::printf("range %u: %u %u", loc, r.m_start, r.m_finish);
  } else if (cmd == "pure") {
    location_t loc = need_loc(c);
    std::printf("pure %u: %d %u", loc, pure_location_p(set, loc) ? 1 : 0, get_pure_location(set, loc));
  } else if (cmd == "highest") {
    std::string file = need_word(c, "file");
    location_t loc = 0;
    bool found = linemap_get_file_highest_location(set, file.c_str(), &loc);
    std::printf("highest %s: ", file.c_str());
    if (found)
      std::printf("%u", loc);
    else
      std::printf("none");
  } else if (cmd == "stats") {
    linemap_stats s;
    linemap_get_statistics(set, &s);
    std::printf("stats: ordinary %ld/%ld (%ld/%ld bytes) macro %ld (%ld/%ld bytes) locations %ld duplicated %ld "
                "adhoc %ld/%ld bytes expanded %ld tokens %ld",
                s.num_ordinary_maps_used, s.num_ordinary_maps_allocated, s.ordinary_maps_used_size,
                s.ordinary_maps_allocated_size, s.num_macro_maps_used, s.macro_maps_used_size,
                s.macro_maps_allocated_size, s.macro_maps_locations_size, s.duplicated_macro_maps_locations_size,
                s.adhoc_table_entries_used, s.adhoc_table_size, s.num_expanded_macros, s.num_macro_tokens);
  } else {
    bad("unknown command", cmd.c_str());
  }
  std::printf("\n");
}

void dump(const std::string &cmd, cursor *c) {
  std::fflush(stdout);
  if (cmd == "dump-stats") {
    dump_line_table_statistics();
  } else if (cmd == "dump-table") {
    unsigned n_ord = (unsigned)number(need_word(c, "count")), n_macro = (unsigned)number(need_word(c, "count"));
    line_table_dump(stdout, line_table, n_ord, n_macro);
  } else if (cmd == "dump-map") {
    unsigned ix = (unsigned)number(need_word(c, "index"));
    bool is_macro = !at_end(c) && word(c) == "macro";
    linemap_dump(stdout, line_table, ix, is_macro);
  } else if (cmd == "dump-location") {
    linemap_dump_location(line_table, need_loc(c), stdout);
    std::printf("\n");
  } else if (cmd == "dump-info") {
    dump_location_info(stdout);
  } else if (cmd == "check-exited") {
    linemap_check_files_exited(line_table);
  }
  std::fflush(stdout);
}

bool on_off(cursor *c) {
  std::string w = need_word(c, "on or off");
  if (w != "on" && w != "off")
    bad("want on or off", w.c_str());
  return w == "on";
}

// Bytes with anything unprintable as \xHH.
void print_bytes(const char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; i++) {
    unsigned char ch = (unsigned char)p[i];
    if (ch < 0x20 || ch >= 0x7f || ch == '\\')
      std::printf("\\x%02x", ch);
    else
      std::putchar(ch);
  }
}

// TEXT of LENGTH bytes, which may hold NULs of the source lines.
void print_owned(char *text, std::size_t length) {
  if (text == nullptr)
    std::printf("(null)\n");
  else
    std::fwrite(text, 1, length, stdout);
  std::free(text);
}

// The quoting settings and the source and edit queries; false for any
// other command.
bool quote_command(const std::string &cmd, cursor *c) {
  diagnostic_context *dc = global_dc;
  if (cmd == "show-caret")
    dc->show_caret = on_off(c);
  else if (cmd == "labels")
    dc->show_labels_p = on_off(c);
  else if (cmd == "line-numbers")
    dc->show_line_numbers_p = on_off(c);
  else if (cmd == "ruler")
    dc->show_ruler_p = on_off(c);
  else if (cmd == "colorize-source")
    dc->colorize_source_p = on_off(c);
  else if (cmd == "min-margin")
    dc->min_margin_width = (int)number(need_word(c, "width"));
  else if (cmd == "caret-width")
    dc->caret_max_width = (int)number(need_word(c, "width"));
  else if (cmd == "caret-chars") {
    std::string chars = need_word(c, "characters");
    if (chars.size() > 3)
      bad("at most 3 caret characters", chars.c_str());
    for (std::size_t i = 0; i < chars.size(); i++)
      dc->caret_chars[i] = chars[i];
  } else if (cmd == "edit-context") {
    if (dc->edit_context_ptr == nullptr)
      dc->edit_context_ptr = new edit_context();
  } else if (cmd == "source") {
    const char *file = intern(need_word(c, "file"));
    int line = (int)(long)number(need_word(c, "line"));
    char_span span = location_get_source_line(file, line);
    std::printf("source %s %d: ", file, line);
    if (!span) {
      std::printf("unreadable\n");
    } else {
      std::printf("%zu '", span.length());
      print_bytes(span.get_buffer(), span.length());
      std::printf("'\n");
    }
  } else if (cmd == "missing-newline") {
    const char *file = intern(need_word(c, "file"));
    std::printf("missing-newline %s: %d\n", file, location_missing_trailing_newline(file) ? 1 : 0);
  } else if (cmd == "evict") {
    diagnostics_file_cache_forcibly_evict_file(intern(need_word(c, "file")));
  } else if (cmd == "effective-column") {
    const char *file = intern(need_word(c, "file"));
    int line = (int)number(need_word(c, "line"));
    int col = (int)number(need_word(c, "column"));
    int r = dc->edit_context_ptr ? dc->edit_context_ptr->get_effective_column(file, line, col) : col;
    std::printf("effective-column %s %d %d: %d\n", file, line, col, r);
  } else if (cmd == "nearby") {
    location_t primary = need_loc(c), loc = need_loc(c);
    xol_rich_location richloc(primary);
    std::printf("nearby %u %u: %d\n", primary, loc, richloc.add_location_if_nearby(loc) ? 1 : 0);
  } else if (cmd == "patch") {
    bool names = !at_end(c) && need_word(c, "names") == "names";
    if (dc->edit_context_ptr == nullptr)
      bad("no edit context", "patch");
    std::size_t length = 0;
    char *diff = dc->edit_context_ptr->generate_diff(names, &length);
    print_owned(diff, length);
  } else if (cmd == "content") {
    const char *file = intern(need_word(c, "file"));
    if (dc->edit_context_ptr == nullptr)
      bad("no edit context", "content");
    std::size_t length = 0;
    char *content = dc->edit_context_ptr->get_content(file, &length);
    print_owned(content, length);
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}

void run_line(cursor *c) {
  std::string name;
  std::string cmd = word(c);
  if (cmd.empty() || cmd[0] == '#')
    return;
  {
    cursor look = *c;
    if (word(&look) == "=") {
      name = cmd;
      *c = look;
      cmd = need_word(c, "command");
    }
  }
  // Commands that make a location.
  if (cmd == "line") {
    linenum_type line = (linenum_type)number(need_word(c, "line"));
    unsigned hint = at_end(c) ? 80 : (unsigned)number(word(c));
    print_location(name, linemap_line_start(&script_set, line, hint));
  } else if (cmd == "col") {
    print_location(name, linemap_position_for_column(&script_set, (unsigned)number(need_word(c, "column"))));
  } else if (cmd == "linecol") {
    linenum_type line = (linenum_type)number(need_word(c, "line"));
    unsigned col = (unsigned)number(need_word(c, "column"));
    const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(&script_set);
    if (map == nullptr)
      bad("no map", "linecol");
    print_location(name, linemap_position_for_line_and_column(&script_set, map, line, col));
  } else if (cmd == "offset") {
    location_t loc = need_loc(c);
    print_location(name, linemap_position_for_loc_and_offset(line_table, loc, (unsigned)number(need_word(c, "offset"))));
  } else if (cmd == "token") {
    const line_map_macro *map = macro_of(need_word(c, "macro map"));
    unsigned i = (unsigned)number(need_word(c, "token"));
    if (i >= map->n_tokens)
      bad("no such token", "token");
    location_t spelling = need_loc(c), definition = need_loc(c);
    print_location(name, linemap_add_macro_token(map, i, spelling, definition));
  } else if (cmd == "locus") {
    location_t locus = need_loc(c), start = need_loc(c), finish = need_loc(c);
    void *data = nullptr;
    if (!at_end(c)) {
      std::string w = word(c);
      if (w.compare(0, 5, "data=") != 0 || number(w.substr(5)) >= sizeof data_slots)
        bad("bad data", w.c_str());
      data = &data_slots[number(w.substr(5))];
    }
    print_location(name, get_combined_adhoc_loc(line_table, locus, {start, finish}, data));
  } else if (cmd == "make") {
    location_t caret = need_loc(c), start = need_loc(c), finish = need_loc(c);
    print_location(name, make_location(caret, start, finish));
  } else if (cmd == "macro") {
    std::string macro_name = need_word(c, "macro name");
    location_t expansion = need_loc(c);
    unsigned n = (unsigned)number(need_word(c, "token count"));
    macro_node *node = new macro_node;
    node->ident.str = (const unsigned char *)keep(macro_name);
    node->ident.len = (unsigned)macro_name.size();
    node->ident.hash_value = 0;
    nodes.push_back(node);
    const line_map_macro *map =
        linemap_enter_macro(&script_set, reinterpret_cast<cpp_hashnode *>(node), expansion, n);
    if (map == nullptr) {
      std::printf("no map\n");
    } else {
      unsigned ix = (unsigned)(map - script_set.info_macro.maps);
      if (!name.empty())
        macros.push_back({name, ix});
      std::printf("macro map %u start %u\n", ix, map->start_location);
    }
  } else if (!name.empty()) {
    bad("makes no location", cmd.c_str());
  }
  // Set-up.
  else if (cmd == "range-bits") {
    unsigned bits = (unsigned)number(need_word(c, "bits"));
    if (bits > 8 || LINEMAPS_ORDINARY_USED(&script_set))
      bad("range bits go before the first map, at most 8", "range-bits");
    script_set.default_range_bits = bits;
  } else if (cmd == "seed") {
    script_set.highest_location = need_loc(c);
  } else if (cmd == "trace") {
    script_set.trace_includes = true;
  } else if (cmd == "realloc") {
    if (need_word(c, "kind") != "moving")
      bad("unknown reallocator", "realloc");
    script_set.reallocator = moving_realloc;
  } else if (cmd == "realloc-calls") {
    std::printf("realloc-calls: %d\n", realloc_calls);
  } else if (cmd == "round") {
    round_to = number(need_word(c, "size"));
    if (round_to == 0)
      bad("bad size", "0");
    script_set.round_alloc_size = round_alloc;
  } else if (cmd == "counters") {
    num_expanded_macros_counter = (unsigned)number(need_word(c, "count"));
    num_macro_tokens_counter = (unsigned)number(need_word(c, "count"));
  } else if (cmd == "range-counters") {
    script_set.num_optimized_ranges = (unsigned)number(need_word(c, "count"));
    script_set.num_unoptimized_ranges = (unsigned)number(need_word(c, "count"));
  } else if (cmd == "no-table") {
    line_table = nullptr;
  } else if (cmd == "table") {
    line_table = &script_set;
  } else if (cmd == "enter" || cmd == "enter-copy" || cmd == "leave" || cmd == "rename" ||
             cmd == "rename-verbatim") {
    add_map(cmd, c);
  }
  // Messages.
  else if (cmd == "with-range") {
    pending_range r = {need_loc(c), SHOW_RANGE_WITH_CARET, nullptr};
    if (!at_end(c)) {
      cursor look = *c;
      std::string w = word(&look);
      if (w == "caret" || w == "nocaret" || w == "lines") {
        r.kind = w == "caret" ? SHOW_RANGE_WITH_CARET : w == "nocaret" ? SHOW_RANGE_WITHOUT_CARET : SHOW_LINES_WITHOUT_RANGE;
        *c = look;
      }
    }
    if (!at_end(c)) {
      std::string label = rest(c);
      r.label = new text_range_label(keep(label));
    }
    ranges.push_back(r);
  } else if (cmd == "with-column") {
    column_override = (int)number(need_word(c, "column"));
  } else if (cmd == "fixit") {
    pending_fixit f;
    f.kind = need_word(c, "fix-it kind");
    if (f.kind != "insert-before" && f.kind != "insert-after" && f.kind != "replace" && f.kind != "remove")
      bad("unknown fix-it", f.kind.c_str());
    f.where = 0;
    f.a = f.b = 0;
    cursor look = *c;
    std::string w = word(&look);
    if (w == "at") {
      *c = look;
      f.where = 1;
      f.a = need_loc(c);
    } else if (w == "range" && (f.kind == "replace" || f.kind == "remove")) {
      *c = look;
      f.where = 2;
      f.a = need_loc(c);
      f.b = need_loc(c);
    }
    f.text = f.kind == "remove" ? "" : rest(c);
    fixits.push_back(f);
  } else if (cmd == "error" || cmd == "warning" || cmd == "pedwarn" || cmd == "permerror" || cmd == "note" ||
             cmd == "sorry" || cmd == "fatal" || cmd == "ice") {
    report(cmd, c);
  } else if (cmd == "classify") {
    int opt = (int)number(need_word(c, "option"));
    diagnostic_t kind = kind_named(need_word(c, "kind"));
    diagnostic_classify_diagnostic(global_dc, opt, kind, need_loc(c));
  } else if (cmd == "push") {
    diagnostic_push_diagnostics(global_dc, need_loc(c));
  } else if (cmd == "pop") {
    diagnostic_pop_diagnostics(global_dc, need_loc(c));
  } else if (cmd.compare(0, 5, "dump-") == 0 || cmd == "check-exited") {
    dump(cmd, c);
  } else if (quote_command(cmd, c)) {
  } else {
    query(cmd, c);
    return;
  }
  if (!at_end(c))
    bad("extra words", c->p);
}

}  // namespace

void run_diagtool_script(const char *path) {
  set_up_table();
  FILE *f = std::fopen(path, "r");
  if (f == nullptr)
    bad("cannot read", path);
  script_path = path;
  script_line = 0;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    script_line++;
    std::size_t len = std::strlen(buf);
    if (len && buf[len - 1] == '\n')
      buf[--len] = '\0';
    cursor c = {buf};
    run_line(&c);
    std::fflush(stdout);
  }
  std::fclose(f);
}
