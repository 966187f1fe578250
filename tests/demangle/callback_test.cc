// The pieces handed to the callback.

#include <gtest/gtest.h>

#include "tests/demangle/helpers.h"

namespace {

using demangle_test::Demangle;
using demangle_test::DemangleCallback;
using demangle_test::Pieces;

constexpr int P = DEMANGLE_OPT_PARAMS;

// A name that prints as N letters and nothing else.
std::string NameOfLength(int n) {
  return "_Z" + std::to_string(n) + std::string(n, 'x');
}

TEST(CallbackPieces, LengthsAtTheBufferSize) {
  struct {
    int length;
    const char *pieces;
  } cases[] = {
      {1, "1"}, {254, "254"}, {255, "255"}, {256, "255,1"}, {510, "255,255"},
      {511, "255,255,1"}, {600, "255,255,90"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    Pieces p = DemangleCallback(NameOfLength(c.length), P);
    ASSERT_EQ(p.status, 1);
    EXPECT_EQ(p.Lengths(), c.pieces);
    EXPECT_TRUE(p.nul_after_each);
    EXPECT_EQ(p.Joined(), std::string(c.length, 'x'));
  }
}

// The ", " between two list elements is never split between two pieces,
// and the joined pieces are the string result.
TEST(CallbackPieces, SeparatorStaysInOnePiece) {
  for (int n = 240; n <= 262; n++) {
    SCOPED_TRACE(n);
    std::string name = "_Z1f" + std::to_string(n) + std::string(n, 'x') + "ii";
    Pieces p = DemangleCallback(name, P);
    ASSERT_EQ(p.status, 1);
    std::string want = "f(" + std::string(n, 'x') + ", int, int)";
    EXPECT_EQ(p.Joined(), want);
    EXPECT_EQ(Demangle(name, P).value_or("(null)"), want);
    for (size_t i = 0; i + 1 < p.pieces.size(); i++) {
      EXPECT_LE(p.pieces[i].size(), 255u);
      EXPECT_FALSE(p.pieces[i].back() == ',' && p.pieces[i + 1].front() == ' ')
          << "piece " << i;
    }
  }
}

// The ", " before an empty pack is taken back, also when the buffer was
// flushed to make room for it, and the last character is then the one
// before it again: a closing bracket before the template's own keeps the
// blank between them.
TEST(CallbackPieces, SeparatorBeforeEmptyPackTakenBack) {
  for (int n = 236; n <= 262; n++) {
    for (bool in_template : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (in_template ? " in A<>" : ""));
      std::string x = std::to_string(n) + std::string(n, 'x');
      std::string arg = in_template ? "1AI" + x + "E" : x;
      std::string name = "_Z1fI" + arg + "JEEvv";
      std::string text = in_template ? "A<" + std::string(n, 'x') + "> "
                                     : std::string(n, 'x');
      std::string want = "void f<" + text + ">()";
      Pieces p = DemangleCallback(name, P);
      ASSERT_EQ(p.status, 1);
      EXPECT_EQ(p.Joined(), want);
      EXPECT_EQ(Demangle(name, P).value_or("(null)"), want);
    }
  }
}

// An empty pack among the elements of a pack expansion prints nothing and
// leaves no separator, wherever the buffer is flushed: each family prints
// one text at every length of the name before the pack, through every
// entry point.  The lengths sweep the separator across the first two
// flushes in every family.
TEST(CallbackPieces, EmptyPackInAnExpansionAtEveryLength) {
  struct Family {
    const char *what;
    std::string (*name)(const std::string &source);
    std::string (*text)(const std::string &n);
  } families[] = {
      {"empty pack between two elements",
       [](const std::string &m) { return "_Z1fIJ" + m + "JEiEEvDpT_"; },
       [](const std::string &n) {
         return "void f<" + n + ", int>(" + n + ", int)";
       }},
      {"empty pack last",
       [](const std::string &m) { return "_Z" + m + "IJiJEEEvDpT_"; },
       [](const std::string &n) { return "void " + n + "<int>(int)"; }},
      {"empty pack after the only element",
       [](const std::string &m) { return "_Z1fIJ" + m + "JEEEvDpT_"; },
       [](const std::string &n) { return "void f<" + n + ">(" + n + ")"; }},
      {"empty pack after a template",
       [](const std::string &m) { return "_Z1fIJ" + m + "IiEJEEEvDpT_"; },
       [](const std::string &n) {
         return "void f<" + n + "<int> >(" + n + "<int>)";
       }},
  };
  for (const Family &f : families) {
    for (int k = 1; k <= 619; k++) {
      SCOPED_TRACE(std::string(f.what) + ", length " + std::to_string(k));
      std::string n = std::string(k - 1, 'A') + "B";
      std::string name = f.name(std::to_string(k) + n);
      std::string want = f.text(n);
      ASSERT_EQ(Demangle(name, P).value_or("(null)"), want);
      Pieces p = DemangleCallback(name, P);
      ASSERT_EQ(p.status, 1);
      ASSERT_EQ(p.Joined(), want);
      demangle_test::Parse parse(name, P);
      ASSERT_NE(parse.tree, nullptr);
      char *r = cplus_demangle_print(P, parse.tree, 0, nullptr);
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(std::string(r), want);
      free(r);
      Pieces direct;
      ASSERT_EQ(cplus_demangle_print_callback(P, parse.tree,
                                              demangle_test::CollectPiece,
                                              &direct),
                1);
      ASSERT_EQ(direct.Joined(), want);
    }
  }
}

TEST(CallbackPieces, NothingOfAFailedPrintIsKept) {
  // The parse succeeds; the print fails on the template parameter, which
  // has no template in scope.
  std::string name = "_Z1f" + std::to_string(600) + std::string(600, 'x') + "T_";
  Pieces p = DemangleCallback(name, P);
  EXPECT_EQ(p.status, 0);
  EXPECT_FALSE(Demangle(name, P).has_value());
}

TEST(CallbackPieces, NullArgumentsFail) {
  Pieces p;
  EXPECT_EQ(cplus_demangle_v3_callback("_Z1fv", P, nullptr, &p), 0);
  EXPECT_EQ(cplus_demangle_v3_callback(nullptr, P, demangle_test::CollectPiece, &p), 0);
  EXPECT_EQ(cplus_demangle_v3(nullptr, P), nullptr);
  EXPECT_TRUE(p.pieces.empty());
}

}  // namespace
