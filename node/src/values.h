/* SPDX-License-Identifier: MIT */
/*
 * The addon's conversions between JavaScript values and the C library's
 * arguments: byte copies of strings and views (wiped when freed), numbers,
 * booleans and the stop flag of a call's AbortSignal; and the throwing of
 * what a failed Node-API call leaves.
 */
#ifndef SHA1CRYPT_NODE_VALUES_H
#define SHA1CRYPT_NODE_VALUES_H

#include <node_api.h>

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <sha1crypt.h>

/* Bytes copied out of a JavaScript value, NUL-terminated; wiped and freed
 * by bytes_free. */
typedef struct {
    char *p;
    size_t n;
} bytes;

void bytes_free(bytes *b);

/* Whether b holds a NUL byte before its end: as a C string it would be
 * read shorter than given, so the calls that take one refuse it
 * (SHA1CRYPT_EINVAL, which sha1crypt_explain words from the whole). */
bool has_nul(const bytes *b);

/* Copies v, a string (written as UTF-8) or the bytes of a TypedArray or
 * DataView, into b; as (SHA1CRYPT_AS_...) names it in messages. Unless
 * allow_nul, a NUL byte is refused, as the C string would end there.
 * 0, or -1 with a TypeError thrown (the message never holds v's content). */
int bytes_from(napi_env env, napi_value v, int as, bool allow_nul, bytes *b);

/* 0, or -1 with an exception thrown. */
int get_u32(napi_env env, napi_value v, uint32_t *out);
int get_bool(napi_env env, napi_value v, bool *out);

/* Throws when a Node-API call failed and threw nothing itself. */
void throw_last(napi_env env);

#define CHECK(env, call)                                                      \
    do {                                                                      \
        if ((call) != napi_ok) {                                              \
            throw_last(env);                                                  \
            return NULL;                                                      \
        }                                                                     \
    } while (0)

/*
 * A stop flag: an Int32Array over an ArrayBuffer of index.js's, set to 1
 * with Atomics.store on the JavaScript thread when the call's signal
 * aborts, read by the progress callback on the hashing thread. The
 * reference keeps the array alive until the call is complete; the memory
 * of an ArrayBuffer made by its constructor never moves.
 */
typedef struct {
    napi_ref ref;
    int32_t *flag; /* NULL when the call has no signal */
} stop_flag;

/* From null or undefined (no flag) or an Int32Array. 0, or -1 thrown. */
int stop_flag_from(napi_env env, napi_value v, stop_flag *s);
void stop_flag_free(napi_env env, stop_flag *s);

/* The progress callback of a chain that s can stop, NULL without a flag;
 * its argument is s->flag. */
sha1crypt_progress_fn progress_of(const stop_flag *s);

/* A verdict of the library's as index.js reads it: for a verify, the
 * status SHA1CRYPT_OK or SHA1CRYPT_MISMATCH as a number; for a hash, the
 * hash string out (a Buffer when as_buffer); for a refusal (any other
 * status), the array [status, kind, reason, why, count, ceiling]. out is
 * NULL for a verify. */
napi_value verdict_value(napi_env env, const sha1crypt_result *res,
                         const char *out, bool as_buffer);

/* The options of a call: the defaults with the ceiling max_count. */
sha1crypt_options options_with(uint32_t max_count, unsigned flags);

/* Reads a count, flags, salt characters and salt (null for a drawn one)
 * into opt, as sha1crypt_options carries a new setting's; salt's bytes go
 * to *salt, which the caller frees. 0, or -1 with an exception thrown. */
int new_setting_from(napi_env env, const napi_value argv[4],
                     sha1crypt_options *opt, bytes *salt);

/* Rejects the promise of a work that could not be queued or ran not. */
void reject_with(napi_env env, napi_deferred deferred, const char *message);

#endif
