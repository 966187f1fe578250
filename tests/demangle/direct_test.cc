// Direct calls: printing trees built by hand or by the parsers, the fill
// functions, the makers, the tables and the constructor/destructor tests.

#include <gtest/gtest.h>

#include <set>

#include "tests/demangle/helpers.h"

namespace {

using demangle_test::Parse;
using demangle_test::Pieces;

// P asks for parameter lists. It goes both to the parser and to the printer, so that a tree holds
// the parameters and the text shows them, as in "A::f()".
constexpr int P = DEMANGLE_OPT_PARAMS;

// Copies the result into a std::string and frees the malloc'd buffer, so callers own nothing. A
// null result becomes the text "(null)", which lets failure be compared like any other output. The
// allocated pointer goes straight through and may be null.
std::string Print(demangle_component *dc, int options, int estimate,
                  size_t *allocated) {
  char *r = cplus_demangle_print(options, dc, estimate, allocated);
  if (r == nullptr) return "(null)";
  std::string s(r);
  free(r);
  return s;
}

TEST(Print, EstimateAndAllocatedSize) {
  Parse parse("_ZN1A1fEv", P);
  ASSERT_NE(parse.tree, nullptr);
  // A value that no print here would report, so the check for 8 shows that the call wrote the size
  // itself.
  size_t allocated = 12345;
  // "A::f()" needs 7 bytes: 2, 4 and then 8.
  EXPECT_EQ(Print(parse.tree, P, 0, &allocated), "A::f()");
  EXPECT_EQ(allocated, 8u);
  EXPECT_EQ(Print(parse.tree, P, 1, &allocated), "A::f()");
  EXPECT_EQ(allocated, 8u);
  EXPECT_EQ(Print(parse.tree, P, 7, &allocated), "A::f()");
  EXPECT_EQ(allocated, 8u);
  // Sizes double from 2 until they reach the estimate, so 100 gives 128, the first power of two
  // not below it. In the same way 7 gives 8, while -5 ends at the same 8 as an estimate of 0.
  EXPECT_EQ(Print(parse.tree, P, 100, &allocated), "A::f()");
  EXPECT_EQ(allocated, 128u);
  EXPECT_EQ(Print(parse.tree, P, -5, &allocated), "A::f()");
  EXPECT_EQ(allocated, 8u);
  EXPECT_EQ(Print(parse.tree, P, 0, nullptr), "A::f()");
}

// A print of no text at all still gives a string.
TEST(Print, EmptyTextIsAString) {
  // A template argument list with neither an argument nor a tail is a valid tree, and it prints as
  // no characters. The buffer must still exist to hold the terminating NUL, hence the 2 bytes
  // expected below.
  demangle_component list;
  memset(&list, 0, sizeof list);
  list.type = DEMANGLE_COMPONENT_TEMPLATE_ARGLIST;
  size_t allocated = 0;
  char *r = cplus_demangle_print(P, &list, 0, &allocated);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "");
  EXPECT_EQ(allocated, 2u);
  free(r);
  Pieces p;
  EXPECT_EQ(cplus_demangle_print_callback(P, &list, demangle_test::CollectPiece, &p), 1);
  EXPECT_EQ(p.Lengths(), "0");
}

TEST(Print, FailureGivesNullAndZero) {
  // T_ refers to the first template argument, but f is no template. The parser accepts the name,
  // and only the printer finds that there is nothing to look up.
  Parse parse("_Z1fT_", P);
  ASSERT_NE(parse.tree, nullptr);
  size_t allocated = 12345;
  EXPECT_EQ(Print(parse.tree, P, 50, &allocated), "(null)");
  // A failed print must overwrite the size with 0, even though the estimate of 50 asked for a
  // buffer.
  EXPECT_EQ(allocated, 0u);
  Pieces p;
  EXPECT_EQ(cplus_demangle_print_callback(P, parse.tree,
                                          demangle_test::CollectPiece, &p),
            0);
  EXPECT_EQ(Print(nullptr, P, 0, &allocated), "(null)");
}

TEST(Print, OptionsApplyToATreeParsedWithout) {
  // Parsed with the parameters, printed with Java spellings.
  Parse parse("_ZN4java4lang6String6lengthEJiv", P);
  ASSERT_NE(parse.tree, nullptr);
  size_t allocated;
  // One tree serves both prints, because separators and the place of the return type are chosen
  // while printing. The J in the name marks an encoded return type, here i for int, and v is the
  // empty parameter list.
  EXPECT_EQ(Print(parse.tree, P | DEMANGLE_OPT_JAVA | DEMANGLE_OPT_RETURN_LAST,
                  0, &allocated),
            "java.lang.String.length()int");
  EXPECT_EQ(Print(parse.tree, P, 0, &allocated),
            "int java::lang::String::length()");
}

// A shared tree prints the same twice, and the print leaves every
// component as it found it.
TEST(Print, TreeEndsUnchanged) {
  Parse parse(demangle_test::D1(4), P);
  ASSERT_NE(parse.tree, nullptr);
  // Only the first next_comp entries belong to the tree, so only those are copied and compared.
  std::vector<demangle_component> before(parse.comps.begin(),
                                         parse.comps.begin() + parse.di.next_comp);
  size_t allocated;
  std::string first = Print(parse.tree, P, 0, &allocated);
  // Without this check two failed prints would both read "(null)" and pass as equal.
  EXPECT_NE(first, "(null)");
  EXPECT_EQ(Print(parse.tree, P, 0, &allocated), first);
  // The comparison covers the whole struct, d_printing included, so any mark the printer sets on a
  // component while visiting it has to be undone.
  for (int i = 0; i < parse.di.next_comp; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(memcmp(&before[i], &parse.comps[i], sizeof before[i]), 0);
  }
}

TEST(Print, CyclicTreesFail) {
  demangle_component c[4];
  // Zeroing gives each component a d_printing of 0 and null operands, so a cycle exists only where
  // the lines below link one.
  memset(c, 0, sizeof c);
  ASSERT_TRUE(cplus_demangle_fill_name(&c[0], "x", 1));

  // A pointer to itself.
  c[1].type = DEMANGLE_COMPONENT_POINTER;
  c[1].u.s_binary.left = &c[1];
  size_t allocated;
  EXPECT_EQ(Print(&c[1], P, 0, &allocated), "(null)");

  // A list whose tail is itself.
  c[2].type = DEMANGLE_COMPONENT_ARGLIST;
  c[2].u.s_binary.left = &c[0];
  c[2].u.s_binary.right = &c[2];
  EXPECT_EQ(Print(&c[2], P, 0, &allocated), "(null)");

  // A pack expansion whose pattern runs in a circle: the search for its
  // pack stops at the visit limit.
  c[3].type = DEMANGLE_COMPONENT_PACK_EXPANSION;
  c[3].u.s_binary.left = &c[2];
  EXPECT_EQ(Print(&c[3], P, 0, &allocated), "(null)");

  // The prints above failed partway down. Each one must still take back its marks as it unwinds,
  // or a later print of the same components would start from wrong counts.
  for (const demangle_component &x : c) EXPECT_EQ(x.d_printing, 0);
}

TEST(Print, ComponentsOnlyTheirParentsPrintFail) {
  demangle_component name;
  ASSERT_TRUE(cplus_demangle_fill_name(&name, "x", 1));
  for (demangle_component_type t :
       {DEMANGLE_COMPONENT_BINARY_ARGS, DEMANGLE_COMPONENT_TRINARY_ARG1,
        DEMANGLE_COMPONENT_TRINARY_ARG2, DEMANGLE_COMPONENT_CAST}) {
    SCOPED_TRACE(d_component_kind_name(t));
    // Both operands are set in each round, so the refusal comes from the kind itself and not from
    // a missing child.
    demangle_component c;
    memset(&c, 0, sizeof c);
    c.type = t;
    c.u.s_binary.left = &name;
    c.u.s_binary.right = &name;
    size_t allocated;
    EXPECT_EQ(Print(&c, P, 0, &allocated), "(null)");
  }
  demangle_component arg;
  memset(&arg, 0, sizeof arg);
  arg.type = DEMANGLE_COMPONENT_DEFAULT_ARG;
  // This kind keeps its child in the s_unary_num part of the union, so it can't share the loop
  // above, which fills s_binary.
  arg.u.s_unary_num.sub = &name;
  size_t allocated;
  EXPECT_EQ(Print(&arg, P, 0, &allocated), "(null)");
}

TEST(Fill, SuccessAndRefusals) {
  demangle_component name;
  memset(&name, 0, sizeof name);
  // A stale count that a successful fill has to reset to 0.
  name.d_printing = 7;
  EXPECT_EQ(cplus_demangle_fill_name(&name, "abc", 3), 1);
  EXPECT_EQ(name.type, DEMANGLE_COMPONENT_NAME);
  EXPECT_EQ(name.d_printing, 0);
  EXPECT_EQ(name.u.s_name.len, 3);

  demangle_component c;
  // A recognisable byte pattern and a copy of it. Each refused fill below must leave c exactly as
  // it was, and a single check after the whole group covers them together.
  memset(&c, 0x5a, sizeof c);
  demangle_component copy = c;
  auto unchanged = [&] { return memcmp(&c, &copy, sizeof c) == 0; };

  EXPECT_EQ(cplus_demangle_fill_name(nullptr, "abc", 3), 0);
  EXPECT_EQ(cplus_demangle_fill_name(&c, nullptr, 3), 0);
  EXPECT_EQ(cplus_demangle_fill_name(&c, "abc", 0), 0);
  EXPECT_EQ(cplus_demangle_fill_name(&c, "abc", -1), 0);
  // A negative argument count is refused, while 0 is accepted further down.
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&c, -1, &name), 0);
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&c, 1, nullptr), 0);
  EXPECT_EQ(cplus_demangle_fill_extended_operator(nullptr, 1, &name), 0);
  // The kinds 0 and 6 lie just outside the accepted range, one at each end.
  EXPECT_EQ(cplus_demangle_fill_ctor(&c, (zub_v3_ctor_kinds) 0, &name), 0);
  EXPECT_EQ(cplus_demangle_fill_ctor(&c, (zub_v3_ctor_kinds) 6, &name), 0);
  EXPECT_EQ(cplus_demangle_fill_ctor(&c, zub_v3_base_object_ctor, nullptr), 0);
  EXPECT_EQ(cplus_demangle_fill_ctor(nullptr, zub_v3_base_object_ctor, &name), 0);
  EXPECT_EQ(cplus_demangle_fill_dtor(&c, (zub_v3_dtor_kinds) 0, &name), 0);
  EXPECT_EQ(cplus_demangle_fill_dtor(&c, (zub_v3_dtor_kinds) 6, &name), 0);
  EXPECT_EQ(cplus_demangle_fill_dtor(&c, zub_v3_deleting_dtor, nullptr), 0);
  EXPECT_TRUE(unchanged());

  // c still holds the 0x5a bytes here, so the print below works only if the fill sets every field
  // that the printer reads. The fills that follow reuse c in the same way, each replacing the
  // last.
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&c, 0, &name), 1);
  EXPECT_EQ(c.type, DEMANGLE_COMPONENT_EXTENDED_OPERATOR);
  size_t allocated;
  EXPECT_EQ(Print(&c, P, 0, &allocated), "operator abc");
  EXPECT_EQ(cplus_demangle_fill_ctor(&c, zub_v3_object_ctor_group, &name), 1);
  EXPECT_EQ(Print(&c, P, 0, &allocated), "abc");
  EXPECT_EQ(cplus_demangle_fill_dtor(&c, zub_v3_object_dtor_group, &name), 1);
  EXPECT_EQ(Print(&c, P, 0, &allocated), "~abc");
}

// The operands d_make_comp requires, by kind, as the component table
// lists them.
TEST(MakeComp, OperandRulesAndRefusals) {
  // The sets sort kinds by what d_make_comp demands: both operands, the right one only, or
  // neither. Those in own are refused with any operands, since they aren't built from a left and
  // right pair. A kind in no set must need just its left operand.
  const std::set<std::string> both = {
      "QUAL_NAME", "LOCAL_NAME", "TYPED_NAME", "TEMPLATE",
      "CONSTRUCTION_VTABLE", "VENDOR_TYPE_QUAL", "PTRMEM_TYPE", "VECTOR_TYPE",
      "UNARY", "BINARY", "BINARY_ARGS", "TRINARY", "TRINARY_ARG1", "LITERAL",
      "LITERAL_NEG", "COMPOUND_NAME", "TAGGED_NAME", "CLONE"};
  const std::set<std::string> right = {"ARRAY_TYPE", "INITIALIZER_LIST"};
  const std::set<std::string> none = {
      "RESTRICT", "VOLATILE", "CONST", "RESTRICT_THIS", "VOLATILE_THIS",
      "CONST_THIS", "REFERENCE_THIS", "RVALUE_REFERENCE_THIS", "FUNCTION_TYPE",
      "ARGLIST", "TEMPLATE_ARGLIST", "TRANSACTION_SAFE", "NOEXCEPT",
      "THROW_SPEC"};
  const std::set<std::string> own = {
      "NAME", "TEMPLATE_PARAM", "FUNCTION_PARAM", "CTOR", "DTOR", "SUB_STD",
      "BUILTIN_TYPE", "FIXED_TYPE", "OPERATOR", "EXTENDED_OPERATOR",
      "CHARACTER", "NUMBER", "LAMBDA", "DEFAULT_ARG", "UNNAMED_TYPE"};

  demangle_component pool[8];
  demangle_component x;
  ASSERT_TRUE(cplus_demangle_fill_name(&x, "x", 1));
  int left_only = 0;
  for (int t = 0; t < D_COMPONENT_KINDS; t++) {
    std::string kind = d_component_kind_name(t);
    SCOPED_TRACE(kind);
    // Tries one pair of operands for kind t and returns whether a component was made. Each call
    // starts from a fresh d_info, so next_comp begins at 0 and the shared pool is simply
    // overwritten.
    auto make = [&](demangle_component *l, demangle_component *r) {
      d_info di;
      cplus_demangle_init_info("", 0, 4, &di);
      di.comps = pool;
      demangle_component *c =
          d_make_comp(&di, (demangle_component_type) t, l, r);
      // A refused component takes no pool entry.
      EXPECT_EQ(di.next_comp, c != nullptr ? 1 : 0);
      if (c != nullptr) {
        EXPECT_EQ(c->type, t);
        EXPECT_EQ(c->u.s_binary.left, l);
        EXPECT_EQ(c->u.s_binary.right, r);
      }
      return c != nullptr;
    };
    // The four calls cover every combination of null and non-null operands, and the branches below
    // check the whole pattern for the kind's set.
    bool any = make(nullptr, nullptr);
    bool with_left = make(&x, nullptr);
    bool with_right = make(nullptr, &x);
    bool with_both = make(&x, &x);
    if (own.count(kind)) {
      EXPECT_FALSE(any || with_left || with_right || with_both);
    } else if (both.count(kind)) {
      EXPECT_FALSE(any || with_left || with_right);
      EXPECT_TRUE(with_both);
    } else if (right.count(kind)) {
      EXPECT_FALSE(any || with_left);
      EXPECT_TRUE(with_right && with_both);
    } else if (none.count(kind)) {
      EXPECT_TRUE(any && with_left && with_right && with_both);
    } else {
      left_only++;
      EXPECT_FALSE(any || with_right);
      EXPECT_TRUE(with_left && with_both);
    }
  }
  // The sets name 18, 2, 14 and 15 kinds, 49 in all, which leaves 32 of the 81. A new kind left
  // out of the sets, or a misspelled name, ends up in this count and changes it.
  EXPECT_EQ(left_only, 32);

  d_info di;
  cplus_demangle_init_info("", 0, 4, &di);
  di.comps = pool;
  // Kinds run from 0 to 80, so 81 is the first value past the end. It must be refused without
  // using a pool entry.
  EXPECT_EQ(d_make_comp(&di, (demangle_component_type) 81, &x, &x), nullptr);
  EXPECT_EQ(di.next_comp, 0);
  EXPECT_EQ(d_component_kind_name(81), nullptr);
  EXPECT_STREQ(d_component_kind_name(80), "THROW_SPEC");
}

TEST(MakeComp, FullPoolGivesNull) {
  demangle_component pool[2];
  d_info di;
  // A length of 1 gives room for two components, which matches the pool. The makers draw on the
  // same counter, so one component and one name fill it and each later maker returns null.
  cplus_demangle_init_info("", 0, 1, &di);
  di.comps = pool;
  demangle_component x;
  ASSERT_TRUE(cplus_demangle_fill_name(&x, "x", 1));
  EXPECT_NE(d_make_comp(&di, DEMANGLE_COMPONENT_POINTER, &x, nullptr), nullptr);
  EXPECT_NE(d_make_name(&di, "y", 1), nullptr);
  EXPECT_EQ(d_make_comp(&di, DEMANGLE_COMPONENT_POINTER, &x, nullptr), nullptr);
  EXPECT_EQ(d_make_builtin_type(&di, &cplus_demangle_builtin_types[8]), nullptr);
  EXPECT_EQ(d_make_empty(&di), nullptr);
}

// Parsing with a pool or a table too small for the name fails cleanly,
// also where a builtin or fixed-point type needs the entry.
TEST(MakeComp, ParseWithTooSmallStorage) {
  for (const char *name : {"_ZN1N1fIiEEvT_", "_Z1fi", "_Z1fDFi", "_Z1fDn"}) {
    SCOPED_TRACE(name);
    size_t len = strlen(name);
    for (int comps = 0; comps < 8; comps++) {
      // One entry more than num_comps allows, so data() points at real storage even when comps is
      // 0. The limit the parser sees is set separately below.
      std::vector<demangle_component> pool(comps + 1);
      std::vector<demangle_component *> subs(len);
      d_info di;
      cplus_demangle_init_info(name, P, len, &di);
      di.comps = pool.data();
      di.subs = subs.data();
      di.num_comps = comps;
      demangle_component *dc = cplus_demangle_mangled_name(&di, 1);
      EXPECT_LE(di.next_comp, comps);
      // A small pool may turn success into failure but never the reverse: a name that parses here
      // must also parse with full storage.
      if (dc != nullptr) EXPECT_NE(Parse(name, P).tree, nullptr);
    }
  }
  std::vector<demangle_component> pool(64);
  std::vector<demangle_component *> subs(2);
  d_info di;
  cplus_demangle_init_info("_ZN1N1fIiEEvT_", P, 14, &di);
  di.comps = pool.data();
  di.subs = subs.data();
  // N and N::f take the two slots. The parameter type T_ needs a third, so the parse fails with
  // next_sub still at 2. The pool of 64 is ample, which leaves the table as the only limit.
  di.num_subs = 2;
  EXPECT_EQ(cplus_demangle_mangled_name(&di, 1), nullptr);
  EXPECT_EQ(di.next_sub, 2);
}

TEST(Tables, EveryOperatorIsFoundByItsCode) {
  int rows = 0;
  for (const demangle_operator_info *op = cplus_demangle_operators;
       op->code != nullptr; op++) {
    SCOPED_TRACE(op->code);
    rows++;
    // The stored length must match the text, so it has to be changed along with any name.
    EXPECT_EQ(op->len, (int) strlen(op->name));
    demangle_component pool[4];
    d_info di;
    cplus_demangle_init_info(op->code, 0, 2, &di);
    di.comps = pool;
    // A conversion operator needs a type after its code, so "cv" alone can't be parsed. The row
    // has already been counted and its length checked by this point.
    if (strcmp(op->code, "cv") == 0) continue;
    demangle_component *dc = d_operator_name(&di);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->type, DEMANGLE_COMPONENT_OPERATOR);
    // Compares addresses, not text: the component must point at this very row of the table.
    EXPECT_EQ(dc->u.s_operator.op, op);
  }
  EXPECT_EQ(rows, D_OPERATOR_COUNT);
  // The row after the last operator ends the table. Loops stop at its null code, and its other
  // fields are empty too.
  const demangle_operator_info &end = cplus_demangle_operators[D_OPERATOR_COUNT];
  EXPECT_EQ(end.name, nullptr);
  EXPECT_EQ(end.len, 0);
  EXPECT_EQ(end.args, 0);

  // Of these, "zz", "AA" and "a" must be refused: an unknown pair, a known code in the wrong case,
  // and a code cut to one character.
  for (const char *code : {"aa", "zz", "AA", "a", "li", "sZ", "tw"}) {
    demangle_component pool[4];
    d_info di;
    cplus_demangle_init_info(code, 0, strlen(code), &di);
    di.comps = pool;
    demangle_component *dc = d_operator_name(&di);
    bool known = strcmp(code, "zz") != 0 && strcmp(code, "AA") != 0 &&
                 strcmp(code, "a") != 0;
    EXPECT_EQ(dc != nullptr, known) << code;
  }
}

TEST(Tables, SpelledAsListed) {
  // A plain scan by code, independent of the lookup in d_operator_name. It returns null when no
  // row matches.
  auto find = [](const char *code) {
    for (const demangle_operator_info *op = cplus_demangle_operators;
         op->code != nullptr; op++)
      if (strcmp(op->code, code) == 0) return op;
    return (const demangle_operator_info *) nullptr;
  };
  ASSERT_NE(find("li"), nullptr);
  EXPECT_STREQ(find("li")->name, "operator\"\" ");
  EXPECT_EQ(find("li")->len, 11);
  EXPECT_STREQ(find("oR")->name, "|=");
  EXPECT_STREQ(find("oo")->name, "||");
  EXPECT_STREQ(find("or")->name, "|");
  // These names end in a space, and len counts it.
  for (const char *code : {"at", "az", "da", "dl", "st", "sz", "tw"})
    EXPECT_EQ(find(code)->name[find(code)->len - 1], ' ') << code;

  // The first 26 rows are indexed by type letter minus 'a', so these are k, p, q, r and u, letters
  // that name no builtin type. Their rows stay in place as empty entries, because removing one
  // would shift all the later letters.
  for (int row : {10, 15, 16, 17, 20}) {
    EXPECT_EQ(cplus_demangle_builtin_types[row].name, nullptr) << row;
    EXPECT_EQ(cplus_demangle_builtin_types[row].len, 0) << row;
  }
  // Row 33 lies beyond the letters, so it is reached by number and depends on the order of the
  // table.
  EXPECT_STREQ(cplus_demangle_builtin_types[33].name, "decltype(nullptr)");
  EXPECT_EQ(cplus_demangle_builtin_types[33].len, 17);
  EXPECT_STREQ(cplus_demangle_builtin_types['j' - 'a'].java_name, "unsigned");
  EXPECT_EQ(cplus_demangle_builtin_types['v' - 'a'].print, D_PRINT_VOID);
}

TEST(CtorDtor, Kinds) {
  // Each name goes to both functions, and 0 means "not one". A constructor must therefore also be
  // denied as a destructor, and the reverse.
  struct {
    const char *name;
    int ctor;
    int dtor;
  } cases[] = {
      {"_ZN1AC2Ev", zub_v3_base_object_ctor, 0},
      {"_ZN1AC1Ev", zub_v3_complete_object_ctor, 0},
      {"_ZN1AC3Ev", zub_v3_complete_object_allocating_ctor, 0},
      {"_ZN1AD0Ev", 0, zub_v3_deleting_dtor},
      {"_ZN1AD2Ev", 0, zub_v3_base_object_dtor},
      {"_ZN1AD5Ev", 0, zub_v3_object_dtor_group},
      {"_ZN1AIiEC1Ev", zub_v3_complete_object_ctor, 0},
      {"_ZN1A1BC1ERKS0_", zub_v3_complete_object_ctor, 0},
      {"_ZZ1fvEN1AD1Ev", 0, zub_v3_complete_object_dtor},
      {"_ZNKR1AC1Ev", zub_v3_complete_object_ctor, 0},
      {"_ZN1A1fEv", 0, 0},
      {"_Z1fv", 0, 0},
      {"_ZTV1A", 0, 0},
      {"_ZN1AD3Ev", 0, 0},
      {"foo", 0, 0},
      {"", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_zub_v3_mangled_ctor(c.name), c.ctor);
    EXPECT_EQ(is_zub_v3_mangled_dtor(c.name), c.dtor);
  }
  // A null name is answered with 0, like a name that is no constructor or destructor.
  EXPECT_EQ(is_zub_v3_mangled_ctor(nullptr), 0);
  EXPECT_EQ(is_zub_v3_mangled_dtor(nullptr), 0);
}

}  // namespace
