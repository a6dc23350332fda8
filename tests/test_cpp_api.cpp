// SPDX-License-Identifier: MIT
// The C++ interface over the shared library.

#include <gtest/gtest.h>

#include <sha1crypt.hpp>

#include <string>

using namespace std::string_literals;

// Takes the C++ wrapper through its round trips and its refusals: strings made by hash and gensalt
// go back into parse, verify and needs_rehash, and fixed strings pin exact answers. Malformed
// input surfaces in three ways, and the tests keep them apart: hash, gensalt and needs_rehash
// throw sha1crypt::error, verify returns false, and verify_status returns a code. The helper
// what_of turns a refusal by hash into its sentence so that the wording can be compared. The tests
// share no state and can run in any order.
TEST(cpp_api, hash_verify_round_trip)
{
    const std::string h = sha1crypt::hash("correct horse");
    EXPECT_TRUE(sha1crypt::verify("correct horse", h));
    EXPECT_FALSE(sha1crypt::verify("correct horsf", h));
    const auto i = sha1crypt::parse(h);
    ASSERT_TRUE(i);
    EXPECT_GE(i->count, SHA1CRYPT_COUNT_DEFAULT_MIN);
    EXPECT_LE(i->count, SHA1CRYPT_COUNT_DEFAULT);
    EXPECT_TRUE(i->canonical);
    EXPECT_EQ(i->salt.size(), size_t(SHA1CRYPT_SALT_DEFAULT));
    ASSERT_TRUE(i->digest);
    EXPECT_EQ(i->digest->size(), 28u);
    // Both answers hold whatever count was drawn: it is never below SHA1CRYPT_COUNT_DEFAULT_MIN
    // and never reaches SHA1CRYPT_COUNT_DEFAULT + 1.
    EXPECT_FALSE(sha1crypt::needs_rehash(h, SHA1CRYPT_COUNT_DEFAULT_MIN, 8));
    EXPECT_TRUE(sha1crypt::needs_rehash(h, SHA1CRYPT_COUNT_DEFAULT + 1, 8));

    const auto g = sha1crypt::parse(sha1crypt::gensalt());
    ASSERT_TRUE(g);
    EXPECT_GE(g->count, SHA1CRYPT_COUNT_DEFAULT_MIN);
    EXPECT_LE(g->count, SHA1CRYPT_COUNT_DEFAULT);
}

TEST(cpp_api, known_answer_and_long_password)
{
    // From vectors/make_scheme_vectors.py.
    EXPECT_EQ(sha1crypt::hash("password", "$sha1$24680$abcd$"),
              "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC");
    // One byte more than SHA-1's 64-byte block, so HMAC has to hash the key first instead of
    // padding it.
    const std::string pw(65, 'k');
    EXPECT_EQ(sha1crypt::hash(pw, "$sha1$3$block$"),
              "$sha1$3$block$gqs/Y9JJTwpQUiYo8c97cSEa5cWy");
    // Past the stack buffer of the NUL-terminated copy.
    const std::string big(1000, 'p');
    EXPECT_TRUE(sha1crypt::verify(big, sha1crypt::hash(big, "$sha1$2$x$")));
}

TEST(cpp_api, errors)
{
    // A NUL byte is never silently cut off.
    try {
        (void)sha1crypt::hash("pass\0word"s, "$sha1$3$abc$");
        FAIL() << "no exception";
    } catch (const sha1crypt::error &e) {
        EXPECT_EQ(e.status(), SHA1CRYPT_EINVAL);
    }
    // The s suffix keeps the bytes after the NUL. As a plain literal the setting would end at
    // "$sha1$3$a", which is well formed, and nothing would throw.
    EXPECT_THROW((void)sha1crypt::hash("pw", "$sha1$3$a\0bc$"s),
                 sha1crypt::error);
    EXPECT_THROW((void)sha1crypt::hash("pw", "$sha1$3x$abc"), sha1crypt::error);
    EXPECT_THROW((void)sha1crypt::gensalt(2), sha1crypt::error);
    // A setting without a digest is not a stored hash, so there is nothing to judge and the call
    // throws instead of answering true or false.
    EXPECT_THROW((void)sha1crypt::needs_rehash("$sha1$3$abc$", 1),
                 sha1crypt::error);
    const std::string h = sha1crypt::hash("pw", "$sha1$3$abc$");
    // Three bytes, the last a NUL. Cut at the NUL it would be the right password and verify would
    // return true.
    EXPECT_FALSE(sha1crypt::verify("pw\0"s, h));
    EXPECT_FALSE(sha1crypt::verify("pw", "garbage"));
    EXPECT_FALSE(sha1crypt::parse("abc"));
    // The digest is optional in parse: a setting alone is accepted and only the digest member
    // stays empty, while "abc" without the prefix gives no result at all.
    EXPECT_FALSE(sha1crypt::parse("$sha1$3$abc")->digest);
    // A NUL byte throws in parse too, rather than cutting the string.
    EXPECT_THROW((void)sha1crypt::parse("$sha1$3$abc\0$x"s), sha1crypt::error);
    // Checked at compile time. The operand of noexcept is not evaluated, so nothing is hashed
    // here.
    static_assert(noexcept(sha1crypt::verify("", "")));
    static_assert(noexcept(sha1crypt::verify("", "", 1)));
    static_assert(noexcept(sha1crypt::verify_status("", "")));
}

// Returns the sentence of the exception that hash throws for the setting. If nothing is thrown it
// records a failure and returns an empty string, which also fails the caller's comparison, as no
// expected sentence is empty.
std::string what_of(const std::string &pw, const std::string &setting)
{
    try {
        (void)sha1crypt::hash(pw, setting);
    } catch (const sha1crypt::error &e) {
        EXPECT_EQ(e.status(), SHA1CRYPT_EINVAL) << setting;
        return e.what();
    }
    // FAIL() contains a bare return and does not compile in a function that returns a value.
    ADD_FAILURE() << "no exception for " << setting;
    return {};
}

// Refusals say why: the length rule with its arithmetic, an empty salt,
// another scheme's setting.
TEST(cpp_api, refusals_say_why)
{
    // Prefix 6, count 7, '$' 1, salt 64, '$' 1 and digest 28 make 107.
    EXPECT_EQ(what_of("pw", "$sha1$1234567$" + std::string(64, 's') + "$"),
              "a 64-byte salt with a 7-digit count makes a "
              "107-byte hash string; at most 97");
    // The setting has no closing '$', but the hash string will, so it is counted: 6 + 5 + 1 + 57 +
    // 1 + 28 = 98.
    EXPECT_EQ(what_of("pw", "$sha1$12345$" + std::string(57, 's')),
              "a 57-byte salt with a 5-digit count makes a "
              "98-byte hash string; at most 97");
    // A bare salt takes the default count's seven digits.
    EXPECT_EQ(what_of("pw", std::string(55, 'b')),
              "a 55-byte salt with a 7-digit count makes a "
              "98-byte hash string; at most 97");
    EXPECT_EQ(what_of("pw", "$sha1$5$"), "the salt is empty");
    EXPECT_EQ(what_of("pw", ""), "the salt is empty");
    EXPECT_EQ(what_of("pw", "$5$rounds=5000$abc$"),
              "another scheme's setting: it starts with '$' but not with "
              "$sha1$");
    EXPECT_EQ(what_of("pw", "$sha1$3x$abc"), "the count is not followed by '$'");
    try {
        (void)sha1crypt::gensalt(4294967295u, 52);
        ADD_FAILURE() << "no exception";
    } catch (const sha1crypt::error &e) {
        EXPECT_EQ(e.status(), SHA1CRYPT_EINVAL);
        EXPECT_STREQ(e.what(), "a 52-byte salt with a 10-digit count "
                               "makes a 98-byte hash string; at most 97");
    }
    try {
        (void)sha1crypt::gensalt(0, 55);
        ADD_FAILURE() << "no exception";
    } catch (const sha1crypt::error &e) {
        EXPECT_STREQ(e.what(), "a 55-byte salt with a 7-digit count "
                               "makes a 98-byte hash string; at most 97");
    }
    // The longest salt for ten digits: these 69 characters and the 28 of the digest make exactly
    // 97.
    EXPECT_EQ(sha1crypt::gensalt(4294967295u, 51).size(), 6u + 10 + 1 + 51 + 1);
}

// The status call tells a wrong password from a corrupt string and from a
// count above the ceiling; the bool calls stay false for all three.
TEST(cpp_api, verify_status_and_ceiling)
{
    // From vectors/make_scheme_vectors.py.
    const std::string h = "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";
    EXPECT_EQ(sha1crypt::verify_status("password", h), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt::verify_status("passwore", h), SHA1CRYPT_MISMATCH);
    EXPECT_EQ(sha1crypt::verify_status("password", h, 24680), SHA1CRYPT_OK);
    // The ceiling is inclusive: 24680 passes for a count of 24680, and 24679 is the first to
    // refuse it.
    EXPECT_EQ(sha1crypt::verify_status("password", h, 24679),
              SHA1CRYPT_ELIMIT);
    EXPECT_EQ(sha1crypt::verify_status("password", "$sha1$24680$abcd$"),
              SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt::verify_status("password", "$sha1$-1$abcd$"
                                                   "3wFP81Lry5jOiNmYt6Kd9B/MhZSC"),
              SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt::verify_status("pass\0word"s, h), SHA1CRYPT_EINVAL);
    EXPECT_TRUE(sha1crypt::verify("password", h, 24680));
    EXPECT_FALSE(sha1crypt::verify("password", h, 24679));
    EXPECT_FALSE(sha1crypt::verify("passwore", h, 24680));

    const auto i = sha1crypt::parse("$sha1$0024680$abcd$x");
    ASSERT_TRUE(i);
    EXPECT_EQ(i->count, 24680u);
    EXPECT_FALSE(i->canonical);
    EXPECT_TRUE(sha1crypt::parse(h)->canonical);
    // The digest is whole here, so the leading zeros of the count are enough for the refusal,
    // although parse reads such a count.
    EXPECT_THROW((void)sha1crypt::needs_rehash("$sha1$0024680$abcd$"
                                               "3wFP81Lry5jOiNmYt6Kd9B/MhZSC",
                                               1),
                 sha1crypt::error);
}

TEST(cpp_api, verify_each_answers_every_item)
{
    // "password" under $sha1$24680$abcd$, computed independently.
    const std::string stored = "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";
    const std::string nul_pw = "pass\0word"s;
    // One item for each outcome: a match, a wrong password, a signed count, a NUL byte in the
    // password and a count above the ceiling. Answers come back in this order, and a refused item
    // neither throws nor stops those after it.
    const sha1crypt::verify_request rq[] = {
        {"password", stored},
        {"wrong", stored},
        {"password", "$sha1$+24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC"},
        {nul_pw, stored},
        {"password", "$sha1$200000000$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC"},
    };
    const auto r = sha1crypt::verify_each(rq);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_TRUE(r[0].ok());
    EXPECT_EQ(r[0].salt, "abcd");
    EXPECT_EQ(r[1].status, SHA1CRYPT_MISMATCH);
    EXPECT_EQ(r[2].reason, SHA1CRYPT_WHY_COUNT_SIGN);
    EXPECT_EQ(r[3].reason, SHA1CRYPT_WHY_NUL_BYTE);
    EXPECT_EQ(r[3].why, "the password holds a NUL byte");
    EXPECT_EQ(r[4].status, SHA1CRYPT_ELIMIT); // the default ceiling
    EXPECT_EQ(r[4].kind, SHA1CRYPT_KIND_LIMIT);
    // A refusal is held in its result until check() is called, which then throws it.
    EXPECT_THROW(r[2].check(), sha1crypt::error);
}
