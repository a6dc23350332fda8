// SPDX-License-Identifier: MIT
// verify for wrapped and $argon2id$ stored strings.
#include "argon2_stored.h"

#include <unistd.h>

#include "secret_buffer.h"

namespace sha1crypt_cli {

bool is_argon2_kind(std::string_view s)
{
    return s.starts_with(SHA1CRYPT_WRAPPED_PREFIX) ||
           s.starts_with(SHA1CRYPT_ARGON2ID_PREFIX);
}

int verify_argon2_kind(const options &opt, const password_source &src,
                       const std::string &stored, uint32_t ceiling)
{
    sha1crypt_argon2_options o = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    o.max_count = ceiling;
    sha1crypt_argon2_result res;
    // Checked before the password is asked for, as a $sha1$ string is.
    if (sha1crypt_inspect_any(stored.c_str(), stored.size(), &o, &res) !=
        SHA1CRYPT_OK) {
        if (res.kind == SHA1CRYPT_KIND_LIMIT && res.reason == SHA1CRYPT_WHY_CEILING)
            complain("refusing the stored hash: %s%s (--max-rounds N sets "
                     "the ceiling, --no-max-rounds lifts it)",
                     res.why, opt.max_rounds == nullptr ? ", the default" : "");
        else
            complain("refusing the stored hash: %s", res.why);
        return exit_for(res.status);
    }
    if (!sha1crypt_argon2_available()) {
        (void)sha1crypt_verify_any("", SHA1CRYPT_NUL_TERMINATED, stored.c_str(),
                                   stored.size(), &o, &res);
        complain("cannot verify: %s", res.why);
        return exit_for(res.status);
    }
    secret_buffer pw;
    if (const int rc = read_password(src, false, true, pw); rc != exit_ok)
        return rc;
    const bool tell = !opt.quiet && isatty(STDERR_FILENO);
    const int rc = sha1crypt_verify_any(pw.c_str(), pw.size(), stored.c_str(),
                                        stored.size(), &o, &res);
    if (rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH) {
        if (tell)
            complain(rc == SHA1CRYPT_OK ? "the password matches"
                                        : "the password does not match");
    } else {
        complain("cannot verify: %s", res.why);
    }
    return exit_for(rc);
}

} // namespace sha1crypt_cli
