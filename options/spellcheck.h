// The one "did you mean" rule of the program: an edit distance between two
// byte strings, the largest distance at which a candidate is still worth
// offering, and the search for the closest candidate in a list.
#ifndef XOL_OPTIONS_SPELLCHECK_H
#define XOL_OPTIONS_SPELLCHECK_H

#include <climits>
#include <cstddef>

#include "support/vec.h"

typedef unsigned int edit_distance_t;

// Stands for "no candidate yet".
const edit_distance_t MAX_EDIT_DISTANCE = UINT_MAX;

// The restricted Damerau-Levenshtein distance (optimal string alignment):
// insertions, deletions, substitutions and transpositions of two adjacent
// bytes each cost 1, and no substring is edited twice.  Bytes are compared
// exactly, so case matters.
edit_distance_t get_edit_distance(const char *s, std::size_t len_s, const char *t, std::size_t len_t);
edit_distance_t get_edit_distance(const char *s, const char *t);

// The same distance when it is at most MAX_WANTED; otherwise some value
// above MAX_WANTED (the computation stops as soon as no alignment can come
// back under it).
edit_distance_t get_edit_distance_bounded(const char *s, std::size_t len_s, const char *t, std::size_t len_t,
                                          edit_distance_t max_wanted);

// The largest distance at which a candidate of CANDIDATE_LEN bytes is still
// offered for a goal of GOAL_LEN bytes.
edit_distance_t get_edit_distance_cutoff(std::size_t goal_len, std::size_t candidate_len);

// The candidate closest to TARGET, or null when there is none, when the
// best lies beyond its cutoff, or when TARGET itself is a candidate.  Among
// candidates at the same distance the earliest wins.  A null or empty list
// gives null.
const char *find_closest_string(const char *target, const char *const *candidates, std::size_t count);
const char *find_closest_string(const char *target, const vec<const char *> *candidates);
const char *find_closest_string(const char *target, const vec<char *> *candidates);

// Builds in *STR a new text (the caller frees it) holding CANDIDATES joined
// by single blanks (the empty text for no candidate) and returns the
// candidate closest to ARG by find_closest_string, or null.
const char *candidates_list_and_hint(const char *arg, char **str, const vec<const char *> &candidates);

#endif
