// The file layer: the search along the chains, the cache, remapping, the
// missing-file policy, the size cap and odd files, precompiled-header
// candidates, once-only files and the saved file list.  No lexer is
// needed: files are found and stacked, and the stacked buffers popped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "preprocessor/mkdeps.h"
#include "support/hashtab.h"
#include "tests/preprocessor/reader-kit.h"

namespace {

struct message {
  cpp_diagnostic_level level;
  std::string text;
};

std::vector<message> messages;

bool record(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason, rich_location *, const char *msgid,
            va_list *ap) {
  messages.push_back({level, kit_format_message(msgid, ap)});
  return true;
}

std::string joined() {
  std::string out;
  for (auto &m : messages)
    out += std::to_string(m.level) + ":" + m.text + "\n";
  return out;
}

// The content test of the precompiled-header hooks.
int valid_pch(cpp_reader *, const char *, int fd) {
  char head[8];
  return read(fd, head, sizeof head) == (ssize_t)sizeof head && std::memcmp(head, "XPHVALID", 8) == 0;
}

std::vector<std::string> pch_reads;
void read_pch(cpp_reader *, const char *name, int fd, const char *path) {
  pch_reads.push_back(std::string(name) + " " + path);
  close(fd);
}

std::string missing_dir;
const char *missing_header(cpp_reader *, const char *header, cpp_dir **) {
  return strdup((missing_dir + "/" + header).c_str());
}

struct Files : ::testing::Test {
  line_maps maps;
  cpp_reader *pfile = nullptr;
  std::string root;
  cpp_dir a{}, b{}, sys{};

  void SetUp() override {
    char tmpl[] = "/tmp/xol-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    for (const char *d : {"a", "b", "sys", "m", "sys/sub"})
      mkdir((root + "/" + d).c_str(), 0755);
    linemap_init(&maps, BUILTINS_LOCATION);
    pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);
    cpp_get_callbacks(pfile)->diagnostic = record;
    messages.clear();
    pch_reads.clear();
  }
  void TearDown() override {
    if (pfile)
      cpp_destroy(pfile);
    for (cpp_dir *d : {&a, &b, &sys})
      std::free(d->name);
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    _cpp_input_size_limit = (std::size_t)1 << 30;
  }

  std::string path(const std::string &rel) { return root + "/" + rel; }
  void write(const std::string &rel, const std::string &text) {
    FILE *f = std::fopen(path(rel).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // Quote chain a, then the bracket chain b, sys.
  void chains() {
    for (cpp_dir *d : {&a, &b, &sys})
      std::free(d->name);
    a.name = strdup(path("a").c_str());
    b.name = strdup(path("b").c_str());
    sys.name = strdup(path("sys").c_str());
    sys.sysp = 1;
    a.next = &b;
    b.next = &sys;
    cpp_set_include_chains(pfile, &a, &b, 0);
  }

  void main_file(const std::string &rel = "m/main.c") {
    if (access(path(rel).c_str(), F_OK) != 0)
      write(rel, "main\n");
    ASSERT_NE(cpp_read_main_file(pfile, path(rel).c_str()), nullptr);
  }

  // The path of the file an include would stack, or "" when none.
  std::string include(const char *name, int angle, include_type type = IT_INCLUDE) {
    if (!_cpp_stack_include(pfile, name, angle, type, pfile->line_table->highest_line))
      return "";
    std::string found = cpp_get_path(cpp_get_file(pfile->buffer));
    return found.substr(0, root.size()) == root ? found.substr(root.size() + 1) : found;
  }
  void pop() { _cpp_pop_buffer(pfile); }
};

TEST_F(Files, SearchOrder) {
  chains();
  struct {
    std::vector<const char *> present;
    const char *name;
    int angle;
    const char *found;
  } cases[] = {
      {{"m/q1.h", "a/q1.h", "b/q1.h"}, "q1.h", 0, "m/q1.h"},
      {{"a/q2.h", "b/q2.h"}, "q2.h", 0, "a/q2.h"},
      {{"b/q3.h", "sys/q3.h"}, "q3.h", 0, "b/q3.h"},
      {{"sys/q4.h"}, "q4.h", 0, "sys/q4.h"},
      {{"m/q5.h", "a/q5.h", "sys/q5.h"}, "q5.h", 1, "sys/q5.h"},
      {{"m/q6.h", "b/q6.h"}, "q6.h", 1, "b/q6.h"},
  };
  for (auto &c : cases)
    for (const char *p : c.present)
      write(p, "x\n");
  // A directory named like the header is passed over.
  mkdir(path("a/q3.h").c_str(), 0755);
  main_file();
  for (auto &c : cases) {
    EXPECT_EQ(include(c.name, c.angle), c.found) << c.name;
    pop();
  }
  EXPECT_EQ(messages.size(), 0u) << joined();
}

TEST_F(Files, IncludeNext) {
  chains();
  write("a/x.h", "a\n");
  write("b/x.h", "b\n");
  write("sys/x.h", "s\n");
  write("m/x.h", "m\n");
  main_file();
  // In the main file (found through no search path) it searches like an
  // include.
  EXPECT_EQ(include("x.h", 0, IT_INCLUDE_NEXT), "m/x.h");
  pop();
  EXPECT_EQ(include("x.h", 1), "b/x.h");
  EXPECT_EQ(include("x.h", 1, IT_INCLUDE_NEXT), "sys/x.h");
  EXPECT_EQ(include("x.h", 1, IT_INCLUDE_NEXT), "");
  pop();
  pop();
  // From a file reached by its absolute path: an ordinary search.
  write("m/abs.h", "abs\n");
  EXPECT_EQ(include(path("m/abs.h").c_str(), 0), "m/abs.h");
  EXPECT_EQ(include("x.h", 0, IT_INCLUDE_NEXT), "m/x.h");
}

TEST_F(Files, CacheRemembersFailuresAndHeads) {
  chains();
  main_file();
  EXPECT_EQ(include("gone.h", 0), "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].level, CPP_DL_FATAL);
  EXPECT_NE(messages[0].text.find("gone.h: No such file or directory"), std::string::npos);
  // The same include again: the cached record, nothing said.
  messages.clear();
  write("a/gone.h", "now here\n");
  EXPECT_EQ(include("gone.h", 0), "");
  EXPECT_EQ(messages.size(), 0u) << joined();
  // An angled include starts at the bracket head, cached on the first
  // search, so it fails the same way without a message.
  EXPECT_EQ(include("gone.h", 1), "");
  EXPECT_EQ(messages.size(), 0u) << joined();
  EXPECT_FALSE(cpp_included(pfile, "gone.h"));
}

TEST_F(Files, IncludedBefore) {
  chains();
  write("a/early.h", "e\n");
  write("a/late.h", "l\n");
  main_file();
  EXPECT_EQ(include("early.h", 0), "a/early.h");
  location_t between = pfile->line_table->highest_location;
  pop();
  linemap_line_start(pfile->line_table, 20, 80);
  EXPECT_EQ(include("late.h", 0), "a/late.h");
  pop();
  EXPECT_TRUE(cpp_included_before(pfile, "early.h", between));
  EXPECT_FALSE(cpp_included_before(pfile, "late.h", between));
  EXPECT_TRUE(cpp_included(pfile, "late.h"));
}

TEST_F(Files, QuoteIgnoresSourceDirAndNoChains) {
  write("m/q.h", "m\n");
  main_file();
  EXPECT_EQ(include("q.h", 0), "m/q.h");
  pop();
  // No chains at all: an angled include has nowhere to look.
  EXPECT_EQ(include("q.h", 1), "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "no include path in which to search for q.h");
}

TEST_F(Files, Remap) {
  chains();
  cpp_get_options(pfile)->remap = 1;
  write("a/header.xol", "short.h  long-name.h trailing words\nsub.h /abs/never.h\n");
  write("a/long-name.h", "long\n");
  // The first-component rule: "dir/deep.h" looks up deep.h in a/dir/.
  mkdir(path("a/dir").c_str(), 0755);
  write("a/dir/header.xol", "deep.h\tdeeper.h\n");
  write("a/dir/deeper.h", "deeper\n");
  main_file();
  EXPECT_EQ(include("short.h", 1 - 1), "a/long-name.h");
  pop();
  EXPECT_EQ(include("dir/deep.h", 0), "a/dir/deeper.h");
  pop();
  EXPECT_EQ(messages.size(), 0u) << joined();
}

TEST_F(Files, CanonicalSystemHeaders) {
  chains();
  write("sys/c.h", "c\n");
  main_file();
  cpp_get_options(pfile)->canonical_system_headers = 1;
  EXPECT_EQ(include("sub/../c.h", 1), "sys/c.h");
  pop();
  pop();
  cpp_clear_file_cache(pfile);
  cpp_get_options(pfile)->canonical_system_headers = 0;
  EXPECT_EQ(include("sub/../c.h", 1), "sys/sub/../c.h");
}

TEST_F(Files, MissingHeaderHook) {
  chains();
  mkdir(path("m/offered").c_str(), 0755);
  write("m/offered/late.h", "late\n");
  missing_dir = path("m/offered");
  cpp_get_callbacks(pfile)->missing_header = missing_header;
  main_file();
  EXPECT_EQ(include("late.h", 1), "m/offered/late.h");
  pop();
  EXPECT_EQ(include("never.h", 1), "");
  EXPECT_EQ(messages.size(), 1u) << joined();
}

// style x -MG x need-output x {quoted, angled, quoted from a system
// header} -> dependency added, message level (-1 none).
TEST_F(Files, MissingFileMatrix) {
  struct {
    cpp_deps_style style;
    bool mg, need_output;
    int kind;  // 0 quoted, 1 angled, 2 quoted from a system header
    bool dep;
    int level;
  } cases[] = {
      {DEPS_NONE, false, false, 0, false, CPP_DL_FATAL},
      {DEPS_NONE, true, false, 1, false, CPP_DL_FATAL},
      {DEPS_USER, false, false, 0, false, CPP_DL_FATAL},
      {DEPS_USER, true, false, 0, true, -1},
      {DEPS_USER, true, true, 0, true, CPP_DL_FATAL},
      {DEPS_USER, false, false, 1, false, CPP_DL_WARNING},
      {DEPS_USER, true, false, 1, false, CPP_DL_WARNING},
      {DEPS_USER, true, true, 1, false, CPP_DL_FATAL},
      {DEPS_USER, true, false, 2, false, CPP_DL_WARNING},
      {DEPS_SYSTEM, true, false, 1, true, -1},
      {DEPS_SYSTEM, true, false, 2, true, -1},
      {DEPS_SYSTEM, false, false, 1, false, CPP_DL_FATAL},
      {DEPS_SYSTEM, true, true, 1, true, CPP_DL_FATAL},
  };
  write("sys/s.h", "s\n");
  for (auto &c : cases) {
    if (pfile)
      cpp_destroy(pfile);
    pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);
    cpp_get_callbacks(pfile)->diagnostic = record;
    cpp_options *o = cpp_get_options(pfile);
    o->deps.style = c.style;
    o->deps.missing_files = c.mg;
    o->deps.need_preprocessor_output = c.need_output;
    o->deps.ignore_main_file = true;
    chains();
    main_file();
    if (c.kind == 2) {
      ASSERT_EQ(include("s.h", 1), "sys/s.h");
      linemap_line_start(pfile->line_table, 2, 80);
    }
    messages.clear();
    std::size_t before = pfile->deps ? pfile->deps->ndeps : 0;
    include("none.h", c.kind == 1);
    // A second include of the missing header adds nothing.
    include("none.h", c.kind == 1);
    std::size_t added = (pfile->deps ? pfile->deps->ndeps : 0) - before;
    std::string row = std::to_string(&c - cases);
    EXPECT_EQ(added, c.dep ? 1u : 0u) << row;
    if (c.level < 0) {
      EXPECT_EQ(messages.size(), 0u) << row << joined();
    } else {
      ASSERT_EQ(messages.size(), 1u) << row << joined();
      EXPECT_EQ(messages[0].level, c.level) << row;
    }
  }
}

TEST_F(Files, DependencyOnFirstStacking) {
  cpp_options *o = cpp_get_options(pfile);
  o->deps.style = DEPS_USER;
  chains();
  write("a/u.h", "u\n");
  write("sys/s.h", "s\n");
  main_file();
  EXPECT_EQ(include("u.h", 0), "a/u.h");
  pop();
  EXPECT_EQ(include("u.h", 0), "a/u.h");
  pop();
  EXPECT_EQ(include("s.h", 1), "sys/s.h");
  pop();
  ASSERT_EQ(pfile->deps->ndeps, 2u);
  EXPECT_EQ(pfile->deps->depv[0], path("m/main.c"));
  EXPECT_EQ(pfile->deps->depv[1], path("a/u.h"));
  EXPECT_TRUE(pfile->deps->first_dep_is_main);
}

TEST_F(Files, IgnoredMainFileIsNotSkippedByPhonyRules) {
  cpp_options *o = cpp_get_options(pfile);
  o->deps.style = DEPS_USER;
  o->deps.ignore_main_file = true;
  chains();
  write("a/u.h", "u\n");
  main_file();
  include("u.h", 0);
  ASSERT_EQ(pfile->deps->ndeps, 1u);
  EXPECT_FALSE(pfile->deps->first_dep_is_main);
}

// Writes "one\n", then after a pause "two\n", to the FIFO at path from
// another thread, starting after delay.  The writer opens without blocking
// and retries while no reader has the FIFO open, for at most 30 s, so that
// a reader that does not wait leaves a failed test, not a hung one.
struct fifo_writer {
  std::thread thread;
  fifo_writer(const std::string &path, std::chrono::milliseconds delay)
      : thread([path, delay] {
          std::this_thread::sleep_for(delay);
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          int fd;
          while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
                 std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          if (fd < 0)
            return;
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          if (::write(fd, "one\n", 4) == 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            (void)!::write(fd, "two\n", 4);
          }
          close(fd);
        }) {}
  ~fifo_writer() { thread.join(); }
};

TEST_F(Files, FifoWaitsForItsWriter) {
  chains();
  main_file();
  // A writer waiting before the open, and one that comes 0.3 s after it.
  for (int delay : {0, 300}) {
    std::string name = "m/fifo" + std::to_string(delay) + ".h";
    ASSERT_EQ(mkfifo(path(name).c_str(), 0644), 0);
    fifo_writer writer(path(name), std::chrono::milliseconds(delay));
    EXPECT_EQ(include(name.c_str() + 2, 0), name);
    const cpp_buffer *buffer = pfile->buffer;
    EXPECT_EQ(std::string((const char *)buffer->buf, (std::size_t)(buffer->rlimit - buffer->buf)), "one\ntwo\n")
        << delay;
    EXPECT_TRUE(messages.empty()) << joined();
    pop();
  }
}

TEST_F(Files, OddFilesAndTheSizeCap) {
  chains();
  main_file();
  EXPECT_EQ(include("/dev/null", 0), "/dev/null");
  pop();

  _cpp_input_size_limit = 100000;
  messages.clear();
  EXPECT_EQ(include("/dev/zero", 0), "");
  ASSERT_EQ(messages.size(), 1u) << joined();
  EXPECT_EQ(messages[0].text, "/dev/zero is too large");
  // A regular file past the cap is refused before reading.
  write("m/big.h", std::string(100001, 'x'));
  write("m/fits.h", std::string(100000, 'x'));
  messages.clear();
  EXPECT_EQ(include("big.h", 0), "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, path("m/big.h") + " is too large");
  EXPECT_EQ(include("fits.h", 0), "m/fits.h");
}

// Empty paths never mean standard input, except for the main file.
std::string empty_construct_calls;
char *construct_empty(const char *, cpp_dir *) { return strdup(""); }

TEST_F(Files, EmptyPathsAreMissing) {
  cpp_dir odd{};
  odd.name = strdup("odd");
  odd.construct = construct_empty;
  cpp_set_include_chains(pfile, &odd, &odd, 0);
  main_file();
  EXPECT_FALSE(_cpp_has_header(pfile, "x.h", 1, IT_INCLUDE));
  // The quoted search from the main file's directory, and the empty name.
  EXPECT_FALSE(_cpp_has_header(pfile, "", 0, IT_INCLUDE));
  EXPECT_FALSE(_cpp_has_header(pfile, "", 1, IT_INCLUDE));
  std::free(odd.name);
  cpp_destroy(pfile);
  pfile = nullptr;
}

TEST_F(Files, MainFileFromStandardInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(0);
  ASSERT_EQ(::write(fds[1], "int x;\n", 7), 7);
  close(fds[1]);
  dup2(fds[0], 0);
  close(fds[0]);
  const char *name = cpp_read_main_file(pfile, "");
  dup2(saved, 0);
  close(saved);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string((const char *)pfile->buffer->buf, (std::size_t)(pfile->buffer->rlimit - pfile->buffer->buf)),
            "int x;\n");
}

// A missing default pre-include is forgotten silently, again and again,
// and leaves the file table's counts as they were.
TEST_F(Files, MissingDefaultInclude) {
  chains();
  write("sys/present.h", "p\n");
  main_file();
  std::size_t before = htab_elements(pfile->file_hash);
  for (int i = 0; i < 3; i++)
    EXPECT_FALSE(cpp_push_default_include(pfile, "absent.h"));
  EXPECT_EQ(htab_elements(pfile->file_hash), before);
  EXPECT_TRUE(cpp_push_default_include(pfile, "present.h"));
  EXPECT_EQ(htab_elements(pfile->file_hash), before + 1);
  EXPECT_TRUE(messages.empty()) << joined();
}

TEST_F(Files, NullStartDirectory) {
  main_file();
  _cpp_file *f = _cpp_find_file(pfile, "x.h", nullptr, false, 0, false, 0);
  EXPECT_TRUE(_cpp_find_failed(f));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].level, CPP_DL_ICE);
  EXPECT_EQ(messages[0].text, "NULL directory in find_file");
}

TEST_F(Files, ImportAndOnceOnly) {
  chains();
  write("a/i.h", "import me\n");
  write("a/copy1.h", "same\n");
  write("a/copy2.h", "same\n");
  struct utimbuf t = {1000000, 1000000};
  utime(path("a/copy1.h").c_str(), &t);
  utime(path("a/copy2.h").c_str(), &t);
  main_file();
  EXPECT_EQ(include("i.h", 0, IT_IMPORT), "a/i.h");
  pop();
  EXPECT_EQ(include("i.h", 0, IT_IMPORT), "");
  EXPECT_EQ(include("i.h", 0), "");

  // The once pragma on one copy: an identical file with the same time and
  // size is the same header.
  ASSERT_EQ(include("copy1.h", 0), "a/copy1.h");
  _cpp_mark_file_once_only(pfile, pfile->buffer->file);
  pop();
  EXPECT_EQ(include("copy2.h", 0), "");
  // A different time makes it another header.
  write("a/copy3.h", "same\n");
  EXPECT_EQ(include("copy3.h", 0), "a/copy3.h");
}

TEST_F(Files, Pch) {
  chains();
  cpp_get_callbacks(pfile)->valid_pch = valid_pch;
  cpp_get_callbacks(pfile)->read_pch = read_pch;
  write("a/p.h", "p\n");
  write("a/p.h.xph", "XPHVALID rest");
  write("a/q.h", "q\n");
  mkdir(path("a/q.h.xph").c_str(), 0755);
  write("a/q.h.xph/1-bad", "nope");
  write("a/q.h.xph/2-good", "XPHVALID");
  write("a/r.h", "r\n");
  mkdir(path("a/r.h.xph").c_str(), 0755);
  write("a/r.h.xph/bad1", "nope");
  write("a/r.h.xph/bad2", "nope too");
  main_file();
  EXPECT_EQ(include("p.h", 0), "");
  ASSERT_EQ(pch_reads.size(), 1u);
  EXPECT_EQ(pch_reads[0], path("a/p.h.xph") + " " + path("a/p.h"));
  // Only the first include of the main file is probed.
  EXPECT_EQ(include("q.h", 0), "a/q.h");
  EXPECT_EQ(pch_reads.size(), 1u);
  EXPECT_EQ(messages.size(), 0u) << joined();
}

TEST_F(Files, PchDirectoryChoices) {
  chains();
  cpp_get_callbacks(pfile)->valid_pch = valid_pch;
  cpp_get_callbacks(pfile)->read_pch = read_pch;
  write("a/q.h", "q\n");
  mkdir(path("a/q.h.xph").c_str(), 0755);
  write("a/q.h.xph/1-bad", "nope");
  write("a/q.h.xph/2-good", "XPHVALID");
  main_file();
  EXPECT_EQ(include("q.h", 0), "");
  ASSERT_EQ(pch_reads.size(), 1u);
  EXPECT_EQ(pch_reads[0], path("a/q.h.xph/2-good") + " " + path("a/q.h"));
}

TEST_F(Files, PchOnlyInvalidCandidates) {
  chains();
  cpp_get_callbacks(pfile)->valid_pch = valid_pch;
  mkdir(path("a/r.h.xph").c_str(), 0755);
  write("a/r.h.xph/bad1", "nope");
  write("a/r.h.xph/bad2", "nope too");
  main_file();
  // The candidate beside a/r.h, but no r.h anywhere: both errors once the
  // chain is exhausted, then the missing file.
  EXPECT_EQ(include("r.h", 0), "");
  EXPECT_EQ(joined(),
            "3:one or more PCH files were found, but they were invalid\n"
            "3:use -Winvalid-pch for more information\n"
            "6:r.h: No such file or directory\n");
  pop();
  cpp_clear_file_cache(pfile);
  main_file();
  messages.clear();
  cpp_get_options(pfile)->warn_invalid_pch = true;
  include("r.h", 0);
  EXPECT_EQ(messages.size(), 2u) << joined();
}

std::vector<unsigned char> saved_list(cpp_reader *pfile) {
  char *text = nullptr;
  std::size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  EXPECT_TRUE(_cpp_save_file_entries(pfile, f));
  std::fclose(f);
  std::vector<unsigned char> out(text, text + size);
  std::free(text);
  return out;
}

FILE *file_of(const std::vector<unsigned char> &bytes) {
  FILE *f = std::tmpfile();
  if (!bytes.empty())
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

TEST_F(Files, SavedFileList) {
  chains();
  // Nothing stacked yet: a head alone.
  std::vector<unsigned char> empty = saved_list(pfile);
  ASSERT_EQ(empty.size(), 16u);
  EXPECT_EQ(empty, std::vector<unsigned char>(16, 0));

  write("a/one.h", "one\n");
  write("a/two.h", "two!\n");
  main_file();
  include("one.h", 0, IT_IMPORT);
  pop();
  include("two.h", 0);
  std::vector<unsigned char> list = saved_list(pfile);
  ASSERT_EQ(list.size(), 16u + 3 * 32);
  std::uint64_t count;
  std::memcpy(&count, list.data(), 8);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(list[8], 1);  // an import is once-only
  for (std::size_t i = 1; i < 3; i++)
    EXPECT_LT(std::memcmp(&list[16 + 32 * (i - 1)], &list[16 + 32 * i], 32), 0);

  // A new reader with that list refuses an import of a file of the same
  // size and digest, wherever it lies.
  cpp_destroy(pfile);
  pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);
  cpp_get_callbacks(pfile)->diagnostic = record;
  FILE *f = file_of(list);
  ASSERT_TRUE(_cpp_read_file_entries(pfile, f));
  std::fclose(f);
  write("b/same-as-one.h", "one\n");
  write("b/other.h", "other\n");
  chains();
  main_file("m/second.c");
  EXPECT_EQ(include("same-as-one.h", 0, IT_IMPORT), "");
  EXPECT_EQ(include("other.h", 0, IT_IMPORT), "b/other.h");
  pop();
  // An include of a once-only entry's copy is refused and marked as well.
  EXPECT_EQ(include("same-as-one.h", 0), "");

  // Empty the process-wide list again for the other tests.
  f = file_of(empty);
  ASSERT_TRUE(_cpp_read_file_entries(pfile, f));
  std::fclose(f);
}

TEST_F(Files, SavedFileListRefusals) {
  std::vector<unsigned char> head(16, 0);
  std::uint64_t one = 1;
  std::memcpy(head.data(), &one, 8);
  std::vector<unsigned char> entry(32, 0x11);
  std::vector<unsigned char> good = head;
  good.insert(good.end(), entry.begin(), entry.end());
  FILE *f = file_of(good);
  ASSERT_TRUE(_cpp_read_file_entries(pfile, f));
  std::fclose(f);

  std::vector<std::vector<unsigned char>> bad;
  bad.push_back(std::vector<unsigned char>(10, 0));  // a cut head
  bad.push_back(head);                               // the entry is missing
  for (std::uint64_t huge : {(std::uint64_t)2, UINT64_MAX, UINT64_MAX / 32 + 1, (std::uint64_t)1 << 59}) {
    std::vector<unsigned char> v = good;
    std::memcpy(v.data(), &huge, 8);
    bad.push_back(v);
  }
  for (auto &bytes : bad) {
    f = file_of(bytes);
    EXPECT_FALSE(_cpp_read_file_entries(pfile, f));
    std::fclose(f);
  }
  // The list read first is still the one in force.
  std::vector<unsigned char> empty(16, 0);
  f = file_of(empty);
  ASSERT_TRUE(_cpp_read_file_entries(pfile, f));
  std::fclose(f);
}

TEST_F(Files, CompareFileDate) {
  chains();
  write("a/new.h", "n\n");
  main_file();
  _cpp_get_file_stat(cpp_get_file(pfile->buffer))->st_mtime = 1000;
  EXPECT_EQ(_cpp_compare_file_date(pfile, "new.h", 0), 1);
  EXPECT_EQ(_cpp_compare_file_date(pfile, "absent.h", 0), -1);
}

}  // namespace
