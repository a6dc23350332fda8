// SPDX-License-Identifier: MIT
// The rounds of SHA-1 with the x86 SHA extensions (SHA-NI), for the files
// that build chains on them: sha1_x86.cpp (single and interleaved chains)
// and sha1_x86_mixed.cpp (chains beside AVX2 lanes). Every function here is
// inlined into its caller and compiled with the caller's instruction set,
// a superset of SHA, SSSE3 and SSE4.1: built for AVX2 too, the vector
// operations around sha1rnds4 and its kin get VEX encodings.
//
// Register layout, as sha1rnds4 wants it: A in the top lane (bits 127:96)
// down to D in lane 0; E in the top lane of its own register; message words
// W[4k..4k+3] with W[4k] in the top lane.
#pragma once

#include <immintrin.h>

#include "sha1.h"

#define SHA1_X86_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define SHA1_X86_INLINE SHA1_X86_TARGET __attribute__((always_inline)) inline

namespace sha1crypt::detail::sha_ni {

// Reverses the 16 bytes of a register: turns four big-endian words in
// memory order into the lane order above, and back.
SHA1_X86_INLINE __m128i byte_swap(__m128i x)
{
    return _mm_shuffle_epi8(
        x, _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f));
}

// Message schedule: W[4k..4k+3] from the four groups before it.
SHA1_X86_INLINE __m128i schedule(__m128i m4, __m128i m3, __m128i m2,
                                 __m128i m1)
{
    return _mm_sha1msg2_epu32(
        _mm_xor_si128(_mm_sha1msg1_epu32(m4, m3), m2), m1);
}

// Four rounds: abcd is the state before them, prev the state four rounds
// earlier (its A, rotated, is this group's E), m the group's words.
template <int F>
SHA1_X86_INLINE __m128i rounds4(__m128i abcd, __m128i prev, __m128i m)
{
    return _mm_sha1rnds4_epu32(abcd, _mm_sha1nexte_epu32(prev, m), F);
}

// Rounds 28 to 80, shared by every compression: a6 and a7 are the states
// after rounds 24 and 28, m3 to m6 the groups W[12..27]. Returns the states
// after rounds 76 (a19) and 80 (a20).
SHA1_X86_INLINE void rounds28_80(__m128i a6, __m128i a7, __m128i m3,
                                 __m128i m4, __m128i m5, __m128i m6,
                                 __m128i &a19, __m128i &a20)
{
    const __m128i m7 = schedule(m3, m4, m5, m6);
    const __m128i a8 = rounds4<1>(a7, a6, m7);
    const __m128i m8 = schedule(m4, m5, m6, m7);
    const __m128i a9 = rounds4<1>(a8, a7, m8);
    const __m128i m9 = schedule(m5, m6, m7, m8);
    const __m128i a10 = rounds4<1>(a9, a8, m9);
    const __m128i m10 = schedule(m6, m7, m8, m9);
    const __m128i a11 = rounds4<2>(a10, a9, m10);
    const __m128i m11 = schedule(m7, m8, m9, m10);
    const __m128i a12 = rounds4<2>(a11, a10, m11);
    const __m128i m12 = schedule(m8, m9, m10, m11);
    const __m128i a13 = rounds4<2>(a12, a11, m12);
    const __m128i m13 = schedule(m9, m10, m11, m12);
    const __m128i a14 = rounds4<2>(a13, a12, m13);
    const __m128i m14 = schedule(m10, m11, m12, m13);
    const __m128i a15 = rounds4<2>(a14, a13, m14);
    const __m128i m15 = schedule(m11, m12, m13, m14);
    const __m128i a16 = rounds4<3>(a15, a14, m15);
    const __m128i m16 = schedule(m12, m13, m14, m15);
    const __m128i a17 = rounds4<3>(a16, a15, m16);
    const __m128i m17 = schedule(m13, m14, m15, m16);
    const __m128i a18 = rounds4<3>(a17, a16, m17);
    const __m128i m18 = schedule(m14, m15, m16, m17);
    a19 = rounds4<3>(a18, a17, m18);
    const __m128i m19 = schedule(m15, m16, m17, m18);
    a20 = rounds4<3>(a19, a18, m19);
}

// The 80 rounds on the groups m0..m3, from the state a0 and e0 (E in the
// top lane, zero below). Returns the state after round 76 in a19 and after
// round 80 in a20; the chaining value is then a20 + a0 and nexte(a19, e0).
SHA1_X86_INLINE void rounds80(__m128i a0, __m128i e0, __m128i m0, __m128i m1,
                              __m128i m2, __m128i m3, __m128i &a19,
                              __m128i &a20)
{
    const __m128i a1 = _mm_sha1rnds4_epu32(a0, _mm_add_epi32(e0, m0), 0);
    const __m128i a2 = rounds4<0>(a1, a0, m1);
    const __m128i a3 = rounds4<0>(a2, a1, m2);
    const __m128i a4 = rounds4<0>(a3, a2, m3);
    const __m128i m4 = schedule(m0, m1, m2, m3);
    const __m128i a5 = rounds4<0>(a4, a3, m4);
    const __m128i m5 = schedule(m1, m2, m3, m4);
    const __m128i a6 = rounds4<1>(a5, a4, m5);
    const __m128i m6 = schedule(m2, m3, m4, m5);
    const __m128i a7 = rounds4<1>(a6, a5, m6);
    rounds28_80(a6, a7, m3, m4, m5, m6, a19, a20);
}

// The constants of one compression in the HMAC chain, whose state before
// the block is fixed (a pad state) and whose block is a 20-byte digest
// followed by the padding of an 84-byte message.
struct chain_block {
    __m128i abcd;  // the pad state's A to D
    __m128i e_pad; // E, 0x80000000, 0, 0: adding the digest's E to it gives
                   // W[4..7] of the next block
    __m128i next;  // abcd, plus the next block's initial E in the top lane
};

// What one compression of the chain hands to the next: the digest as the
// next block's words, W[0..3] (w0) and W[4..7] (w4), and W[0..3] with the
// next block's initial E already added, the operand of its first sha1rnds4.
struct chain_words {
    __m128i w0;
    __m128i w0_e;
    __m128i w4;
};

SHA1_X86_INLINE chain_block make_chain_block(const uint32_t st[5],
                                             uint32_t next_e)
{
    const __m128i abcd = _mm_shuffle_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(st)), 0x1b);
    return {abcd, _mm_set_epi32(int(st[4]), int(0x80000000), 0, 0),
            _mm_add_epi32(abcd, _mm_set_epi32(int(next_e), 0, 0, 0))};
}

// One compression of the chain, on the words of the previous digest; the
// rest of the block is the constant padding 0, ..., 0, 672 in W[8..15].
// Returns the words of the next block, whose initial E is the one folded
// into c.next.
//
// The initial A to D and E are constants, so the E of rounds 0 to 3 is
// folded into the words; the constant words shorten the first steps of the
// schedule. The only work between the last sha1rnds4 of one block and the
// first of the next is a single paddd. With three constants per block,
// everything stays in the sixteen XMM registers: nothing key-derived is
// spilled to the stack.
SHA1_X86_INLINE chain_words chain_compress(const chain_block &c,
                                           const chain_words &in)
{
    const __m128i m0 = in.w0, m1 = in.w4;
    const __m128i m3 = _mm_set_epi32(0, 0, 0, (64 + 20) * 8);

    const __m128i a1 = _mm_sha1rnds4_epu32(c.abcd, in.w0_e, 0);
    const __m128i a2 = rounds4<0>(a1, c.abcd, m1);
    const __m128i a3 = rounds4<0>(a2, a1, _mm_setzero_si128());
    const __m128i a4 = rounds4<0>(a3, a2, m3);
    // W[0..3] ^ W[2..5] ^ W[8..11] with W[8..11] zero.
    const __m128i m4 = _mm_sha1msg2_epu32(_mm_sha1msg1_epu32(m0, m1), m3);
    const __m128i a5 = rounds4<0>(a4, a3, m4);
    // sha1msg1(W[4..7], W[8..11]) is W[4..7] itself.
    const __m128i m5 = _mm_sha1msg2_epu32(_mm_xor_si128(m1, m3), m4);
    const __m128i a6 = rounds4<1>(a5, a4, m5);
    // sha1msg1(W[8..11], W[12..15]) is zero.
    const __m128i m6 = _mm_sha1msg2_epu32(m4, m5);
    const __m128i a7 = rounds4<1>(a6, a5, m6);
    __m128i a19, a20;
    rounds28_80(a6, a7, m3, m4, m5, m6, a19, a20);

    // The new E lands in the top lane of e_pad, whose lower lanes are the
    // padding words W[5..7] of the next block.
    return {_mm_add_epi32(a20, c.abcd), _mm_add_epi32(a20, c.next),
            _mm_sha1nexte_epu32(a19, c.e_pad)};
}


// The words of a chain's first block, from its digest md; next_e is the
// initial E of the block they go to (the inner pad state's).
SHA1_X86_INLINE chain_words load_words(const uint8_t md[20], uint32_t next_e)
{
    const __m128i w0 =
        byte_swap(_mm_loadu_si128(reinterpret_cast<const __m128i *>(md)));
    return {w0, _mm_add_epi32(w0, _mm_set_epi32(int(next_e), 0, 0, 0)),
            _mm_set_epi32(int(load_be32(md + 16)), int(0x80000000), 0, 0)};
}

// The digest that the words of the next block hold.
SHA1_X86_INLINE void store_words(const chain_words &w, uint8_t md[20])
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(md), byte_swap(w.w0));
    store_be32(md + 16, uint32_t(_mm_extract_epi32(w.w4, 3)));
}

} // namespace sha1crypt::detail::sha_ni
