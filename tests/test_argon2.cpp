// SPDX-License-Identifier: MIT
// The Argon2id calls through the shared library: wrapping, verifying the
// three kinds of stored string, upgrading, the ceiling and the batch.
// The strings are checked independently (argon2-cffi and Python's hmac) by
// argon2_recipe.py; here the calls are checked against each other and
// against $sha1$ strings whose digests come from the library's own
// verified hashing.

#include <gtest/gtest.h>

#include <sha1crypt_argon2.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Cheap Argon2id for the tests: the least memory, one pass.
sha1crypt_argon2_options cheap()
{
    sha1crypt_argon2_options o = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    o.m_cost = 8;
    o.t_cost = 1;
    return o;
}

std::string sha1_hash(const char *pw, const char *setting)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    EXPECT_EQ(sha1crypt_hash_r(pw, setting, out, sizeof out), SHA1CRYPT_OK);
    return out;
}

std::string wrap(const std::string &stored,
                 const sha1crypt_argon2_options &o = cheap())
{
    sha1crypt_argon2_result r;
    EXPECT_EQ(sha1crypt_wrap(stored.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r), SHA1CRYPT_OK) << r.why;
    EXPECT_EQ(r.status, SHA1CRYPT_OK);
    return r.out;
}

int verify(const char *pw, const std::string &stored,
           const sha1crypt_argon2_options &o = cheap())
{
    sha1crypt_argon2_result r;
    const int rc = sha1crypt_verify_any(pw, SHA1CRYPT_NUL_TERMINATED, stored.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r);
    EXPECT_EQ(rc, r.status);
    EXPECT_EQ(r.kind, sha1crypt_status_kind(rc));
    return rc;
}

// Counts 0 and 1 (one HMAC), salts of the crypt alphabet, of bytes a PHC
// string may not hold (':', '=', ',', high bytes) and of every length a
// stored string carries.
TEST(argon2, wrap_round_trips)
{
    const char *settings[] = {
        "$sha1$0$abcd",
        "$sha1$1$abcd",
        "$sha1$24680$saltsalt",
        "$sha1$5$a:b=c,d e\xff\x80+/",
        "$sha1$3$x",
        "$sha1$9$0123456789012345678901234567890123456789012345678901234567",
    };
    for (const char *setting : settings) {
        const std::string h = sha1_hash("pass word", setting);
        const std::string w = wrap(h);
        SCOPED_TRACE(w);
        EXPECT_EQ(w.rfind(SHA1CRYPT_WRAPPED_PREFIX, 0), 0u);
        EXPECT_LT(w.size(), size_t(SHA1CRYPT_ARGON2_OUTPUT_SIZE));
        EXPECT_EQ(verify("pass word", w), SHA1CRYPT_OK);
        EXPECT_EQ(verify("pass wore", w), SHA1CRYPT_MISMATCH);
        EXPECT_EQ(verify("", w), SHA1CRYPT_MISMATCH);
        // Two wraps of one string differ (their salts) and both verify.
        const std::string w2 = wrap(h);
        EXPECT_NE(w, w2);
        EXPECT_EQ(verify("pass word", w2), SHA1CRYPT_OK);
    }
}

TEST(argon2, upgrade_to_policy)
{
    const sha1crypt_argon2_options o = cheap();
    const std::string h = sha1_hash("pw", "$sha1$100$saltsalt");
    const std::string w = wrap(h);
    std::string fresh;
    for (const std::string &stored : {h, w}) {
        sha1crypt_argon2_result r;
        ASSERT_EQ(sha1crypt_verify_and_upgrade("pw", SHA1CRYPT_NUL_TERMINATED, stored.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r),
                  SHA1CRYPT_OK);
        EXPECT_EQ(r.upgrade, 1);
        fresh = r.out;
        EXPECT_EQ(fresh.rfind("$argon2id$v=19$m=8,t=1,p=1$", 0), 0u) << fresh;
        EXPECT_EQ(verify("pw", fresh), SHA1CRYPT_OK);
        EXPECT_EQ(verify("px", fresh), SHA1CRYPT_MISMATCH);
        // A mismatch never upgrades.
        ASSERT_EQ(sha1crypt_verify_and_upgrade("px", SHA1CRYPT_NUL_TERMINATED, stored.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r),
                  SHA1CRYPT_MISMATCH);
        EXPECT_EQ(r.upgrade, 0);
        EXPECT_STREQ(r.out, "");
    }
    // At the policy: kept. Below a stronger policy: upgraded to it.
    sha1crypt_argon2_result r;
    ASSERT_EQ(sha1crypt_verify_and_upgrade("pw", SHA1CRYPT_NUL_TERMINATED, fresh.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r),
              SHA1CRYPT_OK);
    EXPECT_EQ(r.upgrade, 0);
    sha1crypt_argon2_options stronger = o;
    stronger.t_cost = 2;
    ASSERT_EQ(sha1crypt_inspect_any(fresh.c_str(), SHA1CRYPT_NUL_TERMINATED,
                                &stronger, &r),
              SHA1CRYPT_OK);
    EXPECT_EQ(r.scheme, SHA1CRYPT_SCHEME_ARGON2ID);
    EXPECT_EQ(r.upgrade, 1);
    ASSERT_EQ(sha1crypt_verify_and_upgrade("pw", SHA1CRYPT_NUL_TERMINATED, fresh.c_str(), SHA1CRYPT_NUL_TERMINATED, &stronger, &r),
              SHA1CRYPT_OK);
    EXPECT_EQ(r.upgrade, 1);
    EXPECT_EQ(std::string(r.out).rfind("$argon2id$v=19$m=8,t=2,p=1$", 0), 0u);
    // The defaults are OWASP's row.
    ASSERT_EQ(sha1crypt_verify_and_upgrade("pw", SHA1CRYPT_NUL_TERMINATED, h.c_str(), SHA1CRYPT_NUL_TERMINATED, nullptr, &r),
              SHA1CRYPT_OK);
    EXPECT_EQ(std::string(r.out).rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0),
              0u);
}

TEST(argon2, inspect_schemes)
{
    const std::string h = sha1_hash("pw", "$sha1$100$saltsalt");
    const struct {
        std::string s;
        int scheme;
    } rows[] = {
        {h, SHA1CRYPT_SCHEME_SHA1},
        {wrap(h), SHA1CRYPT_SCHEME_WRAPPED},
        {"$argon2id$v=19$m=65536,t=3,p=4$c29tZXNhbHQ$"
         "RdescudvJCsgt3ub+b+dWRWJTmaaJObG",
         SHA1CRYPT_SCHEME_ARGON2ID},
    };
    for (const auto &row : rows) {
        sha1crypt_argon2_result r;
        EXPECT_EQ(sha1crypt_inspect_any(row.s.c_str(), row.s.size(), nullptr, &r),
                  SHA1CRYPT_OK)
            << row.s << ": " << r.why;
        EXPECT_EQ(r.scheme, row.scheme);
        // m=65536,t=3 is above the default policy: kept.
        EXPECT_EQ(r.upgrade, row.scheme != SHA1CRYPT_SCHEME_ARGON2ID);
    }
}

// Strings refused before any hashing or allocation, each with its reason
// and a sentence; the planted ones ask for 4 GiB or 10,000 passes.
TEST(argon2, refusals)
{
    const std::string tail = "$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG";
    const struct {
        std::string s;
        int status;
        int reason;
    } rows[] = {
        {"$argon2id$v=19$m=4194304,t=3,p=1" + tail, SHA1CRYPT_ELIMIT,
         SHA1CRYPT_WHY_ARGON2_CEILING},
        {"$argon2id$v=19$m=19456,t=10000,p=1" + tail, SHA1CRYPT_ELIMIT,
         SHA1CRYPT_WHY_ARGON2_CEILING},
        {"$sha1-argon2id$v=19$m=4194304,t=1,p=1,c=5,s=YWJjZA" + tail,
         SHA1CRYPT_ELIMIT, SHA1CRYPT_WHY_ARGON2_CEILING},
        {"$sha1-argon2id$v=19$m=8,t=1,p=1,c=4000000000,s=YWJjZA" + tail,
         SHA1CRYPT_ELIMIT, SHA1CRYPT_WHY_CEILING},
        {"$sha1$4000000000$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC", SHA1CRYPT_ELIMIT,
         SHA1CRYPT_WHY_CEILING},
        {"$argon2id$v=16$m=8,t=1,p=1" + tail, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_ARGON2_FORM},
        {"$argon2id$m=8,t=1,p=1" + tail, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_ARGON2_FORM},
        {"$argon2id$v=19$m=08,t=1,p=1" + tail, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_ARGON2_FORM},
        {"$argon2id$v=19$m=8,t=0,p=1" + tail, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_ARGON2_FORM},
        {"$argon2id$v=19$m=8,t=1,p=2" + tail, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_ARGON2_FORM},
        {"$argon2id$v=19$m=8,t=1,p=1$c29tZXNhbHQ$", SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_ARGON2_FORM},
        // Base 64 whose unused bits are not zero, or a padding character.
        {"$argon2id$v=19$m=8,t=1,p=1$c29tZXNhbHR$"
         "RdescudvJCsgt3ub+b+dWRWJTmaaJObG",
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGON2_FORM},
        {"$argon2id$v=19$m=8,t=1,p=1$c29tZXNhbHQ=$"
         "RdescudvJCsgt3ub+b+dWRWJTmaaJObG",
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGON2_FORM},
        {"$sha1-argon2id$v=19$m=8,t=1,p=1,c=5" + tail, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_ARGON2_FORM},
        {"$sha1-argon2id$v=19$m=8,t=1,p=1,s=YWJjZA,c=5" + tail,
         SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGON2_FORM},
        // The $sha1$ salt may hold no '$' ("a$": YSQ).
        {"$sha1-argon2id$v=19$m=8,t=1,p=1,c=5,s=YSQ" + tail, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_ARGON2_FORM},
        {"$argon2id$v=19$m=8,t=1,p=1" + tail + "\n", SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_LINE_END},
        {"$argon2i$v=19$m=8,t=1,p=1" + tail, SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_SCHEME},
        {"", SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_EMPTY},
        {"$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS", SHA1CRYPT_EINVAL,
         SHA1CRYPT_WHY_DIGEST_LENGTH},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.s);
        sha1crypt_argon2_result r;
        EXPECT_EQ(sha1crypt_verify_any("pw", SHA1CRYPT_NUL_TERMINATED, row.s.c_str(), SHA1CRYPT_NUL_TERMINATED, nullptr, &r),
                  row.status);
        EXPECT_EQ(r.reason, row.reason);
        EXPECT_NE(r.why[0], '\0');
        if (!row.s.empty()) {
            EXPECT_EQ(std::string(r.why).find(row.s.substr(0, 20)),
                      std::string::npos);
        }
        EXPECT_EQ(sha1crypt_verify_and_upgrade("pw", SHA1CRYPT_NUL_TERMINATED, row.s.c_str(), SHA1CRYPT_NUL_TERMINATED, nullptr,
                                               &r),
                  row.status);
        EXPECT_EQ(r.reason, row.reason);
        EXPECT_STREQ(r.out, "");
        EXPECT_EQ(sha1crypt_inspect_any(row.s.c_str(), row.s.size(), nullptr, &r),
                  row.status);
        EXPECT_EQ(r.reason, row.reason);
    }
    // A ceiling raised by the caller lets the passes through (and the
    // string then fails as the mismatch it is).
    sha1crypt_argon2_options o = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    o.max_t_cost = 20000;
    o.m_cost = 8;
    o.t_cost = 1;
    EXPECT_EQ(sha1crypt_inspect_any(("$argon2id$v=19$m=8,t=10000,p=1" + tail).c_str(),
                                SHA1CRYPT_NUL_TERMINATED, &o, nullptr),
              SHA1CRYPT_OK);
}

TEST(argon2, wrap_refusals)
{
    const std::string h = sha1_hash("pw", "$sha1$100$saltsalt");
    std::string bad_digest = h;
    // The last group's first character repeats the low six bits of byte 0,
    // which the first group holds too; another value there is a digest no
    // chain gives.
    char &c = bad_digest[bad_digest.size() - 4];
    c = c == 'z' ? 'y' : 'z';
    const struct {
        std::string s;
        int reason;
    } rows[] = {
        {wrap(h), SHA1CRYPT_WHY_SCHEME},
        {"$argon2id$v=19$m=8,t=1,p=1$c29tZXNhbHQ$"
         "RdescudvJCsgt3ub+b+dWRWJTmaaJObG",
         SHA1CRYPT_WHY_SCHEME},
        {"$sha1$100$saltsalt", SHA1CRYPT_WHY_NO_DIGEST},
        {h.substr(0, h.size() - 1) + "*", SHA1CRYPT_WHY_DIGEST_CHAR},
        {bad_digest, SHA1CRYPT_WHY_DIGEST_FORM},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.s);
        sha1crypt_argon2_result r;
        EXPECT_EQ(sha1crypt_wrap(row.s.c_str(), SHA1CRYPT_NUL_TERMINATED, nullptr, &r), SHA1CRYPT_EINVAL);
        EXPECT_EQ(r.reason, row.reason);
        EXPECT_NE(r.why[0], '\0');
        EXPECT_STREQ(r.out, "");
    }
    EXPECT_EQ(verify("pw", bad_digest), SHA1CRYPT_MISMATCH);
    // Options out of range: new strings the same options would refuse.
    sha1crypt_argon2_options o = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    o.m_cost = SHA1CRYPT_ARGON2_M_MAX_DEFAULT + 1;
    sha1crypt_argon2_result r;
    EXPECT_EQ(sha1crypt_wrap(h.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r), SHA1CRYPT_EINVAL);
    EXPECT_EQ(r.reason, SHA1CRYPT_WHY_ARGUMENT);
    o = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    o.size = sizeof o - 1;
    EXPECT_EQ(sha1crypt_verify_any("pw", SHA1CRYPT_NUL_TERMINATED, h.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r), SHA1CRYPT_EINVAL);
    EXPECT_EQ(r.reason, SHA1CRYPT_WHY_ARGUMENT);
}

int stop_at_once(void *) { return 1; }

// Every job of a batch gets the status and reason of the single call.
TEST(argon2, batch_matches_single_calls)
{
    const sha1crypt_argon2_options o = cheap();
    std::vector<std::string> stored;
    for (int i = 0; i < 70; ++i) {
        const std::string h = sha1_hash(
            "pw", ("$sha1$" + std::to_string(1 + i * 37) + "$salt" +
                   std::to_string(i))
                      .c_str());
        stored.push_back(i % 3 == 0 ? h : wrap(h));
    }
    sha1crypt_argon2_result r;
    ASSERT_EQ(sha1crypt_verify_and_upgrade("pw", SHA1CRYPT_NUL_TERMINATED, stored[0].c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r),
              SHA1CRYPT_OK);
    stored.push_back(r.out);
    stored.push_back("$argon2id$v=19$m=4194304,t=3,p=1$c29tZXNhbHQ$"
                     "RdescudvJCsgt3ub+b+dWRWJTmaaJObG");
    stored.push_back("$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS*");
    stored.push_back("garbage");
    std::vector<sha1crypt_any_job> jobs;
    for (size_t i = 0; i < stored.size(); ++i)
        jobs.push_back({i % 5 == 4 ? "px" : "pw", SHA1CRYPT_NUL_TERMINATED,
                        stored[i].c_str(), stored[i].size(), nullptr, 99, 99});
    jobs.push_back({nullptr, SHA1CRYPT_NUL_TERMINATED, stored[1].c_str(),
                    SHA1CRYPT_NUL_TERMINATED, nullptr, 99, 99});
    // A NUL byte inside the length given is refused, as the single call
    // refuses it.
    jobs.push_back({"pw", SHA1CRYPT_NUL_TERMINATED, stored[1].c_str(),
                    stored[1].size() + 1, nullptr, 99, 99});
    ASSERT_EQ(sha1crypt_verify_any_batch(jobs.data(), jobs.size(), &o),
              SHA1CRYPT_OK);
    for (const sha1crypt_any_job &job : jobs) {
        SCOPED_TRACE(job.stored);
        EXPECT_EQ(job.status, sha1crypt_verify_any(job.pw, job.pw_len,
                                                   job.stored, job.stored_len,
                                                   &o, &r));
        EXPECT_EQ(job.reason, r.reason);
    }
    EXPECT_EQ(jobs[0].status, SHA1CRYPT_OK);
    EXPECT_EQ(jobs[4].status, SHA1CRYPT_MISMATCH);
    EXPECT_EQ(sha1crypt_verify_any_batch(nullptr, 1, &o), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_verify_any_batch(nullptr, 0, &o), SHA1CRYPT_OK);

    sha1crypt_argon2_options stop = o;
    stop.progress = stop_at_once;
    ASSERT_EQ(sha1crypt_verify_any_batch(jobs.data(), 3, &stop),
              SHA1CRYPT_ECANCELED);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(jobs[i].status, SHA1CRYPT_ECANCELED);
}

// A password given with its length is those bytes alone, whatever follows
// them, in every scheme and in the batch: "pwXYZ" with length 2 is "pw".
TEST(argon2, password_length_is_honoured)
{
    const sha1crypt_argon2_options o = cheap();
    const char buf[] = {'p', 'w', 'X', 'Y', 'Z', '\0'};
    const std::string h = sha1_hash("pw", "$sha1$100$saltsalt");
    sha1crypt_argon2_result r;
    ASSERT_EQ(sha1crypt_verify_and_upgrade(buf, 2, h.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r),
              SHA1CRYPT_OK);
    ASSERT_EQ(r.upgrade, 1);
    const std::string fresh = r.out;
    EXPECT_EQ(verify("pw", fresh), SHA1CRYPT_OK);
    const std::string stored[] = {h, wrap(h), fresh};
    std::vector<sha1crypt_any_job> jobs;
    for (const std::string &s : stored) {
        SCOPED_TRACE(s);
        EXPECT_EQ(sha1crypt_verify_any(buf, 2, s.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r),
                  SHA1CRYPT_OK);
        EXPECT_EQ(sha1crypt_verify_any(buf, 3, s.c_str(), SHA1CRYPT_NUL_TERMINATED, &o, &r),
                  SHA1CRYPT_MISMATCH);
        jobs.push_back({buf, 2, s.c_str(), SHA1CRYPT_NUL_TERMINATED, nullptr, 99, 99});
        jobs.push_back({buf, 3, s.c_str(), SHA1CRYPT_NUL_TERMINATED, nullptr, 99, 99});
    }
    ASSERT_EQ(sha1crypt_verify_any_batch(jobs.data(), jobs.size(), &o),
              SHA1CRYPT_OK);
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(jobs[i].status, i % 2 == 0 ? SHA1CRYPT_OK : SHA1CRYPT_MISMATCH)
            << jobs[i].stored << " " << jobs[i].pw_len;
}

TEST(argon2, statuses_have_words_and_kinds)
{
    EXPECT_EQ(sha1crypt_argon2_available(), 1);
    EXPECT_EQ(sha1crypt_status_kind(SHA1CRYPT_ENOARGON2), SHA1CRYPT_KIND_SYSTEM);
    EXPECT_EQ(sha1crypt_status_kind(SHA1CRYPT_ENOMEM), SHA1CRYPT_KIND_SYSTEM);
    EXPECT_STRNE(sha1crypt_strerror(SHA1CRYPT_ENOARGON2), "unknown status");
    EXPECT_STRNE(sha1crypt_strerror(SHA1CRYPT_ENOMEM), "unknown status");
}

} // namespace
