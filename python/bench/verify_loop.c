/* SPDX-License-Identifier: MIT */
/*
 * The C side of bench.py: times sha1crypt_verify called straight from C, n
 * times on one stored hash string, and prints the nanoseconds per call.
 * bench.py links it against the static library the extension is built
 * from, so both sides run the same hashing code.
 *
 * Usage: verify_loop STORED N   (the password is the benchmark's own)
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <sha1crypt.h>

static double now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: verify_loop STORED N\n");
        return 2;
    }
    const char *stored = argv[1];
    const long n = strtol(argv[2], NULL, 10);
    if (n <= 0) {
        fprintf(stderr, "verify_loop: N must be positive\n");
        return 2;
    }
    const double t0 = now_ns();
    for (long i = 0; i < n; ++i)
        if (sha1crypt_verify("correct horse", stored) != SHA1CRYPT_OK) {
            fprintf(stderr, "verify_loop: the stored hash does not match\n");
            return 1;
        }
    printf("%.1f\n", (now_ns() - t0) / (double)n);
    return 0;
}
