/* SPDX-License-Identifier: MIT */
#include <sha1crypt.h>

#include <stdio.h>
#include <string.h>

/* Exits 0 only if a fixed setting reproduces the known hash and that hash verifies. */
int main(void)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    /* Short-circuiting means verification runs only on the exact expected string. */
    if (sha1crypt_hash_r("password", "$sha1$24680$abcd$", out, sizeof out) != SHA1CRYPT_OK ||
        strcmp(out, "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC") != 0 ||
        sha1crypt_verify("password", out) != SHA1CRYPT_OK) {
        fprintf(stderr, "consumer_c: wrong result %s\n", out);
        return 1;
    }
    puts("consumer_c: ok");
    return 0;
}
