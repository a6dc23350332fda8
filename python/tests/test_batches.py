# SPDX-License-Identifier: MIT
"""hash_many and verify_many: each item gets what hash() and verify() give
it alone, in the items' order, and a bad item is refused, with its index,
before anything is hashed."""
import time

import pytest

import sha1crypt

# The longest count the default ceiling admits, seconds of hashing: an item
# that would make a test wait for it.
LONG = sha1crypt.VERIFY_MAX_DEFAULT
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
    (lambda: sha1crypt.hash_many([("pw", {"rounds": LONG}), ("pw", {"rounds": -1})]),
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


def alone(call):
    """What call gives alone: its result, or the exception it raises."""
    try:
        return call()
    except (TypeError, ValueError) as e:
        return e


def test_verify_many_answers_every_item(oracle):
    """return_exceptions=True: one answer per item, in order; each refusal is
    the exception verify() raises for the string alone (class, sentence,
    reason), with its index, and the other items are verified all the same."""
    good = [oracle.crypt_sha1(f"pw{i}".encode(), f"$sha1${50 + i}$s{i}$".encode()).decode()
            for i in range(6)]
    items = [
        ("pw0", good[0]),                                # a match
        ("nope", good[1]),                               # a wrong password
        ("pw", "$sha1$5$abc$" + DIGEST[:-1]),            # a short digest
        ("pw2", good[2]),
        ("pw", "$sha1$05$abc$" + DIGEST),                # a count no hashing writes
        ("pw", f"$sha1${LONG + 1}$abc${DIGEST}"),        # above the ceiling
        ("pw", "$sha1$5$abc$" + DIGEST[:-1] + "!"),      # told after hashing
        ("pw\0", good[3]),                               # a NUL in the password
        ("pw", "$6$abc$" + DIGEST),                      # another scheme
        ("pw",),                                         # not a pair
        "pw",                                            # not a tuple
        ("pw", 5),                                       # not a string
        ("pw5", good[5]),
    ]
    answers = sha1crypt.verify_many(items, return_exceptions=True)
    assert len(answers) == len(items)
    assert [a for a in answers if isinstance(a, bool)] == [True, False, True, True]
    for i, (item, a) in enumerate(zip(items, answers)):
        if isinstance(a, bool):
            assert a is sha1crypt.verify(*item)
            continue
        assert a.index == i and str(a).startswith(f"item {i}: ")
        # The raising form raises this very exception for the item alone.
        with pytest.raises(type(a)) as raised:
            sha1crypt.verify_many([item])
        assert str(raised.value)[len("item 0: "):] == str(a)[len(f"item {i}: "):]
        if isinstance(item, tuple) and len(item) == 2 and isinstance(item[1], str):
            single = alone(lambda: sha1crypt.verify(*item))
            assert type(single) is type(a) and str(a).endswith(str(single))
            assert a.sentence and a.sentence in str(a) and a.reason == single.reason
    assert isinstance(answers[5], sha1crypt.RoundsLimitError)
    assert "pair of 2, not 1" in str(answers[9])


def test_hash_many_answers_every_item(oracle):
    items = [("pw", {"rounds": 7, "salt": "ab"}), ("pw", {"setting": "$6$a$"}),
             ("pw", {"setting": " $sha1$5$ab"}), "pw\0", ("pw", {"salt": "a:b"}),
             ("pw", {"round": 5}), 12, ("pw", {"setting": "$sha1$9$cd$"})]
    answers = sha1crypt.hash_many(items, return_exceptions=True)
    assert answers[0] == oracle.crypt_sha1(b"pw", b"$sha1$7$ab$").decode()
    assert answers[-1] == oracle.crypt_sha1(b"pw", b"$sha1$9$cd$").decode()
    for i, a in enumerate(answers[1:-1], start=1):
        assert isinstance(a, (TypeError, ValueError)) and a.index == i
        with pytest.raises(type(a)) as raised:
            sha1crypt.hash_many([items[i]])
        assert str(raised.value)[len("item 0: "):] == str(a)[len(f"item {i}: "):]
    # A setting is a $sha1$ setting only: a leading blank is no bare salt.
    assert isinstance(answers[2], sha1crypt.InvalidHashError)
    assert "a blank before $sha1$" in answers[2].sentence


def test_settled_batch_refuses_without_hashing():
    """The bad items of a settled batch cost no chain: the good items alone
    decide its time (a did-it-hash bound: the bad ones would take seconds)."""
    bad = [("pw", f"$sha1${LONG}$abc${DIGEST[:-1]}"), ("pw\0", f"$sha1${LONG}$abc${DIGEST}"),
           ("pw", f"$sha1${LONG + 1}$abc${DIGEST}")] * 10
    start = time.monotonic()
    answers = sha1crypt.verify_many(bad + [("pw", sha1crypt.hash("pw", rounds=3))],
                                    return_exceptions=True)
    assert time.monotonic() - start < 2
    assert answers[-1] is True and all(isinstance(a, ValueError) for a in answers[:-1])
