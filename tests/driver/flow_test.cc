// The driver's flow as a whole: runs of driver::main in this process, the
// configuration banner, and the -print-multi-lib walk over replaced
// multilib strings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"

// The driver frees nothing by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

void write(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// A driver "installed" in a scratch directory, with one input.
class DriverRuns : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char t[] = "/tmp/xol-flow-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(t));
    dir = t;
    mkdir((dir + "/bin").c_str(), 0755);
    write(dir + "/bin/xolxx", "");
    write(dir + "/foo.cc", "int main() {}\n");
    write(dir + "/extra.specs",
          "*self_spec:\n-DFROM_SPECS\n\n*cpp:\n+ -DMORE\n\n.zz:\nweltoplus %i\n\n");
    mkdir((dir + "/tmp").c_str(), 0755);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // Standard error of one run of D with ARGS after the program name, the
  // temporary names made uniform.
  std::string run(driver &d, std::vector<std::string> args, int *status) {
    args.insert(args.begin(), dir + "/bin/xolxx");
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    *status = d.main((int)args.size(), argv.data());
    std::fflush(stderr);
    std::string err = testing::internal::GetCapturedStderr();
    return std::regex_replace(err, std::regex("/cc[A-Za-z0-9]{6}\\."), "/ccTEMP.");
  }
};

// A run that changes much of the driver's state (specs, prefixes, option
// vectors, multilib choice, verbosity), then finalize: the next run sees
// the driver as it was before either.
TEST_F(DriverRuns, FinalizeRestoresTheDriver) {
  ASSERT_EQ(0, chdir(dir.c_str()));
  setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
  unsetenv("XOL_EXEC_PREFIX");
  unsetenv("COLLECT_XOL");
  driver d(true, false);
  int status;
  std::string first = run(d, {"-###", "-c", "foo.cc"}, &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, first.find("weltoplus")) << first;
  d.finalize();

  std::string other = run(d,
                          {"-###", "-specs=extra.specs", "-B", dir + "/bin", "-m32", "-Wa,-q",
                           "-Wl,-z", "-lm", "-O2", "-fno-use-linker-plugin", "foo.cc", "-o", "prog"},
                          &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, other.find("-D FROM_SPECS")) << other;
  EXPECT_NE(std::string::npos, other.find("-DMORE")) << other;
  EXPECT_NE(std::string::npos, other.find("-a32")) << other;
  d.finalize();

  std::string again = run(d, {"-###", "-c", "foo.cc"}, &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(first, again);
  d.finalize();
  EXPECT_EQ(nullptr, getenv("COLLECT_XOL"));
  EXPECT_EQ(nullptr, getenv("XOL_EXEC_PREFIX"));
}

TEST(Configuration, Banner) {
  struct {
    const char *compiler;
    const char *last_line;
  } cases[] = {
      {"9.5.0", "xol version 9.5.0 (XOL) \n"},
      // A specs file's *version: entry names another compiler version.
      {"9.4.1", "xol driver version 9.5.0 (XOL) executing xol version 9.4.1\n"},
      {"9.5.0.1", "xol driver version 9.5.0 (XOL) executing xol version 9.5.0.1\n"},
  };
  for (const auto &c : cases) {
    compiler_version = c.compiler;
    FILE *f = tmpfile();
    print_configuration(f);
    std::rewind(f);
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f) != nullptr)
      lines.push_back(buf);
    std::fclose(f);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("Target: kiv\n", lines[0]);
    EXPECT_EQ(0u, lines[1].find("Configured with: "));
    EXPECT_EQ("Thread model: posix\n", lines[2]);
    EXPECT_EQ(c.last_line, lines[3]);
  }
}

// The -print-multi-lib lines for multilib strings as a specs file may
// give them.
std::string multi_lib(const char *select, const char *exclusions, const char *extra,
                      const char *defaults) {
  multilib_select = select;
  multilib_exclusions = exclusions;
  multilib_extra = extra;
  // The defaults as set_multilib_dir splits them.
  static std::vector<std::string> words;
  static std::vector<mdswitchstr> md;
  words.clear();
  md.clear();
  for (const char *p = defaults; *p;) {
    while (*p == ' ')
      p++;
    const char *w = p;
    while (*p && *p != ' ')
      p++;
    if (p > w)
      words.emplace_back(w, p);
  }
  for (const std::string &w : words)
    md.push_back({w.c_str(), (int)w.size()});
  mdswitches = md.data();
  n_mdswitches = (int)md.size();
  FILE *f = tmpfile();
  print_multilib_info(f);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::getc(f)) != EOF;)
    out += (char)c;
  std::fclose(f);
  return out;
}

TEST(MultiLib, Walk) {
  struct {
    const char *select, *exclusions, *extra, *defaults, *expected;
  } cases[] = {
      // The built-in strings: entries that only name an OS directory go.
      {". !m64 !m32;.:../lib64 m64 !m32;.:../lib !m64 m32;", "", "", "m64", ".;\n"},
      // Real variants, with the extra options after each.
      {". !m64 !m32;32:../lib m32 !m64;\n64 m64 !m32;", "", "", "",
       ".;\n32;@m32\n64;@m64\n"},
      {". !mA;a mA;", "", "fPIC  g", "", ".;@fPIC@g\na;@mA@fPIC@g\n"},
      // A variant whose required option is a default is the base one.
      {". !mA;a mA;b mB;", "", "", "mA", ".;\nb;@mB\n"},
      // Excluded by a rule whose every option the variant has, or that is a
      // default; a rule with an option the variant lacks excludes nothing.
      {". !mA;a mA;ab mA mB;", "mA mB;", "", "", ".;\na;@mA\n"},
      {". !mA;a mA;b mB;", "mB mZ;", "", "mZ", ".;\na;@mA\n"},
      {". !mA;a mA;", "mA mB;", "", "", ".;\na;@mA\n"},
      // The same directory twice in a row is printed once.
      {"a mA;a mB;b mB;", "", "", "", "a;@mA\nb;@mB\n"},
      // A third character ':' keeps the entry.
      {".:: mA;", "", "", "", ".;@mA\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, multi_lib(c.select, c.exclusions, c.extra, c.defaults))
        << c.select << " / " << c.exclusions;
}

TEST(MultiLibDeathTest, MalformedStrings) {
  progname = "xolxx";
  diagnostic_initialize(global_dc, 0);
  EXPECT_EXIT(multi_lib(". !mA;nodir;", "", "", ""), testing::ExitedWithCode(1),
              "xolxx: fatal error: multilib select '. !mA;nodir;' is invalid");
  EXPECT_EXIT(multi_lib(". !mA", "", "", ""), testing::ExitedWithCode(1),
              "multilib select '. !mA' is invalid");
  EXPECT_EXIT(multi_lib("a mA;", "mA", "", ""), testing::ExitedWithCode(1),
              "xolxx: fatal error: multilib exclusion 'mA' is invalid");
}

}  // namespace
