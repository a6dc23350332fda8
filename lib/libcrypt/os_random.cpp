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

bool count_range(uint32_t hint, uint32_t &lowest, uint32_t &highest) noexcept
{
    if (hint >= 1 && hint < SHA1CRYPT_HINT_MIN)
        return false;
    // Hint 0 asks for the default of new hashes, not the crypt(3) one.
    highest = hint == 0 ? SHA1CRYPT_COUNT_DEFAULT : hint;
    lowest = highest - (highest >> 2) + 1;
    return true;
}

int os_random_count(uint32_t hint, uint32_t &count) noexcept
{
    uint32_t lowest, highest;
    if (!count_range(hint, lowest, highest))
        return SHA1CRYPT_EINVAL;
    uint32_t r;
    if (!os_random_below(highest - lowest + 1, r))
        return SHA1CRYPT_ERANDOM;
    count = highest - r;
    return SHA1CRYPT_OK;
}

} // namespace sha1crypt::detail
