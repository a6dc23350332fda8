// SPDX-License-Identifier: MIT
// sha1crypt calibrate: the count that takes a given time here.
#include "calibrate.h"

#include <sha1crypt.h>

#include <cstdio>
#include <ctime>
#include <iterator>

#include "cli.h"

namespace sha1crypt_cli {

namespace {

// Seconds one sha1crypt_hash_r call takes at count, or a negative value
// when it fails.
double time_hash(uint32_t count)
{
    char setting[SHA1CRYPT_OUTPUT_SIZE];
    if (sha1crypt_make_setting(count, SHA1CRYPT_COUNT_EXACT, "calibrat", 8,
                               setting, sizeof setting) != SHA1CRYPT_OK)
        return -1;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const int rc = sha1crypt_hash_r("calibration password", setting, out,
                                    sizeof out);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (rc != SHA1CRYPT_OK)
        return -1;
    return double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9;
}

// Seconds one iteration takes here, measured; negative when hashing
// failed.
double iteration_seconds()
{
    // Grow the count until one hash takes long enough to time well (25 ms,
    // far above the clock's resolution and the call's fixed cost), then
    // keep the fastest of three runs: a busy machine only slows a run.
    constexpr double long_enough = 0.025;
    uint32_t probe = 1000;
    double t = time_hash(probe);
    while (t >= 0 && t < long_enough && probe < UINT32_MAX / 16) {
        // Aim a little past long_enough, growing 2 to 16 times a step.
        double factor = t > 0 ? long_enough * 1.2 / t : 16;
        factor = factor < 2 ? 2 : factor > 16 ? 16 : factor;
        probe = uint32_t(double(probe) * factor);
        t = time_hash(probe);
    }
    for (int i = 0; t >= 0 && i < 2; ++i) {
        const double again = time_hash(probe);
        if (again < 0)
            t = again;
        else if (again < t)
            t = again;
    }
    if (t < 0)
        return t;
    return (t > 0 ? t : 1e-9) / double(probe);
}

} // namespace

int count_for_time(const command_spec &cmd, const char *ms_text,
                   uint32_t &count)
{
    unsigned long long ms = 0;
    if (!read_number(cmd, "--time", ms_text, 1, 3600000, ms))
        return exit_usage;
    const double each = iteration_seconds();
    if (each < 0) {
        complain("cannot calibrate: hashing failed");
        return exit_system;
    }
    // Asked for more than the largest count takes, the count would be cut
    // to it and take less than asked: say what this machine reaches.
    const double longest_ms = double(UINT32_MAX) * each * 1000.0;
    if (double(ms) > longest_ms) {
        const auto most = static_cast<unsigned long long>(longest_ms);
        return usage_error(&cmd,
                           "invalid --time value '%llu': beyond the largest "
                           "count; the longest a hash takes here is %llu ms "
                           "(about %.1f minutes), the time of %lu iterations",
                           ms, most, longest_ms / 60000.0,
                           static_cast<unsigned long>(UINT32_MAX));
    }
    const double c = double(ms) / 1000.0 / each;
    count = c < 1 ? 1 : c > double(UINT32_MAX) ? UINT32_MAX : uint32_t(c);
    return exit_ok;
}

namespace {

int run_calibrate(const options &opt)
{
    uint32_t count = 0;
    const int rc = count_for_time(calibrate_command,
                                  opt.time_ms != nullptr ? opt.time_ms : "100",
                                  count);
    if (rc != exit_ok)
        return rc;
    std::printf("%lu\n", static_cast<unsigned long>(count));
    return exit_ok;
}

constexpr option_spec calibrate_options[] = {
    {"--time", 0, "MS", &options::time_ms, nullptr,
     "the time one hash should take, in milliseconds\n"
     "(1 to 3600000 and at most the time of the largest\n"
     "count here; default 100)"},
};

} // namespace

const command_spec calibrate_command = {
    "calibrate",
    "[--time MS]",
    "print the count whose hash takes MS milliseconds here",
    "Measures how long the library's hashing takes on this machine and\n"
    "prints the count (one decimal number) whose hash takes MS\n"
    "milliseconds, for 'sha1crypt hash --rounds'. 'sha1crypt hash --time\n"
    "MS' calibrates the same way and hashes with that count. A time beyond\n"
    "that of the largest count, 4294967295, is a usage error that names the\n"
    "longest time this machine reaches.\n",
    calibrate_options,
    std::size(calibrate_options),
    0,
    0,
    run_calibrate,
};

} // namespace sha1crypt_cli
