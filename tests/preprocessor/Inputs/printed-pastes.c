// Pastes whose spelling begins a raw string: the paste fails and both
// operands stay, or the pasted text holds the whole string; either way
// the text after them is printed and reads back as the same tokens.
#define P(a,b) a ## b
#define F(x) x ## #x
int a = 1;
P(R, "(x") tail
P(u8R, "(") tail
P(R, "d(x") tail
P(LR, "(x)") tail
F(() R)
next
