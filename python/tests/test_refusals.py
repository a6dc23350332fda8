# SPDX-License-Identifier: MIT
"""The strings that every interface of the library accepts or refuses
alike (tests/vectors/refusals.json), through the package's public calls:
each row accepted or refused as the C call does it, a refusal with the
exception class of its status and the library's sentence in its message.
verify() reads wrapped and $argon2id$ strings too: the table's rows of those
("any") go through it as the stored ones do."""
import json

import pytest

import sha1crypt
from conftest import VECTORS

TABLE = VECTORS / "refusals.json"
if not TABLE.is_file():
    pytest.skip("tests/vectors of the source tree is not here", allow_module_level=True)
_DATA = json.loads(TABLE.read_text(encoding="utf-8"))
PASSWORD = _DATA["password"]
ROWS = _DATA["rows"]

# The exception class of each refusing status: a refused string, or a count
# above the ceiling.
CLASS = {-1: sha1crypt.InvalidHashError, -4: sha1crypt.RoundsLimitError}


def expect(row, call, cls=None):
    """Runs call as row says it must come out."""
    if row["status"] >= 0:
        return call()
    with pytest.raises(cls or CLASS[row["status"]]) as e:
        call()
    if row["status"] == -1:
        assert not isinstance(e.value, sha1crypt.RoundsLimitError)
    # The library's verdict, carried whole: its reason and its sentence.
    assert row["why"] in str(e.value)
    assert (e.value.reason, e.value.sentence) == (row["reason"], row["why"])
    return e.value


# The reasons of a ceiling: on the $sha1$ count, on Argon2id's parameters.
CEILINGS = (14, 41)


@pytest.mark.parametrize("row", [r for r in ROWS if r["as"] in ("stored", "any")],
                         ids=lambda r: r["name"])
def test_stored(row):
    s, ceiling = row["s"], row["max"]
    ok = expect(row, lambda: sha1crypt.verify(PASSWORD, s, max_rounds=ceiling))
    if row["status"] >= 0:
        assert ok is row["match"]
    # The batch refuses the same item the same way, naming it.
    many = expect(row, lambda: sha1crypt.verify_many([(PASSWORD, s)], max_rounds=ceiling))
    if row["status"] >= 0:
        assert many == [row["match"]]
    else:
        assert many.index == 0
    # identify() has no ceiling: it reads what verify reads under none.
    assert sha1crypt.identify(s) is (row["status"] >= 0 or row["reason"] in CEILINGS)


@pytest.mark.parametrize("row", [r for r in ROWS if r["as"] == "setting"],
                         ids=lambda r: r["name"])
def test_setting(row):
    s = row["s"]
    # The ceiling holds for hashing as for verifying; 4294967295 is none.
    ceiling = None if row["max"] == 0xFFFFFFFF else row["max"]
    if s.startswith("$"):
        call = lambda: sha1crypt.hash(PASSWORD, setting=s, max_rounds=ceiling)  # noqa: E731
        many = lambda: sha1crypt.hash_many([(PASSWORD, {"setting": s})],  # noqa: E731
                                           max_rounds=ceiling)
        cls = None
    else:
        # A bare salt is given as salt=, and refused as an argument.
        call, cls = (lambda: sha1crypt.hash(PASSWORD, salt=s, max_rounds=ceiling)), ValueError
        many = lambda: sha1crypt.hash_many([(PASSWORD, {"salt": s})],  # noqa: E731
                                           max_rounds=ceiling)
    h = expect(row, call, cls)
    if row["status"] >= 0:
        assert h.startswith(s) and sha1crypt.verify(PASSWORD, h)
    e = expect(row, many, cls)
    if row["status"] >= 0:
        assert e == [h]
    else:
        assert e.index == 0
