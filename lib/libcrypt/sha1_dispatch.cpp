// Choice of the SHA-1 implementation for this CPU, made once per process.

#include <atomic>

#include "sha1.h"

namespace sha1crypt::detail {
namespace {

struct impl_table {
    const sha1_impl *list[4];
    size_t count;
};

impl_table detect() noexcept
{
    impl_table t{{&sha1_portable}, 1};
    return t;
}

const impl_table &available() noexcept
{
    // A function-local static: initialised once, thread-safely, on first use.
    static const impl_table table = detect();
    return table;
}

std::atomic<const sha1_impl *> forced{nullptr};

} // namespace

std::span<const sha1_impl *const> sha1_available() noexcept
{
    const impl_table &t = available();
    return {t.list, t.count};
}

const sha1_impl &sha1_active() noexcept
{
    if (const sha1_impl *f = forced.load(std::memory_order_relaxed))
        return *f;
    const impl_table &t = available();
    return *t.list[t.count - 1];
}

void sha1_force(const sha1_impl *impl) noexcept
{
    forced.store(impl, std::memory_order_relaxed);
}

} // namespace sha1crypt::detail
