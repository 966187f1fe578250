// Edit distance, cutoff and the closest-candidate search.
#include "options/spellcheck.h"

#include <cstdlib>
#include <cstring>

#include "support/xmalloc.h"

// The distance is computed a row at a time: row i holds, for each prefix of
// S, the distance to the first i bytes of T.  Every entry of a row is at
// least the smaller of the previous row's minimum and the minimum of the row
// before that plus one (a transposition reaches back two rows at cost 1), so
// once that bound exceeds MAX_WANTED no later row can come back under it.
static edit_distance_t edit_distance(const char *s, std::size_t len_s, const char *t, std::size_t len_t,
                                     edit_distance_t max_wanted) {
  if (len_s == 0)
    return (edit_distance_t)len_t;
  if (len_t == 0)
    return (edit_distance_t)len_s;

  std::size_t diff = len_s > len_t ? len_s - len_t : len_t - len_s;
  if (diff > max_wanted)
    return (edit_distance_t)diff;

  // The three rows live on the stack for the short texts of option names;
  // longer ones take them from the heap.
  const std::size_t stack_row = 128;
  edit_distance_t stack_rows[3 * stack_row];
  edit_distance_t *heap_rows = nullptr;
  edit_distance_t *rows = stack_rows;
  if (len_s + 1 > stack_row) {
    heap_rows = XNEWVEC(edit_distance_t, 3 * (len_s + 1));
    rows = heap_rows;
  }
  edit_distance_t *two_ago = rows;
  edit_distance_t *one_ago = rows + (len_s + 1);
  edit_distance_t *next = rows + 2 * (len_s + 1);

  for (std::size_t j = 0; j <= len_s; j++)
    one_ago[j] = (edit_distance_t)j;
  // Minima of the last two rows; there is no row before the first.
  edit_distance_t min_one_ago = 0;
  edit_distance_t min_two_ago = MAX_EDIT_DISTANCE;

  edit_distance_t result = MAX_EDIT_DISTANCE;
  bool stopped = false;
  for (std::size_t i = 0; i < len_t; i++) {
    next[0] = (edit_distance_t)(i + 1);
    edit_distance_t row_min = next[0];
    for (std::size_t j = 0; j < len_s; j++) {
      edit_distance_t deletion = next[j] + 1;
      edit_distance_t insertion = one_ago[j + 1] + 1;
      edit_distance_t substitution = one_ago[j] + (s[j] != t[i] ? 1 : 0);
      edit_distance_t cheapest = deletion;
      if (insertion < cheapest)
        cheapest = insertion;
      if (substitution < cheapest)
        cheapest = substitution;
      if (i > 0 && j > 0 && s[j] == t[i - 1] && s[j - 1] == t[i]) {
        edit_distance_t transposition = two_ago[j - 1] + 1;
        if (transposition < cheapest)
          cheapest = transposition;
      }
      next[j + 1] = cheapest;
      if (cheapest < row_min)
        row_min = cheapest;
    }

    edit_distance_t *tmp = two_ago;
    two_ago = one_ago;
    one_ago = next;
    next = tmp;
    min_two_ago = min_one_ago;
    min_one_ago = row_min;

    if (i + 1 < len_t) {
      edit_distance_t bound = min_one_ago;
      if (min_two_ago != MAX_EDIT_DISTANCE && min_two_ago + 1 < bound)
        bound = min_two_ago + 1;
      if (bound > max_wanted) {
        result = bound;
        stopped = true;
        break;
      }
    }
  }
  if (!stopped)
    result = one_ago[len_s];

  std::free(heap_rows);
  return result;
}

edit_distance_t get_edit_distance(const char *s, std::size_t len_s, const char *t, std::size_t len_t) {
  return edit_distance(s, len_s, t, len_t, MAX_EDIT_DISTANCE);
}

edit_distance_t get_edit_distance(const char *s, const char *t) {
  return get_edit_distance(s, std::strlen(s), t, std::strlen(t));
}

edit_distance_t get_edit_distance_bounded(const char *s, std::size_t len_s, const char *t, std::size_t len_t,
                                          edit_distance_t max_wanted) {
  return edit_distance(s, len_s, t, len_t, max_wanted);
}

edit_distance_t get_edit_distance_cutoff(std::size_t goal_len, std::size_t candidate_len) {
  std::size_t max_length = goal_len > candidate_len ? goal_len : candidate_len;
  std::size_t min_length = goal_len > candidate_len ? candidate_len : goal_len;

  // One-character texts get no suggestion.
  if (max_length <= 1)
    return 0;

  // Texts of about the same length: a third of the length, at least one.
  if (max_length - min_length <= 1) {
    std::size_t third = max_length / 3;
    return (edit_distance_t)(third > 1 ? third : 1);
  }

  // Otherwise a third, rounded up.
  return (edit_distance_t)((max_length + 2) / 3);
}

const char *find_closest_string(const char *target, const char *const *candidates, std::size_t count) {
  if (!target || !candidates)
    return nullptr;

  std::size_t goal_len = std::strlen(target);
  edit_distance_t best_distance = MAX_EDIT_DISTANCE;
  const char *best = nullptr;
  std::size_t best_len = 0;

  for (std::size_t k = 0; k < count; k++) {
    const char *candidate = candidates[k];
    if (!candidate)
      continue;
    std::size_t candidate_len = std::strlen(candidate);
    std::size_t length_diff = candidate_len > goal_len ? candidate_len - goal_len : goal_len - candidate_len;
    // The length difference alone is a lower bound of the distance.
    if (length_diff >= best_distance)
      continue;
    if (length_diff > get_edit_distance_cutoff(goal_len, candidate_len))
      continue;
    // Only a distance below the best so far matters, whatever the cutoff:
    // a best candidate beyond its cutoff still keeps later ones out.
    edit_distance_t d = get_edit_distance_bounded(target, goal_len, candidate, candidate_len, best_distance - 1);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
      best_len = candidate_len;
    }
  }

  if (!best)
    return nullptr;
  if (best_distance > get_edit_distance_cutoff(goal_len, best_len))
    return nullptr;
  // The goal itself was a candidate: nothing to suggest.
  if (best_distance == 0)
    return nullptr;
  return best;
}

const char *find_closest_string(const char *target, const vec<const char *> *candidates) {
  if (!candidates)
    return nullptr;
  return find_closest_string(target, candidates->address(), candidates->length());
}

const char *find_closest_string(const char *target, const vec<char *> *candidates) {
  if (!candidates)
    return nullptr;
  return find_closest_string(target, (const char *const *)candidates->address(), candidates->length());
}

const char *candidates_list_and_hint(const char *arg, char **str, const vec<const char *> &candidates) {
  std::size_t len = 0;
  for (const char *candidate : candidates)
    len += std::strlen(candidate) + 1;

  // At least one byte, so that no candidate gives the empty text.
  char *list = XNEWVEC(char, len > 0 ? len : 1);
  char *p = list;
  for (const char *candidate : candidates) {
    std::size_t n = std::strlen(candidate);
    std::memcpy(p, candidate, n);
    p += n;
    *p++ = ' ';
  }
  if (p != list)
    p--;
  *p = '\0';
  *str = list;

  return find_closest_string(arg, &candidates);
}
