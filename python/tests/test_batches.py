# SPDX-License-Identifier: MIT
"""hash_many and verify_many: each item gets what hash() and verify() give
it alone, in the items' order, and a bad item is refused, with its index,
before anything is hashed."""
import time

import pytest

import sha1crypt

# About 8 seconds of hashing: an item that would make a test wait for it.
LONG = 100_000_000
DIGEST = "A" * 28


def test_hash_many_against_the_oracle(oracle):
    """More items than the plan's lanes, of different counts, passwords and
    forms of options, mixed in one batch."""
    assert sha1crypt.batch_width() >= 1
    items = []
    for i in range(2 * sha1crypt.batch_width() + 7):
        pw = [f"pw{i}", f"pw{i}".encode(), bytearray(b"p\xc3\xa4ss"), ""][i % 4]
        options = [{"rounds": 1 + 37 * i, "salt": f"s{i}"},
                   {"setting": f"$sha1${5 + i}$salt{i}$"},
                   {"rounds": 3 + i, "salt_size": 1 + i % 50}][i % 3]
        items.append((pw, options))
    hashes = sha1crypt.hash_many(items)
    assert len(hashes) == len(items)
    for (pw, options), h in zip(items, hashes):
        raw = pw.encode() if isinstance(pw, str) else bytes(pw)
        assert oracle.crypt_sha1(raw, h.encode()).decode() == h
        if "salt" in options:
            assert sha1crypt.parse(h)[:2] == (options["rounds"], options["salt"])


def test_hash_many_defaults():
    """A bare password is hashed as hash(password) hashes it: a new salt and
    the default count for each."""
    hashes = sha1crypt.hash_many(["pw", b"pw", ("pw", {})])
    assert len(set(hashes)) == 3
    for h in hashes:
        info = sha1crypt.parse(h)
        assert not sha1crypt.needs_rehash(h) and len(info.salt) == sha1crypt.SALT_DEFAULT
        assert sha1crypt.verify("pw", h)


def test_verify_many_matches_each_alone():
    stored = [sha1crypt.hash(f"pw{i}", salt=f"s{i}", rounds=10 + 100 * i) for i in range(20)]
    items = [(f"pw{i}" if i % 3 else f"pw{i}x", h) for i, h in enumerate(stored)]
    items.append((b"", sha1crypt.hash(b"", rounds=3)))  # the empty password
    assert sha1crypt.verify_many(items) == [sha1crypt.verify(pw, h) for pw, h in items]
    assert sha1crypt.verify_many(iter(items[:2])) == [False, True]
    assert sha1crypt.verify_many([]) == [] and sha1crypt.hash_many([]) == []


def test_verify_many_ceiling():
    h = sha1crypt.hash("pw", rounds=5000)
    assert sha1crypt.verify_many([("pw", h)], max_rounds=5000) == [True]
    with pytest.raises(sha1crypt.RoundsLimitError) as e:
        sha1crypt.verify_many([("pw", h), ("pw", f"$sha1${LONG + 1}$abc${DIGEST}")])
    assert e.value.index == 1 and str(e.value).startswith("item 1: ")


GOOD = f"$sha1${LONG}$abc${DIGEST}"


@pytest.mark.parametrize("call, exc, index", [
    (lambda: sha1crypt.verify_many([("pw", GOOD), ("pw\0", GOOD)]), ValueError, 1),
    (lambda: sha1crypt.verify_many([("pw", GOOD), (None, GOOD)]), TypeError, 1),
    (lambda: sha1crypt.verify_many([("pw", GOOD), ("\udc80", GOOD)]), ValueError, 1),
    (lambda: sha1crypt.verify_many([("pw", GOOD), ("pw", GOOD[:-1])]),
     sha1crypt.InvalidHashError, 1),
    (lambda: sha1crypt.verify_many([("pw", GOOD), ("pw", 5)]), TypeError, 1),
    (lambda: sha1crypt.verify_many([("pw", GOOD), "pw"]), TypeError, 1),
    (lambda: sha1crypt.verify_many([("pw", GOOD)] * 3 + [("pw", GOOD)], max_rounds=LONG - 1),
     sha1crypt.RoundsLimitError, 0),
    (lambda: sha1crypt.hash_many([("pw", {"rounds": LONG}), "pw\0"]), ValueError, 1),
    (lambda: sha1crypt.hash_many([("pw", {"rounds": LONG}), ("pw", {"salt": "a:b"})]),
     ValueError, 1),
    (lambda: sha1crypt.hash_many([("pw", {"rounds": LONG}), ("pw", {"setting": "$6$a$"})]),
     sha1crypt.InvalidHashError, 1),
    (lambda: sha1crypt.hash_many([("pw", {"rounds": LONG}), ("pw", {"rounds": 0})]),
     ValueError, 1),
    (lambda: sha1crypt.hash_many([("pw", {"rounds": LONG}), ("pw", {"round": 5})]),
     TypeError, 1),
    (lambda: sha1crypt.hash_many([("pw", {"rounds": LONG}), ("pw", 5)]), TypeError, 1),
    (lambda: sha1crypt.hash_many([("pw", {"rounds": LONG}), 12]), TypeError, 1),
], ids=["verify-nul", "verify-type", "verify-surrogate", "verify-malformed", "verify-hash-type",
        "verify-shape", "verify-ceiling", "hash-nul", "hash-salt", "hash-scheme", "hash-rounds",
        "hash-option", "hash-options-type", "hash-type"])
def test_bad_item_refused_before_hashing(call, exc, index):
    """Every other item would hash for seconds: the refusal comes first."""
    start = time.monotonic()
    with pytest.raises(exc) as e:
        call()
    # A did-it-hash bound, not a speed measure: one item would take 8 s.
    assert time.monotonic() - start < 2
    assert e.value.index == index and str(e.value).startswith(f"item {index}: ")
