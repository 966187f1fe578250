// Shapes whose printed text joined tokens the library kept apart, one
// output line each.  New shapes go anywhere: the checks match lines.
#define A(...) __VA_OPT__(__VA_ARGS__+)
#define M(...) __VA_OPT__(__VA_ARGS__-)
#define Q(...) [__VA_OPT__(__VA_ARGS__=)]
#define D(...) __VA_OPT__(__VA_ARGS__...)
#define E(...) __VA_OPT__(__VA_ARGS__.)
#define N(args...) __VA_OPT__(args%)
#define W(a, ...) __VA_OPT__(a<)
#define K(a, ...) <__VA_OPT__(a=)
#define G(x) x
#define T(x, y) x y
#define FN(x) x
#define SFN ""FN
#define I(x) x
// The first parameter of a __VA_OPT__ group, then what the group holds
// after it.
A(+)
M(-)
Q(<)
Q(=)
D(5)
E(1)
N(<)
W(<, 1)
// An empty one there adds nothing: the group's start is still the last.
K(, 1)
A()
// A call with too many or too few arguments keeps its name, which must not
// join what follows the ")".
G(1,2)U
int G
(1,2)y;
G(1,2)1.5
T(1)U
G(1,2) U
G(1,2)+
// A literal and a function-like macro's name that is not called; the name
// only stays apart from it while it names a macro.
""FN;
'c'FN;
u8"s"FN;
L'c'FN;
SFN;
""FN(1);
// <= and a > that the argument's end left apart.
I(<=)>
I(<=)>>
I(<=)>=
I(<=):>
a<=>b
