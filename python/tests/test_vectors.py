# SPDX-License-Identifier: MIT
"""Known answers: the library's independent vector table (computed with
Python's hmac in tests/vectors/make_scheme_vectors.py) through every call
that hashes or reads a hash string, and non-ASCII passwords checked against
the same oracle."""
import pytest

import sha1crypt
from conftest import read_vectors

SCHEME = read_vectors("scheme_vectors.inc")
GOOD = [r for r in SCHEME if r[2] is not None]
ALPHABET = set(b"./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")


def ids(rows):
    return [f"{r[1][:24]!r}" for r in rows]


@pytest.mark.parametrize("pw, setting, expected", SCHEME, ids=ids(SCHEME))
def test_crypt_vectors(pw, setting, expected):
    if expected is None:
        with pytest.raises(sha1crypt.InvalidHashError):
            sha1crypt.crypt(pw, setting)
    else:
        assert sha1crypt.crypt(pw, setting).encode("utf-8", "surrogateescape") == expected
        # str settings and passwords give the same string where they are text.
        if setting.isascii() and pw.isascii():
            assert sha1crypt.crypt(pw.decode(), setting.decode()) == expected.decode()


@pytest.mark.parametrize("pw, setting, expected", GOOD, ids=ids(GOOD))
def test_verify_and_parse_vectors(pw, setting, expected):
    assert sha1crypt.verify(pw, expected) is True
    assert sha1crypt.verify(pw + b"x", expected) is False
    # Parsed fields against the string taken apart here.
    count, salt = fields(expected)
    info = sha1crypt.parse(expected)
    assert info == (count, salt.decode("utf-8", "surrogateescape"), expected[-28:].decode(), True)


# Vectors whose setting hash() can spell: a canonical count and a salt of the
# alphabet, so that hash(pw, salt=, rounds=) goes through the reentrant call.
def fields(h):
    """(count, salt) of a hash string, taken apart here."""
    _, _, count, salt, _ = h.split(b"$", 4)
    return int(count), salt


SPELLED = [r for r in GOOD if fields(r[2])[0] > 0 and fields(r[2])[1]
           and set(fields(r[2])[1]) <= ALPHABET]


@pytest.mark.parametrize("pw, setting, expected", SPELLED, ids=ids(SPELLED))
def test_hash_vectors(pw, setting, expected):
    count, salt = fields(expected)
    assert sha1crypt.hash(pw, salt=salt, rounds=count) == expected.decode()
    assert sha1crypt.hash(pw, salt=salt.decode(), rounds=count) == expected.decode()


NON_ASCII = [
    "pässwörd",          # Latin-1 range: two UTF-8 bytes each
    "密码🔑",             # three and four UTF-8 bytes
    "e\u0301 \u00e9",    # combining and precomposed: not normalised
    "\u00ff" * 40,       # 80 bytes: over one HMAC block once encoded
]


@pytest.mark.parametrize("pw", NON_ASCII)
def test_non_ascii_passwords(pw, oracle):
    encoded = pw.encode("utf-8")
    expected = oracle.crypt_sha1(encoded, b"$sha1$777$nOnAsCiI$").decode()
    for form in (pw, encoded, bytearray(encoded), memoryview(encoded)):
        assert sha1crypt.hash(form, salt="nOnAsCiI", rounds=777) == expected
        assert sha1crypt.crypt(form, "$sha1$777$nOnAsCiI$") == expected
        assert sha1crypt.verify(form, expected) is True


def test_text_is_not_normalised():
    h = sha1crypt.hash("caf\u00e9", salt="nfc", rounds=50)
    assert sha1crypt.verify("caf\u00e9", h)
    assert not sha1crypt.verify("cafe\u0301", h)


def test_non_utf8_bytes_password(oracle):
    pw = b"\xff\xfe\x80 high"
    expected = oracle.crypt_sha1(pw, b"$sha1$2$s$").decode()
    assert sha1crypt.hash(pw, salt="s", rounds=2) == expected
    assert sha1crypt.verify(pw, expected)
    # The same bytes read as Latin-1 text are other UTF-8 bytes.
    assert not sha1crypt.verify(pw.decode("latin-1"), expected)


def test_multibyte_buffers(oracle):
    """A bytes-like object's bytes, not its items: array('I') and a
    non-contiguous memoryview are read byte by byte in order."""
    import array
    a = array.array("I", [0x64636261, 0x68676665])
    expected = oracle.crypt_sha1(a.tobytes(), b"$sha1$9$arr$").decode()
    assert sha1crypt.hash(a, salt="arr", rounds=9) == expected
    strided = memoryview(b"aXbXcX")[::2]
    assert sha1crypt.hash(strided, salt="arr", rounds=9) == \
        oracle.crypt_sha1(b"abc", b"$sha1$9$arr$").decode()
