/* Passes arguments through nested macros, expanded and stringized, with self recurring inside its
   own argument. */
#define f(x) [x]
#define g(x) f(x) #x
#define id(x) x
#define self id(self 1)
g(y 2)
self
id(id(3 'c' "s"))
