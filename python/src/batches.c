/* SPDX-License-Identifier: MIT */
/*
 * Batches: every item's password copied, then one library call for the
 * whole batch (sha1crypt_verify_any_batch, which reads $sha1$, wrapped and
 * $argon2id$ strings, and sha1crypt_hash_batch_ex) with
 * the GIL released, which answers each item with its own verdict: a
 * result, or a refusal with its reason and sentence. A refused item is
 * refused without hashing and never stops the others.
 *
 * Two forms. Settling (settle true): the list holds every item's answer, a
 * result or the exception it would raise. Raising (settle false): the
 * first refused item's exception is raised, with its index; the batch is
 * stopped as soon as the library has refused an item (its verdict is in
 * the item's status as the lanes take it), so that a bad item early in a
 * long batch costs little hashing.
 */
#include "native.h"

#include <limits.h>
#include <string.h>

/* A status no item has before the library answers it. */
#define UNANSWERED INT_MIN

/* The passwords and strings of a batch: n items, each a password copy and
 * a string (NULL for a hash of a new setting) held by strings; errors[i],
 * when not NULL, is item i's exception, found while reading it. */
typedef struct {
    Py_ssize_t n;
    secret *pw;
    PyObject *strings;
    PyObject **errors;
    void *results; /* n verdicts, result_size bytes each */
    size_t result_size;
} batch;

static void batch_free(batch *b)
{
    for (Py_ssize_t i = 0; i < b->n; ++i) {
        if (b->pw != NULL)
            secret_free(&b->pw[i]);
        if (b->errors != NULL)
            Py_XDECREF(b->errors[i]);
    }
    PyMem_Free(b->pw);
    PyMem_Free(b->errors);
    PyMem_Free(b->results);
    Py_CLEAR(b->strings);
    memset(b, 0, sizeof *b);
}

static void batch_wipe(batch *b)
{
    for (Py_ssize_t i = 0; i < b->n; ++i)
        secret_wipe(&b->pw[i]);
}

/* The string of item i, with its length; NULL for None (a hash of a new
 * setting) or, with an exception set, for an object that is not bytes. */
static const char *batch_string(const batch *b, Py_ssize_t i,
                                Py_ssize_t *len)
{
    PyObject *o = PyTuple_GetItem(b->strings, i);
    char *s = NULL;
    *len = 0;
    if (o == Py_None)
        return NULL;
    if (PyBytes_AsStringAndSize(o, &s, len) != 0)
        return NULL;
    return s;
}

/* Reads the passwords and the strings (a sequence of bytes, or None, as
 * long) of a batch. A password refused in the conversion (of another
 * type, a lone surrogate) fails the call with its index in the raising
 * form, and is that item's answer in the settling form. */
static int batch_read(batch *b, PyObject *passwords, PyObject *strings,
                      int settle, size_t result_size)
{
    memset(b, 0, sizeof *b);
    b->result_size = result_size;
    b->strings = PySequence_Tuple(strings);
    if (b->strings == NULL)
        return -1;
    PyObject *pws = PySequence_Tuple(passwords);
    if (pws == NULL)
        return -1;
    const Py_ssize_t n = PyTuple_Size(pws);
    int rc = -1;
    if (n != PyTuple_Size(b->strings)) {
        PyErr_SetString(PyExc_ValueError,
                        "as many strings as passwords are needed");
        goto done;
    }
    const size_t room = n > 0 ? (size_t)n : 1;
    b->pw = PyMem_Calloc(room, sizeof *b->pw);
    b->errors = PyMem_Calloc(room, sizeof *b->errors);
    b->results = PyMem_Calloc(room, result_size);
    if (b->pw == NULL || b->errors == NULL || b->results == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    b->n = n;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_ssize_t len;
        if ((batch_string(b, i, &len) != NULL || !PyErr_Occurred()) &&
            secret_from(PyTuple_GetItem(pws, i), &b->pw[i]) == 0)
            continue;
        if (!settle) {
            at_index(i);
            goto done;
        }
        if (PyErr_ExceptionMatches(PyExc_MemoryError))
            goto done;
        b->errors[i] = take_error();
    }
    rc = 0;
done:
    Py_DECREF(pws);
    return rc;
}

/* The progress callback of a batch: the signal handlers of the main
 * thread, and in the raising form a stop once the library has refused an
 * item (items are answered in order as the lanes take them; a refusal
 * before hashing shows in its status at once). */
typedef struct {
    sha1crypt_progress_fn signals;
    interrupt_state is;
    const int *status; /* the items' statuses, stride bytes apart */
    size_t stride;
    size_t n, seen;
    int settle;
} batch_watch;

static int refused(int status)
{
    return status != UNANSWERED && status != SHA1CRYPT_OK &&
           status != SHA1CRYPT_MISMATCH && status != SHA1CRYPT_ECANCELED;
}

static int status_at(const batch_watch *w, size_t i)
{
    return *(const int *)((const char *)w->status + i * w->stride);
}

static int watch(void *arg)
{
    batch_watch *w = arg;
    if (!w->settle) {
        /* Items before seen are answered and not refused; the rest is
         * read again at each call, n statuses beside a progress step of
         * hashing in every lane. */
        while (w->seen < w->n && status_at(w, w->seen) != UNANSWERED) {
            if (refused(status_at(w, w->seen)))
                return 1;
            ++w->seen;
        }
        for (size_t i = w->seen; i < w->n; ++i)
            if (refused(status_at(w, i)))
                return 1;
    }
    return w->signals != NULL ? w->signals(&w->is) : 0;
}

/* Sets up w and opt's callback. -1 with an exception set. */
static int watch_for(PyObject *module, batch_watch *w, sha1crypt_options *opt,
                     const int *status, size_t stride, size_t n, int settle)
{
    memset(w, 0, sizeof *w);
    if (interrupt_for(state_of(module), &w->is, &w->signals) != 0)
        return -1;
    w->status = status;
    w->stride = stride;
    w->n = n;
    w->settle = settle;
    opt->progress = watch;
    opt->progress_arg = w;
    return 0;
}

/* The answers, in the items' order: value(i) for an item that ran,
 * errors[i] or the exception of its verdict for the others. In the raising
 * form, NULL with the first refused item's exception, with its index. A
 * stop by a signal handler fails the call with the handler's exception. */
typedef PyObject *(*value_fn)(const void *items, size_t i);
/* The exception of the verdict at r, for the string text. */
typedef PyObject *(*refusal_fn)(PyObject *module, const void *r,
                                const char *what, const char *text,
                                size_t len);

static PyObject *refusal_of_result(PyObject *module, const void *r,
                                   const char *what, const char *text,
                                   size_t len)
{
    return error_from_result(module, r, what, text, len);
}

static PyObject *refusal_of_any(PyObject *module, const void *r,
                                const char *what, const char *text,
                                size_t len)
{
    const sha1crypt_argon2_result *a = r;
    return error_from_verdict(module, a->status, a->reason, a->why, what,
                              text, len);
}

static PyObject *answers(PyObject *module, batch *b, const void *items,
                         const int *status, size_t stride, value_fn value,
                         refusal_fn refusal, const char *what, int settle,
                         int call_status)
{
    if (call_status == SHA1CRYPT_ECANCELED && PyErr_Occurred())
        return NULL;
    PyObject *result = PyList_New(b->n);
    if (result == NULL)
        return NULL;
    for (Py_ssize_t i = 0; i < b->n; ++i) {
        PyObject *v = b->errors[i];
        b->errors[i] = NULL;
        const int s = *(const int *)((const char *)status + (size_t)i * stride);
        if (v == NULL && (s == SHA1CRYPT_OK || s == SHA1CRYPT_MISMATCH)) {
            v = value(items, (size_t)i);
        } else if (v == NULL && s != SHA1CRYPT_ECANCELED) {
            Py_ssize_t len;
            const char *text = batch_string(b, i, &len);
            v = refusal(module,
                        (const char *)b->results + (size_t)i * b->result_size,
                        what, text, (size_t)len);
        } else if (v == NULL) {
            continue; /* stopped at another item's refusal: left None */
        }
        if (v == NULL) {
            Py_DECREF(result);
            return NULL;
        }
        if (!settle && PyObject_IsInstance(v, PyExc_BaseException) == 1) {
            PyErr_SetObject((PyObject *)Py_TYPE(v), v);
            Py_DECREF(v);
            Py_DECREF(result);
            at_index(i);
            return NULL;
        }
        PyList_SetItem(result, i, v);
    }
    return result;
}

static PyObject *hash_value(const void *items, size_t i)
{
    return PyBytes_FromString(((const sha1crypt_hash_item *)items)[i].out);
}

static PyObject *verify_value(const void *items, size_t i)
{
    return PyBool_FromLong(((const sha1crypt_any_job *)items)[i].status ==
                           SHA1CRYPT_OK);
}

const char hash_batch_doc[] =
    "hash_batch(passwords: Sequence, settings: Sequence[bytes | None],\n"
    "           max_count: int | None, settle: bool) -> list[bytes | Exception]\n\n"
    "sha1crypt_hash_batch_ex: the hash string of each password under its\n"
    "setting ($sha1$ settings only; None: a new one of the default count and\n"
    "salt size). Raising form: the first refused item's exception, with its\n"
    "index. Settling form: each refused item's exception in its place.";

PyObject *native_hash_batch(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *settings_obj, *max_obj;
    int settle;
    if (!PyArg_ParseTuple(args, "OOOp:hash_batch", &pw_obj, &settings_obj,
                          &max_obj, &settle))
        return NULL;
    sha1crypt_options opt = SHA1CRYPT_OPTIONS_INIT;
    opt.flags = SHA1CRYPT_SETTING_PREFIXED;
    if (max_obj != Py_None && read_u32(max_obj, &opt.max_count, "max_rounds") != 0)
        return NULL;
    if (max_obj == Py_None)
        opt.max_count = SHA1CRYPT_NO_CEILING;
    batch b;
    if (batch_read(&b, pw_obj, settings_obj, settle,
                   sizeof(sha1crypt_result)) != 0) {
        batch_free(&b);
        return NULL;
    }
    const size_t n = (size_t)b.n;
    sha1crypt_hash_item *items = PyMem_Calloc(n + 1, sizeof *items);
    char *out = PyMem_Malloc((n + 1) * SHA1CRYPT_OUTPUT_SIZE);
    PyObject *result = NULL;
    batch_watch w;
    if (items == NULL || out == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    if (watch_for(module, &w, &opt, &items[0].status, sizeof *items, n,
                  settle) != 0)
        goto done;
    for (size_t i = 0; i < n; ++i) {
        Py_ssize_t len;
        items[i].status = UNANSWERED;
        if (b.errors[i] != NULL) {
            /* Refused already: a job the library answers at once. */
            items[i].pw = "";
            items[i].setting = "";
            items[i].setting_len = 0;
        } else {
            items[i].pw = b.pw[i].p;
            items[i].pw_len = b.pw[i].n;
            items[i].setting = batch_string(&b, (Py_ssize_t)i, &len);
            items[i].setting_len = (size_t)len;
        }
        items[i].out = out + i * SHA1CRYPT_OUTPUT_SIZE;
        items[i].out_size = SHA1CRYPT_OUTPUT_SIZE;
        items[i].result = (sha1crypt_result *)b.results + i;
    }
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_hash_batch_ex(items, n, &opt);
    batch_wipe(&b);
    Py_END_ALLOW_THREADS
    if (rc != SHA1CRYPT_OK && rc != SHA1CRYPT_ECANCELED) {
        raise_kind(module, rc, NULL, NULL, SHA1CRYPT_WHY_NONE, NULL);
        goto done;
    }
    result = answers(module, &b, items, &items[0].status, sizeof *items,
                     hash_value, refusal_of_result, "setting", settle, rc);
done:
    PyMem_Free(items);
    PyMem_Free(out);
    batch_free(&b);
    return result;
}

const char verify_batch_doc[] =
    "verify_batch(passwords: Sequence, stored: Sequence[bytes],\n"
    "             max_count: int | None, settle: bool) -> list[bool | Exception]\n\n"
    "sha1crypt_verify_any_batch: whether each password matches its stored\n"
    "$sha1$, wrapped or $argon2id$ string, the $sha1$ chains in the batch\n"
    "lanes. Raising form: the first refused item's exception, with its index.\n"
    "Settling form: each refused item's exception in its place.";

PyObject *native_verify_batch(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *stored_obj, *max_obj;
    int settle;
    if (!PyArg_ParseTuple(args, "OOOp:verify_batch", &pw_obj, &stored_obj,
                          &max_obj, &settle))
        return NULL;
    sha1crypt_argon2_options opt = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    if (read_ceiling(max_obj, &opt.max_count) != 0)
        return NULL;
    batch b;
    if (batch_read(&b, pw_obj, stored_obj, settle,
                   sizeof(sha1crypt_argon2_result)) != 0) {
        batch_free(&b);
        return NULL;
    }
    const size_t n = (size_t)b.n;
    sha1crypt_any_job *items = PyMem_Calloc(n + 1, sizeof *items);
    PyObject *result = NULL;
    batch_watch w;
    sha1crypt_options watched = SHA1CRYPT_OPTIONS_INIT;
    if (items == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    if (watch_for(module, &w, &watched, &items[0].status, sizeof *items, n,
                  settle) != 0)
        goto done;
    opt.progress = watched.progress;
    opt.progress_arg = watched.progress_arg;
    for (size_t i = 0; i < n; ++i) {
        Py_ssize_t len;
        items[i].status = UNANSWERED;
        if (b.errors[i] != NULL) {
            items[i].pw = "";
            items[i].stored = "";
            items[i].stored_len = 0;
        } else {
            items[i].pw = b.pw[i].p;
            items[i].pw_len = b.pw[i].n;
            items[i].stored = batch_string(&b, (Py_ssize_t)i, &len);
            items[i].stored_len = (size_t)len;
        }
        items[i].result = (sha1crypt_argon2_result *)b.results + i;
    }
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_verify_any_batch(items, n, &opt);
    batch_wipe(&b);
    Py_END_ALLOW_THREADS
    if (rc != SHA1CRYPT_OK && rc != SHA1CRYPT_ECANCELED) {
        raise_kind(module, rc, NULL, NULL, SHA1CRYPT_WHY_NONE, NULL);
        goto done;
    }
    result = answers(module, &b, items, &items[0].status, sizeof *items,
                     verify_value, refusal_of_any, "hash string", settle, rc);
done:
    PyMem_Free(items);
    batch_free(&b);
    return result;
}
