# SPDX-License-Identifier: MIT
"""Checks password <tab> $argon2id$ string lines with argon2-cffi, a second
Argon2 implementation: each string must verify its password and refuse
another.

    /usr/bin/python3 check_argon2id.py FILE
"""
import sys

import argon2


def main() -> None:
    ph = argon2.PasswordHasher()
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = [line.rstrip("\n").split("\t") for line in f]
    for pw, new in lines:
        ph.verify(new, pw)
        try:
            ph.verify(new, pw + "x")
        except argon2.exceptions.VerifyMismatchError:
            pass
        else:
            sys.exit(f"argon2-cffi verified a wrong password against {new}")
    print(f"verify_everywhere: argon2-cffi {argon2.__version__} verified {len(lines)} upgraded strings")


if __name__ == "__main__":
    main()
