# Writes the names of separators.test ("names") or their texts ("texts"),
# one a line.
import sys

FAMILIES = [
    # An empty pack between two elements.
    (lambda m: "_Z1fIJ" + m + "JEiEEvDpT_",
     lambda n: "void f<%s, int>(%s, int)" % (n, n)),
    # An empty pack last.
    (lambda m: "_Z" + m + "IJiJEEEvDpT_",
     lambda n: "void %s<int>(int)" % n),
    # An empty pack after the only element.
    (lambda m: "_Z1fIJ" + m + "JEEEvDpT_",
     lambda n: "void f<%s>(%s)" % (n, n)),
    # An empty pack after a template.
    (lambda m: "_Z1fIJ" + m + "IiEJEEEvDpT_",
     lambda n: "void f<%s<int> >(%s<int>)" % (n, n)),
]

which = sys.argv[1]
for name, text in FAMILIES:
    for k in range(1, 620):
        n = "A" * (k - 1) + "B"
        print(name(str(k) + n) if which == "names" else text(n))
