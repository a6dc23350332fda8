# SPDX-License-Identifier: MIT
"""What the tests of the installed sha1crypt command share: the install into
a temporary prefix, running the binary, the independent reference, and a
pseudo-terminal reader.

Each test script is run as
  SCRIPT --cmake CMAKE --build-dir BUILD --version X.Y.Z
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

HASH_RE = re.compile(rb"^\$sha1\$(\d+)\$([./0-9A-Za-z]+)\$[./0-9A-Za-z]{28}$")
TIMEOUT = 120


def header_constants():
    """The numeric macros of the public header, read as it stands, so that
    a changed default needs no change here."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                        "..", "include", "sha1crypt.h")
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    defines = dict(re.findall(r"^#define (SHA1CRYPT_[A-Z0-9_]+) +(.+?)(?: */\*.*)?$",
                              text, re.M))
    values = {}

    def value(name):
        if name not in values:
            expr = re.sub(r"\b(\d+)u\b", r"\1", defines[name])
            expr = re.sub(r"\bSHA1CRYPT_[A-Z0-9_]+\b",
                          lambda m: str(value(m.group(0))), expr)
            values[name] = eval(expr.replace("/", "//"), {})
        return values[name]

    for name, expr in defines.items():
        if re.fullmatch(r"[\d\s()+\-*/u]*|.*SHA1CRYPT_COUNT.*|.*SHA1CRYPT_VERIFY.*", expr):
            try:
                value(name)
            except Exception:
                pass
    return values


H = header_constants()
COUNT_DEFAULT = H["SHA1CRYPT_COUNT_DEFAULT"]
COUNT_DEFAULT_MIN = H["SHA1CRYPT_COUNT_DEFAULT_MIN"]
VERIFY_MAX_DEFAULT = H["SHA1CRYPT_VERIFY_MAX_DEFAULT"]
COUNT_ADVISED_MIN = H["SHA1CRYPT_COUNT_ADVISED_MIN"]
DEFAULT_COUNTS = range(COUNT_DEFAULT_MIN, COUNT_DEFAULT + 1)


def expected(pw, count, salt):
    """The hash string, from Python's hmac (never from the library)."""
    return crypt_sha1(pw, b"$sha1$%d$%s$" % (count, salt), max_len=97,
                      salt_max=60)


def run(args, stdin=b"", stdout=subprocess.PIPE, env=None, **kw):
    """Runs the installed binary; stdin is bytes or a file object."""
    if isinstance(stdin, bytes):
        kw["input"] = stdin
    else:
        kw["stdin"] = stdin
    kw.setdefault("timeout", TIMEOUT)
    return subprocess.run(EMULATOR + [BIN] + args, stdout=stdout,
                          stderr=subprocess.PIPE, env=env, **kw)


def install():
    global PREFIX, BIN
    PREFIX = tempfile.TemporaryDirectory(prefix="sha1crypt-cli-")
    subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix",
                    PREFIX.name], check=True, stdout=subprocess.DEVNULL)
    BIN = os.path.join(PREFIX.name, "bin", "sha1crypt")


def uninstall():
    PREFIX.cleanup()


def read_until(fd, marker, timeout=TIMEOUT):
    """Reads fd until marker (bytes or a compiled regex) shows; None: until
    the other end closes. Returns all that was read."""
    data = b""
    deadline = time.monotonic() + timeout

    def found():
        if marker is None:
            return False
        if isinstance(marker, bytes):
            return marker in data
        return marker.search(data) is not None

    while not found():
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no %r on the terminal: %r" % (marker, data))
        if not select.select([fd], [], [], left)[0]:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO: the other side closed the terminal
            chunk = b""
        if not chunk:
            if marker is None:
                break
            raise EOFError("terminal closed before %r: %r" % (marker, data))
        data += chunk
    return data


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
    install()
    try:
        prog = unittest.main(module="__main__", argv=[sys.argv[0]] + rest,
                             verbosity=2, exit=False)
    finally:
        uninstall()
    sys.exit(0 if prog.result.wasSuccessful() else 1)
