# SPDX-License-Identifier: MIT
"""sha1crypt for asyncio: verify() and hash() as coroutines whose chains
run on a LanePool's native threads, never on the event loop.

Concurrent calls are gathered into the library's batch lanes: under a
burst of logins one pool thread runs up to batch_width() chains at once on
its core, and each call's result comes back as soon as its own batch ends.

    import sha1crypt.aio

    ok = await sha1crypt.aio.verify(pw, stored)     # bool
    h = await sha1crypt.aio.hash(pw)                # a new hash string
    oks = await asyncio.gather(*(sha1crypt.aio.verify(p, s) for p, s in pairs))

The results and exceptions are sha1crypt.verify()'s and sha1crypt.hash()'s,
with the same defaults (the ceiling VERIFY_MAX_DEFAULT; max_rounds=None for
none). Cancelling the awaiting task stops its job: a waiting one is never
hashed, a running one is stopped within a progress step unless it shares
its batch with other callers' jobs, which it never delays nor fails (the
batch ends with its longest chain: it runs on in its lane, unanswered).
Every copy of the password is wiped:
the pool's as soon as its chain has run. The pool is sha1crypt.default_pool()
unless pool= names another; a loop's calls are answered through one pipe
that the loop watches (loop.add_reader: a selector event loop, as on Linux).
"""
import asyncio as _asyncio
import typing as _t
import weakref as _weakref

from . import (VERIFY_MAX_DEFAULT, HashText, LanePool, Password, _native, _str,
               default_pool)

__all__ = ["hash", "verify"]


class _Answers:
    """One event loop's end of the pools: a pipe the pools' threads write to
    when a job of this loop is done, and the futures waiting for them."""

    def __init__(self, loop: _asyncio.AbstractEventLoop) -> None:
        self.waker = _native.waker()
        self.pending: _t.Dict[_t.Any, "_asyncio.Future[_t.Any]"] = {}
        loop.add_reader(self.waker.fileno(), self._ready)

    def _ready(self) -> None:
        self.waker.drain()
        for ticket in [t for t in self.pending if t.done()]:
            future = self.pending.pop(ticket)
            if future.done():  # cancelled meanwhile
                continue
            try:
                future.set_result(ticket.result())
            except Exception as e:
                future.set_exception(e)


_answers: "_weakref.WeakKeyDictionary[_asyncio.AbstractEventLoop, _Answers]" = \
    _weakref.WeakKeyDictionary()


async def _await(ticket: _t.Any, answers: _Answers) -> _t.Any:
    loop = _asyncio.get_running_loop()
    future = loop.create_future()
    answers.pending[ticket] = future
    try:
        return await future
    except BaseException:
        # Cancelled (or the loop is going away): the job stops too.
        answers.pending.pop(ticket, None)
        ticket.cancel()
        raise


def _loop_answers() -> _Answers:
    loop = _asyncio.get_running_loop()
    answers = _answers.get(loop)
    if answers is None:
        answers = _answers[loop] = _Answers(loop)
    return answers


async def verify(password: Password, hash: HashText, *,
                 max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT,
                 pool: _t.Optional[LanePool] = None) -> bool:
    """sha1crypt.verify() on the pool: whether password matches the stored
    hash string, with verify()'s ceiling and exceptions. Cancelling the
    awaiting task stops the job."""
    answers = _loop_answers()
    ticket = (pool or default_pool())._submit_verify(password, hash, max_rounds,
                                                     answers.waker)
    return bool(await _await(ticket, answers))


async def hash(password: Password, *, rounds: _t.Optional[int] = None,
               salt: _t.Optional[HashText] = None, salt_size: _t.Optional[int] = None,
               setting: _t.Optional[HashText] = None,
               max_rounds: _t.Optional[int] = VERIFY_MAX_DEFAULT,
               pool: _t.Optional[LanePool] = None) -> str:
    """sha1crypt.hash() on the pool, with hash()'s keyword arguments and
    exceptions. Cancelling the awaiting task stops the job."""
    answers = _loop_answers()
    ticket = (pool or default_pool())._submit_hash(password, rounds, salt, salt_size,
                                                   setting, max_rounds, answers.waker)
    return _str(await _await(ticket, answers))
