#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The installed sha1crypt command at a terminal (a pseudo-terminal): echo
off, prompts, asking again, the answer of verify, end of input, --stdin;
and under an interactive bash with job control, Ctrl-Z then fg at the
prompt, and a SIGINT the shell ignores."""
import ctypes
import fcntl
import json
import os
import re
import select
import shlex
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import cli_common as c
from cli_common import HASH_RE, expected, read_until

PROMPT = b"assword: "


def converse(args, entries, stderr=None, controlling=True):
    """Runs the command on a new terminal, its controlling terminal unless
    controlling is false (stdin, and stderr unless it is given: a file,
    or "closed"; stdout a pipe), writing each entry once a prompt shows.
    Returns (status, stdout, what the terminal showed)."""
    master, slave = os.openpty()

    def child():
        if controlling:
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        if stderr == "closed":
            os.close(2)

    p = subprocess.Popen(c.EMULATOR + [c.BIN] + args, stdin=slave,
                         stderr=slave if stderr in (None, "closed") else stderr,
                         stdout=subprocess.PIPE, start_new_session=True,
                         preexec_fn=child)
    os.close(slave)
    seen = b""
    try:
        for entry in entries:
            seen += read_until(master, PROMPT)
            os.write(master, entry)
        out = p.communicate(timeout=c.TIMEOUT)[0]
        seen += read_until(master, None)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(master)
    return p.returncode, out, seen


class Prompt(unittest.TestCase):
    def test_hash_asks_twice_with_echo_off_then_verify_answers(self):
        code, out, seen = converse(["hash", "--rounds", "50", "--salt", "tty"],
                                   [b"tty-secret\n", b"tty-secret\n"])
        self.assertEqual(code, 0, seen)
        self.assertIn(b"Password: ", seen)
        self.assertIn(b"Retype password: ", seen)
        self.assertNotIn(b"tty-secret", seen)
        self.assertEqual(out, expected(b"tty-secret", 50, b"tty") + b"\n")
        h = out.rstrip(b"\n").decode()
        # (options, entry, status, what stderr says)
        for opts, entry, code, said in (
                ([], b"tty-secret\n", 0, b"the password matches"),
                ([], b"tty-wrong\n", 1, b"the password does not match"),
                (["--quiet"], b"tty-secret\n", 0, None),
                (["-q"], b"tty-wrong\n", 1, None)):
            with self.subTest(opts=opts, entry=entry):
                got, out, seen = converse(["verify", h] + opts, [entry])
                self.assertEqual((got, out), (code, b""), seen)
                self.assertNotIn(entry.rstrip(), seen)
                self.assertEqual(seen.count(PROMPT), 1)
                if said is None:
                    self.assertNotIn(b"match", seen)
                else:
                    self.assertIn(said, seen)

    def test_asks_again_when_entries_differ_or_are_empty(self):
        hash_args = ["hash", "--rounds", "5", "--salt", "again"]
        # (extra options, entries, status, password hashed, said)
        for opts, entries, code, pw, said in (
                ([], [b"first-try\n", b"two\n", b"pw\n", b"pw\n"], 0, b"pw",
                 b"the two passwords differ"),
                ([], [b"\n", b"pw\n", b"pw\n"], 0, b"pw",
                 b"the password is empty"),
                (["--allow-empty"], [b"\n", b"\n"], 0, b"", None),
                ([], [b"a\n", b"b\n", b"c\n", b"d\n", b"e\n", b"f\n"], 1,
                 None, b"no password set after 3 attempts"),
                ([], [b"\n", b"\n", b"\n"], 1, None,
                 b"no password set after 3 attempts")):
            with self.subTest(opts=opts, entries=entries):
                got, out, seen = converse(hash_args + opts, entries)
                self.assertEqual(got, code, seen)
                if pw is None:
                    self.assertEqual(out, b"")
                else:
                    self.assertEqual(out, expected(pw, 5, b"again") + b"\n")
                if said is not None:
                    self.assertIn(said, seen)
                self.assertNotIn(b"first-try", seen)

    def test_end_of_input_at_the_prompt_is_no_password(self):
        for args, entries in (
                (["hash", "--rounds", "5"], [b"\x04"]),
                (["hash", "--rounds", "5"], [b"pw\n", b"\x04"]),
                (["verify", "$sha1$5$s$" + "A" * 28], [b"\x04"])):
            with self.subTest(args=args, entries=entries):
                code, out, seen = converse(args, entries)
                self.assertEqual((code, out), (1, b""), seen)
                self.assertIn(b"sha1crypt: no password given", seen)

    def test_prompts_on_the_terminal_whatever_stderr_is(self):
        # Prompts go to the controlling terminal, as getpass(3) writes
        # them; messages (here the warning of a low count, the entries that
        # differ) stay on stderr.
        for closed in (False, True):
            with self.subTest(stderr="closed" if closed else "a file"), \
                    tempfile.TemporaryFile() as err:
                code, out, seen = converse(
                    ["hash", "--rounds", "5", "--salt", "redir"],
                    [b"one\n", b"two\n", b"pw-redir\n", b"pw-redir\n"],
                    stderr="closed" if closed else err)
                self.assertEqual(code, 0, seen)
                self.assertEqual(out, expected(b"pw-redir", 5, b"redir") +
                                 b"\n")
                self.assertEqual(seen.count(b"Password: "), 2, seen)
                self.assertEqual(seen.count(b"Retype password: "), 2, seen)
                self.assertNotIn(b"pw-redir", seen)
                self.assertNotIn(b"sha1crypt:", seen)
                err.seek(0)
                said = err.read()
                if closed:
                    self.assertEqual(said, b"")
                else:
                    self.assertIn(b"warning: the count 5 is below", said)
                    self.assertIn(b"the two passwords differ", said)
                    self.assertNotIn(b"Password: ", said)

    def test_without_a_controlling_terminal_says_so_and_asks_on_stderr(self):
        # In a session with no controlling terminal /dev/tty cannot be
        # opened: the terminal on stdin and stderr serves, as it did.
        code, out, seen = converse(["hash", "--rounds", "5", "--salt", "nc"],
                                   [b"pw-nc\n", b"pw-nc\n"],
                                   controlling=False)
        self.assertEqual((code, out), (0, expected(b"pw-nc", 5, b"nc") + b"\n"),
                         seen)
        self.assertIn(b"cannot open the terminal /dev/tty", seen)
        self.assertIn(b"Retype password: ", seen)
        self.assertNotIn(b"pw-nc", seen)

    def test_batch_refuses_a_terminal(self):
        # Lines typed there would show their passwords.
        code, out, seen = converse(["hash", "--batch", "--rounds", "1"], [])
        self.assertEqual((code, out), (2, b""), seen)
        self.assertIn(b"not from a terminal", seen)

    def test_stdin_option_turns_echo_off_too(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        p = subprocess.Popen(c.EMULATOR + [c.BIN, "hash", "--stdin", "-q",
                                           "--rounds", "3", "--salt", "tty"],
                             stdin=slave, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        try:
            deadline = time.monotonic() + c.TIMEOUT
            while termios.tcgetattr(slave)[3] & termios.ECHO:
                self.assertLess(time.monotonic(), deadline, "echo stays on")
                time.sleep(0.01)
            os.write(master, b"typed\n")
            out, err = p.communicate(timeout=c.TIMEOUT)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        # The terminal shows the newline (ECHONL) but not the password, and
        # has echo back on.
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
        os.close(slave)
        shown = b""
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        self.assertEqual((p.returncode, err), (0, b""))
        self.assertEqual(out, expected(b"typed", 3, b"tty") + b"\n")
        self.assertNotIn(b"typed", shown)


# Run in a process of the same user without CAP_SYS_PTRACE (root passes
# the check with it): starts the command at a pseudo-terminal, types the
# first entry, and at the second prompt, the first entry in memory, tries
# to open /proc/PID/mem of the command and of a cat beside it. Prints what
# it found as JSON.
MEM_CHECK = r"""
import json, os, select, subprocess, sys, time
with open("/proc/self/status") as f:
    eff = [l for l in f if l.startswith("CapEff:")][0].split()[1]
if int(eff, 16) & (1 << 19):
    print(json.dumps({"skip": "CAP_SYS_PTRACE cannot be dropped here"}))
    sys.exit()

def opens(pid):
    try:
        os.close(os.open("/proc/%d/mem" % pid, os.O_RDONLY))
        return True
    except PermissionError:
        return False

master, slave = os.openpty()
cmd = subprocess.Popen(json.loads(sys.argv[1]), stdin=slave, stderr=slave,
                       stdout=subprocess.DEVNULL, start_new_session=True)
other = subprocess.Popen(["cat"], stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL)
seen, want = b"", b"Password: "
deadline = time.monotonic() + 60
while want not in seen and time.monotonic() < deadline:
    if select.select([master], [], [], 1)[0]:
        seen += os.read(master, 4096)
    if want == b"Password: " and want in seen:
        os.write(master, b"first entry\n")
        want = b"Retype password: "
print(json.dumps({"prompt": want in seen, "command": opens(cmd.pid),
                  "cat": opens(other.pid)}))
for p in (cmd, other):
    p.kill()
    p.wait()
"""


class NotDumpable(unittest.TestCase):
    def test_another_process_of_the_user_cannot_read_its_memory(self):
        def drop_ptrace():
            # As root: no CAP_SYS_PTRACE for the checker and its children
            # (PR_CAPBSET_DROP); as another user, there is none to drop.
            ctypes.CDLL(None, use_errno=True).prctl(24, 19, 0, 0, 0)

        r = subprocess.run([sys.executable, "-c", MEM_CHECK,
                            json.dumps(c.EMULATOR + [c.BIN, "hash"])],
                           stdout=subprocess.PIPE, preexec_fn=drop_ptrace,
                           timeout=c.TIMEOUT, check=True)
        found = json.loads(r.stdout)
        if "skip" in found:
            self.skipTest(found["skip"])
        self.assertTrue(found["prompt"], found)
        if not found["cat"]:
            self.skipTest("/proc/PID/mem of a same-user process is closed "
                          "here anyway")
        self.assertFalse(found["command"], found)


class JobControl(unittest.TestCase):
    """An interactive bash on a pseudo-terminal that is its controlling
    terminal, so that Ctrl-Z stops the job and fg brings it back."""

    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.addCleanup(self.home.cleanup)
        master, slave = os.openpty()

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": self.home.name, "TERM": "dumb", "PS1": "PROMPT> ",
               "HISTFILE": "/dev/null"}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LD_LIBRARY_PATH"):
            if k in os.environ:
                env[k] = os.environ[k]
        self.shell = subprocess.Popen(
            ["bash", "--norc", "--noprofile", "--noediting", "-i"],
            stdin=slave, stdout=slave, stderr=slave, env=env,
            preexec_fn=controlling_terminal)
        os.close(slave)
        self.master = master
        self.addCleanup(self.close)
        self.expect(b"PROMPT> ")
        self.command = " ".join(shlex.quote(a) for a in c.EMULATOR + [c.BIN])

    def close(self):
        if self.shell.poll() is None:
            self.shell.kill()
        self.shell.wait()
        os.close(self.master)

    def expect(self, marker):
        return read_until(self.master, marker)

    def send(self, data):
        os.write(self.master, data)

    def test_ctrl_z_then_fg_keeps_echo_off(self):
        self.send(self.command.encode() + b" hash --rounds 7 --salt jobs\n")
        self.expect(PROMPT)
        self.send(b"typed-before-stop")
        self.send(b"\x1a")  # Ctrl-Z
        self.expect(re.compile(rb"Stopped.*\n.*PROMPT> ", re.S))
        self.send(b"fg\n")
        after = self.expect(PROMPT)  # asked anew, echo off again
        self.send(b"secret-after-fg\n")
        after += self.expect(b"Retype password: ")
        self.send(b"secret-after-fg\n")
        after += self.expect(b"PROMPT> ")
        self.send(b"echo STATUS=$?\n")  # the status of the job fg resumed
        after += self.expect(re.compile(rb"STATUS=\d+"))
        self.assertIn(b"STATUS=0", after)
        self.assertNotIn(b"secret-after-fg", after)
        m = re.search(rb"\$sha1\$[^\r\n]*", after)
        self.assertIsNotNone(m, after)
        self.assertEqual(m.group(0), expected(b"secret-after-fg", 7, b"jobs"))

    def test_a_sigint_the_shell_ignores_stays_ignored(self):
        self.send(b"trap '' INT\n")
        self.expect(b"PROMPT> ")
        self.send(self.command.encode() +
                  b" hash --rounds 7 --salt int; echo STATUS=$?\n")
        self.expect(PROMPT)
        self.send(b"\x03")  # Ctrl-C: ignored, the prompt stays
        time.sleep(0.2)
        self.send(b"pw-int\n")
        seen = self.expect(b"Retype password: ")
        self.send(b"pw-int\n")
        seen += self.expect(re.compile(rb"STATUS=\d+"))
        self.assertIn(b"STATUS=0", seen)
        self.assertNotIn(b"pw-int", seen)
        self.assertIn(expected(b"pw-int", 7, b"int"), seen)


if __name__ == "__main__":
    c.main()
