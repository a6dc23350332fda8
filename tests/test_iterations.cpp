// SPDX-License-Identifier: MIT
// The count chooser, with getpid, time, srandom and random replaced by
// recording fakes: this executable's definitions take the place of the C
// library's for calls made from libsha1crypt.

#include <gtest/gtest.h>

#include <sha1crypt.h>

#include <sys/types.h>
#include <ctime>

namespace {

struct fake_state {
    int getpid_calls = 0, time_calls = 0, srandom_calls = 0, random_calls = 0;
    unsigned seed = 0;
    long next_random = 0;
} fake;

} // namespace

extern "C" {
pid_t getpid(void) noexcept
{
    ++fake.getpid_calls;
    return 100003; // 100003^2 wraps modulo 2^32
}

time_t time(time_t *t) noexcept
{
    ++fake.time_calls;
    const time_t now = time_t(0x1234567890LL);
    if (t)
        *t = now;
    return now;
}

void srandom(unsigned seed) noexcept
{
    ++fake.srandom_calls;
    fake.seed = seed;
}

long random(void) noexcept
{
    ++fake.random_calls;
    return fake.next_random;
}
}

namespace {

uint32_t draw(uint32_t hint, long r)
{
    fake.next_random = r;
    return __crypt_sha1_iterations(hint);
}

// Runs first (gtest keeps declaration order): seeds once, with
// pid * pid ^ time in 32 bits, and draws once per call.
TEST(iterations, seeds_on_first_call_only)
{
    ASSERT_EQ(fake.srandom_calls, 0);
    const fake_state start = fake;
    draw(0, 0);
    EXPECT_EQ(fake.getpid_calls, start.getpid_calls + 1);
    EXPECT_EQ(fake.time_calls, start.time_calls + 1);
    EXPECT_EQ(fake.srandom_calls, 1);
    EXPECT_EQ(fake.random_calls, start.random_calls + 1);
    // 100003 * 100003 = 10000600009, 1410665417 modulo 2^32; the time's low
    // 32 bits are 0x34567890.
    EXPECT_EQ(fake.seed, 1410665417u ^ 0x34567890u);
    for (int i = 0; i < 5; ++i)
        draw(100, i);
    EXPECT_EQ(fake.getpid_calls, start.getpid_calls + 1);
    EXPECT_EQ(fake.time_calls, start.time_calls + 1);
    EXPECT_EQ(fake.srandom_calls, 1);
    EXPECT_EQ(fake.random_calls, start.random_calls + 6);
}

TEST(iterations, arithmetic)
{
    struct {
        uint32_t hint;
        long r;
        uint32_t want;
    } const cases[] = {
        {0, 0, 24680},
        {0, 6169, 18511},
        {0, 6170, 24680},
        {0, 2147483647, 24680 - 2147483647 % 6170},
        {1, 12345, 1},
        {2, 0, 2},
        {3, 2147483647, 3},
        {4, 2147483647, 4},
        {7, 5, 7},
        {8, 0, 8},
        {8, 1, 7},
        {8, 2, 8},
        {100, 24, 76},
        {100, 25, 100},
        {4294967295u, 1073741822, 3221225473u},
        {4294967295u, 0, 4294967295u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(draw(c.hint, c.r), c.want)
            << "hint " << c.hint << ", random " << c.r;
}

// __crypt_sha1 draws exactly one count for a bare setting and none for a
// counted or malformed one.
TEST(iterations, drawn_only_for_bare_settings)
{
    const int before = fake.random_calls;
    fake.next_random = 6169;
    const char *h = __crypt_sha1("pw", "salt");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(h).substr(0, 17), "$sha1$18511$salt$");
    EXPECT_EQ(fake.random_calls, before + 1);
    EXPECT_NE(__crypt_sha1("pw", "$sha1$3$salt"), nullptr);
    EXPECT_EQ(__crypt_sha1("pw", "$sha1$3x$salt"), nullptr);
    EXPECT_EQ(fake.random_calls, before + 1);
}

} // namespace
