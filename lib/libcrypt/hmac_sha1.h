// SPDX-License-Identifier: MIT
// HMAC-SHA1 (RFC 2104, FIPS 198-1) on a key whose pad states are derived once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sha1.h"

namespace sha1crypt::detail {

// The key-derived state of HMAC-SHA1: the chaining values after the blocks
// K0 ^ ipad and K0 ^ opad (FIPS 198-1 §6 allows keeping them in place of the
// key). They are as secret as the key itself and are wiped on destruction.
class hmac_sha1_key {
public:
    // Reads the key once; a key longer than a block is hashed first.
    hmac_sha1_key(const void *key, size_t len,
                  const sha1_impl &impl = sha1_active()) noexcept;
    hmac_sha1_key(const hmac_sha1_key &) = delete;
    hmac_sha1_key &operator=(const hmac_sha1_key &) = delete;
    ~hmac_sha1_key();

    // out = HMAC(K, msg). out may be the same memory as msg.
    void mac(const void *msg, size_t len, uint8_t out[20]) const noexcept;

    // n iterations of md = HMAC(K, md), two compressions each.
    void chain(uint8_t md[20], uint32_t n) const noexcept
    {
        impl_->chain(ist_, ost_, md, n);
    }

    // The pad states: for the batch calls, which run chains from them in
    // lanes of their own, and for tests that check what is wiped.
    const uint32_t *inner_state() const noexcept { return ist_; }
    const uint32_t *outer_state() const noexcept { return ost_; }

private:
    const sha1_impl *impl_;
    uint32_t ist_[5];
    uint32_t ost_[5];
};

} // namespace sha1crypt::detail
