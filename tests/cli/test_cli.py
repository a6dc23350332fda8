#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of the sha1crypt command as installed (cli_common installs the
build tree into a temporary prefix): help, hash, verify, info, password
input from streams, descriptors and files, exit statuses.

Expected hash strings come from make_scheme_vectors.crypt_sha1, which
computes them with Python's hmac module, independently of the library;
hashes at the default count, too slow there, are checked with verify."""
import codecs
import json
import os
import re
import resource
import subprocess
import tempfile
import time
import unittest

import cli_common as c
from cli_common import DEFAULT_COUNTS, HASH_RE, expected, run
from make_scheme_vectors import crypt_sha1

COMMANDS = ("hash", "verify", "info", "calibrate", "audit")
# A few options each command alone takes.
OWN_OPTIONS = {
    "hash": ["--rounds", "--rounds-hint", "--time", "--salt", "--salt-size",
             "--allow-empty", "--batch", "--jobs", "--password-fd",
             "--password-file", "--stdin", "--quiet"],
    "verify": ["--hash-file", "--max-rounds", "--no-max-rounds", "--quiet",
               "--password-fd", "--password-file", "--stdin", "--user"],
    "info": ["--hash-file", "--min-rounds", "--min-salt-size"],
    "calibrate": ["--time"],
    "audit": ["--min-rounds", "--min-salt-size", "--json"],
}

STORED_PW = b"hunter2 stored"
STORED = expected(STORED_PW, 1000, b"salty").decode()
DIGEST = "A" * 28
# The library's sentences for counts that hashing never writes, by fault.
SIGNED = b"the count has a sign, which hashing never writes, so no " \
         b"password can match it"
ZEROS = b"the count has leading zeros, which hashing never writes, so " \
        b"no password can match it"
HUGE = b"the count is above 4294967295, the largest there is, so no " \
       b"password can match it"


class Install(unittest.TestCase):
    def test_binary_man_page_and_completion_installed(self):
        self.assertTrue(os.access(c.BIN, os.X_OK))
        share = os.path.join(c.PREFIX.name, "share")
        with open(os.path.join(share, "man", "man1", "sha1crypt.1"),
                  "rb") as f:
            self.assertIn(b"\n.TH SHA1CRYPT 1 ", f.read())

    def complete(self, words, cwd=None):
        """COMPREPLY of the installed completion for words, the last one
        being completed, as bash itself computes it."""
        completion = os.path.join(c.PREFIX.name, "share", "bash-completion",
                                  "completions", "sha1crypt")
        script = ('source "$1"; shift; COMP_WORDS=(sha1crypt "$@"); '
                  'COMP_CWORD=$#; _sha1crypt; printf "%s\\n" "${COMPREPLY[@]}"')
        r = subprocess.run(["bash", "--norc", "-c", script, "x", completion]
                           + words, stdout=subprocess.PIPE, cwd=cwd,
                           check=True)
        return [w for w in r.stdout.decode().split("\n") if w]

    def test_completion(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ("my file.txt", "plain"):
                open(os.path.join(d, name), "w").close()
            os.mkdir(os.path.join(d, "a dir"))
            # (words, offered, not offered): commands, each command's own
            # options, short ones too, and file names whole, directories
            # ending in '/'.
            for words, want, unwanted in (
                    (["ca"], ["calibrate"], ["hash"]),
                    (["-"], ["--help", "-h", "--version", "-V"], []),
                    (["verify", "--max"], ["--max-rounds"], ["--min-rounds"]),
                    (["hash", "--sa"], ["--salt", "--salt-size"],
                     ["--max-rounds"]),
                    (["hash", "-"], ["-j", "-q", "-h", "--quiet"], ["-V"]),
                    (["verify", "-"], ["-q", "-h"], ["-j"]),
                    (["help", "he"], ["help"], ["hash"]),
                    (["audit", "my"], ["my file.txt"], ["my", "file.txt"]),
                    (["audit", "a"], ["a dir/"], ["a", "dir"]),
                    (["audit", ""], ["my file.txt", "plain", "a dir/"], []),
                    (["verify", "--hash-file", "a"], ["a dir/"], []),
                    (["hash", "--password-file", "m"], ["my file.txt"], []),
                    (["hash", "--rounds", ""], [], ["plain"])):
                with self.subTest(words=words):
                    got = self.complete(words, cwd=d)
                    for w in want:
                        self.assertIn(w, got)
                    for w in unwanted:
                        self.assertNotIn(w, got)

    def test_completion_offers_every_option_of_each_command(self):
        for cmd, opts in OWN_OPTIONS.items():
            with self.subTest(cmd=cmd):
                got = self.complete([cmd, "--"])
                self.assertEqual(sorted(set(opts) - set(got)), [])

    def test_version(self):
        for flag in ("--version", "-V"):
            r = run([flag])
            self.assertEqual((r.returncode, r.stdout),
                             (0, b"sha1crypt %s\n" % c.ARGS.version.encode()))


class Help(unittest.TestCase):
    def test_overall_help_lists_every_command_and_its_options(self):
        for args in (["--help"], ["-h"], ["help"], ["help", "help"]):
            r = run(args)
            self.assertEqual(r.returncode, 0, args)
            out = r.stdout.decode()
            for cmd, opts in OWN_OPTIONS.items():
                self.assertIn("\n  %s " % cmd, out)
                for o in opts:
                    self.assertIn(o, out)

    def test_each_command_has_its_own_help(self):
        for cmd in COMMANDS:
            others = {o for k, v in OWN_OPTIONS.items() if k != cmd
                      for o in v} - set(OWN_OPTIONS[cmd])
            for args in (["help", cmd], [cmd, "--help"], [cmd, "-h"]):
                with self.subTest(args=args):
                    r = run(args, subprocess.DEVNULL)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    out = r.stdout.decode()
                    self.assertTrue(out.startswith("Usage: sha1crypt %s" % cmd))
                    for o in OWN_OPTIONS[cmd]:
                        self.assertRegex(out, r"\n  (-\w, )?%s\b" % o)
                    for o in others:
                        self.assertNotIn(o + " ", out)

    def test_defaults_stated_are_the_headers(self):
        # Read from the header, so that a default changed there and retyped
        # in a help text shows here.
        header = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "..", "..", "include", "sha1crypt.h")
        with open(header) as f:
            text = f.read()

        def value(name):
            m = re.search(r"#define %s (\d+)u?\b" % name, text)
            return int(m.group(1))
        count = value("SHA1CRYPT_COUNT_DEFAULT")
        for cmd, stated in (
                ("hash", [count, count - count // 4 + 1,
                          value("SHA1CRYPT_COUNT_ADVISED_MIN"),
                          value("SHA1CRYPT_SALT_MAX"),
                          value("SHA1CRYPT_SALT_DEFAULT"),
                          value("SHA1CRYPT_HASH_MAX"),
                          value("SHA1CRYPT_HINT_MIN")]),
                ("verify", [value("SHA1CRYPT_VERIFY_MAX_DEFAULT")]),
                ("info", [value("SHA1CRYPT_VERIFY_MAX_DEFAULT"),
                          value("SHA1CRYPT_STORED_SALT_MAX"),
                          count - count // 4 + 1]),
                ("audit", [value("SHA1CRYPT_VERIFY_MAX_DEFAULT")])):
            out = run(["help", cmd]).stdout.decode()
            for n in stated:
                with self.subTest(cmd=cmd, n=n):
                    self.assertRegex(out, r"\b%d\b" % n)

    def test_help_of_an_unknown_command(self):
        r = run(["help", "frob"])
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertIn(b"unknown command 'frob'", r.stderr)


class Hash(unittest.TestCase):
    def test_known_answers_with_fixed_salt_and_rounds(self):
        # (stdin, password it must read, rounds, salt)
        cases = [
            (b"correct horse\n", b"correct horse", 1000, b"abcd"),
            (b"pw\r\n", b"pw", 5, b"x"),
            (b"pw", b"pw", 5, b"x"),                 # no final newline
            (b"pw\r", b"pw\r", 5, b"x"),             # a lone \r stays
            (b"pw\r\r\n", b"pw\r", 5, b"x"),         # only one \r goes
            (b"  spaced \t\n", b"  spaced \t", 2, b"./09AZaz"),
            (b"first\nsecond\n", b"first", 3, b"two"),
            (b"\xff\xfe\x80 high\n", b"\xff\xfe\x80 high", 4, b"bytes"),
            (b"pw\n", b"pw", 3, b"s" * 60),          # 97 characters
            (b"pw\n", b"pw", 10, b"s" * 59),         # 97 characters
            (b"pw\n", b"pw", 1, b"r1"), (b"pw\n", b"pw", 2, b"r2"),
            (b"k" * 65 + b"\n", b"k" * 65, 7, b"block"),
            (b"pw\n", b"pw", 100000, b"big"),
        ]
        for stdin, pw, rounds, salt in cases:
            with self.subTest(stdin=stdin[:20], rounds=rounds, salt=salt):
                r = run(["hash", "--rounds", str(rounds), "--salt",
                         salt.decode(), "--stdin", "--quiet"], stdin)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected(pw, rounds, salt) + b"\n")
                self.assertEqual(r.stderr, b"")

    def test_empty_password_only_when_allowed(self):
        r = run(["hash", "--rounds", "1", "--salt", "empty"], b"\n")
        self.assertEqual((r.returncode, r.stdout), (3, b""))
        self.assertIn(b"--allow-empty", r.stderr)
        r = run(["hash", "--rounds", "1", "--salt", "empty", "--allow-empty"],
                b"\n")
        self.assertEqual((r.returncode, r.stdout),
                         (0, expected(b"", 1, b"empty") + b"\n"))

    def test_option_spellings(self):
        want = expected(b"pw", 9, b"eq") + b"\n"
        for args in (["--rounds=9", "--salt=eq"],
                     ["--salt", "eq", "--rounds", "9"],
                     ["--rounds", "1", "--rounds", "9", "--salt", "eq"],
                     ["--rounds", "009", "--salt", "eq"]):
            with self.subTest(args=args):
                r = run(["hash"] + args, b"pw\n")
                self.assertEqual((r.returncode, r.stdout), (0, want))

    def test_password_size_limit(self):
        limit = 64 * 1024 * 1024
        pw = bytes(range(1, 256)) * (limit // 255 + 1)
        pw = pw.replace(b"\n", b"-")[:limit]
        r = run(["hash", "--rounds", "2", "--salt", "long"], pw + b"\r\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, expected(pw, 2, b"long") + b"\n")
        r = run(["hash", "--rounds", "2", "--salt", "long"], pw + b"x\n")
        self.assertEqual((r.returncode, r.stdout), (3, b""))
        self.assertIn(b"longer than 67108864 bytes", r.stderr)

    def test_endless_input_refused_before_memory_grows(self):
        # A line that never ends: refused once past the limit, with the
        # process no larger than about one limit's worth of buffer.
        feeder = subprocess.Popen(["sh", "-c", "tr '\\0' a < /dev/zero"],
                                  stdout=subprocess.PIPE)
        try:
            p = subprocess.Popen(c.EMULATOR + [c.BIN, "hash", "--rounds", "2",
                                               "--salt", "long"],
                                 stdin=feeder.stdout, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            feeder.stdout.close()
            out, err = p.communicate(timeout=c.TIMEOUT)
        finally:
            feeder.kill()
            feeder.wait()
        self.assertEqual((p.returncode, out), (3, b""), err)
        self.assertIn(b"longer than 67108864 bytes", err)
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        self.assertLess(peak_kib, 400 * 1024)

    def test_new_settings_from_the_os(self):
        seen = set()
        # (options, salt size, counts, checked by Python's reference)
        for args, salt_len, counts, by_reference in (
                ([], 8, DEFAULT_COUNTS, False),
                (["--salt-size", "54"], 54, DEFAULT_COUNTS, False),
                (["--salt", "given"], 5, DEFAULT_COUNTS, False),
                (["--salt-size", "1", "--rounds-hint", "100"], 1,
                 range(76, 101), True),
                (["--rounds-hint", "4", "--salt-size", "60"], 60,
                 range(4, 5), True),
                (["--rounds", "7", "--salt-size", "60"], 60, [7], True)):
            with self.subTest(args=args):
                r = run(["hash"] + args, b"round trip\n")
                self.assertEqual(r.returncode, 0, r.stderr)
                h = r.stdout.rstrip(b"\n")
                m = HASH_RE.match(h)
                self.assertIsNotNone(m, h)
                self.assertIn(int(m.group(1)), counts)
                self.assertEqual(len(m.group(2)), salt_len)
                if args[:1] == ["--salt"]:
                    self.assertEqual(m.group(2), b"given")
                if by_reference:
                    self.assertEqual(h, expected(b"round trip",
                                                 int(m.group(1)), m.group(2)))
                else:
                    self.assertEqual(run(["verify", h.decode()],
                                         b"round trip\n").returncode, 0)
                    self.assertEqual(run(["verify", h.decode()],
                                         b"round trip.\n").returncode, 1)
                seen.add(h)
        self.assertEqual(len(seen), 6)  # every hash got its own salt

    def test_a_count_below_the_advised_floor_is_warned_of(self):
        # 250000 is the least count SECURITY.md advises. A hint draws down
        # to less than a quarter below it: 333330 draws from 249999,
        # 333331 from 250000. The hash is made all the same.
        low = b"sha1crypt: warning: the count %d is below 250000"
        hint = (b"sha1crypt: warning: --rounds-hint 333330 draws counts from "
                b"249999, below 250000")
        # (options, warning or None)
        for args, said in (
                (["--rounds", "249999", "--salt", "floor"], low % 249999),
                (["--rounds", "250000", "--salt", "floor"], None),
                (["--rounds", "1000", "--salt", "floor", "--quiet"], None),
                (["--rounds", "1000", "--salt", "floor", "-q"], None),
                (["--rounds-hint", "333330"], hint),
                (["--rounds-hint", "333331"], None),
                ([], None)):
            with self.subTest(args=args):
                r = run(["hash"] + args, b"floor pw\n")
                self.assertEqual(r.returncode, 0, r.stderr)
                m = HASH_RE.match(r.stdout.rstrip(b"\n"))
                self.assertIsNotNone(m, r.stdout)
                if said is None:
                    self.assertEqual(r.stderr, b"")
                else:
                    self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                    self.assertTrue(r.stderr.startswith(said), r.stderr)
                    self.assertIn(b"--quiet", r.stderr)
                if args[:2] == ["--rounds", "249999"]:
                    self.assertEqual(r.stdout, expected(b"floor pw", 249999,
                                                        b"floor") + b"\n")
        # A low calibrated count too, and a batch warns once, not per line.
        r = run(["hash", "--time", "1", "--salt", "timed"], b"pw\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stderr, rb"^sha1crypt: warning: the count \d+ is "
                                   rb"below 250000[^\n]*\n$")
        for quiet, warnings in (([], 1), (["--quiet"], 0)):
            r = run(["hash", "--batch", "--rounds", "5"] + quiet,
                    b"a:1\nb:2\nc:3\n")
            self.assertEqual((r.returncode, r.stdout.count(b"\n")), (0, 3))
            self.assertEqual(r.stderr.count(b"\n"), warnings, r.stderr)
            self.assertEqual(r.stderr.startswith(low % 5), warnings == 1)

    def test_hash_strings_over_97_characters_refused_with_the_arithmetic(self):
        for args, msg in (
                (["--salt-size", "55"], b"invalid --salt-size: a 55-byte "
                 b"salt with a 7-digit count makes a 98-byte hash string; at "
                 b"most 97"),
                (["--salt-size", "60", "--rounds", "10"],
                 b"a 60-byte salt with a 2-digit count makes a 98-byte hash "
                 b"string; at most 97"),
                (["--salt", "s" * 52, "--rounds", "4294967295"],
                 b"invalid --salt: a 52-byte salt with a 10-digit count makes "
                 b"a 98-byte hash string; at most 97"),
                (["--salt", "s" * 55], b"a 55-byte salt with a 7-digit"),
                (["--rounds-hint", "10000", "--salt-size", "57"],
                 b"a 57-byte salt with a 5-digit")):
            with self.subTest(args=args):
                r = run(["hash"] + args, subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertIn(msg, r.stderr)

    def test_bad_option_values_are_usage_errors(self):
        for args in (["--salt", "a:b"], ["--salt", "a$b"], ["--salt", "a b"],
                     ["--salt", "a\nb"], ["--salt", ""], ["--salt", "s" * 61],
                     ["--salt", "caf\u00e9"], ["--salt", "a*b"],
                     ["--rounds", "0"], ["--rounds", "-1"], ["--rounds", "+5"],
                     ["--rounds", " 5"], ["--rounds", "0x10"],
                     ["--rounds", "4294967296"], ["--rounds", ""],
                     ["--rounds", "1e3"], ["--rounds", "99999999999999999999"],
                     ["--rounds-hint", "3"], ["--time", "0"],
                     ["--salt-size", "0"], ["--salt-size", "61"],
                     ["--salt-size", "eight"], ["--password-fd", "x"]):
            with self.subTest(args=args):
                # No password on stdin: the value is refused first.
                r = run(["hash"] + args, subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (2, b""), r.stderr)
                self.assertIn(b"sha1crypt: invalid --", r.stderr)
                self.assertIn(b"Try 'sha1crypt help hash'", r.stderr)

    def test_largest_rounds_value_is_accepted(self):
        # Checked as far as the password read: empty stdin, status 4.
        r = run(["hash", "--rounds", "4294967295"], subprocess.DEVNULL)
        self.assertEqual(r.returncode, 4, r.stderr)

    def test_failing_random_source(self):
        env = dict(os.environ)
        if not c.EMULATOR:
            env["LD_PRELOAD"] = c.ARGS.failing_getrandom
        elif os.path.basename(c.EMULATOR[0]).startswith("qemu-"):
            # For the emulated program, not for the emulator.
            env["QEMU_SET_ENV"] = "LD_PRELOAD=" + c.ARGS.failing_getrandom
        else:
            self.skipTest("no way to preload into " + c.EMULATOR[0])
        # A sanitizer runtime would insist on coming first in the list.
        env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        for args in ([], ["--rounds", "5"], ["--salt", "abc"],
                     ["--batch", "--rounds", "5"]):
            with self.subTest(args=args):
                r = run(["hash"] + args, b"name:pw\n", env=env)
                self.assertEqual(r.returncode, 4, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertIn(b"random source failed", r.stderr)
        # Count and salt both given: nothing is drawn.
        r = run(["hash", "--rounds", "5", "--salt", "abc"], b"pw\n", env=env)
        self.assertEqual((r.returncode, r.stdout),
                         (0, expected(b"pw", 5, b"abc") + b"\n"))


class Verify(unittest.TestCase):
    def test_match_and_mismatch(self):
        for stdin, code in ((STORED_PW + b"\n", 0), (STORED_PW + b"\r\n", 0),
                            (STORED_PW, 0), (b"hunter2 Stored\n", 1),
                            (STORED_PW + b" \n", 1), (b"\n", 1),
                            (STORED_PW + b"\r\r\n", 1)):
            with self.subTest(stdin=stdin):
                r = run(["verify", STORED, "--stdin"], stdin)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (code, b"", b""))

    def test_malformed_hash_refused_before_the_password(self):
        digest = STORED.rsplit("$", 1)[1]
        for h in ("", "x", "$sha1$", "$sha1$1000$salty$", "$sha1$1000$salty",
                  "salty$" + digest, "$sha1$x$salty$" + digest,
                  STORED[:-1], STORED + "a", STORED[:-1] + "*",
                  STORED[:-1] + ":", "$sha1$3$" + "s" * 65 + "$" + digest,
                  "$md5$1000$salty$" + digest):
            with self.subTest(hash=h):
                r = run(["verify", h], subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (3, b""), r.stderr)
                self.assertIn(b"refusing the stored hash: ", r.stderr)

    def test_non_canonical_counts_answered_at_once(self):
        # Counts no hashing writes: some would take 2^32 HMACs to recompute.
        for count in ("-1", " +1001", "01000", "99999999999", "", "+1000"):
            h = "$sha1$%s$salty$%s" % (count, DIGEST)
            with self.subTest(count=count):
                r = run(["verify", "--no-max-rounds", h], subprocess.DEVNULL,
                        timeout=20)
                self.assertEqual((r.returncode, r.stdout), (3, b""), r.stderr)
                self.assertIn(b"no password can match", r.stderr)

    def test_ceiling(self):
        for h, opts, code in (
                (STORED, ["--max-rounds", "999"], 3),
                (STORED, ["--max-rounds", "1000"], 0),
                (STORED, ["--max-rounds=0"], 3),
                (STORED, ["--max-rounds", "4294967295"], 0),
                (STORED, ["--no-max-rounds"], 0),
                (STORED, [], 0)):
            with self.subTest(opts=opts):
                # Refusals happen before the password is read (no stdin).
                stdin = STORED_PW + b"\n" if code == 0 else subprocess.DEVNULL
                r = run(["verify", h] + opts, stdin)
                self.assertEqual(r.returncode, code, r.stderr)
                if code == 3:
                    self.assertIn(b"is above the ceiling of ", r.stderr)
        # The default ceiling: 100000000 passes it, one more does not.
        # Past the ceiling check the password is read: an empty stdin then
        # ends the run with status 4 before any hashing.
        for count, opts, code in (("100000000", [], 4),
                                  ("100000001", [], 3),
                                  ("4294967295", [], 3),
                                  ("4294967295", ["--no-max-rounds"], 4)):
            with self.subTest(count=count, opts=opts):
                r = run(["verify", "$sha1$%s$s$%s" % (count, DIGEST)] + opts,
                        subprocess.DEVNULL)
                self.assertEqual(r.returncode, code, r.stderr)
                if code == 3:
                    self.assertIn(b"the count %s is above the ceiling of "
                                  b"100000000, the default" % count.encode(),
                                  r.stderr)
                    self.assertIn(b"--no-max-rounds lifts it", r.stderr)
                else:
                    self.assertIn(b"no password", r.stderr)
        for opts in (["--max-rounds", "-5"],
                     ["--max-rounds", "5", "--no-max-rounds"]):
            r = run(["verify", STORED] + opts, subprocess.DEVNULL)
            self.assertEqual(r.returncode, 2)


class SecretsWithoutTheCommandLine(unittest.TestCase):
    """--hash-file, --password-fd, --password-file."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def file(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_sources_of_the_hash_and_the_password(self):
        hash_file = self.file("hash", STORED.encode() + b"\n")
        good = self.file("good", STORED_PW + b"\nsecond line\n")
        bad = self.file("bad", b"wrong\n")
        r_fd, w_fd = os.pipe()
        os.write(w_fd, STORED_PW + b"\r\n")
        os.close(w_fd)
        self.addCleanup(os.close, r_fd)
        # (arguments, stdin, status)
        for args, stdin, code in (
                (["--hash-file", hash_file], STORED_PW + b"\n", 0),
                (["--hash-file", hash_file], b"wrong\n", 1),
                (["--hash-file", hash_file, "--password-file", good], b"", 0),
                (["--hash-file", hash_file, "--password-file", bad], b"", 1),
                (["--hash-file", "-", "--password-file", good],
                 STORED.encode() + b"\r\n", 0),
                (["--hash-file", "-", "--password-fd", str(r_fd)],
                 STORED.encode(), 0),
                ([STORED, "--password-file", good], b"", 0)):
            with self.subTest(args=args):
                r = run(["verify"] + args, stdin, pass_fds=(r_fd,))
                self.assertEqual((r.returncode, r.stdout), (code, b""),
                                 r.stderr)
        r = run(["info", "--hash-file", "-"], STORED.encode() + b"\n")
        self.assertEqual(r.returncode, 1, r.stderr)  # below the policy
        self.assertIn(b"count: 1000\n", r.stdout)
        r = run(["hash", "--rounds", "3", "--salt", "file", "--password-file",
                 good], b"")
        self.assertEqual(r.stdout, expected(STORED_PW, 3, b"file") + b"\n")

    def test_refusals(self):
        hash_file = self.file("hash", STORED.encode() + b"\n")
        good = self.file("good", STORED_PW + b"\n")
        missing = os.path.join(self.dir.name, "missing")
        for args, code, msg in (
                # stdin cannot carry both
                (["--hash-file", "-"], 2, b"--password-fd or --password-file"),
                (["--hash-file", "-", "--stdin"], 2, b"--password-fd"),
                ([STORED, "--hash-file", hash_file], 2, b"exclude"),
                ([STORED, "--stdin", "--password-file", good], 2, b"exclude"),
                (["--hash-file", missing], 4, b"cannot open the hash file"),
                ([STORED, "--password-file", missing], 4,
                 b"cannot open the password file"),
                ([STORED, "--password-fd", "97"], 4,
                 b"cannot read the password descriptor"),
                (["--hash-file", self.file("empty", b"")], 3, b"empty"),
                (["--hash-file", self.file("junk", b"$sha1$x\n")], 3,
                 b"refusing the stored hash: the count is not followed by "
                 b"'$'"),
                ([STORED, "--password-file", self.file("nul", b"a\0b\n")], 3,
                 b"NUL byte"),
                ([STORED, "--password-file", self.file("none", b"")], 4,
                 b"no password")):
            with self.subTest(args=args):
                r = run(["verify"] + args, subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (code, b""),
                                 r.stderr)
                self.assertIn(msg, r.stderr)


class PasswordInput(unittest.TestCase):
    def test_no_input_at_all_is_an_error(self):
        for args in (["hash"], ["hash", "--stdin"], ["verify", STORED]):
            with self.subTest(args=args):
                for stdin in (subprocess.DEVNULL, b""):
                    r = run(args, stdin)
                    self.assertEqual((r.returncode, r.stdout), (4, b""))
                    self.assertIn(b"no password", r.stderr)

    def test_nul_byte_refused_never_truncated(self):
        for args in (["hash"], ["verify", STORED]):
            for stdin in (b"secret\0tail\n", b"\0\n", b"secret\0"):
                with self.subTest(args=args, stdin=stdin):
                    r = run(args, stdin)
                    self.assertEqual((r.returncode, r.stdout), (3, b""))
                    self.assertIn(b"NUL byte", r.stderr)
                    self.assertNotIn(b"secret", r.stderr)
        # After the first line a NUL is input that is never read as password.
        r = run(["verify", STORED], STORED_PW + b"\n\0more")
        self.assertEqual(r.returncode, 0)

    def test_stdout_write_failure(self):
        with open("/dev/full", "wb") as full:
            for args, stdin in ((["hash", "--rounds", "9"], b"pw\n"),
                                (["hash", "--batch", "--rounds", "1"],
                                 b"a:b\n" * 3000),
                                (["info", STORED], b""), (["audit"], b""),
                                (["calibrate", "--time", "1"], b""),
                                (["--help"], b""), (["help", "hash"], b""),
                                (["--version"], b"")):
                with self.subTest(args=args):
                    r = run(args, stdin, stdout=full)
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertIn(b"cannot write to standard output",
                                  r.stderr)


class Info(unittest.TestCase):
    def test_fields_and_policy(self):
        # (options, exit status, policy line); the default policy is
        # audit's: a count of 975001 and a salt of 8 characters.
        cases = [
            ([], 1, b"policy: not met (count 1000 below 975001, salt of 5 "
             b"characters, shorter than 8)"),
            (["--min-rounds", "1000", "--min-salt-size", "5"], 0,
             b"policy: met"),
            (["--min-rounds", "1001", "--min-salt-size", "0"], 1,
             b"policy: not met (count 1000 below 1001)"),
            (["--min-rounds", "0", "--min-salt-size=6"], 1,
             b"policy: not met (salt of 5 characters, shorter than 6)"),
        ]
        for opts, code, policy in cases:
            with self.subTest(opts=opts):
                r = run(["info", STORED] + opts)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stdout, b"count: 1000\nsalt: salty\n"
                                 b"salt size: 5\ndigest: present\n"
                                 b"verify: reads it\n" + policy + b"\n")

    def test_settings_and_odd_strings(self):
        # (string, status, lines it prints)
        for s, code, lines in (
                ("$sha1$1000000$abcdefgh", 0,
                 [b"count: 1000000", b"salt: abcdefgh", b"digest: absent",
                  b"verify: refuses it (a setting, not a hash string: no "
                  b"digest follows the salt)",
                  b"policy: met"]),
                ("$sha1$24680$abcd$", 1, [b"digest: absent"]),
                ("$sha1$99999999999$salty123$", 1,
                 [b"count: 4294967295",
                  b"canonical: no (the count is written '99999999999'",
                  b"policy: not met (non-canonical count)"]),
                ("$sha1$-1$s$" + DIGEST, 1,
                 [b"count: 4294967295", b"canonical: no",
                  b"digest: present",
                  b"verify: refuses it (%s" % SIGNED]),
                ("$sha1$0100$s$", 1, [b"count: 100", b"canonical: no"]),
                ("$sha1$10$" + "s" * 60 + "$" + DIGEST, 1,
                 [b"length: 98 (over 97", b"policy: not met (count 10 below "
                  b"975001, hash string of 98 characters, over 97)"]),
                ("$sha1$1$a$", 1, [b"policy: not met (count 1 below 975001, "
                                   b"salt of 1 character, shorter than 8)"]),
                ("$sha1$5$a\x1b[2Jb\\$", 1, [b"salt: a\\x1b[2Jb\\x5c",
                                              b"salt size: 7"])):
            with self.subTest(s=s):
                r = run(["info", s])
                self.assertEqual(r.returncode, code, r.stderr)
                for line in lines:
                    self.assertIn(b"\n" + line, b"\n" + r.stdout)

    def test_malformed(self):
        for s, opts, code in (("", [], 3), ("abcd", [], 3),
                              ("$sha1$x$abc$", [], 3),
                              ("$sha1$5$abc$short", [], 3),
                              ("$sha1$5$" + "s" * 61 + "$", [], 3),
                              # hashing refuses this setting for its length
                              ("$sha1$10$" + "s" * 60 + "$", [], 3),
                              (STORED, ["--min-rounds", "-1"], 2),
                              (STORED, ["--min-salt-size", "61"], 2)):
            with self.subTest(s=s, opts=opts):
                r = run(["info", s] + opts)
                self.assertEqual((r.returncode, r.stdout), (code, b""),
                                 r.stderr)


def shadow_file(directory, name, entries):
    """Writes lines NAME:FIELD:19000:::::: (bytes) and returns the path."""
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        for n, field in entries:
            f.write(n + b":" + field + b":19000::::::\n")
    return path


def audit_json(args, stdin=b""):
    """audit --json: (status, {name: entry}, summary), every line parsed."""
    r = run(["audit", "--json"] + args, stdin)
    lines = [json.loads(l) for l in r.stdout.decode("ascii").splitlines()]
    assert lines and lines[-1]["type"] == "summary", r.stdout
    assert all(l["type"] == "entry" for l in lines[:-1]), r.stdout
    return r.returncode, {l["name"]: l for l in lines[:-1]}, lines[-1]


class OneReading(unittest.TestCase):
    """info, audit and verify read every string alike, under the default
    policy (count 975001, salt 8)."""

    def test_the_commands_agree(self):
        pw = b"one reading"
        v10 = b"$sha1$1000$" + b"s" * 64 + b"$"
        # (string, info status, info's verify line, audit category (None:
        # meets the policy), verify status with the password on stdin; 4:
        # read past every check, then no password on stdin)
        rows = [
            ("$sha1$1000000$abcdefgh$" + DIGEST, 0, "reads it", None, 1),
            (expected(pw, 40000, b"abcdefgh").decode(), 1, "reads it",
             "below-policy", 0),
            (expected(pw, 1000, b"salty").decode(), 1, "reads it",
             "below-policy", 0),
            # Written by version 1.0: 104 characters, verified still.
            (crypt_sha1(pw, v10, max_len=200).decode(), 1, "reads it",
             "below-policy", 0),
            ("$sha1$1000000$abcd$" + DIGEST, 1, "reads it", "below-policy",
             1),
            ("$sha1$100000000$abcdefgh$" + DIGEST, 0, "reads it", None, 4),
            ("$sha1$100000001$abcdefgh$" + DIGEST, 1,
             "refuses it by default", "above-ceiling", 3),
            ("$sha1$4294967295$abcdefgh$" + DIGEST, 1,
             "refuses it by default", "above-ceiling", 3),
            ("$sha1$01000000$abcdefgh$" + DIGEST, 1,
             "refuses it (" + ZEROS.decode(), "non-canonical", 3),
            ("$sha1$+1000000$abcdefgh$" + DIGEST, 1,
             "refuses it (" + SIGNED.decode(), "non-canonical", 3),
            ("$sha1$99999999999$abcdefgh$" + DIGEST, 1,
             "refuses it (" + HUGE.decode(), "non-canonical", 3),
            ("$sha1$1000000$abcdefgh$", 0,
             "refuses it (a setting, not a hash string", "malformed", 3),
            ("$sha1$1000000$abcdefgh$" + DIGEST[:-1], 3, None, "malformed",
             3),
            ("$sha1$1000000$abcdefgh$" + DIGEST + "A", 3, None, "malformed",
             3),
            ("$sha1$1000000$abcdefgh$" + DIGEST[:-1] + "*", 3, None,
             "malformed", 3),
            ("$sha1$1000$" + "s" * 65 + "$" + DIGEST, 3, None, "malformed",
             3),
            ("$sha1$x$abcdefgh$" + DIGEST, 3, None, "malformed", 3),
        ]
        with tempfile.TemporaryDirectory() as d:
            path = shadow_file(d, "shadow", [(b"u%d" % i, s.encode())
                                             for i, (s, *_) in
                                             enumerate(rows)])
            status, listed, summary = audit_json([path])
        self.assertEqual(status, 1)
        self.assertEqual(summary["entries"], len(rows))
        for i, (s, info_code, verify_line, category, verify_code) in \
                enumerate(rows):
            with self.subTest(s=s):
                r = run(["info", s])
                self.assertEqual(r.returncode, info_code, r.stderr)
                if verify_line is None:
                    self.assertEqual(r.stdout, b"")
                    self.assertIn(b"refusing the string: ", r.stderr)
                else:
                    self.assertIn(b"\nverify: " + verify_line.encode(),
                                  r.stdout)
                entry = listed.get("u%d" % i)
                self.assertEqual(entry and entry["category"], category)
                stdin = pw + b"\n" if verify_code != 4 else b""
                r = run(["verify", s], stdin)
                self.assertEqual(r.returncode, verify_code, r.stderr)
                # What verify reads, info and audit never call malformed.
                if verify_code in (0, 1, 4):
                    self.assertIn(info_code, (0, 1))
                    self.assertNotEqual(category, "malformed")
        r = run(["info", crypt_sha1(pw, v10, max_len=200).decode()])
        self.assertIn(b"\nlength: 104 (over 97", r.stdout)
        self.assertIn(b"\npolicy: not met (count 1000 below 975001, hash "
                      b"string of 104 characters, over 97)", r.stdout)


class AuditCategories(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_categories_locks_and_quoting(self):
        good = b"$sha1$1000000$abcdefgh$" + DIGEST.encode()
        entries = [
            (b"nopass", b"", "no-password", False),
            (b"lockweak", b"!$sha1$24680$abcdefgh$" + DIGEST.encode(),
             "below-policy", True),
            (b"lockgood", b"*" + good, "locked", True),
            (b"lockmany", b"!!" + good, "locked", True),
            (b"lockedbad", b"!$sha1$24680$abcdefgh$", "malformed", True),
            (b"bang", b"!", "skipped", True),
            (b"lockother", b"!$6$saltsalt$" + DIGEST.encode(), "skipped",
             True),
            (b"high", b"$sha1$4294967295$abcdefgh$" + DIGEST.encode(),
             "above-ceiling", False),
            # Cut at the NUL, the string would meet the policy.
            (b"nul", good + b"\0tail", "malformed", False),
            (b"onechar", b"$sha1$1000000$a$" + DIGEST.encode(),
             "below-policy", False),
            (b"ev\ril\x1b[2J", b"$sha1$1000$abcdefgh$" + DIGEST.encode(),
             "below-policy", False),
        ]
        # A file name that, printed as it is, would forge a report line.
        path = shadow_file(self.dir.name, "shadow\r\nforged:1: x: y",
                           [(n, f) for n, f, _, _ in entries])
        shown_path = path.replace("\r", "\\x0d").replace("\n", "\\x0a")
        r = run(["audit", path])
        self.assertEqual((r.returncode, r.stderr), (1, b""))
        out = r.stdout.decode("ascii")
        lines = out.split("\n")
        self.assertEqual(lines[-1], "")
        listed = [e for e in entries if e[2] is not None]
        self.assertEqual(len(lines), len(listed) + 2, out)
        for line in lines[:-2]:
            self.assertTrue(line.startswith(shown_path + ":"), line)
        for text in (
                ":1: nopass: no password: the hash field is empty\n",
                ":3: lockgood: locked: '*' before a $sha1$ hash that meets "
                "the policy\n",
                ":4: lockmany: locked: '!!' before a $sha1$ hash that meets "
                "the policy\n",
                ":6: bang: skipped: lock only\n",
                ":7: lockother: skipped: another scheme ($6$) (locked)\n",
                ":2: lockweak: below policy: count 24680 below 975001 "
                "(locked)\n",
                ":5: lockedbad: malformed $sha1$ hash string: a setting, "
                "not a hash string: no digest follows the salt (locked)\n",
                ":8: high: above the ceiling: the count 4294967295 is above "
                "the ceiling of 100000000 (verify's default)\n",
                ":9: nul: malformed $sha1$ hash string: the hash string "
                "holds a NUL byte\n",
                ":10: onechar: below policy: salt of 1 character, shorter "
                "than 8\n",
                ":11: ev\\x0dil\\x1b[2J: below policy: count 1000 below "
                "975001\n"):
            self.assertIn(text, out)
        self.assertEqual(lines[-2], (
            "11 entries: 2 meet the policy, 3 below it, 1 above the "
            "ceiling, 2 malformed, 0 non-canonical, 1 with no password, 2 "
            "not $sha1$ (skipped); 4 locked"))
        r = run(["audit"], b"u:" + good + b"\n")
        self.assertEqual((r.returncode, r.stdout), (0, (
            b"1 entry: 1 meets the policy, 0 below it, 0 above the ceiling, "
            b"0 malformed, 0 non-canonical, 0 with no password, 0 not $sha1$ "
            b"(skipped); 0 locked\n")))

        status, by_name, summary = audit_json([path])
        self.assertEqual(status, 1)
        self.assertEqual({n: (e["category"], e["locked"], e["file"])
                          for n, e in by_name.items()},
                         {n.decode(): (c, locked, path)
                          for n, _, c, locked in listed})
        self.assertEqual((by_name["lockweak"]["count"],
                          by_name["lockweak"]["salt_size"],
                          by_name["nopass"]["count"]), (24680, 8, None))
        self.assertEqual(by_name["onechar"]["reasons"],
                         ["salt of 1 character, shorter than 8"])
        self.assertEqual(summary, {
            "type": "summary", "entries": 11, "met": 2, "below_policy": 3,
            "above_ceiling": 1, "malformed": 2, "non_canonical": 0,
            "no_password": 1, "skipped": 2, "locked": 4})

    def test_json_strings(self):
        # Valid UTF-8 is kept (as \\u escapes); each byte that is not
        # part of it reads as the character of its value. Python's own
        # strict UTF-8 decoder says which bytes those are.
        codecs.register_error("byte_as_char", lambda e: (
            e.object[e.start:e.end].decode("latin-1"), e.end))
        names = [b"caf\xc3\xa9", b"\xf0\x9f\x94\x91key", b"bad\xff\xfe",
                 b"cut\xe2\x82", b"over\xc0\xafl", b"sur\xed\xa0\x80",
                 b"big\xf4\x90\x80\x80", b"q\"b\\s\t\x7f\x01",
                 b"\xc3\xa9\xe9", b"\xef\xbf\xbf\xf4\x8f\xbf\xbf"]
        file_name = "f\"\\\t\u00e9"
        path = shadow_file(self.dir.name, file_name,
                           [(n, b"$sha1$5$ab$" + DIGEST.encode())
                            for n in names] + [(b"", b"!")])
        status, by_name, summary = audit_json([path, "-"], b"no colon\n")
        self.assertEqual(status, 1)
        self.assertEqual(sorted(k for k in by_name if k is not None),
                         sorted([""] + [n.decode("utf-8", "byte_as_char")
                                        for n in names]))
        self.assertEqual({e["file"] for e in by_name.values()},
                         {path, "-"})
        self.assertEqual((by_name[None]["category"], by_name[None]["line"],
                          by_name[None]["reasons"]),
                         ("not-an-entry", 1, ["no ':' after the name"]))
        self.assertEqual(summary["entries"], len(names) + 2)


class VerifyUser(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_name_hash_and_shadow_files(self):
        pw = b"migrated pw"
        h = expected(pw, 500, b"migrated")
        v10 = crypt_sha1(pw, b"$sha1$7$" + b"t" * 64 + b"$", max_len=200)
        plain = os.path.join(self.dir.name, "htpasswd")
        with open(plain, "wb") as f:
            f.write(b"alice:" + expected(b"other", 9, b"x") + b"\n"
                    b"bob:" + h + b"\r\n"
                    b"old:" + v10 + b"\n"
                    b"carol")  # no colon: no entry, and no final newline
        shadow = shadow_file(self.dir.name, "shadow", [
            (b"root", b"*"), (b"bob", h), (b"bobby", b"!" + h),
            (b"locked", b"!" + h), (b"empty", b""), (b"dup", h),
            (b"dup", h), (b"md5", b"$1$abc$def")])
        # (file, user, stdin, status, message on stderr)
        for path, user, stdin, code, msg in (
                (plain, "bob", pw, 0, b""),
                (plain, "bob", b"wrong", 1, b""),
                (plain, "old", pw, 0, b""),
                (plain, "alice", pw, 1, b""),
                (plain, "carol", pw, 3, b"no entry for 'carol'"),
                (plain, "bo", pw, 3, b"no entry for 'bo'"),
                (shadow, "bob", pw, 0, b""),
                (shadow, "bob", b"x", 1, b""),
                (shadow, "nobody", pw, 3, b"no entry for 'nobody' in '"),
                (shadow, "locked", pw, 3, b"is locked ('!' before its hash "
                 b"on line 4): no password matches it"),
                (shadow, "empty", b"", 3, b"has no password hash"),
                (shadow, "dup", pw, 3, b"'dup' has more than one entry"),
                (shadow, "md5", pw, 3, b"not a $sha1$ hash string"),
                (shadow, "root", pw, 3, b"not a $sha1$ hash string")):
            with self.subTest(path=os.path.basename(path), user=user,
                              stdin=stdin):
                r = run(["verify", "--user", user, "--hash-file", path],
                        stdin + b"\n")
                self.assertEqual((r.returncode, r.stdout), (code, b""),
                                 r.stderr)
                self.assertIn(msg, r.stderr)
        # The file on stdin, the password from a file.
        pw_file = os.path.join(self.dir.name, "pw")
        with open(pw_file, "wb") as f:
            f.write(pw + b"\n")
        with open(shadow, "rb") as f:
            data = f.read()
        r = run(["verify", "--user", "bob", "--hash-file", "-",
                 "--password-file", pw_file], data)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_refusals(self):
        missing = os.path.join(self.dir.name, "missing")
        for args, code, msg in (
                (["--user", "bob"], 2, b"needs --hash-file"),
                (["--user", "", "--hash-file", missing], 2, b"needs a name"),
                (["--user", "bob", STORED], 2, b"needs --hash-file"),
                (["--user", "bob", "--hash-file", missing], 4,
                 b"cannot open the hash file"),
                (["--user", "bob", "--hash-file", self.dir.name], 4,
                 b"cannot read the hash file")):
            with self.subTest(args=args):
                r = run(["verify"] + args, subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (code, b""),
                                 r.stderr)
                self.assertIn(msg, r.stderr)


class Usage(unittest.TestCase):
    def test_usage_errors(self):
        # (arguments, the help the message points at)
        for args, where in (
                ([], "--help"), (["frob"], "--help"), (["--frob"], "--help"),
                (["HASH"], "--help"), (["help", "hash", "x"], "--help"),
                (["hash", "extra"], "help hash"),
                (["verify"], "help verify"),
                (["verify", STORED, STORED], "help verify"),
                (["info"], "help info"), (["hash", "--bogus"], "help hash"),
                (["hash", "--rounds"], "help hash"),
                (["hash", "-r", "5"], "help hash"),
                (["hash", "--salt", "abc", "--salt-size", "3"], "help hash"),
                (["hash", "--rounds", "5", "--rounds-hint", "9"], "help hash"),
                (["hash", "--rounds", "5", "--time", "9"], "help hash"),
                (["hash", "--stdin=yes"], "help hash"),
                (["hash", "--jobs", "2"], "help hash"),
                (["hash", "--batch", "--salt", "abc"], "help hash"),
                (["hash", "--batch", "--stdin"], "help hash"),
                (["hash", "--batch", "--jobs", "0"], "help hash"),
                (["info", STORED, "--stdin"], "help info"),
                (["verify", STORED, "--rounds", "5"], "help verify"),
                (["verify", STORED, "-x"], "help verify"),
                (["hash", "--max-rounds", "5"], "help hash"),
                (["hash", "--", "--rounds"], "help hash"),
                (["calibrate", "extra"], "help calibrate"),
                (["calibrate", "--time", "x"], "help calibrate"),
                (["audit", "--rounds", "5"], "help audit")):
            with self.subTest(args=args):
                r = run(args, subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (2, b""), r.stderr)
                self.assertIn(b"Try 'sha1crypt %s' for more information"
                              % where.encode(), r.stderr)

    def test_a_password_given_as_an_argument_is_not_repeated(self):
        for args in (["hash", "S3cret-pw"], ["verify", STORED, "S3cret-pw"],
                     ["hash", "--rounds", "5", "--", "S3cret-pw"]):
            with self.subTest(args=args):
                r = run(args, subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (2, b""), r.stderr)
                self.assertNotIn(b"S3cret", r.stderr)
                self.assertIn(b"a password is never an argument", r.stderr)
        # Other commands read no password: their surplus operand is named.
        r = run(["calibrate", "extra"], subprocess.DEVNULL)
        self.assertIn(b"unexpected argument 'extra'", r.stderr)

    def test_unknown_option_names_its_command(self):
        for cmd in COMMANDS:
            r = run([cmd, "--bogus"], subprocess.DEVNULL)
            self.assertIn(b"unknown option '--bogus' for %s" % cmd.encode(),
                          r.stderr)

    def test_bad_values_are_cut_in_messages(self):
        for args in (["hash", "--rounds", "9" * 5000],
                     ["hash", "--" + "x" * 5000],
                     ["frob" + "x" * 5000],
                     ["verify", "--password-file", "/no/" + "d" * 5000,
                      STORED]):
            with self.subTest(args=args[:1]):
                r = run(args, subprocess.DEVNULL)
                self.assertLess(len(r.stderr), 400, r.stderr)
                self.assertIn(b"...", r.stderr)

    def test_double_dash_ends_options(self):
        r = run(["info", "--min-rounds", "0", "--min-salt-size", "0", "--",
                 STORED])
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    c.main()
