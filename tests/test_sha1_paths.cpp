// SPDX-License-Identifier: MIT
// Every fast SHA-1 path against the portable one on random input: the
// compression over several blocks, the streaming hash, the HMAC chain from
// arbitrary states, keys and messages, and the scheme end to end.

#include <gtest/gtest.h>

#include <sha1crypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hmac_sha1.h"
#include "impl_support.h"
#include "sha1.h"

using namespace sha1crypt::detail;
using namespace impl_support;

namespace {

// The list of usable paths: portable first, each path once, and the one
// chosen for hashing last. Prints the list, so that runs under an emulated
// CPU can show which path it detected.
TEST(sha1_paths, usable_list_and_choice)
{
    const auto all = sha1_available();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), &sha1_portable);
    std::string names;
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(all[i], all[j]) << all[i]->name;
        names += std::string(" ") + all[i]->name;
    }
    EXPECT_EQ(&sha1_active(), all.back());
    std::printf("SHA-1 paths:%s; active: %s\n", names.c_str(),
                sha1_active().name);
}

// The candidates for batches: the active path first, then batch plans on
// the active path's single chains, each a usable path. The one chosen is
// among them, the same at every call, the one SHA1CRYPT_BATCH_PLAN names
// when it names one (CTest runs this with the variable set to each plan,
// and to a name that is none), and gives way to a forced path. Prints the
// choice, so that runs under an emulated CPU can show it.
TEST(sha1_paths, batch_plans_and_choice)
{
    const auto all = sha1_available();
    const auto plans = sha1_batch_candidates();
    ASSERT_FALSE(plans.empty());
    EXPECT_EQ(plans.front(), &sha1_active());
    std::string names;
    for (const sha1_impl *p : plans) {
        EXPECT_NE(std::find(all.begin(), all.end(), p), all.end()) << p->name;
        EXPECT_EQ(p->chain, sha1_active().chain) << p->name;
        names += std::string(" ") + p->name;
    }
    const sha1_impl *chosen = &sha1_batch_active();
    EXPECT_NE(std::find(plans.begin(), plans.end(), chosen), plans.end())
        << chosen->name;
    const char *env = std::getenv("SHA1CRYPT_BATCH_PLAN");
    for (const sha1_impl *p : plans) {
        if (env != nullptr && std::strcmp(env, p->name) == 0) {
            EXPECT_EQ(chosen, p) << env;
        }
    }
    EXPECT_EQ(&sha1_batch_active(), chosen);
    {
        forced_impl f(&sha1_portable);
        EXPECT_EQ(&sha1_batch_active(), &sha1_portable);
    }
    EXPECT_EQ(&sha1_batch_active(), chosen);
    std::printf("batch plans:%s; chosen: %s%s%s\n", names.c_str(),
                chosen->name, env != nullptr ? "; SHA1CRYPT_BATCH_PLAN=" : "",
                env != nullptr ? env : "");
}

std::vector<const sha1_impl *> fast_paths()
{
    const auto all = sha1_available();
    return {all.begin() + 1, all.end()};
}

class fast_path : public testing::TestWithParam<const sha1_impl *> {
protected:
    const sha1_impl &fast() const { return *GetParam(); }
    std::mt19937 rng{20240229};

    std::vector<uint8_t> bytes(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (auto &b : v)
            b = uint8_t(rng());
        return v;
    }
    void words(uint32_t *w, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            w[i] = uint32_t(rng());
    }
};

// A machine without a fast path runs none of these.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(fast_path);

INSTANTIATE_TEST_SUITE_P(
    impl, fast_path, testing::ValuesIn(fast_paths()),
    impl_name);

TEST_P(fast_path, compress_blocks_from_random_states)
{
    for (int round = 0; round < 500; ++round) {
        const size_t n = 1 + rng() % 9;
        const std::vector<uint8_t> blocks = bytes(n * sha1_block_size);
        uint32_t want[5], got[5];
        words(want, 5);
        std::memcpy(got, want, sizeof got);
        sha1_compress_portable(want, blocks.data(), n);
        fast().compress(got, blocks.data(), n);
        ASSERT_EQ(std::memcmp(got, want, sizeof got), 0)
            << "round " << round << ", " << n << " blocks";
    }
}

TEST_P(fast_path, streaming_hash_of_every_length)
{
    for (size_t len = 0; len <= 600; ++len) {
        const std::vector<uint8_t> msg = bytes(len);
        uint8_t want[20], got[20];
        {
            sha1_ctx ctx(sha1_portable);
            ctx.update(msg.data(), msg.size());
            ctx.final(want);
        }
        {
            // Uneven pieces, so that blocks come from the buffer and
            // straight from the message alike.
            sha1_ctx ctx(fast());
            for (size_t at = 0; at < len;) {
                const size_t piece = std::min<size_t>(1 + rng() % 150, len - at);
                ctx.update(msg.data() + at, piece);
                at += piece;
            }
            ctx.final(got);
        }
        ASSERT_EQ(std::memcmp(got, want, 20), 0) << "length " << len;
    }
}

// The chain from arbitrary pad states, not only those a key gives, with
// counts around and well past the first few iterations.
TEST_P(fast_path, chain_from_random_states)
{
    for (int round = 0; round < 400; ++round) {
        uint32_t ist[5], ost[5];
        words(ist, 5);
        words(ost, 5);
        const std::vector<uint8_t> md = bytes(20);
        const uint32_t n = round < 390 ? rng() % 70 : 1000 + rng() % 3000;
        uint8_t want[20], got[20];
        std::memcpy(want, md.data(), 20);
        std::memcpy(got, md.data(), 20);
        hmac_chain_portable(ist, ost, want, n);
        fast().chain(ist, ost, got, n);
        ASSERT_EQ(std::memcmp(got, want, 20), 0)
            << "round " << round << ", count " << n;
    }
}

TEST_P(fast_path, hmac_keys_messages_and_counts)
{
    for (int round = 0; round < 300; ++round) {
        const std::vector<uint8_t> key = bytes(rng() % 200);
        const std::vector<uint8_t> msg = bytes(rng() % 300);
        const uint32_t n = rng() % 50;
        uint8_t want[20], got[20];
        {
            const hmac_sha1_key k(key.data(), key.size(), sha1_portable);
            k.mac(msg.data(), msg.size(), want);
            k.chain(want, n);
        }
        {
            const hmac_sha1_key k(key.data(), key.size(), fast());
            k.mac(msg.data(), msg.size(), got);
            k.chain(got, n);
        }
        ASSERT_EQ(std::memcmp(got, want, 20), 0)
            << "key length " << key.size() << ", message length "
            << msg.size() << ", count " << n;
    }
}

TEST_P(fast_path, crypt_sha1_random_settings)
{
    static const char alphabet[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int round = 0; round < 100; ++round) {
        std::string pw(rng() % 100, '\0'), salt(1 + rng() % 56, '\0');
        for (auto &c : pw)
            c = char(1 + rng() % 255);
        for (auto &c : salt)
            c = alphabet[rng() % 64];
        const std::string setting =
            "$sha1$" + std::to_string(rng() % 300) + "$" + salt + "$";
        std::string want, got;
        {
            forced_impl f(&sha1_portable);
            const char *h = __crypt_sha1(pw.c_str(), setting.c_str());
            ASSERT_NE(h, nullptr) << setting;
            want = h;
        }
        {
            forced_impl f(&fast());
            const char *h = __crypt_sha1(pw.c_str(), setting.c_str());
            ASSERT_NE(h, nullptr) << setting;
            got = h;
        }
        ASSERT_EQ(got, want) << setting;
    }
}

} // namespace
