# SPDX-License-Identifier: MIT
"""Shared pieces of the package's tests: the library's vector tables and its
independent oracle (Python's hmac and hashlib), both from tests/vectors of
the source tree. The package itself is imported from wherever it is
installed, never from python/sha1crypt."""
import re
import sys
import threading
from pathlib import Path

import pytest

VECTORS = Path(__file__).resolve().parents[2] / "tests" / "vectors"

_LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"|nullptr')
_ESCAPE = re.compile(rb"\\([0-7]{1,3}|.)")


def _c_bytes(text):
    """The bytes of a C string literal's body: octal escapes, \\\\ and \\"."""
    def one(m):
        e = m.group(1)
        return bytes([int(e, 8)]) if e[:1].isdigit() else e
    return _ESCAPE.sub(one, text.encode("latin-1"))


def read_vectors(name):
    """Rows (password, setting, expected hash string or None) of a .inc table."""
    rows = []
    for line in (VECTORS / name).read_text(encoding="latin-1").splitlines():
        if not line.startswith("{"):
            continue
        cells = [None if m.group(0) == "nullptr" else _c_bytes(m.group(1))
                 for m in _LITERAL.finditer(line)]
        assert len(cells) == 3, line
        rows.append(tuple(cells))
    assert rows, name
    return rows


def _oracle():
    if not (VECTORS / "make_scheme_vectors.py").is_file():
        pytest.skip("tests/vectors of the source tree is not here", allow_module_level=True)
    sys.path.insert(0, str(VECTORS))
    try:
        import make_scheme_vectors
    finally:
        sys.path.remove(str(VECTORS))
    return make_scheme_vectors


@pytest.fixture(scope="session")
def oracle():
    """make_scheme_vectors: the scheme computed with Python's hmac module;
    oracle.crypt_sha1(pw: bytes, setting: bytes) -> bytes or None."""
    return _oracle()


def finished(call, limit=30.0):
    """The name of the exception call raised, or "True"/"False", from a
    daemon thread: a call that goes on hashing fails the test instead of
    holding the suite for minutes (the GIL is released while it hashes)."""
    result = []

    def run():
        try:
            result.append(str(call()))
        except Exception as e:
            result.append(type(e).__name__)

    t = threading.Thread(target=run, daemon=True)
    t.start()
    t.join(limit)
    assert result, f"still hashing after {limit} s"
    return result[0]


def pytest_report_header(config):
    import sha1crypt
    return f"sha1crypt {sha1crypt.__version__} from {Path(sha1crypt.__file__).parent}"
