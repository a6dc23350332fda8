/* SPDX-License-Identifier: MIT */
/*
 * The C side of bench.mjs: sha1crypt_verify called straight from C, n times
 * on one stored hash string; prints the nanoseconds per call. Built by the
 * addon's CMake description from the same archive as the addon.
 *
 * Usage: verify_loop PASSWORD STORED N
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
    if (argc != 4) {
        fprintf(stderr, "usage: verify_loop PASSWORD STORED N\n");
        return 2;
    }
    const long n = strtol(argv[3], NULL, 10);
    if (n <= 0) {
        fprintf(stderr, "verify_loop: N must be positive\n");
        return 2;
    }
    const double t0 = now_ns();
    for (long i = 0; i < n; ++i)
        if (sha1crypt_verify(argv[1], argv[2]) != SHA1CRYPT_OK) {
            fprintf(stderr, "verify_loop: the stored hash does not match\n");
            return 1;
        }
    printf("%.1f\n", (now_ns() - t0) / (double)n);
    return 0;
}
