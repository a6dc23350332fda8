// SPDX-License-Identifier: MIT
// One verdict per call: the _ex calls, inspect and the per-item batches
// fill a result with the status, its kind, the reason, the sentence and
// what they read, and the options carry the ceiling, the flags, the
// progress callback and a new setting's count and salt.

#include <gtest/gtest.h>

#include <sha1crypt.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// "password" under $sha1$24680$abcd$, computed independently (Python's
// hmac module).
const std::string stored = "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";

// SHA1CRYPT_OPTIONS_INIT is used here to initialise a declared struct. Wrapping it in a function
// gives a value, so a test can go back to the defaults with a plain assignment after it has
// changed a field.
sha1crypt_options options()
{
    sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
    return o;
}

// Passes both lengths explicitly, so a NUL byte inside the password or the hash string reaches the
// library instead of cutting the string short. A null opt stands for the default options. The
// result is not initialised here, so what the tests read from it has to come from the call, and
// the return code must agree with the status stored in it.
sha1crypt_result verify(const std::string &pw, const std::string &s,
                        const sha1crypt_options *opt = nullptr)
{
    sha1crypt_result r;
    const int rc = sha1crypt_verify_ex(pw.c_str(), pw.size(), s.c_str(),
                                       s.size(), opt, &r);
    EXPECT_EQ(rc, r.status);
    return r;
}

TEST(verify_ex, match_mismatch_and_what_was_read)
{
    sha1crypt_result r = verify("password", stored);
    EXPECT_EQ(r.status, SHA1CRYPT_OK);
    EXPECT_EQ(r.kind, SHA1CRYPT_KIND_OK);
    EXPECT_EQ(r.reason, SHA1CRYPT_WHY_NONE);
    EXPECT_STREQ(r.why, "");
    EXPECT_EQ(r.count, 24680u);
    // The salt is reported as a position in the caller's own string. In stored, "$sha1$" and
    // "24680$" take 6 characters each, so the salt starts at offset 12 and runs for 4.
    EXPECT_EQ(stored.substr(r.salt_offset, r.salt_len), "abcd");

    // A wrong password is an answer, not an error: the status changes to a mismatch while the kind
    // stays OK and no reason is given.
    r = verify("passwore", stored);
    EXPECT_EQ(r.status, SHA1CRYPT_MISMATCH);
    EXPECT_EQ(r.kind, SHA1CRYPT_KIND_OK);
    EXPECT_EQ(r.reason, SHA1CRYPT_WHY_NONE);
}

TEST(verify_ex, refusals_carry_their_reason_and_sentence)
{
    // One refusal per row. A null why means that only the reason code is compared with the table;
    // the sentence is still compared with sha1crypt_explain below. Strings that hold a NUL are
    // built with an explicit length, since the literal alone would end at the NUL.
    struct row {
        std::string pw, s;
        int status, reason;
        const char *why;
    } rows[] = {
        {"password", "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS!",
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_DIGEST_CHAR,
         "the digest has a character outside ./0-9A-Za-z"},
        {"password", "$sha1$$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC",
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_COUNT_EMPTY, nullptr},
        {std::string("pass\0word", 9), stored, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_NUL_BYTE, "the password holds a NUL byte"},
        {"password", std::string("$sha1$5$ab\0", 11), SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_NUL_BYTE, "the hash string holds a NUL byte"},
        {"password", "$sha1$200000000$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC",
         SHA1CRYPT_ELIMIT, SHA1CRYPT_WHY_CEILING,
         "the count 200000000 is above the ceiling of 100000000"},
    };
    for (const row &t : rows) {
        const sha1crypt_result r = verify(t.pw, t.s);
        EXPECT_EQ(r.status, t.status) << t.s;
        // The kind is derived from the status, so the table has no column for it.
        EXPECT_EQ(r.kind, sha1crypt_status_kind(t.status)) << t.s;
        EXPECT_EQ(r.reason, t.reason) << t.s;
        if (t.why != nullptr) {
            EXPECT_STREQ(r.why, t.why) << t.s;
        }
        // The sentence is the one sha1crypt_explain gives.
        if (t.reason != SHA1CRYPT_WHY_NUL_BYTE || t.s != stored) {
            // The row with the NUL in the password is left out: sha1crypt_explain is given the
            // hash string alone, and in that row the string is the valid one. The row with the NUL
            // in the hash string stays in, because there the fault can be seen from the string.
            char why[SHA1CRYPT_WHY_SIZE];
            int reason = -1;
            (void)sha1crypt_explain(t.s.c_str(), t.s.size(),
                                    SHA1CRYPT_AS_STORED,
                                    SHA1CRYPT_VERIFY_MAX_DEFAULT, &reason,
                                    why, sizeof why);
            EXPECT_EQ(reason, t.reason) << t.s;
            EXPECT_STREQ(why, r.why) << t.s;
        }
    }
}

TEST(verify_ex, the_ceiling_convention)
{
    // The smallest count that the default refuses: with a ceiling of 100000000 this string says
    // 100000001.
    const std::string big = "$sha1$" +
                            std::to_string(SHA1CRYPT_VERIFY_MAX_DEFAULT + 1) +
                            "$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";
    // The default, with null options and with SHA1CRYPT_OPTIONS_INIT.
    sha1crypt_options o = options();
    EXPECT_EQ(verify("password", big).status, SHA1CRYPT_ELIMIT);
    EXPECT_EQ(verify("password", big, &o).status, SHA1CRYPT_ELIMIT);
    // The ceiling that was applied is reported with the refusal, so a caller who set none can
    // still tell which limit was hit.
    EXPECT_EQ(verify("password", big, &o).ceiling,
              SHA1CRYPT_VERIFY_MAX_DEFAULT);
    // A ceiling of 0 allows the count 0 only.
    o.max_count = 0;
    // The digest was made with the count 24680, so a match is not expected here, but either
    // verdict will do: both show that the count 0 passed the ceiling and was hashed.
    const sha1crypt_result zero = verify(
        "password", "$sha1$0$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC", &o);
    EXPECT_TRUE(zero.status == SHA1CRYPT_OK ||
                zero.status == SHA1CRYPT_MISMATCH);
    // One above the ceiling of 0 is refused, which shows that 0 is a real limit and does not mean
    // "no limit".
    EXPECT_EQ(verify("password", "$sha1$1$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC",
                     &o)
                  .status,
              SHA1CRYPT_ELIMIT);
    // No ceiling: the count above the default is hashed. Stopped by the
    // callback at once, so that the test does not hash 10^8 times.
    o.max_count = SHA1CRYPT_NO_CEILING;
    // A lambda without captures converts to the plain function pointer that the C struct holds. A
    // nonzero return asks the library to stop.
    o.progress = [](void *) { return 1; };
    const sha1crypt_result stopped = verify("password", big, &o);
    // Getting as far as the callback proves that the ceiling was lifted. A stopped call has a
    // status, kind and reason of its own, so it cannot be taken for a mismatch.
    EXPECT_EQ(stopped.status, SHA1CRYPT_ECANCELED);
    EXPECT_EQ(stopped.kind, SHA1CRYPT_KIND_STOPPED);
    EXPECT_EQ(stopped.reason, SHA1CRYPT_WHY_STOPPED);
}

TEST(options, size_and_flags_are_checked)
{
    sha1crypt_options o = options();
    // The struct carries its own size, and one byte less than the size known here is refused.
    o.size = sizeof o - 1;
    EXPECT_EQ(verify("password", stored, &o).reason, SHA1CRYPT_WHY_ARGUMENT);
    o = options();
    o.flags = 0x80u;
    EXPECT_EQ(verify("password", stored, &o).reason, SHA1CRYPT_WHY_ARGUMENT);
    // A later version's larger struct: zero bytes past this one's are
    // fine, others refused.
    struct {
        // The options must be the first member: the library gets a pointer to them and reaches the
        // later bytes by going past their end, as far as size allows.
        sha1crypt_options o;
        unsigned char later[8];
    } grown{};
    grown.o = options();
    // Set after the assignment above, which brings in the size of the plain struct. Without this
    // line the extra bytes would not be counted as part of the options.
    grown.o.size = sizeof grown;
    EXPECT_EQ(verify("password", stored, &grown.o).status, SHA1CRYPT_OK);
    grown.later[3] = 1;
    EXPECT_EQ(verify("password", stored, &grown.o).reason,
              SHA1CRYPT_WHY_ARGUMENT);
}

TEST(hash_ex, under_a_setting_and_a_new_one)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result r;
    const char *setting = "$sha1$24680$abcd$";
    // SHA1CRYPT_NUL_TERMINATED in place of a length lets the library find the end of the string
    // itself.
    ASSERT_EQ(sha1crypt_hash_ex("password", SHA1CRYPT_NUL_TERMINATED, setting,
                                SHA1CRYPT_NUL_TERMINATED, out, sizeof out,
                                nullptr, &r),
              SHA1CRYPT_OK);
    EXPECT_EQ(out, stored);
    EXPECT_EQ(r.count, 24680u);
    // For a hash the offset is applied to the output, not to the setting that was passed in. That
    // matters when there is no setting, as in the calls below.
    EXPECT_EQ(std::string(out + r.salt_offset, r.salt_len), "abcd");

    // A new setting from the options: an exact count, a given salt.
    sha1crypt_options o = options();
    o.count = 24680;
    // Without this flag the count is the upper end of a random draw. With it and a given salt
    // nothing is left to chance, so the result can be compared with the known answer.
    o.flags = SHA1CRYPT_COUNT_EXACT;
    o.salt = "abcd";
    o.salt_len = 4;
    // A null setting of length 0 asks for a new one, built from the options.
    ASSERT_EQ(sha1crypt_hash_ex("password", 8, nullptr, 0, out, sizeof out,
                                &o, &r),
              SHA1CRYPT_OK);
    EXPECT_EQ(out, stored);
    // A drawn count and salt, the default's.
    ASSERT_EQ(sha1crypt_hash_ex("password", 8, nullptr, 0, out, sizeof out,
                                nullptr, &r),
              SHA1CRYPT_OK);
    // The count and salt differ from run to run, so only their bounds can be checked. The
    // verification below then shows that the output holds all that is needed to repeat the hash.
    EXPECT_GE(r.count, SHA1CRYPT_COUNT_DEFAULT_MIN);
    EXPECT_LE(r.count, SHA1CRYPT_COUNT_DEFAULT);
    EXPECT_EQ(r.salt_len, size_t(SHA1CRYPT_SALT_DEFAULT));
    EXPECT_EQ(sha1crypt_verify("password", out), SHA1CRYPT_OK);
}

TEST(hash_ex, refusals_and_the_ceiling_under_a_setting)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result r;
    const std::string above =
        "$sha1$" + std::to_string(SHA1CRYPT_VERIFY_MAX_DEFAULT + 1) + "$ab$";
    EXPECT_EQ(sha1crypt_hash_ex("pw", 2, above.c_str(), above.size(), out,
                                sizeof out, nullptr, &r),
              SHA1CRYPT_ELIMIT);
    EXPECT_EQ(r.reason, SHA1CRYPT_WHY_CEILING);
    // A refused call still leaves a string in the output: "*0", the usual crypt failure token,
    // which is not a valid hash.
    EXPECT_STREQ(out, "*0");
    // A bare salt, and one refused where a setting is due.
    EXPECT_EQ(sha1crypt_hash_ex("pw", 2, "abcd", 4, out, sizeof out, nullptr,
                                &r),
              SHA1CRYPT_OK);
    sha1crypt_options o = options();
    // The flag demands a full setting. The bare salt "abcd", accepted just above without it, is
    // refused further down with a reason of its own.
    o.flags = SHA1CRYPT_SETTING_PREFIXED;
    EXPECT_EQ(sha1crypt_hash_ex("pw", 2, " $sha1$5$ab", 11, out, sizeof out,
                                &o, &r),
              SHA1CRYPT_EINVAL);
    EXPECT_EQ(r.reason, SHA1CRYPT_WHY_SCHEME);
    EXPECT_NE(std::strstr(r.why, "blank"), nullptr) << r.why;
    // It starts with a blank, not with '$': the sentence must not say so.
    EXPECT_EQ(std::strstr(r.why, "starts with '$'"), nullptr) << r.why;
    EXPECT_EQ(sha1crypt_hash_ex("pw", 2, "abcd", 4, out, sizeof out, &o, &r),
              SHA1CRYPT_EINVAL);
    EXPECT_EQ(r.reason, SHA1CRYPT_WHY_BARE);
    // The output's size.
    char small[20];
    EXPECT_EQ(sha1crypt_hash_ex("pw", 2, "$sha1$5$ab$", 11, small,
                                sizeof small, nullptr, &r),
              SHA1CRYPT_ERANGE);
    EXPECT_EQ(r.reason, SHA1CRYPT_WHY_OUTPUT);
    // The length is the room needed, including the final NUL. The 36 are "$sha1$", two more '$'
    // and 28 digest characters; then come 1 digit of count, 2 characters of salt and the NUL, 40
    // in all, where the buffer has 20.
    EXPECT_EQ(r.length, size_t(36 + 1 + 2 + 1));
}

TEST(inspect, rehash_reasons_as_flags)
{
    // The first three rows sit on the boundary: a count or salt length equal to the minimum raises
    // nothing, and a minimum one higher raises exactly one flag. The long string has minimums of
    // 1, so that its length is the only thing reported.
    struct row {
        std::string s;
        uint32_t min_count;
        size_t min_salt;
        int status;
        unsigned flags;
    } rows[] = {
        {stored, 24680, 4, SHA1CRYPT_OK, 0},
        {stored, 24681, 4, SHA1CRYPT_OK, SHA1CRYPT_REHASH_COUNT_LOW},
        {stored, 24680, 5, SHA1CRYPT_OK, SHA1CRYPT_REHASH_SALT_SHORT},
        {"$sha1$10$" + std::string(60, 's') + "$" + std::string(28, 'A'), 1,
         1, SHA1CRYPT_OK, SHA1CRYPT_REHASH_TOO_LONG},
        {"$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS!", 0, 0,
         SHA1CRYPT_EINVAL, 0},
    };
    for (const row &t : rows) {
        sha1crypt_result r;
        // Starts at a value no row expects, so the last row also proves that the flags are cleared
        // when the string is refused.
        unsigned flags = 99;
        EXPECT_EQ(sha1crypt_inspect(t.s.c_str(), t.s.size(), t.min_count,
                                    t.min_salt, &r, &flags),
                  t.status)
            << t.s;
        EXPECT_EQ(flags, t.flags) << t.s;
        // The older call folds both answers into one int: the error status if the string is
        // refused, else 1 if there is a flag and 0 if not. For stored with a minimum of 24681 that
        // is 1.
        EXPECT_EQ(sha1crypt_needs_rehash(t.s.c_str(), t.min_count,
                                         t.min_salt),
                  t.status != SHA1CRYPT_OK ? t.status : t.flags != 0 ? 1 : 0)
            << t.s;
    }
}

TEST(batch_ex, every_item_answered)
{
    // The valid pair comes first and again last, after the refused ones, so a refusal that ended
    // the batch early would show.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"password", stored},
        {"wrong", stored},
        {"password", "$sha1$024680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC"},
        {"password", "$sha1$200000000$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC"},
        {"password", "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS!"},
        {std::string("pa\0ss", 5), stored},
        {"password", stored},
    };
    // This array and the next follow pairs by index, so a pair added or moved above needs the same
    // change in both.
    const int status[] = {SHA1CRYPT_OK,     SHA1CRYPT_MISMATCH,
                          SHA1CRYPT_EINVAL, SHA1CRYPT_ELIMIT,
                          SHA1CRYPT_EINVAL, SHA1CRYPT_EINVAL,
                          SHA1CRYPT_OK};
    const int reason[] = {SHA1CRYPT_WHY_NONE,       SHA1CRYPT_WHY_NONE,
                          SHA1CRYPT_WHY_COUNT_ZEROS, SHA1CRYPT_WHY_CEILING,
                          SHA1CRYPT_WHY_DIGEST_CHAR, SHA1CRYPT_WHY_NUL_BYTE,
                          SHA1CRYPT_WHY_NONE};
    std::vector<sha1crypt_result> results(pairs.size());
    // The items hold plain pointers into pairs and results, so neither vector may be resized from
    // here until the last check.
    std::vector<sha1crypt_verify_item> items(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        items[i] = {pairs[i].first.c_str(),  pairs[i].first.size(),
                    pairs[i].second.c_str(), pairs[i].second.size(),
                    &results[i],             -99,
                    -99};
    // The return value says only that the batch ran. It is OK although four of the items are
    // refused and one is a mismatch; each verdict is in its item.
    ASSERT_EQ(sha1crypt_verify_batch_ex(items.data(), items.size(), nullptr),
              SHA1CRYPT_OK);
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(items[i].status, status[i]) << i;
        EXPECT_EQ(items[i].reason, reason[i]) << i;
        EXPECT_EQ(results[i].status, status[i]) << i;
        EXPECT_EQ(results[i].reason, reason[i]) << i;
        // The single call's verdict, word for word.
        const sha1crypt_result one = verify(pairs[i].first, pairs[i].second);
        EXPECT_STREQ(results[i].why, one.why) << i;
        EXPECT_EQ(results[i].count, one.count) << i;
    }
}

TEST(batch_ex, hash_items_with_and_without_settings)
{
    char outs[3][SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result res[3];
    // Three cases in one batch: a full setting, none at all, and one of another scheme. The
    // lengths are written by hand and must match the literals, 17 and 5 characters.
    sha1crypt_hash_item items[3] = {
        {"password", 8, "$sha1$24680$abcd$", 17, outs[0], sizeof outs[0],
         &res[0], 0, 0},
        {"password", 8, nullptr, 0, outs[1], sizeof outs[1], &res[1], 0, 0},
        {"password", 8, "$5$x$", 5, outs[2], sizeof outs[2], &res[2], 0, 0},
    };
    sha1crypt_options o = options();
    // This reaches only the item without a setting. The first item keeps the 24680 of its own
    // setting, as the comparison with stored shows.
    o.count = 1000;
    ASSERT_EQ(sha1crypt_hash_batch_ex(items, 3, &o), SHA1CRYPT_OK);
    EXPECT_EQ(items[0].status, SHA1CRYPT_OK);
    EXPECT_EQ(outs[0], stored);
    EXPECT_EQ(items[1].status, SHA1CRYPT_OK);
    EXPECT_GT(res[1].count, 750u);
    EXPECT_LE(res[1].count, 1000u);
    EXPECT_EQ(sha1crypt_verify("password", outs[1]), SHA1CRYPT_OK);
    EXPECT_EQ(items[2].status, SHA1CRYPT_EINVAL);
    EXPECT_EQ(items[2].reason, SHA1CRYPT_WHY_SCHEME);
    // The refused item gets the failure token in its own buffer, and the other two outputs are
    // left as they should be.
    EXPECT_STREQ(outs[2], "*0");
}

} // namespace

namespace {

TEST(count_range, the_draws_range_from_the_library)
{
    uint32_t lo = 0, hi = 0;
    // Without flags a count of 0 selects the default range. With the exact flag, further down, 0
    // is taken literally and both ends are 0.
    ASSERT_EQ(sha1crypt_count_range(0, 0, &lo, &hi), SHA1CRYPT_OK);
    EXPECT_EQ(lo, SHA1CRYPT_COUNT_DEFAULT_MIN);
    EXPECT_EQ(hi, SHA1CRYPT_COUNT_DEFAULT);
    ASSERT_EQ(sha1crypt_count_range(1000, 0, &lo, &hi), SHA1CRYPT_OK);
    EXPECT_EQ(lo, 751u); // less than a quarter below 1000
    EXPECT_EQ(hi, 1000u);
    ASSERT_EQ(sha1crypt_count_range(0, SHA1CRYPT_COUNT_EXACT, &lo, &hi),
              SHA1CRYPT_OK);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(sha1crypt_count_range(3, 0, &lo, &hi), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_count_range(5, 8, &lo, &hi), SHA1CRYPT_EINVAL);
    // Every count drawn lies in the range.
    for (int i = 0; i < 200; ++i) {
        char out[SHA1CRYPT_OUTPUT_SIZE];
        sha1crypt_info in;
        // Asks for a count of 8 and a salt of 1 character. A quarter of 8 is 2 and the draw stays
        // less than that below 8, so only 7 and 8 are possible. The setting is then parsed to read
        // the count back.
        ASSERT_EQ(sha1crypt_gensalt(8, 1, out, sizeof out), SHA1CRYPT_OK);
        ASSERT_EQ(sha1crypt_parse(out, &in), SHA1CRYPT_OK);
        EXPECT_GE(in.count, 7u);
        EXPECT_LE(in.count, 8u);
    }
}

} // namespace

namespace {

TEST(noun, one_table_for_every_interface)
{
    EXPECT_STREQ(sha1crypt_noun(SHA1CRYPT_AS_SETTING), "setting");
    EXPECT_STREQ(sha1crypt_noun(SHA1CRYPT_AS_STORED), "hash string");
    EXPECT_STREQ(sha1crypt_noun(SHA1CRYPT_AS_PASSWORD), "password");
    // A value that names none of the three roles falls back to a neutral word and not to a null
    // pointer, so the result can go straight into a sentence.
    EXPECT_STREQ(sha1crypt_noun(0), "string");
    // The sentences use it.
    char why[SHA1CRYPT_WHY_SIZE];
    (void)sha1crypt_explain("x", 2, SHA1CRYPT_AS_STORED, 0, nullptr, why,
                            sizeof why);
    EXPECT_NE(std::strstr(why, sha1crypt_noun(SHA1CRYPT_AS_STORED)), nullptr);
}

} // namespace
