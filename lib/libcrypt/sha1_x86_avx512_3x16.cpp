// SPDX-License-Identifier: MIT
// A batch plan for CPUs with the SHA extensions and AVX-512: three sets of
// sixteen chains in the lanes of 512-bit registers, their rounds
// interleaved, with the message schedule's W + K through memory
// (chain_compress_wk in sha1_x86_avx512_lanes.h), which frees the
// registers a third set needs. Thirty-two chains or fewer take two sets
// (sha1_x86_avx512_2x16.cpp), sixteen or fewer one.
//
// Only the lane functions are compiled for AVX512F and AVX512VL; they are
// called only after CPUID has shown both (and the OS's ZMM and opmask
// state). Each ends by zeroing every vector register.

#include "sha1.h"

#include "sha1_x86_avx512_lanes.h"

namespace sha1crypt::detail {
namespace {

using namespace avx512_lanes;

static_assert(sha1_x86_avx512_3x16.chain_lanes == 3 * lanes_of<v16>);
static_assert(sha1_x86_avx512_3x16.chain_set == lanes_of<v16>);
static_assert(sha1_x86_avx512_3x16_avx2.chain_lanes == 3 * lanes_of<v16>);
static_assert(3 * lanes_of<v16> <= sha1_lanes_max);

SHA1_AVX512_TARGET __attribute__((noinline)) void
lanes_3x16(const uint32_t ist[][5], const uint32_t ost[][5], uint8_t md[][20],
           size_t k, uint32_t n) noexcept
{
    run_lanes<v16, 3>(ist, ost, md, k, n);
}

} // namespace

void hmac_chain_multi_avx512_3x16(const uint32_t ist[][5],
                                  const uint32_t ost[][5], uint8_t md[][20],
                                  size_t k, uint32_t n) noexcept
{
    if (n == 0 || k == 0)
        return;
    if (k <= 2 * avx512_lanes::lanes_of<v16>)
        hmac_chain_multi_avx512_2x16(ist, ost, md, k, n);
    else
        lanes_3x16(ist, ost, md, k, n);
}


void hmac_chain_multi_avx512_3x16_avx2(const uint32_t ist[][5],
                                       const uint32_t ost[][5],
                                       uint8_t md[][20], size_t k,
                                       uint32_t n) noexcept
{
    if (n == 0 || k == 0)
        return;
    if (k <= 2 * avx512_lanes::lanes_of<v16>)
        hmac_chain_multi_avx512_2x16_avx2(ist, ost, md, k, n);
    else
        lanes_3x16(ist, ost, md, k, n);
}

} // namespace sha1crypt::detail
