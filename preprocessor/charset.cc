// Character sets: conversion of source files into UTF-8 and of literals
// into the execution character sets, validation of universal character
// names against the identifier tables with the normalisation check, the
// interpretation of string literals and character constants, identifiers
// spelled with UCNs, and the map from each byte of an interpreted string
// back to the source columns that produced it.
//
// Source text is UTF-8 throughout the library.  The reader's five
// execution converters are opened once, by cpp_init_iconv, and closed by
// _cpp_destroy_iconv; each is built in (UTF-8 to and from UTF-16 and
// UTF-32), an iconv descriptor, or no conversion at all.

#include <strings.h>
#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/concat.h"
#include "support/hex.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"

// The character set of source text inside the library.
#define SOURCE_CHARSET "UTF-8"

typedef unsigned char uchar;

// ---------------------------------------------------------------------------
// Output buffers.

// Makes room for at least one more chunk in TO: 256 bytes, or half the
// buffer when that is more, so that a long conversion copies its output a
// logarithmic number of times.
static void grow_strbuf(_cpp_strbuf *to) {
  size_t extra = to->asize / 2;
  if (extra < 256)
    extra = 256;
  to->asize += extra;
  to->text = XRESIZEVEC(uchar, to->text, to->asize);
}

// Makes room for N more bytes in TO.
static void reserve_strbuf(_cpp_strbuf *to, size_t n) {
  while (to->asize - to->len < n)
    grow_strbuf(to);
}

// ---------------------------------------------------------------------------
// UTF-8, UTF-16 and UTF-32, one character at a time.  Each function reads
// one character from *INBUFP (*INBYTESLEFTP bytes left) and writes it to
// *OUTBUFP (*OUTBYTESLEFTP bytes of room), advancing both, and returns 0;
// or returns EILSEQ (invalid sequence), EINVAL (sequence cut off by the end
// of the input) or E2BIG (no room: nothing is consumed).

// The smallest value that needs a sequence of N bytes, for the overlong
// check.
static const cppchar_t utf8_min_value[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

// Decodes one sequence of the ISO 10646 form of up to six bytes without
// consuming it; *NBYTES receives its length.
static int decode_utf8(const uchar *in, size_t avail, cppchar_t *cp, size_t *nbytes) {
  uchar c = in[0];
  if (c < 0x80) {
    *cp = c;
    *nbytes = 1;
    return 0;
  }
  size_t n;
  cppchar_t value;
  if (c < 0xC0)
    return EILSEQ;  // a continuation byte cannot start a sequence
  else if (c < 0xE0)
    n = 2, value = c & 0x1F;
  else if (c < 0xF0)
    n = 3, value = c & 0x0F;
  else if (c < 0xF8)
    n = 4, value = c & 0x07;
  else if (c < 0xFC)
    n = 5, value = c & 0x03;
  else if (c < 0xFE)
    n = 6, value = c & 0x01;
  else
    return EILSEQ;
  for (size_t i = 1; i < n; i++) {
    if (i >= avail)
      return EINVAL;
    uchar b = in[i];
    if ((b & 0xC0) != 0x80)
      return EILSEQ;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < utf8_min_value[n])
    return EILSEQ;
  if (value >= 0xD800 && value <= 0xDFFF)
    return EILSEQ;
  *cp = value;
  *nbytes = n;
  return 0;
}

// Encodes C in 1 to 6 bytes; values past 0x7FFFFFFF and surrogates have no
// form.
static int one_cppchar_to_utf8(cppchar_t c, uchar **outbufp, size_t *outbytesleftp) {
  if (c > 0x7FFFFFFF || (c >= 0xD800 && c <= 0xDFFF))
    return EILSEQ;
  size_t n;
  if (c < 0x80)
    n = 1;
  else if (c < 0x800)
    n = 2;
  else if (c < 0x10000)
    n = 3;
  else if (c < 0x200000)
    n = 4;
  else if (c < 0x4000000)
    n = 5;
  else
    n = 6;
  if (*outbytesleftp < n)
    return E2BIG;
  uchar *out = *outbufp;
  if (n == 1)
    out[0] = (uchar)c;
  else {
    static const uchar lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (size_t i = n - 1; i > 0; i--) {
      out[i] = (uchar)(0x80 | (c & 0x3F));
      c >>= 6;
    }
    out[0] = (uchar)(lead[n] | c);
  }
  *outbufp += n;
  *outbytesleftp -= n;
  return 0;
}

// A built-in converter's byte order travels in its descriptor: 1 for
// big-endian, 0 for little-endian.
static bool big_endian_cd(iconv_t cd) { return (uintptr_t)cd != 0; }

static void put_unit(uchar *out, cppchar_t value, size_t bytes, bool bigend) {
  for (size_t i = 0; i < bytes; i++) {
    size_t shift = 8 * (bigend ? bytes - 1 - i : i);
    out[i] = (uchar)(value >> shift);
  }
}

static cppchar_t get_unit(const uchar *in, size_t bytes, bool bigend) {
  cppchar_t value = 0;
  for (size_t i = 0; i < bytes; i++) {
    size_t shift = 8 * (bigend ? bytes - 1 - i : i);
    value |= (cppchar_t)in[i] << shift;
  }
  return value;
}

static int one_utf8_to_utf32(iconv_t cd, const uchar **inbufp, size_t *inbytesleftp, uchar **outbufp,
                             size_t *outbytesleftp) {
  cppchar_t s;
  size_t n;
  int rval = decode_utf8(*inbufp, *inbytesleftp, &s, &n);
  if (rval)
    return rval;
  if (*outbytesleftp < 4)
    return E2BIG;
  put_unit(*outbufp, s, 4, big_endian_cd(cd));
  *inbufp += n;
  *inbytesleftp -= n;
  *outbufp += 4;
  *outbytesleftp -= 4;
  return 0;
}

static int one_utf32_to_utf8(iconv_t cd, const uchar **inbufp, size_t *inbytesleftp, uchar **outbufp,
                             size_t *outbytesleftp) {
  if (*inbytesleftp < 4)
    return EINVAL;
  cppchar_t s = get_unit(*inbufp, 4, big_endian_cd(cd));
  if (s >= 0x7FFFFFFF || (s >= 0xD800 && s <= 0xDFFF))
    return EILSEQ;
  int rval = one_cppchar_to_utf8(s, outbufp, outbytesleftp);
  if (rval)
    return rval;
  *inbufp += 4;
  *inbytesleftp -= 4;
  return 0;
}

static int one_utf8_to_utf16(iconv_t cd, const uchar **inbufp, size_t *inbytesleftp, uchar **outbufp,
                             size_t *outbytesleftp) {
  cppchar_t s;
  size_t n;
  int rval = decode_utf8(*inbufp, *inbytesleftp, &s, &n);
  if (rval)
    return rval;
  if (s > 0x10FFFF)
    return EILSEQ;
  bool bigend = big_endian_cd(cd);
  if (s < 0x10000) {
    if (*outbytesleftp < 2)
      return E2BIG;
    put_unit(*outbufp, s, 2, bigend);
    *outbufp += 2;
    *outbytesleftp -= 2;
  } else {
    if (*outbytesleftp < 4)
      return E2BIG;
    cppchar_t v = s - 0x10000;
    put_unit(*outbufp, 0xD800 + (v >> 10), 2, bigend);
    put_unit(*outbufp + 2, 0xDC00 + (v & 0x3FF), 2, bigend);
    *outbufp += 4;
    *outbytesleftp -= 4;
  }
  *inbufp += n;
  *inbytesleftp -= n;
  return 0;
}

static int one_utf16_to_utf8(iconv_t cd, const uchar **inbufp, size_t *inbytesleftp, uchar **outbufp,
                             size_t *outbytesleftp) {
  bool bigend = big_endian_cd(cd);
  if (*inbytesleftp < 2)
    return EINVAL;
  cppchar_t s = get_unit(*inbufp, 2, bigend);
  size_t used = 2;
  if (s >= 0xDC00 && s <= 0xDFFF)
    return EILSEQ;  // a low surrogate without a high one
  if (s >= 0xD800 && s <= 0xDBFF) {
    if (*inbytesleftp < 4)
      return EINVAL;
    cppchar_t low = get_unit(*inbufp + 2, 2, bigend);
    if (low < 0xDC00 || low > 0xDFFF)
      return EILSEQ;
    s = 0x10000 + ((s - 0xD800) << 10) + (low - 0xDC00);
    used = 4;
  }
  int rval = one_cppchar_to_utf8(s, outbufp, outbytesleftp);
  if (rval)
    return rval;
  *inbufp += used;
  *inbytesleftp -= used;
  return 0;
}

typedef int (*one_conversion_f)(iconv_t, const uchar **, size_t *, uchar **, size_t *);

// Runs ONE_CONVERSION over the input, growing TO whenever the next
// character does not fit.  What was converted before a failure stays in TO.
// A template, so that the per-character step is inlined.
template <one_conversion_f one_conversion>
static bool conversion_loop(iconv_t cd, const uchar *from, size_t flen, _cpp_strbuf *to) {
  const uchar *inbuf = from;
  size_t inbytesleft = flen;
  for (;;) {
    uchar *outbuf = to->text + to->len;
    size_t outbytesleft = to->asize - to->len;
    int rval = 0;
    while (inbytesleft && !rval)
      rval = one_conversion(cd, &inbuf, &inbytesleft, &outbuf, &outbytesleft);
    to->len = to->asize - outbytesleft;
    if (rval == 0)
      return true;
    if (rval != E2BIG) {
      errno = rval;
      return false;
    }
    grow_strbuf(to);
  }
}

static bool convert_utf8_utf16(iconv_t cd, const uchar *from, size_t flen, _cpp_strbuf *to) {
  return conversion_loop<one_utf8_to_utf16>(cd, from, flen, to);
}

static bool convert_utf8_utf32(iconv_t cd, const uchar *from, size_t flen, _cpp_strbuf *to) {
  return conversion_loop<one_utf8_to_utf32>(cd, from, flen, to);
}

static bool convert_utf16_utf8(iconv_t cd, const uchar *from, size_t flen, _cpp_strbuf *to) {
  return conversion_loop<one_utf16_to_utf8>(cd, from, flen, to);
}

static bool convert_utf32_utf8(iconv_t cd, const uchar *from, size_t flen, _cpp_strbuf *to) {
  return conversion_loop<one_utf32_to_utf8>(cd, from, flen, to);
}

// Copies the bytes as they are.
static bool convert_no_conversion(iconv_t, const uchar *from, size_t flen, _cpp_strbuf *to) {
  if (to->len + flen > to->asize) {
    to->asize = to->len + flen;
    to->asize += to->asize / 4;
    to->text = XRESIZEVEC(uchar, to->text, to->asize);
  }
  memcpy(to->text + to->len, from, flen);
  to->len += flen;
  return true;
}

// Through the system's iconv.
static bool convert_using_iconv(iconv_t cd, const uchar *from, size_t flen, _cpp_strbuf *to) {
  if (iconv(cd, nullptr, nullptr, nullptr, nullptr) == (size_t)-1)
    return false;
  char *inbuf = (char *)const_cast<uchar *>(from);
  size_t inbytesleft = flen;
  for (;;) {
    char *outbuf = (char *)to->text + to->len;
    size_t outbytesleft = to->asize - to->len;
    size_t rval = iconv(cd, &inbuf, &inbytesleft, &outbuf, &outbytesleft);
    int saved_errno = errno;
    to->len = to->asize - outbytesleft;
    if (rval != (size_t)-1 && inbytesleft == 0)
      break;
    if (rval == (size_t)-1 && saved_errno != E2BIG) {
      errno = saved_errno;
      return false;
    }
    grow_strbuf(to);
  }
  // Close the shift state; one growth is always enough for that.
  for (int attempt = 0;; attempt++) {
    char *outbuf = (char *)to->text + to->len;
    size_t outbytesleft = to->asize - to->len;
    size_t rval = iconv(cd, nullptr, nullptr, &outbuf, &outbytesleft);
    int saved_errno = errno;
    to->len = to->asize - outbytesleft;
    if (rval != (size_t)-1)
      return true;
    if (saved_errno != E2BIG || attempt > 0) {
      errno = saved_errno;
      return false;
    }
    grow_strbuf(to);
  }
}

// The built-in pairs, searched in order, ignoring case.
struct cpp_conversion {
  const char *pair;
  convert_f func;
  iconv_t fake_cd;
};

static const cpp_conversion conversion_tab[] = {
    {"UTF-8/UTF-32LE", convert_utf8_utf32, (iconv_t)0}, {"UTF-8/UTF-32BE", convert_utf8_utf32, (iconv_t)1},
    {"UTF-8/UTF-16LE", convert_utf8_utf16, (iconv_t)0}, {"UTF-8/UTF-16BE", convert_utf8_utf16, (iconv_t)1},
    {"UTF-32LE/UTF-8", convert_utf32_utf8, (iconv_t)0}, {"UTF-32BE/UTF-8", convert_utf32_utf8, (iconv_t)1},
    {"UTF-16LE/UTF-8", convert_utf16_utf8, (iconv_t)0}, {"UTF-16BE/UTF-8", convert_utf16_utf8, (iconv_t)1},
};
static_assert(sizeof conversion_tab / sizeof conversion_tab[0] == 8, "eight built-in pairs");

// A converter from FROM to TO (its width left for the caller).
static cset_converter init_iconv_desc(cpp_reader *pfile, const char *to, const char *from) {
  cset_converter ret;
  ret.width = -1;
  if (!strcasecmp(to, from)) {
    ret.func = convert_no_conversion;
    ret.cd = (iconv_t)-1;
    return ret;
  }
  char *pair = concat(from, "/", to, nullptr);
  for (const cpp_conversion &row : conversion_tab)
    if (!strcasecmp(pair, row.pair)) {
      ret.func = row.func;
      ret.cd = row.fake_cd;
      free(pair);
      return ret;
    }
  free(pair);
  ret.func = convert_using_iconv;
  ret.cd = iconv_open(to, from);
  if (ret.cd == (iconv_t)-1) {
    if (errno == EINVAL)
      cpp_error(pfile, CPP_DL_ERROR, "conversion from %s to %s not supported by iconv", from, to);
    else
      cpp_errno(pfile, CPP_DL_ERROR, "iconv_open");
    ret.func = convert_no_conversion;
  }
  return ret;
}

void cpp_init_iconv(cpp_reader *pfile) {
  const char *ncset = CPP_OPTION(pfile, narrow_charset);
  const char *wcset = CPP_OPTION(pfile, wide_charset);
  bool be = CPP_OPTION(pfile, bytes_big_endian);
  if (!ncset)
    ncset = SOURCE_CHARSET;
  if (!wcset) {
    size_t wprec = CPP_OPTION(pfile, wchar_precision);
    if (wprec >= 32)
      wcset = be ? "UTF-32BE" : "UTF-32LE";
    else if (wprec >= 16)
      wcset = be ? "UTF-16BE" : "UTF-16LE";
    else
      wcset = SOURCE_CHARSET;
  }
  pfile->narrow_cset_desc = init_iconv_desc(pfile, ncset, SOURCE_CHARSET);
  pfile->narrow_cset_desc.width = (int)CPP_OPTION(pfile, char_precision);
  pfile->utf8_cset_desc = init_iconv_desc(pfile, "UTF-8", SOURCE_CHARSET);
  pfile->utf8_cset_desc.width = (int)CPP_OPTION(pfile, char_precision);
  pfile->char16_cset_desc = init_iconv_desc(pfile, be ? "UTF-16BE" : "UTF-16LE", SOURCE_CHARSET);
  pfile->char16_cset_desc.width = 16;
  pfile->char32_cset_desc = init_iconv_desc(pfile, be ? "UTF-32BE" : "UTF-32LE", SOURCE_CHARSET);
  pfile->char32_cset_desc.width = 32;
  pfile->wide_cset_desc = init_iconv_desc(pfile, wcset, SOURCE_CHARSET);
  pfile->wide_cset_desc.width = (int)CPP_OPTION(pfile, wchar_precision);
}

void _cpp_destroy_iconv(cpp_reader *pfile) {
  cset_converter *all[] = {&pfile->narrow_cset_desc, &pfile->utf8_cset_desc, &pfile->char16_cset_desc,
                           &pfile->char32_cset_desc, &pfile->wide_cset_desc};
  for (cset_converter *c : all)
    if (c->func == convert_using_iconv) {
      iconv_close(c->cd);
      c->func = convert_no_conversion;
      c->cd = (iconv_t)-1;
    }
}

// The locale is not asked: source text is UTF-8 unless an option says
// otherwise, whatever the environment of the run.
const char *_cpp_default_encoding() { return SOURCE_CHARSET; }

cppchar_t cpp_host_to_exec_charset(cpp_reader *pfile, cppchar_t c) {
  if (c > 0x7E) {
    cpp_error(pfile, CPP_DL_ICE, "character 0x%lx is not in the basic source character set\n", (unsigned long)c);
    return 0;
  }
  uchar sbuf[1] = {(uchar)c};
  _cpp_strbuf tbuf;
  tbuf.asize = 1;
  tbuf.text = XNEWVEC(uchar, tbuf.asize);
  tbuf.len = 0;
  cppchar_t result = 0;
  if (!pfile->narrow_cset_desc.func(pfile->narrow_cset_desc.cd, sbuf, 1, &tbuf))
    cpp_errno(pfile, CPP_DL_ICE, "converting to execution character set");
  else if (tbuf.len != 1)
    cpp_error(pfile, CPP_DL_ICE, "character 0x%lx is not unibyte in execution character set", (unsigned long)c);
  else
    result = tbuf.text[0];
  free(tbuf.text);
  return result;
}

// The converter for literals of TYPE.
static cset_converter converter_for_type(cpp_reader *pfile, enum cpp_ttype type) {
  switch (type) {
    case CPP_WCHAR:
    case CPP_WSTRING:
      return pfile->wide_cset_desc;
    case CPP_CHAR16:
    case CPP_STRING16:
      return pfile->char16_cset_desc;
    case CPP_CHAR32:
    case CPP_STRING32:
      return pfile->char32_cset_desc;
    case CPP_UTF8CHAR:
    case CPP_UTF8STRING:
      return pfile->utf8_cset_desc;
    default:
      return pfile->narrow_cset_desc;
  }
}

// ---------------------------------------------------------------------------
// Input files.

uchar *_cpp_convert_input(cpp_reader *pfile, const char *input_charset, uchar *input, size_t size, size_t len,
                          const unsigned char **buffer_start, off_t *st_size, bool *as_read) {
  // A null set name is the default, the source character set.
  if (!input_charset)
    input_charset = SOURCE_CHARSET;
  cset_converter input_cset = init_iconv_desc(pfile, SOURCE_CHARSET, input_charset);
  _cpp_strbuf to;
  if (as_read != nullptr)
    *as_read = input_cset.func == convert_no_conversion;
  if (input_cset.func == convert_no_conversion) {
    to.text = input;
    to.asize = size;
    to.len = len;
  } else {
    to.asize = len > 65536 ? len : 65536;
    to.text = XNEWVEC(uchar, to.asize);
    to.len = 0;
    if (!input_cset.func(input_cset.cd, input, len, &to)) {
      const char *named = CPP_OPTION(pfile, input_charset);
      cpp_error(pfile, CPP_DL_ERROR, "failure to convert %s to %s", named ? named : input_charset, SOURCE_CHARSET);
    }
    free(input);
  }
  if (input_cset.func == convert_using_iconv)
    iconv_close(input_cset.cd);

  // The line scanner reads up to 16 bytes past the text.
  if (to.len + 4096 < to.asize || to.len + 16 > to.asize) {
    to.asize = to.len + 16;
    to.text = XRESIZEVEC(uchar, to.text, to.asize);
  }
  memset(to.text + to.len, '\0', 16);
  // The scanner ends every line at a newline or carriage return; a file
  // ending in a carriage return gets a second one, so that the final CR is
  // not taken for the first half of a CR LF pair.
  if (to.len && to.text[to.len - 1] == '\r')
    to.text[to.len] = '\r';
  else
    to.text[to.len] = '\n';

  *buffer_start = to.text;
  *st_size = (off_t)to.len;
  uchar *buffer = to.text;
  if (to.len >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) {
    *st_size -= 3;
    buffer += 3;
  }
  return buffer;
}

// ---------------------------------------------------------------------------
// Identifier characters.

// Flag bits of the identifier table.
enum ucn_flags {
  C99 = 1,    // allowed in C99 identifiers
  N99 = 2,    // a C99 digit: not at the start of a C99 identifier
  CXX = 4,    // allowed in C++98 identifiers
  C11 = 8,    // allowed in C11 and C++11 identifiers
  N11 = 16,   // a C11 combining mark: not at the start of a C11 identifier
  CID = 32,   // acceptable at the normalized_identifier_C level
  NFC = 64,   // in Normalization Form C
  NKC = 128,  // in Normalization Form KC
  CTX = 256   // its NFC status depends on the previous character
};

// Row I covers the code points from row I-1's END plus one (0 for the
// first row) to its own END; the last row ends at 0x10FFFF.
struct ucnrange {
  unsigned short flags;
  unsigned char combine;
  cppchar_t end;
};

static const ucnrange ucnranges[] = {
#define UCN_RANGE(FLAGS, COMBINE, END) {FLAGS, COMBINE, END},
#define UCN_COMPOSITION(SECOND, FIRST, COMPOSITE)
#include "preprocessor/ucn-ranges.def"
#undef UCN_RANGE
#undef UCN_COMPOSITION
};

static const size_t num_ucnranges = sizeof ucnranges / sizeof ucnranges[0];
static_assert(sizeof ucnranges / sizeof ucnranges[0] > 0, "the identifier table has rows");

// FIRST followed by SECOND composes canonically to COMPOSITE; sorted by
// SECOND, then FIRST.  Every non-Hangul CTX character has an entry.
struct ucn_composition {
  cppchar_t second;
  cppchar_t first;
  cppchar_t composite;
};

static const ucn_composition ucn_compositions[] = {
#define UCN_RANGE(FLAGS, COMBINE, END)
#define UCN_COMPOSITION(SECOND, FIRST, COMPOSITE) {SECOND, FIRST, COMPOSITE},
#include "preprocessor/ucn-ranges.def"
#undef UCN_RANGE
#undef UCN_COMPOSITION
};

static const size_t num_ucn_compositions = sizeof ucn_compositions / sizeof ucn_compositions[0];

// The row holding C (C at most 0x10FFFF).
static const ucnrange &find_ucnrange(cppchar_t c) {
  size_t lo = 0, hi = num_ucnranges - 1;
  while (lo != hi) {
    size_t mid = (lo + hi) / 2;
    if (ucnranges[mid].end < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  return ucnranges[lo];
}

// Whether C has an entry as the second character of a composition (*ANY),
// and whether PREV followed by C composes.
static bool ucn_composes(cppchar_t prev, cppchar_t c, bool *any) {
  size_t lo = 0, hi = num_ucn_compositions;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (ucn_compositions[mid].second < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  *any = lo < num_ucn_compositions && ucn_compositions[lo].second == c;
  for (size_t i = lo; i < num_ucn_compositions && ucn_compositions[i].second == c; i++)
    if (ucn_compositions[i].first == prev)
      return true;
  return false;
}

static void normalize_at_least(normalize_state *nst, cpp_normalize_level level) {
  if (nst->level < level)
    nst->level = level;
}

// Updates the normalisation state with C of row R.
static void update_normalization(cpp_reader *pfile, cppchar_t c, const ucnrange &r, normalize_state *nst) {
  if (r.combine != 0 && r.combine < nst->prev_class)
    nst->level = normalized_none;  // a combining sequence out of canonical order
  else if (r.flags & CTX) {
    if (c >= 0x1161 && c <= 0x1175) {
      // A Hangul vowel composes with a leading consonant before it.
      if (nst->previous >= 0x1100 && nst->previous <= 0x1112)
        normalize_at_least(nst, normalized_identifier_C);
    } else if (c >= 0x11A8 && c <= 0x11C2) {
      // A trailing consonant composes with a syllable that has none.
      if (nst->previous >= 0xAC00 && nst->previous <= 0xD7A3 && (nst->previous - 0xAC00) % 28 == 0)
        normalize_at_least(nst, normalized_identifier_C);
    } else {
      bool any;
      if (ucn_composes(nst->previous, c, &any))
        nst->level = normalized_none;
      else if (!any)
        cpp_error(pfile, CPP_DL_ICE, "Character %x might not be NFKC", (unsigned int)c);
    }
  } else if (r.flags & NKC)
    ;
  else if (r.flags & NFC)
    normalize_at_least(nst, normalized_C);
  else if (r.flags & CID)
    normalize_at_least(nst, normalized_identifier_C);
  else
    nst->level = normalized_none;
  if (r.combine == 0)
    nst->previous = c;
  nst->prev_class = r.combine;
}

// 0 when C may not appear in an identifier, 2 when it may but not at the
// start, else 1.  Updates the normalisation state.
static int ucn_valid_in_identifier(cpp_reader *pfile, cppchar_t c, normalize_state *nst) {
  if (c > 0x10FFFF)
    return 0;
  const ucnrange &r = find_ucnrange(c);
  update_normalization(pfile, c, r, nst);

  unsigned valid_flags;
  if (!CPP_PEDANTIC(pfile))
    valid_flags = C99 | CXX | C11;
  else if (CPP_OPTION(pfile, c11_identifiers))
    valid_flags = C11;
  else if (CPP_OPTION(pfile, c99))
    valid_flags = C99;
  else if (CPP_OPTION(pfile, cplusplus))
    valid_flags = CXX;
  else
    valid_flags = C99 | CXX | C11;
  if (!(r.flags & valid_flags))
    return 0;
  if (CPP_OPTION(pfile, c11_identifiers)) {
    if (r.flags & N11)
      return 2;
  } else if (CPP_OPTION(pfile, c99)) {
    if (r.flags & N99)
      return 2;
  }
  return 1;
}

bool _cpp_valid_ucn(cpp_reader *pfile, const uchar **pstr, const uchar *limit, int identifier_pos,
                    struct normalize_state *nst, cppchar_t *cp, source_range *char_range,
                    cpp_string_location_reader *loc_reader) {
  const uchar *str = *pstr;
  const uchar *base = str - 2;

  if (!CPP_OPTION(pfile, cplusplus) && !CPP_OPTION(pfile, c99))
    cpp_error(pfile, CPP_DL_WARNING, "universal character names are only valid in C++ and C99");
  else if (!CPP_OPTION(pfile, cplusplus) && CPP_OPTION(pfile, cpp_warn_c90_c99_compat) > 0)
    cpp_warning(pfile, CPP_W_C90_C99_COMPAT, "C99's universal character names are incompatible with C90");
  else if (CPP_WTRADITIONAL(pfile) && identifier_pos == 0)
    cpp_warning(pfile, CPP_W_TRADITIONAL, "the meaning of '\\%c' is different in traditional C", (int)str[-1]);

  int length;
  if (str[-1] == 'u')
    length = 4;
  else if (str[-1] == 'U')
    length = 8;
  else {
    cpp_error(pfile, CPP_DL_ICE, "In _cpp_valid_ucn but not a UCN");
    length = 4;
  }

  cppchar_t result = 0;
  while (length && str < limit && ISXDIGIT(*str)) {
    result = (result << 4) + hex_value(*str);
    str++;
    if (loc_reader)
      char_range->m_finish = loc_reader->get_next().m_finish;
    length--;
  }

  if (length) {
    if (identifier_pos) {
      *cp = 0;
      return false;
    }
    cpp_error(pfile, CPP_DL_ERROR, "incomplete universal character name %.*s", (int)(str - base), base);
    result = 1;
  } else if ((result < 0xA0 && !CPP_OPTION(pfile, cplusplus) && result != 0x24 && result != 0x40 && result != 0x60) ||
             (result & 0x80000000) || (result >= 0xD800 && result <= 0xDFFF)) {
    cpp_error(pfile, CPP_DL_ERROR, "%.*s is not a valid universal character", (int)(str - base), base);
    result = 1;
  } else if (identifier_pos && result == 0x24 && CPP_OPTION(pfile, dollars_in_ident)) {
    if (CPP_OPTION(pfile, warn_dollars) && !pfile->state.skipping) {
      CPP_OPTION(pfile, warn_dollars) = 0;
      cpp_error(pfile, CPP_DL_PEDWARN, "'$' in identifier or number");
    }
    nst->previous = 0x24;
    nst->prev_class = 0;
  } else if (identifier_pos) {
    int validity = ucn_valid_in_identifier(pfile, result, nst);
    if (validity == 0)
      cpp_error(pfile, CPP_DL_ERROR, "universal character %.*s is not valid in an identifier", (int)(str - base), base);
    else if (validity == 2 && identifier_pos == 1)
      cpp_error(pfile, CPP_DL_ERROR, "universal character %.*s is not valid at the start of an identifier",
                (int)(str - base), base);
  }

  *cp = result;
  *pstr = str;
  return true;
}

cpp_hashnode *_cpp_interpret_identifier(cpp_reader *pfile, const uchar *id, size_t len) {
  // The UTF-8 form of a UCN is never longer than its spelling.
  uchar *buf = XNEWVEC(uchar, len + 1);
  uchar *bufp = buf;
  size_t idp;
  for (idp = 0; idp < len; idp++) {
    if (id[idp] != '\\' || idp + 1 >= len) {
      *bufp++ = id[idp];
      continue;
    }
    unsigned length = id[idp + 1] == 'u' ? 4 : 8;
    cppchar_t value = 0;
    size_t bufleft = len - (size_t)(bufp - buf);
    idp++;  // the u or U
    while (length && idp + 1 < len && ISXDIGIT(id[idp + 1])) {
      idp++;
      value = (value << 4) | hex_value(id[idp]);
      length--;
    }
    if (value == 0x24) {
      *bufp++ = '$';
      continue;
    }
    if (one_cppchar_to_utf8(value, &bufp, &bufleft)) {
      errno = E2BIG;
      cpp_errno(pfile, CPP_DL_ERROR, "converting UCN to source character set");
      break;
    }
  }
  cpp_hashnode *node = HT_NODE_TO_CPP(ht_lookup(pfile->hash_table, buf, (size_t)(bufp - buf), HT_ALLOC));
  free(buf);
  return node;
}

// ---------------------------------------------------------------------------
// Source columns of string literals.

cpp_string_location_reader::cpp_string_location_reader(location_t src_loc, line_maps *line_table)
    : m_line_table(line_table) {
  src_loc = get_range_from_loc(line_table, src_loc).m_start;
  const line_map_ordinary *map = nullptr;
  m_loc = linemap_resolve_location(line_table, src_loc, LRK_SPELLING_LOCATION, &map);
  // Without a map there are no columns to step through.
  m_offset_per_column = map ? 1 << map->m_range_bits : 0;
}

source_range cpp_string_location_reader::get_next() {
  source_range result;
  result.m_start = m_loc;
  result.m_finish = m_loc;
  if (m_loc <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    m_loc += m_offset_per_column;
  return result;
}

cpp_substring_ranges::cpp_substring_ranges() : m_ranges(nullptr), m_num_ranges(0), m_alloc_ranges(8) {
  m_ranges = XNEWVEC(source_range, m_alloc_ranges);
}

cpp_substring_ranges::~cpp_substring_ranges() { free(m_ranges); }

void cpp_substring_ranges::add_range(source_range range) {
  if (m_num_ranges >= m_alloc_ranges) {
    m_alloc_ranges *= 2;
    m_ranges = XRESIZEVEC(source_range, m_ranges, m_alloc_ranges);
  }
  m_ranges[m_num_ranges++] = range;
}

void cpp_substring_ranges::add_n_ranges(int num, cpp_string_location_reader &loc_reader) {
  for (int i = 0; i < num; i++)
    add_range(loc_reader.get_next());
}

// ---------------------------------------------------------------------------
// String literals.

// Where an interpretation puts its results: the string (TBUF), and with
// LOC_READER and RANGES the source range of every byte.  Either may be
// absent.
struct interpretation {
  _cpp_strbuf *tbuf;
  cpp_string_location_reader *loc_reader;
  cpp_substring_ranges *ranges;
};

static bool with_ranges(const interpretation &out) { return out.loc_reader && out.ranges; }

// Emits N as one character of the converter's width: one byte when the
// width is the narrow character's, else width / char_precision bytes of
// char_precision bits each, in the target's byte order.
static void emit_numeric_escape(cpp_reader *pfile, cppchar_t n, _cpp_strbuf *tbuf, cset_converter cvt) {
  if (!tbuf)
    return;
  size_t width = (size_t)cvt.width;
  size_t cwidth = CPP_OPTION(pfile, char_precision);
  if (width == cwidth) {
    reserve_strbuf(tbuf, 1);
    tbuf->text[tbuf->len++] = (uchar)n;
    return;
  }
  size_t cmask = cwidth >= 32 ? ~(size_t)0 : ((size_t)1 << cwidth) - 1;
  size_t nbwc = width / cwidth;
  bool bigend = CPP_OPTION(pfile, bytes_big_endian);
  reserve_strbuf(tbuf, nbwc);
  for (size_t i = 0; i < nbwc; i++) {
    // cwidth * i < width, which cpp_post_options keeps at most 32; the
    // test keeps the shift defined for a host that skipped it.
    size_t shift = cwidth * i;
    uchar c = shift < 32 ? (uchar)((n >> shift) & cmask) : 0;
    if (bigend)
      tbuf->text[tbuf->len + nbwc - i - 1] = c;
    else
      tbuf->text[tbuf->len + i] = c;
  }
  tbuf->len += nbwc;
}

// The mask of a character of WIDTH bits.
static cppchar_t width_to_mask(size_t width) { return width >= 32 ? ~(cppchar_t)0 : ((cppchar_t)1 << width) - 1; }

// Steps the reader over one column and returns that column's range.
static source_range next_column(const interpretation &out) {
  if (out.loc_reader)
    return out.loc_reader->get_next();
  return source_range::from_location(0);
}

// A \u or \U escape; FROM is past the u or U.
static const uchar *convert_ucn(cpp_reader *pfile, const uchar *from, const uchar *limit, cset_converter cvt,
                                const interpretation &out, source_range char_range) {
  normalize_state nst = {0, 0, normalized_KC};
  cppchar_t ucn;
  _cpp_valid_ucn(pfile, &from, limit, 0, &nst, &ucn, &char_range, out.loc_reader);

  uchar buf[6];
  uchar *bufp = buf;
  size_t bytesleft = 6;
  int rval = one_cppchar_to_utf8(ucn, &bufp, &bytesleft);
  if (rval) {
    errno = rval;
    cpp_errno(pfile, CPP_DL_ERROR, "converting UCN to source character set");
    return from;
  }
  size_t nbytes = (size_t)(bufp - buf);
  if (out.tbuf && !cvt.func(cvt.cd, buf, nbytes, out.tbuf))
    cpp_errno(pfile, CPP_DL_ERROR, "converting UCN to execution character set");
  if (with_ranges(out))
    for (size_t i = 0; i < nbytes; i++)
      out.ranges->add_range(char_range);
  return from;
}

// The end of a numeric escape: a value wider than a character of the set
// (or one that overflowed while read) is cut to it with the pedwarn MSGID;
// then its range and its bytes.
static void finish_numeric_escape(cpp_reader *pfile, cppchar_t n, bool overflow, const char *msgid,
                                  const interpretation &out, source_range char_range, cset_converter cvt) {
  cppchar_t mask = width_to_mask((size_t)cvt.width);
  if (overflow || n != (n & mask)) {
    cpp_error(pfile, CPP_DL_PEDWARN, msgid);
    n &= mask;
  }
  if (with_ranges(out))
    out.ranges->add_range(char_range);
  emit_numeric_escape(pfile, n, out.tbuf, cvt);
}

// A \x escape; FROM is past the x.
static const uchar *convert_hex(cpp_reader *pfile, const uchar *from, const uchar *limit, cset_converter cvt,
                                const interpretation &out, source_range char_range) {
  if (CPP_WTRADITIONAL(pfile))
    cpp_warning(pfile, CPP_W_TRADITIONAL, "the meaning of '\\x' is different in traditional C");

  cppchar_t n = 0;
  bool digits_found = false, overflow = false;
  for (; from < limit && ISXDIGIT(*from); from++) {
    char_range.m_finish = next_column(out).m_finish;
    overflow |= (n & 0xF0000000) != 0;
    n = (n << 4) + hex_value(*from);
    digits_found = true;
  }
  if (!digits_found) {
    cpp_error(pfile, CPP_DL_ERROR, "\\x used with no following hex digits");
    return from;
  }
  finish_numeric_escape(pfile, n, overflow, "hex escape sequence out of range", out, char_range, cvt);
  return from;
}

// An octal escape; FROM is at its first digit.
static const uchar *convert_oct(cpp_reader *pfile, const uchar *from, const uchar *limit, cset_converter cvt,
                                const interpretation &out, source_range char_range) {
  cppchar_t n = 0;
  for (int count = 0; count < 3 && from < limit && *from >= '0' && *from <= '7'; count++, from++) {
    if (count > 0)
      char_range.m_finish = next_column(out).m_finish;
    n = (n << 3) + (cppchar_t)(*from - '0');
  }
  finish_numeric_escape(pfile, n, false, "octal escape sequence out of range", out, char_range, cvt);
  return from;
}

// One escape sequence; FROM is at the backslash and LIMIT past the last
// character that may belong to it.  Returns the position after it.
static const uchar *convert_escape(cpp_reader *pfile, const uchar *from, const uchar *limit, cset_converter cvt,
                                   const interpretation &out) {
  source_range char_range = next_column(out);  // the backslash
  const uchar *bs = from++;
  if (from >= limit) {
    // A backslash right before the closing quote: only a spelling that
    // changed since it was lexed looks so.  It stands for itself.
    if (out.tbuf && !cvt.func(cvt.cd, bs, 1, out.tbuf))
      cpp_errno(pfile, CPP_DL_ERROR, "converting escape sequence to execution character set");
    if (with_ranges(out))
      out.ranges->add_range(char_range);
    return from;
  }

  uchar c = *from;
  switch (c) {
    case 'u':
    case 'U':
      char_range.m_finish = next_column(out).m_finish;
      return convert_ucn(pfile, from + 1, limit, cvt, out, char_range);
    case 'x':
      char_range.m_finish = next_column(out).m_finish;
      return convert_hex(pfile, from + 1, limit, cvt, out, char_range);
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
      char_range.m_finish = next_column(out).m_finish;
      return convert_oct(pfile, from, limit, cvt, out, char_range);
    default:
      break;
  }

  char_range.m_finish = next_column(out).m_finish;
  uchar value;
  bool unknown = false;
  switch (c) {
    case '\\':
    case '\'':
    case '"':
    case '?':
      value = c;
      break;
    case '(':
    case '{':
    case '[':
    case '%':
      // Escapes of these keep older editors' bracket matching working.
      value = c;
      unknown = CPP_PEDANTIC(pfile);
      break;
    case 'b':
      value = 8;
      break;
    case 'f':
      value = 12;
      break;
    case 'n':
      value = 10;
      break;
    case 'r':
      value = 13;
      break;
    case 't':
      value = 9;
      break;
    case 'v':
      value = 11;
      break;
    case 'a':
      if (CPP_WTRADITIONAL(pfile))
        cpp_warning(pfile, CPP_W_TRADITIONAL, "the meaning of '\\a' is different in traditional C");
      value = 7;
      break;
    case 'e':
    case 'E':
      if (CPP_PEDANTIC(pfile))
        cpp_error(pfile, CPP_DL_PEDWARN, "non-ISO-standard escape sequence, '\\%c'", (int)c);
      value = 27;
      break;
    default:
      value = c;
      unknown = true;
      break;
  }
  if (unknown) {
    if (ISGRAPH(c))
      cpp_error(pfile, CPP_DL_PEDWARN, "unknown escape sequence: '\\%c'", (int)c);
    else {
      char buf[32];
      snprintf(buf, sizeof buf, "%03o", (int)c);
      cpp_error(pfile, CPP_DL_PEDWARN, "unknown escape sequence: '\\%s'", buf);
    }
  }

  if (out.tbuf && !cvt.func(cvt.cd, &value, 1, out.tbuf))
    cpp_errno(pfile, CPP_DL_ERROR, "converting escape sequence to execution character set");
  if (with_ranges(out))
    out.ranges->add_range(char_range);
  return from + 1;
}

// Steps the reader over N columns.
static void skip_columns(const interpretation &out, size_t n) {
  for (size_t i = 0; i < n; i++)
    next_column(out);
}

// Text without escapes, [base, end): converted as one run, one source range
// per byte.  False after the conversion error.
static bool convert_plain(cpp_reader *pfile, const uchar *base, const uchar *end, cset_converter cvt,
                          const interpretation &out) {
  if (out.tbuf && !cvt.func(cvt.cd, base, (size_t)(end - base), out.tbuf)) {
    cpp_errno(pfile, CPP_DL_ERROR, "converting to execution character set");
    return false;
  }
  if (with_ranges(out))
    out.ranges->add_n_ranges((int)(end - base), *out.loc_reader);
  else
    skip_columns(out, (size_t)(end - base));
  return true;
}

// Interprets COUNT adjacent literals of FROM as one string of TYPE.  With
// TO, the string goes there (newly allocated, NUL-terminated); with
// LOC_READERS (one per literal) and RANGES, the range of every byte is
// appended to RANGES.  Every scan stays inside each literal's LEN bytes,
// since a spelling re-read from a file need not be what the lexer saw.
static bool cpp_interpret_string_1(cpp_reader *pfile, const cpp_string *from, size_t count, cpp_string *to,
                                   enum cpp_ttype type, cpp_string_location_reader *loc_readers,
                                   cpp_substring_ranges *ranges) {
  cset_converter cvt = converter_for_type(pfile, type);
  _cpp_strbuf tbuf;
  tbuf.text = nullptr;
  tbuf.asize = 0;
  tbuf.len = 0;
  if (to) {
    tbuf.asize = count && from[0].len > 256 ? from[0].len : 256;
    tbuf.text = XNEWVEC(uchar, tbuf.asize);
  }
  interpretation out;
  out.tbuf = to ? &tbuf : nullptr;
  out.ranges = ranges;
  out.loc_reader = nullptr;

  for (size_t i = 0; i < count; i++) {
    out.loc_reader = loc_readers ? &loc_readers[i] : nullptr;
    const uchar *p = from[i].text;
    const uchar *limit = from[i].text + from[i].len;

    // The prefix.
    if (p < limit && *p == 'u') {
      p++;
      skip_columns(out, 1);
      if (p < limit && *p == '8') {
        p++;
        skip_columns(out, 1);
      }
    } else if (p < limit && (*p == 'L' || *p == 'U')) {
      p++;
      skip_columns(out, 1);
    }

    if (p < limit && *p == 'R') {
      // A raw literal: R, the quote, the delimiter and the parenthesis
      // open it; the parenthesis, the delimiter and the quote close it.
      const uchar *open = p + 1;
      const uchar *paren = open < limit && *open == '"' ? open + 1 : limit;
      while (paren < limit && *paren != '(')
        paren++;
      size_t delim_len = paren < limit ? (size_t)(paren - open - 1) : 0;
      // Content from after the parenthesis to before the closing
      // parenthesis, delimiter and quote.
      if (paren >= limit || (size_t)(limit - (paren + 1)) < delim_len + 2) {
        cpp_error(pfile, CPP_DL_ERROR, "missing open quote");
        goto fail;
      }
      skip_columns(out, (size_t)(paren + 1 - p));
      const uchar *base = paren + 1;
      const uchar *end = limit - delim_len - 2;
      if (!convert_plain(pfile, base, end, cvt, out))
        goto fail;
      // Up to the closing quote, whose column stands for the NUL.
      skip_columns(out, delim_len + 1);
      continue;
    }

    if (p >= limit || (*p != '"' && *p != '\'') || limit - p < 2) {
      cpp_error(pfile, CPP_DL_ERROR, "missing open quote");
      goto fail;
    }
    p++;
    skip_columns(out, 1);
    limit--;  // the closing quote

    while (p < limit) {
      const uchar *base = p;
      while (p < limit && *p != '\\')
        p++;
      if (p > base && !convert_plain(pfile, base, p, cvt, out))
        goto fail;
      if (p < limit)
        p = convert_escape(pfile, p, limit, cvt, out);
    }
  }

  // The terminating NUL, which the closing quote's column stands for.
  emit_numeric_escape(pfile, 0, out.tbuf, cvt);
  if (with_ranges(out))
    out.ranges->add_range(out.loc_reader->get_next());
  if (to) {
    tbuf.text = XRESIZEVEC(uchar, tbuf.text, tbuf.len ? tbuf.len : 1);
    to->text = tbuf.text;
    to->len = (unsigned int)tbuf.len;
  }
  return true;

fail:
  free(tbuf.text);
  return false;
}

bool cpp_interpret_string(cpp_reader *pfile, const cpp_string *from, size_t count, cpp_string *to,
                          enum cpp_ttype type) {
  return cpp_interpret_string_1(pfile, from, count, to, type, nullptr, nullptr);
}

// Swaps in a diagnostic hook for the life of the object and restores the
// host's on every path out.
struct diagnostic_hook_guard {
  cpp_reader *m_pfile;
  decltype(cpp_callbacks::diagnostic) m_saved;

  diagnostic_hook_guard(cpp_reader *pfile, decltype(cpp_callbacks::diagnostic) hook)
      : m_pfile(pfile), m_saved(pfile->cb.diagnostic) {
    pfile->cb.diagnostic = hook;
  }
  ~diagnostic_hook_guard() { m_pfile->cb.diagnostic = m_saved; }
  diagnostic_hook_guard(const diagnostic_hook_guard &) = delete;
  diagnostic_hook_guard &operator=(const diagnostic_hook_guard &) = delete;
};

// Drops every message and reports it issued.
static bool noop_diagnostic_cb(cpp_reader *, enum cpp_diagnostic_level, enum cpp_warning_reason, rich_location *,
                               const char *, va_list *) {
  return true;
}

const char *cpp_interpret_string_ranges(cpp_reader *pfile, const cpp_string *from,
                                        cpp_string_location_reader *loc_readers, size_t count,
                                        cpp_substring_ranges *out, enum cpp_ttype type) {
  // Bytes can be matched with columns only when literals are copied as
  // they are spelled.
  if (converter_for_type(pfile, type).func != convert_no_conversion)
    return "execution character set != source character set";
  bool ok;
  {
    diagnostic_hook_guard guard(pfile, noop_diagnostic_cb);
    ok = cpp_interpret_string_1(pfile, from, count, nullptr, type, loc_readers, out);
  }
  if (!ok)
    return "cpp_interpret_string_1 failed";
  return nullptr;
}

bool cpp_interpret_string_notranslate(cpp_reader *pfile, const cpp_string *from, size_t count, cpp_string *to,
                                      enum cpp_ttype) {
  cset_converter saved = pfile->narrow_cset_desc;
  pfile->narrow_cset_desc.func = convert_no_conversion;
  pfile->narrow_cset_desc.cd = (iconv_t)-1;
  pfile->narrow_cset_desc.width = (int)CPP_OPTION(pfile, char_precision);
  bool ok = cpp_interpret_string(pfile, from, count, to, CPP_STRING);
  pfile->narrow_cset_desc = saved;
  return ok;
}

// ---------------------------------------------------------------------------
// Character constants.

// Masks RESULT to WIDTH bits when it is unsigned or non-negative at that
// width, else sign-extends it.
static cppchar_t fit_to_width(cppchar_t result, size_t width, bool unsigned_p) {
  if (width < 32) {
    cppchar_t mask = ((cppchar_t)1 << width) - 1;
    if (unsigned_p || !(result & ((cppchar_t)1 << (width - 1))))
      result &= mask;
    else
      result |= ~mask;
  }
  return result;
}

static cppchar_t narrow_str_to_charconst(cpp_reader *pfile, cpp_string str, unsigned int *pchars_seen, int *unsignedp,
                                         enum cpp_ttype) {
  size_t width = CPP_OPTION(pfile, char_precision);
  size_t max_chars = CPP_OPTION(pfile, int_precision) / width;
  cppchar_t mask = width_to_mask(width);
  cppchar_t result = 0;
  // The bytes before the terminating NUL, most significant first.
  size_t i;
  for (i = 0; i + 1 < str.len; i++) {
    cppchar_t c = str.text[i] & mask;
    if (width < 32)
      result = (result << width) | c;
    else
      result = c;
  }
  if (i > max_chars) {
    i = max_chars;
    cpp_error(pfile, CPP_DL_WARNING, "character constant too long for its type");
  } else if (i > 1 && CPP_OPTION(pfile, warn_multichar))
    cpp_warning(pfile, CPP_W_MULTICHAR, "multi-character character constant");

  bool unsigned_p;
  if (i > 1) {
    unsigned_p = false;
    width = CPP_OPTION(pfile, int_precision);
  } else
    unsigned_p = CPP_OPTION(pfile, unsigned_char);
  *pchars_seen = (unsigned int)i;
  *unsignedp = unsigned_p;
  return fit_to_width(result, width, unsigned_p);
}

static cppchar_t wide_str_to_charconst(cpp_reader *pfile, cpp_string str, unsigned int *pchars_seen, int *unsignedp,
                                       enum cpp_ttype type) {
  bool bigend = CPP_OPTION(pfile, bytes_big_endian);
  size_t width = (size_t)converter_for_type(pfile, type).width;
  size_t cwidth = CPP_OPTION(pfile, char_precision);
  cppchar_t cmask = width_to_mask(cwidth);
  size_t nbwc = width / cwidth;

  // The last character before the NUL: its NBWC bytes end NBWC bytes
  // before the end.  When the converter's units are narrower than the
  // width, the string may be shorter than that; missing bytes are 0.
  cppchar_t result = 0;
  for (size_t k = 0; k < nbwc; k++) {
    size_t off = bigend ? k : nbwc - 1 - k;
    size_t back = 2 * nbwc - off;  // distance of the byte from the end
    cppchar_t c = back <= str.len ? str.text[str.len - back] : 0;
    if (cwidth < 32)
      result = (result << cwidth) | (c & cmask);
    else
      result = c & cmask;
  }
  if (str.len > 2 * nbwc)
    cpp_error(pfile, CPP_DL_WARNING, "character constant too long for its type");

  bool unsigned_p = type == CPP_CHAR16 || type == CPP_CHAR32 || CPP_OPTION(pfile, unsigned_wchar);
  *pchars_seen = 1;
  *unsignedp = unsigned_p;
  return fit_to_width(result, width, unsigned_p);
}

cppchar_t cpp_interpret_charconst(cpp_reader *pfile, const cpp_token *token, unsigned int *pchars_seen,
                                  int *unsignedp) {
  cpp_string str = {0, nullptr};
  cpp_ttype type = (cpp_ttype)token->type;
  bool wide = type != CPP_CHAR && type != CPP_UTF8CHAR;
  size_t empty_len = type == CPP_CHAR ? 2 : type == CPP_UTF8CHAR ? 4 : 3;
  if (token->val.str.len == empty_len) {
    cpp_error(pfile, CPP_DL_ERROR, "empty character constant");
    *pchars_seen = 0;
    *unsignedp = 0;
    return 0;
  }
  if (!cpp_interpret_string(pfile, &token->val.str, 1, &str, type)) {
    *pchars_seen = 0;
    *unsignedp = 0;
    return 0;
  }
  cppchar_t result;
  if (wide)
    result = wide_str_to_charconst(pfile, str, pchars_seen, unsignedp, type);
  else
    result = narrow_str_to_charconst(pfile, str, pchars_seen, unsignedp, type);
  free(const_cast<uchar *>(str.text));
  return result;
}
