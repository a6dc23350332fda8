// SPDX-License-Identifier: MIT
// HMAC-SHA1 and the library's one-shot primitive __hmac_sha1.

#include "hmac_sha1.h"

#include <cstring>

#include "crypt.h"
#include "wipe.h"

namespace sha1crypt::detail {

hmac_sha1_key::hmac_sha1_key(const void *key, size_t len,
                             const sha1_impl &impl) noexcept
    : impl_(&impl)
{
    // K0: the key, or its digest when longer than a block, zero-padded to
    // one block (FIPS 198-1 §4, steps 1 to 3).
    wiped<uint8_t[sha1_block_size]> k0;
    if (len > sha1_block_size) {
        sha1_ctx ctx(impl);
        ctx.update(key, len);
        ctx.final(k0.v);
    } else if (len > 0) {
        std::memcpy(k0.v, key, len);
    }

    for (auto &b : k0.v)
        b ^= 0x36;
    std::memcpy(ist_, sha1_iv, sizeof ist_);
    impl.compress(ist_, k0.v, 1);

    for (auto &b : k0.v)
        b ^= 0x36 ^ 0x5c;
    std::memcpy(ost_, sha1_iv, sizeof ost_);
    impl.compress(ost_, k0.v, 1);
}

hmac_sha1_key::~hmac_sha1_key()
{
    wipe(ist_, sizeof ist_);
    wipe(ost_, sizeof ost_);
}

void hmac_sha1_key::mac(const void *msg, size_t len,
                        uint8_t out[20]) const noexcept
{
    wiped<uint8_t[sha1_digest_size]> inner;
    {
        sha1_ctx ctx(*impl_, ist_, sha1_block_size);
        ctx.update(msg, len);
        ctx.final(inner.v);
    }
    // Outer hash: H((K0 ^ opad) || inner). The inner digest is read in full
    // before out is written, so out may alias msg.
    sha1_ctx ctx(*impl_, ost_, sha1_block_size);
    ctx.update(inner.v, sizeof inner.v);
    ctx.final(out);
}

} // namespace sha1crypt::detail

void __hmac_sha1(const void *msg, size_t msg_len, const void *key,
                 size_t key_len, void *out) noexcept
{
    using namespace sha1crypt::detail;
    hmac_sha1_key k(key, key_len);
    k.mac(msg, msg_len, static_cast<uint8_t *>(out));
}
