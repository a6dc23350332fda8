// SPDX-License-Identifier: MIT
// The $sha1$ scheme: an HMAC-SHA1 chain keyed by the password, over the
// salt, the prefix and the count, iterated count times.
//
// Hash string: $sha1$<count>$<salt>$<28 characters of encoded digest>

#include <sha1crypt.h>

#include <ctime>
#include <cstring>
#include <stdlib.h>
#include <unistd.h>

#include "chain_digest.h"
#include "crypt.h"
#include "hmac_sha1.h"
#include "wipe.h"

namespace sha1crypt::detail {

char passwd[SHA1CRYPT_HASH_MAX + 1];
uint8_t hmac_buf[20];
int once = 1;

uint32_t read_count(const char *p, const char **end) noexcept
{
    const char *q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r'))
        ++q;
    bool neg = false;
    if (*q == '+' || *q == '-')
        neg = *q++ == '-';
    if (*q < '0' || *q > '9') {
        *end = p;
        return 0;
    }
    uint64_t mag = 0;
    for (; *q >= '0' && *q <= '9'; ++q) {
        mag = mag * 10 + uint64_t(*q - '0');
        if (mag > UINT32_MAX)
            mag = uint64_t(UINT32_MAX) + 1; // saturate; the digits still count
    }
    *end = q;
    if (mag > UINT32_MAX)
        return UINT32_MAX;
    return neg ? uint32_t(0u - uint32_t(mag)) : uint32_t(mag);
}

bool parse_setting(const char *s, parsed_setting &out) noexcept
{
    const char *salt = s;
    out.prefixed = std::strncmp(s, magic, magic_len) == 0;
    out.count = 0;
    if (out.prefixed) {
        const char *ep;
        out.count = read_count(s + magic_len, &ep);
        if (*ep != '$')
            return false;
        salt = ep + 1;
    }
    const char *sp = salt;
    while (*sp != '\0' && *sp != '$' && size_t(sp - salt) < salt_scan_max)
        ++sp;
    out.salt = salt;
    out.salt_len = size_t(sp - salt);
    return true;
}

bool canonical_count(const char *s, const parsed_setting &st) noexcept
{
    // The count's text runs from the prefix to the '$' before the salt.
    const char *text = s + magic_len;
    const size_t len = size_t(st.salt - 1 - text);
    char buf[10];
    return len == size_t(put_count(buf, st.count) - buf) &&
           std::memcmp(text, buf, len) == 0;
}

size_t count_digits(uint32_t count) noexcept
{
    size_t d = 1;
    while (count >= 10) {
        count /= 10;
        ++d;
    }
    return d;
}

char *put_count(char *p, uint32_t count) noexcept
{
    char *end = p + count_digits(count);
    char *q = end;
    do {
        *--q = char('0' + count % 10);
        count /= 10;
    } while (count != 0);
    return end;
}

size_t put_message(char *msg, uint32_t count, const char *salt,
                   size_t salt_len) noexcept
{
    std::memcpy(msg, salt, salt_len);
    std::memcpy(msg + salt_len, magic, magic_len);
    return size_t(put_count(msg + salt_len + magic_len, count) - msg);
}

void put_hash(char *out, uint32_t count, const char *salt, size_t salt_len,
              const uint8_t md[20]) noexcept
{
    char *ep = out;
    std::memcpy(ep, magic, magic_len);
    ep = put_count(ep + magic_len, count);
    *ep++ = '$';
    std::memcpy(ep, salt, salt_len);
    ep += salt_len;
    *ep++ = '$';

    // Seven groups of three digest bytes; the last wraps round to byte 0.
    static constexpr uint8_t groups[7][3] = {
        {0, 1, 2},    {3, 4, 5},    {6, 7, 8},   {9, 10, 11},
        {12, 13, 14}, {15, 16, 17}, {18, 19, 0},
    };
    for (const auto &g : groups) {
        __crypt_to64(ep,
                     uint32_t(md[g[0]]) << 16 | uint32_t(md[g[1]]) << 8 |
                         uint32_t(md[g[2]]),
                     4);
        ep += 4;
    }
    *ep = '\0';
}

namespace {

// The chain of pw under count, its first HMAC over the dl bytes at msg:
// the digest in md. False when the callback stopped it, md then zero.
bool run_chain(const char *pw, size_t pl, uint32_t count, const char *msg,
               size_t dl, uint8_t md[20], const progress &pg) noexcept
{
    const hmac_sha1_key key(pw, pl);
    key.mac(msg, dl, md);
    // The chain carries all its state in md, so it runs in steps as it
    // would in one go; without a callback there is one step.
    const uint32_t step_max =
        pg.fn != nullptr ? SHA1CRYPT_PROGRESS_STEP : UINT32_MAX;
    for (uint32_t left = count > 1 ? count - 1 : 0; left != 0;) {
        const uint32_t step = left < step_max ? left : step_max;
        key.chain(md, step);
        left -= step;
        if (left != 0 && pg.stop()) {
            wipe(md, 20);
            return false;
        }
    }
    return true;
}

} // namespace

bool chain_digest(const char *pw, size_t pl, uint32_t count, const char *salt,
                  size_t salt_len, uint8_t md[20],
                  const progress &pg) noexcept
{
    bool done = false;
    if (!pg.stop()) {
        char msg[message_max];
        const size_t dl = put_message(msg, count, salt, salt_len);
        done = run_chain(pw, pl, count, msg, dl, md, pg);
    }
    wipe_stack();
    return done;
}

bool read_digest(const char *d, uint8_t md[20]) noexcept
{
    // The groups of put_hash: three bytes in four characters, least
    // significant six bits first; the seventh group holds bytes 18, 19 and
    // byte 0 again.
    uint32_t v[7];
    bool ok = true;
    for (int g = 0; g < 7; ++g) {
        v[g] = 0;
        for (int i = 3; i >= 0; --i) {
            const char *at = std::strchr(SHA1CRYPT_ALPHABET, d[4 * g + i]);
            ok = ok && d[4 * g + i] != '\0' && at != nullptr;
            v[g] = v[g] << 6 | uint32_t(at != nullptr ? at - SHA1CRYPT_ALPHABET : 0);
        }
    }
    for (int g = 0; g < 6; ++g) {
        md[3 * g] = uint8_t(v[g] >> 16);
        md[3 * g + 1] = uint8_t(v[g] >> 8);
        md[3 * g + 2] = uint8_t(v[g]);
    }
    md[18] = uint8_t(v[6] >> 16);
    md[19] = uint8_t(v[6] >> 8);
    ok = ok && uint8_t(v[6]) == md[0];
    wipe(v, sizeof v);
    return ok;
}

bool write_hash(const char *pw, size_t pl, uint32_t count, const char *salt,
                size_t salt_len, char *out, uint8_t md[20],
                const progress &pg) noexcept
{
    if (pg.stop())
        return false;
    // HMAC message: salt, prefix, count. Built here rather than in out, so
    // that a salt or password read from out is intact until it is used.
    char msg[message_max];
    const size_t dl = put_message(msg, count, salt, salt_len);
    if (!run_chain(pw, pl, count, msg, dl, md, pg))
        return false;
    put_hash(out, count, msg, salt_len, md);
    wipe(md, 20);
    return true;
}

refusal count_fault(const char *s, const parsed_setting &st) noexcept
{
    if (canonical_count(s, st))
        return {};
    // The count's text runs from the prefix to the '$' before the salt;
    // read_count read it whole, or parse_setting would have failed.
    const char *p = s + magic_len;
    if (*p == '$')
        return refuse(SHA1CRYPT_WHY_COUNT_EMPTY);
    if (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        return refuse(SHA1CRYPT_WHY_COUNT_BLANK);
    if (*p == '+' || *p == '-')
        return refuse(SHA1CRYPT_WHY_COUNT_SIGN);
    if (*p == '0')
        return refuse(SHA1CRYPT_WHY_COUNT_ZEROS);
    return refuse(SHA1CRYPT_WHY_COUNT_BIG);
}

refusal plan_setting(const char *setting, const setting_rules &rules,
                     hash_plan &plan) noexcept
{
    parsed_setting st;
    if (!parse_setting(setting, st))
        return refuse(SHA1CRYPT_WHY_COUNT_END);
    // Sizes are checked before a count is drawn, for the longest count the
    // draw can give, so that a refusal does not depend on the draw (counts
    // drawn for 1300000 have six or seven digits).
    const uint32_t longest = st.prefixed ? st.count : rules.draw_max;
    const size_t len = hash_length(longest, st.salt_len);
    // What was read, for the verdict of a refusal too.
    plan = {longest, st.salt, st.salt_len};
    if (st.salt_len > salt_max || len > rules.max_len) {
        refusal r = refuse(SHA1CRYPT_WHY_LENGTH);
        r.count = longest;
        // The salt's whole length, past the hasher's scan: the sentence
        // states it.
        r.salt_len = std::strcspn(st.salt, "$");
        r.length = sha1crypt_hash_length(longest, r.salt_len);
        return r;
    }
    if (len >= rules.out_size) {
        refusal r = refuse(SHA1CRYPT_WHY_OUTPUT, SHA1CRYPT_ERANGE);
        r.length = len + 1;
        return r;
    }
    if (longest > rules.max_count) {
        refusal r = refuse(SHA1CRYPT_WHY_CEILING, SHA1CRYPT_ELIMIT);
        r.count = longest;
        r.ceiling = rules.max_count;
        return r;
    }
    if (!st.prefixed) {
        st.count = rules.draw_max;
        if (rules.draw != nullptr)
            if (const int rc = rules.draw(st.count); rc != SHA1CRYPT_OK)
                return refuse(SHA1CRYPT_WHY_RANDOM, rc);
    }
    plan.count = st.count;
    return {};
}

bool hash_planned(const char *pw, const hash_plan &plan, char *out,
                  uint8_t md[20], const progress &pg) noexcept
{
    const size_t pl =
        plan.pl == SHA1CRYPT_NUL_TERMINATED ? std::strlen(pw) : plan.pl;
    const bool done = write_hash(pw, pl, plan.count, plan.salt,
                                 plan.salt_len, out, md, pg);
    wipe_stack();
    return done;
}

setting_rules crypt_rules(count_source draw) noexcept
{
    return {draw, default_count, sizeof passwd - 1, sizeof passwd,
            UINT32_MAX};
}

} // namespace sha1crypt::detail

using namespace sha1crypt::detail;

extern "C" uint32_t __crypt_sha1_iterations(uint32_t hint) noexcept
{
    if (once) {
        const uint32_t pid = uint32_t(getpid());
        const uint32_t now = uint32_t(time(nullptr));
        srandom(pid * pid ^ now);
        once = 0;
    }
    uint32_t base = default_count;
    uint32_t spread = default_spread;
    if (hint != 0) {
        base = hint;
        spread = hint >> 2;
    }
    const uint32_t r = uint32_t(random());
    // Hints 1 to 3 leave no room below the hint: the hint is the only count.
    return spread != 0 ? base - r % spread : base;
}

namespace {

int draw_iterations(uint32_t &count) noexcept
{
    count = __crypt_sha1_iterations(0);
    return SHA1CRYPT_OK;
}

} // namespace

extern "C" char *__crypt_sha1(const char *pw, const char *salt) noexcept
{
    if (pw == nullptr || salt == nullptr)
        return nullptr;
    hash_plan plan;
    if (plan_setting(salt, crypt_rules(draw_iterations), plan).refused())
        return nullptr;
    (void)hash_planned(pw, plan, passwd, hmac_buf);
    return passwd;
}
