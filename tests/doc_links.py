#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every relative link of the given Markdown files resolves: the file or
folder it names exists, and an anchor (#...) names a heading of the page
it points into, as a Markdown renderer makes heading anchors (lower case,
punctuation dropped, blanks turned into hyphens, -1, -2, ... after a
repeated one). Links with a scheme (https:, mailto:) are not followed.
Links inside code, fenced or inline, are not links.

Usage: doc_links.py FILE.md...   (paths relative to the current folder)
Prints every link that does not resolve and exits 1 when there is one.
"""
import os
import re
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
INLINE_CODE = re.compile(r"(`+).*?\1")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(path):
    """(line number, text) of the lines outside fenced code blocks."""
    fenced = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = FENCE.match(line)
            if m:
                if fenced is None:
                    fenced = m.group(1)
                elif m.group(1) == fenced:
                    fenced = None
                continue
            if fenced is None and not line.startswith("    "):
                yield number, line.rstrip("\n")


def slug(title):
    text = re.sub(r"`([^`]*)`", r"\1", title)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link's text only
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


_anchors = {}


def anchors(path):
    if path not in _anchors:
        seen = {}
        found = set()
        for _, line in prose_lines(path):
            m = HEADING.match(line)
            if m is None:
                continue
            base = slug(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
        _anchors[path] = found
    return _anchors[path]


def check(path):
    problems = []
    folder = os.path.dirname(path)
    for number, line in prose_lines(path):
        for m in LINK.finditer(INLINE_CODE.sub("", line)):
            target = m.group(1)
            if not target or SCHEME.match(target):
                continue
            where, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(folder, where)) if where else path
            if not os.path.exists(dest):
                problems.append(f"{path}:{number}: {target}: no file {dest}")
                continue
            if anchor and dest.endswith(".md") and anchor not in anchors(dest):
                problems.append(f"{path}:{number}: {target}: no heading #{anchor} in {dest}")
    return problems


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    problems = []
    for path in sys.argv[1:]:
        problems += check(path)
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"doc links: every relative link of {len(sys.argv) - 1} files resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
