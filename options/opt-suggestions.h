// Spelling hints for unrecognised options and completions of option
// prefixes, both drawn from one list of every spelling the option table
// accepts.
#ifndef XOL_OPTIONS_OPT_SUGGESTIONS_H
#define XOL_OPTIONS_OPT_SUGGESTIONS_H

#include "support/vec.h"

struct cl_option;

class option_proposer {
public:
  option_proposer() : m_option_suggestions(nullptr) {}
  ~option_proposer();
  option_proposer(const option_proposer &) = delete;
  option_proposer &operator=(const option_proposer &) = delete;

  // The closest spelling to BAD_OPT (an option as typed, without its first
  // "-"), without its "-" and owned by the proposer; or null.
  const char *suggest_option(const char *bad_opt);

  // Prints every completion of OPTION_PREFIX, one a line, on standard
  // output.
  void suggest_completion(const char *option_prefix);

  // Appends to RESULTS a new text for every spelling, with its leading
  // "-", that starts with OPTION_PREFIX.
  void get_completions(const char *option_prefix, auto_string_vec &results);

  // Builds the list of spellings; PREFIX goes to the target's hook for
  // the valid values of its options.
  void build_option_suggestions(const char *prefix);

  // Appends "--param", SEPARATOR and the name of every parameter whose
  // name starts with PARAM_PREFIX.
  void find_param_completions(char separator, const char *param_prefix, auto_string_vec &results);

  // The list, null until first needed.
  const auto_string_vec *suggestions() const { return m_option_suggestions; }

private:
  auto_string_vec *m_option_suggestions;
};

// Appends to CANDIDATES the spellings of OPT_TEXT, an option text of the
// row OPTION (whose attributes decide which variants exist), each without
// its leading "-": the text itself, then its alternative spellings.
void add_misspelling_candidates(auto_string_vec *candidates, const cl_option *option, const char *opt_text);

#endif
