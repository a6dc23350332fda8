/* SPDX-License-Identifier: MIT */
/* The Argon2id calls from the command line, for argon2_recipe.py, which
 * checks their strings with argon2-cffi and Python's hmac:
 *
 *   argon2_strings wrap STORED         prints the wrapped string
 *   argon2_strings upgrade PW STORED   prints the new $argon2id$ string, or
 *                                      an empty line when there is none
 *   argon2_strings verify PW STORED    prints "STATUS REASON SENTENCE"
 *
 * with the library's defaults. Exit status 0, or 1 when the call refused. */
#include <sha1crypt_argon2.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    sha1crypt_argon2_result res;
    int rc;

    if (argc == 3 && strcmp(argv[1], "wrap") == 0) {
        rc = sha1crypt_wrap(argv[2], SHA1CRYPT_NUL_TERMINATED, NULL, &res);
        printf("%s\n", rc == SHA1CRYPT_OK ? res.out : res.why);
        return rc == SHA1CRYPT_OK ? 0 : 1;
    }
    if (argc == 4 && strcmp(argv[1], "upgrade") == 0) {
        rc = sha1crypt_verify_and_upgrade(argv[2], SHA1CRYPT_NUL_TERMINATED,
                                          argv[3], SHA1CRYPT_NUL_TERMINATED,
                                          NULL, &res);
        printf("%s\n", res.upgrade ? res.out : "");
        return rc == SHA1CRYPT_OK ? 0 : 1;
    }
    if (argc == 4 && strcmp(argv[1], "verify") == 0) {
        rc = sha1crypt_verify_any(argv[2], SHA1CRYPT_NUL_TERMINATED, argv[3],
                                  SHA1CRYPT_NUL_TERMINATED, NULL, &res);
        printf("%d %d %s\n", rc, res.reason, res.why);
        return rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH ? 0 : 1;
    }
    fprintf(stderr, "usage: argon2_strings wrap STORED | upgrade PW STORED | "
                    "verify PW STORED\n");
    return 2;
}
