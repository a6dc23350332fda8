#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The installed sha1crypt command's bulk work: hash --batch, calibrate
and audit. Batch output is checked with Python's hmac-based reference
(make_scheme_vectors.crypt_sha1) and, for a few lines, with verify."""
import os
import pty
import random
import re
import resource
import select
import shlex
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import cli_common as c
from cli_common import HASH_RE, expected, run

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "audit_shadow.txt")


class Batch(unittest.TestCase):
    def check_lines(self, out, pairs, counts, salt_len):
        """Every output line is name:hash for the pairs in order, with a
        count in counts and a salt of salt_len characters, and verifies."""
        lines = out.split(b"\n")
        self.assertEqual(lines[-1], b"")
        lines = lines[:-1]
        self.assertEqual([l.split(b":", 1)[0] for l in lines],
                         [n for n, _ in pairs])
        salts = set()
        for line, (name, pw) in zip(lines, pairs):
            h = line.split(b":", 1)[1]
            m = HASH_RE.match(h)
            self.assertIsNotNone(m, line)
            count, salt = int(m.group(1)), m.group(2)
            self.assertIn(count, counts)
            self.assertEqual(len(salt), salt_len)
            self.assertEqual(h, expected(pw, count, salt), line)
            salts.add(salt)
        self.assertEqual(len(salts), len(pairs))  # a new salt each
        return lines

    def test_thousands_of_lines_in_order_on_several_threads(self):
        pairs = [(b"user%d" % i, b"pw %d: with colon" % (i * 7919 % 5003))
                 for i in range(3000)]
        stdin = b"".join(n + b":" + p + b"\n" for n, p in pairs)
        for opts, counts, salt_len in (
                (["--rounds-hint", "12", "--jobs", "3", "-q"], range(10, 13),
                 8),
                (["--rounds", "2", "-j", "1", "--salt-size", "12", "--quiet"],
                 [2], 12)):
            with self.subTest(opts=opts):
                r = run(["hash", "--batch"] + opts, stdin)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                lines = self.check_lines(r.stdout, pairs, counts, salt_len)
        for i in (0, 1499, 2999):  # the command's own verify agrees
            name, pw = pairs[i]
            h = lines[i].split(b":", 1)[1].decode()
            self.assertEqual(run(["verify", h], pw + b"\n").returncode, 0)

    def test_default_count_and_salt(self):
        pairs = [(b"a", b"first"), (b"b", b"second")]
        r = run(["hash", "--batch"], b"a:first\nb:second\n")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        lines = r.stdout.split(b"\n")[:-1]
        for line, (name, pw) in zip(lines, pairs):
            name_out, h = line.split(b":", 1)
            self.assertEqual(name_out, name)
            m = HASH_RE.match(h)
            self.assertIn(int(m.group(1)), c.DEFAULT_COUNTS)
            self.assertEqual(len(m.group(2)), 8)
            self.assertEqual(run(["verify", h.decode()], pw + b"\n")
                             .returncode, 0)

    def test_bad_lines_reported_by_number_and_skipped(self):
        stdin = (b"alice:one\n"          # 1
                 b"no colon\n"           # 2
                 b":nameless\n"          # 3
                 b"bob:two\r\n"          # 4: \r\n ends the line
                 b"carol:\n"             # 5: empty password
                 b"nul:a\0b\n"           # 6
                 b"\n"                   # 7
                 b"dave:x:y:z\n"         # 8: the password is x:y:z
                 b"erin:last")           # 9: no final newline
        good = [(b"alice", b"one"), (b"bob", b"two"), (b"dave", b"x:y:z"),
                (b"erin", b"last")]
        for opts, extra in (([], []), (["--allow-empty"], [(b"carol", b"")])):
            with self.subTest(opts=opts):
                r = run(["hash", "--batch", "--rounds", "3", "-q"] + opts,
                        stdin)
                self.assertEqual(r.returncode, 3, r.stderr)
                want = sorted(good + extra, key=lambda p: stdin.index(p[0]))
                self.check_lines(r.stdout, want, [3], 8)
                err = r.stderr.decode()
                numbers = [int(n) for n in re.findall(r"line (\d+)", err)]
                self.assertEqual(numbers, [2, 3, 6, 7] if opts else
                                 [2, 3, 5, 6, 7])
                self.assertIn("line 2 has no ':'", err)
                self.assertIn("line 3 has an empty name", err)
                self.assertIn("line 6 holds a NUL byte", err)
                for secret in ("nameless", "a\0b", "one", "two"):
                    self.assertNotIn(secret, err)
        r = run(["hash", "--batch", "--rounds", "3", "-q"], b"")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

    def test_progress_only_on_a_terminal_after_a_second(self):
        # Input that trickles in makes the run last over a second.
        script = "echo a:b; sleep 1.5; echo c:d"
        for on_terminal in (True, False):
            with self.subTest(on_terminal=on_terminal):
                feeder = subprocess.Popen(["sh", "-c", script],
                                          stdout=subprocess.PIPE)
                master, slave = os.openpty()
                err = slave if on_terminal else subprocess.PIPE
                p = subprocess.Popen(c.EMULATOR + [c.BIN, "hash", "--batch",
                                                   "--rounds", "1", "-q"],
                                     stdin=feeder.stdout,
                                     stdout=subprocess.PIPE, stderr=err)
                feeder.stdout.close()
                out, err_out = p.communicate(timeout=c.TIMEOUT)
                feeder.wait()
                os.close(slave)
                shown = c.read_until(master, None) if on_terminal else err_out
                os.close(master)
                self.assertEqual(p.returncode, 0)
                self.assertEqual(len(out.split(b"\n")), 3)
                if on_terminal:
                    self.assertIn(b"2 hashed", shown)
                else:
                    self.assertEqual(shown, b"")
        r = run(["hash", "--batch", "--rounds", "1", "-q"], b"a:b\n")
        self.assertEqual(r.stderr, b"")


_RATE = []


def iterations_per_second():
    """What one thread of hash --batch does here, timed on a small batch,
    so that a run is sized in time on any machine (an emulator included)."""
    if not _RATE:
        r = run(["calibrate", "--time", "20"])
        assert r.returncode == 0, r.stderr
        count = int(r.stdout)  # about 20 ms for one chain alone
        _, data = batch_input(16)

        def took(n):
            t0 = time.monotonic()
            r = run(["hash", "--batch", "--jobs", "1", "--rounds", str(n)],
                    data)
            assert r.returncode == 0, r.stderr
            return time.monotonic() - t0
        spent = min(took(count) for _ in range(2)) - took(1)
        _RATE.append(16 * count / max(spent, 1e-3))
    return _RATE[0]


def batch_input(n):
    pairs = [(b"user%d" % i, b"pw:%d" % i) for i in range(n)]
    return pairs, b"".join(n + b":" + p + b"\n" for n, p in pairs)


def check_prefix(test, out, pairs, count, sample=3):
    """out is whole name:hash lines for the first pairs, in order, each with
    count; a sample of them (the first, the last, one between) verified
    against Python's hmac. Returns the number of lines."""
    test.assertTrue(out == b"" or out.endswith(b"\n"), out[-80:])
    lines = out.split(b"\n")[:-1]
    test.assertLessEqual(len(lines), len(pairs))
    for line, (name, _) in zip(lines, pairs):
        got_name, h = line.split(b":", 1)
        test.assertEqual(got_name, name)
        m = HASH_RE.match(h)
        test.assertIsNotNone(m, line)
        test.assertEqual(int(m.group(1)), count)
    if lines:
        for i in sorted({0, len(lines) - 1, random.randrange(len(lines))}
                        )[:sample]:
            h = lines[i].split(b":", 1)[1]
            salt = HASH_RE.match(h).group(2)
            test.assertEqual(h, expected(pairs[i][1], count, salt), lines[i])
    return len(lines)


def sanitized_build():
    """Whether the build under test was configured with sanitizers."""
    try:
        with open(os.path.join(c.ARGS.build_dir, "CMakeCache.txt")) as f:
            return re.search(r"^SHA1CRYPT_SANITIZE:\w+=\S", f.read(),
                             re.M) is not None
    except OSError:
        return False


def cpu_seconds(args, **kw):
    """Runs args, returning (the result, the CPU time of every process it
    started: user and system)."""
    # A sanitizer build's leak check at exit scans the heap for longer than
    # a run stopped early hashes: it is left out of what is measured.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "detect_leaks=0"]))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run(args, stderr=subprocess.PIPE, timeout=c.TIMEOUT,
                       env=env, **kw)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r, (after.ru_utime - before.ru_utime +
               after.ru_stime - before.ru_stime)


class BatchOutput(unittest.TestCase):
    """Whole lines under signals and failures, answers as they are ready,
    and one line rule with --stdin."""

    def start(self, args, stdin, **kw):
        """Starts the command; a thread gathers its standard output."""
        p = subprocess.Popen(c.EMULATOR + [c.BIN] + args, stdin=stdin,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             **kw)
        got = {}

        def gather():
            with p.stdout, p.stderr:
                got.update(out=p.stdout.read(), err=p.stderr.read())
        reader = threading.Thread(target=gather)
        reader.start()
        return p, reader, got

    def test_signals_leave_whole_lines_and_name_the_resume_line(self):
        jobs, seconds = 2, 3.0
        pairs, data = batch_input(3000)
        # The whole run would take about `seconds` on `jobs` threads.
        count = max(100, int(iterations_per_second() * seconds * jobs /
                             len(pairs)))
        args = ["hash", "--batch", "-q", "--jobs", str(jobs), "--rounds",
                str(count)]
        with tempfile.TemporaryFile() as stdin:
            stdin.write(data)
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT,
                        signal.SIGKILL):
                delay = random.uniform(0.1, 0.4) * seconds
                with self.subTest(signal=sig.name, delay=delay):
                    stdin.seek(0)
                    p, reader, got = self.start(args, stdin)
                    time.sleep(delay)
                    p.send_signal(sig)
                    t0 = time.monotonic()
                    code = p.wait(timeout=c.TIMEOUT)
                    ended = time.monotonic() - t0
                    reader.join()
                    n = check_prefix(self, got["out"], pairs, count)
                    self.assertLess(n, len(pairs))  # it did stop early
                    if sig == signal.SIGKILL:
                        self.assertEqual(code, -sig)
                        continue
                    self.assertEqual(code, 128 + sig, got["err"])
                    self.assertLess(ended, 1.0)
                    self.assertEqual(
                        got["err"].decode(),
                        "sha1crypt: stopped by %s after %d line%s; resume "
                        "from line %d\n" % (sig.name, n, "" if n == 1 else "s",
                                             n + 1))

        # A signal ignored when the command starts stays ignored.
        pairs, data = batch_input(40)
        p, reader, got = self.start(
            args, subprocess.PIPE,
            preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_IGN))
        p.stdin.write(data[:len(data) // 2])
        p.stdin.flush()
        time.sleep(0.2)
        p.send_signal(signal.SIGTERM)
        p.stdin.write(data[len(data) // 2:])
        p.stdin.close()
        self.assertEqual(p.wait(timeout=c.TIMEOUT), 0)
        reader.join()
        self.assertEqual(check_prefix(self, got["out"], pairs, count),
                         len(pairs))

    def test_each_answer_comes_while_input_stays_open(self):
        p = subprocess.Popen(c.EMULATOR + [c.BIN, "hash", "--batch", "-q",
                                           "--rounds", "1000"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            for name, pw in ((b"u", b"p"), (b"v", b"second")):
                p.stdin.write(name + b":" + pw + b"\n")
                p.stdin.flush()
                line = c.read_until(p.stdout.fileno(), b"\n", timeout=10)
                got_name, h = line.rstrip(b"\n").split(b":", 1)
                self.assertEqual(got_name, name)
                salt = HASH_RE.match(h).group(2)
                self.assertEqual(h, expected(pw, 1000, salt))
            p.stdin.close()
            self.assertEqual(p.wait(timeout=c.TIMEOUT), 0)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stdout.close()
            p.stderr.close()

    def test_a_failed_output_stops_the_reading_and_hashing(self):
        # At least 24 chunks of work (a chunk is a million iterations or
        # more), or 1.5 s on each thread, whichever is more: the chunks
        # already being hashed when the output fails may finish.
        jobs = 2
        pairs, data = batch_input(2000)
        count = int(max(24e6, iterations_per_second() * 1.5 * jobs) /
                    len(pairs))
        cmd = c.EMULATOR + [c.BIN, "hash", "--batch", "-q", "--jobs", str(jobs),
                            "--rounds", str(count)]
        with tempfile.NamedTemporaryFile() as stdin:
            stdin.write(data)
            stdin.flush()
            stdin.seek(0)
            r, whole = cpu_seconds(cmd, stdin=stdin,
                                   stdout=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, r.stderr)
            stdin.seek(0)
            with open("/dev/full", "wb") as full:
                r, full_cpu = cpu_seconds(cmd, stdin=stdin, stdout=full)
            self.assertEqual(r.returncode, 4)
            self.assertIn(b"cannot write to standard output: No space left "
                          b"on device; stopped after 0 lines; resume from "
                          b"line 1\n", r.stderr)
            # With SIGPIPE ignored the write after head has gone fails.
            script = ("trap '' PIPE; %s < %s | head -1; exit "
                      "${PIPESTATUS[0]}" % (shlex.join(cmd),
                                            shlex.quote(stdin.name)))
            r, head_cpu = cpu_seconds(["bash", "-c", script],
                                      stdout=subprocess.PIPE)
            self.assertEqual(r.returncode, 4, r.stderr)
            self.assertIn(b"Broken pipe", r.stderr)
            self.assertEqual(check_prefix(self, r.stdout, pairs, count), 1)
        # Not a speed test: only the chunks in flight may run on, about a
        # tenth of the work. Hashing on would be all of it. A sanitizer
        # build's command, unoptimised around the hashing, takes up to three
        # times as long to get its first chunks out and find the failure.
        bound = 0.5 if sanitized_build() else 0.25
        for name, cpu in (("/dev/full", full_cpu), ("head -1", head_cpu)):
            self.assertLess(cpu / whole, bound,
                            "%s: %.2f s of CPU against %.2f s for all"
                            % (name, cpu, whole))

    def test_the_file_size_limit_leaves_whole_lines_and_the_resume_line(self):
        # As (ulimit -f 7; sha1crypt hash --batch ...): the command ignores
        # SIGXFSZ itself, so a write stops short of a group of lines and
        # the next one fails with EFBIG.
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (7 * 1024, 7 * 1024))

        pairs, data = batch_input(1000)
        with tempfile.TemporaryFile() as out:
            r = subprocess.run(c.EMULATOR + [c.BIN, "hash", "--batch", "-q",
                                             "--rounds", "5"],
                               input=data, stdout=out,
                               stderr=subprocess.PIPE, preexec_fn=limited,
                               timeout=c.TIMEOUT)
            out.seek(0)
            written = out.read()
        self.assertEqual(r.returncode, 4, r.stderr)
        n = check_prefix(self, written, pairs, 5)
        self.assertGreater(len(written), 6000)
        self.assertEqual(r.stderr.decode(), (
            "sha1crypt: cannot write to standard output: File too large; "
            "stopped after %d lines; resume from line %d\n" % (n, n + 1)))

    def test_progress_shows_the_total_and_the_time_left(self):
        # Standard input a regular file, standard error a terminal.
        pairs, data = batch_input(300)
        count = max(1000, int(iterations_per_second() * 2.5 / len(pairs)))
        master, slave = pty.openpty()
        with tempfile.TemporaryFile() as stdin:
            stdin.write(data)
            stdin.seek(0)
            p = subprocess.Popen(c.EMULATOR + [c.BIN, "hash", "--batch",
                                               "-q", "--jobs", "1",
                                               "--rounds", str(count)],
                                 stdin=stdin, stdout=subprocess.DEVNULL,
                                 stderr=slave)
            os.close(slave)
            seen = c.read_until(master, None)
            os.close(master)
            self.assertEqual(p.wait(timeout=c.TIMEOUT), 0)
        self.assertRegex(seen, rb"\rsha1crypt: \d+ hashed, line \d+ of 300, "
                         rb"\d+/s, about \d+ s left")
        self.assertIn(b"\rsha1crypt: 300 hashed, line 300 of 300, ", seen)

    def test_a_full_non_blocking_output_is_waited_for(self):
        # A parent may hand down its own non-blocking pipe: when the reader
        # lags and the pipe fills, the writes wait rather than fail.
        pairs, data = batch_input(20000)
        r, w = os.pipe()
        os.set_blocking(w, False)
        with tempfile.TemporaryFile() as stdin:
            stdin.write(data)
            stdin.seek(0)
            p = subprocess.Popen(c.EMULATOR + [c.BIN, "hash", "--batch", "-q",
                                               "--rounds", "1"],
                                 stdin=stdin, stdout=w, stderr=subprocess.PIPE)
        os.close(w)
        time.sleep(0.5)  # far more than filling the pipe takes
        with os.fdopen(r, "rb") as out:
            written = out.read()
        code = p.wait(timeout=c.TIMEOUT)
        err = p.stderr.read()
        p.stderr.close()
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(check_prefix(self, written, pairs, 1), len(pairs))

    def test_one_line_rule_for_batch_and_stdin(self):
        # (the line as given, the password it holds)
        cases = [(b"pw\n", b"pw"), (b"pw\r\n", b"pw"), (b"pw", b"pw"),
                 (b"pw\r", b"pw\r"), (b"pw\r\r\n", b"pw\r"),
                 (b"p\rw\n", b"p\rw"), (b" pw \n", b" pw ")]
        for line, pw in cases:
            with self.subTest(line=line):
                r = run(["hash", "--batch", "-q", "--rounds", "5"], b"u:" + line)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(check_prefix(self, r.stdout, [(b"u", pw)],
                                              5), 1)
                r = run(["hash", "--stdin", "-q", "--rounds", "5", "--salt", "ab"],
                        line)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout,
                                 expected(pw, 5, b"ab") + b"\n")
        # A last line with no newline keeps its \r after other lines too.
        r = run(["hash", "--batch", "-q", "--rounds", "5"], b"a:x\r\nb:y\r")
        self.assertEqual(check_prefix(self, r.stdout, [(b"a", b"x"),
                                                       (b"b", b"y\r")], 5),
                         2)


class Calibrate(unittest.TestCase):
    def hash_seconds(self, count):
        """The fastest of three runs of hash at count, less the fastest run
        at count 1 (the process's own start-up)."""
        def best(n):
            t = []
            for _ in range(3):
                t0 = time.monotonic()
                r = run(["hash", "--rounds", str(n), "--salt", "calibrat"],
                        b"pw\n")
                t.append(time.monotonic() - t0)
                self.assertEqual(r.returncode, 0, r.stderr)
            return min(t)
        return best(count) - best(1)

    def test_calibrated_count_takes_about_the_asked_time(self):
        # A shared machine can slow a single measurement: up to three tries.
        ratios = []
        for _ in range(3):
            r = run(["calibrate", "--time", "200"])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout, rb"^[1-9][0-9]*\n$")
            ratio = self.hash_seconds(int(r.stdout)) / 0.2
            ratios.append(ratio)
            if 0.5 <= ratio <= 2:
                break
        self.assertTrue(0.5 <= ratios[-1] <= 2, ratios)

    def test_default_and_hash_time(self):
        r = run(["calibrate"])
        self.assertEqual(r.returncode, 0, r.stderr)
        default = int(r.stdout)
        r = run(["calibrate", "--time", "10"])
        self.assertLess(int(r.stdout), default)
        r = run(["hash", "--time", "20", "--salt", "timed"], b"pw\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        m = HASH_RE.match(r.stdout.rstrip(b"\n"))
        self.assertIsNotNone(m, r.stdout)
        self.assertEqual(run(["verify", m.group(0).decode()],
                             b"pw\n").returncode, 0)

    def test_a_time_beyond_the_largest_count_is_a_usage_error(self):
        # Seen: --time 3600000 printed 4294967295, a hash far shorter than
        # asked. The message names the longest time here: that of
        # 4294967295 iterations at the measured rate.
        longest = re.compile(rb"invalid --time value '3600000': beyond the "
                             rb"largest count; the longest a hash takes "
                             rb"here is (\d+) ms .*4294967295 iterations")
        r = run(["calibrate", "--time", "3600000"])
        if r.returncode == 0:  # a slow machine (an emulator) gets there
            self.assertLess(int(r.stdout), 2**32 - 1)
            self.skipTest("4294967295 iterations take over an hour here")
        self.assertEqual((r.returncode, r.stdout), (2, b""), r.stderr)
        m = longest.search(r.stderr)
        self.assertIsNotNone(m, r.stderr)
        self.assertIn(b"Try 'sha1crypt help calibrate'", r.stderr)
        most = int(m.group(1))
        self.assertLess(most, 3600000)
        # hash --time measures anew: only far from the edge is it sure to
        # refuse the same time too, before reading a password.
        if most < 1800000:
            r = run(["hash", "--time", "3600000"], b"pw\n")
            self.assertEqual((r.returncode, r.stdout), (2, b""), r.stderr)
            self.assertRegex(r.stderr, longest)
            self.assertIn(b"Try 'sha1crypt help hash'", r.stderr)
        # A quarter of the longest time is about a quarter of the largest
        # count (a busy machine may measure slower or faster: the margins).
        r = run(["calibrate", "--time", str(most // 4)])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(int(r.stdout), 2**32 // 16)
        self.assertLess(int(r.stdout), 2**32 - 1)


ZEROS = ("the count has leading zeros, which hashing never writes, so no "
         "password can match it")
HUGE = ("the count is above 4294967295, the largest there is, so no "
        "password can match it")


class Audit(unittest.TestCase):
    LISTED = [
        "1: root: skipped: lock only",
        "2: daemon: skipped: lock only",
        "3: nopass: no password: the hash field is empty",
        "6: weakcount: below policy: count 24680 below 975001",
        "7: shortsalt: below policy: salt of 4 characters, shorter than 8",
        "8: both: below policy: count 975000 below 975001, salt of 7 "
        "characters, shorter than 8",
        "9: truncated: malformed $sha1$ hash string: the digest has 20 "
        "characters, not 28",
        "10: setting: malformed $sha1$ hash string: a setting, not a hash "
        "string: no digest follows the salt",
        "11: zeroed: non-canonical count: " + ZEROS,
        "12: huge: non-canonical count: " + HUGE,
        "13: sha512: skipped: another scheme ($6$)",
        "14: locked: locked: '!' before a $sha1$ hash that meets the policy",
        "15: not an entry: no ':' after the name",
        "18: toolong: below policy: count 10 below 975001, hash string of 98 "
        "characters, over 97",
    ]
    SUMMARY = ("17 entries: 4 meet the policy, 4 below it, 0 above the "
               "ceiling, 3 malformed, 2 non-canonical, 1 with no password, 3 "
               "not $sha1$ (skipped); 1 locked")

    def test_fixture_against_the_default_policy(self):
        r = run(["audit", FIXTURE])
        self.assertEqual((r.returncode, r.stderr), (1, b""))
        self.assertEqual(r.stdout.decode(), "".join(
            FIXTURE + ":" + l + "\n" for l in self.LISTED) + self.SUMMARY +
            "\n")
        with open(FIXTURE, "rb") as f:
            digests = re.findall(rb"\$([./0-9A-Za-z]{20,28}):", f.read())
        self.assertGreater(len(digests), 10)
        for d in digests:  # never a digest, nor a piece of one
            self.assertNotIn(d[:12], r.stdout)

    def test_policy_options_stdin_and_files(self):
        with open(FIXTURE, "rb") as f:
            data = f.read()
        r = run(["audit", "--min-rounds", "20000", "--min-salt-size", "4"],
                data)
        self.assertEqual(r.returncode, 1)
        out = r.stdout.decode()
        self.assertIn("-:18: toolong: below policy: count 10 below 20000, "
                      "hash string of 98 characters, over 97\n", out)
        self.assertNotIn("weakcount", out)
        self.assertNotIn("shortsalt", out)
        self.assertIn("17 entries: 7 meet the policy, 1 below it", out)

        with tempfile.TemporaryDirectory() as d:
            clean = os.path.join(d, "clean")
            with open(clean, "wb") as f:
                f.write(b"root:*:1::\nu:$sha1$1000000$abcdefgh$" +
                        b"A" * 28 + b":1::\n")
            r = run(["audit", clean])
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertEqual(r.stdout, clean.encode() + b":1: root: "
                             b"skipped: lock only\n"
                             b"2 entries: 1 meets the policy, 0 "
                             b"below it, 0 above the ceiling, 0 malformed, 0 "
                             b"non-canonical, 0 with no password, 1 not "
                             b"$sha1$ (skipped); 0 locked\n")
            # Files in turn; one missing is reported, the rest audited.
            r = run(["audit", clean, os.path.join(d, "missing"), "-", clean],
                    b"x:$sha1$5$ab$" + b"B" * 28 + b"\n")
            self.assertEqual(r.returncode, 4)
            self.assertIn(b"cannot open", r.stderr)
            self.assertIn(b"-:1: x: below policy", r.stdout)
            self.assertIn(b"5 entries: 2 meet the policy, 1 below it",
                          r.stdout)
            # With no file read, the error alone: no summary of nothing.
            r = run(["audit", os.path.join(d, "missing")])
            self.assertEqual((r.returncode, r.stdout), (4, b""))
            self.assertIn(b"cannot open", r.stderr)


if __name__ == "__main__":
    c.main()
