# SPDX-License-Identifier: MIT
"""The $sha1$ password-hashing scheme of the crypt(3) family.

A hash string is ``{PREFIX}<count>$<salt>$`` followed by {DIGEST_CHARS}
characters of encoded digest: an HMAC-SHA1 chain keyed by the password,
iterated <count> times. The hashing runs in the sha1crypt C library with the
GIL released, so threads hash in parallel and the rest of a program keeps
running.

    import sha1crypt

    h = sha1crypt.hash("correct horse")           # new salt, default count
    h = sha1crypt.hash(pw, salt="NaCl", rounds=40_000)  # reproducible
    h = sha1crypt.hash(pw, setting=sha1crypt.gensalt(rounds=200_000))
    sha1crypt.verify("correct horse", h)          # True
    sha1crypt.verify(pw, untrusted, max_rounds=10_000_000)
    sha1crypt.verify_many([(pw, h), (pw2, h2)])   # [True, False], in batch lanes
    sha1crypt.verify_many(pairs, return_exceptions=True)  # [True, InvalidHashError(...), ...]
    sha1crypt.hash_many([pw, (pw2, {{"rounds": 5000}})])
    sha1crypt.identify(s)                         # whether verify reads s
    sha1crypt.needs_rehash(h, min_rounds=1_000_000, min_salt_size=8)
    info = sha1crypt.parse(h)                     # rounds, salt, digest
    s = sha1crypt.gensalt()                       # "{PREFIX}<count>$<salt>$"
    sha1crypt.crypt(pw, setting)                  # as crypt(3) would
    w = sha1crypt.wrap(h)                         # "$sha1-argon2id$...": no password needed
    ok, new = sha1crypt.verify_and_upgrade(pw, w) # new: "$argon2id$..." to store, or None
    sha1crypt.default_pool().verify(pw, h)        # from many threads, gathered into lanes
    await sha1crypt.aio.verify(pw, h)             # from many tasks, gathered into lanes

Passwords are str (encoded as UTF-8) or any bytes-like object; the empty
password is hashed like any other (a hash of it verifies only the empty
password). Hash strings and settings are str or bytes; results are str. New
hashes get a {SALT_DEFAULT}-character salt from the OS random source and a
count from {COUNT_DEFAULT_MIN} to {COUNT_DEFAULT} (COUNT_DEFAULT); no hash
string is longer than {HASH_MAX} characters (HASH_MAX). verify() refuses a
count above {VERIFY_MAX_DEFAULT} (VERIFY_MAX_DEFAULT), the library's ceiling for
untrusted strings, unless told otherwise: max_rounds=N sets another (0
included), max_rounds=None none.

In the main thread, a signal handler that raises stops a running hash(),
verify(), hash_many() or verify_many() within about 20 ms: Ctrl-C raises
KeyboardInterrupt, and a handler of SIGALRM that raises sets a deadline.
Hashes in other threads run to their end.

Errors:
    ValueError        a NUL byte in a password, a bad argument (a salt
                      outside ./0-9A-Za-z, a hash string that would be
                      longer than {HASH_MAX} characters, ...)
    InvalidHashError  (a ValueError) a malformed hash string or setting,
                      with the reason; verify() returns False only for a
                      wrong password
    RoundsLimitError  (an InvalidHashError) verify() met a count above
                      max_rounds; raised before any hashing
    OSError           the OS random source failed
    TypeError         a password or hash string of another type
A refusal in the library's words (InvalidHashError, RoundsLimitError, and
the ValueErrors of a refused password or argument) carries the library's
reason code and sentence as ``err.reason`` and ``err.sentence``. In
hash_many() and verify_many() the error of an item carries its index
(``err.index``, and "item N: " before the message); with
return_exceptions=True they answer every item, each bad one with the
exception it would raise in its place.
"""

import array as _array
import atexit as _atexit
import importlib.metadata as _metadata
import os as _os
import threading as _threading
import typing as _t

from . import _native

__all__ = [
    "COUNT_ADVISED_MIN",
    "COUNT_DEFAULT",
    "COUNT_DEFAULT_MIN",
    "HASH_MAX",
    "HashInfo",
    "HashItem",
    "HashOptions",
    "HashText",
    "InvalidHashError",
    "LanePool",
    "Password",
    "RoundsLimitError",
    "SALT_DEFAULT",
    "SALT_MAX",
    "VERIFY_MAX_DEFAULT",
    "batch_width",
    "crypt",
    "default_pool",
    "gensalt",
    "hash",
    "hash_many",
    "identify",
    "needs_rehash",
    "parse",
    "verify",
    "verify_and_upgrade",
    "verify_many",
    "wrap",
]

try:
    __version__: str = _metadata.version(__name__)
except _metadata.PackageNotFoundError:  # imported from a build tree
    __version__ = "0+unknown"

if _t.TYPE_CHECKING:
    # Every object with the buffer protocol, as the type checker knows them.
    from _typeshed import ReadableBuffer as _Buffer
else:
    _Buffer = _t.Union[bytes, bytearray, memoryview, _array.array]

Password = _t.Union[str, _Buffer]
"""A password: str, encoded as UTF-8, or any bytes-like object (bytes,
bytearray, memoryview, array.array, mmap, ...)."""

HashText = _t.Union[str, bytes, bytearray, memoryview]
"""A hash string or setting: str, or its bytes."""

InvalidHashError = _native.InvalidHashError
RoundsLimitError = _native.RoundsLimitError

HASH_MAX: int = _native.HASH_MAX
"""The longest hash string any call writes."""

SALT_MAX: int = _native.SALT_MAX
"""The longest salt of any count: 61 minus the count's digits."""

SALT_DEFAULT: int = _native.SALT_DEFAULT
"""The salt length of new hashes and settings."""

COUNT_DEFAULT: int = _native.COUNT_DEFAULT
"""The count hint of new hashes: counts up to it, and less than a quarter
below it, are drawn."""

VERIFY_MAX_DEFAULT: int = _native.VERIFY_MAX_DEFAULT
"""The ceiling on the stored count of verify() and verify_many() unless told
otherwise: seconds of hashing, where 4294967295 takes minutes."""

COUNT_DEFAULT_MIN: int = _native.COUNT_DEFAULT_MIN
"""The lowest count drawn for COUNT_DEFAULT: a policy new hashes always meet
(needs_rehash's default)."""

COUNT_ADVISED_MIN: int = _native.COUNT_ADVISED_MIN
"""The lowest count advised for new hashes today; lower counts are allowed."""

_UINT32_MAX = 0xFFFFFFFF

# What docstrings state, from the library's constants.
_DOC = {
    "PREFIX": _native.PREFIX,
    "DIGEST_CHARS": _native.DIGEST_CHARS,
    "STORED_SALT_MAX": _native.STORED_SALT_MAX,
    "HASH_MAX": HASH_MAX,
    "SALT_DEFAULT": SALT_DEFAULT,
    "COUNT_DEFAULT": COUNT_DEFAULT,
    "COUNT_DEFAULT_MIN": _native.COUNT_DEFAULT_MIN,
    "VERIFY_MAX_DEFAULT": VERIFY_MAX_DEFAULT,
    "UINT32_MAX": _UINT32_MAX,
    "WRAPPED_PREFIX": _native.WRAPPED_PREFIX,
    "ARGON2ID_PREFIX": _native.ARGON2ID_PREFIX,
}

_F = _t.TypeVar("_F", bound=_t.Callable[..., _t.Any])


def _documented(f: _F) -> _F:
    """f, its docstring's {NAME}s replaced by the library's values."""
    if f.__doc__:
        f.__doc__ = f.__doc__.format_map(_DOC)
    return f


__doc__ = __doc__.format_map(_DOC)


class HashInfo(_t.NamedTuple):
    """A $sha1$ hash string or setting taken apart by parse()."""

    rounds: int
    salt: str
    digest: _t.Optional[str]
    canonical: bool


HashInfo.rounds.__doc__ = ("The count: HMAC-SHA1 iterations (a count above "
                           "4294967295 reads as 4294967295; 0 and 1 both make "
                           "one HMAC).")
HashInfo.salt.__doc__ = "The salt, without the '$' around it."
HashInfo.digest.__doc__ = (f"The {_native.DIGEST_CHARS} encoded digest characters, "
                           "or None for a setting.")
HashInfo.canonical.__doc__ = (
    "Whether the count is written as hashing writes it (plain decimal, no sign, "
    "blank or leading zero). A hash string whose count is not can never be "
    "reproduced: verify() and needs_rehash() refuse it.")


class HashOptions(_t.TypedDict, total=False):
    """An item's options in hash_many(): hash()'s keyword arguments."""

    rounds: int
    salt: HashText
    salt_size: int
    setting: HashText


def _bytes_of(s: HashText, what: str) -> bytes:
    """The bytes of a hash string or setting."""
    if isinstance(s, str):
        return s.encode("utf-8", "surrogateescape")
    if isinstance(s, (bytes, bytearray, memoryview)):
        return bytes(s)
    raise TypeError(f"{what} must be str or bytes, not {type(s).__name__}")


def _str(b: bytes) -> str:
    return b.decode("utf-8", "surrogateescape")


def _count(value: int, name: str, low: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= _UINT32_MAX:
        raise ValueError(f"{name} must be from {low} to {_UINT32_MAX}, got {value}")
    return value


def _salt_args(rounds: _t.Optional[int], salt: _t.Optional[HashText],
               salt_size: _t.Optional[int]) -> _t.Tuple[int, bool, _t.Optional[bytes], int]:
    """hash()'s and gensalt()'s arguments of a new setting, as the native
    calls take them: count, exact, salt, salt characters."""
    if rounds is not None:
        _count(rounds, "rounds", 0)
    if salt is not None:
        if salt_size is not None:
            raise TypeError("give salt or salt_size, not both")
        return rounds or 0, rounds is not None, _bytes_of(salt, "salt"), 0
    if salt_size is not None:
        _count(salt_size, "salt_size", 1)
    return rounds or 0, rounds is not None, None, salt_size or 0


def _salt_hint(e: ValueError, salt: _t.Optional[bytes]) -> ValueError:
    """e, for a whole setting given as salt=, saying where it goes."""
    if (salt is not None and salt.startswith(_native.PREFIX.encode())
            and getattr(e, "reason", None) == _native.WHY_SALT_CHAR):
        e.args = (f"{e} (a whole setting is given as setting=)",)
    return e


def _setting(rounds: _t.Optional[int], salt: _t.Optional[HashText],
             salt_size: _t.Optional[int]) -> bytes:
    """The library's new setting for these arguments (no ceiling: nothing
    is hashed)."""
    count, exact, b, chars = _salt_args(rounds, salt, salt_size)
    try:
        return _native.make_setting(count, exact, b, chars)
    except ValueError as e:
        raise _salt_hint(e, b) from None


@_documented
def gensalt(rounds: _t.Optional[int] = None, salt_size: _t.Optional[int] = None) -> str:
    """A new setting ``{PREFIX}<count>$<salt>$``, salt from the OS random source.

    rounds: the count, exactly (0 to {UINT32_MAX}; counts 0 and 1 both make
        one HMAC); None draws one from
        {COUNT_DEFAULT_MIN} to {COUNT_DEFAULT} (COUNT_DEFAULT) from the OS
        random source.
    salt_size: salt characters (default SALT_DEFAULT, {SALT_DEFAULT}).

    Raises ValueError when the hash string would be longer than {HASH_MAX}
    characters, OSError when the OS random source fails.
    """
    return _str(_setting(rounds, None, salt_size))


def _hash_setting(rounds: _t.Optional[int], salt: _t.Optional[HashText],
                  salt_size: _t.Optional[int],
                  setting: _t.Optional[HashText]) -> _t.Optional[bytes]:
    """The setting a hash of many (hash_many, a LanePool) hashes under, for
    hash()'s keyword arguments: None for none of them, which the library
    draws for the default count and salt size as it hashes."""
    if setting is not None:
        if rounds is not None or salt is not None or salt_size is not None:
            raise TypeError("give setting, or rounds, salt and salt_size, not both")
        # A $sha1$ setting only: the library refuses a bare salt.
        return _bytes_of(setting, "setting")
    if rounds is None and salt is None and salt_size is None:
        return None
    return _setting(rounds, salt, salt_size)


@_documented
def hash(password: Password, *, rounds: _t.Optional[int] = None,
         salt: _t.Optional[HashText] = None, salt_size: _t.Optional[int] = None,
         setting: _t.Optional[HashText] = None,
         max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT) -> str:
    """The hash string of password: ``{PREFIX}<count>$<salt>$<digest>``.

    rounds: the count, exactly (0 to {UINT32_MAX}; counts 0 and 1 both make
        one HMAC); None draws one from
        {COUNT_DEFAULT_MIN} to {COUNT_DEFAULT} (COUNT_DEFAULT) from the OS
        random source. A count above max_rounds is refused.
    salt: the salt (characters of ./0-9A-Za-z), for a reproducible hash
        when rounds is given too; None draws salt_size characters from the
        OS random source.
    salt_size: salt characters when no salt is given (default {SALT_DEFAULT}).
    setting: instead of the three above, a ``{PREFIX}<count>$<salt>$``
        setting, as gensalt() makes it, or a stored hash string, whose
        count and salt are used (the count read as crypt(3) reads it).
        Nothing but a {PREFIX} setting: a bare salt is given as salt=.
    max_rounds: the ceiling on the count, as verify() has it: a setting
        comes from the same untrusted places as a stored hash string.
        Default {VERIFY_MAX_DEFAULT} (VERIFY_MAX_DEFAULT); None: no ceiling.
        A count above it raises RoundsLimitError before any hashing.

    The empty password is hashed like any other. Threads hash in parallel.
    In the main thread, a signal handler that raises (Ctrl-C:
    KeyboardInterrupt) stops the hash within about 20 ms.

    Raises ValueError for a NUL byte in password, a bad argument or a hash
    string that would be longer than {HASH_MAX} characters (the salt's
    length plus the count's digits plus 36); InvalidHashError (a ValueError)
    for a malformed setting, with the reason; OSError when the OS random
    source fails.
    """
    ceiling = _max_rounds(max_rounds)
    if setting is not None:
        if rounds is not None or salt is not None or salt_size is not None:
            raise TypeError("give setting, or rounds, salt and salt_size, not both")
        return _str(_native.hash(password, _bytes_of(setting, "setting"), 0, False, None, 0,
                                 ceiling))
    count, exact, b, chars = _salt_args(rounds, salt, salt_size)
    try:
        return _str(_native.hash(password, None, count, exact, b, chars, ceiling))
    except ValueError as e:
        raise _salt_hint(e, b) from None


def _max_rounds(max_rounds: _t.Optional[int]) -> _t.Optional[int]:
    return None if max_rounds is None else _count(max_rounds, "max_rounds", 0)


@_documented
def verify(password: Password, hash: HashText, *,
           max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT) -> bool:
    """Whether password matches the stored hash string: a {PREFIX} one, a
    wrapped one (``{WRAPPED_PREFIX}``, as wrap() makes it) or an
    ``{ARGON2ID_PREFIX}`` one (as verify_and_upgrade() makes it).

    The whole string is recomputed and compared in constant time. False
    means a wrong password and nothing else. A stored Argon2id string
    whose memory or passes are above the library's ceiling is refused
    before anything is allocated.

    max_rounds: the ceiling on the stored count, which a hash string from
        an untrusted source can set to {UINT32_MAX} iterations, minutes of
        hashing: a larger count raises RoundsLimitError before any
        hashing. Default {VERIFY_MAX_DEFAULT} (VERIFY_MAX_DEFAULT); None: no
        ceiling; 0 admits counts 0 only.

    In the main thread, a signal handler that raises (Ctrl-C:
    KeyboardInterrupt) stops the hash within about 20 ms.

    Raises InvalidHashError for a malformed or incomplete hash string, or
    one whose count is not written canonically (it can never match), with
    the reason; ValueError for a NUL byte in password.
    """
    return _native.verify(password, _bytes_of(hash, "hash string"), _max_rounds(max_rounds))


@_documented
def wrap(hash: HashText) -> str:
    """The stored {PREFIX} hash string wrapped in Argon2id, with no
    password: ``{WRAPPED_PREFIX}v=19$m=...,t=...,p=1,c=<count>,s=<salt>$...``,
    Argon2id (the library's parameters, from OWASP's advice) over the
    string's 20-byte digest. Store it in place of the {PREFIX} string: a
    stolen table must then be attacked through Argon2id, and verify()
    reads it with the same password. The format is in the library's
    docs/argon2.md.

    Raises InvalidHashError for a string that is not a {PREFIX} hash
    string verify() reads (a wrapped or Argon2id one included), OSError
    when the OS random source fails or Argon2id's memory cannot be had.
    """
    return _str(_native.wrap(_bytes_of(hash, "hash string")))


@_documented
def verify_and_upgrade(password: Password, hash: HashText, *,
                       max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT
                       ) -> _t.Tuple[bool, _t.Optional[str]]:
    """verify(), and on a match the string to store in place of hash when
    it should move: ``(True, "{ARGON2ID_PREFIX}...")`` for a {PREFIX} or
    wrapped string, or an Argon2id one below the library's parameters;
    ``(True, None)`` when hash is current; ``(False, None)`` for a wrong
    password. The new string is plain Argon2id of the password (RFC 9106),
    which any Argon2 library reads: once every user has signed in, nothing
    needs SHA-1.

        ok, new = sha1crypt.verify_and_upgrade(pw, row.hash)
        if ok and new is not None:
            row.hash = new

    max_rounds and the exceptions are verify()'s.
    """
    ok, new = _native.verify_and_upgrade(password, _bytes_of(hash, "hash string"),
                                         _max_rounds(max_rounds))
    return ok, None if new is None else _str(new)


def _at(index: int, e: BaseException) -> BaseException:
    """e, raised for item index of a batch, with the index as the native
    layer gives it: "item N: " before the message, and e.index."""
    e.args = (f"item {index}: {e}",)
    e.index = index  # type: ignore[attr-defined]
    return e


HashItem = _t.Union[Password, _t.Tuple[Password, HashOptions]]


@_t.overload
def hash_many(items: _t.Iterable[HashItem], *, max_rounds: _t.Optional[int] = ...,
              return_exceptions: "_t.Literal[False]" = ...) -> _t.List[str]: ...
@_t.overload
def hash_many(items: _t.Iterable[HashItem], *, max_rounds: _t.Optional[int] = ...,
              return_exceptions: "_t.Literal[True]") -> _t.List[_t.Union[str, Exception]]: ...


@_documented
def hash_many(items: _t.Iterable[HashItem], *,
              max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT,
              return_exceptions: bool = False) -> _t.Any:
    """hash() for many passwords at once, in the library's batch lanes
    (several chains in flight on one core): the hash strings in the items'
    order.

    Each item is a password, hashed as hash(password) hashes it, or a pair
    (password, options), options a dict of hash()'s keyword arguments:
    ``hash_many([pw, (pw2, {{"rounds": 5000}}), (pw3, {{"setting": s}})])``.

    max_rounds: as for hash(), the ceiling on every item's count.

    A bad item raises what hash() would raise for it, with its index in
    err.index and "item N: " before the message: the first bad one, which
    the library refuses without hashing, and the batch stops there. With
    return_exceptions=True (as asyncio.gather
    takes it) nothing is raised for an item: the list holds each item's
    hash string or, in its place, that exception, and the good items are
    hashed all the same.

    The GIL is released while the batch hashes; in the main thread, a
    signal handler that raises (Ctrl-C: KeyboardInterrupt) stops the whole
    batch within about 20 ms, in either form. The batch runs on the calling
    thread: threads with batches of their own (of batch_width() items or
    more each) hash in parallel.
    """
    ceiling = _max_rounds(max_rounds)
    settle = bool(return_exceptions)
    passwords: _t.List[Password] = []
    settings: _t.List[_t.Optional[bytes]] = []
    where: _t.List[int] = []
    answers: _t.List[_t.Any] = []
    for i, item in enumerate(items):
        try:
            if isinstance(item, tuple):
                if len(item) != 2 or not isinstance(item[1], dict):
                    raise TypeError("an item is a password or a (password, options) "
                                    "pair, options a dict")
                password, options = item
                unknown = set(options) - set(HashOptions.__annotations__)
                if unknown:
                    raise TypeError(f"unknown option {sorted(unknown)[0]!r}")
                setting = _hash_setting(options.get("rounds"), options.get("salt"),
                                        options.get("salt_size"), options.get("setting"))
            else:
                password = item
                setting = _hash_setting(None, None, None, None)
        except (TypeError, ValueError, OSError) as e:
            if not settle:
                raise _at(i, e) from None
            answers.append(_at(i, e))
            continue
        where.append(len(answers))
        answers.append(None)
        passwords.append(password)
        settings.append(setting)
    for k, h in zip(where, _native.hash_batch(passwords, settings, ceiling, settle)):
        answers[k] = _at(k, h) if isinstance(h, BaseException) else _str(h)
    return answers


@_t.overload
def verify_many(items: _t.Iterable[_t.Tuple[Password, HashText]], *,
                max_rounds: _t.Optional[int] = ...,
                return_exceptions: "_t.Literal[False]" = ...) -> _t.List[bool]: ...
@_t.overload
def verify_many(items: _t.Iterable[_t.Tuple[Password, HashText]], *,
                max_rounds: _t.Optional[int] = ...,
                return_exceptions: "_t.Literal[True]") -> _t.List[_t.Union[bool, Exception]]: ...


@_documented
def verify_many(items: _t.Iterable[_t.Tuple[Password, HashText]], *,
                max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT,
                return_exceptions: bool = False) -> _t.Any:
    """verify() for many (password, hash) pairs at once, in the library's
    batch lanes (several chains in flight on one core): one bool per pair,
    in their order.

    max_rounds: as for verify(), the ceiling on every stored count (default
        {VERIFY_MAX_DEFAULT}; None: no ceiling).

    A bad item (a malformed hash string, a count above max_rounds, a NUL
    byte in a password) raises what verify() would raise for it, with its
    index in err.index and "item N: " before the message: the first bad
    one, which the library refuses without hashing, and the batch stops
    there. A digest with a character outside the alphabet is found after
    its chain has run, as verify() finds it.

    return_exceptions=True (as asyncio.gather takes it): nothing is raised
    for an item; the list holds each pair's bool or, in its place, the
    exception verify() would raise for it, with its index (err.index) and
    the library's reason and sentence (err.reason, err.sentence). The bad
    items are refused without hashing and the others verified all the same:
    a migration gets one answer per stored string.

    The GIL is released while the batch hashes; in the main thread, a
    signal handler that raises (Ctrl-C: KeyboardInterrupt) stops the whole
    batch within about 20 ms, in either form. The batch runs on the calling
    thread: threads with batches of their own hash in parallel.
    """
    ceiling = _max_rounds(max_rounds)
    settle = bool(return_exceptions)
    passwords: _t.List[Password] = []
    stored: _t.List[bytes] = []
    where: _t.List[int] = []
    answers: _t.List[_t.Any] = []
    for i, item in enumerate(items):
        try:
            if not isinstance(item, tuple):
                raise TypeError("an item is a (password, hash) pair, not "
                                f"{type(item).__name__}")
            if len(item) != 2:
                raise TypeError(f"an item is a (password, hash) pair of 2, not {len(item)}")
            s = _bytes_of(item[1], "hash string")
        except TypeError as e:
            if not settle:
                raise _at(i, e) from None
            answers.append(_at(i, e))
            continue
        where.append(len(answers))
        answers.append(None)
        passwords.append(item[0])
        stored.append(s)
    for k, ok in zip(where, _native.verify_batch(passwords, stored, ceiling, settle)):
        answers[k] = _at(k, ok) if isinstance(ok, BaseException) else ok
    return answers


def batch_width() -> int:
    """How many chains this CPU's batch plan runs at once on one core:
    hash_many() and verify_many() keep every lane busy with at least this
    many items. A program that spreads its items over threads gives each
    thread batches of at least this many."""
    return _native.batch_width()


@_documented
def needs_rehash(hash: HashText, *, min_rounds: int = COUNT_DEFAULT_MIN,
                 min_salt_size: int = SALT_DEFAULT) -> bool:
    """Whether the stored hash string falls below a policy: a count below
    min_rounds or a salt shorter than min_salt_size.

    The defaults are what hash() makes by default: {COUNT_DEFAULT_MIN} rounds
    (the lowest count drawn for COUNT_DEFAULT) and {SALT_DEFAULT} salt
    characters.

    Raises InvalidHashError for a malformed or incomplete hash string, or
    one whose count is not written canonically.
    """
    _count(min_rounds, "min_rounds", 0)
    _count(min_salt_size, "min_salt_size", 0)
    return _native.inspect(_bytes_of(hash, "hash string"), min_rounds, min_salt_size) != 0


@_documented
def identify(hash: HashText) -> bool:
    """Whether verify() reads hash: a complete $sha1$ hash string whose
    count is written canonically and whose digest is {DIGEST_CHARS}
    characters of ./0-9A-Za-z, or a well-formed wrapped or
    ``{ARGON2ID_PREFIX}`` string. Nothing is hashed; a count above
    verify()'s ceiling is still read (parse(hash).rounds tells it).

    Raises TypeError for an object other than str or bytes.
    """
    return _native.identify(_bytes_of(hash, "hash string"))


def parse(hash: HashText) -> HashInfo:
    """A $sha1$ hash string or setting taken apart: a HashInfo with its
    rounds, salt, digest (None for a setting) and whether the count is
    canonical.

    Raises InvalidHashError for a string that is not a $sha1$ setting or
    hash string (a bare salt included).
    """
    count, salt, digest, canonical = _native.parse(_bytes_of(hash, "hash string"))
    return HashInfo(count, _str(salt), None if digest is None else _str(digest), canonical)


@_documented
def crypt(password: Password, setting: HashText) -> str:
    """The hash string of password under setting, as the C library's
    crypt(3) entry point makes it, for code that used the crypt module.

    setting is a ``{PREFIX}<count>$<salt>`` setting, a stored hash string
    (crypt(pw, h) == h when pw matches) or a bare salt, which takes a count
    from 18511 to 24680 from the process's random() generator. Calls are
    serialised, since the C entry point shares static storage, and cannot
    be interrupted: hash(setting=...) hashes in parallel and stops on
    Ctrl-C.

    Raises InvalidHashError, with the reason, for another scheme's setting
    (one starting with '$' but not '{PREFIX}') and where the C call fails (a
    malformed setting, or one whose hash string would be longer than
    {HASH_MAX} characters); ValueError for a NUL byte in password.
    """
    return _str(_native.crypt(password, _bytes_of(setting, "setting")))


_HASH, _VERIFY = 0, 1


@_documented
class LanePool:
    """A small pool of native threads that gathers single hashes and
    verifies, called from any number of threads or tasks, into the library's
    batch lanes: under load one pool thread runs up to width() chains at
    once on its core, where one verify() per thread runs one.

    A worker takes the oldest waiting call and, with it, up to width() - 1
    others of the same kind, ceiling and a close count; it never waits for
    calls to arrive, so a call alone runs alone, as verify() would. Each
    call returns as soon as its own batch ends.

        pool = sha1crypt.LanePool(threads=2)
        ok = pool.verify(pw, h)          # from a server's request threads
        h = pool.hash(pw)

    verify() and hash() block the calling thread with the GIL released; in
    the main thread, a signal handler that raises (Ctrl-C) stops the call's
    job within about 20 ms and its exception is the call's. A stopped job
    never fails nor delays another caller's: one that shares its batch runs
    on in its lane, unanswered, as the batch ends with its longest chain. Each password is copied once into the pool and
    wiped as soon as its chain has run. sha1crypt.aio awaits the same pool
    from asyncio tasks; default_pool() is the one both use by default.

    threads: worker threads, each with its own batch (1 to 1024).
    """

    def __init__(self, threads: int = 1) -> None:
        if isinstance(threads, bool) or not isinstance(threads, int):
            raise TypeError(f"threads must be an int, not {type(threads).__name__}")
        self._pool = _native.lane_pool(threads)

    def verify(self, password: Password, hash: HashText, *,
               max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT) -> bool:
        """verify(password, hash, max_rounds=...), its chain run in the
        pool's lanes: the same result, the same exceptions."""
        return bool(self._submit_verify(password, hash, max_rounds, None).join())

    def hash(self, password: Password, *, rounds: _t.Optional[int] = None,
             salt: _t.Optional[HashText] = None, salt_size: _t.Optional[int] = None,
             setting: _t.Optional[HashText] = None,
             max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT) -> str:
        """hash(password, ...) with hash()'s keyword arguments, its chain
        run in the pool's lanes: the same result, the same exceptions."""
        return _str(self._submit_hash(password, rounds, salt, salt_size, setting, max_rounds,
                                      None).join())

    def _submit_verify(self, password: Password, hash: HashText,
                       max_rounds: _t.Optional[int], waker: _t.Any) -> _t.Any:
        return self._pool.submit(_VERIFY, password, _bytes_of(hash, "hash string"),
                                 _max_rounds(max_rounds), waker)

    def _submit_hash(self, password: Password, rounds: _t.Optional[int],
                     salt: _t.Optional[HashText], salt_size: _t.Optional[int],
                     setting: _t.Optional[HashText], max_rounds: _t.Optional[int],
                     waker: _t.Any) -> _t.Any:
        return self._pool.submit(_HASH, password,
                                 _hash_setting(rounds, salt, salt_size, setting),
                                 _max_rounds(max_rounds), waker)

    def width(self) -> int:
        """Chains one batch runs at once: batch_width()."""
        return int(self._pool.width())

    def threads(self) -> int:
        """The pool's worker threads."""
        return int(self._pool.threads())

    def stats(self) -> _t.Tuple[int, int]:
        """(calls run so far, how many of them in a batch of two or more)."""
        jobs, batched = self._pool.stats()
        return int(jobs), int(batched)

    def close(self) -> None:
        """Stops the pool: waiting calls raise RuntimeError without being
        hashed, running ones are stopped, the threads end. Later calls
        raise RuntimeError."""
        self._pool.close()

    def __enter__(self) -> "LanePool":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


_default_pool: _t.Optional[LanePool] = None
_default_lock = _threading.Lock()


def default_pool() -> LanePool:
    """The process's LanePool, made on first use, with min(4, CPUs) threads;
    sha1crypt.aio uses it unless given another. Closed at exit, so that
    no password waits in it."""
    global _default_pool
    with _default_lock:
        if _default_pool is None:
            _default_pool = LanePool(threads=min(4, _os.cpu_count() or 1))
            _atexit.register(_default_pool.close)
        return _default_pool


def __dir__() -> _t.List[str]:
    return sorted(__all__ + ["__version__"])
