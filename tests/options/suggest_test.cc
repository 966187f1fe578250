// The option proposer: the candidate list, hints and completions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "options/generated/options.h"
#include "options/opt-suggestions.h"
#include "options/opts.h"
#include "options/params.h"
#include "options/spellcheck.h"

namespace {

// Tests how misspelled options get a hint and partial ones get completed. A proposer expands the
// option table into one long list of spellings, built when first needed, and suggest_option
// searches it for the closest entry, while completions of parameter names bypass it. Helpers copy
// the results into std::string vectors for comparison, and a plain model of distance, cutoff and
// search checks the proposer on randomly damaged option names. The parameter table is registered
// once for the whole suite, because the tests only read it.
class Suggest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    params_c_finalize();
    global_init_params();
    finish_params();
  }
};

std::vector<std::string> candidates_of(size_t code, const char *text = nullptr) {
  auto_string_vec v;
  // The row's own text starts with a dash, but the candidates come back without it, so "-warn-all"
  // in the expected lists stands for "--warn-all".
  add_misspelling_candidates(&v, &cl_options[code], text ? text : cl_options[code].opt_text);
  return std::vector<std::string>(v.begin(), v.end());
}

TEST_F(Suggest, MisspellingCandidates) {
  EXPECT_EQ((std::vector<std::string>{"Wall", "Wno-all", "-warn-all", "-warn-no-all"}), candidates_of(OPT_Wall));
  EXPECT_EQ((std::vector<std::string>{"fcommon", "fno-common", "-common", "-no-common"}), candidates_of(OPT_fcommon));
  // "-m" spellings take every "--machine" variant.
  EXPECT_EQ((std::vector<std::string>{"maltivec", "mno-altivec", "-machine-altivec", "-machine-no-altivec",
                                      "-machine=altivec", "-machine=no-altivec", "-machinealtivec",
                                      "-machinealtivec"}),
            candidates_of(OPT_maltivec));
  // A row that rejects negation has no negated variants.
  EXPECT_EQ((std::vector<std::string>{"Wa,", "-warn-a,"}), candidates_of(OPT_Wa_));
  EXPECT_EQ((std::vector<std::string>{"O", "-optimize="}), candidates_of(OPT_O));
  // The remapping prefix gives nothing.
  size_t gno = find_opt("gno-", CLF_DRIVER | CLF_COMMON);
  EXPECT_EQ(OPT_SPECIAL_unknown, gno);
  // The lookup above cannot find the prefix, so its rows are picked out by comparing the text.
  for (size_t i = 0; i < cl_options_count; i++)
    if (std::strcmp(cl_options[i].opt_text, "-gno-") == 0)
      EXPECT_TRUE(candidates_of(i).empty());
}

std::vector<std::string> list_of(option_proposer &p) {
  // The list must have been built already. Before that suggestions() returns null and the loop
  // over it would dereference it.
  const auto_string_vec *v = p.suggestions();
  return std::vector<std::string>(v->begin(), v->end());
}

// Returns list.size() when s is absent. Callers therefore test presence with "less than the size"
// and absence with "equal to the size".
size_t index_of(const std::vector<std::string> &list, const char *s) {
  return (size_t)(std::find(list.begin(), list.end(), s) - list.begin());
}

TEST_F(Suggest, ListIsBuiltLazily) {
  option_proposer p;
  EXPECT_EQ(nullptr, p.suggestions());
  auto_string_vec results;
  p.get_completions("--param=max", results);
  EXPECT_EQ(nullptr, p.suggestions());  // parameter names need no list
  p.get_completions("", results);
  EXPECT_EQ(nullptr, p.suggestions());
  // The search builds the list before it finds that the goal is itself an entry, so the list
  // exists afterwards even though there is no hint.
  EXPECT_EQ(nullptr, p.suggest_option("fcommon"));  // the goal itself
  ASSERT_NE(nullptr, p.suggestions());
}

TEST_F(Suggest, ListContents) {
  option_proposer p;
  p.build_option_suggestions(nullptr);
  std::vector<std::string> list = list_of(p);
  // Sanitizer names after the text itself; "all" only in its negative form
  // under -fsanitize=, but normally under -fsanitize-recover=.
  size_t text = index_of(list, "fsanitize=");
  ASSERT_LT(text, list.size());
  EXPECT_EQ("fno-sanitize=", list[text + 1]);
  // The text contributes four spellings first: positive, negated, and the two with a long prefix.
  // They fill text to text + 3, so the first sanitizer name sits at text + 4.
  EXPECT_EQ("fsanitize=address", list[text + 4]);
  EXPECT_LT(index_of(list, "fno-sanitize=all"), list.size());
  EXPECT_EQ(list.size(), index_of(list, "fsanitize=all"));
  EXPECT_LT(index_of(list, "fsanitize-recover=all"), list.size());
  EXPECT_LT(index_of(list, "fno-sanitize-recover=all"), list.size());
  // Enumerated spellings, then the bare text.
  size_t always = index_of(list, "fdiagnostics-color=always");
  ASSERT_LT(always, list.size());
  EXPECT_LT(always, index_of(list, "fdiagnostics-color=never"));
  // The bare text comes after its enumerated forms, so at equal distance a complete spelling is
  // found first.
  EXPECT_LT(index_of(list, "fdiagnostics-color=never"), index_of(list, "fdiagnostics-color="));
  EXPECT_LT(index_of(list, "mcpu=native"), list.size());
  // Duplicates are kept.
  EXPECT_EQ(2, std::count(list.begin(), list.end(), std::string("-help")));
}

std::vector<std::string> complete(const char *prefix) {
  // A fresh proposer for each call keeps one completion from depending on a list built by an
  // earlier one.
  option_proposer p;
  auto_string_vec results;
  p.get_completions(prefix, results);
  return std::vector<std::string>(results.begin(), results.end());
}

TEST_F(Suggest, Completions) {
  EXPECT_EQ((std::vector<std::string>{"--param", "--param="}), complete("--param"));
  // One leading "-" is dropped before looking for "-param".
  EXPECT_TRUE(complete("-param").empty());
  EXPECT_TRUE(complete("--paramx").empty());
  EXPECT_TRUE(complete(nullptr).empty());
  EXPECT_EQ((std::vector<std::string>{"--param=sms-min-sc"}), complete("--param=sms-min-s"));
  // The completion repeats the separator that was typed, a space here and "=" in the line above.
  EXPECT_EQ((std::vector<std::string>{"--param sms-min-sc"}), complete("--param sms-min-s"));
  // Every parameter after a bare separator.
  EXPECT_EQ(get_num_compiler_params(), complete("--param=").size());
  // Without a leading "-" the prefix still matches from the start.
  EXPECT_EQ(complete("-fsanitize=ad"), complete("fsanitize=ad"));
  EXPECT_EQ((std::vector<std::string>{"-fsanitize=address"}), complete("-fsanitize=ad"));
}

TEST_F(Suggest, Hints) {
  option_proposer p;
  // "Wa," and "Wall" are both at distance 1 from "Wal", and the cutoff is 1 for both. The tie goes
  // to the entry that stands earlier in the list.
  EXPECT_STREQ("Wa,", p.suggest_option("Wal"));
  EXPECT_STREQ("fdiagnostics-color=always", p.suggest_option("fdiagnostic-color=always"));
  // The swapped "is" counts as one edit, well within the cutoff of 8 / 3 = 2.
  EXPECT_STREQ("-version", p.suggest_option("-verison"));
  EXPECT_EQ(nullptr, p.suggest_option("-comp"));
  EXPECT_EQ(nullptr, p.suggest_option("Wfoobar"));
  // The distance from an empty goal is the candidate's length, which exceeds its cutoff: length 1
  // allows 0 and length 2 allows 1.
  EXPECT_EQ(nullptr, p.suggest_option(""));
}

TEST_F(Suggest, ParamFuzzy) {
  EXPECT_STREQ("max-unroll-times", find_param_fuzzy("max-unrol-times"));
  EXPECT_EQ(nullptr, find_param_fuzzy("max-unroll-times"));
  EXPECT_EQ(nullptr, find_param_fuzzy("qqqqqqqqqqqq"));
}

// The rule of the closest candidate, written out plainly: the full matrix
// of the restricted distance and a scan over every candidate.
unsigned model_distance(const std::string &s, const std::string &t) {
  size_t n = s.size(), m = t.size(), w = m + 1;
  // The matrix is one flat array with rows of w cells, kept between calls to save allocations.
  // Cell (i, j) is at i * w + j, and assign clears what the last pair left behind.
  static std::vector<unsigned> d;
  d.assign((n + 1) * w, 0);
  for (size_t i = 0; i <= n; i++)
    d[i * w] = (unsigned)i;
  for (size_t j = 0; j <= m; j++)
    d[j] = (unsigned)j;
  for (size_t i = 1; i <= n; i++)
    for (size_t j = 1; j <= m; j++) {
      unsigned best = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1,
                                d[(i - 1) * w + j - 1] + (s[i - 1] != t[j - 1])});
      // A swapped pair builds on the cell two rows up and two columns back, so both indexes must
      // be at least 2.
      if (i > 1 && j > 1 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1])
        best = std::min(best, d[(i - 2) * w + j - 2] + 1);
      d[i * w + j] = best;
    }
  return d[n * w + m];
}

unsigned model_cutoff(size_t a, size_t b) {
  size_t mx = std::max(a, b), mn = std::min(a, b);
  if (mx <= 1)
    return 0;
  // Lengths 2 and 2 would give 2 / 3 = 0, and the minimum of 1 still allows one typing slip.
  if (mx - mn <= 1)
    return (unsigned)std::max<size_t>(mx / 3, 1);
  // Adding 2 rounds the third upwards: 4 and 10 give 12 / 3 = 4, while plain division would give
  // 3.
  return (unsigned)((mx + 2) / 3);
}

const std::string *model_closest(const std::string &goal, const std::vector<std::string> &list) {
  const std::string *best = nullptr;
  // Starts at the largest unsigned value, so the first candidate within its length limit can
  // become the best.
  unsigned best_d = ~0u;
  for (const std::string &c : list) {
    size_t d0 = c.size() > goal.size() ? c.size() - goal.size() : goal.size() - c.size();
    if (d0 >= best_d || d0 > model_cutoff(goal.size(), c.size()))
      continue;
    unsigned d = model_distance(goal, c);
    // The strict comparison keeps the earliest of several equally close entries.
    if (d < best_d) {
      best_d = d;
      best = &c;
    }
  }
  if (!best || best_d == 0 || best_d > model_cutoff(goal.size(), best->size()))
    return nullptr;
  return best;
}

TEST_F(Suggest, AgreesWithAPlainModelOnMutatedRowTexts) {
  option_proposer p;
  p.build_option_suggestions(nullptr);
  std::vector<std::string> list = list_of(p);
  std::mt19937 rng(2024);
  const char alphabet[] = "abcdefgilmnorstuw-=,+";
  unsigned hints = 0;
  // Takes one row in ten, since the model scans the full list for each word.
  for (size_t i = 0; i < cl_options_count; i += 10) {
    // Skips the leading dash, because suggest_option expects the text without it.
    std::string word = cl_options[i].opt_text + 1;
    for (int edits = 1 + (int)(rng() % 2); edits > 0; edits--) {
      // The position may equal the length, which is valid for an insertion at the end. The other
      // three edits check the range and leave the word alone when it does not fit.
      size_t pos = word.empty() ? 0 : rng() % (word.size() + 1);
      // The - 1 leaves out the terminating zero of the alphabet.
      char c = alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 4) {
        case 0:
          word.insert(pos, 1, c);
          break;
        case 1:
          if (pos < word.size())
            word.erase(pos, 1);
          break;
        case 2:
          if (pos < word.size())
            word[pos] = c;
          break;
        default:
          if (pos + 1 < word.size())
            std::swap(word[pos], word[pos + 1]);
          break;
      }
    }
    const std::string *want = model_closest(word, list);
    const char *got = p.suggest_option(word.c_str());
    if (!want) {
      // An edit can leave the word unchanged or turn it into another valid spelling. The model
      // then finds distance 0 and the proposer must stay silent too.
      EXPECT_EQ(nullptr, got) << word;
    } else {
      hints++;
      ASSERT_NE(nullptr, got) << word;
      // The same entry of the list, not only the same text.
      const auto_string_vec &entries = *p.suggestions();
      // The entries are char pointers, so std::find compares addresses and tells duplicates of the
      // same text apart. The model's list is a copy in the same order, which makes the two indexes
      // comparable.
      size_t got_index = (size_t)(std::find(entries.begin(), entries.end(), got) - entries.begin());
      EXPECT_EQ((size_t)(want - list.data()), got_index) << word;
    }
  }
  // Guards against a run that proves little because nearly every word ended without a hint.
  EXPECT_GT(hints, 40u);
}

}  // namespace
