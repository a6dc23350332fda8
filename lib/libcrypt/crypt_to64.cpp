// The crypt base-64 encoder used by the traditional crypt(3) schemes.

#include "crypt.h"

namespace {

constexpr char itoa64[] =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

} // namespace

void __crypt_to64(char *dst, uint32_t value, int count) noexcept
{
    for (; count > 0; --count) {
        *dst++ = itoa64[value & 0x3f];
        value >>= 6;
    }
}
