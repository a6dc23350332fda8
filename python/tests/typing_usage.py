# SPDX-License-Identifier: MIT
"""Calls as a typed program makes them: CI type-checks this file (mypy
--strict), so the hints accept every argument type shown here, and runs it,
so the calls do too."""
import array
import mmap

import sha1crypt

h: str = sha1crypt.hash("pw", rounds=5)
sha1crypt.hash(b"pw", salt="abc", rounds=5)
sha1crypt.hash(bytearray(b"pw"), setting=sha1crypt.gensalt(5))
sha1crypt.hash(memoryview(b"pw"), setting=b"$sha1$5$abc$")
sha1crypt.hash(array.array("B", b"pw"), rounds=5)
with mmap.mmap(-1, 2) as m:
    m.write(b"pw")
    ok: bool = sha1crypt.verify(m, h, max_rounds=None)
sha1crypt.verify(array.array("I", [0x64636261]), h.encode(), max_rounds=10)
known: bool = sha1crypt.identify(h)
info: sha1crypt.HashInfo = sha1crypt.parse(h)
n: int = info.rounds + sha1crypt.VERIFY_MAX_DEFAULT
s: str = sha1crypt.crypt("pw", h)
sha1crypt.needs_rehash(bytearray(h.encode()), min_rounds=1, min_salt_size=8)
sha1crypt.identify(memoryview(h.encode()))
hashes: "list[str]" = sha1crypt.hash_many(["pw", (b"pw", {"rounds": 5, "salt": "abc"}),
                                          (bytearray(b"pw"), {"setting": "$sha1$5$abc$"})])
oks: "list[bool]" = sha1crypt.verify_many([("pw", hashes[0]), (b"pw", hashes[1].encode())],
                                          max_rounds=None)
width: int = sha1crypt.batch_width()
settled: "list[bool | Exception]" = sha1crypt.verify_many([("pw", h), ("pw", "$sha1$")],
                                                          return_exceptions=True)
made: "list[str | Exception]" = sha1crypt.hash_many(["pw"], return_exceptions=True)
for answer in settled:
    if isinstance(answer, sha1crypt.InvalidHashError):
        where: int = answer.index
        why: str = answer.sentence

import asyncio  # noqa: E402

import sha1crypt.aio  # noqa: E402

with sha1crypt.LanePool(threads=1) as lanes:
    pooled: bool = lanes.verify("pw", h, max_rounds=None)
    pooled_hash: str = lanes.hash(b"pw", rounds=5, salt="abc")


async def login() -> bool:
    made: str = await sha1crypt.aio.hash("pw", rounds=5)
    return await sha1crypt.aio.verify(b"pw", made, max_rounds=10, pool=sha1crypt.default_pool())

assert asyncio.run(login())

wrapped: str = sha1crypt.wrap(h)
moved: "tuple[bool, str | None]" = sha1crypt.verify_and_upgrade("pw", wrapped, max_rounds=None)
