#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The sha1crypt command when its surroundings fail: standard streams
closed, no controlling terminal, a terminal that hangs up or a signal while
it waits for the password. Every case must end promptly with a clear
status, print no hash it was not asked for, and leave the terminal as it
found it.

Run: test_cli_faults.py PATH-TO-sha1crypt"""
import os
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

BIN = None
TIMEOUT = 60


def run(args, stdin=b"", close=(), setsid=False, stdout=subprocess.PIPE):
    """Runs the command with the descriptors in close shut."""

    def child():
        if setsid:
            os.setsid()
        for fd in close:
            os.close(fd)

    kw = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    return subprocess.run([BIN] + args, stdout=stdout, stderr=subprocess.PIPE,
                          preexec_fn=child, timeout=TIMEOUT, **kw)


class ClosedStreams(unittest.TestCase):
    def test_stdin_closed(self):
        for setsid in (False, True):  # with no controlling terminal too
            for args in (["hash"], ["hash", "--rounds", "3", "--salt", "ab"],
                         ["verify", "$sha1$3$ab$" + "A" * 28]):
                with self.subTest(args=args, setsid=setsid):
                    r = run(args, close=(0,), setsid=setsid)
                    self.assertEqual((r.returncode, r.stdout), (4, b""))
                    self.assertIn(b"cannot read standard input", r.stderr)

    def test_stdin_unreadable(self):
        d = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY)
        try:  # a directory: read(2) fails with EISDIR
            r = run(["hash", "--rounds", "3", "--salt", "ab"], stdin=d)
        finally:
            os.close(d)
        self.assertEqual((r.returncode, r.stdout), (4, b""))
        self.assertIn(b"cannot read standard input", r.stderr)

    def test_stdout_closed(self):
        r = run(["hash", "--rounds", "3", "--salt", "ab"], b"pw\n", close=(1,))
        self.assertEqual(r.returncode, 4)
        self.assertIn(b"cannot write to standard output", r.stderr)

    def test_stderr_closed_too(self):
        # Nowhere to say it: the status alone tells, and nothing crashes.
        with open("/dev/full", "wb") as full:
            r = run(["hash", "--rounds", "3", "--salt", "ab"], b"pw\n",
                    close=(2,), stdout=full)
        self.assertEqual(r.returncode, 4)
        r = run(["hash", "--rounds", "3", "--salt", "ab"], close=(0, 2))
        self.assertEqual((r.returncode, r.stdout), (4, b""))


class TerminalGoesAway(unittest.TestCase):
    """The password prompt on a pseudo-terminal whose session ends."""

    def start(self):
        master, slave = os.openpty()
        p = subprocess.Popen([BIN, "hash"], stdin=slave, stderr=slave,
                             stdout=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.reap, p)
        seen = b""
        deadline = time.monotonic() + TIMEOUT
        while b"assword: " not in seen:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "no prompt: %r" % seen)
            if select.select([master], [], [], left)[0]:
                seen += os.read(master, 4096)
        return p, master, slave

    @staticmethod
    def reap(p):
        if p.poll() is None:
            p.kill()
        p.wait()

    def test_hangup_at_the_prompt(self):
        p, master, slave = self.start()
        os.close(slave)
        os.close(master)  # the terminal is gone
        out = p.communicate(timeout=TIMEOUT)[0]
        self.assertEqual(out, b"")
        # Ended by the hangup, or by reading no password: not a success.
        self.assertIn(p.returncode, (4, -signal.SIGHUP))

    def test_signal_at_the_prompt_restores_echo(self):
        p, master, slave = self.start()
        self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO,
                         "echo is off while the password is typed")
        p.send_signal(signal.SIGTERM)
        out = p.communicate(timeout=TIMEOUT)[0]
        self.assertEqual((p.returncode, out), (-signal.SIGTERM, b""))
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
        os.close(slave)
        os.close(master)

    def test_no_core_dump_with_a_password_in_memory(self):
        # At the second prompt the first entry is in memory: a signal that
        # dumps core must not take it to disk.
        p, master, slave = self.start()
        os.write(master, b"first entry\n")
        seen = b""
        deadline = time.monotonic() + TIMEOUT
        while b"Retype" not in seen:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "no second prompt: %r" % seen)
            if select.select([master], [], [], left)[0]:
                seen += os.read(master, 4096)
        with open("/proc/%d/limits" % p.pid) as f:
            core = [l for l in f if l.startswith("Max core file size")]
        self.assertEqual(core[0].split()[4:6], ["0", "0"], core)
        p.send_signal(signal.SIGQUIT)
        p.communicate(timeout=TIMEOUT)
        self.assertEqual(p.returncode, -signal.SIGQUIT)
        os.close(slave)
        os.close(master)


if __name__ == "__main__":
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
