#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Argon2id strings checked independently, with Python's hmac and
hashlib and argon2-cffi:

- docs/argon2.md's Python lines, run as a reader would run them, accept
  the doc's worked example (itself recomputed here from its inputs) and
  the wrapped strings that the library and `sha1crypt wrap` make of $sha1$
  strings computed here, and refuse a wrong password;
- the $argon2id$ strings of sha1crypt_verify_and_upgrade verify with
  argon2-cffi's PasswordHasher;
- the library refuses a planted $argon2id$ string of 4 GiB before
  computing anything.

Usage: argon2_recipe.py DOC ARGON2_STRINGS SHA1CRYPT [EMULATOR...]
"""
import base64
import hashlib
import hmac
import re
import subprocess
import sys

import argon2
from argon2.low_level import Type, hash_secret_raw

ALPHABET = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def recipe(doc):
    text = open(doc, encoding="utf-8").read()
    m = re.search(r"^### Checking a wrapped string in Python\n(.*?)^#", text, re.S | re.M)
    if m is None:
        sys.exit(f"{doc}: no section 'Checking a wrapped string in Python'")
    code = re.search(r"^```python\n(.*?)^```", m.group(1), re.S | re.M)
    if code is None:
        sys.exit(f"{doc}: no Python block in that section")
    scope = {}
    exec(code.group(1), scope)
    example = re.search(r"^```\n(\$sha1-argon2id\$\S+)\n```", text, re.M)
    if example is None:
        sys.exit(f"{doc}: no worked example")
    return scope["verify_wrapped"], example.group(1)


def chain(pw, count, salt):
    md = hmac.new(pw, salt + b"$sha1$" + str(count).encode(), hashlib.sha1).digest()
    for _ in range(count - 1):
        md = hmac.new(pw, md, hashlib.sha1).digest()
    return md


def sha1_string(pw, count, salt):
    """A $sha1$ hash string, encoded as the scheme encodes it."""
    md = chain(pw, count, salt)
    out = ""
    for g in ((0, 1, 2), (3, 4, 5), (6, 7, 8), (9, 10, 11), (12, 13, 14), (15, 16, 17), (18, 19, 0)):
        v = md[g[0]] << 16 | md[g[1]] << 8 | md[g[2]]
        for _ in range(4):
            out += ALPHABET[v & 63]
            v >>= 6
    return b"$sha1$%d$%s$%s" % (count, salt, out.encode())


def b64(b):
    return base64.b64encode(b).decode().rstrip("=")


def main():
    doc, tool, cli, *emulator = sys.argv[1:]
    verify_wrapped, example = recipe(doc)
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    # The worked example, from its inputs: the digest of "password" under
    # count 24680 and salt "saltsalt", Argon2id with the salt of bytes 0 to 15.
    tag = hash_secret_raw(chain(b"password", 24680, b"saltsalt"), bytes(range(16)),
                          time_cost=2, memory_cost=19456, parallelism=1,
                          hash_len=32, type=Type.ID, version=19)
    want = "$sha1-argon2id$v=19$m=19456,t=2,p=1,c=24680,s=%s$%s$%s" % (
        b64(b"saltsalt"), b64(bytes(range(16))), b64(tag))
    check(example == want, f"the doc's example is not {want}")
    check(verify_wrapped(b"password", example), "the recipe refuses the example")
    check(not verify_wrapped(b"Password", example), "the recipe accepts a wrong password")

    def run(*args, stdin=None):
        return subprocess.run([*emulator, *args], input=stdin, capture_output=True)

    r = run(tool, "verify", "password", example)
    check(r.stdout.startswith(b"0 0 "), f"the library does not verify the example: {r.stdout!r}")

    # $sha1$ strings of odd salts (bytes a PHC field may not hold, high
    # bytes, the longest stored salt) and counts 0, 1 and more.
    rows = [(b"pass word", 0, b"abcd"), (b"pw", 1, b"x"), (b"\xc3\xa9t\xc3\xa9", 5, b"a:b=c,d e\xff\x80+/"),
            (b"password", 24680, b"saltsalt"), (b"", 3, b"0123456789" * 6 + b"abcd")]
    for pw, count, salt in rows:
        stored = sha1_string(pw, count, salt)
        r = run(tool, "wrap", stored)
        check(r.returncode == 0, f"wrap {stored!r}: {r.stdout!r}")
        wrapped = r.stdout.decode().strip()
        check(verify_wrapped(pw, wrapped), f"the recipe refuses the library's {wrapped}")
        check(not verify_wrapped(pw + b"!", wrapped), f"the recipe accepts a wrong password for {wrapped}")
        # verify_and_upgrade's strings, from the $sha1$ and the wrapped one,
        # checked by argon2-cffi.
        for s in (stored, wrapped.encode()):
            r = run(tool, "upgrade", pw, s)
            new = r.stdout.decode().strip()
            check(r.returncode == 0 and new.startswith("$argon2id$v=19$m=19456,t=2,p=1$"),
                  f"upgrade of {s!r}: {r.stdout!r}")
            try:
                check(argon2.PasswordHasher().verify(new, pw), f"argon2-cffi refuses {new}")
            except argon2.exceptions.VerificationError as e:
                failures.append(f"argon2-cffi refuses {new}: {e}")
            try:
                argon2.PasswordHasher().verify(new, pw + b"!")
                failures.append(f"argon2-cffi accepts a wrong password for {new}")
            except argon2.exceptions.VerifyMismatchError:
                pass

    # The command's strings, from a name:hash batch.
    names = [b"u%d" % i for i in range(len(rows))]
    batch = b"".join(n + b":" + sha1_string(pw, count, salt) + b"\n"
                     for n, (pw, count, salt) in zip(names, rows) if b":" not in salt)
    r = run(cli, "wrap", "--batch", "--jobs", "2", stdin=batch)
    check(r.returncode == 0, f"sha1crypt wrap --batch: {r.stderr!r}")
    got = dict(line.split(b":", 1) for line in r.stdout.splitlines())
    for n, (pw, count, salt) in zip(names, rows):
        if b":" in salt:
            continue
        check(verify_wrapped(pw, got.get(n, b"").decode()), f"the recipe refuses the command's string for {n!r}")

    # A planted string asking for 4 GiB: refused, in the library's words.
    r = run(tool, "verify", "password",
            "$argon2id$v=19$m=4194304,t=3,p=1$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG")
    check(r.stdout.startswith(b"-4 41 the Argon2id memory of 4194304 KiB is above the ceiling"),
          f"the planted string: {r.stdout!r}")

    for f in failures:
        print(f"argon2_recipe: {f}")
    if failures:
        sys.exit(1)
    print(f"argon2_recipe: ok ({len(rows)} strings, the example, the planted string)")


main()
