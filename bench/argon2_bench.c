/* SPDX-License-Identifier: MIT */
/* What wrapping costs, on one core: a wrapped verification against the
 * $sha1$ chain and libsodium's Argon2id of the same parameters run apart,
 * interleaved round by round so that a shared machine's drift falls on
 * both sides alike, and the time of one sha1crypt_wrap.
 *
 *   argon2_bench [ROUNDS [SETTING]]     (default 100, $sha1$24680$saltsalt)
 *
 * Pin it to one core (taskset -c N). */
#include <sha1crypt_argon2.h>
#include <sodium.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv)
{
    const int n = argc > 1 ? atoi(argv[1]) : 100;
    const char *setting = argc > 2 ? argv[2] : "$sha1$24680$saltsalt";
    char h[SHA1CRYPT_OUTPUT_SIZE], w[SHA1CRYPT_ARGON2_OUTPUT_SIZE];
    unsigned char md[20] = {0}, salt[16] = {0}, tag[32];
    sha1crypt_argon2_result r;
    double chain = 0, apart = 0, wrapped = 0, wrap = 0;

    if (n < 1 || sha1crypt_hash_r("password", setting, h, sizeof h) != 0 ||
        sha1crypt_wrap(h, SHA1CRYPT_NUL_TERMINATED, NULL, &r) != 0 ||
        sodium_init() < 0) {
        fprintf(stderr, "argon2_bench: cannot set up (%s)\n", r.why);
        return 1;
    }
    strcpy(w, r.out);
    for (int i = 0; i < n; ++i) {
        const double t0 = now();
        if (sha1crypt_verify("password", h) != 0)
            return 2;
        const double t1 = now();
        if (crypto_pwhash(tag, sizeof tag, (const char *)md, sizeof md, salt,
                          SHA1CRYPT_ARGON2_T_DEFAULT,
                          (size_t)SHA1CRYPT_ARGON2_M_DEFAULT * 1024,
                          crypto_pwhash_ALG_ARGON2ID13) != 0)
            return 3;
        const double t2 = now();
        if (sha1crypt_verify_any("password", SHA1CRYPT_NUL_TERMINATED, w,
                                 SHA1CRYPT_NUL_TERMINATED, NULL, &r) != 0)
            return 4;
        const double t3 = now();
        if (sha1crypt_wrap(h, SHA1CRYPT_NUL_TERMINATED, NULL, &r) != 0)
            return 5;
        const double t4 = now();
        chain += t1 - t0;
        apart += t2 - t0;
        wrapped += t3 - t2;
        wrap += t4 - t3;
    }
    printf("%s, %d rounds: chain %.2f ms, chain + Argon2id (m=%u, t=%u) apart "
           "%.2f ms, wrapped verify %.2f ms (%.3f times), wrap %.2f ms\n",
           setting, n, chain / n * 1e3, SHA1CRYPT_ARGON2_M_DEFAULT,
           SHA1CRYPT_ARGON2_T_DEFAULT, apart / n * 1e3, wrapped / n * 1e3,
           wrapped / apart, wrap / n * 1e3);
    return 0;
}
