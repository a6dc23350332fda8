/* SPDX-License-Identifier: MIT */
/*
 * Batches: every item's password copied before any hashing, then one
 * library batch with the GIL released, then one answer per item.
 *
 * Two forms. Raising (settle false): every string is judged before the
 * batch runs, so that a bad item fails the call, with its index, without a
 * chain run; a digest character outside the alphabet, which the library
 * tells only after hashing, fails it after. Settling (settle true): every
 * item gets its own answer, a result or the exception it would raise,
 * in one list; the library's batch refuses the bad ones without hashing
 * and never stops the others for them.
 */
#include "native.h"

#include <string.h>

/* The passwords and strings of a batch: n items, each a password copy and
 * a string held by strings (a tuple of bytes); errors[i], when not NULL,
 * is item i's exception, found before the batch. */
typedef struct {
    Py_ssize_t n;
    secret *pw;
    PyObject *strings;
    PyObject **errors;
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
    Py_CLEAR(b->strings);
    b->pw = NULL;
    b->errors = NULL;
    b->n = 0;
}

static void batch_wipe(batch *b)
{
    for (Py_ssize_t i = 0; i < b->n; ++i)
        secret_wipe(&b->pw[i]);
}

/* The string of item i, with its length. */
static const char *batch_string(const batch *b, Py_ssize_t i,
                                Py_ssize_t *len)
{
    char *s = NULL;
    if (PyBytes_AsStringAndSize(PyTuple_GetItem(b->strings, i), &s, len) != 0)
        return NULL;
    return s;
}

/* Reads item i: its string and password, and in the raising form its
 * refusal before hashing (a stored digest's alphabet excepted: the batch
 * judges it after hashing, as verify does). -1 with the item's exception
 * pending. */
static int item_read(PyObject *module, batch *b, PyObject *pws, Py_ssize_t i,
                     int as, uint32_t max_count, int settle)
{
    Py_ssize_t len;
    const char *s = batch_string(b, i, &len);
    if (s == NULL)
        return -1;
    PyObject *e = refusal_before(module, s, len, as, 0);
    if (e == NULL && PyErr_Occurred())
        return -1;
    if (e != NULL) {
        PyErr_SetObject((PyObject *)Py_TYPE(e), e);
        Py_DECREF(e);
        return -1;
    }
    if (secret_from(PyTuple_GetItem(pws, i), &b->pw[i]) != 0)
        return -1;
    if (settle)
        return 0;
    int reason;
    const int status = sha1crypt_explain(s, (size_t)len, as, max_count,
                                         &reason, NULL, 0);
    if (status != SHA1CRYPT_OK && reason != SHA1CRYPT_WHY_DIGEST_CHAR) {
        raise_refusal(module, status, s, (size_t)len, as, max_count);
        return -1;
    }
    return 0;
}

/* Reads the passwords and the strings (a sequence of bytes as long) of a
 * batch. In the raising form the first bad item fails it, with its index;
 * in the settling form each bad item keeps its exception. */
static int batch_read(PyObject *module, batch *b, PyObject *passwords,
                      PyObject *strings, int as, uint32_t max_count,
                      int settle)
{
    memset(b, 0, sizeof *b);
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
    if (b->pw == NULL || b->errors == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    b->n = n;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (item_read(module, b, pws, i, as, max_count, settle) == 0)
            continue;
        if (!settle) {
            at_index(i);
            goto done;
        }
        /* A stop (Ctrl-C while copying) ends the whole call. */
        if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) ||
            PyErr_ExceptionMatches(PyExc_MemoryError))
            goto done;
        b->errors[i] = take_error();
        secret_free(&b->pw[i]);
    }
    rc = 0;
done:
    Py_DECREF(pws);
    return rc;
}

/* The answer of item i whose job got status: NULL with the exception
 * pending in the raising form, the exception itself in the settling form. */
static PyObject *item_refused(PyObject *module, batch *b, Py_ssize_t i,
                              int status, int as, uint32_t max_count,
                              int settle)
{
    Py_ssize_t len;
    const char *s = batch_string(b, i, &len);
    PyObject *e = s != NULL ? refusal_for(module, status, s, (size_t)len, as,
                                          max_count)
                            : NULL;
    if (e == NULL || settle)
        return e;
    PyErr_SetObject((PyObject *)Py_TYPE(e), e);
    Py_DECREF(e);
    at_index(i);
    return NULL;
}

/* The list of answers: values[i] for the items that ran, errors[i] for the
 * others; NULL with the first item's exception pending in the raising
 * form. value_of turns a job's outcome into a result (a new reference) or
 * NULL for a refusal. */
typedef PyObject *(*value_fn)(const void *jobs, size_t j);

static PyObject *answers(PyObject *module, batch *b, const void *jobs,
                         const Py_ssize_t *ran, const int *status,
                         value_fn value_of, int as, uint32_t max_count,
                         int settle)
{
    PyObject *result = PyList_New(b->n);
    if (result == NULL)
        return NULL;
    for (Py_ssize_t i = 0; i < b->n; ++i) {
        PyObject *v;
        if (b->errors[i] != NULL) {
            v = b->errors[i];
            b->errors[i] = NULL;
        } else {
            const size_t j = (size_t)ran[i];
            v = value_of(jobs, j);
            if (v == NULL && !PyErr_Occurred())
                v = item_refused(module, b, i, status[j], as, max_count,
                                 settle);
        }
        if (v == NULL) {
            Py_DECREF(result);
            return NULL;
        }
        PyList_SetItem(result, i, v);
    }
    return result;
}

static PyObject *hash_value(const void *jobs, size_t j)
{
    const sha1crypt_hash_job *job = (const sha1crypt_hash_job *)jobs + j;
    return job->status == SHA1CRYPT_OK ? PyBytes_FromString(job->out) : NULL;
}

static PyObject *verify_value(const void *jobs, size_t j)
{
    const int s = ((const sha1crypt_verify_job *)jobs)[j].status;
    if (s != SHA1CRYPT_OK && s != SHA1CRYPT_MISMATCH)
        return NULL;
    return PyBool_FromLong(s == SHA1CRYPT_OK);
}

const char hash_batch_doc[] =
    "hash_batch(passwords: Sequence, settings: Sequence[bytes], settle: bool)\n"
    "    -> list[bytes | Exception]\n\n"
    "sha1crypt_hash_batch_progress: the hash string of each password under\n"
    "its setting. Raising form: a bad item is refused, with its index, before\n"
    "any hashing. Settling form: each bad item's exception in its place.";

PyObject *native_hash_batch(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *settings_obj;
    int settle;
    if (!PyArg_ParseTuple(args, "OOp:hash_batch", &pw_obj, &settings_obj,
                          &settle))
        return NULL;
    interrupt_state is;
    sha1crypt_progress_fn progress;
    if (interrupt_for(state_of(module), &is, &progress) != 0)
        return NULL;
    batch b;
    if (batch_read(module, &b, pw_obj, settings_obj, SHA1CRYPT_AS_SETTING,
                   UINT32_MAX, settle) != 0) {
        batch_free(&b);
        return NULL;
    }
    const size_t n = (size_t)b.n;
    sha1crypt_hash_job *jobs = PyMem_Calloc(n + 1, sizeof *jobs);
    char *out = PyMem_Malloc((n + 1) * SHA1CRYPT_OUTPUT_SIZE);
    Py_ssize_t *ran = PyMem_Calloc(n + 1, sizeof *ran);
    int *status = PyMem_Calloc(n + 1, sizeof *status);
    PyObject *result = NULL;
    if (jobs == NULL || out == NULL || ran == NULL || status == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        if (b.errors[i] != NULL)
            continue;
        Py_ssize_t len;
        ran[i] = (Py_ssize_t)m;
        jobs[m].pw = b.pw[i].p;
        jobs[m].setting = batch_string(&b, (Py_ssize_t)i, &len);
        jobs[m].out = out + m * SHA1CRYPT_OUTPUT_SIZE;
        jobs[m].out_size = SHA1CRYPT_OUTPUT_SIZE;
        ++m;
    }
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_hash_batch_progress(jobs, m, progress, &is);
    batch_wipe(&b);
    Py_END_ALLOW_THREADS
    if (rc != SHA1CRYPT_OK) {
        raise_kind(module, rc, NULL, NULL, SHA1CRYPT_WHY_NONE, NULL);
        goto done;
    }
    for (size_t j = 0; j < m; ++j)
        status[j] = jobs[j].status;
    result = answers(module, &b, jobs, ran, status, hash_value,
                     SHA1CRYPT_AS_SETTING, UINT32_MAX, settle);
done:
    PyMem_Free(jobs);
    PyMem_Free(out);
    PyMem_Free(ran);
    PyMem_Free(status);
    batch_free(&b);
    return result;
}

const char verify_batch_doc[] =
    "verify_batch(passwords: Sequence, stored: Sequence[bytes],\n"
    "             max_count: int | None, settle: bool) -> list[bool | Exception]\n\n"
    "sha1crypt_verify_batch_progress: whether each password matches its\n"
    "stored hash string. Raising form: a bad item is refused, with its index,\n"
    "before any hashing. Settling form: each bad item's exception in its place.";

PyObject *native_verify_batch(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *stored_obj, *max_obj;
    int settle;
    if (!PyArg_ParseTuple(args, "OOOp:verify_batch", &pw_obj, &stored_obj,
                          &max_obj, &settle))
        return NULL;
    uint32_t max_count = UINT32_MAX;
    if (max_obj != Py_None && read_u32(max_obj, &max_count, "max_rounds") != 0)
        return NULL;
    interrupt_state is;
    sha1crypt_progress_fn progress;
    if (interrupt_for(state_of(module), &is, &progress) != 0)
        return NULL;
    batch b;
    if (batch_read(module, &b, pw_obj, stored_obj, SHA1CRYPT_AS_STORED,
                   max_count, settle) != 0) {
        batch_free(&b);
        return NULL;
    }
    const size_t n = (size_t)b.n;
    sha1crypt_verify_job *jobs = PyMem_Calloc(n + 1, sizeof *jobs);
    Py_ssize_t *ran = PyMem_Calloc(n + 1, sizeof *ran);
    int *status = PyMem_Calloc(n + 1, sizeof *status);
    PyObject *result = NULL;
    if (jobs == NULL || ran == NULL || status == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        if (b.errors[i] != NULL)
            continue;
        Py_ssize_t len;
        ran[i] = (Py_ssize_t)m;
        jobs[m].pw = b.pw[i].p;
        jobs[m].stored = batch_string(&b, (Py_ssize_t)i, &len);
        ++m;
    }
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_verify_batch_progress(jobs, m, max_count, progress, &is);
    batch_wipe(&b);
    Py_END_ALLOW_THREADS
    if (rc != SHA1CRYPT_OK) {
        raise_kind(module, rc, NULL, NULL, SHA1CRYPT_WHY_NONE, NULL);
        goto done;
    }
    for (size_t j = 0; j < m; ++j)
        status[j] = jobs[j].status;
    result = answers(module, &b, jobs, ran, status, verify_value,
                     SHA1CRYPT_AS_STORED, max_count, settle);
done:
    PyMem_Free(jobs);
    PyMem_Free(ran);
    PyMem_Free(status);
    batch_free(&b);
    return result;
}
