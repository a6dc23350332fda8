// SPDX-License-Identifier: MIT
// Fuzz target: the verdict calls against the calls they wrap, and their
// verdicts against sha1crypt_explain's wording of the same plan.
//
// Input: an operation byte, four bytes of ceiling (little-endian), a
// flags byte, a count byte, then a password, a NUL, and a string (a
// stored hash, a setting or a salt, by operation). Missing fields are
// empty or zero.
//
// Operations (the byte modulo 6):
//   0 sha1crypt_verify_ex beside sha1crypt_verify_max;
//   1 sha1crypt_hash_ex beside sha1crypt_hash_max, and with a null setting
//     beside sha1crypt_make_setting and sha1crypt_hash_r;
//   2 sha1crypt_inspect beside sha1crypt_needs_rehash;
//   3 sha1crypt_explain as SHA1CRYPT_AS_CRYPT beside __crypt_sha1;
//   4 sha1crypt_explain_setting and sha1crypt_make_setting_ex beside
//     sha1crypt_make_setting;
//   5 the single stoppable calls, stopped at the K-th callback: a count
//     that needs more callbacks is stopped whatever its size (so the long
//     counts of 10 digits with 64-byte salts are reached), one that needs
//     fewer gives the unstopped answer.
// Every verdict's status, kind, reason and sentence must be those of the
// wrapped call and of sha1crypt_explain. Hashed counts stay at or below 64
// unless the call is stopped.

#include <sha1crypt.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "setting_model.h"

using namespace fuzz_model;

namespace {

struct input {
    unsigned op = 0;
    uint32_t ceiling = 0;
    unsigned flags = 0;
    unsigned count = 0;
    std::string pw, s;
};

input take(const uint8_t *data, size_t size)
{
    input in;
    auto byte = [&](size_t i) -> unsigned { return i < size ? data[i] : 0; };
    in.op = byte(0) % 6;
    in.ceiling = uint32_t(byte(1)) | uint32_t(byte(2)) << 8 |
                 uint32_t(byte(3)) << 16 | uint32_t(byte(4)) << 24;
    in.flags = byte(5);
    in.count = byte(6);
    if (size > 7) {
        const std::string rest(reinterpret_cast<const char *>(data) + 7,
                               size - 7);
        const size_t nul = rest.find('\0');
        in.pw = rest.substr(0, nul);
        if (nul != std::string::npos)
            in.s = rest.substr(nul + 1);
    }
    return in;
}

// The count the string would hash, prefixed or not: the cost to cap.
uint32_t cost(const std::string &s, uint32_t bare)
{
    const reading r = read(s);
    return r.prefixed ? r.count : bare;
}

// The string's length up to its first NUL: what the calls without a
// length read.
size_t c_len(const std::string &s)
{
    return std::strlen(s.c_str());
}

// sha1crypt_explain's verdict on s read as `as` under ceiling.
struct explained {
    int status, reason;
    char why[SHA1CRYPT_WHY_SIZE];
};

explained explain(const std::string &s, int as, uint32_t ceiling)
{
    explained e;
    e.status = sha1crypt_explain(s.c_str(), s.size(), as, ceiling, &e.reason,
                                 e.why, sizeof e.why);
    return e;
}

// A verdict says what its status says, in explain's words when it is a
// refusal of the string.
void check_verdict(const sha1crypt_result &r, int rc)
{
    FUZZ_CHECK(r.status == rc);
    FUZZ_CHECK(r.kind == sha1crypt_status_kind(rc));
    FUZZ_CHECK(std::memchr(r.why, '\0', sizeof r.why) != nullptr);
    FUZZ_CHECK((r.reason == SHA1CRYPT_WHY_NONE) ==
               (rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH));
    FUZZ_CHECK((r.why[0] == '\0') == (r.reason == SHA1CRYPT_WHY_NONE));
}

int stop_at_k(void *arg)
{
    unsigned *left = static_cast<unsigned *>(arg);
    return --*left == 0 ? 1 : 0;
}

void verify_op(const input &in)
{
    // Counts above the cap are refused by the ceiling, never hashed.
    const uint32_t ceiling = in.ceiling < count_cap ? in.ceiling : count_cap;
    sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
    o.max_count = ceiling;
    sha1crypt_result r;
    const int rc = sha1crypt_verify_ex(in.pw.c_str(), in.pw.size(),
                                       in.s.c_str(), in.s.size(), &o, &r);
    check_verdict(r, rc);
    const bool nul = c_len(in.pw) != in.pw.size() || c_len(in.s) != in.s.size();
    if (nul) {
        FUZZ_CHECK(rc == SHA1CRYPT_EINVAL && r.reason == SHA1CRYPT_WHY_NUL_BYTE);
        return;
    }
    FUZZ_CHECK(rc == sha1crypt_verify_max(in.pw.c_str(), in.s.c_str(),
                                          ceiling));
    const explained e = explain(in.s, SHA1CRYPT_AS_STORED, ceiling);
    FUZZ_CHECK(e.reason == r.reason);
    FUZZ_CHECK(std::strcmp(e.why, r.why) == 0);
    if (rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH ||
        r.reason == SHA1CRYPT_WHY_CEILING) {
        sha1crypt_info info;
        FUZZ_CHECK(sha1crypt_parse(in.s.c_str(), &info) == SHA1CRYPT_OK);
        FUZZ_CHECK(r.count == info.count);
        FUZZ_CHECK(in.s.c_str() + r.salt_offset == info.salt);
        FUZZ_CHECK(r.salt_len == info.salt_len);
    }
}

void hash_op(const input &in)
{
    char out[SHA1CRYPT_OUTPUT_SIZE], ref[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
    o.flags = in.flags & (SHA1CRYPT_COUNT_EXACT | SHA1CRYPT_SETTING_PREFIXED);
    o.max_count = in.ceiling < count_cap ? in.ceiling : count_cap;
    sha1crypt_result r;
    if (in.flags & 0x80) {
        // A new setting from the options, its count exact and capped.
        o.flags |= SHA1CRYPT_COUNT_EXACT;
        o.count = in.count % (count_cap + 1);
        o.max_count = SHA1CRYPT_NO_CEILING;
        o.salt = in.s.c_str();
        o.salt_len = in.s.size();
        const int rc = sha1crypt_hash_ex(in.pw.c_str(), in.pw.size(), nullptr,
                                         0, out, sizeof out, &o, &r);
        check_verdict(r, rc);
        if (c_len(in.pw) != in.pw.size()) {
            FUZZ_CHECK(r.reason == SHA1CRYPT_WHY_NUL_BYTE);
            return;
        }
        char setting[SHA1CRYPT_OUTPUT_SIZE];
        int want = sha1crypt_make_setting(o.count, SHA1CRYPT_COUNT_EXACT,
                                          o.salt, o.salt_len, setting,
                                          sizeof setting);
        if (want == SHA1CRYPT_OK)
            want = sha1crypt_hash_r(in.pw.c_str(), setting, ref, sizeof ref);
        FUZZ_CHECK(rc == want);
        if (rc == SHA1CRYPT_OK) {
            FUZZ_CHECK(std::strcmp(out, ref) == 0);
            FUZZ_CHECK(r.count == o.count);
            FUZZ_CHECK(std::memcmp(out + r.salt_offset, o.salt, o.salt_len) == 0);
        }
        return;
    }
    const int rc = sha1crypt_hash_ex(in.pw.c_str(), in.pw.size(), in.s.c_str(),
                                     in.s.size(), out, sizeof out, &o, &r);
    check_verdict(r, rc);
    if (c_len(in.pw) != in.pw.size() || c_len(in.s) != in.s.size()) {
        FUZZ_CHECK(rc == SHA1CRYPT_EINVAL && r.reason == SHA1CRYPT_WHY_NUL_BYTE);
        return;
    }
    const bool bare = in.s.compare(0, prefix.size(), prefix) != 0;
    if ((o.flags & SHA1CRYPT_SETTING_PREFIXED) != 0 && bare &&
        in.s.c_str()[0] != '$') {
        FUZZ_CHECK(rc == SHA1CRYPT_EINVAL &&
                   (r.reason == SHA1CRYPT_WHY_BARE ||
                    r.reason == SHA1CRYPT_WHY_SCHEME));
        return;
    }
    // A bare setting is judged by SHA1CRYPT_COUNT_DEFAULT, above the cap:
    // refused by the ceiling before any draw.
    const int want = sha1crypt_hash_max(in.pw.c_str(), in.s.c_str(), ref,
                                        sizeof ref, o.max_count, nullptr,
                                        nullptr);
    FUZZ_CHECK(rc == want);
    FUZZ_CHECK(std::strcmp(out, ref) == 0);
    const explained e = explain(in.s, SHA1CRYPT_AS_SETTING, o.max_count);
    FUZZ_CHECK(e.status == rc && e.reason == r.reason);
    FUZZ_CHECK(std::strcmp(e.why, r.why) == 0);
    if (rc == SHA1CRYPT_OK) {
        FUZZ_CHECK(sha1crypt_verify(in.pw.c_str(), out) == SHA1CRYPT_OK);
        sha1crypt_info info;
        FUZZ_CHECK(sha1crypt_parse(out, &info) == SHA1CRYPT_OK);
        FUZZ_CHECK(r.count == info.count && out + r.salt_offset == info.salt);
    }
}

void inspect_op(const input &in)
{
    sha1crypt_result r;
    unsigned flags = 0;
    const int rc = sha1crypt_inspect(in.s.c_str(), in.s.size(), in.ceiling,
                                     in.count, &r, &flags);
    check_verdict(r, rc);
    if (c_len(in.s) != in.s.size()) {
        FUZZ_CHECK(r.reason == SHA1CRYPT_WHY_NUL_BYTE);
        return;
    }
    const int nr = sha1crypt_needs_rehash(in.s.c_str(), in.ceiling, in.count);
    FUZZ_CHECK(rc == SHA1CRYPT_OK ? nr == (flags != 0 ? 1 : 0) : nr == rc);
    const explained e = explain(in.s, SHA1CRYPT_AS_STORED, UINT32_MAX);
    FUZZ_CHECK(e.status == rc && e.reason == r.reason);
    FUZZ_CHECK(std::strcmp(e.why, r.why) == 0);
    FUZZ_CHECK(rc == SHA1CRYPT_OK || flags == 0);
    if (rc == SHA1CRYPT_OK) {
        FUZZ_CHECK(((flags & SHA1CRYPT_REHASH_COUNT_LOW) != 0) ==
                   (r.count < in.ceiling));
        FUZZ_CHECK(((flags & SHA1CRYPT_REHASH_SALT_SHORT) != 0) ==
                   (r.salt_len < in.count));
        FUZZ_CHECK(((flags & SHA1CRYPT_REHASH_TOO_LONG) != 0) ==
                   (sha1crypt_hash_length(r.count, r.salt_len) >
                    SHA1CRYPT_HASH_MAX));
    }
}

void crypt_op(const input &in)
{
    const explained e = explain(in.s, SHA1CRYPT_AS_CRYPT, 0);
    FUZZ_CHECK(e.status == SHA1CRYPT_OK || e.status == SHA1CRYPT_EINVAL);
    if (c_len(in.s) != in.s.size()) {
        FUZZ_CHECK(e.reason == SHA1CRYPT_WHY_NUL_BYTE);
        return;
    }
    // Bare settings draw five-digit counts: judged, not hashed.
    if (e.status != SHA1CRYPT_OK || cost(in.s, count_cap + 1) > count_cap)
        return;
    FUZZ_CHECK(__crypt_sha1(in.pw.c_str(), in.s.c_str()) != nullptr);
}

void make_op(const input &in)
{
    const unsigned flags = in.flags & 3; // bit 1 is no make_setting flag
    const uint32_t count = in.ceiling;
    const char *salt = (in.flags & 4) ? nullptr : in.s.c_str();
    const size_t salt_len = salt != nullptr ? in.s.size() : in.count % 70;
    int reason = -1;
    char why[SHA1CRYPT_WHY_SIZE];
    const int es = sha1crypt_explain_setting(count, flags, salt, salt_len,
                                             &reason, why, sizeof why);
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int ms = sha1crypt_make_setting(count, flags, salt, salt_len, out,
                                          sizeof out);
    FUZZ_CHECK(es == SHA1CRYPT_OK ? ms == SHA1CRYPT_OK || ms == SHA1CRYPT_ERANDOM
                                  : ms == es);
    sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
    o.max_count = SHA1CRYPT_NO_CEILING;
    o.flags = flags & ~2u;
    o.count = count;
    o.salt = salt;
    o.salt_len = salt_len;
    sha1crypt_result r;
    char out2[SHA1CRYPT_OUTPUT_SIZE];
    const int xs = sha1crypt_make_setting_ex(&o, out2, sizeof out2, &r);
    check_verdict(r, xs);
    if ((flags & 2) != 0) {
        // An unknown flag: refused by both, in the options for the second.
        FUZZ_CHECK(es == SHA1CRYPT_EINVAL);
        return;
    }
    FUZZ_CHECK(xs == es || (es == SHA1CRYPT_OK && xs == SHA1CRYPT_ERANDOM));
    FUZZ_CHECK(r.reason == reason || xs == SHA1CRYPT_ERANDOM);
    if (xs == SHA1CRYPT_OK) {
        sha1crypt_info info;
        FUZZ_CHECK(sha1crypt_parse(out2, &info) == SHA1CRYPT_OK);
        FUZZ_CHECK(info.count == r.count && info.digest == nullptr);
        if (salt != nullptr)
            FUZZ_CHECK(std::strcmp(out, out2) == 0 ||
                       (flags & SHA1CRYPT_COUNT_EXACT) == 0);
    }
}

void stop_op(const input &in)
{
    const unsigned k = 1 + in.count % 3;
    const bool nul = c_len(in.pw) != in.pw.size() || c_len(in.s) != in.s.size();
    if (nul)
        return;
    const reading rd = read(in.s);
    // The callback runs before the chain and every step of it: a count
    // needing more than k calls is stopped; one needing at most k - 1 runs
    // to the end (capped, so that the run stays cheap).
    const uint64_t calls =
        rd.prefixed ? 1 + (rd.count > 1 ? (uint64_t(rd.count) - 2) /
                                              SHA1CRYPT_PROGRESS_STEP
                                        : 0)
                    : 0;
    const bool stopped = calls >= k;
    if (!rd.prefixed || (!stopped && rd.count > count_cap))
        return;
    unsigned left = k;
    char out[SHA1CRYPT_OUTPUT_SIZE], ref[SHA1CRYPT_OUTPUT_SIZE];
    int rc, want;
    if (in.flags & 1) {
        rc = sha1crypt_verify_progress(in.pw.c_str(), in.s.c_str(),
                                       SHA1CRYPT_NO_CEILING, stop_at_k, &left);
        // A refusal without hashing comes before the callback; a stored
        // digest outside the alphabet is told after the chain.
        const explained e = explain(in.s, SHA1CRYPT_AS_STORED, UINT32_MAX);
        if (left == k) {
            FUZZ_CHECK(e.status != SHA1CRYPT_OK && rc == e.status);
            return;
        }
        want = stopped ? SHA1CRYPT_ECANCELED
               : e.status != SHA1CRYPT_OK
                   ? e.status
                   : sha1crypt_verify(in.pw.c_str(), in.s.c_str());
    } else {
        rc = sha1crypt_hash_progress(in.pw.c_str(), in.s.c_str(), out,
                                     sizeof out, stop_at_k, &left);
        const explained e = explain(in.s, SHA1CRYPT_AS_SETTING, UINT32_MAX);
        if (e.status != SHA1CRYPT_OK) {
            FUZZ_CHECK(rc == e.status && left == k);
            return;
        }
        want = stopped ? SHA1CRYPT_ECANCELED
                       : sha1crypt_hash_r(in.pw.c_str(), in.s.c_str(), ref,
                                          sizeof ref);
        FUZZ_CHECK(std::strcmp(out, stopped ? "*0" : ref) == 0);
    }
    FUZZ_CHECK(rc == want);
    FUZZ_CHECK(stopped ? left == 0 : left == k - calls);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const input in = take(data, size);
    switch (in.op) {
    case 0:
        verify_op(in);
        break;
    case 1:
        hash_op(in);
        break;
    case 2:
        inspect_op(in);
        break;
    case 3:
        crypt_op(in);
        break;
    case 4:
        make_op(in);
        break;
    default:
        stop_op(in);
        break;
    }
    return 0;
}
