#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python lines of docs/encoding.md that reproduce a hash string, run as
a reader would run them: their output must be the known vector they print, their
function must give every prefixed vector of tests/vectors/scheme_vectors.inc
(computed independently with hmac), the library must verify each of those
strings (bench/verify_loop recomputes the whole string and compares), and
their encoding of the digest of bytes 1 to 20 must be the page's worked
example.

Usage: doc_encoding.py ENCODING_MD SCHEME_VECTORS VERIFY_LOOP [EMULATOR...]
(a cross build's emulator runs verify_loop)
"""
import codecs
import re
import subprocess
import sys

# The digest of bytes 1 to 20, encoded: worked out by hand from the group
# order, the byte order in each group and the six-bit order.
EXAMPLE = "16E.4I./7Uk/AgU0DsE1G2/2/El2"


def snippet(page):
    text = open(page, encoding="utf-8").read()
    code = re.search(r"^```python\n(.*?)^```", text, re.S | re.M)
    if code is None:
        sys.exit(f"{page}: no Python block")
    return text, code.group(1)


def c_string(s):
    """The bytes of a C string literal's contents (octal and simple escapes)."""
    return codecs.decode(s, "unicode_escape").encode("latin-1")


def vectors(path):
    """(password, salt, count, expected) for every row whose setting is
    $sha1$<count>$<salt>[$] with the count written as hashing writes it."""
    lit = r'"((?:[^"\\]|\\.)*)"'
    row = re.compile(r"^\{%s, %s, (?:%s|nullptr)\},$" % (lit, lit, lit))
    for line in open(path, encoding="ascii"):
        m = row.match(line.strip())
        if m is None or m.group(3) is None:
            continue
        pw, setting, want = (c_string(g) for g in m.groups())
        s = re.fullmatch(rb"\$sha1\$(0|[1-9][0-9]*)\$([^$]*)\$?", setting)
        if s is not None and int(s.group(1)) <= 100000:
            yield pw, s.group(2), int(s.group(1)), want


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    page, vector_file = sys.argv[1:3]
    verify_loop = sys.argv[4:] + [sys.argv[3]]
    text, code = snippet(page)
    failures = []

    out = subprocess.run([sys.executable, "-c", code], capture_output=True, check=True)
    printed = out.stdout.decode().strip()
    rows = list(vectors(vector_file))
    if len(rows) < 5:
        sys.exit(f"{vector_file}: only {len(rows)} usable vectors read")
    known = {(pw, salt, count): want for pw, salt, count, want in rows}
    if printed.encode() != known.get((b"password", b"abcd", 24680)):
        failures.append(f"the page's lines print {printed!r}, not the known vector")

    space = {}
    exec(compile(code.replace("\nprint(", "\n_ = ("), page, "exec"), space)
    for pw, salt, count, want in rows:
        got = space["sha1crypt"](pw, salt, count)
        if got != want:
            failures.append(f"{pw!r}, {salt!r}, {count}: {got!r}, not {want!r}")
        # verify_loop exits 0 only when the library recomputes want exactly.
        rc = subprocess.run(verify_loop + [pw, want, b"1"], capture_output=True)
        if rc.returncode != 0:
            failures.append(f"the library does not give {want!r}: {rc.stderr.decode().strip()}")

    # The encoding alone: an HMAC whose digest is bytes 1 to 20.
    class fixed:
        @staticmethod
        def new(*_):
            return fixed

        @staticmethod
        def digest():
            return bytes(range(1, 21))

    space["hmac"] = fixed
    encoded = space["sha1crypt"](b"", b"s", 1).decode().rsplit("$", 1)[1]
    if encoded != EXAMPLE:
        failures.append(f"the digest of bytes 1 to 20 is encoded {encoded!r}, not {EXAMPLE!r}")
    if EXAMPLE not in text:
        failures.append(f"the page's worked example is not {EXAMPLE!r}")

    for f in failures:
        print(f)
    if failures:
        return 1
    print(f"{page}: {len(rows)} vectors and the worked example agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
