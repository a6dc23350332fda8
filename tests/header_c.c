/* SPDX-License-Identifier: MIT */
/* The public header compiled as C, calling both entry points; built as C11
   into test_abi and as C89 on its own. */
#include <sha1crypt.h>

#include <string.h>

int header_c_round_trip(void)
{
    char *h = __crypt_sha1("pw", "$sha1$3$abc$");
    if (h == NULL || strncmp(h, "$sha1$3$abc$", 12) != 0)
        return 0;
    return __crypt_sha1_iterations(100) <= 100;
}
