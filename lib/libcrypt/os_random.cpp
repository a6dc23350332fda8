// SPDX-License-Identifier: MIT
// Random numbers from the operating system, for salts and counts.

#include <cerrno>
#include <sys/random.h>

#include "crypt.h"
#include "wipe.h"

namespace sha1crypt::detail {

bool os_random(void *buf, size_t n) noexcept
{
    auto p = static_cast<unsigned char *>(buf);
    while (n > 0) {
        // Blocks only until the kernel's pool is first initialised.
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

namespace {

// A uniform value below n (n > 0): draws are rejected above the largest
// multiple of n, so that the remainder has no bias.
bool os_random_below(uint32_t n, uint32_t &r) noexcept
{
    const uint32_t limit = UINT32_MAX - (UINT32_MAX % n + 1) % n;
    uint32_t v;
    do {
        if (!os_random(&v, sizeof v))
            return false;
    } while (v > limit);
    r = v % n;
    return true;
}

} // namespace

int os_random_count(uint32_t hint, uint32_t &count) noexcept
{
    if (hint >= 1 && hint <= 3)
        return SHA1CRYPT_EINVAL;
    // Hint 0 asks for the default of new hashes, not the crypt(3) one.
    const uint32_t base = hint == 0 ? SHA1CRYPT_COUNT_DEFAULT : hint;
    const uint32_t spread = base >> 2;
    uint32_t r;
    if (!os_random_below(spread, r))
        return SHA1CRYPT_ERANDOM;
    count = base - r;
    return SHA1CRYPT_OK;
}

} // namespace sha1crypt::detail
