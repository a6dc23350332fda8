// Throughput of sha1crypt_hash_batch on one core, as a multiple of one
// chain (sha1crypt_hash_r) on the same SHA-1 path in the same run: batches
// of 1, 2, 4, 8, 32 and 128 jobs of one count, and a batch of mixed counts,
// on every path this CPU has.
//
// Run it pinned to one core, e.g. `taskset -c 3 sha1crypt_batch_bench`: the
// figures are per core, and a thread that migrates mid-run measures noise.
// Each figure is the median of several runs after one warm-up run.

#include <sha1crypt.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sha1.h"

using namespace sha1crypt::detail;

namespace {

constexpr int runs = 7;
constexpr uint32_t count = 10000;
constexpr size_t sizes[] = {1, 2, 4, 8, 32, 128};
constexpr size_t mixed_jobs = 64;

template <class F>
double median_ns(F &&f)
{
    f();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const auto stop = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::nano>(stop - start)
                        .count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void fail(const char *what)
{
    std::fprintf(stderr, "sha1crypt_batch_bench: %s failed\n", what);
    std::exit(1);
}

// A batch of jobs with the given counts, each with its own salt.
struct batch {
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

    // Nanoseconds per chain iteration.
    double ns_per_iteration()
    {
        return median_ns([&] {
                   if (sha1crypt_hash_batch(jobs.data(), jobs.size()) !=
                       SHA1CRYPT_OK)
                       fail("sha1crypt_hash_batch");
                   for (const auto &j : jobs)
                       if (j.status != SHA1CRYPT_OK)
                           fail("a batch job");
               }) /
               double(iterations);
    }
};

double single_ns()
{
    const std::string setting = "$sha1$" + std::to_string(count) + "$salt$";
    char out[SHA1CRYPT_OUTPUT_SIZE];
    return median_ns([&] {
               if (sha1crypt_hash_r("password", setting.c_str(), out,
                                    sizeof out) != SHA1CRYPT_OK)
                   fail("sha1crypt_hash_r");
           }) /
           count;
}

void row(const std::string &what, double ns, double one)
{
    std::printf("  %-26s %9.1f %9.2f\n", what.c_str(), ns, one / ns);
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
    std::printf("median of %d runs after one warm-up; count %u per job\n",
                runs, count);
    std::printf("throughput per core as a multiple of one chain "
                "(sha1crypt_hash_r) on the same path\n\n");

    // Counts of the mixed batch: a quarter to twice the count, so that
    // chains end in different lanes at different times.
    std::mt19937 rng(1);
    std::vector<uint32_t> mixed(mixed_jobs);
    for (auto &c : mixed)
        c = count / 4 + uint32_t(rng() % (2 * count - count / 4));

    for (const sha1_impl *impl : sha1_available()) {
        sha1_force(impl);
        std::printf("%s (%zu chain%s in flight)\n", impl->name,
                    impl->chain_multi != nullptr ? impl->chain_lanes : 1,
                    impl->chain_multi != nullptr && impl->chain_lanes > 1
                        ? "s"
                        : "");
        std::printf("  %-26s %9s %9s\n", "", "ns/iter", "x 1 chain");
        const double one = single_ns();
        row("sha1crypt_hash_r", one, one);
        for (const size_t n : sizes) {
            batch b(std::vector<uint32_t>(n, count));
            row("batch of " + std::to_string(n), b.ns_per_iteration(), one);
        }
        batch m(mixed);
        row("mixed batch of " + std::to_string(mixed_jobs),
            m.ns_per_iteration(), one);
        std::printf("\n");
    }
    sha1_force(nullptr);
    return 0;
}
