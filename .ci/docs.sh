#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documentation: every relative link and anchor of README.md and
# docs/*.md resolves (tests/doc_links.py), and every manual page renders
# without a warning from groff, and from man where it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in python3 groff-base; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

shopt -s nullglob
status=0
python3 tests/doc_links.py README.md docs/*.md || status=1
for page in man/*.[0-9]; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 || true)
    if command -v man >/dev/null 2>&1; then
        warnings+=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    fi
    if [ -n "$warnings" ]; then
        printf '%s: warnings:\n%s\n' "$page" "$warnings"
        status=1
    fi
done
[ "$status" = 0 ] && echo "docs: links resolve, manual pages render without warnings"
exit "$status"
