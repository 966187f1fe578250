#define f(x) x
// A name before a number that is not all identifier characters, and
// before one that starts with a dot, which it does not take.
f(a)1.5
f(x1)1e+5
f(a)0x1p-3
f(a)1.
f(a).5
// A name or a number before a prefixed literal.
f(a)L"w"
f(a)u8"t"
f(a)u"s"
f(a)U"s"
f(a)L'c'
f(a)u'c'
f(a)U'c'
f(a)u8R"(r)"
f(.5)L"w"
f(1)u8"t"
f(1)LR"(r)"
// A prefix before a literal makes another literal, where the options
// take it; other names, and plain strings, stay as they always were.
f(L)"s"_x
f(R)"s"_x
f(u8R)"s"_x
f(u8)'c'_y
f(ab)"s"_x
f(ab)"s"
// A literal before a name is a user-defined literal in C++; a suffix
// goes on with digits too.
f('c')F
f(L'c')_x
f(u8'c')x
f("s"_x)a
f('c'_y)1
f('c')1
f('c')+
// Digit separators take a quote that a digit or letter follows.
f(1)'c'
f(1)'\n'
// .* and <:: in C++.
f(.)*
f(<:):
f(<:)::
// Nothing joins.
f(a)+
f(1)]
f(a)(
f(a)\ b
f(a)$
