// regex-run: runs the regular-expression engine from the shell.
//
//   regex-run [-E] [-i] [-n] [-s] [--notbol] [--noteol] [--nmatch=N]
//             [--syntax=MASK [--start=N] [--range=N] [--match] [--split=K]]
//             [--escapes] [--info] PATTERN [SUBJECT...]
//
// Without --syntax the POSIX-style interface is used (xregcomp and
// xregexec); with it the xre_ interface (xre_compile_pattern and
// xre_search / xre_match, or their two-piece forms with --split).  Each
// subject gives one line: the registers as (so,eo) pairs, MATCH, NOMATCH,
// -2, or the name of an error code.  Without SUBJECT arguments each line of
// standard input is a subject.  A compile error prints the code's name and
// exits with status 1; a usage error exits with status 2.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "regex/xregex.h"

namespace {

// Indexed by error code, so the entries must stay in the numeric order of the REG_ constants. main
// also walks this table's length to turn an error message back into a code.
const char *const code_names[] = {
    "REG_NOERROR", "REG_NOMATCH", "REG_BADPAT",  "REG_ECOLLATE", "REG_ECTYPE", "REG_EESCAPE",
    "REG_ESUBREG", "REG_EBRACK",  "REG_EPAREN",  "REG_EBRACE",   "REG_BADBR",  "REG_ERANGE",
    "REG_ESPACE",  "REG_BADRPT",  "REG_EEND",    "REG_ESIZE",    "REG_ERPAREN"};
constexpr int N_CODES = int(sizeof code_names / sizeof code_names[0]);

// REG_ENOSYS is tested before the table lookup, and the range check keeps a negative or too large
// code from indexing outside code_names.
const char *code_name(int code) {
  if (code == REG_ENOSYS)
    return "REG_ENOSYS";
  if (code >= 0 && code < N_CODES)
    return code_names[code];
  return "REG_UNKNOWN";
}

// Ends the process with status 2. Callers rely on it not returning: decode has already freed its
// buffer when it calls this, and the option loop would otherwise go on with a rejected value.
[[noreturn]] void usage(const char *msg) {
  fprintf(stderr, "regex-run: %s\n", msg);
  fprintf(stderr,
          "usage: regex-run [-E] [-i] [-n] [-s] [--notbol] [--noteol] [--nmatch=N]\n"
          "                 [--syntax=MASK [--start=N] [--range=N] [--match] [--split=K]]\n"
          "                 [--escapes] [--info] PATTERN [SUBJECT...]\n");
  exit(2);
}

// A byte string that may hold NULs.
struct bytes {
  char *data;
  size_t len;
};

// Accepts a whole-string integer within [min, max] and leaves *out untouched on failure. Base 0
// lets the prefix choose the radix, so "0x10" gives 16 and "010" gives 8. The empty string needs
// its own test, because strtoll would return 0 with *end already at the terminator.
bool parse_long(const char *s, long long min, long long max, long long *out) {
  if (!*s)
    return false;
  errno = 0;
  char *end;
  long long v = strtoll(s, &end, 0);
  if (errno || *end || v < min || v > max)
    return false;
  *out = v;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes \n \t \r \\ \0 \xHH; other backslashes stay as they are.
bytes decode(const char *s, size_t len, bool escapes) {
  bytes out;
  // An escape never yields more bytes than it takes up, so len bytes are enough for the result,
  // plus one for the NUL added at the end. The caller owns the buffer and frees it.
  out.data = (char *)malloc(len + 1);
  if (!out.data) {
    fprintf(stderr, "regex-run: out of memory\n");
    exit(2);
  }
  out.len = 0;
  for (size_t i = 0; i < len; i++) {
    char c = s[i];
    // A backslash that is the last byte has nothing to escape and is copied as it is.
    if (escapes && c == '\\' && i + 1 < len) {
      char n = s[i + 1];
      int h1 = 0, h2 = 0;
      switch (n) {
        case 'n': c = '\n'; i++; break;
        case 't': c = '\t'; i++; break;
        case 'r': c = '\r'; i++; break;
        case '\\': c = '\\'; i++; break;
        case '0': c = '\0'; i++; break;
        case 'x':
          // Both digits must lie inside the input. For "\x41" with len 4 and i 0, 3 >= 4 is false,
          // h1 is 4 and h2 is 1, which gives byte 65; "\x4" has len 3 and is rejected.
          if (i + 3 >= len || (h1 = hex_digit(s[i + 2])) < 0 || (h2 = hex_digit(s[i + 3])) < 0) {
            free(out.data);
            usage("bad \\x escape");
          }
          c = char(h1 * 16 + h2);
          i += 3;
          break;
        // Here i does not move, so the backslash is stored now and the next character on the next
        // round. That way "\(" reaches the regex engine intact.
        default:
          break;
      }
    }
    out.data[out.len++] = c;
  }
  // The NUL is not counted in len. The POSIX calls need it because they take the data as a C
  // string.
  out.data[out.len] = 0;
  return out;
}

struct options {
  int cflags = 0;
  int eflags = 0;
  bool nmatch_given = false;
  size_t nmatch = 0;
  bool xre = false;
  reg_syntax_t syntax = 0;
  long long start = 0;
  bool range_given = false;
  long long range = 0;
  bool match = false;
  bool split_given = false;
  long long split = 0;
  bool escapes = false;
  bool info = false;
  bool posix_only = false;  // a POSIX-mode option was given
  bool xre_only = false;    // an xre_-mode option was given
};

// Prints the bytes set in fastmap as hex ranges: entries for 'a' to 'c' and 'x' come out as
// 61-63,78. A null or empty map prints "none".
void print_info(size_t nsub, uint64_t used, bool can_be_null, const char *fastmap) {
  printf("nsub=%zu used=%llu can_be_null=%d fastmap=", nsub, (unsigned long long)used, can_be_null ? 1 : 0);
  bool any = false;
  for (int c = 0; fastmap && c < 256; c++) {
    if (!fastmap[c])
      continue;
    int e = c;
    while (e + 1 < 256 && fastmap[e + 1])
      e++;
    printf(any ? ",%02x" : "%02x", c);
    if (e > c)
      printf("-%02x", e);
    any = true;
    c = e;
  }
  if (!any)
    printf("none");
  printf("\n");
}

void run_posix(const options &o, const regex_t &re, const bytes &subject) {
  // By default there is one pair for the whole match and one for each group, so a pattern with two
  // groups prints three.
  size_t nmatch = o.nmatch_given ? o.nmatch : re.re_nsub + 1;
  regmatch_t *pmatch = nullptr;
  if (nmatch > 0) {
    pmatch = (regmatch_t *)calloc(nmatch, sizeof *pmatch);
    if (!pmatch) {
      printf("REG_ESPACE\n");
      return;
    }
  }
  // The POSIX interface reads a C string: the subject ends at its first NUL.
  int r = xregexec(&re, subject.data, nmatch, pmatch, o.eflags);
  if (r == REG_NOMATCH) {
    printf("NOMATCH\n");
  } else if (r != 0) {
    printf("%s\n", code_name(r));
  } else if ((o.cflags & REG_NOSUB) || nmatch == 0) {
    printf("MATCH\n");
  } else {
    for (size_t i = 0; i < nmatch; i++)
      printf("(%d,%d)", int(pmatch[i].rm_so), int(pmatch[i].rm_eo));
    printf("\n");
  }
  free(pmatch);
}

void run_xre(const options &o, re_pattern_buffer *buf, re_registers *regs, const bytes &subject) {
  // The engine takes lengths as int, so a longer subject is answered with -2 before the cast below
  // could change its value.
  if (subject.len > size_t(0x7fffffff)) {
    printf("-2\n");
    return;
  }
  int len = int(subject.len);
  int start = int(o.start);
  // The split point is clamped to the subject: for "abc", --split=1 gives "a" and "bc", while
  // --split=5 gives k = 3 and an empty second piece.
  int k = o.split_given ? int(o.split < len ? o.split : len) : 0;
  int r;
  if (o.match) {
    if (o.split_given)
      r = xre_match_2(buf, subject.data, k, subject.data + k, len - k, start, regs, len);
    else
      r = xre_match(buf, subject.data, len, start, regs);
  } else {
    // Without --range the search spans from start to the end of the subject. The sum is done in
    // long long because a negative start can push it past int: len 3 with start -0x7fffffff gives
    // 0x80000002, which is then clamped. A start beyond the end gives a negative range.
    long long range = o.range_given ? o.range : (long long)len - start;
    if (range > 0x7fffffff)
      range = 0x7fffffff;
    if (range < -0x7fffffff)
      range = -0x7fffffff;
    if (o.split_given)
      r = xre_search_2(buf, subject.data, k, subject.data + k, len - k, start, int(range), regs, len);
    else
      r = xre_search(buf, subject.data, len, start, int(range), regs);
  }
  if (r == -1) {
    printf("NOMATCH\n");
  } else if (r == -2) {
    printf("-2\n");
  } else if (r < 0) {
    printf("%d\n", r);
  } else {
    // Prints the whole match and every group of the pattern. Groups beyond num_regs have no entry
    // in the arrays, so they print as unset rather than being read.
    for (size_t i = 0; i <= buf->re_nsub; i++) {
      if (i < regs->num_regs)
        printf("(%d,%d)", int(regs->start[i]), int(regs->end[i]));
      else
        printf("(-1,-1)");
    }
    printf("\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  int i = 1;
  for (; i < argc; i++) {
    const char *a = argv[i];
    long long v;
    if (strcmp(a, "--") == 0) {
      i++;
      break;
    }
    // A lone "-" is taken as the pattern, not as an option.
    if (a[0] != '-' || a[1] == 0)
      break;
    if (strcmp(a, "-E") == 0) {
      o.cflags |= REG_EXTENDED;
      o.posix_only = true;
    } else if (strcmp(a, "-i") == 0) {
      o.cflags |= REG_ICASE;
      o.posix_only = true;
    } else if (strcmp(a, "-n") == 0) {
      o.cflags |= REG_NEWLINE;
      o.posix_only = true;
    } else if (strcmp(a, "-s") == 0) {
      o.cflags |= REG_NOSUB;
      o.posix_only = true;
    } else if (strcmp(a, "--notbol") == 0) {
      o.eflags |= REG_NOTBOL;
      o.posix_only = true;
    } else if (strcmp(a, "--noteol") == 0) {
      o.eflags |= REG_NOTEOL;
      o.posix_only = true;
    } else if (strncmp(a, "--nmatch=", 9) == 0) {
      if (!parse_long(a + 9, 0, 1000000, &v))
        usage("bad --nmatch");
      o.nmatch = size_t(v);
      o.nmatch_given = true;
      o.posix_only = true;
    } else if (strncmp(a, "--syntax=", 9) == 0) {
      errno = 0;
      char *end;
      unsigned long long m = strtoull(a + 9, &end, 0);
      // The minus test is needed because strtoull accepts "-1" and wraps it to a huge mask.
      if (!a[9] || *end || errno || a[9] == '-')
        usage("bad --syntax");
      o.syntax = m;
      o.xre = true;
    } else if (strncmp(a, "--start=", 8) == 0) {
      if (!parse_long(a + 8, -0x7fffffffLL, 0x7fffffffLL, &o.start))
        usage("bad --start");
      o.xre_only = true;
    } else if (strncmp(a, "--range=", 8) == 0) {
      if (!parse_long(a + 8, -0x7fffffffLL, 0x7fffffffLL, &o.range))
        usage("bad --range");
      o.range_given = true;
      o.xre_only = true;
    } else if (strcmp(a, "--match") == 0) {
      o.match = true;
      o.xre_only = true;
    } else if (strncmp(a, "--split=", 8) == 0) {
      if (!parse_long(a + 8, 0, 0x7fffffffLL, &o.split))
        usage("bad --split");
      o.split_given = true;
      o.xre_only = true;
    } else if (strcmp(a, "--escapes") == 0) {
      o.escapes = true;
    } else if (strcmp(a, "--info") == 0) {
      o.info = true;
    } else {
      usage("unknown option");
    }
  }
  if (i >= argc)
    usage("missing PATTERN");
  // Checked only after the loop, so that --syntax may come before or after the options that depend
  // on it.
  if (o.xre && o.posix_only)
    usage("-E, -i, -n, -s, --notbol, --noteol and --nmatch go without --syntax");
  if (!o.xre && o.xre_only)
    usage("--start, --range, --match and --split need --syntax");

  bytes pattern = decode(argv[i], strlen(argv[i]), o.escapes);
  i++;

  regex_t re;
  re_pattern_buffer buf;
  // Zeroing marks the pattern buffer as not yet allocated and keeps the later free calls valid.
  memset(&buf, 0, sizeof buf);
  // Shared by all subjects of a run, so the register arrays are released once, at the end of main.
  re_registers regs = {0, nullptr, nullptr};
  if (o.xre) {
    buf.fastmap = (char *)malloc(256);
    // Has to come before the compile call, which is given no syntax argument.
    xre_set_syntax(o.syntax);
    const char *err = xre_compile_pattern(pattern.data, pattern.len, &buf);
    if (err) {
      // xre_compile_pattern reports failure as message text, so the code is recovered by comparing
      // that text with the xregerror message of each known code. REG_BADPAT stands if none is
      // equal.
      int code = REG_BADPAT;
      char text[128];
      for (int c = 0; c < N_CODES; c++) {
        xregerror(c, nullptr, text, sizeof text);
        if (strcmp(text, err) == 0)
          code = c;
      }
      printf("%s\n", code_name(code));
      free(buf.buffer);
      free(buf.fastmap);
      free(pattern.data);
      return 1;
    }
    if (o.info) {
      // Fills the map now, since print_info runs before any search.
      xre_compile_fastmap(&buf);
      print_info(buf.re_nsub, buf.used, buf.can_be_null, buf.fastmap);
    }
  } else {
    // The POSIX interface reads the pattern as a C string.
    int err = xregcomp(&re, pattern.data, o.cflags);
    if (err) {
      printf("%s\n", code_name(err));
      xregfree(&re);
      free(pattern.data);
      return 1;
    }
    if (o.info)
      print_info(re.re_nsub, re.used, re.can_be_null, re.fastmap);
  }

  // Decodes, runs and frees one subject. The flush puts its result line out before the next
  // subject starts, so earlier results survive if a later one crashes.
  auto run = [&](const char *s, size_t len) {
    bytes subject = decode(s, len, o.escapes);
    if (o.xre)
      run_xre(o, &buf, &regs, subject);
    else
      run_posix(o, re, subject);
    free(subject.data);
    fflush(stdout);
  };
  if (i < argc) {
    for (; i < argc; i++)
      run(argv[i], strlen(argv[i]));
  } else {
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, stdin)) >= 0) {
      // Shortens the length instead of trimming the text, so NULs inside the line are kept. An
      // empty line becomes a subject of length 0 and still gets a result; a last line without a
      // newline keeps its full length.
      if (n > 0 && line[n - 1] == '\n')
        n--;
      run(line, size_t(n));
    }
    free(line);
  }

  // Only the interface chosen by --syntax was set up, and re stays uninitialized in xre_ mode, so
  // each branch releases just its own objects.
  if (o.xre) {
    free(regs.start);
    free(regs.end);
    free(buf.buffer);
    free(buf.fastmap);
  } else {
    xregfree(&re);
  }
  free(pattern.data);
  return 0;
}
