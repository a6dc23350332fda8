// SPDX-License-Identifier: MIT
// New settings from the command line's count and salt options.
#include "settings.h"

#include <cstdio>
#include <cstring>

#include "calibrate.h"

namespace sha1crypt_cli {

namespace {

bool is_itoa64(char c)
{
    return (c >= '.' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

} // namespace

int make_plan(const command_spec &cmd, const options &opt, setting_plan &plan)
{
    plan = setting_plan{};
    const int costs = int(opt.rounds != nullptr) +
                      int(opt.rounds_hint != nullptr) +
                      int(opt.time_ms != nullptr);
    if (costs > 1)
        return usage_error(&cmd,
                           "--rounds, --rounds-hint and --time exclude each "
                           "other");
    if (opt.salt != nullptr && opt.salt_size != nullptr)
        return usage_error(&cmd, "--salt and --salt-size exclude each other");

    unsigned long long v = 0;
    if (opt.rounds != nullptr) {
        if (!read_number(cmd, "--rounds", opt.rounds, 1, UINT32_MAX, v))
            return exit_usage;
        plan.exact = true;
        plan.count = uint32_t(v);
    } else if (opt.rounds_hint != nullptr) {
        // gensalt gives hints below 4 no room to draw from.
        if (!read_number(cmd, "--rounds-hint", opt.rounds_hint, 4, UINT32_MAX,
                         v))
            return exit_usage;
        plan.count = uint32_t(v);
    } else if (opt.time_ms != nullptr) {
        uint32_t count = 0;
        if (const int rc = count_for_time(cmd, opt.time_ms, count);
            rc != exit_ok)
            return rc;
        plan.exact = true;
        plan.count = count;
    }

    if (opt.salt_size != nullptr) {
        if (!read_number(cmd, "--salt-size", opt.salt_size, 1,
                         SHA1CRYPT_SALT_MAX, v))
            return exit_usage;
        plan.salt_len = size_t(v);
    }
    if (opt.salt != nullptr) {
        // The alphabet keeps ':' and newlines, which would break a passwd
        // or shadow file, and '$', which ends the salt, out of the string.
        const size_t n = std::strlen(opt.salt);
        if (n == 0 || n > SHA1CRYPT_SALT_MAX)
            return usage_error(&cmd,
                               "invalid --salt: expected 1 to %d characters, "
                               "got %zu",
                               SHA1CRYPT_SALT_MAX, n);
        for (size_t i = 0; i < n; ++i)
            if (!is_itoa64(opt.salt[i]))
                return usage_error(&cmd,
                                   "invalid --salt: character %zu is outside "
                                   "the alphabet ./0-9A-Za-z",
                                   i + 1);
        plan.salt = opt.salt;
        plan.salt_len = n;
    }

    // A drawn count has at most the hint's digits: the hint decides.
    const uint32_t longest = plan.count != 0 ? plan.count
                                             : SHA1CRYPT_COUNT_DEFAULT;
    const size_t length = sha1crypt_hash_length(longest, plan.salt_len);
    if (length > SHA1CRYPT_HASH_MAX)
        return usage_error(&cmd,
                           "a %zu-character salt with a %d-digit count makes "
                           "a %zu-character hash string; at most %d",
                           plan.salt_len, decimal_digits(longest), length,
                           SHA1CRYPT_HASH_MAX);
    return exit_ok;
}

uint32_t lowest_count(const setting_plan &plan)
{
    if (plan.exact)
        return plan.count;
    const uint32_t hint = plan.count != 0 ? plan.count
                                          : SHA1CRYPT_COUNT_DEFAULT;
    return hint - hint / 4 + 1;
}

int make_setting(const setting_plan &plan, char *out)
{
    if (plan.exact && plan.salt != nullptr) {
        std::snprintf(out, SHA1CRYPT_OUTPUT_SIZE, "$sha1$%lu$%s$",
                      static_cast<unsigned long>(plan.count), plan.salt);
        return SHA1CRYPT_OK;
    }
    // For an exact count only the salt is drawn: a one-digit hint lets
    // gensalt take every salt size the count allows.
    const uint32_t hint = plan.exact ? 9 : plan.count;
    const int rc = sha1crypt_gensalt(hint, plan.salt_len, out,
                                     SHA1CRYPT_OUTPUT_SIZE);
    if (rc != SHA1CRYPT_OK || (!plan.exact && plan.salt == nullptr))
        return rc;
    sha1crypt_info drawn{};
    if (sha1crypt_parse(out, &drawn) != SHA1CRYPT_OK)
        return SHA1CRYPT_EINVAL;
    char salt[SHA1CRYPT_SALT_MAX + 1];
    const char *s = plan.salt;
    if (s == nullptr) {
        std::memcpy(salt, drawn.salt, drawn.salt_len);
        salt[drawn.salt_len] = '\0';
        s = salt;
    }
    const uint32_t count = plan.exact ? plan.count : drawn.count;
    std::snprintf(out, SHA1CRYPT_OUTPUT_SIZE, "$sha1$%lu$%s$",
                  static_cast<unsigned long>(count), s);
    return SHA1CRYPT_OK;
}

} // namespace sha1crypt_cli
