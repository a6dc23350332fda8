// The C++ interface over the shared library.

#include <gtest/gtest.h>

#include <sha1crypt.hpp>

#include <string>

using namespace std::string_literals;

TEST(cpp_api, hash_verify_round_trip)
{
    const std::string h = sha1crypt::hash("correct horse");
    EXPECT_TRUE(sha1crypt::verify("correct horse", h));
    EXPECT_FALSE(sha1crypt::verify("correct horsf", h));
    const auto i = sha1crypt::parse(h);
    ASSERT_TRUE(i);
    EXPECT_GE(i->count, 18511u);
    EXPECT_EQ(i->salt.size(), size_t(SHA1CRYPT_SALT_DEFAULT));
    ASSERT_TRUE(i->digest);
    EXPECT_EQ(i->digest->size(), 28u);
    EXPECT_FALSE(sha1crypt::needs_rehash(h, 18511, 8));
    EXPECT_TRUE(sha1crypt::needs_rehash(h, 24681, 8));
}

TEST(cpp_api, known_answer_and_long_password)
{
    // From vectors/make_scheme_vectors.py.
    EXPECT_EQ(sha1crypt::hash("password", "$sha1$24680$abcd$"),
              "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC");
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
    EXPECT_THROW((void)sha1crypt::hash("pw", "$sha1$3$a\0bc$"s),
                 sha1crypt::error);
    EXPECT_THROW((void)sha1crypt::hash("pw", "$sha1$3x$abc"), sha1crypt::error);
    EXPECT_THROW((void)sha1crypt::gensalt(2), sha1crypt::error);
    EXPECT_THROW((void)sha1crypt::needs_rehash("$sha1$3$abc$", 1),
                 sha1crypt::error);
    const std::string h = sha1crypt::hash("pw", "$sha1$3$abc$");
    EXPECT_FALSE(sha1crypt::verify("pw\0"s, h));
    EXPECT_FALSE(sha1crypt::verify("pw", "garbage"));
    EXPECT_FALSE(sha1crypt::parse("abc"));
    EXPECT_FALSE(sha1crypt::parse("$sha1$3$abc")->digest);
    static_assert(noexcept(sha1crypt::verify("", "")));
}
