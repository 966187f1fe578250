// Inputs that make the work of a parse or a print grow much faster than
// the input: shared subtrees, re-read template arguments, deep nesting.
// Each must give the full text or fail quickly, without a crash.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/demangle/helpers.h"

// The sanitizers reserve terabytes of address space, so that an
// address-space limit cannot apply under them, and slow the printer down.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif

namespace {

using demangle_test::D1;
using demangle_test::D2;
using demangle_test::D3;
using demangle_test::Demangle;
using demangle_test::DemangleCallback;
using demangle_test::SeqId;
using demangle_test::TemplateArgRefs;
using demangle_test::TemplateOf;

constexpr int P = DEMANGLE_OPT_PARAMS;
constexpr int NO_LIMITS = DEMANGLE_OPT_NO_LIMITS;

// The parameters of the doubling names: X0, then B<X, X> each step.
std::string DoublingParams(std::string x, int k) {
  std::string params = x;
  for (int i = 0; i < k; i++) {
    x = TemplateOf("B", x + ", " + x);
    params += ", " + x;
  }
  return params;
}

TEST(SharedSubtrees, D1PrintsInFull) {
  for (int k : {1, 2, 12, 16}) {
    SCOPED_TRACE(k);
    std::optional<std::string> got = Demangle(D1(k), P);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "void f<int>(" + DoublingParams("int&", k) + ")");
  }
}

TEST(SharedSubtrees, D2PrintsInFullBelowTheOutputLimit) {
  std::optional<std::string> got = Demangle(D2(20), P);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), ("f(" + DoublingParams("A", 20) + ")").size());
  EXPECT_EQ(*got, "f(" + DoublingParams("A", 20) + ")");
}

// More than 64 MiB of text fails, as does the exponential print of D1.
TEST(SharedSubtrees, OverTheOutputLimitFails) {
  EXPECT_FALSE(Demangle(D2(23), P).has_value());
  EXPECT_EQ(DemangleCallback(D2(23), P).status, 0);
  EXPECT_FALSE(Demangle(D1(60), P).has_value());
  // Over the input limit.
  EXPECT_GT(D2(100).size(), 1024u);
  EXPECT_FALSE(Demangle(D2(100), P).has_value());
}

// sizeof... searches a large shared subtree for a pack and prints almost
// nothing: the visit limit stops it.
TEST(SharedSubtrees, PackSearchOverAHugeSubtreeFails) {
  auto name = [](int k) {
    std::string s = "_Z1fDTsZsr1CI1A";
    int e = 1;
    for (int i = 0; i < k; i++) {
      std::string r = SeqId(e);
      s += "1BI" + r + r + "E";
      e += 2;
    }
    return s + "E1xE";
  };
  EXPECT_EQ(Demangle(name(3), P).value_or("(null)"), "f(decltype (0))");
  EXPECT_FALSE(Demangle(name(60), P).has_value());
}

// Conversion operators in the template arguments of conversion operators:
// the arguments are read again after each rewind.
TEST(Rewinds, D3ParsesAsConversionsOfTheEnclosingTemplate) {
  std::string c = "int";
  for (int k = 0; k <= 3; k++) {
    SCOPED_TRACE(k);
    if (k > 0) c = TemplateOf("B::operator " + c, c);
    EXPECT_EQ(Demangle(D3(k), P).value_or("(null)"),
              TemplateOf("A::operator " + c, c) + "()");
  }
}

TEST(Rewinds, D3BeyondTheStepBudgetFails) {
  EXPECT_FALSE(Demangle(D3(30), P).has_value());
  EXPECT_FALSE(Demangle(D3(30), P | NO_LIMITS).has_value());
}

std::string Repeat(const std::string &s, int n) {
  std::string r;
  r.reserve(s.size() * n);
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST(Nesting, D4LongInputs) {
  const std::string million(1000000, 'P');
  EXPECT_EQ(is_zub_v3_mangled_ctor(("_Z" + million + "i").c_str()), 0);
  EXPECT_EQ(is_zub_v3_mangled_dtor(("_Z" + million + "i").c_str()), 0);
  EXPECT_FALSE(Demangle("_Z1f" + million + "i", P | NO_LIMITS).has_value());

  // 1024 characters: the print is just within its depth limit, or not.
  std::string at_limit = "_Z1f" + std::string(1019, 'P') + "i";
  ASSERT_EQ(at_limit.size(), 1024u);
  std::optional<std::string> got = Demangle(at_limit, P);
  if (got.has_value()) EXPECT_EQ(*got, "f(int" + std::string(1019, '*') + ")");
}

// Chains the parser builds in loops, far longer than the printer can
// follow, under NO_LIMITS and in the constructor test.
TEST(Nesting, LongChainsFailCleanly) {
  const int n = 100000;
  const std::string chains[] = {
      "_ZN" + Repeat("1a", n) + "E",            // Prefix steps.
      "_Z1f" + std::string(n, 'K') + "i",       // Qualifiers.
      "_Z1f" + Repeat("B1a", n) + "v",          // ABI tags.
      "_Z1fI" + std::string(n, 'i') + "Ev",     // Template arguments.
      "_Z1f" + std::string(n, 'i'),             // Parameters.
      "_Z1f" + Repeat("PF", n) + "v" + std::string(n, 'E'),
      "_Z" + Repeat("Z1f", n) + "v" + Repeat("E1x", n),
      "_Z1fIX" + Repeat("ng", n) + "Li1EEEvv",  // Expressions.
  };
  for (const std::string &name : chains) {
    SCOPED_TRACE(name.substr(0, 12));
    EXPECT_FALSE(Demangle(name, P | NO_LIMITS).has_value());
    EXPECT_FALSE(Demangle(name, P).has_value());
    EXPECT_EQ(is_zub_v3_mangled_ctor(name.c_str()), 0);
  }
}

// The depth of the parser's recursion is bounded whatever the options.
TEST(Nesting, DepthLimitOfTheParser) {
  auto ctor = [](int depth) {
    return "_ZN1AI" + Repeat("1aI", depth) + "i" + std::string(depth + 1, 'E') +
           "C1Ev";
  };
  EXPECT_EQ(is_zub_v3_mangled_ctor(ctor(600).c_str()),
            zub_v3_complete_object_ctor);
  EXPECT_EQ(is_zub_v3_mangled_ctor(ctor(700).c_str()), 0);
  std::string deep = "_Z1f" + std::string(3000, 'P') + "i";
  EXPECT_FALSE(Demangle(deep, P | NO_LIMITS).has_value());
}

// The printer's arrays get a saved scope per reference to a template
// parameter and a copied template per scope and template, however many
// that makes.
TEST(PrinterArrays, SizedFromTheCounts) {
  auto refs_then_templates = [](int refs, int templates) {
    demangle_test::NameAndText r;
    r.name = "_Z1fIiEv" + Repeat("RT_", refs) + Repeat("1aIiE", templates);
    std::string params;
    for (int i = 0; i < refs; i++) params += (params.empty() ? "" : ", ") + std::string("int&");
    for (int i = 0; i < templates; i++) params += ", a<int>";
    r.text = "void f<int>(" + params + ")";
    return r;
  };
  struct {
    demangle_test::NameAndText name;
    size_t length;  // 0: not checked.
  } cases[] = {
      {TemplateArgRefs(63, "R"), 0},
      {TemplateArgRefs(64, "R"), 753},
      {TemplateArgRefs(44, "RO"), 0},
      {TemplateArgRefs(45, "RO"), 738},
      {refs_then_templates(30, 50), 0},
      {refs_then_templates(100, 50), 0},
      // Within the input limit by one character, with 170 scopes that may
      // each copy 102 templates.
      {refs_then_templates(170, 101), 1023},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name.name.substr(0, 40));
    if (c.length != 0) EXPECT_EQ(c.name.name.size(), c.length);
    EXPECT_EQ(Demangle(c.name.name, P).value_or("(null)"), c.name.text);
    demangle_test::Pieces p = DemangleCallback(c.name.name, P);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.Joined(), c.name.text);
    // A tree printed directly has its counts taken by walks over it.
    demangle_test::Parse parse(c.name.name, P);
    ASSERT_NE(parse.tree, nullptr);
    char *r = cplus_demangle_print(P, parse.tree, 0, nullptr);
    EXPECT_EQ(r != nullptr ? std::string(r) : "(null)", c.name.text);
    free(r);
  }
}

// Past the length limit: many references to one template parameter, each
// saving a scope, after few or many class-template arguments.  The
// saved-scope lookup takes constant time and the copied templates take the
// memory the print uses, far below the product of the two counts (80,000
// scopes by 401 templates, 16 bytes each: 514 MB).
struct ManyScopes {
  std::string name;
  std::string text;
};

// f<A<int> ...>, the class-template argument repeated TEMPLATES times,
// with LISTS parameters, each a pointer to a function taking REFS
// references to the first argument.
ManyScopes ManyScopeRefs(int templates, int lists, int refs) {
  auto joined = [](const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += (i == 0 ? "" : ", ") + s;
    return r;
  };
  std::string args = joined("A<int>", templates);
  std::string params =
      joined("void (*)(" + joined("A<int>&", refs) + ")", lists);
  return {"_Z1fI" + Repeat("1AIiE", templates) + "Ev" +
              Repeat("PFv" + Repeat("RT_", refs) + "E", lists),
          "void " + TemplateOf("f", args) + "(" + params + ")"};
}

// Demangles NAME through the string form, the callback form and a direct
// print of its tree, in a child process with an address-space limit (not
// under the sanitizers) and a bound on its time that only a lookup or an
// allocation growing with the square of the name can reach.  0 when all
// three give TEXT.
int DemangleInAChild(const ManyScopes &c, long address_space,
                     unsigned seconds) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
#ifndef SANITIZED_BUILD
    rlim_t limit = static_cast<rlim_t>(address_space);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(10);
#else
    (void)address_space;
#endif
    alarm(seconds);
    const int options = P | NO_LIMITS;
    if (Demangle(c.name, options).value_or("(null)") != c.text) _exit(1);
    if (DemangleCallback(c.name, options).Joined() != c.text) _exit(2);
    demangle_test::Parse parse(c.name, options);
    if (parse.tree == nullptr) _exit(3);
    char *r = cplus_demangle_print(options, parse.tree, 0, nullptr);
    if (r == nullptr || c.text != r) _exit(4);
    free(r);
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

#ifdef SANITIZED_BUILD
constexpr unsigned kChildSeconds = 120;
#else
constexpr unsigned kChildSeconds = 10;
#endif
constexpr long kAddressSpace = 300L * 1024 * 1024;

TEST(PastTheLengthLimit, ManyReferencesToOneSavedScope) {
  // 80,000 references, and 250,000, about as many as the printer's depth
  // limit lets a name hold: with a linear search of the saved scopes each
  // print of the second takes about ten seconds.
  for (int n : {160, 500}) {
    SCOPED_TRACE(n);
    ManyScopes c = ManyScopeRefs(1, n, 500);
    EXPECT_EQ(DemangleInAChild(c, kAddressSpace, kChildSeconds), 0);
  }
}

TEST(PastTheLengthLimit, ManyReferencesAfterManyTemplates) {
  ManyScopes c = ManyScopeRefs(400, 160, 500);
  EXPECT_GT(c.name.size(), 240000u);
  EXPECT_EQ(DemangleInAChild(c, kAddressSpace, kChildSeconds), 0);
}

// The same shapes inside the length limit.
TEST(PastTheLengthLimit, SameShapesInsideTheLimit) {
  for (const ManyScopes &c : {ManyScopeRefs(1, 2, 3), ManyScopeRefs(40, 3, 60),
                              ManyScopeRefs(100, 1, 150)}) {
    SCOPED_TRACE(c.name.substr(0, 40));
    ASSERT_LE(c.name.size(), 1024u);
    EXPECT_EQ(Demangle(c.name, P).value_or("(null)"), c.text);
  }
}

}  // namespace
