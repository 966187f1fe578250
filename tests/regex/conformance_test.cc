// Conformance of whole matches and error results against the AT&T POSIX
// test data (basic.dat, nullsubexpr.dat, repetition.dat).  Submatches are
// never compared: this engine reports the groups of the first path its
// backtracking finds for the longest match, which the data does not model.
//
// The data comes from Debian's golang-1.19-src; XOL_REGEX_CONFORMANCE_DIR
// names another folder holding the same files.  The test is skipped when
// they are missing.

// GoogleTest would otherwise include the system's POSIX regex header, whose
// names are the engine's own.
#define GTEST_HAS_POSIX_RE 0
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "regex/xregex.h"

namespace {

const char *data_dir() {
  const char *d = getenv("XOL_REGEX_CONFORMANCE_DIR");
  return d && *d ? d : "/usr/share/go-1.19/src/regexp/testdata";
}

// Lines where the engine's rules decide otherwise, with the reason.
struct triaged {
  const char *flags;  // the interface the line was run with: "B" or "E"
  const char *regex;
  const char *subject;
  const char *reason;
};

// A vector, so that the list may be empty.
const std::vector<triaged> triage = {
#include "tests/regex/conformance-triage.def"
};

std::string decode_escapes(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case 'a': out += '\a'; break;
      case 'e': out += '\033'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        int v = 0, n = 0;
        while (n < 2 && i + 1 < s.size() && isxdigit((unsigned char)s[i + 1])) {
          char h = s[++i];
          v = v * 16 + (isdigit((unsigned char)h) ? h - '0' : (tolower((unsigned char)h) - 'a' + 10));
          n++;
        }
        out += char(v);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0', n = 1;
          while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
            v = v * 8 + (s[++i] - '0');
            n++;
          }
          out += char(v);
        } else {
          out += '\\';
          out += c;
        }
    }
  }
  return out;
}

const char *code_names[] = {"NOERROR", "NOMATCH", "BADPAT", "ECOLLATE", "ECTYPE",  "EESCAPE",
                            "ESUBREG", "EBRACK",  "EPAREN", "EBRACE",   "BADBR",   "ERANGE",
                            "ESPACE",  "BADRPT",  "EEND",   "ESIZE",    "ERPAREN"};

// Runs one line under one interface; returns the result in the data's
// notation: "(so,eo)", "NOMATCH" or an error name.
std::string run(const std::string &regex, const std::string &subject, int cflags) {
  regex_t re;
  int err = xregcomp(&re, regex.c_str(), cflags);
  if (err)
    return code_names[err];
  regmatch_t m[1];
  int r = xregexec(&re, subject.c_str(), 1, m, 0);
  xregfree(&re);
  if (r == REG_NOMATCH)
    return "NOMATCH";
  if (r)
    return code_names[r];
  return "(" + std::to_string(m[0].rm_so) + "," + std::to_string(m[0].rm_eo) + ")";
}

std::vector<bool> triage_hit(triage.size());

const triaged *find_triage(char iface, const std::string &regex, const std::string &subject) {
  for (size_t i = 0; i < triage.size(); i++) {
    const triaged &t = triage[i];
    if (t.flags[0] == iface && regex == t.regex && subject == t.subject) {
      triage_hit[i] = true;
      return &t;
    }
  }
  return nullptr;
}

struct tally {
  int run = 0;
  int failed = 0;
  int triaged_hits = 0;
};

void check_file(const char *name, tally &count) {
  std::string path = std::string(data_dir()) + "/" + name;
  FILE *f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr) << path;
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  int lineno = 0;
  std::string previous_regex;
  while ((n = getline(&line, &cap, f)) >= 0) {
    lineno++;
    std::string l(line, size_t(n));
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
      l.pop_back();
    // Fields are separated by runs of tabs.
    std::string fields[5];
    int nf = 0;
    size_t i = 0;
    while (i < l.size() && nf < 5) {
      size_t j = l.find('\t', i);
      if (j == std::string::npos)
        j = l.size();
      fields[nf++] = l.substr(i, j - i);
      while (j < l.size() && l[j] == '\t')
        j++;
      i = j;
    }
    if (nf < 4)
      continue;
    std::string flags = fields[0];
    if (flags.empty() || flags[0] == '#' || flags == "NOTE")
      continue;
    if (flags[0] == ':') {
      // ":LABEL:FLAGS"
      size_t k = flags.find(':', 1);
      if (k == std::string::npos)
        continue;
      flags = flags.substr(k + 1);
    }
    if (fields[4].find("RE2/Go") != std::string::npos)
      continue;
    std::string regex = fields[1] == "SAME" ? previous_regex : fields[1];
    previous_regex = regex;
    if (flags.find_first_of("{}L") != std::string::npos)
      continue;
    bool basic = flags.find('B') != std::string::npos;
    bool extended = flags.find('E') != std::string::npos;
    if (!basic && !extended)
      continue;
    int cflags = 0;
    if (flags.find('i') != std::string::npos)
      cflags |= REG_ICASE;
    if (flags.find('n') != std::string::npos)
      cflags |= REG_NEWLINE;
    std::string subject = fields[2];
    if (regex == "NULL")
      regex.clear();
    if (subject == "NULL")
      subject.clear();
    if (flags.find('$') != std::string::npos) {
      regex = decode_escapes(regex);
      subject = decode_escapes(subject);
    }
    std::string want = fields[3];
    if (want[0] == '(')
      want = want.substr(0, want.find(')') + 1);
    for (char iface : {'B', 'E'}) {
      if ((iface == 'B' && !basic) || (iface == 'E' && !extended))
        continue;
      std::string got = run(regex, subject, cflags | (iface == 'E' ? REG_EXTENDED : 0));
      count.run++;
      const triaged *t = find_triage(iface, regex, subject);
      if (t) {
        count.triaged_hits++;
        // A triaged line must still differ: otherwise it is stale.
        EXPECT_NE(got, want) << name << ":" << lineno << " is triaged (" << t->reason
                             << ") but now agrees with the data";
        continue;
      }
      if (got != want) {
        count.failed++;
        ADD_FAILURE() << name << ":" << lineno << " " << iface << " /" << regex << "/ on \"" << subject
                      << "\": got " << got << ", data says " << want;
      }
    }
  }
  free(line);
  fclose(f);
}

bool data_present() {
  std::string path = std::string(data_dir()) + "/basic.dat";
  FILE *f = fopen(path.c_str(), "r");
  if (!f)
    return false;
  fclose(f);
  return true;
}

TEST(Conformance, WholeMatchesAndErrors) {
  if (!data_present())
    GTEST_SKIP() << "conformance data not found in " << data_dir();
  tally count;
  for (const char *name : {"basic.dat", "nullsubexpr.dat", "repetition.dat"})
    check_file(name, count);
  EXPECT_GT(count.run, 0) << "no line of the data was read";
  // Every triaged line was found in the data.
  for (size_t i = 0; i < triage.size(); i++)
    EXPECT_TRUE(triage_hit[i]) << "triaged line not in the data: /" << triage[i].regex << "/";
  printf("conformance: %d checks, %d failed, %d triaged\n", count.run, count.failed, count.triaged_hits);
}

}  // namespace
