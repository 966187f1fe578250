// The converters against python's codecs and each of their error classes,
// the conversion of input files, and the host-to-execution conversion of
// basic characters.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/preprocessor/charset_helpers.h"

using namespace charset_test;

namespace {

// One text in five encodings, kept as decoded bytes; the members stand in the order of the fields
// on a "utf" line.
struct utf_case {
  std::string utf8, u16le, u16be, u32le, u32be;
};
struct latin1_case {
  std::string latin1, utf8;
};

// Fills both lists from the case file, whose lines start with a tag: "utf" takes five hex fields,
// "latin1" two, and a line with another tag is passed over. The results go out through pointers
// because gtest's fatal assertions need a function that returns void.
void read_cases(std::vector<utf_case> *utf, std::vector<latin1_case> *latin1) {
  std::ifstream in(CHARSET_CONVERT_CASES);
  ASSERT_TRUE(in) << CHARSET_CONVERT_CASES;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string tag;
    fields >> tag;
    if (tag == "utf") {
      std::string f[5];
      for (auto &x : f)
        fields >> x;
      // unhex turns "-" into an empty string, so an empty text still has a field for >> to read.
      utf->push_back({unhex(f[0]), unhex(f[1]), unhex(f[2]), unhex(f[3]), unhex(f[4])});
    } else if (tag == "latin1") {
      std::string a, b;
      fields >> a >> b;
      latin1->push_back({unhex(a), unhex(b)});
    }
  }
  // Without these floors an empty or cut case file would let the loops in the tests pass with
  // nothing compared.
  ASSERT_GT(utf->size(), 50u);
  ASSERT_FALSE(latin1->empty());
}

// A raw literal with PREFIX whose content is TEXT exactly: interpretation
// cuts a raw literal's ends by length, so TEXT may hold anything.
std::string raw(const char *prefix, const std::string &text) { return prefix + ("R\"(" + text + ")\""); }

// Zero bytes for an expected terminator: N is the width of one element, so 1 for narrow strings, 2
// for UTF-16 and 4 for UTF-32.
std::string nul(size_t n) { return std::string(n, '\0'); }

TEST(Converters, UtfOutputMatchesPythonCodecs) {
  std::vector<utf_case> cases;
  std::vector<latin1_case> latin1;
  read_cases(&cases, &latin1);
  for (int big = 0; big <= 1; big++) {
    reader r;
    // The byte order has to be set before init(), which sets up the converters; hence a new reader
    // for each order.
    r.opts().bytes_big_endian = big;
    r.init();
    for (const utf_case &c : cases) {
      bool ok;
      EXPECT_EQ(hex(r.interpret(raw("u", c.utf8), CPP_STRING16, &ok)), hex((big ? c.u16be : c.u16le) + nul(2)));
      EXPECT_TRUE(ok);
      EXPECT_EQ(hex(r.interpret(raw("U", c.utf8), CPP_STRING32, &ok)), hex((big ? c.u32be : c.u32le) + nul(4)));
      EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(r.messages.empty());
  }
}

TEST(Converters, UtfInputMatchesPythonCodecs) {
  std::vector<utf_case> cases;
  std::vector<latin1_case> latin1;
  read_cases(&cases, &latin1);
  reader r;
  r.init();
  for (const utf_case &c : cases) {
    const std::string *forms[] = {&c.u16le, &c.u16be, &c.u32le, &c.u32be};
    // The mixed case checks that the names are matched without regard to case.
    const char *names[] = {"UTF-16LE", "utf-16be", "UTF-32le", "UTF-32BE"};
    for (int i = 0; i < 4; i++) {
      std::string out = r.convert_input(names[i], *forms[i]);
      // Only the text's own length is compared, as convert_input also returns the terminator and
      // the padding after it.
      EXPECT_EQ(hex(out.substr(0, c.utf8.size())), hex(c.utf8)) << names[i];
    }
  }
  EXPECT_TRUE(r.messages.empty());
}

TEST(Converters, IconvBothWays) {
  std::vector<utf_case> cases;
  std::vector<latin1_case> latin1;
  read_cases(&cases, &latin1);
  reader r;
  r.opts().narrow_charset = "ISO-8859-1";
  r.init();
  for (const latin1_case &c : latin1) {
    // Here UTF-8 goes to Latin-1 by way of the execution set; the conversion below takes the same
    // pair back as an input file.
    EXPECT_EQ(hex(r.interpret(raw("", c.utf8), CPP_STRING)), hex(c.latin1 + nul(1)));
    std::string out = r.convert_input("ISO-8859-1", c.latin1);
    EXPECT_EQ(hex(out.substr(0, c.utf8.size())), hex(c.utf8));
  }
  EXPECT_TRUE(r.messages.empty());
}

// UTF-8 decoding: each error class, and the 5- and 6-byte forms, which
// UTF-32 carries and UTF-16 cannot.
TEST(Converters, Utf8DecodingErrorClasses) {
  // EILSEQ marks bytes that cannot be right whatever follows: a stray continuation byte, an
  // overlong form such as c080, a surrogate such as eda080. EINVAL marks a sequence cut off by the
  // end of the text, such as c3 alone. In f888808080 the second byte gives 8 and the other three
  // give 18 zero bits, so the value is 8 << 18, or 0x200000.
  struct {
    const char *input;
    int expected_errno;  // 0: converts
    const char *u32be;   // without the NUL
  } cases[] = {
      {"41", 0, "00000041"},
      {"f888808080", 0, "00200000"},
      {"fc8480808080", 0, "04000000"},
      {"fdbfbfbfbfbf", 0, "7fffffff"},
      {"80", EILSEQ, ""},
      {"41bf", EILSEQ, "00000041"},
      {"fe", EILSEQ, ""},
      {"ff", EILSEQ, ""},
      {"c080", EILSEQ, ""},
      {"c1bf", EILSEQ, ""},
      {"e08080", EILSEQ, ""},
      {"f0808080", EILSEQ, ""},
      {"f880808080", EILSEQ, ""},
      {"fc8080808080", EILSEQ, ""},
      {"eda080", EILSEQ, ""},
      {"edbfbf", EILSEQ, ""},
      {"c341", EILSEQ, ""},
      {"e2c082", EILSEQ, ""},
      {"41e282", EINVAL, "00000041"},
      {"c3", EINVAL, ""},
      {"fdbfbfbfbf", EINVAL, ""},
  };
  for (const auto &c : cases) {
    // Each row gets its own reader, so that the count of messages below is that row's alone.
    reader r;
    r.init();
    bool ok;
    std::string out = r.interpret(raw("U", unhex(c.input)), CPP_STRING32, &ok);
    // interpret() returns an empty string after a failure, so u32be is compared only for rows that
    // convert.
    if (c.expected_errno == 0) {
      EXPECT_TRUE(ok) << c.input;
      EXPECT_EQ(hex(out), std::string(c.u32be) + "00000000") << c.input;
      EXPECT_TRUE(r.messages.empty()) << c.input;
      continue;
    }
    EXPECT_FALSE(ok) << c.input;
    ASSERT_EQ(r.messages.size(), 1u) << c.input;
    EXPECT_EQ(r.messages[0].level, CPP_DL_ERROR);
    // rfind at position 0 can match only at the start, so this tests a prefix. The error class is
    // taken from the errno the hook stored, not from the rest of the text.
    EXPECT_EQ(r.messages[0].text.rfind("converting to execution character set: ", 0), 0u) << c.input;
    EXPECT_EQ(r.messages[0].saved_errno, c.expected_errno) << c.input;
  }
}

// U+10FFFF is the last value a surrogate pair can hold: less 0x10000 it is 0xFFFFF, whose two
// halves of ten bits, 0x3FF each, give dbff and dfff. The second input, f4908080, is U+110000, one
// more, and must fail.
TEST(Converters, Utf16CannotHoldValuesPast10FFFF) {
  reader r;
  r.init();
  bool ok;
  EXPECT_EQ(hex(r.interpret(raw("u", unhex("f48fbfbf")), CPP_STRING16, &ok)), "dbffdfff0000");
  EXPECT_TRUE(ok);
  r.interpret(raw("u", unhex("f4908080")), CPP_STRING16, &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].saved_errno, EILSEQ);
}

// UTF-16 and UTF-32 input: each error class; what came before the fault is
// kept.
TEST(Converters, Utf16And32DecodingErrorClasses) {
  // Little-endian 3dd800de is the pair d83d de00: 0x10000 plus 0x3d << 10 plus 0x200 is U+1F600. A
  // surrogate without its partner is EILSEQ, but EINVAL where the input ends before the partner is
  // whole. In UTF-32, 7ffffffe still converts while 7fffffff is refused.
  struct {
    const char *charset;
    const char *input;
    int expected_errno;
    const char *utf8;  // the text kept
  } cases[] = {
      {"UTF-16LE", "4100", 0, "41"},
      {"UTF-16LE", "3dd800de", 0, "f09f9880"},
      {"UTF-16BE", "d83dde00", 0, "f09f9880"},
      {"UTF-16LE", "410000dc", EILSEQ, "41"},
      {"UTF-16LE", "00d84100", EILSEQ, ""},
      {"UTF-16LE", "00d800d8", EILSEQ, ""},
      {"UTF-16LE", "410042", EINVAL, "41"},
      {"UTF-16LE", "410000d8", EINVAL, "41"},
      {"UTF-16BE", "0041d800de", EINVAL, "41"},
      {"UTF-32LE", "41000000", 0, "41"},
      {"UTF-32BE", "7ffffffe", 0, "fdbfbfbfbfbe"},
      {"UTF-32BE", "04000000", 0, "fc8480808080"},
      {"UTF-32BE", "00200000", 0, "f888808080"},
      {"UTF-32BE", "000000417fffffff", EILSEQ, "41"},
      {"UTF-32BE", "ffffffff", EILSEQ, ""},
      {"UTF-32LE", "00d80000", EILSEQ, ""},
      {"UTF-32LE", "41000000420000", EINVAL, "41"},
  };
  for (const auto &c : cases) {
    reader r;
    // The failure message takes its name from this option and not from convert_input's argument,
    // so both must be the same for the text expected below.
    r.opts().input_charset = c.charset;
    r.init();
    off_t size;
    std::string out = r.convert_input(c.charset, unhex(c.input), nullptr, &size);
    // The size leaves out the terminator, so this fails if anything before the fault is lost or
    // anything after it is kept.
    EXPECT_EQ(hex(out.substr(0, (size_t)size)), c.utf8) << c.charset << " " << c.input;
    if (c.expected_errno == 0) {
      EXPECT_TRUE(r.messages.empty()) << c.input;
      continue;
    }
    ASSERT_EQ(r.messages.size(), 1u) << c.input;
    EXPECT_EQ(r.messages[0].level, CPP_DL_ERROR);
    EXPECT_EQ(r.messages[0].text, std::string("failure to convert ") + c.charset + " to UTF-8");
    EXPECT_EQ(r.messages[0].saved_errno, c.expected_errno) << c.charset << " " << c.input;
  }
}

// The line scanner's terminator and padding after every converted file.
TEST(InputConversion, TerminatorPaddingAndByteOrderMark) {
  // A text that ends in CR is terminated by another CR, since an LF there would read as one CRLF
  // line ending. The byte order mark is skipped in its UTF-8 form, so fffe in UTF-16LE also counts
  // as 3 bytes; the incomplete mark efbb stays as text.
  struct {
    const char *charset;
    const char *input;
    const char *text;  // the text, the terminator and what follows it
    size_t skipped;
  } cases[] = {
      {"UTF-8", "", "0a", 0},
      {"UTF-8", "610a", "610a0a", 0},
      {"UTF-8", "61", "610a", 0},
      {"UTF-8", "610d", "610d0d", 0},
      {"UTF-8", "efbbbf61", "610a", 3},
      {"UTF-8", "efbbbf", "0a", 3},
      {"UTF-8", "efbb", "efbb0a", 0},
      {"UTF-16LE", "6100", "610a", 0},
      {"UTF-16LE", "0d00", "0d0d", 0},
      {"UTF-16LE", "fffe6100", "610a", 3},
      {"ISO-8859-1", "e9", "c3a90a", 0},
      {"iso-8859-1", "", "0a", 0},
  };
  for (const auto &c : cases) {
    // Slack is spare room allocated after the input: none at all, or more than the 16 bytes of
    // terminator and padding need. The result must not depend on it.
    for (size_t slack : {0, 100, 5000}) {
      reader r;
      r.init();
      size_t skipped;
      off_t size;
      std::string out = r.convert_input(c.charset, unhex(c.input), &skipped, &size, slack);
      std::string text = unhex(c.text);
      EXPECT_EQ((size_t)size + 1, text.size()) << c.input;
      EXPECT_EQ(hex(out.substr(0, text.size())), c.text) << c.charset << " " << c.input;
      EXPECT_EQ(out.substr(text.size()), std::string(15, '\0')) << c.input;
      EXPECT_EQ(skipped, c.skipped) << c.input;
      EXPECT_TRUE(r.messages.empty()) << c.input;
    }
  }
}

TEST(InputConversion, UnknownCharacterSetPassesBytesThrough) {
  reader r;
  r.init();
  std::string out = r.convert_input("NO-SUCH-SET-XYZ", "ab\xff");
  // The byte ff occurs in no valid UTF-8, yet it comes through unchanged, and the terminator is
  // still added.
  EXPECT_EQ(out.substr(0, 4), "ab\xff\n");
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].level, CPP_DL_ERROR);
  EXPECT_EQ(r.messages[0].text, "conversion from NO-SUCH-SET-XYZ to UTF-8 not supported by iconv");
}

TEST(InputConversion, IconvFailureKeepsWhatWasConverted) {
  reader r;
  r.opts().input_charset = "UTF-7";
  r.init();
  // A UTF-8 file read as ASCII stops at its first byte above 0x7F.
  off_t size;
  std::string out = r.convert_input("ASCII", "abc\xc3\xa9z", nullptr, &size);
  EXPECT_EQ(out.substr(0, (size_t)size + 1), "abc\n");
  ASSERT_EQ(r.messages.size(), 1u);
  // The message names the option, which is what the user wrote.
  EXPECT_EQ(r.messages[0].text, "failure to convert UTF-7 to UTF-8");
}

TEST(InputConversion, LargeInputGrowsTheBuffer) {
  reader r;
  r.init();
  std::string utf16;
  for (int i = 0; i < 100000; i++)
    utf16 += std::string("\x3d\xd8\x00\xde", 4);  // U+1F600
  off_t size;
  std::string out = r.convert_input("UTF-16LE", utf16, nullptr, &size);
  // Each of the 100000 surrogate pairs takes four bytes in UTF-16 and four again in UTF-8. The
  // size is asserted first because the loop runs up to it.
  ASSERT_EQ((size_t)size, 400000u);
  for (size_t i = 0; i < (size_t)size; i += 4)
    ASSERT_EQ(out.substr(i, 4), "\xf0\x9f\x98\x80");
}

TEST(Converters, UnknownExecutionSetFallsBackToNoConversion) {
  reader r;
  r.opts().narrow_charset = "NO-SUCH-SET-XYZ";
  r.init();
  // The error comes from init(), before any literal is interpreted; the string below then keeps
  // its UTF-8 bytes.
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text, "conversion from UTF-8 to NO-SUCH-SET-XYZ not supported by iconv");
  EXPECT_EQ(r.interpret("\"\xc3\xa9\"", CPP_STRING), "\xc3\xa9" + nul(1));
}

// The precision gives the width of an element, and the NUL has the same width: 16 bits make 0061
// 0000 in big-endian order. At 8 bits there is no byte order left to vary, so one row is enough.
TEST(Converters, WideSetFollowsPrecisionAndByteOrder) {
  struct {
    size_t wchar_precision;
    bool big;
    const char *expected;  // L"a" with its NUL
  } cases[] = {
      {32, true, "0000006100000000"},
      {32, false, "6100000000000000"},
      {16, true, "00610000"},
      {16, false, "61000000"},
      {8, true, "6100"},
  };
  for (const auto &c : cases) {
    reader r;
    r.opts().wchar_precision = c.wchar_precision;
    r.opts().bytes_big_endian = c.big;
    r.init();
    EXPECT_EQ(hex(r.interpret("L\"a\"", CPP_WSTRING)), c.expected) << c.wchar_precision << c.big;
  }
}

TEST(HostToExec, BasicCharacters) {
  reader r;
  r.init();
  EXPECT_EQ(cpp_host_to_exec_charset(r.pfile, 'a'), 0x61u);
  EXPECT_EQ(cpp_host_to_exec_charset(r.pfile, '~'), 0x7Eu);
  EXPECT_TRUE(r.messages.empty());
  // 0x7F lies just past '~', the last printable ASCII character; the failure returns 0 along with
  // the message.
  EXPECT_EQ(cpp_host_to_exec_charset(r.pfile, 0x7F), 0u);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].level, CPP_DL_ICE);
  EXPECT_EQ(r.messages[0].text, "character 0x7f is not in the basic source character set\n");
}

TEST(HostToExec, WiderExecutionSet) {
  reader r;
  r.opts().narrow_charset = "UTF-16LE";
  r.init();
  // In UTF-16LE 'a' takes two bytes, 61 00, so no single byte can be returned and the result is 0.
  EXPECT_EQ(cpp_host_to_exec_charset(r.pfile, 'a'), 0u);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].level, CPP_DL_ICE);
  EXPECT_EQ(r.messages[0].text, "character 0x61 is not unibyte in execution character set");
}

TEST(HostToExec, IconvExecutionSet) {
  reader r;
  r.opts().narrow_charset = "IBM037";  // EBCDIC, where 'a' is 0x81
  r.init();
  // init() reports a set that iconv lacks, so a message at this point means there is no conversion
  // to test.
  if (!r.messages.empty())
    GTEST_SKIP() << "the system's iconv has no EBCDIC";
  EXPECT_EQ(cpp_host_to_exec_charset(r.pfile, 'a'), 0x81u);
}

}  // namespace
