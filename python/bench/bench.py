#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Benchmark of the installed sha1crypt package (not a test). Prints, from
one run:

1. verify() at the default count from Python against sha1crypt_verify
   called in a loop by the project's C program bench/verify_loop.c, built
   in the CMake build of the static library the extension was built from
   (python/build/), or in a fresh one with the same options when there is
   none. Both run the same hashing code; the ratio is what the Python layer
   costs.
2. ns per HMAC-SHA1 iteration against hashlib.pbkdf2_hmac("sha1", ...) with
   a 20-byte key, one HMAC per iteration as here.
3. Throughput of 1 and of 4 threads verifying at once. Run it pinned to
   four cores that nothing else keeps busy, e.g.
   taskset -c 0-3 python3 python/bench/bench.py

Each figure is the median of several runs, the two sides of a comparison
interleaved so that a busy machine weighs on both alike.

Usage: bench.py [--reps N] [--threads N]
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import sha1crypt

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
PASSWORD = "correct horse"


def verify_loop(tmp):
    """bench/verify_loop in the extension's CMake build, else a fresh one,
    and the archive it links."""
    cmake = shutil.which("cmake")
    if cmake is None:
        sys.exit("bench.py: cmake not found")
    built = sorted((HERE.parent / "build").glob("temp.*/libsha1crypt/CMakeCache.txt"))
    if built:
        build, origin = built[-1].parent, "the extension's build"
    else:
        build, origin = Path(tmp) / "lib", "a fresh Release build"
        subprocess.run([cmake, "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                        "-DBUILD_SHARED_LIBS=OFF", "-DSHA1CRYPT_BUILD_TESTS=OFF",
                        "-DSHA1CRYPT_BUILD_TOOLS=OFF", "-DSHA1CRYPT_BUILD_EXAMPLES=OFF",
                        "-DSHA1CRYPT_BUILD_BENCH=OFF", "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(build), "--target", "sha1crypt_verify_loop",
                    "--parallel", "6"], check=True, stdout=subprocess.DEVNULL)
    return build / "bench" / "verify_loop", build / "lib" / "libsha1crypt.a", origin


def c_verify_ns(helper, stored, n):
    r = subprocess.run([str(helper), PASSWORD, stored, str(n)], check=True,
                       capture_output=True, text=True)
    return float(r.stdout)


def py_verify_ns(stored, n):
    t0 = time.perf_counter_ns()
    for _ in range(n):
        if not sha1crypt.verify(PASSWORD, stored):
            raise SystemExit("bench.py: the stored hash does not match")
    return (time.perf_counter_ns() - t0) / n


def pbkdf2_ns_per_iteration(count):
    t0 = time.perf_counter_ns()
    hashlib.pbkdf2_hmac("sha1", PASSWORD.encode(), b"saltsalt", count, 20)
    return (time.perf_counter_ns() - t0) / count


def threads_throughput(stored, threads, per_thread):
    """Verifications per second, threads verifying at once."""
    def run():
        for _ in range(per_thread):
            sha1crypt.verify(PASSWORD, stored)

    pool = [threading.Thread(target=run) for _ in range(threads)]
    t0 = time.perf_counter()
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    return threads * per_thread / (time.perf_counter() - t0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args()

    count = sha1crypt.COUNT_DEFAULT
    stored = sha1crypt.hash(PASSWORD, salt="benchSLT", rounds=count)
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), "unknown CPU")
    cores = len(os.sched_getaffinity(0))
    print(f"sha1crypt {sha1crypt.__version__}, Python {sys.version.split()[0]}, {cpu}, "
          f"{cores} cores allowed")

    with tempfile.TemporaryDirectory() as tmp:
        helper, lib, origin = verify_loop(tmp)
        print(f"C side: bench/verify_loop.c linked against {lib} ({origin})")

        py_verify_ns(stored, 1)  # warm-up: first call, page faults
        c_runs, py_runs, kdf_runs = [], [], []
        n = 5
        for _ in range(args.reps):
            c_runs.append(c_verify_ns(helper, stored, n))
            py_runs.append(py_verify_ns(stored, n))
            kdf_runs.append(pbkdf2_ns_per_iteration(count))

    c_ns, py_ns, kdf = (statistics.median(r) for r in (c_runs, py_runs, kdf_runs))
    ours = py_ns / count
    print(f"\nverify at count {count}, median of {args.reps} runs of {n} calls:")
    print(f"  C API (verify_loop)       {c_ns / 1e6:9.2f} ms/call")
    print(f"  Python sha1crypt.verify   {py_ns / 1e6:9.2f} ms/call   {py_ns / c_ns:.3f}x the C API")
    print(f"\nns per HMAC-SHA1 iteration at count {count}:")
    print(f"  sha1crypt.verify          {ours:9.1f}")
    print(f"  hashlib.pbkdf2_hmac sha1  {kdf:9.1f}   sha1crypt is {ours / kdf:.3f}x of it")

    per_thread = 4
    one = statistics.median(threads_throughput(stored, 1, per_thread) for _ in range(3))
    many = statistics.median(threads_throughput(stored, args.threads, per_thread)
                             for _ in range(3))
    print(f"\nthreads verifying at once (count {count}), verifications per second:")
    print(f"  1 thread                  {one:9.2f}")
    print(f"  {args.threads} threads                 {many:9.2f}   {many / one:.2f}x one thread")
    if cores < args.threads:
        print(f"  (only {cores} cores allowed: the threads share them)")


if __name__ == "__main__":
    main()
