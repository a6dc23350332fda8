// SPDX-License-Identifier: MIT
// Wiping of secret memory.
#pragma once

#include <cstddef>
#include <string.h>

namespace sha1crypt::detail {

// Clears n bytes at p with a fill the compiler may not remove as a dead
// store. Every buffer that held a password, key-derived state or a digest
// goes through here before its storage is released.
inline void wipe(void *p, size_t n) noexcept
{
    explicit_bzero(p, n);
}

// Clears the stack below the caller's frame, where the frames of the
// functions it has called lay. Compilers leave key-derived values in stack
// slots that no wipe names: arguments and temporaries spilled without
// optimisation, registers saved under pressure. The hasher calls this once
// it is done, so that none of it outlives the call.
__attribute__((noinline)) inline void wipe_stack() noexcept
{
    // The hashing path reaches under 3 KiB below the hasher unoptimised,
    // about 15 KiB with AddressSanitizer and its runtime.
    unsigned char below[16384];
    wipe(below, sizeof below);
}

// Holds a value that carries secret material and wipes it on scope exit.
template <class T>
struct wiped {
    T v{};

    wiped() noexcept = default;
    wiped(const wiped &) = delete;
    wiped &operator=(const wiped &) = delete;
    ~wiped() { wipe(&v, sizeof v); }
};

} // namespace sha1crypt::detail
