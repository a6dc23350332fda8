// SPDX-License-Identifier: MIT
// Throughput of sha1crypt_hash_batch on one core, as a multiple of one
// chain (sha1crypt_hash_r) on the same SHA-1 path in the same run: batches
// of 1 to 128 jobs of one count, and a batch of mixed counts, on every
// path and batch plan this CPU has. First, the plan the library picks for
// batches here, and for each plan it could pick, batches of 1 to 64 jobs
// at count 100,000 against as many sha1crypt_hash_r calls.
//
// With arguments NAME=PATH, it first compares builds of the library: each
// shared object PATH (a build of libsha1crypt.so, or a module linked from
// the static archive as the Python, Node.js, PostgreSQL and PAM modules
// are, exporting bench_hash_batch: bench/batch_builds.sh makes them) is
// loaded into this process and its batch of 32 jobs timed in turn with
// the others, on the same plan; each is shown against the first.
//
// Run it pinned to one core, e.g. `taskset -c 3 sha1crypt_batch_bench`: the
// figures are per core, and a thread that migrates mid-run measures noise.
// Each figure is the median of several rounds after a warm-up round.

#include <sha1crypt.h>

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <cstring>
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

// The plans the table below times: the candidates for batches on this CPU,
// then the other usable ones with several chains in flight (the AVX-512
// plans with the avx2 path's single chains, as a CPU without the SHA
// extensions would run them).
std::vector<const sha1_impl *> table_plans()
{
    const auto cand = sha1_batch_candidates();
    std::vector<const sha1_impl *> plans(cand.begin(), cand.end());
    for (const sha1_impl *impl : sha1_available())
        if (impl->chain_multi != nullptr &&
            std::find(plans.begin(), plans.end(), impl) == plans.end())
            plans.push_back(impl);
    return plans;
}

// The usable implementation, not a batch plan, whose single chain is
// plan's: the path that a CPU with this plan hashes one chain on.
const sha1_impl *single_path(const sha1_impl *plan)
{
    const sha1_impl *found = plan;
    for (const sha1_impl *impl : sha1_available())
        if (impl->chain == plan->chain)
            found = impl;
    for (const sha1_impl *impl : sha1_available())
        if (impl->chain == plan->chain && impl == &sha1_active())
            found = impl;
    return found;
}

// Batches of 1 to 64 jobs at count 100,000 against the same hashes by
// sha1crypt_hash_r one after another (on the plan's own single-chain path:
// SHA-NI's, or the avx2 path's for the plans of CPUs without the SHA
// extensions), for each batch plan usable on this CPU; the batch's strings
// are checked against the single calls'. The single calls and the plans
// run in turn, round after round, and each ratio is taken within its
// round.
void compare_plans()
{
    constexpr size_t plan_sizes[] = {1, 5, 8, 16, 32, 48, 64};
    constexpr uint32_t plan_count = 100000;
    constexpr int plan_runs = 3;
    const auto plans = table_plans();
    std::vector<const sha1_impl *> singles;
    std::vector<size_t> single_of(plans.size());
    for (size_t p = 0; p < plans.size(); ++p) {
        const sha1_impl *one = single_path(plans[p]);
        auto at = std::find(singles.begin(), singles.end(), one);
        if (at == singles.end())
            at = singles.insert(singles.end(), one);
        single_of[p] = size_t(at - singles.begin());
    }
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
            std::vector<double> t1(singles.size());
            for (size_t o = 0; o < singles.size(); ++o) {
                sha1_force(singles[o]);
                t1[o] = time_ns([&] {
                    char out[SHA1CRYPT_OUTPUT_SIZE];
                    for (size_t j = 0; j < b.jobs.size(); ++j) {
                        if (sha1crypt_hash_r(b.jobs[j].pw, b.jobs[j].setting,
                                             out, sizeof out) != SHA1CRYPT_OK)
                            fail("sha1crypt_hash_r");
                        want[s][j] = out;
                    }
                });
                sha1_force(nullptr);
            }
            for (size_t p = 0; p < plans.size(); ++p) {
                sha1_force(plans[p]);
                const double t = time_ns([&] { b.run(); });
                sha1_force(nullptr);
                for (size_t j = 0; j < b.jobs.size(); ++j)
                    if (want[s][j] != b.outs[j].data())
                        fail("a batch job's result against sha1crypt_hash_r");
                ratio[p][s].push_back(t1[single_of[p]] / t);
                ns[p][s].push_back(t / double(b.iterations));
            }
        }
    }
    std::printf("batches at count %u against the same jobs by "
                "sha1crypt_hash_r one after another\n(median of %d rounds; "
                "ns per chain-iteration, and x one chain on the plan's "
                "single-chain path):\n  %-16s",
                plan_count, plan_runs, "jobs");
    for (const size_t n : plan_sizes)
        std::printf(" %14zu", n);
    std::printf("\n");
    for (size_t p = 0; p < plans.size(); ++p) {
        std::printf("  %-16s", plans[p]->name);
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

// A build of the library loaded from a shared object, and its batch call.
struct build {
    std::string name;
    int (*hash_batch)(sha1crypt_hash_job *, size_t) = nullptr;
};

// Loads each NAME=PATH; false, with the reason, when one cannot be.
bool load_builds(int argc, char **argv, std::vector<build> &builds)
{
    for (int i = 1; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (eq == nullptr) {
            std::fprintf(stderr, "sha1crypt_batch_bench: %s: not NAME=PATH\n",
                         argv[i]);
            return false;
        }
        void *h = dlopen(eq + 1, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            std::fprintf(stderr, "sha1crypt_batch_bench: %s\n", dlerror());
            return false;
        }
        build b{std::string(argv[i], size_t(eq - argv[i])), nullptr};
        for (const char *sym : {"bench_hash_batch", "sha1crypt_hash_batch"})
            if (b.hash_batch == nullptr)
                b.hash_batch = reinterpret_cast<int (*)(sha1crypt_hash_job *,
                                                        size_t)>(dlsym(h, sym));
        if (b.hash_batch == nullptr) {
            std::fprintf(stderr, "sha1crypt_batch_bench: %s exports no batch "
                                 "call\n", eq + 1);
            return false;
        }
        builds.push_back(b);
    }
    return true;
}

// The 32-job batch at count 20,000 in each build, in turn, round after
// round; each build's median ratio against the first, which the others
// should stay within 1.05 of. False when one does not.
bool compare_builds(const std::vector<build> &builds)
{
    constexpr size_t jobs = 32;
    constexpr int build_runs = 9;
    batch b(std::vector<uint32_t>(jobs, 20000));
    std::vector<std::vector<double>> ns(builds.size()), ratio(builds.size());
    for (int r = -1; r < build_runs; ++r) {
        std::vector<double> t(builds.size());
        for (size_t i = 0; i < builds.size(); ++i) {
            t[i] = time_ns([&] {
                if (builds[i].hash_batch(b.jobs.data(), jobs) != SHA1CRYPT_OK)
                    fail("a build's batch");
            }) / double(b.iterations);
        }
        if (r < 0)
            continue;
        for (size_t i = 0; i < builds.size(); ++i) {
            ns[i].push_back(t[i]);
            ratio[i].push_back(t[i] / t[0]);
        }
    }
    std::printf("builds of the library, a batch of %zu jobs at count 20000 "
                "in each, in turn\n(median of %d rounds; ns per "
                "chain-iteration, and time against %s):\n",
                jobs, build_runs, builds[0].name.c_str());
    bool ok = true;
    for (size_t i = 0; i < builds.size(); ++i) {
        const double x = median(ratio[i]);
        const bool slow = x > 1.05;
        ok = ok && !slow;
        std::printf("  %-24s %6.2f ns %6.3fx%s\n", builds[i].name.c_str(),
                    median(ns[i]), x,
                    slow ? "  SLOWER than the first by more than 5%" : "");
    }
    std::printf("\n");
    return ok;
}

} // namespace

int main(int argc, char **argv)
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
    bool builds_ok = true;
    if (argc > 1) {
        // Every build runs the plan this copy picked, so that the builds,
        // not their timings, are compared.
        if (env == nullptr)
            setenv("SHA1CRYPT_BATCH_PLAN", sha1_batch_active().name, 1);
        std::vector<build> builds;
        if (!load_builds(argc, argv, builds))
            return 2;
        builds_ok = compare_builds(builds);
    }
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
    return builds_ok ? 0 : 1;
}
