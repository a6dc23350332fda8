// SPDX-License-Identifier: MIT
// SHA-1 (FIPS 180-4): the compression function in several variants behind
// one signature, the choice of variant for this CPU, and a streaming hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <sha1crypt.h>

namespace sha1crypt::detail {

inline constexpr size_t sha1_block_size = 64;
inline constexpr size_t sha1_digest_size = 20;

// Initial hash value H(0), FIPS 180-4 §5.3.1.
inline constexpr uint32_t sha1_iv[5] = {
    0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0,
};

// Processes n consecutive 64-byte blocks into the chaining state.
using sha1_compress_fn = void (*)(uint32_t state[5], const uint8_t *blocks,
                                  size_t n) noexcept;

// Runs n HMAC-SHA1 iterations in place, md = HMAC(K, md) each time, for the
// key K given by its inner and outer pad states (the chaining values after
// the blocks K ^ ipad and K ^ opad, FIPS 198-1 §6).
using hmac_chain_fn = void (*)(const uint32_t ist[5], const uint32_t ost[5],
                               uint8_t md[20], uint32_t n) noexcept;

// Runs n HMAC-SHA1 iterations on each of k independent chains at once,
// md[i] = HMAC(K_i, md[i]) for i < k, each key given by its pad states as
// above. k is at least 1 and at most the implementation's chain_lanes.
using hmac_chain_multi_fn = void (*)(const uint32_t ist[][5],
                                     const uint32_t ost[][5],
                                     uint8_t md[][20], size_t k,
                                     uint32_t n) noexcept;

// The most chains any implementation runs at once: the widest chain_lanes,
// and so the size of every array of lanes (the batch calls', the timing's,
// the tests'). Each plan checks its width against it where it is defined.
inline constexpr size_t sha1_lanes_max = SHA1CRYPT_BATCH_WIDTH_MAX;

// One implementation of SHA-1 for one kind of CPU.
struct sha1_impl {
    const char *name;
    sha1_compress_fn compress;
    hmac_chain_fn chain;
    // Several chains in flight at once, where that beats running them one
    // after another: chain_lanes chains per call at best. Null (and 1) for
    // an implementation that runs one chain at a time.
    hmac_chain_multi_fn chain_multi = nullptr;
    size_t chain_lanes = 1;
    // The fewest chains for which chain_multi beats running chain on each
    // in turn: lanes cost the same however few of them are in use.
    size_t chain_multi_min = 2;
    // For a plan whose lanes come in sets of this many, each costing the
    // same however few of its lanes are busy: a batch of more jobs than
    // chain_lanes is run in passes of whole sets, as even as they allow.
    // 0 for none.
    size_t chain_set = 0;
};

void sha1_compress_portable(uint32_t state[5], const uint8_t *blocks,
                            size_t n) noexcept;
void hmac_chain_portable(const uint32_t ist[5], const uint32_t ost[5],
                         uint8_t md[20], uint32_t n) noexcept;

inline constexpr sha1_impl sha1_portable{"portable", sha1_compress_portable,
                                         hmac_chain_portable};

#if defined(SHA1CRYPT_HAVE_SHA1_X86)
// x86 SHA extensions; needs SHA, SSSE3 and SSE4.1 (sha1_x86.cpp).
void sha1_compress_x86(uint32_t state[5], const uint8_t *blocks,
                       size_t n) noexcept;
void hmac_chain_x86(const uint32_t ist[5], const uint32_t ost[5],
                    uint8_t md[20], uint32_t n) noexcept;
void hmac_chain_multi_x86(const uint32_t ist[][5], const uint32_t ost[][5],
                          uint8_t md[][20], size_t k, uint32_t n) noexcept;

inline constexpr sha1_impl sha1_x86{"sha_ni", sha1_compress_x86,
                                    hmac_chain_x86, hmac_chain_multi_x86, 4};
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
// x86-64 without the SHA extensions: the schedule in vectors beside scalar
// rounds (sha1_x86_simd.h); the avx2 one needs AVX2, BMI1, BMI2 and the
// OS's AVX state (sha1_x86_avx2.cpp), the ssse3 one SSSE3
// (sha1_x86_ssse3.cpp).
void sha1_compress_ssse3(uint32_t state[5], const uint8_t *blocks,
                         size_t n) noexcept;
void hmac_chain_ssse3(const uint32_t ist[5], const uint32_t ost[5],
                      uint8_t md[20], uint32_t n) noexcept;

inline constexpr sha1_impl sha1_x86_ssse3{"ssse3", sha1_compress_ssse3,
                                          hmac_chain_ssse3};

void sha1_compress_avx2(uint32_t state[5], const uint8_t *blocks,
                        size_t n) noexcept;
void hmac_chain_avx2(const uint32_t ist[5], const uint32_t ost[5],
                     uint8_t md[20], uint32_t n) noexcept;

// Eight chains at once in the 32-bit lanes of AVX2 registers, for batches
// (sha1_x86_avx2_lanes.cpp). k is at most 8.
void hmac_chain_multi_avx2(const uint32_t ist[][5], const uint32_t ost[][5],
                           uint8_t md[][20], size_t k, uint32_t n) noexcept;

// Eight lanes take about 2.6 times one avx2 chain: they pay from three
// chains in flight on.
inline constexpr sha1_impl sha1_x86_avx2{"avx2", sha1_compress_avx2,
                                         hmac_chain_avx2,
                                         hmac_chain_multi_avx2, 8, 3};
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86) && defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
// A batch plan for CPUs with both the SHA extensions and AVX2: SHA-NI
// chains and eight AVX2 lanes advanced together in one loop
// (sha1_x86_mixed.cpp). Its single chains are SHA-NI's. It is chosen for
// batches only where it measures faster than SHA-NI alone
// (sha1_batch_active()).
void hmac_chain_multi_sha_ni_avx2(const uint32_t ist[][5],
                                  const uint32_t ost[][5], uint8_t md[][20],
                                  size_t k, uint32_t n) noexcept;

// Two SHA-NI chains and eight lanes.
inline constexpr sha1_impl sha1_x86_sha_ni_avx2{
    "sha_ni_avx2", sha1_compress_x86, hmac_chain_x86,
    hmac_chain_multi_sha_ni_avx2, 10};
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86) && defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
// Batch plans for CPUs with the SHA extensions and AVX512F and AVX512VL
// (and the OS's ZMM and opmask state): chains in the 32-bit lanes of
// AVX-512 registers (sha1_x86_avx512_lanes.h), up to six on SHA-NI. Their
// single chains are SHA-NI's. Each is chosen for batches only where it
// measures fastest (sha1_batch_active()). chain_lanes is each plan's real
// width: the batch size that fills it.
void hmac_chain_multi_avx512_1x16(const uint32_t ist[][5],
                                  const uint32_t ost[][5], uint8_t md[][20],
                                  size_t k, uint32_t n) noexcept;
void hmac_chain_multi_avx512_2x16(const uint32_t ist[][5],
                                  const uint32_t ost[][5], uint8_t md[][20],
                                  size_t k, uint32_t n) noexcept;
void hmac_chain_multi_avx512_3x16(const uint32_t ist[][5],
                                  const uint32_t ost[][5], uint8_t md[][20],
                                  size_t k, uint32_t n) noexcept;
void hmac_chain_multi_avx512_2x8(const uint32_t ist[][5],
                                 const uint32_t ost[][5], uint8_t md[][20],
                                 size_t k, uint32_t n) noexcept;

// One set of sixteen lanes in 512-bit registers.
inline constexpr sha1_impl sha1_x86_avx512_1x16{
    "avx512_1x16", sha1_compress_x86, hmac_chain_x86,
    hmac_chain_multi_avx512_1x16, 16};
// Two sets of sixteen, interleaved.
inline constexpr sha1_impl sha1_x86_avx512_2x16{
    "avx512_2x16", sha1_compress_x86, hmac_chain_x86,
    hmac_chain_multi_avx512_2x16, 32};
// Three sets of sixteen, the schedule through memory.
inline constexpr sha1_impl sha1_x86_avx512_3x16{
    "avx512_3x16", sha1_compress_x86, hmac_chain_x86,
    hmac_chain_multi_avx512_3x16, 48, 2, 16};
// Two sets of eight in 256-bit registers, for cores that split 512-bit
// operations.
inline constexpr sha1_impl sha1_x86_avx512_2x8{
    "avx512_2x8", sha1_compress_x86, hmac_chain_x86,
    hmac_chain_multi_avx512_2x8, 16};
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86) && defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
// The same plans for CPUs with AVX-512 and no SHA extensions (Skylake-SP,
// Cascade Lake): the avx2 path's single chains, and lanes for every batch
// of two chains or more, where SHA-NI would take up to six. Candidates for
// batches only where the SHA extensions are missing; tests run them
// wherever AVX-512 is.
void hmac_chain_multi_avx512_1x16_avx2(const uint32_t ist[][5],
                                       const uint32_t ost[][5],
                                       uint8_t md[][20], size_t k,
                                       uint32_t n) noexcept;
void hmac_chain_multi_avx512_2x16_avx2(const uint32_t ist[][5],
                                       const uint32_t ost[][5],
                                       uint8_t md[][20], size_t k,
                                       uint32_t n) noexcept;
void hmac_chain_multi_avx512_3x16_avx2(const uint32_t ist[][5],
                                       const uint32_t ost[][5],
                                       uint8_t md[][20], size_t k,
                                       uint32_t n) noexcept;
void hmac_chain_multi_avx512_2x8_avx2(const uint32_t ist[][5],
                                      const uint32_t ost[][5],
                                      uint8_t md[][20], size_t k,
                                      uint32_t n) noexcept;

inline constexpr sha1_impl sha1_x86_avx512_1x16_avx2{
    "avx512_1x16_avx2", sha1_compress_avx2, hmac_chain_avx2,
    hmac_chain_multi_avx512_1x16_avx2, 16};
inline constexpr sha1_impl sha1_x86_avx512_2x16_avx2{
    "avx512_2x16_avx2", sha1_compress_avx2, hmac_chain_avx2,
    hmac_chain_multi_avx512_2x16_avx2, 32};
inline constexpr sha1_impl sha1_x86_avx512_3x16_avx2{
    "avx512_3x16_avx2", sha1_compress_avx2, hmac_chain_avx2,
    hmac_chain_multi_avx512_3x16_avx2, 48, 2, 16};
inline constexpr sha1_impl sha1_x86_avx512_2x8_avx2{
    "avx512_2x8_avx2", sha1_compress_avx2, hmac_chain_avx2,
    hmac_chain_multi_avx512_2x8_avx2, 16};
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
// ARMv8 SHA-1 instructions; needs HWCAP_SHA1 (sha1_armv8.cpp).
void sha1_compress_armv8(uint32_t state[5], const uint8_t *blocks,
                         size_t n) noexcept;
void hmac_chain_armv8(const uint32_t ist[5], const uint32_t ost[5],
                      uint8_t md[20], uint32_t n) noexcept;
void hmac_chain_multi_armv8(const uint32_t ist[][5], const uint32_t ost[][5],
                            uint8_t md[][20], size_t k, uint32_t n) noexcept;

inline constexpr sha1_impl sha1_armv8{"armv8", sha1_compress_armv8,
                                      hmac_chain_armv8,
                                      hmac_chain_multi_armv8, 4};
#endif

// The implementation used for hashing: the fastest this CPU supports,
// detected on first use and cached for the life of the process.
const sha1_impl &sha1_active() noexcept;

// Every implementation this CPU can run, the portable one first, batch
// plans included.
std::span<const sha1_impl *const> sha1_available() noexcept;

// The implementation used for batches: the active one, or a batch plan
// that this CPU runs faster. Where there is a choice, it is made on first
// use (of a batch, or of its width) by timing each candidate's chain_multi
// on a few hundred iterations, under a millisecond in all; a thread that
// asks meanwhile waits for it. The environment variable
// SHA1CRYPT_BATCH_PLAN set to a candidate's name ("sha_ni", "sha_ni_avx2",
// "avx512_2x16", ...) chooses without timing, and for good; any other
// value times. Every candidate gives the same results.
const sha1_impl &sha1_batch_active() noexcept;

// sha1_batch_active(), for a batch about to run: when its time has come,
// the choice is re-checked first by timing the candidates again, at
// growing intervals (100 ms after the choice, then twice as long each
// time, up to ten minutes apart), so that a slow episode during one
// timing does not hold a process to the wrong plan for its life.
const sha1_impl &sha1_batch_rechecked() noexcept;

// The candidates for batches on this CPU, the active implementation first:
// those sha1_batch_active() chooses among.
std::span<const sha1_impl *const> sha1_batch_candidates() noexcept;

// For tests: makes impl the active implementation, for batches too (null
// restores the detected ones). Not thread-safe against concurrent hashing.
void sha1_force(const sha1_impl *impl) noexcept;

// Byte order helpers: SHA-1 is defined on big-endian words.
inline uint32_t load_be32(const uint8_t *p) noexcept
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
           uint32_t(p[3]);
}

inline void store_be32(uint8_t *p, uint32_t v) noexcept
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Streaming SHA-1 over any number of bytes, starting from a given chaining
// value and byte count so that it can also finish an HMAC inner hash. The
// buffered tail is wiped on destruction: it may hold key material.
class sha1_ctx {
public:
    explicit sha1_ctx(const sha1_impl &impl = sha1_active()) noexcept;
    sha1_ctx(const sha1_impl &impl, const uint32_t state[5],
             uint64_t bytes_done) noexcept;
    sha1_ctx(const sha1_ctx &) = delete;
    sha1_ctx &operator=(const sha1_ctx &) = delete;
    ~sha1_ctx();

    void update(const void *data, size_t len) noexcept;
    // Writes the 20-byte digest. The context must not be used afterwards.
    void final(uint8_t out[20]) noexcept;

private:
    sha1_compress_fn compress_;
    uint32_t h_[5];
    uint64_t bytes_;
    uint8_t buf_[sha1_block_size];
    size_t fill_ = 0;
};

// One-shot SHA-1 of len bytes.
void sha1(const void *data, size_t len, uint8_t out[20]) noexcept;

} // namespace sha1crypt::detail
