// Character classes and case changes that do not depend on the locale.
// Every test indexes a constant table by the low eight bits of its
// argument, so signed characters and EOF give a defined answer (EOF reads
// as byte 0xff, which is in no class).
#ifndef XOL_SUPPORT_SAFE_CTYPE_H
#define XOL_SUPPORT_SAFE_CTYPE_H

// Class bits of _sch_istable, and the combined masks the tests use.
enum {
  _sch_isblank = 0x0001,   // space, tab
  _sch_iscntrl = 0x0002,   // 0x00-0x1f, 0x7f
  _sch_isdigit = 0x0004,   // 0-9
  _sch_islower = 0x0008,   // a-z
  _sch_isprint = 0x0010,   // 0x20-0x7e
  _sch_ispunct = 0x0020,   // printable, not letter, digit or space
  _sch_isspace = 0x0040,   // space, \t \n \v \f \r
  _sch_isupper = 0x0080,   // A-Z
  _sch_isxdigit = 0x0100,  // 0-9 a-f A-F
  _sch_isidst = 0x0200,    // may start an identifier: letters and _
  _sch_isvsp = 0x0400,     // \n \r
  _sch_isnvsp = 0x0800,    // space, \t \v \f and NUL

  _sch_isalpha = _sch_islower | _sch_isupper,
  _sch_isalnum = _sch_isalpha | _sch_isdigit,
  _sch_isidnum = _sch_isidst | _sch_isdigit,
  _sch_isgraph = _sch_isalnum | _sch_ispunct,
  _sch_iscppsp = _sch_isvsp | _sch_isnvsp,
  _sch_isbasic = _sch_isprint | _sch_iscppsp
};

extern const unsigned short _sch_istable[256];
extern const unsigned char _sch_tolower[256];
extern const unsigned char _sch_toupper[256];

inline bool _sch_test(int c, unsigned bits) { return (_sch_istable[c & 0xff] & bits) != 0; }

#define ISALPHA(c) _sch_test((int)(c), _sch_isalpha)
#define ISALNUM(c) _sch_test((int)(c), _sch_isalnum)
#define ISBLANK(c) _sch_test((int)(c), _sch_isblank)
#define ISCNTRL(c) _sch_test((int)(c), _sch_iscntrl)
#define ISDIGIT(c) _sch_test((int)(c), _sch_isdigit)
#define ISGRAPH(c) _sch_test((int)(c), _sch_isgraph)
#define ISIDNUM(c) _sch_test((int)(c), _sch_isidnum)
#define ISIDST(c) _sch_test((int)(c), _sch_isidst)
#define ISLOWER(c) _sch_test((int)(c), _sch_islower)
#define ISPRINT(c) _sch_test((int)(c), _sch_isprint)
#define ISPUNCT(c) _sch_test((int)(c), _sch_ispunct)
#define ISSPACE(c) _sch_test((int)(c), _sch_isspace)
#define ISUPPER(c) _sch_test((int)(c), _sch_isupper)
#define ISXDIGIT(c) _sch_test((int)(c), _sch_isxdigit)
#define IS_VSPACE(c) _sch_test((int)(c), _sch_isvsp)
#define IS_NVSPACE(c) _sch_test((int)(c), _sch_isnvsp)
// White space or NUL: NUL carries the nvsp bit, so this is the cppsp mask.
#define IS_SPACE_OR_NUL(c) _sch_test((int)(c), _sch_iscppsp)
#define IS_ISOBASIC(c) _sch_test((int)(c), _sch_isbasic)

#define TOLOWER(c) ((int)_sch_tolower[(int)(c) & 0xff])
#define TOUPPER(c) ((int)_sch_toupper[(int)(c) & 0xff])

#endif
