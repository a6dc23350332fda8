// SPDX-License-Identifier: MIT
// Fuzz target: __crypt_sha1 on arbitrary setting and password bytes.
//
// Input: the setting, then optionally a NUL and the password (up to the
// next NUL). Both are passed in heap blocks of exactly their size.
//
// The result is checked against setting_model.h: null exactly when the
// setting is malformed or its hash string would pass 97 characters, with
// passwd then left as it was; otherwise passwd holding the hash string of
// the count as read and the salt as taken, with the digest computed by
// OpenSSL, which hashes to itself when passed back, copied or in place, on
// every SHA-1 implementation of this CPU (sha1_paths.h).
//
// Counts: a setting that would be hashed with a count above 64 has its
// digit run rewritten in place (cap_count in setting_model.h). Settings
// that are refused are passed unchanged whatever their count, since no
// hashing happens; a hang there is a finding. A bare setting draws a count
// of at least 18511, so under libFuzzer one that would be hashed is prefixed
// with "$sha1$1$", which takes the same salt; the corpus replay in the test
// suite hashes bare settings as they are.

#include <sha1crypt.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "crypt.h"
#include "fuzz_check.h"
#include "setting_model.h"
#include "sha1_paths.h"

using namespace fuzz_model;
using sha1crypt::detail::passwd;

namespace {

bool accepted(const reading &r)
{
    return !r.malformed && hash_length(r, crypt_bare_digits) <= hash_max;
}

// The hash string h for setting and pw, as read into r.
void check_hash_string(std::string_view h, std::string_view setting,
                       std::string_view pw, const reading &r)
{
    const std::string_view salt = setting.substr(r.salt_at, r.salt_len);
    uint32_t count = r.count;
    if (!r.prefixed) {
        // The drawn count: five digits, 18511 to 24680.
        FUZZ_CHECK(h.size() > prefix.size() + 5);
        const std::string text(h.substr(prefix.size(), 5));
        FUZZ_CHECK(text.find_first_not_of("0123456789") == std::string::npos);
        count = uint32_t(std::stoul(text));
        FUZZ_CHECK(count >= 18511 && count <= 24680);
    }
    FUZZ_CHECK(h.size() == hash_length(r, crypt_bare_digits) &&
               h.size() <= hash_max);
    FUZZ_CHECK(h == hash_string(pw, salt, count));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fields in{{reinterpret_cast<const char *>(data), size}};
    std::string setting(in.next());
    const std::string_view pw_text = in.next();

    reading r = read(setting);
    if (accepted(r) && r.prefixed && r.count > count_cap)
        r = cap_count(setting, r);
#ifndef FUZZ_REPLAY
    if (accepted(r) && !r.prefixed) {
        setting.insert(0, "$sha1$1$");
        r = read(setting);
    }
#endif

    const auto pw = exact_copy(pw_text);
    const auto st = exact_copy(setting);
    char before[sizeof passwd];
    std::memcpy(before, passwd, sizeof passwd);

    const char *h = __crypt_sha1(pw.get(), st.get());
    if (!accepted(r)) {
        FUZZ_CHECK(h == nullptr);
        FUZZ_CHECK(std::memcmp(before, passwd, sizeof passwd) == 0);
        return 0;
    }
    FUZZ_CHECK(h == passwd);
    const std::string first(h);
    check_hash_string(first, setting, pw_text, r);

    // The hash string reproduces itself as a setting: from a copy, from
    // passwd itself, and on every implementation.
    const auto again = exact_copy(first);
    FUZZ_CHECK(__crypt_sha1(pw.get(), again.get()) == passwd);
    FUZZ_CHECK(first == passwd);
    FUZZ_CHECK(__crypt_sha1(pw.get(), passwd) == passwd);
    FUZZ_CHECK(first == passwd);
    fuzz_paths::run_each([&](const fuzz_paths::sha1_impl &) {
        const char *got = __crypt_sha1(pw.get(), again.get());
        FUZZ_CHECK(got != nullptr && first == got);
    });
    return 0;
}
