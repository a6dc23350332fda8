#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The shared table of refused and accepted strings
(tests/vectors/refusals.json) run through the installed command: every
stored row through verify (the password on standard input, the stored
string as the HASH argument, or by --hash-file where an argument cannot
carry it: a NUL byte), every setting row through hash --rounds and --salt
where the command can express it. Each refusal must give the exit status
that sha1crypt(1) documents for its kind and carry the row's sentence.
verify reads wrapped and $argon2id$ strings too: the table's rows of those
("any") go through it as the stored ones do, under limits on address space
and CPU time that a planted string's Argon2id would break, had the command
begun it."""
import json
import os
import re
import resource
import subprocess
import tempfile
import unittest

import cli_common as c
from cli_common import expected, run

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                     "vectors", "refusals.json")

# The exit statuses of sha1crypt(1) for the C statuses of the table: a
# refused string (SHA1CRYPT_EINVAL) and a count above the ceiling
# (SHA1CRYPT_ELIMIT) both give 3. A setting is given to hash as option
# values, which are refused as usage errors, 2.
STORED_EXIT = {0: 0, 1: 1, -1: 3, -4: 3}
SETTING_REFUSED = 2

# Limits for the rows of wrapped and $argon2id$ strings: 1 GiB of address
# space, far below the 4 GiB a planted string asks for, so that allocating
# it fails (in other words than the row's); and 10 s of CPU, far below the
# minutes that thousands of passes take.
ANY_ADDRESS_SPACE = 1 << 30
ANY_CPU_SECONDS = 10


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (ANY_ADDRESS_SPACE,) * 2)
    resource.setrlimit(resource.RLIMIT_CPU, (ANY_CPU_SECONDS,) * 2)


def why_unlimited():
    """Why the limits cannot be set on the command, or None."""
    if c.EMULATOR:
        return "the emulator reserves more address space than the limit"
    try:
        with open(os.path.join(c.ARGS.build_dir, "CMakeCache.txt")) as f:
            if re.search(r"^SHA1CRYPT_SANITIZE:\w+=\S", f.read(), re.M):
                return "a sanitizer reserves more address space than the limit"
    except OSError:
        pass
    return None


def setting_options(s):
    """The hash options that give setting s, or (None, why not)."""
    m = re.fullmatch(r"\$sha1\$([1-9][0-9]*)\$([^$]*)\$?", s)
    if m:
        return ["--rounds", m.group(1), "--salt", m.group(2)], None
    if "$" not in s:
        return ["--salt", s], None  # a bare salt: the count is drawn
    return None, ("hash takes a count and a salt as options, not a setting "
                  "string, so it cannot be given this one")


class Table(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(TABLE, encoding="utf-8") as f:
            table = json.load(f)
        cls.password = table["password"].encode()
        cls.rows = table["rows"]

    def check_refusal(self, r, row, code):
        self.assertEqual((r.returncode, r.stdout), (code, b""), r.stderr)
        self.assertIn(row["why"].encode(), r.stderr)

    def test_stored_rows_through_verify(self):
        with tempfile.TemporaryDirectory() as d:
            for row in (r for r in self.rows if r["as"] in ("stored", "any")):
                s = row["s"].encode("utf-8", "surrogateescape")
                args = ["verify", "--max-rounds", str(row["max"])]
                if b"\0" in s:
                    path = os.path.join(d, "hash")
                    with open(path, "wb") as f:
                        f.write(s + b"\n")
                    args += ["--hash-file", path]
                else:
                    args.append(s)
                kw = {}
                if row["as"] == "any":
                    why_not = why_unlimited()
                    if why_not is None:
                        kw["preexec_fn"] = limited
                    else:
                        print("%r runs without limits: %s" % (row["name"], why_not))
                with self.subTest(row=row["name"],
                                  by="file" if b"\0" in s else "argument"):
                    r = run(args, self.password + b"\n", **kw)
                    code = STORED_EXIT[row["status"]]
                    if row["status"] in (0, 1):
                        self.assertEqual((r.returncode, r.stdout), (code, b""),
                                         r.stderr)
                        self.assertEqual(code == 0, row["match"])
                    else:
                        self.check_refusal(r, row, code)

    def test_setting_rows_through_hash(self):
        for row in (r for r in self.rows if r["as"] == "setting"):
            opts, why_not = setting_options(row["s"])
            with self.subTest(row=row["name"]):
                if opts is None:
                    print("skipped %r: %s" % (row["name"], why_not))
                    continue
                r = run(["hash", "-q"] + opts, self.password + b"\n")
                if row["status"] != 0:
                    self.check_refusal(r, row, SETTING_REFUSED)
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                count, salt = int(opts[1]), opts[3].encode()
                self.assertEqual(r.stdout, expected(self.password, count,
                                                    salt) + b"\n")


if __name__ == "__main__":
    c.main()
