#!/usr/bin/env python3
"""Tests of the sha1crypt command as installed: installs the build tree into
a temporary prefix with `cmake --install`, then runs the installed binary.

Expected hash strings come from make_scheme_vectors.crypt_sha1, which
computes them with Python's hmac module, independently of the library.

Run: test_cli.py --cmake CMAKE --build-dir BUILD --version X.Y.Z
                 --failing-getrandom LIB.so [--emulator 'qemu-aarch64 -L ...']"""
import argparse
import os
import re
import select
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "vectors"))
from make_scheme_vectors import crypt_sha1  # noqa: E402

ARGS = None
PREFIX = None
BIN = None
EMULATOR = []  # the cross build's emulator, prefixed to each run

ALPHABET = "./0-9A-Za-z"
HASH_RE = re.compile(rb"^\$sha1\$(\d+)\$([./0-9A-Za-z]+)\$[./0-9A-Za-z]{28}$")
TIMEOUT = 120


def expected(pw, count, salt):
    return crypt_sha1(pw, b"$sha1$%d$%s$" % (count, salt), max_len=127)


def run(args, stdin=b"", stdout=subprocess.PIPE, env=None):
    """Runs the installed binary; stdin is bytes or a file object."""
    kw = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    return subprocess.run(EMULATOR + [BIN] + args, stdout=stdout,
                          stderr=subprocess.PIPE,
                          timeout=TIMEOUT, env=env, **kw)


def setUpModule():
    global PREFIX, BIN
    PREFIX = tempfile.TemporaryDirectory(prefix="sha1crypt-cli-")
    subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix",
                    PREFIX.name], check=True, stdout=subprocess.DEVNULL)
    BIN = os.path.join(PREFIX.name, "bin", "sha1crypt")


def tearDownModule():
    PREFIX.cleanup()


class Install(unittest.TestCase):
    def test_binary_and_man_page_installed(self):
        self.assertTrue(os.access(BIN, os.X_OK))
        man = os.path.join(PREFIX.name, "share", "man", "man1", "sha1crypt.1")
        with open(man, "rb") as f:
            self.assertTrue(f.read().startswith(b".TH SHA1CRYPT 1"))

    def test_help_and_version(self):
        for args in (["--help"], ["-h"], ["hash", "--help"],
                     ["verify", "--help"]):
            r = run(args)
            self.assertEqual(r.returncode, 0, args)
            self.assertIn(b"Usage: sha1crypt hash", r.stdout)
        r = run(["--version"])
        self.assertEqual((r.returncode, r.stdout),
                         (0, b"sha1crypt %s\n" % ARGS.version.encode()))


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
            (b"\n", b"", 1, b"empty"),               # the empty password
            (b"first\nsecond\n", b"first", 3, b"two"),
            (b"\xff\xfe\x80 high\n", b"\xff\xfe\x80 high", 4, b"bytes"),
            (b"pw\n", b"pw", 3, b"s" * 64),          # longest salt
            (b"pw\n", b"pw", 1, b"r1"), (b"pw\n", b"pw", 2, b"r2"),
            (b"k" * 65 + b"\n", b"k" * 65, 7, b"block"),
            (b"pw\n", b"pw", 1000000, b"big"),
        ]
        for stdin, pw, rounds, salt in cases:
            with self.subTest(stdin=stdin[:20], rounds=rounds, salt=salt):
                r = run(["hash", "--rounds", str(rounds), "--salt",
                         salt.decode(), "--stdin"], stdin)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected(pw, rounds, salt) + b"\n")
                self.assertEqual(r.stderr, b"")

    def test_option_spellings(self):
        want = expected(b"pw", 9, b"eq") + b"\n"
        for args in (["--rounds=9", "--salt=eq"],
                     ["--salt", "eq", "--rounds", "9"],
                     ["--rounds", "1", "--rounds", "9", "--salt", "eq"],
                     ["--rounds", "009", "--salt", "eq"]):
            with self.subTest(args=args):
                r = run(["hash"] + args, b"pw\n")
                self.assertEqual((r.returncode, r.stdout), (0, want))

    def test_long_password_through_stdin(self):
        pw = bytes(range(1, 256)) * (64 * 1024 * 1024 // 255 + 1)
        pw = pw.replace(b"\n", b"-")[: 64 * 1024 * 1024]
        r = run(["hash", "--rounds", "2", "--salt", "long"], pw + b"\r\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, expected(pw, 2, b"long") + b"\n")

    def test_new_settings_from_the_os(self):
        seen = set()
        for args, salt_len, counts in (
                ([], 8, range(18511, 24681)),
                (["--salt-size", "20"], 20, range(18511, 24681)),
                (["--salt-size", "64"], 64, range(18511, 24681)),
                (["--salt-size", "1"], 1, range(18511, 24681)),
                (["--rounds", "7"], 8, [7]),
                (["--salt", "given"], 5, range(18511, 24681))):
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
                self.assertEqual(h, expected(b"round trip", int(m.group(1)),
                                             m.group(2)))
                seen.add(h)
                self.assertEqual(run(["verify", h.decode()],
                                     b"round trip\n").returncode, 0)
        self.assertEqual(len(seen), 6)  # every hash got its own salt

    def test_bad_salts_rounds_and_sizes(self):
        for args in (["--salt", "a:b"], ["--salt", "a$b"], ["--salt", "a b"],
                     ["--salt", "a\nb"], ["--salt", ""], ["--salt", "s" * 65],
                     ["--salt", "caf\u00e9"], ["--salt", "a*b"],
                     ["--rounds", "0"], ["--rounds", "-1"], ["--rounds", "+5"],
                     ["--rounds", " 5"], ["--rounds", "0x10"],
                     ["--rounds", "4294967296"], ["--rounds", ""],
                     ["--rounds", "1e3"], ["--rounds", "99999999999999999999"],
                     ["--salt-size", "0"], ["--salt-size", "65"],
                     ["--salt-size", "eight"]):
            with self.subTest(args=args):
                # No password on stdin: the parameter is refused first.
                r = run(["hash"] + args, subprocess.DEVNULL)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertIn(b"sha1crypt: invalid --", r.stderr)

    def test_largest_rounds_value_is_accepted(self):
        # Checked as far as the password read: empty stdin, status 4.
        r = run(["hash", "--rounds", "4294967295"], subprocess.DEVNULL)
        self.assertEqual(r.returncode, 4, r.stderr)

    def test_failing_random_source(self):
        env = dict(os.environ)
        if not EMULATOR:
            env["LD_PRELOAD"] = ARGS.failing_getrandom
        elif os.path.basename(EMULATOR[0]).startswith("qemu-"):
            # For the emulated program, not for the emulator.
            env["QEMU_SET_ENV"] = "LD_PRELOAD=" + ARGS.failing_getrandom
        else:
            self.skipTest("no way to preload into " + EMULATOR[0])
        # A sanitizer runtime would insist on coming first in the list.
        env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        for args in ([], ["--rounds", "5"], ["--salt", "abc"]):
            with self.subTest(args=args):
                r = run(["hash"] + args, b"pw\n", env=env)
                self.assertEqual((r.returncode, r.stdout), (4, b""), r.stderr)
                self.assertIn(b"random source failed", r.stderr)
        # Count and salt both given: nothing is drawn.
        r = run(["hash", "--rounds", "5", "--salt", "abc"], b"pw\n", env=env)
        self.assertEqual((r.returncode, r.stdout),
                         (0, expected(b"pw", 5, b"abc") + b"\n"))


STORED_PW = b"hunter2 stored"
STORED = expected(STORED_PW, 1000, b"salty").decode()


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
                self.assertIn(b"not a $sha1$ hash string", r.stderr)

    def test_max_rounds(self):
        digest = "A" * 28
        for h, limit, code in (
                (STORED, "999", 3), (STORED, "1000", 0), (STORED, "0", 3),
                (STORED, "4294967295", 0),
                # Counts as the scheme reads them: clamped, or wrapped by '-'.
                ("$sha1$99999999999$s$" + digest, "4294967294", 3),
                ("$sha1$-1$s$" + digest, "4294967294", 3),
                ("$sha1$ +1001$s$" + digest, "1000", 3)):
            with self.subTest(hash=h, limit=limit):
                # Refusals happen before the password is read (no stdin).
                stdin = STORED_PW + b"\n" if code == 0 else subprocess.DEVNULL
                r = run(["verify", "--max-rounds", limit, h], stdin)
                self.assertEqual(r.returncode, code, r.stderr)
                if code == 3:
                    self.assertIn(b"exceeds --max-rounds", r.stderr)
        r = run(["verify", STORED, "--max-rounds", "-5"], subprocess.DEVNULL)
        self.assertEqual(r.returncode, 3)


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
            for args, stdin in ((["hash"], b"pw\n"),
                                (["info", STORED], b""), (["--help"], b""),
                                (["--version"], b"")):
                with self.subTest(args=args):
                    r = run(args, stdin, stdout=full)
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertIn(b"cannot write to standard output",
                                  r.stderr)


class Terminal(unittest.TestCase):
    """The password from a terminal (a pseudo-terminal here): echo off, a
    prompt on stderr per entry, hash asking twice."""

    def converse(self, args, entries):
        master, slave = os.openpty()
        p = subprocess.Popen(EMULATOR + [BIN] + args, stdin=slave,
                             stderr=slave,
                             stdout=subprocess.PIPE, start_new_session=True)
        os.close(slave)
        seen = b""
        try:
            for entry in entries:
                seen += self.read_until(master, b"assword: ")
                os.write(master, entry + b"\n")
            out = p.communicate(timeout=TIMEOUT)[0]
            seen += self.read_until(master, None)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            os.close(master)
        return p.returncode, out, seen

    @staticmethod
    def read_until(fd, marker):
        """Reads fd until marker shows (None: until the other end closes)."""
        data = b""
        deadline = time.monotonic() + TIMEOUT
        while marker is None or marker not in data:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no %r on the terminal: %r" % (marker, data))
            if not select.select([fd], [], [], left)[0]:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # EIO: the program closed the terminal
                chunk = b""
            if not chunk:
                if marker is None:
                    break
                raise EOFError("terminal closed before %r: %r" % (marker, data))
            data += chunk
        return data

    def test_hash_asks_twice_with_echo_off_then_verify(self):
        code, out, seen = self.converse(["hash"], [b"tty-secret", b"tty-secret"])
        self.assertEqual(code, 0, seen)
        self.assertIn(b"Password: ", seen)
        self.assertIn(b"Retype password: ", seen)
        self.assertNotIn(b"tty-secret", seen)
        h = out.rstrip(b"\n")
        m = HASH_RE.match(h)
        self.assertIsNotNone(m, out)
        self.assertEqual(h, expected(b"tty-secret", int(m.group(1)),
                                     m.group(2)))

        code, out, seen = self.converse(["verify", h.decode()], [b"tty-secret"])
        self.assertEqual((code, out), (0, b""), seen)
        self.assertNotIn(b"tty-secret", seen)
        self.assertEqual(seen.count(b"assword: "), 1)
        code, _, _ = self.converse(["verify", h.decode()], [b"tty-wrong"])
        self.assertEqual(code, 1)

    def test_entries_that_differ(self):
        code, out, seen = self.converse(["hash"], [b"one-entry", b"another"])
        self.assertEqual((code, out), (1, b""))
        self.assertIn(b"differ", seen)
        self.assertNotIn(b"one-entry", seen)

    def test_stdin_option_reads_one_line_without_prompt(self):
        master, slave = os.openpty()
        os.write(master, b"typed\n")
        r = subprocess.run(EMULATOR + [BIN, "hash", "--stdin", "--rounds", "3",
                                       "--salt", "tty"],
                           stdin=slave, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=TIMEOUT,
                           start_new_session=True)
        os.close(slave)
        os.close(master)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, expected(b"typed", 3, b"tty") + b"\n")


class Info(unittest.TestCase):
    def test_fields_and_policy(self):
        # (string, options, exit status, policy line)
        cases = [
            (STORED, [], 0, b"policy: met"),
            (STORED, ["--min-rounds", "1000", "--min-salt-size", "5"], 0,
             b"policy: met"),
            (STORED, ["--min-rounds", "1001"], 1,
             b"policy: not met (count below 1001)"),
            (STORED, ["--min-salt-size=6"], 1,
             b"policy: not met (salt shorter than 6 characters)"),
            (STORED, ["--min-rounds", "5000", "--min-salt-size", "8"], 1,
             b"policy: not met (count below 5000, salt shorter than 8 "
             b"characters)"),
        ]
        for s, opts, code, policy in cases:
            with self.subTest(opts=opts):
                r = run(["info", s] + opts)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stdout, b"count: 1000\nsalt: salty\n"
                                 b"salt size: 5\ndigest: present\n" + policy +
                                 b"\n")

    def test_settings_and_odd_strings(self):
        for s, lines in (
                ("$sha1$24680$abcd", [b"count: 24680", b"salt: abcd",
                                      b"digest: absent"]),
                ("$sha1$24680$abcd$", [b"digest: absent"]),
                ("$sha1$99999999999$s$", [b"count: 4294967295"]),
                ("$sha1$-1$s$", [b"count: 4294967295"]),
                ("$sha1$5$a\x1b[2Jb\\$", [b"salt: a\\x1b[2Jb\\x5c",
                                          b"salt size: 7"])):
            with self.subTest(s=s):
                r = run(["info", s])
                self.assertEqual(r.returncode, 0, r.stderr)
                for line in lines:
                    self.assertIn(line + b"\n", r.stdout)

    def test_malformed(self):
        for s, opts in (("", []), ("abcd", []), ("$sha1$x$abc$", []),
                        ("$sha1$5$abc$short", []),
                        ("$sha1$5$" + "s" * 65 + "$", []),
                        (STORED, ["--min-rounds", "-1"]),
                        (STORED, ["--min-salt-size", "65"])):
            with self.subTest(s=s, opts=opts):
                r = run(["info", s] + opts)
                self.assertEqual((r.returncode, r.stdout), (3, b""), r.stderr)


class Usage(unittest.TestCase):
    def test_usage_errors(self):
        for args in ([], ["frob"], ["--frob"], ["hash", "extra"], ["verify"],
                     ["verify", STORED, STORED], ["info"], ["hash", "--bogus"],
                     ["hash", "--rounds"], ["hash", "-r", "5"],
                     ["hash", "--salt", "abc", "--salt-size", "3"],
                     ["hash", "--stdin=yes"], ["info", STORED, "--stdin"],
                     ["verify", STORED, "--rounds", "5"],
                     ["hash", "--max-rounds", "5"], ["HASH"],
                     ["hash", "--", "--rounds"]):
            with self.subTest(args=args):
                r = run(args, subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertIn(b"Try 'sha1crypt --help'", r.stderr)

    def test_double_dash_ends_options(self):
        r = run(["info", "--", STORED])
        self.assertEqual(r.returncode, 0, r.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--failing-getrandom", required=True,
                        help="a library whose getrandom() always fails")
    parser.add_argument("--emulator", default="",
                        help="command line that runs the target's programs")
    ARGS, rest = parser.parse_known_args()
    EMULATOR.extend(shlex.split(ARGS.emulator))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
