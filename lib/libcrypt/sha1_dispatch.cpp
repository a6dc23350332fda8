// Choice of the SHA-1 implementation for this CPU, made once per process.

#include <atomic>

#include "sha1.h"

namespace sha1crypt::detail {
namespace {

// Every implementation built for this architecture, portable first, each
// usable only where the CPU has the features it needs.
constexpr const sha1_impl *all_impls[] = {&sha1_portable};

// How many entries of all_impls this CPU runs. Detection is idempotent, so
// threads that race on the first call store the same value; an atomic
// rather than a guarded static keeps the archive free of the C++ runtime.
std::atomic<size_t> usable{0};

size_t detect() noexcept
{
    return 1;
}

size_t usable_count() noexcept
{
    size_t n = usable.load(std::memory_order_relaxed);
    if (n == 0) {
        n = detect();
        usable.store(n, std::memory_order_relaxed);
    }
    return n;
}

std::atomic<const sha1_impl *> forced{nullptr};

} // namespace

std::span<const sha1_impl *const> sha1_available() noexcept
{
    return {all_impls, usable_count()};
}

const sha1_impl &sha1_active() noexcept
{
    if (const sha1_impl *f = forced.load(std::memory_order_relaxed))
        return *f;
    return *all_impls[usable_count() - 1];
}

void sha1_force(const sha1_impl *impl) noexcept
{
    forced.store(impl, std::memory_order_relaxed);
}

} // namespace sha1crypt::detail
