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

/*
 * Reentrant API. Status codes: 0 success or match, 1 mismatch, negative an
 * error. Output buffers of SHA1CRYPT_OUTPUT_SIZE bytes hold any result.
 */

#define SHA1CRYPT_OUTPUT_SIZE 128 /* room for any hash string written here */
#define SHA1CRYPT_SALT_MAX 64     /* longest salt, in characters */
#define SHA1CRYPT_SALT_DEFAULT 8  /* salt length of new settings */

#define SHA1CRYPT_OK 0
#define SHA1CRYPT_MISMATCH 1
#define SHA1CRYPT_EINVAL (-1)  /* malformed setting, hash or argument */
#define SHA1CRYPT_ERANGE (-2)  /* output buffer too small */
#define SHA1CRYPT_ERANDOM (-3) /* the OS random source failed */

/* A short English description of a status code. Never null. */
SHA1CRYPT_API const char *sha1crypt_strerror(int status) SHA1CRYPT_NOEXCEPT;

/* Hashes pw under setting into out (out_size bytes, NUL included). Gives
 * the same string as __crypt_sha1 for every setting that accepts, and also
 * takes salts of up to SHA1CRYPT_SALT_MAX characters with any count. A bare
 * setting takes its count from the OS random source. On failure out holds
 * "*0" (or "*1" when setting starts with "*0"), which never equals a stored
 * hash, when it has room. Thread-safe. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_hash_r(const char *pw,
                                                       const char *setting,
                                                       char *out,
                                                       size_t out_size)
    SHA1CRYPT_NOEXCEPT;

/* Writes a new setting "$sha1$<count>$<salt>$" to out: the count chosen for
 * count_hint as __crypt_sha1_iterations would choose it (hints 1 to 3 are
 * refused), salt_chars characters (0: SHA1CRYPT_SALT_DEFAULT) drawn
 * uniformly from the crypt alphabet, all from the OS random source. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_gensalt(uint32_t count_hint,
                                                        size_t salt_chars,
                                                        char *out,
                                                        size_t out_size)
    SHA1CRYPT_NOEXCEPT;

/* SHA1CRYPT_OK when pw matches the stored hash string, SHA1CRYPT_MISMATCH
 * when not, SHA1CRYPT_EINVAL when stored is not a complete hash string.
 * The whole string is recomputed and compared in constant time. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify(const char *pw,
                                                       const char *stored)
    SHA1CRYPT_NOEXCEPT;

/* 1 when the stored hash's count is below min_count or its salt shorter
 * than min_salt_chars, 0 when not, SHA1CRYPT_EINVAL when stored is not a
 * hash string. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_needs_rehash(
    const char *stored, uint32_t min_count,
    size_t min_salt_chars) SHA1CRYPT_NOEXCEPT;

/* A setting or hash string taken apart. salt and digest point into the
 * parsed string; digest is null when the string carries none. */
typedef struct {
    uint32_t count;
    const char *salt;
    size_t salt_len;
    const char *digest;
} sha1crypt_info;

/* Takes a "$sha1$" setting or hash string apart (counts above 4294967295
 * read as 4294967295). SHA1CRYPT_EINVAL for a malformed or bare string. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_parse(const char *s,
                                                      sha1crypt_info *info)
    SHA1CRYPT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SHA1CRYPT_H */
