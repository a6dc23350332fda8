/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt for PostgreSQL: $sha1$ hash strings made and checked in SQL.
 *
 * A thin layer over the library's C calls: it converts arguments, passes
 * the sha1crypt.max_rounds ceiling in the options of one call per
 * operation, and turns its verdict into an error whose SQLSTATE follows
 * the status's kind and whose message is the library's own sentence for
 * the refusal. Every hash runs with a progress callback that reports a
 * pending cancel or termination;
 * the error is raised afterwards, once the library has returned and wiped
 * its state, never from inside it.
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

/* The options of a call: the ceiling as the library takes it (every count
 * when lifted), and the interrupt check as the progress callback. */
static sha1crypt_options call_options(unsigned flags)
{
    sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;

    o.max_count = max_rounds < 0 ? SHA1CRYPT_NO_CEILING : (uint32_t)max_rounds;
    o.flags = flags;
    o.progress = interrupt_pending;
    return o;
}

/* Raises the error of the verdict r, a refusal of a string read as `as`,
 * in the library's words. The SQLSTATE follows the status's kind, so that
 * a status this code does not know still gets the right one. */
static void pg_attribute_noreturn() raise_result(const sha1crypt_result *r,
                                                 int as)
{
    const char *what = sha1crypt_noun(as);
    const char *why = r->why[0] != '\0' ? r->why
                                         : sha1crypt_strerror(r->status);

    switch (r->kind) {
    case SHA1CRYPT_KIND_INPUT:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid %s: %s", what, why)));
        break;
    case SHA1CRYPT_KIND_LIMIT:
        ereport(ERROR,
                (errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                 errmsg("%s refused by sha1crypt.max_rounds: %s", what, why),
                 errhint("Raise sha1crypt.max_rounds, or set it to -1 for no "
                         "ceiling, to hash it.")));
        break;
    case SHA1CRYPT_KIND_STOPPED:
        CHECK_FOR_INTERRUPTS();
        ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                        errmsg("sha1crypt: %s", why)));
        break;
    case SHA1CRYPT_KIND_SYSTEM:
        ereport(ERROR, (errcode(ERRCODE_SYSTEM_ERROR),
                        errmsg("sha1crypt: %s", why)));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("sha1crypt: %s", why)));
        break;
    }
    pg_unreachable();
}

/* Raises the error of a call without a result that gave status, worded by
 * the library for s read as `as`. */
static void pg_attribute_noreturn() raise_status(int status, const char *s,
                                                 int as)
{
    sha1crypt_result r;

    memset(&r, 0, sizeof r);
    r.status = status;
    r.kind = sha1crypt_status_kind(status);
    (void)sha1crypt_explain(s, SHA1CRYPT_NUL_TERMINATED, as,
                            SHA1CRYPT_NO_CEILING, NULL, r.why, sizeof r.why);
    raise_result(&r, as);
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
            sha1crypt_wipe(c->detoasted, VARSIZE_ANY(c->detoasted));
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
    sha1crypt_wipe(c->pw, c->size);
    pfree(c->pw);
    c->pw = NULL;
    if (c->detoasted != NULL) {
        sha1crypt_wipe(c->detoasted, VARSIZE_ANY(c->detoasted));
        pfree(c->detoasted);
        c->detoasted = NULL;
    }
}

/*
 * sha1crypt(password, setting): the hash string of password under a
 * "$sha1$<count>$<salt>" setting or a stored hash string. A bare salt,
 * whose count the library would draw at random, is refused: the same
 * arguments always give the same string.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt);
Datum pg_sha1crypt(PG_FUNCTION_ARGS)
{
    char *setting = text_to_cstring(PG_GETARG_TEXT_PP(1));
    const sha1crypt_options o = call_options(SHA1CRYPT_SETTING_PREFIXED);
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result r;
    password_copy pw;
    int rc;

    password_take(fcinfo, 0, &pw);
    rc = sha1crypt_hash_ex(pw.pw, pw.size - 1, setting,
                           SHA1CRYPT_NUL_TERMINATED, out, sizeof out, &o, &r);
    password_wipe(&pw);

    if (rc != SHA1CRYPT_OK)
        raise_result(&r, SHA1CRYPT_AS_SETTING);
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
    const sha1crypt_options o = call_options(0);
    sha1crypt_result r;
    password_copy pw;
    int rc;

    password_take(fcinfo, 0, &pw);
    rc = sha1crypt_verify_ex(pw.pw, pw.size - 1, stored,
                             SHA1CRYPT_NUL_TERMINATED, &o, &r);
    password_wipe(&pw);

    if (rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH)
        PG_RETURN_BOOL(rc == SHA1CRYPT_OK);
    raise_result(&r, SHA1CRYPT_AS_STORED);
}

/*
 * sha1crypt_identify(hash): whether sha1crypt_verify can read the string,
 * whatever the ceiling; never an error, so that one malformed row does not
 * stop a query over a table of hashes.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_identify);
Datum pg_sha1crypt_identify(PG_FUNCTION_ARGS)
{
    text *t = PG_GETARG_TEXT_PP(0);
    char *s = text_to_cstring(t);

    PG_RETURN_BOOL(sha1crypt_identify(s, VARSIZE_ANY_EXHDR(t)) == 1);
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
    sha1crypt_options o = call_options(exact ? SHA1CRYPT_COUNT_EXACT : 0);
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result r;

    /* NULL is the default of either; a salt_size of 0, which the library
     * would take for the default, is refused rather than read so. */
    if (rounds < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("rounds must not be negative; NULL draws a "
                               "count")));
    if (salt_size < 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("salt_size must be at least 1")));

    /* A setting is made, not hashed: the ceiling holds when it is. */
    o.max_count = SHA1CRYPT_NO_CEILING;
    o.count = (uint32_t)rounds;
    o.salt_len = (size_t)salt_size;
    if (sha1crypt_make_setting_ex(&o, out, sizeof out, &r) != SHA1CRYPT_OK)
        raise_result(&r, SHA1CRYPT_AS_SETTING);
    PG_RETURN_TEXT_P(cstring_to_text(out));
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
    sha1crypt_result r;
    unsigned flags = 0;

    if (min_rounds < 0 || min_rounds > (int64)UINT32_MAX)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("min_rounds must be from 0 to %u",
                               (unsigned)UINT32_MAX)));
    if (min_salt < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("min_salt_size must not be negative")));
    if (sha1crypt_inspect(stored, SHA1CRYPT_NUL_TERMINATED,
                          (uint32_t)min_rounds, (size_t)min_salt, &r,
                          &flags) != SHA1CRYPT_OK)
        raise_result(&r, SHA1CRYPT_AS_STORED);
    PG_RETURN_BOOL(flags != 0);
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
    int rc;

    if (get_call_result_type(fcinfo, NULL, &desc) != TYPEFUNC_COMPOSITE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("sha1crypt_info must return a record")));
    desc = BlessTupleDesc(desc);

    rc = sha1crypt_parse(s, &info);
    if (rc != SHA1CRYPT_OK)
        raise_status(rc, s, SHA1CRYPT_AS_PARSE);
    rc = sha1crypt_canonical(s);
    if (rc < 0)
        raise_status(rc, s, SHA1CRYPT_AS_PARSE);

    values[0] = Int64GetDatum((int64)info.count);
    values[1] = PointerGetDatum(cstring_to_text_with_len(info.salt,
                                                         (int)info.salt_len));
    values[2] = BoolGetDatum(rc == 1);
    PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}
