// SPDX-License-Identifier: MIT
// Throughput of sha1crypt_hash_batch on one core, as a multiple of one
// chain (sha1crypt_hash_r) on the same SHA-1 path in the same run: batches
// of 1 to 128 jobs of one count, and a batch of mixed counts, on every
// path and batch plan this CPU has. First, the plan the library picks for
// batches here, and for each plan it could pick, batches of 1 to 64 jobs
// at count 100,000 against as many sha1crypt_hash_r calls.
//
// Run it pinned to one core, e.g. `taskset -c 3 sha1crypt_batch_bench`: the
// figures are per core, and a thread that migrates mid-run measures noise.
// Each figure is the median of several rounds after a warm-up round.

#include <sha1crypt.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sha1.h"

using namespace sha1crypt::detail;

namespace {

constexpr int runs = 7;
constexpr uint32_t count = 10000;
constexpr size_t sizes[] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr size_t mixed_jobs = 64;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time of one call of f, in nanoseconds.
template <class F>
double time_ns(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count();
}

void fail(const char *what)
{
    std::fprintf(stderr, "sha1crypt_batch_bench: %s failed\n", what);
    std::exit(1);
}

// A batch of jobs with the given counts, each with its own salt.
struct batch {
    batch(const batch &) = delete;
    batch &operator=(const batch &) = delete;

    std::vector<std::string> settings;
    std::vector<std::vector<char>> outs;
    std::vector<sha1crypt_hash_job> jobs;
    uint64_t iterations = 0;

    explicit batch(const std::vector<uint32_t> &counts)
        : settings(counts.size()), outs(counts.size()),
          jobs(counts.size())
    {
        for (size_t j = 0; j < counts.size(); ++j) {
            settings[j] = "$sha1$" + std::to_string(counts[j]) + "$salt" +
                          std::to_string(j) + "$";
            outs[j].resize(SHA1CRYPT_OUTPUT_SIZE);
            jobs[j] = {"password", settings[j].c_str(), outs[j].data(),
                       SHA1CRYPT_OUTPUT_SIZE, 0};
            iterations += counts[j];
        }
    }

    void run()
    {
        if (sha1crypt_hash_batch(jobs.data(), jobs.size()) != SHA1CRYPT_OK)
            fail("sha1crypt_hash_batch");
        for (const auto &j : jobs)
            if (j.status != SHA1CRYPT_OK)
                fail("a batch job");
    }
};

// Batches of 1 to 64 jobs at count 100,000 against the same hashes by
// sha1crypt_hash_r one after another (on the library's own single-chain
// path), for each batch plan that the library could pick on this CPU; the
// batch's strings are checked against the single calls'. The single calls
// and the plans run in turn, round after round, and each ratio is taken
// within its round.
void compare_plans()
{
    constexpr size_t plan_sizes[] = {1, 5, 8, 16, 32, 64};
    constexpr uint32_t plan_count = 100000;
    constexpr int plan_runs = 3;
    const auto plans = sha1_batch_candidates();
    std::deque<batch> batches;
    for (const size_t n : plan_sizes)
        batches.emplace_back(std::vector<uint32_t>(n, plan_count));
    const size_t sizes_n = std::size(plan_sizes);
    std::vector<std::vector<std::string>> want(sizes_n);
    std::vector<std::vector<std::vector<double>>> ratio(
        plans.size(), std::vector<std::vector<double>>(sizes_n)),
        ns = ratio;
    for (int r = 0; r < plan_runs; ++r) {
        for (size_t s = 0; s < sizes_n; ++s) {
            batch &b = batches[s];
            want[s].assign(b.jobs.size(), "");
            const double t1 = time_ns([&] {
                char out[SHA1CRYPT_OUTPUT_SIZE];
                for (size_t j = 0; j < b.jobs.size(); ++j) {
                    if (sha1crypt_hash_r(b.jobs[j].pw, b.jobs[j].setting, out,
                                         sizeof out) != SHA1CRYPT_OK)
                        fail("sha1crypt_hash_r");
                    want[s][j] = out;
                }
            });
            for (size_t p = 0; p < plans.size(); ++p) {
                sha1_force(plans[p]);
                const double t = time_ns([&] { b.run(); });
                sha1_force(nullptr);
                for (size_t j = 0; j < b.jobs.size(); ++j)
                    if (want[s][j] != b.outs[j].data())
                        fail("a batch job's result against sha1crypt_hash_r");
                ratio[p][s].push_back(t1 / t);
                ns[p][s].push_back(t / double(b.iterations));
            }
        }
    }
    std::printf("batches at count %u against the same jobs by "
                "sha1crypt_hash_r one after another\n(median of %d rounds; "
                "ns per chain-iteration, and x one chain):\n  %-14s",
                plan_count, plan_runs, "jobs");
    for (const size_t n : plan_sizes)
        std::printf(" %14zu", n);
    std::printf("\n");
    for (size_t p = 0; p < plans.size(); ++p) {
        std::printf("  %-14s", plans[p]->name);
        for (size_t s = 0; s < sizes_n; ++s)
            std::printf(" %6.1f %6.2fx", median(ns[p][s]),
                        median(ratio[p][s]));
        std::printf("\n");
    }
    std::printf("\n");
}

// Times one chain and every batch in turn, round after round, so that a
// change of load on the machine shifts all of one round's figures alike;
// each ratio is taken within its round, and the medians are printed.
void measure(std::deque<std::pair<std::string, batch>> &batches)
{
    const std::string setting = "$sha1$" + std::to_string(count) + "$salt$";
    char out[SHA1CRYPT_OUTPUT_SIZE];
    auto single = [&] {
        if (sha1crypt_hash_r("password", setting.c_str(), out, sizeof out) !=
            SHA1CRYPT_OK)
            fail("sha1crypt_hash_r");
    };
    std::vector<double> one;
    std::vector<std::vector<double>> ns(batches.size()),
        ratio(batches.size());
    for (int r = -1; r < runs; ++r) { // round -1 is the warm-up
        const double t1 = time_ns(single) / count;
        for (size_t b = 0; b < batches.size(); ++b) {
            batch &x = batches[b].second;
            const double t = time_ns([&] { x.run(); }) / double(x.iterations);
            if (r >= 0) {
                ns[b].push_back(t);
                ratio[b].push_back(t1 / t);
            }
        }
        if (r >= 0)
            one.push_back(t1);
    }
    std::printf("  %-26s %9s %9s\n", "", "ns/iter", "x 1 chain");
    std::printf("  %-26s %9.1f %9.2f\n", "sha1crypt_hash_r", median(one), 1.0);
    for (size_t b = 0; b < batches.size(); ++b)
        std::printf("  %-26s %9.1f %9.2f\n", batches[b].first.c_str(),
                    median(ns[b]), median(ratio[b]));
}

} // namespace

int main()
{
#if !defined(__OPTIMIZE__)
    std::printf("warning: built without optimisation; configure with "
                "-DCMAKE_BUILD_TYPE=Release\n");
#endif
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 &&
        CPU_COUNT(&cpus) != 1)
        std::printf("warning: not pinned to one core; run under "
                    "`taskset -c N`\n");
    // Asked before any path is forced: the library's own choice.
    const char *env = std::getenv("SHA1CRYPT_BATCH_PLAN");
    std::printf("batch plan picked by the library: %s%s%s\n\n",
                sha1_batch_active().name,
                env != nullptr ? ", SHA1CRYPT_BATCH_PLAN=" : "",
                env != nullptr ? env : "");
    compare_plans();

    std::printf("median of %d rounds after a warm-up; count %u per job\n",
                runs, count);
    std::printf("throughput per core as a multiple of one chain "
                "(sha1crypt_hash_r) on the same path\n\n");

    // Counts of the mixed batch: a quarter to twice the count, so that
    // chains end in different lanes at different times.
    std::mt19937 rng(1);
    std::vector<uint32_t> mixed(mixed_jobs);
    for (auto &c : mixed)
        c = count / 4 + uint32_t(rng() % (2 * count - count / 4));

    // Built in place: the jobs point into the batch's own strings.
    std::deque<std::pair<std::string, batch>> batches;
    for (const size_t n : sizes)
        batches.emplace_back(std::piecewise_construct,
                             std::forward_as_tuple("batch of " +
                                                   std::to_string(n)),
                             std::forward_as_tuple(
                                 std::vector<uint32_t>(n, count)));
    batches.emplace_back(std::piecewise_construct,
                         std::forward_as_tuple("mixed batch of " +
                                               std::to_string(mixed_jobs)),
                         std::forward_as_tuple(mixed));

    for (const sha1_impl *impl : sha1_available()) {
        sha1_force(impl);
        const size_t lanes =
            impl->chain_multi != nullptr ? impl->chain_lanes : 1;
        std::printf("%s (%zu chain%s in flight)\n", impl->name, lanes,
                    lanes > 1 ? "s" : "");
        measure(batches);
        std::printf("\n");
    }
    sha1_force(nullptr);
    return 0;
}
