// Command-line decoding: find_opt, decoding of one option, pruning and
// integral_argument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "options/generated/options.h"
#include "options/opts.h"

namespace {

// These masks stand for whoever is decoding. A row whose flags miss the mask is still decoded, but
// with CLE_WRONG_LANG: "--optimize=2" under DRIVER gives row "-O" with argument "2" and that bit
// set.
const unsigned DRIVER = CLF_DRIVER;
const unsigned COMMON = CLF_COMMON;
// What a C++ compiler proper decodes with.
const unsigned CXX = CLF_CXX | CLF_COMMON | CLF_TARGET;
// Has the C bit where CXX has the C++ one, which is how "-Werror=reorder" is made to name a
// warning of another language and draw CLE_WRONG_LANG.
const unsigned CC = CLF_C | CLF_COMMON | CLF_TARGET;

// Google Test takes ownership of the registered environment and runs its SetUp once, before the
// first test, so the options obstack exists before anything is decoded.
struct obstack_env : ::testing::Environment {
  void SetUp() override { init_opts_obstack(); }
};
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new obstack_env);

// The row spelled TEXT, by a plain scan.
size_t row_of(const char *text) {
  // A linear scan needs neither find_opt nor a sorted table, so a fault in either cannot hide
  // behind the lookup that the expectations rest on.
  for (size_t i = 0; i < cl_options_count; ++i)
    if (std::strcmp(cl_options[i].opt_text, text) == 0)
      return i;
  // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned.
  // The one chosen is a special code and not a valid index into cl_options.
  ADD_FAILURE() << "no row " << text;
  return OPT_SPECIAL_unknown;
}

// Turns the row column of a decode_case into a code. The three plain words have no leading dash,
// which keeps them apart from the option spellings used in that column.
size_t code_of(const char *what) {
  if (std::strcmp(what, "unknown") == 0)
    return OPT_SPECIAL_unknown;
  if (std::strcmp(what, "ignore") == 0)
    return OPT_SPECIAL_ignore;
  if (std::strcmp(what, "deprecated") == 0)
    return OPT_SPECIAL_deprecated;
  return row_of(what);
}

// Marks a null argument in the table. It is recognised by its address, not its text, and keeps
// null distinct from the empty string, which is a real argument in the case {"-o", ""}.
const char *const NOARG = "<null>";

// One command line and the complete result expected from decoding its first option.
struct decode_case {
  // Holds neither a program name nor the closing null pointer; the test loop adds the null.
  std::vector<const char *> words;
  unsigned mask;
  const char *row;
  const char *arg;
  // 1 for the positive form and 0 for the negated one, unless the argument is converted: "power8"
  // gives 50 and "12kB" gives 12000.
  int64_t value;
  // The exact set of CLE_ bits. It is compared for equality, so an extra bit fails the case just
  // as a missing one does.
  int errors;
  // The words after aliases and joined forms are resolved: "-ofile" becomes "-o" and "file", and
  // "--machine 64" becomes "-m64". It is empty for the ignored and the deprecated option.
  std::vector<const char *> canonical;
  // The consumed words as typed, joined by one space. An empty argument is written as a pair of
  // double quotes so that it stays visible.
  const char *typed;
  // How many words the option used up. It is 2 only when a separate argument was taken; an unknown
  // option or a missing argument still uses 1, so a caller moves on.
  unsigned taken;
};

// Streaming a null char pointer is undefined, so null gets its own text. The added quotes tell an
// empty string from null in a failure message.
std::string show(const char *s) { return s ? std::string("\"") + s + "\"" : "null"; }

// Runs decode_cmdline_option on each row and checks every field listed in decode_case. The same
// words often appear under two masks, since the mask can change the result: "-MD x" takes one word
// under DRIVER but two under CC.
TEST(Decode, Table) {
  // Two-word spellings are tried as a joined option first. "--machine no-powerpc64" is looked up
  // as "-mno-powerpc64" and so ends at row "-mpowerpc64" with value 0. "--machine zz" finds no
  // such row, so only "--machine" is consumed, as an unknown option.
  const decode_case cases[] = {
      // "--" is an ambiguous abbreviation, and the "--" map row needs a
      // further character.
      {{"--"}, DRIVER, "unknown", "--", 1, 0, {"--"}, "--", 1},
      {{"-Wno-unused"}, CC, "-Wunused", NOARG, 0, 0, {"-Wno-unused"}, "-Wno-unused", 1},
      {{"-Wno-l,foo"}, DRIVER, "unknown", "-Wno-l,foo", 0, CLE_NEGATIVE, {"-Wno-l,foo"}, "-Wno-l,foo", 1},
      {{"-Wl,-rpath,/x"}, DRIVER, "-Wl,", "-rpath,/x", 1, 0, {"-Wl,-rpath,/x"}, "-Wl,-rpath,/x", 1},
      // "-gno-" is only a remapping prefix: the map finds the real row.
      {{"-gno-record-xol-switches"}, DRIVER, "-grecord-xol-switches", NOARG, 0, 0, {"-gno-record-xol-switches"},
       "-gno-record-xol-switches", 1},
      {{"--machine", "64"}, DRIVER, "-m64", NOARG, 1, CLE_WRONG_LANG, {"-m64"}, "--machine 64", 2},
      {{"--machine", "no-powerpc64"}, CXX, "-mpowerpc64", NOARG, 0, 0, {"-mno-powerpc64"}, "--machine no-powerpc64", 2},
      {{"--machine", "zz"}, DRIVER, "unknown", "--machine", 1, 0, {"--machine"}, "--machine", 1},
      // Two-word spellings need the whole first word.
      {{"--machinery", "64"}, DRIVER, "unknown", "--machinery", 1, 0, {"--machinery"}, "--machinery", 1},
      {{"--stdfoo", "c++17"}, DRIVER, "unknown", "--stdfoo", 1, 0, {"--stdfoo"}, "--stdfoo", 1},
      {{"--std", "c++17"}, CXX, "-std=c++17", NOARG, 1, 0, {"-std=c++17"}, "--std c++17", 2},
      {{"--machine=cpu=power8"}, CXX, "-mcpu=", "power8", 50, 0, {"-mcpu=power8"}, "--machine=cpu=power8", 1},
      {{"--optimize=2"}, DRIVER, "-O", "2", 1, CLE_WRONG_LANG, {"-O2"}, "--optimize=2", 1},
      {{"--debug=3"}, DRIVER, "-g", "3", 1, 0, {"-g3"}, "--debug=3", 1},
      {{"--warn-unused"}, CC, "-Wunused", NOARG, 1, 0, {"-Wunused"}, "--warn-unused", 1},
      {{"--no-common"}, CC, "-fcommon", NOARG, 0, 0, {"-fno-common"}, "--no-common", 1},
      // -o: missing, joined, separate, empty.
      {{"-o"}, DRIVER, "-o", NOARG, 1, CLE_MISSING_ARG, {"-o"}, "-o", 1},
      {{"-ofile"}, DRIVER, "-o", "file", 1, 0, {"-o", "file"}, "-ofile", 1},
      {{"-o", "file"}, DRIVER, "-o", "file", 1, 0, {"-o", "file"}, "-o file", 2},
      {{"-o", ""}, DRIVER, "-o", "", 1, 0, {"-o", ""}, "-o \"\"", 2},
      {{"--output", "f"}, DRIVER, "-o", "f", 1, 0, {"-o", "f"}, "--output f", 2},
      // Options of other languages keep their argument forms.
      {{"-MD", "x"}, DRIVER, "-MD", NOARG, 1, CLE_WRONG_LANG, {"-MD"}, "-MD", 1},
      {{"-MD", "x"}, CC, "-MD", "x", 1, 0, {"-MD", "x"}, "-MD x", 2},
      {{"-MF", "f"}, DRIVER, "-MF", "f", 1, CLE_WRONG_LANG, {"-MF", "f"}, "-MF f", 2},
      {{"-I", "dir"}, DRIVER, "-I", "dir", 1, CLE_WRONG_LANG, {"-I", "dir"}, "-I dir", 2},
      {{"-D", "x"}, DRIVER, "-D", "x", 1, CLE_WRONG_LANG, {"-D", "x"}, "-D x", 2},
      {{"-Dx=1"}, DRIVER, "-D", "x=1", 1, CLE_WRONG_LANG, {"-D", "x=1"}, "-Dx=1", 1},
      {{"--define-macro", "x"}, DRIVER, "-D", "x", 1, CLE_WRONG_LANG, {"-D", "x"}, "--define-macro x", 2},
      // Abbreviations.
      {{"--par", "x"}, DRIVER, "--param", "x", 1, CLE_WRONG_LANG, {"--param", "x"}, "--par x", 2},
      {{"--pa"}, DRIVER, "unknown", "--pa", 1, 0, {"--pa"}, "--pa", 1},
      {{"--he"}, DRIVER, "--help", NOARG, 1, 0, {"--help"}, "--he", 1},
      {{"--help=warnings"}, DRIVER, "--help=", "warnings", 1, 0, {"--help=warnings"}, "--help=warnings", 1},
      // Arguments are checked for foreign options too.
      {{"-flto-compression-level=10"}, DRIVER, "-flto-compression-level=", "10", 10,
       CLE_WRONG_LANG | CLE_INT_RANGE_ARG, {"-flto-compression-level=10"}, "-flto-compression-level=10", 1},
      {{"-flto-compression-level=x"}, DRIVER, "-flto-compression-level=", "x", -1,
       CLE_WRONG_LANG | CLE_UINT_ARG | CLE_INT_RANGE_ARG, {"-flto-compression-level=x"}, "-flto-compression-level=x", 1},
      {{"-mcpu=native"}, DRIVER, "-mcpu=", "native", -1, CLE_WRONG_LANG, {"-mcpu=native"}, "-mcpu=native", 1},
      {{"-mcpu=native"}, CXX, "-mcpu=", "native", 1, CLE_ENUM_ARG, {"-mcpu=native"}, "-mcpu=native", 1},
      {{"-mcpu=POWER8"}, CXX, "-mcpu=", "power8", 50, 0, {"-mcpu=power8"}, "-mcpu=POWER8", 1},
      {{"-fdiagnostics-color=alwys"}, DRIVER, "-fdiagnostics-color=", "alwys", 1, CLE_ENUM_ARG,
       {"-fdiagnostics-color=alwys"}, "-fdiagnostics-color=alwys", 1},
      {{"-fdiagnostics-color=never"}, DRIVER, "-fdiagnostics-color=", "never", 0, 0, {"-fdiagnostics-color=never"},
       "-fdiagnostics-color=never", 1},
      // Aliases with arguments for both senses.
      {{"-fno-diagnostics-color"}, DRIVER, "-fdiagnostics-color=", "never", 0, 0,
       {"-fdiagnostics-color=never"}, "-fno-diagnostics-color", 1},
      {{"-Wno-alloc-size-larger-than"}, CC, "-Walloc-size-larger-than=", "18446744073709551615EiB", -1, 0,
       {"-Walloc-size-larger-than=18446744073709551615EiB"}, "-Wno-alloc-size-larger-than", 1},
      {{"-Walloc-size-larger-than=12kB"}, CC, "-Walloc-size-larger-than=", "12kB", 12000, 0,
       {"-Walloc-size-larger-than=12kB"}, "-Walloc-size-larger-than=12kB", 1},
      {{"-Walloc-size-larger-than=12kb"}, CC, "-Walloc-size-larger-than=", "12kb", -1, CLE_UINT_ARG,
       {"-Walloc-size-larger-than=12kb"}, "-Walloc-size-larger-than=12kb", 1},
      {{"-gcoff"}, DRIVER, "deprecated", NOARG, 1, 0, {}, "-gcoff", 1},
      {{"-fargument-alias"}, CC, "ignore", NOARG, 1, 0, {}, "-fargument-alias", 1},
      {{"-std=c++03"}, CXX, "-std=c++98", NOARG, 1, 0, {"-std=c++98"}, "-std=c++03", 1},
      {{"-mvrsave=no"}, CXX, "-mvrsave", NOARG, 0, 0, {"-mno-vrsave"}, "-mvrsave=no", 1},
      // A disabled row.
      {{"-fkeep-inline-dllexport"}, DRIVER, "-fkeep-inline-dllexport", NOARG, 1, CLE_DISABLED | CLE_WRONG_LANG,
       {"-fkeep-inline-dllexport"}, "-fkeep-inline-dllexport", 1},
      // "-Werror=" with a warning of another language.
      {{"-Werror=unused"}, CC, "-Werror=", "unused", 1, 0, {"-Werror=unused"}, "-Werror=unused", 1},
      {{"-Werror=reorder"}, CC, "-Werror=", "reorder", 1, CLE_WRONG_LANG, {"-Werror=reorder"}, "-Werror=reorder", 1},
      {{"-Werror=reorder,x"}, CC, "-Werror=", "reorder,x", 1, 0, {"-Werror=reorder,x"}, "-Werror=reorder,x", 1},
      {{"-Wno-error=unused"}, CC, "-Werror=", "unused", 0, 0, {"-Wno-error=unused"}, "-Wno-error=unused", 1},
      {{"-Xlinker"}, DRIVER, "-Xlinker", NOARG, 1, CLE_MISSING_ARG, {"-Xlinker"}, "-Xlinker", 1},
  };
  for (const decode_case &c : cases) {
    // Copied because the decoder is given no count: the null pointer appended here is the only
    // mark of the end, and it is what makes a lone "-o" report CLE_MISSING_ARG.
    std::vector<const char *> argv = c.words;
    argv.push_back(nullptr);
    std::string label;
    for (const char *w : c.words)
      label += std::string(" '") + w + "'";
    // Adds the words and the mask to every failure in this iteration; without it a failed check
    // would not tell which row of the table it came from.
    SCOPED_TRACE(label + " mask " + std::to_string(c.mask));
    cl_decoded_option d;
    unsigned n = decode_cmdline_option(argv.data(), c.mask, &d);
    EXPECT_EQ(n, c.taken);
    EXPECT_EQ(d.opt_index, code_of(c.row));
    // Null is checked on its own because its marker is a real string, which EXPECT_STREQ would
    // compare by its text.
    if (c.arg == NOARG)
      EXPECT_EQ(d.arg, nullptr) << show(d.arg);
    else
      EXPECT_STREQ(d.arg, c.arg);
    EXPECT_EQ(d.value, c.value);
    EXPECT_EQ(d.errors, c.errors);
    // Fatal on purpose: the loop below indexes canonical_option by the expected count and must not
    // run when the two counts differ. A mismatch also ends the test, so later rows are not tried.
    ASSERT_EQ(d.canonical_option_num_elements, c.canonical.size());
    for (size_t k = 0; k < c.canonical.size(); ++k)
      EXPECT_STREQ(d.canonical_option[k], c.canonical[k]);
    EXPECT_STREQ(d.orig_option_with_args_text, c.typed);
  }
}

// Decodes PROG plus WORDS and returns each entry as its typed text, with a
// '!' in front of entries that have errors other than the language.
std::vector<std::string> decoded_texts(std::vector<const char *> words, unsigned mask = DRIVER) {
  // WORDS is taken by value, so it can be turned into a full argv here: a program name in front
  // and a null pointer behind.
  words.insert(words.begin(), "xolxx");
  words.push_back(nullptr);
  cl_decoded_option *d;
  unsigned n;
  // The count passed leaves out the closing null pointer. The function allocates the array and
  // hands it over, so it is freed below.
  decode_cmdline_options_to_array((unsigned)words.size() - 1, words.data(), mask, &d, &n);
  std::vector<std::string> out;
  // Starts at 0, so the program name is the first text returned; that is why each expected list
  // begins with "xolxx". CLE_WRONG_LANG is masked out because options such as "-fcommon" carry it
  // under DRIVER, and it would put '!' on many entries that were otherwise decoded without error.
  for (unsigned i = 0; i < n; ++i)
    out.push_back(std::string((d[i].errors & ~CLE_WRONG_LANG) ? "!" : "") + d[i].orig_option_with_args_text);
  // The texts were copied into std::string objects above, so nothing returned points into the
  // array.
  std::free(d);
  return out;
}

// Checks which entries survive when a later option cancels an earlier one, and in what order they
// are left.
TEST(Decode, ArrayAndPruning) {
  struct prune_case {
    // Given without the program name, whereas the expected list includes it.
    std::vector<const char *> in;
    std::vector<std::string> out;
  };
  // The last of a conflicting group wins and keeps its own place: "-m64 a.c -m32" leaves "a.c
  // -m32". Rows are compared after aliases are resolved, which is why "--machine 32" is cancelled
  // by "-m64". An option's argument is not an option: in "-Xlinker -m32" the second word survives
  // a later "-m64".
  const prune_case cases[] = {
      {{"-"}, {"xolxx", "-"}},
      {{"a.c", "-c"}, {"xolxx", "a.c", "-c"}},
      {{"-m32", "-m64"}, {"xolxx", "-m64"}},
      {{"-m64", "a.c", "-m32"}, {"xolxx", "a.c", "-m32"}},
      {{"-shared", "-pie"}, {"xolxx", "-pie"}},
      {{"-pie", "-static-pie", "-no-pie"}, {"xolxx", "-no-pie"}},
      {{"-fPIC", "-fno-pic"}, {"xolxx", "-fno-pic"}},
      {{"-fpic", "-fPIE"}, {"xolxx", "-fPIE"}},
      {{"-Qn", "-Qy", "-Qn"}, {"xolxx", "-Qn"}},
      {{"-pipe", "-pipe"}, {"xolxx", "-pipe", "-pipe"}},  // no partner: both kept
      {{"-fcommon", "-fno-common"}, {"xolxx", "-fno-common"}},
      // Joined rows are never pruned.
      {{"-O2", "-O3"}, {"xolxx", "-O2", "-O3"}},
      {{"-gdwarf-4", "-gstabs"}, {"xolxx", "-gdwarf-4", "-gstabs"}},
      // Only the last colour option, right after the program name.
      {{"-fdiagnostics-color=never", "a.c", "-fdiagnostics-color=always"}, {"xolxx", "-fdiagnostics-color=always", "a.c"}},
      {{"a.c", "-fdiagnostics-color=auto"}, {"xolxx", "-fdiagnostics-color=auto", "a.c"}},
      // An entry with an error stays where it is and cancels nothing.
      {{"-fdiagnostics-color=alwys", "-fdiagnostics-color=never"},
       {"xolxx", "-fdiagnostics-color=never", "!-fdiagnostics-color=alwys"}},
      {{"-fintrinsic-modules-path", "d", "-fintrinsic-modules-path"},
       {"xolxx", "-fintrinsic-modules-path d", "!-fintrinsic-modules-path"}},
      {{"-Xlinker", "-m32", "-m64", "-o"}, {"xolxx", "-Xlinker -m32", "-m64", "!-o"}},
      {{"--machine", "32", "-m64"}, {"xolxx", "-m64"}},
  };
  for (const prune_case &c : cases) {
    std::string label;
    for (const char *w : c.in)
      label += std::string(" '") + w + "'";
    SCOPED_TRACE(label);
    // Comparing whole vectors checks the order and the number of entries as well as their texts.
    EXPECT_EQ(decoded_texts(c.in), c.out);
  }
}

// Covers options built from a row, an argument and a value instead of from argv, then the helpers
// that convert between enumeration words and numbers.
TEST(Decode, GeneratedOptions) {
  cl_decoded_option d;
  // "-o" takes its argument as a separate word, so the text has a space and there are two
  // canonical elements. "-specs=" below joins its argument into one word.
  generate_option(row_of("-o"), "a.out", 1, DRIVER, &d);
  EXPECT_EQ(d.errors, 0);
  EXPECT_STREQ(d.orig_option_with_args_text, "-o a.out");
  EXPECT_EQ(d.canonical_option_num_elements, 2u);
  // Value 0 selects the negative spelling, so the text is "-fno-common" although the row is
  // "-fcommon". The row does not belong to the driver, hence the error bit.
  generate_option(row_of("-fcommon"), nullptr, 0, DRIVER, &d);
  EXPECT_EQ(d.errors, CLE_WRONG_LANG);
  EXPECT_STREQ(d.orig_option_with_args_text, "-fno-common");
  generate_option(row_of("-specs="), "x.spec", 1, DRIVER, &d);
  EXPECT_STREQ(d.orig_option_with_args_text, "-specs=x.spec");
  generate_option_input_file("foo.cc", &d);
  EXPECT_EQ(d.opt_index, (size_t)OPT_SPECIAL_input_file);
  EXPECT_STREQ(d.canonical_option[0], "foo.cc");
  // The list ends at the null pointer, not at an empty string: "" in the middle adds nothing and
  // "bc" is still appended.
  EXPECT_STREQ(opts_concat("a", "", "bc", nullptr), "abc");
  int v = 0;
  EXPECT_TRUE(opt_enum_arg_to_value(row_of("-ftls-model="), "local-exec", &v, DRIVER));
  EXPECT_EQ(v, 5);
  // The mask matters for enumeration words too: "native" is refused here, while the decoding table
  // has it accepted under DRIVER with value -1.
  EXPECT_FALSE(opt_enum_arg_to_value(row_of("-mcpu="), "native", &v, CXX));
  const char *arg;
  // The function returns false and still stores a spelling, so the result must not be read as
  // "nothing found".
  EXPECT_FALSE(enum_value_to_arg(cl_enums[CL_ENUM_fp_contract_mode].values, &arg, 0, DRIVER));
  EXPECT_STREQ(arg, "off");  // the first spelling of the value
}

// Pins a few generated codes, then checks rules that hold for the whole table. Rows are in sorted
// order and the codes are their indexes, so adding or removing a row shifts the later codes and
// these numbers must follow.
TEST(Table, CodesAndInvariants) {
  EXPECT_EQ(cl_options_count, 1542u);
  EXPECT_EQ(N_OPTS, 1542);
  // Lies beyond N_OPTS, so this code must not be used as an index into cl_options.
  EXPECT_EQ(OPT_SPECIAL_input_file, 1547);
  EXPECT_EQ(OPT____, 0);
  EXPECT_EQ(OPT__help, 28);
  EXPECT_EQ(OPT_fdiagnostics_color_, 652);
  EXPECT_EQ(OPT_o, 1428);
  EXPECT_EQ(OPT_x, 1540);
  EXPECT_EQ(cl_enums_count, 37u);
  EXPECT_EQ(cl_lang_count, 12u);
  // Requires strictly rising order, which also rules out duplicate spellings. Writing the bound as
  // i + 1 keeps it from wrapping around if the table were empty.
  for (size_t i = 0; i + 1 < cl_options_count; ++i)
    EXPECT_LT(std::strcmp(cl_options[i].opt_text, cl_options[i + 1].opt_text), 0) << cl_options[i].opt_text;
  for (size_t i = 0; i < cl_options_count; ++i) {
    const cl_option &o = cl_options[i];
    // opt_len leaves out the leading dash: for "-o" it is 1.
    EXPECT_EQ(o.opt_len, std::strlen(o.opt_text) - 1);
    // A target below N_OPTS is a real row. That row must not be an alias in turn, so following an
    // alias takes a single step.
    if (o.alias_target < N_OPTS)
      EXPECT_EQ(cl_options[o.alias_target].alias_target, N_OPTS) << o.opt_text;
  }
  EXPECT_EQ(cl_enums[CL_ENUM_rs6000_alignment_flags].var_size, 1u);
}

// ------------------------------------------------- differential find_opt

bool joined(const cl_option &o) { return (o.flags & CLF_JOINED) != 0; }

// The longest matching row, by scanning all rows; then the abbreviation
// rule for words that began with "--".
size_t brute_find_opt(const char *input, unsigned mask) {
  // INPUT comes without its first dash, so "--help" arrives here as "-help" and rows are compared
  // from opt_text + 1.
  size_t len = std::strlen(input);
  std::vector<size_t> matches;
  for (size_t i = 0; i < cl_options_count; ++i) {
    const cl_option &o = cl_options[i];
    size_t l = std::strlen(o.opt_text + 1);
    // Testing the length first keeps memcmp inside INPUT. A row shorter than INPUT counts only if
    // it is joined, since the rest is then its argument: "O2" matches row "-O" with "2" left over.
    if (l <= len && std::memcmp(input, o.opt_text + 1, l) == 0 && (l == len || joined(o)))
      matches.push_back(i);
  }
  // Longest first. Two matches cannot be equally long, because both would be the same prefix of
  // INPUT and the table holds no duplicates, so the unstable sort still gives one fixed order.
  std::sort(matches.begin(), matches.end(),
            [](size_t a, size_t b) { return std::strlen(cl_options[a].opt_text) > std::strlen(cl_options[b].opt_text); });
  // The longest match that lies outside the mask, used only when no match at all fits the mask.
  size_t wrong = OPT_SPECIAL_unknown;
  for (size_t i : matches) {
    const cl_option &o = cl_options[i];
    bool remap = (o.flags & CLF_UNDOCUMENTED) && joined(o) &&
                 !(o.flags & (CLF_DRIVER | CLF_TARGET | CLF_COMMON | CLF_LANG_ALL));
    // Ends the search instead of trying shorter rows. Otherwise "gno-record-xol-switches" would go
    // on to match "-g" with "no-record-xol-switches" as its argument.
    if (remap)
      return OPT_SPECIAL_unknown;
    if (o.flags & mask)
      return i;
    if (wrong == OPT_SPECIAL_unknown)
      wrong = i;
  }
  // Abbreviations are tried only when nothing matched, and only for words typed with two dashes.
  // The empty string leaves here at the latest, as its first character is the terminator.
  if (wrong != OPT_SPECIAL_unknown || input[0] != '-')
    return wrong;
  // Rows that begin with INPUT. The mask is not consulted from here on, so an abbreviation can
  // name an option of another language: "--par" finds "--param" even for the driver.
  std::vector<size_t> longer;
  for (size_t i = 0; i < cl_options_count; ++i)
    if (std::strncmp(cl_options[i].opt_text + 1, input, len) == 0)
      longer.push_back(i);
  if (longer.size() == 1 && !joined(cl_options[longer[0]]))
    return longer[0];
  // Allows one kind of pair: a plain row and a joined row one character longer, such as "--help"
  // and "--help=". The plain one is returned, so "--he" means "--help". The sorted table puts the
  // shorter row first, which these indexes rely on.
  if (longer.size() == 2 && !joined(cl_options[longer[0]]) && joined(cl_options[longer[1]]) &&
      std::string(cl_options[longer[1]].opt_text) == std::string(cl_options[longer[0]].opt_text) +
                                                            cl_options[longer[1]].opt_text[std::strlen(cl_options[longer[0]].opt_text)])
    return longer[0];
  return OPT_SPECIAL_unknown;
}

// Compares find_opt with the scan above on strings derived from every row, under four masks.
TEST(FindOpt, MatchesBruteForce) {
  // A set, because many rows share prefixes and each distinct string needs checking only once per
  // mask.
  std::set<std::string> inputs;
  for (size_t i = 0; i < cl_options_count; ++i) {
    std::string t = cl_options[i].opt_text + 1;
    inputs.insert(t);
    // One character too many: a joined row takes it as an argument, while another row must no
    // longer match.
    inputs.insert(t + "x");
    // All proper prefixes, from the empty string up to one character short of the whole; these
    // exercise the abbreviation rule.
    for (size_t k = 0; k < t.size(); ++k)
      inputs.insert(t.substr(0, k));
    // Adds negated spellings, so "Wunused" also yields "Wno-unused". A row that already starts
    // with "no-" gets a doubled form, which both searches must still treat alike.
    if (t.size() > 1 && std::strchr("Wfgm", t[0]))
      inputs.insert(t.substr(0, 1) + "no-" + t.substr(1));
  }
  // With mask 0 no row fits, which leaves only the fallback to another language and the
  // abbreviation rule.
  const unsigned masks[] = {DRIVER, COMMON, CXX, 0};
  long checked = 0;
  for (unsigned mask : masks)
    for (const std::string &in : inputs) {
      // Stops at the first difference, since one fault could otherwise print thousands of
      // failures.
      ASSERT_EQ(find_opt(in.c_str(), mask), brute_find_opt(in.c_str(), mask)) << "'" << in << "' mask " << mask;
      ++checked;
    }
  // Guards against an empty run passing. Each mask sees at least the 1542 row spellings, 6168
  // checks in total, and the derived strings must push the count above that.
  EXPECT_GT(checked, 4 * 1542);
}

// ------------------------------------------------------ integral_argument

TEST(IntegralArgument, Cases) {
  // One argument, whether size units are allowed, and the expected result. A value of -1 is
  // ambiguous: it marks a failure but is also what saturating to UINT64_MAX looks like, so only
  // err tells the two apart.
  struct ia_case {
    const char *arg;
    bool bytes;
    int64_t value;
    int err;
  };
  // A leading zero does not mean octal: "010" is 10. With units, "12kB" is 12 * 1000 and "12KB" is
  // 12 * 1024 = 12288. A result too large for 64 bits saturates and is not an error.
  const ia_case cases[] = {
      {"010", false, 10, 0},
      {"0x10", false, 16, 0},
      {"0x", false, -1, EINVAL},
      {"x1", false, -1, EINVAL},
      {"-1", false, -1, EINVAL},
      {"", false, -1, EINVAL},
      {"99999999999999999999999", false, (int64_t)UINT64_MAX, 0},
      {"12kB", false, -1, EINVAL},
      {"017", false, 17, 0},
      {"019x", false, -1, EINVAL},
      {"0xfffffffffffffffff", false, -1, 0},  // saturates like a decimal
      {"12kB", true, 12000, 0},
      {"12KB", true, 12288, 0},
      {"12kb", true, -1, EINVAL},
      {"12MB", true, 12000000, 0},
      {"1mb", true, -1, EINVAL},
      {"1kib", true, 1024, 0},
      {"1KIB", true, 1024, 0},
      {"2gib", true, 2147483648LL, 0},
      {"3Tb", true, 3000000000000LL, 0},
      {"1EiB", true, 1152921504606846976LL, 0},
      {"18446744073709551615EiB", true, -1, 0},
      {"20000000000EB", true, -1, 0},
      {"12 kB", true, -1, EINVAL},
      {"12", true, 12, 0},
      {"12B", true, -1, EINVAL},
      {"0x10", true, -1, EINVAL},
  };
  for (const ia_case &c : cases) {
    SCOPED_TRACE(std::string(c.arg) + (c.bytes ? " with units" : ""));
    // A value the function would not produce itself, so the check below shows that 0 is really
    // written on success.
    int err = 12345;
    EXPECT_EQ(integral_argument(c.arg, &err, c.bytes), c.value);
    EXPECT_EQ(err, c.err);
    // With a null error pointer the result goes to errno instead. It is set beforehand for the
    // same reason, and read right after the call, before other library calls can change it.
    errno = 12345;
    EXPECT_EQ(integral_argument(c.arg, nullptr, c.bytes), c.value);
    EXPECT_EQ(errno, c.err);
  }
}

// Builds random numbers and compares the result with strtoull. Plain decimals follow base 10 even
// with a leading zero, while a hexadecimal prefix follows base 0.
TEST(IntegralArgument, BasePrefixAgainstStrtoull) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  const char hex[] = "0123456789abcdefABCDEF";
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    int kind = (int)(rng() % 3);
    // At most 15 digits. In hexadecimal that is 60 bits, so overflow does not occur here; the
    // table of cases above covers it.
    int digits = 1 + (int)(rng() % 15);
    if (kind == 0) {
      s = rng() % 2 ? "0x" : "0X";
      // The array has 22 digits plus a terminator; the modulus of 22 keeps the terminator from
      // being picked.
      for (int k = 0; k < digits; ++k)
        s += hex[rng() % 22];
    } else if (kind == 1) {
      s = "0";
      for (int k = 0; k < digits; ++k)
        s += (char)('0' + rng() % 8);
      s += (char)('0' + rng() % 8);
      // Such a string, for example "017x", is valid in neither base, so it must end in the error
      // branch below.
      if (rng() % 2)
        s += 'x';  // not all decimal: the base-prefix branch
    } else {
      for (int k = 0; k < digits; ++k)
        s += (char)('0' + rng() % 10);
    }
    char *end;
    // strtoull leaves errno alone on success, so an old value would look like an overflow.
    errno = 0;
    unsigned long long expect = std::strtoull(s.c_str(), &end, 0);
    // Must be worked out before the second strtoull call, which overwrites end.
    bool ok = *end == '\0' && errno == 0;
    unsigned long long dec = std::strtoull(s.c_str(), &end, 10);
    bool all_decimal = *end == '\0';
    int err;
    int64_t got = integral_argument(s.c_str(), &err, false);
    // Tested before ok because both can hold: for "017" base 0 gives 15, but the expected result
    // is the decimal 17.
    if (all_decimal) {
      EXPECT_EQ((unsigned long long)got, dec) << s;
      EXPECT_EQ(err, 0) << s;
    } else if (ok) {
      EXPECT_EQ((unsigned long long)got, expect) << s;
      EXPECT_EQ(err, 0) << s;
    } else {
      EXPECT_EQ(got, -1) << s;
      EXPECT_NE(err, 0) << s;
    }
  }
}

}  // namespace
