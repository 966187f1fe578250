// The option bits, the input classes and the input-length limit.

#include <gtest/gtest.h>

#include "tests/demangle/helpers.h"

namespace {

using demangle_test::Demangle;
using demangle_test::DemangleCallback;

// Checks how option bits, kinds of input and input length change what the demangler returns. The
// table rows go through Demangle, which turns a null result into nullopt, so a failure and a text
// are compared on the same path. The Java tests call their own entry points, once for an allocated
// string and once through a callback that gathers pieces. The length tests build names whose exact
// size is worked out from prefix and identifier.
constexpr int P = DEMANGLE_OPT_PARAMS;

struct OptionCase {
  const char *input;
  int options;
  const char *expected;  // nullptr: the demangling fails.
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show a row's
// parameter; without it the struct would be printed as raw bytes.
void PrintTo(const OptionCase &c, std::ostream *os) {
  *os << c.input << " with 0x" << std::hex << c.options;
}

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, Result) {
  const OptionCase &c = GetParam();
  std::optional<std::string> got = Demangle(c.input, c.options);
  // The failure message dereferences got, but it is evaluated only when the expectation fails,
  // which is when got holds a value.
  if (c.expected == nullptr)
    EXPECT_FALSE(got.has_value()) << *got;
  else
    EXPECT_EQ(got.value_or("(null)"), c.expected);
}

// The first six rows share one name, so their texts differ by options alone: 0x21 puts void last,
// 0x41 leaves it out, and 0x61 gives the same text as 0x21.
const OptionCase kOptionCases[] = {
    {"_Z1fIiEvv", 0, "f<int>"},
    {"_Z1fIiEvv", P, "void f<int>()"},
    {"_Z1fIiEvv", 0x21, "f<int>()void"},
    {"_Z1fIiEvv", 0x41, "f<int>()"},
    {"_Z1fIiEvv", 0x20, "f<int>"},
    {"_Z1fIiEvv", 0x61, "f<int>()void"},
    {"_ZN1A1fEv", 0, "A::f"},
    {"_ZN1A1fEv", P, "A::f()"},
    {"_ZN1A1fEv", 0x21, "A::f()"},
    {"_ZN1A1fEv", 0x41, "A::f()"},
    // VERBOSE: the standard abbreviations in full.
    {"_ZNSs4sizeEv", P, "std::string::size()"},
    {"_ZNSs4sizeEv", 0x9,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
     ">::size()"},
    {"_ZNSo5flushEv", 0x9,
     "std::basic_ostream<char, std::char_traits<char> >::flush()"},
    {"_Z1fSd", 0x9, "f(std::basic_iostream<char, std::char_traits<char> >)"},
    {"_Z1fSb", 0x9, "f(std::basic_string)"},
    // The backtrace's call.
    {"_ZNSs4sizeEv", 0x400B,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
     ">::size()"},
    // TYPES: a bare type, all of it read when the parameters are.
    {"ix", 0x10, "int"},
    {"ix", 0x11, nullptr},
    {"ix", P, nullptr},
    {"N1A1BE", 0x10, "A::B"},
    {"St6vectorIiE", 0x10, "std::vector<int>"},
    // JAVA alone changes names and builtin types; the entry point adds
    // RETURN_LAST.
    {"_ZN4java4lang6String6lengthEJiv", P | DEMANGLE_OPT_JAVA,
     "int java.lang.String.length()"},
    // Ignored bits.
    {"_ZN1A1fEv", 0x3, "A::f()"},
    {"_ZN1A1fEv", P | 0x4000, "A::f()"},
    {"_ZN1A1fEv", P | 0x80 | 0x100 | 0x1000000, "A::f()"},
    {"_ZN1A1fEv", 0x2, "A::f"},
};
INSTANTIATE_TEST_SUITE_P(Options, OptionTable, ::testing::ValuesIn(kOptionCases));

TEST(JavaEntryPoint, UsesPartsJavaAndReturnLast) {
  char *r = java_demangle_v3("_ZN4java4lang6String6lengthEJiv");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "java.lang.String.length()int");
  // The string form hands over a malloc'd buffer, which the caller frees.
  free(r);

  demangle_test::Pieces p;
  EXPECT_EQ(java_demangle_v3_callback("_ZN4Test3fooEJvP6JArrayIiE",
                                      demangle_test::CollectPiece, &p),
            1);
  EXPECT_EQ(p.Joined(), "Test.foo(int[])void");

  EXPECT_EQ(java_demangle_v3("foo"), nullptr);
}

TEST(InputLimit, ExactlyTheLimitIsDemangledOneMoreIsNot) {
  std::string at_limit = "_Z1018" + std::string(1018, 'a');
  ASSERT_EQ(at_limit.size(), 1024u);
  EXPECT_EQ(Demangle(at_limit, P).value_or("(null)"), std::string(1018, 'a'));

  // Six characters of prefix and 1019 of identifier make 1025, one past the limit.
  std::string over = "_Z1019" + std::string(1019, 'a');
  ASSERT_EQ(over.size(), 1025u);
  EXPECT_FALSE(Demangle(over, P).has_value());
  EXPECT_EQ(DemangleCallback(over, P).status, 0);
  EXPECT_EQ(Demangle(over, P | DEMANGLE_OPT_NO_LIMITS).value_or("(null)"),
            std::string(1019, 'a'));
}

TEST(InputLimit, CtorDtorTestsHaveNone) {
  // Nothing but the name of a constructor: 2000 characters.
  std::string name = "_ZN1988" + std::string(1988, 'a') + "C1Ev";
  // 7 + 1988 + 4 characters are well past the 1024 at which Demangle stops without NO_LIMITS.
  EXPECT_EQ(is_zub_v3_mangled_ctor(name.c_str()), zub_v3_complete_object_ctor);
  EXPECT_EQ(is_zub_v3_mangled_dtor(name.c_str()), 0);
}

}  // namespace
