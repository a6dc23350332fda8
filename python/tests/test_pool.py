# SPDX-License-Identifier: MIT
"""LanePool and sha1crypt.aio: single calls from many threads or tasks,
gathered into batch lanes; each gets what verify() and hash() give it, the
same exceptions, and a stop of its own that stops nobody else's job."""
import asyncio
import signal
import threading
import time

import pytest

import sha1crypt
import sha1crypt.aio

DIGEST = "A" * 28
# About a second or more of hashing on any SHA-1 path: a job still running
# when the test acts on it.
LONG = 20_000_000


@pytest.fixture
def pool():
    p = sha1crypt.LanePool(threads=1)
    yield p
    p.close()


def stored_of(oracle, pw, count, salt):
    return oracle.crypt_sha1(pw.encode(), f"$sha1${count}${salt}$".encode()).decode()


def test_threads_get_verify_and_hash_results(pool, oracle):
    """32 threads at once on one pool thread: every answer is the oracle's,
    and the calls shared batches."""
    stored = [stored_of(oracle, f"pw{i}", 2000 + i, f"s{i}") for i in range(32)]
    answers = [None] * 64
    go = threading.Barrier(32)

    def run(i):
        go.wait()
        answers[i] = pool.verify(f"pw{i}" if i % 3 else "wrong", stored[i])
        answers[32 + i] = pool.hash(f"pw{i}", rounds=2000 + i, salt=f"s{i}")

    threads = [threading.Thread(target=run, args=(i,)) for i in range(32)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert answers[:32] == [i % 3 != 0 for i in range(32)]
    assert answers[32:] == stored
    jobs, batched = pool.stats()
    assert jobs == 64 and (batched > 0 or pool.width() == 1)


@pytest.mark.parametrize("stored, exc", [
    ("$sha1$5$abc$" + DIGEST[:-1], sha1crypt.InvalidHashError),
    ("$sha1$5$abc$" + DIGEST[:-1] + "!", sha1crypt.InvalidHashError),
    (f"$sha1${sha1crypt.VERIFY_MAX_DEFAULT + 1}$abc${DIGEST}", sha1crypt.RoundsLimitError),
    ("$sha1$5$a\0c$" + DIGEST, sha1crypt.InvalidHashError),
    (5, TypeError),
])
def test_refusals_are_verifys(pool, stored, exc):
    """The pool's refusals are verify()'s, word for word."""
    with pytest.raises(exc) as alone:
        sha1crypt.verify("pw", stored)
    with pytest.raises(exc) as pooled:
        pool.verify("pw", stored)
    with pytest.raises(exc) as awaited:
        asyncio.run(sha1crypt.aio.verify("pw", stored, pool=pool))
    assert str(alone.value) == str(pooled.value) == str(awaited.value)
    for call in (lambda: pool.verify("pw\0", "$sha1$5$abc$" + DIGEST),
                 lambda: pool.hash("pw", setting="abc")):
        with pytest.raises(ValueError):
            call()


def test_aio_gathers_and_answers_each(pool, oracle):
    stored = [stored_of(oracle, f"pw{i}", 3000, f"s{i}") for i in range(40)]

    async def main():
        oks = await asyncio.gather(*(sha1crypt.aio.verify(f"pw{i}" if i % 2 else "x", s,
                                                          pool=pool)
                                     for i, s in enumerate(stored)))
        made = await asyncio.gather(*(sha1crypt.aio.hash(f"pw{i}", rounds=3000, salt=f"s{i}",
                                                         pool=pool) for i in range(40)))
        settled = await asyncio.gather(
            sha1crypt.aio.verify("pw1", stored[1], pool=pool),
            sha1crypt.aio.verify("pw", "$sha1$", pool=pool), return_exceptions=True)
        return oks, made, settled

    oks, made, settled = asyncio.run(main())
    assert oks == [i % 2 == 1 for i in range(40)]
    assert made == stored
    assert settled[0] is True and isinstance(settled[1], sha1crypt.InvalidHashError)
    assert pool.stats()[1] > 0 or pool.width() == 1


def test_default_ceiling_and_none(pool):
    """aio and the pool take verify()'s ceiling: the default, N, None."""
    high = sha1crypt.hash("pw", salt="abc", rounds=5000)
    with pytest.raises(sha1crypt.RoundsLimitError):
        pool.verify("pw", high, max_rounds=4999)
    assert pool.verify("pw", high, max_rounds=None) is True
    assert asyncio.run(sha1crypt.aio.verify("pw", high, max_rounds=5000, pool=pool)) is True


def test_cancelled_task_stops_its_job(pool):
    """A cancelled task's job running alone is stopped: the pool's one
    thread is free at once, not seconds later when the chain would end."""
    long = f"$sha1${sha1crypt.VERIFY_MAX_DEFAULT}$abc${DIGEST}"   # seconds of hashing
    quick = sha1crypt.hash("pw", salt="abe", rounds=10)

    async def main():
        a = asyncio.ensure_future(sha1crypt.aio.verify("pw", long, pool=pool))
        await asyncio.sleep(0.1)
        a.cancel()
        with pytest.raises(asyncio.CancelledError):
            await a
        start = time.monotonic()
        ok = await sha1crypt.aio.verify("pw", quick, pool=pool)
        return ok, time.monotonic() - start

    ok, waited = asyncio.run(main())
    # A did-it-stop bound, not a speed measure: the chain had seconds left.
    assert ok is True and waited < 1.5


def test_cancelled_task_never_delays_others(pool):
    """Two long jobs share a batch; cancelling one task leaves the other's
    job alone: it answers right, in the time it takes alone."""
    mine = sha1crypt.hash("pw", salt="abc", rounds=LONG)   # a second or more each
    theirs = sha1crypt.hash("pw", salt="abd", rounds=LONG)

    async def main():
        start = time.monotonic()
        a = asyncio.ensure_future(sha1crypt.aio.verify("pw", mine, max_rounds=None, pool=pool))
        b = asyncio.ensure_future(sha1crypt.aio.verify("pw", theirs, max_rounds=None,
                                                       pool=pool))
        await asyncio.sleep(0.1)
        a.cancel()
        with pytest.raises(asyncio.CancelledError):
            await a
        return await b, time.monotonic() - start

    ok, both = asyncio.run(main())
    single = time.monotonic()
    sha1crypt.verify("pw", theirs, max_rounds=None)
    single = time.monotonic() - single
    assert ok is True
    # Not started again after the cancel: about one chain's time, not two.
    assert both < 1.6 * single + 0.3, (both, single)


def test_signal_stops_a_blocking_pool_call(pool):
    """In the main thread, a handler that raises stops the pooled verify
    with its exception, as it does verify()'s."""
    stored = f"$sha1${sha1crypt.VERIFY_MAX_DEFAULT}$abc${DIGEST}"

    def deadline(signum, frame):
        raise TimeoutError("deadline")

    old = signal.signal(signal.SIGALRM, deadline)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        start = time.monotonic()
        with pytest.raises(TimeoutError):
            pool.verify("pw", stored)
        assert time.monotonic() - start < 2
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    # The stopped job left the pool's thread free.
    assert pool.verify("pw", sha1crypt.hash("pw", rounds=3)) is True


def test_closed_pool_refuses(oracle):
    p = sha1crypt.LanePool(threads=1)
    stored = f"$sha1${sha1crypt.VERIFY_MAX_DEFAULT}$abc${DIGEST}"
    errors = []

    def run():
        try:
            p.verify("pw", stored)
        except RuntimeError as e:
            errors.append(e)

    t = threading.Thread(target=run)
    t.start()
    time.sleep(0.2)
    p.close()
    t.join(5)
    assert not t.is_alive() and len(errors) == 1
    with pytest.raises(RuntimeError):
        p.verify("pw", stored)


def test_default_pool_is_shared():
    assert sha1crypt.default_pool() is sha1crypt.default_pool()
    assert 1 <= sha1crypt.default_pool().threads() <= 4
    assert sha1crypt.default_pool().width() == sha1crypt.batch_width()
    h = sha1crypt.hash("pw", rounds=5)
    assert asyncio.run(sha1crypt.aio.verify("pw", h)) is True


def test_pool_in_a_forked_child():
    """A child forked while the pool has run jobs gets a pool of its own:
    its first call starts new threads instead of waiting on the parent's."""
    import os
    h = sha1crypt.hash("pw", rounds=100)
    assert sha1crypt.default_pool().verify("pw", h)
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            ok = sha1crypt.default_pool().verify("pw", h)
            ok = ok and asyncio.run(sha1crypt.aio.verify("pw", h))
            code = 0 if ok else 1
        finally:
            os._exit(code)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("the child's pool call never returned")
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def test_no_memory_kept_by_pooled_calls(pool):
    """Jobs, tickets and a loop's answers are freed: thousands of calls,
    refused ones among them, leave the resident set where it was. (One
    loop throughout: asyncio.run itself keeps some memory per loop.)"""
    from test_threads_memory import rss_kib
    h = sha1crypt.hash("pw", salt="mem", rounds=1)
    bad = "$sha1$1$mem$" + DIGEST[:-1]
    loop = asyncio.new_event_loop()

    async def many(n):
        await asyncio.gather(*(sha1crypt.aio.verify("pw", h, pool=pool) for _ in range(n)),
                             sha1crypt.aio.verify("pw", bad, pool=pool),
                             return_exceptions=True)

    def run(n):
        for i in range(n):
            pool.verify("pw", h)
            try:
                pool.verify("pw", bad)
            except sha1crypt.InvalidHashError:
                pass
        loop.run_until_complete(many(n))

    try:
        for _ in range(4):  # warm-up: the allocator's arenas, the loop's tables
            run(5_000)
        before = rss_kib()
        for _ in range(4):
            run(5_000)
    finally:
        loop.close()
    # 40,000 jobs of about 1 KiB each would show as tens of megabytes.
    assert rss_kib() - before < 4096
