// SPDX-License-Identifier: MIT
// Hashes that can be stopped: the progress callbacks of the single and
// batch calls. Expected hash strings come from vectors/make_scheme_vectors.py
// (Python's hmac).

#include <gtest/gtest.h>

#include <sha1crypt.h>
#include <sha1crypt.hpp>

#include <string>
#include <thread>
#include <vector>

namespace {

// Counts its calls and asks to stop at call stop_at (0: never).
struct counter {
    // Incremented on entry to fn, so the tests can check exactly how often the library called
    // back.
    unsigned calls = 0;
    unsigned stop_at = 0;

    // Static, so that it converts to the plain function pointer the C calls take; the counter
    // itself travels through arg.
    static int fn(void *arg)
    {
        auto *c = static_cast<counter *>(arg);
        ++c->calls;
        // The call is counted before the comparison, so stop_at is 1-based: with 2, the first call
        // returns 0 and the second returns 1. Because of >=, later calls would go on asking to
        // stop.
        return c->stop_at != 0 && c->calls >= c->stop_at ? 1 : 0;
    }
};

// Vectors whose chains span one, two and four steps of the callback.
struct stepped_vector {
    const char *pw;
    // Also passed as the setting: its count and salt are reused, so hashing pw with it must give
    // the same string back.
    const char *want;
    unsigned calls; // 1 before the chain, then one between steps
};
// Later tests pick entries by index and rely on there being three, so keep the order and the size.
// The last one shows how calls is derived: 24680 lies above 3 * 8192 = 24576, which makes four
// steps, hence one call before the chain and three between steps.
const stepped_vector stepped[] = {
    {"", "$sha1$1000$saltsalt$KuavhvY.WVECqDUh55UNRNkEi1YL", 1},
    {"pw",
     "$sha1$12345$ssssssssssssssssssssssssssssssssssssssssssssssssssssssss$"
     "pKWj78X0rTPCbXheaJZ0Wg9Qy0Us",
     2},
    {"password", "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC", 4},
};

TEST(progress, a_callback_that_never_stops_changes_no_result)
{
    // The calls column holds only for this step size; a different step would need new numbers
    // there.
    static_assert(SHA1CRYPT_PROGRESS_STEP == 8192);
    for (const auto &v : stepped) {
        counter c;
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_hash_progress(v.pw, v.want, out, sizeof out,
                                          counter::fn, &c),
                  SHA1CRYPT_OK);
        EXPECT_STREQ(out, v.want);
        EXPECT_EQ(c.calls, v.calls) << v.want;

        // A fresh counter, so that the calls made while hashing don't add to those of verifying.
        counter d;
        EXPECT_EQ(sha1crypt_verify_progress(v.pw, v.want, UINT32_MAX,
                                            counter::fn, &d),
                  SHA1CRYPT_OK);
        EXPECT_EQ(d.calls, v.calls);
        // Reuses d, whose total was checked just above and isn't looked at again.
        EXPECT_EQ(sha1crypt_verify_progress("other", v.want, UINT32_MAX,
                                            counter::fn, &d),
                  SHA1CRYPT_MISMATCH);
        // A null callback is the plain call.
        EXPECT_EQ(sha1crypt_verify_progress(v.pw, v.want, UINT32_MAX,
                                            nullptr, nullptr),
                  SHA1CRYPT_OK);
    }
}

TEST(progress, a_stop_before_or_during_the_chain_writes_no_hash)
{
    const char *want = stepped[2].want; // four steps
    // Stops before the chain, after its first step, and at the last call, when only the final step
    // is left.
    for (unsigned stop_at : {1u, 2u, 4u}) {
        counter c{0, stop_at};
        // Filled beforehand, so the token found below must have been written by the cancelled
        // call.
        char out[SHA1CRYPT_OUTPUT_SIZE] = "untouched";
        EXPECT_EQ(sha1crypt_hash_progress("password", want, out, sizeof out,
                                          counter::fn, &c),
                  SHA1CRYPT_ECANCELED);
        EXPECT_STREQ(out, "*0");
        // Equality shows that the first nonzero answer ends the work: another call after it would
        // push the count past stop_at.
        EXPECT_EQ(c.calls, stop_at);

        counter d{0, stop_at};
        EXPECT_EQ(sha1crypt_verify_progress("password", want, UINT32_MAX,
                                            counter::fn, &d),
                  SHA1CRYPT_ECANCELED);
        EXPECT_EQ(d.calls, stop_at);
    }
    // The failure token still differs from a setting that starts with "*0".
    counter c{0, 1};
    char out[SHA1CRYPT_OUTPUT_SIZE];
    EXPECT_EQ(sha1crypt_hash_progress("pw", "*0salt", out, sizeof out,
                                      counter::fn, &c),
              SHA1CRYPT_ECANCELED);
    EXPECT_STREQ(out, "*1");
    EXPECT_STRNE(sha1crypt_strerror(SHA1CRYPT_ECANCELED), "unknown status");
}

TEST(progress, refusals_come_before_the_first_call)
{
    // Would stop at its first call, so a refusal that came too late would show up as
    // SHA1CRYPT_ECANCELED.
    counter c{0, 1};
    char out[SHA1CRYPT_OUTPUT_SIZE];
    EXPECT_EQ(sha1crypt_hash_progress("pw", "$sha1$12x$abc", out, sizeof out,
                                      counter::fn, &c),
              SHA1CRYPT_EINVAL);
    // The setting is well formed here; the output size of 8 is what gets refused.
    EXPECT_EQ(sha1crypt_hash_progress("pw", "$sha1$5$abc", out, 8,
                                      counter::fn, &c),
              SHA1CRYPT_ERANGE);
    EXPECT_EQ(sha1crypt_verify_progress("pw", "$sha1$5$abc$short", UINT32_MAX,
                                        counter::fn, &c),
              SHA1CRYPT_EINVAL);
    // The ceiling is one below the stored count of 24680, the closest value that must still refuse
    // it.
    EXPECT_EQ(sha1crypt_verify_progress("password", stepped[2].want, 24679,
                                        counter::fn, &c),
              SHA1CRYPT_ELIMIT);
    EXPECT_EQ(c.calls, 0u);
}

// A batch stopped while its long jobs run: the short jobs, which end within
// the first step, keep their results; the long ones are cancelled.
TEST(progress, a_stopped_batch_keeps_what_had_finished)
{
    const std::string long_setting = "$sha1$24680$abcd$";
    const std::string short_setting = "$sha1$1000$saltsalt$";
    std::vector<std::string> pws, settings;
    for (int i = 0; i < 12; ++i) {
        // Jobs 2, 5, 8 and 11 are long, the other eight short, so the batch starts with two short
        // ones.
        const bool is_long = i % 3 == 2;
        pws.push_back(is_long ? "password" : "");
        settings.push_back(is_long ? long_setting : short_setting);
    }
    std::vector<sha1crypt_hash_job> jobs(12);
    std::vector<std::string> outs(12, std::string(SHA1CRYPT_OUTPUT_SIZE, 'x'));
    // The jobs only point into pws, settings and outs, so these are filled completely first:
    // growing a vector later could move its strings and leave the pointers dangling. They must
    // also outlive the batch call.
    for (size_t i = 0; i < jobs.size(); ++i)
        jobs[i] = {pws[i].c_str(), settings[i].c_str(), outs[i].data(),
                   outs[i].size(), 99};
    // The first call lets the work start and the second stops it. By then a job of 1000 iterations
    // can be done, while one of 24680 needs several steps more.
    counter c{0, 2};
    ASSERT_EQ(sha1crypt_hash_batch_progress(jobs.data(), jobs.size(),
                                            counter::fn, &c),
              SHA1CRYPT_ECANCELED);
    unsigned finished = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (i % 3 == 2) {
            EXPECT_EQ(jobs[i].status, SHA1CRYPT_ECANCELED) << i;
            EXPECT_STREQ(jobs[i].out, "*0");
        } else if (jobs[i].status == SHA1CRYPT_OK) {
            // How many short jobs get done before the stop depends on how many lanes run side by
            // side, so each may be finished or cancelled, but a finished one must hold the right
            // hash.
            ++finished;
            EXPECT_STREQ(jobs[i].out, stepped[0].want);
        } else {
            EXPECT_EQ(jobs[i].status, SHA1CRYPT_ECANCELED) << i;
        }
    }
    // The first jobs are short: they end within the first step, on one
    // lane or several.
    EXPECT_GE(finished, 1u);

    // Stopped at the first call, no job runs, even one that would be
    // refused.
    sha1crypt_verify_job v[2] = {{"password", stepped[2].want, 99},
                                 {"pw", "$sha1$12x$abc", 99}};
    counter first{0, 1};
    EXPECT_EQ(sha1crypt_verify_batch_progress(v, 2, UINT32_MAX, counter::fn,
                                              &first),
              SHA1CRYPT_ECANCELED);
    EXPECT_EQ(v[0].status, SHA1CRYPT_ECANCELED);
    EXPECT_EQ(v[1].status, SHA1CRYPT_ECANCELED);
}

TEST(progress, a_batch_that_runs_to_its_end_is_the_plain_batch)
{
    std::vector<sha1crypt_verify_job> v;
    // Nine rounds over the three vectors give 27 jobs, with the right password in odd rounds and a
    // wrong one in even rounds.
    for (int i = 0; i < 9; ++i)
        for (const auto &s : stepped)
            v.push_back({i % 2 ? s.pw : "wrong", s.want, 99});
    v.push_back({"pw", "$sha1$5$abc$short", 99});
    counter c;
    ASSERT_EQ(sha1crypt_verify_batch_progress(v.data(), v.size(), UINT32_MAX,
                                              counter::fn, &c),
              SHA1CRYPT_OK);
    // Dividing by three recovers the round: job 4 is in round 1, which is odd, so it must match.
    // The bound leaves out the malformed job added last.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        EXPECT_EQ(v[i].status, (i / 3) % 2 ? SHA1CRYPT_OK : SHA1CRYPT_MISMATCH)
            << i;
    EXPECT_EQ(v.back().status, SHA1CRYPT_EINVAL);
    // Only a lower bound, as the number of calls depends on how the jobs are spread over lanes.
    EXPECT_GE(c.calls, 2u);
}

TEST(progress, batch_ceiling_refuses_each_job_above_it)
{
    sha1crypt_verify_job v[3] = {{"password", stepped[2].want, 99},
                                 {"", stepped[0].want, 99},
                                 {"x", stepped[0].want, 99}};
    // The call itself succeeds although one job is over the ceiling; the refusal appears only in
    // that job's status.
    ASSERT_EQ(sha1crypt_verify_batch_max(v, 3, 24679), SHA1CRYPT_OK);
    EXPECT_EQ(v[0].status, SHA1CRYPT_ELIMIT);
    EXPECT_EQ(v[1].status, SHA1CRYPT_OK);
    EXPECT_EQ(v[2].status, SHA1CRYPT_MISMATCH);
    // A null array is refused when the count says there is a job to read, and accepted when the
    // batch is empty.
    EXPECT_EQ(sha1crypt_verify_batch_max(nullptr, 1, 5), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_verify_batch_max(nullptr, 0, 5), SHA1CRYPT_OK);

    const sha1crypt::verify_request rq[] = {{"password", stepped[2].want},
                                            {"", stepped[0].want}};
    EXPECT_EQ(sha1crypt::verify_batch_status(rq, 24679),
              (std::vector<int>{SHA1CRYPT_ELIMIT, SHA1CRYPT_OK}));
    // The boolean form folds a refusal into false; only the status form above tells it from a
    // wrong password.
    EXPECT_EQ(sha1crypt::verify_batch(rq, 24679),
              (std::vector<bool>{false, true}));
}

// A stop requested from another thread ends a hash of 4294967295
// iterations (over five minutes) at once.
TEST(progress, cpp_stop_token_stops_a_long_hash)
{
    std::stop_source src;
    // Whether the request arrives before the hash starts or during its chain, the outcome is the
    // same status.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        src.request_stop();
    });
    try {
        (void)sha1crypt::hash("pw", "$sha1$4294967295$abc$", src.get_token());
        // Records the failure without leaving the test, so the join below is still reached.
        ADD_FAILURE() << "not stopped";
    } catch (const sha1crypt::error &e) {
        EXPECT_EQ(e.status(), SHA1CRYPT_ECANCELED);
    }
    // Needed before the thread object is destroyed, since destroying a joinable std::thread
    // terminates the program. The thread also uses src by reference.
    stopper.join();

    std::stop_source now;
    now.request_stop();
    EXPECT_EQ(sha1crypt::verify_status("password", stepped[2].want,
                                       UINT32_MAX, now.get_token()),
              SHA1CRYPT_ECANCELED);
    // A default-constructed token has no stop state and can never request a stop, so this runs to
    // the end.
    EXPECT_EQ(sha1crypt::verify_status("password", stepped[2].want,
                                       UINT32_MAX, std::stop_token()),
              SHA1CRYPT_OK);
    const sha1crypt::hash_request rq[] = {{"password", stepped[2].want}};
    // Unlike the single hash, which throws, the batch reports cancellation in the result's status.
    EXPECT_EQ(sha1crypt::hash_batch(rq, now.get_token())[0].status,
              SHA1CRYPT_ECANCELED);
    EXPECT_EQ(sha1crypt::hash_batch(rq)[0].hash, stepped[2].want);
}

} // namespace
