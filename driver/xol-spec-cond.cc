// Conditionals of the spec interpreter and switch substitution.

#include "driver/xol-internal.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "support/safe-ctype.h"

// ---------------------------------------------------------------------------
// Conditionals.

static inline bool brace_atom_char(char c) {
  // The backslash counts as an atom character so that handle_braces gets to see escapes. '*' does
  // not, which lets it end the atom and mark it as starred.
  return ISALNUM(c) || c == '_' || c == '-' || c == '+' || c == '=' || c == ',' || c == '.' || c == '@' || c == '\\';
}

static inline const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

// Reports an invalid construct in the braces that begin at ORIG, at P.
[[noreturn]] static void invalid_braces(const char *orig, const char *p) {
  // The end of the text has no character to show, so it is reported as an empty string.
  if (*p != '\0')
    fatal_error(UNKNOWN_LOCATION, "braced spec %qs is invalid at %qc", orig, *p);
  fatal_error(UNKNOWN_LOCATION, "braced spec %qs is invalid at %qs", orig, "");
}

// P points just after the opening brace; the result points just after the closing one, or is null
// when a spec function or a body fails. Syntax errors are fatal. Atoms joined by '&' form an
// ordered set, whose switches are passed on; atoms joined by '|' and followed by ':' are
// conditions for a body, and ';' starts another branch.
const char *handle_braces(const char *p) {
  const char *orig = p;
  // The atom that matched the current disjunction, and the copy of it
  // without escapes that it may live in.
  const char *d_atom = nullptr;
  const char *d_end_atom = nullptr;
  char *d_esc_buf = nullptr;
  char *esc_buf = nullptr;

  bool a_must_be_last = false;
  bool ordered_set = false;
  bool disjunct_set = false;
  bool disj_matched = false;
  // Stays true while all alternatives are starred, since %* in the body has a meaning only then:
  // "a*|b*" allows it, "a*|b" does not.
  bool disj_starred = true;
  bool n_way_choice = false;
  bool n_way_matched = false;

  do {
    if (a_must_be_last)
      invalid_braces(orig, p);

    bool a_is_negated = false;
    bool a_is_suffix = false;
    bool a_is_spectype = false;
    bool a_is_starred = false;
    bool a_is_function = false;
    bool a_matched = false;
    const char *atom = nullptr;
    const char *end_atom = nullptr;

    p = skip_blanks(p);
    if (*p == '!') {
      p++;
      a_is_negated = true;
    }
    p = skip_blanks(p);

    if (p[0] == '%' && p[1] == ':') {
      a_is_function = true;
      // The function runs while it is being parsed, even if an earlier alternative has matched and
      // its result goes unused.
      p = handle_spec_function(p + 2, &a_matched, nullptr);
      if (p == nullptr) {
        free_scratch(esc_buf);
        free_scratch(d_esc_buf);
        return nullptr;
      }
    } else {
      if (*p == '.')
        a_is_suffix = true, p++;
      else if (*p == ',')
        a_is_spectype = true, p++;

      atom = p;
      int esc = 0;
      while (brace_atom_char(*p)) {
        if (*p == '\\') {
          p++;
          if (*p == '\0')
            fatal_error(UNKNOWN_LOCATION, "braced spec %qs ends in escape", orig);
          esc++;
        }
        p++;
      }
      end_atom = p;

      if (esc != 0) {
        free_scratch(esc_buf);
        // The copy drops the backslashes: "a\:b" is four characters with one escape, so four bytes
        // hold "a:b" and its terminator.
        esc_buf = hold_scratch(XNEWVEC(char, end_atom - atom - esc + 1));
        char *q = esc_buf;
        for (const char *s = atom; s < end_atom; s++) {
          if (*s == '\\')
            s++;
          *q++ = *s;
        }
        *q = '\0';
        atom = esc_buf;
        end_atom = q;
      }

      if (*p == '*')
        a_is_starred = true, p++;
    }

    p = skip_blanks(p);
    switch (*p) {
      case '&':
      case '}':
        // An ordered set: the switches of each atom are given in
        // command-line order.
        if (disjunct_set || n_way_choice || a_is_negated || a_is_suffix || a_is_spectype || a_is_function ||
            atom == end_atom)
          invalid_braces(orig, p);
        ordered_set = true;
        mark_matching_switches(atom, end_atom, a_is_starred);
        // Marks collect over all atoms and are acted on at the closing brace. Giving the switches
        // atom by atom would produce the order of the spec instead.
        if (*p == '}')
          process_marked_switches();
        break;

      case '|':
      case ':':
        if (ordered_set)
          invalid_braces(orig, p);
        disjunct_set = true;

        if (!a_is_function && atom == end_atom) {
          // "Otherwise": the last alternative of an N-way choice.
          if (!n_way_choice || disj_matched || *p == '|' || a_is_negated || a_is_suffix || a_is_spectype ||
              a_is_starred)
            invalid_braces(orig, p);
          // In "m32:a;m64:b;:c" with -m64, the second branch sets n_way_matched, so this is false
          // and c is passed over.
          disj_matched = !n_way_matched;
          disj_starred = false;
          a_must_be_last = true;
        } else {
          if ((a_is_suffix || a_is_spectype) && a_is_starred)
            invalid_braces(orig, p);
          if (!a_is_starred)
            disj_starred = false;

          // Once something matched, the rest is not evaluated.
          if (!disj_matched && !n_way_matched) {
            if (a_is_function)
              ;  // a_matched holds the call's result.
            else if (a_is_suffix)
              a_matched = input_suffix_matches(atom, end_atom);
            else if (a_is_spectype)
              a_matched = input_spec_matches(atom, end_atom);
            else
              a_matched = switch_matches(atom, end_atom, a_is_starred);

            // True for a plain atom that matched or a negated one that did not.
            if (a_matched != a_is_negated) {
              disj_matched = true;
              // Null for a function, which is harmless: a function clears disj_starred, and
              // process_brace_body reads the atom for %* alone.
              d_atom = atom;
              d_end_atom = end_atom;
              if (esc_buf != nullptr && atom == esc_buf) {
                free_scratch(d_esc_buf);
                // Ownership moves along with d_atom; otherwise the next escaped atom would free
                // the text that d_atom points to.
                d_esc_buf = esc_buf;
                esc_buf = nullptr;
              }
            }
          }
        }

        if (*p == ':') {
          // Called for unmatched branches too, because it finds the end of the body and checks its
          // syntax.
          p = process_brace_body(p + 1, d_atom, d_end_atom, disj_starred, disj_matched && !n_way_matched);
          if (p == nullptr) {
            free_scratch(esc_buf);
            free_scratch(d_esc_buf);
            return nullptr;
          }
          // The next branch of an N-way choice.
          if (*p == ';') {
            n_way_choice = true;
            // Remembers a match across branches, so at most one body is expanded, while the state
            // of the disjunction starts afresh.
            n_way_matched |= disj_matched;
            disj_matched = false;
            disj_starred = true;
            d_atom = d_end_atom = nullptr;
          }
        }
        break;

      default:
        invalid_braces(orig, p);
    }
  } while (*p++ != '}');

  free_scratch(esc_buf);
  free_scratch(d_esc_buf);
  return p;
}

// Returns a pointer to the ';' or '}' that ends the body, not past it, because the caller decides
// by that character whether another branch follows. Null means the expansion failed. ATOM and
// END_ATOM are read only for a matched body that contains %*.
const char *process_brace_body(const char *p, const char *atom, const char *end_atom, int starred, int matched) {
  const char *body = p;
  int nesting_level = 0;
  bool have_subst = false;

  // The body ends at the ';' or '}' of its own level.
  for (;;) {
    if (*p == '{') {
      nesting_level++;
    } else if (*p == '}') {
      // A '}' at level zero closes the caller's braces; deeper ones, and any ';' or %* among them,
      // belong to nested specs.
      if (nesting_level-- == 0)
        break;
    } else if (*p == ';' && nesting_level == 0) {
      break;
    } else if (*p == '%' && p[1] == '*' && nesting_level == 0) {
      have_subst = true;
    } else if (*p == '\0') {
      fatal_error(UNKNOWN_LOCATION, "braced spec body %qs is invalid", body);
    }
    p++;
  }

  const char *end_body = p;
  // Blanks before the terminator are dropped; leading ones stay part of the body.
  while (end_body > body && (end_body[-1] == ' ' || end_body[-1] == '\t'))
    end_body--;

  // %* stands for the rest of a starred atom only.
  if (have_subst && !starred)
    fatal_error(UNKNOWN_LOCATION, "braced spec body %qs is invalid", body);

  if (matched) {
    // The body is expanded as a text of its own, so that %e, %n and the
    // end of the text stop at its end.
    char *string = hold_scratch(save_string(body, (int)(end_body - body)));
    if (!have_subst) {
      int value = do_spec_1(string, 0, nullptr);
      free_scratch(string);
      if (value < 0)
        return nullptr;
    } else {
      // The body is expanded once per matching switch, with the rest of its name for %*. For atom
      // "I" and the switches -Ia and -Ib, len is 1 and the expansions get "a" and "b".
      std::size_t len = (std::size_t)(end_atom - atom);
      for (int i = 0; i < n_switches; i++)
        if (std::strncmp(switches[i].part1, atom, len) == 0 && check_live_switch(i, (int)len)) {
          if (do_spec_1(string, 0, &switches[i].part1[len]) < 0) {
            free_scratch(string);
            return nullptr;
          }
          // The name was dealt with by the body, so just the separate arguments are added.
          give_switch(i, 1);
          // Cleared after each switch so that a substitute does not carry over to the next one.
          suffix_subst = nullptr;
        }
      free_scratch(string);
    }
  }

  return p;
}

// The atom is a range within the spec and need not end in a NUL, hence the length-limited
// comparisons. For a separate argument, "DX" is split: 'D' is compared with the switch name and
// the remaining len - 1 characters with its first argument.
bool switch_matches(const char *atom, const char *end_atom, int starred) {
  std::size_t len = (std::size_t)(end_atom - atom);
  int plen = starred ? (int)len : -1;

  for (int i = 0; i < n_switches; i++) {
    const switchstr *sw = &switches[i];
    // Both tests below need the first characters equal.
    if (len > 0 && sw->part1[0] != atom[0])
      continue;
    if (std::strncmp(sw->part1, atom, len) == 0 && (starred || sw->part1[len] == '\0') && check_live_switch(i, plen))
      return true;

    // -D and -U with their argument apart: %{DX} tests -D X.
    if (sw->args != nullptr && len > 0 && (sw->part1[0] == 'D' || sw->part1[0] == 'U') && sw->part1[0] == atom[0] &&
        std::strncmp(sw->args[0], atom + 1, len - 1) == 0 &&
        (starred || (sw->part1[1] == '\0' && sw->args[0][len - 1] == '\0')) && check_live_switch(i, starred ? 1 : -1))
      return true;
  }
  return false;
}

bool input_suffix_matches(const char *atom, const char *end_atom) {
  std::size_t len = (std::size_t)(end_atom - atom);
  const char *suffix = input_suffix != nullptr ? input_suffix : "";
  // Equal prefixes are not enough: suffix "cc" agrees with atom "c" for one character, but
  // suffix[1] is not the end.
  return std::strncmp(suffix, atom, len) == 0 && suffix[len] == '\0';
}

bool input_spec_matches(const char *atom, const char *end_atom) {
  std::size_t len = (std::size_t)(end_atom - atom);
  if (input_file_compiler == nullptr || input_file_compiler->suffix == nullptr ||
      input_file_compiler->suffix[0] == '\0')
    return false;
  // The first character of the suffix is left out, so "@c" matches atom "c". An empty suffix had
  // to be rejected above, or this would point past its terminator.
  const char *lang = input_file_compiler->suffix + 1;
  return std::strncmp(lang, atom, len) == 0 && lang[len] == '\0';
}

// Sets a flag per switch, so one that several atoms match is still given once.
void mark_matching_switches(const char *atom, const char *end_atom, int starred) {
  std::size_t len = (std::size_t)(end_atom - atom);
  int plen = starred ? (int)len : -1;
  for (int i = 0; i < n_switches; i++)
    if (std::strncmp(switches[i].part1, atom, len) == 0 && (starred || switches[i].part1[len] == '\0') &&
        check_live_switch(i, plen))
      switches[i].ordering = true;
}

void process_marked_switches() {
  for (int i = 0; i < n_switches; i++)
    if (switches[i].ordering) {
      // The mark is removed so that the next ordered set does not give this switch again.
      switches[i].ordering = false;
      give_switch(i, 0);
    }
}

// Writes the switch as a dash and its name, then its arguments as separate words; OMIT_FIRST_WORD
// leaves out the dash and name. An ignored switch produces nothing and is not marked as validated.
void give_switch(int switchnum, int omit_first_word) {
  switchstr *sw = &switches[switchnum];
  if (sw->live_cond & LIVE_COND_IGNORE)
    return;

  if (!omit_first_word) {
    do_spec_1("-", 0, nullptr);
    do_spec_1(sw->part1, 1, nullptr);
  }

  if (sw->args != nullptr)
    for (const char **a = sw->args; *a != nullptr; a++) {
      const char *arg = *a;
      do_spec_1(" ", 0, nullptr);
      if (suffix_subst != nullptr) {
        // The argument's own extension gives way to the substitute.
        std::size_t length = std::strlen(arg);
        // Without a dot after the last '/', the whole argument is kept: "dir/foo.c" is cut to
        // "dir/foo", while "dir.d/foo" stays as it is.
        std::size_t keep = length;
        for (std::size_t k = length; k > 0 && arg[k - 1] != '/'; k--)
          if (arg[k - 1] == '.') {
            keep = k - 1;
            break;
          }
        obstack_grow(&obstack, arg, keep);
        // The kept part went to the obstack without do_spec_1, so the flag for an argument under
        // way is set by hand before the substitute is added.
        arg_going = 1;
        do_spec_1(suffix_subst, 1, nullptr);
      } else {
        do_spec_1(arg, 1, nullptr);
      }
    }

  // The blank separates the last word from whatever the spec produces next.
  do_spec_1(" ", 0, nullptr);
  sw->validated = true;
}
