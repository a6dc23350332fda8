# SPDX-License-Identifier: MIT
"""The $sha1$ password-hashing scheme of the crypt(3) family.

A hash string is ``$sha1$<count>$<salt>$`` followed by 28 characters of
encoded digest: an HMAC-SHA1 chain keyed by the password, iterated <count>
times. The hashing runs in the sha1crypt C library with the GIL released,
so threads hash in parallel and the rest of a program keeps running.

    import sha1crypt

    h = sha1crypt.hash("correct horse")           # new salt, default count
    h = sha1crypt.hash(pw, salt="NaCl", rounds=40_000)  # reproducible
    sha1crypt.verify("correct horse", h)          # True
    sha1crypt.verify(pw, untrusted, max_rounds=10_000_000)
    sha1crypt.needs_rehash(h, min_rounds=1_000_000, min_salt_size=8)
    info = sha1crypt.parse(h)                     # rounds, salt, digest
    s = sha1crypt.gensalt()                       # "$sha1$<count>$<salt>$"
    sha1crypt.crypt(pw, setting)                  # as crypt(3) would

Passwords are str (encoded as UTF-8) or any bytes-like object; hash strings
and settings are str or bytes; results are str. New hashes get an 8-character
salt from the OS random source and a count from 975001 to 1300000
(COUNT_DEFAULT); no hash string is longer than 97 characters (HASH_MAX).

Errors:
    ValueError        a NUL byte in a password, a bad argument (a salt
                      outside ./0-9A-Za-z, a hash string that would be
                      longer than 97 characters, ...)
    InvalidHashError  (a ValueError) a malformed hash string or setting;
                      verify() returns False only for a wrong password
    RoundsLimitError  (an InvalidHashError) verify(max_rounds=...) met a
                      larger count; raised before any hashing
    OSError           the OS random source failed
    TypeError         a password or hash string of another type
"""

import importlib.metadata
from typing import NamedTuple, Optional, Union

from . import _native

__all__ = [
    "COUNT_DEFAULT",
    "HASH_MAX",
    "HashInfo",
    "InvalidHashError",
    "RoundsLimitError",
    "SALT_DEFAULT",
    "SALT_MAX",
    "crypt",
    "gensalt",
    "hash",
    "needs_rehash",
    "parse",
    "verify",
]

try:
    __version__: str = importlib.metadata.version(__name__)
except importlib.metadata.PackageNotFoundError:  # imported from a build tree
    __version__ = "0+unknown"

Password = Union[str, bytes, bytearray, memoryview]
"""A password: str, encoded as UTF-8, or any bytes-like object."""

HashText = Union[str, bytes]
"""A hash string or setting: str or bytes."""

InvalidHashError = _native.InvalidHashError
RoundsLimitError = _native.RoundsLimitError

HASH_MAX: int = _native.HASH_MAX
"""The longest hash string any call writes (97 characters)."""

SALT_MAX: int = _native.SALT_MAX
"""The longest salt of any count: 61 minus the count's digits, 60 at most."""

SALT_DEFAULT: int = _native.SALT_DEFAULT
"""The salt length of new hashes and settings (8)."""

COUNT_DEFAULT: int = _native.COUNT_DEFAULT
"""The count hint of new hashes: counts from 975001 to 1300000 are drawn."""

# The lowest count drawn for the default hint, as the library defines it.
_DEFAULT_MIN_ROUNDS: int = _native.COUNT_DEFAULT_MIN

_ALPHABET = frozenset(b"./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
_UINT32_MAX = 0xFFFFFFFF


class HashInfo(NamedTuple):
    """A $sha1$ hash string or setting taken apart by parse()."""

    rounds: int
    salt: str
    digest: Optional[str]
    canonical: bool


HashInfo.rounds.__doc__ = ("The count: HMAC-SHA1 iterations (a count above "
                           "4294967295 reads as 4294967295).")
HashInfo.salt.__doc__ = "The salt, without the '$' around it."
HashInfo.digest.__doc__ = "The 28 encoded digest characters, or None for a setting."
HashInfo.canonical.__doc__ = (
    "Whether the count is written as hashing writes it (plain decimal, no sign, "
    "blank or leading zero). A hash string whose count is not can never be "
    "reproduced: verify() and needs_rehash() refuse it.")


def _text(s: HashText, what: str) -> bytes:
    """The bytes of a hash string or setting; a NUL byte is refused, since
    the C string would end there."""
    if isinstance(s, str):
        b = s.encode("utf-8", "surrogateescape")
    elif isinstance(s, (bytes, bytearray, memoryview)):
        b = bytes(s)
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(s).__name__}")
    if 0 in b:
        raise InvalidHashError(f"{what} contains a NUL byte")
    return b


def _str(b: bytes) -> str:
    return b.decode("utf-8", "surrogateescape")


def _count(value: int, name: str, low: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= _UINT32_MAX:
        raise ValueError(f"{name} must be from {low} to {_UINT32_MAX}, got {value}")
    return value


def _too_long(count: int, salt_chars: int) -> Optional[str]:
    """The reason a count and salt length break the length rule, or None."""
    n = _native.hash_length(count, salt_chars)
    if n <= HASH_MAX:
        return None
    digits = len(str(count))
    return (f"a {salt_chars}-character salt with a {digits}-digit count makes "
            f"a {n}-character hash string; at most {HASH_MAX}")


def _salt_bytes(salt: HashText) -> bytes:
    b = _text(salt, "salt")
    if not b:
        raise ValueError("salt must not be empty")
    for i, c in enumerate(b):
        if c not in _ALPHABET:
            raise ValueError(f"salt character {i + 1} is outside the alphabet ./0-9A-Za-z")
    return b


def gensalt(rounds: Optional[int] = None, salt_size: Optional[int] = None) -> str:
    """A new setting ``$sha1$<count>$<salt>$``, salt from the OS random source.

    rounds: the count, exactly (1 to 4294967295); None draws one from
        975001 to 1300000 (COUNT_DEFAULT) from the OS random source.
    salt_size: salt characters (default SALT_DEFAULT, 8).

    Raises ValueError when the hash string would be longer than 97
    characters, OSError when the OS random source fails.
    """
    if salt_size is None:
        salt_size = SALT_DEFAULT
    _count(salt_size, "salt_size", 1)
    if rounds is None:
        return _str(_gensalt(0, salt_size))
    _count(rounds, "rounds", 1)
    # The library draws the salt (hints 1 to 3 draw no count, so the salt
    # is asked for with a hint of the same digits); the count is ours.
    drawn = _gensalt(max(rounds, 4), salt_size)
    salt = _native.parse(drawn)[1]
    return f"$sha1${rounds}$" + _str(salt) + "$"


def _gensalt(hint: int, salt_size: int) -> bytes:
    try:
        return _native.gensalt(hint, salt_size)
    except ValueError:
        # Every salt longer than SALT_MAX breaks the length rule too.
        why = _too_long(hint or COUNT_DEFAULT, salt_size)
        if why is None:
            raise
        raise ValueError(why) from None


def hash(password: Password, *, rounds: Optional[int] = None,
         salt: Optional[HashText] = None, salt_size: Optional[int] = None) -> str:
    """The hash string of password: ``$sha1$<count>$<salt>$<digest>``.

    rounds: the count, exactly (1 to 4294967295); None draws one from
        975001 to 1300000 (COUNT_DEFAULT) from the OS random source.
    salt: the salt (characters of ./0-9A-Za-z), for a reproducible hash
        when rounds is given too; None draws salt_size characters from the
        OS random source.
    salt_size: salt characters when no salt is given (default 8).

    Raises ValueError for a NUL byte in password, a bad argument or a hash
    string that would be longer than 97 characters (the salt's length plus
    the count's digits plus 36); OSError when the OS random source fails.
    """
    if salt is not None:
        if salt_size is not None:
            raise TypeError("give salt or salt_size, not both")
        s = _salt_bytes(salt)
        if rounds is None:
            # A bare salt: the library draws the count for the default hint.
            setting, count = s, COUNT_DEFAULT
        else:
            count = _count(rounds, "rounds", 1)
            setting = b"$sha1$%d$%s$" % (count, s)
        try:
            return _str(_native.hash_r(password, setting))
        except InvalidHashError:
            why = _too_long(count, len(s))
            raise ValueError(why or f"cannot hash with salt {_str(s)!r}") from None
    setting = gensalt(rounds, salt_size).encode("ascii")
    return _str(_native.hash_r(password, setting))


def verify(password: Password, hash: HashText, *, max_rounds: Optional[int] = None) -> bool:
    """Whether password matches the stored hash string.

    The whole string is recomputed and compared in constant time. False
    means a wrong password and nothing else.

    max_rounds: for hash strings from untrusted sources, whose count can ask
        for 4294967295 iterations: a larger count raises RoundsLimitError
        before any hashing. None: no ceiling.

    Raises InvalidHashError for a malformed or incomplete hash string, or
    one whose count is not written canonically (it can never match);
    ValueError for a NUL byte in password.
    """
    if max_rounds is not None:
        _count(max_rounds, "max_rounds", 0)
    return _native.verify(password, _text(hash, "hash string"), max_rounds)


def needs_rehash(hash: HashText, *, min_rounds: int = _DEFAULT_MIN_ROUNDS,
                 min_salt_size: int = SALT_DEFAULT) -> bool:
    """Whether the stored hash string falls below a policy: a count below
    min_rounds or a salt shorter than min_salt_size.

    The defaults are what hash() makes by default: 975001 rounds (the lowest
    count drawn for COUNT_DEFAULT) and 8 salt characters.

    Raises InvalidHashError for a malformed or incomplete hash string, or
    one whose count is not written canonically.
    """
    _count(min_rounds, "min_rounds", 0)
    if isinstance(min_salt_size, bool) or not isinstance(min_salt_size, int):
        raise TypeError("min_salt_size must be an int")
    if min_salt_size < 0:
        raise ValueError(f"min_salt_size must not be negative, got {min_salt_size}")
    return _native.needs_rehash(_text(hash, "hash string"), min_rounds, min_salt_size)


def parse(hash: HashText) -> HashInfo:
    """A $sha1$ hash string or setting taken apart: a HashInfo with its
    rounds, salt, digest (None for a setting) and whether the count is
    canonical.

    Raises InvalidHashError for a string that is not a $sha1$ setting or
    hash string (a bare salt included).
    """
    count, salt, digest, canonical = _native.parse(_text(hash, "hash string"))
    return HashInfo(count, _str(salt), None if digest is None else _str(digest), canonical)


def crypt(password: Password, setting: HashText) -> str:
    """The hash string of password under setting, as the C library's
    crypt(3) entry point makes it, for code that used the crypt module.

    setting is a ``$sha1$<count>$<salt>`` setting, a stored hash string
    (crypt(pw, h) == h when pw matches) or a bare salt, which takes a count
    from 18511 to 24680 from the process's random() generator. Calls are
    serialised: the C entry point shares static storage.

    Raises InvalidHashError where the C call fails (a malformed setting, or
    one whose hash string would be longer than 97 characters), ValueError
    for a NUL byte in password.
    """
    r = _native.crypt(password, _text(setting, "setting"))
    if r is None:
        raise InvalidHashError("invalid setting: malformed, or its hash string "
                               f"would be longer than {HASH_MAX} characters")
    return _str(r)
