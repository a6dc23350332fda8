// SPDX-License-Identifier: MIT
// A 64 MiB password hashes correctly: the key is read once, hashed to
// 20 bytes, and the chain then runs as for any long key. The expected
// string is computed by vectors/make_long_password_vector.py (Python's
// hmac).

#include <gtest/gtest.h>

#include <sha1crypt.h>
#include <sha1crypt.hpp>

#include <string>

namespace {

#include "vectors/long_password_vector.inc"

std::string long_password()
{
    std::string pw(size_t(64) << 20, '\0');
    for (size_t i = 0; i < pw.size(); ++i)
        pw[i] = char((7 * i + i / 64) % 95 + 32);
    return pw;
}

TEST(long_password, sixty_four_mib)
{
    const std::string pw = long_password();
    char out[SHA1CRYPT_OUTPUT_SIZE];
    ASSERT_EQ(sha1crypt_hash_r(pw.c_str(), long_setting, out, sizeof out),
              SHA1CRYPT_OK);
    EXPECT_STREQ(out, long_want);
    EXPECT_TRUE(sha1crypt::verify(pw, long_want));
}

} // namespace
