/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt._native: the C library's entry points for Python.
 *
 * A thin layer: it converts arguments, releases the GIL while a hash chain
 * runs (in the main thread taking it back now and then for the signal
 * handlers) and turns status codes into exceptions, in the library's words.
 * Defaults, limits and the parsing of hash strings stay in the library;
 * sha1crypt/__init__.py gives the public, documented API on top of this.
 *
 * Built against the limited API of CPython 3.8, so one build serves every
 * later CPython (an abi3 wheel). That API has no Py_buffer, so passwords
 * that are neither str nor bytes are copied out through a bytearray of our
 * own, which is wiped like every other copy made here.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <sha1crypt.h>

/* A password copied into memory of our own, NUL-terminated, wiped and
 * freed by secret_free. */
typedef struct {
    char *p;
    size_t n;
} secret;

static void secret_free(secret *s)
{
    if (s->p != NULL) {
        sha1crypt_wipe(s->p, s->n + 1);
        PyMem_Free(s->p);
    }
    s->p = NULL;
    s->n = 0;
}

/* Clears the password once the hash is done, before the GIL is taken back:
 * a daemon thread that finds the interpreter finalised there ends without
 * returning, and secret_free (which needs the GIL) would never run. */
static void wipe_before_gil(secret *s)
{
    sha1crypt_wipe(s->p, s->n);
}

static int secret_alloc(secret *s, size_t n)
{
    if (n >= (size_t)PY_SSIZE_T_MAX) {
        PyErr_NoMemory();
        return -1;
    }
    s->p = PyMem_Malloc(n + 1);
    if (s->p == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    s->n = n;
    s->p[n] = '\0';
    return 0;
}

/* UTF-8 of a str, written from its code points, read one at a time: the
 * str's own UTF-8 cache, an intermediate bytes object or a copy of its code
 * points would hold the password where nothing wipes it. A lone surrogate
 * has no UTF-8 form: ValueError, whose message, unlike the codec's
 * UnicodeEncodeError, does not carry the password along. */
static int secret_from_str(PyObject *obj, secret *s)
{
    const Py_ssize_t len = PyUnicode_GetLength(obj);
    if (len < 0)
        return -1;
    size_t n = 0;
    for (Py_ssize_t i = 0; i < len; ++i) {
        const Py_UCS4 c = PyUnicode_ReadChar(obj, i);
        if (c == (Py_UCS4)-1 && PyErr_Occurred())
            return -1;
        if (c >= 0xD800 && c <= 0xDFFF) {
            PyErr_Format(PyExc_ValueError,
                         "password has no UTF-8 form: a lone surrogate at "
                         "position %zd",
                         i);
            return -1;
        }
        n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    if (secret_alloc(s, n) != 0)
        return -1;
    unsigned char *o = (unsigned char *)s->p;
    for (Py_ssize_t i = 0; i < len; ++i) {
        const Py_UCS4 c = PyUnicode_ReadChar(obj, i);
        if (c < 0x80) {
            *o++ = (unsigned char)c;
        } else if (c < 0x800) {
            *o++ = (unsigned char)(0xC0 | c >> 6);
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = (unsigned char)(0xE0 | c >> 12);
            *o++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        } else {
            *o++ = (unsigned char)(0xF0 | c >> 18);
            *o++ = (unsigned char)(0x80 | (c >> 12 & 0x3F));
            *o++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        }
    }
    return 0;
}

static int secret_from_bytes(const char *p, Py_ssize_t len, secret *s)
{
    if (secret_alloc(s, (size_t)len) != 0)
        return -1;
    memcpy(s->p, p, (size_t)len);
    return 0;
}

/* Any other bytes-like object: its bytes, C-contiguous, copied once into a
 * bytearray that only we hold (memoryview first, so that an int or a list,
 * which bytearray() would also take, is refused), then into our buffer. */
static int secret_from_buffer(PyObject *obj, secret *s)
{
    PyObject *view = PyMemoryView_FromObject(obj);
    if (view == NULL) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyObject *type_name = PyObject_GetAttrString(
                (PyObject *)Py_TYPE(obj), "__name__");
            if (type_name != NULL) {
                PyErr_Format(PyExc_TypeError,
                             "password must be str or a bytes-like object, "
                             "not %S",
                             type_name);
                Py_DECREF(type_name);
            }
        }
        return -1;
    }
    PyObject *copy = PyByteArray_FromObject(view);
    Py_DECREF(view);
    if (copy == NULL)
        return -1;
    const Py_ssize_t len = PyByteArray_Size(copy);
    char *p = PyByteArray_AsString(copy);
    int rc = -1;
    if (len >= 0 && p != NULL) {
        rc = secret_from_bytes(p, len, s);
        sha1crypt_wipe(p, (size_t)len);
    }
    Py_DECREF(copy);
    return rc;
}

/* The password argument of every call: str (UTF-8) or bytes-like. A NUL
 * byte would end the C string early and hash a shorter password: refused. */
static int secret_from(PyObject *obj, secret *s)
{
    s->p = NULL;
    s->n = 0;
    int rc;
    if (PyUnicode_Check(obj)) {
        rc = secret_from_str(obj, s);
    } else if (PyBytes_Check(obj)) {
        char *p;
        Py_ssize_t len;
        rc = PyBytes_AsStringAndSize(obj, &p, &len) == 0
                 ? secret_from_bytes(p, len, s)
                 : -1;
    } else {
        rc = secret_from_buffer(obj, s);
    }
    char why[SHA1CRYPT_WHY_SIZE];
    if (rc == 0 && sha1crypt_explain(s->p, s->n, SHA1CRYPT_AS_PASSWORD,
                                     UINT32_MAX, NULL, why,
                                     sizeof why) != SHA1CRYPT_OK) {
        secret_free(s);
        PyErr_SetString(PyExc_ValueError, why);
        rc = -1;
    }
    return rc;
}

/* Module state: the exception classes, and threading.main_thread, which
 * tells the thread that runs signal handlers. */
typedef struct {
    PyObject *invalid_hash_error;
    PyObject *rounds_limit_error;
    PyObject *main_thread;
} module_state;

static module_state *state_of(PyObject *module)
{
    return (module_state *)PyModule_GetState(module);
}

/* __crypt_sha1 writes into static storage and draws counts from one
 * random() state: the module serialises its calls under this lock, taken
 * with the GIL released. It is the process's, not a module instance's,
 * because the storage it guards is. */
static PyThread_type_lock crypt_lock;

/* A fork copies the lock as it is: held, when another thread was in
 * __crypt_sha1, by a thread the child does not have, so that the child's
 * first crypt() would wait for ever. The child only marks it here, where
 * little is safe to call; its first crypt() takes a new lock. */
static int crypt_lock_forked;

static void crypt_lock_after_fork(void)
{
    crypt_lock_forked = 1;
}

/*
 * Signals during a long chain. Python runs signal handlers in the main
 * thread, between bytecodes; with the GIL released for a whole chain,
 * Ctrl-C would wait for its end, seconds or minutes. In the main thread the
 * library's progress callback takes the GIL every CHECK_INTERVAL_NS and
 * runs the handlers of the signals that arrived: one that raises
 * (KeyboardInterrupt for SIGINT, or a handler's own exception) stops the
 * chain, which the library wipes, and its exception is the call's. Other
 * threads get no callback: their chains never wait for the GIL.
 */
#define CHECK_INTERVAL_NS 20000000 /* 20 ms */

typedef struct {
    int64_t last_check;
} interrupt_state;

static int64_t monotonic_ns(void)
{
    struct timespec t;
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0)
        return 0;
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* The progress callback: called every SHA1CRYPT_PROGRESS_STEP iterations,
 * without the GIL; nonzero stops the chain with the exception set. */
static int interrupt_check(void *arg)
{
    interrupt_state *is = arg;
    const int64_t now = monotonic_ns();
    if (now - is->last_check < CHECK_INTERVAL_NS)
        return 0;
    is->last_check = now;
    /* This thread's own thread state, the one the call released: the
     * exception a handler raises stays there for the call to return. */
    const PyGILState_STATE g = PyGILState_Ensure();
    const int rc = PyErr_CheckSignals();
    PyGILState_Release(g);
    return rc != 0;
}

/* Sets *progress to the callback for a call from this thread, which holds
 * the GIL: interrupt_check in the thread that runs signal handlers, NULL in
 * any other. That thread is asked at each call: after a fork from another
 * thread, that one is the child's main thread. interrupt_check's
 * PyGILState_Ensure must come back to the thread state the call releases,
 * which in a subinterpreter it need not: there, no callback. -1 with an
 * exception set when asking fails, as it does when a handler raises
 * meanwhile: the call then fails with that exception, so Ctrl-C is not
 * lost. */
static int interrupt_for(module_state *st, interrupt_state *is,
                         sha1crypt_progress_fn *progress)
{
    *progress = NULL;
    if (PyGILState_GetThisThreadState() != PyThreadState_Get())
        return 0;
    PyObject *t = PyObject_CallObject(st->main_thread, NULL);
    if (t == NULL)
        return -1;
    PyObject *ident = PyObject_GetAttrString(t, "ident");
    Py_DECREF(t);
    if (ident == NULL)
        return -1;
    const unsigned long id = PyLong_AsUnsignedLong(ident);
    Py_DECREF(ident);
    if (id == (unsigned long)-1 && PyErr_Occurred())
        return -1;
    if (id == PyThread_get_thread_ident()) {
        is->last_check = monotonic_ns();
        *progress = interrupt_check;
    }
    return 0;
}

/* After a chain stopped by interrupt_check: the handler's exception is set
 * in this thread's state; should it be missing, the call still fails. */
static PyObject *raise_interrupted(void)
{
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError,
                        "sha1crypt: the hash was stopped without an exception");
    return NULL;
}

/*
 * Errors. The library decides why a string or an argument is refused and
 * says it in one sentence; this layer only picks the exception class, from
 * the status's kind, and names the string.
 */

/* Raises the exception for status, a failing status whose refusal, when
 * it has one, is said in why: InvalidHashError (or, with input_error, that
 * class) "invalid <what>: <why>" for a refused input, RoundsLimitError for
 * a count above the ceiling, OSError for a system failure, the pending
 * exception of a stop, SystemError for anything else. */
static PyObject *raise_kind(PyObject *module, int status, const char *what,
                            const char *why, PyObject *input_error)
{
    module_state *st = state_of(module);
    if (why == NULL || why[0] == '\0')
        why = sha1crypt_strerror(status);
    switch (sha1crypt_status_kind(status)) {
    case SHA1CRYPT_KIND_INPUT:
        if (input_error == NULL)
            input_error = st->invalid_hash_error;
        if (what != NULL)
            PyErr_Format(input_error, "invalid %s: %s", what, why);
        else
            PyErr_SetString(input_error, why);
        break;
    case SHA1CRYPT_KIND_LIMIT:
        PyErr_Format(st->rounds_limit_error, "%s (max_rounds)", why);
        break;
    case SHA1CRYPT_KIND_SYSTEM:
        PyErr_SetString(PyExc_OSError, why);
        break;
    case SHA1CRYPT_KIND_STOPPED:
        return raise_interrupted();
    default:
        PyErr_Format(PyExc_SystemError, "sha1crypt: %s",
                     sha1crypt_strerror(status));
        break;
    }
    return NULL;
}

/* Raises the exception for status, a call's refusal of the len bytes at
 * s read as `as` (with the ceiling max_count), in the library's words. */
static PyObject *raise_refusal(PyObject *module, int status, const char *s,
                               size_t len, int as, uint32_t max_count)
{
    static const char *const names[] = {
        [SHA1CRYPT_AS_SETTING] = "setting",
        [SHA1CRYPT_AS_STORED] = "hash string",
        [SHA1CRYPT_AS_PARSE] = "hash string or setting",
        [SHA1CRYPT_AS_CRYPT] = "setting",
    };
    char why[SHA1CRYPT_WHY_SIZE];
    int reason;
    const int explained =
        sha1crypt_explain(s, len, as, max_count, &reason, why, sizeof why);
    /* The library's own status when it explains one: the call's may be a
     * stop or a system failure, which explain never gives. */
    if (explained != SHA1CRYPT_OK &&
        sha1crypt_status_kind(status) == SHA1CRYPT_KIND_INPUT)
        status = explained;
    else if (explained == SHA1CRYPT_OK)
        why[0] = '\0';
    return raise_kind(module, status, names[as], why, NULL);
}

/* The refusal of a string before the call that reads it: a NUL byte
 * inside, which would end the C string early. 0 when there is none. */
static int refuse_nul(PyObject *module, const char *s, Py_ssize_t len,
                      int as)
{
    if (memchr(s, '\0', (size_t)len) == NULL)
        return 0;
    raise_refusal(module, SHA1CRYPT_EINVAL, s, (size_t)len, as, UINT32_MAX);
    return -1;
}

/* Gives the pending exception, raised for item i of a batch, the item's
 * index: "item <i>: " before its message and an index attribute. */
static void at_index(Py_ssize_t i)
{
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != NULL) {
        PyObject *msg = PyObject_Str(value);
        PyObject *args =
            msg != NULL ? Py_BuildValue("(N)", PyUnicode_FromFormat(
                                                   "item %zd: %U", i, msg))
                        : NULL;
        PyObject *index = PyLong_FromSsize_t(i);
        if (args == NULL || index == NULL ||
            PyObject_SetAttrString(value, "args", args) != 0 ||
            PyObject_SetAttrString(value, "index", index) != 0)
            PyErr_Clear(); /* the exception goes out as it came */
        Py_XDECREF(msg);
        Py_XDECREF(args);
        Py_XDECREF(index);
    }
    PyErr_Restore(type, value, tb);
}

/* Reads an unsigned 32-bit count argument, refusing what does not fit. */
static int read_u32(PyObject *obj, uint32_t *out, const char *name)
{
    const unsigned long v = PyLong_AsUnsignedLong(obj);
    if (v == (unsigned long)-1 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_ValueError,
                         "%s must be from 0 to 4294967295", name);
        }
        return -1;
    }
    if (v > UINT32_MAX) {
        PyErr_Format(PyExc_ValueError, "%s must be from 0 to 4294967295",
                     name);
        return -1;
    }
    *out = (uint32_t)v;
    return 0;
}

PyDoc_STRVAR(hash_r_doc,
"hash_r(password, setting: bytes) -> bytes\n\n"
"sha1crypt_hash_progress: the hash string of password under setting;\n"
"in the main thread a signal handler that raises stops it.");

static PyObject *native_hash_r(PyObject *module, PyObject *args)
{
    PyObject *pw_obj;
    const char *setting;
    Py_ssize_t setting_len;
    if (!PyArg_ParseTuple(args, "Oy#:hash_r", &pw_obj, &setting,
                          &setting_len))
        return NULL;
    if (refuse_nul(module, setting, setting_len, SHA1CRYPT_AS_SETTING) != 0)
        return NULL;
    interrupt_state is;
    sha1crypt_progress_fn progress;
    if (interrupt_for(state_of(module), &is, &progress) != 0)
        return NULL;
    secret pw;
    if (secret_from(pw_obj, &pw) != 0)
        return NULL;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_hash_progress(pw.p, setting, out, sizeof out, progress,
                                 &is);
    wipe_before_gil(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    if (rc != SHA1CRYPT_OK)
        return raise_refusal(module, rc, setting, (size_t)setting_len,
                             SHA1CRYPT_AS_SETTING, UINT32_MAX);
    return PyBytes_FromString(out);
}

PyDoc_STRVAR(make_setting_doc,
"make_setting(count: int, exact: bool, salt: bytes | None, salt_chars: int)\n"
"    -> bytes\n\n"
"sha1crypt_make_setting: a new setting, ValueError in the library's words\n"
"for arguments it refuses.");

static PyObject *native_make_setting(PyObject *module, PyObject *args)
{
    PyObject *count_obj, *salt_obj;
    int exact;
    Py_ssize_t salt_chars;
    if (!PyArg_ParseTuple(args, "OpOn:make_setting", &count_obj, &exact,
                          &salt_obj, &salt_chars))
        return NULL;
    uint32_t count;
    if (read_u32(count_obj, &count, "rounds") != 0)
        return NULL;
    const char *salt = NULL;
    if (salt_obj != Py_None) {
        if (PyBytes_AsStringAndSize(salt_obj, (char **)&salt, &salt_chars) !=
            0)
            return NULL;
    } else if (salt_chars < 0) {
        PyErr_SetString(PyExc_ValueError, "salt_size must not be negative");
        return NULL;
    }
    const unsigned flags = exact ? SHA1CRYPT_COUNT_EXACT : 0;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int rc = sha1crypt_make_setting(count, flags, salt,
                                          (size_t)salt_chars, out, sizeof out);
    if (rc == SHA1CRYPT_OK)
        return PyBytes_FromString(out);
    char why[SHA1CRYPT_WHY_SIZE] = "";
    if (sha1crypt_explain_setting(count, flags, salt, (size_t)salt_chars, NULL,
                                  why, sizeof why) == SHA1CRYPT_OK)
        why[0] = '\0';
    return raise_kind(module, rc, NULL, why, PyExc_ValueError);
}

PyDoc_STRVAR(verify_doc,
"verify(password, stored: bytes, max_count: int | None) -> bool\n\n"
"sha1crypt_verify_progress, with no ceiling when max_count is None; in the\n"
"main thread a signal handler that raises stops it.");

static PyObject *native_verify(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *max_obj;
    const char *stored;
    Py_ssize_t stored_len;
    if (!PyArg_ParseTuple(args, "Oy#O:verify", &pw_obj, &stored, &stored_len,
                          &max_obj))
        return NULL;
    uint32_t max_count = UINT32_MAX;
    if (max_obj != Py_None && read_u32(max_obj, &max_count, "max_rounds") != 0)
        return NULL;
    if (refuse_nul(module, stored, stored_len, SHA1CRYPT_AS_STORED) != 0)
        return NULL;
    interrupt_state is;
    sha1crypt_progress_fn progress;
    if (interrupt_for(state_of(module), &is, &progress) != 0)
        return NULL;
    secret pw;
    if (secret_from(pw_obj, &pw) != 0)
        return NULL;
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_verify_progress(pw.p, stored, max_count, progress, &is);
    wipe_before_gil(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    if (rc == SHA1CRYPT_OK)
        Py_RETURN_TRUE;
    if (rc == SHA1CRYPT_MISMATCH)
        Py_RETURN_FALSE;
    return raise_refusal(module, rc, stored, (size_t)stored_len,
                         SHA1CRYPT_AS_STORED, max_count);
}

/*
 * Batches: every item's password copied and every string judged before
 * any hashing, so that a bad item fails the call, with its index, without
 * a chain run; then one library batch with the GIL released.
 */

/* The passwords and strings of a batch: n items, each a password copy
 * and a string held by strings (a tuple of bytes). */
typedef struct {
    Py_ssize_t n;
    secret *pw;
    PyObject *strings;
} batch;

static void batch_free(batch *b)
{
    if (b->pw != NULL) {
        for (Py_ssize_t i = 0; i < b->n; ++i)
            secret_free(&b->pw[i]);
        PyMem_Free(b->pw);
    }
    Py_CLEAR(b->strings);
    b->pw = NULL;
    b->n = 0;
}

static void batch_wipe_before_gil(batch *b)
{
    for (Py_ssize_t i = 0; i < b->n; ++i)
        if (b->pw[i].p != NULL)
            wipe_before_gil(&b->pw[i]);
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

/* Reads the passwords and the strings (a sequence of bytes as long) of a
 * batch, refusing with the item's index a password that secret_from
 * refuses and a string that the library refuses read as `as` under
 * max_count before any hashing (a stored digest's alphabet excepted: the
 * batch judges it after hashing, as verify does). */
static int batch_read(PyObject *module, batch *b, PyObject *passwords,
                      PyObject *strings, int as, uint32_t max_count)
{
    b->n = 0;
    b->pw = NULL;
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
    b->pw = PyMem_Calloc(n > 0 ? (size_t)n : 1, sizeof *b->pw);
    if (b->pw == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_ssize_t len;
        const char *s = batch_string(b, i, &len);
        if (s == NULL) {
            at_index(i);
            goto done;
        }
        if (secret_from(PyTuple_GetItem(pws, i), &b->pw[i]) != 0) {
            at_index(i);
            goto done;
        }
        b->n = i + 1;
        char why[SHA1CRYPT_WHY_SIZE];
        int reason;
        const int status = sha1crypt_explain(s, (size_t)len, as, max_count,
                                             &reason, why, sizeof why);
        if (status != SHA1CRYPT_OK && reason != SHA1CRYPT_WHY_DIGEST_CHAR) {
            raise_refusal(module, status, s, (size_t)len, as, max_count);
            at_index(i);
            goto done;
        }
    }
    rc = 0;
done:
    Py_DECREF(pws);
    return rc;
}

/* Raises the refusal of item i of a batch, whose job got status, with the
 * item's index. */
static void refuse_item(PyObject *module, batch *b, size_t i, int status,
                        int as, uint32_t max_count)
{
    Py_ssize_t len;
    const char *s = batch_string(b, (Py_ssize_t)i, &len);
    raise_refusal(module, status, s, (size_t)len, as, max_count);
    at_index((Py_ssize_t)i);
}

PyDoc_STRVAR(hash_batch_doc,
"hash_batch(passwords: Sequence, settings: Sequence[bytes]) -> list[bytes]\n\n"
"sha1crypt_hash_batch_progress: the hash string of each password under its\n"
"setting; a bad item is refused, with its index, before any hashing.");

static PyObject *native_hash_batch(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *settings_obj;
    if (!PyArg_ParseTuple(args, "OO:hash_batch", &pw_obj, &settings_obj))
        return NULL;
    interrupt_state is;
    sha1crypt_progress_fn progress;
    if (interrupt_for(state_of(module), &is, &progress) != 0)
        return NULL;
    batch b;
    if (batch_read(module, &b, pw_obj, settings_obj, SHA1CRYPT_AS_SETTING,
                   UINT32_MAX) != 0) {
        batch_free(&b);
        return NULL;
    }
    const size_t n = (size_t)b.n;
    sha1crypt_hash_job *jobs = PyMem_Calloc(n + 1, sizeof *jobs);
    char *out = PyMem_Malloc((n + 1) * SHA1CRYPT_OUTPUT_SIZE);
    PyObject *result = NULL;
    if (jobs == NULL || out == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    for (size_t i = 0; i < n; ++i) {
        Py_ssize_t len;
        jobs[i].pw = b.pw[i].p;
        jobs[i].setting = batch_string(&b, (Py_ssize_t)i, &len);
        jobs[i].out = out + i * SHA1CRYPT_OUTPUT_SIZE;
        jobs[i].out_size = SHA1CRYPT_OUTPUT_SIZE;
    }
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_hash_batch_progress(jobs, n, progress, &is);
    batch_wipe_before_gil(&b);
    Py_END_ALLOW_THREADS
    if (rc != SHA1CRYPT_OK) {
        raise_kind(module, rc, NULL, NULL, NULL);
        goto done;
    }
    result = PyList_New(b.n);
    for (size_t i = 0; result != NULL && i < n; ++i) {
        if (jobs[i].status != SHA1CRYPT_OK) {
            refuse_item(module, &b, i, jobs[i].status, SHA1CRYPT_AS_SETTING,
                        UINT32_MAX);
            Py_CLEAR(result);
            break;
        }
        PyObject *h = PyBytes_FromString(jobs[i].out);
        if (h == NULL || PyList_SetItem(result, (Py_ssize_t)i, h) != 0)
            Py_CLEAR(result);
    }
done:
    PyMem_Free(jobs);
    PyMem_Free(out);
    batch_free(&b);
    return result;
}

PyDoc_STRVAR(verify_batch_doc,
"verify_batch(passwords: Sequence, stored: Sequence[bytes],\n"
"             max_count: int | None) -> list[bool]\n\n"
"sha1crypt_verify_batch_progress: whether each password matches its stored\n"
"hash string; a bad item is refused, with its index, before any hashing.");

static PyObject *native_verify_batch(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *stored_obj, *max_obj;
    if (!PyArg_ParseTuple(args, "OOO:verify_batch", &pw_obj, &stored_obj,
                          &max_obj))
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
                   max_count) != 0) {
        batch_free(&b);
        return NULL;
    }
    const size_t n = (size_t)b.n;
    sha1crypt_verify_job *jobs = PyMem_Calloc(n + 1, sizeof *jobs);
    PyObject *result = NULL;
    if (jobs == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    for (size_t i = 0; i < n; ++i) {
        Py_ssize_t len;
        jobs[i].pw = b.pw[i].p;
        jobs[i].stored = batch_string(&b, (Py_ssize_t)i, &len);
    }
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_verify_batch_progress(jobs, n, max_count, progress, &is);
    batch_wipe_before_gil(&b);
    Py_END_ALLOW_THREADS
    if (rc != SHA1CRYPT_OK) {
        raise_kind(module, rc, NULL, NULL, NULL);
        goto done;
    }
    result = PyList_New(b.n);
    for (size_t i = 0; result != NULL && i < n; ++i) {
        const int status = jobs[i].status;
        if (status != SHA1CRYPT_OK && status != SHA1CRYPT_MISMATCH) {
            refuse_item(module, &b, i, status, SHA1CRYPT_AS_STORED, max_count);
            Py_CLEAR(result);
            break;
        }
        PyObject *v = PyBool_FromLong(status == SHA1CRYPT_OK);
        if (PyList_SetItem(result, (Py_ssize_t)i, v) != 0)
            Py_CLEAR(result);
    }
done:
    PyMem_Free(jobs);
    batch_free(&b);
    return result;
}

PyDoc_STRVAR(needs_rehash_doc,
"needs_rehash(stored: bytes, min_count: int, min_salt_chars: int) -> bool\n\n"
"sha1crypt_needs_rehash.");

static PyObject *native_needs_rehash(PyObject *module, PyObject *args)
{
    const char *stored;
    Py_ssize_t stored_len;
    PyObject *min_obj;
    Py_ssize_t min_salt;
    if (!PyArg_ParseTuple(args, "y#On:needs_rehash", &stored, &stored_len,
                          &min_obj, &min_salt))
        return NULL;
    uint32_t min_count;
    if (read_u32(min_obj, &min_count, "min_rounds") != 0)
        return NULL;
    if (min_salt < 0) {
        PyErr_SetString(PyExc_ValueError,
                        "min_salt_size must not be negative");
        return NULL;
    }
    if (refuse_nul(module, stored, stored_len, SHA1CRYPT_AS_STORED) != 0)
        return NULL;
    const int rc = sha1crypt_needs_rehash(stored, min_count, (size_t)min_salt);
    if (rc < 0)
        return raise_refusal(module, rc, stored, (size_t)stored_len,
                             SHA1CRYPT_AS_STORED, UINT32_MAX);
    return PyBool_FromLong(rc);
}

PyDoc_STRVAR(identify_doc,
"identify(stored: bytes) -> bool\n\n"
"sha1crypt_identify: whether verify reads stored.");

static PyObject *native_identify(PyObject *module, PyObject *args)
{
    (void)module;
    const char *stored;
    Py_ssize_t len;
    if (!PyArg_ParseTuple(args, "y#:identify", &stored, &len))
        return NULL;
    return PyBool_FromLong(sha1crypt_identify(stored, (size_t)len));
}

PyDoc_STRVAR(parse_doc,
"parse(s: bytes) -> tuple[int, bytes, bytes | None, bool]\n\n"
"sha1crypt_parse and sha1crypt_canonical: count, salt, digest, canonical.");

static PyObject *native_parse(PyObject *module, PyObject *args)
{
    const char *s;
    Py_ssize_t len;
    if (!PyArg_ParseTuple(args, "y#:parse", &s, &len))
        return NULL;
    if (refuse_nul(module, s, len, SHA1CRYPT_AS_PARSE) != 0)
        return NULL;
    sha1crypt_info info;
    int rc = sha1crypt_parse(s, &info);
    if (rc == SHA1CRYPT_OK)
        rc = sha1crypt_canonical(s);
    if (rc < 0)
        return raise_refusal(module, rc, s, (size_t)len, SHA1CRYPT_AS_PARSE,
                             UINT32_MAX);
    const int canonical = rc;
    PyObject *digest;
    if (info.digest != NULL) {
        digest = PyBytes_FromString(info.digest);
    } else {
        Py_INCREF(Py_None);
        digest = Py_None;
    }
    if (digest == NULL)
        return NULL;
    return Py_BuildValue("(ky#NO)", (unsigned long)info.count, info.salt,
                         (Py_ssize_t)info.salt_len, digest,
                         canonical ? Py_True : Py_False);
}

PyDoc_STRVAR(crypt_doc,
"crypt(password, setting: bytes) -> bytes\n\n"
"__crypt_sha1, serialised; InvalidHashError, with the reason, where it\n"
"returns a null pointer.");

static PyObject *native_crypt(PyObject *module, PyObject *args)
{
    PyObject *pw_obj;
    const char *setting;
    Py_ssize_t setting_len;
    if (!PyArg_ParseTuple(args, "Oy#:crypt", &pw_obj, &setting, &setting_len))
        return NULL;
    if (refuse_nul(module, setting, setting_len, SHA1CRYPT_AS_SETTING) != 0)
        return NULL;
    /* Another scheme's setting, which __crypt_sha1 would read as a bare
     * salt, is refused as sha1crypt_hash_r refuses it. */
    int reason;
    if (sha1crypt_explain(setting, (size_t)setting_len, SHA1CRYPT_AS_SETTING,
                          UINT32_MAX, &reason, NULL, 0) != SHA1CRYPT_OK &&
        reason == SHA1CRYPT_WHY_SCHEME)
        return raise_refusal(module, SHA1CRYPT_EINVAL, setting,
                             (size_t)setting_len, SHA1CRYPT_AS_SETTING,
                             UINT32_MAX);
    if (crypt_lock_forked) {
        /* Replaced with the GIL held, so that every thread of the child
         * waits on the new lock. The old one may be held for ever: it is
         * left as it is. */
        PyThread_type_lock lock = PyThread_allocate_lock();
        if (lock == NULL)
            return PyErr_NoMemory();
        crypt_lock = lock;
        crypt_lock_forked = 0;
    }
    secret pw;
    if (secret_from(pw_obj, &pw) != 0)
        return NULL;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    int ok;
    Py_BEGIN_ALLOW_THREADS
    PyThread_acquire_lock(crypt_lock, WAIT_LOCK);
    const char *r = __crypt_sha1(pw.p, setting);
    /* Copied before the lock goes: the next call overwrites the storage. */
    ok = r != NULL && strlen(r) < sizeof out;
    if (ok)
        memcpy(out, r, strlen(r) + 1);
    PyThread_release_lock(crypt_lock);
    wipe_before_gil(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    if (!ok)
        return raise_refusal(module, SHA1CRYPT_EINVAL, setting,
                             (size_t)setting_len, SHA1CRYPT_AS_CRYPT,
                             UINT32_MAX);
    return PyBytes_FromString(out);
}

PyDoc_STRVAR(batch_width_doc,
"batch_width() -> int\n\n"
"sha1crypt_batch_width: how many chains this CPU's batch plan runs at once.");

static PyObject *native_batch_width(PyObject *module, PyObject *args)
{
    (void)module;
    (void)args;
    return PyLong_FromSize_t(sha1crypt_batch_width());
}

static PyMethodDef native_methods[] = {
    {"hash_r", native_hash_r, METH_VARARGS, hash_r_doc},
    {"make_setting", native_make_setting, METH_VARARGS, make_setting_doc},
    {"verify", native_verify, METH_VARARGS, verify_doc},
    {"hash_batch", native_hash_batch, METH_VARARGS, hash_batch_doc},
    {"verify_batch", native_verify_batch, METH_VARARGS, verify_batch_doc},
    {"batch_width", native_batch_width, METH_NOARGS, batch_width_doc},
    {"needs_rehash", native_needs_rehash, METH_VARARGS, needs_rehash_doc},
    {"identify", native_identify, METH_VARARGS, identify_doc},
    {"parse", native_parse, METH_VARARGS, parse_doc},
    {"crypt", native_crypt, METH_VARARGS, crypt_doc},
    {NULL, NULL, 0, NULL},
};

static int native_exec(PyObject *module)
{
    module_state *st = state_of(module);
    if (crypt_lock == NULL) {
        if (pthread_atfork(NULL, NULL, crypt_lock_after_fork) != 0) {
            PyErr_NoMemory();
            return -1;
        }
        crypt_lock = PyThread_allocate_lock();
        if (crypt_lock == NULL) {
            PyErr_NoMemory();
            return -1;
        }
    }
    st->invalid_hash_error = PyErr_NewExceptionWithDoc(
        "sha1crypt.InvalidHashError",
        "A hash string or setting that is not a valid $sha1$ one: "
        "malformed, incomplete,\nwith a count not written as hashing "
        "writes it, or too long.",
        PyExc_ValueError, NULL);
    if (st->invalid_hash_error == NULL)
        return -1;
    st->rounds_limit_error = PyErr_NewExceptionWithDoc(
        "sha1crypt.RoundsLimitError",
        "A stored hash string whose count is above the caller's "
        "max_rounds;\nraised before any hashing.",
        st->invalid_hash_error, NULL);
    if (st->rounds_limit_error == NULL)
        return -1;
    Py_INCREF(st->invalid_hash_error);
    if (PyModule_AddObject(module, "InvalidHashError",
                           st->invalid_hash_error) != 0) {
        Py_DECREF(st->invalid_hash_error);
        return -1;
    }
    Py_INCREF(st->rounds_limit_error);
    if (PyModule_AddObject(module, "RoundsLimitError",
                           st->rounds_limit_error) != 0) {
        Py_DECREF(st->rounds_limit_error);
        return -1;
    }
    PyObject *threading = PyImport_ImportModule("threading");
    if (threading == NULL)
        return -1;
    st->main_thread = PyObject_GetAttrString(threading, "main_thread");
    Py_DECREF(threading);
    if (st->main_thread == NULL)
        return -1;
    if (PyModule_AddStringConstant(module, "PREFIX", SHA1CRYPT_PREFIX) ||
        PyModule_AddIntConstant(module, "DIGEST_CHARS",
                                SHA1CRYPT_DIGEST_CHARS) ||
        PyModule_AddIntConstant(module, "STORED_SALT_MAX",
                                SHA1CRYPT_STORED_SALT_MAX) ||
        PyModule_AddIntConstant(module, "HASH_MAX", SHA1CRYPT_HASH_MAX) ||
        PyModule_AddIntConstant(module, "SALT_MAX", SHA1CRYPT_SALT_MAX) ||
        PyModule_AddIntConstant(module, "SALT_DEFAULT",
                                SHA1CRYPT_SALT_DEFAULT) ||
        PyModule_AddIntConstant(module, "COUNT_DEFAULT",
                                (long)SHA1CRYPT_COUNT_DEFAULT) ||
        PyModule_AddIntConstant(module, "COUNT_DEFAULT_MIN",
                                (long)SHA1CRYPT_COUNT_DEFAULT_MIN) ||
        PyModule_AddIntConstant(module, "VERIFY_MAX_DEFAULT",
                                (long)SHA1CRYPT_VERIFY_MAX_DEFAULT))
        return -1;
    return 0;
}

static int native_traverse(PyObject *module, visitproc visit, void *arg)
{
    module_state *st = state_of(module);
    Py_VISIT(st->invalid_hash_error);
    Py_VISIT(st->rounds_limit_error);
    Py_VISIT(st->main_thread);
    return 0;
}

static int native_clear(PyObject *module)
{
    module_state *st = state_of(module);
    Py_CLEAR(st->invalid_hash_error);
    Py_CLEAR(st->rounds_limit_error);
    Py_CLEAR(st->main_thread);
    return 0;
}

static void native_free(void *module)
{
    native_clear((PyObject *)module);
}

/* Slots hold their functions as void *; ISO C converts a function pointer
 * to an object pointer only through an integer, as POSIX's dlsym relies on. */
static PyModuleDef_Slot native_slots[] = {
    {Py_mod_exec, (void *)(uintptr_t)native_exec},
    {0, NULL},
};

static struct PyModuleDef native_module = {
    PyModuleDef_HEAD_INIT,
    "sha1crypt._native",
    "The sha1crypt C library's entry points; use the sha1crypt package.",
    sizeof(module_state),
    native_methods,
    native_slots,
    native_traverse,
    native_clear,
    native_free,
};

PyMODINIT_FUNC PyInit__native(void)
{
    return PyModuleDef_Init(&native_module);
}
