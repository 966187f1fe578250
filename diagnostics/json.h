// A small JSON value model with its printer.
#ifndef XOL_DIAGNOSTICS_JSON_H
#define XOL_DIAGNOSTICS_JSON_H

#include <cstdio>

#include "diagnostics/pretty-print.h"
#include "support/hash-table.h"
#include "support/vec.h"

namespace json {

enum kind {
  JSON_OBJECT,
  JSON_ARRAY,
  JSON_NUMBER,
  JSON_STRING,
  JSON_TRUE,
  JSON_FALSE,
  JSON_NULL
};

class value {
 public:
  virtual ~value() {}
  virtual enum kind get_kind() const = 0;
  virtual void print(pretty_printer *pp) const = 0;

  // Prints the value to OUTF.
  void dump(FILE *outf) const;
};

// Members print in the order of their slots in the map.
class object : public value {
 public:
  object() {}
  ~object() override;
  object(const object &) = delete;
  object &operator=(const object &) = delete;

  enum kind get_kind() const override { return JSON_OBJECT; }
  void print(pretty_printer *pp) const override;

  // Stores V under KEY, deleting the value it replaces; owns V.
  void set(const char *key, value *v);
  // The value under KEY, or null.
  value *get(const char *key) const;

 private:
  typedef hash_map<const char *, value *, simple_hashmap_traits<nofree_string_hash, value *>> map_t;
  mutable map_t m_map;  // keys are owned xstrdup copies
};

class array : public value {
 public:
  array() {}
  ~array() override;
  array(const array &) = delete;
  array &operator=(const array &) = delete;

  enum kind get_kind() const override { return JSON_ARRAY; }
  void print(pretty_printer *pp) const override;

  // Appends V; owns it.
  void append(value *v);
  unsigned length() const { return m_elements.length(); }

 private:
  auto_vec<value *> m_elements;
};

class number : public value {
 public:
  explicit number(double value) : m_value(value) {}
  enum kind get_kind() const override { return JSON_NUMBER; }
  void print(pretty_printer *pp) const override;
  double get() const { return m_value; }

 private:
  double m_value;
};

class string : public value {
 public:
  explicit string(const char *utf8);
  ~string() override;
  string(const string &) = delete;
  string &operator=(const string &) = delete;

  enum kind get_kind() const override { return JSON_STRING; }
  void print(pretty_printer *pp) const override;
  const char *get_string() const { return m_utf8; }

 private:
  char *m_utf8;
};

class literal : public value {
 public:
  explicit literal(enum kind kind) : m_kind(kind) {}
  enum kind get_kind() const override { return m_kind; }
  void print(pretty_printer *pp) const override;

 private:
  enum kind m_kind;
};

}  // namespace json

#endif
