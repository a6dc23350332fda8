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
/* The lowest and highest status: every status lies between them, and each
 * has a row in the library's table (sha1crypt_strerror, _status_kind). */
#define SHA1CRYPT_STATUS_FIRST SHA1CRYPT_ECANCELED
#define SHA1CRYPT_STATUS_LAST SHA1CRYPT_MISMATCH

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

/*
 * The scheme's fixed texts and the defaults that every interface states.
 */
#define SHA1CRYPT_PREFIX "$sha1$"  /* what every setting and hash starts with */
#define SHA1CRYPT_PREFIX_LEN 6
#define SHA1CRYPT_DIGEST_CHARS 28  /* the encoded digest's length */
/* The characters of salts that new settings carry and of the encoded
 * digest, in the order of their values 0 to 63. */
#define SHA1CRYPT_ALPHABET \
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
/* The longest salt of a stored hash string that verification reads: older
 * versions wrote salts of up to 64 characters with any count. */
#define SHA1CRYPT_STORED_SALT_MAX 64
/* The lowest count advised for new hashes today; lower counts are allowed
 * but warned about. */
#define SHA1CRYPT_COUNT_ADVISED_MIN 250000u
/* The lowest count hint a draw accepts, and so the lowest count a hint can
 * draw (hint 4 draws 4); hints 1 to 3 are refused, 0 means the default. */
#define SHA1CRYPT_HINT_MIN 4u

/*
 * Refusals in words. Every interface (the command, C++, Python, Node.js,
 * SQL) takes its message for a refused string from sha1crypt_explain, and
 * chooses its kind of error from sha1crypt_status_kind, so that all of
 * them refuse the same strings for the same reason in the same words.
 */

/* What sha1crypt_explain reads a string as. */
#define SHA1CRYPT_AS_SETTING 1  /* a setting of sha1crypt_hash_r */
#define SHA1CRYPT_AS_STORED 2   /* a stored hash of sha1crypt_verify_max */
#define SHA1CRYPT_AS_PARSE 3    /* a string given to sha1crypt_parse */
#define SHA1CRYPT_AS_PASSWORD 4 /* a password */
#define SHA1CRYPT_AS_CRYPT 5    /* a setting of __crypt_sha1 */

/* Why a string or argument is refused. Numbers are stable; new reasons
 * are added at the end. */
#define SHA1CRYPT_WHY_NONE 0          /* accepted */
#define SHA1CRYPT_WHY_NULL 1          /* a null pointer */
#define SHA1CRYPT_WHY_NUL_BYTE 2      /* a NUL byte inside the string */
#define SHA1CRYPT_WHY_EMPTY 3         /* an empty string */
#define SHA1CRYPT_WHY_SCHEME 4        /* not "$sha1$" (another scheme) */
#define SHA1CRYPT_WHY_COUNT_END 5     /* the count is not followed by '$' */
#define SHA1CRYPT_WHY_COUNT_FORM 6    /* a sign, blank, leading zero, ... */
#define SHA1CRYPT_WHY_SALT_EMPTY 7    /* an empty salt */
#define SHA1CRYPT_WHY_LENGTH 8        /* the hash string would be too long */
#define SHA1CRYPT_WHY_SALT_LONG 9     /* a salt longer than any hash holds */
#define SHA1CRYPT_WHY_NO_DIGEST 10    /* a setting, not a hash string */
#define SHA1CRYPT_WHY_DIGEST_LENGTH 11 /* a digest not of 28 characters */
#define SHA1CRYPT_WHY_DIGEST_CHAR 12  /* a digest character not of the alphabet */
#define SHA1CRYPT_WHY_LINE_END 13     /* a line break at the end */
#define SHA1CRYPT_WHY_CEILING 14      /* the count is above the ceiling */
#define SHA1CRYPT_WHY_HINT 15         /* a count hint of 1 to 3 */
#define SHA1CRYPT_WHY_SALT_CHAR 16    /* a salt byte not of the alphabet */
#define SHA1CRYPT_WHY_ARGUMENT 17     /* an argument out of its range */
/* Since 1.4 a count not written as hashing writes it is told by its fault
 * (18 to 22); SHA1CRYPT_WHY_COUNT_FORM is no longer given. */
#define SHA1CRYPT_WHY_COUNT_EMPTY 18  /* no digits between the '$'s */
#define SHA1CRYPT_WHY_COUNT_SIGN 19   /* a '+' or '-' before the digits */
#define SHA1CRYPT_WHY_COUNT_BLANK 20  /* a blank before the digits */
#define SHA1CRYPT_WHY_COUNT_ZEROS 21  /* leading zeros */
#define SHA1CRYPT_WHY_COUNT_BIG 22    /* a count above 4294967295 */
#define SHA1CRYPT_WHY_SALT_DOLLAR 23  /* a '$' inside the salt */
#define SHA1CRYPT_WHY_OUTPUT 24       /* the output buffer is too small */
#define SHA1CRYPT_WHY_RANDOM 25       /* the OS random source failed */
#define SHA1CRYPT_WHY_STOPPED 26      /* the progress callback stopped it */
#define SHA1CRYPT_WHY_BARE 27         /* a bare salt where a setting is due */
#define SHA1CRYPT_WHY_LAST SHA1CRYPT_WHY_BARE

/* Room for any sentence that sha1crypt_explain writes, NUL included. */
#define SHA1CRYPT_WHY_SIZE 160

/* Passed as a length: the string ends at its NUL. */
#define SHA1CRYPT_NUL_TERMINATED ((size_t)-1)

/* Whether the string s is refused when read as `as` says, with max_count
 * the caller's ceiling on counts for SHA1CRYPT_AS_STORED and
 * SHA1CRYPT_AS_SETTING (UINT32_MAX for none; a bare setting is judged by
 * the highest count drawn for it, as sha1crypt_hash_max judges it): returns the status the corresponding call gives
 * without hashing (SHA1CRYPT_OK, SHA1CRYPT_EINVAL, or SHA1CRYPT_ELIMIT for
 * a count above the ceiling), sets *reason (when reason is not null) to a
 * SHA1CRYPT_WHY_ code, and writes to why (why_size bytes, truncated to fit;
 * SHA1CRYPT_WHY_SIZE always suffice) one English sentence without a final
 * full stop that says why, or the empty string when s is accepted. The
 * sentence never quotes s: it may be a secret, or garbage of any length.
 * s is NUL-terminated; len is the length the caller holds, so that a NUL
 * byte before it is refused (SHA1CRYPT_WHY_NUL_BYTE) rather than read as
 * the end: len SHA1CRYPT_NUL_TERMINATED reads up to the first NUL. For a stored string,
 * SHA1CRYPT_WHY_DIGEST_CHAR is the one refusal that sha1crypt_verify gives
 * only after hashing, so that its time does not tell it; an unknown `as`
 * gives SHA1CRYPT_EINVAL with SHA1CRYPT_WHY_ARGUMENT. Its result may be
 * ignored: a caller that already has the refusing call's status may want
 * only the sentence. */
SHA1CRYPT_API int sha1crypt_explain(
    const char *s, size_t len, int as, uint32_t max_count, int *reason,
    char *why, size_t why_size) SHA1CRYPT_NOEXCEPT;

/* The kinds of status, for interfaces that map statuses to their own
 * errors: every status belongs to exactly one. */
#define SHA1CRYPT_KIND_OK 0       /* SHA1CRYPT_OK and SHA1CRYPT_MISMATCH */
#define SHA1CRYPT_KIND_INPUT 1    /* a refused string or argument */
#define SHA1CRYPT_KIND_LIMIT 2    /* a count above the caller's ceiling */
#define SHA1CRYPT_KIND_SYSTEM 3   /* the operating system failed */
#define SHA1CRYPT_KIND_STOPPED 4  /* the caller stopped the call */
#define SHA1CRYPT_KIND_INTERNAL 5 /* a caller's fault (a buffer too small)
                                     or a status this version does not know */

SHA1CRYPT_API int sha1crypt_status_kind(int status) SHA1CRYPT_NOEXCEPT;

/* 1 when sha1crypt_verify can read the len bytes at s as a stored hash
 * string (it answers SHA1CRYPT_OK or SHA1CRYPT_MISMATCH for some password,
 * with no ceiling), 0 when not; never an error. len as for
 * sha1crypt_explain. */
SHA1CRYPT_API int sha1crypt_identify(const char *s, size_t len)
    SHA1CRYPT_NOEXCEPT;

/* Flags of sha1crypt_make_setting. */
#define SHA1CRYPT_COUNT_EXACT 1u /* count is the count itself, not a hint */

/* Writes a new setting "$sha1$<count>$<salt>$" to out (out_size bytes). The
 * count: with SHA1CRYPT_COUNT_EXACT, count itself (any value; counts 0 and
 * 1 both make one HMAC); without, drawn as sha1crypt_gensalt draws it for
 * the hint count. The salt: the salt_len bytes at salt, which must be of
 * SHA1CRYPT_ALPHABET; or, when salt is null, salt_len characters (0:
 * SHA1CRYPT_SALT_DEFAULT) drawn from the OS random source. Refuses
 * (SHA1CRYPT_EINVAL, out holding "*0") a hint of 1 to 3, an empty or
 * foreign salt, unknown flags, and a setting whose hash string would be
 * longer than SHA1CRYPT_HASH_MAX (for a hint, with the hint's digits);
 * sha1crypt_explain_setting says why in words. SHA1CRYPT_ERANGE when out
 * is too small, SHA1CRYPT_ERANDOM when the random source fails. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_make_setting(
    uint32_t count, unsigned flags, const char *salt, size_t salt_len,
    char *out, size_t out_size) SHA1CRYPT_NOEXCEPT;

/* Why sha1crypt_make_setting refuses these arguments, as sha1crypt_explain
 * says it of a string: the status (SHA1CRYPT_OK or SHA1CRYPT_EINVAL), the
 * reason and the sentence. Draws nothing. */
SHA1CRYPT_API int sha1crypt_explain_setting(
    uint32_t count, unsigned flags, const char *salt, size_t salt_len,
    int *reason, char *why, size_t why_size) SHA1CRYPT_NOEXCEPT;

/* sha1crypt_hash_progress under a ceiling: a setting whose count is above
 * max_count gives SHA1CRYPT_ELIMIT before any hashing, out holding the
 * failure token. A bare salt is judged by the highest count drawn for it,
 * SHA1CRYPT_COUNT_DEFAULT, so that a refusal does not depend on the draw.
 * progress may be null. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_hash_max(
    const char *pw, const char *setting, char *out, size_t out_size,
    uint32_t max_count, sha1crypt_progress_fn progress,
    void *arg) SHA1CRYPT_NOEXCEPT;

/*
 * One verdict per call (since 1.4). Each call below decides once and fills
 * a sha1crypt_result with the status, its kind, the reason and the
 * sentence of a refusal (as sha1crypt_explain words it) and what it read,
 * so that no interface asks a second call why. Knobs travel in a
 * sha1crypt_options; a null options pointer means the defaults of
 * SHA1CRYPT_OPTIONS_INIT.
 *
 * The ceiling (max_count) is the same in every interface: by default
 * SHA1CRYPT_VERIFY_MAX_DEFAULT; 0 allows the count 0 only; "no ceiling" is
 * SHA1CRYPT_NO_CEILING. It applies to hashing under a setting as well as to
 * verifying: a setting comes from the same untrusted places as a stored
 * string (a table, a configuration, a request), and the cost of its count
 * is the same. A bare salt, or a new setting from a count hint, is judged
 * by the highest count its draw gives, so that a refusal never depends on
 * the draw.
 *
 * Strings come with a length: SHA1CRYPT_NUL_TERMINATED, or the length the
 * caller holds, the byte at that length being the string's NUL; a NUL byte
 * before it is refused (SHA1CRYPT_WHY_NUL_BYTE) rather than read as the end.
 */
#define SHA1CRYPT_NO_CEILING UINT32_MAX

/* Flags of sha1crypt_options (SHA1CRYPT_COUNT_EXACT above is one too). */
/* A setting must start with "$sha1$": a bare salt is refused
 * (SHA1CRYPT_WHY_BARE), for interfaces whose setting argument takes
 * settings and whose salt goes elsewhere. */
#define SHA1CRYPT_SETTING_PREFIXED 2u

typedef struct {
    size_t size;          /* sizeof (sha1crypt_options), for growth */
    uint32_t max_count;   /* the ceiling on counts, as above */
    unsigned flags;       /* SHA1CRYPT_COUNT_EXACT, SHA1CRYPT_SETTING_PREFIXED */
    sha1crypt_progress_fn progress; /* may be null */
    void *progress_arg;
    /* A new setting, for sha1crypt_hash_ex with a null setting and for
     * sha1crypt_make_setting_ex, as sha1crypt_make_setting takes them:
     * count a hint (0: the default) or, with SHA1CRYPT_COUNT_EXACT, the
     * count; salt_len bytes at salt, or salt_len characters drawn (0:
     * SHA1CRYPT_SALT_DEFAULT) when salt is null. */
    uint32_t count;
    const char *salt;
    size_t salt_len;
} sha1crypt_options;

/* The defaults. A caller of a later version with a larger struct sets
 * size to its own sizeof; a library reading a size larger than it knows
 * refuses (SHA1CRYPT_WHY_ARGUMENT) unless the bytes it does not know are
 * zero, and one smaller than this version's first is refused. */
#define SHA1CRYPT_OPTIONS_INIT \
    { sizeof(sha1crypt_options), SHA1CRYPT_VERIFY_MAX_DEFAULT, 0u, 0, 0, \
      0u, 0, 0u }

/* What a call decided. Filled on every return, whatever the status. */
typedef struct {
    int status;       /* what the call returns */
    int kind;         /* sha1crypt_status_kind(status) */
    int reason;       /* SHA1CRYPT_WHY_: why it refused; SHA1CRYPT_WHY_NONE
                         for SHA1CRYPT_OK and SHA1CRYPT_MISMATCH */
    uint32_t count;   /* the count read, or drawn; 0 when none was */
    uint32_t ceiling; /* the ceiling the count was held to */
    /* The salt: salt_len bytes at salt_offset in the string read (the
     * stored string; for a hash, the hash string written, or the setting
     * when refused). Both 0 when no salt was read. */
    size_t salt_offset;
    size_t salt_len;
    /* The other number the sentence cites: the hash string's length
     * (SHA1CRYPT_WHY_LENGTH), the digest's characters
     * (SHA1CRYPT_WHY_DIGEST_LENGTH), the bytes an output needs
     * (SHA1CRYPT_WHY_OUTPUT); 0 otherwise. */
    size_t length;
    char why[SHA1CRYPT_WHY_SIZE]; /* the sentence, "" when none */
} sha1crypt_result;

/* sha1crypt_verify_progress with options and a result (res may be null).
 * A refusal that comes without hashing (a malformed string, a NUL byte, a
 * count above the ceiling) comes before the first call of progress; a
 * digest character outside the alphabet is found after hashing, as
 * sha1crypt_verify finds it, so that its time does not tell it. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify_ex(
    const char *pw, size_t pw_len, const char *stored, size_t stored_len,
    const sha1crypt_options *opt, sha1crypt_result *res) SHA1CRYPT_NOEXCEPT;

/* Hashes pw under setting (a "$sha1$" setting, a stored hash string, or,
 * without SHA1CRYPT_SETTING_PREFIXED, a bare salt) into out, as
 * sha1crypt_hash_max does; with a null setting, under a new setting made
 * from opt's count, salt and flags, as sha1crypt_make_setting makes it.
 * setting_len is ignored when setting is null. On failure out holds the
 * failure token. res may be null. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_hash_ex(
    const char *pw, size_t pw_len, const char *setting, size_t setting_len,
    char *out, size_t out_size, const sha1crypt_options *opt,
    sha1crypt_result *res) SHA1CRYPT_NOEXCEPT;

/* sha1crypt_make_setting from opt's count, salt and flags (a null opt:
 * the defaults), with its verdict in res (may be null). The ceiling of opt
 * holds too: a count (or hint) above it is refused. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_make_setting_ex(
    const sha1crypt_options *opt, char *out, size_t out_size,
    sha1crypt_result *res) SHA1CRYPT_NOEXCEPT;

/* Reasons of sha1crypt_inspect for replacing a stored hash. */
#define SHA1CRYPT_REHASH_COUNT_LOW 1u   /* its count is below min_count */
#define SHA1CRYPT_REHASH_SALT_SHORT 2u  /* its salt is shorter than asked */
#define SHA1CRYPT_REHASH_TOO_LONG 4u    /* longer than SHA1CRYPT_HASH_MAX, as
                                           version 1.0 wrote some */

/* Reads the stored hash string (len as above) without hashing: SHA1CRYPT_OK
 * when sha1crypt_verify can read it, *flags (when not null) then holding
 * the SHA1CRYPT_REHASH_ reasons it falls below the policy of min_count and
 * min_salt_chars (0: none); SHA1CRYPT_EINVAL when not, *flags 0, with the
 * reason (a digest character outside the alphabet included). res (may be
 * null) holds the count and salt read. No ceiling applies. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_inspect(
    const char *stored, size_t len, uint32_t min_count,
    size_t min_salt_chars, sha1crypt_result *res,
    unsigned *flags) SHA1CRYPT_NOEXCEPT;

/* Batches that answer per item. Every item gets its own status and reason,
 * and its full verdict when result is not null; a refused item (malformed,
 * a NUL byte, over the ceiling) is refused without hashing and never stops
 * the others. A stored digest character outside the alphabet is found
 * after hashing, as sha1crypt_verify finds it: such items are rare (a
 * corrupted row), each costs one chain as a good item does, and the
 * batch's time then depends on public lengths and counts alone.
 * opt (ceiling, flags, progress, and for a hash item with a null setting
 * the new setting's count and salt) holds for every item. The call returns
 * SHA1CRYPT_OK once every item is answered, SHA1CRYPT_ECANCELED when the
 * progress callback stopped it (items not finished then get
 * SHA1CRYPT_ECANCELED), SHA1CRYPT_EINVAL for a null items with n not 0 or
 * bad options (no item then touched). */
typedef struct {
    const char *pw;           /* in: the candidate password */
    size_t pw_len;            /* in: its length, or SHA1CRYPT_NUL_TERMINATED */
    const char *stored;       /* in: the stored hash string */
    size_t stored_len;        /* in: its length, or SHA1CRYPT_NUL_TERMINATED */
    sha1crypt_result *result; /* in: where the item's verdict goes, or null */
    int status;               /* out: what sha1crypt_verify_ex returns */
    int reason;               /* out: the verdict's SHA1CRYPT_WHY_ reason */
} sha1crypt_verify_item;

typedef struct {
    const char *pw;           /* in: the password */
    size_t pw_len;            /* in: its length, or SHA1CRYPT_NUL_TERMINATED */
    const char *setting;      /* in: as for sha1crypt_hash_ex; may be null */
    size_t setting_len;       /* in: its length, or SHA1CRYPT_NUL_TERMINATED */
    char *out;                /* in: the output buffer, out_size bytes */
    size_t out_size;
    sha1crypt_result *result; /* in: where the item's verdict goes, or null */
    int status;               /* out: what sha1crypt_hash_ex returns */
    int reason;               /* out: the verdict's SHA1CRYPT_WHY_ reason */
} sha1crypt_hash_item;

SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify_batch_ex(
    sha1crypt_verify_item *items, size_t n,
    const sha1crypt_options *opt) SHA1CRYPT_NOEXCEPT;
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_hash_batch_ex(
    sha1crypt_hash_item *items, size_t n,
    const sha1crypt_options *opt) SHA1CRYPT_NOEXCEPT;

/* The most hash chains any batch plan of the library runs at once:
 * sha1crypt_batch_width() never exceeds it, so arrays of one batch's jobs
 * can be sized from it. */
#define SHA1CRYPT_BATCH_WIDTH_MAX 48u

/* How many hash chains this CPU's batch plan runs at once: batches of at
 * least this many jobs keep every lane busy. At least 1, at most
 * SHA1CRYPT_BATCH_WIDTH_MAX. The first call makes the plan's choice (a
 * timing of under a millisecond) if no batch has made it; a call from
 * another thread meanwhile waits for it. */
SHA1CRYPT_API size_t sha1crypt_batch_width(void) SHA1CRYPT_NOEXCEPT;

/* Clears n bytes at p with a fill the compiler cannot remove, for callers'
 * copies of passwords and hash strings. */
SHA1CRYPT_API void sha1crypt_wipe(void *p, size_t n) SHA1CRYPT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SHA1CRYPT_H */
