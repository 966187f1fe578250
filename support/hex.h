// Values of hexadecimal digits from a constant table.
#ifndef XOL_SUPPORT_HEX_H
#define XOL_SUPPORT_HEX_H

// The value of every byte that is not a hexadecimal digit.
constexpr unsigned int _hex_bad = 99;

// '0'-'9' give 0-9, 'a'-'f' and 'A'-'F' give 10-15, every other byte 99.
extern const unsigned char _hex_value[256];

inline unsigned int hex_value(int c) { return _hex_value[c & 0xff]; }
inline bool hex_p(int c) { return hex_value(c) != _hex_bad; }

// For clients that expect to set the table up first; it is constant, so
// this does nothing.
void hex_init(void);

#endif
