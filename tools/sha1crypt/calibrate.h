// SPDX-License-Identifier: MIT
// Calibration: the count whose hash takes a given time on this machine.
#pragma once

#include <cstdint>

#include "cli.h"

namespace sha1crypt_cli {

// Reads the --time value ms_text of cmd (1 to 3600000 milliseconds),
// measures sha1crypt_hash_r, the library's own hashing path, at a count
// large enough to time well, and scales it: count (at least 1) takes about
// that long here. A time beyond that of the largest count, 4294967295, is a
// usage error that names the longest time this machine reaches. Returns
// exit_ok, exit_usage after reporting it, or exit_system when hashing
// failed.
int count_for_time(const command_spec &cmd, const char *ms_text,
                   uint32_t &count);

} // namespace sha1crypt_cli
