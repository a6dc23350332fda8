// SPDX-License-Identifier: MIT
// The raw 20-byte digest of a $sha1$ chain, for the Argon2id wrapping of
// lib/argon2, which computes Argon2id over it. Hidden, as all of crypt.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt.h"

namespace sha1crypt::detail {

// The chain's digest for pw (pl bytes) under count and salt (salt_len at
// most stored_salt_max, any bytes): what a $sha1$ hash string encodes in its
// 28 characters. Then wipes the stack the chain used. False when the
// callback stopped it, md then zero. The caller wipes md.
bool chain_digest(const char *pw, size_t pl, uint32_t count, const char *salt,
                  size_t salt_len, uint8_t md[20],
                  const progress &pg = {}) noexcept;

// Reads the 28 encoded characters at d back into the 20 bytes they encode.
// False when one is outside the crypt alphabet, or the last group's copy of
// byte 0 differs from the first group's: no chain gives such a digest.
bool read_digest(const char *d, uint8_t md[20]) noexcept;

// A chain of chain_digest_batch: pw's chain under plan, its digest written
// to md (20 bytes, the caller's; it wipes them) and done set when it ends.
struct digest_job {
    const char *pw;
    hash_plan plan;
    uint8_t *md;
    bool done;
};

// Runs the chains of the n jobs in the batch lanes, as sha1crypt's batch
// calls run theirs, then wipes the stack. False when the callback stopped
// it: the jobs whose chains had ended are done, the others not.
bool chain_digest_batch(digest_job *jobs, size_t n,
                        const progress &pg = {}) noexcept;

} // namespace sha1crypt::detail
