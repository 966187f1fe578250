// The line reader, the tokeniser, the token layer and token spelling: line
// notes, text at the edge of readable memory, token runs and look-ahead,
// fall-through comments, the paste rule and the spelling of odd names.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "support/xmalloc.h"
#include "tests/preprocessor/reader-kit.h"

namespace {

std::vector<std::string> messages;

bool record(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *msgid, va_list *ap) {
  messages.push_back(kit_format_message(msgid, ap));
  return true;
}

struct Lex : ::testing::Test {
  line_maps *maps = nullptr;
  cpp_reader *pfile = nullptr;

  // A fresh reader on fresh line maps; the previous ones go.
  cpp_reader *make(c_lang lang = CLK_ZUBC17) {
    reset();
    maps = new line_maps();
    linemap_init(maps, BUILTINS_LOCATION);
    maps->default_range_bits = 5;
    pfile = cpp_create_reader(lang, nullptr, maps);
    cpp_get_callbacks(pfile)->diagnostic = record;
    messages.clear();
    return pfile;
  }
  void post() { cpp_post_options(pfile); }
  // TEXT (ending in a newline) as the main file's pushed buffer; the text
  // must outlive the reader.
  void push(const unsigned char *text, std::size_t len_with_newline) {
    _cpp_do_file_change(pfile, LC_ENTER, "t.c", 1, 0);
    cpp_push_buffer(pfile, text, len_with_newline - 1, 0);
  }
  void push(std::string *text) { push((const unsigned char *)text->data(), text->size()); }
  void reset() {
    if (pfile)
      cpp_destroy(pfile);
    pfile = nullptr;
    delete maps;
    maps = nullptr;
  }
  void TearDown() override { reset(); }
  std::string spell(const cpp_token *t) {
    unsigned char *s = cpp_token_as_text(pfile, t);
    return std::string((const char *)s);
  }
  // Every token to the end, spelled, through the token layer.
  std::vector<std::string> all() {
    std::vector<std::string> out;
    for (;;) {
      const cpp_token *t = _cpp_lex_token(pfile);
      if (t->type == CPP_EOF)
        return out;
      out.push_back(spell(t));
    }
  }
};

// The notes of one cleaned line: offset from the line start and type.
struct note_case {
  const char *text;
  bool trigraphs;
  const char *clean;  // the logical line without its newline
  std::vector<std::pair<int, unsigned>> notes;
};

TEST_F(Lex, LineNotesPerCase) {
  const note_case cases[] = {
      {"a ?\?/\nb\n", true, "a b", {{2, '/'}, {2, '\\'}}},
      {"a ?\?/\nb\n", false, "a ?\?/", {{2, '/'}}},
      {"a\\\nb\n", false, "ab", {{1, '\\'}}},
      {"a\\ \t\nb\n", false, "ab", {{1, ' '}}},
      {"a\\\r\nb\n", false, "ab", {{1, '\\'}}},
      {"x?\?=y?\?(\n", true, "x#y[", {{1, '='}, {3, '('}}},
      {"x??\?=\n", true, "x?#", {{2, '='}}},
      {"a\\\\\nb\n", false, "a\\b", {{2, '\\'}}},
      {"a\\b\n", false, "a\\b", {}},
      {"plain\n", false, "plain", {}},
  };
  for (const note_case &c : cases) {
    make();
    cpp_get_options(pfile)->trigraphs = c.trigraphs;
    post();
    std::string text = c.text;
    push(&text);
    _cpp_clean_line(pfile);
    cpp_buffer *b = pfile->buffer;
    const unsigned char *nl = (const unsigned char *)std::strchr((const char *)b->line_base, '\n');
    EXPECT_EQ(std::string((const char *)b->line_base, (std::size_t)(nl - b->line_base)), c.clean) << c.text;
    ASSERT_EQ(b->notes_used, c.notes.size() + 1) << c.text;
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      EXPECT_EQ(b->notes[i].pos - b->line_base, c.notes[i].first) << c.text << " note " << i;
      EXPECT_EQ(b->notes[i].type, c.notes[i].second) << c.text << " note " << i;
    }
    EXPECT_EQ(b->notes[c.notes.size()].type, (unsigned)'\n');
    reset();
  }
}

// Clean text is never written to: a read-only mapping lexes.
TEST_F(Lex, CleanTextInReadOnlyMemory) {
  long page = sysconf(_SC_PAGESIZE);
  void *m = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  const char text[] = "int a = b + 1; /* c */ \"s\" 'x' R\"(r)\" // d\nnext line\n";
  std::memcpy(m, text, sizeof text - 1);
  ASSERT_EQ(mprotect(m, page, PROT_READ), 0);
  make(CLK_ZUBCXX17);
  post();
  push((const unsigned char *)m, sizeof text - 1);
  std::vector<std::string> toks = all();
  EXPECT_EQ(toks.size(), 12u);
  reset();
  munmap(m, page);
}

// Text ending at a page followed by an inaccessible page: nothing past the
// final newline is read, whatever ends the text.
TEST_F(Lex, TextEndingAtAPageBoundary) {
  long page = sysconf(_SC_PAGESIZE);
  const char *endings[] = {"a\n",    "x ?\?/\n",  "y \\\n", "/* open\n", "\"open\n", "R\"d(open\n", "'\n",
                           "0x1e\n", "a\\u00e\n", "<::\n",  "...\n",     "a ?\?=\n", "a %:\n",      "\\U0001\n"};
  for (const char *e : endings) {
    char *m = (char *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    ASSERT_EQ(mprotect(m + page, page, PROT_NONE), 0);
    std::size_t n = std::strlen(e);
    char *start = m + page - n;
    std::memcpy(start, e, n);
    make(CLK_ZUBCXX17);
    cpp_get_options(pfile)->trigraphs = 1;
    post();
    push((const unsigned char *)start, n);
    SCOPED_TRACE(e);
    all();
    reset();
    munmap(m, 2 * page);
  }
}

// Names of every length up to past two blocks, ending in each kind of byte
// that stops a name, in ordinary text and against an inaccessible page: the
// name is whole, and its node's hash is the table's hash of its spelling.
TEST_F(Lex, NamesOfEveryLengthAndTheirHash) {
  const char letters[] = "aZ_9yQ0z_Az19_bY";
  const char *stops[] = {" ", "\n", "@", "`", "[", "{", "/", ":", "\x80", "\xff", "\x01", "$"};
  long page = sysconf(_SC_PAGESIZE);
  char *m = (char *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  ASSERT_EQ(mprotect(m + page, page, PROT_NONE), 0);
  for (std::size_t len = 1; len <= 40; len++) {
    std::string name = "n";
    while (name.size() < len)
      name += letters[name.size() % (sizeof letters - 1)];
    for (const char *stop : stops) {
      for (bool at_edge : {false, true}) {
        std::string text = name + stop + (std::strcmp(stop, "\n") == 0 ? "" : "\n");
        SCOPED_TRACE(text + (at_edge ? " at the page's end" : ""));
        char *start = m + page - text.size();
        std::memcpy(start, text.data(), text.size());
        std::string copy = text;
        make();
        cpp_get_options(pfile)->dollars_in_ident = 0;
        post();
        if (at_edge)
          push((const unsigned char *)start, text.size());
        else
          push(&copy);
        const cpp_token *t = _cpp_lex_token(pfile);
        ASSERT_EQ(t->type, CPP_NAME);
        const cpp_hashnode *node = t->val.node.node;
        EXPECT_EQ(std::string((const char *)NODE_NAME(node), NODE_LEN(node)), name);
        EXPECT_EQ(node->ident.hash_value, ht_calc_hash((const unsigned char *)name.data(), name.size()));
        reset();
      }
    }
  }
  munmap(m, 2 * page);
}

TEST_F(Lex, EofRepeatsAfterTheEnd) {
  make();
  post();
  std::string text = "a\nb\n";
  push(&text);
  EXPECT_EQ(all().size(), 2u);
  for (int i = 0; i < 3; ++i) {
    const cpp_token *t = _cpp_lex_token(pfile);
    EXPECT_EQ(t->type, CPP_EOF);
    EXPECT_TRUE(t->flags & TF_LINE_START);
    EXPECT_EQ(SOURCE_LINE(LINEMAPS_LAST_ORDINARY_MAP(maps), t->src_loc), 2u);
  }
  EXPECT_EQ(pfile->buffer, nullptr);
}

// 600 tokens on one line run over three runs; look-ahead crosses them.
TEST_F(Lex, TokenRunsAndLookAhead) {
  make();
  post();
  std::string text;
  for (int i = 0; i < 600; ++i)
    text += "t" + std::to_string(i) + " ";
  text += "\n";
  push(&text);
  const cpp_token *peeked = cpp_peek_token(pfile, 300);
  EXPECT_EQ(spell(peeked), "t300");
  EXPECT_EQ(pfile->lookaheads, 301u);
  for (int i = 0; i < 600; ++i) {
    const cpp_token *t = _cpp_lex_token(pfile);
    ASSERT_EQ(spell(t), "t" + std::to_string(i));
  }
  EXPECT_EQ(_cpp_lex_token(pfile)->type, CPP_EOF);
  EXPECT_NE(pfile->base_run.next, nullptr);
  EXPECT_NE(pfile->base_run.next->next, nullptr);
}

// A temporary token taken with look-ahead pending at a run's end moves the
// look-ahead into the next run, in order.
TEST_F(Lex, TempTokenAtARunEnd) {
  make();
  post();
  std::string text;
  for (int i = 0; i < 260; ++i)
    text += "t" + std::to_string(i) + " ";
  text += "\n";
  push(&text);
  for (unsigned i = 0; i < TOKENRUN_SIZE - 2; ++i)
    _cpp_lex_token(pfile);
  // Two of the run's slots are left; four tokens are looked at.
  EXPECT_EQ(spell(cpp_peek_token(pfile, 3)), "t251");
  cpp_token *temp = _cpp_temp_token(pfile);
  temp->type = CPP_COMMA;
  temp->flags = 0;
  for (int i = 248; i < 260; ++i)
    ASSERT_EQ(spell(_cpp_lex_token(pfile)), "t" + std::to_string(i));
}

TEST_F(Lex, EquivalenceAndValueIndex) {
  make();
  post();
  cpp_token a{}, b{};
  a.type = b.type = CPP_PASTE;
  a.val.token_no = 1;
  b.val.token_no = 2;
  EXPECT_FALSE(_cpp_equiv_tokens(&a, &b));
  b.val.token_no = 1;
  EXPECT_TRUE(_cpp_equiv_tokens(&a, &b));
  b.flags = TF_DIGRAPH;
  EXPECT_FALSE(_cpp_equiv_tokens(&a, &b));
  a.type = b.type = CPP_NUMBER;
  a.flags = b.flags = 0;
  a.val.str = {2, (const unsigned char *)"12"};
  b.val.str = {2, (const unsigned char *)"13"};
  EXPECT_FALSE(_cpp_equiv_tokens(&a, &b));
  b.val.str = {2, (const unsigned char *)"12"};
  EXPECT_TRUE(_cpp_equiv_tokens(&a, &b));
  a.type = b.type = CPP_NAME;
  a.val.node.node = a.val.node.spelling = cpp_lookup(pfile, (const unsigned char *)"x", 1);
  b.val.node.node = a.val.node.node;
  b.val.node.spelling = cpp_lookup(pfile, (const unsigned char *)"y", 1);
  EXPECT_FALSE(_cpp_equiv_tokens(&a, &b));

  const struct {
    cpp_ttype type;
    cpp_token_fld_kind kind;
  } kinds[] = {{CPP_NAME, CPP_TOKEN_FLD_NODE},        {CPP_AT_NAME, CPP_TOKEN_FLD_NODE},
               {CPP_STRING, CPP_TOKEN_FLD_STR},       {CPP_COMMENT, CPP_TOKEN_FLD_STR},
               {CPP_PASTE, CPP_TOKEN_FLD_TOKEN_NO},   {CPP_PLUS, CPP_TOKEN_FLD_NONE},
               {CPP_MACRO_ARG, CPP_TOKEN_FLD_ARG_NO}, {CPP_PADDING, CPP_TOKEN_FLD_SOURCE},
               {CPP_PRAGMA, CPP_TOKEN_FLD_PRAGMA},    {CPP_EOF, CPP_TOKEN_FLD_NONE}};
  for (const auto &k : kinds) {
    cpp_token t{};
    t.type = k.type;
    EXPECT_EQ(cpp_token_val_index(&t), k.kind) << k.type;
  }
}

TEST_F(Lex, TypeNames) {
  EXPECT_STREQ(cpp_type2name(CPP_OPEN_SQUARE, 0), "[");
  EXPECT_STREQ(cpp_type2name(CPP_OPEN_SQUARE, TF_DIGRAPH), "<:");
  EXPECT_STREQ(cpp_type2name(CPP_PASTE, TF_DIGRAPH), "%:%:");
  EXPECT_STREQ(cpp_type2name(CPP_AND_AND, TF_NAMED_OPERATOR), "and");
  EXPECT_STREQ(cpp_type2name(CPP_NAME, 0), "NAME");
  EXPECT_STREQ(cpp_type2name(CPP_PADDING, 0), "PADDING");
}

// Tokens of TEXT through the lexer, spelled without forstring.
TEST_F(Lex, SpellingLengthAndUcns) {
  make(CLK_ZUBC99);
  post();
  std::string text = "\\u00e9x and\n";
  push(&text);
  const cpp_token *t = _cpp_lex_token(pfile);
  EXPECT_EQ(NODE_LEN(t->val.node.node), 3u);
  EXPECT_EQ(std::string((const char *)NODE_NAME(t->val.node.node)), "\xc3\xa9x");
  EXPECT_EQ(cpp_token_len(t), 30u);
  unsigned char buf[64];
  EXPECT_EQ(std::string((char *)buf, (char *)cpp_spell_token(pfile, t, buf, false)), "\\U000000e9x");
  EXPECT_EQ(std::string((char *)buf, (char *)cpp_spell_token(pfile, t, buf, true)), "\\u00e9x");

  // A UCN that cannot be converted leaves a node shorter than the
  // spelling; the length bound still holds for both spellings.
  text = "\\uD800\\u00e9\\u00e9\\u00e9\n";
  make(CLK_ZUBC99);
  post();
  push(&text);
  t = _cpp_lex_token(pfile);
  ASSERT_EQ(t->type, CPP_NAME);
  std::vector<unsigned char> big(cpp_token_len(t) + 1);
  EXPECT_LE(cpp_spell_token(pfile, t, big.data(), true) - big.data(), (long)cpp_token_len(t));
  EXPECT_LE(cpp_spell_token(pfile, t, big.data(), false) - big.data(), (long)cpp_token_len(t));

  // A name made by a host may hold any bytes: those that start no valid
  // sequence are written as they are, and a cut sequence reads no further.
  const unsigned char odd[] =
      "\xff\x80"
      "a\xc3\xa9\xe2\x82";
  cpp_hashnode *n = cpp_lookup(pfile, odd, sizeof odd - 1);
  unsigned char *end = _cpp_spell_ident_ucns(buf, n);
  EXPECT_EQ(std::string((char *)buf, (char *)end),
            "\xff\x80"
            "a\\U000000e9\xe2\x82");
}

// A named operator written with UCNs is spelled, for strings and pastes,
// as written: far longer than any operator, and bounded as a name is.
TEST_F(Lex, NamedOperatorsSpelledWithUcns) {
  static const struct {
    const char *text;
    cpp_ttype type;
  } cases[] = {
      {"o\\U00000072", CPP_OR_OR},
      {"an\\u0064", CPP_AND_AND},
      {"x\\u006fr_eq", CPP_XOR_EQ},
      {"b\\u0069t\\u0061nd", CPP_AND},
      {"n\\U0000006ft_\\u0065q", CPP_NOT_EQ},
      {"or", CPP_OR_OR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    make(CLK_CXX17);
    post();
    std::string text = std::string(c.text) + "\n";
    push(&text);
    const cpp_token *t = _cpp_lex_token(pfile);
    ASSERT_EQ(t->type, c.type);
    ASSERT_TRUE(t->flags & TF_NAMED_OPERATOR);
    std::vector<unsigned char> buf(cpp_token_len(t));
    unsigned char *end = cpp_spell_token(pfile, t, buf.data(), true);
    ASSERT_LE(end - buf.data(), (long)buf.size());
    EXPECT_EQ(std::string((char *)buf.data(), (char *)end), c.text);
    end = cpp_spell_token(pfile, t, buf.data(), false);
    ASSERT_LE(end - buf.data(), (long)buf.size());
    EXPECT_EQ(std::string((char *)buf.data(), (char *)end), cpp_type2name(c.type, TF_NAMED_OPERATOR));
  }
}

TEST_F(Lex, PaddingIsUnspellable) {
  make();
  post();
  cpp_token pad{};
  pad.type = CPP_PADDING;
  unsigned char buf[8];
  EXPECT_EQ(cpp_spell_token(pfile, &pad, buf, false), buf);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "unspellable token PADDING");
}

// The paste rule: token1's type, token2, and whether a blank is needed.
struct paste_case {
  const char *text;  // two tokens with nothing between them after lexing
  int want;
};

TEST_F(Lex, PasteAvoidance) {
  const paste_case cases[] = {
      {"+ =", 1}, {"<< =", 1}, {"> >", 1}, {"> =", 1}, {"< <", 1}, {"< %", 1},   {"< :", 1},     {"< ;", 0},
      {"+ +", 1}, {"+ -", 0},  {"- -", 1}, {"- >", 1}, {"/ /", 1}, {"/ *", 1},   {"% :", 1},     {"% >", 1},
      {"% %", 0}, {"& &", 1},  {"| |", 1}, {": :", 1}, {": >", 1}, {"-> *", 1},  {". .", 1},     {". %", 1},
      {". 1", 1}, {"# #", 1},  {"# %", 1}, {"a b", 1}, {"a 1", 1}, {"a 1.5", 1}, {"a 'c'", 1},   {"a \"s\"", 1},
      {"1 2", 1}, {"1 a", 1},  {"1 .", 1}, {"1 +", 1}, {"1 -", 1}, {"1 *", 0},   {"\"s\" x", 0}, {"~ ~", 0},
      {"( (", 0}, {"== =", 0}, {"! =", 1}, {"* =", 1}, {"? :", 0}, {"x <:", 0},  {"<: :", 0},    {"<% %", 0},
  };
  for (const paste_case &c : cases) {
    make(CLK_ZUBC17);
    post();
    std::string text = std::string(c.text) + "\n";
    push(&text);
    // Directly from the tokeniser: a # at the line start is no directive.
    const cpp_token *a = _cpp_lex_direct(pfile);
    const cpp_token *b = _cpp_lex_direct(pfile);
    EXPECT_EQ(cpp_avoid_paste(pfile, a, b) != 0, c.want != 0) << c.text;
    reset();
  }
  // Strings before names only with user literals; \ before a name.
  make(CLK_CXX11);
  post();
  std::string text = "\"s\" x \"s\" _y \\ z\n";
  push(&text);
  const cpp_token *s1 = _cpp_lex_token(pfile), *x = _cpp_lex_token(pfile), *s2 = _cpp_lex_token(pfile),
                  *y = _cpp_lex_token(pfile), *bs = _cpp_lex_token(pfile), *z = _cpp_lex_token(pfile);
  EXPECT_TRUE(cpp_avoid_paste(pfile, s1, x));
  EXPECT_TRUE(cpp_avoid_paste(pfile, s2, y));
  EXPECT_EQ(bs->type, CPP_OTHER);
  EXPECT_TRUE(cpp_avoid_paste(pfile, bs, z));
}

// The paste rule where the dialect decides: what the tokeniser would
// take in after a name, a number or a literal.
struct dialect_paste_case {
  c_lang lang;
  const char *text;  // two tokens, a blank between them
  int want;
};

TEST_F(Lex, PasteAvoidanceFollowsTheTokeniser) {
  const dialect_paste_case cases[] = {
      // A name takes a number or literal that starts with an identifier
      // character, not one that starts with a dot.
      {CLK_ZUBC17, "a 1.5", 1},
      {CLK_ZUBC17, "x1 1e+5", 1},
      {CLK_ZUBC17, "a 0x1p-3", 1},
      {CLK_ZUBC17, "a .5", 0},
      {CLK_ZUBC17, "a L\"w\"", 1},
      {CLK_ZUBC17, "a u8\"t\"", 1},
      {CLK_ZUBC17, "a U'c'", 1},
      {CLK_ZUBC17, "a u8R\"(r)\"", 1},
      {CLK_ZUBC17, "a +", 0},
      {CLK_ZUBC17, "a (", 0},
      {CLK_ZUBC17, "a \\", 0},
      // So does a number.
      {CLK_ZUBC17, ".5 L\"w\"", 1},
      {CLK_ZUBC17, "1 u8\"t\"", 1},
      {CLK_ZUBC17, "1 L'c'", 1},
      {CLK_ZUBC17, "1 ]", 0},
      {CLK_ZUBC17, "1 \\", 0},
      // A prefix and the quote after it start a literal, where the
      // dialect has that prefix.
      {CLK_ZUBC17, "L 'x", 1},
      {CLK_ZUBC17, "ab 'x", 0},
      {CLK_CXX98, "L 'x", 1},
      {CLK_CXX98, "u 'x", 0},
      {CLK_CXX11, "u 'x", 1},
      {CLK_CXX11, "L \"s\"_x", 1},
      {CLK_CXX11, "R \"s\"_x", 1},
      {CLK_CXX11, "LR \"s\"_x", 1},
      {CLK_CXX11, "u8R \"s\"_x", 1},
      {CLK_CXX11, "ab \"s\"_x", 0},
      {CLK_CXX11, "Lx \"s\"_x", 0},
      {CLK_CXX11, "u8L \"s\"_x", 0},
      {CLK_CXX11, "u8 'c'_y", 0},
      {CLK_CXX17, "u8 'c'_y", 1},
      // A literal takes a suffix in C++11: the whole name that starts
      // right after it, $ and UCNs included, going on with digits.
      {CLK_ZUBC17, "'c' F", 0},
      {CLK_CXX98, "'c' F", 0},
      {CLK_CXX11, "'c' F", 1},
      {CLK_CXX11, "L'c' _x", 1},
      {CLK_CXX11, "'c' and", 1},
      {CLK_CXX11, "'c' 1", 0},
      {CLK_CXX11, "'c' +", 0},
      {CLK_CXX11, "'c' $x", 1},
      {CLK_CXX11, "'c' \\u00e9", 1},
      {CLK_CXX11, "'c' \\U000000e9x", 1},
      {CLK_CXX98, "'c' \\u00e9", 0},
      {CLK_CXX11, "'c'_y \\u00e9", 1},
      {CLK_CXX11, "\"s\"_x $", 1},
      {CLK_CXX11, "'c'_y \\", 0},
      {CLK_CXX11, "\"s\" $x", 1},
      {CLK_CXX11, "'c' L\"w\"", 1},
      {CLK_CXX11, "'c'_y 1", 1},
      {CLK_CXX11, "\"s\"_x a", 1},
      {CLK_CXX11, "'c'_y +", 0},
      {CLK_CXX17, "u8'c' x", 1},
      // Digit separators: a number takes quotes that a digit, letter or
      // dot follows; quotes that end the literal hang on what comes next.
      {CLK_CXX11, "1 'c'", 0},
      {CLK_CXX14, "1 'c'", 1},
      {CLK_CXX14, "1 '.'", 1},
      {CLK_CXX14, "1 '\\n'", 0},
      {CLK_CXX14, "1 ''", 1},
      // .* and <:: in C++; <:: followed by : or > keeps the digraph.
      {CLK_ZUBC17, ". *", 0},
      {CLK_CXX98, ". *", 1},
      {CLK_CXX98, "<: :", 0},
      {CLK_CXX11, "<: :", 1},
      {CLK_CXX11, "<: ::", 0},
      {CLK_CXX11, "<: :>", 0},
      // <= and what starts with > read as <=> from C++2a on; the digraph
      // of ] does not.
      {CLK_ZUBC17, "<= >", 0},
      {CLK_CXX17, "<= >", 0},
      {CLK_ZUBCXX17, "<= >>", 0},
      {CLK_CXX2A, "<= >", 1},
      {CLK_ZUBCXX2A, "<= >", 1},
      {CLK_CXX2A, "<= >>", 1},
      {CLK_CXX2A, "<= >=", 1},
      {CLK_CXX2A, "<= >>=", 1},
      {CLK_CXX2A, "<= :>", 0},
      {CLK_CXX2A, "<= <", 0},
      {CLK_CXX2A, "< >", 0},
  };
  for (const dialect_paste_case &c : cases) {
    make(c.lang);
    post();
    std::string text = std::string(c.text) + "\n";
    push(&text);
    const cpp_token *a = _cpp_lex_direct(pfile);
    const cpp_token *b = _cpp_lex_direct(pfile);
    EXPECT_EQ(cpp_avoid_paste(pfile, a, b) != 0, c.want != 0) << c.lang << " " << c.text;
    EXPECT_EQ(_cpp_lex_direct(pfile)->type, CPP_EOF) << c.text << " is more than two tokens";
    reset();
  }
}

// Text the tokeniser never makes as other text, and the options that
// decide what a name or number takes in.
TEST_F(Lex, PasteAvoidanceBeforeOtherText) {
  make(CLK_ZUBC17);
  post();
  std::string text = "a 1\n";
  push(&text);
  const cpp_token *name = _cpp_lex_direct(pfile), *number = _cpp_lex_direct(pfile);
  struct {
    const char *other;
    int want;
  } cases[] = {
      {"\\u00e9", 1}, {"\\U000000e9", 1}, {"\\u00e", 0}, {"\\U0000e9", 0}, {"\\x", 0}, {"$", 1}, {"@", 0},
  };
  for (const auto &c : cases) {
    cpp_token other{};
    other.type = CPP_OTHER;
    other.val.str.text = (const unsigned char *)c.other;
    other.val.str.len = (unsigned int)std::strlen(c.other);
    EXPECT_EQ(cpp_avoid_paste(pfile, name, &other) != 0, c.want != 0) << "a " << c.other;
    EXPECT_EQ(cpp_avoid_paste(pfile, number, &other) != 0, c.want != 0) << "1 " << c.other;
    CPP_OPTION(pfile, dollars_in_ident) = 0;
    CPP_OPTION(pfile, extended_identifiers) = 0;
    EXPECT_FALSE(cpp_avoid_paste(pfile, name, &other)) << "a " << c.other << " without $ and UCNs in names";
    CPP_OPTION(pfile, dollars_in_ident) = 1;
    CPP_OPTION(pfile, extended_identifiers) = 1;
  }

  // A comment kept as a token starts with a slash.
  make(CLK_ZUBC17);
  post();
  pfile->state.save_comments = 1;
  text = "/ /**/\n";
  push(&text);
  const cpp_token *slash = _cpp_lex_direct(pfile), *comment = _cpp_lex_direct(pfile);
  ASSERT_EQ(comment->type, CPP_COMMENT);
  EXPECT_TRUE(cpp_avoid_paste(pfile, slash, comment));
}

// Comments whose content marks a fall-through, per level: the case after
// them has TF_FALLTHROUGH_BEFORE.  Answers worked out from the patterns.
struct fallthrough_case {
  int level;
  const char *content;
  bool block, line;  // the answer as /*content*/ and as //content
};

TEST_F(Lex, FallthroughComments) {
  const fallthrough_case cases[] = {
      {0, "fallthrough", false, false},
      {5, "FALLTHRU", false, false},
      {1, "anything at all", true, true},
      {1, "", true, true},
      {2, "falls through", true, true},
      {2, "we FALL-THRU here", true, true},
      {2, "xfallsthrough", true, true},
      {2, "fall   -- through", true, true},
      {2, "fall thr", false, false},
      {2, "fallen through", false, false},
      {3, "-fallthrough", true, true},
      {3, "@fallthrough@", true, true},
      {3, "@fallthrough", false, false},
      {3, "lint -fallthrough \t", true, true},
      {3, "lint -fallthrough x", false, false},
      {3, " -fallthrough", false, false},
      {3, "FALLTHRU", true, true},
      {3, "FALLTHROUGH", true, true},
      {3, "FALLS THROUGH", true, true},
      {3, "FALL THRU", true, true},
      {3, "FALL-THROUGH", true, true},
      {3, "FALLSTHROUGH", false, false},
      {3, " .!ELSE, FALLTHRU.! ", true, true},
      {3, "ELSE FALLTHRU", true, true},
      {3, "ELSE,FALLTHRU", false, false},
      {3, "INTENTIONALLY FALLTHRU", true, true},
      {3, "INTENTIONAL FALLTHRU", true, true},
      {3, "INTENTIONALLYFALLTHRU", false, false},
      {3, "Fallthrough", true, true},
      {3, "Fall through", true, true},
      {3, "Fall Through", true, true},
      {3, "Falls through", true, true},
      {3, "Fall-Thru", true, true},
      {3, "Fallthru", true, true},
      {3, "FallThrough", false, false},
      {3, "Intentionally fall through", true, true},
      {3, "Intentionally Fall through", true, true},
      {3, "Else, Fallthrough", true, true},
      {3, "fallthrough", true, true},
      {3, "fall through", true, true},
      {3, "falls through", true, true},
      {3, "fall-thru", true, true},
      {3, "else fallthrough", true, true},
      {3, "Else, fallthrough", true, true},
      {3, "intentionally fallthrough", true, true},
      {3, "Intentional fallthrough", true, true},
      {3, "fallthrough.", true, true},
      {3, "fallthrough!!", true, true},
      {3, "fallthrough - to the next", true, true},
      {3, "fallthrough-", true, true},
      {3, "fallthrough again", false, false},
      {3, "fallsthrough", false, false},
      {3, "fallthroughs", false, false},
      {3, "FallThru", false, false},
      {3, "fallthrough\n- x", false, false},
      {4, "FALLTHRU", true, true},
      {4, " \tFALLTHROUGH \t", true, true},
      {4, "FALL THRU", false, false},
      {4, "fallthrough", false, false},
      {4, "-fallthrough", true, true},
      {4, "FALLTHRU.", false, false},
  };
  for (const fallthrough_case &c : cases) {
    for (int form = 0; form < 2; ++form) {
      bool line_form = form == 1;
      if (line_form && std::strchr(c.content, '\n'))
        continue;
      make();
      cpp_get_options(pfile)->cpp_warn_implicit_fallthrough = (unsigned char)c.level;
      post();
      std::string text =
          line_form ? std::string("//") + c.content + "\ncase\n" : std::string("/*") + c.content + "*/case\n";
      push(&text);
      const cpp_token *t = _cpp_lex_token(pfile);
      ASSERT_TRUE(cpp_ideq(t, "case")) << c.content;
      EXPECT_EQ((t->flags & TF_FALLTHROUGH_BEFORE) != 0, line_form ? c.line : c.block)
          << "level " << c.level << (line_form ? " //" : " /*") << c.content;
      reset();
    }
  }
}

TEST_F(Lex, CommentTableGrows) {
  make();
  cpp_get_options(pfile)->discard_comments = 0;
  post();
  pfile->state.save_comments = 1;
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "/* c" + std::to_string(i) + " */ ";
  text += "\n";
  push(&text);
  EXPECT_EQ(all().size(), 300u);
  cpp_comment_table *t = cpp_get_comments(pfile);
  EXPECT_EQ(t->count, 300);
  EXPECT_EQ(t->allocated, 512);
  EXPECT_STREQ(t->entries[299].comment, "/* c299 */");
}

// Through cpp_get_token the lexer's tokens come unchanged; a line of
// output lexes back to the same kinds and spellings.
TEST_F(Lex, OutputLineRoundTrip) {
  make(CLK_CXX17);
  post();
  std::string text = "  a+ +b <::c -> * 1.e+5 \"s\"x u8'c' %: R\"(r)\" .5.e-1\n";
  push(&text);
  char *out = nullptr;
  std::size_t outlen = 0;
  FILE *f = open_memstream(&out, &outlen);
  cpp_output_line(pfile, f);
  std::fclose(f);
  EXPECT_EQ(std::string(out), "a+ +b <::c -> * 1.e+5 \"s\"x u8'c' %: R\"(r)\" .5.e-1\n");
  reset();

  std::string again = out;
  std::free(out);
  std::vector<std::string> first, second;
  for (std::string *s : {&text, &again}) {
    make(CLK_CXX17);
    post();
    push(s);
    std::vector<std::string> &v = s == &text ? first : second;
    for (const cpp_token *t = cpp_get_token(pfile); t->type != CPP_EOF; t = cpp_get_token(pfile))
      v.push_back(std::to_string(t->type) + " " + spell(t));
    reset();
  }
  EXPECT_EQ(first, second);
}

// The same line written to a stream of each buffering, and to full buffers
// too small for the longer spellings: the bytes are the same.
TEST_F(Lex, OutputLineUnderEveryBuffering) {
  std::string text =
      "a bb_ccc_dddd_eeeee_ffffff_gg \"a literal longer than sixteen bytes\" <<= %: 1234567 ... x\n";
  const std::string expected = "a bb_ccc_dddd_eeeee_ffffff_gg \"a literal longer than sixteen bytes\" <<= %: 1234567 ... x\n";
  struct buffering {
    int mode;
    std::size_t size;
  };
  for (buffering b : {buffering{_IOFBF, 0}, buffering{_IOFBF, 3}, buffering{_IOFBF, 17}, buffering{_IOLBF, 0},
                      buffering{_IONBF, 0}}) {
    SCOPED_TRACE(std::to_string(b.mode) + " " + std::to_string(b.size));
    make(CLK_ZUBC17);
    cpp_get_options(pfile)->digraphs = 1;
    post();
    std::string copy = text;
    push(&copy);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::vector<char> buf(b.size ? b.size : 1);
    if (b.size != 0 || b.mode != _IOFBF)
      ASSERT_EQ(setvbuf(f, b.size ? buf.data() : nullptr, b.mode, b.size), 0);
    cpp_output_line(pfile, f);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    for (int c; (c = std::getc(f)) != EOF;)
      out += (char)c;
    std::fclose(f);
    EXPECT_EQ(out, expected);
    reset();
  }
}

TEST_F(Lex, OutputLineToString) {
  make();
  post();
  std::string text = "x   y\n";
  push(&text);
  unsigned char *s = cpp_output_line_to_string(pfile, (const unsigned char *)"pragma");
  EXPECT_STREQ((const char *)s, "#pragma x y");
  std::free(s);

  // Longer than the first 120 bytes.
  make();
  post();
  std::string longer;
  for (int i = 0; i < 100; ++i)
    longer += "name" + std::to_string(i) + " ";
  longer += "\n";
  push(&longer);
  s = cpp_output_line_to_string(pfile, nullptr);
  EXPECT_EQ(std::string((const char *)s) + " \n", longer);
  std::free(s);
}

TEST_F(Lex, ForcedLocationsAndPoison) {
  make();
  post();
  std::string text = "a b c\n";
  push(&text);
  cpp_hashnode *b = cpp_lookup(pfile, (const unsigned char *)"b", 1);
  b->flags |= NF_POISONED | NF_DIAGNOSE;
  const cpp_token *a = _cpp_lex_token(pfile);
  location_t forced = get_pure_location(maps, a->src_loc);
  cpp_force_token_locations(pfile, forced);
  const cpp_token *tb = _cpp_lex_token(pfile);
  EXPECT_EQ(get_pure_location(maps, tb->src_loc), forced);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "attempt to use poisoned \"b\"");
  cpp_stop_forcing_token_locations(pfile);
  const cpp_token *c = _cpp_lex_token(pfile);
  EXPECT_NE(get_pure_location(maps, c->src_loc), forced);
  EXPECT_EQ(cpp_ideq(c, "c"), 1);
  EXPECT_EQ(cpp_ideq(c, "d"), 0);
  // The host's interning gets the same checks.
  pfile->state.poisoned_ok = 1;
  EXPECT_EQ(_cpp_lex_identifier(pfile, "b"), b);
  EXPECT_EQ(messages.size(), 1u);
}

std::vector<std::string> hooked;

void comment_hook(cpp_reader *, location_t, const unsigned char *text, std::size_t len) {
  hooked.emplace_back((const char *)text, len);
}

// The host's hook sees each comment from its first slash, without the
// newline after a line comment; the comments stay white space.
TEST_F(Lex, CommentHook) {
  make();
  post();
  cpp_get_callbacks(pfile)->comment = comment_hook;
  hooked.clear();
  std::string text = "a /* b */c // d\ne\n";
  push(&text);
  const cpp_token *a = _cpp_lex_token(pfile);
  const cpp_token *c = _cpp_lex_token(pfile);
  EXPECT_TRUE(cpp_ideq(a, "a"));
  EXPECT_TRUE(cpp_ideq(c, "c"));
  EXPECT_TRUE(c->flags & TF_WHITE_BEFORE);
  EXPECT_TRUE(cpp_ideq(_cpp_lex_token(pfile), "e"));
  EXPECT_EQ(hooked, (std::vector<std::string>{"/* b */", "// d"}));
}

// A block comment that runs over lines the line reader rewrote (splices,
// CR LF ends) is its characters alone, the same in the token, the comment
// table and the hook: none of the bytes a rewritten line leaves behind
// it, and the splices removed.
TEST_F(Lex, CommentOverRewrittenLines) {
  struct comment_case {
    const char *text, *comment;
  } cases[] = {
      {"/*\na \\\nbcdef)\n*/ x\n", "/*\na bcdef)\n*/"},
      {"/* L1 \\\nL2 \\\nL3\nL4\n*/ x\n", "/* L1 L2 L3\nL4\n*/"},
      {"/* L1 \\\r\nL2\r\n*/ x\r\n", "/* L1 L2\n*/"},
      {"/* a\r\nb\r\nc */ x\r\n", "/* a\nb\nc */"},
      {"/* a \\\rb\rc */ x\n", "/* a b\nc */"},
      {"/* a \\ \t\nb\n*/ x\n", "/* a b\n*/"},
      // Unterminated: the text runs to the end.
      {"/* a \\\nb\nc\n", "/* a b\nc"},
  };
  for (const comment_case &c : cases) {
    make();
    cpp_get_options(pfile)->discard_comments = 0;
    post();
    pfile->state.save_comments = 1;
    cpp_get_callbacks(pfile)->comment = comment_hook;
    hooked.clear();
    std::string text = c.text;
    push(&text);
    const cpp_token *t = _cpp_lex_token(pfile);
    ASSERT_EQ(t->type, CPP_COMMENT) << c.text;
    EXPECT_EQ(std::string((const char *)t->val.str.text, t->val.str.len), c.comment) << c.text;
    cpp_comment_table *table = cpp_get_comments(pfile);
    ASSERT_EQ(table->count, 1) << c.text;
    EXPECT_STREQ(table->entries[0].comment, c.comment) << c.text;
    EXPECT_EQ(hooked, std::vector<std::string>{c.comment}) << c.text;
    reset();
  }
}

}  // namespace
