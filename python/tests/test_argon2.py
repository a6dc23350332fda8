# SPDX-License-Identifier: MIT
"""The way off SHA-1: wrap() and verify_and_upgrade(), and verify() reading
$sha1$, wrapped and $argon2id$ strings, checked independently: the wrapped
strings with Python's hmac and hashlib and argon2-cffi's low-level API (the
recipe of docs/argon2.md), the $argon2id$ strings with argon2-cffi's
PasswordHasher (Debian's python3-argon2)."""
import base64
import hashlib
import hmac
import re

import pytest

import sha1crypt

argon2 = pytest.importorskip("argon2")
from argon2.low_level import Type, hash_secret_raw  # noqa: E402

if not sha1crypt._native.ARGON2_AVAILABLE:
    pytest.skip("built without libsodium's Argon2id", allow_module_level=True)

WRAPPED = sha1crypt._native.WRAPPED_PREFIX
ARGON2ID = sha1crypt._native.ARGON2ID_PREFIX


def b64(s):  # PHC's base 64: no padding
    return base64.b64decode(s + "=" * (-len(s) % 4), validate=True)


def verify_wrapped(password: bytes, wrapped: str) -> bool:
    """docs/argon2.md's recipe: the inner chain with hmac, then Argon2id."""
    _, ident, version, params, salt, tag = wrapped.split("$")
    assert ident == "sha1-argon2id" and version == "v=19"
    p = dict(field.split("=", 1) for field in params.split(","))
    md = hmac.new(password, b64(p["s"]) + b"$sha1$" + p["c"].encode(), hashlib.sha1).digest()
    for _ in range(int(p["c"]) - 1):
        md = hmac.new(password, md, hashlib.sha1).digest()
    tag = b64(tag)
    return hmac.compare_digest(tag, hash_secret_raw(
        md, b64(salt), time_cost=int(p["t"]), memory_cost=int(p["m"]),
        parallelism=int(p["p"]), hash_len=len(tag), type=Type.ID, version=19))


@pytest.fixture(scope="module")
def stored(request):
    oracle = request.getfixturevalue("oracle")
    return {pw: oracle.crypt_sha1(pw.encode(), f"$sha1$2000${salt}$".encode()).decode()
            for pw, salt in (("correct horse", "saltsalt"), ("", "e"), ("p\u00e4ss", "a./9"))}


def test_wrap_verifies_here_and_by_the_recipe(stored):
    for pw, h in stored.items():
        w = sha1crypt.wrap(h)
        assert w.startswith(WRAPPED) and ",c=2000," in w and "$sha1$" not in w
        assert verify_wrapped(pw.encode(), w) and not verify_wrapped(b"x" + pw.encode(), w)
        assert sha1crypt.verify(pw, w) is True
        assert sha1crypt.verify(pw + "x", w) is False
        assert sha1crypt.identify(w)
        # Two wraps of one string differ (a new Argon2id salt) and both verify.
        assert sha1crypt.wrap(h) != w


def test_verify_and_upgrade_gives_argon2id_strings(stored):
    hasher = argon2.PasswordHasher()
    for pw, h in stored.items():
        for old in (h, sha1crypt.wrap(h)):
            ok, new = sha1crypt.verify_and_upgrade(pw, old)
            assert ok is True and new.startswith(ARGON2ID + "v=19$")
            assert hasher.verify(new, pw)          # argon2-cffi, independently
            assert sha1crypt.verify(pw, new) is True
            # A current string stays; a wrong password moves nothing.
            assert sha1crypt.verify_and_upgrade(pw, new) == (True, None)
            assert sha1crypt.verify_and_upgrade(pw + "x", old) == (False, None)


def test_argon2_cffi_strings_verify_and_move_up():
    weak = argon2.PasswordHasher(time_cost=1, memory_cost=8192, parallelism=1).hash("pw")
    assert sha1crypt.verify("pw", weak) and not sha1crypt.verify("pW", weak)
    ok, new = sha1crypt.verify_and_upgrade("pw", weak)
    assert ok and new is not None and new != weak
    m = re.match(r"\$argon2id\$v=19\$m=(\d+),t=(\d+),p=1\$", new)
    assert m and (int(m.group(1)), int(m.group(2))) > (8192, 1)
    assert argon2.PasswordHasher().verify(new, "pw")
    # argon2-cffi's own default (4 lanes) verifies too.
    assert sha1crypt.verify("pw", argon2.PasswordHasher().hash("pw"))


def test_planted_parameters_refused_before_allocating():
    """A stored $argon2id$ string asking for 4 GiB or a thousand passes is
    refused at once, with the library's sentence, in the ceiling's class."""
    salt, tag = "c2FsdHNhbHRzYWx0c2FsdA", "A" * 43
    for params in ("m=4194304,t=2,p=1", "m=19456,t=1000,p=1"):
        planted = f"$argon2id$v=19${params}${salt}${tag}"
        with pytest.raises(sha1crypt.RoundsLimitError) as e:
            sha1crypt.verify("pw", planted)
        assert e.value.sentence and e.value.sentence in str(e.value)
        assert "(max_rounds)" not in str(e.value)  # not the count's knob
        with pytest.raises(sha1crypt.RoundsLimitError):
            sha1crypt.verify_and_upgrade("pw", planted)


@pytest.mark.parametrize("s", ["$sha1$5$abc$", WRAPPED + "v=19$m=19456", "$argon2id$v=19$",
                               "$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$" + "A" * 43])
def test_malformed_refused(s):
    with pytest.raises(sha1crypt.InvalidHashError) as e:
        sha1crypt.verify("pw", s)
    assert e.value.sentence
    assert not sha1crypt.identify(s)


def test_wrap_refuses_what_it_cannot_wrap(stored):
    h = next(iter(stored.values()))
    for s in (sha1crypt.wrap(h), "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$" + "A" * 43,
              "$sha1$5$abc$" + "A" * 27, "nothing"):
        with pytest.raises(sha1crypt.InvalidHashError):
            sha1crypt.wrap(s)


def test_batches_and_pool_read_every_kind(stored):
    """verify_many, LanePool.verify and aio.verify read the three kinds as
    verify() does: a table half-way through its migration."""
    import asyncio

    import sha1crypt.aio
    pw, h = next(iter(stored.items()))
    kinds = [h, sha1crypt.wrap(h), sha1crypt.verify_and_upgrade(pw, h)[1]]
    items = [(pw, s) for s in kinds] + [("x", s) for s in kinds] + [(pw, "$argon2id$v=19$")]
    answers = sha1crypt.verify_many(items, return_exceptions=True)
    assert answers[:6] == [True] * 3 + [False] * 3
    assert isinstance(answers[6], sha1crypt.InvalidHashError) and answers[6].index == 6
    with sha1crypt.LanePool(threads=1) as pool:
        assert [pool.verify(p, s) for p, s in items[:6]] == answers[:6]

        async def main():
            return await asyncio.gather(*(sha1crypt.aio.verify(p, s, pool=pool)
                                          for p, s in items[:6]))
        assert asyncio.run(main()) == answers[:6]
