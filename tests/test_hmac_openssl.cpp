// SPDX-License-Identifier: MIT
// The HMAC chain and __hmac_sha1 checked against OpenSSL's HMAC, on every
// implementation this CPU has.

#include <gtest/gtest.h>

#include <openssl/hmac.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt.h"
#include "hmac_sha1.h"
#include "impl_support.h"
#include "sha1.h"

using namespace sha1crypt::detail;
using namespace impl_support;

namespace {

class each_impl : public testing::TestWithParam<const sha1_impl *> {
protected:
    const sha1_impl &impl() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(impl, each_impl, every_impl(), impl_name);

// The chain against OpenSSL's HMAC applied n times, for random keys
// (including empty, block-sized and longer), messages and counts.
TEST_P(each_impl, hmac_chain_matches_openssl)
{
    std::mt19937 rng(12345);
    const size_t key_lens[] = {0, 1, 19, 20, 63, 64, 65, 127, 128, 200, 1000};
    for (int round = 0; round < 200; ++round) {
        const size_t kl = key_lens[round % std::size(key_lens)];
        std::vector<uint8_t> key(kl), msg(rng() % 150);
        for (auto &b : key)
            b = uint8_t(rng());
        for (auto &b : msg)
            b = uint8_t(rng());
        const uint32_t n = rng() % 40;

        uint8_t want[20];
        unsigned len = 20;
        HMAC(EVP_sha1(), key.data(), int(kl), msg.data(), msg.size(), want,
             &len);
        for (uint32_t i = 1; i < n; ++i)
            HMAC(EVP_sha1(), key.data(), int(kl), want, 20, want, &len);

        uint8_t got[20];
        hmac_sha1_key k(key.data(), kl, impl());
        k.mac(msg.data(), msg.size(), got);
        if (n > 1)
            k.chain(got, n - 1);
        ASSERT_EQ(hex(got, 20), hex(want, 20))
            << "key length " << kl << ", message length " << msg.size()
            << ", count " << n;
    }
}

// __hmac_sha1 with the output on top of the message, as the chain uses it.
TEST(hmac_sha1, output_may_alias_message)
{
    uint8_t buf[20];
    std::memset(buf, 0x42, sizeof buf);
    uint8_t want[20];
    unsigned len = 20;
    HMAC(EVP_sha1(), "key", 3, buf, 20, want, &len);
    __hmac_sha1(buf, 20, "key", 3, buf);
    EXPECT_EQ(hex(buf, 20), hex(want, 20));
}

} // namespace
