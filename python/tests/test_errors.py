# SPDX-License-Identifier: MIT
"""Every error with its exception type: malformed hash strings, the
ceiling, NUL bytes, bad arguments, the length rule, a failing OS random
source."""
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import sha1crypt
from conftest import finished

DIGEST = "A" * 28
GOOD = sha1crypt.hash("pw", salt="abc", rounds=5)


@pytest.mark.parametrize("stored", [
    "", "garbage", "$sha1$", "$sha1$5$abc$",                 # no digest
    "$sha1$5$abc$" + DIGEST[:-1],                          # one character short
    "$sha1$5$abc$" + DIGEST + "A",                         # one too many
    "$sha1$5$abc$" + DIGEST[:-1] + "!",                    # outside the alphabet
    "$sha1$5x$abc$" + DIGEST,
    "$5$rounds=5000$abc$" + DIGEST,
    GOOD.encode() + b"\0",                                 # a NUL byte ends no string
    GOOD[:10] + "\0" + GOOD[11:],
])
def test_malformed_hash_strings(stored):
    for call in (lambda: sha1crypt.verify("pw", stored),
                 lambda: sha1crypt.verify("pw", stored, max_rounds=10),
                 lambda: sha1crypt.needs_rehash(stored)):
        with pytest.raises(sha1crypt.InvalidHashError):
            call()


@pytest.mark.parametrize("stored", [
    "$sha1$007$abc$i7TkhhkobCblhN6xTjJygcNi/HyG",   # the hash of "pw" under count 7
    "$sha1$+5$abc$" + DIGEST,
    "$sha1$ 5$abc$" + DIGEST,
    "$sha1$-1$abc$" + DIGEST,                        # would run 2^32 - 1 iterations
    "$sha1$4294967296$abc$" + DIGEST,
])
def test_non_canonical_counts_are_invalid(stored):
    """A count that hashing never writes can never match: refused at once,
    without the 2^32 - 1 iterations that "-1" reads as."""
    assert finished(lambda: sha1crypt.verify("pw", stored)) == "InvalidHashError"
    with pytest.raises(sha1crypt.InvalidHashError, match="no password can match it"):
        sha1crypt.verify("pw", stored)
    with pytest.raises(sha1crypt.InvalidHashError):
        sha1crypt.needs_rehash(stored)
    assert sha1crypt.parse(stored).canonical is False


@pytest.mark.parametrize("call", [
    lambda: sha1crypt.hash("a\0b", rounds=1),
    lambda: sha1crypt.hash(b"\0", rounds=1),
    lambda: sha1crypt.hash(bytearray(b"ab\0"), rounds=1),
    lambda: sha1crypt.verify("pw\0", GOOD),
    lambda: sha1crypt.verify(memoryview(b"pw\0x"), GOOD),
    lambda: sha1crypt.crypt("pw\0", "$sha1$5$abc$"),
], ids=["hash-str", "hash-bytes", "hash-bytearray", "verify-str", "verify-view", "crypt"])
def test_nul_in_password(call):
    with pytest.raises(ValueError, match="holds a NUL byte") as e:
        call()
    assert not isinstance(e.value, sha1crypt.InvalidHashError)


@pytest.mark.parametrize("pw", ["secret\udc80", "\ud83d secret", "secret\udfff"])
def test_lone_surrogate_is_refused_without_showing_the_password(pw):
    for call in (lambda: sha1crypt.hash(pw, rounds=1), lambda: sha1crypt.verify(pw, GOOD),
                 lambda: sha1crypt.crypt(pw, "$sha1$5$abc$")):
        with pytest.raises(ValueError, match="lone surrogate") as e:
            call()
        assert "secret" not in repr(e.value) and "secret" not in str(e.value)
        assert e.value.__context__ is None


@pytest.mark.parametrize("call, exc", [
    (lambda: sha1crypt.hash(None), TypeError),
    (lambda: sha1crypt.hash(12345), TypeError),
    (lambda: sha1crypt.hash(["p", "w"]), TypeError),
    (lambda: sha1crypt.verify(1, GOOD), TypeError),
    (lambda: sha1crypt.verify("pw", 5), TypeError),
    (lambda: sha1crypt.hash("pw", rounds=2**32), ValueError),
    (lambda: sha1crypt.hash("pw", rounds=-1), ValueError),
    (lambda: sha1crypt.hash("pw", rounds=True), TypeError),
    (lambda: sha1crypt.hash("pw", rounds=5.0), TypeError),
    (lambda: sha1crypt.hash("pw", salt="", rounds=5), ValueError),
    (lambda: sha1crypt.hash("pw", salt="a$b", rounds=5), ValueError),
    (lambda: sha1crypt.hash("pw", salt="a:b", rounds=5), ValueError),
    (lambda: sha1crypt.hash("pw", salt="\u00e9", rounds=5), ValueError),
    (lambda: sha1crypt.hash("pw", salt="ab", salt_size=2), TypeError),
    (lambda: sha1crypt.hash("pw", salt_size=0), ValueError),
    (lambda: sha1crypt.gensalt(salt_size=61), ValueError),
    (lambda: sha1crypt.verify("pw", GOOD, max_rounds=-1), ValueError),
    (lambda: sha1crypt.needs_rehash(GOOD, min_rounds=-1), ValueError),
    (lambda: sha1crypt.needs_rehash(GOOD, min_salt_size=-1), ValueError),
    # Out of range, however large: ValueError, never OverflowError.
    (lambda: sha1crypt.needs_rehash(GOOD, min_salt_size=2**70), ValueError),
    (lambda: sha1crypt.needs_rehash(GOOD, min_rounds=2**70), ValueError),
    (lambda: sha1crypt.verify("pw", GOOD, max_rounds=2**70), ValueError),
    (lambda: sha1crypt.hash("pw", rounds=2**70), ValueError),
    (lambda: sha1crypt.hash("pw", salt_size=2**70), ValueError),
    (lambda: sha1crypt.gensalt(rounds=-2**70), ValueError),
    (lambda: sha1crypt.hash("pw", setting="$sha1$5$abc$", rounds=5), TypeError),
    (lambda: sha1crypt.hash("pw", setting="$sha1$5$abc$", salt="abc"), TypeError),
    (lambda: sha1crypt.hash("pw", setting=5), TypeError),
])
def test_bad_arguments(call, exc):
    with pytest.raises(exc):
        call()


@pytest.mark.parametrize("setting", ["$sha1$12x$abc", "$sha1$", "$sha1$ $abc",
                                     "$sha1$1$" + "s" * 61 + "$", "$sha1$5$a\0b$",
                                     # other schemes' settings, which the C entry
                                     # point reads as a bare salt
                                     "$6$abc$", "$1$abc$", "$sha1", "$"])
def test_crypt_failure(setting):
    with pytest.raises(sha1crypt.InvalidHashError):
        sha1crypt.crypt("pw", setting)


# The library's sentences as each call that is not in the cross-skin table
# (tests/vectors/refusals.json) repeats them, with the call's own context.
@pytest.mark.parametrize("call, exc, message", [
    (lambda: sha1crypt.needs_rehash("$sha1$5$abc$" + DIGEST[:-1]), sha1crypt.InvalidHashError,
     "invalid hash string: the digest has 27 characters, not 28"),
    (lambda: sha1crypt.needs_rehash("$sha1$5$abc$" + DIGEST[:-1] + "!"),
     sha1crypt.InvalidHashError, "the digest has a character outside ./0-9A-Za-z"),
    (lambda: sha1crypt.hash("pw", setting="$sha1$5$$"), sha1crypt.InvalidHashError,
     "invalid setting: the salt is empty"),
    (lambda: sha1crypt.hash("pw", setting="$sha1$1$" + "s" * 61 + "$"),
     sha1crypt.InvalidHashError,
     "a 61-byte salt with a 1-digit count makes a 98-byte hash string; at most 97"),
    (lambda: sha1crypt.hash("pw", setting="abc"), sha1crypt.InvalidHashError, "salt="),
    (lambda: sha1crypt.hash("pw", salt=sha1crypt.gensalt()), ValueError,
     "the salt holds a byte outside ./0-9A-Za-z (a whole setting is given as setting=)"),
    (lambda: sha1crypt.hash("pw", salt="", rounds=5), ValueError, "the salt is empty"),
    (lambda: sha1crypt.gensalt(5, 61), ValueError,
     "a 61-byte salt with a 1-digit count makes a 98-byte hash string"),
    (lambda: sha1crypt.crypt("pw", "$6$abc$"), sha1crypt.InvalidHashError,
     "invalid setting: another scheme's setting: it starts with '$' but not with $sha1$"),
    (lambda: sha1crypt.crypt("pw", "$sha1$12x$abc"), sha1crypt.InvalidHashError,
     "invalid setting: the count is not followed by '$'"),
    (lambda: sha1crypt.crypt("pw", "$sha1$1$" + "s" * 61 + "$"), sha1crypt.InvalidHashError,
     "a 61-byte salt with a 1-digit count"),
    (lambda: sha1crypt.parse("abc"), sha1crypt.InvalidHashError,
     "invalid hash string or setting: not a $sha1$ setting or hash string"),
    (lambda: sha1crypt.parse("$sha1$5$a\0b$"), sha1crypt.InvalidHashError,
     "invalid hash string or setting: the setting or hash string holds a NUL byte"),
    (lambda: sha1crypt.hash("a\0b", rounds=1), ValueError, "the password holds a NUL byte"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_refusals_say_why(call, exc, message):
    with pytest.raises(exc) as e:
        call()
    assert message in str(e.value)
    # The library's generic text for every refusal says none of these.
    assert "malformed setting, hash string or argument" not in str(e.value)


@pytest.mark.parametrize("rounds, salt_chars, ok", [
    (1, 60, True), (1, 61, False),
    (99999, 56, True), (99999, 57, False),
    (1000000, 54, True), (1000000, 55, False),
    (4294967295, 51, True), (4294967295, 52, False),
])
def test_length_rule_explicit_salt(rounds, salt_chars, ok):
    salt = "s" * salt_chars
    if ok:
        h = sha1crypt.hash("pw", salt=salt, rounds=rounds) if rounds < 10**6 else None
        assert h is None or len(h) == 97
        # The setting itself is within the rule for every count.
        assert len(sha1crypt.gensalt(rounds, salt_chars)) == 97 - 28
    else:
        # A library that hashed it anyway would run for minutes at 2^32 - 1.
        assert finished(lambda: sha1crypt.hash("pw", salt=salt, rounds=rounds)) == "ValueError"
        with pytest.raises(ValueError, match="at most 97") as e:
            sha1crypt.hash("pw", salt=salt, rounds=rounds)
        assert f"{salt_chars}-byte salt" in str(e.value)
        with pytest.raises(ValueError, match="at most 97"):
            sha1crypt.gensalt(rounds, salt_chars)


def test_length_rule_default_count():
    """Default counts have up to seven digits: 54 salt characters at most."""
    s = sha1crypt.gensalt(salt_size=54)
    assert len(s) == 69 - (sha1crypt.parse(s).rounds < 10**6)
    with pytest.raises(ValueError, match="at most 97"):
        sha1crypt.gensalt(salt_size=55)
    with pytest.raises(ValueError, match="at most 97"):
        sha1crypt.hash("pw", salt_size=55)
    with pytest.raises(ValueError, match="at most 97"):
        sha1crypt.hash("pw", salt="s" * 55)


FAILING_GETRANDOM = r"""
#include <errno.h>
#include <stddef.h>
#include <sys/types.h>
ssize_t getrandom(void *buf, size_t n, unsigned int flags)
{
    (void)buf; (void)n; (void)flags;
    errno = ENOSYS;
    return -1;
}
"""

UNDER_FAILING_SOURCE = textwrap.dedent("""
    import json, sha1crypt
    out = {}
    for name, call in [("hash", lambda: sha1crypt.hash("pw", rounds=5)),
                       ("hash_default", lambda: sha1crypt.hash("pw")),
                       ("gensalt", lambda: sha1crypt.gensalt()),
                       ("bare_salt", lambda: sha1crypt.hash("pw", salt="abc")),
                       ("explicit", lambda: sha1crypt.hash("pw", salt="abc", rounds=5)),
                       ("crypt", lambda: sha1crypt.crypt("pw", "abc"))]:
        try:
            call()
            out[name] = "ok"
        except Exception as e:
            out[name] = type(e).__name__
    print(json.dumps(out))
""")


def test_failing_random_source_raises_oserror(tmp_path):
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler for the getrandom stand-in")
    src = tmp_path / "failing_getrandom.c"
    src.write_text(FAILING_GETRANDOM)
    shim = tmp_path / "failing_getrandom.so"
    subprocess.run([cc, "-shared", "-fPIC", "-o", str(shim), str(src)], check=True)
    env = dict(os.environ, LD_PRELOAD=str(shim), PYTHONHASHSEED="0")
    r = subprocess.run([sys.executable, "-c", UNDER_FAILING_SOURCE], env=env,
                       capture_output=True, text=True, check=True, cwd=tmp_path)
    assert json.loads(r.stdout) == {
        "hash": "OSError", "hash_default": "OSError", "gensalt": "OSError",
        "bare_salt": "OSError",       # its count comes from the OS random source
        "explicit": "ok",             # needs no random bytes
        "crypt": "ok",                # crypt(3)'s counts come from random()
    }
