// Two readers alive in one process: the depth limits report once per
// nest, and what one reader has reported never silences the other.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/input.h"
#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "tests/preprocessor/reader-kit.h"

namespace {

// Each message with the reader that gave it.
struct message {
  const cpp_reader *reader;
  std::string text;
};
std::vector<message> messages;

bool record(cpp_reader *reader, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *msgid,
            va_list *ap) {
  messages.push_back({reader, kit_format_message(msgid, ap)});
  return true;
}

struct one_reader {
  line_maps maps{};
  cpp_reader *pfile = nullptr;
  std::string path;

  one_reader() {
    linemap_init(&maps, BUILTINS_LOCATION);
    pfile = cpp_create_reader(CLK_ZUBC17, nullptr, &maps);
    cpp_get_callbacks(pfile)->diagnostic = record;
    // A pragma whose line is macro-expanded: _Pragma in it runs nested.
    cpp_register_deferred_pragma(pfile, nullptr, "deep", 1, true, false);
  }
  ~one_reader() {
    line_table = &maps;
    cpp_destroy(pfile);
    line_table = nullptr;
    if (!path.empty())
      std::remove(path.c_str());
  }
  // Reads text as the main file to its end; the texts of the messages,
  // all of which this reader gave.
  std::vector<std::string> run(const std::string &text) {
    line_table = &maps;
    messages.clear();
    path = kit_write_temp_file("xol-reader-state", text);
    cpp_post_options(pfile);
    cpp_init_iconv(pfile);
    EXPECT_NE(cpp_read_main_file(pfile, path.c_str()), nullptr);
    cpp_init_special_builtins(pfile);
    while (cpp_get_token(pfile)->type != CPP_EOF) {
    }
    line_table = nullptr;
    std::vector<std::string> texts;
    for (const message &m : messages) {
      EXPECT_EQ(m.reader, pfile) << m.text;
      texts.push_back(m.text);
    }
    return texts;
  }
};

// Each limit is met twice in one text: nests entered one after the other
// report each, the branches of one nest only once.
std::string pragma_chain(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i)
    text += "#define A" + std::to_string(i) + " _Pragma(\"deep A" + std::to_string(i + 1) + "\")\n";
  return text + "A0\nA0\n";
}

std::string argument_nest(int levels) {
  std::string nest;
  for (int i = 0; i < levels; ++i)
    nest += "f(";
  nest += "1" + std::string(levels, ')') + "\n";
  return "#define f(x) x\n" + nest + nest;
}

struct limit_case {
  const char *what;
  std::string text;
  std::vector<std::string> want;
};

TEST(ReaderState, DepthReportsBelongToEachReader) {
  const std::string args = "macro arguments nested too deeply";
  const std::string include = "#include nested too deeply";
  const limit_case cases[] = {
      {"_Pragma in _Pragma", pragma_chain(1100), {args, args}},
      {"argument in argument", argument_nest(1100), {args, args}},
      // The file including itself at two places: the first report ends
      // every later include of the reader, so the run ends at once.
      {"file including itself twice", "#include __FILE__\n#include __FILE__\n", {include}},
  };
  for (const limit_case &c : cases) {
    one_reader first, second;
    EXPECT_EQ(first.run(c.text), c.want) << c.what;
    EXPECT_EQ(second.run(c.text), c.want) << c.what;
  }
}

}  // namespace
