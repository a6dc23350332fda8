// SPDX-License-Identifier: MIT
// A batch plan for CPUs with the SHA extensions and AVX-512, for cores that
// run 512-bit operations as two 256-bit halves or lower their clock under
// them: two sets of eight chains in the lanes of 256-bit registers, their
// rounds interleaved, with the AVX-512VL forms of vprold and vpternlogd
// (sha1_x86_avx512_lanes.h). Eight chains or fewer take one set, and up to
// six run on SHA-NI, as sha1_x86.cpp runs them (sha_ni_max).
//
// Only the lane functions are compiled for AVX512F and AVX512VL; they are
// called only after CPUID has shown both (and the OS's ZMM and opmask
// state). Each ends by zeroing every vector register.

#include "sha1.h"

#include "sha1_x86_avx512_lanes.h"

namespace sha1crypt::detail {
namespace {

using namespace avx512_lanes;

static_assert(sha1_x86_avx512_2x8.chain_lanes == 2 * lanes_of<v8>);
static_assert(sha1_x86_avx512_2x8_avx2.chain_lanes == 2 * lanes_of<v8>);
static_assert(2 * lanes_of<v8> <= sha1_lanes_max);

SHA1_AVX512_TARGET __attribute__((noinline)) void
lanes_1x8(const uint32_t ist[][5], const uint32_t ost[][5], uint8_t md[][20],
          size_t k, uint32_t n) noexcept
{
    run_lanes<v8, 1>(ist, ost, md, k, n);
}

SHA1_AVX512_TARGET __attribute__((noinline)) void
lanes_2x8(const uint32_t ist[][5], const uint32_t ost[][5], uint8_t md[][20],
          size_t k, uint32_t n) noexcept
{
    run_lanes<v8, 2>(ist, ost, md, k, n);
}

} // namespace

void hmac_chain_multi_avx512_2x8(const uint32_t ist[][5],
                                 const uint32_t ost[][5], uint8_t md[][20],
                                 size_t k, uint32_t n) noexcept
{
    if (n == 0 || k == 0)
        return;
    if (k <= sha_ni_max)
        hmac_chain_multi_x86(ist, ost, md, k, n);
    else if (k <= avx512_lanes::lanes_of<v8>)
        lanes_1x8(ist, ost, md, k, n);
    else
        lanes_2x8(ist, ost, md, k, n);
}


void hmac_chain_multi_avx512_2x8_avx2(const uint32_t ist[][5],
                                      const uint32_t ost[][5],
                                      uint8_t md[][20], size_t k,
                                      uint32_t n) noexcept
{
    if (n == 0 || k == 0)
        return;
    if (k <= avx512_lanes::lanes_of<v8>)
        lanes_1x8(ist, ost, md, k, n);
    else
        lanes_2x8(ist, ost, md, k, n);
}

} // namespace sha1crypt::detail
