// SPDX-License-Identifier: MIT
// SHA-1 with the x86 SHA extensions (SHA-NI).
//
// Only the functions below are compiled for the SHA, SSSE3 and SSE4.1
// instructions; the rest of the library runs on any x86-64, and these are
// called only after CPUID has shown all three. No 256-bit AVX is used here,
// so no AVX-to-SSE transition can occur inside; the psABI already has
// callers leave the upper halves of the vector registers clean.

#include "sha1.h"

#include <immintrin.h>

#include "sha1_x86_ni.h"
#include "wipe.h"

namespace sha1crypt::detail {

static_assert(sha1_x86.chain_lanes <= sha1_lanes_max);

using namespace sha_ni;

SHA1_X86_TARGET void sha1_compress_x86(uint32_t state[5],
                                       const uint8_t *blocks,
                                       size_t n) noexcept
{
    auto *const words = reinterpret_cast<__m128i *>(state);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(words), 0x1b);
    __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; n > 0; --n, blocks += sha1_block_size) {
        const auto *p = reinterpret_cast<const __m128i *>(blocks);
        const __m128i m0 = byte_swap(_mm_loadu_si128(p));
        const __m128i m1 = byte_swap(_mm_loadu_si128(p + 1));
        const __m128i m2 = byte_swap(_mm_loadu_si128(p + 2));
        const __m128i m3 = byte_swap(_mm_loadu_si128(p + 3));
        __m128i a19, a20;
        rounds80(abcd, e, m0, m1, m2, m3, a19, a20);
        e = _mm_sha1nexte_epu32(a19, e);
        abcd = _mm_add_epi32(a20, abcd);
    }
    _mm_storeu_si128(words, _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = uint32_t(_mm_extract_epi32(e, 3));
    // The chaining values and the blocks pass through xmm0 to xmm15, where
    // a compiler leaves them on return.
    clear_xmm_registers();
}

namespace {

// N chains in one loop. Each compression waits on its sha1rnds4 results
// for most of its time, while the unit accepts a new one long before the
// last is done: the other chains' rounds fill those gaps. The six pad
// constants per chain no longer fit the XMM registers beside the working
// state, so some of them are spilled to the stack: the batch caller wipes
// the stack below it when it is done; the arrays and registers are cleared
// here.
template <int N>
SHA1_X86_TARGET void hmac_chain_n_x86(const uint32_t ist[][5],
                                      const uint32_t ost[][5],
                                      uint8_t md[][20], uint32_t n) noexcept
{
    if (n == 0)
        return;
    chain_block inner[N], outer[N];
    chain_words w[N];
    for (int i = 0; i < N; ++i) {
        inner[i] = make_chain_block(ist[i], ost[i][4]);
        outer[i] = make_chain_block(ost[i], ist[i][4]);
        w[i].w0 = byte_swap(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(md[i])));
        w[i].w0_e =
            _mm_add_epi32(w[i].w0, _mm_set_epi32(int(ist[i][4]), 0, 0, 0));
        w[i].w4 = _mm_set_epi32(int(load_be32(md[i] + 16)), int(0x80000000),
                                0, 0);
    }
    do {
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            w[i] = chain_compress(inner[i], w[i]);
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            w[i] = chain_compress(outer[i], w[i]);
    } while (--n > 0);
    for (int i = 0; i < N; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(md[i]),
                         byte_swap(w[i].w0));
        store_be32(md[i] + 16, uint32_t(_mm_extract_epi32(w[i].w4, 3)));
    }
    wipe(inner, sizeof inner);
    wipe(outer, sizeof outer);
    wipe(w, sizeof w);
    clear_xmm_registers();
}

} // namespace

// One chain is the N = 1 case of the loop above.
void hmac_chain_x86(const uint32_t ist[5], const uint32_t ost[5],
                    uint8_t md[20], uint32_t n) noexcept
{
    hmac_chain_n_x86<1>(reinterpret_cast<const uint32_t(*)[5]>(ist),
                        reinterpret_cast<const uint32_t(*)[5]>(ost),
                        reinterpret_cast<uint8_t(*)[20]>(md), n);
}

// Four chains saturate the sha1rnds4 unit: more gain nothing measurable.
// Fewer lanes in flight, at the end of a batch, run as three or two.
void hmac_chain_multi_x86(const uint32_t ist[][5], const uint32_t ost[][5],
                          uint8_t md[][20], size_t k, uint32_t n) noexcept
{
    for (; k >= 4; k -= 4, ist += 4, ost += 4, md += 4)
        hmac_chain_n_x86<4>(ist, ost, md, n);
    if (k == 3)
        hmac_chain_n_x86<3>(ist, ost, md, n);
    else if (k == 2)
        hmac_chain_n_x86<2>(ist, ost, md, n);
    else if (k == 1)
        hmac_chain_x86(ist[0], ost[0], md[0], n);
}

} // namespace sha1crypt::detail
