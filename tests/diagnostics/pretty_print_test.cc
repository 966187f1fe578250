// The pretty-printer: directives, prefixes, wrapping, quoting, identifiers,
// graph labels and colours.
#include "diagnostics/pretty-print.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "diagnostics/diagnostic-color.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "support/xstrdup.h"

namespace {

// Copying into a std::string makes the checks compare contents, and the result stays valid after
// the printer is cleared or destroyed.
std::string text_of(pretty_printer *pp) { return pp_formatted_text(pp); }

// One row of the directive table. The call itself is stored, because the variadic arguments differ
// in type and number from row to row and could not be kept as plain data.
struct printf_case {
  const char *name;
  const char *expected;
  std::function<void(pretty_printer *)> print;
};

// The exact decimal value of the double nearest to 1e300: 301 digits before the point, not a 1
// followed by zeros. It shows that a long conversion is neither cut off nor rounded.
const char huge_f[] =
    "10000000000000000525047602552044202487044685811081591549158541155118024579889081957863713750804478640437044"
    "43832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945"
    "081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.000000";

TEST(PrettyPrint, Directives) {
  // Static, so that the lambdas can name it with an empty capture list.
  static int three[] = {1, 2, 3};
  // In "%2$.*1$s%3$s" argument 1 gives the precision 3, argument 2 is cut to "abc" and argument 3
  // adds "!". A negative precision counts as none. "%wx" prints 0xff for 255 but a bare 0 for
  // zero, while "%x" and "%lx" add no prefix. "%Z" takes a pointer and then a count. The literal
  // "ab\x01" "c" is split because \x01c would be read as a single escape. The LONG_MIN and ~0UL
  // rows need a 64-bit long.
  const printf_case cases[] = {
      {"empty format", "", [](pretty_printer *pp) { pp_printf(pp, ""); }},
      {"percent", "%", [](pretty_printer *pp) { pp_printf(pp, "%%"); }},
      {"quote brackets", "'x'", [](pretty_printer *pp) { pp_printf(pp, "%<x%>"); }},
      {"close quote", "a'", [](pretty_printer *pp) { pp_printf(pp, "a%'"); }},
      {"colour stop off", "ab", [](pretty_printer *pp) { pp_printf(pp, "a%Rb"); }},
      {"quoted string escapes", "'ab\\x01c'", [](pretty_printer *pp) { pp_printf(pp, "%qs", "ab\x01" "c"); }},
      {"quoted high byte", "'\\xc3'", [](pretty_printer *pp) { pp_printf(pp, "%qs", "\xc3"); }},
      {"quoted empty", "''", [](pretty_printer *pp) { pp_printf(pp, "%qs", ""); }},
      {"positions", "b a", [](pretty_printer *pp) { pp_printf(pp, "%2$s %1$s", "a", "b"); }},
      {"positions of mixed types", "b-3", [](pretty_printer *pp) { pp_printf(pp, "%2$s-%1$d", 3, "b"); }},
      {"star precision", "abc", [](pretty_printer *pp) { pp_printf(pp, "%.*s", 3, "abcdef"); }},
      {"negative precision", "abcdef", [](pretty_printer *pp) { pp_printf(pp, "%.*s", -1, "abcdef"); }},
      {"precision past the end", "ab", [](pretty_printer *pp) { pp_printf(pp, "%.*s", 9, "ab"); }},
      {"digit precision", "ab|", [](pretty_printer *pp) { pp_printf(pp, "%.2s|", "abc"); }},
      {"numbered star precision", "abc!", [](pretty_printer *pp) { pp_printf(pp, "%2$.*1$s%3$s", 3, "abcdef", "!"); }},
      {"star then next argument", "ab 7", [](pretty_printer *pp) { pp_printf(pp, "%.*s %d", 2, "abc", 7); }},
      {"wide hex", "0xff", [](pretty_printer *pp) { pp_printf(pp, "%wx", 255UL); }},
      {"wide hex zero", "0", [](pretty_printer *pp) { pp_printf(pp, "%wx", 0UL); }},
      {"long hex", "ff", [](pretty_printer *pp) { pp_printf(pp, "%lx", 255UL); }},
      {"hex", "ff", [](pretty_printer *pp) { pp_printf(pp, "%x", 255U); }},
      {"long long hex", "ffffffffffffffff", [](pretty_printer *pp) { pp_printf(pp, "%llx", ~0ULL); }},
      {"signed", "-5 7", [](pretty_printer *pp) { pp_printf(pp, "%d %i", -5, 7); }},
      {"long", "-9223372036854775808", [](pretty_printer *pp) { pp_printf(pp, "%ld", LONG_MIN); }},
      {"long long", "-9223372036854775808", [](pretty_printer *pp) { pp_printf(pp, "%lld", LLONG_MIN); }},
      {"wide signed", "-1", [](pretty_printer *pp) { pp_printf(pp, "%wd", -1L); }},
      {"unsigned", "4294967295", [](pretty_printer *pp) { pp_printf(pp, "%u", 4294967295U); }},
      {"long unsigned", "18446744073709551615", [](pretty_printer *pp) { pp_printf(pp, "%lu", ~0UL); }},
      {"wide unsigned", "18446744073709551615", [](pretty_printer *pp) { pp_printf(pp, "%wu", ~0UL); }},
      {"octal", "10 17 20 777", [](pretty_printer *pp) { pp_printf(pp, "%o %lo %llo %wo", 8U, 15UL, 16ULL, 511UL); }},
      {"three l print nothing", "[]", [](pretty_printer *pp) { pp_printf(pp, "[%llld]", 5LL); }},
      {"flags plus and hash", "5 ff", [](pretty_printer *pp) { pp_printf(pp, "%+d %#x", 5, 255U); }},
      {"character", "a", [](pretty_printer *pp) { pp_printf(pp, "%c", 'a'); }},
      {"quoted character", "'a'", [](pretty_printer *pp) { pp_printf(pp, "%qc", 'a'); }},
      {"quoted control character", "'\\x01'", [](pretty_printer *pp) { pp_printf(pp, "%qc", 1); }},
      {"double", "1.500000", [](pretty_printer *pp) { pp_printf(pp, "%f", 1.5); }},
      {"huge double", huge_f, [](pretty_printer *pp) { pp_printf(pp, "%f", 1e300); }},
      {"pointer", "0x1234", [](pretty_printer *pp) { pp_printf(pp, "%p", (void *)0x1234); }},
      {"integer list", "1, 2, 3", [](pretty_printer *pp) { pp_printf(pp, "%Z", three, 3U); }},
      {"empty integer list", "[]", [](pretty_printer *pp) { pp_printf(pp, "[%Z]", three, 0U); }},
      {"colour name off", "x", [](pretty_printer *pp) { pp_printf(pp, "%r%s%R", "error", "x"); }},
      {"quoted strings in brackets", "'x' 'y'", [](pretty_printer *pp) { pp_printf(pp, "%<%s%> %qs", "x", "y"); }},
      {"chunks keep their order", "1-two-3", [](pretty_printer *pp) { pp_printf(pp, "%d-%s-%d", 1, "two", 3); }},
  };
  for (const printf_case &c : cases) {
    // A fresh printer for each row, so neither text nor state carries over from the row before.
    pretty_printer pp;
    c.print(&pp);
    // The row's name goes into the failure message, as the expected text alone may not tell which
    // directive broke.
    EXPECT_EQ(c.expected, text_of(&pp)) << c.name;
  }
}

TEST(PrettyPrint, ErrnoText) {
  pretty_printer pp;
  // Set after the printer is built and right before the call, so that nothing in between can
  // change errno.
  errno = ENOENT;
  // %m takes no argument, so "f" belongs to the %s after it.
  pp_printf(&pp, "open: %m (%s)", "f");
  EXPECT_EQ("open: No such file or directory (f)", text_of(&pp));
}

TEST(PrettyPrint, ColourOn) {
  pretty_printer pp;
  pp_show_color(&pp) = true;
  // Arguments are taken in the order "y", "error": %r consumes a colour name, while %<, %> and %R
  // consume nothing.
  pp_printf(&pp, "%<x%> %qs %rred%R", "y", "error");
  // The quote marks stay outside the colour sequences, both for %<...%> and for %qs. The codes 01
  // and 01;31 are the default entries for "quote" and "error", so a colour table left changed by
  // another test would break this.
  EXPECT_EQ("'\33[01m\33[Kx\33[m\33[K' '\33[01m\33[Ky\33[m\33[K' \33[01;31m\33[Kred\33[m\33[K", text_of(&pp));
}

// A decoder that formats on its own printer while the outer format's
// chunks wait.
bool nesting_decoder(pretty_printer *pp, text_info *text, const char *spec, int, bool, bool, bool, bool *,
                     const char **) {
  // va_arg works through args_ptr, so the argument read here is gone for the outer format too, and
  // its next directive gets the next argument.
  if (*spec == 'N') {
    pp_printf(pp, "<%s %d>", va_arg(*text->args_ptr, const char *), 7);
    return true;
  }
  // Mixes direct output with a nested format, whose pieces must come out in the order of the
  // calls.
  if (*spec == 'P') {
    pp_string(pp, "[");
    pp_printf(pp, "%qs", va_arg(*text->args_ptr, const char *));
    pp_string(pp, "]");
    return true;
  }
  // False tells the caller that this letter was not handled here.
  return false;
}

TEST(PrettyPrint, NestedFormat) {
  pretty_printer pp;
  pp_format_decoder(&pp) = nesting_decoder;
  // "in" goes to %qN and becomes <in 7>, with the quotes coming from the outer q flag; 5 goes to
  // %d; "x" goes to %P, which adds its own quotes and brackets.
  pp_printf(&pp, "a %qN b %d %P c", "in", 5, "x");
  EXPECT_EQ("a '<in 7>' b 5 ['x'] c", text_of(&pp));
}

// Formats FORMAT into a text_info whose arguments outlive the call.
void format_deferred(pretty_printer *pp, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // Both this text_info and ap end with the function, so pp_format has to read each argument
  // before it returns. What the later output step needs must by then be held by the printer.
  text_info ti;
  ti.format_spec = format;
  ti.args_ptr = &ap;
  // No errno text is wanted, as the format used with this helper has no %m.
  ti.err_no = 0;
  ti.x_data = nullptr;
  ti.m_richloc = nullptr;
  // Only the formatting phase runs here; the caller starts the output with
  // pp_output_formatted_text.
  pp_format(pp, &ti);
  va_end(ap);
}

TEST(PrettyPrint, FormatBetweenPhases) {
  // A whole format may run between another's formatting and its output,
  // as the include-chain lines do.
  pretty_printer pp;
  // The outer text is formatted first but stays pending, while pp_printf below runs both phases
  // for the inner one. The inner text therefore lands in the buffer first, and the pending chunks
  // must survive it.
  format_deferred(&pp, "outer %s", "text");
  pp_printf(&pp, "inner %d; ", 1);
  pp_output_formatted_text(&pp);
  EXPECT_EQ("inner 1; outer text", text_of(&pp));
}

// With the prefix shown once, the second line is indented by three blanks. That this equals the
// length of "P: " is chance: the tests with longer prefixes expect three blanks as well.
TEST(PrettyPrint, PrefixRules) {
  struct {
    diagnostic_prefixing_rule_t rule;
    const char *expected;
  } cases[] = {
      {DIAGNOSTICS_SHOW_PREFIX_ONCE, "P: a\n   b"},
      {DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "P: a\nP: b"},
      {DIAGNOSTICS_SHOW_PREFIX_NEVER, "a\nb"},
  };
  for (const auto &c : cases) {
    pretty_printer pp;
    pp_prefixing_rule(&pp) = c.rule;
    // The printer gets a heap copy that the test does not free.
    pp_set_prefix(&pp, xstrdup("P: "));
    pp_string(&pp, "a");
    pp_newline(&pp);
    pp_string(&pp, "b");
    // The rule's number identifies the failing row.
    EXPECT_EQ(c.expected, text_of(&pp)) << c.rule;
  }
}

TEST(PrettyPrint, NewlineInsideChunkGetsNoIndent) {
  pretty_printer pp;
  pp_set_prefix(&pp, xstrdup("P: error: "));
  // The newline ends the first argument's chunk, so "b" starts a new chunk on a new line and gets
  // the three-blank indent.
  pp_printf(&pp, "%s%s", "a\n", "b");
  EXPECT_EQ("P: error: a\n   b", text_of(&pp));
  // Clears the text but keeps the printer, so the second half can compare its output alone.
  pp_clear_output_area(&pp);
  // The prefix is set anew because the second half expects it to be shown again.
  pp_set_prefix(&pp, xstrdup("P: error: "));
  // Here the newline sits in the middle of one literal chunk, and the "b" behind it is not
  // indented.
  pp_printf(&pp, "a\nb");
  EXPECT_EQ("P: error: a\nb", text_of(&pp));
}

// With the prefix on every line, at least 32 columns must remain beside it, or the limit becomes
// the cutoff plus 32. The prefix is 15 bytes long: 47 - 15 = 32 is enough and 47 stays, but 46 -
// 15 = 31 is not and gives 78. Without a prefix 20 is still below 32, hence 52. The other two
// rules take the cutoff as it is, and 0 stays 0, which means no wrapping.
TEST(PrettyPrint, MaximumLength) {
  struct {
    int cutoff;
    diagnostic_prefixing_rule_t rule;
    const char *prefix;
    int expected;
  } cases[] = {
      {20, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "fifteen-bytes: ", 52},
      {20, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, nullptr, 52},
      {100, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "fifteen-bytes: ", 100},
      {47, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "fifteen-bytes: ", 47},
      {46, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "fifteen-bytes: ", 78},
      {20, DIAGNOSTICS_SHOW_PREFIX_ONCE, "fifteen-bytes: ", 20},
      {20, DIAGNOSTICS_SHOW_PREFIX_NEVER, "fifteen-bytes: ", 20},
      {0, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "fifteen-bytes: ", 0},
  };
  for (const auto &c : cases) {
    pretty_printer pp;
    pp_prefixing_rule(&pp) = c.rule;
    pp_set_prefix(&pp, c.prefix ? xstrdup(c.prefix) : nullptr);
    // Comes last, once the rule and the prefix that the cutoff is weighed against are in place.
    pp_set_line_maximum_length(&pp, c.cutoff);
    EXPECT_EQ(c.expected, pp.maximum_length) << c.cutoff << " " << c.rule;
  }
}

// A word moves to the next line when its length is not less than the columns left. At limit 10,
// "aaaa " leaves 5 columns, so "bbbbb" moves. At limit 20, "dddd" starts with 5 columns left and
// fits. The blank before a break stays at the end of the line.
TEST(PrettyPrint, Wrapping) {
  struct {
    int cutoff;
    const char *text;
    const char *expected;
  } cases[] = {
      {0, "aaaa bbbb cccc dddd eeee ffff gggg", "aaaa bbbb cccc dddd eeee ffff gggg"},
      {20, "aaaa bbbb cccc dddd eeee", "aaaa bbbb cccc dddd \neeee"},
      // Several blanks become one per pass; a newline is kept.
      {20, "aa  bb\ncc", "aa  bb\ncc"},
      // An over-long word at the start of a line gets an empty line first.
      {5, "abcdefgh", "\nabcdefgh"},
      // A word that would end exactly at the limit moves on.
      {10, "aaaa bbbbb", "aaaa \nbbbbb"},
  };
  for (const auto &c : cases) {
    pretty_printer pp(c.cutoff);
    pp_string(&pp, c.text);
    EXPECT_EQ(c.expected, text_of(&pp)) << c.text;
  }
}

// The prefix takes 17 columns and "one two " brings the line to 25, so the five letters of "three"
// do not fit in the remaining 5. Continuation lines begin with three blanks, which count against
// the limit: the second line reaches column 29 before "eight" moves on.
TEST(PrettyPrint, WrappingWithPrefix) {
  pretty_printer pp(30);
  pp_set_prefix(&pp, xstrdup("diagtool: error: "));
  pp_string(&pp, "one two three four five six seven eight nine");
  EXPECT_EQ("diagtool: error: one two \n   three four five six seven \n   eight nine", text_of(&pp));
}

TEST(PrettyPrint, CharacterAtTheLimit) {
  pretty_printer pp(3);
  // Characters are sent singly, so there is no word to measure and the break comes purely from the
  // column count.
  for (const char *c = "abc"; *c; c++)
    pp_character(&pp, *c);
  pp_character(&pp, ' ');  // dropped after the forced newline
  pp_character(&pp, 'd');
  // The three letters fill the line without a break; it is the next character that forces one.
  EXPECT_EQ("abc\nd", text_of(&pp));
}

TEST(PrettyPrint, FlushP) {
  FILE *f = std::tmpfile();
  // An assertion, since a null stream must not reach the printer or ftell.
  ASSERT_NE(f, nullptr);
  pretty_printer pp;
  pp_buffer(&pp)->stream = f;
  // With flush_p false pp_flush leaves the text in the buffer, while pp_really_flush writes it
  // regardless.
  pp_buffer(&pp)->flush_p = false;
  pp_string(&pp, "kept");
  pp_flush(&pp);
  EXPECT_EQ("kept", text_of(&pp));
  EXPECT_EQ(0L, std::ftell(f));
  pp_really_flush(&pp);
  // ftell also counts bytes still held by stdio, so the 4 bytes of "kept" show without an fflush.
  EXPECT_EQ(4L, std::ftell(f));
  std::fclose(f);
}

// An empty buffer yields null; otherwise the pointer is to the last character itself, not to the
// position after it.
TEST(PrettyPrint, LastPosition) {
  pretty_printer pp;
  EXPECT_EQ(nullptr, pp_last_position_in_text(&pp));
  pp_string(&pp, "ab");
  ASSERT_NE(nullptr, pp_last_position_in_text(&pp));
  EXPECT_EQ('b', *pp_last_position_in_text(&pp));
}

// Returns TEXT escaped as a dot label, by pointing the printer's stream at memory and copying what
// was written there.
std::string dot_label(const char *text, bool for_record) {
  char *buf = nullptr;
  std::size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  pretty_printer pp;
  pp_buffer(&pp)->stream = f;
  pp_string(&pp, text);
  pp_write_text_as_dot_label_to_stream(&pp, for_record);
  // open_memstream brings buf and len up to date only on a flush or close, so the close must
  // precede the copy.
  std::fclose(f);
  std::string result(buf, len);
  // The memory stream's buffer belongs to the caller and outlives fclose.
  std::free(buf);
  return result;
}

// Quotes and backslashes are escaped in both modes; record labels also escape | { } < > and
// blanks, which have a meaning in record syntax. A newline becomes \l, dot's left-justified line
// end, followed by a backslash and a real newline that continue the string.
TEST(PrettyPrint, DotLabels) {
  EXPECT_EQ("a\\\"b\\\\c|{}<> d\\l\\\ne", dot_label("a\"b\\c|{}<> d\ne", false));
  EXPECT_EQ("a\\\"b\\\\c\\|\\{\\}\\<\\>\\ d\\l\\\ne", dot_label("a\"b\\c|{}<> d\ne", true));
}

// Valid UTF-8 becomes \U with eight hex digits: c3 a9 gives e9. One unacceptable byte or character
// turns the non-ASCII and control bytes of the whole name into octal, so in the last row even the
// well-formed c3 a9 comes out as \303\251. Overlong forms (c0 80), surrogates (ed a0 80) and
// control characters (c2 85, 7f) count as unacceptable.
TEST(PrettyPrint, IdentifierToLocale) {
  struct {
    const char *in;
    const char *expected;
  } cases[] = {
      {"abc", "abc"},
      {"a\xc3\xa9", "a\\U000000e9"},
      {"\xf0\x9f\x98\x80", "\\U0001f600"},
      {"a\x01", "a\\001"},
      {"\xc3", "\\303"},
      {"\xc0\x80", "\\300\\200"},
      {"\xed\xa0\x80", "\\355\\240\\200"},
      {"\xc2\x85", "\\302\\205"},
      {"x\x7f", "x\\177"},
      {"\xe9t\xc3\xa9", "\\351t\\303\\251"},
  };
  for (const auto &c : cases) {
    const char *out = identifier_to_locale(c.in);
    EXPECT_STREQ(c.expected, out) << c.in;
    // Compares addresses: a name that needs no change is returned as the same pointer, not as a
    // copy.
    if (std::strcmp(c.in, "abc") == 0)
      EXPECT_EQ(c.in, out);
    // Only a new string may be freed; when the input comes back it is a string literal.
    if (out != c.in)
      identifier_to_locale_free((void *)out);
  }
}

// One blank for each character of the argument, in memory that the caller frees.
TEST(PrettyPrint, Spaces) {
  char *s = get_spaces("abc");
  EXPECT_STREQ("   ", s);
  std::free(s);
}

// ---------------------------------------------------------------------------
// Colours.

const char default_colors[] =
    "error=01;31:warning=01;35:note=01;36:range1=32:range2=34:locus=01:quote=01:fixit-insert=32:"
    "fixit-delete=31:diff-filename=01:diff-hunk=36:diff-delete=31:diff-insert=32:type-diff=01;32";

// Puts the whole table back by listing each default entry explicitly. The assertion leaves only
// this helper when it fails; the calling test goes on.
void reset_colors() {
  setenv("XOL_COLORS", default_colors, 1);
  ASSERT_TRUE(colorize_init(DIAGNOSTICS_COLOR_YES));
}

TEST(Colour, Table) {
  struct {
    const char *name;
    const char *val;
  } rows[] = {
      {"error", "\33[01;31m\33[K"}, {"warning", "\33[01;35m\33[K"}, {"note", "\33[01;36m\33[K"},
      {"range1", "\33[32m\33[K"},   {"range2", "\33[34m\33[K"},     {"locus", "\33[01m\33[K"},
      {"quote", "\33[01m\33[K"},    {"fixit-insert", "\33[32m\33[K"}, {"fixit-delete", "\33[31m\33[K"},
      {"diff-filename", "\33[01m\33[K"}, {"diff-hunk", "\33[36m\33[K"}, {"diff-delete", "\33[31m\33[K"},
      {"diff-insert", "\33[32m\33[K"}, {"type-diff", "\33[01;32m\33[K"},
  };
  // Only the environment changes here. colorize_init is not called, so the rows check the table as
  // it stands, and tests that change it must restore it.
  unsetenv("XOL_COLORS");
  for (const auto &r : rows) {
    EXPECT_STREQ(r.val, colorize_start(true, r.name)) << r.name;
    // With colours off the result is an empty string, not null, so callers can print it
    // unconditionally.
    EXPECT_STREQ("", colorize_start(false, r.name)) << r.name;
  }
  EXPECT_STREQ("", colorize_start(true, "nothing"));
  // The beginning of a known name is not a match.
  EXPECT_STREQ("", colorize_start(true, "err"));
  EXPECT_STREQ("\33[m\33[K", colorize_stop(true));
  EXPECT_STREQ("", colorize_stop(false));
  // A name whose length is 5 in its low eight bits is still not "error".
  std::string long_name = "error" + std::string(256, 'x');
  // The length is 5 + 256 = 261, so a length narrowed to eight bits would be 5 and match.
  EXPECT_STREQ("", colorize_start(true, long_name.c_str(), long_name.size()));
}

TEST(Colour, XolColors) {
  // Kept in a named variable because a row below stores its c_str() pointer.
  std::string long_entry = "error" + std::string(256, 'x') + "=7";
  // Entries apply from left to right. An unknown name or a name without "=" is skipped, but a bad
  // value or an empty name ends the parsing and earlier entries stay: "note=2:=error:error=7"
  // changes note and not error. An empty value, as in "note=", is accepted and gives a bare \33[m.
  struct {
    const char *value;  // null: unset
    // What colorize_init returns: false for the set but empty variable, true for unset and even
    // for malformed ones.
    bool result;
    const char *error;
    const char *note;
    const char *warning;
  } cases[] = {
      {"error=01;32:foo=1:note=", true, "\33[01;32m\33[K", "\33[m\33[K", "\33[01;35m\33[K"},
      {"error=1x", true, "\33[01;31m\33[K", "\33[01;36m\33[K", "\33[01;35m\33[K"},
      {"", false, "\33[01;31m\33[K", "\33[01;36m\33[K", "\33[01;35m\33[K"},
      {nullptr, true, "\33[01;31m\33[K", "\33[01;36m\33[K", "\33[01;35m\33[K"},
      {"=error", true, "\33[01;31m\33[K", "\33[01;36m\33[K", "\33[01;35m\33[K"},
      {"note=2:=error:error=7", true, "\33[01;31m\33[K", "\33[2m\33[K", "\33[01;35m\33[K"},
      {"error=01=2", true, "\33[01;31m\33[K", "\33[01;36m\33[K", "\33[01;35m\33[K"},
      {"warning=33:error=1x", true, "\33[01;31m\33[K", "\33[01;36m\33[K", "\33[33m\33[K"},
      {"error", true, "\33[01;31m\33[K", "\33[01;36m\33[K", "\33[01;35m\33[K"},
      {"error:note=4", true, "\33[01;31m\33[K", "\33[4m\33[K", "\33[01;35m\33[K"},
      {long_entry.c_str(), true, "\33[01;31m\33[K", "\33[01;36m\33[K", "\33[01;35m\33[K"},
      {"note=1;2;3:error=9::", true, "\33[9m\33[K", "\33[1;2;3m\33[K", "\33[01;35m\33[K"},
  };
  for (const auto &c : cases) {
    // Entries are written over the current table, so without this a row would see the colours of
    // the previous one.
    reset_colors();
    if (c.value)
      setenv("XOL_COLORS", c.value, 1);
    else
      unsetenv("XOL_COLORS");
    EXPECT_EQ(c.result, colorize_init(DIAGNOSTICS_COLOR_YES)) << (c.value ? c.value : "(unset)");
    EXPECT_STREQ(c.error, colorize_start(true, "error")) << (c.value ? c.value : "(unset)");
    EXPECT_STREQ(c.note, colorize_start(true, "note")) << (c.value ? c.value : "(unset)");
    EXPECT_STREQ(c.warning, colorize_start(true, "warning")) << (c.value ? c.value : "(unset)");
  }
  // The environment and the colour table are shared by the whole process, so later tests need the
  // defaults back.
  reset_colors();
}

TEST(Colour, Rules) {
  reset_colors();
  // Sets a value that would show if it were read: the "error" check further down still expects
  // 01;31 after the calls with NO and AUTO.
  setenv("XOL_COLORS", "error=7", 1);
  EXPECT_FALSE(colorize_init(DIAGNOSTICS_COLOR_NO));
  // Without a usable terminal the automatic rule does not read XOL_COLORS.
  unsetenv("TERM");
  EXPECT_FALSE(colorize_init(DIAGNOSTICS_COLOR_AUTO));
  setenv("TERM", "dumb", 1);
  EXPECT_FALSE(colorize_init(DIAGNOSTICS_COLOR_AUTO));
  EXPECT_STREQ("\33[01;31m\33[K", colorize_start(true, "error"));
  // An empty variable turns colours off even under the rule that otherwise forces them on.
  setenv("XOL_COLORS", "", 1);
  EXPECT_FALSE(colorize_init(DIAGNOSTICS_COLOR_YES));
  reset_colors();
}

}  // namespace
