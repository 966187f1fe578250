// The demangler's texts: one table of inputs, options and results, each
// checked through the string and the callback entry points.

#include <gtest/gtest.h>

#include "tests/demangle/helpers.h"

namespace {

using demangle_test::Demangle;
using demangle_test::DemangleCallback;
using demangle_test::Pieces;

// Asks for parameter lists, and with them for a complete parse: "_Z1fv" prints "f()" with it and
// "f" without. In "_Z1fvE" the trailing E fails the demangling under P, while with options 0 it is
// ignored and "f" comes out. Rows with options 0 therefore test a different acceptance rule, not
// just a shorter text.
constexpr int P = DEMANGLE_OPT_PARAMS;
// The Java rows combine three bits. DEMANGLE_OPT_RETURN_LAST accounts for the return type after
// the parameters, as in "Test.foo(int[])void"; rows that need the Java bit without it spell out P
// | DEMANGLE_OPT_JAVA.
constexpr int JAVA = P | DEMANGLE_OPT_JAVA | DEMANGLE_OPT_RETURN_LAST;

// One row of a table. Both pointers refer to string literals, which live as long as the program,
// so rows can be copied into the test parameters freely.
struct Case {
  const char *input;
  int options;
  // Null and an empty string differ here: null demands failure, while "" would demand a success
  // that prints nothing.
  const char *expected;  // nullptr: the demangling fails.
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be shown as the raw bytes of the struct. The options appear as a
// decimal number.
void PrintTo(const Case &c, std::ostream *os) {
  *os << c.input << " with " << c.options;
}

// Needs no state of its own; the fixture only carries the row. Tests are named by table and
// position, as in Names/DemangleCase.StringAndCallbackAgree/0, so a row inserted in the middle
// renumbers those after it, which matters to saved test filters.
class DemangleCase : public ::testing::TestWithParam<Case> {};

// Checks a row in two steps: the string result against the table, then the callback result against
// the string. A wrong text thus shows up in the first step, and a disagreement between the entry
// points in the second.
TEST_P(DemangleCase, StringAndCallbackAgree) {
  const Case &c = GetParam();
  std::optional<std::string> got = Demangle(c.input, c.options);
  // The null test has to come first: comparing a std::string with a null char pointer is
  // undefined.
  if (c.expected == nullptr) {
    // The message is evaluated only when the expectation fails, that is when got holds a value, so
    // *got is not read from an empty optional.
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    // ASSERT rather than EXPECT, because the next line dereferences got. A failure here leaves the
    // test and skips the callback half too.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }

  Pieces p = DemangleCallback(c.input, c.options);
  // The status is compared with what the string call did, not with the table, so a row with a
  // wrong expected text does not also fail here.
  EXPECT_EQ(p.status, got.has_value() ? 1 : 0);
  if (p.status) {
    EXPECT_EQ(p.Joined(), *got);
    EXPECT_TRUE(p.nul_after_each);
    // 255 characters is the most one piece may hold: callback_test.cc shows a name of 256 letters
    // arriving as 255 and 1. The texts in these tables are shorter than that, so this guards the
    // limit, and the splitting itself is tested there.
    for (const std::string &piece : p.pieces) EXPECT_LE(piece.size(), 255u);
  }
}

// Names, encodings, entry-point classes and limits of the input.
const Case kEntryCases[] = {
    {"_Z1fv", 0, "f"},
    {"_Z1fv", P, "f()"},
    {"_Z1fvE", 0, "f"},
    {"_Z1fvE", P, nullptr},
    {"", P, nullptr},
    {"foo", P, nullptr},
    {"i", P, nullptr},
    {"i", DEMANGLE_OPT_TYPES, "int"},
    {"PKc", DEMANGLE_OPT_TYPES | P, "char const*"},
    {"_GLOBAL__I_foo", P, "global constructors keyed to foo"},
    {"_GLOBAL_.I_foo", P, "global constructors keyed to foo"},
    {"_GLOBAL_$D_foo", 0, "global destructors keyed to foo"},
    {"_GLOBAL__D__Z1fv", P, "global destructors keyed to f()"},
    {"_GLOBAL__D__Z1fv", 0, "global destructors keyed to f()"},
    // Nothing after the keyed encoding is left over.
    {"_GLOBAL__I__Z1fvEXYZ", P, "global constructors keyed to f()"},
    {"_GLOBAL__I_", P, nullptr},
    {"_GLOBAL_xI_foo", P, nullptr},
    {"_GLOBAL__X_foo", P, nullptr},
    {"_GLOBAL__I", P, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Entry, DemangleCase, ::testing::ValuesIn(kEntryCases));

// Encodings, names, special names, substitutions and clones.
const Case kNameCases[] = {
    {"_ZN2ns3vecIiE9push_backERKi", P, "ns::vec<int>::push_back(int const&)"},
    {"_ZN1A1fEv", P, "A::f()"},
    {"_ZN1A1fEv", 0, "A::f"},
    {"_ZN1AC2Ev", P, "A::A()"},
    {"_ZN1AD0Ev", P, "A::~A()"},
    {"_ZN1AD3Ev", P, nullptr},
    {"_ZN1AC6Ev", P, nullptr},
    {"_ZNSsC1Ev", P,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
     ">::basic_string()"},
    {"_ZNSs4sizeEv", P, "std::string::size()"},
    {"_ZNSiD0Ev", P,
     "std::basic_istream<char, std::char_traits<char> >::~basic_istream()"},
    {"_ZNSaIcEC1Ev", P, "std::allocator<char>::allocator()"},
    {"_ZSt4moveIiEvv", P, "void std::move<int>()"},
    {"_ZN12_GLOBAL__N_11fEv", P, "(anonymous namespace)::f()"},
    {"_ZN12_GLOBAL_$N_11fEv", P, "(anonymous namespace)::f()"},
    {"_ZN10_GLOBAL__N1fEv", P, "(anonymous namespace)::f()"},
    {"_ZN10_GLOBAL__X1fEv", P, "_GLOBAL__X::f()"},
    {"_ZN9_GLOBAL__N1fEv", P, nullptr},
    {"_ZZ1fvE1x", P, "f()::x"},
    {"_ZZ1fvE1x_0", P, "f()::x"},
    {"_ZZ1fvE1x_", P, "f()::x"},
    {"_ZZ1fvE1x__12_", P, "f()::x"},
    {"_ZZ1fvE1x__12", P, nullptr},
    {"_ZZ1fvE1x_n1", P, nullptr},
    {"_ZZ1fvEs", P, "f()::string literal"},
    {"_ZZ1fvEs_2", P, "f()::string literal"},
    {"_ZZ1fvEd_1x", P, "f()::{default arg#1}::x"},
    {"_ZZ1fvEd0_1x", P, "f()::{default arg#2}::x"},
    {"_ZZ1fvEdn1_1x", P, nullptr},
    // The enclosing function of a local name shows no return type.
    {"_ZZ1fIiEvvE1x", P, "f<int>()::x"},
    {"_ZN1AL1xE", P, "A::x"},
    {"_ZN1AL1xE_1", P, nullptr},
    {"_Z1fIiEvT_", P, "void f<int>(int)"},
    {"_ZN1N1fIiEEvT_", P, "void N::f<int>(int)"},
    {"_ZNKR1A1fEv", P, "A::f() const &"},
    {"_ZNK1A1fEv", P, "A::f() const"},
    {"_ZNR1A1fEv", P, "A::f() &"},
    {"_ZNKO1A1fEv", P, "A::f() const &&"},
    {"_ZNVKO1A1fEv", P, "A::f() const volatile &&"},
    // A named function takes at most four entries: the name and three
    // qualifiers.
    {"_ZNVKrO1A1fEv", P, nullptr},
    {"_ZNKR1A1fEv", 0, "A::f"},
    {"_ZZNK1A1fEvE1x", 0, "A::f() const::x"},
    {"_Z1fv.isra.0.cold", P, "f() [clone .isra.0] [clone .cold]"},
    {"_Z1fv.isra.0.cold", 0, "f"},
    {"_Z1fv.123", P, "f() [clone .123]"},
    {"_Z1fv.constprop.0", P, "f() [clone .constprop.0]"},
    {"_Z1fv._omp_fn.1.2", P, "f() [clone ._omp_fn.1.2]"},
    {"_Z1fv.", P, nullptr},
    {"_Z1fv.A", P, nullptr},
    {"_ZN1AB3tagC1Ev", P, "A[abi:tag]::A()"},
    {"_Z1fB5cxx11v", P, "f[abi:cxx11]()"},
    {"_Z1fB1aB1bv", P, "f[abi:a][abi:b]()"},
    {"_Z1fSsB5cxx11", P, "f(std::string[abi:cxx11])"},
    // Template arguments keep last_name: the constructor is A's.
    {"_ZN1AI1XEC1Ev", P, "A<X>::A()"},
    // An inheriting constructor is named after the last name of its type.
    {"_ZN1BCI11AEi", P, "B::A(int)"},
    {"_ZN1BCI1Ei", P, nullptr},
    {"_ZC1Ev", P, nullptr},
    {"_ZN1AUt_3fooEv", P, "A::{unnamed type#1}::foo()"},
    {"_ZN1AUt0_3fooEv", P, "A::{unnamed type#2}::foo()"},
    {"_ZN1AUx_3fooEv", P, nullptr},
    {"_ZZ4mainENKUlvE_clEv", P, "main::{lambda()#1}::operator()() const"},
    {"_ZZ4mainENKUliE0_clEi", P,
     "main::{lambda(int)#2}::operator()(int) const"},
    {"_ZZ4mainENKUlT_E_clIiEEDaS_", P,
     "auto main::{lambda(auto:1)#1}::operator()<int>(int) const"},
    {"_ZN1AUlvE_E", P, "A::{lambda()#1}"},
    {"_ZN1AMUlvE_E", P, "A::{lambda()#1}"},
    {"_ZNM1xE", P, nullptr},
    {"_ZN1AplERKS_", P, "A::operator+(A const&)"},
    {"_ZN1AnwEm", P, "A::operator new(unsigned long)"},
    {"_ZN1AnaEm", P, "A::operator new[](unsigned long)"},
    {"_ZN1AdlEPv", P, "A::operator delete(void*)"},
    {"_ZN1AdaEPv", P, "A::operator delete[](void*)"},
    {"_ZN1AonplERKS_", P, "A::operator+(A const&)"},
    {"_ZN1AclEv", P, "A::operator()()"},
    {"_ZN1AixEi", P, "A::operator[](int)"},
    {"_ZN1AssEv", P, nullptr},
    {"_Zli2_xPKc", P, "operator\"\" _x(char const*)"},
    {"_ZN1Av13fooEv", P, "A::operator foo()"},
    {"_ZN1AcviEv", P, "A::operator int()"},
    {"_ZN1AcvPKcEv", P, "A::operator char const*()"},
    {"_ZN1AcvT_IiEEv", P, "A::operator int<int>()"},
    // Special names.
    {"_ZTV1A", P, "vtable for A"},
    {"_ZTT1A", P, "VTT for A"},
    {"_ZTI1A", P, "typeinfo for A"},
    {"_ZTS1A", P, "typeinfo name for A"},
    {"_ZTF1A", P, "typeinfo fn for A"},
    {"_ZTJ1A", P, "java Class for A"},
    {"_ZTAXadL_Z1xEE", P, "template parameter object for &x"},
    {"_ZTH1x", P, "TLS init function for x"},
    {"_ZTW1x", P, "TLS wrapper function for x"},
    {"_ZTCN1A1BE0_1C", P, "construction vtable for C-in-A::B"},
    {"_ZTCN1A1BEn1_1C", P, nullptr},
    {"_ZThn8_N1A1fEv", P, "non-virtual thunk to A::f()"},
    {"_ZTv0_n24_N1A1fEv", P, "virtual thunk to A::f()"},
    {"_ZTcv0_n24_h8_N1A1fEv", P, "covariant return thunk to A::f()"},
    {"_ZTch8_h8_N1A1fEv", P, "covariant return thunk to A::f()"},
    {"_ZThn8N1A1fEv", P, nullptr},
    {"_ZTv0_n24N1A1fEv", P, nullptr},
    {"_ZGVZ1fvE1x", P, "guard variable for f()::x"},
    {"_ZGR1a", P, "reference temporary #0 for a"},
    {"_ZGR1a5", P, "reference temporary #5 for a"},
    {"_ZGA1fv", P, "hidden alias for f()"},
    {"_ZGTt1fv", P, "transaction clone for f()"},
    {"_ZGTn1fv", P, "non-transaction clone for f()"},
    {"_ZGT", P, nullptr},
    {"_ZGr7_a$Sb$_", P, "java resource a/b."},
    {"_ZGr4_a$$", P, "java resource a$"},
    {"_ZGr3_a$S", P, nullptr},
    {"_ZGr4_a$x", P, nullptr},
    {"_ZGr1_", P, nullptr},
    {"_ZGr9_ab", P, nullptr},
    {"_ZTX1A", P, nullptr},
    {"_ZGX1A", P, nullptr},
    {"_ZT", P, nullptr},
    {"_ZTV", P, nullptr},
    // Source names and numbers.
    {"_Z0v", P, nullptr},
    {"_Z5abcv", P, nullptr},
    {"_Z2147483648fv", P, nullptr},
    {"_ZN1A3abcE", P, "A::abc"},
    {"_ZN1AE", P, "A"},
    {"_ZNE", P, nullptr},
    {"_ZN1A", P, nullptr},
    {"_ZN1AI", P, nullptr},
};
// Lengths count bytes: in "_ZGr7_a$Sb$_" the 7 covers "_a$Sb$_", where "$S" prints '/' and "$_"
// prints '.', giving "a/b.". In "_ZGr3_a$S" the length cuts the escape after '$', so it fails.
// Ordinals print from 1: "Ut_" is #1 and "Ut0_" is #2, so a written n prints as n + 2. In
// ".isra.0.cold" the number stays with the word before it and ".cold" starts a second clone. "Ss"
// prints "std::string" before size() but is spelled out in full before a constructor, which takes
// its name from "basic_string".
INSTANTIATE_TEST_SUITE_P(Names, DemangleCase, ::testing::ValuesIn(kNameCases));

// Types, template arguments and declarators.
const Case kTypeCases[] = {
    {"_Z1fPKc", P, "f(char const*)"},
    {"_Z1fRA10_i", P, "f(int (&) [10])"},
    {"_Z1fPFivE", P, "f(int (*)())"},
    {"_Z1fPFYivE", P, "f(int (*)())"},
    {"_Z1fFivE", P, "f(int ())"},
    {"_Z1fPFivEPFviE", P, "f(int (*)(), void (*)(int))"},
    {"_Z1fM1AFivE", P, "f(int (A::*)())"},
    {"_Z1fM1AKFivE", P, "f(int (A::*)() const)"},
    {"_Z1fM1AVKFivE", P, "f(int (A::*)() const volatile)"},
    {"_Z1fM1AFvvRE", P, "f(void (A::*)() &)"},
    {"_Z1fM1AFvvOE", P, "f(void (A::*)() &&)"},
    {"_Z1fM1AKFvvRE", P, "f(void (A::*)() const &)"},
    {"_Z1fM1Ai", P, "f(int A::*)"},
    {"_Z1fPM1Ai", P, "f(int A::**)"},
    {"_Z1fDv4_f", P, "f(float __vector(4))"},
    {"_Z1fDv_Li4E_f", P, "f(float __vector(4))"},
    {"_Z1fDn", P, "f(decltype(nullptr))"},
    {"_Z1fDa", P, "f(auto)"},
    {"_Z1fDc", P, "f(decltype(auto))"},
    {"_Z1fDfDdDeDhDuDsDi", P,
     "f(decimal32, decimal64, decimal128, half, char8_t, char16_t, char32_t)"},
    {"_Z1fabcdeghijlmnostwxyz", P,
     "f(signed char, bool, char, double, long double, __float128, unsigned "
     "char, int, unsigned int, long, unsigned long, __int128, unsigned "
     "__int128, short, unsigned short, wchar_t, long long, unsigned long "
     "long, ...)"},
    {"_Z1fk", P, nullptr},
    {"_Z1fp", P, nullptr},
    {"_Z1fq", P, nullptr},
    {"_Z1fr", P, nullptr},
    {"_Z1fDk", P, nullptr},
    {"_Z1fDq", P, nullptr},
    {"_Z1fD", P, nullptr},
    {"_Z1fu3foo", P, "f(foo)"},
    {"_Z1fU3fooi", P, "f(int foo)"},
    {"_Z1fU3fooIiEi", P, "f(int foo<int>)"},
    {"_Z1fPU3fooi", P, "f(int foo*)"},
    {"_Z1fCd", P, "f(double complex)"},
    {"_Z1fGd", P, "f(double imaginary)"},
    {"_Z1fPCd", P, "f(double complex*)"},
    {"_Z1fDFi", P, "f(_Fract)"},
    {"_Z1fDF16is", P, "f(_Sat _Accum)"},
    {"_Z1fDFl0s", P, "f(_Sat long _Fract)"},
    {"_Z1fDF16l2n", P, "f(long _Accum)"},
    {"_Z1fDF", P, nullptr},
    {"_Z1fA_i", P, "f(int [])"},
    {"_Z1fA2_A3_i", P, "f(int [2][3])"},
    {"_Z1fRA2_A3_i", P, "f(int (&) [2][3])"},
    {"_Z1fPKA3_i", P, "f(int const (*) [3])"},
    {"_Z1fA3_", P, nullptr},
    {"_Z1fA3i", P, nullptr},
    {"_Z1fPFPFivEvE", P, "f(int (*(*)())())"},
    {"_Z1fPFRA3_ivE", P, "f(int (& (*)()) [3])"},
    {"_Z1fIJidEEvDpT_", P, "void f<int, double>(int, double)"},
    {"_Z1fIiEvPFT_vE", P, "void f<int>(int (*)())"},
    {"_Z1fIiEvRT_", P, "void f<int>(int&)"},
    {"_Z1fIRiEvOT_", P, "void f<int&>(int&)"},
    {"_Z1fIOiEvOT_", P, "void f<int&&>(int&&)"},
    {"_Z1fIOiEvRT_", P, "void f<int&&>(int&)"},
    {"_Z1fIRiEvRT_", P, "void f<int&>(int&)"},
    {"_Z1fIJEEvDpT_", P, "void f<>()"},
    {"_Z1fIiJEEvT_DpT0_", P, "void f<int>(int)"},
    {"_Z1fIJiEEvDpPT_", P, "void f<int>(int*)"},
    // An empty pack leaves no separator, first in a list or not, and where
    // the one before it is taken back, the blank between closing brackets
    // stays.
    {"_Z1fIJEJiEEvDpT_DpT0_", P, "void f<int>(int)"},
    {"_Z1fIJEJEEvDpT_DpT0_", P, "void f<>()"},
    {"_Z1fIiJEiEvT_DpT0_T1_", P, "void f<int, int>(int, int)"},
    {"_Z1hIJEEPDwDpT_iEFivEPDwiS1_EFivE", P,
     "int (*h<>(int (*)() throw(int)))() throw(int)"},
    {"_Z1fI1AIiEJEEvv", P, "void f<A<int> >()"},
    {"_Z1fI1AIiEJEEvv", P | DEMANGLE_OPT_JAVA, "void f<A<int> >()"},
    {"_Z1fIJJEiEEvDpT_", P, "void f<int>(int)"},
    {"_Z1fIJiJEEEvDpT_", P, "void f<int>(int)"},
    {"_Z1gIiEvT_", P, "void g<int>(int)"},
    {"_Z1fT_", P, nullptr},
    {"_Z1fIiEvT0_", P, nullptr},
    {"_Z1fTn_", P, nullptr},
    {"_Z1fIiEvv", P, "void f<int>()"},
    {"_Z1fIiEvv", P | DEMANGLE_OPT_NO_RETURN, "f<int>()"},
    {"_Z1fIiEvv", P | DEMANGLE_OPT_RETURN_LAST, "f<int>()void"},
    {"_ZN1A1fEv", P | DEMANGLE_OPT_RETURN_LAST, "A::f()"},
    {"_ZN1A1fEv", P | DEMANGLE_OPT_NO_RETURN, "A::f()"},
    // The return-type bits apply to the outermost function type only.
    {"_Z1fIiEPFivEv", P | DEMANGLE_OPT_NO_RETURN, "f<int>()"},
    {"_Z1fIiEvPFivE", P | DEMANGLE_OPT_NO_RETURN, "f<int>(int (*)())"},
    {"_Z1fIiEvPFivE", P | DEMANGLE_OPT_RETURN_LAST, "f<int>(int (*)())void"},
    {"_Z1fIiEPFivEv", P, "int (*f<int>())()"},
    {"_Z1fILi5EEvv", P, "void f<5>()"},
    {"_Z1fILin5EEvv", P, "void f<-5>()"},
    {"_Z1fILb1EEvv", P, "void f<true>()"},
    {"_Z1fILDnEEvv", P, nullptr},
    {"_Z1fILi5EEvv", P, "void f<5>()"},
    {"_Z1fILi5", P, nullptr},
    {"_Z1fIXadL_ZN1A1gEvEEEvv", P, "void f<&A::g>()"},
    {"_Z1fIXadL_Z1gvEEEvv", P, "void f<&(g())>()"},
    {"_Z1fIXLZ1gvEEEvv", P, "void f<g()>()"},
    {"_Z1fIN1A1BEEvv", P, "void f<A::B>()"},
    {"_Z1fIIiiEEvv", P, "void f<int, int>()"},
    {"_Z1fIXLi1EEvv", P, nullptr},
    {"_Z1fDTLi1EE", P, "f(decltype (1))"},
    {"_Z1fDTLi1E", P, nullptr},
    {"_Z1fIiEvDpT_", P, "void f<int>((int)...)"},
    {"_Z1fPDoFvvE", P, "f(void (*)() noexcept)"},
    {"_Z1fPDOLb1EEFvvE", P, "f(void (*)() noexcept(true))"},
    {"_Z1fPDwiEFvvE", P, "f(void (*)() throw(int))"},
    {"_Z1fPDwvEFvvE", P, "f(void (*)() throw())"},
    {"_Z1fPDxFvvE", P, "f(void (*)() transaction_safe)"},
    {"_Z1fPDwEFvvE", P, nullptr},
    {"_Z1fPFvvEE", P, nullptr},
    {"_Z1fPFE", P, nullptr},
    {"_Z1fPK", P, nullptr},
    {"_Z1f", P, "f"},
};
// Declarators print from the inside out: in "_Z1fPFPFivEvE" the parameter points to a function
// returning a pointer to a function returning int, hence "int (*(*)())()". A template function
// encodes its return type first, so in "_Z1fIiEvT_" the v is the return type and T_ the parameter,
// whereas "_Z1fPKc" has parameters alone. References collapse after substitution: int&& bound to
// T& prints "int&". T_ is argument 0 and T0_ argument 1, so "_Z1fIiEvT0_" fails for want of a
// second argument.
INSTANTIATE_TEST_SUITE_P(Types, DemangleCase, ::testing::ValuesIn(kTypeCases));

// Expressions and literals.
const Case kExpressionCases[] = {
    {"_Z1fIiEDTcl1gfp_EET_", P, "decltype (g({parm#1})) f<int>(int)"},
    {"_Z1fIXgtLi1ELi2EEEvv", P, "void f<((1)>(2))>()"},
    {"_Z1fIXltLi1ELi2EEEvv", P, "void f<(1)<(2)>()"},
    {"_Z1fIXstiEEvv", P, "void f<sizeof (int)>()"},
    {"_Z1fIXszLi1EEEvv", P, "void f<sizeof (1)>()"},
    {"_Z1fIXatLi1EEEvv", P, "void f<alignof (1)>()"},
    {"_Z1fIXatiEEvv", P, nullptr},
    {"_Z1fIXngLi1EEEvv", P, "void f<-(1)>()"},
    {"_Z1fIXquLb1ELi2ELi3EEEvv", P, "void f<(true)?(2) : (3)>()"},
    {"_Z1fIXquLb1ELi2EEEvv", P, nullptr},
    {"_Z1fIXcviLi1EEEvv", P, "void f<(int)(1)>()"},
    {"_Z1fIXcvi_Li1ELi2EEEEvv", P, "void f<(int)(1, 2)>()"},
    {"_Z1fIXcvi_EEEvv", P, "void f<(int)()>()"},
    {"_Z1fIXscjLi1EEEvv", P, "void f<static_cast<unsigned int>(1)>()"},
    {"_Z1fIXdcPvLi0EEEvv", P, "void f<dynamic_cast<void*>(0)>()"},
    {"_Z1fIXtrEEvv", P, "void f<throw>()"},
    {"_Z1fIXtwLi1EEEvv", P, "void f<throw (1)>()"},
    {"_Z1fIiEDTfp_ET_", P, "decltype ({parm#1}) f<int>(int)"},
    {"_Z1fIiEDTplfp_fp0_ET_T_", P,
     "decltype ({parm#1}+{parm#2}) f<int>(int, int)"},
    {"_Z1fIiEDTfpTET_", P, "decltype (this) f<int>(int)"},
    {"_Z1fIiEDTfpn1_ET_", P, nullptr},
    {"_Z1fIiEDTfp2147483646_ET_", P, nullptr},
    {"_Z1fI1AEDTdtfp_1xES0_", P, "decltype ({parm#1}.x) f<A>(A)"},
    {"_Z1fI1AEDTptfp_1xIiEES0_", P, "decltype ({parm#1}->(x<int>)) f<A>(A)"},
    {"_Z1fIiEDTixfp_Li0EET_", P, "decltype ({parm#1}[0]) f<int>(int)"},
    {"_Z1fIiEDTppfp_ET_", P, "decltype ({parm#1}++) f<int>(int)"},
    {"_Z1fIiEDTpp_fp_ET_", P, "decltype (++{parm#1}) f<int>(int)"},
    {"_Z1fIiEDTmmfp_ET_", P, "decltype ({parm#1}--) f<int>(int)"},
    {"_Z1fIiEDTnw_T_EEv", P, "decltype (new int) f<int>()"},
    {"_Z1fIiEDTgsnw_T_EEv", P, "decltype (::new int) f<int>()"},
    {"_Z1fIiEDTnwLi1E_T_EEv", P, "decltype (new (1) int) f<int>()"},
    {"_Z1fIiEDTna_T_piLi1EEEv", P, "decltype (new int(1)) f<int>()"},
    {"_Z1fIiEDTnw_T_ilLi1EEEv", P, "decltype (new int{1}) f<int>()"},
    {"_Z1fIiEDTnw_T_XEEv", P, nullptr},
    {"_Z1fIiEDTdlfp_ET_", P, "decltype (delete {parm#1}) f<int>(int)"},
    {"_Z1fIiEDTtlT_Li1EEEv", P, "decltype (int{1}) f<int>()"},
    {"_Z1fIiEDTilLi1ELi2EEEv", P, "decltype ({1, 2}) f<int>()"},
    {"_Z1fIiEDTilE", P, nullptr},
    {"_Z1fIJiiEEDTflplfp_EDpT_", P,
     "decltype ((...+{parm#1})) f<int, int>(int, int)"},
    {"_Z1fIJiiEEDTfrplfp_EDpT_", P,
     "decltype (({parm#1}+...)) f<int, int>(int, int)"},
    {"_Z1fIJiiEEDTfLplLi0Efp_EDpT_", P,
     "decltype (((0)+...+{parm#1})) f<int, int>(int, int)"},
    {"_Z1fIJiiEEDTfRplfp_Li0EEDpT_", P,
     "decltype (({parm#1}+...+(0))) f<int, int>(int, int)"},
    // A fold prints a pack named by a template parameter whole.
    {"_Z1fIJidEEDTflplT_Ev", P, "decltype ((...+(int, double))) f<int, double>()"},
    {"_Z1fIJidEEDTsZT_Ev", P, "decltype (2) f<int, double>()"},
    {"_Z1fIiEDTsZT_Ev", P, "decltype (0) f<int>()"},
    {"_Z1fIJidEEDTsPT_EEv", P, "decltype (1) f<int, double>()"},
    {"_Z1fIJidEEDTsPiDpT_EEv", P, "decltype (3) f<int, double>()"},
    {"_Z1fIiEDTcl1gspfp_EET_", P, "decltype (g({parm#1}...)) f<int>(int)"},
    {"_Z1fI1AEDTsrT_1xEv", P, "decltype (A::x) f<A>()"},
    {"_Z1fI1AEDTsrT_1xIiEEv", P, "decltype (A::x<int>) f<A>()"},
    {"_Z1fIiEDTv11xfp_ET_", P, "decltype (operator x{parm#1}) f<int>(int)"},
    {"_Z1fIiEDTv01xET_", P, "decltype (operator x) f<int>(int)"},
    {"_Z1fIiEDTv21xfp_fp_ET_", P, nullptr},
    {"_Z1fIiEDTonplfp_ET_", P, nullptr},
    {"_Z1fIiEDT1gIiEET_", P, "decltype (g<int>) f<int>(int)"},
    {"_Z1fIiEDTcl1gIiEEET_", P, "decltype ((g<int>)()) f<int>(int)"},
    {"_Z1fIiEDTclL_Z1gvEEET_", P, "decltype (g()) f<int>(int)"},
    {"_Z1fIiEDTxxEET_", P, nullptr},
    // Literals by print kind.
    {"_Z1fILj5EEvv", P, "void f<5u>()"},
    {"_Z1fILl5EEvv", P, "void f<5l>()"},
    {"_Z1fILm5EEvv", P, "void f<5ul>()"},
    {"_Z1fILx5EEvv", P, "void f<5ll>()"},
    {"_Z1fILy5EEvv", P, "void f<5ull>()"},
    {"_Z1fILc65EEvv", P, "void f<(char)65>()"},
    {"_Z1fILb2EEvv", P, "void f<(bool)2>()"},
    {"_Z1fILb0EEvv", P, "void f<false>()"},
    {"_Z1fILbn1EEvv", P, "void f<(bool)-1>()"},
    {"_Z1fILd3ff0000000000000EEvv", P, "void f<(double)[3ff0000000000000]>()"},
    {"_Z1fILin5EEvv", P, "void f<-5>()"},
    {"_Z1fIL1E5EEvv", P, "void f<(E)5>()"},
    {"_Z1fILPi0EEvv", P, "void f<(int*)0>()"},
};
// "gt" gets an extra pair of brackets that "lt" does not, since a bare '>' would close the
// template list. "fp_" is parm#1 and "fp0_" parm#2; "fp2147483646_" would be number 2147483648,
// beyond a signed 32-bit int, and is refused. "sZ" counts a pack, 2 for (int, double) and 0 for a
// plain int, while "sP" counts arguments: int plus that pack gives 1 + 2 = 3. A bool literal
// prints as a word for 0 and 1 and as a cast otherwise, and floating-point digits stay undecoded
// in square brackets.
INSTANTIATE_TEST_SUITE_P(Expressions, DemangleCase,
                         ::testing::ValuesIn(kExpressionCases));

// Java forms, and the numbering and escape limits.
const Case kJavaAndNumberCases[] = {
    {"_ZN4java4lang6String6lengthEJiv", JAVA, "java.lang.String.length()int"},
    {"_ZN4Test3fooEJvP6JArrayIiE", JAVA, "Test.foo(int[])void"},
    {"_ZN4Test8__U41_xyEv", JAVA, "Test.Axy()"},
    {"_ZN4Test8__u41_xyEv", JAVA, "Test.__u41_xy()"},
    {"_ZN4Test8x__U6a_yEv", JAVA, "Test.xjy()"},
    {"_ZN4Test4__U4Ev", JAVA, "Test.__U4()"},
    {"_ZN4Test5__U41Ev", JAVA, "Test.__U41()"},
    {"_ZN4Test6__U41xEv", JAVA, "Test.__U41x()"},
    {"_ZN4Test8__U100_xEv", JAVA, "Test.__U100_x()"},
    {"_ZN4Test5__U_xEv", JAVA, "Test.__U_x()"},
    {"_ZN4Test6__U0_xEv", JAVA, "Test.__U0_x()"},
    {"_ZN4Test44__U4444444444444444444444444444444444444444_Ev", JAVA,
     "Test.__U4444444444444444444444444444444444444444_()"},
    {"_ZN4Test3foo$Ev", P | DEMANGLE_OPT_JAVA, "Test.foo()"},
    {"_ZN4Test3foo$Ev", P, nullptr},
    {"_Z1fbhwx", JAVA, "f(boolean, unsigned char, char, long)"},
    {"_Z1fPi", JAVA, "f(int)"},
    {"_ZZ1fvE1x", JAVA, "f().x"},
    // The number plus 1 is computed in 64 bits.
    {"_ZN1AUt2147483646_3fooEv", P, "A::{unnamed type#2147483648}::foo()"},
    {"_ZN1AUt2147483647_3fooEv", P, nullptr},
    {"_ZZ1fvEUlvE2147483646_", P, "f()::{lambda()#2147483648}"},
    {"_ZZ1fvEd2147483646_1x", P, "f()::{default arg#2147483648}::x"},
};
// An escape is "__U", hexadecimal digits and '_': in "8__U41_xy" the 0x41 is 'A', giving "Axy". A
// malformed escape does not fail the name but is printed as it stands: a lowercase u, no digits,
// no closing '_', the value 0, or one too large, such as 0x100. In "EJiv" the J announces a return
// type, so i is returned and v means no parameters. For the numbers, 2147483646 + 2 prints as
// 2147483648, while a written 2147483647 is refused.
INSTANTIATE_TEST_SUITE_P(JavaAndNumbers, DemangleCase,
                         ::testing::ValuesIn(kJavaAndNumberCases));

}  // namespace
