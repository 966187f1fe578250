// Public interface of the regular-expression engine: a backtracking
// matcher over a compact byte code, reached through the POSIX-style entry
// points (xregcomp, xregexec, xregerror, xregfree) or through the engine's
// own xre_ interface (syntax bits, two-piece texts, search ranges).
//
// The engine is self-contained: it allocates with the C library and reports
// exhausted memory as REG_ESPACE instead of ending the process.  It is not
// reentrant: the syntax default, the failure limit and xre_comp's buffer are
// process-wide, and matching rewrites parts of the compiled code in place.

#ifndef XOL_REGEX_XREGEX_H
#define XOL_REGEX_XREGEX_H

#include <stddef.h>
#include <stdint.h>

// Syntax bits: how a pattern is read.
typedef uint64_t reg_syntax_t;

// Inside a list, a backslash makes the next character literal.
constexpr reg_syntax_t SYNTAX_LIST_BACKSLASH = 0x1;
// A backslash before '+' or '?' makes the operator; plain ones are literal.
constexpr reg_syntax_t SYNTAX_ESCAPED_PLUS_QM = 0x2;
// Class names, equivalence classes and collating symbols inside lists.
constexpr reg_syntax_t SYNTAX_CLASS_NAMES = 0x4;
// '^' and '$' are anchors wherever they stand.
constexpr reg_syntax_t SYNTAX_FREE_ANCHORS = 0x8;
// A repetition operator with nothing to repeat is ignored (not a literal).
constexpr reg_syntax_t SYNTAX_FREE_REPEATS = 0x10;
// A repetition operator with nothing to repeat is REG_BADRPT.
constexpr reg_syntax_t SYNTAX_LEADING_REPEAT_ERROR = 0x20;
// '.' matches newline.
constexpr reg_syntax_t SYNTAX_DOT_MATCHES_NEWLINE = 0x40;
// '.' does not match the NUL byte.
constexpr reg_syntax_t SYNTAX_DOT_SKIPS_NUL = 0x80;
// A non-matching list never matches newline.
constexpr reg_syntax_t SYNTAX_NOT_LIST_SKIPS_NEWLINE = 0x100;
// Intervals (bounds in braces) are recognised.
constexpr reg_syntax_t SYNTAX_INTERVALS = 0x200;
// No '+', '?' or alternation operators at all.
constexpr reg_syntax_t SYNTAX_NO_PLUS_QM_BAR = 0x400;
// A newline in the pattern separates alternatives.
constexpr reg_syntax_t SYNTAX_NEWLINE_IS_BAR = 0x800;
// Plain braces delimit intervals.
constexpr reg_syntax_t SYNTAX_PLAIN_BRACES = 0x1000;
// Plain parentheses delimit groups.
constexpr reg_syntax_t SYNTAX_PLAIN_PARENS = 0x2000;
// A backslash before a digit gives the literal digit.
constexpr reg_syntax_t SYNTAX_NO_BACKREFS = 0x4000;
// The plain bar separates alternatives.
constexpr reg_syntax_t SYNTAX_PLAIN_BAR = 0x8000;
// A range whose end precedes its start is REG_ERANGE.
constexpr reg_syntax_t SYNTAX_EMPTY_RANGE_ERROR = 0x10000;
// A close-group operator with no open group is a literal.
constexpr reg_syntax_t SYNTAX_LONE_CLOSE_LITERAL = 0x20000;
// The first match found is accepted (no search for a longer one).
constexpr reg_syntax_t SYNTAX_FIRST_MATCH = 0x40000;
// The word and buffer escapes are literals.
constexpr reg_syntax_t SYNTAX_NO_WORD_OPS = 0x80000;
// An invalid interval is taken literally instead of being an error.
constexpr reg_syntax_t SYNTAX_BAD_INTERVAL_LITERAL = 0x200000;

// The two built-in combinations.
constexpr reg_syntax_t SYNTAX_EXTENDED = 0x3B2FC;
constexpr reg_syntax_t SYNTAX_BASIC = 0x102C6;

// Error codes; their texts come from xregerror.
enum reg_errcode_t {
  REG_ENOSYS = -1,
  REG_NOERROR = 0,
  REG_NOMATCH,
  REG_BADPAT,
  REG_ECOLLATE,
  REG_ECTYPE,
  REG_EESCAPE,
  REG_ESUBREG,
  REG_EBRACK,
  REG_EPAREN,
  REG_EBRACE,
  REG_BADBR,
  REG_ERANGE,
  REG_ESPACE,
  REG_BADRPT,
  REG_EEND,
  REG_ESIZE,
  REG_ERPAREN
};

// POSIX compile flags.
constexpr int REG_EXTENDED = 0x1;
constexpr int REG_ICASE = 0x2;
constexpr int REG_NEWLINE = 0x4;
constexpr int REG_NOSUB = 0x8;

// POSIX execution flags.
constexpr int REG_NOTBOL = 0x1;
constexpr int REG_NOTEOL = 0x2;

// Values of regs_allocated.
constexpr unsigned REGS_UNALLOCATED = 0;  // the matcher allocates, then 1
constexpr unsigned REGS_REALLOCATE = 1;   // malloc storage it may enlarge
constexpr unsigned REGS_FIXED = 2;        // the caller's arrays and count

// Registers the matcher allocates at least, when it allocates them.
constexpr unsigned RE_NREGS = 30;

// A compiled pattern.
struct re_pattern_buffer {
  unsigned char *buffer;    // the byte code (malloc/realloc storage)
  uint64_t allocated;       // bytes allocated for buffer
  uint64_t used;            // bytes of byte code
  reg_syntax_t syntax;      // the syntax it was compiled with
  char *fastmap;            // 256-byte first-byte table, or null
  char *translate;          // 256-byte translation of pattern and text, or null
  size_t re_nsub;           // number of groups
  unsigned can_be_null : 1;       // the empty string can match
  unsigned regs_allocated : 2;    // REGS_UNALLOCATED, REGS_REALLOCATE, REGS_FIXED
  unsigned fastmap_accurate : 1;  // fastmap is up to date
  unsigned no_sub : 1;            // report match or no match only
  unsigned not_bol : 1;           // the text start is not a line start
  unsigned not_eol : 1;           // the text end is not a line end
  unsigned newline_anchor : 1;    // '^' and '$' also match at newlines
};
typedef re_pattern_buffer regex_t;

// A text offset.
typedef int32_t xregoff_t;

// Match registers: register 0 is the whole match, register r group r; an
// unused register holds -1 in both arrays.
struct re_registers {
  uint32_t num_regs;
  xregoff_t *start;
  xregoff_t *end;
};

struct regmatch_t {
  xregoff_t rm_so;
  xregoff_t rm_eo;
};

// Default syntax of the xre_ interface (initially 0).
extern reg_syntax_t xre_syntax_options;
// The failure stack may not grow beyond 19 times this many entries.
extern int xre_max_failures;

// The engine's own interface.
reg_syntax_t xre_set_syntax(reg_syntax_t syntax);
const char *xre_compile_pattern(const char *pattern, size_t length,
                                re_pattern_buffer *bufp);
int xre_compile_fastmap(re_pattern_buffer *bufp);
void xre_set_registers(re_pattern_buffer *bufp, re_registers *regs,
                       unsigned num_regs, xregoff_t *starts, xregoff_t *ends);
int xre_search(re_pattern_buffer *bufp, const char *string, int size,
               int startpos, int range, re_registers *regs);
int xre_search_2(re_pattern_buffer *bufp, const char *string1, int size1,
                 const char *string2, int size2, int startpos, int range,
                 re_registers *regs, int stop);
int xre_match(re_pattern_buffer *bufp, const char *string, int size, int pos,
              re_registers *regs);
int xre_match_2(re_pattern_buffer *bufp, const char *string1, int size1,
                const char *string2, int size2, int pos, re_registers *regs,
                int stop);
const char *xre_comp(const char *s);
int xre_exec(const char *s);

// The POSIX-style interface.
int xregcomp(regex_t *preg, const char *pattern, int cflags);
int xregexec(const regex_t *preg, const char *string, size_t nmatch,
             regmatch_t pmatch[], int eflags);
size_t xregerror(int errcode, const regex_t *preg, char *errbuf,
                 size_t errbuf_size);
void xregfree(regex_t *preg);

#endif  // XOL_REGEX_XREGEX_H
