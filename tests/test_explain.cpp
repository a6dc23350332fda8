// SPDX-License-Identifier: MIT
// Refusals in words: the table of strings that every interface accepts or
// refuses alike, the calls that state the library's limits and kinds, and
// the setting maker.

#include <sha1crypt.h>
#include <sha1crypt.hpp>
#include <sha1crypt_argon2.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Holds the C calls, the batch call and the C++ wrapper to one table of strings, so that a string
// refused by one is refused by the others with the same status, reason and sentence. Each row
// becomes a parameter of the refusals fixture, and its fields choose which calls read the string
// and what they must answer. The later tests cover what the table does not: misuse of explain, the
// setting maker, the ceiling and the wiping call. The last two read the public header as text and
// compare its constants with what the library answers.
struct row {
    const char *name;
    // One of the SHA1CRYPT_AS_ readings. SHA1CRYPT_AS_STORED sends the row to the verifying calls,
    // and another value sends it to the hashing calls as a setting. Not consulted for the choice
    // of calls when any is set.
    int as;
    // A view with its own length, so that a row can hold a NUL byte.
    std::string_view s;
    // The count ceiling handed to the calls that take one.
    uint32_t max;
    // What verifying or hashing returns for the password "password", so a well-formed hash string
    // of another password has SHA1CRYPT_MISMATCH here.
    int status;
    int reason;
    // The exact sentence, compared character by character: a change of wording in the library
    // needs a change in the table.
    const char *why;
    int match;
    int any; // read by sha1crypt_verify_any: not a $sha1$ string
};

const row rows[] = {
#include "vectors/refusals.inc"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of row.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const row &r, std::ostream *os)
{
    *os << r.name;
}

class refusals : public ::testing::TestWithParam<row> {};

// Test names may hold only letters, digits and underscores and must be unique. Other characters
// become '_', and the index is added because two names can turn into the same text: "a b" and
// "a-b" both give "a_b", but at places 3 and 4 they end as "a_b_3" and "a_b_4".
std::string name_of(const ::testing::TestParamInfo<row> &info)
{
    std::string n;
    // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
    for (const char *p = info.param.name; *p != '\0'; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n + "_" + std::to_string(info.index);
}

// The library's decision, reason and sentence for the row, and the same
// status from the call that reads the string.
TEST_P(refusals, explained_as_the_call_decides)
{
    const row &r = GetParam();
    // The C calls need a terminated string, which a string_view does not promise, so the bytes are
    // copied.
    const std::string s(r.s);
    if (r.any) {
        // The verify of all three kinds decides and words it; reading the
        // string without hashing refuses it alike. Neither needs Argon2id
        // to be built in: the parameters are judged before anything else.
        sha1crypt_argon2_options opt = SHA1CRYPT_ARGON2_OPTIONS_INIT;
        opt.max_count = r.max;
        for (const bool verify : {true, false}) {
            sha1crypt_argon2_result res;
            EXPECT_EQ(verify ? sha1crypt_verify_any("password",
                                                    SHA1CRYPT_NUL_TERMINATED,
                                                    s.c_str(), s.size(), &opt,
                                                    &res)
                             : sha1crypt_inspect_any(s.c_str(), s.size(), &opt,
                                                     &res),
                      r.status)
                << (verify ? "verify_any" : "inspect_any");
            // The result is filled in on a refusal too and must repeat the returned status.
            EXPECT_EQ(res.status, r.status);
            EXPECT_EQ(res.kind, sha1crypt_status_kind(r.status));
            EXPECT_EQ(res.reason, r.reason);
            EXPECT_STREQ(res.why, r.why);
        }
        // The batch gives the job the same verdict.
        sha1crypt_argon2_result res;
        // This res is a new object, not the one of the loop, so the sentence compared below can
        // only come from the batch call.
        sha1crypt_any_job job{"password", SHA1CRYPT_NUL_TERMINATED, s.c_str(),
                              s.size(), &res, 0, 0};
        // The return value speaks for the batch as a whole: it is SHA1CRYPT_OK even when the job
        // in it is refused, and the refusal is found in job.status.
        ASSERT_EQ(sha1crypt_verify_any_batch(&job, 1, &opt), SHA1CRYPT_OK);
        EXPECT_EQ(job.status, r.status);
        EXPECT_EQ(job.reason, r.reason);
        EXPECT_STREQ(res.why, r.why);
        return;
    }
    // No reason has the value -1, so the comparison below also shows that the call wrote one.
    int reason = -1;
    char why[SHA1CRYPT_WHY_SIZE];
    // explain is given no password and cannot report a mismatch. A row that expects
    // SHA1CRYPT_MISMATCH holds a readable string, for which the answer is SHA1CRYPT_OK.
    EXPECT_EQ(sha1crypt_explain(s.c_str(), s.size(), r.as, r.max, &reason,
                                why, sizeof why),
              r.status == SHA1CRYPT_MISMATCH ? SHA1CRYPT_OK : r.status);
    EXPECT_EQ(reason, r.reason);
    EXPECT_STREQ(why, r.why);

    // A NUL byte ends the string for the C calls: only explain, given the
    // length, sees it.
    if (r.reason == SHA1CRYPT_WHY_NUL_BYTE)
        return;
    if (r.as == SHA1CRYPT_AS_STORED) {
        EXPECT_EQ(sha1crypt_verify_max("password", s.c_str(), r.max),
                  r.status);
        // identify takes no ceiling: a string refused only because its count is too high is still
        // a hash string, and so is one whose password does not match.
        EXPECT_EQ(sha1crypt_identify(s.c_str(), s.size()),
                  r.status >= 0 || r.reason == SHA1CRYPT_WHY_CEILING ? 1 : 0);
    } else {
        char out[SHA1CRYPT_OUTPUT_SIZE];
        EXPECT_EQ(sha1crypt_hash_max("password", s.c_str(), out, sizeof out,
                                     r.max, nullptr, nullptr),
                  r.status);
    }
}

// The C++ interface says the same sentence for the same refusal.
TEST_P(refusals, cpp_says_the_same)
{
    const row &r = GetParam();
    if (r.any)
        GTEST_SKIP() << "sha1crypt.hpp reads $sha1$ strings only: it has no "
                        "verify of wrapped or $argon2id$ strings";
    if (r.as == SHA1CRYPT_AS_STORED) {
        // The view carries its length, so rows with a NUL byte are tested here as well, unlike in
        // the C calls above.
        EXPECT_EQ(sha1crypt::verify_status("password", r.s, r.max),
                  r.status);
        EXPECT_EQ(sha1crypt::identify(r.s),
                  r.status >= 0 || r.reason == SHA1CRYPT_WHY_CEILING);
        const sha1crypt::refusal e = sha1crypt::explain(r.s, r.as, r.max);
        EXPECT_EQ(e.why, r.why);
        // Rows refused for their ceiling stay out, because needs_rehash is not given r.max.
        if (r.status == SHA1CRYPT_EINVAL) {
            try {
                (void)sha1crypt::needs_rehash(r.s, 0, 0);
                ADD_FAILURE() << "needs_rehash accepted " << r.name;
            } catch (const sha1crypt::error &err) {
                EXPECT_STREQ(err.what(), r.why);
            }
        }
        return;
    }
    // Accepted and refused rows share this path. A normal return requires the row to say
    // SHA1CRYPT_OK, and an exception must carry the row's status and sentence. The setting is
    // passed without r.max.
    try {
        (void)sha1crypt::hash("password", r.s);
        EXPECT_EQ(r.status, SHA1CRYPT_OK) << r.name;
    } catch (const sha1crypt::error &err) {
        EXPECT_EQ(err.status(), r.status);
        EXPECT_STREQ(err.what(), r.why);
    }
}

// Every TEST_P of the fixture runs once per row, so a row added to the table is tested through the
// C and the C++ interface without further code.
INSTANTIATE_TEST_SUITE_P(table, refusals, ::testing::ValuesIn(rows), name_of);

// Reading as sha1crypt_parse and as a password, and misuse of explain.
TEST(explain, parse_password_and_arguments)
{
    // The length is given apart from the text because "pass\0word" needs its real 9 bytes: with
    // SHA1CRYPT_NUL_TERMINATED the reading would end after "pass" and find nothing wrong.
    struct {
        const char *s;
        size_t len;
        int as;
        int status;
        int reason;
        const char *why;
    } const cases[] = {
        {"$sha1$5$abc", SHA1CRYPT_NUL_TERMINATED, SHA1CRYPT_AS_PARSE,
         SHA1CRYPT_OK, SHA1CRYPT_WHY_NONE, ""},
        {"$sha1$x5$abc", SHA1CRYPT_NUL_TERMINATED, SHA1CRYPT_AS_PARSE,
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_COUNT_END,
         "the count is not followed by '$'"},
        {"abc", SHA1CRYPT_NUL_TERMINATED, SHA1CRYPT_AS_PARSE,
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_SCHEME,
         "not a $sha1$ setting or hash string: it does not start with "
         "$sha1$"},
        {"pass\0word", 9, SHA1CRYPT_AS_PASSWORD, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_NUL_BYTE, "the password holds a NUL byte"},
        {"", 0, SHA1CRYPT_AS_PASSWORD, SHA1CRYPT_OK, SHA1CRYPT_WHY_NONE, ""},
        {nullptr, 0, SHA1CRYPT_AS_STORED, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_NULL, "no hash string given (a null pointer)"},
        // __crypt_sha1 hashes an empty salt, and draws five-digit counts
        // for a bare one.
        {"", 0, SHA1CRYPT_AS_CRYPT, SHA1CRYPT_OK, SHA1CRYPT_WHY_NONE, ""},
        {"$sha1$12x$abc", SHA1CRYPT_NUL_TERMINATED, SHA1CRYPT_AS_CRYPT,
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_COUNT_END,
         "the count is not followed by '$'"},
        {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
         SHA1CRYPT_NUL_TERMINATED, SHA1CRYPT_AS_CRYPT, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_LENGTH,
         "a 57-byte salt with a 5-digit count makes a 98-byte hash string; "
         "at most 97"},
        {"$sha1$5$abc$x", SHA1CRYPT_NUL_TERMINATED, SHA1CRYPT_AS_STORED,
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_DIGEST_LENGTH,
         "the digest has 1 character, not 28"},
        {"x", 1, 99, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGUMENT,
         "an argument out of its range"},
    };
    for (const auto &c : cases) {
        int reason = -1;
        char why[SHA1CRYPT_WHY_SIZE];
        // With UINT32_MAX as the ceiling no 32-bit count lies above it, so these cases are decided
        // by the form of the string alone.
        EXPECT_EQ(sha1crypt_explain(c.s, c.len, c.as, UINT32_MAX, &reason,
                                    why, sizeof why),
                  c.status)
            << c.why;
        EXPECT_EQ(reason, c.reason);
        EXPECT_STREQ(why, c.why);
    }

    // __crypt_sha1 refuses what the reading as its setting refuses.
    EXPECT_EQ(__crypt_sha1("pw", std::string(57, 'b').c_str()), nullptr);
    // One character less than the refused salt fits exactly: 6 + 5 + 1 + 56 + 1 + 28 = 97.
    EXPECT_NE(__crypt_sha1("pw", std::string(56, 'b').c_str()), nullptr);

    // A salt beyond the 24680 characters that the parser scans.
    const std::string huge = "$sha1$5$" + std::string(24681, 'a');
    char why[SHA1CRYPT_WHY_SIZE];
    // The reason pointer may be null when only the status and the sentence are wanted.
    EXPECT_EQ(sha1crypt_explain(huge.c_str(), huge.size(), SHA1CRYPT_AS_PARSE,
                                0, nullptr, why, sizeof why),
              SHA1CRYPT_EINVAL);
    EXPECT_STREQ(why, "a salt of more than 24680 bytes");
    EXPECT_EQ(sha1crypt_parse(huge.c_str(), nullptr), SHA1CRYPT_EINVAL);

    // A small buffer gets the sentence cut short and terminated; none at
    // all is not written.
    char small[8];
    // The filler makes a write past the stated size visible.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(sha1crypt_explain("", 0, SHA1CRYPT_AS_STORED, 0, nullptr, small,
                                5),
              SHA1CRYPT_EINVAL);
    // A size of 5 holds four characters and the terminator, so "an e" is what remains of the
    // sentence.
    EXPECT_STREQ(small, "an e");
    // The first byte after the stated size, still the filler although the array itself is longer.
    EXPECT_EQ(small[5], 'x');
    EXPECT_EQ(sha1crypt_explain("", 0, SHA1CRYPT_AS_STORED, 0, nullptr,
                                nullptr, 0),
              SHA1CRYPT_EINVAL);
}

TEST(explain, every_status_has_a_kind)
{
    // The last two values, -99 and 2, are no statuses. They must still get a kind and a non-null
    // text, so that a caller can print whatever number it holds.
    const struct {
        int status;
        int kind;
    } cases[] = {
        {SHA1CRYPT_OK, SHA1CRYPT_KIND_OK},
        {SHA1CRYPT_MISMATCH, SHA1CRYPT_KIND_OK},
        {SHA1CRYPT_EINVAL, SHA1CRYPT_KIND_INPUT},
        {SHA1CRYPT_ERANGE, SHA1CRYPT_KIND_INTERNAL},
        {SHA1CRYPT_ERANDOM, SHA1CRYPT_KIND_SYSTEM},
        {SHA1CRYPT_ELIMIT, SHA1CRYPT_KIND_LIMIT},
        {SHA1CRYPT_ECANCELED, SHA1CRYPT_KIND_STOPPED},
        {-99, SHA1CRYPT_KIND_INTERNAL},
        {2, SHA1CRYPT_KIND_INTERNAL},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sha1crypt_status_kind(c.status), c.kind) << c.status;
        EXPECT_NE(sha1crypt_strerror(c.status), nullptr);
    }
    EXPECT_STREQ(sha1crypt_strerror(-99), "unknown status");
}

TEST(make_setting, refusals_in_words)
{
    // One more than a one-digit count allows: 6 + 1 + 1 + 61 + 1 + 28 = 98.
    const std::string s61(61, 'a');
    // A null salt asks for a drawn one of salt_len characters, while "" is a given salt that is
    // empty and refused as such.
    const struct {
        uint32_t count;
        unsigned flags;
        const char *salt;
        size_t salt_len;
        int reason;
        const char *why;
    } cases[] = {
        {3, 0, nullptr, 0, SHA1CRYPT_WHY_HINT,
         "a count hint of 1 to 3 leaves no room for a draw (the least is 4)"},
        {5, 2, nullptr, 0, SHA1CRYPT_WHY_ARGUMENT,
         "an argument out of its range"},
        {5, SHA1CRYPT_COUNT_EXACT, "", 0, SHA1CRYPT_WHY_SALT_EMPTY,
         "the salt is empty"},
        {5, SHA1CRYPT_COUNT_EXACT, "ab$c", 4, SHA1CRYPT_WHY_SALT_CHAR,
         "the salt holds a byte outside ./0-9A-Za-z"},
        {5, SHA1CRYPT_COUNT_EXACT, "ab\0c", 4, SHA1CRYPT_WHY_SALT_CHAR,
         "the salt holds a byte outside ./0-9A-Za-z"},
        {5, SHA1CRYPT_COUNT_EXACT, s61.c_str(), 61, SHA1CRYPT_WHY_LENGTH,
         "a 61-byte salt with a 1-digit count makes a 98-byte hash string; "
         "at most 97"},
        {4294967295u, 0, nullptr, 52, SHA1CRYPT_WHY_LENGTH,
         "a 52-byte salt with a 10-digit count makes a 98-byte hash string; "
         "at most 97"},
        {0, 0, nullptr, 55, SHA1CRYPT_WHY_LENGTH,
         "a 55-byte salt with a 7-digit count makes a 98-byte hash string; "
         "at most 97"},
    };
    for (const auto &c : cases) {
        char out[SHA1CRYPT_OUTPUT_SIZE];
        EXPECT_EQ(sha1crypt_make_setting(c.count, c.flags, c.salt, c.salt_len,
                                         out, sizeof out),
                  SHA1CRYPT_EINVAL)
            << c.why;
        // A refusal overwrites the buffer with "*0", so a caller that reads it anyway does not
        // find unset bytes.
        EXPECT_STREQ(out, "*0");
        int reason = -1;
        char why[SHA1CRYPT_WHY_SIZE];
        // Takes the same arguments as the maker and must refuse the same ones. It adds the reason
        // and the sentence, which the maker's status alone does not tell.
        EXPECT_EQ(sha1crypt_explain_setting(c.count, c.flags, c.salt,
                                            c.salt_len, &reason, why,
                                            sizeof why),
                  SHA1CRYPT_EINVAL);
        EXPECT_EQ(reason, c.reason);
        EXPECT_STREQ(why, c.why);
        try {
            // The given salt goes in with its length, or "ab\0c" would be cut to the valid "ab". A
            // null salt takes the overload that draws one.
            if (c.salt != nullptr)
                (void)sha1crypt::make_setting(
                    c.count, c.flags, std::string_view(c.salt, c.salt_len));
            else
                (void)sha1crypt::make_setting(c.count, c.flags, c.salt_len);
            ADD_FAILURE() << "no exception: " << c.why;
        } catch (const sha1crypt::error &e) {
            EXPECT_STREQ(e.what(), c.why);
        }
    }
}

TEST(make_setting, exact_counts_hints_and_salts)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    // With SHA1CRYPT_COUNT_EXACT the number is written as it is, even 0. Without the flag it is a
    // hint from which a count is drawn, and 0 stands for the default.
    const struct {
        uint32_t count;
        unsigned flags;
        const char *salt;
        const char *want;
    } given[] = {
        {0, SHA1CRYPT_COUNT_EXACT, "abc", "$sha1$0$abc$"},
        {7, SHA1CRYPT_COUNT_EXACT, "./09AZaz", "$sha1$7$./09AZaz$"},
        {4294967295u, SHA1CRYPT_COUNT_EXACT, "s", "$sha1$4294967295$s$"},
        {4, 0, "abc", "$sha1$4$abc$"}, // hint 4 can draw only 4
    };
    for (const auto &g : given) {
        ASSERT_EQ(sha1crypt_make_setting(g.count, g.flags, g.salt,
                                         std::strlen(g.salt), out, sizeof out),
                  SHA1CRYPT_OK);
        EXPECT_STREQ(out, g.want);
    }
    // The longest salt for a one-digit count: a 97-character hash string.
    const std::string s60(60, 'z');
    ASSERT_EQ(sha1crypt_make_setting(1, SHA1CRYPT_COUNT_EXACT, s60.c_str(), 60,
                                     out, sizeof out),
              SHA1CRYPT_OK);
    // 6 + 1 + 1 + 60 + 1 + 28 = 97, the greatest length allowed.
    EXPECT_EQ(sha1crypt_hash_length(1, 60), size_t(SHA1CRYPT_HASH_MAX));

    // A drawn salt of the asked length, of the alphabet; a drawn count at
    // most the hint and less than a quarter below it.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(sha1crypt_make_setting(1000, 0, nullptr, 12, out,
                                         sizeof out),
                  SHA1CRYPT_OK);
        sha1crypt_info info;
        ASSERT_EQ(sha1crypt_parse(out, &info), SHA1CRYPT_OK);
        // A quarter of 1000 is 250, and the draw takes off less than that, so 750 itself never
        // appears. The loop repeats because a single draw would say little about the range.
        EXPECT_GT(info.count, 750u);
        EXPECT_LE(info.count, 1000u);
        ASSERT_EQ(info.salt_len, 12u);
        // strspn gives the length of the leading run of alphabet characters, so 12 means that the
        // whole salt belongs to it.
        EXPECT_EQ(std::strspn(info.salt, SHA1CRYPT_ALPHABET), 12u);
    }
    EXPECT_EQ(sha1crypt::make_setting(123456, SHA1CRYPT_COUNT_EXACT, "ab"),
              "$sha1$123456$ab$");
    // The literal is the setting with its salt left out, 9 characters, to which the default salt
    // length is added.
    EXPECT_EQ(sha1crypt::make_setting(9, SHA1CRYPT_COUNT_EXACT).size(),
              std::strlen("$sha1$9$$") + SHA1CRYPT_SALT_DEFAULT);

    // Room for the setting with the hint's digits, or none.
    EXPECT_EQ(sha1crypt_make_setting(5, SHA1CRYPT_COUNT_EXACT, "abc", 3, out,
                                     std::strlen("$sha1$5$abc$")),
              SHA1CRYPT_ERANGE);
    // Without a buffer the answer is SHA1CRYPT_EINVAL. The call before had a buffer of 12 bytes,
    // room for the 12 characters but not for the terminator, and got SHA1CRYPT_ERANGE.
    EXPECT_EQ(sha1crypt_make_setting(5, 0, "abc", 3, nullptr, 0),
              SHA1CRYPT_EINVAL);
}

// Progress callback that counts its calls in the int behind arg. It returns 0, and the hash then
// runs to its end.
int count_calls(void *arg) noexcept
{
    ++*static_cast<int *>(arg);
    return 0;
}

// The ceiling refuses before any hashing: the progress callback, called
// once before the chain starts, is never reached.
TEST(hash_max, refuses_above_the_ceiling_before_hashing)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    // Shared by the refused and the accepted call below: it must still be 0 after the first and
    // exactly 1 after the second.
    int calls = 0;
    EXPECT_EQ(sha1crypt_hash_max("pw", "$sha1$1001$abc$", out, sizeof out,
                                 1000, count_calls, &calls),
              SHA1CRYPT_ELIMIT);
    EXPECT_STREQ(out, "*0");
    EXPECT_EQ(calls, 0);
    // A bare salt is judged by the highest count drawn for it.
    EXPECT_EQ(sha1crypt_hash_max("pw", "abc", out, sizeof out,
                                 SHA1CRYPT_COUNT_DEFAULT - 1, nullptr,
                                 nullptr),
              SHA1CRYPT_ELIMIT);
    // A count equal to the ceiling is accepted.
    EXPECT_EQ(sha1crypt_hash_max("pw", "$sha1$1000$abc$", out, sizeof out,
                                 1000, count_calls, &calls),
              SHA1CRYPT_OK);
    EXPECT_EQ(calls, 1);
    char plain[SHA1CRYPT_OUTPUT_SIZE];
    ASSERT_EQ(sha1crypt_hash_r("pw", "$sha1$1000$abc$", plain, sizeof plain),
              SHA1CRYPT_OK);
    // The ceiling and the callback decide whether hashing happens, not what comes out: the string
    // equals that of the plain call.
    EXPECT_STREQ(out, plain);
}

TEST(constants, agree_with_the_calls)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    ASSERT_EQ(sha1crypt_hash_r("pw", "$sha1$5$abc$", out, sizeof out),
              SHA1CRYPT_OK);
    EXPECT_EQ(std::strncmp(out, SHA1CRYPT_PREFIX, SHA1CRYPT_PREFIX_LEN), 0);
    EXPECT_EQ(std::strlen(out), std::strlen("$sha1$5$abc$") +
                                    SHA1CRYPT_DIGEST_CHARS);
    EXPECT_EQ(std::strspn(out + std::strlen("$sha1$5$abc$"),
                          SHA1CRYPT_ALPHABET),
              size_t(SHA1CRYPT_DIGEST_CHARS));
    EXPECT_EQ(std::strlen(SHA1CRYPT_ALPHABET), 64u);
    EXPECT_GE(sha1crypt_batch_width(), 1u);

    // The array has 7 bytes with its terminator. sizeof passes all of them, and the loop looks at
    // each.
    char pw[] = "secret";
    sha1crypt_wipe(pw, sizeof pw);
    for (char c : pw)
        EXPECT_EQ(c, '\0');
    // A null pointer with length 0 has to be accepted and do nothing.
    sha1crypt_wipe(nullptr, 0);
}

// The statuses and reasons as the public header defines them, read from
// the header itself, so that one added there alone is seen here.
std::vector<std::pair<std::string, long>> header_defines(const char *pattern)
{
    std::ifstream in(SHA1CRYPT_PUBLIC_HEADER);
    // An EXPECT and not an ASSERT, which cannot be used in a function that returns a value. If the
    // header cannot be opened the list comes back empty, and the callers' size checks fail too.
    EXPECT_TRUE(in) << SHA1CRYPT_PUBLIC_HEADER;
    const std::regex define(pattern);
    std::vector<std::pair<std::string, long>> found;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, define))
            found.emplace_back(m[1], std::stol(m[2]));
    }
    return found;
}

TEST(header, every_status_has_a_row_a_word_and_a_kind)
{
    // Matches the status names only, with the number bare or in parentheses as negative ones may
    // be written. SHA1CRYPT_STATUS_FIRST and SHA1CRYPT_STATUS_LAST do not fit the pattern and are
    // not counted as statuses.
    const auto statuses = header_defines(
        R"(^#define (SHA1CRYPT_(?:OK|MISMATCH|E[A-Z]+)) +\(?(-?[0-9]+)\)?)");
    // Stops here if the header was not read or its defines changed shape, before the loop runs
    // over too short a list.
    ASSERT_GE(statuses.size(), 7u);
    // The text for a value just past the last status. A status that gets the same text is missing
    // from the library's own table.
    const std::string unknown = sha1crypt_strerror(SHA1CRYPT_STATUS_LAST + 1);
    std::set<long> values;
    std::set<std::string> words;
    for (const auto &[name, value] : statuses) {
        EXPECT_GE(value, SHA1CRYPT_STATUS_FIRST) << name;
        EXPECT_LE(value, SHA1CRYPT_STATUS_LAST) << name;
        // insert reports false in second when the value is already there, so two names for one
        // number are caught.
        EXPECT_TRUE(values.insert(value).second) << name << " repeats";
        const int s = int(value);
        EXPECT_NE(sha1crypt_strerror(s), unknown) << name << " has no row";
        words.insert(sha1crypt_strerror(s));
        const int kind = sha1crypt_status_kind(s);
        EXPECT_GE(kind, SHA1CRYPT_KIND_OK) << name;
        EXPECT_LE(kind, SHA1CRYPT_KIND_INTERNAL) << name;
        // Only the caller's own fault is internal: a status it can meet
        // in use has a kind of its own.
        if (s != SHA1CRYPT_ERANGE) {
            EXPECT_NE(kind, SHA1CRYPT_KIND_INTERNAL) << name;
        }
    }
    EXPECT_EQ(words.size(), statuses.size()); // each its own words
    // No gaps: every value from the first to the last is a status.
    EXPECT_EQ(values.size(),
              size_t(SHA1CRYPT_STATUS_LAST - SHA1CRYPT_STATUS_FIRST + 1));
}

TEST(header, reasons_run_from_none_to_the_last)
{
    // SHA1CRYPT_WHY_SIZE is a buffer size and is kept out by the lookahead. SHA1CRYPT_WHY_LAST is
    // not: written as a plain number it would match and be reported as a repeat of the last
    // reason.
    const auto reasons =
        header_defines(R"(^#define (SHA1CRYPT_WHY_(?!SIZE)[A-Z_]+) +([0-9]+))");
    std::set<long> values;
    for (const auto &[name, value] : reasons) {
        EXPECT_LE(value, SHA1CRYPT_WHY_LAST) << name;
        EXPECT_TRUE(values.insert(value).second) << name << " repeats";
    }
    // The pattern admits no minus sign, and the loop has shown the values to be distinct and at
    // most SHA1CRYPT_WHY_LAST. If there are SHA1CRYPT_WHY_LAST + 1 of them, they are therefore 0
    // to the last without a gap.
    EXPECT_EQ(values.size(), size_t(SHA1CRYPT_WHY_LAST + 1));
}

} // namespace
