// Time per HMAC-SHA1 iteration of __crypt_sha1 on every SHA-1 path this CPU
// has, beside OpenSSL's PBKDF2-HMAC-SHA1 doing the same iterations, against
// a limit: two SHA-1 compressions as fast as OpenSSL runs them back to back
// over a large buffer, where each block also waits for the one before it.
//
// Each figure is the median of several runs after one warm-up run.

#include <openssl/evp.h>

#include <sha1crypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

double limit_ns()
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
    return 2 * ns / double(big_buffer / 64);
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

void row(const std::string &what, uint32_t count, double ns, double limit)
{
    std::printf("%-32s %8u %10.1f %9.3f\n", what.c_str(), count, ns,
                ns / limit);
}

} // namespace

int main()
{
#if !defined(__OPTIMIZE__)
    std::printf("warning: built without optimisation; configure with "
                "-DCMAKE_BUILD_TYPE=Release\n");
#endif
    const double limit = limit_ns();
    std::printf("median of %d runs after one warm-up\n", runs);
    std::printf("limit: 2 x OpenSSL SHA-1 per 64-byte block over %zu MiB = "
                "%.1f ns per iteration\n\n",
                big_buffer >> 20, limit);
    std::printf("%-32s %8s %10s %9s\n", "", "count", "ns/iter", "x limit");
    for (const uint32_t count : counts) {
        for (const sha1_impl *impl : sha1_available()) {
            sha1_force(impl);
            row(std::string("__crypt_sha1 ") + impl->name, count,
                crypt_ns(count), limit);
        }
        sha1_force(nullptr);
        row("OpenSSL PKCS5_PBKDF2_HMAC_SHA1", count, pbkdf2_ns(count), limit);
    }
    return 0;
}
