# SPDX-License-Identifier: MIT
# The extension module's entry points, as sha1crypt/__init__.py calls them.
from typing import List, Optional, Sequence, Tuple, Union

from _typeshed import ReadableBuffer

_Password = Union[str, ReadableBuffer]

class InvalidHashError(ValueError):
    reason: int
    sentence: str
    index: int

class RoundsLimitError(InvalidHashError): ...

PREFIX: str
DIGEST_CHARS: int
STORED_SALT_MAX: int
HASH_MAX: int
SALT_MAX: int
SALT_DEFAULT: int
COUNT_DEFAULT: int
COUNT_DEFAULT_MIN: int
VERIFY_MAX_DEFAULT: int
COUNT_ADVISED_MIN: int

def hash_r(password: _Password, setting: bytes) -> bytes: ...
def make_setting(count: int, exact: bool, salt: Optional[bytes], salt_chars: int) -> bytes: ...
def verify(password: _Password, stored: bytes, max_count: Optional[int]) -> bool: ...
def hash_batch(passwords: Sequence[_Password], settings: Sequence[bytes],
               settle: bool) -> List[Union[bytes, Exception]]: ...
def verify_batch(passwords: Sequence[_Password], stored: Sequence[bytes],
                 max_count: Optional[int], settle: bool) -> List[Union[bool, Exception]]: ...
def batch_width() -> int: ...
def needs_rehash(stored: bytes, min_count: int, min_salt_chars: int) -> bool: ...
def identify(stored: bytes) -> bool: ...
def parse(s: bytes) -> Tuple[int, bytes, Optional[bytes], bool]: ...
def crypt(password: _Password, setting: bytes) -> bytes: ...
