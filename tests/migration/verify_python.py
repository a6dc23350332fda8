# SPDX-License-Identifier: MIT
"""Verifies every password <tab> wrapped string row with sha1crypt.verify_many,
the rows split over a few threads (each batch releases the GIL), then a few
wrong passwords, which must fail, and verify_and_upgrade on the first rows:
their password <tab> $argon2id$ string lines go to OUT.

    python verify_python.py ROWS THREADS WRONG UPGRADES OUT
"""
import concurrent.futures
import sys
import time

import sha1crypt


def main() -> None:
    rows_path, threads, wrong, upgrades, out = sys.argv[1], *map(int, sys.argv[2:5]), sys.argv[5]
    with open(rows_path, encoding="utf-8") as f:
        rows = [tuple(line.rstrip("\n").split("\t")) for line in f]
    who = f"python {sys.version.split()[0]} ({sys.executable})"
    start = time.perf_counter()
    parts = [rows[k::threads] for k in range(threads)]
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        answers = list(pool.map(sha1crypt.verify_many, parts))
    took = time.perf_counter() - start
    missed = sum(a.count(False) for a in answers)
    if missed or sum(map(len, answers)) != len(rows):
        sys.exit(f"{who}: {missed} of {len(rows)} wrapped strings did not verify")
    print(f"verify_everywhere: {who}: {len(rows)} wrapped strings verified in {took:.2f} s "
          f"on {threads} threads")

    tries = [(pw + "x", h) for pw, h in rows[:wrong]] + [("", h) for _, h in rows[:wrong]]
    if any(sha1crypt.verify_many(tries)):
        sys.exit(f"{who}: a wrong password verified")
    with open(out, "w", encoding="utf-8") as f:
        for pw, h in rows[:upgrades]:
            ok, new = sha1crypt.verify_and_upgrade(pw, h)
            if not ok or new is None or not new.startswith("$argon2id$"):
                sys.exit(f"{who}: verify_and_upgrade gave {ok}, {new!r}")
            if sha1crypt.verify_and_upgrade(pw + "x", h) != (False, None):
                sys.exit(f"{who}: verify_and_upgrade took a wrong password")
            f.write(f"{pw}\t{new}\n")
    print(f"verify_everywhere: {who}: {2 * wrong} wrong passwords refused, {upgrades} upgraded")


if __name__ == "__main__":
    main()
