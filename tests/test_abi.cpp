// SPDX-License-Identifier: MIT
// The shared library from outside: the public header used from C and C++.

#include <gtest/gtest.h>

#include <sha1crypt.h>

extern "C" int header_c_round_trip(void);

TEST(abi, header_works_from_c)
{
    EXPECT_EQ(header_c_round_trip(), 1);
}

TEST(abi, header_works_from_cpp)
{
    const char *h = __crypt_sha1("pw", "$sha1$3$abc$");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h, __crypt_sha1("pw", h));
    static_assert(noexcept(__crypt_sha1("", "")));
}
