# Lists the files of a tree: relative path, kind and mode.
import os, stat, sys
root = sys.argv[1]
for d, dirs, files in os.walk(root):
    dirs.sort()
    for f in sorted(files):
        p = os.path.join(d, f)
        st = os.lstat(p)
        kind = "regular" if stat.S_ISREG(st.st_mode) else "link" if stat.S_ISLNK(st.st_mode) else "other"
        rel = os.path.relpath(p, root)
        if not rel.startswith("."):
            print(rel, kind, "%o" % stat.S_IMODE(st.st_mode))
