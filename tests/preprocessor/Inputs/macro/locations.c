/* Expansions whose tokens come from bodies, arguments, stringizing and pastes; two slashes paste
   to no valid token. */
#define obj a b
#define f(x) [x] #x
#define cat(a,b) a##b
obj
f(y z)
cat(p,q)
cat(/,/)
