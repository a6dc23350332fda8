/* SPDX-License-Identifier: MIT */
/*
 * The C side of the Python, Node.js and PostgreSQL benchmarks: times
 * sha1crypt_verify called straight from C, n times on one stored hash
 * string, so that each binding's benchmark can state what its layer costs
 * over the same hashing code. Built by the project's CMake description
 * (target sha1crypt_verify_loop) against the library as configured there:
 * the bindings build it in their own build of the static archive.
 *
 * Usage: verify_loop [--each] PASSWORD STORED N
 *   prints the mean nanoseconds per call, or with --each every call's time
 *   in milliseconds, one a line. Exits 1 when the password does not match.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sha1crypt.h>

static double now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

static int usage(void)
{
    fprintf(stderr, "usage: verify_loop [--each] PASSWORD STORED N\n");
    return 2;
}

int main(int argc, char **argv)
{
    int each = argc > 1 && strcmp(argv[1], "--each") == 0;
    if (argc != 4 + each)
        return usage();
    const char *pw = argv[1 + each], *stored = argv[2 + each];
    char *end;
    errno = 0;
    const long n = strtol(argv[3 + each], &end, 10);
    if (errno != 0 || *end != '\0' || n <= 0) {
        fprintf(stderr, "verify_loop: N must be a positive number\n");
        return 2;
    }
    const double start = now_ns();
    for (long i = 0; i < n; ++i) {
        const double t0 = now_ns();
        const int rc = sha1crypt_verify(pw, stored);
        if (rc != SHA1CRYPT_OK) {
            fprintf(stderr, "verify_loop: %s\n",
                    rc == SHA1CRYPT_MISMATCH
                        ? "the stored hash does not match"
                        : sha1crypt_strerror(rc));
            return 1;
        }
        if (each)
            printf("%.3f\n", (now_ns() - t0) / 1e6);
    }
    if (!each)
        printf("%.1f\n", (now_ns() - start) / (double)n);
    return 0;
}
