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
    /* A line that fills the buffer without its end is refused: hashing
       only the part that fits would store a hash of another password. */
    size_t n = strcspn(pw, "\n");
    if (pw[n] == '\0' && n == sizeof pw - 1) {
        const int c = getchar();
        if (c != EOF && c != '\n') {
            fprintf(stderr, "%s: password longer than %zu bytes\n", argv[0],
                    sizeof pw - 1);
            sha1crypt_wipe(pw, sizeof pw);
            return 2;
        }
    }
    /* Only the line's end goes: "\n", or "\r\n". */
    if (n > 0 && pw[n - 1] == '\r')
        --n;
    pw[n] = '\0';

    const char *h = __crypt_sha1(pw, argv[1]);
    if (h == NULL) {
        fprintf(stderr, "%s: malformed setting\n", argv[0]);
        sha1crypt_wipe(pw, sizeof pw);
        return 3;
    }
    /* The result lives in static storage: copy it before the next call. */
    snprintf(stored, sizeof stored, "%s", h);
    printf("%s\n", stored);

    h = __crypt_sha1(pw, stored);
    const int ok = h != NULL && strcmp(h, stored) == 0;
    printf("verify: %s\n", ok ? "ok" : "FAILED");
    sha1crypt_wipe(pw, sizeof pw);
    return ok ? 0 : 1;
}
