# SPDX-License-Identifier: MIT
"""The GIL released while hashing, crypt() serialised and usable in a
forked child, the password copy wiped when Python exits during a hash, and
no memory kept across many calls."""
import gc
import os
import shutil
import subprocess
import sys
import textwrap
import threading
import tracemalloc

import pytest

import sha1crypt

LONG_ROUNDS = 20_000_000  # about a second or more on any SHA-1 path


def rss_kib():
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    import os
    return pages * os.sysconf("SC_PAGE_SIZE") // 1024


def test_other_threads_run_while_hashing():
    """While one thread hashes for a second or more, another does a fixed
    amount of Python work and finds the hash still running: with the GIL
    held it could only start once the hash was done."""
    started = threading.Event()
    result = []

    def worker():
        started.set()
        result.append(sha1crypt.hash("pw", salt="gil", rounds=LONG_ROUNDS))

    t = threading.Thread(target=worker)
    t.start()
    started.wait()
    n = 0
    for _ in range(200_000):  # a few milliseconds of bytecode
        n += 1
    still_hashing = t.is_alive()
    t.join()
    assert still_hashing
    assert sha1crypt.verify("pw", result[0], max_rounds=LONG_ROUNDS)


@pytest.mark.parametrize("many", [False, True], ids=["verify", "verify_many"])
def test_verify_releases_the_gil_too(many):
    h = sha1crypt.hash("pw", salt="gil", rounds=LONG_ROUNDS // 2)
    started = threading.Event()
    result = []

    def worker():
        started.set()
        if many:
            result.append(sha1crypt.verify_many([("pw", h), ("pw", h)]) == [True, True])
        else:
            result.append(sha1crypt.verify("pw", h))

    t = threading.Thread(target=worker)
    t.start()
    started.wait()
    for _ in range(200_000):
        pass
    still_hashing = t.is_alive()
    t.join()
    assert still_hashing and result == [True]


def test_crypt_from_many_threads(oracle):
    """crypt() shares the C entry point's static storage: each thread still
    gets its own result."""
    cases = [(f"pw{i}".encode(), f"$sha1${50 + i}$th{i}$".encode()) for i in range(8)]
    expected = {c: oracle.crypt_sha1(*c).decode() for c in cases}
    errors = []

    def worker(pw, setting):
        for _ in range(300):
            r = sha1crypt.crypt(pw, setting)
            if r != expected[(pw, setting)]:
                errors.append(r)

    threads = [threading.Thread(target=worker, args=c) for c in cases]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


FORK_DURING_CRYPT = textwrap.dedent("""
    import os, threading, time, sha1crypt
    inside = threading.Event()
    def long_crypt():
        inside.set()
        sha1crypt.crypt("pw", "$sha1$%d$abc$")
    threading.Thread(target=long_crypt, daemon=True).start()
    inside.wait()
    time.sleep(0.2)  # well inside the crypt() call, which takes seconds
    pid = os.fork()
    if pid == 0:
        os.write(1, sha1crypt.crypt("pw", "$sha1$5$abc$").encode() + b"\\n")
        os._exit(0)
    deadline = time.monotonic() + 10
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            print("the child's crypt() hung")
            break
        time.sleep(0.02)
    os._exit(0)  # not waiting for the long crypt()
""" % (LONG_ROUNDS * 2))


def test_crypt_in_a_child_forked_during_crypt(tmp_path, oracle):
    """A fork while another thread is in crypt(): the child, which does not
    have that thread, runs crypt() all the same."""
    r = subprocess.run([sys.executable, "-W", "ignore", "-c", FORK_DURING_CRYPT],
                       cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert r.stdout == oracle.crypt_sha1(b"pw", b"$sha1$5$abc$").decode() + "\n", r.stderr


# Preloaded into a Python process: at exit, once Python is finalised and
# the other threads have ended, looks through the process's memory for the
# password, which it is given XORed with 0x5A in WIPE_MARKER (hex).
MEMORY_SCAN = r"""
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define CHUNK (1 << 20)

static unsigned char *marker, *buf;
static size_t marker_len;

/* Whether a thread other than this one is running: the hashing thread,
 * until it ends or waits for ever for the GIL. */
static int other_running(void)
{
    DIR *d = opendir("/proc/self/task");
    struct dirent *e;
    int running = 0;
    while (d != NULL && (e = readdir(d)) != NULL) {
        char path[300], line[512];
        if (e->d_name[0] == '.' || atoi(e->d_name) == gettid())
            continue;
        snprintf(path, sizeof path, "/proc/self/task/%s/stat", e->d_name);
        FILE *f = fopen(path, "r");
        /* The state follows the name in parentheses, which may hold some. */
        if (f != NULL && fgets(line, sizeof line, f) != NULL) {
            const char *p = strrchr(line, ')');
            running |= p != NULL && p[1] == ' ' && p[2] == 'R';
        }
        if (f != NULL)
            fclose(f);
    }
    if (d != NULL)
        closedir(d);
    return running;
}

static void scan(void)
{
    const int hashing = other_running();
    for (int i = 0; i < 6000 && other_running(); ++i)
        usleep(10000);
    FILE *maps = fopen("/proc/self/maps", "r");
    const int mem = open("/proc/self/mem", O_RDONLY);
    char line[512];
    int found = 0;
    while (maps != NULL && mem >= 0 && fgets(line, sizeof line, maps)) {
        unsigned long lo, hi;
        char perm[5];
        if (sscanf(line, "%lx-%lx %4s", &lo, &hi, perm) != 3 || perm[0] != 'r' ||
            lo == (unsigned long)buf || lo == (unsigned long)marker)
            continue;
        for (unsigned long a = lo; a < hi; a += CHUNK - marker_len) {
            const ssize_t got = pread(mem, buf, hi - a < CHUNK ? hi - a : CHUNK, (off_t)a);
            if (got <= 0)
                break;
            found |= memmem(buf, (size_t)got, marker, marker_len) != NULL;
        }
    }
    printf("%s\n", maps == NULL || mem < 0 ? "no /proc/self"
                   : found ? "found" : !hashing ? "clean, not hashing at exit" : "clean");
    fflush(stdout);
}

__attribute__((constructor)) static void init(void)
{
    const char *hex = getenv("WIPE_MARKER");
    if (hex == NULL)
        return;
    marker_len = strlen(hex) / 2;
    marker = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    buf = mmap(NULL, CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    for (size_t i = 0; i < marker_len; ++i) {
        unsigned v;
        sscanf(hex + 2 * i, "%2x", &v);
        marker[i] = (unsigned char)(v ^ 0x5A);
    }
    atexit(scan);
}
"""

# The password is made byte by byte in a bytearray, which is cleared once
# the hash has started: no copy of it is left but the module's own.
EXIT_WHILE_HASHING = textwrap.dedent("""
    import os, threading, time, sha1crypt
    masked = bytes.fromhex(os.environ["WIPE_MARKER"])
    pw = bytearray(len(masked))
    for i, c in enumerate(masked):
        pw[i] = c ^ 0x5A
    started = threading.Event()
    def run():
        started.set()
        sha1crypt.%s
    threading.Thread(target=run, daemon=True).start()
    started.wait()
    time.sleep(0.2)
    for i in range(len(pw)):
        pw[i] = 0
""")


@pytest.mark.parametrize("call", [
    f'hash(pw, salt="abc", rounds={LONG_ROUNDS})',
    f'verify(pw, "$sha1${LONG_ROUNDS}$abc$" + "A" * 28)',
    f'crypt(pw, "$sha1${LONG_ROUNDS}$abc$")',
    f'verify_many([(pw, "$sha1${LONG_ROUNDS}$abc$" + "A" * 28)] * 3)',
    f'hash_many([(pw, {{"rounds": {LONG_ROUNDS}}})] * 3)',
    f'default_pool().verify(pw, "$sha1${LONG_ROUNDS}$abc$" + "A" * 28)',
])
def test_password_wiped_when_python_exits_during_the_hash(call, tmp_path):
    """A daemon thread hashing when the interpreter exits ends where it
    would take the GIL back: its copy of the password is wiped all the
    same. The default pool is closed at exit instead: its chain is stopped
    and wiped before the interpreter goes."""
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler for the memory scan")
    (tmp_path / "scan.c").write_text(MEMORY_SCAN)
    scan = tmp_path / "scan.so"
    subprocess.run([cc, "-shared", "-fPIC", "-o", str(scan), str(tmp_path / "scan.c")],
                   check=True)
    marker = os.urandom(12).hex().encode()  # the password, never in the child's argv
    env = dict(os.environ, LD_PRELOAD=str(scan),
               WIPE_MARKER=bytes(c ^ 0x5A for c in marker).hex())
    r = subprocess.run([sys.executable, "-c", EXIT_WHILE_HASHING % call], env=env,
                       cwd=tmp_path, capture_output=True, text=True, timeout=120)
    pooled = call.startswith("default_pool()")
    assert r.stdout == ("clean, not hashing at exit\n" if pooled else "clean\n"), r.stderr


def test_no_memory_growth_over_many_calls():
    h = sha1crypt.hash("pw", salt="mem", rounds=1)
    bad = "$sha1$1$mem$" + "A" * 27
    forms = ["pw", b"pw", bytearray(b"pw"), memoryview(b"pw"), "wrong"]

    def run(n):
        for i in range(n):
            sha1crypt.verify(forms[i % len(forms)], h, max_rounds=None if i % 2 else 10)
            if i % 10 == 0:
                sha1crypt.verify_many([(forms[i % len(forms)], h), ("wrong", h)])
                sha1crypt.hash_many([("pw", {"rounds": 1}), ("pw", {"rounds": 1, "salt": "mem"})])
            if i % 100 == 0:
                for refused in (lambda: sha1crypt.verify("pw", bad),
                                lambda: sha1crypt.verify_many([("pw", h), ("pw", bad)]),
                                lambda: sha1crypt.verify_many([("pw", h), ("pw\0", h)]),
                                lambda: sha1crypt.hash_many([("pw", {"rounds": -1})])):
                    try:
                        refused()
                    except ValueError:
                        pass

    run(5_000)  # warm-up: caches, free lists, the allocator's arenas
    gc.collect()
    rss_before = rss_kib()
    tracemalloc.start()
    try:
        before = tracemalloc.take_snapshot()
        run(100_000)
        gc.collect()
        after = tracemalloc.take_snapshot()
    finally:
        tracemalloc.stop()
    grown = sum(s.size_diff for s in after.compare_to(before, "filename"))
    assert grown < 64 * 1024, f"{grown} bytes kept by Python allocations"
    # What C allocates outside Python's allocator shows in the resident set.
    assert rss_kib() - rss_before < 2048
