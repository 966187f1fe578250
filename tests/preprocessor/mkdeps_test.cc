// The dependency collector: default targets, quoting for make, vpath
// stripping, line breaking, phony targets, and the saved list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "preprocessor/mkdeps.h"

namespace {

// Runs deps_write into a memory stream, so a test can compare the whole rule as one string. The
// stream sets text and size for good only when it is closed, so fclose comes before the copy, and
// the buffer is then the caller's to free.
std::string rule(const deps *d, unsigned int colmax) {
  char *text = nullptr;
  std::size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  deps_write(d, f, colmax);
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  return out;
}

std::string phony(const deps *d) {
  char *text = nullptr;
  std::size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  deps_phony_targets(d, f);
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  return out;
}

struct Deps : ::testing::Test {
  // gtest builds a new fixture for each test, so every test starts with an empty collector.
  deps *d = deps_init();
  void TearDown() override { deps_free(d); }
};

TEST_F(Deps, DefaultTargets) {
  struct {
    const char *main, *target;
  } cases[] = {
      {"dir/foo.c", "foo.o:\n"},       {"foo", "foo.o:\n"}, {"a.b.c", "a.b.o:\n"}, {"", "-:\n"}, {"d.x/f", "f.o:\n"},
      {"my file.c", "my\\ file.o:\n"},
  };
  // The directory goes first, then the last suffix gives way to .o: "a.b.c" becomes a.b.o, while
  // the dot in "d.x/f" belongs to the directory and cuts nothing. An empty name becomes "-".
  for (auto &c : cases) {
    deps *t = deps_init();
    deps_add_default_target(t, c.main);
    EXPECT_EQ(rule(t, 72), c.target) << c.main;
    deps_free(t);
  }
  // Only when there is no target yet.
  deps_add_target(d, "out.o", 0);
  deps_add_default_target(d, "foo.c");
  EXPECT_EQ(rule(d, 72), "out.o:\n");
}

TEST_F(Deps, MungeQuotesForMake) {
  struct {
    const char *name, *quoted;
  } cases[] = {
      {"my file.h", "my\\ file.h"},
      {"tab\there", "tab\\\there"},
      {"a\\ b", "a\\\\\\ b"},
      {"a\\\\ b", "a\\\\\\\\\\ b"},
      {"a\\\\\\ b", "a\\\\\\\\\\\\\\ b"},
      {"cost$", "cost$$"},
      {"x#y", "x\\#y"},
      {"back\\slash", "back\\slash"},
      {"", ""},
  };
  // A blank or tab after n backslashes ends up behind 2n + 1 of them: none gives 1, one gives 3,
  // two give 5, three give 7. Backslashes elsewhere stay as they are, "$" is doubled and "#" gets
  // one backslash.
  for (auto &c : cases) {
    deps *t = deps_init();
    deps_add_target(t, "t", 0);
    deps_add_dep(t, c.name);
    EXPECT_EQ(rule(t, 0), std::string("t: ") + c.quoted + "\n") << c.name;
    deps_free(t);
  }
}

TEST_F(Deps, TargetsQuotedOnlyWhenAsked) {
  deps_add_target(d, "a b", 0);
  deps_add_target(d, "a b", 1);
  EXPECT_EQ(rule(d, 0), "a b a\\ b:\n");
}

TEST_F(Deps, Vpath) {
  deps_add_vpath(d, "src:inc/sub::");
  // The two colons at the end make two empty elements, counted beside src and inc/sub.
  EXPECT_EQ(d->nvpaths, 4u);
  deps_add_target(d, "t", 0);
  // A prefix is cut only at a slash, so srcx/a.h stays whole, and not when "../" follows, since
  // src/../x.h names a file outside src. Leading "./" and extra slashes go too, but the list is
  // not tried again after that: ./src/q.h keeps its src/.
  for (const char *name : {"src/x.h", "src/../x.h", "././/y.h", "inc/sub/z.h", "srcx/a.h", "/abs.h", "./src/q.h"})
    deps_add_dep(d, name);
  // The empty element matches a name beginning with "/".
  EXPECT_EQ(rule(d, 0), "t: x.h src/../x.h y.h z.h srcx/a.h abs.h src/q.h\n");
}

std::string name_of(char c, std::size_t len) { return std::string(len, c); }

TEST_F(Deps, LineBreaking) {
  // "t:" is column 2; a 30-character name after a blank ends at 33, the
  // next at 64, the third would end at 95.
  deps_add_target(d, "t", 0);
  deps_add_dep(d, name_of('a', 30).c_str());
  deps_add_dep(d, name_of('b', 30).c_str());
  deps_add_dep(d, name_of('c', 30).c_str());
  std::string a = name_of('a', 30), b = name_of('b', 30), c = name_of('c', 30);

  EXPECT_EQ(rule(d, 0), "t: " + a + " " + b + " " + c + "\n");
  EXPECT_EQ(rule(d, 72), "t: " + a + " " + b + " \\\n " + c + "\n");
  // 1 and 33 are raised to 34: the second name (column 63) breaks, and the
  // third, at 31 + 31 = 62, again.
  for (unsigned int colmax : {1u, 33u, 34u})
    EXPECT_EQ(rule(d, colmax), "t: " + a + " \\\n " + b + " \\\n " + c + "\n") << colmax;
  // The column is compared after the name's length is added, before the
  // blank: a limit of 63 keeps a 30-character name that then ends at 64.
  EXPECT_EQ(rule(d, 63), "t: " + a + " " + b + " \\\n " + c + "\n");
  // The second name reaches 63 and breaks. Its new line holds a blank and 30 characters, 31 in
  // all, so the third name reaches only 61 and stays.
  EXPECT_EQ(rule(d, 62), "t: " + a + " \\\n " + b + " " + c + "\n");
}

TEST_F(Deps, LongTargetsBreakToo) {
  std::string a = name_of('a', 50), b = name_of('b', 50);
  deps_add_target(d, a.c_str(), 0);
  deps_add_target(d, b.c_str(), 0);
  deps_add_dep(d, "x.h");
  // The second target would reach 100, past 72, and moves to a new line. The colon follows the
  // last target directly, and x.h still fits after it.
  EXPECT_EQ(rule(d, 72), a + " \\\n " + b + ": x.h\n");
}

TEST_F(Deps, OneTargetNoDependencies) {
  deps_add_target(d, "foo.o", 1);
  EXPECT_EQ(rule(d, 72), "foo.o:\n");
  EXPECT_EQ(phony(d), "");
}

TEST_F(Deps, PhonyTargetsSkipOnlyTheMainFile) {
  deps_add_target(d, "t", 0);
  deps_add_dep(d, "main.c");
  deps_add_dep(d, "a.h");
  EXPECT_EQ(phony(d), "\nmain.c:\n\na.h:\n");
  // The flag affects only the first dependency and is clear in a new collector, which is why
  // main.c got a phony rule above.
  d->first_dep_is_main = true;
  EXPECT_EQ(phony(d), "\na.h:\n");
}

TEST_F(Deps, GrowthKeepsEveryName) {
  for (int i = 0; i < 100; i++) {
    // The strings passed here are temporaries that end with the statement, so the names read back
    // below have to be the collector's own copies.
    deps_add_target(d, ("t" + std::to_string(i)).c_str(), 0);
    deps_add_dep(d, ("d" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(d->ntargets, 100u);
  // Each growth doubles the array and adds its first size: 2 * 60 + 4 = 124 for targets, 2 * 56 +
  // 8 = 120 for dependencies.
  EXPECT_EQ(d->targets_size, 124u);  // 4, 12, 28, 60, 124
  EXPECT_EQ(d->deps_size, 120u);     // 8, 24, 56, 120
  EXPECT_STREQ(d->depv[99], "d99");
}

FILE *temp_with(const std::vector<unsigned char> &bytes) {
  FILE *f = std::tmpfile();
  // An empty vector may have a null data pointer, so nothing is written for it.
  if (!bytes.empty())
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Appends the value's bytes in the host's own order. The saved list is a 32-bit count, then for
// each name a 64-bit length and that many bytes without a terminator.
template <typename T>
void put(std::vector<unsigned char> &v, T value) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  v.insert(v.end(), raw, raw + sizeof(T));
}

TEST_F(Deps, SaveAndRestoreRoundTrip) {
  deps_add_dep(d, "main.c");
  deps_add_dep(d, "my file.h");
  deps_add_dep(d, "");
  FILE *f = std::tmpfile();
  ASSERT_EQ(deps_save(d, f), 0);
  std::rewind(f);

  deps *r = deps_init();
  deps_add_target(r, "t", 0);
  // The name equal to self, main.c, is left out of the restored list. The empty name is kept and
  // shows as the blank before the newline.
  ASSERT_EQ(deps_restore(r, f, "main.c"), 0);
  std::fclose(f);
  // Restored names are stored quoted and are quoted once more.
  EXPECT_EQ(rule(r, 0), "t: my\\\\\\ file.h \n");
  deps_free(r);
}

TEST_F(Deps, RestoreWithoutSelfDropsNames) {
  std::vector<unsigned char> bytes;
  put<std::uint32_t>(bytes, 1);
  put<std::uint64_t>(bytes, 3);
  bytes.insert(bytes.end(), {'a', '.', 'h'});
  FILE *f = temp_with(bytes);
  // With a null self the list is still read and reported as a success, but no name is added.
  EXPECT_EQ(deps_restore(d, f, nullptr), 0);
  EXPECT_EQ(d->ndeps, 0u);
  std::fclose(f);
}

TEST_F(Deps, RestoreRefusesShortAndHugeInput) {
  std::vector<std::vector<unsigned char>> inputs;
  inputs.push_back({1, 0});  // a cut count
  {
    std::vector<unsigned char> v;
    put<std::uint32_t>(v, 2);
    put<std::uint64_t>(v, 1);
    v.push_back('x');  // the second length is missing
    inputs.push_back(v);
  }
  {
    std::vector<unsigned char> v;
    put<std::uint32_t>(v, 1);
    put<std::uint64_t>(v, 10);
    v.insert(v.end(), {'a', 'b'});  // ten promised, two there
    inputs.push_back(v);
  }
  // UINT64_MAX wraps to 0 when one is added, UINT64_MAX - 100 does not, and 2^40 is a plain size
  // far beyond the two bytes that follow.
  for (std::uint64_t huge : {UINT64_MAX, UINT64_MAX - 100, (std::uint64_t)1 << 40}) {
    std::vector<unsigned char> v;
    put<std::uint32_t>(v, 1);
    put<std::uint64_t>(v, huge);
    v.insert(v.end(), {'a', 'b'});
    inputs.push_back(v);
  }
  for (auto &bytes : inputs) {
    FILE *f = temp_with(bytes);
    // The same collector takes every input, so a failed restore has to leave it fit for the next
    // call and for deps_free.
    EXPECT_EQ(deps_restore(d, f, "self"), -1);
    std::fclose(f);
  }
}

// A pipe cannot be seeked, so the length cannot be checked against a file size; the failure has to
// come from the data running out.
TEST_F(Deps, RestoreFromAPipeBoundsAHugeLength) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<unsigned char> v;
  put<std::uint32_t>(v, 1);
  put<std::uint64_t>(v, (std::uint64_t)1 << 40);
  v.insert(v.end(), 100, 'z');
  // The 4 + 8 + 100 = 112 bytes fit in the pipe's buffer, so the write finishes although nobody is
  // reading yet.
  ASSERT_EQ(write(fds[1], v.data(), v.size()), (ssize_t)v.size());
  // The write end must be closed before the restore, or reading past the 112 bytes would wait
  // forever instead of meeting the end.
  close(fds[1]);
  FILE *f = fdopen(fds[0], "rb");
  EXPECT_EQ(deps_restore(d, f, "self"), -1);
  std::fclose(f);
}

}  // namespace
