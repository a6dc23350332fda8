// SPDX-License-Identifier: MIT
// The reentrant C API, through the shared library. Expected hash strings
// come from vectors/make_scheme_vectors.py (Python's hmac).

#include <gtest/gtest.h>

#include <sha1crypt.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The digits of the default count, whose longest salt is 61 minus them.
const size_t default_digits = std::to_string(SHA1CRYPT_COUNT_DEFAULT).size();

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

// The salt of a hash string from the vector tables is empty when the
// count is followed by "$$".
bool empty_salt(const std::string &h)
{
    const size_t end = h.find('$', 6);
    return end != std::string::npos && h.compare(end, 2, "$$") == 0;
}

// Every setting __crypt_sha1 accepts gives the same string, except those
// with an empty salt, which the reentrant API refuses; every one that it
// refuses (malformed, or a hash string over 97 characters) is refused here
// too.
TEST(hash_r, known_hash_strings)
{
    for (const auto &v : crypt_vectors) {
        const bool ok = v.want != nullptr && !empty_salt(v.want);
        int rc;
        EXPECT_EQ(hash_r(v.pw, v.setting, &rc), ok ? v.want : "*0")
            << v.setting;
        EXPECT_EQ(rc, ok ? SHA1CRYPT_OK : SHA1CRYPT_EINVAL) << v.setting;
    }
}

// Hash strings over 97 characters, which version 1.0 wrote (salts of up to
// 64 characters with any count): hashing refuses them as settings, verify
// still takes them, and needs_rehash asks for their replacement whatever
// the policy.
TEST(hash_r, longer_strings_of_earlier_versions)
{
    size_t checked = 0;
    for (const auto &v : api_vectors) {
        int rc;
        EXPECT_EQ(hash_r(v.pw, v.setting, &rc), "*0") << v.setting;
        EXPECT_EQ(rc, SHA1CRYPT_EINVAL) << v.setting;
        if (v.want == nullptr)
            continue;
        ASSERT_GT(std::strlen(v.want), size_t(SHA1CRYPT_HASH_MAX));
        EXPECT_EQ(hash_r(v.pw, v.want, &rc), "*0");
        EXPECT_EQ(sha1crypt_verify(v.pw, v.want), SHA1CRYPT_OK) << v.want;
        EXPECT_EQ(sha1crypt_verify("other", v.want), SHA1CRYPT_MISMATCH);
        EXPECT_EQ(sha1crypt_needs_rehash(v.want, 0, 0), 1) << v.want;
        ++checked;
    }
    EXPECT_EQ(checked, 3u);
}

// An empty salt, and another scheme's setting (whose salt would read as
// empty), are refused rather than hashed into a saltless string; no such
// setting reaches the random source or the hasher.
TEST(hash_r, refuses_empty_salts_and_other_schemes)
{
    const char *refused[] = {
        "",
        "$sha1$5$",
        "$sha1$5$$IEPq/9uY4dPSjd0G/TJs9JP0NLOu",
        "$sha1$$",
        "$5$rounds=5000$abc$",
        "$2b$10$abcdefghijklmnopqrstuu",
        "$SHA1$10$abc",
        "$sha1",
        "$x$abc",
        "$",
        "$abc", // bare, but its salt would read as empty
    };
    for (const char *s : refused) {
        int rc;
        EXPECT_EQ(hash_r("pw", s, &rc), "*0") << s;
        EXPECT_EQ(rc, SHA1CRYPT_EINVAL) << s;
    }
    // A stored string with an empty salt, which __crypt_sha1 still makes,
    // verifies, and falls below any policy that asks for a salt.
    const char *empty = "$sha1$5$$IEPq/9uY4dPSjd0G/TJs9JP0NLOu";
    ASSERT_STREQ(__crypt_sha1("pw", "$sha1$5$"), empty);
    EXPECT_EQ(sha1crypt_verify("pw", empty), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_verify("pW", empty), SHA1CRYPT_MISMATCH);
    EXPECT_EQ(sha1crypt_needs_rehash(empty, 5, 0), 0);
    EXPECT_EQ(sha1crypt_needs_rehash(empty, 5, 1), 1);
}

// The batch calls give each job what the single calls give it: the same
// refusals, and verify's answer without hashing for a non-canonical count.
TEST(batch, refusals_apply_to_jobs)
{
    const std::string too_long = "$sha1$12345$" + std::string(57, 's');
    char out[4][SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_hash_job jobs[4] = {
        {"password", "$sha1$24680$abcd$", out[0], sizeof out[0], 99},
        {"pw", "", out[1], sizeof out[1], 99},
        {"pw", "$5$rounds=5000$abc$", out[2], sizeof out[2], 99},
        {"pw", too_long.c_str(), out[3], sizeof out[3], 99},
    };
    ASSERT_EQ(sha1crypt_hash_batch(jobs, 4), SHA1CRYPT_OK);
    EXPECT_EQ(jobs[0].status, SHA1CRYPT_OK);
    EXPECT_STREQ(out[0], "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC");
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(jobs[i].status, SHA1CRYPT_EINVAL) << jobs[i].setting;
        EXPECT_STREQ(out[i], "*0");
    }

    sha1crypt_verify_job checks[3] = {
        {"password", "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC", 99},
        {"password", "$sha1$-1$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC", 99},
        {"password", "$sha1$024680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC", 99},
    };
    ASSERT_EQ(sha1crypt_verify_batch(checks, 3), SHA1CRYPT_OK);
    EXPECT_EQ(checks[0].status, SHA1CRYPT_OK);
    EXPECT_EQ(checks[1].status, SHA1CRYPT_EINVAL);
    EXPECT_EQ(checks[2].status, SHA1CRYPT_EINVAL);
}

// The length rule, 36 + count digits + salt characters <= 97.
TEST(hash_length, arithmetic)
{
    struct {
        uint32_t count;
        size_t salt;
        size_t want;
    } const cases[] = {
        {0, 0, 37},           {9, 60, 97},       {10, 60, 98},
        {12345, 56, 97},      {1300000, 54, 97}, {4294967295u, 51, 97},
        {4294967295u, 64, 110}, {1, size_t(-1), size_t(-1)},
        {1, size_t(-1) - 37, size_t(-1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sha1crypt_hash_length(c.count, c.salt), c.want)
            << c.count << " " << c.salt;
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

// A bare setting takes a count from SHA1CRYPT_COUNT_DEFAULT_MIN to
// SHA1CRYPT_COUNT_DEFAULT from the OS. The length rule takes the longest,
// the default's digits (seven: a salt of 54 characters is hashed, one of
// 55 refused before anything is drawn or hashed).
TEST(hash_r, bare_setting)
{
    const size_t longest = 61 - default_digits;
    const std::string salt54(longest, 'b');
    int rc;
    const std::string h = hash_r("pw", salt54.c_str(), &rc);
    ASSERT_EQ(rc, SHA1CRYPT_OK);
    sha1crypt_info info;
    ASSERT_EQ(sha1crypt_parse(h.c_str(), &info), SHA1CRYPT_OK);
    EXPECT_GE(info.count, SHA1CRYPT_COUNT_DEFAULT_MIN);
    EXPECT_LE(info.count, SHA1CRYPT_COUNT_DEFAULT);
    // 97 characters, or 96 when the draw gave a count of fewer digits.
    EXPECT_EQ(h.size(), 36 + std::to_string(info.count).size() + longest);
    EXPECT_EQ(std::string(info.salt, info.salt_len), salt54);
    EXPECT_EQ(sha1crypt_verify("pw", h.c_str()), SHA1CRYPT_OK);

    // The output size is checked for the longest count too, before the
    // draw, so that a six-digit draw does not make a size that is too small
    // work now and then: 36 + 7 + 4 characters and the NUL are needed.
    for (int i = 0; i < 30; ++i) {
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_hash_r("pw", "abcd", out, 36 + default_digits + 4),
                  SHA1CRYPT_ERANGE);
    }

    const std::string salt55(longest + 1, 'b');
    EXPECT_EQ(hash_r("pw", salt55.c_str(), &rc), "*0");
    EXPECT_EQ(rc, SHA1CRYPT_EINVAL);
    EXPECT_EQ(hash_r("pw", (salt55 + "$rest").c_str(), &rc), "*0");
    EXPECT_EQ(rc, SHA1CRYPT_EINVAL);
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
}

// A count that hashing never writes (a sign, blanks, leading zeros, no
// digits, a magnitude above 4294967295) can never be reproduced: verify,
// verify_max and needs_rehash answer EINVAL at once, without hashing (the
// count read from "-1" or a saturated one is 4294967295, whose chain would
// take minutes), while parse still reports the count as read.
TEST(verify, non_canonical_counts)
{
    // The digest is this password's under count 2 and salt "s".
    const char *pw = "\xff\xfe\x80 high";
    const std::string digest = "$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B";
    struct {
        const char *count;
        uint32_t read_as;
    } const cases[] = {
        {"02", 2},
        {"+2", 2},
        {" 2", 2},
        {"\t2", 2},
        {"-4294967294", 2},
        {"", 0},
        {"-1", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999", 4294967295u},
        {"-0", 0},
        {"00", 0},
    };
    for (const auto &c : cases) {
        const std::string stored = std::string("$sha1$") + c.count + digest;
        EXPECT_EQ(sha1crypt_canonical(stored.c_str()), 0) << stored;
        EXPECT_EQ(sha1crypt_verify(pw, stored.c_str()), SHA1CRYPT_EINVAL)
            << stored;
        EXPECT_EQ(sha1crypt_verify_max(pw, stored.c_str(), UINT32_MAX),
                  SHA1CRYPT_EINVAL)
            << stored;
        EXPECT_EQ(sha1crypt_needs_rehash(stored.c_str(), 0, 0),
                  SHA1CRYPT_EINVAL)
            << stored;
        sha1crypt_info info;
        ASSERT_EQ(sha1crypt_parse(stored.c_str(), &info), SHA1CRYPT_OK);
        EXPECT_EQ(info.count, c.read_as) << stored;
    }
    for (const char *s : {"$sha1$2$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B",
                          "$sha1$0$abc$", "$sha1$4294967295$abc",
                          "$sha1$1300000$x$y"})
        EXPECT_EQ(sha1crypt_canonical(s), 1) << s;
    for (const char *s : {"$sha1$", "$sha1$12x$abc", "abc$def", "",
                          "$sha1$-1"})
        EXPECT_EQ(sha1crypt_canonical(s), SHA1CRYPT_EINVAL) << s;
    EXPECT_EQ(sha1crypt_canonical(nullptr), SHA1CRYPT_EINVAL);
}

// verify_max: a count above the ceiling is refused with ELIMIT before any
// hashing (4294967295 would take minutes), the ceiling itself is allowed,
// and a malformed string is EINVAL whatever its count.
TEST(verify_max, ceiling)
{
    const char *pw = "\xff\xfe\x80 high";
    const char *quick = "$sha1$2$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B";
    EXPECT_EQ(sha1crypt_verify_max(pw, quick, 2), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_verify_max(pw, quick, UINT32_MAX), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_verify_max("other", quick, 2), SHA1CRYPT_MISMATCH);
    EXPECT_EQ(sha1crypt_verify_max(pw, quick, 1), SHA1CRYPT_ELIMIT);
    EXPECT_EQ(sha1crypt_verify_max(pw, quick, 0), SHA1CRYPT_ELIMIT);
    const char *huge = "$sha1$4294967295$abc$CAiaskPR5dKsqnJyL9Fpt2evOe3B";
    EXPECT_EQ(sha1crypt_verify_max(pw, huge, 1300000), SHA1CRYPT_ELIMIT);
    EXPECT_EQ(sha1crypt_verify_max(pw, huge, 4294967294u), SHA1CRYPT_ELIMIT);

    // Malformed before the ceiling.
    for (const char *s : {"$sha1$4294967295$abc$CAiaskPR5dKsqnJyL9Fpt2evOe3",
                          "$sha1$4294967295$abc", "$sha1$-1$abc$"
                          "CAiaskPR5dKsqnJyL9Fpt2evOe3B",
                          "$sha1$4294967296$abc$CAiaskPR5dKsqnJyL9Fpt2evOe3B",
                          "", "garbage"})
        EXPECT_EQ(sha1crypt_verify_max(pw, s, 1), SHA1CRYPT_EINVAL) << s;
    EXPECT_EQ(sha1crypt_verify_max(nullptr, quick, 2), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_verify_max(pw, nullptr, 2), SHA1CRYPT_EINVAL);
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
    EXPECT_EQ(sha1crypt_needs_rehash(
                  "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS!", 1, 1),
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

    // A salt longer than the hasher scans is not reported cut short, with
    // what follows it read as a digest: the string is refused. At the cap
    // it is still read whole.
    for (const size_t salt_len : {size_t(24680), size_t(24681), size_t(30000)}) {
        const std::string s = "$sha1$5$" + std::string(salt_len, 'a') +
                              "$abcdefghijklmnopqrstuvwxyzAB";
        const int want = salt_len <= 24680 ? SHA1CRYPT_OK : SHA1CRYPT_EINVAL;
        sha1crypt_info i{};
        EXPECT_EQ(sha1crypt_parse(s.c_str(), &i), want) << salt_len;
        EXPECT_EQ(sha1crypt_canonical(s.c_str()), want == 0 ? 1 : want)
            << salt_len;
        if (want == SHA1CRYPT_OK) {
            EXPECT_EQ(i.salt_len, salt_len);
        }
    }
}

TEST(gensalt, format_and_randomness)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_gensalt(0, 0, out, sizeof out), SHA1CRYPT_OK);
        sha1crypt_info info;
        ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK) << out;
        EXPECT_GE(info.count, SHA1CRYPT_COUNT_DEFAULT_MIN);
        EXPECT_LE(info.count, SHA1CRYPT_COUNT_DEFAULT);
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
    ASSERT_EQ(sha1crypt_gensalt(100, 58, out, sizeof out), SHA1CRYPT_OK);
    sha1crypt_info info;
    ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK);
    EXPECT_GE(info.count, 76u);
    EXPECT_LE(info.count, 100u);
    EXPECT_EQ(info.salt_len, 58u);
    ASSERT_EQ(sha1crypt_gensalt(4294967295u, 1, out, sizeof out),
              SHA1CRYPT_OK);
    ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK);
    EXPECT_GE(info.count, 3221225473u);

    for (uint32_t hint : {1u, 2u, 3u})
        EXPECT_EQ(sha1crypt_gensalt(hint, 0, out, sizeof out),
                  SHA1CRYPT_EINVAL);
    // "$sha1$" + the default's digits + "$" + 8 + "$" + NUL: 24 bytes for
    // 1300000.
    const size_t room = 6 + default_digits + 1 + SHA1CRYPT_SALT_DEFAULT + 2;
    EXPECT_EQ(sha1crypt_gensalt(0, 0, out, room - 1), SHA1CRYPT_ERANGE);
    EXPECT_STREQ(out, "*0");
    EXPECT_EQ(sha1crypt_gensalt(0, 0, out, room), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_gensalt(0, 0, nullptr, 24), SHA1CRYPT_EINVAL);
}

// The longest salt gensalt gives follows from the hint's digits (the
// default's for hint 0): its hash string is 97 characters, one more is
// refused. A setting at the limit hashes.
TEST(gensalt, length_rule)
{
    struct {
        uint32_t hint;
        size_t longest;
    } const cases[] = {
        {0, 61 - default_digits}, {4, 60}, {9, 60}, {10, 59}, {99999, 56},
        {100000, 55},
        {1300000, 54}, {4294967295u, 51},
    };
    for (const auto &c : cases) {
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_gensalt(c.hint, c.longest, out, sizeof out),
                  SHA1CRYPT_OK)
            << c.hint;
        sha1crypt_info info;
        ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK);
        EXPECT_EQ(info.salt_len, c.longest);
        EXPECT_EQ(sha1crypt_gensalt(c.hint, c.longest + 1, out, sizeof out),
                  SHA1CRYPT_EINVAL)
            << c.hint;
        EXPECT_STREQ(out, "*0");
    }
    char out[SHA1CRYPT_OUTPUT_SIZE];
    EXPECT_EQ(sha1crypt_gensalt(4, 64, out, sizeof out), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_gensalt(4, size_t(-1), out, sizeof out),
              SHA1CRYPT_EINVAL);

    char setting[SHA1CRYPT_OUTPUT_SIZE], h[SHA1CRYPT_OUTPUT_SIZE];
    ASSERT_EQ(sha1crypt_gensalt(9, 60, setting, sizeof setting), SHA1CRYPT_OK);
    ASSERT_EQ(sha1crypt_hash_r("pw", setting, h, sizeof h), SHA1CRYPT_OK);
    EXPECT_EQ(std::strlen(h), size_t(SHA1CRYPT_HASH_MAX));
}

TEST(strerror, every_status)
{
    std::set<std::string> texts;
    for (int s : {SHA1CRYPT_OK, SHA1CRYPT_MISMATCH, SHA1CRYPT_EINVAL,
                  SHA1CRYPT_ERANGE, SHA1CRYPT_ERANDOM, SHA1CRYPT_ELIMIT, 42}) {
        ASSERT_NE(sha1crypt_strerror(s), nullptr);
        EXPECT_GT(std::strlen(sha1crypt_strerror(s)), 5u);
        texts.insert(sha1crypt_strerror(s));
    }
    EXPECT_EQ(texts.size(), 7u); // each its own, none "unknown"
    EXPECT_NE(std::string(sha1crypt_strerror(SHA1CRYPT_ELIMIT)).find("limit"),
              std::string::npos);
}

// The one test that states the defaults as numbers, as the documentation
// does: every other test reads them from the header, so that a changed
// default fails here alone, and the documentation's numbers with it.
TEST(defaults, the_numbers_the_documentation_states)
{
    EXPECT_EQ(SHA1CRYPT_COUNT_DEFAULT, 1300000u);
    EXPECT_EQ(SHA1CRYPT_COUNT_DEFAULT_MIN, 975001u);
    EXPECT_EQ(SHA1CRYPT_VERIFY_MAX_DEFAULT, 100000000u);
    EXPECT_EQ(SHA1CRYPT_COUNT_ADVISED_MIN, 250000u);
    EXPECT_EQ(SHA1CRYPT_SALT_DEFAULT, 8);
}

} // namespace
