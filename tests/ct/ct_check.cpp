// SPDX-License-Identifier: MIT
// Constant-time check in the manner of ctgrind: secret bytes are marked as
// undefined for Valgrind's memcheck, which then reports every conditional
// jump and every memory address that depends on them. A hash or a verify
// that raises no report branches and indexes on public data only: the
// password's length, the count and the salt. Results are marked defined
// again only where the caller would read them anyway (the status, the
// hash string once it is complete).
//
// Outside Valgrind the client requests do nothing and the tests skip.
// Valgrind 3.19 neither decodes the SHA-NI instructions nor reports them in
// CPUID, so under it sha1_available() is the portable path alone; paths it
// can run are checked as they come.

#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <sha1crypt.h>

#include <cstring>
#include <random>
#include <string>

#include "crypt.h"
#include "sha1.h"

using namespace sha1crypt::detail;

namespace {

void mark_secret(const void *p, size_t n)
{
    (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}

void mark_public(const void *p, size_t n)
{
    (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
}

unsigned reports()
{
    return VALGRIND_COUNT_ERRORS;
}

struct forced_impl {
    explicit forced_impl(const sha1_impl *impl) { sha1_force(impl); }
    ~forced_impl() { sha1_force(nullptr); }
};

std::string random_password(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string pw(n, '\0');
    for (auto &c : pw)
        c = char(1 + gen() % 255); // no NUL: the C API takes strings
    return pw;
}

class ct : public testing::Test {
protected:
    void SetUp() override
    {
        if (!RUNNING_ON_VALGRIND)
            GTEST_SKIP() << "not under valgrind, whose reports this check reads: "
                            "run it as `valgrind ct_check` (ctest does)";
        before_ = reports();
    }
    unsigned new_reports() const { return reports() - before_; }

private:
    unsigned before_ = 0;
};

// The check sees a leak when there is one: an early-exit comparison and a
// table lookup on marked bytes are reported. (Their reports appear in the
// log above the test result; they are expected.)
TEST_F(ct, control_detects_branch_and_index)
{
    char a[16], b[16];
    std::memset(a, 'x', sizeof a);
    std::memset(b, 'x', sizeof b);
    mark_secret(a, sizeof a);
    volatile int unequal = 0;
    for (size_t i = 0; i < sizeof a; ++i)
        if (a[i] != b[i]) {
            unequal = 1;
            break;
        }
    const unsigned after_branch = new_reports();
    EXPECT_GE(after_branch, 1u);

    static const char table[256] = {1};
    volatile char v = table[static_cast<unsigned char>(a[3])];
    EXPECT_GT(new_reports(), after_branch);
    (void)unequal;
    (void)v;
}

// The HMAC chain and the encoding of its digest into the hash string, on
// every SHA-1 implementation: keys shorter than a block, of one block, and
// longer (hashed first).
TEST_F(ct, hmac_chain_and_encoding)
{
    const char salt[] = "NaCl/.zz";
    for (const sha1_impl *impl : sha1_available()) {
        forced_impl f(impl);
        for (size_t pl : {0, 1, 19, 55, 64, 65, 200}) {
            const std::string pw = random_password(pl, unsigned(pl));
            char out[SHA1CRYPT_OUTPUT_SIZE];
            uint8_t md[20];
            mark_secret(pw.data(), pw.size());
            write_hash(pw.data(), pw.size(), 5, salt, sizeof salt - 1, out,
                       md);
            mark_public(out, sizeof out);
            mark_public(pw.data(), pw.size());
            EXPECT_EQ(std::strlen(out), hash_length(5, sizeof salt - 1));
            EXPECT_EQ(new_reports(), 0u) << impl->name << ", " << pl;
        }
    }
}

// sha1crypt_verify with the password marked, matching and not: the
// recomputed digest depends on it, so a comparison that branched on the
// recomputed string, or a length taken from it, would be reported.
TEST_F(ct, verify_on_secret_password)
{
    for (const sha1_impl *impl : sha1_available()) {
        forced_impl f(impl);
        for (size_t pl : {8, 80}) {
            const std::string pw = random_password(pl, unsigned(pl) + 7);
            char stored[SHA1CRYPT_OUTPUT_SIZE];
            ASSERT_EQ(sha1crypt_hash_r(pw.c_str(), "$sha1$4$saltsalt$",
                                       stored, sizeof stored),
                      SHA1CRYPT_OK);
            std::string wrong = pw;
            wrong[pl / 2] ^= 1;
            const unsigned start = new_reports();

            mark_secret(pw.data(), pw.size());
            mark_secret(wrong.data(), wrong.size());
            int ok = sha1crypt_verify(pw.c_str(), stored);
            int bad = sha1crypt_verify(wrong.c_str(), stored);
            mark_public(&ok, sizeof ok);
            mark_public(&bad, sizeof bad);
            EXPECT_EQ(ok, SHA1CRYPT_OK);
            EXPECT_EQ(bad, SHA1CRYPT_MISMATCH);
            EXPECT_EQ(new_reports() - start, 0u) << impl->name << ", " << pl;
        }
    }
}

// Whole sha1crypt_verify and sha1crypt_verify_max calls with the stored
// string's 28 digest characters marked, and the password too: matching, not
// matching (a wrong password, a flipped digest character) and a digest
// character outside the alphabet, which must give SHA1CRYPT_EINVAL without
// a branch on the digest. Taking the string apart, the alphabet test, the
// recomputation and the comparison are all covered; only the status is
// read.
TEST_F(ct, verify_on_secret_stored_digest)
{
    for (const sha1_impl *impl : sha1_available()) {
        forced_impl f(impl);
        const std::string pw = random_password(12, 99);
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_hash_r(pw.c_str(), "$sha1$6$NaCl.salt$", out,
                                   sizeof out),
                  SHA1CRYPT_OK);
        const std::string good = out;
        const size_t digest_at = good.size() - digest_chars;
        std::string flipped = good, outside = good;
        flipped[digest_at + 20] = flipped[digest_at + 20] == 'a' ? 'b' : 'a';
        outside[digest_at + 27] = '!';
        std::string wrong_pw = pw;
        wrong_pw[0] ^= 1;
        struct {
            const std::string &pw, &stored;
            int want;
        } const cases[] = {
            {pw, good, SHA1CRYPT_OK},
            {wrong_pw, good, SHA1CRYPT_MISMATCH},
            {pw, flipped, SHA1CRYPT_MISMATCH},
            {pw, outside, SHA1CRYPT_EINVAL},
        };
        for (const auto &c : cases) {
            std::string p = c.pw, s = c.stored;
            const unsigned start = new_reports();
            mark_secret(p.data(), p.size());
            mark_secret(s.data() + digest_at, digest_chars);
            int plain = sha1crypt_verify(p.c_str(), s.c_str());
            int capped = sha1crypt_verify_max(p.c_str(), s.c_str(), 6);
            mark_public(&plain, sizeof plain);
            mark_public(&capped, sizeof capped);
            mark_public(p.data(), p.size());
            mark_public(s.data(), s.size());
            EXPECT_EQ(plain, c.want) << s;
            EXPECT_EQ(capped, c.want) << s;
            EXPECT_EQ(new_reports() - start, 0u) << impl->name << ", " << s;
        }
    }
}

// The batch calls with every password and every stored digest marked:
// lanes started, advanced, finished and refilled, and the comparisons and
// alphabet tests of verify jobs, on public data only (the counts decide
// when a lane ends).
TEST_F(ct, batches_on_secret_passwords)
{
    constexpr int n = 9;
    for (const sha1_impl *impl : sha1_available()) {
        forced_impl f(impl);
        std::string pws[n], settings[n];
        char stored[n][SHA1CRYPT_OUTPUT_SIZE], out[n][SHA1CRYPT_OUTPUT_SIZE];
        sha1crypt_hash_job hjobs[n];
        sha1crypt_verify_job vjobs[n];
        for (int j = 0; j < n; ++j) {
            pws[j] = random_password(size_t(5 + 9 * j), unsigned(j) + 100);
            settings[j] = "$sha1$" + std::to_string(j % 4 * 3) + "$salt" +
                          std::to_string(j) + "$";
            ASSERT_EQ(sha1crypt_hash_r(pws[j].c_str(), settings[j].c_str(),
                                       stored[j], sizeof stored[j]),
                      SHA1CRYPT_OK);
        }
        // Every third candidate is wrong in one byte.
        for (int j = 0; j < n; j += 3)
            pws[j][pws[j].size() / 2] ^= 1;
        // One stored digest holds a character outside the alphabet: its
        // job must give SHA1CRYPT_EINVAL without a branch on the digest.
        stored[n - 1][std::strlen(stored[n - 1]) - 1] = '!';
        const unsigned start = new_reports();
        for (int j = 0; j < n; ++j) {
            mark_secret(pws[j].data(), pws[j].size());
            mark_secret(stored[j] + std::strlen(stored[j]) - digest_chars,
                        digest_chars);
            hjobs[j] = {pws[j].c_str(), settings[j].c_str(), out[j],
                        sizeof out[j], 0};
            vjobs[j] = {pws[j].c_str(), stored[j], 0};
        }
        ASSERT_EQ(sha1crypt_hash_batch(hjobs, n), SHA1CRYPT_OK);
        ASSERT_EQ(sha1crypt_verify_batch(vjobs, n), SHA1CRYPT_OK);
        for (int j = 0; j < n; ++j) {
            mark_public(&hjobs[j].status, sizeof hjobs[j].status);
            mark_public(&vjobs[j].status, sizeof vjobs[j].status);
            mark_public(out[j], sizeof out[j]);
            mark_public(pws[j].data(), pws[j].size());
            mark_public(stored[j], sizeof stored[j]);
            EXPECT_EQ(hjobs[j].status, SHA1CRYPT_OK);
            EXPECT_EQ(vjobs[j].status,
                      j == n - 1   ? SHA1CRYPT_EINVAL
                      : j % 3 == 0 ? SHA1CRYPT_MISMATCH
                                   : SHA1CRYPT_OK);
            EXPECT_EQ(std::strlen(out[j]), std::strlen(stored[j]));
        }
        EXPECT_EQ(new_reports() - start, 0u) << impl->name;
    }
}

// The comparison verify makes, with both the stored digest characters and
// the recomputed ones marked: equal or differing at the first, a middle or
// the last character, it neither branches nor indexes on them.
TEST_F(ct, comparison_on_secret_digests)
{
    const std::string stored = "$sha1$4$saltsalt$abcdefghijklmnopqrstuvwxyz./";
    const size_t digest_at = stored.size() - digest_chars;
    for (size_t flip : {size_t(0), digest_at, digest_at + 13,
                        stored.size() - 1, stored.size()}) {
        std::string a = stored, b = stored;
        if (flip < stored.size())
            b[flip] ^= 0x20;
        mark_secret(a.data() + digest_at, digest_chars);
        mark_secret(b.data() + digest_at, digest_chars);
        unsigned differ = differ_ct(a.data(), b.data(), a.size());
        mark_public(&differ, sizeof differ);
        EXPECT_EQ(differ, flip == stored.size() ? 0u : 1u) << flip;
    }
    EXPECT_EQ(new_reports(), 0u);
}

} // namespace
