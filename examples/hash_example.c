/* SPDX-License-Identifier: MIT */
/* Reads a password from stdin, hashes it under the setting given as the
 * argument, and shows that hashing again under the result gives it back:
 * the way a stored hash is verified. */
#include <sha1crypt.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    char pw[1024];
    char stored[128];

    if (argc != 2) {
        fprintf(stderr, "usage: %s SETTING < password\n", argv[0]);
        return 2;
    }
    if (fgets(pw, sizeof pw, stdin) == NULL) {
        fprintf(stderr, "%s: no password on stdin\n", argv[0]);
        return 2;
    }
    pw[strcspn(pw, "\r\n")] = '\0';

    const char *h = __crypt_sha1(pw, argv[1]);
    if (h == NULL) {
        fprintf(stderr, "%s: malformed setting\n", argv[0]);
        return 3;
    }
    /* The result lives in static storage: copy it before the next call. */
    snprintf(stored, sizeof stored, "%s", h);
    printf("%s\n", stored);

    h = __crypt_sha1(pw, stored);
    const int ok = h != NULL && strcmp(h, stored) == 0;
    printf("verify: %s\n", ok ? "ok" : "FAILED");
    explicit_bzero(pw, sizeof pw);
    return ok ? 0 : 1;
}
