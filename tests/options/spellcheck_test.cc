// Edit distance, cutoff, closest candidate and the candidate list.
#include "options/spellcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the edit-distance functions and the closest-string search in two ways. Small tables fix
// hand-worked distances, cutoffs and tie rules, then random words compare the functions with plain
// rewrites: reference_distance scores word pairs, and reference_closest builds on it to pick a
// candidate. The generators have fixed seeds, so a failing word comes back on the next run. The
// last test covers candidates_list_and_hint, whose list is a heap string that the caller frees
// after each call.
struct distance_case {
  const char *s;
  const char *t;
  edit_distance_t want;
};

TEST(EditDistance, Table) {
  const distance_case cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"abc", "abc", 0},
      {"ab", "ba", 1},        // one transposition
      {"abc", "ca", 3},       // a transposed pair is not edited again
      {"ca", "abc", 3},
      {"a", "A", 1},          // case matters
      {"kitten", "sitting", 3},
      {"Wall", "Wal", 1},
      {"Wall", "Wa,", 2},
      {"Wal", "Wa,", 1},
      {"abcdef", "badcfe", 3},
      {"\xff\x01", "\x01\xff", 1},  // bytes, not characters
  };
  for (const distance_case &c : cases) {
    EXPECT_EQ(c.want, get_edit_distance(c.s, c.t)) << c.s << " / " << c.t;
    // The overload with explicit lengths must agree with the one that takes zero-terminated
    // strings.
    EXPECT_EQ(c.want, get_edit_distance(c.s, std::strlen(c.s), c.t, std::strlen(c.t)));
  }
}

TEST(EditDistance, LengthsLimitTheComparedBytes) {
  // Only the first three bytes of "abcXYZ" count, so both sides are "abc" and the distance is 0.
  EXPECT_EQ(0u, get_edit_distance("abcXYZ", 3, "abc", 3));
  // A zero byte inside the given length does not end the comparison. The fourth bytes, d and c,
  // are still reached and give 1.
  EXPECT_EQ(1u, get_edit_distance("ab\0d", 4, "ab\0c", 4));
}

struct cutoff_case {
  size_t goal;
  size_t candidate;
  edit_distance_t want;
};

// The cutoff depends on the longer length and on the gap between the two. Lengths at most one
// apart allow a third of the longer, rounded down but at least 1, so 10 and 11 give 3. A wider gap
// rounds up instead, so 6 and 8 give 3 where 6 and 6 give 2. When neither length exceeds 1 the
// cutoff is 0.
TEST(EditDistance, Cutoff) {
  const cutoff_case cases[] = {
      {0, 0, 0}, {1, 1, 0}, {0, 1, 0},  {1, 2, 1},   {2, 2, 1},  {3, 3, 1}, {3, 5, 2},
      {5, 3, 2}, {6, 6, 2}, {6, 8, 3},  {10, 10, 3}, {10, 11, 3}, {4, 10, 4}, {1, 4, 2},
  };
  for (const cutoff_case &c : cases)
    EXPECT_EQ(c.want, get_edit_distance_cutoff(c.goal, c.candidate)) << c.goal << ", " << c.candidate;
}

// The full matrix of the restricted distance, written out plainly.
edit_distance_t reference_distance(const std::string &s, const std::string &t) {
  size_t n = s.size(), m = t.size();
  // d[i][j] is the distance between the first i bytes of s and the first j bytes of t, so row 0
  // and column 0 are plain insertions and deletions.
  std::vector<std::vector<unsigned>> d(n + 1, std::vector<unsigned>(m + 1));
  for (size_t i = 0; i <= n; i++)
    d[i][0] = (unsigned)i;
  for (size_t j = 0; j <= m; j++)
    d[0][j] = (unsigned)j;
  for (size_t i = 1; i <= n; i++)
    for (size_t j = 1; j <= m; j++) {
      unsigned cost = s[i - 1] == t[j - 1] ? 0 : 1;
      unsigned best = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs 1 on top of the cell before both pairs, so no edit can fall
      // between the swapped bytes. That is why "abc" to "ca" costs 3 and not 2. The tests on i and
      // j keep the indexes from going below zero.
      if (i > 1 && j > 1 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1])
        best = std::min(best, d[i - 2][j - 2] + 1);
      d[i][j] = best;
    }
  return d[n][m];
}

std::string random_word(std::mt19937 &rng, size_t max_len) {
  static const char alphabet[] = "abc-=";
  std::uniform_int_distribution<size_t> len(0, max_len);
  // The distribution includes both ends and sizeof counts the terminating zero. Six bytes minus 2
  // gives the indexes 0 to 4.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  std::string w(len(rng), ' ');
  for (char &c : w)
    c = alphabet[pick(rng)];
  return w;
}

TEST(EditDistance, AgreesWithTheFullMatrixAndTheBound) {
  std::mt19937 rng(12345);
  for (int k = 0; k < 20000; k++) {
    std::string s = random_word(rng, 9), t = random_word(rng, 9);
    edit_distance_t want = reference_distance(s, t);
    ASSERT_EQ(want, get_edit_distance(s.c_str(), t.c_str())) << s << " / " << t;
    // Words have at most 9 letters, so no distance exceeds 9 and the largest bound tried admits
    // every pair.
    for (edit_distance_t max_wanted = 0; max_wanted < 10; max_wanted++) {
      edit_distance_t got = get_edit_distance_bounded(s.data(), s.size(), t.data(), t.size(), max_wanted);
      // Within the bound the result must be exact. Beyond it the function may stop early, so the
      // test asks only for some value above the bound.
      if (want <= max_wanted)
        ASSERT_EQ(want, got) << s << " / " << t << " bound " << max_wanted;
      else
        ASSERT_GT(got, max_wanted) << s << " / " << t << " bound " << max_wanted;
    }
  }
}

// The result is one of the candidate pointers, not a pointer into the vector, so it stays usable
// after the by-value vector is gone.
const char *closest(const char *target, std::vector<const char *> candidates) {
  return find_closest_string(target, candidates.data(), candidates.size());
}

TEST(FindClosestString, Rules) {
  // No list, an empty list.
  EXPECT_EQ(nullptr, find_closest_string("abc", (const vec<const char *> *)nullptr));
  EXPECT_EQ(nullptr, closest("abc", {}));
  // The goal itself is a candidate: nothing to suggest, even with a close
  // one later.
  EXPECT_EQ(nullptr, closest("color", {"color", "colour"}));
  // Earliest of two at the same distance.
  EXPECT_STREQ("bat", closest("cat", {"bat", "hat"}));
  EXPECT_STREQ("hat", closest("cat", {"hat", "bat"}));
  // A strictly closer later candidate wins.
  EXPECT_STREQ("always", closest("alwys", {"auto", "always", "never"}));
  // Beyond the cutoff.
  EXPECT_EQ(nullptr, closest("abcdef", {"uvwxyz"}));
  // One-character goals get no one-character suggestion, but a
  // two-character one at distance 1.
  EXPECT_EQ(nullptr, closest("a", {"b"}));
  EXPECT_STREQ("ab", closest("a", {"ab"}));
}

TEST(FindClosestString, BestBeyondItsCutoffBlocksLaterCandidates) {
  // abXYZf is at 3 with a cutoff of 2; abcdeXgh is at 3 too and within its
  // own cutoff of 3, but not strictly closer.
  EXPECT_EQ(nullptr, closest("abcdef", {"abXYZf", "abcdeXgh"}));
  EXPECT_STREQ("abcdeXgh", closest("abcdef", {"abcdeXgh", "abXYZf"}));
}

TEST(FindClosestString, OwnedStrings) {
  auto_string_vec owned;
  owned.safe_push(strdup("never"));
  owned.safe_push(strdup("auto"));
  // "aut" to "auto" is one insertion, and lengths 3 and 4 allow a distance of 1.
  EXPECT_STREQ("auto", find_closest_string("aut", &owned));
}

// The rule as stated, without the length pre-filter or the early exit.
const char *reference_closest(const std::string &target, const std::vector<std::string> &candidates) {
  const std::string *best = nullptr;
  edit_distance_t best_d = MAX_EDIT_DISTANCE;
  for (const std::string &c : candidates) {
    size_t d0 = c.size() > target.size() ? c.size() - target.size() : target.size() - c.size();
    // The length gap is a lower bound on the distance, so a candidate dropped here could not have
    // won. It also never becomes the best, and so cannot block a later one as a same-length misfit
    // can.
    if (d0 >= best_d || d0 > get_edit_distance_cutoff(target.size(), c.size()))
      continue;
    edit_distance_t d = reference_distance(target, c);
    if (d < best_d) {
      best_d = d;
      best = &c;
    }
  }
  // The cutoff is checked again with the winner's own length. If it fails, the answer is null and
  // no runner-up is tried.
  if (!best || best_d == 0 || best_d > get_edit_distance_cutoff(target.size(), best->size()))
    return nullptr;
  return best->c_str();
}

TEST(FindClosestString, AgreesWithThePlainRule) {
  std::mt19937 rng(777);
  for (int k = 0; k < 3000; k++) {
    std::vector<std::string> words;
    for (int n = 0; n < 12; n++)
      words.push_back(random_word(rng, 7));
    // The pointers are taken after words has its final size, because growing the vector could move
    // the text of short strings.
    std::vector<const char *> ptrs;
    for (const std::string &w : words)
      ptrs.push_back(w.c_str());
    std::string target = random_word(rng, 7);
    // This compares addresses, not text, so among equal words both sides must pick the same
    // element.
    EXPECT_EQ(reference_closest(target, words), closest(target.c_str(), ptrs)) << target;
  }
}

TEST(CandidatesListAndHint, ListAndHint) {
  auto_vec<const char *> candidates;
  char *list = nullptr;
  // With no candidates the list still comes back as an allocated empty string, which has to be
  // freed.
  EXPECT_EQ(nullptr, candidates_list_and_hint("x", &list, candidates));
  EXPECT_STREQ("", list);
  std::free(list);

  candidates.safe_push("always");
  list = nullptr;
  EXPECT_EQ(nullptr, candidates_list_and_hint("always", &list, candidates));
  EXPECT_STREQ("always", list);
  std::free(list);

  candidates.safe_push("auto");
  candidates.safe_push("never");
  list = nullptr;
  EXPECT_STREQ("always", candidates_list_and_hint("alwys", &list, candidates));
  EXPECT_STREQ("always auto never", list);
  std::free(list);

  list = nullptr;
  // The list is filled in even when no candidate is close enough to be a hint.
  EXPECT_EQ(nullptr, candidates_list_and_hint("sometimes", &list, candidates));
  EXPECT_STREQ("always auto never", list);
  std::free(list);
}

}  // namespace
