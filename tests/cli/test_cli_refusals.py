#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The shared table of refused and accepted strings
(tests/vectors/refusals.json) run through the installed command: every
stored row through verify (the password on standard input, the stored
string as the HASH argument, or by --hash-file where an argument cannot
carry it: a NUL byte), every setting row through hash --rounds and --salt
where the command can express it. Each refusal must give the exit status
that sha1crypt(1) documents for its kind and carry the row's sentence."""
import json
import os
import re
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
            for row in (r for r in self.rows if r["as"] == "stored"):
                s = row["s"].encode("utf-8", "surrogateescape")
                args = ["verify", "--max-rounds", str(row["max"])]
                if b"\0" in s:
                    path = os.path.join(d, "hash")
                    with open(path, "wb") as f:
                        f.write(s + b"\n")
                    args += ["--hash-file", path]
                else:
                    args.append(s)
                with self.subTest(row=row["name"],
                                  by="file" if b"\0" in s else "argument"):
                    r = run(args, self.password + b"\n")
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
