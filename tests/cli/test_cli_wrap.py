#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The installed sha1crypt command's way off SHA-1: wrap over password
files and --batch input, verify and verify --user reading wrapped and
$argon2id$ strings, and audit's count of what is left to migrate. The
$sha1$ strings come from Python's hmac (cli_common.expected); whether a
wrapped string verifies is asked of the command, and argon2_recipe checks
the strings themselves independently."""
import os
import tempfile
import unittest

import cli_common as c
from cli_common import expected, run

CHEAP = ["--memory", "8", "--passes", "1"]
HUGE = (b"$argon2id$v=19$m=4194304,t=3,p=1$c29tZXNhbHQ$"
        b"RdescudvJCsgt3ub+b+dWRWJTmaaJObG")


def shadow_line(name, field):
    return name + b":" + field + b":19000:0:99999:7:::\n"


class Wrap(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.users = [(b"u%d" % i, b"pw%d" % i, expected(b"pw%d" % i, 5 + i, b"salt%d" % i))
                      for i in range(12)]

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name, data):
        p = os.path.join(self.dir.name, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def verify_user(self, file, name, pw):
        return run(["verify", "--hash-file", file, "--user", name.decode(),
                    "--stdin"], pw + b"\n").returncode

    def test_shadow_file(self):
        # $sha1$ entries are wrapped, a lock kept before the wrapped one;
        # other schemes, locks alone and empty fields are left out.
        lines = [shadow_line(n, h) for n, _, h in self.users[:8]]
        lines.insert(2, shadow_line(b"root", b"$6$abc$def"))
        lines.insert(4, shadow_line(b"daemon", b"*"))
        lines.insert(5, shadow_line(b"nopw", b""))
        lines.append(shadow_line(b"locked", b"!" + self.users[8][2]))
        data = b"".join(lines)
        src = self.path("shadow", data)
        before = os.stat(src)
        r = run(["wrap", src, "--jobs", "3"] + CHEAP)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.splitlines()
        self.assertEqual([l.split(b":", 1)[0] for l in out],
                         [n for n, _, _ in self.users[:8]] + [b"locked"])
        self.assertTrue(all(l.split(b":", 1)[1].startswith(b"$sha1-argon2id$v=19$m=8,t=1,p=1,c=")
                            for l in out[:8]))
        self.assertTrue(out[8].startswith(b"locked:!$sha1-argon2id$"))
        # The input is never written to.
        with open(src, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(os.stat(src).st_mtime_ns, before.st_mtime_ns)
        # Every user still signs in with the old password, and only with it.
        wrapped = self.path("wrapped", r.stdout)
        for name, pw, _ in self.users[:8]:
            self.assertEqual(self.verify_user(wrapped, name, pw), 0, name)
            self.assertEqual(self.verify_user(wrapped, name, pw + b"x"), 1, name)
        # The batch form gives the same records for the same entries.
        batch = b"".join(n + b":" + h + b"\n" for n, _, h in self.users[:8])
        r2 = run(["wrap", "--batch"] + CHEAP, batch)
        self.assertEqual(r2.returncode, 0, r2.stderr)
        self.assertEqual([l.split(b":", 1)[0] for l in r2.stdout.splitlines()],
                         [n for n, _, _ in self.users[:8]])

        # audit counts what is left to migrate.
        mixed = self.path("mixed", r.stdout + shadow_line(b"old", self.users[9][2]))
        r = run(["audit", mixed])
        self.assertIn(b"migration: 1 $sha1$, 9 wrapped, 0 Argon2id (0 below its "
                      b"policy); 10 left to migrate\n", r.stdout)
        self.assertEqual(r.returncode, 1, r.stdout)  # the $sha1$ one is below policy

    def test_unwrappable_entries(self):
        # A digest no chain gives and a malformed hash are reported with
        # their lines and left out; the rest is written; status 3.
        good = self.users[0][2]
        bad_digest = bytearray(good)
        bad_digest[-4] = ord(b"z") if bad_digest[-4] != ord(b"z") else ord(b"y")
        data = (shadow_line(b"a", good) + shadow_line(b"b", bytes(bad_digest)) +
                shadow_line(b"c", b"$sha1$5$abc") + shadow_line(b"d", self.users[1][2]))
        r = run(["wrap", self.path("shadow", data)] + CHEAP)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertEqual([l.split(b":", 1)[0] for l in r.stdout.splitlines()], [b"a", b"d"])
        self.assertIn(b"line 2: b: not wrapped: the digest is one that no chain gives", r.stderr)
        self.assertIn(b"line 3: c: not wrapped: ", r.stderr)

    def test_failures_name_the_resume_line(self):
        data = b"".join(shadow_line(n, h) for n, _, h in self.users[:3])
        src = self.path("shadow", data)
        with open("/dev/full", "wb") as full:
            r = run(["wrap", src] + CHEAP, stdout=full)
        self.assertEqual(r.returncode, 4)
        self.assertIn(b"cannot write to standard output: No space left on device; "
                      b"stopped after 0 lines; resume from line 1\n", r.stderr)
        if c.EMULATOR:
            self.skipTest("no preload into an emulated program")
        env = dict(os.environ, LD_PRELOAD=c.ARGS.failing_getrandom,
                   ASAN_OPTIONS="verify_asan_link_order=0")
        r = run(["wrap", src] + CHEAP, env=env)
        self.assertEqual((r.returncode, r.stdout), (4, b""), r.stderr)
        self.assertIn(b"line 1: cannot wrap: the operating system's random source "
                      b"failed; stopped after 0 lines; resume from line 1\n", r.stderr)

    def test_usage(self):
        src = self.path("shadow", b"")
        for args, words in ((["wrap"], b"missing FILE"),
                            (["wrap", src, "--batch"], b"exclude each other"),
                            (["wrap", src, "--memory", "300000"], b"ceiling of 262144 KiB"),
                            (["wrap", src, "--passes", "0"], b"--passes")):
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(words, r.stderr)

    def test_verify_reads_every_kind(self):
        name, pw, h = self.users[0]
        r = run(["wrap", "--batch"] + CHEAP, name + b":" + h + b"\n")
        wrapped = r.stdout.split(b":", 1)[1].strip()
        for stored in (h, wrapped):
            f = self.path("hash", stored + b"\n")
            for guess, status in ((pw, 0), (pw + b"x", 1)):
                r = run(["verify", "--hash-file", f, "--stdin"], guess + b"\n")
                self.assertEqual(r.returncode, status, (stored, r.stderr))
        # A planted string is refused before the password is read.
        r = run(["verify", HUGE.decode()], b"")
        self.assertEqual(r.returncode, 3)
        self.assertIn(b"refusing the stored hash: the Argon2id memory of 4194304 KiB "
                      b"is above the ceiling of 262144 KiB", r.stderr)


if __name__ == "__main__":
    c.main()
