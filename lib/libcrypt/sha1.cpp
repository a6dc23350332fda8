// SPDX-License-Identifier: MIT
// Portable SHA-1 (FIPS 180-4 §6.1) and the streaming hash.

#include "sha1.h"

#include <cstring>

#include "wipe.h"

namespace sha1crypt::detail {
namespace {

inline uint32_t rotl(uint32_t x, int n) noexcept
{
    return x << n | x >> (32 - n);
}

// The round functions of FIPS 180-4 §4.1.1, in forms with fewer operations.
inline uint32_t f_ch(uint32_t b, uint32_t c, uint32_t d) noexcept
{
    return d ^ (b & (c ^ d));
}
inline uint32_t f_parity(uint32_t b, uint32_t c, uint32_t d) noexcept
{
    return b ^ c ^ d;
}
inline uint32_t f_maj(uint32_t b, uint32_t c, uint32_t d) noexcept
{
    return (b & c) | (d & (b | c));
}

// The 80 rounds on one block given as 16 big-endian words. The schedule is
// kept as a 16-word ring, updated in place, and the rounds are unrolled with
// the working variables renamed instead of moved, so that the compiler can
// keep all of them in registers.
#define SHA1_W(i)                                                             \
    ((i) < 16 ? w[(i)]                                                        \
              : (w[(i) & 15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ \
                                        w[((i) + 2) & 15] ^ w[(i) & 15],      \
                                    1)))
#define SHA1_R(f, k, a, b, c, d, e, i)                                        \
    e += rotl(a, 5) + f(b, c, d) + (k) + SHA1_W(i);                           \
    b = rotl(b, 30);
#define SHA1_R5(f, k, i)                                                      \
    SHA1_R(f, k, a, b, c, d, e, (i))                                          \
    SHA1_R(f, k, e, a, b, c, d, (i) + 1)                                      \
    SHA1_R(f, k, d, e, a, b, c, (i) + 2)                                      \
    SHA1_R(f, k, c, d, e, a, b, (i) + 3)                                      \
    SHA1_R(f, k, b, c, d, e, a, (i) + 4)
#define SHA1_R20(f, k, i)                                                     \
    SHA1_R5(f, k, (i)) SHA1_R5(f, k, (i) + 5) SHA1_R5(f, k, (i) + 10)         \
        SHA1_R5(f, k, (i) + 15)

inline void rounds(uint32_t st[5], uint32_t w[16]) noexcept
{
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
    SHA1_R20(f_ch, 0x5a827999, 0)
    SHA1_R20(f_parity, 0x6ed9eba1, 20)
    SHA1_R20(f_maj, 0x8f1bbcdc, 40)
    SHA1_R20(f_parity, 0xca62c1d6, 60)
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
}

#undef SHA1_R20
#undef SHA1_R5
#undef SHA1_R
#undef SHA1_W

// Padding of a 20-byte message that follows one 64-byte block (the HMAC
// inner and outer hashes of a digest): 0x80, zeros, and the length
// 84 bytes = 672 bits in the last word.
inline void pad_digest_block(uint32_t w[16]) noexcept
{
    w[5] = 0x80000000;
    for (int i = 6; i < 15; ++i)
        w[i] = 0;
    w[15] = (64 + 20) * 8;
}

} // namespace

void sha1_compress_portable(uint32_t state[5], const uint8_t *blocks,
                            size_t n) noexcept
{
    uint32_t w[16];
    for (; n > 0; --n, blocks += sha1_block_size) {
        for (int i = 0; i < 16; ++i)
            w[i] = load_be32(blocks + 4 * i);
        rounds(state, w);
    }
    wipe(w, sizeof w);
}

void hmac_chain_portable(const uint32_t ist[5], const uint32_t ost[5],
                         uint8_t md[20], uint32_t n) noexcept
{
    if (n == 0)
        return;
    uint32_t d[5], st[5], w[16];
    for (int i = 0; i < 5; ++i)
        d[i] = load_be32(md + 4 * i);
    for (; n > 0; --n) {
        // Inner hash: H((K ^ ipad) || md).
        std::memcpy(st, ist, sizeof st);
        std::memcpy(w, d, sizeof d);
        pad_digest_block(w);
        rounds(st, w);
        // Outer hash: H((K ^ opad) || inner).
        std::memcpy(d, ost, sizeof d);
        std::memcpy(w, st, sizeof st);
        pad_digest_block(w);
        rounds(d, w);
    }
    for (int i = 0; i < 5; ++i)
        store_be32(md + 4 * i, d[i]);
    wipe(d, sizeof d);
    wipe(st, sizeof st);
    wipe(w, sizeof w);
}

sha1_ctx::sha1_ctx(const sha1_impl &impl) noexcept
    : sha1_ctx(impl, sha1_iv, 0)
{
}

sha1_ctx::sha1_ctx(const sha1_impl &impl, const uint32_t state[5],
                   uint64_t bytes_done) noexcept
    : compress_(impl.compress), bytes_(bytes_done)
{
    std::memcpy(h_, state, sizeof h_);
}

sha1_ctx::~sha1_ctx()
{
    wipe(h_, sizeof h_);
    wipe(buf_, sizeof buf_);
}

void sha1_ctx::update(const void *data, size_t len) noexcept
{
    auto p = static_cast<const uint8_t *>(data);
    bytes_ += len;
    if (fill_ > 0) {
        size_t take = sha1_block_size - fill_;
        if (take > len)
            take = len;
        std::memcpy(buf_ + fill_, p, take);
        fill_ += take;
        p += take;
        len -= take;
        if (fill_ < sha1_block_size)
            return;
        compress_(h_, buf_, 1);
        fill_ = 0;
    }
    // Whole blocks straight from the caller's memory, in one call, so that
    // a fast variant stays in its loop.
    size_t nblocks = len / sha1_block_size;
    if (nblocks > 0) {
        compress_(h_, p, nblocks);
        p += nblocks * sha1_block_size;
        len -= nblocks * sha1_block_size;
    }
    if (len > 0) {
        std::memcpy(buf_, p, len);
        fill_ = len;
    }
}

void sha1_ctx::final(uint8_t out[20]) noexcept
{
    const uint64_t bits = bytes_ * 8;
    buf_[fill_++] = 0x80;
    if (fill_ > sha1_block_size - 8) {
        std::memset(buf_ + fill_, 0, sha1_block_size - fill_);
        compress_(h_, buf_, 1);
        fill_ = 0;
    }
    std::memset(buf_ + fill_, 0, sha1_block_size - 8 - fill_);
    store_be32(buf_ + 56, uint32_t(bits >> 32));
    store_be32(buf_ + 60, uint32_t(bits));
    compress_(h_, buf_, 1);
    for (int i = 0; i < 5; ++i)
        store_be32(out + 4 * i, h_[i]);
}

void sha1(const void *data, size_t len, uint8_t out[20]) noexcept
{
    sha1_ctx ctx;
    ctx.update(data, len);
    ctx.final(out);
}

} // namespace sha1crypt::detail
