/* SPDX-License-Identifier: MIT */
/* The addon's conversions of JavaScript values: see values.h. */
#include "values.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Frees a copy made by bytes_from. Both fields are reset afterwards, so a second call, or a call
   on a copy that was never filled, finds NULL and does nothing. */
void bytes_free(bytes *b)
{
    if (b->p != NULL) {
        /* The buffer is n + 1 bytes long, so the wipe covers the terminator too. It must come
           before free, and n must still be the allocated length, or part of a password would stay
           in the heap. */
        sha1crypt_wipe(b->p, b->n + 1);
        free(b->p);
    }
    b->p = NULL;
    b->n = 0;
}

bool has_nul(const bytes *b)
{
    /* The search stops before the terminator at p[n], which is not part of the input: the four
       bytes a, b, NUL, c give true, while plain "abc" with n = 3 gives false. b->p must not be
       NULL. */
    return memchr(b->p, '\0', b->n) != NULL;
}

void throw_last(napi_env env)
{
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    /* An exception already pending is kept, as it is the one the caller should see. */
    if (!pending) {
        const napi_extended_error_info *info = NULL;
        napi_get_last_error_info(env, &info);
        napi_throw_error(env, NULL,
                         info != NULL && info->error_message != NULL
                             ? info->error_message
                             : "Node-API call failed");
    }
}

/* What a string read as `as` is called in messages. */
static const char *noun_of(int as)
{
    return as == SHA1CRYPT_AS_PASSWORD  ? "password"
           : as == SHA1CRYPT_AS_SETTING ? "setting"
                                        : "hash string";
}

/* Copies v, a string (written as UTF-8) or the bytes of a TypedArray or
 * DataView, into b. index.js refuses detached views, lone surrogates and
 * NUL bytes before any call gets here, in the library's words; unless
 * allow_nul, a NUL byte is refused here too, as the C string would end
 * there and a shorter password or hash string than given would be used.
 * 0, or -1 with a TypeError thrown (the message never holds v's content). */
int bytes_from(napi_env env, napi_value v, int as, bool allow_nul, bytes *b)
{
    char msg[SHA1CRYPT_WHY_SIZE + 64];
    const char *what = noun_of(as);
    napi_valuetype t;
    b->p = NULL;
    b->n = 0;
    if (napi_typeof(env, v, &t) != napi_ok)
        goto fail;
    if (t == napi_string) {
        size_t n = 0;
        /* With a NULL buffer the call only measures: n is the length in UTF-8 bytes, without the
           terminator. */
        if (napi_get_value_string_utf8(env, v, NULL, 0, &n) != napi_ok)
            goto fail;
        /* The extra byte holds the terminator and also keeps the size above zero, so an empty
           input still gets a non-NULL p. new_setting_from relies on this to tell an empty salt
           from none. */
        b->p = malloc(n + 1);
        if (b->p == NULL)
            goto nomem;
        /* Set before the second read, so that if it fails bytes_free wipes the whole buffer,
           whatever was written to it. */
        b->n = n;
        if (napi_get_value_string_utf8(env, v, b->p, n + 1, &n) != napi_ok ||
            n != b->n)
            goto fail;
        b->p[n] = '\0';
    } else {
        bool is_ta = false, is_dv = false;
        void *data = NULL;
        size_t n = 0;
        napi_is_typedarray(env, v, &is_ta);
        if (!is_ta)
            napi_is_dataview(env, v, &is_dv);
        if (is_ta) {
            napi_typedarray_type type;
            size_t length = 0;
            /* Node-API returns data already moved on by the view's byte offset, so neither the
               ArrayBuffer nor the offset is asked for. The length is in elements, not bytes. */
            if (napi_get_typedarray_info(env, v, &type, &length, &data, NULL,
                                         NULL) != napi_ok)
                goto fail;
            size_t size;
            switch (type) {
            case napi_int8_array:
            case napi_uint8_array:
            case napi_uint8_clamped_array:
                size = 1;
                break;
            case napi_int16_array:
            case napi_uint16_array:
                size = 2;
                break;
            case napi_int32_array:
            case napi_uint32_array:
            case napi_float32_array:
                size = 4;
                break;
            case napi_float64_array:
            case napi_bigint64_array:
            case napi_biguint64_array:
                size = 8;
                break;
            default:
                /* A kind newer than this list (Float16Array, say): its
                 * element size is not known here, and guessing would hash
                 * some other bytes than the caller's. */
                snprintf(msg, sizeof msg,
                         "%s is a TypedArray of a kind not supported; pass "
                         "its bytes as a Uint8Array or Buffer",
                         what);
                napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", msg);
                return -1;
            }
            /* A Uint16Array of 3 elements gives 3 * 2 = 6 bytes. A DataView needs no such step, as
               its length is reported in bytes. */
            n = length * size;
        } else if (is_dv) {
            if (napi_get_dataview_info(env, v, &n, &data, NULL, NULL) !=
                napi_ok)
                goto fail;
        } else {
            snprintf(msg, sizeof msg,
                     "%s must be a string, Buffer, TypedArray or DataView",
                     what);
            napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", msg);
            return -1;
        }
        b->p = malloc(n + 1);
        if (b->p == NULL)
            goto nomem;
        b->n = n;
        /* An empty view may have a NULL data pointer, which memcpy must not be given even for zero
           bytes. */
        if (n > 0)
            memcpy(b->p, data, n);
        b->p[n] = '\0';
    }
    if (!allow_nul && has_nul(b)) {
        /* The library gets the length as well, so it sees past the NUL. The message has to be
           written before bytes_free, which wipes the bytes it is judged from. */
        const int rc = sha1crypt_explain(b->p, b->n, as, UINT32_MAX, NULL,
                                         msg, sizeof msg);
        (void)rc;
        bytes_free(b);
        napi_throw_type_error(env, "ERR_INVALID_ARG_VALUE", msg);
        return -1;
    }
    return 0;
nomem:
    napi_throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "out of memory");
    return -1;
fail:
    bytes_free(b);
    throw_last(env);
    return -1;
}

int get_u32(napi_env env, napi_value v, uint32_t *out)
{
    /* Only a value that is not a number fails here. Others are converted modulo 2^32, so -1 is
       read as 4294967295. */
    if (napi_get_value_uint32(env, v, out) != napi_ok) {
        throw_last(env);
        return -1;
    }
    return 0;
}

int get_bool(napi_env env, napi_value v, bool *out)
{
    /* Nothing is coerced: 0, null or an empty string is an error, not false. */
    if (napi_get_value_bool(env, v, out) != napi_ok) {
        throw_last(env);
        return -1;
    }
    return 0;
}

int stop_flag_from(napi_env env, napi_value v, stop_flag *s)
{
    napi_valuetype t;
    s->ref = NULL;
    s->flag = NULL;
    if (napi_typeof(env, v, &t) != napi_ok)
        goto fail;
    /* Returns with both fields NULL, which progress_of turns into no callback and stop_flag_free
       accepts. */
    if (t == napi_null || t == napi_undefined)
        return 0;
    bool is_ta = false;
    napi_typedarray_type type;
    size_t length = 0;
    void *data = NULL;
    if (napi_is_typedarray(env, v, &is_ta) != napi_ok)
        goto fail;
    /* The order matters: type and length are set only once the info call has succeeded. An empty
       array is refused as well, since stopped reads element 0. */
    if (!is_ta ||
        napi_get_typedarray_info(env, v, &type, &length, &data, NULL, NULL) !=
            napi_ok ||
        type != napi_int32_array || length < 1) {
        napi_throw_type_error(env, NULL, "stop flag must be an Int32Array");
        return -1;
    }
    if (napi_create_reference(env, v, 1, &s->ref) != napi_ok)
        goto fail;
    /* Set last, so a non-NULL flag means that a reference is held on its array. */
    s->flag = data;
    return 0;
fail:
    throw_last(env);
    return -1;
}

void stop_flag_free(napi_env env, stop_flag *s)
{
    /* Call this on the JavaScript thread, and only when the chain has ended: afterwards the array
       may be collected while stopped would still read it. */
    if (s->ref != NULL)
        napi_delete_reference(env, s->ref);
    s->ref = NULL;
    s->flag = NULL;
}

/* The progress callback: nonzero, stopping the chain, once the flag is set. */
static int stopped(void *arg)
{
    /* Relaxed order is enough, because the flag guards no other data; the chain only has to see
       the change at some later call. */
    return __atomic_load_n((const int32_t *)arg, __ATOMIC_RELAXED) != 0;
}

sha1crypt_progress_fn progress_of(const stop_flag *s)
{
    return s->flag != NULL ? stopped : NULL;
}

napi_value verdict_value(napi_env env, const sha1crypt_result *res,
                         const char *out, bool as_buffer)
{
    napi_value r = NULL, v;
    /* A hash that succeeded. If Node-API cannot create the value, r stays NULL and that is
       returned. */
    if (res->status == SHA1CRYPT_OK && out != NULL) {
        if (as_buffer)
            napi_create_buffer_copy(env, strlen(out), out, NULL, &r);
        else
            napi_create_string_utf8(env, out, strlen(out), &r);
        return r;
    }
    if (res->status == SHA1CRYPT_OK || res->status == SHA1CRYPT_MISMATCH) {
        napi_create_int32(env, res->status, &r);
        return r;
    }
    if (napi_create_array_with_length(env, 6, &r) != napi_ok)
        return NULL;
    const int32_t ints[3] = {res->status, res->kind, res->reason};
    for (uint32_t i = 0; i < 3; ++i)
        if (napi_create_int32(env, ints[i], &v) == napi_ok)
            napi_set_element(env, r, i, v);
    if (napi_create_string_utf8(env, res->why, NAPI_AUTO_LENGTH, &v) ==
        napi_ok)
        napi_set_element(env, r, 3, v);
    /* The count is made unsigned, as an int32 would turn 3000000000 into -1294967296. */
    if (napi_create_uint32(env, res->count, &v) == napi_ok)
        napi_set_element(env, r, 4, v);
    if (napi_create_uint32(env, res->ceiling, &v) == napi_ok)
        napi_set_element(env, r, 5, v);
    return r;
}

sha1crypt_options options_with(uint32_t max_count, unsigned flags)
{
    /* Starting from the library's initializer leaves every field not set below at its default. */
    sha1crypt_options opt = SHA1CRYPT_OPTIONS_INIT;
    opt.max_count = max_count;
    opt.flags = flags;
    return opt;
}

int new_setting_from(napi_env env, const napi_value argv[4],
                     sha1crypt_options *opt, bytes *salt)
{
    uint32_t count, flags, salt_chars;
    napi_valuetype t;
    salt->p = NULL;
    salt->n = 0;
    if (get_u32(env, argv[0], &count) != 0 ||
        get_u32(env, argv[1], &flags) != 0 ||
        get_u32(env, argv[2], &salt_chars) != 0)
        return -1;
    if (napi_typeof(env, argv[3], &t) != napi_ok) {
        throw_last(env);
        return -1;
    }
    /* The salt's bytes with their length: a NUL byte is a foreign
     * character, which the library names. */
    if (t != napi_null &&
        bytes_from(env, argv[3], SHA1CRYPT_AS_SETTING, true, salt) != 0)
        return -1;
    opt->count = count;
    /* Added to the flags options_with has set, not put in their place. */
    opt->flags |= flags;
    /* opt borrows the salt's bytes, so the caller may free salt only after the last use of opt. */
    opt->salt = salt->p;
    /* Without a salt the length field carries the number of characters to draw: null with 8 gives
       a NULL salt and length 8. An empty salt gives a non-NULL pointer and length 0. */
    opt->salt_len = salt->p != NULL ? salt->n : salt_chars;
    return 0;
}

void reject_with(napi_env env, napi_deferred deferred, const char *message)
{
    napi_value msg, err;
    if (napi_create_string_utf8(env, message, NAPI_AUTO_LENGTH, &msg) ==
            napi_ok &&
        napi_create_error(env, NULL, msg, &err) == napi_ok)
        napi_reject_deferred(env, deferred, err);
}
