// SPDX-License-Identifier: MIT
// __crypt_sha1: known hash strings computed by an independent script
// (vectors/make_scheme_vectors.py, Python's hmac), on every SHA-1
// implementation, and the properties callers rely on.

#include <gtest/gtest.h>

#include <sha1crypt.h>

#include <cstring>
#include <string>

#include "crypt.h"
#include "impl_support.h"
#include "sha1.h"

using namespace sha1crypt::detail;
using namespace impl_support;

namespace {

struct vector_row {
    const char *pw;
    const char *setting;
    const char *want;
};

const vector_row vectors[] = {
#include "vectors/scheme_vectors.inc"
};

class each_impl : public testing::TestWithParam<const sha1_impl *> {};

INSTANTIATE_TEST_SUITE_P(impl, each_impl, every_impl(), impl_name);

TEST_P(each_impl, known_hash_strings)
{
    forced_impl f(GetParam());
    for (const auto &v : vectors) {
        const char *got = __crypt_sha1(v.pw, v.setting);
        if (v.want == nullptr)
            EXPECT_EQ(got, nullptr) << v.setting;
        else
            EXPECT_STREQ(got, v.want) << v.setting;
    }
}

std::string hash(const char *pw, const char *setting)
{
    const char *h = __crypt_sha1(pw, setting);
    return h ? h : "(null)";
}

bool all_zero(const void *p, size_t n)
{
    auto b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

TEST(crypt_sha1, same_buffer_and_round_trip)
{
    char *a = __crypt_sha1("secret", "$sha1$100$pepper$");
    ASSERT_NE(a, nullptr);
    const std::string first = a;
    EXPECT_EQ(std::strlen(a), 36u + 3 + 6);
    EXPECT_EQ(__crypt_sha1("secret", first.c_str()), a);
    EXPECT_EQ(first, a);
    // Another password changes only the 28 digest characters.
    const std::string other = hash("Secret", first.c_str());
    EXPECT_EQ(other.substr(0, first.size() - 28),
              first.substr(0, first.size() - 28));
    EXPECT_NE(other, first);
    EXPECT_EQ(other.size(), first.size());
}

TEST(crypt_sha1, counts_zero_and_one_differ)
{
    EXPECT_NE(hash("pw", "$sha1$0$abc$").substr(12),
              hash("pw", "$sha1$1$abc$").substr(12));
}

TEST(crypt_sha1, malformed_leaves_previous_result)
{
    const std::string good = hash("pw", "$sha1$3$abc$");
    for (const char *bad : {"$sha1$", "$sha1$12", "$sha1$12x$abc",
                            "$sha1$ $abc", "$sha1$-$abc"}) {
        EXPECT_EQ(__crypt_sha1("pw", bad), nullptr) << bad;
        EXPECT_EQ(std::string(passwd), good) << bad;
    }
    EXPECT_EQ(__crypt_sha1(nullptr, "$sha1$3$abc$"), nullptr);
    EXPECT_EQ(__crypt_sha1("pw", nullptr), nullptr);
}

// Bare settings: the salt is everything up to the first '$', the count is
// drawn from 18511 to 24680, and the result verifies like any other.
TEST(crypt_sha1, bare_settings_draw_a_count)
{
    struct {
        const char *setting;
        const char *salt;
    } const cases[] = {
        {"", ""},          {"abc$def", "abc"}, {"$SHA1$10$abc", ""},
        {"$sha1", ""},     {"$x$abc", ""},     {"saltsalt", "saltsalt"},
    };
    for (const auto &c : cases) {
        const std::string h = hash("pw", c.setting);
        ASSERT_EQ(h.compare(0, 6, "$sha1$"), 0) << c.setting;
        const size_t dollar = h.find('$', 6);
        ASSERT_NE(dollar, std::string::npos);
        const unsigned long count = std::stoul(h.substr(6, dollar - 6));
        EXPECT_GE(count, 18511u);
        EXPECT_LE(count, 24680u);
        EXPECT_EQ(h.substr(dollar + 1, std::strlen(c.salt)), c.salt);
        EXPECT_EQ(h.size(), 36 + 5 + std::strlen(c.salt)) << h;
        EXPECT_EQ(hash("pw", h.c_str()), h);
    }
    // 56 salt characters fit with the five-digit count; 57 do not.
    const std::string s56(56, 's'), s57(57, 's');
    EXPECT_EQ(hash("pw", s56.c_str()).size(), 97u);
    EXPECT_EQ(__crypt_sha1("pw", s57.c_str()), nullptr);
}

// Digests and key material do not outlive the call.
TEST(crypt_sha1, digest_buffer_is_cleared)
{
    std::memset(hmac_buf, 0xa5, sizeof hmac_buf);
    ASSERT_NE(__crypt_sha1("pw", "$sha1$5$abc$"), nullptr);
    EXPECT_TRUE(all_zero(hmac_buf, sizeof hmac_buf));
}

// An earlier result passed back without a copy, as setting, password or
// both, hashes as if it had been copied.
TEST(crypt_sha1, inputs_inside_result_buffer)
{
    const std::string h = hash("pw", "$sha1$7$inside$");
    EXPECT_EQ(hash("pw", passwd), h);
    const std::string want_pw = hash(h.c_str(), "$sha1$7$other$");
    hash("pw", "$sha1$7$inside$");
    EXPECT_EQ(hash(passwd, "$sha1$7$other$"), want_pw);
    const std::string want_both = hash(h.c_str(), h.c_str());
    hash("pw", "$sha1$7$inside$");
    EXPECT_EQ(hash(passwd, passwd), want_both);
}

// Counts are read as strtoul reads them, but into 32 bits on every
// platform, clamping large magnitudes.
TEST(parse_setting, counts)
{
    struct {
        const char *setting;
        bool ok;
        uint32_t count;
        const char *salt;
    } const cases[] = {
        {"$sha1$4294967295$abc", true, 4294967295u, "abc"},
        {"$sha1$4294967296$abc", true, 4294967295u, "abc"},
        {"$sha1$99999999999999999999999999$abc", true, 4294967295u, "abc"},
        {"$sha1$-4294967296$abc", true, 4294967295u, "abc"},
        {"$sha1$-1$abc", true, 4294967295u, "abc"},
        {"$sha1$-4294967295$abc", true, 1, "abc"},
        {"$sha1$000000000007$abc$xyz", true, 7, "abc"},
        {"$sha1$ \t+12$", true, 12, ""},
        {"$sha1$$abc", true, 0, "abc"},
        {"$sha1$ -$abc", false, 0, nullptr},
        {"$sha1$12", false, 0, nullptr},
    };
    for (const auto &c : cases) {
        parsed_setting st{};
        ASSERT_EQ(parse_setting(c.setting, st), c.ok) << c.setting;
        if (!c.ok)
            continue;
        EXPECT_TRUE(st.prefixed);
        EXPECT_EQ(st.count, c.count) << c.setting;
        EXPECT_EQ(std::string(st.salt, st.salt_len), c.salt) << c.setting;
    }
}

TEST(parse_setting, salt_scan_is_capped)
{
    const std::string s = "$sha1$1$" + std::string(30000, 'x');
    parsed_setting st{};
    ASSERT_TRUE(parse_setting(s.c_str(), st));
    EXPECT_EQ(st.salt_len, salt_scan_max);
    EXPECT_EQ(__crypt_sha1("pw", s.c_str()), nullptr);
}

} // namespace
