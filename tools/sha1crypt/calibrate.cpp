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
    char setting[64];
    std::snprintf(setting, sizeof setting, "$sha1$%lu$calibrat$",
                  static_cast<unsigned long>(count));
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

} // namespace

bool calibrate_count(unsigned ms, uint32_t &count)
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
        return false;
    const double c = double(probe) * (double(ms) / 1000.0) / (t > 0 ? t : 1e-9);
    count = c < 1 ? 1 : c > double(UINT32_MAX) ? UINT32_MAX : uint32_t(c);
    return true;
}

namespace {

int run_calibrate(const options &opt)
{
    unsigned long long ms = 100;
    if (opt.time_ms != nullptr &&
        !read_number(calibrate_command, "--time", opt.time_ms, 1, 3600000, ms))
        return exit_usage;
    uint32_t count = 0;
    if (!calibrate_count(unsigned(ms), count)) {
        complain("cannot calibrate: hashing failed");
        return exit_system;
    }
    std::printf("%lu\n", static_cast<unsigned long>(count));
    return exit_ok;
}

constexpr option_spec calibrate_options[] = {
    {"--time", 0, "MS", &options::time_ms, nullptr,
     "the time one hash should take, in milliseconds\n"
     "(1 to 3600000, default 100)"},
};

} // namespace

const command_spec calibrate_command = {
    "calibrate",
    "[--time MS]",
    "print the count whose hash takes MS milliseconds here",
    "Measures how long the library's hashing takes on this machine and\n"
    "prints the count (one decimal number) whose hash takes MS\n"
    "milliseconds, for 'sha1crypt hash --rounds'. 'sha1crypt hash --time\n"
    "MS' calibrates the same way and hashes with that count.\n",
    calibrate_options,
    std::size(calibrate_options),
    0,
    0,
    run_calibrate,
};

} // namespace sha1crypt_cli
