/* SPDX-License-Identifier: MIT */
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
 * string, or a bare salt (a count from 18511 to 24680 is then chosen with
 * __crypt_sha1_iterations(0)).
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
 *
 * Length rule: a hash string is 36 + d + s characters long, d being the
 * count's digits and s the salt's length, and no call writes one longer
 * than SHA1CRYPT_HASH_MAX (97), the limit other systems' implementations
 * keep too. The longest salt is therefore 61 - d characters: 56 with a
 * five-digit count, 54 with a seven-digit one, 60 (SHA1CRYPT_SALT_MAX) with
 * a one-digit count.
 */

#define SHA1CRYPT_HASH_MAX 97     /* longest hash string, NUL not counted */
#define SHA1CRYPT_OUTPUT_SIZE 128 /* room for any result, NUL included */
#define SHA1CRYPT_SALT_MAX 60     /* longest salt of any count: 61 - digits */
#define SHA1CRYPT_SALT_DEFAULT 8  /* salt length of new settings */

/* The count hint of new hashes: counts from 975001 to 1300000, the cost of
 * 1,300,000 PBKDF2-HMAC-SHA1 iterations. */
#define SHA1CRYPT_COUNT_DEFAULT 1300000u
/* The lowest count drawn for SHA1CRYPT_COUNT_DEFAULT: a policy that new
 * hashes always meet. */
#define SHA1CRYPT_COUNT_DEFAULT_MIN \
    (SHA1CRYPT_COUNT_DEFAULT - SHA1CRYPT_COUNT_DEFAULT / 4 + 1)

/* The ceiling on stored counts that the command, the Python, Node.js and
 * PostgreSQL skins apply to untrusted hash strings unless told otherwise:
 * about 8 seconds of hashing with the SHA extensions. */
#define SHA1CRYPT_VERIFY_MAX_DEFAULT 100000000u

#define SHA1CRYPT_OK 0
#define SHA1CRYPT_MISMATCH 1
#define SHA1CRYPT_EINVAL (-1)  /* malformed setting, hash or argument */
#define SHA1CRYPT_ERANGE (-2)  /* output buffer too small */
#define SHA1CRYPT_ERANDOM (-3) /* the OS random source failed */
#define SHA1CRYPT_ELIMIT (-4)  /* the count is above the caller's ceiling */
#define SHA1CRYPT_ECANCELED (-5) /* the caller's progress callback stopped it */

/* A short English description of a status code. Never null. */
SHA1CRYPT_API const char *sha1crypt_strerror(int status) SHA1CRYPT_NOEXCEPT;

/* The length of the hash string for count and a salt of salt_chars
 * characters, NUL not counted: 36 + the count's digits + salt_chars. A
 * result above SHA1CRYPT_HASH_MAX is refused by every call that writes. */
SHA1CRYPT_API size_t sha1crypt_hash_length(uint32_t count, size_t salt_chars)
    SHA1CRYPT_NOEXCEPT;

/* Hashes pw under setting into out (out_size bytes, NUL included): a
 * "$sha1$<count>$<salt>" setting, a stored hash string, or a bare salt,
 * whose count is then drawn for SHA1CRYPT_COUNT_DEFAULT from the OS random
 * source. Gives the same string as __crypt_sha1 for every prefixed setting
 * it accepts. Refuses (SHA1CRYPT_EINVAL) an empty salt, a setting that
 * starts with '$' but not with "$sha1$", and a hash string that would be
 * longer than SHA1CRYPT_HASH_MAX. On failure out holds "*0" (or "*1" when
 * setting starts with "*0"), which never equals a stored hash, when it has
 * room. Thread-safe. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_hash_r(const char *pw,
                                                       const char *setting,
                                                       char *out,
                                                       size_t out_size)
    SHA1CRYPT_NOEXCEPT;

/* Writes a new setting "$sha1$<count>$<salt>$" to out: the count chosen at
 * most count_hint and less than a quarter below it (0: for
 * SHA1CRYPT_COUNT_DEFAULT; hints 1 to 3 are refused), salt_chars characters
 * (0: SHA1CRYPT_SALT_DEFAULT) drawn uniformly from the crypt alphabet, all
 * from the OS random source. SHA1CRYPT_EINVAL when a hash string of the
 * hint's digits and that salt would be longer than SHA1CRYPT_HASH_MAX. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_gensalt(uint32_t count_hint,
                                                        size_t salt_chars,
                                                        char *out,
                                                        size_t out_size)
    SHA1CRYPT_NOEXCEPT;

/* SHA1CRYPT_OK when pw matches the stored hash string, SHA1CRYPT_MISMATCH
 * when not, SHA1CRYPT_EINVAL when stored is not a complete hash string or
 * its count is not written as a hash string writes it (a sign, blanks,
 * leading zeros: hashing can never reproduce it), answered without hashing.
 * Salts of up to 64 characters are read, as version 1.0 wrote them. The
 * whole string is recomputed and compared in constant time; a digest
 * character outside the alphabet is found without a branch on the digest,
 * so that string is hashed before SHA1CRYPT_EINVAL is returned. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify(const char *pw,
                                                       const char *stored)
    SHA1CRYPT_NOEXCEPT;

/* sha1crypt_verify for stored strings from untrusted sources: a count above
 * max_count gives SHA1CRYPT_ELIMIT at once, without hashing. A string that
 * sha1crypt_verify refuses without hashing gives SHA1CRYPT_EINVAL first. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify_max(
    const char *pw, const char *stored, uint32_t max_count) SHA1CRYPT_NOEXCEPT;

/*
 * Hashes that can be stopped. A progress callback is called on the hashing
 * thread once before the chain starts and then every
 * SHA1CRYPT_PROGRESS_STEP iterations (under a millisecond with the SHA
 * extensions, about 1.5 ms without). A nonzero return stops the chain: its
 * state and digests are wiped and the call returns SHA1CRYPT_ECANCELED,
 * writing no hash string (sha1crypt_hash_progress leaves its failure token
 * in out). The callback must return: it must not longjmp or throw through
 * the library. A null callback is never called.
 */
#define SHA1CRYPT_PROGRESS_STEP 8192u

typedef int (*sha1crypt_progress_fn)(void *arg);

/* sha1crypt_hash_r, stoppable by progress. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_hash_progress(
    const char *pw, const char *setting, char *out, size_t out_size,
    sha1crypt_progress_fn progress, void *arg) SHA1CRYPT_NOEXCEPT;

/* sha1crypt_verify_max, stoppable by progress. The refusals that come
 * without hashing (SHA1CRYPT_EINVAL, SHA1CRYPT_ELIMIT) come before the
 * first call of progress. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify_progress(
    const char *pw, const char *stored, uint32_t max_count,
    sha1crypt_progress_fn progress, void *arg) SHA1CRYPT_NOEXCEPT;

/* 1 when the stored hash's count is below min_count, its salt shorter
 * than min_salt_chars (an empty salt is shorter than any), or the string
 * longer than SHA1CRYPT_HASH_MAX (as version 1.0 wrote some: other systems
 * do not read them); 0 when not; SHA1CRYPT_EINVAL when stored is not a
 * complete hash string with a canonical count. */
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

/* 1 when the count of the "$sha1$" setting or hash string s is written as
 * a hash string writes it (plain decimal, no sign, blank or leading zero,
 * at most 4294967295), 0 when it is not, so that hashing can never
 * reproduce s; SHA1CRYPT_EINVAL for a malformed or bare string. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_canonical(const char *s)
    SHA1CRYPT_NOEXCEPT;

/*
 * Batches: many independent jobs in one call, several hash chains in
 * flight at once on one core. Each job gets exactly the status (and, for
 * hashing, the output) that sha1crypt_hash_r or sha1crypt_verify would
 * give it alone. The call returns SHA1CRYPT_OK once every job has run,
 * SHA1CRYPT_EINVAL when jobs is null and n is not 0. Thread-safe; the
 * caller spreads batches over threads for more cores. A job's setting may
 * be its own output buffer, as with sha1crypt_hash_r; the output buffers
 * of different jobs must not overlap each other or another job's strings.
 */
typedef struct {
    const char *pw;      /* in: the password */
    const char *setting; /* in: as for sha1crypt_hash_r */
    char *out;           /* in: the output buffer, out_size bytes */
    size_t out_size;
    int status;          /* out: what sha1crypt_hash_r returns */
} sha1crypt_hash_job;

typedef struct {
    const char *pw;     /* in: the candidate password */
    const char *stored; /* in: the stored hash string */
    int status;         /* out: what sha1crypt_verify returns */
} sha1crypt_verify_job;

SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_hash_batch(
    sha1crypt_hash_job *jobs, size_t n) SHA1CRYPT_NOEXCEPT;
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify_batch(
    sha1crypt_verify_job *jobs, size_t n) SHA1CRYPT_NOEXCEPT;

/* sha1crypt_verify_batch for stored strings from untrusted sources: a job
 * whose count is above max_count gets SHA1CRYPT_ELIMIT, without hashing,
 * as sha1crypt_verify_max gives it. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify_batch_max(
    sha1crypt_verify_job *jobs, size_t n,
    uint32_t max_count) SHA1CRYPT_NOEXCEPT;

/* The batch calls, stoppable by progress, called as for a single hash:
 * before the first chain and every SHA1CRYPT_PROGRESS_STEP iterations of
 * the lanes in flight. When it stops the batch, every job that had not
 * finished gets SHA1CRYPT_ECANCELED (and a hash job its failure token),
 * the jobs finished before keep their results, and the call returns
 * SHA1CRYPT_ECANCELED. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_hash_batch_progress(
    sha1crypt_hash_job *jobs, size_t n, sha1crypt_progress_fn progress,
    void *arg) SHA1CRYPT_NOEXCEPT;
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify_batch_progress(
    sha1crypt_verify_job *jobs, size_t n, uint32_t max_count,
    sha1crypt_progress_fn progress, void *arg) SHA1CRYPT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SHA1CRYPT_H */
