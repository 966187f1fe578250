#include "diagnostics/json.h"

#include <cstdlib>
#include <cstring>

#include "support/xstrdup.h"

using namespace json;

void value::dump(FILE *outf) const {
  pretty_printer pp;
  pp_buffer(&pp)->stream = outf;
  print(&pp);
  pp_flush(&pp);
}

object::~object() {
  for (map_t::iterator it = m_map.begin(); it != m_map.end(); ++it) {
    std::free(const_cast<char *>((*it).first));
    delete (*it).second;
  }
}

void object::print(pretty_printer *pp) const {
  pp_character(pp, '{');
  for (map_t::iterator it = m_map.begin(); it != m_map.end(); ++it) {
    if (it != m_map.begin())
      pp_string(pp, ", ");
    pp_printf(pp, "\"%s\": ", (*it).first);
    (*it).second->print(pp);
  }
  pp_character(pp, '}');
}

void object::set(const char *key, value *v) {
  value **ptr = m_map.get(key);
  if (ptr) {
    // The key is there already: its value is replaced.
    delete *ptr;
    *ptr = v;
  } else {
    m_map.put(xstrdup(key), v);
  }
}

value *object::get(const char *key) const {
  value **ptr = m_map.get(key);
  return ptr ? *ptr : nullptr;
}

array::~array() {
  for (unsigned i = 0; i < m_elements.length(); i++)
    delete m_elements[i];
}

void array::print(pretty_printer *pp) const {
  pp_character(pp, '[');
  for (unsigned i = 0; i < m_elements.length(); i++) {
    if (i)
      pp_string(pp, ", ");
    m_elements[i]->print(pp);
  }
  pp_character(pp, ']');
}

void array::append(value *v) { m_elements.safe_push(v); }

void number::print(pretty_printer *pp) const {
  char tmp[64];
  // A whole number prints exactly; "%g" would round a line number such as
  // 1234567 to six digits.  Inside the open range (-2^63, 2^63) the
  // conversion to a 64-bit integer is defined, and it gives the value back
  // exactly when the value is whole; a NaN fails the range test.
  if (m_value > -9223372036854775808.0 && m_value < 9223372036854775808.0 &&
      (double)(long long)m_value == m_value)
    std::snprintf(tmp, sizeof tmp, "%lld", (long long)m_value);
  else
    std::snprintf(tmp, sizeof tmp, "%g", m_value);
  pp_string(pp, tmp);
}

string::string(const char *utf8) : m_utf8(xstrdup(utf8)) {}

string::~string() { std::free(m_utf8); }

// Length of the well-formed UTF-8 character at P (of at most N bytes), or
// 0 when it is ill-formed; then *BAD is the length of its maximal
// ill-formed subpart.
static std::size_t utf8_char_length(const unsigned char *p, std::size_t n, std::size_t *bad) {
  unsigned char b = p[0];
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF)
    need = 1;
  else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0)
      lo = 0xA0;
    else if (b == 0xED)
      hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0)
      lo = 0x90;
    else if (b == 0xF4)
      hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= need; i++) {
    if (i >= n || p[i] < lo || p[i] > hi) {
      *bad = i;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

void string::print(pretty_printer *pp) const {
  pp_character(pp, '"');
  const unsigned char *p = (const unsigned char *)m_utf8;
  std::size_t n = std::strlen(m_utf8);
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          pp_string(pp, "\\\"");
          break;
        case '\\':
          pp_string(pp, "\\\\");
          break;
        case '\b':
          pp_string(pp, "\\b");
          break;
        case '\f':
          pp_string(pp, "\\f");
          break;
        case '\n':
          pp_string(pp, "\\n");
          break;
        case '\r':
          pp_string(pp, "\\r");
          break;
        case '\t':
          pp_string(pp, "\\t");
          break;
        default:
          // Other control bytes are not allowed raw in a JSON string.
          if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", (unsigned int)c);
            pp_string(pp, esc);
          } else {
            pp_character(pp, c);
          }
          break;
      }
      i++;
      continue;
    }
    std::size_t bad = 0;
    std::size_t len = utf8_char_length(p + i, n - i, &bad);
    if (len == 0) {
      // Each maximal ill-formed subpart becomes one replacement character.
      pp_string(pp, "\\ufffd");
      i += bad;
    } else {
      pp_append_text(pp, m_utf8 + i, m_utf8 + i + len);
      i += len;
    }
  }
  pp_character(pp, '"');
}

void literal::print(pretty_printer *pp) const {
  switch (m_kind) {
    case JSON_TRUE:
      pp_string(pp, "true");
      break;
    case JSON_FALSE:
      pp_string(pp, "false");
      break;
    case JSON_NULL:
      pp_string(pp, "null");
      break;
    default:
      break;
  }
}
