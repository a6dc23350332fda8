# SPDX-License-Identifier: MIT
"""The calls' contracts: defaults, round trips, parse, needs_rehash, gensalt
and crypt, with str and bytes inputs."""
import inspect
import re

import pytest

import sha1crypt
from conftest import finished

HASH_RE = re.compile(r"\$sha1\$([0-9]+)\$([./0-9A-Za-z]*)\$[./0-9A-Za-z]{28}")
DIGEST = "A" * 28  # any 28 characters of the alphabet make a complete string
# The range new counts are drawn from, and the ceiling, from the module's
# own constants: a change of the library's defaults changes no test.
LO, HI = sha1crypt.COUNT_DEFAULT_MIN, sha1crypt.COUNT_DEFAULT
CEILING = sha1crypt.VERIFY_MAX_DEFAULT


def fields(h):
    m = HASH_RE.fullmatch(h)
    assert m, h
    return int(m.group(1)), m.group(2)


def test_constants():
    # The format's fixed sizes; the policy numbers are pinned by the C tests.
    assert (sha1crypt.HASH_MAX, sha1crypt.SALT_MAX) == (97, 60)
    # A default hash meets the advice and verifies under the default ceiling.
    assert sha1crypt.COUNT_ADVISED_MIN <= LO <= HI <= CEILING
    assert 1 <= sha1crypt.SALT_DEFAULT <= sha1crypt.SALT_MAX


def test_default_hash_round_trip():
    h = sha1crypt.hash("correct horse")
    count, salt = fields(h)
    assert LO <= count <= HI
    assert len(salt) == sha1crypt.SALT_DEFAULT
    assert sha1crypt.verify("correct horse", h) is True
    assert sha1crypt.verify(b"correct horse", h.encode()) is True
    assert sha1crypt.verify("correct horsE", h) is False
    assert not sha1crypt.needs_rehash(h)
    assert sha1crypt.crypt("correct horse", h) == h


def test_default_counts_cover_their_range():
    counts = [sha1crypt.parse(sha1crypt.gensalt()).rounds for _ in range(2000)]
    assert all(LO <= c <= HI for c in counts)
    # Drawn across the range, not pinned to one end of it.
    assert min(counts) < LO + (HI - LO) // 4 and max(counts) > HI - (HI - LO) // 4


@pytest.mark.parametrize("rounds, salt_size", [(1, 1), (4, 8), (5000, 16), (99999, 56)])
def test_hash_with_rounds_and_salt_size(rounds, salt_size):
    h = sha1crypt.hash(b"pw", rounds=rounds, salt_size=salt_size)
    assert fields(h) == (rounds, sha1crypt.parse(h).salt)
    assert len(sha1crypt.parse(h).salt) == salt_size
    assert sha1crypt.verify(b"pw", h) and not sha1crypt.verify(b"pW", h)


@pytest.mark.parametrize("pw", ["", "pw", "p\u00e4ss w\u00f6rd", "k" * 65, b"\xff"])
def test_new_hashes_against_the_oracle(pw, oracle):
    """New salts and counts, recomputed independently from the string."""
    raw = pw.encode() if isinstance(pw, str) else pw
    for kwargs in ({"rounds": 1000}, {"rounds": 77, "salt_size": 30}):
        h = sha1crypt.hash(pw, **kwargs)
        assert oracle.crypt_sha1(raw, h.encode()).decode() == h


def test_new_salts_differ():
    assert len({sha1crypt.hash("pw", rounds=1) for _ in range(50)}) == 50


def test_reproducible_hash(oracle):
    h = sha1crypt.hash("pw", salt="NaCl", rounds=40_000)
    assert h == oracle.crypt_sha1(b"pw", b"$sha1$40000$NaCl$").decode()
    assert sha1crypt.hash(b"pw", salt=b"NaCl", rounds=40_000) == h


@pytest.mark.parametrize("setting", [
    "$sha1$1000$NaCl$", "$sha1$1000$NaCl", b"$sha1$1000$NaCl$",
    "$sha1$+1000$NaCl$",                       # read as crypt(3) reads the count
    "$sha1$1000$NaCl$" + DIGEST,               # a stored hash string's count and salt
])
def test_hash_with_setting(setting, oracle):
    expected = oracle.crypt_sha1(b"pw", b"$sha1$1000$NaCl$").decode()
    assert sha1crypt.hash("pw", setting=setting) == expected


def test_hash_with_gensalt_setting(oracle):
    s = sha1crypt.gensalt(rounds=500, salt_size=12)
    h = sha1crypt.hash(b"pw", setting=s)
    assert h.startswith(s) and h == oracle.crypt_sha1(b"pw", s.encode()).decode()
    assert sha1crypt.hash("pw", setting=h) == h


def test_bare_salt_takes_default_count():
    h = sha1crypt.hash("pw", salt="NaCl")
    count, salt = fields(h)
    assert salt == "NaCl" and LO <= count <= HI
    assert sha1crypt.verify("pw", h)


@pytest.mark.parametrize("rounds, salt_size", [(None, None), (None, 20), (1, 3), (123456, 8)])
def test_gensalt(rounds, salt_size):
    s = sha1crypt.gensalt(rounds, salt_size)
    m = re.fullmatch(r"\$sha1\$([0-9]+)\$([./0-9A-Za-z]+)\$", s)
    assert m, s
    if rounds is None:
        assert LO <= int(m.group(1)) <= HI
    else:
        assert int(m.group(1)) == rounds
    assert len(m.group(2)) == (salt_size or sha1crypt.SALT_DEFAULT)
    assert sha1crypt.parse(s).digest is None
    h = sha1crypt.crypt("pw", s) if rounds is not None and rounds < 10**5 else None
    if h is not None:
        assert h.startswith(s) and sha1crypt.verify("pw", h)


@pytest.mark.parametrize("s, rounds, salt, digest, canonical", [
    ("$sha1$24680$abcd$" + DIGEST, 24680, "abcd", DIGEST, True),
    ("$sha1$24680$abcd$", 24680, "abcd", None, True),
    ("$sha1$24680$abcd", 24680, "abcd", None, True),
    ("$sha1$5$$" + DIGEST, 5, "", DIGEST, True),
    ("$sha1$007$abc$" + DIGEST, 7, "abc", DIGEST, False),
    ("$sha1$+5$abc$", 5, "abc", None, False),
    ("$sha1$ 5$abc$", 5, "abc", None, False),
    ("$sha1$-1$abc$", 4294967295, "abc", None, False),
    ("$sha1$4294967295$abc$", 4294967295, "abc", None, True),
    ("$sha1$99999999999$abc$", 4294967295, "abc", None, False),
])
def test_parse(s, rounds, salt, digest, canonical):
    for form in (s, s.encode()):
        info = sha1crypt.parse(form)
        assert isinstance(info, sha1crypt.HashInfo)
        assert (info.rounds, info.salt, info.digest, info.canonical) == \
            (rounds, salt, digest, canonical)


@pytest.mark.parametrize("s", ["", "abcd", "$sha1$12x$abc", "$sha1$", "$5$rounds=5000$abc$",
                               "$2b$10$" + "a" * 53])
def test_parse_refuses(s):
    with pytest.raises(sha1crypt.InvalidHashError):
        sha1crypt.parse(s)


@pytest.mark.parametrize("h, min_rounds, min_salt, expected", [
    ("$sha1$1000$saltsalt$" + DIGEST, 1000, 8, False),
    ("$sha1$1000$saltsalt$" + DIGEST, 1001, 8, True),
    ("$sha1$1000$saltsal$" + DIGEST, 1000, 8, True),
    ("$sha1$1000$saltsal$" + DIGEST, 0, 7, False),
    ("$sha1$5$$" + DIGEST, 0, 1, True),        # an empty salt is below any salt policy
    ("$sha1$5$$" + DIGEST, 5, 0, False),
    ("$sha1$4294967295$s$" + DIGEST, 4294967295, 1, False),
])
def test_needs_rehash(h, min_rounds, min_salt, expected):
    for form in (h, h.encode()):
        assert sha1crypt.needs_rehash(form, min_rounds=min_rounds,
                                      min_salt_size=min_salt) is expected


@pytest.mark.parametrize("count, salt_chars, expected", [
    (LO, 0, False),   # the lowest default count, the default salt
    (LO - 1, 0, True),
    (HI, -1, True),
])
def test_needs_rehash_defaults(count, salt_chars, expected):
    salt = "s" * (sha1crypt.SALT_DEFAULT + salt_chars)
    assert sha1crypt.needs_rehash(f"$sha1${count}${salt}${DIGEST}") is expected


def test_crypt_bare_salt_keeps_crypt_counts():
    for _ in range(20):
        count, salt = fields(sha1crypt.crypt("pw", "abcd"))
        assert 18511 <= count <= 24680 and salt == "abcd"


def test_crypt_reproduces_stored_hash():
    h = sha1crypt.hash("pw", rounds=321)
    assert sha1crypt.crypt("pw", h) == h
    assert sha1crypt.crypt("pW", h) != h


@pytest.mark.parametrize("s, readable", [
    ("$sha1$5$abc$" + DIGEST, True),
    (b"$sha1$5$abc$" + DIGEST.encode(), True),
    ("$sha1$5$$" + DIGEST, True),                       # an empty salt
    ("$sha1$5$" + "s" * 64 + "$" + DIGEST, True),      # as version 1.0 wrote some
    ("$sha1$5$" + "s" * 65 + "$" + DIGEST, False),
    ("$sha1$5$abc$", False),                            # a setting
    ("$sha1$5$abc$" + DIGEST[:-1], False),
    ("$sha1$5$abc$" + DIGEST + "\n", False),
    ("$sha1$5$abc$" + DIGEST[:-1] + "!", False),
    ("$sha1$05$abc$" + DIGEST, False),                  # a count no hashing writes
    ("$sha1$5$abc$" + DIGEST[:10] + "\0" + DIGEST[11:], False),
    ("$5$rounds=5000$abc$" + DIGEST, False),
    ("", False),
    ("\udcff", False),
])
def test_identify_agrees_with_verify(s, readable):
    assert sha1crypt.identify(s) is readable
    if readable:
        assert sha1crypt.verify("pw", s) is False
    else:
        with pytest.raises(sha1crypt.InvalidHashError):
            sha1crypt.verify("pw", s)


def test_identify_reads_counts_above_the_ceiling():
    stored = "$sha1$4294967295$abc$" + DIGEST
    assert sha1crypt.identify(stored) is True
    with pytest.raises(TypeError):
        sha1crypt.identify(None)


def test_verify_max_rounds():
    h = sha1crypt.hash("pw", rounds=5000)
    assert sha1crypt.verify("pw", h, max_rounds=5000) is True
    assert sha1crypt.verify("pX", h, max_rounds=5000) is False
    with pytest.raises(sha1crypt.RoundsLimitError,
                       match="the count 5000 is above the ceiling of 4999 \\(max_rounds\\)"):
        sha1crypt.verify("pw", h, max_rounds=4999)
    # None: no ceiling.
    assert sha1crypt.verify("pw", h, max_rounds=None) is True
    # Refused before any hashing: 2^32 - 1 iterations would take minutes.
    stored = "$sha1$4294967295$abc$" + DIGEST
    assert finished(lambda: sha1crypt.verify("pw", stored, max_rounds=10**7)) == \
        "RoundsLimitError"


def test_verify_default_ceiling():
    """VERIFY_MAX_DEFAULT by default: 2^32 - 1, minutes of hashing, is
    refused at once, with the prefix of every other refusal of a stored
    string."""
    stored = "$sha1$4294967295$abc$" + DIGEST
    assert finished(lambda: sha1crypt.verify("pw", stored)) == "RoundsLimitError"
    with pytest.raises(sha1crypt.RoundsLimitError) as e:
        sha1crypt.verify("pw", stored)
    assert str(e.value) == ("invalid hash string: the count 4294967295 is above the "
                            f"ceiling of {CEILING} (max_rounds)")
    assert e.value.sentence in str(e.value) and e.value.reason > 0
    with pytest.raises(sha1crypt.RoundsLimitError, match=f"the count {CEILING + 1} is above"):
        sha1crypt.verify("pw", f"$sha1${CEILING + 1}$abc$" + DIGEST)


def test_ceiling_zero_and_none():
    """0 is a ceiling like any other (count 0 passes it); None is none."""
    h0 = sha1crypt.hash("pw", salt="abc", rounds=0)
    assert sha1crypt.verify("pw", h0, max_rounds=0)
    with pytest.raises(sha1crypt.RoundsLimitError):
        sha1crypt.verify("pw", sha1crypt.hash("pw", rounds=1), max_rounds=0)
    assert sha1crypt.verify_many([("pw", h0)], max_rounds=0) == [True]


def test_count_zero_is_one_hmac(oracle):
    """rounds=0 is taken as the library takes it: one HMAC, as count 1."""
    h = sha1crypt.hash("pw", salt="NaCl", rounds=0)
    assert h == oracle.crypt_sha1(b"pw", b"$sha1$0$NaCl$").decode()
    assert sha1crypt.gensalt(rounds=0).startswith("$sha1$0$")
    assert sha1crypt.hash_many([("pw", {"rounds": 0, "salt": "NaCl"})]) == [h]


def test_public_names_documented():
    for name in sha1crypt.__all__:
        obj = getattr(sha1crypt, name)
        if inspect.isfunction(obj) or inspect.isclass(obj):
            assert obj.__doc__ and obj.__doc__.strip(), name
            # Every default a docstring states is filled in from the library.
            assert not re.search(r"\{[A-Z_]+\}", obj.__doc__), name
    # dir() shows the package's own names, not what it imports.
    assert dir(sha1crypt) == sorted(sha1crypt.__all__ + ["__version__"])
    assert issubclass(sha1crypt.RoundsLimitError, sha1crypt.InvalidHashError)
    assert issubclass(sha1crypt.InvalidHashError, ValueError)
    assert sha1crypt.InvalidHashError.__module__ == "sha1crypt"
    import importlib.resources
    assert (importlib.resources.files("sha1crypt") / "py.typed").is_file()


def test_hash_ceiling():
    """Hashing holds the count to the same ceiling as verify(), before any
    hashing: a setting comes from the same untrusted places."""
    above = CEILING + 1
    for call in (lambda: sha1crypt.hash("pw", setting=f"$sha1${above}$abc$"),
                 lambda: sha1crypt.hash("pw", rounds=above, salt="abc"),
                 lambda: sha1crypt.hash("pw", rounds=5000, max_rounds=4999),
                 lambda: sha1crypt.hash_many([("pw", {"rounds": above})])):
        assert finished(call) == "RoundsLimitError"
    with pytest.raises(sha1crypt.RoundsLimitError, match=r"\(max_rounds\)"):
        sha1crypt.hash("pw", setting="$sha1$5000$abc$", max_rounds=4999)
    h = sha1crypt.hash("pw", setting="$sha1$5000$abc$", max_rounds=None)
    assert sha1crypt.verify("pw", h, max_rounds=5000)
    assert sha1crypt.hash("pw", rounds=0, salt="abc", max_rounds=0).startswith("$sha1$0$")


def test_module_exports_its_init_alone():
    """The extension's own helpers and the libraries linked into it
    (libsha1crypt.a, libsodium.a) stay inside it."""
    import shutil
    import subprocess
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("no nm")
    path = sha1crypt._native.__file__
    out = subprocess.run([nm, "-D", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout
    names = {line.split()[-1] for line in out.splitlines() if line.split()[1:2] == ["T"]}
    assert names == {"PyInit__native"}, sorted(names)[:10]
