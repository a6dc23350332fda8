// SPDX-License-Identifier: MIT
// Fuzz target: sha1crypt_hash_r with arbitrary settings, passwords, output
// sizes and argument shapes.
//
// Input: the setting, a NUL, the password, a NUL, then two bytes: the
// output size (0 to 255) and flags (bit 0: a null password, bit 1: a null
// setting, bit 2: a null output, bit 3: the setting placed in the output
// buffer itself when it fits). Missing fields are empty or zero.
//
// The output buffer is a heap block of out_size + 32 bytes filled with a
// canary; every byte from out_size on must be intact afterwards, whatever
// the status. The status and output are checked against setting_model.h:
// EINVAL for a null argument, a malformed setting or a salt over 64
// characters; ERANGE when the hash string and its NUL do not fit out_size;
// otherwise OK and the hash string, its digest computed by OpenSSL. On
// failure the output holds "*0" ("*1" for a setting starting with "*0")
// when out_size is at least 3, and an empty string when it is 1 or 2.
//
// Counts are capped as in crypt_sha1.cpp: a setting that would be hashed
// has a count above 64 rewritten in place, and under libFuzzer a bare one
// (whose count is drawn from 18511 to 24680) is prefixed with "$sha1$1$".
// A setting that is hashed is hashed once on each SHA-1 path of this CPU
// (sha1_paths.h), every call checked alike; a refused one once.

#include <sha1crypt.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "setting_model.h"
#include "sha1_paths.h"

using namespace fuzz_model;

namespace {

constexpr size_t canary_len = 32;
constexpr char canary = char(0xa5);

int expected_status(std::string_view setting, const reading &r,
                    size_t out_size)
{
    if ((!r.prefixed && setting.starts_with('$')) || r.malformed ||
        r.salt_len == 0 || hash_length(r, api_bare_digits) > hash_max)
        return SHA1CRYPT_EINVAL;
    if (hash_length(r, api_bare_digits) + 1 > out_size)
        return SHA1CRYPT_ERANGE;
    return SHA1CRYPT_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fields in{{reinterpret_cast<const char *>(data), size}};
    std::string setting(in.next());
    const std::string_view pw_text = in.next();
    const std::string_view params = in.rest;
    const size_t out_size = params.size() > 0 ? uint8_t(params[0]) : 0;
    const uint8_t flags = params.size() > 1 ? uint8_t(params[1]) : 0;
    const bool null_pw = flags & 1, null_setting = flags & 2,
               null_out = flags & 4;

    reading r = read(setting);
    int want = expected_status(setting, r, out_size);
    if (want == SHA1CRYPT_OK && r.prefixed && r.count > count_cap)
        r = cap_count(setting, r);
    if (want == SHA1CRYPT_OK && !r.prefixed) {
        setting.insert(0, "$sha1$1$");
        r = read(setting);
        want = expected_status(setting, r, out_size);
    }
    if (null_pw || null_setting || null_out)
        want = SHA1CRYPT_EINVAL;

    const auto pw = exact_copy(pw_text);
    const auto st = exact_copy(setting);
    const std::string expected =
        want == SHA1CRYPT_OK
            ? hash_string(pw_text,
                          std::string_view(setting).substr(r.salt_at,
                                                           r.salt_len),
                          r.count)
            : std::string();
    const auto run = [&] {
        const size_t buf_len = out_size + canary_len;
        std::unique_ptr<char[]> buf(new char[buf_len]);
        std::memset(buf.get(), canary, buf_len);
        const char *setting_arg = st.get();
        const bool in_place = (flags & 8) && setting.size() < out_size;
        if (in_place) {
            std::memcpy(buf.get(), st.get(), setting.size() + 1);
            setting_arg = buf.get();
        }

        const int rc = sha1crypt_hash_r(null_pw ? nullptr : pw.get(),
                                        null_setting ? nullptr : setting_arg,
                                        null_out ? nullptr : buf.get(),
                                        out_size);
        FUZZ_CHECK(rc == want);
        for (size_t i = out_size; i < buf_len; ++i)
            FUZZ_CHECK(buf[i] == canary);
        if (null_out)
            return;

        if (rc == SHA1CRYPT_OK) {
            FUZZ_CHECK(buf.get() == expected);
            return;
        }
        if (out_size >= 3) {
            const bool star0 = !null_setting && setting.starts_with("*0");
            FUZZ_CHECK(std::strcmp(buf.get(), star0 ? "*1" : "*0") == 0);
        } else if (out_size >= 1) {
            FUZZ_CHECK(buf[0] == '\0');
        }
    };
    if (want == SHA1CRYPT_OK)
        fuzz_paths::run_each([&](const fuzz_paths::sha1_impl &) { run(); });
    else
        run();
    return 0;
}
