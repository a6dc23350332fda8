// SPDX-License-Identifier: MIT
// The stored strings beyond $sha1$ that verify and audit read: wrapped
// ("$sha1-argon2id$") and plain "$argon2id$" ones, all judged by the
// library's sha1crypt_inspect and verified by sha1crypt_verify_any.
#pragma once

#include <sha1crypt_argon2.h>

#include <string>
#include <string_view>

#include "cli.h"
#include "password.h"

namespace sha1crypt_cli {

// True when s is a wrapped or "$argon2id$" string by its prefix.
bool is_argon2_kind(std::string_view s);

// verify for a wrapped or $argon2id$ stored string: checked with
// sha1crypt_inspect under ceiling (the $sha1$ count's, and the library's
// Argon2id ceiling) before the password is read, then verified. Returns
// the exit status.
int verify_argon2_kind(const options &opt, const password_source &src,
                       const std::string &stored, uint32_t ceiling);

} // namespace sha1crypt_cli
