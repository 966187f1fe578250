// The list of option spellings, hints and completions.
#include "options/opt-suggestions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "options/generated/options.h"
#include "options/common-target.h"
#include "options/opts.h"
#include "options/params.h"
#include "options/spellcheck.h"
#include "support/concat.h"
#include "support/xstrdup.h"

// Builds one list of option spellings on first demand and serves both typo hints and prefix
// completions from it. suggest_option and get_completions build the list when the pointer is still
// null and reuse it afterwards. build_option_suggestions walks the option table, joins rows with
// their enum, sanitizer or target values, and passes each text to add_misspelling_candidates,
// which stores it with its alternative forms. Parameter names bypass the list and come straight
// from the parameter table. The proposer owns the list, and deleting it here does nothing if it
// was never built.
option_proposer::~option_proposer() { delete m_option_suggestions; }

const char *option_proposer::suggest_option(const char *bad_opt) {
  if (!m_option_suggestions)
    build_option_suggestions(nullptr);
  return find_closest_string(bad_opt, m_option_suggestions);
}

void option_proposer::get_completions(const char *option_prefix, auto_string_vec &results) {
  if (!option_prefix || option_prefix[0] == '\0')
    return;
  // Entries are stored without their first "-", so one comes off the prefix here and goes back on
  // each result: "--he" is compared as "-he".
  if (option_prefix[0] == '-')
    option_prefix++;

  // "--param" asks for parameter names once a separator follows it;
  // "--param" alone completes like any other option.
  std::size_t length = std::strlen(option_prefix);
  // With one "-" already removed, "--param=max" arrives as "-param=max": the separator is "=" and
  // the name prefix "max". "--paramx" has no separator and yields nothing.
  if (length > 6 && std::strncmp(option_prefix, "-param", 6) == 0) {
    char separator = option_prefix[6];
    if (separator == ' ' || separator == '=')
      find_param_completions(separator, option_prefix + 7, results);
    return;
  }

  if (!m_option_suggestions)
    build_option_suggestions(option_prefix);

  std::size_t prefix_length = std::strlen(option_prefix);
  for (char *candidate : *m_option_suggestions)
    if (std::strncmp(candidate, option_prefix, prefix_length) == 0)
      results.safe_push(concat("-", candidate, nullptr));
}

void option_proposer::suggest_completion(const char *option_prefix) {
  auto_string_vec results;
  get_completions(option_prefix, results);
  for (char *completion : results)
    std::printf("%s\n", completion);
}

void option_proposer::find_param_completions(char separator, const char *param_prefix, auto_string_vec &results) {
  char sep[2] = {separator, '\0'};
  std::size_t length = std::strlen(param_prefix);
  unsigned int count = get_num_compiler_params();
  for (unsigned int i = 0; i < count; i++) {
    const char *name = compiler_params[i].option;
    if (std::strncmp(name, param_prefix, length) == 0)
      results.safe_push(concat("--param", sep, name, nullptr));
  }
}

void add_misspelling_candidates(auto_string_vec *candidates, const cl_option *option, const char *opt_text) {
  // A remapping row is no option in itself, so it must not be offered as one.
  if (remapping_prefix_p(option))
    return;
  candidates->safe_push(xstrdup(opt_text + 1));
  for (std::size_t i = 0; i < option_map_count; i++) {
    const option_map_row &m = option_map[i];
    if (m.negated && option->cl_reject_negative)
      continue;
    // The map is read backwards: decoding turns opt0 into new_prefix, while this puts opt0 where
    // new_prefix stood. For "-Wfoo" the "--warn-" row adds "-warn-foo" and the "-Wno-" row adds
    // "Wno-foo".
    std::size_t prefix_length = std::strlen(m.new_prefix);
    if (std::strncmp(opt_text, m.new_prefix, prefix_length) == 0)
      candidates->safe_push(concat(m.opt0 + 1, opt_text + prefix_length, nullptr));
  }
}

void option_proposer::build_option_suggestions(const char *prefix) {
  // The pointer is overwritten without deleting an earlier list, so call this only while it is
  // null.
  m_option_suggestions = new auto_string_vec;

  for (std::size_t i = 0; i < cl_options_count; i++) {
    const cl_option *option = &cl_options[i];
    const char *opt_text = option->opt_text;

    if (i == OPT_fsanitize_ || i == OPT_fsanitize_recover_) {
      add_misspelling_candidates(m_option_suggestions, option, opt_text);
      for (const sanitizer_opts_s *s = sanitizer_opts; s->name; s++) {
        if (i == OPT_fsanitize_ && std::strcmp(s->name, "all") == 0) {
          // "-fsanitize=all" is refused; only its negative form is real.
          cl_option negative = *option;
          // The text already holds "no-"; without this mark the negated map rows would add
          // "fno-no-sanitize=all".
          negative.cl_reject_negative = 1;
          char *text = concat("-fno-sanitize=", s->name, nullptr);
          negative.opt_text = text;
          add_misspelling_candidates(m_option_suggestions, &negative, text);
          // The candidates are copies, so the joined text can be freed at once.
          std::free(text);
          continue;
        }
        char *text = concat(opt_text, s->name, nullptr);
        add_misspelling_candidates(m_option_suggestions, option, text);
        std::free(text);
      }
      continue;
    }

    if (option->var_type == CLVC_ENUM) {
      const cl_enum *e = &cl_enums[option->var_enum];
      for (const cl_enum_arg *v = e->values; v->arg; v++) {
        char *text = concat(opt_text, v->arg, nullptr);
        add_misspelling_candidates(m_option_suggestions, option, text);
        std::free(text);
      }
      add_misspelling_candidates(m_option_suggestions, option, opt_text);
      continue;
    }

    if (option->flags & CLF_TARGET) {
      vec<const char *> values = targetm_common.get_valid_option_values((int)i, prefix);
      if (!values.is_empty()) {
        for (const char *value : values) {
          char *text = concat(opt_text, value, nullptr);
          add_misspelling_candidates(m_option_suggestions, option, text);
          std::free(text);
        }
      } else {
        // When the hook names no values, the bare option text still has to be in the list.
        add_misspelling_candidates(m_option_suggestions, option, opt_text);
      }
      values.release();
      continue;
    }

    add_misspelling_candidates(m_option_suggestions, option, opt_text);
  }
}
