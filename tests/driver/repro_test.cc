// The reproducer for crashed compilers: the rerun vector, the comment
// writer, the file comparison, and whole reproductions with a compiler
// proper that crashes always or once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"

// The driver frees nothing by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

// The vector as one line, words separated by blanks; "-" for no attempt.
std::string rerun(std::vector<const char *> words) {
  words.push_back(nullptr);
  const char **v = repro_command(words.data());
  if (v == nullptr)
    return "-";
  std::string s;
  for (int i = 0; v[i] != nullptr; i++)
    s += (i ? " " : "") + std::string(v[i]);
  free(v);
  return s;
}

TEST(Repro, RerunVector) {
  struct {
    std::vector<const char *> argv;
    const char *expected;
  } cases[] = {
      {{"/x/weltoplus", "-quiet", "a.cc", "-o", "a.s"},
       "/x/weltoplus -quiet a.cc -o - -frandom-seed=0 -fdump-noaddr"},
      {{"/x/weltoplus", "-quiet", "a.cc", "-oa.s"},
       "/x/weltoplus -quiet a.cc -o- -frandom-seed=0 -fdump-noaddr"},
      // No attempt: preprocessing, timings, no -quiet, no or two outputs.
      {{"/x/welto", "-quiet", "-E", "a.c", "-o", "a.i"}, "-"},
      {{"/x/welto", "-quiet", "-ftime-report", "a.c", "-o", "a.s"}, "-"},
      {{"/x/welto", "a.c", "-o", "a.s"}, "-"},
      {{"/x/welto", "-quiet", "a.c"}, "-"},
      {{"/x/welto", "-quiet", "a.c", "-o", "a.s", "-ob.s"}, "-"},
      // "-o" as the last word names no output.
      {{"/x/welto", "-quiet", "a.c", "-o"}, "-"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, rerun(c.argv)) << c.argv[1];
}

std::string commented(const std::string &in) {
  FILE *i = tmpfile();
  FILE *o = tmpfile();
  fwrite(in.data(), 1, in.size(), i);
  rewind(i);
  write_commented(i, o);
  std::string out;
  rewind(o);
  for (int c; (c = getc(o)) != EOF;)
    out += (char)c;
  fclose(i);
  fclose(o);
  return out;
}

TEST(Repro, CommentWriter) {
  EXPECT_EQ("", commented(""));
  EXPECT_EQ("// a\n// b", commented("a\nb"));
  EXPECT_EQ("// a\n// \n", commented("a\n\n"));
  // A NUL is copied like any byte.
  EXPECT_EQ(std::string("// x\0y\n", 7), commented(std::string("x\0y\n", 4)));
  // Lines longer than a piece get the mark once, at their start.
  for (std::size_t n : {255u, 256u, 600u}) {
    std::string line(n, 'e');
    EXPECT_EQ("// " + line + "\n// z\n", commented(line + "\nz\n")) << n;
  }
}

// One directory for the whole process: the temporary-file directory is
// chosen once per process, so every test uses the same one, emptied after
// each test.
struct TempDir : ::testing::Test {
  // Removed when the process that made it ends (not a death test's child).
  struct owned_dir {
    std::string path;
    pid_t owner = 0;
    ~owned_dir() {
      if (!path.empty() && owner == getpid())
        std::system(("rm -rf '" + path + "'").c_str());
    }
  };
  static std::string &root() {
    static owned_dir dir;
    if (dir.owner == 0)
      dir.owner = getpid();
    return dir.path;
  }
  std::string dir;
  void SetUp() override {
    progname = "xolxx";
    diagnostic_initialize(global_dc, 0);
    compiler_version = "9.5.0";
    if (root().empty()) {
      char t[] = "/tmp/xol-repro-XXXXXX";
      ASSERT_NE(nullptr, mkdtemp(t));
      root() = t;
      mkdir((root() + "/tmp").c_str(), 0755);
      setenv("TMPDIR", (root() + "/tmp").c_str(), 1);
    }
    dir = root();
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir + "'/tmp/* '" + dir + "'/[!t]*").c_str());
  }
  std::string file(const char *name, const std::string &content) {
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
  }
  std::string program(const char *name, const std::string &script) {
    std::string path = file(name, script);
    chmod(path.c_str(), 0755);
    return path;
  }
  // The names in the temporary directory.
  std::vector<std::string> temps() {
    std::vector<std::string> names;
    DIR *d = opendir((dir + "/tmp").c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.')
        names.push_back(dir + "/tmp/" + e->d_name);
    if (d)
      closedir(d);
    return names;
  }
};

std::string contents(const std::string &path) {
  std::string text;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr)
    return "<missing>";
  for (int c; (c = getc(f)) != EOF;)
    text += (char)c;
  fclose(f);
  return text;
}

TEST_F(TempDir, FilesEqual) {
  std::string big(9000, 'q');
  std::string other = big;
  other[5000] = 'r';
  std::string a = file("a", big), b = file("b", big), c = file("c", other);
  std::string d = file("d", big + "q"), e = file("e", ""), f = file("f", "");
  EXPECT_TRUE(files_equal_p(a.c_str(), b.c_str()));
  EXPECT_FALSE(files_equal_p(a.c_str(), c.c_str()));  // differs past 4096
  EXPECT_FALSE(files_equal_p(a.c_str(), d.c_str()));  // size differs
  EXPECT_TRUE(files_equal_p(e.c_str(), f.c_str()));
  EXPECT_FALSE(files_equal_p(a.c_str(), (dir + "/missing").c_str()));
  EXPECT_FALSE(files_equal_p((dir + "/missing").c_str(), (dir + "/missing").c_str()));
}

}  // namespace

namespace {

// A compiler proper that crashes the same way every time, unless asked to
// preprocess; with a marker file named in its environment, only the first
// run crashes.  With GONE set, the first run also removes the program.
const char crasher[] =
    "#!/bin/sh\n"
    "for a; do [ \"$a\" = -E ] && { echo 'int preprocessed;'; exit 0; }; done\n"
    "if [ -n \"$ONCE\" ]; then [ -e \"$ONCE\" ] && exit 0; : > \"$ONCE\"; fi\n"
    "if [ -n \"$GONE\" ]; then rm -f \"$0\"; fi\n"
    "echo 'internal compiler error: in f, at x.c:1' >&2\n"
    "exit 4\n";

TEST_F(TempDir, ReproducibleCrash) {
  std::string prog = program("weltoplus", crasher);
  xol_input_filename = "a.cc";
  const char *argv[] = {prog.c_str(), "-quiet", "a.cc", "-o", "a.s", nullptr};
  testing::internal::CaptureStderr();
  try_generate_repro(argv);
  std::string err = testing::internal::GetCapturedStderr();

  std::vector<std::string> left = temps();
  ASSERT_EQ(1u, left.size());
  const std::string &report = left[0];
  EXPECT_EQ("Preprocessed source stored into " + report +
                " file, please attach this to your bugreport.\n",
            err);
  EXPECT_EQ(".out", report.substr(report.size() - 4));

  // The configuration and the error output as comments, the command with
  // the extras and "-" as output, an empty line, the preprocessed text.
  std::string text = contents(report);
  std::size_t config = text.find("// Target: kiv\n// Configured with: ");
  EXPECT_EQ(0u, config) << text;
  std::string tail = "// \n// internal compiler error: in f, at x.c:1\n\n// " + prog +
                     " -quiet a.cc -o - -frandom-seed=0 -fdump-noaddr\n\nint preprocessed;\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;
  EXPECT_NE(std::string::npos, text.find("\n// xol version 9.5.0 (XOL) \n"));
}

TEST_F(TempDir, CrashNotReproduced) {
  std::string prog = program("welto", crasher);
  setenv("ONCE", (dir + "/once").c_str(), 1);
  xol_input_filename = "a.c";
  const char *argv[] = {prog.c_str(), "-quiet", "a.c", "-oa.s", nullptr};
  testing::internal::CaptureStderr();
  try_generate_repro(argv);
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("ONCE");
  EXPECT_EQ("The bug is not reproducible, so it is likely a hardware or OS problem.\n", err);
  EXPECT_TRUE(temps().empty());
}

// No attempt for standard input, nor without an input.
TEST_F(TempDir, NoCurrentInput) {
  std::string prog = program("weltoplus", crasher);
  const char *argv[] = {prog.c_str(), "-quiet", "-", "-o", "a.s", nullptr};
  for (const char *input : {(const char *)nullptr, "-"}) {
    xol_input_filename = input;
    testing::internal::CaptureStderr();
    try_generate_repro(argv);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(temps().empty());
  }
}

// A compiler that cannot be started again is a fatal error; the exit hook
// removes every file the reproduction made.
TEST_F(TempDir, FatalErrorLeavesNoFile) {
  std::string prog = program("weltoplus", crasher);
  setenv("GONE", "1", 1);
  xol_input_filename = "a.cc";
  const char *argv[] = {prog.c_str(), "-quiet", "a.cc", "-o", "a.s", nullptr};
  EXPECT_EXIT(
      {
        install_cleanup_handlers();
        try_generate_repro(argv);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "fatal error: cannot execute");
  unsetenv("GONE");
  EXPECT_TRUE(temps().empty());
}

}  // namespace
