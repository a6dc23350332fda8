#!/bin/sh
# SPDX-License-Identifier: MIT
# The shared library exports exactly the symbols of its version script,
# each under the version node that lists it, and nothing else.
set -eu
lib=$1
map=$2
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@@*/@/' | sort)
# name@NODE for every name listed under "global:" in a node of the map.
want=$(awk '
    /^[A-Za-z0-9_.]+ *\{/ { node = $1; sub(/\{.*/, "", node); global = 0; next }
    /global:/ { global = 1; next }
    /local:/ { global = 0; next }
    /^\}/ { global = 0; next }
    global && /^ *[A-Za-z_][A-Za-z0-9_]* *; *$/ {
        name = $1; sub(/;.*/, "", name); print name "@" node
    }' "$map" | sort)
if [ -z "$want" ]; then
    echo "exports: no symbols read from $map"
    exit 1
fi
if [ "$got" != "$want" ]; then
    echo "exported symbols differ from the version script $map:"
    printf 'got:\n%s\nwant:\n%s\n' "$got" "$want"
    exit 1
fi
echo "exports: ok ($(printf '%s\n' "$want" | wc -l) symbols)"
