// SPDX-License-Identifier: MIT
// The OS random source failing. This executable's getrandom takes the place
// of the C library's for calls made from libsha1crypt (as test_iterations
// replaces random), and fails, stalls or returns short as a test asks.

#include <gtest/gtest.h>

#include <sha1crypt.h>
#include <sha1crypt.hpp>

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

enum class mode { pass, fail, eof, eintr_once, one_byte };

struct fake_state {
    mode m = mode::pass;
    int err = EIO;
    int calls = 0;
} fake;

} // namespace

extern "C" ssize_t getrandom(void *buf, size_t len, unsigned flags)
{
    ++fake.calls;
    switch (fake.m) {
    case mode::fail:
        errno = fake.err;
        return -1;
    case mode::eof:
        return 0;
    case mode::eintr_once:
        fake.m = mode::pass;
        errno = EINTR;
        return -1;
    case mode::one_byte:
        len = len > 0 ? 1 : 0;
        break;
    case mode::pass:
        break;
    }
    return syscall(SYS_getrandom, buf, len, flags);
}

namespace {

struct random_source : testing::Test {
    void TearDown() override { fake = {}; }
};

// A failure or an end of data gives SHA1CRYPT_ERANDOM and the failure
// token, never something that could pass for a salt.
TEST_F(random_source, failure_gives_erandom_and_no_salt)
{
    struct {
        mode m;
        int err;
    } const cases[] = {
        {mode::fail, EIO}, {mode::fail, ENOSYS}, {mode::fail, EAGAIN},
        {mode::fail, EFAULT}, {mode::eof, 0},
    };
    for (const auto &c : cases) {
        fake = {c.m, c.err, 0};
        char out[SHA1CRYPT_OUTPUT_SIZE];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(sha1crypt_gensalt(0, 0, out, sizeof out), SHA1CRYPT_ERANDOM)
            << c.err;
        EXPECT_STREQ(out, "*0");
        EXPECT_EQ(sha1crypt_gensalt(1000, 16, out, sizeof out),
                  SHA1CRYPT_ERANDOM);
        EXPECT_STREQ(out, "*0");

        // A bare setting needs a count from the OS.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(sha1crypt_hash_r("pw", "NaCl", out, sizeof out),
                  SHA1CRYPT_ERANDOM);
        EXPECT_STREQ(out, "*0");
        EXPECT_EQ(sha1crypt_hash_r("pw", "*0NaCl", out, sizeof out),
                  SHA1CRYPT_ERANDOM);
        EXPECT_STREQ(out, "*1");
        EXPECT_GT(fake.calls, 0);
    }
}

TEST_F(random_source, cpp_api_throws)
{
    fake.m = mode::fail;
    try {
        (void)sha1crypt::gensalt();
        ADD_FAILURE() << "no exception";
    } catch (const sha1crypt::error &e) {
        EXPECT_EQ(e.status(), SHA1CRYPT_ERANDOM);
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_THROW((void)sha1crypt::hash("pw"), sha1crypt::error);
}

// What needs no random numbers is unaffected: counted settings, stored
// hashes, verification, and __crypt_sha1, which draws from random().
TEST_F(random_source, counted_settings_need_none)
{
    fake.m = mode::fail;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    ASSERT_EQ(sha1crypt_hash_r("password", "$sha1$24680$abcd$", out,
                               sizeof out),
              SHA1CRYPT_OK);
    // From vectors/scheme_vectors.inc (Python's hmac).
    EXPECT_STREQ(out, "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC");
    EXPECT_EQ(sha1crypt_verify("password", out), SHA1CRYPT_OK);
    EXPECT_NE(__crypt_sha1("pw", "NaCl"), nullptr);
    EXPECT_EQ(fake.calls, 0);
}

// Settings and salt lengths that are refused are refused before anything is
// drawn: the answer is EINVAL, not ERANDOM, and the source is not called.
TEST_F(random_source, refusals_come_before_the_draw)
{
    fake.m = mode::fail;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const std::string long_bare(55, 'b');
    for (const char *s : {"", "$5$rounds=5000$abc$", long_bare.c_str()})
        EXPECT_EQ(sha1crypt_hash_r("pw", s, out, sizeof out), SHA1CRYPT_EINVAL)
            << s;
    EXPECT_EQ(sha1crypt_gensalt(0, 55, out, sizeof out), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_gensalt(2, 8, out, sizeof out), SHA1CRYPT_EINVAL);
    EXPECT_EQ(fake.calls, 0);
}

// An interrupted call is retried, and short reads are filled up: the
// result is a well-formed setting.
TEST_F(random_source, eintr_and_short_reads)
{
    for (mode m : {mode::eintr_once, mode::one_byte}) {
        fake = {m, 0, 0};
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_gensalt(0, 54, out, sizeof out), SHA1CRYPT_OK);
        sha1crypt_info info;
        ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK) << out;
        EXPECT_EQ(info.salt_len, 54u);
        EXPECT_GE(fake.calls, m == mode::one_byte ? 54 : 2);
    }
}

} // namespace
