/* SPDX-License-Identifier: MIT */
/*
 * The C side of bench.sh: sha1crypt_verify called straight from C on one
 * stored hash string, n times, linked against the same static archive as
 * the extension. Prints each call's time in milliseconds, one a line.
 *
 * Usage: bench_verify STORED N   (the password is the benchmark's own)
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <sha1crypt.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bench_verify STORED N\n");
        return 2;
    }
    const long n = strtol(argv[2], NULL, 10);
    if (n <= 0) {
        fprintf(stderr, "bench_verify: N must be positive\n");
        return 2;
    }
    for (long i = 0; i < n; ++i) {
        const double t0 = now_ms();
        if (sha1crypt_verify("correct horse", argv[1]) != SHA1CRYPT_OK) {
            fprintf(stderr, "bench_verify: the stored hash does not match\n");
            return 1;
        }
        printf("%.3f\n", now_ms() - t0);
    }
    return 0;
}
