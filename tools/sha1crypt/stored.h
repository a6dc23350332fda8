// SPDX-License-Identifier: MIT
// The stored hash string of verify and info: an operand, the first line of
// a file (--hash-file), which keeps it out of the process list, or an
// account's entry in a password file (verify --user); and the one reading
// of a "$sha1$" string that info, audit and verify share.
#pragma once

#include <sha1crypt.h>

#include <string>
#include <vector>

#include "cli.h"

namespace sha1crypt_cli {

// Takes the HASH operand or reads --hash-file ("-": standard input, which
// stdin_taken says the password needs): its first line, or with --user the
// hash field of that account's entry. Returns an exit status.
int get_stored(const command_spec &cmd, const options &opt, bool stdin_taken,
               std::string &stored);

// The count of a "$sha1$" string as it is written there, quoted for a
// message.
std::string written_count(const char *s);

// The policy of info and audit. Its defaults are what the library gives
// new hashes, counts drawn for SHA1CRYPT_COUNT_DEFAULT (from
// SHA1CRYPT_COUNT_DEFAULT_MIN) and salts of SHA1CRYPT_SALT_DEFAULT
// characters, so that a new hash always meets it.
struct policy {
    unsigned long long min_rounds = SHA1CRYPT_COUNT_DEFAULT_MIN;
    unsigned long long min_salt = SHA1CRYPT_SALT_DEFAULT;
};

// The option rows of the policy, shared by info and audit.
constexpr option_spec min_rounds_option = {
    "--min-rounds", 0, "N", &options::min_rounds, nullptr,
    "policy: a count of at least N (default {count_default_min},\n"
    "the lowest count of a new hash)"};
constexpr option_spec min_salt_size_option = {
    "--min-salt-size", 0, "N", &options::min_salt_size, nullptr,
    "policy: a salt of at least N bytes (0 to {salt_max};\n"
    "default {salt_default}, the size of a new salt)"};

// A "$sha1$" setting or hash string as info, audit and verify read it, all
// through the library's calls, so that a string verify reads is never
// malformed elsewhere.
struct hash_reading {
    // A hash is what verify reads (salts of up to
    // SHA1CRYPT_STORED_SALT_MAX characters, as version 1.0 wrote them,
    // included) or refuses only for its non-canonical count; a setting is
    // what hashing takes, without a digest.
    enum form_t { malformed, setting, hash } form = malformed;
    // Why verify refuses it (empty when it reads it), in the library's
    // words; for a malformed setting, why hashing refuses it.
    std::string problem;
    sha1crypt_info info{}; // setting, hash: pointers into the string read
    bool canonical = false; // the count is written as hashing writes it
    size_t length = 0;      // of the hash string, digest included
    bool above_ceiling = false; // canonical count above verify's default
    std::string ceiling_why;    // then: the library's sentence for it
    // Met: a canonical count within the ceiling, and sha1crypt_needs_rehash
    // finds nothing below the policy.
    bool meets_policy = false;
    // Why not, one phrase each: the count, the salt, the length, the
    // ceiling, a non-canonical count.
    std::vector<std::string> reasons;
};

// Reads s (which may hold NUL bytes: then malformed) against p.
hash_reading read_hash_string(const std::string &s, const policy &p);

// n and the noun for it: "1 byte", "8 bytes".
std::string counted(unsigned long long n, const char *one, const char *many);

} // namespace sha1crypt_cli
