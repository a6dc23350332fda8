/* SPDX-License-Identifier: MIT */
/*
 * What the files of sha1crypt._native share: the module's state and the
 * helpers each file gives the others.
 *
 *   secret.c         password copies: made once, wiped before they are freed
 *   errors.c         status codes to exceptions, in the library's words
 *   interrupt.c      signal handlers run during a long chain
 *   batches.c        hash_batch and verify_batch
 *   argon2.c         wrap, verify_and_upgrade and the verify of every kind
 *   pool.c           a pool of threads that gathers single calls into the
 *                    library's batch lanes (plain C, no Python)
 *   pool_object.c    the pool as a Python type
 *   sha1crypt_native.c  the module: its entry points, state and init
 */
#ifndef SHA1CRYPT_NATIVE_H
#define SHA1CRYPT_NATIVE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stddef.h>
#include <stdint.h>

#include <sha1crypt.h>
#include <sha1crypt_argon2.h>

/* Module state: the exception classes, threading.main_thread, which tells
 * the thread that runs signal handlers, and the pool's types. */
typedef struct {
    PyObject *invalid_hash_error;
    PyObject *rounds_limit_error;
    PyObject *main_thread;
    PyObject *pool_type;
    PyObject *ticket_type;
    PyObject *waker_type;
} module_state;

module_state *state_of(PyObject *module);

/* ---- secret.c */

/* A password copied into memory of our own, NUL-terminated, wiped and
 * freed by secret_free. */
typedef struct {
    char *p;
    size_t n;
} secret;

/* Copies the password argument of a call (str as UTF-8, or bytes-like);
 * -1 with an exception set. A NUL byte inside is the library's to refuse:
 * the copy's length goes with it. */
int secret_from(PyObject *obj, secret *s);
/* The refusal of a password holding a NUL byte, for __crypt_sha1, which
 * reads C strings (crypt() only); -1 with ValueError set. */
int secret_refuse_nul(const secret *s);
/* Clears the copy without freeing it: safe without the GIL. */
void secret_wipe(secret *s);
/* Wipes and frees the copy (with the GIL held). */
void secret_free(secret *s);

/* ---- errors.c */

/* The exception instance (a new reference) for status, a failing status
 * whose refusal, when it has one, is said in why with the library's
 * reason code: InvalidHashError (or input_error) "invalid <what>: <why>"
 * for a refused input, RoundsLimitError, with the same prefix, for a count
 * above the ceiling, OSError for a system failure, SystemError for anything
 * else; a refusal carries the library's reason and sentence as its
 * `reason` and `sentence` attributes. For a stop, NULL with the pending
 * exception (the signal handler's). */
PyObject *error_for(PyObject *module, int status, const char *what,
                    const char *why, int reason, PyObject *input_error);

/* Raises error_for's exception; returns NULL. */
PyObject *raise_kind(PyObject *module, int status, const char *what,
                     const char *why, int reason, PyObject *input_error);

/* The exception (new reference) for a call's refusal of the len bytes at
 * s read as `as` (with the ceiling max_count), in the library's words. */
PyObject *refusal_for(PyObject *module, int status, const char *s,
                      size_t len, int as, uint32_t max_count);

/* Raises refusal_for's exception; returns NULL. */
PyObject *raise_refusal(PyObject *module, int status, const char *s,
                        size_t len, int as, uint32_t max_count);

/* The exception (a new reference) for a verdict call's refusal, from its
 * result: the class from the kind, the words from the sentence. text (the
 * string named `what`, text_len bytes) is NULL when the call read no
 * string of the caller's: its refusals are of arguments (ValueError). A
 * NUL byte not in text is the password's (ValueError). For a stop, NULL
 * with the pending exception. */
PyObject *error_from_result(PyObject *module, const sha1crypt_result *r,
                            const char *what, const char *text,
                            size_t text_len);
PyObject *raise_result(PyObject *module, const sha1crypt_result *r,
                       const char *what, const char *text, size_t text_len);
/* The same from a verdict's parts (the Argon2id calls' results). */
PyObject *error_from_verdict(PyObject *module, int status, int reason,
                             const char *why, const char *what,
                             const char *text, size_t text_len);
PyObject *raise_verdict(PyObject *module, int status, int reason,
                        const char *why, const char *what, const char *text,
                        size_t text_len);

/* The pending exception, taken (a new reference, normalised), for an item
 * that keeps it rather than raising it. */
PyObject *take_error(void);

/* Gives the pending exception, raised for item i of a batch, the item's
 * index: "item <i>: " before its message and an index attribute. */
void at_index(Py_ssize_t i);

/* Reads an unsigned 32-bit count argument, refusing what does not fit. */
int read_u32(PyObject *obj, uint32_t *out, const char *name);

/* ---- interrupt.c */

typedef struct {
    int64_t last_check;
} interrupt_state;

/* Sets *progress to the callback that runs signal handlers for a call
 * from this thread (NULL in any thread but the main one); -1 with an
 * exception set when asking fails. */
int interrupt_for(module_state *st, interrupt_state *is,
                  sha1crypt_progress_fn *progress);

/* After a chain stopped by the callback: NULL with the handler's
 * exception set. */
PyObject *raise_interrupted(void);

/* Whether this thread runs signal handlers. -1 with an exception set. */
int in_main_thread(module_state *st);

int64_t monotonic_ns(void);

/* ---- batches.c */

PyObject *native_hash_batch(PyObject *module, PyObject *args);
/* ---- argon2.c */
PyObject *native_verify(PyObject *module, PyObject *args);
PyObject *native_wrap(PyObject *module, PyObject *args);
PyObject *native_verify_and_upgrade(PyObject *module, PyObject *args);
PyObject *native_identify(PyObject *module, PyObject *args);
extern const char verify_doc[], wrap_doc[], verify_and_upgrade_doc[],
    identify_doc[];
/* A ceiling argument: an int from 0 to 4294967295, or None for none. */
int read_ceiling(PyObject *obj, uint32_t *out);

PyObject *native_verify_batch(PyObject *module, PyObject *args);
extern const char hash_batch_doc[];
extern const char verify_batch_doc[];

/* ---- pool_object.c */

/* Makes the LanePool, ticket and Waker types of the module's state. */
int pool_types_add(PyObject *module);
PyObject *native_lane_pool(PyObject *module, PyObject *args);
PyObject *native_waker(PyObject *module, PyObject *args);

#endif
