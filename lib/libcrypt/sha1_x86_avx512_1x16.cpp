// SPDX-License-Identifier: MIT
// A batch plan for CPUs with the SHA extensions and AVX-512: one set of
// sixteen chains in the lanes of 512-bit registers
// (sha1_x86_avx512_lanes.h). Bound by the latency of the rounds, it suits
// batches of up to sixteen chains, and cores where a second set would not
// run beside the first. Up to six chains run on SHA-NI, as sha1_x86.cpp
// runs them (sha_ni_max).
//
// Only the lane functions are compiled for AVX512F and AVX512VL; they are
// called only after CPUID has shown both (and the OS's ZMM and opmask
// state). Each ends by zeroing every vector register.

#include "sha1.h"

#include "sha1_x86_avx512_lanes.h"

namespace sha1crypt::detail {
namespace {

using namespace avx512_lanes;

static_assert(sha1_x86_avx512_1x16.chain_lanes == lanes_of<v16>);
static_assert(sha1_x86_avx512_1x16_avx2.chain_lanes == lanes_of<v16>);
static_assert(lanes_of<v16> <= sha1_lanes_max);

SHA1_AVX512_TARGET __attribute__((noinline)) void
lanes_1x16(const uint32_t ist[][5], const uint32_t ost[][5], uint8_t md[][20],
           size_t k, uint32_t n) noexcept
{
    run_lanes<v16, 1>(ist, ost, md, k, n);
}

} // namespace

void hmac_chain_multi_avx512_1x16(const uint32_t ist[][5],
                                  const uint32_t ost[][5], uint8_t md[][20],
                                  size_t k, uint32_t n) noexcept
{
    if (n == 0 || k == 0)
        return;
    if (k <= sha_ni_max)
        hmac_chain_multi_x86(ist, ost, md, k, n);
    else
        lanes_1x16(ist, ost, md, k, n);
}


void hmac_chain_multi_avx512_1x16_avx2(const uint32_t ist[][5],
                                       const uint32_t ost[][5],
                                       uint8_t md[][20], size_t k,
                                       uint32_t n) noexcept
{
    if (n == 0 || k == 0)
        return;
    lanes_1x16(ist, ost, md, k, n);
}

} // namespace sha1crypt::detail
