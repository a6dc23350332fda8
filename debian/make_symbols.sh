#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes libsha1crypt1's symbols file from the linker's version script,
# lib/libsha1crypt.map: every global symbol under its version node, whose
# name gives the first release that had it (SHA1CRYPT_1 is 1.0.0,
# SHA1CRYPT_1.2 is 1.2.0). Programs built against the library then depend
# on the release that has every symbol they use.
#
#   debian/make_symbols.sh            print the symbols file
#   debian/make_symbols.sh --check    fail unless the file in debian/ is it
set -eu
cd "$(dirname "$0")/.."
symbols=debian/libsha1crypt1.symbols

generate() {
    printf 'libsha1crypt.so.1 libsha1crypt1 #MINVER#\n'
    printf '* Build-Depends-Package: libsha1crypt-dev\n'
    # Comments stripped, a node opens with "NAME {", its globals follow
    # "global:" up to "local:" or the closing brace.
    sed -e 's|/\*.*\*/||g' -e 's|#.*||' lib/libsha1crypt.map | awk '
        function release(node,    v, n) {
            v = node
            sub(/^SHA1CRYPT_/, "", v)
            n = split(v, part, ".")
            return part[1] "." (n > 1 ? part[2] : 0) ".0"
        }
        /^[ \t]*SHA1CRYPT_[0-9.]+[ \t]*\{/ {
            node = $1
            sub(/\{.*/, "", node)
            if (node !~ /^SHA1CRYPT_[0-9]+(\.[0-9]+)?$/) {
                print "make_symbols.sh: version node " node " is not SHA1CRYPT_X or SHA1CRYPT_X.Y" > "/dev/stderr"
                exit 1
            }
            print node "@" node " " release(node)
            scope = ""
            next
        }
        /^[ \t]*global:/ { scope = "global"; next }
        /^[ \t]*local:/ { scope = "local"; next }
        /^[ \t]*\}/ { node = ""; scope = ""; next }
        node != "" && scope == "global" && /[A-Za-z_]/ {
            sym = $1
            sub(/;.*/, "", sym)
            if (sym ~ /[*?]/) {
                print "make_symbols.sh: wildcard " sym " in " node ": name each symbol" > "/dev/stderr"
                exit 1
            }
            print sym "@" node " " release(node)
        }' | LC_ALL=C sort | sed 's/^/ /'
}

case "${1-}" in
"")
    generate
    ;;
--check)
    expected=$(generate)
    if [ "$expected" != "$(cat "$symbols")" ]; then
        echo "$symbols does not match lib/libsha1crypt.map; write it anew with" >&2
        echo "    debian/make_symbols.sh >$symbols" >&2
        printf '%s\n' "$expected" | diff -u "$symbols" - >&2 || true
        exit 1
    fi
    ;;
*)
    echo "usage: debian/make_symbols.sh [--check]" >&2
    exit 2
    ;;
esac
