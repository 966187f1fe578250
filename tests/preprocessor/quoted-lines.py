"""Writes the sources of quoted-lines.test into FOLDER: the same text twice,
as FOLDER/lent/NAME and FOLDER/read/NAME, differing only in their first
line.  In lent/ nothing is rewritten before the first warning, so the
source-line cache takes the preprocessor's copy of the text; in read/ the
first line is a splice, rewritten at once, so the cache reads the file.
Every later line is the same, so the messages must be the same."""
import os
import sys

folder = sys.argv[1]

# Each body is bytes: the lines after the first.  Warnings quote lines the
# line reader rewrites (splices, trigraphs, CR line ends), before and after
# being rewritten, and lines between them.
body = (
    b"#warning first\n"
    b"int plain_1;\n"
    b"#warning one \\\n"
    b"two\n"
    b"#define SPLICED(a) \\\n"
    b"  (a + \\\n"
    b"   1)\n"
    b"int s = SPLICED(undefined_name);\n"
    b"#warning after the macro\n"
    b"#warning spaced \\  \n"
    b"tail\n"
    b"int crlf_line;\r\n"
    b"#warning crlf\r\n"
    b"#warning trigraph ??= here ??/\n"
    b"continued\n"
    b"/* a comment \\\n"
    b"   over lines */ #warning after comment\n"
    b"int lone_cr; \r#warning lone cr\n"
    b"#warning last \\"
)
cases = {
    "splices.c": body,
    "bom.c": b"\xef\xbb\xbf" + body,
    "header.c": b'#include "h.h"\n#include "h.h"\n#warning main after header\n' + body,
}
header = b"#warning in header\nint h_\\\nvar;\n#warning header again \\\nend\n"

for sub, first in (("lent", b"int first_line;\n"), ("read", b"int first_\\\nline;\n")):
    os.makedirs(os.path.join(folder, sub), exist_ok=True)
    for name, text in cases.items():
        # The splice joins the first two physical lines, so both variants
        # keep the same line numbers below.
        pad = b"" if sub == "read" else b"\n"
        with open(os.path.join(folder, sub, name), "wb") as f:
            f.write(first + pad + text)
    with open(os.path.join(folder, sub, "h.h"), "wb") as f:
        f.write(first + (b"" if sub == "read" else b"\n") + header)
