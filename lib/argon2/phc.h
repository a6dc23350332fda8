// SPDX-License-Identifier: MIT
// The two Argon2id strings sha1crypt reads and writes, in the PHC string
// format: plain "$argon2id$v=19$m=,t=,p=$<salt>$<tag>", and the wrapped
// "$sha1-argon2id$v=19$m=,t=,p=,c=,s=$<salt>$<tag>", whose c and s are the
// $sha1$ count and salt. Taking them apart needs no libsodium.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sha1crypt::argon2 {

inline constexpr char argon2id_prefix[] = "$argon2id$";
inline constexpr char wrapped_prefix[] = "$sha1-argon2id$";

// Salts and tags read from stored strings: libsodium's range for the
// salt's lower end (8 bytes) and Argon2's for the tag's (16), 64 at most.
inline constexpr size_t salt_min = 8;
inline constexpr size_t tag_min = 16;
inline constexpr size_t field_max = 64;
// The longest $sha1$ salt a stored string holds (SHA1CRYPT_STORED_SALT_MAX).
inline constexpr size_t sha1_salt_max = 64;
// Lanes Argon2 allows: 1 to 2^24 - 1.
inline constexpr uint32_t lanes_max = 0xFFFFFF;

// A stored string taken apart. salt and tag point into it, in base 64.
struct phc_string {
    bool wrapped;
    uint32_t m, t, p;
    uint32_t count;                // wrapped: the $sha1$ count
    uint8_t sha1_salt[sha1_salt_max]; // wrapped: the $sha1$ salt's bytes
    size_t sha1_salt_len;
    const char *salt;
    size_t salt_chars;
    const char *tag;
    size_t tag_chars;
};

// Takes a $argon2id$ or wrapped string apart, checking every field's form
// and that Argon2id accepts its parameters (t at least 1, p from 1 to
// 2^24 - 1, m at least 8 KiB per lane). nullptr on success, otherwise the
// sentence that says what is wrong (without a final full stop).
const char *parse(const char *s, phc_string &out) noexcept;

// PHC's base 64 (RFC 4648's standard alphabet, no padding): the length of
// n bytes encoded, and the encoding written at dst (no terminator).
inline constexpr size_t b64_chars(size_t n) { return (n * 4 + 2) / 3; }
char *b64_put(char *dst, const uint8_t *src, size_t n) noexcept;

// Decodes the n characters at src into dst (room for field_max bytes);
// the byte count, or SIZE_MAX when a character is outside the alphabet,
// n is 1 more than a multiple of 4, the bytes would exceed field_max, or
// the unused low bits of the last character are not zero (so that each
// byte string has exactly one encoding).
size_t b64_get(uint8_t *dst, const char *src, size_t n) noexcept;

// Writes "$argon2id$v=19$m=<m>,t=<t>,p=<p>$" to dst; returns the end.
char *put_argon2id_head(char *dst, uint32_t m, uint32_t t,
                        uint32_t p) noexcept;

} // namespace sha1crypt::argon2
