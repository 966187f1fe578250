// Temporary files, file names, relative prefixes, stream and stack limits.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/filename_cmp.h"
#include "support/fopen_unlocked.h"
#include "support/lbasename.h"
#include "support/lrealpath.h"
#include "support/make-relative-prefix.h"
#include "support/make-temp-file.h"
#include "support/stack-limit.h"

namespace {

// Gives each test its own empty directory and deletes it afterwards, so file names chosen here
// can't collide between tests.
class Scratch : public ::testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/paths-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Resolving the path keeps expected strings built from dir equal to canonical names even where
    // /tmp is itself a symbolic link. realpath allocates the result when its buffer is null, hence
    // the free.
    char *real = realpath(tmpl, nullptr);
    dir = real;
    std::free(real);
  }
  void TearDown() override {
    // A test may leave a directory without write permission, so the owner's rights are restored
    // before rm descends. The semicolon drops chmod's status, and only rm decides the result.
    std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Creates one level only, so a parent has to be made before its child. The umask may clear bits
  // of mode.
  std::string mkdir_(const std::string &rel, mode_t mode = 0755) {
    std::string p = dir + "/" + rel;
    EXPECT_EQ(::mkdir(p.c_str(), mode), 0) << p;
    return p;
  }
  // The mode is set by chmod after creation, so unlike in mkdir_ the umask has no say in it.
  std::string touch(const std::string &rel, mode_t mode) {
    std::string p = dir + "/" + rel;
    FILE *f = std::fopen(p.c_str(), "w");
    std::fclose(f);
    chmod(p.c_str(), mode);
    return p;
  }
};

// choose_tmpdir is memoised, so every case runs in a fresh child process,
// which reports the chosen directory through its exit and stderr.
std::string tmpdir_in_child(const std::vector<std::pair<const char *, const char *>> &env,
                            const char *cwd = nullptr) {
  // The path travels through this pipe as bare bytes without a terminator; end of file marks where
  // it stops.
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Variables inherited from whoever runs the tests would change the choice, so the child starts
    // with none of them set.
    for (const char *v : {"TMPDIR", "TMP", "TEMP"})
      unsetenv(v);
    for (auto &[k, v] : env)
      setenv(k, v, 1);
    if (cwd && chdir(cwd) != 0)
      _exit(3);
    const char *d = choose_tmpdir();
    ssize_t n = write(fds[1], d, std::strlen(d));
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(n < 0 ? 2 : 0);
  }
  // The parent has to drop its own write end first, or the read loop would never see end of file.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    out.append(buf, n);
  close(fds[0]);
  int st;
  waitpid(pid, &st, 0);
  return out;
}

// Pins the order TMPDIR, TMP, TEMP, then /tmp, and the trailing slash added to the answer. A
// candidate that is missing or not writable is passed over and the next one is tried.
TEST_F(Scratch, ChooseTmpdirCandidates) {
  std::string a = mkdir_("a"), b = mkdir_("b"), c = mkdir_("c");
  EXPECT_EQ(tmpdir_in_child({{"TMPDIR", a.c_str()}, {"TMP", b.c_str()}}), a + "/");
  EXPECT_EQ(tmpdir_in_child({{"TMP", b.c_str()}, {"TEMP", c.c_str()}}), b + "/");
  EXPECT_EQ(tmpdir_in_child({{"TEMP", c.c_str()}}), c + "/");
  EXPECT_EQ(tmpdir_in_child({}), "/tmp/");
  EXPECT_EQ(tmpdir_in_child({{"TMPDIR", (dir + "/missing").c_str()}, {"TEMP", c.c_str()}}), c + "/");
  // Root passes write checks on a 0555 directory, so this case means something only for other
  // users.
  if (geteuid() != 0) {
    std::string ro = mkdir_("ro", 0555);
    EXPECT_EQ(tmpdir_in_child({{"TMPDIR", ro.c_str()}}), "/tmp/");
  }
}

// The default prefix is "cc", a null suffix adds nothing, and two calls with the same suffix must
// differ. The files are created empty with mode 0600 and outlive the child; TearDown removes them
// with dir.
TEST_F(Scratch, MakeTempFileNamesAndModes) {
  std::string d = dir;
  std::string out = tmpdir_in_child({{"TMPDIR", d.c_str()}});
  ASSERT_EQ(out, d + "/");
  // In a child, so the memoised directory is ours.
  EXPECT_EXIT(
      {
        setenv("TMPDIR", d.c_str(), 1);
        char *n1 = make_temp_file(".s");
        char *n2 = make_temp_file(".s");
        char *n3 = make_temp_file_with_prefix("pfx", nullptr);
        std::regex re("^" + d + "/cc[A-Za-z0-9]{6}\\.s$");
        struct stat st;
        bool ok = std::regex_match(n1, re) && std::regex_match(n2, re) && std::strcmp(n1, n2) != 0 &&
                  stat(n1, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
                  (st.st_mode & 0777) == 0600 &&
                  std::regex_match(n3, std::regex("^" + d + "/pfx[A-Za-z0-9]{6}$"));
        std::fprintf(stderr, ok ? "names ok\n" : "bad names %s %s %s\n", n1, n2, n3);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "names ok");
}

// The exit inside make_temp_file ends the child with 1. Control gets to exit(0) only if the call
// returns, and then the test fails.
TEST_F(Scratch, MakeTempFileFailureIsFatal) {
  std::string f = touch("plainfile", 0755);
  // access() passes for an executable regular file, so it is chosen as the
  // directory and mkstemps fails with ENOTDIR.
  EXPECT_EXIT(
      {
        setenv("TMPDIR", f.c_str(), 1);
        make_temp_file(".s");
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^Cannot create temporary file in " + f + "/: Not a directory\n$");
}

TEST(FileNames, CompareAndHash) {
  EXPECT_EQ(filename_cmp("a/b", "a/b"), 0);
  EXPECT_NE(filename_cmp("A/b", "a/b"), 0);
  EXPECT_NE(filename_cmp("a\\b", "a/b"), 0);
  // Only the first two characters are compared, so the difference in the third is not seen.
  EXPECT_EQ(filename_ncmp("abc", "abd", 2), 0);
  // The hash folds case and backslashes although the comparison does not. Names that compare equal
  // still hash equal; names that differ may share a hash.
  EXPECT_EQ(filename_hash("Dir\\File.C"), filename_hash("dir/file.c"));
  // r = r * 67 + c - 113, 32-bit.
  unsigned r = 0;
  for (const char *p = "ab"; *p; p++)
    r = r * 67 + (unsigned char)*p - 113;
  EXPECT_EQ(filename_hash("ab"), r);
  EXPECT_EQ(filename_hash(""), 0u);
  EXPECT_TRUE(filename_eq("x", "x"));
  EXPECT_FALSE(filename_eq("x", "X"));
}

TEST(FileNames, Basenames) {
  // The DOS variant also drops a drive prefix and splits at backslashes, while lbasename agrees
  // with the Unix variant. A name ending in a slash has an empty base.
  struct {
    const char *in, *unix_base, *dos_base;
  } cases[] = {
      {"/usr/bin/xolxx", "xolxx", "xolxx"}, {"xolxx", "xolxx", "xolxx"}, {"dir/", "", ""},
      {"", "", ""},                         {"c:foo", "c:foo", "foo"},  {"a\\b/c\\d", "c\\d", "d"},
  };
  for (auto &c : cases) {
    EXPECT_STREQ(lbasename(c.in), c.unix_base) << c.in;
    EXPECT_STREQ(unix_lbasename(c.in), c.unix_base) << c.in;
    EXPECT_STREQ(dos_lbasename(c.in), c.dos_base) << c.in;
  }
  const char *s = "a/b";
  // The result points into the argument, so it must not be freed and lives only as long as the
  // argument.
  EXPECT_EQ(lbasename(s), s + 2);
}

TEST_F(Scratch, Lrealpath) {
  mkdir_("real");
  ASSERT_EQ(symlink((dir + "/real").c_str(), (dir + "/link").c_str()), 0);
  // The link is followed before ".." is applied: link leads to dir/real, ".." to dir, and then
  // real to dir/real.
  char *r = lrealpath((dir + "/link/../real/./").c_str());
  EXPECT_EQ(std::string(r), dir + "/real");
  std::free(r);
  // A path that can't be resolved comes back unchanged, but still as an allocated string the
  // caller frees.
  r = lrealpath("/no/such/path/x");
  EXPECT_STREQ(r, "/no/such/path/x");
  std::free(r);
  EXPECT_TRUE(canonical_filename_eq((dir + "/link").c_str(), (dir + "/real").c_str()));
  EXPECT_FALSE(canonical_filename_eq((dir + "/link").c_str(), dir.c_str()));
}

std::vector<std::string> dirs_of(const char *name) {
  int n = -1;
  char **d = split_directories(name, &n);
  std::vector<std::string> v;
  for (int i = 0; i < n; i++)
    v.push_back(d[i]);
  // The count leaves out the null entry that ends the array. The strings are copied into v before
  // the array is released.
  EXPECT_EQ(d[n], nullptr);
  free_split_directories(d);
  return v;
}

TEST(RelativePrefix, SplitDirectories) {
  using V = std::vector<std::string>;
  // Each component keeps its trailing separators, doubled ones included, so joining the components
  // gives back the name.
  EXPECT_EQ(dirs_of("/usr//bin/"), (V{"/", "usr//", "bin/"}));
  EXPECT_EQ(dirs_of("/usr/bin/xolxx"), (V{"/", "usr/", "bin/", "xolxx"}));
  EXPECT_EQ(dirs_of(""), V{});
  EXPECT_EQ(dirs_of("rel/x"), (V{"rel/", "x"}));
}

std::string rel(const char *prog, const char *bin = "/usr/bin/", const char *prefix = "/usr/lib64/xol/",
                bool links = false) {
  // Either function may return null, which becomes "(null)" so that the tables can compare text;
  // free accepts null.
  char *r = links ? make_relative_prefix(prog, bin, prefix) : make_relative_prefix_ignore_links(prog, bin, prefix);
  std::string s = r ? r : "(null)";
  std::free(r);
  return s;
}

TEST(RelativePrefix, Table) {
  // "/usr/bin/" and "/usr/lib64/xol/" share "/" and "usr/". One component of the former remains,
  // giving one "../", followed by the rest of the prefix, "lib64/xol/".
  EXPECT_EQ(rel("/opt/tc/bin/xolxx"), "/opt/tc/bin/../lib64/xol/");
  EXPECT_EQ(rel("/usr/bin/xolxx"), "(null)");               // the default place
  // Only "/" is shared here, so "usr/" and "bin/" give two "../" steps before "opt/x/".
  EXPECT_EQ(rel("/opt/tc/bin/xolxx", "/usr/bin/", "/opt/x/"), "/opt/tc/bin/../../opt/x/");
  EXPECT_EQ(rel("/a/xolxx", "/usr/bin/", "/usr/libexec/xol/"), "/a/../libexec/xol/");
  EXPECT_EQ(rel("/opt/tc/bin/xolxx", "usr/bin/", "/usr/lib/"), "(null)");  // nothing in common
  EXPECT_EQ(rel(nullptr), "(null)");
  EXPECT_EQ(rel("/x/y", nullptr), "(null)");
  EXPECT_EQ(rel("/x/y", "/usr/bin/", nullptr), "(null)");
}

class RelativePrefixPath : public Scratch {
protected:
  std::string saved_path;
  // Tells an unset PATH from one that is set but empty.
  bool had_path = false;
  void SetUp() override {
    Scratch::SetUp();
    if (const char *p = std::getenv("PATH")) {
      had_path = true;
      saved_path = p;
    }
  }
  // PATH goes back first because the base TearDown runs chmod and rm through the shell, which
  // looks them up there.
  void TearDown() override {
    if (had_path)
      setenv("PATH", saved_path.c_str(), 1);
    Scratch::TearDown();
  }
};

TEST_F(RelativePrefixPath, SearchesPath) {
  mkdir_("notexec");
  mkdir_("isdir");
  mkdir_("isdir/xolxx");
  mkdir_("good");
  mkdir_("good/bin");
  touch("notexec/xolxx", 0644);
  touch("good/bin/xolxx", 0755);
  // The first two elements each hold a xolxx that has to be skipped, one without execute
  // permission and one a directory. Only the third holds a program.
  std::string path = dir + "/notexec:" + dir + "/isdir/:" + dir + "/good/bin";
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(rel("xolxx"), dir + "/good/bin/../lib64/xol/");
  // Nothing found: the name has no directory, and no prefix is made from
  // the current directory.
  EXPECT_EQ(rel("no-such-program"), "(null)");
  // A very long PATH takes the heap buffer.
  std::string longpath(5000, 'x');
  longpath = "/" + longpath + ":" + dir + "/good/bin";
  setenv("PATH", longpath.c_str(), 1);
  EXPECT_EQ(rel("xolxx"), dir + "/good/bin/../lib64/xol/");
}

TEST_F(RelativePrefixPath, EmptyElementIsCurrentDirectory) {
  mkdir_("cwd");
  touch("cwd/xolxx", 0755);
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((dir + "/cwd").c_str()), 0);
  // An empty element can be the whole value, lead, trail or sit between two colons; all four mean
  // "./".
  for (const char *p : {"", ":/nonexistent", "/nonexistent:", "/nonexistent::/x"}) {
    setenv("PATH", p, 1);
    EXPECT_EQ(rel("xolxx"), "./../lib64/xol/") << "PATH=" << p;
  }
  // The working directory belongs to the whole process, so later tests would inherit this one,
  // which TearDown deletes.
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(RelativePrefixPath, SymlinkedProgram) {
  mkdir_("inst");
  mkdir_("inst/bin");
  mkdir_("links");
  touch("inst/bin/xolxx", 0755);
  ASSERT_EQ(symlink((dir + "/inst/bin/xolxx").c_str(), (dir + "/links/xolxx").c_str()), 0);
  std::string link = dir + "/links/xolxx";
  // Following the link bases the result on inst/bin; leaving it alone bases it on links, where the
  // name was found.
  EXPECT_EQ(rel(link.c_str(), "/usr/bin/", "/usr/lib64/xol/", true), dir + "/inst/bin/../lib64/xol/");
  EXPECT_EQ(rel(link.c_str(), "/usr/bin/", "/usr/lib64/xol/", false), dir + "/links/../lib64/xol/");
}

TEST(Streams, Unlocked) {
  FILE *f = fopen_unlocked("/dev/null", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fputs("x", f), 1);
  // freopen closes the old stream itself, so a single fclose at the end is enough.
  f = freopen_unlocked("/dev/null", "r", f);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(fopen_unlocked("/no/such/file", "r"), nullptr);
  unlock_stream(nullptr);
  unlock_std_streams();
}

// Runs stack_limit_increase in a child with the given limits; returns the
// resulting soft limit.
rlim_t stack_after(rlim_t soft, rlim_t hard, unsigned long pref) {
  int fds[2];
  if (pipe(fds) != 0)
    return 0;
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit r = {soft, hard};
    // An unprivileged child can't raise its hard limit. It then exits without writing, the parent
    // reads no bytes and the helper returns 0, which no case expects.
    if (setrlimit(RLIMIT_STACK, &r) != 0)
      _exit(2);
    stack_limit_increase(pref);
    getrlimit(RLIMIT_STACK, &r);
    ssize_t n = write(fds[1], &r.rlim_cur, sizeof r.rlim_cur);
    _exit(n == sizeof r.rlim_cur ? 0 : 2);
  }
  close(fds[1]);
  rlim_t got = 0;
  ssize_t n = read(fds[0], &got, sizeof got);
  close(fds[0]);
  int st;
  waitpid(pid, &st, 0);
  return n == sizeof got ? got : 0;
}

TEST(StackLimit, Rules) {
  const rlim_t M = 1024 * 1024;
  struct rlimit cur;
  getrlimit(RLIMIT_STACK, &cur);
  bool can_raise_hard = geteuid() == 0 || cur.rlim_max == RLIM_INFINITY;
  // Both guarded cases ask for an unlimited hard limit, which setrlimit refuses unless the process
  // is root or already has one.
  if (can_raise_hard)
    EXPECT_EQ(stack_after(8 * M, RLIM_INFINITY, 64 * M), 64 * M);
  // The preference of 64M is cut to the hard limit of 16M.
  EXPECT_EQ(stack_after(8 * M, 16 * M, 64 * M), 16 * M);
  EXPECT_EQ(stack_after(16 * M, 16 * M, 64 * M), 16 * M);
  // A soft limit already above the preference is kept, never lowered.
  EXPECT_EQ(stack_after(128 * M, 256 * M, 64 * M), 128 * M);
  if (can_raise_hard)
    EXPECT_EQ(stack_after(RLIM_INFINITY, RLIM_INFINITY, 64 * M), RLIM_INFINITY);
}

}  // namespace
