// #if expressions: number classification and interpretation, two-word
// arithmetic at the reader's precision, the operator-precedence parser over
// the explicit operator stack, and the user-defined literal helpers.
// Library-internal; hosts reach it through preprocessor/preprocessor.h.
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/hex.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"

// Unsigned, so that wrap-around is defined; the carry and borrow tests below compare a wrapped
// result with one of its operands.
typedef unsigned long long num_part;
// Shifting a word by its full width is undefined in C++, which is why the functions below treat a
// count of 0 or of one whole word apart.
const std::size_t PART_PRECISION = 64;

// The two unary operators a + or - becomes where an operand is expected;
// they follow the token types in the operator table.
const int OP_UNARY_PLUS = CPP_LAST_CPP_OP + 1;
// The last index into optab; the static_assert after the table depends on it.
const int OP_UNARY_MINUS = CPP_LAST_CPP_OP + 2;

// Marks prefix operators and the open parenthesis: _cpp_parse_expr accepts them where a value is
// wanted and rejects them after one.
#define OPF_NO_LEFT_OPERAND 0x01
// Lets an incoming operator apply one of equal priority already on the stack. With it 8 - 3 - 2 is
// (8 - 3) - 2 = 3; without it the result would be 8 - (3 - 2) = 7.
#define OPF_LEFT_ASSOC 0x02
// Makes reduce call check_promotion on the operands, if the host asked for sign-change warnings.
#define OPF_CHECK_PROMOTION 0x04

// A higher prio binds tighter. The end of line and ')' have 0, so they apply what is pending down
// to the bottom entry or the matching '(', whose own priority of 1 keeps other operators from
// reaching past it.
struct operator_row {
  unsigned char prio;
  unsigned char flags;
};

// Indexed by operator: CPP_EQ .. CPP_LESS_EQ, then the two unary ones.
static const operator_row optab[] = {
    {0, 0},                                          // =  (never used)
    {16, OPF_NO_LEFT_OPERAND},                       // !
    {12, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // >
    {12, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // <
    {14, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // +
    {14, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // -
    {15, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // *
    {15, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // /
    {15, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // %
    {9, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},       // &
    {7, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},       // |
    {8, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},       // ^
    {13, OPF_LEFT_ASSOC},                            // >>
    {13, OPF_LEFT_ASSOC},                            // <<
    {16, OPF_NO_LEFT_OPERAND},                       // ~
    {6, OPF_LEFT_ASSOC},                             // &&
    {5, OPF_LEFT_ASSOC},                             // ||
    {4, 0},                                          // ?
    {4, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},       // :
    {4, OPF_LEFT_ASSOC},                             // ,
    {1, OPF_NO_LEFT_OPERAND},                        // (
    {0, 0},                                          // )
    {0, 0},                                          // end of line
    {11, OPF_LEFT_ASSOC},                            // ==
    {11, OPF_LEFT_ASSOC},                            // !=
    {12, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // >=
    {12, OPF_LEFT_ASSOC | OPF_CHECK_PROMOTION},      // <=
    {16, OPF_NO_LEFT_OPERAND},                       // unary +
    {16, OPF_NO_LEFT_OPERAND},                       // unary -
};
// The rows are found by token value, so an operator added without its row would shift the lookup
// of those behind it.
static_assert(sizeof optab / sizeof optab[0] == OP_UNARY_MINUS + 1, "one operator row per operator");

// ---------------------------------------------------------------------
// Two-word numbers.  Every function returns its value trimmed to the
// precision it is given.

static cpp_num num_zero(bool unsignedp) {
  cpp_num n;
  n.high = n.low = 0;
  n.unsignedp = unsignedp;
  n.overflow = false;
  return n;
}

// Truth values are signed whatever the operands were, so the result of 1u < 2u does not turn later
// arithmetic unsigned.
static cpp_num num_bool(bool b) {
  cpp_num n = num_zero(false);
  n.low = b;
  return n;
}

static bool num_zerop(cpp_num n) { return n.high == 0 && n.low == 0; }

// Compares bit patterns and ignores signedness, which works because both values are trimmed to one
// precision. At 64 bits -1 therefore equals 0xffffffffffffffff.
static bool num_eq(cpp_num a, cpp_num b) { return a.high == b.high && a.low == b.low; }

// Clears the bits at and above the precision. At 64 or less the high word becomes 0; at exactly 64
// or 128 the full word is left alone, because a mask built with a shift by 64 would be undefined.
// The flags are kept.
static cpp_num num_trim(cpp_num num, std::size_t precision) {
  if (precision > PART_PRECISION) {
    precision -= PART_PRECISION;
    if (precision < PART_PRECISION)
      num.high &= ((num_part)1 << precision) - 1;
  } else {
    if (precision < PART_PRECISION)
      num.low &= ((num_part)1 << precision) - 1;
    num.high = 0;
  }
  return num;
}

// Whether bit precision-1 is clear.
static bool num_positive(cpp_num num, std::size_t precision) {
  // The sign bit is bit precision-1, so at precision 8 the value 0x7f counts as positive and 0x80
  // does not. The precision must be at least 1.
  if (precision > PART_PRECISION)
    return ((num.high >> (precision - PART_PRECISION - 1)) & 1) == 0;
  return ((num.low >> (precision - 1)) & 1) == 0;
}

// Two's complement: invert both words and add 1, carrying into the high word when the low one
// wraps to 0. The most negative value maps to itself, 0x80 to 0x80 at precision 8. The overflow
// flag is cleared here, so a caller that cares has to set it afterwards.
static cpp_num num_negate(cpp_num num, std::size_t precision) {
  num.high = ~num.high;
  num.low = ~num.low;
  if (++num.low == 0)
    num.high++;
  num = num_trim(num, precision);
  num.overflow = false;
  return num;
}

// Unsigned comparison of the two words.
static bool num_greater_eq(cpp_num a, cpp_num b) {
  return a.high > b.high || (a.high == b.high && a.low >= b.low);
}

// Two-word difference, no trimming (the callers keep a >= b).
static cpp_num num_sub_words(cpp_num a, cpp_num b) {
  cpp_num r = a;
  r.low = a.low - b.low;
  // A low word that grew by subtracting has wrapped, so one is borrowed from the high word.
  r.high = a.high - b.high - (r.low > a.low);
  return r;
}

// The full product of two words: hi receives the upper word.
static num_part mul_words(num_part a, num_part b, num_part *hi) {
  // Schoolbook multiplication on 32-bit halves, since a product of two halves fits into 64 bits.
  // For a = b = 2^32 just p11 is 1, which gives an upper word of 1 and a lower word of 0.
  num_part a0 = a & 0xffffffffu, a1 = a >> 32;
  num_part b0 = b & 0xffffffffu, b1 = b >> 32;
  num_part p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Sums the three parts that land in bits 32 to 63. Each is below 2^32, so the sum cannot wrap,
  // and its own upper half is the carry into *hi.
  num_part mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  *hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return (mid << 32) | (p00 & 0xffffffffu);
}

// Copies the sign bit into the bits above the precision, the reverse of num_trim for signed
// values. At precision 32 a low word of 0xfffffffe becomes 0xfffffffffffffffe with a high word of
// all ones. Unsigned values come back unchanged.
cpp_num cpp_num_sign_extend(cpp_num num, std::size_t precision) {
  if (num.unsignedp)
    return num;
  if (precision > PART_PRECISION) {
    std::size_t p = precision - PART_PRECISION;
    // At precision 128 p is 64: there is nothing above the sign bit to fill, and the shift by p
    // would be undefined.
    if (p < PART_PRECISION && ((num.high >> (p - 1)) & 1))
      num.high |= ~(num_part)0 << p;
  } else if (precision == PART_PRECISION) {
    if (num.low >> (PART_PRECISION - 1))
      num.high = ~(num_part)0;
  } else if ((num.low >> (precision - 1)) & 1) {
    num.low |= ~(num_part)0 << precision;
    num.high = ~(num_part)0;
  }
  return num;
}

// Right shift by n; copies of the sign bit come in for a negative signed
// value.
static cpp_num num_rshift(cpp_num num, std::size_t precision, num_part n) {
  // All ones for a negative signed value, otherwise 0. It supplies the bits that move in from the
  // left: at precision 8, signed 0xf0 (-16) shifted by 2 gives 0xfc (-4), while unsigned 0xf0
  // gives 0x3c.
  num_part sign_mask = (!num.unsignedp && !num_positive(num, precision)) ? ~(num_part)0 : 0;
  // A count as large as the precision leaves nothing but sign bits; this also keeps the word
  // shifts below within their defined range.
  if (n >= precision) {
    num.high = num.low = sign_mask;
  } else {
    // Fill the bits above the precision with the sign first, so that the
    // two words shift as one 128-bit value.
    if (precision > PART_PRECISION) {
      if (precision < 2 * PART_PRECISION)
        num.high |= sign_mask << (precision - PART_PRECISION);
    } else {
      if (precision < PART_PRECISION)
        num.low |= sign_mask << precision;
      num.high = sign_mask;
    }
    if (n >= PART_PRECISION) {
      num_part k = n - PART_PRECISION;
      // With k == 0 the high word just moves down; the general form would shift sign_mask by 64.
      num.low = k == 0 ? num.high : (num.high >> k) | (sign_mask << (PART_PRECISION - k));
      num.high = sign_mask;
    } else if (n > 0) {
      num.low = (num.low >> n) | (num.high << (PART_PRECISION - n));
      num.high = (num.high >> n) | (sign_mask << (PART_PRECISION - n));
    }
  }
  // The sign bits placed above the precision were needed for the shift alone, so they are cut off
  // again.
  num = num_trim(num, precision);
  num.overflow = false;
  return num;
}

// A count at or above the precision pushes out every bit, which is an overflow for a signed value
// other than 0. Unsigned values wrap without one.
static cpp_num num_lshift(cpp_num num, std::size_t precision, num_part n) {
  if (n >= precision) {
    num.overflow = !num.unsignedp && !num_zerop(num);
    num.high = num.low = 0;
    return num;
  }
  cpp_num orig = num;
  if (n >= PART_PRECISION) {
    num.high = num.low << (n - PART_PRECISION);
    num.low = 0;
  } else if (n > 0) {
    num.high = (num.high << n) | (num.low >> (PART_PRECISION - n));
    num.low <<= n;
  }
  num = num_trim(num, precision);
  if (num.unsignedp) {
    num.overflow = false;
  } else {
    // Detects signed overflow by shifting back and comparing. At precision 8, 0x40 << 1 is 0x80,
    // which shifts back to 0xc0 rather than 0x40, so it overflowed.
    cpp_num back = num_rshift(num, precision, n);
    num.overflow = !num_eq(orig, back);
  }
  return num;
}

// ---------------------------------------------------------------------
// Number classification.

enum float_state { NOT_FLOAT = 0, AFTER_POINT, AFTER_EXPON };

// Whether a C++14 language (or later) reserves the suffix s for its
// library's literal operators.
static bool cxx14_reserved(cpp_reader *pfile, const char *s, std::size_t len, bool is_float) {
  if (!CPP_OPTION(pfile, cplusplus) || CPP_OPTION(pfile, lang) <= CLK_CXX11)
    return false;
  if (len == 1 && s[0] == 'i')
    return true;
  if (len == 2 && s[0] == 'i' && (s[1] == 'l' || (is_float && s[1] == 'f')))
    return true;
  return false;
}

// Turns a suffix into CPP_N_ flags; 0 tells the caller that it is not acceptable. An empty suffix
// is valid and gives CPP_N_DEFAULT. Decimal and fixed-point forms are matched first because their
// letters have a fixed order, while the loop afterwards takes its letters in any order.
static unsigned int interpret_float_suffix(cpp_reader *pfile, const char *s, std::size_t len) {
  std::size_t orig_len = len;
  const char *orig_s = s;
  unsigned int f = 0, d = 0, l = 0, w = 0, q = 0, i = 0, fn = 0, fnx = 0;
  unsigned int fn_bits = 0;

  // Both letters must have the same case: df and DF pass, dF does not. When the second letter is
  // none of f, d and l, as in di, the general loop decides.
  if (len == 2 && (s[0] == 'd' || s[0] == 'D')) {
    bool upper = s[0] == 'D';
    switch (s[1]) {
      case 'f':
      case 'F':
        return (s[1] == 'F') == upper ? CPP_N_DFLOAT | CPP_N_SMALL : 0;
      case 'd':
      case 'D':
        return (s[1] == 'D') == upper ? CPP_N_DFLOAT | CPP_N_MEDIUM : 0;
      case 'l':
      case 'L':
        return (s[1] == 'L') == upper ? CPP_N_DFLOAT | CPP_N_LARGE : 0;
      default:
        break;
    }
  }

  // Matches an optional u, then an optional h, l or ll, then the final k or r, as in uhk or llr.
  // The order is strict, so hur leaves p short of end and is rejected.
  if (CPP_OPTION(pfile, ext_numeric_literals) && len > 0) {
    char last = s[len - 1];
    if (last == 'k' || last == 'K' || last == 'r' || last == 'R') {
      unsigned int result = (last == 'k' || last == 'K') ? CPP_N_ACCUM : CPP_N_FRACT;
      const char *p = s, *end = s + len - 1;
      if (p < end && (*p == 'u' || *p == 'U')) {
        result |= CPP_N_UNSIGNED;
        p++;
      }
      if (p < end && (*p == 'h' || *p == 'H')) {
        result |= CPP_N_SMALL;
        p++;
      } else if (p < end && (*p == 'l' || *p == 'L')) {
        // Two equal letters are required. For lL just one is consumed, and the letter left over
        // makes the p == end test fail.
        if (p + 1 < end && p[1] == p[0]) {
          result |= CPP_N_LARGE;
          p += 2;
        } else {
          result |= CPP_N_MEDIUM;
          p++;
        }
      }
      return p == end ? result : 0;
    }
  }

  // Inside the body len counts the characters after s[0], so len > 0 has to be tested before s[1]
  // is read; the text has no terminator.
  while (len--) {
    switch (s[0]) {
      case 'f':
      case 'F':
        // Widths such as f32 and f32x are read in C alone. In C++ the f counts as a plain suffix
        // and the digit after it reaches the default case, which rejects the whole.
        if (!CPP_OPTION(pfile, cplusplus) && len > 0 && s[1] >= '1' && s[1] <= '9') {
          fn_bits = 0;
          // The bound keeps the number from growing without limit. For f256 it runs 2, 25, 256 and
          // stops, and the range test below rejects it; any digits still unread fall into the
          // default case.
          while (len > 0 && ISDIGIT(s[1]) && fn_bits < 240) {
            fn_bits = fn_bits * 10 + (unsigned int)(s[1] - '0');
            len--;
            s++;
          }
          if (len > 0 && (s[1] == 'x' || s[1] == 'X')) {
            fnx++;
            len--;
            s++;
          } else {
            fn++;
          }
        } else {
          f++;
        }
        break;
      case 'd':
      case 'D':
        d++;
        break;
      case 'l':
      case 'L':
        l++;
        break;
      case 'w':
      case 'W':
        w++;
        break;
      case 'q':
      case 'Q':
        q++;
        break;
      case 'i':
      case 'I':
      case 'j':
      case 'J':
        i++;
        break;
      default:
        return 0;
    }
    s++;
  }

  // One type letter at most, with an optional imaginary one before or behind it: fi and if get
  // through, ff and ii do not.
  if (f + d + l + w + q + fn + fnx > 1 || i > 1)
    return 0;
  if (fn_bits > 240)
    return 0;
  if (fnx && fn_bits != 32 && fn_bits != 64 && fn_bits != 128)
    return 0;
  // f16 and multiples of 32 other than 96 are accepted, so f32, f64 and f128 pass while f48 and
  // f96 fail.
  if (fn && ((fn_bits != 16 && fn_bits % 32 != 0) || fn_bits == 96))
    return 0;
  if (i && (!CPP_OPTION(pfile, ext_numeric_literals) || cxx14_reserved(pfile, orig_s, orig_len, true)))
    return 0;
  if ((w || q) && !CPP_OPTION(pfile, ext_numeric_literals))
    return 0;

  return (i ? CPP_N_IMAGINARY : 0) |
         (f     ? CPP_N_SMALL
          : d   ? CPP_N_MEDIUM
          : l   ? CPP_N_LARGE
          : w   ? CPP_N_MD_W
          : q   ? CPP_N_MD_Q
          : fn  ? CPP_N_FLOATN | (fn_bits << CPP_FLOATN_SHIFT)
          : fnx ? CPP_N_FLOATNX | (fn_bits << CPP_FLOATN_SHIFT)
                : CPP_N_DEFAULT);
}

unsigned int cpp_interpret_float_suffix(cpp_reader *pfile, const char *s, std::size_t len) {
  return interpret_float_suffix(pfile, s, len);
}

// Read from the end, so that a second L is checked against the one after
// it.
static unsigned int interpret_int_suffix(cpp_reader *pfile, const char *s, std::size_t len) {
  std::size_t orig_len = len;
  unsigned int u = 0, i = 0, l = 0;
  // Inside the body len is the index of the current character, so s[len + 1] is the one read just
  // before.
  while (len--) {
    switch (s[len]) {
      case 'u':
      case 'U':
        u++;
        break;
      case 'i':
      case 'I':
      case 'j':
      case 'J':
        i++;
        break;
      case 'l':
      case 'L':
        l++;
        // The two letters must be adjacent and of equal case. In lul the second l has u behind it
        // and is rejected, as is the pair lL.
        if (l == 2 && s[len + 1] != s[len])
          return 0;
        break;
      default:
        return 0;
    }
  }
  // Three l's reach this test, since the comparison above runs for the second one alone.
  if (l > 2 || u > 1 || i > 1)
    return 0;
  if (i && (!CPP_OPTION(pfile, ext_numeric_literals) || cxx14_reserved(pfile, s, orig_len, false)))
    return 0;
  // No l at all is CPP_N_SMALL, which is also the result for an empty suffix; the caller takes 0
  // to mean a bad suffix.
  return (i ? CPP_N_IMAGINARY : 0) | (u ? CPP_N_UNSIGNED : 0) |
         (l == 0 ? CPP_N_SMALL : l == 1 ? CPP_N_MEDIUM : CPP_N_LARGE);
}

unsigned int cpp_interpret_int_suffix(cpp_reader *pfile, const char *s, std::size_t len) {
  return interpret_int_suffix(pfile, s, len);
}

#define SYNTAX_ERROR(...)                                                  \
  do {                                                                     \
    cpp_error_with_line(pfile, CPP_DL_ERROR, virtual_location, 0, __VA_ARGS__); \
    return CPP_N_INVALID;                                                  \
  } while (0)

// Scans prefix and digits, settles the radix, then reads the exponent and the suffix. The result
// combines category, width and radix flags, and is CPP_N_INVALID once a syntax error has been
// reported at virtual_location. The radix begins as a guess that a later point or exponent can
// change, so the digit check has to wait until the scan is over.
unsigned int cpp_classify_number(cpp_reader *pfile, const cpp_token *token, const char **ud_suffix,
                                 location_t virtual_location) {
  const unsigned char *str = token->val.str.text;
  const unsigned char *limit = str + token->val.str.len;
  float_state float_flag = NOT_FLOAT;
  unsigned int max_digit = 0, result = 0, radix = 10;
  bool seen_digit = false, seen_digit_sep = false;
  bool seps = CPP_OPTION(pfile, digit_separators) != 0;
  // The text is not terminated: past its end reads as a NUL.
  auto at = [limit](const unsigned char *p) -> unsigned char { return p < limit ? *p : 0; };
  auto is_sep = [seps](unsigned char c) { return seps && c == '\''; };

  // Cleared before any return, so that the caller finds null unless a user-defined suffix was met.
  if (ud_suffix)
    *ud_suffix = nullptr;

  // A number of one character is a single digit and needs no scan. A lone 0 thereby counts as
  // decimal, not octal.
  if (token->val.str.len == 1)
    return CPP_N_INTEGER | CPP_N_SMALL | CPP_N_DECIMAL;

  if (at(str) == '0') {
    // Provisional: 017 is octal, but 09.5 and 09e1 turn out to be decimal floating constants.
    radix = 8;
    str++;
    unsigned char c = at(str), next = at(str + 1);
    if (c == 'x' || c == 'X') {
      // Without a hexadecimal digit or a point behind it, the x is not skipped. The radix stays 8
      // and the x is later taken for the start of a suffix.
      if (next == '.' || ISXDIGIT(next)) {
        radix = 16;
        str++;
      } else if (is_sep(next)) {
        SYNTAX_ERROR("digit separator after base indicator");
      }
    } else if (c == 'b' || c == 'B') {
      if (next == '0' || next == '1') {
        radix = 2;
        str++;
      } else if (is_sep(next)) {
        SYNTAX_ERROR("digit separator after base indicator");
      }
    }
  }

  while (str < limit) {
    unsigned char c = *str++;
    if ((ISDIGIT(c) || (ISXDIGIT(c) && radix == 16))) {
      seen_digit_sep = false;
      seen_digit = true;
      unsigned int v = hex_value(c);
      // Only the largest digit is kept, enough to check against the radix once that is known.
      if (v > max_digit)
        max_digit = v;
    } else if (is_sep(c)) {
      if (seen_digit_sep)
        SYNTAX_ERROR("adjacent digit separators");
      seen_digit_sep = true;
    } else if (c == '.') {
      if (seen_digit_sep || is_sep(at(str)))
        SYNTAX_ERROR("digit separator adjacent to decimal point");
      seen_digit_sep = false;
      if (float_flag == NOT_FLOAT)
        float_flag = AFTER_POINT;
      else
        SYNTAX_ERROR("too many decimal points in number");
    } else if ((radix <= 10 && (c == 'e' || c == 'E')) || (radix == 16 && (c == 'p' || c == 'P'))) {
      if (seen_digit_sep || is_sep(at(str)))
        SYNTAX_ERROR("digit separator adjacent to exponent");
      // The exponent letter has been consumed here, and its digits are read further down. Base 16
      // uses p because e is one of its digits: 0x1e3 is an integer, 1e3 a floating constant.
      float_flag = AFTER_EXPON;
      break;
    } else {
      str--;  // the suffix begins here
      break;
    }
  }

  // Catches a separator at the end of the digits, as in 1' or 1'u. After an exponent letter the
  // flag was already tested in the loop.
  if (seen_digit_sep && float_flag != AFTER_EXPON)
    SYNTAX_ERROR("digit separator outside digit sequence");

  // A fixed-point suffix on a number without point or exponent.
  if (radix != 16 && float_flag == NOT_FLOAT) {
    // A trial reading: the suffix is tried as a floating one because 1k is a fixed-point constant
    // although it looks like an integer.
    result = interpret_float_suffix(pfile, (const char *)str, (std::size_t)(limit - str));
    if (result & (CPP_N_FRACT | CPP_N_ACCUM)) {
      result |= CPP_N_FLOATING;
      // A leading zero does not mean octal in a fixed-point constant, so 010k has the value ten.
      if (radix == 8)
        radix = 10;
      if (CPP_PEDANTIC(pfile))
        cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0, "fixed-point constants are a XOL extension");
      goto syntax_ok;
    }
    // Any other outcome is dropped, since the same letters are read again below under the integer
    // rules.
    result = 0;
  }

  if (float_flag != NOT_FLOAT && radix == 8)
    radix = 10;

  // Must follow the correction of the radix, or 09.5 would be refused as octal. For 0789 max_digit
  // is 9, and the message shows '9', the largest digit and not the first wrong one.
  if (max_digit >= radix) {
    if (radix == 2)
      SYNTAX_ERROR("invalid digit \"%c\" in binary constant", '0' + max_digit);
    else
      SYNTAX_ERROR("invalid digit \"%c\" in octal constant", '0' + max_digit);
  }

  if (float_flag != NOT_FLOAT) {
    if (radix == 2)
      SYNTAX_ERROR("invalid prefix \"0b\" for floating constant");
    if (radix == 16 && !seen_digit)
      SYNTAX_ERROR("no digits in hexadecimal floating constant");
    if (radix == 16 && CPP_PEDANTIC(pfile) && !CPP_OPTION(pfile, extended_numbers)) {
      if (CPP_OPTION(pfile, cplusplus))
        cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0, "use of C++17 hexadecimal floating constant");
      else
        cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0, "use of C99 hexadecimal floating constant");
    }

    if (float_flag == AFTER_EXPON) {
      // str stands just behind the exponent letter. One sign may follow, and then a digit is
      // required: 1e+5 passes, 1e+ does not.
      if (at(str) == '+' || at(str) == '-')
        str++;
      if (!ISDIGIT(at(str))) {
        if (is_sep(at(str)))
          SYNTAX_ERROR("digit separator adjacent to exponent");
        else
          SYNTAX_ERROR("exponent has no digits");
      }
      do {
        seen_digit_sep = is_sep(at(str));
        str++;
      } while (str < limit && (ISDIGIT(*str) || is_sep(*str)));
      if (seen_digit_sep)
        SYNTAX_ERROR("digit separator outside digit sequence");
    } else if (radix == 16) {
      SYNTAX_ERROR("hexadecimal floating constants require an exponent");
    }

    int suffix_len = (int)(limit - str);
    result = interpret_float_suffix(pfile, (const char *)str, (std::size_t)suffix_len);
    // With user-defined literals enabled, an unknown suffix is no error but the name of a literal
    // operator. The suffix is returned as a pointer into the token's text, which has no
    // terminator, so its end is the token's end.
    if (result == 0) {
      if (CPP_OPTION(pfile, user_literals)) {
        if (ud_suffix)
          *ud_suffix = (const char *)str;
        result = CPP_N_LARGE | CPP_N_USERDEF;
      } else {
        SYNTAX_ERROR("invalid suffix \"%.*s\" on floating constant", suffix_len, (const char *)str);
      }
    }

    if (suffix_len > 0 && CPP_WTRADITIONAL(pfile) && !cpp_sys_macro_p(pfile))
      cpp_warning_with_line(pfile, CPP_W_TRADITIONAL, virtual_location, 0,
                            "traditional C rejects the \"%.*s\" suffix", suffix_len, (const char *)str);

    if (result == CPP_N_MEDIUM && CPP_PEDANTIC(pfile))
      cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0,
                          "suffix for double constant is a XOL extension");

    // The radix is already corrected here, so a decimal float with a leading zero passes and the
    // hexadecimal form is refused.
    if ((result & CPP_N_DFLOAT) && radix != 10)
      SYNTAX_ERROR("invalid suffix \"%.*s\" with hexadecimal floating constant", suffix_len, (const char *)str);

    if ((result & (CPP_N_FRACT | CPP_N_ACCUM)) && CPP_PEDANTIC(pfile))
      cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0, "fixed-point constants are a XOL extension");

    if ((result & CPP_N_DFLOAT) && CPP_PEDANTIC(pfile))
      cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0, "decimal float constants are a XOL extension");

    result |= CPP_N_FLOATING;
  } else {
    int suffix_len = (int)(limit - str);
    result = interpret_int_suffix(pfile, (const char *)str, (std::size_t)suffix_len);
    if (result == 0) {
      if (CPP_OPTION(pfile, user_literals)) {
        if (ud_suffix)
          *ud_suffix = (const char *)str;
        // The number gets the widest unsigned type, because the literal operator and not the
        // suffix decides what becomes of it.
        result = CPP_N_UNSIGNED | CPP_N_LARGE | CPP_N_USERDEF;
      } else {
        SYNTAX_ERROR("invalid suffix \"%.*s\" on integer constant", suffix_len, (const char *)str);
      }
    }

    if (CPP_WTRADITIONAL(pfile) && !cpp_sys_macro_p(pfile)) {
      // A suffix of ll counts here only if long long warnings are on; u and i are reported in any
      // case.
      bool large = (result & CPP_N_WIDTH) == CPP_N_LARGE && CPP_OPTION(pfile, cpp_warn_long_long);
      if (large || (result & (CPP_N_UNSIGNED | CPP_N_IMAGINARY)))
        cpp_warning_with_line(pfile, large ? CPP_W_LONG_LONG : CPP_W_TRADITIONAL, virtual_location, 0,
                              "traditional C rejects the \"%.*s\" suffix", suffix_len, (const char *)str);
    }

    if ((result & CPP_N_WIDTH) == CPP_N_LARGE && CPP_OPTION(pfile, cpp_warn_long_long)) {
      const char *message = CPP_OPTION(pfile, cplusplus) ? "use of C++11 long long integer constant"
                                                          : "use of C99 long long integer constant";
      // Where the c99 option holds, long long belongs to the language and a plain warning is
      // enough; otherwise it is a pedantic one.
      if (CPP_OPTION(pfile, c99))
        cpp_warning_with_line(pfile, CPP_W_LONG_LONG, virtual_location, 0, message);
      else
        cpp_pedwarning_with_line(pfile, CPP_W_LONG_LONG, virtual_location, 0, message);
    }

    result |= CPP_N_INTEGER;
  }

syntax_ok:
  if ((result & CPP_N_IMAGINARY) && CPP_PEDANTIC(pfile))
    cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0, "imaginary constants are a XOL extension");

  if (radix == 2 && !CPP_OPTION(pfile, binary_constants) && CPP_PEDANTIC(pfile)) {
    if (CPP_OPTION(pfile, cplusplus))
      cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0,
                          "binary constants are a C++14 feature or XOL extension");
    else
      cpp_error_with_line(pfile, CPP_DL_PEDWARN, virtual_location, 0, "binary constants are a XOL extension");
  }

  if (radix == 10)
    result |= CPP_N_DECIMAL;
  else if (radix == 16)
    result |= CPP_N_HEX;
  else if (radix == 2)
    result |= CPP_N_BINARY;
  else
    result |= CPP_N_OCTAL;
  return result;
}

#undef SYNTAX_ERROR

// num * base + digit, with overflow when bits beyond the two words or the
// precision are lost.
static cpp_num append_digit(cpp_num num, unsigned int digit, unsigned int base, std::size_t precision) {
  // Multiplies each word by the base separately. The upper word of the low product is carried into
  // the high one, while a nonzero spill from the high product lies beyond both words and is lost.
  num_part carry;
  num_part low = mul_words(num.low, base, &carry);
  num_part spill;
  num_part high = mul_words(num.high, base, &spill);
  bool overflow = spill != 0;
  high += carry;
  if (high < carry)
    overflow = true;
  low += digit;
  if (low < digit) {
    // The digit made the low word wrap, so one is carried; a high word that becomes 0 through this
    // has wrapped as well.
    high++;
    if (high == 0)
      overflow = true;
  }
  cpp_num result = num;
  result.high = high;
  result.low = low;
  // If trimming changes the value, bits between the precision and the end of the two words were
  // lost. At precision 16, 0xffff with one more hexadecimal digit becomes 0xffff0 and loses its
  // top digit.
  cpp_num trimmed = num_trim(result, precision);
  if (!num_eq(trimmed, result))
    overflow = true;
  trimmed.overflow = overflow;
  return trimmed;
}

// The type must be the result of cpp_classify_number for the same token: it says how long the
// prefix is and whether the value is unsigned. The suffix is not looked at again; it ends the
// digit loop.
cpp_num cpp_interpret_integer(cpp_reader *pfile, const cpp_token *token, unsigned int type) {
  const unsigned char *p = token->val.str.text;
  const unsigned char *end = p + token->val.str.len;
  std::size_t precision = CPP_OPTION(pfile, precision);
  cpp_num result = num_zero((type & CPP_N_UNSIGNED) != 0);

  if (token->val.str.len == 1) {
    // A one-character number is a digit; anything else is no value.
    result.low = ISDIGIT(p[0]) ? (num_part)(p[0] - '0') : 0;
    return result;
  }

  unsigned int base = 10;
  switch (type & CPP_N_RADIX) {
    case CPP_N_OCTAL:
      base = 8;
      p++;
      break;
    case CPP_N_HEX:
      base = 16;
      p += 2;
      break;
    case CPP_N_BINARY:
      base = 2;
      p += 2;
      break;
    default:
      break;
  }

  // Below this a digit fits into the low word alone.
  num_part max = ~(num_part)0;
  if (precision < PART_PRECISION)
    max >>= PART_PRECISION - precision;
  // The largest value plus one that can still take any digit. At precision 16 and base 16 it is
  // (65535 - 15) / 16 + 1 = 4096: 4095 * 16 + 15 is 65535 and fits, while 4096 * 16 does not.
  max = (max - base + 1) / base + 1;

  bool overflow = false;
  for (; p < end; p++) {
    unsigned int c = *p;
    if (CPP_OPTION(pfile, digit_separators) && c == '\'')
      continue;
    if (ISDIGIT(c) || (base == 16 && ISXDIGIT(c)))
      c = hex_value(c);
    else
      break;
    // The quick path for short numbers. Once the value reaches max, or spreads into the high word,
    // append_digit takes over with its carries and overflow tests.
    if (result.high == 0 && result.low < max) {
      result.low = result.low * base + c;
    } else {
      result = append_digit(result, c, base, precision);
      // Overflow is collected apart and cleared in the value, so a lost digit is remembered to the
      // end but reduce does not report it a second time.
      overflow |= result.overflow;
      result.overflow = false;
    }
  }

  if (overflow && !(type & CPP_N_USERDEF)) {
    // The trimmed value is still returned, and evaluation goes on with it.
    cpp_error(pfile, CPP_DL_PEDWARN, "integer constant is too large for its type");
  } else if (!result.unsignedp && !(CPP_OPTION(pfile, traditional) && pfile->state.in_directive) &&
             !num_positive(result, precision)) {
    // The value fits the precision but reaches the sign bit, so it becomes unsigned. This is
    // reported for decimal constants only; 0xffffffffffffffff at precision 64 changes silently.
    // Traditional directives keep the value signed.
    if (base == 10)
      cpp_error(pfile, CPP_OPTION(pfile, c99) ? CPP_DL_PEDWARN : CPP_DL_WARNING,
                "integer constant is so large that it is unsigned");
    result.unsignedp = true;
  }
  return result;
}

// ---------------------------------------------------------------------
// User-defined literal types.

struct userdef_pair {
  // A type stands in one pair of a table at most, which makes the mapping reversible.
  cpp_ttype plain, userdef;
};

static const userdef_pair string_pairs[] = {
    {CPP_STRING, CPP_STRING_USERDEF},     {CPP_WSTRING, CPP_WSTRING_USERDEF},
    {CPP_STRING16, CPP_STRING16_USERDEF}, {CPP_STRING32, CPP_STRING32_USERDEF},
    {CPP_UTF8STRING, CPP_UTF8STRING_USERDEF},
};

static const userdef_pair char_pairs[] = {
    {CPP_CHAR, CPP_CHAR_USERDEF},     {CPP_WCHAR, CPP_WCHAR_USERDEF},         {CPP_CHAR16, CPP_CHAR16_USERDEF},
    {CPP_CHAR32, CPP_CHAR32_USERDEF}, {CPP_UTF8CHAR, CPP_UTF8CHAR_USERDEF},
};

// Returns the type unchanged when the table does not have it. The bound 5 is the length of both
// tables, so a pair added to either needs a change here too.
static cpp_ttype map_pair(const userdef_pair *pairs, cpp_ttype type, bool to_userdef) {
  for (unsigned int i = 0; i < 5; i++) {
    if (to_userdef && pairs[i].plain == type)
      return pairs[i].userdef;
    if (!to_userdef && pairs[i].userdef == type)
      return pairs[i].plain;
  }
  return type;
}

cpp_ttype cpp_userdef_string_remove_type(cpp_ttype type) { return map_pair(string_pairs, type, false); }
cpp_ttype cpp_userdef_string_add_type(cpp_ttype type) { return map_pair(string_pairs, type, true); }
cpp_ttype cpp_userdef_char_remove_type(cpp_ttype type) { return map_pair(char_pairs, type, false); }
cpp_ttype cpp_userdef_char_add_type(cpp_ttype type) { return map_pair(char_pairs, type, true); }

// Mapping to the plain type changes nothing but user-defined types, so a difference identifies
// one.
bool cpp_userdef_string_p(cpp_ttype type) { return map_pair(string_pairs, type, false) != type; }
bool cpp_userdef_char_p(cpp_ttype type) { return map_pair(char_pairs, type, false) != type; }

// Finds the first quote, which tells the kind of literal, then searches backwards for the last one
// like it; the suffix begins behind that. Going backwards passes over quotes inside the literal,
// so "a\"b"_x gives _x. With no quote, or no suffix, the result points to the end of the text,
// which has no terminator.
const char *cpp_get_userdef_suffix(const cpp_token *tok) {
  const char *text = (const char *)tok->val.str.text;
  std::size_t len = tok->val.str.len;
  char delim = 0;
  for (std::size_t i = 0; i < len; i++) {
    if (text[i] == '\'' || text[i] == '"') {
      delim = text[i];
      break;
    }
  }
  if (delim == 0)
    return text + len;
  std::size_t i = len;
  while (text[i - 1] != delim)
    i--;
  return text + i;
}

// ---------------------------------------------------------------------
// Operands.

static cpp_num parse_defined(cpp_reader *pfile, bool *failed) {
  cpp_hashnode *node = nullptr;
  bool paren = false;
  // Remembered in order to see later whether the operand, or the word "defined" itself, came from
  // a macro expansion.
  cpp_context *initial_context = pfile->context;

  // The operand has to arrive as a name. Without this, defined FOO would see the expansion of FOO;
  // the decrement before the return must match on every path.
  pfile->state.prevent_expansion++;
  const cpp_token *token = cpp_get_token(pfile);
  if (token->type == CPP_OPEN_PAREN) {
    paren = true;
    token = cpp_get_token(pfile);
  }

  if (token->type == CPP_NAME) {
    node = token->val.node.node;
    // The closing parenthesis is read here, inside the operand, so the expression parser does not
    // see either one.
    if (paren && cpp_get_token(pfile)->type != CPP_CLOSE_PAREN) {
      cpp_error(pfile, CPP_DL_ERROR, "missing ')' after \"defined\"");
      node = nullptr;
      *failed = true;
    }
  } else {
    cpp_error(pfile, CPP_DL_ERROR, "operator \"defined\" requires an identifier");
    *failed = true;
    // Names like "and" are operators in C++ and not identifiers. A copy of the token without the
    // flag is spelled as the symbol, so the note can show both forms.
    if (token->flags & TF_NAMED_OPERATOR) {
      cpp_token op;
      op.flags = 0;
      op.type = token->type;
      op.src_loc = token->src_loc;
      cpp_error(pfile, CPP_DL_NOTE, "(\"%s\" is an alternative token for \"%s\" in C++)",
                cpp_token_as_text(pfile, token), cpp_token_as_text(pfile, &op));
    }
  }

  if (node) {
    if ((pfile->context != initial_context || initial_context != &pfile->base_context) &&
        CPP_OPTION(pfile, warn_expansion_to_defined))
      cpp_pedwarning(pfile, CPP_W_EXPANSION_TO_DEFINED, "this use of \"defined\" may not be portable");
    if (cpp_user_macro_p(node))
      node->value.macro->used = 1;
    if (!(node->flags & NF_USED))
      _cpp_notify_macro_use(pfile, node);
    // Recorded for any "defined"; _cpp_parse_expr clears it again unless the whole expression has
    // the form of an include guard.
    pfile->mi_ind_cmacro = node;
  }
  pfile->state.prevent_expansion--;

  // A macro flagged NF_CONDITIONAL counts as not defined.
  return num_bool(node != nullptr && cpp_macro_p(node) && !(node->flags & NF_CONDITIONAL));
}

// Looks at the token read last, so that a caller does not ask for one more after the line has
// ended.
static bool seen_eol(cpp_reader *pfile) { return pfile->cur_token[-1].type == CPP_EOF; }

static cpp_num parse_has_include(cpp_reader *pfile, include_type type, bool *failed) {
  cpp_num result = num_zero(false);
  bool paren = false, bracket = false;
  char *fname = nullptr;

  // Raised until the closing parenthesis has been read, and lowered again after an error too.
  pfile->state.in__has_include__++;
  const cpp_token *token = cpp_get_token(pfile);
  if (token->type == CPP_OPEN_PAREN) {
    paren = true;
    token = cpp_get_token(pfile);
  }

  // A length of at least 2 covers both delimiters, so the subtraction cannot wrap. For "a.h" the
  // length is 5: three characters are copied from offset 1 and a terminator is added.
  if ((token->type == CPP_STRING || token->type == CPP_HEADER_NAME) && token->val.str.len >= 2) {
    std::size_t len = token->val.str.len - 2;
    fname = XNEWVEC(char, len + 1);
    std::memcpy(fname, token->val.str.text + 1, len);
    fname[len] = '\0';
    bracket = token->type == CPP_HEADER_NAME;
  } else if (token->type == CPP_LESS) {
    fname = _cpp_bracket_include(pfile);
    bracket = true;
  } else {
    cpp_error(pfile, CPP_DL_ERROR, "operator \"__has_include__\" requires a header string");
    *failed = true;
  }

  if (fname) {
    // Looked up even where the value cannot matter: the lookup is silent.
    result.low = _cpp_has_header(pfile, fname, bracket, type) ? 1 : 0;
    XDELETEVEC(fname);
  }

  // If the line has already ended, the missing parenthesis is not reported here.
  if (paren && !seen_eol(pfile) && cpp_get_token(pfile)->type != CPP_CLOSE_PAREN) {
    cpp_error(pfile, CPP_DL_ERROR, "missing ')' after \"__has_include__\"");
    *failed = true;
  }

  pfile->state.in__has_include__--;
  return result;
}

// A malformed defined or __has_include__ operand sets *failed: it is a
// syntax error of the expression, which is then false.
static cpp_num eval_token(cpp_reader *pfile, const cpp_token *token, location_t virtual_location, bool *failed) {
  // The value for anything that is reported and then dropped: after a floating or imaginary
  // constant the expression goes on with signed 0.
  cpp_num result = num_zero(false);
  std::size_t precision = CPP_OPTION(pfile, precision);

  switch (token->type) {
    case CPP_NUMBER: {
      // No place for a suffix is passed, because a user-defined literal is an error here anyway.
      unsigned int temp = cpp_classify_number(pfile, token, nullptr, virtual_location);
      if (temp & CPP_N_USERDEF) {
        cpp_error_with_line(pfile, CPP_DL_ERROR, virtual_location, 0,
                            "user-defined literal in preprocessor expression");
        break;
      }
      switch (temp & CPP_N_CATEGORY) {
        case CPP_N_FLOATING:
          cpp_error_with_line(pfile, CPP_DL_ERROR, virtual_location, 0,
                              "floating constant in preprocessor expression");
          break;
        case CPP_N_INTEGER:
          if (!(temp & CPP_N_IMAGINARY))
            return cpp_interpret_integer(pfile, token, temp);
          cpp_error_with_line(pfile, CPP_DL_ERROR, virtual_location, 0,
                              "imaginary number in preprocessor expression");
          break;
        default:
          break;  // its error has been given
      }
      break;
    }

    case CPP_WCHAR:
    case CPP_CHAR:
    case CPP_CHAR16:
    case CPP_CHAR32:
    case CPP_UTF8CHAR: {
      unsigned int chars_seen;
      int unsignedp;
      cppchar_t cc = cpp_interpret_charconst(pfile, token, &chars_seen, &unsignedp);
      result.low = cc;
      result.unsignedp = unsignedp != 0;
      // A negative character constant has its sign in bit 31. It is spread through both words and
      // then trimmed, so -1 becomes the same pattern that a negated 1 has at this precision.
      if (!unsignedp && (cppchar_signed_t)cc < 0) {
        result.low |= ~(num_part)0 << 32;
        result.high = ~(num_part)0;
        result = num_trim(result, precision);
      }
      break;
    }

    case CPP_NAME: {
      cpp_hashnode *node = token->val.node.node;
      // Compared by node, so these names work as operators even though they arrive as ordinary
      // names.
      if (node == pfile->spec_nodes.n_defined)
        return parse_defined(pfile, failed);
      if (node == pfile->spec_nodes.n__has_include__)
        return parse_has_include(pfile, IT_INCLUDE, failed);
      if (node == pfile->spec_nodes.n__has_include_next__)
        return parse_has_include(pfile, IT_INCLUDE_NEXT, failed);
      if (CPP_OPTION(pfile, cplusplus) &&
          (node == pfile->spec_nodes.n_true || node == pfile->spec_nodes.n_false)) {
        // In C++ true is 1 and false is 0. Any other name left over has the value 0, with a
        // warning unless its operand is being skipped.
        result.low = node == pfile->spec_nodes.n_true;
      } else if (CPP_OPTION(pfile, warn_undef) && pfile->state.skip_eval == 0) {
        cpp_warning_with_line(pfile, CPP_W_UNDEF, virtual_location, 0, "\"%s\" is not defined, evaluates to 0",
                              (const char *)NODE_NAME(node));
      }
      break;
    }

    case CPP_HASH: {
      if (!pfile->state.skipping) {
        if (CPP_PEDANTIC(pfile))
          cpp_pedwarning(pfile, CPP_W_PEDANTIC, "assertions are a XOL extension");
        else if (CPP_OPTION(pfile, cpp_warn_deprecated))
          cpp_warning(pfile, CPP_W_DEPRECATED, "assertions are a deprecated extension");
      }
      unsigned int value = 0;
      _cpp_test_assertion(pfile, &value);
      result.low = value;
      break;
    }

    default:
      // _cpp_parse_expr passes on operand types only, so another type here means that the two
      // switches no longer agree.
      fancy_abort(__FILE__, __LINE__, __func__);
  }
  return result;
}

// ---------------------------------------------------------------------
// Arithmetic on the operator stack's values.

static cpp_num num_unary_op(cpp_reader *pfile, cpp_num num, int op) {
  std::size_t precision = CPP_OPTION(pfile, precision);
  switch (op) {
    case OP_UNARY_PLUS:
      if (CPP_WTRADITIONAL(pfile) && pfile->state.skip_eval == 0)
        cpp_warning(pfile, CPP_W_TRADITIONAL, "traditional C rejects the unary plus operator");
      num.overflow = false;
      break;
    case OP_UNARY_MINUS: {
      cpp_num orig = num;
      num = num_negate(num, precision);
      // A signed value other than 0 that is its own negative is the smallest one, whose magnitude
      // does not fit: at precision 8, -(-128) is again 0x80.
      num.overflow = !num.unsignedp && num_eq(num, orig) && !num_zerop(num);
      break;
    }
    case CPP_COMPL:
      num.high = ~num.high;
      num.low = ~num.low;
      // Inverting sets the unused bits above the precision, which have to be cleared before the
      // value can be compared.
      num = num_trim(num, precision);
      num.overflow = false;
      break;
    default:  // CPP_NOT
      num = num_bool(num_zerop(num));
      break;
  }
  return num;
}

static cpp_num num_binary_op(cpp_reader *pfile, cpp_num lhs, cpp_num rhs, int op) {
  std::size_t precision = CPP_OPTION(pfile, precision);
  cpp_num result;
  switch (op) {
    case CPP_LSHIFT:
    case CPP_RSHIFT: {
      // A negative count shifts the other way.
      if (!rhs.unsignedp && !num_positive(rhs, precision)) {
        // 1 << -2 is thus evaluated as 1 >> 2 and gives 0.
        op = op == CPP_LSHIFT ? CPP_RSHIFT : CPP_LSHIFT;
        rhs = num_negate(rhs, precision);
      }
      // A count that needs the high word is beyond any precision, so it is replaced by the largest
      // single word.
      num_part n = rhs.high ? ~(num_part)0 : rhs.low;
      return op == CPP_LSHIFT ? num_lshift(lhs, precision, n) : num_rshift(lhs, precision, n);
    }
    case CPP_MINUS:
      result.low = lhs.low - rhs.low;
      result.high = lhs.high - rhs.high - (result.low > lhs.low);
      result.unsignedp = lhs.unsignedp || rhs.unsignedp;
      result.overflow = false;
      result = num_trim(result, precision);
      if (!result.unsignedp) {
        bool lhsp = num_positive(lhs, precision);
        // A signed difference can overflow only if the operands differ in sign, and then the
        // result has lost the sign of the left one. At precision 8, 127 - (-1) is 0x80.
        result.overflow = lhsp != num_positive(rhs, precision) && lhsp != num_positive(result, precision);
      }
      return result;
    case CPP_PLUS:
      result.low = lhs.low + rhs.low;
      result.high = lhs.high + rhs.high + (result.low < lhs.low);
      result.unsignedp = lhs.unsignedp || rhs.unsignedp;
      result.overflow = false;
      result = num_trim(result, precision);
      if (!result.unsignedp) {
        bool lhsp = num_positive(lhs, precision);
        // Operands of different sign cannot overflow in a sum; with equal signs the result must
        // keep that sign.
        result.overflow = lhsp == num_positive(rhs, precision) && lhsp != num_positive(result, precision);
      }
      return result;
    default:  // CPP_COMMA
      // In C99 mode a comma in a skipped operand goes unreported; before that it is reported in
      // either case.
      if (CPP_PEDANTIC(pfile) && (!CPP_OPTION(pfile, c99) || pfile->state.skip_eval == 0))
        cpp_pedwarning(pfile, CPP_W_PEDANTIC, "comma operator in operand of #if");
      return rhs;
  }
}

static cpp_num num_inequality_op(cpp_reader *pfile, cpp_num lhs, cpp_num rhs, int op) {
  std::size_t precision = CPP_OPTION(pfile, precision);
  bool gte;
  // One unsigned operand makes the comparison unsigned, so -1 > 0u is true. With different signs
  // the positive value is greater. With equal signs the plain word comparison is right for
  // negative values too, since two's complement keeps their order.
  if (lhs.unsignedp || rhs.unsignedp)
    gte = num_greater_eq(lhs, rhs);
  else if (num_positive(lhs, precision) != num_positive(rhs, precision))
    gte = num_positive(lhs, precision);
  else
    gte = num_greater_eq(lhs, rhs);
  bool eq = num_eq(lhs, rhs);
  switch (op) {
    case CPP_GREATER_EQ:
      return num_bool(gte);
    case CPP_LESS:
      return num_bool(!gte);
    case CPP_GREATER:
      return num_bool(gte && !eq);
    default:  // CPP_LESS_EQ
      return num_bool(!gte || eq);
  }
}

static cpp_num num_bitwise_op(cpp_num lhs, cpp_num rhs, int op) {
  // Bits above the precision are 0 in both operands and stay 0, so no trimming is needed.
  lhs.overflow = false;
  lhs.unsignedp = lhs.unsignedp || rhs.unsignedp;
  if (op == CPP_AND) {
    lhs.high &= rhs.high;
    lhs.low &= rhs.low;
  } else if (op == CPP_OR) {
    lhs.high |= rhs.high;
    lhs.low |= rhs.low;
  } else {
    lhs.high ^= rhs.high;
    lhs.low ^= rhs.low;
  }
  return lhs;
}

static cpp_num num_mul(cpp_reader *pfile, cpp_num lhs, cpp_num rhs) {
  std::size_t precision = CPP_OPTION(pfile, precision);
  bool unsignedp = lhs.unsignedp || rhs.unsignedp;
  bool negate = false;
  // Signed operands are multiplied as magnitudes and the sign is put back at the end; two
  // negatives cancel.
  if (!unsignedp) {
    if (!num_positive(lhs, precision)) {
      negate = !negate;
      lhs = num_negate(lhs, precision);
    }
    if (!num_positive(rhs, precision)) {
      negate = !negate;
      rhs = num_negate(rhs, precision);
    }
  }

  // The product of two high words starts at bit 128, outside both words, so it is an overflow
  // whatever its value.
  bool overflow = lhs.high && rhs.high;
  cpp_num result = num_zero(unsignedp);
  result.low = mul_words(lhs.low, rhs.low, &result.high);
  num_part spill;
  // Each cross product counts from bit 64 on: its low word is added to the high word of the
  // result, and both a spill and a wrap in that sum mean lost bits.
  num_part cross = mul_words(lhs.high, rhs.low, &spill);
  if (spill)
    overflow = true;
  result.high += cross;
  if (result.high < cross)
    overflow = true;
  cross = mul_words(lhs.low, rhs.high, &spill);
  if (spill)
    overflow = true;
  result.high += cross;
  if (result.high < cross)
    overflow = true;

  cpp_num trimmed = num_trim(result, precision);
  if (!num_eq(trimmed, result))
    overflow = true;
  result = trimmed;
  if (negate)
    result = num_negate(result, precision);

  // Unsigned products wrap silently. A signed one must also have the expected sign: at precision
  // 8, -64 * 2 is -128 and fits, while 64 * 2 gives 0x80 and overflows.
  if (unsignedp)
    result.overflow = false;
  else
    result.overflow = overflow || (num_positive(result, precision) != !negate && !num_zerop(result));
  result.unsignedp = unsignedp;
  return result;
}

// Binary long division of magnitudes; the signs are applied afterwards,
// so no operand pair can trap.  A reported division by zero sets *failed:
// the expression has no value and is false.
static cpp_num num_div_op(cpp_reader *pfile, cpp_num lhs, cpp_num rhs, int op, location_t location, bool *failed) {
  std::size_t precision = CPP_OPTION(pfile, precision);
  bool unsignedp = lhs.unsignedp || rhs.unsignedp;
  bool negate = false, lhs_neg = false;
  // Kept before the signs are removed, because division by zero returns the left operand
  // unchanged.
  cpp_num orig_lhs = lhs;

  if (!unsignedp) {
    if (!num_positive(lhs, precision)) {
      negate = !negate;
      lhs_neg = true;
      lhs = num_negate(lhs, precision);
    }
    if (!num_positive(rhs, precision)) {
      negate = !negate;
      rhs = num_negate(rhs, precision);
    }
  }

  if (num_zerop(rhs)) {
    // In a skipped operand, as in 0 && 1 / 0, the division is not reported and evaluation goes on.
    if (pfile->state.skip_eval == 0) {
      cpp_error_with_line(pfile, CPP_DL_ERROR, location, 0, "division by zero in #if");
      *failed = true;
    }
    return orig_lhs;
  }

  // The divisor's highest set bit, then the divisor lined up with bit
  // precision-1.
  std::size_t top_bit = 0;
  if (rhs.high) {
    for (std::size_t b = PART_PRECISION; b-- > 0;)
      if ((rhs.high >> b) & 1) {
        top_bit = b + PART_PRECISION;
        break;
      }
  } else {
    for (std::size_t b = PART_PRECISION; b-- > 0;)
      if ((rhs.low >> b) & 1) {
        top_bit = b;
        break;
      }
  }
  // The number of places the divisor can move up within the precision. The divisor is nonzero
  // here, so top_bit is valid.
  std::size_t shift = precision - 1 - top_bit;
  cpp_num sub = rhs;
  // Without this the right shifts in the loop could copy a sign bit into the divisor.
  sub.unsignedp = true;
  sub = num_lshift(sub, 2 * PART_PRECISION, shift);

  cpp_num quotient = num_zero(true);
  // From the top place down to 0, the divisor is subtracted wherever it fits and the quotient
  // gains one bit. For 13 / 3 the last three rounds compare with 12, 6 and 3: 12 fits and leaves
  // 1, the others do not, so the quotient is binary 100 = 4 and the remainder 1.
  for (std::size_t k = 0; k <= shift; k++) {
    quotient = num_lshift(quotient, 2 * PART_PRECISION, 1);
    if (num_greater_eq(lhs, sub)) {
      lhs = num_sub_words(lhs, sub);
      quotient.low |= 1;
    }
    sub = num_rshift(sub, 2 * PART_PRECISION, 1);
  }

  cpp_num result;
  if (op == CPP_DIV) {
    result = num_trim(quotient, precision);
    result.unsignedp = unsignedp;
    result.overflow = false;
    if (!unsignedp) {
      if (negate)
        result = num_negate(result, precision);
      // Catches the one signed overflow of a division, the smallest value divided by -1, whose
      // quotient has the sign bit set where a positive value is due.
      result.overflow = num_positive(result, precision) != !negate && !num_zerop(result);
    }
  } else {
    result = num_trim(lhs, precision);
    result.unsignedp = unsignedp;
    result.overflow = false;
    // The remainder takes the sign of the left operand, so -7 % 2 is -1 and 7 % -2 is 1.
    if (lhs_neg)
      result = num_negate(result, precision);
  }
  return result;
}

// With exactly one operand unsigned, a negative other one changes sign.
static void check_promotion(cpp_reader *pfile, const op *o) {
  std::size_t precision = CPP_OPTION(pfile, precision);
  // An entry holds an operator with the value to its right; the left operand is the value of the
  // entry below.
  if (o->value.unsignedp == o[-1].value.unsignedp)
    return;
  if (o->value.unsignedp) {
    if (!num_positive(o[-1].value, precision))
      cpp_warning_with_line(pfile, CPP_W_NUM_SIGN_CHANGE, o[-1].loc, 0,
                            "the left operand of \"%s\" changes sign when promoted",
                            cpp_token_as_text(pfile, o->token));
  } else if (!num_positive(o->value, precision)) {
    cpp_warning_with_line(pfile, CPP_W_NUM_SIGN_CHANGE, o->loc, 0,
                          "the right operand of \"%s\" changes sign when promoted",
                          cpp_token_as_text(pfile, o->token));
  }
}

// Applies the operators on the stack that bind tighter than the incoming
// op; null after an error (reported).
static op *reduce(cpp_reader *pfile, op *top, int incoming) {
  if (top->op <= CPP_EQ || top->op > OP_UNARY_MINUS) {
  bad_op:
    cpp_error(pfile, CPP_DL_ICE, "impossible operator '%u'", (unsigned int)top->op);
    return nullptr;
  }

  if (incoming == CPP_OPEN_PAREN)
    return top;

  // Taking 1 off a left-associative operator makes the loop accept equal priority. '?' has no such
  // flag, so a ? b : c ? d : e groups from the right.
  int prio = optab[incoming].prio - ((optab[incoming].flags & OPF_LEFT_ASSOC) != 0);
  while (prio < optab[top->op].prio) {
    if (CPP_OPTION(pfile, warn_num_sign_change) && (optab[top->op].flags & OPF_CHECK_PROMOTION))
      check_promotion(pfile, top);

    switch ((int)top->op) {
      case OP_UNARY_PLUS:
      case OP_UNARY_MINUS:
      case CPP_NOT:
      case CPP_COMPL:
        // A prefix operator has no left operand: the entry below holds a placeholder, which the
        // result replaces.
        top[-1].value = num_unary_op(pfile, top->value, top->op);
        top[-1].loc = top->loc;
        break;

      case CPP_PLUS:
      case CPP_MINUS:
      case CPP_RSHIFT:
      case CPP_LSHIFT:
      case CPP_COMMA:
        top[-1].value = num_binary_op(pfile, top[-1].value, top->value, top->op);
        top[-1].loc = top->loc;
        break;

      case CPP_GREATER:
      case CPP_LESS:
      case CPP_GREATER_EQ:
      case CPP_LESS_EQ:
        top[-1].value = num_inequality_op(pfile, top[-1].value, top->value, top->op);
        top[-1].loc = top->loc;
        break;

      case CPP_EQ_EQ:
      case CPP_NOT_EQ:
        top[-1].value = num_bool(num_eq(top[-1].value, top->value) == (top->op == CPP_EQ_EQ));
        top[-1].loc = top->loc;
        break;

      case CPP_AND:
      case CPP_OR:
      case CPP_XOR:
        top[-1].value = num_bitwise_op(top[-1].value, top->value, top->op);
        top[-1].loc = top->loc;
        break;

      case CPP_MULT:
        top[-1].value = num_mul(pfile, top[-1].value, top->value);
        top[-1].loc = top->loc;
        break;

      case CPP_DIV:
      case CPP_MOD: {
        bool failed = false;
        // A reported division by zero ends the whole parse. The entry is then left as it is,
        // because the caller gives up on the stack.
        top[-1].value = num_div_op(pfile, top[-1].value, top->value, top->op, top->loc, &failed);
        if (failed)
          return nullptr;
        top[-1].loc = top->loc;
        break;
      }

      case CPP_OR_OR:
        // Undoes the skip that _cpp_parse_expr began when it pushed this operator. The left value
        // must be tested before it is overwritten, since it decides whether there was a skip to
        // undo.
        top--;
        if (!num_zerop(top->value))
          pfile->state.skip_eval--;
        top->value = num_bool(!num_zerop(top->value) || !num_zerop(top[1].value));
        top->loc = top[1].loc;
        // Goes round the overflow check and the pop after the switch; this case has lowered top
        // itself.
        continue;

      case CPP_AND_AND:
        top--;
        if (num_zerop(top->value))
          pfile->state.skip_eval--;
        top->value = num_bool(!num_zerop(top->value) && !num_zerop(top[1].value));
        top->loc = top[1].loc;
        continue;

      case CPP_OPEN_PAREN:
        // Something other than ')' has come down to an open parenthesis, so it was not closed in
        // time.
        if (incoming != CPP_CLOSE_PAREN) {
          cpp_error_with_line(pfile, CPP_DL_ERROR, top->token->src_loc, 0, "missing ')' in expression");
          return nullptr;
        }
        top--;
        top->value = top[1].value;
        top->loc = top[1].loc;
        return top;

      case CPP_COLON:
        // Three values are on the stack: the condition below '?', the middle operand with '?', and
        // the last one with ':'. After the step down they are top[0], top[1] and top[2].
        top -= 2;
        if (!num_zerop(top->value)) {
          pfile->state.skip_eval--;
          top->value = top[1].value;
          top->loc = top[1].loc;
        } else {
          top->value = top[2].value;
          top->loc = top[2].loc;
        }
        // The result is unsigned if either branch is, even the one not chosen: (1 ? -1 : 0u) > 0
        // is true.
        top->value.unsignedp = top[1].value.unsignedp || top[2].value.unsignedp;
        continue;

      case CPP_QUERY:
        // Its ':' (or a comma inside the middle operand) is still to come.
        if (incoming == CPP_COLON || incoming == CPP_COMMA)
          return top;
        cpp_error(pfile, CPP_DL_ERROR, "'?' without following ':'");
        return nullptr;

      default:
        goto bad_op;
    }

    top--;
    // Checked after the pop, when top holds the new result. Overflow in a skipped operand has no
    // effect and is not reported.
    if (top->value.overflow && pfile->state.skip_eval == 0)
      cpp_error(pfile, CPP_DL_PEDWARN, "integer overflow in preprocessor expression");
  }

  // A matching '(' would have returned from inside the loop, so none was open.
  if (incoming == CPP_CLOSE_PAREN) {
    cpp_error(pfile, CPP_DL_ERROR, "missing '(' in expression");
    return nullptr;
  }
  return top;
}

// Operator-precedence parsing: operands are stored in the top entry, and an operator first lets
// reduce apply what binds tighter, then gets an entry of its own. want_value tells whether an
// operand or an operator is due. The result is the truth of the expression, and false after a
// syntax error.
bool _cpp_parse_expr(cpp_reader *pfile, bool is_if) {
  op *top = pfile->op_stack;
  unsigned int lex_count = 0;
  bool saw_leading_not = false;
  bool want_value = true;

  // Reset on each call because an error can leave the previous parse with its skips still open.
  pfile->state.skip_eval = 0;
  pfile->mi_ind_cmacro = nullptr;
  // The bottom entry acts as an end marker: with priority 0 it stops reduce, and it receives the
  // final value.
  top->op = CPP_EOF;
  top->value = num_zero(false);

  for (;;) {
    op o;
    lex_count++;
    o.token = cpp_get_token_with_location(pfile, &o.loc);
    o.op = (cpp_ttype)o.token->type;

    switch ((int)o.op) {
      case CPP_NUMBER:
      case CPP_CHAR:
      case CPP_WCHAR:
      case CPP_CHAR16:
      case CPP_CHAR32:
      case CPP_UTF8CHAR:
      case CPP_NAME:
      case CPP_HASH:
        if (!want_value) {
          cpp_error_with_line(pfile, CPP_DL_ERROR, o.loc, 0, "missing binary operator before token \"%s\"",
                              cpp_token_as_text(pfile, o.token));
          return false;
        }
        // Set before evaluation; "defined" and the include operators read their own further
        // tokens, so the loop counts them as a single one.
        want_value = false;
        {
          bool failed = false;
          top->value = eval_token(pfile, o.token, o.loc, &failed);
          if (failed)
            return false;
        }
        continue;

      case CPP_PADDING:
        // Padding is no part of the expression and must not disturb the count used for the
        // include-guard test.
        lex_count--;
        continue;

      case CPP_NOT:
        saw_leading_not = lex_count == 1;
        break;
      case CPP_PLUS:
        // Where a value is due the sign is a prefix operator, so 1 - -1 has one of each kind.
        if (want_value)
          o.op = (cpp_ttype)OP_UNARY_PLUS;
        break;
      case CPP_MINUS:
        if (want_value)
          o.op = (cpp_ttype)OP_UNARY_MINUS;
        break;

      default:
        // Keeps o.op within the rows of optab, which it indexes next; '=' is below this range and
        // is refused here.
        if ((int)o.op < CPP_NOT || (int)o.op > CPP_LESS_EQ) {
          cpp_error_with_line(pfile, CPP_DL_ERROR, o.loc, 0, "token \"%s\" is not valid in preprocessor expressions",
                              cpp_token_as_text(pfile, o.token));
          return false;
        }
        break;
    }

    if (optab[o.op].flags & OPF_NO_LEFT_OPERAND) {
      if (!want_value) {
        cpp_error_with_line(pfile, CPP_DL_ERROR, o.loc, 0, "missing binary operator before token \"%s\"",
                            cpp_token_as_text(pfile, o.token));
        return false;
      }
    } else if (want_value) {
      // The cases run from the most specific to the general one, so that "()" and an empty
      // directive get their own message.
      if (o.op == CPP_CLOSE_PAREN && top->op == CPP_OPEN_PAREN) {
        cpp_error_with_line(pfile, CPP_DL_ERROR, o.loc, 0, "missing expression between '(' and ')'");
        return false;
      }
      if (o.op == CPP_EOF && top->op == CPP_EOF) {
        cpp_error_with_line(pfile, CPP_DL_ERROR, o.loc, 0, "%s with no expression", is_if ? "#if" : "#elif");
        return false;
      }
      if (top->op != CPP_EOF && top->op != CPP_OPEN_PAREN) {
        cpp_error_with_line(pfile, CPP_DL_ERROR, o.loc, 0, "operator '%s' has no right operand",
                            cpp_token_as_text(pfile, top->token));
        return false;
      }
      // A ')' or the end of the line passes on purpose: reduce reports the missing parenthesis.
      if (o.op != CPP_CLOSE_PAREN && o.op != CPP_EOF) {
        cpp_error_with_line(pfile, CPP_DL_ERROR, o.loc, 0, "operator '%s' has no left operand",
                            cpp_token_as_text(pfile, o.token));
        return false;
      }
    }

    // Has to come before the switch below, which looks at the finished left operand in top->value.
    top = reduce(pfile, top, o.op);
    if (!top)
      return false;

    if (o.op == CPP_EOF)
      break;

    switch ((int)o.op) {
      case CPP_CLOSE_PAREN:
        // The value of the parentheses is already in the top entry and counts as an operand, so
        // want_value stays false and nothing is pushed.
        continue;
      case CPP_OR_OR:
        // The left side decides the result, so the right one is still parsed but evaluated without
        // warnings. reduce lowers the counter again under the same condition.
        if (!num_zerop(top->value))
          pfile->state.skip_eval++;
        break;
      case CPP_AND_AND:
      case CPP_QUERY:
        // For '?' a false condition skips the middle operand; the ':' then ends that skip.
        if (num_zerop(top->value))
          pfile->state.skip_eval++;
        break;
      case CPP_COLON:
        if (top->op != CPP_QUERY) {
          cpp_error_with_line(pfile, CPP_DL_ERROR, o.loc, 0, " ':' without preceding '?'");
          return false;
        }
        // top[-1] is the condition. If it is true the last operand begins to be skipped; if it is
        // false the skip of the middle one ends here.
        if (!num_zerop(top[-1].value))
          pfile->state.skip_eval++;
        else
          pfile->state.skip_eval--;
        break;
      default:
        break;
    }

    want_value = true;
    top++;
    // The stack may move when it grows, so top has to be replaced by the returned pointer.
    if (top == pfile->op_limit)
      top = _cpp_expand_op_stack(pfile);
    top->op = o.op;
    top->token = o.token;
    top->loc = o.loc;
    top->value = num_zero(false);
  }

  // Only "#if !defined NAME" and "#if !defined(NAME)" name a controlling
  // macro.
  if (pfile->mi_ind_cmacro && !(saw_leading_not && lex_count == 3))
    pfile->mi_ind_cmacro = nullptr;

  // The end of the line applies whatever is pending, so anything left above the bottom entry is an
  // internal fault.
  if (top != pfile->op_stack) {
    cpp_error(pfile, CPP_DL_ICE, "unbalanced stack in %s", is_if ? "#if" : "#elif");
    return false;
  }
  return !num_zerop(top->value);
}

// Grows the operator stack to twice its size plus OP_STACK_INITIAL entries
// (a new reader's stack starts as that increment alone) and returns the
// first new entry.
op *_cpp_expand_op_stack(cpp_reader *pfile) {
  std::size_t old_size = (std::size_t)(pfile->op_limit - pfile->op_stack);
  std::size_t new_size = old_size * 2 + OP_STACK_INITIAL;
  // xrealloc can move the array, so pointers into the old stack are no longer valid and the limit
  // is computed anew.
  pfile->op_stack = (op *)xrealloc(pfile->op_stack, new_size * sizeof(op));
  pfile->op_limit = pfile->op_stack + new_size;
  return pfile->op_stack + old_size;
}
