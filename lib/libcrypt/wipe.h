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
