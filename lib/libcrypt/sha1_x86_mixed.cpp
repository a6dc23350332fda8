// SPDX-License-Identifier: MIT
// HMAC-SHA1 chains of two kinds in one loop, for batches on CPUs with both
// the SHA extensions and AVX2: a few chains on the sha1rnds4 unit, as in
// sha1_x86.cpp, and eight in the lanes of AVX2 registers, as in
// sha1_x86_avx2_lanes.cpp. Where the SHA unit is saturated by a few chains
// while the vector integer units idle, the lanes add their throughput to
// the SHA unit's.
//
// The loop is compiled for AVX2 and the SHA extensions together, so the
// vector operations around sha1rnds4 and its kin take VEX encodings. The
// SHA instructions themselves exist in the legacy SSE encoding only: they
// write the low 128 bits and keep the upper ones, and with the upper
// halves dirty (as the lanes leave them) a core that tracks the AVX state
// pays for every such instruction. A loop that also ran the SSE moves,
// adds and shuffles of the SHA chains in legacy encodings, or that
// returned without vzeroupper, would pay at many more places: each call
// here ends with the compiler's vzeroupper, and the registers are zeroed.
//
// Only the functions below are compiled for these instruction sets; they
// are called only after CPUID has shown them (and the OS's YMM state).

#include "sha1.h"

#include <immintrin.h>

#include "sha1_x86_lanes.h"
#include "sha1_x86_ni.h"
#include "wipe.h"

#define SHA1_MIXED_TARGET __attribute__((target("avx2,sha,sse4.1,ssse3")))

namespace sha1crypt::detail {
namespace {

// Chains on SHA-NI beside the eight lanes: two, as a core whose SHA unit
// is saturated by two or three chains needs; more would lengthen each
// iteration of the loop, and with it the lanes' wait.
constexpr size_t ni_chains = 2;
static_assert(sha1_x86_sha_ni_avx2.chain_lanes <= sha1_lanes_max);
static_assert(sha1_x86_sha_ni_avx2.chain_lanes ==
              ni_chains + avx2_lanes::lanes);

// Chains 0 to ni_chains - 1 on SHA-NI, the others (1 to 8) in lanes. Each
// iteration runs the inner compressions of both kinds, then the outer
// ones; the SHA chains' rounds come first, so that the out-of-order core
// has them in flight while it works through the lanes' long stretch of
// vector operations. The pad constants and digests, the lanes' among
// them, and what the compiler spills of them are key material: the arrays
// are wiped here, the spills by the batch caller's wipe of the stack.
SHA1_MIXED_TARGET void hmac_chain_mixed(const uint32_t ist[][5],
                                        const uint32_t ost[][5],
                                        uint8_t md[][20], size_t k,
                                        uint32_t n) noexcept
{
    constexpr size_t s = ni_chains;
    sha_ni::chain_block inner[s], outer[s];
    sha_ni::chain_words w[s];
    for (size_t i = 0; i < s; ++i) {
        inner[i] = sha_ni::make_chain_block(ist[i], ost[i][4]);
        outer[i] = sha_ni::make_chain_block(ost[i], ist[i][4]);
        w[i] = sha_ni::load_words(md[i], ist[i][4]);
    }
    avx2_lanes::lane_state ls;
    avx2_lanes::load_lanes(ls, ist + s, ost + s, md + s, k - s);
    do {
#pragma GCC unroll 8
        for (size_t i = 0; i < s; ++i)
            w[i] = sha_ni::chain_compress(inner[i], w[i]);
        avx2_lanes::chain_compress(ls.inner, ls.d, ls.d);
#pragma GCC unroll 8
        for (size_t i = 0; i < s; ++i)
            w[i] = sha_ni::chain_compress(outer[i], w[i]);
        avx2_lanes::chain_compress(ls.outer, ls.d, ls.d);
    } while (--n > 0);
    for (size_t i = 0; i < s; ++i)
        sha_ni::store_words(w[i], md[i]);
    avx2_lanes::store_lanes(ls, md + s, k - s);
    wipe(inner, sizeof inner);
    wipe(outer, sizeof outer);
    wipe(w, sizeof w);
    wipe(&ls, sizeof ls);
    _mm256_zeroall();
}

} // namespace

// Up to four chains run on SHA-NI alone, which the lanes would not help:
// the lanes cost the same however few of them are in use.
void hmac_chain_multi_sha_ni_avx2(const uint32_t ist[][5],
                                  const uint32_t ost[][5], uint8_t md[][20],
                                  size_t k, uint32_t n) noexcept
{
    if (n == 0 || k == 0)
        return;
    if (k <= 4)
        hmac_chain_multi_x86(ist, ost, md, k, n);
    else
        hmac_chain_mixed(ist, ost, md, k, n);
}

} // namespace sha1crypt::detail
