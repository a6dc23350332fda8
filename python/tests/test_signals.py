# SPDX-License-Identifier: MIT
"""Signals during a long hash in the main thread: Ctrl-C raises
KeyboardInterrupt and a handler's own exception stops the hash, long before
the chain would end; a handler that returns lets it go on."""
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import sha1crypt

# The longest count the default ceiling admits: seconds of hashing on the
# fastest SHA-1 path, far longer than any bound below.
LONG = sha1crypt.VERIFY_MAX_DEFAULT
DIGEST = "A" * 28

CHILD = textwrap.dedent("""
    import sys, sha1crypt
    call = {
        "hash": lambda: sha1crypt.hash("pw", salt="sig", rounds=%d),
        "verify": lambda: sha1crypt.verify("pw", "$sha1$%d$sig$" + "A" * 28),
        "verify_many": lambda: sha1crypt.verify_many(
            [("pw", "$sha1$%d$sig$" + "A" * 28)] * 3),
        "hash_many": lambda: sha1crypt.hash_many([("pw", {"rounds": %d})] * 3),
    }[sys.argv[1]]
    print("hashing", flush=True)
    try:
        call()
    except KeyboardInterrupt:
        # Stopped cleanly: the module hashes on as before.
        print("KeyboardInterrupt", sha1crypt.verify("pw", sha1crypt.hash("pw", rounds=5)),
              flush=True)
    else:
        print("finished", flush=True)
""" % (LONG, LONG, LONG, LONG))


@pytest.mark.parametrize("call", ["hash", "verify", "verify_many", "hash_many"])
def test_ctrl_c_stops_a_long_hash(call, tmp_path):
    child = subprocess.Popen([sys.executable, "-c", CHILD, call], cwd=tmp_path,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        if child.stdout.readline() != "hashing\n":
            child.kill()
            pytest.fail(f"the child did not start hashing: {child.communicate()[1]}")
        time.sleep(0.3)  # well inside the hash, which takes seconds
        child.send_signal(signal.SIGINT)
        # A did-it-stop bound, not a speed measure: the hash would take 8 s.
        out, err = child.communicate(timeout=2)
    finally:
        child.kill()
        child.wait()
    assert out == "KeyboardInterrupt True\n", err


class Deadline(Exception):
    pass


@pytest.fixture
def alarm():
    """alarm(seconds, interval, handler): SIGALRM after seconds, then every
    interval, to handler; undone after the test."""
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signal handlers run in the main thread only")
    old = signal.getsignal(signal.SIGALRM)

    def arm(seconds, interval, handler):
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, seconds, interval)

    yield arm
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, old)


def raise_deadline(signum, frame):
    raise Deadline


@pytest.mark.parametrize("call", [
    lambda: sha1crypt.hash("pw", salt="sig", rounds=LONG),
    lambda: sha1crypt.hash("pw", setting=f"$sha1${LONG}$sig$"),
    lambda: sha1crypt.verify("pw", f"$sha1${LONG}$sig$" + DIGEST),
    # No ceiling: a count above the default one is hashed, until the deadline.
    lambda: sha1crypt.verify("pw", f"$sha1${LONG + 1}$sig$" + DIGEST, max_rounds=None),
    lambda: sha1crypt.verify_many([("pw", f"$sha1${LONG}$sig$" + DIGEST)] * 20),
    lambda: sha1crypt.hash_many([("pw", {"rounds": LONG})] * 20),
], ids=["hash", "setting", "verify", "verify-no-ceiling", "verify_many", "hash_many"])
def test_a_raising_handler_stops_the_hash(alarm, call):
    alarm(0.1, 0, raise_deadline)
    start = time.monotonic()
    with pytest.raises(Deadline):
        call()
    # A did-it-stop bound, not a speed measure: a handler run only once the
    # hash was done would raise too, after 8 s.
    assert time.monotonic() - start < 2


def test_a_handler_that_returns_lets_the_hash_go_on(alarm):
    """A handler that returns runs while the chain goes on: here it raises
    on its third run, which a handler that ran only once the hash was done
    would never reach."""
    runs = []

    def third_raises(signum, frame):
        runs.append(signum)
        if len(runs) == 3:
            raise Deadline

    alarm(0.05, 0.05, third_raises)
    with pytest.raises(Deadline):
        sha1crypt.hash("pw", salt="sig", rounds=LONG)


def test_hash_after_returning_handlers_is_exact(alarm):
    """Handlers that return, run through the chain, leave its result as it
    is: the same hash as made in another thread, where none run."""
    runs = []
    other = []
    rounds = 3_000_000  # a quarter of a second or more
    t = threading.Thread(target=lambda: other.append(
        sha1crypt.hash("pw", salt="sig", rounds=rounds)))
    t.start()
    t.join()
    alarm(0.001, 0.001, lambda signum, frame: runs.append(signum))
    h = sha1crypt.hash("pw", salt="sig", rounds=rounds)
    signal.setitimer(signal.ITIMER_REAL, 0)
    assert len(runs) >= 3 and h == other[0]
