// Helpers shared by the demangler's unit tests.

#ifndef XOL_TESTS_DEMANGLE_HELPERS_H
#define XOL_TESTS_DEMANGLE_HELPERS_H

#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "demangle/cp-demangle.h"

namespace demangle_test {

// The string entry point; nullopt for a null result.
inline std::optional<std::string> Demangle(const std::string &name,
                                           int options) {
  char *r = cplus_demangle_v3(name.c_str(), options);
  if (r == nullptr) return std::nullopt;
  std::string s(r);
  free(r);
  return s;
}

// What a callback entry point delivered.
struct Pieces {
  int status = 0;
  std::vector<std::string> pieces;
  bool nul_after_each = true;
  std::string Joined() const {
    std::string s;
    for (const std::string &p : pieces) s += p;
    return s;
  }
  std::string Lengths() const {
    std::string s;
    for (const std::string &p : pieces) {
      if (!s.empty()) s += ',';
      s += std::to_string(p.size());
    }
    return s;
  }
};

inline void CollectPiece(const char *s, size_t len, void *opaque) {
  Pieces *p = static_cast<Pieces *>(opaque);
  p->pieces.emplace_back(s, len);
  if (s[len] != '\0') p->nul_after_each = false;
}

inline Pieces DemangleCallback(const std::string &name, int options) {
  Pieces p;
  p.status = cplus_demangle_v3_callback(name.c_str(), options, CollectPiece, &p);
  return p;
}

// One parse driven by hand, with the pool and table the entry points
// would use.
struct Parse {
  std::string text;
  d_info di;
  std::vector<demangle_component> comps;
  std::vector<demangle_component *> subs;
  demangle_component *tree = nullptr;

  Parse(const std::string &name, int options, bool type_only = false)
      : text(name), comps(2 * name.size() + 1), subs(name.size() + 1) {
    cplus_demangle_init_info(text.c_str(), options, text.size(), &di);
    di.comps = comps.data();
    di.subs = subs.data();
    tree = type_only ? cplus_demangle_type(&di)
                     : cplus_demangle_mangled_name(&di, 1);
  }
  Parse(const Parse &) = delete;
  Parse &operator=(const Parse &) = delete;

  std::vector<std::string> Substitutions() const {
    std::vector<std::string> out;
    for (int i = 0; i < di.next_sub; i++) out.push_back(Dump(di.subs[i]));
    return out;
  }
  static std::string Dump(const demangle_component *dc) {
    std::vector<char> buf(1 << 16);
    d_dump_tree(dc, buf.data(), buf.size());
    return std::string(buf.data());
  }
};

// seqid(0) is S_, seqid(n) is S, n - 1 in base 36 (digits, then upper-case
// letters), and _.
inline std::string SeqId(int n) {
  if (n == 0) return "S_";
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  int v = n - 1;
  std::string s;
  do {
    s.insert(s.begin(), digits[v % 36]);
    v /= 36;
  } while (v != 0);
  return "S" + s + "_";
}

// Each step adds a parameter B<X, X> where X is the previous one, through
// two substitutions of it.
inline std::string Doubling(int k, std::string s, int e) {
  for (int i = 0; i < k; i++) {
    std::string r = SeqId(e);
    s += "1BI" + r + r + "E";
    e += 2;
  }
  return s;
}
inline std::string D1(int k) { return Doubling(k, "_Z1fIiEvRT_", 2); }
inline std::string D2(int k) { return Doubling(k, "_Z1f1A", 0); }

// Conversion operators nested in the template arguments of conversion
// operators.
inline std::string D3(int k) {
  std::string l = "i";
  for (int i = 0; i < k; i++) l = "N1BcvT_I" + l + "EE";
  return "_ZN1AcvT_I" + l + "EEv";
}

// The text of template arguments X, Y as the printer spaces them.
inline std::string TemplateOf(const std::string &name, const std::string &args) {
  std::string s = name + "<" + args;
  if (!s.empty() && s.back() == '>') s += ' ';
  return s + ">";
}

// f with the class-template arguments A0<int> ... A<n-1><int> and, for
// each of them, one parameter per letter of REFS ("R" gives A0<int>&, "RO"
// A0<int>&, A0<int>&&), each a reference to the template parameter: every
// such parameter saves a template scope when it prints.
struct NameAndText {
  std::string name;
  std::string text;
};
inline NameAndText TemplateArgRefs(int n, const std::string &refs) {
  NameAndText r{"_Z1fI", ""};
  std::string args;
  std::string params;
  for (int i = 0; i < n; i++) {
    std::string a = "A" + std::to_string(i);
    r.name += std::to_string(a.size()) + a + "IiE";
    args += (i == 0 ? "" : ", ") + a + "<int>";
  }
  r.name += "Ev";
  for (int i = 0; i < n; i++) {
    std::string param = i == 0 ? "T_" : "T" + std::to_string(i - 1) + "_";
    for (char ref : refs) {
      r.name += ref + param;
      params += (params.empty() ? "" : ", ") + ("A" + std::to_string(i)) +
                (ref == 'R' ? "<int>&" : "<int>&&");
    }
  }
  r.text = "void " + TemplateOf("f", args) + "(" + params + ")";
  return r;
}

}  // namespace demangle_test

#endif  // XOL_TESTS_DEMANGLE_HELPERS_H
