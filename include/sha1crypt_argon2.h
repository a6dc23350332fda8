/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt's way off SHA-1: Argon2id (RFC 9106, from libsodium) for the
 * hashes that $sha1$ strings leave behind.
 *
 * Two steps, as for any legacy hash. At once and without any password,
 * sha1crypt_wrap() turns each stored "$sha1$" string into a wrapped one,
 * "$sha1-argon2id$...": Argon2id computed over the $sha1$ string's 20-byte
 * digest, so that a stolen table is attacked through Argon2id. Then, at
 * each successful sign-in, sha1crypt_verify_and_upgrade() returns a plain
 * "$argon2id$" string of the password to store in its place; once every
 * user has signed in, nothing needs SHA-1 any more.
 *
 *   $sha1-argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>,c=<count>,s=<salt>$
 *       <argon2 salt>$<tag>
 *
 * is a PHC string: c is the $sha1$ count, s its salt in PHC's base 64
 * (every byte kept), the Argon2id salt and tag in the same base 64. The
 * format and a short program that checks it are in docs/argon2.md.
 *
 * Every function here is in every build of the library. A build without
 * libsodium (configured -DSHA1CRYPT_WITH_ARGON2=OFF, or AUTO without it)
 * still reads $sha1$ strings through sha1crypt_verify_any; whatever needs
 * Argon2id then gives SHA1CRYPT_ENOARGON2.
 *
 * The calls are shaped as sha1crypt.h's verdict calls: strings with their
 * lengths (SHA1CRYPT_NUL_TERMINATED, or the length held, a NUL byte
 * before it refused), knobs in an options struct that starts with its
 * size, and one result that says what the call decided and why, in the
 * words of sha1crypt_explain for a $sha1$ string.
 */
#ifndef SHA1CRYPT_ARGON2_H
#define SHA1CRYPT_ARGON2_H

#include <sha1crypt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The statuses these calls add to those of sha1crypt.h. Parameters above
 * the ceiling are SHA1CRYPT_ELIMIT, as counts are. */
#define SHA1CRYPT_ENOARGON2 (-20) /* the library was built without Argon2id */
#define SHA1CRYPT_ENOMEM (-21)    /* Argon2id's memory could not be had */

/* The reasons they add to sha1crypt.h's SHA1CRYPT_WHY_ codes (which they
 * also give: SHA1CRYPT_WHY_RANDOM, _STOPPED, _CEILING, ...). */
#define SHA1CRYPT_WHY_ARGON2_FORM 40    /* a malformed wrapped or $argon2id$ string */
#define SHA1CRYPT_WHY_ARGON2_CEILING 41 /* Argon2id memory or passes above the ceiling */
#define SHA1CRYPT_WHY_NO_ARGON2 42      /* built without Argon2id */
#define SHA1CRYPT_WHY_NOMEM 43          /* Argon2id's memory could not be had */
#define SHA1CRYPT_WHY_DIGEST_FORM 44    /* a $sha1$ digest no chain gives */

/* The schemes a stored string can be of. */
#define SHA1CRYPT_SCHEME_NONE 0     /* none that these calls read */
#define SHA1CRYPT_SCHEME_SHA1 1     /* "$sha1$" */
#define SHA1CRYPT_SCHEME_WRAPPED 2  /* "$sha1-argon2id$" */
#define SHA1CRYPT_SCHEME_ARGON2ID 3 /* "$argon2id$" */

#define SHA1CRYPT_WRAPPED_PREFIX "$sha1-argon2id$"
#define SHA1CRYPT_ARGON2ID_PREFIX "$argon2id$"

/* The Argon2id parameters of new strings, from OWASP's Password Storage
 * Cheat Sheet (m = 19 MiB, t = 2, p = 1, its first recommendation). New
 * strings always have one lane: libsodium computes no other. */
#define SHA1CRYPT_ARGON2_M_DEFAULT 19456u /* memory, KiB */
#define SHA1CRYPT_ARGON2_T_DEFAULT 2u     /* passes */
/* The least parameters Argon2id allows (m at least 8 KiB per lane). */
#define SHA1CRYPT_ARGON2_M_MIN 8u
#define SHA1CRYPT_ARGON2_T_MIN 1u

/* The ceiling on the parameters of stored strings, judged before any
 * memory is allocated: 256 MiB and 16 passes, under about 5 seconds on
 * one core. A planted string asking for more is refused. */
#define SHA1CRYPT_ARGON2_M_MAX_DEFAULT 262144u
#define SHA1CRYPT_ARGON2_T_MAX_DEFAULT 16u

#define SHA1CRYPT_ARGON2_SALT_BYTES 16 /* Argon2id salt of new strings */
#define SHA1CRYPT_ARGON2_TAG_BYTES 32  /* Argon2id tag of new strings */

/* Room for any string these calls write, NUL included. */
#define SHA1CRYPT_ARGON2_OUTPUT_SIZE 256

/* What the calls use; a null pointer means SHA1CRYPT_ARGON2_OPTIONS_INIT.
 * The Argon2id fields 0 mean their default. size, as in sha1crypt_options:
 * a size smaller than this version's struct is refused, and so are bytes
 * past it that are not zero (a later version's fields). */
typedef struct {
    size_t size;         /* sizeof (sha1crypt_argon2_options) */
    uint32_t max_count;  /* the ceiling on stored $sha1$ counts, wrapped
                            ones' too, as sha1crypt_options' max_count:
                            SHA1CRYPT_VERIFY_MAX_DEFAULT in _INIT,
                            SHA1CRYPT_NO_CEILING for none */
    unsigned flags;      /* none yet: 0 */
    /* Called as sha1crypt_verify_ex calls it during a $sha1$ chain, and
     * once more before Argon2id, which cannot be stopped once begun. May
     * be null. */
    sha1crypt_progress_fn progress;
    void *progress_arg;
    uint32_t m_cost;     /* KiB of new Argon2id strings, and the upgrade
                            policy: SHA1CRYPT_ARGON2_M_DEFAULT */
    uint32_t t_cost;     /* passes of new strings and the policy:
                            SHA1CRYPT_ARGON2_T_DEFAULT */
    uint32_t max_m_cost; /* ceiling on stored memory, KiB:
                            SHA1CRYPT_ARGON2_M_MAX_DEFAULT */
    uint32_t max_t_cost; /* ceiling on stored passes:
                            SHA1CRYPT_ARGON2_T_MAX_DEFAULT */
} sha1crypt_argon2_options;

#define SHA1CRYPT_ARGON2_OPTIONS_INIT \
    { sizeof(sha1crypt_argon2_options), SHA1CRYPT_VERIFY_MAX_DEFAULT, 0u, 0, \
      0, 0u, 0u, 0u, 0u }

/* What a call decided, filled on every return. status is also the call's
 * return value; kind is
 * sha1crypt_status_kind(status); reason a SHA1CRYPT_WHY_ code
 * (SHA1CRYPT_WHY_NONE for a match or a mismatch); why the sentence that
 * says why in English, without a final full stop, or empty (it never
 * quotes the string or the password). */
typedef struct {
    int status;
    int kind;
    int reason;
    int scheme;  /* SHA1CRYPT_SCHEME_ of the stored string, when read */
    int upgrade; /* sha1crypt_verify_and_upgrade: 1 when out holds the
                    string to store in place of the stored one.
                    sha1crypt_inspect_any: 1 when it would. 0 otherwise */
    char why[SHA1CRYPT_WHY_SIZE];
    /* sha1crypt_wrap: the wrapped string; sha1crypt_verify_and_upgrade:
     * the new $argon2id$ string when upgrade is 1. Otherwise empty. */
    char out[SHA1CRYPT_ARGON2_OUTPUT_SIZE];
} sha1crypt_argon2_result;

/* 1 when this build computes Argon2id, 0 when it was built without (or
 * libsodium failed to start). */
SHA1CRYPT_API int sha1crypt_argon2_available(void) SHA1CRYPT_NOEXCEPT;

/* Reads stored (len as above) as sha1crypt_verify_any would, without
 * hashing: SHA1CRYPT_OK with its
 * scheme, and upgrade 1 when sha1crypt_verify_and_upgrade would replace it
 * ($sha1$, wrapped, or $argon2id$ whose memory or passes are below the
 * options' m_cost or t_cost); or the refusal that sha1crypt_verify_any
 * gives before hashing, with its reason and sentence. A build without
 * Argon2id reads every scheme here. */
SHA1CRYPT_API int sha1crypt_inspect_any(const char *stored, size_t len,
                                        const sha1crypt_argon2_options *opt,
                                        sha1crypt_argon2_result *res)
    SHA1CRYPT_NOEXCEPT;

/* Wraps the stored "$sha1$" hash string: Argon2id, under the options'
 * m_cost and t_cost and a salt from the OS random source, over its
 * digest. SHA1CRYPT_OK and the wrapped string in res->out; SHA1CRYPT_EINVAL
 * for a string that is not a $sha1$ hash string that verification reads
 * (a wrapped or $argon2id$ one included: SHA1CRYPT_WHY_SCHEME), or whose
 * digest no chain gives (SHA1CRYPT_WHY_DIGEST_FORM: it matches no
 * password, and the wrapped string must not either); SHA1CRYPT_ERANDOM,
 * SHA1CRYPT_ENOMEM, SHA1CRYPT_ENOARGON2. No ceiling applies: nothing is
 * computed from the stored count. Needs no password. */
SHA1CRYPT_API int sha1crypt_wrap(const char *stored, size_t stored_len,
                                 const sha1crypt_argon2_options *opt,
                                 sha1crypt_argon2_result *res)
    SHA1CRYPT_NOEXCEPT;

/* Verifies pw against a "$sha1$", a wrapped or a "$argon2id$" string:
 * SHA1CRYPT_OK on a match, SHA1CRYPT_MISMATCH when not, or the refusal
 * (SHA1CRYPT_EINVAL, SHA1CRYPT_ELIMIT above a ceiling, ...) with its
 * reason and sentence; a ceiling is judged before any hashing or
 * allocation. Comparisons are in constant time. */
SHA1CRYPT_API int sha1crypt_verify_any(const char *pw, size_t pw_len,
                                       const char *stored, size_t stored_len,
                                       const sha1crypt_argon2_options *opt,
                                       sha1crypt_argon2_result *res)
    SHA1CRYPT_NOEXCEPT;

/* sha1crypt_verify_any, and on a match of a string that sha1crypt_inspect_any
 * says to upgrade, a new "$argon2id$v=19$m=<m_cost>,t=<t_cost>,p=1$..."
 * string of pw in res->out, res->upgrade 1. The status is that of the
 * verification: a match whose new string could not be made (the random
 * source, memory) is still SHA1CRYPT_OK, with upgrade 0 and the reason
 * and sentence of what failed. SHA1CRYPT_ENOARGON2, before any hashing, in
 * a build without Argon2id. */
SHA1CRYPT_API int sha1crypt_verify_and_upgrade(
    const char *pw, size_t pw_len, const char *stored, size_t stored_len,
    const sha1crypt_argon2_options *opt,
    sha1crypt_argon2_result *res) SHA1CRYPT_NOEXCEPT;

/* A job of sha1crypt_verify_any_batch. */
typedef struct {
    const char *pw;      /* in: the candidate password */
    size_t pw_len;       /* in: its length, or SHA1CRYPT_NUL_TERMINATED */
    const char *stored;  /* in: a $sha1$, wrapped or $argon2id$ string */
    size_t stored_len;   /* in: its length, or SHA1CRYPT_NUL_TERMINATED */
    sha1crypt_argon2_result *result; /* in: where the job's verdict goes
                                        (its sentence too), or null */
    int status;          /* out: what sha1crypt_verify_any returns */
    int reason;          /* out: the verdict's SHA1CRYPT_WHY_ reason */
} sha1crypt_any_job;

/* Many sha1crypt_verify_any jobs: the $sha1$ chains of $sha1$ and wrapped
 * strings run in the batch lanes, as sha1crypt_verify_batch runs them,
 * then each wrapped or $argon2id$ job's Argon2id. Each job gets the
 * status and reason that sha1crypt_verify_any gives it. SHA1CRYPT_OK once
 * every job has run; SHA1CRYPT_EINVAL when jobs is null and n is not 0 or
 * the options are refused (no job then touched); SHA1CRYPT_ECANCELED when the progress callback
 * stopped it (unfinished jobs SHA1CRYPT_ECANCELED). Thread-safe. */
SHA1CRYPT_API SHA1CRYPT_NODISCARD int sha1crypt_verify_any_batch(
    sha1crypt_any_job *jobs, size_t n,
    const sha1crypt_argon2_options *opt) SHA1CRYPT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SHA1CRYPT_ARGON2_H */
