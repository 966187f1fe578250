// optgen: turns the option data files into the generated option table.
//
//   optgen [--totals=ALL,DRIVER,COMMON,TARGET,LANG,NONE] OPTIONS VARS ENUMS CPP [IMPLIED LEVELS] OUTDIR
//
// Reads the option rows (OPTIONS), the members of the option record (VARS),
// the enumerated arguments (ENUMS), the preprocessor-option copying (CPP)
// and, when given, the implied options (IMPLIED) and the optimization-level
// rules (LEVELS); sorts the rows in unsigned byte order; checks them;
// computes the fields that follow from the others (back chains, lengths,
// negative partners, enumeration indices, variable offsets); and writes
// options.h, options.cc, options-cpp.h and options-auto.cc (the
// implied-option handlers and the level table, empty without IMPLIED and
// LEVELS) into OUTDIR.  Any fault in the data is
// reported on standard error with the row it concerns and makes the
// program exit with status 1 without writing anything; on success it
// prints nothing, so that a build shows no line of it.  Without --totals
// the tables are the suite's own, and every total known for them (rows by
// argument form, class, attribute, negative partner and variable kind,
// members of the option record, ...) is a check too: a total that does
// not hold is a fault, named with the number expected and the one found.
//
// This is a build tool, run on the build machine only; it is not part of
// the option machinery it generates.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

int g_errors = 0;

void fail(const std::string &where, const std::string &msg) {
  std::fprintf(stderr, "optgen: %s: %s\n", where.c_str(), msg.c_str());
  ++g_errors;
}

// ---------------------------------------------------------------- reading

// One tab-separated table: a header line naming the columns, then rows.
// Lines starting with '#' and empty lines are skipped.  Cells may use the
// escapes \t, \n and \\.
struct table {
  std::string file;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;

  int col(const char *name) const {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name)
        return (int)i;
    return -1;
  }
};

std::string unescape(const std::string &s, const std::string &where) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (i + 1 == s.size()) {
      fail(where, "backslash at the end of a cell");
      break;
    }
    char c = s[++i];
    if (c == 't')
      out += '\t';
    else if (c == 'n')
      out += '\n';
    else if (c == '\\')
      out += '\\';
    else
      fail(where, std::string("unknown escape \\") + c);
  }
  return out;
}

std::vector<std::string> split(const std::string &line, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = line.find(sep, start);
    if (p == std::string::npos) {
      out.push_back(line.substr(start));
      return out;
    }
    out.push_back(line.substr(start, p - start));
    start = p + 1;
  }
}

std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ')
      ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ')
      ++j;
    if (j > i)
      out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool read_table(const char *file, table &t, bool has_header = true) {
  t.file = file;
  FILE *f = std::fopen(file, "rb");
  if (!f) {
    fail(file, std::strerror(errno));
    return false;
  }
  std::string line;
  int lineno = 0;
  bool first = true;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n')
      line += (char)c;
    if (c == EOF)
      more = false;
    if (c == EOF && line.empty())
      break;
    ++lineno;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> cells = split(line, '\t');
    if (first && has_header) {
      t.header = cells;
      first = false;
      continue;
    }
    first = false;
    std::string where = std::string(file) + ":" + std::to_string(lineno);
    if (has_header && cells.size() != t.header.size()) {
      fail(where, "expected " + std::to_string(t.header.size()) + " cells, found " + std::to_string(cells.size()));
      continue;
    }
    for (auto &cell : cells)
      cell = unescape(cell, where);
    t.rows.push_back(cells);
    t.lines.push_back(lineno);
  }
  std::fclose(f);
  return true;
}

bool parse_int64(const std::string &s, int64_t *out) {
  if (s.empty())
    return false;
  errno = 0;
  char *end;
  const char *p = s.c_str();
  bool neg = *p == '-';
  unsigned long long v = std::strtoull(neg ? p + 1 : p, &end, 0);
  if (*end || errno || (neg && v > (unsigned long long)INT64_MAX + 1) || (!neg && v > (unsigned long long)UINT64_MAX))
    return false;
  *out = neg ? (int64_t)(0 - v) : (int64_t)v;
  return true;
}

// ------------------------------------------------------------------ model

const char *const lang_names[] = {"Ada", "AdaSCIL", "AdaWhy", "BRIG", "C", "C++",
                                  "D", "Fortran", "Go", "LTO", "ObjC", "ObjC++"};
const int n_langs = 12;

const uint32_t CLF_WARNING = 0x20000, CLF_OPTIMIZATION = 0x40000, CLF_DRIVER = 0x80000,
               CLF_TARGET = 0x100000, CLF_COMMON = 0x200000, CLF_JOINED = 0x400000, CLF_SEPARATE = 0x800000,
               CLF_UNDOCUMENTED = 0x1000000, CLF_BIT25 = 0x2000000;

struct flag_name {
  const char *name;
  uint32_t bit;
};
const flag_name class_flags[] = {{"Driver", CLF_DRIVER},           {"Common", CLF_COMMON},
                                 {"Target", CLF_TARGET},           {"Warning", CLF_WARNING},
                                 {"Optimization", CLF_OPTIMIZATION}, {"Undocumented", CLF_UNDOCUMENTED},
                                 {"Mark25", CLF_BIT25}};

// The bit-fields of a row, in declaration order.
const char *const bit_names[] = {"disabled",    "separate_alias", "negative_alias", "no_driver_arg",
                                 "reject_driver", "reject_negative", "missing_ok",    "uinteger",
                                 "host_wide_int", "tolower",        "report",         "byte_size"};
const int n_bits = 12;

const char *const var_types[] = {"BOOLEAN", "EQUAL", "BIT_CLEAR", "BIT_SET", "SIZE", "STRING", "ENUM", "DEFER"};

struct row {
  int line = 0;
  std::string text, alias, alias_arg, neg_alias_arg, partner, var, enum_name, help, missing, warn;
  bool has_alias_arg = false, has_neg_alias_arg = false, has_help = false;
  uint32_t flags = 0;
  bool bits[n_bits] = {};
  bool into_ring = false;
  int var_type = -1;  // -1 none given
  int64_t var_value = 0;
  int range_min = -1, range_max = -1;
  // computed
  int index = 0;
  int alias_target = -1;  // row index, or -2 ignore, -3 deprecated
  int back_chain = -1;
  int neg_index = -1;
  int var_enum = 0;
  int ring = 0;
  bool named = false;
  std::string code;
};

struct member {
  std::string name, type, init;
  int line = 0;
};

struct enum_value {
  std::string arg;
  int value = 0;
  unsigned flags = 0;
};

struct enumeration {
  std::string name, help, unknown;
  int var_size = 4;
  std::vector<std::string> options;
  std::vector<enum_value> values;
  int line = 0;
};

struct cpp_copy {
  std::string option, member, cpp_member;
  bool is_bool = false;
  int line = 0;
};

std::vector<row> rows;
std::vector<member> members;
std::vector<enumeration> enums;
std::vector<cpp_copy> cpps;
std::map<std::string, int> row_by_text;
std::map<std::string, int> member_by_name;

std::string where_row(const row &r) { return "row \"" + r.text + "\" (line " + std::to_string(r.line) + ")"; }

bool has_bit(const row &r, const char *name) {
  for (int i = 0; i < n_bits; ++i)
    if (std::strcmp(bit_names[i], name) == 0)
      return r.bits[i];
  return false;
}

bool takes_joined(const row &r) { return (r.flags & CLF_JOINED) != 0; }

std::string code_name(const std::string &text) {
  std::string s = "OPT_";
  for (size_t i = 1; i < text.size(); ++i) {
    unsigned char c = (unsigned char)text[i];
    s += (std::isalnum(c) ? (char)c : '_');
  }
  return s;
}

bool is_alias(const row &r) { return !r.alias.empty(); }

// --------------------------------------------------------------- parsing

void parse_options(const table &t) {
  const char *need[] = {"text", "langs",   "flags", "arg",   "alias",    "alias_arg", "neg_alias_arg", "partner",
                        "var",  "var_type", "var_value", "enum", "bits", "range", "missing", "warn", "help", "inferred"};
  int c[18];
  for (int i = 0; i < 18; ++i) {
    c[i] = t.col(need[i]);
    if (c[i] < 0) {
      fail(t.file, std::string("missing column ") + need[i]);
      return;
    }
  }
  for (size_t k = 0; k < t.rows.size(); ++k) {
    const std::vector<std::string> &cells = t.rows[k];
    row r;
    r.line = t.lines[k];
    r.text = cells[c[0]];
    std::string where = t.file + ":" + std::to_string(r.line);
    if (r.text.size() < 2 || r.text[0] != '-') {
      fail(where, "option text \"" + r.text + "\" must start with '-' and go on");
      continue;
    }
    if (r.text.size() > 256) {
      fail(where, "option text too long");
      continue;
    }
    for (const std::string &l : words(cells[c[1]])) {
      int i = 0;
      while (i < n_langs && l != lang_names[i])
        ++i;
      if (i == n_langs)
        fail(where, "unknown language " + l);
      else
        r.flags |= 1u << i;
    }
    for (const std::string &f : words(cells[c[2]])) {
      bool found = false;
      for (const flag_name &fn : class_flags)
        if (f == fn.name) {
          r.flags |= fn.bit;
          found = true;
        }
      if (!found)
        fail(where, "unknown flag " + f);
    }
    const std::string &arg = cells[c[3]];
    if (arg == "joined")
      r.flags |= CLF_JOINED;
    else if (arg == "separate")
      r.flags |= CLF_SEPARATE;
    else if (arg == "joined-or-separate")
      r.flags |= CLF_JOINED | CLF_SEPARATE;
    else if (arg != "none" && !arg.empty())
      fail(where, "unknown argument form " + arg);
    r.alias = cells[c[4]];
    r.alias_arg = cells[c[5]];
    r.has_alias_arg = !r.alias_arg.empty();
    r.neg_alias_arg = cells[c[6]];
    r.has_neg_alias_arg = !r.neg_alias_arg.empty();
    r.partner = cells[c[7]];
    r.var = cells[c[8]];
    const std::string &vt = cells[c[9]];
    if (!vt.empty()) {
      for (int i = 0; i < 8; ++i)
        if (vt == var_types[i])
          r.var_type = i;
      if (r.var_type < 0)
        fail(where, "unknown variable type " + vt);
    }
    if (!cells[c[10]].empty() && !parse_int64(cells[c[10]], &r.var_value))
      fail(where, "bad variable value " + cells[c[10]]);
    r.enum_name = cells[c[11]];
    for (const std::string &b : words(cells[c[12]])) {
      if (b == "into_ring") {
        r.into_ring = true;
        continue;
      }
      int i = 0;
      while (i < n_bits && b != bit_names[i])
        ++i;
      if (i == n_bits)
        fail(where, "unknown attribute " + b);
      else
        r.bits[i] = true;
    }
    if (!cells[c[13]].empty()) {
      std::vector<std::string> mm = words(cells[c[13]]);
      int64_t a, b;
      if (mm.size() != 2 || !parse_int64(mm[0], &a) || !parse_int64(mm[1], &b) || a < INT32_MIN || b > INT32_MAX ||
          a > b)
        fail(where, "bad range " + cells[c[13]]);
      else {
        r.range_min = (int)a;
        r.range_max = (int)b;
      }
    }
    r.missing = cells[c[14]];
    r.warn = cells[c[15]];
    r.help = cells[c[16]];
    r.has_help = !r.help.empty();
    rows.push_back(r);
  }
}

void parse_vars(const table &t) {
  int cn = t.col("member"), ct = t.col("type"), ci = t.col("init");
  if (cn < 0 || ct < 0 || ci < 0) {
    fail(t.file, "needs columns member, type and init");
    return;
  }
  static const char *const types[] = {"int", "int64", "unsigned", "bool", "uchar", "text", "ptr", "int*", "char*", "int[3]"};
  for (size_t k = 0; k < t.rows.size(); ++k) {
    member m;
    m.name = t.rows[k][cn];
    m.type = t.rows[k][ct];
    m.init = t.rows[k][ci];
    m.line = t.lines[k];
    std::string where = t.file + ":" + std::to_string(m.line);
    bool ok = false;
    for (const char *ty : types)
      if (m.type == ty)
        ok = true;
    if (!ok)
      fail(where, "unknown member type " + m.type);
    bool ident = !m.name.empty() && !std::isdigit((unsigned char)m.name[0]);
    for (char ch : m.name)
      if (!std::isalnum((unsigned char)ch) && ch != '_')
        ident = false;
    if (!ident)
      fail(where, "bad member name \"" + m.name + "\"");
    int64_t v;
    if (!m.init.empty() && !parse_int64(m.init, &v))
      fail(where, "bad initial value " + m.init);
    if (!m.init.empty() && (m.type == "text" || m.type == "ptr" || m.type == "int*" || m.type == "char*"))
      fail(where, "a pointer member starts null");
    if (member_by_name.count(m.name))
      fail(where, "member " + m.name + " declared twice");
    member_by_name[m.name] = (int)members.size();
    members.push_back(m);
  }
}

// Lines:  enum <name> <var_size> <help> <unknown_error> <options...>
//         value <spelling> <value> [driver_only|canonical ...]
void parse_enums(const table &t) {
  for (size_t k = 0; k < t.rows.size(); ++k) {
    const std::vector<std::string> &cells = t.rows[k];
    std::string where = t.file + ":" + std::to_string(t.lines[k]);
    if (cells[0] == "enum") {
      if (cells.size() != 6) {
        fail(where, "an enum line has 6 cells");
        continue;
      }
      enumeration e;
      e.name = cells[1];
      e.var_size = std::atoi(cells[2].c_str());
      if (e.var_size != 1 && e.var_size != 4)
        fail(where, "variable size must be 1 or 4");
      e.help = cells[3];
      e.unknown = cells[4];
      e.options = words(cells[5]);
      e.line = t.lines[k];
      for (const enumeration &o : enums)
        if (o.name == e.name)
          fail(where, "enumeration " + e.name + " defined twice");
      enums.push_back(e);
    } else if (cells[0] == "value") {
      if (enums.empty() || cells.size() < 3) {
        fail(where, "a value line follows an enum line and has a spelling and a value");
        continue;
      }
      enum_value v;
      v.arg = cells[1];
      int64_t n;
      if (!parse_int64(cells[2], &n) || n < INT32_MIN || n > INT32_MAX)
        fail(where, "bad value " + cells[2]);
      else
        v.value = (int)n;
      for (size_t i = 3; i < cells.size(); ++i)
        for (const std::string &f : words(cells[i])) {
          if (f == "canonical")
            v.flags |= 1;
          else if (f == "driver_only")
            v.flags |= 2;
          else
            fail(where, "unknown value flag " + f);
        }
      for (const enum_value &o : enums.back().values)
        if (o.arg == v.arg)
          fail(where, "spelling \"" + v.arg + "\" given twice in " + enums.back().name);
      enums.back().values.push_back(v);
    } else
      fail(where, "line must start with enum or value");
  }
}

void parse_cpp(const table &t) {
  int co = t.col("option"), cm = t.col("member"), cc = t.col("cpp_member"), cb = t.col("bool");
  if (co < 0 || cm < 0 || cc < 0 || cb < 0) {
    fail(t.file, "needs columns option, member, cpp_member and bool");
    return;
  }
  for (size_t k = 0; k < t.rows.size(); ++k) {
    cpp_copy c;
    c.option = t.rows[k][co];
    c.member = t.rows[k][cm];
    c.cpp_member = t.rows[k][cc];
    c.is_bool = t.rows[k][cb] == "yes";
    c.line = t.lines[k];
    cpps.push_back(c);
  }
}

// ---------------------------------------------------------- computation

int find_row(const std::string &text) {
  auto it = row_by_text.find(text);
  return it == row_by_text.end() ? -1 : it->second;
}

bool byte_less(const row &a, const row &b) {
  return std::strcmp(a.text.c_str(), b.text.c_str()) < 0;  // strcmp compares as unsigned char
}

void compute(const long totals[6]) {
  std::stable_sort(rows.begin(), rows.end(), byte_less);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].index = (int)i;
    if (row_by_text.count(rows[i].text))
      fail(where_row(rows[i]), "duplicate option text");
    else
      row_by_text[rows[i].text] = (int)i;
  }
  // Totals by group.
  long g[6] = {(long)rows.size(), 0, 0, 0, 0, 0};
  for (const row &r : rows) {
    if (r.flags & CLF_DRIVER)
      g[1]++;
    else if (r.flags & CLF_COMMON)
      g[2]++;
    else if (r.flags & CLF_TARGET)
      g[3]++;
    else if (r.flags & 0xfff)
      g[4]++;
    else
      g[5]++;
  }
  const char *gname[6] = {"rows", "driver rows", "common-only rows", "target rows", "language rows", "class-less rows"};
  for (int i = 0; i < 6; ++i)
    if (g[i] != totals[i])
      fail("table", std::string("expected ") + std::to_string(totals[i]) + " " + gname[i] + ", found " +
                        std::to_string(g[i]));

  for (row &r : rows) {
    std::string w = where_row(r);
    // Aliases.
    if (!r.alias.empty()) {
      if (r.alias == "ignore")
        r.alias_target = -2;
      else if (r.alias == "deprecated")
        r.alias_target = -3;
      else {
        r.alias_target = find_row(r.alias);
        if (r.alias_target < 0)
          fail(w, "alias target \"" + r.alias + "\" is no row");
        else if (r.alias_target == r.index)
          fail(w, "alias of itself");
      }
    } else if (r.has_alias_arg || r.has_neg_alias_arg)
      fail(w, "alias arguments without an alias target");
    if (r.has_neg_alias_arg && !r.has_alias_arg)
      fail(w, "a negative alias argument needs a positive one");
    // Variables.
    if (!r.var.empty() && !member_by_name.count(r.var))
      fail(w, "variable " + r.var + " is no member");
    if (!r.var.empty() && r.var_type < 0)
      fail(w, "variable without a type");
    if (r.var.empty() && r.var_type >= 0 && r.var_type != 6)
      fail(w, "variable type without a variable");
    if (!r.var.empty() && is_alias(r))
      fail(w, "an alias has no variable of its own");
    if ((r.flags & (CLF_JOINED | CLF_SEPARATE)) == 0 && (has_bit(r, "missing_ok") || !r.missing.empty()))
      fail(w, "argument attributes on a row without an argument");
    // Enumerations.
    if (!r.enum_name.empty()) {
      int k = -1;
      for (size_t i = 0; i < enums.size(); ++i)
        if (enums[i].name == r.enum_name)
          k = (int)i;
      if (k < 0)
        fail(w, "enumeration " + r.enum_name + " is not defined");
      else
        r.var_enum = k;
      if (r.var_type != 6)
        fail(w, "an enumerated row has type ENUM");
    } else if (r.var_type == 6)
      fail(w, "an ENUM row names its enumeration");
  }
  // Alias of an alias.
  for (row &r : rows)
    if (r.alias_target >= 0 && is_alias(rows[r.alias_target]))
      fail(where_row(r), "alias target \"" + r.alias + "\" is itself an alias");
  // Enumerations name their options.
  for (enumeration &e : enums) {
    std::string w = "enumeration " + e.name + " (line " + std::to_string(e.line) + ")";
    for (const std::string &o : e.options) {
      int k = find_row(o);
      if (k < 0)
        fail(w, "option \"" + o + "\" is no row");
      else if (rows[k].enum_name != e.name)
        fail(w, "option \"" + o + "\" does not name this enumeration");
    }
    if (e.values.empty())
      fail(w, "no values");
    std::stable_sort(e.values.begin(), e.values.end(), [](const enum_value &a, const enum_value &b) {
      return std::strcmp(a.arg.c_str(), b.arg.c_str()) < 0;
    });
  }
  for (const row &r : rows)
    if (!r.enum_name.empty()) {
      bool listed = false;
      for (const enumeration &e : enums)
        if (e.name == r.enum_name)
          for (const std::string &o : e.options)
            if (o == r.text)
              listed = true;
      if (!listed)
        fail(where_row(r), "not listed by its enumeration " + r.enum_name);
    }
  // Enumerated members must have the size their enumeration stores.
  for (const row &r : rows)
    if (!r.enum_name.empty() && !r.var.empty() && member_by_name.count(r.var)) {
      const member &m = members[member_by_name[r.var]];
      int size = (m.type == "uchar") ? 1 : (m.type == "int" || m.type == "unsigned") ? 4 : -1;
      if (size != enums[r.var_enum].var_size)
        fail(where_row(r), "variable " + r.var + " does not have the size of enumeration " + r.enum_name);
    }
  // Variable widths: a host-wide-int row has a 64-bit member, others not.
  for (const row &r : rows) {
    if (r.var.empty() || !member_by_name.count(r.var))
      continue;
    const member &m = members[member_by_name[r.var]];
    bool hwi = has_bit(r, "host_wide_int");
    std::string w = where_row(r);
    if (r.var_type == 5 && m.type != "text")
      fail(w, "a STRING row needs a text member");
    else if (r.var_type == 7 && m.type != "ptr")
      fail(w, "a DEFER row needs a pointer member");
    else if (r.var_type >= 0 && r.var_type <= 4 && hwi != (m.type == "int64"))
      fail(w, "the member's width does not match host_wide_int");
    else if (r.var_type >= 0 && r.var_type <= 4 && !hwi && m.type != "int")
      fail(w, "an integer row needs an int member");
  }
  // Back chains and their walk.
  for (row &r : rows) {
    for (int j = r.index - 1; j >= 0; --j) {
      const row &p = rows[j];
      if (takes_joined(p) && p.text.size() < r.text.size() && r.text.compare(0, p.text.size(), p.text) == 0) {
        r.back_chain = j;
        break;
      }
    }
  }
  for (const row &r : rows) {
    int steps = 0;
    for (int k = r.back_chain; k >= 0; k = rows[k].back_chain)
      ++steps;
    if (steps > 2)
      fail(where_row(r), "back_chain walk of " + std::to_string(steps) + " steps (at most 2)");
  }
  // Negative partners and rings.
  for (row &r : rows) {
    if (!r.partner.empty()) {
      r.neg_index = find_row(r.partner);
      if (r.neg_index < 0)
        fail(where_row(r), "partner \"" + r.partner + "\" is no row");
    } else {
      const std::string &t = r.text;
      bool wfgm = t[1] == 'W' || t[1] == 'f' || t[1] == 'g' || t[1] == 'm';
      r.neg_index = (wfgm && !has_bit(r, "reject_negative")) ? r.index : -1;
    }
  }
  int ring_id = 0;
  for (row &r : rows) {
    if (r.partner.empty() || r.neg_index < 0 || r.ring)
      continue;
    // Follow the partners; a ring must come back to its start.
    std::vector<int> seen;
    int k = r.index;
    bool closed = false;
    for (size_t step = 0; step <= rows.size(); ++step) {
      seen.push_back(k);
      const row &cur = rows[k];
      if (cur.partner.empty() || cur.neg_index < 0)
        break;
      k = cur.neg_index;
      if (k == r.index) {
        closed = true;
        break;
      }
      if (std::find(seen.begin(), seen.end(), k) != seen.end())
        break;
    }
    if (closed) {
      ++ring_id;
      for (int m : seen) {
        if (rows[m].ring)
          fail(where_row(rows[m]), "in two rings");
        rows[m].ring = ring_id;
      }
    }
  }
  for (const row &r : rows) {
    if (r.partner.empty() || r.neg_index < 0)
      continue;
    if (r.ring && r.into_ring)
      fail(where_row(r), "marked into_ring but closes a ring");
    if (!r.ring) {
      if (!r.into_ring)
        fail(where_row(r), "its partners do not come back to it: the ring does not close");
      else if (!rows[r.neg_index].ring)
        fail(where_row(r), "points into no ring");
    }
  }
  // Codes.
  std::map<std::string, int> names;
  for (row &r : rows) {
    r.code = code_name(r.text);
    r.named = !is_alias(r);
    if (!r.named)
      continue;
    auto it = names.find(r.code);
    if (it != names.end())
      fail(where_row(r), "code " + r.code + " also names row \"" + rows[it->second].text + "\"");
    else
      names[r.code] = r.index;
  }
  // Cpp copying.
  for (const cpp_copy &c : cpps) {
    std::string w = "cpp copying of \"" + c.option + "\" (line " + std::to_string(c.line) + ")";
    int k = find_row(c.option);
    if (k < 0)
      fail(w, "option is no row");
    else if (!rows[k].named)
      fail(w, "option is an alias");
    else if (rows[k].var != c.member)
      fail(w, "the row's variable is not " + c.member);
    if (!member_by_name.count(c.member))
      fail(w, "member " + c.member + " is no member");
    bool ident = !c.cpp_member.empty();
    for (char ch : c.cpp_member)
      if (!std::isalnum((unsigned char)ch) && ch != '_')
        ident = false;
    if (!ident)
      fail(w, "bad preprocessor member name");
  }
  (void)n_langs;
}

// --------------------------------------------------------- stated totals

// A total known for the suite's own table, beside the one its rows give.
// A stated total below 0 means none is known.
struct counts {
  const char *what;
  long stated;
  long computed;
};

// The totals of the suite's own table are checks; the build shows nothing
// of them while they hold, so a fault is the only line it prints.
void check_stated_totals() {
  std::vector<counts> report;
  auto cnt = [](auto pred) {
    long n = 0;
    for (const row &r : rows)
      if (pred(r))
        ++n;
    return n;
  };
  report.push_back({"rows", 1542, (long)rows.size()});
  report.push_back({"named rows (not aliases)", 1328, cnt([](const row &r) { return r.named; })});
  report.push_back({"alias rows", 214, cnt([](const row &r) { return !r.named; })});
  report.push_back({"null help", 275, cnt([](const row &r) { return !r.has_help; })});
  report.push_back({"missing-argument messages", 37, cnt([](const row &r) { return !r.missing.empty(); })});
  report.push_back({"warning messages", 6, cnt([](const row &r) { return !r.warn.empty(); })});
  report.push_back({"back_chain set", 81, cnt([](const row &r) { return r.back_chain >= 0; })});
  report.push_back({"no variable (flag_var_offset 0xffff)", 553, cnt([](const row &r) { return r.var.empty(); })});
  report.push_back({"with a variable", 989, cnt([](const row &r) { return !r.var.empty(); })});
  static const long stated_types[8] = {779, 60, 5, 44, 6, 38, 37, 20};
  static const char *const type_label[8] = {"CLVC_BOOLEAN", "CLVC_EQUAL", "CLVC_BIT_CLEAR", "CLVC_BIT_SET",
                                           "CLVC_SIZE",    "CLVC_STRING", "CLVC_ENUM (with a variable)", "CLVC_DEFER"};
  for (int i = 0; i < 8; ++i)
    report.push_back({type_label[i], stated_types[i], cnt([i](const row &r) { return !r.var.empty() && r.var_type == i; })});
  report.push_back({"CLVC_ENUM rows", 40, cnt([](const row &r) { return r.var_type == 6; })});
  static const long stated_bits[n_bits] = {1, 0, -1, 4, 6, 278, 31, 59, 56, 1, 375, 6};
  for (int i = 0; i < n_bits; ++i) {
    static std::string labels[n_bits];
    labels[i] = std::string("cl_") + bit_names[i];
    report.push_back({labels[i].c_str(), stated_bits[i], cnt([i](const row &r) { return r.bits[i]; })});
  }
  report.push_back({"neg_index -1", 575, cnt([](const row &r) { return r.neg_index < 0; })});
  report.push_back({"neg_index self", 936, cnt([](const row &r) { return r.neg_index == r.index; })});
  report.push_back({"neg_index other row", 31, cnt([](const row &r) { return r.neg_index >= 0 && r.neg_index != r.index; })});
  report.push_back({"rings", 9, [] {
                      int m = 0;
                      for (const row &r : rows)
                        m = std::max(m, r.ring);
                      return (long)m;
                    }()});
  report.push_back({"CLF_JOINED", 285, cnt([](const row &r) { return (r.flags & CLF_JOINED) != 0; })});
  report.push_back({"CLF_SEPARATE", 82, cnt([](const row &r) { return (r.flags & CLF_SEPARATE) != 0; })});
  report.push_back({"CLF_UNDOCUMENTED", 59, cnt([](const row &r) { return (r.flags & CLF_UNDOCUMENTED) != 0; })});
  report.push_back({"CLF_WARNING", 320, cnt([](const row &r) { return (r.flags & CLF_WARNING) != 0; })});
  report.push_back({"CLF_OPTIMIZATION", 247, cnt([](const row &r) { return (r.flags & CLF_OPTIMIZATION) != 0; })});
  report.push_back({"CLF_DRIVER", 211, cnt([](const row &r) { return (r.flags & CLF_DRIVER) != 0; })});
  report.push_back({"CLF_TARGET", 144, cnt([](const row &r) { return (r.flags & CLF_TARGET) != 0; })});
  report.push_back({"CLF_COMMON", 574, cnt([](const row &r) { return (r.flags & CLF_COMMON) != 0; })});
  report.push_back({"CLF_DRIVER and CLF_COMMON", 56,
                    cnt([](const row &r) { return (r.flags & CLF_DRIVER) && (r.flags & CLF_COMMON); })});
  report.push_back({"ranges", 17, cnt([](const row &r) { return r.range_max != -1 || r.range_min != -1; })});
  report.push_back({"enumerations", 37, (long)enums.size()});
  report.push_back({"members", 955, (long)members.size()});
  report.push_back({"non-zero initial values", 274, [] {
                      long n = 0;
                      for (const member &m : members)
                        if (!m.init.empty() && m.init != "0")
                          ++n;
                      return n;
                    }()});
  report.push_back({"cpp copying rows", 20, (long)cpps.size()});
  for (const counts &c : report)
    if (c.stated >= 0 && c.stated != c.computed)
      fail(std::string("total ") + c.what,
           "expected " + std::to_string(c.stated) + ", found " + std::to_string(c.computed));
}

// --------------------------------------------------------------- writing

std::string c_string(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else
      out += (char)c;
  }
  return out + "\"";
}

std::string c_string_or_null(const std::string &s, bool present) { return present ? c_string(s) : "nullptr"; }

std::string c_type(const member &m) {
  if (m.type == "int" || m.type == "int[3]")
    return "int";
  if (m.type == "int64")
    return "int64_t";
  if (m.type == "unsigned")
    return "unsigned int";
  if (m.type == "bool")
    return "bool";
  if (m.type == "uchar")
    return "unsigned char";
  if (m.type == "text")
    return "const char *";
  if (m.type == "ptr")
    return "void *";
  if (m.type == "int*")
    return "int *";
  return "char *";
}

std::string c_int64(int64_t v) {
  if (v == INT64_MIN)
    return "INT64_MIN";
  return "INT64_C(" + std::to_string(v) + ")";
}

struct out_file {
  std::string path;
  std::string text;
  void put(const std::string &s) { text += s; }
};

// ------------------------------------------------- implied options, levels

// The handlers of implied options, in the order they are written: the
// common one, then one per language.
const char *const auto_handlers[] = {"common", "Ada", "AdaSCIL", "AdaWhy", "BRIG", "C",  "CXX",
                                     "D",      "Fortran", "Go", "LTO",     "ObjC", "ObjCXX"};
const int n_auto_handlers = 13;

struct implied_rule {
  std::string handler;
  int trigger = -1, implied = -1;
  std::string value;  // value, N, format>=N, unused_and_extra
  int line = 0;
};

struct level_rule {
  std::string levels;
  int option = -1;
  int value = 1;
  int line = 0;
};

std::vector<implied_rule> implied_rules;
std::vector<level_rule> level_rules;

const char *const level_names[] = {"ALL",     "0_ONLY",          "1_PLUS",       "1_PLUS_SPEED_ONLY",
                                   "1_PLUS_NOT_DEBUG", "2_PLUS", "2_PLUS_SPEED_ONLY", "3_PLUS",
                                   "3_PLUS_AND_SIZE",  "SIZE",   "FAST"};

// Rows are looked up after sorting, so these run after compute().
void parse_implied(const table &t) {
  int ch = t.col("handler"), ct = t.col("trigger"), ci = t.col("implied"), cv = t.col("value");
  if (ch < 0 || ct < 0 || ci < 0 || cv < 0) {
    fail(t.file, "needs the columns handler, trigger, implied and value");
    return;
  }
  for (size_t k = 0; k < t.rows.size(); ++k) {
    const std::vector<std::string> &cells = t.rows[k];
    std::string where = t.file + ":" + std::to_string(t.lines[k]);
    implied_rule r;
    r.line = t.lines[k];
    r.handler = cells[ch];
    bool known = false;
    for (int i = 0; i < n_auto_handlers; ++i)
      known |= r.handler == auto_handlers[i];
    if (!known)
      fail(where, "unknown handler \"" + r.handler + "\"");
    r.trigger = find_row(cells[ct]);
    r.implied = find_row(cells[ci]);
    if (r.trigger < 0)
      fail(where, "no row \"" + cells[ct] + "\"");
    if (r.implied < 0) {
      fail(where, "no row \"" + cells[ci] + "\"");
    } else {
      const row &imp = rows[r.implied];
      if (is_alias(imp))
        fail(where, "implied option \"" + imp.text + "\" is an alias");
      if (imp.var.empty())
        fail(where, "implied option \"" + imp.text + "\" has no variable to test");
    }
    r.value = cells[cv];
    int64_t n;
    bool ok = r.value == "value" || r.value == "unused_and_extra" ||
              (parse_int64(r.value, &n) && n >= 1 && n <= 3) ||
              (r.value.compare(0, 8, "format>=") == 0 && parse_int64(r.value.substr(8), &n));
    if (!ok)
      fail(where, "bad value \"" + r.value + "\"");
    // A handler's rules of one trigger must stay together: each trigger is
    // one case of the generated switch.
    for (size_t j = implied_rules.size(); j-- > 0;) {
      const implied_rule &o = implied_rules[j];
      if (o.handler != r.handler)
        continue;
      if (o.trigger == r.trigger)
        break;
      bool later = false;
      for (size_t m = 0; m < j; ++m)
        later |= implied_rules[m].handler == r.handler && implied_rules[m].trigger == r.trigger;
      if (later) {
        fail(where, "rules of trigger \"" + cells[ct] + "\" for " + r.handler + " are not together");
        break;
      }
    }
    implied_rules.push_back(r);
  }
}

void parse_levels(const table &t) {
  int cl = t.col("levels"), co = t.col("option"), cv = t.col("value");
  if (cl < 0 || co < 0 || cv < 0) {
    fail(t.file, "needs the columns levels, option and value");
    return;
  }
  for (size_t k = 0; k < t.rows.size(); ++k) {
    const std::vector<std::string> &cells = t.rows[k];
    std::string where = t.file + ":" + std::to_string(t.lines[k]);
    level_rule r;
    r.line = t.lines[k];
    r.levels = cells[cl];
    bool known = false;
    for (const char *name : level_names)
      known |= r.levels == name;
    if (!known)
      fail(where, "unknown levels \"" + r.levels + "\"");
    r.option = find_row(cells[co]);
    if (r.option < 0)
      fail(where, "no row \"" + cells[co] + "\"");
    else if (is_alias(rows[r.option]))
      fail(where, "level option \"" + cells[co] + "\" is an alias");
    int64_t v;
    if (!parse_int64(cells[cv], &v))
      fail(where, "bad value \"" + cells[cv] + "\"");
    r.value = (int)v;
    level_rules.push_back(r);
  }
}

std::string implied_value(const implied_rule &r) {
  if (r.value == "value")
    return "value";
  if (r.value == "unused_and_extra")
    return "opts->x_warn_unused && opts->x_extra_warnings";
  if (r.value.compare(0, 8, "format>=") == 0)
    return "value && global_options.x_warn_format >= " + r.value.substr(8);
  return "value ? " + r.value + " : 0";
}

void write_handler_body(out_file &c, const std::string &handler) {
  c.put("  switch (scode) {\n");
  int open_trigger = -1;
  for (const implied_rule &r : implied_rules) {
    if (r.handler != handler)
      continue;
    if (r.trigger != open_trigger) {
      if (open_trigger >= 0)
        c.put("      break;\n");
      c.put("    case " + std::to_string(r.trigger) + ":  // " + rows[r.trigger].text + "\n");
      open_trigger = r.trigger;
    }
    const row &imp = rows[r.implied];
    c.put("      if (!opts_set->" + imp.var + ")\n");
    c.put("        handle_generated_option(opts, opts_set, " + std::to_string(r.implied) + " /* " + imp.text +
          " */, nullptr, " + implied_value(r) + ", lang_mask, kind, loc, handlers, true, dc);\n");
  }
  if (open_trigger >= 0)
    c.put("      break;\n");
  c.put("    default:\n      break;\n  }\n");
}

void write_auto(out_file &c) {
  c.put("// Generated by optgen from options/data; do not edit.\n");
  c.put("#include \"options/generated/options.h\"\n#include \"options/common-target.h\"\n#include \"options/opts.h\"\n\n");
  c.put("// The implied options of each trigger, generated unless set explicitly.\n");
  c.put("bool common_handle_option_auto(xol_options *opts, xol_options *opts_set, const cl_decoded_option *decoded,\n"
        "                               unsigned int lang_mask, int kind, location_t loc,\n"
        "                               const cl_option_handlers *handlers, diagnostic_context *dc) {\n"
        "  size_t scode = decoded->opt_index;\n  int64_t value = decoded->value;\n  (void)value;\n");
  write_handler_body(c, "common");
  c.put("  return true;\n}\n");
  for (int i = 1; i < n_auto_handlers; ++i) {
    c.put(std::string("\nbool ") + auto_handlers[i] +
          "_handle_option_auto(xol_options *opts, xol_options *opts_set, size_t scode, const char *arg,\n"
          "    int64_t value, unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,\n"
          "    diagnostic_context *dc) {\n"
          "  (void)opts; (void)opts_set; (void)arg; (void)value; (void)lang_mask; (void)kind; (void)loc;\n"
          "  (void)handlers; (void)dc;\n");
    write_handler_body(c, auto_handlers[i]);
    c.put("  return true;\n}\n");
  }
  c.put("\n// The level rules of the option machinery; the target adds its own.\n");
  c.put("const default_options default_options_table[] = {\n");
  for (const level_rule &r : level_rules)
    c.put("    {OPT_LEVELS_" + r.levels + ", " + std::to_string(r.option) + " /* " + rows[r.option].text +
          " */, nullptr, " + std::to_string(r.value) + "},\n");
  c.put("    {OPT_LEVELS_NONE, 0, nullptr, 0}};\n");
}

// Declarations for options.h.
void write_auto_declarations(out_file &h) {
  h.put("\n// The implied-option handlers of the languages (generated).\nstruct cl_option_handlers;\n");
  for (int i = 1; i < n_auto_handlers; ++i)
    h.put(std::string("bool ") + auto_handlers[i] +
          "_handle_option_auto(xol_options *opts, xol_options *opts_set, size_t scode, const char *arg,\n"
          "    int64_t value, unsigned int lang_mask, int kind, location_t loc, const cl_option_handlers *handlers,\n"
          "    diagnostic_context *dc);\n");
}

void write_header(out_file &h) {
  h.put("// Generated by optgen from options/data; do not edit.\n");
  h.put("#ifndef XOL_OPTIONS_GENERATED_OPTIONS_H\n#define XOL_OPTIONS_GENERATED_OPTIONS_H\n\n");
  h.put("#include <cstddef>\n#include <cstdint>\n\n#include \"options/opts-common.h\"\n\n");
  h.put("// One code per row, in table order; alias rows have no name.\nenum opt_code {\n");
  for (const row &r : rows)
    if (r.named)
      h.put("  " + r.code + " = " + std::to_string(r.index) + ",  // " + r.text + "\n");
  size_t n = rows.size();
  h.put("  N_OPTS = " + std::to_string(n) + ",\n");
  h.put("  OPT_SPECIAL_unknown = " + std::to_string(n + 1) + ",\n");
  h.put("  OPT_SPECIAL_ignore = " + std::to_string(n + 2) + ",\n");
  h.put("  OPT_SPECIAL_deprecated = " + std::to_string(n + 3) + ",\n");
  h.put("  OPT_SPECIAL_program_name = " + std::to_string(n + 4) + ",\n");
  h.put("  OPT_SPECIAL_input_file = " + std::to_string(n + 5) + "\n};\n\n");
  h.put("// Indices of the enumerations in cl_enums.\nenum cl_enum_index {\n");
  for (size_t i = 0; i < enums.size(); ++i)
    h.put("  CL_ENUM_" + enums[i].name + " = " + std::to_string(i) + ",\n");
  h.put("  CL_ENUMS_COUNT = " + std::to_string(enums.size()) + "\n};\n\n");
  h.put("// The option-state record: one member per option variable, then the\n"
        "// state the option machinery keeps beside them.\nstruct xol_options {\n");
  for (const member &m : members)
    h.put("  " + c_type(m) + " " + m.name + (m.type == "int[3]" ? "[3]" : "") + ";\n");
  h.put("};\n\n");
  h.put("extern const xol_options global_options_init;\n");
  h.put("extern xol_options global_options;\n");
  h.put("extern xol_options global_options_set;\n\n");
  h.put("// Enumeration accessors: store or read a value with the variable's width.\n");
  for (const enumeration &e : enums) {
    h.put("void cl_enum_" + e.name + "_set(void *var, int value);\n");
    h.put("int cl_enum_" + e.name + "_get(const void *var);\n");
  }
  h.put("\n// Ring of mutually exclusive rows each row belongs to (0: none).\n");
  h.put("extern const unsigned char cl_option_ring[];\n\n");
  h.put("// For tools and tests: every member of xol_options by name.\n");
  h.put("struct cl_option_member {\n  const char *name;\n  size_t offset;\n  size_t width;\n};\n");
  h.put("extern const cl_option_member cl_option_members[];\n");
  h.put("extern const size_t cl_option_members_count;\n");
  write_auto_declarations(h);
  h.put("\n#endif\n");
}

void write_source(out_file &c) {
  c.put("// Generated by optgen from options/data; do not edit.\n");
  c.put("#include \"options/generated/options.h\"\n\n#include <cstddef>\n\n");
  c.put("static_assert(sizeof(xol_options) < 0xffff, \"flag_var_offset must fit in 16 bits\");\n\n");
  // Enumerations.
  for (const enumeration &e : enums) {
    const char *ty = e.var_size == 1 ? "unsigned char" : "int";
    c.put("void cl_enum_" + e.name + "_set(void *var, int value) { *(" + ty + " *)var = (" + ty + ")value; }\n");
    c.put("int cl_enum_" + e.name + "_get(const void *var) { return (int)*(const " + ty + " *)var; }\n");
    c.put("static const cl_enum_arg cl_enum_" + e.name + "_data[] = {\n");
    for (const enum_value &v : e.values)
      c.put("  {" + c_string(v.arg) + ", " + std::to_string(v.value) + ", " + std::to_string(v.flags) + "},\n");
    c.put("  {nullptr, 0, 0}\n};\n\n");
  }
  c.put("const cl_enum cl_enums[] = {\n");
  for (const enumeration &e : enums)
    c.put("  {" + c_string_or_null(e.help, !e.help.empty()) + ", " + c_string_or_null(e.unknown, !e.unknown.empty()) +
          ", cl_enum_" + e.name + "_data, " + std::to_string(e.var_size) + ", cl_enum_" + e.name + "_set, cl_enum_" +
          e.name + "_get},\n");
  c.put("};\nconst unsigned int cl_enums_count = " + std::to_string(enums.size()) + ";\n\n");
  // Languages.
  c.put("const char *const lang_names[] = {\n");
  for (int i = 0; i < n_langs; ++i)
    c.put("  " + c_string(lang_names[i]) + ",\n");
  c.put("  nullptr\n};\nconst unsigned int cl_lang_count = " + std::to_string(n_langs) + ";\n\n");
  // Rows.
  size_t n = rows.size();
  c.put("const cl_option cl_options[] = {\n");
  for (const row &r : rows) {
    std::string alias = r.alias_target == -1   ? "N_OPTS"
                        : r.alias_target == -2 ? "OPT_SPECIAL_ignore"
                        : r.alias_target == -3 ? "OPT_SPECIAL_deprecated"
                                               : std::to_string(r.alias_target);
    char flags[32];
    std::snprintf(flags, sizeof flags, "0x%x", (unsigned)r.flags);
    std::string b;
    // cl_disabled, cl_separate_nargs, then the others in declaration order.
    b += std::to_string(r.bits[0]) + ", 0";
    for (int i = 1; i < n_bits; ++i)
      b += ", " + std::to_string(r.bits[i]);
    std::string off = r.var.empty() ? "0xffff" : "offsetof(xol_options, " + r.var + ")";
    static const char *const vt[] = {"CLVC_BOOLEAN", "CLVC_EQUAL", "CLVC_BIT_CLEAR", "CLVC_BIT_SET",
                                     "CLVC_SIZE",    "CLVC_STRING", "CLVC_ENUM",      "CLVC_DEFER"};
    c.put("  /* " + std::to_string(r.index) + " */ {" + c_string(r.text) + ", " + c_string_or_null(r.help, r.has_help) +
          ", " + c_string_or_null(r.missing, !r.missing.empty()) + ", " + c_string_or_null(r.warn, !r.warn.empty()) + ", " +
          c_string_or_null(r.alias_arg, r.has_alias_arg) + ", " + c_string_or_null(r.neg_alias_arg, r.has_neg_alias_arg) +
          ", " + alias + ", " + (r.back_chain < 0 ? std::string("N_OPTS") : std::to_string(r.back_chain)) + ", " +
          std::to_string(r.text.size() - 1) + ", " + std::to_string(r.neg_index) + ", " + flags + ", " + b + ", " + off +
          ", " + std::to_string(r.var_enum) + ", " + vt[r.var_type < 0 ? 0 : r.var_type] + ", " + c_int64(r.var_value) +
          ", " + std::to_string(r.range_min) + ", " + std::to_string(r.range_max) + "},\n");
  }
  c.put("};\nconst unsigned int cl_options_count = " + std::to_string(n) + ";\n\n");
  c.put("const unsigned char cl_option_ring[] = {");
  for (const row &r : rows)
    c.put(std::string(r.index % 32 ? "" : "\n ") + " " + std::to_string(r.ring) + ",");
  c.put("\n};\n\n");
  // Initial values.
  c.put("const xol_options global_options_init = {\n");
  for (const member &m : members) {
    if (m.init.empty() || m.init == "0")
      continue;
    int64_t v;
    parse_int64(m.init, &v);
    std::string val = m.type == "int64" ? c_int64(v)
                      : m.type == "unsigned"
                          ? std::to_string((uint64_t)v) + "u"
                          : m.type == "bool" ? (v ? "true" : "false") : "(" + c_type(m) + ")" + std::to_string(v);
    if (m.type == "int[3]")
      val = "{" + val + ", " + val + ", " + val + "}";
    c.put("  ." + m.name + " = " + val + ",\n");
  }
  c.put("};\n\nxol_options global_options;\nxol_options global_options_set;\n\n");
  c.put("const cl_option_member cl_option_members[] = {\n");
  for (const member &m : members)
    c.put("  {" + c_string(m.name) + ", offsetof(xol_options, " + m.name + "), sizeof(((xol_options *)nullptr)->" +
          m.name + ")},\n");
  c.put("};\nconst size_t cl_option_members_count = " + std::to_string(members.size()) + ";\n");
}

void write_cpp(out_file &h) {
  h.put("// Generated by optgen from options/data; do not edit.\n");
  h.put("// Copying of option variables to and from the preprocessor's option\n"
        "// record.  Templates over that record's type, so that this header does not\n"
        "// depend on the preprocessor library.\n");
  h.put("#ifndef XOL_OPTIONS_GENERATED_OPTIONS_CPP_H\n#define XOL_OPTIONS_GENERATED_OPTIONS_CPP_H\n\n");
  h.put("#include <cstddef>\n\n#include \"options/generated/options.h\"\n\n");
  h.put("template <typename cpp_options_t>\n"
        "void cpp_handle_option_auto(const xol_options *opts, size_t opt_index, cpp_options_t *cpp_opts) {\n"
        "  switch (opt_index) {\n");
  for (const cpp_copy &c : cpps) {
    const row &r = rows[find_row(c.option)];
    // The cast gives an enumeration member (the normalisation level) its
    // type from the int variable.
    h.put("    case " + r.code + ":\n      cpp_opts->" + c.cpp_member + " = " +
          (c.is_bool ? "(opts->" + c.member + " != 0)"
                     : "(decltype(cpp_opts->" + c.cpp_member + "))opts->" + c.member) +
          ";\n      break;\n");
  }
  h.put("    default:\n      break;\n  }\n}\n\n");
  h.put("template <typename cpp_options_t>\n"
        "void init_global_opts_from_cpp(xol_options *opts, const cpp_options_t *cpp_opts) {\n");
  for (const cpp_copy &c : cpps)
    h.put("  opts->" + c.member + " = cpp_opts->" + c.cpp_member + ";\n");
  h.put("}\n\n#endif\n");
}

bool write_if_changed(const out_file &f) {
  FILE *in = std::fopen(f.path.c_str(), "rb");
  if (in) {
    std::string old;
    char buf[65536];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, in)) > 0)
      old.append(buf, k);
    std::fclose(in);
    if (old == f.text)
      return true;
  }
  FILE *out = std::fopen(f.path.c_str(), "wb");
  if (!out || std::fwrite(f.text.data(), 1, f.text.size(), out) != f.text.size() || std::fclose(out) != 0) {
    fail(f.path, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  long totals[6] = {1542, 211, 518, 144, 667, 2};
  int argi = 1;
  bool own_totals = false;
  if (argi < argc && std::strncmp(argv[argi], "--totals=", 9) == 0) {
    own_totals = true;
    std::vector<std::string> t = split(argv[argi] + 9, ',');
    if (t.size() != 6) {
      std::fprintf(stderr, "optgen: --totals needs six numbers\n");
      return 2;
    }
    for (int i = 0; i < 6; ++i)
      totals[i] = std::atol(t[i].c_str());
    ++argi;
  }
  if (argc - argi != 5 && argc - argi != 7) {
    std::fprintf(stderr,
                 "usage: optgen [--totals=ALL,DRIVER,COMMON,TARGET,LANG,NONE] OPTIONS VARS ENUMS CPP [IMPLIED LEVELS] "
                 "OUTDIR\n");
    return 2;
  }
  bool with_auto = argc - argi == 7;
  table topts, tvars, tenums, tcpp;
  if (!read_table(argv[argi], topts) || !read_table(argv[argi + 1], tvars) ||
      !read_table(argv[argi + 2], tenums, false) || !read_table(argv[argi + 3], tcpp))
    return 1;
  parse_options(topts);
  parse_vars(tvars);
  parse_enums(tenums);
  parse_cpp(tcpp);
  if (g_errors)
    return 1;
  compute(totals);
  if (g_errors)
    return 1;
  if (with_auto) {
    table timplied, tlevels;
    if (!read_table(argv[argi + 4], timplied) || !read_table(argv[argi + 5], tlevels))
      return 1;
    parse_implied(timplied);
    parse_levels(tlevels);
    if (g_errors)
      return 1;
  }
  // The stated totals describe the suite's own table; a small table
  // given with --totals is checked by its group totals alone.
  if (!own_totals)
    check_stated_totals();
  if (g_errors)
    return 1;
  std::string dir = argv[argc - 1];
  out_file h{dir + "/options.h", ""}, c{dir + "/options.cc", ""}, cp{dir + "/options-cpp.h", ""},
      a{dir + "/options-auto.cc", ""};
  write_header(h);
  write_source(c);
  write_cpp(cp);
  write_auto(a);
  if (!write_if_changed(h) || !write_if_changed(c) || !write_if_changed(cp) || !write_if_changed(a))
    return 1;
  return 0;
}
