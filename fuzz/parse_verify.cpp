// SPDX-License-Identifier: MIT
// Fuzz target: sha1crypt_parse, sha1crypt_canonical, sha1crypt_verify,
// sha1crypt_verify_max and sha1crypt_needs_rehash on arbitrary strings.
//
// Input: the string, a NUL, the password, a NUL, then up to six bytes: the
// minimum count (four, big-endian) and minimum salt length for
// needs_rehash, and flags (bit 0: before verifying, replace the string's 28
// digest characters, when it has them, by the right digest for the
// password, so that the matching path is reached as often as the others).
// The string and password are passed in heap blocks of exactly their size.
//
// Checked against setting_model.h: parse and canonical give EINVAL for a
// bare or malformed string, parse otherwise the count as read and pointers
// into the string itself, canonical whether the count is written as
// hashing writes it; needs_rehash and verify give EINVAL for anything but a
// complete hash string with a canonical count (a non-canonical one is
// answered without hashing, whatever count it reads as: a hang there is a
// finding), needs_rehash then gives 1 for a string over 97 characters and
// otherwise compares count and salt length with the minimums, and verify
// gives OK exactly when the string equals the hash string of the password
// under its count and salt, MISMATCH otherwise (a wrong password included).
// verify_max with the minimum count as its ceiling gives ELIMIT for a
// string shaped as a hash string (its digest characters not yet checked)
// whose count is above it, and verify's answer otherwise. Verify hashes
// every shaped string, so its count is capped: a canonical count above 64
// has its digits replaced by the count modulo 65 first, so that it stays
// canonical; that verification runs once on each SHA-1 path of this CPU
// (sha1_paths.h).
//
// sha1crypt_explain must give the status of the call it speaks for, with
// a reason and a sentence exactly when it refuses, the sentence never
// quoting the string: as parse, parse's status; as a stored string, the
// refusal verify_max gives without hashing (checked on the uncapped string
// under the minimum count as ceiling, where a hash would be a hang), and on
// the capped string the status of verify_max under a ceiling of 64
// (accepted: a match or a mismatch); as a setting, the refusal hash_max
// gives without hashing under the minimum count, and acceptance for a
// prefixed setting of a count of at most 64; and a NUL byte within the
// length given refused. sha1crypt_identify says 1 exactly when explain
// accepts the string as stored with no ceiling, and for the capped string
// exactly when verify gives a match or a mismatch.

#include <sha1crypt.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "setting_model.h"
#include "sha1_paths.h"

using namespace fuzz_model;

namespace {

struct explained {
    int status, reason;
    char why[SHA1CRYPT_WHY_SIZE];
};

// sha1crypt_explain of s read as `as`, with the sentence checked: present
// exactly when s is refused, never quoting s (when s is long enough that
// a sentence could not hold it by chance).
explained explain(const std::string &s, int as, uint32_t max_count)
{
    explained e{};
    e.status = sha1crypt_explain(s.c_str(), s.size(), as, max_count,
                                 &e.reason, e.why, sizeof e.why);
    FUZZ_CHECK((e.status == SHA1CRYPT_OK) == (e.reason == SHA1CRYPT_WHY_NONE));
    FUZZ_CHECK((e.status == SHA1CRYPT_OK) == (e.why[0] == '\0'));
    FUZZ_CHECK(std::strlen(e.why) < sizeof e.why);
    if (s.size() >= 16)
        FUZZ_CHECK(std::strstr(e.why, s.c_str()) == nullptr);
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fields in{{reinterpret_cast<const char *>(data), size}};
    std::string s(in.next());
    const std::string_view pw_text = in.next();
    uint8_t params[6] = {};
    for (size_t i = 0; i < sizeof params && i < in.rest.size(); ++i)
        params[i] = uint8_t(in.rest[i]);
    const uint32_t min_count = uint32_t(params[0]) << 24 |
                               uint32_t(params[1]) << 16 |
                               uint32_t(params[2]) << 8 | params[3];
    const size_t min_salt = params[4];
    const bool fix_digest = params[5] & 1;

    reading r = read(s);
    {
        const auto str = exact_copy(s);
        sha1crypt_info info{};
        const int rc = sha1crypt_parse(str.get(), &info);
        const int canon = sha1crypt_canonical(str.get());
        // A salt that runs past the scan cap is refused, not cut short.
        const size_t salt_end = r.salt_at + r.salt_len;
        const bool cut = r.prefixed && !r.malformed && salt_end < s.size() &&
                         s[salt_end] != '$';
        if (!r.prefixed || r.malformed || cut) {
            FUZZ_CHECK(rc == SHA1CRYPT_EINVAL);
            FUZZ_CHECK(canon == SHA1CRYPT_EINVAL);
        } else {
            FUZZ_CHECK(canon == (canonical(s, r) ? 1 : 0));
            FUZZ_CHECK(rc == SHA1CRYPT_OK);
            FUZZ_CHECK(info.count == r.count);
            FUZZ_CHECK(info.salt == str.get() + r.salt_at);
            FUZZ_CHECK(info.salt_len == r.salt_len);
            const size_t end = r.salt_at + r.salt_len;
            const bool has_digest = end + 1 < s.size() && s[end] == '$';
            FUZZ_CHECK(info.digest ==
                       (has_digest ? str.get() + end + 1 : nullptr));
        }

        const int nr = sha1crypt_needs_rehash(str.get(), min_count, min_salt);
        if (!complete_hash(s, r))
            FUZZ_CHECK(nr == SHA1CRYPT_EINVAL);
        else if (hash_length(r, 0) > hash_max)
            FUZZ_CHECK(nr == 1);
        else
            FUZZ_CHECK(nr == (r.count < min_count || r.salt_len < min_salt));

        // A ceiling below the count refuses before any hashing, so the
        // uncapped string goes in here.
        const auto pw = exact_copy(pw_text);
        if (shaped_hash(s, r) && r.count > min_count)
            FUZZ_CHECK(sha1crypt_verify_max(pw.get(), str.get(), min_count) ==
                       SHA1CRYPT_ELIMIT);

        FUZZ_CHECK(explain(s, SHA1CRYPT_AS_PARSE, UINT32_MAX).status == rc);
        const explained stored = explain(s, SHA1CRYPT_AS_STORED, min_count);
        if (stored.status != SHA1CRYPT_OK &&
            stored.reason != SHA1CRYPT_WHY_DIGEST_CHAR)
            FUZZ_CHECK(sha1crypt_verify_max(pw.get(), str.get(), min_count) ==
                       stored.status);
        const explained readable = explain(s, SHA1CRYPT_AS_STORED, UINT32_MAX);
        FUZZ_CHECK(sha1crypt_identify(str.get(), s.size()) ==
                   (readable.status == SHA1CRYPT_OK ? 1 : 0));
        // A NUL byte within the length the caller holds is refused, as
        // whatever else the string holds.
        const std::string held = s + '\0' + std::string(pw_text);
        int reason = SHA1CRYPT_WHY_NONE;
        FUZZ_CHECK(sha1crypt_explain(held.c_str(), held.size(),
                                     SHA1CRYPT_AS_STORED, UINT32_MAX, &reason,
                                     nullptr, 0) == SHA1CRYPT_EINVAL);
        FUZZ_CHECK(reason == SHA1CRYPT_WHY_NUL_BYTE);
        FUZZ_CHECK(sha1crypt_identify(held.c_str(), held.size()) == 0);

        const explained setting = explain(s, SHA1CRYPT_AS_SETTING, min_count);
        char out[SHA1CRYPT_OUTPUT_SIZE];
        if (setting.status != SHA1CRYPT_OK)
            FUZZ_CHECK(sha1crypt_hash_max(pw.get(), str.get(), out, sizeof out,
                                          min_count, nullptr,
                                          nullptr) == setting.status);
        if (r.prefixed && !r.malformed && r.count <= count_cap) {
            const explained small =
                explain(s, SHA1CRYPT_AS_SETTING, uint32_t(count_cap));
            FUZZ_CHECK(sha1crypt_hash_max(pw.get(), str.get(), out, sizeof out,
                                          uint32_t(count_cap), nullptr,
                                          nullptr) == small.status);
        }
    }

    if (shaped_hash(s, r) && r.count > count_cap)
        r = cap_canonical(s, r);
    if (fix_digest && complete_hash(s, r)) {
        const std::string_view salt =
            std::string_view(s).substr(r.salt_at, r.salt_len);
        const std::string right = digest(pw_text, salt, r.count);
        s.replace(r.salt_at + r.salt_len + 1, std::string::npos, right);
    }
    const auto pw = exact_copy(pw_text);
    const auto stored = exact_copy(s);
    const explained capped = explain(s, SHA1CRYPT_AS_STORED, count_cap);
    const int readable = sha1crypt_identify(stored.get(), s.size());
    const auto verify = [&] {
        const int rc = sha1crypt_verify(pw.get(), stored.get());
        const int rc_max =
            sha1crypt_verify_max(pw.get(), stored.get(), uint32_t(count_cap));
        FUZZ_CHECK(rc_max == rc);
        const bool read = rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH;
        FUZZ_CHECK(capped.status == (read ? SHA1CRYPT_OK : rc));
        FUZZ_CHECK(readable == (read ? 1 : 0));
        if (!complete_hash(s, r)) {
            FUZZ_CHECK(rc == SHA1CRYPT_EINVAL);
            return;
        }
        const std::string want =
            hash_string(pw_text,
                        std::string_view(s).substr(r.salt_at, r.salt_len),
                        r.count);
        FUZZ_CHECK(rc == (s == want ? SHA1CRYPT_OK : SHA1CRYPT_MISMATCH));
        if (rc == SHA1CRYPT_OK) {
            const auto other = exact_copy(std::string(pw_text) + "x");
            FUZZ_CHECK(sha1crypt_verify(other.get(), stored.get()) ==
                       SHA1CRYPT_MISMATCH);
        }
    };
    if (complete_hash(s, r))
        fuzz_paths::run_each([&](const fuzz_paths::sha1_impl &) { verify(); });
    else
        verify();
    return 0;
}
