// Response-file splitting, writing and expansion.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/argv.h"

namespace {

// The test of p itself lets a null vector come back as an empty list, while the test of *p stops
// at the terminating null pointer.
std::vector<std::string> words(char **argv) {
  std::vector<std::string> v;
  for (char **p = argv; p && *p; p++)
    v.push_back(*p);
  return v;
}

// Every word is copied into a std::string before freeargv releases the vector, so the result holds
// no pointer into freed memory.
std::vector<std::string> split(const char *input) {
  char **argv = buildargv(input);
  std::vector<std::string> v = words(argv);
  freeargv(argv);
  return v;
}

using W = std::vector<std::string>;

// Input with no words gives one empty word, not an empty vector. Quotes join text within a word
// rather than ending it, so a'b c'd is the single word "ab cd", and an unclosed quote runs to the
// end of the input.
TEST(BuildArgv, Syntax) {
  struct Case {
    const char *input;
    W want;
  } cases[] = {
      {"", {""}},
      {" \t\n\v\f\r ", {""}},
      {"a", {"a"}},
      {"  a  b\tc\n", {"a", "b", "c"}},
      {"a'b c'd", {"ab cd"}},
      {"a\\ b", {"a b"}},
      {"'it''s'", {"its"}},
      {"\"it's\" 'say \"x\"'", {"it's", "say \"x\""}},
      {"'a\\'b'", {"a'b"}},            // backslash inside single quotes
      {"\"a\\\"b\"", {"a\"b"}},        // and inside double quotes
      {"x \"open to end", {"x", "open to end"}},
      {"x 'open\nline", {"x", "open\nline"}},
      {"trail\\", {"trail"}},          // a final backslash is dropped
      {"''", {""}},
      {"a '' b", {"a", "", "b"}},
      {"\"\"", {""}},
      {"a\rb\vc\fd", {"a", "b", "c", "d"}},
      {"back\\\\slash", {"back\\slash"}},
      {"esc\\\nnewline", {"esc\nnewline"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(split(c.input), c.want) << "input: " << c.input;
  // A null input is told apart from an empty string: it gives no vector at all.
  EXPECT_EQ(buildargv(nullptr), nullptr);
}

// The input ends in a space, so the exact count also shows that trailing blanks add no 1001st
// word.
TEST(BuildArgv, ManyWordsGrowTheVector) {
  std::string in;
  for (int i = 0; i < 1000; i++)
    in += "w" + std::to_string(i) + " ";
  W got = split(in.c_str());
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got[0], "w0");
  EXPECT_EQ(got[999], "w999");
}

// The pointer array borrows the characters of w, so w must stay unchanged until writeargv returns.
std::string write_words(const W &w) {
  std::vector<char *> argv;
  for (const std::string &s : w)
    argv.push_back(const_cast<char *>(s.c_str()));
  argv.push_back(nullptr);
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  EXPECT_EQ(writeargv(argv.data(), f), 0);
  // The stream has to be closed before buf and len are read, because open_memstream brings them up
  // to date only on a flush or close. The buffer then belongs to the caller, hence the free below.
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

// Each word ends in a newline, and blanks, backslashes and quotes get a backslash in front. The
// word a, tab, b is therefore written as a, backslash, tab, b.
TEST(WriteArgv, EscapesAndRoundTrip) {
  EXPECT_EQ(write_words({"a\tb", "c\\d", "'q'", "\"dq\""}), "a\\\tb\nc\\\\d\n\\'q\\'\n\\\"dq\\\"\n");
  // An empty word must survive the round trip, so it is written as "".
  EXPECT_EQ(write_words({""}), "\"\"\n");
  W samples[] = {
      {"plain", "two words", "tab\there", "nl\nhere", "cr\rvt\vff\f"},
      {"", "after empty", ""},
      {"\\", "'", "\"", "\\\\'\"", "mixed 'quotes' \"and\" \\slashes\\"},
  };
  for (const W &w : samples)
    EXPECT_EQ(split(write_words(w).c_str()), w);
}

// Two ways to fail give the result 1: no stream at all, and a stream opened for reading, which
// refuses the write.
TEST(WriteArgv, Failures) {
  char *argv[] = {const_cast<char *>("x"), nullptr};
  EXPECT_EQ(writeargv(argv, nullptr), 1);
  FILE *ro = std::fopen("/dev/null", "r");
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(writeargv(argv, ro), 1);
  std::fclose(ro);
}

TEST(DupArgv, CopiesAndCounts) {
  char *argv[] = {const_cast<char *>("a"), const_cast<char *>("bc"), nullptr};
  char **copy = dupargv(argv);
  EXPECT_EQ(countargv(copy), 2);
  // Different addresses show that the strings are duplicated and not shared, which matters because
  // the originals are literals that freeargv must not release.
  EXPECT_NE(copy[0], argv[0]);
  EXPECT_EQ(words(copy), (W{"a", "bc"}));
  freeargv(copy);
  // The three null calls pin down that a null vector copies to null, counts as zero words and can
  // be passed to freeargv.
  EXPECT_EQ(dupargv(nullptr), nullptr);
  EXPECT_EQ(countargv(nullptr), 0);
  freeargv(nullptr);
}

// A scratch directory with files for expandargv.
class ExpandArgv : public ::testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/argv-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Binary mode and an explicit length write the content byte for byte, including any NUL inside
  // it, which NulEndsTheContent depends on.
  std::string file(const std::string &name, const std::string &content) {
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
  }
  // Runs expandargv on a fresh vector; checks the caller's copy survives.
  W expand(const W &in, bool *changed = nullptr) {
    // The vector points into the strings of keep, so keep must not be resized while argv is in
    // use. The second pointer array, ptrs, is a snapshot that reveals any overwritten element.
    std::vector<std::string> keep = in;
    std::vector<char *> argv;
    for (std::string &s : keep)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char *> ptrs = argv;
    int argc = (int)in.size();
    char **av = argv.data();
    expandargv(&argc, &av);
    EXPECT_EQ(keep, in) << "caller's strings changed";
    EXPECT_EQ(ptrs, argv) << "caller's array changed";
    W out;
    for (int i = 0; i < argc; i++)
      out.push_back(av[i]);
    EXPECT_EQ(av[argc], nullptr);
    if (changed)
      *changed = av != argv.data();
    // A different address means expandargv built a new vector, which has to be released here.
    // Otherwise av is still the storage of the local argv, and freeing it would corrupt the heap.
    if (av != argv.data())
      freeargv(av);
    return out;
  }
};

TEST_F(ExpandArgv, NoAtSignKeepsTheVector) {
  // The flag starts as true so that the false expected below must have been stored by expand.
  bool changed = true;
  EXPECT_EQ(expand({"prog", "-c", "x.cc"}, &changed), (W{"prog", "-c", "x.cc"}));
  EXPECT_FALSE(changed);
  EXPECT_EQ(expand({"prog"}, &changed), (W{"prog"}));
}

TEST_F(ExpandArgv, InsertsWordsInPlace) {
  std::string r = file("r", "-O2 'two words'\n-g\n");
  bool changed = false;
  EXPECT_EQ(expand({"prog", "a", "@" + r, "z"}, &changed), (W{"prog", "a", "-O2", "two words", "-g", "z"}));
  EXPECT_TRUE(changed);
}

TEST_F(ExpandArgv, EmptyAndBlankFilesInsertNothing) {
  std::string e = file("empty", "");
  std::string b = file("blank", "  \n\t\n");
  EXPECT_EQ(expand({"prog", "@" + e, "x", "@" + b}), (W{"prog", "x"}));
}

// A nested file is expanded where its word stands, so i1 and i2 land between m1 and m2 instead of
// after the rest of mid.
TEST_F(ExpandArgv, NestedFilesDepthFirst) {
  std::string inner = file("inner", "i1 i2");
  std::string mid = file("mid", "m1 @" + inner + " m2");
  std::string outer = file("outer", "o1 @" + mid + " o2");
  EXPECT_EQ(expand({"prog", "@" + outer, "last"}), (W{"prog", "o1", "m1", "i1", "i2", "m2", "o2", "last"}));
}

TEST_F(ExpandArgv, UnreadableAndNonFileWordsStay) {
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a writer must not block: it stays a word.
  EXPECT_EQ(expand({"prog", "@" + dir + "/missing", "@", "@" + fifo}),
            (W{"prog", "@" + dir + "/missing", "@", "@" + fifo}));
  // The program name is never examined.
  std::string r = file("r", "x");
  EXPECT_EQ(expand({"@" + r, "y"}), (W{"@" + r, "y"}));
}

TEST_F(ExpandArgv, NulEndsTheContent) {
  // The length 7 counts a, blank, b, NUL, c, blank, d. Without it the string would end at the NUL
  // and the test would prove nothing.
  std::string r = file("r", std::string("a b\0c d", 7));
  EXPECT_EQ(expand({"prog", "@" + r}), (W{"prog", "a", "b"}));
}

TEST_F(ExpandArgv, ManyFilesUnderTheLimit) {
  // A chain of 1999 files, each naming the next: exactly 1999 '@' words.
  const int n = 1999;
  for (int i = 0; i < n; i++)
    file("f" + std::to_string(i), i + 1 < n ? "w" + std::to_string(i) + " @" + dir + "/f" + std::to_string(i + 1)
                                           : std::string("end"));
  W got = expand({"prog", "@" + dir + "/f0"});
  // The result is the program name, w0 to w1997 and the final "end": 1 + 1998 + 1 = 2000 words, or
  // n + 1.
  ASSERT_EQ(got.size(), (size_t)n + 1);
  EXPECT_EQ(got[1], "w0");
  EXPECT_EQ(got.back(), "end");
}

// A file that names itself would expand without end, so the limit is what stops it. Each
// EXPECT_EXIT body runs in a child process, which leaves this one alive to go on.
TEST_F(ExpandArgv, TooManyFilesIsFatal) {
  std::string self = dir + "/self";
  file("self", "x @" + self);
  EXPECT_EXIT(expand({"/abs/dir/prog", "@" + self}), ::testing::ExitedWithCode(1),
              "^/abs/dir/prog: error: too many @-files encountered\n$");
  // Non-file '@' words count too.
  W many = {"prog"};
  for (int i = 0; i < 2000; i++)
    many.push_back("@");
  EXPECT_EXIT(expand(many), ::testing::ExitedWithCode(1), "^prog: error: too many @-files encountered\n$");
  // One word fewer makes 1999 '@' words, which pass. Together with the program name that gives
  // 2000 words.
  many.pop_back();
  EXPECT_EQ(expand(many).size(), 2000u);
}

TEST_F(ExpandArgv, DirectoryIsFatal) {
  EXPECT_EXIT(expand({"/abs/dir/prog", "@" + dir}), ::testing::ExitedWithCode(1),
              "^/abs/dir/prog: error: @-file refers to a directory\n$");
}

}  // namespace

namespace {
// An empty response file at the end of a long vector shrinks it; the
// words after it must move before the vector is cut down.
TEST_F(ExpandArgv, EmptyFileBeforeManyWords) {
  std::string e = file("empty", "");
  W in = {"prog", "@" + e};
  for (int i = 0; i < 20; i++)
    in.push_back("w" + std::to_string(i));
  W want = in;
  // Just the '@' word at index 1 disappears; the program name and the twenty words behind it keep
  // their order.
  want.erase(want.begin() + 1);
  EXPECT_EQ(expand(in), want);
}
}  // namespace
