// Macro expansion through the library's own entry points: the test-only
// token budget against invocations nested in arguments, arguments long
// enough to outgrow every kept array size, and forgetting every macro and
// assertion at once.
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

std::vector<std::string> messages;

bool record(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *msgid,
            va_list *ap) {
  messages.push_back(kit_format_message(msgid, ap));
  return true;
}

struct Macros : ::testing::Test {
  line_maps maps;
  cpp_reader *pfile = nullptr;
  std::string path;

  void SetUp() override {
    linemap_init(&maps, BUILTINS_LOCATION);
    line_table = &maps;
    pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);
    cpp_get_callbacks(pfile)->diagnostic = record;
    messages.clear();
  }
  void TearDown() override {
    cpp_destroy(pfile);
    std::remove(path.c_str());
    line_table = nullptr;
    _cpp_macro_token_budget = 0;
  }
  // Reads text as the main file; the spelling of every token but padding,
  // one blank between tokens.
  std::string run(const std::string &text, unsigned long *ntokens = nullptr) {
    path = kit_write_temp_file("xol-macro", text);
    cpp_post_options(pfile);
    cpp_init_iconv(pfile);
    EXPECT_NE(cpp_read_main_file(pfile, path.c_str()), nullptr);
    cpp_init_special_builtins(pfile);
    std::string out;
    unsigned long n = 0;
    for (;;) {
      const cpp_token *t = cpp_get_token(pfile);
      if (t->type == CPP_EOF)
        break;
      if (t->type == CPP_PADDING)
        continue;
      ++n;
      if (ntokens == nullptr) {
        if (!out.empty())
          out += ' ';
        out += (const char *)cpp_token_as_text(pfile, t);
      }
    }
    if (ntokens != nullptr)
      *ntokens = n;
    return out;
  }
};

// A body holding a chain of unclosed invocations, invoked nested: every
// level is entered before the innermost is replaced, and each replacement
// doubles its argument, so 40 levels would make 2^40 tokens.
std::string doubling_nest(unsigned levels) {
  std::string text = "#define F(x) x F(F(F(x F(F(F(F(\n";
  for (unsigned i = 0; i < levels; ++i)
    text += "F(";
  text += "1";
  for (unsigned i = 0; i < levels; ++i)
    text += ")";
  return text + "\n";
}

TEST_F(Macros, BudgetStopsDoublingThroughNestedArguments) {
  _cpp_macro_token_budget = 1ul << 16;
  unsigned long n = 0;
  run(doubling_nest(40), &n);
  EXPECT_EQ(messages, std::vector<std::string>{"macro expansion exceeds the token budget"});
  // Past the budget each level adds its written tokens, not a factor.
  EXPECT_LT(n, 4ul << 16);
}

TEST_F(Macros, WithoutBudgetNestedArgumentsExpandFully) {
  unsigned long n = 0;
  run(doubling_nest(8), &n);
  EXPECT_TRUE(messages.empty());
  // Each level: its argument twice, then the body's 7 painted names and
  // parentheses (14 tokens, the second x not expanded again).
  unsigned long expect = 1;
  for (int i = 0; i < 8; ++i)
    expect = 2 * expect + 14;
  EXPECT_EQ(n, expect);
}

// An argument of 70,000 tokens passes through every size of the argument
// arrays, the kept sizes and the larger ones: written (collected from an
// expansion), pre-expanded as itself (numbers) and pre-expanded for real
// (M at its end).  The second line gets arrays the first gave back.
TEST_F(Macros, LongArgumentsKeepTheirTokensThroughEveryArraySize) {
  std::string arg, want;
  for (int i = 0; i < 70000; ++i) {
    arg += " " + std::to_string(i);
    want += std::to_string(i) + " ";
  }
  want += "end";
  std::string line = "FWD(" + arg + " M) ID(" + arg + ")\n";
  std::string out = run("#define ID(x) x\n#define FWD(x) ID(x)\n#define M end\n" + line + line);
  EXPECT_EQ(out, want + arg + " " + want + arg);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Macros, UndefAllForgetsMacrosAssertionsAndPoison) {
  EXPECT_EQ(run("#define X 1\n#define F(a) a\n#assert machine(vax)\n#pragma XOL poison P\nX F(2) __LINE__\n"), "1 2 5");
  cpp_undef_all(pfile);
  for (const char *name : {"X", "F", "machine", "P", "__LINE__"}) {
    cpp_hashnode *node = cpp_lookup(pfile, (const unsigned char *)name, (unsigned int)std::strlen(name));
    EXPECT_EQ(node->type, (unsigned)NT_VOID) << name;
    EXPECT_EQ(node->value.macro, nullptr) << name;
    EXPECT_EQ(node->flags & (NF_POISONED | NF_DISABLED | NF_USED), 0u) << name;
  }
  // Directive names keep their marks.
  EXPECT_TRUE(cpp_lookup(pfile, (const unsigned char *)"define", 6)->is_directive);
  EXPECT_EQ(messages, std::vector<std::string>{"#assert is a deprecated XOL extension"});
}

}  // namespace
