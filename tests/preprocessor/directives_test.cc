// Directives through the library's own entry points: the suggestion's
// fix-it for a misspelt name, #undef from text, and the first use of a
// name tested by #ifdef.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/input.h"
#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "tests/preprocessor/reader-kit.h"

namespace {

// A replacement text and the columns it covers; next_column is one past the last column replaced.
struct fixit {
  std::string text;
  int start_column, next_column;
};
// The callbacks are plain functions with no pointer to the fixture, so they leave their results in
// globals, which SetUp empties before each test.
std::vector<std::string> messages;
std::vector<fixit> fixits;

bool record(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *richloc, const char *msgid,
            va_list *ap) {
  messages.push_back(kit_format_message(msgid, ap));
  for (unsigned i = 0; i < richloc->get_num_fixit_hints(); i++) {
    const fixit_hint *h = richloc->get_fixit_hint((int)i);
    fixits.push_back(
        {h->get_string(), expand_location(h->get_start_loc()).column, expand_location(h->get_next_loc()).column});
  }
  return true;
}

// Answers for one misspelling only and ignores the candidates, so any other unknown directive is
// reported without a suggestion.
const char *suggest(cpp_reader *, const char *goal, const char *const *) {
  return std::strcmp(goal, "defien") == 0 ? "define" : nullptr;
}

std::vector<std::string> hooks;
void on_undef(cpp_reader *, location_t, cpp_hashnode *node) {
  hooks.push_back(std::string("undef ") + (const char *)NODE_NAME(node));
}
void on_used_undef(cpp_reader *, location_t, cpp_hashnode *node) {
  hooks.push_back(std::string("used_undef ") + (const char *)NODE_NAME(node));
}

struct Directives : ::testing::Test {
  line_maps maps;
  cpp_reader *pfile = nullptr;
  std::string path;

  // The global line_table has to point at this fixture's maps while a test runs, because record()
  // expands locations to columns through it.
  void SetUp() override {
    linemap_init(&maps, BUILTINS_LOCATION);
    line_table = &maps;
    pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);
    cpp_callbacks *cb = cpp_get_callbacks(pfile);
    cb->diagnostic = record;
    cb->get_suggestion = suggest;
    cb->undef = on_undef;
    cb->used_undef = on_used_undef;
    messages.clear();
    fixits.clear();
    hooks.clear();
  }
  void TearDown() override {
    cpp_destroy(pfile);
    std::remove(path.c_str());
    line_table = nullptr;
  }
  // Preprocesses TEXT as a main file. Options are completed and the converters set up before the
  // file is read, and the tokens are then drained to the end because directives are handled only
  // as the lexer reaches them.
  void run(const char *text) {
    path = kit_write_temp_file("xol-directives", text);
    ASSERT_FALSE(path.empty());
    cpp_post_options(pfile);
    cpp_init_iconv(pfile);
    ASSERT_NE(cpp_read_main_file(pfile, path.c_str()), nullptr);
    while (cpp_get_token(pfile)->type != CPP_EOF)
      ;
  }
};

TEST_F(Directives, SuggestionReplacesTheName) {
  run("  #defien X\n#foo\n");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "invalid preprocessing directive #defien; did you mean #define?");
  EXPECT_EQ(messages[1], "invalid preprocessing directive #foo");
  ASSERT_EQ(fixits.size(), 1u);
  EXPECT_EQ(fixits[0].text, "define");
  // After two spaces the # is in column 3, so the name starts in column 4; its six letters put the
  // next column at 10.
  EXPECT_EQ(fixits[0].start_column, 4);
  EXPECT_EQ(fixits[0].next_column, 10);
}

TEST_F(Directives, UndefFromTextAndFirstUse) {
  run("#ifdef NOPE\n#endif\n#ifndef NOPE\n#endif\n");
  // The first test of the name tells the host; the second does not.
  EXPECT_EQ(hooks, std::vector<std::string>{"used_undef NOPE"});
  // GONE was never defined, yet the undef hook is still called for it.
  cpp_undef(pfile, "GONE");
  EXPECT_EQ(hooks.back(), "undef GONE");
  EXPECT_TRUE(messages.empty());
}

}  // namespace
