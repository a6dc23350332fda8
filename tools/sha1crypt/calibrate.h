// SPDX-License-Identifier: MIT
// Calibration: the count whose hash takes a given time on this machine.
#pragma once

#include <cstdint>

namespace sha1crypt_cli {

// Measures sha1crypt_hash_r, the library's own hashing path, at a count
// large enough to time well, and scales it to ms milliseconds: the count
// returned (at least 1, at most 4294967295) takes about that long. False
// when hashing failed.
bool calibrate_count(unsigned ms, uint32_t &count);

} // namespace sha1crypt_cli
