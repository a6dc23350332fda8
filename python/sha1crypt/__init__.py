# SPDX-License-Identifier: MIT
"""The $sha1$ password-hashing scheme of the crypt(3) family.

A hash string is ``$sha1$<count>$<salt>$`` followed by 28 characters of
encoded digest: an HMAC-SHA1 chain keyed by the password, iterated <count>
times. The hashing runs in the sha1crypt C library with the GIL released,
so threads hash in parallel and the rest of a program keeps running.

    import sha1crypt

    h = sha1crypt.hash("correct horse")           # new salt, default count
    h = sha1crypt.hash(pw, salt="NaCl", rounds=40_000)  # reproducible
    h = sha1crypt.hash(pw, setting=sha1crypt.gensalt(rounds=200_000))
    sha1crypt.verify("correct horse", h)          # True
    sha1crypt.verify(pw, untrusted, max_rounds=10_000_000)
    sha1crypt.identify(s)                         # whether verify reads s
    sha1crypt.needs_rehash(h, min_rounds=1_000_000, min_salt_size=8)
    info = sha1crypt.parse(h)                     # rounds, salt, digest
    s = sha1crypt.gensalt()                       # "$sha1$<count>$<salt>$"
    sha1crypt.crypt(pw, setting)                  # as crypt(3) would

Passwords are str (encoded as UTF-8) or any bytes-like object; hash strings
and settings are str or bytes; results are str. New hashes get an 8-character
salt from the OS random source and a count from 975001 to 1300000
(COUNT_DEFAULT); no hash string is longer than 97 characters (HASH_MAX).
verify() refuses a count above 100000000 (VERIFY_MAX_DEFAULT) unless told
otherwise.

In the main thread, a signal handler that raises stops a running hash() or
verify() within about 20 ms: Ctrl-C raises KeyboardInterrupt, and a
handler of SIGALRM that raises sets a deadline. Hashes in other threads run
to their end.

Errors:
    ValueError        a NUL byte in a password, a bad argument (a salt
                      outside ./0-9A-Za-z, a hash string that would be
                      longer than 97 characters, ...)
    InvalidHashError  (a ValueError) a malformed hash string or setting,
                      with the reason; verify() returns False only for a
                      wrong password
    RoundsLimitError  (an InvalidHashError) verify() met a count above
                      max_rounds; raised before any hashing
    OSError           the OS random source failed
    TypeError         a password or hash string of another type
"""

import array
import importlib.metadata
from typing import TYPE_CHECKING, NamedTuple, Optional, Union

from . import _native

__all__ = [
    "COUNT_DEFAULT",
    "HASH_MAX",
    "HashInfo",
    "InvalidHashError",
    "RoundsLimitError",
    "SALT_DEFAULT",
    "SALT_MAX",
    "VERIFY_MAX_DEFAULT",
    "crypt",
    "gensalt",
    "hash",
    "identify",
    "needs_rehash",
    "parse",
    "verify",
]

try:
    __version__: str = importlib.metadata.version(__name__)
except importlib.metadata.PackageNotFoundError:  # imported from a build tree
    __version__ = "0+unknown"

if TYPE_CHECKING:
    # Every object with the buffer protocol, as the type checker knows them.
    from _typeshed import ReadableBuffer as _Buffer
else:
    _Buffer = Union[bytes, bytearray, memoryview, array.array]

Password = Union[str, _Buffer]
"""A password: str, encoded as UTF-8, or any bytes-like object (bytes,
bytearray, memoryview, array.array, mmap, ...)."""

HashText = Union[str, bytes, bytearray, memoryview]
"""A hash string or setting: str, or its bytes."""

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

VERIFY_MAX_DEFAULT: int = _native.VERIFY_MAX_DEFAULT
"""verify()'s ceiling on the count unless told otherwise (100000000: seconds
of hashing, where 4294967295 takes minutes)."""

# The lowest count drawn for the default hint, as the library defines it.
_DEFAULT_MIN_ROUNDS: int = _native.COUNT_DEFAULT_MIN

_ALPHABET = frozenset(b"./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
_PREFIX = b"$sha1$"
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


def _bytes_of(s: HashText, what: str) -> bytes:
    """The bytes of a hash string or setting."""
    if isinstance(s, str):
        return s.encode("utf-8", "surrogateescape")
    if isinstance(s, (bytes, bytearray, memoryview)):
        return bytes(s)
    raise TypeError(f"{what} must be str or bytes, not {type(s).__name__}")


def _text(s: HashText, what: str) -> bytes:
    """The bytes of a hash string or setting; a NUL byte is refused, since
    the C string would end there."""
    b = _bytes_of(s, what)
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
    if b.startswith(_PREFIX):
        raise ValueError("salt is a whole setting ($sha1$<count>$<salt>$): "
                         "give it as setting=")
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
         salt: Optional[HashText] = None, salt_size: Optional[int] = None,
         setting: Optional[HashText] = None) -> str:
    """The hash string of password: ``$sha1$<count>$<salt>$<digest>``.

    rounds: the count, exactly (1 to 4294967295); None draws one from
        975001 to 1300000 (COUNT_DEFAULT) from the OS random source. A
        count above 100000000 makes a hash that verify() checks only when
        given a max_rounds as high.
    salt: the salt (characters of ./0-9A-Za-z), for a reproducible hash
        when rounds is given too; None draws salt_size characters from the
        OS random source.
    salt_size: salt characters when no salt is given (default 8).
    setting: instead of the three above, a ``$sha1$<count>$<salt>$``
        setting, as gensalt() makes it, or a stored hash string, whose
        count and salt are used (the count read as crypt(3) reads it).

    Threads hash in parallel. In the main thread, a signal handler that
    raises (Ctrl-C: KeyboardInterrupt) stops the hash within about 20 ms.

    Raises ValueError for a NUL byte in password, a bad argument or a hash
    string that would be longer than 97 characters (the salt's length plus
    the count's digits plus 36); InvalidHashError (a ValueError) for a
    malformed setting, with the reason; OSError when the OS random source
    fails.
    """
    if setting is not None:
        if rounds is not None or salt is not None or salt_size is not None:
            raise TypeError("give setting, or rounds, salt and salt_size, not both")
        b = _text(setting, "setting")
        if not b.startswith(b"$"):
            raise InvalidHashError("invalid setting: not $sha1$<count>$<salt>$ "
                                   "(a bare salt is given as salt=)")
        return _str(_native.hash_r(password, b))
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
        except InvalidHashError as e:
            raise ValueError(_too_long(count, len(s)) or str(e)) from None
    setting = gensalt(rounds, salt_size).encode("ascii")
    return _str(_native.hash_r(password, setting))


def verify(password: Password, hash: HashText, *,
           max_rounds: Optional[int] = VERIFY_MAX_DEFAULT) -> bool:
    """Whether password matches the stored hash string.

    The whole string is recomputed and compared in constant time. False
    means a wrong password and nothing else.

    max_rounds: the ceiling on the stored count, which a hash string from
        an untrusted source can set to 4294967295 iterations, minutes of
        hashing: a larger count raises RoundsLimitError before any
        hashing. Default 100000000 (VERIFY_MAX_DEFAULT); None: no ceiling.

    In the main thread, a signal handler that raises (Ctrl-C:
    KeyboardInterrupt) stops the hash within about 20 ms.

    Raises InvalidHashError for a malformed or incomplete hash string, or
    one whose count is not written canonically (it can never match), with
    the reason; ValueError for a NUL byte in password.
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
    _count(min_salt_size, "min_salt_size", 0)
    return _native.needs_rehash(_text(hash, "hash string"), min_rounds, min_salt_size)


def identify(hash: HashText) -> bool:
    """Whether verify() reads hash: a complete $sha1$ hash string whose
    count is written canonically and whose digest is 28 characters of
    ./0-9A-Za-z. Nothing is hashed; a count above verify()'s ceiling is
    still read (parse(hash).rounds tells it).

    Raises TypeError for an object other than str or bytes.
    """
    b = _bytes_of(hash, "hash string")
    return 0 not in b and _native.identify(b)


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
    serialised, since the C entry point shares static storage, and cannot
    be interrupted: hash(setting=...) hashes in parallel and stops on
    Ctrl-C.

    Raises InvalidHashError, with the reason, for another scheme's setting
    (one starting with '$' but not '$sha1$') and where the C call fails (a
    malformed setting, or one whose hash string would be longer than 97
    characters); ValueError for a NUL byte in password.
    """
    b = _text(setting, "setting")
    if b.startswith(b"$") and not b.startswith(_PREFIX):
        raise InvalidHashError("invalid setting: not a $sha1$ setting")
    return _str(_native.crypt(password, b))
