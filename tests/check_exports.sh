#!/bin/sh
# SPDX-License-Identifier: MIT
# The shared library exports the public C API and nothing else.
set -eu
lib=$1
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | grep -v '^SHA1CRYPT_' | sort)
want=$(printf '%s\n' __crypt_sha1 __crypt_sha1_iterations sha1crypt_gensalt \
    sha1crypt_hash_r sha1crypt_needs_rehash sha1crypt_parse sha1crypt_strerror \
    sha1crypt_verify sha1crypt_hash_length sha1crypt_verify_max \
    sha1crypt_canonical sha1crypt_hash_batch sha1crypt_verify_batch \
    sha1crypt_hash_progress sha1crypt_verify_progress sha1crypt_verify_batch_max \
    sha1crypt_hash_batch_progress sha1crypt_verify_batch_progress | sort)
if [ "$got" != "$want" ]; then
    echo "exported symbols differ from the public API:"
    printf 'got:\n%s\nwant:\n%s\n' "$got" "$want"
    exit 1
fi
echo "exports: ok"
