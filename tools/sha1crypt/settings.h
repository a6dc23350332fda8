// SPDX-License-Identifier: MIT
// New settings for hash and hash --batch: the count and salt asked for on
// the command line, the rest drawn from the OS random source.
#pragma once

#include <sha1crypt.h>

#include "cli.h"

namespace sha1crypt_cli {

// What sha1crypt_make_setting is given for every new setting.
struct setting_plan {
    bool exact = false;         // count is the exact count, else a hint
    uint32_t count = 0;         // exact count, or hint (0: the default)
    const char *salt = nullptr; // a given salt, or null for a new one
    size_t salt_len = 0;        // of the given or new salt (0: the default)

    unsigned flags() const { return exact ? SHA1CRYPT_COUNT_EXACT : 0u; }
};

// The lowest count a setting of plan can have: the exact count, or the
// lowest that the hint draws (less than a quarter below it, as
// sha1crypt_gensalt draws).
uint32_t lowest_count(const setting_plan &plan);

// Reads --rounds, --rounds-hint, --time, --salt and --salt-size into plan
// and has the library check them. Returns exit_ok, a usage error of cmd,
// or the status of a failed calibration.
int make_plan(const command_spec &cmd, const options &opt, setting_plan &plan);

// Writes a setting for plan to out (SHA1CRYPT_OUTPUT_SIZE bytes): only what
// the plan leaves open is drawn, so that an explicit count and salt give a
// reproducible hash. Returns the library's status.
int make_setting(const setting_plan &plan, char *out);

} // namespace sha1crypt_cli
