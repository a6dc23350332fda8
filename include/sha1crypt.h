/*
 * sha1crypt: the $sha1$ password-hashing scheme of the crypt(3) family.
 *
 * A hash string is "$sha1$<count>$<salt>$" followed by 28 characters of
 * encoded digest, the digest being an HMAC-SHA1 chain keyed by the password
 * and iterated <count> times. To verify a password, hash it under the stored
 * string and compare, or call sha1crypt_verify().
 */
#ifndef SHA1CRYPT_H
#define SHA1CRYPT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define SHA1CRYPT_API __attribute__((visibility("default")))
#else
#define SHA1CRYPT_API
#endif

#if defined(__GNUC__)
#define SHA1CRYPT_NODISCARD __attribute__((warn_unused_result))
#else
#define SHA1CRYPT_NODISCARD
#endif

#ifdef __cplusplus
#define SHA1CRYPT_NOEXCEPT noexcept
extern "C" {
#else
#define SHA1CRYPT_NOEXCEPT
#endif

/*
 * crypt(3)-compatible entry points. Neither is reentrant: they share static
 * storage and take no lock, so callers serialise their calls.
 */

/* Hashes pw under setting: a "$sha1$<count>$<salt>" setting, a stored hash
 * string, or a bare salt (a count from 18511 to 24680 is then chosen).
 * Returns a static buffer, overwritten by the next successful call, or a
 * null pointer when the setting is malformed or its hash string would be
 * longer than 97 characters. */
SHA1CRYPT_API char *__crypt_sha1(const char *pw, const char *setting)
    SHA1CRYPT_NOEXCEPT;

/* Chooses a count at most hint and less than a quarter below it (hint 0:
 * from 18511 to 24680; hints 1 to 3: the hint itself), from the process's
 * random() generator, which the first call seeds. */
SHA1CRYPT_API uint32_t __crypt_sha1_iterations(uint32_t hint)
    SHA1CRYPT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SHA1CRYPT_H */
