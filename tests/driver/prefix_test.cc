// Search prefixes: insertion, the candidate walk, file search, search-list
// texts and path relocation, over temporary trees whose directories each
// test decides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/prefix.h"
#include "support/obstack.h"

// Relocated std_prefix copies are dropped between tests by design.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

// A temporary directory that holds what each test creates.
class Tree {
 public:
  // mkdtemp fills in the X's inside tmpl and returns that same array, so d points at a local and
  // root_ has to be a copy. Going through realpath resolves symbolic links in the temporary path;
  // called with a null second argument it allocates its result, which is freed once copied.
  Tree() {
    char tmpl[] = "/tmp/xol-prefix-XXXXXX";
    const char *d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    char *real = realpath(d, nullptr);
    root_ = real;
    std::free(real);
  }
  // The tree lives as long as the object: paths a test got from path() name nothing once the Tree
  // goes out of scope. The quotes keep the root a single shell word.
  ~Tree() {
    std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  const std::string &root() const { return root_; }
  // REL is appended as it stands, so "lib/" keeps the trailing '/' that a search prefix needs, and
  // "" gives the root followed by '/'.
  std::string path(const std::string &rel) const { return root_ + "/" + rel; }
  void dir(const std::string &rel) const {
    std::string cmd = "mkdir -p '" + path(rel) + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // Creates the parent directories first, then an empty file.
  void file(const std::string &rel, int mode = 0644) const {
    std::string p = path(rel);
    std::string parent = p.substr(0, p.rfind('/'));
    std::string cmd = "mkdir -p '" + parent + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);
    EXPECT_GE(fd, 0);
    close(fd);
    // open() masks the mode with the umask, so the exact bits are set again here; otherwise the
    // X_OK cases would depend on the environment the tests run in.
    chmod(p.c_str(), mode);
  }

 private:
  std::string root_;
};

// The three lists are globals that outlive a test, so entries left in one would show up in the
// next test's walk.
void reset_lists() {
  path_prefix_reset(&exec_prefixes);
  path_prefix_reset(&startfile_prefixes);
  path_prefix_reset(&include_prefixes);
}

class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    progname = "xolxx";
    reset_lists();
    std_prefix = "/usr";
    // Both suffixes end in '/' because the walk joins them directly to a prefix: "/p/" gives
    // "/p/kiv/9.5.0/" and "/p/kiv/".
    machine_suffix = "kiv/9.5.0/";
    just_machine_suffix = "kiv/";
    multilib_dir = multilib_os_dir = multiarch_dir = nullptr;
    target_system_root = target_sysroot_suffix = nullptr;
    for (const char *v : {"XOL_ROOT", "PLIMSK_ROOT", "XOLTEST_A", "XOLTEST_B"})
      unsetenv(v);
  }
  // Resets after the test as well, so that the environment variables and directory globals a case
  // set do not reach tests outside this fixture.
  void TearDown() override { SetUp(); }
};

// Takes ownership of S: the text is copied and the heap string freed, so S must come from malloc
// or be null. Null becomes "<null>", which lets a failed search be compared like a found path.
std::string take(char *s) {
  std::string r = s ? s : "<null>";
  std::free(s);
  return r;
}

// ---------------------------------------------------------------------------
// update_path

struct update_case {
  const char *path;  // "@" stands for the tree's root
  const char *key;
  const char *expect;
};

// Puts the root in place of each '@', wherever it stands, so the tables can be written before the
// temporary name is known. TranslateName, where '@' is part of the input, does not go through
// here.
std::string expand(const Tree &t, const char *s) {
  std::string r;
  for (; *s; s++)
    if (*s == '@')
      r += t.root();
    else
      r += *s;
  return r;
}

TEST_F(PrefixTest, UpdatePathFolding) {
  Tree t;
  t.dir("e/sub");
  // Folding asks the file system, and below the root only e and e/sub exist. "@/m1/m2/../../x/"
  // first loses "m2/../", then "m1/../", leaving "@/x/". "@/e/m/../../x" loses "m/../" but then
  // meets e, which exists, and stays "@/e/../x".
  const update_case cases[] = {
      // A missing directory and its "../" go away.
      {"@/m/../b", nullptr, "@/b"},
      {"@/m1/m2/../../x/", nullptr, "@/x/"},
      // An existing one ends the folding, whatever follows.
      {"@/e/../b", nullptr, "@/e/../b"},
      {"@/e/m/../../x", nullptr, "@/e/../x"},
      {"@/e/../m/../x", nullptr, "@/e/../m/../x"},
      {"@/m/../e/../x", nullptr, "@/e/../x"},
      // Runs of '/' around the folded piece.
      {"@/m//..//x", nullptr, "@/x"},
      {"@//m/..///x/", nullptr, "@//x/"},
      // A "." component is stepped over to the one before it.
      {"@/m/./../x", nullptr, "@/x"},
      {"m/./../x", nullptr, "x"},
      // A component that begins with '.', or nothing to fold away.
      {"@/.m/../x", nullptr, "@/.m/../x"},
      {"./../x", nullptr, "./../x"},
      {"../../x", nullptr, "../../x"},
      {"/../x", nullptr, "/../x"},
      // Folding stops at the first reachable prefix, here the root.
      {"@/m/../../../../../x", nullptr, "@/../../../../x"},
      // Not a "/../" piece.
      {"@/m/..x/y", nullptr, "@/m/..x/y"},
      {"@/m/..", nullptr, "@/m/.."},
      {"@/m.../y", nullptr, "@/m.../y"},
      {"", nullptr, ""},
      {"..", nullptr, ".."},
      {"/", nullptr, "/"},
  };
  for (const update_case &c : cases) {
    std::string in = expand(t, c.path);
    // Input and expectation are expanded with the same root, while the label keeps the short form
    // with '@'.
    EXPECT_EQ(take(update_path(in.c_str(), c.key)), expand(t, c.expect)) << c.path;
  }
}

// One call of update_path together with the globals and environment it reads. An empty root value
// differs from an unset one: with prefix "/opt/x" and path "/opt/x", "" gives "" but NULL leaves
// the standard prefix in place.
struct key_case {
  const char *std;      // the standard prefix
  const char *path;
  const char *key;
  const char *xol_root;     // NULL: unset
  const char *plimsk_root;  // NULL: unset
  const char *expect;
};

TEST_F(PrefixTest, UpdatePathKeys) {
  const key_case cases[] = {
      // Translated only at the boundary: '/' or the end.
      {"/opt/x", "/opt/x/lib/", "XOL", "/xr", nullptr, "/xr/lib/"},
      {"/opt/x", "/opt/x", "XOL", "/xr", nullptr, "/xr"},
      {"/opt/x", "/opt/xy/lib/", "XOL", "/xr", nullptr, "/opt/xy/lib/"},
      {"/opt/x", "/opt/x/lib/", "PLIMSK", "/xr", "/pr", "/pr/lib/"},
      // No key, or not under the standard prefix: a plain copy.
      {"/opt/x", "/opt/x/lib/", nullptr, "/xr", nullptr, "/opt/x/lib/"},
      {"/opt/x", "/usr/lib/", "XOL", "/xr", nullptr, "/usr/lib/"},
      // Unset: the standard prefix itself.
      {"/opt/x", "/opt/x/lib/", "XOL", nullptr, nullptr, "/opt/x/lib/"},
      {"/opt/x", "/opt/x/lib/", "PLIMSK", "/xr", nullptr, "/opt/x/lib/"},
      // The value is used as it is, a trailing '/' included.
      {"/opt/x", "/opt/x/lib/", "XOL", "/xr/", nullptr, "/xr//lib/"},
      // A standard prefix ending in '/' matches only itself, or itself
      // followed by a second '/'.
      {"/usr/lib64/xol/", "/usr/lib64/xol/kiv/", "XOL", "/xr", nullptr, "/usr/lib64/xol/kiv/"},
      {"/usr/lib64/xol/", "/usr/lib64/xol//kiv/", "XOL", "/xr", nullptr, "/xr/kiv/"},
      // ... and a directory stays a directory, with or without the value's
      // own '/', for both keys.
      {"/usr/lib64/xol/", "/usr/lib64/xol/", "XOL", "/xr", nullptr, "/xr/"},
      {"/usr/lib64/xol/", "/usr/lib64/xol/", "XOL", "/xr/", nullptr, "/xr/"},
      {"/usr/lib64/xol/", "/usr/lib64/xol/", "PLIMSK", nullptr, "/pr", "/pr/"},
      {"/usr/lib64/xol/", "/usr/lib64/xol/", "PLIMSK", nullptr, "/pr/", "/pr/"},
      {"/usr/lib64/xol/", "/usr/lib64/xol", "XOL", "/xr", nullptr, "/usr/lib64/xol"},
      {"/opt/x", "/opt/x", "XOL", "", nullptr, ""},
      {"/usr/lib64/xol/", "/usr/lib64/xol/", "XOL", "", nullptr, "/"},
  };
  for (const key_case &c : cases) {
    std_prefix = c.std;
    // Both variables are set or cleared for each row, because the rows share one process and a
    // value from an earlier row would otherwise still be in force.
    if (c.xol_root)
      setenv("XOL_ROOT", c.xol_root, 1);
    else
      unsetenv("XOL_ROOT");
    if (c.plimsk_root)
      setenv("PLIMSK_ROOT", c.plimsk_root, 1);
    else
      unsetenv("PLIMSK_ROOT");
    EXPECT_EQ(take(update_path(c.path, c.key)), c.expect)
        << c.std << " " << c.path << " " << (c.key ? c.key : "-");
  }
}

// A key that begins with '$' names the environment variable itself, whereas the key "XOL" reads
// XOL_ROOT. XOLTEST_B is unset by SetUp, which the second expectation relies on.
TEST_F(PrefixTest, UpdatePathVariableKey) {
  std_prefix = "/opt/x";
  setenv("XOLTEST_A", "/va", 1);
  EXPECT_EQ(take(update_path("/opt/x/lib/", "$XOLTEST_A")), "/va/lib/");
  // An unset variable gives "/usr".
  EXPECT_EQ(take(update_path("/opt/x/lib/", "$XOLTEST_B")), "/usr/lib/");
}

TEST_F(PrefixTest, TranslateName) {
  std_prefix = "/std";
  struct tcase {
    const char *name;
    const char *expect;
  };
  // The two values chain: "$XOLTEST_A/z" becomes "$XOLTEST_B/a/z", then "@XOL/b/a/z", and with
  // XOL_ROOT unset "/std/b/a/z".
  setenv("XOLTEST_A", "$XOLTEST_B/a", 1);
  setenv("XOLTEST_B", "@XOL/b", 1);
  const tcase cases[] = {
      {"@XOL/lib", "/std/lib"},          // unset key: the standard prefix
      {"@XOL", "/std"},
      {"$XOLTEST_A/z", "/std/b/a/z"},   // expanded again while it begins so
      {"$XOLTEST_MISSING/z", "/usr/z"},  // unset variable
      {"$/z", "/usr/z"},
      {"plain/x", "plain/x"},
      {"/abs/@x", "/abs/@x"},
  };
  // The name is passed as a heap copy so that take may free the result even when nothing was
  // expanded, as for "plain/x". A '@' or '$' counts only at the start of the name, which is why
  // "/abs/@x" comes back unchanged.
  for (const tcase &c : cases)
    EXPECT_EQ(take(translate_name(strdup(c.name))), c.expect) << c.name;
  // Set after the loop, because the table's "@XOL" rows expect the variable to be unset.
  setenv("XOL_ROOT", "/xr", 1);
  EXPECT_EQ(take(translate_name(strdup("@XOL/lib"))), "/xr/lib");
  // A value naming itself ends the expansion instead of looping.
  setenv("XOL_ROOT", "@XOL", 1);
  EXPECT_EQ(take(translate_name(strdup("@XOL/lib"))), "@XOL/lib");
}

TEST_F(PrefixTest, SetStdPrefix) {
  // The second argument is the number of characters to keep: 7 cuts the text after "/opt/tc",
  // while 15 below is the whole length of "/usr/lib64/xol/", final '/' included.
  set_std_prefix("/opt/tc/lib/xol/", 7);
  EXPECT_STREQ(std_prefix, "/opt/tc");
  set_std_prefix("/usr/lib64/xol/", 15);
  EXPECT_STREQ(std_prefix, "/usr/lib64/xol/");
}

// ---------------------------------------------------------------------------
// Insertion.

std::vector<std::string> prefixes_of(const path_prefix &pp) {
  // Follows the next links, so the vector shows the order in which the walk visits the entries; an
  // empty list gives an empty vector.
  std::vector<std::string> v;
  for (const prefix_list *pl = pp.plist; pl; pl = pl->next)
    v.push_back(pl->prefix);
  return v;
}

// The B_OPT entries go ahead of the LAST ones although they are added in between, and entries of
// equal priority keep the order in which they were added.
TEST_F(PrefixTest, InsertionByPriority) {
  add_prefix(&exec_prefixes, "/l1/", nullptr, PREFIX_PRIORITY_LAST, 0, 0);
  add_prefix(&exec_prefixes, "/b1/", nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
  add_prefix(&exec_prefixes, "/l2/longer/", nullptr, PREFIX_PRIORITY_LAST, 1, 0);
  add_prefix(&exec_prefixes, "/b2/", nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
  EXPECT_EQ(prefixes_of(exec_prefixes),
            (std::vector<std::string>{"/b1/", "/b2/", "/l1/", "/l2/longer/"}));
  // The length of "/l2/longer/", the longest entry; its place in the list does not matter.
  EXPECT_EQ(exec_prefixes.max_len, 11);
  // The fourth entry is "/l2/longer/", the one added with the flag set, so the flag has stayed
  // with its prefix through the later insertions.
  EXPECT_EQ(exec_prefixes.plist->next->next->next->require_machine_suffix, 1);
  path_prefix_reset(&exec_prefixes);
  EXPECT_EQ(exec_prefixes.plist, nullptr);
  EXPECT_EQ(exec_prefixes.max_len, 0);
}

TEST_F(PrefixTest, SysrootedPrefix) {
  add_sysrooted_prefix("/lib/", "PLIMSK");
  // The root's trailing '/' is dropped before joining, so "/sr/" and "/usr/lib/" give
  // "/sr/usr/lib/" without a double slash. A sysroot suffix goes between the two: "/sr", "/suf"
  // and "/lib/".
  target_system_root = "/sr/";
  add_sysrooted_prefix("/usr/lib/", "PLIMSK");
  target_sysroot_suffix = "/suf";
  add_sysrooted_prefix("/lib/", "PLIMSK");
  // A root of "/" shrinks to nothing by the same rule, which leaves "/x/" as it was given.
  target_system_root = "/";
  target_sysroot_suffix = nullptr;
  add_sysrooted_prefix("/x/", "PLIMSK");
  EXPECT_EQ(prefixes_of(startfile_prefixes),
            (std::vector<std::string>{"/lib/", "/sr/usr/lib/", "/sr/suf/lib/", "/x/"}));
  for (const prefix_list *pl = startfile_prefixes.plist; pl; pl = pl->next) {
    EXPECT_EQ(pl->os_multilib, 1);
    EXPECT_EQ(pl->require_machine_suffix, 0);
    EXPECT_EQ(pl->priority, PREFIX_PRIORITY_LAST);
  }
}

TEST_F(PrefixTest, SysrootedPrefixKeyBecomesXol) {
  // Under a system root the key is "XOL", whose root variable then
  // relocates the standard prefix.
  std_prefix = "/sr";
  setenv("XOL_ROOT", "/moved", 1);
  setenv("PLIMSK_ROOT", "/wrong", 1);
  target_system_root = "/sr";
  // The joined path "/sr/lib/" starts with the standard prefix "/sr" at a '/' boundary, so the
  // root variable of the key replaces that part. Had the key stayed "PLIMSK", the result would be
  // "/wrong/lib/".
  add_sysrooted_prefix("/lib/", "PLIMSK");
  EXPECT_EQ(prefixes_of(startfile_prefixes), (std::vector<std::string>{"/moved/lib/"}));
}

// This test stands outside the fixture, so it sets the program name and the diagnostic context
// itself; the expected message begins with that name. The exit happens in the death test's child
// process, and the test program goes on.
TEST(PrefixDeathTest, SysrootedRelativePath) {
  progname = "xolxx";
  diagnostic_initialize(global_dc, 0);
  EXPECT_EXIT(add_sysrooted_prefix("lib/", "PLIMSK"), ::testing::ExitedWithCode(1),
              "xolxx: fatal error: system path 'lib/' is not absolute");
}

// ---------------------------------------------------------------------------
// The walk.

void *record(char *path, void *data) {
  ((std::vector<std::string> *)data)->push_back(path);
  // A null result tells the walk to continue, so record collects the complete candidate sequence.
  // The vector holds copies, independent of the buffer that the path was passed in.
  return nullptr;
}

struct walk_case {
  const char *label;
  // 0 offers the versioned machine directory and then the bare prefix, 1 the versioned machine
  // directory alone, and 2 that directory followed by the one named by just_machine_suffix,
  // without the bare prefix.
  int require_machine_suffix;
  // Nonzero makes the bare prefix take the OS multilib directory instead of the multilib one:
  // "/p/../lib32/" rather than "/p/32/". The machine directories use the multilib directory either
  // way.
  int os_multilib;
  // "." counts as no directory: it adds no "./" to a candidate. The same holds for the OS
  // directory below.
  const char *multilib;
  const char *os_multilib_dir;
  const char *multiarch;
  bool do_multi;
  std::vector<std::string> expect;
};

TEST_F(PrefixTest, ForEachPathCandidates) {
  // The second pass leaves out a machine directory or bare prefix that the first already offered
  // without a multilib part. With "." and "../lib64" on an OS entry, the first pass gives
  // "/p/kiv/9.5.0/" and "/p/../lib64/", and the second adds just "/p/". The multiarch directory is
  // different: with multilib "32" it appears in both passes.
  const walk_case cases[] = {
      {"plain", 0, 0, nullptr, nullptr, nullptr, true, {"/p/kiv/9.5.0/", "/p/"}},
      {"machine only", 1, 0, nullptr, nullptr, nullptr, true, {"/p/kiv/9.5.0/"}},
      {"both machine suffixes", 2, 0, nullptr, nullptr, nullptr, true,
       {"/p/kiv/9.5.0/", "/p/kiv/"}},
      // A multilib directory: first pass with it, second without.
      {"multilib", 0, 0, "32", nullptr, nullptr, true,
       {"/p/kiv/9.5.0/32/", "/p/32/", "/p/kiv/9.5.0/", "/p/"}},
      {"multilib, mode 1", 1, 0, "32", nullptr, nullptr, true,
       {"/p/kiv/9.5.0/32/", "/p/kiv/9.5.0/"}},
      {"multilib, mode 2", 2, 0, "32", nullptr, nullptr, true,
       {"/p/kiv/9.5.0/32/", "/p/kiv/32/", "/p/kiv/9.5.0/", "/p/kiv/"}},
      {"multilib, OS entry without OS dir", 0, 1, "32", nullptr, nullptr, true,
       {"/p/kiv/9.5.0/32/", "/p/", "/p/kiv/9.5.0/"}},
      // The default multilib of this configuration.
      {"OS dir, OS entry", 0, 1, ".", "../lib64", nullptr, true,
       {"/p/kiv/9.5.0/", "/p/../lib64/", "/p/"}},
      {"OS dir, plain entry", 0, 0, ".", "../lib64", nullptr, true, {"/p/kiv/9.5.0/", "/p/"}},
      {"both dirs, OS entry", 0, 1, "32", "../lib32", nullptr, true,
       {"/p/kiv/9.5.0/32/", "/p/../lib32/", "/p/kiv/9.5.0/", "/p/"}},
      {"both dirs, plain entry", 0, 0, "32", "../lib32", nullptr, true,
       {"/p/kiv/9.5.0/32/", "/p/32/", "/p/kiv/9.5.0/", "/p/"}},
      {"OS dir '.'", 0, 1, nullptr, ".", nullptr, true, {"/p/kiv/9.5.0/", "/p/"}},
      // Without do_multi the multilib directories play no part...
      {"no do_multi", 0, 1, "32", "../lib32", nullptr, false, {"/p/kiv/9.5.0/", "/p/"}},
      // ... but a multiarch directory always does.
      {"multiarch", 0, 0, nullptr, nullptr, "ma", false, {"/p/kiv/9.5.0/", "/p/ma/", "/p/"}},
      {"multiarch, mode 2", 2, 0, nullptr, nullptr, "ma", true, {"/p/kiv/9.5.0/", "/p/kiv/"}},
      {"multiarch and multilib", 0, 0, "32", nullptr, "ma", true,
       {"/p/kiv/9.5.0/32/", "/p/ma/", "/p/32/", "/p/kiv/9.5.0/", "/p/ma/", "/p/"}},
      {"multiarch, OS dir only", 0, 1, nullptr, "../lib64", "ma", true,
       {"/p/kiv/9.5.0/", "/p/ma/", "/p/../lib64/", "/p/"}},
  };
  for (const walk_case &c : cases) {
    // The entry's flags come from the row, so the list is rebuilt with a single "/p/" each time.
    path_prefix_reset(&startfile_prefixes);
    add_prefix(&startfile_prefixes, "/p/", nullptr, PREFIX_PRIORITY_LAST, c.require_machine_suffix,
               c.os_multilib);
    multilib_dir = c.multilib;
    multilib_os_dir = c.os_multilib_dir;
    multiarch_dir = c.multiarch;
    std::vector<std::string> got;
    EXPECT_EQ(for_each_path(&startfile_prefixes, c.do_multi, 0, record, &got), nullptr);
    EXPECT_EQ(got, c.expect) << c.label;
  }
}

TEST_F(PrefixTest, ForEachPathListOrderAndPasses) {
  add_prefix(&exec_prefixes, "/a/", nullptr, PREFIX_PRIORITY_LAST, 0, 0);
  add_prefix(&exec_prefixes, "/bb/", nullptr, PREFIX_PRIORITY_LAST, 1, 0);
  add_prefix(&exec_prefixes, "/c/", nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
  // With a multilib directory set there are two passes of five candidates: two each for "/c/" and
  // "/a/", and one for "/bb/", which requires the machine suffix. "/c/" leads because of its B_OPT
  // priority.
  multilib_dir = "m";
  std::vector<std::string> got;
  for_each_path(&exec_prefixes, true, 0, record, &got);
  // Each pass walks the whole list.
  EXPECT_EQ(got, (std::vector<std::string>{"/c/kiv/9.5.0/m/", "/c/m/", "/a/kiv/9.5.0/m/", "/a/m/",
                                           "/bb/kiv/9.5.0/m/", "/c/kiv/9.5.0/", "/c/",
                                           "/a/kiv/9.5.0/", "/a/", "/bb/kiv/9.5.0/"}));
  // An empty list offers nothing.
  got.clear();
  EXPECT_EQ(for_each_path(&include_prefixes, true, 0, record, &got), nullptr);
  EXPECT_TRUE(got.empty());
}

struct stop_info {
  std::vector<std::string> seen;
  // Counted from 1: the call that records this many paths is the one that ends the walk.
  size_t stop_at;
  // Its address, not its value, is what matters: a non-null pointer unique to this object, so the
  // test can tell that the walk hands back exactly what the callback returned.
  char token;
};

void *stop_after(char *path, void *data) {
  stop_info *info = (stop_info *)data;
  info->seen.push_back(path);
  return info->seen.size() == info->stop_at ? &info->token : nullptr;
}

TEST_F(PrefixTest, ForEachPathStopsAtFirstResult) {
  add_prefix(&exec_prefixes, "/a/", nullptr, PREFIX_PRIORITY_LAST, 0, 0);
  add_prefix(&exec_prefixes, "/b/", nullptr, PREFIX_PRIORITY_LAST, 0, 0);
  multilib_dir = "m";
  // Two entries give four candidates in the first pass, so 1 and 3 stop inside it and 5 stops at
  // the first candidate of the second. A result has to end both the walk over the list and the
  // passes around it.
  for (size_t stop : {1, 3, 5}) {
    stop_info info{{}, stop, 0};
    EXPECT_EQ(for_each_path(&exec_prefixes, true, 0, stop_after, &info), &info.token);
    EXPECT_EQ(info.seen.size(), stop);
  }
}

// The callback may write EXTRA_SPACE characters after the longest
// candidate.
void *fill(char *path, void *data) {
  // N is the same number the test passes as extra space, so with the closing NUL this uses the
  // full room promised. A buffer that is too small shows up as an overrun when the test is built
  // with AddressSanitizer; the null result alone would not reveal it.
  size_t n = *(size_t *)data;
  size_t len = std::strlen(path);
  std::memset(path + len, 'x', n);
  path[len + n] = '\0';
  return nullptr;
}

TEST_F(PrefixTest, ForEachPathExtraSpace) {
  add_prefix(&exec_prefixes, "/a/very/long/prefix/of/some/length/", nullptr, PREFIX_PRIORITY_LAST,
             2, 0);
  multilib_dir = "multilib-dir";
  // Longer than the multilib directory, so that a buffer sized for one of the two directories has
  // to allow for the larger.
  multilib_os_dir = "../an/os/multilib/dir/that/is/longer";
  multiarch_dir = "multiarch";
  size_t n = 100;
  EXPECT_EQ(for_each_path(&exec_prefixes, true, n, fill, &n), nullptr);
  // A list whose max_len understates its longest entry.
  exec_prefixes.max_len = 1;
  // The prefix is 35 characters long while max_len now says 1, so the room has to come from the
  // entries themselves for this call to stay in bounds.
  EXPECT_EQ(for_each_path(&exec_prefixes, true, n, fill, &n), nullptr);
}

// ---------------------------------------------------------------------------
// File search.

TEST_F(PrefixTest, FindAFile) {
  Tree t;
  t.file("bin/pre-weltoplus", 0755);
  t.file("lib/kiv/9.5.0/crt1.o");
  t.file("lib/crt1.o");
  t.file("lib/crti.o");
  t.file("lib/plain", 0644);
  // A directory with the searched name, placed in the machine directory so that it is met before
  // the executable file lib/welto. The X_OK search must pass over it, and the R_OK search returns
  // it.
  t.dir("lib/kiv/9.5.0/welto");
  t.file("lib/welto", 0755);
  t.dir("lib/kiv/9.5.0/adir");

  // A -B value that is no directory is a file-name prefix.
  std::string pre = t.path("bin/pre-");
  // The name is joined without a '/' in between, so "bin/pre-" and "weltoplus" give
  // "bin/pre-weltoplus".
  add_prefix(&exec_prefixes, pre.c_str(), nullptr, PREFIX_PRIORITY_B_OPT, 0, 0);
  std::string lib = t.path("lib/");
  add_prefix(&exec_prefixes, lib.c_str(), nullptr, PREFIX_PRIORITY_LAST, 0, 0);

  EXPECT_EQ(take(find_a_file(&exec_prefixes, "weltoplus", X_OK, false)), t.path("bin/pre-weltoplus"));
  // The machine directory comes first.
  EXPECT_EQ(take(find_a_file(&exec_prefixes, "crt1.o", R_OK, false)), t.path("lib/kiv/9.5.0/crt1.o"));
  // There is no crti.o in the machine directory, so the search falls through to the bare prefix.
  EXPECT_EQ(take(find_a_file(&exec_prefixes, "crti.o", R_OK, false)), t.path("lib/crti.o"));
  // Execute access rejects directories and what is not executable.
  EXPECT_EQ(take(find_a_file(&exec_prefixes, "welto", X_OK, false)), t.path("lib/welto"));
  EXPECT_EQ(take(find_a_file(&exec_prefixes, "welto", R_OK, false)), t.path("lib/kiv/9.5.0/welto"));
  EXPECT_EQ(take(find_a_file(&exec_prefixes, "adir", X_OK, false)), "<null>");
  EXPECT_EQ(take(find_a_file(&exec_prefixes, "plain", X_OK, false)), "<null>");
  EXPECT_EQ(take(find_a_file(&exec_prefixes, "missing", F_OK, false)), "<null>");
  // An absolute name is only tested with access, lists or not.
  std::string abs = t.path("lib/kiv/9.5.0/adir");
  // The same directory is refused above when searched for as "adir" with X_OK. As an absolute name
  // it passes, since plain access() grants X_OK on a searchable directory. The list given here is
  // empty, which shows that it plays no part.
  EXPECT_EQ(take(find_a_file(&include_prefixes, abs.c_str(), X_OK, false)), abs);
  std::string absmissing = t.path("nothing");
  EXPECT_EQ(take(find_a_file(&exec_prefixes, absmissing.c_str(), F_OK, false)), "<null>");
}

TEST_F(PrefixTest, AccessCheck) {
  Tree t;
  t.file("x", 0755);
  t.file("r", 0644);
  t.dir("d");
  EXPECT_EQ(access_check(t.path("x").c_str(), X_OK), 0);
  EXPECT_EQ(access_check(t.path("r").c_str(), X_OK), -1);
  // access() alone would succeed here, as execute permission on a directory means search
  // permission; access_check turns directories down for X_OK, and the next line shows that R_OK
  // still accepts them.
  EXPECT_EQ(access_check(t.path("d").c_str(), X_OK), -1);
  EXPECT_EQ(access_check(t.path("d").c_str(), R_OK), 0);
  EXPECT_EQ(access_check(t.path("none").c_str(), X_OK), -1);
  EXPECT_EQ(access_check(t.path("none").c_str(), F_OK), -1);
}

TEST_F(PrefixTest, FileAtPathTriesSuffixFirst) {
  Tree t;
  t.file("tool.exe");
  t.file("other");
  // The two numbers are the lengths of the name and the suffix and must match the strings: 4 for
  // "tool" and 4 for ".exe".
  file_at_path_info info = {"tool", ".exe", 4, 4, R_OK};
  std::string base = t.path("");
  // The name and suffix are appended in place after the directory, so the buffer needs spare room:
  // "other.exe" with its NUL takes 10 of the 16 extra bytes.
  std::vector<char> buf(base.size() + 16);
  std::memcpy(buf.data(), base.c_str(), base.size() + 1);
  EXPECT_EQ(file_at_path(buf.data(), &info), buf.data());
  EXPECT_EQ(std::string(buf.data()), t.path("tool.exe"));
  info = {"other", ".exe", 5, 4, R_OK};
  // The first call left "tool.exe" behind the directory, so the bare directory is copied back, NUL
  // included, before the buffer is used again.
  std::memcpy(buf.data(), base.c_str(), base.size() + 1);
  EXPECT_EQ(file_at_path(buf.data(), &info), buf.data());
  EXPECT_EQ(std::string(buf.data()), t.path("other"));
}

// ---------------------------------------------------------------------------
// Search lists and directories.

TEST_F(PrefixTest, BuildSearchList) {
  Tree t;
  t.dir("a/kiv/9.5.0");
  t.dir("b");
  std::string a = t.path("a/"), b = t.path("b/"), m = t.path("m/");
  add_prefix(&exec_prefixes, a.c_str(), nullptr, PREFIX_PRIORITY_LAST, 0, 0);
  add_prefix(&exec_prefixes, m.c_str(), nullptr, PREFIX_PRIORITY_LAST, 0, 0);
  add_prefix(&exec_prefixes, b.c_str(), nullptr, PREFIX_PRIORITY_LAST, 0, 0);

  // The third argument keeps only directories that exist: m/ drops out altogether, and b/ loses
  // its machine directory. The call after this one passes false and lists every candidate,
  // existing or not.
  EXPECT_EQ(std::string(build_search_list(&exec_prefixes, "COMPILER_PATH", true, false)),
            "COMPILER_PATH=" + a + "kiv/9.5.0/:" + a + ":" + b);
  EXPECT_EQ(std::string(build_search_list(&exec_prefixes, "", false, false)),
            "=" + a + "kiv/9.5.0/:" + a + ":" + m + "kiv/9.5.0/:" + m + ":" + b + "kiv/9.5.0/:" + b);
  // Nothing passes: no trailing ':'.
  path_prefix_reset(&exec_prefixes);
  add_prefix(&exec_prefixes, m.c_str(), nullptr, PREFIX_PRIORITY_LAST, 0, 0);
  // The variable name and '=' are still written when no directory passes, so the result is an
  // empty value and not a null pointer.
  EXPECT_STREQ(build_search_list(&exec_prefixes, "LIBRARY_PATH", true, true), "LIBRARY_PATH=");
  EXPECT_STREQ(build_search_list(&include_prefixes, "X", false, true), "X=");
  EXPECT_STREQ(build_search_list(&include_prefixes, "", true, true), "=");
  // do_multi reaches the OS multilib directories.
  t.dir("lib64");
  std::string s = t.path("s/");
  multilib_os_dir = "../lib64";
  add_prefix(&startfile_prefixes, s.c_str(), nullptr, PREFIX_PRIORITY_LAST, 0, 1);
  // Has to exist before the list is built: "s/../lib64/" is resolved through s, so without it the
  // check would fail although lib64 is there. s/kiv/9.5.0/ is never created and therefore missing
  // from the result.
  t.dir("s");
  EXPECT_EQ(std::string(build_search_list(&startfile_prefixes, "L", true, true)),
            "L=" + s + "../lib64/:" + s);
  EXPECT_EQ(std::string(build_search_list(&startfile_prefixes, "L", true, false)), "L=" + s);
}

TEST_F(PrefixTest, IsDirectory) {
  Tree t;
  t.dir("d");
  t.file("f");
  struct dcase {
    std::string path;
    // When set, "/lib" and "/usr/lib", each with or without one final '/', are reported as no
    // directory even though they exist. The comparison is textual, so "/usr/lib//" still passes.
    bool linker;
    bool expect;
  };
  // The rows for "/usr/lib" and "/lib/" with linker false use the host's own directories, so these
  // must exist where the test runs.
  const dcase cases[] = {
      {t.path("d"), false, true},       {t.path("d/"), true, true},
      {t.path("f"), false, false},      {t.path("missing"), false, false},
      {"/usr/lib", false, true},        {"/usr/lib", true, false},
      {"/usr/lib/", true, false},       {"/lib", true, false},
      {"/lib/", false, true},           {"/usr/lib//", true, true},
      {"/", false, true},               {"/", true, true},
  };
  for (const dcase &c : cases)
    EXPECT_EQ(is_directory(c.path.c_str(), c.linker), c.expect) << c.path << " " << c.linker;
}

}  // namespace
