// SPDX-License-Identifier: MIT
// The crypt base-64 encoder used by the traditional crypt(3) schemes.

#include "crypt.h"

namespace {

// The character for a six-bit value v of the alphabet
// "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
// computed rather than looked up: the values are digest bits, and a table
// indexed by them would make the addresses read depend on the digest.
// '.', '/' and the digits are contiguous from 46; 'A' starts 7 later at
// v = 12 and 'a' another 6 later at v = 38.
inline char itoa64(uint32_t v) noexcept
{
    const uint32_t from_upper = (11 - v) >> 31; // 1 when v >= 12
    const uint32_t from_lower = (37 - v) >> 31; // 1 when v >= 38
    return char(46 + v + 7 * from_upper + 6 * from_lower);
}

} // namespace

void __crypt_to64(char *dst, uint32_t value, int count) noexcept
{
    for (; count > 0; --count) {
        *dst++ = itoa64(value & 0x3f);
        value >>= 6;
    }
}
