/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt for PostgreSQL, the way off SHA-1: stored $sha1$ strings
 * wrapped in Argon2id without their passwords, every kind of stored string
 * verified ($sha1$, wrapped "$sha1-argon2id$" and "$argon2id$"), and a
 * plain $argon2id$ string of the password handed back at a sign-in.
 *
 * As in sha1crypt_pg.c: the library decides and words every refusal, the
 * SQLSTATE follows the status's kind, sha1crypt.max_rounds is the ceiling
 * on $sha1$ counts (the Argon2id ceiling is the library's), and passwords
 * are copied into buffers of our own that are wiped before any error.
 * The $sha1$ chain stops for a cancel; Argon2id, a few tens of
 * milliseconds, runs to its end.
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

#include <sha1crypt_argon2.h>

/* The ceiling on $sha1$ counts, sha1crypt.max_rounds (-1: none), as the
 * library takes it. Read by name: the setting is sha1crypt_pg.c's. */
static uint32_t count_ceiling(void)
{
    const char *v = GetConfigOption("sha1crypt.max_rounds", true, false);
    long n = v != NULL ? strtol(v, NULL, 10) : (long)SHA1CRYPT_VERIFY_MAX_DEFAULT;

    return n < 0 ? UINT32_MAX : (uint32_t)n;
}

/* Stops a $sha1$ chain for a pending cancel or termination, as the other
 * calls of the module do. */
static int interrupt_pending(void *arg)
{
    (void)arg;
    return (QueryCancelPending || ProcDiePending) &&
           INTERRUPTS_CAN_BE_PROCESSED();
}

static void options_init(sha1crypt_argon2_options *o)
{
    const sha1crypt_argon2_options init = SHA1CRYPT_ARGON2_OPTIONS_INIT;

    *o = init;
    o->max_count = count_ceiling();
    o->progress = interrupt_pending;
}

/* Raises the error of a call whose verdict is res. */
static void pg_attribute_noreturn() raise_result(const sha1crypt_argon2_result *res)
{
    switch (res->kind) {
    case SHA1CRYPT_KIND_INPUT:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid hash string: %s", res->why)));
        break;
    case SHA1CRYPT_KIND_LIMIT:
        if (res->reason == SHA1CRYPT_WHY_CEILING)
            ereport(ERROR,
                    (errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                     errmsg("hash string refused by sha1crypt.max_rounds: %s",
                            res->why),
                     errhint("Raise sha1crypt.max_rounds, or set it to -1 "
                             "for no ceiling, to hash it.")));
        ereport(ERROR, (errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                        errmsg("hash string refused: %s", res->why)));
        break;
    case SHA1CRYPT_KIND_STOPPED:
        CHECK_FOR_INTERRUPTS();
        ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                        errmsg("sha1crypt: %s", res->why)));
        break;
    case SHA1CRYPT_KIND_SYSTEM:
        ereport(ERROR,
                (errcode(res->status == SHA1CRYPT_ENOMEM ? ERRCODE_OUT_OF_MEMORY
                                                         : ERRCODE_SYSTEM_ERROR),
                 errmsg("sha1crypt: %s", res->why)));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("sha1crypt: %s", res->why)));
        break;
    }
    pg_unreachable();
}

/* The password of argument argno, copied into a NUL-terminated buffer of
 * our own; the detoasted copy, when detoasting made one, is wiped at once. */
static char *password_take(FunctionCallInfo fcinfo, int argno, size_t *size)
{
    struct varlena *raw = (struct varlena *)PG_GETARG_POINTER(argno);
    struct varlena *t = pg_detoast_datum_packed(raw);
    const size_t n = VARSIZE_ANY_EXHDR(t);
    char *pw = palloc_extended(n + 1, MCXT_ALLOC_NO_OOM);

    if (pw != NULL) {
        memcpy(pw, VARDATA_ANY(t), n);
        pw[n] = '\0';
    }
    if (t != raw) {
        sha1crypt_wipe(t, VARSIZE_ANY(t));
        pfree(t);
    }
    if (pw == NULL)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
                        errmsg("out of memory"),
                        errdetail("Failed on request of size %zu.", n + 1)));
    *size = n + 1;
    return pw;
}

static void password_wipe(char *pw, size_t size)
{
    sha1crypt_wipe(pw, size);
    pfree(pw);
}

/*
 * sha1crypt_wrap(hash): the stored $sha1$ string wrapped in Argon2id, no
 * password needed.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_wrap);
Datum pg_sha1crypt_wrap(PG_FUNCTION_ARGS)
{
    text *t = PG_GETARG_TEXT_PP(0);
    char *stored = text_to_cstring(t);
    sha1crypt_argon2_options o;
    sha1crypt_argon2_result res;

    options_init(&o);
    if (sha1crypt_wrap(stored, VARSIZE_ANY_EXHDR(t), &o, &res) != SHA1CRYPT_OK)
        raise_result(&res);
    PG_RETURN_TEXT_P(cstring_to_text(res.out));
}

/*
 * sha1crypt_verify(password, hash) from version 1.4.0: true on a match,
 * false for a wrong password, of a $sha1$, wrapped or $argon2id$ string;
 * an error for a string no password can match and one above a ceiling,
 * found before any hashing.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_verify_any);
Datum pg_sha1crypt_verify_any(PG_FUNCTION_ARGS)
{
    text *t = PG_GETARG_TEXT_PP(1);
    char *stored = text_to_cstring(t);
    sha1crypt_argon2_options o;
    sha1crypt_argon2_result res;
    size_t size;
    char *pw;
    int rc;

    options_init(&o);
    pw = password_take(fcinfo, 0, &size);
    rc = sha1crypt_verify_any(pw, size - 1, stored, VARSIZE_ANY_EXHDR(t), &o,
                              &res);
    password_wipe(pw, size);
    if (rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH)
        PG_RETURN_BOOL(rc == SHA1CRYPT_OK);
    raise_result(&res);
}

/*
 * sha1crypt_verify_and_upgrade(password, hash, OUT verified, OUT new_hash):
 * sha1crypt_verify, and on a match of a $sha1$, a wrapped, or an $argon2id$
 * string below the library's parameters, a new $argon2id$ string of the
 * password to store in its place; new_hash is NULL otherwise.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_verify_and_upgrade);
Datum pg_sha1crypt_verify_and_upgrade(PG_FUNCTION_ARGS)
{
    text *t = PG_GETARG_TEXT_PP(1);
    char *stored = text_to_cstring(t);
    sha1crypt_argon2_options o;
    sha1crypt_argon2_result res;
    TupleDesc desc;
    Datum values[2];
    bool nulls[2] = {false, false};
    size_t size;
    char *pw;
    int rc;

    if (get_call_result_type(fcinfo, NULL, &desc) != TYPEFUNC_COMPOSITE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("sha1crypt_verify_and_upgrade must return a "
                               "record")));
    desc = BlessTupleDesc(desc);

    options_init(&o);
    pw = password_take(fcinfo, 0, &size);
    rc = sha1crypt_verify_and_upgrade(pw, size - 1, stored,
                                      VARSIZE_ANY_EXHDR(t), &o, &res);
    password_wipe(pw, size);
    if (rc != SHA1CRYPT_OK && rc != SHA1CRYPT_MISMATCH)
        raise_result(&res);
    /* A match whose new string could not be made is a match: the login
     * succeeds and the stored string stays until the next one. */
    if (rc == SHA1CRYPT_OK && res.upgrade == 0 && res.why[0] != '\0')
        ereport(WARNING, (errmsg("sha1crypt: no new hash: %s", res.why)));
    values[0] = BoolGetDatum(rc == SHA1CRYPT_OK);
    if (res.upgrade)
        values[1] = PointerGetDatum(cstring_to_text(res.out));
    else
        nulls[1] = true;
    PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}

/*
 * sha1crypt_identify(hash) from version 1.4.0: whether sha1crypt_verify
 * can read the string ($sha1$, wrapped or $argon2id$), whatever the
 * ceilings; never an error.
 */
PG_FUNCTION_INFO_V1(pg_sha1crypt_identify_any);
Datum pg_sha1crypt_identify_any(PG_FUNCTION_ARGS)
{
    text *t = PG_GETARG_TEXT_PP(0);
    char *s = text_to_cstring(t);
    sha1crypt_argon2_options o = SHA1CRYPT_ARGON2_OPTIONS_INIT;

    o.max_count = SHA1CRYPT_NO_CEILING;
    o.max_m_cost = UINT32_MAX;
    o.max_t_cost = UINT32_MAX;
    PG_RETURN_BOOL(sha1crypt_inspect_any(s, VARSIZE_ANY_EXHDR(t), &o, NULL) ==
                   SHA1CRYPT_OK);
}
