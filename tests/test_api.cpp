// The reentrant C API, through the shared library. Expected hash strings
// come from vectors/make_scheme_vectors.py (Python's hmac).

#include <gtest/gtest.h>

#include <sha1crypt.h>

#include <cstring>
#include <set>
#include <string>

namespace {

struct vector_row {
    const char *pw;
    const char *setting;
    const char *want;
};

const vector_row crypt_vectors[] = {
#include "vectors/scheme_vectors.inc"
};
const vector_row api_vectors[] = {
#include "vectors/api_vectors.inc"
};

std::string hash_r(const char *pw, const char *setting, int *rc = nullptr)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int r = sha1crypt_hash_r(pw, setting, out, sizeof out);
    if (rc)
        *rc = r;
    return out;
}

// Every setting __crypt_sha1 accepts gives the same string; salts of up to
// 64 characters are taken with any count.
TEST(hash_r, known_hash_strings)
{
    for (const auto &v : crypt_vectors) {
        if (v.want == nullptr)
            continue; // refused for length; the longer ones follow
        int rc;
        EXPECT_EQ(hash_r(v.pw, v.setting, &rc), v.want);
        EXPECT_EQ(rc, SHA1CRYPT_OK);
    }
    for (const auto &v : api_vectors) {
        int rc;
        const std::string got = hash_r(v.pw, v.setting, &rc);
        EXPECT_EQ(rc, v.want ? SHA1CRYPT_OK : SHA1CRYPT_EINVAL) << v.setting;
        EXPECT_EQ(got, v.want ? v.want : "*0");
    }
}

// At every output size up to the one needed: the exact result or ERANGE,
// and never a byte written past out_size.
TEST(hash_r, every_output_size)
{
    const char *setting = "$sha1$9$sizes$";
    const std::string want = hash_r("pw", setting);
    ASSERT_EQ(want.size(), 36u + 1 + 5);
    for (size_t size = 0; size <= want.size() + 1; ++size) {
        char buf[SHA1CRYPT_OUTPUT_SIZE];
        std::memset(buf, 0x5a, sizeof buf);
        const int rc = sha1crypt_hash_r("pw", setting, buf, size);
        if (size > want.size()) {
            EXPECT_EQ(rc, SHA1CRYPT_OK);
            EXPECT_EQ(std::string(buf), want);
        } else {
            EXPECT_EQ(rc, SHA1CRYPT_ERANGE) << size;
            if (size >= 3) {
                EXPECT_STREQ(buf, "*0");
            } else if (size >= 1) {
                EXPECT_EQ(buf[0], '\0');
            }
        }
        for (size_t i = size; i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], 0x5a) << "size " << size << ", byte " << i;
    }
}

TEST(hash_r, failure_tokens_and_bad_arguments)
{
    char out[4];
    // A bare setting "*0..." hashes like any other; too small a buffer
    // fails with the token that cannot equal it.
    EXPECT_EQ(sha1crypt_hash_r("pw", "*0salt", out, sizeof out),
              SHA1CRYPT_ERANGE);
    EXPECT_STREQ(out, "*1");
    EXPECT_EQ(sha1crypt_hash_r("pw", "$sha1$x", out, sizeof out),
              SHA1CRYPT_EINVAL);
    EXPECT_STREQ(out, "*0");
    EXPECT_EQ(sha1crypt_hash_r(nullptr, "$sha1$1$a$", out, sizeof out),
              SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_hash_r("pw", nullptr, out, sizeof out),
              SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_hash_r("pw", "$sha1$1$a$", nullptr, 100),
              SHA1CRYPT_EINVAL);
}

// A bare setting takes a count from 18511 to 24680 from the OS.
TEST(hash_r, bare_setting)
{
    int rc;
    const std::string h = hash_r("pw", "NaCl", &rc);
    ASSERT_EQ(rc, SHA1CRYPT_OK);
    sha1crypt_info info;
    ASSERT_EQ(sha1crypt_parse(h.c_str(), &info), SHA1CRYPT_OK);
    EXPECT_GE(info.count, 18511u);
    EXPECT_LE(info.count, 24680u);
    EXPECT_EQ(std::string(info.salt, info.salt_len), "NaCl");
    EXPECT_EQ(sha1crypt_verify("pw", h.c_str()), SHA1CRYPT_OK);
}

// The result may be written over the setting it came from.
TEST(hash_r, output_over_setting)
{
    char buf[SHA1CRYPT_OUTPUT_SIZE] = "$sha1$4$inplace$";
    const std::string want = hash_r("pw", buf);
    ASSERT_EQ(sha1crypt_hash_r("pw", buf, buf, sizeof buf), SHA1CRYPT_OK);
    EXPECT_EQ(want, buf);
}

TEST(verify, match_mismatch_and_malformed)
{
    const char *alphabet =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const std::string stored = "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";
    EXPECT_EQ(sha1crypt_verify("password", stored.c_str()), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_verify("Password", stored.c_str()),
              SHA1CRYPT_MISMATCH);
    EXPECT_EQ(sha1crypt_verify("", stored.c_str()), SHA1CRYPT_MISMATCH);

    // Each of the 28 digest characters matters.
    const std::string quick = "$sha1$2$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B";
    const char *pw = "\xff\xfe\x80 high";
    ASSERT_EQ(sha1crypt_verify(pw, quick.c_str()), SHA1CRYPT_OK);
    for (size_t i = quick.size() - 28; i < quick.size(); ++i) {
        std::string bad = quick;
        bad[i] = bad[i] == 'z' ? alphabet[0] : 'z';
        EXPECT_EQ(sha1crypt_verify(pw, bad.c_str()), SHA1CRYPT_MISMATCH)
            << i;
    }

    const std::string malformed[] = {
        "",
        "*0",
        quick.substr(0, quick.size() - 1),        // 27 digest characters
        quick + "A",                              // 29
        quick.substr(0, quick.size() - 28),       // setting only
        quick.substr(0, quick.size() - 1) + "!",  // outside the alphabet
        "$sha1$2$s" + quick.substr(10),           // no '$' after the salt
        "$sha1$2x$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B", // bad count
        "$sha1$2$" + std::string(65, 's') + "$CAiaskPR5dKsqnJyL9Fpt2evOe3B",
        "s$CAiaskPR5dKsqnJyL9Fpt2evOe3B",          // bare
    };
    for (const auto &m : malformed)
        EXPECT_EQ(sha1crypt_verify(pw, m.c_str()), SHA1CRYPT_EINVAL) << m;
    EXPECT_EQ(sha1crypt_verify(pw, nullptr), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_verify(nullptr, quick.c_str()), SHA1CRYPT_EINVAL);
    // A count written with leading zeros is not what this password hashes
    // to, even though the digest is.
    EXPECT_EQ(sha1crypt_verify(pw, "$sha1$02$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B"),
              SHA1CRYPT_MISMATCH);
}

TEST(needs_rehash, policy)
{
    const char *stored = "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";
    struct {
        uint32_t min_count;
        size_t min_salt;
        int want;
    } const cases[] = {
        {24680, 4, 0}, {24681, 4, 1}, {0, 0, 0}, {24680, 5, 1}, {1, 8, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sha1crypt_needs_rehash(stored, c.min_count, c.min_salt),
                  c.want)
            << c.min_count << " " << c.min_salt;
    EXPECT_EQ(sha1crypt_needs_rehash("$sha1$24680$abcd$", 1, 1),
              SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_needs_rehash(nullptr, 1, 1), SHA1CRYPT_EINVAL);
}

TEST(parse, fields_and_clamping)
{
    sha1crypt_info info;
    const char *h = "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";
    ASSERT_EQ(sha1crypt_parse(h, &info), SHA1CRYPT_OK);
    EXPECT_EQ(info.count, 24680u);
    EXPECT_EQ(std::string(info.salt, info.salt_len), "abcd");
    EXPECT_STREQ(info.digest, "3wFP81Lry5jOiNmYt6Kd9B/MhZSC");

    struct {
        const char *s;
        int rc;
        uint32_t count;
        bool digest;
    } const cases[] = {
        {"$sha1$4294967296$abc", SHA1CRYPT_OK, 4294967295u, false},
        {"$sha1$123456789012345678901234567890$abc$", SHA1CRYPT_OK,
         4294967295u, false},
        {"$sha1$-1$abc$x", SHA1CRYPT_OK, 4294967295u, true},
        {"$sha1$007$abc$", SHA1CRYPT_OK, 7, false},
        {"$sha1$12x$abc", SHA1CRYPT_EINVAL, 0, false},
        {"$sha1$", SHA1CRYPT_EINVAL, 0, false},
        {"abc$def", SHA1CRYPT_EINVAL, 0, false},
        {"", SHA1CRYPT_EINVAL, 0, false},
    };
    for (const auto &c : cases) {
        sha1crypt_info i{};
        ASSERT_EQ(sha1crypt_parse(c.s, &i), c.rc) << c.s;
        if (c.rc != SHA1CRYPT_OK)
            continue;
        EXPECT_EQ(i.count, c.count) << c.s;
        EXPECT_EQ(i.digest != nullptr, c.digest) << c.s;
    }
    EXPECT_EQ(sha1crypt_parse(nullptr, &info), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_parse(h, nullptr), SHA1CRYPT_EINVAL);
}

TEST(gensalt, format_and_randomness)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_gensalt(0, 0, out, sizeof out), SHA1CRYPT_OK);
        sha1crypt_info info;
        ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK) << out;
        EXPECT_GE(info.count, 18511u);
        EXPECT_LE(info.count, 24680u);
        EXPECT_EQ(info.salt_len, size_t(SHA1CRYPT_SALT_DEFAULT));
        EXPECT_EQ(std::string(out).back(), '$');
        for (size_t j = 0; j < info.salt_len; ++j)
            EXPECT_TRUE(std::strchr("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "abcdefghijklmnopqrstuvwxyz",
                                    info.salt[j]) != nullptr);
        seen.insert(out);
    }
    EXPECT_EQ(seen.size(), 50u);

    char out[SHA1CRYPT_OUTPUT_SIZE];
    ASSERT_EQ(sha1crypt_gensalt(100, 64, out, sizeof out), SHA1CRYPT_OK);
    sha1crypt_info info;
    ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK);
    EXPECT_GE(info.count, 76u);
    EXPECT_LE(info.count, 100u);
    EXPECT_EQ(info.salt_len, 64u);
    ASSERT_EQ(sha1crypt_gensalt(4294967295u, 1, out, sizeof out),
              SHA1CRYPT_OK);
    ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK);
    EXPECT_GE(info.count, 3221225473u);

    for (uint32_t hint : {1u, 2u, 3u})
        EXPECT_EQ(sha1crypt_gensalt(hint, 0, out, sizeof out),
                  SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_gensalt(0, 65, out, sizeof out), SHA1CRYPT_EINVAL);
    // "$sha1$24680$" + 8 + "$" + NUL = 22 bytes.
    EXPECT_EQ(sha1crypt_gensalt(0, 0, out, 21), SHA1CRYPT_ERANGE);
    EXPECT_STREQ(out, "*0");
    EXPECT_EQ(sha1crypt_gensalt(0, 0, out, 22), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_gensalt(0, 0, nullptr, 22), SHA1CRYPT_EINVAL);
}

TEST(strerror, every_status)
{
    for (int s : {SHA1CRYPT_OK, SHA1CRYPT_MISMATCH, SHA1CRYPT_EINVAL,
                  SHA1CRYPT_ERANGE, SHA1CRYPT_ERANDOM, 42}) {
        ASSERT_NE(sha1crypt_strerror(s), nullptr);
        EXPECT_GT(std::strlen(sha1crypt_strerror(s)), 5u);
    }
}

} // namespace
