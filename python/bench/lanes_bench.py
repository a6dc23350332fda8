#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Benchmark of the installed package's lanes (not a test). Prints, from one
run, each comparison's two sides interleaved and given as medians:

1. 64 concurrent sha1crypt.aio.verify calls on a LanePool of one thread
   against 64 sequential sha1crypt.verify calls, count 100,000;
2. the event loop's stall while a burst of 200 aio.verify calls is made
   and answered: how late a 1 ms timer fires (p50, p99, max), against the
   same timer on an idle loop;
3. verify_many of 64 jobs against the C library's batch calls on the same
   jobs (sha1crypt_verify_any_batch, which verify_many makes, and the
   $sha1$-only sha1crypt_verify_batch_ex), called through ctypes in the
   same process from a shared build of the same sources (Release);
4. a migration's batch: 10,000 pairs, 100 of them with a wrong password
   and 100 malformed strings of 10 kinds, in one
   verify_many(..., return_exceptions=True), against the 9,800 good pairs
   alone (count 1,000, so that the run is short; the ratio is what the
   refused items cost).

Pin it to one otherwise idle core, e.g. taskset -c 3 python3 lanes_bench.py:
the pool's thread and the loop then share that core, and every figure is
one core's.

Usage: lanes_bench.py [--reps N] [--count N] [--no-c]
"""
import argparse
import asyncio
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import sha1crypt
import sha1crypt.aio

ROOT = Path(__file__).resolve().parents[2]


def aio_against_sequential(count, jobs, reps):
    stored = [sha1crypt.hash(f"pw{i}", salt=f"s{i}", rounds=count) for i in range(jobs)]
    pool = sha1crypt.LanePool(threads=1)

    async def concurrent():
        t0 = time.perf_counter()
        oks = await asyncio.gather(*(sha1crypt.aio.verify(f"pw{i}", s, pool=pool)
                                     for i, s in enumerate(stored)))
        assert all(oks)
        return time.perf_counter() - t0

    def sequential():
        t0 = time.perf_counter()
        assert all(sha1crypt.verify(f"pw{i}", s) for i, s in enumerate(stored))
        return time.perf_counter() - t0

    asyncio.run(concurrent())  # warm-up: the plan's choice, page faults
    c, s = [], []
    for _ in range(reps):
        c.append(asyncio.run(concurrent()))
        s.append(sequential())
    jobs_run, batched = pool.stats()
    pool.close()
    return statistics.median(c), statistics.median(s), batched / max(jobs_run, 1)


def stall(count, burst, reps):
    """The lateness of a 1 ms timer, in ms, on an idle loop and while burst
    aio.verify calls are made and answered."""
    stored = sha1crypt.hash("pw", salt="stall", rounds=count)
    pool = sha1crypt.LanePool(threads=1)

    async def ticker(until, late):
        loop = asyncio.get_running_loop()
        while not until.done():
            t = loop.time()
            await asyncio.sleep(0.001)
            late.append((loop.time() - t - 0.001) * 1e3)

    async def run(with_burst):
        late = []
        loop = asyncio.get_running_loop()
        if with_burst:
            done = asyncio.ensure_future(asyncio.gather(
                *(sha1crypt.aio.verify("pw", stored, pool=pool) for _ in range(burst))))
        else:
            done = loop.create_future()
            loop.call_later(0.5, done.set_result, None)
        await asyncio.gather(ticker(done, late), done)
        return late

    idle, busy = [], []
    for _ in range(reps):
        idle += asyncio.run(run(False))
        busy += asyncio.run(run(True))
    pool.close()

    def pct(v, p):
        v = sorted(v)
        return v[min(len(v) - 1, int(p / 100 * len(v)))]

    return {name: (pct(v, 50), pct(v, 99), max(v), len(v))
            for name, v in (("idle", idle), ("burst", busy))}


class VerifyItem(ctypes.Structure):
    _fields_ = [("pw", ctypes.c_char_p), ("pw_len", ctypes.c_size_t),
                ("stored", ctypes.c_char_p), ("stored_len", ctypes.c_size_t),
                ("result", ctypes.c_void_p), ("status", ctypes.c_int),
                ("reason", ctypes.c_int)]


def shared_library(tmp):
    """libsha1crypt.so of the same sources, a Release build."""
    cmake = shutil.which("cmake")
    if cmake is None:
        return None
    build = Path(tmp) / "shared"
    gen = ["-G", "Ninja"] if shutil.which("ninja") else []
    subprocess.run([cmake, "-S", str(ROOT), "-B", str(build), *gen,
                    "-DBUILD_SHARED_LIBS=ON", "-DSHA1CRYPT_BUILD_TESTS=OFF",
                    "-DSHA1CRYPT_BUILD_TOOLS=OFF", "-DSHA1CRYPT_BUILD_EXAMPLES=OFF",
                    "-DSHA1CRYPT_BUILD_BENCH=OFF", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(build), "--target", "sha1crypt",
                    "--parallel", "4"], check=True, stdout=subprocess.DEVNULL)
    libs = sorted((build / "lib").glob("libsha1crypt.so*"))
    return ctypes.CDLL(str(libs[0])) if libs else None


def many_against_c(lib, count, jobs, reps):
    pws = [f"pw{i}".encode() for i in range(jobs)]
    stored = [sha1crypt.hash(f"pw{i}", salt=f"s{i}", rounds=count).encode()
              for i in range(jobs)]
    items = (VerifyItem * jobs)()
    calls = {name: getattr(lib, name) for name in ("sha1crypt_verify_batch_ex",
                                                   "sha1crypt_verify_any_batch")}
    for call in calls.values():  # the two item structs have one layout
        call.argtypes = [ctypes.POINTER(VerifyItem), ctypes.c_size_t, ctypes.c_void_p]

    def c_batch(name):
        for i in range(jobs):
            items[i] = VerifyItem(pws[i], len(pws[i]), stored[i], len(stored[i]),
                                  None, 0, 0)
        t0 = time.perf_counter()
        calls[name](items, jobs, None)
        t = time.perf_counter() - t0
        assert all(items[i].status == 0 for i in range(jobs))
        return t

    def py_batch():
        pairs = list(zip(pws, stored))
        t0 = time.perf_counter()
        oks = sha1crypt.verify_many(pairs)
        t = time.perf_counter() - t0
        assert all(oks)
        return t

    runs = {name: [] for name in calls}
    p = []
    for name in calls:
        c_batch(name)
    py_batch()
    for _ in range(reps):
        for name in calls:
            runs[name].append(c_batch(name))
        p.append(py_batch())
    return statistics.median(p), {name: statistics.median(r) for name, r in runs.items()}


# Ten kinds of malformed stored string.
def malformed(i, count):
    good = sha1crypt.hash("x", salt=f"m{i}", rounds=count)
    head, digest = good[:-28], good[-28:]
    return [
        head + digest[:-1],                    # a short digest
        head + digest + "A",                   # a long one
        head + digest[:-1] + "!",              # a character outside the alphabet
        f"$sha1$0{count}$m{i}${digest}",       # leading zeros
        f"$sha1$+{count}$m{i}${digest}",       # a sign
        f"$sha1$$m{i}${digest}",               # an empty count
        f"$6$m{i}${digest}",                   # another scheme
        head,                                  # a setting
        good + "\n",                           # a line break
        f"$sha1${sha1crypt.VERIFY_MAX_DEFAULT + 1}$m{i}${digest}",  # over the ceiling
    ][i % 10]


def migration(reps, count=1000, n=10_000):
    goods = [(f"pw{i}", sha1crypt.hash(f"pw{i}", salt=f"g{i % 4096}", rounds=count))
             for i in range(n - 200)]
    pairs = list(goods)
    wrong_at = set(range(7, n, n // 100))
    bad_at = set(range(3, n, n // 100))
    for k, i in enumerate(sorted(wrong_at)):
        pairs.insert(i, ("wrong", goods[k][1]))
    for k, i in enumerate(sorted(bad_at)):
        pairs.insert(i, ("pw", malformed(k, count)))
    assert len(pairs) == n

    def mixed():
        t0 = time.perf_counter()
        answers = sha1crypt.verify_many(pairs, return_exceptions=True)
        t = time.perf_counter() - t0
        refused = [a for a in answers if isinstance(a, Exception)]
        assert len(answers) == n and len(refused) == 100
        assert all(isinstance(a.index, int) and a.sentence for a in refused)
        assert sum(a is False for a in answers) == 100
        return t

    def alone():
        t0 = time.perf_counter()
        assert all(sha1crypt.verify_many(goods))
        return time.perf_counter() - t0

    mixed(), alone()
    m, a = [], []
    for _ in range(reps):
        m.append(mixed())
        a.append(alone())
    kinds = sorted({a.reason for a in sha1crypt.verify_many(pairs, return_exceptions=True)
                    if isinstance(a, Exception)})
    return statistics.median(m), statistics.median(a), kinds


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--count", type=int, default=100_000)
    ap.add_argument("--no-c", action="store_true", help="skip the C batch comparison")
    args = ap.parse_args()
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), "unknown CPU")
    print(f"sha1crypt {sha1crypt.__version__}, Python {sys.version.split()[0]}, {cpu}, "
          f"cores allowed {sorted(os.sched_getaffinity(0))}, "
          f"batch width {sha1crypt.batch_width()}")

    c, s, shared = aio_against_sequential(args.count, 64, args.reps)
    print(f"\n1. 64 verifies at count {args.count}, median of {args.reps}:")
    print(f"   sequential sha1crypt.verify      {s * 1e3:9.1f} ms")
    print(f"   concurrent aio.verify, 1 thread  {c * 1e3:9.1f} ms   {s / c:.2f}x faster "
          f"({shared:.0%} of jobs in shared batches)")

    st = stall(args.count, 200, args.reps)
    print(f"\n2. event-loop stall, lateness of a 1 ms timer (ms), burst of 200 aio.verify "
          f"at count {args.count}:")
    for name, (p50, p99, mx, n) in st.items():
        print(f"   {name:6s} p50 {p50:6.3f}  p99 {p99:6.3f}  max {mx:6.3f}  ({n} ticks)")

    if not args.no_c:
        with tempfile.TemporaryDirectory() as tmp:
            lib = shared_library(tmp)
            if lib is None:
                print("\n3. no cmake or no shared build: C batch comparison left out")
            else:
                p, cb = many_against_c(lib, args.count, 64, args.reps)
                print(f"\n3. 64 jobs at count {args.count}, median of {args.reps}:")
                for name, t in cb.items():
                    print(f"   C {name} (ctypes) {t * 1e3:9.1f} ms")
                same = cb["sha1crypt_verify_any_batch"]  # the call verify_many makes
                print(f"   Python verify_many                       {p * 1e3:9.1f} ms   "
                      f"{p / same:.3f}x the C call it makes")

    m, a, kinds = migration(args.reps)
    print(f"\n4. migration batch at count 1000, median of {args.reps}:")
    print(f"   9,800 good pairs alone                       {a * 1e3:9.1f} ms")
    print(f"   10,000 pairs (100 wrong, 100 malformed), settled {m * 1e3:6.1f} ms   "
          f"{m / a:.3f}x  (refusal reasons {kinds})")


if __name__ == "__main__":
    main()
