/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt for PostgreSQL: $sha1$ hash strings made and checked in SQL.
 *
 * A thin layer over the library's C calls: it converts arguments, turns
 * status codes into errors with a SQLSTATE and a reason, and applies the
 * sha1crypt.max_rounds ceiling to the counts of the strings it is given.
 * Every hash runs through the stoppable calls, whose progress callback
 * reports a pending cancel or termination; the error is raised afterwards,
 * once the library has returned and wiped its state, never from inside it.
 *
 * Passwords are copied out of their text values into NUL-terminated
 * buffers of our own; those copies, and a detoasted copy of the value when
 * one was made, are wiped before they are freed and before any error is
 * raised. No message quotes a password or a hash string.
 */
#include "postgres.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "access/htup_details.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/guc.h"

#include <sha1crypt.h>

PG_MODULE_MAGIC;

PGDLLEXPORT void _PG_init(void);

#define MAGIC "$sha1$"
#define MAGIC_LEN (sizeof MAGIC - 1)

StaticAssertDecl(SHA1CRYPT_VERIFY_MAX_DEFAULT <= INT_MAX,
                 "the default ceiling must fit an integer setting");

/* sha1crypt.max_rounds: the highest count of a string that is hashed or
 * checked; -1 lifts the ceiling. */
static int max_rounds = (int)SHA1CRYPT_VERIFY_MAX_DEFAULT;

void _PG_init(void)
{
    DefineCustomIntVariable(
        "sha1crypt.max_rounds",
        "Highest count of a $sha1$ setting or hash string that is hashed; "
        "-1 for no ceiling.",
        "A string with a higher count is refused before any hashing, so "
        "that a hash string from an untrusted source cannot hold a backend "
        "for minutes.",
        &max_rounds, (int)SHA1CRYPT_VERIFY_MAX_DEFAULT, -1, INT_MAX,
        PGC_USERSET, 0, NULL, NULL, NULL);
    MarkGUCPrefixReserved("sha1crypt");
}

/* The ceiling as the library takes it: every count when lifted. */
static uint32_t ceiling(void)
{
    return max_rounds < 0 ? UINT32_MAX : (uint32_t)max_rounds;
}

/* The progress callback: stops the chain when a cancel, a statement
 * timeout or a termination is pending and CHECK_FOR_INTERRUPTS can act on
 * it. It only reads the flags that the signal handlers set. The other
 * causes of InterruptPending (a barrier, a request to log memory contexts)
 * leave the chain running: ProcessInterrupts would handle them and return,
 * and the hash would have been lost for nothing. */
static int interrupt_pending(void *arg)
{
    (void)arg;
    return (QueryCancelPending || ProcDiePending) &&
           INTERRUPTS_CAN_BE_PROCESSED();
}

/* The progress state of sha1crypt(): the library calls the callback once
 * before the chain starts, after the refusals that need no hashing (a
 * malformed setting, the length rule), and the ceiling is applied there,
 * so that those refusals come first, as verify's do. */
typedef struct {
    uint32_t count;
    bool started;
    bool over_ceiling;
} hash_progress;

static int hash_progress_cb(void *arg)
{
    hash_progress *p = arg;

    if (!p->started) {
        p->started = true;
        p->over_ceiling = p->count > ceiling();
        if (p->over_ceiling)
            return 1;
    }
    return interrupt_pending(NULL);
}

/* After SHA1CRYPT_ECANCELED: raises the error of the pending interrupt. */
static void pg_attribute_noreturn() raise_stopped(void)
{
    CHECK_FOR_INTERRUPTS();
    ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                    errmsg("sha1crypt: hashing stopped by an interrupt")));
}

/* A password copied out of a text argument, and the detoasted value it was
 * copied from when detoasting made one: both hold the password. */
typedef struct {
    char *pw;
    size_t size;
    struct varlena *detoasted;
} password_copy;

/* Copies the password of argument argno. Raises no error while it holds a
 * copy: an allocation that fails wipes what was made first. */
static void password_take(FunctionCallInfo fcinfo, int argno,
                          password_copy *c)
{
    struct varlena *raw = (struct varlena *)PG_GETARG_POINTER(argno);
    struct varlena *t = pg_detoast_datum_packed(raw);
    const size_t n = VARSIZE_ANY_EXHDR(t);

    c->detoasted = t != raw ? t : NULL;
    c->size = n + 1;
    c->pw = palloc_extended(c->size, MCXT_ALLOC_NO_OOM);
    if (c->pw == NULL) {
        if (c->detoasted != NULL) {
            explicit_bzero(c->detoasted, VARSIZE_ANY(c->detoasted));
            pfree(c->detoasted);
        }
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
                        errmsg("out of memory"),
                        errdetail("Failed on request of size %zu.", c->size)));
    }
    memcpy(c->pw, VARDATA_ANY(t), n);
    c->pw[n] = '\0';
}

static void password_wipe(password_copy *c)
{
    explicit_bzero(c->pw, c->size);
    pfree(c->pw);
    c->pw = NULL;
    if (c->detoasted != NULL) {
        explicit_bzero(c->detoasted, VARSIZE_ANY(c->detoasted));
        pfree(c->detoasted);
        c->detoasted = NULL;
    }
}

/* The reason the length rule refuses a salt of salt_chars characters with
 * count's digits, or NULL when it allows them. */
static char *length_refusal(uint32_t count, size_t salt_chars)
{
    const size_t n = sha1crypt_hash_length(count, salt_chars);
    char digits[16];

    if (n <= SHA1CRYPT_HASH_MAX)
        return NULL;
    snprintf(digits, sizeof digits, "%u", (unsigned)count);
    return psprintf("a %zu-character salt with a %zu-digit count makes a "
                    "%zu-character hash string; at most %d",
                    salt_chars, strlen(digits), n, SHA1CRYPT_HASH_MAX);
}

static void pg_attribute_noreturn() refuse(const char *what, const char *why)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("invalid %s: %s", what, why)));
}

/* Raises the error for a count above the ceiling. */
static void pg_attribute_noreturn() refuse_count(const char *what,
                                                 uint32_t count)
{
    ereport(ERROR,
            (errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
             errmsg("the %s's count %u is above sha1crypt.max_rounds (%d)",
                    what, (unsigned)count, max_rounds),
             errhint("Raise sha1crypt.max_rounds, or set it to -1 for no "
                     "ceiling, to hash it.")));
}

/* Says why the library refused a stored hash string with SHA1CRYPT_EINVAL,
 * from what it reports of the string. */
static void pg_attribute_noreturn() refuse_stored(const char *stored)
{
    sha1crypt_info info;

    if (strncmp(stored, MAGIC, MAGIC_LEN) != 0)
        refuse("hash string", "not a $sha1$ hash string");
    if (sha1crypt_parse(stored, &info) != SHA1CRYPT_OK)
        refuse("hash string", "malformed: no '$' after the count");
    if (sha1crypt_canonical(stored) == 0)
        refuse("hash string",
               "the count is not written as hashing writes it (a sign, "
               "blanks, leading zeros or over 4294967295): no password can "
               "match it");
    if (info.digest == NULL)
        refuse("hash string", "a setting without a digest");
    refuse("hash string",
           "the salt or the digest is not as hashing writes them");
}

/* Says why the library refused a "$sha1$" setting with SHA1CRYPT_EINVAL. */
static void pg_attribute_noreturn() refuse_setting(const char *setting)
{
    sha1crypt_info info;
    char *why;

    if (sha1crypt_parse(setting, &info) != SHA1CRYPT_OK)
        refuse("setting", "malformed: no '$' after the count");
    if (info.salt_len == 0)
        refuse("setting", "empty salt");
    why = length_refusal(info.count, info.salt_len);
    if (why != NULL)
        refuse("setting", why);
    refuse("setting", sha1crypt_strerror(SHA1CRYPT_EINVAL));
}

static void pg_attribute_noreturn() raise_status(int status)
{
    if (status == SHA1CRYPT_ECANCELED)
        raise_stopped();
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("sha1crypt: %s", sha1crypt_strerror(status))));
}

/*
 * sha1crypt(password, setting): the hash string of password under a
 * "$sha1$<count>$<salt>" setting or a stored hash string. A bare salt,
 * whose count the library would draw at random, is refused: the function is
 * IMMUTABLE, the same arguments always give the same string.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt);
Datum pg_sha1crypt(PG_FUNCTION_ARGS)
{
    char *setting = text_to_cstring(PG_GETARG_TEXT_PP(1));
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_info info;
    hash_progress progress = {0, false, false};
    password_copy pw;
    int rc;

    if (strncmp(setting, MAGIC, MAGIC_LEN) != 0) {
        if (setting[0] == '\0')
            refuse("setting", "empty string");
        if (setting[0] == '$')
            refuse("setting", "not a $sha1$ setting");
        refuse("setting", "a bare salt; a setting starts with "
                          "\"$sha1$<count>$\" (sha1crypt_gen_salt() "
                          "makes one)");
    }
    if (sha1crypt_parse(setting, &info) != SHA1CRYPT_OK)
        refuse_setting(setting);
    progress.count = info.count;

    password_take(fcinfo, 0, &pw);
    rc = sha1crypt_hash_progress(pw.pw, setting, out, sizeof out,
                                 hash_progress_cb, &progress);
    password_wipe(&pw);

    if (rc == SHA1CRYPT_EINVAL)
        refuse_setting(setting);
    if (progress.over_ceiling)
        refuse_count("setting", info.count);
    if (rc != SHA1CRYPT_OK)
        raise_status(rc);
    PG_RETURN_TEXT_P(cstring_to_text(out));
}

/*
 * sha1crypt_verify(password, hash): true on a match, false for a wrong
 * password; an error for a string that no password can match and for a
 * count above sha1crypt.max_rounds, both found before any hashing.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_verify);
Datum pg_sha1crypt_verify(PG_FUNCTION_ARGS)
{
    char *stored = text_to_cstring(PG_GETARG_TEXT_PP(1));
    password_copy pw;
    sha1crypt_info info;
    int rc;

    password_take(fcinfo, 0, &pw);
    rc = sha1crypt_verify_progress(pw.pw, stored, ceiling(),
                                   interrupt_pending, NULL);
    password_wipe(&pw);

    if (rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH)
        PG_RETURN_BOOL(rc == SHA1CRYPT_OK);
    if (rc == SHA1CRYPT_ELIMIT && sha1crypt_parse(stored, &info) == SHA1CRYPT_OK)
        refuse_count("hash string", info.count);
    if (rc == SHA1CRYPT_EINVAL)
        refuse_stored(stored);
    raise_status(rc);
}

/*
 * sha1crypt_gen_salt(rounds, salt_size): a new setting, its salt from the
 * OS random source. rounds is the count, exactly; NULL draws one for
 * SHA1CRYPT_COUNT_DEFAULT. salt_size NULL is SHA1CRYPT_SALT_DEFAULT.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_gen_salt);
Datum pg_sha1crypt_gen_salt(PG_FUNCTION_ARGS)
{
    const bool exact = !PG_ARGISNULL(0);
    const int32 rounds = exact ? PG_GETARG_INT32(0) : 0;
    const int32 salt_size =
        PG_ARGISNULL(1) ? SHA1CRYPT_SALT_DEFAULT : PG_GETARG_INT32(1);
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_info info;
    uint32_t hint;
    int rc;

    if (exact && rounds < 1)
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                 errmsg("rounds must be at least 1, or NULL for a count "
                        "drawn from %u to %u",
                        (unsigned)SHA1CRYPT_COUNT_DEFAULT_MIN,
                        (unsigned)SHA1CRYPT_COUNT_DEFAULT)));
    if (salt_size < 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("salt_size must be at least 1")));

    /* The library draws the salt; an exact count is then put in place of
     * the drawn one. The hint has the count's digits (hints 1 to 3 draw
     * no count, and 4 has their one digit), so the length rule is checked
     * for the string that is returned. */
    hint = exact ? (uint32_t)Max(rounds, 4) : 0;
    rc = sha1crypt_gensalt(hint, (size_t)salt_size, out, sizeof out);
    if (rc == SHA1CRYPT_EINVAL) {
        char *why = length_refusal(exact ? (uint32_t)rounds
                                         : SHA1CRYPT_COUNT_DEFAULT,
                                   (size_t)salt_size);
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                 errmsg("no setting for salt_size %d: %s", salt_size,
                        why != NULL ? why
                                    : sha1crypt_strerror(SHA1CRYPT_EINVAL))));
    }
    if (rc == SHA1CRYPT_ERANDOM)
        ereport(ERROR, (errcode(ERRCODE_SYSTEM_ERROR),
                        errmsg("sha1crypt: %s", sha1crypt_strerror(rc))));
    if (rc != SHA1CRYPT_OK || sha1crypt_parse(out, &info) != SHA1CRYPT_OK)
        raise_status(rc != SHA1CRYPT_OK ? rc : SHA1CRYPT_EINVAL);
    if (!exact)
        PG_RETURN_TEXT_P(cstring_to_text(out));
    PG_RETURN_TEXT_P(cstring_to_text(psprintf(MAGIC "%d$%.*s$", rounds,
                                              (int)info.salt_len,
                                              info.salt)));
}

/*
 * sha1crypt_needs_rehash(hash, min_rounds, min_salt_size): whether a
 * stored hash string falls below the policy, or is longer than hashing
 * writes today.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_needs_rehash);
Datum pg_sha1crypt_needs_rehash(PG_FUNCTION_ARGS)
{
    char *stored = text_to_cstring(PG_GETARG_TEXT_PP(0));
    const int64 min_rounds = PG_GETARG_INT64(1);
    const int32 min_salt = PG_GETARG_INT32(2);
    int rc;

    if (min_rounds < 0 || min_rounds > (int64)UINT32_MAX)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("min_rounds must be from 0 to %u",
                               (unsigned)UINT32_MAX)));
    if (min_salt < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("min_salt_size must not be negative")));
    rc = sha1crypt_needs_rehash(stored, (uint32_t)min_rounds,
                                (size_t)min_salt);
    if (rc == SHA1CRYPT_EINVAL)
        refuse_stored(stored);
    if (rc < 0)
        raise_status(rc);
    PG_RETURN_BOOL(rc == 1);
}

/*
 * sha1crypt_info(hash): the count (clamped to 4294967295), the salt and
 * whether the count is written as hashing writes it, of a "$sha1$" setting
 * or hash string.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_info);
Datum pg_sha1crypt_info(PG_FUNCTION_ARGS)
{
    char *s = text_to_cstring(PG_GETARG_TEXT_PP(0));
    TupleDesc desc;
    sha1crypt_info info;
    Datum values[3];
    bool nulls[3] = {false, false, false};
    int canonical;

    if (get_call_result_type(fcinfo, NULL, &desc) != TYPEFUNC_COMPOSITE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("sha1crypt_info must return a record")));
    desc = BlessTupleDesc(desc);

    if (strncmp(s, MAGIC, MAGIC_LEN) != 0)
        refuse("hash string", "not a $sha1$ setting or hash string");
    if (sha1crypt_parse(s, &info) != SHA1CRYPT_OK)
        refuse("hash string", "malformed: no '$' after the count");
    canonical = sha1crypt_canonical(s);
    if (canonical < 0)
        raise_status(canonical);

    values[0] = Int64GetDatum((int64)info.count);
    values[1] = PointerGetDatum(cstring_to_text_with_len(info.salt,
                                                         (int)info.salt_len));
    values[2] = BoolGetDatum(canonical == 1);
    PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}
