// The substitution table: which components become candidates, in which
// order, and how references select them.

#include <gtest/gtest.h>

#include "tests/demangle/helpers.h"

namespace {

using demangle_test::Demangle;
using demangle_test::Parse;

constexpr int P = DEMANGLE_OPT_PARAMS;

struct SubstitutionCase {
  const char *input;
  std::vector<std::string> table;  // Dumps of the entries, in order.
};

void PrintTo(const SubstitutionCase &c, std::ostream *os) { *os << c.input; }

class SubstitutionOrder : public ::testing::TestWithParam<SubstitutionCase> {};

TEST_P(SubstitutionOrder, TableAfterTheParse) {
  const SubstitutionCase &c = GetParam();
  Parse parse(c.input, P);
  ASSERT_NE(parse.tree, nullptr);
  EXPECT_EQ(*parse.di.n, '\0');
  EXPECT_EQ(parse.Substitutions(), c.table);
}

const std::string kInt = "BUILTIN_TYPE(int)";

const SubstitutionCase kSubstitutionCases[] = {
    // Prefix steps, except the last before E; then the types.
    {"_ZN1N1fIiEEvT_",
     {"NAME(N)", "QUAL_NAME(NAME(N),NAME(f))", "TEMPLATE_PARAM(0)"}},
    // A substitution as a prefix step is not added again.
    {"_ZN1N1fENS_1gE", {"NAME(N)", "QUAL_NAME(NAME(N),NAME(g))"}},
    // Unscoped template names, St names included, before their arguments.
    {"_Z1fIiEvv", {"NAME(f)"}},
    {"_ZSt1fIiEvv", {"QUAL_NAME(NAME(std),NAME(f))"}},
    {"_ZSaIcE", {}},
    // Lambdas and unnamed types, then as prefix steps.
    {"_ZZ4mainENKUlvE_clEv",
     {"LAMBDA(0,ARGLIST(0,0))", "LAMBDA(0,ARGLIST(0,0))"}},
    {"_ZN1AUt_3fooEv",
     {"NAME(A)", "UNNAMED_TYPE(0)", "QUAL_NAME(NAME(A),UNNAMED_TYPE(0))"}},
    // A tagged standard abbreviation; an untagged one is no candidate.
    {"_Z1fSsB5cxx11",
     {"TAGGED_NAME(SUB_STD(std::string),NAME(cxx11))",
      "TAGGED_NAME(SUB_STD(std::string),NAME(cxx11))"}},
    {"_Z1fSs", {}},
    // The types that are added.
    {"_Z1fu3foo", {"VENDOR_TYPE(NAME(foo),0)"}},
    {"_Z1fPi", {"POINTER(" + kInt + ",0)"}},
    {"_Z1fRKi", {"CONST(" + kInt + ",0)", "REFERENCE(CONST(" + kInt + ",0),0)"}},
    {"_Z1fOiCdGd",
     {"RVALUE_REFERENCE(" + kInt + ",0)", "COMPLEX(BUILTIN_TYPE(double),0)",
      "IMAGINARY(BUILTIN_TYPE(double),0)"}},
    {"_Z1fU1qi", {"VENDOR_TYPE_QUAL(" + kInt + ",NAME(q))"}},
    {"_Z1fFvvE", {"FUNCTION_TYPE(BUILTIN_TYPE(void),ARGLIST(0,0))"}},
    // The unqualified function type of a qualified one is not.
    {"_Z1fKFvvE", {"CONST_THIS(FUNCTION_TYPE(BUILTIN_TYPE(void),ARGLIST(0,0)),0)"}},
    {"_Z1fA3_i", {"ARRAY_TYPE(NAME(3)," + kInt + ")"}},
    {"_Z1fM1Ai", {"NAME(A)", "PTRMEM_TYPE(NAME(A)," + kInt + ")"}},
    {"_Z1fN1A1BE", {"NAME(A)", "QUAL_NAME(NAME(A),NAME(B))"}},
    {"_Z1fDTLi1EE", {"DECLTYPE(LITERAL(" + kInt + ",NAME(1)),0)"}},
    {"_Z1fDv4_i", {"VECTOR_TYPE(NUMBER(4)," + kInt + ")"}},
    {"_Z1fIiEvDpT_",
     {"NAME(f)", "TEMPLATE_PARAM(0)", "PACK_EXPANSION(TEMPLATE_PARAM(0),0)"}},
    {"_Z1fIiEvT_IiE",
     {"NAME(f)", "TEMPLATE_PARAM(0)",
      "TEMPLATE(TEMPLATE_PARAM(0),TEMPLATE_ARGLIST(" + kInt + ",0))"}},
    // A substitution is not added, unless template arguments follow it.
    {"_Z1fPiS_", {"POINTER(" + kInt + ",0)"}},
    {"_Z1f1AS_IiE",
     {"NAME(A)", "TEMPLATE(NAME(A),TEMPLATE_ARGLIST(" + kInt + ",0))"}},
    // Builtins, auto, decltype(auto), decltype(nullptr) and fixed-point
    // types are not.
    {"_Z1fiDaDcDnDF16is", {}},
};
INSTANTIATE_TEST_SUITE_P(Candidates, SubstitutionOrder,
                         ::testing::ValuesIn(kSubstitutionCases));

std::string Stars(int n) { return std::string(n, '*'); }

TEST(SubstitutionReference, UnderscoreAndSeqIdSelectTheirEntries) {
  EXPECT_EQ(demangle_test::SeqId(0), "S_");
  EXPECT_EQ(demangle_test::SeqId(1), "S0_");
  EXPECT_EQ(demangle_test::SeqId(37), "S10_");
  EXPECT_EQ(Demangle("_Z1fPPiS_S0_", P).value_or("(null)"),
            "f(int**, int*, int**)");
  // Entry 37 is the 38th pointer type: with 37 of them it is missing.
  std::string with38 = "_Z1f" + std::string(38, 'P') + "iS10_";
  EXPECT_EQ(Demangle(with38, P).value_or("(null)"),
            "f(int" + Stars(38) + ", int" + Stars(38) + ")");
  std::string with37 = "_Z1f" + std::string(37, 'P') + "iS10_";
  EXPECT_FALSE(Demangle(with37, P).has_value());
  // SZ_ is seq-id 35, entry 36: the 37th.
  EXPECT_EQ(Demangle("_Z1f" + std::string(37, 'P') + "iSZ_", P).value_or("(null)"),
            "f(int" + Stars(37) + ", int" + Stars(37) + ")");
}

TEST(SubstitutionReference, MalformedSeqIdsFail) {
  for (const char *name : {"_Z1fPiS", "_Z1fPiS0", "_Z1fPiS0a_", "_Z1fPiSa_",
                           "_Z1fPiSZZZZZZZZ_", "_Z1fPiS1_", "_Z1fS_"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Demangle(name, P).has_value());
  }
}

// A reference shares the component of its entry.
TEST(SubstitutionReference, SharesTheComponent) {
  Parse parse("_Z1fPiS_", P);
  ASSERT_NE(parse.tree, nullptr);
  demangle_component *params = parse.tree->u.s_binary.right->u.s_binary.right;
  demangle_component *first = params->u.s_binary.left;
  demangle_component *second = params->u.s_binary.right->u.s_binary.left;
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, parse.di.subs[0]);
}

}  // namespace
