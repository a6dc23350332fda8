// SPDX-License-Identifier: MIT
// New settings from the command line's count and salt options.
#include "settings.h"

#include <cstring>

#include "calibrate.h"

namespace sha1crypt_cli {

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
    const char *cost = nullptr; // the option that set the count
    if (opt.rounds != nullptr) {
        if (!read_number(cmd, "--rounds", opt.rounds, 0, UINT32_MAX, v))
            return exit_usage;
        plan.exact = true;
        plan.count = uint32_t(v);
        cost = "--rounds";
    } else if (opt.rounds_hint != nullptr) {
        if (!read_number(cmd, "--rounds-hint", opt.rounds_hint, 1,
                         UINT32_MAX, v))
            return exit_usage;
        plan.count = uint32_t(v);
        cost = "--rounds-hint";
    } else if (opt.time_ms != nullptr) {
        uint32_t count = 0;
        if (const int rc = count_for_time(cmd, opt.time_ms, count);
            rc != exit_ok)
            return rc;
        plan.exact = true;
        plan.count = count;
        cost = "--time";
    }

    if (opt.salt_size != nullptr) {
        if (!read_number(cmd, "--salt-size", opt.salt_size, 1,
                         SHA1CRYPT_SALT_MAX, v))
            return exit_usage;
        plan.salt_len = size_t(v);
    }
    if (opt.salt != nullptr) {
        plan.salt = opt.salt;
        plan.salt_len = std::strlen(opt.salt);
    }

    // The library judges the count, the salt and the length together, and
    // says which is wrong; the option it names comes first.
    int reason = SHA1CRYPT_WHY_NONE;
    char why[SHA1CRYPT_WHY_SIZE];
    if (sha1crypt_explain_setting(plan.count, plan.flags(), plan.salt,
                                  plan.salt_len, &reason, why,
                                  sizeof why) == SHA1CRYPT_OK)
        return exit_ok;
    if (reason == SHA1CRYPT_WHY_HINT && cost != nullptr)
        return usage_error(&cmd, "invalid %s: %s", cost, why);
    // Every other refusal is the salt's, or its length with the count's.
    return usage_error(&cmd, "invalid %s: %s",
                       opt.salt != nullptr ? "--salt" : "--salt-size", why);
}

uint32_t lowest_count(const setting_plan &plan)
{
    uint32_t lowest = plan.count;
    // make_plan has had the plan checked: the range is the library's.
    if (sha1crypt_count_range(plan.count, plan.flags(), &lowest, nullptr) !=
        SHA1CRYPT_OK)
        return plan.count;
    return lowest;
}

int make_setting(const setting_plan &plan, char *out)
{
    // out must hold SHA1CRYPT_OUTPUT_SIZE bytes, since that size is passed on without a check.
    return sha1crypt_make_setting(plan.count, plan.flags(), plan.salt,
                                  plan.salt_len, out, SHA1CRYPT_OUTPUT_SIZE);
}

} // namespace sha1crypt_cli
