// SPDX-License-Identifier: MIT
// Time per HMAC-SHA1 iteration of __crypt_sha1 on every SHA-1 path this CPU
// has, beside OpenSSL's PBKDF2-HMAC-SHA1 doing the same iterations, against
// a limit: two SHA-1 compressions as fast as OpenSSL runs them back to back
// over a large buffer, where each block also waits for the one before it.
//
// A second limit is the same without the SHA extensions, for the paths that
// do without them: OpenSSL reads its CPU feature mask once, as it starts,
// so the benchmark runs itself again with OPENSSL_ia32cap set to clear the
// SHA bit (bit 29 of CPUID leaf 7 EBX) and reads that copy's block time.
//
// Each figure is the median of several runs after one warm-up run. Last,
// the cost of a progress callback at the default count.

#include <openssl/evp.h>

#include <sha1crypt.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sha1.h"

using namespace sha1crypt::detail;

namespace {

constexpr int runs = 7;
constexpr uint32_t counts[] = {24680, 200000};
constexpr size_t big_buffer = size_t(64) << 20;

// Median wall time of f over the runs, in nanoseconds, after a warm-up.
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
    std::fprintf(stderr, "sha1crypt_bench: %s failed\n", what);
    std::exit(1);
}

// OpenSSL's time per 64-byte block over the big buffer.
double block_ns()
{
    std::vector<unsigned char> buf(big_buffer);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<unsigned char>(i * 131 + 7);
    unsigned char md[EVP_MAX_MD_SIZE];
    const double ns = median_ns([&] {
        if (EVP_Digest(buf.data(), buf.size(), md, nullptr, EVP_sha1(),
                       nullptr) != 1)
            fail("EVP_Digest");
    });
    return ns / double(big_buffer / 64);
}

constexpr char masked_flag[] = "--openssl-block-without-sha";
constexpr char sha_mask[] = "OPENSSL_ia32cap=:~0x20000000";

// block_ns() in a copy of this program whose OpenSSL sees no SHA
// extensions; 0 if that copy cannot be run. The copy is this executable,
// found through /proc, with this environment less any OPENSSL_ia32cap of
// its own.
double masked_block_ns()
{
    std::vector<char *> env;
    for (char **e = ::environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "OPENSSL_ia32cap=", 16) != 0)
            env.push_back(*e);
    std::string mask = sha_mask;
    env.push_back(mask.data());
    env.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string self = "/proc/self/exe", name = "sha1crypt_bench",
                flag = masked_flag;
    char *argv[] = {name.data(), flag.data(), nullptr};
    pid_t pid;
    const int spawned =
        posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buf[64];
    for (ssize_t n; spawned == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    close(fds[0]);
    if (spawned != 0)
        return 0;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return 0;
    char *end = nullptr;
    const double ns = std::strtod(out.c_str(), &end);
    return end != out.c_str() && ns > 0 ? ns : 0;
}

double crypt_ns(uint32_t count)
{
    const std::string setting = "$sha1$" + std::to_string(count) + "$saltsalt$";
    return median_ns([&] {
               if (__crypt_sha1("password", setting.c_str()) == nullptr)
                   fail("__crypt_sha1");
           }) /
           count;
}

double pbkdf2_ns(uint32_t count)
{
    static const char salt[] = "saltsalt";
    unsigned char out[20];
    return median_ns([&] {
               if (PKCS5_PBKDF2_HMAC_SHA1("password", 8,
                                          reinterpret_cast<const unsigned char *>(salt),
                                          8, int(count), sizeof out, out) != 1)
                   fail("PKCS5_PBKDF2_HMAC_SHA1");
           }) /
           count;
}

int count_calls(void *arg)
{
    ++*static_cast<unsigned *>(arg);
    return 0;
}

// The cost of a progress callback: sha1crypt_verify_progress with a
// callback that never stops against sha1crypt_verify_max, at the default
// count, on the active path. The two are timed in turn, so that a drift of
// the machine's speed falls on both.
void progress_cost()
{
    char stored[SHA1CRYPT_OUTPUT_SIZE];
    const std::string setting =
        "$sha1$" + std::to_string(SHA1CRYPT_COUNT_DEFAULT) + "$saltsalt$";
    if (sha1crypt_hash_r("password", setting.c_str(), stored, sizeof stored) !=
        SHA1CRYPT_OK)
        fail("sha1crypt_hash_r");
    unsigned calls = 0;
    const auto plain = [&] {
        if (sha1crypt_verify_max("password", stored, UINT32_MAX) !=
            SHA1CRYPT_OK)
            fail("sha1crypt_verify_max");
    };
    const auto stoppable = [&] {
        if (sha1crypt_verify_progress("password", stored, UINT32_MAX,
                                      count_calls, &calls) != SHA1CRYPT_OK)
            fail("sha1crypt_verify_progress");
    };
    const auto time_ns = [](const auto &f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::nano>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    plain();
    stoppable();
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(time_ns(plain));
        b.push_back(time_ns(stoppable));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const double ta = a[a.size() / 2], tb = b[b.size() / 2];
    std::printf("\nstoppable hash, count %u, %s path:\n",
                SHA1CRYPT_COUNT_DEFAULT, sha1_active().name);
    std::printf("%-32s %10.1f ms\n", "sha1crypt_verify_max", ta / 1e6);
    std::printf("%-32s %10.1f ms  x %.4f  (%u calls a hash)\n",
                "sha1crypt_verify_progress", tb / 1e6, tb / ta,
                calls / unsigned(runs + 1));
}

// no_sha is the limit without the SHA extensions, 0 if unknown.
void row(const std::string &what, uint32_t count, double ns, double limit,
         double no_sha)
{
    std::printf("%-32s %8u %10.1f %9.3f", what.c_str(), count, ns,
                ns / limit);
    if (no_sha > 0)
        std::printf(" %10.3f", ns / no_sha);
    std::printf("\n");
}

bool has_path(const char *name)
{
    for (const sha1_impl *impl : sha1_available())
        if (std::strcmp(impl->name, name) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], masked_flag) == 0) {
        std::printf("%.4f\n", block_ns());
        return 0;
    }
#if !defined(__OPTIMIZE__)
    std::printf("warning: built without optimisation; configure with "
                "-DCMAKE_BUILD_TYPE=Release\n");
#endif
    const double block = block_ns(), limit = 2 * block;
    const double masked_block = masked_block_ns(), no_sha = 2 * masked_block;
    std::printf("median of %d runs after one warm-up\n", runs);
    std::printf("limit: 2 x OpenSSL SHA-1 per 64-byte block over %zu MiB = "
                "%.1f ns per iteration\n",
                big_buffer >> 20, limit);
    if (masked_block > 0) {
        std::printf("no-SHA limit: the same with %s = %.1f ns per "
                    "iteration\n",
                    sha_mask, no_sha);
        if (has_path("sha_ni") && masked_block < 1.2 * block)
            std::printf("warning: the mask barely slowed OpenSSL down; it "
                        "may not have taken it\n");
    } else {
        std::printf("no-SHA limit: unavailable (could not run this program "
                    "again with %s)\n",
                    sha_mask);
    }
    std::printf("\n%-32s %8s %10s %9s%s\n", "", "count", "ns/iter",
                "x limit", masked_block > 0 ? "   x no-SHA" : "");
    for (const uint32_t count : counts) {
        const auto avail = sha1_available();
        for (size_t i = 0; i < avail.size(); ++i) {
            const sha1_impl *impl = avail[i];
            // A batch plan stands before the path whose single chain it
            // runs: its row would repeat that path's; sha1crypt_batch_bench
            // measures the plans.
            bool plan = false;
            for (size_t j = i + 1; j < avail.size(); ++j)
                plan = plan || avail[j]->chain == impl->chain;
            if (plan)
                continue;
            sha1_force(impl);
            // A SHA-NI path against a limit without SHA says nothing.
            const bool sha = std::strncmp(impl->name, "sha_ni", 6) == 0;
            row(std::string("__crypt_sha1 ") + impl->name, count,
                crypt_ns(count), limit, sha ? 0 : no_sha);
        }
        sha1_force(nullptr);
        row("OpenSSL PKCS5_PBKDF2_HMAC_SHA1", count, pbkdf2_ns(count), limit,
            0);
    }
    progress_cost();
    return 0;
}
