// SPDX-License-Identifier: MIT
// The crypt base-64 encoder computes its characters without a table; it
// must give exactly the alphabet of the traditional crypt(3) encoding,
// "./0-9A-Za-z" in that order, for every six-bit value.

#include <gtest/gtest.h>

#include <string>

#include "crypt.h"

namespace {

const char alphabet[] =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

TEST(crypt_to64, every_six_bit_value)
{
    for (uint32_t v = 0; v < 64; ++v) {
        char c = '\0';
        __crypt_to64(&c, v, 1);
        EXPECT_EQ(c, alphabet[v]) << v;
        // Bits above the six in use do not change the character.
        __crypt_to64(&c, v | 0xffffffc0u, 1);
        EXPECT_EQ(c, alphabet[v]) << v;
    }
}

// Least significant six bits first, exactly count characters, nothing
// written past them.
TEST(crypt_to64, order_and_count)
{
    char buf[8];
    std::string(sizeof buf, '#').copy(buf, sizeof buf);
    const uint32_t v = 5u | 12u << 6 | 38u << 12 | 63u << 18;
    __crypt_to64(buf, v, 4);
    EXPECT_EQ(std::string(buf, 5), "3Aaz#");
    __crypt_to64(buf, v, 0);
    EXPECT_EQ(buf[0], '3');
}

} // namespace
