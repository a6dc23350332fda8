// SPDX-License-Identifier: MIT
// SHA-1 and HMAC-SHA1 known answers, run on every implementation this CPU
// has, and the crypt base-64 encoder.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypt.h"
#include "hmac_sha1.h"
#include "impl_support.h"
#include "sha1.h"

using namespace sha1crypt::detail;
using namespace impl_support;

namespace {

// Turns each pair of hex digits into one byte, so "0102" gives the bytes 1 and 2. A leftover
// single digit is dropped, and std::stoi throws if a pair doesn't start with a hex digit.
std::string unhex(const char *h)
{
    std::string s;
    for (; h[0] && h[1]; h += 2)
        s += char(std::stoi(std::string(h, 2), nullptr, 16));
    return s;
}

// Hashes the message with a single update, which makes it the reference for the split test as
// well.
std::string sha1_hex(const sha1_impl &impl, const std::string &msg)
{
    uint8_t md[20];
    sha1_ctx ctx(impl);
    ctx.update(msg.data(), msg.size());
    ctx.final(md);
    return hex(md, 20);
}

// Every test below runs once per implementation.
class each_impl : public testing::TestWithParam<const sha1_impl *> {
protected:
    const sha1_impl &impl() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(impl, each_impl, every_impl(), impl_name);

// FIPS 180-4 examples (NIST CSRC "SHA1.pdf", "SHA1-2.pdf") and the empty
// message.
TEST_P(each_impl, sha1_known_answers)
{
    // The 56-byte message is an edge case of the padding: with the 0x80 byte and the 8-byte length
    // it needs 65 bytes, one more than a block, so a second block follows.
    struct {
        std::string msg;
        const char *digest;
    } const cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The label is cut to 60 characters to keep the million-byte message out of a failure report.
    for (const auto &c : cases)
        EXPECT_EQ(sha1_hex(impl(), c.msg), c.digest) << c.msg.substr(0, 60);
}

// Feeding the same message in pieces of every size gives the same digest.
TEST_P(each_impl, sha1_streaming_splits)
{
    std::string msg(300, '\0');
    // As 7 is odd, the pattern repeats only after 256 bytes, so the first four blocks all differ
    // and a swapped or repeated block would change the digest.
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = char(i * 7 + 3);
    const std::string whole = sha1_hex(impl(), msg);
    // Goes just past two blocks of 64, so pieces are smaller than, equal to and larger than a
    // block.
    for (size_t step = 1; step <= 130; ++step) {
        uint8_t md[20];
        sha1_ctx ctx(impl());
        // The last piece is shortened to what is left: a step of 130 feeds 130, 130 and 40 bytes.
        for (size_t at = 0; at < msg.size(); at += step)
            ctx.update(msg.data() + at, std::min(step, msg.size() - at));
        ctx.final(md);
        EXPECT_EQ(hex(md, 20), whole) << "step " << step;
    }
}

// RFC 2202 §3: the seven HMAC-SHA1 test cases.
TEST_P(each_impl, hmac_rfc2202)
{
    // The 80-byte keys exceed the 64-byte block and so are hashed to 20 bytes first. All 20 bytes
    // of each MAC are compared, including for the message that mentions truncation.
    struct {
        std::string key, msg;
        const char *mac;
    } const cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
         std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One "
         "Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto &c : cases) {
        uint8_t md[20];
        hmac_sha1_key key(c.key.data(), c.key.size(), impl());
        key.mac(c.msg.data(), c.msg.size(), md);
        EXPECT_EQ(hex(md, 20), c.mac) << c.msg;
    }
}

// The encoder writes six bits at a time, least significant first, from the
// crypt alphabet.
TEST(crypt_to64, alphabet_and_order)
{
    // Zeroed with one byte to spare, which ends the four encoded characters as a string.
    char out[5] = {};
    __crypt_to64(out, 0, 4);
    EXPECT_STREQ(out, "....");
    __crypt_to64(out, 0xffffff, 4);
    EXPECT_STREQ(out, "zzzz");
    // 1 | 2 << 6 | 11 << 12 | 63 << 18
    __crypt_to64(out, 1u | 2u << 6 | 11u << 12 | 63u << 18, 4);
    // The lowest six bits, 1, come out first as '/', then 2 as '0', 11 as '9' and 63 as 'z'; the
    // opposite order would give "z90/".
    EXPECT_STREQ(out, "/09z");
    const char alphabet[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (uint32_t v = 0; v < 64; ++v) {
        char c = 0;
        // With a length of 1 the encoder may write just this one char, since there is no room for
        // a terminator.
        __crypt_to64(&c, v, 1);
        EXPECT_EQ(c, alphabet[v]);
    }
}

} // namespace
