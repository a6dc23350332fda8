// SPDX-License-Identifier: MIT
// Every SHA-1 path and batch plan of this CPU, for the differential
// targets: each input is run once on each, forced with sha1_force, so that
// fuzzing reaches the portable, SSSE3, AVX2 and SHA-NI chains and every
// batch plan whichever one the library would pick here. The replay driver,
// and a libFuzzer run when it ends, print which ones ran.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sha1.h"

namespace fuzz_paths {

using sha1crypt::detail::sha1_impl;

// The implementations to run: sha1_available() (the portable one first),
// then any batch candidate it does not list.
inline std::vector<const sha1_impl *> all()
{
    std::vector<const sha1_impl *> r;
    for (const sha1_impl *impl : sha1crypt::detail::sha1_available())
        r.push_back(impl);
    for (const sha1_impl *impl : sha1crypt::detail::sha1_batch_candidates()) {
        bool listed = false;
        for (const sha1_impl *have : r)
            listed = listed || have == impl;
        if (!listed)
            r.push_back(impl);
    }
    return r;
}

// Which implementations ran and on how many inputs, and whether batches
// ran on them. A target that never calls run_each leaves it empty.
struct tally {
    std::vector<const sha1_impl *> impls;
    size_t inputs = 0;
    bool batches = false;
};

inline void report(std::FILE *out);

// Under libFuzzer, the tally is printed when the run ends (libFuzzer
// leaves through exit); the replay driver prints it itself.
inline tally &ran()
{
    static tally t;
#ifndef FUZZ_REPLAY
    static const bool at_exit = std::atexit([] { report(stderr); }) == 0;
    (void)at_exit;
#endif
    return t;
}

// Calls fn(impl) once with each implementation forced, for single hashes
// and batches alike, restoring the detected ones after each. batches says
// whether fn runs the batch calls or the lanes, which then ran on each
// batch plan.
template <class Fn> void run_each(Fn fn, bool batches = false)
{
    tally &t = ran();
    if (t.impls.empty())
        t.impls = all();
    for (const sha1_impl *impl : t.impls) {
        sha1crypt::detail::sha1_force(impl);
        fn(*impl);
        sha1crypt::detail::sha1_force(nullptr);
    }
    ++t.inputs;
    t.batches = t.batches || batches;
}

// Prints which implementations ran, and which of them are batch plans, to
// out; nothing for a target that does not hash.
inline void report(std::FILE *out)
{
    const tally &t = ran();
    if (t.impls.empty())
        return;
    std::string paths, plans;
    for (const sha1_impl *impl : t.impls) {
        paths += (paths.empty() ? "" : ", ") + std::string(impl->name);
        for (const sha1_impl *c : sha1crypt::detail::sha1_batch_candidates())
            if (c == impl)
                plans += (plans.empty() ? "" : ", ") + std::string(impl->name);
    }
    std::fprintf(out, "SHA-1 paths run, on %zu inputs each: %s\n", t.inputs,
                 paths.c_str());
    if (t.batches)
        std::fprintf(out, "batch plans run, on %zu inputs each: %s\n",
                     t.inputs, plans.c_str());
}

} // namespace fuzz_paths
